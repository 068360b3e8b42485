#pragma once
// Subsetting an installed font program for embedding: only the glyphs an output drew, under
// the glyph ids the output's content uses.
//
// Every requested glyph lands exactly on the id asked for. TrueType outlines (glyf) are subset
// here; the glyphs that composite glyphs borrow get the ids after the highest one asked for.
// CFF outlines are cut down by HarfBuzz and written here as a CID-keyed CFF program.
//
// Threads: plain functions over the caller's bytes; any thread.

#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <unordered_map>

#include "core/syntax/obj.h"

namespace quorsel_core::font_subset {

// A standalone sfnt (a face of a collection becomes a font file of its own) holding the glyphs
// of `remap` (glyph id in face `face_index` of `file` -> glyph id in the result). Glyph 0 is
// always kept as glyph 0.
//
// TrueType outlines: any ids may be asked for (each new id once, 0 only for glyph 0); ids
// between them that nobody asked for become empty glyphs. The result holds head, hhea, maxp,
// hmtx, loca, glyf, post (version 3), a minimal cmap and, when present, cvt, fpgm, prep, gasp,
// OS/2 and name; layout tables are dropped.
// `copies` adds glyphs under ids of their own: new id -> (glyph id in the face, advance, none
// for the glyph's own); each id must be one `remap` does not give.
// CFF outlines (`has_cff`): the result is a bare CFF program (no sfnt), CID-keyed with the
// Identity ordering, whose CID n is glyph n; ids nobody asked for are empty glyphs. A copy's
// advance is not held in the program (a PDF font gives widths itself). Each glyph keeps its
// charstring, its font DICT's private values and the subroutines it calls.
//
// None when the bytes are not such a face, are damaged or truncated (also when the result
// would not open in FreeType, or an asked-for glyph that loads from the face would not load
// from the result, or with other contours or points), or the map is not usable. Costs one
// pass over the face's tables (CFF: a HarfBuzz subset), a FreeType open of the face and of the
// result and a load of each asked-for glyph in both; never reads outside `file`.
using Copies = std::map<std::uint16_t, std::pair<std::uint16_t, std::optional<std::uint16_t>>>;
std::optional<obj::Bytes> subset(std::span<const std::uint8_t> file, std::uint32_t face_index,
                                 const std::unordered_map<std::uint16_t, std::uint16_t>& remap,
                                 bool has_cff, const Copies& copies = {});

}  // namespace quorsel_core::font_subset
