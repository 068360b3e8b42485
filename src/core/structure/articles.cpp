#include "core/structure/articles.h"

#include <algorithm>
#include <set>

#include "core/document/document.h"
#include "core/syntax/obj.h"
#include "core/syntax/textstr.h"

namespace quorsel_core::articles {

namespace {

using document::Document;
using obj::Array;
using obj::Dict;
using obj::Object;
using obj::ObjRef;

// A dictionary directly or through a reference (a stream's dictionary counts).
std::optional<Dict> dict_of(const Document& doc, const Object& o) {
  if (const Dict* d = o.as_dict()) return *d;
  if (const ObjRef* r = o.as_ref()) return doc.resolve_dict(*r);
  return std::nullopt;
}

std::optional<std::string> text(const Dict& info, std::string_view key) {
  const Object* o = info.get(key);
  if (!o || !o->as_string()) return std::nullopt;
  std::string t = textstr::decode(*o->as_string());
  if (t.empty()) return std::nullopt;
  return t;
}

std::optional<double> number(const Object& o) {
  if (const std::int64_t* i = o.as_int()) return static_cast<double>(*i);
  if (const double* d = o.as_real()) return *d;
  return std::nullopt;
}

std::optional<Bead> bead_of(const Document& doc, const Dict& d) {
  const Object* p = d.get("P");
  if (!p || !p->as_ref()) return std::nullopt;
  auto page = doc.page_index_of(*p->as_ref());
  if (!page) return std::nullopt;
  Object r = d.get("R") ? doc.resolve(*d.get("R")) : Object();
  const Array* arr = r.as_array();
  if (!arr) return std::nullopt;
  std::vector<double> v;
  for (const Object& e : *arr)
    if (auto n = number(e)) v.push_back(*n);
  if (v.size() != 4) return std::nullopt;
  return Bead{*page, {std::min(v[0], v[2]), std::min(v[1], v[3]), std::max(v[0], v[2]), std::max(v[1], v[3])}};
}

}  // namespace

std::vector<Article> articles(const Document& doc) {
  std::vector<Article> out;
  const auto root = doc.trailer().root ? doc.trailer().root : doc.parser_root();
  if (!root) return out;
  auto catalog = doc.resolve_dict(*root);
  if (!catalog) return out;
  const Object* threads_entry = catalog->get("Threads");
  if (!threads_entry) return out;
  Object threads = doc.resolve(*threads_entry);
  const Array* list = threads.as_array();
  if (!list) return out;

  std::size_t total = 0;
  std::size_t position = 0;
  for (const Object& t : *list) {
    ++position;
    if (total >= kMaxTotalBeads) break;
    auto thread = dict_of(doc, t);
    if (!thread) continue;
    Article a;
    const Object* i = thread->get("I");
    const Dict info = i ? dict_of(doc, *i).value_or(Dict()) : Dict();
    a.title = text(info, "Title").value_or("Article " + std::to_string(position));
    a.author = text(info, "Author");
    a.subject = text(info, "Subject");
    a.keywords = text(info, "Keywords");

    std::set<ObjRef> seen;
    std::optional<Object> next;
    if (const Object* f = thread->get("F")) next = *f;
    while (next && total < kMaxTotalBeads) {
      auto bead = dict_of(doc, *next);
      if (!bead) break;
      // A closed ring ends back at its first bead; any other loop ends at its first repeat.
      if (const ObjRef* r = next->as_ref(); r && !seen.insert(*r).second) break;
      if (a.beads.size() > kMaxBeads) break;
      ++total;
      if (auto b = bead_of(doc, *bead)) a.beads.push_back(*b);
      const Object* n = bead->get("N");
      next = n ? std::optional<Object>(*n) : std::nullopt;
    }
    if (!a.beads.empty()) out.push_back(std::move(a));
  }
  return out;
}

}  // namespace quorsel_core::articles
