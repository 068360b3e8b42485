#pragma once
// Reading the page list of a large file, the engine would parse every page dictionary whole
// (its annotation arrays, resources and all) only to read three entries, and keep it all
// until the document closes. A page dictionary written plainly is read here instead, without
// building anything: only whether it is a page, and where its boxes and rotation are written,
// whose values the engine then reads from those few bytes. Anything less plain is left to the
// engine.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

namespace tirven::platform::pdf {

struct PageText {
  // Where each entry's value is written; empty when the dictionary has no such entry.
  std::span<const std::uint8_t> media_box;
  std::span<const std::uint8_t> crop_box;
  std::span<const std::uint8_t> rotate;
};

// The object written at `at` in `bytes`, when it is "num gen obj << ... >> endobj" with the
// expected `num`, a direct /Type /Page, and MediaBox, CropBox and Rotate (where present)
// written once each as a direct array of numbers or a direct number. Nothing for anything
// else: other syntax, a stream, a reference in one of those entries, an escaped key, a
// repeated one, nesting past a bound, or text that does not end before the bytes do.
std::optional<PageText> scan_page_object(std::span<const std::uint8_t> bytes, std::size_t at, int num);

// Where the file last writes "num gen obj" (single spaces, at the start of a token) when
// scan_page_object reads a page there; nothing otherwise. One backward pass over the bytes.
std::optional<std::size_t> last_page_object(std::span<const std::uint8_t> bytes, int num, int gen);

}  // namespace tirven::platform::pdf
