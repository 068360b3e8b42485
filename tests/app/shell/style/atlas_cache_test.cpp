// The font atlas cache: a start with the same fonts takes the atlas an earlier one built, and
// gets exactly what building it would give; anything else in the cache file builds afresh.

#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "app/shell/style/atlas_cache.h"
#include "app/shell/style/glyph_watch.h"
#include "app/shell/style/atlas_file.h"
#include "app/shell/style/style.h"

namespace fs = std::filesystem;
namespace style = tirven::style;
namespace atlas_file = tirven::style::atlas_file;

namespace {

// QUORSEL_FONT_CACHE set to a fresh folder for the test's length.
struct CacheFolder {
  fs::path path;
  std::optional<std::string> before;
  CacheFolder() {
    char pattern[] = "/tmp/tirven-atlas-XXXXXX";
    path = ::mkdtemp(pattern);
    if (const char* was = std::getenv("QUORSEL_FONT_CACHE")) before = was;
    ::setenv("QUORSEL_FONT_CACHE", path.c_str(), 1);
  }
  ~CacheFolder() {
    if (before)
      ::setenv("QUORSEL_FONT_CACHE", before->c_str(), 1);
    else
      ::unsetenv("QUORSEL_FONT_CACHE");
    std::error_code ec;
    fs::remove_all(path, ec);
  }
  std::vector<fs::path> files() const {
    std::vector<fs::path> out;
    for (const auto& e : fs::directory_iterator(path)) out.push_back(e.path());
    return out;
  }
};

std::vector<std::uint8_t> read_all(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}
void write_all(const fs::path& p, const std::vector<std::uint8_t>& bytes) {
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// The key a cache file names after its 20-byte header line and its length.
std::string stored_key(const std::vector<std::uint8_t>& bytes) {
  if (bytes.size() < 24) return {};
  const std::uint32_t size = bytes[20] | (bytes[21] << 8) | (bytes[22] << 16) | (std::uint32_t{bytes[23]} << 24);
  if (size > bytes.size() - 24) return {};
  return std::string(reinterpret_cast<const char*>(bytes.data()) + 24, size);
}

// Every field of a built atlas that drawing reads, compared.
void expect_same_atlas(const ImFontAtlas& a, const ImFontAtlas& b) {
  ASSERT_TRUE(a.IsBuilt());
  ASSERT_TRUE(b.IsBuilt());
  ASSERT_EQ(a.TexWidth, b.TexWidth);
  ASSERT_EQ(a.TexHeight, b.TexHeight);
  ASSERT_NE(a.TexPixelsAlpha8, nullptr);
  ASSERT_NE(b.TexPixelsAlpha8, nullptr);
  EXPECT_EQ(std::memcmp(a.TexPixelsAlpha8, b.TexPixelsAlpha8, static_cast<std::size_t>(a.TexWidth * a.TexHeight)), 0);
  EXPECT_EQ(a.TexUvScale.x, b.TexUvScale.x);
  EXPECT_EQ(a.TexUvScale.y, b.TexUvScale.y);
  EXPECT_EQ(a.TexUvWhitePixel.x, b.TexUvWhitePixel.x);
  EXPECT_EQ(a.TexUvWhitePixel.y, b.TexUvWhitePixel.y);
  EXPECT_EQ(std::memcmp(a.TexUvLines, b.TexUvLines, sizeof a.TexUvLines), 0);
  EXPECT_EQ(a.TexPixelsUseColors, b.TexPixelsUseColors);
  ASSERT_EQ(a.CustomRects.Size, b.CustomRects.Size);
  for (int i = 0; i < a.CustomRects.Size; ++i) {
    EXPECT_EQ(a.CustomRects[i].X, b.CustomRects[i].X);
    EXPECT_EQ(a.CustomRects[i].Y, b.CustomRects[i].Y);
  }
  ASSERT_EQ(a.Fonts.Size, b.Fonts.Size);
  for (int i = 0; i < a.Fonts.Size; ++i) {
    SCOPED_TRACE("font " + std::to_string(i));
    const ImFont& x = *a.Fonts[i];
    const ImFont& y = *b.Fonts[i];
    EXPECT_EQ(x.FontSize, y.FontSize);
    EXPECT_EQ(x.Ascent, y.Ascent);
    EXPECT_EQ(x.Descent, y.Descent);
    EXPECT_EQ(x.ConfigDataCount, y.ConfigDataCount);
    EXPECT_EQ(x.FallbackChar, y.FallbackChar);
    EXPECT_EQ(x.EllipsisChar, y.EllipsisChar);
    EXPECT_EQ(x.DotChar, y.DotChar);
    EXPECT_EQ(x.FallbackAdvanceX, y.FallbackAdvanceX);
    EXPECT_EQ(x.MetricsTotalSurface, y.MetricsTotalSurface);
    EXPECT_EQ(x.FallbackGlyph - x.Glyphs.Data, y.FallbackGlyph - y.Glyphs.Data);
    EXPECT_EQ(std::memcmp(x.Used4kPagesMap, y.Used4kPagesMap, sizeof x.Used4kPagesMap), 0);
    ASSERT_EQ(x.Glyphs.Size, y.Glyphs.Size);
    EXPECT_EQ(std::memcmp(x.Glyphs.Data, y.Glyphs.Data, sizeof(ImFontGlyph) * static_cast<std::size_t>(x.Glyphs.Size)), 0);
    ASSERT_EQ(x.IndexLookup.Size, y.IndexLookup.Size);
    EXPECT_EQ(std::memcmp(x.IndexLookup.Data, y.IndexLookup.Data, sizeof(ImWchar) * static_cast<std::size_t>(x.IndexLookup.Size)), 0);
    ASSERT_EQ(x.IndexAdvanceX.Size, y.IndexAdvanceX.Size);
    EXPECT_EQ(std::memcmp(x.IndexAdvanceX.Data, y.IndexAdvanceX.Data, sizeof(float) * static_cast<std::size_t>(x.IndexAdvanceX.Size)), 0);
  }
}

style::BuiltFonts build(style::FontCoverage coverage, const style::FontExtras& extras = {}) {
  // The toolkit's font is unpacked by the first install, on this thread, with no cache.
  static const bool prepared = [] {
    const char* was = std::getenv("QUORSEL_FONT_CACHE");
    const std::string saved = was ? was : "";
    ::setenv("QUORSEL_FONT_CACHE", "/dev/null/tirven-font-cache", 1);
    ImFontAtlas first;
    style::install_fonts(first, true, style::FontCoverage::Interface);
    ::setenv("QUORSEL_FONT_CACHE", saved.c_str(), 1);
    return true;
  }();
  (void)prepared;
  return style::build_fonts(true, coverage, extras);
}

}  // namespace

// Both coverages, and full fonts grown by characters shown: the second build of the same
// fonts comes from the file the first wrote, and is the same atlas to the last byte and glyph.
TEST(AtlasCache, ASecondBuildOfTheSameFontsIsTheFirstOneTakenFromTheCache) {
  style::FontExtras grown;
  // With an emoji and an ideograph above U+FFFF, drawn into rectangles of the atlas's own.
  grown[static_cast<std::size_t>(style::TextStyle::Body)] = {0x0915, 0x1EBF, 0x7D44, 0xAC00, 0xFEE3, 0x1F600, 0x20BB7};
  struct Row {
    const char* name;
    style::FontCoverage coverage;
    style::FontExtras extras;
  };
  for (const Row& row : {Row{"interface", style::FontCoverage::Interface, {}}, Row{"full", style::FontCoverage::Full, {}},
                         Row{"grown", style::FontCoverage::Full, grown}}) {
    SCOPED_TRACE(row.name);
    const auto coverage = row.coverage;
    CacheFolder cache;
    style::BuiltFonts built = build(coverage, row.extras);
    const auto files = cache.files();
    ASSERT_EQ(files.size(), 1u);
    const std::vector<std::uint8_t> stored = read_all(files[0]);
    style::BuiltFonts again = build(coverage, row.extras);
    ImFont* body = again.fonts[static_cast<std::size_t>(style::TextStyle::Body)];
    for (char32_t c : row.extras[static_cast<std::size_t>(style::TextStyle::Body)]) {
      const char32_t key = style::glyph_watch::toolkit_char(c);
      ASSERT_TRUE(key != 0 && key <= 0xFFFF) << std::hex << static_cast<unsigned>(c);
      EXPECT_NE(body->FindGlyphNoFallback(static_cast<ImWchar>(key)), nullptr) << std::hex << static_cast<unsigned>(c);
    }
    expect_same_atlas(*built.atlas, *again.atlas);
    // A glyph above U+FFFF has ink in the texture where its quad samples it, and stands on the
    // line as the ideographs of the merged faces do.
    if (const ImFontGlyph* han = body->FindGlyphNoFallback(0x7D44); han && !row.extras[static_cast<std::size_t>(style::TextStyle::Body)].empty()) {
      for (char32_t c : {char32_t{0x1F600}, char32_t{0x20BB7}}) {
        SCOPED_TRACE(std::to_string(static_cast<unsigned>(c)));
        const ImFontGlyph* g = body->FindGlyphNoFallback(static_cast<ImWchar>(style::glyph_watch::toolkit_char(c)));
        ASSERT_NE(g, nullptr);
        ASSERT_TRUE(g->Visible);
        EXPECT_GT(g->AdvanceX, body->FontSize * 0.5f);
        const ImFontAtlas& a = *again.atlas;
        long ink = 0;
        for (int y = static_cast<int>(g->V0 * a.TexHeight); y < static_cast<int>(g->V1 * a.TexHeight); ++y)
          for (int x = static_cast<int>(g->U0 * a.TexWidth); x < static_cast<int>(g->U1 * a.TexWidth); ++x)
            ink += a.TexPixelsAlpha8[y * a.TexWidth + x];
        EXPECT_GT(ink, 255L * 10);
        const float middle = (g->Y0 + g->Y1) / 2, han_middle = (han->Y0 + han->Y1) / 2;
        EXPECT_NEAR(middle, han_middle, body->FontSize * 0.15f);
        EXPECT_GT(g->Y1 - g->Y0, body->FontSize * 0.5f);
      }
    }
    // Each text style has the same font of the atlas.
    for (std::size_t s = 0; s < built.fonts.size(); ++s)
      EXPECT_EQ(built.atlas->Fonts.find(built.fonts[s]) - built.atlas->Fonts.begin(),
                again.atlas->Fonts.find(again.fonts[s]) - again.atlas->Fonts.begin()) << s;
    EXPECT_EQ(read_all(files[0]), stored);
  }
}

// The file is what the atlas is made from: a changed pixel in it shows in the next build.
TEST(AtlasCache, TheAtlasIsTakenFromTheFile) {
  CacheFolder cache;
  style::BuiltFonts built = build(style::FontCoverage::Interface);
  ASSERT_EQ(cache.files().size(), 1u);
  const fs::path file = cache.files()[0];
  const atlas_file::Atlas captured = style::capture_atlas(*built.atlas);
  ASSERT_FALSE(captured.pixels.empty());
  const std::size_t last = captured.pixels.size() - 1;
  ASSERT_EQ(captured.pixels[last], 0);
  // Written again as the cache writes it for the same key, with one more pixel set.
  const auto bytes = read_all(file);
  const std::string real_key = stored_key(bytes);
  auto decoded = atlas_file::decode(bytes, real_key);
  ASSERT_TRUE(decoded) << decoded.error();
  EXPECT_EQ(*decoded, captured);
  decoded->pixels[last] = 0x7f;
  write_all(file, atlas_file::encode(*decoded, real_key));
  style::BuiltFonts again = build(style::FontCoverage::Interface);
  ASSERT_NE(again.atlas->TexPixelsAlpha8, nullptr);
  EXPECT_EQ(again.atlas->TexPixelsAlpha8[last], 0x7f);
}

// A file that is cut, damaged, empty or made for other fonts is built afresh and replaced.
TEST(AtlasCache, ADamagedOrForeignFileIsBuiltAfreshAndReplaced) {
  CacheFolder cache;
  style::BuiltFonts built = build(style::FontCoverage::Interface);
  ASSERT_EQ(cache.files().size(), 1u);
  const fs::path file = cache.files()[0];
  const std::vector<std::uint8_t> good = read_all(file);
  const std::string key = stored_key(good);
  auto foreign = atlas_file::decode(good, key);
  ASSERT_TRUE(foreign);
  foreign->pixels.back() = 0x7f;
  const struct {
    const char* what;
    std::function<std::vector<std::uint8_t>()> bytes;
  } cases[] = {
      {"cut in half", [&] { return std::vector<std::uint8_t>(good.begin(), good.begin() + static_cast<long>(good.size() / 2)); }},
      {"one byte changed", [&] { auto b = good; b[b.size() / 2] ^= 0x40; return b; }},
      {"empty", [] { return std::vector<std::uint8_t>{}; }},
      {"made for other fonts", [&] { return atlas_file::encode(*foreign, key + " other"); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    write_all(file, c.bytes());
    style::BuiltFonts again = build(style::FontCoverage::Interface);
    expect_same_atlas(*built.atlas, *again.atlas);
    EXPECT_EQ(read_all(file), good);
  }
}

// Each input of the build is in the key: a change of any one is another atlas.
TEST(AtlasCache, TheKeyNamesEveryInputOfTheBuild) {
  auto identity = [](const ImFontConfig&) { return std::optional<std::string>("font file 1"); };
  auto key_of = [&](const std::function<void(ImFontConfig&, ImFontAtlas&)>& change) {
    ImFontAtlas atlas;
    ImFontConfig cfg;
    cfg.SizePixels = 15.0f;
    cfg.FontData = IM_ALLOC(4);
    cfg.FontDataSize = 4;
    static const ImWchar ranges[] = {0x20, 0x7e, 0};
    static const ImWchar other_ranges[] = {0x20, 0x17f, 0};
    cfg.GlyphRanges = ranges;
    change(cfg, atlas);
    if (cfg.GlyphRanges == nullptr) cfg.GlyphRanges = other_ranges;
    atlas.AddFont(&cfg);
    return style::atlas_key(atlas, identity).value_or("");
  };
  const std::string base = key_of([](ImFontConfig&, ImFontAtlas&) {});
  EXPECT_FALSE(base.empty());
  EXPECT_EQ(key_of([](ImFontConfig&, ImFontAtlas&) {}), base);
  const struct {
    const char* what;
    std::function<void(ImFontConfig&, ImFontAtlas&)> change;
  } cases[] = {
      {"size", [](ImFontConfig& c, ImFontAtlas&) { c.SizePixels = 16.0f; }},
      {"ranges", [](ImFontConfig& c, ImFontAtlas&) { c.GlyphRanges = nullptr; }},
      {"oversampling", [](ImFontConfig& c, ImFontAtlas&) { c.OversampleH = 1; }},
      {"face number", [](ImFontConfig& c, ImFontAtlas&) { c.FontNo = 1; }},
      {"offset", [](ImFontConfig& c, ImFontAtlas&) { c.GlyphOffset.y = 1.0f; }},
      {"rasterizer", [](ImFontConfig& c, ImFontAtlas&) { c.RasterizerMultiply = 1.5f; }},
      {"texture width", [](ImFontConfig&, ImFontAtlas& a) { a.TexDesiredWidth = 2048; }},
      {"builder flags", [](ImFontConfig&, ImFontAtlas& a) { a.FontBuilderFlags = 1; }},
  };
  for (const auto& c : cases) EXPECT_NE(key_of(c.change), base) << c.what;
  // A font whose bytes cannot be named is never cached.
  ImFontAtlas atlas;
  ImFontConfig cfg;
  cfg.FontData = IM_ALLOC(4);
  cfg.FontDataSize = 4;
  cfg.SizePixels = 15.0f;
  atlas.AddFont(&cfg);
  EXPECT_FALSE(style::atlas_key(atlas, [](const ImFontConfig&) { return std::optional<std::string>(); }));
}

// The folder: QUORSEL_FONT_CACHE, then an absolute XDG_CACHE_HOME, then ~/.cache.
TEST(AtlasCache, FolderFromTheEnvironment) {
  struct Saved {
    const char* name;
    std::optional<std::string> value;
  };
  std::vector<Saved> saved;
  for (const char* n : {"QUORSEL_FONT_CACHE", "XDG_CACHE_HOME", "HOME"}) {
    const char* v = std::getenv(n);
    saved.push_back({n, v ? std::optional<std::string>(v) : std::nullopt});
  }
  auto set = [](const char* name, const char* value) {
    if (value)
      ::setenv(name, value, 1);
    else
      ::unsetenv(name);
  };
  const struct {
    const char* cache;
    const char* xdg;
    const char* home;
    std::optional<fs::path> folder;
  } cases[] = {
      {"/c/fonts", "/x", "/h", fs::path("/c/fonts")},
      {nullptr, "/x", "/h", fs::path("/x/tirven/fonts")},
      {nullptr, "relative", "/h", fs::path("/h/.cache/tirven/fonts")},
      {"", nullptr, "/h", fs::path("/h/.cache/tirven/fonts")},
      {nullptr, nullptr, nullptr, std::nullopt},
  };
  for (const auto& c : cases) {
    set("QUORSEL_FONT_CACHE", c.cache);
    set("XDG_CACHE_HOME", c.xdg);
    set("HOME", c.home);
    EXPECT_EQ(style::atlas_cache_folder(), c.folder) << (c.cache ? c.cache : "-") << " " << (c.xdg ? c.xdg : "-");
  }
  for (const auto& s : saved) set(s.name, s.value ? s.value->c_str() : nullptr);
}

// The file format alone: what is written reads back as itself, and damage anywhere is refused.
TEST(AtlasFile, ReadsBackWhatItWroteAndRefusesDamage) {
  atlas_file::Atlas a;
  a.width = 64;
  a.height = 32;
  a.white_u = 0.5f;
  a.white_v = 0.25f;
  a.lines = {{0.f, 0.f, 1.f, 0.f}, {0.1f, 0.2f, 0.3f, 0.4f}};
  a.rects = {{3, 2, 10, 4}};
  a.pixels.assign(64 * 32, 0);
  for (std::size_t i = 100; i < 140; ++i) a.pixels[i] = static_cast<std::uint8_t>(i);
  a.pixels[500] = 9;
  a.pixels.back() = 255;
  atlas_file::Font f;
  f.ascent = 12;
  f.descent = -3;
  f.metrics_total_surface = 77;
  f.glyphs.push_back({0x41, false, true, 7.5f, 0, 1, 6, 11, 0.1f, 0.2f, 0.3f, 0.4f});
  f.glyphs.push_back({0x4E2D, true, false, 13, 0, 0, 0, 0, 0, 0, 0, 0});
  a.fonts.push_back(f);
  const auto bytes = atlas_file::encode(a, "key");
  auto back = atlas_file::decode(bytes, "key");
  ASSERT_TRUE(back) << back.error();
  EXPECT_EQ(*back, a);
  EXPECT_FALSE(atlas_file::decode(bytes, "other key"));
  for (std::size_t cut : {std::size_t{0}, std::size_t{10}, bytes.size() / 2, bytes.size() - 1})
    EXPECT_FALSE(atlas_file::decode(std::span(bytes).first(cut), "key")) << cut;
  for (std::size_t at = 0; at < bytes.size(); at += 7) {
    auto damaged = bytes;
    damaged[at] ^= 0x01;
    EXPECT_FALSE(atlas_file::decode(damaged, "key")) << at;
  }
  // Checked values, even under a right checksum: a rectangle outside the texture, a glyph
  // beyond Unicode, texture coordinates outside it.
  const struct {
    const char* what;
    std::function<void(atlas_file::Atlas&)> change;
  } bad[] = {
      {"rectangle outside", [](atlas_file::Atlas& x) { x.rects[0].x = 62; }},
      {"code point", [](atlas_file::Atlas& x) { x.fonts[0].glyphs[0].codepoint = 0x110000; }},
      {"coordinates", [](atlas_file::Atlas& x) { x.fonts[0].glyphs[0].u1 = 1.5f; }},
      {"white pixel", [](atlas_file::Atlas& x) { x.white_u = -0.1f; }},
  };
  for (const auto& b : bad) {
    atlas_file::Atlas x = a;
    b.change(x);
    EXPECT_FALSE(atlas_file::decode(atlas_file::encode(x, "key"), "key")) << b.what;
  }
}

// The folder keeps the atlases used last: an older one goes once more than the bound are
// there, files of other names stay, and taking an atlas from the cache counts as a use.
TEST(AtlasCache, TheFolderKeepsTheAtlasesUsedLast) {
  CacheFolder cache;
  const auto now = fs::file_time_type::clock::now();
  for (int i = 0; i < 10; ++i) {
    const fs::path p = cache.path / ("atlas-" + std::to_string(i) + ".bin");
    write_all(p, {1, 2, 3});
    fs::last_write_time(p, now - std::chrono::hours(10 + i));  // atlas-9 the oldest
  }
  write_all(cache.path / "notes.txt", {1});
  fs::last_write_time(cache.path / "notes.txt", now - std::chrono::hours(100));
  style::prune_atlas_folder(cache.path, 8);
  for (int i = 0; i < 10; ++i) EXPECT_EQ(fs::exists(cache.path / ("atlas-" + std::to_string(i) + ".bin")), i < 8) << i;
  EXPECT_TRUE(fs::exists(cache.path / "notes.txt"));

  // A build writes its atlas and prunes: it is the newest, so it stays with the seven used last.
  style::BuiltFonts built = build(style::FontCoverage::Interface);
  std::vector<fs::path> atlases;
  for (const auto& f : cache.files())
    if (f.filename().string().starts_with("atlas-")) atlases.push_back(f);
  ASSERT_EQ(atlases.size(), 8u);
  EXPECT_FALSE(fs::exists(cache.path / "atlas-7.bin"));
  fs::path written;
  for (const auto& f : atlases)
    if (fs::file_size(f) > 3) written = f;
  ASSERT_FALSE(written.empty());
  // Taken from the cache, it is marked as used again.
  fs::last_write_time(written, now - std::chrono::hours(1000));
  style::BuiltFonts again = build(style::FontCoverage::Interface);
  EXPECT_GT(fs::last_write_time(written), now - std::chrono::hours(1));

  // Atlases grown by the characters shown are kept apart: however many a session writes,
  // they never push out the ones every start takes.
  style::FontExtras extras;
  extras[static_cast<std::size_t>(style::TextStyle::Body)] = {0xAC00};
  for (char32_t c = 0xAC01; c < 0xAC01 + style::kGrownAtlasesKept + 2; ++c) {
    extras[static_cast<std::size_t>(style::TextStyle::Body)].push_back(c);
    style::BuiltFonts grown = build(style::FontCoverage::Full, extras);
  }
  std::size_t kept = 0, grown = 0;
  for (const auto& f : cache.files()) {
    kept += f.filename().string().starts_with("atlas-");
    grown += f.filename().string().starts_with("grown-");
  }
  EXPECT_EQ(kept, 8u);
  EXPECT_EQ(grown, style::kGrownAtlasesKept);
  EXPECT_TRUE(fs::exists(written));
}
