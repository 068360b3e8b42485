#include "core/text/font_subset.h"
#include "text/font_fixture.h"

#include <gtest/gtest.h>

#include <harfbuzz/hb.h>

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_CID_H

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <ostream>
#include <random>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace {

namespace font_subset = quorsel_core::font_subset;
using quorsel_core::testing::Put16;
using quorsel_core::testing::Put32;
using Bytes = std::vector<std::uint8_t>;
using Remap = std::unordered_map<std::uint16_t, std::uint16_t>;

const char* const kDejaVu = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
const char* const kLiberation = "/usr/share/fonts/truetype/liberation2/LiberationSans-Regular.ttf";
const char* const kNotoCjk = "/usr/share/fonts/opentype/noto/NotoSansCJK-Regular.ttc";
constexpr std::uint32_t kNotoCjkSc = 2;  // face index of Noto Sans CJK SC in the collection

std::optional<Bytes> ReadFont(const char* path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// --- Reading sfnt data back, independently of the code under test ------------------------------

std::uint32_t Be(std::span<const std::uint8_t> d, std::size_t at, int n) {
  std::uint32_t v = 0;
  for (int i = 0; i < n; ++i) v = v << 8 | d[at + static_cast<std::size_t>(i)];
  return v;
}

struct Sfnt {
  std::uint32_t version = 0;
  std::map<std::string, std::pair<std::uint32_t, std::span<const std::uint8_t>>> tables;  // checksum, data
};

Sfnt ReadSfnt(std::span<const std::uint8_t> d, std::size_t dir = 0) {
  Sfnt s;
  s.version = Be(d, dir, 4);
  const std::uint32_t count = Be(d, dir + 4, 2);
  for (std::uint32_t i = 0; i < count; ++i) {
    const std::size_t rec = dir + 12 + 16 * i;
    const std::string tag(reinterpret_cast<const char*>(&d[rec]), 4);
    s.tables[tag] = {Be(d, rec + 4, 4), d.subspan(Be(d, rec + 8, 4), Be(d, rec + 12, 4))};
  }
  return s;
}

std::uint32_t Sum(std::span<const std::uint8_t> d) {
  std::uint32_t sum = 0;
  for (std::size_t i = 0; i < d.size(); i += 4)
    for (std::size_t j = 0; j < 4; ++j)
      sum += (i + j < d.size() ? std::uint32_t{d[i + j]} : 0) << (24 - 8 * j);
  return sum;
}

// The glyph's bytes as the loca and glyf tables of a TrueType font give them.
std::span<const std::uint8_t> GlyphBytes(const Sfnt& s, std::uint16_t g) {
  const auto head = s.tables.at("head").second;
  const auto loca = s.tables.at("loca").second;
  const bool wide = Be(head, 50, 2) == 1;
  const std::size_t a = wide ? Be(loca, 4 * g, 4) : 2 * Be(loca, 2 * g, 2);
  const std::size_t b = wide ? Be(loca, 4 * g + 4, 4) : 2 * Be(loca, 2 * g + 2, 2);
  return s.tables.at("glyf").second.subspan(a, b - a);
}

// Component glyph ids of a composite glyph (none for a simple one).
std::vector<std::uint16_t> Components(std::span<const std::uint8_t> glyph) {
  std::vector<std::uint16_t> out;
  if (glyph.size() < 10 || !(Be(glyph, 0, 2) & 0x8000)) return out;
  for (std::size_t at = 10;;) {
    const std::uint32_t flags = Be(glyph, at, 2);
    out.push_back(static_cast<std::uint16_t>(Be(glyph, at + 2, 2)));
    at += 4 + ((flags & 1) ? 4 : 2) + ((flags & 8) ? 2 : (flags & 0x40) ? 4 : (flags & 0x80) ? 8 : 0);
    if (!(flags & 0x20)) return out;
  }
}

// --- A face as HarfBuzz reads it: outlines, advances, glyph ids ----------------------------------

class Face {
 public:
  Face(std::span<const std::uint8_t> data, unsigned index) {
    blob_ = hb_blob_create(reinterpret_cast<const char*>(data.data()),
                           static_cast<unsigned>(data.size()), HB_MEMORY_MODE_READONLY, nullptr,
                           nullptr);
    face_ = hb_face_create(blob_, index);
    font_ = hb_font_create(face_);
  }
  ~Face() {
    hb_font_destroy(font_);
    hb_face_destroy(face_);
    hb_blob_destroy(blob_);
  }
  Face(const Face&) = delete;
  Face& operator=(const Face&) = delete;

  unsigned glyph_count() const { return hb_face_get_glyph_count(face_); }
  int advance(std::uint16_t g) const { return hb_font_get_glyph_h_advance(font_, g); }
  std::uint16_t glyph_of(char32_t c) const {
    hb_codepoint_t g = 0;
    return hb_font_get_nominal_glyph(font_, c, &g) ? static_cast<std::uint16_t>(g) : 0;
  }
  // The glyph's outline as drawing commands in font units (components resolved).
  std::string outline(std::uint16_t g) const {
    static hb_draw_funcs_t* const funcs = [] {
      hb_draw_funcs_t* f = hb_draw_funcs_create();
      hb_draw_funcs_set_move_to_func(
          f, [](hb_draw_funcs_t*, void* d, hb_draw_state_t*, float x, float y, void*) {
            *static_cast<std::string*>(d) += "M" + std::to_string(x) + "," + std::to_string(y);
          }, nullptr, nullptr);
      hb_draw_funcs_set_line_to_func(
          f, [](hb_draw_funcs_t*, void* d, hb_draw_state_t*, float x, float y, void*) {
            *static_cast<std::string*>(d) += "L" + std::to_string(x) + "," + std::to_string(y);
          }, nullptr, nullptr);
      hb_draw_funcs_set_quadratic_to_func(
          f, [](hb_draw_funcs_t*, void* d, hb_draw_state_t*, float, float, float x, float y,
                void*) {
            *static_cast<std::string*>(d) += "Q" + std::to_string(x) + "," + std::to_string(y);
          }, nullptr, nullptr);
      hb_draw_funcs_set_cubic_to_func(
          f, [](hb_draw_funcs_t*, void* d, hb_draw_state_t*, float, float, float, float, float x,
                float y, void*) {
            *static_cast<std::string*>(d) += "C" + std::to_string(x) + "," + std::to_string(y);
          }, nullptr, nullptr);
      hb_draw_funcs_set_close_path_func(
          f, [](hb_draw_funcs_t*, void* d, hb_draw_state_t*, void*) {
            *static_cast<std::string*>(d) += "Z";
          }, nullptr, nullptr);
      return f;
    }();
    std::string out;
    hb_font_get_glyph_shape(font_, g, funcs, &out);
    return out;
  }

 private:
  hb_blob_t* blob_ = nullptr;
  hb_face_t* face_ = nullptr;
  hb_font_t* font_ = nullptr;
};

void ExpectValidChecksums(std::span<const std::uint8_t> font) {
  const Sfnt s = ReadSfnt(font);
  ASSERT_TRUE(s.tables.contains("head"));
  for (const auto& [tag, entry] : s.tables) {
    if (tag == "head") {
      Bytes head(entry.second.begin(), entry.second.end());
      ASSERT_GE(head.size(), 12u);
      // checkSumAdjustment is summed as zero.
      for (std::size_t i = 8; i < 12; ++i) head[i] = 0;
      EXPECT_EQ(entry.first, Sum(head)) << tag;
    } else {
      EXPECT_EQ(entry.first, Sum(entry.second)) << tag;
    }
  }
  EXPECT_EQ(Sum(font), 0xB1B0AFBAu) << "checkSumAdjustment";
}

// --- A small TrueType font built in the test: exact control over composites -------------------

// One closed triangle whose corner depends on `n`, so every glyph's outline is distinct.
Bytes Simple(int n) {
  Bytes g;
  Put16(g, 1);
  for (const int v : {0, 0, 100 + n, 100 + n}) Put16(g, static_cast<unsigned>(v));
  Put16(g, 2);  // endPtsOfContours
  Put16(g, 0);  // no instructions
  g.insert(g.end(), {1, 1, 1});  // on-curve, 16-bit coordinates
  for (const int v : {0, 100 + n, -(100 + n)}) Put16(g, static_cast<unsigned>(v) & 0xFFFF);
  for (const int v : {0, 0, 100 + n}) Put16(g, static_cast<unsigned>(v) & 0xFFFF);
  return g;
}

Bytes Composite(const std::vector<std::uint16_t>& parts) {
  Bytes g;
  Put16(g, 0xFFFF);  // numberOfContours -1
  for (const int v : {0, 0, 500, 500}) Put16(g, static_cast<unsigned>(v));
  for (std::size_t i = 0; i < parts.size(); ++i) {
    // ARG_1_AND_2_ARE_WORDS | ARGS_ARE_XY_VALUES, MORE_COMPONENTS but for the last
    Put16(g, 0x0003 | (i + 1 < parts.size() ? 0x0020 : 0));
    Put16(g, parts[i]);
    Put16(g, static_cast<unsigned>(10 * i));
    Put16(g, 0);
  }
  return g;
}

Bytes SyntheticFontFile(const std::vector<Bytes>& glyphs) {
  std::map<std::string, Bytes> t;
  Bytes& head = t["head"];
  Put32(head, 0x00010000);
  Put32(head, 0x00010000);
  Put32(head, 0);
  Put32(head, 0x5F0F3CF5);
  Put16(head, 0);
  Put16(head, 1000);
  head.resize(36, 0);
  for (const int v : {0, 0, 500, 500}) Put16(head, static_cast<unsigned>(v));
  Put16(head, 0);
  Put16(head, 8);
  Put16(head, 2);
  Put16(head, 1);  // long loca
  Put16(head, 0);
  Bytes& hhea = t["hhea"];
  Put32(hhea, 0x00010000);
  hhea.resize(34, 0);
  Put16(hhea, static_cast<unsigned>(glyphs.size()));
  Bytes& maxp = t["maxp"];
  Put32(maxp, 0x00005000);
  Put16(maxp, static_cast<unsigned>(glyphs.size()));
  Bytes& glyf = t["glyf"];
  Bytes& loca = t["loca"];
  Bytes& hmtx = t["hmtx"];
  for (std::size_t i = 0; i < glyphs.size(); ++i) {
    Put32(loca, static_cast<std::uint32_t>(glyf.size()));
    glyf.insert(glyf.end(), glyphs[i].begin(), glyphs[i].end());
    Put16(hmtx, static_cast<unsigned>(500 + i));
    Put16(hmtx, 0);
  }
  Put32(loca, static_cast<std::uint32_t>(glyf.size()));
  Bytes out;
  Put32(out, 0x00010000);
  Put16(out, static_cast<unsigned>(t.size()));
  Put16(out, 64);
  Put16(out, 2);
  Put16(out, static_cast<unsigned>(16 * t.size() - 64));
  std::uint32_t offset = static_cast<std::uint32_t>(12 + 16 * t.size());
  for (const auto& [tag, data] : t) {
    out.insert(out.end(), tag.begin(), tag.end());
    Put32(out, Sum(data));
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

Bytes AsBytes(std::span<const std::uint8_t> s) { return Bytes(s.begin(), s.end()); }
// Glyph data as the subset stores it: each glyph padded with zeros to four bytes.
Bytes Padded(std::span<const std::uint8_t> s) {
  Bytes b(s.begin(), s.end());
  b.resize((b.size() + 3) & ~std::size_t{3}, 0);
  return b;
}

// --- TrueType: ids, composites, tables ---------------------------------------------------------

TEST(FontSubsetTrueType, PlacesGlyphsUnderAskedIdsAndBorrowedComponentsAfterThem) {
  // 0 notdef, 1 and 2 simple, 3 composite of 1 and 2, 4 simple.
  const Bytes font = SyntheticFontFile({Simple(0), Simple(1), Simple(2), Composite({1, 2}), Simple(4)});
  const auto out = font_subset::subset(font, 0, Remap{{0, 0}, {4, 1}, {3, 2}}, false);
  ASSERT_TRUE(out);
  const Sfnt in = ReadSfnt(font), s = ReadSfnt(*out);
  EXPECT_EQ(Be(s.tables.at("maxp").second, 4, 2), 5u);
  EXPECT_EQ(Be(s.tables.at("hhea").second, 34, 2), 5u);
  EXPECT_EQ(AsBytes(GlyphBytes(s, 0)), Padded(GlyphBytes(in, 0)));
  EXPECT_EQ(AsBytes(GlyphBytes(s, 1)), Padded(GlyphBytes(in, 4)));
  // The composite refers to its parts under their new ids, given out after the highest asked.
  EXPECT_EQ(Components(GlyphBytes(s, 2)), (std::vector<std::uint16_t>{3, 4}));
  EXPECT_EQ(AsBytes(GlyphBytes(s, 3)), Padded(GlyphBytes(in, 1)));
  EXPECT_EQ(AsBytes(GlyphBytes(s, 4)), Padded(GlyphBytes(in, 2)));
  // Advances follow their glyphs (the test font gives glyph i the advance 500 + i).
  const Face f(*out, 0);
  EXPECT_EQ(f.advance(1), 504);
  EXPECT_EQ(f.advance(2), 503);
  EXPECT_EQ(f.advance(3), 501);
  const Face orig(font, 0);
  EXPECT_EQ(f.outline(2), orig.outline(3));
  EXPECT_FALSE(f.outline(2).empty());
  ExpectValidChecksums(*out);
}

TEST(FontSubsetTrueType, IdsNobodyAskedForAreEmptyGlyphs) {
  const Bytes font = SyntheticFontFile({Simple(0), Simple(1), Simple(2)});
  const auto out = font_subset::subset(font, 0, Remap{{0, 0}, {2, 3}}, false);
  ASSERT_TRUE(out);
  const Sfnt s = ReadSfnt(*out);
  EXPECT_EQ(Be(s.tables.at("maxp").second, 4, 2), 4u);
  EXPECT_TRUE(GlyphBytes(s, 1).empty());
  EXPECT_TRUE(GlyphBytes(s, 2).empty());
  EXPECT_EQ(AsBytes(GlyphBytes(s, 3)), Padded(GlyphBytes(ReadSfnt(font), 2)));
}

TEST(FontSubsetTrueType, ComponentCycleInADamagedFontEnds) {
  const Bytes font = SyntheticFontFile({Simple(0), Composite({2}), Composite({1})});
  const auto out = font_subset::subset(font, 0, Remap{{0, 0}, {2, 1}}, false);
  ASSERT_TRUE(out);
  const Sfnt s = ReadSfnt(*out);
  EXPECT_EQ(Be(s.tables.at("maxp").second, 4, 2), 3u);
  EXPECT_EQ(Components(GlyphBytes(s, 1)), std::vector<std::uint16_t>{2});
  EXPECT_EQ(Components(GlyphBytes(s, 2)), std::vector<std::uint16_t>{1});
}

struct Refusal {
  std::string_view what;
  std::vector<Bytes> glyphs;
  Remap remap;
  std::uint32_t face = 0;
  bool has_cff = false;
};

void PrintTo(const Refusal& r, std::ostream* os) { *os << r.what; }

class FontSubsetRefuses : public testing::TestWithParam<Refusal> {};

TEST_P(FontSubsetRefuses, GivesNone) {
  const Refusal& r = GetParam();
  EXPECT_FALSE(font_subset::subset(SyntheticFontFile(r.glyphs), r.face, r.remap, r.has_cff)) << r.what;
}

Bytes TruncatedComposite() {
  Bytes g = Composite({1});
  g.resize(g.size() - 3);
  return g;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, FontSubsetRefuses,
    testing::Values(
        Refusal{"glyph beyond the face", {Simple(0), Simple(1)}, {{0, 0}, {2, 1}}},
        Refusal{"two glyphs under one id", {Simple(0), Simple(1), Simple(2)}, {{1, 1}, {2, 1}}},
        Refusal{"notdef moved", {Simple(0), Simple(1)}, {{0, 1}}},
        Refusal{"a glyph under id 0", {Simple(0), Simple(1)}, {{1, 0}}},
        Refusal{"component beyond the face", {Simple(0), Composite({9})}, {{1, 1}}},
        Refusal{"component record cut short", {Simple(0), TruncatedComposite()}, {{1, 1}}},
        Refusal{"face 1 of a single font", {Simple(0), Simple(1)}, {{1, 1}}, 1},
        Refusal{"CFF asked of TrueType outlines", {Simple(0), Simple(1)}, {{1, 1}}, 0, true}),
    [](const auto& info) {
      std::string name;
      for (const char c : info.param.what)
        if (std::isalnum(static_cast<unsigned char>(c))) name += c;
      return name;
    });

TEST(FontSubsetTrueType, DamagedBytesNeverReadOutside) {
  const Bytes font = SyntheticFontFile({Simple(0), Simple(1), Composite({1, 3}), Simple(3)});
  const Remap remap{{0, 0}, {2, 1}, {3, 2}};
  const auto whole = font_subset::subset(font, 0, remap, false);
  ASSERT_TRUE(whole);
  // Every truncation: none once a needed table is cut (only the last table's padding may go).
  for (std::size_t n = 0; n < font.size(); ++n) {
    const Bytes cut(font.begin(), font.begin() + static_cast<std::ptrdiff_t>(n));
    const auto out = font_subset::subset(cut, 0, remap, false);
    if (n + 4 <= font.size()) {
      EXPECT_FALSE(out) << n;
    } else if (out) {
      EXPECT_EQ(*out, *whole) << n;
    }
  }
  // Random damage: whatever comes back, nothing may be read out of bounds (run under ASan).
  std::mt19937 rng(7);
  for (int round = 0; round < 3000; ++round) {
    Bytes damaged = font;
    for (int k = 0; k < 4; ++k)
      damaged[rng() % damaged.size()] = static_cast<std::uint8_t>(rng());
    (void)font_subset::subset(damaged, 0, remap, false);
  }
}

// --- Installed fonts ---------------------------------------------------------------------------

TEST(FontSubsetTrueType, InstalledFontKeepsOutlinesAndAdvancesUnderNewIds) {
  const auto font = ReadFont(kDejaVu);
  if (!font) GTEST_SKIP() << "fonts-dejavu-core not installed";
  const Face orig(*font, 0);
  // In first-use order; é, Å and ǻ are composites in this font.
  const std::u32string chars = U"ZaéÅǻΩЖ";
  Remap remap{{0, 0}};
  std::vector<std::uint16_t> old_ids;
  for (const char32_t c : chars) {
    const std::uint16_t g = orig.glyph_of(c);
    ASSERT_NE(g, 0) << static_cast<unsigned>(c);
    old_ids.push_back(g);
    remap.emplace(g, static_cast<std::uint16_t>(old_ids.size()));
  }
  const auto out = font_subset::subset(*font, 0, remap, false);
  ASSERT_TRUE(out);
  EXPECT_LT(out->size(), font->size() / 20);
  const Face sub(*out, 0);
  for (std::size_t i = 0; i < old_ids.size(); ++i) {
    const auto id = static_cast<std::uint16_t>(i + 1);
    EXPECT_FALSE(orig.outline(old_ids[i]).empty());
    EXPECT_EQ(sub.outline(id), orig.outline(old_ids[i])) << i;
    EXPECT_EQ(sub.advance(id), orig.advance(old_ids[i])) << i;
  }
  EXPECT_EQ(sub.outline(0), orig.outline(0));

  const Sfnt s = ReadSfnt(*out);
  bool borrowed = false;
  for (std::uint16_t id = 1; id <= old_ids.size(); ++id)
    for (const std::uint16_t c : Components(GlyphBytes(s, id))) {
      EXPECT_GT(c, old_ids.size());
      borrowed = true;
    }
  EXPECT_TRUE(borrowed) << "expected composite glyphs among the test characters";
  EXPECT_EQ(sub.glyph_count(), Be(s.tables.at("maxp").second, 4, 2));

  for (const char* t : {"head", "hhea", "maxp", "hmtx", "loca", "glyf", "post", "cmap", "OS/2",
                        "name", "cvt ", "fpgm", "prep"})
    EXPECT_TRUE(s.tables.contains(t)) << t;
  for (const char* t : {"GSUB", "GPOS", "GDEF", "kern"}) EXPECT_FALSE(s.tables.contains(t)) << t;
  EXPECT_EQ(Be(s.tables.at("post").second, 0, 4), 0x00030000u);
  ExpectValidChecksums(*out);
}

// A collection of whole fonts, each face's tables copied after the headers.
Bytes Collection(const std::vector<Bytes>& fonts) {
  Bytes out;
  Put32(out, 0x74746366);  // 'ttcf'
  Put32(out, 0x00010000);
  Put32(out, static_cast<std::uint32_t>(fonts.size()));
  std::size_t dir_size = 0;
  for (const Bytes& f : fonts) dir_size += 12 + 16 * Be(f, 4, 2);
  std::size_t dir_at = out.size() + 4 * fonts.size();
  std::size_t data_at = dir_at + dir_size;
  Bytes dirs, data;
  for (const Bytes& f : fonts) {
    Put32(out, static_cast<std::uint32_t>(dir_at + dirs.size()));
    const std::uint32_t count = Be(f, 4, 2);
    dirs.insert(dirs.end(), f.begin(), f.begin() + 12);
    for (std::uint32_t i = 0; i < count; ++i) {
      const std::size_t rec = 12 + 16 * i;
      dirs.insert(dirs.end(), f.begin() + static_cast<std::ptrdiff_t>(rec),
                  f.begin() + static_cast<std::ptrdiff_t>(rec + 8));
      Put32(dirs, static_cast<std::uint32_t>(data_at + data.size()));
      const std::uint32_t offset = Be(f, rec + 8, 4), length = Be(f, rec + 12, 4);
      Put32(dirs, length);
      data.insert(data.end(), f.begin() + offset, f.begin() + offset + length);
      data.resize((data.size() + 3) & ~std::size_t{3}, 0);
    }
  }
  out.insert(out.end(), dirs.begin(), dirs.end());
  out.insert(out.end(), data.begin(), data.end());
  return out;
}

TEST(FontSubsetTrueType, CollectionFaceBecomesAStandaloneFont) {
  const auto liberation = ReadFont(kLiberation);
  const auto dejavu = ReadFont(kDejaVu);
  if (!liberation || !dejavu) GTEST_SKIP() << "fonts-liberation2 or fonts-dejavu-core missing";
  const Bytes ttc = Collection({*liberation, *dejavu});
  const Remap remap{{0, 0}, {40, 1}, {70, 2}, {300, 3}};
  for (std::uint32_t face = 0; face < 2; ++face) {
    const auto from_collection = font_subset::subset(ttc, face, remap, false);
    const auto alone = font_subset::subset(face == 0 ? *liberation : *dejavu, 0, remap, false);
    ASSERT_TRUE(from_collection && alone);
    EXPECT_EQ(*from_collection, *alone) << face;
    EXPECT_EQ(Be(*from_collection, 0, 4), 0x00010000u);
  }
  EXPECT_FALSE(font_subset::subset(ttc, 2, remap, false));
}

// --- CFF ---------------------------------------------------------------------------------------

// A font program as FreeType (the renderer's reader) opens it, also a bare CFF program.
class FtFace {
 public:
  FtFace(std::span<const std::uint8_t> data, unsigned index) {
    if (FT_Init_FreeType(&lib_) != 0) return;
    if (FT_New_Memory_Face(lib_, data.data(), static_cast<FT_Long>(data.size()), index, &face_) != 0)
      face_ = nullptr;
  }
  ~FtFace() {
    if (face_) FT_Done_Face(face_);
    if (lib_) FT_Done_FreeType(lib_);
  }
  FtFace(const FtFace&) = delete;
  FtFace& operator=(const FtFace&) = delete;

  FT_Face get() const { return face_; }
  // The glyph's outline in font units as points and contour ends; "none" when it does not load.
  std::string outline(std::uint16_t g) const {
    if (!face_ || FT_Load_Glyph(face_, g, FT_LOAD_NO_SCALE | FT_LOAD_NO_HINTING) != 0) return "none";
    const FT_Outline& o = face_->glyph->outline;
    std::string out;
    for (int i = 0; i < o.n_points; ++i)
      out += std::to_string(o.points[i].x) + "," + std::to_string(o.points[i].y) + (o.tags[i] & 1 ? " " : "~ ");
    for (int i = 0; i < o.n_contours; ++i) out += "|" + std::to_string(o.contours[i]);
    return out;
  }
  // The glyph's advance in font units (the program's own width); -1 when it does not load.
  long advance(std::uint16_t g) const {
    if (!face_ || FT_Load_Glyph(face_, g, FT_LOAD_NO_SCALE | FT_LOAD_NO_HINTING) != 0) return -1;
    return face_->glyph->metrics.horiAdvance;
  }

 private:
  FT_Library lib_ = nullptr;
  FT_Face face_ = nullptr;
};

const char* const kWaree = "/usr/share/fonts/opentype/tlwg/Waree.otf";  // name-keyed, 2048 units per em

TEST(FontSubsetCff, EachIdDrawsItsGlyphInACidKeyedProgramWithCopies) {
  struct Case {
    const char* path;
    std::uint32_t face;
    std::u32string text;  // drawn under ids 1, 2, ... in this order
  };
  const std::vector<Case> cases = {
      {kNotoCjk, kNotoCjkSc, U"中文日本語A"},  // CID-keyed, glyphs from several font DICTs
      {kWaree, 0, U"นาAz"},                    // name-keyed, its own font matrix
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    const auto font = ReadFont(c.path);
    ASSERT_TRUE(font) << "installed by scripts/setup";
    const Face orig(*font, c.face);
    const FtFace source(*font, c.face);
    ASSERT_TRUE(source.get());
    Remap remap{{0, 0}};
    std::vector<std::uint16_t> glyph_of_id{0};
    for (const char32_t ch : c.text) {
      const std::uint16_t g = orig.glyph_of(ch);
      ASSERT_NE(g, 0);
      remap.emplace(g, static_cast<std::uint16_t>(glyph_of_id.size()));
      glyph_of_id.push_back(g);
    }
    // Two copies of the first glyph (one with an advance of its own) after a gap of one id.
    const auto gap = static_cast<std::uint16_t>(glyph_of_id.size());
    const font_subset::Copies copies{{static_cast<std::uint16_t>(gap + 1), {glyph_of_id[1], std::uint16_t{1234}}},
                                     {static_cast<std::uint16_t>(gap + 2), {glyph_of_id[1], std::nullopt}}};
    glyph_of_id.push_back(0);
    glyph_of_id.push_back(glyph_of_id[1]);
    glyph_of_id.push_back(glyph_of_id[1]);

    const auto out = font_subset::subset(*font, c.face, remap, true, copies);
    ASSERT_TRUE(out);
    EXPECT_EQ(Be(*out, 0, 4) >> 8, 0x010004u) << "a bare CFF program, version 1";
    EXPECT_LT(out->size(), 40'000u);
    const FtFace sub(*out, 0);
    ASSERT_TRUE(sub.get());
    FT_Bool cid_keyed = 0;
    ASSERT_EQ(FT_Get_CID_Is_Internally_CID_Keyed(sub.get(), &cid_keyed), 0);
    EXPECT_TRUE(cid_keyed);
    const char* registry = nullptr;
    const char* ordering = nullptr;
    FT_Int supplement = -1;
    ASSERT_EQ(FT_Get_CID_Registry_Ordering_Supplement(sub.get(), &registry, &ordering, &supplement), 0);
    EXPECT_STREQ(registry, "Adobe");
    EXPECT_STREQ(ordering, "Identity");
    EXPECT_EQ(sub.get()->num_glyphs, static_cast<FT_Long>(glyph_of_id.size()));
    EXPECT_EQ(sub.get()->units_per_EM, source.get()->units_per_EM);
    for (std::uint16_t id = 0; id < glyph_of_id.size(); ++id) {
      FT_UInt cid = 0;
      EXPECT_EQ(FT_Get_CID_From_Glyph_Index(sub.get(), id, &cid), 0);
      EXPECT_EQ(cid, id);
      if (id == gap) {
        EXPECT_EQ(sub.outline(id), "") << "an id nobody asked for is an empty glyph";
      } else {
        EXPECT_NE(sub.outline(id), "none") << id;
        EXPECT_EQ(sub.outline(id), source.outline(glyph_of_id[id])) << id;
        EXPECT_EQ(sub.advance(id), id == gap + 1 ? 1234 : source.advance(glyph_of_id[id])) << id;
      }
    }
  }
}

TEST(FontSubsetCff, RefusesUnusableMapsAndFontsWithoutCff) {
  const auto font = ReadFont(kNotoCjk);
  const auto dejavu = ReadFont(kDejaVu);
  ASSERT_TRUE(font && dejavu) << "installed by scripts/setup";
  const Face orig(*font, kNotoCjkSc);
  const std::uint16_t past = static_cast<std::uint16_t>(orig.glyph_count());
  struct Case {
    const char* what;
    Remap remap;
    font_subset::Copies copies;
    std::uint32_t face = kNotoCjkSc;
  };
  const std::vector<Case> cases = {
      {"glyph 0 moved", {{0, 3}, {1000, 1}}, {}},
      {"another glyph under id 0", {{0, 0}, {1000, 0}}, {}},
      {"a copy under id 0", {{0, 0}}, {{0, {1000, std::nullopt}}}},
      {"a copy under an id the map gives", {{0, 0}, {1000, 1}}, {{1, {1001, std::nullopt}}}},
      {"a glyph past the face's count", {{0, 0}, {past, 1}}, {}},
      {"a copy of a glyph past the count", {{0, 0}}, {{1, {past, std::nullopt}}}},
      {"no such face", {{0, 0}}, {}, 99},
  };
  for (const Case& c : cases)
    EXPECT_FALSE(font_subset::subset(*font, c.face, c.remap, true, c.copies)) << c.what;
  EXPECT_TRUE(font_subset::subset(*font, kNotoCjkSc, Remap{{0, 0}, {1000, 1}}, true));
  const auto only_notdef = font_subset::subset(*font, kNotoCjkSc, Remap{{0, 0}}, true);
  ASSERT_TRUE(only_notdef) << "nothing drawn yet";
  const FtFace notdef(*only_notdef, 0);
  ASSERT_TRUE(notdef.get());
  EXPECT_EQ(notdef.get()->num_glyphs, 1);
  EXPECT_FALSE(font_subset::subset(*dejavu, 0, Remap{{0, 0}, {40, 40}}, true));
  // And CFF outlines are no TrueType program.
  EXPECT_FALSE(font_subset::subset(*font, kNotoCjkSc, Remap{{0, 0}}, false));
}

}  // namespace
