#include "app/view/panes/panes.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <utility>

#include <imgui.h>
#include <imgui_internal.h>

#include "app/shell/chrome/fit_text.h"
#include "app/shell/chrome/glyphs.h"
#include "app/sign/signatures/signatures_pane.h"
#include "app/shell/commands/ext.h"
#include "app/document/tabs/app.h"
#include "app/document/tabs/tab.h"
#include "app/shell/window/a11y.h"
#include "app/shell/style/style.h"
#include "app/shell/window/window_ui.h"
#include "app/view/page_view/view.h"
#include "core/document/document.h"
#include "core/content/render.h"

namespace tirven::panes {

namespace a11y = app_a11y;
using quorsel_core::outline::OutlineItem;

namespace {

constexpr double kNotGiven = std::numeric_limits<double>::quiet_NaN();


std::string path_id(const Path& path) {
  std::string s;
  for (std::size_t i : path) {
    s += std::to_string(i);
    s += '.';
  }
  return s;
}

void append_rows(const std::vector<OutlineItem>& items, Path& path, const ExpansionOf& expanded,
                 std::vector<BookmarkRow>& rows) {
  for (std::size_t i = 0; i < items.size(); ++i) {
    const OutlineItem& item = items[i];
    path.push_back(i);
    BookmarkRow row;
    row.item = &item;
    row.path = path;
    row.key = key_of(item, path);
    row.page = bookmark_page(item);
    const bool open = !item.children.empty() && expanded(row.key, path, item.open);
    row.expanded = open;
    rows.push_back(std::move(row));
    if (open) append_rows(item.children, path, expanded, rows);
    path.pop_back();
  }
}

// The heading: a plain label at 15 points.
void pane_heading(Pane pane) {
  const float body = style::text_size(style::TextStyle::Body, style::MODERN);
  ImGui::SetWindowFontScale(15.0f / body);
  a11y::text(heading(pane));
  ImGui::SetWindowFontScale(1.0f);
}

// A small icon button with its hover text as accessible name. Buttons after the first of a
// row follow on the same line while they fit, so that a narrow pane wraps its toolbar.
bool tool_button(const std::string& glyph, const char* id, std::string_view hover, bool enabled, bool first = false) {
  const ImGuiStyle& st = ImGui::GetStyle();
  const float width = ImGui::CalcTextSize(glyph.c_str()).x + 2 * st.FramePadding.x;
  if (!first) {
    const float right = ImGui::GetWindowPos().x + ImGui::GetWindowContentRegionMax().x;
    if (ImGui::GetItemRectMax().x + st.ItemSpacing.x + width <= right) ImGui::SameLine();
  }
  ImGui::BeginDisabled(!enabled);
  const std::string label = glyph + "##" + id;
  const bool clicked = a11y::small_button(label.c_str());
  a11y::name(hover);
  a11y::tooltip(hover);
  ImGui::EndDisabled();
  return clicked && enabled;
}

}  // namespace

std::string_view heading(Pane pane) {
  switch (pane) {
    case Pane::Thumbnails: return "Page Thumbnails";
    case Pane::Bookmarks: return "Bookmarks";
    case Pane::Attachments: return "Attachments";
    case Pane::Layers: return "Layers";
    case Pane::Destinations: return "Destinations";
    case Pane::Comments: return "Comments";
    case Pane::Signatures: return "Signatures";
    case Pane::Search: return "Search";
    case Pane::Articles: return "Articles";
  }
  return "";
}

BookmarkKey key_of(const OutlineItem& item, const Path& path) {
  if (item.obj) return {item.obj->num, item.obj->generation};
  return {static_cast<std::uint32_t>(path.size()), 0};
}

std::vector<BookmarkRow> bookmark_rows(const std::vector<OutlineItem>& outline, const ExpansionOf& expanded) {
  std::vector<BookmarkRow> rows;
  Path path;
  append_rows(outline, path, expanded, rows);
  return rows;
}

std::optional<std::size_t> bookmark_page(const OutlineItem& item) {
  if (item.dest) return item.dest->page;
  if (item.action)
    if (const auto* go = std::get_if<quorsel_core::action::Action::GoTo>(&item.action->action.value))
      return go->destination.page;
  return std::nullopt;
}

act::GoTo go_to_of(const quorsel_core::dest::Destination& d) {
  namespace dest = quorsel_core::dest;
  act::GoTo g;
  g.page = d.page;
  std::visit(
      [&](const auto& k) {
        using K = std::decay_t<decltype(k)>;
        if constexpr (std::is_same_v<K, dest::DestKind::Xyz>) {
          g.position = std::pair{k.left.value_or(0.0), k.top.value_or(kNotGiven)};
          if (k.zoom) g.zoom = static_cast<float>(*k.zoom);
        } else if constexpr (std::is_same_v<K, dest::DestKind::FitH> || std::is_same_v<K, dest::DestKind::FitBH>) {
          if (k.top) g.position = std::pair{0.0, *k.top};
        } else if constexpr (std::is_same_v<K, dest::DestKind::FitR>) {
          g.position = std::pair{k.left, k.top};
        }
      },
      d.kind.value);
  return g;
}

std::optional<std::array<std::uint8_t, 3>> bookmark_colour(const OutlineItem& item) {
  if (!item.color) return std::nullopt;
  const auto& c = *item.color;
  if (c[0] == 0 && c[1] == 0 && c[2] == 0) return std::nullopt;
  std::array<std::uint8_t, 3> out{};
  for (std::size_t i = 0; i < 3; ++i) {
    const float v = std::isfinite(c[i]) ? std::clamp(c[i] * 255.0f, 0.0f, 255.0f) : 0.0f;
    out[i] = static_cast<std::uint8_t>(v);
  }
  return out;
}

BookmarkLook bookmark_look(const OutlineItem& item) { return {item.bold, item.italic, bookmark_colour(item)}; }

const OutlineItem* item_at(const std::vector<OutlineItem>& outline, const Path& path) {
  const std::vector<OutlineItem>* list = &outline;
  const OutlineItem* item = nullptr;
  for (std::size_t i : path) {
    if (i >= list->size()) return nullptr;
    item = &(*list)[i];
    list = &item->children;
  }
  return item;
}

BookmarkTools bookmark_tools(const std::vector<OutlineItem>& outline, const std::optional<Path>& selected) {
  BookmarkTools t;
  if (!selected || selected->empty() || !item_at(outline, *selected)) return t;
  const Path& p = *selected;
  const Path parent(p.begin(), p.end() - 1);
  const std::size_t siblings = parent.empty() ? outline.size() : item_at(outline, parent)->children.size();
  t.rename = t.remove = t.set_destination = true;
  t.up = t.indent = p.back() > 0;
  t.down = p.back() + 1 < siblings;
  t.outdent = p.size() >= 2;
  return t;
}

PaneState& pane_state(app::QuorselApp& app) { return ext::state<PaneState>(app); }

// ---- the bookmark pane

namespace {

using Kind = bookmark_edit::BookmarkOp::Kind;

void push_op(std::vector<PaneAction>& out, Kind kind, const Path& path) {
  out.push_back(act::ChangeBookmarks{bookmark_edit::BookmarkOp{kind, path, {}}});
}

void bookmark_toolbar(const std::vector<OutlineItem>& outline, bookmark_edit::PaneState& marks, std::uint64_t tab,
                      std::vector<PaneAction>& out) {
  // Every button acts on the selection as the frame began.
  const std::optional<Path> selected = marks.selected_in(tab);
  const BookmarkTools can = bookmark_tools(outline, selected);
  const Path path = selected.value_or(Path{});
  ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, {2, ImGui::GetStyle().ItemSpacing.y});
  ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, {4, ImGui::GetStyle().FramePadding.y});
  if (tool_button(chrome::utf8(chrome::icon::kPlus), "bm-add", "New bookmark for the current view", true, true))
    out.push_back(act::ChangeBookmarks{bookmark_edit::BookmarkOp{Kind::Add, {}, {}}});
  if (tool_button("\u270F", "bm-rename", "Rename", can.rename)) {
    const OutlineItem* item = item_at(outline, path);
    marks.bind(tab);
    marks.rename = bookmark_edit::RenameState{path, item ? item->title : std::string()};
  }
  if (tool_button(chrome::utf8(chrome::icon::kDelete), "bm-delete", "Delete", can.remove)) push_op(out, Kind::Delete, path);
  if (tool_button(chrome::utf8(chrome::icon::kUp), "bm-up", "Move up", can.up)) push_op(out, Kind::MoveUp, path);
  if (tool_button(chrome::utf8(chrome::icon::kDown), "bm-down", "Move down", can.down))
    push_op(out, Kind::MoveDown, path);
  if (tool_button("\u21E5", "bm-indent", "Make child of the bookmark above", can.indent))
    push_op(out, Kind::Indent, path);
  if (tool_button("\u21E4", "bm-outdent", "Move out one level", can.outdent)) push_op(out, Kind::Outdent, path);
  if (tool_button(chrome::utf8(chrome::icon::kTarget), "bm-target", "Set destination to the current view",
                  can.set_destination))
    push_op(out, Kind::SetDestination, path);
  ImGui::PopStyleVar(2);
}

