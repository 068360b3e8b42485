#pragma once
// Resource limits: finding hostile or broken content in an opened document (streams that
// decompress to huge sizes, images with huge pixel counts, too many objects, too deep
// nesting) and defusing it with an incremental update that replaces the offending streams by
// tiny placeholders. Also the file-name rule for attachments written to disk.

#include <atomic>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/document/document.h"
#include "core/syntax/error.h"
#include "core/syntax/obj.h"

namespace quorsel_core::limits {

inline constexpr std::uint64_t kMiB = 1'048'576;

struct Limits {
  std::uint64_t max_stream_bytes = 256 * kMiB;   // decoded size of one stream
  std::uint64_t max_image_pixels = 268'435'456;  // width x height
  std::uint64_t max_objects = 2'000'000;         // objects visited
  std::uint64_t max_depth = 64;                  // nesting inside one object

  friend bool operator==(const Limits&, const Limits&) = default;
};

// The stream limit that a value of QUORSEL_MAX_STREAM_MB gives: an optional "+" and decimal
// digits, in MiB; a number too large saturates at the largest count. Nothing for any other
// value (empty, signs other than one leading "+", spaces, letters).
std::optional<std::uint64_t> stream_limit_from_env_value(std::string_view value);
// The limits the application uses: the defaults, with the stream limit taken from the
// environment variable QUORSEL_MAX_STREAM_MB when it holds an accepted value.
Limits application_limits();

enum class FindingKind : std::uint8_t { StreamExpansion, ImageSize, ObjectCount, NestingDepth };

struct Finding {
  FindingKind kind = FindingKind::StreamExpansion;
  // StreamExpansion: the stored (encoded) length and the stream limit.
  // ImageSize: the declared width and height.
  // ObjectCount: the object limit (second unused). NestingDepth: the depth limit (second unused).
  std::uint64_t first = 0;
  std::uint64_t second = 0;
  std::optional<obj::ObjRef> object;  // absent for ObjectCount

  static Finding stream_expansion(std::uint64_t stored, std::uint64_t limit, obj::ObjRef ref) {
    return {FindingKind::StreamExpansion, stored, limit, ref};
  }
  static Finding image_size(std::uint64_t width, std::uint64_t height, obj::ObjRef ref) {
    return {FindingKind::ImageSize, width, height, ref};
  }
  static Finding object_count(std::uint64_t limit) {
    return {FindingKind::ObjectCount, limit, 0, std::nullopt};
  }
  static Finding nesting_depth(std::uint64_t limit, obj::ObjRef ref) {
    return {FindingKind::NestingDepth, limit, 0, ref};
  }

