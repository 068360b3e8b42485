#include "core/signatures/revisions.h"

#include <algorithm>
#include <map>
#include <memory>
#include <set>
#include <unordered_map>

#include "core/annot/annot.h"
#include "core/forms/fields.h"
#include "core/syntax/lexer.h"
#include "platform/pdf/parser.h"

namespace quorsel_core::revisions {

using document::Document;
using obj::Array;
using obj::Dict;
using obj::Object;
using obj::ObjRef;

namespace {

// Objects read while following references from one place; beyond it the rest stays
// unexplained, which reports more rather than less.
constexpr std::size_t kReachBudget = 200000;
// Unexplained objects named one by one in the sentence.
constexpr std::size_t kNamedObjects = 20;

std::string join(const std::vector<std::string>& items) {
  std::string out;
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (i) out += ", ";
    out += items[i];
  }
  return out;
}

std::string kinds_text(const std::vector<PageKind>& items) {
  std::vector<std::string> parts;
  parts.reserve(items.size());
  for (const auto& [page, kind] : items) parts.push_back(kind + " (page " + std::to_string(page + 1) + ")");
  return join(parts);
}

std::optional<Dict> dict_of(const std::optional<Object>& o) {
  if (!o) return std::nullopt;
  if (const Dict* d = o->as_dict()) return *d;
  if (const obj::Stream* s = o->as_stream()) return s->dict;
  return std::nullopt;
}

ObjRef ref_of(std::uint32_t num) { return ObjRef{num, 0}; }

std::vector<ObjRef> content_refs(const Dict& page) {
  std::vector<ObjRef> out;
  const Object* c = page.get("Contents");
  if (!c) return out;
  if (const ObjRef* r = c->as_ref()) {
    out.push_back(*r);
  } else if (const Array* a = c->as_array()) {
    for (const Object& e : *a)
      if (const ObjRef* r = e.as_ref()) out.push_back(*r);
  }
  return out;
}

// The value under key, a reference followed to its object; nothing when absent or unreadable.
std::optional<Object> resolved(const Document& doc, const Dict& dict, std::string_view key) {
  const Object* v = dict.get(key);
  if (!v) return std::nullopt;
  if (const ObjRef* r = v->as_ref()) return doc.owned(*r);
  return *v;
}

Dict catalog_of(const Document& doc) {
  if (auto root = doc.parser_root())
    if (auto d = doc.resolve_dict(*root)) return *d;
  return Dict();
}

// Adds "Document-level “key” changed." for every key (outside `skip`) whose resolved value
// differs between the two dictionaries.
void compare_keys(const Document& old_doc, const Dict& old_dict, const Document& cur_doc, const Dict& cur_dict,
                  std::initializer_list<std::string_view> skip, std::string_view label,
                  std::vector<std::string>& out) {
  std::set<std::string> keys;
  for (const auto& e : old_dict) keys.insert(e.key);
  for (const auto& e : cur_dict) keys.insert(e.key);
  for (const std::string& key : keys) {
    if (std::find(skip.begin(), skip.end(), key) != skip.end()) continue;
    const auto a = resolved(old_doc, old_dict, key);
    const auto b = resolved(cur_doc, cur_dict, key);
    if (a.has_value() != b.has_value() || (a && !(*a == *b)))
      out.push_back("Document-level \u201c" + std::string(label) + key + "\u201d changed.");
  }
}

// Whether object `num` reads the same in both revisions: streams by their decoded data and
// their dictionaries without the keys that only say how the data is stored.
bool same_object(const Document& a_doc, const Document& b_doc, std::uint32_t num) {
  const auto a = a_doc.owned(ref_of(num));
  const auto b = b_doc.owned(ref_of(num));
  if (!a || !b) return !a && !b;
  const obj::Stream* sa = a->as_stream();
  const obj::Stream* sb = b->as_stream();
  if (!sa || !sb) return !sa && !sb && *a == *b;
  Dict da = sa->dict, db = sb->dict;
  for (Dict* d : {&da, &db})
    for (const char* k : {"Length", "Filter", "DecodeParms", "DL"}) d->remove(k);
  if (!(da == db)) return false;
  auto xa = a_doc.stream_data(ref_of(num));
  auto xb = b_doc.stream_data(ref_of(num));
  if (xa && xb) return *xa == *xb;
  return !xa && !xb && sa->data == sb->data;
}

// Every object reached from a value by following references (not Parent or P, which lead
// back up to the page tree).
class Reach {
 public:
  explicit Reach(const Document& doc) : doc_(doc) {}

