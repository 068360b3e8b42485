#include "core/compare/compare.h"

#include <algorithm>
#include <unordered_map>
#include <utility>

#include "core/text/text.h"

namespace quorsel_core::compare {

namespace {

// One UTF-8 character at `i`: its value and length; a stray byte counts alone.
std::pair<char32_t, std::size_t> next_char_at(std::string_view s, std::size_t i) {
  const auto b = static_cast<unsigned char>(s[i]);
  std::size_t len = b < 0x80 ? 1 : (b >> 5) == 6 ? 2 : (b >> 4) == 14 ? 3 : (b >> 3) == 30 ? 4 : 0;
  if (len == 0 || i + len > s.size()) return {0xFFFD, 1};
  if (len == 1) return {b, 1};
  char32_t c = b & (0x7F >> len);
  for (std::size_t k = 1; k < len; ++k) {
    const auto t = static_cast<unsigned char>(s[i + k]);
    if ((t >> 6) != 2) return {0xFFFD, 1};
    c = (c << 6) | (t & 0x3F);
  }
  return {c, len};
}

// The linear-space search: the forward and the backward search meet in a middle snake,
// and the two halves around it are solved the same way.
class MiddleSnakeDiff {
 public:
  MiddleSnakeDiff(std::span<const std::uint32_t> a, std::span<const std::uint32_t> b,
                  const std::function<bool()>* keep_going)
      : a_(a), b_(b), off_(static_cast<std::ptrdiff_t>(a.size() + b.size()) + 1),
        vf_(2 * (a.size() + b.size()) + 3, 0), vb_(2 * (a.size() + b.size()) + 3, 0),
        go_(keep_going && *keep_going ? keep_going : nullptr) {}

  // Nothing when the caller asked to stop.
  std::optional<std::vector<Edit>> run() {
    if (go_ && !(*go_)()) return std::nullopt;
    std::size_t a0 = 0, a1 = a_.size(), b0 = 0, b1 = b_.size();
    trim(a0, a1, b0, b1);
    if (a0 == a1 || b0 == b1) {
      straight(a0, a1, b0, b1);
      return std::move(out_);
    }
    Snake s;
    if (!middle(a0, a1, b0, b1, kMaxEdits, s)) {
      if (stopped_) return std::nullopt;
      straight(a0, a1, b0, b1);
      return std::move(out_);
    }
    split(a0, a1, b0, b1, s);
    if (stopped_) return std::nullopt;
    return std::move(out_);
  }

 private:
  struct Snake {
    std::size_t x = 0, y = 0, u = 0, v = 0;  // from (x, y) to (u, v) along one diagonal
    std::size_t d = 0;
  };

  void trim(std::size_t& a0, std::size_t& a1, std::size_t& b0, std::size_t& b1) const {
    while (a0 < a1 && b0 < b1 && a_[a0] == b_[b0]) ++a0, ++b0;
    while (a0 < a1 && b0 < b1 && a_[a1 - 1] == b_[b1 - 1]) --a1, --b1;
  }

  // Everything of [a0, a1) deleted, then everything of [b0, b1) inserted.
  void straight(std::size_t a0, std::size_t a1, std::size_t b0, std::size_t b1) {
    for (std::size_t i = a0; i < a1; ++i) out_.push_back(Edit{-1, i});
    for (std::size_t j = b0; j < b1; ++j) out_.push_back(Edit{+1, j});
  }

  void solve(std::size_t a0, std::size_t a1, std::size_t b0, std::size_t b1) {
    if (stopped_) return;
    trim(a0, a1, b0, b1);
    if (a0 == a1 || b0 == b1) {
      straight(a0, a1, b0, b1);
      return;
    }
    Snake s;
    // Without a limit a snake is always found; false means the caller asked to stop.
    if (!middle(a0, a1, b0, b1, a1 - a0 + b1 - b0, s)) return;
    split(a0, a1, b0, b1, s);
  }

  // Asks the caller every 64 steps of a search: often enough to stop within milliseconds,
  // rarely enough to cost nothing.
  bool stop_now() {
    if (!stopped_ && go_ && (++ticks_ & 63u) == 0 && !(*go_)()) stopped_ = true;
    return stopped_;
  }

  void split(std::size_t a0, std::size_t a1, std::size_t b0, std::size_t b1, const Snake& s) {
    solve(a0, s.x, b0, s.y);
    solve(s.u, a1, s.v, b1);
  }

