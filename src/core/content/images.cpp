#include "core/content/images.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdarg>
#include <cstring>
#include <limits>
#include <memory>
#include <string_view>
#include <vector>

#include <gif_lib.h>
#include <png.h>
#include <tiffio.h>
#include <turbojpeg.h>
#include <webp/decode.h>

#include "core/syntax/writer.h"

namespace quorsel_core::images {

namespace {

using obj::Dict;
using obj::Object;

// The pixel count a decode may produce at 4 bytes each, from header values.
bool fits(std::uint64_t width, std::uint64_t height) {
  return width > 0 && height > 0 && width <= kMaxDecodeBytes && height <= kMaxDecodeBytes &&
         width * height <= kMaxDecodeBytes / 4;
}

std::uint8_t unpremultiply(unsigned v, unsigned a) {
  if (a == 255) return static_cast<std::uint8_t>(v);
  if (a == 0) return 0;
  return static_cast<std::uint8_t>(std::min(255u, (v * 255 + a / 2) / a));
}

// ---- PNG ----------------------------------------------------------------------------------------

std::optional<Rgba> decode_png(std::span<const std::uint8_t> bytes) {
  png_image image;
  std::memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_memory(&image, bytes.data(), bytes.size())) return std::nullopt;
  if (!fits(image.width, image.height)) {
    png_image_free(&image);
    return std::nullopt;
  }
  image.format = PNG_FORMAT_RGBA;
  // Without this, 16-bit samples lacking gAMA or sRGB would be taken as linear light.
  image.flags |= PNG_IMAGE_FLAG_16BIT_sRGB;
  Rgba out;
  out.width = image.width;
  out.height = image.height;
  out.pixels.resize(PNG_IMAGE_SIZE(image));
  if (!png_image_finish_read(&image, nullptr, out.pixels.data(), 0, nullptr)) {
    png_image_free(&image);
    return std::nullopt;
  }
  png_image_free(&image);
  return out;
}

// ---- JPEG ---------------------------------------------------------------------------------------

struct TjHandle {
  tjhandle h;
  explicit TjHandle(tjhandle handle) : h(handle) {}
  TjHandle(const TjHandle&) = delete;
  TjHandle& operator=(const TjHandle&) = delete;
  ~TjHandle() {
    if (h) tjDestroy(h);
  }
};

// Warnings such as extraneous bytes between markers are common in real files and harmless;
// a file that ends early is not whole and is refused.
bool acceptable(tjhandle h, int rc) {
  if (rc == 0) return true;
  if (tjGetErrorCode(h) != TJERR_WARNING) return false;
  const std::string_view msg = tjGetErrorStr2(h);
  return msg.find("Premature end") == std::string_view::npos;
}

struct JpegHeader {
  int width = 0;
  int height = 0;
  int colorspace = 0;
};

// The frame size and colour space as TurboJPEG reads them from the header.
std::optional<JpegHeader> jpeg_header(tjhandle handle, std::span<const std::uint8_t> bytes) {
  JpegHeader header;
  int subsamp = 0;
  if (tjDecompressHeader3(handle, bytes.data(), static_cast<unsigned long>(bytes.size()), &header.width,
                          &header.height, &subsamp, &header.colorspace) != 0)
    return std::nullopt;
  return header;
}

std::optional<Rgba> decode_jpeg(std::span<const std::uint8_t> bytes) {
  TjHandle tj(tjInitDecompress());
  if (!tj.h) return std::nullopt;
  const auto header = jpeg_header(tj.h, bytes);
  if (!header) return std::nullopt;
  const auto [w, h, colorspace] = *header;
  if (w <= 0 || h <= 0 || !fits(static_cast<std::uint64_t>(w), static_cast<std::uint64_t>(h)))
    return std::nullopt;
  Rgba out;
  out.width = static_cast<std::uint32_t>(w);
  out.height = static_cast<std::uint32_t>(h);
  out.pixels.resize(static_cast<std::size_t>(w) * static_cast<std::size_t>(h) * 4);
  const bool cmyk = colorspace == TJCS_CMYK || colorspace == TJCS_YCCK;
  const int rc = tjDecompress2(tj.h, bytes.data(), static_cast<unsigned long>(bytes.size()),
                               out.pixels.data(), w, 0, h, cmyk ? TJPF_CMYK : TJPF_RGBA,
                               TJFLAG_ACCURATEDCT);
  if (!acceptable(tj.h, rc)) return std::nullopt;
  if (cmyk) {
    // Adobe's CMYK JPEGs, by far the most common kind, store the inks inverted.
    for (std::size_t i = 0; i < out.pixels.size(); i += 4) {
      std::uint8_t* p = &out.pixels[i];
      const unsigned k = p[3];
      p[0] = static_cast<std::uint8_t>(p[0] * k / 255);
      p[1] = static_cast<std::uint8_t>(p[1] * k / 255);
      p[2] = static_cast<std::uint8_t>(p[2] * k / 255);
      p[3] = 255;
    }
  }
  return out;
}

// ---- TIFF ---------------------------------------------------------------------------------------

struct MemFile {
  std::span<const std::uint8_t> data;
  std::uint64_t pos = 0;
};

tmsize_t tiff_read(thandle_t fd, void* buf, tmsize_t size) {
  auto* f = static_cast<MemFile*>(fd);
  if (size < 0 || f->pos >= f->data.size()) return 0;
  const auto n = std::min<std::uint64_t>(static_cast<std::uint64_t>(size), f->data.size() - f->pos);
  std::memcpy(buf, f->data.data() + f->pos, n);
  f->pos += n;
  return static_cast<tmsize_t>(n);
}
tmsize_t tiff_write(thandle_t, void*, tmsize_t) { return 0; }
toff_t tiff_seek(thandle_t fd, toff_t off, int whence) {
  auto* f = static_cast<MemFile*>(fd);
  std::uint64_t base = 0;
  if (whence == SEEK_CUR) base = f->pos;
  else if (whence == SEEK_END) base = f->data.size();
  const std::uint64_t target = base + off;
  if (target < base) return static_cast<toff_t>(-1);
  f->pos = target;
  return target;
}
int tiff_close(thandle_t) { return 0; }
toff_t tiff_size(thandle_t fd) { return static_cast<MemFile*>(fd)->data.size(); }
int tiff_map(thandle_t, void**, toff_t*) { return 0; }
void tiff_unmap(thandle_t, void*, toff_t) {}
int tiff_quiet(TIFF*, void*, const char*, const char*, va_list) { return 1; }  // handled: silent

struct TiffHandle {
  TIFF* t = nullptr;
  TIFFOpenOptions* opts = nullptr;
  TiffHandle() = default;
  TiffHandle(const TiffHandle&) = delete;
  TiffHandle& operator=(const TiffHandle&) = delete;
  ~TiffHandle() {
    if (t) TIFFClose(t);
    if (opts) TIFFOpenOptionsFree(opts);
  }
};

// Whether the strips (or tiles) can hold the declared image: each lies inside the file, and
// uncompressed strips hold every row. Checked before the pixels are allocated, so that a
// short file declaring a huge image costs nothing.
bool tiff_data_present(TIFF* t, std::uint64_t file_size, std::uint32_t height) {
  const std::uint32_t count = TIFFIsTiled(t) ? TIFFNumberOfTiles(t) : TIFFNumberOfStrips(t);
  if (count == 0) return false;
  std::uint64_t stored = 0;
  for (std::uint32_t i = 0; i < count; ++i) {
    int err = 0;
    const std::uint64_t offset = TIFFGetStrileOffsetWithErr(t, i, &err);
    const std::uint64_t length = err ? 0 : TIFFGetStrileByteCountWithErr(t, i, &err);
    if (err || length == 0 || offset > file_size || length > file_size - offset) return false;
    stored += length;
  }
  std::uint16_t compression = COMPRESSION_NONE, planar = PLANARCONFIG_CONTIG;
  TIFFGetFieldDefaulted(t, TIFFTAG_COMPRESSION, &compression);
  TIFFGetFieldDefaulted(t, TIFFTAG_PLANARCONFIG, &planar);
  // libtiff "decodes" a scheme it does not know by clearing every strip's rows, which over a
  // huge declared image is seconds of work for nothing.
  if (!TIFFIsCODECConfigured(compression)) return false;
  if (compression == COMPRESSION_NONE && !TIFFIsTiled(t) && planar == PLANARCONFIG_CONTIG) {
    return stored / height >= static_cast<std::uint64_t>(TIFFScanlineSize64(t));
  }
  return true;
}

std::optional<Rgba> decode_tiff(std::span<const std::uint8_t> bytes) {
  MemFile file{bytes, 0};
  TiffHandle tiff;
  tiff.opts = TIFFOpenOptionsAlloc();
  if (!tiff.opts) return std::nullopt;
  // Per-handle handlers keep libtiff off stderr without touching its process-wide ones.
  TIFFOpenOptionsSetErrorHandlerExtR(tiff.opts, tiff_quiet, nullptr);
  TIFFOpenOptionsSetWarningHandlerExtR(tiff.opts, tiff_quiet, nullptr);
  TIFFOpenOptionsSetMaxSingleMemAlloc(tiff.opts, static_cast<tmsize_t>(kMaxDecodeBytes));
  tiff.t = TIFFClientOpenExt("memory", "rm", &file, tiff_read, tiff_write, tiff_seek, tiff_close,
                             tiff_size, tiff_map, tiff_unmap, tiff.opts);
  if (!tiff.t) return std::nullopt;
  std::uint32_t w = 0, h = 0;
  if (!TIFFGetField(tiff.t, TIFFTAG_IMAGEWIDTH, &w) || !TIFFGetField(tiff.t, TIFFTAG_IMAGELENGTH, &h))
    return std::nullopt;
  if (!fits(w, h)) return std::nullopt;
  char emsg[1024] = "";
  if (!TIFFRGBAImageOK(tiff.t, emsg)) return std::nullopt;
  TIFFRGBAImage img;
  std::memset(&img, 0, sizeof img);
  if (!tiff_data_present(tiff.t, bytes.size(), h)) return std::nullopt;
  // Stop at the first damaged strip rather than return what could not be read.
  if (!TIFFRGBAImageBegin(&img, tiff.t, 1, emsg)) return std::nullopt;
  std::vector<std::uint32_t> raster(static_cast<std::size_t>(w) * h);
  img.req_orientation = ORIENTATION_TOPLEFT;
  const int ok = TIFFRGBAImageGet(&img, raster.data(), w, h);
  TIFFRGBAImageEnd(&img);
  if (!ok) return std::nullopt;
  Rgba out;
  out.width = w;
  out.height = h;
  out.pixels.resize(raster.size() * 4);
  for (std::size_t i = 0; i < raster.size(); ++i) {
    const std::uint32_t px = raster[i];
    // libtiff hands out alpha premultiplied.
    const unsigned a = TIFFGetA(px);
    out.pixels[i * 4 + 0] = unpremultiply(TIFFGetR(px), a);
    out.pixels[i * 4 + 1] = unpremultiply(TIFFGetG(px), a);
    out.pixels[i * 4 + 2] = unpremultiply(TIFFGetB(px), a);
    out.pixels[i * 4 + 3] = static_cast<std::uint8_t>(a);
  }
  return out;
}

// ---- BMP ----------------------------------------------------------------------------------------

std::uint32_t le32(const std::uint8_t* p) {
  return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
         static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}
std::uint16_t le16(const std::uint8_t* p) {
  return static_cast<std::uint16_t>(p[0] | p[1] << 8);
}

// One channel of a bit-field pixel scaled to 8 bits; `fallback` when the mask is empty.
struct Field {
  std::uint32_t mask = 0;
  int shift = 0;
  std::uint32_t max = 0;
  explicit Field(std::uint32_t m) : mask(m) {
    if (!m) return;
    while (!((m >> shift) & 1u)) ++shift;
    max = m >> shift;
  }
  std::uint8_t get(std::uint32_t v, std::uint8_t fallback) const {
    if (!mask) return fallback;
    return static_cast<std::uint8_t>((static_cast<std::uint64_t>((v & mask) >> shift) * 255 + max / 2) / max);
  }
};

// Uncompressed and bit-field BMPs of 1, 4, 8, 16, 24 and 32 bits per pixel, bottom-up or
// top-down. Run-length compressed files are not read.
std::optional<Rgba> decode_bmp(std::span<const std::uint8_t> b) {
  if (b.size() < 26) return std::nullopt;
  const std::uint32_t data_offset = le32(&b[10]);
  const std::uint32_t header = le32(&b[14]);
  if (header < 12 || 14 + static_cast<std::uint64_t>(header) > b.size()) return std::nullopt;
  const std::uint8_t* dib = &b[14];
  std::int64_t width = 0, height = 0;
  unsigned bpp = 0;
  std::uint32_t compression = 0, colours_used = 0;
  std::size_t palette_entry = 4;
  if (header == 12) {  // OS/2 core header
    width = le16(dib + 4);
    height = static_cast<std::int16_t>(le16(dib + 6));
    bpp = le16(dib + 10);
    palette_entry = 3;
  } else {
    if (header < 40) return std::nullopt;
    width = static_cast<std::int32_t>(le32(dib + 4));
    height = static_cast<std::int32_t>(le32(dib + 8));
    bpp = le16(dib + 14);
    compression = le32(dib + 16);
    colours_used = le32(dib + 32);
  }
  const bool top_down = height < 0;
  if (top_down) height = -height;
  if (width <= 0 || height <= 0 ||
      !fits(static_cast<std::uint64_t>(width), static_cast<std::uint64_t>(height)))
    return std::nullopt;

  std::uint32_t rmask = 0, gmask = 0, bmask = 0, amask = 0;
  if (compression == 3 || compression == 6) {  // BI_BITFIELDS, BI_ALPHABITFIELDS
    if (bpp != 16 && bpp != 32) return std::nullopt;
    // Masks sit inside larger headers, or right after a 40-byte one.
    const std::size_t need = compression == 6 ? 16 : 12;
    if (14 + 40 + need > b.size()) return std::nullopt;
    const std::uint8_t* m = dib + 40;
    rmask = le32(m), gmask = le32(m + 4), bmask = le32(m + 8);
    if (compression == 6 || header >= 56) amask = le32(m + 12);
  } else if (compression == 0) {
    if (bpp == 16) rmask = 0x7C00, gmask = 0x03E0, bmask = 0x001F;
    if (bpp == 32) rmask = 0xFF0000, gmask = 0xFF00, bmask = 0xFF;
  } else {
    return std::nullopt;
  }
  if (bpp != 1 && bpp != 4 && bpp != 8 && bpp != 16 && bpp != 24 && bpp != 32) return std::nullopt;

  std::vector<std::array<std::uint8_t, 3>> palette;
  if (bpp <= 8) {
    const std::uint32_t max_colours = 1u << bpp;
    const std::uint32_t count = colours_used && colours_used < max_colours ? colours_used : max_colours;
    const std::size_t start = 14 + static_cast<std::size_t>(header) +
                              (compression == 3 ? 12 : compression == 6 ? 16 : 0);
    if (start + count * palette_entry > b.size()) return std::nullopt;
    palette.resize(count);
    for (std::uint32_t i = 0; i < count; ++i) {
      const std::uint8_t* p = &b[start + i * palette_entry];
      palette[i] = {p[2], p[1], p[0]};
    }
  }

  const auto w = static_cast<std::uint64_t>(width), h = static_cast<std::uint64_t>(height);
  const std::uint64_t stride = (w * bpp + 31) / 32 * 4;
  if (data_offset > b.size() || stride * h > b.size() - data_offset) return std::nullopt;

  const Field fr(rmask), fg(gmask), fb(bmask), fa(amask);
  Rgba out;
  out.width = static_cast<std::uint32_t>(w);
  out.height = static_cast<std::uint32_t>(h);
  out.pixels.resize(w * h * 4);
  for (std::uint64_t y = 0; y < h; ++y) {
    const std::uint8_t* row = &b[data_offset + (top_down ? y : h - 1 - y) * stride];
    std::uint8_t* dst = &out.pixels[y * w * 4];
    for (std::uint64_t x = 0; x < w; ++x, dst += 4) {
      if (bpp <= 8) {
        const std::uint64_t bit = x * bpp;
        const unsigned byte = row[bit / 8];
        const unsigned index = (byte >> (8 - bpp - bit % 8)) & ((1u << bpp) - 1);
        static constexpr std::array<std::uint8_t, 3> black{0, 0, 0};
        const auto& c = index < palette.size() ? palette[index] : black;
        dst[0] = c[0], dst[1] = c[1], dst[2] = c[2], dst[3] = 255;
      } else if (bpp == 24) {
        const std::uint8_t* p = row + x * 3;
        dst[0] = p[2], dst[1] = p[1], dst[2] = p[0], dst[3] = 255;
      } else {
        const std::uint32_t v = bpp == 16 ? le16(row + x * 2) : le32(row + x * 4);
        dst[0] = fr.get(v, 0), dst[1] = fg.get(v, 0), dst[2] = fb.get(v, 0), dst[3] = fa.get(v, 255);
      }
    }
  }
  return out;
}

// ---- GIF (first frame) and WebP ----------------------------------------------------------------

struct GifReader {
  std::span<const std::uint8_t> bytes;
  std::size_t at = 0;
};

int gif_read(GifFileType* gif, GifByteType* out, int n) {
  auto* r = static_cast<GifReader*>(gif->UserData);
  if (n <= 0) return 0;
  const std::size_t take = std::min<std::size_t>(static_cast<std::size_t>(n), r->bytes.size() - r->at);
  std::memcpy(out, r->bytes.data() + r->at, take);
  r->at += take;
  return static_cast<int>(take);
}

struct GifCloser {
  void operator()(GifFileType* g) const {
    int err = 0;
    DGifCloseFile(g, &err);
  }
};

// The first frame drawn on a transparent logical screen; later frames are never read, so an
// animation costs no more than its first picture.
std::optional<Rgba> decode_gif(std::span<const std::uint8_t> bytes) {
  GifReader reader{bytes, 0};
  int err = 0;
  std::unique_ptr<GifFileType, GifCloser> gif(DGifOpen(&reader, gif_read, &err));
  if (!gif) return std::nullopt;
  int transparent = NO_TRANSPARENT_COLOR;
  for (;;) {
    GifRecordType type = UNDEFINED_RECORD_TYPE;
    if (DGifGetRecordType(gif.get(), &type) != GIF_OK) return std::nullopt;
    if (type == TERMINATE_RECORD_TYPE) return std::nullopt;
    if (type == EXTENSION_RECORD_TYPE) {
      int code = 0;
      GifByteType* ext = nullptr;
      if (DGifGetExtension(gif.get(), &code, &ext) != GIF_OK) return std::nullopt;
      if (code == GRAPHICS_EXT_FUNC_CODE && ext) {
        GraphicsControlBlock gcb{};
        if (DGifExtensionToGCB(ext[0], ext + 1, &gcb) == GIF_OK) transparent = gcb.TransparentColor;
      }
      while (ext)
        if (DGifGetExtensionNext(gif.get(), &ext) != GIF_OK) return std::nullopt;
      continue;
    }
    if (type != IMAGE_DESC_RECORD_TYPE) return std::nullopt;
    if (DGifGetImageDesc(gif.get()) != GIF_OK) return std::nullopt;
    const GifImageDesc& d = gif->Image;
    if (d.Width <= 0 || d.Height <= 0 || d.Left < 0 || d.Top < 0) return std::nullopt;
    const std::uint64_t fw = static_cast<std::uint64_t>(d.Width), fh = static_cast<std::uint64_t>(d.Height);
    const std::uint64_t sw = gif->SWidth > 0 ? static_cast<std::uint64_t>(gif->SWidth) : fw;
    const std::uint64_t sh = gif->SHeight > 0 ? static_cast<std::uint64_t>(gif->SHeight) : fh;
    if (!fits(sw, sh) || !fits(fw, fh)) return std::nullopt;
    const ColorMapObject* map = d.ColorMap ? d.ColorMap : gif->SColorMap;
    if (!map || !map->Colors) return std::nullopt;
    Rgba out;
    out.width = static_cast<std::uint32_t>(sw);
    out.height = static_cast<std::uint32_t>(sh);
    out.pixels.assign(sw * sh * 4, 0);
    std::vector<GifPixelType> line(fw);
    auto put_row = [&](std::uint64_t y) {
      if (DGifGetLine(gif.get(), line.data(), d.Width) != GIF_OK) return false;
      const std::uint64_t row = y + static_cast<std::uint64_t>(d.Top);
      if (row >= sh) return true;
      for (std::uint64_t x = 0; x < fw; ++x) {
        const std::uint64_t col = x + static_cast<std::uint64_t>(d.Left);
        if (col >= sw) break;
        const int index = line[x];
        if (index == transparent || index >= map->ColorCount) continue;
        std::uint8_t* px = &out.pixels[(row * sw + col) * 4];
        const GifColorType& c = map->Colors[index];
        px[0] = c.Red, px[1] = c.Green, px[2] = c.Blue, px[3] = 255;
      }
      return true;
    };
    // Interlaced rows come in four passes.
    static constexpr std::array<std::uint64_t, 4> kStart{0, 4, 2, 1}, kStep{8, 8, 4, 2};
    const int passes = d.Interlace ? 4 : 1;
    for (int pass = 0; pass < passes; ++pass) {
      const std::uint64_t start = d.Interlace ? kStart[pass] : 0, step = d.Interlace ? kStep[pass] : 1;
      for (std::uint64_t y = start; y < fh; y += step)
        if (!put_row(y)) return std::nullopt;
    }
    return out;
  }
}

std::optional<Rgba> decode_webp(std::span<const std::uint8_t> bytes) {
  int w = 0, h = 0;
  if (!WebPGetInfo(bytes.data(), bytes.size(), &w, &h)) return std::nullopt;
  if (w <= 0 || h <= 0 || !fits(static_cast<std::uint64_t>(w), static_cast<std::uint64_t>(h))) return std::nullopt;
  Rgba out;
  out.width = static_cast<std::uint32_t>(w);
  out.height = static_cast<std::uint32_t>(h);
  out.pixels.resize(static_cast<std::size_t>(w) * static_cast<std::size_t>(h) * 4);
  if (!WebPDecodeRGBAInto(bytes.data(), bytes.size(), out.pixels.data(), out.pixels.size(), w * 4))
    return std::nullopt;
  return out;
}

bool starts_with(std::span<const std::uint8_t> b, std::string_view magic) {
  return b.size() >= magic.size() && std::memcmp(b.data(), magic.data(), magic.size()) == 0;
}

}  // namespace

