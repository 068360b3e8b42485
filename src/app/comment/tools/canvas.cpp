// The canvas frame: the selected annotation's frame and handles, the previews, dispatch by
// tool; the Select and Hand tools' selection, move, resize and callout point drags.

#include "app/comment/tools/canvas.h"

#include <imgui.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <utility>

#include "app/comment/tools/canvas_parts.h"
#include "app/document/tabs/tab.h"
#include "core/annot/annot_edit.h"
#include "core/syntax/try.h"

namespace tirven::tools {

namespace obj = quorsel_core::obj;
namespace annot = quorsel_core::annot;
namespace edit = quorsel_core::edit;
using geom::Rect;
using geom::Vec2;
using quorsel_core::Error;

namespace parts {

const geom::PageXf* page_under(const std::vector<geom::PageXf>& pages, Vec2 at) {
  for (const auto& xf : pages)
    if (xf.rect.contains(at)) return &xf;
  return nullptr;
}

const geom::PageXf* laid(const std::vector<geom::PageXf>& pages, std::size_t page) {
  for (const auto& xf : pages)
    if (xf.page == page) return &xf;
  return nullptr;
}

Rect ordered(Vec2 a, Vec2 b) {
  return {std::min(a.x, b.x), std::min(a.y, b.y), std::max(a.x, b.x), std::max(a.y, b.y)};
}

double distance(geom::DPoint a, geom::DPoint b) { return std::hypot(a.x - b.x, a.y - b.y); }

geom::DPoint to_point(const annot::Point& p) { return {p.first, p.second}; }

std::uint32_t colour(std::uint8_t r, std::uint8_t g, std::uint8_t b, std::uint8_t a) { return IM_COL32(r, g, b, a); }

Pen pen(const Frame& f) {
  const ToolProps props = f.state.props_for(f.prefs, f.tool);
  return {colour(props.color[0], props.color[1], props.color[2]), std::max(props.width * f.tab.zoom, 1.0f)};
}

namespace {
ImVec2 iv(Vec2 v) { return {v.x, v.y}; }
}  // namespace

void line(const Frame& f, Vec2 a, Vec2 b, std::uint32_t c, float width) {
  if (f.painter.draw) f.painter.draw->AddLine(iv(a), iv(b), c, width);
}

void polyline(const Frame& f, std::span<const Vec2> points, bool closed, std::uint32_t c, float width) {
  if (!f.painter.draw || points.size() < 2) return;
  std::vector<ImVec2> v;
  v.reserve(points.size());
  for (Vec2 p : points) v.push_back(iv(p));
  f.painter.draw->AddPolyline(v.data(), static_cast<int>(v.size()), c, closed ? ImDrawFlags_Closed : 0, width);
}

void outline(const Frame& f, const Rect& r, std::uint32_t c, float width, float rounding) {
  if (f.painter.draw) view::stroke_rect(f.painter.draw, r, c, rounding, width);
}

void fill(const Frame& f, const Rect& r, std::uint32_t c, float rounding) {
  if (f.painter.draw) f.painter.draw->AddRectFilled(iv(r.min()), iv(r.max()), c, rounding);
}

void circle(const Frame& f, Vec2 centre, float radius, std::uint32_t c, float width) {
  if (f.painter.draw) f.painter.draw->AddCircle(iv(centre), radius, c, 0, width);
}

void disc(const Frame& f, Vec2 centre, float radius, std::uint32_t c) {
  if (f.painter.draw) f.painter.draw->AddCircleFilled(iv(centre), radius, c);
}

void label(const Frame& f, Vec2 at, std::uint32_t c, std::string_view text) {
  if (!f.painter.draw) return;
  constexpr float kSize = 13.0f;
  f.painter.draw->AddText(ImGui::GetFont(), kSize, {at.x, at.y - kSize}, c, text.data(), text.data() + text.size());
}

obj::Object reals(std::span<const double> values) { return obj::Object::reals(values); }

obj::Object border(float width, bool dashed) {
  obj::Dict bs;
  bs.set("W", obj::Object(static_cast<double>(width)));
  if (dashed) {
    bs.set("S", obj::Object::name("D"));
    bs.set("D", obj::Object(obj::Array{obj::Object(3), obj::Object(3)}));
  }
  return obj::Object(std::move(bs));
}

bool add(Frame& f, std::size_t page, obj::Dict dict) {
  return commit(f.tab, f.state, [&](edit::Edit& e) -> std::expected<void, Error> {
    TRY(edit::add_annotation(e, page, dict));
    return {};
  });
}

}  // namespace parts

using parts::Frame;

// ---- shared functions ----------------------------------------------------------------------------

bool resizable(std::string_view subtype) {
  for (std::string_view s : {"Ink", "Line", "Stamp", "Square", "Circle", "Redact", "Polygon", "FreeText", "PolyLine"})
    if (subtype == s) return true;
  return false;
}

namespace {

constexpr float kIconMin = 16.0f;

bool is_icon(std::string_view subtype) { return subtype == "Text" || subtype == "FileAttachment"; }

geom::DRect user_rect(const std::array<double, 4>& r) { return {r[0], r[1], r[2], r[3]}; }

bool locked(const annot::Annotation& a) { return (a.flags & 128) != 0; }

}  // namespace

Rect annot_screen_rect(const geom::PageXf& page, const annot::Annotation& a) {
  Rect r = page.urect(user_rect(a.rect));
  if (is_icon(a.subtype)) {
    r.x1 = std::max(r.x1, r.x0 + kIconMin);
    r.y1 = std::max(r.y1, r.y0 + kIconMin);
  }
  return r;
}

namespace {

// One hit box of a comment, relative to its page's top-left corner on the screen: the quad's
// box grown by 2 pixels, else the rectangle grown by 3.
struct HitBox {
  std::size_t index = 0;  // in the page's annotation list
  Rect box;
};

// The hit boxes of a page's comments, topmost first. The canvas asks for them on every frame
// the pointer moves (5,000 comments cost a tenth of a millisecond to map each time), so they
// are kept per annotation list and page transform; scrolling only moves the page's corner.
// UI thread only.
const std::vector<HitBox>& hit_boxes(const std::shared_ptr<const std::vector<annot::Annotation>>& list,
                                     const geom::PageXf& page) {
  struct Entry {
    std::shared_ptr<const std::vector<annot::Annotation>> list;
    geom::PageXf xf;  // at the origin
    std::vector<HitBox> boxes;
  };
  static std::array<Entry, 8> cache;
  static std::size_t next = 0;
  geom::PageXf xf = page;
  xf.rect = xf.rect.translate({-page.rect.x0, -page.rect.y0});
  const auto same = [&](const geom::PageXf& o) {
    return o.to_device == xf.to_device && o.scale == xf.scale && o.rotation == xf.rotation && o.width == xf.width &&
           o.height == xf.height;
  };
  for (const Entry& e : cache)
    if (e.list == list && same(e.xf)) return e.boxes;

  Entry& e = cache[next];
  next = (next + 1) % cache.size();
  e = Entry{list, xf, {}};
  for (std::size_t i = list->size(); i-- > 0;) {
    const annot::Annotation& a = (*list)[i];
    if (!a.is_markup() || (a.flags & (2 | 32)) != 0 || a.in_reply_to) continue;
    if (a.quads.empty()) {
      e.boxes.push_back({i, annot_screen_rect(xf, a).expand(3)});
      continue;
    }
    for (const auto& q : a.quads) {
      const double xs[] = {q[0], q[2], q[4], q[6]};
      const double ys[] = {q[1], q[3], q[5], q[7]};
      const geom::DRect box{*std::min_element(xs, xs + 4), *std::min_element(ys, ys + 4),
                            *std::max_element(xs, xs + 4), *std::max_element(ys, ys + 4)};
      e.boxes.push_back({i, xf.urect(box).expand(2)});
    }
  }
  return e.boxes;
}

}  // namespace

std::optional<annot::Annotation> annot_at(tab::Tab& tab, const geom::PageXf& page, Vec2 at) {
  const auto list = tab.annotations(page.page);
  const Vec2 local{at.x - page.rect.x0, at.y - page.rect.y0};
  for (const HitBox& h : hit_boxes(list, page))
    if (h.box.contains(local)) return (*list)[h.index];
  return std::nullopt;
}

std::optional<Vec2> press_point(const view::PointerInput& in) {
  if (in.drag_started && in.press_origin) return in.press_origin;
  return in.interact_pos;
}

std::array<Vec2, 8> handle_points(const Rect& rect) {
  const Rect r = rect.expand(2);
  const Vec2 c = r.center();
  return {{{r.x0, r.y0}, {c.x, r.y0}, {r.x1, r.y0}, {r.x1, c.y}, {r.x1, r.y1}, {c.x, r.y1}, {r.x0, r.y1}, {r.x0, c.y}}};
}

Rect dragged_rect(const MoveDrag& drag, Vec2 d) {
  Rect r = drag.rect;
  if (drag.kind == MoveKind::Move) return r.translate(d);
  const std::uint8_t h = drag.handle;
  if (h == 0 || h == 6 || h == 7) r.x0 += d.x;
  if (h == 2 || h == 3 || h == 4) r.x1 += d.x;
  if (h == 0 || h == 1 || h == 2) r.y0 += d.y;
  if (h == 4 || h == 5 || h == 6) r.y1 += d.y;
  return parts::ordered(r.min(), r.max());
}

namespace {

const std::uint32_t kAccent = IM_COL32(0, 120, 215, 255);
const std::uint32_t kWhite = IM_COL32(255, 255, 255, 255);
constexpr float kHandleReach = 6.0f;
constexpr float kCalloutReach = 7.0f;

float length(Vec2 a, Vec2 b) { return std::hypot(a.x - b.x, a.y - b.y); }

// The annotation with this reference on the page, as the tab reads it.
std::optional<annot::Annotation> find_on(tab::Tab& tab, std::size_t page, obj::ObjRef ref) {
  const auto list = tab.annotations(page);
  for (const auto& a : *list)
    if (a.reference == ref) return a;
  return std::nullopt;
}

// ---- the selected annotation ---------------------------------------------------------------------

void draw_selection(Frame& f) {
  const auto& sel = f.tab.selected_annot;
  if (!sel) return;
  // The selection knows its page: other pages are not read for it (a view lays out every
  // page of the document).
  const geom::PageXf* xf = parts::laid(f.pages, sel->page);
  if (!xf) return;
  const auto a = find_on(f.tab, xf->page, sel->ref);
  if (!a) return;
  Rect live = annot_screen_rect(*xf, *a);
  const auto& move = f.state.move_drag;
  if (move && move->ref == sel->ref && f.hover)
    live = dragged_rect(*move, {f.hover->x - move->press.x, f.hover->y - move->press.y});
  parts::outline(f, live.expand(2), kAccent, 1.0f);

  if (!a->callout.empty()) {
    std::vector<Vec2> points;
    for (const auto& p : a->callout) points.push_back(xf->u2s(parts::to_point(p)));
    const auto& vd = f.state.vertex_drag;
    if (vd && vd->ref == sel->ref && vd->index < points.size() && f.hover) {
      points[vd->index] = *f.hover;
      parts::polyline(f, points, false, kAccent, 1.0f);
    }
    for (Vec2 p : points) {
      parts::disc(f, p, 4.5f, kWhite);
      parts::circle(f, p, 4.5f, kAccent, 1.5f);
    }
  }
  if (resizable(a->subtype) && f.tool != Tool::Draw && f.tool != Tool::Eraser) {
    for (Vec2 h : handle_points(live)) {
      const Rect square{h.x - 3.5f, h.y - 3.5f, h.x + 3.5f, h.y + 3.5f};
      parts::fill(f, square, kWhite, 1.0f);
      parts::outline(f, square, kAccent, 1.0f, 1.0f);
    }
  }
}

void set_selection(tab::Tab& tab, std::size_t page, const std::optional<obj::ObjRef>& ref) {
  if (ref) {
    tab.selected_annot = tab::AnnotSelection{page, *ref};
    // A note editor may open on it next (double click, context menu): its replies come from
    // the reply index, which a long document reads on a thread of its own meanwhile.
    tab.want_reply_index();
  } else {
    tab.selected_annot.reset();
  }
}

void open_free_text(ToolState& state, const annot::Annotation& a, std::size_t page, std::uint64_t tab) {
  FreeTextEditor editor;
  editor.open = true;
  editor.tab = tab;
  editor.text = a.contents.value_or("");
  editor.page = page;
  editor.rect = user_rect(a.rect);
  editor.existing = a.reference;
  editor.typewriter = a.intent == "FreeTextTypeWriter";
  editor.focus = true;
  state.free_text = std::move(editor);
}

// The release of a callout point drag.
bool end_vertex_drag(Frame& f, Vec2 c) {
  if (!f.in.drag_stopped) return f.in.dragged;
  const VertexDrag drag = *std::exchange(f.state.vertex_drag, std::nullopt);
  const geom::PageXf* xf = parts::laid(f.pages, drag.page);
  if (!xf) return true;
  const auto a = find_on(f.tab, drag.page, drag.ref);
  if (!a) return true;
  std::vector<edit::Point> points = a->callout;
  if (drag.index < points.size()) {
    const geom::DPoint u = xf->s2u(c);
    points[drag.index] = {u.x, u.y};
    commit(f.tab, f.state, [&](edit::Edit& e) { return edit::set_callout(e, drag.ref, points); });
  }
  set_selection(f.tab, drag.page, drag.ref);
  return true;
}

// The release of a move or resize.
bool end_move_drag(Frame& f, Vec2 c) {
  if (!f.in.drag_stopped) return f.in.dragged;
  const MoveDrag drag = *std::exchange(f.state.move_drag, std::nullopt);
  const Rect moved = dragged_rect(drag, {c.x - drag.press.x, c.y - drag.press.y});
  if (length(moved.min(), drag.rect.min()) <= 1 && length(moved.max(), drag.rect.max()) <= 1) return true;
  const geom::PageXf* xf = parts::laid(f.pages, drag.page);
  if (!xf) return true;
  const geom::DRect to = xf->srect_to_user(moved);
  const auto a = find_on(f.tab, drag.page, drag.ref);
  if (drag.kind == MoveKind::Move && a && !a->callout.empty()) {
    const geom::DRect from = xf->srect_to_user(drag.rect);
    const double dx = to.x0 - from.x0, dy = to.y0 - from.y0;
    commit(f.tab, f.state, [&](edit::Edit& e) { return edit::move_callout_box(e, drag.ref, dx, dy); });
  } else {
    const obj::Rect r{to.x0, to.y0, to.x1, to.y1};
    commit(f.tab, f.state, [&](edit::Edit& e) { return edit::set_annotation_rect(e, drag.ref, r); });
  }
  set_selection(f.tab, drag.page, drag.ref);
  return true;
}

// A drag starting on a callout point or a handle of the selected annotation.
bool grab_selected(Frame& f, const geom::PageXf& xf, Vec2 p) {
  const auto& sel = f.tab.selected_annot;
  const auto a = find_on(f.tab, xf.page, sel->ref);
  if (!a) return false;
  if (!a->callout.empty()) {
    for (std::size_t i = 0; i < a->callout.size(); ++i) {
      if (length(xf.u2s(parts::to_point(a->callout[i])), p) >= kCalloutReach) continue;
      if (locked(*a)) break;
      f.state.vertex_drag = VertexDrag{sel->ref, xf.page, i};
      return true;
    }
  }
  if (resizable(a->subtype) && !locked(*a)) {
    const Rect r = annot_screen_rect(xf, *a);
    const auto handles = handle_points(r);
    for (std::size_t i = 0; i < handles.size(); ++i) {
      if (length(handles[i], p) >= kHandleReach) continue;
      f.state.move_drag = MoveDrag{MoveKind::Resize, static_cast<std::uint8_t>(i), sel->ref, xf.page, p, r};
      return true;
    }
  }
  return false;
}

}  // namespace

bool parts::select(Frame& f) {
  const auto& in = f.in;
  const bool press = in.drag_started || in.clicked_by_keyboard || in.clicked || in.double_clicked ||
                     in.long_touched || in.secondary_clicked;
  const std::optional<Vec2> current = in.interact_pos ? in.interact_pos : f.hover;
  if (!current) return false;
  const Vec2 c = *current;
  const Vec2 p = in.drag_started && in.press_origin ? *in.press_origin : c;
  const geom::PageXf* xf = page_under(f.pages, p);

  if (xf && in.hovered && !f.state.move_drag) {
    if (const auto a = annot_at(f.tab, *xf, c)) {
      // Pointing at it comes before opening its note: the reply index starts here (once the
      // opening pass is done, which a pointer resting on a note at start-up would compete with).
      if (a->reference && !f.tab.display_pending()) f.tab.want_reply_index();
      bool on_handle = false;
      if (f.tab.selected_annot && a->reference == f.tab.selected_annot->ref && resizable(a->subtype))
        for (Vec2 h : handle_points(annot_screen_rect(*xf, *a))) on_handle = on_handle || length(h, c) < kHandleReach;
      f.painter.cursor = on_handle ? view::Cursor::ResizeNwse : view::Cursor::Move;
      if (a->contents && !a->contents->empty()) f.painter.tooltip = a->author.value_or("") + "\n" + *a->contents;
    }
  }
  if (f.state.vertex_drag) return end_vertex_drag(f, c);
  if (f.state.move_drag) return end_move_drag(f, c);
  if (!press) return false;
  if (!xf) {
    if (f.primary_click()) f.tab.selected_annot.reset();
    return false;
  }
  if (in.drag_started && f.tab.selected_annot && grab_selected(f, *xf, p)) return true;

  const auto hit = annot_at(f.tab, *xf, p);
  if (!hit) {
    if (f.primary_click() || in.drag_started) f.tab.selected_annot.reset();
    return false;
  }
  set_selection(f.tab, xf->page, hit->reference);
  f.tab.text_sel.reset();
  if (in.long_touched || in.secondary_clicked) {
    if (hit->reference) f.state.context_target = AnnotTarget{*hit->reference, xf->page, f.tab.id};
  } else if (in.double_clicked) {
    if (hit->subtype == "Sound") {
      if (hit->reference) f.events.emplace_back(view::ev::PlayMedia{*hit->reference});
    } else if (hit->subtype == "FreeText") {
      open_free_text(f.state, *hit, xf->page, f.tab.id);
    } else if (hit->subtype == "FileAttachment") {
      if (hit->reference) f.state.context_target = AnnotTarget{*hit->reference, xf->page, f.tab.id};
    } else if (hit->reference) {
      open_note_editor(f.tab, f.state, *hit->reference, xf->page, p);
    }
  } else if (in.drag_started && !locked(*hit) && hit->quads.empty() && hit->reference) {
    f.state.move_drag = MoveDrag{MoveKind::Move, 0, *hit->reference, xf->page, p, annot_screen_rect(*xf, *hit)};
  }
  return true;
}

// ---- the frame -----------------------------------------------------------------------------------

namespace {

// The gestures of ToolState, which belong to the tab they started on.
struct Gestures {
  std::optional<std::size_t> ink_page;
  std::optional<RectDrag> rect_drag;
  std::optional<VertexDrag> vertex_drag;
  std::optional<TextDrag> text_drag;
  std::optional<MoveDrag> move_drag;
  std::vector<PagePoint> points;
  std::vector<std::vector<geom::DPoint>> strokes;
  std::vector<ErasedInk> erased;
};

Gestures take_gestures(ToolState& s) {
  Gestures g{std::move(s.ink_page),  std::move(s.rect_drag), std::move(s.vertex_drag), std::move(s.text_drag),
             std::move(s.move_drag), std::move(s.points),    std::move(s.strokes),     std::move(s.erased)};
  s.drop_gestures();
  return g;
}

void put_gestures(ToolState& s, Gestures&& g) {
  s.ink_page = std::move(g.ink_page);
  s.rect_drag = std::move(g.rect_drag);
  s.vertex_drag = std::move(g.vertex_drag);
  s.text_drag = std::move(g.text_drag);
  s.move_drag = std::move(g.move_drag);
  s.points = std::move(g.points);
  s.strokes = std::move(g.strokes);
  s.erased = std::move(g.erased);
}

bool any_gesture(const ToolState& s) {
  return s.ink_page || s.rect_drag || s.vertex_drag || s.text_drag || s.move_drag || !s.points.empty() ||
         !s.strokes.empty() || !s.erased.empty();
}

bool dispatch(Frame& f) {
  switch (f.tool) {
    case Tool::Select:
    case Tool::Hand: return parts::select(f);
    case Tool::StickyNote:
    case Tool::InsertText: return parts::place_note(f);
    case Tool::Highlight:
    case Tool::Underline:
    case Tool::Strikethrough:
    case Tool::Squiggly:
    case Tool::ReplaceText:
    case Tool::MarkForRedaction: return parts::text_markup(f);
    case Tool::Line:
    case Tool::Arrow:
    case Tool::Rectangle:
    case Tool::Oval:
    case Tool::Stamp:
    case Tool::FsLine:
    case Tool::Distance: return parts::drag_shape(f);
    case Tool::Polygon:
    case Tool::ConnectedLines:
    case Tool::Cloud:
    case Tool::Perimeter:
    case Tool::Area: return parts::point_shape(f);
    case Tool::Draw: return parts::pencil(f);
    case Tool::Eraser: return parts::eraser(f);
    case Tool::TextBox:
    case Tool::Typewriter:
    case Tool::Callout:
    case Tool::FsText: return parts::free_text(f);
    case Tool::AttachFile: return parts::attach_file(f);
    case Tool::FsCheck:
    case Tool::FsCross:
    case Tool::FsCircle:
    case Tool::FsDot:
    case Tool::FsSignature:
    case Tool::FsInitials: return parts::fill_sign(f);
    case Tool::CommentTool: return parts::comment(f);
    // The view tools leave the pointer to the view.
    default: return false;
  }
}

}  // namespace

bool canvas(tab::Tab& tab, const prefs::Prefs& prefs, Tool& tool, ToolState& state,
            const std::vector<geom::PageXf>& pages, const view::PointerInput& input, Painter& painter,
            const Rect& area, std::vector<view::ViewEvent>& events) {
  std::optional<Vec2> hover;
  if (input.hover_pos && area.contains(*input.hover_pos)) hover = input.hover_pos;
  Frame f{tab, prefs, tool, state, pages, input, painter, area, events, hover};

  // The tool state is the window's, its gestures are the tab's they started on: on another
  // tab they are put aside, neither drawn nor continued, until a gesture started here
  // replaces them.
  std::optional<Gestures> elsewhere;
  if (state.gesture_tab != tab.id) elsewhere = take_gestures(state);

  parts::settle_eraser(f);
  draw_selection(f);
  parts::draw_rect_drag(f);
  parts::draw_points(f);
  parts::draw_ink(f);
  const bool consumed = dispatch(f);

  if (elsewhere) {
    if (any_gesture(state)) state.gesture_tab = tab.id;
    else put_gestures(state, std::move(*elsewhere));
  }
  return consumed;
}

}  // namespace tirven::tools