// What a click on a bookmark asks for: its destination, or a copy of its actions.
void push_navigation(const OutlineItem& item, std::vector<PaneAction>& out) {
  if (item.dest) {
    out.push_back(go_to_of(*item.dest));
  } else if (item.action) {
    out.push_back(act::RunChain{*item.action});
  }
}

// The bookmark's look's font: strong for bold.
ImFont* title_font(const BookmarkLook& look) {
  if (look.strong)
    if (ImFont* strong = style::font(style::TextStyle::Heading)) return strong;
  return ImGui::GetFont();
}

// The title drawn over the row, `shown` of it: strong for bold, slanted for italic, in the
// bookmark's colour.
void draw_title(const OutlineItem& item, std::string_view shown, ImVec2 at) {
  const BookmarkLook look = bookmark_look(item);
  ImDrawList* dl = ImGui::GetWindowDrawList();
  ImFont* font = title_font(look);
  const float size = ImGui::GetFontSize();
  ImU32 colour = ImGui::GetColorU32(ImGuiCol_Text);
  if (const auto& c = look.colour) colour = IM_COL32((*c)[0], (*c)[1], (*c)[2], 255);
  const int first = dl->VtxBuffer.Size;
  dl->AddText(font, size, at, colour, shown.data(), shown.data() + shown.size());
  if (look.slanted) {
    // No italic face is installed: slant the glyphs' quads instead.
    const float base = at.y + size;
    for (int i = first; i < dl->VtxBuffer.Size; ++i) dl->VtxBuffer[i].pos.x += (base - dl->VtxBuffer[i].pos.y) * 0.2f;
  }
}

}  // namespace

