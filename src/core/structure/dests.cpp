#include "core/structure/dests.h"

#include <utf8proc.h>

#include <algorithm>
#include <unordered_set>
#include <utility>

#include "core/document/document.h"
#include "core/structure/docedit.h"
#include "core/syntax/textstr.h"
#include "core/syntax/try.h"
#include "core/syntax/utf8.h"
#include "core/write/edit.h"

namespace quorsel_core::dests {

using obj::Array;
using obj::Dict;
using obj::Object;
using obj::ObjRef;

namespace {

bool bytes_less(std::string_view a, std::string_view b) {
  return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
    return static_cast<unsigned char>(x) < static_cast<unsigned char>(y);
  });
}

bool blank(std::string_view name) { return utf8::trim_white_space(name).empty(); }

Error needs_name() { return Error::unsupported("A destination needs a name."); }

std::string lower(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t pos = 0; pos < text.size();) {
    const char32_t c = utf8::next(text, pos);
    if (c == 0x130) {  // the one letter whose full lower case is two characters
      out += "i\xCC\x87";
      continue;
    }
    utf8::append(out, static_cast<char32_t>(utf8proc_tolower(static_cast<utf8proc_int32_t>(c))));
  }
  return out;
}

// Renames within one action value (a dictionary or a reference to one) and the actions
// chained under its Next. A referenced action is stored under its reference; true when a
// direct action changed, so that its holder must be stored.
bool retarget_action(edit::Edit& edit, Object& value, std::string_view old_bytes, std::string_view new_bytes,
                     std::size_t depth, std::set<ObjRef>& visited);

bool retarget_action_dict(edit::Edit& edit, Dict& action, std::string_view old_bytes, std::string_view new_bytes,
                          std::size_t depth, std::set<ObjRef>& visited) {
  bool changed = false;
  if (action.get_name("S") == "GoTo") {
    if (const Object* d = action.get("D")) {
      if (auto r = renamed(*d, old_bytes, new_bytes); r && *r != *d) {
        action.set("D", std::move(*r));
        changed = true;
      }
    }
  }
  if (depth >= kMaxActionDepth) return changed;
  if (Object* next = action.get_mut("Next")) {
    if (Array* chain = next->as_array()) {
      for (Object& element : *chain) changed |= retarget_action(edit, element, old_bytes, new_bytes, depth + 1, visited);
    } else {
      changed |= retarget_action(edit, *next, old_bytes, new_bytes, depth + 1, visited);
    }
  }
  return changed;
}

bool retarget_action(edit::Edit& edit, Object& value, std::string_view old_bytes, std::string_view new_bytes,
                     std::size_t depth, std::set<ObjRef>& visited) {
  if (Dict* d = value.as_dict()) return retarget_action_dict(edit, *d, old_bytes, new_bytes, depth, visited);
  const ObjRef* ref = value.as_ref();
  if (!ref || !visited.insert(*ref).second) return false;
  auto held = edit.object(*ref);
  if (!held || !held->as_dict()) return false;
  if (retarget_action_dict(edit, *held->as_dict(), old_bytes, new_bytes, depth, visited))
    edit.update().set(*ref, std::move(*held));
  return false;
}

// The catalog's open action: a destination written directly, or an action (chain).
void retarget_open_action(edit::Edit& edit, std::string_view old_bytes, std::string_view new_bytes) {
  auto cat = docedit::catalog(edit);
  if (!cat) return;
  auto& [ref, catalog] = *cat;
  Object* open = catalog.get_mut("OpenAction");
  if (!open) return;
  bool changed = false;
  if (auto r = renamed(*open, old_bytes, new_bytes); r && *r != *open) {
    *open = std::move(*r);
    changed = true;
  } else {
    std::set<ObjRef> visited;
    changed = retarget_action(edit, *open, old_bytes, new_bytes, 0, visited);
  }
  if (changed) edit.update().set(ref, Object(std::move(catalog)));
}

