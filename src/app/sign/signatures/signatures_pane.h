#pragma once
// The Signatures page of the side pane: every signature field of the tab's document, each
// signed one with its verdict and why. Verdicts come from the cache; a missing one is worked
// out by a background job while the field shows "Checking…".

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "app/document/settings/settings.h"
#include "app/document/tabs/tab.h"
#include "app/sign/signatures/sigcheck.h"
#include "app/shell/window/pane_actions.h"

namespace tirven::app {
class QuorselApp;
}

namespace tirven::signatures {

// Tells the pane the verdict of a field, or nothing while it is being worked out.
using Lookup = std::function<std::optional<sigcheck::Validation>(const quorsel_core::signatures::SignatureField&)>;

// The cached verdict, or nothing after starting (once per key) the job that files it. The
// jobs window is left as it was: a check is not something the user asked to watch.
std::optional<sigcheck::Validation> lookup(app::QuorselApp& app, const tab::DocPtr& doc,
                                           const quorsel_core::signatures::SignatureField& field,
                                           const sigcheck::Inputs& in);

// "Signing time: " line text: the date in the offset it carries; nothing for an unreadable M.
std::optional<std::string> signing_time(const std::string& m);

// Draws the page for `tab` into the current container, appending go-to and Add Verification
// Information actions.
void pane(tab::Tab& tab, const Lookup& verdict, std::vector<panes::PaneAction>& out);
// With the application's jobs behind the verdicts.
void pane(app::QuorselApp& app, tab::Tab& tab, std::vector<panes::PaneAction>& out);

}  // namespace tirven::signatures
