#include "core/structure/outline.h"

#include "core/document/document.h"
#include "core/syntax/textstr.h"

namespace quorsel_core::outline {

namespace {

using document::Document;
using obj::Dict;
using obj::Object;
using obj::ObjRef;

Object entry(const Document& doc, const Dict& dict, std::string_view key) {
  const Object* o = dict.get(key);
  return o ? doc.resolve(*o) : Object();
}

std::optional<double> number(const Object& o) {
  if (const std::int64_t* i = o.as_int()) return static_cast<double>(*i);
  if (const double* d = o.as_real()) return *d;
  return std::nullopt;
}

OutlineItem read_item(const Document& doc, const Dict& d, ObjRef ref, std::set<ObjRef>& visited,
                      std::size_t depth) {
  OutlineItem item;
  if (const Object* t = d.get("Title")) {
    Object title = doc.resolve(*t);
    if (const std::string* s = title.as_string()) {
      item.title = textstr::decode(*s);
      for (char& c : item.title)
        if (c == '\r' || c == '\n') c = ' ';
    }
  }
  if (const Object* dest = d.get("Dest")) {
    // A missing or unfetchable target gives no destination.
    Object value = dest->as_ref() ? doc.resolve(*dest) : *dest;
    if (!value.is_null()) item.dest = dest::resolve(doc, value);
  }
  Object a = entry(doc, d, "A");
  if (const Dict* ad = a.as_dict()) item.action = action::parse_chain_depth(doc, *ad, 0);
  Object c = entry(doc, d, "C");
  if (const obj::Array* arr = c.as_array(); arr && arr->size() == 3) {
    auto r = number((*arr)[0]), g = number((*arr)[1]), b = number((*arr)[2]);
    if (r && g && b)
      item.color = std::array<float, 3>{static_cast<float>(*r), static_cast<float>(*g), static_cast<float>(*b)};
  }
  Object f = entry(doc, d, "F");
  if (const std::int64_t* fl = f.as_int(); fl && *fl >= 0 && *fl <= 0xFFFFFFFFll) {
    item.italic = (*fl & 1) != 0;
    item.bold = (*fl & 2) != 0;
  }
  item.children = children(doc, d, visited, depth + 1);
  Object count = entry(doc, d, "Count");
  if (const std::int64_t* n = count.as_int()) item.open = *n > 0;
  item.obj = ref;
  return item;
}

}  // namespace

std::vector<OutlineItem> children(const Document& doc, const Dict& parent, std::set<ObjRef>& visited,
                                  std::size_t depth) {
  std::vector<OutlineItem> out;
  if (depth > kMaxDepth) return out;
  const Object* first = parent.get("First");
  if (!first || !first->as_ref()) return out;
  ObjRef ref = *first->as_ref();
  for (;;) {
    if (!visited.insert(ref).second) break;
    if (out.size() > kMaxSiblings) break;
    auto d = doc.resolve_dict(ref);
    if (!d) break;
    out.push_back(read_item(doc, *d, ref, visited, depth));
    const Object* next = d->get("Next");
    if (!next || !next->as_ref()) break;
    ref = *next->as_ref();
  }
  return out;
}

std::vector<OutlineItem> outline(const Document& doc) {
  const auto root = doc.parser_root();
  if (!root) return {};
  auto catalog = doc.resolve_dict(*root);
  if (!catalog) return {};
  Object o = entry(doc, *catalog, "Outlines");
  const Dict* outlines = o.as_dict();
  if (!outlines) return {};
  std::set<ObjRef> visited;
  return children(doc, *outlines, visited, 0);
}

std::size_t count(const std::vector<OutlineItem>& items) {
  std::size_t n = items.size();
  for (const auto& i : items) n += count(i.children);
  return n;
}

}  // namespace quorsel_core::outline
