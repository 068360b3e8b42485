#pragma once
// Page marks (headers, footers, Bates numbers, watermarks, backgrounds) are added to existing
// pages without touching the content streams a page already has: each mark is one new content
// stream in front of or behind the page's own, plus the resources it names. This module holds
// the primitives every mark writer shares, and the removal of marks by kind.
//
// Streams written here begin with "% quorsel-mark" (a mark) or are the two wrap streams
// "q % quorsel-wrap" / "Q % quorsel-wrap" that bracket the page's own content so that the
// graphics state it leaves changed cannot reach a mark drawn on top. The content editor writes
// the same wraps, and its own streams begin with "% quorsel-edit".

#include <array>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/content/content.h"
#include "core/document/document.h"
#include "core/syntax/error.h"
#include "core/syntax/obj.h"
#include "core/write/edit.h"

namespace quorsel_core::pagemarks {

// The page as shown (after /Rotate): its width and height in points, and the matrix that maps
// those display coordinates (origin at the lower left as shown, y up) to default user space.
struct DisplaySpace {
  double width = 612;
  double height = 792;
  std::array<double, 6> matrix{1, 0, 0, 1, 0, 0};

  friend bool operator==(const DisplaySpace&, const DisplaySpace&) = default;
};

struct Bates {
  std::string prefix;
  std::string suffix;
  std::uint64_t start = 1;     // the number of the page whose page number is 1
  std::uint32_t digits = 6;    // at least this many, zero-padded; at most 65535 count
};

// What a stream a page references is, by its decoded data.
enum class StreamKind : std::uint8_t { Other, Mark, OpeningWrap, ClosingWrap, Edit };

// Visible box: a /CropBox of exactly four numbers, else such a /MediaBox, else 612 x 792,
// normalised; rotation: /Rotate truncated to an integer, taken modulo 360 (anything but 90, 180
// and 270 counts as upright).
DisplaySpace display_space(const obj::Dict& page);

// Fills in "<<page>>", then "<<pages>>", then "<<date>>" (local date, YYYY-MM-DD), then with
// Bates settings "<<bates>>" (start + page number − 1, page number 0 counting as 1, padded).
// Nothing is escaped.
std::string substitute(std::string_view text, std::uint64_t page_number, std::uint64_t page_count,
                       const Bates* bates);
// The same with the date given, so that tests need no clock.
std::string substitute_on(std::string_view text, std::uint64_t page_number, std::uint64_t page_count,
                          const Bates* bates, std::string_view date);

// The entries of /Contents: an array's entries, a single reference as one entry, else none.
std::vector<obj::Object> content_refs(const obj::Dict& page);

// The decoded data of a stream: a version pending in the edit (plain or single Flate only),
// else the document's own stream the same way, else the parser's decoding through all its
// filters. Nothing for a reference that is no stream or data that cannot be decoded.
std::optional<obj::Bytes> stream_data(const document::Document& doc, const edit::Edit& edit,
                                      obj::ObjRef stream);

// The kind of a /Contents entry; Other for a direct value or an unreadable stream.
StreamKind stream_kind(const edit::Edit& edit, const obj::Object& entry);

// Stores `name` → `value` in the `category` dictionary of the page's resources (an entry of
// that name is replaced). A resources dictionary behind a reference is changed under that
// reference, so every page sharing it sees the entry: callers pick the name with free_name.
// An inherited /Resources becomes the page's own. Malformed "page" when the page cannot be read.
std::expected<void, Error> add_resource(edit::Edit& edit, obj::ObjRef page, std::string_view category,
                                        std::string_view name, obj::Object value);

// `base` when, on every page listed, the category has no such name or holds exactly `value`
// there, directly or as the object a reference names (null `value`: a value no page can hold
// yet, such as a new object); otherwise `base`
// followed by the smallest number from 2 that is free in that sense on all of them.
std::string free_name(const edit::Edit& edit, std::span<const obj::ObjRef> pages, std::string_view category,
                      std::string_view base, const obj::Object* value);

// How content leaves the graphics state stack: restores without a save of its own, and
// saves it leaves open.
struct Balance {
  std::size_t surplus_restores = 0;
  std::size_t open_saves = 0;
};
void count_balance(std::span<const content::Op> ops, Balance& b);
// The data of the opening and closing wrap streams around content of that balance: one
// extra "q" per surplus "Q" after the opening line, one "Q" per level left open.
std::pair<std::string, std::string> wrap_data(const Balance& balance);

// Adds a mark stream with the operators `before` at the front of /Contents and/or one with
// `after` at the end; for `after` on a page that is not yet wrapped, the page's own content
// (from its first stream that is no mark) is bracketed by wrap streams first. The wraps
// balance that content: one extra "q" per "Q" it has in surplus, one extra "Q" per level it
// leaves open. /Contents is always written as an array. Malformed "page" when the page
// cannot be read through the edit.
std::expected<void, Error> add_content(edit::Edit& edit, obj::ObjRef page, std::optional<std::string_view> before,
                                       std::optional<std::string_view> after);

// Takes the mark streams of one kind ("Header", "Watermark", "Background"; any text is
// matched literally against the artifact line of each mark) off every page; the wraps go too
// once a page holds neither marks nor streams of the content editor. Returns the number of
// mark streams taken off. Unreadable pages and streams are left alone. With `pages`
// (zero-based), only those pages are looked at.
std::size_t remove(edit::Edit& edit, std::string_view kind, std::span<const std::size_t> pages = {});

// The pages a mark writer handles: `pages` as given, or every page when it is empty.
std::vector<std::size_t> page_list(const document::Document& doc, std::span<const std::size_t> pages);
// The page's reference and its flattened dictionary as opened. NoSuchPage for an index past
// the end or a page without a reference; Malformed "page" when it has no dictionary.
std::expected<std::pair<obj::ObjRef, obj::Dict>, Error> mark_page(const edit::Edit& edit, std::size_t index);
// The line that opens a mark's operators: the artifact of that subtype, q, the display matrix.
std::string artifact_line(std::string_view subtype, const DisplaySpace& space);

// The number in the object writer's form, for operators.
std::string num(double v);
// The six numbers of a matrix separated by blanks.
std::string matrix_text(const std::array<double, 6>& m);

}  // namespace quorsel_core::pagemarks
