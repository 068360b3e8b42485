#include "core/pageobjects/paths.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <string>

#include "core/contentedit/scan.h"
#include "core/contentedit/write.h"
#include "core/syntax/try.h"
#include "core/syntax/writer.h"

namespace quorsel_core::pageobjects {

namespace {

using geometry::Box;
using geometry::Path;
using geometry::PathElement;
using geometry::PathOp;
using geometry::Point;
using obj::Object;

constexpr std::size_t kMaxArcSteps = 64;

Box normalised(Point a, Point b) {
  return {std::min(a.x, b.x), std::min(a.y, b.y), std::max(a.x, b.x), std::max(a.y, b.y)};
}

PathElement element(PathOp op, Point a = {}, Point b = {}, Point c = {}) { return {op, {a, b, c}}; }

Path open_points(const std::vector<Point>& pts, bool closed) {
  Path out;
  for (std::size_t i = 0; i < pts.size(); ++i) out.push_back(element(i == 0 ? PathOp::Move : PathOp::Line, pts[i]));
  if (closed && pts.size() >= 3) out.push_back(element(PathOp::Close));
  return out;
}

// A quarter turn counter-clockwise around `c` from the angle `from`, appended as cubics.
void corner_arc(Path& out, Point c, double r, double from) {
  const double steps = std::ceil(std::max(std::pow(1.1163 * r / 0.05, 1.0 / 6), 3.999999) / 4);
  const std::size_t n = std::min<std::size_t>(static_cast<std::size_t>(std::max(steps, 1.0)), kMaxArcSteps);
  const double s = (std::numbers::pi / 2) / static_cast<double>(n);
  const double h = 4.0 / 3 * std::tan(s / 4);
  for (std::size_t i = 0; i < n; ++i) {
    const double t0 = from + s * static_cast<double>(i), t1 = t0 + s;
    const Point p0{c.x + r * std::cos(t0), c.y + r * std::sin(t0)};
    const Point p1{c.x + r * std::cos(t1), c.y + r * std::sin(t1)};
    const Point c1{p0.x - h * r * std::sin(t0), p0.y + h * r * std::cos(t0)};
    const Point c2{p1.x + h * r * std::sin(t1), p1.y - h * r * std::cos(t1)};
    out.push_back(element(PathOp::Cubic, c1, c2, p1));
  }
}

bool finite(Point p) { return std::isfinite(p.x) && std::isfinite(p.y); }

bool finite_shape(const NewShape& shape) {
  return std::visit(
      [](const auto& s) {
        using T = std::decay_t<decltype(s)>;
        if constexpr (std::is_same_v<T, NewShape::Line>) return finite(s.start) && finite(s.end);
        else if constexpr (std::is_same_v<T, NewShape::Rounded>) return std::isfinite(s.radius) && finite(s.a) && finite(s.b);
        else if constexpr (std::is_same_v<T, NewShape::Rect> || std::is_same_v<T, NewShape::Ellipse>)
          return finite(s.a) && finite(s.b);
        else return std::all_of(s.points.begin(), s.points.end(), finite);
      },
      shape.shape);
}

// Polygons, polylines and freehand strokes of fewer than two points draw nothing.
bool too_few_points(const NewShape& shape) {
  if (const auto* p = std::get_if<NewShape::Polygon>(&shape.shape)) return p->points.size() < 2;
  if (const auto* p = std::get_if<NewShape::Polyline>(&shape.shape)) return p->points.size() < 2;
  if (const auto* p = std::get_if<NewShape::Freehand>(&shape.shape)) return p->points.size() < 2;
  return false;
}

bool fillable(const NewShape& shape) {
  return std::holds_alternative<NewShape::Rect>(shape.shape) || std::holds_alternative<NewShape::Rounded>(shape.shape) ||
         std::holds_alternative<NewShape::Ellipse>(shape.shape) || std::holds_alternative<NewShape::Polygon>(shape.shape);
}

void put_real(std::string& out, double v) {
  writer::Buffer b;
  writer::write_real(b, v);
  out.append(b.begin(), b.end());
}

void put_rgb(std::string& out, const Rgb& c) {
  put_real(out, c.r);
  out += ' ';
  put_real(out, c.g);
  out += ' ';
  put_real(out, c.b);
}

bool any_of_ops(std::string_view o, std::initializer_list<std::string_view> set) {
  return std::find(set.begin(), set.end(), o) != set.end();
}

std::string painting(const PathStyle& style, std::string_view o) {
  const bool strokes = style.stroke || any_of_ops(o, {"B", "B*", "b", "b*", "S", "s"});
  const bool fills = style.fill || any_of_ops(o, {"B", "B*", "b", "b*", "f", "F", "f*"});
  const bool even_odd = o.ends_with('*');
  const bool closes = o == "s" || o == "b" || o == "b*";
  std::string op;
  if (fills) op = strokes ? (closes ? "b" : "B") : "f";
  else return closes ? "s" : "S";
  if (even_odd) op += '*';
  return op;
}

std::vector<Object> rgb_operands(const Rgb& c) { return {Object(c.r), Object(c.g), Object(c.b)}; }

}  // namespace

Path rounded_outline(const Box& b, double radius) {
  const double r = std::min(std::abs(radius), std::min(b.x1 - b.x0, b.y1 - b.y0) / 2);
  Path out;
  out.push_back(element(PathOp::Move, {b.x0, b.y0 + r}));
  corner_arc(out, {b.x0 + r, b.y0 + r}, r, std::numbers::pi);
  out.push_back(element(PathOp::Line, {b.x1 - r, b.y0}));
  corner_arc(out, {b.x1 - r, b.y0 + r}, r, 3 * std::numbers::pi / 2);
  out.push_back(element(PathOp::Line, {b.x1, b.y1 - r}));
  corner_arc(out, {b.x1 - r, b.y1 - r}, r, 0);
  out.push_back(element(PathOp::Line, {b.x0 + r, b.y1}));
  corner_arc(out, {b.x0 + r, b.y1 - r}, r, std::numbers::pi / 2);
  out.push_back(element(PathOp::Close));
  return out;
}

Path NewShape::path() const {
  return std::visit(
      [](const auto& s) -> Path {
        using T = std::decay_t<decltype(s)>;
        if constexpr (std::is_same_v<T, Line>) return {element(PathOp::Move, s.start), element(PathOp::Line, s.end)};
        else if constexpr (std::is_same_v<T, Rect>) return rect_outline(normalised(s.a, s.b));
        else if constexpr (std::is_same_v<T, Rounded>) return rounded_outline(normalised(s.a, s.b), s.radius);
        else if constexpr (std::is_same_v<T, Ellipse>) return ellipse_approx(normalised(s.a, s.b));
        else if constexpr (std::is_same_v<T, Polygon>) return open_points(s.points, true);
        else return open_points(s.points, false);
      },
      shape);
}

std::expected<void, Error> add_path(edit::Edit& edit, std::size_t page, const NewShape& shape, const PathStyle& style) {
  const contentedit::PageContent content = TRY(contentedit::scan(edit.document(), page));
  if (!finite_shape(shape) || !std::isfinite(style.width)) return std::unexpected(Error::unsupported("invalid number"));
  if (too_few_points(shape)) return std::unexpected(Error::unsupported("the shape needs at least two points"));
  const bool filled = style.fill && fillable(shape);
  const bool stroked = style.stroke.has_value();
  if (!filled && !stroked) return std::unexpected(Error::unsupported("the shape needs a line or fill colour"));

  contentedit::Changes ch;
  std::vector<std::string> taken;
  std::string text = "q ";
  text += opacity_state(edit, page, ch, taken, style.opacity);
  put_real(text, std::max(style.width, 0.0));
  text += " w 1 J 1 j ";
  if (stroked) {
    put_rgb(text, *style.stroke);
    text += " RG ";
  }
  if (filled) {
    put_rgb(text, *style.fill);
    text += " rg ";
  }
  text += '\n';
  text += ops_text(path_ops(shape.path()));
  text += filled && stroked ? "B" : filled ? "f" : "S";
  text += "\nQ\n";
  ch.append = std::move(text);
  return contentedit::write(edit, content, std::move(ch));
}

std::expected<std::size_t, Error> restyle(edit::Edit& edit, const Objects& objects, std::span<const std::size_t> indices,
                                          const PathStyle& style) {
  if (!std::isfinite(style.width)) return std::unexpected(Error::unsupported("invalid number"));
  contentedit::Changes ch;
  std::vector<std::string> taken;
  const std::string gs = opacity_state(edit, objects.page, ch, taken, style.opacity);
  const std::vector<content::Op> gs_ops = content::parse(gs);
  std::size_t count = 0;
  for (std::size_t index : indices) {
    if (index >= objects.objects.size()) return std::unexpected(Error::unsupported("no such object"));
    const PageObject& object = objects.objects[index];
    if (object.kind != Kind::Path) continue;
    for (const Part& part : object.parts) {
      const contentedit::Matrix& m = part.state.ctm;
      // A part under a singular matrix draws nothing: it is left as it is.
      if (singular(m)) continue;
      const auto& ops = objects.content.streams[part.stream].ops;
      if (part.last >= ops.size() || part.first > part.last) continue;
      std::vector<content::Op> out;
      out.emplace_back("q", std::vector<Object>{});
      out.insert(out.end(), gs_ops.begin(), gs_ops.end());
      const double scale = std::max(std::sqrt(std::abs(m.a * m.d - m.b * m.c)), 0.000001);
      out.emplace_back("w", std::vector<Object>{Object(std::max(style.width, 0.0) / scale)});
      if (style.stroke) out.emplace_back("RG", rgb_operands(*style.stroke));
      if (style.fill) out.emplace_back("rg", rgb_operands(*style.fill));
      for (std::size_t k = part.first; k < part.last; ++k) out.push_back(ops[k]);
      out.emplace_back(painting(style, ops[part.last].op), std::vector<Object>{});
      out.emplace_back("Q", std::vector<Object>{});
      for (content::Op& op : stripped(objects, part)) out.push_back(std::move(op));
      const contentedit::Position first{part.stream, part.first};
      ch.replace[first] = std::move(out);
      for (std::size_t k = part.first + 1; k <= part.last; ++k) ch.replace[{part.stream, k}] = {};
      ++count;
    }
  }
  if (count == 0) return std::size_t{0};
  TRY(contentedit::write(edit, objects.content, std::move(ch)));
  return count;
}

}  // namespace quorsel_core::pageobjects
