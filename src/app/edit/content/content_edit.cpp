// The mode switch, the commit routine and the paragraph editor.

#include "app/edit/content/content_edit.h"

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <array>
#include <utility>

#include "app/document/tabs/app.h"
#include "app/shell/chrome/wrap_row.h"
#include "app/shell/window/a11y.h"
#include "app/shell/window/window_keys.h"
#include "core/contentedit/columns.h"
#include "core/contentedit/imageedit.h"
#include "core/contentedit/scan.h"
#include "core/contentedit/textedit.h"
#include "core/document/security.h"
#include "core/write/edit.h"

namespace tirven::app {

void QuorselApp::toggle_edit_content() {
  if (edit_content) {
    edit_content.reset();
    tool_state.editing_mode = false;
    return;
  }
  const tab::Tab* t = active_tab();
  if (!t || !t->doc) return;
  // A field being typed into is committed first; refused, it stays open and the mode stays off.
  if (!form_fill::finish_editing(*this)) return;
  t = active_tab();
  if (!t || !t->doc) return;
  if (!quorsel_core::document::permissions(t->rights()).modify) {
    dialogs.error = content_edit::kRefused;
    return;
  }
  end_prepare_form();
  edit_content.emplace();
  edit_content->tab_id = t->id;
  edit_content->generation = t->generation;
  tool = tools::Tool::Select;
  tool_state.editing_mode = true;
  window_keys::keys_to_page();
}

}  // namespace tirven::app

namespace tirven::content_edit {

namespace a11y = app_a11y;

namespace ce = quorsel_core::contentedit;

bool same_style(const TextStyle& a, const TextStyle& b) {
  return a.size == b.size && a.colour == b.colour && a.family == b.family && a.bold == b.bold &&
         a.italic == b.italic && a.align == b.align;
}

bool commit(app::QuorselApp& app, std::size_t page, const Operation& op) {
  tab::Tab* tab = app.active_tab();
  if (!tab || !tab->doc) return false;
  // The mode follows the active tab, which may hold a document that forbids changes.
  if (!quorsel_core::document::permissions(tab->rights()).modify) {
    app.dialogs.error = kRefused;
    return false;
  }
  auto content = ce::scan(*tab->doc, page);
  if (!content) {
    app.set_status("The page could not be read: " + content.error().message());
    return false;
  }
  auto bytes = quorsel_core::edit::apply_shared(
      *tab->doc, [&](quorsel_core::edit::Edit& e) { return op(e, *content); });
  if (!bytes) {
    app.set_status("The page could not be changed: " + bytes.error().message());
    return false;
  }
  if (auto installed = tab->apply_edit(std::move(*bytes)); !installed) {
    app.set_status("The page could not be changed: " + installed.error().message());
    return false;
  }
  return true;
}

void open_editor(app::QuorselApp& app, std::size_t page, std::size_t block) {
  if (!app.edit_content) return;
  EditMode& mode = *app.edit_content;
  const auto cached = mode.pages.find(page);
  if (cached == mode.pages.end() || block >= cached->second.blocks.size()) return;
  const ce::TextBlock& b = cached->second.blocks[block];
  TextStyle style;
  style.size = b.size;
  style.colour = b.colour;
  style.family = b.family;
  style.bold = b.bold;
  style.italic = b.italic;
  style.align = b.align;
  // A block of vertical writing reads as its columns one after another: the box is as wide as
  // a column is tall.
  const bool columns = ce::vertical_block(cached->second, b);
  mode.editor = TextEditor{.block = block, .text = b.text, .initial_text = b.text, .style = style,
                           .initial_style = style, .page = page, .anchor_x = b.bbox.x0, .anchor_y = b.bbox.y1,
                           .width = columns ? b.bbox.y1 - b.bbox.y0 : b.bbox.x1 - b.bbox.x0, .focus_request = true,
                           .columns = columns};
}

bool apply_editor(app::QuorselApp& app) {
  if (!app.edit_content || !app.edit_content->editor) return false;
  const TextEditor ed = *app.edit_content->editor;
  std::string text = ed.text;
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\n' || text.back() == '\r' ||
                           text.back() == '\f' || text.back() == '\v'))
    text.pop_back();
  bool ok = true;
  if (!ed.block) {
    if (!text.empty())
      ok = commit(app, ed.page, [&](quorsel_core::edit::Edit& e, const ce::PageContent&) {
        return ce::add_text(e, ed.page, text, ed.style, ed.anchor_x, ed.anchor_y, ed.width);
      });
  } else if (text.empty()) {
    ok = commit(app, ed.page, [&](quorsel_core::edit::Edit& e, const ce::PageContent& c) {
      return ce::delete_text(e, c, *ed.block);
    });
  } else if (text != ed.initial_text || !same_style(ed.style, ed.initial_style)) {
    ok = commit(app, ed.page, [&](quorsel_core::edit::Edit& e, const ce::PageContent& c) {
      return ce::replace_text(e, c, *ed.block, text, ed.style);
    });
  }
  // A failed change keeps the editor open: the typed paragraph must not be lost.
  if (!ok) return false;
  if (app.edit_content) app.edit_content->editor.reset();
  return true;
}

