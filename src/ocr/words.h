#pragma once
// The recognised words stored with a page's OCR text layer: their JSON form under the layer
// XObject's QuorselOCRWords key (a stored file format that redaction and sanitizing read too),
// finding the layer again, the uncertain words, and correcting one word.

#include <cstddef>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/document/document.h"
#include "core/syntax/obj.h"
#include "core/write/edit.h"
#include "ocr/ocr.h"

namespace quorsel_ocr {

// Below this confidence a stored word is a suspect.
inline constexpr float kSuspectBelow = 60;

// The compact JSON text of the words: one object per word with the keys text, origin, run,
// rise, confidence (null when absent) and line in this order; numbers in the shortest form
// that reads back to the same value, whole ones with ".0", non-finite ones as null.
std::string words_to_json(std::span<const PageWord> words);
// Reads that form back: keys in any order, other keys ignored, "confidence" optional or
// null; any fault makes the whole list unreadable (the message says which).
std::expected<std::vector<PageWord>, OcrError> words_from_stored_json(std::string_view text);

struct Layer {
  quorsel_core::obj::ObjRef ref;  // the layer Form XObject
  std::string name;               // its resource name in the page's XObject resources
  std::vector<PageWord> words;    // empty when the stored list is missing or unreadable
};

// The page's OCR layer in the document as opened (never an edit's pending changes): the first
// XObject stream of the page's resources, inherited ones included, whose dictionary holds the
// key QuorselOCR, whatever its value. Nothing for a page without one or out of range.
std::optional<Layer> ocr_layer(const quorsel_core::document::Document& doc, std::size_t page);

struct Suspect {
  std::size_t page = 0;
  std::size_t index = 0;  // in the page's stored list
  PageWord word;
};
// Stored words with a known confidence below kSuspectBelow, pages in order, words in stored
// order. Reads every page's layer.
std::vector<Suspect> suspects(const quorsel_core::document::Document& doc);

// Sets the text of one stored word (unchanged, confidence 100) and rewrites the page's layer
// in the edit. Several corrections in one edit build on each other. Fails with "this page has
// no OCR text", "no such word", or the layer writer's errors.
std::expected<void, OcrError> correct(quorsel_core::edit::Edit& edit, std::size_t page, std::size_t index,
                                      std::string_view text);

}  // namespace quorsel_ocr
