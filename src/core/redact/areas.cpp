#include "core/redact/areas.h"

#include <utf8proc.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "core/redact/marks.h"
#include "core/redact/redactor.h"
#include "core/syntax/utf8.h"

namespace quorsel_core::redact {

namespace {

using AreasMatrix = tirven::platform::pdf::Matrix;

AreasMatrix areas_display_ctm(const document::PageInfo& info) {
  namespace pdf = tirven::platform::pdf;
  const auto box = [](const obj::Rect& r) { return pdf::Box{r.x0, r.y0, r.x1, r.y1}; };
  return text::page_geometry(box(info.media_box), box(info.crop_box), info.rotation).ctm;
}

// The bounding box of the four corners mapped by m.
obj::Rect areas_map_box(const AreasMatrix& m, double x0, double y0, double x1, double y1) {
  constexpr double kMax = std::numeric_limits<double>::max();
  obj::Rect out{kMax, kMax, -kMax, -kMax};
  for (const auto& [x, y] : {std::pair{x0, y0}, std::pair{x1, y0}, std::pair{x0, y1}, std::pair{x1, y1}}) {
    const double u = m.a * x + m.c * y + m.e, v = m.b * x + m.d * y + m.f;
    out.x0 = std::min(out.x0, u);
    out.y0 = std::min(out.y0, v);
    out.x1 = std::max(out.x1, u);
    out.y1 = std::max(out.y1, v);
  }
  return out;
}

AreasMatrix areas_inverse(const AreasMatrix& m) {
  const double det = m.a * m.d - m.b * m.c;
  if (det == 0) return {};
  AreasMatrix r;
  r.a = m.d / det;
  r.b = -m.b / det;
  r.c = -m.c / det;
  r.d = m.a / det;
  r.e = (m.c * m.f - m.d * m.e) / det;
  r.f = (m.b * m.e - m.a * m.f) / det;
  return r;
}

// One line: runs of white space to one space, none at the ends.
std::string areas_collapse(std::string_view line) {
  std::string out;
  bool gap = false;
  for (std::size_t pos = 0; pos < line.size();) {
    const std::size_t at = pos;
    const char32_t c = utf8::next(line, pos);
    if (utf8::is_white_space(c)) {
      gap = true;
      continue;
    }
    if (gap && !out.empty()) out += ' ';
    gap = false;
    out.append(line.substr(at, pos - at));
  }
  return out;
}

std::size_t areas_alnum_count(std::string_view s) {
  std::size_t n = 0;
  for (std::size_t pos = 0; pos < s.size() && n < 2;) {
    const char32_t c = utf8::next(s, pos);
    if (text::is_alphabetic(c) || text::is_numeric(c)) ++n;
  }
  return n;
}

bool areas_meet(const text::Box& a, const text::Box& b) {
  return std::min(a.x1, b.x1) > std::max(a.x0, b.x0) && std::min(a.y1, b.y1) > std::max(a.y0, b.y0);
}

std::vector<std::string> areas_words(std::string_view s) {
  std::vector<std::string> out;
  std::string cur;
  for (std::size_t pos = 0; pos < s.size();) {
    const std::size_t at = pos;
    const char32_t c = utf8::next(s, pos);
    if (utf8::is_white_space(c)) {
      if (!cur.empty()) out.push_back(std::move(cur));
      cur.clear();
    } else {
      cur.append(s.substr(at, pos - at));
    }
  }
  if (!cur.empty()) out.push_back(std::move(cur));
  return out;
}

// Scripts written without spaces between words, where one character says as much as a few
// letters of others.
bool areas_unspaced(char32_t c) {
  return (c >= 0x0E00 && c <= 0x0EFF) || (c >= 0x1000 && c <= 0x109F) || (c >= 0x1780 && c <= 0x17FF) ||
         (c >= 0x3040 && c <= 0x30FF) || (c >= 0x3400 && c <= 0x4DBF) || (c >= 0x4E00 && c <= 0x9FFF) ||
         (c >= 0xAC00 && c <= 0xD7AF) || (c >= 0xF900 && c <= 0xFAFF) || (c >= 0x20000 && c <= 0x3FFFF);
}

// A combining mark (a virama, a vowel sign): a letter's part of a syllable.
bool areas_mark(char32_t c) {
  const auto cat = utf8proc_category(static_cast<utf8proc_int32_t>(c));
  return cat == UTF8PROC_CATEGORY_MN || cat == UTF8PROC_CATEGORY_MC || cat == UTF8PROC_CATEGORY_ME;
}

bool areas_names_something(std::string_view s) {
  std::size_t weight = 0;
  for (std::size_t pos = 0; pos < s.size() && weight < 6;) {
    const char32_t c = utf8::next(s, pos);
    if (text::is_alphabetic(c) || text::is_numeric(c) || areas_mark(c)) weight += areas_unspaced(c) ? 3 : 1;
  }
  return weight >= 6;
}

}  // namespace

bool char_under(const text::TextChar& c, const text::Box& rect) {
  if (c.inserted || utf8::is_white_space(c.ch)) return false;
  const double em = c.size > 0 && std::isfinite(c.size) ? c.size : 0;
  text::Box core = c.box;
  if (c.vertical) {
    // An upright glyph in its cell down the column: the middle of the cell, clear of the
    // neighbours' sides.
    core = {c.box.x0 + 0.2 * em, c.box.y0 + 0.05 * em, c.box.x1 - 0.2 * em, c.box.y1 - 0.05 * em};
  } else if (std::fabs(c.dy) < 1e-3) {
    // Display space runs downwards: above the baseline is a smaller y.
    const double s = c.dx >= 0 ? 1 : -1;
    core.y0 = c.origin.y - s * 0.45 * em;
    core.y1 = c.origin.y;
    if (core.y0 > core.y1) std::swap(core.y0, core.y1);
    core.x0 += 0.05 * em;
    core.x1 -= 0.05 * em;
  } else if (std::fabs(c.dx) < 1e-3) {
    const double s = c.dy >= 0 ? 1 : -1;
    core.x0 = c.origin.x + s * 0.45 * em;
    core.x1 = c.origin.x;
    if (core.x0 > core.x1) std::swap(core.x0, core.x1);
    core.y0 += 0.05 * em;
    core.y1 -= 0.05 * em;
  } else {
    core = {c.box.x0 + em / 3, c.box.y0 + em / 3, c.box.x1 - em / 3, c.box.y1 - em / 3};
  }
  return core.x0 < core.x1 && core.y0 < core.y1 && areas_meet(core, rect);
}

std::vector<bool> chars_under(const document::Document& doc, std::size_t page, const text::TextPage& text,
                              const std::vector<obj::Rect>& rects) {
  std::vector<bool> out(text.chars.size(), false);
  const auto* info = doc.page(page);
  if (!info || rects.empty()) return out;
  const AreasMatrix ctm = areas_display_ctm(*info);
  std::vector<text::Box> display;
  for (const auto& r : rects) {
    const obj::Rect d = areas_map_box(ctm, r.x0, r.y0, r.x1, r.y1);
    display.push_back({d.x0, d.y0, d.x1, d.y1});
  }
  std::vector<CutGlyph> cut;
  if (const auto& view = doc.pdf()) cut = cut_glyphs(*view, page, rects);

  // The drawn glyphs' origins in display space, by x for the look-up.
  std::vector<std::pair<double, std::size_t>> by_x;
  std::vector<std::pair<double, double>> origin(cut.size());
  for (std::size_t i = 0; i < cut.size(); ++i) {
    const double x = cut[i].text_x, y = cut[i].text_y;
    origin[i] = {ctm.a * x + ctm.c * y + ctm.e, ctm.b * x + ctm.d * y + ctm.f};
    by_x.emplace_back(origin[i].first, i);
  }
  std::sort(by_x.begin(), by_x.end());
  // Each glyph's first character in drawing order (the extraction numbers glyphs so), matched
  // to the nearest drawn glyph not taken yet: the two runs of one page place them alike, and a
  // glyph drawn twice in one place pairs in order.
  std::vector<std::size_t> firsts;
  for (std::size_t i = 0; i < text.chars.size(); ++i)
    if (text.chars[i].glyph > 0 && text.chars[i].index_in_glyph == 0) firsts.push_back(i);
  std::stable_sort(firsts.begin(), firsts.end(),
                   [&](std::size_t a, std::size_t b) { return text.chars[a].glyph < text.chars[b].glyph; });
  std::vector<bool> taken(cut.size(), false);
  std::unordered_map<std::int32_t, bool> by_outline;  // glyph number: its outline's verdict
  for (const std::size_t i : firsts) {
    const text::TextChar& c = text.chars[i];
    const double em = std::isfinite(c.size) ? c.size : 0;
    const double tol = std::max(0.02, 0.1 * em);
    auto it = std::lower_bound(by_x.begin(), by_x.end(), std::pair{c.origin.x - tol, std::size_t{0}});
    std::optional<std::size_t> best;
    double best_d = tol;
    for (; it != by_x.end() && it->first <= c.origin.x + tol; ++it) {
      if (taken[it->second]) continue;
      const double d = std::hypot(origin[it->second].first - c.origin.x, origin[it->second].second - c.origin.y);
      if (d < best_d) {
        best_d = d;
        best = it->second;
      }
    }
    if (!best) continue;
    taken[*best] = true;
    if (auto v = outline_under(cut[*best], rects)) by_outline.emplace(c.glyph, *v);
  }

  for (std::size_t i = 0; i < text.chars.size(); ++i) {
    const text::TextChar& c = text.chars[i];
    if (c.inserted || utf8::is_white_space(c.ch)) continue;
    if (auto v = by_outline.find(c.glyph); c.glyph > 0 && v != by_outline.end()) {
      out[i] = v->second;
      continue;
    }
    for (const auto& r : display)
      if (char_under(c, r)) {
        out[i] = true;
        break;
      }
  }
  return out;
}

UnderMarks under_marks(const document::Document& doc) {
  UnderMarks out;
  std::unordered_set<std::string> seen, overlay, phrases;
  for (std::size_t page = 0; page < doc.page_count(); ++page) {
    const auto* info = doc.page(page);
    if (!info) continue;
    const auto marks = marks_on_page(doc, page);
    if (marks.empty()) continue;
    for (const auto& mark : marks) {
      for (const auto& r : mark.rects)
        out.areas.push_back({page, {std::min(r.x0, r.x1), std::min(r.y0, r.y1), std::max(r.x0, r.x1), std::max(r.y0, r.y1)}});
      for (auto& w : areas_words(mark.appearance.overlay_text))
        if (overlay.insert(w).second) out.overlay_words.push_back(std::move(w));
    }
    const auto text = text::extract(doc, page);
    if (!text) continue;
    const AreasMatrix ctm = areas_display_ctm(*info);
    for (const auto& mark : marks) {
      // The mark's words in reading order, each character once however many of its
      // rectangles it lies under.
      std::vector<bool> picked(text->chars.size(), false);
      for (const auto& r : mark.rects) {
        const obj::Rect d = areas_map_box(ctm, r.x0, r.y0, r.x1, r.y1);
        for (std::size_t i = 0; i < text->chars.size(); ++i)
          if (char_under(text->chars[i], {d.x0, d.y0, d.x1, d.y1})) picked[i] = true;
      }
      std::vector<std::string> words;
      std::string cur, phrase;
      for (std::size_t i = 0; i <= text->chars.size(); ++i) {
        if (i < text->chars.size() && picked[i]) {
          utf8::append(cur, text->chars[i].ch);
          continue;
        }
        if (!cur.empty()) words.push_back(std::move(cur));
        cur.clear();
      }
      for (const auto& w : words) phrase += (phrase.empty() ? "" : " ") + w;
      if (areas_names_something(phrase) && phrases.insert(phrase).second)
        out.phrases.push_back({page, std::move(phrase)});
      std::vector<std::string> sentence;
      auto flush = [&] {
        if (sentence.size() >= 3) {
          std::string joined;
          for (const auto& w : sentence) joined += (joined.empty() ? "" : " ") + w;
          if (seen.insert(joined).second) out.sequences.push_back({page, std::move(joined)});
        }
        sentence.clear();
      };
      for (auto& w : words) {
        const char last = w.back();
        sentence.push_back(std::move(w));
        if (last == '.' || last == '!' || last == '?') flush();
      }
      flush();
    }
  }
  return out;
}

std::vector<obj::Rect> text_areas(const document::Document& doc, std::size_t page, const text::TextPage& text,
                                  std::size_t first, std::size_t end) {
  std::vector<obj::Rect> out;
  const auto* info = doc.page(page);
  if (!info) return out;
  const AreasMatrix inv = areas_inverse(areas_display_ctm(*info));
  for (const auto& b : text.rects(first, end)) {
    const obj::Rect r = areas_map_box(inv, b.x0, b.y0, b.x1, b.y1);
    if ((r.x1 - r.x0) * (r.y1 - r.y0) > 0) out.push_back(r);
  }
  return out;
}

std::vector<std::string> text_under_marks(const document::Document& doc) {
  std::vector<std::string> out;
  std::unordered_set<std::string> seen;
  for (std::size_t page = 0; page < doc.page_count(); ++page) {
    const auto* info = doc.page(page);
    if (!info) continue;
    const auto marks = marks_on_page(doc, page);
    if (marks.empty()) continue;
    const auto text = text::extract(doc, page);
    if (!text) continue;
    const AreasMatrix ctm = areas_display_ctm(*info);
    for (const auto& mark : marks)
      for (const auto& r : mark.rects) {
        const obj::Rect d = areas_map_box(ctm, r.x0, r.y0, r.x1, r.y1);
        const std::string under = text->text_in_area({d.x0, d.y0, d.x1, d.y1});
        for (std::size_t start = 0; start <= under.size();) {
          std::size_t stop = under.find('\n', start);
          if (stop == std::string::npos) stop = under.size();
          std::string_view line(under.data() + start, stop - start);
          if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
          std::string kept = areas_collapse(line);
          if (areas_alnum_count(kept) >= 2 && seen.insert(kept).second) out.push_back(std::move(kept));
          start = stop + 1;
        }
      }
  }
  return out;
}

}  // namespace quorsel_core::redact
