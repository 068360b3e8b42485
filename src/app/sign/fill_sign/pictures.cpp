#include "app/sign/fill_sign/pictures.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstring>
#include <ctime>
#include <fstream>
#include <iterator>
#include <numbers>
#include <string_view>

#include "app/document/settings/prefs.h"

namespace tirven::fillsign {

namespace images = quorsel_core::images;

namespace {

constexpr std::string_view kNoInk = "No signature was found in this picture: it looks empty or too light.";
constexpr std::uint32_t kMaxPictureWidth = 1200;

bool picture_extension(const std::filesystem::path& path) {
  std::string ext = path.extension().string();
  for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  static constexpr std::array<std::string_view, 9> kKnown{".png", ".jpg", ".jpeg", ".tif", ".tiff",
                                                          ".bmp", ".gif", ".webp", ".jpe"};
  return std::find(kKnown.begin(), kKnown.end(), ext) != kKnown.end();
}

double lanczos3(double x) {
  x = std::abs(x);
  if (x < 1e-9) return 1;
  if (x >= 3) return 0;
  const double px = std::numbers::pi * x;
  return 3 * std::sin(px) * std::sin(px / 3) / (px * px);
}

// One pass along rows: `in` holds `lines` lines of `from` samples of 4 floats, spaced `step`.
struct Taps {
  std::vector<std::size_t> first;
  std::vector<std::vector<double>> weights;
};

Taps taps_for(std::uint32_t from, std::uint32_t to) {
  Taps t;
  t.first.resize(to);
  t.weights.resize(to);
  const double scale = static_cast<double>(from) / to;
  const double widen = std::max(1.0, scale);
  const double support = 3 * widen;
  for (std::uint32_t i = 0; i < to; ++i) {
    const double centre = (i + 0.5) * scale - 0.5;
    const long lo = std::max(0L, static_cast<long>(std::floor(centre - support)));
    const long hi = std::min(static_cast<long>(from) - 1, static_cast<long>(std::ceil(centre + support)));
    std::vector<double> w;
    double sum = 0;
    for (long j = lo; j <= hi; ++j) {
      const double v = lanczos3((j - centre) / widen);
      w.push_back(v);
      sum += v;
    }
    if (sum != 0)
      for (double& v : w) v /= sum;
    t.first[i] = static_cast<std::size_t>(lo);
    t.weights[i] = std::move(w);
  }
  return t;
}

}  // namespace

std::vector<float> luminance(std::span<const std::uint8_t> rgba) {
  std::vector<float> out(rgba.size() / 4);
  for (std::size_t i = 0; i < out.size(); ++i) {
    const std::uint8_t* p = rgba.data() + 4 * i;
    out[i] = (0.299f * p[0] + 0.587f * p[1] + 0.114f * p[2]) / 255.0f;
  }
  return out;
}

std::vector<std::uint8_t> lanczos(std::span<const std::uint8_t> rgba, std::uint32_t width, std::uint32_t height,
                                  std::uint32_t new_width, std::uint32_t new_height) {
  if (!width || !height || !new_width || !new_height) return {};
  if (rgba.size() < std::size_t{width} * height * 4) return {};
  if (std::size_t{new_width} * new_height * 4 > images::kMaxDecodeBytes) return {};
  // Premultiplied, so that transparent paper lends no colour to the ink's edge.
  std::vector<float> pre(std::size_t{width} * height * 4);
  for (std::size_t i = 0; i < std::size_t{width} * height; ++i) {
    const float a = rgba[4 * i + 3] / 255.0f;
    for (int c = 0; c < 3; ++c) pre[4 * i + c] = rgba[4 * i + c] * a;
    pre[4 * i + 3] = rgba[4 * i + 3];
  }
  const Taps across = taps_for(width, new_width), down = taps_for(height, new_height);
  std::vector<float> mid(std::size_t{new_width} * height * 4);
  for (std::uint32_t y = 0; y < height; ++y)
    for (std::uint32_t x = 0; x < new_width; ++x) {
      double acc[4] = {0, 0, 0, 0};
      const auto& w = across.weights[x];
      for (std::size_t k = 0; k < w.size(); ++k) {
        const float* s = &pre[(std::size_t{y} * width + across.first[x] + k) * 4];
        for (int c = 0; c < 4; ++c) acc[c] += w[k] * s[c];
      }
      float* d = &mid[(std::size_t{y} * new_width + x) * 4];
      for (int c = 0; c < 4; ++c) d[c] = static_cast<float>(acc[c]);
    }
  std::vector<std::uint8_t> out(std::size_t{new_width} * new_height * 4);
  for (std::uint32_t y = 0; y < new_height; ++y)
    for (std::uint32_t x = 0; x < new_width; ++x) {
      double acc[4] = {0, 0, 0, 0};
      const auto& w = down.weights[y];
      for (std::size_t k = 0; k < w.size(); ++k) {
        const float* s = &mid[((down.first[y] + k) * new_width + x) * 4];
        for (int c = 0; c < 4; ++c) acc[c] += w[k] * s[c];
      }
      const double a = std::clamp(acc[3], 0.0, 255.0);
      std::uint8_t* d = &out[(std::size_t{y} * new_width + x) * 4];
      for (int c = 0; c < 3; ++c)
        d[c] = a > 0 ? static_cast<std::uint8_t>(std::lround(std::clamp(acc[c] * 255.0 / a, 0.0, 255.0))) : 0;
      d[3] = static_cast<std::uint8_t>(std::lround(a));
    }
  return out;
}

std::expected<Picture, std::string> prepare_pixels(Picture pic, bool keep_background) {
  const std::size_t n = std::size_t{pic.width} * pic.height;
  if (pic.pixels.size() < n * 4) return std::unexpected(std::string(kNoInk));
  if (!keep_background) {
    const std::vector<float> lum = luminance(pic.pixels);
    std::vector<float> sorted = lum;
    std::sort(sorted.begin(), sorted.end());
    const std::size_t at = 4 * sorted.size() / 5;
    const float paper = at < sorted.size() ? sorted[at] : 1.0f;
    const float hi = paper - 0.06f, lo = std::max(paper - 0.3f, 0.0f);
    const float span = hi - lo;
    std::uint32_t x0 = pic.width, y0 = pic.height, x1 = 0, y1 = 0;
    bool ink = false;
    for (std::size_t i = 0; i < n; ++i) {
      // A paper level this dark leaves no band between paper and ink: only what is darker
      // than the paper stays.
      const float keep = span > 0 ? std::clamp((hi - lum[i]) / span, 0.0f, 1.0f) : (lum[i] < hi ? 1.0f : 0.0f);
      std::uint8_t& alpha = pic.pixels[4 * i + 3];
      alpha = static_cast<std::uint8_t>(std::min(255L, std::lround(alpha * keep)));
      if (alpha > 24) {
        const auto x = static_cast<std::uint32_t>(i % pic.width), y = static_cast<std::uint32_t>(i / pic.width);
        x0 = std::min(x0, x);
        x1 = std::max(x1, x);
        y0 = std::min(y0, y);
        y1 = std::max(y1, y);
        ink = true;
      }
    }
    if (!ink) return std::unexpected(std::string(kNoInk));
    const std::uint32_t left = x0 >= 6 ? x0 - 6 : 0, top = y0 >= 6 ? y0 - 6 : 0;
    const std::uint32_t right = std::min(x1 + 6, pic.width - 1), bottom = std::min(y1 + 6, pic.height - 1);
    const std::uint32_t w = right - left + 1, h = bottom - top + 1;
    std::vector<std::uint8_t> cut(std::size_t{w} * h * 4);
    for (std::uint32_t y = 0; y < h; ++y)
      std::memcpy(&cut[std::size_t{y} * w * 4], &pic.pixels[((std::size_t{top} + y) * pic.width + left) * 4],
                  std::size_t{w} * 4);
    pic = Picture{std::move(cut), w, h};
  }
  if (pic.width > kMaxPictureWidth) {
    const auto h = static_cast<std::uint32_t>(
        std::max(1L, std::lround(static_cast<double>(pic.height) * kMaxPictureWidth / pic.width)));
    auto smaller = lanczos(pic.pixels, pic.width, pic.height, kMaxPictureWidth, h);
    if (smaller.empty()) return std::unexpected(std::string(kNoInk));
    pic = Picture{std::move(smaller), kMaxPictureWidth, h};
  }
  return pic;
}

std::expected<Picture, std::string> prepare_picture(const std::filesystem::path& path, bool keep_background) {
  const std::string cannot = "Cannot read " + path.string() + ": ";
  if (!picture_extension(path)) return std::unexpected(cannot + "this kind of file is not a picture");
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::unexpected(cannot + std::strerror(errno));
  std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) return std::unexpected(cannot + "the file could not be read");
  auto decoded = images::decode_file(bytes);
  if (!decoded) return std::unexpected(cannot + "the picture is damaged or of an unknown kind");
  return prepare_pixels(std::move(*decoded), keep_background);
}

