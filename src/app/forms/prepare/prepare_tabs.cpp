// The Properties window's Actions and Format tabs: structured choices over a push button's
// action and a field's format scripts. Everything stays in the dialog until OK.

#include <imgui.h>

#include <algorithm>
#include <array>
#include <string>
#include <variant>

#include "app/forms/prepare/prepare.h"
#include "app/shell/dialogs/dialog_controls.h"
#include "app/shell/window/a11y.h"
#include "app/shell/style/style.h"

namespace tirven::prepare {

namespace fe = quorsel_core::formedit;
namespace nav = quorsel_core::navedit;

std::uint8_t action_kind(const fe::ButtonAction& action) {
  switch (action.value.index()) {
    case 0: return 0;
    case 2: return 4;
    case 3: return 5;
    case 4: return 6;
    default: break;
  }
  const auto& target = std::get<fe::ButtonAction::GoTo>(action.value).target.value;
  if (std::holds_alternative<nav::Target::Page>(target)) return 1;
  if (std::holds_alternative<nav::Target::Uri>(target)) return 2;
  if (std::holds_alternative<nav::Target::Named>(target)) return 3;
  return kActionOther;
}

fe::ButtonAction action_start(std::uint8_t kind) {
  fe::ButtonAction a;
  switch (kind) {
    case 1: a.value = fe::ButtonAction::GoTo{nav::Target{nav::Target::Page{}}}; break;
    case 2: a.value = fe::ButtonAction::GoTo{nav::Target{nav::Target::Uri{"https://"}}}; break;
    case 3: a.value = fe::ButtonAction::GoTo{nav::Target{nav::Target::Named{"NextPage"}}}; break;
    case 4: a.value = fe::ButtonAction::ResetForm{}; break;
    case 5: a.value = fe::ButtonAction::SubmitForm{"https://", 4}; break;
    case 6: a.value = fe::ButtonAction::JavaScript{}; break;
    default: break;
  }
  return a;
}

bool choose_action(fe::ButtonAction& action, std::uint8_t kind) {
  if (kind >= kActionOther || action_kind(action) == kind) return false;
  action = action_start(kind);
  return true;
}

std::optional<std::uint8_t> submit_format(std::uint32_t flags) {
  for (std::uint8_t i = 0; i < kSubmitFlags.size(); ++i)
    if (kSubmitFlags[i] == flags) return i;
  return std::nullopt;
}

namespace {

namespace a11y = app_a11y;

constexpr std::array<const char*, 7> kPrepActionLabels{"None",          "Go to a page view", "Open a web link",
                                                       "Execute a menu item", "Reset a form",  "Submit a form",
                                                       "Run a JavaScript"};
constexpr std::array<const char*, 4> kPrepSubmitLabels{"FDF", "HTML", "XFDF", "PDF"};
constexpr std::array<const char*, 7> kPrepCategoryLabels{"None", "Number", "Percentage", "Date",
                                                         "Time", "Special", "Custom"};
constexpr std::array<const char*, 4> kPrepNegativeLabels{"-1,234", "red", "(1,234)", "red (1,234)"};
constexpr std::array<const char*, 4> kPrepTimeLabels{"HH:MM", "h:MM tt", "HH:MM:ss", "h:MM:ss tt"};
constexpr std::array<const char*, 4> kPrepSpecialLabels{"Zip Code", "Zip Code + 4", "Phone Number",
                                                        "Social Security Number"};

// A row of the tab's form; its field carries the label as its name too.
void prep_label(const char* text) { dialogs::form_row(text); }

bool prep_drag_int(const char* id, const char* name, int& value, int lo, int hi) {
  ImGui::SetNextItemWidth(80);
  const bool changed = ImGui::DragInt(id, &value, 0.2f, lo, hi, "%d", ImGuiSliderFlags_AlwaysClamp);
  value = std::clamp(value, lo, hi);
  a11y::item(a11y::Role::Slider, name, std::to_string(value));
  return changed;
}

// A combo box over a list of labels; true when another entry was chosen.
template <std::size_t N>
bool prep_combo(const char* id, const char* name, const char* shown, const std::array<const char*, N>& labels,
                std::size_t& chosen, float width = 140, ImGuiComboFlags flags = 0) {
  bool picked = false;
  ImGui::SetNextItemWidth(width);
  const bool open = a11y::begin_combo(id, shown, flags);
  // Named by its id: while open, the last item drawn is its list's last entry.
  const ImGuiID combo = a11y::last_item_id();
  if (open) {
    for (std::size_t i = 0; i < N; ++i)
      if (a11y::selectable(labels[i], std::string_view(shown) == labels[i])) {
        chosen = i;
        picked = true;
      }
    a11y::end_combo();
  }
  a11y::name(combo, name);
  return picked;
}

template <std::size_t N>
void prep_radios(const std::array<const char*, N>& labels, std::uint8_t& style) {
  for (std::uint8_t i = 0; i < N; ++i) {
    if (i) dialogs::beside_if_fits(dialogs::marked_width(labels[i]));
    if (a11y::radio_button(labels[i], style == i)) style = i;
  }
}

void separator_row(const char* id, std::uint8_t& separator) {
  prep_label("Separator style:");
  std::size_t chosen = separator;
  const char* shown = separator < kSeparatorSamples.size() ? kSeparatorSamples[separator] : "";
  if (prep_combo(id, "Separator style:", shown, kSeparatorSamples, chosen))
    separator = static_cast<std::uint8_t>(chosen);
}

void decimals_row(std::uint8_t& decimals) {
  prep_label("Decimal places:");
  int n = decimals;
  if (prep_drag_int("##decimals", "Decimal places:", n, 0, 10)) decimals = static_cast<std::uint8_t>(n);
}

void target_editor(nav::Target& target) {
  if (auto* page = std::get_if<nav::Target::Page>(&target.value)) {
    prep_label("Page:");
    int n = static_cast<int>(std::min<std::size_t>(page->page, 99999)) + 1;
    if (prep_drag_int("##actionpage", "Page:", n, 1, 100000)) page->page = static_cast<std::size_t>(n - 1);
  } else if (auto* uri = std::get_if<nav::Target::Uri>(&target.value)) {
    prep_label("Web address:");
    ImGui::SetNextItemWidth(-1);
    a11y::input_text("##actionurl", &uri->address);
    a11y::name("Web address:");
  } else if (auto* named = std::get_if<nav::Target::Named>(&target.value)) {
    prep_label("Menu item:");
    std::size_t chosen = 0;
    if (prep_combo("##named", "Menu item:", named->name.c_str(), kNamedActionNames, chosen))
      named->name = kNamedActionNames[chosen];
  }
}

}  // namespace

void script_box(const char* id, const char* name, std::string& script, int rows) {
  ImFont* font = style::font(style::TextStyle::Monospace);
  if (font && font->ContainerAtlas != ImGui::GetIO().Fonts) font = nullptr;
  if (font) ImGui::PushFont(font);
  a11y::input_text_multiline(id, &script, {-1, ImGui::GetTextLineHeight() * static_cast<float>(rows) + 8});
  if (font) ImGui::PopFont();
  a11y::name(name);
}

void actions_tab(PropsDialog& d) {
  fe::ButtonAction& action = d.props.action;
  const std::uint8_t kind = action_kind(action);
  if (!dialogs::begin_form("action_form")) return;
  prep_label("Mouse Up:");
  const char* shown = kind < kPrepActionLabels.size() ? kPrepActionLabels[kind] : "Other";
  std::size_t chosen = 0;
  if (prep_combo("##action", "Mouse Up:", shown, kPrepActionLabels, chosen, 180))
    choose_action(action, static_cast<std::uint8_t>(chosen));
  if (auto* go = std::get_if<fe::ButtonAction::GoTo>(&action.value)) {
    target_editor(go->target);
  } else if (auto* submit = std::get_if<fe::ButtonAction::SubmitForm>(&action.value)) {
    prep_label("URL:");
    ImGui::SetNextItemWidth(-1);
    a11y::input_text("##submiturl", &submit->address);
    a11y::name("URL:");
    prep_label("Export format:");
    const std::optional<std::uint8_t> format = submit_format(submit->flags);
    for (std::uint8_t i = 0; i < kPrepSubmitLabels.size(); ++i) {
      if (i) dialogs::beside_if_fits(dialogs::marked_width(kPrepSubmitLabels[i]));
      if (a11y::radio_button(kPrepSubmitLabels[i], format == i)) submit->flags = kSubmitFlags[i];
    }
  }
  dialogs::end_form();
  // The script takes the window's whole width, its caption above it.
  if (auto* js = std::get_if<fe::ButtonAction::JavaScript>(&action.value)) {
    dialogs::prompt_above("Script:");
    script_box("##actionscript", "Script:", js->script, 5);
  }
}

void format_tab(PropsDialog& d) {
  auto& value = d.props.format.value;
  const auto category = static_cast<std::uint8_t>(value.index());
  if (!dialogs::begin_form("format_form")) return;
  prep_label("Format category:");
  std::size_t chosen = category;
  if (prep_combo("##fmtcat", "Format category:", kPrepCategoryLabels[category], kPrepCategoryLabels, chosen, 160) &&
      chosen != category)
    d.props.format = format_start(static_cast<std::uint8_t>(chosen));
  if (auto* number = std::get_if<fe::Format::Number>(&value)) {
    decimals_row(number->decimals);
    separator_row("##sep", number->separator);
    prep_label("Currency symbol:");
    ImGui::SetNextItemWidth(dialogs::field_width());
    a11y::input_text("##currency", &number->currency);
    a11y::name("Currency symbol:");
    ImGui::SameLine();
    a11y::checkbox("Before the number", &number->prepend);
    prep_label("Negative numbers:");
    prep_radios(kPrepNegativeLabels, number->negative);
  } else if (auto* percent = std::get_if<fe::Format::Percent>(&value)) {
    decimals_row(percent->decimals);
    separator_row("##psep", percent->separator);
  } else if (auto* date = std::get_if<fe::Format::Date>(&value)) {
    prep_label("Date options:");
    std::size_t picked = 0;
    if (prep_combo("##datefmt", "Date options:", date->pattern.c_str(), kDatePatterns, picked, 160, ImGuiComboFlags_HeightLarge))
      date->pattern = kDatePatterns[picked];
    ImGui::SameLine();
    ImGui::SetNextItemWidth(100);
    a11y::input_text("##datepattern", &date->pattern);
    a11y::name("Date pattern:");
    a11y::tooltip("Custom pattern");
  }
  dialogs::end_form();
  // The styles and scripts take the window's whole width, under the form.
  if (auto* time = std::get_if<fe::Format::Time>(&value)) {
    prep_radios(kPrepTimeLabels, time->style);
  } else if (auto* special = std::get_if<fe::Format::Special>(&value)) {
    prep_radios(kPrepSpecialLabels, special->style);
  } else if (auto* custom = std::get_if<fe::Format::Custom>(&value)) {
    dialogs::prompt_above("Custom format script:");
    script_box("##formatscript", "Custom format script:", custom->format, 3);
    dialogs::prompt_above("Custom keystroke script:");
    script_box("##keyscript", "Custom keystroke script:", custom->keystroke, 3);
  }
}

}  // namespace tirven::prepare
