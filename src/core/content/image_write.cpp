// TIFF and BMP writers for page images; PNG and JPEG live with the decoders.
#include <tiffio.h>
#include <zlib.h>

#include <cstdarg>
#include <algorithm>
#include <cstring>
#include <limits>

#include "core/content/image_write.h"

namespace quorsel_core::images {

namespace {

struct TiffOut {
  std::vector<std::uint8_t> bytes;
  std::uint64_t pos = 0;
};

tmsize_t tiff_out_read(thandle_t fd, void* buf, tmsize_t size) {
  auto* f = static_cast<TiffOut*>(fd);
  if (size < 0 || f->pos >= f->bytes.size()) return 0;
  const auto n = std::min<std::uint64_t>(static_cast<std::uint64_t>(size), f->bytes.size() - f->pos);
  std::memcpy(buf, f->bytes.data() + f->pos, n);
  f->pos += n;
  return static_cast<tmsize_t>(n);
}
tmsize_t tiff_out_write(thandle_t fd, void* buf, tmsize_t size) {
  auto* f = static_cast<TiffOut*>(fd);
  if (size < 0) return 0;
  const auto n = static_cast<std::uint64_t>(size);
  if (f->pos + n > f->bytes.size()) f->bytes.resize(f->pos + n);
  std::memcpy(f->bytes.data() + f->pos, buf, n);
  f->pos += n;
  return size;
}
toff_t tiff_out_seek(thandle_t fd, toff_t off, int whence) {
  auto* f = static_cast<TiffOut*>(fd);
  std::uint64_t base = 0;
  if (whence == SEEK_CUR) base = f->pos;
  else if (whence == SEEK_END) base = f->bytes.size();
  const std::uint64_t target = base + off;
  if (target < base) return static_cast<toff_t>(-1);
  f->pos = target;
  return target;
}
int tiff_out_close(thandle_t) { return 0; }
toff_t tiff_out_size(thandle_t fd) { return static_cast<TiffOut*>(fd)->bytes.size(); }
int tiff_out_map(thandle_t, void**, toff_t*) { return 0; }
void tiff_out_unmap(thandle_t, void*, toff_t) {}
int tiff_out_quiet(TIFF*, void*, const char*, const char*, va_list) { return 1; }

bool rgba_holds(std::span<const std::uint8_t> rgba, std::uint32_t width, std::uint32_t height) {
  if (width == 0 || height == 0) return false;
  const std::uint64_t need = std::uint64_t{width} * height * 4;
  return rgba.size() >= need;
}

}  // namespace

std::optional<std::vector<std::uint8_t>> encode_tiff(std::span<const std::uint8_t> rgba, std::uint32_t width,
                                                     std::uint32_t height) {
  if (!rgba_holds(rgba, width, height)) return std::nullopt;
  if (!TIFFIsCODECConfigured(COMPRESSION_ADOBE_DEFLATE)) return std::nullopt;
  TiffOut out;
  TIFFOpenOptions* opts = TIFFOpenOptionsAlloc();
  if (!opts) return std::nullopt;
  TIFFOpenOptionsSetErrorHandlerExtR(opts, tiff_out_quiet, nullptr);
  TIFFOpenOptionsSetWarningHandlerExtR(opts, tiff_out_quiet, nullptr);
  TIFF* t = TIFFClientOpenExt("memory", "w", &out, tiff_out_read, tiff_out_write, tiff_out_seek, tiff_out_close,
                              tiff_out_size, tiff_out_map, tiff_out_unmap, opts);
  TIFFOpenOptionsFree(opts);
  if (!t) return std::nullopt;
  bool ok = TIFFSetField(t, TIFFTAG_IMAGEWIDTH, width) && TIFFSetField(t, TIFFTAG_IMAGELENGTH, height) &&
            TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, 3) && TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, 8) &&
            TIFFSetField(t, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB) &&
            TIFFSetField(t, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG) &&
            TIFFSetField(t, TIFFTAG_COMPRESSION, COMPRESSION_ADOBE_DEFLATE) &&
            TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, TIFFDefaultStripSize(t, 0));
  std::vector<std::uint8_t> row(std::size_t{width} * 3);
  for (std::uint32_t y = 0; ok && y < height; ++y) {
    const std::uint8_t* src = rgba.data() + std::size_t{y} * width * 4;
    for (std::uint32_t x = 0; x < width; ++x) {
      row[x * 3 + 0] = src[x * 4 + 0];
      row[x * 3 + 1] = src[x * 4 + 1];
      row[x * 3 + 2] = src[x * 4 + 2];
    }
    ok = TIFFWriteScanline(t, row.data(), y, 0) == 1;
  }
  if (ok) ok = TIFFWriteDirectory(t) == 1;
  TIFFClose(t);
  if (!ok) return std::nullopt;
  return std::move(out.bytes);
}

