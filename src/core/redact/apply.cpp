#include "core/redact/apply.h"

#include <algorithm>
#include <cmath>
#include <set>

#include "core/annot/appearance.h"
#include "core/content/content.h"
#include "core/forms/decode.h"
#include "core/marks/marks.h"
#include "core/organize/organize.h"
#include "core/redact/redactor.h"
#include "core/text/metrics.h"
#include "core/text/text.h"
#include "core/write/builder.h"
#include "core/write/limits.h"

namespace quorsel_core::redact {
namespace {

using appearance::fmt;
using obj::Array;
using obj::Dict;
using obj::Object;
using obj::ObjRef;

std::uint8_t to_byte(float v) {
  const double c = std::clamp(static_cast<double>(std::isfinite(v) ? v : 0.0f), 0.0, 1.0);
  return static_cast<std::uint8_t>(std::lround(c * 255));
}

std::string trimmed(const std::string& s) {
  const auto b = s.find_first_not_of(" \t\r\n\f\v");
  if (b == std::string::npos) return {};
  const auto e = s.find_last_not_of(" \t\r\n\f\v");
  return s.substr(b, e - b + 1);
}

std::vector<double> color3(const std::array<float, 3>& c) { return {c[0], c[1], c[2]}; }

void overlay(std::string& out, const obj::Rect& r, const Appearance& a, const std::string& text) {
  const double w = r.x1 - r.x0, h = r.y1 - r.y0;
  if (w < 2 || h < 2) return;
  const metrics::StdFont font(metrics::StdFont::Helvetica);
  const double width = font.text_width(text, 1000);
  double size = a.font_size;
  if (!(size > 0)) size = std::max(2.0, std::min(0.8 * h, (w - 4) / std::max(width / 1000, 0.01)));
  out += "q " + fmt(r.x0) + " " + fmt(r.y0) + " " + fmt(w) + " " + fmt(h) + " re W n BT /RdHelv " + fmt(size) +
         " Tf " + appearance::color_op(color3(a.text_color), false) + "\n";
  auto x_for = [&](double line_width) {
    const double tw = size * line_width / 1000;
    switch (a.align) {
      case Align::Center: return r.x0 + (w - tw) / 2;
      case Align::Right: return r.x1 - 2 - tw;
      default: return r.x0 + 2;
    }
  };
  auto line = [&](const std::string& t, double x, double y) {
    out += "1 0 0 1 " + fmt(x) + " " + fmt(y) + " Tm (" + builder::pdf_text(t) + ") Tj\n";
  };
  if (!a.repeat) {
    line(text, x_for(width), r.y0 + (h - 0.7 * size) / 2);
  } else {
    std::string l = text;
    int guard = 0;
    while (size * font.text_width(l, 1000) / 1000 < w && ++guard < 10000) l += " " + text;
    const double lw = font.text_width(l, 1000);
    const double x = std::min(x_for(lw), r.x0 + 2);
    int copies = 0;
    for (double y = r.y1 - 0.718 * size; y > r.y0 - 0.8 * size && copies < 10000; y -= 1.15 * size, ++copies)
      line(l, x, y);
  }
  out += "ET Q\n";
}

std::vector<ObjRef> content_refs(const edit::Edit& edit, const Dict& page) {
  const Object* c = page.get("Contents");
  if (!c) return {};
  Object v = *c;
  if (const ObjRef* r = v.as_ref()) {
    auto o = edit.object(*r);
    if (o && o->as_array()) v = *o;
    else return {*r};
  }
  std::vector<ObjRef> out;
  if (const Array* a = v.as_array())
    for (const Object& item : *a)
      if (const ObjRef* r = item.as_ref()) out.push_back(*r);
  return out;
}

// The page's content as drawn, or nothing when a stream cannot be read.
std::optional<std::string> page_content(const edit::Edit& edit, const Dict& page) {
  const auto limit = limits::application_limits().max_stream_bytes;
  std::string out;
  for (ObjRef r : content_refs(edit, page)) {
    std::optional<obj::Bytes> data;
    if (const Object* pending = edit.update().get(r)) {
      if (const obj::Stream* s = pending->as_stream()) data = forms::decode_stream(*s);
    } else if (auto d = edit.document().stream_data(r, static_cast<std::size_t>(limit))) {
      data = std::move(*d);
    }
    if (!data) return std::nullopt;
    out.append(data->begin(), data->end());
    out += '\n';
    if (out.size() > limit) return std::nullopt;
  }
  return out;
}

bool rects_meet(const obj::Rect& a, const obj::Rect& b) {
  const double w = std::min(a.x1, b.x1) - std::max(a.x0, b.x0);
  const double h = std::min(a.y1, b.y1) - std::max(a.y0, b.y0);
  return w > 0 && h > 0;
}

std::optional<Array> array_of(const edit::Edit& edit, const Object* o) {
  if (!o) return std::nullopt;
  if (const Array* a = o->as_array()) return *a;
  if (const ObjRef* r = o->as_ref())
    if (auto v = edit.object(*r); v && v->as_array()) return *v->as_array();
  return std::nullopt;
}

Array without(const Array& a, ObjRef ref) {
  Array out;
  for (const Object& o : a)
    if (!(o.as_ref() && *o.as_ref() == ref)) out.push_back(o);
  return out;
}

// Takes a removed widget's field out of the form: up the parents while they lose their last kid.
void remove_field(edit::Edit& edit, ObjRef widget) {
  const ObjRef root = edit.update().root();
  auto catalog = edit.dict(root);
  if (!catalog) return;
  const Object* af = catalog->get("AcroForm");
  if (!af || !(af->as_dict() || af->as_ref())) return;
  ObjRef current = widget;
  bool to_fields = true;
  for (int i = 0; i < 16; ++i) {
    auto node = edit.dict(current);
    const Object* p = node ? node->get("Parent") : nullptr;
    if (!p || !p->as_ref()) break;
    const ObjRef pref = *p->as_ref();
    auto parent = edit.dict(pref);
    if (!parent) {
      to_fields = false;
      break;
    }
    Array kids = without(array_of(edit, parent->get("Kids")).value_or(Array{}), current);
    const bool left = !kids.empty();
    auto pobj = edit.object(pref);
    if (pobj && pobj->as_dict()) {
      parent->set("Kids", Object(std::move(kids)));
      edit.update().set(pref, Object(std::move(*parent)));
    }
    if (left) {
      to_fields = false;
      break;
    }
    current = pref;
    if (i == 15) to_fields = false;
  }
  Dict form;
  std::optional<ObjRef> form_ref;
  if (const ObjRef* r = af->as_ref()) {
    form_ref = *r;
    form = edit.dict(*r).value_or(Dict{});
  } else {
    form = *af->as_dict();
  }
  // Its datasets hold the values the removed widget showed.
  form.remove("XFA");
  if (to_fields) {
    form.set("Fields", Object(without(array_of(edit, form.get("Fields")).value_or(Array{}), current)));
    if (auto co = array_of(edit, form.get("CO"))) form.set("CO", Object(without(*co, current)));
    if (current != widget) edit.update().set(current, Object());
  }
  if (form_ref) {
    edit.update().set(*form_ref, Object(std::move(form)));
  } else {
    catalog->set("AcroForm", Object(std::move(form)));
    edit.update().set(root, Object(std::move(*catalog)));
  }
}

// Every image and form reachable from a resource dictionary (forms' own resources too).
void reachable_xobjects(const edit::Edit& edit, const Object* resources, std::set<ObjRef>& out, int depth) {
  if (depth > 8) return;
  auto res = Redactor::resolve_dict(edit, resources);
  auto xd = res ? Redactor::resolve_dict(edit, res->get("XObject")) : std::nullopt;
  if (!xd) return;
  for (const auto& e : *xd) {
    const ObjRef* r = e.value.as_ref();
    if (!r || !out.insert(*r).second) continue;
    if (auto d = edit.dict(*r); d && d->get_name("Subtype") == std::optional<std::string_view>("Form"))
      reachable_xobjects(edit, d->get("Resources"), out, depth + 1);
  }
}

// The refs a page draws through Do, forms followed, from its content and resources.
void drawn_by_page(const edit::Edit& edit, const Dict& page, std::set<ObjRef>& out) {
  auto res = Redactor::resolve_dict(edit, page.get("Resources"));
  auto xd = res ? Redactor::resolve_dict(edit, res->get("XObject")) : std::nullopt;
  if (!xd) return;
  auto data = page_content(edit, page);
  if (!data) {
    // Unreadable: count everything it could draw.
    reachable_xobjects(edit, page.get("Resources"), out, 0);
    return;
  }
  std::set<std::string> names;
  for (const auto& op : content::parse(std::string_view(*data)))
    if (op.op == "Do" && !op.operands.empty())
      if (const std::string* n = op.operands[0].as_name()) names.insert(*n);
  for (const auto& n : names) {
    const Object* v = xd->get(n);
    const ObjRef* r = v ? v->as_ref() : nullptr;
    if (!r || !out.insert(*r).second) continue;
    if (auto d = edit.dict(*r); d && d->get_name("Subtype") == std::optional<std::string_view>("Form"))
      reachable_xobjects(edit, d->get("Resources"), out, 1);
  }
}

// Takes the entries naming `gone` out of the XObject dictionary of a resources value held
// by `owner` (a page or page-tree node); stores what changed.
void strip_resources(edit::Edit& edit, ObjRef owner, const std::set<ObjRef>& gone, std::set<ObjRef>& done) {
  auto node = edit.dict(owner);
  if (!node) return;
  const Object* rv = node->get("Resources");
  if (!rv) return;
  auto strip = [&](Dict& xd) {
    bool any = false;
    xd.retain([&](const std::string&, const Object& v) {
      const bool drop = v.as_ref() && gone.contains(*v.as_ref());
      any = any || drop;
      return !drop;
    });
    return any;
  };
  std::optional<ObjRef> res_ref = rv->as_ref() ? std::optional<ObjRef>(*rv->as_ref()) : std::nullopt;
  if (res_ref && !done.insert(*res_ref).second) return;
  Dict res = res_ref ? edit.dict(*res_ref).value_or(Dict{}) : (rv->as_dict() ? *rv->as_dict() : Dict{});
  const Object* xv = res.get("XObject");
  if (!xv) return;
  if (const ObjRef* xr = xv->as_ref()) {
    if (!done.insert(*xr).second) return;
    auto xd = edit.dict(*xr);
    auto xo = edit.object(*xr);
    if (xd && xo && xo->as_dict() && strip(*xd)) edit.update().set(*xr, Object(std::move(*xd)));
    return;
  }
  if (!xv->as_dict()) return;
  Dict xd = *xv->as_dict();
  if (!strip(xd)) return;
  res.set("XObject", Object(std::move(xd)));
  if (res_ref) {
    edit.update().set(*res_ref, Object(std::move(res)));
  } else {
    node->set("Resources", Object(std::move(res)));
    edit.update().set(owner, Object(std::move(*node)));
  }
}

// Images and forms the redacted pages stopped drawing leave shared and inherited resources
// when no page draws them any more: else a rewrite would keep the old pixels.
void drop_unused_xobjects(edit::Edit& edit, const ApplyReport& report) {
  std::set<ObjRef> candidates;
  for (const auto& p : report.pages) candidates.insert(p.dropped.begin(), p.dropped.end());
  if (candidates.empty()) return;
  std::set<ObjRef> drawn;
  std::vector<ObjRef> owners;
  std::set<ObjRef> seen;
  for (std::size_t i = 0; i < edit.page_count(); ++i) {
    const auto ref = edit.page_ref(i);
    if (!ref) continue;
    auto own = edit.dict(*ref);
    if (!own) continue;
    if (auto flat = organize::flattened_page(edit, *ref)) drawn_by_page(edit, *flat, drawn);
    if (seen.insert(*ref).second) owners.push_back(*ref);
    ObjRef node = *ref;
    for (int up = 0; up < 64; ++up) {
      auto d = edit.dict(node);
      const Object* parent = d ? d->get("Parent") : nullptr;
      if (!parent || !parent->as_ref()) break;
      node = *parent->as_ref();
      if (!seen.insert(node).second) break;
      owners.push_back(node);
    }
  }
  std::set<ObjRef> gone;
  for (ObjRef r : candidates)
    if (!drawn.contains(r)) gone.insert(r);
  if (gone.empty()) return;
  std::set<ObjRef> done;
  for (ObjRef o : owners) strip_resources(edit, o, gone, done);
}

// The value under `key` in a number tree (Nums and Kids), as it stands there (a reference
// stays one: a content item's element is named by it).
std::optional<Object> number_tree_value(const edit::Edit& edit, const Object& node, std::int64_t key, int depth,
                                        std::set<ObjRef>& seen) {
  if (depth > 32) return std::nullopt;
  if (const ObjRef* r = node.as_ref(); r && !seen.insert(*r).second) return std::nullopt;
  auto d = Redactor::resolve_dict(edit, &node);
  if (!d) return std::nullopt;
  if (auto nums = array_of(edit, d->get("Nums")))
    for (std::size_t i = 0; i + 1 < nums->size(); i += 2)
      if (const auto* k = (*nums)[i].as_int(); k && *k == key) return (*nums)[i + 1];
  if (auto kids = array_of(edit, d->get("Kids")))
    for (const Object& kid : *kids) {
      auto kd = Redactor::resolve_dict(edit, &kid);
      if (!kd) continue;
      const auto lim = num_array(kd->get("Limits"));
      if (lim.size() == 2 && (static_cast<double>(key) < lim[0] || static_cast<double>(key) > lim[1])) continue;
      if (auto v = number_tree_value(edit, kid, key, depth + 1, seen)) return v;
    }
  return std::nullopt;
}

// The structure elements owning marked content something was removed from lose the text
// they give for it: else a reader still shows the words. `items` are (StructParents key,
// MCID) pairs, an MCID of -1 standing for an object that is a content item as a whole (its
// StructParent key).
void strip_structure_text(edit::Edit& edit, const std::vector<std::pair<std::int64_t, std::int64_t>>& items) {
  if (items.empty()) return;
  auto catalog = edit.dict(edit.update().root());
  auto root = catalog ? Redactor::resolve_dict(edit, catalog->get("StructTreeRoot")) : std::nullopt;
  const Object* tree = root ? root->get("ParentTree") : nullptr;
  if (!tree) return;
  std::set<ObjRef> done;
  for (const auto& [key, id] : items) {
    std::set<ObjRef> seen;
    auto v = number_tree_value(edit, *tree, key, 0, seen);
    if (!v) continue;
    const ObjRef* e = nullptr;
    if (id >= 0 && v->as_ref()) v = edit.object(*v->as_ref());
    if (!v) continue;
    if (id < 0) {
      e = v->as_ref();
    } else if (const Array* elems = v->as_array(); elems && static_cast<std::uint64_t>(id) < elems->size()) {
      e = (*elems)[static_cast<std::size_t>(id)].as_ref();
    }
    if (!e || !done.insert(*e).second) continue;
    auto d = edit.dict(*e);
    auto o = edit.object(*e);
    if (!d || !o || !o->as_dict()) continue;
    bool any = false;
    for (const char* k : {"ActualText", "Alt", "E"})
      if (d->remove(k)) any = true;
    if (any) edit.update().set(*e, Object(std::move(*d)));
  }
}

}  // namespace

void drop_structure_text(edit::Edit& edit, const std::vector<std::pair<std::int64_t, std::int64_t>>& items) {
  strip_structure_text(edit, items);
}

std::expected<std::uint64_t, Error> apply_page(edit::Edit& edit, std::size_t page, std::span<const Mark> marks,
                                               PageReport* report) {
  const auto pref = edit.page_ref(page);
  if (page >= edit.page_count() || !pref) return std::unexpected(Error::no_such_page(page));
  std::optional<Dict> pd;
  if (const Object* pending = edit.update().get(*pref); pending && pending->as_dict()) {
    pd = *pending->as_dict();
  } else {
    pd = organize::flattened_page(edit, *pref);
    if (pd) {
      if (auto own = edit.dict(*pref))
        if (const Object* parent = own->get("Parent")) pd->set("Parent", *parent);
    }
  }
  if (!pd) return std::unexpected(Error::no_such_page(page));

  Redactor rd(edit);
  std::vector<Mark> norm(marks.begin(), marks.end());
  for (auto& m : norm) {
    for (auto& r : m.rects) {
      if (!std::isfinite(r.x0) || !std::isfinite(r.y0) || !std::isfinite(r.x1) || !std::isfinite(r.y1))
        return std::unexpected(Error::malformed("redaction mark"));
      r = {std::min(r.x0, r.x1), std::min(r.y0, r.y1), std::max(r.x0, r.x1), std::max(r.y0, r.y1)};
      rd.rects.push_back(r);
      rd.colors.push_back({to_byte(m.appearance.fill[0]), to_byte(m.appearance.fill[1]), to_byte(m.appearance.fill[2])});
    }
  }

  // The interpreter reads the file as opened: its glyph outlines serve while the edit has not
  // changed the page or its content.
  {
    bool as_opened = !edit.update().get(*pref) && edit.document().page_ref(page) == pref;
    for (ObjRef r : content_refs(edit, *pd))
      if (edit.update().get(r)) as_opened = false;
    if (as_opened)
      if (const auto& view = edit.document().pdf()) rd.cut = cut_glyphs(*view, page, rd.rects);
  }

  auto old = page_content(edit, *pd);
  const std::string page_number = std::to_string(page + 1);
  if (!old) return std::unexpected(Error::malformed("page " + page_number + " content cannot be read"));
  Dict resources;
  if (auto r = Redactor::resolve_dict(edit, pd->get("Resources"))) resources = std::move(*r);
  const auto redacted = rd.process(*old, resources, kIdentity, 0);
  if (rd.failure) {
    if (rd.failure->kind() == Error::Kind::Malformed)
      return std::unexpected(Error::malformed("page " + page_number + " content cannot be read"));
    return std::unexpected(*rd.failure);
  }

  // Close what the content leaves open, so that the boxes draw in the page's own state.
  const auto ops = content::parse(std::span<const std::uint8_t>(redacted));
  pagemarks::Balance balance;
  pagemarks::count_balance(ops, balance);
  bool in_text = false;
  std::size_t open_marked = 0;
  for (const auto& op : ops) {
    if (op.op == "BT") in_text = true;
    else if (op.op == "ET") in_text = false;
    else if (op.op == "BDC" || op.op == "BMC") ++open_marked;
    else if (op.op == "EMC" && open_marked > 0) --open_marked;
  }
  const auto [before, after] = pagemarks::wrap_data(balance);
  std::string out = before;
  if (!out.empty() && out.back() != '\n') out += '\n';
  out.append(redacted.begin(), redacted.end());
  out += '\n';
  if (in_text) out += "ET\n";
  for (std::size_t i = 0; i < open_marked; ++i) out += "EMC\n";
  out += after;
  if (!out.empty() && out.back() != '\n') out += '\n';

  bool any_text = false;
  std::string plain = out;
  for (const auto& m : norm) {
    const std::string text = trimmed(m.appearance.overlay_text);
    if (!text.empty()) any_text = true;
    for (const auto& r : m.rects) {
      const std::string fill = "q " + appearance::color_op(color3(m.appearance.fill), false) + " " + fmt(r.x0) + " " +
                               fmt(r.y0) + " " + fmt(r.x1 - r.x0) + " " + fmt(r.y1 - r.y0) + " re f Q\n";
      out += fill;
      if (any_text) plain += fill;
      if (!text.empty()) overlay(out, r, m.appearance, text);
    }
  }
  if (any_text) {
    Dict fonts = Redactor::resolve_dict(edit, resources.get("Font")).value_or(Dict{});
    fonts.set("RdHelv", Object(Dict::typed("Font")
                                   .with("Subtype", Object::name("Type1"))
                                   .with("BaseFont", Object::name("Helvetica"))
                                   .with("Encoding", Object::name("WinAnsiEncoding"))));
    resources.set("Font", Object(std::move(fonts)));
  }

  const ObjRef cref = edit.update().alloc();
  edit.update().set(cref, Object(obj::Stream::deflated(Dict{}, std::span(reinterpret_cast<const std::uint8_t*>(out.data()), out.size()))));
  pd->set("Contents", Object(cref));
  pd->set("Resources", Object(std::move(resources)));
  pd->remove("Thumb");
  pd->remove("PieceInfo");

  // Annotations: the marks themselves, those under a mark (links too: a URI can hold the
  // text), and replies and pop-ups of removed ones.
  std::vector<ObjRef> removal;
  auto listed = [&](ObjRef r) { return std::find(removal.begin(), removal.end(), r) != removal.end(); };
  for (const auto& m : norm)
    if (m.annot && !listed(*m.annot)) removal.push_back(*m.annot);
  const Array annots = array_of(edit, pd->get("Annots")).value_or(Array{});
  for (const Object& e : annots) {
    const ObjRef* r = e.as_ref();
    if (!r || listed(*r)) continue;
    auto d = edit.dict(*r);
    if (!d || d->get_name("Subtype") == std::optional<std::string_view>("Popup")) continue;
    const auto rc = num_array(d->get("Rect"));
    if (rc.size() != 4 || !d->get("Rect")->as_array() || d->get("Rect")->as_array()->size() != 4) continue;
    const obj::Rect ar{std::min(rc[0], rc[2]), std::min(rc[1], rc[3]), std::max(rc[0], rc[2]), std::max(rc[1], rc[3])};
    for (const auto& mr : rd.rects)
      if (rects_meet(ar, mr)) {
        removal.push_back(*r);
        break;
      }
  }
  for (bool added = true; added;) {
    added = false;
    for (const Object& e : annots) {
      const ObjRef* r = e.as_ref();
      if (!r || listed(*r)) continue;
      auto d = edit.dict(*r);
      if (!d) continue;
      const Object* irt = d->get("IRT");
      const Object* parent = d->get("Parent");
      if ((irt && irt->as_ref() && listed(*irt->as_ref())) || (parent && parent->as_ref() && listed(*parent->as_ref()))) {
        removal.push_back(*r);
        added = true;
      }
    }
  }
  Array kept;
  for (const Object& e : annots)
    if (!(e.as_ref() && listed(*e.as_ref()))) kept.push_back(e);
  pd->set("Annots", Object(std::move(kept)));
  {
    std::vector<std::pair<std::int64_t, std::int64_t>> items = rd.touched_form_mcids;
    if (const Object* sp = pd->get("StructParents"); sp && sp->as_int())
      for (std::int64_t id : rd.touched_mcids)
        if (id >= 0) items.emplace_back(*sp->as_int(), id);
    for (std::int64_t key : rd.touched_form_items) items.emplace_back(key, -1);
    strip_structure_text(edit, items);
  }
  edit.update().set(*pref, Object(std::move(*pd)));

  for (ObjRef r : removal) {
    auto d = edit.dict(r);
    if (!d) continue;
    const auto sub = d->get_name("Subtype");
    if (sub == std::optional<std::string_view>("Widget")) remove_field(edit, r);
    edit.update().set(r, Object(Dict::typed("Annot")
                                    .with("Subtype", Object::name(sub ? *sub : "Text"))
                                    .with("Rect", Object(Array{0, 0, 0, 0}))
                                    .with("F", Object(std::int64_t{2}))));
  }

  if (report) {
    report->content = cref;
    report->without_overlay = any_text ? std::move(plain) : std::string();
    report->rects = rd.rects;
    report->dropped = rd.dropped_xobjects;
    report->page = page;
    report->removed_glyphs = rd.removed_glyphs;
    report->went_whole = rd.went_whole;
    report->kept_overlapping = rd.kept_overlapping;
  }
  return rd.removed_glyphs;
}

std::expected<std::uint64_t, Error> whiteout(edit::Edit& edit, std::size_t page, std::span<const obj::Rect> rects) {
  if (rects.empty()) return 0;
  Mark m;
  m.rects.assign(rects.begin(), rects.end());
  m.appearance.fill = {1, 1, 1};
  return apply_page(edit, page, std::span(&m, 1));
}

std::expected<ApplyReport, Error> apply(edit::Edit& edit, std::span<const std::size_t> pages) {
  std::vector<std::size_t> list(pages.begin(), pages.end());
  const auto& doc = edit.document();
  if (list.empty())
    for (std::size_t i = 0; i < doc.page_count(); ++i) list.push_back(i);
  ApplyReport report;
  for (std::size_t p : list) {
    if (p >= doc.page_count()) continue;
    const auto marks = marks_on_page(doc, p);
    if (marks.empty()) continue;
    PageReport pr;
    auto n = apply_page(edit, p, marks, &pr);
    if (!n) return std::unexpected(std::move(n).error());
    report.removed_glyphs += *n;
    report.pages.push_back(std::move(pr));
  }
  if (report.pages.empty()) return report;
  drop_unused_xobjects(edit, report);

  // What another reader finds under the marks, in a copy of the edit without overlay text.
  edit::Edit copy = edit;
  for (const auto& p : report.pages)
    if (!p.without_overlay.empty())
      copy.update().set(p.content, Object(obj::Stream::deflated(
                                       Dict{}, std::span(reinterpret_cast<const std::uint8_t*>(p.without_overlay.data()),
                                                         p.without_overlay.size()))));
  auto bytes = std::move(copy).finish();
  if (!bytes) return std::unexpected(std::move(bytes).error());
  // An encrypted document reads back with the password it was opened with.
  auto again = document::Document::from_bytes(std::move(*bytes), doc.password());
  if (!again) return std::unexpected(std::move(again).error());
  for (auto& p : report.pages) {
    const auto* info = again->page(p.page);
    auto text = info ? text::extract(*again, p.page) : std::unexpected(Error::no_such_page(p.page));
    if (!text) continue;
    const auto geo = text::page_geometry({info->media_box.x0, info->media_box.y0, info->media_box.x1, info->media_box.y1},
                                         {info->crop_box.x0, info->crop_box.y0, info->crop_box.x1, info->crop_box.y1},
                                         info->rotation);
    for (const auto& r : p.rects) {
      double x0 = 1e300, y0 = 1e300, x1 = -1e300, y1 = -1e300;
      for (auto [x, y] : {std::pair{r.x0, r.y0}, std::pair{r.x1, r.y0}, std::pair{r.x0, r.y1}, std::pair{r.x1, r.y1}}) {
        const double dx = geo.ctm.a * x + geo.ctm.c * y + geo.ctm.e, dy = geo.ctm.b * x + geo.ctm.d * y + geo.ctm.f;
        x0 = std::min(x0, dx);
        y0 = std::min(y0, dy);
        x1 = std::max(x1, dx);
        y1 = std::max(y1, dy);
      }
      for (const auto& c : text->chars) {
        if (c.inserted) continue;
        if (c.box.x0 >= x0 && c.box.x1 <= x1 && c.box.y0 >= y0 && c.box.y1 <= y1)
          return std::unexpected(Error::unsupported("text under a redaction mark could not be removed (page " +
                                                    std::to_string(p.page + 1) + ")"));
      }
    }
    p.without_overlay.clear();
  }
  return report;
}

}  // namespace quorsel_core::redact
