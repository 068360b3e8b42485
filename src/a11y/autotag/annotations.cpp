#include "a11y/autotag/annotations.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "a11y/tags.h"
#include "a11y/tags_edit.h"
#include "a11y/walk.h"
#include "core/annot/annot.h"
#include "core/document/document.h"
#include "core/syntax/obj.h"
#include "core/write/edit.h"

namespace quorsel_a11y::autotag {

namespace tag_annots_detail {

namespace obj = quorsel_core::obj;

double overlap(const obj::Rect& a, const obj::Rect& b) {
  const double w = std::min(a.x1, b.x1) - std::max(a.x0, b.x0);
  const double h = std::min(a.y1, b.y1) - std::max(a.y0, b.y0);
  if (!(w > 0) || !(h > 0)) return 0;
  return w * h;
}

// A parent's K with the new kids appended, always as a direct array.
obj::Array extended_kids(const quorsel_core::edit::Edit& edit, const obj::Dict& parent, const std::vector<obj::ObjRef>& added) {
  obj::Array kids;
  if (const obj::Object* k = parent.get("K")) {
    if (const auto* arr = k->as_array()) {
      kids = *arr;
    } else if (const auto* ref = k->as_ref()) {
      const auto target = edit.object(*ref);
      if (target && target->as_array()) kids = *target->as_array();
      else kids.push_back(*k);
    } else if (!k->is_null()) {
      kids.push_back(*k);
    }
  }
  for (const auto& r : added) kids.emplace_back(r);
  return kids;
}

}  // namespace tag_annots_detail

std::expected<std::size_t, Error> tag_annotations(quorsel_core::edit::Edit& edit) {
  namespace obj = tag_annots_detail::obj;
  using obj::Object;
  const auto& doc = edit.document();
  const auto tree = tags::read(doc);
  if (!tree) return std::unexpected(Error::unsupported("The document has no tags; use Autotag Document."));
  if (!tree->root) return std::unexpected(Error::unsupported("The structure tree cannot be edited."));
  const obj::ObjRef root = *tree->root;
  const auto root_dict = edit.dict(root);
  if (!root_dict) return std::unexpected(Error::malformed("structure tree root"));

  std::map<obj::ObjRef, std::size_t> tagged;
  for (std::size_t i = 0; i < tree->nodes.size(); ++i)
    for (const auto& k : tree->nodes[i].kids)
      if (const auto* o = std::get_if<tags::Kid::Object>(&k.value)) tagged[o->obj] = i;

  // The first top-level element; the root itself without one, or when that element cannot be
  // read, so that new elements are never left without a parent that lists them.
  obj::ObjRef default_parent = root;
  for (const auto& k : tree->roots) {
    const auto* e = std::get_if<tags::Kid::Elem>(&k.value);
    if (!e || !tree->nodes[e->node].obj) continue;
    if (edit.dict(*tree->nodes[e->node].obj)) default_parent = *tree->nodes[e->node].obj;
    break;
  }

  std::map<std::int64_t, Object> entries;
  const tags::Resolver resolve = [&](obj::ObjRef r) { return edit.object(r); };
  if (const Object* pt = root_dict->get("ParentTree")) tags::number_tree(resolve, *pt, entries);
  std::int64_t next = 0;
  if (const Object* nk = root_dict->get("ParentTreeNextKey")) {
    if (const auto* i = nk->as_int()) next = *i;
    else if (const auto* d = nk->as_real(); d && std::isfinite(*d) && std::fabs(*d) < 9e15) next = static_cast<std::int64_t>(*d);
  }
  if (!entries.empty() && entries.rbegin()->first < INT64_MAX) next = std::max(next, entries.rbegin()->first + 1);
  next = std::max<std::int64_t>(next, 0);

  std::map<obj::ObjRef, std::vector<obj::ObjRef>> new_kids;
  std::vector<obj::ObjRef> parent_order;
  std::size_t count = 0;
  for (std::size_t p = 0; p < doc.page_count(); ++p) {
    std::vector<quorsel_core::annot::Annotation> todo;
    for (auto& a : quorsel_core::annot::page_annotations(doc, p)) {
      if (a.subtype == "PrinterMark" || a.subtype == "Popup" || (a.flags & 2U) || !a.reference) continue;
      if (tagged.contains(*a.reference)) continue;
      todo.push_back(std::move(a));
    }
    if (todo.empty()) continue;
    const auto page_ref = doc.page_ref(p);
    if (!page_ref) return std::unexpected(Error::no_such_page(p));
    const auto boxes = walk::mcid_boxes(doc, p);
    std::map<std::int32_t, std::size_t> holder;
    for (std::size_t i = 0; i < tree->nodes.size(); ++i)
      for (const auto& k : tree->nodes[i].kids)
        if (const auto* c = std::get_if<tags::Kid::Content>(&k.value); c && c->page == p) holder[c->mcid] = i;
    const walk::Matrix m = walk::page_transform(doc, p);

    for (const auto& a : todo) {
      // An annotation that cannot be read gets no element: one it could not point back to
      // would be an orphan in the tree and the ParentTree.
      auto annot_dict = edit.dict(*a.reference);
      if (!annot_dict) continue;
      const obj::Rect rect = walk::transform_box(m, {a.rect[0], a.rect[1], a.rect[2], a.rect[3]});
      std::string type = "Annot";
      obj::ObjRef parent = default_parent;
      if (a.subtype == "Widget") {
        type = "Form";
      } else if (a.subtype == "Link") {
        type = "Link";
        double best = 0;
        std::optional<std::int32_t> mcid;
        for (const auto& [id, box] : boxes) {
          const double area = tag_annots_detail::overlap(rect, box);
          if (area > best) {
            best = area;
            mcid = id;
          }
        }
        if (mcid) {
          const auto it = holder.find(*mcid);
          if (it != holder.end() && tree->nodes[it->second].obj && edit.dict(*tree->nodes[it->second].obj))
            parent = *tree->nodes[it->second].obj;
        }
      }
      const obj::ObjRef elem = edit.update().alloc();
      obj::Dict objr = obj::Dict::typed("OBJR");
      objr.set("Obj", Object(*a.reference));
      objr.set("Pg", Object(*page_ref));
      obj::Dict d = obj::Dict::typed("StructElem");
      d.set("S", Object::name(type));
      d.set("P", Object(parent));
      d.set("Pg", Object(*page_ref));
      obj::Array k;
      k.emplace_back(std::move(objr));
      d.set("K", Object(std::move(k)));
      edit.update().set(elem, Object(std::move(d)));
      if (!new_kids.contains(parent)) parent_order.push_back(parent);
      new_kids[parent].push_back(elem);

      annot_dict->set("StructParent", Object(next));
      edit.update().set(*a.reference, Object(std::move(*annot_dict)));
      entries[next] = Object(elem);
      ++next;
      ++count;
    }
  }
  if (count == 0) return 0;

  for (const auto& parent : parent_order) {
    auto d = edit.dict(parent);
    if (!d) continue;
    obj::Array kids = tag_annots_detail::extended_kids(edit, *d, new_kids[parent]);
    d->set("K", Object(std::move(kids)));
    edit.update().set(parent, Object(std::move(*d)));
  }
  obj::Dict r = edit.dict(root).value_or(*root_dict);
  const obj::ObjRef pt = edit.update().alloc();
  edit.update().set(pt, Object(tags::number_tree_dict(entries)));
  r.set("ParentTree", Object(pt));
  r.set("ParentTreeNextKey", Object(next));
  edit.update().set(root, Object(std::move(r)));
  return count;
}

}  // namespace quorsel_a11y::autotag
