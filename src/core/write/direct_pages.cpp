#include "core/write/direct_pages.h"

#include <set>
#include <utility>

#include "core/write/edit.h"

namespace quorsel_core::edit {

namespace {

// Deeper trees than this are not taken apart; the parser's own walk stops earlier.
constexpr int kMaxLiftDepth = 256;

// A tree node rather than a page: kids and no /Type /Page.
bool is_node(const obj::Dict& d) {
  const obj::Object* kids = d.get("Kids");
  return kids && (kids->as_array() || kids->as_ref()) && d.get_name("Type") != "Page";
}

std::optional<obj::Array> kids_of(const Edit& edit, const obj::Dict& node) {
  const obj::Object* kids = node.get("Kids");
  if (!kids) return std::nullopt;
  if (const obj::Array* a = kids->as_array()) return *a;
  if (const obj::ObjRef* r = kids->as_ref()) {
    auto o = edit.object(*r);
    if (o && o->as_array()) return std::move(*o->as_array());
  }
  return std::nullopt;
}

// Moves the direct kids of node `self` into objects of their own, then goes down the kids
// that are nodes. Each node is visited once, so a cycle in the tree ends here.
void lift_node(const Edit& edit, incremental::Update& update, obj::ObjRef self, std::set<obj::ObjRef>& seen,
               int depth) {
  if (depth > kMaxLiftDepth || !seen.insert(self).second) return;
  auto node = edit.dict(self);
  if (!node) return;
  auto kids = kids_of(edit, *node);
  if (!kids) return;
  bool changed = false;
  std::vector<obj::ObjRef> below;
  for (obj::Object& kid : *kids) {
    if (const obj::ObjRef* r = kid.as_ref()) {
      if (auto d = edit.dict(*r); d && is_node(*d)) below.push_back(*r);
      continue;
    }
    obj::Dict* d = kid.as_dict();
    if (!d) continue;
    const obj::ObjRef made = update.alloc();
    d->set("Parent", obj::Object(self));
    if (is_node(*d)) below.push_back(made);
    update.set(made, std::move(kid));
    kid = obj::Object(made);
    changed = true;
  }
  if (changed) {
    node->set("Kids", obj::Object(std::move(*kids)));
    update.set(self, obj::Object(std::move(*node)));
  }
  for (const obj::ObjRef r : below) lift_node(edit, update, r, seen, depth + 1);
}

// The leaves of the tree under `self` in order, as the parser lists them: a node listed
// under two parents is walked under each, one among its own ancestors is a loop, an untyped
// leaf is a page and a leaf of another type is none.
void list_pages(const Edit& edit, obj::ObjRef self, std::set<obj::ObjRef>& ancestors, int depth,
                std::vector<obj::ObjRef>& out, bool& whole) {
  auto d = edit.dict(self);
  if (!d) return;
  const auto type = d->get_name("Type");
  if (type != "Page") {
    if (auto kids = kids_of(edit, *d); kids && d->get("Kids")) {
      if (depth > kMaxLiftDepth) {
        whole = false;
        return;
      }
      if (!ancestors.insert(self).second) return;
      for (const obj::Object& kid : *kids) {
        // Everything is an object of its own after the lift; a direct kid left means it failed.
        if (const obj::ObjRef* r = kid.as_ref()) {
          list_pages(edit, *r, ancestors, depth + 1, out, whole);
        } else if (kid.as_dict()) {
          whole = false;
        }
      }
      ancestors.erase(self);
      return;
    }
  }
  if (type == "Page" || !type) out.push_back(self);
}

}  // namespace

bool has_direct_pages(const document::Document& doc) noexcept {
  if (doc.pages_guessed()) return false;
  for (std::size_t i = 0; i < doc.page_count(); ++i) {
    if (!doc.page_ref(i)) return true;
  }
  return false;
}

LiftedPages lift_direct_pages(const Edit& edit, incremental::Update& update) {
  LiftedPages out;
  const document::Document& doc = edit.document();
  auto catalog = edit.dict(update.root());
  if (!catalog) return out;
  const obj::Object* pages = catalog->get("Pages");
  std::optional<obj::ObjRef> top;
  if (const obj::ObjRef* r = pages ? pages->as_ref() : nullptr) {
    top = *r;
  } else if (const obj::Dict* d = pages ? pages->as_dict() : nullptr) {
    // The root node itself written into the catalog.
    top = update.alloc();
    update.set(*top, obj::Object(*d));
    catalog->set("Pages", obj::Object(*top));
    update.set(update.root(), obj::Object(std::move(*catalog)));
    out.new_root = top;
  }
  if (!top) return out;
  std::set<obj::ObjRef> seen;
  lift_node(edit, update, *top, seen, 0);

  std::vector<obj::ObjRef> listed;
  std::set<obj::ObjRef> ancestors;
  bool whole = true;
  list_pages(edit, *top, ancestors, 0, listed, whole);
  if (!whole || listed.size() != doc.page_count()) return out;
  // The pages that had numbers keep them where the document has them.
  for (std::size_t i = 0; i < listed.size(); ++i) {
    if (auto own = doc.page_ref(i); own && *own != listed[i]) return out;
  }
  out.pages = std::move(listed);
  return out;
}

}  // namespace quorsel_core::edit
