#include "core/structure/layers.h"

#include <algorithm>
#include <array>
#include <map>

#include "core/document/document.h"
#include "core/organize/organize.h"
#include "core/structure/docedit.h"
#include "core/structure/layer_values.h"
#include "core/structure/ocg_rewrite.h"
#include "core/syntax/textstr.h"
#include "core/syntax/try.h"
#include "core/write/edit.h"

namespace quorsel_core::docedit::layers {

namespace {

using document::Document;
using obj::Array;
using obj::Dict;
using obj::Object;
using obj::ObjRef;
using detail::dict_of;
using detail::is_name;
using detail::listed;

struct OrderParse {
  const Resolver& resolve;
  std::vector<ObjRef> path;  // arrays reached through references, being read
  std::size_t nodes = 0;
};

void parse_into(OrderParse& st, std::span<const Object> items, std::size_t depth,
                std::vector<OrderNode>& out) {
  if (depth > kMaxOrderDepth || items.empty()) return;
  for (const Object& item : items) {
    if (st.nodes >= kMaxOrderNodes) return;
    const Array* arr = item.as_array();
    std::optional<Object> held;
    std::optional<ObjRef> via;
    if (const ObjRef* r = item.as_ref()) {
      held = st.resolve(*r);
      if (!held || !held->as_array()) {
        out.push_back(OrderNode::layer(*r));
        ++st.nodes;
        continue;
      }
      arr = held->as_array();
      via = *r;
    }
    if (!arr) continue;
    if (via && std::find(st.path.begin(), st.path.end(), *via) != st.path.end()) continue;

    std::span<const Object> children(*arr);
    std::optional<std::string> label;
    if (!children.empty() && children.front().as_string()) {
      label = textstr::decode(*children.front().as_string());
      children = children.subspan(1);
    }
    // A new group is counted before its children, so that the cap holds with the groups
    // still open above it; children that go to the preceding layer make no node.
    const bool to_layer =
        !label && !out.empty() && out.back().kind == OrderNode::Kind::Layer && out.back().children.empty();
    if (!to_layer) ++st.nodes;
    if (via) st.path.push_back(*via);
    std::vector<OrderNode> kids;
    parse_into(st, children, depth + 1, kids);
    if (via) st.path.pop_back();

    if (to_layer)
      out.back().children = std::move(kids);
    else
      out.push_back(OrderNode::group(label ? std::move(*label) : std::string(), std::move(kids)));
  }
}

std::vector<ObjRef> refs_in(const Array& a) {
  std::vector<ObjRef> out;
  for (const Object& e : a)
    if (const ObjRef* r = e.as_ref()) out.push_back(*r);
  return out;
}

Array ref_array(std::span<const ObjRef> refs) {
  Array a;
  a.reserve(refs.size());
  for (ObjRef r : refs) a.emplace_back(r);
  return a;
}

Array without(const Array& a, const RefSet& removed) {
  Array out;
  for (const Object& e : a) {
    const ObjRef* r = e.as_ref();
    if (r && removed.contains(*r)) continue;
    out.push_back(e);
  }
  return out;
}

Resolver edit_resolver(const edit::Edit& edit) {
  return [&edit](ObjRef r) { return edit.object(r); };
}

std::optional<bool> state_in(const Dict& usage, std::string_view category, std::string_view key) {
  const Object* c = usage.get(category);
  const Dict* cd = c ? c->as_dict() : nullptr;
  if (!cd) return std::nullopt;
  const Object* s = cd->get(key);
  if (!s || !s->as_name()) return std::nullopt;
  return *s->as_name() == "ON";
}

std::string layer_label(const Document& doc, ObjRef ref) {
  if (auto d = doc.resolve_dict(ref)) {
    const Object* n = d->get("Name");
    if (n && n->as_string()) return textstr::decode(*n->as_string());
  }
  return "Layer";
}

void row_walk(const Document& doc, std::span<const OrderNode> nodes, std::size_t depth,
              std::vector<LayerRow>& out) {
  for (const OrderNode& n : nodes) {
    if (n.kind == OrderNode::Kind::Layer)
      out.push_back({layer_label(doc, n.ocg), depth, n.ocg});
    else
      out.push_back({n.label.empty() ? std::string("(group)") : n.label, depth, std::nullopt});
    row_walk(doc, n.children, depth + 1, out);
  }
}

struct DocConfig {
  std::vector<ObjRef> on, off, locked;
  bool base_off = false;
};

DocConfig doc_config(const Document& doc) {
  DocConfig c;
  auto p = oc_props_doc(doc);
  if (!p) return c;
  const Dict& d = p->second;
  auto list = [&](std::string_view key) {
    const Object* o = d.get(key);
    return refs_of(o ? std::optional<Object>(doc.resolve(*o)) : std::nullopt);
  };
  c.on = list("ON");
  c.off = list("OFF");
  c.locked = list("Locked");
  c.base_off = is_name(d.get("BaseState"), "OFF");
  return c;
}

bool visible_in(const DocConfig& c, ObjRef r) {
  return c.base_off ? listed(c.on, r) : !listed(c.off, r);
}

constexpr std::array<std::pair<std::string_view, std::string_view>, 3> kUsage{
    {{"View", "ViewState"}, {"Print", "PrintState"}, {"Export", "ExportState"}}};

}  // namespace

// --- Oc ---

std::expected<std::optional<Oc>, Error> Oc::load(const edit::Edit& edit, bool create) {
  auto [ref, cat] = TRY(docedit::catalog(edit));
  if (!cat.contains("OCProperties") && !create) return std::optional<Oc>();
  Oc oc;
  oc.properties = sub_dict(edit, cat, "OCProperties");
  oc.config = sub_dict(edit, oc.properties, "D");
  oc.catalog = std::move(cat);
  oc.catalog_ref = ref;
  return std::optional<Oc>(std::move(oc));
}

std::vector<ObjRef> Oc::list(const edit::Edit& edit, std::string_view key) const {
  return refs_in(sub_array(edit, config, key));
}

std::vector<ObjRef> Oc::ocgs(const edit::Edit& edit) const {
  return refs_in(sub_array(edit, properties, "OCGs"));
}

std::vector<OrderNode> Oc::order(const edit::Edit& edit) const {
  const Array items = sub_array(edit, config, "Order");
  return parse_order(items, edit_resolver(edit), 0);
}

void Oc::set_order(std::span<const OrderNode> nodes) { config.set("Order", Object(write_order(nodes))); }

void Oc::store(edit::Edit& edit) && {
  put_sub(edit, properties, "D", std::move(config));
  put_sub(edit, catalog, "OCProperties", std::move(properties));
  edit.update().set(catalog_ref, Object(std::move(catalog)));
}

void Oc::forget(edit::Edit& edit, const RefSet& removed) && {
  const std::vector<ObjRef> before = ocgs(edit);
  std::vector<ObjRef> left;
  for (ObjRef r : before)
    if (!removed.contains(r)) left.push_back(r);
  if (before.empty() || left.empty()) {
    catalog.remove("OCProperties");
    edit.update().set(catalog_ref, Object(std::move(catalog)));
    return;
  }
  properties.set("OCGs", Object(ref_array(left)));
  prune_config(edit, config, removed);
  const Array configs = sub_array(edit, properties, "Configs");
  if (!configs.empty()) {
    Array rebuilt;
    for (const Object& e : configs) {
      if (const Dict* d = e.as_dict()) {
        Dict c = *d;
        prune_config(edit, c, removed);
        rebuilt.emplace_back(std::move(c));
      } else if (const ObjRef* r = e.as_ref(); r && edit.dict(*r)) {
        Dict c = *edit.dict(*r);
        prune_config(edit, c, removed);
        edit.update().set(*r, Object(std::move(c)));
        rebuilt.push_back(e);
      } else {
        rebuilt.push_back(e);
      }
    }
    properties.set("Configs", Object(std::move(rebuilt)));
  }
  std::move(*this).store(edit);
}

// --- the Order tree ---

std::vector<OrderNode> parse_order(std::span<const Object> items, const Resolver& resolve,
                                   std::size_t depth) {
  OrderParse st{resolve, {}, 0};
  std::vector<OrderNode> out;
  parse_into(st, items, depth, out);
  return out;
}

std::vector<OrderNode> prune_order(std::span<const OrderNode> nodes, const RefSet& removed) {
  std::vector<OrderNode> out;
  for (const OrderNode& n : nodes) {
    std::vector<OrderNode> kids = prune_order(n.children, removed);
    if (n.kind == OrderNode::Kind::Layer) {
      if (removed.contains(n.ocg)) {
        for (OrderNode& k : kids) out.push_back(std::move(k));
      } else {
        out.push_back(OrderNode::layer(n.ocg, std::move(kids)));
      }
    } else if (!kids.empty()) {
      out.push_back(OrderNode::group(n.label, std::move(kids)));
    }
  }
  return out;
}

Array write_order(std::span<const OrderNode> nodes) {
  Array out;
  for (const OrderNode& n : nodes) {
    if (n.kind == OrderNode::Kind::Layer) {
      out.emplace_back(n.ocg);
      if (!n.children.empty()) out.emplace_back(write_order(n.children));
    } else {
      Array group;
      if (!n.label.empty()) group.push_back(Object::string(textstr::encode(n.label)));
      for (Object& o : write_order(n.children)) group.push_back(std::move(o));
      out.emplace_back(std::move(group));
    }
  }
  return out;
}

void prune_config(const edit::Edit& edit, Dict& config, const RefSet& removed) {
  for (std::string_view key : {"ON", "OFF", "Locked"})
    if (config.contains(key)) config.set(key, Object(without(sub_array(edit, config, key), removed)));
  if (config.contains("Order")) {
    const Array items = sub_array(edit, config, "Order");
    const auto nodes = prune_order(parse_order(items, edit_resolver(edit), 0), removed);
    config.set("Order", Object(write_order(nodes)));
  }
  if (config.contains("RBGroups")) {
    Array groups;
    for (const Object& e : sub_array(edit, config, "RBGroups")) {
      auto v = resolved(edit, e);
      if (v && v->as_array()) groups.emplace_back(without(*v->as_array(), removed));
    }
    config.set("RBGroups", Object(std::move(groups)));
  }
  if (config.contains("AS")) {
    Array as;
    for (const Object& e : sub_array(edit, config, "AS")) {
      auto v = resolved(edit, e);
      const Dict* d = v ? dict_of(*v) : nullptr;
      if (!d) continue;
      Dict entry = *d;
      if (entry.contains("OCGs")) entry.set("OCGs", Object(without(sub_array(edit, entry, "OCGs"), removed)));
      as.emplace_back(std::move(entry));
    }
    config.set("AS", Object(std::move(as)));
  }
}

void set_default_state(const edit::Edit& edit, Oc& oc, ObjRef layer, bool visible) {
  const bool base_off = is_name(oc.config.get("BaseState"), "OFF");
  auto on = oc.list(edit, "ON");
  auto off = oc.list(edit, "OFF");
  std::erase(on, layer);
  std::erase(off, layer);
  if (base_off && visible) on.push_back(layer);
  if (!base_off && !visible) off.push_back(layer);
  for (auto [key, list] : {std::pair{"ON", &on}, std::pair{"OFF", &off}}) {
    if (list->empty())
      oc.config.remove(key);
    else
      oc.config.set(key, Object(ref_array(*list)));
  }
}

std::string unique_key(const Dict& dict, std::string_view prefix) {
  for (std::size_t n = 1;; ++n) {
    std::string key(prefix);
    key += std::to_string(n);
    if (!dict.contains(key)) return key;
  }
}

// --- reading ---

std::optional<std::pair<Dict, Dict>> oc_props_doc(const Document& doc) {
  const auto root = doc.parser_root();
  if (!root) return std::nullopt;
  auto cat = doc.resolve_dict(*root);
  if (!cat) return std::nullopt;
  const Object* p = cat->get("OCProperties");
  if (!p) return std::nullopt;
  Object props = doc.resolve(*p);
  const Dict* pd = props.as_dict();
  if (!pd) return std::nullopt;
  Dict d;
  if (const Object* dv = pd->get("D")) {
    Object resolved_d = doc.resolve(*dv);
    if (const Dict* dd = resolved_d.as_dict()) d = *dd;
  }
  return std::pair{*pd, std::move(d)};
}

std::vector<ObjRef> refs_of(const std::optional<Object>& value) {
  if (!value || !value->as_array()) return {};
  return refs_in(*value->as_array());
}

std::optional<bool> usage_state(const Dict& layer, std::string_view category, std::string_view key) {
  const Object* u = layer.get("Usage");
  const Dict* ud = u ? dict_of(*u) : nullptr;
  if (!ud) return std::nullopt;
  return state_in(*ud, category, key);
}

std::optional<bool> usage_state_doc(const Document& doc, const Dict& layer, std::string_view category,
                                    std::string_view key) {
  const Object* u = layer.get("Usage");
  if (!u) return std::nullopt;
  const Object usage = doc.resolve(*u);
  const Dict* ud = dict_of(usage);
  if (!ud) return std::nullopt;
  return state_in(*ud, category, key);
}

std::vector<LayerRow> rows(const Document& doc) {
  auto p = oc_props_doc(doc);
  if (!p) return {};
  const auto& [props, d] = *p;
  Object order;
  if (const Object* o = d.get("Order")) order = doc.resolve(*o);
  std::vector<LayerRow> out;
  if (const Array* items = order.as_array()) {
    const Resolver resolve = [&doc](ObjRef r) { return doc.owned(r); };
    row_walk(doc, parse_order(*items, resolve, 0), 0, out);
  }
  RefSet seen;
  for (const LayerRow& r : out)
    if (r.ocg) seen.insert(*r.ocg);
  const Object* ocgs = props.get("OCGs");
  for (ObjRef r : refs_of(ocgs ? std::optional<Object>(doc.resolve(*ocgs)) : std::nullopt)) {
    if (!seen.insert(r).second) continue;
    out.push_back({layer_label(doc, r), 0, r});
  }
  return out;
}

namespace {

LayerProperties props_with(const Document& doc, const DocConfig& c, ObjRef layer) {
  const Dict d = doc.resolve_dict(layer).value_or(Dict());
  LayerProperties p;
  if (const Object* n = d.get("Name"); n && n->as_string()) p.name = textstr::decode(*n->as_string());
  std::vector<std::string> intents;
  if (const Object* i = d.get("Intent")) {
    const Object v = doc.resolve(*i);
    if (const std::string* name = v.as_name()) intents.push_back(*name);
    if (const Array* a = v.as_array())
      for (const Object& e : *a)
        if (e.as_name()) intents.push_back(*e.as_name());
  }
  auto has = [&](std::string_view s) { return std::find(intents.begin(), intents.end(), s) != intents.end(); };
  p.design = has("Design") && !has("View");
  p.visible = visible_in(c, layer);
  p.locked = listed(c.locked, layer);
  p.view = usage_state_doc(doc, d, "View", "ViewState");
  p.print = usage_state_doc(doc, d, "Print", "PrintState");
  p.export_ = usage_state_doc(doc, d, "Export", "ExportState");
  return p;
}

}  // namespace

LayerProperties props(const Document& doc, ObjRef layer) { return props_with(doc, doc_config(doc), layer); }

std::vector<std::pair<ObjRef, bool>> default_visibility(const Document& doc) {
  const DocConfig c = doc_config(doc);
  std::vector<std::pair<ObjRef, bool>> out;
  for (const LayerRow& r : rows(doc))
    if (r.ocg) out.emplace_back(*r.ocg, visible_in(c, *r.ocg));
  return out;
}

// --- editing ---

bool put_under(std::vector<OrderNode>& nodes, ObjRef parent, OrderNode node) {
  for (OrderNode& n : nodes) {
    if (n.kind == OrderNode::Kind::Layer && n.ocg == parent) {
      n.children.push_back(std::move(node));
      return true;
    }
    if (put_under(n.children, parent, node)) return true;
  }
  return false;
}

std::expected<ObjRef, Error> add_layer(edit::Edit& edit, std::string_view name, bool visible,
                                       std::optional<ObjRef> parent) {
  const ObjRef ref = edit.update().alloc();
  edit.update().set(ref, Object(Dict::typed("OCG").with("Name", Object::string(textstr::encode(name)))));
  auto loaded = Oc::load(edit, true);
  if (!loaded) return std::unexpected(std::move(loaded).error());
  Oc& oc = **loaded;
  auto ocgs = oc.ocgs(edit);
  ocgs.push_back(ref);
  oc.properties.set("OCGs", Object(ref_array(ocgs)));
  auto order = oc.order(edit);
  if (!parent || !put_under(order, *parent, OrderNode::layer(ref))) order.push_back(OrderNode::layer(ref));
  oc.set_order(order);
  set_default_state(edit, oc, ref, visible);
  std::move(oc).store(edit);
  return ref;
}

std::expected<void, Error> set_props(edit::Edit& edit, ObjRef layer, const LayerProperties& p) {
  auto found = edit.dict(layer);
  if (!found) return std::unexpected(Error::malformed("layer not found"));
  Dict d = std::move(*found);
  d.set("Name", Object::string(textstr::encode(p.name)));
  if (p.design)
    d.set("Intent", Object::name("Design"));
  else
    d.remove("Intent");
  Dict usage = sub_dict(edit, d, "Usage");
  const std::array<std::optional<bool>, 3> wanted{p.view, p.print, p.export_};
  for (std::size_t i = 0; i < kUsage.size(); ++i) {
    const auto [category, key] = kUsage[i];
    if (!wanted[i]) {
      usage.remove(category);
      continue;
    }
    Dict c = sub_dict(edit, usage, category);
    c.set(key, Object::name(*wanted[i] ? "ON" : "OFF"));
    usage.set(category, Object(std::move(c)));
  }
  if (usage.empty())
    d.remove("Usage");
  else
    d.set("Usage", Object(std::move(usage)));
  edit.update().set(layer, Object(std::move(d)));

  auto loaded = Oc::load(edit, true);
  if (!loaded) return std::unexpected(std::move(loaded).error());
  Oc& oc = **loaded;
  set_default_state(edit, oc, layer, p.visible);
  auto locked = oc.list(edit, "Locked");
  std::erase(locked, layer);
  if (p.locked) locked.push_back(layer);
  if (locked.empty())
    oc.config.remove("Locked");
  else
    oc.config.set("Locked", Object(ref_array(locked)));

  // Automatic states follow the usage of every layer; entries for other events stay.
  Array as;
  for (const Object& e : sub_array(edit, oc.config, "AS")) {
    auto v = resolved(edit, e);
    const Dict* ad = v ? dict_of(*v) : nullptr;
    const Object* event = ad ? ad->get("Event") : nullptr;
    if (is_name(event, "View") || is_name(event, "Print") || is_name(event, "Export")) continue;
    as.push_back(e);
  }
  const auto ocgs = oc.ocgs(edit);
  for (const auto& [category, key] : kUsage) {
    Array members;
    for (ObjRef r : ocgs) {
      auto ld = edit.dict(r);
      if (!ld) continue;
      Dict l = std::move(*ld);
      if (const Object* u = l.get("Usage"); u && u->as_ref()) l.set("Usage", Object(sub_dict(edit, l, "Usage")));
      if (usage_state(l, category, key)) members.emplace_back(r);
    }
    if (members.empty()) continue;
    as.emplace_back(Dict()
                        .with("Event", Object::name(category))
                        .with("OCGs", Object(std::move(members)))
                        .with("Category", Object(Array{Object::name(category)})));
  }
  if (as.empty())
    oc.config.remove("AS");
  else
    oc.config.set("AS", Object(std::move(as)));
  std::move(oc).store(edit);
  return {};
}

std::optional<bool> move_among(std::vector<OrderNode>& nodes, ObjRef layer, std::int64_t step) {
  for (std::size_t i = 0; i < nodes.size(); ++i) {
    if (nodes[i].kind != OrderNode::Kind::Layer || nodes[i].ocg != layer) continue;
    const auto last = static_cast<std::int64_t>(nodes.size()) - 1;
    const std::int64_t to = std::clamp(static_cast<std::int64_t>(i) + step, std::int64_t{0}, last);
    if (to == static_cast<std::int64_t>(i)) return false;
    OrderNode moving = std::move(nodes[i]);
    nodes.erase(nodes.begin() + static_cast<std::ptrdiff_t>(i));
    nodes.insert(nodes.begin() + to, std::move(moving));
    return true;
  }
  for (OrderNode& n : nodes)
    if (auto r = move_among(n.children, layer, step)) return r;
  return std::nullopt;
}

std::expected<bool, Error> move_layer(edit::Edit& edit, ObjRef layer, std::int64_t step) {
  auto loaded = TRY(Oc::load(edit, false));
  if (!loaded) return false;
  Oc& oc = *loaded;
  auto order = oc.order(edit);
  if (order.empty())
    for (ObjRef r : oc.ocgs(edit)) order.push_back(OrderNode::layer(r));
  const auto moved = move_among(order, layer, step);
  if (!moved || !*moved) return false;
  oc.set_order(order);
  std::move(oc).store(edit);
  return true;
}

std::expected<std::size_t, Error> delete_layers(edit::Edit& edit, std::span<const ObjRef> layers) {
  const RefSet removed(layers.begin(), layers.end());
  Rewriter rw(edit, DeleteMode(removed));
  TRY(rw.all_pages());
  if (auto oc = TRY(Oc::load(edit, false))) std::move(*oc).forget(edit, removed);
  return rw.removed();
}

std::expected<std::size_t, Error> flatten(edit::Edit& edit,
                                          std::span<const std::pair<ObjRef, bool>> visibility) {
  auto loaded = TRY(Oc::load(edit, false));
  if (!loaded) return std::size_t{0};
  FlattenMode shown;
  for (const auto& [r, v] : default_visibility(edit.document())) shown[r] = v;
  for (const auto& [r, v] : visibility) shown[r] = v;
  Rewriter rw(edit, std::move(shown));
  TRY(rw.all_pages());
  Oc& oc = *loaded;
  oc.catalog.remove("OCProperties");
  edit.update().set(oc.catalog_ref, Object(std::move(oc.catalog)));
  return rw.removed();
}

std::optional<Dict> remap_ocmd(const edit::Edit& edit, const Dict& ocmd, const MergeMap& map) {
  const Object* ocgs = ocmd.get("OCGs");
  if (!ocgs) return std::nullopt;
  if (const ObjRef* r = ocgs->as_ref(); r && map.contains(*r)) {
    Dict out = ocmd;
    out.set("OCGs", Object(map.at(*r)));
    return out;
  }
  const auto v = resolved(edit, *ocgs);
  const Array* a = v ? v->as_array() : nullptr;
  if (!a) return std::nullopt;
  const bool touched = std::any_of(a->begin(), a->end(), [&](const Object& e) {
    return e.as_ref() && map.contains(*e.as_ref());
  });
  if (!touched) return std::nullopt;
  Array members;
  for (const Object& e : *a) {
    const ObjRef* r = e.as_ref();
    Object m = r && map.contains(*r) ? Object(map.at(*r)) : e;
    if (std::find(members.begin(), members.end(), m) == members.end()) members.push_back(std::move(m));
  }
  Dict out = ocmd;
  out.set("OCGs", Object(std::move(members)));
  return out;
}

std::optional<Object> remap_oc(edit::Edit& edit, const Object& value, const MergeMap& map) {
  if (const Dict* d = value.as_dict()) {
    if (auto n = remap_ocmd(edit, *d, map)) return Object(std::move(*n));
    return std::nullopt;
  }
  const ObjRef* r = value.as_ref();
  if (!r) return std::nullopt;
  if (auto it = map.find(*r); it != map.end()) return Object(it->second);
  auto d = edit.dict(*r);
  if (d && is_name(d->get("Type"), "OCMD"))
    if (auto n = remap_ocmd(edit, *d, map)) edit.update().set(*r, Object(std::move(*n)));
  return std::nullopt;
}

std::optional<Dict> remap_resources(edit::Edit& edit, const Dict& resources, const MergeMap& map,
                                    RefSet& visited, std::size_t depth) {
  Dict copy = resources;
  bool changed = false;
  if (copy.contains("Properties")) {
    Dict props = sub_dict(edit, copy, "Properties");
    bool any = false;
    for (std::size_t i = 0; i < props.size(); ++i) {
      if (auto n = remap_oc(edit, props.entries()[i].value, map)) {
        props.value_at(i) = std::move(*n);
        any = true;
      }
    }
    if (any) {
      put_sub(edit, copy, "Properties", std::move(props));
      changed = true;
    }
  }
  if (depth <= kMaxFormDepth) {
    const Dict xobjects = sub_dict(edit, copy, "XObject");
    for (const auto& entry : xobjects) {
      const ObjRef* r = entry.value.as_ref();
      if (!r || !visited.insert(*r).second) continue;
      auto o = edit.object(*r);
      obj::Stream* s = o ? o->as_stream() : nullptr;
      if (!s) continue;
      bool touched = false;
      if (const Object* oc = s->dict.get("OC")) {
        if (auto n = remap_oc(edit, *oc, map)) {
          s->dict.set("OC", std::move(*n));
          touched = true;
        }
      }
      if (s->dict.contains("Resources")) {
        const Dict inner = sub_dict(edit, s->dict, "Resources");
        if (auto n = remap_resources(edit, inner, map, visited, depth + 1)) {
          put_sub(edit, s->dict, "Resources", std::move(*n));
          touched = true;
        }
      }
      if (touched) edit.update().set(*r, std::move(*o));
    }
  }
  if (!changed) return std::nullopt;
  return copy;
}

std::expected<void, Error> merge(edit::Edit& edit, std::span<const ObjRef> sources, ObjRef target) {
  MergeMap map;
  for (ObjRef s : sources)
    if (s != target) map[s] = target;
  if (map.empty()) return {};
  const Document& doc = edit.document();
  RefSet visited;
  for (std::size_t i = 0; i < doc.page_count(); ++i) {
    const auto ref = doc.page_ref(i);
    auto found = ref ? edit.dict(*ref) : std::nullopt;
    if (!found) return std::unexpected(Error::no_such_page(i));
    Dict page = std::move(*found);
    Dict resources;
    if (const Object* r = page.get("Resources")) {
      auto v = resolved(edit, *r);
      if (const Dict* d = v ? dict_of(*v) : nullptr) resources = *d;
    } else if (auto flat = organize::flattened_page(doc, *ref)) {
      resources = sub_dict(edit, *flat, "Resources");
    }
    if (auto n = remap_resources(edit, resources, map, visited, 0)) {
      const Object* r = page.get("Resources");
      const bool shared = r && r->as_ref();
      put_sub(edit, page, "Resources", std::move(*n));
      // A referenced resource dictionary was replaced in place; the page itself is unchanged.
      if (!shared) edit.update().set(*ref, Object(page));
    }
    for (const Object& e : sub_array(edit, page, "Annots")) {
      const ObjRef* ar = e.as_ref();
      if (!ar) continue;
      auto ad = edit.dict(*ar);
      const Object* oc = ad ? ad->get("OC") : nullptr;
      if (!oc) continue;
      if (auto n = remap_oc(edit, *oc, map)) {
        ad->set("OC", std::move(*n));
        edit.update().set(*ar, Object(std::move(*ad)));
      }
    }
  }
  RefSet removed;
  for (const auto& [s, t] : map) removed.insert(s);
  if (auto oc = TRY(Oc::load(edit, false))) std::move(*oc).forget(edit, removed);
  return {};
}

}  // namespace quorsel_core::docedit::layers
