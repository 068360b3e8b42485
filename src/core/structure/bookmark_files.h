#pragma once
// Bookmark exchange files: a JSON file that keeps everything a bookmark carries, and an
// indented text file (titles, nesting, pages) that people type by hand. Neither direction
// touches the document; an import gives Bookmark trees for navedit::write_bookmarks.
// Pure functions, no state between calls.

#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/structure/navedit.h"
#include "core/structure/outline.h"

namespace quorsel_core::document {
class Document;
}

namespace quorsel_core::docedit::bookmarks {

// The exchange record of one bookmark; fields in the order of the JSON keys. A writer sets
// at most one of page, uri, file and named.
struct BookmarkEntry {
  std::string title;
  std::optional<std::uint64_t> page;  // counted from 1
  std::optional<double> left;
  std::optional<double> top;
  std::optional<double> zoom;  // 1 is 100 %
  std::optional<std::string> uri;
  std::optional<std::string> file;
  std::optional<std::string> named;
  bool open = true;
  bool bold = false;
  bool italic = false;
  std::optional<std::array<float, 3>> color;
  std::vector<BookmarkEntry> children;

  friend bool operator==(const BookmarkEntry&, const BookmarkEntry&) = default;
};

// The outline item's record; its action chain counts only by its first action.
BookmarkEntry entry(const outline::OutlineItem& item);
std::vector<BookmarkEntry> export_entries(const document::Document& doc);

// The file bytes (UTF-8) for a list of entries, and for a document's outline.
std::string json_text(const std::vector<BookmarkEntry>& entries);
std::string text_lines(const std::vector<BookmarkEntry>& entries);
std::string export_json(const document::Document& doc);
std::string export_text(const document::Document& doc);

// The trees of a file, or the message to show. Pages outside 1 .. page_count leave that
// bookmark without a page target. Nesting deeper than navedit::kMaxLevels is flattened into
// the deepest level, in file order.
std::expected<std::vector<navedit::Bookmark>, std::string> import_json(std::string_view text,
                                                                       std::size_t page_count);
std::expected<std::vector<navedit::Bookmark>, std::string> import_text(std::string_view text,
                                                                       std::size_t page_count);

// The entries of a text file before conversion; empty when it holds none.
std::vector<BookmarkEntry> parse_text(std::string_view text);

navedit::Bookmark to_bookmark(const BookmarkEntry& entry, std::size_t page_count);

// What the bookmark file window writes for a chosen name: the text file for the extension
// "txt" in any letter case, JSON for every other name.
bool is_text_name(std::string_view file_name);
std::string export_file(const document::Document& doc, std::string_view file_name);
// A file's bytes read by what they hold: JSON when the first character that is not white
// space is "{" or "[", else the text reader. Invalid UTF-8 reads as U+FFFD.
std::expected<std::vector<navedit::Bookmark>, std::string> import_file(std::string_view bytes,
                                                                       std::size_t page_count);

}  // namespace quorsel_core::docedit::bookmarks
