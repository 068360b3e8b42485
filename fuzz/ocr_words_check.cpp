#include <string>
#include <vector>

#include "checks.h"
#include "core/document/document.h"
#include "core/write/edit.h"
#include "ocr/words.h"

namespace tirven::fuzz {

namespace {

std::string hex_string(Input input) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out = "<";
  for (std::uint8_t b : input) {
    out += kHex[b >> 4];
    out += kHex[b & 15];
  }
  return out + ">";
}

// The input as the stored words of a page's OCR layer (object 5, listed as OCR5).
std::vector<std::uint8_t> layer_page(Input input) {
  const std::string content = "BT /F1 12 Tf 72 720 Td (Scan) Tj ET";
  const std::string objects[] = {
      "<< /Type /Catalog /Pages 2 0 R >>",
      "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R /Resources << /Font << /F1 6 0 R >> "
      "/XObject << /OCR5 5 0 R >> >> >>",
      "<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content + "\nendstream",
      "<< /Type /XObject /Subtype /Form /BBox [0 0 612 792] /QuorselOCR true /QuorselOCRWords " + hex_string(input) +
          " /Length 0 >>\nstream\n\nendstream",
      "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
  };
  return file_of(objects);
}

std::string check_list(Input input) {
  using namespace quorsel_ocr;
  const std::string_view text(reinterpret_cast<const char*>(input.data()), input.size());
  auto words = words_from_stored_json(text);
  if (!words) return {};
  const std::string written = words_to_json(*words);
  auto again = words_from_stored_json(written);
  if (!again) return "a written word list does not read back: " + again.error().message();
  if (*again != *words) return "a written word list reads back as other words";
  if (words_to_json(*again) != written) return "a word list read back is written differently";
  return {};
}

std::string check_layer(Input input) {
  using namespace quorsel_ocr;
  namespace doc_ns = quorsel_core::document;
  auto doc = doc_ns::Document::from_bytes(layer_page(input));
  if (!doc) return "the generated layer page does not open: " + doc.error().debug();
  const auto layer = ocr_layer(*doc, 0);
  if (!layer) return "the layer of the generated page is not found";
  const std::size_t count = layer->words.size();
  for (const Suspect& s : suspects(*doc)) {
    if (s.page != 0 || s.index >= count) return "a suspect outside the stored list";
    if (!s.word.confidence || !(*s.word.confidence < kSuspectBelow)) return "a suspect with a confidence of 60 or more";
  }
  auto edit = quorsel_core::edit::Edit::create(*doc);
  if (!edit) return "no edit over the generated page: " + edit.error().debug();
  const auto corrected = correct(*edit, 0, 0, "fixed");
  if (count == 0) {
    if (corrected) return "a correction of a page without words succeeded";
    return {};
  }
  if (!corrected) return "a correction of a stored word failed: " + corrected.error().message();
  auto bytes = std::move(*edit).finish();
  if (!bytes) return "the corrected page cannot be written: " + bytes.error().debug();
  auto after = doc_ns::Document::from_bytes(std::move(*bytes));
  if (!after) return "the corrected page does not open: " + after.error().debug();
  const auto changed = ocr_layer(*after, 0);
  if (!changed || changed->ref != layer->ref) return "the corrected layer is not found in its place";
  if (changed->words.size() != count) return "the correction changed the number of words";
  if (changed->words[0].text != "fixed" || changed->words[0].confidence != 100.0f)
    return "the corrected word does not hold its new text";
  for (std::size_t i = 1; i < count; ++i)
    if (changed->words[i] != layer->words[i]) return "the correction changed another word";
  return {};
}

}  // namespace

std::string check_ocr_words(Input input) {
  if (auto failure = check_list(input); !failure.empty()) return failure;
  return check_layer(input);
}

}  // namespace tirven::fuzz
