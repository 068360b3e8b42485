// The Paging Seal window's values worked out from its settings, and the picture's reduction.

#include <openssl/crypto.h>
#include <pixman.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <set>
#include <utility>

#include "app/shell/commands/ext.h"
#include "app/sign/seals/seal.h"
#include "core/syntax/utf8.h"

namespace tirven::sign::seal {

Secret::Secret(Secret&& o) noexcept : text_(std::move(o.text_)) { o.wipe(); }

Secret& Secret::operator=(Secret&& o) noexcept {
  if (this != &o) {
    wipe();
    text_ = std::move(o.text_);
    o.wipe();
  }
  return *this;
}

Secret::~Secret() { wipe(); }

void Secret::assign(std::string_view s) {
  wipe();
  text_.assign(s);
}

void Secret::wipe() {
  // The whole buffer, so that a short text left in the small-string buffer goes too.
  text_.resize(text_.capacity());
  OPENSSL_cleanse(text_.data(), text_.size());
  text_.clear();
}

std::string default_save_as(const std::optional<std::filesystem::path>& tab_path) {
  if (!tab_path) return {};
  const auto name = tab_path->filename().string();
  std::string stem = "document";
  if (!name.empty()) {
    const auto dot = name.rfind('.');
    stem = dot == std::string::npos || dot == 0 ? name : name.substr(0, dot);
  }
  return quorsel_core::utf8::decode_lossy((tab_path->parent_path() / (stem + "_sealed.pdf")).string());
}

std::expected<std::vector<std::size_t>, std::string> selection(const Dialog& d, std::size_t page_count) {
  std::vector<std::size_t> pages;
  switch (d.pages) {
    case Which::All: pages = quorsel_core::pagingseal::pages_for(page_count, "all"); break;
    case Which::Odd: pages = quorsel_core::pagingseal::pages_for(page_count, "odd"); break;
    case Which::Even: pages = quorsel_core::pagingseal::pages_for(page_count, "even"); break;
    case Which::Range: {
      auto r = ext::parse_range(d.range, page_count);
      if (!r) return std::unexpected(std::move(r.error()));
      pages = std::move(*r);
      break;
    }
  }
  if (pages.size() < 2) return std::unexpected(std::string(kTwoPages));
  return pages;
}

double preview_aspect(const quorsel_core::document::Document& doc, std::optional<std::size_t> page) {
  if (!page) return 1.3;
  const auto* info = doc.page(*page);
  const auto crop = doc.crop_box(*page);
  if (!info || !crop) return 1.3;
  double w = crop->x1 - crop->x0;
  double h = crop->y1 - crop->y0;
  constexpr double kTiny = 1.0 / 4096.0;
  if (w <= kTiny || h <= kTiny) {
    w = 595.2756;
    h = 841.8898;
  } else {
    w = std::max(w, 1.0);
    h = std::max(h, 1.0);
  }
  const bool turned = info->rotation == 90 || info->rotation == 270;
  return turned ? w / std::max(h, 1.0) : h / std::max(w, 1.0);
}

std::string strip_text(std::size_t pages, double width_mm) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.1f", pages ? width_mm / static_cast<double>(pages) : 0.0);
  return std::to_string(pages) + " page(s); each strip is " + buf + " mm wide.";
}

std::string existing_text(std::span<const quorsel_core::pagingseal::Part> parts) {
  if (parts.empty()) return {};
  std::set<std::string> ids;
  for (const auto& p : parts) ids.insert(p.id);
  return "This document already has " + std::to_string(ids.size()) + " paging seal(s) on " +
         std::to_string(parts.size()) + " page(s).";
}

std::uint32_t reduced_side(std::uint32_t side, std::uint32_t longest, std::uint32_t target) {
  if (longest == 0) return 1;
  const double v = std::round(static_cast<double>(target) / longest * side);
  return std::max<std::uint32_t>(1, static_cast<std::uint32_t>(v));
}

namespace {

struct SealPixmanFree {
  void operator()(pixman_image_t* i) const { pixman_image_unref(i); }
};
using SealPixman = std::unique_ptr<pixman_image_t, SealPixmanFree>;

}  // namespace

