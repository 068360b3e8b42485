#pragma once
// Links made from the page text: Create Web Links, Remove Web Links and Create
// Cross-Reference Links. Small page sets are scanned in the frame, large ones by a job whose
// result lands only in the window, tab and document state that asked for it. UI thread only.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app/edit/structure/document_edit.h"
#include "core/structure/weblinks.h"

namespace tirven::app {
class QuorselApp;
}  // namespace tirven::app

namespace tirven::autolinks {

namespace links = quorsel_core::docedit::links;

// Where the scans stop running in the frame.
inline constexpr std::size_t kInlinePages = 60;
inline constexpr std::size_t kInlineDocumentPages = 240;
bool web_scan_in_background(std::size_t pages);
bool xref_scan_in_background(std::size_t pages, std::size_t document_pages);

// What a scan read: the choice of pages (and kinds) and the tab's document revision.
struct ScanKey {
  document_edit::Scope scope = document_edit::Scope::AllPages;
  std::string range;
  std::vector<int> kinds;
  std::uint64_t revision = 0;  // of the document scanned
  friend bool operator==(const ScanKey&, const ScanKey&) = default;
};

struct CreateDialog {
  std::uint64_t tab = 0;
  document_edit::Scope scope = document_edit::Scope::AllPages;
  std::string range;
  std::vector<std::pair<links::FoundLink, bool>> found;
  std::optional<ScanKey> scanned;
  bool searching = false;
  std::uint64_t job = 0;
  std::string error;  // why the last background scan gave nothing
};

struct RemoveDialog {
  std::uint64_t tab = 0;
  document_edit::Scope scope = document_edit::Scope::AllPages;
  std::string range;
  // The count for one page choice and document state.
  std::optional<ScanKey> counted;
  std::size_t count = 0;
  std::size_t counts = 0;  // how often it was counted (tests)
};

struct XrefDialog {
  std::uint64_t tab = 0;
  std::vector<int> kinds{0, 1, 2, 3};
  document_edit::Scope scope = document_edit::Scope::AllPages;
  std::string range;
  std::vector<std::pair<links::CrossRef, bool>> found;
  std::optional<ScanKey> scanned;
  bool searching = false;
  std::uint64_t job = 0;
  std::string error;
};

struct LinksState {
  std::optional<CreateDialog> create;
  std::optional<RemoveDialog> remove;
  std::optional<XrefDialog> xref;
};

void frame(app::QuorselApp& app);

}  // namespace tirven::autolinks
