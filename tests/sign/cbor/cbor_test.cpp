#include "sign/cbor/cbor.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <fstream>
#include <limits>
#include <string>
#include <vector>

#include "cbor/alloc_probe.h"
#include "pdf_fixture.h"
#include "sign_fixture.h"

namespace {

namespace cbor = quorsel_sign::cbor;
using cbor::Value;
using CborBytes = std::vector<std::uint8_t>;

CborBytes cbor_hex(std::string_view hex) {
  std::string digits;
  for (const char c : hex) {
    if (c != ' ') digits.push_back(c);
  }
  auto nibble = [](char c) { return c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10; };
  CborBytes out;
  for (std::size_t i = 0; i + 1 < digits.size(); i += 2) {
    out.push_back(static_cast<std::uint8_t>(nibble(digits[i]) * 16 + nibble(digits[i + 1])));
  }
  return out;
}

std::string cbor_to_hex(const CborBytes& b) {
  static const char* digits = "0123456789abcdef";
  std::string out;
  for (const auto x : b) {
    out.push_back(digits[x >> 4]);
    out.push_back(digits[x & 15]);
  }
  return out;
}

Value U(std::uint64_t n) { return Value(cbor::Unsigned{n}); }
Value N(std::uint64_t n) { return Value(cbor::Negative{n}); }
Value F(double d) { return Value(d); }
Value T(std::string_view s) { return Value::text(s); }
Value B(const CborBytes& b) { return Value(b); }
Value A(std::initializer_list<Value> items) { return Value(cbor::Array(items)); }
Value M(std::initializer_list<std::pair<Value, Value>> pairs) { return Value(cbor::Map(pairs)); }
Value G(std::uint64_t tag, Value inner) { return Value(cbor::Tag(tag, std::move(inner))); }
Value Und() { return Value(cbor::Undefined{}); }

// NaN never equals itself; everything else compares as values do.
bool cbor_same(const Value& a, const Value& b) {
  const double* x = a.get<double>();
  const double* y = b.get<double>();
  if (x && y && std::isnan(*x) && std::isnan(*y)) return true;
  return a == b;
}

Value one_to(std::uint64_t n) {
  cbor::Array a;
  for (std::uint64_t i = 1; i <= n; ++i) a.push_back(U(i));
  return Value(std::move(a));
}

struct RfcExample {
  const char* hex;
  Value value;
  bool canonical;  // shortest heads, definite lengths, doubles: our encoding gives the same bytes
};

// The examples of RFC 8949 Appendix A, each with the value it stands for.
std::vector<RfcExample> rfc_examples() {
  const double inf = std::numeric_limits<double>::infinity();
  const double nan = std::numeric_limits<double>::quiet_NaN();
  return {
      {"00", U(0), true},
      {"01", U(1), true},
      {"0a", U(10), true},
      {"17", U(23), true},
      {"1818", U(24), true},
      {"1819", U(25), true},
      {"1864", U(100), true},
      {"1903e8", U(1000), true},
      {"1a000f4240", U(1000000), true},
      {"1b000000e8d4a51000", U(1000000000000), true},
      {"1bffffffffffffffff", U(18446744073709551615ull), true},
      {"c249010000000000000000", G(2, B(cbor_hex("010000000000000000"))), true},
      {"3bffffffffffffffff", N(18446744073709551615ull), true},
      {"c349010000000000000000", G(3, B(cbor_hex("010000000000000000"))), true},
      {"20", N(0), true},
      {"29", N(9), true},
      {"3863", N(99), true},
      {"3903e7", N(999), true},
      {"f90000", F(0.0), false},
      {"f98000", F(-0.0), false},
      {"f93c00", F(1.0), false},
      {"fb3ff199999999999a", F(1.1), true},
      {"f93e00", F(1.5), false},
      {"f97bff", F(65504.0), false},
      {"fa47c35000", F(100000.0), false},
      {"fa7f7fffff", F(3.4028234663852886e+38), false},
      {"fb7e37e43c8800759c", F(1.0e+300), true},
      {"f90001", F(5.960464477539063e-8), false},
      {"f90400", F(0.00006103515625), false},
      {"f9c400", F(-4.0), false},
      {"fbc010666666666666", F(-4.1), true},
      {"f97c00", F(inf), false},
      {"f97e00", F(nan), false},
      {"f9fc00", F(-inf), false},
      {"fa7f800000", F(inf), false},
      {"fa7fc00000", F(nan), false},
      {"faff800000", F(-inf), false},
      {"fb7ff0000000000000", F(inf), true},
      {"fb7ff8000000000000", F(nan), true},
      {"fbfff0000000000000", F(-inf), true},
      {"f4", Value(false), true},
      {"f5", Value(true), true},
      {"f6", Value(cbor::Null{}), true},
      {"f7", Und(), true},
      {"f0", Und(), false},
      {"f8ff", Und(), false},
      {"c074323031332d30332d32315432303a30343a30305a", G(0, T("2013-03-21T20:04:00Z")), true},
      {"c11a514b67b0", G(1, U(1363896240)), true},
      {"c1fb41d452d9ec200000", G(1, F(1363896240.5)), true},
      {"d74401020304", G(23, B({1, 2, 3, 4})), true},
      {"d818456449455446", G(24, B(cbor_hex("6449455446"))), true},
      {"d82076687474703a2f2f7777772e6578616d706c652e636f6d", G(32, T("http://www.example.com")), true},
      {"40", B({}), true},
      {"4401020304", B({1, 2, 3, 4}), true},
      {"60", T(""), true},
      {"6161", T("a"), true},
      {"6449455446", T("IETF"), true},
      {"62225c", T("\"\\"), true},
      {"62c3bc", T("\u00fc"), true},
      {"63e6b0b4", T("\u6c34"), true},
      {"64f0908591", T("\U00010151"), true},
      {"80", A({}), true},
      {"83010203", A({U(1), U(2), U(3)}), true},
      {"8301820203820405", A({U(1), A({U(2), U(3)}), A({U(4), U(5)})}), true},
      {"98190102030405060708090a0b0c0d0e0f101112131415161718181819", one_to(25), true},
      {"a0", M({}), true},
      {"a201020304", M({{U(1), U(2)}, {U(3), U(4)}}), true},
      {"a26161016162820203", M({{T("a"), U(1)}, {T("b"), A({U(2), U(3)})}}), true},
      {"826161a161626163", A({T("a"), M({{T("b"), T("c")}})}), true},
      {"a56161614161626142616361436164614461656145",
       M({{T("a"), T("A")}, {T("b"), T("B")}, {T("c"), T("C")}, {T("d"), T("D")}, {T("e"), T("E")}}), true},
      {"5f42010243030405ff", B({1, 2, 3, 4, 5}), false},
      {"7f657374726561646d696e67ff", T("streaming"), false},
      {"9fff", A({}), false},
      {"9f018202039f0405ffff", A({U(1), A({U(2), U(3)}), A({U(4), U(5)})}), false},
      {"9f01820203820405ff", A({U(1), A({U(2), U(3)}), A({U(4), U(5)})}), false},
      {"83018202039f0405ff", A({U(1), A({U(2), U(3)}), A({U(4), U(5)})}), false},
      {"83019f0203ff820405", A({U(1), A({U(2), U(3)}), A({U(4), U(5)})}), false},
      {"9f0102030405060708090a0b0c0d0e0f101112131415161718181819ff", one_to(25), false},
      {"bf61610161629f0203ffff", M({{T("a"), U(1)}, {T("b"), A({U(2), U(3)})}}), false},
      {"826161bf61626163ff", A({T("a"), M({{T("b"), T("c")}})}), false},
      {"bf6346756ef563416d7421ff", M({{T("Fun"), Value(true)}, {T("Amt"), N(1)}}), false},
  };
}

TEST(Cbor, RfcExamplesDecodeToTheirValuesAndCanonicalOnesEncodeBack) {
  for (const auto& ex : rfc_examples()) {
    const auto bytes = cbor_hex(ex.hex);
    const auto got = cbor::decode(bytes);
    ASSERT_TRUE(got) << ex.hex << ": " << got.error().display();
    EXPECT_TRUE(cbor_same(*got, ex.value)) << ex.hex;
    const auto again = cbor::encode(*got);
    if (ex.canonical) {
      EXPECT_EQ(cbor_to_hex(again), ex.hex);
    } else {
      // Other forms come back in ours: definite lengths and 0xFB floats, and they decode the same.
      EXPECT_NE(cbor_to_hex(again), ex.hex);
      const auto reread = cbor::decode(again);
      ASSERT_TRUE(reread) << ex.hex;
      EXPECT_TRUE(cbor_same(*reread, ex.value)) << ex.hex;
      if (got->is<double>()) {
        EXPECT_EQ(again.size(), 9u) << ex.hex;
      }
    }
  }
}

TEST(Cbor, HalfWidthFloatsKeepTheirSign) {
  EXPECT_TRUE(std::signbit(cbor::half(0x8000)));
  EXPECT_EQ(cbor::half(0x8000), 0.0);
  EXPECT_TRUE(std::isnan(cbor::half(0xFE00)));
  EXPECT_TRUE(std::signbit(cbor::half(0xFE00)));
  EXPECT_FALSE(std::signbit(cbor::half(0x7E00)));
  EXPECT_EQ(cbor::half(0x03FF), 1023.0 * std::ldexp(1.0, -24));  // the largest subnormal
  EXPECT_EQ(cbor::half(0x3555), 0.333251953125);
}

struct Refusal {
  const char* hex;
  const char* message;
};

TEST(Cbor, MalformedInputFailsWithItsMessage) {
  const std::vector<Refusal> cases = {
      {"", "unexpected end"},
      {"18", "unexpected end"},
      {"f8", "unexpected end"},
      {"5f41", "length beyond end of data"},
      {"5f", "unexpected end"},
      {"19 01", "length beyond end of data"},
      {"fa 0000", "length beyond end of data"},
      {"43 0102", "length beyond end of data"},
      {"1c", "reserved additional information 28"},
      {"5d", "reserved additional information 29"},
      {"de", "reserved additional information 30"},
      {"1f", "indefinite length not allowed here"},
      {"3f", "indefinite length not allowed here"},
      {"df", "indefinite length not allowed here"},
      {"9a ffffffff 0000", "array longer than the data"},
      {"9b ffffffffffffffff 00", "array longer than the data"},
      {"82 0118", "unexpected end"},
      {"a2 0102 03", "map longer than the data"},
      {"bb 8000000000000000 00", "map longer than the data"},
      {"fc", "unexpected break or reserved simple value"},
      {"fd", "unexpected break or reserved simple value"},
      {"fe", "unexpected break or reserved simple value"},
      {"ff", "unexpected break or reserved simple value"},
      {"bf 61 61 ff", "unexpected break or reserved simple value"},
      {"9f 01", "unexpected end"},
      {"62 c328", "text is not UTF-8"},
      {"63 eda080", "text is not UTF-8"},
      {"62 c080", "text is not UTF-8"},
      {"7f 61c3 ff", "text is not UTF-8"},
      {"5f 5fff ff", "nested indefinite-length string"},
      {"5f 6161 ff", "bad chunk in indefinite-length string"},
      {"7f 4161 ff", "bad chunk in indefinite-length string"},
      {"0000", "1 trailing bytes"},
      {"80 0102", "2 trailing bytes"},
  };
  for (const auto& c : cases) {
    const auto got = cbor::decode(cbor_hex(c.hex));
    ASSERT_FALSE(got) << c.hex;
    EXPECT_EQ(got.error().message, c.message) << c.hex;
    EXPECT_EQ(got.error().display(), std::string("CBOR: ") + c.message);
  }
}

TEST(Cbor, NestingStopsBelowSixtyFourLevels) {
  CborBytes at64(64, 0x81);
  at64.push_back(0x00);
  EXPECT_TRUE(cbor::decode(at64));
  CborBytes at65(65, 0x81);
  at65.push_back(0x00);
  ASSERT_FALSE(cbor::decode(at65));
  EXPECT_EQ(cbor::decode(at65).error().message, "too deeply nested");
  // The innermost of 65 arrays is empty: nothing is read at depth 65.
  CborBytes empty_innermost(64, 0x81);
  empty_innermost.push_back(0x80);
  EXPECT_TRUE(cbor::decode(empty_innermost));
  // Tags and map values count as levels too.
  CborBytes tags(65, 0xC1);
  tags.push_back(0x00);
  EXPECT_EQ(cbor::decode(tags).error().message, "too deeply nested");
}

TEST(Cbor, EdgeCasesOfTheDecoder) {
  EXPECT_EQ(*cbor::decode(cbor_hex("1818")), U(24));
  EXPECT_EQ(*cbor::decode(cbor_hex("17")), U(23));
  EXPECT_EQ(*cbor::decode(cbor_hex("20")), N(0));
  // Non-shortest heads are accepted.
  EXPECT_EQ(*cbor::decode(cbor_hex("1b0000000000000001")), U(1));
  EXPECT_EQ(*cbor::decode(cbor_hex("5f 4161 426263 ff")), B({0x61, 0x62, 0x63}));
  EXPECT_EQ(*cbor::decode(cbor_hex("5fff")), B({}));
  // U+00FC cut between two chunks: only the joined text is checked.
  EXPECT_EQ(*cbor::decode(cbor_hex("7f 6261c3 61bc ff")), T("a\u00fc"));
  EXPECT_EQ(*cbor::decode(cbor_hex("f805")), Und());
  EXPECT_EQ(*cbor::decode(cbor_hex("e0")), Und());
  // A map with one key twice keeps both pairs, and writes both back.
  const auto twice = cbor_hex("a2 6161 01 6161 02");
  const auto dup = cbor::decode(twice);
  ASSERT_TRUE(dup);
  EXPECT_EQ(dup->get<cbor::Map>()->size(), 2u);
  EXPECT_EQ(cbor::encode(*dup), twice);
  EXPECT_EQ(*dup->find("a"), U(1));
  EXPECT_EQ(dup->find("b"), nullptr);
}

TEST(Cbor, HeadsTakeTheShortestForm) {
  const std::vector<std::pair<std::uint64_t, std::string>> cases = {
      {23, "17"},         {24, "1818"},           {255, "18ff"},           {256, "190100"},
      {65535, "19ffff"},  {65536, "1a00010000"},  {4294967295, "1affffffff"}, {4294967296, "1b0000000100000000"},
  };
  for (const auto& [n, hex] : cases) {
    CborBytes out;
    cbor::head(out, 0, n);
    EXPECT_EQ(cbor_to_hex(out), hex) << n;
    out.clear();
    cbor::head(out, 3, n);
    EXPECT_EQ(out[0], (3 << 5) | cbor_hex(hex)[0]) << n;
  }
}

// The decoder's hostile heads fail before anything of the size they claim is reserved.
TEST(Cbor, HostileCountsAllocateNoMoreThanTheInput) {
  std::string deep_map;
  for (int i = 0; i < 65; ++i) deep_map += "a100";
  deep_map += "00";
  const std::vector<std::string> inputs = {
      "9a ffffffff 0000",
      "9b ffffffffffffffff 0000",
      "ba ffffffff 0000",
      "5b ffffffffffffffff 00",
      "7a ffffffff 00",
      "5f 4161 7f",
      deep_map,
  };
  for (const auto& hex : inputs) {
    // Padding past the length of the error message, which is allocated too; the counts claim
    // far more than the padding holds.
    auto bytes = cbor_hex(hex);
    bytes.resize(bytes.size() + 60, 0x00);
    std::size_t largest = 0;
    bool failed = false;
    {
      quorsel_sign::testing::AllocProbe probe;
      failed = !cbor::decode(bytes).has_value();
      largest = probe.largest();
    }
    EXPECT_TRUE(failed) << hex;
    EXPECT_LE(largest, bytes.size()) << hex;
  }
}

// Values nested the way claims are: maps of texts, byte strings, arrays, tags and numbers.
// Map keys are in canonical order so that a canonical encoder keeps them in place.
std::vector<Value> interop_values() {
  return {
      U(0),
      U(18446744073709551615ull),
      N(18446744073709551615ull),
      F(1.5),
      F(-0.1),
      T("caf\u00e9 \U0001F600"),
      B({0, 255, 7}),
      A({U(1), A({}), M({}), Value(cbor::Null{}), Value(true), Value(false)}),
      M({{T("a"), U(1)},
         {T("alg"), T("sha256")},
         {T("hash"), B(CborBytes(40, 0xAB))},
         {T("assertions"), A({M({{T("url"), T("self#jumbf=c2pa.assertions/c2pa.hash.data")}})})}}),
      G(1000, A({U(300), N(70000), T("x")})),
      A({M({{U(1), N(6)}, {U(4), B({1, 2})}}), Value(cbor::Null{}), B(CborBytes(300, 1)), B({})}),
  };
}

TEST(Cbor, Cbor2ReadsWhatWeWriteAndWeReadItsCanonicalFormBack) {
  // Debian's module serves the system interpreter, whatever else PATH holds.
  ASSERT_EQ(quorsel_sign::testing::sh("/usr/bin/python3 -c 'import cbor2'").status, 0)
      << "python3-cbor2 (scripts/setup) is needed";
  const auto values = interop_values();
  quorsel_core::testing::TempFile in("values.bin");
  const auto out_path = in.folder() / "canonical.bin";
  {
    std::ofstream f(in.path(), std::ios::binary);
    for (const auto& v : values) {
      const auto enc = cbor::encode(v);
      const auto len = static_cast<std::uint32_t>(enc.size());
      const std::uint8_t size[4] = {static_cast<std::uint8_t>(len >> 24), static_cast<std::uint8_t>(len >> 16),
                                     static_cast<std::uint8_t>(len >> 8), static_cast<std::uint8_t>(len)};
      f.write(reinterpret_cast<const char*>(size), 4);
      f.write(reinterpret_cast<const char*>(enc.data()), static_cast<std::streamsize>(enc.size()));
    }
  }
  // Each record read strictly (one item, nothing left over), written back canonically.
  const std::string script =
      "import sys, struct, cbor2\n"
      "data = open(sys.argv[1], 'rb').read(); out = open(sys.argv[2], 'wb'); i = 0\n"
      "while i < len(data):\n"
      "    n = struct.unpack('>I', data[i:i+4])[0]; rec = data[i+4:i+4+n]; i += 4 + n\n"
      "    v = cbor2.loads(rec)\n"
      "    enc = cbor2.dumps(v, canonical=True)\n"
      "    out.write(struct.pack('>I', len(enc)) + enc)\n";
  const auto run = quorsel_sign::testing::sh("/usr/bin/python3 -c " + quorsel_sign::testing::quoted(script) + " " +
                                             quorsel_sign::testing::quoted(in.path()) + " " +
                                             quorsel_sign::testing::quoted(out_path));
  ASSERT_EQ(run.status, 0) << run.output;
  const auto back = quorsel_core::testing::read_file(out_path);
  std::size_t pos = 0;
  std::size_t seen = 0;
  while (pos + 4 <= back.size() && seen < values.size()) {
    const std::size_t n = (std::size_t{back[pos]} << 24) | (std::size_t{back[pos + 1]} << 16) |
                          (std::size_t{back[pos + 2]} << 8) | back[pos + 3];
    ASSERT_LE(pos + 4 + n, back.size());
    const auto rec = std::span<const std::uint8_t>(back).subspan(pos + 4, n);
    const auto got = cbor::decode(rec);
    ASSERT_TRUE(got) << seen << ": " << got.error().display();
    EXPECT_EQ(*got, values[seen]) << "value " << seen << ": cbor2 wrote " << cbor_to_hex(CborBytes(rec.begin(), rec.end()));
    pos += 4 + n;
    ++seen;
  }
  EXPECT_EQ(seen, values.size());
  EXPECT_EQ(pos, back.size());
}

}  // namespace
