#include "core/structure/weblinks.h"

#include <algorithm>
#include <map>
#include <set>
#include <string_view>
#include <unordered_map>

#include "core/annot/annot.h"
#include "core/document/action.h"
#include "core/document/document.h"
#include "core/document/properties.h"
#include "core/document/trees.h"
#include "core/structure/docedit.h"
#include "core/syntax/utf8.h"
#include "core/structure/navedit.h"
#include "core/syntax/try.h"
#include "core/write/edit.h"
#include "core/annot/annot_edit.h"

namespace quorsel_core::docedit::links {

using obj::Array;
using obj::Dict;
using obj::Object;
using obj::ObjRef;

namespace {

bool cancelled(const std::atomic<bool>* cancel) { return cancel && cancel->load(std::memory_order_relaxed); }

bool is_alnum(char32_t c) { return text::is_alphabetic(c) || text::is_numeric(c); }
bool is_digit(char32_t c) { return c >= '0' && c <= '9'; }
bool is_ascii_letter(char32_t c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
char32_t ascii_lower(char32_t c) { return c >= 'A' && c <= 'Z' ? c + 32 : c; }
bool is_letter(char32_t c) { return is_ascii_letter(c) || text::is_alphabetic(c); }

std::string utf8_of(std::span<const char32_t> chars, std::size_t start, std::size_t end) {
  std::string out;
  for (std::size_t i = start; i < end && i < chars.size(); ++i) utf8::append(out, chars[i]);
  return out;
}

bool starts_with(std::span<const char32_t> c, std::size_t i, std::u32string_view word) {
  if (c.size() - i < word.size()) return false;
  for (std::size_t t = 0; t < word.size(); ++t)
    if (ascii_lower(c[i + t]) != word[t]) return false;
  return true;
}

constexpr std::u32string_view kPrefixes[] = {U"https://", U"http://", U"ftp://", U"mailto:", U"www."};

bool ends_address(char32_t c) {
  if (utf8::is_white_space(c) || c < 0x20 || (c >= 0x7F && c <= 0x9F)) return true;
  return std::u32string_view(U"<>\"{}|\\^`").find(c) != std::u32string_view::npos;
}

std::size_t trim_end(std::span<const char32_t> c, std::size_t i, std::size_t end) {
  while (end > i) {
    const char32_t t = c[end - 1];
    const auto more_closing = [&](char32_t open, char32_t close) {
      std::size_t opens = 0, closes = 0;
      for (std::size_t k = i; k < end; ++k) {
        opens += c[k] == open;
        closes += c[k] == close;
      }
      return closes > opens;
    };
    bool drop = false;
    if (t == U')') drop = more_closing(U'(', U')');
    else if (t == U']') drop = more_closing(U'[', U']');
    else drop = std::u32string_view(U".,;:!?'\u2019\"\u201D").find(t) != std::u32string_view::npos;
    if (!drop) break;
    --end;
  }
  return end;
}

bool local_char(char32_t c) {
  return is_ascii_letter(c) || is_digit(c) || std::u32string_view(U"._%+-").find(c) != std::u32string_view::npos;
}
bool domain_char(char32_t c) { return is_ascii_letter(c) || is_digit(c) || c == U'-' || c == U'.'; }

std::vector<std::array<double, 4>> link_rects(const document::Document& doc, std::size_t page) {
  std::vector<std::array<double, 4>> out;
  for (const annot::Annotation& a : annot::page_annotations(doc, page))
    if (a.subtype == "Link") out.push_back(a.rect);
  return out;
}

bool covered(const obj::Rect& r, const std::vector<std::array<double, 4>>& links) {
  const double area = std::max((r.x1 - r.x0) * (r.y1 - r.y0), 0.000001);
  for (const auto& l : links) {
    const double w = std::max(0.0, std::min(r.x1, l[2]) - std::max(r.x0, l[0]));
    const double h = std::max(0.0, std::min(r.y1, l[3]) - std::max(r.y0, l[1]));
    if (w * h / area > 0.5) return true;
  }
  return false;
}

// The first highlight rectangle of the characters, in user space.
std::optional<obj::Rect> first_rect(const document::Document& doc, std::size_t page, const text::TextPage& tp,
                                    std::size_t start, std::size_t end) {
  const auto boxes = tp.rects(start, end);
  if (boxes.empty()) return std::nullopt;
  const text::Box& b = boxes.front();
  return display_to_user(doc, page, obj::Rect{b.x0, b.y0, b.x1, b.y1});
}

struct Words {
  std::u32string_view list[4];
  std::size_t count;
};
Words words_of(RefKind kind) {
  switch (kind) {
    case RefKind::Page: return {{U"pages", U"page", U"pp.", U"p."}, 4};
    case RefKind::Figure: return {{U"figure", U"fig."}, 2};
    case RefKind::Table: return {{U"table", U"tab."}, 2};
    case RefKind::Section: return {{U"section", U"sec.", U"\u00A7", U"chapter"}, 4};
  }
  return {{}, 0};
}

// What the scan finds at one position: a mention, or where to go on.
struct Step {
  std::optional<Mention> mention;
  std::size_t next = 0;
};

Step mention_at(std::span<const char32_t> c, std::size_t j, RefKind kind) {
  const std::size_t n = c.size();
  const Step none{std::nullopt, j + 1};
  if (j > 0 && is_alnum(c[j - 1])) return none;
  const Words words = words_of(kind);
  std::u32string_view word;
  for (std::size_t w = 0; w < words.count; ++w)
    if (starts_with(c, j, words.list[w])) {
      word = words.list[w];
      break;
    }
  if (word.empty()) return none;
  const std::size_t m = j + word.size();
  if (is_letter(word.back()) && m < n && is_letter(c[m])) return none;
  std::size_t k = m;
  while (k < n && (c[k] == U' ' || c[k] == U'\u00A0')) ++k;
  if (k == m && word.back() != U'.' && word != U"\u00A7") return none;
  auto num = number_at(c, k);
  if (!num) return none;
  const std::size_t e = num->end;
  if (kind != RefKind::Figure && e < n && is_alnum(c[e])) return none;
  if (kind == RefKind::Page) {
    // "page 3 of 10" counts pages rather than pointing at one.
    std::u32string rest;
    for (std::size_t t = e; t < n && t < e + 8; ++t) rest += ascii_lower(c[t]);
    std::size_t p = 0;
    while (p < rest.size() && utf8::is_white_space(rest[p])) ++p;
    if (rest.compare(p, 3, U"of ") == 0) {
      p += 3;
      while (p < rest.size() && utf8::is_white_space(rest[p])) ++p;
      if (p < rest.size() && is_digit(rest[p])) return Step{std::nullopt, e};
    }
  }
  return Step{Mention{j, e, std::move(num->text)}, e};
}


// The best caption or heading for one (kind, number), found once per call for every line.
struct Caption {
  int score = 0;
  std::size_t page = 0, start = 0;
  std::pair<double, double> point;  // the line's top left corner in user space
};

struct CaptionKey {
  RefKind kind;
  std::string number;
  friend bool operator<(const CaptionKey& a, const CaptionKey& b) {
    return a.kind != b.kind ? a.kind < b.kind : a.number < b.number;
  }
};

using CaptionIndex = std::map<CaptionKey, Caption>;

// The point is worked out only for a candidate that takes the place.
template <class Point>
void offer(CaptionIndex& index, RefKind kind, std::string number, Caption c, const Point& point) {
  auto [it, inserted] = index.try_emplace(CaptionKey{kind, std::move(number)}, c);
  // Ties keep the earlier page and line.
  if (!inserted && !(c.score > it->second.score)) return;
  c.point = point();
  it->second = c;
}

void index_page(CaptionIndex& index, const document::Document& doc, const PageText& pt, std::size_t page,
                std::span<const RefKind> kinds) {
  const std::span<const char32_t> all(pt.chars);
  for (const text::Line& line : pt.lines) {
    std::size_t lead = 0;
    for (std::size_t pos = 0; pos < line.text.size();) {
      if (!utf8::is_white_space(utf8::next(line.text, pos))) break;
      ++lead;
    }
    const std::size_t s = line.start + lead;
    if (s >= line.end || line.end > all.size()) continue;
    const auto L = all.subspan(s, line.end - s);
    const auto score = [&](RefKind kind, std::size_t end) {
      int v = 0;
      if (end < L.size()) {
        if (std::u32string_view(U"-.:\u2013\u2014|").find(L[end]) != std::u32string_view::npos) v = 3;
      } else {
        v = 2;
      }
      if (kind == RefKind::Section && pt.text.chars[s].size > 1.1 * pt.body_size) v += 3;
      if (L.size() < 90) v += 1;
      return v;
    };
    const auto point = [&] {
      const auto boxes = pt.text.rects(s, line.end);
      const text::Box b = boxes.empty() ? text::Box{} : boxes.front();
      const obj::Rect r = display_to_user(doc, page, obj::Rect{b.x0, b.y0, b.x1, b.y1});
      return std::pair{r.x0, r.y1};
    };
    for (RefKind kind : kinds) {
      if (kind == RefKind::Page) continue;
      if (kind == RefKind::Section) {
        if (auto h = number_at(L, 0); h && h->end < L.size() && (L[h->end] == U'.' || L[h->end] == U' ') &&
                                      std::any_of(L.begin() + static_cast<std::ptrdiff_t>(h->end), L.end(), is_letter))
          offer(index, kind, h->text, Caption{score(kind, h->end), page, s, {}}, point);
      }
      if (auto m = mention_at(L, 0, kind).mention)
        offer(index, kind, m->number, Caption{score(kind, m->end), page, s, {}}, point);
    }
  }
}

// A mention found on a page, waiting for the index to be complete before its target is known.
struct Pending {
  RefKind kind;
  std::size_t start;
  std::string text, number, context;
  obj::Rect rect;
};

std::vector<Pending> page_mentions(const document::Document& doc, const PageText& pt, std::size_t page,
                                   std::span<const RefKind> kinds) {
  std::vector<Pending> out;
  const auto links = link_rects(doc, page);
  for (RefKind kind : kinds) {
    for (Mention& m : mentions(pt.chars, kind)) {
      auto rect = first_rect(doc, page, pt.text, m.start, m.end);
      if (!rect || covered(*rect, links)) continue;
      std::string context;
      for (const text::Line& line : pt.lines)
        if (line.start <= m.start && m.start <= line.end) {
          context = std::string(utf8::trim_white_space(line.text));
          break;
        }
      out.push_back(Pending{kind, m.start, utf8_of(pt.chars, m.start, m.end), std::move(m.number), std::move(context), *rect});
    }
  }
  return out;
}

}  // namespace

std::vector<Address> find_addresses(std::span<const char32_t> c) {
  const std::size_t n = c.size();
  std::vector<Address> out;
  for (std::size_t i = 0; i < n;) {
    if (i > 0 && (is_alnum(c[i - 1]) || std::u32string_view(U"./@:-_").find(c[i - 1]) != std::u32string_view::npos)) {
      ++i;
      continue;
    }
    std::u32string_view prefix;
    for (auto p : kPrefixes)
      if (starts_with(c, i, p)) {
        prefix = p;
        break;
      }
    if (prefix.empty()) {
      ++i;
      continue;
    }
    std::size_t end = i;
    while (end < n && !ends_address(c[end])) ++end;
    end = trim_end(c, i, end);
    const std::size_t rest_start = i + prefix.size();
    const std::string rest = end > rest_start ? utf8_of(c, rest_start, end) : std::string();
    bool ok = false;
    if (!rest.empty()) {
      if (prefix == U"www.") ok = rest.find('.') != std::string::npos && rest.size() >= 3;
      else if (prefix == U"mailto:") ok = rest.find('@') != std::string::npos;
      else ok = rest.size() >= 3 && is_alnum(c[rest_start]);
    }
    if (!ok) {
      ++i;
      continue;
    }
    std::string text = utf8_of(c, i, end);
    out.push_back(Address{i, end, prefix == U"www." ? "http://" + text : std::move(text)});
    i = end;
  }

  const std::size_t first_pass = out.size();
  for (std::size_t k = 0; k < n; ++k) {
    if (c[k] != U'@') continue;
    if (std::any_of(out.begin(), out.begin() + static_cast<std::ptrdiff_t>(first_pass),
                    [&](const Address& a) { return a.start <= k && k < a.end; }))
      continue;
    std::size_t start = k;
    while (start > 0 && local_char(c[start - 1])) --start;
    while (start < k && c[start] == U'.') ++start;
    if (start == k) continue;
    std::size_t end = k + 1;
    while (end < n && domain_char(c[end])) ++end;
    while (end > k + 1 && (c[end - 1] == U'.' || c[end - 1] == U'-')) --end;
    const std::size_t d0 = k + 1;
    if (end <= d0 || c[d0] == U'.') continue;
    std::size_t last_dot = end;
    for (std::size_t t = d0; t < end; ++t)
      if (c[t] == U'.') last_dot = t;
    if (last_dot == end || end - last_dot - 1 < 2) continue;
    if (!std::all_of(c.begin() + static_cast<std::ptrdiff_t>(last_dot + 1), c.begin() + static_cast<std::ptrdiff_t>(end),
                     is_ascii_letter))
      continue;
    out.push_back(Address{start, end, "mailto:" + utf8_of(c, start, end)});
  }
  std::stable_sort(out.begin(), out.end(), [](const Address& a, const Address& b) { return a.start < b.start; });
  return out;
}

std::optional<std::vector<FoundLink>> find_web_links(const document::Document& doc,
                                                     std::span<const std::size_t> pages,
                                                     const std::atomic<bool>* cancel, const Progress& progress) {
  std::vector<FoundLink> out;
  const auto scan = [&](std::size_t page) {
    auto tp = text::extract(doc, page);
    if (!tp) return;
    std::vector<char32_t> chars;
    chars.reserve(tp->chars.size());
    for (const auto& ch : tp->chars) chars.push_back(ch.ch);
    const auto addresses = find_addresses(chars);
    if (addresses.empty()) return;
    const auto links = link_rects(doc, page);
    for (const Address& a : addresses) {
      auto rect = first_rect(doc, page, *tp, a.start, a.end);
      if (!rect || covered(*rect, links)) continue;
      out.push_back(FoundLink{page, utf8_of(chars, a.start, a.end), a.uri, *rect});
    }
  };
  for (std::size_t i = 0; i < pages.size(); ++i) {
    if (cancelled(cancel)) return std::nullopt;
    scan(pages[i]);
    if (progress) progress(i + 1, pages.size());
  }
  return out;
}

namespace {

// Links written over found text: no border, blue, inverted when pressed.
navedit::LinkStyle found_link_style() {
  navedit::LinkStyle s;
  s.width = 0;
  s.color = {0, 0, 1};
  s.highlight = 'I';
  s.dashed = false;
  return s;
}

std::expected<void, Error> add_link(edit::Edit& edit, std::size_t page, const obj::Rect& rect,
                                    const navedit::Target& target) {
  Dict link = TRY(navedit::link_dict(edit, rect, target, found_link_style(), Dict()));
  TRY(edit::add_annotation(edit, page, std::move(link)));
  return {};
}

}  // namespace

std::expected<std::size_t, Error> create_web_links(edit::Edit& edit, std::span<const FoundLink> links) {
  std::size_t written = 0;
  for (const FoundLink& l : links) {
    TRY(add_link(edit, l.page, l.rect, navedit::Target{navedit::Target::Uri{l.uri}}));
    ++written;
  }
  return written;
}

std::expected<std::size_t, Error> create_cross_ref_links(edit::Edit& edit, std::span<const CrossRef> refs) {
  std::size_t written = 0;
  for (const CrossRef& r : refs) {
    if (!r.target) continue;
    navedit::Target::Page to;
    to.page = r.target->page;
    if (const auto& p = r.target->point) {
      to.left = std::max(p->first - 6, 0.0);
      to.top = p->second + 6;
    }
    TRY(add_link(edit, r.page, r.rect, navedit::Target{to}));
    ++written;
  }
  return written;
}

std::vector<WebLink> web_links(const document::Document& doc, std::span<const std::size_t> pages) {
  std::vector<WebLink> out;
  for (std::size_t page : pages) {
    for (const annot::Annotation& a : annot::page_annotations(doc, page)) {
      if (a.subtype != "Link" || !a.reference || !a.link) continue;
      const auto* act = std::get_if<annot::LinkTarget::Action>(&a.link->value);
      if (!act) continue;
      if (const auto* uri = std::get_if<action::Action::Uri>(&act->chain.action.value))
        out.push_back(WebLink{page, *a.reference, uri->address});
    }
  }
  return out;
}

std::expected<std::size_t, Error> remove_web_links(edit::Edit& edit, std::span<const std::size_t> pages) {
  const document::Document& doc = edit.document();
  const auto listed = web_links(doc, pages);
  std::size_t removed = 0;
  std::set<std::size_t> handled;
  for (std::size_t page : pages) {
    if (!handled.insert(page).second) continue;
    std::set<ObjRef> refs;
    for (const WebLink& l : listed)
      if (l.page == page) refs.insert(l.annot);
    if (refs.empty()) continue;
    const auto page_ref = doc.page_ref(page);
    if (!page_ref) return std::unexpected(Error::no_such_page(page));
    auto dict = edit.dict(*page_ref);
    if (!dict) return std::unexpected(Error::no_such_page(page));
    Array kept;
    for (Object& o : sub_array(edit, *dict, "Annots")) {
      if (const ObjRef* r = o.as_ref(); r && refs.count(*r)) {
        ++removed;
        continue;
      }
      kept.push_back(std::move(o));
    }
    dict->set("Annots", Object(std::move(kept)));
    edit.update().set(*page_ref, Object(std::move(*dict)));
  }
  return removed;
}

std::optional<NumberAt> number_at(std::span<const char32_t> c, std::size_t start) {
  if (start >= c.size() || !is_digit(c[start])) return std::nullopt;
  NumberAt out;
  std::size_t i = start;
  for (;;) {
    while (i < c.size() && is_digit(c[i])) out.text += static_cast<char>(c[i++]);
    if (i + 1 < c.size() && c[i] == U'.' && is_digit(c[i + 1])) {
      out.text += '.';
      ++i;
      continue;
    }
    break;
  }
  out.end = i;
  return out;
}

std::vector<Mention> mentions(std::span<const char32_t> chars, RefKind kind) {
  std::vector<Mention> out;
  for (std::size_t j = 0; j < chars.size();) {
    Step step = mention_at(chars, j, kind);
    if (step.mention) out.push_back(std::move(*step.mention));
    j = step.next;
  }
  return out;
}

std::optional<PageText> page_text(const document::Document& doc, std::size_t page) {
  auto tp = text::extract(doc, page);
  if (!tp) return std::nullopt;
  PageText pt;
  pt.chars.reserve(tp->chars.size());
  std::vector<double> sizes;
  for (const text::TextChar& ch : tp->chars) {
    pt.chars.push_back(ch.ch);
    if (!ch.inserted && !utf8::is_white_space(ch.ch)) sizes.push_back(ch.size);
  }
  if (!sizes.empty()) {
    std::sort(sizes.begin(), sizes.end());
    pt.body_size = sizes[sizes.size() / 2];
  }
  pt.lines = tp->lines();
  pt.text = std::move(*tp);
  return pt;
}

std::optional<std::vector<CrossRef>> find_cross_refs(const document::Document& doc,
                                                     std::span<const std::size_t> pages,
                                                     std::span<const RefKind> kinds,
                                                     const std::atomic<bool>* cancel, const Progress& progress) {
  const std::size_t count = doc.page_count();
  std::vector<bool> listed(count, false);
  for (std::size_t p : pages)
    if (p < count) listed[p] = true;

  // One pass over the pages: each page's text indexes its leading mentions and gives its own
  // mentions, then is let go, so that a long document is never held as text all at once.
  CaptionIndex captions;
  std::vector<std::optional<std::vector<Pending>>> found(count);
  for (std::size_t q = 0; q < count; ++q) {
    if (cancelled(cancel)) return std::nullopt;
    if (const auto pt = page_text(doc, q)) {
      index_page(captions, doc, *pt, q, kinds);
      if (listed[q]) found[q] = page_mentions(doc, *pt, q, kinds);
    }
    if (progress) progress(q + 1, count);
  }

  std::vector<document::LabelRange> ranges;
  if (const auto root = doc.parser_root())
    if (const auto cat = doc.resolve_dict(*root)) ranges = document::label_ranges(*cat, document::resolver_of(doc));
  std::unordered_map<std::string, std::optional<std::size_t>> by_label;

  std::vector<CrossRef> out;
  for (std::size_t p : pages) {
    if (p >= count || !found[p]) continue;
    for (const Pending& m : *found[p]) {
      std::optional<RefTarget> target;
      if (m.kind == RefKind::Page) {
        auto [it, fresh] = by_label.try_emplace(m.number);
        if (fresh) it->second = document::page_for_label(ranges, count, m.number);
        if (it->second == p) continue;
        if (it->second) target = RefTarget{*it->second, std::nullopt};
      } else if (auto c = captions.find(CaptionKey{m.kind, m.number}); c != captions.end() && c->second.score >= 1) {
        if (c->second.page == p && c->second.start == m.start) continue;  // the caption itself
        target = RefTarget{c->second.page, c->second.point};
      }
      out.push_back(CrossRef{p, m.kind, m.text, m.number, m.context, m.rect, std::move(target)});
    }
  }
  std::stable_sort(out.begin(), out.end(), [](const CrossRef& a, const CrossRef& b) {
    if (a.page != b.page) return a.page < b.page;
    if (a.rect.y1 != b.rect.y1) return a.rect.y1 > b.rect.y1;
    return a.rect.x0 < b.rect.x0;
  });
  return out;
}

}  // namespace quorsel_core::docedit::links
