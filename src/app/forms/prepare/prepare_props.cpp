// The field Properties window: its tabs and the OK that writes them.

#include <imgui.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cfloat>
#include <string>
#include <variant>

#include "app/shell/chrome/glyphs.h"
#include "app/shell/dialogs/dialog_controls.h"
#include "app/document/tabs/app.h"
#include "app/forms/prepare/prepare.h"
#include "app/shell/window/a11y.h"
#include "app/shell/window/window_keys.h"

namespace tirven::prepare {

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
  const form_fill::FieldList list = app.forms.fields(*tab);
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
  std::vector<std::uint8_t> tabs{0, 1};
  if (kind != FieldKind::Signature) tabs.push_back(2);
  if (kind == FieldKind::PushButton) tabs.push_back(3);
  if (kind == FieldKind::Text || kind == FieldKind::Combo) tabs.insert(tabs.end(), {4, 5, 6});
  return tabs;
}

std::vector<std::string> calc_names(std::string_view text) {
  std::vector<std::string> out;
  std::size_t start = 0;
  while (start <= text.size()) {
    const std::size_t comma = std::min(text.find(',', start), text.size());
    std::string_view item = text.substr(start, comma - start);
    while (!item.empty() && std::isspace(static_cast<unsigned char>(item.front()))) item.remove_prefix(1);
    while (!item.empty() && std::isspace(static_cast<unsigned char>(item.back()))) item.remove_suffix(1);
    if (!item.empty()) out.emplace_back(item);
    start = comma + 1;
  }
  return out;
}

bool add_option(PropsDialog& d) {
  const auto trim = [](std::string_view t) {
    while (!t.empty() && std::isspace(static_cast<unsigned char>(t.front()))) t.remove_prefix(1);
    while (!t.empty() && std::isspace(static_cast<unsigned char>(t.back()))) t.remove_suffix(1);
    return std::string(t);
  };
  const std::string display = trim(d.option_display);
  if (display.empty()) return false;
  const std::string exported = trim(d.option_export);
  d.props.options.emplace_back(exported.empty() ? display : exported, display);
  d.option_display.clear();
  d.option_export.clear();
  return true;
}

std::string option_label(const std::pair<std::string, std::string>& option) {
  return option.second == option.first ? option.second : option.second + "  (" + option.first + ")";
}

