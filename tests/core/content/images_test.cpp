// Image files into RGBA (PNG, JPEG, TIFF, BMP, GIF, WebP; damaged, hostile and oversized files refused),
// RGBA into image XObjects and forms, and the JPEG/PNG encoders and the resampler.

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>

#include <tiffio.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/content/images.h"
#include "image_files.h"
#include "pdf_fixture.h"
#include "platform/pdf/parser.h"

namespace {

namespace fixture = quorsel_core::testing;
namespace images = quorsel_core::images;
namespace obj = quorsel_core::obj;
using Bytes = std::vector<std::uint8_t>;
using obj::Object;

void put32be(Bytes& b, std::uint32_t v) {
  for (int s = 24; s >= 0; s -= 8) b.push_back(static_cast<std::uint8_t>(v >> s));
}
void put32le(Bytes& b, std::uint32_t v) {
  for (int s = 0; s < 32; s += 8) b.push_back(static_cast<std::uint8_t>(v >> s));
}
void put16le(Bytes& b, std::uint16_t v) {
  b.push_back(static_cast<std::uint8_t>(v));
  b.push_back(static_cast<std::uint8_t>(v >> 8));
}

Bytes inflate_all(const Bytes& in) {
  Bytes out(1 << 20);
  uLongf n = out.size();
  if (uncompress(out.data(), &n, in.data(), static_cast<uLong>(in.size())) != Z_OK) return {};
  out.resize(n);
  return out;
}

// ---- PNG files written chunk by chunk, so that every colour type and depth can be made ----

void chunk(Bytes& png, const char* type, const Bytes& data) {
  put32be(png, static_cast<std::uint32_t>(data.size()));
  const std::size_t start = png.size();
  png.insert(png.end(), type, type + 4);
  png.insert(png.end(), data.begin(), data.end());
  put32be(png, static_cast<std::uint32_t>(crc32(0, png.data() + start, static_cast<uInt>(png.size() - start))));
}

struct PngSpec {
  std::uint32_t width, height;
  int depth, colour_type;
  Bytes rows;  // packed scanlines without filter bytes
  Bytes palette, trns;
};

Bytes make_png(const PngSpec& s) {
  Bytes png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
  Bytes ihdr;
  put32be(ihdr, s.width);
  put32be(ihdr, s.height);
  ihdr.insert(ihdr.end(), {static_cast<std::uint8_t>(s.depth), static_cast<std::uint8_t>(s.colour_type), 0, 0, 0});
  chunk(png, "IHDR", ihdr);
  if (!s.palette.empty()) chunk(png, "PLTE", s.palette);
  if (!s.trns.empty()) chunk(png, "tRNS", s.trns);
  const std::size_t stride = s.height ? s.rows.size() / s.height : 0;
  Bytes raw;
  for (std::uint32_t y = 0; y < s.height; ++y) {
    raw.push_back(0);
    raw.insert(raw.end(), s.rows.begin() + static_cast<long>(y * stride), s.rows.begin() + static_cast<long>((y + 1) * stride));
  }
  Bytes z(compressBound(static_cast<uLong>(raw.size())));
  uLongf zn = z.size();
  compress(z.data(), &zn, raw.data(), static_cast<uLong>(raw.size()));
  z.resize(zn);
  chunk(png, "IDAT", z);
  chunk(png, "IEND", {});
  return png;
}

struct DecodeCase {
  const char* name;
  std::function<Bytes()> file;
  std::uint32_t width, height;
  Bytes rgba;   // expected pixels
  int tolerance;  // per channel; 0 for lossless formats
};

void PrintTo(const DecodeCase& c, std::ostream* os) { *os << c.name; }

// ---- TIFF files written by libtiff itself --------------------------------------------------

struct TiffSpec {
  std::uint32_t width, height;
  int samples, bits, photometric, compression;
  Bytes data;  // packed rows
  std::vector<std::uint16_t> colormap = {};  // r..., g..., b... for palette images
  bool unassociated_alpha = false;
  int rows_per_strip = 1;
};

Bytes make_tiff(const TiffSpec& s) {
  fixture::TempFile file("image.tif");
  TIFF* t = TIFFOpen(file.path().c_str(), "w");
  if (!t) return {};
  TIFFSetField(t, TIFFTAG_IMAGEWIDTH, s.width);
  TIFFSetField(t, TIFFTAG_IMAGELENGTH, s.height);
  TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, s.samples);
  TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, s.bits);
  TIFFSetField(t, TIFFTAG_PHOTOMETRIC, s.photometric);
  TIFFSetField(t, TIFFTAG_COMPRESSION, s.compression);
  TIFFSetField(t, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
  TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, s.rows_per_strip);
  if (s.unassociated_alpha) {
    const std::uint16_t extra[] = {EXTRASAMPLE_UNASSALPHA};
    TIFFSetField(t, TIFFTAG_EXTRASAMPLES, 1, extra);
  }
  if (!s.colormap.empty()) {
    const std::size_t n = s.colormap.size() / 3;
    TIFFSetField(t, TIFFTAG_COLORMAP, s.colormap.data(), s.colormap.data() + n, s.colormap.data() + 2 * n);
  }
  const std::size_t stride = s.data.size() / s.height;
  for (std::uint32_t y = 0; y < s.height; ++y) {
    Bytes row(s.data.begin() + static_cast<long>(y * stride), s.data.begin() + static_cast<long>((y + 1) * stride));
    if (TIFFWriteScanline(t, row.data(), y, 0) < 0) {
      TIFFClose(t);
      return {};
    }
  }
  TIFFClose(t);
  return fixture::read_file(file.path());
}

