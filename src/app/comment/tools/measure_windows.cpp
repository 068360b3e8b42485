// The Measurement Settings and Calibration windows and the stale calibration warning.

#include <imgui.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <vector>

#include "app/shell/commands/ext.h"
#include "app/shell/dialogs/dialog_controls.h"
#include "app/comment/tools/comment_tools.h"
#include "app/document/tabs/app.h"
#include "app/document/tabs/tab.h"
#include "app/comment/measure/measure.h"
#include "app/shell/window/a11y.h"
#include "app/shell/window/window_keys.h"
#include "app/shell/dialogs/properties_dialog.h"
#include "core/document/security.h"

namespace tirven::comment_tools {

namespace ms = quorsel_core::measure_scale;

namespace {

constexpr std::array<const char*, 4> kPageUnits{"in", "cm", "mm", "pt"};
constexpr std::array<const char*, 9> kRealUnits{"in", "ft", "yd", "mi", "mm", "cm", "m", "km", "pt"};

std::string mw_fixed(double value, int decimals) {
  char out[512];
  std::snprintf(out, sizeof out, "%.*f", std::clamp(decimals, 0, 9), value);
  return out;
}

// A plain number: as short as it reads back (12.5, 20).
std::string mw_plain(double value) {
  char out[64];
  std::snprintf(out, sizeof out, "%.15g", value);
  return out;
}

// A length typed or dragged, kept within [lo, hi] (NaN gives 1), named for screen readers.
void length_drag(const char* id, const char* name, double& value, float width, const char* format, double lo,
                 double hi) {
  ImGui::SetNextItemWidth(width);
  ImGui::DragScalar(id, ImGuiDataType_Double, &value, 0.1f, nullptr, nullptr, format);
  value = std::clamp(std::isnan(value) ? 1.0 : value, lo, hi);
  app_a11y::item(app_a11y::Role::Slider, name, ms::num_text(value));
}

void unit_combo(const char* id, std::string& value, std::span<const char* const> units, float width) {
  if (width > 0) ImGui::SetNextItemWidth(width);
  if (app_a11y::begin_combo(id, value.c_str())) {
    for (const char* u : units) {
      if (app_a11y::selectable(u, value == u)) value = u;
    }
    app_a11y::end_combo();
  }
}

bool may_change(app::QuorselApp& app, const tab::Tab& t) {
  if (!t.doc) return false;
  if (!quorsel_core::document::permissions(t.rights()).modify) {
    app.set_status(std::string(dialogs::kChangesNotAllowed));
    return false;
  }
  return true;
}

std::vector<std::size_t> pages_of(const tab::Tab& t, std::size_t page, bool all) {
  std::vector<std::size_t> pages;
  if (!all) return {page};
  for (std::size_t i = 0; i < t.doc->page_count(); ++i) pages.push_back(i);
  return pages;
}

// Any failure of the commit is already said by the tool state; a refusal shows too.
void show_commit_failure(app::QuorselApp& app) {
  if (auto status = std::exchange(app.tool_state.status, std::nullopt)) app.set_status(std::move(*status));
}

}  // namespace

void open_settings(app::QuorselApp& app) {
  tab::Tab* t = app.active_tab();
  if (!t || !t->doc) return;
  Settings s;
  s.tab = t->id;
  const std::size_t p = t->page;
  const auto scales = ms::page_scales(*t->doc, p);
  if (!scales.empty()) {
    const ms::PageScale& first = scales.front();
    s.scale = first.scale;
    s.notes.push_back("Page " + std::to_string(p + 1) + " has a stored scale: " + first.scale.ratio_text() + ".");
    std::optional<std::pair<double, double>> line;
    if (first.calibration && first.calibration->points > 0) {
      const auto& c = *first.calibration;
      s.notes.push_back("Calibrated from a " + mw_fixed(c.points / 72, 2) + " in line measuring " + mw_plain(c.length) +
                        " " + c.units + ".");
      line = std::pair{c.points, c.length};
    }
    s.stored = std::pair{first.scale, line};
    s.stale = first.stale;
  } else {
    s.scale = measure::default_scale(app.prefs);
    s.notes.push_back("Page " + std::to_string(p + 1) + " has no stored scale; the default scale is used.");
  }
  ext::state<State>(app).settings = std::move(s);
}

void open_calibration(app::QuorselApp& app, std::size_t page, double points) {
  const tab::Tab* t = app.active_tab();
  if (!t) return;
  Calibrate c;
  c.units = app.prefs.measure_units;
  c.page = page;
  c.points = points;
  c.precision = std::min<std::uint32_t>(app.prefs.measure_precision, 6);
  c.tab = t->id;
  ext::state<State>(app).calibrate = std::move(c);
}

std::optional<SettingsAction> settings_dialog(app::QuorselApp& app, Settings& s) {
  for (const auto& note : s.notes) app_a11y::text_wrapped(note);
  if (s.stale) {
    ImGui::PushStyleColor(ImGuiCol_Text, ImVec4(0.95f, 0.6f, 0.1f, 1));
    app_a11y::text_wrapped(
        "The page was rotated or cropped after this scale was stored, so measurements on it may be wrong. Calibrate "
        "it again.");
    ImGui::PopStyleColor();
  }
  ImGui::Separator();
  if (dialogs::begin_form("ms_form")) {
    dialogs::form_row("Scale ratio:");
    length_drag("##ms_page_length", "Page length", s.scale.page_length, 70, "%.3f", 0.001, 10000.0);
    ImGui::SameLine();
    unit_combo("##ms_page_units", s.scale.page_units, kPageUnits, 50);
    app_a11y::name("Page units");
    ImGui::SameLine();
    app_a11y::text("=");
    ImGui::SameLine();
    length_drag("##ms_real_length", "Real length", s.scale.real_length, 90, "%.4f", 0.000001, 1e9);
    ImGui::SameLine();
    unit_combo("##ms_real_units", s.scale.real_units, kRealUnits, 50);
    app_a11y::name("Real units");

    dialogs::form_row("Precision:");
    int precision = static_cast<int>(std::min<std::uint32_t>(s.scale.precision, 6));
    ImGui::SetNextItemWidth(140);
    ImGui::DragInt("##ms_precision", &precision, 0.1f, 0, 6, "%d decimal places", ImGuiSliderFlags_AlwaysClamp);
    s.scale.precision = static_cast<std::uint32_t>(std::clamp(precision, 0, 6));
    app_a11y::item(app_a11y::Role::Slider, "Precision", std::to_string(s.scale.precision));
    ImGui::SameLine();
    app_a11y::text_disabled("e.g. " + mw_fixed(100 * s.scale.factor(), static_cast<int>(s.scale.precision)) + " " +
                            s.scale.real_units);
    dialogs::end_form();
  }

  app_a11y::checkbox("Use the scale and units stored in the document when present",
                     &app.prefs.measure_use_document_scale);

  std::optional<SettingsAction> action;
  if (window_keys::default_button("Store in This Page")) action = SettingsAction::Page;
  const tab::Tab* t = app.active_tab();
  const std::size_t count = t && t->doc ? t->doc->page_count() : 1;
  const std::string all = "Apply to All " + std::to_string(count) + " Pages###all_pages";
  dialogs::beside_if_fits(dialogs::button_width(all.c_str()));
  if (app_a11y::button(all.c_str())) action = SettingsAction::All;
  dialogs::beside_if_fits(dialogs::button_width("Use as Default"));
  if (app_a11y::button("Use as Default")) action = SettingsAction::Default;
  app_a11y::tooltip("For pages without a stored scale");
  return action;
}

void apply_settings(app::QuorselApp& app, tab::Tab& t, const Settings& s, SettingsAction action) {
  if (action == SettingsAction::Default) {
    app.prefs.measure_scale_page =
        static_cast<float>(s.scale.page_length * ms::points_per_unit(s.scale.page_units) / 72);
    app.prefs.measure_scale_real = static_cast<float>(s.scale.real_length);
    app.prefs.measure_units = s.scale.real_units;
    app.prefs.measure_precision = s.scale.precision;
    app.save_prefs();
    app.set_status("Default scale: " + s.scale.ratio_text());
    return;
  }
  if (!may_change(app, t)) return;
  const auto pages = pages_of(t, t.page, action == SettingsAction::All);
  // An unchanged scale keeps its calibration line; any change drops it.
  const std::optional<std::pair<double, double>> line =
      s.stored && s.stored->first == s.scale ? s.stored->second : std::nullopt;
  const ms::RulerScale scale = s.scale;
  const bool ok = tools::commit(
      t, app.tool_state,
      [&](quorsel_core::edit::Edit& e) -> std::expected<void, quorsel_core::Error> {
        for (std::size_t p : pages) {
          if (auto r = ms::set_page_scale(e, p, scale, line); !r) return r;
        }
        return {};
      },
      tools::Needs::Modify);
  if (!ok) {
    show_commit_failure(app);
    return;
  }
  app.set_status("Stored scale " + scale.ratio_text() + " in " + std::to_string(pages.size()) + " page(s)");
}

std::optional<double> calibration_length(std::string_view text) {
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front()))) text.remove_prefix(1);
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back()))) text.remove_suffix(1);
  std::string s(text);
  std::replace(s.begin(), s.end(), ',', '.');
  double v = 0;
  const char* end = s.data() + s.size();
  auto [p, ec] = std::from_chars(s.data(), end, v);
  if (s.empty() || ec != std::errc() || p != end || !(v > 0)) return std::nullopt;
  return v;
}

