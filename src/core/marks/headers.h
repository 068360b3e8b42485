#pragma once
// Headers, footers and Bates numbers: up to six one-line texts (left, centre, right in a band
// at the top and at the bottom of the page as shown), placeholders filled in per page, drawn as
// one "Header" artifact mark on top of each chosen page.

#include <array>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>

#include "core/marks/marks.h"
#include "core/syntax/error.h"
#include "core/write/edit.h"

namespace quorsel_core::pagemarks {

struct HeaderFooter {
  std::array<std::string, 3> header;  // left, centre, right
  std::array<std::string, 3> footer;
  std::optional<Bates> bates;  // without it "<<bates>>" stays as typed
  double font_size = 10;
  std::array<double, 3> colour{0, 0, 0};
  double top_margin = 36;     // the header baseline lies 0.8 × size further down
  double bottom_margin = 36;  // the footer baseline
  double left_margin = 72;
  double right_margin = 72;
  std::uint64_t first_page_number = 1;  // what the document's first page shows
};

// Marks the pages in the order given (empty: every page; a page listed twice gets two marks).
// Page numbers follow the page's place in the document, and so does the Bates number. Text
// beyond Latin-1 is drawn with one embedded installed font for the whole call when one covers
// it. NoSuchPage for a bad index, Malformed "page" for an unreadable page, found before
// anything is stored; a later failure leaves earlier pages changed, for the caller to discard.
std::expected<void, Error> header_footer(edit::Edit& edit, const HeaderFooter& settings,
                                         std::span<const std::size_t> pages);

}  // namespace quorsel_core::pagemarks
