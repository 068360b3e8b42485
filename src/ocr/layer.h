#pragma once
// The invisible text layer of a recognised page: one Form XObject painted after the page's own
// content, drawing each word in text render mode 3 with the glyphless font, stretched over the
// word's area, and carrying the words as JSON.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <span>
#include <vector>

#include "core/write/edit.h"
#include "ocr/ocr.h"

namespace quorsel_ocr {

// The layer's content stream: one absolute text matrix and one Tj per word, at font size 1.
std::vector<std::uint8_t> layer_content(std::span<const PageWord> words);

// Writes the layer of one page into the edit: the first time as a new XObject added to the
// page (its content wrapped in q ... Q and the layer drawn last), afterwards replacing only
// the existing layer XObject in place. A layer is seen only once its edit has been applied,
// so write each page once per edit. Fails with "page {} does not exist" before storing
// anything, or "malformed PDF structure: page" when the page dictionary cannot be read.
std::expected<void, OcrError> write_layer(quorsel_core::edit::Edit& edit, std::size_t page,
                                          std::span<const PageWord> words);

}  // namespace quorsel_ocr
