#include "a11y/tags_edit.h"

#include <algorithm>
#include <set>
#include <string_view>
#include <vector>

#include "a11y/spans.h"
#include "a11y/walk.h"
#include "core/document/document.h"
#include "core/organize/organize.h"
#include "core/syntax/textstr.h"
#include "core/syntax/utf8.h"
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
  // Sized first and filled in place: g++ 12 misreads pushing fresh Objects here as unset reads.
  Array nums(tree.size() * 2);
  std::size_t i = 0;
  for (const auto& [k, v] : tree) {
    nums[i++] = Object(k);
    nums[i++] = v;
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

std::vector<std::pair<std::string, std::string>> role_map(const quorsel_core::document::Document& doc) {
  std::vector<std::pair<std::string, std::string>> out;
  auto edit = quorsel_core::edit::Edit::create(doc);
  if (!edit) return out;
  auto root_ref = struct_root_ref(*edit);
  auto root = root_ref ? edit->dict(*root_ref) : std::nullopt;
  const Object* rm = root ? root->get("RoleMap") : nullptr;
  if (!rm) return out;
  std::optional<Dict> map;
  if (const Dict* d = rm->as_dict()) map = *d;
  else if (const ObjRef* r = rm->as_ref()) map = edit->dict(*r);
  if (!map) return out;
  for (const auto& e : *map)
    if (const std::string* n = e.value.as_name()) out.emplace_back(e.key, *n);
  std::sort(out.begin(), out.end());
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

namespace {

constexpr std::size_t kMaxAncestors = 256;

void set_in_place(Dict& d, const char* key, Object value) { d.set(key, std::move(value)); }

std::optional<std::size_t> find_kid(const Array& kids, ObjRef elem) {
  for (std::size_t i = 0; i < kids.size(); ++i)
    if (const ObjRef* r = kids[i].as_ref(); r && *r == elem) return i;
  return std::nullopt;
}

std::string trimmed(const std::string& s) { return std::string(quorsel_core::utf8::trim_white_space(s)); }

bool has_white_space(std::string_view s) {
  std::size_t pos = 0;
  while (pos < s.size())
    if (quorsel_core::utf8::is_white_space(quorsel_core::utf8::next(s, pos))) return true;
  return false;
}

}  // namespace

Array kids_of(const Dict& d) {
  const Object* k = d.get("K");
  if (!k || k->is_null()) return {};
  if (const Array* a = k->as_array()) return *a;
  return Array{*k};
}

void set_kids(Dict& d, Array kids) {
  if (kids.empty()) d.remove("K");
  else d.set("K", Object(std::move(kids)));
}

std::expected<Dict, Error> elem_dict(const quorsel_core::edit::Edit& edit, ObjRef elem) {
  auto d = edit.dict(elem);
  if (!d || !d->contains("S")) return std::unexpected(Error::malformed("the tag is not an editable structure element"));
  return std::move(*d);
}

std::expected<ObjRef, Error> parent_of(const quorsel_core::edit::Edit& edit, ObjRef elem) {
  auto d = elem_dict(edit, elem);
  if (!d) return std::unexpected(d.error());
  const Object* p = d->get("P");
  if (!p || !p->as_ref()) return std::unexpected(Error::malformed("the tag has no parent"));
  return *p->as_ref();
}

std::expected<ObjRef, Error> create_tag(quorsel_core::edit::Edit& edit, std::optional<ObjRef> parent,
                                        const std::string& type, std::optional<std::size_t> position) {
  ObjRef target;
  if (parent) {
    target = *parent;
  } else {
    auto root = struct_root_ref(edit);
    if (!root) return std::unexpected(root.error());
    target = *root;
  }
  auto pd = edit.dict(target);
  if (!pd) return std::unexpected(Error::malformed("parent tag"));
  const ObjRef fresh = edit.update().alloc();
  edit.update().set(fresh, Object(Dict::typed("StructElem").with("S", Object::name(type)).with("P", Object(target))));
  Array kids = kids_of(*pd);
  const std::size_t at = position && *position <= kids.size() ? *position : kids.size();
  kids.insert(kids.begin() + static_cast<std::ptrdiff_t>(at), Object(fresh));
  set_kids(*pd, std::move(kids));
  edit.update().set(target, Object(std::move(*pd)));
  return fresh;
}

std::expected<void, Error> delete_tag(quorsel_core::edit::Edit& edit, ObjRef elem, bool keep_kids) {
  auto parent = parent_of(edit, elem);
  if (!parent) return std::unexpected(parent.error());
  auto ed = elem_dict(edit, elem);
  if (!ed) return std::unexpected(ed.error());
  auto pd = edit.dict(*parent);
  if (!pd) return std::unexpected(Error::malformed("parent tag"));
  Array kids = kids_of(*pd);
  const auto at = find_kid(kids, elem);
  if (!at) return std::unexpected(Error::malformed("the tag is not among its parent's kids"));
  kids.erase(kids.begin() + static_cast<std::ptrdiff_t>(*at));
  if (!keep_kids) {
    if (auto r = retarget_parent_tree(edit, elem, std::nullopt); !r) return r;
  } else {
    Array moved = kids_of(*ed);
    const Object* pg = ed->get("Pg");
    if (pg) {
      for (Object& k : moved) {
        if (const std::int64_t* mcid = k.as_int()) {
          k = Object(Dict::typed("MCR").with("Pg", *pg).with("MCID", Object(*mcid)));
        } else if (Dict* kd = k.as_dict(); kd && !kd->contains("Pg") && kd->get_name("Type") != "StructElem") {
          kd->set("Pg", *pg);
        }
      }
    }
    for (const Object& k : moved) {
      const ObjRef* r = k.as_ref();
      if (!r) continue;
      auto kd = edit.dict(*r);
      if (!kd || !kd->contains("S")) continue;
      set_in_place(*kd, "P", Object(*parent));
      edit.update().set(*r, Object(std::move(*kd)));
    }
    kids.insert(kids.begin() + static_cast<std::ptrdiff_t>(*at), moved.begin(), moved.end());
    auto root = struct_root_ref(edit);
    if (!root) return std::unexpected(root.error());
    const std::optional<ObjRef> heir = *parent == *root ? std::nullopt : std::optional<ObjRef>(*parent);
    if (auto r = retarget_parent_tree(edit, elem, heir); !r) return r;
    // The ParentTree may have been the parent's own object; read the parent again after it.
    if (auto again = edit.dict(*parent)) pd = std::move(again);
  }
  set_kids(*pd, std::move(kids));
  edit.update().set(*parent, Object(std::move(*pd)));
  return {};
}

std::expected<void, Error> move_tag(quorsel_core::edit::Edit& edit, ObjRef elem, std::int32_t step) {
  auto parent = parent_of(edit, elem);
  if (!parent) return std::unexpected(parent.error());
  auto pd = edit.dict(*parent);
  if (!pd) return std::unexpected(Error::malformed("parent tag"));
  Array kids = kids_of(*pd);
  const auto at = find_kid(kids, elem);
  if (!at) return std::unexpected(Error::malformed("the tag is not among its parent's kids"));
  Object moved = std::move(kids[*at]);
  kids.erase(kids.begin() + static_cast<std::ptrdiff_t>(*at));
  const std::int64_t wanted = static_cast<std::int64_t>(*at) + step;
  const std::size_t to = static_cast<std::size_t>(std::clamp<std::int64_t>(wanted, 0, static_cast<std::int64_t>(kids.size())));
  kids.insert(kids.begin() + static_cast<std::ptrdiff_t>(to), std::move(moved));
  set_kids(*pd, std::move(kids));
  edit.update().set(*parent, Object(std::move(*pd)));
  return {};
}

std::expected<void, Error> reparent_tag(quorsel_core::edit::Edit& edit, ObjRef elem, std::optional<ObjRef> parent,
                                        std::optional<std::size_t> position) {
  auto root = struct_root_ref(edit);
  if (!root) return std::unexpected(root.error());
  const ObjRef target = parent.value_or(*root);
  ObjRef at = target;
  for (std::size_t i = 0; i <= kMaxAncestors; ++i) {
    if (at == elem) return std::unexpected(Error::malformed("a tag cannot be moved into itself"));
    auto d = edit.dict(at);
    const Object* p = d ? d->get("P") : nullptr;
    if (!p || !p->as_ref()) break;
    at = *p->as_ref();
  }
  auto old = parent_of(edit, elem);
  if (!old) return std::unexpected(old.error());
  auto od = edit.dict(*old);
  if (!od) return std::unexpected(Error::malformed("parent tag"));
  Array kids = kids_of(*od);
  std::erase_if(kids, [&](const Object& k) { return k.as_ref() && *k.as_ref() == elem; });
  set_kids(*od, std::move(kids));
  edit.update().set(*old, Object(std::move(*od)));
  auto td = edit.dict(target);
  if (!td) return std::unexpected(Error::malformed("new parent"));
  Array tk = kids_of(*td);
  const std::size_t pos = position && *position <= tk.size() ? *position : tk.size();
  tk.insert(tk.begin() + static_cast<std::ptrdiff_t>(pos), Object(elem));
  set_kids(*td, std::move(tk));
  edit.update().set(target, Object(std::move(*td)));
  auto ed = elem_dict(edit, elem);
  if (!ed) return std::unexpected(ed.error());
  set_in_place(*ed, "P", Object(target));
  edit.update().set(elem, Object(std::move(*ed)));
  return {};
}

std::expected<void, Error> set_alt(quorsel_core::edit::Edit& edit, ObjRef elem, const std::optional<std::string>& text) {
  auto ed = elem_dict(edit, elem);
  if (!ed) return std::unexpected(ed.error());
  const std::string t = text ? trimmed(*text) : std::string();
  if (t.empty()) ed->remove("Alt");
  else ed->set("Alt", Object::string(quorsel_core::textstr::encode(t)));
  edit.update().set(elem, Object(std::move(*ed)));
  return {};
}

std::expected<void, Error> set_kind(quorsel_core::edit::Edit& edit, ObjRef elem, const std::string& type) {
  auto ed = elem_dict(edit, elem);
  if (!ed) return std::unexpected(ed.error());
  ed->set("S", Object::name(type));
  edit.update().set(elem, Object(std::move(*ed)));
  return {};
}

std::expected<void, Error> set_role(quorsel_core::edit::Edit& edit, const std::string& type,
                                    const std::optional<std::string>& standard) {
  const std::string name = trimmed(type);
  if (name.empty() || has_white_space(name)) return std::unexpected(Error::malformed("a tag type is one word"));
  auto root_ref = struct_root_ref(edit);
  if (!root_ref) return std::unexpected(root_ref.error());
  auto root = edit.dict(*root_ref);
  if (!root) return std::unexpected(Error::malformed("structure tree"));
  std::optional<ObjRef> held;
  Dict map;
  if (const Object* rm = root->get("RoleMap")) {
    if (const Dict* d = rm->as_dict()) {
      map = *d;
    } else if (const ObjRef* r = rm->as_ref()) {
      held = *r;
      map = edit.dict(*r).value_or(Dict());
    }
  }
  const std::string std_type = standard ? trimmed(*standard) : std::string();
  if (std_type.empty()) map.remove(name);
  else map.set(name, Object::name(std_type));
  if (held) {
    edit.update().set(*held, Object(std::move(map)));
  } else {
    root->set("RoleMap", Object(std::move(map)));
    edit.update().set(*root_ref, Object(std::move(*root)));
  }
  return {};
}

std::expected<void, Error> set_page_content(quorsel_core::edit::Edit& edit, std::size_t page,
                                            std::span<const std::uint8_t> bytes) {
  const auto ref = page < edit.page_count() ? edit.page_ref(page) : std::nullopt;
  auto d = ref ? edit.dict(*ref) : std::nullopt;
  if (!d) return std::unexpected(Error::no_such_page(page));
  const ObjRef content = edit.update().alloc();
  edit.update().set(content, Object(obj::Stream::deflated(Dict(), bytes)));
  d->set("Contents", Object(content));
  if (!d->contains("Resources"))
    if (auto flat = quorsel_core::organize::flattened_page(edit, *ref))
      if (const Object* res = flat->get("Resources")) d->set("Resources", *res);
  edit.update().set(*ref, Object(std::move(*d)));
  return {};
}

std::expected<void, Error> make_artifacts(quorsel_core::edit::Edit& edit, const Tree& tree,
                                          const std::vector<std::size_t>& nodes) {
  const auto& doc = edit.document();
  std::set<ObjRef> removed;
  std::map<std::size_t, std::set<std::int32_t>> per_page;
  for (std::size_t n : nodes) {
    if (n >= tree.nodes.size() || !tree.nodes[n].obj)
      return std::unexpected(Error::malformed("the tag is not an indirect object"));
    removed.insert(*tree.nodes[n].obj);
    bool in_form = false;
    tree.visit_kids(n, [&](const Kid& k) {
      if (const auto* e = std::get_if<Kid::Elem>(&k.value); e && e->node < tree.nodes.size() && tree.nodes[e->node].obj)
        removed.insert(*tree.nodes[e->node].obj);
      if (const auto* c = std::get_if<Kid::Content>(&k.value)) per_page[c->page].insert(c->mcid);
      in_form |= std::holds_alternative<Kid::Stream>(k.value);
    });
    // Its marked content would have to be rewritten inside the form, which others may draw too.
    if (in_form) return std::unexpected(Error::unsupported("the tag's content lies inside a form XObject"));
  }
  for (const auto& [page, mcids] : per_page) {
    if (page >= doc.page_count()) return std::unexpected(Error::no_such_page(page));
    const auto content = walk::page_content(doc, page, true);
    if (!content) return std::unexpected(Error::malformed("page " + std::to_string(page + 1) + " content cannot be read"));
    const std::string_view bytes(reinterpret_cast<const char*>(content->data()), content->size());
    const Dict resources = walk::page_resources(doc, page);
    std::string out;
    bool changed = false;
    for (const auto& op : spans::parse(bytes)) {
      if (op.op == "BDC" && op.operands.size() >= 2) {
        auto props = walk::bdc_properties(doc, resources, &op.operands[1]);
        const auto id = props ? walk::to_i32(props->get("MCID")) : std::nullopt;
        if (id && mcids.contains(*id)) {
          out += "/Artifact BMC\n";
          changed = true;
          continue;
        }
      }
      out.append(bytes.substr(op.start, op.end - op.start));
      out += '\n';
    }
    if (!changed) continue;
    const auto* data = reinterpret_cast<const std::uint8_t*>(out.data());
    if (auto r = set_page_content(edit, page, std::span<const std::uint8_t>(data, out.size())); !r) return r;
  }
  for (std::size_t n : nodes) {
    const ObjRef me = *tree.nodes[n].obj;
    std::optional<ObjRef> parent;
    if (tree.nodes[n].parent) parent = tree.nodes[*tree.nodes[n].parent].obj;
    else parent = tree.root;
    if (!parent) continue;
    auto pd = edit.dict(*parent);
    if (!pd) continue;
    Array kids;
    if (const Object* k = pd->get("K")) {
      if (const Array* a = k->as_array()) {
        kids = *a;
      } else if (const ObjRef* r = k->as_ref()) {
        auto target = edit.object(*r);
        if (target && target->as_array()) kids = *target->as_array();
        else kids = Array{*k};
      } else {
        kids = Array{*k};
      }
    }
    std::erase_if(kids, [&](const Object& k) { return k.as_ref() && *k.as_ref() == me; });
    pd->set("K", Object(std::move(kids)));
    edit.update().set(*parent, Object(std::move(*pd)));
  }
  if (!tree.root) return {};
  auto root = edit.dict(*tree.root);
  const Object* pt = root ? root->get("ParentTree") : nullptr;
  if (!pt) return {};
  std::map<std::int64_t, Object> entries;
  number_tree([&](ObjRef r) { return edit.object(r); }, *pt, entries);
  bool changed = false;
  auto is_removed = [&](const Object& o) { return o.as_ref() && removed.contains(*o.as_ref()); };
  for (auto& [key, value] : entries) {
    if (is_removed(value)) {
      value = Object();
      changed = true;
      continue;
    }
    std::optional<Array> arr;
    if (const Array* a = value.as_array()) arr = *a;
    else if (const ObjRef* r = value.as_ref())
      if (auto target = edit.object(*r); target && target->as_array()) arr = *target->as_array();
    if (!arr || std::none_of(arr->begin(), arr->end(), is_removed)) continue;
    for (Object& e : *arr)
      if (is_removed(e)) e = Object();
    value = Object(std::move(*arr));
    changed = true;
  }
  if (!changed) return {};
  const ObjRef fresh = edit.update().alloc();
  edit.update().set(fresh, Object(number_tree_dict(entries)));
  root->set("ParentTree", Object(fresh));
  edit.update().set(*tree.root, Object(std::move(*root)));
  return {};
}

}  // namespace quorsel_a11y::tags
