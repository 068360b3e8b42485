#include "core/annot/annot_edit.h"

#include <sys/random.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <charconv>
#include <chrono>
#include <cmath>
#include <deque>
#include <map>
#include <set>
#include <vector>

#include "core/annot/annot_batch.h"
#include "core/syntax/textstr.h"
#include "core/syntax/try.h"

namespace quorsel_core::edit {

namespace {

using obj::Array;
using obj::Dict;
using obj::Object;
using obj::ObjRef;

// Each process counts from its own random start: NM matches comments across computers, and two
// processes counting from 0 could otherwise name two comments alike within one clock tick.
std::uint64_t first_name_counter() {
  std::uint64_t v = 0;
  if (getrandom(&v, sizeof v, 0) == static_cast<ssize_t>(sizeof v)) return v;
  const auto ns = std::chrono::steady_clock::now().time_since_epoch().count();
  return static_cast<std::uint64_t>(ns) ^ (static_cast<std::uint64_t>(getpid()) << 40);
}

std::atomic<std::uint64_t> name_counter{first_name_counter()};

void append_hex(std::string& out, std::uint64_t v) {
  char buf[16];
  const auto r = std::to_chars(buf, buf + sizeof buf, v, 16);
  out.append(buf, r.ptr);
}

Error not_found() {
  return Error::malformed("annotation not found");
}
Error no_rectangle() {
  return Error::malformed("annotation has no rectangle");
}
Error not_a_callout() {
  return Error::malformed("not a callout");
}

Object date_now() {
  return Object::string(textstr::now_pdf_date());
}

// The integers and reals of an array, in order; other elements are skipped.
std::vector<double> numbers(const Array& a) {
  std::vector<double> out;
  out.reserve(a.size());
  for (const Object& o : a) {
    if (const auto* i = o.as_int()) {
      out.push_back(static_cast<double>(*i));
    } else if (const auto* r = o.as_real()) {
      out.push_back(*r);
    }
  }
  return out;
}

// A value that holds exactly four numbers (a rectangle, /RD).
std::optional<std::array<double, 4>> four_numbers(const Object* o) {
  if (!o || !o->as_array()) return std::nullopt;
  const auto n = numbers(*o->as_array());
  if (n.size() != 4) return std::nullopt;
  return std::array<double, 4>{n[0], n[1], n[2], n[3]};
}

// Stores an annotation or page dictionary read through Edit::dict. Should the object be a
// stream, its data stays with it rather than being dropped by storing a bare dictionary.
void store(Edit& e, ObjRef ref, Dict dict) {
  if (auto current = e.object(ref)) {
    if (obj::Stream* s = current->as_stream()) {
      s->dict = std::move(dict);
      e.update().set(ref, std::move(*current));
      return;
    }
  }
  e.update().set(ref, Object(std::move(dict)));
}

// Sets the page's /Annots to a direct array, on the newest version of the page dictionary.
void store_annots(Edit& e, ObjRef page_ref, const Dict& page_as_read, Array annots) {
  Dict page = e.dict(page_ref).value_or(page_as_read);
  page.set("Annots", Object(std::move(annots)));
  store(e, page_ref, std::move(page));
}

// Stores the stream under a fresh number and returns an /AP holding only it as /N.
Object store_appearance(Edit& e, obj::Stream stream) {
  const ObjRef ref = e.update().alloc();
  e.update().set(ref, Object(std::move(stream)));
  return Object(Dict().with("N", Object(ref)));
}

// The affine map from the old (normalised) rectangle to the new one.
struct RectMap {
  double ox0, oy0, nx0, ny0, sx, sy;

  static RectMap between(const std::array<double, 4>& old, const obj::Rect& to) {
    const double ox0 = std::min(old[0], old[2]), ox1 = std::max(old[0], old[2]);
    const double oy0 = std::min(old[1], old[3]), oy1 = std::max(old[1], old[3]);
    const double w = ox1 - ox0, h = oy1 - oy0;
    // A degenerate side is moved, not scaled.
    const double sx = std::abs(w) > 0.000001 ? (to.x1 - to.x0) / w : 1.0;
    const double sy = std::abs(h) > 0.000001 ? (to.y1 - to.y0) / h : 1.0;
    return {ox0, oy0, to.x0, to.y0, sx, sy};
  }

