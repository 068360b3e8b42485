#include "export/headings/headings.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <set>

#include "core/structure/docedit.h"
#include "core/syntax/utf8.h"
#include "core/text/text.h"
#include "export/layout/analyze.h"
#include "export/layout/paragraphs.h"

namespace quorsel_export::headings {

namespace utf8 = quorsel_core::utf8;

namespace {

bool blank_char(char32_t c) noexcept { return (c >= 9 && c <= 13) || c == 32 || quorsel_core::text::is_white_space(c); }

std::size_t visible_chars(std::string_view s) {
  std::size_t n = 0;
  for (std::size_t pos = 0; pos < s.size();) n += !blank_char(utf8::next(s, pos));
  return n;
}

std::uint32_t half_points_of(double size) {
  const double h = std::round(size * 2);
  if (!(h >= 1)) return 1;
  if (h > 4294967295.0) return 4294967295u;
  return static_cast<std::uint32_t>(h);
}

}  // namespace

std::string StyleKey::label() const {
  std::string out = font.empty() ? "Unknown font" : font;
  char size[32];
  std::snprintf(size, sizeof size, "%g", static_cast<double>(half_points) / 2);
  out += ' ';
  out += size;
  out += " pt";
  if (bold) out += " bold";
  if (italic) out += " italic";
  return out;
}

std::string shorten(std::string_view text, std::size_t limit) {
  std::string joined;
  std::size_t chars = 0;
  bool pending_space = false;
  for (std::size_t pos = 0; pos < text.size();) {
    const char32_t c = utf8::next(text, pos);
    if (blank_char(c)) {
      pending_space = !joined.empty();
      continue;
    }
    if (pending_space) {
      joined.push_back(' ');
      ++chars;
      pending_space = false;
    }
    utf8::append(joined, c);
    ++chars;
  }
  if (chars <= limit) return joined;
  std::string out;
  std::size_t pos = 0;
  for (std::size_t i = 0; i < limit; ++i) utf8::append(out, utf8::next(joined, pos));
  out += "\u2026";
  return out;
}

double body_size(std::span<const AnalysedPage> pages) {
  std::vector<double> sizes;
  for (const auto& [index, page] : pages)
    for (const auto& l : page.lines)
      for (const auto& s : l.spans) sizes.push_back(s.size);
  if (sizes.empty()) return 11;
  // Span sizes are finite: the collector drops characters of any other size.
  std::stable_sort(sizes.begin(), sizes.end(), [](double a, double b) { return a < b; });
  return sizes[sizes.size() / 2];
}

std::vector<AnalysedPage> analyze(const quorsel_core::document::Document& doc, std::span<const std::size_t> pages,
                                  const std::function<bool(std::size_t, std::size_t)>& progress) {
  std::vector<AnalysedPage> out;
  for (std::size_t i = 0; i < pages.size(); ++i) {
    if (progress && !progress(i, pages.size())) break;
    auto page = layout::analyze(doc, pages[i], layout::AnalyzeOptions{false, false});
    if (!page) continue;
    out.emplace_back(pages[i], std::move(*page));
  }
  const double body = body_size(out);
  for (auto& [index, page] : out) layout::reassign_headings(page, body);
  return out;
}

std::optional<StyleKey> paragraph_style(std::span<const layout::Line> lines, std::span<const layout::FontStyle> fonts) {
  std::map<StyleKey, std::size_t> totals;
  for (const auto& l : lines)
    for (const auto& s : l.spans) {
      const std::size_t n = visible_chars(s.text);
      if (n == 0) continue;
      StyleKey key;
      key.half_points = half_points_of(s.size);
      if (s.font < fonts.size()) {
        key.font = fonts[s.font].family;
        key.bold = fonts[s.font].bold;
        key.italic = fonts[s.font].italic;
      }
      totals[key] += n;
    }
  std::optional<StyleKey> best;
  std::size_t best_total = 0;
  for (const auto& [key, total] : totals) {
    if (!best || total > best_total || (total == best_total && key.half_points > best->half_points)) {
      best = key;
      best_total = total;
    }
  }
  return best;
}

std::vector<StyleStat> styles(std::span<const AnalysedPage> pages) {
  struct Tally {
    StyleStat stat;
    std::size_t headings = 0;
    std::set<std::size_t> pages;
  };
  std::map<StyleKey, Tally> found;
  for (const auto& [index, page] : pages)
    for (const auto& b : page.blocks) {
      const auto* p = std::get_if<layout::Paragraph>(&b);
      if (!p) continue;
      const auto key = paragraph_style(p->lines, page.fonts);
      if (!key) continue;
      auto [it, fresh] = found.try_emplace(*key);
      Tally& t = it->second;
      if (fresh) {
        t.stat.key = *key;
        t.stat.example = shorten(p->text(), 60);
      }
      ++t.stat.paragraphs;
      t.pages.insert(index);
      if (p->heading) ++t.headings;
    }
  std::vector<StyleStat> out;
  for (auto& [key, t] : found) {
    t.stat.selected = t.headings * 2 > t.stat.paragraphs;
    t.stat.pages = t.pages.size();
    out.push_back(std::move(t.stat));
  }
  std::stable_sort(out.begin(), out.end(), [](const StyleStat& a, const StyleStat& b) {
    if (a.key.half_points != b.key.half_points) return a.key.half_points > b.key.half_points;
    if (a.key.bold != b.key.bold) return a.key.bold;
    if (a.paragraphs != b.paragraphs) return a.paragraphs > b.paragraphs;
    return a.key < b.key;
  });
  std::uint8_t next = 0;
  for (StyleStat& s : out)
    if (s.selected) s.level = next < 6 ? ++next : 6;
  return out;
}

std::vector<quorsel_core::docedit::bookmarks::Heading> headings(
    const quorsel_core::document::Document& doc, std::span<const AnalysedPage> pages,
    std::span<const std::pair<StyleKey, std::uint8_t>> mapping) {
  std::vector<quorsel_core::docedit::bookmarks::Heading> out;
  if (mapping.empty()) return out;
  for (const auto& [index, page] : pages)
    for (const auto& b : page.blocks) {
      const auto* p = std::get_if<layout::Paragraph>(&b);
      if (!p) continue;
      const auto key = paragraph_style(p->lines, page.fonts);
      if (!key) continue;
      const auto entry = std::find_if(mapping.begin(), mapping.end(), [&](const auto& m) { return m.first == *key; });
      if (entry == mapping.end()) continue;
      std::string title = shorten(p->text(), 200);
      if (title.empty()) continue;
      const auto user = quorsel_core::docedit::display_to_user(
          doc, index, quorsel_core::obj::Rect{p->bbox.x0, p->bbox.y0, p->bbox.x1, p->bbox.y1});
      quorsel_core::docedit::bookmarks::Heading h;
      h.title = std::move(title);
      h.level = std::max<std::size_t>(entry->second, 1);
      h.page = index;
      h.left = user.x0;
      h.top = user.y1;
      out.push_back(std::move(h));
    }
  return out;
}

}  // namespace quorsel_export::headings
