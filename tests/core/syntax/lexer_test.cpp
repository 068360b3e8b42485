#include "core/syntax/lexer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "core/syntax/utf8.h"
#include "core/syntax/writer.h"
#include "object_shorthand.h"

namespace {

namespace lexer = quorsel_core::lexer;
namespace obj = quorsel_core::obj;
namespace utf8 = quorsel_core::utf8;
namespace writer = quorsel_core::writer;
using obj::Array;
using obj::Dict;
using obj::Object;
using obj::ObjRef;
using quorsel_core::testing::str;
using quorsel_core::testing::written;

std::optional<Object> lex(std::string_view text) {
  lexer::Lexer lx(text);
  return lx.object();
}

const Object kMarker = Object::name(lexer::kRefMarker);

struct LexCase {
  const char* name;
  std::string input;
  std::optional<Object> expected;
};

void PrintTo(const LexCase& c, std::ostream* os) { *os << c.name; }

class LexObjects : public ::testing::TestWithParam<LexCase> {};

TEST_P(LexObjects, ReadsTheExpectedObject) {
  const auto got = lex(GetParam().input);
  ASSERT_EQ(got.has_value(), GetParam().expected.has_value())
      << (got ? obj::debug(*got) : std::string("nothing"));
  if (got) {
    EXPECT_EQ(*got, *GetParam().expected) << obj::debug(*got);
  }
}

// Names hold valid UTF-8, and the reference marker is not a name a generator should make.
std::string utf8_safe(const std::string& bytes) {
  std::string s = utf8::decode_lossy(bytes);
  return s == lexer::kRefMarker ? std::string("M") : s;
}

INSTANTIATE_TEST_SUITE_P(
    Syntax, LexObjects,
    ::testing::Values(
        LexCase{"PageDict", "<< /Type /Page /Parent 3 0 R /Kids [4 0 R 5 0 R] >>",
                Object(Dict::typed("Page")
                           .with("Parent", ObjRef{3, 0})
                           .with("Kids", Array{Object(ObjRef{4, 0}), Object(ObjRef{5, 0})}))},
        LexCase{"IntArray", "[1 2 3]", Object(Array{Object(1), Object(2), Object(3)})},
        LexCase{"RefThenInt", "[1 0 R 2]", Object(Array{Object(ObjRef{1, 0}), Object(2)})},
        LexCase{"LoneMarker", "[/A R]", Object(Array{Object::name("A"), kMarker})},
        LexCase{"RefClamps", "[-5 70000 R]", Object(Array{Object(ObjRef{0, 65535})})},
        LexCase{"RefLow32Bits", "[4294967297 0 R]", Object(Array{Object(ObjRef{1, 0})})},
        LexCase{"NestedParens", "(a(b)c)", str("a(b)c")},
        LexCase{"EscapedParen", "(a\\)b)", str("a)b")},
        LexCase{"OctalThenDigit", "(\\101\\0618)", str("A18")},
        LexCase{"OctalWraps", "(\\400)", str(std::string(1, '\0'))},
        LexCase{"LineContinuation", "(ab\\\r\ncd\\\ref\\\ngh)", str("abcdefgh")},
        LexCase{"EscapeLetters", "(\\n\\r\\t\\b\\f\\\\\\q)", str("\n\r\t\b\f\\q")},
        LexCase{"RawCrKept", "(a\r\nb)", str("a\r\nb")},
        LexCase{"Unterminated", "(abc", str("abc")},
        LexCase{"BackslashAtEnd", "(abc\\", str("abc")},
        LexCase{"Hex", "<48656C6C6F>", str("Hello")},
        LexCase{"HexOdd", "<4>", str("\x40")},
        LexCase{"HexSkipsJunk", "<48 6z5>", str("He")},
        LexCase{"HexEmpty", "<>", str("")},
        LexCase{"NameEscape", "/A#20B", Object::name("A B")},
        LexCase{"NameHashAtEnd", "/A#4", Object::name("A#4")},
        LexCase{"NameInvalidUtf8", "/#ff", Object::name("\xEF\xBF\xBD")},
        LexCase{"NameEmpty", "/ ", Object::name("")},
        LexCase{"NameMarker", "/#00R", kMarker},
        LexCase{"EscapedMarkerDoesNotFold", "[1 0 /#00R]", Object(Array{Object(1), Object(0), kMarker})},
        LexCase{"NestedMarkerDoesNotFoldOuter", "[9 8 [1 R]]",
                Object(Array{Object(9), Object(8), Object(Array{Object(1), kMarker})})},
        LexCase{"MarkerAfterRealDoesNotFold", "[17 5.0 R]", Object(Array{Object(17), Object(5.0), kMarker})},
        LexCase{"RealLeadingPoint", "-.5", Object(-0.5)},
        LexCase{"RealTrailingPoint", "4.", Object(4.0)},
        LexCase{"PlusInt", "+17", Object(17)},
        LexCase{"IntOverflow", "9223372036854775808", Object(9223372036854775808.0)},
        LexCase{"IntOverflowE20", "100000000000000000000", Object(1e20)},
        LexCase{"IntOverflowNegative", "-100000000000000000000", Object(-1e20)},
        LexCase{"IntMin", "-9223372036854775808", Object(std::numeric_limits<std::int64_t>::min())},
        LexCase{"Exponent", "1.5e3", Object(1500.0)},
        LexCase{"HugeExponent", "1e400", Object(std::numeric_limits<double>::infinity())},
        LexCase{"TinyExponent", "-1e-400", Object(-0.0)},
        LexCase{"Infinity", "-Infinity", Object(-std::numeric_limits<double>::infinity())},
        LexCase{"True", "true", Object(true)},
        LexCase{"Null", "null", Object::null()},
        LexCase{"CapitalTrue", "True", std::nullopt},
        LexCase{"Version", "1.2.3", std::nullopt},
        LexCase{"LoneMinus", "-", std::nullopt},
        LexCase{"Operator", "obj", std::nullopt},
        LexCase{"NonUtf8Token", "\xff\xfe", std::nullopt},
        LexCase{"StrayBracket", "]", std::nullopt},
        LexCase{"OnlyComment", "  % nothing here", std::nullopt},
        LexCase{"CommentInArray", "[1 % two\n 3]", Object(Array{Object(1), Object(3)})},
        LexCase{"VtIsRegular", "\x0b", std::nullopt},
        LexCase{"DictKeyWithoutValue", "<< /A >>", std::nullopt},
        LexCase{"DictKeyAtEnd", "<< /A", std::nullopt},
        LexCase{"DictSingleBracket", "<< /A 1 > /B 2", Object(Dict().with("A", 1))},
        LexCase{"DictRepeatedKey", "<< /A 1 /B 2 /A 3 >>", Object(Dict().with("A", 3).with("B", 2))},
        LexCase{"DictSkipsJunk", "<< 12 (x) /A 1 ] >>", Object(Dict().with("A", 1))},
        LexCase{"DictIntNotRef", "<< /A 1 2 /B 3 >>", Object(Dict().with("A", 1).with("B", 3))},
        LexCase{"UnterminatedArray", "[1 (a", Object(Array{Object(1), str("a")})},
        LexCase{"ArraySkipsStray", "[1 } 2]", Object(Array{Object(1), Object(2)})}));

TEST(Lexer, StreamWithExactLength) {
  const auto o = lex("<< /Length 3 /Filter /X >>\r\nstream\r\nabc\nendstream endobj");
  ASSERT_TRUE(o && o->as_stream());
  EXPECT_EQ(std::string(o->as_stream()->data.begin(), o->as_stream()->data.end()), "abc");
  EXPECT_EQ(*o->as_stream()->dict.get("Length"), Object(3));
}

TEST(Lexer, StreamDataBoundaries) {
  struct Case {
    std::string input;
    std::optional<std::string> data;
    const char* after;  // what the lexer is left before
  };
  const Case cases[] = {
      // A reference as Length: read to endstream, line end removed.
      {"<< /Length 8 0 R >>stream\nabc\r\nendstream x", "abc", " x"},
      // Too large a Length: read to endstream, line end kept.
      {"<< /Length 999 >>stream\nabc\nendstream x", "abc\n", " x"},
      // Negative Length counts as missing.
      {"<< /Length -2 >>stream\nabc\n\nendstream x", "abc", " x"},
      // Real Length is truncated.
      {"<< /Length 2.9 >>stream\nabcendstream", "ab", "cendstream"},
      // A space after the keyword is already data.
      {"<< /Length 4 >>stream abc", " abc", ""},
      // No endstream and no usable Length: nothing at all.
      {"<< >>stream\nabc", std::nullopt, nullptr},
  };
  for (const auto& c : cases) {
    lexer::Lexer lx(c.input);
    const auto o = lx.object();
    ASSERT_EQ(o.has_value(), c.data.has_value()) << c.input;
    if (!o) continue;
    ASSERT_TRUE(o->as_stream()) << c.input;
    EXPECT_EQ(std::string(o->as_stream()->data.begin(), o->as_stream()->data.end()), *c.data) << c.input;
    EXPECT_EQ(c.input.substr(lx.pos()), c.after) << c.input;
  }
}

TEST(Lexer, DictWithoutStreamRestoresPosition) {
  lexer::Lexer lx("<< /A 1 >>   streamx");
  // "streamx" starts with the six bytes of the keyword: a stream follows, its data
  // starting at the x; with no endstream it cannot be read.
  EXPECT_FALSE(lx.object().has_value());
  lexer::Lexer lx2("<< /A 1 >>  strea");
  ASSERT_TRUE(lx2.object().has_value());
  EXPECT_EQ(lx2.pos(), 10u);
}

TEST(Lexer, ExpectKeywordRestoresPosition) {
  lexer::Lexer lx("  endobj");
  EXPECT_FALSE(lx.expect_keyword("endstream"));
  EXPECT_EQ(lx.pos(), 0u);
  EXPECT_TRUE(lx.expect_keyword("endobj"));
  EXPECT_EQ(lx.pos(), 8u);
}

TEST(Lexer, TokenStopsAtDelimiters) {
  lexer::Lexer lx("  abc/def %c\n(x)");
  EXPECT_EQ(lx.token(), "abc");
  EXPECT_FALSE(lx.token().has_value());
  EXPECT_EQ(lx.pos(), 5u);
  lx.set_pos(6);
  EXPECT_EQ(lx.token(), "def");
  EXPECT_FALSE(lx.token().has_value());
  EXPECT_EQ(lx.input()[lx.pos()], '(');
}

TEST(Lexer, ValueWithRefBacksOffAfterFirstInteger) {
  lexer::Lexer lx("12 0 obj");
  const auto v = lx.value_with_ref();
  ASSERT_TRUE(v);
  EXPECT_EQ(*v, Object(12));
  EXPECT_EQ(lx.pos(), 2u);
  lexer::Lexer lx2("12 0 R");
  EXPECT_EQ(*lx2.value_with_ref(), Object(ObjRef{12, 0}));
  EXPECT_EQ(lx2.pos(), 6u);
}

TEST(Lexer, FindAndRawIndirect) {
  const std::string file = "%PDF-1.7\n1 0 obj\n<< /Type /Catalog >>\nendobj\n11 0 obj\n(x)\nendobj\n";
  EXPECT_EQ(lexer::find(file, "obj"), 13u);
  EXPECT_EQ(lexer::rfind(file, "endobj"), file.size() - 7);
  EXPECT_FALSE(lexer::find(file, "trailer"));
  const auto o = lexer::raw_indirect(file, ObjRef{1, 0});
  ASSERT_TRUE(o);
  EXPECT_EQ(*o, Object(Dict::typed("Catalog")));
  EXPECT_EQ(*lexer::raw_indirect(file, ObjRef{11, 0}), Object::string("x"));
  EXPECT_FALSE(lexer::raw_indirect(file, ObjRef{2, 0}));
  // The last occurrence wins (an incremental update rewrites the object).
  const std::string updated = file + "1 0 obj\n42\nendobj\n";
  EXPECT_EQ(*lexer::raw_indirect(updated, ObjRef{1, 0}), Object(42));
  EXPECT_EQ(*lexer::raw_indirect(std::string_view("1 0 obj 7"), ObjRef{1, 0}), Object(7));
}

TEST(Lexer, DeepNestingIsBoundedAndLinear) {
  // A million open brackets must neither recurse without bound nor take quadratic time.
  const std::string arrays(1'000'000, '[');
  lexer::Lexer lx(arrays);
  const auto o = lx.object();
  ASSERT_TRUE(o);
  std::size_t depth = 0;
  for (const Object* cur = &*o; cur->as_array() && !cur->as_array()->empty(); cur = &cur->as_array()->front()) {
    ++depth;
  }
  EXPECT_EQ(depth, lexer::kMaxDepth - 1);

  // Dictionary values beyond the bound cannot be read, so each attempt gives nothing; a
  // caller stepping on from where reading stopped still reaches the end.
  std::string dicts;
  for (int i = 0; i < 200000; ++i) dicts += "<</A ";
  lexer::Lexer lx2(dicts);
  std::size_t attempts = 0;
  while (!lx2.at_end()) {
    const std::size_t before = lx2.pos();
    EXPECT_FALSE(lx2.object().has_value());
    if (lx2.pos() == before) lx2.set_pos(before + 1);
    ++attempts;
  }
  EXPECT_LT(attempts, 200000u);

  // Integers before nested dictionaries are not taken for references, whatever the depth.
  std::string nested;
  for (int i = 0; i < 300; ++i) nested += "<</A 1 ";
  for (int i = 0; i < 300; ++i) nested += ">>";
  lexer::Lexer lx3(nested);
  const auto top = lx3.object();
  ASSERT_TRUE(top && top->as_dict());
  EXPECT_EQ(*top->as_dict()->get("A"), Object(1));
}

TEST(Lexer, ManyUnterminatedStreamsStayLinear) {
  std::string s;
  for (int i = 0; i < 100000; ++i) s += "<<>>stream\n";
  lexer::Lexer lx(s);
  std::size_t steps = 0;
  while (!lx.at_end()) {
    const std::size_t before = lx.pos();
    if (!lx.object() && lx.pos() == before) lx.set_pos(before + 1);
    ++steps;
  }
  EXPECT_GT(steps, 0u);
}

// Property: for objects of every variant, writing, lexing and writing again gives the same
// bytes, and lexing gives the objects back up to the writer's normalisations.
Object normalised(const Object& o) {
  using K = Object::Kind;
  switch (o.kind()) {
    case K::Real: {
      const std::string text = written(o);
      return *lex(text);
    }
    case K::Array: {
      Array a;
      for (const auto& e : *o.as_array()) a.push_back(normalised(e));
      return Object(std::move(a));
    }
    case K::Dict: {
      Dict d;
      for (const auto& e : *o.as_dict()) d.set(e.key, normalised(e.value));
      return Object(std::move(d));
    }
    case K::Stream: {
      obj::Stream s = *o.as_stream();
      Dict d;
      for (const auto& e : s.dict) d.set(e.key, normalised(e.value));
      d.set("Length", s.data.size());
      return Object(obj::Stream{std::move(d), s.data});
    }
    default:
      return o;
  }
}

class Rng {
 public:
  explicit Rng(std::uint64_t seed) : s_(seed) {}
  std::uint64_t next() {
    s_ ^= s_ << 13;
    s_ ^= s_ >> 7;
    s_ ^= s_ << 17;
    return s_;
  }
  int below(int n) { return static_cast<int>(next() % static_cast<std::uint64_t>(n)); }

