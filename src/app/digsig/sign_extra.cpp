#include "app/digsig/sign_extra.h"

#include "app/core/app.h"
#include "app/digsig/sigcheck.h"
#include "core/signatures/signatures.h"

namespace tirven::sign_extra {

bool run(app::QuorselApp&, std::string_view) {
  // The seal, trust-list and credentials windows are not here yet: their ids go on to the
  // next provider.
  return false;
}

void frame(app::QuorselApp&) {}

namespace {

StepResult assert_sig(app::QuorselApp& app, std::string_view expected) {
  const tab::Tab* tab = app.active_tab();
  if (!tab || !tab->doc) return {true, "no document"};
  for (const auto& field : quorsel_core::signatures::signature_fields(*tab->doc)) {
    if (!field.info) continue;
    const sigcheck::Validation v = sigcheck::validate(*tab->doc, field, sigcheck::Inputs::of(app.prefs));
    const std::string_view name = sigcheck::script_name(v.level);
    if (name == expected) return {false, "signature ok: " + v.status};
    return {true, "signature is " + std::string(name) + " (" + v.status + "), expected " + std::string(expected)};
  }
  return {true, "the document has no signature"};
}

}  // namespace

StepResult automation(app::QuorselApp& app, std::string_view step) {
  const std::size_t colon = step.find(':');
  const std::string_view name = step.substr(0, colon);
  const std::string_view arg = colon == std::string_view::npos ? std::string_view{} : step.substr(colon + 1);
  if (name == "close") {
    app.jobs.window_open = false;
    return {false, "closed the signing windows"};
  }
  if (name == "assert-sig") return assert_sig(app, arg);
  return {true, "unknown step signx:" + std::string(step)};
}

}  // namespace tirven::sign_extra
