#include "core/organize/page_cutting.h"

#include <algorithm>
#include <cmath>
#include <set>
#include <string>

#include "core/document/trees.h"
#include "core/organize/page_ops.h"
#include "core/organize/page_tools.h"
#include "core/structure/docedit.h"
#include "core/syntax/try.h"
#include "core/templates/templates.h"

namespace quorsel_core::docedit::split {

using obj::Array;
using obj::Dict;
using obj::Object;
using obj::ObjRef;

namespace {

constexpr double kLineGap = 0.001;
constexpr double kTolerance = 0.5;

std::vector<double> boundaries(const std::vector<double>& lines) {
  std::vector<double> kept;
  for (double p : lines)
    if (std::isfinite(p) && p > kLineGap && p < 1 - kLineGap) kept.push_back(p);
  std::sort(kept.begin(), kept.end());
  std::vector<double> out{0};
  for (double p : kept)
    if (out.size() == 1 || p - out.back() >= kLineGap) out.push_back(p);
  out.push_back(1);
  return out;
}

std::optional<double> number(const Object* o) {
  if (!o) return std::nullopt;
  if (const std::int64_t* i = o->as_int()) return static_cast<double>(*i);
  if (const double* d = o->as_real()) return *d;
  return std::nullopt;
}

std::optional<Array> array_of(const edit::Edit& edit, const Object& value) {
  auto v = resolved(edit, value);
  if (!v) return std::nullopt;
  if (Array* a = v->as_array()) return std::move(*a);
  return std::nullopt;
}

// Piece rectangles of one page in user space, one per cell.
std::vector<obj::Rect> piece_rects(const document::Document& doc, std::size_t page, const std::vector<Cell>& cells) {
  const auto [w, h] = doc.page_size(page).value_or(std::pair<float, float>{1, 1});
  const obj::Rect box = doc.crop_box(page).value_or(obj::Rect{});
  std::vector<obj::Rect> out;
  for (const Cell& c : cells) {
    obj::Rect r = display_to_user(doc, page, obj::Rect{c[0] * w, c[1] * h, c[2] * w, c[3] * h});
    r.x0 = std::max(r.x0, box.x0);
    r.y0 = std::max(r.y0, box.y0);
    r.x1 = std::min(r.x1, box.x1);
    r.y1 = std::min(r.y1, box.y1);
    out.push_back(r);
  }
  return out;
}

// Bookmarks depth first from the outline's First, each item once.
void retarget_outline(edit::Edit& edit, const Dict& catalog, const PieceMap& pieces) {
  const Dict outlines = sub_dict(edit, catalog, "Outlines");
  std::vector<ObjRef> stack;
  if (const Object* first = outlines.get("First"); first && first->as_ref()) stack.push_back(*first->as_ref());
  std::set<ObjRef> seen;
  while (!stack.empty()) {
    const ObjRef ref = stack.back();
    stack.pop_back();
    if (!seen.insert(ref).second) continue;
    auto item = edit.dict(ref);
    if (!item) continue;
    // Next is taken after the whole subtree below First.
    if (const Object* next = item->get("Next"); next && next->as_ref()) stack.push_back(*next->as_ref());
    if (const Object* first = item->get("First"); first && first->as_ref()) stack.push_back(*first->as_ref());
    if (retarget_dict(edit, *item, pieces)) edit.update().set(ref, Object(std::move(*item)));
  }
}

void retarget_links(edit::Edit& edit, const PieceMap& pieces) {
  const document::Document& doc = edit.document();
  for (std::size_t i = 0; i < doc.page_count(); ++i) {
    const auto page = doc.page_ref(i);
    if (!page) continue;
    for (const ObjRef a : pagetools::current_annots(edit, *page)) {
      auto d = edit.dict(a);
      if (!d || d->get_name("Subtype") != "Link") continue;
      if (retarget_dict(edit, *d, pieces)) edit.update().set(a, Object(std::move(*d)));
    }
  }
}

}  // namespace

std::vector<double> even(unsigned n) {
  std::vector<double> lines;
  lines.reserve(n);
  for (unsigned i = 1; i <= n; ++i) lines.push_back(static_cast<double>(i) / static_cast<double>(n + 1));
  return lines;
}

std::vector<Cell> cells(const SplitOptions& options) {
  const auto cols = boundaries(options.vertical);
  const auto rows = boundaries(options.horizontal);
  std::vector<Cell> out;
  for (std::size_t i = 0; i + 1 < rows.size(); ++i) {
    std::vector<Cell> row;
    for (std::size_t j = 0; j + 1 < cols.size(); ++j) row.push_back(Cell{cols[j], rows[i], cols[j + 1], rows[i + 1]});
    if (options.right_to_left) std::reverse(row.begin(), row.end());
    out.insert(out.end(), row.begin(), row.end());
  }
  return out;
}

std::optional<Array> piece_dest(const Array& dest, const PieceMap& pieces) {
  if (dest.size() < 2 || !dest[0].as_ref() || !dest[1].as_name()) return std::nullopt;
  auto it = pieces.find(*dest[0].as_ref());
  if (it == pieces.end()) return std::nullopt;
  const std::string& kind = *dest[1].as_name();
  auto at = [&](std::size_t i) { return i < dest.size() ? number(&dest[i]) : std::nullopt; };
  std::optional<double> x, y;
  if (kind == "XYZ") {
    x = at(2), y = at(3);
  } else if (kind == "FitH" || kind == "FitBH") {
    y = at(2);
  } else if (kind == "FitV" || kind == "FitBV") {
    x = at(2);
  } else if (kind == "FitR") {
    x = at(2), y = at(5);
  }
  if (!x && !y) return std::nullopt;
  const auto& list = it->second;
  for (std::size_t i = 0; i < list.size(); ++i) {
    const obj::Rect& r = list[i].rect;
    if (x && (*x < r.x0 - kTolerance || *x > r.x1 + kTolerance)) continue;
    if (y && (*y < r.y0 - kTolerance || *y > r.y1 + kTolerance)) continue;
    if (i == 0) return std::nullopt;
    Array out = dest;
    out[0] = Object(list[i].page);
    return out;
  }
  return std::nullopt;
}

bool retarget_dict(edit::Edit& edit, Dict& dict, const PieceMap& pieces) {
  if (const Object* d = dict.get("Dest")) {
    if (auto dest = array_of(edit, *d))
      if (auto moved = piece_dest(*dest, pieces)) {
        dict.set("Dest", Object(std::move(*moved)));
        return true;
      }
    return false;
  }
  const Object* a = dict.get("A");
  if (!a) return false;
  auto action_value = resolved(edit, *a);
  Dict* action = action_value ? action_value->as_dict() : nullptr;
  if (!action || action->get_name("S") != "GoTo") return false;
  const Object* target = action->get("D");
  auto dest = target ? array_of(edit, *target) : std::nullopt;
  if (!dest) return false;
  auto moved = piece_dest(*dest, pieces);
  if (!moved) return false;
  action->set("D", Object(std::move(*moved)));
  if (const ObjRef* r = a->as_ref()) {
    edit.update().set(*r, Object(std::move(*action)));
    return false;
  }
  dict.set("A", Object(std::move(*action)));
  return true;
}

Array crop_piece(const edit::Edit& edit, const Array& annots, const obj::Rect& piece) {
  Array out;
  for (const Object& entry : annots) {
    const ObjRef* r = entry.as_ref();
    auto d = r ? edit.dict(*r) : std::nullopt;
    bool keep = true;
    if (d && d->get_name("Subtype") != "Popup" && d->get_name("Subtype") != "Widget") {
      if (auto rect = pagetools::page_box(*d, "Rect"))
        keep = rect->x0 < piece.x1 && rect->x1 > piece.x0 && rect->y0 < piece.y1 && rect->y1 > piece.y0;
    }
    if (keep) out.push_back(entry);
  }
  return out;
}

std::expected<void, Error> retarget_destinations(edit::Edit& edit, const PieceMap& pieces) {
  const document::Document& doc = edit.document();
  // Keys as stored: strings of the name tree, names of the catalog's Dests dictionary.
  std::vector<std::pair<std::string, Object>> entries;
  for (auto& e : document::name_tree_entries(doc, "Dests")) entries.emplace_back(std::move(e.key), std::move(e.value));
  auto [root, catalog] = TRY(docedit::catalog(edit));
  for (const auto& e : sub_dict(edit, catalog, "Dests")) entries.emplace_back(e.key, e.value);
  bool changed = false;
  for (auto& [key, value] : entries) {
    auto v = resolved(edit, value);
    if (!v) continue;
    std::optional<Array> dest;
    if (const Dict* d = v->as_dict()) {
      if (const Object* inner = d->get("D")) dest = array_of(edit, *inner);
    } else if (Array* a = v->as_array()) {
      dest = std::move(*a);
    }
    if (!dest) continue;
    if (auto moved = piece_dest(*dest, pieces)) {
      value = Object(std::move(*moved));
      changed = true;
    }
  }
  if (!changed) return {};
  if (catalog.remove("Dests")) edit.update().set(root, Object(std::move(catalog)));
  templates::write_names(edit, "Dests", std::move(entries));
  return {};
}

std::expected<obj::Bytes, Error> split_pages(const document::Document& doc, std::span<const std::size_t> pages,
                                             const SplitOptions& options) {
  const std::vector<Cell> grid = cells(options);
  std::vector<std::size_t> chosen;
  for (std::size_t p : pages)
    if (p < doc.page_count()) chosen.push_back(p);
  std::sort(chosen.begin(), chosen.end());
  chosen.erase(std::unique(chosen.begin(), chosen.end()), chosen.end());
  if (grid.size() < 2 || chosen.empty())
    return std::unexpected(Error::unsupported("Add at least one dividing line and choose pages to split."));

  std::vector<std::vector<obj::Rect>> rects;
  for (std::size_t p : chosen) rects.push_back(piece_rects(doc, p, grid));

  // The copies first, in an update of their own, so the cut works on real pages.
  const std::size_t copies = options.keep_original ? grid.size() : grid.size() - 1;
  auto first = TRY(edit::Edit::create(doc));
  TRY(pagetools::duplicate_pages(first, chosen, copies));
  const document::Document copied = TRY(doc.reload(TRY(std::move(first).finish())));

  auto edit = TRY(edit::Edit::create(copied));
  PieceMap map;
  std::vector<std::size_t> piece_pages;
  std::size_t offset = 0;
  for (std::size_t k = 0; k < chosen.size(); ++k) {
    std::vector<Piece> list;
    for (std::size_t j = 0; j < grid.size(); ++j) {
      const std::size_t index = chosen[k] + offset + j + (options.keep_original ? 1 : 0);
      auto page = edit.page_dict(index);
      if (!page) return std::unexpected(Error::no_such_page(index));
      auto& [ref, dict] = *page;
      const obj::Rect& r = rects[k][j];
      dict.set("CropBox", Object::rect(r));
      for (const char* box : {"TrimBox", "BleedBox", "ArtBox"}) dict.remove(box);
      // An indirect Annots array is read through its reference; the piece gets its own.
      if (const Object* annots = dict.get("Annots")) {
        if (annots->as_array() || annots->as_ref())
          dict.set("Annots", Object(crop_piece(edit, edit.annots_of(dict), r)));
      }
      edit.update().set(ref, Object(std::move(dict)));
      piece_pages.push_back(index);
      list.push_back(Piece{ref, r});
    }
    if (!options.keep_original) map.emplace(list.front().page, std::move(list));
    offset += copies;
  }

  if (!map.empty()) {
    auto [root, catalog] = TRY(docedit::catalog(edit));
    retarget_outline(edit, catalog, map);
    retarget_links(edit, map);
    TRY(retarget_destinations(edit, map));
  }

  if (!options.keep_order) {
    std::vector<bool> is_piece(copied.page_count(), false);
    for (std::size_t i : piece_pages)
      if (i < is_piece.size()) is_piece[i] = true;
    std::vector<std::size_t> order;
    for (std::size_t i = 0; i < copied.page_count(); ++i)
      if (!is_piece[i]) order.push_back(i);
    order.insert(order.end(), piece_pages.begin(), piece_pages.end());
    TRY(organize::reorder_pages(edit, order));
  }
  return std::move(edit).finish();
}

}  // namespace quorsel_core::docedit::split
