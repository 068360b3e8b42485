#include "core/structure/docedit.h"

#include <cmath>
#include <limits>

#include "core/document/document.h"
#include "core/text/text.h"
#include "core/write/edit.h"

namespace quorsel_core::docedit {

using obj::Array;
using obj::Dict;
using obj::Object;
using obj::ObjRef;

std::expected<std::pair<ObjRef, Dict>, Error> catalog(const edit::Edit& edit) {
  const ObjRef root = edit.update().root();
  auto d = edit.dict(root);
  if (!d) return std::unexpected(Error::malformed("catalog"));
  return std::pair{root, std::move(*d)};
}

std::optional<Object> resolved(const edit::Edit& edit, const Object& value) {
  const ObjRef* r = value.as_ref();
  if (!r) return value;
  return edit.object(*r);
}

Dict sub_dict(const edit::Edit& edit, const Dict& dict, std::string_view key) {
  const Object* o = dict.get(key);
  if (!o) return Dict();
  auto v = resolved(edit, *o);
  if (!v) return Dict();
  if (Dict* d = v->as_dict()) return std::move(*d);
  if (obj::Stream* s = v->as_stream()) return std::move(s->dict);
  return Dict();
}

Array sub_array(const edit::Edit& edit, const Dict& dict, std::string_view key) {
  const Object* o = dict.get(key);
  if (!o) return Array();
  auto v = resolved(edit, *o);
  if (!v) return Array();
  if (Array* a = v->as_array()) return std::move(*a);
  return Array();
}

void put_sub(edit::Edit& edit, Dict& dict, std::string_view key, Dict value) {
  if (const Object* o = dict.get(key); o && o->as_ref()) {
    edit.update().set(*o->as_ref(), Object(std::move(value)));
    return;
  }
  dict.set(key, Object(std::move(value)));
}

obj::Rect display_to_user(const document::Document& doc, std::size_t page, const obj::Rect& rect) {
  // The identity unless the page exists.
  double a = 1, b = 0, c = 0, d = 1, e = 0, f = 0;
  if (const auto* info = doc.page(page)) {
    namespace pdf = tirven::platform::pdf;
    const auto box = [](const obj::Rect& r) { return pdf::Box{r.x0, r.y0, r.x1, r.y1}; };
    const auto m = text::page_geometry(box(info->media_box), box(info->crop_box), info->rotation).ctm;
    a = m.a, b = m.b, c = m.c, d = m.d, e = m.e, f = m.f;
  }
  const double det = a * d - b * c;
  auto map = [&](double X, double Y) {
    return std::pair{(d * X - c * Y + c * f - d * e) / det, (-b * X + a * Y + b * e - a * f) / det};
  };
  constexpr double kMax = std::numeric_limits<double>::max();
  obj::Rect out{kMax, kMax, -kMax, -kMax};
  for (auto [X, Y] : {std::pair{rect.x0, rect.y0}, std::pair{rect.x1, rect.y0},
                      std::pair{rect.x0, rect.y1}, std::pair{rect.x1, rect.y1}}) {
    const auto [x, y] = map(X, Y);
    // fmin and fmax pass over a NaN in favour of the other operand.
    out.x0 = std::fmin(out.x0, x);
    out.y0 = std::fmin(out.y0, y);
    out.x1 = std::fmax(out.x1, x);
    out.y1 = std::fmax(out.y1, y);
  }
  return out;
}

}  // namespace quorsel_core::docedit
