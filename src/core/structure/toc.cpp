#include "core/structure/toc.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <optional>
#include <set>

#include "core/annot/appearance.h"
#include "core/document/document.h"
#include "core/document/trees.h"
#include "core/organize/organize.h"
#include "core/structure/docedit.h"
#include "core/structure/outline.h"
#include "core/syntax/textstr.h"
#include "core/syntax/try.h"
#include "core/syntax/utf8.h"
#include "core/text/linefont.h"
#include "core/text/metrics.h"
#include "core/text/winansi.h"
#include "core/write/builder.h"
#include "core/write/edit.h"

namespace quorsel_core::docedit::bookmarks {

using obj::Array;
using obj::Dict;
using obj::Object;
using obj::ObjRef;

namespace {

constexpr std::size_t kMaxIndent = 9;
constexpr std::size_t kMaxLabelTreeLevel = 32;
constexpr char kEllipsis[] = "\xE2\x80\xA6";  // U+2026

std::string fmt(double v) { return appearance::fmt(v); }

bool toc_label_in_winansi(std::string_view text) {
  for (std::size_t pos = 0; pos < text.size();)
    if (!winansi::encode(utf8::next(text, pos))) return false;
  return true;
}

void walk(const std::vector<outline::OutlineItem>& items, std::size_t depth, std::size_t max_depth,
          std::vector<TocEntry>& out) {
  for (const auto& item : items) {
    std::optional<dest::Destination> d = item.dest;
    if (!d && item.action) {
      if (const auto* go = std::get_if<action::Action::GoTo>(&item.action->action.value))
        d = go->destination;
    }
    if (d) out.push_back(TocEntry{*d, item.title, depth});
    if (max_depth == 0 || depth + 1 < max_depth) walk(item.children, depth + 1, max_depth, out);
  }
}

std::optional<Dict> catalog_as_opened(const document::Document& doc) {
  const auto root = doc.parser_root();
  return root ? doc.resolve_dict(*root) : std::nullopt;
}

// A count of rows from a quotient that may be negative, huge or not a number.
std::size_t rows(double q) {
  if (!(q >= 0)) return 1;
  q = std::floor(std::min(q, 1e9));
  return std::max<std::size_t>(1, static_cast<std::size_t>(q));
}

// Byte offsets of each code point's start, and the text's size at the end.
std::vector<std::size_t> char_starts(std::string_view s) {
  std::vector<std::size_t> out;
  for (std::size_t pos = 0; pos < s.size();) {
    out.push_back(pos);
    utf8::next(s, pos);
  }
  out.push_back(s.size());
  return out;
}

std::optional<std::int64_t> number(const Object* o) {
  if (!o) return std::nullopt;
  if (const auto* i = o->as_int()) return *i;
  if (const auto* r = o->as_real(); r && std::isfinite(*r))
    return static_cast<std::int64_t>(std::clamp(std::trunc(*r), -9e18, 9e18));
  return std::nullopt;
}

void collect(const edit::Edit& edit, const Dict& node, std::vector<std::pair<std::uint64_t, Object>>& out,
             std::size_t level, std::set<ObjRef>& visited) {
  if (level > kMaxLabelTreeLevel) return;
  const Array nums = sub_array(edit, node, "Nums");
  for (std::size_t i = 0; i + 1 < nums.size(); i += 2) {
    std::uint64_t key = 0;
    if (const auto* k = nums[i].as_int()) key = *k < 0 ? 0 : static_cast<std::uint64_t>(*k);
    else if (const auto* r = nums[i].as_real())
      key = *r > 0 ? static_cast<std::uint64_t>(std::min(std::trunc(*r), 1.8e19)) : 0;
    else continue;
    out.emplace_back(key, nums[i + 1]);
  }
  for (const Object& kid : sub_array(edit, node, "Kids")) {
    if (const ObjRef* r = kid.as_ref(); r && !visited.insert(*r).second) continue;
    auto v = resolved(edit, kid);
    if (!v) continue;
    if (const Dict* d = v->as_dict()) collect(edit, *d, out, level + 1, visited);
    else if (const obj::Stream* s = v->as_stream()) collect(edit, s->dict, out, level + 1, visited);
  }
}

std::expected<void, Error> add_table_bookmark(edit::Edit& edit, const std::string& title,
                                              ObjRef first_page) {
  auto [cref, cat] = TRY(catalog(edit));
  auto& update = edit.update();
  const ObjRef mark = update.alloc();
  ObjRef root_ref;
  Dict root;
  const Object* entry = cat.get("Outlines");
  if (entry && entry->as_ref()) {
    root_ref = *entry->as_ref();
    auto d = edit.object(root_ref);
    if (d && d->as_dict()) root = std::move(*d->as_dict());
    else root = Dict::typed("Outlines");
  } else {
    // A direct outline dictionary (or none) becomes an object of its own, so that the new
    // bookmark can name it as its Parent; every bookmark it held stays under it.
    root_ref = update.alloc();
    root = entry && entry->as_dict() ? *entry->as_dict() : Dict::typed("Outlines");
    cat.set("Outlines", Object(root_ref));
    update.set(cref, Object(std::move(cat)));
  }

  Dict item;
  item.set("Title", Object::string(textstr::encode(title)));
  item.set("Parent", Object(root_ref));
  item.set("Dest", Object(Array{Object(first_page), Object::name("Fit")}));
  if (const Object* first = root.get("First"); first && first->as_ref()) {
    const ObjRef old = *first->as_ref();
    item.set("Next", Object(old));
    if (auto d = edit.object(old); d && d->as_dict()) {
      d->as_dict()->set("Prev", Object(mark));
      update.set(old, std::move(*d));
    }
  } else {
    root.set("Last", Object(mark));
  }
  root.set("First", Object(mark));
  const auto old_count = number(root.get("Count"));
  std::int64_t count = 1;
  if (old_count) {
    const std::uint64_t a = *old_count < 0 ? 0 - static_cast<std::uint64_t>(*old_count) : static_cast<std::uint64_t>(*old_count);
    count = static_cast<std::int64_t>(std::min<std::uint64_t>(a, INT64_MAX - 1)) + 1;
  }
  root.set("Count", Object(count));
  update.set(mark, Object(std::move(item)));
  update.set(root_ref, Object(std::move(root)));
  return {};
}

}  // namespace

std::expected<std::vector<TocEntry>, Error> toc_entries(const document::Document& doc,
                                                        std::size_t max_depth) {
  std::vector<TocEntry> out;
  walk(outline::outline(doc), 0, max_depth, out);
  if (out.empty())
    return std::unexpected(Error::unsupported("The document has no bookmarks that lead to pages."));
  return out;
}

std::pair<double, double> toc_page_size(const document::Document& doc, TocPageSize size) {
  double w = 612, h = 792;
  if (const document::PageInfo* info = doc.page(0)) {
    const obj::Rect& m = info->media_box;
    const obj::Rect& c = info->crop_box;
    const double x0 = std::max(m.x0, c.x0), y0 = std::max(m.y0, c.y0);
    const double x1 = std::max(std::min(m.x1, c.x1), x0), y1 = std::max(std::min(m.y1, c.y1), y0);
    const float fw = static_cast<float>(x1 - x0), fh = static_cast<float>(y1 - y0);
    constexpr float kTiny = 1.0f / 4096;
    if (!(std::fabs(fw) > kTiny) || !(std::fabs(fh) > kTiny)) {
      w = static_cast<double>(595.2756f);
      h = static_cast<double>(841.8898f);
    } else {
      w = static_cast<double>(std::max(fw, 1.0f));
      h = static_cast<double>(std::max(fh, 1.0f));
    }
    if (info->rotation == 90 || info->rotation == 270) std::swap(w, h);
  }
  switch (size) {
    case TocPageSize::LikeFirstPage: break;
    case TocPageSize::Portrait: return {std::min(w, h), std::max(w, h)};
    case TocPageSize::Landscape: return {std::max(w, h), std::min(w, h)};
  }
  return {w, h};
}

std::pair<std::size_t, std::size_t> toc_capacity(double height, double title_size, double entry_size) {
  const double line = 1.7 * entry_size;
  return {rows((height - 108 - 2.2 * title_size) / line), rows((height - 108) / line)};
}

std::size_t toc_page_count(std::size_t entries, std::pair<std::size_t, std::size_t> capacity) {
  const auto [first, other] = capacity;
  if (entries <= first) return 1;
  return 1 + (entries - first + other - 1) / other;
}

std::string fit_title(std::string_view title, double space,
                      const std::function<double(std::string_view)>& width) {
  if (width(title) <= space) return std::string(title);
  const auto starts = char_starts(title);
  const std::size_t n = starts.size() - 1;
  const auto fits = [&](std::size_t k) {
    return width(std::string(title.substr(0, starts[k])) + kEllipsis) <= space;
  };
  // Widths grow with the prefix, so the longest fitting prefix is found by bisection.
  std::size_t lo = 0, hi = n;  // fits(lo) is assumed; hi may not fit
  while (lo < hi) {
    const std::size_t mid = lo + (hi - lo + 1) / 2;
    if (fits(mid)) lo = mid;
    else hi = mid - 1;
  }
  // Only trailing white space goes: leading white space is part of the title as drawn.
  std::string_view prefix = title.substr(0, starts[lo]);
  while (!prefix.empty()) {
    std::size_t last = prefix.size() - 1;
    while (last > 0 && (static_cast<unsigned char>(prefix[last]) & 0xC0) == 0x80) --last;
    std::size_t pos = last;
    if (!utf8::is_white_space(utf8::next(prefix, pos))) break;
    prefix = prefix.substr(0, last);
  }
  return std::string(prefix) + kEllipsis;
}

Object dest_array(ObjRef page, const dest::DestKind& kind) {
  const auto opt = [](const std::optional<double>& v) { return v ? Object(*v) : Object(); };
  Array a{Object(page)};
  std::visit(
      [&](const auto& k) {
        using K = std::decay_t<decltype(k)>;
        using DK = dest::DestKind;
        if constexpr (std::is_same_v<K, DK::Xyz>) {
          a.emplace_back(Object::name("XYZ"));
          a.emplace_back(opt(k.left));
          a.emplace_back(opt(k.top));
          a.emplace_back(opt(k.zoom));
        } else if constexpr (std::is_same_v<K, DK::Fit>) {
          a.emplace_back(Object::name("Fit"));
        } else if constexpr (std::is_same_v<K, DK::FitH>) {
          a.emplace_back(Object::name("FitH"));
          a.emplace_back(opt(k.top));
        } else if constexpr (std::is_same_v<K, DK::FitV>) {
          a.emplace_back(Object::name("FitV"));
          a.emplace_back(opt(k.left));
        } else if constexpr (std::is_same_v<K, DK::FitR>) {
          a.emplace_back(Object::name("FitR"));
          for (double v : {k.left, k.bottom, k.right, k.top}) a.emplace_back(v);
        } else if constexpr (std::is_same_v<K, DK::FitB>) {
          a.emplace_back(Object::name("FitB"));
        } else if constexpr (std::is_same_v<K, DK::FitBH>) {
          a.emplace_back(Object::name("FitBH"));
          a.emplace_back(opt(k.top));
        } else {
          a.emplace_back(Object::name("FitBV"));
          a.emplace_back(opt(k.left));
        }
      },
      kind.value);
  return Object(std::move(a));
}

void collect_nums(const edit::Edit& edit, const Dict& node,
                  std::vector<std::pair<std::uint64_t, Object>>& out, std::size_t level) {
  std::set<ObjRef> visited;
  collect(edit, node, out, level, visited);
}

std::expected<void, Error> shift_page_labels(edit::Edit& edit, std::size_t at, std::size_t count) {
  auto [cref, cat] = TRY(catalog(edit));
  const Object* entry = cat.get("PageLabels");
  if (!entry) return {};
  const auto value = resolved(edit, *entry);
  if (!value) return {};
  const Dict* root = value->as_dict();
  if (!root && value->as_stream()) root = &value->as_stream()->dict;
  if (!root) return {};

  std::vector<std::pair<std::uint64_t, Object>> pairs;
  collect_nums(edit, *root, pairs, 0);
  const auto by_key = [](const auto& a, const auto& b) { return a.first < b.first; };
  std::stable_sort(pairs.begin(), pairs.end(), by_key);

  std::optional<std::pair<std::uint64_t, Object>> in_force;
  for (const auto& p : pairs)
    if (p.first < at) in_force = p;
  for (auto& p : pairs)
    if (p.first >= at) p.first += count;
  const std::uint64_t after = at + count;
  if (in_force && std::none_of(pairs.begin(), pairs.end(), [&](const auto& p) { return p.first == after; })) {
    // The pages after the table go on counting where they were.
    auto v = resolved(edit, in_force->second);
    Dict label = v && v->as_dict() ? *v->as_dict() : Dict();
    const std::int64_t start = number(label.get("St")).value_or(1);
    label.set("St", Object(start + static_cast<std::int64_t>(at - in_force->first)));
    pairs.emplace_back(after, Object(std::move(label)));
  }
  pairs.emplace_back(at, Object(Dict().with("P", Object::string(textstr::encode("TOC-")))
                                    .with("S", Object::name("D"))));
  std::stable_sort(pairs.begin(), pairs.end(), by_key);

  Array nums;
  nums.reserve(pairs.size() * 2);
  for (auto& [k, v] : pairs) {
    nums.emplace_back(k);
    nums.emplace_back(std::move(v));
  }
  Object new_root(Dict().with("Nums", Object(std::move(nums))));
  if (const ObjRef* r = entry->as_ref()) {
    edit.update().set(*r, std::move(new_root));
  } else {
    cat.set("PageLabels", std::move(new_root));
    edit.update().set(cref, Object(std::move(cat)));
  }
  return {};
}

std::expected<std::size_t, Error> insert_toc(edit::Edit& edit, const TocOptions& options) {
  const document::Document& doc = edit.document();
  const std::vector<TocEntry> entries = TRY(toc_entries(doc, options.max_depth));

  const auto [W, H] = toc_page_size(doc, options.page_size);
  const double es = options.entry_size, ts = options.title_size;
  const double L = 1.7 * es;
  const auto capacity = toc_capacity(H, ts, es);
  const std::size_t P = toc_page_count(entries.size(), capacity);
  const std::size_t A = std::min(options.position, doc.page_count());

  const auto catalog0 = catalog_as_opened(doc);
  const bool has_labels = catalog0 && catalog0->contains("PageLabels");
  std::vector<std::string> labels;
  if (has_labels) labels = document::page_labels(doc);
  const auto shown_number = [&](std::size_t page) {
    if (has_labels && page < labels.size()) return labels[page];
    return std::to_string(page + 1 + (page >= A ? P : 0));
  };

  std::string joined = options.title;
  for (const auto& e : entries) joined += " " + e.title + " " + shown_number(e.dest.page);
  // Refused before anything is written: no installed face would draw some of the text.
  TRY(unifont::LineFont::require_faces(joined));
  unifont::LineFont font = unifont::LineFont::for_text(metrics::StdFont::Helvetica, joined, "QTocU");
  const metrics::StdFont helv(metrics::StdFont::Helvetica), bold(metrics::StdFont::HelveticaBold);

  auto& update = edit.update();
  std::vector<ObjRef> page_refs;
  for (std::size_t p = 0; p < P; ++p) page_refs.push_back(update.alloc());
  std::vector<std::string> contents(P);
  std::vector<Array> annots(P);

  {
    std::string& c = contents[0];
    c += "0.1 0.2 0.45 rg\n";
    const double y = H - 54 - ts;
    if (font.is_embedded()) c += font.show("F2", options.title, ts, 54, y);
    else c += "BT /F2 " + fmt(ts) + " Tf 54 " + fmt(y) + " Td (" + builder::pdf_text(options.title) + ") Tj ET\n";
    c += "0 g\n";
  }

  const double dot_step = es * (helv.char_width('.') + helv.char_width(' ')) / 1000;
  std::size_t page = 0, row = 0;
  for (const TocEntry& entry : entries) {
    if (row == (page == 0 ? capacity.first : capacity.second)) {
      ++page;
      row = 0;
    }
    std::string& c = contents[page];
    const double y0 = page == 0 ? H - 54 - 2.2 * ts : H - 54;
    const double y = y0 - L * static_cast<double>(row + 1) + (L - es) / 2;
    const double x = 54 + 18 * static_cast<double>(std::min(entry.depth, kMaxIndent));
    const std::string num = shown_number(entry.dest.page);
    // A page label WinAnsi cannot hold is drawn with the embedded faces, as the titles are.
    const bool num_embedded = font.is_embedded() && !toc_label_in_winansi(num);
    const double xn = W - 54 - (num_embedded ? font.width(num, es) : helv.text_width(num, es));
    const double space = std::max(xn - 16 - x, 40.0);

    const metrics::StdFont title_font = entry.depth == 0 ? bold : helv;
    const std::function<double(std::string_view)> width = [&](std::string_view t) {
      return font.is_embedded() ? font.width(t, es) : title_font.text_width(t, es);
    };
    const std::string shown = fit_title(entry.title, space, width);
    if (font.is_embedded()) {
      c += font.show("F1", shown, es, x, y);
    } else {
      c += "BT /" + std::string(entry.depth == 0 ? "F2" : "F1") + " " + fmt(es) + " Tf " + fmt(x) + " " +
           fmt(y) + " Td (" + builder::pdf_text(shown) + ") Tj ET\n";
    }
    if (options.dot_leaders && dot_step > 0) {
      const double room = (xn - 6) - (x + width(shown) + 6);
      const double q = std::floor(room / dot_step);
      if (q >= 1) {
        const auto n = static_cast<std::size_t>(std::min(q, 1e5));
        std::string dots;
        for (std::size_t i = 0; i < n; ++i) dots += ". ";
        c += "0.5 g BT /F1 " + fmt(es) + " Tf " + fmt(xn - 6 - static_cast<double>(n) * dot_step) + " " +
             fmt(y) + " Td (" + dots + ") Tj ET 0 g\n";
      }
    }
    if (num_embedded) c += font.show("F1", num, es, xn, y);
    else c += "BT /F1 " + fmt(es) + " Tf " + fmt(xn) + " " + fmt(y) + " Td (" + builder::pdf_text(num) + ") Tj ET\n";

    const auto target = entry.dest.page < doc.page_count() ? doc.page_ref(entry.dest.page) : std::nullopt;
    if (!target) return std::unexpected(Error::no_such_page(entry.dest.page));
    Dict link = Dict::typed("Annot");
    link.set("Subtype", Object::name("Link"));
    link.set("Rect", Object::rect({x - 2, y - 0.35 * es, W - 52, y + 1.05 * es}));
    link.set("Border", Object(Array{Object(0), Object(0), Object(0)}));
    link.set("F", Object(4));
    link.set("P", Object(page_refs[page]));
    link.set("Dest", dest_array(*target, entry.dest.kind));
    const ObjRef link_ref = update.alloc();
    update.set(link_ref, Object(std::move(link)));
    annots[page].emplace_back(link_ref);
    ++row;
  }

  // The embedded font is written after all drawing so that its subset holds every glyph used.
  std::vector<ObjRef> font_refs;
  std::optional<std::vector<std::pair<std::string, Dict>>> embedded = font.resources();
  if (embedded)
    for (std::size_t i = 0; i < embedded->size(); ++i) font_refs.push_back(update.alloc());
  const ObjRef resources_ref = update.alloc();
  std::vector<ObjRef> content_refs;
  for (std::size_t p = 0; p < P; ++p) content_refs.push_back(update.alloc());

  Dict fonts = docedit::sub_dict(edit, builder::helvetica_resources(), "Font");
  if (embedded) {
    for (std::size_t i = 0; i < embedded->size(); ++i) {
      update.set(font_refs[i], Object(std::move((*embedded)[i].second)));
      fonts.set((*embedded)[i].first, Object(font_refs[i]));
    }
  }
  update.set(resources_ref, Object(std::move(fonts)));
  for (std::size_t p = 0; p < P; ++p) {
    const std::string& c = contents[p];
    update.set(content_refs[p],
               Object(obj::Stream::deflated(Dict(), std::span(reinterpret_cast<const std::uint8_t*>(c.data()), c.size()))));
    Dict pd = Dict::typed("Page");
    pd.set("MediaBox", Object(Array{Object(0), Object(0), Object(W), Object(H)}));
    pd.set("Resources", Object(Dict().with("Font", Object(resources_ref))));
    pd.set("Contents", Object(content_refs[p]));
    if (!annots[p].empty()) pd.set("Annots", Object(std::move(annots[p])));
    update.set(page_refs[p], Object(std::move(pd)));
  }

  std::vector<ObjRef> order = organize::page_refs(doc);
  const std::size_t at = std::min(A, order.size());
  order.insert(order.begin() + static_cast<std::ptrdiff_t>(at), page_refs.begin(), page_refs.end());
  TRY(organize::rewrite_page_tree(edit, order));

  TRY(shift_page_labels(edit, A, P));
  if (options.add_bookmark) TRY(add_table_bookmark(edit, options.title, page_refs.front()));
  return P;
}

}  // namespace quorsel_core::docedit::bookmarks
