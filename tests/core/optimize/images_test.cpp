#include "core/optimize/images.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <span>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "core/content/extract.h"
#include "core/content/images.h"
#include "object_shorthand.h"
#include "pdf_fixture.h"

namespace {

namespace opt = quorsel_core::optimize;
namespace fixture = quorsel_core::testing;
namespace obj = quorsel_core::obj;
namespace pdf = tirven::platform::pdf;
using fixture::name;
using fixture::PdfFixture;
using obj::Array;
using obj::Dict;
using obj::Object;
using obj::ObjRef;
using opt::Compression;

// An 8-bit DeviceRGB image stream of w x h pixels, stored uncompressed.
Object rgb_image(std::uint32_t w, std::uint32_t h, Dict extra = {}) {
  Dict d = Dict::typed("XObject").with("Subtype", name("Image")).with("Width", std::uint64_t{w})
               .with("Height", std::uint64_t{h}).with("ColorSpace", name("DeviceRGB")).with("BitsPerComponent", 8);
  for (const auto& e : extra) d.set(e.key, e.value);
  obj::Bytes data(static_cast<std::size_t>(w) * h * 3);
  for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<std::uint8_t>(i * 7);
  return Object(obj::Stream{std::move(d), std::move(data)});
}

// One page drawing /Im0 (object 5) and /Fm0 (object 6, a form drawing /Im1, object 7) with
// the content given; object 8 is an image no page draws, shown only by the page's annotation.
PdfFixture image_page(std::string content, std::string form_content = "") {
  PdfFixture f;
  f.set(1, Object(Dict::typed("Catalog").with("Pages", fixture::ref(2))));
  f.set(2, Object(Dict::typed("Pages").with("Kids", Array{fixture::ref(3)}).with("Count", 1)));
  const Dict xobjects = Dict().with("Im0", fixture::ref(5)).with("Fm0", fixture::ref(6));
  f.set(3, Object(Dict::typed("Page").with("Parent", fixture::ref(2))
                      .with("MediaBox", Object::rect({0, 0, 612, 792}))
                      .with("Resources", Object(Dict().with("XObject", Object(xobjects))))
                      .with("Contents", fixture::ref(4)).with("Annots", Array{fixture::ref(9)})));
  f.set(4, fixture::stream(content));
  f.set(5, rgb_image(600, 600));
  f.set(6, fixture::stream(form_content, Dict::typed("XObject").with("Subtype", name("Form"))
                                             .with("BBox", Object::rect({0, 0, 1000, 1000}))
                                             .with("Resources", Object(Dict().with("XObject",
                                                                   Object(Dict().with("Im1", fixture::ref(7))))))));
  f.set(7, rgb_image(100, 50));
  f.set(8, rgb_image(40, 40));
  const Object appearance = fixture::stream(
      "q 10 0 0 10 0 0 cm /Im2 Do Q",
      Dict::typed("XObject").with("Subtype", name("Form")).with("BBox", Object::rect({0, 0, 10, 10}))
          .with("Resources", Object(Dict().with("XObject", Object(Dict().with("Im2", fixture::ref(8)))))));
  f.set(10, appearance);
  f.set(9, Object(Dict::typed("Annot").with("Subtype", name("Square")).with("Rect", Object::rect({0, 0, 10, 10}))
                      .with("AP", Object(Dict().with("N", fixture::ref(10))))));
  return f;
}

TEST(Placements, KeepsTheHighestResolutionOfEachImage) {
  // Im0 drawn 1 inch and 4 inches wide; Im1 (100 x 50) in a form scaled by 2, drawn 50 x 25 pt
  // inside it, so 100 x 50 points on the page: 72 ppi.
  const auto doc = fixture::open_document(image_page(
      "q 72 0 0 72 10 10 cm /Im0 Do Q q 288 0 0 288 100 100 cm /Im0 Do Q q 2 0 0 2 0 0 cm /Fm0 Do Q",
      "q 50 0 0 25 0 0 cm /Im1 Do Q"));
  ASSERT_TRUE(doc);
  const opt::PlacementMap map = opt::placements(*doc);
  ASSERT_EQ(map.size(), 2u);  // the annotation's image and the undrawn one have none
  EXPECT_NEAR(map.at(ObjRef{5, 0}), 600, 1e-6);
  EXPECT_NEAR(map.at(ObjRef{7, 0}), 72, 1e-6);
}

TEST(Placements, RotatedAndSkewedDrawingsMeasureTheirSides) {
  // 600 pixels over 72 points whichever way the square is turned; the page's Rotate too.
  PdfFixture f = image_page("q 0 72 -72 0 100 100 cm /Im0 Do Q");
  f.objects.at(ObjRef{3, 0}).as_dict()->set("Rotate", 90);
  const auto doc = fixture::open_document(f);
  ASSERT_TRUE(doc);
  EXPECT_NEAR(opt::placements(*doc).at(ObjRef{5, 0}), 600, 1e-6);
}

// A device that declines an image's pixels is still told where it is drawn, at the size the
// image declares, and the image is not decoded for it; the pixels it asks for come whole.
TEST(PlacedImages, DeclinedPixelsAreReportedUndecoded) {
  struct Seen {
    int num = 0, width = 0, height = 0;
    std::size_t samples = 0;
  };
  class Declining final : public pdf::Device {
   public:
    std::vector<Seen> seen;
    void glyph_run(const pdf::GlyphRun&) override {}
    void begin_marked_content(std::string_view, std::optional<std::uint32_t>) override {}
    void end_marked_content() override {}
    bool wants_images() const override { return true; }
    // Pixels once, for object 5 alone.
    bool wants_pixels(const pdf::Ref& ref) override { return ref.num == 5 && !taken_; }
    void image(const pdf::DrawnImage& image) override {
      if (image.ref && image.ref->num == 5 && !image.samples.empty()) taken_ = true;
      seen.push_back({image.ref ? image.ref->num : 0, image.width, image.height, image.samples.size()});
    }

   private:
    bool taken_ = false;
  };
  const auto doc = fixture::open_document(image_page(
      "q 72 0 0 72 10 10 cm /Im0 Do Q q 288 0 0 288 100 100 cm /Im0 Do Q q 2 0 0 2 0 0 cm /Fm0 Do Q",
      "q 50 0 0 25 0 0 cm /Im1 Do Q"));
  ASSERT_TRUE(doc);
  Declining device;
  ASSERT_TRUE(pdf::run_page(*doc->pdf(), 0, pdf::Matrix{}, device));
  ASSERT_EQ(device.seen.size(), 3u);
  const auto expect = [&](std::size_t i, int num, int w, int h, std::size_t samples) {
    EXPECT_EQ(device.seen[i].num, num) << i;
    EXPECT_EQ(device.seen[i].width, w) << i;
    EXPECT_EQ(device.seen[i].height, h) << i;
    EXPECT_EQ(device.seen[i].samples, samples) << i;
  };
  expect(0, 5, 600, 600, std::size_t{600} * 600 * 3);
  expect(1, 5, 600, 600, 0);
  expect(2, 7, 100, 50, 0);
}

// Pages are interpreted only when their resources can reach an image XObject: directly, through
// a form, a tiling pattern or a Type 3 font, or inherited from the page tree. A page with fonts
// and shadings only is not, even though its content would draw.
// Plain images (8-bit device grey or RGB, Flate or no filter) are read from their streams,
// others are decoded by the interpreter; either way the pixels are the interpreter's, a short
// stream padded as it pads one.
TEST(PlacedImages, PlainImagesGiveThePixelsTheInterpreterDecodes) {
  const auto image = [](const char* space, std::uint32_t w, std::uint32_t h, std::size_t cut, bool flate, Dict extra) {
    const std::size_t comps = std::string_view(space) == "DeviceGray" ? 1 : 3;
    Dict d = Dict::typed("XObject").with("Subtype", name("Image")).with("Width", std::uint64_t{w})
                 .with("Height", std::uint64_t{h}).with("ColorSpace", name(space)).with("BitsPerComponent", 8);
    for (const auto& e : extra) d.set(e.key, e.value);
    obj::Bytes data(w * h * comps - cut);
    for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<std::uint8_t>(i * 29 + 3);
    return Object(flate ? obj::Stream::deflated(std::move(d), data) : obj::Stream{std::move(d), std::move(data)});
  };
  const struct {
    const char* why;
    Object image;
    std::uint8_t channels;
  } rows[] = {
      {"RGB, unfiltered", image("DeviceRGB", 5, 4, 0, false, {}), 3},
      {"grey, Flate", image("DeviceGray", 6, 3, 0, true, {}), 1},
      {"RGB, short", image("DeviceRGB", 4, 4, 7, true, {}), 3},
      {"grey with a Decode array", image("DeviceGray", 3, 3, 0, false, Dict().with("Decode", Object(Array{1, 0}))), 1},
  };
  PdfFixture f = fixture::page_document(1);
  Dict names;
  std::string content;
  for (std::size_t i = 0; i < std::size(rows); ++i) {
    const std::string n = "Im" + std::to_string(i);
    names.set(n, Object(f.add(rows[i].image)));
    content += "q 30 0 0 30 " + std::to_string(40 * i) + " 0 cm /" + n + " Do Q ";
  }
  f.set(4, fixture::stream(content));
  f.objects.at(fixture::kPage0).as_dict()->set("Resources", Object(Dict().with("XObject", Object(names))));
  const auto doc = fixture::open_document(f);
  ASSERT_TRUE(doc);
  std::map<ObjRef, opt::PlacedImage> given;
  (void)opt::placed_images(*doc, [](ObjRef) { return true; },
                           [&](opt::PlacedImage&& p) { given.emplace(p.ref, std::move(p)); });
  const auto drawn = quorsel_core::extract::page_images(*doc->pdf(), 0);
  ASSERT_TRUE(drawn);
  ASSERT_EQ(drawn->size(), std::size(rows));
  for (std::size_t i = 0; i < std::size(rows); ++i) {
    const auto& ex = (*drawn)[i];
    SCOPED_TRACE(rows[i].why);
    ASSERT_TRUE(ex.object);
    ASSERT_TRUE(given.contains(*ex.object));
    const opt::PlacedImage& p = given.at(*ex.object);
    EXPECT_EQ(p.channels, rows[i].channels);
    ASSERT_EQ(p.width, ex.width);
    ASSERT_EQ(p.height, ex.height);
    ASSERT_EQ(p.pixels.size(), std::size_t{p.width} * p.height * p.channels);
    for (std::size_t px = 0; px < std::size_t{p.width} * p.height; ++px)
      for (std::size_t c = 0; c < 3; ++c)
        ASSERT_EQ(p.pixels[px * p.channels + (p.channels == 1 ? 0 : c)], ex.pixels[px * 4 + c]) << "pixel " << px;
  }
}

TEST(PlacedImages, InterpretsOnlyPagesThatCanDrawImages) {
  struct Row {
    const char* why;
    std::optional<Dict> resources;  // none: inherited from the page tree
    std::string content;
    bool images;
  };
  const Object image = fixture::ref(20), form = fixture::ref(21), pattern = fixture::ref(22), type3 = fixture::ref(23);
  const Object font = fixture::ref(24);
  const Row rows[] = {
      {"drawn directly", Dict().with("XObject", Object(Dict().with("Im0", image))), "q 72 0 0 72 0 0 cm /Im0 Do Q", true},
      {"text only", Dict().with("Font", Object(Dict().with("F1", font))), "BT /F1 12 Tf 10 10 Td (x) Tj ET", false},
      {"nothing named", Dict(), "0 0 1 rg 10 10 50 50 re f", false},
      {"through a form", Dict().with("XObject", Object(Dict().with("Fm0", form))), "q 2 0 0 2 0 0 cm /Fm0 Do Q", true},
      {"through a pattern", Dict().with("Pattern", Object(Dict().with("P0", pattern))),
       "/Pattern cs /P0 scn 0 0 100 100 re f", true},
      {"through a Type 3 font", Dict().with("Font", Object(Dict().with("T0", type3))), "", true},
      {"inherited", std::nullopt, "q 36 0 0 36 0 0 cm /Im0 Do Q", true},
  };
  PdfFixture f;
  f.set(1, Object(Dict::typed("Catalog").with("Pages", fixture::ref(2))));
  Array kids;
  for (std::size_t i = 0; i < std::size(rows); ++i) {
    const auto num = static_cast<std::uint32_t>(100 + 2 * i);
    Dict page = Dict::typed("Page").with("Parent", fixture::ref(2)).with("MediaBox", Object::rect({0, 0, 612, 792}))
                    .with("Contents", fixture::ref(num + 1));
    if (rows[i].resources) page.set("Resources", Object(*rows[i].resources));
    f.set(num, Object(std::move(page)));
    f.set(num + 1, fixture::stream(rows[i].content));
    kids.push_back(fixture::ref(num));
  }
  f.set(2, Object(Dict::typed("Pages").with("Kids", kids).with("Count", static_cast<std::int64_t>(std::size(rows)))
                      .with("Resources", Object(Dict().with("XObject", Object(Dict().with("Im0", image)))))));
  f.set(20, rgb_image(72, 72));
  f.set(30, rgb_image(10, 10));
  f.set(31, rgb_image(12, 12));
  f.set(32, rgb_image(14, 14));
  const auto resources_of = [](const Object& im) {
    return Object(Dict().with("XObject", Object(Dict().with("Im", im))));
  };
  f.set(21, fixture::stream("q 50 0 0 50 0 0 cm /Im Do Q", Dict::typed("XObject").with("Subtype", name("Form"))
                                .with("BBox", Object::rect({0, 0, 100, 100})).with("Resources", resources_of(fixture::ref(30)))));
  f.set(22, fixture::stream("q 20 0 0 20 0 0 cm /Im Do Q", Dict::typed("Pattern").with("PatternType", 1).with("PaintType", 1)
                                .with("TilingType", 1).with("BBox", Object::rect({0, 0, 20, 20})).with("XStep", 20)
                                .with("YStep", 20).with("Resources", resources_of(fixture::ref(31)))));
  f.set(23, Object(Dict::typed("Font").with("Subtype", name("Type3")).with("FontBBox", Object::rect({0, 0, 1, 1}))
                       .with("FontMatrix", Object(Array{Object(1), Object(0), Object(0), Object(1), Object(0), Object(0)}))
                       .with("CharProcs", Object(Dict())).with("Encoding", Object(Dict())).with("FirstChar", 0)
                       .with("LastChar", 0).with("Widths", Object(Array{Object(0)}))
                       .with("Resources", resources_of(fixture::ref(32)))));
  f.set(24, Object(Dict::typed("Font").with("Subtype", name("Type1")).with("BaseFont", name("Helvetica"))));
  const auto doc = fixture::open_document(f);
  ASSERT_TRUE(doc);
  ASSERT_EQ(doc->page_count(), std::size(rows));

  opt::ImageObjects scan(*doc);
  std::size_t expected = 0;
  for (std::size_t i = 0; i < std::size(rows); ++i) {
    EXPECT_EQ(!scan.page(i).empty(), rows[i].images) << rows[i].why;
    expected += rows[i].images ? 1 : 0;
  }
  EXPECT_EQ(scan.page(3), (std::vector<ObjRef>{ObjRef{30, 0}}));

  std::map<ObjRef, double> given;
  const std::size_t interpreted = opt::placed_images(
      *doc, [](ObjRef) { return true; }, [&](opt::PlacedImage&& p) {
        EXPECT_TRUE(given.emplace(p.ref, p.ppi).second) << "given twice: " << p.ref.num;
        EXPECT_TRUE(p.channels == 1 || p.channels == 3 || p.channels == 4) << int{p.channels};
        EXPECT_EQ(p.pixels.size(), std::size_t{p.width} * p.height * p.channels);
      });
  EXPECT_EQ(interpreted, expected);
  // The shared image drawn one inch wide on the first page and half an inch on the last.
  ASSERT_TRUE(given.contains(ObjRef{20, 0}));
  EXPECT_NEAR(given.at(ObjRef{20, 0}), 144, 1e-6);
  ASSERT_TRUE(given.contains(ObjRef{30, 0}));
  EXPECT_NEAR(given.at(ObjRef{30, 0}), 7.2, 1e-6);  // 10 pixels over 100 points

  // Images the caller does not want leave their pages uninterpreted.
  EXPECT_EQ(opt::placed_images(*doc, [](ObjRef r) { return r.num != 20; }, [](opt::PlacedImage&&) {}), 3u);
}

TEST(EffectivePpi, FollowsTheDrawnSize) {
  struct Row {
    std::uint32_t w, h;
    pdf::Matrix m;
    std::optional<double> ppi;
  };
  const Row rows[] = {
      {300, 300, {72, 0, 0, 72, 0, 0}, 300},
      {600, 600, {288, 0, 0, 288, 5, 5}, 150},
      {600, 300, {72, 0, 0, 72, 0, 0}, 600},     // the larger of the two directions
      {100, 100, {0, 36, -72, 0, 0, 0}, 200},    // rotated: width along the y axis
      {2, 2, {0.4, 0, 0, 0.4, 0, 0}, 720},       // under a square point: one pixel's size
      {2, 2, {0.01, 0, 0, 0.01, 0, 0}, std::nullopt},
      {100, 100, {72, 0, 0, 0, 0, 0}, std::nullopt},  // no height
  };
  for (const Row& r : rows) {
    const auto got = opt::effective_ppi(r.w, r.h, r.m);
    ASSERT_EQ(got.has_value(), r.ppi.has_value()) << r.w << " " << r.m.a;
    if (got) {
      EXPECT_NEAR(*got, *r.ppi, 1e-9) << r.w << " " << r.m.a;
    }
  }
}

std::vector<std::uint8_t> rgba_fill(std::uint32_t w, std::uint32_t h, std::function<std::array<std::uint8_t, 4>(std::uint32_t, std::uint32_t)> at) {
  std::vector<std::uint8_t> out;
  for (std::uint32_t y = 0; y < h; ++y)
    for (std::uint32_t x = 0; x < w; ++x) {
      const auto p = at(x, y);
      out.insert(out.end(), p.begin(), p.end());
    }
  return out;
}

Dict image_dict(const char* space, int bits = 8) {
  return Dict::typed("XObject").with("Subtype", name("Image")).with("ColorSpace", name(space))
      .with("BitsPerComponent", bits);
}

// Colour space, mask and Decode cases that keep the image as it is, whatever the settings ask.
TEST(ReencodeImage, LeavesUnsupportedImagesAlone) {
  const auto px = rgba_fill(8, 8, [](auto x, auto y) { return std::array<std::uint8_t, 4>{std::uint8_t(x * 30), std::uint8_t(y * 30), 9, 255}; });
  const Object palette8 = Object(Array{name("Indexed"), name("DeviceRGB"), 255, Object::string(std::string(768, 'x'))});
  const Object red_blue = Object(Array{name("Indexed"), name("DeviceRGB"), 1, Object::string(std::string("\xff\0\0\0\0\xff", 6))});
  const struct {
    const char* why;
    Dict dict;
  } rows[] = {
      {"stencil mask", image_dict("DeviceGray", 1).with("ImageMask", true)},
      {"decode array", image_dict("DeviceRGB").with("Decode", Object(Array{1, 0, 1, 0, 1, 0}))},
      {"colour key mask", image_dict("DeviceRGB").with("Mask", Object(Array{0, 10, 0, 10, 0, 10}))},
      {"soft mask in data", image_dict("DeviceRGB").with("SMaskInData", 1)},
      {"CMYK", image_dict("DeviceCMYK")},
      {"ICC based", image_dict("DeviceRGB").with("ColorSpace", Object(Array{name("ICCBased"), fixture::ref(9)}))},
      {"indexed 8-bit", image_dict("DeviceRGB").with("ColorSpace", palette8)},
      {"colour space by reference", image_dict("DeviceRGB").with("ColorSpace", fixture::ref(9))},
      {"no colour space", Dict::typed("XObject").with("Subtype", name("Image")).with("BitsPerComponent", 8)},
      {"red and blue 1-bit palette", image_dict("DeviceRGB", 1).with("ColorSpace", red_blue)},
      {"1-bit RGB", image_dict("DeviceRGB", 1)},
  };
  for (const auto& row : rows)
    EXPECT_FALSE(opt::reencode_image(px, 4, 8, 8, row.dict, opt::standard(), 600)) << row.why;
  // Too few pixels for the size.
  EXPECT_FALSE(opt::reencode_image(std::span(px).first(px.size() - 4), 4, 8, 8, image_dict("DeviceRGB"), opt::standard(), 600));
  // Retain without downsampling.
  EXPECT_FALSE(opt::reencode_image(px, 4, 8, 8, image_dict("DeviceRGB"), opt::high_quality(), 600));
}

TEST(ReencodeImage, DownsamplesAboveTheThresholdOnly) {
  const auto px = rgba_fill(600, 4, [](auto x, auto) { return std::array<std::uint8_t, 4>{std::uint8_t(x), 80, 160, 255}; });
  // Standard: above 225 ppi, down to 150.
  const auto at_threshold = opt::reencode_image(px, 4, 600, 4, image_dict("DeviceRGB"), opt::standard(), 225);
  ASSERT_TRUE(at_threshold);
  EXPECT_FALSE(at_threshold->downsampled);
  EXPECT_EQ(*at_threshold->stream.dict.get("Width"), Object(600));

  const auto above = opt::reencode_image(px, 4, 600, 4, image_dict("DeviceRGB"), opt::standard(), 600);
  ASSERT_TRUE(above);
  EXPECT_TRUE(above->downsampled);
  EXPECT_EQ(*above->stream.dict.get("Width"), Object(150));
  EXPECT_EQ(*above->stream.dict.get("Height"), Object(1));
  EXPECT_EQ(above->stream.dict.get_name("Filter"), "DCTDecode");
  const auto decoded = quorsel_core::images::decode_file(above->stream.data);
  ASSERT_TRUE(decoded);
  EXPECT_EQ(decoded->width, 150u);
  EXPECT_EQ(quorsel_core::images::jpeg_components(above->stream.data), 3);

  // A 2 x 2 image reduced tenfold keeps one pixel.
  const auto tiny = rgba_fill(2, 2, [](auto, auto) { return std::array<std::uint8_t, 4>{1, 2, 3, 255}; });
  const auto one = opt::reencode_image(tiny, 4, 2, 2, image_dict("DeviceRGB"), opt::standard(), 1500);
  ASSERT_TRUE(one);
  EXPECT_EQ(*one->stream.dict.get("Width"), Object(1));
  EXPECT_EQ(*one->stream.dict.get("Height"), Object(1));
}

TEST(ReencodeImage, WritesTheClassEncodingAndKeepsListedEntries) {
  const auto px = rgba_fill(16, 16, [](auto x, auto y) { return std::array<std::uint8_t, 4>{std::uint8_t(x * 16), std::uint8_t(y * 16), 0, 255}; });
  opt::Settings s = opt::standard();

  // Retain with downsampling stores Flate 8-bit RGB; CalRGB becomes DeviceRGB; SMask and the
  // other carried entries stay, nothing else does.
  s.colour.compression = Compression::Retain;
  Dict cal = image_dict("DeviceRGB").with("ColorSpace", name("CalRGB")).with("Filter", name("DCTDecode"))
                 .with("SMask", fixture::ref(12)).with("Interpolate", true).with("StructParent", 4)
                 .with("Name", name("X"));
  auto r = opt::reencode_image(px, 4, 16, 16, cal, s, 480);
  ASSERT_TRUE(r);
  EXPECT_TRUE(r->downsampled);
  EXPECT_EQ(fixture::keys(r->stream.dict),
            (std::vector<std::string>{"Type", "Subtype", "Width", "Height", "Interpolate", "SMask", "StructParent",
                                      "ColorSpace", "BitsPerComponent", "Filter"}));
  EXPECT_EQ(*r->stream.dict.get("SMask"), fixture::ref(12));
  EXPECT_EQ(r->stream.dict.get_name("ColorSpace"), "DeviceRGB");
  EXPECT_EQ(r->stream.dict.get_name("Filter"), "FlateDecode");
  EXPECT_EQ(*r->stream.dict.get("Width"), Object(5));  // 16 * 150 / 480 = 5

  // Jpeg without downsampling: a grey image as a one-component JPEG.
  s = opt::standard();
  r = opt::reencode_image(px, 4, 16, 16, image_dict("CalGray"), s, 100);
  ASSERT_TRUE(r);
  EXPECT_FALSE(r->downsampled);
  EXPECT_EQ(r->stream.dict.get_name("ColorSpace"), "DeviceGray");
  EXPECT_EQ(r->stream.dict.get_name("Filter"), "DCTDecode");
  EXPECT_EQ(quorsel_core::images::jpeg_components(r->stream.data), 1);

  // Flate for the grey class: one 8-bit sample a pixel.
  s.grey.compression = Compression::Flate;
  r = opt::reencode_image(px, 4, 16, 16, image_dict("DeviceGray"), s, 100);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->stream.dict.get_name("Filter"), "FlateDecode");
  EXPECT_EQ(*r->stream.dict.get("BitsPerComponent"), Object(8));
}

