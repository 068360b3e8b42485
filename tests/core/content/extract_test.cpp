// The images a page draws (found through the content interpreter) and their export to files:
// references, de-duplication, JPEG data kept as stored, masks, gray images, positions.

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "core/content/extract.h"
#include "core/content/images.h"
#include "pdf_fixture.h"
#include "platform/pdf/parser.h"

namespace {

namespace extract = quorsel_core::extract;
namespace fixture = quorsel_core::testing;
namespace images = quorsel_core::images;
namespace obj = quorsel_core::obj;
using quorsel_core::Error;
using Bytes = std::vector<std::uint8_t>;
using obj::Dict;
using obj::Object;
using obj::ObjRef;
namespace pdf = tirven::platform::pdf;

Object raw_stream(std::string_view data, Dict dict = Dict()) {
  return Object(obj::Stream{std::move(dict), Bytes(data.begin(), data.end())});
}

Dict image_dict(std::uint32_t w, std::uint32_t h, std::string_view cs) {
  return Dict::typed("XObject")
      .with("Subtype", Object::name("Image"))
      .with("Width", Object(w))
      .with("Height", Object(h))
      .with("ColorSpace", Object::name(cs))
      .with("BitsPerComponent", Object(8));
}

// A one-page document (612 x 792) whose page has the XObjects and content given.
struct PageBuilder {
  fixture::PdfFixture f = fixture::page_document(1);
  Dict xobjects;

  ObjRef add(std::string name, Object value) {
    const ObjRef r = f.add(std::move(value));
    xobjects.set(name, Object(r));
    return r;
  }
  std::shared_ptr<const pdf::View> open(std::string_view content) {
    Dict page = *f.objects.at({3, 0}).as_dict();
    Dict res = *page.get("Resources")->as_dict();
    res.set("XObject", Object(xobjects));
    page.set("Resources", Object(std::move(res)));
    f.set(3, Object(std::move(page)));
    f.set(4, raw_stream(content));
    bytes = f.bytes();
    auto v = pdf::View::open(tirven::platform::pdf::share_bytes(bytes), nullptr);
    return v ? *v : nullptr;
  }
  Bytes bytes;
};

Bytes pattern_rgba(std::uint32_t w, std::uint32_t h, bool translucent) {
  Bytes p;
  for (std::uint32_t y = 0; y < h; ++y)
    for (std::uint32_t x = 0; x < w; ++x)
      p.insert(p.end(), {static_cast<std::uint8_t>(x * 40), static_cast<std::uint8_t>(y * 60), 77,
                         static_cast<std::uint8_t>(translucent && (x + y) % 2 ? 100 : 255)});
  return p;
}

Bytes smooth_rgb(std::uint32_t w, std::uint32_t h) {
  Bytes p;
  for (std::uint32_t y = 0; y < h; ++y)
    for (std::uint32_t x = 0; x < w; ++x)
      p.insert(p.end(), {static_cast<std::uint8_t>(x * 8), static_cast<std::uint8_t>(y * 16), 128});
  return p;
}

ObjRef add_image_xobject(PageBuilder& b, const std::string& name, const Bytes& rgba,
                         std::uint32_t w, std::uint32_t h) {
  auto x = images::image_xobject(rgba, w, h);
  if (x.mask) x.image.dict.set("SMask", Object(b.f.add(Object(std::move(*x.mask)))));
  return b.add(name, Object(std::move(x.image)));
}

TEST(PageImages, ImageDrawnThreeTimesGivesOneEntryWithExactPixels) {
  PageBuilder b;
  const Bytes rgba = pattern_rgba(5, 4, true);
  const ObjRef ref = add_image_xobject(b, "Im1", rgba, 5, 4);
  auto view = b.open("q 10 0 0 10 0 0 cm /Im1 Do Q q 20 0 0 20 50 50 cm /Im1 Do Q q 5 0 0 5 9 9 cm /Im1 Do Q");
  ASSERT_TRUE(view);
  auto found = extract::page_images(*view, 0);
  ASSERT_TRUE(found);
  ASSERT_EQ(found->size(), 1u);
  const auto& img = (*found)[0];
  EXPECT_EQ(img.object, ref);
  EXPECT_EQ(img.width, 5u);
  EXPECT_EQ(img.height, 4u);
  EXPECT_EQ(img.page, 0u);
  EXPECT_EQ(img.pixels, rgba);  // soft mask alpha restored, colour straight
  EXPECT_FALSE(img.jpeg);
  // First drawing: the unit square scaled by 10 at the origin, in display space (y down).
  EXPECT_NEAR(img.x0, 0, 1e-3);
  EXPECT_NEAR(img.x1, 10, 1e-3);
  EXPECT_NEAR(img.y0, 782, 1e-3);
  EXPECT_NEAR(img.y1, 792, 1e-3);
}

TEST(PageImages, ImagesInsideFormsKeepReferencesAndOrder) {
  PageBuilder b;
  const ObjRef first = add_image_xobject(b, "Im1", pattern_rgba(2, 2, false), 2, 2);
  // The form's own resources name another image under the same name.
  auto inner = images::image_xobject(pattern_rgba(3, 1, false), 3, 1);
  const ObjRef second = b.f.add(Object(std::move(inner.image)));
  obj::Stream form = images::image_form({100, 200, 300, 250}, second);
  b.add("Fm1", Object(std::move(form)));
  auto view = b.open("q /Fm1 Do Q q 30 0 0 30 0 0 cm /Im1 Do Q");
  ASSERT_TRUE(view);
  auto found = extract::page_images(*view, 0);
  ASSERT_TRUE(found);
  ASSERT_EQ(found->size(), 2u);
  EXPECT_EQ((*found)[0].object, second);
  EXPECT_EQ((*found)[0].width, 3u);
  EXPECT_NEAR((*found)[0].x0, 100, 1e-3);
  EXPECT_NEAR((*found)[0].y0, 792 - 250, 1e-3);
  EXPECT_NEAR((*found)[0].x1, 300, 1e-3);
  EXPECT_EQ((*found)[1].object, first);
}

TEST(PageImages, GrayImageBecomesRgbaWithEqualChannels) {
  PageBuilder b;
  const std::string gray = {0, 60, 120, static_cast<char>(250)};
  b.add("Im1", raw_stream(gray, image_dict(2, 2, "DeviceGray")));
  auto view = b.open("q 10 0 0 10 0 0 cm /Im1 Do Q");
  ASSERT_TRUE(view);
  auto found = extract::page_images(*view, 0);
  ASSERT_TRUE(found);
  ASSERT_EQ(found->size(), 1u);
  EXPECT_EQ((*found)[0].pixels,
            (Bytes{0, 0, 0, 255, 60, 60, 60, 255, 120, 120, 120, 255, 250, 250, 250, 255}));
}

TEST(PageImages, StencilMasksAreIgnoredAndOnlyTheFirstInlineImageIsTaken) {
  PageBuilder b;
  b.add("Sm", raw_stream(std::string(1, '\xAA'),
                         Dict::typed("XObject")
                             .with("Subtype", Object::name("Image"))
                             .with("Width", Object(8))
                             .with("Height", Object(1))
                             .with("ImageMask", Object(true))
                             .with("BitsPerComponent", Object(1))));
  auto view = b.open(
      "q 8 0 0 1 0 0 cm /Sm Do Q "
      "q 2 0 0 2 0 0 cm BI /W 1 /H 1 /CS /RGB /BPC 8 ID \x0A\x14\x1E EI Q "
      "q 2 0 0 2 5 5 cm BI /W 1 /H 1 /CS /G /BPC 8 ID \x63 EI Q");
  ASSERT_TRUE(view);
  auto found = extract::page_images(*view, 0);
  ASSERT_TRUE(found);
  ASSERT_EQ(found->size(), 1u);
  EXPECT_FALSE((*found)[0].object);
  EXPECT_EQ((*found)[0].pixels, (Bytes{10, 20, 30, 255}));
}

TEST(PageImages, PageIndexOutOfRange) {
  PageBuilder b;
  auto view = b.open("");
  ASSERT_TRUE(view);
  auto r = extract::page_images(*view, 1);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), Error::no_such_page(1));
}

