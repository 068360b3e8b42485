#include "core/text/unifont.h"
#include "text/font_fixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <latch>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace {

namespace fonts = quorsel_core::fonts;
namespace unifont = quorsel_core::unifont;
using quorsel_core::testing::BrokenFont;
using quorsel_core::testing::InstalledFamily;
using unifont::ShapedGlyph;
using unifont::UniFont;

// --- Fixtures ----------------------------------------------------------------------------------

// A face of the fonts-dejavu-core or fonts-liberation2 package, which scripts/setup installs.
UniFont PackagedFont(std::string_view family) {
  auto font = InstalledFamily(family);
  if (!font) {
    ADD_FAILURE() << "font package missing: no installed family " << family;
    return UniFont{};
  }
  return *font;
}

fonts::Bytes Share(std::vector<std::uint8_t> bytes) {
  return std::make_shared<const std::vector<std::uint8_t>>(std::move(bytes));
}

std::vector<std::string> GlyphTexts(const std::vector<ShapedGlyph>& glyphs) {
  std::vector<std::string> out;
  for (const ShapedGlyph& g : glyphs) out.push_back(g.text);
  return out;
}

std::vector<std::uint16_t> Glyphs(const std::vector<ShapedGlyph>& glyphs) {
  std::vector<std::uint16_t> out;
  for (const ShapedGlyph& g : glyphs) out.push_back(g.glyph);
  return out;
}

std::uint16_t GlyphOf(const UniFont& font, std::string_view one_char) {
  const auto glyphs = unifont::shape_line(font, one_char);
  return glyphs.size() == 1 ? glyphs[0].glyph : 0xFFFF;
}

// --- A synthetic TrueType font, built in the test: exact control over every metric table ----

struct Synthetic {
  std::vector<char32_t> mapped{};  // BMP characters mapped to glyphs 1, 2, ...
  bool with_cmap = true;
  bool with_head = true;
  bool with_os2 = true;
  bool with_cff_table = false;  // a 'CFF ' table beside the TrueType outlines
  std::uint16_t units_per_em = 1000;
  std::int16_t bbox[4] = {-50, -250, 1100, 950};
  std::int16_t hhea_ascender = 800, hhea_descender = -200;
  std::uint16_t os2_version = 4;
  std::uint16_t fs_selection = 0x40;
  std::int16_t typo_ascender = 700, typo_descender = -300;
  std::uint16_t win_ascent = 900, win_descent = 250;
};

class Writer {
 public:
  void u16(unsigned v) {
    b_.push_back(static_cast<std::uint8_t>(v >> 8));
    b_.push_back(static_cast<std::uint8_t>(v));
  }
  void i16(int v) { u16(static_cast<unsigned>(v) & 0xFFFF); }
  void u32(std::uint32_t v) {
    u16(v >> 16);
    u16(v & 0xFFFF);
  }
  void zeros(std::size_t n) { b_.insert(b_.end(), n, 0); }
  std::vector<std::uint8_t>& bytes() { return b_; }

 private:
  std::vector<std::uint8_t> b_;
};

std::vector<std::uint8_t> Build(const Synthetic& s) {
  const auto glyphs = static_cast<unsigned>(s.mapped.size() + 1);
  std::map<std::string, std::vector<std::uint8_t>> tables;  // sorted by tag, as sfnt requires

  if (s.with_head) {
    Writer w;
    w.u32(0x00010000);  // version
    w.u32(0x00010000);  // fontRevision
    w.u32(0);           // checkSumAdjustment
    w.u32(0x5F0F3CF5);  // magicNumber
    w.u16(0);           // flags
    w.u16(s.units_per_em);
    w.zeros(16);  // created, modified
    for (const std::int16_t v : s.bbox) w.i16(v);
    w.u16(0);  // macStyle
    w.u16(8);  // lowestRecPPEM
    w.i16(2);  // fontDirectionHint
    w.i16(0);  // indexToLocFormat: short offsets
    w.i16(0);  // glyphDataFormat
    tables["head"] = std::move(w.bytes());
  }
  {
    Writer w;
    w.u32(0x00010000);
    w.i16(s.hhea_ascender);
    w.i16(s.hhea_descender);
    w.i16(0);     // lineGap
    w.u16(600);   // advanceWidthMax
    w.zeros(6);   // minLeftSideBearing, minRightSideBearing, xMaxExtent
    w.i16(1);     // caretSlopeRise
    w.zeros(12);  // caretSlopeRun, caretOffset, 4 reserved
    w.i16(0);     // metricDataFormat
    w.u16(glyphs);
    tables["hhea"] = std::move(w.bytes());
  }
  {
    Writer w;
    w.u32(0x00010000);
    w.u16(glyphs);
    w.zeros(26);
    tables["maxp"] = std::move(w.bytes());
  }
  {
    Writer w;
    for (unsigned g = 0; g < glyphs; ++g) {
      w.u16(600);
      w.i16(0);
    }
    tables["hmtx"] = std::move(w.bytes());
  }
  {
    Writer w;  // every glyph empty
    w.zeros(2 * (glyphs + 1));
    tables["loca"] = std::move(w.bytes());
    tables["glyf"] = std::vector<std::uint8_t>(4, 0);
  }
  if (s.with_cmap) {
    // Windows Unicode BMP, format 4: one segment per character, then the closing segment.
    const auto segments = static_cast<unsigned>(s.mapped.size() + 1);
    Writer sub;
    sub.u16(4);
    sub.u16(16 + 8 * segments);  // length
    sub.u16(0);                  // language
    sub.u16(2 * segments);
    unsigned power = 1, log = 0;
    while (power * 2 <= segments) power *= 2, ++log;
    sub.u16(2 * power);
    sub.u16(log);
    sub.u16(2 * segments - 2 * power);
    for (const char32_t c : s.mapped) sub.u16(c);  // endCode
    sub.u16(0xFFFF);
    sub.u16(0);  // reservedPad
    for (const char32_t c : s.mapped) sub.u16(c);  // startCode
    sub.u16(0xFFFF);
    for (std::size_t i = 0; i < s.mapped.size(); ++i)
      sub.u16((static_cast<unsigned>(i + 1) - s.mapped[i]) & 0xFFFF);  // idDelta
    sub.u16(1);
    sub.zeros(2 * segments);  // idRangeOffset
    Writer w;
    w.u16(0);
    w.u16(1);
    w.u16(3);
    w.u16(1);
    w.u32(12);
    w.bytes().insert(w.bytes().end(), sub.bytes().begin(), sub.bytes().end());
    tables["cmap"] = std::move(w.bytes());
  }
  if (s.with_os2) {
    Writer w;
    w.u16(s.os2_version);
    w.i16(500);   // xAvgCharWidth
    w.u16(400);   // usWeightClass
    w.u16(5);     // usWidthClass
    w.zeros(54);  // fsType .. achVendID
    w.u16(s.fs_selection);
    w.u16(0x20);    // usFirstCharIndex
    w.u16(0xFFFF);  // usLastCharIndex
    w.i16(s.typo_ascender);
    w.i16(s.typo_descender);
    w.i16(0);  // sTypoLineGap
    w.u16(s.win_ascent);
    w.u16(s.win_descent);
    w.zeros(8);  // ulCodePageRange1-2
    if (s.os2_version >= 2) w.zeros(10);
    tables["OS/2"] = std::move(w.bytes());
  }
  if (s.with_cff_table) tables["CFF "] = std::vector<std::uint8_t>(8, 0);

  Writer out;
  const auto count = static_cast<unsigned>(tables.size());
  out.u32(0x00010000);
  out.u16(count);
  unsigned power = 1, log = 0;
  while (power * 2 <= count) power *= 2, ++log;
  out.u16(16 * power);
  out.u16(log);
  out.u16(16 * count - 16 * power);
  std::uint32_t offset = 12 + 16 * count;
  for (const auto& [tag, data] : tables) {
    for (const char c : tag) out.bytes().push_back(static_cast<std::uint8_t>(c));
    out.u32(0);  // checksum: neither FreeType nor HarfBuzz verifies it
    out.u32(offset);
    out.u32(static_cast<std::uint32_t>(data.size()));
    offset += static_cast<std::uint32_t>((data.size() + 3) & ~std::size_t{3});
  }
  for (const auto& [tag, data] : tables) {
    out.bytes().insert(out.bytes().end(), data.begin(), data.end());
    out.zeros(((data.size() + 3) & ~std::size_t{3}) - data.size());
  }
  return std::move(out.bytes());
}