namespace {

constexpr std::array<const char*, 7> kTabNames{"General", "Appearance", "Options", "Actions", "Format", "Validate",
                                               "Calculate"};
constexpr std::array<const char*, 4> kVisibility{"Visible", "Hidden", "Visible but doesn't print",
                                                 "Hidden but printable"};

// A form row whose field carries the label as its name too.
void row_text(const char* label) { dialogs::form_row(label); }

void general_tab(PropsDialog& d) {
  if (dialogs::begin_form("gen")) {
    row_text("Name:");
    ImGui::SetNextItemWidth(-1);
    a11y::input_text("##prepprops_name", &d.props.name);
    a11y::name("Name:");
    row_text("Tooltip:");
    ImGui::SetNextItemWidth(-1);
    a11y::input_text("##prepprops_tooltip", &d.props.tooltip);
    a11y::name("Tooltip:");
    row_text("Form field:");
    ImGui::SetNextItemWidth(-1);
    const auto vis = static_cast<std::size_t>(d.props.visibility);
    const bool combo_open = a11y::begin_combo("##vis", kVisibility[vis < kVisibility.size() ? vis : 0]);
    const ImGuiID combo = a11y::last_item_id();
    if (combo_open) {
      for (std::size_t i = 0; i < kVisibility.size(); ++i)
        if (a11y::selectable(kVisibility[i], i == vis)) d.props.visibility = static_cast<fe::Visibility>(i);
      a11y::end_combo();
    }
    a11y::name(combo, "Form field:");
    dialogs::end_form();
  }
  a11y::checkbox("Read only", &d.props.read_only);
  if (d.props.kind != FieldKind::PushButton) a11y::checkbox("Required", &d.props.required);
}

void colour_row(const char* label, const char* id, std::optional<fe::Rgb>& colour) {
  row_text(label);
  bool on = colour.has_value();
  const std::string box = std::string("##on") + id;
  if (a11y::checkbox(box.c_str(), &on)) colour = on ? std::optional<fe::Rgb>(fe::Rgb{0, 0, 0}) : std::nullopt;
  a11y::name(label);
  ImGui::SameLine();
  if (colour) {
    float c[3] = {static_cast<float>((*colour)[0]), static_cast<float>((*colour)[1]), static_cast<float>((*colour)[2])};
    const std::string edit = std::string("##c") + id;
    if (ImGui::ColorEdit3(edit.c_str(), c, ImGuiColorEditFlags_NoInputs)) *colour = fe::Rgb{c[0], c[1], c[2]};
    a11y::item(a11y::Role::Button, label);
  } else {
    a11y::text_disabled("None");
  }
}

void appearance_tab(PropsDialog& d) {
  if (!dialogs::begin_form("appearance_form")) return;
  colour_row("Border colour:", "border", d.props.border_color);
  colour_row("Fill colour:", "fill", d.props.fill_color);
  row_text("Line thickness:");
  const std::array<std::pair<const char*, double>, 3> widths{{{"Thin", 1}, {"Medium", 2}, {"Thick", 3}}};
  for (const auto& [name, w] : widths) {
    if (a11y::radio_button(name, d.props.border_width == w)) d.props.border_width = w;
    ImGui::SameLine();
  }
  ImGui::NewLine();
  row_text("Line style:");
  const std::array<std::pair<const char*, char>, 5> styles{
      {{"Solid", 'S'}, {"Dashed", 'D'}, {"Beveled", 'B'}, {"Inset", 'I'}, {"Underline", 'U'}}};
  for (const auto& [name, c] : styles) {
    if (a11y::radio_button(name, d.props.border_style == c)) d.props.border_style = c;
    ImGui::SameLine();
  }
  ImGui::NewLine();
  if (d.props.kind != FieldKind::Signature) {
    row_text("Font size:");
    bool autosize = d.props.font_size <= 0;
    if (a11y::checkbox("Auto", &autosize)) d.props.font_size = autosize ? 0 : 12;
    if (!autosize) {
      ImGui::SameLine();
      float size = static_cast<float>(d.props.font_size);
      ImGui::SetNextItemWidth(80);
      if (a11y::slider_float("##fontsize", &size, 4, 72, "%.0f")) d.props.font_size = std::clamp(size, 4.0f, 72.0f);
      a11y::name("Font size:");
    }
    row_text("Text colour:");
    float c[3] = {static_cast<float>(d.props.text_color[0]), static_cast<float>(d.props.text_color[1]),
                  static_cast<float>(d.props.text_color[2])};
    if (ImGui::ColorEdit3("##textcolour", c, ImGuiColorEditFlags_NoInputs)) d.props.text_color = fe::Rgb{c[0], c[1], c[2]};
    a11y::item(a11y::Role::Button, "Text colour:");
  }
  dialogs::end_form();
}

constexpr std::array<std::pair<const char*, char32_t>, 6> kCheckStyles{
    {{"Check", U'4'}, {"Circle", U'l'}, {"Cross", U'8'}, {"Diamond", U'u'}, {"Square", U'n'}, {"Star", U'H'}}};

void options_tab(PropsDialog& d) {
  fe::FieldProps& p = d.props;
  switch (p.kind) {
    case FieldKind::Text: {
      if (!dialogs::begin_form("text_options")) return;
      row_text("Alignment:");
      for (const auto& [name, a] : std::array<std::pair<const char*, std::int64_t>, 3>{{{"Left", 0}, {"Centre", 1}, {"Right", 2}}}) {
        if (a11y::radio_button(name, p.alignment == a)) p.alignment = a;
        ImGui::SameLine();
      }
      ImGui::NewLine();
      row_text("Default value:");
      a11y::input_text("##defaulttext", &p.default_text);
      a11y::name("Default value:");
      dialogs::end_form();
      a11y::checkbox("Multi-line", &p.multiline);
      a11y::checkbox("Scroll long text", &p.scroll);
      a11y::checkbox("Password", &p.password);
      a11y::checkbox("Check spelling", &p.spell_check);
      bool limit = p.max_len.has_value();
      if (a11y::checkbox("Limit of", &limit)) p.max_len = limit ? std::optional<std::uint64_t>(10) : std::nullopt;
      if (p.max_len) {
        ImGui::SameLine();
        int n = static_cast<int>(*p.max_len);
        ImGui::SetNextItemWidth(80);
        if (a11y::slider_int("##maxlen", &n, 1, 10000)) p.max_len = static_cast<std::uint64_t>(std::clamp(n, 1, 10000));
        a11y::name("characters");
      }
      ImGui::SameLine();
      a11y::text("characters");
      ImGui::BeginDisabled(!p.max_len);
      a11y::checkbox("Comb of characters", &p.comb);
      ImGui::EndDisabled();
      return;
    }
    case FieldKind::Checkbox:
    case FieldKind::Radio: {
      const bool check = p.kind == FieldKind::Checkbox;
      if (!dialogs::begin_form("check_options")) return;
      row_text(check ? "Check box style:" : "Button style:");
      const char* shown = "Check";
      for (const auto& [name, c] : kCheckStyles)
        if (c == p.check_style) shown = name;
      const bool combo_open = a11y::begin_combo("##style", shown);
      const ImGuiID combo = a11y::last_item_id();
      if (combo_open) {
        for (const auto& [name, c] : kCheckStyles)
          if (a11y::selectable(name, c == p.check_style)) p.check_style = c;
        a11y::end_combo();
      }
      a11y::name(combo, check ? "Check box style:" : "Button style:");
      row_text(check ? "Export value:" : "Radio button choice:");
      a11y::input_text("##export", &p.export_value);
      a11y::name(check ? "Export value:" : "Radio button choice:");
      dialogs::end_form();
      if (check)
        a11y::checkbox("Check box is checked by default", &p.checked_by_default);
      else
        a11y::checkbox("Buttons with the same name and choice are selected in unison", &p.radios_in_unison);
      return;
    }
    case FieldKind::PushButton:
      if (!dialogs::begin_form("button_options")) return;
      row_text("Label:");
      a11y::input_text("##caption", &p.caption);
      a11y::name("Label:");
      dialogs::end_form();
      return;
    case FieldKind::Combo:
    case FieldKind::List: {
      if (dialogs::begin_form("item_options")) {
        row_text("Item:");
        ImGui::SetNextItemWidth(120);
        a11y::input_text("##itemtext", &d.option_display);
        a11y::name("Item:");
        row_text("Export value:");
        ImGui::SetNextItemWidth(90);
        a11y::input_text("##itemexport", &d.option_export);
        a11y::name("Export value:");
        ImGui::SameLine();
        const bool can_add = d.option_display.find_first_not_of(" \t\r\n") != std::string::npos;
        ImGui::BeginDisabled(!can_add);
        if (a11y::button("Add##option")) add_option(d);
        ImGui::EndDisabled();
        dialogs::end_form();
      }
      std::optional<std::pair<std::size_t, int>> change;  // row, -1 up, +1 down, 0 remove
      if (a11y::begin_child("##options", {0, std::min(140.0f, 24.0f * static_cast<float>(p.options.size()) + 8)})) {
        for (std::size_t i = 0; i < p.options.size(); ++i) {
          ImGui::PushID(static_cast<int>(i));
          const auto& o = p.options[i];
          if (a11y::radio_button("##default", p.choice_default == o.first))
            p.choice_default = p.choice_default == o.first ? std::nullopt : std::optional<std::string>(o.first);
          a11y::tooltip("Default item");
          ImGui::SameLine();
          a11y::text(option_label(o));
          ImGui::SameLine();
          ImGui::BeginDisabled(i == 0);
          if (a11y::small_button((chrome::utf8(chrome::icon::kUp) + "##up").c_str())) change = std::pair{i, -1};
          a11y::name("\u23F6");
          ImGui::EndDisabled();
          ImGui::SameLine();
          ImGui::BeginDisabled(i + 1 == p.options.size());
          if (a11y::small_button((chrome::utf8(chrome::icon::kDown) + "##down").c_str())) change = std::pair{i, 1};
          a11y::name("\u23F7");
          ImGui::EndDisabled();
          ImGui::SameLine();
          if (a11y::small_button((chrome::utf8(chrome::icon::kDelete) + "##remove").c_str())) change = std::pair{i, 0};
          a11y::name("\U0001F5D1");
          ImGui::PopID();
        }
      }
      a11y::end_child();
      if (change) {
        const auto [i, how] = *change;
        if (how == 0)
          p.options.erase(p.options.begin() + static_cast<std::ptrdiff_t>(i));
        else if (how < 0 && i > 0)
          std::swap(p.options[i - 1], p.options[i]);
        else if (how > 0 && i + 1 < p.options.size())
          std::swap(p.options[i], p.options[i + 1]);
      }
      a11y::checkbox("Sort items", &p.sort);
      if (p.kind == FieldKind::List)
        a11y::checkbox("Multiple selection", &p.multi_select);
      else
        a11y::checkbox("Allow user to enter custom text", &p.editable);
      a11y::checkbox("Commit selected value immediately", &p.commit_on_select);
      return;
    }
    case FieldKind::Signature: return;
  }
}

void validate_tab(PropsDialog& d) {
  auto& v = d.props.validation.value;
  if (a11y::radio_button("Field value is not validated", v.index() == 0) && v.index() != 0) v = fe::Validation::None{};
  if (a11y::radio_button("Field value is in range:", v.index() == 1) && v.index() != 1) v = fe::Validation::Range{};
  if (auto* range = std::get_if<fe::Validation::Range>(&v); range && dialogs::begin_form("range_form")) {
    for (auto [label, bound] : {std::pair{"From:", &range->min}, std::pair{"To:", &range->max}}) {
      row_text(label);
      bool on = bound->has_value();
      const std::string box = std::string("##on") + label;
      if (a11y::checkbox(box.c_str(), &on)) *bound = on ? std::optional<double>(0) : std::nullopt;
      a11y::name(label);
      if (*bound) {
        ImGui::SameLine();
        float value = static_cast<float>(**bound);
        const std::string id = std::string("##v") + label;
        ImGui::SetNextItemWidth(100);
        if (ImGui::DragFloat(id.c_str(), &value)) *bound = value;
        a11y::item(a11y::Role::TextInput, label);
      }
    }
    dialogs::end_form();
  }
  if (a11y::radio_button("Run custom validation script:", v.index() == 2) && v.index() != 2) v = fe::Validation::Custom{};
  if (auto* custom = std::get_if<fe::Validation::Custom>(&v)) {
    script_box("##validatescript", "Run custom validation script:", custom->script, 4);
  }
}

constexpr std::array<std::pair<const char*, const char*>, 5> kCalcOps{
    {{"sum (+)", "SUM"}, {"product (x)", "PRD"}, {"average", "AVG"}, {"minimum", "MIN"}, {"maximum", "MAX"}}};

void calculate_tab(PropsDialog& d) {
  auto& c = d.props.calculation.value;
  if (a11y::radio_button("Value is not calculated", c.index() == 0) && c.index() != 0) c = fe::Calculation::None{};
  if (a11y::radio_button("Value is the result of:", c.index() == 1) && c.index() != 1) {
    c = fe::Calculation::Simple{"SUM", {}};
    d.calc_fields.clear();
  }
  if (auto* simple = std::get_if<fe::Calculation::Simple>(&c)) {
    const char* shown = "sum (+)";
    for (const auto& [name, op] : kCalcOps)
      if (simple->operation == op) shown = name;
    ImGui::SetNextItemWidth(140);
    const bool combo_open = a11y::begin_combo("##calcop", shown);
    const ImGuiID combo = a11y::last_item_id();
    if (combo_open) {
      for (const auto& [name, op] : kCalcOps)
        if (a11y::selectable(name, simple->operation == op)) simple->operation = op;
      a11y::end_combo();
    }
    a11y::name(combo, "Operation:");
    ImGui::SameLine();
    dialogs::label_for_field("of the fields:");
    ImGui::SameLine();
    ImGui::SetNextItemWidth(-FLT_MIN);
    if (a11y::input_text_with_hint("##calcfields", "Qty, Price", &d.calc_fields))
      simple->fields = calc_names(d.calc_fields);
    a11y::name("of the fields:");
  }
  if (a11y::radio_button("Custom calculation script:", c.index() == 2) && c.index() != 2) c = fe::Calculation::Custom{};
  if (auto* custom = std::get_if<fe::Calculation::Custom>(&c)) {
    script_box("##calcscript", "Custom calculation script:", custom->script, 4);
  }
}

}  // namespace