void bookmarks(tab::Tab& tab, PaneState& state, std::vector<PaneAction>& out) {
  static const std::vector<OutlineItem> kNone;
  const std::vector<OutlineItem>& outline = tab.outline ? *tab.outline : kNone;
  bookmark_edit::PaneState& marks = state.bookmarks;
  bookmark_toolbar(outline, marks, tab.id, out);
  if (outline.empty()) {
    chrome::fit::note("This document has no bookmarks.");
    return;
  }
  if (!a11y::begin_child("bookmarks", {0, 0})) {
    a11y::end_child();
    return;
  }
  ImGuiStorage* storage = ImGui::GetStateStorage();
  auto toggle_id = [](const BookmarkKey& key, const Path& path) {
    const std::string id = "bm" + std::to_string(key.first) + "/" + std::to_string(key.second) + "/" + path_id(path);
    return ImGui::GetID(id.c_str());
  };
  BookmarkCache& cache = state.bookmark_cache;
  if (cache.stale || cache.outline != tab.outline || cache.tab != tab.id || cache.generation != tab.generation) {
    cache.outline = tab.outline;
    cache.tab = tab.id;
    cache.generation = tab.generation;
    cache.rows = bookmark_rows(outline, [&](const BookmarkKey& key, const Path& path, bool own) {
      const bool first = state.bookmark_open.try_emplace(key, own).first->second;
      return storage->GetInt(toggle_id(key, path), first ? 1 : 0) != 0;
    });
    cache.stale = false;
  }
  const std::optional<Path> selected = marks.selected_in(tab.id);
  const bookmark_edit::RenameState* renaming = marks.rename_in(tab.id);
  const ImGuiStyle& st = ImGui::GetStyle();
  const float toggle = 18;
  const float indent = st.IndentSpacing;
  const float row_height = ImGui::GetTextLineHeight();
  // Rows stop at the pane's edge and start after their expand button, not half a gap beyond.
  const ImGuiSelectableFlags kRowFlags =
      static_cast<ImGuiSelectableFlags>(ImGuiSelectableFlags_AllowDoubleClick) | ImGuiSelectableFlags_NoPadWithHalfSpacing;
  const auto& rows = cache.rows;
  ImGuiListClipper clipper;
  clipper.Begin(static_cast<int>(rows.size()), ImGui::GetTextLineHeightWithSpacing());
  if (renaming) {
    // The title field must be drawn to take the keyboard, wherever the list is scrolled.
    for (std::size_t i = 0; i < rows.size(); ++i)
      if (rows[i].path == renaming->path) clipper.ForceDisplayRangeByIndices(static_cast<int>(i), static_cast<int>(i) + 1);
  }
  bool expansion_changed = false;
  while (clipper.Step()) {
    for (int r = clipper.DisplayStart; r < clipper.DisplayEnd; ++r) {
      const BookmarkRow& row = rows[static_cast<std::size_t>(r)];
      const OutlineItem& item = *row.item;
      const std::string id = path_id(row.path);
      ImGui::SetCursorPosX(st.WindowPadding.x + static_cast<float>(row.path.size() - 1) * indent);
      if (!item.children.empty()) {
        const std::string tid = "##tgl" + id;
        // The row is the one Tab stop; Right and Left open and close it from the keyboard.
        ImGui::PushItemFlag(ImGuiItemFlags_NoTabStop, true);
        if (a11y::invisible_button(tid.c_str(), {toggle, row_height}, 0, a11y::Role::Button)) {
          storage->SetInt(toggle_id(row.key, row.path), row.expanded ? 0 : 1);
          expansion_changed = true;
        }
        ImGui::PopItemFlag();
        a11y::name((row.expanded ? "Collapse " : "Expand ") + item.title);
        const ImVec2 mn = ImGui::GetItemRectMin();
        const float cx = mn.x + toggle / 2, cy = mn.y + row_height / 2, h = row_height * 0.25f;
        ImDrawList* dl = ImGui::GetWindowDrawList();
        const ImU32 col = ImGui::GetColorU32(ImGuiCol_Text);
        if (row.expanded)
          dl->AddTriangleFilled({cx - h, cy - h * 0.6f}, {cx + h, cy - h * 0.6f}, {cx, cy + h * 0.8f}, col);
        else
          dl->AddTriangleFilled({cx - h * 0.6f, cy - h}, {cx - h * 0.6f, cy + h}, {cx + h * 0.8f, cy}, col);
        ImGui::SameLine(0, 0);
      } else {
        ImGui::Dummy({toggle, row_height});
        ImGui::SameLine(0, 0);
      }
      if (renaming && renaming->path == row.path) {
        std::string& text = marks.rename->title;
        const std::string fid = "##title" + id;
        if (ImGui::GetActiveID() != ImGui::GetID(fid.c_str())) ImGui::SetKeyboardFocusHere();
        ImGui::SetNextItemWidth(-FLT_MIN);
        const bool enter = a11y::input_text(fid.c_str(), &text,
                                            ImGuiInputTextFlags_AutoSelectAll | ImGuiInputTextFlags_EnterReturnsTrue);
        a11y::name("Bookmark title");
        if (enter) {
          out.push_back(act::ChangeBookmarks{bookmark_edit::BookmarkOp{Kind::Rename, row.path, text}});
          marks.rename.reset();
          renaming = nullptr;
        } else if (ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Escape), false)) {
          marks.rename.reset();
          renaming = nullptr;
        }
        continue;
      }
      const bool chosen = selected ? *selected == row.path : (row.page && *row.page == tab.page);
      const std::string sid = "##bm" + id;
      const ImVec2 at = ImGui::GetCursorScreenPos();
      // A title longer than the row ends in an ellipsis; the whole shows on hover.
      const BookmarkLook look = bookmark_look(item);
      const float size = ImGui::GetFontSize();
      const float room = ImGui::GetContentRegionAvail().x - (look.slanted ? size * 0.2f : 0.0f);
      const chrome::fit::Fitted title = chrome::fit::fit(item.title, room, title_font(look), size);
      const bool clicked =
          a11y::selectable(sid.c_str(), chosen, kRowFlags, {0, row_height});
      a11y::name(title.whole);
      chrome::fit::explain(title);
      a11y::row(a11y::Role::TreeItem, item.children.empty() ? std::nullopt : std::optional<bool>(row.expanded));
      if (!item.children.empty() && (row.expanded ? a11y::focused_key(ImGuiKey_LeftArrow)
                                                  : a11y::focused_key(ImGuiKey_RightArrow))) {
        storage->SetInt(toggle_id(row.key, row.path), row.expanded ? 0 : 1);
        expansion_changed = true;
      }
      draw_title(item, title.shown, at);
      if (clicked) {
        marks.bind(tab.id);
        marks.selected = row.path;
        push_navigation(item, out);
        if (ImGui::IsMouseDoubleClicked(0)) marks.rename = bookmark_edit::RenameState{row.path, item.title};
      }
    }
  }
  if (expansion_changed) cache.stale = true;
  a11y::end_child();
}