 private:
  std::uint64_t s_;
};

std::string random_bytes(Rng& rng, int max_len, bool text) {
  std::string s;
  const int n = rng.below(max_len + 1);
  for (int i = 0; i < n; ++i) {
    s.push_back(static_cast<char>(text ? 32 + rng.below(95) : rng.below(256)));
  }
  return s;
}

Object random_object(Rng& rng, int depth) {
  const int kind = rng.below(depth > 3 ? 7 : 10);
  switch (kind) {
    case 0: return Object::null();
    case 1: return Object(rng.below(2) == 0);
    case 2: return Object(static_cast<std::int64_t>(rng.next()));
    case 3: {
      const double choices[] = {0.5, -1.25, 1e15, -1e15, 3.0, 1e-7, 0.0078125, 123456.789,
                                std::numeric_limits<double>::quiet_NaN(), 2.5e15, 1e300,
                                static_cast<double>(rng.next()) / 977.0};
      return Object(choices[rng.below(12)]);
    }
    case 4: return Object::string(random_bytes(rng, 12, rng.below(2) == 0));
    case 5: {
      std::string n = random_bytes(rng, 8, rng.below(3) != 0);
      return Object::name(utf8_safe(n));
    }
    case 6: return Object(ObjRef{static_cast<std::uint32_t>(rng.next()), static_cast<std::uint16_t>(rng.next())});
    case 7: {
      Array a;
      for (int i = rng.below(5); i > 0; --i) a.push_back(random_object(rng, depth + 1));
      return Object(std::move(a));
    }
    case 8: {
      Dict d;
      for (int i = rng.below(5); i > 0; --i) d.set(utf8_safe(random_bytes(rng, 6, true)), random_object(rng, depth + 1));
      return Object(std::move(d));
    }
    default: {
      Dict d;
      d.set("Length", ObjRef{9, 0});
      std::string data = random_bytes(rng, 40, false) + "endstream";
      return Object(obj::Stream{std::move(d), obj::Bytes(data.begin(), data.end())});
    }
  }
}

TEST(RoundTrip, WriteLexWriteIsStable) {
  Rng rng(0x5eed1234abcdefULL);
  for (int i = 0; i < 3000; ++i) {
    const Object original = random_object(rng, 0);
    const std::string first = written(original);
    lexer::Lexer lx(first);
    const auto back = lx.value_with_ref();
    ASSERT_TRUE(back) << first;
    EXPECT_EQ(lx.pos(), first.size()) << first;
    EXPECT_EQ(written(*back), first);
    const Object expected = normalised(original);
    if (!(expected == *back)) {
      // NaN never equals itself; compare the written form then.
      EXPECT_EQ(written(expected), first) << obj::debug(original);
    }
  }
}

}  // namespace