// One pass over outline items and Link annotations for one byte form of the old name.
std::expected<std::size_t, Error> retarget_all(edit::Edit& edit, std::string_view old_bytes,
                                               std::string_view new_bytes) {
  std::size_t count = 0;
  const Dict catalog = TRY(docedit::catalog(edit)).second;
  const Dict outlines = docedit::sub_dict(edit, catalog, "Outlines");
  if (const Object* first = outlines.get("First"); first && first->as_ref()) {
    std::vector<ObjRef> stack{*first->as_ref()};
    std::set<ObjRef> seen;
    while (!stack.empty() && seen.size() < kMaxOutlineItems) {
      const ObjRef ref = stack.back();
      stack.pop_back();
      if (!seen.insert(ref).second) continue;
      auto item = edit.dict(ref);
      if (!item) continue;
      if (retarget(edit, *item, old_bytes, new_bytes)) {
        edit.update().set(ref, Object(*item));
        ++count;
      }
      // Children before the following sibling.
      if (const Object* next = item->get("Next"); next && next->as_ref()) stack.push_back(*next->as_ref());
      if (const Object* kid = item->get("First"); kid && kid->as_ref()) stack.push_back(*kid->as_ref());
    }
  }
  const auto& doc = edit.document();
  for (std::size_t i = 0; i < doc.page_count(); ++i) {
    const auto page_ref = doc.page_ref(i);
    if (!page_ref) continue;
    const auto page = edit.dict(*page_ref);
    if (!page) continue;
    for (const Object& a : docedit::sub_array(edit, *page, "Annots")) {
      const ObjRef* ref = a.as_ref();
      if (!ref) continue;
      auto annot = edit.object(*ref);
      if (!annot || !annot->as_dict() || annot->as_dict()->get_name("Subtype") != "Link") continue;
      if (retarget(edit, *annot->as_dict(), old_bytes, new_bytes)) {
        edit.update().set(*ref, std::move(*annot));
        ++count;
      }
    }
  }
  retarget_open_action(edit, old_bytes, new_bytes);
  return count;
}

}  // namespace

std::expected<std::vector<Entry>, Error> entries(const edit::Edit& edit) {
  const Dict catalog = TRY(docedit::catalog(edit)).second;
  std::vector<Entry> out;
  const Dict names = docedit::sub_dict(edit, catalog, "Names");
  if (names.contains("Dests")) {
    std::set<ObjRef> visited;
    collect_tree(edit, docedit::sub_dict(edit, names, "Dests"), out, 0, visited);
  }
  std::unordered_set<std::string> in_tree;
  for (const Entry& e : out) in_tree.insert(e.name);
  for (const auto& e : docedit::sub_dict(edit, catalog, "Dests")) {
    if (in_tree.insert(e.key).second) out.push_back(Entry{e.key, e.value});
  }
  return out;
}

void collect_tree(const edit::Edit& edit, const Dict& node, std::vector<Entry>& out, std::size_t depth,
                  std::set<ObjRef>& visited) {
  if (depth > kMaxTreeDepth) return;
  const Array names = docedit::sub_array(edit, node, "Names");
  for (std::size_t i = 0; i + 1 < names.size(); i += 2) {
    if (const std::string* key = names[i].as_string()) out.push_back(Entry{*key, names[i + 1]});
  }
  for (const Object& kid : docedit::sub_array(edit, node, "Kids")) {
    const ObjRef* ref = kid.as_ref();
    if (!ref || !visited.insert(*ref).second) continue;
    if (auto d = edit.dict(*ref)) collect_tree(edit, *d, out, depth + 1, visited);
  }
}

std::expected<void, Error> write_entries(edit::Edit& edit, std::vector<Entry> entries) {
  std::stable_sort(entries.begin(), entries.end(),
                   [](const Entry& a, const Entry& b) { return bytes_less(a.name, b.name); });
  entries.erase(std::unique(entries.begin(), entries.end(),
                            [](const Entry& a, const Entry& b) { return a.name == b.name; }),
                entries.end());
  auto [root, catalog] = TRY(docedit::catalog(edit));
  catalog.remove("Dests");
  const bool had_names = catalog.contains("Names");
  Dict names = docedit::sub_dict(edit, catalog, "Names");
  if (entries.empty()) {
    names.remove("Dests");
  } else {
    Array leaf;
    leaf.reserve(entries.size() * 2);
    for (Entry& e : entries) {
      leaf.emplace_back(Object::string(e.name));
      leaf.emplace_back(std::move(e.value));
    }
    const ObjRef tree = edit.update().alloc();
    edit.update().set(tree, Object(Dict().with("Names", Object(std::move(leaf)))));
    names.set("Dests", Object(tree));
  }
  // A document without a Names dictionary does not get an empty one.
  if (had_names || !names.empty()) docedit::put_sub(edit, catalog, "Names", std::move(names));
  edit.update().set(root, Object(std::move(catalog)));
  return {};
}

