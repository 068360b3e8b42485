#pragma once
// Generated pages for the OCR layer tests, with words placed by their intended boxes in
// display space, and the peers' views of a written file.

#include <expected>
#include <optional>
#include <string>
#include <vector>

#include "core/syntax/obj.h"
#include "ocr/ocr.h"
#include "pdf_fixture.h"

namespace quorsel_ocr::testing {

// A word as a reader of the displayed page should find it: its text, its left and right
// ends on the baseline, the baseline's height from the top and the box height.
struct Placed {
  std::string text;
  double x0 = 0, x1 = 0, baseline = 0, height = 0;
};

struct PageCase {
  const char* what;
  std::vector<Placed> words;
};

// Six pages, each a red rectangle and the Helvetica word "Scan":
//   0 unrotated, Resources by reference (shared with page 1), Contents one stream;
//   1 rotated by 90, Contents an array of two streams;
//   2 rotated by 270 on a 500 x 400 media box, Contents a reference to an array;
//   3 crop box [50 60 550 700] within media box [0 0 600 800], no Contents;
//   4 and 5 MediaBox and Resources inherited from the page tree (5 gets no words).
quorsel_core::testing::PdfFixture scanned_pages();
inline constexpr std::size_t kScannedPages = 6;
// Object numbers of the fixture.
inline constexpr std::uint32_t kSharedResources = 10;
inline constexpr std::uint32_t kContentsArray = 14;

// The words of each page of scanned_pages (page 5 none).
std::vector<PageCase> scanned_words();

// Display space (origin at the top-left of the visible page, y down) into default user space
// for a page of the document.
quorsel_core::obj::Rect visible_box(const quorsel_core::document::Document& doc, std::size_t page);
PageWord page_word(const quorsel_core::document::Document& doc, std::size_t page, const Placed& p,
                   std::optional<float> confidence = std::nullopt, std::uint32_t line = 0);

// `pdftotext -bbox` of one page: the words with their boxes (x0, y0 top, x1, y1 bottom).
struct BoxedWord {
  std::string text;
  double x0 = 0, y0 = 0, x1 = 0, y1 = 0;
};
std::optional<std::vector<BoxedWord>> pdftotext_words(const std::vector<std::uint8_t>& pdf, std::size_t page);

// An OCR failure as a document error, for steps run by edit::apply.
inline std::expected<void, quorsel_core::Error> as_pdf_error(const std::expected<void, OcrError>& r) {
  if (r) return {};
  return std::unexpected(quorsel_core::Error::malformed(r.error().message()));
}

// `mutool draw` of every page at `dpi`, one image per page.
std::optional<std::vector<quorsel_core::testing::Pnm>> mutool_pages(const std::vector<std::uint8_t>& pdf, int dpi);

}  // namespace quorsel_ocr::testing