void properties_window(app::QuorselApp& app) {
  if (!app.prepare || !app.prepare->props) return;
  PropsDialog& d = *app.prepare->props;
  const std::string title = std::string(props_kind_name(d.props.kind)) + " Properties###field_props";
  bool open = true, ok = false, cancel = false;
  ImGui::SetNextWindowSize({440, 0}, ImGuiCond_Appearing);
  if (a11y::begin_action_window(title.c_str(), &open, ImGuiWindowFlags_NoSavedSettings)) {
    const std::vector<std::uint8_t> tabs = props_tabs(d.props.kind);
    if (std::ranges::find(tabs, d.tab) == tabs.end()) d.tab = 0;
    bool first = true;
    for (const std::uint8_t t : tabs) {
      // The row of tabs wraps rather than cutting the last ones off.
      const ImVec2 size = ImGui::CalcTextSize(kTabNames[t]);
      if (!first) dialogs::beside_if_fits(size.x + 8);
      first = false;
      const std::string label = std::string(kTabNames[t]) + "##propstab";
      if (a11y::selectable(label.c_str(), d.tab == t, 0, {size.x + 8, 0})) d.tab = t;
      a11y::name(kTabNames[t]);
    }
    ImGui::Separator();
    switch (d.tab) {
      case 1: appearance_tab(d); break;
      case 2: options_tab(d); break;
      case 3: actions_tab(d); break;
      case 4: format_tab(d); break;
      case 5: validate_tab(d); break;
      case 6: calculate_tab(d); break;
      default: general_tab(d); break;
    }
    ImGui::Separator();
    a11y::action_row();
    ok = window_keys::default_button("OK##prepprops");
    a11y::name("OK");
    ImGui::SameLine();
    cancel = window_keys::cancel_button("Cancel##prepprops");
    a11y::name("Cancel");
  }
  a11y::end_window();
  if (ok && apply_properties(app) && app.prepare) app.prepare->props.reset();
  if ((cancel || !open) && app.prepare) app.prepare->props.reset();
}

}  // namespace tirven::prepare