std::optional<UniFont> LoadSynthetic(const Synthetic& s) {
  return unifont::load(Share(Build(s)), 0, "Synthetic-Regular");
}

// --- load -------------------------------------------------------------------------------------

struct PackagedMetrics {
  std::string_view family;
  std::string_view postscript_name;
  double units_per_em, ascender, descender;
  unifont::BBox bbox;
  bool has_cff;
};

// Expected values read from the packaged files' head, hhea and OS/2 tables (none of these
// sets USE_TYPO_METRICS, so the ascender and descender are hhea's).
class UnifontLoadPackaged : public testing::TestWithParam<PackagedMetrics> {};

TEST_P(UnifontLoadPackaged, ReadsHeadAndHheaMetrics) {
  const PackagedMetrics& want = GetParam();
  const auto font = InstalledFamily(want.family);
  if (!font) {
    if (want.has_cff) GTEST_SKIP() << want.family << " is not installed";
    FAIL() << "font package missing: " << want.family;
  }
  EXPECT_EQ(font->name, want.postscript_name);
  EXPECT_EQ(font->units_per_em, want.units_per_em);
  EXPECT_EQ(font->ascender, want.ascender);
  EXPECT_EQ(font->descender, want.descender);
  EXPECT_EQ(font->bbox, want.bbox);
  EXPECT_EQ(font->has_cff, want.has_cff);
  EXPECT_EQ(font->index, 0u);
  ASSERT_TRUE(font->data);
  EXPECT_FALSE(font->data->empty());
}

INSTANTIATE_TEST_SUITE_P(
    Faces, UnifontLoadPackaged,
    testing::Values(
        PackagedMetrics{"DejaVu Sans", "DejaVuSans", 2048, 1901, -483, {-2090, -948, 3673, 2524},
                        false},
        PackagedMetrics{"Liberation Sans", "LiberationSans", 2048, 1854, -434,
                        {-1114, -621, 2666, 2007}, false},
        // CFF outlines (fonts-urw-base35, which Ghostscript brings); skipped when absent.
        PackagedMetrics{"Nimbus Sans", "NimbusSans-Regular", 1000, 729, -271,
                        {-210, -299, 1032, 1075}, true}));

TEST(UnifontLoad, SharesTheBytesWithoutCopying) {
  const auto bytes = Share(Build(Synthetic{.mapped = {U'A'}}));
  const auto font = unifont::load(bytes, 0, "Synthetic-Regular");
  ASSERT_TRUE(font);
  EXPECT_EQ(font->data.get(), bytes.get());
  EXPECT_EQ(font->name, "Synthetic-Regular");
  EXPECT_EQ(font->units_per_em, 1000);
  EXPECT_EQ(font->bbox, (unifont::BBox{-50, -250, 1100, 950}));
  EXPECT_FALSE(font->has_cff);

  const UniFont copy = *font;  // cheap: one more reference to the same bytes
  EXPECT_EQ(copy.data.get(), bytes.get());
}

struct MetricCase {
  std::string_view name;
  Synthetic font;
  double ascender, descender;
};

