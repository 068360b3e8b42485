#include "a11y/walk.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

#include "core/content/content.h"
#include "core/document/document.h"
#include "core/organize/organize.h"
#include "core/text/text.h"
#include "core/write/limits.h"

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

Matrix concat(const Matrix& m, const Matrix& c) {
  return {m[0] * c[0] + m[1] * c[2],        m[0] * c[1] + m[1] * c[3],
          m[2] * c[0] + m[3] * c[2],        m[2] * c[1] + m[3] * c[3],
          m[4] * c[0] + m[5] * c[2] + c[4], m[4] * c[1] + m[5] * c[3] + c[5]};
}

namespace {

double lower_of(double a, double b) {
  if (std::isnan(a)) return b;
  if (std::isnan(b)) return a;
  return std::min(a, b);
}
double upper_of(double a, double b) {
  if (std::isnan(a)) return b;
  if (std::isnan(b)) return a;
  return std::max(a, b);
}

// Bounding box of points given as x, y pairs.
std::optional<obj::Rect> bounds(const std::vector<double>& xy) {
  if (xy.size() < 2) return std::nullopt;
  obj::Rect r{xy[0], xy[1], xy[0], xy[1]};
  for (std::size_t i = 2; i + 1 < xy.size(); i += 2) unite(r, obj::Rect{xy[i], xy[i + 1], xy[i], xy[i + 1]});
  return r;
}

double operand(const quorsel_core::content::Op& op, std::size_t i) {
  if (i >= op.operands.size()) return 0;
  if (const std::int64_t* n = op.operands[i].as_int()) return static_cast<double>(*n);
  if (const double* x = op.operands[i].as_real()) return *x;
  return 0;
}

}  // namespace

void unite(obj::Rect& r, const obj::Rect& b) {
  r.x0 = lower_of(r.x0, b.x0);
  r.y0 = lower_of(r.y0, b.y0);
  r.x1 = upper_of(r.x1, b.x1);
  r.y1 = upper_of(r.y1, b.y1);
}

obj::Rect transform_box(const Matrix& m, const obj::Rect& r) {
  std::vector<double> xy;
  for (const auto& [x, y] : {std::pair{r.x0, r.y0}, std::pair{r.x1, r.y0}, std::pair{r.x0, r.y1}, std::pair{r.x1, r.y1}}) {
    xy.push_back(m[0] * x + m[2] * y + m[4]);
    xy.push_back(m[1] * x + m[3] * y + m[5]);
  }
  return *bounds(xy);
}

Matrix page_transform(const quorsel_core::document::Document& doc, std::size_t page) {
  const auto* info = doc.page(page);
  if (!info) return kIdentity;
  namespace pdf = tirven::platform::pdf;
  const auto box = [](const obj::Rect& r) { return pdf::Box{r.x0, r.y0, r.x1, r.y1}; };
  const auto m = quorsel_core::text::page_geometry(box(info->media_box), box(info->crop_box), info->rotation).ctm;
  return {m.a, m.b, m.c, m.d, m.e, m.f};
}

XObject xobject(const quorsel_core::document::Document& doc, obj::ObjRef ref) {
  XObject out;
  auto d = doc.resolve_dict(ref);
  if (!d) return out;
  const auto subtype = d->get_name("Subtype");
  if (!subtype) return out;
  if (*subtype == "Image") {
    out.kind = XObject::Kind::Image;
  } else if (*subtype == "Form") {
    auto o = doc.owned(ref);
    if (!o || !o->as_stream()) return out;
    out.kind = XObject::Kind::Form;
    out.dict = std::move(*d);
    if (auto data = doc.stream_data(ref)) out.data = std::move(*data);
  }
  return out;
}

std::optional<obj::Dict> bdc_properties(const quorsel_core::document::Document& doc, const obj::Dict& resources,
                                        const obj::Object* operand) {
  if (!operand) return std::nullopt;
  if (const std::string* n = operand->as_name()) {
    auto props = resolve_dict(doc, resources.get("Properties"));
    if (!props) return std::nullopt;
    return resolve_dict(doc, props->get(*n));
  }
  if (const obj::Dict* d = operand->as_dict()) return *d;
  return std::nullopt;
}

obj::Dict page_resources(const quorsel_core::document::Document& doc, std::size_t page) {
  const auto ref = doc.page_ref(page);
  if (!ref) return {};
  auto flat = quorsel_core::organize::flattened_page(doc, *ref);
  if (!flat) return {};
  return resolve_dict(doc, flat->get("Resources")).value_or(obj::Dict());
}

// A form's content parsed once per walk, however often it is drawn.
struct Walker::Form {
  std::vector<quorsel_core::content::Op> ops;
  std::optional<obj::Dict> resources;
  Matrix matrix = kIdentity;
  bool is_form = false;
  bool is_image = false;
};