std::optional<Rgba> decode_file(std::span<const std::uint8_t> bytes) {
  using namespace std::string_view_literals;
  if (starts_with(bytes, "\x89PNG\r\n\x1a\n"sv)) return decode_png(bytes);
  if (starts_with(bytes, "\xFF\xD8\xFF"sv)) return decode_jpeg(bytes);
  if (starts_with(bytes, "II*\0"sv) || starts_with(bytes, "MM\0*"sv) ||
      starts_with(bytes, "II+\0"sv) || starts_with(bytes, "MM\0+"sv))
    return decode_tiff(bytes);
  if (starts_with(bytes, "BM"sv)) return decode_bmp(bytes);
  if (starts_with(bytes, "GIF87a"sv) || starts_with(bytes, "GIF89a"sv)) return decode_gif(bytes);
  if (bytes.size() >= 12 && starts_with(bytes, "RIFF"sv) && std::memcmp(bytes.data() + 8, "WEBP", 4) == 0)
    return decode_webp(bytes);
  return std::nullopt;
}

std::optional<int> jpeg_components(std::span<const std::uint8_t> bytes) {
  TjHandle tj(tjInitDecompress());
  if (!tj.h) return std::nullopt;
  const auto header = jpeg_header(tj.h, bytes);
  if (!header) return std::nullopt;
  switch (header->colorspace) {
    case TJCS_GRAY: return 1;
    case TJCS_RGB:
    case TJCS_YCbCr: return 3;
    case TJCS_CMYK:
    case TJCS_YCCK: return 4;
    default: return std::nullopt;
  }
}