class UnifontLoadMetrics : public testing::TestWithParam<MetricCase> {};

TEST_P(UnifontLoadMetrics, ChoosesAscenderAndDescender) {
  const auto font = LoadSynthetic(GetParam().font);
  ASSERT_TRUE(font);
  EXPECT_EQ(font->ascender, GetParam().ascender);
  EXPECT_EQ(font->descender, GetParam().descender);
}

// hhea 800/-200, OS/2 typo 700/-300, win 900/250 unless a row says otherwise.
INSTANTIATE_TEST_SUITE_P(
    Rows, UnifontLoadMetrics,
    testing::Values(
        MetricCase{"HheaWithoutTypoBit", Synthetic{.fs_selection = 0x40}, 800, -200},
        MetricCase{"TypoBitFromVersion4", Synthetic{.fs_selection = 0xC0}, 700, -300},
        MetricCase{"TypoBitIgnoredBeforeVersion4",
                   Synthetic{.os2_version = 3, .fs_selection = 0xC0}, 800, -200},
        MetricCase{"TypoBitEvenWhenTypoIsZero",
                   Synthetic{.fs_selection = 0x80, .typo_ascender = 0, .typo_descender = 0}, 0,
                   0},
        MetricCase{"ZeroHheaFallsToTypo",
                   Synthetic{.hhea_ascender = 0, .hhea_descender = 0}, 700, -300},
        MetricCase{"ZeroHheaAndTypoFallToWin",
                   Synthetic{.hhea_ascender = 0,
                             .hhea_descender = 0,
                             .typo_ascender = 0,
                             .typo_descender = 0},
                   900, -250},
        MetricCase{"EachSideFallsBackAlone",
                   Synthetic{.hhea_ascender = 0, .typo_ascender = 0}, 900, -200},
        MetricCase{"NoOs2Table",
                   Synthetic{.with_os2 = false, .hhea_ascender = 0, .hhea_descender = 0}, 0,
                   0}),
    [](const testing::TestParamInfo<MetricCase>& info) { return std::string(info.param.name); });

TEST(UnifontLoad, CffTablePresenceSetsHasCff) {
  const auto font = LoadSynthetic(Synthetic{.mapped = {U'A'}, .with_cff_table = true});
  ASSERT_TRUE(font);
  EXPECT_TRUE(font->has_cff);
}

TEST(UnifontLoad, RejectsWhatCannotBeParsed) {
  const auto good = Share(Build(Synthetic{.mapped = {U'A'}}));
  EXPECT_FALSE(unifont::load(nullptr, 0, "X"));
  EXPECT_FALSE(unifont::load(Share({}), 0, "X"));
  EXPECT_FALSE(unifont::load(Share(std::vector<std::uint8_t>(200, 0x41)), 0, "X"));
  EXPECT_FALSE(unifont::load(good, 1, "X")) << "face index beyond the file's faces";
  EXPECT_FALSE(unifont::load(good, 0x10000, "X"));
  EXPECT_FALSE(LoadSynthetic(Synthetic{.mapped = {U'A'}, .with_head = false}));
  std::vector<std::uint8_t> truncated = Build(Synthetic{.mapped = {U'A'}});
  truncated.resize(40);
  EXPECT_FALSE(unifont::load(Share(truncated), 0, "X"));
}

// --- covers -------------------------------------------------------------------------------------

struct CoverCase {
  std::string_view text;
  bool covered;
};

class UnifontCoversOnlyA : public testing::TestWithParam<CoverCase> {};

// A face that maps nothing but "A": controls and white space never need a glyph.
TEST_P(UnifontCoversOnlyA, SkipsControlsAndWhiteSpace) {
  const auto font = LoadSynthetic(Synthetic{.mapped = {U'A'}});
  ASSERT_TRUE(font);
  EXPECT_EQ(unifont::covers(*font, GetParam().text), GetParam().covered);
  EXPECT_EQ(unifont::covers(*font->data, 0, GetParam().text), GetParam().covered);
}

INSTANTIATE_TEST_SUITE_P(
    Rows, UnifontCoversOnlyA,
    testing::Values(CoverCase{"", true}, CoverCase{"A", true}, CoverCase{"AAAA", true},
                    CoverCase{"A\u00A0A", true},        // no-break space
                    CoverCase{"A\u2003A", true},        // em space
                    CoverCase{"A\tA\r\n", true},        // tab and line ends
                    CoverCase{"\x01\x1f\x7f", true},    // C0 controls and DEL
                    CoverCase{"A\u0085\u009f", true},   // C1 controls
                    CoverCase{"\u3000\u2028", true},    // ideographic space, line separator
                    CoverCase{"AB", false}, CoverCase{"a", false}, CoverCase{"\u00C5", false},
                    CoverCase{"A\U0001F600", false}));

TEST(UnifontCovers, FaceWithoutCmapCoversOnlySkippedText) {
  const auto font = LoadSynthetic(Synthetic{.mapped = {U'A'}, .with_cmap = false});
  ASSERT_TRUE(font) << "a face without cmap still loads";
  EXPECT_TRUE(unifont::covers(*font, ""));
  EXPECT_TRUE(unifont::covers(*font, " \t\u00A0"));
  EXPECT_FALSE(unifont::covers(*font, "A"));
}

TEST(UnifontCovers, UnparsableFaceCoversOnlySkippedText) {
  const UniFont broken = BrokenFont();
  EXPECT_TRUE(unifont::covers(broken, "  \n"));
  EXPECT_FALSE(unifont::covers(broken, "A"));
  EXPECT_TRUE(unifont::covers(UniFont{}, ""));
  EXPECT_FALSE(unifont::covers(UniFont{}, "A"));
}