// ---- the thumbnail pane

ThumbGrid thumb_grid(float width, float size, std::size_t pages) {
  ThumbGrid g;
  const float per = size + 16;
  const float fit = per > 0 ? std::floor(width / per) : 1;
  g.columns = fit >= 1 && std::isfinite(fit) ? static_cast<std::size_t>(fit) : 1;
  g.rows = (pages + g.columns - 1) / g.columns;
  g.row_height = size * 1.35f + 24;
  return g;
}

std::pair<std::size_t, std::size_t> visible_rows(float top, float bottom, float step, std::size_t rows) {
  if (step <= 0 || rows == 0) return {0, 0};
  const auto limit = [&](double v) {
    return static_cast<std::size_t>(std::clamp(v, 0.0, static_cast<double>(rows)));
  };
  const std::size_t first = limit(std::floor(static_cast<double>(top) / step));
  const std::size_t last = limit(std::ceil(static_cast<double>(bottom) / step) + 1);
  return {first, std::max(first, last)};
}

std::pair<float, float> thumb_page_size(const quorsel_core::document::Document& doc, std::size_t page) {
  const auto* info = doc.page(page);
  if (!info) return {612, 792};
  const auto& m = info->media_box;
  const auto& c = info->crop_box;
  const double x0 = std::max(std::min(m.x0, m.x1), std::min(c.x0, c.x1));
  const double x1 = std::min(std::max(m.x0, m.x1), std::max(c.x0, c.x1));
  const double y0 = std::max(std::min(m.y0, m.y1), std::min(c.y0, c.y1));
  const double y1 = std::min(std::max(m.y0, m.y1), std::max(c.y0, c.y1));
  double w = std::max(x1 - x0, 0.0), h = std::max(y1 - y0, 0.0);
  if (!(w > 1.0 / 4096) || !(h > 1.0 / 4096)) w = 595.28, h = 841.89;
  if (info->rotation == 90 || info->rotation == 270) std::swap(w, h);
  return {static_cast<float>(std::max(w, 1.0)), static_cast<float>(std::max(h, 1.0))};
}

