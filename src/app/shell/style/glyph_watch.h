#pragma once
// What the interface drew without a glyph of its own. Every string the toolkit draws passes
// through its draw list's text call, which the link wraps (see src/app/CMakeLists.txt): there
// a line with right-to-left letters is put in visual order and joined, and each character
// the font lacks is noted, both for the atlas to grow by and for scripts to check. UI thread
// only, as drawing is.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <imgui.h>

namespace tirven::style::glyph_watch {

// A character that the font of a text style (style_slot) lacked when it was drawn or measured.
struct Wanted {
  std::size_t style = 0;
  char32_t c = 0;
  friend bool operator==(const Wanted&, const Wanted&) = default;
};

// Notes a string drawn with `font`: `drawn` is what the glyphs were taken for, `logical` the
// string as the widget laid it out (the same but for reordered text).
void note(const ImFont* font, std::string_view logical, std::string_view drawn);

// Whether `font` has the glyphs of all these slots (shaped glyphs); those it lacks are asked
// for as characters are.
bool want_glyphs(const ImFont* font, const std::vector<char32_t>& slots);

// Drops from `fonts` the glyphs of the slots lent to another glyph after the first `since`
// lendings (see glyph_slots), so that they are asked for again as what the slots stand for now.
void drop_lent_glyphs(std::span<ImFont* const> fonts, std::uint64_t since);

// The characters drawn with the replacement glyph since the last end_frame, in the order they
// were first drawn (the frame being drawn, so far).
const std::vector<char32_t>& drawn_missing();
// Ends a frame: the next one's characters are counted afresh.
void end_frame();

// The characters some style lacked since the last call, each given once per style for the
// process (one no installed face has is not asked for again).
std::vector<Wanted> take_wanted();
bool wanted_waiting();

// The code point the toolkit's glyph tables keep `c` under: its slot for a character above
// U+FFFF (0 when it has none yet), else itself.
char32_t toolkit_char(char32_t c);

// Notes a line drawn shaped, as the glyphs (their slots) it was drawn with, left to right, and
// the width it took.
void note_shaped(std::string_view line, std::vector<char32_t> glyphs, float width = 0);
// Notes a line of shaped text measured (as a widget sizes its label), at `width`.
void note_measured(std::string_view line, float width);
// Why the last frame did not measure `text` at the width it drew it shaped in (within half a
// point), or empty when it did.
std::string measured_fault(std::string_view text);
// Why the last frame drew no line that is `text` shaped (none drawn so, or drawn as one glyph
// per character in their order), or empty when it did.
std::string shaped_fault(std::string_view text);

// While it lives, text drawn in a fully transparent colour is drawn in `color` instead: a
// field drawn with a transparent text colour (and selection colour) shows its text but not
// the toolkit's caret and selection, which are drawn where the reordered text puts them: the
// caret in `caret` (0: none, as while it blinks off) and the selection behind the text in
// `selection`, from the state of field `field` (0: neither), on its text alone.
class TransparentTextShown {
 public:
  explicit TransparentTextShown(ImU32 color, ImGuiID field = 0, ImU32 caret = 0, ImU32 selection = 0);
  ~TransparentTextShown();
  TransparentTextShown(const TransparentTextShown&) = delete;
  TransparentTextShown& operator=(const TransparentTextShown&) = delete;
};
// The colour text in a transparent colour is drawn in now, or 0.
ImU32 transparent_text_color();

// "U+AC00 가, U+0915 क": how a script's failure names characters.
std::string describe(const std::vector<char32_t>& chars);

}  // namespace tirven::style::glyph_watch
