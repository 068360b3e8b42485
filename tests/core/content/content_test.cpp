#include "core/content/content.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "core/syntax/lexer.h"
#include "pdf_fixture.h"

namespace {

namespace content = quorsel_core::content;
namespace lexer = quorsel_core::lexer;
namespace obj = quorsel_core::obj;
using quorsel_core::testing::text_of;
using std::string_literals::operator""s;
using content::Op;
using obj::Array;
using obj::Dict;
using obj::Object;
using Ops = std::vector<Op>;

Object I(std::int64_t v) { return Object(v); }
Object N(std::string_view text) { return Object::name(text); }
Object S(std::string_view bytes) { return Object::string(bytes); }
Object W(std::string_view word) { return content::bare_word(word); }

Op inline_image(std::vector<Object> entries, std::string_view data) {
  Op op("BI", std::move(entries));
  op.inline_data.emplace(data.begin(), data.end());
  return op;
}

std::string serialized(const Ops& ops) { return text_of(content::serialize(ops)); }

std::string dump(const Ops& ops) {
  std::string out;
  for (const Op& op : ops) {
    for (const Object& o : op.operands) out += obj::debug(o) + " ";
    out += "<" + op.op + ">";
    if (op.inline_data) out += " data[" + std::string(op.inline_data->begin(), op.inline_data->end()) + "]";
    out += "\n";
  }
  return out;
}

// Equality where a NaN real counts as itself ("nan" reads as one, and == never holds for it).
bool same_operand(const Object& a, const Object& b) {
  if (a.kind() != b.kind()) return false;
  if (const double* x = a.as_real()) return (std::isnan(*x) && std::isnan(*b.as_real())) || *x == *b.as_real();
  if (const Array* x = a.as_array()) {
    return std::ranges::equal(*x, *b.as_array(), same_operand);
  }
  if (const Dict* x = a.as_dict()) {
    return std::ranges::equal(x->entries(), b.as_dict()->entries(), [](const auto& e, const auto& f) {
      return e.key == f.key && same_operand(e.value, f.value);
    });
  }
  return a == b;
}

bool same_reading(const Ops& a, const Ops& b) {
  return std::ranges::equal(a, b, [](const Op& x, const Op& y) {
    return x.op == y.op && x.inline_data == y.inline_data &&
           std::ranges::equal(x.operands, y.operands, same_operand);
  });
}

#define EXPECT_OPS(got, want) \
  EXPECT_TRUE(same_reading((got), (want))) << "got:\n" << dump(got) << "want:\n" << dump(want)

struct ContentParseCase {
  const char* name;
  std::string input;
  Ops ops;
};

void PrintTo(const ContentParseCase& c, std::ostream* os) { *os << c.name; }

class ContentParse : public ::testing::TestWithParam<ContentParseCase> {};

TEST_P(ContentParse, GivesTheOperations) {
  EXPECT_OPS(content::parse(GetParam().input), GetParam().ops);
}

const auto kName = [](const ::testing::TestParamInfo<ContentParseCase>& info) {
  return std::string(info.param.name);
};

INSTANTIATE_TEST_SUITE_P(
    Operators, ContentParse,
    ::testing::Values(
        ContentParseCase{"Empty", "", {}},
        ContentParseCase{"OnlyWhiteSpaceAndComments", " \t\r\n\f\0% comment ) ]\r% more\n%end"s, {}},
        ContentParseCase{"PathOperators", "10 20 m 30 40 l S",
                         {Op("m", {I(10), I(20)}), Op("l", {I(30), I(40)}), Op("S", {})}},
        ContentParseCase{"OperandsAtEndDropped", "q 1 0 0 1 5 6 cm 7 8",
                         {Op("q", {}), Op("cm", {I(1), I(0), I(0), I(1), I(5), I(6)})}},
        ContentParseCase{"MarkedContentOperands", "/Span <</MCID 3 /ActualText (x)>> BDC (a) Tj EMC",
                         {Op("BDC", {N("Span"), Object(Dict().with("MCID", 3).with("ActualText", S("x")))}),
                          Op("Tj", {S("a")}), Op("EMC", {})}},
        ContentParseCase{"KeywordObjects", "true false null foo",
                         {Op("foo", {Object(true), Object(false), Object::null()})}},
        ContentParseCase{"StrayDelimitersSkipped", "1 ] 2 } 3 ) { 4 > m",
                         {Op("m", {I(1), I(2), I(3), I(4)})}},
        ContentParseCase{"MalformedNumberDropped", "1 -x 2 - 3 m", {Op("m", {I(1), I(2), I(3)})}},
        ContentParseCase{"Reals", "0.5 -.25 +3 4. w", {Op("w", {Object(0.5), Object(-0.25), I(3), Object(4.0)})}},
        ContentParseCase{"NotANumberInsideObjects", "[NaN 1] TJ /P <</V nan>> BDC",
                         {Op("TJ", {Object(Array{Object(std::numeric_limits<double>::quiet_NaN()), I(1)})}),
                          Op("BDC", {N("P"), Object(Dict().with("V", std::numeric_limits<double>::quiet_NaN()))})}},
        ContentParseCase{"ShowTextArray", "[(Hel) -120.5 (lo)] TJ",
                         {Op("TJ", {Object(Array{S("Hel"), Object(-120.5), S("lo")})})}},
        ContentParseCase{"ReferenceInArray", "[1 0 R /#00R] x",
                         {Op("x", {Object(Array{Object(obj::ObjRef{1, 0}), N("\0R"s)})})}},
        ContentParseCase{"HexStringAndEscapedName", "/F#231 12 Tf <48 65 6C6C6F>Tj",
                         {Op("Tf", {N("F#1"), I(12)}), Op("Tj", {S("Hello")})}},
        ContentParseCase{"NoSpaceAroundDelimiters", "/F1 9 Tf(abc)Tj[1]TJ<<>>BDC",
                         {Op("Tf", {N("F1"), I(9)}), Op("Tj", {S("abc")}), Op("TJ", {Object(Array{I(1)})}),
                          Op("BDC", {Object(Dict())})}},
        ContentParseCase{"CommentBetweenOperands", "1 % one\r2%two\nm", {Op("m", {I(1), I(2)})}},
        ContentParseCase{"ReferenceKeywordIsAnOperator", "1 0 R", {Op("R", {I(1), I(0)})}},
        ContentParseCase{"QuoteOperators", "(a) ' 1 2 (b) \"", {Op("'", {S("a")}), Op("\"", {I(1), I(2), S("b")})}},
        ContentParseCase{"InvalidUtf8Operator", "\xff\xfe",
                         {Op("\xEF\xBF\xBD\xEF\xBF\xBD", {})}},
        ContentParseCase{"NumberGluedToLettersDropped", "5 12Tf x", {Op("x", {I(5)})}}),
    kName);

INSTANTIATE_TEST_SUITE_P(
    InlineImages, ContentParse,
    ::testing::Values(
        ContentParseCase{"ThreeKeysTwoBytes", "BI /W 1 /H 2 /BPC 8 ID \x01\x02\nEI",
                         {inline_image({N("W"), I(1), N("H"), I(2), N("BPC"), I(8)}, "\x01\x02")}},
        ContentParseCase{"EiInsideDataStaysWhole",
                         "BI /W 9 ID aEIb xEI\n \x00EI\xff\n EIc\n\nEI Q"s,
                         {inline_image({N("W"), I(9)}, "aEIb xEI\n \x00EI\xff\n EIc\n"s), Op("Q", {})}},
        ContentParseCase{"EiAtEndOfBytes", "BI ID ab EI", {inline_image({}, "ab")}},
        ContentParseCase{"DataEndsAtFirstFramedEi", "BI ID a EI b\nEI",
                         {inline_image({}, "a"), Op("b", {}), Op("EI", {})}},
        ContentParseCase{"OnlyOneSeparatorBeforeEi", "BI ID ab \r\nEI", {inline_image({}, "ab \r")}},
        ContentParseCase{"EmptyData", "BI /W 0 ID \nEI q", {inline_image({N("W"), I(0)}, ""), Op("q", {})}},
        ContentParseCase{"EiRightAfterSeparator", "BI ID EI", {inline_image({}, "")}},
        ContentParseCase{"IdAtEndOfBytes", "BI /W 1 ID", {inline_image({N("W"), I(1)}, "")}},
        ContentParseCase{"NoIdTakesEntriesToEnd", "BI /W 1 foo 2",
                         {inline_image({N("W"), I(1), W("foo"), I(2)}, "")}},
        ContentParseCase{"NoEiTakesDataToEnd", "BI /W 1 ID abc def", {inline_image({N("W"), I(1)}, "abc def")}},
        ContentParseCase{"OperandsBeforeBiDropped", "7 /X BI /W 1 ID x\nEI 2 3 m",
                         {inline_image({N("W"), I(1)}, "x"), Op("m", {I(2), I(3)})}},
        ContentParseCase{"BareWords", "BI /CS RGB /F AHx /X R /D -x /I true ID x\nEI",
                         {inline_image({N("CS"), W("RGB"), N("F"), W("AHx"), N("X"), W("R"), N("D"), W("-x"), N("I"),
                                 Object(true)},
                         "x")}},
        ContentParseCase{"IdMustStandAlone", "BI /IDX IDs 1 ID/ ID\tz\nEI",
                         {inline_image({N("IDX"), W("IDs"), I(1), W("ID"), N("")}, "z")}},
        ContentParseCase{"DictionaryObjectsAndStrays", "BI /D [1 0] % c\n/F [/AHx] ) /K <</A 1>> ID z\nEI",
                         {inline_image({N("D"), Object(Array{I(1), I(0)}), N("F"), Object(Array{N("AHx")}), N("K"),
                                 Object(Dict().with("A", 1))},
                         "z")}},
        ContentParseCase{"CrBeforeEiAndAfter", "BI ID xy\rEI\rQ", {inline_image({}, "xy"), Op("Q", {})}}),
    kName);

struct SerializeCase {
  const char* name;
  Ops ops;
  std::string bytes;
};

void PrintTo(const SerializeCase& c, std::ostream* os) { *os << c.name; }

class ContentSerialize : public ::testing::TestWithParam<SerializeCase> {};

TEST_P(ContentSerialize, WritesTheBytes) { EXPECT_EQ(serialized(GetParam().ops), GetParam().bytes); }

INSTANTIATE_TEST_SUITE_P(
    Ops, ContentSerialize,
    ::testing::Values(
        SerializeCase{"Nothing", {}, ""},
        SerializeCase{"SixIntegers", {Op("cm", {I(1), I(0), I(0), I(1), I(0), I(0)})}, "1 0 0 1 0 0 cm\n"},
        SerializeCase{"NoOperands", {Op("q", {}), Op("Q", {})}, "q\nQ\n"},
        SerializeCase{"NamesRealsStrings",
                      {Op("Tf", {N("F 1"), Object(12.5)}), Op("TJ", {Object(Array{S("a(b"), Object(-120.0)})})},
                      "/F#201 12.5 Tf\n[(a\\(b) -120] TJ\n"},
        SerializeCase{"DictionaryOperand", {Op("BDC", {N("P"), Object(Dict().with("MCID", 0))})},
                      "/P <</MCID 0 >> BDC\n"},
        SerializeCase{"InlineImage",
                      {inline_image({N("W"), I(2), N("CS"), W("RGB"), N("F"), Object(Array{W("AHx")})}, "\x01\x02"),
                       Op("Q", {})},
                      "BI /W 2 /CS RGB /F [/#00AHx] ID \x01\x02\nEI\nQ\n"},
        SerializeCase{"ImageOperatorTextNotWritten", {inline_image({}, "")}, "BI ID \nEI\n"},
        SerializeCase{"ImageOperatorTextIgnored", {[] { auto op = inline_image({}, "z"); op.op = "XX"; return op; }()},
                      "BI ID z\nEI\n"},
        SerializeCase{"BareWordReferenceMarker", {inline_image({N("X"), W("R")}, "")}, "BI /X R ID \nEI\n"},
        // Hand-made bare words that would read back as something else are written as names.
        SerializeCase{"UnsafeBareWordsEscaped",
                      {inline_image({W("a b"), W(""), W("12"), W("ID"), W("true"), W("x/y")}, "")},
                      "BI /#00a#20b /#00 /#0012 /#00ID /#00true /#00x#2Fy ID \nEI\n"},
        SerializeCase{"BareWordOutsideImageIsAName", {Op("x", {W("RGB")})}, "/#00RGB x\n"}),
    [](const ::testing::TestParamInfo<SerializeCase>& info) { return std::string(info.param.name); });

// Streams shaped like real page content; each must survive serialize and parse unchanged.
struct NamedStream {
  const char* name;
  std::string bytes;
};

void PrintTo(const NamedStream& s, std::ostream* os) { *os << s.name; }

class ContentRoundTrip : public ::testing::TestWithParam<NamedStream> {};

TEST_P(ContentRoundTrip, ReparsesToTheSameOperations) {
  const Ops ops = content::parse(GetParam().bytes);
  ASSERT_FALSE(ops.empty());
  const std::string once = serialized(ops);
  const Ops again = content::parse(once);
  EXPECT_OPS(again, ops);
  EXPECT_EQ(serialized(again), once);
}

std::string all_bytes() {
  std::string s;
  for (int b = 0; b < 256; ++b) s.push_back(static_cast<char>(b));
  return s;
}

INSTANTIATE_TEST_SUITE_P(
    Streams, ContentRoundTrip,
    ::testing::Values(
        NamedStream{"Text",
                    "BT\n/F1 12 Tf\n72 712.5 Td\n14.4 TL\n(Hello, world) Tj\nT* [(W) 120 (orld) -33.25 <00410042>] TJ\n"
                    "(\\(esc\\) \\\\ \\n) '\n1 2 (x) \"\n0.1 0.2 0.3 rg 3 Tr 105.5 Tz 2 Ts ET"},
        NamedStream{"Paths",
                    "q 0.5 0 0 0.5 10.25 20.125 cm 1 0 0 RG 0.2 g 2 w 1 J 0 j 4 M [3 2] 0 d 100 100 m "
                    "200 150 l 250 300 300 300 400 100 c 1 2 3 4 v 5 6 7 8 y h f* B b* Q /GS0 gs "
                    "0 0 612 792 re W n /P0 sh /Im1 Do 0 0 d0 1 2 3 4 5 6 d1"},
        NamedStream{"InlineImageBinary",
                    "q 10 0 0 10 0 0 cm BI /W 4 /H 2 /BPC 8 /CS /G /F [/AHx] /D [1 0] ID " + all_bytes() +
                   "\x00EI\xffxEI EIEI\n\nEI Q BI /IM true /W 1 /H 1 ID \xff\nEI"s},
        NamedStream{"InlineImageBareWords", "BI /W 2 /H 2 /CS RGB /BPC 8 /F Fl /X R /I false ID \r\n\t\nEI"},
        NamedStream{"MarkedContent",
                    "/Artifact BMC q Q EMC /P <</MCID 0>> BDC (a) Tj EMC /OC /oc1 BDC EMC "
                    "/Span <</ActualText <FEFF0041> /Alt (x) /K [1 2 [3]] /N null /B true /R 4 0 R>> BDC EMC "
                    "/Tag /Props DP /Tag MP"},
        NamedStream{"CommentsAndOddWhiteSpace", "%comment\r\n1\t0\f0\0 1 0 0 cm % trailing\r\n"
                                           "/F1 1 Tf\r(x)Tj\n%last"s},
        NamedStream{"DamagedBytes", "1 ] 2 } m -x 3 l ) ( unterminated"},
        NamedStream{"NonUtf8NamesAndOperators", "/F\xe9 1 Tf \xff\xfeop /#00R x [/#00R 1 0 R] y"},
        NamedStream{"BinaryStrings", "<00FF10> Tj (\\000\\377\\r) Tj (\x80\x81\x82\x83\x84) Tj"},
        NamedStream{"NestedDictionaries", "/P <</A <</B [<</C (d)>>]>> /E [[[]]]>> BDC EMC"}),
    [](const ::testing::TestParamInfo<NamedStream>& info) { return std::string(info.param.name); });

class ContentImageData : public ::testing::TestWithParam<std::string> {};

TEST_P(ContentImageData, SurvivesARoundTrip) {
  const Ops ops{inline_image({N("W"), I(1)}, GetParam()), Op("Q", {})};
  EXPECT_OPS(content::parse(serialized(ops)), ops);
}

INSTANTIATE_TEST_SUITE_P(Data, ContentImageData,
                         ::testing::Values(""s, "\n"s, "\r\n"s, " "s, "a\0"s, "EIx"s, "xEI"s, "x EIy"s,
                                           "\xff" "EI\0"s, "E"s, "I"s, "\nE"s, "ID x"s, all_bytes()));

TEST(ContentNumbers, WriterNormalisesThem) {
  // Reals without fraction come back as integers and other reals keep every digit they
  // need: the content-stream dialect of the object writer.
  const Ops ops = content::parse("1.0 0 0 1.0 0.1234567 -0.0000001 cm");
  const std::string bytes = serialized(ops);
  EXPECT_EQ(bytes, "1 0 0 1 0.1234567 -0.0000001 cm\n");
  EXPECT_OPS(content::parse(bytes), (Ops{Op("cm", {I(1), I(0), I(0), I(1), Object(0.1234567), Object(-0.0000001)})}));
}

TEST(ContentNesting, DeepNestingDoesNotStopTheParse) {
  const std::string deep = std::string(100000, '[') + "1" + std::string(100000, ']') + " x 2 y";
  const Ops ops = content::parse(deep);
  ASSERT_GE(ops.size(), 2u);
  EXPECT_EQ(ops[ops.size() - 2].op, "x");
  EXPECT_OPS(Ops{ops.back()}, Ops{Op("y", {I(2)})});
}

// The parser reads plain decimals itself; it must give exactly what the lexer gives, down
// to the last bit and the sign of zero.
bool same_number(const Object& a, const Object& b) {
  if (a.kind() != b.kind()) return false;
  if (a.as_real()) return std::bit_cast<std::uint64_t>(*a.as_real()) == std::bit_cast<std::uint64_t>(*b.as_real());
  return a == b;
}

TEST(ContentNumbers, ReadLikeTheLexer) {
  std::vector<std::string> tokens = {
      "0", "-0", "+0", "7", "+5", "-12", "007", "4.", "-4.", ".5", "-.5", "+.5", "0.0", "-0.0",
      "3.14159", "612.000", "0.1", "0.7", "1.1", "123456789012345", "1234567890123456",
      "-999999999999999", "99999999999999.9", "0.000000000000001", "0.0000000000000001",
      "9223372036854775807", "9223372036854775808", "1e5", "1.5E-3", "--1", "+-1", "1.2.3",
      "12abc", "-", ".", "-.", "+", "1.5x"};
  std::uint32_t seed = 7;
  const auto rnd = [&seed](std::uint32_t mod) {
    seed = seed * 1664525u + 1013904223u;
    return (seed >> 8) % mod;
  };
  for (int k = 0; k < 20000; ++k) {
    std::string t;
    if (rnd(3) == 0) t += rnd(2) ? "-" : "+";
    const std::uint32_t int_digits = rnd(10), frac_digits = rnd(10);
    for (std::uint32_t d = 0; d < int_digits; ++d) t += static_cast<char>('0' + rnd(10));
    if (rnd(2)) t += '.';
    for (std::uint32_t d = 0; d < frac_digits; ++d) t += static_cast<char>('0' + rnd(10));
    tokens.push_back(t);
  }
  for (const std::string& t : tokens) {
    lexer::Lexer lx(t);
    const auto expected = lx.object();
    const Ops ops = content::parse(t + " op");
    ASSERT_EQ(ops.size(), 1u) << t;
    if (!expected) {
      EXPECT_TRUE(ops[0].operands.empty()) << t;
    } else {
      ASSERT_EQ(ops[0].operands.size(), 1u) << t;
      EXPECT_TRUE(same_number(ops[0].operands[0], *expected))
          << t << ": " << obj::debug(ops[0].operands[0]) << " vs " << obj::debug(*expected);
    }
  }
}

TEST(ContentOp, CopiesAreDeep) {
  Op a = inline_image({N("W"), Object(Array{I(1)})}, "ab");
  Op b = a;
  b.operands[1].as_array()->push_back(I(2));
  b.inline_data->push_back('c');
  EXPECT_EQ(*a.operands[1].as_array(), Array{I(1)});
  EXPECT_EQ(a.inline_data->size(), 2u);
}

TEST(ContentBareWord, RecognisesOnlyTheMarkedName) {
  EXPECT_EQ(content::as_bare_word(W("RGB")), "RGB");
  EXPECT_EQ(content::as_bare_word(Object::name(lexer::kRefMarker)), "R");
  EXPECT_EQ(content::as_bare_word(N("RGB")), std::nullopt);
  EXPECT_EQ(content::as_bare_word(N("")), std::nullopt);
  EXPECT_EQ(content::as_bare_word(S("\0RGB"s)), std::nullopt);
}

struct ContentCheckedCase {
  const char* name;
  std::string input;
  bool complete;
};

void PrintTo(const ContentCheckedCase& c, std::ostream* os) { *os << c.name; }

class ContentParseChecked : public ::testing::TestWithParam<ContentCheckedCase> {};

// The checked parse refuses exactly what the lenient one had to skip or guess.
TEST_P(ContentParseChecked, RefusesWhatDidNotReadCompletely) {
  const ContentCheckedCase& c = GetParam();
  const auto checked = content::parse_checked(c.input);
  ASSERT_EQ(checked.has_value(), c.complete);
  if (checked) {
    EXPECT_OPS(*checked, content::parse(c.input));
  }
}

// Read a few operations at a time, resuming where each slice ended, the content gives what
// one reading gives, at every slice size, and is clean exactly when the checked parse is.
TEST_P(ContentParseChecked, ReadSliceBySliceGivesTheWholeReading) {
  const ContentCheckedCase& c = GetParam();
  const Ops whole = content::parse(c.input);
  for (std::size_t most = 1; most <= whole.size() + 1; ++most) {
    SCOPED_TRACE(most);
    std::size_t at = 0;
    bool clean = true;
    Ops joined;
    for (int guard = 0; at < c.input.size() && guard < 1000; ++guard) {
      Ops slice = content::parse_some(c.input, at, most, clean);
      EXPECT_LE(slice.size(), most);
      for (Op& op : slice) joined.push_back(std::move(op));
    }
    EXPECT_EQ(at, c.input.size());
    EXPECT_OPS(joined, whole);
    EXPECT_EQ(clean, c.complete);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ContentParseChecked,
    ::testing::Values(ContentCheckedCase{"Plain", "q 1 0 0 1 5 5 cm /Im1 Do Q\n", true},
                      ContentCheckedCase{"OperatorsInsideStringsAndComments",
                                         "BT (q Q\\) Tj) Tj % 1 0 0 rg Q\n[(a) -5 (b)] TJ ET "
                                         "/P <</MCID 0>> BDC BI /W 1 /H 1 /BPC 8 /CS /G ID x EI EMC",
                                         true},
                      ContentCheckedCase{"Empty", "", true},
                      ContentCheckedCase{"MarkedContent", "/OC /L1 BDC 0 0 m 1 1 l S EMC", true},
                      ContentCheckedCase{"InlineImage", "BI /W 1 /H 1 /BPC 8 /CS /G ID x EI Q", true},
                      ContentCheckedCase{"OperandsAtTheEnd", "0 0 m 100 100", false},
                      ContentCheckedCase{"StrayBracket", "0 0 m ] S", false},
                      ContentCheckedCase{"UnclosedString", "BT (Hello Tj ET", false},
                      ContentCheckedCase{"UnclosedArray", "BT [(a) 5 (b) TJ ET", false},
                      ContentCheckedCase{"ImageWithoutID", "BI /W 1 /H 1", false},
                      ContentCheckedCase{"ImageWithoutEI", "BI /W 1 /H 1 ID xyz", false},
                      // Inside objects and image dictionaries "nan" reads as a real that
                      // differs from itself under ==.
                      ContentCheckedCase{"NotANumber",
                                         "/P <</T nan /A [1 NaN]>> BDC BI /D nan ID x EI EMC [nan] TJ", true}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
