#pragma once
// Page content as a flat list of operations: parse decoded content-stream bytes into it and
// serialize a list back. Operators are not interpreted (no operand counts, graphics state
// or resources). Callers decode and encode stream filters themselves. Pure functions.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/syntax/obj.h"

namespace quorsel_core::content {

// One operation; owns everything, copies are deep.
struct Op {
  // The keyword as it stood (invalid UTF-8 replaced by U+FFFD); "BI" for an inline image.
  std::string op;
  // In stream order. For an inline image: the image dictionary as alternating keys and
  // values; a bare word there that is no object is a Name of one NUL byte and the word.
  std::vector<obj::Object> operands;
  // Present only on a "BI" operation that stands for a whole inline image (BI … ID … EI).
  std::optional<obj::Bytes> inline_data;

  Op() = default;
  Op(std::string op, std::vector<obj::Object> operands)
      : op(std::move(op)), operands(std::move(operands)) {}

  friend bool operator==(const Op&, const Op&) = default;
};

// The Name that stands for a bare word of an inline-image dictionary.
obj::Object bare_word(std::string_view word);
// The word of such a Name; nothing for any other object.
std::optional<std::string_view> as_bare_word(const obj::Object& o) noexcept;

// The operations in stream order, in one forward pass. Never fails: unreadable bytes are
// skipped, operands with no operator after them are dropped, an inline image without
// "ID" or "EI" takes what stands up to the end of the bytes.
std::vector<Op> parse(std::string_view bytes);
inline std::vector<Op> parse(std::span<const std::uint8_t> bytes) {
  return parse(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

// Where one operation stands in the bytes: from its first operand (or its keyword) to just
// after its keyword or an inline image's "EI"; white space and comments lie between spans.
struct Span {
  std::size_t begin = 0;
  std::size_t end = 0;
  friend bool operator==(const Span&, const Span&) = default;
};
// parse, also giving each operation's span (one per operation, in order), so that a rewrite
// can copy the bytes of the operations it leaves alone.
std::vector<Op> parse(std::string_view bytes, std::vector<Span>& spans);

// The same operations, or nothing when the bytes did not read completely: something had to be
// skipped, operands were left without an operator, or an inline image lacks "ID" or "EI".
// For callers that rewrite content and must not lose what they could not read.
std::optional<std::vector<Op>> parse_checked(std::string_view bytes);
inline std::optional<std::vector<Op>> parse_checked(std::span<const std::uint8_t> bytes) {
  return parse_checked(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

// At most `most` operations read from `at` on, `at` then put where the next one starts (the end
// of the bytes when none is left): reading on from there, slice by slice, gives what parse
// gives the whole without holding all of it at once. `clean` turns false where
// parse_checked would have failed on the whole.
std::vector<Op> parse_some(std::string_view bytes, std::size_t& at, std::size_t most, bool& clean);

// Content-stream bytes: each operand by the object writer followed by one space, then the
// operator and LF; an inline image as "BI ", its entries, "ID ", the data, LF, "EI", LF.
// Parsing the result gives the same operations, except that the writer normalises
// numbers (a Real without fraction becomes an Int, reals keep six decimals), and image data
// that holds "EI" with white space, or the start or end of the data, on both sides cannot
// be framed: the image then ends at that "EI".
obj::Bytes serialize(std::span<const Op> ops);

}  // namespace quorsel_core::content
