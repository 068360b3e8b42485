// The canvas branches of the tools that place a mark from one click or one drag (notes,
// carets, text markup, lines, rectangles, ovals, stamps, distances) or from clicked points
// (polygons, connected lines, clouds, perimeters, areas), and their previews.

#include <imgui.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <utility>

#include "app/comment/tools/canvas_parts.h"
#include "app/document/tabs/tab.h"
#include "app/comment/measure/measure.h"
#include "app/comment/stamps/stamps.h"
#include "core/annot/annot_edit.h"
#include "core/syntax/textstr.h"
#include "core/syntax/try.h"

namespace tirven::tools::parts {

namespace obj = quorsel_core::obj;
namespace edit = quorsel_core::edit;
using geom::DPoint;
using geom::Rect;
using geom::Vec2;
using quorsel_core::Error;

namespace {

bool is_line(Tool t) { return t == Tool::Line || t == Tool::Arrow || t == Tool::FsLine || t == Tool::Distance; }

// The end of the gesture: the pointer on the area, else where the toolkit last saw it.
std::optional<Vec2> end_point(const Frame& f) { return f.hover ? f.hover : f.in.interact_pos; }

obj::Object real_rect(double x0, double y0, double x1, double y1) {
  return obj::Object(obj::Array{obj::Object(x0), obj::Object(y0), obj::Object(x1), obj::Object(y1)});
}

// Where a measurement's label goes: right of and above the pointer.
Vec2 label_at(Vec2 hover) { return {hover.x + 10, hover.y - 10}; }

}  // namespace

// ---- sticky note and insertion caret ---------------------------------------------------------------

bool place_note(Frame& f) {
  if (!f.primary_click() || !f.in.interact_pos) return false;
  const Vec2 at = *f.in.interact_pos;
  const geom::PageXf* xf = page_under(f.pages, at);
  if (!xf) return false;
  const DPoint u = xf->s2u(at);
  const std::size_t page = xf->page;
  const bool note = f.tool == Tool::StickyNote;
  const ToolProps props = f.state.props_for(f.prefs, f.tool);

  obj::Dict d = base_markup(f.prefs, note ? "Text" : "Caret", props);
  obj::Rect popup;
  if (note) {
    // A 20-point icon hanging from the click, its note to the right.
    d.set("Rect", real_rect(u.x, u.y - 20, u.x + 20, u.y));
    d.set("Name", obj::Object::name("Comment"));
    d.set("Contents", obj::Object::string(quorsel_core::textstr::encode("")));
    d.set("F", obj::Object(28));  // Print, NoZoom, NoRotate
    popup = {u.x + 30, u.y - 120, u.x + 230, u.y};
  } else {
    d.set("Rect", real_rect(u.x - 5, u.y - 6, u.x + 5, u.y + 6));
    d.set("Contents", obj::Object::string(quorsel_core::textstr::encode("")));
    popup = {u.x + 20, u.y - 100, u.x + 220, u.y};
  }
  std::optional<obj::ObjRef> added;
  const bool ok = commit(f.tab, f.state, [&](edit::Edit& e) -> std::expected<void, Error> {
    const obj::ObjRef r = TRY(edit::add_annotation(e, page, d));
    TRY(edit::add_popup(e, page, r, popup, true));
    added = r;
    return {};
  });
  if (added && (ok || !note)) {
    if (note) f.tab.selected_annot = tab::AnnotSelection{page, *added};
    open_note_editor(f.tab, f.state, *added, page, at, Replies::None);
    if (note && f.state.note_editor) f.state.note_editor->focus_text = true;
  }
  finish_tool(f.tool, f.prefs.keep_tool_selected);
  return true;
}

// ---- text markup ------------------------------------------------------------------------------------

namespace {

std::string_view area_subtype(Tool t) {
  switch (t) {
    case Tool::Underline: return "Underline";
    case Tool::Strikethrough:
    case Tool::ReplaceText: return "StrikeOut";
    case Tool::Squiggly: return "Squiggly";
    case Tool::MarkForRedaction: return "Redact";
    default: return "Highlight";
  }
}

std::optional<std::size_t> char_at(tab::Tab& tab, const geom::PageXf& xf, Vec2 at) {
  const auto text = tab.text_page(xf.page);
  const DPoint d = xf.s2d(at);
  return text ? text->hit_test(false, d.x, d.y) : std::nullopt;
}

}  // namespace

bool text_markup(Frame& f) {
  if (f.in.hovered) f.painter.cursor = view::Cursor::Text;
  auto& s = f.state;

  if (f.in.drag_started) {
    const auto at = press_point(f.in);
    if (const geom::PageXf* xf = at ? page_under(f.pages, *at) : nullptr) {
      if (const auto hit = char_at(f.tab, *xf, *at)) s.text_drag = TextDrag{xf->page, *hit, xf->page, *hit};
      else s.rect_drag = RectDrag{xf->page, *at};
      return true;
    }
  }
  if (f.in.dragged && f.hover) {
    if (s.text_drag) {
      if (const geom::PageXf* xf = page_under(f.pages, *f.hover)) {
        if (const auto hit = char_at(f.tab, *xf, *f.hover)) {
          s.text_drag->focus_page = xf->page;
          s.text_drag->focus_index = *hit;
        }
        f.tab.text_sel = tab::TextSel{{s.text_drag->anchor_page, s.text_drag->anchor_index},
                                      {s.text_drag->focus_page, s.text_drag->focus_index}};
      }
    } else if (s.rect_drag) {
      // Translucent yellow, (60, 52, 0, 60) premultiplied.
      fill(f, ordered(s.rect_drag->press, *f.hover), colour(255, 221, 0, 60));
    }
    return true;
  }
  if (f.in.drag_stopped) {
    if (s.text_drag) {
      const TextDrag d = *std::exchange(s.text_drag, std::nullopt);
      f.tab.text_sel.reset();
      markup_selection(f.tab, f.pages, f.prefs, s, f.tool,
                       tab::TextSel{{d.anchor_page, d.anchor_index}, {d.focus_page, d.focus_index}});
      finish_tool(f.tool, f.prefs.keep_tool_selected);
      return true;
    }
    const auto drag = std::exchange(s.rect_drag, std::nullopt);
    const auto end = end_point(f);
    const geom::PageXf* xf = drag ? laid(f.pages, drag->page) : nullptr;
    if (!end || !xf) return true;
    const geom::DRect u = xf->srect_to_user(ordered(drag->press, *end));
    if (!(u.x1 - u.x0 > 2 && u.y1 - u.y0 > 2)) return true;
    const std::string_view subtype = area_subtype(f.tool);
    obj::Dict d = base_markup(f.prefs, subtype, f.state.props_for(f.prefs, f.tool));
    const double quad[] = {u.x0, u.y1, u.x1, u.y1, u.x0, u.y0, u.x1, u.y0};
    d.set("QuadPoints", reals(quad));
    d.set("Rect", real_rect(u.x0, u.y0, u.x1, u.y1));
    if (subtype == "Redact") d.set("IC", reals(std::array{0.0, 0.0, 0.0}));
    add(f, drag->page, std::move(d));
    finish_tool(f.tool, f.prefs.keep_tool_selected);
    return true;
  }
  if (f.primary_click()) {
    if (auto sel = std::exchange(f.tab.text_sel, std::nullopt)) {
      markup_selection(f.tab, f.pages, f.prefs, s, f.tool, *sel);
      finish_tool(f.tool, f.prefs.keep_tool_selected);
    }
    return true;
  }
  return false;
}

// ---- lines, rectangles, ovals, stamps, distances ----------------------------------------------------

namespace {

// Shift at the release: lines snap to 45°, boxes become squares (screen space).
Vec2 constrained(Tool tool, Vec2 start, Vec2 end) {
  const float dx = end.x - start.x, dy = end.y - start.y;
  if (is_line(tool)) {
    constexpr double kStep = std::numbers::pi / 4;
    const double angle = std::round(std::atan2(dy, dx) / kStep) * kStep;
    const double len = std::hypot(dx, dy);
    return {static_cast<float>(start.x + len * std::cos(angle)), static_cast<float>(start.y + len * std::sin(angle))};
  }
  const float d = std::max(std::abs(dx), std::abs(dy));
  return {start.x + std::copysign(d, dx), start.y + std::copysign(d, dy)};
}

std::optional<measure::PageScale> scale_at(const Frame& f, std::size_t page, DPoint at) {
  return f.tab.doc ? measure::scale_at(f.prefs, *f.tab.doc, page, at) : std::nullopt;
}

obj::Dict line_dict(const Frame& f, const ToolProps& props, DPoint a, DPoint b, std::size_t page) {
  const double m = 4.0 * props.width + 4;
  obj::Dict d = base_markup(f.prefs, "Line", props);
  d.set("Rect", real_rect(std::min(a.x, b.x) - m, std::min(a.y, b.y) - m, std::max(a.x, b.x) + m,
                          std::max(a.y, b.y) + m));
  d.set("L", reals(std::array{a.x, a.y, b.x, b.y}));
  d.set("BS", border(props.width));
  if (f.tool == Tool::Arrow) {
    d.set("LE", obj::Object(obj::Array{obj::Object::name("None"), obj::Object::name("OpenArrow")}));
  } else if (f.tool == Tool::Distance) {
    const auto scale = scale_at(f, page, a);
    const std::string text = measure::distance_text(f.prefs, scale, a, b);
    d = measure::decorate(std::move(d), f.prefs, scale, "Distance", text);
    d.set("LE", obj::Object(obj::Array{obj::Object::name("OpenArrow"), obj::Object::name("OpenArrow")}));
    f.state.last_measurement = text;
  }
  return d;
}

}  // namespace

bool drag_shape(Frame& f) {
  if (f.in.hovered) f.painter.cursor = view::Cursor::Crosshair;
  auto& s = f.state;
  if (f.in.drag_started) {
    const auto at = press_point(f.in);
    if (const geom::PageXf* xf = at ? page_under(f.pages, *at) : nullptr) {
      s.rect_drag = RectDrag{xf->page, *at};
      return true;
    }
  }
  const bool finishing = f.in.drag_stopped || (f.tool == Tool::Stamp && f.primary_click());
  if (!finishing) return f.in.dragged;
  const auto end_at = end_point(f);
  if (!end_at) return f.in.dragged;
  Vec2 end = *end_at;

  std::size_t page = 0;
  Vec2 start = end;
  if (const auto drag = std::exchange(s.rect_drag, std::nullopt)) {
    page = drag->page;
    start = drag->press;
  } else {
    const geom::PageXf* under = page_under(f.pages, end);
    if (!under || f.tool != Tool::Stamp) return false;
    page = under->page;
  }
  const geom::PageXf* xf = laid(f.pages, page);
  if (!xf) return true;
  if (f.in.shift) end = constrained(f.tool, start, end);
  const ToolProps props = s.props_for(f.prefs, f.tool);

  if (is_line(f.tool)) {
    const DPoint a = xf->s2u(start), b = xf->s2u(end);
    if (distance(a, b) < 2) return true;
    add(f, page, line_dict(f, props, a, b, page));
  } else if (f.tool == Tool::Rectangle || f.tool == Tool::Oval) {
    const geom::DRect u = xf->srect_to_user(ordered(start, end));
    if (u.x1 - u.x0 < 2 || u.y1 - u.y0 < 2) return true;
    obj::Dict d = base_markup(f.prefs, f.tool == Tool::Rectangle ? "Square" : "Circle", props);
    d.set("Rect", real_rect(u.x0, u.y0, u.x1, u.y1));
    d.set("BS", border(props.width, props.dashed));
    if (props.fill) d.set("IC", rgb(*props.fill));
    add(f, page, std::move(d));
  } else {
    geom::DRect u = xf->srect_to_user(ordered(start, end));
    // A click or a sliver places the stamp at its usual size around the release.
    if (u.x1 - u.x0 < 10) {
      const DPoint c = xf->s2u(end);
      u = {c.x - 75, c.y - 22, c.x + 75, c.y + 22};
    }
    stamps::place(f.tab, f.prefs, s, page, s.stamp, u);
  }
  finish_tool(f.tool, f.prefs.keep_tool_selected);
  return true;
}

void draw_rect_drag(const Frame& f) {
  const auto& drag = f.state.rect_drag;
  if (!drag || !f.hover) return;
  const Pen p = pen(f);
  const Vec2 a = drag->press, b = *f.hover;
  switch (f.tool) {
    case Tool::TextBox:
    case Tool::Callout:
    case Tool::Rectangle:
    case Tool::Stamp:
    case Tool::FsText: outline(f, ordered(a, b), p.colour, p.width); break;
    case Tool::Line:
    case Tool::Arrow:
    case Tool::FsLine:
    case Tool::Distance: line(f, a, b, p.colour, p.width); break;
    case Tool::Oval: {
      const Rect r = ordered(a, b);
      const Vec2 c = r.center();
      std::array<Vec2, 48> ring;
      for (std::size_t i = 0; i < ring.size(); ++i) {
        const double t = 2 * std::numbers::pi * static_cast<double>(i) / 48.0;
        ring[i] = {static_cast<float>(c.x + r.width() / 2 * std::cos(t)),
                   static_cast<float>(c.y + r.height() / 2 * std::sin(t))};
      }
      polyline(f, ring, true, p.colour, p.width);
      break;
    }
    default: break;
  }
  if (f.tool == Tool::Distance) {
    if (const geom::PageXf* xf = page_under(f.pages, a)) {
      const DPoint ua = xf->s2u(a), ub = xf->s2u(b);
      label(f, label_at(b), p.colour, measure::distance_text(f.prefs, scale_at(f, xf->page, ua), ua, ub));
    }
  }
}

// ---- polygons, connected lines, clouds, perimeters and areas ----------------------------------------

namespace {

bool measures(Tool t) { return t == Tool::Perimeter || t == Tool::Area; }

obj::Dict point_dict(Frame& f, const ToolProps& props, std::size_t page, const std::vector<DPoint>& v) {
  const bool open = f.tool == Tool::ConnectedLines || f.tool == Tool::Perimeter;
  obj::Dict d = base_markup(f.prefs, open ? "PolyLine" : "Polygon", props);
  std::vector<double> numbers;
  double x0 = v[0].x, y0 = v[0].y, x1 = v[0].x, y1 = v[0].y;
  for (const DPoint& p : v) {
    numbers.push_back(p.x);
    numbers.push_back(p.y);
    x0 = std::min(x0, p.x), y0 = std::min(y0, p.y), x1 = std::max(x1, p.x), y1 = std::max(y1, p.y);
  }
  const double m = 3.0 * props.width + 8;
  d.set("Vertices", reals(numbers));
  d.set("Rect", real_rect(x0 - m, y0 - m, x1 + m, y1 + m));
  d.set("BS", border(props.width));
  if (f.tool == Tool::Cloud) {
    d.set("BE", obj::Object(obj::Dict().with("S", obj::Object::name("C")).with("I", obj::Object(1))));
    d.set("IT", obj::Object::name("PolygonCloud"));
  }
  if (props.fill) d.set("IC", rgb(*props.fill));
  if (measures(f.tool)) {
    const auto scale = scale_at(f, page, v[0]);
    const std::string text = f.tool == Tool::Area ? measure::area_text(f.prefs, scale, v)
                                                  : measure::perimeter_text(f.prefs, scale, v);
    d = measure::decorate(std::move(d), f.prefs, scale, f.tool == Tool::Area ? "Area" : "Perimeter", text);
    f.state.last_measurement = text;
  }
  return d;
}

}  // namespace

bool point_shape(Frame& f) {
  if (f.in.hovered) f.painter.cursor = view::Cursor::Crosshair;
  auto& points = f.state.points;
  const bool finishing = (f.in.clicked && f.in.double_clicked) || f.in.enter_pressed;
  if (f.in.escape_pressed) {
    points.clear();
    return true;
  }
  const bool click = f.primary_click();
  if (click && !finishing && f.in.interact_pos) {
    if (const geom::PageXf* xf = page_under(f.pages, *f.in.interact_pos)) {
      // A click on another page starts the shape again there.
      if (!points.empty() && points.front().page != xf->page) points.clear();
      const DPoint u = xf->s2u(*f.in.interact_pos);
      points.push_back(PagePoint{xf->page, u.x, u.y});
      return true;
    }
  }
  if (!finishing || points.size() < 2) return click;

  const std::size_t page = points.front().page;
  std::vector<DPoint> vertices;
  for (const PagePoint& p : points) vertices.push_back({p.x, p.y});
  points.clear();
  const ToolProps props = f.state.props_for(f.prefs, f.tool);
  add(f, page, point_dict(f, props, page, vertices));
  finish_tool(f.tool, f.prefs.keep_tool_selected);
  return true;
}

void draw_points(const Frame& f) {
  const auto& points = f.state.points;
  if (points.empty()) return;
  const geom::PageXf* xf = laid(f.pages, points.front().page);
  if (!xf) return;
  std::vector<Vec2> screen;
  for (const PagePoint& p : points) screen.push_back(xf->u2s({p.x, p.y}));
  if (f.hover) screen.push_back(*f.hover);
  const Pen p = pen(f);
  polyline(f, screen, false, p.colour, p.width);
  for (Vec2 at : screen) disc(f, at, 3.0f, p.colour);
  if (!measures(f.tool) || screen.size() < 2 || !f.hover || !f.tab.doc) return;
  std::vector<DPoint> user;
  for (Vec2 at : screen) user.push_back(xf->s2u(at));
  const auto scale = scale_at(f, xf->page, user.front());
  const std::string text = f.tool == Tool::Area ? measure::area_text(f.prefs, scale, user)
                                                : measure::perimeter_text(f.prefs, scale, user);
  label(f, label_at(*f.hover), p.colour, text);
}

}  // namespace tirven::tools::parts
