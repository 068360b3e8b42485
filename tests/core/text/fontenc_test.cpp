#include "core/text/fontenc.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/document/document.h"
#include "core/syntax/utf8.h"
#include "core/write/edit.h"
#include "object_shorthand.h"
#include "pdf_fixture.h"

namespace {

namespace document = quorsel_core::document;
namespace edit = quorsel_core::edit;
namespace fixture = quorsel_core::testing;
namespace fontenc = quorsel_core::fontenc;
namespace obj = quorsel_core::obj;
namespace utf8 = quorsel_core::utf8;
using document::Document;
using edit::Edit;
using fixture::name;
using fixture::open_for_edit;
using fixture::PdfFixture;
using fixture::utf8_of;
using fontenc::Encoder;
using fontenc::ShownCode;
using fontenc::ToUnicodeMap;
using obj::Array;
using obj::Dict;
using obj::Object;
using obj::ObjRef;

ObjRef add_stream(PdfFixture& f, std::string_view data, Dict dict = {}) {
  return f.add(Object(obj::Stream{std::move(dict), obj::Bytes(data.begin(), data.end())}));
}

std::string bfchar(const std::vector<std::pair<const char*, const char*>>& pairs) {
  std::string s = "/CIDInit /ProcSet findresource begin\nbegincmap\n";
  s += std::to_string(pairs.size()) + " beginbfchar\n";
  for (const auto& [code, text] : pairs) s += std::string("<") + code + "> <" + text + ">\n";
  return s + "endbfchar\nendcmap\n";
}

// ---- ToUnicode parsing -----------------------------------------------------------------------

ToUnicodeMap ascii_range(std::uint32_t from, std::uint32_t to) {
  ToUnicodeMap m;
  for (std::uint32_t c = from; c <= to; ++c) m[c] = std::string(1, static_cast<char>(c));
  return m;
}

struct CMapCase {
  const char* what;
  std::string cmap;
  ToUnicodeMap expected;
};

void PrintTo(const CMapCase& c, std::ostream* os) { *os << c.what; }

class ParseToUnicode : public ::testing::TestWithParam<CMapCase> {};

TEST_P(ParseToUnicode, MapsCodesToText) {
  EXPECT_EQ(fontenc::parse_to_unicode(GetParam().cmap), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Maps, ParseToUnicode,
    ::testing::Values(
        CMapCase{"character section", bfchar({{"01", "0041"}, {"0002", "00e9"}}), {{1, "A"}, {2, utf8_of(U"é")}}},
        CMapCase{"carriage return and line feed end lines",
                 "2 beginbfchar\r\n<01> <0041>\r\n<02> <0042>\r\nendbfchar", {{1, "A"}, {2, "B"}}},
        CMapCase{"range of ASCII", "1 beginbfrange\n<20> <7E> <0020>\nendbfrange", ascii_range(0x20, 0x7E)},
        CMapCase{"range with high below low maps nothing", "1 beginbfrange\n<50> <40> <0041>\nendbfrange", {}},
        CMapCase{"range with an array of destinations",
                 "beginbfrange\n<10> <12> [<0041> <0066006C> <0043>]\nendbfrange",
                 {{0x10, "A"}, {0x11, "fl"}, {0x12, "C"}}},
        CMapCase{"last destination unit wraps", "beginbfrange\n<00> <01> <FFFF>\nendbfrange",
                 {{0, utf8_of(U"\uFFFF")}, {1, std::string(1, '\0')}}},
        CMapCase{"surrogate pairs and unpaired surrogates",
                 bfchar({{"01", "D83DDE00"}, {"02", "D800"}, {"03", "DC000041"}}),
                 {{1, utf8_of(U"\U0001F600")}, {2, utf8_of(U"\uFFFD")}, {3, utf8_of(U"\uFFFDA")}}},
        CMapCase{"a later entry replaces an earlier one", bfchar({{"05", "0041"}, {"05", "0042"}}), {{5, "B"}}},
        CMapCase{"code from the first eight digits, short last unit kept",
                 bfchar({{"0102030405", "41"}}), {{0x01020304, "A"}}},
        CMapCase{"token without digits is dropped, stray characters ignored",
                 "beginbfchar\n<01> <> <00 4x1>\n<02> <0042> <0043>\n<03>\nendbfchar", {{1, "A"}}},
        CMapCase{"token ends at the next '<' when '>' is missing",
                 "beginbfchar\n<01 <0041>\nendbfchar", {{1, "A"}}},
        CMapCase{"section without end runs to the end of the text", "beginbfchar\n<07> <0047>", {{7, "G"}}},
        CMapCase{"several sections; text outside them ignored",
                 "<99> <0058>\nbeginbfchar\n<01> <0041>\nendbfchar\n<98> <0059>\n"
                 "beginbfrange\n<02> <03> <0042>\nendbfrange",
                 {{1, "A"}, {2, "B"}, {3, "C"}}}));

TEST(ParseToUnicode, HostileRangesAreBounded) {
  // Each line would map 65,536 codes; thousands of them would be hundreds of millions.
  std::string cmap = "beginbfrange\n";
  char line[64];
  for (std::uint32_t i = 0; i < 4000; ++i) {
    std::snprintf(line, sizeof line, "<%08X> <%08X> <0041>\n", i << 16, (i << 16) | 0xFFFF);
    cmap += line;
  }
  cmap += "endbfrange";
  const ToUnicodeMap m = fontenc::parse_to_unicode(cmap);
  EXPECT_LT(m.size(), std::size_t{2'000'000});
  ASSERT_TRUE(m.contains(0xFFFF));  // the first range is read whole
  EXPECT_EQ(m.at(0xFFFF), "@");  // 0x0041 + 0xFFFF wraps to 0x0040
}

TEST(ParseToUnicode, HostileLongDestinationsAreBounded) {
  // A long destination repeated over a full range would need gigabytes of text.
  const std::string dest(400'000, '4');
  const std::string cmap = "beginbfrange\n<0000> <FFFF> <" + dest + ">\nendbfrange";
  const ToUnicodeMap m = fontenc::parse_to_unicode(cmap);
  std::size_t bytes = 0;
  for (const auto& [code, text] : m) bytes += text.size();
  EXPECT_LT(bytes, std::size_t{64} << 20);
  EXPECT_FALSE(m.empty());
}

// ---- a TrueType program with glyphs 0..3, of which only glyph 1 has an outline -------------

void be16(std::string& s, std::uint32_t v) {
  s.push_back(static_cast<char>(v >> 8 & 0xFF));
  s.push_back(static_cast<char>(v & 0xFF));
}
void be32(std::string& s, std::uint32_t v) {
  be16(s, v >> 16);
  be16(s, v & 0xFFFF);
}

std::string tiny_truetype() {
  std::string head(54, '\0');  // indexToLocFormat 0 (short offsets) at byte 50
  std::string maxp;
  be32(maxp, 0x00005000);
  be16(maxp, 4);
  std::string loca;  // offsets / 2: glyph 1 spans bytes 0..12, the others are empty
  for (std::uint32_t v : {0u, 0u, 6u, 6u, 6u}) be16(loca, v);
  std::string glyf;
  be16(glyf, 1);  // one contour
  glyf += std::string(10, '\0');
  const std::vector<std::pair<const char*, std::string>> tables = {
      {"glyf", glyf}, {"head", head}, {"loca", loca}, {"maxp", maxp}};
  std::string out;
  be32(out, 0x00010000);
  be16(out, static_cast<std::uint32_t>(tables.size()));
  be16(out, 0);
  be16(out, 0);
  be16(out, 0);
  std::uint32_t offset = 12 + 16 * static_cast<std::uint32_t>(tables.size());
  std::string data;
  for (const auto& [tag, bytes] : tables) {
    out += tag;
    be32(out, 0);
    be32(out, offset + static_cast<std::uint32_t>(data.size()));
    be32(out, static_cast<std::uint32_t>(bytes.size()));
    data += bytes;
    while (data.size() % 4) data.push_back('\0');
  }
  return out + data;
}

// ---- encoders over fonts built in the fixture --------------------------------------------------

using fixture::Opened;

Dict simple_font(const char* subtype, const char* base_font, std::optional<Object> encoding) {
  Dict d = Dict::typed("Font").with("Subtype", name(subtype)).with("BaseFont", name(base_font));
  if (encoding) d.set("Encoding", std::move(*encoding));
  return d;
}

Dict with_flags(PdfFixture& f, Dict font, std::int64_t flags) {
  const ObjRef fd = f.add(Object(Dict::typed("FontDescriptor").with("Flags", Object(flags))));
  return std::move(font).with("FontDescriptor", Object(fd));
}

Dict with_to_unicode(PdfFixture& f, Dict font, const std::string& cmap) {
  return std::move(font).with("ToUnicode", Object(add_stream(f, cmap)));
}

// A Type0 Identity-H font whose CIDFont carries the tiny TrueType program, other bytes as
// its FontFile2, or no font file.
Dict identity_font(PdfFixture& f, const char* base_font, const std::string& cmap, bool program,
                   std::optional<Object> cid_to_gid = std::nullopt,
                   std::optional<std::string> font_file = std::nullopt) {
  Dict fd = Dict::typed("FontDescriptor");
  if (program) fd.set("FontFile2", Object(add_stream(f, font_file ? *font_file : tiny_truetype())));
  Dict cid = Dict::typed("Font").with("Subtype", name("CIDFontType2")).with("FontDescriptor", Object(f.add(Object(std::move(fd)))));
  if (cid_to_gid) cid.set("CIDToGIDMap", std::move(*cid_to_gid));
  const ObjRef cid_ref = f.add(Object(std::move(cid)));
  return Dict::typed("Font")
      .with("Subtype", name("Type0"))
      .with("BaseFont", name(base_font))
      .with("Encoding", name("Identity-H"))
      .with("DescendantFonts", Object(Array{Object(cid_ref)}))
      .with("ToUnicode", Object(add_stream(f, cmap)));
}

struct EncodeCase {
  const char* what;
  std::function<Dict(PdfFixture&)> font;
  std::vector<ShownCode> shown;
  std::string text;
  std::optional<std::string> expected;  // the encoded bytes; nothing: cannot be encoded
};

void PrintTo(const EncodeCase& c, std::ostream* os) { *os << c.what; }

class EncoderEncodes : public ::testing::TestWithParam<EncodeCase> {};

TEST_P(EncoderEncodes, TextInTheFontsCodes) {
  const EncodeCase& c = GetParam();
  PdfFixture f = fixture::page_document(1);
  const Dict font = c.font(f);
  Opened o = open_for_edit(f);
  ASSERT_TRUE(o.edit);
  const auto enc = Encoder::create(*o.edit, font, c.shown);
  ASSERT_TRUE(enc);
  EXPECT_EQ(enc->encode(c.text), c.expected);
  EXPECT_EQ(enc->can_encode(c.text), c.expected.has_value());
}

const std::string kAB = bfchar({{"0001", "0041"}, {"0002", "0042"}, {"0003", "0020"}});

INSTANTIATE_TEST_SUITE_P(
    Fonts, EncoderEncodes,
    ::testing::Values(
        EncodeCase{"subset font: shown codes encode",
                   [](PdfFixture&) { return simple_font("TrueType", "ABCDEF+Arial", name("WinAnsiEncoding")); },
                   {{72, "H"}, {105, "i"}}, "Hii", "Hii"},
        EncodeCase{"subset font: a new letter does not",
                   [](PdfFixture&) { return simple_font("TrueType", "ABCDEF+Arial", name("WinAnsiEncoding")); },
                   {{72, "H"}, {105, "i"}}, "Hio", std::nullopt},
        EncodeCase{"lower-case prefix is no subset",
                   [](PdfFixture&) { return simple_font("TrueType", "ABCDEf+Arial", name("WinAnsiEncoding")); },
                   {}, "o", "o"},
        EncodeCase{"WinAnsi: e acute is 233, euro is 128",
                   [](PdfFixture&) { return simple_font("Type1", "Helvetica", name("WinAnsiEncoding")); },
                   {}, utf8_of(U"é€A"), "\xE9\x80" "A"},
        EncodeCase{"WinAnsi: no code for a character outside it",
                   [](PdfFixture&) { return simple_font("Type1", "Helvetica", name("WinAnsiEncoding")); },
                   {}, utf8_of(U"\u0141"), std::nullopt},
        EncodeCase{"no encoding: code 39 is the right single quote",
                   [](PdfFixture&) { return simple_font("Type1", "Helvetica", std::nullopt); },
                   {}, utf8_of(U"\u2019\u2018"), "'`"},
        EncodeCase{"no encoding: apostrophe is not encodable",
                   [](PdfFixture&) { return simple_font("Type1", "Helvetica", std::nullopt); },
                   {}, "'", std::nullopt},
        EncodeCase{"no encoding: apostrophe the page shows",
                   [](PdfFixture&) { return simple_font("Type1", "Helvetica", std::nullopt); },
                   {{200, "'"}}, "'", "\xC8"},
        EncodeCase{"shown code wins over the base encoding",
                   [](PdfFixture&) { return simple_font("Type1", "Helvetica", name("WinAnsiEncoding")); },
                   {{200, "A"}, {201, "A"}, {202, "AB"}}, "AB", "\xC8" "B"},
        EncodeCase{"MacRoman: nothing above U+007E",
                   [](PdfFixture&) { return simple_font("Type1", "Times-Roman", name("MacRomanEncoding")); },
                   {}, utf8_of(U"é"), std::nullopt},
        EncodeCase{"MacRoman: shown e acute",
                   [](PdfFixture&) { return simple_font("Type1", "Times-Roman", name("MacRomanEncoding")); },
                   {{142, utf8_of(U"é")}}, utf8_of(U"é'"), "\x8E'"},
        EncodeCase{"MacRoman: e acute through ToUnicode",
                   [](PdfFixture& f) {
                     return with_to_unicode(f, simple_font("Type1", "Times-Roman", name("MacRomanEncoding")),
                                            bfchar({{"8E", "00E9"}}));
                   },
                   {}, utf8_of(U"é"), "\x8E"},
        EncodeCase{"Differences keep A from the base encoding",
                   [](PdfFixture& f) {
                     const ObjRef enc = f.add(Object(Dict::typed("Encoding")
                                                         .with("BaseEncoding", name("WinAnsiEncoding"))
                                                         .with("Differences", Object(Array{Object(65), name("Alpha"), name("Beta")}))));
                     return simple_font("Type1", "Helvetica", Object(enc));
                   },
                   {}, "A", std::nullopt},
        EncodeCase{"Differences redefine a run of codes",
                   [](PdfFixture&) {
                     return simple_font("Type1", "Helvetica",
                                        Object(Dict().with("BaseEncoding", name("WinAnsiEncoding"))
                                                   .with("Differences", Object(Array{Object(65), name("Alpha"), name("Beta")}))));
                   },
                   {}, "BC", std::nullopt},
        EncodeCase{"Differences: code after the redefined run",
                   [](PdfFixture&) {
                     return simple_font("Type1", "Helvetica",
                                        Object(Dict().with("BaseEncoding", name("WinAnsiEncoding"))
                                                   .with("Differences", Object(Array{Object(65), name("Alpha"), name("Beta")}))));
                   },
                   {}, "C", "C"},
        EncodeCase{"Differences overridden by ToUnicode",
                   [](PdfFixture& f) {
                     Dict font = simple_font("Type1", "Helvetica",
                                             Object(Dict().with("Differences", Object(Array{Object(65), name("A")}))));
                     return with_to_unicode(f, std::move(font), bfchar({{"41", "0041"}}));
                   },
                   {}, "A", "A"},
        EncodeCase{"ToUnicode entry with two characters gives nothing",
                   [](PdfFixture& f) {
                     return with_to_unicode(f, simple_font("Type1", "Helvetica", name("WinAnsiEncoding")),
                                            bfchar({{"41", "00410042"}}));
                   },
                   {}, "A", std::nullopt},
        EncodeCase{"symbolic font knows only the shown codes",
                   [](PdfFixture& f) { return with_flags(f, simple_font("TrueType", "Wingdings", std::nullopt), 4); },
                   {{74, "J"}}, "K", std::nullopt},
        EncodeCase{"symbolic and nonsymbolic bits: base encoding used",
                   [](PdfFixture& f) {
                     return with_flags(f, simple_font("TrueType", "Arial", name("WinAnsiEncoding")), 4 | 32);
                   },
                   {}, "K", "K"},
        EncodeCase{"Identity-H: glyph with an outline",
                   [](PdfFixture& f) { return identity_font(f, "ABCDEF+Font", kAB, true); },
                   {}, "A", std::string("\x00\x01", 2)},
        EncodeCase{"Identity-H: empty glyph refused",
                   [](PdfFixture& f) { return identity_font(f, "ABCDEF+Font", kAB, true); },
                   {}, "B", std::nullopt},
        EncodeCase{"Identity-H: space accepted with an empty glyph",
                   [](PdfFixture& f) { return identity_font(f, "ABCDEF+Font", kAB, true); },
                   {}, "A A", std::string("\x00\x01\x00\x03\x00\x01", 6)},
        EncodeCase{"Identity-H: shown codes written as two bytes",
                   [](PdfFixture& f) { return identity_font(f, "ABCDEF+Font", kAB, true); },
                   {{0x1234, "B"}}, "B", std::string("\x12\x34", 2)},
        EncodeCase{"Identity-H without a font file: a subset name does not count",
                   [](PdfFixture& f) { return identity_font(f, "ABCDEF+Font", kAB, false); },
                   {}, "B", std::string("\x00\x02", 2)},
        EncodeCase{"Identity-H: unreadable program leaves a subset with shown codes only",
                   [](PdfFixture& f) { return identity_font(f, "ABCDEF+Font", kAB, true, std::nullopt, "junk"); },
                   {{7, "Z"}}, "AZ", std::nullopt},
        EncodeCase{"Identity-H: unreadable program, no subset, ToUnicode trusted",
                   [](PdfFixture& f) { return identity_font(f, "Font", kAB, true, std::nullopt, "junk"); },
                   {}, "B", std::string("\x00\x02", 2)},
        EncodeCase{"Identity-H: non-identity CIDToGIDMap leaves a subset with shown codes only",
                   [](PdfFixture& f) {
                     return identity_font(f, "ABCDEF+Font", kAB, true, Object(add_stream(f, std::string(8, '\0'))));
                   },
                   {}, "A", std::nullopt},
        EncodeCase{"Identity-H: non-identity CIDToGIDMap, no subset, ToUnicode trusted",
                   [](PdfFixture& f) {
                     return identity_font(f, "Font", kAB, true, Object(add_stream(f, std::string(8, '\0'))));
                   },
                   {}, "B", std::string("\x00\x02", 2)},
        EncodeCase{"Identity-H: codes beyond 16 bits ignored",
                   [](PdfFixture& f) { return identity_font(f, "Font", bfchar({{"00010041", "0041"}}), false); },
                   {}, "A", std::nullopt}));

TEST(EncoderCreate, RefusesFontsItCannotWriteInto) {
  PdfFixture f = fixture::page_document(1);
  Opened o = open_for_edit(f);
  ASSERT_TRUE(o.edit);
  const std::vector<Dict> refused = {
      Dict::typed("Font"),
      Dict::typed("Font").with("Subtype", Object::string("Type1")),
      Dict::typed("Font").with("Subtype", name("Type3")),
      Dict::typed("Font").with("Subtype", name("Type0")).with("Encoding", name("UniJIS-UCS2-H")),
      Dict::typed("Font").with("Subtype", name("Type0")),
  };
  for (const Dict& font : refused) EXPECT_FALSE(Encoder::create(*o.edit, font, {})) << obj::debug(font);
  // Both identity CMaps take a code as its CID, whichever way the text runs.
  for (const char* cmap : {"Identity-H", "Identity-V"})
    EXPECT_TRUE(Encoder::create(*o.edit, Dict::typed("Font").with("Subtype", name("Type0")).with("Encoding", name(cmap)), {}))
        << cmap;
}

TEST(EncoderCreate, ReadsPendingChangesOfTheEdit) {
  PdfFixture f = fixture::page_document(1);
  const Dict font = with_flags(f, simple_font("TrueType", "Arial", name("WinAnsiEncoding")), 32);
  const ObjRef fd = *font.get("FontDescriptor")->as_ref();
  Opened o = open_for_edit(f);
  ASSERT_TRUE(o.edit);
  ASSERT_TRUE(Encoder::create(*o.edit, font, {})->can_encode("K"));
  o.edit->update().set(fd, Object(Dict::typed("FontDescriptor").with("Flags", Object(4.0))));
  EXPECT_FALSE(Encoder::create(*o.edit, font, {})->can_encode("K"));
}

TEST(EncoderCanEncode, EmptyTextAlwaysAndNothingWithoutCodes) {
  PdfFixture f = fixture::page_document(1);
  Opened o = open_for_edit(f);
  ASSERT_TRUE(o.edit);
  const auto none = Encoder::create(*o.edit, simple_font("TrueType", "ABCDEF+Arial", name("WinAnsiEncoding")), {});
  ASSERT_TRUE(none);
  EXPECT_TRUE(none->codes.empty());
  EXPECT_TRUE(none->can_encode(""));
  EXPECT_EQ(none->encode(""), std::string());
  EXPECT_FALSE(none->can_encode("A"));
  EXPECT_DOUBLE_EQ(none->width("", 12), 0);
}

TEST(EncoderWidth, MeasuresWithTheFontsOwnWidths) {
  PdfFixture f = fixture::page_document(1);
  const ObjRef fd = f.add(Object(Dict::typed("FontDescriptor").with("MissingWidth", Object(250))));
  const Dict simple = simple_font("TrueType", "Arial", name("WinAnsiEncoding"))
                          .with("FirstChar", Object(65))
                          .with("Widths", Object(Array{Object(500), Object(600)}))
                          .with("FontDescriptor", Object(fd));
  Dict composite = identity_font(f, "Font", kAB, false);
  composite.remove("DescendantFonts");
  composite.set("DescendantFonts",
                Object(Array{Object(Dict::typed("Font")
                                        .with("Subtype", name("CIDFontType2"))
                                        .with("DW", Object(1000))
                                        .with("W", Object(Array{Object(1), Object(Array{Object(400), Object(700)})})))}));
  Opened o = open_for_edit(f);
  ASSERT_TRUE(o.edit);
  const auto s = Encoder::create(*o.edit, simple, {});
  ASSERT_TRUE(s);
  EXPECT_DOUBLE_EQ(s->width("AB", 10), 10 * 0.001 * (500 + 600));
  EXPECT_DOUBLE_EQ(s->width("AC", 10), 10 * 0.001 * (500 + 250));  // C has no width: MissingWidth
  EXPECT_DOUBLE_EQ(s->width(utf8_of(U"A\u0141"), 10), 0);                 // cannot be encoded
  const auto c = Encoder::create(*o.edit, composite, {});
  ASSERT_TRUE(c);
  EXPECT_TRUE(c->two_byte);
  EXPECT_DOUBLE_EQ(c->width("AB ", 20), 20 * 0.001 * (400 + 700 + 1000));
}

}  // namespace
