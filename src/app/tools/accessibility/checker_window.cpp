// The Accessibility Checker window's contents: the summary, the rules by category, the
// selected rule with its findings and buttons. It only reports what the user asked for.

#include <imgui.h>

#include <algorithm>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "a11y/check/check.h"
#include "app/tools/accessibility/a11y_ui.h"
#include "app/shell/chrome/glyphs.h"
#include "app/shell/window/a11y.h"
#include "app/shell/dialogs/dialog_controls.h"
#include "app/shell/style/style.h"

namespace tirven::a11y_ui {

namespace a11y_checker {

namespace ui = tirven::app_a11y;

ImVec4 status_colour(check::Status s) {
  const auto rgb = [](int r, int g, int b) { return ImVec4(r / 255.0f, g / 255.0f, b / 255.0f, 1.0f); };
  switch (s) {
    case check::Status::Passed:
    case check::Status::PassedManually: return rgb(40, 150, 70);
    case check::Status::Failed:
    case check::Status::FailedManually: return rgb(210, 50, 50);
    case check::Status::NeedsManual: return rgb(200, 140, 0);
    case check::Status::Skipped: return rgb(160, 160, 160);
  }
  return rgb(160, 160, 160);
}

void coloured(check::Status s, std::string_view text) {
  ImGui::PushStyleColor(ImGuiCol_Text, status_colour(s));
  ui::text(text);
  ImGui::PopStyleColor();
}

std::string lower(std::string_view s) {
  std::string out(s);
  std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return out;
}

}  // namespace a11y_checker

std::string_view status_word(check::Status status) { return check::status_label(status); }

char32_t status_glyph(check::Status status) {
  switch (status) {
    case check::Status::Passed: return glyph::kPassed;
    case check::Status::Failed: return glyph::kFailed;
    case check::Status::NeedsManual: return glyph::kNeedsManual;
    case check::Status::Skipped: return glyph::kSkipped;
    case check::Status::PassedManually: return glyph::kPassedManually;
    case check::Status::FailedManually: return glyph::kFailedManually;
  }
  return glyph::kSkipped;
}

std::vector<std::pair<check::Status, std::size_t>> summary_counts(const check::Report& report) {
  using check::Status;
  std::vector<std::pair<Status, std::size_t>> out;
  for (Status s : {Status::Failed, Status::FailedManually, Status::NeedsManual, Status::PassedManually, Status::Passed,
                   Status::Skipped}) {
    const auto n = static_cast<std::size_t>(
        std::count_if(report.results.begin(), report.results.end(), [s](const auto& r) { return r.status == s; }));
    if (n > 0) out.emplace_back(s, n);
  }
  return out;
}

bool fix_enabled(const check::RuleResult& result) {
  if (!result.rule) return false;
  const check::Fix fix = result.rule->fix;
  if (fix == check::Fix::None) return false;
  return result.status == check::Status::Failed || result.status == check::Status::FailedManually ||
         (result.status == check::Status::NeedsManual && fix == check::Fix::OpenTags);
}

void checker_window(const Checker& c, std::uint64_t current_generation, std::vector<CheckerRequest>& requests) {
  namespace ui = tirven::app_a11y;
  namespace h = a11y_checker;
  using check::Status;
  dialogs::strong(c.report.file_name);
  for (const auto& [s, n] : summary_counts(c.report)) {
    // Each count beside the last while the row has room, else on the next row.
    const std::string count = chrome::utf8(status_glyph(s)) + " " + std::to_string(n) + " " + h::lower(status_word(s));
    dialogs::beside_if_fits(ImGui::CalcTextSize(count.c_str()).x);
    h::coloured(s, count);
  }
  ImGui::PushFont(style::font(style::TextStyle::Small));
  ui::text_disabled(kDisclaimer);
  ImGui::PopFont();
  if (c.rechecking) {
    ui::text("Checking\u2026");
  } else if (c.generation != current_generation) {
    ImGui::PushStyleColor(ImGuiCol_Text, ImVec4(200 / 255.0f, 140 / 255.0f, 0, 1));
    ui::text_wrapped("The document changed after this check; check again to update the results.");
    ImGui::PopStyleColor();
  }
  ImGui::Separator();
  const check::RuleResult* selected = nullptr;
  if (ui::begin_child("a11y_rules", {0, 330})) {
    for (std::size_t ci = 0; ci < check::kCategories.size(); ++ci) {
      const auto results = c.report.in_category(check::kCategories[ci]);
      std::size_t failed = 0, manual = 0;
      for (const auto* r : results) {
        if (r->status == Status::Failed || r->status == Status::FailedManually) ++failed;
        if (r->status == Status::NeedsManual) ++manual;
      }
      std::string header(check::category_name(check::kCategories[ci]));
      if (failed + manual > 0)
        header += "  (" + std::to_string(failed) + " failed, " + std::to_string(manual) + " manual)";
      header += "###a11y_cat" + std::to_string(ci);
      if (!ui::collapsing_header(header.c_str(), ImGuiTreeNodeFlags_DefaultOpen)) continue;
      for (const auto* r : results) {
        h::coloured(r->status, chrome::utf8(status_glyph(r->status)));
        ui::tooltip(status_word(r->status));
        ImGui::SameLine();
        const bool is_selected = c.selected && *c.selected == r->rule->id;
        const std::string label = std::string(r->rule->title) + "##" + std::string(r->rule->id);
        if (ui::selectable(label.c_str(), is_selected)) requests.emplace_back(req::SelectRule{std::string(r->rule->id)});
        ui::tooltip(r->rule->description);
        if (is_selected && c.new_results) ImGui::SetScrollHereY(0.5f);
      }
    }
  }
  ui::end_child();
  if (c.selected)
    for (const auto& r : c.report.results)
      if (r.rule && r.rule->id == *c.selected) selected = &r;
  ImGui::Separator();
  if (selected) {
    const check::Rule& rule = *selected->rule;
    dialogs::strong(rule.title);
    ImGui::SameLine();
    h::coloured(selected->status, chrome::utf8(status_glyph(selected->status)) + " " + std::string(status_word(selected->status)));
    ui::text_wrapped(rule.description);
    if (!selected->message.empty()) ui::text_wrapped(selected->message);
    if (!selected->findings.empty()) {
      if (ui::begin_child("a11y_findings", {0, 90}, true)) {
        const std::size_t n = std::min<std::size_t>(selected->findings.size(), 200);
        ImGuiListClipper clipper;
        clipper.Begin(static_cast<int>(n));
        while (clipper.Step())
          for (int at = clipper.DisplayStart; at < clipper.DisplayEnd; ++at) {
            const check::Finding& f = selected->findings[static_cast<std::size_t>(at)];
            ImGui::PushID(at);
            if (f.page) {
              ImGui::PushStyleColor(ImGuiCol_Text, style::link_color());
              if (ui::selectable(f.message.c_str())) requests.emplace_back(req::ShowFinding{*f.page, f.object});
              ImGui::PopStyleColor();
              ui::tooltip("Go to page " + std::to_string(*f.page + 1));
            } else {
              ui::text(f.message);
            }
            ImGui::PopID();
          }
      }
      ui::end_child();
    }
    if (c.explain) ui::text_wrapped(rule.help);
    ImGui::BeginDisabled(!fix_enabled(*selected));
    if (ui::button("Fix") && fix_enabled(*selected)) requests.emplace_back(req::ApplyFix{std::string(rule.id)});
    ImGui::EndDisabled();
    ui::tooltip(rule.help);
    ImGui::SameLine();
    if (ui::button("Skip Rule")) requests.emplace_back(req::SetStatus{std::string(rule.id), Status::Skipped});
    ImGui::SameLine();
    if (ui::button("Pass")) requests.emplace_back(req::SetStatus{std::string(rule.id), Status::PassedManually});
    ui::tooltip("Mark as passed manually");
    ImGui::SameLine();
    if (ui::button("Fail")) requests.emplace_back(req::SetStatus{std::string(rule.id), Status::FailedManually});
    ui::tooltip("Mark as failed manually");
    ImGui::SameLine();
    if (ui::button(c.explain ? "Hide Explanation###explain" : "Explain###explain")) requests.emplace_back(req::ToggleExplanation{});
  } else {
    ui::text_disabled("Select a rule to see its details and fix it.");
  }
  ui::action_row();
  ImGui::Separator();
  ImGui::BeginDisabled(c.rechecking);
  if (ui::button("Check Again") && !c.rechecking) requests.emplace_back(req::CheckAgain{});
  ImGui::EndDisabled();
  ImGui::SameLine();
  if (ui::button("Save Report\u2026")) requests.emplace_back(req::SaveReport{});
}

}  // namespace tirven::a11y_ui
