#pragma once
// A quick look at a file without reading its page tree: whether it opens, whether it is
// encrypted, and the page count the root of its tree claims. For callers that only need to
// know whether a file is worth handing on (a batch of files to print), where opening each
// one in full would cost more than the work itself.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>

#include "platform/pdf/file_bytes.h"
#include "platform/pdf/parser.h"

namespace tirven::platform::pdf {

struct Outline {
  bool encrypted = false;
  // The catalog's /Pages /Count when it is a positive integer.
  std::optional<std::int64_t> page_count;
  // Following the first kid from the root of the tree down reached a page dictionary: the
  // full walk of the tree would find at least that page.
  bool first_page = false;
  // The parser rebuilt the cross-reference data (at opening, or while reading the tree's
  // first branch): what the file then holds is only settled by reading it all.
  bool repaired = false;
};

// Opens the bytes as View::open does (the same password rules, the same errors), reads the
// trailer, the catalog and the first branch of the page tree, and closes them again.
std::expected<Outline, OpenError> outline(const SharedBytes& bytes, const std::string* password);

}  // namespace tirven::platform::pdf
