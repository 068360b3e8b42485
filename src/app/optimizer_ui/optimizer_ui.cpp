#include "app/optimizer_ui/optimizer_ui.h"

#include <imgui.h>

#include <algorithm>
#include <cstdio>
#include <utility>

#include "app/commands/ext.h"
#include "app/core/app.h"
#include "app/core/tab.h"
#include "app/shell/a11y.h"
#include "app/shell/dialog_controls.h"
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

}  // namespace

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