std::optional<JpegFacts> probe_jpeg(std::span<const std::uint8_t> bytes) {
  if (!starts_with(bytes, std::string_view("\xFF\xD8\xFF"))) return std::nullopt;
  TjHandle tj(tjInitDecompress());
  if (!tj.h) return std::nullopt;
  const auto header = jpeg_header(tj.h, bytes);
  if (!header) return std::nullopt;
  const auto [w, h, colorspace] = *header;
  if (w <= 0 || h <= 0 || !fits(static_cast<std::uint64_t>(w), static_cast<std::uint64_t>(h)))
    return std::nullopt;
  int components = 0;
  if (colorspace == TJCS_GRAY) components = 1;
  else if (colorspace == TJCS_RGB || colorspace == TJCS_YCbCr) components = 3;
  else return std::nullopt;
  // Every coefficient is still entropy-decoded at this scale, so damage anywhere is found.
  const tjscalingfactor eighth{1, 8};
  const int sw = TJSCALED(w, eighth), sh = TJSCALED(h, eighth);
  std::vector<std::uint8_t> small(static_cast<std::size_t>(sw) * static_cast<std::size_t>(sh) * 3);
  const int rc = tjDecompress2(tj.h, bytes.data(), static_cast<unsigned long>(bytes.size()), small.data(), sw, 0,
                               sh, TJPF_RGB, TJFLAG_FASTDCT);
  if (!acceptable(tj.h, rc)) return std::nullopt;
  return JpegFacts{static_cast<std::uint32_t>(w), static_cast<std::uint32_t>(h), components};
}

