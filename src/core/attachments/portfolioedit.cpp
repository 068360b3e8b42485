#include "core/attachments/portfolioedit.h"

#include <algorithm>
#include <charconv>
#include <map>

#include "core/attachments/attachments.h"
#include "core/syntax/textstr.h"
#include "core/syntax/utf8.h"
#include "core/templates/templates.h"

namespace quorsel_core::portfolioedit {

namespace {

using obj::Array;
using obj::Dict;
using obj::Object;
using obj::ObjRef;

std::string pe_lower_ascii(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

std::optional<ObjRef> pe_ref(const Dict& d, std::string_view key) {
  const Object* v = d.get(key);
  if (v && v->as_ref()) return *v->as_ref();
  return std::nullopt;
}

Error pe_no_folder(std::int64_t id) { return Error::malformed("no folder " + std::to_string(id)); }
Error pe_no_file(std::string_view key) { return Error::malformed("no file " + std::string(key)); }

bool pe_has_folder(const std::vector<Folder>& list, std::int64_t id) {
  return std::any_of(list.begin(), list.end(), [&](const Folder& f) { return f.id == id; });
}

}  // namespace

std::pair<std::optional<std::int64_t>, std::string> split_key(std::string_view key) {
  const std::size_t close = key.find('>');
  if (!key.starts_with('<') || close == std::string_view::npos) return {std::nullopt, std::string(key)};
  std::string_view digits = key.substr(1, close - 1);
  bool negative = false;
  if (!digits.empty() && (digits.front() == '+' || digits.front() == '-')) {
    negative = digits.front() == '-';
    digits.remove_prefix(1);
  }
  if (digits.empty() || !std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; }))
    return {std::nullopt, std::string(key)};
  // Parsed as unsigned so that the most negative value fits too.
  std::uint64_t magnitude = 0;
  auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), magnitude);
  const std::uint64_t bound = negative ? std::uint64_t{INT64_MAX} + 1 : std::uint64_t{INT64_MAX};
  if (ec != std::errc() || end != digits.data() + digits.size() || magnitude > bound)
    return {std::nullopt, std::string(key)};
  const std::int64_t id = negative ? static_cast<std::int64_t>(0 - magnitude) : static_cast<std::int64_t>(magnitude);
  return {id, std::string(key.substr(close + 1))};
}

std::optional<std::pair<ObjRef, Dict>> collection(const edit::Edit& e) {
  auto catalog = e.dict(e.update().root());
  if (!catalog) return std::nullopt;
  auto ref = pe_ref(*catalog, "Collection");
  if (!ref) return std::nullopt;
  auto object = e.object(*ref);
  if (!object || !object->as_dict()) return std::nullopt;
  return std::pair(*ref, std::move(*object->as_dict()));
}

std::vector<std::pair<std::string, Object>> entries_in(const edit::Edit& e) {
  std::vector<std::pair<std::string, Object>> out;
  const Dict names = templates::names_dict(e);
  const Object* tree_value = names.get("EmbeddedFiles");
  if (!tree_value) return out;
  const auto tree = templates::resolve(e, *tree_value);
  if (!tree || !tree->as_dict()) return out;
  std::set<ObjRef> entered;
  if (const ObjRef* r = tree_value->as_ref()) entered.insert(*r);
  templates::tree_entries(e, *tree->as_dict(), out, 0, entered);
  return out;
}