TEST(UnifontCovers, PackagedDejaVuCoversEuropeanAndArabicScripts) {
  const UniFont dejavu = PackagedFont("DejaVu Sans");
  for (const std::string_view text :
       {"Hello, world", "Αλφάβητο", "Кириллица", "مرحبا", "שלום", "fi \u00A0\u2003\t"})
    EXPECT_TRUE(unifont::covers(dejavu, text)) << text;
  EXPECT_FALSE(unifont::covers(dejavu, "\U00050000"));
}

// --- Font choice --------------------------------------------------------------------------------

using Families = std::vector<std::string_view>;

const Families kGeneral = {"Arial Unicode MS", "Helvetica Neue", "Noto Sans",
                           "DejaVu Sans",      "Arial",          "Segoe UI"};

Families Concat(std::initializer_list<Families> parts) {
  Families out;
  for (const Families& part : parts)
    for (const std::string_view f : part)
      if (std::ranges::find(out, f) == out.end()) out.push_back(f);
  return out;
}

struct FamilyCase {
  std::string_view name;
  std::string_view text;
  Families families;
};

class UnifontCandidateFamilies : public testing::TestWithParam<FamilyCase> {};

TEST_P(UnifontCandidateFamilies, FollowsTheScriptTable) {
  EXPECT_EQ(unifont::candidate_families(GetParam().text), GetParam().families);
}

const Families kArabic = {"Geeza Pro", "Noto Naskh Arabic", "Noto Sans Arabic", "Arial",
                          "Times New Roman", "Segoe UI", "DejaVu Sans"};
const Families kHebrew = {"Arial Hebrew", "Noto Sans Hebrew", "Arial", "DejaVu Sans"};
const Families kKana = {"Hiragino Sans", "Hiragino Kaku Gothic ProN", "Noto Sans CJK JP",
                        "Yu Gothic", "MS Gothic"};
const Families kHangul = {"Apple SD Gothic Neo", "Noto Sans CJK KR", "Malgun Gothic"};
const Families kHan = {"PingFang SC", "Hiragino Sans GB", "Noto Sans CJK SC", "Microsoft YaHei",
                       "SimSun"};
const Families kIndic = {"Kohinoor Devanagari", "Noto Sans Devanagari", "Nirmala UI"};
const Families kThai = {"Thonburi", "Noto Sans Thai", "Leelawadee UI"};

INSTANTIATE_TEST_SUITE_P(
    Rows, UnifontCandidateFamilies,
    testing::Values(
        FamilyCase{"Latin", "Hello \u0141\u00E9", kGeneral},
        FamilyCase{"GreekAndCyrillic", "\u0391\u03B2 \u0416", kGeneral},
        FamilyCase{"ArabicAndLatin", "abc \u0645\u0631\u062D\u0628\u0627",
                   Concat({kArabic, kGeneral})},
        FamilyCase{"ArabicSupplementAndPresentationForms", "\u0750\u08FF\uFB50\uFEFF",
                   Concat({kArabic, kGeneral})},
        FamilyCase{"Hebrew", "\u05D0", Concat({kHebrew, kGeneral})},
        FamilyCase{"HebrewBeforeArabicInTableOrder", "\u05D0\u0627",
                   Concat({kArabic, kHebrew, kGeneral})},
        FamilyCase{"KanaBeforeHanWhateverTheTextOrder", "\u6F22\u3042",
                   Concat({kKana, kHan, kGeneral})},
        FamilyCase{"HanExtensionA", "\u3400", Concat({kHan, kGeneral})},
        FamilyCase{"Hangul", "\uAC00\uD7AF", Concat({kHangul, kGeneral})},
        FamilyCase{"Indic", "\u0915\u0DFF", Concat({kIndic, kGeneral})},
        FamilyCase{"Thai", "\u0E01", Concat({kThai, kGeneral})},
        FamilyCase{"EveryGroup", "\u0E01\u0915\u4E00\uAC00\u30FF\u05FF\u0600",
                   Concat({kArabic, kHebrew, kKana, kHangul, kHan, kIndic, kThai, kGeneral})}),
    [](const testing::TestParamInfo<FamilyCase>& info) { return std::string(info.param.name); });

TEST(UnifontCharacterSetKey, SortsDeduplicatesAndDropsControls) {
  EXPECT_EQ(unifont::character_set_key("cba abc"), " abc");
  EXPECT_EQ(unifont::character_set_key("b\ta\n\x7f\u0085\u009f"), "ab");
  EXPECT_EQ(unifont::character_set_key("\u00A0\u00A0\u05D0z"), "z\u00A0\u05D0");
  EXPECT_EQ(unifont::character_set_key(""), "");
  EXPECT_EQ(unifont::character_set_key("\u0416\u0391\u0416"), unifont::character_set_key("\u0391\u0416"));
}

TEST(UnifontFontForText, CoversLatinGreekAndCyrillic) {
  for (const std::string_view text : {"Plain Latin text", "\u0391\u03BB\u03C6\u03AC\u03B2\u03B7\u03C4\u03BF",
                                      "\u041A\u0438\u0440\u0438\u043B\u043B\u0438\u0446\u0430",
                                      "Mixed \u0391\u03B2\u03B3 \u0416\u0436 \u0141\u00F3d\u017A"}) {
    const auto font = unifont::font_for_text(text);
    ASSERT_TRUE(font) << text;
    EXPECT_TRUE(unifont::covers(*font, text)) << text << " got " << font->name;
  }
}

TEST(UnifontFontForText, ArabicWithLatinEndsWithAGeneralFamilyThatCoversBoth) {
  const std::string_view text = "Invoice \u0641\u0627\u062A\u0648\u0631\u0629 2024";
  const auto font = unifont::font_for_text(text);
  ASSERT_TRUE(font);
  EXPECT_TRUE(unifont::covers(*font, text)) << font->name;
  // None of the Arabic families before "Arial" is packaged for this machine: when they are
  // absent and no "Arial" is installed either, the answer is the Arabic row's DejaVu Sans.
  const std::string_view arabic_first[] = {"Geeza Pro", "Noto Naskh Arabic", "Noto Sans Arabic",
                                           "Arial", "Times New Roman", "Segoe UI"};
  if (fonts::families_with_data(arabic_first).empty()) {
    EXPECT_EQ(font->name, "DejaVuSans");
  }
}