// ---- into PDF -----------------------------------------------------------------------------------

namespace {

Dict image_dict(std::uint32_t width, std::uint32_t height, std::string_view colour_space) {
  return Dict::typed("XObject")
      .with("Subtype", Object::name("Image"))
      .with("Width", Object(width))
      .with("Height", Object(height))
      .with("ColorSpace", Object::name(colour_space))
      .with("BitsPerComponent", Object(8));
}

}  // namespace

ImageXObject image_xobject(std::span<const std::uint8_t> rgba, std::uint32_t width,
                           std::uint32_t height) {
  const std::size_t pixels = rgba.size() / 4;
  // Sized once and written by index: a page-sized image has tens of millions of pixels.
  std::vector<std::uint8_t> colour(pixels * 3), alpha(pixels);
  unsigned all = 255;
  const std::uint8_t* p = rgba.data();
  std::uint8_t* c = colour.data();
  for (std::size_t i = 0; i < pixels; ++i, p += 4, c += 3) {
    c[0] = p[0], c[1] = p[1], c[2] = p[2];
    alpha[i] = p[3];
    all &= p[3];
  }
  const bool opaque = all == 255;
  ImageXObject out{obj::Stream::deflated(image_dict(width, height, "DeviceRGB"), colour), {}};
  if (!opaque) out.mask = obj::Stream::deflated(image_dict(width, height, "DeviceGray"), alpha);
  return out;
}

