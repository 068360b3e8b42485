// Page rendering: agreement with an independent renderer, pixel sizes and scale limits, tiles,
// backgrounds, un-premultiplying, colour replacement, the per-thread quality and system fonts.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <fstream>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "core/annot/annot_edit.h"
#include "core/content/images.h"
#include "core/content/render.h"
#include "core/document/document.h"
#include "core/text/fonts.h"
#include "core/write/edit.h"
#include "object_shorthand.h"
#include "pdf_fixture.h"
#include "platform/pdf/mu.h"
#include "platform/pdf/parser.h"
#include "platform/pdf/render.h"

namespace {

namespace document = quorsel_core::document;
namespace edit = quorsel_core::edit;
namespace fixture = quorsel_core::testing;
namespace fonts = quorsel_core::fonts;
namespace images = quorsel_core::images;
namespace obj = quorsel_core::obj;
namespace render = quorsel_core::render;
using quorsel_core::Error;
using Bytes = std::vector<std::uint8_t>;
using obj::Dict;
using obj::Object;
using obj::ObjRef;
namespace pdf = tirven::platform::pdf;
using fixture::stream;
using render::Bitmap;
using render::RenderOptions;

// One page (object 3) with the given content; Helvetica is /F1. Extra resources by category.
struct Page {
  obj::Rect media{0, 0, 612, 792};
  int rotate = 0;
  std::string content;
  Dict xobjects, fonts;
  fixture::PdfFixture f;

