#pragma once
// The toolkit keeps characters in 16 bits, so it draws, measures and types a character above
// U+FFFF (emoji, rare ideographs) as U+FFFD. Each such character the interface meets gets a
// private-use slot of its own for the life of the process instead: the toolkit's text
// decoding reads it as its slot, typed and pasted text carry the slot inside the toolkit's
// text fields (and the character again outside them), and the font atlas gives the slot the
// character's glyph. Any thread.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace tirven::platform::gui::glyph_slots {

// The slots: the block of the private-use area the icon font leaves empty (it ends at U+F23B
// and starts again at U+F8E8).
inline constexpr char32_t kFirst = 0xF240;
inline constexpr char32_t kLast = 0xF8DF;

// The slot of a character above U+FFFF, given at its first use; 0 for any other character or
// when every slot is taken.
char32_t slot_for(char32_t c);
// The slot a character has already been given, else 0.
char32_t slot_of(char32_t c);
// The character a slot stands for; 0 when `slot` is not one given.
char32_t char_of(char32_t slot);

// A glyph of a face by its number, for text shaped before it is drawn (a face is numbered by
// whoever shapes); slots are shared with the characters above.
struct GlyphRef {
  std::uint32_t face = 0;
  std::uint32_t glyph = 0;
  friend bool operator==(const GlyphRef&, const GlyphRef&) = default;
};
// The slot of a face's glyph, given at its first use; 0 when every slot is taken. A glyph's
// slot is lent: when none is free, the slot of the glyph least lately drawn goes to the next
// glyph or character that needs one, once that glyph has not been drawn for kIdleFrames
// frames (a character's slot is never taken back: text fields and strings hold it).
char32_t slot_for_glyph(GlyphRef g);
// The glyph a slot stands for, if it stands for one.
std::optional<GlyphRef> glyph_of(char32_t slot);

inline constexpr std::uint64_t kIdleFrames = 600;
// The glyphs of these slots were drawn (or measured) in this frame.
void glyphs_drawn(std::span<const char32_t> slots);
// A frame begins.
void next_frame();
// How many slots have gone to another glyph or character so far (a count only that grows).
std::uint64_t lendings();
// The slots that went to another glyph or character after the first `since` lendings: what
// was drawn under them before (an atlas's glyph, a shaped line) stands for something else now.
std::vector<char32_t> lent_since(std::uint64_t since);

// The text with each character above U+FFFF replaced by its slot (one that gets none stays).
std::string to_slots(std::string_view text);
// The text with each slot given (and each carrier) replaced by its character again.
std::string from_slots(std::string_view text);
// Cheap byte scans: whether to_slots / from_slots would change anything.
bool has_astral(std::string_view text);
bool has_slots(std::string_view text);

// Appends the UTF-8 form of a character (the slots' and carriers' as any other).
void append_utf8(std::string& out, char32_t c);

// Decodes the four-byte UTF-8 sequence at `s` (at most `avail` bytes there): the character,
// or 0 when the bytes are not one well-formed character above U+FFFF.
char32_t decode_astral(const char* s, std::size_t avail);

// The toolkit's fields drop typed private-use characters, so a typed character above U+FFFF
// goes in as its slot's carrier, a surrogate code (never a character of its own); the field's
// text then holds it as three bytes, which the decoding reads as the slot again.
char32_t carrier_of(char32_t slot);
char32_t slot_of_carrier(char32_t carrier);
// The slot the bytes at `s` stand for, with their length: a character above U+FFFF (given a
// slot here) or a carrier; 0 for anything else.
char32_t read_slotted(const char* s, std::size_t avail, std::size_t* length);

}  // namespace tirven::platform::gui::glyph_slots