obj::Stream image_form(const obj::Rect& r, obj::ObjRef image) {
  writer::Buffer content;
  // Room up front: g++ 12 -O3 reports a false overflow when this vector first grows from empty.
  content.reserve(128);
  auto put = [&](std::string_view s) { content.insert(content.end(), s.begin(), s.end()); };
  put("q ");
  writer::write_real(content, r.x1 - r.x0);
  put(" 0 0 ");
  writer::write_real(content, r.y1 - r.y0);
  put(" ");
  writer::write_real(content, r.x0);
  put(" ");
  writer::write_real(content, r.y0);
  put(" cm /Im0 Do Q");
  Dict dict = Dict::typed("XObject")
                  .with("Subtype", Object::name("Form"))
                  .with("BBox", Object::rect(r))
                  .with("Resources", Object(Dict().with(
                                         "XObject", Object(Dict().with("Im0", Object(image))))));
  return obj::Stream::deflated(std::move(dict), content);
}

// ---- encoders -----------------------------------------------------------------------------------

std::optional<std::vector<std::uint8_t>> encode_jpeg(std::span<const std::uint8_t> pixels,
                                                     std::uint32_t width, std::uint32_t height,
                                                     int components, int quality) {
  if (components != 1 && components != 3) return std::nullopt;
  if (width == 0 || height == 0 || width > 65535 || height > 65535) return std::nullopt;
  if (pixels.size() / components / width < height) return std::nullopt;
  TjHandle tj(tjInitCompress());
  if (!tj.h) return std::nullopt;
  unsigned char* buf = nullptr;
  unsigned long size = 0;
  const int rc = tjCompress2(tj.h, pixels.data(), static_cast<int>(width), 0,
                             static_cast<int>(height), components == 1 ? TJPF_GRAY : TJPF_RGB,
                             &buf, &size, components == 1 ? TJSAMP_GRAY : TJSAMP_420,
                             std::clamp(quality, 1, 100), TJFLAG_ACCURATEDCT);
  std::optional<std::vector<std::uint8_t>> out;
  if (rc == 0 && buf) out.emplace(buf, buf + size);
  tjFree(buf);
  return out;
}

