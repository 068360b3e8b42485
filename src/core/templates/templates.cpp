#include "core/templates/templates.h"

#include <algorithm>

#include "core/organize/organize.h"
#include "core/syntax/textstr.h"
#include "core/syntax/try.h"

namespace quorsel_core::templates {

using obj::Array;
using obj::Dict;
using obj::Object;
using obj::ObjRef;

namespace {

const std::string kPages = "Pages";
const std::string kTemplates = "Templates";

std::string quoted(std::string_view name) { return "\u201c" + std::string(name) + "\u201d"; }

Error no_template(std::string_view name) { return Error::unsupported("no template named " + quoted(name)); }

bool blank(std::string_view s) {
  return std::all_of(s.begin(), s.end(), [](char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
  });
}

// The value, one reference followed.
Object followed(const edit::Edit& edit, const Object* value) {
  if (!value) return Object();
  if (const ObjRef* r = value->as_ref()) return edit.object(*r).value_or(Object());
  return *value;
}

void sort_by_name(std::vector<Template>& list) {
  std::stable_sort(list.begin(), list.end(), [](const Template& a, const Template& b) { return a.name < b.name; });
}

}  // namespace

Dict names_dict(const edit::Edit& edit) {
  auto catalog = edit.dict(edit.update().root());
  if (!catalog) return Dict();
  Object value = followed(edit, catalog->get("Names"));
  if (Dict* d = value.as_dict()) return std::move(*d);
  if (obj::Stream* s = value.as_stream()) return std::move(s->dict);
  return Dict();
}

void tree_entries(const edit::Edit& edit, const Dict& node, std::vector<TreeEntry>& out, std::size_t depth,
                  std::set<ObjRef>& entered) {
  if (depth > kMaxTreeDepth) return;
  Object names = followed(edit, node.get("Names"));
  if (const Array* a = names.as_array())
    for (std::size_t i = 0; i + 1 < a->size(); i += 2)
      if (const std::string* key = (*a)[i].as_string()) out.emplace_back(textstr::decode(*key), (*a)[i + 1]);
  Object kids = followed(edit, node.get("Kids"));
  const Array* list = kids.as_array();
  if (!list) return;
  for (const Object& kid : *list) {
    if (const ObjRef* r = kid.as_ref(); r && !entered.insert(*r).second) continue;
    Object k = followed(edit, &kid);
    if (const Dict* d = k.as_dict()) tree_entries(edit, *d, out, depth + 1, entered);
  }
}

void tree_entries(const edit::Edit& edit, const Dict& node, std::vector<TreeEntry>& out, std::size_t depth) {
  std::set<ObjRef> entered;
  tree_entries(edit, node, out, depth, entered);
}

std::vector<std::pair<std::string, ObjRef>> read_tree(const edit::Edit& edit, const std::string& tree) {
  std::vector<std::pair<std::string, ObjRef>> out;
  const Dict names = names_dict(edit);
  const Object* root_value = names.get(tree);
  Object root = followed(edit, root_value);
  const Dict* d = root.as_dict();
  if (!d) return out;
  std::set<ObjRef> entered;
  if (const ObjRef* r = root_value->as_ref()) entered.insert(*r);
  std::vector<TreeEntry> entries;
  tree_entries(edit, *d, entries, 0, entered);
  for (auto& [name, value] : entries)
    if (const ObjRef* r = value.as_ref()) out.emplace_back(std::move(name), *r);
  return out;
}

void write_tree(edit::Edit& edit, const std::string& tree, std::vector<std::pair<std::string, ObjRef>> entries) {
  std::vector<std::pair<std::string, Object>> encoded;
  encoded.reserve(entries.size());
  for (const auto& [name, ref] : entries) encoded.emplace_back(textstr::encode(name), Object(ref));
  write_names(edit, tree, std::move(encoded));
}

void write_names(edit::Edit& edit, const std::string& tree, std::vector<std::pair<std::string, Object>> entries) {
  // std::string compares through char_traits<char>, which orders bytes as unsigned char.
  std::stable_sort(entries.begin(), entries.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  Dict names = names_dict(edit);
  if (entries.empty()) {
    names.remove(tree);
  } else {
    Array flat;
    flat.reserve(entries.size() * 2);
    for (auto& [key, value] : entries) {
      flat.emplace_back(Object::string(key));
      flat.emplace_back(std::move(value));
    }
    names.set(tree, Object(Dict().with("Names", Object(std::move(flat)))));
  }
  const ObjRef root = edit.update().root();
  Dict catalog = edit.dict(root).value_or(Dict());
  if (names.empty()) catalog.remove("Names");
  else catalog.set("Names", Object(std::move(names)));
  edit.update().set(root, Object(std::move(catalog)));
}

std::optional<Object> resolve(const edit::Edit& edit, const std::optional<Object>& value) {
  if (!value) return std::nullopt;
  if (const ObjRef* r = value->as_ref()) return edit.object(*r);
  return *value;
}

std::vector<Template> list_in(const edit::Edit& edit) {
  const auto refs = organize::page_refs(edit.document());
  std::vector<Template> out;
  for (auto& [name, ref] : read_tree(edit, kPages)) {
    Template t{std::move(name), ref, true, std::nullopt};
    if (auto it = std::find(refs.begin(), refs.end(), ref); it != refs.end())
      t.page_index = static_cast<std::size_t>(it - refs.begin());
    out.push_back(std::move(t));
  }
  for (auto& [name, ref] : read_tree(edit, kTemplates)) out.push_back(Template{std::move(name), ref, false, std::nullopt});
  sort_by_name(out);
  return out;
}

std::vector<Template> list(const document::Document& doc) {
  auto edit = edit::Edit::create(doc);
  if (!edit) return {};
  return list_in(*edit);
}

std::expected<void, Error> ensure_unique(const edit::Edit& edit, std::string_view name) {
  if (blank(name)) return std::unexpected(Error::unsupported("a template needs a name"));
  for (const Template& t : list_in(edit))
    if (t.name == name) return std::unexpected(Error::unsupported("a template named " + quoted(name) + " already exists"));
  return {};
}

std::expected<void, Error> create(edit::Edit& edit, std::size_t page_index, std::string_view name, bool visible) {
  TRY(ensure_unique(edit, name));
  const auto page = edit.document().page_ref(page_index);
  if (!page) return std::unexpected(Error::no_such_page(page_index));
  const std::string& tree = visible ? kPages : kTemplates;
  auto entries = read_tree(edit, tree);
  entries.emplace_back(std::string(name), *page);
  write_tree(edit, tree, std::move(entries));
  if (visible) return {};
  return hide_page(edit, *page);
}

std::expected<void, Error> delete_template(edit::Edit& edit, std::string_view name) {
  for (const std::string* tree : {&kPages, &kTemplates}) {
    auto entries = read_tree(edit, *tree);
    auto it = std::find_if(entries.begin(), entries.end(), [&](const auto& e) { return e.first == name; });
    if (it == entries.end()) continue;
    entries.erase(it);
    write_tree(edit, *tree, std::move(entries));
    return {};
  }
  return std::unexpected(no_template(name));
}

std::expected<void, Error> rename(edit::Edit& edit, std::string_view old_name, std::string_view new_name) {
  TRY(ensure_unique(edit, new_name));
  for (const std::string* tree : {&kPages, &kTemplates}) {
    auto entries = read_tree(edit, *tree);
    auto it = std::find_if(entries.begin(), entries.end(), [&](const auto& e) { return e.first == old_name; });
    if (it == entries.end()) continue;
    it->first = std::string(new_name);
    write_tree(edit, *tree, std::move(entries));
    return {};
  }
  return std::unexpected(no_template(old_name));
}

std::expected<void, Error> set_visible(edit::Edit& edit, std::string_view name, bool visible) {
  const auto all = list_in(edit);
  auto found = std::find_if(all.begin(), all.end(), [&](const Template& t) { return t.name == name; });
  if (found == all.end()) return std::unexpected(no_template(name));
  if (found->visible == visible) return {};
  const ObjRef page = found->page;
  const std::string& from = visible ? kTemplates : kPages;
  const std::string& to = visible ? kPages : kTemplates;
  auto entries = read_tree(edit, from);
  std::erase_if(entries, [&](const auto& e) { return e.first == name; });
  write_tree(edit, from, std::move(entries));
  auto target = read_tree(edit, to);
  target.emplace_back(std::string(name), page);
  write_tree(edit, to, std::move(target));
  if (!visible) return hide_page(edit, page);

  auto dict = edit.dict(page);
  if (!dict) return std::unexpected(Error::malformed("template page"));
  dict->set("Type", Object::name("Page"));
  edit.update().set(page, Object(std::move(*dict)));
  auto refs = organize::page_refs(edit.document());
  refs.push_back(page);
  return organize::rewrite_page_tree(edit, refs);
}

std::expected<void, Error> hide_page(edit::Edit& edit, ObjRef page) {
  auto refs = organize::page_refs(edit.document());
  if (refs.size() <= 1) return std::unexpected(Error::unsupported("the only page of a document cannot be hidden"));
  auto flat = organize::flattened_page(edit.document(), page);
  if (!flat) return std::unexpected(Error::malformed("page"));
  std::erase(refs, page);
  TRY(organize::rewrite_page_tree(edit, refs));
  flat->set("Type", Object::name("Template"));
  flat->remove("Parent");
  edit.update().set(page, Object(std::move(*flat)));
  return {};
}

}  // namespace quorsel_core::templates