std::optional<std::vector<std::uint8_t>> encode_bmp(std::span<const std::uint8_t> rgba, std::uint32_t width,
                                                    std::uint32_t height) {
  if (!rgba_holds(rgba, width, height)) return std::nullopt;
  constexpr std::uint32_t kMaxSide = std::numeric_limits<std::int32_t>::max();
  if (width > kMaxSide || height > kMaxSide) return std::nullopt;
  const std::uint64_t stride = (std::uint64_t{width} * 3 + 3) / 4 * 4;
  const std::uint64_t image = stride * height;
  const std::uint64_t total = 54 + image;
  if (total > std::numeric_limits<std::uint32_t>::max()) return std::nullopt;
  std::vector<std::uint8_t> out(static_cast<std::size_t>(total), 0);
  auto put32 = [&](std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) out[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
  };
  auto put16 = [&](std::size_t at, std::uint16_t v) {
    out[at] = static_cast<std::uint8_t>(v);
    out[at + 1] = static_cast<std::uint8_t>(v >> 8);
  };
  out[0] = 'B';
  out[1] = 'M';
  put32(2, static_cast<std::uint32_t>(total));
  put32(10, 54);
  put32(14, 40);  // BITMAPINFOHEADER
  put32(18, width);
  put32(22, height);  // positive: rows bottom-up
  put16(26, 1);
  put16(28, 24);
  put32(34, static_cast<std::uint32_t>(image));
  put32(38, 2835);  // 72 dpi in pixels per metre
  put32(42, 2835);
  for (std::uint32_t y = 0; y < height; ++y) {
    const std::uint8_t* src = rgba.data() + std::size_t{height - 1 - y} * width * 4;
    std::uint8_t* dst = out.data() + 54 + static_cast<std::size_t>(stride * y);
    for (std::uint32_t x = 0; x < width; ++x) {
      dst[x * 3 + 0] = src[x * 4 + 2];
      dst[x * 3 + 1] = src[x * 4 + 1];
      dst[x * 3 + 2] = src[x * 4 + 0];
    }
  }
  return out;
}

namespace {

void put_be32(std::vector<std::uint8_t>& out, std::uint32_t v) {
  out.push_back(static_cast<std::uint8_t>(v >> 24));
  out.push_back(static_cast<std::uint8_t>(v >> 16));
  out.push_back(static_cast<std::uint8_t>(v >> 8));
  out.push_back(static_cast<std::uint8_t>(v));
}

// Ends the chunk opened at `start` (its data follow the length and type there): fills in the
// length and appends the CRC of type and data.
void close_chunk(std::vector<std::uint8_t>& out, std::size_t start) {
  const std::size_t data_len = out.size() - start - 8;
  out[start] = static_cast<std::uint8_t>(data_len >> 24);
  out[start + 1] = static_cast<std::uint8_t>(data_len >> 16);
  out[start + 2] = static_cast<std::uint8_t>(data_len >> 8);
  out[start + 3] = static_cast<std::uint8_t>(data_len);
  uLong crc = crc32(0L, Z_NULL, 0);
  crc = crc32_z(crc, out.data() + start + 4, data_len + 4);
  put_be32(out, static_cast<std::uint32_t>(crc));
}

std::size_t open_chunk(std::vector<std::uint8_t>& out, const char* type) {
  const std::size_t start = out.size();
  put_be32(out, 0);
  out.insert(out.end(), type, type + 4);
  return start;
}

}  // namespace

std::optional<std::vector<std::uint8_t>> encode_page_png(std::span<const std::uint8_t> rgba, std::uint32_t width,
                                                         std::uint32_t height) {
  if (width == 0 || height == 0 || width > 0x7FFFFFFFu || height > 0x7FFFFFFFu) return std::nullopt;
  const std::uint64_t row = std::uint64_t{width} * 4;
  if (rgba.size() / row < height) return std::nullopt;
  const std::uint64_t raw = (row + 1) * height;
  if (raw > std::numeric_limits<uLong>::max() / 2) return std::nullopt;

  z_stream z{};
  if (deflateInit2(&z, 1, Z_DEFLATED, 15, 8, Z_DEFAULT_STRATEGY) != Z_OK) return std::nullopt;
  std::vector<std::uint8_t> out;
  const uLong bound = deflateBound(&z, static_cast<uLong>(raw));
  out.reserve(8 + 25 + 12 + bound + 12);
  static constexpr std::uint8_t kSignature[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  out.insert(out.end(), std::begin(kSignature), std::end(kSignature));
  std::size_t chunk = open_chunk(out, "IHDR");
  put_be32(out, width);
  put_be32(out, height);
  out.insert(out.end(), {8, 6, 0, 0, 0});  // 8-bit RGBA, deflate, adaptive filtering, no interlace
  close_chunk(out, chunk);

  chunk = open_chunk(out, "IDAT");
  const std::size_t data_at = out.size();
  out.resize(data_at + bound);
  z.next_out = out.data() + data_at;
  z.avail_out = static_cast<uInt>(std::min<uLong>(bound, std::numeric_limits<uInt>::max()));
  std::vector<std::uint8_t> filtered(static_cast<std::size_t>(row) + 1);
  filtered[0] = 1;  // Sub
  bool ok = true;
  for (std::uint32_t y = 0; y < height && ok; ++y) {
    const std::uint8_t* line = rgba.data() + y * row;
    std::uint8_t* f = filtered.data() + 1;
    std::memcpy(f, line, 4);
    for (std::size_t i = 4; i < row; ++i) f[i] = static_cast<std::uint8_t>(line[i] - line[i - 4]);
    z.next_in = filtered.data();
    z.avail_in = static_cast<uInt>(filtered.size());
    const int flush = y + 1 == height ? Z_FINISH : Z_NO_FLUSH;
    const int r = deflate(&z, flush);
    ok = flush == Z_FINISH ? r == Z_STREAM_END : r == Z_OK && z.avail_in == 0;
  }
  const std::size_t written = z.total_out;
  deflateEnd(&z);
  if (!ok) return std::nullopt;
  out.resize(data_at + written);
  close_chunk(out, chunk);
  chunk = open_chunk(out, "IEND");
  close_chunk(out, chunk);
  return out;
}

}  // namespace quorsel_core::images
