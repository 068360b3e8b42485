#include "a11y/tags.h"

#include <cmath>
#include <limits>
#include <memory>
#include <string_view>
#include <unordered_map>

#include "a11y/walk.h"
#include "core/document/document.h"
#include "core/structure/structure.h"
#include "core/syntax/textstr.h"

namespace quorsel_a11y::tags {

namespace {

using quorsel_core::document::Document;
using obj::Dict;
using obj::ObjRef;

std::optional<std::string> direct_text(const Dict& d, std::string_view key) {
  const obj::Object* o = d.get(key);
  if (!o || !o->as_string()) return std::nullopt;
  return quorsel_core::textstr::decode(*o->as_string());
}

// RowSpan and ColSpan: below 2 is 1; a value past the type's range, or no number, is absent.
std::optional<std::uint32_t> span_value(const obj::Object* o) {
  if (!o) return std::nullopt;
  double v = 0;
  if (const std::int64_t* i = o->as_int()) {
    v = static_cast<double>(*i);
  } else if (const double* x = o->as_real()) {
    if (!std::isfinite(*x)) return std::nullopt;
    v = std::trunc(*x);
  } else {
    return std::nullopt;
  }
  if (v < 2) return 1;
  if (v > static_cast<double>(std::numeric_limits<std::uint32_t>::max())) return std::nullopt;
  return static_cast<std::uint32_t>(v);
}

class TagsReader {
 public:
  TagsReader(const Document& doc, std::unordered_map<std::string, std::string> roles, Dict class_map)
      : doc_(doc), roles_(std::move(roles)), class_map_(std::move(class_map)) {}

  void kids(const obj::Object& value, std::optional<std::size_t> parent, std::optional<std::size_t> page,
            std::size_t depth, std::vector<Kid>& out);
  std::vector<Node> take() { return std::move(nodes_); }

 private:
  std::optional<std::size_t> page_of(const Dict& d) const {
    const obj::Object* pg = d.get("Pg");
    if (!pg || !pg->as_ref()) return std::nullopt;
    return doc_.page_index_of(*pg->as_ref());
  }
  std::vector<Dict> attributes(const Dict& d) const;
  void element(const Dict& d, std::optional<ObjRef> ref, std::optional<std::size_t> parent,
               std::optional<std::size_t> page, std::size_t depth, std::vector<Kid>& out);

