// New documents from image files and from plain text: page sizes, image streams (JPEG kept as
// it is, everything else deflated with a soft mask where needed), text lines and fonts, and
// every output checked by qpdf and opened by the parser without repair.

#include "core/create/create.h"

#include <gtest/gtest.h>

#include <turbojpeg.h>

#include <array>
#include <cmath>
#include <fstream>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include "core/content/images.h"
#include "core/content/render.h"
#include "core/document/document.h"
#include "pdf_fixture.h"

namespace {

namespace create = quorsel_core::create;
namespace document = quorsel_core::document;
namespace fixture = quorsel_core::testing;
namespace images = quorsel_core::images;
namespace obj = quorsel_core::obj;
namespace render = quorsel_core::render;
using quorsel_core::Error;
using Bytes = std::vector<std::uint8_t>;
using obj::Dict;

// Every file made here must pass qpdf and open without repair.
document::Document open_checked(const Bytes& pdf) {
  EXPECT_EQ(fixture::qpdf_check(pdf), 0) << "qpdf --check";
  auto doc = document::Document::from_bytes(pdf);
  if (!doc) {
    ADD_FAILURE() << "does not open: " << doc.error().debug();
    std::abort();
  }
  EXPECT_FALSE(doc->was_repaired());
  return std::move(*doc);
}

Bytes solid_png(std::uint32_t w, std::uint32_t h, std::uint8_t alpha = 255) {
  Bytes rgba(std::size_t{w} * h * 4);
  for (std::size_t i = 0; i < rgba.size(); i += 4) {
    rgba[i] = 200, rgba[i + 1] = 40, rgba[i + 2] = 40, rgba[i + 3] = alpha;
  }
  return *images::encode_png(rgba, w, h);
}

std::string first_content(const document::Document& doc, std::size_t page) {
  const auto dict = doc.page_dict(page);
  const auto data = doc.stream_data(*dict->get("Contents")->as_ref());
  EXPECT_TRUE(data.has_value());
  return data ? std::string(data->begin(), data->end()) : std::string();
}

obj::ObjRef image_of(const document::Document& doc, std::size_t page) {
  const auto dict = doc.page_dict(page);
  const obj::Object res = doc.resolve(*dict->get("Resources"));
  const obj::Object xobjects = doc.resolve(*res.as_dict()->get("XObject"));
  return *xobjects.as_dict()->get("Im0")->as_ref();
}

// A JPEG of one colour through the codec directly, for the component counts the project's own
// encoder does not write (CMYK).
Bytes cmyk_jpeg(std::uint32_t w, std::uint32_t h, std::array<std::uint8_t, 4> cmyk) {
  Bytes pixels;
  for (std::size_t i = 0; i < std::size_t{w} * h; ++i) pixels.insert(pixels.end(), cmyk.begin(), cmyk.end());
  tjhandle tj = tjInitCompress();
  unsigned char* out = nullptr;
  unsigned long size = 0;
  const int rc = tjCompress2(tj, pixels.data(), static_cast<int>(w), 0, static_cast<int>(h), TJPF_CMYK, &out, &size,
                             TJSAMP_444, 95, 0);
  Bytes jpeg;
  if (rc == 0) jpeg.assign(out, out + size);
  tjFree(out);
  tjDestroy(tj);
  return jpeg;
}

// ---- images -----------------------------------------------------------------------------------

struct ImageSizeCase {
  const char* name;
  std::uint32_t w, h;
  double dpi;
  const char* content;  // the page's whole content stream
  double width, height;
};

TEST(CreateFromImages, PageSizeFollowsPixelsAndResolution) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  const std::vector<ImageSizeCase> cases = {
      {"a Letter scan at 300 dpi", 2550, 3300, 300, "q 612 0 0 792 0 0 cm /Im0 Do Q", 612, 792},
      {"the same scan at 72 dpi", 2550, 3300, 72, "q 2550 0 0 3300 0 0 cm /Im0 Do Q", 2550, 3300},
      {"longer side capped at 14400", 15000, 500, 72, "q 14400 0 0 480 0 0 cm /Im0 Do Q", 14400, 480},
      {"resolution 0 counts as 1", 10, 10, 0, "q 720 0 0 720 0 0 cm /Im0 Do Q", 720, 720},
      {"negative resolution counts as 1", 10, 10, -3, "q 720 0 0 720 0 0 cm /Im0 Do Q", 720, 720},
      {"no number counts as 1", 10, 10, nan, "q 720 0 0 720 0 0 cm /Im0 Do Q", 720, 720},
      {"infinity counts as 1", 10, 10, inf, "q 720 0 0 720 0 0 cm /Im0 Do Q", 720, 720},
      {"fractions in shortest form", 3, 1, 144, "q 1.5 0 0 0.5 0 0 cm /Im0 Do Q", 1.5, 0.5},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<Bytes> files{solid_png(c.w, c.h)};
    const auto pdf = create::from_images_at(files, c.dpi);
    ASSERT_TRUE(pdf.has_value()) << pdf.error().debug();
    const auto doc = open_checked(*pdf);
    ASSERT_EQ(doc.page_count(), 1u);
    EXPECT_EQ(first_content(doc, 0), c.content);
    const obj::Rect box = doc.page(0)->media_box;
    EXPECT_NEAR(box.x1 - box.x0, c.width, 1e-6);
    EXPECT_NEAR(box.y1 - box.y0, c.height, 1e-6);
    const auto image = doc.resolve_dict(image_of(doc, 0));
    EXPECT_EQ(*image->get("Width")->as_int(), std::int64_t{c.w});
    EXPECT_EQ(*image->get("Height")->as_int(), std::int64_t{c.h});
  }
}