  std::ptrdiff_t& F(std::ptrdiff_t k) { return vf_[static_cast<std::size_t>(k + off_)]; }
  std::ptrdiff_t& B(std::ptrdiff_t k) { return vb_[static_cast<std::size_t>(k + off_)]; }

  // The middle snake of a path of at most `limit` edits; false when there is none.
  bool middle(std::size_t a0, std::size_t a1, std::size_t b0, std::size_t b1, std::size_t limit,
              Snake& out) {
    const auto n = static_cast<std::ptrdiff_t>(a1 - a0), m = static_cast<std::ptrdiff_t>(b1 - b0);
    const std::ptrdiff_t delta = n - m;
    const bool odd = (delta & 1) != 0;
    const auto lim = static_cast<std::ptrdiff_t>(limit);
    F(1) = 0;
    B(1) = 0;
    for (std::ptrdiff_t d = 0; 2 * d - 1 <= lim; ++d) {
      if (stop_now()) return false;
      for (std::ptrdiff_t k = -d; k <= d; k += 2) {
        std::ptrdiff_t x = (k == -d || (k != d && F(k - 1) < F(k + 1))) ? F(k + 1) : F(k - 1) + 1;
        std::ptrdiff_t y = x - k;
        const std::ptrdiff_t sx = x, sy = y;
        while (x < n && y < m && a_[a0 + static_cast<std::size_t>(x)] == b_[b0 + static_cast<std::size_t>(y)]) ++x, ++y;
        F(k) = x;
        const std::ptrdiff_t kr = delta - k;
        if (odd && kr >= -(d - 1) && kr <= d - 1 && x + B(kr) >= n) {
          out = Snake{a0 + static_cast<std::size_t>(sx), b0 + static_cast<std::size_t>(sy),
                      a0 + static_cast<std::size_t>(x), b0 + static_cast<std::size_t>(y),
                      static_cast<std::size_t>(2 * d - 1)};
          return true;
        }
      }
      if (2 * d > lim) break;
      for (std::ptrdiff_t k = -d; k <= d; k += 2) {
        std::ptrdiff_t x = (k == -d || (k != d && B(k - 1) < B(k + 1))) ? B(k + 1) : B(k - 1) + 1;
        std::ptrdiff_t y = x - k;
        const std::ptrdiff_t sx = x, sy = y;
        while (x < n && y < m &&
               a_[a1 - 1 - static_cast<std::size_t>(x)] == b_[b1 - 1 - static_cast<std::size_t>(y)])
          ++x, ++y;
        B(k) = x;
        const std::ptrdiff_t kf = delta - k;
        if (!odd && kf >= -d && kf <= d && F(kf) + x >= n) {
          out = Snake{a1 - static_cast<std::size_t>(x), b1 - static_cast<std::size_t>(y),
                      a1 - static_cast<std::size_t>(sx), b1 - static_cast<std::size_t>(sy),
                      static_cast<std::size_t>(2 * d)};
          return true;
        }
      }
    }
    return false;
  }