const Walker::Form& Walker::form(obj::ObjRef ref) {
  auto& slot = forms_[ref];
  if (!slot) {
    auto f = std::make_shared<Form>();
    XObject x = xobject(doc_, ref);
    f->is_image = x.kind == XObject::Kind::Image;
    if (x.kind == XObject::Kind::Form) {
      f->is_form = true;
      f->ops = quorsel_core::content::parse(
          std::string_view(reinterpret_cast<const char*>(x.data.data()), x.data.size()));
      f->resources = resolve_dict(doc_, x.dict.get("Resources"));
      const auto m = nums(x.dict.get("Matrix"));
      if (m.size() == 6) f->matrix = {m[0], m[1], m[2], m[3], m[4], m[5]};
    }
    slot = std::move(f);
  }
  return *slot;
}

void Walker::run(std::string_view bytes, const obj::Dict& resources, const Matrix& start,
                 std::optional<obj::ObjRef> xobject, std::size_t depth) {
  run_ops(quorsel_core::content::parse(bytes), resources, start, xobject, depth);
}

void Walker::run_ops(const std::vector<quorsel_core::content::Op>& ops, const obj::Dict& resources,
                     const Matrix& start, std::optional<obj::ObjRef> xobject, std::size_t depth) {
  std::vector<Matrix> stack{start};
  std::vector<double> points;
  const std::size_t floor = marks.size();
  std::optional<obj::Dict> xobjects;
  bool xobjects_read = false;
  auto paint = [&](PaintKind kind, std::optional<obj::Rect> box) {
    sink_(Paint{kind, box, &marks, xobject});
  };
  for (const auto& op : ops) {
    if (++operations_ > kMaxOperations) {
      operations_ = kMaxOperations;
      break;
    }
    const Matrix& ctm = stack.back();
    const std::string& o = op.op;
    auto add = [&](std::size_t i) {
      const double x = operand(op, i), y = operand(op, i + 1);
      points.push_back(ctm[0] * x + ctm[2] * y + ctm[4]);
      points.push_back(ctm[1] * x + ctm[3] * y + ctm[5]);
    };
    if (o == "q") {
      stack.push_back(ctm);
    } else if (o == "Q") {
      if (stack.size() >= 2) stack.pop_back();
    } else if (o == "cm") {
      stack.back() = concat({operand(op, 0), operand(op, 1), operand(op, 2), operand(op, 3), operand(op, 4), operand(op, 5)}, ctm);
    } else if (o == "m" || o == "l") {
      add(0);
    } else if (o == "c") {
      add(0), add(2), add(4);
    } else if (o == "v" || o == "y") {
      add(0), add(2);
    } else if (o == "re") {
      const double x = operand(op, 0), y = operand(op, 1), w = operand(op, 2), h = operand(op, 3);
      for (const auto& [px, py] : {std::pair{x, y}, std::pair{x + w, y}, std::pair{x, y + h}, std::pair{x + w, y + h}}) {
        points.push_back(ctm[0] * px + ctm[2] * py + ctm[4]);
        points.push_back(ctm[1] * px + ctm[3] * py + ctm[5]);
      }
    } else if (o == "n") {
      points.clear();
    } else if (o == "S" || o == "s" || o == "F" || o == "f" || o == "f*" || o == "B" || o == "B*" || o == "b" ||
               o == "b*") {
      paint(PaintKind::Path, bounds(points));
      points.clear();
    } else if (o == "Tj" || o == "TJ" || o == "'" || o == "\"") {
      paint(PaintKind::Text, std::nullopt);
    } else if (o == "sh") {
      paint(PaintKind::Shading, std::nullopt);
    } else if (o == "BI") {
      paint(PaintKind::Image, unit_box(ctm));
    } else if (o == "BMC") {
      const std::string* tag = op.operands.empty() ? nullptr : op.operands[0].as_name();
      marks.push_back(Mark{tag ? *tag : std::string(), std::nullopt, xobject});
    } else if (o == "BDC") {
      const std::string* tag = op.operands.empty() ? nullptr : op.operands[0].as_name();
      Mark m{tag ? *tag : std::string(), std::nullopt, xobject};
      if (op.operands.size() >= 2)
        if (auto props = bdc_properties(doc_, resources, &op.operands[1])) m.mcid = to_i32(props->get("MCID"));
      marks.push_back(std::move(m));
    } else if (o == "EMC") {
      if (marks.size() > floor) marks.pop_back();
    } else if (o == "Do") {
      const std::string* name = op.operands.empty() ? nullptr : op.operands[0].as_name();
      if (!name) continue;
      // Resolved once per stream: a form drawn many times may use the same names thousands of times.
      if (!xobjects_read) {
        xobjects = resolve_dict(doc_, resources.get("XObject"));
        xobjects_read = true;
      }
      const obj::Object* entry = xobjects ? xobjects->get(*name) : nullptr;
      if (!entry || !entry->as_ref()) continue;
      const obj::ObjRef ref = *entry->as_ref();
      const Form& f = form(ref);
      if (f.is_image) paint(PaintKind::Image, unit_box(ctm));
      else if (f.is_form && depth < kMaxFormDepth) draw_form(f, ref, resources, ctm, depth);
    }
    if (!complete()) break;
  }
  if (marks.size() > floor) marks.resize(floor);
}

