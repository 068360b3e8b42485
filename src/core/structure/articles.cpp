#include "core/structure/articles.h"

#include <algorithm>
#include <map>
#include <set>

#include "core/document/document.h"
#include "core/structure/docedit.h"
#include "core/syntax/obj.h"
#include "core/syntax/textstr.h"
#include "core/syntax/try.h"
#include "core/syntax/utf8.h"
#include "core/write/edit.h"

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

std::string next_title(const std::vector<Article>& list) {
  for (std::size_t n = list.size() + 1;; ++n) {
    std::string title = "Article " + std::to_string(n);
    if (std::none_of(list.begin(), list.end(), [&](const Article& a) { return a.title == title; })) return title;
  }
}

bool combine(std::vector<Article>& list, std::size_t into, std::size_t from) {
  if (into == from || into >= list.size() || from >= list.size()) return false;
  auto& beads = list[into].beads;
  beads.insert(beads.end(), list[from].beads.begin(), list[from].beads.end());
  list.erase(list.begin() + static_cast<std::ptrdiff_t>(from));
  return true;
}

std::expected<void, Error> write_articles(edit::Edit& edit, const std::vector<Article>& list) {
  auto [root, catalog] = TRY(docedit::catalog(edit));
  const Document& doc = edit.document();
  // Pages whose B must be rewritten: those that have one now and those that get a bead.
  std::map<std::size_t, Array> page_beads;
  for (std::size_t i = 0; i < doc.page_count(); ++i) {
    const auto ref = doc.page_ref(i);
    if (!ref) continue;
    if (auto d = edit.dict(*ref); d && d->contains("B")) page_beads[i];
  }
  Array threads;
  for (const Article& article : list) {
    std::vector<Bead> kept;
    for (const Bead& b : article.beads) {
      if (b.page < doc.page_count() && b.rect[2] - b.rect[0] > kMinBeadSide && b.rect[3] - b.rect[1] > kMinBeadSide)
        kept.push_back(b);
    }
    if (kept.empty()) continue;
    const ObjRef thread = edit.update().alloc();
    std::vector<ObjRef> refs;
    for (std::size_t i = 0; i < kept.size(); ++i) refs.push_back(edit.update().alloc());
    const std::size_t n = kept.size();
    for (std::size_t i = 0; i < n; ++i) {
      const auto page = doc.page_ref(kept[i].page);
      if (!page) return std::unexpected(Error::no_such_page(kept[i].page));
      Dict bead = Dict::typed("Bead")
                      .with("N", Object(refs[(i + 1) % n]))
                      .with("V", Object(refs[(i + n - 1) % n]))
                      .with("P", Object(*page))
                      .with("R", Object::reals(kept[i].rect))
                      .with("T", Object(thread));
      edit.update().set(refs[i], Object(std::move(bead)));
      page_beads[kept[i].page].emplace_back(refs[i]);
    }
    Dict info;
    info.set("Title", Object::string(textstr::encode(article.title)));
    const std::pair<const char*, const std::optional<std::string>*> extra[] = {
        {"Author", &article.author}, {"Subject", &article.subject}, {"Keywords", &article.keywords}};
    for (const auto& [key, value] : extra) {
      if (*value && !utf8::trim_white_space(**value).empty())
        info.set(key, Object::string(textstr::encode(**value)));
    }
    edit.update().set(thread, Object(Dict::typed("Thread")
                                         .with("F", Object(refs.front()))
                                         .with("I", Object(std::move(info)))));
    threads.emplace_back(thread);
  }
  for (auto& [index, beads] : page_beads) {
    const auto ref = doc.page_ref(index);
    if (!ref) return std::unexpected(Error::no_such_page(index));
    auto page = edit.dict(*ref);
    if (!page) return std::unexpected(Error::no_such_page(index));
    if (beads.empty()) page->remove("B");
    else page->set("B", Object(std::move(beads)));
    edit.update().set(*ref, Object(std::move(*page)));
  }
  if (threads.empty()) catalog.remove("Threads");
  else catalog.set("Threads", Object(std::move(threads)));
  edit.update().set(root, Object(std::move(catalog)));
  return {};
}

}  // namespace quorsel_core::articles
