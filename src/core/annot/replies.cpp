#include "core/annot/replies.h"

#include <algorithm>

#include "core/annot/annot.h"
#include "core/document/document.h"

namespace quorsel_core::annot {

namespace {

using obj::Dict;
using obj::Object;
using obj::ObjRef;

template <class T>
void settle(std::vector<T>& v) {
  std::sort(v.begin(), v.end());
  v.erase(std::unique(v.begin(), v.end()), v.end());
}

// The page as page_annotations reads it: /Annots with one reference followed, each item a
// dictionary or a reference to one; only IRT is read of each.
ReplyIndex::Page read_page(const document::Document& doc, std::size_t index) {
  ReplyIndex::Page out;
  auto dict = doc.page_entries(index, {"Annots"});
  const Object* entry = dict ? dict->get("Annots") : nullptr;
  if (!entry) return out;
  std::optional<Object> fetched;
  if (const ObjRef* r = entry->as_ref()) {
    out.array = r->num;
    fetched = doc.owned(*r);
    if (!fetched) return out;
    entry = &*fetched;
  }
  const obj::Array* items = entry->as_array();
  if (!items) return out;
  for (const Object& item : *items) {
    if (const ObjRef* r = item.as_ref()) {
      out.listed.push_back(*r);
      if (auto d = doc.dict_entries(*r, {"IRT"}))
        if (auto to = reference(*d, "IRT")) out.targets.push_back(*to);
    } else if (const Dict* d = item.as_dict()) {
      if (auto to = reference(*d, "IRT")) out.targets.push_back(*to);
    }
  }
  settle(out.listed);
  settle(out.targets);
  return out;
}

}  // namespace

ReplyIndex reply_index(const document::Document& doc) {
  ReplyIndex index;
  index.doc = doc.id();
  index.pages.reserve(doc.page_count());
  for (std::size_t i = 0; i < doc.page_count(); ++i) index.pages.push_back(read_page(doc, i));
  return index;
}

bool update_reply_index(ReplyIndex& index, const document::Document& doc) {
  const document::Lineage* line = doc.lineage();
  if (index.doc == 0 || !line || !line->pages_kept || line->base != index.doc ||
      index.pages.size() != doc.page_count())
    return false;
  // A page lists other annotations only through its dictionary or its array, and an
  // annotation replies to another only through its own object: what the sections define
  // decides which pages read differently now.
  const auto touched = [&](std::uint32_t num) {
    return std::binary_search(line->changed.begin(), line->changed.end(), num);
  };
  for (std::size_t i = 0; i < index.pages.size(); ++i) {
    ReplyIndex::Page& page = index.pages[i];
    const auto ref = doc.page_ref(i);
    const bool again = (ref && touched(ref->num)) || (page.array && touched(*page.array)) ||
                       std::any_of(page.listed.begin(), page.listed.end(), [&](ObjRef r) { return touched(r.num); });
    if (again) page = read_page(doc, i);
  }
  index.doc = doc.id();
  return true;
}

std::vector<std::size_t> reply_pages(const ReplyIndex& index, ObjRef target) {
  std::vector<std::size_t> out;
  for (std::size_t i = 0; i < index.pages.size(); ++i) {
    const auto& targets = index.pages[i].targets;
    if (std::binary_search(targets.begin(), targets.end(), target)) out.push_back(i);
  }
  return out;
}

}  // namespace quorsel_core::annot