namespace {

std::optional<ms::RulerScale> calibrated_scale(const Calibrate& c) {
  const auto length = calibration_length(c.length_text);
  if (!length || !std::isfinite(*length) || !std::isfinite(c.points) || !(c.points > 0)) return std::nullopt;
  ms::RulerScale s;
  s.page_units = "in";
  s.page_length = 1;
  s.real_length = *length * 72 / c.points;
  s.real_units = c.units;
  s.precision = c.precision;
  return s;
}

}  // namespace

bool calibrate_dialog(app::QuorselApp& app, Calibrate& c) {
  const bool valid = calibration_length(c.length_text).has_value();
  app_a11y::text_wrapped("The line you drew is " + mw_fixed(c.points / 72, 3) + " in (" + mw_fixed(c.points, 1) +
                         " pt) long on page " + std::to_string(c.page + 1) + ".");
  if (dialogs::begin_form("cal_form")) {
    dialogs::form_row("Its real length is");
    ImGui::SetNextItemWidth(80);
    if (std::exchange(c.focus, false)) ImGui::SetKeyboardFocusHere();
    app_a11y::input_text("##cal_length", &c.length_text);
    app_a11y::name("Its real length is");
    ImGui::SameLine();
    unit_combo("##cal_units", c.units, kRealUnits, 60);
    app_a11y::name("Units");
    dialogs::form_row("Precision:");
    int precision = static_cast<int>(std::min<std::uint32_t>(c.precision, 6));
    ImGui::SetNextItemWidth(140);
    ImGui::DragInt("##cal_precision", &precision, 0.1f, 0, 6, "%d decimal places", ImGuiSliderFlags_AlwaysClamp);
    c.precision = static_cast<std::uint32_t>(std::clamp(precision, 0, 6));
    app_a11y::item(app_a11y::Role::Slider, "Precision", std::to_string(c.precision));
    dialogs::end_form();
  }
  if (auto scale = calibrated_scale(c)) app_a11y::text("Scale ratio: " + scale->ratio_text());
  const tab::Tab* t = app.active_tab();
  const std::size_t count = t && t->doc ? t->doc->page_count() : 1;
  const std::string all = "Apply to all " + std::to_string(count) + " pages (otherwise only page " +
                          std::to_string(c.page + 1) + ")";
  app_a11y::checkbox(all.c_str(), &c.all_pages);
  app_a11y::checkbox("Update the measurements already on the page(s)", &c.remeasure);
  ImGui::BeginDisabled(!valid);
  const bool pressed = window_keys::default_button(c.all_pages ? "Apply to All Pages###store_scale" : "Store Scale in Page###store_scale");
  ImGui::EndDisabled();
  return pressed && valid;
}

