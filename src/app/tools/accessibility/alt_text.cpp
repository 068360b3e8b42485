// The Set Alternate Text dialog: one figure at a time with a preview, its text or the
// decorative mark, and one undoable edit for everything on Save & Close.

#include <imgui.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "a11y/tags.h"
#include "a11y/tags_edit.h"
#include "app/tools/accessibility/a11y_ui.h"
#include "app/shell/chrome/glyphs.h"
#include "app/document/tabs/app.h"
#include "app/document/tabs/tab.h"
#include "app/shell/window/a11y.h"
#include "app/shell/window/window_keys.h"
#include "app/shell/dialogs/dialog_controls.h"
#include "app/view/page_view/render_pool.h"
#include "core/content/render.h"
#include "core/document/document.h"

namespace tirven::a11y_ui {

namespace a11y_alt {

namespace ui = tirven::app_a11y;

std::string trim_text(std::string_view s) {
  const auto sp = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; };
  while (!s.empty() && sp(s.front())) s.remove_prefix(1);
  while (!s.empty() && sp(s.back())) s.remove_suffix(1);
  return std::string(s);
}

bool arrow(const char* id, char32_t glyph, const char* hint, bool enabled) {
  ImGui::BeginDisabled(!enabled);
  const std::string label = chrome::utf8(glyph) + "##" + id;
  const bool pressed = ui::button(label.c_str());
  ui::name(hint);
  ImGui::EndDisabled();
  ui::tooltip(hint);
  return pressed && enabled;
}

}  // namespace a11y_alt

std::optional<PreviewTile> preview_tile(const std::array<double, 4>& area, double page_width, double page_height) {
  const double x0 = std::clamp(area[0] - 4, 0.0, page_width), x1 = std::clamp(area[2] + 4, 0.0, page_width);
  const double y0 = std::clamp(area[1] - 4, 0.0, page_height), y1 = std::clamp(area[3] + 4, 0.0, page_height);
  const double w = x1 - x0, h = y1 - y0;
  if (!(w >= 1) || !(h >= 1)) return std::nullopt;
  const double scale = std::clamp(std::min(360 / w, 200 / h), 0.05, 4.0);
  PreviewTile t;
  t.scale = static_cast<float>(scale);
  t.x = static_cast<std::uint32_t>(x0 * scale);
  t.y = static_cast<std::uint32_t>(y0 * scale);
  t.width = static_cast<std::uint32_t>(std::ceil(w * scale));
  t.height = static_cast<std::uint32_t>(std::ceil(h * scale));
  return t;
}

std::string alt_status(std::size_t changed, std::size_t decorative) {
  std::string s = "Alternate text set for " + std::to_string(changed) + " figure(s)";
  if (decorative > 0) s += ", " + std::to_string(decorative) + " marked decorative";
  return s;
}

std::vector<std::size_t> changed_figures(const AltText& record) {
  std::vector<std::size_t> out;
  for (std::size_t i = 0; i < record.figures.size(); ++i) {
    const Figure& f = record.figures[i];
    if (!f.decorative && a11y_alt::trim_text(f.text) != a11y_alt::trim_text(f.initial_text)) out.push_back(i);
  }
  return out;
}

void make_preview(app::QuorselApp& app, AltText& record) {
  tab::Tab* t = app.tab_by_id(record.tab);
  if (!t || record.selected >= record.figures.size()) return;
  // One try per selection: a page that fails to render would otherwise render every frame.
  if (record.preview && record.preview->figure == record.selected) return;
  record.preview = FigurePreview{record.selected, nullptr};
  // A context without a renderer (no window) goes with the windowless pool, which has no
  // textures to make.
  if (!app.render_pool || !ImGui::GetCurrentContext() || !ImGui::GetIO().BackendRendererName) return;
  const Figure& f = record.figures[record.selected];
  if (!f.page || !f.area) return;
  auto size = t->doc->page_size(*f.page);
  if (!size) return;
  auto tile = preview_tile(*f.area, size->first, size->second);
  if (!tile || !t->doc->pdf()) return;
  quorsel_core::render::RenderOptions options;
  options.scale = tile->scale;
  options.background = {255, 255, 255, 255};
  options.color_replacement = std::nullopt;
  auto bitmap = quorsel_core::render::render_tile(*t->doc->pdf(), *f.page, options,
                                                  {tile->x, tile->y, tile->width, tile->height});
  if (!bitmap) return;
  auto& textures = app.render_pool->textures();
  if (auto id = textures.create("a11y-figure", bitmap->width, bitmap->height, bitmap->pixels.data()))
    record.preview->texture = std::make_shared<const render_pool::Texture>(textures, *id, bitmap->width, bitmap->height);
}

