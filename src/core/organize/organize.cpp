#include "core/organize/organize.h"

#include <algorithm>
#include <array>
#include <string_view>
#include <utility>

#include "core/syntax/try.h"
#include "core/write/edit.h"

namespace quorsel_core::organize {

using obj::Array;
using obj::Dict;
using obj::Object;
using obj::ObjRef;

namespace {

// The page attributes a page inherits from its ancestors, in the order they are appended.
constexpr std::array<std::string_view, 4> kInherited{"Resources", "MediaBox", "CropBox", "Rotate"};

// The direct parent counts as the first; a cyclic or absurdly deep tree ends here.
constexpr int kMaxAncestors = 65;

// Nested reference copies beyond this depth are queued instead of recursed into, so that a
// long chain of references (Next, Parent, Kids ...) cannot exhaust the stack.
constexpr int kMaxDepth = 64;

std::optional<ObjRef> ref_entry(const Dict& d, std::string_view key) {
  const Object* v = d.get(key);
  const ObjRef* r = v ? v->as_ref() : nullptr;
  return r ? std::optional<ObjRef>(*r) : std::nullopt;
}

// What flattening reads of a page tree node: its inheritable attributes and its Parent.
// Only these entries are fetched: a root node's Kids of a long document would otherwise be
// converted once per page.
std::optional<Dict> read_node(const document::Document& doc, ObjRef ref) {
  return doc.dict_entries(ref, {"Parent", "Resources", "MediaBox", "CropBox", "Rotate"});
}

using NodeCache = std::unordered_map<ObjRef, std::optional<Dict>, RefHash>;

const Dict* cached_node(const document::Document& doc, NodeCache& cache, ObjRef ref) {
  auto [it, fresh] = cache.try_emplace(ref);
  if (fresh) it->second = read_node(doc, ref);
  return it->second ? &*it->second : nullptr;
}

// `node(ref)` gives the node's dictionary (valid until the next call) or null when the
// ancestor cannot be read.
template <class Node>
std::optional<Dict> flatten_from(std::optional<Dict> result, Node&& node) {
  if (!result) return std::nullopt;
  std::optional<ObjRef> next = ref_entry(*result, "Parent");
  for (int level = 0; next && level < kMaxAncestors; ++level) {
    const Dict* ancestor = node(*next);
    if (!ancestor) break;
    // The page's own keys were there first and nearer ancestors came earlier, so each wins.
    for (std::string_view key : kInherited) {
      if (result->contains(key)) continue;
      if (const Object* v = ancestor->get(key)) result->set(key, *v);
    }
    next = ref_entry(*ancestor, "Parent");
  }
  result->remove("Parent");
  if (!result->contains("MediaBox")) result->set("MediaBox", Object::rect({0, 0, 612, 792}));
  return result;
}

template <class Node>
std::optional<Dict> flatten(const document::Document& doc, ObjRef page, Node&& node) {
  return flatten_from(doc.resolve_dict(page), node);
}

// A page the edit gave its number (one written directly in the tree) is no object of the
// document: what it inherits is read up its /Parent through the edit.
std::optional<Dict> flatten_pending(const edit::Edit& edit, Dict page) {
  std::optional<Dict> slot;
  return flatten_from(std::move(page), [&](ObjRef ref) -> const Dict* {
    slot = edit.dict(ref);
    return slot ? &*slot : nullptr;
  });
}

}  // namespace

std::optional<Dict> flattened_page(const document::Document& doc, ObjRef page) {
  std::optional<Dict> slot;
  return flatten(doc, page, [&](ObjRef ref) -> const Dict* {
    slot = read_node(doc, ref);
    return slot ? &*slot : nullptr;
  });
}

Copier::Copier(const document::Document& source) : source_(source) {
  const std::size_t n = source_.page_count();
  pages_.reserve(n);
  for (std::size_t i = 0; i < n; ++i)
    if (auto r = source_.page_ref(i)) pages_.insert(*r);
}

Object Copier::copy_obj(Sink& sink, const Object& value) {
  Object out = value;
  rewrite(sink, out);
  drain(sink);
  return out;
}

Object Copier::copy_ref(Sink& sink, std::uint32_t num, std::uint16_t generation) {
  Object out = follow(sink, ObjRef{num, generation});
  drain(sink);
  return out;
}

Dict Copier::copy_dict(Sink& sink, const Dict& dict) {
  Dict out = dict;
  rewrite_dict(sink, out);
  drain(sink);
  return out;
}

std::expected<Dict, Error> Copier::copy_page(Sink& sink, std::size_t index, ObjRef target) {
  const std::optional<ObjRef> ref = source_.page_ref(index);
  const auto node = [&](ObjRef n) { return cached_node(source_, ancestors_, n); };
  std::optional<Dict> page;
  if (ref) {
    map.insert_or_assign(*ref, target);
    page = flatten(source_, *ref, node);
  } else {
    // A page written directly in the tree, which copying leaves as it is. Without /Parent it
    // names no node to inherit from: its boxes and turn are the page list's reading.
    std::optional<Dict> direct = source_.page_dict(index);
    const document::PageInfo* info = source_.page(index);
    if (!direct || !info) return std::unexpected(Error::no_such_page(index));
    if (!direct->contains("Parent")) {
      const obj::Rect& m = info->media_box;
      if (!direct->contains("MediaBox") && m.x1 > m.x0 && m.y1 > m.y0) direct->set("MediaBox", Object::rect(m));
      if (!direct->contains("CropBox") && (info->crop_box.x0 != m.x0 || info->crop_box.y0 != m.y0 || info->crop_box.x1 != m.x1 || info->crop_box.y1 != m.y1)) direct->set("CropBox", Object::rect(info->crop_box));
      if (!direct->contains("Rotate") && info->rotation != 0) direct->set("Rotate", Object(info->rotation));
    }
    page = flatten_from(std::move(direct), node);
  }
  if (!page) return std::unexpected(Error::malformed("page"));
  // The structure tree is not copied, so the page's key into it would dangle.
  page->remove("StructParents");
  return copy_dict(sink, *page);
}

void Copier::rewrite(Sink& sink, Object& value) {
  switch (value.kind()) {
    case Object::Kind::Ref:
      value = follow(sink, *value.as_ref());
      break;
    case Object::Kind::Dict:
      rewrite_dict(sink, *value.as_dict());
      break;
    case Object::Kind::Array:
      for (Object& e : *value.as_array()) rewrite(sink, e);
      break;
    case Object::Kind::Stream:
      rewrite_dict(sink, value.as_stream()->dict);
      break;
    default:
      break;
  }
}

void Copier::rewrite_dict(Sink& sink, Dict& dict) {
  // A page never drags its page tree along; every other Parent (fields, outline items,
  // pop-ups, Pages nodes) is followed.
  if (dict.get_name("Type") == "Page") dict.remove("Parent");
  for (std::size_t i = 0; i < dict.size(); ++i) rewrite(sink, dict.value_at(i));
}

Object Copier::follow(Sink& sink, ObjRef ref) {
  if (auto it = map.find(ref); it != map.end()) return Object(it->second);
  // A page outside the copy never comes along through a link, a destination or a "P".
  if (pages_.contains(ref)) return Object();
  std::optional<Object> fetched = source_.owned(ref);
  if (!fetched) return Object();
  const ObjRef target = sink.alloc();
  // Recorded before the copy, so a cycle ends at its second visit.
  map.emplace(ref, target);
  if (depth_ >= kMaxDepth) {
    deferred_.push_back(Pending{target, std::move(*fetched)});
    return Object(target);
  }
  ++depth_;
  rewrite(sink, *fetched);
  --depth_;
  sink.put(target, std::move(*fetched));
  return Object(target);
}

void Copier::drain(Sink& sink) {
  while (!deferred_.empty()) {
    Pending p = std::move(deferred_.back());
    deferred_.pop_back();
    ++depth_;
    rewrite(sink, p.value);
    --depth_;
    sink.put(p.target, std::move(p.value));
  }
}

std::expected<void, Error> rewrite_page_tree(edit::Edit& edit, std::span<const ObjRef> pages) {
  const ObjRef catalog_ref = edit.update().root();
  const std::optional<Dict> catalog = edit.dict(catalog_ref);
  if (!catalog) return std::unexpected(Error::malformed("catalog"));
  const std::optional<ObjRef> root = ref_entry(*catalog, "Pages");
  if (!root) return std::unexpected(Error::malformed("no /Pages"));

  const document::Document& doc = edit.document();
  // Every page of a flat tree shares its parent: read each ancestor once.
  NodeCache nodes;
  auto flattened = [&](ObjRef page) {
    return flatten(doc, page, [&](ObjRef node) { return cached_node(doc, nodes, node); });
  };
  for (const ObjRef page : pages) {
    std::optional<Dict> dict;
    const Object* pending = edit.update().get(page);
    if (pending && pending->as_dict()) {
      dict = *pending->as_dict();
      if (auto opened = flattened(page)) {
        for (std::string_view key : kInherited)
          if (!dict->contains(key))
            if (const Object* v = opened->get(key)) dict->set(key, *v);
      } else {
        dict = flatten_pending(edit, std::move(*dict));
      }
    } else {
      dict = flattened(page);
      if (!dict) return std::unexpected(Error::malformed("page"));
    }
    dict->set("Parent", Object(*root));
    edit.update().set(page, Object(std::move(*dict)));
  }

  Array kids;
  kids.reserve(pages.size());
  for (const ObjRef page : pages) kids.emplace_back(page);
  Dict tree = Dict::typed("Pages");
  tree.set("Kids", Object(std::move(kids)));
  tree.set("Count", Object(static_cast<std::uint64_t>(pages.size())));
  edit.update().set(*root, Object(std::move(tree)));
  return {};
}

std::vector<ObjRef> page_refs(const document::Document& doc, std::size_t first, std::size_t end) {
  std::vector<ObjRef> out;
  end = std::min(end, doc.page_count());
  if (first < end) out.reserve(end - first);
  for (std::size_t i = first; i < end; ++i)
    if (auto r = doc.page_ref(i)) out.push_back(*r);
  return out;
}

std::vector<ObjRef> page_refs(const document::Document& doc) {
  return page_refs(doc, 0, doc.page_count());
}

std::vector<ObjRef> page_refs(const edit::Edit& edit) {
  const Array* kids = edit.rewritten_pages();
  if (!kids) {
    // Through the edit: a page written directly in the tree is given its number there, and
    // would otherwise drop out of the list.
    std::vector<ObjRef> out;
    out.reserve(edit.page_count());
    for (std::size_t i = 0; i < edit.page_count(); ++i)
      if (auto r = edit.page_ref(i)) out.push_back(*r);
    return out;
  }
  std::vector<ObjRef> out;
  out.reserve(kids->size());
  for (const Object& k : *kids)
    if (const ObjRef* r = k.as_ref()) out.push_back(*r);
  return out;
}

std::optional<Dict> flattened_page(const edit::Edit& edit, ObjRef page) {
  const Object* pending = edit.update().get(page);
  if (!pending || !pending->as_dict()) return flattened_page(edit.document(), page);
  Dict dict = *pending->as_dict();
  auto opened = flattened_page(edit.document(), page);
  if (!opened) return flatten_pending(edit, std::move(dict));
  for (std::string_view key : kInherited)
    if (!dict.contains(key))
      if (const Object* v = opened->get(key)) dict.set(key, *v);
  return dict;
}

}  // namespace quorsel_core::organize