std::optional<std::vector<std::uint8_t>> encode_png(std::span<const std::uint8_t> rgba,
                                                    std::uint32_t width, std::uint32_t height) {
  if (width == 0 || height == 0 || rgba.size() / 4 / width < height) return std::nullopt;
  png_image image;
  std::memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  image.width = width;
  image.height = height;
  image.format = PNG_FORMAT_RGBA;
  // One pass into a buffer of the format's worst case; measuring first would compress twice.
  png_alloc_size_t size = PNG_IMAGE_PNG_SIZE_MAX(image);
  std::vector<std::uint8_t> out(size);
  if (!png_image_write_to_memory(&image, out.data(), &size, 0, rgba.data(), 0, nullptr))
    return std::nullopt;
  out.resize(size);
  return out;
}

// ---- resampling ---------------------------------------------------------------------------------

namespace {

// Per output position, the first source index and its weights (summing to 1).
struct Taps {
  std::vector<std::size_t> first;
  std::vector<std::size_t> offset;  // into weights; size n + 1
  std::vector<float> weights;
};

Taps triangle_taps(std::uint32_t src, std::uint32_t dst) {
  Taps t;
  const double scale = static_cast<double>(src) / dst;
  const double support = std::max(1.0, scale);
  t.first.resize(dst);
  t.offset.resize(dst + 1);
  for (std::uint32_t i = 0; i < dst; ++i) {
    const double centre = (i + 0.5) * scale;
    const auto lo = static_cast<std::int64_t>(std::max(0.0, std::floor(centre - support)));
    const auto hi = static_cast<std::int64_t>(std::min<double>(src, std::ceil(centre + support)));
    t.first[i] = static_cast<std::size_t>(lo);
    t.offset[i] = t.weights.size();
    double sum = 0;
    for (std::int64_t j = lo; j < hi; ++j) {
      const double wgt = std::max(0.0, 1.0 - std::fabs((j + 0.5) - centre) / support);
      t.weights.push_back(static_cast<float>(wgt));
      sum += wgt;
    }
    if (sum <= 0) {  // cannot happen with support >= 1, but keep the pixel defined
      t.weights.resize(t.offset[i]);
      const auto nearest = std::min<std::size_t>(src - 1, static_cast<std::size_t>(centre));
      t.first[i] = nearest;
      t.weights.push_back(1.0f);
      continue;
    }
    for (std::size_t k = t.offset[i]; k < t.weights.size(); ++k)
      t.weights[k] = static_cast<float>(t.weights[k] / sum);
  }
  t.offset[dst] = t.weights.size();
  return t;
}

}  // namespace