  friend bool operator==(const Finding&, const Finding&) = default;
};

// The English sentence shown to the user, e.g. "An image declares 20000 × 20000 pixels
// (object 7)".
std::string display(const Finding& finding);

// Walks everything reachable from the catalog and the information dictionary (from the
// trailer; for a repaired file without a readable trailer /Root, the parser's), then from any
// page the parser lists that was not reached that way, and reports
// where the document exceeds the limits, sorted by object number, findings without an
// object first. Never fails; unreadable objects are skipped. Decodes a stream only when the
// ratio estimate from its stored length exceeds the stream limit, and then keeps at most
// about the limit in memory per filter stage.
std::vector<Finding> assess(const document::Document& doc, const Limits& limits);
// The same, given up (with the findings so far) once `stop` is set.
std::vector<Finding> assess(const document::Document& doc, const Limits& limits, const std::atomic<bool>* stop);
// The part of `assess` one page reaches: page `index`'s dictionary, the resources it inherits
// and everything reachable from them, except the page tree's nodes and the other pages (each
// examined with its own page). Findings as assess gives them; none for an index out of range.
std::vector<Finding> assess_page(const document::Document& doc, std::size_t index, const Limits& limits);

// The document's bytes with one incremental update that replaces each stream or image named
// by a stream-expansion or image-size finding: images by a 1 x 1 grey image, other streams
// by an empty one; /Type, /Subtype, /BBox, /Matrix and /Resources are kept. Findings of other
// kinds, and objects that are gone or no longer streams, change nothing. Fails as
// edit::apply does.
std::expected<std::vector<std::uint8_t>, Error> defuse(const document::Document& doc,
                                                       std::span<const Finding> findings);

// Pushes every reference inside `object` onto `stack`, in the order they appear. `object` is
// at `depth`; values of a dictionary, an array or a stream's dictionary sit one level deeper.
// Returns false as soon as a value lies deeper than `max_depth` (references found before it
// are pushed; the rest of the object is not searched). Uses no recursion.
bool refs_in(const obj::Object& object, std::vector<obj::ObjRef>& stack, std::uint64_t depth,
             std::uint64_t max_depth);

// Decodes `data` through `filters` in order (full or abbreviated names) and tells whether the
// output of some stage is longer than `limit` bytes. The first filter other than Flate, LZW,
// run-length, ASCII85 and ASCIIHex ends the check with false. A stage that hits a decoding
// error hands on what it decoded before the error. No stage produces more than limit + 1
// bytes, and the last stage only counts its output.
bool decode_uncapped_tail(std::span<const std::uint8_t> data, std::span<const std::string> filters,
                          std::uint64_t limit);

// Bytes decoded by `decode_checked` and whether the data ended cleanly.
struct Decoded {
  obj::Bytes bytes;
  bool clean = false;
};

// Decodes `data` through `filters` in order (the five filters of decode_uncapped_tail). Unlike
// the decoders below, which hand on what they decoded before an error, it says whether every
// stage ended cleanly: no decoding error, the data reached its end marker (the end of the
// Deflate stream, LZW's end code, "~>" or ">"; a run-length stream may also end at a whole
// run), and no stage's output passed `cap` bytes (the bytes then stop at the cap). Nothing
// when a filter is not one of the five. No filters: the data itself, clean.
std::optional<Decoded> decode_checked(std::span<const std::uint8_t> data,
                                      std::span<const std::string> filters, std::uint64_t cap);

// The capped decoders. Each returns the bytes decoded before the end of the data, an error or
// the cap, whichever comes first; never more than `cap` bytes, and never holds more memory for
// the output than `cap` bytes.
// zlib data; when that fails without producing a byte, raw Deflate data.
obj::Bytes flate_decode(std::span<const std::uint8_t> data, std::uint64_t cap);
// The whole of zlib data (or bare Deflate data when zlib fails before its first byte);
// nothing when the data is damaged, ends before the Deflate stream does, or inflates to more
// than `cap` bytes. Holds at most cap + 1 bytes while it works.
std::optional<obj::Bytes> flate_decode_whole(std::span<const std::uint8_t> data, std::uint64_t cap);
// 9- to 12-bit codes, most significant bit first, early change; a full table stays full.
obj::Bytes lzw_decode(std::span<const std::uint8_t> data, std::uint64_t cap);
obj::Bytes run_length_decode(std::span<const std::uint8_t> data, std::uint64_t cap);
obj::Bytes ascii85_decode(std::span<const std::uint8_t> data, std::uint64_t cap);
obj::Bytes ascii_hex_decode(std::span<const std::uint8_t> data, std::uint64_t cap);

// A byte count for people: "1023 bytes", "293 KB", "256 MB", "1.5 GB" (rounded to nearest,
// ties to even).
std::string human(std::uint64_t bytes);

// A file name from a PDF made safe to create: the last path component, a short alphanumeric
// extension kept in lower case, the stem made safe by pagetools::safe_file_stem, and the
// Windows device names (CON, PRN, AUX, NUL, COM1-9, LPT1-9) prefixed with "_".
std::string safe_attachment_name(std::string_view name);

}  // namespace quorsel_core::limits
