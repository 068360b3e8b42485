#include "core/forms/docjs.h"

#include <algorithm>
#include <set>
#include <tuple>

#include "core/syntax/textstr.h"
#include "core/syntax/utf8.h"
#include "core/templates/templates.h"
#include "core/write/limits.h"

namespace quorsel_core::docjs {

using obj::Array;
using obj::Dict;
using obj::Object;
using obj::ObjRef;

namespace {

const std::string kDocjsTree = "JavaScript";

// A script of the tree, with the value it is stored under when it is not new.
struct DocjsHeldScript {
  std::string name;
  std::string script;
  std::optional<Object> stored;
};

// The tree split into its scripts and the entries that are something else.
struct DocjsHeldTree {
  std::vector<DocjsHeldScript> scripts;
  std::vector<templates::TreeEntry> others;
};

DocjsHeldTree docjs_held_tree(const edit::Edit& edit) {
  DocjsHeldTree out;
  const Dict names = templates::names_dict(edit);
  const Object* root_value = names.get(kDocjsTree);
  if (!root_value) return out;
  const std::optional<Object> root = templates::resolve(edit, *root_value);
  const Dict* node = root ? root->as_dict() : nullptr;
  if (!node) return out;
  std::set<ObjRef> entered;
  if (const ObjRef* r = root_value->as_ref()) entered.insert(*r);
  std::vector<templates::TreeEntry> entries;
  templates::tree_entries(edit, *node, entries, 0, entered);
  for (auto& [name, value] : entries) {
    if (auto script = action_js(edit, value))
      out.scripts.push_back(DocjsHeldScript{std::move(name), std::move(*script), std::move(value)});
    else
      out.others.emplace_back(std::move(name), std::move(value));
  }
  return out;
}

// The catalog, which a change has to keep whole: refused when it is not a dictionary.
std::expected<Dict, Error> docjs_catalog(const edit::Edit& edit) {
  auto catalog = edit.object(edit.update().root());
  if (!catalog || !catalog->as_dict()) return std::unexpected(Error::malformed("catalog"));
  return std::move(*catalog->as_dict());
}

ObjRef docjs_store_action(edit::Edit& edit, std::string_view script) {
  Dict action = js_action(edit, script);
  const ObjRef ref = edit.update().alloc();
  edit.update().set(ref, Object(std::move(action)));
  return ref;
}

std::expected<void, Error> docjs_store_tree(edit::Edit& edit, DocjsHeldTree tree) {
  if (auto catalog = docjs_catalog(edit); !catalog) return std::unexpected(std::move(catalog).error());
  struct Keyed {
    std::string key;  // stored bytes of the name
    DocjsHeldScript* held;
  };
  std::vector<Keyed> order;
  order.reserve(tree.scripts.size());
  for (DocjsHeldScript& h : tree.scripts) order.push_back(Keyed{textstr::encode(h.name), &h});
  std::stable_sort(order.begin(), order.end(), [](const Keyed& a, const Keyed& b) {
    return std::tie(a.key, a.held->script) < std::tie(b.key, b.held->script);
  });
  std::vector<std::pair<std::string, Object>> entries;
  entries.reserve(order.size() + tree.others.size());
  for (Keyed& k : order) {
    Object value = k.held->stored ? std::move(*k.held->stored) : Object(docjs_store_action(edit, k.held->script));
    entries.emplace_back(std::move(k.key), std::move(value));
  }
  for (auto& [name, value] : tree.others) entries.emplace_back(textstr::encode(name), std::move(value));
  templates::write_names(edit, kDocjsTree, std::move(entries));
  return {};
}

std::string docjs_trimmed(std::string_view s) { return std::string(utf8::trim_white_space(s)); }

std::string docjs_quoted(std::string_view s) { return "\"" + std::string(s) + "\""; }

bool docjs_known_trigger(std::string_view key) {
  return std::any_of(kTriggers.begin(), kTriggers.end(), [&](const Trigger& t) { return t.key == key; });
}

}  // namespace

std::vector<ScriptEntry> read(const edit::Edit& edit) {
  std::vector<ScriptEntry> out;
  for (DocjsHeldScript& h : docjs_held_tree(edit).scripts) out.emplace_back(std::move(h.name), std::move(h.script));
  return out;
}

std::vector<ScriptEntry> scripts(const document::Document& doc) {
  auto edit = edit::Edit::create(doc);
  if (!edit) return {};
  return read(*edit);
}

std::expected<void, Error> write(edit::Edit& edit, std::vector<ScriptEntry> list) {
  DocjsHeldTree tree = docjs_held_tree(edit);
  std::vector<DocjsHeldScript> kept;
  kept.reserve(list.size());
  for (auto& [name, script] : list) {
    // A stored script equal to the entry keeps its value; each stored one matches once.
    auto it = std::find_if(tree.scripts.begin(), tree.scripts.end(), [&](const DocjsHeldScript& h) {
      return h.stored && h.name == name && h.script == script;
    });
    std::optional<Object> stored;
    if (it != tree.scripts.end()) stored = std::exchange(it->stored, std::nullopt);
    kept.push_back(DocjsHeldScript{std::move(name), std::move(script), std::move(stored)});
  }
  tree.scripts = std::move(kept);
  return docjs_store_tree(edit, std::move(tree));
}

std::expected<void, Error> set_script(edit::Edit& edit, std::string_view name, std::string_view script) {
  const std::string key = docjs_trimmed(name);
  if (key.empty()) return std::unexpected(Error::malformed("a script needs a name"));
  DocjsHeldTree tree = docjs_held_tree(edit);
  std::erase_if(tree.scripts, [&](const DocjsHeldScript& h) { return h.name == key; });
  tree.scripts.push_back(DocjsHeldScript{key, std::string(script), std::nullopt});
  return docjs_store_tree(edit, std::move(tree));
}

std::expected<void, Error> delete_script(edit::Edit& edit, std::string_view name) {
  DocjsHeldTree tree = docjs_held_tree(edit);
  if (std::erase_if(tree.scripts, [&](const DocjsHeldScript& h) { return h.name == name; }) == 0) return {};
  return docjs_store_tree(edit, std::move(tree));
}

std::expected<void, Error> rename_script(edit::Edit& edit, std::string_view old_name, std::string_view new_name) {
  DocjsHeldTree tree = docjs_held_tree(edit);
  const std::string key = docjs_trimmed(new_name);
  if (std::any_of(tree.scripts.begin(), tree.scripts.end(), [&](const DocjsHeldScript& h) { return h.name == key; }))
    return std::unexpected(Error::malformed("a script named " + docjs_quoted(new_name) + " already exists"));
  auto it = std::find_if(tree.scripts.begin(), tree.scripts.end(),
                         [&](const DocjsHeldScript& h) { return h.name == old_name; });
  if (it == tree.scripts.end()) return std::unexpected(Error::malformed("no script named " + docjs_quoted(old_name)));
  it->name = key;
  it->stored.reset();
  return docjs_store_tree(edit, std::move(tree));
}

std::vector<ActionEntry> read_actions(const edit::Edit& edit) {
  std::vector<ActionEntry> out;
  const auto catalog = edit.dict(edit.update().root());
  if (!catalog) return out;
  const Object* value = catalog->get("AA");
  const std::optional<Object> aa = value ? templates::resolve(edit, *value) : std::nullopt;
  if (!aa) return out;
  const Dict* d = aa->as_dict();
  if (!d && aa->as_stream()) d = &aa->as_stream()->dict;
  if (!d) return out;
  for (const Trigger& t : kTriggers)
    if (const Object* value = d->get(t.key))
      if (auto script = action_js(edit, *value)) out.emplace_back(std::string(t.key), std::move(*script));
  return out;
}

std::vector<ActionEntry> document_actions(const document::Document& doc) {
  auto edit = edit::Edit::create(doc);
  if (!edit) return {};
  return read_actions(*edit);
}

std::expected<void, Error> set_document_action(edit::Edit& edit, std::string_view key, std::string_view script) {
  if (!docjs_known_trigger(key)) return std::unexpected(Error::malformed("unknown document action " + std::string(key)));
  auto catalog = docjs_catalog(edit);
  if (!catalog) return std::unexpected(std::move(catalog).error());
  Dict aa;
  if (const Object* value = catalog->get("AA")) {
    if (auto resolved = templates::resolve(edit, *value)) {
      if (Dict* d = resolved->as_dict()) aa = std::move(*d);
      else if (obj::Stream* s = resolved->as_stream()) aa = std::move(s->dict);
    }
  }
  if (docjs_trimmed(script).empty()) aa.remove(key);
  else aa.set(key, Object(docjs_store_action(edit, script)));
  if (aa.empty()) catalog->remove("AA");
  else catalog->set("AA", Object(std::move(aa)));
  edit.update().set(edit.update().root(), Object(std::move(*catalog)));
  return {};
}

std::optional<std::string> action_js(const edit::Edit& edit, const Object& action) {
  const std::optional<Object> resolved = templates::resolve(edit, action);
  if (!resolved) return std::nullopt;
  const Dict* d = resolved->as_dict();
  if (!d && resolved->as_stream()) d = &resolved->as_stream()->dict;
  if (!d || d->get_name("S") != std::optional<std::string_view>("JavaScript")) return std::nullopt;
  const Object* js_value = d->get("JS");
  if (!js_value) return std::nullopt;
  const std::optional<Object> js = templates::resolve(edit, *js_value);
  if (!js) return std::nullopt;
  if (const std::string* s = js->as_string()) return textstr::decode(*s);
  if (const obj::Stream* s = js->as_stream()) {
    const obj::Bytes data = plain(*s);
    return utf8::decode_lossy(std::string_view(reinterpret_cast<const char*>(data.data()), data.size()));
  }
  return std::nullopt;
}

obj::Bytes plain(const obj::Stream& stream) {
  if (stream.dict.get_name("Filter") != std::optional<std::string_view>("FlateDecode")) return stream.data;
  obj::Bytes out = limits::flate_decode(stream.data, kPlainCap);
  // Nothing inflated and not an empty zlib stream either: not Flate data after all.
  if (out.empty() && !stream.data.empty() && !limits::flate_decode_whole(stream.data, 0)) return stream.data;
  return out;
}

Dict js_action(edit::Edit& edit, std::string_view script) {
  Dict action = Dict().with("Type", Object::name("Action")).with("S", Object::name("JavaScript"));
  if (script.size() <= kStringScriptMax) {
    action.set("JS", Object::string(textstr::encode(script)));
  } else {
    const ObjRef ref = edit.update().alloc();
    const auto* p = reinterpret_cast<const std::uint8_t*>(script.data());
    edit.update().set(ref, Object(obj::Stream::deflated(Dict(), std::span<const std::uint8_t>(p, script.size()))));
    action.set("JS", Object(ref));
  }
  return action;
}

}  // namespace quorsel_core::docjs