// ---- BMP files ----------------------------------------------------------------------------

struct BmpSpec {
  std::int32_t width, height;  // negative height: top-down
  int bpp;
  std::uint32_t compression = 0;
  Bytes rows;            // padded rows in file order
  Bytes palette;         // BGRX entries
  std::vector<std::uint32_t> masks;  // R, G, B (, A) after a 40-byte header, or in a V5 header
  bool v5 = false;
};

Bytes make_bmp(const BmpSpec& s) {
  const std::uint32_t header = s.v5 ? 124 : 40;
  const std::uint32_t extra = s.v5 ? 0 : static_cast<std::uint32_t>(s.masks.size() * 4);
  const std::uint32_t offset = 14 + header + extra + static_cast<std::uint32_t>(s.palette.size());
  Bytes b = {'B', 'M'};
  put32le(b, offset + static_cast<std::uint32_t>(s.rows.size()));
  put32le(b, 0);
  put32le(b, offset);
  put32le(b, header);
  put32le(b, static_cast<std::uint32_t>(s.width));
  put32le(b, static_cast<std::uint32_t>(s.height));
  put16le(b, 1);
  put16le(b, static_cast<std::uint16_t>(s.bpp));
  put32le(b, s.compression);
  put32le(b, static_cast<std::uint32_t>(s.rows.size()));
  put32le(b, 2835);
  put32le(b, 2835);
  put32le(b, static_cast<std::uint32_t>(s.palette.size() / 4));
  put32le(b, 0);
  if (s.v5) {
    for (std::size_t i = 0; i < 4; ++i) put32le(b, i < s.masks.size() ? s.masks[i] : 0);
    b.resize(14 + header, 0);
  } else {
    for (std::uint32_t m : s.masks) put32le(b, m);
  }
  b.insert(b.end(), s.palette.begin(), s.palette.end());
  b.insert(b.end(), s.rows.begin(), s.rows.end());
  return b;
}

Bytes jpeg_of(const Bytes& pixels, std::uint32_t w, std::uint32_t h, int comps, int quality = 95) {
  auto j = images::encode_jpeg(pixels, w, h, comps, quality);
  return j ? *j : Bytes{};
}

// A smooth 16 x 8 gradient: JPEG keeps it within a few levels.
Bytes gradient_rgb(std::uint32_t w, std::uint32_t h) {
  Bytes p;
  for (std::uint32_t y = 0; y < h; ++y)
    for (std::uint32_t x = 0; x < w; ++x)
      p.insert(p.end(), {static_cast<std::uint8_t>(x * 8), static_cast<std::uint8_t>(y * 16), 128});
  return p;
}
Bytes rgb_to_rgba(const Bytes& rgb) {
  Bytes out;
  for (std::size_t i = 0; i + 2 < rgb.size(); i += 3) out.insert(out.end(), {rgb[i], rgb[i + 1], rgb[i + 2], 255});
  return out;
}
Bytes gray_to_rgba(const Bytes& g) {
  Bytes out;
  for (std::uint8_t v : g) out.insert(out.end(), {v, v, v, 255});
  return out;
}

