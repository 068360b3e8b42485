#include "index/search.h"

#include <algorithm>
#include <unordered_set>

#include "core/document/document.h"
#include "core/syntax/utf8.h"
#include "core/text/fold.h"
#include "core/text/text.h"
#include "index/tokens.h"

namespace quorsel_index {

namespace {

constexpr std::size_t kPrefixTerms = 2000;

PageKey key_of(std::uint32_t file, std::uint32_t page) { return (PageKey{file} << 32) | page; }
std::uint32_t file_of(PageKey k) { return static_cast<std::uint32_t>(k >> 32); }
std::uint32_t page_of(PageKey k) { return static_cast<std::uint32_t>(k & 0xFFFFFFFFu); }

struct Item {
  std::string text;
  bool quoted = false;
  bool negated = false;
};

std::vector<Item> items_of(std::string_view q) {
  std::vector<Item> out;
  std::size_t i = 0;
  auto peek = [&](std::size_t at, std::size_t* after = nullptr) -> std::optional<char32_t> {
    if (at >= q.size()) return std::nullopt;
    std::size_t p = at;
    const char32_t c = quorsel_core::utf8::next(q, p);
    if (after) *after = p;
    return c;
  };
  auto quoted_from = [&](std::size_t from, bool negated) {
    const auto close = q.find('"', from);
    const std::size_t end = close == std::string_view::npos ? q.size() : close;
    out.push_back(Item{std::string(q.substr(from, end - from)), true, negated});
    i = close == std::string_view::npos ? q.size() : close + 1;
  };
  auto plain_from = [&](std::size_t from, bool negated) {
    std::size_t p = from;
    while (p < q.size()) {
      std::size_t next = p;
      if (quorsel_core::utf8::is_white_space(quorsel_core::utf8::next(q, next))) break;
      p = next;
    }
    out.push_back(Item{std::string(q.substr(from, p - from)), false, negated});
    i = p;
  };
  while (i < q.size()) {
    std::size_t after = i;
    const char32_t c = *peek(i, &after);
    if (quorsel_core::utf8::is_white_space(c)) {
      i = after;
      continue;
    }
    if (c == U'-') {
      std::size_t after2 = after;
      const auto d = peek(after, &after2);
      if (!d || quorsel_core::utf8::is_white_space(*d)) {
        out.push_back(Item{"", false, true});
        i = after;
      } else if (*d == U'"') {
        quoted_from(after2, true);
      } else {
        plain_from(after, true);
      }
      continue;
    }
    if (c == U'"') {
      quoted_from(after, false);
      continue;
    }
    plain_from(i, false);
  }
  return out;
}

// Positions of a term on each (file, page).
using PositionsAt = std::unordered_map<PageKey, const std::vector<std::uint32_t>*>;

PositionsAt positions_of(const Terms& terms, const std::string& term) {
  PositionsAt out;
  if (const auto it = terms.find(term); it != terms.end())
    for (const auto& p : it->second) out.emplace(key_of(p.file, p.page), &p.positions);
  return out;
}

// Stop words of the index dropped from a positive group's clauses; inside a phrase one
// stands for any word. Nothing when no clause is left.
std::optional<Group> without_stop_words(const Group& g, const std::unordered_set<std::string>& stop) {
  if (stop.empty() || g.negated) return g;
  Group out{{}, g.negated};
  for (const auto& c : g.clauses) {
    if (c.kind == Clause::Kind::Word) {
      if (!stop.contains(c.terms[0])) out.clauses.push_back(c);
      continue;
    }
    if (c.kind == Clause::Kind::Prefix) {
      out.clauses.push_back(c);
      continue;
    }
    std::vector<std::string> t = c.terms;
    for (auto& term : t)
      if (stop.contains(term)) term.clear();
    while (!t.empty() && t.back().empty()) t.pop_back();
    std::size_t lead = 0;
    while (lead < t.size() && t[lead].empty()) ++lead;
    t.erase(t.begin(), t.begin() + static_cast<std::ptrdiff_t>(lead));
    if (t.empty()) continue;
    if (t.size() == 1) out.clauses.push_back(Clause{Clause::Kind::Word, std::move(t)});
    else out.clauses.push_back(Clause{Clause::Kind::Phrase, std::move(t)});
  }
  if (out.clauses.empty()) return std::nullopt;
  return out;
}

}  // namespace

std::vector<Group> parse(std::string_view query) {
  std::vector<Group> groups;
  bool pending_or = false;
  for (auto& item : items_of(query)) {
    if (!item.quoted && item.text == "OR") {
      pending_or = !groups.empty();
      continue;
    }
    const bool prefix = !item.quoted && item.text.ends_with('*');
    std::string_view text = item.text;
    while (text.ends_with('*')) text.remove_suffix(1);
    auto terms = tokens(text);
    if (terms.empty()) continue;
    Clause clause;
    if (terms.size() == 1) clause.kind = prefix ? Clause::Kind::Prefix : Clause::Kind::Word;
    else clause.kind = Clause::Kind::Phrase;
    clause.terms = std::move(terms);
    if (pending_or && !item.negated && !groups.empty() && !groups.back().negated)
      groups.back().clauses.push_back(std::move(clause));
    else
      groups.push_back(Group{{std::move(clause)}, item.negated});
    pending_or = false;
  }
  return groups;
}

std::size_t term_count(const std::vector<Group>& groups) {
  std::size_t n = 0;
  for (const auto& g : groups)
    for (const auto& c : g.clauses) n += c.terms.size();
  return n;
}

bool too_many_terms(const std::vector<Group>& groups) { return term_count(groups) > kMaxQueryTerms; }

std::vector<std::string> query_words(const std::vector<Group>& groups) {
  std::vector<std::string> out;
  for (const auto& g : groups) {
    if (g.negated) continue;
    for (const auto& c : g.clauses)
      for (const auto& t : c.terms)
        if (!t.empty()) out.push_back(t);
  }
  return out;
}

Scores Index::eval_clause(const Clause& clause) const {
  Scores out;
  switch (clause.kind) {
    case Clause::Kind::Word: {
      if (const auto it = terms.find(clause.terms[0]); it != terms.end())
        for (const auto& p : it->second) out[key_of(p.file, p.page)] += static_cast<std::uint32_t>(p.positions.size());
      return out;
    }
    case Clause::Kind::Prefix: {
      const std::string& prefix = clause.terms[0];
      std::size_t walked = 0;
      for (auto it = terms.lower_bound(prefix); it != terms.end() && walked < kPrefixTerms; ++it, ++walked) {
        if (!it->first.starts_with(prefix)) break;
        for (const auto& p : it->second) out[key_of(p.file, p.page)] += static_cast<std::uint32_t>(p.positions.size());
      }
      return out;
    }
    case Clause::Kind::Phrase: {
      const auto first = terms.find(clause.terms[0]);
      if (first == terms.end()) return out;
      std::vector<PositionsAt> rest;
      for (std::size_t k = 1; k < clause.terms.size(); ++k) {
        if (clause.terms[k].empty()) {
          rest.emplace_back();
          continue;
        }
        rest.push_back(positions_of(terms, clause.terms[k]));
        if (rest.back().empty()) return out;
      }
      for (const auto& p : first->second) {
        const PageKey key = key_of(p.file, p.page);
        std::vector<const std::vector<std::uint32_t>*> at(rest.size(), nullptr);
        bool possible = true;
        for (std::size_t k = 0; k < rest.size() && possible; ++k) {
          if (clause.terms[k + 1].empty()) continue;
          const auto hit = rest[k].find(key);
          if (hit == rest[k].end()) possible = false;
          else at[k] = hit->second;
        }
        if (!possible) continue;
        std::uint32_t count = 0;
        for (const std::uint32_t pos : p.positions) {
          bool all = true;
          for (std::size_t k = 0; k < at.size() && all; ++k) {
            if (!at[k]) continue;
            const std::uint64_t want = std::uint64_t{pos} + k + 1;
            all = want <= 0xFFFFFFFFu && std::binary_search(at[k]->begin(), at[k]->end(), static_cast<std::uint32_t>(want));
          }
          if (all) ++count;
        }
        if (count > 0) out[key] += 3 * count;
      }
      return out;
    }
  }
  return out;
}

Scores Index::eval_group(const Group& group) const {
  Scores out;
  for (const auto& c : group.clauses)
    for (const auto& [k, s] : eval_clause(c)) out[k] += s;
  return out;
}

std::vector<Hit> Index::search(std::string_view query, const SearchOptions& options) const {
  const auto parsed = parse(query);
  if (too_many_terms(parsed)) return {};
  const std::unordered_set<std::string> stop(this->options.stop_words.begin(), this->options.stop_words.end());
  std::vector<Group> positive, negative;
  for (const auto& g : parsed) {
    if (g.negated) {
      negative.push_back(g);
    } else if (auto kept = without_stop_words(g, stop)) {
      positive.push_back(std::move(*kept));
    }
  }
  // A query whose positive words are all stop words finds nothing, as one without any.
  if (positive.empty()) return {};
  const auto mapped = [&](PageKey k) { return options.same_document ? key_of(file_of(k), 0xFFFFFFFFu) : k; };

  std::vector<Scores> scores;
  for (const auto& g : positive) scores.push_back(eval_group(g));
  std::unordered_set<PageKey> candidates;
  for (const auto& [k, s] : scores[0]) candidates.insert(mapped(k));
  for (std::size_t n = 1; n < scores.size(); ++n) {
    std::unordered_set<PageKey> here;
    for (const auto& [k, s] : scores[n]) here.insert(mapped(k));
    std::erase_if(candidates, [&](PageKey k) { return !here.contains(k); });
  }
  for (const auto& g : negative)
    for (const auto& [k, s] : eval_group(g)) candidates.erase(mapped(k));

  Scores totals;
  for (const auto& group : scores)
    for (const auto& [k, s] : group)
      if (candidates.contains(mapped(k))) totals[k] += s;

  // Paths ranked once per search, so that ordering compares numbers, not path components.
  std::vector<std::uint32_t> by_path;
  for (std::uint32_t f = 0; f < files.size(); ++f)
    if (files[f]) by_path.push_back(f);
  std::stable_sort(by_path.begin(), by_path.end(),
                   [&](std::uint32_t a, std::uint32_t b) { return path_less(files[a]->path, files[b]->path); });
  std::vector<std::uint32_t> rank(files.size(), 0);
  for (std::uint32_t r = 0; r < by_path.size(); ++r) {
    // Equal paths share a rank, so that slot order decides nothing the paths do not.
    rank[by_path[r]] = r > 0 && files[by_path[r]]->path == files[by_path[r - 1]]->path ? rank[by_path[r - 1]] : r;
  }
  struct Ranked {
    std::uint32_t score, rank, page;
    PageKey key;
  };
  std::vector<Ranked> ranked;
  ranked.reserve(totals.size());
  for (const auto& [k, s] : totals) {
    const std::uint32_t f = file_of(k);
    if (f >= files.size() || !files[f]) continue;
    ranked.push_back(Ranked{s, rank[f], page_of(k), k});
  }
  const auto before = [](const Ranked& a, const Ranked& b) {
    if (a.score != b.score) return a.score > b.score;
    if (a.rank != b.rank) return a.rank < b.rank;
    if (a.page != b.page) return a.page < b.page;
    return a.key < b.key;  // two slots of one path: slot order
  };
  const std::size_t keep = std::min(options.limit, ranked.size());
  std::partial_sort(ranked.begin(), ranked.begin() + static_cast<std::ptrdiff_t>(keep), ranked.end(), before);
  std::vector<Hit> out;
  out.reserve(keep);
  for (std::size_t n = 0; n < keep; ++n) {
    const FileEntry& e = *files[file_of(ranked[n].key)];
    const std::uint32_t page = ranked[n].page;
    out.push_back(Hit{e.path, e.title, page == 0 ? std::nullopt : std::optional(page - 1), ranked[n].score});
  }
  return out;
}

std::optional<std::string> snippet_of_text(std::string_view page_text, std::string_view query) {
  std::u32string text;
  {
    const std::string s = nfc(page_text);
    std::size_t pos = 0;
    while (pos < s.size()) {
      const char32_t c = quorsel_core::utf8::next(s, pos);
      text.push_back(c == U'\n' ? U' ' : c);
    }
  }
  auto encode = [](std::u32string_view u) {
    std::string out;
    for (const char32_t c : u) quorsel_core::utf8::append(out, c);
    return out;
  };
  // The page folded as its terms were, each character knowing its place in the text.
  const quorsel_core::text::FoldOptions fo{.case_sensitive = false, .ignore_marks = true};
  const quorsel_core::text::Folded folded = quorsel_core::text::fold(std::span<const char32_t>(text), fo);
  const auto words = query_words(parse(query));
  std::optional<std::size_t> first;
  for (const auto& w : words) {
    const auto hits = quorsel_core::text::match(folded, quorsel_core::text::fold_query(w, fo), false);
    if (!hits.empty() && (!first || hits.front().start < *first)) first = hits.front().start;
  }
  if (!first) return std::nullopt;
  const std::size_t c = *first;
  const std::size_t n = text.size();
  const std::size_t from = c > 40 ? c - 40 : 0;
  const std::size_t to = std::min(n, c + 60);
  std::string body = std::string(quorsel_core::utf8::trim_white_space(encode(std::u32string_view(text).substr(from, to - from))));
  if (c > 40) body = "\u2026" + body;
  if (c + 60 < n) body += "\u2026";
  return body;
}

std::optional<std::string> snippet(const quorsel_core::document::Document& doc, std::size_t page,
                                   std::string_view query) {
  const auto extracted = quorsel_core::text::extract(doc, page);
  if (!extracted) return std::nullopt;
  return snippet_of_text(extracted->text(), query);
}

}  // namespace quorsel_index
