#include "core/contentedit/interpret.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <limits>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "core/content/content.h"
#include "core/marks/marks.h"
#include "core/text/redact_metrics.h"

namespace quorsel_core::contentedit {

namespace {

using obj::Object;

double num(const Object& o) noexcept {
  if (const auto* i = o.as_int()) return static_cast<double>(*i);
  if (const auto* r = o.as_real()) return *r;
  return 0;
}

double operand(const content::Op& op, std::size_t i) noexcept {
  return i < op.operands.size() ? num(op.operands[i]) : 0;
}

// A file number as an integer, cut toward zero: out of range clamps, NaN gives 0, so that the
// conversion is always defined.
std::int64_t whole(double v) noexcept {
  if (std::isnan(v)) return 0;
  constexpr double lo = -9.2e18, hi = 9.2e18;
  return static_cast<std::int64_t>(std::clamp(v, lo, hi));
}

std::int64_t whole(const Object& o) noexcept {
  if (const auto* i = o.as_int()) return *i;
  return whole(num(o));
}

std::optional<Object> resolve(const edit::Edit& edit, const Object* o) {
  if (!o) return std::nullopt;
  if (const auto* ref = o->as_ref()) return edit.object(*ref);
  return *o;
}

// A dictionary given inline or through a reference (a stream's dictionary counts).
std::optional<obj::Dict> dict_of(const edit::Edit& edit, const Object* o) {
  if (!o) return std::nullopt;
  if (const auto* d = o->as_dict()) return *d;
  if (const auto* ref = o->as_ref()) return edit.dict(*ref);
  if (const auto* s = o->as_stream()) return s->dict;
  return std::nullopt;
}

bool is_subset_tagged(std::string_view name) {
  if (name.size() < 8 || name[6] != '+') return false;
  return std::all_of(name.begin(), name.begin() + 6, [](char c) { return c >= 'A' && c <= 'Z'; });
}

std::string lower(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

bool has_any(std::string_view hay, std::initializer_list<std::string_view> needles) {
  for (std::string_view n : needles)
    if (hay.find(n) != std::string_view::npos) return true;
  return false;
}

struct FontEntry {
  redact::FontMetrics metrics;
  // metrics.width of every one-byte code: the map lookup per glyph is most of a show's cost.
  std::array<double, 256> byte_widths{};
  std::string base;
  Family family = Family::Sans;
  bool bold = false, italic = false, reusable = false;
};

FontEntry make_font(const edit::Edit& edit, const obj::Dict& fonts, const std::string& name) {
  FontEntry e;
  const obj::Dict font = dict_of(edit, fonts.get(name)).value_or(obj::Dict{});
  const std::string_view base = font.get_name("BaseFont").value_or("");
  e.base = std::string(is_subset_tagged(base) ? base.substr(7) : base);

  const std::optional<std::string_view> subtype = font.get_name("Subtype");
  std::optional<obj::Dict> descriptor;
  if (subtype == "Type0") {
    if (auto kids = resolve(edit, font.get("DescendantFonts")); kids && kids->as_array() && !kids->as_array()->empty())
      if (auto first = dict_of(edit, &kids->as_array()->front())) descriptor = dict_of(edit, first->get("FontDescriptor"));
  } else {
    descriptor = dict_of(edit, font.get("FontDescriptor"));
  }
  std::int64_t flags = 0;
  bool numeric_flags = false;
  if (descriptor) {
    if (auto f = resolve(edit, descriptor->get("Flags")); f && (f->as_int() || f->as_real())) {
      flags = whole(*f) & 0x7FFFF;
      numeric_flags = true;
    }
  }

  const std::string l = lower(e.base);
  if (has_any(l, {"courier"}) || has_any(l, {"mono"}) || (flags & 1))
    e.family = Family::Mono;
  else if (has_any(l, {"times", "serif", "georgia", "garamond", "roman", "cambria", "minion"}) || (flags & 2))
    e.family = has_any(l, {"sans"}) ? Family::Sans : Family::Serif;
  e.bold = has_any(l, {"bold", "black", "heavy", "semibold", "demi"}) || (flags & 262144);
  e.italic = has_any(l, {"italic", "oblique"}) || (flags & 64);
  e.metrics = redact::FontMetrics::from(edit, font);
  for (std::uint32_t c = 0; c < 256; ++c) e.byte_widths[c] = e.metrics.width(c);

  bool reusable = subtype == "TrueType" || subtype == "MMType1" || subtype == "Type1";
  if (auto own = dict_of(edit, font.get("FontDescriptor"))) {
    if (own->contains("FontFile") || own->contains("FontFile2") || own->contains("FontFile3")) reusable = false;
  }
  if (numeric_flags && subtype != "Type0" && (flags & 4) && !(flags & 32)) reusable = false;
  if (const Object* enc = font.get("Encoding")) {
    const std::string* n = enc->as_name();
    if (!n || *n != "WinAnsiEncoding") reusable = false;
  }
  e.reusable = reusable;
  return e;
}

// An operator of up to three bytes as one number, its length in the top byte; 0 for longer
// ones. The interpreter switches on it instead of comparing strings.
constexpr std::uint32_t op_code(std::string_view o) noexcept {
  if (o.empty() || o.size() > 3) return 0;
  std::uint32_t v = static_cast<std::uint32_t>(o.size()) << 24;
  for (std::size_t i = 0; i < o.size(); ++i) v |= static_cast<std::uint32_t>(static_cast<unsigned char>(o[i])) << (8 * (2 - i));
  return v;
}

bool is_show(std::uint32_t code) noexcept {
  return code == op_code("Tj") || code == op_code("TJ") || code == op_code("'") || code == op_code("\"");
}

// How sc/scn operands read in the selected non-stroking colour space.
enum class SpaceKind : std::uint8_t { ByCount, Spot, Black };

struct GState {
  Matrix ctm;
  Rgb colour;
  SpaceKind space = SpaceKind::ByCount;
  // The text state is saved and restored with the graphics state; only Tm and Tlm are not.
  std::string font;
  double tfs = 0, tc = 0, tw = 0, th = 1, tl = 0, ts = 0;
  std::int32_t tr = 0;
};

Rgb from_cmyk(double c, double m, double y, double k) {
  return {(1 - c) * (1 - k), (1 - m) * (1 - k), (1 - y) * (1 - k)};
}

constexpr std::string_view kMarkHead = "% quorsel-mark";
constexpr int kMaxFormDepth = 4;

class Interpreter {
 public:
  Interpreter(const edit::Edit& edit, PageContent& page, const Resources& res, std::vector<Point>* foreign,
              int depth, std::set<obj::ObjRef>* forms_open)
      : edit_(edit), page_(page), res_(res), foreign_(foreign), depth_(depth), forms_open_(forms_open) {
    stack_.emplace_back();
  }

  // Page content: records runs and images unless the stream is page-mark content.
  void run_page() {
    // A run is a large record: growing the list would move every run made so far, again and
    // again, on a page of many small shows.
    std::size_t shows = 0;
    for (const StreamInfo& info : page_.streams)
      for (const content::Op& op : info.ops)
        if (is_show(op_code(op.op))) ++shows;
    page_.runs.reserve(page_.runs.size() + shows);
    for (std::size_t s = 0; s < page_.streams.size(); ++s) {
      const StreamInfo& info = page_.streams[s];
      const bool mark = info.head.size() >= kMarkHead.size() && info.head.starts_with(kMarkHead);
      run_ops(info.ops, s, /*record=*/!mark);
    }
  }

  // A form's content as editable content of its own: page_.streams holds the form's stream,
  // and `start` maps form space onto page space.
  void run_editable_form(const Matrix& start) {
    top().ctm = start;
    run_page();
  }

  // Form content: glyph origins go to `foreign` only.
  void run_form(const std::vector<content::Op>& ops, const GState& start) {
    stack_.back() = start;
    run_ops(ops, 0, /*record=*/false);
  }

 private:
  GState& top() { return stack_.back(); }

  void run_ops(const std::vector<content::Op>& ops, std::size_t stream, bool record) {
    for (std::size_t i = 0; i < ops.size(); ++i) step(ops[i], stream, i, record);
  }

  void set_colour_by_count(const content::Op& op) {
    double v[4];
    std::size_t n = 0;
    for (const Object& o : op.operands) {
      if (!o.as_int() && !o.as_real()) continue;
      if (n < 4) v[n] = num(o);
      ++n;
    }
    GState& g = top();
    switch (g.space) {
      case SpaceKind::Black:
        g.colour = {};
        return;
      case SpaceKind::Spot: {
        // A full tint is full ink: read it as grey 1 − the largest tint.
        if (n == 0) return;
        double most = -std::numeric_limits<double>::infinity();
        for (const Object& o : op.operands)
          if (o.as_int() || o.as_real()) most = std::max(most, num(o));
        g.colour = {1 - most, 1 - most, 1 - most};
        return;
      }
      case SpaceKind::ByCount:
        if (n == 1) g.colour = {v[0], v[0], v[0]};
        else if (n == 3) g.colour = {v[0], v[1], v[2]};
        else if (n == 4) g.colour = from_cmyk(v[0], v[1], v[2], v[3]);
        return;
    }
  }

  SpaceKind space_of(const Object* o, int depth = 0) {
    if (!o || depth > 4) return SpaceKind::ByCount;
    if (const std::string* n = o->as_name()) {
      if (*n == "DeviceGray" || *n == "DeviceRGB" || *n == "DeviceCMYK" || *n == "G" || *n == "RGB" ||
          *n == "CMYK" || *n == "Pattern")
        return SpaceKind::ByCount;
      if (*n == "Indexed" || *n == "I" || *n == "Lab") return SpaceKind::Black;
      return space_of(res_.colour_spaces.get(*n), depth + 1);
    }
    auto v = resolve(edit_, o);
    if (!v) return SpaceKind::ByCount;
    const obj::Array* a = v->as_array();
    if (!a || a->empty()) return v->as_name() ? space_of(&*v, depth + 1) : SpaceKind::ByCount;
    const std::string* family = (*a)[0].as_name();
    if (!family) return SpaceKind::ByCount;
    if (*family == "Separation" || *family == "DeviceN") return SpaceKind::Spot;
    if (*family == "Indexed" || *family == "I" || *family == "Lab") return SpaceKind::Black;
    return SpaceKind::ByCount;
  }

  const FontEntry& font_entry(const std::string& name) {
    auto it = fonts_.find(name);
    if (it == fonts_.end()) it = fonts_.emplace(name, make_font(edit_, res_.fonts, name)).first;
    return it->second;
  }

  void td(double tx, double ty) {
    tlm_ = Matrix::translate(tx, ty) * tlm_;
    tm_ = tlm_;
  }

  void step(const content::Op& op, std::size_t stream, std::size_t index, bool record) {
    GState& g = top();
    switch (op_code(op.op)) {
      case op_code("q"):
        stack_.push_back(g);
        return;
      case op_code("Q"):
        if (stack_.size() > 1) stack_.pop_back();
        return;
      case op_code("cm"): {
        const double v[6] = {operand(op, 0), operand(op, 1), operand(op, 2),
                             operand(op, 3), operand(op, 4), operand(op, 5)};
        g.ctm = Matrix::of(v) * g.ctm;
        return;
      }
      case op_code("cs"):
        g.space = space_of(op.operands.empty() ? nullptr : &op.operands[0]);
        g.colour = {};
        return;
      case op_code("g"): {
        const double v = operand(op, 0);
        g.colour = {v, v, v};
        g.space = SpaceKind::ByCount;
        return;
      }
      case op_code("rg"):
        g.colour = {operand(op, 0), operand(op, 1), operand(op, 2)};
        g.space = SpaceKind::ByCount;
        return;
      case op_code("k"):
        g.colour = from_cmyk(operand(op, 0), operand(op, 1), operand(op, 2), operand(op, 3));
        g.space = SpaceKind::ByCount;
        return;
      case op_code("sc"):
      case op_code("scn"):
        set_colour_by_count(op);
        return;
      case op_code("BT"):
        tm_ = tlm_ = Matrix{};
        return;
      case op_code("BMC"):
        marks_.emplace_back();
        return;
      case op_code("BDC"): {
        std::optional<BlockMark> mark;
        if (op.operands.size() >= 2) {
          const std::string* tag = op.operands[0].as_name();
          const obj::Dict* props = op.operands[1].as_dict();
          if (tag && *tag == "QuorselBlock" && props) {
            const Object* b = props->get("B");
            if (b && (b->as_int() || b->as_real())) mark = BlockMark{stream, index, whole(*b)};
          }
        }
        marks_.push_back(mark);
        return;
      }
      case op_code("EMC"):
        if (!marks_.empty()) marks_.pop_back();
        return;
      case op_code("Tf"): {
        const std::string* n = op.operands.empty() ? nullptr : op.operands[0].as_name();
        if (n) g.font = *n;
        else g.font.clear();
        g.tfs = operand(op, 1);
        return;
      }
      case op_code("Tc"):
        g.tc = operand(op, 0);
        return;
      case op_code("Tw"):
        g.tw = operand(op, 0);
        return;
      case op_code("TL"):
        g.tl = operand(op, 0);
        return;
      case op_code("Ts"):
        g.ts = operand(op, 0);
        return;
      case op_code("Tr"):
        g.tr = static_cast<std::int32_t>(std::clamp<std::int64_t>(
            op.operands.empty() ? 0 : whole(op.operands[0]), std::numeric_limits<std::int32_t>::min(),
            std::numeric_limits<std::int32_t>::max()));
        return;
      case op_code("Tz"):
        g.th = operand(op, 0) / 100;
        return;
      case op_code("Td"):
        td(operand(op, 0), operand(op, 1));
        return;
      case op_code("TD"):
        g.tl = -operand(op, 1);
        td(operand(op, 0), operand(op, 1));
        return;
      case op_code("Tm"): {
        const double v[6] = {operand(op, 0), operand(op, 1), operand(op, 2),
                             operand(op, 3), operand(op, 4), operand(op, 5)};
        tm_ = tlm_ = Matrix::of(v);
        return;
      }
      case op_code("T*"):
        td(0, -g.tl);
        return;
      case op_code("Tj"):
      case op_code("TJ"):
        show(op, stream, index, record, {});
        return;
      case op_code("'"):
        td(0, -g.tl);
        show(op, stream, index, record, {content::Op("T*", {})});
        return;
      case op_code("\""): {
        const double aw = operand(op, 0), ac = operand(op, 1);
        g.tw = aw;
        g.tc = ac;
        td(0, -g.tl);
        std::vector<content::Op> prefix;
        prefix.reserve(3);
        prefix.emplace_back("Tw", std::vector<Object>{Object(aw)});
        prefix.emplace_back("Tc", std::vector<Object>{Object(ac)});
        prefix.emplace_back("T*", std::vector<Object>{});
        show(op, stream, index, record, std::move(prefix));
        return;
      }
      case op_code("Do"):
        do_xobject(op, stream, index, record);
        return;
      default:
        return;
    }
  }

  void show(const content::Op& op, std::size_t stream, std::size_t index, bool record,
            std::vector<content::Op> prefix) {
    std::vector<Object> items;
    if (op.op == "TJ") {
      if (!op.operands.empty())
        if (const obj::Array* a = op.operands.back().as_array()) items = *a;
    } else if (!op.operands.empty()) {
      items.assign(1, op.operands.back());
    }
    const GState& g = top();
    const FontEntry& font = font_entry(g.font);
    const Matrix start_tm = tm_, start_tlm = tlm_;
    std::vector<RunGlyph> glyphs;
    if (record) {
      std::size_t bytes = 0;
      for (const Object& item : items)
        if (const std::string* str = item.as_string()) bytes += str->size();
      glyphs.reserve(font.metrics.two_byte ? (bytes + 1) / 2 : bytes);
    }
    std::optional<Box> box;
    const bool two_byte = font.metrics.two_byte;
    const bool by_ranges =
        two_byte && std::ranges::any_of(font.metrics.code_space, [](const auto& r) { return r.length != 2; });
    // The state in locals: stores into the glyph list could otherwise alias it, and every
    // glyph would read it from memory again.
    const Matrix ctm = g.ctm;
    const double tfs = g.tfs, th = g.th, tc = g.tc, tw = g.tw, ts = g.ts;
    const double scale = font.metrics.scale;
    const double below = ts - 0.22 * tfs, above = ts + 0.8 * tfs;
    Matrix tm = tm_;
    // A text matrix whose first four entries are finite and none of them -0 keeps them
    // unchanged through every advance (a translation on the left): the glyph rendering matrix
    // then differs between glyphs only in its translation, and the parts of its products that
    // do not depend on the translation are worked out once. Each value below is the one the
    // full products give, to the bit (same operands, same order).
    const auto steady = [](double v) { return std::isfinite(v) && !(v == 0 && std::signbit(v)); };
    const bool vertical = font.metrics.vertical;
    const bool fast = !vertical && steady(tm.a) && steady(tm.b) && steady(tm.c) && steady(tm.d);
    Matrix lin = tm * ctm;  // a, b, c, d of every glyph's rendering matrix on the fast path
    const double ox = lin.a * 0 + lin.c * ts, oy = lin.b * 0 + lin.d * ts;
    const double bx0 = lin.a * 0 + lin.c * below, by0 = lin.b * 0 + lin.d * below;
    const double bx2 = lin.a * 0 + lin.c * above, by2 = lin.b * 0 + lin.d * above;
    const double cb = lin.c * below, db = lin.d * below, ca = lin.c * above, da = lin.d * above;
    for (std::size_t it = 0; it < items.size(); ++it) {
      const Object& item = items[it];
      if (item.as_int() || item.as_real()) {
        // A vertical font's numbers move down the column (a positive one further down).
        tm = vertical ? Matrix::translate(0, -num(item) / 1000 * tfs) * tm
                      : Matrix::translate(-num(item) / 1000 * tfs * th, 0) * tm;
        continue;
      }
      const std::string* s = item.as_string();
      if (!s) continue;
      // One glyph: its box, its record, the advance.
      const auto glyph = [&](std::uint32_t code, std::size_t off, std::size_t len, double width, bool space) {
        const double w = width * scale * tfs;
        if (vertical) {
          // The pen stands at the top of the glyph's cell and moves down by the vertical
          // advance; the recorded advance is that distance, down the column.
          const auto v = font.metrics.vertical_metrics(code);
          const double down = -(v[0] * scale * tfs) - tc - (space ? tw : 0);
          const double vx = v[1] * scale * tfs;
          const Matrix trm = tm * ctm;
          const Point origin = trm.apply(Point{0, ts});
          const Box gb = trm.apply(Box{-vx, ts - std::max(down, 0.0), w - vx, ts});
          box = box ? box->united(gb) : gb;
          if (record) {
            glyphs.push_back(RunGlyph{origin.x, origin.y, it, off, len, down, code});
          } else if (foreign_) {
            foreign_->push_back(origin);
          }
          tm = Matrix::translate(0, -down) * tm;
          return;
        }
        const double adv = th * (w + tc + (space ? tw : 0));
        Point origin;
        Box gb;
        if (fast) {
          const double e = tm.e * ctm.a + tm.f * ctm.c + ctm.e, f = tm.e * ctm.b + tm.f * ctm.d + ctm.f;
          origin = Point{ox + e, oy + f};
          const double x1 = th * w, ax = lin.a * x1, bx = lin.b * x1;
          // The corners in the order Matrix::apply(Box) takes them.
          const Point corners[4] = {{bx0 + e, by0 + f}, {ax + cb + e, bx + db + f}, {bx2 + e, by2 + f}, {ax + ca + e, bx + da + f}};
          gb = Box{corners[0].x, corners[0].y, corners[0].x, corners[0].y};
          for (int i = 1; i < 4; ++i) {
            gb.x0 = std::min(gb.x0, corners[i].x);
            gb.y0 = std::min(gb.y0, corners[i].y);
            gb.x1 = std::max(gb.x1, corners[i].x);
            gb.y1 = std::max(gb.y1, corners[i].y);
          }
        } else {
          const Matrix trm = tm * ctm;
          origin = trm.apply(Point{0, ts});
          gb = trm.apply(Box{0, below, th * w, above});
        }
        box = box ? box->united(gb) : gb;
        if (record) {
          glyphs.push_back(RunGlyph{origin.x, origin.y, it, off, len, adv, code});
        } else if (foreign_) {
          foreign_->push_back(origin);
        }
        if (fast) {
          tm.e = adv * tm.a + 0.0 * tm.c + tm.e;
          tm.f = adv * tm.b + 0.0 * tm.d + tm.f;
        } else {
          tm = Matrix::translate(adv, 0) * tm;
        }
      };
      if (by_ranges) {
        // A CMap mixing code lengths: its code-space ranges say where each code ends.
        std::size_t off = 0;
        for (const auto& c : font.metrics.codes(*s)) {
          glyph(c.code, off, c.bytes.size(), font.metrics.width(c.code), c.bytes.size() == 1 && c.code == 32);
          off += c.bytes.size();
        }
        continue;
      }
      const std::size_t step = two_byte ? 2 : 1;
      const std::size_t size = s->size();
      const char* bytes = s->data();
      for (std::size_t off = 0; off < size; off += step) {
        std::uint32_t code = static_cast<std::uint8_t>(bytes[off]);
        std::size_t len = 1;
        double width;
        if (step == 2) {
          code <<= 8;
          if (off + 1 < size) {
            code |= static_cast<std::uint8_t>(bytes[off + 1]);
            len = 2;
          }
          width = font.metrics.width(code);
        } else {
          width = font.byte_widths[code];
        }
        glyph(code, off, len, width, step == 1 && code == 32);
      }
    }
    tm_ = tm;
    if (!record || glyphs.empty()) return;
    // Filled in place: a run is large, and a copy of it would touch its memory twice.
    TextRun& run = page_.runs.emplace_back();
    for (auto m = marks_.rbegin(); m != marks_.rend(); ++m)
      if (*m) {
        run.mark = *m;
        break;
      }
    run.font = g.font;
    run.base_font = font.base;
    run.glyphs = std::move(glyphs);
    run.prefix = std::move(prefix);
    run.items = std::move(items);
    run.stream = stream;
    run.op = index;
    const Matrix trm = start_tm * g.ctm;
    run.size = std::abs(g.tfs * std::hypot(trm.c, trm.d));
    run.font_size = g.tfs;
    run.h_scale = g.th;
    run.char_spacing = g.tc;
    run.word_spacing = g.tw;
    run.render_mode = g.tr;
    run.colour = g.colour;
    run.bbox = *box;
    // A vertical run's direction is down its column (text space's -y).
    run.vertical = font.metrics.vertical;
    run.angle = run.vertical ? std::atan2(-trm.d, -trm.c) : std::atan2(trm.b, trm.a);
    run.origin = trm.apply(Point{0, g.ts});
    run.ctm = g.ctm;
    run.tm = start_tm;
    run.tlm = start_tlm;
    run.end_tm = tm_;
    run.family = font.family;
    run.bold = font.bold;
    run.italic = font.italic;
    run.reusable = font.reusable;
  }

  void do_xobject(const content::Op& op, std::size_t stream, std::size_t index, bool record) {
    if (op.operands.empty()) return;
    const std::string* name = op.operands[0].as_name();
    if (!name) return;
    const Object* entry = res_.xobjects.get(*name);
    if (!entry) return;
    const obj::ObjRef* ref = entry->as_ref();
    if (!ref) return;
    const std::optional<obj::Dict> dict = edit_.dict(*ref);
    if (!dict) return;
    const std::optional<std::string_view> subtype = dict->get_name("Subtype");
    if (subtype == "Image") {
      if (!record) return;
      const Matrix& m = top().ctm;
      page_.images.push_back(ImagePlacement{*name, stream, index, m, m.apply(Box{0, 0, 1, 1}), *ref});
    } else if (subtype == "Form" && foreign_) {
      // The page's own forms are noted with the glyphs each draws, so that a form's text can
      // be edited as content of its own.
      const bool note = record && depth_ == 0 && !page_.form &&
                        std::none_of(page_.forms.begin(), page_.forms.end(),
                                     [&](const FormPlacement& f) { return f.xobject == *ref; });
      const std::size_t from = foreign_->size();
      enter_form(*ref, *dict);
      if (note) page_.forms.push_back(FormPlacement{*name, *ref, form_matrix(*dict) * top().ctm, from, foreign_->size()});
    }
  }

  Matrix form_matrix(const obj::Dict& dict) const {
    double v[6] = {1, 0, 0, 1, 0, 0};
    if (auto m = resolve(edit_, dict.get("Matrix")); m && m->as_array()) {
      const obj::Array& a = *m->as_array();
      if (a.size() >= 6)
        for (std::size_t i = 0; i < 6; ++i) v[i] = num(a[i]);
    }
    return Matrix::of(v);
  }

  // Only to learn where the form draws glyphs: nothing in a form joins the editable content.
  void enter_form(obj::ObjRef ref, const obj::Dict& dict) {
    if (depth_ >= kMaxFormDepth || forms_open_->contains(ref)) return;
    const auto data = pagemarks::stream_data(edit_.document(), edit_, ref);
    if (!data || data->empty()) return;
    Resources res = res_;
    if (auto own = dict_of(edit_, dict.get("Resources"))) {
      res.fonts = dict_of(edit_, own->get("Font")).value_or(obj::Dict{});
      res.xobjects = dict_of(edit_, own->get("XObject")).value_or(obj::Dict{});
      res.colour_spaces = dict_of(edit_, own->get("ColorSpace")).value_or(obj::Dict{});
    }
    GState start = top();
    start.ctm = form_matrix(dict) * start.ctm;
    const std::vector<content::Op> ops =
        content::parse(std::string_view(reinterpret_cast<const char*>(data->data()), data->size()));
    forms_open_->insert(ref);
    PageContent scratch;
    Interpreter inner(edit_, scratch, res, foreign_, depth_ + 1, forms_open_);
    inner.run_form(ops, start);
    forms_open_->erase(ref);
  }

  const edit::Edit& edit_;
  PageContent& page_;
  const Resources& res_;
  std::vector<Point>* foreign_;
  int depth_;
  std::set<obj::ObjRef>* forms_open_;
  std::vector<GState> stack_;
  std::vector<std::optional<BlockMark>> marks_;
  Matrix tm_, tlm_;
  std::map<std::string, FontEntry, std::less<>> fonts_;
};

}  // namespace

void interpret(const edit::Edit& edit, PageContent& page, const Resources& resources,
               std::vector<Point>* foreign) {
  std::set<obj::ObjRef> forms_open;
  Interpreter(edit, page, resources, foreign, 0, &forms_open).run_page();
}

void interpret_form(const edit::Edit& edit, PageContent& form, const Resources& resources,
                    std::vector<Point>* foreign) {
  std::set<obj::ObjRef> forms_open;
  if (form.form) forms_open.insert(*form.form);
  Interpreter(edit, form, resources, foreign, 0, &forms_open).run_editable_form(form.form_matrix);
}

}  // namespace quorsel_core::contentedit
