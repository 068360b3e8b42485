// One frame of the document view: zoom mode, wheel, automatic scrolling and pending jumps,
// then layout, painting, overlays, the pointer and the scroll bars.

#include "app/view/page_view/view.h"

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <memory>

#include "app/comment/tools/canvas.h"
#include "app/shell/window/a11y.h"
#include "app/document/tabs/app.h"
#include "app/shell/style/style.h"
#include "app/view/page_view/imgui_values.h"

namespace tirven::view {

namespace {

using geom::Rect;
using geom::Vec2;

constexpr float kFitMargin = 32.0f;
constexpr float kFitMin = 50.0f;

using detail::iv;
using detail::rgba;

float clamp_zoom(float z) { return std::clamp(z, geom::kMinZoom, geom::kMaxZoom); }

bool scrolls(prefs::PageLayout layout) { return geom::is_continuous(layout); }

// Keeps both scroll offsets within the content. A NaN offset (std::clamp passes it through)
// would leave the view blank for good; it starts again at 0.
void clamp_scroll(tab::Tab& tab, const Rect& view, Vec2 content) {
  const auto axis = [](float offset, float content, float view) {
    return std::isnan(offset) ? 0.0f : std::clamp(offset, 0.0f, std::max(content - view, 0.0f));
  };
  tab.scroll.first = axis(tab.scroll.first, content.x, view.width());
  tab.scroll.second = axis(tab.scroll.second, content.y, view.height());
}

// Everything geom::layout and geom::page_xf read besides the document; a new input to them
// must be added here, or views keep a stale layout.
struct LayoutKey {
  std::size_t spread = 0;
  float zoom = 1;
  std::uint32_t rotation = 0;
  prefs::PageLayout layout = prefs::PageLayout::SingleContinuous;
  bool cover_page = false, reverse = false, right_to_left = false, show_gaps = false;
  friend bool operator==(const LayoutKey&, const LayoutKey&) = default;
};

using DocRef = std::weak_ptr<const quorsel_core::document::Document>;

// Held weakly: the address of a dropped document may come back for another one, its
// control block's may not while this is held.
bool same_doc(const DocRef& held, const tab::DocPtr& doc) {
  return doc && !held.expired() && !held.owner_before(doc) && !doc.owner_before(held);
}

struct Laid {
  DocRef doc;
  LayoutKey key;
  std::shared_ptr<const LaidOut> laid;
};

LayoutKey key_of(const tab::Tab& tab, bool show_gaps) {
  return {geom::is_continuous(tab.layout) ? 0 : tab.spread, tab.zoom, tab.rotation, tab.layout,
          tab.cover_page, tab.reverse, tab.right_to_left, show_gaps};
}

// The display rows of the tab, kept like the layouts.
const std::vector<geom::Row>& rows_of(const tab::Tab& tab) {
  struct Rows {
    DocRef doc;
    prefs::PageLayout layout = prefs::PageLayout::SingleContinuous;
    bool cover_page = false, reverse = false, right_to_left = false;
    std::vector<geom::Row> rows;
  };
  static std::array<Rows, 6> cache;
  static std::size_t next = 0;
  const auto two_up = [](prefs::PageLayout l) { return geom::is_two_up(l); };
  for (const Rows& r : cache)
    if (same_doc(r.doc, tab.doc) && two_up(r.layout) == two_up(tab.layout) && r.cover_page == tab.cover_page &&
        r.reverse == tab.reverse && r.right_to_left == tab.right_to_left)
      return r.rows;
  Rows& slot = cache[next];
  next = (next + 1) % cache.size();
  slot = Rows{tab.doc, tab.layout, tab.cover_page, tab.reverse, tab.right_to_left, geom::rows(tab)};
  return slot.rows;
}

// The display row holding `page`, or the page alone when none does.
geom::Row row_of(const std::vector<geom::Row>& rows, std::size_t page) {
  for (auto& row : rows)
    if (std::find(row.begin(), row.end(), page) != row.end()) return row;
  return {page};
}

// A display-space box of a page on the screen (a quarter turn keeps it axis-aligned).
Rect box_on_screen(const geom::PageXf& xf, const quorsel_core::text::Box& box) {
  const Vec2 a = xf.d2s({box.x0, box.y0});
  const Vec2 b = xf.d2s({box.x1, box.y1});
  return {std::min(a.x, b.x), std::min(a.y, b.y), std::max(a.x, b.x), std::max(a.y, b.y)};
}

void take_nav_target(tab::Tab& tab, const Rect& view, bool show_gaps) {
  const auto target = std::exchange(tab.nav_target, std::nullopt);
  if (!target) return;
  if (target->zoom && *target->zoom > 0) {
    tab.zoom = clamp_zoom(*target->zoom);
    tab.zoom_mode = prefs::ZoomMode::Custom;
  }
  const std::size_t count = tab.doc ? tab.doc->page_count() : 0;
  const std::size_t p = count == 0 ? 0 : std::min(target->page, count - 1);
  if (!scrolls(tab.layout)) tab.spread = geom::layout_kind_spread_start(tab, p);
  const auto laid = laid_out(tab, show_gaps);
  const auto& lay = laid->layout;
  const auto found = std::find_if(lay.pages.begin(), lay.pages.end(),
                                  [&](const geom::LaidPage& l) { return l.page == p; });
  if (found == lay.pages.end()) return;
  const Rect r = found->rect;
  if (!target->position) {
    tab.scroll.second = r.y0 - 8;
  } else {
    auto [left, top] = *target->position;
    if (std::isnan(top)) {
      auto crop = tab.doc->crop_box(p);
      top = crop ? std::max(crop->y0, crop->y1) : 0.0;
    }
    // A missing left only leaves the horizontal scroll alone; it must not poison the
    // vertical offset of a turned view, which comes from the horizontal coordinate.
    const double x = std::isnan(left) ? 0.0 : left;
    const geom::PageXf& xf = laid->pages[static_cast<std::size_t>(found - lay.pages.begin())];
    const Vec2 d = xf.rotate(xf.to_device.apply({x, top}));
    tab.scroll.second = r.y0 + tab.zoom * d.y - 4;
    if (left > 0) tab.scroll.first = r.x0 + tab.zoom * d.x - 4;
  }
  clamp_scroll(tab, view, lay.size);
  tab.page = p;
}

// The page shown under the probe line, in the scrolling layouts.
void follow_current_page(tab::Tab& tab, const Rect& view, const std::vector<geom::PageXf>& pages) {
  if (!scrolls(tab.layout)) {
    tab.page = tab.spread;
    return;
  }
  // With the end of the document in view no later page can reach the probe line, so a page
  // shown whole there stays current (Last Page at a small zoom shows the last page's number).
  float bottom = view.y0;
  const geom::PageXf* current = nullptr;
  for (const auto& xf : pages) {
    bottom = std::max(bottom, xf.rect.y1);
    if (xf.page == tab.page) current = &xf;
  }
  if (current && bottom <= view.y1 + 1 && current->rect.y0 >= view.y0 - 1 && current->rect.y1 <= view.y1 + 1) return;
  const float probe = view.y0 + 0.33f * view.height();
  for (const auto& xf : pages) {
    if (xf.rect.y0 <= probe && probe <= xf.rect.y1 + 12) {
      tab.page = xf.page;
      return;
    }
  }
  const geom::PageXf* best = nullptr;
  for (const auto& xf : pages)
    if (xf.rect.intersects(view) && (!best || xf.rect.y0 < best->rect.y0)) best = &xf;
  if (best) tab.page = best->page;
}

void draw_overlays(ImDrawList* painter, tab::Tab& tab, const prefs::Prefs& prefs,
                   const app::QuorselApp& app, tools::Tool tool, const Rect& view,
                   const std::vector<geom::PageXf>& pages) {
  const auto& find = app.find;
  const bool hits_here = find.doc_key == std::pair{tab.id, tab.generation};
  std::optional<std::pair<tab::TextEnd, tab::TextEnd>> sel;
  if (tab.text_sel) sel = std::minmax(tab.text_sel->anchor, tab.text_sel->head);

  for (const auto& xf : pages) {
    if (!xf.rect.intersects(view)) continue;
    // A page's hits by binary search: with many hits a frame must not scan them all per page.
    const auto [first_hit, end_hit] = hits_here ? find.hits_on(xf.page) : std::pair<std::size_t, std::size_t>{0, 0};
    const bool has_hits = first_hit < end_hit;
    const bool has_sel = sel && sel->first.page <= xf.page && xf.page <= sel->second.page;
    if (has_hits || has_sel) {
      const auto text = tab.text_page(xf.page);
      if (text && has_hits) {
        for (std::size_t i = first_hit; i < end_hit; ++i) {
          const auto& hit = find.hits[i];
          const ImU32 colour = find.current == i ? rgba(255, 120, 0, 140) : rgba(255, 200, 0, 90);
          for (const auto& box : text->rects(hit.start, hit.end)) {
            const Rect r = box_on_screen(xf, box).expand(1);
            painter->AddRectFilled(iv(r.min()), iv(r.max()), colour, 1.0f);
          }
        }
      }
      if (text && has_sel) {
        const std::size_t chars = text->chars.size();
        const std::size_t start = xf.page == sel->first.page ? sel->first.index : 0;
        const std::size_t end =
            xf.page == sel->second.page ? std::min(sel->second.index + 1, chars) : chars;
        for (const auto& box : text->rects(start, end)) {
          const Rect r = box_on_screen(xf, box);
          painter->AddRectFilled(iv(r.min()), iv(r.max()), rgba(0, 120, 215, 70));
        }
      }
    }
    if (tool == tools::Tool::Link) {
      for (const auto& a : *tab.annotations(xf.page)) {
        if (a.subtype != "Link") continue;
        const Rect r = xf.urect({a.rect[0], a.rect[1], a.rect[2], a.rect[3]}).expand(0.5f);
        stroke_rect(painter, r, rgba(0, 90, 220), 0.0f, 1.0f);
      }
    }
    if (tab.flash_highlight && tab.flash_highlight->page == xf.page) {
      const auto& u = tab.flash_highlight->rect;
      const Rect r = xf.urect({u[0], u[1], u[2], u[3]});
      painter->AddRectFilled(iv(r.min()), iv(r.max()), rgba(255, 220, 0, 70));
      stroke_rect(painter, r, rgba(230, 160, 0), 0.0f, 1.5f);
    }
    if (prefs.show_grid) overlays::draw_grid(painter, xf, prefs.grid_spacing);
  }
}

// The widget state ImGui does not keep: whether a press has become a drag, and by which
// button. Kept in the window's storage under the widget's id.
struct DragMemory {
  ImGuiID dragging;
  ImGuiID button;
  explicit DragMemory(ImGuiID id) : dragging(ImHashStr("dragging", 0, id)), button(ImHashStr("button", 0, id)) {}
};

PointerInput read_response(ImGuiID id, bool pressed, bool hovered, double now) {
  ImGuiIO& io = ImGui::GetIO();
  ImGuiStorage* storage = ImGui::GetStateStorage();
  const DragMemory memory(id);
  const bool active = ImGui::GetActiveID() == id;
  const bool was_dragging = storage->GetBool(memory.dragging);
  int button = storage->GetInt(memory.button, 0);
  if (active && GImGui->ActiveIdMouseButton >= 0) button = GImGui->ActiveIdMouseButton;
  storage->SetInt(memory.button, button);

  PointerInput in;
  in.hovered = hovered;
  in.drag_started = active && !was_dragging && ImGui::IsMouseDragging(button);
  in.dragged = active && (was_dragging || in.drag_started);
  in.drag_stopped = was_dragging && !active;
  storage->SetBool(memory.dragging, in.dragged);
  in.middle_drag = button == ImGuiMouseButton_Middle;
  const bool released_any = io.MouseReleased[0] || io.MouseReleased[1] || io.MouseReleased[2];
  in.clicked = pressed && !was_dragging && io.MouseReleased[0];
  // The click count outlives the release that makes the click.
  in.double_clicked = in.clicked && io.MouseClickedLastCount[0] == 2;
  in.secondary_clicked = pressed && !was_dragging && io.MouseReleased[1];
  in.clicked_by_keyboard = pressed && !released_any;

  const bool pos_valid = ImGui::IsMousePosValid();
  const Vec2 mouse{io.MousePos.x, io.MousePos.y};
  if (pos_valid) in.hover_pos = mouse;
  if (pos_valid && (active || pressed || in.drag_stopped)) in.interact_pos = mouse;
  if (active || in.drag_stopped || pressed)
    in.press_origin = Vec2{io.MouseClickedPos[button].x, io.MouseClickedPos[button].y};
  if (pos_valid) in.delta = {io.MouseDelta.x, io.MouseDelta.y};
  in.alt = io.KeyAlt;
  in.shift = io.KeyShift;
  in.command = io.KeyCtrl;
  const int space = ImGui::GetKeyIndex(ImGuiKey_Space);
  in.space = space >= 0 && ImGui::IsKeyDown(space);
  in.text_wants_keyboard = io.WantTextInput;
  const auto key_pressed = [&](ImGuiKey key) {
    const int index = ImGui::GetKeyIndex(key);
    return !io.WantTextInput && index >= 0 && ImGui::IsKeyPressed(index, false);
  };
  in.enter_pressed = key_pressed(ImGuiKey_Enter) || key_pressed(ImGuiKey_KeyPadEnter);
  in.escape_pressed = key_pressed(ImGuiKey_Escape);
  in.time = now;
  return in;
}

// A scroll bar along one edge of the view.
struct Bar {
  const char* name;
  bool vertical;
};

void scroll_bar(const Bar& bar, tab::Tab& tab, const Rect& view, Vec2 content, ImDrawList* painter) {
  const float extent = bar.vertical ? view.height() : view.width();
  const float total = bar.vertical ? content.y : content.x;
  float& offset = bar.vertical ? tab.scroll.second : tab.scroll.first;
  ImGuiWindow* window = ImGui::GetCurrentWindow();
  Rect area = bar.vertical ? Rect{view.x1 - 11, view.y0, view.x1, view.y1}
                           : Rect{view.x0, view.y1 - 11, view.x1, view.y1};
  area = area.intersect({window->ClipRect.Min.x, window->ClipRect.Min.y, window->ClipRect.Max.x,
                         window->ClipRect.Max.y});
  if (area.width() <= 0 || area.height() <= 0) return;
  const ImRect bb(iv(area.min()), iv(area.max()));
  const ImGuiID id = window->GetID(bar.name);
  ImGui::ItemAdd(bb, id);
  bool hovered = false, held = false;
  const bool pressed = ImGui::ButtonBehavior(bb, id, &hovered, &held, ImGuiButtonFlags_MouseButtonLeft);
  ImGuiStorage* storage = ImGui::GetStateStorage();
  const ImGuiID dragging_key = ImHashStr("dragging", 0, id);
  const bool was_dragging = storage->GetBool(dragging_key);
  const bool dragging = held && (was_dragging || ImGui::IsMouseDragging(ImGuiMouseButton_Left));
  storage->SetBool(dragging_key, dragging);
  const ImGuiIO& io = ImGui::GetIO();
  if (dragging) offset += (bar.vertical ? io.MouseDelta.y : io.MouseDelta.x) * total / extent;
  // Only the vertical bar jumps on a click.
  if (bar.vertical && pressed && !was_dragging && !dragging && ImGui::IsMousePosValid())
    offset = total * (io.MousePos.y - view.y0) / extent - extent / 2;

  const float length = std::max(extent * extent / total, 30.0f);
  // A NaN thumb position crashes the toolkit's rounding of the thumb's corners.
  const float shown = std::isnan(offset) ? 0.0f : std::clamp(offset, 0.0f, total - extent);
  const float start = (bar.vertical ? view.y0 : view.x0) + shown / (total - extent) * (extent - length);
  const int alpha = (hovered || held) ? std::min(static_cast<int>(std::lround(70 * 1.8)), 255) : 70;
  const ImU32 colour = style::dark_theme() ? rgba(255, 255, 255, alpha) : rgba(0, 0, 0, alpha);
  if (bar.vertical)
    painter->AddRectFilled({view.x1 - 9, start}, {view.x1 - 3, start + length}, colour, 3.0f);
  else
    painter->AddRectFilled({start, view.y1 - 9}, {start + length, view.y1 - 3}, colour, 3.0f);
}

}  // namespace

std::uint32_t canvas_color() {
  const bool dark = style::dark_theme();
  if (style::MODERN) {
    if (style::HIGH_CONTRAST) return rgba(16, 16, 16);
    return dark ? rgba(11, 15, 18) : rgba(227, 231, 234);
  }
  return dark ? rgba(38, 38, 38) : rgba(214, 214, 214);
}


CanvasPointer canvas_pointer() {
  const ImGuiIO& io = ImGui::GetIO();
  const ImGuiContext& g = *ImGui::GetCurrentContext();
  CanvasPointer p;
  if (ImGui::IsMousePosValid(&io.MousePos)) p.at = geom::Vec2{io.MousePos.x, io.MousePos.y};
  if (ImGui::IsMousePosValid(&io.MouseClickedPos[0]))
    p.press_origin = geom::Vec2{io.MouseClickedPos[0].x, io.MouseClickedPos[0].y};
  // The document area's own window is the background layer; anything above it is a float.
  const ImGuiWindow* under = g.HoveredWindow;
  const ImGuiWindow* mine = ImGui::GetCurrentWindowRead();
  p.over_layer = under && mine && under->RootWindow != mine->RootWindow;
  p.pressed = ImGui::IsMouseClicked(ImGuiMouseButton_Left);
  p.released = ImGui::IsMouseReleased(ImGuiMouseButton_Left);
  return p;
}

void apply_cursor(Cursor cursor) {
  CURSOR_REQUEST = cursor;
  switch (cursor) {
    case Cursor::PointingHand: ImGui::SetMouseCursor(ImGuiMouseCursor_Hand); break;
    case Cursor::Text: ImGui::SetMouseCursor(ImGuiMouseCursor_TextInput); break;
    case Cursor::Grab:
    case Cursor::Grabbing:
    case Cursor::Move: ImGui::SetMouseCursor(ImGuiMouseCursor_ResizeAll); break;
    case Cursor::ResizeNwse: ImGui::SetMouseCursor(ImGuiMouseCursor_ResizeNWSE); break;
    case Cursor::ResizeNesw: ImGui::SetMouseCursor(ImGuiMouseCursor_ResizeNESW); break;
    case Cursor::ResizeNs: ImGui::SetMouseCursor(ImGuiMouseCursor_ResizeNS); break;
    case Cursor::ResizeEw: ImGui::SetMouseCursor(ImGuiMouseCursor_ResizeEW); break;
    case Cursor::Default:
    case Cursor::Crosshair:
    case Cursor::ZoomIn: ImGui::SetMouseCursor(ImGuiMouseCursor_Arrow); break;
  }
}


std::shared_ptr<const LaidOut> laid_out(const tab::Tab& tab, bool show_gaps) {
  static std::array<Laid, 12> cache;
  static std::size_t next = 0;
  const LayoutKey key = key_of(tab, show_gaps);
  for (const Laid& l : cache)
    if (l.laid && l.key == key && same_doc(l.doc, tab.doc)) return l.laid;
  auto made = std::make_shared<LaidOut>();
  made->layout = geom::layout(tab, show_gaps, tab.zoom);
  made->pages.reserve(made->layout.pages.size());
  for (const auto& page : made->layout.pages) made->pages.push_back(geom::page_xf(tab, page, {0, 0}));
  Laid& slot = cache[next];
  next = (next + 1) % cache.size();
  slot = Laid{tab.doc, key, made};
  return made;
}

std::optional<float> zoom_for_mode(const tab::Tab& tab, const Rect& view, bool show_gaps) {
  if (tab.zoom_mode == prefs::ZoomMode::Custom || !tab.doc) return std::nullopt;
  if (tab.zoom_mode == prefs::ZoomMode::ActualSize) return 1.0f;
  const float g = geom::gap(show_gaps);
  const auto row = row_of(rows_of(tab), tab.page);
  auto [w, h] = geom::row_size(*tab.doc, tab.rotation, row, g);
  if (geom::is_two_up(tab.layout)) {
    const auto [left, right] = geom::two_up_halves(tab, row);
    w = g + 2 * std::max(left, right);
  }
  return fit_zoom(tab.zoom_mode, view.width(), view.height(), w, h);
}

std::optional<float> fit_zoom(prefs::ZoomMode mode, float view_w, float view_h, float w, float h) {
  if (mode == prefs::ZoomMode::ActualSize) return 1.0f;
  if (!(w > 0) || !(h > 0)) return std::nullopt;
  const float a = std::max(view_w - kFitMargin, kFitMin);
  const float b = std::max(view_h - kFitMargin, kFitMin);
  switch (mode) {
    case prefs::ZoomMode::FitPage: return std::min(a / w, b / h);
    case prefs::ZoomMode::FitWidth: return a / w;
    case prefs::ZoomMode::FitHeight: return b / h;
    case prefs::ZoomMode::FitVisible: return std::max(view_w - 8, kFitMin) / w;
    default: return std::nullopt;
  }
}

void apply_wheel(tab::Tab& tab, const Rect& view, std::optional<Vec2> pointer, Vec2 delta,
                 float zoom_factor, bool command, bool show_gaps) {
  if (std::abs(zoom_factor - 1.0f) > 0.0001f) {
    const float z = clamp_zoom(zoom_factor * tab.zoom);
    tab.zoom_mode = prefs::ZoomMode::Custom;
    anchor_zoom(tab, view, pointer, show_gaps, z);
    return;
  }
  if ((delta.x == 0 && delta.y == 0) || command) return;
  tab.scroll.first -= delta.x;
  tab.scroll.second -= delta.y;
  if (scrolls(tab.layout)) return;
  const float content_height = laid_out(tab, show_gaps)->layout.size.y;
  const auto& rows = rows_of(tab);
  std::size_t i = 0;
  for (std::size_t r = 0; r < rows.size(); ++r)
    if (std::find(rows[r].begin(), rows[r].end(), tab.spread) != rows[r].end()) {
      i = r;
      break;
    }
  const float bottom = std::max(content_height - view.height(), 0.0f);
  if (delta.y < -20 && tab.scroll.second >= bottom && i + 1 < rows.size() && !rows[i + 1].empty()) {
    tab.spread = *std::min_element(rows[i + 1].begin(), rows[i + 1].end());
    tab.scroll.second = 0;
  } else if (i > 0 && i < rows.size() && tab.scroll.second <= 0 && delta.y > 20 && !rows[i - 1].empty()) {
    tab.spread = *std::min_element(rows[i - 1].begin(), rows[i - 1].end());
    tab.scroll.second = std::numeric_limits<float>::max();
  }
}

namespace {

// The page of the view whose widget has the keyboard in this frame; 0 for none.
ImGuiID KEYED_VIEW = 0;

bool arrow(ImGuiKey key) {
  const int index = ImGui::GetKeyIndex(key);
  return index >= 0 && ImGui::IsKeyPressed(index, true);
}

// The keys of the page with the keyboard focus: with a placing tool the arrows move the point
// Enter places its mark at, otherwise Up and Down scroll. Returns that point.
Vec2 page_keys(tab::Tab& tab, tools::Tool tool, ViewInteraction& interaction, const Rect& view) {
  const ImGuiIO& io = ImGui::GetIO();
  const Vec2 centre{(view.x0 + view.x1) / 2, (view.y0 + view.y1) / 2};
  const bool plain = !io.KeyCtrl && !io.KeyAlt && !io.KeySuper;
  if (plain && tools::places_by_click(tool)) {
    const float step = io.KeyShift ? 2.0f : 16.0f;
    Vec2& p = interaction.key_point;
    if (arrow(ImGuiKey_LeftArrow)) p.x -= step;
    if (arrow(ImGuiKey_RightArrow)) p.x += step;
    if (arrow(ImGuiKey_UpArrow)) p.y -= step;
    if (arrow(ImGuiKey_DownArrow)) p.y += step;
    const float half_w = std::max(view.width() / 2 - 4, 0.0f), half_h = std::max(view.height() / 2 - 4, 0.0f);
    p.x = std::clamp(p.x, -half_w, half_w);
    p.y = std::clamp(p.y, -half_h, half_h);
  } else if (plain) {
    const float line = 3 * ImGui::GetTextLineHeight();
    if (arrow(ImGuiKey_UpArrow)) tab.scroll.second -= line;
    if (arrow(ImGuiKey_DownArrow)) tab.scroll.second += line;
  }
  return {centre.x + interaction.key_point.x, centre.y + interaction.key_point.y};
}

}  // namespace

bool arrows_move_point(const app::QuorselApp& app) {
  return KEYED_VIEW != 0 && tools::places_by_click(app.tool) && app_a11y::keyboard_focus_on(KEYED_VIEW);
}

ViewOutput show(tab::Tab& tab, render_pool::RenderPool& pool, const prefs::Prefs& prefs,
                const app::QuorselApp& app, tools::Tool& tool, ViewInteraction& interaction,
                tools::ToolState& tool_state) {
  ViewOutput out;
  ImGuiIO& io = ImGui::GetIO();
  const double now = app.toolkit->input_time();

  // The view widget over all the space the region offers.
  ImGuiWindow* window = ImGui::GetCurrentWindow();
  const ImVec2 pos = ImGui::GetCursorScreenPos();
  const ImVec2 avail = ImGui::GetContentRegionAvail();
  const ImVec2 size{std::max(avail.x, 1.0f), std::max(avail.y, 1.0f)};
  const ImRect bb(pos, {pos.x + size.x, pos.y + size.y});
  const ImGuiID id = window->GetID("view");
  ImGui::ItemSize(size);
  const bool added = ImGui::ItemAdd(bb, id);
  bool hovered = false, held = false;
  bool pressed = false;
  if (added) {
    // Overlap lets the scroll bars, submitted later, take the pointer from the view.
    pressed = ImGui::ButtonBehavior(bb, id, &hovered, &held,
                                    ImGuiButtonFlags_MouseButtonLeft | ImGuiButtonFlags_MouseButtonRight |
                                        ImGuiButtonFlags_MouseButtonMiddle | ImGuiButtonFlags_AllowItemOverlap);
    ImGui::SetItemAllowOverlap();
    // The page takes the keyboard focus like a control; Enter there is a click of the tool.
    app_a11y::page_stop();
  }
  const bool by_keys = added && GImGui->NavActivateId == id;
  PointerInput input = read_response(id, pressed, hovered, now);
  const Rect R{bb.Min.x, bb.Min.y, bb.Max.x, bb.Max.y};
  std::optional<Vec2> key_point;
  if (added && app_a11y::keyboard_focus_on(id)) {
    KEYED_VIEW = id;
    key_point = page_keys(tab, tool, interaction, R);
    if (by_keys) {
      input.interact_pos = *key_point;
      input.hover_pos = *key_point;
      input.press_origin = *key_point;
    }
  } else if (KEYED_VIEW == id) {
    KEYED_VIEW = 0;
  }
  const float W = R.width(), H = R.height();
  out.rect = R;

  ImDrawList* painter = ImGui::GetWindowDrawList();
  painter->PushClipRect(bb.Min, bb.Max, true);
  painter->AddRectFilled(bb.Min, bb.Max, canvas_color());

  // A zoom that is not a number or out of bounds would lay every page out at NaN; a spread
  // beyond the document (pages deleted under a page-at-a-time view) would lay out none.
  if (!(tab.zoom >= geom::kMinZoom && tab.zoom <= geom::kMaxZoom))
    tab.zoom = std::isnan(tab.zoom) ? 1.0f : clamp_zoom(tab.zoom);
  if (!scrolls(tab.layout) && tab.doc && tab.doc->page_count() > 0) {
    const auto& rows = rows_of(tab);
    if (std::none_of(rows.begin(), rows.end(), [&](const geom::Row& r) {
          return std::find(r.begin(), r.end(), tab.spread) != r.end();
        }))
      tab.spread = geom::layout_kind_spread_start(tab, std::min(tab.spread, tab.doc->page_count() - 1));
  }

  // Zoom mode. Compared after the bounds anchor_zoom keeps: a fit beyond them would
  // otherwise re-anchor, laying everything out twice, on every frame.
  if (auto z = zoom_for_mode(tab, R, prefs.show_gaps); z && std::abs(clamp_zoom(*z) - tab.zoom) > 0.0001f)
    anchor_zoom(tab, R, Vec2{(R.x0 + R.x1) / 2, R.y0 + 1}, prefs.show_gaps, *z);

  // Wheel and pinch; Ctrl and the wheel stand for the pinch.
  if (input.hover_pos && R.contains(*input.hover_pos) &&
      (hovered || ImGui::IsWindowHovered(ImGuiHoveredFlags_AllowWhenBlockedByActiveItem))) {
    const float unit = std::min(5.0f * ImGui::GetFontSize(), 0.67f * io.DisplaySize.y);
    Vec2 delta{io.MouseWheelH * unit, io.MouseWheel * unit};
    float factor = 1.0f;
    if (io.KeyCtrl) {
      factor = std::exp(delta.y / 200.0f);
      delta.y = 0;
    }
    apply_wheel(tab, R, input.hover_pos, delta, factor, io.KeyCtrl, prefs.show_gaps);
  }

  // Automatic scrolling.
  if (tab.auto_scroll.on) {
    tab.scroll.second += tab.auto_scroll.speed * std::min(io.DeltaTime, 0.1f) * 60.0f;
    app.toolkit->request();
  }

  // A pending jump.
  take_nav_target(tab, R, prefs.show_gaps);

  // Layout and origin.
  const auto laid = laid_out(tab, prefs.show_gaps);
  const Vec2 content = laid->layout.size;
  const bool fitting = tab.zoom_mode == prefs::ZoomMode::FitPage || tab.zoom_mode == prefs::ZoomMode::FitWidth ||
                       tab.zoom_mode == prefs::ZoomMode::FitHeight || tab.zoom_mode == prefs::ZoomMode::FitVisible;
  if (fitting && content.x > W)
    if (const Rect* r = laid->layout.find(tab.page)) tab.scroll.first = (r->x0 + r->x1) / 2 - W / 2;
  clamp_scroll(tab, R, content);
  const Vec2 origin = geom::content_origin(R, content, tab.scroll);
  out.pages = laid->pages;
  for (auto& xf : out.pages) xf.rect = xf.rect.translate(origin);

  // Current page.
  follow_current_page(tab, R, out.pages);

  // Colours.
  const PageColors colors = page_colors(prefs);
  const std::uint64_t variant = render_pool::variant(1, colors.replacement);
  const ImU32 paper = rgba(colors.paper[0], colors.paper[1], colors.paper[2]);

  // Painting, half a view ahead in every direction.
  const Rect band = R.expand(H / 2);
  const float scale = prefs.resolution_scale * io.DisplayFramebufferScale.x * tab.zoom;
  const int max_side = static_cast<int>(pool.max_texture_side());
  for (const auto& xf : out.pages) {
    if (!xf.rect.intersects(band)) continue;
    const bool seen = xf.rect.intersects(R);
    if (seen) {
      const Rect shadow = xf.rect.translate({1.5f, 2.0f});
      painter->AddRectFilled(iv(shadow.min()), iv(shadow.max()), rgba(0, 0, 0, 60));
      painter->AddRectFilled(iv(xf.rect.min()), iv(xf.rect.max()), paper);
    }
    paint_page(painter, pool, tab, xf, R, colors.paper, colors.replacement, variant, scale, max_side);
    if (seen) {
      const Rect edge = xf.rect.expand(0.25f);
      stroke_rect(painter, edge, rgba(0, 0, 0, 80), 0.0f, 0.5f);
    }
  }

  // Overlays.
  draw_overlays(painter, tab, prefs, app, tool, R, out.pages);
  if (key_point && tools::places_by_click(tool)) {
    // Where Enter places the tool's mark.
    const ImVec2 c{key_point->x, key_point->y};
    const ImU32 ink = rgba(0, 84, 200);
    painter->AddCircle(c, 7, ink, 0, 2);
    painter->AddLine({c.x - 12, c.y}, {c.x + 12, c.y}, ink, 1.5f);
    painter->AddLine({c.x, c.y - 12}, {c.x, c.y + 12}, ink, 1.5f);
  }

  // The pointer on a page. The record is the window's, shared by its panes and tiles: it is
  // emptied by the first view of a frame and set only by the view under the pointer, whose
  // pages may reach under its neighbours.
  if (interaction.hover_frame != ImGui::GetFrameCount()) {
    interaction.hover_frame = ImGui::GetFrameCount();
    interaction.hover.reset();
  }
  if (input.hover_pos && R.contains(*input.hover_pos)) {
    interaction.hover.reset();
    for (const auto& xf : out.pages)
      if (xf.rect.contains(*input.hover_pos)) {
        interaction.hover = Hover{xf.page, xf.s2u(*input.hover_pos)};
        break;
      }
  }
  interaction.hover_text.reset();

  // The active tool's canvas first; what it leaves of the pointer is the view's.
  if (!tool_state.editing_mode) {
    tools::Painter marks;
    marks.draw = painter;
    const bool consumed = tools::canvas(tab, prefs, tool, tool_state, out.pages, input, marks, R, out.events);
    std::optional<Cursor> cursor = marks.cursor;
    if (!consumed) {
      app::Clipboard* clipboard = app.clipboard;
      const auto own = handle_pointer(tab, prefs, tool, interaction, R, out.pages, input, painter, clipboard,
                                      out.events);
      if (!cursor) cursor = own;
    }
    if (cursor) apply_cursor(*cursor);
    if (marks.tooltip) interaction.hover_text = std::move(marks.tooltip);
    // Not through a popup or another window over the view.
    if (interaction.hover_text && hovered) ImGui::SetTooltip("%s", interaction.hover_text->c_str());
  }

  // Snapshot confirmation.
  if (interaction.flash) {
    if (now - interaction.flash->start < 0.6) {
      const Rect r = interaction.flash->rect.expand(-1.0f);
      stroke_rect(painter, r, rgba(0, 120, 215), 0.0f, 2.0f);
      app.toolkit->request();
    } else {
      interaction.flash.reset();
    }
  }
  painter->PopClipRect();

  // Scroll bars.
  if (content.y > H) scroll_bar({"vscroll", true}, tab, R, content, painter);
  if (content.x > W) scroll_bar({"hscroll", false}, tab, R, content, painter);

  return out;
}

}  // namespace tirven::view