namespace {

// Pixels of `Colours` bytes, followed by a straight alpha byte when `Alpha`; opaque ones are
// weighed as alpha 255, so the arithmetic is the same as for RGBA with every alpha at 255.
template <int Colours, bool Alpha>
std::vector<std::uint8_t> resample_as(std::span<const std::uint8_t> px, std::uint32_t width,
                                      std::uint32_t height, std::uint32_t new_width,
                                      std::uint32_t new_height) {
  constexpr std::size_t kIn = Colours + (Alpha ? 1 : 0);
  // Floats kept per pixel between the passes: the colours premultiplied, and alpha with them
  // when it varies; an opaque row's alpha is the same for every row, so it is kept once.
  constexpr std::size_t kMid = Colours + (Alpha ? 1 : 0);
  if (width == 0 || height == 0 || new_width == 0 || new_height == 0) return {};
  if (px.size() / kIn / width < height || !fits(new_width, new_height)) return {};
  if (!fits(new_width, height) || !fits(width, height)) return {};
  const Taps tx = triangle_taps(width, new_width);
  const Taps ty = triangle_taps(height, new_height);

  // Horizontal pass into premultiplied floats, then vertical pass back to straight bytes. Each
  // source row's horizontal pass is made when an output row first needs it and let go once no
  // later one does: only the rows under one output row's taps are held, not the whole image.
  std::vector<float> opaque_a(Alpha ? 0 : new_width);
  for (std::uint32_t x = 0; !Alpha && x < new_width; ++x) {
    float a = 0;
    for (std::size_t k = tx.offset[x]; k < tx.offset[x + 1]; ++k) a += tx.weights[k] * 255.0f;
    opaque_a[x] = a;
  }
  const auto horizontal = [&](std::size_t y, std::vector<float>& out_row) {
    out_row.resize(static_cast<std::size_t>(new_width) * kMid);
    const std::uint8_t* row = &px[y * width * kIn];
    float* out = out_row.data();
    for (std::uint32_t x = 0; x < new_width; ++x, out += kMid) {
      float c[Colours] = {};
      float a = 0;
      std::size_t src = tx.first[x];
      for (std::size_t k = tx.offset[x]; k < tx.offset[x + 1]; ++k, ++src) {
        const std::uint8_t* p = row + src * kIn;
        const float wa = tx.weights[k] * (Alpha ? p[Colours] : 255.0f);
        for (int i = 0; i < Colours; ++i) c[i] += wa * p[i];
        a += wa;
      }
      for (int i = 0; i < Colours; ++i) out[i] = c[i];
      if constexpr (Alpha) out[Colours] = a;
    }
  };
  // The rows under one output row's taps are consecutive, so a ring as long as the most taps
  // holds them all: source row r sits in slot r % ring, and each slot's buffer is reused.
  std::size_t ring = 1;
  for (std::uint32_t y = 0; y < new_height; ++y) ring = std::max(ring, ty.offset[y + 1] - ty.offset[y]);
  std::vector<std::vector<float>> mid(ring);
  std::vector<std::size_t> held(ring, std::numeric_limits<std::size_t>::max());  // the row in each slot
  std::vector<std::uint8_t> result(static_cast<std::size_t>(new_width) * new_height * kIn);
  std::vector<const float*> rows;
  for (std::uint32_t y = 0; y < new_height; ++y) {
    const std::size_t low = ty.first[y], taps = ty.offset[y + 1] - ty.offset[y];
    rows.clear();
    for (std::size_t r = low; r < low + taps; ++r) {
      const std::size_t slot = r % ring;
      if (held[slot] != r) {
        horizontal(r, mid[slot]);
        held[slot] = r;
      }
      rows.push_back(mid[slot].data());
    }
    std::uint8_t* out = &result[static_cast<std::size_t>(y) * new_width * kIn];
    for (std::uint32_t x = 0; x < new_width; ++x, out += kIn) {
      float c[Colours] = {};
      float a = 0;
      for (std::size_t k = ty.offset[y], j = 0; k < ty.offset[y + 1]; ++k, ++j) {
        const float* p = rows[j] + static_cast<std::size_t>(x) * kMid;
        const float wgt = ty.weights[k];
        for (int i = 0; i < Colours; ++i) c[i] += wgt * p[i];
        a += wgt * (Alpha ? p[Colours] : opaque_a[x]);
      }
      auto to_byte = [](float v) {
        return static_cast<std::uint8_t>(std::clamp(std::lround(v), 0L, 255L));
      };
      if (a <= 0) {
        std::fill_n(out, kIn, std::uint8_t{0});
        continue;
      }
      for (int i = 0; i < Colours; ++i) out[i] = to_byte(c[i] / a);
      if constexpr (Alpha) out[Colours] = to_byte(a);
    }
  }
  return result;
}

}  // namespace

std::vector<std::uint8_t> resample(std::span<const std::uint8_t> rgba, std::uint32_t width,
                                   std::uint32_t height, std::uint32_t new_width,
                                   std::uint32_t new_height) {
  return resample_as<3, true>(rgba, width, height, new_width, new_height);
}

std::vector<std::uint8_t> resample_opaque(std::span<const std::uint8_t> samples, int components,
                                          std::uint32_t width, std::uint32_t height,
                                          std::uint32_t new_width, std::uint32_t new_height) {
  if (components == 1) return resample_as<1, false>(samples, width, height, new_width, new_height);
  if (components == 3) return resample_as<3, false>(samples, width, height, new_width, new_height);
  return {};
}

}  // namespace quorsel_core::images
