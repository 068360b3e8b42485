#include "core/annot/comment_ops.h"

#include <algorithm>
#include <cmath>
#include <deque>
#include <numbers>
#include <unordered_map>
#include <unordered_set>

#include "core/annot/annot_edit.h"
#include "core/annot/appearance.h"
#include "core/content/images.h"
#include "core/syntax/textstr.h"
#include "core/syntax/try.h"
#include "core/text/metrics.h"
#include "core/write/builder.h"
#include "core/write/limits.h"
#include "core/organize/organize.h"

namespace quorsel_core::comment_ops {

namespace {

using appearance::fmt;
using obj::Array;
using obj::Dict;
using obj::Object;
using obj::ObjRef;
using RefSet = std::unordered_set<ObjRef, organize::RefHash>;

std::vector<double> numbers(const Array& a) {
  std::vector<double> out;
  out.reserve(a.size());
  for (const Object& v : a) {
    if (const auto* i = v.as_int()) out.push_back(static_cast<double>(*i));
    else if (const auto* r = v.as_real()) out.push_back(*r);
  }
  return out;
}

obj::Rect normalised(const obj::Rect& r) {
  return {std::min(r.x0, r.x1), std::min(r.y0, r.y1), std::max(r.x0, r.x1), std::max(r.y0, r.y1)};
}

Object shift_pairs(const Array& a, double dx, double dy) {
  auto n = numbers(a);
  n.resize(n.size() / 2 * 2);
  for (std::size_t i = 0; i < n.size(); i += 2) {
    n[i] += dx;
    n[i + 1] += dy;
  }
  return Object::reals(n);
}

obj::Stream form_stream(Dict dict, const std::string& content) {
  return obj::Stream::deflated(std::move(dict),
                               std::span(reinterpret_cast<const std::uint8_t*>(content.data()), content.size()));
}

Dict form_dict(const obj::Rect& bbox, Dict resources) {
  return Dict::typed("XObject")
      .with("Subtype", Object::name("Form"))
      .with("BBox", Object::rect(bbox))
      .with("Resources", Object(std::move(resources)));
}

Object text_string(std::string_view utf8) {
  return Object::string(textstr::encode(utf8));
}

// Copies of one opened document share its bytes.
bool same_file(const document::Document& a, const document::Document& b) {
  return a.data() == b.data();
}

}  // namespace

// ---- copying and moving ----

std::vector<ObjRef> with_dependents(const document::Document& doc, std::span<const ObjRef> refs) {
  // One index from each annotation to what hangs on it: its pop-up, the pop-ups naming it as
  // Parent and the replies naming it in IRT.
  std::unordered_map<ObjRef, std::vector<ObjRef>, organize::RefHash> hanging;
  for (const annot::Annotation& a : annot::all_annotations(doc)) {
    if (!a.reference) continue;
    if (a.popup) hanging[*a.reference].push_back(*a.popup);
    if (a.in_reply_to) hanging[*a.in_reply_to].push_back(*a.reference);
    if (a.subtype == "Popup" && a.parent) hanging[*a.parent].push_back(*a.reference);
  }
  std::vector<ObjRef> out;
  RefSet seen;
  for (const ObjRef r : refs) {
    if (seen.insert(r).second) out.push_back(r);
  }
  for (std::size_t i = 0; i < out.size(); ++i) {
    auto it = hanging.find(out[i]);
    if (it == hanging.end()) continue;
    for (const ObjRef d : it->second) {
      if (seen.insert(d).second) out.push_back(d);
    }
  }
  return out;
}

std::expected<std::vector<ObjRef>, Error> paste(edit::Edit& e, const document::Document& source,
                                                std::span<const ObjRef> refs, std::size_t page, double dx, double dy) {
  const auto collected = with_dependents(source, refs);
  const auto target_page = e.document().page_ref(page);
  if (!target_page) return std::unexpected(Error::no_such_page(page));
  const bool within = same_file(source, e.document());

  organize::Copier copier(source);
  for (const ObjRef r : collected) copier.map[r] = e.update().alloc();
  const std::string now = textstr::now_pdf_date();

  std::vector<ObjRef> stored;
  RefSet skipped;
  for (const ObjRef r : collected) {
    const ObjRef target = copier.map[r];
    auto o = source.owned(r);
    Dict d;
    if (o && o->as_dict()) d = std::move(*o->as_dict());
    else if (o && o->as_stream()) d = std::move(o->as_stream()->dict);
    else {
      // Keep the reserved number a valid (empty) object rather than a hole in the update.
      e.update().set(target, Object());
      skipped.insert(r);
      continue;
    }
    d.remove("P");
    d.remove("StructParent");
    d.remove("OC");
    // Links to annotations that are not pasted are not deep-copied: that would add an unlisted
    // copy of the annotation for the pasted one to answer.
    std::vector<std::pair<std::string, Object>> links;
    for (const char* key : {"IRT", "Parent", "Popup"}) {
      const Object* v = d.get(key);
      const ObjRef* link = v ? v->as_ref() : nullptr;
      if (!link) continue;
      if (auto m = copier.map.find(*link); m != copier.map.end()) links.emplace_back(key, Object(m->second));
      else if (within) links.emplace_back(key, Object(*link));
      d.remove(key);
    }
    Object copied = copier.copy_obj(e.update(), Object(std::move(d)));
    Dict* out = copied.as_dict();
    if (!out) {
      e.update().set(target, Object());
      skipped.insert(r);
      continue;
    }
    for (auto& [key, value] : links) out->set(key, std::move(value));
    translate_dict(*out, dx, dy);
    out->set("P", Object(*target_page));
    if (out->get_name("Subtype") != std::optional<std::string_view>("Popup")) {
      out->set("NM", text_string(edit::unique_name()));
      out->set("M", Object::string(now));
    }
    e.update().set(target, std::move(copied));
    stored.push_back(target);
  }
  TRY(append_annots(e, page, stored));

  std::vector<ObjRef> result;
  for (const ObjRef r : refs) {
    if (!skipped.contains(r)) result.push_back(copier.map[r]);
  }
  return result;
}

void translate_dict(Dict& d, double dx, double dy) {
  for (const char* key : {"Rect", "QuadPoints", "L", "Vertices", "CL"}) {
    Object* v = d.get_mut(key);
    if (!v || !v->as_array()) continue;
    *v = shift_pairs(*v->as_array(), dx, dy);
  }
  Object* ink = d.get_mut("InkList");
  if (!ink || !ink->as_array()) return;
  Array paths;
  for (const Object& p : *ink->as_array()) {
    paths.push_back(p.as_array() ? shift_pairs(*p.as_array(), dx, dy) : Object(Array{}));
  }
  *ink = Object(std::move(paths));
}

std::expected<void, Error> translate_annotation(edit::Edit& e, ObjRef annot, double dx, double dy) {
  auto d = e.dict(annot);
  if (!d) return std::unexpected(Error::malformed("annotation not found"));
  translate_dict(*d, dx, dy);
  d->set("M", Object::string(textstr::now_pdf_date()));
  std::optional<ObjRef> popup;
  if (const Object* p = d->get("Popup"); p && p->as_ref()) popup = *p->as_ref();
  e.update().set(annot, Object(std::move(*d)));
  if (popup && *popup != annot) {
    if (auto pd = e.dict(*popup)) {
      translate_dict(*pd, dx, dy);
      e.update().set(*popup, Object(std::move(*pd)));
    }
  }
  return {};
}

std::expected<void, Error> append_annots(edit::Edit& e, std::size_t page, std::span<const ObjRef> refs) {
  auto [page_ref, d] = TRY(e.page_dict(page));
  Array list = e.annots_of(d);
  for (const ObjRef r : refs) list.emplace_back(r);
  d.set("Annots", Object(std::move(list)));
  e.update().set(page_ref, Object(std::move(d)));
  return {};
}

std::optional<obj::Rect> bounds(const document::Document& doc, std::size_t page, std::span<const ObjRef> refs) {
  const RefSet wanted(refs.begin(), refs.end());
  std::optional<obj::Rect> out;
  for (const annot::Annotation& a : annot::page_annotations(doc, page)) {
    if (!a.reference || !wanted.contains(*a.reference)) continue;
    const obj::Rect r{a.rect[0], a.rect[1], a.rect[2], a.rect[3]};
    if (!out) {
      out = r;
    } else {
      out = obj::Rect{std::min(out->x0, r.x0), std::min(out->y0, r.y0), std::max(out->x1, r.x1),
                      std::max(out->y1, r.y1)};
    }
  }
  return out;
}

std::optional<obj::Rect> rect_of(const Dict& d) {
  const Object* r = d.get("Rect");
  if (!r || !r->as_array()) return std::nullopt;
  const auto n = numbers(*r->as_array());
  if (n.size() != 4) return std::nullopt;
  return normalised({n[0], n[1], n[2], n[3]});
}

// ---- arranging ----

std::vector<Offset> arrange_deltas(std::span<const obj::Rect> input, std::size_t anchor, const obj::Rect& page_box,
                                   ArrangeMode mode) {
  std::vector<obj::Rect> rects;
  rects.reserve(input.size());
  for (const auto& r : input) rects.push_back(normalised(r));
  std::vector<Offset> out(rects.size(), Offset{0, 0});
  if (rects.empty()) return out;
  const obj::Rect a = rects[std::min(anchor, rects.size() - 1)];
  const obj::Rect p = normalised(page_box);
  auto cx = [](const obj::Rect& r) { return (r.x0 + r.x1) / 2; };
  auto cy = [](const obj::Rect& r) { return (r.y0 + r.y1) / 2; };
  obj::Rect u = rects[0];
  for (const auto& r : rects) {
    u = {std::min(u.x0, r.x0), std::min(u.y0, r.y0), std::max(u.x1, r.x1), std::max(u.y1, r.y1)};
  }

  auto distribute = [&](bool horizontal) {
    const std::size_t n = rects.size();
    if (n < 3) return;
    std::vector<double> centre(n);
    for (std::size_t i = 0; i < n; ++i) centre[i] = horizontal ? cx(rects[i]) : cy(rects[i]);
    std::vector<std::size_t> order(n);
    for (std::size_t i = 0; i < n; ++i) order[i] = i;
    std::stable_sort(order.begin(), order.end(), [&](std::size_t l, std::size_t r) {
      return std::strong_order(centre[l], centre[r]) < 0;
    });
    const double c0 = centre[order.front()];
    const double span = centre[order.back()] - c0;
    for (std::size_t j = 0; j < n; ++j) {
      const double target = c0 + span * static_cast<double>(j) / static_cast<double>(n - 1);
      const double d = target - centre[order[j]];
      out[order[j]] = horizontal ? Offset{d, 0} : Offset{0, d};
    }
  };

  for (std::size_t i = 0; i < rects.size(); ++i) {
    const obj::Rect& r = rects[i];
    switch (mode) {
      case ArrangeMode::AlignLeft: out[i] = {a.x0 - r.x0, 0}; break;
      case ArrangeMode::AlignRight: out[i] = {a.x1 - r.x1, 0}; break;
      case ArrangeMode::AlignTop: out[i] = {0, a.y1 - r.y1}; break;
      case ArrangeMode::AlignBottom: out[i] = {0, a.y0 - r.y0}; break;
      case ArrangeMode::AlignVertical: out[i] = {cx(a) - cx(r), 0}; break;
      case ArrangeMode::AlignHorizontal: out[i] = {0, cy(a) - cy(r)}; break;
      case ArrangeMode::CenterHorizontal: out[i] = {cx(p) - cx(u), 0}; break;
      case ArrangeMode::CenterVertical: out[i] = {0, cy(p) - cy(u)}; break;
      case ArrangeMode::CenterBoth: out[i] = {cx(p) - cx(u), cy(p) - cy(u)}; break;
      case ArrangeMode::DistributeHorizontal:
      case ArrangeMode::DistributeVertical: break;
    }
  }
  if (mode == ArrangeMode::DistributeHorizontal) distribute(true);
  if (mode == ArrangeMode::DistributeVertical) distribute(false);
  return out;
}

// ---- image comments ----

namespace {

constexpr std::int64_t kHidden = 2;
constexpr std::int64_t kPrint = 4;
constexpr std::int64_t kLocked = 128;

std::optional<double> number(const Object* o) {
  if (!o) return std::nullopt;
  if (const auto* i = o->as_int()) return static_cast<double>(*i);
  if (const auto* r = o->as_real()) return *r;
  return std::nullopt;
}

std::optional<std::int64_t> flags_of(const Dict& d) {
  const auto n = number(d.get("F"));
  if (!n || !std::isfinite(*n) || std::abs(*n) > 9e18) return std::nullopt;
  return static_cast<std::int64_t>(*n);
}

}  // namespace

bool is_image_annotation(const annot::Annotation& a) {
  return a.subtype == "Stamp" && a.intent == std::optional<std::string>("StampImage");
}

ImageStyle image_style(const Dict& annot) {
  ImageStyle s;
  s.opacity = number(annot.get("CA")).value_or(1);
  if (const Object* bs = annot.get("BS"); bs && bs->as_dict()) s.border_width = number(bs->as_dict()->get("W")).value_or(0);
  if (const Object* c = annot.get("C"); c && c->as_array()) {
    const auto n = numbers(*c->as_array());
    if (n.size() == 3) s.border_color = {n[0], n[1], n[2]};
  }
  const std::int64_t f = flags_of(annot).value_or(0);
  s.locked = (f & kLocked) != 0;
  s.hidden = (f & kHidden) != 0;
  return s;
}

void apply_image_style(Dict& annot, const ImageStyle& style) {
  if (style.opacity < 1) annot.set("CA", Object(std::max(style.opacity, 0.0)));
  else annot.remove("CA");
  annot.set("BS", Object(Dict().with("W", Object(style.border_width)).with("S", Object::name("S"))));
  if (style.border_width > 0) {
    annot.set("C", Object::reals(std::span<const double>(style.border_color)));
  } else {
    annot.remove("C");
  }
  std::int64_t f = flags_of(annot).value_or(kPrint);
  f &= ~(kLocked | kHidden);
  if (style.locked) f |= kLocked;
  if (style.hidden) f |= kHidden;
  annot.set("F", Object(f));
}

obj::Stream image_appearance(const obj::Rect& rect, ObjRef image, const ImageStyle& style) {
  const obj::Rect r = normalised(rect);
  const double w = r.x1 - r.x0, h = r.y1 - r.y0;
  appearance::Builder b;
  // Viewers ignore the annotation's CA when it has an appearance: the form carries it too.
  if (style.opacity < 1) b.opacity(std::max(style.opacity, 0.0), false);
  b.op("q " + fmt(w) + " 0 0 " + fmt(h) + " " + fmt(r.x0) + " " + fmt(r.y0) + " cm /Im0 Do Q");
  const double bw = style.border_width;
  if (bw > 0) {
    const std::vector<double> colour(style.border_color.begin(), style.border_color.end());
    b.op(appearance::color_op(colour, true) + " " + fmt(bw) + " w " + fmt(r.x0 + bw / 2) + " " + fmt(r.y0 + bw / 2) +
         " " + fmt(std::max(w - bw, 0.0)) + " " + fmt(std::max(h - bw, 0.0)) + " re S");
  }
  Dict resources = Dict().with("XObject", Object(Dict().with("Im0", Object(image))));
  if (!b.ext_gstates.empty()) resources.set("ExtGState", Object(std::move(b.ext_gstates)));
  return form_stream(form_dict(r, std::move(resources)), b.content);
}

std::expected<ObjRef, Error> add_image_annotation(edit::Edit& e, std::size_t page, const obj::Rect& rect,
                                                  std::span<const std::uint8_t> rgba, std::uint32_t width,
                                                  std::uint32_t height, bool keep_proportions,
                                                  const ImageStyle& style, std::string_view author,
                                                  std::string_view contents) {
  // Fail before storing anything when the page is missing.
  (void)TRY(e.page_dict(page));
  obj::Rect placed = normalised(rect);
  const double rw = placed.x1 - placed.x0, rh = placed.y1 - placed.y0;
  if (keep_proportions && width > 0 && height > 0 && rw > 0 && rh > 0) {
    const double scale = std::min(rw / width, rh / height);
    const double w = width * scale, h = height * scale;
    const double x0 = placed.x0 + (rw - w) / 2, y0 = placed.y0 + (rh - h) / 2;
    placed = {x0, y0, x0 + w, y0 + h};
  }
  auto xobject = images::image_xobject(rgba, width, height);
  if (xobject.mask) {
    const ObjRef mask = e.update().alloc();
    e.update().set(mask, Object(std::move(*xobject.mask)));
    xobject.image.dict.set("SMask", Object(mask));
  }
  const ObjRef image = e.update().alloc();
  e.update().set(image, Object(std::move(xobject.image)));
  const ObjRef form = e.update().alloc();
  e.update().set(form, Object(image_appearance(placed, image, style)));

  Dict d = Dict()
               .with("Subtype", Object::name("Stamp"))
               .with("IT", Object::name("StampImage"))
               .with("Rect", Object::rect(placed))
               .with("T", text_string(author))
               .with("Subj", text_string("Image"))
               .with("Contents", text_string(contents))
               .with("AP", Object(Dict().with("N", Object(form))));
  apply_image_style(d, style);
  return edit::add_annotation(e, page, std::move(d));
}

std::expected<void, Error> set_image_style(edit::Edit& e, ObjRef annot, const ImageStyle& style) {
  auto d = e.dict(annot);
  if (!d) return std::unexpected(Error::malformed("annotation not found"));
  const auto rect = rect_of(*d);
  if (!rect) return std::unexpected(Error::malformed("annotation has no rectangle"));
  auto image = [&]() -> std::optional<ObjRef> {
    const Object* ap = d->get("AP");
    if (!ap || !ap->as_dict()) return std::nullopt;
    const Object* n = ap->as_dict()->get("N");
    if (!n) return std::nullopt;
    std::optional<Dict> form;
    if (const ObjRef* r = n->as_ref()) form = e.dict(*r);
    else if (const Dict* direct = n->as_dict()) form = *direct;
    else if (const obj::Stream* s = n->as_stream()) form = s->dict;
    if (!form) return std::nullopt;
    const Object* res = form->get("Resources");
    if (!res || !res->as_dict()) return std::nullopt;
    const Object* xo = res->as_dict()->get("XObject");
    if (!xo || !xo->as_dict()) return std::nullopt;
    const Object* im = xo->as_dict()->get("Im0");
    if (!im || !im->as_ref()) return std::nullopt;
    return *im->as_ref();
  }();
  if (!image) return std::unexpected(Error::unsupported("this annotation's image cannot be found"));
  d->set("AP", Object(Dict().with("N", Object(image_appearance(*rect, *image, style)))));
  apply_image_style(*d, style);
  d->set("M", Object::string(textstr::now_pdf_date()));
  e.update().set(annot, Object(std::move(*d)));
  return {};
}

// ---- tick marks ----

namespace {

double helvetica_bold_sum(std::string_view text) {
  double sum = 0;
  for (const char c : text) sum += metrics::StdFont(metrics::StdFont::HelveticaBold).char_width(static_cast<unsigned char>(c));
  return sum;
}

constexpr double kKappa = 0.55228475;

std::string ellipse_path(double cx, double cy, double rx, double ry) {
  auto pt = [](double x, double y) { return fmt(x) + " " + fmt(y); };
  std::string s = pt(cx + rx, cy) + " m ";
  s += pt(cx + rx, cy + kKappa * ry) + " " + pt(cx + kKappa * rx, cy + ry) + " " + pt(cx, cy + ry) + " c ";
  s += pt(cx - kKappa * rx, cy + ry) + " " + pt(cx - rx, cy + kKappa * ry) + " " + pt(cx - rx, cy) + " c ";
  s += pt(cx - rx, cy - kKappa * ry) + " " + pt(cx - kKappa * rx, cy - ry) + " " + pt(cx, cy - ry) + " c ";
  s += pt(cx + kKappa * rx, cy - ry) + " " + pt(cx + rx, cy - kKappa * ry) + " " + pt(cx + rx, cy) + " c";
  return s;
}

}  // namespace

std::string TickMark::label() const {
  std::string g;
  switch (glyph) {
    case TickGlyph::Check: g = "\u2713"; break;
    case TickGlyph::Cross: g = "\u2717"; break;
    case TickGlyph::Dot: g = "\u2022"; break;
    case TickGlyph::Asterisk: g = "*"; break;
    case TickGlyph::Question: g = "?"; break;
    case TickGlyph::Text: g = custom; break;
  }
  switch (enclosure) {
    case Enclosure::Circle: return "(" + g + ")";
    case Enclosure::Square: return "[" + g + "]";
    case Enclosure::None: break;
  }
  return g;
}

std::string TickMark::text() const {
  if (glyph == TickGlyph::Question) return "?";
  std::string out;
  if (glyph != TickGlyph::Text) return out;
  // Bytes of multi-byte UTF-8 characters are all at or above 0x80, so a byte test keeps
  // exactly the printable ASCII characters.
  for (const char c : custom) {
    if (c >= 32 && c <= 126 && out.size() < 4) out.push_back(c);
  }
  return out;
}

obj::Rect tick_mark_rect(const TickMark& mark, const Color&, double x, double y, double size) {
  double width = size;
  if (mark.glyph == TickGlyph::Text) {
    const std::string t = mark.text();
    if (t.size() >= 2) {
      const double f = size * (mark.enclosure == Enclosure::None ? 0.62 : 0.5);
      width = std::max(size, 0.45 * size + f * helvetica_bold_sum(t) / 1000);
    }
  }
  return {x - width / 2, y - size / 2, x + width / 2, y + size / 2};
}

obj::Dict tick_mark(const TickMark& mark, const Color& color, std::string_view author, double x, double y,
                    double size, double opacity) {
  const obj::Rect rect = tick_mark_rect(mark, color, x, y, size);
  opacity = std::clamp(opacity, 0.0, 1.0);
  Dict d = Dict()
      .with("Subtype", Object::name("Stamp"))
      .with("Name", Object::name("TickMark"))
      .with("Rect", Object::rect(rect))
      .with("C", Object::reals(std::span<const double>(color)))
      .with("T", text_string(author))
      .with("Subj", text_string("Tick Mark"))
      .with("Contents", text_string(mark.label()))
      .with("AP", Object(Dict().with("N", Object(tick_mark_appearance(mark, rect, color, opacity)))));
  if (opacity < 1) d.set("CA", Object(opacity));
  return d;
}

obj::Stream tick_mark_appearance(const TickMark& mark, const obj::Rect& rect, const Color& color,
                                 double opacity) {
  const obj::Rect r = normalised(rect);
  const double w = r.x1 - r.x0, h = r.y1 - r.y0, s = std::min(w, h);
  const double cx = (r.x0 + r.x1) / 2, cy = (r.y0 + r.y1) / 2;
  const bool enclosed = mark.enclosure != Enclosure::None;
  const double k = enclosed ? 0.72 : 1;
  auto pt = [&](double fx, double fy) { return fmt(cx + (fx - 0.5) * s * k) + " " + fmt(cy + (fy - 0.5) * s * k); };
  const std::vector<double> c(color.begin(), color.end());

  appearance::Builder b;
  b.opacity(std::clamp(opacity, 0.0, 1.0), false);
  b.op(appearance::color_op(c, true) + " " + appearance::color_op(c, false) + " 1 J 1 j");
  const double lw = 0.07 * s;
  if (mark.enclosure == Enclosure::Circle) {
    b.op(fmt(lw) + " w " + ellipse_path(cx, cy, w / 2 - lw, h / 2 - lw) + " S");
  } else if (mark.enclosure == Enclosure::Square) {
    b.op(fmt(lw) + " w " + fmt(r.x0 + lw) + " " + fmt(r.y0 + lw) + " " + fmt(w - 2 * lw) + " " + fmt(h - 2 * lw) +
         " re S");
  }
  bool text_mark = false;
  switch (mark.glyph) {
    case TickGlyph::Check:
      b.op(fmt(0.13 * k * s) + " w " + pt(0.14, 0.52) + " m " + pt(0.4, 0.22) + " l " + pt(0.88, 0.84) + " l S");
      break;
    case TickGlyph::Cross:
      b.op(fmt(0.12 * k * s) + " w " + pt(0.2, 0.2) + " m " + pt(0.8, 0.8) + " l S " + pt(0.2, 0.8) + " m " +
           pt(0.8, 0.2) + " l S");
      break;
    case TickGlyph::Dot: {
      const double rr = 0.2 * k * s;
      b.op(ellipse_path(cx, cy, rr, rr) + " f");
      break;
    }
    case TickGlyph::Asterisk: {
      const double d = 0.36 * std::cos(std::numbers::pi / 6);
      b.op(fmt(0.1 * k * s) + " w " + pt(0.5, 0.14) + " m " + pt(0.5, 0.86) + " l " + pt(0.5 + d, 0.32) + " m " +
           pt(0.5 - d, 0.68) + " l " + pt(0.5 + d, 0.68) + " m " + pt(0.5 - d, 0.32) + " l S");
      break;
    }
    case TickGlyph::Question:
    case TickGlyph::Text: text_mark = true; break;
  }
  Dict resources;
  if (text_mark) {
    const std::string t = mark.text();
    double f = (enclosed ? 0.56 : 0.72) * s;
    const double available = w - (enclosed ? 0.4 : 0.1) * s;
    const double sum = helvetica_bold_sum(t);
    const double natural = f * sum / 1000;
    if (natural > available && natural > 0) f *= available / natural;
    b.op("BT /HeBo " + fmt(f) + " Tf " + fmt(cx - f * sum / 2000) + " " + fmt(cy - 0.36 * f) + " Td (" +
         builder::pdf_text(t) + ") Tj ET");
    resources.set("Font", Object(Dict().with("HeBo", Object(Dict::typed("Font")
                                                                   .with("Subtype", Object::name("Type1"))
                                                                   .with("BaseFont", Object::name("Helvetica-Bold"))
                                                                   .with("Encoding", Object::name("WinAnsiEncoding"))))));
  }
  if (!b.ext_gstates.empty()) resources.set("ExtGState", Object(std::move(b.ext_gstates)));
  return form_stream(form_dict(r, std::move(resources)), b.content);
}

// ---- pages placed as stamps ----

std::expected<ImportedForm, Error> import_page_as_form(edit::Edit& e, const document::Document& source,
                                                       std::size_t index) {
  const auto page_ref = source.page_ref(index);
  if (!page_ref) return std::unexpected(Error::no_such_page(index));
  auto page = organize::flattened_page(source, *page_ref);
  if (!page) return std::unexpected(Error::malformed("page"));

  auto box_of = [&](const char* key) -> std::optional<obj::Rect> {
    const Object* v = page->get(key);
    if (!v || !v->as_array()) return std::nullopt;
    const auto n = numbers(*v->as_array());
    if (n.size() != 4) return std::nullopt;
    return normalised({n[0], n[1], n[2], n[3]});
  };
  const obj::Rect box = box_of("CropBox").or_else([&] { return box_of("MediaBox"); }).value_or(obj::Rect{0, 0, 612, 792});

  // Content first, so that a page that cannot be imported stores nothing.
  std::vector<ObjRef> parts;
  if (const Object* c = page->get("Contents")) {
    if (const ObjRef* r = c->as_ref()) parts.push_back(*r);
    else if (const Array* a = c->as_array()) {
      for (const Object& o : *a) {
        if (const ObjRef* r = o.as_ref()) parts.push_back(*r);
      }
    }
  }
  const std::size_t limit = static_cast<std::size_t>(limits::application_limits().max_stream_bytes);
  obj::Bytes content;
  for (const ObjRef r : parts) {
    const std::size_t left = limit - std::min(limit, content.size());
    auto data = source.stream_data(r, left);
    if (!data) {
      const std::string* why = data.error().text();
      if (why && why->find("exceeds the limit") != std::string::npos) {
        return std::unexpected(Error::malformed("page content is too large"));
      }
      continue;
    }
    content.insert(content.end(), data->begin(), data->end());
    content.push_back('\n');
  }

  organize::Copier copier(source);
  // An indirect /Resources (as pdfTeX writes it) is copied as the object it names.
  Object resources = Object(Dict());
  if (const Object* res = page->get("Resources")) {
    Object copied = copier.copy_obj(e.update(), *res);
    if (copied.as_dict() || copied.as_ref()) resources = std::move(copied);
  }

  // A turned page is stamped as it is shown: the Matrix turns the form and the box returned
  // is the turned one, starting at the origin.
  std::int64_t rotate = 0;
  if (const Object* rot = page->get("Rotate"); rot && rot->as_int()) rotate = ((*rot->as_int() % 360) + 360) % 360;
  const double w = box.x1 - box.x0, h = box.y1 - box.y0;
  std::optional<std::array<double, 6>> matrix;
  obj::Rect shown = box;
  switch (rotate) {
    case 90: matrix = {0, -1, 1, 0, -box.y0, box.x1}; shown = {0, 0, h, w}; break;
    case 180: matrix = {-1, 0, 0, -1, box.x1, box.y1}; shown = {0, 0, w, h}; break;
    case 270: matrix = {0, 1, -1, 0, box.y1, -box.x0}; shown = {0, 0, h, w}; break;
    default: break;
  }
  Dict form = form_dict(box, Dict());
  form.set("Resources", std::move(resources));
  if (matrix) form.set("Matrix", Object::reals(std::span<const double>(*matrix)));
  const ObjRef ref = e.update().alloc();
  e.update().set(ref, Object(obj::Stream::deflated(std::move(form), content)));
  return ImportedForm{ref, shown};
}

obj::Stream placed_form(const obj::Rect& rect, ObjRef form, const obj::Rect& b) {
  const obj::Rect r = normalised(rect);
  const double sx = (r.x1 - r.x0) / std::max(b.x1 - b.x0, 0.000001);
  const double sy = (r.y1 - r.y0) / std::max(b.y1 - b.y0, 0.000001);
  const double tx = r.x0 - b.x0 * sx, ty = r.y0 - b.y0 * sy;
  const std::string content = "q " + fmt(sx) + " 0 0 " + fmt(sy) + " " + fmt(tx) + " " + fmt(ty) + " cm /S0 Do Q";
  return form_stream(form_dict(r, Dict().with("XObject", Object(Dict().with("S0", Object(form))))), content);
}

// ---- area highlights ----

obj::Dict area_highlight(const obj::Rect& rect, const Color& color, std::string_view author, double opacity) {
  const obj::Rect r = normalised(rect);
  const std::array<double, 8> quad{r.x0, r.y1, r.x1, r.y1, r.x0, r.y0, r.x1, r.y0};
  Dict d = Dict()
               .with("Subtype", Object::name("Highlight"))
               .with("Rect", Object::rect(r))
               .with("QuadPoints", Object::reals(std::span<const double>(quad)))
               .with("C", Object::reals(std::span<const double>(color)))
               .with("T", text_string(author))
               .with("Subj", text_string("Area Highlight"));
  if (opacity < 1) d.set("CA", Object(opacity));
  return d;
}

}  // namespace quorsel_core::comment_ops
