#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <utility>

#include "app/document/tabs/app.h"
#include "app/shell/dialogs/dialog_controls.h"
#include "app/protect/redact/redact.h"
#include "app/protect/redact/redaction_files.h"
#include "app/protect/policies/state.h"
#include "app/protect/policies/store.h"
#include "app/shell/window/a11y.h"
#include "app/shell/window/window_keys.h"
#include "app/shell/style/style.h"
#include "app/shell/window/ui_services.h"
#include "core/write/persist.h"

namespace tirven::protect::redact {

namespace {

std::string codes_trimmed(std::string_view s) {
  constexpr std::string_view kSpace = " \t\n\r\f\v";
  const std::size_t first = s.find_first_not_of(kSpace);
  if (first == std::string_view::npos) return {};
  return std::string(s.substr(first, s.find_last_not_of(kSpace) - first + 1));
}

std::optional<std::string> codes_file_text(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) return std::nullopt;
  return text;
}

const std::vector<app::FileFilter>& codes_filters() {
  static const std::vector<app::FileFilter> filters{app::FileFilter{"Redaction codes", {"json"}}};
  return filters;
}

void codes_error_line(std::string_view text) {
  ImGui::PushStyleColor(ImGuiCol_Text, style::error_color());
  app_a11y::text_wrapped(text);
  ImGui::PopStyleColor();
}

// The left column: the sets, the new name and its buttons.
void codes_sets_column(CodesDialog& d) {
  app_a11y::text("Code sets");
  for (std::size_t i = 0; i < d.sets.size(); ++i) {
    ImGui::PushID(static_cast<int>(i));
    // Within the column: no padding past its edge.
    if (app_a11y::selectable(d.sets[i].name.c_str(), i == d.selected, ImGuiSelectableFlags_NoPadWithHalfSpacing))
      d.selected = i;
    ImGui::PopID();
  }
  ImGui::SetNextItemWidth(-FLT_MIN);
  app_a11y::input_text_with_hint("##new_set_name", "New set name", &d.new_set_name);
  app_a11y::name("New set name");
  ImGui::BeginDisabled(codes_trimmed(d.new_set_name).empty());
  if (app_a11y::button("Add Set")) add_code_set(d);
  ImGui::EndDisabled();
  ImGui::SameLine();
  ImGui::BeginDisabled(d.selected >= d.sets.size());
  if (app_a11y::button("Delete Set")) delete_code_set(d);
  ImGui::EndDisabled();
}

// The right column: the chosen set's name and codes.
void codes_set_column(CodesDialog& d) {
  if (d.selected >= d.sets.size()) {
    app_a11y::text("Add a code set.");
    return;
  }
  store::CodeSet& set = d.sets[d.selected];
  dialogs::label_for_field("Set name:");
  ImGui::SameLine();
  ImGui::SetNextItemWidth(-FLT_MIN);
  app_a11y::input_text("##set_name", &set.name);
  app_a11y::name("Set name:");
  const float row = 22 + ImGui::GetStyle().ItemSpacing.y;
  const float height = std::min(260.0f, row * static_cast<float>(set.codes.size() + 1) + 8);
  std::optional<std::size_t> remove;
  if (app_a11y::begin_child("##code_rows", {0, height}, true)) {
    app_a11y::text("Code");
    ImGui::SameLine(96 + ImGui::GetStyle().WindowPadding.x);
    app_a11y::text("Description");
    for (std::size_t i = 0; i < set.codes.size(); ++i) {
      store::Code& code = set.codes[i];
      ImGui::PushID(static_cast<int>(i));
      ImGui::SetNextItemWidth(96);
      app_a11y::input_text("##code", &code.code);
      app_a11y::name("Code");
      ImGui::SameLine();
      // The description takes what the Remove button leaves of the row.
      const ImGuiStyle& st = ImGui::GetStyle();
      const float remove_width = ImGui::CalcTextSize("Remove").x + 2 * st.FramePadding.x + st.ItemSpacing.x;
      const float least = ImGui::CalcTextSize("MMMMMMMM").x;
      ImGui::SetNextItemWidth(std::max(least, ImGui::GetContentRegionAvail().x - remove_width));
      app_a11y::input_text("##description", &code.description);
      app_a11y::name("Description");
      dialogs::beside_if_fits(ImGui::CalcTextSize("Remove").x + 2 * st.FramePadding.x);
      if (app_a11y::small_button("Remove")) remove = i;
      ImGui::PopID();
    }
  }
  app_a11y::end_child();
  if (remove) set.codes.erase(set.codes.begin() + static_cast<std::ptrdiff_t>(*remove));
  if (app_a11y::button("Add Code")) set.codes.push_back(store::Code{"New code", ""});
}

// True when Save was clicked.
bool codes_body(app::QuorselApp& app, CodesDialog& d) {
  bool save = false;
  app_a11y::text_wrapped("Code sets hold the codes (for example legal exemption codes) that can be shown on redacted areas.");
  if (app_a11y::begin_child("##code_sets", {180, 320})) codes_sets_column(d);
  app_a11y::end_child();
  ImGui::SameLine();
  const ImVec2 top = ImGui::GetCursorScreenPos();
  ImGui::GetWindowDrawList()->AddLine({top.x, top.y}, {top.x, top.y + 320}, ImGui::GetColorU32(ImGuiCol_Separator));
  ImGui::SetCursorScreenPos({top.x + ImGui::GetStyle().ItemSpacing.x, top.y});
  if (app_a11y::begin_child("##code_set", {0, 320})) codes_set_column(d);
  app_a11y::end_child();
  ImGui::Separator();
  if (d.error) codes_error_line(*d.error);
  if (style::StrongText strong; window_keys::default_button("Save")) save = true;
  ImGui::SameLine();
  if (app_a11y::button("Import\u2026")) {
    const auto chosen = app.file_dialogs->open_files(codes_filters(), false);
    if (!chosen.empty()) import_codes(d, chosen.front());
  }
  ImGui::SameLine();
  if (app_a11y::button("Export\u2026")) {
    if (const auto target = app.file_dialogs->save_file(std::string(store::kCodesFile), codes_filters()))
      export_codes(d, *target);
  }
  ImGui::SameLine();
  if (app_a11y::button("Restore Defaults")) restore_default_codes(d);
  return save;
}

}  // namespace

