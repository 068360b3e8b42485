#include "a11y/tags_edit.h"

#include <set>
#include <vector>

#include "core/document/document.h"
#include "core/write/edit.h"
#include "core/write/incremental.h"

namespace quorsel_a11y::tags {

namespace {

using obj::Array;
using obj::Dict;
using obj::Object;
using obj::ObjRef;

void number_tree_node(const Resolver& resolve, const Object& node, std::size_t depth,
                      std::map<std::int64_t, Object>& out, std::set<ObjRef>& visited) {
  if (depth > kMaxNumberTreeDepth) return;
  std::optional<Object> held;
  const Object* v = &node;
  if (const ObjRef* r = node.as_ref()) {
    if (!visited.insert(*r).second) return;
    held = resolve(*r);
    if (!held) return;
    v = &*held;
  }
  const Dict* d = v->as_dict();
  if (!d && v->as_stream()) d = &v->as_stream()->dict;
  if (!d) return;
  auto resolved_array = [&](const char* key) -> std::optional<Array> {
    const Object* o = d->get(key);
    if (!o) return std::nullopt;
    if (const ObjRef* r = o->as_ref()) {
      auto a = resolve(*r);
      if (a && a->as_array()) return *a->as_array();
      return std::nullopt;
    }
    if (const Array* a = o->as_array()) return *a;
    return std::nullopt;
  };
  if (auto nums = resolved_array("Nums"))
    for (std::size_t i = 0; i + 1 < nums->size(); i += 2)
      if (const std::int64_t* k = (*nums)[i].as_int()) out.insert_or_assign(*k, (*nums)[i + 1]);
  if (auto kids = resolved_array("Kids"))
    for (const Object& k : *kids) number_tree_node(resolve, k, depth + 1, out, visited);
}

// The array with each reference to `old` replaced; whether anything changed.
bool retarget_array(Array& a, ObjRef old, std::optional<ObjRef> replacement) {
  bool changed = false;
  for (Object& e : a) {
    if (const ObjRef* r = e.as_ref(); r && *r == old) {
      e = replacement ? Object(*replacement) : Object();
      changed = true;
    }
  }
  return changed;
}

void fix_node(quorsel_core::edit::Edit& edit, ObjRef node, std::size_t depth, ObjRef old,
              std::optional<ObjRef> replacement, std::set<ObjRef>& visited) {
  if (depth > kMaxNumberTreeDepth || !visited.insert(node).second) return;
  auto d = edit.dict(node);
  if (!d) return;
  if (const Object* nums = d->get("Nums"); nums && nums->as_array()) {
    const Array& in = *nums->as_array();
    Array out;
    for (std::size_t i = 0; i + 1 < in.size(); i += 2) {
      Object value = in[i + 1];
      if (Array* a = value.as_array()) {
        retarget_array(*a, old, replacement);
      } else if (const ObjRef* r = value.as_ref()) {
        if (*r == old) {
          value = replacement ? Object(*replacement) : Object();
        } else if (auto target = edit.object(*r); target && target->as_array()) {
          Array a = *target->as_array();
          if (retarget_array(a, old, replacement)) edit.update().set(*r, Object(std::move(a)));
        }
      }
      out.push_back(in[i]);
      out.push_back(std::move(value));
    }
    d->set("Nums", Object(std::move(out)));
    edit.update().set(node, Object(*d));
  }
  if (const Object* kids = d->get("Kids"); kids && kids->as_array())
    for (const Object& k : *kids->as_array())
      if (const ObjRef* r = k.as_ref()) fix_node(edit, *r, depth + 1, old, replacement, visited);
}

}  // namespace

void number_tree(const Resolver& resolve, const Object& node, std::map<std::int64_t, Object>& out) {
  std::set<ObjRef> visited;
  number_tree_node(resolve, node, 0, out, visited);
}

Dict number_tree_dict(const std::map<std::int64_t, Object>& tree) {
  Array nums;
  nums.reserve(tree.size() * 2);
  for (const auto& [k, v] : tree) {
    nums.push_back(Object(k));
    nums.push_back(v);
  }
  return Dict().with("Nums", Object(std::move(nums)));
}

std::map<std::int64_t, Object> parent_tree(const quorsel_core::document::Document& doc) {
  std::map<std::int64_t, Object> out;
  const auto root = doc.trailer().root ? doc.trailer().root : doc.parser_root();
  if (!root) return out;
  auto catalog = doc.resolve_dict(*root);
  const Object* sr = catalog ? catalog->get("StructTreeRoot") : nullptr;
  if (!sr) return out;
  const Object sro = doc.resolve(*sr);
  const Dict* d = sro.as_dict();
  if (!d && sro.as_stream()) d = &sro.as_stream()->dict;
  const Object* pt = d ? d->get("ParentTree") : nullptr;
  if (!pt) return out;
  number_tree([&](ObjRef r) { return doc.owned(r); }, *pt, out);
  return out;
}

std::expected<ObjRef, Error> struct_root_ref(const quorsel_core::edit::Edit& edit) {
  const auto& doc = edit.document();
  const auto root = doc.trailer().root ? doc.trailer().root : doc.parser_root();
  if (!root) return std::unexpected(Error::malformed("catalog"));
  auto catalog = edit.dict(*root);
  const Object* sr = catalog ? catalog->get("StructTreeRoot") : nullptr;
  if (!sr || !sr->as_ref()) return std::unexpected(Error::malformed("the document has no tags"));
  return *sr->as_ref();
}

std::expected<void, Error> retarget_parent_tree(quorsel_core::edit::Edit& edit, ObjRef old,
                                                std::optional<ObjRef> replacement) {
  auto root_ref = struct_root_ref(edit);
  if (!root_ref) return std::unexpected(root_ref.error());
  auto root = edit.dict(*root_ref);
  if (!root) return std::unexpected(Error::malformed("structure tree"));
  const Object* pt = root->get("ParentTree");
  if (!pt) return {};
  ObjRef top;
  if (const ObjRef* r = pt->as_ref()) {
    top = *r;
  } else if (const Dict* direct = pt->as_dict()) {
    // Stored on its own, so that the tree's nodes are all rewritten the same way.
    top = edit.update().alloc();
    edit.update().set(top, Object(*direct));
    root->set("ParentTree", Object(top));
    edit.update().set(*root_ref, Object(std::move(*root)));
  } else {
    return {};
  }
  std::set<ObjRef> visited;
  fix_node(edit, top, 0, old, replacement, visited);
  return {};
}

}  // namespace quorsel_a11y::tags
