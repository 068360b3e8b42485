#include "export/layout/collector.h"

#include <utf8proc.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <string>

#include "core/content/images.h"
#include "core/syntax/utf8.h"
#include "core/text/text.h"

namespace quorsel_export::layout {

namespace pdf = tirven::platform::pdf;
namespace utf8 = quorsel_core::utf8;

namespace {

// Control characters, and what is not a character at all, never reach the model: its texts
// go into XML, where one such byte spoils the whole file.
bool unwanted_char(char32_t c) noexcept {
  return c <= 0x1F || (c >= 0x7F && c <= 0x9F) || (c >= 0xD800 && c <= 0xDFFF) || c == 0xFFFE ||
         c == 0xFFFF || c > 0x10FFFF;
}

bool finite_box(const Box& b) noexcept {
  return std::isfinite(b.x0) && std::isfinite(b.y0) && std::isfinite(b.x1) && std::isfinite(b.y1);
}

struct Affine {
  double a, b, c, d, e, f;
  Point at(double x, double y) const noexcept { return {a * x + c * y + e, b * x + d * y + f}; }
  Point vec(double x, double y) const noexcept { return {a * x + c * y, b * x + d * y}; }
};

// `first` then `second`.
Affine chain(const pdf::Matrix& first, const pdf::Matrix& second) noexcept {
  return Affine{first.a * second.a + first.b * second.c, first.a * second.b + first.b * second.d,
                first.c * second.a + first.d * second.c, first.c * second.b + first.d * second.d,
                first.e * second.a + first.f * second.c + second.e,
                first.e * second.b + first.f * second.d + second.f};
}

Affine affine(const pdf::Matrix& m) noexcept { return Affine{m.a, m.b, m.c, m.d, m.e, m.f}; }

Box box_of(std::span<const Point> pts) noexcept {
  Box b{pts[0].x, pts[0].y, pts[0].x, pts[0].y};
  for (const Point& p : pts) {
    b.x0 = std::min(b.x0, p.x);
    b.y0 = std::min(b.y0, p.y);
    b.x1 = std::max(b.x1, p.x);
    b.y1 = std::max(b.y1, p.y);
  }
  return b;
}

bool is_ascii_upper(char32_t c) { return c >= 'A' && c <= 'Z'; }
bool is_ascii_lower(char32_t c) { return c >= 'a' && c <= 'z'; }
bool upper_char(char32_t c) {
  return c < 0x80 ? is_ascii_upper(c) : utf8proc_isupper(static_cast<utf8proc_int32_t>(c)) != 0;
}
bool lower_char(char32_t c) {
  return c < 0x80 ? is_ascii_lower(c) : utf8proc_islower(static_cast<utf8proc_int32_t>(c)) != 0;
}

bool ends_with(std::string_view s, std::string_view tail) {
  return s.size() >= tail.size() && s.substr(s.size() - tail.size()) == tail;
}

struct KnownFamily {
  std::string_view prefix, family;
};
constexpr std::array<KnownFamily, 15> kKnownFamilies{{
    {"Times", "Times New Roman"}, {"Arial", "Arial"}, {"Helvetica", "Arial"},
    {"Courier", "Courier New"}, {"Calibri", "Calibri"}, {"Cambria", "Cambria"},
    {"Georgia", "Georgia"}, {"Verdana", "Verdana"}, {"Tahoma", "Tahoma"},
    {"Garamond", "Garamond"}, {"Symbol", "Symbol"}, {"ZapfDingbats", "Wingdings"},
    {"LiberationSans", "Arial"}, {"LiberationSerif", "Times New Roman"},
    {"LiberationMono", "Courier New"},
}};

// Every Type 3 font shares one style entry, as does every font without program data.
const char kType3Key = 0;
const char kNoDataKey = 0;

// The JPEG bytes are the image's file only when DCTDecode is the whole filter chain, no Decode
// array changes the colours, and the file is gray or RGB: CMYK JPEGs show wrong colours in
// most readers of the exported file.
bool stored_jpeg_usable(const pdf::DrawnImage& image) {
  if (image.filters.size() != 1 || image.filters[0] != "DCTDecode" || image.has_decode ||
      image.stored.empty())
    return false;
  const auto comps = quorsel_core::images::jpeg_components(image.stored);
  return comps && (*comps == 1 || *comps == 3);
}

}  // namespace

std::string font_family(std::string_view raw, bool serif, bool mono) {
  const std::string name = utf8::decode_lossy(raw);
  if (name.empty()) return serif ? "Times New Roman" : mono ? "Courier New" : "Arial";
  std::string_view n = name;
  if (n.size() > 6 && n.find('+') == 6 && std::all_of(n.begin(), n.begin() + 6, is_ascii_upper))
    n.remove_prefix(7);
  n = n.substr(0, n.find_first_of(",-"));
  for (const KnownFamily& k : kKnownFamilies)
    if (n.starts_with(k.prefix)) return std::string(k.family);
  while (ends_with(n, "PSMT")) n.remove_suffix(4);
  if (ends_with(n, "MT")) n.remove_suffix(2);
  if (ends_with(n, "PS")) n.remove_suffix(2);
  std::string out;
  char32_t prev = 0;
  for (std::size_t pos = 0; pos < n.size();) {
    const char32_t c = utf8::next(n, pos);
    if (upper_char(c) && lower_char(prev)) out += ' ';
    utf8::append(out, c);
    prev = c;
  }
  return out.empty() ? "Arial" : out;
}

FontStyle font_style(const pdf::GlyphFont& font) {
  FontStyle s;
  if (font.kind == pdf::FontKind::Type3 || font.program.empty()) {
    s.family = "Arial";
    return s;
  }
  std::string lower(font.name);
  std::transform(lower.begin(), lower.end(), lower.begin(),
                 [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; });
  const auto has = [&](std::string_view w) { return lower.find(w) != std::string::npos; };
  // The engine reports no weight of its own, only its bold flag (weight 600 and up).
  s.bold = font.bold || has("bold") || has("black") || has("heavy") || has("semibold") || has("demi");
  s.italic = font.italic || has("italic") || has("oblique");
  s.serif = font.serif;
  s.monospace = font.monospaced;
  s.family = font_family(font.name, font.serif, font.monospaced);
  return s;
}

std::size_t Collector::style_of(const pdf::GlyphFont* font) {
  const void* key = !font || font->kind == pdf::FontKind::Type3 ? &kType3Key
                    : font->program.empty()                     ? &kNoDataKey
                                                                : font->id;
  if (const auto it = style_cache_.find(key); it != style_cache_.end()) return it->second;
  FontStyle style = font ? font_style(*font) : FontStyle{"Arial", false, false, false, false};
  auto at = std::find(fonts.begin(), fonts.end(), style);
  const std::size_t index = static_cast<std::size_t>(at - fonts.begin());
  if (at == fonts.end()) fonts.push_back(std::move(style));
  style_cache_.emplace(key, index);
  return index;
}

const std::vector<char32_t>& Collector::cmap_of(std::span<const std::uint8_t> program) {
  auto [it, fresh] = cmap_cache_.try_emplace(program.data());
  if (fresh) it->second = quorsel_core::text::reverse_cmap(program);
  return it->second;
}

void Collector::glyph_run(const pdf::GlyphRun& run) {
  const pdf::GlyphFont* font = run.font;
  const bool type3 = !font || font->kind == pdf::FontKind::Type3;
  // A pattern or shading paint, and text that only clips (pattern-filled text reaches us so),
  // read as black.
  const Rgb rgb = run.rgb.value_or(Rgb{0, 0, 0});
  const bool invisible = run.mode == pdf::TextMode::Invisible;
  std::optional<std::size_t> style;
  const double gap = quorsel_core::text::word_gap(font);
  for (const pdf::Glyph& g : run.glyphs) {
    std::u32string_view text = g.text;
    char32_t fallback = 0;
    // Without ToUnicode the engine's text of a Type 3 code comes from its encoding's glyph names.
    if (type3) {
      if (!font || text.empty()) continue;
    } else if (text.empty()) {
      if (font->program.empty() || g.gid < 0) continue;
      const auto& map = cmap_of(font->program);
      if (static_cast<std::size_t>(g.gid) >= map.size() || map[g.gid] == 0) continue;
      fallback = map[g.gid];
      text = std::u32string_view(&fallback, 1);
    }
    std::string utf;
    for (char32_t c : text) utf8::append(utf, c);
    const std::string norm = quorsel_core::text::normalize_text(utf);
    scratch_.clear();
    for (std::size_t pos = 0; pos < norm.size();) {
      const char32_t c = utf8::next(norm, pos);
      if (!unwanted_char(c)) scratch_.push_back(c);
    }
    if (scratch_.empty()) continue;

    double adv = g.advance;
    if (!(adv > 0) || !std::isfinite(adv)) adv = run.vertical ? 1000.0 : 500.0;
    const Affine m = chain(g.transform, run.transform);
    const Point up = m.vec(0, 1000);
    const double size = std::hypot(up.x, up.y);
    if (!std::isfinite(size) || size < 0.5) continue;
    // A vertical glyph's cell hangs from its pen down the column.
    const double cell_w = run.vertical && g.width > 0 && std::isfinite(g.width) ? g.width : 1000.0;
    const Point along = run.vertical ? m.vec(0, -adv) : m.vec(adv, 0);
    const double len = std::hypot(along.x, along.y);
    const Point dir = len > 0.000001 ? Point{along.x / len, along.y / len} : Point{1, 0};
    if (!std::isfinite(dir.x) || !std::isfinite(dir.y)) continue;
    if (!style) style = style_of(font);

    const std::size_t n = scratch_.size();
    for (std::size_t i = 0; i < n; ++i) {
      const double a = adv * static_cast<double>(i) / static_cast<double>(n);
      const double b = adv * static_cast<double>(i + 1) / static_cast<double>(n);
      const std::array<Point, 4> corners =
          run.vertical ? std::array<Point, 4>{m.at(0, g.pen_y - a), m.at(cell_w, g.pen_y - a), m.at(0, g.pen_y - b),
                                              m.at(cell_w, g.pen_y - b)}
                       : std::array<Point, 4>{m.at(a, -220), m.at(b, -220), m.at(a, 780), m.at(b, 780)};
      PlacedChar c;
      c.bbox = box_of(corners);
      c.origin = run.vertical ? m.at(g.pen_x, g.pen_y - a) : m.at(a, 0);
      // Every later sort compares these: a non-finite one has no place in any order.
      if (!finite_box(c.bbox) || !std::isfinite(c.origin.x) || !std::isfinite(c.origin.y)) continue;
      c.dir = dir;
      c.size = size;
      c.font = *style;
      c.seq = ++seq_;
      c.part = static_cast<std::uint8_t>(std::min<std::size_t>(i, 255));
      c.ch = scratch_[i];
      c.invisible = invisible;
      c.vertical = run.vertical;
      c.lang = open_languages_.empty() ? 0 : open_languages_.back();
      c.rgb = rgb;
      c.word_gap = gap;
      chars.push_back(c);
    }
  }
}

void Collector::actual_text(std::string_view text) {
  // Readers take the outermost span's text; one nested in it stands inside that text.
  if (actual_open_ || depth_ == 0) return;
  actual_open_ = true;
  actual_start_ = chars.size();
  actual_depth_ = depth_;
  actual_.clear();
  const std::string norm = quorsel_core::text::normalize_text(text);
  for (std::size_t pos = 0; pos < norm.size();) {
    const char32_t c = utf8::next(norm, pos);
    if (!unwanted_char(c)) actual_.push_back(c);
  }
}

// The span's characters give way to its text as page text shares it among the glyphs
// (share_actual_text), each glyph's part laid evenly over its place along its direction, a
// glyph without text lending its place to its neighbour; a span that drew nothing reads as
// nothing.
// Bounds the table on a hostile page of many tags.
constexpr std::size_t kMaxLanguages = 256;

std::uint16_t Collector::language_of(std::string_view tag) {
  if (tag.empty() || tag.size() > 64) return 0;
  for (std::size_t i = 1; i < languages.size(); ++i)
    if (languages[i] == tag) return static_cast<std::uint16_t>(i);
  if (languages.size() >= kMaxLanguages) return 0;
  languages.emplace_back(tag);
  return static_cast<std::uint16_t>(languages.size() - 1);
}

void Collector::begin_marked_content(std::string_view, std::optional<std::uint32_t> mcid) {
  ++depth_;
  std::uint16_t lang = open_languages_.empty() ? 0 : open_languages_.back();
  if (mcid && marked_) {
    const auto it = marked_->find(*mcid);
    if (it != marked_->end()) lang = language_of(it->second);
  }
  open_languages_.push_back(lang);
}

void Collector::marked_language(std::string_view tag) {
  if (open_languages_.empty()) return;
  if (const std::uint16_t lang = language_of(tag)) open_languages_.back() = lang;
}

void Collector::end_marked_content() {
  if (!open_languages_.empty()) open_languages_.pop_back();
  if (actual_open_ && depth_ <= actual_depth_) {
    actual_open_ = false;
    if (actual_start_ < chars.size()) replace_with_actual();
  }
  if (depth_ > 0) --depth_;
}

void Collector::replace_with_actual() {
  struct Part {
    PlacedChar first;
    Box box;
  };
  std::vector<Part> parts;
  std::vector<std::u32string> drawn;
  for (std::size_t i = actual_start_; i < chars.size(); ++i) {
    const PlacedChar& c = chars[i];
    if (parts.empty() || c.seq - c.part != parts.back().first.seq - parts.back().first.part) {
      parts.push_back(Part{c, c.bbox});
      drawn.emplace_back();
    } else {
      parts.back().box = unite(parts.back().box, c.bbox);
    }
    drawn.back().push_back(c.ch);
  }
  chars.resize(actual_start_);
  const std::vector<std::u32string> texts = quorsel_core::text::share_actual_text(drawn, actual_);
  std::size_t keeper = 0;
  while (keeper < parts.size() && texts[keeper].empty()) ++keeper;
  for (std::size_t i = 0; i < parts.size() && keeper < parts.size(); ++i) {
    if (!texts[i].empty()) keeper = i;
    else parts[keeper].box = unite(parts[keeper].box, parts[i].box);
  }
  for (std::size_t i = 0; i < parts.size(); ++i) {
    const PlacedChar& first = parts[i].first;
    const Box& all = parts[i].box;
    const std::size_t n = texts[i].size();
    for (std::size_t k = 0; k < n; ++k) {
      const auto share =
          quorsel_core::text::share_of_box({all.x0, all.y0, all.x1, all.y1}, first.dir.x, first.dir.y, k, n);
      PlacedChar c = first;
      c.bbox = Box{share.box.x0, share.box.y0, share.box.x1, share.box.y1};
      if (k > 0) (share.along_x ? c.origin.x : c.origin.y) = share.start;
      c.ch = texts[i][k];
      c.seq = ++seq_;
      c.part = static_cast<std::uint8_t>(std::min<std::size_t>(k, 255));
      chars.push_back(c);
    }
  }
}

void Collector::image(const pdf::DrawnImage& image) {
  if (!images_ || image.width <= 0 || image.height <= 0) return;
  const Affine t = affine(image.transform);
  // The transform takes the unit square to the image's place; a pixel is 1/width of it.
  const std::array<Point, 4> whole{t.at(0, 0), t.at(1, 0), t.at(0, 1), t.at(1, 1)};
  Box box = box_of(whole);
  if (!finite_box(box)) return;
  if ((box.x1 - box.x0) * (box.y1 - box.y0) < 1) {
    const double px = 1.0 / image.width, py = 1.0 / image.height;
    const std::array<Point, 4> pixel{t.at(0, 0), t.at(px, 0), t.at(0, py), t.at(px, py)};
    box = box_of(pixel);
  }
  if (box.x1 - box.x0 < 2 || box.y1 - box.y0 < 2) return;

  const auto w = static_cast<std::size_t>(image.width), h = static_cast<std::size_t>(image.height);
  if (image.components != 1 && image.components != 3) return;
  const auto comps = static_cast<std::size_t>(image.components);
  if (image.samples.size() < w * h * comps) return;  // never read past a short buffer
  std::vector<std::uint8_t> rgba(w * h * 4);
  for (std::size_t i = 0; i < w * h; ++i) {
    const std::uint8_t* s = &image.samples[i * comps];
    std::uint8_t* d = &rgba[i * 4];
    d[0] = s[0];
    d[1] = comps == 3 ? s[1] : s[0];
    d[2] = comps == 3 ? s[2] : s[0];
    d[3] = 255;
  }
  // A mask at a resolution of its own is not matched up.
  bool opaque = true;
  if (!image.alpha.empty() && image.alpha_width == image.width && image.alpha_height == image.height &&
      image.alpha.size() >= w * h) {
    for (std::size_t i = 0; i < w * h; ++i) {
      rgba[i * 4 + 3] = image.alpha[i];
      if (image.alpha[i] != 255) opaque = false;
    }
  }

  ImageBlock block;
  block.bbox = box;
  block.width = static_cast<std::uint32_t>(image.width);
  block.height = static_cast<std::uint32_t>(image.height);
  if (opaque && stored_jpeg_usable(image)) {
    block.data.assign(image.stored.begin(), image.stored.end());
    block.jpeg = true;
  } else {
    auto png = quorsel_core::images::encode_png(rgba, block.width, block.height);
    if (!png) return;
    block.data = std::move(*png);
  }
  images.push_back(std::move(block));
}

void Collector::add_rule(double x0, double y0, double x1, double y1, bool horizontal) {
  Rule r;
  r.horizontal = horizontal;
  r.pos = horizontal ? (y0 + y1) / 2 : (x0 + x1) / 2;
  r.from = horizontal ? std::min(x0, x1) : std::min(y0, y1);
  r.to = horizontal ? std::max(x0, x1) : std::max(y0, y1);
  if (!std::isfinite(r.pos) || !std::isfinite(r.from) || !std::isfinite(r.to)) return;
  rules.push_back(r);
}

void Collector::stroke_rules(const pdf::DrawnPath& path) {
  const Affine t = affine(path.transform);
  const double width = path.line_width * std::hypot(t.a, t.b);
  if (!(width <= 6)) return;
  Point cur, start;
  const auto segment = [&](Point from, Point to) {
    const double dx = std::fabs(to.x - from.x), dy = std::fabs(to.y - from.y);
    if (dx > 3 && dy < 1) add_rule(from.x, from.y, to.x, to.y, true);
    else if (dx < 1 && dy > 3) add_rule(from.x, from.y, to.x, to.y, false);
  };
  for (const pdf::PathElement& e : path.elements) {
    switch (e.verb) {
      case pdf::PathVerb::Move:
        cur = start = t.at(e.points[0].x, e.points[0].y);
        break;
      case pdf::PathVerb::Line: {
        const Point to = t.at(e.points[0].x, e.points[0].y);
        segment(cur, to);
        cur = to;
        break;
      }
      case pdf::PathVerb::Curve:
        cur = t.at(e.points[2].x, e.points[2].y);
        break;
      case pdf::PathVerb::Close:
        segment(cur, start);
        cur = start;
        break;
    }
  }
}

void Collector::fill_rule(const pdf::DrawnPath& path) {
  const Affine t = affine(path.transform);
  std::vector<Point> pts;
  pts.reserve(path.elements.size() * 3);
  for (const pdf::PathElement& e : path.elements) {
    if (e.verb == pdf::PathVerb::Move || e.verb == pdf::PathVerb::Line) {
      pts.push_back(t.at(e.points[0].x, e.points[0].y));
    } else if (e.verb == pdf::PathVerb::Curve) {
      for (const pdf::PathPoint& p : e.points) pts.push_back(t.at(p.x, p.y));
    }
  }
  if (pts.empty()) return;
  const Box b = box_of(pts);
  if (!finite_box(b)) return;
  const double w = b.x1 - b.x0, h = b.y1 - b.y0;
  const double mid_y = (b.y0 + b.y1) / 2, mid_x = (b.x0 + b.x1) / 2;
  if (h <= 2.5 && w > 3) add_rule(b.x0, mid_y, b.x1, mid_y, true);
  else if (h > 3 && w <= 2.5) add_rule(mid_x, b.y0, mid_x, b.y1, false);
}

void Collector::path(const pdf::DrawnPath& path) {
  switch (path.mode) {
    case pdf::PathMode::Fill: fill_rule(path); break;
    case pdf::PathMode::Stroke: stroke_rules(path); break;
    case pdf::PathMode::FillStroke:
      fill_rule(path);
      stroke_rules(path);
      break;
    case pdf::PathMode::Invisible: break;
  }
}

}  // namespace quorsel_export::layout
