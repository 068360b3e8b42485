#pragma once
// The system's own reader of PDF object syntax (content streams, trailers, raw objects,
// form-data files). It never decrypts, decodes filters or resolves references, and never
// fails with an error: where no object can be read it gives nothing.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "core/syntax/obj.h"

namespace quorsel_core::lexer {

// The keyword R read on its own: a Name of the two characters U+0000 and 'R'. Arrays fold
// it with the two integers before it into a reference; a name spelled /#00R has the same
// text but never folds.
inline constexpr std::string_view kRefMarker{"\0R", 2};

// Arrays and dictionaries nested deeper than this are not read: at the bound an array or
// dictionary start gives nothing and is not consumed, so the enclosing reader steps over it.
inline constexpr std::size_t kMaxDepth = 256;

bool is_whitespace(std::uint8_t c) noexcept;
bool is_delimiter(std::uint8_t c) noexcept;
bool is_regular(std::uint8_t c) noexcept;

class Lexer {
 public:
  // Borrows `input` for the lexer's lifetime.
  explicit Lexer(std::string_view input, std::size_t pos = 0) noexcept : in_(input), pos_(pos) {}
  explicit Lexer(std::span<const std::uint8_t> input, std::size_t pos = 0) noexcept
      : in_(reinterpret_cast<const char*>(input.data()), input.size()), pos_(pos) {}

  std::size_t pos() const noexcept { return pos_; }
  void set_pos(std::size_t pos) noexcept { pos_ = pos; }
  std::string_view input() const noexcept { return in_; }
  bool at_end() const noexcept { return pos_ >= in_.size(); }

  // Moves past white space and comments.
  void skip_ws() noexcept;
  // The run of regular bytes after white space and comments (borrowed from the input);
  // nothing at the end of the input or when a delimiter comes next.
  std::optional<std::string_view> token() noexcept;
  // True when the next token is exactly `keyword`; otherwise the position is restored.
  bool expect_keyword(std::string_view keyword) noexcept;
  // One object, or nothing (after an unreadable token, the token is consumed).
  std::optional<obj::Object> object();
  // Like object(), but also reads "num gen R" as a Ref.
  std::optional<obj::Object> value_with_ref();
  // The text of a name whose slash has just been consumed (invalid UTF-8 becomes U+FFFD).
  std::string name_body();
  // Off for content streams, which hold no stream objects: there a dictionary followed by
  // "stream" is a dictionary and then an operator.
  void set_streams(bool on) noexcept { streams_ = on; }

  // The bytes of the hexadecimal digits in `text`: other bytes are skipped, an odd count
  // is padded with 0, each pair gives one byte (first digit high).
  static std::string hex_string(std::string_view text);

 private:
  std::string literal_string();
  std::optional<obj::Object> array();
  std::optional<obj::Object> dict_or_stream();
  std::optional<std::size_t> find_endstream(std::size_t from);

  std::string_view in_;
  std::size_t pos_ = 0;
  std::size_t depth_ = 0;
  bool bare_r_ = false;  // the last token read was the keyword R
  bool streams_ = true;
  // Searches for "endstream" remember their outcome so that hostile input with many
  // unterminated streams stays linear.
  std::size_t endstream_miss_from_ = static_cast<std::size_t>(-1);
  std::size_t endstream_hit_from_ = 0;
  std::size_t endstream_hit_ = static_cast<std::size_t>(-1);
};

// A plain decimal token ("12", "-3.5", ".25", "+4.") of at most 15 digits read without the
// general classification (most tokens of page content are such); nothing for any other
// token. Gives exactly what classify_token gives for it.
std::optional<obj::Object> plain_number(std::string_view token) noexcept;

// Classifies a token: true/false, null, the reference marker, an integer (Int, or Real
// beyond the 64-bit range) or a real; nothing for anything else.
std::optional<obj::Object> classify_token(std::string_view token);

// Offset of the first / last occurrence of a non-empty needle.
std::optional<std::size_t> find(std::string_view bytes, std::string_view needle) noexcept;
std::optional<std::size_t> rfind(std::string_view bytes, std::string_view needle) noexcept;
inline std::optional<std::size_t> find(std::span<const std::uint8_t> bytes,
                                       std::string_view needle) noexcept {
  return find(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()), needle);
}
inline std::optional<std::size_t> rfind(std::span<const std::uint8_t> bytes,
                                        std::string_view needle) noexcept {
  return rfind(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()), needle);
}

// The indirect object `ref` as it stands in the raw file bytes (not decrypted): the last
// "num gen obj" header that starts the input or follows white space.
std::optional<obj::Object> raw_indirect(std::string_view bytes, obj::ObjRef ref);
inline std::optional<obj::Object> raw_indirect(std::span<const std::uint8_t> bytes, obj::ObjRef ref) {
  return raw_indirect(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()), ref);
}

}  // namespace quorsel_core::lexer