TEST(UnifontFontForText, KanaAndHanPreferTheJapaneseFamilies) {
  const std::string_view text = "\u65E5\u672C\u8A9E\u306E\u30C6\u30AD\u30B9\u30C8";
  const auto japanese = InstalledFamily("Noto Sans CJK JP");
  if (!japanese || !unifont::covers(*japanese, text))
    GTEST_SKIP() << "no Noto Sans CJK JP face covers kana and Han here";
  const auto font = unifont::font_for_text(text);
  ASSERT_TRUE(font);
  EXPECT_TRUE(unifont::covers(*font, text));
  const std::string_view before[] = {"Hiragino Sans", "Hiragino Kaku Gothic ProN"};
  if (fonts::families_with_data(before).empty()) {
    EXPECT_EQ(font->name, japanese->name);
  }
}

TEST(UnifontFontForText, HanAloneUsesAChineseFamilyWhenInstalled) {
  const std::string_view text = "\u4E2D\u6587\u6587\u672C";
  const auto chinese = InstalledFamily("Noto Sans CJK SC");
  if (!chinese || !unifont::covers(*chinese, text))
    GTEST_SKIP() << "no Noto Sans CJK SC face covers Han here";
  const auto font = unifont::font_for_text(text);
  ASSERT_TRUE(font);
  const std::string_view before[] = {"PingFang SC", "Hiragino Sans GB"};
  if (fonts::families_with_data(before).empty()) {
    EXPECT_EQ(font->name, chinese->name);
  }
}

TEST(UnifontFontForText, SameCharactersShareOneCachedAnswer) {
  const std::string_view first = "\u03B2\u03B1\u03B3 \u0436\u0416\u03B2\u03B2";
  const std::string_view second = "\u0416\u0436 \u03B3\u03B3\u03B1\u03B2\t";
  ASSERT_EQ(unifont::character_set_key(first), unifont::character_set_key(second));
  const auto a = unifont::font_for_text(first);
  ASSERT_TRUE(a);
  const auto cached = unifont::cached_font(second);
  ASSERT_TRUE(cached) << "the first answer was stored under the character set";
  ASSERT_TRUE(*cached);
  EXPECT_EQ((*cached)->name, a->name);
  EXPECT_EQ((*cached)->data.get(), a->data.get());
  const auto b = unifont::font_for_text(second);
  ASSERT_TRUE(b);
  EXPECT_EQ(b->name, a->name);
  EXPECT_EQ(b->data.get(), a->data.get()) << "the cached font shares the same bytes";
}

TEST(UnifontFontForText, UncoveredTextAnswersNoneAndCachesIt) {
  // An unassigned code point (plane 5): no face maps it. Private-use points will not do: icon
  // fonts map them.
  const std::string_view text = "x\U00050000";
  EXPECT_FALSE(unifont::font_for_text(text));
  const auto cached = unifont::cached_font("\U00050000x\U00050000");
  ASSERT_TRUE(cached) << "the none answer is stored too";
  EXPECT_FALSE(*cached);
  EXPECT_FALSE(unifont::font_for_text("\U00050000 x"));  // same set but for the space: new key
  EXPECT_TRUE(unifont::cached_font("x \U00050000"));
}

TEST(UnifontFontForText, NeverAskedSetHasNoCacheEntry) {
  EXPECT_FALSE(unifont::cached_font("\u0001 never asked: \u2603\u2604\u2605\u2606\u2607"));
}

TEST(UnifontFindFont, IsTheFirstRegularFaceInDatabaseOrderThatCovers) {
  const std::string_view text = "Ab\u0416";
  const auto font = unifont::find_font(text);
  const auto face = fonts::find_any(
      [](const fonts::FaceInfo& f) { return f.style == fonts::Style::Normal && f.weight == 400; },
      text);
  ASSERT_EQ(font.has_value(), face.has_value());
  ASSERT_TRUE(font);
  EXPECT_EQ(font->name, face->postscript_name);
  EXPECT_EQ(font->data.get(), face->data.get());
  EXPECT_TRUE(unifont::covers(*font, text));
  EXPECT_FALSE(unifont::find_font("\U00050000"));
}

struct StyleCase {
  std::string_view name;
  Families families;
  bool bold, italic;
  std::string_view text;
  std::string_view postscript_name;
};

class UnifontStyledFont : public testing::TestWithParam<StyleCase> {};

TEST_P(UnifontStyledFont, PrefersTheStyledFaceThatCovers) {
  const StyleCase& c = GetParam();
  if (!InstalledFamily("DejaVu Sans") || !InstalledFamily("Liberation Sans")) FAIL() << "font packages missing";
  const auto font = unifont::styled_font(c.families, c.bold, c.italic, c.text);
  ASSERT_TRUE(font);
  if (c.postscript_name.empty()) {
    // Fell back to font_for_text: the style is not honoured.
    const auto plain = unifont::font_for_text(c.text);
    ASSERT_TRUE(plain);
    EXPECT_EQ(font->name, plain->name);
  } else {
    EXPECT_EQ(font->name, c.postscript_name);
  }
  EXPECT_TRUE(unifont::covers(*font, c.text));
}

