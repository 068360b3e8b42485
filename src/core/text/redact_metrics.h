#pragma once
// The glyph widths of one PDF font, as text measuring and rewriting of shown strings need
// them: widths per character code, a default for codes without one, the scale from glyph
// space to text space and the code length.

#include <array>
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
  // How far glyphs reach above and below the baseline, in text space per unit of font size:
  // the descriptor's Ascent and Descent as other readers take them, else its FontBBox, else
  // the standard font's; a Type 3 font's FontBBox through its FontMatrix.
  double ascent = 0.95, descent = -0.35;
  // Composite (Type0) fonts: shown strings are read two bytes a code, unless the CMap's
  // code-space ranges say otherwise.
  bool two_byte = false;

  // A CMap's code-space range: codes of `length` bytes from low to high.
  struct Range {
    std::uint8_t length = 2;
    std::uint32_t low = 0, high = 0xFFFF;
  };
  std::vector<Range> code_space;
  // Code to CID of an embedded CMap (cidrange and cidchar); empty: the code is the CID.
  struct CidRange {
    std::uint8_t length = 2;
    std::uint32_t low = 0, high = 0, cid = 0;
  };
  std::vector<CidRange> cid_ranges;
  // Vertical writing (WMode 1): per CID w1y, vx, vy from W2, else DW2 (vy, w1y) and vx the
  // half width.
  bool vertical = false;
  std::unordered_map<std::uint32_t, std::array<double, 3>> vertical_widths;
  double dw2_vy = 880, dw2_w1y = -1000;

  // One character code of a shown string and the bytes it was read from.
  struct Code {
    std::uint32_t code = 0;
    std::string bytes;
    friend bool operator==(const Code&, const Code&) = default;
  };

  // Reads the font dictionary through the edit (pending objects first); never fails.
  // Composite fonts take the extent from their descendant's descriptor.
  // Type0: the first descendant's W and DW (1000 when absent). Simple fonts: FirstChar and
  // Widths (also through a reference), the descriptor's MissingWidth (0 when absent); when
  // that leaves no width, the standard metrics chosen from BaseFont fill codes 32..255 and
  // the default becomes 500. A hostile W array is read only up to a fixed number of widths.
  static FontMetrics from(const edit::Edit& edit, const obj::Dict& font);

  // The code's width (composite fonts: by its CID), else default_width.
  double width(std::uint32_t code) const noexcept;
  // The CID a composite font's code selects (the code itself without a mapping of its own).
  std::uint32_t cid(std::uint32_t code) const noexcept;
  // Vertical metrics of a code: w1y, vx, vy (glyph space).
  std::array<double, 3> vertical_metrics(std::uint32_t code) const noexcept;

  // Splits shown bytes into codes: one byte each, by the code-space ranges when there are
  // any (a byte sequence in none takes the shortest range's length), or pairs (first byte
  // more significant); a trailing single byte b of a two-byte font gives the code b × 256.
  std::vector<Code> codes(std::string_view bytes) const;
};

}  // namespace quorsel_core::redact
