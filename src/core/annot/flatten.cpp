#include "core/annot/flatten.h"

#include <algorithm>
#include <cmath>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "core/annot/appearance.h"
#include "core/organize/organize.h"

namespace quorsel_core::flatten {

namespace {

using obj::Array;
using obj::Dict;
using obj::Object;
using obj::ObjRef;

constexpr unsigned kMaxFieldDepth = 32;

enum class Choice { Keep, Drop, Flatten };

Choice choose(std::string_view subtype, const Dict& annot, std::uint8_t mode) {
  switch (mode) {
    case 0:
      if (subtype == "Link") return Choice::Keep;
      if (subtype == "Popup") return Choice::Drop;
      return Choice::Flatten;
    case 1:
      return subtype == "Widget" ? Choice::Flatten : Choice::Keep;
    case 2:
      if (subtype == "Widget" || subtype == "Link") return Choice::Keep;
      if (subtype == "Popup") return Choice::Drop;
      return Choice::Flatten;
    default: {
      const auto name = annot.get_name("Name");
      const bool fill_sign = subtype == "Stamp" && name && (*name == "FSSignature" || *name == "FSInitials");
      return fill_sign ? Choice::Flatten : Choice::Keep;
    }
  }
}

std::vector<double> numbers(const Object* o) {
  std::vector<double> out;
  const Array* a = o ? o->as_array() : nullptr;
  if (!a) return out;
  for (const Object& v : *a) {
    if (const auto* i = v.as_int()) out.push_back(static_cast<double>(*i));
    else if (const auto* r = v.as_real()) out.push_back(*r);
  }
  return out;
}

// A dictionary named by the value: itself, or the object a reference names (a stream's
// dictionary counts).
std::optional<Dict> dict_of(const edit::Edit& e, const Object& value) {
  if (const Dict* d = value.as_dict()) return *d;
  if (const obj::Stream* s = value.as_stream()) return s->dict;
  if (const ObjRef* r = value.as_ref()) return e.dict(*r);
  return std::nullopt;
}

bool drawable(const Dict& annot) {
  const Object* f = annot.get("F");
  if (!f) return true;
  std::int64_t flags = 0;
  if (const auto* i = f->as_int()) flags = *i;
  else if (const auto* r = f->as_real(); r && std::isfinite(*r) && std::abs(*r) < 9e18) flags = static_cast<std::int64_t>(*r);
  return (flags & (2 | 32)) == 0;
}

// The stored normal appearance stream of the annotation, chosen through AS for a state
// dictionary.
std::optional<std::pair<ObjRef, Dict>> stored_appearance(const edit::Edit& e, const Dict& annot) {
  const Object* ap_value = annot.get("AP");
  if (!ap_value) return std::nullopt;
  const auto ap = dict_of(e, *ap_value);
  if (!ap) return std::nullopt;
  const Object* n = ap->get("N");
  if (!n) return std::nullopt;
  std::optional<ObjRef> stream_ref;
  auto from_states = [&](const Dict& states) -> std::optional<ObjRef> {
    const auto as = annot.get_name("AS");
    if (!as) return std::nullopt;
    const Object* entry = states.get(*as);
    if (!entry || !entry->as_ref()) return std::nullopt;
    return *entry->as_ref();
  };
  if (const ObjRef* r = n->as_ref()) {
    auto o = e.object(*r);
    if (!o) return std::nullopt;
    if (o->as_stream()) stream_ref = *r;
    else if (const Dict* states = o->as_dict()) stream_ref = from_states(*states);
  } else if (const Dict* states = n->as_dict()) {
    stream_ref = from_states(*states);
  }
  if (!stream_ref) return std::nullopt;
  auto o = e.object(*stream_ref);
  if (!o || !o->as_stream()) return std::nullopt;
  return std::pair{*stream_ref, std::move(o->as_stream()->dict)};
}

// A direct copy of a dictionary entry that may be a reference; empty when it names none.
Dict direct_dict(const edit::Edit& e, const Object* value) {
  if (!value) return Dict();
  if (const Dict* d = value->as_dict()) return *d;
  if (const ObjRef* r = value->as_ref()) return e.dict(*r).value_or(Dict());
  return Dict();
}

// The "cm" operands that map the appearance's transformed BBox onto the rectangle; nothing
// for an empty box.
std::optional<std::array<double, 4>> placement(const Dict& form, const std::vector<double>& rect) {
  const auto b = numbers(form.get("BBox"));
  if (b.size() != 4) return std::nullopt;
  auto m = numbers(form.get("Matrix"));
  if (m.size() != 6) m = {1, 0, 0, 1, 0, 0};
  double min_x = INFINITY, min_y = INFINITY, max_x = -INFINITY, max_y = -INFINITY;
  for (const auto& [x, y] : {std::pair{b[0], b[1]}, {b[2], b[1]}, {b[0], b[3]}, {b[2], b[3]}}) {
    const double tx = m[0] * x + m[2] * y + m[4];
    const double ty = m[1] * x + m[3] * y + m[5];
    min_x = std::min(min_x, tx);
    min_y = std::min(min_y, ty);
    max_x = std::max(max_x, tx);
    max_y = std::max(max_y, ty);
  }
  const double w = max_x - min_x, h = max_y - min_y;
  if (!(w > 0) || !(h > 0)) return std::nullopt;
  const double rx = std::min(rect[0], rect[2]), rw = std::max(rect[0], rect[2]) - rx;
  const double ry = std::min(rect[1], rect[3]), rh = std::max(rect[1], rect[3]) - ry;
  return std::array<double, 4>{rw / w, rh / h, rx - rw * min_x / w, ry - rh * min_y / h};
}

std::size_t flatten_page(edit::Edit& e, ObjRef page_ref, std::uint8_t mode, std::vector<ObjRef>& widgets,
                         std::span<const ObjRef> keep) {
  auto working = organize::flattened_page(e.document(), page_ref);
  if (!working) return 0;
  if (auto current = e.dict(page_ref)) {
    for (const auto& entry : current->entries()) {
      if (entry.key != "Parent") working->set(entry.key, entry.value);
    }
    if (const Object* parent = current->get("Parent")) working->set("Parent", *parent);
  }

  Array annots;
  if (const Object* a = working->get("Annots")) {
    if (const Array* direct = a->as_array()) {
      annots = *direct;
    } else if (const ObjRef* r = a->as_ref()) {
      auto o = e.object(*r);
      if (!o || !o->as_array()) return 0;
      annots = std::move(*o->as_array());
    } else {
      return 0;
    }
  } else {
    return 0;
  }

  // Resources and XObjects as direct copies; names already there are never reused, so a page
  // flattened twice keeps drawing what the first flatten placed.
  Dict resources = direct_dict(e, working->get("Resources"));
  Dict xobjects = direct_dict(e, resources.get("XObject"));
  std::size_t next_name = 0;
  auto free_name = [&] {
    std::string name;
    do {
      name = "Fl" + std::to_string(next_name++);
    } while (xobjects.contains(name));
    return name;
  };

  std::size_t flattened = 0;
  std::size_t placed = 0;
  std::string content = "Q\n";
  Array kept;
  for (const Object& entry : annots) {
    if (const ObjRef* r = entry.as_ref(); r && std::find(keep.begin(), keep.end(), *r) != keep.end()) {
      kept.push_back(entry);
      continue;
    }
    std::optional<Dict> annot;
    if (const ObjRef* r = entry.as_ref()) annot = e.dict(*r);
    else annot = dict_of(e, entry);
    if (!annot) continue;
    const auto subtype = annot->get_name("Subtype").value_or(std::string_view{});
    const Choice choice = choose(subtype, *annot, mode);
    if (choice == Choice::Keep) {
      kept.push_back(entry);
      continue;
    }
    if (choice == Choice::Drop) continue;

    const auto rect = numbers(annot->get("Rect"));
    if (drawable(*annot) && rect.size() == 4) {
      auto ap = stored_appearance(e, *annot);
      if (!ap) {
        if (auto generated = appearance::generate(*annot)) {
          const ObjRef ref = e.update().alloc();
          Dict d = generated->dict;
          e.update().set(ref, Object(std::move(*generated)));
          ap = std::pair{ref, std::move(d)};
        }
      }
      if (ap) {
        if (const auto m = placement(ap->second, rect)) {
          const std::string name = free_name();
          content += "q " + appearance::fmt((*m)[0]) + " 0 0 " + appearance::fmt((*m)[1]) + " " +
                     appearance::fmt((*m)[2]) + " " + appearance::fmt((*m)[3]) + " cm /" + name + " Do Q\n";
          xobjects.set(name, Object(ap->first));
          ++placed;
        }
      }
    }
    if (subtype == "Widget" && mode <= 1) {
      if (const ObjRef* r = entry.as_ref()) widgets.push_back(*r);
    }
    ++flattened;
  }

  if (placed == 0 && kept.size() == annots.size()) return flattened;

  if (!xobjects.empty() || resources.contains("XObject")) resources.set("XObject", Object(std::move(xobjects)));
  working->set("Resources", Object(std::move(resources)));

  const ObjRef open_ref = e.update().alloc();
  e.update().set(open_ref, Object(obj::Stream{Dict(), obj::Bytes{'q', '\n'}}));
  const ObjRef draw_ref = e.update().alloc();
  e.update().set(draw_ref, Object(obj::Stream::deflated(
                                 Dict(), std::span(reinterpret_cast<const std::uint8_t*>(content.data()), content.size()))));
  Array contents{Object(open_ref)};
  if (const Object* c = working->get("Contents")) {
    if (const ObjRef* r = c->as_ref()) contents.push_back(*r);
    else if (const Array* a = c->as_array()) contents.insert(contents.end(), a->begin(), a->end());
  }
  contents.push_back(Object(draw_ref));
  working->set("Contents", Object(std::move(contents)));
  if (kept.empty()) working->remove("Annots");
  else working->set("Annots", Object(std::move(kept)));
  e.update().set(page_ref, Object(std::move(*working)));
  return flattened;
}

void update_form(edit::Edit& e, std::span<const ObjRef> widgets) {
  const ObjRef root = e.update().root();
  auto catalog = e.dict(root);
  if (!catalog) return;
  const Object* acro = catalog->get("AcroForm");
  if (!acro) return;
  std::optional<ObjRef> acro_ref;
  Dict form;
  if (const Dict* d = acro->as_dict()) {
    form = *d;
  } else if (const ObjRef* r = acro->as_ref()) {
    acro_ref = *r;
    form = e.dict(*r).value_or(Dict());
  } else {
    return;
  }
  Array fields;
  if (const Object* f = form.get("Fields"); f && f->as_array()) fields = *f->as_array();
  form.set("Fields", Object(remove_fields::prune(e, fields, widgets, 0)));
  form.remove("NeedAppearances");
  if (acro_ref) {
    e.update().set(*acro_ref, Object(std::move(form)));
  } else {
    catalog->set("AcroForm", Object(std::move(form)));
    e.update().set(root, Object(std::move(*catalog)));
  }
}

struct Pruner {
  edit::Edit& e;
  std::unordered_set<ObjRef, organize::RefHash> widgets;
  // Fields already decided; a field still being examined counts as kept, so a Kids cycle
  // ends instead of recursing until the depth bound.
  std::unordered_map<ObjRef, bool, organize::RefHash> decided;

