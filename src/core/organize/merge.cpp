#include "core/organize/merge.h"

#include <algorithm>
#include <array>
#include <map>
#include <set>
#include <string_view>
#include <unordered_map>

#include "core/document/trees.h"
#include "core/forms/acroform.h"
#include "core/organize/organize.h"
#include "core/syntax/textstr.h"
#include "core/syntax/try.h"
#include "core/write/builder.h"

namespace quorsel_core::merge {

using builder::PdfBuilder;
using obj::Array;
using obj::Dict;
using obj::Object;
using obj::ObjRef;

namespace {

constexpr int kMaxFieldDepth = 32;

// The entries that make up a field rather than a widget.
constexpr std::array<std::string_view, 11> kFieldKeys{"FT", "T",  "TU", "TM", "Ff",    "V",
                                                      "DV", "Opt", "TI", "I",  "MaxLen"};
// Field scripts (calculate, format, keystroke, validate) that readers take from the field.
constexpr std::array<std::string_view, 4> kFieldScripts{"C", "F", "K", "V"};

Object text(std::string_view utf8) { return Object::string(textstr::encode(utf8)); }

std::string numbered(std::string_view name, std::uint64_t n) { return std::string(name) + "_" + std::to_string(n); }

void store(PdfBuilder& out, ObjRef ref, Dict dict) {
  // Streams keep their data: only their dictionary changes.
  if (const Object* stored = out.get(ref); stored && stored->as_stream()) {
    obj::Stream s = *stored->as_stream();
    s.dict = std::move(dict);
    (void)out.set(ref, Object(std::move(s)));
    return;
  }
  (void)out.set(ref, Object(std::move(dict)));
}

// One name tree being merged: keys keep their stored bytes unless renamed.
struct TreeAcc {
  std::vector<std::pair<std::string, Object>> entries;
  std::set<std::string> used;
};

struct State {
  PdfBuilder out;
  std::map<std::string, ObjRef> names;  // top-level field name -> its field in the output
  std::vector<ObjRef> fields;
  Dict resources;
  Array co;
  // A field replaced in the calculation order by the parent it was linked under.
  std::unordered_map<ObjRef, ObjRef, organize::RefHash> co_alias;
  bool need_appearances = false;
  TreeAcc dests, scripts;
  Report report;
};

void merge_resources(State& st, const Dict& dr) {
  for (const auto& entry : dr.entries()) {
    const auto category = get_dict(st.out, entry.value);
    if (!category) continue;
    Dict merged;
    if (const Object* have = st.resources.get(entry.key); have && have->as_dict()) merged = *have->as_dict();
    for (const auto& named : category->entries())
      if (!merged.contains(named.key)) merged.set(named.key, named.value);
    st.resources.set(entry.key, Object(std::move(merged)));
  }
}

// Moves the field scripts of E's AA onto P's.
void move_scripts(PdfBuilder& out, Dict& e, Dict& p) {
  const Object* aa = e.get("AA");
  if (!aa) return;
  auto actions = get_dict(out, *aa);
  if (!actions) return;
  Dict moved;
  for (std::string_view key : kFieldScripts)
    if (auto v = actions->remove(key)) moved.set(key, std::move(*v));
  if (moved.empty()) return;
  p.set("AA", Object(std::move(moved)));
  if (const ObjRef* r = aa->as_ref()) store(out, *r, std::move(*actions));
  else if (actions->empty()) e.remove("AA");
  else e.set("AA", Object(std::move(*actions)));
}

// Makes F's widgets further kids of the field that owns `name`.
void link(State& st, const std::string& name, ObjRef owner, ObjRef added) {
  ObjRef parent = owner;
  if (const Object* stored = st.out.get(owner); stored && stored->as_dict() && !stored->as_dict()->contains("Kids")) {
    // A field merged with its only widget is split into a parent holding the field entries.
    Dict e = *stored->as_dict();
    Dict p;
    for (std::string_view key : kFieldKeys)
      if (auto v = e.remove(key)) p.set(key, std::move(*v));
    for (std::string_view key : {"DA", "Q"})
      if (const Object* v = e.get(key)) p.set(key, *v);
    move_scripts(st.out, e, p);
    parent = st.out.alloc();
    p.set("Kids", Object(Array{Object(owner)}));
    e.set("Parent", Object(parent));
    store(st.out, owner, std::move(e));
    (void)st.out.set(parent, Object(std::move(p)));
    std::replace(st.fields.begin(), st.fields.end(), owner, parent);
    st.names[name] = parent;
    st.co_alias[owner] = parent;
  }
  Dict p = get_dict(st.out, Object(parent)).value_or(Dict());
  Array kids;
  if (const Object* k = p.get("Kids"); k && k->as_array()) kids = *k->as_array();
  for (const ObjRef w : widgets(st.out, added)) {
    auto wd = get_dict(st.out, Object(w));
    if (!wd || !st.out.get(w) || !st.out.get(w)->as_dict()) continue;
    for (std::string_view key : kFieldKeys) wd->remove(key);
    wd->set("Parent", Object(parent));
    store(st.out, w, std::move(*wd));
    kids.emplace_back(w);
  }
  p.set("Kids", Object(std::move(kids)));
  store(st.out, parent, std::move(p));
  st.co_alias[added] = parent;
  if (std::find(st.report.linked.begin(), st.report.linked.end(), name) == st.report.linked.end())
    st.report.linked.push_back(name);
  st.need_appearances = true;
}

void top_level_field(State& st, organize::Copier& copier, std::uint64_t input, const Object& element,
                     FieldPolicy policy) {
  const Object copied = copier.copy_obj(st.out, element);
  const ObjRef* ref = copied.as_ref();
  if (!ref) return;
  st.report.signatures_cleared += clear_signatures(st.out, *ref, 0);
  const Object* stored = st.out.get(*ref);
  if (!stored || !stored->as_dict()) return;
  Dict field = *stored->as_dict();
  const Object* t = field.get("T");
  const std::string name = t && t->as_string() ? textstr::decode(*t->as_string()) : std::string();

  const auto owner = st.names.find(name);
  if (owner == st.names.end()) {
    st.names.emplace(name, *ref);
    st.fields.push_back(*ref);
    return;
  }
  const ObjRef e = owner->second;
  // The same field listed twice in one input's Fields is already in.
  if (e == *ref) return;
  if (policy == FieldPolicy::Link) {
    const auto te = field_type(st.out, e), tf = field_type(st.out, *ref);
    if (te && tf && *te == *tf && is_terminal(st.out, get_dict(st.out, Object(e)).value_or(Dict())) &&
        is_terminal(st.out, field)) {
      link(st, name, e, *ref);
      return;
    }
  }
  std::uint64_t n = 2;
  while (st.names.contains(numbered(name, n))) ++n;
  const std::string renamed = numbered(name, n);
  field.set("T", text(renamed));
  store(st.out, *ref, std::move(field));
  st.report.renamed.push_back(Renamed{input, name, renamed});
  st.names.emplace(renamed, *ref);
  st.fields.push_back(*ref);
}

void form(State& st, organize::Copier& copier, const document::Document& doc, std::uint64_t input,
          FieldPolicy policy) {
  const std::optional<Dict> af = forms::acroform(doc);
  if (!af) return;
  if (const Object* na = af->get("NeedAppearances"); na && na->as_bool() && *na->as_bool()) st.need_appearances = true;
  if (const Object* dr = af->get("DR"))
    if (auto resolved = get_dict(st.out, copier.copy_obj(st.out, *dr))) merge_resources(st, *resolved);
  if (const Object* fields = af->get("Fields")) {
    // An indirect Fields array is as legal as a direct one.
    const Object list = doc.resolve(*fields);
    if (const Array* a = list.as_array())
      for (const Object& element : *a) top_level_field(st, copier, input, element, policy);
  }
  if (const Object* co = af->get("CO")) {
    const Object copied = copier.copy_obj(st.out, doc.resolve(*co));
    if (const Array* a = copied.as_array())
      for (const Object& e : *a) st.co.emplace_back(e);
  }
}

void name_tree(PdfBuilder& out, organize::Copier& copier, const document::Document& doc, std::string_view tree,
               TreeAcc& acc, std::uint64_t& renamed) {
  for (const document::NameTreeEntry& entry : document::name_tree_entries(doc, tree)) {
    Object value = copier.copy_obj(out, entry.value);
    std::string key = entry.key;
    if (acc.used.contains(key)) {
      // A new name is written as text; the stored bytes of the others stay as they are.
      const std::string decoded = textstr::decode(entry.key);
      std::uint64_t n = 2;
      while (acc.used.contains(textstr::encode(numbered(decoded, n)))) ++n;
      key = textstr::encode(numbered(decoded, n));
      ++renamed;
    }
    acc.used.insert(key);
    acc.entries.emplace_back(std::move(key), std::move(value));
  }
}

// One flat node, keys in unsigned byte order as readers that search by halves expect.
std::optional<Object> tree_node(TreeAcc& acc) {
  if (acc.entries.empty()) return std::nullopt;
  std::stable_sort(acc.entries.begin(), acc.entries.end(), [](const auto& a, const auto& b) {
    return std::lexicographical_compare(a.first.begin(), a.first.end(), b.first.begin(), b.first.end(),
                                        [](char x, char y) {
                                          return static_cast<unsigned char>(x) < static_cast<unsigned char>(y);
                                        });
  });
  Array names;
  names.reserve(acc.entries.size() * 2);
  for (auto& [key, value] : acc.entries) {
    names.emplace_back(Object::string(key));
    names.emplace_back(std::move(value));
  }
  return Object(Dict().with("Names", Object(std::move(names))));
}

}  // namespace

std::optional<Dict> get_dict(const PdfBuilder& out, const Object& value) {
  if (const Dict* d = value.as_dict()) return *d;
  const ObjRef* r = value.as_ref();
  if (!r) return std::nullopt;
  const Object* stored = out.get(*r);
  if (!stored) return std::nullopt;
  if (const Dict* d = stored->as_dict()) return *d;
  if (const obj::Stream* s = stored->as_stream()) return s->dict;
  return std::nullopt;
}

std::optional<std::string> field_type(const PdfBuilder& out, ObjRef field) {
  const auto d = get_dict(out, Object(field));
  if (!d) return std::nullopt;
  const auto ft = d->get_name("FT");
  return ft ? std::optional<std::string>(std::string(*ft)) : std::nullopt;
}

bool is_terminal(const PdfBuilder& out, const Dict& field) {
  const Object* kids = field.get("Kids");
  if (!kids || !kids->as_array()) return true;
  for (const Object& k : *kids->as_array()) {
    const auto d = get_dict(out, k);
    if (!d || d->contains("T")) return false;
  }
  return true;
}

std::vector<ObjRef> widgets(const PdfBuilder& out, ObjRef field) {
  const auto d = get_dict(out, Object(field));
  const Object* kids = d ? d->get("Kids") : nullptr;
  if (!kids || !kids->as_array()) return {field};
  std::vector<ObjRef> refs;
  for (const Object& k : *kids->as_array())
    if (const ObjRef* r = k.as_ref()) refs.push_back(*r);
  return refs;
}

namespace {

std::uint64_t clear_walk(PdfBuilder& out, ObjRef field, int depth, std::set<ObjRef>& visited) {
  if (depth > kMaxFieldDepth || !visited.insert(field).second) return 0;
  const Object* stored = out.get(field);
  if (!stored || !stored->as_dict()) return 0;
  Dict d = *stored->as_dict();
  std::uint64_t cleared = 0;
  if (const Object* kids = d.get("Kids"); kids && kids->as_array())
    for (const Object& k : *kids->as_array())
      if (const ObjRef* r = k.as_ref()) cleared += clear_walk(out, *r, depth + 1, visited);
  if (d.get_name("FT") == "Sig" && d.contains("V")) {
    d.remove("V");
    d.remove("AP");
    d.remove("Lock");
    (void)out.set(field, Object(std::move(d)));
    for (const ObjRef w : widgets(out, field)) {
      if (w == field) continue;
      const Object* ws = out.get(w);
      if (!ws || !ws->as_dict()) continue;
      Dict wd = *ws->as_dict();
      wd.remove("AP");
      (void)out.set(w, Object(std::move(wd)));
    }
    ++cleared;
  }
  return cleared;
}

}  // namespace

std::uint64_t clear_signatures(PdfBuilder& out, ObjRef field, int depth) {
  std::set<ObjRef> visited;
  return clear_walk(out, field, depth, visited);
}

std::expected<std::pair<obj::Bytes, Report>, Error> combine(std::span<const organize::CombineInput> inputs,
                                                            FieldPolicy policy) {
  State st;
  const ObjRef root = st.out.alloc();
  std::vector<ObjRef> tops;
  for (std::size_t i = 0; i < inputs.size(); ++i) {
    const document::Document& doc = inputs[i].doc;
    organize::Copier copier(doc);
    organize::PageMap map;
    std::vector<std::pair<std::size_t, ObjRef>> order;
    for (std::size_t p = 0; p < doc.page_count(); ++p) {
      const ObjRef target = st.out.alloc();
      const std::optional<ObjRef> ref = doc.page_ref(p);
      if (!ref) return std::unexpected(Error::no_such_page(p));
      copier.map.insert_or_assign(*ref, target);
      map.insert_or_assign(p, target);
      order.emplace_back(p, target);
    }
    for (const auto& [p, target] : order) {
      Dict page = TRY(copier.copy_page(st.out, p, target));
      TRY(st.out.set_page(target, std::move(page)));
    }
    form(st, copier, doc, i, policy);
    name_tree(st.out, copier, doc, "Dests", st.dests, st.report.destinations_renamed);
    name_tree(st.out, copier, doc, "JavaScript", st.scripts, st.report.scripts_renamed);

    const ObjRef top = st.out.alloc();
    const organize::OutlineCopy copied = organize::copy_outline(st.out, top, outline::outline(doc), map);
    Dict b;
    b.set("Title", text(inputs[i].title));
    b.set("Parent", Object(root));
    if (!order.empty()) b.set("Dest", Object(Array{Object(order.front().second), Object::name("Fit")}));
    if (copied.first && copied.last) {
      b.set("First", Object(*copied.first));
      b.set("Last", Object(*copied.last));
      b.set("Count", Object(-copied.count));
    }
    TRY(st.out.set(top, Object(std::move(b))));
    tops.push_back(top);
  }
  for (std::size_t k = 0; k < tops.size(); ++k) {
    Dict d = *st.out.get(tops[k])->as_dict();
    if (k > 0) d.set("Prev", Object(tops[k - 1]));
    if (k + 1 < tops.size()) d.set("Next", Object(tops[k + 1]));
    TRY(st.out.set(tops[k], Object(std::move(d))));
  }

  Dict extra;
  if (!tops.empty()) {
    TRY(st.out.set(root, Object(Dict::typed("Outlines")
                                    .with("First", Object(tops.front()))
                                    .with("Last", Object(tops.back()))
                                    .with("Count", Object(static_cast<std::uint64_t>(tops.size()))))));
    extra.set("Outlines", Object(root));
  }
  if (!st.fields.empty()) {
    Array fields;
    for (const ObjRef f : st.fields) fields.emplace_back(f);
    Dict form = Dict().with("Fields", Object(std::move(fields)));
    if (!st.resources.empty()) form.set("DR", Object(std::move(st.resources)));
    form.set("DA", Object::string("/Helv 0 Tf 0 g"));
    // A linked field is calculated through the parent that now holds it, listed once.
    std::set<ObjRef> targets, listed;
    for (const auto& [from, to] : st.co_alias) targets.insert(to);
    Array co;
    for (const Object& e : st.co) {
      const ObjRef* r = e.as_ref();
      if (!r) {
        co.emplace_back(e);
        continue;
      }
      const auto alias = st.co_alias.find(*r);
      const ObjRef target = alias == st.co_alias.end() ? *r : alias->second;
      if (targets.contains(target) && !listed.insert(target).second) continue;
      co.emplace_back(target);
    }
    if (!co.empty()) form.set("CO", Object(std::move(co)));
    if (st.need_appearances) form.set("NeedAppearances", Object(true));
    extra.set("AcroForm", Object(std::move(form)));
  }
  Dict names;
  if (auto node = tree_node(st.dests)) names.set("Dests", std::move(*node));
  if (auto node = tree_node(st.scripts)) names.set("JavaScript", std::move(*node));
  if (!names.empty()) extra.set("Names", Object(std::move(names)));

  Dict info = Dict().with("Title", text("Combined document")).with("Producer", text("Quorsel"));
  auto bytes = TRY(std::move(st.out).finish_with(extra, std::move(info), std::nullopt));
  return std::pair{std::move(bytes), std::move(st.report)};
}

}  // namespace quorsel_core::merge