void alt_dialog(AltText& record, AltFlags& flags) {
  namespace ui = tirven::app_a11y;
  if (!record.figures.empty()) {
    record.selected = std::min(record.selected, record.figures.size() - 1);
    const std::size_t n = record.figures.size();
    if (a11y_alt::arrow("a11y_prev", glyph::kPrevious, "Previous figure", record.selected > 0)) {
      --record.selected;
      flags.selection_changed = true;
    }
    ImGui::SameLine();
    ui::text("Figure " + std::to_string(record.selected + 1) + " of " + std::to_string(n));
    ImGui::SameLine();
    if (a11y_alt::arrow("a11y_next", glyph::kNext, "Next figure", record.selected + 1 < n)) {
      ++record.selected;
      flags.selection_changed = true;
    }
    Figure& f = record.figures[record.selected];
    if (f.page) {
      ImGui::SameLine();
      ui::text_disabled("page " + std::to_string(*f.page + 1));
    }
    if (record.preview && record.preview->figure == record.selected && record.preview->texture) {
      const auto& tex = *record.preview->texture;
      ImGui::Image(tex.im_texture(), {static_cast<float>(tex.width()), static_cast<float>(tex.height())});
      ui::item(app_a11y::Role::Image, "Figure preview");
    }
    ui::checkbox("Decorative figure (marked as an artifact and skipped by screen readers)", &f.decorative);
    ImGui::BeginDisabled(f.decorative);
    if (record.focus) {
      ImGui::SetKeyboardFocusHere();
      record.focus = false;
    }
    // One field per figure: an active field keeps its own copy of the text.
    ImGui::PushID(static_cast<int>(record.selected));
    ui::input_text_multiline("##a11y_alt_text", &f.text, {-FLT_MIN, ImGui::GetTextLineHeight() * 4 + 8});
    ui::name("Alternate text");
    ui::describe("Describe what the figure shows or means, in a sentence or two");
    if (f.text.empty() && !ImGui::IsItemActive()) {
      // The hint a multi-line field has no place for of its own.
      const ImVec2 at = ImGui::GetItemRectMin();
      ImGui::GetWindowDrawList()->AddText({at.x + 4, at.y + 3}, ImGui::GetColorU32(ImGuiCol_TextDisabled),
                                          "Describe what the figure shows or means, in a sentence or two");
    }
    ImGui::PopID();
    ImGui::EndDisabled();
    const auto missing = static_cast<std::size_t>(std::count_if(record.figures.begin(), record.figures.end(), [](const Figure& x) {
      return !x.decorative && a11y_alt::trim_text(x.text).empty();
    }));
    if (missing > 0) ui::text_disabled(std::to_string(missing) + " figure(s) still have no alternate text.");
    if (window_keys::default_button("Save & Close")) flags.accepted = true;
    ImGui::SameLine();
    if (window_keys::cancel_button("Cancel")) flags.cancelled = true;
    return;
  }
  if (record.tagged) {
    ui::text_wrapped("This document has no figures that need alternate text.");
  } else {
    ui::text_wrapped(
        "This document has no tags, so its images cannot carry alternate text yet. Tag it first; images become figures "
        "you can describe here.");
    if (ui::button("Autotag Document")) flags.autotag = true;
  }
  if (ui::button("Close")) flags.cancelled = true;
}

void save_alt(app::QuorselApp& app, AltText& record) {
  tab::Tab* t = app.tab_by_id(record.tab);
  if (!t) return;
  if (t->generation != record.generation) {
    app.dialogs.notice = kStaleAlt;
    return;
  }
  const auto changed = changed_figures(record);
  std::vector<ObjRef> decorative;
  for (const Figure& f : record.figures)
    if (f.decorative) decorative.push_back(f.object);
  if (changed.empty() && decorative.empty()) return;
  for (std::size_t i = 0; i < app.tabs.size(); ++i)
    if (app.tabs[i].id == record.tab) app.active = i;
  if (!modifiable(app)) return;
  const auto tree = quorsel_a11y::tags::read(*t->doc);
  std::vector<std::pair<ObjRef, std::string>> texts;
  for (std::size_t i : changed) texts.emplace_back(record.figures[i].object, a11y_alt::trim_text(record.figures[i].text));
  std::vector<std::size_t> nodes;
  if (tree)
    for (const ObjRef& r : decorative)
      for (std::size_t i = 0; i < tree->nodes.size(); ++i)
        if (tree->nodes[i].obj == r) {
          nodes.push_back(i);
          break;
        }
  edit(app, alt_status(changed.size(), decorative.size()),
       [&](quorsel_core::edit::Edit& e) -> std::expected<void, quorsel_core::Error> {
         for (const auto& [obj, text] : texts)
           if (auto r = quorsel_a11y::tags::set_alt(e, obj, text); !r) return r;
         if (tree && !nodes.empty()) return quorsel_a11y::tags::make_artifacts(e, *tree, nodes);
         return {};
       });
  if (tab::Tab* active = app.active_tab()) active->flash_highlight.reset();
}

}  // namespace tirven::a11y_ui