std::vector<DecodeCase> decode_cases() {
  std::vector<DecodeCase> c;
  // PNG: every colour type, the depths each allows.
  c.push_back({"png_gray1", [] { return make_png({4, 1, 1, 0, {0b10100000}, {}, {}}); }, 4, 1,
               gray_to_rgba({255, 0, 255, 0}), 0});
  c.push_back({"png_gray2", [] { return make_png({4, 1, 2, 0, {0b00011011}, {}, {}}); }, 4, 1,
               gray_to_rgba({0, 85, 170, 255}), 0});
  c.push_back({"png_gray4", [] { return make_png({2, 1, 4, 0, {0x3C}, {}, {}}); }, 2, 1,
               gray_to_rgba({51, 204}), 0});
  c.push_back({"png_gray8", [] { return make_png({2, 2, 8, 0, {0, 64, 128, 255}, {}, {}}); }, 2, 2,
               gray_to_rgba({0, 64, 128, 255}), 0});
  c.push_back({"png_gray16", [] { return make_png({2, 1, 16, 0, {0x80, 0x80, 0xFF, 0xFF}, {}, {}}); }, 2, 1,
               gray_to_rgba({128, 255}), 0});
  c.push_back({"png_rgb8", [] { return make_png({2, 1, 8, 2, {255, 0, 0, 10, 20, 30}, {}, {}}); }, 2, 1,
               {255, 0, 0, 255, 10, 20, 30, 255}, 0});
  c.push_back({"png_rgb16", [] { return make_png({1, 1, 16, 2, {0x40, 0x40, 0x80, 0x80, 0xC0, 0xC0}, {}, {}}); }, 1, 1,
               {64, 128, 192, 255}, 0});
  c.push_back({"png_palette8_trns",
               [] { return make_png({3, 1, 8, 3, {0, 1, 2}, {255, 0, 0, 0, 255, 0, 0, 0, 255}, {255, 128}}); }, 3, 1,
               {255, 0, 0, 255, 0, 255, 0, 128, 0, 0, 255, 255}, 0});
  c.push_back({"png_palette2", [] { return make_png({2, 1, 2, 3, {0b01000000}, {9, 8, 7, 1, 2, 3}, {}}); }, 2, 1,
               {1, 2, 3, 255, 9, 8, 7, 255}, 0});
  c.push_back({"png_gray_alpha8", [] { return make_png({2, 1, 8, 4, {100, 255, 200, 0}, {}, {}}); }, 2, 1,
               {100, 100, 100, 255, 200, 200, 200, 0}, 0});
  c.push_back({"png_rgba8", [] { return make_png({1, 2, 8, 6, {1, 2, 3, 4, 5, 6, 7, 255}, {}, {}}); }, 1, 2,
               {1, 2, 3, 4, 5, 6, 7, 255}, 0});
  c.push_back({"png_rgba16", [] { return make_png({1, 1, 16, 6, {0x20, 0x20, 0x40, 0x40, 0x60, 0x60, 0xFF, 0xFF}, {}, {}}); }, 1, 1,
               {32, 64, 96, 255}, 0});
  // JPEG: gray and colour, lossy.
  c.push_back({"jpeg_rgb", [] { return jpeg_of(gradient_rgb(16, 8), 16, 8, 3); }, 16, 8,
               rgb_to_rgba(gradient_rgb(16, 8)), 12});
  c.push_back({"jpeg_gray", [] {
                 Bytes g;
                 for (int i = 0; i < 64; ++i) g.push_back(static_cast<std::uint8_t>(i * 4));
                 return jpeg_of(g, 8, 8, 1);
               }, 8, 8, [] {
                 Bytes g;
                 for (int i = 0; i < 64; ++i) g.push_back(static_cast<std::uint8_t>(i * 4));
                 return gray_to_rgba(g);
               }(), 6});
  // TIFF: photometric kinds, depths and compressions.
  c.push_back({"tiff_gray8_none", [] { return make_tiff({2, 2, 1, 8, PHOTOMETRIC_MINISBLACK, COMPRESSION_NONE, {0, 50, 100, 250}}); },
               2, 2, gray_to_rgba({0, 50, 100, 250}), 0});
  c.push_back({"tiff_white_is_zero_1bit", [] { return make_tiff({8, 1, 1, 1, PHOTOMETRIC_MINISWHITE, COMPRESSION_NONE, {0b11110000}}); },
               8, 1, gray_to_rgba({0, 0, 0, 0, 255, 255, 255, 255}), 0});
  c.push_back({"tiff_gray16_lzw", [] { return make_tiff({2, 1, 1, 16, PHOTOMETRIC_MINISBLACK, COMPRESSION_LZW, {0x00, 0x00, 0xFF, 0xFF}}); },
               2, 1, gray_to_rgba({0, 255}), 0});
  c.push_back({"tiff_rgb8_lzw", [] {
                 TiffSpec s{2, 2, 3, 8, PHOTOMETRIC_RGB, COMPRESSION_LZW, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}};
                 s.rows_per_strip = 2;
                 return make_tiff(s);
               }, 2, 2, {1, 2, 3, 255, 4, 5, 6, 255, 7, 8, 9, 255, 10, 11, 12, 255}, 0});
  c.push_back({"tiff_rgba8_deflate", [] {
                 TiffSpec s{2, 1, 4, 8, PHOTOMETRIC_RGB, COMPRESSION_ADOBE_DEFLATE, {200, 100, 50, 255, 200, 100, 50, 0}};
                 s.unassociated_alpha = true;
                 return make_tiff(s);
               }, 2, 1, {200, 100, 50, 255, 0, 0, 0, 0}, 0});
  c.push_back({"tiff_palette8", [] {
                 TiffSpec s{2, 1, 1, 8, PHOTOMETRIC_PALETTE, COMPRESSION_PACKBITS, {1, 0}};
                 s.colormap.assign(256 * 3, 0);
                 s.colormap[1] = 0xFFFF;             // red of entry 1
                 s.colormap[256 + 0] = 0xFFFF;       // green of entry 0
                 return make_tiff(s);
               }, 2, 1, {255, 0, 0, 255, 0, 255, 0, 255}, 0});
  // BMP: depths, palettes, bit fields, both row orders.
  c.push_back({"bmp_24_bottom_up", [] { return make_bmp({1, 2, 24, 0, {1, 2, 3, 0, 4, 5, 6, 0}, {}, {}}); }, 1, 2,
               {6, 5, 4, 255, 3, 2, 1, 255}, 0});
  c.push_back({"bmp_24_top_down", [] { return make_bmp({1, -2, 24, 0, {1, 2, 3, 0, 4, 5, 6, 0}, {}, {}}); }, 1, 2,
               {3, 2, 1, 255, 6, 5, 4, 255}, 0});
  c.push_back({"bmp_32_rgb", [] { return make_bmp({2, 1, 32, 0, {10, 20, 30, 0, 40, 50, 60, 0}, {}, {}}); }, 2, 1,
               {30, 20, 10, 255, 60, 50, 40, 255}, 0});
  c.push_back({"bmp_8_palette", [] { return make_bmp({2, 1, 8, 0, {1, 0, 0, 0}, {0, 0, 255, 0, 255, 0, 0, 0}, {}}); }, 2, 1,
               {0, 0, 255, 255, 255, 0, 0, 255}, 0});
  c.push_back({"bmp_4_palette", [] { return make_bmp({2, 1, 4, 0, {0x10, 0, 0, 0}, {0, 0, 0, 0, 255, 255, 255, 0}, {}}); }, 2, 1,
               {255, 255, 255, 255, 0, 0, 0, 255}, 0});
  c.push_back({"bmp_1_palette", [] { return make_bmp({3, 1, 1, 0, {0b10100000, 0, 0, 0}, {0, 0, 0, 0, 0, 255, 0, 0}, {}}); }, 3, 1,
               {0, 255, 0, 255, 0, 0, 0, 255, 0, 255, 0, 255}, 0});
  c.push_back({"bmp_16_555", [] { return make_bmp({1, 1, 16, 0, {0x1F, 0x7C, 0, 0}, {}, {}}); }, 1, 1,
               {255, 0, 255, 255}, 0});
  c.push_back({"bmp_16_565_bitfields", [] { return make_bmp({1, 1, 16, 3, {0xE0, 0x07, 0, 0}, {}, {0xF800, 0x07E0, 0x001F}}); }, 1, 1,
               {0, 255, 0, 255}, 0});
  c.push_back({"bmp_32_v5_alpha", [] {
                 BmpSpec s{1, 1, 32, 3, {10, 20, 30, 128}, {}, {0x00FF0000, 0x0000FF00, 0x000000FF, 0xFF000000}};
                 s.v5 = true;
                 return make_bmp(s);
               }, 1, 1, {30, 20, 10, 128}, 0});
  // GIF: the first frame only, on a transparent screen, its transparent index see-through,
  // interlaced rows put back in order.
  const std::vector<std::array<std::uint8_t, 3>> palette{{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {9, 9, 9}};
  c.push_back({"gif_first_frame", [palette] {
                 return fixture::gif_file(2, 1, palette, -1, {{0, 0, 2, 1, false, {0, 2}}, {0, 0, 2, 1, false, {1, 1}}});
               }, 2, 1, {255, 0, 0, 255, 0, 0, 255, 255}, 0});
  c.push_back({"gif_transparent_index", [palette] {
                 return fixture::gif_file(2, 1, palette, 3, {{0, 0, 2, 1, false, {3, 1}}});
               }, 2, 1, {0, 0, 0, 0, 0, 255, 0, 255}, 0});
  c.push_back({"gif_frame_inside_screen", [palette] {
                 return fixture::gif_file(3, 2, palette, -1, {{2, 1, 1, 1, false, {2}}});
               }, 3, 2, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 255, 255}, 0});
  c.push_back({"gif_interlaced", [palette] {
                 return fixture::gif_file(1, 5, palette, -1, {{0, 0, 1, 5, true, {0, 1, 2, 3, 0}}});
               }, 1, 5, {255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255, 9, 9, 9, 255, 255, 0, 0, 255}, 0});
  // WebP: a lossless still keeps every byte, alpha included.
  c.push_back({"webp_lossless_alpha", [] { return fixture::webp_file({10, 20, 30, 255, 200, 100, 50, 128}, 2, 1); }, 2, 1,
               {10, 20, 30, 255, 200, 100, 50, 128}, 0});
  return c;
}

