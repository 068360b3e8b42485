#include "app/core/limits_ui.h"

#include <algorithm>
#include <utility>

#include <imgui.h>

#include "app/core/app.h"
#include "app/shell/a11y.h"
#include "app/shell/window_ui.h"

namespace tirven::limits_ui {

namespace limits = quorsel_core::limits;

bool is_left_out(const Finding& f) {
  return f.object && (f.kind == limits::FindingKind::StreamExpansion ||
                      f.kind == limits::FindingKind::ImageSize);
}

Guarded guard(Document doc) {
  auto findings = limits::assess(doc, limits::application_limits());
  if (findings.empty()) return Guarded{std::move(doc), std::nullopt, nullptr};
  if (std::any_of(findings.begin(), findings.end(), is_left_out)) {
    auto bytes = limits::defuse(doc, findings);
    if (bytes) {
      auto reopened = doc.reload(std::move(*bytes));
      if (reopened) {
        auto full = std::make_shared<const Document>(std::move(doc));
        return Guarded{std::move(*reopened), std::move(findings), std::move(full)};
      }
    }
  }
  return Guarded{std::move(doc), std::move(findings), nullptr};
}

void attach(app::QuorselApp& app, std::uint64_t tab_id, Guarded remainder) {
  if (!remainder.findings) return;
  app.limits.entries.insert_or_assign(tab_id,
                                      Entry{std::move(*remainder.findings), std::move(remainder.full)});
}

std::optional<Bar> bar_state(const app::QuorselApp& app) {
  const tab::Tab* t = app.active_tab();
  if (!t) return std::nullopt;
  auto it = app.limits.entries.find(t->id);
  if (it == app.limits.entries.end()) return std::nullopt;
  const Entry& entry = it->second;
  Bar bar;
  bar.left_out = static_cast<std::size_t>(
      std::count_if(entry.findings.begin(), entry.findings.end(), is_left_out));
  if (bar.left_out > 0) {
    bar.text = std::to_string(bar.left_out) +
               " part(s) of this file exceed safe processing limits and were not loaded.";
    bar.offer_load = true;
    bar.load_enabled = !t->modified;
    bar.load_hover = bar.load_enabled ? "Load the left-out parts; this can use all available memory"
                                      : "Save or undo your changes first";
  } else {
    bar.text = "This file exceeds safe processing limits; some features may be slow or fail.";
  }
  if (app.limits.details) {
    for (const auto& f : entry.findings) bar.details.push_back("\u2022 " + limits::display(f));
  }
  return bar;
}

void dismiss(app::QuorselApp& app, std::uint64_t tab_id) { app.limits.entries.erase(tab_id); }

void load_everything(app::QuorselApp& app, std::uint64_t tab_id) {
  auto it = app.limits.entries.find(tab_id);
  if (it == app.limits.entries.end() || !it->second.full) return;
  if (const tab::Tab* t = app.tab_by_id(tab_id); t && t->modified) return;
  const app::MessageBox box{
      app::BoxKind::Warning, "Load everything?",
      "The left-out parts may need more memory than this computer has, and the application "
      "could stop responding or close. Load them only if you trust this file.",
      {"OK", "Cancel"},
      /*default_button=*/0,
      /*cancel_button=*/1};
  const auto answer = app.message_boxes->show(box);
  if (!answer || *answer != 0) return;
  auto full = std::move(app.limits.entries.find(tab_id)->second.full);
  app.limits.entries.erase(tab_id);
  tab::Tab* t = app.tab_by_id(tab_id);
  if (!t || !full) return;
  if (t->replace_bytes(full->data(), t->doc->password(), false)) {
    // The undo list holds the defused bytes; the full ones are what the file holds, unless
    // a defused copy was saved under another name meanwhile.
    t->modified = !(t->path && t->defused_source && app::same_file(*t->path, *t->defused_source));
  }
}

}  // namespace tirven::limits_ui

// ---- the info bar ------------------------------------------------------------------------------

namespace tirven::limits_ui {

namespace {

// Puts the next widget of the bar's row beside the last one when it still fits.
void same_line_if_fits(float width) {
  const float x = ImGui::GetItemRectMax().x + ImGui::GetStyle().ItemSpacing.x;
  if (x + width <= ImGui::GetWindowPos().x + ImGui::GetWindowContentRegionMax().x) ImGui::SameLine();
}

float button_width(const char* label) {
  return ImGui::CalcTextSize(label, nullptr, true).x + ImGui::GetStyle().FramePadding.x * 2;
}

}  // namespace

void bar(app::QuorselApp& app, app::Rect& area) {
  const auto shown = bar_state(app);
  if (!shown) return;
  const std::uint64_t tab_id = app.active_tab()->id;
  bool load = false;
  bool dismissed = false;
  app::panel(area, {"resource_limits", app::Edge::Top}, [&] {
    app_a11y::text(shown->text);
    const float box = ImGui::GetFrameHeight() + ImGui::GetStyle().ItemInnerSpacing.x;
    same_line_if_fits(box + ImGui::CalcTextSize("Details").x);
    app_a11y::checkbox("Details", &app.limits.details);
    if (shown->offer_load) {
      same_line_if_fits(button_width("Load Everything\u2026"));
      ImGui::BeginDisabled(!shown->load_enabled);
      load = app_a11y::button("Load Everything\u2026");
      ImGui::EndDisabled();
      app_a11y::tooltip(shown->load_hover);
    }
    same_line_if_fits(button_width("Dismiss"));
    dismissed = app_a11y::button("Dismiss");
    for (const auto& line : shown->details) app_a11y::text(line);
  });
  if (dismissed) {
    dismiss(app, tab_id);
  } else if (load && shown->load_enabled) {
    load_everything(app, tab_id);
  }
}

}  // namespace tirven::limits_ui
