#include "app/shell/commands/ext.h"
#include "app/shell/commands/rows.h"
#include "app/protect/policies/state.h"

namespace tirven::protect {

ProtectState& state(app::QuorselApp& app) { return ext::state<ProtectState>(app); }

namespace {

using ext::runs;

constexpr ext::CommandRow kModuleRows[] = {
    {"protect.search_redact", "Protect", "Search & Redact…", "redaction find text patterns phone email credit card ssn iban profile", 1, runs<redact::open_search>},
    {"protect.smart_redact", "Protect", "Smart Redact…", "redaction detect sensitive personal data names addresses pii", 1, runs<redact::open_smart>},
    {"protect.redact_pages", "Protect", "Redact Pages…", "redaction mark whole pages range", 1, runs<redact::open_pages>},
    {"protect.apply_redactions", "Protect", "Apply Redactions…", "redaction burn in remove release copy sanitize", 1, runs<redact::open_apply>},
    {"protect.whiteout", "Protect", "Whiteout", "erase white out remove area content", 1, runs<redact::toggle_whiteout>},
    {"-", "Protect", "", "", 0},
    {"protect.redact_properties", "Protect", "Redaction Properties…", "redaction overlay text fill colour font repeat", 0, runs<redact::open_props>},
    {"protect.redact_codes", "Protect", "Redaction Codes…", "redaction exemption codes foia code sets", 0, runs<redact::open_codes>},
    {"-", "Protect", "", "", 0},
    {"protect.certificate", "Protect", "Protect with Certificates…", "encrypt public key recipients digital id security", 1, runs<cert::open_dialog>},
    {"protect.policies", "Protect", "Security Policies…", "encrypt password certificate preset policy security", 0, runs<policies::open>},
};

}  // namespace

RowSpan module_rows() { return kModuleRows; }

void frame(app::QuorselApp& app) {
  cert::frame(app);
  policies::frame(app);
  redact::frame(app);
}

}  // namespace tirven::protect
