#include "core/organize/page_tools.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <utility>

#include "core/annot/annot_edit.h"
#include "core/organize/organize.h"
#include "core/syntax/textstr.h"
#include "core/syntax/try.h"
#include "core/write/builder.h"

namespace quorsel_core::pagetools {

using obj::Array;
using obj::Dict;
using obj::Object;
using obj::ObjRef;

namespace {

std::optional<double> number(const Object& o) {
  if (const auto* i = o.as_int()) return static_cast<double>(*i);
  if (const auto* r = o.as_real()) return *r;
  return std::nullopt;
}

std::optional<ObjRef> ref_entry(const Dict& d, std::string_view key) {
  const Object* v = d.get(key);
  const ObjRef* r = v ? v->as_ref() : nullptr;
  return r ? std::optional<ObjRef>(*r) : std::nullopt;
}

template <std::size_t N>
bool one_of(std::string_view key, const std::array<std::string_view, N>& keys) {
  return std::find(keys.begin(), keys.end(), key) != keys.end();
}

void store(edit::Edit& edit, ObjRef ref, Dict dict) {
  edit.update().set(ref, Object(std::move(dict)));
}

}  // namespace

// Splits an object that is both a field and its widget into the field (keeping the number)
// and a new widget, so that a copied page can add a further widget to the same field.
// Returns the new widget's reference.
ObjRef split_merged_widget(edit::Edit& edit, ObjRef merged, const Dict& dict, ObjRef page) {
  static constexpr std::array<std::string_view, 14> kFieldKeys = {
      "I", "T", "V", "FT", "TU", "TM", "Ff", "DV", "TI", "SV", "Opt", "Lock", "MaxLen", "Parent"};
  // The additional actions that belong to the field: calculate, format, keystroke, validate.
  static constexpr std::array<std::string_view, 4> kFieldActions = {"C", "F", "K", "V"};
  Dict field, widget;
  for (const auto& [key, value] : dict) {
    if (one_of(key, kFieldKeys)) {
      field.set(key, value);
    } else if (key == "AA") {
      const Dict* aa = value.as_dict();
      if (!aa) {
        field.set(key, value);
        continue;
      }
      Dict field_aa, widget_aa;
      for (const auto& [trigger, action] : *aa) (one_of(trigger, kFieldActions) ? field_aa : widget_aa).set(trigger, action);
      if (!field_aa.empty()) field.set("AA", Object(std::move(field_aa)));
      if (!widget_aa.empty()) widget.set("AA", Object(std::move(widget_aa)));
    } else {
      widget.set(key, value);
    }
  }
  // The field's text settings stay readable where a viewer looks for them on either object.
  for (std::string_view key : {"DA", "Q", "DS", "RV"})
    if (const Object* v = dict.get(key)) field.set(key, *v);
  const ObjRef w = edit.update().alloc();
  field.set("Kids", Object(Array{Object(w)}));
  widget.set("Parent", Object(merged));
  widget.set("P", Object(page));
  store(edit, merged, std::move(field));
  store(edit, w, std::move(widget));
  return w;
}

void split_merged_widgets(edit::Edit& edit, ObjRef page) {
  std::vector<std::pair<ObjRef, ObjRef>> replaced;
  for (const ObjRef a : current_annots(edit, page)) {
    auto d = edit.dict(a);
    if (!d || d->get_name("Subtype") != "Widget" || !d->contains("T")) continue;
    replaced.emplace_back(a, split_merged_widget(edit, a, *d, page));
  }
  if (replaced.empty()) return;
  auto page_dict = edit.dict(page);
  if (!page_dict) return;
  std::vector<Object> annots = resolve_array(edit, page_dict->get("Annots") ? *page_dict->get("Annots") : Object());
  for (Object& o : annots)
    if (const ObjRef* r = o.as_ref())
      for (const auto& [old_ref, widget] : replaced)
        if (*r == old_ref) o = Object(widget);
  page_dict->set("Annots", Object(std::move(annots)));
  store(edit, page, std::move(*page_dict));
}

namespace {

// One copy of the page under a new number: annotations of its own, everything else shared.
std::expected<ObjRef, Error> copy_of_page(edit::Edit& edit, ObjRef page) {
  auto copy = organize::flattened_page(edit, page);
  if (!copy) return std::unexpected(Error::malformed("page"));
  const ObjRef target = edit.update().alloc();
  copy->remove("Annots");
  copy->remove("StructParents");

  Array annots;
  std::vector<std::pair<ObjRef, ObjRef>> popups;  // (copied annotation, its source pop-up)
  for (const ObjRef a : current_annots(edit, page)) {
    auto d = edit.dict(a);
    // Pop-ups come back with their parents, below.
    if (!d || d->get_name("Subtype") == "Popup") continue;
    const ObjRef copied = edit.update().alloc();
    d->set("P", Object(target));
    d->remove("StructParent");
    d->set("NM", Object::string(textstr::encode(edit::unique_name())));
    if (d->get_name("Subtype") == "Widget")
      if (auto parent = ref_entry(*d, "Parent"))
        if (auto field = edit.dict(*parent)) {
          const Object* kids_value = field->get("Kids");
          std::vector<Object> kids = kids_value ? resolve_array(edit, *kids_value) : std::vector<Object>{};
          kids.emplace_back(copied);
          field->set("Kids", Object(std::move(kids)));
          store(edit, *parent, std::move(*field));
        }
    if (auto popup = d->remove("Popup"))
      if (const ObjRef* r = popup->as_ref()) popups.emplace_back(copied, *r);
    store(edit, copied, std::move(*d));
    annots.emplace_back(copied);
  }
  for (const auto& [copied, source_popup] : popups) {
    auto p = edit.dict(source_popup);
    if (!p) continue;
    const ObjRef fresh = edit.update().alloc();
    p->set("Parent", Object(copied));
    p->set("P", Object(target));
    store(edit, fresh, std::move(*p));
    if (auto parent = edit.dict(copied)) {
      parent->set("Popup", Object(fresh));
      store(edit, copied, std::move(*parent));
    }
    annots.emplace_back(fresh);
  }
  if (!annots.empty()) copy->set("Annots", Object(std::move(annots)));
  copy->set("Type", Object::name("Page"));
  store(edit, target, std::move(*copy));
  return target;
}

obj::Rect map_rect(const obj::Rect& r, const Matrix& m) {
  const double ax = m[0] * r.x0 + m[2] * r.y0 + m[4], ay = m[1] * r.x0 + m[3] * r.y0 + m[5];
  const double bx = m[0] * r.x1 + m[2] * r.y1 + m[4], by = m[1] * r.x1 + m[3] * r.y1 + m[5];
  return {std::min(ax, bx), std::min(ay, by), std::max(ax, bx), std::max(ay, by)};
}

// The numbers of the array mapped pairwise as points; an unpaired last number stays.
Array map_points(const Array& in, const Matrix& m) {
  std::vector<double> values;
  for (const Object& o : in)
    if (auto v = number(o)) values.push_back(*v);
  Array out;
  out.reserve(values.size());
  std::size_t i = 0;
  for (; i + 1 < values.size(); i += 2) {
    const double x = values[i], y = values[i + 1];
    out.emplace_back(m[0] * x + m[2] * y + m[4]);
    out.emplace_back(m[1] * x + m[3] * y + m[5]);
  }
  if (i < values.size()) out.emplace_back(values[i]);
  return out;
}

}  // namespace

std::optional<obj::Rect> page_box(const Dict& dict, std::string_view key) {
  const Object* v = dict.get(key);
  const Array* a = v ? v->as_array() : nullptr;
  if (!a) return std::nullopt;
  std::vector<double> n;
  for (const Object& o : *a)
    if (auto x = number(o)) n.push_back(*x);
  if (n.size() != 4) return std::nullopt;
  return obj::Rect{std::min(n[0], n[2]), std::min(n[1], n[3]), std::max(n[0], n[2]), std::max(n[1], n[3])};
}

std::vector<Object> resolve_array(const edit::Edit& edit, const Object& value) {
  if (const Array* a = value.as_array()) return *a;
  if (const ObjRef* r = value.as_ref())
    if (auto o = edit.object(*r))
      if (Array* a = o->as_array()) return std::move(*a);
  return {};
}

std::vector<ObjRef> current_annots(const edit::Edit& edit, ObjRef page) {
  std::vector<ObjRef> out;
  auto dict = edit.dict(page);
  const Object* annots = dict ? dict->get("Annots") : nullptr;
  if (!annots) return out;
  for (const Object& o : resolve_array(edit, *annots))
    if (const ObjRef* r = o.as_ref()) out.push_back(*r);
  return out;
}

std::string num(double value) {
  if (!std::isfinite(value)) return "0";
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.4f", value);
  std::string s(buf);
  while (!s.empty() && s.back() == '0') s.pop_back();
  if (!s.empty() && s.back() == '.') s.pop_back();
  return s;
}

std::expected<std::vector<std::size_t>, Error> duplicate_pages(edit::Edit& edit, std::span<const std::size_t> pages,
                                                               std::size_t copies) {
  std::vector<ObjRef> list = organize::page_refs(edit);
  std::vector<std::size_t> chosen;
  for (const std::size_t i : pages)
    if (i < list.size()) chosen.push_back(i);
  std::sort(chosen.begin(), chosen.end());
  chosen.erase(std::unique(chosen.begin(), chosen.end()), chosen.end());
  copies = std::max<std::size_t>(copies, 1);

  // Last to first, so that an insertion never shifts a page still to be done.
  for (auto it = chosen.rbegin(); it != chosen.rend(); ++it) {
    const ObjRef page = list[*it];
    split_merged_widgets(edit, page);
    std::vector<ObjRef> added;
    for (std::size_t c = 0; c < copies; ++c) added.push_back(TRY(copy_of_page(edit, page)));
    list.insert(list.begin() + static_cast<std::ptrdiff_t>(*it) + 1, added.begin(), added.end());
  }
  TRY(organize::rewrite_page_tree(edit, list));

  std::vector<std::size_t> out;
  out.reserve(chosen.size() * copies);
  for (std::size_t k = 0; k < chosen.size(); ++k)
    for (std::size_t c = 1; c <= copies; ++c) out.push_back(chosen[k] + k * copies + c);
  return out;
}

std::expected<void, Error> resize_pages(edit::Edit& edit, std::span<const std::size_t> pages, bool keep_size,
                                        double width, double height) {
  for (const std::size_t index : pages) {
    const std::optional<ObjRef> ref = edit.page_ref(index);
    if (!ref) return std::unexpected(Error::no_such_page(index));
    std::optional<Dict> page = edit.dict(*ref);
    if (!page || !page->contains("MediaBox")) {
      // The size is inherited: read it flattened, and keep the page where it hangs.
      std::optional<Object> parent;
      if (page)
        if (const Object* p = page->get("Parent")) parent = *p;
      page = organize::flattened_page(edit, *ref);
      if (!page) return std::unexpected(Error::no_such_page(index));
      if (parent) page->set("Parent", std::move(*parent));
    }

    const obj::Rect box = page_box(*page, "CropBox").or_else([&] { return page_box(*page, "MediaBox"); })
                              .value_or(obj::Rect{0, 0, 612, 792});
    const double bw = box.x1 - box.x0, bh = box.y1 - box.y0;
    std::int64_t rotate = 0;
    if (const Object* r = page->get("Rotate")) {
      if (const auto* i = r->as_int()) rotate = *i % 360;
      else if (const auto* d = r->as_real(); d && std::isfinite(*d)) rotate = static_cast<std::int64_t>(std::fmod(*d, 360.0));
    }
    if (rotate < 0) rotate += 360;
    const bool turned = rotate == 90 || rotate == 270;
    const double w = turned ? height : width, h = turned ? width : height;

    double s = 1;
    if (!keep_size) {
      const double sx = w / bw, sy = h / bh;
      s = std::isnan(sx) ? sy : std::isnan(sy) ? sx : std::min(sx, sy);
    }
    // An empty or unreadable box has nothing to fit: leave the content at its size.
    const bool finite = std::isfinite(box.x0) && std::isfinite(box.y0) && std::isfinite(box.x1) && std::isfinite(box.y1);
    if (!std::isfinite(s) || !finite) s = 1;
    const double tx = (w - bw * s) * 0.5 - box.x0 * s;
    const double ty = (h - bh * s) * 0.5 - box.y0 * s;

    const ObjRef prefix = edit.update().alloc();
    const std::string cm = "q " + num(s) + " 0 0 " + num(s) + " " + num(tx) + " " + num(ty) + " cm\n";
    edit.update().set(prefix, Object(obj::Stream{Dict{}, obj::Bytes(cm.begin(), cm.end())}));
    const ObjRef suffix = edit.update().alloc();
    static constexpr std::string_view kRestore = "\nQ\n";
    edit.update().set(suffix, Object(obj::Stream{Dict{}, obj::Bytes(kRestore.begin(), kRestore.end())}));

    Array contents{Object(prefix)};
    if (const Object* c = page->get("Contents")) {
      if (const Array* a = c->as_array()) {
        contents.insert(contents.end(), a->begin(), a->end());
      } else if (const ObjRef* r = c->as_ref()) {
        auto target = edit.object(*r);
        if (target && target->as_array()) {
          for (const Object& e : *target->as_array()) contents.push_back(e);
        } else {
          contents.emplace_back(*r);
        }
      }
    }
    contents.emplace_back(suffix);
    page->set("Contents", Object(std::move(contents)));
    page->set("MediaBox", Object::rect({0, 0, w, h}));
    for (std::string_view key : {"CropBox", "BleedBox", "TrimBox", "ArtBox"}) page->remove(key);

    const Matrix m{s, 0, 0, s, tx, ty};
    if (const Object* annots = page->get("Annots"))
      for (const Object& a : resolve_array(edit, *annots))
        if (const ObjRef* r = a.as_ref())
          if (auto d = edit.dict(*r)) {
            transform_annotation(*d, m);
            store(edit, *r, std::move(*d));
          }
    store(edit, *ref, std::move(*page));
  }
  return {};
}

void transform_annotation(Dict& annot, const Matrix& m) {
  if (auto r = page_box(annot, "Rect")) annot.set("Rect", Object::rect(map_rect(*r, m)));
  for (std::string_view key : {"QuadPoints", "Vertices", "L", "CL"})
    if (Object* v = annot.get_mut(key))
      if (const Array* a = v->as_array()) *v = Object(map_points(*a, m));
  if (Object* ink = annot.get_mut("InkList"))
    if (Array* strokes = ink->as_array())
      for (Object& stroke : *strokes)
        stroke = stroke.as_array() ? Object(map_points(*stroke.as_array(), m)) : Object(Array{});
  const double k = std::sqrt(std::fabs(m[0] * m[3] - m[1] * m[2]));
  if (std::fabs(k - 1) > 0.000001)
    if (Object* bs = annot.get_mut("BS"))
      if (Dict* d = bs->as_dict())
        if (const Object* w = d->get("W"))
          if (auto width = number(*w)) d->set("W", Object(k * *width));
}

std::expected<obj::Bytes, Error> assemble(std::span<const document::Document> documents,
                                          std::span<const std::pair<std::size_t, std::size_t>> order) {
  builder::PdfBuilder out;
  std::vector<organize::Copier> copiers;
  copiers.reserve(documents.size());
  for (const document::Document& d : documents) copiers.emplace_back(d);

  // All pages registered before the first copy: links between taken pages survive.
  std::vector<ObjRef> targets;
  targets.reserve(order.size());
  for (const auto& [d, i] : order) {
    if (d >= documents.size()) return std::unexpected(Error::unsupported("no such document"));
    const std::optional<ObjRef> page = documents[d].page_ref(i);
    if (!page) return std::unexpected(Error::no_such_page(i));
    const ObjRef target = out.alloc();
    copiers[d].map.insert_or_assign(*page, target);
    targets.push_back(target);
  }
  for (std::size_t k = 0; k < order.size(); ++k) {
    const auto& [d, i] = order[k];
    Dict page = TRY(copiers[d].copy_page(out, i, targets[k]));
    TRY(out.set_page(targets[k], std::move(page)));
  }
  return std::move(out).finish_with(Dict{}, std::nullopt, std::nullopt);
}

std::expected<obj::Bytes, Error> interleave(const document::Document& front, const document::Document& back,
                                            bool reverse) {
  const std::size_t n = front.page_count(), m = back.page_count();
  std::vector<std::pair<std::size_t, std::size_t>> order;
  order.reserve(n + m);
  for (std::size_t i = 0; i < std::max(n, m); ++i) {
    if (i < n) order.emplace_back(0, i);
    if (i < m) order.emplace_back(1, reverse ? m - 1 - i : i);
  }
  const document::Document both[] = {front, back};
  return assemble(both, order);
}

}  // namespace quorsel_core::pagetools