  // Adds to `out` what `value` reaches (walked afresh: `out` may hold objects already).
  void from(const Object& value, std::set<std::uint32_t>& out) {
    std::set<std::uint32_t> seen;
    walk(value, seen);
    out.insert(seen.begin(), seen.end());
  }

 private:
  void walk(const Object& value, std::set<std::uint32_t>& out) {
    std::vector<std::uint32_t> work;
    visit(value, out, work);
    while (!work.empty() && budget_ > 0) {
      const std::uint32_t num = work.back();
      work.pop_back();
      --budget_;
      if (auto d = doc_.resolve_dict(ref_of(num))) {
        visit(Object(std::move(*d)), out, work);
      } else if (auto o = doc_.owned(ref_of(num))) {
        visit(*o, out, work);
      }
    }
  }

  void visit(const Object& v, std::set<std::uint32_t>& out, std::vector<std::uint32_t>& work) {
    if (const ObjRef* r = v.as_ref()) {
      if (out.insert(r->num).second) work.push_back(r->num);
    } else if (const Array* a = v.as_array()) {
      for (const Object& e : *a) visit(e, out, work);
    } else if (const Dict* d = v.as_dict()) {
      for (const auto& e : *d)
        if (e.key != "Parent" && e.key != "P") visit(e.value, out, work);
    } else if (const obj::Stream* s = v.as_stream()) {
      visit(Object(s->dict), out, work);
    }
  }

  const Document& doc_;
  std::size_t budget_ = kReachBudget;

 public:
  // Whether a walk may have stopped short: then what it reached is not all there is.
  bool cut_short() const noexcept { return budget_ == 0; }
};

std::string numbered_list(const std::vector<std::string>& names, std::size_t more) {
  std::string out = join(names);
  if (more) out += " and " + std::to_string(more) + " more";
  return out;
}

// A page's Resources, inherited from the page tree when the page has none.
std::optional<Object> page_resources(const Document& doc, const Dict& page) {
  if (const Object* r = page.get("Resources")) return *r;
  std::optional<Object> parent;
  if (const Object* p = page.get("Parent")) parent = *p;
  for (int depth = 0; depth < 32 && parent && parent->as_ref(); ++depth) {
    auto node = doc.resolve_dict(*parent->as_ref());
    if (!node) break;
    if (const Object* r = node->get("Resources")) return *r;
    const Object* up = node->get("Parent");
    if (!up) break;
    parent = *up;
  }
  return std::nullopt;
}

struct AnnotPlace {
  std::size_t page = 0;
  std::string kind;
  ObjRef ref;
};

// Whether an object is one of the kinds a later revision adds without changing what the
// document shows: cross-reference and object streams, and signature dictionaries.
std::optional<std::string> type_of(const Document& doc, std::uint32_t num) {
  auto d = doc.dict_entries(ref_of(num), {"Type"});
  if (!d) return std::nullopt;
  if (auto t = d->get_name("Type")) return std::string(*t);
  return std::nullopt;
}

}  // namespace

std::vector<std::string> Changes::summary() const {
  std::vector<std::string> out;
  if (pages_changed) out.emplace_back("Pages were added or removed.");
  if (!pages_modified.empty()) {
    std::vector<std::string> numbers;
    for (std::size_t p : pages_modified) numbers.push_back(std::to_string(p + 1));
    out.push_back("Page content modified: page " + join(numbers) + ".");
  }
  if (!comments_added.empty()) out.push_back("Comments added: " + kinds_text(comments_added) + ".");
  if (!comments_deleted.empty()) out.push_back("Comments deleted: " + kinds_text(comments_deleted) + ".");
  if (!comments_modified.empty()) out.push_back("Comments modified: " + kinds_text(comments_modified) + ".");
  if (!fields_filled.empty()) out.push_back("Form fields filled in: " + join(fields_filled) + ".");
  if (!fields_added.empty()) out.push_back("Form fields added: " + join(fields_added) + ".");
  if (!signed_fields.empty()) out.push_back("Signed: " + join(signed_fields) + ".");
  out.insert(out.end(), document_changes.begin(), document_changes.end());
  if (!unused_objects.empty())
    out.push_back("Objects added that nothing on the pages uses: " + numbered_list(unused_objects, unused_unnamed) + ".");
  return out;
}

