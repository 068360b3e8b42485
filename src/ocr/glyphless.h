#pragma once
// The invisible font of the OCR text layer: a TrueType program with two blank glyphs of
// advance 500 per 1000 units, wrapped as an Identity-H composite font whose CIDs all map to
// glyph 1 and whose ToUnicode map is made from the layer's words.

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "core/syntax/obj.h"
#include "core/write/edit.h"
#include "ocr/ocr.h"

namespace quorsel_ocr::glyphless {

// The 620 bytes of the font program; the same bytes on every call.
std::vector<std::uint8_t> font();

// The ToUnicode CMap text for the characters of the words' texts (only `text` is read): every
// UTF-16 code unit maps to itself, a high surrogate to its whole pair, in blocks of 100.
std::string to_unicode(std::span<const PageWord> words);

}  // namespace quorsel_ocr::glyphless

namespace quorsel_ocr {

// Stores, as new objects in this order, the font program, the CIDToGIDMap, the ToUnicode map
// and the Type0 font (whose descendant CIDFont then takes the next number); returns the Type0
// font's reference. A fresh set on every call, nothing shared between layers.
quorsel_core::obj::ObjRef glyphless_font(quorsel_core::edit::Edit& edit, std::span<const PageWord> words);

}  // namespace quorsel_ocr