void open_codes(app::QuorselApp& app) { state(app).codes = CodesDialog{store::code_sets(), "", std::nullopt, 0}; }

void add_code_set(CodesDialog& d) {
  std::string name = codes_trimmed(d.new_set_name);
  if (name.empty()) return;
  d.sets.push_back(store::CodeSet{std::move(name), {}});
  d.selected = d.sets.size() - 1;
  d.new_set_name.clear();
}

void delete_code_set(CodesDialog& d) {
  if (d.selected < d.sets.size()) d.sets.erase(d.sets.begin() + static_cast<std::ptrdiff_t>(d.selected));
  d.selected = 0;
}

void restore_default_codes(CodesDialog& d) {
  d.sets = store::default_code_sets();
  d.selected = 0;
}

void import_codes(CodesDialog& d, const std::filesystem::path& path) {
  if (const auto text = codes_file_text(path)) {
    if (auto sets = store::parse_code_set_import(*text)) {
      for (store::CodeSet& s : *sets) d.sets.push_back(std::move(s));
      return;
    }
  }
  d.error = "\u201c" + path.string() + "\u201d is not a redaction code file.";
}

void export_codes(CodesDialog& d, const std::filesystem::path& path) {
  const std::string text = store::write_code_sets(d.sets);
  const auto* data = reinterpret_cast<const std::uint8_t*>(text.data());
  if (auto saved = quorsel_core::persist::save(path, std::span<const std::uint8_t>(data, text.size())); !saved)
    d.error = saved.error().message();
}

bool save_codes(app::QuorselApp& app, CodesDialog& d) {
  std::erase_if(d.sets, [](const store::CodeSet& s) { return codes_trimmed(s.name).empty(); });
  if (auto saved = store::save(store::kCodesFile, d.sets); !saved) {
    d.error = saved.error();
    return false;
  }
  app.set_status("Redaction codes saved");
  if (auto& props = state(app).props) {
    props->code_sets = d.sets;
    if (props->set_index >= props->code_sets.size())
      props->set_index = props->code_sets.empty() ? 0 : props->code_sets.size() - 1;
  }
  return true;
}

namespace detail_codes {

// Draws the window; false once it is closed or saved.
bool codes_window(app::QuorselApp& app, CodesDialog& d) {
  bool request = std::exchange(app.ext_ok, false);
  bool open = true;
  // Room for a code's description beside its code and Remove button.
  ImGui::SetNextWindowSize({680, 0}, ImGuiCond_FirstUseEver);
  if (app_a11y::begin_window("Redaction Codes", &open, ImGuiWindowFlags_NoCollapse) && codes_body(app, d))
    request = true;
  app_a11y::end_window();
  if (!open) return false;
  if (request && save_codes(app, d)) return false;
  return true;
}

}  // namespace detail_codes

}  // namespace tirven::protect::redact