INSTANTIATE_TEST_SUITE_P(
    Rows, UnifontStyledFont,
    testing::Values(
        StyleCase{"Bold", {"DejaVu Sans"}, true, false, "\u0416 bold", "DejaVuSans-Bold"},
        StyleCase{"ObliqueForItalic", {"DejaVu Sans"}, false, true, "\u0416", "DejaVuSans-Oblique"},
        StyleCase{"BoldItalic", {"Liberation Sans"}, true, true, "\u0416",
                  "LiberationSans-BoldItalic"},
        StyleCase{"FirstInstalledFamily", {"No Such Family", "Liberation Sans"}, false, false,
                  "\u0416", "LiberationSans"},
        // Liberation Sans has no Arabic: the answer is font_for_text's, whatever the style.
        StyleCase{"UncoveredFallsBack", {"Liberation Sans"}, true, false, "\u0628", ""},
        StyleCase{"UnknownFamilyFallsBack", {"No Such Family"}, true, true, "\u0416", ""}),
    [](const testing::TestParamInfo<StyleCase>& info) { return std::string(info.param.name); });

// --- shape_line -------------------------------------------------------------------------------

TEST(UnifontShapeLine, LatinGivesOneGlyphPerCharacterInFontUnits) {
  const UniFont dejavu = PackagedFont("DejaVu Sans");
  const auto glyphs = unifont::shape_line(dejavu, "Hello world");
  EXPECT_EQ(GlyphTexts(glyphs), (std::vector<std::string>{"H", "e", "l", "l", "o", " ", "w", "o",
                                                          "r", "l", "d"}));
  ASSERT_EQ(glyphs.size(), 11u);
  // Advances of DejaVu Sans's hmtx table, unscaled (2048 units per em).
  EXPECT_EQ(glyphs[0].advance, 1540);  // H
  EXPECT_EQ(glyphs[5].advance, 651);   // space
  EXPECT_EQ(glyphs[2].glyph, glyphs[3].glyph);
  EXPECT_EQ(glyphs[2].glyph, glyphs[9].glyph);
  for (const ShapedGlyph& g : glyphs) {
    EXPECT_NE(g.glyph, 0) << g.text;
    EXPECT_EQ(g.y_offset, 0);
  }
}

TEST(UnifontShapeLine, GreekAndCyrillicKeepLogicalOrderAndText) {
  const UniFont dejavu = PackagedFont("DejaVu Sans");
  for (const std::string_view text :
       {"\u0391\u03BB\u03C6\u03AC", "\u0416\u0438\u0437\u043D\u044C"}) {
    const auto glyphs = unifont::shape_line(dejavu, text);
    std::string joined;
    for (const ShapedGlyph& g : glyphs) {
      EXPECT_NE(g.glyph, 0);
      EXPECT_GT(g.advance, 0);
      joined += g.text;
    }
    EXPECT_EQ(joined, text);
  }
}

TEST(UnifontShapeLine, ArabicIsRightToLeftWithJoiningForms) {
  const UniFont dejavu = PackagedFont("DejaVu Sans");
  // beh, teh: the first letter logically (beh) is the right-most glyph.
  EXPECT_EQ(GlyphTexts(unifont::shape_line(dejavu, "\u0628\u062A")),
            (std::vector<std::string>{"\u062A", "\u0628"}));

  // Three behs join: final, medial, initial from left to right, each the glyph the font maps
  // the matching presentation form to; a lone beh takes none of these forms.
  const auto three = unifont::shape_line(dejavu, "\u0628\u0628\u0628");
  EXPECT_EQ(Glyphs(three), (std::vector<std::uint16_t>{GlyphOf(dejavu, "\uFE90"),
                                                       GlyphOf(dejavu, "\uFE92"),
                                                       GlyphOf(dejavu, "\uFE91")}));
  EXPECT_NE(GlyphOf(dejavu, "\uFE90"), GlyphOf(dejavu, "\uFE91"));
  for (const std::uint16_t joined : Glyphs(three)) EXPECT_NE(GlyphOf(dejavu, "\u0628"), joined);
}

TEST(UnifontShapeLine, MandatoryLigatureCarriesAllItsCharacters) {
  const UniFont dejavu = PackagedFont("DejaVu Sans");
  // lam + alef: one glyph, the lam-alef ligature.
  const auto glyphs = unifont::shape_line(dejavu, "\u0644\u0627");
  ASSERT_EQ(glyphs.size(), 1u);
  EXPECT_EQ(glyphs[0].text, "\u0644\u0627");
  EXPECT_EQ(glyphs[0].glyph, GlyphOf(dejavu, "\uFEFB"));
}

TEST(UnifontShapeLine, LatinLigatureAndTheClusterAfterIt) {
  const UniFont dejavu = PackagedFont("DejaVu Sans");
  const auto glyphs = unifont::shape_line(dejavu, "fix");
  if (glyphs.size() != 2) GTEST_SKIP() << "this DejaVu Sans has no fi ligature";
  EXPECT_EQ(GlyphTexts(glyphs), (std::vector<std::string>{"fi", "x"}));
  EXPECT_EQ(glyphs[0].glyph, GlyphOf(dejavu, "\uFB01"));
}

TEST(UnifontShapeLine, LaterGlyphsOfAClusterCarryNoText) {
  const UniFont dejavu = PackagedFont("DejaVu Sans");
  // q has no precomposed form with the acute accent: base and mark, one cluster.
  const auto glyphs = unifont::shape_line(dejavu, "aq\u0301b");
  EXPECT_EQ(GlyphTexts(glyphs), (std::vector<std::string>{"a", "q\u0301", "", "b"}));
  ASSERT_EQ(glyphs.size(), 4u);
  EXPECT_EQ(glyphs[2].advance, 0) << "a combining mark takes no advance";
}

struct BidiCase {
  std::string_view name;
  std::string_view text;
  std::vector<std::string> visual;
};

class UnifontShapeLineBidi : public testing::TestWithParam<BidiCase> {};

