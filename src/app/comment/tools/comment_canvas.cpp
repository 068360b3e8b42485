// The page canvas of the comment tools: Select Comments' clicks, marquees and drags, and the
// modes that add comments or hand a rectangle to the driver.

#include <imgui.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <numbers>
#include <utility>

#include "app/comment/tools/comment_tools.h"
#include "app/document/tabs/tab.h"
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
  // Sorted once, so thousands of selected comments cost a search each rather than a scan.
  std::vector<obj::ObjRef> sorted = sel.refs;
  std::sort(sorted.begin(), sorted.end());
  for (const auto& a : *list) {
    if (!a.reference || !std::binary_search(sorted.begin(), sorted.end(), *a.reference)) continue;
    Rect r = tools::annot_screen_rect(*xf, a);
    if (offset) r = {r.x0 + offset->x, r.y0 + offset->y, r.x1 + offset->x, r.y1 + offset->y};
    r = grown(r, 2);
    const bool anchor = sel.anchor == a.reference;
    painter.draw->AddRect({r.x0, r.y0}, {r.x1, r.y1}, anchor ? kAnchorRed : kBlue, 0, 0, anchor ? 2.0f : 1.5f);
  }
}

constexpr ImU32 kPickedFill = IM_COL32(38, 170, 89, 60);  // (9, 40, 21) premultiplied by 60
constexpr ImU32 kPickedStroke = IM_COL32(40, 150, 80, 255);
constexpr double kImageSide = 144;

namespace comment_ops = quorsel_core::comment_ops;


comment_ops::Color fractions(const tools::Rgb& c) { return {c[0] / 255.0, c[1] / 255.0, c[2] / 255.0}; }

bool add_annotation(tab::Tab& tab, tools::ToolState& state, std::size_t page, const obj::Dict& dict) {
  return tools::commit(tab, state, [&](quorsel_core::edit::Edit& e) -> std::expected<void, quorsel_core::Error> {
    auto r = quorsel_core::edit::add_annotation(e, page, dict);
    if (!r) return std::unexpected(r.error());
    return {};
  });
}

// Area Highlight: a dragged rectangle, clipped to its page, becomes one Highlight.
void release_area(tab::Tab& tab, const prefs::Prefs& prefs, tools::Tool& tool, tools::ToolState& state,
                  const geom::PageXf& xf, Vec2 from, Vec2 to) {
  const Rect clipped = between(from, to).intersect(xf.rect);
  if (clipped.x1 < clipped.x0 || clipped.y1 < clipped.y0) return;
  const geom::DRect u = xf.srect_to_user(clipped);
  if (u.x1 - u.x0 <= 2 || u.y1 - u.y0 <= 2) return;
  const tools::ToolProps props = state.props_for(prefs, tools::Tool::CommentTool);
  auto dict = comment_ops::area_highlight({u.x0, u.y0, u.x1, u.y1}, fractions(props.color), prefs.author, props.opacity);
  if (add_annotation(tab, state, xf.page, dict)) tools::finish_tool(tool, prefs.keep_tool_selected);
}

obj::Rect square_around(geom::DPoint c, double side) {
  return {c.x - side / 2, c.y - side / 2, c.x + side / 2, c.y + side / 2};
}

// Image: the rectangle for the Add Image window; a click or a small drag proposes a square.
void release_image(tools::Tool& tool, const geom::PageXf& xf, Vec2 from, Vec2 to) {
  const Rect clipped = between(from, to).intersect(xf.rect);
  const geom::DRect u = xf.srect_to_user(clipped);
  obj::Rect rect{u.x0, u.y0, u.x1, u.y1};
  if (clipped.x1 < clipped.x0 || clipped.y1 < clipped.y0 || u.x1 - u.x0 < 8 || u.y1 - u.y0 < 8)
    rect = square_around(xf.s2u(to), kImageSide);
  push_event(ImageRect{xf.page, rect});
  tools::finish_tool(tool, false);
}

double user_distance(const geom::PageXf& xf, Vec2 a, Vec2 b) {
  const auto p = xf.s2u(a), q = xf.s2u(b);
  return std::hypot(q.x - p.x, q.y - p.y);
}

void release_calibration(tools::Tool& tool, const geom::PageXf& xf, Vec2 from, Vec2 to, bool shift) {
  const double length = user_distance(xf, from, snap(shift, from, to));
  if (length <= 1) return;
  push_event(CalibrationDrag{xf.page, length});
  tools::finish_tool(tool, false);
}

quorsel_core::text::Box united(const std::vector<quorsel_core::text::Box>& boxes) {
  quorsel_core::text::Box u = boxes.front();
  for (const auto& b : boxes) {
    u.x0 = std::min(u.x0, b.x0), u.y0 = std::min(u.y0, b.y0);
    u.x1 = std::max(u.x1, b.x1), u.y1 = std::max(u.y1, b.y1);
  }
  return u;
}

