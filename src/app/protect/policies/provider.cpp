#include <array>
#include <string_view>

#include "app/shell/commands/ext.h"
#include "app/protect/policies/state.h"

namespace tirven::protect {

ProtectState& state(app::QuorselApp& app) { return ext::state<ProtectState>(app); }

bool run(app::QuorselApp& app, std::string_view id) {
  // The redaction windows come with their own module; until then their ids are taken and do nothing.
  if (redact::run(app, id)) return true;
  static constexpr std::array<std::string_view, 6> kRedactionIds{
      "protect.search_redact", "protect.smart_redact",      "protect.apply_redactions",
      "protect.whiteout",      "protect.redact_properties", "protect.redact_codes"};
  for (const auto known : kRedactionIds)
    if (id == known) return true;
  if (id == "protect.certificate") {
    cert::open_dialog(app);
    return true;
  }
  if (id == "protect.policies") {
    policies::open(app);
    return true;
  }
  return false;
}

void frame(app::QuorselApp& app) {
  cert::frame(app);
  policies::frame(app);
  redact::frame(app);
}

}  // namespace tirven::protect