void apply_calibration(app::QuorselApp& app, tab::Tab& t, const Calibrate& c) {
  const auto scale = calibrated_scale(c);
  if (!scale || !t.doc || !may_change(app, t)) return;
  const auto pages = pages_of(t, c.page, c.all_pages);
  const double length = *calibration_length(c.length_text);
  std::size_t updated = 0;
  const bool ok = tools::commit(
      t, app.tool_state,
      [&](quorsel_core::edit::Edit& e) -> std::expected<void, quorsel_core::Error> {
        updated = 0;
        for (std::size_t p : pages) {
          if (auto r = ms::set_page_scale(e, p, *scale, std::pair{c.points, length}); !r) return r;
          if (!c.remeasure) continue;
          auto n = ms::remeasure_page(e, p, *scale);
          if (!n) return std::unexpected(n.error());
          updated += *n;
        }
        return {};
      },
      tools::Needs::Modify);
  if (!ok) {
    show_commit_failure(app);
    return;
  }
  app.prefs.measure_use_document_scale = true;
  app.prefs.measure_precision = c.precision;
  const std::string where =
      pages.size() == 1 ? "page " + std::to_string(pages.front() + 1) : std::to_string(pages.size()) + " pages";
  app.set_status("Scale calibrated: " + scale->ratio_text() + " on " + where + "; " + std::to_string(updated) +
                 " measurement(s) updated");
}

void check_stale_calibration(app::QuorselApp& app) {
  const tab::Tab* t = app.active_tab();
  const bool measuring = app.tool == tools::Tool::Distance || app.tool == tools::Tool::Perimeter ||
                         app.tool == tools::Tool::Area;
  if (!t || !t->doc || !measuring || !app.prefs.measure_use_document_scale) return;
  State& st = ext::state<State>(app);
  const std::tuple<std::uint64_t, std::size_t, std::uint64_t> key{t->id, t->page, t->generation};
  if (st.calibration_checked == key) return;
  st.calibration_checked = key;
  const auto scales = ms::page_scales(*t->doc, t->page);
  if (std::any_of(scales.begin(), scales.end(), [](const ms::PageScale& s) { return s.stale; }))
    app.set_status(std::string(kStaleCalibration));
}

}  // namespace tirven::comment_tools