namespace {

// One direction of the reduction: pixman applies a two-way kernel at every pixel, so the two
// directions go in two passes of one-way kernels, as a separable filter allows.
bool seal_pass(std::vector<std::uint32_t>& src, std::uint32_t width, std::uint32_t height, std::vector<std::uint32_t>& dst,
               std::uint32_t w, std::uint32_t h, bool across) {
  dst.assign(static_cast<std::size_t>(w) * h, 0);
  SealPixman in(pixman_image_create_bits(PIXMAN_a8r8g8b8, static_cast<int>(width), static_cast<int>(height),
                                         src.data(), static_cast<int>(width * 4)));
  SealPixman out(pixman_image_create_bits(PIXMAN_a8r8g8b8, static_cast<int>(w), static_cast<int>(h), dst.data(),
                                          static_cast<int>(w * 4)));
  if (!in || !out) return false;
  const double sx = static_cast<double>(width) / w;
  const double sy = static_cast<double>(height) / h;
  pixman_transform_t t;
  pixman_transform_init_scale(&t, pixman_double_to_fixed(sx), pixman_double_to_fixed(sy));
  if (!pixman_image_set_transform(in.get(), &t)) return false;
  // The kernel widened by the reduction factor, as a reduction with that kernel does; the
  // other direction keeps its pixels as they are.
  // (A box one pixel wide taken at pixel centres is the pixel itself.)
  const auto lz = PIXMAN_KERNEL_LANCZOS3;
  const auto keep = PIXMAN_KERNEL_BOX;
  const auto none = PIXMAN_KERNEL_IMPULSE;
  int count = 0;
  pixman_fixed_t* params = pixman_filter_create_separable_convolution(
      &count, pixman_double_to_fixed(across ? std::max(sx, 1.0) : 1.0),
      pixman_double_to_fixed(across ? 1.0 : std::max(sy, 1.0)), none, none, across ? lz : keep, across ? keep : lz,
      across ? 4 : 0, across ? 0 : 4);
  if (!params) return false;
  const bool filtered = pixman_image_set_filter(in.get(), PIXMAN_FILTER_SEPARABLE_CONVOLUTION, params, count);
  std::free(params);
  if (!filtered) return false;
  pixman_image_set_repeat(in.get(), PIXMAN_REPEAT_PAD);
  pixman_image_composite32(PIXMAN_OP_SRC, in.get(), nullptr, out.get(), 0, 0, 0, 0, 0, 0, static_cast<int>(w),
                           static_cast<int>(h));
  return true;
}

}  // namespace

std::vector<std::uint8_t> lanczos(std::span<const std::uint8_t> rgba, std::uint32_t width, std::uint32_t height,
                                  std::uint32_t w, std::uint32_t h) {
  const std::size_t n = static_cast<std::size_t>(width) * height;
  if (width == 0 || height == 0 || w == 0 || h == 0 || rgba.size() != n * 4 || width > 1u << 15 ||
      height > 1u << 15 || w > 1u << 15 || h > 1u << 15)
    return {};
  // pixman's a8r8g8b8 is one native word per pixel, premultiplied.
  std::vector<std::uint32_t> src(n);
  for (std::size_t i = 0; i < n; ++i) {
    const std::uint32_t a = rgba[i * 4 + 3];
    const auto pre = [a](std::uint32_t c) { return (c * a + 127) / 255; };
    src[i] = a << 24 | pre(rgba[i * 4]) << 16 | pre(rgba[i * 4 + 1]) << 8 | pre(rgba[i * 4 + 2]);
  }
  std::vector<std::uint32_t> mid;
  std::vector<std::uint32_t> dst;
  if (!seal_pass(src, width, height, mid, w, height, true)) return {};
  src = {};
  if (!seal_pass(mid, w, height, dst, w, h, false)) return {};
  std::vector<std::uint8_t> result(dst.size() * 4);
  for (std::size_t i = 0; i < dst.size(); ++i) {
    const std::uint32_t p = dst[i];
    const std::uint32_t a = p >> 24;
    const auto un = [a](std::uint32_t c) {
      return a == 0 ? 0u : std::min<std::uint32_t>(255, (c * 255 + a / 2) / a);
    };
    result[i * 4] = static_cast<std::uint8_t>(un(p >> 16 & 0xff));
    result[i * 4 + 1] = static_cast<std::uint8_t>(un(p >> 8 & 0xff));
    result[i * 4 + 2] = static_cast<std::uint8_t>(un(p & 0xff));
    result[i * 4 + 3] = static_cast<std::uint8_t>(a);
  }
  return result;
}

quorsel_core::pagingseal::SealOptions options_of(const Dialog& d, std::vector<std::size_t> pages,
                                                 const std::string& author) {
  quorsel_core::pagingseal::SealOptions o;
  o.pages = std::move(pages);
  o.author = author;
  o.width = d.width_mm * 2.834645669291339;
  o.position = d.from_top / 100.0;
  o.left_edge = d.edge == Edge::Left;
  return o;
}

}  // namespace tirven::sign::seal