void walk_folders(const edit::Edit& e, ObjRef folder, std::optional<std::int64_t> parent, unsigned depth,
                  std::vector<Folder>& out, std::set<ObjRef>& seen) {
  if (depth > kMaxFolderDepth || !seen.insert(folder).second) return;
  const auto d = e.dict(folder);
  if (!d) return;
  const Object* id = d->get("ID");
  if (!id || !id->as_int()) return;
  std::string name;
  if (const Object* n = d->get("Name"); n && n->as_string()) name = textstr::decode(*n->as_string());
  out.push_back({parent, std::move(name), *id->as_int(), folder});
  const std::int64_t self = *id->as_int();
  auto child = pe_ref(*d, "Child");
  for (unsigned links = 0; child; ++links) {
    // A sibling met before means the chain loops back: it was walked already.
    if (seen.contains(*child)) return;
    walk_folders(e, *child, self, depth + 1, out, seen);
    if (links == kMaxSiblingLinks) return;
    const auto sibling = e.dict(*child);
    if (!sibling) return;
    child = pe_ref(*sibling, "Next");
  }
}

std::vector<Folder> folders_in(const edit::Edit& e) {
  std::vector<Folder> out;
  const auto c = collection(e);
  if (!c) return out;
  const auto root = pe_ref(c->second, "Folders");
  if (!root) return out;
  std::set<ObjRef> seen;
  walk_folders(e, *root, std::nullopt, 0, out, seen);
  return out;
}

