#include "core/organize/extract.h"

#include <algorithm>
#include <set>
#include <variant>

#include "core/document/action.h"
#include "core/forms/acroform.h"
#include "core/organize/organize.h"
#include "core/syntax/textstr.h"
#include "core/syntax/try.h"
#include "core/write/builder.h"

namespace quorsel_core::organize {

using builder::PdfBuilder;
using obj::Array;
using obj::Dict;
using obj::Object;
using obj::ObjRef;

namespace {

Object text(std::string_view utf8) { return Object::string(textstr::encode(utf8)); }

Object fit(ObjRef page) {
  Array a;
  a.emplace_back(page);
  a.emplace_back(Object::name("Fit"));
  return Object(std::move(a));
}

// Gives each node but the first Prev and each but the last Next.
void link_siblings(PdfBuilder& out, std::span<const ObjRef> items) {
  for (std::size_t i = 0; i < items.size(); ++i) {
    const Object* stored = out.get(items[i]);
    if (!stored || !stored->as_dict()) continue;
    Dict d = *stored->as_dict();
    if (i > 0) d.set("Prev", Object(items[i - 1]));
    if (i + 1 < items.size()) d.set("Next", Object(items[i + 1]));
    (void)out.set(items[i], Object(std::move(d)));
  }
}

// Reserves one number per page before any copy, so links between the pages survive; a
// repeated page takes over both maps.
std::expected<std::vector<std::pair<std::size_t, ObjRef>>, Error> register_pages(
    const document::Document& doc, std::span<const std::size_t> pages, PdfBuilder& out, Copier& copier,
    PageMap& map) {
  std::vector<std::pair<std::size_t, ObjRef>> order;
  order.reserve(pages.size());
  for (const std::size_t index : pages) {
    const std::optional<ObjRef> ref = doc.page_ref(index);
    if (!ref) return std::unexpected(Error::no_such_page(index));
    const ObjRef target = out.alloc();
    copier.map.insert_or_assign(*ref, target);
    map.insert_or_assign(index, target);
    order.emplace_back(index, target);
  }
  return order;
}

std::expected<void, Error> copy_pages(PdfBuilder& out, Copier& copier,
                                      std::span<const std::pair<std::size_t, ObjRef>> order) {
  for (const auto& [index, target] : order) {
    Dict page = TRY(copier.copy_page(out, index, target));
    TRY(out.set_page(target, std::move(page)));
  }
  return {};
}

// Fields read through a reference too: an indirect array is as legal as a direct one.
std::vector<Object> field_list(const document::Document& doc, const Dict& form) {
  const Object* fields = form.get("Fields");
  if (!fields) return {};
  const Object resolved = doc.resolve(*fields);
  const Array* a = resolved.as_array();
  return a ? std::vector<Object>(a->begin(), a->end()) : std::vector<Object>{};
}

std::optional<Dict> carried_form(const document::Document& doc, PdfBuilder& out, Copier& copier) {
  const std::optional<Dict> form = forms::acroform(doc);
  if (!form) return std::nullopt;
  Array kept;
  for (const Object& f : field_list(doc, *form)) {
    const ObjRef* r = f.as_ref();
    if (!r) continue;
    // Only fields already brought along by a copied widget.
    if (auto it = copier.map.find(*r); it != copier.map.end()) kept.emplace_back(it->second);
  }
  if (kept.empty()) return std::nullopt;
  Dict result;
  for (const auto& entry : form->entries()) {
    if (entry.key == "Fields") continue;
    result.set(entry.key, copier.copy_obj(out, entry.value));
  }
  result.set("Fields", Object(std::move(kept)));
  return result;
}

// The source's Info, its values copied through the copier: a reference kept as it stands
// would name an unrelated object of the new file.
std::optional<Dict> carried_info(const document::Document& doc, PdfBuilder& out, Copier& copier) {
  const std::optional<ObjRef> info = doc.parser_info();
  if (!info) return std::nullopt;
  const std::optional<Dict> dict = doc.resolve_dict(*info);
  if (!dict) return std::nullopt;
  return copier.copy_dict(out, *dict);
}

}  // namespace

std::optional<std::size_t> target_page(const outline::OutlineItem& item) {
  if (item.dest) return item.dest->page;
  if (item.action)
    if (const auto* go = std::get_if<action::Action::GoTo>(&item.action->action.value))
      return go->destination.page;
  return std::nullopt;
}

OutlineCopy copy_outline(PdfBuilder& out, ObjRef parent, std::span<const outline::OutlineItem> items,
                         const PageMap& pages) {
  std::vector<ObjRef> kept;
  OutlineCopy result;
  for (const outline::OutlineItem& item : items) {
    std::optional<ObjRef> target;
    if (const auto page = target_page(item))
      if (auto it = pages.find(*page); it != pages.end()) target = it->second;
    const ObjRef self = out.alloc();
    const OutlineCopy children = copy_outline(out, self, item.children, pages);
    if (!target && !children.first) continue;

    Dict d;
    d.set("Title", text(item.title));
    d.set("Parent", Object(parent));
    if (target) d.set("Dest", fit(*target));
    if (children.first && children.last) {
      d.set("First", Object(*children.first));
      d.set("Last", Object(*children.last));
      d.set("Count", Object(item.open ? children.count : -children.count));
    }
    if (item.color) {
      Array c;
      for (const float v : *item.color) c.emplace_back(static_cast<double>(v));
      d.set("C", Object(std::move(c)));
    }
    if (const std::int64_t flags = (item.italic ? 1 : 0) + (item.bold ? 2 : 0)) d.set("F", Object(flags));
    (void)out.set(self, Object(std::move(d)));
    kept.push_back(self);
    result.count += 1 + (item.open ? children.count : 0);
  }
  link_siblings(out, kept);
  if (!kept.empty()) {
    result.first = kept.front();
    result.last = kept.back();
  }
  return result;
}

std::expected<obj::Bytes, Error> extract(const document::Document& doc, std::span<const std::size_t> pages,
                                         ExtractOptions options) {
  PdfBuilder out;
  Copier copier(doc);
  PageMap map;
  const auto order = TRY(register_pages(doc, pages, out, copier, map));
  TRY(copy_pages(out, copier, order));

  Dict extra;
  if (options.bookmarks) {
    const std::vector<outline::OutlineItem> items = outline::outline(doc);
    if (!items.empty()) {
      const ObjRef root = out.alloc();
      const OutlineCopy copied = copy_outline(out, root, items, map);
      if (copied.first && copied.last) {
        Dict r = Dict::typed("Outlines");
        r.set("First", Object(*copied.first));
        r.set("Last", Object(*copied.last));
        r.set("Count", Object(copied.count));
        TRY(out.set(root, Object(std::move(r))));
        extra.set("Outlines", Object(root));
      }
    }
  }
  if (options.fields)
    if (auto form = carried_form(doc, out, copier)) extra.set("AcroForm", Object(std::move(*form)));
  std::optional<Dict> info = carried_info(doc, out, copier);
  return std::move(out).finish_with(extra, std::move(info), std::nullopt);
}

std::expected<obj::Bytes, Error> combine(std::span<const CombineInput> inputs) {
  PdfBuilder out;
  const ObjRef root = out.alloc();
  std::vector<ObjRef> tops;
  tops.reserve(inputs.size());
  for (const CombineInput& input : inputs) {
    Copier copier(input.doc);
    PageMap map;
    std::vector<std::size_t> all(input.doc.page_count());
    for (std::size_t i = 0; i < all.size(); ++i) all[i] = i;
    const auto order = TRY(register_pages(input.doc, all, out, copier, map));
    TRY(copy_pages(out, copier, order));

    const ObjRef top = out.alloc();
    const OutlineCopy copied = copy_outline(out, top, outline::outline(input.doc), map);
    Dict d;
    d.set("Title", text(input.title));
    d.set("Parent", Object(root));
    if (!order.empty()) d.set("Dest", fit(order.front().second));
    if (copied.first && copied.last) {
      d.set("First", Object(*copied.first));
      d.set("Last", Object(*copied.last));
      // Each input's bookmark starts closed.
      d.set("Count", Object(-copied.count));
    }
    TRY(out.set(top, Object(std::move(d))));
    tops.push_back(top);
  }
  link_siblings(out, tops);

  Dict extra;
  if (!tops.empty()) {
    Dict r = Dict::typed("Outlines");
    r.set("First", Object(tops.front()));
    r.set("Last", Object(tops.back()));
    r.set("Count", Object(static_cast<std::uint64_t>(tops.size())));
    TRY(out.set(root, Object(std::move(r))));
    extra.set("Outlines", Object(root));
  }
  Dict info;
  info.set("Title", text("Combined document"));
  info.set("Producer", text("Quorsel"));
  return std::move(out).finish_with(extra, std::move(info), std::nullopt);
}

std::expected<std::vector<obj::Bytes>, Error> split_every(const document::Document& doc, std::size_t n) {
  n = std::max<std::size_t>(n, 1);
  const std::size_t count = doc.page_count();
  std::vector<obj::Bytes> parts;
  std::vector<std::size_t> pages;
  for (std::size_t start = 0; start < count; start += n) {
    pages.clear();
    for (std::size_t i = start; i < std::min(start + n, count); ++i) pages.push_back(i);
    parts.push_back(TRY(extract(doc, pages, ExtractOptions{true, true})));
  }
  return parts;
}

std::expected<std::vector<std::pair<std::string, obj::Bytes>>, Error> split_by_bookmarks(
    const document::Document& doc) {
  std::vector<std::pair<std::size_t, std::string>> starts;
  for (const outline::OutlineItem& item : outline::outline(doc))
    if (const auto page = target_page(item)) starts.emplace_back(*page, item.title);
  std::stable_sort(starts.begin(), starts.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  starts.erase(std::unique(starts.begin(), starts.end(), [](const auto& a, const auto& b) { return a.first == b.first; }),
               starts.end());
  if (starts.empty()) return std::unexpected(Error::unsupported("the document has no top-level bookmarks"));
  if (starts.front().first != 0) starts.insert(starts.begin(), {0, "Front matter"});

  const std::size_t count = doc.page_count();
  std::vector<std::pair<std::string, obj::Bytes>> parts;
  std::vector<std::size_t> pages;
  for (std::size_t k = 0; k < starts.size(); ++k) {
    const std::size_t end = k + 1 < starts.size() ? starts[k + 1].first : count;
    pages.clear();
    for (std::size_t i = starts[k].first; i < end; ++i) pages.push_back(i);
    parts.emplace_back(starts[k].second, TRY(extract(doc, pages, ExtractOptions{true, true})));
  }
  return parts;
}

}  // namespace quorsel_core::organize

namespace quorsel_core::pagetools {

namespace {

struct Walked {
  BookmarkPath path;
  std::string title;
  std::size_t page = 0;
};

void walk(std::span<const outline::OutlineItem> items, BookmarkPath& path, std::vector<Walked>& out) {
  for (std::size_t i = 0; i < items.size(); ++i) {
    path.push_back(i);
    if (const auto page = organize::target_page(items[i])) out.push_back(Walked{path, items[i].title, *page});
    walk(items[i].children, path, out);
    path.pop_back();
  }
}

}  // namespace

std::vector<BookmarkRange> bookmark_ranges(std::span<const outline::OutlineItem> items, std::size_t page_count) {
  std::vector<Walked> walked;
  BookmarkPath path;
  walk(items, path, walked);

  // Ends by depth, shallowest first: the pages of every item at this depth or above sit in one
  // ordered set, and an item's end is the first page in it past its own.
  std::vector<std::vector<std::size_t>> by_depth;
  for (std::size_t k = 0; k < walked.size(); ++k) {
    const std::size_t depth = walked[k].path.size() - 1;
    if (by_depth.size() <= depth) by_depth.resize(depth + 1);
    by_depth[depth].push_back(k);
  }
  std::vector<std::size_t> ends(walked.size(), page_count);
  std::set<std::size_t> seen;
  for (const auto& level : by_depth) {
    for (const std::size_t k : level) seen.insert(walked[k].page);
    for (const std::size_t k : level)
      if (auto it = seen.upper_bound(walked[k].page); it != seen.end()) ends[k] = *it;
  }

  std::vector<BookmarkRange> out;
  out.reserve(walked.size());
  for (std::size_t k = 0; k < walked.size(); ++k) {
    const std::size_t s = walked[k].page;
    out.push_back(BookmarkRange{std::move(walked[k].path), std::move(walked[k].title), s,
                                std::min(page_count, std::max(ends[k], s + 1))});
  }
  return out;
}

std::vector<BookmarkRange> bookmark_ranges(const document::Document& doc) {
  return bookmark_ranges(outline::outline(doc), doc.page_count());
}

std::vector<std::size_t> pages_for_bookmarks(const document::Document& doc, std::span<const BookmarkPath> paths) {
  const std::set<BookmarkPath> chosen(paths.begin(), paths.end());
  std::set<std::size_t> pages;
  for (const BookmarkRange& r : bookmark_ranges(doc)) {
    bool below = false;
    BookmarkPath prefix;
    for (std::size_t i = 0; i < r.path.size() && !below; ++i) {
      prefix.push_back(r.path[i]);
      below = chosen.contains(prefix);
    }
    if (!below) continue;
    for (std::size_t p = r.first; p < r.end; ++p) pages.insert(p);
  }
  return {pages.begin(), pages.end()};
}

std::vector<std::size_t> bookmark_page_order(const document::Document& doc) {
  const std::size_t count = doc.page_count();
  std::vector<bool> placed(count, false);
  std::vector<std::size_t> order;
  order.reserve(count);
  for (const BookmarkRange& r : bookmark_ranges(doc)) {
    if (r.path.size() != 1) continue;
    for (std::size_t p = r.first; p < r.end; ++p)
      if (!placed[p]) {
        placed[p] = true;
        order.push_back(p);
      }
  }
  for (std::size_t p = 0; p < count; ++p)
    if (!placed[p]) order.push_back(p);
  return order;
}

}  // namespace quorsel_core::pagetools
