#include "a11y/walk.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

#include "core/document/document.h"

namespace quorsel_a11y::walk {

namespace {

template <class T>
std::optional<T> checked_number(const obj::Object* o) {
  if (!o) return std::nullopt;
  constexpr auto lo = static_cast<double>(std::numeric_limits<T>::min());
  constexpr auto hi = static_cast<double>(std::numeric_limits<T>::max());
  if (const std::int64_t* i = o->as_int()) {
    if (static_cast<double>(*i) < lo || static_cast<double>(*i) > hi) return std::nullopt;
    return static_cast<T>(*i);
  }
  if (const double* x = o->as_real()) {
    if (!std::isfinite(*x)) return std::nullopt;
    const double t = std::trunc(*x);
    if (t < lo || t > hi) return std::nullopt;
    return static_cast<T>(t);
  }
  return std::nullopt;
}

}  // namespace

std::optional<obj::Object> resolve(const quorsel_core::document::Document& doc, const obj::Object& o) {
  if (const obj::ObjRef* r = o.as_ref()) return doc.owned(*r);
  return o;
}

std::optional<obj::Dict> resolve_dict(const quorsel_core::document::Document& doc, const obj::Object* o) {
  if (!o) return std::nullopt;
  auto v = resolve(doc, *o);
  if (!v) return std::nullopt;
  if (obj::Dict* d = v->as_dict()) return std::move(*d);
  if (obj::Stream* s = v->as_stream()) return std::move(s->dict);
  return std::nullopt;
}

std::vector<double> nums(const obj::Object* o) {
  std::vector<double> out;
  const obj::Array* a = o ? o->as_array() : nullptr;
  if (!a) return out;
  for (const obj::Object& e : *a) {
    if (const std::int64_t* i = e.as_int()) out.push_back(static_cast<double>(*i));
    else if (const double* x = e.as_real()) out.push_back(*x);
  }
  return out;
}

obj::Rect unit_box(const std::array<double, 6>& m) {
  const std::array<std::array<double, 2>, 4> corners{{{0, 0}, {1, 0}, {0, 1}, {1, 1}}};
  obj::Rect r;
  bool first = true;
  for (const auto& [x, y] : corners) {
    const double px = m[0] * x + m[2] * y + m[4];
    const double py = m[1] * x + m[3] * y + m[5];
    if (first) {
      r = {px, py, px, py};
      first = false;
    } else {
      r.x0 = std::min(r.x0, px);
      r.y0 = std::min(r.y0, py);
      r.x1 = std::max(r.x1, px);
      r.y1 = std::max(r.y1, py);
    }
  }
  return r;
}

std::optional<std::int32_t> to_i32(const obj::Object* o) { return checked_number<std::int32_t>(o); }
std::optional<std::uint32_t> to_u32(const obj::Object* o) { return checked_number<std::uint32_t>(o); }

}  // namespace quorsel_a11y::walk