class DecodeFile : public ::testing::TestWithParam<DecodeCase> {};

TEST_P(DecodeFile, DecodesToExpectedRgba) {
  const DecodeCase& c = GetParam();
  const Bytes file = c.file();
  ASSERT_FALSE(file.empty());
  auto img = images::decode_file(file);
  ASSERT_TRUE(img.has_value());
  EXPECT_EQ(img->width, c.width);
  EXPECT_EQ(img->height, c.height);
  ASSERT_EQ(img->pixels.size(), c.rgba.size());
  for (std::size_t i = 0; i < c.rgba.size(); ++i)
    EXPECT_NEAR(img->pixels[i], c.rgba[i], c.tolerance) << "byte " << i;
}

INSTANTIATE_TEST_SUITE_P(Formats, DecodeFile, ::testing::ValuesIn(decode_cases()),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- damaged and hostile files -----------------------------------------------------------

Bytes half(Bytes b) {
  b.resize(b.size() / 2);
  return b;
}

// Sets the value of a SHORT or LONG tag in the first directory of a little-endian TIFF.
Bytes patch_tiff_tag(Bytes t, std::uint16_t tag, std::uint32_t value) {
  const std::uint32_t ifd = t[4] | t[5] << 8 | t[6] << 16 | static_cast<std::uint32_t>(t[7]) << 24;
  const unsigned n = t[ifd] | t[ifd + 1] << 8;
  for (unsigned i = 0; i < n; ++i) {
    std::uint8_t* e = &t[ifd + 2 + i * 12];
    if ((e[0] | e[1] << 8) != tag) continue;
    const unsigned type = e[2] | e[3] << 8;
    if (type == 3) {
      e[8] = static_cast<std::uint8_t>(value), e[9] = static_cast<std::uint8_t>(value >> 8);
    } else {
      for (int k = 0; k < 4; ++k) e[8 + k] = static_cast<std::uint8_t>(value >> (8 * k));
    }
  }
  return t;
}

// Sets the frame size in a JPEG's SOF0 marker.
Bytes patch_jpeg_size(Bytes j, std::uint16_t w, std::uint16_t h) {
  for (std::size_t i = 2; i + 9 < j.size(); ++i) {
    if (j[i] == 0xFF && j[i + 1] == 0xC0) {
      j[i + 5] = static_cast<std::uint8_t>(h >> 8), j[i + 6] = static_cast<std::uint8_t>(h);
      j[i + 7] = static_cast<std::uint8_t>(w >> 8), j[i + 8] = static_cast<std::uint8_t>(w);
      break;
    }
  }
  return j;
}

Bytes small_png() { return make_png({2, 2, 8, 6, Bytes(16, 200), {}, {}}); }
Bytes small_jpeg() { return jpeg_of(gradient_rgb(16, 8), 16, 8, 3); }
Bytes small_tiff() { return make_tiff({4, 4, 1, 8, PHOTOMETRIC_MINISBLACK, COMPRESSION_LZW, Bytes(16, 7)}); }
Bytes small_bmp() { return make_bmp({1, 1, 24, 0, {1, 2, 3, 0}, {}, {}}); }

// Just over 512 MiB of RGBA: 16384 x 8193 pixels.
constexpr std::uint32_t kBigW = 16384, kBigH = 8193;

struct RejectCase {
  const char* name;
  std::function<Bytes()> file;
};
void PrintTo(const RejectCase& c, std::ostream* os) { *os << c.name; }

std::vector<RejectCase> reject_cases() {
  return {
      {"empty", [] { return Bytes{}; }},
      {"unknown_format", [] { return Bytes{'G', 'I', 'F', '8', '9', 'a', 1, 0, 1, 0}; }},
      {"pdf_file", [] { return Bytes{'%', 'P', 'D', 'F', '-', '1', '.', '7'}; }},
      {"png_signature_only", [] { return Bytes{0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'}; }},
      {"png_truncated", [] { return half(small_png()); }},
      {"png_bad_crc", [] {
         Bytes p = small_png();
         p[20] ^= 0xFF;  // inside IHDR's data
         return p;
       }},
      {"png_zero_width", [] { return make_png({0, 1, 8, 0, {}, {}, {}}); }},
      {"png_over_limit", [] { return make_png({kBigW, kBigH, 8, 0, {0}, {}, {}}); }},
      {"jpeg_truncated", [] { return half(small_jpeg()); }},
      {"jpeg_marker_only", [] { return Bytes{0xFF, 0xD8, 0xFF}; }},
      {"jpeg_over_limit", [] { return patch_jpeg_size(small_jpeg(), 65500, 65500); }},
      {"jpeg_zero_height", [] { return patch_jpeg_size(small_jpeg(), 16, 0); }},
      {"tiff_header_only", [] { return Bytes{'I', 'I', 42, 0, 8, 0, 0, 0}; }},
      {"tiff_directory_cut", [] {
         Bytes t = small_tiff();
         t.resize(t.size() - 10);
         return t;
       }},
      {"tiff_strip_past_end", [] { return patch_tiff_tag(small_tiff(), 273, 0x7FFFFFF0); }},
      {"tiff_strip_count_past_end", [] { return patch_tiff_tag(small_tiff(), 279, 0x7FFFFFF0); }},
      {"tiff_ifd_out_of_file", [] { return Bytes{'I', 'I', 42, 0, 0xF0, 0xFF, 0xFF, 0x7F}; }},
      // A few bytes declaring rows they do not hold: refused before the pixels are allocated.
      {"tiff_rows_past_strip_data", [] {
         return patch_tiff_tag(make_tiff({2, 2, 1, 8, PHOTOMETRIC_MINISBLACK, COMPRESSION_NONE, {1, 2, 3, 4}}), 256, 40000);
       }},
      {"tiff_over_limit", [] { return patch_tiff_tag(patch_tiff_tag(small_tiff(), 256, kBigW), 257, kBigH); }},
      {"bmp_pixels_past_end", [] { return half(make_bmp({64, 64, 24, 0, Bytes(64 * 64 * 3, 9), {}, {}})); }},
      {"bmp_over_limit", [] { return make_bmp({static_cast<std::int32_t>(kBigW), static_cast<std::int32_t>(kBigH), 24, 0, {}, {}, {}}); }},
      {"bmp_negative_width", [] { return make_bmp({-1, 1, 24, 0, {1, 2, 3, 0}, {}, {}}); }},
      {"bmp_bad_depth", [] { return make_bmp({1, 1, 7, 0, {1, 2, 3, 0}, {}, {}}); }},
      {"bmp_run_length", [] { return make_bmp({1, 1, 8, 1, {1, 0, 0, 1}, {0, 0, 0, 0}, {}}); }},
      {"gif_truncated", [] {
         Bytes g = fixture::gif_file(4, 4, {{1, 2, 3}}, -1, {{0, 0, 4, 4, false, Bytes(16, 1)}});
         g.resize(g.size() - 8);
         return g;
       }},
      {"gif_without_frames", [] { return fixture::gif_file(4, 4, {{1, 2, 3}}, -1, {}); }},
      {"gif_over_limit", [] {
         return fixture::gif_file(static_cast<int>(kBigW), static_cast<int>(kBigH), {{1, 2, 3}}, -1, {{0, 0, 1, 1, false, {0}}});
       }},
      {"webp_truncated", [] { return half(fixture::webp_file(Bytes(64 * 64 * 4, 90), 64, 64)); }},
      {"webp_riff_only", [] { return Bytes{'R', 'I', 'F', 'F', 4, 0, 0, 0, 'W', 'E', 'B', 'P'}; }},
      {"bmp_header_size_past_end", [] {
         Bytes b = small_bmp();
         b[14] = 0xFF, b[15] = 0xFF;
         return b;
       }},
  };
}

class DecodeFileRejects : public ::testing::TestWithParam<RejectCase> {};

TEST_P(DecodeFileRejects, GivesNothing) {
  const Bytes file = GetParam().file();
  EXPECT_FALSE(images::decode_file(file).has_value());
}

INSTANTIATE_TEST_SUITE_P(Hostile, DecodeFileRejects, ::testing::ValuesIn(reject_cases()),
                         [](const auto& info) { return std::string(info.param.name); });

// The size check happens before any pixel buffer is allocated: with the address space capped
// well below 512 MiB beyond what the process already holds, every oversized header is still
// refused cleanly instead of failing an allocation.
TEST(DecodeFileLimit, OversizedHeadersAreRefusedWithoutAllocating) {
  const std::vector<Bytes> files = {make_png({kBigW, kBigH, 8, 0, {0}, {}, {}}),
                                    patch_jpeg_size(small_jpeg(), 65500, 65500),
                                    patch_tiff_tag(patch_tiff_tag(small_tiff(), 256, kBigW), 257, kBigH),
                                    make_bmp({static_cast<std::int32_t>(kBigW), static_cast<std::int32_t>(kBigH), 24, 0, {}, {}, {}}),
                                    fixture::gif_file(static_cast<int>(kBigW), static_cast<int>(kBigH), {{1, 2, 3}}, -1,
                                                      {{0, 0, 1, 1, false, {0}}})};
  for (const Bytes& f : files) ASSERT_FALSE(f.empty());
  const pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    long pages = 0;
    std::ifstream("/proc/self/statm") >> pages;
    const rlim_t cap = static_cast<rlim_t>(pages) * static_cast<rlim_t>(sysconf(_SC_PAGESIZE)) + (128u << 20);
    rlimit lim{cap, cap};
    setrlimit(RLIMIT_AS, &lim);
    int refused = 0;
    for (const Bytes& f : files) refused += images::decode_file(f).has_value() ? 0 : 1;
    _exit(refused == static_cast<int>(files.size()) ? 0 : 1);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  ASSERT_TRUE(WIFEXITED(status)) << "the decoder crashed (an allocation failed?)";
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

// ---- image XObjects and forms -------------------------------------------------------------

TEST(ImageXObject, OpaquePixelsGiveNoMask) {
  const Bytes rgba = {10, 20, 30, 255, 40, 50, 60, 255};
  const auto x = images::image_xobject(rgba, 2, 1);
  EXPECT_FALSE(x.mask.has_value());
  EXPECT_EQ(inflate_all(x.image.data), (Bytes{10, 20, 30, 40, 50, 60}));
  const obj::Dict expected = obj::Dict::typed("XObject")
                                 .with("Subtype", Object::name("Image"))
                                 .with("Width", Object(2))
                                 .with("Height", Object(1))
                                 .with("ColorSpace", Object::name("DeviceRGB"))
                                 .with("BitsPerComponent", Object(8))
                                 .with("Filter", Object::name("FlateDecode"));
  EXPECT_EQ(x.image.dict, expected);
  std::vector<std::string> keys;
  for (const auto& e : x.image.dict) keys.push_back(e.key);
  EXPECT_EQ(keys, (std::vector<std::string>{"Type", "Subtype", "Width", "Height", "ColorSpace",
                                            "BitsPerComponent", "Filter"}));
}

TEST(ImageXObject, TranslucentPixelGivesGrayMaskOfAlphas) {
  const Bytes rgba = {10, 20, 30, 255, 40, 50, 60, 128, 99};  // a trailing partial pixel
  const auto x = images::image_xobject(rgba, 2, 1);
  ASSERT_TRUE(x.mask.has_value());
  EXPECT_EQ(inflate_all(x.mask->data), (Bytes{255, 128}));
  EXPECT_EQ(inflate_all(x.image.data), (Bytes{10, 20, 30, 40, 50, 60}));
  EXPECT_EQ(x.mask->dict.get_name("ColorSpace"), "DeviceGray");
  EXPECT_EQ(*x.mask->dict.get("BitsPerComponent"), Object(8));
  EXPECT_EQ(*x.mask->dict.get("Width"), Object(2));
  EXPECT_EQ(x.mask->dict.get_name("Filter"), "FlateDecode");
}

TEST(ImageForm, FillsTemplateAndBBox) {
  const obj::Stream form = images::image_form({100, 200, 300, 250}, obj::ObjRef{7, 0});
  const Bytes content = inflate_all(form.data);
  EXPECT_EQ(std::string(content.begin(), content.end()), "q 200 0 0 50 100 200 cm /Im0 Do Q");
  EXPECT_EQ(*form.dict.get("BBox"), Object(obj::Array{100.0, 200.0, 300.0, 250.0}));
  EXPECT_EQ(form.dict.get_name("Subtype"), "Form");
  const Object* res = form.dict.get("Resources");
  ASSERT_TRUE(res && res->as_dict());
  const Object* xo = res->as_dict()->get("XObject");
  ASSERT_TRUE(xo && xo->as_dict());
  EXPECT_EQ(*xo->as_dict()->get("Im0"), Object(obj::ObjRef{7, 0}));
  EXPECT_EQ(form.dict.entries()[0].key, "Type");
}

TEST(ImageForm, FractionalRectangleUsesSixDecimals) {
  const obj::Stream form = images::image_form({0.5, 1, 10.25, 3.125}, obj::ObjRef{3, 0});
  const Bytes content = inflate_all(form.data);
  EXPECT_EQ(std::string(content.begin(), content.end()), "q 9.75 0 0 2.125 0.5 1 cm /Im0 Do Q");
}

// A written PDF whose image independent tools see with the right size and colour spaces.
TEST(ImageXObject, WrittenPdfIsReadByIndependentTools) {
  if (!fixture::have_program("pdfimages")) GTEST_SKIP() << "pdfimages missing";
  Bytes rgba;
  for (int i = 0; i < 30 * 20; ++i) rgba.insert(rgba.end(), {static_cast<std::uint8_t>(i), 80, 160, static_cast<std::uint8_t>(i % 2 ? 255 : 90)});
  auto x = images::image_xobject(rgba, 30, 20);
  ASSERT_TRUE(x.mask.has_value());
  auto f = fixture::page_document(1);
  const obj::ObjRef mask = f.add(Object(std::move(*x.mask)));
  x.image.dict.set("SMask", Object(mask));
  const obj::ObjRef image = f.add(Object(std::move(x.image)));
  const obj::ObjRef form = f.add(Object(images::image_form({50, 50, 250, 150}, image)));
  obj::Dict page = *f.objects.at({3, 0}).as_dict();
  obj::Dict res = *page.get("Resources")->as_dict();
  res.set("XObject", Object(obj::Dict().with("Fm0", Object(form))));
  page.set("Resources", Object(std::move(res)));
  f.set(3, Object(std::move(page)));
  const std::string content = "q /Fm0 Do Q";
  f.set(4, Object(obj::Stream{obj::Dict(), Bytes(content.begin(), content.end())}));
  const Bytes pdf = f.bytes();
  EXPECT_EQ(fixture::qpdf_check(pdf), 0);
  auto view = tirven::platform::pdf::View::open(tirven::platform::pdf::share_bytes(pdf), nullptr);
  ASSERT_TRUE(view);
  EXPECT_FALSE((*view)->was_repaired());

  fixture::TempFile file("image.pdf");
  file.write(pdf);
  fixture::TempFile listing("list.txt");
  const std::string cmd = "pdfimages -list '" + file.path().string() + "' > '" + listing.path().string() + "'";
  ASSERT_EQ(std::system(cmd.c_str()), 0);
  const Bytes text = fixture::read_file(listing.path());
  std::istringstream in(std::string(text.begin(), text.end()));
  std::string line;
  std::vector<std::vector<std::string>> rows;
  while (std::getline(in, line)) {
    std::istringstream ls(line);
    std::vector<std::string> cols;
    for (std::string w; ls >> w;) cols.push_back(w);
    if (!cols.empty() && cols[0] == "1") rows.push_back(cols);
  }
  // page num type width height color comp bpc enc interp object ...
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0][2], "image");
  EXPECT_EQ(rows[0][3], "30");
  EXPECT_EQ(rows[0][4], "20");
  EXPECT_EQ(rows[0][5], "rgb");
  EXPECT_EQ(rows[0][7], "8");
  EXPECT_EQ(rows[1][2], "smask");
  EXPECT_EQ(rows[1][5], "gray");
  EXPECT_EQ(rows[1][3], "30");
}

// ---- encoders and resampling --------------------------------------------------------------

TEST(EncodeJpeg, RoundTripsCloseAndRejectsBadInput) {
  const Bytes rgb = gradient_rgb(16, 8);
  auto hi = images::encode_jpeg(rgb, 16, 8, 3, 95);
  auto lo = images::encode_jpeg(rgb, 16, 8, 3, 5);
  ASSERT_TRUE(hi && lo);
  EXPECT_LT(lo->size(), hi->size());
  auto back = images::decode_file(*hi);
  ASSERT_TRUE(back);
  const Bytes want = rgb_to_rgba(rgb);
  for (std::size_t i = 0; i < want.size(); ++i) EXPECT_NEAR(back->pixels[i], want[i], 12) << i;

  EXPECT_FALSE(images::encode_jpeg(rgb, 16, 9, 3, 90));   // too few bytes
  EXPECT_FALSE(images::encode_jpeg(rgb, 0, 8, 3, 90));
  EXPECT_FALSE(images::encode_jpeg(rgb, 16, 8, 4, 90));
  EXPECT_FALSE(images::encode_jpeg(rgb, 70000, 1, 1, 90));
  EXPECT_TRUE(images::encode_jpeg(rgb, 16, 8, 3, 1000));  // quality clamped
}

TEST(EncodePng, RoundTripsExactly) {
  Bytes rgba;
  for (int i = 0; i < 5 * 3; ++i) rgba.insert(rgba.end(), {static_cast<std::uint8_t>(i * 17), 3, 250, static_cast<std::uint8_t>(i * 9)});
  auto png = images::encode_png(rgba, 5, 3);
  ASSERT_TRUE(png);
  auto back = images::decode_file(*png);
  ASSERT_TRUE(back);
  EXPECT_EQ(back->width, 5u);
  EXPECT_EQ(back->height, 3u);
  EXPECT_EQ(back->pixels, rgba);
  EXPECT_FALSE(images::encode_png(rgba, 5, 4));
}

TEST(Resample, HalvingWeighsNeighboursByTriangle) {
  // 4 x 2 → 2 x 1. Halving widens the triangle to 2 source pixels each side of the centre, so
  // output 0 (centre 1.0) takes sources 0, 1, 2 with weights 3:3:1 and output 1 takes 1, 2, 3
  // with weights 1:3:3.
  const Bytes rgba = {0, 0, 0, 255,   100, 100, 100, 255, 200, 0, 0, 255, 200, 0, 0, 255,
                      0, 0, 0, 255,   100, 100, 100, 255, 200, 0, 0, 255, 200, 0, 0, 255};
  const Bytes out = images::resample(rgba, 4, 2, 2, 1);
  EXPECT_EQ(out, (Bytes{71, 43, 43, 255, 186, 14, 14, 255}));
}

TEST(Resample, UniformStaysUniformAndTransparentLendsNoColour) {
  Bytes rgba;
  for (int i = 0; i < 9 * 7; ++i) rgba.insert(rgba.end(), {40, 90, 140, 255});
  const Bytes out = images::resample(rgba, 9, 7, 4, 3);
  ASSERT_EQ(out.size(), 4u * 3 * 4);
  for (std::size_t i = 0; i < out.size(); i += 4)
    EXPECT_EQ((Bytes{out[i], out[i + 1], out[i + 2], out[i + 3]}), (Bytes{40, 90, 140, 255}));
  // Red opaque beside green fully transparent: the blend stays pure red, half covered.
  const Bytes mixed = {255, 0, 0, 255, 0, 255, 0, 0};
  const Bytes m = images::resample(mixed, 2, 1, 1, 1);
  ASSERT_EQ(m.size(), 4u);
  EXPECT_EQ(m[0], 255);
  EXPECT_EQ(m[1], 0);
  EXPECT_NEAR(m[3], 128, 1);
  // Upscaling keeps the corners' colours.
  const Bytes up = images::resample(mixed, 2, 1, 8, 2);
  ASSERT_EQ(up.size(), 8u * 2 * 4);
  EXPECT_EQ(up[0], 255);
  EXPECT_TRUE(images::resample(mixed, 2, 1, 0, 1).empty());
  EXPECT_TRUE(images::resample(mixed, 2, 2, 1, 1).empty());  // too few bytes
}

// Opaque grey and RGB samples resample to the colours their RGBA form does, byte for byte,
// whether reducing unevenly, halving or enlarging.
TEST(Resample, OpaqueSamplesMatchTheirRgbaForm) {
  const struct {
    std::uint32_t w, h, nw, nh;
  } sizes[] = {{9, 7, 4, 3}, {13, 5, 6, 2}, {4, 2, 2, 1}, {3, 2, 8, 5}};
  for (const auto& z : sizes) {
    Bytes grey, rgb, grey_rgba, rgb_rgba;
    for (std::uint32_t i = 0; i < z.w * z.h; ++i) {
      const auto v = static_cast<std::uint8_t>(i * 37 % 251), u = static_cast<std::uint8_t>(i * 91 % 253);
      grey.push_back(v);
      grey_rgba.insert(grey_rgba.end(), {v, v, v, 255});
      rgb.insert(rgb.end(), {v, u, static_cast<std::uint8_t>(v ^ u)});
      rgb_rgba.insert(rgb_rgba.end(), {v, u, static_cast<std::uint8_t>(v ^ u), 255});
    }
    const Bytes g = images::resample_opaque(grey, 1, z.w, z.h, z.nw, z.nh);
    const Bytes gr = images::resample(grey_rgba, z.w, z.h, z.nw, z.nh);
    const Bytes c = images::resample_opaque(rgb, 3, z.w, z.h, z.nw, z.nh);
    const Bytes cr = images::resample(rgb_rgba, z.w, z.h, z.nw, z.nh);
    ASSERT_EQ(g.size(), std::size_t{z.nw} * z.nh);
    ASSERT_EQ(c.size(), std::size_t{z.nw} * z.nh * 3);
    ASSERT_EQ(cr.size(), std::size_t{z.nw} * z.nh * 4);
    for (std::size_t i = 0; i < std::size_t{z.nw} * z.nh; ++i) {
      EXPECT_EQ(g[i], gr[i * 4]) << z.w << "x" << z.h << " pixel " << i;
      EXPECT_EQ((Bytes{c[i * 3], c[i * 3 + 1], c[i * 3 + 2]}), (Bytes{cr[i * 4], cr[i * 4 + 1], cr[i * 4 + 2]}))
          << z.w << "x" << z.h << " pixel " << i;
    }
  }
  const Bytes two = {1, 2};
  EXPECT_TRUE(images::resample_opaque(two, 2, 1, 1, 1, 1).empty());  // neither grey nor RGB
  EXPECT_TRUE(images::resample_opaque(two, 1, 2, 2, 1, 1).empty());  // too few bytes
}

}  // namespace
