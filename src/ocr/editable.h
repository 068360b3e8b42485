#pragma once
// Editable-text output of recognition: the page's content is replaced by its rendered image,
// with every recognised word painted over in the colour around it, under one line of visible
// Helvetica text per word placed over the word where it stood.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <vector>

#include "core/write/edit.h"
#include "ocr/ocr.h"

namespace quorsel_ocr {

// Paints over each engine word, in list order and in place: its box grown by 2 pixels takes,
// per channel, the upper median of the ring of pixels 2 further out (a later word sees the
// paint of earlier ones). Boxes are clamped to the image; one squeezed to nothing is passed
// over, and so is every word of an image without pixels.
void paint_over_words(Image& image, std::span<const Word> words);

// The background of an editable page: the page image with its words painted over, as a
// baseline JPEG of quality 82 (alpha dropped). Kept by recognition instead of the bitmap.
struct Background {
  std::vector<std::uint8_t> jpeg;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};
std::expected<Background, OcrError> editable_background(Image image, std::span<const Word> words);

// The content line of one word: Helvetica sized from the word's height (by which of its
// letters reach up or down), stretched with Tz to span its run, on a matrix turned with it.
// Fails when a character has no WinAnsiEncoding code.
std::expected<std::string, OcrError> editable_word_line(const PageWord& word);

// Replaces the page's content and resources with the background image, painted over the
// visible page area (the image was rendered at `scale` pixels per unit), and the words' text
// lines. Fails before storing anything with "page {} does not exist", for a scale that is not
// positive, or for a text WinAnsi cannot hold; with "malformed PDF structure: page" after
// storing the new objects.
std::expected<void, OcrError> write_editable(quorsel_core::edit::Edit& edit, std::size_t page,
                                             std::span<const PageWord> words, const Background& background,
                                             double scale);

}  // namespace quorsel_ocr
