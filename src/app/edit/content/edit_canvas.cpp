// The Edit Text & Images canvas: hit tests, drags and keys over the laid-out pages.

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cmath>
#include <utility>

#include "app/edit/content/content_edit.h"
#include "app/document/tabs/app.h"
#include "app/forms/prepare/prepare.h"
#include "core/contentedit/imageedit.h"
#include "core/contentedit/scan.h"
#include "core/contentedit/textedit.h"

namespace tirven::content_edit {

namespace {

namespace ce = quorsel_core::contentedit;
using geom::Rect;
using geom::Vec2;

constexpr float kHover = 2.0f;        // how far outside an item the pointer still hovers it
constexpr float kHandleReach = 4.5f;  // how far from a handle point a press takes it
constexpr float kMinMove = 2.0f;      // a shorter drag only selects
constexpr float kMinBox = 4.0f;       // smaller resizes, pictures and crops are clicks

Rect canvas_norm(Vec2 a, Vec2 b) {
  return {std::min(a.x, b.x), std::min(a.y, b.y), std::max(a.x, b.x), std::max(a.y, b.y)};
}

geom::DRect user_box(const ce::Box& b) { return {b.x0, b.y0, b.x1, b.y1}; }

float canvas_area(const Rect& r) { return std::max(r.width(), 0.0f) * std::max(r.height(), 0.0f); }

const geom::PageXf* page_at(const std::vector<geom::PageXf>& pages, Vec2 p) {
  for (const auto& xf : pages)
    if (xf.rect.contains(p)) return &xf;
  return nullptr;
}

const geom::PageXf* page_numbered(const std::vector<geom::PageXf>& pages, std::size_t page) {
  for (const auto& xf : pages)
    if (xf.page == page) return &xf;
  return nullptr;
}

// The first handle whose point lies within reach of `p` on both axes.
std::optional<std::uint8_t> handle_under(const std::vector<Vec2>& handles, Vec2 p) {
  for (std::size_t i = 0; i < handles.size(); ++i)
    if (std::abs(handles[i].x - p.x) <= kHandleReach && std::abs(handles[i].y - p.y) <= kHandleReach)
      return static_cast<std::uint8_t>(i);
  return std::nullopt;
}

// A tab change forgets everything; a document change keeps what is armed.
void reset_mode(EditMode& mode, const tab::Tab& tab) {
  if (mode.tab_id == tab.id && mode.generation == tab.generation) return;
  const bool same_tab = mode.tab_id == tab.id;
  PendingPlacement pending = std::move(mode.pending);
  const bool crop = mode.crop;
  mode = EditMode{};
  mode.tab_id = tab.id;
  mode.generation = tab.generation;
  if (same_tab) {
    mode.pending = std::move(pending);
    mode.crop = crop;
  }
}

void carry_out_canvas(app::QuorselApp& app, const CanvasAction& a) {
  const std::size_t index = a.item.index;
  const ce::Box box{a.rect.x0, a.rect.y0, a.rect.x1, a.rect.y1};
  switch (a.kind) {
    case ActionKind::None: return;
    case ActionKind::MoveText:
      commit(app, a.item.page, [&](quorsel_core::edit::Edit& e, const ce::PageContent& c) {
        return ce::move_text(e, c, index, a.offset.x, a.offset.y);
      });
      return;
    case ActionKind::PlaceImage:
      commit(app, a.item.page, [&](quorsel_core::edit::Edit& e, const ce::PageContent& c) {
        return ce::place_image(e, c, index, box);
      });
      return;
    case ActionKind::CropImage:
      commit(app, a.item.page, [&](quorsel_core::edit::Edit& e, const ce::PageContent& c) {
        return ce::crop_image(e, c, index, box);
      });
      return;
    case ActionKind::AddImage: {
      if (!app.edit_content) return;
      PendingPlacement picture = std::exchange(app.edit_content->pending, PendingPlacement{});
      if (picture.kind != PendingKind::Image) return;
      commit(app, a.item.page, [&](quorsel_core::edit::Edit& e, const ce::PageContent&) {
        return ce::add_image(e, a.item.page, box, picture.pixels, picture.width, picture.height);
      });
      return;
    }
    case ActionKind::OpenEditor: open_editor(app, a.item.page, a.item.index); return;
    case ActionKind::Delete: delete_selected(app); return;
  }
}

}  // namespace

std::vector<Vec2> handle_points(const Rect& shown) {
  const Rect g = shown.expand(1.0f);
  const float cx = (g.x0 + g.x1) / 2, cy = (g.y0 + g.y1) / 2;
  return {{g.x0, g.y0}, {cx, g.y0}, {g.x1, g.y0}, {g.x1, cy}, {g.x1, g.y1}, {cx, g.y1}, {g.x0, g.y1}, {g.x0, cy}};
}

CanvasFrame canvas_frame(app::QuorselApp& app, const Rect& visible, const std::vector<geom::PageXf>& pages,
                         const CanvasInput& in) {
  CanvasFrame out;
  tab::Tab* tab = app.active_tab();
  if (!tab || !tab->doc || !app.edit_content) return out;
  EditMode& mode = *app.edit_content;
  reset_mode(mode, *tab);

  // Pages are scanned once per generation, when they first come on screen.
  for (const auto& xf : pages) {
    if (!xf.rect.intersects(visible) || mode.pages.contains(xf.page) || mode.failed.contains(xf.page)) continue;
    ++mode.scans;
    if (auto content = ce::scan(*tab->doc, xf.page))
      mode.pages.emplace(xf.page, std::move(*content));
    else
      mode.failed.insert(xf.page);
  }

  const bool hovering = in.hover && visible.contains(*in.hover);
  const Vec2 hover = in.hover.value_or(Vec2{});
  std::optional<ItemRef> editing;
  if (mode.editor && mode.editor->block) editing = ItemRef{ItemKind::Text, mode.editor->page, *mode.editor->block};

  Rect hovered_rect;
  std::optional<Rect> selected_shown;
  for (const auto& xf : pages) {
    const auto cached = mode.pages.find(xf.page);
    if (cached == mode.pages.end()) continue;
    const ce::PageContent& content = cached->second;
    const std::size_t blocks = content.blocks.size();
    for (std::size_t i = 0; i < blocks + content.images.size(); ++i) {
      const bool text = i < blocks;
      const ItemRef ref{text ? ItemKind::Text : ItemKind::Image, xf.page, text ? i : i - blocks};
      if (editing && ref == *editing) continue;
      Rect shown = xf.urect(user_box(text ? content.blocks[i].bbox : content.images[i - blocks].bbox));
      const bool selected = ref == mode.selection;
      if (selected && hovering) {
        const Vec2 d{hover.x - mode.drag.start.x, hover.y - mode.drag.start.y};
        if (mode.drag.kind == DragKind::Move) shown = mode.drag.rect.translate(d);
        if (mode.drag.kind == DragKind::Resize) shown = prepare::resized(mode.drag.rect, mode.drag.handle, d);
      }
      const bool over = hovering && shown.expand(kHover).contains(hover);
      out.outlines.push_back({shown.expand(1.0f), selected ? 1.5f : over ? 1.0f : 0.5f,
                              static_cast<std::uint8_t>(selected || over ? 255 : 110), ref});
      if (selected) selected_shown = shown;
      // The smallest item under the pointer wins; ties keep the earlier one.
      if (over && (out.hovered.is(ItemKind::None) || canvas_area(shown) < canvas_area(hovered_rect))) {
        out.hovered = ref;
        hovered_rect = shown;
      }
    }
  }

  const bool image_shown = mode.selection.is(ItemKind::Image) && selected_shown;
  const std::vector<Vec2> handles = image_shown ? handle_points(*selected_shown) : std::vector<Vec2>{};
  if (image_shown && !mode.crop) out.handles = handles;
  if (mode.drag.kind == DragKind::Draw && hovering) out.preview = canvas_norm(mode.drag.start, hover);

  const bool armed = mode.pending.kind != PendingKind::Nothing || mode.crop;
  const bool gate = hovering && !in.over_layer && !mode.editor;
  if (gate) {
    if (armed)
      out.cursor = view::Cursor::Crosshair;
    else if (image_shown && handle_under(handles, hover))
      out.cursor = view::Cursor::ResizeNwse;
    else if (out.hovered.is(ItemKind::Text))
      out.cursor = view::Cursor::Text;
    else if (out.hovered.is(ItemKind::Image))
      out.cursor = view::Cursor::Move;
  }

  std::optional<TextEditor> new_editor;
  if (gate && in.pressed) {
    mode.previous_press = mode.last_press;
    mode.last_press = out.hovered;
    const Vec2 p = in.press_origin.value_or(hover);
    if (mode.pending.kind == PendingKind::AddText) {
      if (const geom::PageXf* xf = page_at(pages, p)) {
        const geom::DPoint at = xf->s2u(p);
        new_editor = TextEditor{.block = std::nullopt, .text = {}, .initial_text = {}, .style = {}, .initial_style = {},
                                .page = xf->page, .anchor_x = at.x, .anchor_y = at.y, .width = 0, .focus_request = true};
        mode.pending = PendingPlacement{};
      }
    } else if (!armed) {
      const auto handle = image_shown ? handle_under(handles, p) : std::nullopt;
      if (handle) {
        mode.drag = EditDrag{DragKind::Resize, *handle, mode.selection.page, p, *selected_shown};
      } else if (out.hovered.is(ItemKind::None)) {
        mode.selection = {};
      } else {
        mode.selection = out.hovered;
        mode.drag = EditDrag{DragKind::Move, 0, out.hovered.page, p, hovered_rect};
      }
    } else if (const geom::PageXf* xf = page_at(pages, p)) {
      mode.drag = EditDrag{DragKind::Draw, 0, xf->page, p, Rect{p.x, p.y, p.x, p.y}};
    }
  }

  if (gate && in.double_clicked && !mode.previous_press.is(ItemKind::None) && mode.previous_press == mode.last_press &&
      out.hovered.is(ItemKind::Text)) {
    mode.drag = {};
    out.action = {ActionKind::OpenEditor, out.hovered, {}, {}};
  }

  if (in.released) {
    const EditDrag drag = std::exchange(mode.drag, EditDrag{});
    const geom::PageXf* xf = drag.kind == DragKind::None ? nullptr : page_numbered(pages, drag.page);
    if (xf) {
      const Vec2 r = hovering ? hover : in.latest.value_or(drag.start);
      const Vec2 d{r.x - drag.start.x, r.y - drag.start.y};
      const float distance = std::hypot(d.x, d.y);
      const ItemRef sel = mode.selection;
      if (drag.kind == DragKind::Move && distance >= kMinMove) {
        if (sel.is(ItemKind::Text)) {
          const geom::DPoint a = xf->s2u(drag.start), b = xf->s2u(r);
          out.action = {ActionKind::MoveText, sel, {b.x - a.x, b.y - a.y}, {}};
        } else if (sel.is(ItemKind::Image)) {
          out.action = {ActionKind::PlaceImage, sel, {}, xf->srect_to_user(drag.rect.translate(d))};
        }
      } else if (drag.kind == DragKind::Resize && sel.is(ItemKind::Image)) {
        const Rect to = prepare::resized(drag.rect, drag.handle, d);
        if (to.width() >= kMinBox && to.height() >= kMinBox)
          out.action = {ActionKind::PlaceImage, sel, {}, xf->srect_to_user(to)};
      } else if (drag.kind == DragKind::Draw && !mode.crop && mode.pending.kind == PendingKind::Image) {
        Rect to = canvas_norm(drag.start, r);
        if (to.width() < kMinBox || to.height() < kMinBox) {
          // A click: one point per pixel, at most half the page wide.
          float w = static_cast<float>(mode.pending.width), h = static_cast<float>(mode.pending.height);
          const float half = xf->rect.width() / xf->scale * 0.5f;
          if (half < w) {
            h *= half / w;
            w = half;
          }
          to = {drag.start.x, drag.start.y, drag.start.x + w * xf->scale, drag.start.y + h * xf->scale};
        }
        out.action = {ActionKind::AddImage, ItemRef{ItemKind::None, drag.page, 0}, {}, xf->srect_to_user(to)};
      } else if (drag.kind == DragKind::Draw && mode.crop && sel.is(ItemKind::Image)) {
        const Rect drawn = canvas_norm(drag.start, r);
        const auto cached = mode.pages.find(sel.page);
        const geom::PageXf* own = page_numbered(pages, sel.page);
        if (drawn.width() >= kMinBox && drawn.height() >= kMinBox && cached != mode.pages.end() && own &&
            sel.index < cached->second.images.size()) {
          // Only the part over the picture: a clip beside it would hide the picture while
          // it stays in the file.
          const Rect cut = drawn.intersect(own->urect(user_box(cached->second.images[sel.index].bbox)));
          if (cut.width() > 0 && cut.height() > 0)
            out.action = {ActionKind::CropImage, sel, {}, xf->srect_to_user(cut)};
        }
      }
    }
  }

  if (!mode.editor && !in.widget_focus) {
    if (!mode.selection.is(ItemKind::None)) {
      if (in.delete_key || in.backspace)
        out.action = {ActionKind::Delete, mode.selection, {}, {}};
      else if (in.enter && mode.selection.is(ItemKind::Text))
        out.action = {ActionKind::OpenEditor, mode.selection, {}, {}};
    }
    if (in.escape) {
      // With nothing to let go of, Escape closes Edit Text & Images.
      out.leave = mode.pending.kind == PendingKind::Nothing && !mode.crop && mode.selection.is(ItemKind::None) &&
                  !new_editor;
      mode.pending = {};
      mode.crop = false;
      mode.selection = {};
    }
  }

  if (new_editor) mode.editor = std::move(new_editor);
  carry_out_canvas(app, out.action);
  return out;
}

void canvas(app::QuorselApp& app, const Rect& visible, const std::vector<geom::PageXf>& pages, ImDrawList* painter) {
  if (!app.active_tab() || !app.edit_content) return;
  const ImGuiIO& io = ImGui::GetIO();
  const view::CanvasPointer pointer = view::canvas_pointer();
  CanvasInput in;
  in.hover = in.latest = pointer.at;
  in.press_origin = pointer.press_origin;
  in.over_layer = pointer.over_layer;
  in.pressed = pointer.pressed;
  in.released = pointer.released;
  in.double_clicked = ImGui::IsMouseDoubleClicked(ImGuiMouseButton_Left);
  const auto key = [](ImGuiKey k) { return ImGui::IsKeyPressed(ImGui::GetKeyIndex(k), false); };
  in.delete_key = key(ImGuiKey_Delete);
  in.backspace = key(ImGuiKey_Backspace);
  in.enter = key(ImGuiKey_Enter) || key(ImGuiKey_KeyPadEnter);
  in.escape = key(ImGuiKey_Escape);
  in.widget_focus = io.WantTextInput;

  const CanvasFrame f = canvas_frame(app, visible, pages, in);

  ImDrawList* dl = painter ? painter : ImGui::GetWindowDrawList();
  const Rect clip = visible.intersect({dl->GetClipRectMin().x, dl->GetClipRectMin().y, dl->GetClipRectMax().x,
                                       dl->GetClipRectMax().y});
  dl->PushClipRect({clip.x0, clip.y0}, {std::max(clip.x0, clip.x1), std::max(clip.y0, clip.y1)}, false);
  for (const auto& o : f.outlines) {
    // Drawn outside the rectangle: the line's centre sits half its width beyond the edge.
    const Rect r = o.rect.expand(o.thickness / 2);
    dl->AddRect({r.x0, r.y0}, {r.x1, r.y1}, IM_COL32(0, 120, 215, o.alpha), 0.0f, 0, o.thickness);
  }
  for (const Vec2 h : f.handles) {
    const ImVec2 a{h.x - 3.5f, h.y - 3.5f}, b{h.x + 3.5f, h.y + 3.5f};
    dl->AddRectFilled(a, b, IM_COL32(255, 255, 255, 255), 1.0f);
    dl->AddRect({a.x + 0.5f, a.y + 0.5f}, {b.x - 0.5f, b.y - 0.5f}, IM_COL32(0, 120, 215, 255), 0.0f, 0, 1.0f);
  }
  if (f.preview)
    dl->AddRect({f.preview->x0 + 0.5f, f.preview->y0 + 0.5f}, {f.preview->x1 - 0.5f, f.preview->y1 - 0.5f},
                IM_COL32(0, 120, 215, 255), 0.0f, 0, 1.0f);
  dl->PopClipRect();
  if (f.cursor) view::apply_cursor(*f.cursor);
  if (f.leave) app.toggle_edit_content();
}

}  // namespace tirven::content_edit