TEST_P(UnifontShapeLineBidi, GivesGlyphsInVisualOrder) {
  const UniFont dejavu = PackagedFont("DejaVu Sans");
  EXPECT_EQ(GlyphTexts(unifont::shape_line(dejavu, GetParam().text)), GetParam().visual);
}

INSTANTIATE_TEST_SUITE_P(
    Rows, UnifontShapeLineBidi,
    testing::Values(
        // Left-to-right paragraph: Latin run, Hebrew run (right to left), Latin run.
        BidiCase{"LatinHebrewLatin",
                 "abc \u05D0\u05D1\u05D2 def",
                 {"a", "b", "c", " ", "\u05D2", "\u05D1", "\u05D0", " ", "d", "e", "f"}},
        // Right-to-left paragraph (its first strong letter is Hebrew): the Latin word is
        // placed left of the Hebrew one.
        BidiCase{"HebrewParagraphWithLatin",
                 "\u05E9\u05DC\u05D5\u05DD abc",
                 {"a", "b", "c", " ", "\u05DD", "\u05D5", "\u05DC", "\u05E9"}},
        // Digits stay left to right inside right-to-left text.
        BidiCase{"NumberInHebrew", "\u05D0 123", {"1", "2", "3", " ", "\u05D0"}},
        BidiCase{"ArabicWithLatinInside",
                 "\u0645\u0646 Tirven \u0625\u0644\u0649",
                 {"\u0649", "\u0644", "\u0625", " ", "T", "i", "r", "v", "e", "n", " ", "\u0646",
                  "\u0645"}},
        // Neutral text only: left to right.
        BidiCase{"NeutralsOnly", "1+2", {"1", "+", "2"}},
        // Each paragraph takes its own level from its own first strong letter.
        BidiCase{"TwoParagraphs",
                 "\u05D0\u05D1\u2029ab",
                 {"\u2029", "\u05D1", "\u05D0", "a", "b"}},
        BidiCase{"Empty", "", {}}),
    [](const testing::TestParamInfo<BidiCase>& info) { return std::string(info.param.name); });

TEST(UnifontShapeLine, UnparsableFaceGivesNoGlyphs) {
  const UniFont broken = BrokenFont();
  EXPECT_TRUE(unifont::shape_line(broken, "abc").empty());
  EXPECT_TRUE(unifont::shape_line(UniFont{}, "abc").empty());
  EXPECT_EQ(unifont::text_width(broken, "abc", 12), 0);
}

TEST(UnifontShapeLine, SyntheticFaceUsesItsOwnAdvances) {
  const auto font = LoadSynthetic(Synthetic{.mapped = {U'A', U'B'}});
  ASSERT_TRUE(font);
  const auto glyphs = unifont::shape_line(*font, "ABA");
  EXPECT_EQ(Glyphs(glyphs), (std::vector<std::uint16_t>{1, 2, 1}));
  for (const ShapedGlyph& g : glyphs) EXPECT_EQ(g.advance, 600);
  EXPECT_DOUBLE_EQ(unifont::text_width(*font, "ABA", 10), 18);  // 10 × 1800 / 1000
}

// --- wrap --------------------------------------------------------------------------------------

TEST(UnifontTextWidth, IsTheShapedAdvanceScaledBySize) {
  const UniFont dejavu = PackagedFont("DejaVu Sans");
  double units = 0;
  for (const ShapedGlyph& g : unifont::shape_line(dejavu, "Hello \u05D0\u05D1")) units += g.advance;
  EXPECT_DOUBLE_EQ(unifont::text_width(dejavu, "Hello \u05D0\u05D1", 12), 12 * units / 2048);
  EXPECT_DOUBLE_EQ(unifont::text_width(dejavu, " ", 2048), 651);
}

struct UniWrapCase {
  std::string_view name;
  std::string_view text;
  double max_width;  // at size 10 in the synthetic face: every character is 6 wide
  std::vector<std::string> lines;
};

class UnifontWrapSynthetic : public testing::TestWithParam<UniWrapCase> {};

// A face where A, B and the space are 600 units: "AA" is 12 wide at size 10, "AA B" 24.
TEST_P(UnifontWrapSynthetic, BreaksGreedilyAtSpaces) {
  const auto font = LoadSynthetic(Synthetic{.mapped = {U' ', U'A', U'B'}});
  ASSERT_TRUE(font);
  EXPECT_EQ(unifont::wrap(*font, GetParam().text, 10, GetParam().max_width), GetParam().lines);
}

INSTANTIATE_TEST_SUITE_P(
    Rows, UnifontWrapSynthetic,
    testing::Values(
        UniWrapCase{"AllFits", "AA BB A", 1000, {"AA BB A"}},
        UniWrapCase{"ExactWidthFits", "AA BB A", 30, {"AA BB", "A"}},
        UniWrapCase{"JustUnderBreaks", "AA BB A", 29.99, {"AA", "BB A"}},
        UniWrapCase{"ZeroWidthOneWordPerLine", "A B A", 0, {"A", "B", "A"}},
        UniWrapCase{"LongWordStandsAloneAndOverflows", "A BBBBBBBB A", 20, {"A", "BBBBBBBB", "A"}},
        UniWrapCase{"SingleWordWiderThanWidth", "BBBBBBBBBB", 6, {"BBBBBBBBBB"}},
        UniWrapCase{"LineFeedsEndParagraphs", "A\nB\n\nA", 1000, {"A", "B", "", "A"}},
        UniWrapCase{"FinalLineFeedGivesEmptyLine", "A B\n", 1000, {"A B", ""}},
        UniWrapCase{"CarriageReturnStaysInItsLine", "AA\r\nB", 1000, {"AA\r", "B"}},
        UniWrapCase{"EmptyText", "", 10, {""}},
        UniWrapCase{"DoubleSpaceFitsAsAnEmptyWord", "A  B", 1000, {"A  B"}},
        // "A" then the empty word: "A " (12) does not fit in 10, so "A" is emitted and the
        // empty word becomes the line, which "B" then replaces unmeasured.
        UniWrapCase{"DoubleSpaceAtABreak", "A  B", 10, {"A", "B"}},
        UniWrapCase{"LeadingSpaceIsDropped", " A", 1000, {"A"}}),
    [](const testing::TestParamInfo<UniWrapCase>& info) { return std::string(info.param.name); });

