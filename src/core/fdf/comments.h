#pragma once
// Comments (markup annotations) exchanged as FDF and XFDF files. The reader takes files from
// outside and hands back only comment dictionaries that are safe to add to any document: no
// actions, no optional-content or structure links, no references into the target document.
// The writers return whole files; saving them is the caller's.

#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/annot/annot.h"
#include "core/syntax/error.h"
#include "core/syntax/obj.h"

namespace quorsel_core::document {
class Document;
}

namespace quorsel_core::fdf {

// One comment read from a file, ready to be added to page `page`.
struct ImportedComment {
  // Without page, pop-up, parent, appearance or reply references, and without anything that
  // points outside itself: every value an FDF file held by reference is copied in (streams as
  // streams, for the writer to store as new objects).
  obj::Dict dict;
  std::size_t page = 0;
  std::optional<std::string> name;         // /NM decoded, or the XFDF name attribute
  std::optional<std::string> in_reply_to;  // the name of the comment this one answers

  friend bool operator==(const ImportedComment&, const ImportedComment&) = default;
};

// An FDF file ("%FDF" at the start, after a UTF-8 byte-order mark) or else an XFDF file, in
// file order. Only the comment subtypes subtype_to_xfdf knows come back (XFDF has no
// fileattachment reader), each with a /Rect of four finite numbers and without /A, /AA, /OC
// and /StructParent. Errors (Malformed): "not an FDF file", "missing /FDF", "invalid XFDF",
// "XFDF has no <annots>", "form data too large" (an FDF file whose copied references would
// pass output_budget).
std::expected<std::vector<ImportedComment>, Error> parse_comments(std::span<const std::uint8_t> bytes);

// "#RRGGBB" (any number of "#", either case) as three components in 0..1; nothing for any
// other text.
std::optional<std::array<double, 3>> parse_hex_color(std::string_view text);

// The finite decimal numbers of a text split at commas, semicolons and white space; other
// parts are dropped.
std::vector<double> parse_nums(std::string_view text);

// The XFDF element of a comment subtype ("StrikeOut" → "strikeout"); nothing for pop-ups,
// links, widgets and every other subtype, which the writers leave out.
std::optional<std::string_view> subtype_to_xfdf(std::string_view subtype);

// The names of the annotation flag bits 1, 2, 4 ... 256, in bit order.
inline constexpr std::array<std::string_view, 9> flag_names = {
    "invisible", "hidden", "print", "nozoom", "norotate", "noview", "readonly", "locked", "togglenoview"};

// Numbers with four decimals, trailing zeros and point removed, joined with ",".
std::string nums_str(std::span<const double> values);

// The FDF of the annotations that have an XFDF element and an object reference: each one an
// object of the file listed in /Annots, with every object it refers to copied once; references
// to pages, to the catalog and to annotations not written are left out (an /IRT stays when its
// target is written). /F is `target`. Reads the document; the records give only the order,
// the page and the reference.
std::vector<std::uint8_t> comments_to_fdf(const document::Document& doc, std::span<const annot::Annotation> annots,
                                          std::string_view target);

// The XFDF of the annotations that have an XFDF element, from the records alone.
std::string comments_to_xfdf(const document::Document& doc, std::span<const annot::Annotation> annots);

}  // namespace quorsel_core::fdf