bool Changes::content_changed() const noexcept {
  return pages_changed || !pages_modified.empty() || !comments_added.empty() || !comments_deleted.empty() ||
         !comments_modified.empty() || !fields_filled.empty() || !fields_added.empty() || !signed_fields.empty() ||
         !document_changes.empty();
}

bool Changes::is_empty() const noexcept { return !content_changed() && unused_objects.empty(); }

std::map<ObjRef, AnnotEntry> annots_by_ref(const Document& doc, std::size_t page) {
  std::map<ObjRef, AnnotEntry> out;
  for (const annot::Annotation& a : annot::page_annotations(doc, page)) {
    if (!a.reference) continue;
    out.insert_or_assign(*a.reference, AnnotEntry{a.subtype, doc.owned(*a.reference)});
  }
  return out;
}

std::optional<obj::Bytes> stream_data(const Document& doc, ObjRef ref) {
  auto d = doc.stream_data(ref);
  if (!d) return std::nullopt;
  return std::move(*d);
}

std::expected<Changes, Error> changes_since(const Document& doc, std::uint64_t signed_length) {
  const document::SharedBytes& data = doc.data();
  const std::size_t size = data ? data->size() : 0;
  const std::size_t length = static_cast<std::size_t>(std::min<std::uint64_t>(signed_length, size));
  // A revision that is the whole file has nothing after it. Compared with a fresh reading of
  // itself, a damaged file can differ: the parser repairs it only when it first trips.
  if (length >= size) return Changes{};
  auto opened = doc.reload(std::make_shared<const document::FileBytes>(data->prefix(length)));
  if (!opened) return std::unexpected(opened.error());
  const Document& old_doc = *opened;
  // The whole file read again from where the signed revision ends, so the parser lists what
  // the later sections define.
  auto again = length < size ? old_doc.reload(data) : std::expected<Document, Error>(std::unexpected(Error::invalid()));
  const Document& cur = again ? *again : doc;

  Changes ch;
  const std::size_t old_pages = old_doc.page_count(), cur_pages = cur.page_count();
  ch.pages_changed = old_pages != cur_pages;
  const std::size_t common = std::min(old_pages, cur_pages);

  std::vector<std::map<ObjRef, AnnotEntry>> old_annots(old_pages), cur_annots(cur_pages);
  for (std::size_t i = 0; i < old_pages; ++i) old_annots[i] = annots_by_ref(old_doc, i);
  for (std::size_t i = 0; i < cur_pages; ++i) cur_annots[i] = annots_by_ref(cur, i);

  for (std::size_t i = 0; i < common; ++i) {
    const auto old_ref = old_doc.page_ref(i), cur_ref = cur.page_ref(i);
    if (!old_ref || !cur_ref) continue;
    auto a = dict_of(old_doc.owned(*old_ref));
    auto b = dict_of(cur.owned(*cur_ref));
    if (a) a->remove("Annots");
    if (b) b->remove("Annots");
    bool modified = a.has_value() != b.has_value() || (a && !(*a == *b));
    if (!modified && a) {
      const auto ca = content_refs(*a), cb = content_refs(*b);
      modified = ca.size() != cb.size();
      for (std::size_t k = 0; !modified && k < ca.size(); ++k) {
        const auto sa = stream_data(old_doc, ca[k]);
        const auto sb = stream_data(cur, cb[k]);
        modified = sa.has_value() != sb.has_value() || (sa && *sa != *sb);
      }
    }
    if (modified) ch.pages_modified.push_back(i);

    const auto& before = old_annots[i];
    const auto& after = cur_annots[i];
    for (const auto& [ref, entry] : after) {
      if (entry.kind == "Popup" || entry.kind == "Widget") continue;
      const auto it = before.find(ref);
      if (it == before.end()) {
        ch.comments_added.emplace_back(i, entry.kind);
      } else if (it->second.object.has_value() != entry.object.has_value() ||
                 (entry.object && !(*entry.object == *it->second.object))) {
        ch.comments_modified.emplace_back(i, entry.kind);
      }
    }
    for (const auto& [ref, entry] : before) {
      if (entry.kind == "Popup" || entry.kind == "Widget") continue;
      if (!after.contains(ref)) ch.comments_deleted.emplace_back(i, entry.kind);
    }
  }

  const auto old_fields = forms::fields(old_doc);
  const auto cur_fields = forms::fields(cur);
  const auto signed_names = [](const Document& d) {
    std::vector<std::string> names;
    for (const auto& f : signatures::signature_fields(d))
      if (f.is_signed) names.push_back(f.name);
    std::sort(names.begin(), names.end());
    names.erase(std::unique(names.begin(), names.end()), names.end());
    return names;
  };
  const auto old_signed = signed_names(old_doc);
  const auto cur_signed = signed_names(cur);
  std::set_difference(cur_signed.begin(), cur_signed.end(), old_signed.begin(), old_signed.end(),
                      std::back_inserter(ch.signed_fields));
  for (const forms::Field& f : cur_fields) {
    const auto same_name = [&](const forms::Field& o) { return o.name == f.name; };
    if (f.kind == forms::FieldKind::Signature) {
      if (std::binary_search(cur_signed.begin(), cur_signed.end(), f.name) ||
          std::any_of(old_fields.begin(), old_fields.end(), same_name))
        continue;
      ch.fields_added.push_back(f.name);
      continue;
    }
    const auto it = std::find_if(old_fields.begin(), old_fields.end(), same_name);
    if (it == old_fields.end()) {
      ch.fields_added.push_back(f.name);
    } else if (!(it->value == f.value)) {
      ch.fields_filled.push_back(f.name);
    }
  }

  const Dict old_catalog = catalog_of(old_doc), cur_catalog = catalog_of(cur);
  compare_keys(old_doc, old_catalog, cur, cur_catalog, {"AcroForm", "DSS", "Extensions", "Metadata", "Version"}, "",
               ch.document_changes);
  const auto form_of = [](const Document& d, const Dict& catalog) {
    auto f = resolved(d, catalog, "AcroForm");
    auto dict = dict_of(f);
    return dict ? *dict : Dict();
  };
  const Dict old_form = form_of(old_doc, old_catalog), cur_form = form_of(cur, cur_catalog);
  compare_keys(old_doc, old_form, cur, cur_form, {"Fields", "SigFlags"}, "AcroForm/", ch.document_changes);

  // --- objects the later sections change or free, each explained or named ---
  if (length >= size) return ch;
  std::vector<std::uint32_t> differing;
  if (const document::Lineage* line = cur.lineage(); line && again && !line->backward) {
    for (std::uint32_t num : line->changed)
      if (!same_object(old_doc, cur, num)) differing.push_back(num);
  } else {
    const std::size_t count = std::max(old_doc.object_count(), cur.object_count());
    for (std::size_t num = 1; num < count; ++num)
      if (!same_object(old_doc, cur, static_cast<std::uint32_t>(num))) differing.push_back(static_cast<std::uint32_t>(num));
  }
  if (differing.empty()) return ch;

  Reach old_reach(old_doc), cur_reach(cur);
  // Reached from a page's Resources or Contents: that page.
  std::unordered_map<std::uint32_t, std::vector<std::size_t>> by_page;
  for (std::size_t i = 0; i < common; ++i) {
    std::set<std::uint32_t> seen;
    for (auto [d, reach] : {std::pair<const Document*, Reach*>{&old_doc, &old_reach}, {&cur, &cur_reach}}) {
      auto page = d->page_dict(i);
      if (!page) continue;
      if (auto res = page_resources(*d, *page)) reach->from(*res, seen);
      if (const Object* c = page->get("Contents")) reach->from(*c, seen);
    }
    for (std::uint32_t num : seen) by_page[num].push_back(i);
  }

  std::set<std::uint32_t> quiet;  // changes that need no report of their own
  const auto quiet_ref = [&](const Object* v) {
    if (v)
      if (const ObjRef* r = v->as_ref()) quiet.insert(r->num);
  };
  for (const Document* d : {&old_doc, &cur}) {
    if (auto r = d->parser_root()) quiet.insert(r->num);
    if (auto r = d->parser_info()) quiet.insert(r->num);
    for (std::size_t i = 0; i < d->page_count(); ++i) {
      if (auto r = d->page_ref(i)) quiet.insert(r->num);
      if (auto page = d->page_entries(i, {"Annots"})) quiet_ref(page->get("Annots"));
    }
  }
  for (const Dict* c : {&old_catalog, &cur_catalog}) {
    quiet_ref(c->get("Metadata"));
    quiet_ref(c->get("AcroForm"));
    if (const Object* p = c->get("Pages"); p && ch.pages_changed) quiet_ref(p);
  }
  for (const Dict* f : {&old_form, &cur_form}) {
    quiet_ref(f->get("Fields"));
    quiet_ref(f->get("SigFlags"));
  }
  if (const Object* dss = cur_catalog.get("DSS")) {
    quiet_ref(dss);
    cur_reach.from(*dss, quiet);
  }

  // Fields whose change is reported (or that are new): their dictionaries, widgets and what
  // those reach.
  std::set<std::string> reported_fields(ch.fields_filled.begin(), ch.fields_filled.end());
  reported_fields.insert(ch.fields_added.begin(), ch.fields_added.end());
  reported_fields.insert(ch.signed_fields.begin(), ch.signed_fields.end());
  std::set<std::uint32_t> reported_widgets;
  for (const forms::Field& f : cur_fields) {
    if (!reported_fields.contains(f.name)) continue;
    std::vector<ObjRef> refs{f.obj_ref};
    for (const forms::Widget& w : f.widgets) refs.push_back(w.obj_ref);
    for (const ObjRef r : refs) {
      quiet.insert(r.num);
      reported_widgets.insert(r.num);
      cur_reach.from(Object(r), quiet);
    }
  }
  // New signature fields that forms::fields may name differently: the signed ones' objects.
  for (const auto& f : signatures::signature_fields(cur)) {
    if (!f.object || !std::binary_search(ch.signed_fields.begin(), ch.signed_fields.end(), f.name)) continue;
    quiet.insert(f.object->num);
    cur_reach.from(Object(*f.object), quiet);
  }

  // Annotations: new ones with all they reach; the appearances of the others.
  std::unordered_map<std::uint32_t, std::vector<AnnotPlace>> by_appearance;
  for (std::size_t i = 0; i < cur_pages; ++i) {
    for (const auto& [ref, entry] : cur_annots[i]) {
      const bool existed = i < old_pages && old_annots[i].contains(ref);
      quiet.insert(ref.num);
      if (!existed || reported_widgets.contains(ref.num)) {
        if (entry.object) cur_reach.from(*entry.object, quiet);
        continue;
      }
      std::set<std::uint32_t> seen;
      for (auto [d, reach] : {std::pair<const Document*, Reach*>{&old_doc, &old_reach}, {&cur, &cur_reach}}) {
        const auto dict = d->dict_entries(ref, {"AP"});
        if (dict)
          if (const Object* ap = dict->get("AP")) reach->from(*ap, seen);
      }
      for (std::uint32_t num : seen) by_appearance[num].push_back(AnnotPlace{i, entry.kind, ref});
    }
  }
  for (std::size_t i = 0; i < old_pages; ++i)
    for (const auto& [ref, entry] : old_annots[i]) quiet.insert(ref.num);

  std::vector<std::uint32_t> others;
  for (const std::uint32_t num : differing) {
    if (const auto it = by_page.find(num); it != by_page.end()) {
      ch.pages_modified.insert(ch.pages_modified.end(), it->second.begin(), it->second.end());
      continue;
    }
    if (const auto it = by_appearance.find(num); it != by_appearance.end()) {
      for (const AnnotPlace& p : it->second) {
        const PageKind item{p.page, p.kind};
        if (std::find(ch.comments_modified.begin(), ch.comments_modified.end(), item) == ch.comments_modified.end())
          ch.comments_modified.push_back(item);
      }
      continue;
    }
    if (quiet.contains(num)) continue;
    // Cross-reference and object streams, and signature dictionaries new in a later section.
    const auto type = type_of(cur, num);
    if (type && (*type == "XRef" || *type == "ObjStm")) continue;
    if (type && (*type == "Sig" || *type == "DocTimeStamp") && !old_doc.owned(ref_of(num))) continue;
    // Intermediate page-tree nodes change with the page count.
    if (ch.pages_changed && type && *type == "Pages") continue;
    others.push_back(num);
  }
  std::sort(ch.pages_modified.begin(), ch.pages_modified.end());
  ch.pages_modified.erase(std::unique(ch.pages_modified.begin(), ch.pages_modified.end()), ch.pages_modified.end());

  if (others.empty()) return ch;

  // New objects that nothing in the document reaches are told apart from changes: a signer
  // may write such objects, and they alter nothing shown. A walk cut short proves nothing.
  std::vector<std::uint32_t> unused;
  if (std::any_of(others.begin(), others.end(), [&](std::uint32_t num) { return !old_doc.owned(ref_of(num)); })) {
    Reach whole(cur);
    std::set<std::uint32_t> reached;
    for (const auto& start : {cur.parser_root(), cur.parser_info()})
      if (start) {
        reached.insert(start->num);
        whole.from(Object(*start), reached);
      }
    if (!whole.cut_short()) {
      std::erase_if(others, [&](std::uint32_t num) {
        if (reached.contains(num) || old_doc.owned(ref_of(num))) return false;
        unused.push_back(num);
        return true;
      });
    }
  }
  // Generations only for the sentences: the comparison is by number, as the parser's is.
  std::unordered_map<std::uint32_t, std::uint16_t> generation;
  for (const Document* d : {&old_doc, &cur}) {
    if (const auto refs = d->pdf()->refs_in_use())
      for (const auto& r : *refs)
        generation.insert_or_assign(static_cast<std::uint32_t>(r.num), static_cast<std::uint16_t>(r.gen));
  }
  const auto names_of = [&](const std::vector<std::uint32_t>& nums) {
    std::vector<std::string> names;
    for (std::size_t k = 0; k < nums.size() && k < kNamedObjects; ++k) {
      const auto g = generation.find(nums[k]);
      names.push_back(std::to_string(nums[k]) + " " + std::to_string(g == generation.end() ? 0 : g->second) + " R");
    }
    return names;
  };
  const auto beyond = [](const std::vector<std::uint32_t>& nums) {
    return nums.size() > kNamedObjects ? nums.size() - kNamedObjects : 0;
  };
  if (!others.empty())
    ch.document_changes.push_back("Other objects changed since signing: " +
                                  numbered_list(names_of(others), beyond(others)) + ".");
  ch.unused_objects = names_of(unused);
  ch.unused_unnamed = beyond(unused);
  return ch;
}

