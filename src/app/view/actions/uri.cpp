// Opening web and e-mail addresses from documents under the link policy.

#include <algorithm>
#include <string>

#include "app/view/actions/actions.h"
#include "app/document/tabs/app.h"
#include "core/document/action.h"

namespace tirven::app {

void QuorselApp::open_uri(std::string_view address) {
  const std::string text(address);
  if (!quorsel_core::action::uri_is_safe(text)) {
    dialogs.error = actions::unsafe_link_message(text);
    return;
  }
  const std::string host = actions::uri_host(text);
  // The blocked list is matched as the browser will reach the host: "Evil.COM.", "me@evil.com"
  // and "evil.com:443" are all evil.com.
  if (actions::host_listed(host, prefs.blocked_hosts)) {
    set_status("Blocked link to " + host);
    return;
  }
  auto open = [&] {
    if (!open_url) return;
    if (auto opened = open_url(text); !opened) set_status("The link could not be opened: " + opened.error());
  };
  switch (prefs.uri_policy) {
    case prefs::UriPolicy::AllowAll:
      open();
      return;
    case prefs::UriPolicy::BlockAll:
      set_status("Blocked link to " + host);
      return;
    case prefs::UriPolicy::Ask:
      if (text.starts_with("mailto:") || std::ranges::find(prefs.allowed_hosts, host) != prefs.allowed_hosts.end()) {
        open();
        return;
      }
      dialogs.uri_confirm = dialogs::UriConfirm{text, host, false};
      return;
  }
}

}  // namespace tirven::app
