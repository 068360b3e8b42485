#pragma once
// The optimizer's commands and windows. So far the space audit: `optimize.audit` measures the
// active document on the UI thread and the "Audit Space Usage" window shows the result until
// it is closed.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/optimize/audit.h"

namespace tirven::app {
class QuorselApp;
}  // namespace tirven::app

namespace tirven::optimizer_ui {

// A finished audit: copies of the tab's title and size at the time, and the rows in order.
struct AuditResult {
  std::string title;
  std::uint64_t total = 0;
  std::vector<quorsel_core::optimize::Usage> rows;
};

struct State {
  std::optional<AuditResult> audit;  // the audit window is shown while present
};

// The audit of a document as the window shows it.
AuditResult audit_result(std::string title, const quorsel_core::document::Document& doc);
// A row's share of the total: "12.5%" (one decimal; a total of 0 counts as 1).
std::string share_text(std::uint64_t bytes, std::uint64_t total);

// Handles the module's command ids; false for any other.
bool run(app::QuorselApp& app, std::string_view id);
// Draws the module's windows; every frame.
void frame(app::QuorselApp& app);

}  // namespace tirven::optimizer_ui