// --- byte ranges ---

namespace {

struct Span {
  std::size_t begin = 0, end = 0;
};

std::optional<std::int64_t> int_of(const std::optional<Object>& o) {
  if (!o) return std::nullopt;
  if (const std::int64_t* i = o->as_int()) return *i;
  return std::nullopt;
}

// The offset the signed revision's cross-reference data gives object `num` (in use, not in
// an object stream), following Prev from the last startxref.
std::optional<std::size_t> object_offset(std::string_view bytes, const Document& revision, std::uint32_t num) {
  const auto sx = lexer::rfind(bytes, "startxref");
  if (!sx) return std::nullopt;
  lexer::Lexer lx(bytes, *sx + 9);
  auto tok = lx.token();
  if (!tok) return std::nullopt;
  auto n = lexer::plain_number(*tok);
  if (!n || !n->as_int() || *n->as_int() < 0) return std::nullopt;
  std::size_t at = static_cast<std::size_t>(*n->as_int());
  std::set<std::size_t> visited;
  while (at < bytes.size() && visited.insert(at).second && visited.size() <= 256) {
    lexer::Lexer l(bytes, at);
    std::optional<Dict> trailer;
    if (l.expect_keyword("xref")) {
      while (true) {
        const std::size_t mark = l.pos();
        auto first_tok = l.token();
        auto count_tok = first_tok ? l.token() : std::nullopt;
        const auto first = first_tok ? lexer::plain_number(*first_tok) : std::nullopt;
        const auto count = count_tok ? lexer::plain_number(*count_tok) : std::nullopt;
        if (!first || !count || !first->as_int() || !count->as_int() || *first->as_int() < 0 ||
            *count->as_int() < 0) {
          l.set_pos(mark);
          break;
        }
        const auto f = static_cast<std::uint64_t>(*first->as_int());
        const auto c = static_cast<std::uint64_t>(*count->as_int());
        l.skip_ws();
        const std::size_t table = l.pos();
        if (num >= f && num < f + c) {
          const std::size_t entry = table + static_cast<std::size_t>(num - f) * 20;
          if (entry + 18 > bytes.size()) return std::nullopt;
          const std::string_view e = bytes.substr(entry, 18);
          if (e[17] != 'n') return std::nullopt;
          std::size_t off = 0;
          for (std::size_t k = 0; k < 10; ++k) {
            if (e[k] < '0' || e[k] > '9') return std::nullopt;
            off = off * 10 + static_cast<std::size_t>(e[k] - '0');
          }
          return off;
        }
        if (c > bytes.size()) return std::nullopt;
        l.set_pos(table + static_cast<std::size_t>(c) * 20);
      }
      if (!l.expect_keyword("trailer")) return std::nullopt;
      auto t = l.object();
      if (!t || !t->as_dict()) return std::nullopt;
      trailer = *t->as_dict();
    } else {
      // A cross-reference stream: "num gen obj" and the stream, decoded through the revision.
      auto a = l.token(), b = a ? l.token() : std::nullopt;
      const auto xn = a ? lexer::plain_number(*a) : std::nullopt;
      const auto xg = b ? lexer::plain_number(*b) : std::nullopt;
      if (!xn || !xg || !xn->as_int() || !xg->as_int() || !l.expect_keyword("obj")) return std::nullopt;
      auto body = l.object();
      if (!body || !body->as_stream()) return std::nullopt;
      const Dict& d = body->as_stream()->dict;
      const auto w = d.get("W") ? d.get("W")->as_array() : nullptr;
      if (!w || w->size() != 3) return std::nullopt;
      std::size_t widths[3];
      for (std::size_t k = 0; k < 3; ++k) {
        const std::int64_t* v = (*w)[k].as_int();
        if (!v || *v < 0 || *v > 8) return std::nullopt;
        widths[k] = static_cast<std::size_t>(*v);
      }
      const std::size_t row = widths[0] + widths[1] + widths[2];
      std::vector<std::pair<std::uint64_t, std::uint64_t>> index;
      if (const Object* ix = d.get("Index"); ix && ix->as_array()) {
        const Array& arr = *ix->as_array();
        for (std::size_t k = 0; k + 1 < arr.size(); k += 2) {
          const std::int64_t* s = arr[k].as_int();
          const std::int64_t* c = arr[k + 1].as_int();
          if (!s || !c || *s < 0 || *c < 0) return std::nullopt;
          index.emplace_back(static_cast<std::uint64_t>(*s), static_cast<std::uint64_t>(*c));
        }
      } else {
        const auto size = int_of(d.get("Size") ? std::optional<Object>(*d.get("Size")) : std::nullopt);
        if (!size || *size < 0) return std::nullopt;
        index.emplace_back(0, static_cast<std::uint64_t>(*size));
      }
      const auto rows = revision.stream_data(
          ObjRef{static_cast<std::uint32_t>(*xn->as_int()), static_cast<std::uint16_t>(*xg->as_int())});
      if (!rows || row == 0) return std::nullopt;
      std::uint64_t before = 0;
      for (const auto& [start, count] : index) {
        if (num >= start && num < start + count) {
          const std::size_t at_row = static_cast<std::size_t>(before + (num - start)) * row;
          if (at_row + row > rows->size()) return std::nullopt;
          const auto field = [&](std::size_t from, std::size_t width) {
            std::uint64_t v = 0;
            for (std::size_t k = 0; k < width; ++k) v = (v << 8) | (*rows)[at_row + from + k];
            return v;
          };
          const std::uint64_t type = widths[0] ? field(0, widths[0]) : 1;
          if (type != 1) return std::nullopt;
          return static_cast<std::size_t>(field(widths[0], widths[1]));
        }
        before += count;
      }
      trailer = d;
    }
    const Object* prev = trailer->get("Prev");
    if (!prev || !prev->as_int() || *prev->as_int() < 0) return std::nullopt;
    at = static_cast<std::size_t>(*prev->as_int());
  }
  return std::nullopt;
}

// Where the top-level Contents value of the dictionary of object `num` at `offset` stands.
std::optional<Span> contents_span(std::string_view bytes, std::size_t offset, std::uint32_t num) {
  lexer::Lexer l(bytes, offset);
  auto a = l.token(), b = a ? l.token() : std::nullopt;
  const auto n = a ? lexer::plain_number(*a) : std::nullopt;
  if (!n || !n->as_int() || *n->as_int() != static_cast<std::int64_t>(num) || !b || !l.expect_keyword("obj"))
    return std::nullopt;
  l.skip_ws();
  if (bytes.substr(l.pos(), 2) != "<<") return std::nullopt;
  l.set_pos(l.pos() + 2);
  std::optional<Span> found;
  while (true) {
    l.skip_ws();
    if (l.at_end()) return std::nullopt;
    if (bytes.substr(l.pos(), 2) == ">>") break;
    if (bytes[l.pos()] != '/') return std::nullopt;
    l.set_pos(l.pos() + 1);
    const std::string key = l.name_body();
    l.skip_ws();
    const std::size_t begin = l.pos();
    auto value = l.value_with_ref();
    if (!value) return std::nullopt;
    if (key == "Contents") {
      if (found || !value->as_string()) return std::nullopt;
      found = Span{begin, l.pos()};
    }
  }
  return found;
}

}  // namespace

