#pragma once
// CBOR (RFC 8949) as Content Credentials use it: a strict decoder for outside bytes, whose
// allocations stay bounded by the input, and an encoder that always writes the shortest head.
// No state between calls.

#include <cstdint>
#include <expected>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace quorsel_sign::cbor {

struct Value;

// Major type 0.
struct Unsigned {
  std::uint64_t value = 0;
  bool operator==(const Unsigned&) const = default;
};
// Major type 1: the argument n as read; the integer is -1 - n, so it reaches -2^64.
struct Negative {
  std::uint64_t n = 0;
  bool operator==(const Negative&) const = default;
};
using ByteString = std::vector<std::uint8_t>;
using Text = std::string;
using Array = std::vector<Value>;
// Pairs in input order; keys of any kind, duplicates kept.
using Map = std::vector<std::pair<Value, Value>>;
// Major type 6 with its one inner value (owned; copies are deep). Tag numbers are not read.
struct Tag {
  std::uint64_t number = 0;
  std::unique_ptr<Value> inner;
  Tag() = default;
  Tag(std::uint64_t n, Value v);
  Tag(const Tag& other);
  Tag(Tag&&) noexcept = default;
  Tag& operator=(const Tag& other);
  Tag& operator=(Tag&&) noexcept = default;
  ~Tag();
  bool operator==(const Tag& other) const;
};
struct Null {
  bool operator==(const Null&) const = default;
};
// Simple value 23, and every other simple value the decoder accepts.
struct Undefined {
  bool operator==(const Undefined&) const = default;
};

// One data item. Bool is simple values 20 and 21; double is every float width, widened.
// Floats compare as doubles do (a NaN is unequal to itself).
struct Value {
  using Variant = std::variant<Unsigned, Negative, ByteString, Text, Array, Map, Tag, bool, Null, Undefined,
                               double>;
  Variant v;

  Value() : v(Null{}) {}
  template <typename T>
    requires std::is_constructible_v<Variant, T&&> && (!std::is_same_v<std::remove_cvref_t<T>, Value>)
  Value(T&& x) : v(std::forward<T>(x)) {}

  static Value text(std::string_view s) { return Value(Text(s)); }
  static Value bytes(std::span<const std::uint8_t> b) { return Value(ByteString(b.begin(), b.end())); }

  template <typename T>
  bool is() const {
    return std::holds_alternative<T>(v);
  }
  template <typename T>
  const T* get() const {
    return std::get_if<T>(&v);
  }
  // The value of a text key in a map; nothing for another kind or a missing key (first match).
  const Value* find(std::string_view key) const;

  bool operator==(const Value& other) const { return v == other.v; }
};

// The display form is "CBOR: " and the message.
struct CborError {
  std::string message;
  std::string display() const { return "CBOR: " + message; }
  bool operator==(const CborError&) const = default;
};

// Deeper items than this below the top item are refused.
inline constexpr int kMaxDepth = 64;

// The reading state over borrowed bytes; `decode` is the entry point.
struct Decoder {
  std::span<const std::uint8_t> input;
  std::size_t pos = 0;

  std::size_t left() const { return input.size() - pos; }
  std::expected<Value, CborError> item(int depth);
  // Additional information to (indefinite, argument).
  std::expected<std::pair<bool, std::uint64_t>, CborError> arg(std::uint8_t info);
  std::expected<std::uint8_t, CborError> byte();
  std::expected<std::span<const std::uint8_t>, CborError> take(std::uint64_t count);
  std::expected<std::vector<std::uint8_t>, CborError> string_chunks(std::uint8_t major, int depth);
};

// Exactly one item spanning the whole input.
std::expected<Value, CborError> decode(std::span<const std::uint8_t> bytes);

std::vector<std::uint8_t> encode(const Value& value);
void encode_into(std::vector<std::uint8_t>& out, const Value& value);
// One head in its shortest form.
void head(std::vector<std::uint8_t>& out, std::uint8_t major, std::uint64_t argument);
// An IEEE 754 binary16 pattern, exactly widened.
double half(std::uint16_t bits);

}  // namespace quorsel_sign::cbor
