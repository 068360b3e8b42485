#include "app/view/page_view/conformance.h"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <unordered_map>

#include "app/document/tabs/app.h"
#include "app/shell/dialogs/dialog_controls.h"
#include "app/shell/window/a11y.h"
#include "core/document/properties.h"
#include "core/structure/xmp.h"

namespace tirven::conformance {

namespace {

std::string trimmed(std::string s) {
  const auto first = s.find_first_not_of(" \t\r\n");
  if (first == std::string::npos) return {};
  return s.substr(first, s.find_last_not_of(" \t\r\n") - first + 1);
}

// What the bar knows of one tab: the claim of the document as it was at `revision`, and
// whether the user dismissed the bar. UI thread only.
struct TabClaim {
  std::uint64_t revision = 0;
  std::optional<std::string> claim;
  bool dismissed = false;
};

std::unordered_map<std::uint64_t, TabClaim>& tab_claims() {
  static std::unordered_map<std::uint64_t, TabClaim> claims;
  return claims;
}

}  // namespace

std::optional<std::string> pdfa_claim(std::string_view xmp) {
  const auto part = quorsel_core::xmp::property(xmp, "pdfaid:part");
  if (!part) return std::nullopt;
  const std::string number = trimmed(*part);
  if (number.size() != 1 || number[0] < '1' || number[0] > '4') return std::nullopt;
  std::string name = "PDF/A-" + number;
  if (const auto level = quorsel_core::xmp::property(xmp, "pdfaid:conformance")) {
    const std::string letter = trimmed(*level);
    if (letter.size() == 1 && std::isalpha(static_cast<unsigned char>(letter[0])))
      name += static_cast<char>(std::tolower(static_cast<unsigned char>(letter[0])));
  }
  return name;
}

void pdfa_bar(app::QuorselApp& app, app::Rect& area) {
  auto& claims = tab_claims();
  // Closed tabs' entries go; ids are never reused.
  if (claims.size() > app.tabs.size())
    std::erase_if(claims, [&](const auto& entry) {
      return std::none_of(app.tabs.begin(), app.tabs.end(), [&](const auto& t) { return t.id == entry.first; });
    });
  const tab::Tab* t = app.active_tab();
  if (!t || !t->doc) return;
  TabClaim& seen = claims[t->id];
  // Read again only when the document changed (an edit of the metadata, a reload).
  if (seen.revision != t->revision) {
    seen.revision = t->revision;
    const auto packet = quorsel_core::document::xmp_metadata(*t->doc);
    seen.claim = packet ? pdfa_claim(*packet) : std::nullopt;
  }
  if (!seen.claim || seen.dismissed) return;
  bool dismissed = false;
  app::panel(area, {"pdfa_notice", app::Edge::Top}, [&] {
    app_a11y::text("This document claims conformance with " + *seen.claim +
                   ". Changes saved to it may make it no longer conform.");
    dialogs::beside_if_fits(dialogs::button_width("Dismiss"));
    dismissed = app_a11y::button("Dismiss");
  });
  if (dismissed) seen.dismissed = true;
}

}  // namespace tirven::conformance