void Walker::draw_form(const Form& f, obj::ObjRef ref, const obj::Dict& resources, const Matrix& ctm,
                       std::size_t depth) {
  run_ops(f.ops, f.resources ? *f.resources : resources, concat(f.matrix, ctm), ref, depth + 1);
}

}  // namespace quorsel_a11y::walk

namespace quorsel_a11y::walk {

namespace {

// Whether our own decoders reach the end of each filter (the parser takes truncated Flate
// data with only a warning). Filters we do not decode are left to the parser.
bool decodes_completely(const quorsel_core::document::Document& doc, obj::ObjRef ref) {
  const auto d = doc.resolve_dict(ref);
  if (!d) return false;
  std::vector<std::string> filters;
  if (const obj::Object* f = d->get("Filter")) {
    const obj::Object v = doc.resolve(*f);
    if (const std::string* n = v.as_name()) filters.push_back(*n);
    if (const obj::Array* a = v.as_array())
      for (const obj::Object& e : *a) {
        const obj::Object n = doc.resolve(e);
        filters.push_back(n.as_name() ? *n.as_name() : std::string());
      }
  }
  if (filters.empty()) return true;
  auto raw = doc.raw_stream_data(ref);
  if (!raw) return false;
  const auto checked = quorsel_core::limits::decode_checked(*raw, filters, quorsel_core::limits::application_limits().max_stream_bytes);
  return !checked || checked->clean;
}

}  // namespace

std::optional<obj::Bytes> page_content(const quorsel_core::document::Document& doc, std::size_t page, bool complete) {
  const auto d = doc.page_entries(page, {"Contents"});
  if (!d) return std::nullopt;
  const obj::Object* contents = d->get("Contents");
  obj::Bytes out;
  if (!contents) return out;
  std::vector<obj::ObjRef> parts;
  if (const obj::ObjRef* r = contents->as_ref()) {
    const obj::Object v = doc.resolve(*contents);
    if (v.as_stream()) {
      parts.push_back(*r);
    } else if (const obj::Array* a = v.as_array()) {
      for (const obj::Object& e : *a)
        if (const obj::ObjRef* er = e.as_ref()) parts.push_back(*er);
    }
  } else if (const obj::Array* a = contents->as_array()) {
    for (const obj::Object& e : *a)
      if (const obj::ObjRef* er = e.as_ref()) parts.push_back(*er);
  }
  for (std::size_t i = 0; i < parts.size(); ++i) {
    auto data = doc.stream_data(parts[i]);
    if (!data || (complete && !decodes_completely(doc, parts[i]))) return std::nullopt;
    if (i > 0) out.push_back('\n');
    out.insert(out.end(), data->begin(), data->end());
  }
  return out;
}

bool walk_page(const quorsel_core::document::Document& doc, std::size_t page, const Walker::Sink& sink) {
  if (page >= doc.page_count()) return true;
  // Content that does not decode is walked as far as it reads.
  const obj::Bytes content = page_content(doc, page).value_or(obj::Bytes());
  Walker w(doc, sink);
  w.run(std::string_view(reinterpret_cast<const char*>(content.data()), content.size()), page_resources(doc, page),
        kIdentity, std::nullopt, 0);
  return w.complete();
}

std::map<std::int32_t, obj::Rect> mcid_boxes(const quorsel_core::document::Document& doc, std::size_t page) {
  std::map<std::int32_t, obj::Rect> out;
  if (page >= doc.page_count()) return out;
  auto put = [&](std::int32_t id, const obj::Rect& r) {
    auto [it, fresh] = out.try_emplace(id, r);
    if (!fresh) unite(it->second, r);
  };
  if (auto tp = quorsel_core::text::extract(doc, page)) {
    for (const auto& ch : tp->chars) {
      if (!ch.mcid || ch.inserted || *ch.mcid > static_cast<std::uint32_t>(INT32_MAX)) continue;
      put(static_cast<std::int32_t>(*ch.mcid), obj::Rect{ch.box.x0, ch.box.y0, ch.box.x1, ch.box.y1});
    }
  }
  const Matrix to_display = page_transform(doc, page);
  walk_page(doc, page, [&](const Paint& p) {
    if (!p.bbox) return;
    for (auto m = p.marks->rbegin(); m != p.marks->rend(); ++m) {
      if (!m->mcid) continue;
      put(*m->mcid, transform_box(to_display, *p.bbox));
      return;
    }
  });
  return out;
}

}  // namespace quorsel_a11y::walk
