#include "app/sign/signatures/sign.h"
#include "app/shell/commands/rows.h"

#include <utility>

#include "app/document/tabs/app.h"
#include "app/sign/credentials/credentials.h"
#include "app/sign/seals/seal.h"
#include "app/sign/signatures/sigcheck.h"
#include "app/sign/signatures/signatures_pane.h"
#include "app/sign/trust_lists/trustlists_window.h"
#include "core/signatures/signatures.h"

namespace tirven::sign {

namespace {

bool open_trust_lists(app::QuorselApp& app) {
  trustlists::open(app);
  return true;
}

bool open_paging_seal(app::QuorselApp& app) {
  seal::open(app);
  return true;
}

bool check_credentials(app::QuorselApp& app) {
  // Without an active tab the command is taken and does nothing.
  if (const tab::Tab* tab = app.active_tab(); tab && tab->doc)
    credentials::start(app, tab->id, tab->generation, tab->doc);
  return true;
}

constexpr ext::CommandRow kModuleRows[] = {
    {"-", "Protect", "", "", 0},
    {"sign.paging_seal", "Protect", "Paging Seal…", "riding seam cross-page seal stamp chop split edge signature company seal", 1, open_paging_seal},
    {"sign.trust_lists", "Protect", "Update Trust Lists…", "eutl eu trusted lists lotl eidas qualified certificate authorities trust anchors import certificates update", 0, open_trust_lists},
    {"protect.c2pa", "Protect", "Content Credentials…", "c2pa provenance manifest content credentials authenticity history origin ai", 1, check_credentials},
};

}  // namespace

RowSpan module_rows() { return kModuleRows; }

void frame(app::QuorselApp& app) {
  trustlists::frame(app);
  seal::frame(app);
  credentials::frame(app);
}

namespace {

StepResult assert_sig(app::QuorselApp& app, std::string_view expected) {
  const tab::Tab* tab = app.active_tab();
  if (!tab || !tab->doc) return {true, "no document"};
  for (const auto& field : quorsel_core::signatures::signature_fields(*tab->doc)) {
    if (!field.info) continue;
    // The verdict the Signatures page shows: checking a signature (reading the system's roots
    // first) takes longer than a frame, so a missing one comes from the page's job.
    const auto v = signatures::lookup(app, tab->doc, field, sigcheck::Inputs::of(app.prefs));
    if (!v) {
      StepResult later;
      later.pending = true;
      return later;
    }
    const std::string_view name = sigcheck::script_name(v->level);
    if (name == expected) return {false, "signature ok: " + v->status};
    return {true, "signature is " + std::string(name) + " (" + v->status + "), expected " + std::string(expected)};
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
    trustlists::close(app);
    seal::close(app);
    credentials::close(app);
    return {false, "closed the signing windows"};
  }
  if (name == "assert-sig") return assert_sig(app, arg);
  if (name == "assert-c2pa") {
    auto r = credentials::automation(app, arg);
    return {r.failed, std::move(r.text)};
  }
  if (name == "trust-import-file" || name == "trust-url" || name == "trust-pin" || name == "assert-trust") {
    auto r = trustlists::automation(app, name, arg);
    return {r.failed, std::move(r.text)};
  }
  if (seal::is_step(name)) {
    auto r = seal::automation(app, name, arg);
    return {r.failed, std::move(r.text), r.pending};
  }
  return {true, "unknown step signx:" + std::string(step)};
}

}  // namespace tirven::sign
