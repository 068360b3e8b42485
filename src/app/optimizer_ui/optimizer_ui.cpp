#include "app/optimizer_ui/optimizer_ui.h"

#include <imgui.h>

#include <algorithm>
#include <cstdio>
#include <utility>

#include "app/commands/ext.h"
#include "app/core/app.h"
#include "app/core/jobs.h"
#include "app/core/tab.h"
#include "app/shell/a11y.h"
#include "app/shell/dialog_controls.h"
#include "core/document/security.h"
#include "core/signatures/signatures.h"
#include "core/syntax/textstr.h"

namespace tirven::optimizer_ui {

namespace {

namespace opt_a11y = tirven::app_a11y;

constexpr const char* kAuditWindow = "Audit Space Usage";

void draw_audit(AuditResult& result, bool& open) {
  ImGui::SetNextWindowSize({420, 0}, ImGuiCond_FirstUseEver);
  if (opt_a11y::begin_window(kAuditWindow, &open)) {
    opt_a11y::text("\u201c" + result.title + "\u201d: " + quorsel_core::textstr::byte_size(result.total, 2));
    if (ImGui::BeginTable("audit_rows", 4, ImGuiTableFlags_RowBg | ImGuiTableFlags_SizingStretchProp)) {
      ImGui::TableNextRow();
      for (const char* head : {"Content", "Bytes", "Share", "Objects"}) {
        ImGui::TableNextColumn();
        dialogs::strong(head);
      }
      for (const auto& row : result.rows) {
        ImGui::TableNextRow();
        ImGui::TableNextColumn();
        opt_a11y::text(row.category);
        ImGui::TableNextColumn();
        opt_a11y::text(quorsel_core::textstr::byte_size(row.bytes, 2));
        ImGui::TableNextColumn();
        opt_a11y::text(share_text(row.bytes, result.total));
        ImGui::TableNextColumn();
        if (row.objects != 0) opt_a11y::text(std::to_string(row.objects));
      }
      ImGui::EndTable();
    }
    opt_a11y::text_disabled(
        "Objects shared by several kinds of content are counted once, under the first kind that uses them.");
  }
  opt_a11y::end_window();
}

// What the job hands to the UI thread.
struct OptimizedBytes {
  std::vector<std::uint8_t> bytes;
  bool keep = true;  // false: not smaller and nothing removed for its own sake
};

void finish(app::QuorselApp& app, std::uint64_t tab_id, std::uint64_t generation, const std::string& title,
            OptimizedBytes result) {
  tab::Tab* tab = app.tab_by_id(tab_id);
  if (!tab || tab->generation != generation) {
    ext::open_untitled(app, title + " (optimized)", std::move(result.bytes));
    app.dialogs.error = "The document changed while it was being optimized, so the result was opened as a separate copy.";
    return;
  }
  if (!result.keep) {
    app.set_status(kNotSmallerStatus);
    return;
  }
  if (auto replaced = tab->replace_bytes(std::move(result.bytes), tab->doc->password()); !replaced) {
    app.dialogs.error = "The optimized document could not be opened: " + replaced.error().message();
    return;
  }
  app.set_status(kOptimizedStatus);
}

}  // namespace

std::string saving_text(const quorsel_core::optimize::Report& r) {
  const double saved = (static_cast<double>(r.input_size) - static_cast<double>(r.optimized_size)) * 100.0 /
                       static_cast<double>(std::max<std::uint64_t>(r.input_size, 1));
  char percent[32];
  std::snprintf(percent, sizeof percent, "%.0f", saved);
  return quorsel_core::textstr::byte_size(r.input_size, 2) + " \u2192 " +
         quorsel_core::textstr::byte_size(r.optimized_size, 2) + " (" + percent + "% smaller)";
}

bool removes_for_its_own_sake(const quorsel_core::optimize::Settings& s) {
  return s.remove_javascript || s.remove_form_actions || s.remove_structure || s.remove_comments ||
         s.flatten_form_fields || s.remove_bookmarks || s.remove_metadata || s.remove_attachments ||
         s.remove_external_links || s.remove_search_index;
}

void start(app::QuorselApp& app, const quorsel_core::optimize::Settings& settings) {
  const tab::Tab* tab = app.active_tab();
  if (!tab || !tab->doc) return;
  if (quorsel_core::document::security(*tab->doc).encrypted) {
    app.dialogs.error = kEncryptedError;
    return;
  }
  const auto fields = quorsel_core::signatures::signature_fields(*tab->doc);
  if (std::any_of(fields.begin(), fields.end(), [](const auto& f) { return f.is_signed; }))
    dialogs::push_alert(app.dialogs, kSignedAlert);
  const std::uint64_t tab_id = tab->id, generation = tab->generation;
  std::string title = tab->title;
  app.jobs.spawn_then<OptimizedBytes>(
      nullptr, "Optimize \u201c" + title + "\u201d",
      [doc = tab->doc, settings](jobs::JobCtx& ctx) -> std::expected<void, std::string> {
        auto report = quorsel_core::optimize::optimize(*doc, settings, [&ctx](std::string_view step) {
          ctx.progress(0, 1, step);
          return ctx.cancelled();
        });
        if (!report) return std::unexpected(report.error().message());
        ctx.item(jobs::ItemResult{saving_text(*report), {}, {}, true});
        for (const std::string& w : report->warnings) ctx.warn(w);
        const bool keep = report->smaller() || removes_for_its_own_sake(settings);
        ctx.set_result(OptimizedBytes{std::move(report->bytes), keep});
        return {};
      },
      [tab_id, generation, title](app::QuorselApp& a, OptimizedBytes result) {
        finish(a, tab_id, generation, title, std::move(result));
      });
}

AuditResult audit_result(std::string title, const quorsel_core::document::Document& doc) {
  AuditResult r;
  r.title = std::move(title);
  r.total = doc.data() ? doc.data()->size() : 0;
  r.rows = quorsel_core::optimize::audit(doc);
  return r;
}

std::string share_text(std::uint64_t bytes, std::uint64_t total) {
  char text[32];
  std::snprintf(text, sizeof text, "%.1f%%",
                static_cast<double>(bytes) * 100.0 / static_cast<double>(std::max<std::uint64_t>(total, 1)));
  return text;
}

bool run(app::QuorselApp& app, std::string_view id) {
  if (id == "optimize.reduce") {
    start(app, quorsel_core::optimize::standard());
    return true;
  }
  if (id != "optimize.audit") return false;
  const tab::Tab* tab = app.active_tab();
  if (!tab || !tab->doc) return true;
  // On the UI thread, before the command returns: the result is the document as it is now.
  ext::state<State>(app).audit = audit_result(tab->title, *tab->doc);
  return true;
}

void frame(app::QuorselApp& app) {
  auto& s = ext::state<State>(app);
  if (!s.audit) return;
  bool open = true;
  draw_audit(*s.audit, open);
  if (!open) s.audit.reset();
}

}  // namespace tirven::optimizer_ui
