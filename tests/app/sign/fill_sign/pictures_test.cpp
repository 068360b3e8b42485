#include "app/sign/fill_sign/pictures.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cmath>
#include <set>
#include <string>
#include <vector>

#include "pdf_fixture.h"

namespace {

using namespace tirven;
namespace fixture = quorsel_core::testing;
using SigPicture = fillsign::Picture;

// A scan of `paper` grey with an ink box of `ink` grey over [x0, x1) x [y0, y1).
SigPicture fs_scan(std::uint32_t w, std::uint32_t h, std::uint8_t paper, std::uint8_t ink, std::uint32_t x0,
             std::uint32_t y0, std::uint32_t x1, std::uint32_t y1) {
  SigPicture p{std::vector<std::uint8_t>(std::size_t{w} * h * 4), w, h};
  for (std::uint32_t y = 0; y < h; ++y)
    for (std::uint32_t x = 0; x < w; ++x) {
      const bool on = x >= x0 && x < x1 && y >= y0 && y < y1;
      std::uint8_t* px = &p.pixels[(std::size_t{y} * w + x) * 4];
      px[0] = px[1] = px[2] = on ? ink : paper;
      px[3] = 255;
    }
  return p;
}

// Paper with an ink frame `t` pixels wide along every edge.
SigPicture fs_frame(std::uint32_t w, std::uint32_t h, std::uint32_t t) {
  SigPicture p = fs_scan(w, h, 20, 20, 0, 0, 0, 0);
  for (std::uint32_t y = t; y + t < h; ++y)
    for (std::uint32_t x = t; x + t < w; ++x) {
      std::uint8_t* px = &p.pixels[(std::size_t{y} * w + x) * 4];
      px[0] = px[1] = px[2] = 250;
    }
  return p;
}

std::uint8_t fs_alpha_at(const SigPicture& p, std::uint32_t x, std::uint32_t y) { return p.pixels[(std::size_t{y} * p.width + x) * 4 + 3]; }

TEST(SignaturePictures, Luminance) {
  const std::vector<std::uint8_t> rgba{255, 255, 255, 0, 0, 0, 0, 255, 255, 0, 0, 255, 0, 255, 0, 9, 0, 0, 255, 1, 7};
  const auto l = fillsign::luminance(rgba);
  ASSERT_EQ(l.size(), 5u);  // the three trailing bytes are no pixel
  const std::vector<float> expected{1.0f, 0.0f, 0.299f, 0.587f, 0.114f};
  for (std::size_t i = 0; i < l.size(); ++i) EXPECT_NEAR(l[i], expected[i], 1e-6) << i;
}

TEST(SignaturePictures, GeneratedScans) {
  constexpr std::string_view kNone = "No signature was found in this picture: it looks empty or too light.";
  struct Row {
    const char* what;
    SigPicture picture;
    bool keep;
    std::string error;  // empty: prepared
    std::uint32_t width, height;
  };
  const std::vector<Row> rows{
      {"blank", fs_scan(40, 30, 255, 255, 0, 0, 0, 0), false, std::string(kNone), 0, 0},
      // Ink within 0.06 of the paper is paper.
      {"faint ink", fs_scan(40, 30, 250, 240, 10, 10, 20, 20), false, std::string(kNone), 0, 0},
      {"dark ink", fs_scan(40, 30, 250, 20, 10, 8, 20, 12), false, "", 10 + 12, 4 + 12},
      {"ink on the border", fs_scan(40, 30, 250, 20, 0, 0, 5, 3), false, "", 5 + 6, 3 + 6},
      {"blank kept", fs_scan(1500, 20, 255, 255, 0, 0, 0, 0), true, "", 1200, 16},
      {"ink along every edge", fs_frame(3000, 1000, 10), false, "", 1200, 400},
  };
  for (const auto& r : rows) {
    auto got = fillsign::prepare_pixels(r.picture, r.keep);
    if (!r.error.empty()) {
      ASSERT_FALSE(got) << r.what;
      EXPECT_EQ(got.error(), r.error) << r.what;
      continue;
    }
    ASSERT_TRUE(got) << r.what << ": " << got.error();
    EXPECT_EQ(got->width, r.width) << r.what;
    EXPECT_EQ(got->height, r.height) << r.what;
    EXPECT_EQ(got->pixels.size(), std::size_t{r.width} * r.height * 4) << r.what;
  }
  // The dark ink stays opaque, the paper around it is gone, colours are untouched.
  auto dark = fillsign::prepare_pixels(fs_scan(40, 30, 250, 20, 10, 8, 20, 12), false);
  ASSERT_TRUE(dark);
  EXPECT_EQ(fs_alpha_at(*dark, 6, 6), 255);
  EXPECT_EQ(dark->pixels[(6 * dark->width + 6) * 4], 20);
  EXPECT_EQ(fs_alpha_at(*dark, 0, 0), 0);
  EXPECT_EQ(dark->pixels[0], 250);
  // Kept background: nothing made transparent.
  auto kept = fillsign::prepare_pixels(fs_scan(30, 20, 255, 255, 0, 0, 0, 0), true);
  ASSERT_TRUE(kept);
  EXPECT_EQ(kept->width, 30u);
  EXPECT_EQ(fs_alpha_at(*kept, 3, 3), 255);
}

TEST(SignaturePictures, BandBetweenPaperAndInkFades) {
  // Paper 200 (luminance 0.784): hi 0.724, lo 0.484. A pixel of 150 (0.588) keeps about 57%.
  SigPicture p = fs_scan(20, 20, 200, 150, 5, 5, 15, 15);
  p.pixels[(0 * 20 + 19) * 4] = p.pixels[(0 * 20 + 19) * 4 + 1] = p.pixels[(0 * 20 + 19) * 4 + 2] = 0;
  auto got = fillsign::prepare_pixels(p, false);
  ASSERT_TRUE(got);
  const float l = 150 / 255.0f, paper = 200 / 255.0f;
  const float keep = ((paper - 0.06f) - l) / ((paper - 0.06f) - (paper - 0.3f));
  // The crop starts at x 0 (5 - 6 clamped) and y 0, so picture coordinates are kept.
  EXPECT_NEAR(fs_alpha_at(*got, 7, 7), 255 * keep, 1.0);
  EXPECT_EQ(fs_alpha_at(*got, 19, 0), 255);
}

TEST(SignaturePictures, FilesThatAreNoPicture) {
  fixture::TempFile named("scan.txt");
  std::vector<std::uint8_t> white(4 * 4 * 4, 255);
  named.write(*quorsel_core::images::encode_png(white, 4, 4));
  auto wrong_name = fillsign::prepare_picture(named.path(), true);
  ASSERT_FALSE(wrong_name);
  EXPECT_TRUE(wrong_name.error().starts_with("Cannot read " + named.path().string() + ": ")) << wrong_name.error();
  fixture::TempFile broken("scan.png");
  fixture::write_text(broken.path(), "not a png");
  auto bad = fillsign::prepare_picture(broken.path(), true);
  ASSERT_FALSE(bad);
  EXPECT_TRUE(bad.error().starts_with("Cannot read " + broken.path().string() + ": ")) << bad.error();
  auto missing = fillsign::prepare_picture("/nonexistent/scan.png", true);
  ASSERT_FALSE(missing);
  EXPECT_TRUE(missing.error().starts_with("Cannot read /nonexistent/scan.png: ")) << missing.error();
}

TEST(SignaturePictures, SavedPrivatelyUnderFreshNames) {
  fixture::TempFile place("x");
  const auto folder = place.folder() / "prefs" / "signatures";
  const SigPicture p = fs_scan(8, 4, 255, 0, 0, 0, 8, 4);
  std::set<std::filesystem::path> files;
  for (int i = 0; i < 3; ++i) {
    auto saved = fillsign::save_picture_in(folder, p);
    ASSERT_TRUE(saved) << saved.error();
    const auto& image = std::get<prefs::SavedSignature::Image>(saved->value);
    EXPECT_EQ(image.width, 8u);
    EXPECT_EQ(image.height, 4u);
    EXPECT_EQ(image.file.parent_path(), folder);
    EXPECT_TRUE(image.file.filename().string().starts_with("signature-"));
    EXPECT_EQ(fixture::mode_of(image.file), 0600u);
    auto back = quorsel_core::images::decode_file(fixture::read_file(image.file));
    ASSERT_TRUE(back);
    EXPECT_EQ(back->pixels, p.pixels);
    files.insert(image.file);
  }
  EXPECT_EQ(files.size(), 3u) << "pictures saved in one millisecond keep their own files";
  EXPECT_EQ(fixture::mode_of(folder), 0700u);

  fixture::write_text(place.path(), "x");
  const auto blocked = place.path() / "signatures";  // below a file: cannot be made
  auto failed = fillsign::save_picture_in(blocked, p);
  ASSERT_FALSE(failed);
  EXPECT_TRUE(failed.error().starts_with("Cannot create " + blocked.string() + ": ")) << failed.error();
}

}  // namespace
