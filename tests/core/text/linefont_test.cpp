#include "core/text/linefont.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "core/syntax/utf8.h"
#include "core/text/fonts.h"
#include "core/text/metrics.h"
#include "core/text/unifont.h"
#include "text/font_fixture.h"

namespace {

namespace unifont = quorsel_core::unifont;
namespace metrics = quorsel_core::metrics;
namespace obj = quorsel_core::obj;
namespace fonts = quorsel_core::fonts;
using quorsel_core::testing::BrokenFont;
using quorsel_core::testing::InstalledFamily;
using quorsel_core::testing::Put16;
using quorsel_core::testing::Put32;
using unifont::FontUse;
using unifont::LineFont;
using unifont::ShapedGlyph;
using unifont::UniFont;
using Bytes = std::vector<std::uint8_t>;

// --- Fixtures ----------------------------------------------------------------------------------

// A TrueType font with empty glyphs whose advances are given (glyph 0 first).
Bytes SyntheticFont(std::uint16_t units_per_em, const std::vector<std::uint16_t>& advances) {
  std::map<std::string, Bytes> t;
  Bytes& head = t["head"];
  Put32(head, 0x00010000);
  Put32(head, 0x00010000);
  Put32(head, 0);
  Put32(head, 0x5F0F3CF5);
  Put16(head, 0);
  Put16(head, units_per_em);
  head.resize(36, 0);
  for (int i = 0; i < 4; ++i) Put16(head, 0);
  Put16(head, 0);
  Put16(head, 8);
  Put16(head, 2);
  Put16(head, 0);  // short loca
  Put16(head, 0);
  Bytes& hhea = t["hhea"];
  Put32(hhea, 0x00010000);
  hhea.resize(34, 0);
  Put16(hhea, static_cast<unsigned>(advances.size()));
  Bytes& maxp = t["maxp"];
  Put32(maxp, 0x00005000);
  Put16(maxp, static_cast<unsigned>(advances.size()));
  for (const std::uint16_t a : advances) {
    Put16(t["hmtx"], a);
    Put16(t["hmtx"], 0);
    Put16(t["loca"], 0);
  }
  Put16(t["loca"], 0);
  t["glyf"] = Bytes(4, 0);
  Bytes out;
  Put32(out, 0x00010000);
  Put16(out, static_cast<unsigned>(t.size()));
  Put16(out, 64);
  Put16(out, 2);
  Put16(out, static_cast<unsigned>(16 * t.size() - 64));
  auto offset = static_cast<std::uint32_t>(12 + 16 * t.size());
  for (const auto& [tag, data] : t) {
    out.insert(out.end(), tag.begin(), tag.end());
    Put32(out, 0);
    Put32(out, offset);
    Put32(out, static_cast<std::uint32_t>(data.size()));
    offset += static_cast<std::uint32_t>((data.size() + 3) & ~std::size_t{3});
  }
  for (const auto& [tag, data] : t) {
    out.insert(out.end(), data.begin(), data.end());
    out.resize((out.size() + 3) & ~std::size_t{3}, 0);
  }
  return out;
}

UniFont SyntheticUniFont(std::string name = "Synthetic-Regular", std::uint16_t upem = 1000,
                         std::vector<std::uint16_t> advances = {500, 550, 550, 550, 600, 700}) {
  UniFont f;
  f.name = std::move(name);
  f.data = std::make_shared<const std::vector<std::uint8_t>>(SyntheticFont(upem, advances));
  f.units_per_em = upem;
  f.ascender = 800;
  f.descender = -200;
  f.bbox = {-100, -200, 1000, 900};
  return f;
}

ShapedGlyph G(std::uint16_t glyph, std::string text, double advance = 500) {
  ShapedGlyph g;
  g.glyph = glyph;
  g.text = std::move(text);
  g.advance = advance;
  return g;
}

const obj::Dict& Descendant(const obj::Dict& type0) {
  return *type0.get("DescendantFonts")->as_array()->at(0).as_dict();
}

std::vector<std::string> Keys(const obj::Dict& d) {
  std::vector<std::string> keys;
  for (const auto& e : d.entries()) keys.push_back(e.key);
  return keys;
}

std::string Hex4(unsigned v) {
  char buf[8];
  std::snprintf(buf, sizeof buf, "%04X", v);
  return buf;
}

// The text as the UTF-16 hex digits a ToUnicode CMap gives it.
std::string Utf16Hex(std::string_view text) {
  std::string out;
  for (std::size_t pos = 0; pos < text.size();) {
    const char32_t c = quorsel_core::utf8::next(text, pos);
    if (c >= 0x10000)
      out += Hex4(0xD800 + ((c - 0x10000) >> 10)) + Hex4(0xDC00 + ((c - 0x10000) & 0x3FF));
    else
      out += Hex4(c);
  }
  return out;
}

std::size_t Count(std::string_view hay, std::string_view needle) {
  std::size_t n = 0;
  for (std::size_t at = hay.find(needle); at != std::string_view::npos;
       at = hay.find(needle, at + 1))
    ++n;
  return n;
}

// --- FontUse: recording and content ---------------------------------------------------------

TEST(FontUse, DrawPlacesEachGlyphAtTheShaperPositionUnderFirstUseIds) {
  FontUse use(SyntheticUniFont(), "E1");
  ShapedGlyph second = G(9, "b", 250);
  second.x_offset = 100;
  second.y_offset = -50;
  EXPECT_EQ(use.draw({G(7, "a"), second}, 10, 10, 20),
            "BT /E1 10 Tf\n"
            "1 0 0 1 10 20 Tm <0001> Tj\n"
            "1 0 0 1 16 19.5 Tm <0002> Tj\n"
            "ET\n");
  EXPECT_EQ(use.subset_id(7), 1);
  EXPECT_EQ(use.subset_id(9), 2);
  EXPECT_EQ(use.subset_id(0), 0);
  EXPECT_FALSE(use.subset_id(8));
}

TEST(FontUse, RepeatedLineAddsNothingAndWidthsListEachIdOnceAscending) {
  FontUse use(SyntheticUniFont(), "E1");
  const std::vector<ShapedGlyph> line = {G(4, "x"), G(2, "y"), G(4, "x"), G(1, "z")};
  const std::string first = use.draw(line, 12, 0, 0);
  const auto used = use.used();
  EXPECT_EQ(use.draw(line, 12, 0, 0), first);
  EXPECT_EQ(use.used(), used);
  ASSERT_EQ(used.size(), 3u);

  const auto dict = use.font_dict();
  ASSERT_TRUE(dict);
  const obj::Array& w = *Descendant(*dict).get("W")->as_array();
  // Face advances 600, 550, 550 for glyphs 4, 2, 1 at 1000 units per em.
  const obj::Array want = {obj::Object(1), obj::Object(obj::Array{obj::Object(600.0)}),
                           obj::Object(2), obj::Object(obj::Array{obj::Object(550.0)}),
                           obj::Object(3), obj::Object(obj::Array{obj::Object(550.0)})};
  EXPECT_EQ(w, want);
}

TEST(FontUse, EachTextOfAGlyphGetsACodeAndASubsetGlyphOfItsOwn) {
  FontUse use(SyntheticUniFont(), "E1");
  use.draw({G(3, "")}, 10, 0, 0);
  use.draw({G(3, "q")}, 10, 0, 0);
  use.draw({G(3, "r")}, 10, 0, 0);
  use.draw({G(3, "q")}, 10, 0, 0);
  using Entry = std::pair<std::uint16_t, std::string>;
  EXPECT_EQ(use.used(), (std::map<std::uint16_t, Entry>{{1, {3, ""}}, {2, {3, "q"}}, {3, {3, "r"}}}));
  EXPECT_EQ(use.subset_id(3), 1);
  const std::string cmap = use.to_unicode_cmap();
  EXPECT_EQ(cmap.find("<0001> <"), std::string::npos);
  EXPECT_NE(cmap.find("<0002> <0071>\n"), std::string::npos);
  EXPECT_NE(cmap.find("<0003> <0072>\n"), std::string::npos);
  const auto dict = use.font_dict();
  ASSERT_TRUE(dict);
  // Codes 2 and 3 are copies of glyph 3 in the subset, so codes stay glyph ids.
  EXPECT_EQ(*Descendant(*dict).get("CIDToGIDMap"), obj::Object::name("Identity"));
  const obj::Array want = {obj::Object(1), obj::Object(obj::Array{obj::Object(550.0)}),
                           obj::Object(2), obj::Object(obj::Array{obj::Object(550.0)}),
                           obj::Object(3), obj::Object(obj::Array{obj::Object(550.0)})};
  EXPECT_EQ(*Descendant(*dict).get("W"), obj::Object(want));
}

TEST(FontUse, AClusterOfSeveralGlyphsIsShownOnceWithItsWholeTextAndAdvance) {
  struct Case {
    const char* name;
    std::vector<ShapedGlyph> glyphs;
    std::uint16_t shown;  // the glyph that carries the text
  };
  const std::vector<Case> cases = {
      {"pre-base vowel first", {G(5, "ab", 300), G(4, "", 200)}, 5},
      {"mark without advance first", {G(1, "xy", 0), G(2, "", 500)}, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FontUse use(SyntheticUniFont(), "E1");
    const std::string content = use.draw(c.glyphs, 10, 0, 0);
    EXPECT_EQ(Count(content, " Tj\n"), 1u) << content;
    ASSERT_EQ(use.used().size(), 1u);
    EXPECT_EQ(use.used().begin()->second,
              (std::pair<std::uint16_t, std::string>{c.shown, c.glyphs[0].text}));
    const auto dict = use.font_dict();
    ASSERT_TRUE(dict);
    const obj::Array want = {obj::Object(1), obj::Object(obj::Array{obj::Object(500.0)})};
    EXPECT_EQ(*Descendant(*dict).get("W"), obj::Object(want));
  }
}

TEST(FontUse, CffGlyphsGetACodePerTextAsTrueTypeOnes) {
  UniFont font = SyntheticUniFont();
  font.has_cff = true;
  FontUse use(font, "E1");
  EXPECT_NE(use.draw({G(1234, "a"), G(7, "b"), G(1234, "c")}, 10, 0, 0)
                .find("<0001> Tj\n1 0 0 1 5 0 Tm <0002> Tj\n1 0 0 1 10 0 Tm <0003>"),
            std::string::npos);
  EXPECT_EQ(use.subset_id(1234), 1);
  using Entry = std::pair<std::uint16_t, std::string>;
  EXPECT_EQ(use.used(), (std::map<std::uint16_t, Entry>{{1, {1234, "a"}}, {2, {7, "b"}}, {3, {1234, "c"}}}));
}

// Real CFF faces where one glyph stands for two texts, or a cluster's shown glyph is also drawn
// alone: each code the content shows reads as its cluster's text, with its cluster's advance.
TEST(FontUse, CffCodesReadAsTheirClustersTextWithTheClustersAdvance) {
  struct Case {
    const char* family;
    std::string text;
  };
  const std::vector<Case> cases = {
      {"Noto Sans CJK JP", "\u2F00\u4E00"},         // a radical and its ideograph: one glyph
      {"Noto Sans CJK JP", "\u2F94\u8A00"},
      {"Noto Sans CJK JP", "\uF900\u8C48"},         // a compatibility ideograph
      {"Noto Sans CJK JP", "\u304C \u304B\u3099"},  // the shaper composes the second into the first
      {"Waree", "\u0E19 \u0E19\u0E49\u0E33"},       // the cluster's first glyph drawn alone first
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const auto font = InstalledFamily(c.family);
    ASSERT_TRUE(font) << c.family << " is installed by scripts/setup";
    ASSERT_TRUE(font->has_cff);
    const std::vector<ShapedGlyph> glyphs = unifont::shape_line(*font, c.text);
    // The clusters as the content should show them: a glyph with text and those without after it.
    std::vector<std::pair<std::string, double>> clusters;
    for (const ShapedGlyph& g : glyphs) {
      if (!g.text.empty() || clusters.empty()) clusters.emplace_back(g.text, 0);
      clusters.back().second += g.advance;
    }
    FontUse use(*font, "E1");
    const std::string content = use.draw(glyphs, 10, 0, 0);
    std::vector<std::uint16_t> codes;
    for (std::size_t at = content.find("> Tj"); at != std::string::npos; at = content.find("> Tj", at + 1))
      codes.push_back(static_cast<std::uint16_t>(std::stoul(content.substr(at - 4, 4), nullptr, 16)));
    ASSERT_EQ(codes.size(), clusters.size()) << content;
    std::set<std::uint16_t> face_glyphs;
    for (const std::uint16_t code : codes) face_glyphs.insert(use.used().at(code).first);
    EXPECT_LT(face_glyphs.size(), codes.size()) << "the case draws one glyph with two texts";

    const auto dict = use.font_dict();
    ASSERT_TRUE(dict);
    std::map<std::int64_t, double> widths;
    const obj::Array& w = *Descendant(*dict).get("W")->as_array();
    for (std::size_t i = 0; i + 1 < w.size(); i += 2)
      widths[*w[i].as_int()] = *w[i + 1].as_array()->at(0).as_real();
    const std::string cmap = use.to_unicode_cmap();
    for (std::size_t i = 0; i < codes.size(); ++i) {
      SCOPED_TRACE(clusters[i].first);
      EXPECT_EQ(use.used().at(codes[i]).second, clusters[i].first);
      EXPECT_NE(cmap.find("<" + Hex4(codes[i]) + "> <" + Utf16Hex(clusters[i].first) + ">\n"), std::string::npos)
          << cmap;
      EXPECT_NEAR(widths.at(codes[i]), 1000 * clusters[i].second / font->units_per_em, 1e-9);
    }
  }
}

TEST(FontUse, TjItemsAdjustOnlyWhereTheShapedAdvanceDiffersByMoreThanHalfAUnit) {
  FontUse use(SyntheticUniFont(), "E1");  // glyphs 1..3 advance 550 at 1000 units per em
  const auto line = use.tj_items({G(1, "a", 600), G(2, "b", 550.4), G(3, "c", 549)});
  const auto& [items, width, codes, outlines] = line;
  const obj::Array want = {obj::Object::string(std::string("\x00\x01", 2)), obj::Object(-50.0),
                           obj::Object::string(std::string("\x00\x02\x00\x03", 4)),
                           obj::Object(1.0)};
  EXPECT_EQ(items, want);
  EXPECT_DOUBLE_EQ(width, (600 + 550.4 + 549) / 1000.0);
  EXPECT_EQ(codes, 3u);
  EXPECT_TRUE(outlines.empty());
  EXPECT_EQ(use.used().size(), 3u);

  const auto plain = use.tj_items({G(2, "b", 550)});
  EXPECT_EQ(plain.items, obj::Array{obj::Object::string(std::string("\x00\x02", 2))});
  EXPECT_DOUBLE_EQ(plain.width, 0.55);

  // A cluster of two glyphs is one code of the whole advance: the array moves by it at once.
  const auto cluster = use.tj_items({G(5, "ab", 300), G(4, "", 200), G(1, "a", 600)});
  EXPECT_EQ(cluster.codes, 2u);
  const obj::Array cluster_want = {obj::Object::string(std::string("\x00\x04\x00\x01", 4)), obj::Object(-50.0)};
  EXPECT_EQ(cluster.items, cluster_want);
  EXPECT_EQ(use.used().at(4), (std::pair<std::uint16_t, std::string>{5, "ab"}));
}

TEST(FontUse, TjItemsOfNothingOrAnUnreadableFaceRecordNothing) {
  FontUse use(SyntheticUniFont(), "E1");
  const auto none = use.tj_items({});
  EXPECT_TRUE(none.items.empty());
  EXPECT_EQ(none.width, 0);

  FontUse broken(BrokenFont(), "E1");
  const auto b = broken.tj_items({G(1, "a")});
  EXPECT_TRUE(b.items.empty());
  EXPECT_EQ(b.width, 0);
  EXPECT_TRUE(broken.used().empty());
}

// --- FontUse: the Type0 font -----------------------------------------------------------------

TEST(FontUse, NothingDrawnGivesTheEmptyTagNoWidthsAndNoMappings) {
  FontUse use(SyntheticUniFont(), "E1");
  EXPECT_EQ(use.subset_tag(), "DEHNLM");
  const auto dict = use.font_dict();
  ASSERT_TRUE(dict);
  EXPECT_EQ(*Descendant(*dict).get("W"), obj::Object(obj::Array{}));
  EXPECT_EQ(use.to_unicode_cmap().find("bfchar"), std::string::npos);
  EXPECT_EQ(*dict->get("BaseFont"), obj::Object::name("DEHNLM+Synthetic-Regular"));
}

TEST(FontUse, SubsetTagHashesTheFaceGlyphIdsInSubsetOrder) {
  FontUse use(SyntheticUniFont(), "E1");
  use.draw({G(5, "a"), G(3, "b")}, 10, 0, 0);
  EXPECT_EQ(use.subset_tag(), "PHSSER");
}

TEST(FontUse, BaseFontNameDropsCharactersNamesCannotHold) {
  FontUse use(SyntheticUniFont("My Font (Bold)/[x]<y>%z"), "E1");
  const auto dict = use.font_dict();
  ASSERT_TRUE(dict);
  const obj::Object want = obj::Object::name("DEHNLM+MyFontBoldxyz");
  EXPECT_EQ(*dict->get("BaseFont"), want);
  EXPECT_EQ(*Descendant(*dict).get("BaseFont"), want);
  EXPECT_EQ(*Descendant(*dict).get("FontDescriptor")->as_dict()->get("FontName"), want);
}

TEST(FontUse, TrueTypeFontDictionaryHasTheKeysInOrder) {
  FontUse use(SyntheticUniFont(), "E1");
  use.draw({G(4, "x")}, 10, 0, 0);
  const auto dict = use.font_dict();
  ASSERT_TRUE(dict);
  EXPECT_EQ(Keys(*dict), (std::vector<std::string>{"Type", "Subtype", "BaseFont", "Encoding",
                                                   "DescendantFonts", "ToUnicode"}));
  EXPECT_EQ(*dict->get("Encoding"), obj::Object::name("Identity-H"));
  EXPECT_EQ(dict->get("ToUnicode")->as_stream()->dict.get_name("Filter"), "FlateDecode");

  const obj::Dict& cid = Descendant(*dict);
  EXPECT_EQ(Keys(cid), (std::vector<std::string>{"Type", "BaseFont", "CIDSystemInfo", "DW", "W",
                                                 "Subtype", "CIDToGIDMap", "FontDescriptor"}));
  EXPECT_EQ(*cid.get("Subtype"), obj::Object::name("CIDFontType2"));
  EXPECT_EQ(*cid.get("CIDToGIDMap"), obj::Object::name("Identity"));
  EXPECT_EQ(*cid.get("CIDSystemInfo"),
            obj::Object(obj::Dict()
                            .with("Registry", obj::Object::string("Adobe"))
                            .with("Ordering", obj::Object::string("Identity"))
                            .with("Supplement", obj::Object(0))));

  const obj::Dict& fd = *cid.get("FontDescriptor")->as_dict();
  EXPECT_EQ(Keys(fd), (std::vector<std::string>{"Type", "FontName", "Flags", "FontBBox",
                                                "ItalicAngle", "Ascent", "Descent", "CapHeight",
                                                "StemV", "FontFile2"}));
  EXPECT_EQ(*fd.get("FontBBox"), obj::Object(obj::Array{obj::Object(-100.0), obj::Object(-200.0),
                                                        obj::Object(1000.0), obj::Object(900.0)}));
  EXPECT_EQ(*fd.get("Ascent"), obj::Object(800.0));
  EXPECT_EQ(*fd.get("Descent"), obj::Object(-200.0));
  EXPECT_EQ(*fd.get("CapHeight"), obj::Object(800.0));
  EXPECT_EQ(fd.get("FontFile2")->as_stream()->dict.get_name("Filter"), "FlateDecode");
}

TEST(FontUse, MetricsScaleToThousandthsOfAnEm) {
  FontUse use(SyntheticUniFont("S", 2048, {1024, 2048}), "E1");
  use.draw({G(1, "x")}, 10, 0, 0);
  const auto dict = use.font_dict();
  ASSERT_TRUE(dict);
  const obj::Array want = {obj::Object(1), obj::Object(obj::Array{obj::Object(1000.0)})};
  EXPECT_EQ(*Descendant(*dict).get("W"), obj::Object(want));
  const obj::Dict& fd = *Descendant(*dict).get("FontDescriptor")->as_dict();
  EXPECT_DOUBLE_EQ(*fd.get("Ascent")->as_real(), 800 * 1000.0 / 2048);
}

TEST(FontUse, CffFontDictionaryEmbedsACidKeyedProgram) {
  auto font = InstalledFamily("Noto Sans CJK SC");
  ASSERT_TRUE(font) << "fonts-noto-cjk is installed by scripts/setup";
  ASSERT_TRUE(font->has_cff);
  FontUse use(*font, "E1");
  use.draw(unifont::shape_line(*font, "中文"), 10, 0, 0);
  const auto dict = use.font_dict();
  ASSERT_TRUE(dict);
  const obj::Dict& cid = Descendant(*dict);
  EXPECT_EQ(Keys(cid), (std::vector<std::string>{"Type", "BaseFont", "CIDSystemInfo", "DW", "W",
                                                 "Subtype", "FontDescriptor"}));
  EXPECT_EQ(*cid.get("Subtype"), obj::Object::name("CIDFontType0"));
  const obj::Dict& fd = *cid.get("FontDescriptor")->as_dict();
  EXPECT_FALSE(fd.contains("FontFile2"));
  ASSERT_TRUE(fd.contains("FontFile3"));
  EXPECT_EQ(fd.get("FontFile3")->as_stream()->dict.get_name("Subtype"), "CIDFontType0C");
}

TEST(FontUse, UnreadableFontGivesNoDictionary) {
  FontUse use(BrokenFont(), "E1");
  use.draw({G(1, "a")}, 10, 0, 0);
  EXPECT_FALSE(use.font_dict());
}

// --- FontUse: ToUnicode --------------------------------------------------------------------

TEST(FontUse, ToUnicodeIsTheFixedCMapWithOneLinePerMappedGlyph) {
  FontUse use(SyntheticUniFont(), "E1");
  use.draw({G(1, "A")}, 10, 0, 0);
  use.draw({G(2, "")}, 10, 0, 0);
  use.draw({G(3, "\xF0\x9F\x98\x80")}, 10, 0, 0);  // U+1F600
  EXPECT_EQ(use.to_unicode_cmap(),
            "/CIDInit /ProcSet findresource begin\n"
            "12 dict begin\n"
            "begincmap\n"
            "/CIDSystemInfo << /Registry (Adobe) /Ordering (UCS) /Supplement 0 >> def\n"
            "/CMapName /Quorsel-UCS def\n"
            "/CMapType 2 def\n"
            "1 begincodespacerange\n"
            "<0000> <FFFF>\n"
            "endcodespacerange\n"
            "2 beginbfchar\n"
            "<0001> <0041>\n"
            "<0003> <D83DDE00>\n"
            "endbfchar\n"
            "endcmap\n"
            "CMapName currentdict /CMap defineresource pop\n"
            "end\n"
            "end\n");
}

TEST(FontUse, ManyMappingsComeInBlocksOfAHundred) {
  FontUse use(SyntheticUniFont(), "E1");
  std::vector<ShapedGlyph> line;
  for (std::uint16_t g = 1; g <= 150; ++g) line.push_back(G(g, "a"));
  use.draw(line, 10, 0, 0);
  const std::string cmap = use.to_unicode_cmap();
  const auto first = cmap.find("100 beginbfchar\n");
  const auto second = cmap.find("50 beginbfchar\n");
  ASSERT_NE(first, std::string::npos);
  ASSERT_NE(second, std::string::npos);
  EXPECT_LT(first, second);
  EXPECT_EQ(Count(cmap, "beginbfchar"), 2u);
  EXPECT_EQ(Count(cmap, "endbfchar"), 2u);
  EXPECT_NE(cmap.find("<0064> <0061>\nendbfchar\n50 beginbfchar\n<0065> <0061>\n"),
            std::string::npos);
  EXPECT_EQ(Count(cmap, "> <0061>\n"), 150u);
}

// The codes a line shows as text, in the order of the content, each with its x.
struct PlacedCode {
  double x = 0;
  std::uint16_t code = 0;
};
std::vector<PlacedCode> PlacedCodes(const std::string& content) {
  std::vector<PlacedCode> out;
  std::istringstream in(content);
  for (std::string line; std::getline(in, line);) {
    double a = 0, b = 0, c = 0, d = 0, x = 0, y = 0;
    unsigned code = 0;
    if (std::sscanf(line.c_str(), "%lf %lf %lf %lf %lf %lf Tm <%4X> Tj", &a, &b, &c, &d, &x, &y,
                    &code) == 7)
      out.push_back({x, static_cast<std::uint16_t>(code)});
  }
  return out;
}

TEST(FontUse, LigatureMapsToAllCharactersOfItsCluster) {
  auto font = InstalledFamily("DejaVu Sans");
  if (!font) GTEST_SKIP() << "fonts-dejavu-core not installed";
  // Lam followed by alef always forms one ligature glyph in Arabic shaping; right to left, the
  // ligature stands for the lam and an empty glyph after it for the alef.
  const auto glyphs = unifont::shape_line(*font, "\u0644\u0627");
  ASSERT_EQ(glyphs.size(), 1u);
  FontUse use(*font, "E1");
  use.draw(glyphs, 10, 0, 0);
  EXPECT_NE(use.to_unicode_cmap().find("<0001> <0644>\n"), std::string::npos)
      << use.to_unicode_cmap();
  EXPECT_NE(use.to_unicode_cmap().find("<0002> <0627>\n"), std::string::npos)
      << use.to_unicode_cmap();
  // A left-to-right ligature keeps all its characters on its one code.
  FontUse ltr(*font, "E1");
  ltr.draw({G(glyphs[0].glyph, "fi", 600)}, 10, 0, 0);
  EXPECT_NE(ltr.to_unicode_cmap().find("<0001> <00660069>\n"), std::string::npos)
      << ltr.to_unicode_cmap();
}

// Right to left, readers reverse a code's text with its word: every code stands for one
// character, the base's first, and the line is written in logical order.
TEST(FontUse, RightToLeftCodesStandForOneCharacterEachInTypedOrder) {
  struct Case {
    const char* name;
    std::string_view family;
    std::string text;
    std::vector<std::string> codes;  // the text of each code shown, in content order
  };
  const std::vector<Case> cases = {
      {"letter with a mark", "DejaVu Sans", "\u0628\u0650", {"\u0628", "\u0650"}},
      {"shadda and fatha", "Noto Naskh Arabic", "\u0645\u064E\u0651",
       {"\u0645", "\u064E", "\u0651"}},
      {"two letters", "DejaVu Sans", "\u0628\u062A", {"\u0628", "\u062A"}},
      // The alef of lam-alef is a glyph of no advance of its own, a cluster apart.
      {"zero-width alef", "Noto Naskh Arabic", "\u0644\u0627", {"\u0644", "\u0627"}},
      {"shin with qamats and dot", "Noto Sans Hebrew", "\u05E9\u05B8\u05C1",
       {"\u05E9", "\u05B8", "\u05C1"}},
      {"a word", "Noto Naskh Arabic", "\u0627\u0644\u0639\u0631\u0628\u064A\u0651\u0629",
       {"\u0627", "\u0644", "\u0639", "\u0631", "\u0628", "\u064A", "\u0651", "\u0629"}},
      // Left to right nothing changes: one code for the cluster's whole text.
      {"left-to-right base and mark", "DejaVu Sans", "q\u0301", {"q\u0301"}},
      {"pre-base vowel", "Noto Sans Devanagari", "\u0939\u093F", {"\u0939\u093F"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto font = InstalledFamily(c.family);
    ASSERT_TRUE(font) << c.family << " not installed";
    FontUse use(*font, "E1");
    const std::string content = use.draw(unifont::shape_line(*font, c.text), 10, 100, 0);
    std::vector<std::string> texts;
    for (const PlacedCode& s : PlacedCodes(content)) texts.push_back(use.used().at(s.code).second);
    EXPECT_EQ(texts, c.codes) << content;
  }
}

TEST(FontUse, MarkCarriersAreEmptyZeroWidthCodesJustLeftOfTheirBase) {
  auto font = InstalledFamily("DejaVu Sans");
  ASSERT_TRUE(font) << "fonts-dejavu-core not installed";
  const auto glyphs = unifont::shape_line(*font, "\u0628\u0650\u0651");
  FontUse use(*font, "E1");
  const std::vector<PlacedCode> shown = PlacedCodes(use.draw(glyphs, 10, 100, 0));
  ASSERT_EQ(shown.size(), 3u);
  const std::uint16_t space = unifont::shape_line(*font, " ").at(0).glyph;
  for (std::size_t i = 1; i < shown.size(); ++i) {
    EXPECT_EQ(use.used().at(shown[i].code).first, space);
    EXPECT_LT(shown[i].x, shown[i - 1].x) << "each carrier left of the one before";
    EXPECT_GT(shown[i].x, shown[0].x - 0.5) << "and close to its base (10 points here)";
  }
  const auto dict = use.font_dict();
  ASSERT_TRUE(dict);
  const obj::Array& w = *Descendant(*dict).get("W")->as_array();
  ASSERT_EQ(w.size(), 6u);
  EXPECT_GT(*w[1].as_array()->at(0).as_real(), 0);
  EXPECT_EQ(*w[3].as_array()->at(0).as_real(), 0);
  EXPECT_EQ(*w[5].as_array()->at(0).as_real(), 0);
}

// Where a TJ array shows each code (em from its start, char spacing `tc` after every code),
// with the codes' widths from the font's W array; and where it ends.
struct TjPlace {
  double x = 0;
  std::uint16_t code = 0;
};
std::pair<std::vector<TjPlace>, double> TjPlaces(const FontUse::TjLine& line, const obj::Dict& font,
                                                 double tc) {
  std::map<std::uint16_t, double> widths;
  const obj::Array& w = *Descendant(font).get("W")->as_array();
  for (std::size_t i = 0; i + 1 < w.size(); i += 2)
    widths[static_cast<std::uint16_t>(*w[i].as_int())] = *w[i + 1].as_array()->at(0).as_real() / 1000;
  std::vector<TjPlace> out;
  double x = 0;
  for (const obj::Object& item : line.items) {
    if (const auto* n = item.as_real()) {
      x -= *n / 1000;
      continue;
    }
    const std::string& codes = *item.as_string();
    for (std::size_t i = 0; i + 1 < codes.size(); i += 2) {
      const auto code = static_cast<std::uint16_t>(static_cast<unsigned char>(codes[i]) << 8 |
                                                   static_cast<unsigned char>(codes[i + 1]));
      out.push_back({x, code});
      x += widths.at(code) + tc;
    }
  }
  return {out, x};
}

TEST(FontUse, TjItemsWriteRightToLeftTextAsDrawDoesAndEndAtTheLineEnd) {
  auto font = InstalledFamily("DejaVu Sans");
  ASSERT_TRUE(font) << "fonts-dejavu-core not installed";
  // beh with kasra and shadda, then teh: visually teh, then beh with its marks.
  const auto glyphs = unifont::shape_line(*font, "\u0628\u0650\u0651\u062A");
  for (const double tc : {0.0, 0.1}) {
    SCOPED_TRACE(tc);
    FontUse use(*font, "E1");
    const auto line = use.tj_items(glyphs, tc);
    const auto dict = use.font_dict();
    ASSERT_TRUE(dict);
    const auto [places, end] = TjPlaces(line, *dict, tc);
    std::vector<std::string> texts;
    for (const TjPlace& p : places) texts.push_back(use.used().at(p.code).second);
    EXPECT_EQ(texts, (std::vector<std::string>{"\u0628", "\u0650", "\u0651", "\u062A"}));
    ASSERT_EQ(places.size(), 4u);
    EXPECT_EQ(line.codes, 4u);
    // teh first on the line (no codes before it), beh after it (one code before it).
    EXPECT_NEAR(places[3].x, 0, 1e-9);
    const double beh = places[0].x;
    EXPECT_GT(beh, 0.2);
    EXPECT_LT(places[1].x, beh);
    EXPECT_LT(places[2].x, places[1].x);
    EXPECT_GT(places[2].x, beh - 0.05) << "the carriers stay close to their base";
    EXPECT_NEAR(end, line.width + tc * 4, 1e-9);
    // The marks' ink is filled from the base's start, after teh's code.
    ASSERT_FALSE(line.outlines.empty());
    for (const auto& o : line.outlines) EXPECT_EQ(o.codes_before, 1u);
  }
}

TEST(FontUse, MarkCarriersNeedACopyOfAnEmptyGlyph) {
  auto dejavu = InstalledFamily("DejaVu Sans");
  ASSERT_TRUE(dejavu) << "fonts-dejavu-core not installed";
  FontUse with_space(*dejavu, "E1");
  ASSERT_EQ(PlacedCodes(with_space.draw(unifont::shape_line(*dejavu, "\u0628\u0650"), 10, 0, 0)).size(), 2u);
  // The synthetic face maps no space, in either outline kind: one code for the whole
  // cluster, as left to right.
  for (const bool cff : {true, false}) {
    SCOPED_TRACE(cff ? "CFF" : "TrueType");
    UniFont font = SyntheticUniFont();
    font.has_cff = cff;
    FontUse use(font, "E1");
    ShapedGlyph mark = G(1, "\u0628\u0650", 0), base = G(2, "", 500);
    mark.rtl = base.rtl = true;
    const std::vector<PlacedCode> shown = PlacedCodes(use.draw({mark, base}, 10, 0, 0));
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(use.used().at(shown[0].code), (std::pair<std::uint16_t, std::string>{2, mark.text}));
  }
}

// --- LineFont --------------------------------------------------------------------------------

TEST(LineFont, Latin1TextUsesTheStandardFontWithoutAskingTheFontDatabase) {
  // A character set no other test asks for, so the cache shows whether the database was asked.
  const std::string_view text = "\u00DE\u00E9\u00DF \u00B5\u00A9 qj";
  const LineFont line = LineFont::for_text(metrics::StdFont::Times, text, "E1");
  ASSERT_FALSE(line.is_embedded());
  EXPECT_EQ(line.standard()->font, metrics::StdFont::Times);
  EXPECT_FALSE(unifont::cached_font(text));

  const std::string_view greek = "\u00DE\u00E9\u00DF \u00B5\u00A9 qj \u03A9";
  (void)LineFont::for_text(metrics::StdFont::Times, greek, "E1");
  EXPECT_TRUE(unifont::cached_font(greek));
}

TEST(LineFont, TextAboveLatin1GetsAnEmbeddedFontUnderTheGivenName) {
  const LineFont line = LineFont::for_text(metrics::StdFont::Helvetica, "Привет", "Fx");
  if (!line.is_embedded()) GTEST_SKIP() << "no installed font covers Cyrillic";
  EXPECT_EQ(line.embedded()->name(), "Fx");
  EXPECT_TRUE(unifont::covers(line.embedded()->font(), "Привет"));
}

TEST(LineFont, UncoveredCharacterIsNamedAndDrawnAsTheMissingGlyphStillMappedToItself) {
  // An unassigned code point (plane 5) that no installed font maps.
  const std::string text = "a\U00050000";
  EXPECT_EQ(LineFont::missing_characters(text), std::vector<char32_t>{U'\U00050000'});
  LineFont line = LineFont::for_text(metrics::StdFont::Helvetica, text, "E1");
  ASSERT_TRUE(line.is_embedded()) << "the face that covers 'a'";
  const std::string content = line.show("F1", text, 12, 1, 2);
  EXPECT_EQ(content.find('?'), std::string::npos) << content;
  EXPECT_TRUE(line.resources());
  EXPECT_NE(line.embedded()->to_unicode_cmap().find("> <D900DC00>\n"), std::string::npos)
      << line.embedded()->to_unicode_cmap();
}

TEST(LineFont, StandardLineEscapesTextForWinAnsi) {
  LineFont line(LineFont::Standard{metrics::StdFont::Helvetica});
  EXPECT_EQ(line.show("F1", "Grüße (x) \\", 12.5, 72, 700.25),
            "BT /F1 12.5 Tf 72 700.25 Td (Gr\\374\\337e \\(x\\) \\\\) Tj ET\n");
  EXPECT_DOUBLE_EQ(line.width("Grüße", 10), metrics::StdFont(metrics::StdFont::Helvetica)
                                                  .text_width("Grüße", 10));
  EXPECT_EQ(line.wrap("one two three", 10, 30),
            metrics::wrap(metrics::StdFont::Helvetica, "one two three", 10, 30));
}

TEST(LineFont, EmbeddedLineIsShapedDrawnAndMeasuredWithTheFace) {
  auto font = InstalledFamily("DejaVu Sans");
  if (!font) GTEST_SKIP() << "fonts-dejavu-core not installed";
  LineFont line(LineFont::Embedded{FontUse(*font, "E7")});
  const std::string text = "Ωμέγα αβγ";
  const auto glyphs = unifont::shape_line(*font, text);
  FontUse reference(*font, "E7");
  EXPECT_EQ(line.show("F1", text, 12, 5, 6), reference.draw(glyphs, 12, 5, 6));
  EXPECT_EQ(line.embedded()->used(), reference.used());

  double sum = 0;
  for (const auto& g : glyphs) sum += g.advance;
  EXPECT_DOUBLE_EQ(line.width(text, 12), 12 * sum / font->units_per_em);
  EXPECT_EQ(line.wrap(text, 12, 40), unifont::wrap(*font, text, 12, 40));

  const auto res = line.resources();
  ASSERT_TRUE(res);
  ASSERT_EQ(res->size(), 1u);
  EXPECT_EQ(res->at(0).first, "E7");
  EXPECT_EQ(res->at(0).second, *reference.font_dict());
}

TEST(LineFont, ResourceIsNoneWhenTheSubsetCannotBeMade) {
  LineFont line(LineFont::Embedded{FontUse(BrokenFont(), "E1")});
  EXPECT_FALSE(line.resources());
}

}  // namespace
