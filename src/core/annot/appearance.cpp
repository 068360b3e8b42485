#include "core/annot/appearance.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <limits>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "core/syntax/textstr.h"
#include "core/syntax/writer.h"
#include "core/write/builder.h"

namespace quorsel_core::appearance {

using obj::Array;
using obj::Dict;
using obj::Object;

namespace {

constexpr std::string_view kFontNames[] = {"Helv", "HeBo", "TiRo", "Cour"};
constexpr std::string_view kBaseFonts[] = {"Helvetica", "Helvetica-Bold", "Times-Roman", "Courier"};

// A zig-zag of more steps than this is drawn with longer steps: the width of a quad comes from
// the file and would otherwise decide how much we write.
constexpr double kMaxSquiggleSteps = 10000;

std::optional<double> number(const Object& o) {
  if (const auto* i = o.as_int()) return static_cast<double>(*i);
  if (const auto* r = o.as_real()) return *r;
  return std::nullopt;
}

std::optional<double> number_of(const Dict& d, std::string_view key) {
  const Object* o = d.get(key);
  return o ? number(*o) : std::nullopt;
}

// A dictionary entry given directly as a dictionary, or a stream's dictionary.
const Dict* dict_of(const Dict& d, std::string_view key) {
  const Object* o = d.get(key);
  if (!o) return nullptr;
  if (const Dict* inner = o->as_dict()) return inner;
  if (const obj::Stream* s = o->as_stream()) return &s->dict;
  return nullptr;
}

// "{} {} ... op" patterns: the numbers joined by single spaces, then the operator tail.
std::string line(std::initializer_list<double> values, std::string_view tail) {
  std::string s;
  for (double v : values) {
    s += fmt(v);
    s += ' ';
  }
  s += tail;
  return s;
}

std::optional<obj::Rect> rect_of(const Dict& annot) {
  const Object* o = annot.get("Rect");
  const Array* a = o ? o->as_array() : nullptr;
  if (!a || a->size() != 4) return std::nullopt;
  double v[4];
  for (std::size_t i = 0; i < 4; ++i) {
    auto n = number((*a)[i]);
    if (!n) return std::nullopt;
    v[i] = *n;
  }
  return obj::Rect{std::min(v[0], v[2]), std::min(v[1], v[3]), std::max(v[0], v[2]),
                   std::max(v[1], v[3])};
}

double border_width(const Dict& annot) {
  if (const Dict* bs = dict_of(annot, "BS")) {
    if (auto w = number_of(*bs, "W")) return *w;
  }
  if (auto border = nums(annot, "Border"); border.size() >= 3) return border[2];
  return 1;
}

bool cloudy(const Dict& annot) {
  const Dict* be = dict_of(annot, "BE");
  return be && be->get_name("S") == std::optional<std::string_view>("C");
}

// Every coordinate the drawing takes from the dictionary is finite and so is their spread, so
// no length computed from them overflows.
bool finite_geometry(const Dict& annot, double bw) {
  if (!std::isfinite(bw)) return false;
  double lo = std::numeric_limits<double>::infinity(), hi = -lo;
  auto take = [&](const std::vector<double>& values) {
    for (double v : values) {
      lo = std::min(lo, v);
      hi = std::max(hi, v);
      if (!std::isfinite(v)) return false;
    }
    return true;
  };
  for (std::string_view key : {"Rect", "QuadPoints", "L", "Vertices", "CL", "RD"}) {
    if (!take(nums(annot, key))) return false;
  }
  if (const Object* ink = annot.get("InkList"); ink && ink->as_array()) {
    for (const Object& stroke : *ink->as_array()) {
      const Array* pts = stroke.as_array();
      if (!pts) continue;
      for (const Object& p : *pts) {
        if (auto v = number(p); v && !take({*v})) return false;
      }
    }
  }
  return lo > hi || std::isfinite(hi - lo);
}

void text_markup(Builder& b, std::string_view subtype, const std::vector<double>& colour,
                 const std::vector<double>& quads, double opacity) {
  b.opacity(opacity, subtype == "Highlight");
  for (std::size_t q = 0; q + 8 <= quads.size(); q += 8) {
    const double* p = &quads[q];
    const double xmin = std::min({p[0], p[2], p[4], p[6]}), xmax = std::max({p[0], p[2], p[4], p[6]});
    const double ymin = std::min({p[1], p[3], p[5], p[7]}), ymax = std::max({p[1], p[3], p[5], p[7]});
    const double h = ymax - ymin;
    if (subtype == "Highlight") {
      b.op(color_op(colour, false));
      b.op(line({p[4], p[5]}, "m ") + line({p[6], p[7]}, "l ") + line({p[2], p[3]}, "l ") +
           line({p[0], p[1]}, "l h f"));
    } else if (subtype == "Underline" || subtype == "StrikeOut") {
      b.op(color_op(colour, true) + " " + fmt(std::max(h / 14, 0.5)) + " w");
      const double y = ymin + (subtype == "Underline" ? 0.08 : 0.42) * h;
      b.op(line({xmin, y}, "m ") + line({xmax, y}, "l S"));
    } else {  // Squiggly
      b.op(color_op(colour, true) + " " + fmt(std::max(h / 18, 0.5)) + " w");
      const double a = std::max(h / 10, 1.0);
      const double step = std::max(2 * a, (xmax - xmin) / kMaxSquiggleSteps);
      b.op(line({xmin, ymin + a}, "m"));
      // Positions are computed from the start, not accumulated, so a step too small to change
      // a large coordinate still ends the loop.
      double x = xmin;
      bool up = true;
      for (std::size_t i = 1; x < xmax && i <= kMaxSquiggleSteps + 1; ++i) {
        x = std::min(xmin + static_cast<double>(i) * step, xmax);
        b.op(line({x, up ? ymin + 2 * a : ymin}, "l"));
        up = !up;
      }
      b.op("S");
    }
  }
}

void shape(Builder& b, bool circle, const Dict& annot, const obj::Rect& r, double bw,
           const std::vector<double>& colour, const std::vector<double>& interior, double opacity) {
  b.opacity(opacity, false);
  const double a0 = r.x0 + bw / 2, b0 = r.y0 + bw / 2, a1 = r.x1 - bw / 2, b1 = r.y1 - bw / 2;
  set_stroke(b, colour, dash(annot), bw);
  if (!interior.empty()) b.op(color_op(interior, false));
  if (cloudy(annot)) {
    if (circle) {
      cloud(b, ellipse_points(a0, b0, a1, b1), std::max(bw, 0.0) + 4);
    } else {
      cloud(b, {{a0, b0}, {a1, b0}, {a1, b1}, {a0, b1}}, std::max(bw, 0.0) + 4);
    }
  } else if (circle) {
    ellipse(b, a0, b0, a1, b1);
  } else {
    b.op(line({a0, b0, a1 - a0, b1 - b0}, "re"));
  }
  const bool stroke = bw > 0 && !colour.empty(), fill = !interior.empty();
  b.op(stroke && fill ? "B" : stroke ? "S" : fill ? "f" : "n");
}

void line_annot(Builder& b, const Dict& annot, const std::vector<double>& l, double bw,
                const std::vector<double>& colour, const std::vector<double>& interior,
                double opacity) {
  const double lx1 = l[0], ly1 = l[1], lx2 = l[2], ly2 = l[3];
  b.opacity(opacity, false);
  set_stroke(b, colour, dash(annot), bw);
  b.op(color_op(interior.empty() ? colour : interior, false));
  b.op(line({lx1, ly1}, "m ") + line({lx2, ly2}, "l S"));
  std::vector<std::string_view> endings;
  if (const Object* le = annot.get("LE"); le && le->as_array()) {
    for (const Object& item : *le->as_array()) {
      if (const std::string* n = item.as_name()) endings.push_back(*n);
    }
  }
  if (endings.size() >= 1) line_ending(b, endings[0], lx1, ly1, lx2, ly2, bw);
  if (endings.size() >= 2) line_ending(b, endings[1], lx2, ly2, lx1, ly1, bw);
  const Object* cap = annot.get("Cap");
  if (cap && *cap == Object(true)) {
    if (auto caption = text_of(annot, "Contents")) {
      const metrics::StdFont helv = metrics::StdFont::Helvetica;
      const double tw = helv.text_width(*caption, 9);
      b.op(color_op(colour, false));
      b.text(helv, 9, (lx1 + lx2) / 2 - tw / 2, (ly1 + ly2) / 2 + 3, *caption);
    }
  }
}

void polygon(Builder& b, bool closed, const Dict& annot, const std::vector<double>& v, double bw,
             const std::vector<double>& colour, const std::vector<double>& interior, double opacity) {
  std::vector<Point> points;
  for (std::size_t i = 0; i + 2 <= v.size(); i += 2) points.emplace_back(v[i], v[i + 1]);
  b.opacity(opacity, false);
  set_stroke(b, colour, dash(annot), bw);
  if (!interior.empty()) b.op(color_op(interior, false));
  if (closed && cloudy(annot)) {
    cloud(b, points, std::max(bw, 0.0) + 4);
  } else {
    std::string path = line({points[0].first, points[0].second}, "m");
    for (std::size_t i = 1; i < points.size(); ++i) {
      path += ' ';
      path += line({points[i].first, points[i].second}, "l");
    }
    if (closed) path += " h";
    b.op(path);
  }
  b.op(closed && !interior.empty() ? "B" : "S");
}

void ink(Builder& b, const Dict& annot, double bw, const std::vector<double>& colour, double opacity) {
  b.opacity(opacity, false);
  set_stroke(b, colour, std::nullopt, std::max(bw, 0.5));
  b.op("1 J 1 j");
  const Object* list = annot.get("InkList");
  if (!list || !list->as_array()) return;
  for (const Object& item : *list->as_array()) {
    std::vector<Point> p;
    if (const Array* a = item.as_array()) {
      std::vector<double> v;
      for (const Object& o : *a) {
        if (auto n = number(o)) v.push_back(*n);
      }
      for (std::size_t i = 0; i + 2 <= v.size(); i += 2) p.emplace_back(v[i], v[i + 1]);
    }
    const std::size_t n = p.size();
    if (n > 0) {
      std::string path = line({p[0].first, p[0].second}, "m");
      if (n == 1) {
        // Round caps turn this tiny segment into a dot.
        path += ' ';
        path += line({p[0].first + 0.01, p[0].second}, "l");
      } else if (n == 2) {
        path += ' ';
        path += line({p[1].first, p[1].second}, "l");
      } else {
        for (std::size_t i = 0; i + 1 < n; ++i) {
          const Point& prev = p[i == 0 ? 0 : i - 1];
          const Point& next = p[std::min(i + 2, n - 1)];
          const Point& a = p[i];
          const Point& c = p[i + 1];
          path += ' ';
          path += line({a.first + (c.first - prev.first) / 6, a.second + (c.second - prev.second) / 6,
                              c.first - (next.first - a.first) / 6, c.second - (next.second - a.second) / 6,
                              c.first, c.second},
                             "c");
        }
      }
      b.op(path);
    }
    b.op("S");
  }
}

void redaction(Builder& b, const Dict& annot, const obj::Rect& r, const std::vector<double>& colour) {
  set_stroke(b, colour, std::vector<double>{2, 2}, 1);
  const std::vector<double> quads = nums(annot, "QuadPoints");
  if (quads.size() >= 8) {
    for (std::size_t q = 0; q + 8 <= quads.size(); q += 8) {
      const double* p = &quads[q];
      const double xmin = std::min({p[0], p[2], p[4], p[6]}), xmax = std::max({p[0], p[2], p[4], p[6]});
      const double ymin = std::min({p[1], p[3], p[5], p[7]}), ymax = std::max({p[1], p[3], p[5], p[7]});
      b.op(line({xmin, ymin, xmax - xmin, ymax - ymin}, "re S"));
    }
  } else {
    b.op(line({r.x0 + 0.5, r.y0 + 0.5, r.x1 - r.x0 - 1, r.y1 - r.y0 - 1}, "re S"));
  }
}

void caret(Builder& b, const obj::Rect& r, const std::vector<double>& colour) {
  const double w = r.x1 - r.x0, h = r.y1 - r.y0, cx = (r.x0 + r.x1) / 2;
  b.op(color_op(colour, false));
  b.op(line({r.x0, r.y0}, "m ") +
       line({cx - 0.1 * w, r.y0 + 0.3 * h, cx, r.y1 - 0.2 * h, cx, r.y1}, "c ") +
       line({cx, r.y1 - 0.2 * h, cx + 0.1 * w, r.y0 + 0.3 * h, r.x1, r.y0}, "c h f"));
}

void sound(Builder& b, const obj::Rect& r, const std::vector<double>& colour) {
  const double w = r.x1 - r.x0, h = r.y1 - r.y0;
  b.op(color_op(colour, false));
  b.op(line({r.x0 + 0.1 * w, r.y0 + 0.35 * h}, "m ") + line({r.x0 + 0.35 * w, r.y0 + 0.35 * h}, "l ") +
       line({r.x0 + 0.6 * w, r.y0 + 0.1 * h}, "l ") + line({r.x0 + 0.6 * w, r.y0 + 0.9 * h}, "l ") +
       line({r.x0 + 0.35 * w, r.y0 + 0.65 * h}, "l ") + line({r.x0 + 0.1 * w, r.y0 + 0.65 * h}, "l h f"));
}

std::vector<double> or_default(std::vector<double> colour, std::vector<double> fallback) {
  return colour.empty() ? fallback : colour;
}

}  // namespace

// ---- Builder -----------------------------------------------------------------------------------

void Builder::op(std::string_view text) {
  content += text;
  content += '\n';
}

std::string Builder::font(metrics::StdFont f) {
  const auto i = static_cast<std::size_t>(static_cast<metrics::StdFont::Value>(f));
  const std::string name(kFontNames[i]);
  fonts.set(name, Object(Dict::typed("Font")
                             .with("Subtype", Object::name("Type1"))
                             .with("BaseFont", Object::name(kBaseFonts[i]))
                             .with("Encoding", Object::name("WinAnsiEncoding"))));
  return name;
}

void Builder::text(metrics::StdFont f, double size, double x, double y, std::string_view text) {
  const std::string name = font(f);
  op("BT /" + name + " " + fmt(size) + " Tf " + fmt(x) + " " + fmt(y) + " Td (" +
     builder::pdf_text(text) + ") Tj ET");
}

void Builder::opacity(double opacity, bool multiply) {
  if (opacity >= 1 && !multiply) return;
  Dict gs = Dict::typed("ExtGState").with("CA", Object(opacity)).with("ca", Object(opacity));
  if (multiply) gs.set("BM", Object::name("Multiply"));
  ext_gstates.set("GS0", Object(std::move(gs)));
  op("/GS0 gs");
}

// ---- Numbers, entries, colours -----------------------------------------------------------------

std::string fmt(double v) {
  writer::Buffer out;
  writer::write_real(out, v);
  return std::string(out.begin(), out.end());
}

std::vector<double> nums(const Dict& d, std::string_view key) {
  std::vector<double> out;
  const Object* o = d.get(key);
  const Array* a = o ? o->as_array() : nullptr;
  if (!a) return out;
  for (const Object& item : *a) {
    if (auto n = number(item)) out.push_back(*n);
  }
  return out;
}

std::optional<std::string> text_of(const Dict& d, std::string_view key) {
  const Object* o = d.get(key);
  const std::string* s = o ? o->as_string() : nullptr;
  if (!s) return std::nullopt;
  return textstr::decode(*s);
}

std::optional<std::vector<double>> dash(const Dict& annot) {
  const Dict* bs = dict_of(annot, "BS");
  if (!bs || bs->get_name("S") != std::optional<std::string_view>("D")) return std::nullopt;
  std::vector<double> d = nums(*bs, "D");
  if (d.empty()) d = {3};
  return d;
}

std::string color_op(const std::vector<double>& components, bool stroking) {
  if (components.empty()) return {};
  std::string_view op = components.size() == 1   ? (stroking ? "G" : "g")
                        : components.size() == 4 ? (stroking ? "K" : "k")
                                                 : (stroking ? "RG" : "rg");
  std::string s;
  for (double c : components) {
    s += fmt(c);
    s += ' ';
  }
  s += op;
  return s;
}

void set_stroke(Builder& b, const std::vector<double>& color,
                const std::optional<std::vector<double>>& dash_array, double width) {
  if (!color.empty()) b.op(color_op(color, true));
  b.op(fmt(width) + " w");
  if (dash_array) {
    std::string d = "[";
    for (std::size_t i = 0; i < dash_array->size(); ++i) {
      if (i) d += ' ';
      d += fmt((*dash_array)[i]);
    }
    b.op(d + "] 0 d");
  }
}

// ---- Default appearance strings ----------------------------------------------------------------

namespace {

// A DA operand as a number; PDF numbers are finite, so anything else does not parse.
std::optional<double> parse_number(std::string_view t) {
  if (!t.empty() && t.front() == '+') t.remove_prefix(1);
  double v = 0;
  const auto [end, ec] = std::from_chars(t.data(), t.data() + t.size(), v);
  if (ec != std::errc() || end != t.data() + t.size() || !std::isfinite(v)) return std::nullopt;
  return v;
}

bool is_space(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v' || c == '\0';
}

}  // namespace

DefaultAppearance DefaultAppearance::parse(std::string_view da) {
  DefaultAppearance out;
  std::vector<std::string_view> stack;
  std::size_t i = 0;
  while (i < da.size()) {
    while (i < da.size() && is_space(da[i])) ++i;
    std::size_t start = i;
    while (i < da.size() && !is_space(da[i])) ++i;
    if (start == i) break;
    const std::string_view token = da.substr(start, i - start);
    if (token == "Tf") {
      if (stack.size() >= 2) {
        std::string_view font = stack[stack.size() - 2];
        while (!font.empty() && font.front() == '/') font.remove_prefix(1);
        out.font = std::string(font);
        out.size = parse_number(stack.back()).value_or(0);
      }
      stack.clear();
    } else if (token == "g" || token == "rg" || token == "k") {
      const std::size_t n = token == "g" ? 1 : token == "rg" ? 3 : 4;
      if (stack.size() >= n) {
        out.colour.clear();
        for (std::size_t k = stack.size() - n; k < stack.size(); ++k) {
          if (auto v = parse_number(stack[k])) out.colour.push_back(*v);
        }
      }
      stack.clear();
    } else {
      stack.push_back(token);
    }
  }
  return out;
}

std::string DefaultAppearance::to_string_da() const {
  return "/" + font + " " + fmt(size) + " Tf " + color_op(colour, false);
}

// ---- Generation ----------------------------------------------------------------------------------

std::optional<obj::Stream> generate(const Dict& annot) {
  const auto subtype_name = annot.get_name("Subtype");
  if (!subtype_name) return std::nullopt;
  const std::string_view subtype = *subtype_name;

  const obj::Rect r = rect_of(annot).value_or(obj::Rect{});
  const std::vector<double> c = nums(annot, "C");
  const std::vector<double> ic = nums(annot, "IC");
  const double opacity = number_of(annot, "CA").value_or(1);
  const double bw = border_width(annot);
  // Coordinates that are not numbers we can draw with give no appearance rather than a
  // stream of zeros or a path without bound.
  if (!finite_geometry(annot, bw) || !std::isfinite(r.x1 - r.x0) || !std::isfinite(r.y1 - r.y0)) {
    return std::nullopt;
  }

  Builder b;
  if (subtype == "Highlight" || subtype == "Underline" || subtype == "StrikeOut" ||
      subtype == "Squiggly") {
    text_markup(b, subtype, or_default(c, {1, 1, 0}), nums(annot, "QuadPoints"), opacity);
  } else if (subtype == "Square" || subtype == "Circle") {
    shape(b, subtype == "Circle", annot, r, bw, c, ic, opacity);
  } else if (subtype == "Line") {
    const std::vector<double> l = nums(annot, "L");
    if (l.size() < 4) return std::nullopt;
    line_annot(b, annot, l, bw, or_default(c, {0}), ic, opacity);
  } else if (subtype == "Polygon" || subtype == "PolyLine") {
    const std::vector<double> v = nums(annot, "Vertices");
    if (v.size() < 4) return std::nullopt;
    polygon(b, subtype == "Polygon", annot, v, bw, or_default(c, {0}), ic, opacity);
  } else if (subtype == "Ink") {
    ink(b, annot, bw, or_default(c, {0}), opacity);
  } else if (subtype == "Redact") {
    redaction(b, annot, r, or_default(c, {0.9, 0.1, 0.1}));
  } else if (subtype == "Caret") {
    caret(b, r, or_default(c, {0, 0, 1}));
  } else if (subtype == "Sound") {
    sound(b, r, or_default(c, {0.2}));
  } else if (subtype == "FreeText") {
    if (!draw_free_text(b, annot, r)) return std::nullopt;
  } else if (subtype == "Text") {
    if (!draw_note(b, annot, r)) return std::nullopt;
  } else if (subtype == "FileAttachment") {
    if (!draw_attachment(b, annot, r)) return std::nullopt;
  } else if (subtype == "Stamp") {
    if (!draw_stamp(b, annot, r)) return std::nullopt;
  } else {
    return std::nullopt;
  }

  Dict resources;
  if (!b.ext_gstates.empty()) resources.set("ExtGState", Object(std::move(b.ext_gstates)));
  if (!b.fonts.empty()) resources.set("Font", Object(std::move(b.fonts)));
  Dict form = Dict::typed("XObject")
                  .with("Subtype", Object::name("Form"))
                  .with("FormType", Object(1))
                  .with("BBox", Object(Array{Object(r.x0), Object(r.y0), Object(r.x1), Object(r.y1)}))
                  .with("Resources", Object(std::move(resources)));
  const auto* data = reinterpret_cast<const std::uint8_t*>(b.content.data());
  return obj::Stream::deflated(std::move(form), std::span<const std::uint8_t>(data, b.content.size()));
}

}  // namespace quorsel_core::appearance
