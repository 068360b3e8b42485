#include "sign/cbor/cbor.h"

#include <bit>
#include <cmath>
#include <cstring>
#include <limits>

#include "core/syntax/try.h"
#include "core/syntax/utf8.h"

namespace quorsel_sign::cbor {

Tag::Tag(std::uint64_t n, Value v) : number(n), inner(std::make_unique<Value>(std::move(v))) {}
Tag::Tag(const Tag& other)
    : number(other.number), inner(other.inner ? std::make_unique<Value>(*other.inner) : nullptr) {}
Tag& Tag::operator=(const Tag& other) {
  if (this != &other) {
    number = other.number;
    inner = other.inner ? std::make_unique<Value>(*other.inner) : nullptr;
  }
  return *this;
}
Tag::~Tag() = default;
bool Tag::operator==(const Tag& other) const {
  if (number != other.number) return false;
  if (!inner || !other.inner) return !inner && !other.inner;
  return *inner == *other.inner;
}

const Value* Value::find(std::string_view key) const {
  const auto* m = get<Map>();
  if (!m) return nullptr;
  for (const auto& [k, val] : *m) {
    const auto* t = k.get<Text>();
    if (t && *t == key) return &val;
  }
  return nullptr;
}

namespace {

std::unexpected<CborError> cbor_fail(std::string m) { return std::unexpected(CborError{std::move(m)}); }

std::uint64_t cbor_big_endian(std::span<const std::uint8_t> b) {
  std::uint64_t v = 0;
  for (const auto x : b) v = (v << 8) | x;
  return v;
}

// Well-formed UTF-8 as RFC 3629 has it: no overlong forms, no surrogates, nothing past U+10FFFF.
bool cbor_valid_utf8(std::span<const std::uint8_t> s) { return quorsel_core::utf8::is_valid(std::string_view(reinterpret_cast<const char*>(s.data()), s.size())); }

}  // namespace

std::expected<std::uint8_t, CborError> Decoder::byte() {
  if (pos >= input.size()) return cbor_fail("unexpected end");
  return input[pos++];
}

std::expected<std::span<const std::uint8_t>, CborError> Decoder::take(std::uint64_t count) {
  if (count > left()) return cbor_fail("length beyond end of data");
  const auto out = input.subspan(pos, static_cast<std::size_t>(count));
  pos += static_cast<std::size_t>(count);
  return out;
}

std::expected<std::pair<bool, std::uint64_t>, CborError> Decoder::arg(std::uint8_t info) {
  if (info <= 23) return std::pair{false, std::uint64_t{info}};
  switch (info) {
    case 24:
      return std::pair{false, std::uint64_t{TRY(byte())}};
    case 25:
      return std::pair{false, cbor_big_endian(TRY(take(2)))};
    case 26:
      return std::pair{false, cbor_big_endian(TRY(take(4)))};
    case 27:
      return std::pair{false, cbor_big_endian(TRY(take(8)))};
    case 31:
      return std::pair{true, std::uint64_t{0}};
    default:
      return cbor_fail("reserved additional information " + std::to_string(info));
  }
}

std::expected<std::vector<std::uint8_t>, CborError> Decoder::string_chunks(std::uint8_t major, int) {
  std::vector<std::uint8_t> out;
  for (;;) {
    const std::uint8_t b = TRY(byte());
    if (b == 0xFF) return out;
    if ((b >> 5) != major) return cbor_fail("bad chunk in indefinite-length string");
    const auto [indefinite, n] = TRY(arg(b & 0x1F));
    if (indefinite) return cbor_fail("nested indefinite-length string");
    const auto chunk = TRY(take(n));
    out.insert(out.end(), chunk.begin(), chunk.end());
  }
}

std::expected<Value, CborError> Decoder::item(int depth) {
  if (depth > kMaxDepth) return cbor_fail("too deeply nested");
  const std::uint8_t initial = TRY(byte());
  const std::uint8_t major = initial >> 5;
  const std::uint8_t info = initial & 0x1F;

  if (major == 7) {
    switch (info) {
      case 20:
        return Value(false);
      case 21:
        return Value(true);
      case 22:
        return Value(Null{});
      case 23:
        return Value(Undefined{});
      case 24:
        TRY(byte());
        return Value(Undefined{});
      case 25:
        return Value(half(static_cast<std::uint16_t>(cbor_big_endian(TRY(take(2))))));
      case 26: {
        const auto bits = static_cast<std::uint32_t>(cbor_big_endian(TRY(take(4))));
        return Value(static_cast<double>(std::bit_cast<float>(bits)));
      }
      case 27:
        return Value(std::bit_cast<double>(cbor_big_endian(TRY(take(8)))));
      default:
        if (info < 20) return Value(Undefined{});
        return cbor_fail("unexpected break or reserved simple value");
    }
  }

  const auto [indefinite, n] = TRY(arg(info));
  switch (major) {
    case 0:
    case 1:
    case 6:
      if (indefinite) return cbor_fail("indefinite length not allowed here");
      if (major == 0) return Value(Unsigned{n});
      if (major == 1) return Value(Negative{n});
      return Value(Tag(n, TRY(item(depth + 1))));
    case 2:
    case 3: {
      ByteString bytes;
      if (indefinite) {
        bytes = TRY(string_chunks(major, depth));
      } else {
        const auto body = TRY(take(n));
        bytes.assign(body.begin(), body.end());
      }
      if (major == 2) return Value(std::move(bytes));
      if (!cbor_valid_utf8(bytes)) return cbor_fail("text is not UTF-8");
      return Value(Text(bytes.begin(), bytes.end()));
    }
    case 4: {
      Array items;
      if (indefinite) {
        for (;;) {
          if (pos < input.size() && input[pos] == 0xFF) {
            ++pos;
            break;
          }
          items.push_back(TRY(item(depth + 1)));
        }
        return Value(std::move(items));
      }
      // Every element needs at least one byte: a count beyond what is left is refused before
      // anything is reserved.
      if (n > left()) return cbor_fail("array longer than the data");
      items.reserve(static_cast<std::size_t>(n));
      for (std::uint64_t i = 0; i < n; ++i) items.push_back(TRY(item(depth + 1)));
      return Value(std::move(items));
    }
    default: {  // 5
      Map pairs;
      if (indefinite) {
        for (;;) {
          if (pos < input.size() && input[pos] == 0xFF) {
            ++pos;
            break;
          }
          Value key = TRY(item(depth + 1));
          Value val = TRY(item(depth + 1));
          pairs.emplace_back(std::move(key), std::move(val));
        }
        return Value(std::move(pairs));
      }
      const std::uint64_t twice = n > std::numeric_limits<std::uint64_t>::max() / 2
                                      ? std::numeric_limits<std::uint64_t>::max()
                                      : n * 2;
      if (twice > left()) return cbor_fail("map longer than the data");
      pairs.reserve(static_cast<std::size_t>(n));
      for (std::uint64_t i = 0; i < n; ++i) {
        Value key = TRY(item(depth + 1));
        Value val = TRY(item(depth + 1));
        pairs.emplace_back(std::move(key), std::move(val));
      }
      return Value(std::move(pairs));
    }
  }
}

std::expected<Value, CborError> decode(std::span<const std::uint8_t> bytes) {
  Decoder d{bytes, 0};
  Value v = TRY(d.item(0));
  if (d.pos != bytes.size()) return cbor_fail(std::to_string(bytes.size() - d.pos) + " trailing bytes");
  return v;
}

void head(std::vector<std::uint8_t>& out, std::uint8_t major, std::uint64_t argument) {
  const auto first = static_cast<std::uint8_t>(major << 5);
  int width = 0;
  if (argument <= 23) {
    out.push_back(static_cast<std::uint8_t>(first | argument));
    return;
  }
  if (argument <= 0xFF) {
    out.push_back(first | 24);
    width = 1;
  } else if (argument <= 0xFFFF) {
    out.push_back(first | 25);
    width = 2;
  } else if (argument <= 0xFFFFFFFFu) {
    out.push_back(first | 26);
    width = 4;
  } else {
    out.push_back(first | 27);
    width = 8;
  }
  for (int i = width - 1; i >= 0; --i) out.push_back(static_cast<std::uint8_t>(argument >> (8 * i)));
}

namespace {

struct CborWriter {
  std::vector<std::uint8_t>& out;
  void operator()(const Unsigned& x) const { head(out, 0, x.value); }
  void operator()(const Negative& x) const { head(out, 1, x.n); }
  void operator()(const ByteString& b) const {
    head(out, 2, b.size());
    out.insert(out.end(), b.begin(), b.end());
  }
  void operator()(const Text& t) const {
    head(out, 3, t.size());
    out.insert(out.end(), t.begin(), t.end());
  }
  void operator()(const Array& a) const {
    head(out, 4, a.size());
    for (const auto& e : a) encode_into(out, e);
  }
  void operator()(const Map& m) const {
    head(out, 5, m.size());
    for (const auto& [k, v] : m) {
      encode_into(out, k);
      encode_into(out, v);
    }
  }
  void operator()(const Tag& t) const {
    head(out, 6, t.number);
    encode_into(out, t.inner ? *t.inner : Value(Null{}));
  }
  void operator()(bool b) const { out.push_back(b ? 0xF5 : 0xF4); }
  void operator()(const Null&) const { out.push_back(0xF6); }
  void operator()(const Undefined&) const { out.push_back(0xF7); }
  void operator()(double d) const {
    out.push_back(0xFB);
    const auto bits = std::bit_cast<std::uint64_t>(d);
    for (int i = 7; i >= 0; --i) out.push_back(static_cast<std::uint8_t>(bits >> (8 * i)));
  }
};

}  // namespace

void encode_into(std::vector<std::uint8_t>& out, const Value& value) { std::visit(CborWriter{out}, value.v); }

std::vector<std::uint8_t> encode(const Value& value) {
  std::vector<std::uint8_t> out;
  encode_into(out, value);
  return out;
}

double half(std::uint16_t bits) {
  const bool negative = (bits & 0x8000) != 0;
  const int e = (bits >> 10) & 0x1F;
  const int m = bits & 0x3FF;
  double v = 0;
  if (e == 0) {
    v = std::ldexp(static_cast<double>(m), -24);
  } else if (e == 31) {
    v = m == 0 ? std::numeric_limits<double>::infinity() : std::numeric_limits<double>::quiet_NaN();
  } else {
    v = std::ldexp(static_cast<double>(m + 1024), e - 25);
  }
  // The sign bit holds for zero and NaN too.
  return std::copysign(v, negative ? -1.0 : 1.0);
}

}  // namespace quorsel_sign::cbor