ThumbPicture thumb_picture(std::pair<float, float> page, float size, float pixels_per_point) {
  ThumbPicture p;
  const float box_h = size * 1.3f;
  const float scale = std::min(size / page.first, box_h / page.second);
  p.width = page.first * scale;
  p.height = page.second * scale;
  p.x = (size - p.width) / 2;
  p.y = (box_h - p.height) / 2;
  const view::Snapped snapped = view::snap_scale(scale * pixels_per_point);
  p.render_scale = snapped.scale;
  p.scale_milli = snapped.milli;
  return p;
}

render_pool::Key thumb_key(const tab::Tab& tab, std::size_t page, std::uint32_t scale_milli, std::uint64_t variant) {
  return render_pool::Key{.doc = tab.id, .generation = tab.generation, .page = page, .variant = variant,
                          .scale_milli = scale_milli, .tile = std::nullopt};
}

void thumbnails(tab::Tab& tab, const Inputs& in, PaneState& state, std::vector<PaneAction>& out) {
  if (state.thumb_size == 0) state.thumb_size = 110;
  ImGui::AlignTextToFramePadding();
  a11y::text("Size");
  ImGui::SameLine();
  ImGui::SetNextItemWidth(-FLT_MIN);
  a11y::slider_float("##thumb-size", &state.thumb_size, 60, 220, "%.0f");
  a11y::name("Thumbnail size");
  state.thumb_size = std::clamp(state.thumb_size, 60.0f, 220.0f);
  const float w = state.thumb_size;
  const std::size_t pages = tab.doc->page_count();
  const ThumbGrid grid = thumb_grid(ImGui::GetContentRegionAvail().x, w, pages);
  const float spacing = ImGui::GetStyle().ItemSpacing.y;
  const float step = grid.row_height + spacing;

  const view::PageColors colors = in.prefs ? view::page_colors(*in.prefs) : view::PageColors{};
  const std::uint64_t variant = render_pool::variant(1, colors.replacement);
  const prefs::Rgb paper = colors.paper;
  const auto replacement = colors.replacement;

  if (!a11y::begin_child("thumbnails", {0, 0})) {
    a11y::end_child();
    return;
  }
  const ImVec2 origin = ImGui::GetCursorPos();
  const float top = ImGui::GetScrollY() - origin.y;
  const auto [first, last] = visible_rows(top, top + ImGui::GetWindowHeight(), step, grid.rows);
  ImDrawList* dl = ImGui::GetWindowDrawList();
  const float body = style::text_size(style::TextStyle::Body, style::MODERN);
  for (std::size_t row = first; row < last; ++row) {
    ImGui::SetCursorPos({origin.x, origin.y + static_cast<float>(row) * step});
    for (std::size_t col = 0; col < grid.columns; ++col) {
      const std::size_t page = row * grid.columns + col;
      if (page >= pages) break;
      if (col > 0) ImGui::SameLine();
      const std::string label = page < tab.page_labels.size() ? tab.page_labels[page] : std::string();
      ImGui::BeginGroup();
      const ImVec2 cell = ImGui::GetCursorScreenPos();
      ImGui::Dummy({w + 8, 0});
      ImGui::SetCursorScreenPos({cell.x + 4, cell.y});
      const std::string id = "##thumb" + std::to_string(page);
      const bool clicked = a11y::invisible_button(id.c_str(), {w, w * 1.3f}, 0, a11y::Role::Button);
      a11y::name("Go to page " + label);
      const ImVec2 box = ImGui::GetItemRectMin();
      const ThumbPicture pic = thumb_picture(thumb_page_size(*tab.doc, page), w, in.pixels_per_point);
      const ImVec2 p0{box.x + pic.x, box.y + pic.y};
      const ImVec2 p1{p0.x + pic.width, p0.y + pic.height};
      dl->AddRectFilled(p0, p1, IM_COL32(255, 255, 255, 255));
      if (in.pool) {
        const float scale = pic.render_scale;
        auto texture = in.pool->get(thumb_key(tab, page, pic.scale_milli, variant), tab.display, [scale, paper, replacement] {
          quorsel_core::render::RenderOptions o;
          o.scale = scale;
          o.background = {paper[0], paper[1], paper[2], 255};
          o.color_replacement = replacement;
          o.with_annotations = true;
          return o;
        });
        if (texture && *texture) dl->AddImage((*texture)->im_texture(), p0, p1);
      }
      if (page == tab.page)
        dl->AddRect({p0.x - 1.25f, p0.y - 1.25f}, {p1.x + 1.25f, p1.y + 1.25f}, IM_COL32(0, 120, 215, 255), 0, 0, 2.5f);
      else
        dl->AddRect({p0.x - 0.25f, p0.y - 0.25f}, {p1.x + 0.25f, p1.y + 0.25f}, IM_COL32(160, 160, 160, 255), 0, 0, 0.5f);
      if (clicked) out.push_back(act::GoTo{page, std::nullopt, std::nullopt});
      // The label, centred under the box at 11 points, in the small face where the look has one:
      // the body face scaled down loses thin strokes (the hyphen of "T-1").
      ImFont* const small = style::font(style::TextStyle::Small);
      if (small) ImGui::PushFont(small);
      else ImGui::SetWindowFontScale(11.0f / body);
      const float tw = ImGui::CalcTextSize(label.c_str()).x;
      ImGui::SetCursorScreenPos({cell.x + std::max(0.0f, (w + 8 - tw) / 2), box.y + w * 1.3f + 2});
      a11y::text(label);
      if (small) ImGui::PopFont();
      else ImGui::SetWindowFontScale(1.0f);
      ImGui::EndGroup();
    }
  }
  // The area's full height, whatever was laid out.
  const float full = grid.rows == 0 ? 0 : static_cast<float>(grid.rows) * step - spacing;
  ImGui::SetCursorPos({origin.x, origin.y + full});
  ImGui::Dummy({0, 0});
  a11y::end_child();
}