std::expected<prefs::SavedSignature, std::string> save_picture_in(const std::filesystem::path& folder,
                                                                  const Picture& picture) {
  std::string reason;
  if (!prefs::make_private_folders(folder, &reason))
    return std::unexpected("Cannot create " + folder.string() + ": " + reason);
  // Handwriting is nobody else's business, whoever made the folder.
  ::chmod(folder.c_str(), 0700);
  auto png = images::encode_png(picture.pixels, picture.width, picture.height);
  if (!png) return std::unexpected(std::string("Cannot save the signature: the picture could not be encoded"));

  const auto now = std::chrono::system_clock::now();
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000;
  const std::time_t secs = std::chrono::system_clock::to_time_t(now);
  std::tm utc{};
  ::gmtime_r(&secs, &utc);
  char stamp[32];
  std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &utc);
  char millis[8];
  std::snprintf(millis, sizeof millis, "-%03d", static_cast<int>(ms));
  const std::string stem = std::string("signature-") + stamp + millis;

  for (int n = 1; n < 1000; ++n) {
    const std::filesystem::path file = folder / (n == 1 ? stem + ".png" : stem + "-" + std::to_string(n) + ".png");
    const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) {
      if (errno == EEXIST) continue;
      return std::unexpected("Cannot save the signature: " + std::string(std::strerror(errno)));
    }
    std::size_t done = 0;
    while (done < png->size()) {
      const ssize_t w = ::write(fd, png->data() + done, png->size() - done);
      if (w < 0 && errno == EINTR) continue;
      if (w <= 0) {
        const std::string why = std::strerror(errno);
        ::close(fd);
        ::unlink(file.c_str());
        return std::unexpected("Cannot save the signature: " + why);
      }
      done += static_cast<std::size_t>(w);
    }
    if (::close(fd) != 0) {
      const std::string why = std::strerror(errno);
      ::unlink(file.c_str());
      return std::unexpected("Cannot save the signature: " + why);
    }
    return prefs::SavedSignature{prefs::SavedSignature::Image{file, picture.width, picture.height}};
  }
  return std::unexpected(std::string("Cannot save the signature: no free file name"));
}

std::expected<prefs::SavedSignature, std::string> save_picture(const Picture& picture) {
  const auto folder = prefs::Prefs::signatures_dir();
  if (!folder) return std::unexpected(std::string("There is no folder for the preferences."));
  return save_picture_in(*folder, picture);
}

}  // namespace tirven::fillsign