  std::span<const std::uint32_t> a_, b_;
  std::ptrdiff_t off_;
  std::vector<std::ptrdiff_t> vf_, vb_;
  std::vector<Edit> out_;
  const std::function<bool()>* go_;
  std::uint32_t ticks_ = 0;
  bool stopped_ = false;
};

// Within each stretch of edits with no shared word between them, deletions come first.
void deletions_first(std::vector<Edit>& script) {
  std::size_t x = 0, y = 0, start = 0;
  for (std::size_t i = 0; i <= script.size(); ++i) {
    bool shared = i == script.size();
    if (!shared) {
      const Edit& e = script[i];
      const std::size_t skip = e.dir < 0 ? e.index - x : e.index - y;
      shared = skip > 0;
      x += skip, y += skip;
      (e.dir < 0 ? x : y) += 1;
    }
    if (shared) {
      std::stable_partition(script.begin() + static_cast<std::ptrdiff_t>(start),
                            script.begin() + static_cast<std::ptrdiff_t>(i),
                            [](const Edit& e) { return e.dir < 0; });
      start = i;
    }
  }
}

}  // namespace

std::vector<std::string_view> split_words(std::string_view text) {
  std::vector<std::string_view> out;
  std::size_t start = std::string_view::npos;
  for (std::size_t i = 0; i < text.size();) {
    const auto [c, len] = next_char_at(text, i);
    if (text::is_white_space(c)) {
      if (start != std::string_view::npos) out.push_back(text.substr(start, i - start));
      start = std::string_view::npos;
    } else if (start == std::string_view::npos) {
      start = i;
    }
    i += len;
  }
  if (start != std::string_view::npos) out.push_back(text.substr(start));
  return out;
}

namespace {

// The word list, asking `after_page` after each page: nothing once it answers false.
std::expected<std::optional<std::vector<Word>>, Error> words_asking(const document::Document& doc,
                                                                    const std::function<bool()>& after_page) {
  std::vector<Word> out;
  for (std::size_t p = 0; p < doc.page_count(); ++p) {
    auto page = text::extract(doc, p);
    if (!page) return std::unexpected(page.error());
    const std::string t = page->text();
    for (std::string_view w : split_words(t)) out.push_back(Word{std::string(w), p});
    if (after_page && !after_page()) return std::nullopt;
  }
  return out;
}

}  // namespace

std::expected<std::vector<Word>, Error> words(const document::Document& doc) {
  auto out = words_asking(doc, {});
  if (!out) return std::unexpected(out.error());
  return std::move(**out);
}

std::optional<std::vector<Edit>> myers(std::span<const std::string_view> old_words,
                                       std::span<const std::string_view> new_words,
                                       const std::function<bool()>& keep_going) {
  // Words become small numbers first, so the search compares integers.
  std::unordered_map<std::string_view, std::uint32_t> ids;
  ids.reserve(old_words.size() + new_words.size());
  auto number = [&](std::span<const std::string_view> list) {
    std::vector<std::uint32_t> out;
    out.reserve(list.size());
    for (std::string_view w : list)
      out.push_back(ids.try_emplace(w, static_cast<std::uint32_t>(ids.size())).first->second);
    return out;
  };
  const auto a = number(old_words);
  const auto b = number(new_words);
  auto script = MiddleSnakeDiff(a, b, &keep_going).run();
  if (script) deletions_first(*script);
  return script;
}

std::vector<Edit> myers(std::span<const std::string_view> old_words,
                        std::span<const std::string_view> new_words) {
  return *myers(old_words, new_words, std::function<bool()>{});
}

Comparison group(std::span<const Word> old_words, std::span<const Word> new_words,
                 std::span<const Edit> script) {
  Comparison out;
  const Edit* prev = nullptr;
  for (const Edit& e : script) {
    const Word& w = e.dir < 0 ? old_words[e.index] : new_words[e.index];
    if (prev && prev->dir == e.dir && prev->index + 1 == e.index && !out.changes.empty() &&
        out.changes.back().page == w.page) {
      out.changes.back().text += ' ';
      out.changes.back().text += w.text;
    } else {
      out.changes.push_back(Change{w.text, w.page, e.dir < 0});
    }
    prev = &e;
  }
  out.old_words = old_words.size();
  out.new_words = new_words.size();
  return out;
}

std::expected<std::optional<Comparison>, Error> compare(const document::Document& old_doc,
                                                        const document::Document& new_doc,
                                                        const Progress& progress) {
  const std::size_t pages = old_doc.page_count() + new_doc.page_count();
  std::size_t read = 0;
  std::function<bool()> after_page;
  if (progress) after_page = [&] { return progress(++read, pages); };
  if (progress && !progress(0, pages)) return std::nullopt;
  auto old_list = words_asking(old_doc, after_page);
  if (!old_list) return std::unexpected(old_list.error());
  if (!*old_list) return std::nullopt;
  auto new_list = words_asking(new_doc, after_page);
  if (!new_list) return std::unexpected(new_list.error());
  if (!*new_list) return std::nullopt;
  auto views = [](const std::vector<Word>& list) {
    std::vector<std::string_view> out;
    out.reserve(list.size());
    for (const Word& w : list) out.emplace_back(w.text);
    return out;
  };
  const auto a = views(**old_list);
  const auto b = views(**new_list);
  std::function<bool()> keep_going;
  if (progress) keep_going = [&] { return progress(pages, pages); };
  const auto script = myers(a, b, keep_going);
  if (!script) return std::nullopt;
  Comparison out = group(**old_list, **new_list, *script);
  out.old_pages = old_doc.page_count();
  out.new_pages = new_doc.page_count();
  return out;
}

std::expected<Comparison, Error> compare(const document::Document& old_doc,
                                         const document::Document& new_doc) {
  auto out = compare(old_doc, new_doc, Progress{});
  if (!out) return std::unexpected(out.error());
  return std::move(**out);
}

}  // namespace quorsel_core::compare
