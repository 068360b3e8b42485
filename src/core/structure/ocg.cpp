#include "core/structure/ocg.h"

#include <algorithm>

#include "core/document/document.h"
#include "core/syntax/textstr.h"
#include "core/syntax/try.h"
#include "core/write/edit.h"

namespace quorsel_core::ocg {

namespace {

using document::Document;
using obj::Array;
using obj::Dict;
using obj::Object;
using obj::ObjRef;

Object entry(const Document& doc, const Dict& dict, std::string_view key) {
  const Object* o = dict.get(key);
  return o ? doc.resolve(*o) : Object();
}

std::vector<ObjRef> refs(const Document& doc, const Dict* d, std::string_view key) {
  std::vector<ObjRef> out;
  if (!d) return out;
  Object a = entry(doc, *d, key);
  if (const Array* arr = a.as_array())
    for (const Object& e : *arr)
      if (const ObjRef* r = e.as_ref()) out.push_back(*r);
  return out;
}

bool has(const std::vector<ObjRef>& list, ObjRef r) {
  return std::find(list.begin(), list.end(), r) != list.end();
}

struct Config {
  std::vector<ObjRef> on, off, locked;
  bool base_off = false;
};

std::optional<Layer> make_layer(const Document& doc, const Config& cfg, ObjRef ref, std::size_t depth) {
  auto d = doc.resolve_dict(ref);
  if (!d) return std::nullopt;
  Layer l;
  l.obj = ref;
  l.depth = depth;
  Object name = entry(doc, *d, "Name");
  l.name = name.as_string() ? textstr::decode(*name.as_string()) : std::string("Layer");
  Object usage = entry(doc, *d, "Usage");
  if (const Dict* u = usage.as_dict()) {
    Object print = entry(doc, *u, "Print");
    if (const Dict* p = print.as_dict()) {
      Object state = entry(doc, *p, "PrintState");
      if (const std::string* s = state.as_name()) l.print = *s == "ON";
    }
  }
  l.on = cfg.base_off ? has(cfg.on, ref) : !has(cfg.off, ref);
  l.locked = has(cfg.locked, ref);
  return l;
}

void walk_order(const Document& doc, const Config& cfg, const Array& order, std::size_t depth,
                std::vector<Layer>& out) {
  if (depth > kMaxOrderDepth) return;
  for (const Object& e : order) {
    if (const Array* sub = e.as_array()) {
      walk_order(doc, cfg, *sub, depth + 1, out);
    } else if (const ObjRef* r = e.as_ref()) {
      if (auto l = make_layer(doc, cfg, *r, depth)) out.push_back(std::move(*l));
    }
  }
}

std::optional<Dict> catalog_of(const Document& doc) {
  const auto root = doc.parser_root();
  if (!root) return std::nullopt;
  return doc.resolve_dict(*root);
}

}  // namespace

std::vector<Layer> layers(const Document& doc) {
  std::vector<Layer> out;
  auto catalog = catalog_of(doc);
  if (!catalog) return out;
  Object props = entry(doc, *catalog, "OCProperties");
  const Dict* p = props.as_dict();
  if (!p) return out;
  Object dflt = entry(doc, *p, "D");
  const Dict* d = dflt.as_dict();
  Config cfg;
  cfg.off = refs(doc, d, "OFF");
  cfg.on = refs(doc, d, "ON");
  cfg.locked = refs(doc, d, "Locked");
  if (d) {
    Object base = entry(doc, *d, "BaseState");
    cfg.base_off = base.as_name() && *base.as_name() == "OFF";
    Object order = entry(doc, *d, "Order");
    if (const Array* o = order.as_array()) walk_order(doc, cfg, *o, 0, out);
  }
  if (out.empty()) {
    for (ObjRef r : refs(doc, p, "OCGs"))
      if (auto l = make_layer(doc, cfg, r, 0)) out.push_back(std::move(*l));
  }
  return out;
}

std::vector<std::pair<ObjRef, bool>> visibility(std::span<const Layer> layers) {
  std::vector<std::pair<ObjRef, bool>> out;
  out.reserve(layers.size());
  for (const Layer& l : layers) out.emplace_back(l.obj, l.on);
  return out;
}

std::expected<std::optional<std::vector<std::uint8_t>>, Error> with_visibility(
    const Document& doc, std::span<const std::pair<ObjRef, bool>> shown) {
  const auto root = doc.trailer().root;
  if (!root) return std::nullopt;
  auto catalog_obj = doc.owned(*root);
  if (!catalog_obj) return std::nullopt;
  Dict catalog;
  if (Dict* c = catalog_obj->as_dict()) catalog = std::move(*c);
  else if (obj::Stream* s = catalog_obj->as_stream()) catalog = std::move(s->dict);
  else return std::nullopt;

  const Object* props_entry = catalog.get("OCProperties");
  if (!props_entry) return std::nullopt;
  Object props_obj = doc.resolve(*props_entry);
  Dict* props = props_obj.as_dict();
  if (!props) return std::nullopt;

  Dict config;
  if (const Object* d = props->get("D")) {
    if (const Dict* dd = d->as_dict()) {
      config = *dd;
    } else if (const ObjRef* r = d->as_ref()) {
      if (auto o = doc.owned(*r)) {
        if (Dict* od = o->as_dict()) config = std::move(*od);
        else if (obj::Stream* s = o->as_stream()) config = std::move(s->dict);
      }
    }
  }
  Array on, off;
  for (const auto& [ref, flag] : shown) (flag ? on : off).push_back(Object(ref));
  config.set("BaseState", Object::name("ON"));
  config.set("ON", Object(std::move(on)));
  config.set("OFF", Object(std::move(off)));
  config.remove("AS");
  props->set("D", Object(std::move(config)));
  catalog.set("OCProperties", Object(std::move(*props)));

  auto edit = TRY(edit::Edit::create(doc));
  edit.update().set(*root, Object(std::move(catalog)));
  auto bytes = TRY(std::move(edit).finish());
  return std::optional<std::vector<std::uint8_t>>(std::move(bytes));
}

}  // namespace quorsel_core::ocg
