#include "core/contentedit/imageedit.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "core/content/images.h"
#include "core/contentedit/scan.h"
#include "core/contentedit/textedit.h"
#include "core/contentedit/write.h"
#include "core/marks/marks.h"
#include "core/syntax/try.h"

namespace quorsel_core::contentedit {

namespace {

using content::Op;
using obj::Object;

std::expected<const ImagePlacement*, Error> image_at(const PageContent& content, std::size_t image) {
  if (image >= content.images.size()) return std::unexpected(Error::unsupported("no such image"));
  return &content.images[image];
}

// The Do as scanned, operands kept.
Op do_of(const PageContent& content, const ImagePlacement& p) {
  if (p.stream < content.streams.size() && p.op < content.streams[p.stream].ops.size())
    return content.streams[p.stream].ops[p.op];
  Op op;
  op.op = "Do";
  op.operands.push_back(Object::name(p.name));
  return op;
}

Op numbers(std::string_view name, std::initializer_list<double> values) {
  Op op;
  op.op = name;
  for (double v : values) op.operands.emplace_back(v);
  return op;
}

}  // namespace

std::expected<void, Error> transform_image(edit::Edit& edit, const PageContent& content, std::size_t image,
                                           const Matrix& t) {
  const ImagePlacement& p = *TRY(image_at(content, image));
  const Matrix m = p.matrix;
  const Matrix x = m.inverse() ? m * t * *m.inverse() : t;
  Changes ch;
  ch.replace[p.position()] = {Op("q", {}), numbers("cm", {x.a, x.b, x.c, x.d, x.e, x.f}), do_of(content, p),
                              Op("Q", {})};
  return write(edit, content, std::move(ch));
}

std::expected<void, Error> place_image(edit::Edit& edit, const PageContent& content, std::size_t image,
                                       const Box& rect) {
  const ImagePlacement& p = *TRY(image_at(content, image));
  const Box& b = p.bbox;
  const double sx = (rect.x1 - rect.x0) / std::max(b.x1 - b.x0, 1e-6);
  const double sy = (rect.y1 - rect.y0) / std::max(b.y1 - b.y0, 1e-6);
  return transform_image(edit, content, image, Matrix{sx, 0, 0, sy, rect.x0 - sx * b.x0, rect.y0 - sy * b.y0});
}

std::expected<void, Error> turn_image(edit::Edit& edit, const PageContent& content, std::size_t image,
                                      double degrees, bool flip_h, bool flip_v) {
  const ImagePlacement& p = *TRY(image_at(content, image));
  const double cx = (p.bbox.x0 + p.bbox.x1) / 2, cy = (p.bbox.y0 + p.bbox.y1) / 2;
  const double fx = flip_h ? -1 : 1, fy = flip_v ? -1 : 1;
  const double t = degrees * std::numbers::pi / 180;
  Matrix m{fx * std::cos(t), fx * std::sin(t), -fy * std::sin(t), fy * std::cos(t), 0, 0};
  m.e = cx - m.a * cx - m.c * cy;
  m.f = cy - m.b * cx - m.d * cy;
  return transform_image(edit, content, image, m);
}

std::expected<void, Error> crop_image(edit::Edit& edit, const PageContent& content, std::size_t image,
                                      const Box& rect) {
  const ImagePlacement& p = *TRY(image_at(content, image));
  const Matrix inv = p.matrix.inverse().value_or(Matrix{});
  const auto corner = [&](std::string_view op, double x, double y) {
    const Point q = inv.apply(Point{x, y});
    return numbers(op, {q.x, q.y});
  };
  Changes ch;
  ch.replace[p.position()] = {Op("q", {}),
                              corner("m", rect.x0, rect.y0),
                              corner("l", rect.x1, rect.y0),
                              corner("l", rect.x1, rect.y1),
                              corner("l", rect.x0, rect.y1),
                              Op("h", {}),
                              Op("W", {}),
                              Op("n", {}),
                              do_of(content, p),
                              Op("Q", {})};
  return write(edit, content, std::move(ch));
}

std::expected<void, Error> delete_image(edit::Edit& edit, const PageContent& content, std::size_t image) {
  const ImagePlacement& p = *TRY(image_at(content, image));
  Changes ch;
  ch.replace[p.position()] = {};
  return write(edit, content, std::move(ch));
}

obj::ObjRef image_resource(edit::Edit& edit, std::span<const std::uint8_t> rgba, std::uint32_t width,
                           std::uint32_t height) {
  images::ImageXObject x = images::image_xobject(rgba, width, height);
  if (x.mask) {
    const obj::ObjRef mask = edit.update().alloc();
    edit.update().set(mask, Object(std::move(*x.mask)));
    x.image.dict.set("SMask", Object(mask));
  }
  const obj::ObjRef ref = edit.update().alloc();
  edit.update().set(ref, Object(std::move(x.image)));
  return ref;
}

std::expected<void, Error> replace_image(edit::Edit& edit, const PageContent& content, std::size_t image,
                                         std::span<const std::uint8_t> rgba, std::uint32_t width,
                                         std::uint32_t height) {
  const ImagePlacement& p = *TRY(image_at(content, image));
  const obj::ObjRef ref = image_resource(edit, rgba, width, height);
  std::vector<std::string> taken;
  const std::string name = unused(content.xobjects, taken, "QrsIm");
  Changes ch;
  ch.replace[p.position()] = {Op("Do", {Object::name(name)})};
  ch.resources.push_back({"XObject", name, Object(ref)});
  return write(edit, content, std::move(ch));
}

std::expected<void, Error> add_image(edit::Edit& edit, std::size_t page, const Box& rect,
                                     std::span<const std::uint8_t> rgba, std::uint32_t width, std::uint32_t height) {
  const PageContent content = TRY(scan(edit.document(), page));
  const obj::ObjRef ref = image_resource(edit, rgba, width, height);
  std::vector<std::string> taken;
  const std::string name = unused(content.xobjects, taken, "QrsIm");
  const Matrix r = upright_frame(edit.document(), page, 0, 0);
  const double w = rect.x1 - rect.x0, h = rect.y1 - rect.y0;
  const bool quarter = std::abs(r.b) > 0.5;
  const double sx = quarter ? h : w, sy = quarter ? w : h;
  Matrix m{r.a * sx, r.b * sx, r.c * sy, r.d * sy, 0, 0};
  m.e = (rect.x0 + rect.x1) / 2 - (m.a + m.c) / 2;
  m.f = (rect.y0 + rect.y1) / 2 - (m.b + m.d) / 2;
  std::string text = "q ";
  text += pagemarks::matrix_text(m.values());
  text += " cm /";
  text += name;
  text += " Do Q\n";
  Changes ch;
  ch.append = std::move(text);
  ch.resources.push_back({"XObject", name, Object(ref)});
  return write(edit, content, std::move(ch));
}

}  // namespace quorsel_core::contentedit