TEST(UnifontWrap, MeasuresRealShapedWidths) {
  const UniFont dejavu = PackagedFont("DejaVu Sans");
  const double size = 11;
  const std::string_view text = "The quick brown fox jumps over the lazy dog";
  const double two_words = unifont::text_width(dejavu, "The quick", size);
  const auto lines = unifont::wrap(dejavu, text, size, two_words);
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines[0], "The quick");
  std::string joined;
  for (const std::string& line : lines) {
    EXPECT_LE(unifont::text_width(dejavu, line, size), two_words) << line;
    if (!joined.empty()) joined += ' ';
    joined += line;
  }
  EXPECT_EQ(joined, text);
  // A little less than "The quick" leaves "The" alone.
  EXPECT_EQ(unifont::wrap(dejavu, text, size, two_words - 0.01)[0], "The");
}

TEST(UnifontWrap, RightToLeftWordsWrapInLogicalOrder) {
  const UniFont dejavu = PackagedFont("DejaVu Sans");
  const std::string_view text = "\u0645\u0631\u062D\u0628\u0627 \u0628\u0627\u0644\u0639\u0627\u0644\u0645 \u0627\u0644\u064A\u0648\u0645";
  const double first_two =
      unifont::text_width(dejavu, "\u0645\u0631\u062D\u0628\u0627 \u0628\u0627\u0644\u0639\u0627\u0644\u0645", 12);
  EXPECT_EQ(unifont::wrap(dejavu, text, 12, first_two),
            (std::vector<std::string>{"\u0645\u0631\u062D\u0628\u0627 \u0628\u0627\u0644\u0639\u0627\u0644\u0645",
                                      "\u0627\u0644\u064A\u0648\u0645"}));
}

TEST(UnifontWrap, UnparsableFaceMeasuresZeroSoEverythingFits) {
  const UniFont broken = BrokenFont();
  EXPECT_EQ(unifont::wrap(broken, "a b c\nd e", 10, 0),
            (std::vector<std::string>{"a b c", "d e"}));
}

// --- Concurrency -------------------------------------------------------------------------------

TEST(UnifontConcurrency, ThreadsShareOneAnswerPerCharacterSet) {
  // Each set exists in several spellings (order and repetition differ); none was asked before.
  const std::vector<std::vector<std::string_view>> sets = {
      {"\u03C8\u03C9 concurrency", "concurrency \u03C9\u03C8\u03C8"},
      {"\u0444\u0445\u0446 thread", "thread \u0446\u0445\u0444\u0444"},
      {"\u05E7\u05E8 lock", "lock \u05E8\u05E7"},
      {"\u0636\u0637 cache", "cache \u0637\u0636"},
      {"\U0010FFFC none", "none \U0010FFFC"},
  };
  constexpr int kThreads = 8;
  constexpr int kRounds = 20;
  std::latch start(kThreads);
  std::vector<std::vector<std::optional<UniFont>>> seen(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      start.arrive_and_wait();
      for (int r = 0; r < kRounds; ++r) {
        for (std::size_t s = 0; s < sets.size(); ++s) {
          const auto& spellings = sets[s];
          seen[t].push_back(unifont::font_for_text(spellings[(t + r) % spellings.size()]));
        }
        // The database is used meanwhile, directly and through the other entry points.
        const std::string_view families[] = {"DejaVu Sans", "Liberation Sans"};
        (void)fonts::families_with_data(families);
        (void)unifont::styled_font(families, t % 2 == 0, false, "\u0416");
      }
    });
  }
  for (std::thread& th : threads) th.join();

  for (std::size_t s = 0; s < sets.size(); ++s) {
    const auto& reference = seen[0][s];
    for (int t = 0; t < kThreads; ++t) {
      for (int r = 0; r < kRounds; ++r) {
        const auto& answer = seen[t][static_cast<std::size_t>(r) * sets.size() + s];
        ASSERT_EQ(answer.has_value(), reference.has_value()) << "set " << s;
        if (answer) {
          EXPECT_EQ(answer->name, reference->name) << "set " << s;
        }
      }
    }
    const auto cached = unifont::cached_font(sets[s][0]);
    ASSERT_TRUE(cached) << "set " << s << " was stored";
    EXPECT_EQ(cached->has_value(), reference.has_value());
    if (reference) {
      EXPECT_TRUE(unifont::covers(*reference, sets[s][0]));
    }
  }
  EXPECT_FALSE(seen[0][4]) << "the private-use set has no font";
}

TEST(UnifontConcurrency, ShapingAndWrappingOneFontFromManyThreads) {
  const UniFont dejavu = PackagedFont("DejaVu Sans");
  const std::string_view line = "abc \u05D0\u05D1\u05D2 \u0628\u0628\u0628 def";
  const auto expected = unifont::shape_line(dejavu, line);
  const auto expected_lines = unifont::wrap(dejavu, line, 12, 40);
  std::atomic<int> mismatches = 0;
  std::vector<std::thread> threads;
  for (int t = 0; t < 6; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < 30; ++i) {
        if (unifont::shape_line(dejavu, line) != expected) ++mismatches;
        if (unifont::wrap(dejavu, line, 12, 40) != expected_lines) ++mismatches;
      }
    });
  }
  for (std::thread& th : threads) th.join();
  EXPECT_EQ(mismatches.load(), 0);
}

}  // namespace
