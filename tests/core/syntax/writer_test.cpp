#include "core/syntax/writer.h"
#include "object_shorthand.h"

#include <gtest/gtest.h>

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
        WriteCase{"RealRounded", Object(1.23456789), "1.234568"},
        WriteCase{"RealTieToEven", Object(0.0078125), "0.007812"},
        WriteCase{"RealTinyPositive", Object(0.0000001), "0"},
        WriteCase{"RealTinyNegative", Object(-0.0000001), "0"},
        WriteCase{"RealE15", Object(1e15), "1000000000000000"},
        WriteCase{"RealMinusE15", Object(-1e15), "-1000000000000000"},
        WriteCase{"Real2p5E15", Object(2.5e15), "2500000000000000"},
        WriteCase{"RealTenth", Object(0.1), "0.1"},
        WriteCase{"RealE300Small", Object(1e-300), "0"},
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

// The fast path of write_real must agree with exact fixed-point formatting everywhere.
std::string exact_real(double v) {
  if (!std::isfinite(v)) return "0";
  if (std::trunc(v) == v && std::fabs(v) < 1e15) return std::to_string(static_cast<std::int64_t>(v));
  char buf[400];
  auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed, 6);
  std::string s(buf, r.ptr);
  while (s.back() == '0') s.pop_back();
  if (s.back() == '.') s.pop_back();
  return s == "-0" ? "0" : s;
}

TEST(Writer, RealsMatchExactFormatting) {
  std::uint64_t state = 0x9e3779b97f4a7c15ULL;
  auto next = [&] {
    state ^= state << 13;
    state ^= state >> 7;
    state ^= state << 17;
    return state;
  };
  std::vector<double> values{0.0078125, -0.0078125, 0.5e-6, 1.5e-6, 2.5e-6, 0.1234565, 1e-7, 1099511.627776,
                             1099511.6277755, 123456.0000005, -999999.9999995};
  for (int i = 0; i < 200000; ++i) {
    const double mag = std::ldexp(1.0, static_cast<int>(next() % 60) - 30);
    values.push_back((static_cast<double>(next() % 2000001) - 1000000.0) / 1000000.0 * mag);
    // Exact ties and near ties at the sixth decimal.
    values.push_back((static_cast<double>(next() % 100000000) + 0.5) / 1e6);
  }
  for (double v : values) {
    writer::Buffer out;
    writer::write_real(out, v);
    ASSERT_EQ(std::string(out.begin(), out.end()), exact_real(v)) << std::hexfloat << v;
  }
}

}  // namespace
