#include "core/write/direct_pages.h"

#include <set>
#include <utility>

#include "core/syntax/try.h"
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

// Moves the direct kids of node `self` into objects of their own, then goes down the kids
// that are nodes. Each node is visited once, so a cycle in the tree ends here.
void lift_node(Edit& edit, obj::ObjRef self, std::set<obj::ObjRef>& seen, int depth) {
  if (depth > kMaxLiftDepth || !seen.insert(self).second) return;
  auto node = edit.dict(self);
  if (!node) return;
  const obj::Object* kids_entry = node->get("Kids");
  if (!kids_entry) return;
  obj::Array kids;
  if (const obj::Array* a = kids_entry->as_array()) {
    kids = *a;
  } else if (const obj::ObjRef* r = kids_entry->as_ref()) {
    auto o = edit.object(*r);
    if (!o || !o->as_array()) return;
    kids = std::move(*o->as_array());
  } else {
    return;
  }
  bool changed = false;
  std::vector<obj::ObjRef> below;
  for (obj::Object& kid : kids) {
    if (const obj::ObjRef* r = kid.as_ref()) {
      if (auto d = edit.dict(*r); d && is_node(*d)) below.push_back(*r);
      continue;
    }
    obj::Dict* d = kid.as_dict();
    if (!d) continue;
    const obj::ObjRef made = edit.update().alloc();
    d->set("Parent", obj::Object(self));
    if (is_node(*d)) below.push_back(made);
    edit.update().set(made, std::move(kid));
    kid = obj::Object(made);
    changed = true;
  }
  if (changed) {
    node->set("Kids", obj::Object(std::move(kids)));
    edit.update().set(self, obj::Object(std::move(*node)));
  }
  for (const obj::ObjRef r : below) lift_node(edit, r, seen, depth + 1);
}

}  // namespace

bool has_direct_pages(const document::Document& doc) noexcept {
  if (doc.pages_guessed()) return false;
  for (std::size_t i = 0; i < doc.page_count(); ++i) {
    if (!doc.page_ref(i)) return true;
  }
  return false;
}

std::expected<document::SharedBytes, Error> lift_direct_pages(const document::Document& doc) {
  Edit edit = TRY(Edit::create(doc));
  const obj::ObjRef root = edit.update().root();
  auto catalog = edit.dict(root);
  if (!catalog) return std::unexpected(Error::malformed("no document catalog found in trailer"));
  const obj::Object* pages = catalog->get("Pages");
  std::optional<obj::ObjRef> top;
  if (const obj::ObjRef* r = pages ? pages->as_ref() : nullptr) {
    top = *r;
  } else if (const obj::Dict* d = pages ? pages->as_dict() : nullptr) {
    // The root node itself written into the catalog.
    top = edit.update().alloc();
    edit.update().set(*top, obj::Object(*d));
    catalog->set("Pages", obj::Object(*top));
    edit.update().set(root, obj::Object(std::move(*catalog)));
  }
  if (!top) return std::unexpected(Error::malformed("the document has no page tree"));
  std::set<obj::ObjRef> seen;
  lift_node(edit, *top, seen, 0);
  return std::move(edit).finish_shared();
}

}  // namespace quorsel_core::edit
