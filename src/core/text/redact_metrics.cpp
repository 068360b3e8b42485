#include "core/text/redact_metrics.h"

#include <cmath>
#include <cstdint>
#include <optional>
#include <string>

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

FontMetrics composite(const edit::Edit& edit, const Dict& font) {
  FontMetrics m;
  m.scale = 0.001;
  m.two_byte = true;
  Dict descendant;
  if (auto list = resolve_array(edit, font.get("DescendantFonts")); list && !list->empty()) {
    if (auto d = resolve_dict(edit, &list->front())) descendant = std::move(*d);
  }
  m.default_width = number(descendant.get("DW")).value_or(1000);
  if (auto w = resolve_array(edit, descendant.get("W"))) {
    WidthSink sink{m.widths};
    read_w(*w, m.default_width, sink);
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
  if (auto fd = resolve_dict(edit, font.get("FontDescriptor"))) {
    m.default_width = number(fd->get("MissingWidth")).value_or(0);
  }
  if (font.get_name("Subtype") == "Type3") {
    if (const auto* fm = font.get("FontMatrix"); fm && fm->as_array()) {
      for (const Object& e : *fm->as_array()) {
        if (auto s = number(&e)) {
          m.scale = *s;
          break;
        }
      }
    }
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
  const auto it = widths.find(code);
  return it == widths.end() ? default_width : it->second;
}

std::vector<FontMetrics::Code> FontMetrics::codes(std::string_view bytes) const {
  std::vector<Code> out;
  if (!two_byte) {
    out.reserve(bytes.size());
    for (char b : bytes) out.push_back({static_cast<std::uint8_t>(b), std::string(1, b)});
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
