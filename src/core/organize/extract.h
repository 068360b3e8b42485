#pragma once
// Brand-new documents from the pages of opened ones: extracting chosen pages, combining whole
// documents and splitting one into parts, with the bookmarks (and, when extracting, the form
// fields) that belong to the pages taken; and the page ranges that bookmarks cover.
// Pure reads of the sources: each call builds its own file and copiers, so calls may run on
// background threads over documents shared with the UI.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "core/document/document.h"
#include "core/structure/outline.h"
#include "core/syntax/error.h"
#include "core/syntax/obj.h"

namespace quorsel_core::builder {
class PdfBuilder;
}

namespace quorsel_core::organize {

struct ExtractOptions {
  bool bookmarks = false;  // keep the bookmarks that lead to extracted pages
  bool fields = false;     // keep the form fields whose widgets are on extracted pages
};

// One input of combine: its top-level bookmark's title and the document.
struct CombineInput {
  std::string title;
  document::Document doc;
};

// Source page index -> the reference of its copy in the new file.
using PageMap = std::unordered_map<std::size_t, obj::ObjRef>;

struct OutlineCopy {
  std::optional<obj::ObjRef> first;
  std::optional<obj::ObjRef> last;
  std::int64_t count = 0;  // items visible when the level is shown
};

// The pages in the given order (repeats give further copies) with what they reach; links
// between extracted pages keep working, links to other pages become null. Named
// destinations, scripts, structure and page labels stay behind. NoSuchPage with the index
// of a page outside the document or without an object reference.
std::expected<obj::Bytes, Error> extract(const document::Document& doc, std::span<const std::size_t> pages,
                                         ExtractOptions options);

// Every page of every input, in order, under one closed top-level bookmark per input holding
// its own bookmarks. Form fields are not merged: widgets come along, the file has no form.
std::expected<obj::Bytes, Error> combine(std::span<const CombineInput> inputs);

// Parts of n pages (n below 2 counts as 1), the last one shorter; empty for no pages.
std::expected<std::vector<obj::Bytes>, Error> split_every(const document::Document& doc, std::size_t n);

// One part per page that a top-level bookmark leads to, titled after the first such bookmark;
// pages before the first become "Front matter". Unsupported "the document has no top-level
// bookmarks" when none leads to a page.
std::expected<std::vector<std::pair<std::string, obj::Bytes>>, Error> split_by_bookmarks(
    const document::Document& doc);

// Copies one level of bookmarks (and the levels below) under the item or outline root
// `parent`, keeping only items that lead to a copied page or hold one that does. Kept items
// show the whole page; their actions are dropped. Numbers are reserved in tree order, so a
// dropped item leaves an unused slot.
OutlineCopy copy_outline(builder::PdfBuilder& out, obj::ObjRef parent, std::span<const outline::OutlineItem> items,
                         const PageMap& pages);

// The page an item leads to: its destination's, or that of a first go-to action.
std::optional<std::size_t> target_page(const outline::OutlineItem& item);

}  // namespace quorsel_core::organize

namespace quorsel_core::pagetools {

// Sibling positions from the top level down to a bookmark.
using BookmarkPath = std::vector<std::size_t>;

struct BookmarkRange {
  BookmarkPath path;
  std::string title;
  std::size_t first = 0;
  std::size_t end = 0;  // exclusive

  friend bool operator==(const BookmarkRange&, const BookmarkRange&) = default;
};

// One record per bookmark that leads to a page, depth first, parents before children. A range
// runs from its page up to the nearest later page of a bookmark at the same or a higher level
// (the page count when there is none), at least one page. O(n log n) in the bookmarks.
std::vector<BookmarkRange> bookmark_ranges(const document::Document& doc);
// The same from an outline already read, for a document of `page_count` pages.
std::vector<BookmarkRange> bookmark_ranges(std::span<const outline::OutlineItem> items, std::size_t page_count);

// The pages covered by the chosen bookmarks and every bookmark below them, ascending, each once.
std::vector<std::size_t> pages_for_bookmarks(const document::Document& doc, std::span<const BookmarkPath> paths);

// Every page once: the ranges of the top-level bookmarks in bookmark order, then the pages no
// top-level bookmark covers, ascending.
std::vector<std::size_t> bookmark_page_order(const document::Document& doc);

}  // namespace quorsel_core::pagetools