std::vector<NamedDest> list(const document::Document& doc, SortBy sort) {
  std::vector<NamedDest> out;
  // A name both in the tree and in the old dictionary comes twice, the tree's first.
  for (auto& [name, d] : dest::all_named(doc)) {
    if (!out.empty() && out.back().name == name) continue;
    out.push_back(NamedDest{std::move(name), d});
  }
  if (sort == SortBy::Name) {
    std::vector<std::pair<std::string, NamedDest>> keyed;
    keyed.reserve(out.size());
    for (auto& n : out) keyed.emplace_back(lower(n.name), std::move(n));
    std::stable_sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) {
      if (a.first != b.first) return bytes_less(a.first, b.first);
      return bytes_less(a.second.name, b.second.name);
    });
    out.clear();
    for (auto& [key, n] : keyed) out.push_back(std::move(n));
  } else {
    std::stable_sort(out.begin(), out.end(), [](const NamedDest& a, const NamedDest& b) {
      if (a.dest.page != b.dest.page) return a.dest.page < b.dest.page;
      return bytes_less(a.name, b.name);
    });
  }
  return out;
}

std::string unused_name(const document::Document& doc, std::string_view base) {
  std::unordered_set<std::string> used;
  for (auto& [name, d] : dest::all_named(doc)) used.insert(std::move(name));
  for (std::size_t n = 1;; ++n) {
    std::string candidate = std::string(base) + " " + std::to_string(n);
    if (!used.contains(candidate)) return candidate;
  }
}

std::expected<Object, Error> view_dest(const document::Document& doc, std::size_t page, std::optional<double> left,
                                       std::optional<double> top, std::optional<double> zoom) {
  const auto ref = doc.page_ref(page);
  if (!ref) return std::unexpected(Error::no_such_page(page));
  const auto number = [](std::optional<double> v) { return v ? Object(*v) : Object(); };
  return Object(Array{Object(*ref), Object::name("XYZ"), number(left), number(top), number(zoom)});
}

std::expected<void, Error> set(edit::Edit& edit, std::string_view name, std::size_t page,
                               std::optional<double> left, std::optional<double> top,
                               std::optional<double> zoom) {
  if (blank(name)) return std::unexpected(needs_name());
  Object value = TRY(view_dest(edit.document(), page, left, top, zoom));
  const std::string key = textstr::encode(name);
  auto list = TRY(entries(edit));
  auto it = std::find_if(list.begin(), list.end(), [&](const Entry& e) { return e.name == key; });
  if (it != list.end()) it->value = std::move(value);
  else list.push_back(Entry{key, std::move(value)});
  return write_entries(edit, std::move(list));
}

std::expected<void, Error> remove(edit::Edit& edit, std::span<const std::string> names) {
  std::unordered_set<std::string> keys;
  for (const std::string& n : names) {
    keys.insert(textstr::encode(n));
    keys.insert(n);
  }
  auto list = TRY(entries(edit));
  std::erase_if(list, [&](const Entry& e) { return keys.contains(e.name); });
  return write_entries(edit, std::move(list));
}

std::expected<std::size_t, Error> rename(edit::Edit& edit, std::string_view old_name, std::string_view new_name) {
  if (blank(new_name)) return std::unexpected(needs_name());
  const std::string old_key = textstr::encode(old_name);
  const std::string new_key = textstr::encode(new_name);
  const std::string old_utf8(old_name);
  auto list = TRY(entries(edit));
  if (new_key != old_key && std::any_of(list.begin(), list.end(), [&](const Entry& e) { return e.name == new_key; }))
    return std::unexpected(
        Error::unsupported("A destination named \u201c" + std::string(new_name) + "\u201d already exists."));
  auto it = std::find_if(list.begin(), list.end(),
                         [&](const Entry& e) { return e.name == old_key || e.name == old_utf8; });
  if (it == list.end())
    return std::unexpected(
        Error::unsupported("There is no destination named \u201c" + std::string(old_name) + "\u201d."));
  it->name = new_key;
  TRY(write_entries(edit, std::move(list)));
  std::size_t count = TRY(retarget_all(edit, old_key, new_key));
  // A plain ASCII name has one byte form only.
  if (old_utf8 != old_key) count += TRY(retarget_all(edit, old_utf8, new_key));
  return count;
}

bool retarget(edit::Edit& edit, Dict& dict, std::string_view old_bytes, std::string_view new_bytes) {
  bool changed = false;
  if (const Object* d = dict.get("Dest")) {
    if (auto r = renamed(*d, old_bytes, new_bytes); r && *r != *d) {
      dict.set("Dest", std::move(*r));
      changed = true;
    }
  }
  if (Object* action = dict.get_mut("A")) {
    std::set<ObjRef> visited;
    changed |= retarget_action(edit, *action, old_bytes, new_bytes, 0, visited);
  }
  return changed;
}

std::optional<Object> renamed(const Object& value, std::string_view old_bytes, std::string_view new_bytes) {
  const std::string* bytes = value.as_string();
  if (!bytes) bytes = value.as_name();
  if (!bytes || *bytes != old_bytes) return std::nullopt;
  return Object::string(new_bytes);
}

}  // namespace quorsel_core::dests
