#include "core/syntax/writer.h"
#include "core/syntax/lexer.h"
#include "object_shorthand.h"

#include <gtest/gtest.h>

#include <bit>
#include <charconv>
#include <cmath>
#include <limits>

namespace {

namespace obj = quorsel_core::obj;
namespace writer = quorsel_core::writer;
using obj::Array;
using obj::Dict;
using obj::Object;
using quorsel_core::testing::written;

struct WriteCase {
  const char* name;
  Object object;
  std::string expected;
};

void PrintTo(const WriteCase& c, std::ostream* os) { *os << c.name; }

class WriteObjects : public ::testing::TestWithParam<WriteCase> {};

TEST_P(WriteObjects, BytesAreExact) { EXPECT_EQ(written(GetParam().object), GetParam().expected); }

const double kNan = std::numeric_limits<double>::quiet_NaN();
const double kInfinity = std::numeric_limits<double>::infinity();

Object bytes(std::string_view s) { return Object::string(s); }

INSTANTIATE_TEST_SUITE_P(
    Dialect, WriteObjects,
    ::testing::Values(
        WriteCase{"PageDict", Object(Dict::typed("Page").with("Count", 3).with("Kids", Array{})),
                  "<</Type /Page /Count 3 /Kids [] >>"},
        WriteCase{"EmptyDict", Object(Dict()), "<<>>"},
        WriteCase{"Array", Object(Array{Object(1), Object::null(), Object(true), Object(obj::ObjRef{12, 3})}),
                  "[1 null true 12 3 R]"},
        WriteCase{"IntMin", Object(std::numeric_limits<std::int64_t>::min()), "-9223372036854775808"},
        WriteCase{"NameSpace", Object::name("A B"), "/A#20B"},
        WriteCase{"NameUtf8", Object::name("Caf\xC3\xA9"), "/Caf#C3#A9"},
        WriteCase{"NameHash", Object::name("a#b"), "/a#23b"},
        WriteCase{"NameDelims", Object::name("%()<>[]{}/"), "/#25#28#29#3C#3E#5B#5D#7B#7D#2F"},
        WriteCase{"NameKeepsPunctuation", Object::name("!\"~"), "/!\"~"},
        WriteCase{"NameControlAndDel", Object::name(std::string("\x01\x7f", 2)), "/#01#7F"},
        WriteCase{"NameEmpty", Object::name(""), "/"},
        WriteCase{"StringHello", bytes("Hello"), "(Hello)"},
        WriteCase{"StringParen", bytes("a(b"), "(a\\(b)"},
        WriteCase{"StringEscapes", bytes("xxxxxxxx\b\t\n\f\r()\\"),
                  "(xxxxxxxx\\b\\t\\n\\f\\r\\(\\)\\\\)"},
        WriteCase{"StringBinary", bytes(std::string("\0\1\2", 3)), "<000102>"},
        WriteCase{"String90Percent", bytes("abcdefghi\xC8"), "(abcdefghi\xC8)"},
        WriteCase{"String80Percent", bytes("abcdefgh\xC8\xC8"), "(abcdefgh\xC8\xC8)"},
        WriteCase{"String70Percent", bytes("abcdefg\xC8\xC8\xC8"), "<61626364656667C8C8C8>"},
        WriteCase{"StringEmpty", bytes(""), "()"},
        WriteCase{"RealIntegral", Object(3.0), "3"},
        WriteCase{"RealNegativeZero", Object(-0.0), "0"},
        WriteCase{"RealHalf", Object(0.5), "0.5"},
        WriteCase{"RealAllDigits", Object(1.23456789), "1.23456789"},
        WriteCase{"RealBinaryFraction", Object(0.0078125), "0.0078125"},
        WriteCase{"RealThird", Object(1.0 / 3.0), "0.3333333333333333"},
        WriteCase{"RealTinyPositive", Object(0.0000001), "0.0000001"},
        WriteCase{"RealTinyNegative", Object(-0.0000001), "-0.0000001"},
        WriteCase{"RealMicroScale", Object(3.5e-6), "0.0000035"},
        WriteCase{"RealMicroScale2", Object(2.5e-6), "0.0000025"},
        WriteCase{"RealSubMicro", Object(5.1e-7), "0.00000051"},
        WriteCase{"RealScale", Object(0.0000004), "0.0000004"},
        WriteCase{"RealInt32Max", Object(2147483647.0), "2147483647"},
        WriteCase{"RealInt32MinPlusOne", Object(-2147483647.0), "-2147483647"},
        WriteCase{"RealPastInt32", Object(2147483648.0), "2147483648.0"},
        WriteCase{"RealPastInt32Negative", Object(-2147483648.0), "-2147483648.0"},
        WriteCase{"RealE15", Object(1e15), "1000000000000000.0"},
        WriteCase{"RealMinusE15", Object(-1e15), "-1000000000000000.0"},
        WriteCase{"RealE20", Object(1e20), "100000000000000000000.0"},
        WriteCase{"RealTenth", Object(0.1), "0.1"},
        WriteCase{"RealE300Small", Object(1e-300), "0.000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000001"},
        WriteCase{"RealNaN", Object(kNan), "0"},
        WriteCase{"RealInf", Object(-kInfinity), "0"},
        WriteCase{"RealNegative", Object(-12.75), "-12.75"}));

TEST(Writer, StreamLengthIsSetInPlace) {
  Dict d = Dict().with("Length", 99).with("Filter", Object::name("FlateDecode"));
  const Object s(obj::Stream{d, {'a', 'b', 'c'}});
  EXPECT_EQ(written(s), "<</Length 3 /Filter /FlateDecode >>\nstream\nabc\nendstream");
  EXPECT_EQ(*s.as_stream()->dict.get("Length"), Object(99));  // the object itself is untouched

  const Object no_length(obj::Stream{Dict::typed("XObject"), {}});
  EXPECT_EQ(written(no_length), "<</Type /XObject /Length 0 >>\nstream\n\nendstream");
}

TEST(Writer, IndirectObjectFraming) {
  writer::Buffer out;
  writer::write_indirect(out, 7, 2, Object(obj::Stream{Dict(), {'x'}}));
  EXPECT_EQ(std::string(out.begin(), out.end()),
            "7 2 obj\n<</Length 1 >>\nstream\nx\nendstream\nendobj\n");
  out.clear();
  writer::write_indirect(out, 1, 0, Object(5));
  EXPECT_EQ(std::string(out.begin(), out.end()), "1 0 obj\n5\nendobj\n");
}

// Strings written in hex are so whatever their bytes, at any depth and in a stream's
// dictionary too, while the chosen form of the same bytes may be literal.
TEST(Writer, HexStringsWhateverTheirBytes) {
  struct Row {
    const char* why;
    std::string bytes;
    std::string hex;
    std::string chosen;
  };
  const Row rows[] = {
      {"printable", "AAAA", "<41414141>", "(AAAA)"},
      {"escaped", "a(b)\\c", "<612862295C63>", "(a\\(b\\)\\\\c)"},
      {"binary", std::string("\0\xff", 2), "<00FF>", "<00FF>"},
      {"empty", "", "<>", "()"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.why);
    writer::Buffer out;
    writer::write_string(out, r.bytes, writer::Strings::Hex);
    EXPECT_EQ(std::string(out.begin(), out.end()), r.hex);
    EXPECT_EQ(written(bytes(r.bytes)), r.chosen);
    const Object id(Array{bytes(r.bytes), bytes(r.bytes)});
    out.clear();
    writer::write_dict(out, Dict().with("ID", id).with("Info", Object(Dict().with("T", bytes(r.bytes)))),
                       writer::Strings::Hex);
    EXPECT_EQ(std::string(out.begin(), out.end()), "<</ID [" + r.hex + " " + r.hex + "] /Info <</T " + r.hex + " >> >>");
    out.clear();
    writer::write_indirect(out, 3, 0, Object(obj::Stream{Dict().with("ID", id), {}}), writer::Strings::Hex);
    EXPECT_EQ(std::string(out.begin(), out.end()),
              "3 0 obj\n<</ID [" + r.hex + " " + r.hex + "] /Length 0 >>\nstream\n\nendstream\nendobj\n");
  }
}

TEST(Writer, AppendsToExistingBuffer) {
  writer::Buffer out{'%'};
  writer::write_real(out, 2.25);
  writer::write_name(out, "N");
  writer::write_string(out, "s");
  writer::write_dict(out, Dict().with("K", Object::name("V")));
  EXPECT_EQ(std::string(out.begin(), out.end()), "%2.25/N(s)<</K /V >>");
}

}  // namespace

