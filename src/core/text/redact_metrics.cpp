#include "core/text/redact_metrics.h"

#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>

#include "core/content/content.h"
#include "core/forms/decode.h"
#include "core/text/metrics.h"

namespace quorsel_core::redact {

namespace {

using obj::Array;
using obj::Dict;
using obj::Object;

// A real W array never names more than the 16-bit code space; this bounds the map and the
// work that a hostile one (many full ranges) could demand.
constexpr std::size_t kMaxWidthAssignments = std::size_t{1} << 18;

std::optional<double> number(const Object* o) {
  if (!o) return std::nullopt;
  if (const auto* i = o->as_int()) return static_cast<double>(*i);
  if (const auto* r = o->as_real()) return *r;
  return std::nullopt;
}

// Codes are integers; a real used as a code is truncated.
std::optional<std::int64_t> integer(const Object* o) {
  if (!o) return std::nullopt;
  if (const auto* i = o->as_int()) return *i;
  if (const auto* r = o->as_real()) {
    if (!std::isfinite(*r) || std::abs(*r) > 9e15) return std::nullopt;
    return static_cast<std::int64_t>(std::trunc(*r));
  }
  return std::nullopt;
}

std::optional<Dict> resolve_dict(const edit::Edit& edit, const Object* o) {
  if (!o) return std::nullopt;
  if (const auto* d = o->as_dict()) return *d;
  if (const auto* r = o->as_ref()) return edit.dict(*r);
  return std::nullopt;
}

std::optional<Array> resolve_array(const edit::Edit& edit, const Object* o) {
  if (!o) return std::nullopt;
  if (const auto* a = o->as_array()) return *a;
  if (const auto* r = o->as_ref()) {
    if (auto target = edit.object(*r)) {
      if (auto* a = target->as_array()) return std::move(*a);
    }
  }
  return std::nullopt;
}

struct WidthSink {
  std::unordered_map<std::uint32_t, double>& widths;
  std::size_t assigned = 0;
  bool full() const { return assigned >= kMaxWidthAssignments; }
  void put(std::int64_t code, double w) {
    if (full()) return;
    ++assigned;
    if (code < 0 || code > std::int64_t{UINT32_MAX}) return;
    widths[static_cast<std::uint32_t>(code)] = w;
  }
};

void read_w(const Array& w, double dw, WidthSink& sink) {
  std::size_t i = 0;
  while (i < w.size() && !sink.full()) {
    const std::int64_t c = integer(&w[i]).value_or(0);
    if (i + 1 >= w.size()) break;
    if (const auto* list = w[i + 1].as_array()) {
      std::int64_t code = c;
      for (const Object& e : *list) {
        if (sink.full()) break;
        sink.put(code++, number(&e).value_or(dw));
      }
      i += 2;
      continue;
    }
    const std::int64_t last = integer(&w[i + 1]).value_or(0);
    const double width = i + 2 < w.size() ? number(&w[i + 2]).value_or(dw) : dw;
    const std::int64_t end = std::min(last, c + 65535);
    for (std::int64_t code = c; code <= end && !sink.full(); ++code) sink.put(code, width);
    i += 3;
  }
}

// The vertical extent a descriptor gives: Ascent and Descent with the repairs readers make
// for broken ones (a wrong sign, zero, absurd sizes), the FontBBox for what is still missing.
void read_extent(const edit::Edit& edit, const Dict* fd, const Dict& font, FontMetrics& m) {
  std::optional<double> up, down;
  if (fd) {
    if (auto a = number(fd->get("Ascent")); a && std::isfinite(*a)) {
      const double t = std::fabs(*a) / 1000;
      if (t != 0 && t < 3) up = t;
    }
    if (auto d = number(fd->get("Descent")); d && std::isfinite(*d)) {
      const double t = -std::fabs(*d) / 1000;
      if (t != 0 && t > -3) down = t;
    }
    if (!up || !down)
      if (auto bb = resolve_array(edit, fd->get("FontBBox")); bb && bb->size() == 4) {
        const auto y0 = number(&(*bb)[1]), y1 = number(&(*bb)[3]);
        if (y0 && y1 && std::isfinite(*y0) && std::isfinite(*y1)) {
          const double lo = std::min(*y0, *y1) / 1000, hi = std::max(*y0, *y1) / 1000;
          if (!up && hi > 0 && hi < 3) up = hi;
          if (!down && lo < 0 && lo > -3) down = lo;
        }
      }
  } else {
    const auto base = font.get_name("BaseFont");
    switch (metrics::StdFont::from_name(base ? *base : "Helvetica")) {
      case metrics::StdFont::Times:
        up = 0.683, down = -0.217;
        break;
      case metrics::StdFont::Courier:
        up = 0.629, down = -0.157;
        break;
      default:
        up = 0.718, down = -0.207;
    }
  }
  if (up) m.ascent = *up;
  if (down) m.descent = *down;
}

// A Type 3 font's extent: its FontBBox mapped by the FontMatrix, when it is not empty.
void read_type3_extent(const edit::Edit& edit, const Dict& font, FontMetrics& m) {
  auto bb = resolve_array(edit, font.get("FontBBox"));
  auto fm = resolve_array(edit, font.get("FontMatrix"));
  if (!bb || bb->size() != 4 || !fm || fm->size() != 6) return;
  double v[4], t[6];
  for (std::size_t i = 0; i < 4; ++i) v[i] = number(&(*bb)[i]).value_or(0);
  for (std::size_t i = 0; i < 6; ++i) t[i] = number(&(*fm)[i]).value_or(0);
  double lo = std::numeric_limits<double>::infinity(), hi = -lo;
  for (double x : {v[0], v[2]})
    for (double y : {v[1], v[3]}) {
      const double ty = t[1] * x + t[3] * y + t[5];
      lo = std::min(lo, ty);
      hi = std::max(hi, ty);
    }
  if (!std::isfinite(lo) || !std::isfinite(hi) || !(hi > lo) || hi - lo > 100) return;
  m.ascent = hi;
  m.descent = lo;
}

constexpr std::size_t kMaxCmapBytes = 4u << 20;
constexpr std::size_t kMaxCmapRanges = 1u << 16;

std::optional<std::pair<std::uint32_t, std::uint8_t>> hex_code(const Object& o) {
  const std::string* s = o.as_string();
  if (!s || s->empty() || s->size() > 4) return std::nullopt;
  std::uint32_t v = 0;
  for (char c : *s) v = v << 8 | static_cast<std::uint8_t>(c);
  return std::pair{v, static_cast<std::uint8_t>(s->size())};
}

// Code space, CIDs and writing mode of an embedded CMap stream.
void read_cmap(const edit::Edit& edit, const Object* enc, FontMetrics& m) {
  const obj::ObjRef* ref = enc ? enc->as_ref() : nullptr;
  if (!ref) return;
  auto o = edit.object(*ref);
  const obj::Stream* st = o ? o->as_stream() : nullptr;
  if (!st) return;
  if (const Object* wm = st->dict.get("WMode"); wm && number(wm) == 1.0) m.vertical = true;
  std::optional<obj::Bytes> data;
  if (edit.update().get(*ref)) {
    data = forms::decode_stream(*st);
  } else if (auto d = edit.document().stream_data(*ref, kMaxCmapBytes)) {
    data = std::move(*d);
  }
  if (!data) return;
  for (const auto& op : content::parse(std::span<const std::uint8_t>(*data))) {
    const auto& a = op.operands;
    if (op.op == "endcodespacerange") {
      for (std::size_t i = 0; i + 1 < a.size() && m.code_space.size() < kMaxCmapRanges; i += 2) {
        auto lo = hex_code(a[i]), hi = hex_code(a[i + 1]);
        if (lo && hi && lo->second == hi->second) m.code_space.push_back({lo->second, lo->first, hi->first});
      }
    } else if (op.op == "endcidrange") {
      for (std::size_t i = 0; i + 2 < a.size() && m.cid_ranges.size() < kMaxCmapRanges; i += 3) {
        auto lo = hex_code(a[i]), hi = hex_code(a[i + 1]);
        auto cid = integer(&a[i + 2]);
        if (lo && hi && cid && *cid >= 0 && *cid <= 0xFFFFFF)
          m.cid_ranges.push_back({lo->second, lo->first, hi->first, static_cast<std::uint32_t>(*cid)});
      }
    } else if (op.op == "endcidchar") {
      for (std::size_t i = 0; i + 1 < a.size() && m.cid_ranges.size() < kMaxCmapRanges; i += 2) {
        auto c = hex_code(a[i]);
        auto cid = integer(&a[i + 1]);
        if (c && cid && *cid >= 0 && *cid <= 0xFFFFFF)
          m.cid_ranges.push_back({c->second, c->first, c->first, static_cast<std::uint32_t>(*cid)});
      }
    } else if (op.op == "def" && a.size() == 2 && a[0].as_name() && *a[0].as_name() == "WMode") {
      m.vertical = number(&a[1]) == 1.0;
    }
  }
}

void read_w2(const Array& w, FontMetrics& m) {
  std::size_t i = 0, assigned = 0;
  while (i + 1 < w.size() && assigned < kMaxWidthAssignments) {
    const std::int64_t c = integer(&w[i]).value_or(0);
    if (const auto* list = w[i + 1].as_array()) {
      std::int64_t code = c;
      for (std::size_t k = 0; k + 2 < list->size() && assigned < kMaxWidthAssignments; k += 3, ++code, ++assigned)
        if (code >= 0 && code <= std::int64_t{UINT32_MAX})
          m.vertical_widths[static_cast<std::uint32_t>(code)] = {number(&(*list)[k]).value_or(m.dw2_w1y),
                                                                 number(&(*list)[k + 1]).value_or(0),
                                                                 number(&(*list)[k + 2]).value_or(m.dw2_vy)};
      i += 2;
      continue;
    }
    if (i + 4 >= w.size()) break;
    const std::int64_t last = std::min(integer(&w[i + 1]).value_or(0), c + 65535);
    const std::array<double, 3> v{number(&w[i + 2]).value_or(m.dw2_w1y), number(&w[i + 3]).value_or(0),
                                  number(&w[i + 4]).value_or(m.dw2_vy)};
    for (std::int64_t code = std::max<std::int64_t>(c, 0); code <= last && assigned < kMaxWidthAssignments; ++code, ++assigned)
      m.vertical_widths[static_cast<std::uint32_t>(code)] = v;
    i += 5;
  }
}

FontMetrics composite(const edit::Edit& edit, const Dict& font) {
  FontMetrics m;
  m.scale = 0.001;
  m.two_byte = true;
  Dict descendant;
  if (auto list = resolve_array(edit, font.get("DescendantFonts")); list && !list->empty()) {
    if (auto d = resolve_dict(edit, &list->front())) descendant = std::move(*d);
  }
  {
    auto fd = resolve_dict(edit, descendant.get("FontDescriptor"));
    read_extent(edit, fd ? &*fd : nullptr, font, m);
  }
  m.default_width = number(descendant.get("DW")).value_or(1000);
  if (auto w = resolve_array(edit, descendant.get("W"))) {
    WidthSink sink{m.widths};
    read_w(*w, m.default_width, sink);
  }
  const Object* enc = font.get("Encoding");
  if (const auto name = font.get_name("Encoding")) {
    // Identity and the predefined Unicode CMaps read two bytes a code; the final letter
    // names the writing mode.
    m.vertical = name->size() >= 2 && name->ends_with("-V");
    if (name->starts_with("Identity")) m.code_space.push_back({2, 0, 0xFFFF});
  } else {
    read_cmap(edit, enc, m);
  }
  if (m.vertical) {
    if (auto dw2 = resolve_array(edit, descendant.get("DW2")); dw2 && dw2->size() == 2) {
      m.dw2_vy = number(&(*dw2)[0]).value_or(880);
      m.dw2_w1y = number(&(*dw2)[1]).value_or(-1000);
    }
    if (auto w2 = resolve_array(edit, descendant.get("W2"))) read_w2(*w2, m);
  }
  return m;
}

FontMetrics simple(const edit::Edit& edit, const Dict& font) {
  FontMetrics m;
  m.two_byte = false;
  const std::int64_t first = integer(font.get("FirstChar")).value_or(0);
  // A Widths array given by reference is resolved like W, rather than ignored.
  if (auto widths = resolve_array(edit, font.get("Widths"))) {
    WidthSink sink{m.widths};
    std::int64_t code = first;
    for (const Object& e : *widths) {
      if (sink.full()) break;
      if (auto w = number(&e)) sink.put(code++, *w);
    }
  }
  auto fd = resolve_dict(edit, font.get("FontDescriptor"));
  if (fd) m.default_width = number(fd->get("MissingWidth")).value_or(0);
  if (font.get_name("Subtype") == "Type3") {
    read_type3_extent(edit, font, m);
    if (const auto* fm = font.get("FontMatrix"); fm && fm->as_array()) {
      for (const Object& e : *fm->as_array()) {
        if (auto s = number(&e)) {
          m.scale = *s;
          break;
        }
      }
    }
  } else {
    read_extent(edit, fd ? &*fd : nullptr, font, m);
  }
  if (m.widths.empty()) {
    const auto base = font.get_name("BaseFont");
    const metrics::StdFont std_font = metrics::StdFont::from_name(base ? *base : "Helvetica");
    for (std::uint32_t code = 32; code <= 255; ++code) {
      m.widths[code] = std_font.char_width(static_cast<char32_t>(code));
    }
    m.default_width = 500;
  }
  return m;
}

}  // namespace

FontMetrics FontMetrics::from(const edit::Edit& edit, const obj::Dict& font) {
  if (font.get_name("Subtype") == "Type0") return composite(edit, font);
  return simple(edit, font);
}

double FontMetrics::width(std::uint32_t code) const noexcept {
  const auto it = widths.find(two_byte ? cid(code) : code);
  return it == widths.end() ? default_width : it->second;
}

std::uint32_t FontMetrics::cid(std::uint32_t code) const noexcept {
  if (cid_ranges.empty()) return code;
  for (const auto& r : cid_ranges)
    if (code >= r.low && code <= r.high) return r.cid + (code - r.low);
  return 0;
}

std::array<double, 3> FontMetrics::vertical_metrics(std::uint32_t code) const noexcept {
  const std::uint32_t c = cid(code);
  if (auto it = vertical_widths.find(c); it != vertical_widths.end()) return it->second;
  return {dw2_w1y, width(code) / 2, dw2_vy};
}

std::vector<FontMetrics::Code> FontMetrics::codes(std::string_view bytes) const {
  std::vector<Code> out;
  if (!two_byte) {
    out.reserve(bytes.size());
    for (char b : bytes) out.push_back({static_cast<std::uint8_t>(b), std::string(1, b)});
    return out;
  }
  if (!code_space.empty()) {
    std::uint8_t shortest = 4;
    for (const auto& r : code_space) shortest = std::min(shortest, std::max<std::uint8_t>(r.length, 1));
    std::size_t i = 0;
    while (i < bytes.size()) {
      std::size_t take = 0;
      std::uint32_t value = 0;
      for (std::size_t n = 1; n <= 4 && i + n <= bytes.size() && take == 0; ++n) {
        value = value << 8 | static_cast<std::uint8_t>(bytes[i + n - 1]);
        for (const auto& r : code_space)
          if (r.length == n && value >= r.low && value <= r.high) {
            take = n;
            break;
          }
      }
      if (take == 0) {
        take = std::min<std::size_t>(shortest, bytes.size() - i);
        value = 0;
        for (std::size_t k = 0; k < take; ++k) value = value << 8 | static_cast<std::uint8_t>(bytes[i + k]);
        // A cut-off code reads as if its missing bytes were 0.
        if (take < shortest) value <<= 8 * (shortest - take);
      }
      out.push_back({value, std::string(bytes.substr(i, take))});
      i += take;
    }
    return out;
  }
  out.reserve((bytes.size() + 1) / 2);
  for (std::size_t i = 0; i < bytes.size(); i += 2) {
    const std::uint32_t hi = static_cast<std::uint8_t>(bytes[i]);
    const std::uint32_t lo = i + 1 < bytes.size() ? static_cast<std::uint8_t>(bytes[i + 1]) : 0;
    out.push_back({hi << 8 | lo, std::string(bytes.substr(i, 2))});
  }
  return out;
}

}  // namespace quorsel_core::redact