TEST(CreateFromImages, OnePagePerImageInOrderWithTheProducer) {
  const std::vector<Bytes> files{solid_png(100, 50), solid_png(20, 40), solid_png(30, 30)};
  const auto pdf = create::from_images_at(files, 72);
  ASSERT_TRUE(pdf.has_value());
  const auto doc = open_checked(*pdf);
  ASSERT_EQ(doc.page_count(), 3u);
  const double widths[] = {100, 20, 30}, heights[] = {50, 40, 30};
  for (std::size_t i = 0; i < 3; ++i) {
    EXPECT_DOUBLE_EQ(doc.page(i)->media_box.x1, widths[i]) << i;
    EXPECT_DOUBLE_EQ(doc.page(i)->media_box.y1, heights[i]) << i;
  }
  const auto info = doc.resolve_dict(*doc.parser_info());
  ASSERT_TRUE(info.has_value());
  EXPECT_EQ(info->size(), 1u);
  EXPECT_EQ(*info->get("Producer")->as_string(), "Quorsel");
}

TEST(CreateFromImages, EachImageAtItsOwnResolution) {
  // 300 px at 300 dpi and 600 px at 600 dpi are both an inch; 0 and NaN count as 1 dpi.
  const std::vector<Bytes> files{solid_png(300, 150), solid_png(600, 300), solid_png(2, 1), solid_png(3, 1)};
  const std::vector<double> dpis{300, 600, 0, std::nan("")};
  const auto pdf = create::from_images_at(files, std::span<const double>(dpis));
  ASSERT_TRUE(pdf.has_value()) << pdf.error().debug();
  const auto doc = open_checked(*pdf);
  ASSERT_EQ(doc.page_count(), 4u);
  const double widths[] = {72, 72, 144, 216}, heights[] = {36, 36, 72, 72};
  for (std::size_t i = 0; i < 4; ++i) {
    EXPECT_NEAR(doc.page(i)->media_box.x1, widths[i], 1e-6) << i;
    EXPECT_NEAR(doc.page(i)->media_box.y1, heights[i], 1e-6) << i;
  }
  const std::vector<double> short_list{300};
  const auto refused = create::from_images_at(files, std::span<const double>(short_list));
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error().message(), "one resolution per image is needed");
}

TEST(CreateFromImages, SoftMaskOnlyWhenSomePixelIsNotOpaque) {
  for (const std::uint8_t alpha : {std::uint8_t{255}, std::uint8_t{128}}) {
    SCOPED_TRACE(int(alpha));
    const std::vector<Bytes> files{solid_png(8, 8, alpha)};
    const auto pdf = create::from_images_at(files, 72);
    ASSERT_TRUE(pdf.has_value());
    const auto doc = open_checked(*pdf);
    const auto image = doc.resolve_dict(image_of(doc, 0));
    EXPECT_EQ(image->get_name("Filter"), "FlateDecode");
    EXPECT_EQ(image->get_name("ColorSpace"), "DeviceRGB");
    EXPECT_EQ(image->contains("SMask"), alpha != 255);
    if (alpha != 255) {
      const auto mask = doc.resolve_dict(*image->get("SMask")->as_ref());
      EXPECT_EQ(mask->get_name("ColorSpace"), "DeviceGray");
    }
  }
}