void delete_selected(app::QuorselApp& app) {
  if (!app.edit_content) return;
  const EditSelection sel = app.edit_content->selection;
  bool done = false;
  if (sel.is(ItemKind::Text))
    done = commit(app, sel.page, [&](quorsel_core::edit::Edit& e, const ce::PageContent& c) {
      return ce::delete_text(e, c, sel.index);
    });
  else if (sel.is(ItemKind::Image))
    done = commit(app, sel.page, [&](quorsel_core::edit::Edit& e, const ce::PageContent& c) {
      return ce::delete_image(e, c, sel.index);
    });
  if (done && app.edit_content) app.edit_content->selection = {};
}

namespace {

constexpr std::array<const char*, 3> kFamilies{"Sans serif", "Serif", "Monospaced"};
constexpr std::array<const char*, 3> kAlignments{"Left", "Centre", "Right"};

bool editor_toggle(const char* label, bool on) {
  if (on) ImGui::PushStyleColor(ImGuiCol_Button, ImGui::GetStyleColorVec4(ImGuiCol_ButtonActive));
  const bool clicked = a11y::button(label);
  if (on) ImGui::PopStyleColor();
  a11y::mark_selected(on);
  return clicked;
}

}  // namespace

void editor(app::QuorselApp& app) {
  if (!app.edit_content || !app.edit_content->editor) return;
  TextEditor& ed = *app.edit_content->editor;
  const auto xf = std::find_if(app.visible_pages.begin(), app.visible_pages.end(),
                               [&](const geom::PageXf& p) { return p.page == ed.page; });
  // Scrolled away: the editor waits, with its text, until its page is back.
  if (xf == app.visible_pages.end()) return;
  const geom::Vec2 at = xf->u2s({ed.anchor_x, ed.anchor_y});
  // Beside its anchor, but kept within the document area: not over a pane beside it, nor over
  // the page bar at the area's foot.
  float x = at.x - 4, y = at.y - 40;
  if (const ImGuiWindow* last = ImGui::FindWindowByName("content_editor"); last && last->WasActive) {
    if (app.doc_area.x1 - app.doc_area.x0 >= last->SizeFull.x)
      x = std::max(app.doc_area.x0, std::min(x, app.doc_area.x1 - last->SizeFull.x));
    float foot = app.doc_area.y1;
    if (const ImGuiWindow* bar = ImGui::FindWindowByName("ws_pagectl"); bar && bar->WasActive)
      foot = std::min(foot, bar->Pos.y - 2);
    if (foot - app.doc_area.y0 >= last->SizeFull.y) y = std::max(app.doc_area.y0, std::min(y, foot - last->SizeFull.y));
  }
  ImGui::SetNextWindowPos({x, y});
  bool apply = false, cancel = false;
  const ImGuiWindowFlags flags = ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoSavedSettings |
                                 ImGuiWindowFlags_AlwaysAutoResize | ImGuiWindowFlags_NoMove |
                                 ImGuiWindowFlags_NoFocusOnAppearing;
  ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 1);
  ImGui::PushStyleColor(ImGuiCol_WindowBg, ImGui::GetStyleColorVec4(ImGuiCol_PopupBg));
  // As wide as the document area between the panes at most: the bar wraps its groups instead.
  const float padding = ImGui::GetStyle().WindowPadding.x;
  const float area = std::max(app.doc_area.x1 - app.doc_area.x0, 0.0f);
  if (area > 2 * padding) ImGui::SetNextWindowSizeConstraints({0, 0}, {area, FLT_MAX});
  if (a11y::begin_action_window("content_editor", nullptr, flags)) {
    const float right = area > 2 * padding ? ImGui::GetCursorScreenPos().x + area - 2 * padding : 0.0f;
    chrome::WrapRow bar(false, right);
    bar.group("##ce_font", [&] {
      ImGui::SetNextItemWidth(100);
      if (a11y::begin_combo("##family", kFamilies[std::min<std::size_t>(static_cast<std::size_t>(ed.style.family), 2)])) {
        for (std::size_t i = 0; i < kFamilies.size(); ++i)
          if (a11y::selectable(kFamilies[i], static_cast<std::size_t>(ed.style.family) == i))
            ed.style.family = static_cast<ce::Family>(i);
        a11y::end_combo();
      }
      a11y::name("Font");
      ImGui::SameLine();
      if (editor_toggle("B", ed.style.bold)) ed.style.bold = !ed.style.bold;
      ImGui::SameLine();
      if (editor_toggle("I", ed.style.italic)) ed.style.italic = !ed.style.italic;
    });
    bar.group("##ce_size", [&] {
      float size = static_cast<float>(ed.style.size);
      ImGui::SetNextItemWidth(80);
      if (ImGui::DragFloat("##size", &size, 0.25f, 4.0f, 144.0f, "%.2f pt", ImGuiSliderFlags_AlwaysClamp))
        ed.style.size = std::clamp(static_cast<double>(size), 4.0, 144.0);
      a11y::item(a11y::Role::Slider, "Size");
      ImGui::SameLine();
      float colour[3] = {static_cast<float>(ed.style.colour.r), static_cast<float>(ed.style.colour.g),
                         static_cast<float>(ed.style.colour.b)};
      if (ImGui::ColorEdit3("##colour", colour, ImGuiColorEditFlags_NoInputs | ImGuiColorEditFlags_NoLabel))
        ed.style.colour = {colour[0], colour[1], colour[2]};
      a11y::item(a11y::Role::Button, "Colour");
    });
    bar.group("##ce_align", [&] {
      for (std::size_t i = 0; i < kAlignments.size(); ++i) {
        if (i) ImGui::SameLine();
        if (a11y::radio_button(kAlignments[i], static_cast<std::size_t>(ed.style.align) == i))
          ed.style.align = static_cast<ce::Align>(i);
      }
    });

    const ImGuiIO& io = ImGui::GetIO();
    const bool enter = ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Enter), false) ||
                       ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_KeyPadEnter), false);
    if (enter && io.KeyCtrl) apply = true;

    const float font = std::clamp(static_cast<float>(ed.style.size) * xf->scale, 8.0f, 40.0f);
    float width = ed.width > 0 ? std::max(static_cast<float>(ed.width) * xf->scale, 160.0f) : 280.0f;
    if (right > 0) width = std::min(width, std::max(right - ImGui::GetCursorScreenPos().x, 1.0f));
    const float base = ImGui::GetFontSize();
    if (base > 0) ImGui::SetWindowFontScale(font / base);
    if (ed.focus_request) ImGui::SetKeyboardFocusHere();
    a11y::input_text_multiline("##paragraph", &ed.text, {width, ImGui::GetTextLineHeight() * 4 + 8});
    a11y::name("Paragraph text");
    ImGui::SetWindowFontScale(1);
    // Kept until a quiet frame, so the click that opened the editor does not take the focus away.
    const bool quiet = !ImGui::IsAnyMouseDown() && !ImGui::IsMouseClicked(0) && !ImGui::IsMouseReleased(0) &&
                       !ImGui::IsMouseClicked(1) && !ImGui::IsMouseReleased(1);
    if (quiet) ed.focus_request = false;

    a11y::action_row();
    chrome::WrapRow row(false, right);
    row.group("##ce_buttons", [&] {
      if (a11y::button("Apply")) apply = true;
      a11y::tooltip("\u2318/Ctrl+Enter");
      ImGui::SameLine();
      if (a11y::button("Cancel")) cancel = true;
      a11y::tooltip("Esc");
    });
    row.group("##ce_note", [&] {
      a11y::text_disabled(ed.columns ? "The columns are reflowed to their height." : "The paragraph is reflowed to its width.");
    });
  }
  a11y::end_window();
  ImGui::PopStyleColor();
  ImGui::PopStyleVar();
  if (ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Escape), false)) cancel = true;

  if (cancel) {
    app.edit_content->editor.reset();
  } else if (apply) {
    apply_editor(app);
  }
}

}  // namespace tirven::content_edit
