#pragma once
// The glyph widths of one PDF font, as text measuring and rewriting of shown strings need
// them: widths per character code, a default for codes without one, the scale from glyph
// space to text space and the code length.

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "core/syntax/obj.h"
#include "core/write/edit.h"

namespace quorsel_core::redact {

struct FontMetrics {
  // Widths in glyph space units (1/1000 em for every font but Type 3).
  std::unordered_map<std::uint32_t, double> widths;
  double default_width = 0;
  // Glyph space to text space: 0.001, or the first number of a Type 3 font's FontMatrix.
  double scale = 0.001;
  // Composite (Type0) fonts: shown strings are read two bytes a code.
  bool two_byte = false;

  // One character code of a shown string and the bytes it was read from.
  struct Code {
    std::uint32_t code = 0;
    std::string bytes;
    friend bool operator==(const Code&, const Code&) = default;
  };

  // Reads the font dictionary through the edit (pending objects first); never fails.
  // Type0: the first descendant's W and DW (1000 when absent). Simple fonts: FirstChar and
  // Widths (also through a reference), the descriptor's MissingWidth (0 when absent); when
  // that leaves no width, the standard metrics chosen from BaseFont fill codes 32..255 and
  // the default becomes 500. A hostile W array is read only up to a fixed number of widths.
  static FontMetrics from(const edit::Edit& edit, const obj::Dict& font);

  // The code's width, else default_width.
  double width(std::uint32_t code) const noexcept;

  // Splits shown bytes into codes: one byte each, or pairs (first byte more significant);
  // a trailing single byte b of a two-byte font gives the code b × 256.
  std::vector<Code> codes(std::string_view bytes) const;
};

}  // namespace quorsel_core::redact
