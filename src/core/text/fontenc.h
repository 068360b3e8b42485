#pragma once
// Writing new text in a font the page already uses: learns which character codes of an
// existing font show which Unicode characters, then encodes and measures text with it, so
// that edited text keeps the page's look without adding a font.

#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>

#include "core/document/document.h"
#include "core/syntax/obj.h"
#include "core/text/redact_metrics.h"
#include "core/write/edit.h"

namespace quorsel_core::fontenc {

// A code the page already shows with the font, and the UTF-8 text it shows.
using ShownCode = std::pair<std::uint32_t, std::string>;

// ToUnicode: character code to UTF-8 text, in ascending code order.
using ToUnicodeMap = std::map<std::uint32_t, std::string>;

struct Encoder {
  // Unicode character to code; the first code found for a character stays.
  std::unordered_map<char32_t, std::uint32_t> codes;
  redact::FontMetrics metrics;
  // Composite (Type0) fonts take two-byte codes, simple fonts one byte.
  bool two_byte = false;

  // Nothing for a font without a Subtype name, a Type3 font, and a Type0 font whose
  // Encoding is not Identity-H. Otherwise never fails: whatever cannot be read (descriptor,
  // encoding, ToUnicode, embedded program) counts as absent and leaves fewer codes.
  static std::optional<Encoder> create(const edit::Edit& edit, const obj::Dict& font,
                                       std::span<const ShownCode> shown);

  // True for the empty text; false when no code is known; else whether every character has
  // a code. UTF-8 text; invalid bytes count as U+FFFD.
  bool can_encode(std::string_view text) const;
  // The text as the font's codes (raw string bytes, two bytes big-endian per character for
  // composite fonts); nothing when a character has no code.
  std::optional<std::string> encode(std::string_view text) const;
  // Advance of the text at the font size in text space with the font's own widths; 0 when
  // the text cannot be encoded.
  double width(std::string_view text, double size) const;
};

// A direct dictionary is copied; a reference is read through the edit (pending first);
// anything else, or nothing, gives nothing.
std::optional<obj::Dict> resolve(const obj::Object* value, const edit::Edit& edit);

// The decoded data of a referenced stream as the document was opened; nothing for anything
// else or a stream that cannot be decoded (or would decode to more than 64 MiB).
std::optional<obj::Bytes> stream_bytes(const document::Document& doc, const obj::Object* value);

// Parses the bfchar and bfrange sections of a ToUnicode CMap. Later entries for a code
// replace earlier ones. Bounded: a hostile map stops being read after a fixed amount of
// mappings or produced text.
ToUnicodeMap parse_to_unicode(std::string_view cmap);

}  // namespace quorsel_core::fontenc
