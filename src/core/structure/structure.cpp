#include "core/structure/structure.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <string_view>

#include "core/document/document.h"
#include "core/syntax/textstr.h"
#include "core/syntax/utf8.h"
#include "core/text/text.h"

namespace quorsel_core::structure {

namespace {

using document::Document;
using obj::Array;
using obj::Dict;
using obj::Object;
using obj::ObjRef;

std::optional<Dict> catalog_of(const Document& doc) {
  const auto root = doc.trailer().root ? doc.trailer().root : doc.parser_root();
  if (!root) return std::nullopt;
  return doc.resolve_dict(*root);
}

std::optional<std::string> text_of(const Dict& d, std::string_view key) {
  const Object* o = d.get(key);
  if (!o || !o->as_string()) return std::nullopt;
  std::string t = textstr::decode(*o->as_string());
  if (t.empty()) return std::nullopt;
  return t;
}

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

std::string_view trim_end(std::string_view s) {
  while (!s.empty() && is_space(s.back())) s.remove_suffix(1);
  return s;
}

}  // namespace

bool is_block(const std::string& type) {
  static constexpr std::array<std::string_view, 28> kBlocks{
      "P",     "H",    "L",    "H1",    "H2",    "H3",      "H4",      "H5",       "H6",   "LI",
      "TD",    "TH",   "TR",   "Div",   "Art",   "Note",    "TOCI",    "Code",     "Sect", "Part",
      "LBody", "Title", "Table", "Figure", "Caption", "Formula", "Document", "BlockQuote"};
  return std::find(kBlocks.begin(), kBlocks.end(), type) != kBlocks.end();
}

bool is_tagged(const Document& doc) {
  auto catalog = catalog_of(doc);
  if (!catalog) return false;
  const Object* mi = catalog->get("MarkInfo");
  if (!mi) return false;
  Object mark_info = doc.resolve(*mi);
  const Dict* m = mark_info.as_dict();
  if (!m) return false;
  // A reference in Marked is not followed.
  const Object* marked = m->get("Marked");
  if (!marked || !marked->as_bool() || !*marked->as_bool()) return false;
  return catalog->contains("StructTreeRoot");
}

std::optional<std::size_t> Walker::page_of(const Document& doc, const Dict& dict) {
  const Object* pg = dict.get("Pg");
  if (!pg || !pg->as_ref()) return std::nullopt;
  return doc.page_index_of(*pg->as_ref());
}

std::string map_role(const std::unordered_map<std::string, std::string>& role_map, const std::string& type) {
  std::string cur = type;
  for (std::size_t i = 0; i < kMaxRoleSteps; ++i) {
    auto it = role_map.find(cur);
    if (it == role_map.end() || it->second == cur) break;
    cur = it->second;
  }
  return cur;
}

std::string Walker::map_role(const std::string& type) const { return structure::map_role(role_map_, type); }

void Walker::kids(const Object& value, bool page_known, std::size_t page, std::size_t depth,
                  std::vector<Kid>& out) {
  if (depth > kMaxDepth) return;
  std::optional<Object> held;
  const Object* v = &value;
  if (const ObjRef* r = value.as_ref()) {
    if (!visited_.insert(*r).second) return;
    held = doc_.owned(*r);
    if (!held) return;
    v = &*held;
  }
  if (const std::int64_t* i = v->as_int()) {
    if (page_known) out.push_back(Kid{MarkedContent{page, static_cast<std::int32_t>(*i)}});
    return;
  }
  if (const Array* arr = v->as_array()) {
    for (const Object& e : *arr) kids(e, page_known, page, depth + 1, out);
    return;
  }
  const Dict* d = v->as_dict();
  if (!d) {
    if (const obj::Stream* s = v->as_stream()) d = &s->dict;
    else return;
  }
  const auto type = d->get_name("Type");
  if (type && *type == "MCR") {
    auto own = page_of(doc_, *d);
    const bool known = own.has_value() || page_known;
    const std::size_t p = own.value_or(page);
    Object mcid = d->get("MCID") ? doc_.resolve(*d->get("MCID")) : Object();
    std::optional<std::int64_t> id;
    if (const std::int64_t* n = mcid.as_int()) id = *n;
    else if (const double* x = mcid.as_real(); x && std::isfinite(*x)) id = static_cast<std::int64_t>(*x);
    if (known && id) out.push_back(Kid{MarkedContent{p, static_cast<std::int32_t>(*id)}});
    return;
  }
  if (type && *type == "OBJR") {
    const Object* o = d->get("Obj");
    if (!o || !o->as_ref()) return;
    auto own = page_of(doc_, *d);
    out.push_back(Kid{ObjectRef{own.has_value() || page_known, own.value_or(page), *o->as_ref()}});
    return;
  }
  const Object* s = d->get("S");
  if (!s) return;
  Object sv = doc_.resolve(*s);
  const std::string* name = sv.as_name();
  if (!name) return;
  Element e;
  auto own = page_of(doc_, *d);
  const bool known = own.has_value() || page_known;
  const std::size_t p = own.value_or(page);
  if (const Object* k = d->get("K")) kids(*k, known, p, depth + 1, e.kids);
  e.type = map_role(*name);
  e.alt = text_of(*d, "Alt");
  e.actual_text = text_of(*d, "ActualText");
  e.lang = text_of(*d, "Lang");
  e.title = text_of(*d, "T");
  out.push_back(Kid{std::move(e)});
}

std::optional<std::vector<Kid>> tree(const Document& doc) {
  auto catalog = catalog_of(doc);
  if (!catalog) return std::nullopt;
  const Object* sr = catalog->get("StructTreeRoot");
  if (!sr) return std::nullopt;
  Object root_obj = doc.resolve(*sr);
  const Dict* root = root_obj.as_dict();
  if (!root && root_obj.as_stream()) root = &root_obj.as_stream()->dict;
  if (!root) return std::nullopt;

  std::unordered_map<std::string, std::string> roles;
  if (const Object* rm = root->get("RoleMap")) {
    Object map = doc.resolve(*rm);
    if (const Dict* m = map.as_dict())
      for (const auto& e : *m)
        if (const std::string* n = e.value.as_name()) roles.emplace(e.key, *n);
  }
  Walker w(doc, std::move(roles));
  std::vector<Kid> out;
  if (const Object* k = root->get("K")) w.kids(*k, false, 0, 0, out);
  return out;
}

bool on_page(const Kid& kid, std::size_t page) {
  if (const auto* m = std::get_if<MarkedContent>(&kid.value)) return m->page == page;
  if (const auto* o = std::get_if<ObjectRef>(&kid.value)) return o->page_known && o->page == page;
  const auto& e = std::get<Element>(kid.value);
  return std::any_of(e.kids.begin(), e.kids.end(), [&](const Kid& k) { return on_page(k, page); });
}

bool collect(const std::vector<Kid>& kids, std::size_t page,
             const std::unordered_map<std::int32_t, std::string>& texts, std::vector<Piece>& out) {
  bool found = false;
  for (const Kid& kid : kids) {
    if (const auto* m = std::get_if<MarkedContent>(&kid.value)) {
      if (m->page != page) continue;
      auto it = texts.find(m->mcid);
      if (it == texts.end()) continue;
      out.push_back(Piece{Piece::Text{it->second}});
      found = true;
      continue;
    }
    const auto* e = std::get_if<Element>(&kid.value);
    if (!e) continue;
    std::vector<Piece> below;
    const bool found_below = collect(e->kids, page, texts, below);
    if (!found_below) {
      // A figure with alternate text still speaks for its place on the page.
      const bool figure = e->type == "Figure" && e->alt &&
                          std::any_of(e->kids.begin(), e->kids.end(), [&](const Kid& k) { return on_page(k, page); });
      if (!figure) continue;
    }
    const bool block = is_block(e->type);
    if (block) out.push_back(Piece{Piece::Break{}});
    if (found_below && e->actual_text) {
      out.push_back(Piece{Piece::Text{*e->actual_text}});
    } else if (e->alt && (e->type == "Figure" || e->type == "Formula")) {
      out.push_back(Piece{Piece::Text{"[" + e->type + ": " + *e->alt + "]"}});
    } else {
      for (Piece& p : below) out.push_back(std::move(p));
    }
    if (block) out.push_back(Piece{Piece::Break{}});
    found = true;
  }
  return found;
}

std::optional<std::string> page_text(const std::vector<Kid>& kids, std::size_t page,
                                     const text::TextPage& tp) {
  std::unordered_map<std::int32_t, std::string> texts;
  for (const auto& c : tp.chars) {
    if (!c.mcid) continue;
    std::string& t = texts[static_cast<std::int32_t>(*c.mcid)];
    quorsel_core::utf8::append(t, c.ch == U'\n' ? U' ' : c.ch);
  }
  if (texts.empty()) return std::nullopt;
  std::vector<Piece> pieces;
  if (!collect(kids, page, texts, pieces)) return std::nullopt;
  std::string out;
  for (const Piece& p : pieces) {
    if (const auto* t = std::get_if<Piece::Text>(&p.value)) {
      if (!out.empty() && out.back() != '\n' && out.back() != ' ' && !t->text.starts_with(' ')) out += ' ';
      out += trim_end(t->text);
    } else if (!out.empty() && out.back() != '\n') {
      out += '\n';
    }
  }
  return std::string(utf8::trim_white_space(out));
}

std::optional<std::string> page_text(const Document& doc, std::size_t page, const text::TextPage& tp) {
  auto t = tree(doc);
  if (!t) return std::nullopt;
  return page_text(*t, page, tp);
}

}  // namespace quorsel_core::structure
