#include <cmath>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "checks.h"
#include "core/document/document.h"
#include "core/write/edit.h"
#include "ocr/layer.h"
#include "ocr/recognize.h"
#include "ocr/words.h"

namespace tirven::fuzz {

namespace {

const std::expected<quorsel_core::document::Document, quorsel_core::Error>& test_words_page() {
  static const auto doc = [] {
    const std::string objects[] = {
        "<< /Type /Catalog /Pages 2 0 R >>",
        "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] >>",
    };
    return quorsel_core::document::Document::from_bytes(file_of(objects));
  }();
  return doc;
}

bool finite_word(const quorsel_ocr::PageWord& w) {
  for (double v : {w.origin.x, w.origin.y, w.run.x, w.run.y, w.rise.x, w.rise.y})
    if (!std::isfinite(v)) return false;
  return !w.confidence || std::isfinite(*w.confidence);
}

}  // namespace

std::string check_ocr_test_words(Input input) {
  const std::string_view text(reinterpret_cast<const char*>(input.data()), input.size());
  const auto words = quorsel_ocr::words_from_json(text);
  if (!words) return {};
  const auto& page = test_words_page();
  if (!page) return "the generated page does not open: " + page.error().debug();
  const auto mapped = quorsel_ocr::to_page_words(*page, 0, *words, 300.0 / 72);
  if (!mapped) return "words of a page that exists do not map: " + mapped.error().message();
  if (mapped->size() > words->size()) return "mapping made more words";
  for (const auto& w : *mapped) {
    if (w.text.empty()) return "a mapped word without text";
    if (!finite_word(w)) return {};  // not storable as numbers; the writer's own concern
  }
  // What the test engine hands in is stored with the page and read back unchanged.
  auto bytes = quorsel_core::edit::apply(*page, [&](quorsel_core::edit::Edit& e) -> std::expected<void, quorsel_core::Error> {
    if (auto r = quorsel_ocr::write_layer(e, 0, *mapped); !r)
      return std::unexpected(quorsel_core::Error::malformed(r.error().message()));
    return {};
  });
  if (!bytes) return "the words could not be written: " + bytes.error().debug();
  const auto written = quorsel_core::document::Document::from_bytes(std::move(*bytes));
  if (!written) return "the written page does not open: " + written.error().debug();
  const auto layer = quorsel_ocr::ocr_layer(*written, 0);
  if (!layer) return "the written page has no OCR layer";
  if (layer->words != *mapped) return "the stored words read back differently";
  return {};
}

}  // namespace tirven::fuzz
