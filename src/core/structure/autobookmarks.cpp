#include "core/structure/autobookmarks.h"

#include <utf8proc.h>

#include <algorithm>
#include <cmath>

#include "core/document/document.h"
#include "core/structure/docedit.h"
#include "core/syntax/utf8.h"
#include "core/text/text.h"

namespace quorsel_core::docedit::bookmarks {

namespace {

using navedit::Bookmark;
using navedit::Target;

std::u32string code_points(std::string_view s) {
  std::u32string out;
  for (std::size_t pos = 0; pos < s.size();) out += utf8::next(s, pos);
  return out;
}

std::string utf8_of(std::u32string_view s) {
  std::string out;
  for (char32_t c : s) utf8::append(out, c);
  return out;
}

bool is_alnum(char32_t c) { return text::is_alphabetic(c) || text::is_numeric(c); }

char32_t simple_upper(char32_t c) { return static_cast<char32_t>(utf8proc_toupper(static_cast<utf8proc_int32_t>(c))); }
char32_t simple_lower(char32_t c) { return static_cast<char32_t>(utf8proc_tolower(static_cast<utf8proc_int32_t>(c))); }

// The unconditional full mappings that lengthen the text; the rest map one to one.
void append_upper(std::u32string& out, char32_t c) {
  switch (c) {
    case U'ß': out += U"SS"; return;
    case U'ŉ': out += U"\u02bcN"; return;
    case U'\ufb00': out += U"FF"; return;
    case U'\ufb01': out += U"FI"; return;
    case U'\ufb02': out += U"FL"; return;
    case U'\ufb03': out += U"FFI"; return;
    case U'\ufb04': out += U"FFL"; return;
    case U'\ufb05':
    case U'\ufb06': out += U"ST"; return;
    default: out += simple_upper(c);
  }
}

void append_lower(std::u32string& out, std::u32string_view s, std::size_t i) {
  const char32_t c = s[i];
  if (c == U'İ') {
    out += U"i\u0307";
    return;
  }
  // A capital sigma that ends a word is the final form.
  if (c == U'Σ' && i > 0 && text::is_alphabetic(s[i - 1]) && (i + 1 == s.size() || !text::is_alphabetic(s[i + 1]))) {
    out += U'ς';
    return;
  }
  out += simple_lower(c);
}

std::u32string upper32(std::u32string_view s) {
  std::u32string out;
  for (char32_t c : s) append_upper(out, c);
  return out;
}

std::u32string lower32(std::u32string_view s) {
  std::u32string out;
  for (std::size_t i = 0; i < s.size(); ++i) append_lower(out, s, i);
  return out;
}

// The first character to upper case, the rest unchanged.
std::u32string capitalise(std::u32string_view s) {
  if (s.empty()) return {};
  std::u32string out;
  append_upper(out, s[0]);
  out += s.substr(1);
  return out;
}

std::string collapse(std::string_view s) {
  std::string out;
  std::size_t pos = 0;
  bool gap = false;
  while (pos < s.size()) {
    const std::size_t at = pos;
    const char32_t c = utf8::next(s, pos);
    if (utf8::is_white_space(c)) {
      gap = !out.empty();
      continue;
    }
    if (gap) out += ' ';
    gap = false;
    out.append(s.substr(at, pos - at));
  }
  return out;
}

bool ascii_iequal(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

}  // namespace

std::string to_upper(std::string_view text) { return utf8_of(upper32(code_points(text))); }
std::string to_lower(std::string_view text) { return utf8_of(lower32(code_points(text))); }

std::string change_case(std::string_view text) {
  std::string out;
  std::size_t start = 0;
  for (;;) {
    const std::size_t sp = text.find(' ', start);
    const std::string_view piece = text.substr(start, sp == std::string_view::npos ? std::string_view::npos : sp - start);
    const std::u32string cps = code_points(piece);
    if (!cps.empty()) {
      std::u32string word;
      append_upper(word, cps[0]);
      word += lower32(std::u32string_view(cps).substr(1));
      out += utf8_of(word);
    }
    if (sp == std::string_view::npos) break;
    out += ' ';
    start = sp + 1;
  }
  return out;
}

std::optional<std::vector<Heading>> headings_from_search(const document::Document& doc,
                                                         std::span<const std::size_t> pages,
                                                         std::span<const SearchLevel> rules,
                                                         const std::atomic<bool>* cancel, const Progress& progress) {
  std::vector<Heading> out;
  std::size_t done = 0;
  for (const std::size_t page : pages) {
    if (cancel && cancel->load(std::memory_order_relaxed)) return std::nullopt;
    auto tp = text::extract(doc, page);
    if (tp) {
      const std::vector<text::Line> lines = tp->lines();
      // The first line holding each character, built once per page; an empty line holds its
      // own start position.
      std::vector<std::size_t> owner(tp->chars.size() + 1, lines.size());
      for (std::size_t l = 0; l < lines.size(); ++l) {
        const std::size_t start = std::min(lines[l].start, tp->chars.size());
        const std::size_t end = std::min(lines[l].end, tp->chars.size());
        if (start == end && owner[start] == lines.size()) owner[start] = l;
        for (std::size_t i = start; i < end; ++i)
          if (owner[i] == lines.size()) owner[i] = l;
      }
      std::vector<std::size_t> used;
      for (const SearchLevel& rule : rules) {
        if (utf8::trim_white_space(rule.text).empty()) continue;
        const text::FindOptions opts{rule.match_case, rule.whole_words, false};
        used.clear();
        for (const text::Range& m : text::find_in_chars(tp->chars, rule.text, opts)) {
          const std::size_t l = owner[std::min(m.start, tp->chars.size())];
          if (l == lines.size() || std::find(used.begin(), used.end(), l) != used.end()) continue;
          used.push_back(l);
          const auto rects = tp->rects(lines[l].start, lines[l].end);
          if (rects.empty()) continue;
          const text::Box& r = rects.front();
          const obj::Rect user = docedit::display_to_user(doc, page, obj::Rect{r.x0, r.y0, r.x1, r.y1});
          Heading h;
          h.title = std::string(utf8::trim_white_space(lines[l].text));
          h.level = std::max<std::size_t>(rule.level, 1);
          h.page = page;
          h.left = user.x0;
          h.top = user.y1;
          out.push_back(std::move(h));
        }
      }
    }
    ++done;
    if (progress) progress(done, pages.size());
  }
  sort_headings(out);
  return out;
}

void sort_headings(std::vector<Heading>& headings) {
  std::stable_sort(headings.begin(), headings.end(), [](const Heading& a, const Heading& b) {
    if (a.page != b.page) return a.page < b.page;
    if (std::isnan(a.top) || std::isnan(b.top)) return false;
    if (a.top != b.top) return a.top > b.top;
    return a.left < b.left;  // false when either is not a number
  });
}

std::vector<Heading> clean(std::vector<Heading> headings, const CleanOptions& options) {
  std::vector<std::string> stops;
  for (const auto& w : options.stop_words) {
    std::string s = to_lower(utf8::trim_white_space(w));
    if (!s.empty()) stops.push_back(std::move(s));
  }
  std::vector<Heading> out;
  for (Heading& h : headings) {
    std::string title = collapse(h.title);
    if (options.strip_non_alnum) {
      std::u32string kept;
      for (char32_t c : code_points(title))
        if (is_alnum(c) || utf8::is_white_space(c)) kept += c;
      title = collapse(utf8_of(kept));
    }
    if (title.empty()) continue;
    if (!stops.empty()) {
      const std::string lower = to_lower(title);
      std::vector<std::string> words;
      std::u32string word;
      for (char32_t c : code_points(lower)) {
        if (is_alnum(c)) {
          word += c;
        } else if (!word.empty()) {
          words.push_back(utf8_of(word));
          word.clear();
        }
      }
      if (!word.empty()) words.push_back(utf8_of(word));
      const bool stopped = std::any_of(stops.begin(), stops.end(), [&](const std::string& s) {
        if (std::find(words.begin(), words.end(), s) != words.end()) return true;
        return s.find(' ') != std::string::npos && lower.find(s) != std::string::npos;
      });
      if (stopped) continue;
    }
    switch (options.case_) {
      case TitleCase::AsIs: break;
      case TitleCase::Upper: title = to_upper(title); break;
      case TitleCase::Lower: title = to_lower(title); break;
      case TitleCase::Title: title = change_case(title); break;
      case TitleCase::Sentence: title = utf8_of(capitalise(lower32(code_points(title)))); break;
    }
    title = options.prefix + title + options.suffix;
    if (options.no_consecutive_duplicates && !out.empty() && ascii_iequal(out.back().title, title)) continue;
    h.title = std::move(title);
    out.push_back(std::move(h));
  }
  return out;
}

std::vector<std::size_t> depths(const std::vector<Heading>& headings) {
  std::vector<std::size_t> out;
  std::vector<std::size_t> stack;
  out.reserve(headings.size());
  for (const Heading& h : headings) {
    while (!stack.empty() && stack.back() >= h.level) stack.pop_back();
    out.push_back(stack.size());
    stack.push_back(h.level);
  }
  return out;
}

std::vector<Bookmark> nest(const std::vector<Heading>& headings, std::span<const LevelStyle> styles) {
  const std::vector<std::size_t> d = depths(headings);
  std::vector<Bookmark> out;
  for (std::size_t i = 0; i < headings.size(); ++i) {
    const Heading& h = headings[i];
    const std::size_t slot = h.level == 0 ? 0 : h.level - 1;
    const LevelStyle style = slot < styles.size() ? styles[slot] : LevelStyle{};
    Bookmark b = Bookmark::create(h.title, Target{Target::Page{h.page, h.left, h.top, std::nullopt}});
    b.bold = style.bold;
    b.italic = style.italic;
    b.color = style.color;
    // No deeper than the outline keeps.
    const std::size_t depth = std::min(d[i], navedit::kMaxLevels - 1);
    std::vector<Bookmark>* list = &out;
    for (std::size_t k = 0; k < depth && !list->empty(); ++k) list = &list->back().children;
    list->push_back(std::move(b));
  }
  return out;
}

std::vector<Bookmark> combine(std::vector<Bookmark> existing, std::vector<Bookmark> added, InsertMode mode) {
  switch (mode) {
    case InsertMode::Replace: return added;
    case InsertMode::After:
      existing.insert(existing.end(), std::make_move_iterator(added.begin()), std::make_move_iterator(added.end()));
      return existing;
    case InsertMode::Before:
      added.insert(added.end(), std::make_move_iterator(existing.begin()), std::make_move_iterator(existing.end()));
      return added;
  }
  return added;
}

}  // namespace quorsel_core::docedit::bookmarks