struct JpegCase {
  const char* name;
  Bytes jpeg;
  bool kept;                // the file's own bytes are the image stream
  const char* colour_space;
};

TEST(CreateFromImages, GreyAndColourJpegsAreKeptCmykIsConverted) {
  Bytes rgb(16 * 16 * 3), grey(16 * 16, 90);
  for (std::size_t i = 0; i < rgb.size(); i += 3) rgb[i] = 220, rgb[i + 1] = 30, rgb[i + 2] = 30;
  const std::vector<JpegCase> cases = {
      {"grey", *images::encode_jpeg(grey, 16, 16, 1, 90), true, "DeviceGray"},
      {"colour", *images::encode_jpeg(rgb, 16, 16, 3, 90), true, "DeviceRGB"},
      // Adobe's inverted inks: full cyan and black channels stored as 255 read as pure red.
      {"cmyk", cmyk_jpeg(16, 16, {255, 0, 0, 255}), false, "DeviceRGB"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_FALSE(c.jpeg.empty());
    const std::vector<Bytes> files{c.jpeg};
    const auto pdf = create::from_images_at(files, 72);
    ASSERT_TRUE(pdf.has_value()) << pdf.error().debug();
    const auto doc = open_checked(*pdf);
    const obj::ObjRef ref = image_of(doc, 0);
    const auto image = doc.resolve_dict(ref);
    EXPECT_EQ(image->get_name("ColorSpace"), c.colour_space);
    EXPECT_EQ(image->get_name("Filter"), c.kept ? "DCTDecode" : "FlateDecode");
    EXPECT_EQ(*image->get("BitsPerComponent")->as_int(), 8);
    if (c.kept) {
      EXPECT_EQ(*doc.raw_stream_data(ref), c.jpeg);
    }

    // What a reader shows in the middle of the page.
    render::RenderOptions options;
    const auto bitmap = render::render_page(*doc.pdf(), 0, options);
    ASSERT_TRUE(bitmap.has_value());
    const std::size_t at = (std::size_t{bitmap->height / 2} * bitmap->width + bitmap->width / 2) * 4;
    const int r = bitmap->pixels[at], g = bitmap->pixels[at + 1], b = bitmap->pixels[at + 2];
    if (std::string_view(c.name) == "grey") {
      EXPECT_NEAR(r, 90, 8);
      EXPECT_NEAR(g, 90, 8);
    } else {
      EXPECT_GT(r, 180) << "red";
      EXPECT_LT(g, 70);
      EXPECT_LT(b, 70);
    }
  }
}

TEST(CreateFromImages, JpegProbeAgreesWithTheFullDecode) {
  std::vector<std::uint8_t> rgb(40 * 30 * 3, 90), grey(40 * 30, 90);
  const Bytes colour = *images::encode_jpeg(rgb, 40, 30, 3, 80);
  const Bytes gray = *images::encode_jpeg(grey, 40, 30, 1, 80);
  const Bytes cmyk = cmyk_jpeg(40, 30, {0, 255, 255, 0});
  Bytes cut = colour;
  cut.resize(cut.size() - 40);
  const struct {
    const char* name;
    const Bytes& file;
    int components;  // 0: no facts
  } cases[] = {{"colour", colour, 3}, {"grey", gray, 1}, {"cmyk", cmyk, 0}, {"cut", cut, 0}, {"png", solid_png(4, 4), 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto facts = images::probe_jpeg(c.file);
    ASSERT_EQ(facts.has_value(), c.components != 0);
    if (!facts) continue;
    EXPECT_EQ(facts->components, c.components);
    const auto full = images::decode_file(c.file);
    ASSERT_TRUE(full.has_value());
    EXPECT_EQ(facts->width, full->width);
    EXPECT_EQ(facts->height, full->height);
  }
}

TEST(CreateFromImages, AnUnreadableImageFailsTheWholeCall) {
  const Bytes text{'n', 'o', 't', ' ', 'a', 'n', ' ', 'i', 'm', 'a', 'g', 'e'};
  Bytes truncated = solid_png(8, 8);
  truncated.resize(truncated.size() / 2);
  // JPEGs are stored undecoded, yet one cut short or with only its header is refused as well.
  std::vector<std::uint8_t> noise(64 * 48 * 3);
  for (std::size_t i = 0; i < noise.size(); ++i) noise[i] = static_cast<std::uint8_t>(i * 37);
  Bytes cut_jpeg = *images::encode_jpeg(noise, 64, 48, 3, 90);
  cut_jpeg.resize(cut_jpeg.size() * 2 / 3);
  Bytes header_only = *images::encode_jpeg(noise, 64, 48, 3, 90);
  header_only.resize(200);
  for (const Bytes& bad : {text, truncated, Bytes{}, cut_jpeg, header_only}) {
    const std::vector<Bytes> files{solid_png(4, 4), bad};
    const auto pdf = create::from_images_at(files, 72);
    ASSERT_FALSE(pdf.has_value());
    EXPECT_EQ(pdf.error(), Error::unsupported("unsupported image format"));
    EXPECT_EQ(pdf.error().message(), "unsupported image format");
  }
}

TEST(CreateFromImages, NoImagesGiveAFileWithoutPages) {
  const auto pdf = create::from_images_at({}, 72);
  ASSERT_TRUE(pdf.has_value());
  EXPECT_EQ(fixture::qpdf_check(*pdf), 0);
  const std::string text(pdf->begin(), pdf->end());
  EXPECT_NE(text.find("/Count 0"), std::string::npos);
}

// ---- text -------------------------------------------------------------------------------------

std::string numbered_lines(int n) {
  std::string text;
  for (int i = 1; i <= n; ++i) text += "line" + std::to_string(i) + "\n";
  text.pop_back();
  return text;
}

struct TextCase {
  const char* name;
  std::string text;
  bool fixed_pitch;
  std::vector<std::string> pages;  // each page's whole content stream
};

TEST(CreateFromText, LinesPagesAndEscapes) {
  std::string first_page;
  for (int k = 0; k < 47; ++k) {
    std::ostringstream y;
    y << 720 - 13.75 * k;
    first_page += "BT /F1 11 Tf 72 " + y.str() + " Td (line" + std::to_string(k + 1) + ") Tj ET\n";
  }
  const std::vector<TextCase> cases = {
      {"47 lines fit one page", numbered_lines(47), false, {first_page}},
      {"the 48th starts a second page at 720", numbered_lines(48), false,
       {first_page, "BT /F1 11 Tf 72 720 Td (line48) Tj ET\n"}},
      {"empty text is one blank page", "", false, {""}},
      {"tab as four spaces, parentheses escaped", "a\tb (c)\\", false,
       {"BT /F1 11 Tf 72 720 Td (a    b \\(c\\)\\\\) Tj ET\n"}},
      {"fixed pitch through F2", "x,y", true, {"BT /F2 11 Tf 72 720 Td (x,y) Tj ET\n"}},
      {"WinAnsi beyond Latin-1 and accents as octal codes", "\u20AC caf\u00E9 \u201Cq\u201D", false,
       {"BT /F1 11 Tf 72 720 Td (\\200 caf\\351 \\223q\\224) Tj ET\n"}},
      {"an empty line keeps its place", "a\r\n\nb", false,
       {"BT /F1 11 Tf 72 720 Td (a) Tj ET\nBT /F1 11 Tf 72 692.5 Td (b) Tj ET\n"}},
      {"a word wider than the line is broken", std::string(100, 'W'), false,
       {"BT /F1 11 Tf 72 720 Td (" + std::string(45, 'W') + ") Tj ET\nBT /F1 11 Tf 72 706.25 Td (" +
        std::string(45, 'W') + ") Tj ET\nBT /F1 11 Tf 72 692.5 Td (" + std::string(10, 'W') + ") Tj ET\n"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto pdf = create::from_text(c.text, c.fixed_pitch);
    ASSERT_TRUE(pdf.has_value()) << pdf.error().debug();
    const auto doc = open_checked(*pdf);
    ASSERT_EQ(doc.page_count(), c.pages.size());
    for (std::size_t i = 0; i < c.pages.size(); ++i) {
      EXPECT_EQ(first_content(doc, i), c.pages[i]) << "page " << i;
      EXPECT_DOUBLE_EQ(doc.page(i)->media_box.x1, 612);
      EXPECT_DOUBLE_EQ(doc.page(i)->media_box.y1, 792);
    }
  }
}

TEST(CreateFromText, EveryPageCarriesHelveticaAndCourier) {
  const auto pdf = create::from_text(numbered_lines(50), true);
  ASSERT_TRUE(pdf.has_value());
  const auto doc = open_checked(*pdf);
  ASSERT_EQ(doc.page_count(), 2u);
  for (std::size_t i = 0; i < 2; ++i) {
    const obj::Object res = doc.resolve(*doc.page_dict(i)->get("Resources"));
    const obj::Object fonts = doc.resolve(*res.as_dict()->get("Font"));
    ASSERT_TRUE(fonts.as_dict());
    EXPECT_EQ(fonts.as_dict()->size(), 2u);
    const obj::Object f1 = doc.resolve(*fonts.as_dict()->get("F1"));
    const obj::Object f2 = doc.resolve(*fonts.as_dict()->get("F2"));
    EXPECT_EQ(f1.as_dict()->get_name("BaseFont"), "Helvetica");
    EXPECT_EQ(f2.as_dict()->get_name("BaseFont"), "Courier");
    EXPECT_EQ(f2.as_dict()->get_name("Encoding"), "WinAnsiEncoding");
  }
}

std::string pdftotext_plain(const Bytes& pdf) {
  const fixture::TempFile file;
  file.write(pdf);
  const auto out = file.folder() / "out.txt";
  EXPECT_EQ(fixture::run_program({"pdftotext", "-enc", "UTF-8", file.path().string(), out.string()}), 0);
  std::ifstream in(out);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

TEST(CreateFromText, CharactersWinAnsiLacksAreSetInAnEmbeddedFont) {
  if (!fixture::have_program("pdftotext")) GTEST_SKIP() << "pdftotext missing";
  const std::string greek = "\u039A\u03B1\u03BB\u03B7\u03BC\u03AD\u03C1\u03B1 \u03BA\u03CC\u03C3\u03BC\u03B5";
  const std::string text = "Plain line\n" + greek + "\n(done)";
  const auto pdf = create::from_text(text, false);
  ASSERT_TRUE(pdf.has_value());
  const auto doc = open_checked(*pdf);
  const obj::Object res = doc.resolve(*doc.page_dict(0)->get("Resources"));
  const obj::Object fonts = doc.resolve(*res.as_dict()->get("Font"));
  const obj::Object* added = fonts.as_dict()->get("QrsU1");
  if (!added) GTEST_SKIP() << "no installed font covers Greek";
  EXPECT_EQ(doc.resolve(*added).as_dict()->get_name("Subtype"), "Type0");

  const std::string content = first_content(doc, 0);
  EXPECT_NE(content.find("BT /F1 11 Tf 72 720 Td (Plain line) Tj ET\n"), std::string::npos);
  EXPECT_NE(content.find("/QrsU1 11 Tf"), std::string::npos);
  EXPECT_NE(content.find("BT /F1 11 Tf 72 692.5 Td (\\(done\\)) Tj ET\n"), std::string::npos);
  EXPECT_EQ(content.find('?'), std::string::npos);

  const std::string extracted = pdftotext_plain(*pdf);
  EXPECT_NE(extracted.find("Plain line"), std::string::npos) << extracted;
  EXPECT_NE(extracted.find(greek), std::string::npos) << extracted;
  EXPECT_NE(extracted.find("(done)"), std::string::npos) << extracted;
}

TEST(CreateFromText, UnspacedWideTextInAnEmbeddedFontIsBrokenWithinTheWidth) {
  if (!fixture::have_program("pdftotext")) GTEST_SKIP() << "pdftotext missing";
  std::string han;
  for (int i = 0; i < 120; ++i) han += "\u6F22";  // 120 ideographs of about 11 points each
  const auto pdf = create::from_text(han, true);
  ASSERT_TRUE(pdf.has_value());
  const auto doc = open_checked(*pdf);
  const std::string content = first_content(doc, 0);
  if (content.find("/QrsU1") == std::string::npos) GTEST_SKIP() << "no installed font covers Han";
  // 120 × 11 points need three lines of 468.
  EXPECT_NE(content.find("720 Tm"), std::string::npos);
  EXPECT_NE(content.find("692.5 Tm"), std::string::npos);
  EXPECT_EQ(content.find("678.75 Tm"), std::string::npos);
  // No glyph starts beyond the wrapping width.
  std::istringstream ops(content);
  std::vector<std::string> words;
  for (std::string w; ops >> w;) words.push_back(w);
  for (std::size_t i = 2; i < words.size(); ++i)
    if (words[i] == "Tm") {
      EXPECT_LE(std::stod(words[i - 2]) + 10, 72 + 468) << "a glyph's start";
    }
  std::string extracted;
  for (char c : pdftotext_plain(*pdf))
    if (c != '\n' && c != '\f') extracted.push_back(c);
  EXPECT_EQ(extracted, han);
}

}  // namespace