namespace {

// Every finite double is written as a token our lexer reads back to the same value, with a
// decimal point unless it is a whole number within the 32-bit range, never with an exponent.
TEST(Writer, RealsReadBackExactly) {
  std::uint64_t state = 0x9e3779b97f4a7c15ULL;
  auto next = [&] {
    state ^= state << 13;
    state ^= state >> 7;
    state ^= state << 17;
    return state;
  };
  std::vector<double> values{0.0078125, 1e-7, 5e-324, 2.2250738585072014e-308, 1.7976931348623157e308,
                             -1.7976931348623157e308, 2147483647.5, 4294967296.0, 9007199254740993.0,
                             0.1 + 0.2, 123456.0000005};
  for (int i = 0; i < 100000; ++i) {
    const double mag = std::ldexp(1.0, static_cast<int>(next() % 120) - 60);
    values.push_back((static_cast<double>(next() % 2000001) - 1000000.0) / 1000000.0 * mag);
    // Arbitrary bit patterns, the non-finite ones left out.
    const double any = std::bit_cast<double>(next());
    if (std::isfinite(any)) values.push_back(any);
  }
  for (double v : values) {
    writer::Buffer out;
    writer::write_real(out, v);
    const std::string text(out.begin(), out.end());
    ASSERT_EQ(text.find_first_of("eE"), std::string::npos) << text;
    const bool integer_token = text.find('.') == std::string::npos;
    if (integer_token) {
      ASSERT_TRUE(std::trunc(v) == v && std::fabs(v) <= 2147483647.0) << text;
    }
    quorsel_core::lexer::Lexer lx(text);
    const auto read = lx.object();
    ASSERT_TRUE(read) << text;
    double back = 0;
    if (integer_token) {
      ASSERT_TRUE(read->as_int()) << text;
      back = static_cast<double>(*read->as_int());
    } else {
      ASSERT_TRUE(read->as_real()) << text;
      back = *read->as_real();
    }
    ASSERT_EQ(back, v) << std::hexfloat << v << " written " << text;
  }
}

}  // namespace
