// The Prepare Form toolbar, the field list, the rename pop-up and the context menu.

#include <imgui.h>

#include <algorithm>
#include <array>
#include <map>
#include <string>
#include <utility>

#include "app/shell/chrome/fit_text.h"
#include "app/shell/chrome/glyphs.h"
#include "app/document/tabs/app.h"
#include "app/forms/prepare/prepare.h"
#include "app/shell/dialogs/dialog_controls.h"
#include "app/shell/window/a11y.h"

namespace tirven::prepare {

namespace {

namespace a11y = app_a11y;
namespace fe = quorsel_core::formedit;
using quorsel_core::forms::Field;

struct ToolKind {
  NewKind kind;
  std::string glyph;  // drawn
  const char* icon;   // named
};

const std::array<ToolKind, 8>& tool_kinds() {
  static const std::array<ToolKind, 8> kinds{{
      {NewKind::Text, "T", "T"},
      {NewKind::Date, chrome::utf8(chrome::icon::kCalendar), "\U0001F4C5"},
      {NewKind::CheckBox, chrome::utf8(chrome::icon::kCheckBox), "\u2611"},
      {NewKind::RadioButton, "\u25C9", "\u25C9"},
      {NewKind::Dropdown, "\u25BE", "\u25BE"},
      {NewKind::ListBox, chrome::utf8(chrome::icon::kList), "\u2630"},
      {NewKind::Button, "\u25AD", "\u25AD"},
      {NewKind::Signature, chrome::utf8(chrome::icon::kSignHere), "\u270D"},
  }};
  return kinds;
}

struct ArrangeEntry {
  const char* menu;
  const char* entry;
};
constexpr std::array<ArrangeEntry, 11> kArrangeEntries{{
    {"Align", "Left"}, {"Align", "Right"}, {"Align", "Top"}, {"Align", "Bottom"},
    {"Align", "Centre horizontally"}, {"Align", "Centre vertically"},
    {"Distribute", "Horizontally"}, {"Distribute", "Vertically"},
    {"Match size", "Width"}, {"Match size", "Height"}, {"Match size", "Both"},
}};

struct TabOrderEntry {
  const char* entry;
  const char* value;  // null removes /Tabs
};
constexpr std::array<TabOrderEntry, 4> kTabOrders{{
    {"Order by rows", "R"}, {"Order by columns", "C"}, {"Order by structure", "S"},
    {"Order manually (Fields list)", nullptr},
}};

std::string lower(std::string s) {
  std::ranges::transform(s, s.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return s;
}

// The bar's row wraps in a narrow window instead of running past its edge: each item goes
// beside the last while it fits, and a bar at the row's end is left out.
void prep_separator() {
  const float right_edge = ImGui::GetCursorScreenPos().x + ImGui::GetContentRegionAvail().x;
  if (ImGui::GetItemRectMax().x + ImGui::GetStyle().ItemSpacing.x + ImGui::CalcTextSize("|").x > right_edge) return;
  ImGui::SameLine();
  ImGui::TextDisabled("|");
}

const Field* prep_owner(const std::vector<Field>& fields, ObjRef w, std::size_t* index) {
  for (const Field& f : fields)
    for (std::size_t i = 0; i < f.widgets.size(); ++i)
      if (f.widgets[i].obj_ref == w) {
        if (index) *index = i;
        return &f;
      }
  return nullptr;
}

}  // namespace

void toolbar(app::QuorselApp& app) {
  if (!app.prepare) return;
  std::optional<std::uint8_t> arrange;
  std::optional<const char*> tab_order;
  bool tab_order_chosen = false, detect_clicked = false, close = false;

  ImGui::AlignTextToFramePadding();
  a11y::text("Prepare Form");
  prep_separator();
  for (const ToolKind& k : tool_kinds()) {
    const bool on = app.prepare->armed() == k.kind;
    const std::string label = k.glyph + "##prepkind" + std::to_string(static_cast<int>(k.kind));
    const ImVec2 size = ImGui::CalcTextSize(k.glyph.c_str());
    dialogs::beside_if_fits(size.x + 8);
    if (a11y::selectable(label.c_str(), on, 0, {size.x + 8, 0}))
      app.prepare->arm(on ? std::nullopt : std::optional<NewKind>(k.kind));
    a11y::name(std::string(k.icon) + " " + kind_info(k.kind).name);
    a11y::tooltip("Add a " + lower(kind_info(k.kind).name) + ": click or drag on the page");
  }
  prep_separator();
  const std::string detect_label = chrome::utf8(chrome::icon::kSearch) + " Auto-detect fields##prepdetect";
  dialogs::beside_if_fits(dialogs::button_width(detect_label.c_str()));
  // While every page is being searched, a second search would propose the same fields.
  const std::optional<std::string> detecting = detect_progress(app);
  ImGui::BeginDisabled(detecting.has_value());
  detect_clicked = a11y::button(detect_label.c_str());
  ImGui::EndDisabled();
  a11y::name("\U0001F50D Auto-detect fields");
  a11y::tooltip("Find fields on this page from its lines, boxes and underscores");
  if (detecting) {
    dialogs::beside_if_fits(ImGui::CalcTextSize(detecting->c_str()).x);
    ImGui::AlignTextToFramePadding();
    a11y::text(*detecting);
  }
  dialogs::beside_if_fits(dialogs::button_width("Tab order"));
  if (a11y::button("Tab order")) ImGui::OpenPopup("prep_taborder");
  if (a11y::begin_popup("prep_taborder")) {
    for (const TabOrderEntry& t : kTabOrders)
      if (a11y::selectable(t.entry)) {
        tab_order = t.value;
        tab_order_chosen = true;
        ImGui::CloseCurrentPopup();
      }
    a11y::end_popup();
  }
  prep_separator();
  const bool many = app.prepare->selection().size() > 1;
  for (const char* menu : {"Align", "Distribute", "Match size"}) {
    ImGui::BeginDisabled(!many);
    const std::string popup = std::string("prep_") + menu;
    dialogs::beside_if_fits(dialogs::button_width(menu));
    if (a11y::button(menu)) ImGui::OpenPopup(popup.c_str());
    ImGui::EndDisabled();
    if (!many && ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled))
      a11y::tooltip("Shift-click to select two or more fields");
    if (a11y::begin_popup(popup.c_str())) {
      for (std::size_t i = 0; i < kArrangeEntries.size(); ++i) {
        if (std::string_view(kArrangeEntries[i].menu) != menu) continue;
        if (a11y::selectable(kArrangeEntries[i].entry)) {
          arrange = static_cast<std::uint8_t>(i);
          ImGui::CloseCurrentPopup();
        }
      }
      a11y::end_popup();
    }
  }
  prep_separator();
  dialogs::beside_if_fits(dialogs::button_width("Close##prepclose"));
  close = a11y::button("Close##prepclose");
  a11y::name("Close");
  a11y::tooltip("Leave Prepare Form");

