#include <gtest/gtest.h>

#include <ft2build.h>
#include FT_FREETYPE_H

#include <cstdint>
#include <string>
#include <vector>

#include "ocr/glyphless.h"
#include "pdf_fixture.h"

namespace quorsel_ocr {
namespace {

namespace qt = quorsel_core::testing;
namespace obj = quorsel_core::obj;

std::uint32_t be32(const std::vector<std::uint8_t>& b, std::size_t at) {
  return (std::uint32_t{b[at]} << 24) | (std::uint32_t{b[at + 1]} << 16) | (std::uint32_t{b[at + 2]} << 8) | b[at + 3];
}
std::uint16_t be16(const std::vector<std::uint8_t>& b, std::size_t at) {
  return static_cast<std::uint16_t>((b[at] << 8) | b[at + 1]);
}
std::uint32_t sum_words(const std::vector<std::uint8_t>& b, std::size_t from, std::size_t length) {
  std::uint32_t sum = 0;
  for (std::size_t i = 0; i < length; i += 4) {
    std::uint32_t w = 0;
    for (std::size_t k = 0; k < 4; ++k) w = (w << 8) | (i + k < length ? b[from + i + k] : 0u);
    sum += w;
  }
  return sum;
}

PageWord word_of(std::string text) {
  PageWord w;
  w.text = std::move(text);
  return w;
}

TEST(GlyphlessProgram, TableDirectoryAndChecksums) {
  const std::vector<std::uint8_t> font = glyphless::font();
  ASSERT_EQ(font.size(), 620u);
  EXPECT_EQ(font, glyphless::font());
  EXPECT_EQ(sum_words(font, 0, font.size()), 0xB1B0AFBAu);
  EXPECT_EQ(be32(font, 0), 0x00010000u);
  EXPECT_EQ(be16(font, 4), 10);
  EXPECT_EQ(be16(font, 6), 128);
  EXPECT_EQ(be16(font, 8), 3);
  EXPECT_EQ(be16(font, 10), 32);
  struct Table {
    const char* tag;
    std::uint32_t offset;
    std::uint32_t length;
  };
  const Table tables[] = {{"OS/2", 172, 86}, {"cmap", 260, 36}, {"glyf", 296, 4},  {"head", 300, 54},
                          {"hhea", 356, 36}, {"hmtx", 392, 8},  {"loca", 400, 6}, {"maxp", 408, 32},
                          {"name", 440, 146}, {"post", 588, 32}};
  for (std::size_t i = 0; i < 10; ++i) {
    const std::size_t rec = 12 + 16 * i;
    EXPECT_EQ(std::string(font.begin() + static_cast<std::ptrdiff_t>(rec), font.begin() + static_cast<std::ptrdiff_t>(rec + 4)),
              tables[i].tag);
    EXPECT_EQ(be32(font, rec + 8), tables[i].offset) << tables[i].tag;
    EXPECT_EQ(be32(font, rec + 12), tables[i].length) << tables[i].tag;
    std::vector<std::uint8_t> data(font.begin() + tables[i].offset, font.begin() + tables[i].offset + tables[i].length);
    // The head record's checksum is the one computed while checkSumAdjustment was 0.
    if (std::string(tables[i].tag) == "head") data[8] = data[9] = data[10] = data[11] = 0;
    EXPECT_EQ(be32(font, rec + 4), sum_words(data, 0, data.size())) << tables[i].tag;
  }
  // head: magic number, units per em, bounding box; name: the family name in UTF-16.
  EXPECT_EQ(be32(font, 300 + 12), 0x5F0F3CF5u);
  EXPECT_EQ(be16(font, 300 + 18), 1000);
  EXPECT_EQ(static_cast<std::int16_t>(be16(font, 300 + 38)), -200);
  EXPECT_EQ(be16(font, 440 + 54), 'G');
  EXPECT_EQ(be16(font, 440 + 54 + 24), 't');
}

TEST(GlyphlessProgram, FreeTypeOpensItWithTwoBlankGlyphs) {
  const std::vector<std::uint8_t> font = glyphless::font();
  FT_Library lib = nullptr;
  ASSERT_EQ(FT_Init_FreeType(&lib), 0);
  FT_Face face = nullptr;
  ASSERT_EQ(FT_New_Memory_Face(lib, font.data(), static_cast<FT_Long>(font.size()), 0, &face), 0);
  EXPECT_EQ(face->num_glyphs, 2);
  EXPECT_EQ(face->units_per_EM, 1000);
  EXPECT_STREQ(face->family_name, "GlyphLessFont");
  EXPECT_EQ(face->ascender, 800);
  EXPECT_EQ(face->descender, -200);
  for (FT_UInt g = 0; g < 2; ++g) {
    ASSERT_EQ(FT_Load_Glyph(face, g, FT_LOAD_NO_SCALE), 0);
    EXPECT_EQ(face->glyph->metrics.horiAdvance, 500);
    EXPECT_EQ(face->glyph->outline.n_points, 0);
  }
  FT_Done_Face(face);
  FT_Done_FreeType(lib);
}

constexpr std::size_t kHeader = 235;
constexpr std::size_t kTrailer = 62;

TEST(GlyphlessToUnicode, EntriesAndBlocks) {
  const std::string empty = glyphless::to_unicode({});
  ASSERT_EQ(empty.size(), kHeader + kTrailer);
  EXPECT_EQ(empty.substr(0, 37), "/CIDInit /ProcSet findresource begin\n");
  EXPECT_EQ(empty.substr(kHeader), "endcmap\nCMapName currentdict /CMap defineresource pop\nend\nend\n");
  const std::vector<PageWord> no_chars{word_of(""), word_of("")};
  EXPECT_EQ(glyphless::to_unicode(no_chars), empty);

  struct Case {
    std::vector<std::string> texts;
    std::string body;  // between header and trailer
  };
  const Case cases[] = {
      {{"\xC3\xA9"}, "1 beginbfchar\n<00E9> <00E9>\nendbfchar\n"},
      // A repeated character gives one entry, in code order whatever the text order.
      {{"baab", "b"}, "2 beginbfchar\n<0061> <0061>\n<0062> <0062>\nendbfchar\n"},
      {{"\xF0\x9F\x98\x80"}, "1 beginbfchar\n<D83D> <D83DDE00>\nendbfchar\n"},
      // Two characters sharing a high surrogate: the one met last owns the entry.
      {{"\xF0\x9F\x98\x80", "\xF0\x9F\x98\x81"}, "1 beginbfchar\n<D83D> <D83DDE01>\nendbfchar\n"},
      {{"A\xF0\x9F\x98\x80" "B"}, "3 beginbfchar\n<0041> <0041>\n<0042> <0042>\n<D83D> <D83DDE00>\nendbfchar\n"},
  };
  for (const Case& c : cases) {
    std::vector<PageWord> words;
    for (const auto& t : c.texts) words.push_back(word_of(t));
    const std::string text = glyphless::to_unicode(words);
    ASSERT_GE(text.size(), kHeader + kTrailer);
    EXPECT_EQ(text.substr(0, kHeader), empty.substr(0, kHeader));
    EXPECT_EQ(text.substr(kHeader, text.size() - kHeader - kTrailer), c.body) << c.texts.front();
  }

  // 250 distinct codes: blocks of 100, 100 and 50, in ascending code order.
  std::u32string chars;
  for (char32_t c = 0x100; c < 0x100 + 250; ++c) chars += c;
  const std::vector<PageWord> many{word_of(qt::utf8_of(chars))};
  const std::string text = glyphless::to_unicode(many);
  const auto lines = qt::lines_of(text);
  std::vector<std::string> counts;
  for (const auto& l : lines)
    if (l.find("beginbfchar") != std::string::npos) counts.push_back(l);
  EXPECT_EQ(counts, (std::vector<std::string>{"100 beginbfchar", "100 beginbfchar", "50 beginbfchar"}));
  EXPECT_EQ(qt::count(text, "endbfchar"), 3u);
  EXPECT_NE(text.find("<0100> <0100>\n<0101> <0101>"), std::string::npos);
  EXPECT_NE(text.find("<0163> <0163>\nendbfchar\n100 beginbfchar\n<0164> <0164>"), std::string::npos);
  EXPECT_NE(text.find("<01F9> <01F9>\nendbfchar\nendcmap"), std::string::npos);
}

TEST(GlyphlessFont, ObjectsInOrderWithTheCidFontMovedOut) {
  auto opened = qt::open_for_edit(qt::page_document(1));
  ASSERT_TRUE(opened.edit);
  auto& edit = *opened.edit;
  const std::uint32_t n = edit.update().next_free();
  const std::vector<PageWord> words{word_of("Hi")};
  const obj::ObjRef font = glyphless_font(edit, words);
  EXPECT_EQ(font, (obj::ObjRef{n + 3, 0}));
  EXPECT_EQ(edit.update().next_free(), n + 5);

  const auto program = edit.update().get({n, 0});
  ASSERT_TRUE(program && program->as_stream());
  EXPECT_EQ(program->as_stream()->dict.get("Length1")->as_int() ? *program->as_stream()->dict.get("Length1")->as_int() : 0, 620);
  EXPECT_EQ(program->as_stream()->dict.get_name("Filter"), "FlateDecode");

  const auto type0 = edit.dict(font);
  ASSERT_TRUE(type0);
  EXPECT_EQ(type0->get_name("Subtype"), "Type0");
  EXPECT_EQ(type0->get_name("Encoding"), "Identity-H");
  EXPECT_EQ(*type0->get("ToUnicode"), obj::Object(obj::ObjRef{n + 2, 0}));
  const obj::Array* kids = type0->get("DescendantFonts")->as_array();
  ASSERT_TRUE(kids && kids->size() == 1);
  EXPECT_EQ((*kids)[0], obj::Object(obj::ObjRef{n + 4, 0}));
  const auto cid = edit.dict({n + 4, 0});
  ASSERT_TRUE(cid);
  EXPECT_EQ(cid->get_name("Subtype"), "CIDFontType2");
  EXPECT_EQ(*cid->get("DW"), obj::Object(500));
  EXPECT_EQ(*cid->get("CIDToGIDMap"), obj::Object(obj::ObjRef{n + 1, 0}));
  EXPECT_FALSE(cid->contains("W"));
  const obj::Dict* desc = cid->get("FontDescriptor")->as_dict();
  ASSERT_TRUE(desc);
  EXPECT_EQ(*desc->get("FontFile2"), obj::Object(obj::ObjRef{n, 0}));
  EXPECT_EQ(*desc->get("Flags"), obj::Object(5));

  // Written and read back: the map sends every CID to glyph 1, the ToUnicode map holds H and i.
  auto bytes = std::move(edit).finish();
  ASSERT_TRUE(bytes);
  const auto doc = qt::must_open(*bytes);
  const auto map = doc.stream_data({n + 1, 0});
  ASSERT_TRUE(map);
  ASSERT_EQ(map->size(), 131072u);
  bool all_one = true;
  for (std::size_t i = 0; i < map->size(); i += 2) all_one = all_one && (*map)[i] == 0 && (*map)[i + 1] == 1;
  EXPECT_TRUE(all_one);
  const auto cmap = doc.stream_data({n + 2, 0});
  ASSERT_TRUE(cmap);
  EXPECT_EQ(qt::text_of(*cmap), glyphless::to_unicode(words));
  const auto program_data = doc.stream_data({n, 0});
  ASSERT_TRUE(program_data);
  EXPECT_EQ(*program_data, glyphless::font());
}

}  // namespace
}  // namespace quorsel_ocr