// ---- the frame

std::vector<PaneAction> show(Pane pane, tab::Tab& tab, const Inputs& in, PaneState& state) {
  std::vector<PaneAction> out;
  pane_heading(pane);
  ImGui::Separator();
  switch (pane) {
    case Pane::Thumbnails: thumbnails(tab, in, state, out); break;
    case Pane::Bookmarks: bookmarks(tab, state, out); break;
    case Pane::Comments: comments(tab, state, out); break;
    case Pane::Attachments: attachments(tab, state, out); break;
    case Pane::Layers: layers(tab, out); break;
    case Pane::Destinations: destinations(tab, state, out); break;
    case Pane::Search: search(tab, in.find, out); break;
    case Pane::Articles: articles(tab, out); break;
    case Pane::Signatures:
      if (in.app) signatures::pane(*in.app, tab, out);
      break;
    default: break;
  }
  return out;
}

void show(app::QuorselApp& app) {
  tab::Tab* tab = app.active_tab();
  if (!tab || !app.nav_pane || *app.nav_pane >= app::kPaneCount) return;
  Inputs in;
  in.pool = app.render_pool.get();
  in.prefs = &app.prefs;
  in.find = &app.find;
  in.pixels_per_point = ImGui::GetIO().DisplayFramebufferScale.x;
  in.app = &app;
  pending(app) = show(static_cast<Pane>(*app.nav_pane), *tab, in, pane_state(app));
}

namespace detail {
void strong_text(std::string_view text) {
  ImFont* strong = style::font(style::TextStyle::Heading);
  if (strong) {
    ImGui::PushFont(strong);
    ImGui::SetWindowFontScale(style::text_size(style::TextStyle::Body, style::MODERN) /
                              style::text_size(style::TextStyle::Heading, style::MODERN));
  }
  a11y::text(text);
  if (strong) {
    ImGui::SetWindowFontScale(1);
    ImGui::PopFont();
  }
}
}  // namespace detail

}  // namespace tirven::panes