// The monochrome class: grey spaces and black-and-white palettes, thresholded at 128 and packed
// most significant bit first.
TEST(ReencodeImage, PacksBlackAndWhiteImagesAsOneBit) {
  // Column 0..9 of 10: white where x is even; the palette order does not matter.
  const auto px = rgba_fill(10, 2, [](auto x, auto) {
    const std::uint8_t v = x % 2 == 0 ? 255 : 0;
    return std::array<std::uint8_t, 4>{v, v, v, 255};
  });
  const Object white_black = Object(Array{name("Indexed"), name("DeviceRGB"), 1, Object::string(std::string("\xff\xff\xff\0\0\0", 6))});
  const Object grey_pal = Object(Array{name("Indexed"), name("DeviceGray"), 1, Object::string(std::string("\0\xff", 2))});
  opt::Settings s = opt::high_quality();
  s.mono.compression = Compression::Flate;
  for (const Dict& d : {image_dict("DeviceGray", 1), image_dict("CalGray", 1),
                        image_dict("DeviceRGB", 1).with("ColorSpace", white_black),
                        image_dict("DeviceRGB", 1).with("ColorSpace", grey_pal)}) {
    const auto r = opt::reencode_image(px, 4, 10, 2, d, s, 600);
    ASSERT_TRUE(r) << obj::debug(d);
    EXPECT_EQ(r->stream.dict.get_name("ColorSpace"), "DeviceGray");
    EXPECT_EQ(*r->stream.dict.get("BitsPerComponent"), Object(1));
    const auto plain = obj::Stream::deflated(Dict(), std::vector<std::uint8_t>{0xAA, 0x80, 0xAA, 0x80});
    EXPECT_EQ(r->stream.data, plain.data);
  }
}