std::optional<std::string> range_problem(const Document& doc, const signatures::SignatureField& field) {
  const std::string problem(kRangeSentence);
  if (!field.info || !field.object) return problem;
  const auto& br = field.info->byte_range;
  const document::SharedBytes& data = doc.data();
  if (!data || br.size() != 4 || br[0] != 0 || br[1] < 0 || br[2] < 0 || br[3] < 0 || br[1] >= br[2]) return problem;
  const auto size = static_cast<std::uint64_t>(data->size());
  const auto a = static_cast<std::uint64_t>(br[1]), b = static_cast<std::uint64_t>(br[2]),
             c = static_cast<std::uint64_t>(br[3]);
  if (b > size || c > size - b) return problem;
  const std::size_t end = static_cast<std::size_t>(b + c);
  const std::string_view bytes(reinterpret_cast<const char*>(data->data()), end);

  std::string_view tail = bytes;
  while (!tail.empty() && lexer::is_whitespace(static_cast<std::uint8_t>(tail.back()))) tail.remove_suffix(1);
  if (!tail.ends_with("%%EOF")) return problem;

  // The signature dictionary: the field's V, which must be an object of its own.
  const auto field_dict = doc.resolve_dict(*field.object);
  if (!field_dict) return problem;
  const Object* v = field_dict->get("V");
  if (!v || !v->as_ref()) return problem;
  const std::uint32_t num = v->as_ref()->num;

  auto revision = doc.reload(std::make_shared<const document::FileBytes>(data->prefix(end)));
  if (!revision) return problem;
  const auto offset = object_offset(bytes, *revision, num);
  if (!offset || *offset >= end) return problem;
  const auto span = contents_span(bytes, *offset, num);
  if (!span || span->begin != a || span->end != b) return problem;
  return std::nullopt;
}

}  // namespace quorsel_core::revisions
