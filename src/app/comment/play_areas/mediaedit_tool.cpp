// The Audio & Video tool: switching it, keeping it valid, and its part of the page canvas.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <utility>

#include <imgui.h>
#include <imgui_internal.h>

#include "app/shell/commands/ext.h"
#include "app/shell/commands/rows.h"
#include "app/document/tabs/app.h"
#include "app/comment/play_areas/play_areas.h"
#include "app/shell/window/window_keys.h"
#include "core/annot/annot.h"
#include "core/annot/annot_edit.h"
#include "core/document/security.h"
#include "core/write/edit.h"

namespace tirven::play_areas {

namespace {

namespace obj = quorsel_core::obj;
using geom::Rect;
using geom::Vec2;
using quorsel_core::Error;

constexpr std::uint32_t kMediaAccent = IM_COL32(0, 120, 215, 255);
constexpr std::uint32_t kMediaUnselected = IM_COL32(0, 72, 129, 153);
constexpr std::uint32_t kMediaBandFill = IM_COL32(14, 18, 21, 90);

bool media_may_change(const app::QuorselApp& app) {
  const tab::Tab* t = app.active_tab();
  return t && t->doc && quorsel_core::document::permissions(t->rights()).modify;
}

void media_drop_cache(MediaEditState& s) {
  s.cache.reset();
  s.cached_pages.clear();
}

void media_switch_off(app::QuorselApp& app, MediaEditState& s, bool clear_flag) {
  s.on = false;
  s.selection.reset();
  s.gesture.reset();
  media_drop_cache(s);
  if (clear_flag) app.tool_state.editing_mode = false;
}

Rect media_handle_of(const Rect& drawn) {
  const Vec2 c = drawn.max();
  return {c.x - 4.5f, c.y - 4.5f, c.x + 4.5f, c.y + 4.5f};
}

Rect media_normalised(Vec2 a, Vec2 b) {
  return {std::min(a.x, b.x), std::min(a.y, b.y), std::max(a.x, b.x), std::max(a.y, b.y)};
}

const geom::PageXf* media_page_xf(const std::vector<geom::PageXf>& pages, std::size_t page) {
  for (const auto& xf : pages)
    if (xf.page == page) return &xf;
  return nullptr;
}

void media_fill_cache(app::QuorselApp& app, MediaEditState& s, const std::vector<geom::PageXf>& pages) {
  std::vector<std::size_t> wanted;
  for (const auto& xf : pages) wanted.push_back(xf.page);
  if (s.cache && s.cached_pages == wanted) return;
  tab::Tab* t = app.active_tab();
  s.cache.emplace();
  s.cached_pages = wanted;
  if (!t || !t->doc) return;
  for (std::size_t page : wanted) {
    const auto annots = quorsel_core::annot::page_annotations(*t->doc, page);
    for (const auto& area : mediaedit::play_areas(*t->doc, page)) {
      bool locked = false;
      for (const auto& a : annots)
        if (a.reference == area.annot) locked = (a.flags & kLockedFlag) != 0;
      s.cache->push_back({page, area.annot, area.rect, locked});
    }
  }
}

bool media_is_locked(const MediaEditState& s, obj::ObjRef annot) {
  if (!s.cache) return false;
  for (const auto& c : *s.cache)
    if (c.annot == annot) return c.locked;
  return false;
}

// One edit of the current tab, installed as one undoable step; the error text on failure.
template <class Step>
std::expected<void, std::string> media_edit(app::QuorselApp& app, Step&& step) {
  tab::Tab* t = app.active_tab();
  if (!t || !t->doc) return std::unexpected(std::string("No document is open."));
  auto bytes = quorsel_core::edit::apply_shared(*t->doc, std::forward<Step>(step));
  if (!bytes) return std::unexpected(bytes.error().message());
  if (auto installed = t->apply_edit(std::move(*bytes)); !installed)
    return std::unexpected(installed.error().message());
  return {};
}

void media_move(app::QuorselApp& app, MediaEditState& s, const geom::PageXf& xf, obj::ObjRef annot,
                const Rect& screen) {
  if (media_is_locked(s, annot)) {
    app.dialogs.error = std::string(kMediaLocked);
    return;
  }
  const geom::DRect u = xf.srect_to_user(screen);
  const obj::Rect rect{u.x0, u.y0, u.x1, u.y1};
  auto done = media_edit(app, [&](quorsel_core::edit::Edit& e) -> std::expected<void, Error> {
    return mediaedit::set_play_area(e, annot, rect);
  });
  if (!done) {
    app.dialogs.error = "The audio or video could not be changed: " + done.error();
    return;
  }
  app.set_status("Moved the play area");
  media_drop_cache(s);
  if (const tab::Tab* t = app.active_tab()) s.generation = t->generation;
}

void media_delete(app::QuorselApp& app, MediaEditState& s) {
  if (!s.selection) return;
  if (media_is_locked(s, s.selection->annot)) {
    app.dialogs.error = std::string(kMediaLocked);
    return;
  }
  const obj::ObjRef annot = s.selection->annot;
  auto done = media_edit(app, [&](quorsel_core::edit::Edit& e) -> std::expected<void, Error> {
    return quorsel_core::edit::delete_annotation(e, annot);
  });
  if (!done) {
    app.dialogs.error = "The audio or video could not be changed: " + done.error();
    return;
  }
  app.set_status("Deleted the play area");
  media_drop_cache(s);
  s.selection.reset();
  if (const tab::Tab* t = app.active_tab()) s.generation = t->generation;
}

}  // namespace

MediaEditState& state(app::QuorselApp& app) { return ext::state<MediaEditState>(app); }

bool canvas_active(app::QuorselApp& app) {
  return state(app).on && !app.edit_content && !app.prepare_form_on();
}

namespace {

// Switches the tool on or off.
bool switch_media_tool(app::QuorselApp& app) {
  MediaEditState& s = state(app);
  if (s.on) {
    media_switch_off(app, s, true);
    return true;
  }
  const tab::Tab* t = app.active_tab();
  if (!t || !t->doc) return true;
  if (!media_may_change(app)) {
    app.dialogs.error = std::string(kMediaRefused);
    return true;
  }
  if (app.edit_content) app.toggle_edit_content();
  if (app.prepare_form_on()) app.end_prepare_form();
  app.tool = tools::Tool::Select;
  app.tool_state.editing_mode = true;
  s.on = true;
  s.selection.reset();
  s.gesture.reset();
  media_drop_cache(s);
  s.previous_hit.reset();
  s.latest_hit.reset();
  s.tab = t->id;
  s.generation = t->generation;
  window_keys::keys_to_page();
  return true;
}

// Opens the dialog for the selected area or the page's first.
bool open_media_properties(app::QuorselApp& app) {
  MediaEditState& s = state(app);
  const tab::Tab* t = app.active_tab();
  if (!t || !t->doc) return true;
  if (!media_may_change(app)) {
    app.dialogs.error = std::string(kMediaRefused);
    return true;
  }
  if (s.on && s.selection) {
    open_properties(app, s.selection->page, s.selection->annot);
    return true;
  }
  const auto areas = mediaedit::play_areas(*t->doc, t->page);
  if (areas.empty()) {
    app.dialogs.notice = std::string("There is no audio or video on this page. Use Audio & Video to add some.");
    return true;
  }
  open_properties(app, t->page, areas.front().annot);
  return true;
}

constexpr ext::CommandRow kModuleRows[] = {
    {"edit.media", "Edit PDF", "Audio & Video", "add movie video sound audio mp4 mp3 multimedia play area rendition screen", 1, switch_media_tool},
    {"edit.media_properties", "Edit PDF", "Audio & Video Properties…", "movie video sound poster repeat controls rendition", 1, open_media_properties},
};

}  // namespace

RowSpan module_rows() { return kModuleRows; }

bool check(app::QuorselApp& app) {
  MediaEditState& s = state(app);
  if (!s.on) return false;
  const tab::Tab* t = app.active_tab();
  const bool other_mode = app.edit_content.has_value() || app.prepare_form_on();
  if (!t || !t->doc || other_mode || t->id != s.tab) {
    // The page mode that took over owns the editing flag now.
    media_switch_off(app, s, !other_mode);
    return false;
  }
  if (t->generation != s.generation) {
    s.generation = t->generation;
    media_drop_cache(s);
    s.gesture.reset();
    s.selection.reset();
  }
  return true;
}

CanvasFrame canvas_frame(app::QuorselApp& app, const std::vector<geom::PageXf>& pages, const CanvasInput& in) {
  CanvasFrame out;
  MediaEditState& s = state(app);
  if (!s.on || !app.active_tab()) return out;
  media_fill_cache(app, s, pages);

  // The areas on the screen, the dragged one where the pointer has it.
  struct OnScreen {
    const CachedArea* area;
    Rect rect;
  };
  std::vector<OnScreen> shown;
  for (const auto& c : *s.cache) {
    const geom::PageXf* xf = media_page_xf(pages, c.page);
    if (!xf) continue;
    Rect r = xf->urect({c.rect.x0, c.rect.y0, c.rect.x1, c.rect.y1});
    if (s.gesture && s.gesture->kind != GestureKind::Create && s.gesture->annot == c.annot && in.pointer &&
        !c.locked) {
      const Vec2 d{in.pointer->x - s.gesture->press.x, in.pointer->y - s.gesture->press.y};
      const Rect& st = s.gesture->start;
      r = s.gesture->kind == GestureKind::Move
              ? st.translate(d)
              : media_normalised(st.min(), {st.x1 + d.x, st.y1 + d.y});
    }
    shown.push_back({&c, r});
  }
  const OnScreen* hit = nullptr;
  const OnScreen* selected = nullptr;
  for (const auto& o : shown) {
    if (in.pointer && o.rect.expand(2).contains(*in.pointer)) hit = &o;
    const bool is_selected = s.selection && s.selection->annot == o.area->annot;
    if (is_selected) selected = &o;
    out.outlines.push_back({o.rect.expand(1), is_selected});
  }
  if (selected) out.handle = media_handle_of(selected->rect.expand(1));
  if (s.gesture && s.gesture->kind == GestureKind::Create && in.pointer)
    out.band = media_normalised(s.gesture->press, *in.pointer);

  const bool takes_presses = in.pointer && !in.over_layer && !s.dialog;
  if (takes_presses) {
    if (out.handle && out.handle->expand(2).contains(*in.pointer))
      out.cursor = view::Cursor::ResizeNwse;
    else if (hit)
      out.cursor = view::Cursor::Move;
    else
      out.cursor = view::Cursor::Crosshair;
  }

  if (takes_presses && in.pressed) {
    s.previous_hit = s.latest_hit;
    s.latest_hit.reset();
    if (selected && out.handle && out.handle->expand(2).contains(*in.pointer)) {
      s.gesture = Gesture{GestureKind::Resize, selected->area->page, selected->area->annot, *in.pointer, selected->rect};
      s.latest_hit = selected->area->annot;
    } else if (hit) {
      s.selection = Selection{hit->area->page, hit->area->annot};
      s.gesture = Gesture{GestureKind::Move, hit->area->page, hit->area->annot, *in.pointer, hit->rect};
      s.latest_hit = hit->area->annot;
    } else {
      s.selection.reset();
      for (const auto& xf : pages)
        if (xf.rect.contains(*in.pointer)) s.gesture = Gesture{GestureKind::Create, xf.page, {}, *in.pointer, {}};
    }
  }

  if (takes_presses && in.double_clicked && s.previous_hit && s.latest_hit && *s.previous_hit == *s.latest_hit &&
      hit) {
    s.gesture.reset();
    open_properties(app, hit->area->page, hit->area->annot);
    return out;
  }

  if (in.released && s.gesture) {
    const Gesture g = *s.gesture;
    s.gesture.reset();
    const geom::PageXf* xf = media_page_xf(pages, g.page);
    const Vec2 at = in.pointer.value_or(g.press);
    if (xf) {
      const float dx = at.x - g.press.x, dy = at.y - g.press.y;
      const bool moved = std::hypot(dx, dy) >= 3.0f;
      if (g.kind == GestureKind::Create) {
        Rect r = media_normalised(g.press, at);
        if (r.width() < 8 || r.height() < 8)
          r = {g.press.x, g.press.y, g.press.x + 240 * xf->scale, g.press.y + 180 * xf->scale};
        const geom::DRect u = xf->srect_to_user(r);
        open_add(app, g.page, {u.x0, u.y0, u.x1, u.y1});
      } else if (moved) {
        const Rect r = g.kind == GestureKind::Move ? g.start.translate({dx, dy})
                                                   : media_normalised(g.start.min(), {g.start.x1 + dx, g.start.y1 + dy});
        media_move(app, s, *xf, g.annot, r);
      }
    }
  }

  if (in.delete_key && !s.dialog && !in.widget_focus && s.selection) media_delete(app, s);
  // Escape drops the selection, or with none (and no drag) leaves the tool and its hint.
  if (in.escape && !s.dialog && !in.widget_focus) {
    if (s.selection) s.selection.reset();
    else if (!s.gesture) media_switch_off(app, s, true);
  }
  return out;
}

void canvas(app::QuorselApp& app, const Rect& visible, const std::vector<geom::PageXf>& pages, ImDrawList* painter) {
  if (!canvas_active(app) || !app.active_tab()) return;
  const ImGuiIO& io = ImGui::GetIO();
  const ImGuiContext& g = *ImGui::GetCurrentContext();
  CanvasInput in;
  if (ImGui::IsMousePosValid(&io.MousePos)) {
    const Vec2 p{io.MousePos.x, io.MousePos.y};
    if (visible.contains(p)) in.pointer = p;
  }
  const ImGuiWindow* under = g.HoveredWindow;
  const ImGuiWindow* mine = ImGui::GetCurrentWindowRead();
  in.over_layer =
      (under && mine && under->RootWindow != mine->RootWindow) || ImGui::IsPopupOpen("", ImGuiPopupFlags_AnyPopup);
  in.pressed = ImGui::IsMouseClicked(ImGuiMouseButton_Left);
  in.released = ImGui::IsMouseReleased(ImGuiMouseButton_Left);
  in.double_clicked = ImGui::IsMouseDoubleClicked(ImGuiMouseButton_Left);
  in.delete_key = ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Delete), false) ||
                  ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Backspace), false);
  in.escape = ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Escape), false);
  in.widget_focus = io.WantTextInput || ImGui::GetActiveID() != 0;

  const CanvasFrame f = canvas_frame(app, pages, in);
  ImDrawList* dl = painter ? painter : ImGui::GetWindowDrawList();
  dl->PushClipRect({visible.x0, visible.y0}, {std::max(visible.x0, visible.x1), std::max(visible.y0, visible.y1)}, true);
  for (const auto& o : f.outlines)
    dl->AddRect({o.rect.x0, o.rect.y0}, {o.rect.x1, o.rect.y1}, o.selected ? kMediaAccent : kMediaUnselected, 0, 0,
                o.selected ? 2.0f : 1.0f);
  if (f.handle) {
    dl->AddRectFilled({f.handle->x0, f.handle->y0}, {f.handle->x1, f.handle->y1}, IM_COL32_WHITE, 1);
    dl->AddRect({f.handle->x0, f.handle->y0}, {f.handle->x1, f.handle->y1}, kMediaAccent, 1, 0, 1.0f);
  }
  if (f.band) {
    dl->AddRectFilled({f.band->x0, f.band->y0}, {f.band->x1, f.band->y1}, kMediaBandFill);
    dl->AddRect({f.band->x0, f.band->y0}, {f.band->x1, f.band->y1}, kMediaAccent, 0, 0, 1.5f);
  }
  dl->PopClipRect();
  if (f.cursor) view::apply_cursor(*f.cursor);
}

}  // namespace tirven::play_areas