// Pixels kept as decoded (grey, RGB) re-encode to the very bytes their RGBA form does, with and
// without downsampling, in every class's encoding.
TEST(ReencodeImage, DecodedComponentsEncodeAsTheirRgbaForm) {
  const auto rgba = rgba_fill(40, 24, [](auto x, auto y) {
    return std::array<std::uint8_t, 4>{std::uint8_t(x * 6), std::uint8_t(y * 10), std::uint8_t((x * y) % 256), 255};
  });
  const auto grey_rgba = rgba_fill(40, 24, [](auto x, auto y) {
    const auto v = std::uint8_t((x * 7 + y * 3) % 256);
    return std::array<std::uint8_t, 4>{v, v, v, 255};
  });
  std::vector<std::uint8_t> rgb, grey;
  for (std::size_t i = 0; i < rgba.size(); i += 4) {
    rgb.insert(rgb.end(), {rgba[i], rgba[i + 1], rgba[i + 2]});
    grey.push_back(grey_rgba[i]);
  }
  opt::Settings flate = opt::standard();
  flate.colour.compression = flate.grey.compression = Compression::Flate;
  const struct {
    const char* why;
    const std::vector<std::uint8_t>& pixels;
    std::uint8_t channels;
    const std::vector<std::uint8_t>& as_rgba;
    Dict dict;
  } rows[] = {
      {"RGB", rgb, 3, rgba, image_dict("DeviceRGB")},
      {"grey", grey, 1, grey_rgba, image_dict("DeviceGray")},
      {"grey drawn as RGB", grey, 1, grey_rgba, image_dict("DeviceRGB")},
      {"one bit", grey, 1, grey_rgba, image_dict("DeviceGray", 1)},
  };
  for (const auto& row : rows) {
    for (const opt::Settings& s : {opt::standard(), flate}) {
      for (const double ppi : {100.0, 600.0}) {
        const auto native = opt::reencode_image(row.pixels, row.channels, 40, 24, row.dict, s, ppi);
        const auto wide = opt::reencode_image(row.as_rgba, 4, 40, 24, row.dict, s, ppi);
        ASSERT_TRUE(native) << row.why << " at " << ppi;
        ASSERT_TRUE(wide) << row.why << " at " << ppi;
        EXPECT_EQ(native->stream, wide->stream) << row.why << " at " << ppi;
        EXPECT_EQ(native->downsampled, ppi > 225) << row.why;
      }
    }
  }
  // Too few bytes for the components named.
  EXPECT_FALSE(opt::reencode_image(std::span(rgb).first(rgb.size() - 3), 3, 40, 24, image_dict("DeviceRGB"),
                                   opt::standard(), 600));
  EXPECT_FALSE(opt::reencode_image(rgb, 2, 40, 24, image_dict("DeviceRGB"), opt::standard(), 600));
}

TEST(ImageClass, ReadsBitsAndColourSpace) {
  EXPECT_EQ(opt::image_class(image_dict("DeviceRGB", 1)), opt::ImageClass::Mono);
  EXPECT_EQ(opt::image_class(image_dict("DeviceGray").with("BitsPerComponent", 1.5)), opt::ImageClass::Mono);
  EXPECT_EQ(opt::image_class(image_dict("CalGray")), opt::ImageClass::Grey);
  EXPECT_EQ(opt::image_class(image_dict("DeviceCMYK")), opt::ImageClass::Colour);
}

TEST(Filters, ListsTheFilterNames) {
  EXPECT_EQ(opt::filters(Dict().with("Filter", name("FlateDecode"))), std::vector<std::string>{"FlateDecode"});
  EXPECT_EQ(opt::filters(Dict().with("Filter", Object(Array{name("ASCII85Decode"), 3, name("LZWDecode")}))),
            (std::vector<std::string>{"ASCII85Decode", "LZWDecode"}));
  EXPECT_TRUE(opt::filters(Dict()).empty());
  EXPECT_TRUE(opt::filters(Dict().with("Filter", fixture::ref(4))).empty());
}

}  // namespace
