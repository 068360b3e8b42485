#pragma once
// Built-in metrics of the standard fonts that new text is written in without embedding a
// font file, and the word wrapping that lays such text out in lines. No font file is read.

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace quorsel_core::metrics {

// One of four metric sets; a small copyable value that compares and switches like its enum.
class StdFont {
 public:
  enum Value : std::uint8_t { Helvetica, HelveticaBold, Times, Courier };

  constexpr StdFont(Value v = Helvetica) noexcept : v_(v) {}
  constexpr operator Value() const noexcept { return v_; }

  // The metric set for a font or resource name: Courier for "cour"/"mono", Times for
  // "tiro"/"times" or "serif" without "sans", Helvetica-Bold for "bold" or exactly "hebo",
  // else Helvetica (ASCII case-insensitive substring tests, in that order).
  static StdFont from_name(std::string_view name) noexcept;

  // Advance of one character in thousandths of the font size. Accented Latin letters
  // measure as their base letter; characters outside ASCII without a metric give 556.
  double char_width(char32_t c) const noexcept;

  // size × (sum of char_width over the UTF-8 text) / 1000; invalid bytes count as U+FFFD.
  double text_width(std::string_view text, double size) const noexcept;

 private:
  Value v_;
};

// The Adobe font name of the metric set ("Helvetica", "Helvetica-Bold", "Times-Roman",
// "Courier"), for logs and test output.
std::string_view name(StdFont font) noexcept;

// Greedy word wrap of UTF-8 text into lines no wider than max_width (in text-space units
// at the given size) where possible: every line feed ends a line, trailing carriage
// returns are dropped, words are separated by U+0020 only, the space at a break belongs
// to neither line, and a word is broken by characters only when it stands alone on its
// line, is wider than max_width and size < max_width. Always at least one line.
std::vector<std::string> wrap(StdFont font, std::string_view text, double size, double max_width);

// Advance of one character in thousandths of the font size.
using CharWidth = std::function<double(char32_t)>;
// The same wrap measured by `char_width`, for fonts other than the standard ones.
std::vector<std::string> wrap(const CharWidth& char_width, std::string_view text, double size,
                              double max_width);

}  // namespace quorsel_core::metrics