  // The numbers of a flat coordinate array, mapped in pairs; an odd last number is dropped.
  Object flat(const Array& a) const {
    const auto n = numbers(a);
    std::vector<double> out;
    out.reserve(n.size());
    for (std::size_t i = 0; i + 1 < n.size(); i += 2) {
      out.push_back(nx0 + (n[i] - ox0) * sx);
      out.push_back(ny0 + (n[i + 1] - oy0) * sy);
    }
    return Object::reals(out);
  }
};

// The array a value stands for: itself, or the array object a reference names (pending first).
const Array* array_of(const Edit& e, const Object& value, std::optional<Object>& holder) {
  if (const Array* a = value.as_array()) return a;
  if (const ObjRef* r = value.as_ref()) {
    holder = e.object(*r);
    if (holder) return holder->as_array();
  }
  return nullptr;
}

// Maps a flat coordinate value in place. An array kept in an object of its own is mapped into
// a direct array (that object, perhaps shared, stays as it is); anything that does not lead to
// an array is left untouched, so no stored coordinates are lost.
void map_flat_value(const Edit& e, Object& value, const RectMap& m) {
  std::optional<Object> holder;
  if (const Array* a = array_of(e, value, holder)) value = m.flat(*a);
}

}  // namespace

std::string annotation_name(std::chrono::system_clock::time_point now, std::uint64_t counter) {
  const auto ns =
      std::chrono::duration_cast<std::chrono::nanoseconds>(now.time_since_epoch()).count();
  std::string out = "quorsel-";
  append_hex(out, ns > 0 ? static_cast<std::uint64_t>(ns) : 0);
  out += '-';
  append_hex(out, counter);
  return out;
}

std::string unique_name() { return unique_name_at(std::chrono::system_clock::now()); }

std::string unique_name_at(std::chrono::system_clock::time_point now) {
  const std::uint64_t n = name_counter.fetch_add(1, std::memory_order_relaxed);
  return annotation_name(now, n);
}

std::expected<ObjRef, Error> add_annotation(Edit& e, std::size_t page, Dict annot,
                                            const AppearanceGenerator& generate) {
  AnnotationBatch batch(e, generate);
  const ObjRef ref = TRY(batch.add(page, std::move(annot)));
  batch.finish();
  return ref;
}

std::expected<ObjRef, Error> add_popup(Edit& e, std::size_t page, ObjRef parent,
                                       const obj::Rect& rect, bool open,
                                       const AppearanceGenerator& generate) {
  Dict popup = Dict::typed("Annot")
                   .with("Subtype", Object::name("Popup"))
                   .with("Rect", Object::rect(rect))
                   .with("Parent", Object(parent))
                   .with("Open", Object(open))
                   .with("F", Object(28));
  const ObjRef ref = TRY(add_annotation(e, page, std::move(popup), generate));
  if (auto d = e.dict(parent)) {
    d->set("Popup", Object(ref));
    store(e, parent, std::move(*d));
  }
  return ref;
}

std::expected<void, Error> delete_annotation(Edit& e, ObjRef annot) {
  const ObjRef one[] = {annot};
  return delete_annotations(e, one);
}

std::expected<void, Error> delete_annotations(Edit& e, std::span<const ObjRef> annots) {
  std::set<ObjRef> removal;
  std::deque<ObjRef> queue;
  const auto remove = [&](ObjRef r) {
    if (removal.insert(r).second) queue.push_back(r);
  };
  for (const ObjRef annot : annots) {
    remove(annot);
    if (auto d = e.dict(annot)) {
      if (const ObjRef* p = d->get("Popup") ? d->get("Popup")->as_ref() : nullptr) remove(*p);
    }
  }

  struct Page {
    ObjRef ref;
    Dict dict;
    Array annots;
  };
  std::vector<Page> pages;
  pages.reserve(e.document().page_count());
  for (std::size_t i = 0; i < e.document().page_count(); ++i) {
    auto [ref, dict] = TRY(e.page_dict(i));
    Array annots = e.annots_of(dict);
    pages.push_back({ref, std::move(dict), std::move(annots)});
  }

  // Each listed annotation is read once; a reply joins when the annotation its /IRT names is
  // being removed, bringing its pop-up along. Following the replies from every removed
  // reference reaches chains at any depth, whatever the order of their pages.
  struct Reply {
    ObjRef ref;
    std::optional<ObjRef> popup;
  };
  std::map<ObjRef, std::vector<Reply>> replies_to;
  std::set<ObjRef> seen;
  for (const Page& p : pages) {
    for (const Object& entry : p.annots) {
      const ObjRef* r = entry.as_ref();
      if (!r || !seen.insert(*r).second) continue;
      const auto d = e.dict(*r);
      if (!d) continue;
      const Object* irt = d->get("IRT");
      if (!irt || !irt->as_ref()) continue;
      const Object* popup = d->get("Popup");
      replies_to[*irt->as_ref()].push_back(
          {*r, popup && popup->as_ref() ? std::optional(*popup->as_ref()) : std::nullopt});
    }
  }
  while (!queue.empty()) {
    const ObjRef target = queue.front();
    queue.pop_front();
    const auto it = replies_to.find(target);
    if (it == replies_to.end()) continue;
    for (const Reply& reply : it->second) {
      if (removal.contains(reply.ref)) continue;
      remove(reply.ref);
      if (reply.popup) remove(*reply.popup);
    }
  }

  for (Page& p : pages) {
    Array kept;
    kept.reserve(p.annots.size());
    for (Object& entry : p.annots) {
      const ObjRef* r = entry.as_ref();
      if (!r || !removal.contains(*r)) kept.push_back(std::move(entry));
    }
    if (kept.size() != p.annots.size()) store_annots(e, p.ref, p.dict, std::move(kept));
  }
  return {};
}

std::expected<void, Error> set_annotation_rect(Edit& e, ObjRef annot, const obj::Rect& rect,
                                               const AppearanceGenerator& generate) {
  auto dict = e.dict(annot);
  if (!dict) return std::unexpected(not_found());
  const auto old = four_numbers(dict->get("Rect"));
  if (!old) return std::unexpected(no_rectangle());

  const RectMap m = RectMap::between(*old, rect);
  for (const char* key : {"QuadPoints", "L", "Vertices", "CL"}) {
    if (Object* v = dict->get_mut(key)) map_flat_value(e, *v, m);
  }
  if (Object* ink = dict->get_mut("InkList")) {
    if (Array* paths = ink->as_array()) {
      for (Object& path : *paths) map_flat_value(e, path, m);
    }
  }
  dict->set("Rect", Object::rect(rect));
  dict->set("M", date_now());
  refresh_appearance(e, annot, std::move(*dict), generate);
  return {};
}

std::expected<void, Error> set_callout(Edit& e, ObjRef annot, std::span<const Point> points,
                                       const AppearanceGenerator& generate) {
  auto dict = e.dict(annot);
  if (!dict) return std::unexpected(not_found());
  const auto r = four_numbers(dict->get("Rect"));
  if (!r) return std::unexpected(no_rectangle());
  const auto rd = four_numbers(dict->get("RD")).value_or(std::array<double, 4>{0, 0, 0, 0});

  const double bx0 = (*r)[0] + rd[0], by0 = (*r)[1] + rd[1];
  const double bx1 = (*r)[2] - rd[2], by1 = (*r)[3] - rd[3];
  double min_x = std::min(bx0, bx1), min_y = std::min(by0, by1);
  double max_x = std::max(bx0, bx1), max_y = std::max(by0, by1);
  std::vector<double> cl;
  cl.reserve(points.size() * 2);
  for (const auto& [x, y] : points) {
    min_x = std::min(min_x, x - 4);
    min_y = std::min(min_y, y - 4);
    max_x = std::max(max_x, x + 4);
    max_y = std::max(max_y, y + 4);
    cl.push_back(x);
    cl.push_back(y);
  }
  dict->set("CL", Object::reals(cl));
  dict->set("Rect", Object::rect({min_x, min_y, max_x, max_y}));
  const double new_rd[] = {bx0 - min_x, by0 - min_y, max_x - bx1, max_y - by1};
  dict->set("RD", Object::reals(new_rd));
  dict->set("M", date_now());
  refresh_appearance(e, annot, std::move(*dict), generate);
  return {};
}

std::expected<void, Error> move_callout_box(Edit& e, ObjRef annot, double dx, double dy,
                                            const AppearanceGenerator& generate) {
  auto dict = e.dict(annot);
  if (!dict) return std::unexpected(not_found());
  const Object* cl_value = dict->get("CL");
  const auto cl =
      cl_value && cl_value->as_array() ? numbers(*cl_value->as_array()) : std::vector<double>{};
  const auto r = four_numbers(dict->get("Rect"));
  if (cl.size() <= 3 || !r) return std::unexpected(not_a_callout());

  dict->set("Rect", Object::rect({(*r)[0] + dx, (*r)[1] + dy, (*r)[2] + dx, (*r)[3] + dy}));
  store(e, annot, std::move(*dict));

  std::vector<Point> points;
  points.reserve(cl.size() / 2);
  for (std::size_t i = 0; i + 1 < cl.size(); i += 2) {
    const bool first = i == 0;
    points.emplace_back(cl[i] + (first ? 0 : dx), cl[i + 1] + (first ? 0 : dy));
  }
  return set_callout(e, annot, points, generate);
}

void refresh_appearance(Edit& e, ObjRef annot, Dict dict, const AppearanceGenerator& generate) {
  const auto subtype = dict.get_name("Subtype");
  const bool never = subtype == "Link" || subtype == "Popup" || subtype == "Widget";
  const bool foreign_stamp =
      subtype == "Stamp" && dict.contains("AP") && !dict.contains("QuorselStamp");
  if (!never && !foreign_stamp) {
    if (auto stream = generate(dict)) dict.set("AP", store_appearance(e, std::move(*stream)));
  }
  store(e, annot, std::move(dict));
}

}  // namespace quorsel_core::edit