  Array prune(const Array& entries, unsigned depth) {
    Array out;
    for (const Object& entry : entries) {
      const ObjRef* r = entry.as_ref();
      if (r && keep(*r, depth)) out.push_back(entry);
    }
    return out;
  }

  bool keep(ObjRef ref, unsigned depth) {
    if (widgets.contains(ref)) return false;
    if (auto it = decided.find(ref); it != decided.end()) return it->second;
    auto field = e.dict(ref);
    if (!field) return decided[ref] = false;
    const Object* kids_value = field->get("Kids");
    const Array* kids = kids_value ? kids_value->as_array() : nullptr;
    if (!kids || depth >= kMaxFieldDepth) return decided[ref] = true;
    decided[ref] = true;
    Array left = prune(*kids, depth + 1);
    if (left.empty()) return decided[ref] = false;
    if (left.size() != kids->size()) {
      // A flattened widget must not stay a (now invisible) part of the field.
      field->set("Kids", Object(std::move(left)));
      e.update().set(ref, Object(std::move(*field)));
    }
    return true;
  }
};

}  // namespace

std::size_t flatten(edit::Edit& e, std::span<const std::size_t> pages, std::uint8_t mode,
                    std::span<const obj::ObjRef> keep) {
  std::vector<std::size_t> all;
  if (pages.empty()) {
    all.resize(e.document().page_count());
    for (std::size_t i = 0; i < all.size(); ++i) all[i] = i;
    pages = all;
  }
  std::size_t count = 0;
  std::vector<ObjRef> widgets;
  for (const std::size_t index : pages) {
    const auto ref = e.document().page_ref(index);
    if (!ref) continue;
    count += flatten_page(e, *ref, mode, widgets, keep);
  }
  if (!widgets.empty()) update_form(e, widgets);
  return count;
}

namespace remove_fields {

obj::Array prune(edit::Edit& e, const obj::Array& fields, std::span<const obj::ObjRef> widgets,
                 unsigned depth) {
  Pruner p{e, {widgets.begin(), widgets.end()}, {}};
  return p.prune(fields, depth);
}

}  // namespace remove_fields

}  // namespace quorsel_core::flatten