void click_pick(tab::Tab& tab, const geom::PageXf& xf, Vec2 at) {
  const auto tp = tab.text_page(xf.page);
  if (!tp) return;
  const auto d = xf.s2d(at);
  const auto hit = tp->hit_test(true, d.x, d.y);
  if (!hit) return;
  for (const auto& token : number_tokens(tp->chars)) {
    if (*hit < token.start || *hit >= token.end) continue;
    const auto boxes = tp->rects(token.start, token.end);
    if (!boxes.empty()) push_event(Picked{tp->text_in(token.start, token.end), xf.page, user_rect(xf, united(boxes))});
    return;
  }
}

void release_pick(tab::Tab& tab, const geom::PageXf& xf, const Rect& marquee) {
  const auto tp = tab.text_page(xf.page);
  if (!tp) return;
  for (const auto& token : number_tokens(tp->chars)) {
    quorsel_core::text::Box box = tp->chars[token.start].box;
    for (std::size_t i = token.start + 1; i < token.end; ++i) {
      const auto& b = tp->chars[i].box;
      box.x0 = std::min(box.x0, b.x0), box.y0 = std::min(box.y0, b.y0);
      box.x1 = std::max(box.x1, b.x1), box.y1 = std::max(box.y1, b.y1);
    }
    const Vec2 a = xf.d2s({box.x0, box.y0}), b = xf.d2s({box.x1, box.y1});
    const Vec2 centre{(a.x + b.x) / 2, (a.y + b.y) / 2};
    if (marquee.contains(centre)) push_event(Picked{tp->text_in(token.start, token.end), xf.page, user_rect(xf, box)});
  }
}

void draw_picked(const tab::Tab& tab, const std::vector<geom::PageXf>& pages, tools::Painter& painter) {
  if (!painter.draw) return;
  const auto list = temp<std::vector<PickedRect>>(kPicked);
  if (!list) return;
  for (const auto& p : *list) {
    if (p.tab != tab.id) continue;
    const geom::PageXf* xf = laid_out(pages, p.page);
    if (!xf) continue;
    const Rect r = grown(xf->urect({p.rect.x0, p.rect.y0, p.rect.x1, p.rect.y1}), 1.5f);
    painter.draw->AddRectFilled({r.x0, r.y0}, {r.x1, r.y1}, kPickedFill, 2);
    painter.draw->AddRect({r.x0, r.y0}, {r.x1, r.y1}, kPickedStroke, 2, 0, 1.0f);
  }
}

void place_tick(tab::Tab& tab, const prefs::Prefs& prefs, tools::ToolState& state, const geom::PageXf& xf, Vec2 at) {
  const auto u = xf.s2u(at);
  const tools::ToolProps props = state.props_for(prefs, tools::Tool::CommentTool);
  const auto dict = comment_ops::tick_mark(state.tick, fractions(props.color), prefs.author, u.x, u.y, state.tick_size,
                                           std::clamp(static_cast<double>(props.opacity), 0.0, 1.0));
  add_annotation(tab, state, xf.page, dict);
}

// The modes other than Select Comments: drags and clicks on a page, and their previews.
void mode_canvas(tab::Tab& tab, const prefs::Prefs& prefs, tools::Tool& tool, tools::CommentKind kind,
                 tools::ToolState& state, const std::vector<geom::PageXf>& pages, const view::PointerInput& in,
                 tools::Painter& painter) {
  using tools::CommentKind;
  if (in.hovered) painter.cursor = kind == CommentKind::PickNumbers ? view::Cursor::PointingHand : view::Cursor::Crosshair;
  if (kind == CommentKind::PickNumbers) draw_picked(tab, pages, painter);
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
    if (kind == CommentKind::AreaHighlight) {
      painter.draw->AddRectFilled({r.x0, r.y0}, {r.x1, r.y1}, IM_COL32(props.color[0], props.color[1], props.color[2], 90));
    } else if (kind == CommentKind::Calibrate) {
      const Vec2 end = snap(in.shift, drag->start, *at);
      painter.draw->AddLine({drag->start.x, drag->start.y}, {end.x, end.y}, kBlue, 2.0f);
      if (const geom::PageXf* xf = laid_out(pages, drag->page)) {
        char label[64];
        std::snprintf(label, sizeof label, "%.3f in on the page", user_distance(*xf, drag->start, end) / 72.0);
        ImFont* font = ImGui::GetFont();
        painter.draw->AddText(font, 13.0f, {end.x + 10, end.y - 10 - 13.0f}, kBlue, label);
      }
    } else {
      draw_marquee(painter, r);
    }
  } else if (kind == CommentKind::TickMark && !drag && in.hovered && in.hover_pos && page_at(pages, *in.hover_pos) &&
             painter.draw) {
    const geom::PageXf& xf = *page_at(pages, *in.hover_pos);
    const float half = state.tick_size * xf.scale / 2;
    const Vec2 c = *in.hover_pos;
    DrawListPainter marks(painter.draw);
    paint_mark(marks, {c.x - half, c.y - half, c.x + half, c.y + half}, state.tick,
               IM_COL32(props.color[0], props.color[1], props.color[2], 160));
  }

  if (in.drag_stopped) {
    temp_memory::remove(temp_memory::id(kDrag));
    const CanvasDrag d = drag.value_or(CanvasDrag{});
    const geom::PageXf* xf = drag ? laid_out(pages, d.page) : nullptr;
    if (!xf || !at) return;
    switch (kind) {
      case CommentKind::AreaHighlight: release_area(tab, prefs, tool, state, *xf, d.start, *at); break;
      case CommentKind::ImageAnnotation: release_image(tool, *xf, d.start, *at); break;
      case CommentKind::Calibrate: release_calibration(tool, *xf, d.start, *at, in.shift); break;
      case CommentKind::PickNumbers: release_pick(tab, *xf, between(d.start, *at)); break;
      case CommentKind::TickMark:
      case CommentKind::SelectComments: break;
    }
    return;
  }
  if (!(in.clicked || in.clicked_by_keyboard) || !at) return;
  const geom::PageXf* xf = page_at(pages, *at);
  if (!xf) return;
  switch (kind) {
    case CommentKind::ImageAnnotation:
      push_event(ImageRect{xf->page, square_around(xf->s2u(*at), kImageSide)});
      tools::finish_tool(tool, false);
      break;
    case CommentKind::TickMark: place_tick(tab, prefs, state, *xf, *at); break;
    case CommentKind::PickNumbers: click_pick(tab, *xf, *at); break;
    case CommentKind::AreaHighlight:
    case CommentKind::Calibrate:
    case CommentKind::SelectComments: break;
  }
}

