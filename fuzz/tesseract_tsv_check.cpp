#include <cmath>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "checks.h"
#include "core/document/document.h"
#include "ocr/recognize.h"
#include "ocr/tesseract.h"

namespace tirven::fuzz {

namespace {

// A page turned by 90 with a crop box inside its media box, so the mapping is not trivial.
const std::expected<quorsel_core::document::Document, quorsel_core::Error>& tsv_page() {
  static const auto doc = [] {
    const std::string objects[] = {
        "<< /Type /Catalog /Pages 2 0 R >>",
        "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /CropBox [20 30 600 780] /Rotate 90 >>",
    };
    return quorsel_core::document::Document::from_bytes(file_of(objects));
  }();
  return doc;
}

}  // namespace

std::string check_tesseract_tsv(Input input) {
  const std::string_view text(reinterpret_cast<const char*>(input.data()), input.size());
  const auto words = quorsel_ocr::tesseract::parse_tsv(text);
  std::uint32_t next_line = 0;
  for (const auto& w : words) {
    if (w.text.empty()) return "a word without text";
    if (w.line > next_line) return "a line number skips one";
    if (w.line == next_line) ++next_line;
    if (w.confidence && !(*w.confidence >= 0)) return "a negative confidence";
  }
  const auto& page = tsv_page();
  if (!page) return "the generated page does not open: " + page.error().debug();
  const auto page_words = quorsel_ocr::to_page_words(*page, 0, words, 300.0 / 72);
  if (!page_words) return "words of a page that exists do not map: " + page_words.error().message();
  if (page_words->size() > words.size()) return "mapping made more words";
  for (const auto& w : *page_words)
    if (w.text.empty()) return "a mapped word without text";
  if (quorsel_ocr::to_page_words(*page, 1, words, 1.0)) return "words mapped onto a page that does not exist";
  return {};
}

}  // namespace tirven::fuzz
