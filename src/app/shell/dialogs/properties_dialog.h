#pragma once
// What the Document Properties window shows of a document beside the fields it edits: the
// reads behind its tabs (the fonts scan above all, made once when the window opens), their
// texts, and the Security and Fonts tabs drawn from them. UI thread only.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app/document/settings/settings.h"
#include "core/document/document.h"
#include "core/document/properties.h"
#include "core/document/security.h"

namespace tirven::app {
class QuorselApp;
}  // namespace tirven::app
namespace tirven::tab {
class Tab;
}  // namespace tirven::tab

namespace tirven::dialogs {

// The window's reads of one document version.
struct PropertiesReads {
  std::uint64_t tab_id = 0;
  std::uint64_t generation = 0;
  quorsel_core::document::DocInfo info;
  quorsel_core::document::SecurityInfo security;
  std::vector<quorsel_core::document::FontInfo> fonts;
  quorsel_core::document::ViewerPreferences viewer;
  std::optional<std::string> xmp;
  std::string version;
  std::optional<std::string> language;
  std::size_t pages = 0;
  std::size_t file_size = 0;
  bool tagged = false;
  bool fast_web_view = false;
};

// The fonts scan stops after this many pages, so a large file still opens the window quickly.
inline constexpr std::size_t kFontPages = 200;

// Reads everything the tabs show of the tab's current document.
PropertiesReads read_properties(const tab::Tab& tab);

// A PDF date as wall-clock time in its own offset, "7 Mar 2024, 14:05:09"; empty when absent
// or unparsable.
std::string date_text(const std::optional<std::string>& pdf_date);
// "1.50 KB (1536 Bytes)".
std::string file_size_text(std::size_t bytes);
// The visible size of a page (crop box clipped to the media box, turned for the rotation) in
// the unit, "8.50 × 11.00 in"; a page of no area counts as A4. No page: 0 × 0.
std::string page_size_text(const quorsel_core::document::PageInfo* page, prefs::Units units);
// The Security tab's rows after "Security Method:" (and the two encryption rows).
std::vector<std::pair<std::string, std::string>> security_rows(const quorsel_core::document::SecurityInfo& s);
std::string navigation_tab_text(const std::optional<std::string>& page_mode);
std::string page_layout_text(const std::optional<std::string>& page_layout);
// The catalog's MarkInfo says Marked true.
bool is_tagged(const quorsel_core::document::Document& doc);
// "/Linearized" within the first 2048 bytes.
bool is_fast_web_view(std::span<const std::uint8_t> bytes);

// Why a change the document's security settings forbid was refused; it is left as it is.
inline constexpr std::string_view kChangesNotAllowed =
    "Could not change the document: its security settings do not allow changes.";

// The Security tab: the method, the encryption rows and the permissions.
void security_grid(const PropertiesReads& reads);
// The Fonts tab: each font with its type, encoding and embedding, in a scrolling list.
void fonts_list(const PropertiesReads& reads);

}  // namespace tirven::dialogs