bool belongs_to_number(char32_t c) {
  if (c >= '0' && c <= '9') return true;
  switch (c) {
    case ',': case '.': case '(': case ')': case '-': case U'\u2212': case '$': case U'\u20AC': case U'\u00A3':
    case U'\u00A5': case '%': return true;
    default: return false;
  }
}

// Letters and digits before a sign make it a hyphen.
bool letter_or_digit(char32_t c) {
  if ((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) return true;
  // Latin, Greek, Cyrillic and the other alphabets above Latin-1's symbols; punctuation and
  // symbol blocks are not letters.
  if (c == U'\u00D7' || c == U'\u00F7') return false;
  if (c >= 0xC0 && c < 0x2000) return true;
  return c >= 0x3040 && c < 0xFE00;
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
  mode_canvas(tab, prefs, tool, kind, state, pages, input, painter);
  return true;
}

// A run of number characters, trimmed of trailing full stops and commas, of a sign that is a
// hyphen and of an unmatched parenthesis, is a number when a digit is left.
std::vector<quorsel_core::text::Range> number_tokens(std::span<const quorsel_core::text::TextChar> chars) {
  std::vector<quorsel_core::text::Range> tokens;
  const std::size_t n = chars.size();
  auto in_number = [&](std::size_t i) { return !chars[i].inserted && belongs_to_number(chars[i].ch); };
  std::size_t i = 0;
  while (i < n) {
    if (!in_number(i)) {
      ++i;
      continue;
    }
    std::size_t start = i, end = i;
    while (end < n && in_number(end)) ++end;
    i = end;
    while (end > start && (chars[end - 1].ch == '.' || chars[end - 1].ch == ',')) --end;
    if (end > start && (chars[start].ch == '-' || chars[start].ch == U'\u2212') && start > 0 &&
        !chars[start - 1].inserted && letter_or_digit(chars[start - 1].ch))
      ++start;
    bool open = false, close = false, digit = false;
    for (std::size_t k = start; k < end; ++k) {
      open = open || chars[k].ch == '(';
      close = close || chars[k].ch == ')';
    }
    if (end > start && chars[start].ch == '(' && !close) ++start;
    if (end > start && chars[end - 1].ch == ')' && !open) --end;
    for (std::size_t k = start; k < end; ++k) digit = digit || (chars[k].ch >= '0' && chars[k].ch <= '9');
    if (digit) tokens.push_back({start, end});
  }
  return tokens;
}

Vec2 snap(bool shift, Vec2 start, Vec2 end) {
  if (!shift) return end;
  const double dx = end.x - start.x, dy = end.y - start.y;
  const double length = std::hypot(dx, dy);
  if (length == 0) return end;
  const double step = std::numbers::pi / 4;
  const double angle = std::round(std::atan2(dy, dx) / step) * step;
  return {static_cast<float>(start.x + length * std::cos(angle)), static_cast<float>(start.y + length * std::sin(angle))};
}

obj::Rect user_rect(const geom::PageXf& xf, const quorsel_core::text::Box& b) {
  const geom::DPoint corners[] = {
      xf.to_device.invert({b.x0, b.y0}), xf.to_device.invert({b.x1, b.y0}),
      xf.to_device.invert({b.x0, b.y1}), xf.to_device.invert({b.x1, b.y1})};
  obj::Rect r{corners[0].x, corners[0].y, corners[0].x, corners[0].y};
  for (const auto& c : corners) {
    r.x0 = std::min(r.x0, c.x), r.y0 = std::min(r.y0, c.y);
    r.x1 = std::max(r.x1, c.x), r.y1 = std::max(r.y1, c.y);
  }
  return r;
}

}  // namespace tirven::comment_tools
