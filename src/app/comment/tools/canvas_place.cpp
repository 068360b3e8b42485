// The canvas branches of the tools that hand the placing to someone else: free text opens the
// in-place editor, a file attachment waits for its file, Fill & Sign marks and signatures go
// to their module and the comment tools take the whole frame.

#include <utility>

#include "app/comment/tools/canvas_parts.h"
#include "app/comment/tools/comment_tools.h"
#include "app/comment/tools/free_text.h"
#include "app/document/tabs/tab.h"
#include "app/sign/fill_sign/fillsign.h"

namespace tirven::tools::parts {

using geom::Vec2;

namespace {

// The page under a click, with the click's position.
struct Clicked {
  const geom::PageXf* xf = nullptr;
  Vec2 at;
};

std::optional<Clicked> clicked(const Frame& f) {
  if (!f.primary_click() || !f.in.interact_pos) return std::nullopt;
  const geom::PageXf* xf = page_under(f.pages, *f.in.interact_pos);
  if (!xf) return std::nullopt;
  return Clicked{xf, *f.in.interact_pos};
}

}  // namespace

bool free_text(Frame& f) {
  auto& s = f.state;
  // One box at a time: while the editor is open the pointer only leaves it.
  if (s.free_text.open) return f.primary_click() || f.in.dragged;

  if (f.primary_click() || f.in.drag_started) {
    std::optional<Vec2> at = f.in.drag_started && f.in.press_origin ? f.in.press_origin : f.in.interact_pos;
    if (!at) at = f.hover;
    if (const geom::PageXf* xf = at ? page_under(f.pages, *at) : nullptr) {
      if (f.primary_click()) {
        const float size = s.props_for(f.prefs, f.tool).font_size;
        s.free_text = free_text_at(f.tool, size, xf->page, xf->s2u(*at), f.tab.id);
        return true;
      }
      s.rect_drag = RectDrag{xf->page, *at};
    }
  }
  if (f.in.drag_stopped) {
    const auto drag = std::exchange(s.rect_drag, std::nullopt);
    const std::optional<Vec2> end = f.hover ? f.hover : f.in.interact_pos;
    const geom::PageXf* xf = drag ? laid(f.pages, drag->page) : nullptr;
    if (end && xf) s.free_text = free_text_over(f.tool, xf->page, xf->srect_to_user(ordered(drag->press, *end)), f.tab.id);
  }
  return f.in.dragged || f.in.drag_stopped;
}

bool attach_file(Frame& f) {
  const auto c = clicked(f);
  if (!c) return false;
  f.state.pending_attachment = PendingAttachment{c->xf->page, c->xf->s2u(c->at)};
  finish_tool(f.tool, f.prefs.keep_tool_selected);
  return true;
}

bool fill_sign(Frame& f) {
  const bool signature = f.tool == Tool::FsSignature || f.tool == Tool::FsInitials;
  const auto c = clicked(f);
  if (!c) {
    if (signature && f.in.hovered) f.painter.cursor = view::Cursor::Crosshair;
    return false;
  }
  const geom::DPoint at = c->xf->s2u(c->at);
  if (!signature) {
    fillsign::place_mark(f.tab, f.prefs, f.state, f.tool, c->xf->page, at);
    return true;
  }
  fillsign::place_signature(f.tab, f.prefs, f.state, f.tool == Tool::FsInitials, c->xf->page, at);
  // A signature is placed once, whatever keeps other tools selected.
  f.tool = Tool::Select;
  return true;
}

bool comment(Frame& f) {
  return comment_tools::canvas(f.tab, f.prefs, f.tool, f.state.comment, f.state, f.pages, f.in, f.hover, f.painter);
}

}  // namespace tirven::tools::parts
