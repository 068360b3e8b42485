#include "core/signatures/pagingseal.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "core/annot/annot.h"
#include "core/annot/annot_edit.h"
#include "core/content/images.h"
#include "core/syntax/textstr.h"
#include "core/syntax/try.h"
#include "core/syntax/writer.h"
#include "core/text/text.h"

namespace quorsel_core::pagingseal {
namespace seal_impl {
namespace {

namespace pdf = tirven::platform::pdf;

struct Point {
  double x, y;
};

Point map(const pdf::Matrix& m, Point p) { return {m.a * p.x + m.c * p.y + m.e, m.b * p.x + m.d * p.y + m.f}; }

std::optional<pdf::Matrix> inverse(const pdf::Matrix& m) {
  const double det = m.a * m.d - m.b * m.c;
  if (!std::isfinite(det) || std::fabs(det) < 1e-12) return std::nullopt;
  pdf::Matrix r;
  r.a = m.d / det;
  r.b = -m.b / det;
  r.c = -m.c / det;
  r.d = m.a / det;
  r.e = -(r.a * m.e + r.c * m.f);
  r.f = -(r.b * m.e + r.d * m.f);
  return r;
}

std::string num(double v) {
  writer::Buffer b;
  writer::write_real(b, v);
  return std::string(b.begin(), b.end());
}

double tidy(double v) { return std::fabs(v) < 1e-9 ? 0.0 : v; }

// An unsigned decimal with an optional leading "+", nothing else.
std::optional<std::uint64_t> decimal(std::string_view s) {
  if (!s.empty() && s.front() == '+') s.remove_prefix(1);
  if (s.empty()) return std::nullopt;
  std::uint64_t v = 0;
  for (const char c : s) {
    if (c < '0' || c > '9') return std::nullopt;
    const std::uint64_t d = static_cast<std::uint64_t>(c - '0');
    if (v > (std::numeric_limits<std::uint64_t>::max() - d) / 10) return std::nullopt;
    v = v * 10 + d;
  }
  return v;
}

}  // namespace
}  // namespace seal_impl

std::vector<std::size_t> pages_for(std::size_t page_count, std::string_view choice) {
  std::vector<std::size_t> out;
  const bool odd = choice == "odd", even = choice == "even";
  for (std::size_t i = 0; i < page_count; ++i) {
    if ((odd && i % 2 != 0) || (even && i % 2 == 0)) continue;
    out.push_back(i);
  }
  return out;
}

std::expected<std::vector<Strip>, Error> layout(const document::Document& doc, std::uint32_t image_width,
                                                std::uint32_t image_height, const SealOptions& options) {
  namespace h = seal_impl;
  if (options.pages.size() < 2) return std::unexpected(Error::unsupported("a paging seal needs at least two pages"));
  if (image_width == 0 || image_height == 0) return std::unexpected(Error::unsupported("the seal image is empty"));
  const double W = std::isfinite(options.width) ? std::max(options.width, 6.0) : 6.0;
  const double H = W * image_height / image_width;
  const std::size_t n = options.pages.size();
  const double sw = W / static_cast<double>(n);
  const double position = std::isfinite(options.position) ? std::clamp(options.position, 0.0, 1.0) : 0.5;
  std::vector<Strip> out;
  for (std::size_t k = 0; k < n; ++k) {
    const std::size_t p = options.pages[k];
    const document::PageInfo* info = doc.page(p);
    if (!info) return std::unexpected(Error::no_such_page(p));
    const auto box = [](const obj::Rect& r) { return h::pdf::Box{r.x0, r.y0, r.x1, r.y1}; };
    const text::PageGeometry g = text::page_geometry(box(info->media_box), box(info->crop_box), info->rotation);
    const auto inv = h::inverse(g.ctm);
    if (!inv) return std::unexpected(Error::malformed("page transform"));
    // The display transform puts the visible box at the origin, y down.
    const double xmin = 0, xmax = g.width, ymin = 0, ymax = g.height;
    const double sh = std::min(H, ymax - ymin);
    double cy = ymin + position * (ymax - ymin);
    cy = std::clamp(cy, ymin + sh / 2, std::max(ymin + sh / 2, ymax - sh / 2));
    const double x0 = options.left_edge ? xmin : xmax - sw;
    const double x1 = options.left_edge ? xmin + sw : xmax;
    const double y0 = cy - sh / 2, y1 = cy + sh / 2;
    obj::Rect r{std::numeric_limits<double>::max(), std::numeric_limits<double>::max(),
                std::numeric_limits<double>::lowest(), std::numeric_limits<double>::lowest()};
    for (const h::Point c : {h::Point{x0, y0}, h::Point{x1, y0}, h::Point{x0, y1}, h::Point{x1, y1}}) {
      const h::Point u = h::map(*inv, c);
      r.x0 = std::min(r.x0, u.x);
      r.y0 = std::min(r.y0, u.y);
      r.x1 = std::max(r.x1, u.x);
      r.y1 = std::max(r.y1, u.y);
    }
    out.push_back(Strip{r, sw, sh, p, options.left_edge ? n - 1 - k : k, n, info->rotation});
  }
  return out;
}

std::expected<std::string, Error> apply(edit::Edit& edit, std::span<const std::uint8_t> rgba, std::uint32_t width,
                                        std::uint32_t height, const SealOptions& options) {
  namespace h = seal_impl;
  using obj::Dict;
  using obj::Object;
  // A wrapped product would let a short buffer pass and the slices read past it.
  constexpr std::size_t kMax = std::numeric_limits<std::size_t>::max();
  const bool fits = height == 0 || width <= kMax / 4 / height;
  if (!fits || rgba.size() != std::size_t{width} * 4 * height) {
    return std::unexpected(Error::unsupported("the seal image data does not match its size"));
  }
  const auto strips = TRY(layout(edit.document(), width, height, options));
  const std::string id = edit::unique_name().substr(std::string_view("quorsel-").size());
  const std::size_t n = strips.size();

  // Too narrow to give every strip a column: widened by nearest neighbour first.
  std::vector<std::uint8_t> widened;
  std::size_t wp = width;
  std::span<const std::uint8_t> pixels = rgba;
  if (width < 2 * n) {
    wp = 4 * n;
    if (height > kMax / 4 / wp) return std::unexpected(Error::unsupported("bad image"));
    widened.resize(wp * 4 * height);
    for (std::size_t y = 0; y < height; ++y) {
      for (std::size_t x = 0; x < wp; ++x) {
        const std::size_t sx = x * width / wp;
        std::copy_n(rgba.begin() + static_cast<std::ptrdiff_t>((y * width + sx) * 4), 4,
                    widened.begin() + static_cast<std::ptrdiff_t>((y * wp + x) * 4));
      }
    }
    pixels = widened;
  }

  auto& update = edit.update();
  for (const Strip& s : strips) {
    const std::size_t c0 = s.part * wp / n;
    const std::size_t c1 = std::min(std::max((s.part + 1) * wp / n, c0 + 1), wp);
    const std::size_t cw = c1 - c0;
    std::vector<std::uint8_t> slice(cw * 4 * height);
    for (std::size_t y = 0; y < height; ++y) {
      std::copy_n(pixels.begin() + static_cast<std::ptrdiff_t>((y * wp + c0) * 4), cw * 4,
                  slice.begin() + static_cast<std::ptrdiff_t>(y * cw * 4));
    }
    images::ImageXObject x = images::image_xobject(slice, static_cast<std::uint32_t>(cw), height);
    x.image.dict.set("Interpolate", Object(true));
    if (x.mask) {
      const obj::ObjRef mask = update.alloc();
      update.set(mask, Object(std::move(*x.mask)));
      x.image.dict.set("SMask", mask);
    }
    const obj::ObjRef image = update.alloc();
    update.set(image, Object(std::move(x.image)));

    const double theta = s.rotation * std::acos(-1.0) / 180;
    const double co = h::tidy(std::cos(theta)), si = h::tidy(std::sin(theta));
    const std::string content = "q " + h::num(s.width) + " 0 0 " + h::num(s.height) + " 0 0 cm /Im0 Do Q";
    Dict form = Dict::typed("XObject")
                    .with("Subtype", Object::name("Form"))
                    .with("BBox", Object::reals(std::array<double, 4>{0, 0, s.width, s.height}))
                    .with("Matrix", Object::reals(std::array<double, 6>{co, si, h::tidy(-si), co, 0, 0}))
                    .with("Resources", Dict().with("XObject", Dict().with("Im0", image)));
    const obj::ObjRef ap = update.alloc();
    update.set(ap, Object(obj::Stream{std::move(form), obj::Bytes(content.begin(), content.end())}));

    const std::string part = std::to_string(s.part + 1), count = std::to_string(n);
    Dict annot;
    annot.set("Subtype", Object::name("Stamp"));
    annot.set("Rect", Object::rect(s.rect));
    annot.set("Name", Object::name("PagingSeal"));
    annot.set("NM", Object::string(textstr::encode("pagingseal:" + id + ":" + part + ":" + count)));
    annot.set("Subj", Object::string(textstr::encode("Paging seal")));
    annot.set("Contents", Object::string(textstr::encode("Paging seal, part " + part + " of " + count)));
    annot.set("F", Object(std::int64_t{644}));
    annot.set("AP", Dict().with("N", ap));
    if (!options.author.empty()) annot.set("T", Object::string(textstr::encode(options.author)));
    TRY(edit::add_annotation(edit, s.page, std::move(annot)));
  }
  return id;
}

std::vector<Part> find(const document::Document& doc) {
  namespace h = seal_impl;
  std::vector<Part> out;
  constexpr std::string_view kPrefix = "pagingseal:";
  for (std::size_t p = 0; p < doc.page_count(); ++p) {
    for (const auto& a : annot::page_annotations(doc, p)) {
      if (a.subtype != "Stamp" || !a.unique_name) continue;
      const std::string_view nm = *a.unique_name;
      if (nm.size() <= 10 || !nm.starts_with(kPrefix)) continue;
      const std::string_view rest = nm.substr(kPrefix.size());
      const std::size_t c1 = rest.find(':');
      if (c1 == std::string_view::npos) continue;
      const std::size_t c2 = rest.find(':', c1 + 1);
      if (c2 == std::string_view::npos || rest.find(':', c2 + 1) != std::string_view::npos) continue;
      const auto part = h::decimal(rest.substr(c1 + 1, c2 - c1 - 1));
      const auto count = h::decimal(rest.substr(c2 + 1));
      if (!part || !count) continue;
      out.push_back(Part{std::string(rest.substr(0, c1)), p, obj::Rect{a.rect[0], a.rect[1], a.rect[2], a.rect[3]},
                         *part, *count, a.reference});
    }
  }
  return out;
}

std::expected<std::size_t, Error> remove(edit::Edit& edit, std::string_view id) {
  std::size_t count = 0;
  for (const Part& p : find(edit.document())) {
    if (p.id != id) continue;
    ++count;
    if (p.annot) TRY(edit::delete_annotation(edit, *p.annot));
  }
  return count;
}

}  // namespace quorsel_core::pagingseal
