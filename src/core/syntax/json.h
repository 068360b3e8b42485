#pragma once
// A strict JSON reader and a writer for the settings files and the recovery records. The reader
// keeps every member of an object in file order, duplicates included, and the position of every
// value, so that the record readers can refuse repeated keys and say where a wrong value stands.
// Plain data; no state between calls.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace quorsel_core::json {

// 1-based line and byte column.
struct Pos {
  std::size_t line = 1;
  std::size_t column = 1;
};

struct Error {
  std::string message;
  std::optional<Pos> pos;
  // "{message} at line {} column {}", or the message alone without a position.
  std::string text() const;
};

struct Member;

struct Value {
  enum class Kind { Null, Bool, Number, String, Array, Object };
  Kind kind = Kind::Null;
  bool boolean = false;
  // String: the content (UTF-8); Number: the literal as written (RFC 8259 grammar).
  std::string text;
  std::vector<Value> items;
  std::vector<Member> members;  // in file order, repeated keys kept
  std::optional<Pos> pos;       // where the value starts in the text it was read from

  static Value null();
  static Value of_bool(bool b);
  static Value of_string(std::string s);
  static Value of_u64(std::uint64_t n);
  // Non-finite values cannot be written as JSON numbers: NaN becomes 0, infinities the
  // largest finite float of their sign.
  static Value of_float(float f);
  static Value array();
  static Value array(std::vector<Value> items);
  static Value object();

  bool is_null() const { return kind == Kind::Null; }
  // The first member with that key, or null.
  const Value* find(std::string_view key) const;
  // Replaces the first member with that key, or appends one.
  void set(std::string_view key, Value value);
  // Appends a member (object) without looking for an existing key.
  void add(std::string key, Value value);
};

struct Member {
  std::string key;
  Value value;
};

// Defined once Member is complete: a Value's members need it.
inline Value Value::null() { return {}; }

// The deepest nesting of arrays and objects the reader accepts.
inline constexpr std::size_t kMaxDepth = 127;

// Reads one JSON value surrounded by nothing but white space (space, tab, line feed, carriage
// return). Refused: a byte order mark, comments, trailing commas, invalid UTF-8, lone
// surrogates, control characters in strings, numbers outside the RFC grammar, nesting deeper
// than `max_depth` (files whose records nest deeper by design give their own).
std::expected<Value, Error> parse(std::string_view text, std::size_t max_depth = kMaxDepth);

// A number that is an integer without fraction or exponent, from 0 to `max`.
std::expected<std::uint64_t, Error> to_unsigned(const Value& v, std::uint64_t max);
// Any number, narrowed to the nearest float.
std::expected<float, Error> to_float(const Value& v);

// The name of a value's kind for messages ("a boolean", "a string", ...).
std::string_view kind_name(Value::Kind kind);
// An error at the value's position.
Error error_at(const Value& v, std::string message);
// "invalid type: {kind}, expected {what}" at the value.
Error wrong_type(const Value& v, std::string_view what);

// A string value into `out`; `out` is untouched on error.
std::expected<void, Error> read_text(const Value& v, std::string& out);
// A sequence of strings into `out`; `out` is untouched on error.
std::expected<void, Error> read_texts(const Value& v, std::vector<std::string>& out);

// Reads the members of a record in either of its two forms. Map form (an object): each member
// whose key is one of `keys` goes to `read` with the key's index, other members are skipped,
// and a key given twice is an error even with equal values. Sequence form (an array): element
// i goes to `read` with index i; more elements than keys is an error. Any other value is an
// error naming `what`. Returns which keys were given.
std::expected<std::vector<bool>, Error> read_record(
    const Value& v, std::span<const std::string_view> keys, std::string_view what,
    const std::function<std::expected<void, Error>(std::size_t, const Value&)>& read);
// "missing field `{key}`" at the record.
Error missing_field(const Value& record, std::string_view key);

// Appends the text as a JSON string; bytes that are not UTF-8 become U+FFFD, so the result
// always reads back.
void write_string(std::string& out, std::string_view s);

// Two-space indentation, "[]" and "{}" for empty containers, no final line break.
std::string write_pretty(const Value& v);
// No white space at all.
std::string write_compact(const Value& v);

// The shortest decimal text that reads back to the same float, whole values with ".0".
std::string format_float(float f);

}  // namespace quorsel_core::json
