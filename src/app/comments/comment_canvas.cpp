// The page canvas of the comment tools: Select Comments' clicks, marquees and drags, and the
// modes that add comments or hand a rectangle to the driver.

#include <imgui.h>

#include <algorithm>
#include <cmath>
#include <utility>

#include "app/comments/comment_tools.h"
#include "app/core/tab.h"
#include "core/annot/annot_edit.h"

namespace tirven::comment_tools {

namespace {

namespace annot = quorsel_core::annot;
using geom::Rect;
using geom::Vec2;

constexpr ImU32 kMarqueeFill = IM_COL32(0, 120, 215, 30);
constexpr ImU32 kBlue = IM_COL32(0, 120, 215, 255);
constexpr ImU32 kAnchorRed = IM_COL32(220, 40, 40, 255);

const geom::PageXf* page_at(const std::vector<geom::PageXf>& pages, Vec2 p) {
  for (const auto& xf : pages)
    if (xf.rect.contains(p)) return &xf;
  return nullptr;
}

const geom::PageXf* laid_out(const std::vector<geom::PageXf>& pages, std::size_t page) {
  for (const auto& xf : pages)
    if (xf.page == page) return &xf;
  return nullptr;
}

Rect between(Vec2 a, Vec2 b) { return {std::min(a.x, b.x), std::min(a.y, b.y), std::max(a.x, b.x), std::max(a.y, b.y)}; }

Rect grown(Rect r, float by) { return {r.x0 - by, r.y0 - by, r.x1 + by, r.y1 + by}; }

void draw_marquee(tools::Painter& painter, const Rect& r) {
  if (!painter.draw) return;
  painter.draw->AddRectFilled({r.x0, r.y0}, {r.x1, r.y1}, kMarqueeFill);
  painter.draw->AddRect({r.x0, r.y0}, {r.x1, r.y1}, kBlue, 0, 0, 1.0f);
}

std::optional<Vec2> pointer(const view::PointerInput& in) { return in.interact_pos ? in.interact_pos : in.hover_pos; }

bool contains_ref(const std::vector<obj::ObjRef>& refs, const obj::ObjRef& r) {
  return std::find(refs.begin(), refs.end(), r) != refs.end();
}

// The selectable comment under the point, if any.
std::optional<annot::Annotation> selectable_at(tab::Tab& tab, const geom::PageXf& xf, Vec2 at) {
  auto a = tools::annot_at(tab, xf, at);
  if (a && selectable(*a)) return a;
  return std::nullopt;
}

void click_select(tab::Tab& tab, MultiSel& sel, const std::vector<geom::PageXf>& pages, Vec2 at, bool extend) {
  const geom::PageXf* xf = page_at(pages, at);
  if (!xf) {
    sel = MultiSel{{}, tab.id, sel.page, std::nullopt};
    return;
  }
  const auto hit = selectable_at(tab, *xf, at);
  const bool same_page = sel.page == xf->page && !sel.refs.empty();
  if (!hit) {
    if (!extend) sel = MultiSel{{}, tab.id, xf->page, std::nullopt};
    return;
  }
  const obj::ObjRef r = *hit->reference;
  if (extend && same_page) {
    if (auto it = std::find(sel.refs.begin(), sel.refs.end(), r); it != sel.refs.end()) {
      sel.refs.erase(it);
      if (sel.anchor == r) sel.anchor = sel.refs.empty() ? std::nullopt : std::optional(sel.refs.back());
    } else {
      sel.refs.push_back(r);
    }
    return;
  }
  sel = MultiSel{{r}, tab.id, xf->page, r};
}

void release_marquee(tab::Tab& tab, MultiSel& sel, const geom::PageXf& xf, const Rect& marquee, bool extend) {
  std::vector<obj::ObjRef> hits;
  if (auto list = tab.annotations(xf.page))
    for (const auto& a : *list)
      if (selectable(a) && tools::annot_screen_rect(xf, a).intersects(marquee)) hits.push_back(*a.reference);
  if (extend && sel.page == xf.page && !sel.refs.empty()) {
    for (const auto& r : hits)
      if (!contains_ref(sel.refs, r)) sel.refs.push_back(r);
    if (!hits.empty()) sel.anchor = hits.back();
    return;
  }
  sel = MultiSel{hits, tab.id, xf.page, hits.empty() ? std::nullopt : std::optional(hits.back())};
}

void release_move(tab::Tab& tab, tools::ToolState& state, const MultiSel& sel, const geom::PageXf& xf, Vec2 from,
                  Vec2 to) {
  const auto a = xf.s2u(from);
  const auto b = xf.s2u(to);
  const double dx = b.x - a.x, dy = b.y - a.y;
  if (std::abs(dx) + std::abs(dy) <= 0.5) return;
  std::vector<Move> moves;
  if (auto list = tab.annotations(xf.page))
    for (const auto& an : *list)
      if (an.reference && contains_ref(sel.refs, *an.reference) && !(an.flags & kLockedFlag))
        moves.push_back({*an.reference, dx, dy});
  if (!moves.empty()) move_comments(tab, state, moves);
}

void draw_outlines(tab::Tab& tab, const MultiSel& sel, const std::vector<geom::PageXf>& pages,
                   std::optional<Vec2> offset, tools::Painter& painter) {
  if (!painter.draw || sel.refs.empty()) return;
  const geom::PageXf* xf = laid_out(pages, sel.page);
  if (!xf) return;
  auto list = tab.annotations(sel.page);
  if (!list) return;
  for (const auto& a : *list) {
    if (!a.reference || !contains_ref(sel.refs, *a.reference)) continue;
    Rect r = tools::annot_screen_rect(*xf, a);
    if (offset) r = {r.x0 + offset->x, r.y0 + offset->y, r.x1 + offset->x, r.y1 + offset->y};
    r = grown(r, 2);
    const bool anchor = sel.anchor == a.reference;
    painter.draw->AddRect({r.x0, r.y0}, {r.x1, r.y1}, anchor ? kAnchorRed : kBlue, 0, 0, anchor ? 2.0f : 1.5f);
  }
}

// Area Highlight: a dragged rectangle, clipped to its page, becomes one Highlight.
void area_canvas(tab::Tab& tab, const prefs::Prefs& prefs, tools::Tool& tool, tools::ToolState& state,
                 const std::vector<geom::PageXf>& pages, const view::PointerInput& in, tools::Painter& painter) {
  if (in.hovered) painter.cursor = view::Cursor::Crosshair;
  if (in.drag_started && in.press_origin) {
    temp_memory::remove(temp_memory::id(kDrag));
    if (const geom::PageXf* xf = page_at(pages, *in.press_origin))
      set_temp(kDrag, CanvasDrag{xf->page, *in.press_origin, false});
  }
  const auto drag = temp<CanvasDrag>(kDrag);
  const auto at = pointer(in);
  const tools::ToolProps props = state.props_for(prefs, tools::Tool::CommentTool);
  if (drag && in.dragged && !in.drag_stopped && at && painter.draw) {
    const Rect r = between(drag->start, *at);
    painter.draw->AddRectFilled({r.x0, r.y0}, {r.x1, r.y1},
                                IM_COL32(props.color[0], props.color[1], props.color[2], 90));
  }
  if (!in.drag_stopped) return;
  temp_memory::remove(temp_memory::id(kDrag));
  const geom::PageXf* xf = drag ? laid_out(pages, drag->page) : nullptr;
  if (!xf || !at) return;
  const Rect clipped = between(drag->start, *at).intersect(xf->rect);
  if (clipped.x1 < clipped.x0 || clipped.y1 < clipped.y0) return;
  const geom::DRect u = xf->srect_to_user(clipped);
  if (u.x1 - u.x0 <= 2 || u.y1 - u.y0 <= 2) return;
  const quorsel_core::comment_ops::Color color{props.color[0] / 255.0, props.color[1] / 255.0, props.color[2] / 255.0};
  auto dict = quorsel_core::comment_ops::area_highlight({u.x0, u.y0, u.x1, u.y1}, color, prefs.author, props.opacity);
  const std::size_t page = xf->page;
  const bool added = tools::commit(tab, state, [&](quorsel_core::edit::Edit& e) -> std::expected<void, quorsel_core::Error> {
    auto r = quorsel_core::edit::add_annotation(e, page, dict);
    if (!r) return std::unexpected(r.error());
    return {};
  });
  if (added) tools::finish_tool(tool, prefs.keep_tool_selected);
}

}  // namespace

void select_canvas(tab::Tab& tab, tools::ToolState& state, const std::vector<geom::PageXf>& pages,
                   const view::PointerInput& in, tools::Painter& painter) {
  MultiSel sel = temp<MultiSel>(kSelection).value_or(MultiSel{});
  if (sel.tab != tab.id) sel = MultiSel{{}, tab.id, tab.page, std::nullopt};
  // The general properties must not follow one comment while several are worked on.
  tab.selected_annot.reset();
  if (in.hovered) painter.cursor = view::Cursor::Default;
  const bool extend = in.shift || in.command;
  auto drag = temp<CanvasDrag>(kDrag);
  bool changed = false;

  if (in.drag_started && in.press_origin) {
    drag.reset();
    if (const geom::PageXf* xf = page_at(pages, *in.press_origin)) {
      CanvasDrag d{xf->page, *in.press_origin, false};
      if (const auto hit = selectable_at(tab, *xf, *in.press_origin)) {
        const obj::ObjRef r = *hit->reference;
        if (!(sel.page == xf->page && contains_ref(sel.refs, r))) sel = MultiSel{{r}, tab.id, xf->page, r};
        d.on_selection = true;
        changed = true;
      }
      drag = d;
      set_temp(kDrag, d);
    }
  }

  const auto at = pointer(in);
  std::optional<Vec2> offset;
  if (drag && in.dragged && !in.drag_stopped && at) {
    if (drag->on_selection) offset = Vec2{at->x - drag->start.x, at->y - drag->start.y};
    else draw_marquee(painter, between(drag->start, *at));
  }

  if (in.drag_stopped) {
    temp_memory::remove(temp_memory::id(kDrag));
    // A plain copy: GCC's -O2 -g flow analysis cannot see through the optional here.
    const CanvasDrag d = drag.value_or(CanvasDrag{});
    const geom::PageXf* xf = drag ? laid_out(pages, d.page) : nullptr;
    if (xf && at) {
      if (d.on_selection) release_move(tab, state, sel, *xf, d.start, *at);
      else release_marquee(tab, sel, *xf, between(d.start, *at), extend);
      changed = true;
    }
  } else if ((in.clicked || in.clicked_by_keyboard) && at) {
    click_select(tab, sel, pages, *at, extend);
    changed = true;
  }
  if (changed) set_temp(kSelection, sel);
  draw_outlines(tab, sel, pages, offset, painter);
}

bool canvas(tab::Tab& tab, const prefs::Prefs& prefs, tools::Tool& tool, tools::CommentKind kind, tools::ToolState& state,
            const std::vector<geom::PageXf>& pages, const view::PointerInput& input, std::optional<geom::Vec2>,
            tools::Painter& painter) {
  if (kind == tools::CommentKind::SelectComments) {
    select_canvas(tab, state, pages, input, painter);
    return true;
  }
  if (kind == tools::CommentKind::AreaHighlight) {
    area_canvas(tab, prefs, tool, state, pages, input, painter);
    return true;
  }
  // The other modes' page input comes with their windows.
  return false;
}

}  // namespace tirven::comment_tools