void write_entries(edit::Edit& e, std::vector<std::pair<std::string, Object>> pairs) {
  // std::string orders by bytes taken as unsigned, a shorter key before its extensions.
  std::stable_sort(pairs.begin(), pairs.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  Dict names = templates::names_dict(e);
  if (pairs.empty()) {
    names.remove("EmbeddedFiles");
  } else {
    Array flat;
    flat.reserve(pairs.size() * 2);
    for (auto& [key, value] : pairs) {
      flat.push_back(Object::string(textstr::encode(key)));
      flat.push_back(std::move(value));
    }
    names.set("EmbeddedFiles", Dict().with("Names", std::move(flat)));
  }
  const ObjRef root = e.update().root();
  Dict catalog = e.dict(root).value_or(Dict());
  if (names.empty()) catalog.remove("Names");
  else catalog.set("Names", Object(std::move(names)));
  e.update().set(root, Object(std::move(catalog)));
}

std::vector<Entry> entries(const document::Document& doc) {
  std::vector<Entry> out;
  auto e = edit::Edit::create(doc);
  if (!e) return out;
  for (auto& [key, value] : entries_in(*e)) {
    auto [folder, name] = split_key(key);
    Entry entry{folder, key, std::move(name), std::nullopt};
    if (auto v = templates::resolve(*e, value)) {
      const Dict* d = v->as_dict();
      if (!d && v->as_stream()) d = &v->as_stream()->dict;
      if (d)
        if (const Object* desc = d->get("Desc"); desc && desc->as_string())
          entry.description = textstr::decode(*desc->as_string());
    }
    out.push_back(std::move(entry));
  }
  return out;
}

std::vector<Folder> folders(const document::Document& doc) {
  auto e = edit::Edit::create(doc);
  if (!e) return {};
  return folders_in(*e);
}

std::expected<void, Error> add_files(edit::Edit& e, const std::vector<File>& files, std::optional<std::int64_t> folder) {
  if (folder && !pe_has_folder(folders_in(e), *folder)) return std::unexpected(pe_no_folder(*folder));
  auto pairs = entries_in(e);
  for (const File& f : files) {
    const ObjRef spec = attachments::file_spec(e, f.name, f.data, f.description);
    std::string key = folder ? "<" + std::to_string(*folder) + ">" + f.name : f.name;
    std::erase_if(pairs, [&](const auto& p) { return p.first == key; });
    pairs.emplace_back(std::move(key), Object(spec));
  }
  write_entries(e, std::move(pairs));
  return {};
}

std::expected<std::int64_t, Error> create_folder(edit::Edit& e, std::string_view name,
                                                 std::optional<std::int64_t> parent) {
  const std::string trimmed(utf8::trim_white_space(name));
  if (trimmed.empty() || trimmed.find_first_of("/\\") != std::string::npos)
    return std::unexpected(Error::malformed("a folder needs a name without slashes"));

  auto c = collection(e);
  if (!c) {
    auto catalog = e.dict(e.update().root());
    if (!catalog) return std::unexpected(Error::malformed("catalog"));
    const Object* direct = catalog->get("Collection");
    if (!direct || !direct->as_dict()) return std::unexpected(Error::unsupported("this document is not a portfolio"));
    Dict moved_dict = *direct->as_dict();
    const ObjRef moved = e.update().alloc();
    e.update().set(moved, Object(moved_dict));
    catalog->set("Collection", Object(moved));
    e.update().set(e.update().root(), Object(std::move(*catalog)));
    c = std::pair(moved, std::move(moved_dict));
  }

  auto list = folders_in(e);
  const auto root = std::find_if(list.begin(), list.end(), [](const Folder& f) { return !f.parent; });
  std::int64_t root_id = 0;
  ObjRef root_ref;
  if (root == list.end()) {
    root_ref = e.update().alloc();
    e.update().set(root_ref, Object(Dict::typed("Folder").with("ID", Object(std::int64_t{0})).with("Name", Object::string(""))));
    c->second.set("Folders", Object(root_ref));
    e.update().set(c->first, Object(c->second));
    list.push_back({std::nullopt, "", 0, root_ref});
  } else {
    root_id = root->id;
    root_ref = root->object;
  }

  std::int64_t parent_id = root_id;
  ObjRef parent_ref = root_ref;
  if (parent) {
    const auto p = std::find_if(list.begin(), list.end(), [&](const Folder& f) { return f.id == *parent; });
    if (p == list.end()) return std::unexpected(pe_no_folder(*parent));
    parent_id = p->id;
    parent_ref = p->object;
  }
  const std::string lowered = pe_lower_ascii(trimmed);
  for (const Folder& f : list)
    if (f.parent == parent_id && pe_lower_ascii(f.name) == lowered)
      return std::unexpected(Error::malformed("a folder named \"" + trimmed + "\" already exists there"));

  std::int64_t id = 1;
  if (!list.empty()) {
    id = std::max_element(list.begin(), list.end(), [](const Folder& a, const Folder& b) { return a.id < b.id; })->id;
    if (id == INT64_MAX) return std::unexpected(Error::malformed("folder"));
    ++id;
  }

  const std::string now = textstr::now_pdf_date();
  const ObjRef created = e.update().alloc();
  e.update().set(created, Object(Dict::typed("Folder")
                                     .with("ID", Object(id))
                                     .with("Name", Object::string(textstr::encode(trimmed)))
                                     .with("Parent", Object(parent_ref))
                                     .with("CreationDate", Object::string(now))
                                     .with("ModDate", Object::string(now))));

  auto parent_dict = e.dict(parent_ref);
  if (!parent_dict) return std::unexpected(Error::malformed("folder"));
  // A link that leads back to the parent, or to a folder listed under another parent, is no
  // sibling of this chain: the walk lists nothing through it, and the chain ends before it.
  std::set<ObjRef> elsewhere{parent_ref};
  for (const Folder& f : list)
    if (f.parent != parent_id) elsewhere.insert(f.object);
  auto child = pe_ref(*parent_dict, "Child");
  if (!child || elsewhere.contains(*child)) {
    parent_dict->set("Child", Object(created));
    e.update().set(parent_ref, Object(std::move(*parent_dict)));
    return id;
  }
  // To the last sibling. A chain that comes back to a sibling already passed ends at the one
  // pointing back: the new folder replaces that link, so the loop becomes a chain and every
  // sibling stays on it.
  std::set<ObjRef> passed{*child};
  ObjRef last = *child;
  for (unsigned steps = 0;; ++steps) {
    if (steps > kMaxSiblingLinks) return std::unexpected(Error::malformed("folder chain too long"));
    const auto d = e.dict(last);
    if (!d) return std::unexpected(Error::malformed("folder"));
    const auto next = pe_ref(*d, "Next");
    if (!next || elsewhere.contains(*next) || !passed.insert(*next).second) break;
    last = *next;
  }
  auto sibling = e.dict(last);
  if (!sibling) return std::unexpected(Error::malformed("folder"));
  sibling->set("Next", Object(created));
  e.update().set(last, Object(std::move(*sibling)));
  return id;
}

std::expected<void, Error> remove_file(edit::Edit& e, std::string_view key) {
  auto pairs = entries_in(e);
  const std::size_t removed = std::erase_if(pairs, [&](const auto& p) { return p.first == key; });
  if (removed == 0) return std::unexpected(pe_no_file(key));
  write_entries(e, std::move(pairs));
  return {};
}

std::expected<void, Error> remove_folder(edit::Edit& e, std::int64_t id) {
  const auto list = folders_in(e);
  const auto target = std::find_if(list.begin(), list.end(), [&](const Folder& f) { return f.id == id && f.parent; });
  if (target == list.end()) return std::unexpected(pe_no_folder(id));

  // Descendants by parent ID; an ID is collected once, so folders sharing an ID end the search.
  std::multimap<std::int64_t, std::int64_t> children;
  for (const Folder& f : list)
    if (f.parent) children.emplace(*f.parent, f.id);
  std::set<std::int64_t> gone{id};
  std::vector<std::int64_t> pending{id};
  while (!pending.empty()) {
    const std::int64_t at = pending.back();
    pending.pop_back();
    auto [from, to] = children.equal_range(at);
    for (auto it = from; it != to; ++it)
      if (gone.insert(it->second).second) pending.push_back(it->second);
  }

  auto pairs = entries_in(e);
  std::erase_if(pairs, [&](const auto& p) {
    const auto folder = split_key(p.first).first;
    return folder && gone.contains(*folder);
  });
  write_entries(e, std::move(pairs));

  const auto parent = std::find_if(list.begin(), list.end(), [&](const Folder& f) { return f.id == *target->parent; });
  if (parent == list.end()) return std::unexpected(Error::malformed("folder parent"));

  const auto removed = e.dict(target->object);
  const std::optional<Object> next =
      removed && removed->get("Next") ? std::optional(*removed->get("Next")) : std::nullopt;
  auto parent_dict = e.dict(parent->object);
  if (!parent_dict) return std::unexpected(Error::malformed("folder"));
  const auto first = pe_ref(*parent_dict, "Child");
  if (first == target->object) {
    if (next) parent_dict->set("Child", *next);
    else parent_dict->remove("Child");
    e.update().set(parent->object, Object(std::move(*parent_dict)));
    return {};
  }
  std::set<ObjRef> passed;
  for (auto at = first; at && passed.insert(*at).second && passed.size() <= kMaxSiblingLinks + 1;) {
    auto d = e.dict(*at);
    if (!d) break;
    const auto n = pe_ref(*d, "Next");
    if (n == target->object) {
      if (next) d->set("Next", *next);
      else d->remove("Next");
      e.update().set(*at, Object(std::move(*d)));
      break;
    }
    at = n;
  }
  return {};
}

std::expected<void, Error> set_description(edit::Edit& e, std::string_view key, std::string_view description) {
  const auto pairs = entries_in(e);
  const auto it = std::find_if(pairs.begin(), pairs.end(), [&](const auto& p) { return p.first == key; });
  if (it == pairs.end()) return std::unexpected(pe_no_file(key));
  const ObjRef* ref = it->second.as_ref();
  if (!ref) return std::unexpected(Error::malformed("file specification"));
  auto spec = e.dict(*ref);
  if (!spec) return std::unexpected(Error::malformed("file specification"));
  const std::string_view trimmed = utf8::trim_white_space(description);
  if (trimmed.empty()) spec->remove("Desc");
  else spec->set("Desc", Object::string(textstr::encode(trimmed)));
  e.update().set(*ref, Object(std::move(*spec)));
  return {};
}

}  // namespace quorsel_core::portfolioedit
