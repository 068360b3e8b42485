#pragma once
// Runs of the Indic scripts as the interface draws them: the toolkit lays out one glyph per
// code point, which leaves a pre-base vowel sign after its consonant and forms no conjunct.
// Such a run is shaped with HarfBuzz on the face that covers it and drawn glyph by glyph, each
// glyph under a slot of its own that the atlas fills from that face. UI thread.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace tirven::style {

// Whether the UTF-8 text holds a character of the Indic blocks (U+0900-U+0DFF); a byte scan.
bool needs_shaping(std::string_view text);

// A glyph of a shaped run: its slot, its offset from the pen and the pen's advance, in ems.
struct ShapedGlyph {
  char32_t slot = 0;
  float x = 0, y = 0;  // y downwards
  float advance = 0;
  // The byte of the line where the characters it was shaped from begin.
  std::size_t cluster = 0;
};

// A piece of a line: bytes [begin, end) of it, drawn as the toolkit lays them out when
// `glyphs` is empty, else shaped into those glyphs.
struct ShapedRun {
  std::size_t begin = 0, end = 0;
  bool shaped = false;
  std::vector<ShapedGlyph> glyphs;
};

// The line cut into runs, the Indic ones shaped (a run no installed face covers, or whose
// glyphs get no slot, stays as it is). Cached by text.
const std::vector<ShapedRun>& shape_line(std::string_view line);

}  // namespace tirven::style
