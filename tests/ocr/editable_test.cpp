#include <gtest/gtest.h>

#include <cmath>
#include <sstream>
#include <string>
#include <vector>

#include "core/content/images.h"
#include "object_shorthand.h"
#include "ocr/editable.h"
#include "ocr/layer.h"
#include "ocr/words.h"
#include "ocr_pages.h"
#include "pdf_fixture.h"

namespace quorsel_ocr {
namespace {

namespace qt = quorsel_core::testing;
namespace obj = quorsel_core::obj;
using quorsel_core::edit::Edit;

Image filled(std::uint32_t w, std::uint32_t h, std::array<std::uint8_t, 4> rgba) {
  Image image;
  image.width = w;
  image.height = h;
  for (std::size_t i = 0; i < std::size_t{w} * h; ++i) image.pixels.insert(image.pixels.end(), rgba.begin(), rgba.end());
  return image;
}
std::uint8_t* px(Image& image, std::uint32_t x, std::uint32_t y) { return &image.pixels[(std::size_t{y} * image.width + x) * 4]; }

Word engine_word(std::string text, double x0, double y0, double x1, double y1) {
  Word w;
  w.text = std::move(text);
  w.bbox = {x0, y0, x1, y1};
  return w;
}

TEST(EditablePaint, TheUpperMedianOfTheRingFillsTheGrownBox) {
  Image image = filled(20, 20, {200, 77, 5, 255});
  // The ring of the box (8, 8)-(10, 10) runs from 4 to 14: half its samples red 10, half 40.
  for (std::uint32_t x = 4; x <= 14; ++x) px(image, x, 4)[0] = 10, px(image, x, 14)[0] = 40;
  for (std::uint32_t y = 5; y <= 13; ++y) px(image, 4, y)[0] = 10, px(image, 14, y)[0] = 40;
  const Image before = image;
  const std::vector<Word> words{engine_word("ab", 8.7, 8.2, 10.9, 10.5)};
  paint_over_words(image, words);
  for (std::uint32_t y = 0; y < 20; ++y)
    for (std::uint32_t x = 0; x < 20; ++x) {
      const bool inside = x >= 6 && x <= 12 && y >= 6 && y <= 12;
      const std::uint8_t* p = px(image, x, y);
      const std::uint8_t* q = &before.pixels[(std::size_t{y} * 20 + x) * 4];
      if (inside) {
        EXPECT_EQ(p[0], 40) << x << "," << y;
        EXPECT_EQ(p[1], 77);
        EXPECT_EQ(p[2], 5);
        EXPECT_EQ(p[3], 255);
      } else {
        EXPECT_TRUE(std::equal(p, p + 4, q)) << x << "," << y;
      }
    }
}

TEST(EditablePaint, BoxesAtTheEdgeAreClamped) {
  Image image = filled(20, 10, {90, 90, 90, 255});
  // Samples of the clamped ring (0..7 by 0..7) are all 30 except its far column.
  for (std::uint32_t y = 0; y < 10; ++y)
    for (std::uint32_t x = 0; x < 7; ++x) px(image, x, y)[1] = 30;
  const Image before = image;
  const std::vector<Word> words{
      engine_word("edge", -3, -1, 3, 2),
      // Squeezed to nothing by the clamp: right of the image, and upside down.
      engine_word("out", 25, 2, 30, 5),
      engine_word("flat", 12, 8, 14, 3),
  };
  paint_over_words(image, words);
  for (std::uint32_t y = 0; y < 10; ++y)
    for (std::uint32_t x = 0; x < 20; ++x) {
      const std::uint8_t* p = px(image, x, y);
      const std::uint8_t* q = &before.pixels[(std::size_t{y} * 20 + x) * 4];
      if (x <= 5 && y <= 4) {
        EXPECT_EQ(p[0], 90) << x << "," << y;
        EXPECT_EQ(p[1], 30) << x << "," << y;
      } else {
        EXPECT_TRUE(std::equal(p, p + 4, q)) << x << "," << y;
      }
    }
  // No pixels: nothing to paint, nothing read.
  Image empty;
  paint_over_words(empty, words);
  EXPECT_TRUE(empty.pixels.empty());
}

TEST(EditableBackground, AJpegOfTheImageSize) {
  Image image = filled(31, 17, {10, 200, 30, 255});
  const std::vector<Word> words{engine_word("w", 5, 5, 9, 9)};
  const auto bg = editable_background(image, words);
  ASSERT_TRUE(bg) << bg.error().message();
  EXPECT_EQ(bg->width, 31u);
  EXPECT_EQ(bg->height, 17u);
  ASSERT_EQ(quorsel_core::images::jpeg_components(bg->jpeg), 3);
  const auto decoded = quorsel_core::images::decode_file(bg->jpeg);
  ASSERT_TRUE(decoded);
  EXPECT_EQ(decoded->width, 31u);
  EXPECT_EQ(decoded->height, 17u);
  EXPECT_NEAR(decoded->pixels[(8 * 31 + 15) * 4 + 1], 200, 6);
  EXPECT_FALSE(editable_background(Image{}, {}));
}

TEST(EditableText, WordLines) {
  struct Case {
    const char* what;
    PageWord word;
    const char* line;
  };
  const Case cases[] = {
      {"tall and descending", {"Jump", std::nullopt, {100, 200}, {50, 0}, {0, 12}, 0},
       "BT /OCRF 12.90 Tf 158.49 Tz 1.0000 0.0000 0.0000 1.0000 100.00 202.67 Tm (Jump) Tj ET\n"},
      // 12 / 0.52 = 23.08; width 556 + 500 + 556 + 556 + 556 = 2724.
      {"neither", {"ocean", std::nullopt, {10, 20}, {60, 0}, {0, 12}, 0},
       "BT /OCRF 23.08 Tf 95.45 Tz 1.0000 0.0000 0.0000 1.0000 10.00 20.00 Tm (ocean) Tj ET\n"},
      // 10 / 0.73 = 13.70, shifted up by 0.207 of that, 2.84; width 556 + 333 + 556 + 500.
      {"descending only", {"gray", std::nullopt, {10, 20}, {30, 0}, {0, 10}, 0},
       "BT /OCRF 13.70 Tf 112.60 Tz 1.0000 0.0000 0.0000 1.0000 10.00 22.84 Tm (gray) Tj ET\n"},
      // The shift goes along the rise, here to the left.
      {"descending, turned", {"gray", std::nullopt, {300, 100}, {0, 30}, {-10, 0}, 0},
       "BT /OCRF 13.70 Tf 112.60 Tz 0.0000 1.0000 -1.0000 0.0000 297.16 100.00 Tm (gray) Tj ET\n"},
      // 9 / 0.72 = 12.50; width 667 + 556.
      {"tall only, turned", {"Ab", std::nullopt, {300, 100}, {0, 24}, {-9, 0}, 0},
       "BT /OCRF 12.50 Tf 156.99 Tz 0.0000 1.0000 -1.0000 0.0000 300.00 100.00 Tm (Ab) Tj ET\n"},
      // 9.3 / 0.93 = 10; width 556 + 500.
      {"a digit is tall", {"7y", std::nullopt, {0, 0}, {10, 0}, {0, 9.3}, 0},
       "BT /OCRF 10.00 Tf 94.70 Tz 1.0000 0.0000 0.0000 1.0000 0.00 2.07 Tm (7y) Tj ET\n"},
      {"escapes and WinAnsi codes",
       {"\xE2\x80\x9C(a)\\\xE2\x80\x9D\xE2\x80\x93\xE2\x82\xAC\xE2\x80\xA6\xC3\xA9", std::nullopt, {0, 0}, {100, 0}, {0, 5.2}, 0},
       nullptr},
  };
  for (const Case& c : cases) {
    const auto line = editable_word_line(c.word);
    ASSERT_TRUE(line) << c.what;
    if (c.line) {
      EXPECT_EQ(*line, c.line) << c.what;
    }
  }
  const auto special = editable_word_line(cases[6].word);
  EXPECT_NE(special->find(" Tm (\\223\\(a\\)\\\\\\224\\226\\200\\205\\351) Tj ET\n"), std::string::npos) << *special;
  // Upper case beyond ASCII counts as tall: É gives 0.72, as A does.
  const auto accented = editable_word_line({"\xC3\x89", std::nullopt, {0, 0}, {10, 0}, {0, 7.2}, 0});
  EXPECT_EQ(accented->substr(0, 18), "BT /OCRF 10.00 Tf ");

  const auto omega = editable_word_line({"\xCE\xA9", std::nullopt, {0, 0}, {10, 0}, {0, 10}, 0});
  ASSERT_FALSE(omega);
  EXPECT_EQ(omega.error().message(), "the text cannot be written in WinAnsiEncoding");
}

Background small_background(std::uint32_t w, std::uint32_t h) {
  auto bg = editable_background(filled(w, h, {250, 250, 250, 255}), {});
  EXPECT_TRUE(bg);
  return bg ? *bg : Background{};
}

TEST(EditablePage, ReplacesContentAndResources) {
  auto fixture = testing::scanned_pages();
  // Page 1 (rotated by 90) also has a transparency group and an annotation.
  obj::Dict& rotated = *fixture.objects.at({4, 0}).as_dict();
  rotated.set("Group", obj::Object(obj::Dict::typed("Group").with("S", obj::Object::name("Transparency"))));
  rotated.set("Annots", obj::Object(obj::Array{}));
  const auto doc = qt::open_or_throw(fixture);
  auto edit = Edit::create(doc);
  ASSERT_TRUE(edit);
  const std::uint32_t n = edit->update().next_free();
  const std::vector<PageWord> words{{"Up", 90.0f, {300, 100}, {0, 24}, {-9, 0}, 0}};
  // Rendered at 2 pixels per unit: 792 by 612 units turned, 1584 by 1224 pixels.
  ASSERT_TRUE(write_editable(*edit, 1, words, small_background(1584, 1224), 2.0));
  // Unrotated with an offset crop box, at 1 pixel per unit.
  ASSERT_TRUE(write_editable(*edit, 3, {}, small_background(500, 640), 1.0));

  const auto page = edit->dict(*doc.page_ref(1));
  ASSERT_TRUE(page);
  EXPECT_EQ(*page->get("Contents"), qt::ref(n + 1));
  EXPECT_EQ(qt::keys(*page->get("Resources")->as_dict()), (std::vector<std::string>{"XObject", "Font"}));
  EXPECT_EQ(*page->get("Resources")->as_dict()->get("XObject")->as_dict()->get("OCRBG"), qt::ref(n));
  EXPECT_EQ(*page->get("Resources")->as_dict()->get("Font")->as_dict()->get("OCRF"), qt::ref(n + 2));
  EXPECT_FALSE(page->contains("Group"));
  EXPECT_TRUE(page->contains("Annots"));
  EXPECT_EQ(*page->get("Rotate"), obj::Object(90));
  EXPECT_EQ(*page->get("Parent"), qt::ref(2));

  const obj::Object* image = edit->update().get({n, 0});
  ASSERT_TRUE(image && image->as_stream());
  EXPECT_EQ(qt::keys(image->as_stream()->dict), (std::vector<std::string>{"Type", "Subtype", "Width", "Height",
                                                                          "ColorSpace", "BitsPerComponent", "Filter"}));
  EXPECT_EQ(*image->as_stream()->dict.get("Width"), obj::Object(1584));
  EXPECT_EQ(*image->as_stream()->dict.get("Height"), obj::Object(1224));
  const auto font = edit->dict({n + 2, 0});
  ASSERT_TRUE(font);
  EXPECT_EQ(qt::keys(*font), (std::vector<std::string>{"Type", "Subtype", "BaseFont", "Encoding"}));

  auto bytes = std::move(*edit).finish();
  ASSERT_TRUE(bytes);
  const auto written = qt::must_open(*bytes);
  const auto turned = written.stream_data({n + 1, 0});
  ASSERT_TRUE(turned);
  EXPECT_EQ(qt::text_of(*turned), "q 0.0000 792.0000 -612.0000 0.0000 612.0000 0.0000 cm /OCRBG Do Q\n0 g\n" +
                                      *editable_word_line(words[0]));
  const auto cropped = written.stream_data({n + 4, 0});
  ASSERT_TRUE(cropped);
  EXPECT_EQ(qt::text_of(*cropped), "q 500.0000 0.0000 0.0000 640.0000 50.0000 60.0000 cm /OCRBG Do Q\n0 g\n");
}

TEST(EditablePage, FailuresStoreNothing) {
  const auto doc = qt::open_or_throw(testing::scanned_pages());
  auto edit = Edit::create(doc);
  ASSERT_TRUE(edit);
  const auto bg = small_background(10, 10);
  EXPECT_EQ(write_editable(*edit, 6, {}, bg, 1.0).error().message(), "page 6 does not exist");
  const std::vector<PageWord> greek{{"\xCE\xA9", std::nullopt, {0, 0}, {10, 0}, {0, 10}, 0}};
  EXPECT_EQ(write_editable(*edit, 0, greek, bg, 1.0).error().message(), "the text cannot be written in WinAnsiEncoding");
  for (const double scale : {0.0, -1.0, std::nan("")})
    EXPECT_EQ(write_editable(*edit, 0, {}, bg, scale).error().message(), "the page image has no positive scale") << scale;
  EXPECT_EQ(edit->update().pending_count(), 0u);
}

TEST(EditablePage, APageWithALayerLosesIt) {
  const auto doc = qt::open_or_throw(qt::page_document(1));
  const std::vector<PageWord> words{{"Layer", 20.0f, {72, 700}, {40, 0}, {0, 10}, 0}};
  auto layered = quorsel_core::edit::apply(doc, [&](Edit& e) -> std::expected<void, quorsel_core::Error> {
    if (!write_layer(e, 0, words)) return std::unexpected(quorsel_core::Error::invalid());
    return {};
  });
  ASSERT_TRUE(layered);
  const auto with_layer = qt::must_open(*layered);
  ASSERT_TRUE(ocr_layer(with_layer, 0));
  ASSERT_EQ(suspects(with_layer).size(), 1u);
  auto edited = quorsel_core::edit::apply(with_layer, [&](Edit& e) -> std::expected<void, quorsel_core::Error> {
    if (!write_editable(e, 0, words, small_background(612, 792), 1.0)) return std::unexpected(quorsel_core::Error::invalid());
    return {};
  });
  ASSERT_TRUE(edited);
  const auto after = qt::must_open(*edited);
  EXPECT_FALSE(ocr_layer(after, 0));
  EXPECT_TRUE(suspects(after).empty());
}

}  // namespace
}  // namespace quorsel_ocr
