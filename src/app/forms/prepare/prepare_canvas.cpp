// The Prepare Form canvas: widget boxes, selection, drags, placing and keys over the pages.

#include <imgui.h>
#include <imgui_internal.h>
#include <GLFW/glfw3.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <utility>

#include "app/shell/chrome/glyphs.h"
#include "app/document/tabs/app.h"
#include "app/forms/prepare/prepare.h"
#include "core/document/security.h"

namespace tirven::prepare {

namespace {

using geom::Rect;
using geom::Vec2;
using quorsel_core::forms::Field;
using quorsel_core::forms::FieldKind;

constexpr float kPrepHover = 2.0f;        // how far outside a widget the pointer still hovers it
constexpr float kPrepHandleReach = 4.5f;  // half the side of a handle's hit square
constexpr float kPrepMinMove = 1.0f;      // a shorter move changes nothing
constexpr float kPrepMinBox = 4.0f;       // smaller resizes change nothing, shorter drags are clicks

constexpr std::array<KindInfo, 8> kKinds{{
    {"Text Field", 144, 22, "Text"},
    {"Date Field", 100, 22, "Date"},
    {"Check Box", 14, 14, "Check Box"},
    {"Radio Button", 14, 14, "Group"},
    {"Dropdown", 120, 22, "Dropdown"},
    {"List Box", 120, 60, "List Box"},
    {"Button", 72, 24, "Button"},
    {"Digital Signature", 180, 40, "Signature"},
}};

Rect prep_norm(Vec2 a, Vec2 b) {
  return {std::min(a.x, b.x), std::min(a.y, b.y), std::max(a.x, b.x), std::max(a.y, b.y)};
}

geom::DRect prep_user(const std::array<double, 4>& r) { return {r[0], r[1], r[2], r[3]}; }
UserRect prep_back(const geom::DRect& r) { return {r.x0, r.y0, r.x1, r.y1}; }

const geom::PageXf* prep_page_at(const std::vector<geom::PageXf>& pages, Vec2 p) {
  for (const auto& xf : pages)
    if (xf.rect.contains(p)) return &xf;
  return nullptr;
}

const geom::PageXf* prep_page_numbered(const std::vector<geom::PageXf>& pages, std::size_t page) {
  for (const auto& xf : pages)
    if (xf.page == page) return &xf;
  return nullptr;
}

const quorsel_core::forms::Widget* prep_find(const std::vector<Field>& fields, ObjRef w) {
  for (const Field& f : fields)
    for (const auto& widget : f.widgets)
      if (widget.obj_ref == w) return &widget;
  return nullptr;
}

std::optional<std::uint8_t> prep_handle_under(const std::vector<Vec2>& handles, Vec2 p) {
  for (std::size_t i = 0; i < handles.size(); ++i)
    if (std::abs(handles[i].x - p.x) <= kPrepHandleReach && std::abs(handles[i].y - p.y) <= kPrepHandleReach)
      return static_cast<std::uint8_t>(i);
  return std::nullopt;
}

view::Cursor prep_handle_cursor(std::uint8_t handle) {
  switch (handle) {
    case 0:
    case 4: return view::Cursor::ResizeNwse;
    case 1:
    case 5: return view::Cursor::ResizeNs;
    case 2:
    case 6: return view::Cursor::ResizeNesw;
    default: return view::Cursor::ResizeEw;
  }
}

Action prep_act(ActionKind kind, std::vector<ObjRef> widgets) {
  Action a;
  a.kind = kind;
  a.widgets = std::move(widgets);
  return a;
}

Action prep_rects(std::vector<std::pair<ObjRef, UserRect>> rects) {
  Action a;
  a.kind = ActionKind::SetRects;
  a.rects = std::move(rects);
  return a;
}

struct PrepShown {
  ObjRef widget;
  Rect rect;
  std::size_t page = 0;
};

void prep_carry_out(app::QuorselApp& app, const Action& a) {
  switch (a.kind) {
    case ActionKind::None: return;
    case ActionKind::Place: place(app, a.place, a.page, a.rect); return;
    case ActionKind::SetRects: set_rects(app, a.rects); return;
    case ActionKind::Delete: delete_widgets(app, a.widgets); return;
    case ActionKind::Duplicate:
      if (!a.widgets.empty()) duplicate_widget(app, a.widgets.front());
      return;
    case ActionKind::Properties:
      if (!a.widgets.empty()) open_properties(app, a.widgets.front());
      return;
  }
}

}  // namespace

const KindInfo& kind_info(NewKind kind) {
  const auto i = static_cast<std::size_t>(kind);
  return kKinds[i < kKinds.size() ? i : 0];
}

std::string field_glyph(FieldKind kind) {
  switch (kind) {
    case FieldKind::Checkbox: return chrome::utf8(chrome::icon::kCheckBox);
    case FieldKind::List: return chrome::utf8(chrome::icon::kList);
    case FieldKind::Signature: return chrome::utf8(chrome::icon::kSignHere);
    default: return field_icon(kind);
  }
}

const char* field_icon(FieldKind kind) {
  switch (kind) {
    case FieldKind::Text: return "T";
    case FieldKind::Checkbox: return "\u2611";
    case FieldKind::Radio: return "\u25C9";
    case FieldKind::PushButton: return "\u25AD";
    case FieldKind::Combo: return "\u25BE";
    case FieldKind::List: return "\u2630";
    case FieldKind::Signature: return "\u270D";
  }
  return "T";
}

bool follow_tab(app::QuorselApp& app) {
  tab::Tab* tab = app.active_tab();
  if (!tab || !tab->doc || !app.prepare) return false;
  Prepare& st = *app.prepare;
  if (st.tab_id == tab->id) return true;
  // The mode only moves to a tab whose document lets its form be changed.
  if (tab->xfa) {
    app.end_prepare_form();
    app.set_status(kXfaRefused);
    return false;
  }
  const auto p = quorsel_core::document::permissions(tab->rights());
  if (!p.modify || !p.annotate) {
    app.end_prepare_form();
    app.set_status(kFormRefused);
    return false;
  }
  const std::uint8_t kind = st.place_kind;
  const float width = st.list_width;
  st = Prepare{};
  st.place_kind = kind;
  st.list_width = width;
  st.tab_id = tab->id;
  return true;
}

bool Prepare::is_selected(ObjRef w) const {
  return focus == w || std::ranges::find(selected, w) != selected.end();
}

std::vector<ObjRef> Prepare::selection() const {
  std::vector<ObjRef> out;
  if (focus) out.push_back(*focus);
  for (const ObjRef w : selected)
    if (std::ranges::find(out, w) == out.end()) out.push_back(w);
  return out;
}

std::vector<Vec2> handle_centres(const Rect& r) {
  const float cx = (r.x0 + r.x1) / 2, cy = (r.y0 + r.y1) / 2;
  return {{r.x0, r.y0}, {cx, r.y0}, {r.x1, r.y0}, {r.x1, cy}, {r.x1, r.y1}, {cx, r.y1}, {r.x0, r.y1}, {r.x0, cy}};
}

geom::Rect resized(const geom::Rect& rect, std::uint8_t handle, geom::Vec2 offset) {
  geom::Rect r = rect;
  const bool left = handle == 0 || handle == 6 || handle == 7;
  const bool right = handle == 2 || handle == 3 || handle == 4;
  const bool top = handle == 0 || handle == 1 || handle == 2;
  const bool bottom = handle == 4 || handle == 5 || handle == 6;
  if (left) r.x0 += offset.x;
  if (right) r.x1 += offset.x;
  if (top) r.y0 += offset.y;
  if (bottom) r.y1 += offset.y;
  // Dragged past the opposite edge, the box flips rather than turning inside out.
  return {std::min(r.x0, r.x1), std::min(r.y0, r.y1), std::max(r.x0, r.x1), std::max(r.y0, r.y1)};
}

CanvasFrame canvas_frame(app::QuorselApp& app, const Rect& visible, const std::vector<geom::PageXf>& pages,
                         const CanvasInput& in) {
  CanvasFrame out;
  tab::Tab* tab = app.active_tab();
  if (!tab || !tab->doc || !app.prepare) return out;
  const form_fill::FieldList list = app.forms.fields(*tab);
  static const std::vector<Field> kNoFields;
  const std::vector<Field>& fields = list ? *list : kNoFields;
  if (!follow_tab(app)) return out;
  Prepare& st = *app.prepare;

  const bool inside = in.hover && visible.contains(*in.hover);
  const Vec2 hover = in.hover.value_or(Vec2{});
  const bool interact = inside && !in.over_layer && !st.props && !st.rename;
  const Vec2 moved{hover.x - st.drag_start.x, hover.y - st.drag_start.y};

  if (st.labels_of != list.get() || st.labels.size() != fields.size()) {
    st.labels.clear();
    for (const Field& field : fields) st.labels.push_back(field_glyph(field.kind) + " " + field.name);
    st.labels_of = list.get();
  }

  std::optional<PrepShown> owner, hovered;
  for (const auto& xf : pages) {
    if (!xf.rect.intersects(visible)) continue;
    for (std::size_t fi = 0; fi < fields.size(); ++fi) {
      const Field& field = fields[fi];
      for (const auto& w : field.widgets) {
        if (w.page != xf.page) continue;
        Rect r = xf.urect(prep_user(w.rect));
        const bool selected = st.is_selected(w.obj_ref);
        if (st.drag && inside) {
          if (st.drag->kind == DragKind::Resize && st.drag->widget == w.obj_ref)
            r = resized(st.drag->rect, st.drag->handle, moved);
          else if (st.drag->kind == DragKind::Move && selected)
            r = r.translate(moved);
        }
        Box box{w.obj_ref, r, selected, {}, 0};
        if (r.width() > 24 && r.height() > 9) {
          box.label = st.labels[fi];
          box.font_size = std::clamp(r.height() / 2, 8.0f, 11.0f);
        }
        out.boxes.push_back(std::move(box));
        if (st.focus == w.obj_ref && st.selected.empty()) owner = PrepShown{w.obj_ref, r, xf.page};
        if (inside && r.expand(kPrepHover).contains(hover)) hovered = PrepShown{w.obj_ref, r, xf.page};
      }
    }
  }
  if (hovered) out.hovered = hovered->widget;
  if (owner) out.handles = handle_centres(owner->rect);
  if (st.drag && st.drag->kind == DragKind::Place && inside) {
    out.band = prep_norm(st.drag_start, hover);
    out.band_label = kind_info(st.drag->place).name;
  }

  if (interact) {
    if (st.armed())
      out.cursor = view::Cursor::Crosshair;
    else if (const auto h = owner ? prep_handle_under(out.handles, hover) : std::nullopt)
      out.cursor = prep_handle_cursor(*h);
    else if (hovered)
      out.cursor = view::Cursor::Move;
  }

  if (interact && in.pressed) {
    st.last_press = st.press;
    st.press = hovered ? std::optional<ObjRef>(hovered->widget) : std::nullopt;
    st.menu.reset();
    const Vec2 p = in.press_origin.value_or(hover);
    const auto handle = owner ? prep_handle_under(out.handles, p) : std::nullopt;
    if (const auto kind = st.armed()) {
      if (const geom::PageXf* xf = prep_page_at(pages, p)) {
        st.drag = PrepareDrag{DragKind::Place, *kind, {}, 0, {}};
        st.drag_page = xf->page;
        st.drag_start = p;
      }
    } else if (handle) {
      st.drag = PrepareDrag{DragKind::Resize, NewKind::Text, owner->widget, *handle, owner->rect};
      st.drag_page = owner->page;
      st.drag_start = p;
    } else if (!hovered) {
      if (!in.shift) {
        st.focus.reset();
        st.selected.clear();
      }
    } else if (!in.shift) {
      // A press on a member of the selection keeps the whole selection, so it moves together.
      if (!st.is_selected(hovered->widget)) {
        st.focus = hovered->widget;
        st.selected.clear();
      }
      st.drag = PrepareDrag{DragKind::Move, NewKind::Text, hovered->widget, 0, hovered->rect};
      st.drag_page = hovered->page;
      st.drag_start = p;
    } else {
      const ObjRef h = hovered->widget;
      if (st.focus == h) {
        if (st.selected.empty()) {
          st.focus.reset();
        } else {
          st.focus = st.selected.back();
          st.selected.pop_back();
        }
      } else if (const auto it = std::ranges::find(st.selected, h); it != st.selected.end()) {
        st.selected.erase(it);
      } else if (!st.focus) {
        st.focus = h;
      } else {
        st.selected.push_back(h);
      }
    }
  }

  if (in.double_clicked && st.last_press && st.last_press == st.press && !in.shift && hovered) {
    st.drag.reset();
    out.action = prep_act(ActionKind::Properties, {hovered->widget});
  }

  if (interact && in.secondary && hovered) {
    if (!st.is_selected(hovered->widget)) {
      st.focus = hovered->widget;
      st.selected.clear();
    }
    st.menu = std::pair{hovered->widget, hover};
  }

  if (in.released && st.drag) {
    const PrepareDrag drag = *std::exchange(st.drag, std::nullopt);
    const Vec2 end = inside ? hover : in.latest.value_or(st.drag_start);
    const Vec2 d{end.x - st.drag_start.x, end.y - st.drag_start.y};
    const float distance = std::hypot(d.x, d.y);
    if (const geom::PageXf* xf = prep_page_numbered(pages, st.drag_page)) {
      if (drag.kind == DragKind::Resize) {
        const Rect r = resized(drag.rect, drag.handle, d);
        if (r.width() >= kPrepMinBox && r.height() >= kPrepMinBox)
          out.action = prep_rects({{drag.widget, prep_back(xf->srect_to_user(r))}});
      } else if (drag.kind == DragKind::Move) {
        if (distance >= kPrepMinMove) {
          Action a = prep_rects({});
          for (const ObjRef w : st.selection()) {
            const auto* widget = prep_find(fields, w);
            const geom::PageXf* own = widget && widget->page ? prep_page_numbered(pages, *widget->page) : nullptr;
            if (!own) continue;
            a.rects.emplace_back(w, prep_back(own->srect_to_user(own->urect(prep_user(widget->rect)).translate(d))));
          }
          out.action = std::move(a);
        }
      } else {
        Rect r = prep_norm(st.drag_start, end);
        if (distance < kPrepMinBox) {
          // A click: the default size as the page is shown, the click its top-left corner.
          const KindInfo& k = kind_info(drag.place);
          r = {st.drag_start.x, st.drag_start.y, st.drag_start.x + k.width * xf->scale,
               st.drag_start.y + k.height * xf->scale};
        }
        Action a;
        a.kind = ActionKind::Place;
        a.place = drag.place;
        a.page = st.drag_page;
        a.rect = prep_back(xf->srect_to_user(r));
        out.action = std::move(a);
      }
    }
  }

  // With nothing armed or selected, Escape closes Prepare Form.
  if (!st.props && !st.rename && !in.widget_focus) {
    bool go_on = true;
    if (in.escape) {
      if (st.armed()) {
        st.arm(std::nullopt);
      } else {
        out.leave = !st.focus && st.selected.empty();
        st.focus.reset();
        st.selected.clear();
        go_on = false;
      }
    }
    if (go_on && st.focus) {
      if (in.delete_key || in.backspace) {
        out.action = prep_act(ActionKind::Delete, st.selection());
      } else if (in.duplicate) {
        out.action = prep_act(ActionKind::Duplicate, {*st.focus});
      } else if (in.enter) {
        out.action = prep_act(ActionKind::Properties, {*st.focus});
      } else if (in.left || in.right || in.up || in.down) {
        const double step = in.shift ? 10 : 1;
        const double dx = in.left ? -step : in.right ? step : 0;
        const double dy = in.up ? step : in.down ? -step : 0;
        Action a = prep_rects({});
        for (const ObjRef w : st.selection()) {
          const auto* widget = prep_find(fields, w);
          if (!widget || !widget->page) continue;
          const auto& r = widget->rect;
          a.rects.emplace_back(w, UserRect{r[0] + dx, r[1] + dy, r[2] + dx, r[3] + dy});
        }
        out.action = std::move(a);
      }
    }
  }

  prep_carry_out(app, out.action);
  return out;
}

void canvas(app::QuorselApp& app, const Rect& visible, const std::vector<geom::PageXf>& pages, ImDrawList* painter) {
  if (!app.active_tab() || !app.prepare) return;
  const ImGuiIO& io = ImGui::GetIO();
  const view::CanvasPointer pointer = view::canvas_pointer();
  CanvasInput in;
  in.hover = in.latest = pointer.at;
  in.press_origin = pointer.press_origin;
  in.over_layer = pointer.over_layer;
  in.pressed = pointer.pressed;
  in.released = pointer.released;
  in.double_clicked = in.released && io.MouseClickedLastCount[ImGuiMouseButton_Left] == 2;
  in.secondary = ImGui::IsMouseClicked(ImGuiMouseButton_Right);
  in.shift = io.KeyShift;
  const auto key = [](ImGuiKey k) { return ImGui::IsKeyPressed(ImGui::GetKeyIndex(k), true); };
  const auto once = [](ImGuiKey k) { return ImGui::IsKeyPressed(ImGui::GetKeyIndex(k), false); };
  in.escape = once(ImGuiKey_Escape);
  in.delete_key = once(ImGuiKey_Delete);
  in.backspace = once(ImGuiKey_Backspace);
  in.duplicate = io.KeyCtrl && ImGui::IsKeyPressed(GLFW_KEY_D, false);
  in.enter = once(ImGuiKey_Enter) || once(ImGuiKey_KeyPadEnter);
  in.left = key(ImGuiKey_LeftArrow);
  in.right = key(ImGuiKey_RightArrow);
  in.up = key(ImGuiKey_UpArrow);
  in.down = key(ImGuiKey_DownArrow);
  in.widget_focus = io.WantTextInput;

  const CanvasFrame f = canvas_frame(app, visible, pages, in);

  ImDrawList* dl = painter ? painter : ImGui::GetWindowDrawList();
  const Rect clip = visible.intersect({dl->GetClipRectMin().x, dl->GetClipRectMin().y, dl->GetClipRectMax().x,
                                       dl->GetClipRectMax().y});
  dl->PushClipRect({clip.x0, clip.y0}, {std::max(clip.x0, clip.x1), std::max(clip.y0, clip.y1)}, false);
  ImFont* font = ImGui::GetFont();
  for (const Box& b : f.boxes) {
    dl->AddRectFilled({b.rect.x0, b.rect.y0}, {b.rect.x1, b.rect.y1}, IM_COL32(120, 170, 255, b.selected ? 70 : 40));
    dl->AddRect({b.rect.x0, b.rect.y0}, {b.rect.x1, b.rect.y1}, IM_COL32(0, 120, 215, 255), 0.0f, 0,
                b.selected ? 2.0f : 1.0f);
    if (b.label.empty()) continue;
    const ImVec2 size = font->CalcTextSizeA(b.font_size, FLT_MAX, 0.0f, b.label.c_str());
    const Rect lc = b.rect.intersect(clip);
    if (lc.width() <= 0 || lc.height() <= 0) continue;
    dl->PushClipRect({lc.x0, lc.y0}, {lc.x1, lc.y1}, false);
    dl->AddText(font, b.font_size, {b.rect.x0 + 2, b.rect.y0 + std::max(0.0f, (b.rect.height() - size.y) / 2)},
                IM_COL32(0, 60, 140, 255), b.label.c_str());
    dl->PopClipRect();
  }
  for (const Vec2 h : f.handles) {
    const ImVec2 a{h.x - 3.5f, h.y - 3.5f}, b{h.x + 3.5f, h.y + 3.5f};
    dl->AddRectFilled(a, b, IM_COL32(255, 255, 255, 255), 1.0f);
    dl->AddRect(a, b, IM_COL32(0, 120, 215, 255), 1.0f, 0, 1.0f);
  }
  if (f.band) {
    dl->AddRect({f.band->x0, f.band->y0}, {f.band->x1, f.band->y1}, IM_COL32(0, 120, 215, 255), 0.0f, 0, 1.0f);
    if (f.band_label)
      dl->AddText(font, 10.0f, {f.band->x0 + 2, f.band->y0 + 2}, IM_COL32(0, 120, 215, 255), f.band_label);
  }
  dl->PopClipRect();
  if (f.cursor) view::apply_cursor(*f.cursor);
  if (f.leave) app.end_prepare_form();
}

}  // namespace tirven::prepare