  const Document& doc_;
  std::unordered_map<std::string, std::string> roles_;
  Dict class_map_;
  std::vector<Node> nodes_;
  std::set<ObjRef> visited_;
};

void TagsReader::kids(const obj::Object& value, std::optional<std::size_t> parent,
                      std::optional<std::size_t> page, std::size_t depth, std::vector<Kid>& out) {
  if (depth > kMaxDepth) return;
  std::optional<ObjRef> ref;
  if (const ObjRef* r = value.as_ref()) {
    if (!visited_.insert(*r).second) return;
    ref = *r;
  }
  auto v = walk::resolve(doc_, value);
  if (!v) return;
  if (v->as_int()) {
    if (page) {
      if (auto id = walk::to_i32(&*v)) out.push_back(Kid{Kid::Content{*page, *id}});
    }
    return;
  }
  if (const obj::Array* a = v->as_array()) {
    for (const obj::Object& e : *a) kids(e, parent, page, depth + 1, out);
    return;
  }
  const Dict* d = v->as_dict();
  if (!d) return;
  const auto type = d->get_name("Type");
  if (type && *type == "MCR") {
    const auto p = page_of(*d).has_value() ? page_of(*d) : page;
    const obj::Object* m = d->get("MCID");
    std::optional<obj::Object> mv = m ? walk::resolve(doc_, *m) : std::nullopt;
    const auto id = walk::to_i32(mv ? &*mv : nullptr);
    if (!p || !id) return;
    if (const obj::Object* stm = d->get("Stm")) {
      // The MCID counts inside that form's content; without a usable form it names nothing.
      if (const ObjRef* sr = stm->as_ref()) out.push_back(Kid{Kid::Stream{*p, *sr, *id}});
      return;
    }
    out.push_back(Kid{Kid::Content{*p, *id}});
    return;
  }
  if (type && *type == "OBJR") {
    const obj::Object* o = d->get("Obj");
    if (!o || !o->as_ref()) return;
    const auto own = page_of(*d);
    out.push_back(Kid{Kid::Object{own ? own : page, *o->as_ref()}});
    return;
  }
  element(*d, ref, parent, page, depth, out);
}

std::vector<Dict> TagsReader::attributes(const Dict& d) const {
  std::vector<Dict> out;
  auto add_all = [&](const obj::Object& o) {
    auto v = walk::resolve(doc_, o);
    if (!v) return;
    if (const obj::Array* a = v->as_array()) {
      for (const obj::Object& e : *a)
        if (auto ed = walk::resolve_dict(doc_, &e)) out.push_back(std::move(*ed));
    } else if (auto ed = walk::resolve_dict(doc_, &*v)) {
      out.push_back(std::move(*ed));
    }
  };
  if (const obj::Object* a = d.get("A")) add_all(*a);
  std::vector<std::string> classes;
  if (const obj::Object* c = d.get("C")) {
    if (const std::string* n = c->as_name()) classes.push_back(*n);
    else if (const obj::Array* arr = c->as_array())
      for (const obj::Object& e : *arr)
        if (const std::string* n = e.as_name()) classes.push_back(*n);
  }
  for (const std::string& c : classes)
    if (const obj::Object* entry = class_map_.get(c)) add_all(*entry);
  return out;
}

void TagsReader::element(const Dict& d, std::optional<ObjRef> ref, std::optional<std::size_t> parent,
                         std::optional<std::size_t> page, std::size_t depth, std::vector<Kid>& out) {
  const obj::Object* s = d.get("S");
  if (!s) return;
  auto sv = walk::resolve(doc_, *s);
  const std::string* name = sv ? sv->as_name() : nullptr;
  if (!name) return;
  Node n;
  n.parent = parent;
  n.page = page_of(d);
  if (n.page) page = n.page;
  n.kind = *name;
  n.role = quorsel_core::structure::map_role(roles_, *name);
  n.alt = direct_text(d, "Alt");
  n.actual_text = direct_text(d, "ActualText");
  n.lang = direct_text(d, "Lang");
  n.title = direct_text(d, "T");
  for (const Dict& a : attributes(d)) {
    if (auto t = direct_text(a, "Summary")) n.summary = std::move(t);
    if (auto r = span_value(a.get("RowSpan"))) n.row_span = *r;
    if (auto c = span_value(a.get("ColSpan"))) n.col_span = *c;
    if (auto sc = a.get_name("Scope")) n.scope = std::string(*sc);
    if (const obj::Object* b = a.get("BBox")) {
      const auto v = walk::nums(b);
      if (v.size() == 4) n.bbox = std::array<double, 4>{v[0], v[1], v[2], v[3]};
    }
  }
  n.obj = ref;
  const std::size_t index = nodes_.size();
  nodes_.push_back(std::move(n));
  if (const obj::Object* k = d.get("K")) {
    std::vector<Kid> ks;
    kids(*k, index, page, depth + 1, ks);
    nodes_[index].kids = std::move(ks);
  }
  out.push_back(Kid{Kid::Elem{index}});
}

std::optional<Dict> struct_root(const Document& doc, std::optional<ObjRef>& root_ref) {
  const auto root = doc.trailer().root ? doc.trailer().root : doc.parser_root();
  if (!root) return std::nullopt;
  auto catalog = doc.resolve_dict(*root);
  if (!catalog) return std::nullopt;
  const obj::Object* sr = catalog->get("StructTreeRoot");
  if (!sr) return std::nullopt;
  if (const ObjRef* r = sr->as_ref()) root_ref = *r;
  return walk::resolve_dict(doc, sr);
}

}  // namespace

std::optional<Tree> read(const Document& doc) {
  Tree t;
  auto root = struct_root(doc, t.root);
  if (!root) return std::nullopt;
  std::unordered_map<std::string, std::string> roles;
  if (auto rm = walk::resolve_dict(doc, root->get("RoleMap")))
    for (const auto& e : *rm)
      if (const std::string* n = e.value.as_name()) roles.emplace(e.key, *n);
  Dict class_map = walk::resolve_dict(doc, root->get("ClassMap")).value_or(Dict());
  TagsReader r(doc, std::move(roles), std::move(class_map));
  if (const obj::Object* k = root->get("K")) r.kids(*k, std::nullopt, std::nullopt, 0, t.roots);
  t.nodes = r.take();
  return t;
}

void Tree::visit_kids(std::size_t node, const std::function<void(const Kid&)>& visitor) const {
  // Explicit stack: a hostile tree may be deep, and each element occurs once, so this ends.
  std::vector<std::pair<const std::vector<Kid>*, std::size_t>> stack{{&nodes[node].kids, 0}};
  while (!stack.empty()) {
    auto& [list, at] = stack.back();
    if (at == list->size()) {
      stack.pop_back();
      continue;
    }
    const Kid& k = (*list)[at++];
    visitor(k);
    if (const auto* e = std::get_if<Kid::Elem>(&k.value); e && e->node < nodes.size())
      stack.emplace_back(&nodes[e->node].kids, 0);
  }
}

std::vector<std::size_t> Tree::descendants(std::size_t node) const {
  std::vector<std::size_t> out;
  visit_kids(node, [&](const Kid& k) {
    if (const auto* e = std::get_if<Kid::Elem>(&k.value)) out.push_back(e->node);
  });
  return out;
}

std::vector<std::pair<std::size_t, std::int32_t>> Tree::content(std::size_t node) const {
  std::vector<std::pair<std::size_t, std::int32_t>> out;
  visit_kids(node, [&](const Kid& k) {
    if (const auto* c = std::get_if<Kid::Content>(&k.value)) out.emplace_back(c->page, c->mcid);
  });
  return out;
}

std::vector<std::pair<std::optional<std::size_t>, obj::ObjRef>> Tree::objects(std::size_t node) const {
  std::vector<std::pair<std::optional<std::size_t>, obj::ObjRef>> out;
  visit_kids(node, [&](const Kid& k) {
    if (const auto* o = std::get_if<Kid::Object>(&k.value)) out.emplace_back(o->page, o->obj);
  });
  return out;
}

std::optional<std::size_t> Tree::page_of(std::size_t node) const {
  std::optional<std::size_t> found;
  visit_kids(node, [&](const Kid& k) {
    if (found) return;
    if (const auto* c = std::get_if<Kid::Content>(&k.value)) found = c->page;
    else if (const auto* o = std::get_if<Kid::Object>(&k.value)) found = o->page;
  });
  return found ? found : nodes[node].page;
}

std::vector<std::size_t> Tree::preorder() const {
  std::vector<std::size_t> out;
  for (const Kid& k : roots) {
    const auto* e = std::get_if<Kid::Elem>(&k.value);
    if (!e || e->node >= nodes.size()) continue;
    out.push_back(e->node);
    for (std::size_t d : descendants(e->node)) out.push_back(d);
  }
  return out;
}

std::vector<std::size_t> Tree::figures() const {
  std::vector<std::size_t> out;
  for (std::size_t i : preorder())
    if (nodes[i].role == "Figure") out.push_back(i);
  return out;
}

std::set<std::pair<std::size_t, std::int32_t>> Tree::all_content() const {
  std::set<std::pair<std::size_t, std::int32_t>> out;
  auto add = [&](const std::vector<Kid>& ks) {
    for (const Kid& k : ks)
      if (const auto* c = std::get_if<Kid::Content>(&k.value)) out.emplace(c->page, c->mcid);
  };
  add(roots);
  for (const Node& n : nodes) add(n.kids);
  return out;
}

std::map<obj::ObjRef, std::size_t> Tree::all_objects() const {
  std::map<obj::ObjRef, std::size_t> out;
  for (std::size_t i = 0; i < nodes.size(); ++i)
    for (const Kid& k : nodes[i].kids)
      if (const auto* o = std::get_if<Kid::Object>(&k.value)) out[o->obj] = i;
  return out;
}

std::optional<std::pair<std::size_t, obj::Rect>> Tree::area(const Document& doc, std::size_t node,
                                                              BoxCache& cache) const {
  const auto page = page_of(node);
  if (!page) return std::nullopt;
  auto it = cache.find(*page);
  if (it == cache.end()) it = cache.emplace(*page, walk::mcid_boxes(doc, *page)).first;
  const auto& boxes = it->second;
  std::optional<obj::Rect> out;
  auto add = [&](const obj::Rect& r) {
    if (out) walk::unite(*out, r);
    else out = r;
  };
  for (const auto& [p, mcid] : content(node)) {
    if (p != *page) continue;
    if (auto b = boxes.find(mcid); b != boxes.end()) add(b->second);
  }
  const walk::Matrix to_display = walk::page_transform(doc, *page);
  for (const auto& [p, ref] : objects(node)) {
    if (p && *p != *page) continue;
    const obj::Object target(ref);
    auto d = walk::resolve_dict(doc, &target);
    if (!d) continue;
    const auto r = walk::nums(d->get("Rect"));
    const obj::Array* arr = d->get("Rect") ? d->get("Rect")->as_array() : nullptr;
    if (r.size() != 4 || !arr || arr->size() != 4) continue;
    add(walk::transform_box(to_display, obj::Rect{r[0], r[1], r[2], r[3]}));
  }
  if (!out && nodes[node].bbox) {
    const auto& b = *nodes[node].bbox;
    out = walk::transform_box(to_display, obj::Rect{b[0], b[1], b[2], b[3]});
  }
  if (!out) return std::nullopt;
  return std::pair{*page, *out};
}

}  // namespace quorsel_a11y::tags
