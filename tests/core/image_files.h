#pragma once
// GIF and WebP files made with their codec libraries, for the decoder's tests.

#include <gif_lib.h>
#include <webp/encode.h>

#include <array>
#include <cstdint>
#include <vector>

namespace quorsel_core::testing {

struct GifFrame {
  int left = 0, top = 0, width = 1, height = 1;
  bool interlace = false;
  std::vector<std::uint8_t> indices;  // rows top to bottom, in that order also when interlaced
};

// A GIF89a file: a global palette (padded to a power of two), a graphics control block
// before each frame when `transparent` is 0 or more. Empty when giflib fails.
inline std::vector<std::uint8_t> gif_file(int screen_w, int screen_h, std::vector<std::array<std::uint8_t, 3>> palette,
                                          int transparent, const std::vector<GifFrame>& frames) {
  std::vector<std::uint8_t> out;
  auto write = [](GifFileType* g, const GifByteType* data, int n) {
    auto* v = static_cast<std::vector<std::uint8_t>*>(g->UserData);
    v->insert(v->end(), data, data + n);
    return n;
  };
  int err = 0;
  GifFileType* gif = EGifOpen(&out, write, &err);
  if (!gif) return {};
  EGifSetGifVersion(gif, true);
  std::size_t size = 2;
  while (size < palette.size()) size *= 2;
  palette.resize(size, {0, 0, 0});
  std::vector<GifColorType> colours;
  for (const auto& c : palette) colours.push_back({c[0], c[1], c[2]});
  ColorMapObject* map = GifMakeMapObject(static_cast<int>(size), colours.data());
  bool ok = map && EGifPutScreenDesc(gif, screen_w, screen_h, 8, 0, map) == GIF_OK;
  for (const GifFrame& f : frames) {
    if (!ok) break;
    if (transparent >= 0) {
      GraphicsControlBlock gcb{};
      gcb.DisposalMode = DISPOSAL_UNSPECIFIED;
      gcb.DelayTime = 10;
      gcb.TransparentColor = transparent;
      GifByteType ext[4];
      const std::size_t n = EGifGCBToExtension(&gcb, ext);
      ok = EGifPutExtension(gif, GRAPHICS_EXT_FUNC_CODE, static_cast<int>(n), ext) == GIF_OK;
    }
    ok = ok && EGifPutImageDesc(gif, f.left, f.top, f.width, f.height, f.interlace, nullptr) == GIF_OK;
    std::vector<int> rows;
    if (f.interlace) {
      const int start[] = {0, 4, 2, 1}, step[] = {8, 8, 4, 2};
      for (int p = 0; p < 4; ++p)
        for (int y = start[p]; y < f.height; y += step[p]) rows.push_back(y);
    } else {
      for (int y = 0; y < f.height; ++y) rows.push_back(y);
    }
    for (int y : rows) {
      std::vector<GifPixelType> line(f.indices.begin() + y * f.width, f.indices.begin() + (y + 1) * f.width);
      ok = ok && EGifPutLine(gif, line.data(), f.width) == GIF_OK;
    }
  }
  if (map) GifFreeMapObject(map);
  if (EGifCloseFile(gif, &err) != GIF_OK) ok = false;
  return ok ? out : std::vector<std::uint8_t>{};
}

// A lossless WebP file of the RGBA pixels. Empty when libwebp fails.
inline std::vector<std::uint8_t> webp_file(const std::vector<std::uint8_t>& rgba, int width, int height) {
  std::uint8_t* data = nullptr;
  const std::size_t n = WebPEncodeLosslessRGBA(rgba.data(), width, height, width * 4, &data);
  std::vector<std::uint8_t> out(data, data + n);
  WebPFree(data);
  return out;
}

}  // namespace quorsel_core::testing