  if (arrange) arrange_selected(app, *arrange);
  if (detect_clicked) {
    const tab::Tab* t = app.active_tab();
    if (const auto n = detect(app, true, t ? t->page : 0))
      app.set_status(*n > 0 ? "Detected " + std::to_string(*n) + " form fields"
                            : std::string("No new fields were detected on this page."));
  }
  if (tab_order_chosen) {
    if (const tab::Tab* t = app.active_tab()) {
      const std::size_t page = t->page;
      const std::optional<std::string_view> value =
          *tab_order ? std::optional<std::string_view>(*tab_order) : std::nullopt;
      commit(app, [&](quorsel_core::edit::Edit& e, std::vector<ObjRef>&) { return fe::set_tab_mode(e, page, value); });
    }
  }
  if (close) app.toggle_prepare_form();
}

FieldList field_list(app::QuorselApp& app) {
  FieldList out;
  tab::Tab* tab = app.active_tab();
  if (!tab || !tab->doc || !app.prepare) return out;
  Prepare& st = *app.prepare;
  const form_fill::FieldList list = app.forms.fields(*tab);
  static const std::vector<Field> kNone;
  const std::vector<Field>& fields = list ? *list : kNone;
  out.fields = fields.size();
  if (st.order_tab != tab->id || st.order_generation != tab->generation) {
    st.order = fe::tab_sequence(*tab->doc);
    st.order_tab = tab->id;
    st.order_generation = tab->generation;
    std::map<ObjRef, std::pair<const Field*, std::size_t>> owner;
    for (const Field& f : fields)
      for (std::size_t i = 0; i < f.widgets.size(); ++i)
        owner[f.widgets[i].obj_ref] = {&f, i};
    st.rows.clear();
    std::optional<std::size_t> last_page;
    for (const fe::TabStop& s : st.order) {
      const auto found = owner.find(s.widget);
      if (found == owner.end()) continue;
      const auto [f, index] = found->second;
      ListRow row;
      if (last_page != s.page) row.page_label = s.page + 1;
      last_page = s.page;
      const std::string number = f->widgets.size() > 1 ? " #" + std::to_string(index + 1) : std::string();
      row.text = std::string(field_icon(f->kind)) + "  " + f->name + number;
      row.shown = field_glyph(f->kind) + "  " + f->name + number;
      row.widget = s.widget;
      row.page = s.page;
      st.rows.push_back(std::move(row));
    }
  }
  out.rows = st.rows;
  if (st.focus) {
    const ObjRef focus = *st.focus;
    const auto at = std::ranges::find_if(st.order, [&](const fe::TabStop& s) { return s.widget == focus; });
    if (at != st.order.end()) {
      out.buttons = true;
      out.order_page = at->page;
      for (const auto& s : st.order)
        if (s.page == at->page) out.page_order.push_back(s.widget);
      out.focus_index = static_cast<std::size_t>(std::ranges::find(out.page_order, focus) - out.page_order.begin());
      out.earlier = out.focus_index > 0;
      out.later = out.focus_index + 1 < out.page_order.size();
    }
    for (std::size_t i = 0; i < st.rows.size(); ++i)
      if (st.rows[i].widget == focus) {
        out.focus_row = i;
        break;
      }
  }
  return out;
}

void fields_panel(app::QuorselApp& app) {
  tab::Tab* tab = app.active_tab();
  if (!tab || !tab->doc) return;
  const FieldList model = field_list(app);

  a11y::text("Fields");
  a11y::text_disabled(std::to_string(model.fields) + " fields");
  ImGui::Separator();

  std::optional<std::vector<ObjRef>> reorder;
  bool ask_delete = false;
  std::optional<ObjRef> ask_props, clicked;
  std::optional<std::size_t> clicked_page;
  if (model.buttons && app.prepare && app.prepare->focus) {
    const ObjRef focus = *app.prepare->focus;
    const std::size_t i = model.focus_index;
    ImGui::BeginDisabled(!model.earlier);
    if (a11y::small_button((chrome::utf8(chrome::icon::kUp) + "##prepup").c_str()) && model.earlier) {
      reorder = model.page_order;
      std::swap((*reorder)[i - 1], (*reorder)[i]);
    }
    a11y::name("\u23F6");
    a11y::tooltip("Earlier in the tab order");
    ImGui::EndDisabled();
    ImGui::SameLine();
    ImGui::BeginDisabled(!model.later);
    if (a11y::small_button((chrome::utf8(chrome::icon::kDown) + "##prepdown").c_str()) && model.later) {
      reorder = model.page_order;
      std::swap((*reorder)[i], (*reorder)[i + 1]);
    }
    a11y::name("\u23F7");
    a11y::tooltip("Later in the tab order");
    ImGui::EndDisabled();
    ImGui::SameLine();
    if (a11y::small_button("Properties\u2026##preplistprops")) ask_props = focus;
    ImGui::SameLine();
    if (a11y::small_button((chrome::utf8(chrome::icon::kDelete) + "##preplistdelete").c_str())) ask_delete = true;
    a11y::name("\U0001F5D1");
    a11y::tooltip("Delete");
    ImGui::Separator();
  }

  if (a11y::begin_child("##prepfieldlist")) {
    // One line per page label and per row, all of one height, so that only the lines in view
    // are drawn: a form of ten thousand fields keeps its frame rate.
    std::vector<std::pair<std::size_t, bool>> lines;  // row, is its page label
    lines.reserve(model.rows.size() + 8);
    for (std::size_t r = 0; r < model.rows.size(); ++r) {
      if (model.rows[r].page_label) lines.emplace_back(r, true);
      lines.emplace_back(r, false);
    }
    ImGuiListClipper clipper;
    clipper.Begin(static_cast<int>(lines.size()));
    while (clipper.Step()) {
      for (int l = clipper.DisplayStart; l < clipper.DisplayEnd; ++l) {
        const auto [r, label_line] = lines[static_cast<std::size_t>(l)];
        const ListRow& row = model.rows[r];
        if (label_line) {
          a11y::text_disabled("Page " + std::to_string(*row.page_label));
          continue;
        }
        // A row longer than the pane ends in an ellipsis and shows whole on hover.
        const chrome::fit::Fitted fitted = chrome::fit::fit(row.shown, ImGui::GetContentRegionAvail().x);
        const std::string label = fitted.shown + "##preprow" + std::to_string(r);
        if (a11y::selectable(label.c_str(), model.focus_row == r, ImGuiSelectableFlags_AllowDoubleClick)) {
          clicked = row.widget;
          clicked_page = row.page;
          if (ImGui::IsMouseDoubleClicked(ImGuiMouseButton_Left)) ask_props = row.widget;
        }
        a11y::name(row.text);
        if (fitted.cut) a11y::tooltip(row.shown);
      }
    }
  }
  a11y::end_child();

  if (clicked) select_row(app, *clicked, *clicked_page);
  if (reorder) {
    const std::size_t page = model.order_page;
    const std::vector<ObjRef> order = *reorder;
    commit(app, [&](quorsel_core::edit::Edit& e, std::vector<ObjRef>&) { return fe::set_widget_order(e, page, order); });
  }
  if (ask_delete && app.prepare && app.prepare->focus) delete_widgets(app, {*app.prepare->focus});
  if (ask_props) open_properties(app, *ask_props);
}

void select_row(app::QuorselApp& app, ObjRef widget, std::size_t page) {
  tab::Tab* tab = app.active_tab();
  if (!tab || !tab->doc) return;
  if (app.prepare) {
    app.prepare->focus = widget;
    app.prepare->selected.clear();
  }
  const form_fill::FieldList list = app.forms.fields(*tab);
  std::size_t index = 0;
  const Field* f = list ? prep_owner(*list, widget, &index) : nullptr;
  if (f && f->widgets[index].page) {
    const auto& r = f->widgets[index].rect;
    app.go_to(page, std::pair{r[0] - 36, r[3] + 36});
  } else {
    app.go_to(page);
  }
}

void dialogs(app::QuorselApp& app) {
  if (!app.prepare) return;
  std::optional<std::tuple<std::string, ObjRef, std::string>> committed;
  bool all_properties = false;
  ObjRef rename_widget;
  if (app.prepare->rename) {
    Rename& r = *app.prepare->rename;
    rename_widget = r.widget;
    bool close = false, commit_now = false;
    ImGui::SetNextWindowPos({r.pos.x, r.pos.y});
    const ImGuiWindowFlags flags = ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoMove |
                                   ImGuiWindowFlags_AlwaysAutoResize | ImGuiWindowFlags_NoSavedSettings;
    if (a11y::begin_window("##prepare_rename", nullptr, flags)) {
      dialogs::label_for_field("Field name:");
      ImGui::SameLine();
      ImGui::SetNextItemWidth(160);
      if (r.focus_pending) {
        ImGui::SetKeyboardFocusHere();
        r.focus_pending = false;
      }
      a11y::input_text("##prepare_rename_text", &r.text, ImGuiInputTextFlags_AutoSelectAll);
      a11y::name("Field name:");
      const bool enter = ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Enter), false) ||
                         ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_KeyPadEnter), false);
      if (ImGui::IsItemDeactivated() && enter) commit_now = close = true;
      if (ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Escape), false)) close = true;
      if (a11y::button("OK##prepare_rename_ok")) commit_now = close = true;
      a11y::name("OK");
      ImGui::SameLine();
      if (a11y::button("All Properties\u2026")) commit_now = close = all_properties = true;
    }
    a11y::end_window();
    if (commit_now) committed = std::tuple{r.old_name, r.widget, r.text};
    if (close) app.prepare->rename.reset();
  }

  std::optional<std::pair<ActionKind, ObjRef>> menu_action;
  if (app.prepare->menu) {
    const auto [widget, at] = *app.prepare->menu;
    bool close = false;
    ImGui::SetNextWindowPos({at.x, at.y});
    const ImGuiWindowFlags flags = ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoMove |
                                   ImGuiWindowFlags_AlwaysAutoResize | ImGuiWindowFlags_NoSavedSettings;
    if (a11y::begin_window("##prepare_menu", nullptr, flags)) {
      if (a11y::selectable("Properties\u2026##prepmenu")) menu_action = std::pair{ActionKind::Properties, widget};
      if (a11y::selectable("Duplicate##prepmenu")) menu_action = std::pair{ActionKind::Duplicate, widget};
      if (a11y::selectable("Delete##prepmenu")) menu_action = std::pair{ActionKind::Delete, widget};
      if (ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Escape), false)) close = true;
    }
    a11y::end_window();
    if (menu_action || close) app.prepare->menu.reset();
  }

  if (committed) commit_rename(app, std::get<0>(*committed), std::get<1>(*committed), std::get<2>(*committed));
  if (menu_action) {
    switch (menu_action->first) {
      case ActionKind::Delete: delete_widgets(app, {menu_action->second}); break;
      case ActionKind::Duplicate: duplicate_widget(app, menu_action->second); break;
      default: open_properties(app, menu_action->second); break;
    }
  }
  if (all_properties) open_properties(app, rename_widget);
  if (app.prepare && app.prepare->props) properties_window(app);
}

}  // namespace tirven::prepare