  Bytes bytes() {
    f = fixture::page_document(1, media);
    Dict page = *f.objects.at({3, 0}).as_dict();
    Dict res = *page.get("Resources")->as_dict();
    if (!xobjects.empty()) {
      Dict refs;  // streams must be indirect objects
      for (const auto& [k, v] : xobjects) refs.set(k, Object(f.add(v)));
      res.set("XObject", Object(std::move(refs)));
    }
    if (!fonts.empty()) {
      Dict all = *res.get("Font")->as_dict();
      for (const auto& [k, v] : fonts) all.set(k, v);
      res.set("Font", Object(std::move(all)));
    }
    page.set("Resources", Object(std::move(res)));
    if (rotate) page.set("Rotate", Object(rotate));
    f.set(3, Object(std::move(page)));
    f.set(4, stream(content));
    return f.bytes();
  }
  std::shared_ptr<const pdf::View> view() {
    auto v = pdf::View::open(tirven::platform::pdf::share_bytes(bytes()), nullptr);
    return v ? *v : nullptr;
  }
};

// A smooth 16 x 16 RGB image as /Im1.
void add_image(Page& p) {
  Bytes rgba;
  for (int y = 0; y < 16; ++y)
    for (int x = 0; x < 16; ++x)
      rgba.insert(rgba.end(), {static_cast<std::uint8_t>(x * 16), static_cast<std::uint8_t>(y * 16),
                               static_cast<std::uint8_t>(255 - x * 8), 255});
  auto x = images::image_xobject(rgba, 16, 16);
  p.xobjects.set("Im1", Object(std::move(x.image)));
}

const char* kText = "BT /F1 36 Tf 60 700 Td (Render quality Wg) Tj /F1 12 Tf 0 -40 Td "
                    "(The quick brown fox jumps over the lazy dog 0123456789) Tj ET\n";
const char* kShapes =
    "1 0 0 rg 72 72 200 150 re f 0 0 1 RG 6 w 300 100 m 500 400 l 350 500 l h S "
    "0 0.6 0 rg 400 600 m 450 700 500 500 550 650 c f 0.5 g 100 400 80 80 re f\n";
const char* kImage = "q 300 0 0 200 150 300 cm /Im1 Do Q 0 g 40 40 m 560 750 l 2 w S\n";

struct Pam {
  std::uint32_t width = 0, height = 0, depth = 0;
  Bytes pixels;
};

Pam read_pam(const std::filesystem::path& path) {
  Bytes all = fixture::read_file(path);
  Pam pam;
  std::string header(all.begin(), all.begin() + std::min<std::size_t>(all.size(), 200));
  const auto end = header.find("ENDHDR\n");
  if (end == std::string::npos) return pam;
  std::sscanf(header.c_str() + header.find("WIDTH"), "WIDTH %u", &pam.width);
  std::sscanf(header.c_str() + header.find("HEIGHT"), "HEIGHT %u", &pam.height);
  std::sscanf(header.c_str() + header.find("DEPTH"), "DEPTH %u", &pam.depth);
  pam.pixels.assign(all.begin() + static_cast<std::ptrdiff_t>(end + 7), all.end());
  return pam;
}

std::size_t count_if_pixel(const Bitmap& b, auto pred) {
  std::size_t n = 0;
  for (std::size_t i = 0; i + 4 <= b.pixels.size(); i += 4)
    if (pred(&b.pixels[i])) ++n;
  return n;
}

const std::uint8_t* pixel_at(const Bitmap& b, std::uint32_t x, std::uint32_t y) {
  return &b.pixels[(std::size_t{y} * b.width + x) * 4];
}

// ---- agreement with mutool -----------------------------------------------------------------

struct MutoolCase {
  const char* name;
  const char* content;
  bool image;
  int rotate;
};

class RenderMatchesMutool : public ::testing::TestWithParam<MutoolCase> {};

TEST_P(RenderMatchesMutool, WithinAntiAliasingNoise) {
  if (!fixture::have_program("mutool")) GTEST_SKIP() << "mutool is not installed";
  const MutoolCase& c = GetParam();
  Page p;
  p.content = c.content;
  p.rotate = c.rotate;
  if (c.image) add_image(p);
  const Bytes bytes = p.bytes();
  fixture::TempFile file;
  file.write(bytes);
  const auto pam_path = file.folder() / "page.pam";
  ASSERT_EQ(fixture::run_program({"mutool", "draw", "-q", "-r", "144", "-c", "rgb", "-o",
                                  pam_path.string(), file.path().string(), "1"}),
            0);
  const Pam pam = read_pam(pam_path);
  ASSERT_EQ(pam.depth, 3u);

  auto view = pdf::View::open(tirven::platform::pdf::share_bytes(bytes), nullptr);
  ASSERT_TRUE(view);
  // mutool smooths scaled images; so does our smooth-images setting.
  render::ScopedQuality q({.antialias = true, .smooth_images = true});
  auto bmp = render::render_page(**view, 0, RenderOptions{.scale = 2});
  ASSERT_TRUE(bmp) << bmp.error().debug();
  ASSERT_EQ(bmp->width, pam.width);
  ASSERT_EQ(bmp->height, pam.height);
  std::size_t differ = 0, inked = 0;
  for (std::size_t i = 0; i < std::size_t{pam.width} * pam.height; ++i) {
    int worst = 0;
    for (int k = 0; k < 3; ++k)
      worst = std::max(worst, std::abs(int{bmp->pixels[i * 4 + k]} - int{pam.pixels[i * 3 + k]}));
    if (worst > 32) ++differ;
    if (pam.pixels[i * 3] < 200 || pam.pixels[i * 3 + 1] < 200) ++inked;
    ASSERT_EQ(bmp->pixels[i * 4 + 3], 255);
  }
  const std::size_t total = std::size_t{pam.width} * pam.height;
  EXPECT_GT(inked, total / 200) << "the page drew almost nothing";
  EXPECT_LE(differ * 200, total) << differ << " of " << total << " pixels differ";
}

INSTANTIATE_TEST_SUITE_P(Pages, RenderMatchesMutool,
                         ::testing::Values(MutoolCase{"Text", kText, false, 0},
                                           MutoolCase{"Shapes", kShapes, false, 0},
                                           MutoolCase{"Image", kImage, true, 0},
                                           MutoolCase{"RotatedShapesAndText", kShapes, false, 90}),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- sizes -----------------------------------------------------------------------------------

struct RenderSizeCase {
  const char* name;
  obj::Rect media;
  int rotate;
  float scale;
  float effective_scale;
  std::uint32_t width, height;
  bool draw;  // also render it (the biggest are only sized)
};

class RenderSize : public ::testing::TestWithParam<RenderSizeCase> {};

TEST_P(RenderSize, ClampsScaleAndTruncatesPixels) {
  const RenderSizeCase& c = GetParam();
  Page p;
  p.media = c.media;
  p.rotate = c.rotate;
  p.content = kShapes;
  auto view = p.view();
  ASSERT_TRUE(view);
  auto px = render::page_pixels(*view, 0, c.scale);
  ASSERT_TRUE(px);
  EXPECT_FLOAT_EQ(px->scale, c.effective_scale);
  EXPECT_EQ(px->width, c.width);
  EXPECT_EQ(px->height, c.height);
  if (!c.draw) return;
  auto bmp = render::render_page(*view, 0, RenderOptions{.scale = c.scale});
  ASSERT_TRUE(bmp);
  EXPECT_EQ(bmp->width, c.width);
  EXPECT_EQ(bmp->height, c.height);
  EXPECT_EQ(bmp->pixels.size(), std::size_t{c.width} * c.height * 4);
}

INSTANTIATE_TEST_SUITE_P(
    Pages, RenderSize,
    ::testing::Values(
        RenderSizeCase{"LetterAtOne", {0, 0, 612, 792}, 0, 1, 1, 612, 792, true},
        RenderSizeCase{"LetterAtTwoAndAHalf", {0, 0, 612, 792}, 0, 2.5f, 2.5f, 1530, 1980, true},
        RenderSizeCase{"LetterAtHundredIsClamped", {0, 0, 612, 792}, 0, 100, 16000.0f / 792, 12363, 16000, false},
        RenderSizeCase{"TinyScaleRaised", {0, 0, 612, 792}, 0, 0.001f, 0.01f, 6, 7, true},
        RenderSizeCase{"NegativeScaleRaised", {0, 0, 612, 792}, 0, -3, 0.01f, 6, 7, true},
        RenderSizeCase{"RotatedSwapsSides", {0, 0, 612, 792}, 90, 1, 1, 792, 612, true},
        RenderSizeCase{"Rotated270SwapsSides", {0, 0, 300, 100}, 270, 2, 2, 200, 600, true},
        RenderSizeCase{"WideClampedByWidth", {0, 0, 20000, 100}, 0, 1, 0.8f, 16000, 80, true},
        RenderSizeCase{"BelowOnePixelGetsOne", {0, 0, 10, 10}, 0, 0.01f, 0.01f, 1, 1, true},
        RenderSizeCase{"DegeneratePageIsA4", {0, 0, 0, 0}, 0, 1, 1, 595, 841, true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Render, PageIndexEqualToCountFails) {
  Page p;
  p.content = kShapes;
  auto view = p.view();
  ASSERT_TRUE(view);
  auto page = render::render_page(*view, 1, RenderOptions{});
  ASSERT_FALSE(page);
  EXPECT_EQ(page.error(), Error::no_such_page(1));
  auto tile = render::render_tile(*view, 1, RenderOptions{}, {0, 0, 10, 10});
  ASSERT_FALSE(tile);
  EXPECT_EQ(tile.error(), Error::no_such_page(1));
  EXPECT_EQ(render::page_pixels(*view, 7, 1).error(), Error::no_such_page(7));
}

// A worker whose own engine cannot take the page fails it with the page's own message, not as
// a page that is not there.
TEST(Render, PageAWorkerCannotDrawSaysSo) {
  Page p;
  p.content = kShapes;
  auto view = p.view();
  ASSERT_TRUE(view);
  pdf::mu::allow_own_engine_for_tests(false, true);
  std::optional<std::expected<render::Bitmap, Error>> page;
  std::thread([&] { page = render::render_page(*view, 0, RenderOptions{}); }).join();
  pdf::mu::allow_own_engine_for_tests(true, true);
  ASSERT_TRUE(page && !*page);
  EXPECT_EQ(page->error(), Error::unsupported(pdf::kPageNotDrawn));
  EXPECT_EQ(page->error().message(), "This page could not be drawn.");
  EXPECT_TRUE(render::render_page(*view, 0, RenderOptions{}));
}

// ---- tiles -----------------------------------------------------------------------------------

TEST(RenderTile, TilesAssembledEqualTheWholePage) {
  Page p;
  add_image(p);
  p.content = std::string(kText) + kShapes + kImage;
  auto view = p.view();
  ASSERT_TRUE(view);
  const RenderOptions opt{.scale = 1.5f, .background = {250, 240, 230, 255}};
  auto whole = render::render_page(*view, 0, opt);
  ASSERT_TRUE(whole);
  ASSERT_EQ(whole->width, 918u);
  // The rasterizer clips edges at the tile's border, which moves them by a fraction of a
  // sample: anti-aliased edges may differ slightly, nothing else.
  std::size_t mismatched = 0, compared = 0;
  int worst = 0;
  for (std::uint32_t ty = 0; ty < whole->height; ty += 512)
    for (std::uint32_t tx = 0; tx < whole->width; tx += 512) {
      const std::uint32_t w = std::min(512u, whole->width - tx), h = std::min(512u, whole->height - ty);
      auto tile = render::render_tile(*view, 0, opt, {tx, ty, w, h});
      ASSERT_TRUE(tile);
      ASSERT_EQ(tile->width, w);
      ASSERT_EQ(tile->height, h);
      for (std::uint32_t y = 0; y < h; ++y)
        for (std::uint32_t x = 0; x < w; ++x, ++compared)
          for (int k = 0; k < 4; ++k) {
            const int d = std::abs(int{pixel_at(*tile, x, y)[k]} - int{pixel_at(*whole, tx + x, ty + y)[k]});
            worst = std::max(worst, d);
            if (d > 0 && k == 0) ++mismatched;
          }
    }
  EXPECT_EQ(compared, std::size_t{whole->width} * whole->height);
  EXPECT_LE(worst, 32);
  EXPECT_LT(mismatched * 100, compared);
}

TEST(RenderTile, ShowsTheRequestedRectangleUnclamped) {
  // Red left of x = 256 pt, blue from 256 to 512, green beyond, over the top 256 points.
  Page p;
  p.content = "1 0 0 rg 0 536 256 256 re f 0 0 1 rg 256 536 256 256 re f 0 1 0 rg 512 536 100 256 re f";
  auto view = p.view();
  ASSERT_TRUE(view);
  // Scale 40 would be clamped for a whole page (16000 / 792); a tile keeps it.
  auto tile = render::render_tile(*view, 0, RenderOptions{.scale = 4}, {1024, 0, 1024, 1024});
  ASSERT_TRUE(tile);
  ASSERT_EQ(tile->width, 1024u);
  ASSERT_EQ(tile->height, 1024u);
  const std::size_t blue = count_if_pixel(*tile, [](const std::uint8_t* px) {
    return px[0] == 0 && px[1] == 0 && px[2] == 255 && px[3] == 255;
  });
  EXPECT_EQ(blue, std::size_t{1024} * 1024);

  auto deep = render::render_tile(*view, 0, RenderOptions{.scale = 40}, {10240 - 2, 0, 4, 1});
  ASSERT_TRUE(deep);
  EXPECT_EQ(pixel_at(*deep, 0, 0)[0], 255);  // x = 255.95 pt: red
  EXPECT_EQ(pixel_at(*deep, 3, 0)[2], 255);  // x = 256.03 pt: blue
}

TEST(RenderTile, ZeroWidthBecomesOnePixel) {
  Page p;
  p.content = kShapes;
  auto view = p.view();
  ASSERT_TRUE(view);
  auto tile = render::render_tile(*view, 0, RenderOptions{}, {10, 10, 0, 5});
  ASSERT_TRUE(tile);
  EXPECT_EQ(tile->width, 1u);
  EXPECT_EQ(tile->height, 5u);
  EXPECT_EQ(tile->pixels.size(), 20u);
}

// ---- backgrounds -----------------------------------------------------------------------------

TEST(Render, TransparentBackgroundLeavesUndrawnPixelsClear) {
  Page p;
  p.content = "0 0 0 rg 100 100 200 200 re f";  // display y 492..692
  auto view = p.view();
  ASSERT_TRUE(view);
  auto clear = render::render_page(*view, 0, RenderOptions{.background = {255, 255, 255, 0}});
  ASSERT_TRUE(clear);
  EXPECT_EQ(pixel_at(*clear, 5, 5)[3], 0);
  const std::uint8_t black[4] = {0, 0, 0, 255};
  EXPECT_TRUE(std::equal(black, black + 4, pixel_at(*clear, 200, 592)));
  const std::size_t opaque = count_if_pixel(*clear, [](const std::uint8_t* px) { return px[3] == 255; });
  EXPECT_EQ(opaque, 200u * 200u);

  auto white = render::render_page(*view, 0, RenderOptions{.background = {255, 255, 255, 255}});
  ASSERT_TRUE(white);
  EXPECT_EQ(count_if_pixel(*white, [](const std::uint8_t* px) { return px[3] != 255; }), 0u);

  // A half-transparent background keeps its straight colour.
  auto tinted = render::render_page(*view, 0, RenderOptions{.background = {0, 0, 255, 128}});
  ASSERT_TRUE(tinted);
  const std::uint8_t tint[4] = {0, 0, 255, 128};
  EXPECT_TRUE(std::equal(tint, tint + 4, pixel_at(*tinted, 5, 5)));
}

// ---- straight alpha --------------------------------------------------------------------------

struct AlphaCase {
  std::array<std::uint8_t, 4> in, out;
};

class ToBitmap : public ::testing::TestWithParam<AlphaCase> {};

TEST_P(ToBitmap, UnpremultipliesEachPixel) {
  const AlphaCase& c = GetParam();
  // The pixel twice in a 2 x 1 pixmap, so position and size are checked too.
  Bytes in(c.in.begin(), c.in.end());
  in.insert(in.end(), c.in.begin(), c.in.end());
  const Bitmap b = render::to_bitmap(in, 2, 1);
  EXPECT_EQ(b.width, 2u);
  EXPECT_EQ(b.height, 1u);
  Bytes want(c.out.begin(), c.out.end());
  want.insert(want.end(), c.out.begin(), c.out.end());
  EXPECT_EQ(b.pixels, want);
}

INSTANTIATE_TEST_SUITE_P(Pixels, ToBitmap,
                         ::testing::Values(AlphaCase{{128, 64, 0, 128}, {255, 128, 0, 128}},
                                           AlphaCase{{3, 2, 1, 0}, {3, 2, 1, 0}},
                                           AlphaCase{{10, 20, 30, 255}, {10, 20, 30, 255}},
                                           AlphaCase{{1, 0, 1, 1}, {255, 0, 255, 1}},
                                           AlphaCase{{200, 50, 100, 100}, {255, 128, 255, 100}},
                                           AlphaCase{{127, 127, 127, 254}, {128, 128, 128, 254}}));

// ---- colour replacement ----------------------------------------------------------------------

struct ReplaceCase {
  const char* name;
  render::ColorReplacement rep;
  Bytes in, out;
};

class ColorReplace : public ::testing::TestWithParam<ReplaceCase> {};

TEST_P(ColorReplace, MapsByLuminance) {
  const ReplaceCase& c = GetParam();
  Bitmap b{c.in, static_cast<std::uint32_t>(c.in.size() / 4), 1};
  c.rep.apply(b);
  EXPECT_EQ(b.pixels, c.out);
}

const render::ColorReplacement kInvert{false, {0, 0, 0}, {255, 255, 255}};
const render::ColorReplacement kInvertKeep{true, {0, 0, 0}, {255, 255, 255}};
const render::ColorReplacement kSepia{false, {250, 240, 200}, {40, 30, 20}};

INSTANTIATE_TEST_SUITE_P(
    Pixels, ColorReplace,
    ::testing::Values(
        ReplaceCase{"InvertsWhiteAndBlackKeepsAlpha", kInvert, {255, 255, 255, 7, 0, 0, 0, 200}, {0, 0, 0, 7, 255, 255, 255, 200}},
        ReplaceCase{"RedMixesByLuminance", kInvert, {255, 0, 0, 255}, {201, 201, 201, 255}},
        ReplaceCase{"RedKeptWithKeepColours", kInvertKeep, {255, 0, 0, 255}, {255, 0, 0, 255}},
        ReplaceCase{"SpreadOfFortyIsNotKept", kInvertKeep, {100, 140, 120, 255}, {125, 125, 125, 255}},
        ReplaceCase{"GreyMixesEachChannel", kSepia, {128, 128, 128, 9}, {145, 135, 110, 9}},
        ReplaceCase{"TrailingBytesUntouched", kInvert, {255, 255, 255, 255, 9, 9, 9}, {0, 0, 0, 255, 9, 9, 9}},
        ReplaceCase{"ShortBufferUntouched", kInvert, {1, 2, 3}, {1, 2, 3}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Render, ColourReplacementInvertsABlackOnWhitePage) {
  Page p;
  p.content = "0 g 100 100 200 200 re f";
  auto view = p.view();
  ASSERT_TRUE(view);
  auto b = render::render_page(*view, 0, RenderOptions{.color_replacement = kInvert});
  ASSERT_TRUE(b);
  const std::uint8_t black[4] = {0, 0, 0, 255}, white[4] = {255, 255, 255, 255};
  EXPECT_TRUE(std::equal(black, black + 4, pixel_at(*b, 5, 5)));
  EXPECT_TRUE(std::equal(white, white + 4, pixel_at(*b, 200, 592)));
}

// ---- quality ---------------------------------------------------------------------------------

std::set<std::uint8_t> grey_levels(const Bitmap& b) {
  std::set<std::uint8_t> levels;
  for (std::size_t i = 0; i < b.pixels.size(); i += 4) levels.insert(b.pixels[i]);
  return levels;
}

TEST(RenderQuality, AntiAliasingOffGivesOnlyCoveredOrEmptyPixels) {
  Page p;
  p.content = "BT /F1 30 Tf 50 700 Td (Aliased text) Tj ET 0 g 80 80 m 500 300 l 300 600 l f";
  auto view = p.view();
  ASSERT_TRUE(view);
  EXPECT_TRUE(render::QUALITY.antialias);
  EXPECT_FALSE(render::QUALITY.smooth_images);
  auto smooth = render::render_page(*view, 0, RenderOptions{});
  ASSERT_TRUE(smooth);
  EXPECT_GT(grey_levels(*smooth).size(), 10u);
  for (const bool tile : {false, true}) {
    render::ScopedQuality q({.antialias = false});
    auto hard = tile ? render::render_tile(*view, 0, RenderOptions{}, {0, 0, 612, 792})
                     : render::render_page(*view, 0, RenderOptions{});
    ASSERT_TRUE(hard);
    EXPECT_EQ(grey_levels(*hard), (std::set<std::uint8_t>{0, 255})) << "tile " << tile;
    // Same shapes, only edges differ.
    std::size_t differ = 0;
    for (std::size_t i = 0; i < hard->pixels.size(); i += 4)
      if (std::abs(int{hard->pixels[i]} - int{smooth->pixels[i]}) > 128) ++differ;
    EXPECT_LT(differ, hard->pixels.size() / 4 / 100);
  }
  EXPECT_TRUE(render::QUALITY.antialias);  // restored
}

TEST(RenderQuality, IsPerThread) {
  Page p;
  p.content = "0 g 80 80 m 500 300 l 300 600 l f";
  auto view = p.view();
  ASSERT_TRUE(view);
  render::ScopedQuality q({.antialias = false});
  std::set<std::uint8_t> other;
  std::thread worker([&] {
    // A fresh thread has the defaults, whatever this one set.
    auto b = render::render_page(*view, 0, RenderOptions{});
    if (b) other = grey_levels(*b);
  });
  auto mine = render::render_page(*view, 0, RenderOptions{});
  worker.join();
  ASSERT_TRUE(mine);
  EXPECT_EQ(grey_levels(*mine).size(), 2u);
  EXPECT_GT(other.size(), 10u);
}

// ---- threads ---------------------------------------------------------------------------------

TEST(Render, ParallelRendersOfOneDocumentEqualSerialOnes) {
  auto f = fixture::page_document(6);
  auto view = pdf::View::open(tirven::platform::pdf::share_bytes(f.bytes()), nullptr);
  ASSERT_TRUE(view);
  std::vector<Bitmap> serial(6), parallel(6);
  for (std::size_t i = 0; i < 6; ++i) serial[i] = *render::render_page(**view, i, RenderOptions{.scale = 0.5f});
  std::vector<std::thread> workers;
  for (std::size_t t = 0; t < 3; ++t)
    workers.emplace_back([&, t] {
      for (std::size_t i = t; i < 6; i += 3)
        if (auto b = render::render_page(**view, i, RenderOptions{.scale = 0.5f})) parallel[i] = std::move(*b);
    });
  for (auto& w : workers) w.join();
  for (std::size_t i = 0; i < 6; ++i) {
    EXPECT_EQ(parallel[i].pixels, serial[i].pixels) << "page " << i;
    EXPECT_NE(serial[i].pixels, serial[(i + 1) % 6].pixels);  // "Page 1" .. "Page 6" differ
  }
}

// ---- system fonts ----------------------------------------------------------------------------

TEST(Render, FontsNotEmbeddedComeFromTheSystem) {
  fonts::FontDescription want;
  want.postscript_name = "DejaVuSans";
  auto face = fonts::find_installed(want);
  if (!face) GTEST_SKIP() << "DejaVu Sans is not installed";
  auto render_with = [&](bool embed) {
    Page p;
    Dict font = Dict::typed("Font")
                    .with("Subtype", Object::name("TrueType"))
                    .with("BaseFont", Object::name("DejaVuSans"));
    Dict desc = Dict::typed("FontDescriptor")
                    .with("FontName", Object::name("DejaVuSans"))
                    .with("Flags", Object(32))
                    .with("FontBBox", Object::rect({-1021, -463, 1793, 1232}))
                    .with("ItalicAngle", Object(0))
                    .with("Ascent", Object(928))
                    .with("Descent", Object(-236))
                    .with("CapHeight", Object(729))
                    .with("StemV", Object(80));
    if (embed) {
      // Object numbers above the fixture's own objects.
      desc.set("FontFile2", Object(ObjRef{20, 0}));
    }
    font.set("FontDescriptor", Object(desc));
    p.fonts.set("F2", Object(font));
    p.content = "BT /F2 40 Tf 40 700 Td (Gg Qq @ Sans 8) Tj ET";
    Bytes bytes = p.bytes();
    if (embed) {
      p.f.set(20, Object(obj::Stream{Dict().with("Length1", Object(static_cast<std::int64_t>(face->data->size()))),
                                     *face->data}));
      bytes = p.f.bytes();
    }
    auto view = pdf::View::open(tirven::platform::pdf::share_bytes(bytes), nullptr);
    return render::render_page(**view, 0, RenderOptions{});
  };
  auto system = render_with(false);
  auto embedded = render_with(true);
  ASSERT_TRUE(system);
  ASSERT_TRUE(embedded);
  std::size_t inked = 0, differ = 0;
  for (std::size_t i = 0; i < system->pixels.size(); i += 4) {
    if (embedded->pixels[i] < 128) ++inked;
    if (std::abs(int{system->pixels[i]} - int{embedded->pixels[i]}) > 32) ++differ;
  }
  EXPECT_GT(inked, 2000u);
  EXPECT_LT(differ, 20u);
}

}  // namespace

namespace {

// Annotation appearances are drawn only when asked for: a red Square added through an edit
// shows in its rectangle with annotations on, and the page stays blank without them.
TEST(Render, AnnotationAppearancesAreDrawnOnlyWhenAsked) {
  auto doc = document::Document::from_bytes(fixture::page_document(1).bytes());
  ASSERT_TRUE(doc);
  auto bytes = edit::apply(*doc, [](edit::Edit& e) -> std::expected<void, Error> {
    auto annot = obj::Dict::typed("Annot")
                     .with("Subtype", obj::Object::name("Square"))
                     .with("Rect", obj::Object::rect({300, 300, 400, 400}))
                     .with("C", obj::Object(obj::Array{obj::Object(1.0), obj::Object(0.0),
                                                       obj::Object(0.0)}))
                     .with("IC", obj::Object(obj::Array{obj::Object(1.0), obj::Object(0.0),
                                                        obj::Object(0.0)}));
    auto r = edit::add_annotation(e, 0, std::move(annot));
    if (!r) return std::unexpected(r.error());
    return {};
  });
  ASSERT_TRUE(bytes);
  auto edited = document::Document::from_bytes(std::move(*bytes));
  ASSERT_TRUE(edited);
  const auto& view = *edited->pdf();
  // The square's middle: x 350, y 792 - 350 = 442 in pixels at scale 1.
  auto plain = render::render_page(view, 0, RenderOptions{});
  auto with = render::render_page(view, 0, RenderOptions{.with_annotations = true});
  ASSERT_TRUE(plain && with);
  const std::uint8_t white[4] = {255, 255, 255, 255};
  const std::uint8_t red[4] = {255, 0, 0, 255};
  EXPECT_TRUE(std::equal(white, white + 4, pixel_at(*plain, 350, 442)));
  EXPECT_TRUE(std::equal(red, red + 4, pixel_at(*with, 350, 442)));
}

}  // namespace

namespace {

// ---- a thread's own engine and the single pass over the pixels ------------------------------

// Translucent fills, a blend mode inside an isolated page group and a soft-edged image: the
// content that could leave a pixel less than opaque if anything did.
const char* kTranslucent = "/GS1 gs 1 0 0 rg 60 60 300 300 re f 0 0 1 rg 200 200 300 300 re f "
                           "q 200 0 0 150 100 500 cm /Im1 Do Q\n";

Bytes translucent_page() {
  Page p;
  p.content = kTranslucent;
  add_image(p);
  Bytes bytes = p.bytes();
  Dict page = *p.f.objects.at({3, 0}).as_dict();
  Dict res = *page.get("Resources")->as_dict();
  res.set("ExtGState", Object(Dict().with("GS1", Object(Dict::typed("ExtGState")
                                                            .with("ca", Object(0.4))
                                                            .with("BM", Object::name("Multiply"))))));
  page.set("Resources", Object(std::move(res)));
  page.set("Group", Object(Dict::typed("Group").with("S", Object::name("Transparency")).with("I", Object(true))));
  p.f.set(3, Object(std::move(page)));
  return p.f.bytes();
}

Bytes annotated_page() {
  auto doc = document::Document::from_bytes(fixture::page_document(1).bytes());
  if (!doc) return {};
  auto bytes = edit::apply(*doc, [](edit::Edit& e) -> std::expected<void, Error> {
    auto annot = Dict::typed("Annot")
                     .with("Subtype", Object::name("Square"))
                     .with("Rect", Object::rect({300, 300, 400, 400}))
                     .with("IC", Object(obj::Array{Object(0.0), Object(0.5), Object(0.0)}));
    auto r = edit::add_annotation(e, 0, std::move(annot));
    if (!r) return std::unexpected(r.error());
    return {};
  });
  return bytes ? std::move(*bytes) : Bytes{};
}

struct EngineCase {
  const char* name;
  Bytes (*bytes)();
  std::array<std::uint8_t, 4> background;
  bool annotations;
  const char* password = nullptr;  // the file is encrypted with it
};

class ThreadEngineDraws : public ::testing::TestWithParam<EngineCase> {};

// A worker with its own engine draws exactly what the shared engine draws, for whole pages
// and tiles alike.
TEST_P(ThreadEngineDraws, WhatTheSharedEngineDraws) {
  const EngineCase& c = GetParam();
  Bytes bytes = c.bytes();
  ASSERT_FALSE(bytes.empty());
  std::string password;
  if (c.password) {
    if (!fixture::have_program("qpdf")) GTEST_SKIP() << "qpdf is not installed";
    password = c.password;
    bytes = fixture::qpdf_transform(bytes, {"--encrypt", password, "owner", "256", "--"});
    ASSERT_FALSE(bytes.empty());
  }
  auto view = pdf::View::open(tirven::platform::pdf::share_bytes(bytes), c.password ? &password : nullptr);
  ASSERT_TRUE(view);
  const RenderOptions options{.scale = 0.75f, .background = c.background, .with_annotations = c.annotations};
  const render::PixelRect tile{100, 150, 200, 180};
  auto shared = render::render_page(**view, 0, options);
  auto shared_tile = render::render_tile(**view, 0, options, tile);
  ASSERT_TRUE(shared && shared_tile);

  std::optional<Bitmap> own, own_tile;
  std::size_t copies = 0;
  std::thread worker([&] {
    const render::ThreadEngine engine;
    if (auto b = render::render_page(**view, 0, options)) own = std::move(*b);
    if (auto b = render::render_tile(**view, 0, options, tile)) own_tile = std::move(*b);
    copies = render::ThreadEngine::documents();
  });
  worker.join();
  EXPECT_EQ(copies, 1u);  // both drawn from one copy of the document
  ASSERT_TRUE(own && own_tile);
  EXPECT_EQ(own->pixels, shared->pixels);
  EXPECT_EQ(own_tile->pixels, shared_tile->pixels);
  // Not a blank page: the content is there to compare.
  EXPECT_GT(std::set<std::uint8_t>(shared->pixels.begin(), shared->pixels.end()).size(), 8u);
}

INSTANTIATE_TEST_SUITE_P(
    Pages, ThreadEngineDraws,
    ::testing::Values(EngineCase{"Text", [] { return fixture::page_document(3).bytes(); }, {255, 255, 255, 255}, false},
                      EngineCase{"TranslucentOnPaper", translucent_page, {250, 240, 200, 255}, false},
                      EngineCase{"TranslucentOnClear", translucent_page, {0, 0, 0, 0}, false},
                      EngineCase{"TranslucentOnTint", translucent_page, {0, 0, 255, 128}, false},
                      EngineCase{"Annotations", annotated_page, {255, 255, 255, 255}, true},
                      EngineCase{"Encrypted", translucent_page, {255, 255, 255, 255}, false, "secret"}),
    [](const auto& info) { return std::string(info.param.name); });

// The bitmap is the engine's premultiplied output converted pixel by pixel, on every kind of
// background: translucent overlaps leave pixels below full alpha even over an opaque one, and
// the fast pass over opaque runs must convert those exactly as the plain conversion does.
TEST(Render, BitmapIsTheConvertedEngineOutput) {
  auto view = pdf::View::open(tirven::platform::pdf::share_bytes(translucent_page()), nullptr);
  ASSERT_TRUE(view);
  std::size_t translucent = 0;  // pixels the conversion changes, over all backgrounds
  for (const std::array<std::uint8_t, 4> background :
       {std::array<std::uint8_t, 4>{255, 255, 255, 255}, std::array<std::uint8_t, 4>{30, 60, 90, 255},
        std::array<std::uint8_t, 4>{0, 0, 255, 128}, std::array<std::uint8_t, 4>{0, 0, 0, 0}}) {
    auto bitmap = render::render_page(**view, 0, RenderOptions{.background = background});
    ASSERT_TRUE(bitmap);
    pdf::RasterRequest request;
    request.ctm = pdf::Matrix{1, 0, 0, -1, 0, 792};
    request.width = bitmap->width;
    request.height = bitmap->height;
    request.background = background;
    Bytes premultiplied(std::size_t{bitmap->width} * bitmap->height * 4);
    ASSERT_TRUE(pdf::render(**view, 0, request, premultiplied));
    // The per-pixel conversion, written out.
    Bytes expected = premultiplied;
    for (std::size_t i = 0; i < expected.size(); i += 4) {
      const unsigned a = expected[i + 3];
      if (a == 0 || a == 255) continue;
      ++translucent;
      for (std::size_t k = 0; k < 3; ++k)
        expected[i + k] = static_cast<std::uint8_t>(std::min(255u, (expected[i + k] * 255u + a / 2) / a));
    }
    EXPECT_EQ(bitmap->pixels, expected) << int{background[3]};
  }
  EXPECT_GT(translucent, 10000u);
}

// Which pages the engine reports as opaque all over (so the bitmap skips the conversion), and
// that the report holds: every alpha byte of such a page is full. Translucent paint over an
// opaque background can round an alpha down, so it must never be reported opaque.
Bytes opaque_paths_page() {
  Page p;
  p.content = "1 0 0 rg 60 60 300 300 re f 0 0 1 RG 7 w 100 100 m 400 517 l S "
              "q 1 0 0 1 0.3 0.6 cm 0 1 0 rg 300 600 m 450 730 l 500 610 l f Q "
              "BT /F1 30 Tf 0.2 0.4 0.6 rg 50 700 Td (Opaque) Tj ET\n";
  return p.bytes();
}
Bytes with_alpha(const char* content, double ca) {
  Page p;
  p.content = content;
  add_image(p);
  Bytes bytes = p.bytes();
  Dict page = *p.f.objects.at({3, 0}).as_dict();
  Dict res = *page.get("Resources")->as_dict();
  res.set("ExtGState", Object(Dict().with("GS1", Object(Dict::typed("ExtGState").with("ca", Object(ca))))));
  page.set("Resources", Object(std::move(res)));
  p.f.set(3, Object(std::move(page)));
  return p.f.bytes();
}
Bytes translucent_fill_page() { return with_alpha("/GS1 gs 1 0 0 rg 60 60 300 300 re f\n", 0.5); }
// The image upright, scaled up, scaled down to less than its pixels, and turned.
Bytes image_page() {
  return with_alpha("q 200 0 0 150 100 500 cm /Im1 Do Q q 7 0 0 5 30 30 cm /Im1 Do Q "
                    "q 150 90 -90 150 350 100 cm /Im1 Do Q\n",
                    1.0);
}
Bytes translucent_image_page() { return with_alpha("/GS1 gs q 200 0 0 150 100 500 cm /Im1 Do Q\n", 0.5); }
// An image with a soft mask: its own alpha.
Bytes masked_image_page() {
  Page p;
  p.content = "q 200 0 0 150 100 500 cm /Im1 Do Q\n";
  (void)p.bytes();
  auto image = [](const char* space) {
    return Dict::typed("XObject")
        .with("Subtype", Object::name("Image"))
        .with("Width", Object(16))
        .with("Height", Object(16))
        .with("ColorSpace", Object::name(space))
        .with("BitsPerComponent", Object(8));
  };
  Bytes mask, rgb;
  for (int i = 0; i < 16 * 16; ++i) {
    mask.push_back(static_cast<std::uint8_t>(i));
    rgb.insert(rgb.end(), {200, 40, 40});
  }
  const ObjRef mask_ref = p.f.add(Object(obj::Stream{image("DeviceGray"), mask}));
  const ObjRef image_ref = p.f.add(Object(obj::Stream{image("DeviceRGB").with("SMask", Object(mask_ref)), rgb}));
  Dict page = *p.f.objects.at({3, 0}).as_dict();
  Dict res = *page.get("Resources")->as_dict();
  res.set("XObject", Object(Dict().with("Im1", Object(image_ref))));
  page.set("Resources", Object(std::move(res)));
  p.f.set(3, Object(std::move(page)));
  return p.f.bytes();
}

// Text in a Type 3 font whose one glyph is a filled square.
Bytes type3_page() {
  Page p;
  p.content = "BT /T3 40 Tf 100 400 Td (AAA) Tj ET\n";
  (void)p.bytes();
  const ObjRef glyph = p.f.add(stream("1000 0 0 0 1000 1000 d1 100 100 800 800 re f\n"));
  auto font = Dict::typed("Font")
                  .with("Subtype", Object::name("Type3"))
                  .with("FontBBox", Object::rect({0, 0, 1000, 1000}))
                  .with("FontMatrix", Object(obj::Array{Object(0.001), Object(0), Object(0), Object(0.001),
                                                        Object(0), Object(0)}))
                  .with("CharProcs", Object(Dict().with("sq", Object(glyph))))
                  .with("Encoding", Object(Dict::typed("Encoding").with(
                                        "Differences", Object(obj::Array{Object(65), Object::name("sq")}))))
                  .with("FirstChar", Object(65))
                  .with("LastChar", Object(65))
                  .with("Widths", Object(obj::Array{Object(1000)}))
                  .with("Resources", Object(Dict()));
  Dict page = *p.f.objects.at({3, 0}).as_dict();
  Dict res = *page.get("Resources")->as_dict();
  Dict fonts = *res.get("Font")->as_dict();
  fonts.set("T3", Object(std::move(font)));
  res.set("Font", Object(std::move(fonts)));
  page.set("Resources", Object(std::move(res)));
  p.f.set(3, Object(std::move(page)));
  return p.f.bytes();
}

struct OpaqueCase {
  const char* name;
  Bytes (*bytes)();
  std::array<std::uint8_t, 4> background;
  bool opaque;
  std::size_t translucent_pixels = 0;  // at least this many pixels below full alpha
};
class RenderOpaque : public ::testing::TestWithParam<OpaqueCase> {};

TEST_P(RenderOpaque, IsReportedOnlyWhenEveryPixelIsOpaque) {
  const OpaqueCase& c = GetParam();
  auto view = pdf::View::open(tirven::platform::pdf::share_bytes(c.bytes()), nullptr);
  ASSERT_TRUE(view);
  // Smoothed images are scaled and their edges drawn another way.
  for (const bool smooth : {false, true}) {
    pdf::RasterRequest request;
    request.ctm = pdf::Matrix{1, 0, 0, -1, 0, 792};
    request.width = 612;
    request.height = 792;
    request.background = c.background;
    request.smooth_images = smooth;
    Bytes out(612 * 792 * 4);
    bool opaque = !c.opaque;
    ASSERT_TRUE(pdf::render(**view, 0, request, out, &opaque));
    EXPECT_EQ(opaque, c.opaque) << smooth;
    std::size_t below = 0;
    for (std::size_t i = 3; i < out.size(); i += 4) below += out[i] != 255;
    if (opaque) {
      EXPECT_EQ(below, 0u) << smooth;
    }
    EXPECT_GE(below, c.translucent_pixels) << smooth;
    // The page drew something: the background alone would prove nothing.
    std::size_t painted = 0;
    for (std::size_t i = 0; i < out.size(); i += 4) painted += !std::equal(out.begin(), out.begin() + 4, out.begin() + i);
    EXPECT_GT(painted, 100u);
    // The bitmap is the engine's output as it is where opaque, converted elsewhere.
    render::ScopedQuality quality({.antialias = true, .smooth_images = smooth});
    auto bitmap = render::render_page(**view, 0, RenderOptions{.background = c.background});
    ASSERT_TRUE(bitmap);
    if (opaque) {
      EXPECT_EQ(bitmap->pixels, out) << smooth;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    Pages, RenderOpaque,
    ::testing::Values(OpaqueCase{"TextOnWhite", [] { return fixture::page_document(3).bytes(); }, {255, 255, 255, 255}, true},
                      OpaqueCase{"OpaquePathsOnPaper", opaque_paths_page, {250, 240, 200, 255}, true},
                      OpaqueCase{"TextOnClear", [] { return fixture::page_document(3).bytes(); }, {0, 0, 0, 0}, false, 400000},
                      OpaqueCase{"OpaquePathsOnTint", opaque_paths_page, {0, 0, 255, 254}, false, 300000},
                      OpaqueCase{"TranslucentFill", translucent_fill_page, {255, 255, 255, 255}, false},
                      OpaqueCase{"Images", image_page, {255, 255, 255, 255}, true},
                      OpaqueCase{"TranslucentImage", translucent_image_page, {255, 255, 255, 255}, false},
                      OpaqueCase{"MaskedImage", masked_image_page, {255, 255, 255, 255}, false},
                      OpaqueCase{"Type3Text", type3_page, {255, 255, 255, 255}, false},
                      OpaqueCase{"GroupAndBlendMode", translucent_page, {255, 255, 255, 255}, false, 10000}),
    [](const auto& info) { return std::string(info.param.name); });

// A thread's copies go with their views: a pruned engine keeps only live views' documents.
// Off the main thread there is an engine even without a scope (the shared one is the main
// thread's alone), and it keeps its copies when a scope closes; the main thread without a
// scope keeps none.
TEST(Render, ThreadEngineLetsGoOfViewsThatAreGone) {
  auto open = [] {
    auto v = pdf::View::open(tirven::platform::pdf::share_bytes(fixture::page_document(1).bytes()), nullptr);
    return v ? *v : nullptr;
  };
  auto first = open(), second = open();
  ASSERT_TRUE(first && second);
  std::vector<std::size_t> counts;
  std::thread worker([&] {
    {
      const render::ThreadEngine engine;
      (void)render::render_page(*first, 0, RenderOptions{.scale = 0.25f});
      (void)render::render_page(*second, 0, RenderOptions{.scale = 0.25f});
      (void)render::render_page(*first, 0, RenderOptions{.scale = 0.25f});
      counts.push_back(render::ThreadEngine::documents());
      first.reset();
      render::ThreadEngine::prune();
      counts.push_back(render::ThreadEngine::documents());
    }
    counts.push_back(render::ThreadEngine::documents());
    (void)render::render_page(*second, 0, RenderOptions{.scale = 0.25f});
    counts.push_back(render::ThreadEngine::documents());
  });
  worker.join();
  EXPECT_EQ(counts, (std::vector<std::size_t>{2, 1, 1, 1}));
  (void)render::render_page(*second, 0, RenderOptions{.scale = 0.25f});
  EXPECT_EQ(render::ThreadEngine::documents(), 0u);
}

}  // namespace
