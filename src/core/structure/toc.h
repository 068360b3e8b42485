#pragma once
// Table-of-contents pages made from the bookmarks: new pages listing every bookmark that
// leads to a page (title, page number, optional dot leaders, a link on each line), inserted
// into the document inside one edit, with the page labels renumbered around them.
// Runs on the thread that owns the edit; nothing is kept between calls.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/document/dest.h"
#include "core/syntax/error.h"
#include "core/syntax/obj.h"

namespace quorsel_core::document {
class Document;
}
namespace quorsel_core::edit {
class Edit;
}

namespace quorsel_core::docedit::bookmarks {

enum class TocPageSize : std::uint8_t { LikeFirstPage = 0, Portrait = 1, Landscape = 2 };

struct TocOptions {
  std::string title = "Table of Contents";
  std::size_t max_depth = 0;  // bookmark levels listed; 0 lists all
  double title_size = 20;
  double entry_size = 11;
  std::size_t position = 0;  // pages are inserted before this index; past the end appends
  bool add_bookmark = false;  // a first top-level bookmark leading to the table
  bool dot_leaders = false;
  TocPageSize page_size = TocPageSize::LikeFirstPage;
};

struct TocEntry {
  dest::Destination dest;
  std::string title;
  std::size_t depth = 0;  // 0 for a top-level bookmark

  friend bool operator==(const TocEntry&, const TocEntry&) = default;
};

// Bookmarks that lead to a page (a destination, or a first action GoTo), in outline order;
// children are listed while their depth is below `max_depth` (0: every level). Unsupported
// "The document has no bookmarks that lead to pages." when none does.
std::expected<std::vector<TocEntry>, Error> toc_entries(const document::Document& doc,
                                                        std::size_t max_depth);

// Width and height of the table pages for the document's first page and the requested size.
std::pair<double, double> toc_page_size(const document::Document& doc, TocPageSize size);

// Entries on the first table page and on each further page; each at least 1.
std::pair<std::size_t, std::size_t> toc_capacity(double height, double title_size,
                                                 double entry_size);
// Table pages needed for `entries` entries.
std::size_t toc_page_count(std::size_t entries, std::pair<std::size_t, std::size_t> capacity);

// The title cut to fit `space` points in the measure `width`: the whole title when it fits,
// else its longest prefix (trailing white space removed) followed by "…", or "…" alone.
std::string fit_title(std::string_view title, double space,
                      const std::function<double(std::string_view)>& width);

// An explicit destination array for the page and view: [page /XYZ l t z], [page /Fit], ...
obj::Object dest_array(obj::ObjRef page, const dest::DestKind& kind);

// Appends the (key, value) pairs of a number-tree node: its Nums first (integer keys as they
// are, real keys truncated, negatives raised to 0, other keys skipped), then its Kids one
// level deeper, read through the edit. Nodes more than 32 levels below the root are skipped.
void collect_nums(const edit::Edit& edit, const obj::Dict& node,
                  std::vector<std::pair<std::uint64_t, obj::Object>>& out, std::size_t level);

// Moves the page labels from `at` on by `count` pages and labels the inserted pages
// "TOC-1", "TOC-2", ...; the pages after them keep the labels they had. A document without
// PageLabels is left without. Malformed "catalog" when the catalog cannot be read.
std::expected<void, Error> shift_page_labels(edit::Edit& edit, std::size_t at, std::size_t count);

// Builds the table pages and inserts them; the number of pages inserted. Errors: those of
// toc_entries; NoSuchPage for a listed bookmark whose page has no object reference;
// Malformed "catalog"; those of the page-tree rebuild. The caller drops the edit on failure.
std::expected<std::size_t, Error> insert_toc(edit::Edit& edit, const TocOptions& options);

}  // namespace quorsel_core::docedit::bookmarks
