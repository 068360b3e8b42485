// The field Properties window: its General and Format tabs and the OK that writes them.

#include <imgui.h>

#include <algorithm>
#include <array>
#include <string>
#include <variant>

#include "app/core/app.h"
#include "app/prepare/prepare_ui.h"
#include "app/shell/a11y.h"

namespace tirven::prepare_ui {

namespace {

namespace a11y = app_a11y;
namespace fe = quorsel_core::formedit;
using quorsel_core::forms::Field;
using quorsel_core::forms::FieldKind;

const char* props_kind_name(FieldKind kind) {
  switch (kind) {
    case FieldKind::Text: return "Text Field";
    case FieldKind::Checkbox: return "Check Box";
    case FieldKind::Radio: return "Radio Button";
    case FieldKind::PushButton: return "Button";
    case FieldKind::Combo: return "Dropdown";
    case FieldKind::List: return "List Box";
    case FieldKind::Signature: return "Digital Signature";
  }
  return "Field";
}

}  // namespace

bool apply_properties(app::QuorselApp& app) {
  tab::Tab* tab = app.active_tab();
  if (!tab || !tab->doc || !app.prepare || !app.prepare->props) return false;
  const PropsDialog& d = *app.prepare->props;
  const forms_ui::FieldList list = app.forms.fields(*tab);
  const Field* field = nullptr;
  if (list) {
    for (const Field& f : *list)
      for (const auto& w : f.widgets)
        if (w.obj_ref == d.widget) field = &f;
    if (!field)
      for (const Field& f : *list)
        if (f.name == d.opened_name && !f.widgets.empty()) field = &f;
  }
  if (!field) {
    app.set_status("The form could not be changed: the field no longer exists");
    return false;
  }
  bool ours = false;
  for (const auto& w : field->widgets) ours = ours || w.obj_ref == d.widget;
  const ObjRef widget = ours ? d.widget : field->widgets.front().obj_ref;
  const fe::FieldProps props = d.props;
  return commit(app, [&](quorsel_core::edit::Edit& e, std::vector<ObjRef>& touched) -> std::expected<void, quorsel_core::Error> {
    if (auto done = fe::set_properties(e, *field, widget, props); !done) return done;
    touched.push_back(widget);
    return {};
  });
}

fe::Format format_start(std::uint8_t category) {
  fe::Format f;
  switch (category) {
    case 1: f.value = fe::Format::Number{2, 0, 0, {}, true}; break;
    case 2: f.value = fe::Format::Percent{2, 0}; break;
    case 3: f.value = fe::Format::Date{"mm/dd/yyyy"}; break;
    case 4: f.value = fe::Format::Time{0}; break;
    case 5: f.value = fe::Format::Special{0}; break;
    case 6: f.value = fe::Format::Custom{}; break;
    default: f.value = fe::Format::None{}; break;
  }
  return f;
}

std::vector<std::uint8_t> props_tabs(FieldKind kind) {
  std::vector<std::uint8_t> tabs{0};
  if (kind == FieldKind::Text || kind == FieldKind::Combo) tabs.push_back(4);
  return tabs;
}

namespace {

constexpr std::array<const char*, 7> kTabNames{"General", "Appearance", "Options", "Actions", "Format", "Validate",
                                               "Calculate"};
constexpr std::array<const char*, 7> kCategories{"None", "Number", "Percentage", "Date", "Time", "Special", "Custom"};
constexpr std::array<const char*, 4> kVisibility{"Visible", "Hidden", "Visible but doesn't print",
                                                 "Hidden but printable"};

void general_tab(PropsDialog& d) {
  if (ImGui::BeginTable("gen", 2)) {
    ImGui::TableNextColumn();
    ImGui::AlignTextToFramePadding();
    ImGui::TextUnformatted("Name:");
    ImGui::TableNextColumn();
    ImGui::SetNextItemWidth(-1);
    a11y::input_text("##prepprops_name", &d.props.name);
    a11y::name("Name:");
    ImGui::TableNextColumn();
    ImGui::AlignTextToFramePadding();
    ImGui::TextUnformatted("Tooltip:");
    ImGui::TableNextColumn();
    ImGui::SetNextItemWidth(-1);
    a11y::input_text("##prepprops_tooltip", &d.props.tooltip);
    a11y::name("Tooltip:");
    ImGui::TableNextColumn();
    ImGui::AlignTextToFramePadding();
    ImGui::TextUnformatted("Form field:");
    ImGui::TableNextColumn();
    ImGui::SetNextItemWidth(-1);
    const auto vis = static_cast<std::size_t>(d.props.visibility);
    if (a11y::begin_combo("##vis", kVisibility[vis < kVisibility.size() ? vis : 0])) {
      for (std::size_t i = 0; i < kVisibility.size(); ++i)
        if (a11y::selectable(kVisibility[i], i == vis)) d.props.visibility = static_cast<fe::Visibility>(i);
      a11y::end_combo();
    }
    a11y::name("Form field:");
    ImGui::EndTable();
  }
  a11y::checkbox("Read only", &d.props.read_only);
  if (d.props.kind != FieldKind::PushButton) a11y::checkbox("Required", &d.props.required);
}

void format_tab(PropsDialog& d) {
  const auto category = static_cast<std::uint8_t>(d.props.format.value.index());
  ImGui::AlignTextToFramePadding();
  ImGui::TextUnformatted("Format category:");
  ImGui::SameLine();
  ImGui::SetNextItemWidth(160);
  if (a11y::begin_combo("##fmtcat", kCategories[category < kCategories.size() ? category : 0])) {
    for (std::uint8_t i = 0; i < kCategories.size(); ++i)
      if (a11y::selectable(kCategories[i], i == category) && i != category) d.props.format = format_start(i);
    a11y::end_combo();
  }
  a11y::name("Format category:");
  if (auto* number = std::get_if<fe::Format::Number>(&d.props.format.value)) {
    int decimals = number->decimals;
    ImGui::AlignTextToFramePadding();
    ImGui::TextUnformatted("Decimal places:");
    ImGui::SameLine();
    ImGui::SetNextItemWidth(80);
    if (a11y::slider_int("##decimals", &decimals, 0, 10)) number->decimals = static_cast<std::uint8_t>(std::clamp(decimals, 0, 10));
    a11y::name("Decimal places:");
  } else if (auto* percent = std::get_if<fe::Format::Percent>(&d.props.format.value)) {
    int decimals = percent->decimals;
    ImGui::AlignTextToFramePadding();
    ImGui::TextUnformatted("Decimal places:");
    ImGui::SameLine();
    ImGui::SetNextItemWidth(80);
    if (a11y::slider_int("##decimals", &decimals, 0, 10)) percent->decimals = static_cast<std::uint8_t>(std::clamp(decimals, 0, 10));
    a11y::name("Decimal places:");
  } else if (auto* date = std::get_if<fe::Format::Date>(&d.props.format.value)) {
    ImGui::AlignTextToFramePadding();
    ImGui::TextUnformatted("Date pattern:");
    ImGui::SameLine();
    a11y::input_text("##datepattern", &date->pattern);
    a11y::name("Date pattern:");
  }
}

}  // namespace

void properties_window(app::QuorselApp& app) {
  if (!app.prepare || !app.prepare->props) return;
  PropsDialog& d = *app.prepare->props;
  const std::string title = std::string(props_kind_name(d.props.kind)) + " Properties###field_props";
  bool open = true, ok = false, cancel = false;
  ImGui::SetNextWindowSize({440, 0}, ImGuiCond_Appearing);
  if (a11y::begin_window(title.c_str(), &open, ImGuiWindowFlags_NoSavedSettings)) {
    const std::vector<std::uint8_t> tabs = props_tabs(d.props.kind);
    if (std::ranges::find(tabs, d.tab) == tabs.end()) d.tab = 0;
    bool first = true;
    for (const std::uint8_t t : tabs) {
      if (!first) ImGui::SameLine();
      first = false;
      const std::string label = std::string(kTabNames[t]) + "##propstab";
      const ImVec2 size = ImGui::CalcTextSize(kTabNames[t]);
      if (a11y::selectable(label.c_str(), d.tab == t, 0, {size.x + 8, 0})) d.tab = t;
      a11y::name(kTabNames[t]);
    }
    ImGui::Separator();
    if (d.tab == 4)
      format_tab(d);
    else
      general_tab(d);
    ImGui::Separator();
    ok = a11y::button("OK##prepprops");
    a11y::name("OK");
    ImGui::SameLine();
    cancel = a11y::button("Cancel##prepprops");
    a11y::name("Cancel");
  }
  a11y::end_window();
  if (ok && apply_properties(app) && app.prepare) app.prepare->props.reset();
  if ((cancel || !open) && app.prepare) app.prepare->props.reset();
}

}  // namespace tirven::prepare_ui
