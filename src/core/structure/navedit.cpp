#include "core/structure/navedit.h"

#include "core/document/action.h"
#include "core/document/document.h"
#include "core/structure/docedit.h"
#include "core/syntax/textstr.h"
#include "core/syntax/try.h"
#include "core/write/edit.h"

namespace quorsel_core::navedit {

namespace {

using obj::Array;
using obj::Dict;
using obj::Object;
using obj::ObjRef;

Object real_or_null(const std::optional<double>& v) { return v ? Object(*v) : Object::null(); }

Dict action(std::string_view subtype) { return Dict::typed("Action").with("S", Object::name(subtype)); }

Target page_only(std::size_t page) { return Target{Target::Page{page, {}, {}, {}}}; }

std::expected<std::pair<ObjRef, ObjRef>, Error> write_items(edit::Edit& edit, ObjRef parent,
                                                           const std::vector<Bookmark>& items) {
  // The whole level is numbered before any of its subtrees.
  std::vector<ObjRef> refs;
  refs.reserve(items.size());
  for (std::size_t i = 0; i < items.size(); ++i) refs.push_back(edit.update().alloc());
  for (std::size_t i = 0; i < items.size(); ++i) {
    const Bookmark& b = items[i];
    Dict d;
    d.set("Title", Object::string(textstr::encode(b.title)));
    d.set("Parent", Object(parent));
    if (i > 0) d.set("Prev", Object(refs[i - 1]));
    if (i + 1 < items.size()) d.set("Next", Object(refs[i + 1]));
    TRY(apply_target(edit, d, b.target));
    if (b.color) {
      const auto& c = *b.color;
      d.set("C", Object(Array{Object(double{c[0]}), Object(double{c[1]}), Object(double{c[2]})}));
    }
    // Bit 1 italic, bit 2 bold.
    if (const int f = (b.bold ? 2 : 0) + (b.italic ? 1 : 0)) d.set("F", Object(f));
    if (!b.children.empty()) {
      const auto [first, last] = TRY(write_items(edit, refs[i], b.children));
      const std::int64_t n = count_open(b.children);
      d.set("First", Object(first));
      d.set("Last", Object(last));
      d.set("Count", Object(b.open ? n : -n));
    }
    edit.update().set(refs[i], Object(std::move(d)));
  }
  return std::pair{refs.front(), refs.back()};
}

std::expected<void, Error> check_depth(const std::vector<Bookmark>& items) {
  if (levels(items) > kMaxLevels)
    return std::unexpected(Error::unsupported("Bookmarks can be nested at most 65 levels deep."));
  return {};
}

}  // namespace

Bookmark Bookmark::create(std::string title, Target target) {
  Bookmark b;
  b.title = std::move(title);
  b.target = std::move(target);
  return b;
}

std::vector<Bookmark> bookmarks(const std::vector<outline::OutlineItem>& items) {
  std::vector<Bookmark> out;
  out.reserve(items.size());
  for (const auto& item : items) {
    Target target;
    if (item.obj) target.value = Target::Existing{*item.obj};
    else if (item.dest) target = page_only(item.dest->page);
    Bookmark b = Bookmark::create(item.title, std::move(target));
    b.color = item.color;
    b.open = item.open;
    b.bold = item.bold;
    b.italic = item.italic;
    b.children = bookmarks(item.children);
    out.push_back(std::move(b));
  }
  return out;
}

std::int64_t count_open(const std::vector<Bookmark>& items) {
  std::int64_t n = 0;
  for (const auto& b : items) {
    ++n;
    if (b.open) n += count_open(b.children);
  }
  return n;
}

std::size_t levels(const std::vector<Bookmark>& items) {
  // Walks one level at a time so a hostile tree cannot run the stack down.
  std::vector<const std::vector<Bookmark>*> level{&items};
  std::size_t depth = 0;
  while (depth <= kMaxLevels) {
    std::vector<const std::vector<Bookmark>*> next;
    bool any = false;
    for (const auto* list : level) {
      if (!list->empty()) any = true;
      for (const auto& b : *list)
        if (!b.children.empty()) next.push_back(&b.children);
    }
    if (!any) break;
    ++depth;
    level = std::move(next);
  }
  return depth;
}

std::expected<void, Error> write_bookmarks(edit::Edit& edit, const std::vector<Bookmark>& items) {
  auto [root, cat] = TRY(docedit::catalog(edit));
  TRY(check_depth(items));
  if (items.empty()) {
    cat.remove("Outlines");
  } else {
    const ObjRef outlines = edit.update().alloc();
    const auto [first, last] = TRY(write_items(edit, outlines, items));
    Dict d = Dict::typed("Outlines");
    d.set("First", Object(first));
    d.set("Last", Object(last));
    d.set("Count", Object(count_open(items)));
    edit.update().set(outlines, Object(std::move(d)));
    cat.set("Outlines", Object(outlines));
  }
  edit.update().set(root, Object(std::move(cat)));
  return {};
}

std::expected<std::optional<std::pair<ObjRef, ObjRef>>, Error> write_level(edit::Edit& edit, ObjRef parent,
                                                                           const std::vector<Bookmark>& items) {
  TRY(check_depth(items));
  if (items.empty()) return std::nullopt;
  return TRY(write_items(edit, parent, items));
}

std::expected<void, Error> apply_target(edit::Edit& edit, Dict& dict, const Target& target) {
  dict.remove("Dest");
  dict.remove("A");
  if (const auto* e = std::get_if<Target::Existing>(&target.value)) {
    // Copied as they stand: a reference stays a reference. A vanished object adds nothing.
    auto o = edit.object(e->ref);
    if (const Dict* src = o ? o->as_dict() : nullptr) {
      if (const Object* dest = src->get("Dest")) dict.set("Dest", *dest);
      if (const Object* a = src->get("A")) dict.set("A", *a);
    }
  } else if (const auto* p = std::get_if<Target::Page>(&target.value)) {
    const auto page = edit.document().page_ref(p->page);
    if (!page) return std::unexpected(Error::no_such_page(p->page));
    // Every view is written as XYZ: the other kinds cannot carry a chosen position.
    dict.set("Dest", Object(Array{Object(*page), Object::name("XYZ"), real_or_null(p->left),
                                  real_or_null(p->top), real_or_null(p->zoom)}));
  } else if (const auto* u = std::get_if<Target::Uri>(&target.value)) {
    // URI is a byte string (7-bit by the standard), not a text string.
    dict.set("A", Object(action("URI").with("URI", Object::string(u->address))));
  } else if (const auto* f = std::get_if<Target::File>(&target.value)) {
    const std::string name = textstr::encode(f->path);
    Dict spec = Dict::typed("Filespec").with("F", Object::string(name)).with("UF", Object::string(name));
    dict.set("A", Object(action("Launch").with("F", Object(std::move(spec)))));
  } else if (const auto* n = std::get_if<Target::Named>(&target.value)) {
    dict.set("A", Object(action("Named").with("N", Object::name(n->name))));
  }
  return {};
}

namespace {

// The page and every position the view holds, whether it sits in /Dest or in a GoTo action.
Target page_view(const dest::Destination& dest) {
  Target::Page p{dest.page, {}, {}, {}};
  if (const auto* x = std::get_if<dest::DestKind::Xyz>(&dest.kind.value)) {
    p.left = x->left;
    p.top = x->top;
    p.zoom = x->zoom;
  } else if (const auto* h = std::get_if<dest::DestKind::FitH>(&dest.kind.value)) {
    p.top = h->top;
  } else if (const auto* bh = std::get_if<dest::DestKind::FitBH>(&dest.kind.value)) {
    p.top = bh->top;
  }
  return Target{p};
}

}  // namespace

Target link_target(const document::Document& doc, ObjRef annot) {
  auto d = doc.resolve_dict(annot);
  if (!d) return Target{};
  if (const Object* dv = d->get("Dest")) {
    const Object value = dv->as_ref() ? doc.resolve(*dv) : *dv;
    if (auto dest = dest::resolve(doc, value)) return page_view(*dest);
  }
  const Object* av = d->get("A");
  if (!av) return Target{};
  const Object a = doc.resolve(*av);
  const Dict* ad = a.as_dict();
  if (!ad) return Target{};
  auto chain = action::parse_chain_depth(doc, *ad, 0);
  if (!chain) return Target{};
  const auto& v = chain->action.value;
  if (const auto* g = std::get_if<action::Action::GoTo>(&v)) return page_view(g->destination);
  if (const auto* l = std::get_if<action::Action::Launch>(&v)) return Target{Target::File{l->file}};
  if (const auto* u = std::get_if<action::Action::Uri>(&v)) return Target{Target::Uri{u->address}};
  if (const auto* n = std::get_if<action::Action::Named>(&v)) return Target{Target::Named{n->name}};
  return Target{};
}

std::expected<Dict, Error> link_dict(edit::Edit& edit, const obj::Rect& rect, const Target& target,
                                     const LinkStyle& style, Dict dict) {
  dict.set("Subtype", Object::name("Link"));
  dict.set("Rect", Object::rect(rect));
  Array border{Object(0), Object(0), Object(style.width)};
  if (style.dashed) border.emplace_back(Array{Object(3)});
  dict.set("Border", Object(std::move(border)));
  dict.set("BS", Object(Dict().with("W", Object(style.width)).with("S", Object::name(style.dashed ? "D" : "S"))));
  dict.set("C", Object(Array{Object(style.color[0]), Object(style.color[1]), Object(style.color[2])}));
  dict.set("H", Object::name(std::string(1, style.highlight)));
  TRY(apply_target(edit, dict, target));
  return dict;
}

std::expected<void, Error> update_link(edit::Edit& edit, ObjRef annot, const obj::Rect& rect,
                                       const Target& target, const LinkStyle& style) {
  auto o = edit.object(annot);
  Dict* d = o ? o->as_dict() : nullptr;
  if (!d) return std::unexpected(Error::malformed("link not found"));
  Dict done = TRY(link_dict(edit, rect, target, style, std::move(*d)));
  edit.update().set(annot, Object(std::move(done)));
  return {};
}

}  // namespace quorsel_core::navedit