// ---- JPEG data and export ------------------------------------------------------------------

struct ExtractJpegCase {
  const char* name;
  const char* filters;  // "" = DCTDecode alone
  bool decode_array;
  bool soft_mask;
  bool keeps_jpeg;
};
void PrintTo(const ExtractJpegCase& c, std::ostream* os) { *os << c.name; }

class JpegKept : public ::testing::TestWithParam<ExtractJpegCase> {};

TEST_P(JpegKept, OnlyPlainOpaqueJpegIsExportedAsStored) {
  const ExtractJpegCase& c = GetParam();
  const Bytes rgb = smooth_rgb(16, 8);
  const auto jpeg = images::encode_jpeg(rgb, 16, 8, 3, 95);
  ASSERT_TRUE(jpeg);
  PageBuilder b;
  Dict d = image_dict(16, 8, "DeviceRGB");
  Bytes data = *jpeg;
  if (std::string_view(c.filters) == "flate") {
    d.set("Filter", Object(obj::Array{Object::name("FlateDecode"), Object::name("DCTDecode")}));
    data = obj::Stream::deflated(Dict(), *jpeg).data;
  } else {
    d.set("Filter", Object::name("DCTDecode"));
  }
  if (c.decode_array) d.set("Decode", Object(obj::Array{0, 1, 0, 1, 0, 1}));
  if (c.soft_mask) {
    auto mask = images::image_xobject(Bytes(16 * 8 * 4, 128), 16, 8).mask;
    ASSERT_TRUE(mask);
    d.set("SMask", Object(b.f.add(Object(std::move(*mask)))));
  }
  b.add("Im1", Object(obj::Stream{std::move(d), data}));
  auto view = b.open("q 160 0 0 80 0 0 cm /Im1 Do Q");
  ASSERT_TRUE(view);

  auto found = extract::page_images(*view, 0);
  ASSERT_TRUE(found);
  ASSERT_EQ(found->size(), 1u);
  EXPECT_EQ((*found)[0].jpeg.has_value(), c.keeps_jpeg);
  // The pixels come out close to what went in, whatever the wrapping.
  const Bytes& px = (*found)[0].pixels;
  ASSERT_EQ(px.size(), 16u * 8 * 4);
  for (std::size_t i = 0; i < 16 * 8; ++i) {
    EXPECT_NEAR(px[i * 4], rgb[i * 3], 12);
    EXPECT_NEAR(px[i * 4 + 1], rgb[i * 3 + 1], 12);
    EXPECT_EQ(px[i * 4 + 3], c.soft_mask ? 128 : 255);
  }

  fixture::TempFile out("unused");
  auto n = extract::export_images(*view, out.folder());
  ASSERT_TRUE(n);
  EXPECT_EQ(*n, 1u);
  if (c.keeps_jpeg) {
    EXPECT_EQ(fixture::read_file(out.folder() / "page1_image1.jpg"), *jpeg);
    EXPECT_FALSE(std::filesystem::exists(out.folder() / "page1_image1.png"));
  } else {
    EXPECT_FALSE(std::filesystem::exists(out.folder() / "page1_image1.jpg"));
    auto back = images::decode_file(fixture::read_file(out.folder() / "page1_image1.png"));
    ASSERT_TRUE(back);
    EXPECT_EQ(back->pixels, px);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Filters, JpegKept,
    ::testing::Values(ExtractJpegCase{"dct_alone", "", false, false, true},
                      ExtractJpegCase{"dct_with_soft_mask", "", false, true, false},
                      ExtractJpegCase{"flate_then_dct", "flate", false, false, false},
                      ExtractJpegCase{"dct_with_decode_array", "", true, false, false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ExportImages, NamesByPageAndImageAndRoundTripsPixels) {
  fixture::PdfFixture f = fixture::page_document(2);
  const Bytes a = pattern_rgba(3, 2, false), bpx = pattern_rgba(4, 4, true), c = pattern_rgba(1, 1, false);
  auto put = [&](std::uint32_t page_num, std::uint32_t content_num, std::vector<std::pair<Bytes, std::uint32_t>> imgs) {
    Dict xo;
    std::string content;
    int i = 0;
    for (auto& [px, w] : imgs) {
      auto x = images::image_xobject(px, w, static_cast<std::uint32_t>(px.size() / 4 / w));
      if (x.mask) x.image.dict.set("SMask", Object(f.add(Object(std::move(*x.mask)))));
      const std::string name = "I" + std::to_string(++i);
      xo.set(name, Object(f.add(Object(std::move(x.image)))));
      content += "q 10 0 0 10 0 0 cm /" + name + " Do Q ";
    }
    Dict page = *f.objects.at({page_num, 0}).as_dict();
    Dict res = *page.get("Resources")->as_dict();
    res.set("XObject", Object(std::move(xo)));
    page.set("Resources", Object(std::move(res)));
    f.set(page_num, Object(std::move(page)));
    f.set(content_num, raw_stream(content));
  };
  put(3, 4, {{a, 3}, {bpx, 4}});
  put(5, 6, {{c, 1}});
  auto view = pdf::View::open(tirven::platform::pdf::share_bytes(f.bytes()), nullptr);
  ASSERT_TRUE(view);
  fixture::TempFile out("unused");
  auto n = extract::export_images(**view, out.folder());
  ASSERT_TRUE(n);
  EXPECT_EQ(*n, 3u);
  const std::vector<std::pair<const char*, const Bytes*>> files = {
      {"page1_image1.png", &a}, {"page1_image2.png", &bpx}, {"page2_image1.png", &c}};
  for (const auto& [name, px] : files) {
    auto back = images::decode_file(fixture::read_file(out.folder() / name));
    ASSERT_TRUE(back) << name;
    EXPECT_EQ(back->pixels, *px) << name;
  }
}

TEST(ExportImages, NoImagesWritesNothingAndMissingFolderIsIo) {
  PageBuilder empty;
  auto view = empty.open("BT ET");
  ASSERT_TRUE(view);
  fixture::TempFile out("unused");
  auto n = extract::export_images(*view, out.folder());
  ASSERT_TRUE(n);
  EXPECT_EQ(*n, 0u);
  EXPECT_TRUE(std::filesystem::is_empty(out.folder()));

  PageBuilder one;
  add_image_xobject(one, "Im1", pattern_rgba(2, 2, false), 2, 2);
  auto view2 = one.open("q 10 0 0 10 0 0 cm /Im1 Do Q");
  ASSERT_TRUE(view2);
  auto r = extract::export_images(*view2, out.folder() / "missing");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind(), Error::Kind::Io);
}

}  // namespace
