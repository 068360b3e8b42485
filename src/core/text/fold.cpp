#include "core/text/fold.h"

#include <utf8proc.h>

#include <algorithm>
#include <array>

#include "core/syntax/utf8.h"

namespace quorsel_core::text {

namespace {

// Letters with a stroke or bar have no decomposition: read as their base when marks are ignored.
char32_t fold_stroke_base(char32_t c) noexcept {
  switch (c) {
    case 0x00D8: return U'O';
    case 0x00F8: return U'o';
    case 0x0110: return U'D';
    case 0x0111: return U'd';
    case 0x0126: return U'H';
    case 0x0127: return U'h';
    case 0x0141: return U'L';
    case 0x0142: return U'l';
    case 0x0166: return U'T';
    case 0x0167: return U't';
    default: return c;
  }
}

int fold_combining_class(char32_t c) noexcept {
  if (c < 0x300) return 0;
  return utf8proc_get_property(static_cast<utf8proc_int32_t>(c))->combining_class;
}

// One utf8proc decomposition of `c` appended to `out`; `c` itself when utf8proc refuses it.
void fold_decompose(char32_t c, utf8proc_option_t options, std::u32string& out) {
  std::array<utf8proc_int32_t, 32> buf{};
  int boundclass = 0;
  const utf8proc_ssize_t n =
      utf8proc_decompose_char(static_cast<utf8proc_int32_t>(c), buf.data(), buf.size(), options, &boundclass);
  if (n < 0) {
    out.push_back(c);
    return;
  }
  if (static_cast<std::size_t>(n) <= buf.size()) {
    for (utf8proc_ssize_t i = 0; i < n; ++i) out.push_back(static_cast<char32_t>(buf[static_cast<std::size_t>(i)]));
    return;
  }
  std::vector<utf8proc_int32_t> large(static_cast<std::size_t>(n));
  const utf8proc_ssize_t m = utf8proc_decompose_char(static_cast<utf8proc_int32_t>(c), large.data(), n, options, &boundclass);
  for (utf8proc_ssize_t i = 0; i < std::min(m, n); ++i) out.push_back(static_cast<char32_t>(large[static_cast<std::size_t>(i)]));
}

// Puts each run of marks in canonical order (stable by combining class), moving their sources along.
void fold_reorder(Folded& f) {
  const std::size_t n = f.chars.size();
  for (std::size_t i = 1; i < n; ++i) {
    const int cc = fold_combining_class(f.chars[i]);
    if (cc == 0) continue;
    for (std::size_t k = i; k > 0; --k) {
      const int before = fold_combining_class(f.chars[k - 1]);
      if (before <= cc) break;
      std::swap(f.chars[k - 1], f.chars[k]);
      std::swap(f.from[k - 1], f.from[k]);
    }
  }
}

bool fold_line_break(char32_t c) noexcept { return c == U'\n' || c == U'\r' || c == 0x2028 || c == 0x2029; }

bool fold_word_char(char32_t c) noexcept { return is_alphabetic(c) || is_numeric(c); }

template <class Get>
Folded fold_impl(std::size_t n, Get get, const FoldOptions& o) {
  Folded out;
  out.chars.reserve(n + n / 8);
  out.from.reserve(n + n / 8);
  bool marks = false;
  for (std::size_t i = 0; i < n; ++i) {
    const char32_t c = get(i);
    if (is_white_space(c)) {
      if (o.collapse_white_space && !out.chars.empty() && out.chars.back() == U' ') continue;
      out.chars.push_back(U' ');
      out.from.push_back(static_cast<std::uint32_t>(i));
      continue;
    }
    if (o.line_hyphens != FoldOptions::LineHyphens::AsDrawn && is_line_hyphen(c) && i > 0 &&
        is_alphabetic(get(i - 1))) {
      std::size_t j = i + 1;
      bool broken = false;
      while (j < n && is_white_space(get(j))) broken |= fold_line_break(get(j++));
      if (broken && j < n && is_alphabetic(get(j))) {
        if (o.line_hyphens == FoldOptions::LineHyphens::JoinKeepingHyphen) {
          out.chars.push_back(U'-');
          out.from.push_back(static_cast<std::uint32_t>(i));
        }
        i = j - 1;
        continue;
      }
    }
    const std::size_t before = out.chars.size();
    fold_char(c, o.case_sensitive, o.ignore_marks, out.chars);
    for (std::size_t k = before; k < out.chars.size(); ++k) {
      out.from.push_back(static_cast<std::uint32_t>(i));
      marks |= out.chars[k] >= 0x300;
    }
  }
  if (marks) fold_reorder(out);
  return out;
}

}  // namespace

bool is_line_hyphen(char32_t c) noexcept { return c == U'-' || c == 0x00AD || c == 0x2010 || c == 0x2011; }

namespace {

void fold_uncached(char32_t c, bool case_sensitive, bool ignore_marks, std::u32string& out);

// Folds of recent characters, per thread: a page's text uses few distinct ones, and each costs
// two decompositions otherwise.
struct FoldCacheEntry {
  char32_t key = 0;  // the character and the options, 0 for none
  std::uint8_t size = 0;
  std::array<char32_t, 3> chars{};
};
constexpr std::size_t kFoldCacheSize = 1024;

}  // namespace

void fold_char(char32_t c, bool case_sensitive, bool ignore_marks, std::u32string& out) {
  if (c < 0x80) {
    out.push_back(!case_sensitive && c >= U'A' && c <= U'Z' ? c + (U'a' - U'A') : c);
    return;
  }
  thread_local std::array<FoldCacheEntry, kFoldCacheSize> cache;
  const char32_t key = (c << 2 | (case_sensitive ? 2u : 0u) | (ignore_marks ? 1u : 0u)) + 1;
  FoldCacheEntry& e = cache[(c ^ (c >> 10) ^ (key & 3)) % kFoldCacheSize];
  if (e.key == key) {
    out.append(e.chars.data(), e.size);
    return;
  }
  const std::size_t before = out.size();
  fold_uncached(c, case_sensitive, ignore_marks, out);
  const std::size_t n = out.size() - before;
  if (n <= e.chars.size()) {
    e.key = key;
    e.size = static_cast<std::uint8_t>(n);
    std::copy(out.begin() + static_cast<std::ptrdiff_t>(before), out.end(), e.chars.begin());
  }
}

namespace {

void fold_uncached(char32_t c, bool case_sensitive, bool ignore_marks, std::u32string& out) {
  if (ignore_marks) c = fold_stroke_base(c);
  // The dot of the capital İ is the lower-case i's own, no accent: the Turkic folding.
  if (!case_sensitive && c == 0x0130) {
    out.push_back(U'i');
    return;
  }
  unsigned options = UTF8PROC_DECOMPOSE | UTF8PROC_IGNORE;
  if (!case_sensitive) options |= UTF8PROC_COMPAT;
  if (ignore_marks) options |= UTF8PROC_STRIPMARK;
  if (case_sensitive) {
    fold_decompose(c, static_cast<utf8proc_option_t>(options), out);
    return;
  }
  // Decomposed and stripped before case folding, so that a mark that folds to a letter
  // (the iota subscript) is dropped with the other marks.
  std::array<utf8proc_int32_t, 32> first{};
  int boundclass = 0;
  const utf8proc_ssize_t n = utf8proc_decompose_char(static_cast<utf8proc_int32_t>(c), first.data(), first.size(),
                                                     static_cast<utf8proc_option_t>(options), &boundclass);
  if (n < 0 || static_cast<std::size_t>(n) > first.size()) {
    fold_decompose(c, static_cast<utf8proc_option_t>(options | UTF8PROC_CASEFOLD), out);
    return;
  }
  for (std::size_t k = 0; k < static_cast<std::size_t>(n); ++k) {
    const auto d = static_cast<char32_t>(first[k]);
    if (d < 0x80) {
      out.push_back(d >= U'A' && d <= U'Z' ? d + (U'a' - U'A') : d);
    } else {
      fold_decompose(d, static_cast<utf8proc_option_t>(options | UTF8PROC_CASEFOLD), out);
    }
  }
}

}  // namespace

Folded fold(std::span<const char32_t> chars, const FoldOptions& options) {
  return fold_impl(chars.size(), [&](std::size_t i) { return chars[i]; }, options);
}

Folded fold(std::span<const TextChar> chars, const FoldOptions& options) {
  return fold_impl(chars.size(), [&](std::size_t i) { return chars[i].ch; }, options);
}

std::u32string fold_query(std::string_view query, const FoldOptions& options) {
  std::u32string q;
  q.reserve(query.size());
  for (std::size_t pos = 0; pos < query.size();) q.push_back(utf8::next(query, pos));
  std::size_t first = 0, last = q.size();
  while (first < last && is_white_space(q[first])) ++first;
  while (last > first && is_white_space(q[last - 1])) --last;
  FoldOptions as_typed = options;
  as_typed.line_hyphens = FoldOptions::LineHyphens::AsDrawn;
  return fold(std::span<const char32_t>(q.data() + first, last - first), as_typed).chars;
}

FoldOptions::LineHyphens line_hyphens_for(std::string_view query) noexcept {
  for (std::size_t pos = 0; pos < query.size();)
    if (is_line_hyphen(utf8::next(query, pos))) return FoldOptions::LineHyphens::JoinKeepingHyphen;
  return FoldOptions::LineHyphens::Join;
}

std::vector<Range> match(const Folded& hay, std::u32string_view needle, bool whole_words) {
  std::vector<Range> out;
  const std::size_t m = needle.size(), n = hay.chars.size();
  if (m == 0 || m > n) return out;
  const std::u32string_view h(hay.chars);
  const bool word_first = fold_word_char(needle.front()), word_last = fold_word_char(needle.back());
  for (std::size_t pos = h.find(needle); pos != std::u32string_view::npos; pos = h.find(needle, pos)) {
    const std::size_t end = pos + m;
    const bool starts = pos == 0 || hay.from[pos - 1] != hay.from[pos];
    const bool ends = end == n || (hay.from[end] != hay.from[end - 1] && !is_combining_mark(h[end]));
    const bool words = !whole_words || ((!word_first || pos == 0 || !fold_word_char(h[pos - 1])) &&
                                        (!word_last || end == n || !fold_word_char(h[end])));
    if (!(starts && ends && words)) {
      ++pos;
      continue;
    }
    std::uint32_t lo = hay.from[pos], hi = hay.from[pos];
    for (std::size_t k = pos + 1; k < end; ++k) {
      lo = std::min(lo, hay.from[k]);
      hi = std::max(hi, hay.from[k]);
    }
    out.push_back(Range{lo, std::size_t{hi} + 1});
    pos = end;
  }
  return out;
}

}  // namespace quorsel_core::text
