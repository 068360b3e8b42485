#pragma once
// The Protect feature's record: one optional record per window, present while it is open.

#include <optional>
#include <string_view>

#include "app/protect/certificates/cert.h"
#include "app/protect/policies/policies_ui.h"
#include "app/protect/redact/find.h"
#include "app/protect/redact/redact.h"

namespace tirven::app {
class QuorselApp;
}

namespace tirven::protect {

struct ProtectState {
  std::optional<cert::CertDialog> cert;
  std::optional<cert::OpenPrompt> open_prompt;
  std::optional<policies::PoliciesDialog> policies;
  std::optional<redact::SearchDialog> search;
  std::optional<redact::SmartDialog> smart;
  std::optional<redact::PagesDialog> pages;
  std::optional<redact::PropsDialog> props;
  std::optional<redact::CodesDialog> codes;
  std::optional<redact::ApplyDialog> apply;
  std::optional<redact::Report> report;
  std::optional<redact::WhiteoutTool> whiteout;
  bool whiteout_no_confirm = false;  // until the application quits
};

ProtectState& state(app::QuorselApp& app);

// The per-frame hook; the module's rows are module_rows() (rows.h).
void frame(app::QuorselApp& app);

}  // namespace tirven::protect
