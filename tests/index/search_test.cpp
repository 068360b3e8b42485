// Queries: parsing, scores, order, scopes, stop words, hostile input and excerpts.

#include <gtest/gtest.h>

#include <thread>

#include "index/index.h"
#include "index/search.h"
#include "pdf_fixture.h"

namespace qi = quorsel_index;
namespace qt = quorsel_core::testing;

namespace {

using K = qi::Clause::Kind;

qi::Clause word(std::string t) { return {K::Word, {std::move(t)}}; }
qi::Clause prefix(std::string t) { return {K::Prefix, {std::move(t)}}; }
qi::Clause phrase(std::vector<std::string> t) { return {K::Phrase, std::move(t)}; }
qi::Group group(std::vector<qi::Clause> c, bool negated = false) { return {std::move(c), negated}; }

// Texts per (file, page) indexed the way add does: tokens, positions, 16 after each text.
struct PageSpec {
  std::uint32_t file;
  std::uint32_t page;  // posting page
  std::vector<std::string> texts;
};

qi::Index index_of(const std::vector<std::string>& paths, const std::vector<PageSpec>& pages,
                   std::vector<std::string> stop = {}) {
  qi::Index ix = qi::Index::create("t", {}, qi::Options{false, true, true, std::move(stop)});
  for (std::size_t k = 0; k < paths.size(); ++k)
    ix.files.push_back(qi::FileEntry{paths[k], 1, 1, 100, "T" + std::to_string(k), qi::Status::ok()});
  for (const auto& spec : pages) {
    std::map<std::string, std::vector<std::uint32_t>> found;
    std::uint32_t pos = 0;
    for (const auto& text : spec.texts) {
      for (const auto& t : qi::tokens(text)) {
        if (std::find(ix.options.stop_words.begin(), ix.options.stop_words.end(), t) == ix.options.stop_words.end())
          found[t].push_back(pos);
        ++pos;
      }
      pos += 16;
    }
    for (auto& [t, p] : found) ix.terms[t].push_back(qi::Posting{spec.file, spec.page, p});
  }
  return ix;
}

struct Expect {
  std::string path;
  std::optional<std::uint32_t> page;
  std::uint32_t score;
};

std::vector<Expect> found(const qi::Index& ix, std::string_view q, bool same_document = false, std::size_t limit = 500) {
  std::vector<Expect> out;
  for (const auto& h : ix.search(q, qi::SearchOptions{limit, same_document})) out.push_back({h.path, h.page, h.score});
  return out;
}

bool operator==(const Expect& a, const Expect& b) {
  return a.path == b.path && a.page == b.page && a.score == b.score;
}
void PrintTo(const Expect& e, std::ostream* os) {
  *os << e.path << "@" << (e.page ? std::to_string(*e.page) : "-") << "=" << e.score;
}

}  // namespace

TEST(IndexQuery, ParseTable) {
  struct Case {
    std::string query;
    std::vector<qi::Group> groups;
  };
  const std::vector<Case> cases = {
      {"", {}},
      {" \t\u00a0\u3000 ", {}},
      {"alpha OR beta gamma", {group({word("alpha"), word("beta")}), group({word("gamma")})}},
      {"OR alpha OR", {group({word("alpha")})}},
      {"alpha or beta", {group({word("alpha")}), group({word("or")}), group({word("beta")})}},
      {"alpha OR -beta", {group({word("alpha")}), group({word("beta")}, true)}},
      {"alpha -OR beta", {group({word("alpha"), word("beta")})}},
      {"\"one\"", {group({word("one")})}},
      {"\"one*\"", {group({word("one")})}},
      {"one**", {group({prefix("one")})}},
      {"* - -- \"\"", {}},
      {"new-york \"new york\"", {group({phrase({"new", "york"})}), group({phrase({"new", "york"})})}},
      {"e-mail*", {group({phrase({"e", "mail"})})}},
      {"-\"old stuff\" -obsolete", {group({phrase({"old", "stuff"})}, true), group({word("obsolete")}, true)}},
      {"\"unclosed quote here", {group({phrase({"unclosed", "quote", "here"})})}},
      {"a\"b c\"d", {group({phrase({"a", "b"})}), group({phrase({"c", "d"})})}},
      // A dropped item leaves a pending OR in place.
      {"alpha OR * beta", {group({word("alpha"), word("beta")})}},
      {"-alpha OR beta", {group({word("alpha")}, true), group({word("beta")})}},
      {"ÉLAN Straße", {group({word("elan")}), group({word("strasse")})}},
  };
  for (const auto& c : cases) EXPECT_EQ(qi::parse(c.query), c.groups) << c.query;
  EXPECT_EQ(qi::query_words(qi::parse("a OR \"b c\" -d e*")), (std::vector<std::string>{"a", "b", "c", "e"}));
}

TEST(IndexQuery, ScoresScopesAndOrder) {
  const qi::Index ix = index_of(
      {"/d/b.pdf", "/d/a.pdf", "/d/sub/c.pdf", "/d/a/z.pdf"},
      {
          {0, 0, {"alpha in title"}},
          {0, 1, {"alpha beta alpha beta", "a comment alpha"}},
          {0, 3, {"gamma"}},
          {1, 1, {"alpha"}},
          {1, 2, {"beta"}},
          {1, 3, {"alpha beta obsolete"}},
          {2, 1, {"new york new york", "york"}},
          {2, 2, {"new", "york"}},
          {3, 5, {"alphabet alpine"}},
      });
  struct Case {
    std::string query;
    bool same_document;
    std::vector<Expect> hits;
  };
  const std::vector<Case> cases = {
      {"alpha", false, {{"/d/b.pdf", 0, 3}, {"/d/a.pdf", 0, 1}, {"/d/a.pdf", 2, 1}, {"/d/b.pdf", std::nullopt, 1}}},
      {"alpha beta", false, {{"/d/b.pdf", 0, 5}, {"/d/a.pdf", 2, 2}}},
      {"alpha beta -obsolete", false, {{"/d/b.pdf", 0, 5}}},
      {"alpha beta -obsolete", true, {{"/d/b.pdf", 0, 5}, {"/d/b.pdf", std::nullopt, 1}}},
      {"alpha -gamma", true, {{"/d/a.pdf", 0, 1}, {"/d/a.pdf", 2, 1}}},
      {"alpha gamma", false, {}},
      {"alpha gamma", true, {{"/d/b.pdf", 0, 3}, {"/d/b.pdf", std::nullopt, 1}, {"/d/b.pdf", 2, 1}}},
      {"\"alpha beta\"", false, {{"/d/b.pdf", 0, 6}, {"/d/a.pdf", 2, 3}}},
      {"\"beta a\"", false, {}},  // across two texts of one page
      {"\"new york\"", false, {{"/d/sub/c.pdf", 0, 6}}},
      {"beta OR gamma", false, {{"/d/b.pdf", 0, 2}, {"/d/a.pdf", 1, 1}, {"/d/a.pdf", 2, 1}, {"/d/b.pdf", 2, 1}}},
      {"alpha OR beta", false,
       {{"/d/b.pdf", 0, 5}, {"/d/a.pdf", 2, 2}, {"/d/a.pdf", 0, 1}, {"/d/a.pdf", 1, 1}, {"/d/b.pdf", std::nullopt, 1}}},
      {"alp*", false,
       {{"/d/b.pdf", 0, 3}, {"/d/a/z.pdf", 4, 2}, {"/d/a.pdf", 0, 1}, {"/d/a.pdf", 2, 1}, {"/d/b.pdf", std::nullopt, 1}}},
      {"title", false, {{"/d/b.pdf", std::nullopt, 1}}},
      {"-alpha", false, {}},
      {"", false, {}},
      {"missing", false, {}},
  };
  for (const auto& c : cases) EXPECT_EQ(found(ix, c.query, c.same_document), c.hits) << c.query << " " << c.same_document;
  // Path order is by components: "/d/a/z.pdf" sorts before "/d/a.pdf" by bytes ('.' < '/'),
  // but after it component by component ("a" < "a.pdf").
  EXPECT_TRUE(qi::path_less("/d/a/z.pdf", "/d/a.pdf"));
  EXPECT_FALSE(qi::path_less("/d/a.pdf", "/d/a/z.pdf"));
}

TEST(IndexQuery, LimitKeepsTheBest) {
  std::vector<std::string> paths{"/x.pdf"};
  std::vector<PageSpec> pages;
  for (std::uint32_t p = 1; p <= 600; ++p)
    pages.push_back({0, p, {p % 2 ? "word word" : "word"}});
  qi::Index ix = index_of(paths, pages);
  ix.files[0]->pages = 600;
  const auto hits = found(ix, "word", false, 500);
  ASSERT_EQ(hits.size(), 500u);
  for (std::size_t k = 0; k < 300; ++k) EXPECT_EQ(hits[k].score, 2u);
  EXPECT_EQ(hits[300].score, 1u);
  EXPECT_EQ(hits[0].page, 0u);
  EXPECT_EQ(hits[300].page, 1u);
}

TEST(IndexQuery, StopWords) {
  const qi::Index ix =
      index_of({"/s.pdf"}, {{0, 1, {"state of the art"}}, {0, 2, {"state and art of war"}}}, {"of", "the", "and"});
  struct Case {
    std::string query;
    std::vector<Expect> hits;
  };
  const std::vector<Case> cases = {
      {"of the", {}},
      {"state of", {{"/s.pdf", 0, 1}, {"/s.pdf", 1, 1}}},
      {"\"state of the art\"", {{"/s.pdf", 0, 3}}},
      // The stop word stands for any one word: "and" here.
      {"\"state of art\"", {{"/s.pdf", 1, 3}}},
      {"\"of state\"", {{"/s.pdf", 0, 1}, {"/s.pdf", 1, 1}}},
      {"\"art of\" OR the", {{"/s.pdf", 0, 1}, {"/s.pdf", 1, 1}}},
      {"\"state and art\"", {{"/s.pdf", 1, 3}}},
  };
  for (const auto& c : cases) EXPECT_EQ(found(ix, c.query), c.hits) << c.query;
}

TEST(IndexQuery, HostileQueries) {
  const qi::Index ix = index_of({"/h.pdf"}, {{0, 1, {"a b a"}}});
  std::string many_prefixes;
  for (int k = 0; k < 350'000; ++k) many_prefixes += "a* ";
  std::string words, quoted = "\"";
  for (int k = 0; k < 100'000; ++k) {
    words += "a ";
    quoted += "a ";
  }
  EXPECT_TRUE(qi::too_many_terms(qi::parse(many_prefixes)));
  EXPECT_TRUE(qi::too_many_terms(qi::parse(quoted)));
  for (const auto* q : {&many_prefixes, &words, &quoted}) EXPECT_TRUE(ix.search(*q, {}).empty());
  // At the bound the query still runs.
  std::string bound;
  for (std::size_t k = 0; k < qi::kMaxQueryTerms; ++k) bound += "a ";
  EXPECT_FALSE(qi::too_many_terms(qi::parse(bound)));
  EXPECT_EQ(found(ix, bound), (std::vector<Expect>{{"/h.pdf", 0, static_cast<std::uint32_t>(2 * qi::kMaxQueryTerms)}}));
  for (const char* q : {"\"a b", "-", "*", "OR", "\"", "-\""}) {
    const auto hits = found(ix, q);
    if (std::string_view(q) == "\"a b") EXPECT_EQ(hits, (std::vector<Expect>{{"/h.pdf", 0, 3}})) << q;
    else EXPECT_TRUE(hits.empty()) << q;
  }
}

TEST(IndexQuery, ThreadsAgreeOnASharedIndex) {
  std::vector<PageSpec> pages;
  for (std::uint32_t f = 0; f < 40; ++f)
    for (std::uint32_t p = 1; p <= 5; ++p)
      pages.push_back({f, p, {"alpha beta " + std::to_string(f % 7) + " gamma alpha " + std::to_string(p)}});
  std::vector<std::string> paths;
  for (int f = 0; f < 40; ++f) paths.push_back("/t/" + std::to_string(f) + ".pdf");
  const qi::Index ix = index_of(paths, pages);
  const std::vector<std::string> queries = {"alpha", "\"beta 3\"", "alp* -gamma", "alpha OR 2", "gamma 4"};
  std::vector<std::vector<qi::Hit>> expected;
  for (const auto& q : queries) expected.push_back(ix.search(q, {}));
  ASSERT_FALSE(expected[0].empty());
  std::vector<int> agree(8, 0);
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t)
    threads.emplace_back([&, t] {
      for (int round = 0; round < 20; ++round)
        for (std::size_t q = 0; q < queries.size(); ++q) agree[static_cast<std::size_t>(t)] += ix.search(queries[q], {}) == expected[q];
    });
  for (auto& th : threads) th.join();
  for (int t = 0; t < 8; ++t) EXPECT_EQ(agree[static_cast<std::size_t>(t)], 20 * static_cast<int>(queries.size())) << t;
}

TEST(IndexSnippet, Table) {
  std::string long_text;
  for (int k = 0; k < 1000; ++k) long_text += static_cast<char>('a' + (k % 3 == 0 ? 23 : k % 3));  // x b c ...
  long_text.replace(100, 6, "Target");
  struct Case {
    std::string text;
    std::string query;
    std::optional<std::string> excerpt;
  };
  const std::vector<Case> cases = {
      {"0123456789Target and more", "target", "0123456789Target and more"},
      {long_text, "target", "\u2026" + long_text.substr(60, 100) + "\u2026"},
      {"nothing here", "target", std::nullopt},
      {"line one\nline Two", "two", "line one line Two"},
      {"  padded Élan  ", "elan", "padded Élan"},
      {"Decomposed nai\u0308ve", "naive", "Decomposed naïve"},
      // Folding that grows the text (ß to ss) still places the excerpt.
      {"x Straße " + std::string(150, 'q'), "strasse", "x Straße " + std::string(53, 'q') + "\u2026"},
      {"\u1F00\u03C1\u03C7\u1FC7 " + std::string(150, 'q'), "ΑΡΧΗ", "\u1F00\u03C1\u03C7\u1FC7 " + std::string(55, 'q') + "\u2026"},
      {"substring: databases", "base", "substring: databases"},
      {"first beta then alpha", "alpha beta", "first beta then alpha"},
  };
  for (const auto& c : cases) EXPECT_EQ(qi::snippet_of_text(c.text, c.query), c.excerpt) << c.query;
}

TEST(IndexSnippet, FromAPage) {
  const auto doc = qt::must_open(qt::text_pages({"first page", "second page with words"}).bytes());
  EXPECT_EQ(qi::snippet(doc, 1, "words"), "second page with words");
  EXPECT_EQ(qi::snippet(doc, 0, "words"), std::nullopt);
  EXPECT_EQ(qi::snippet(doc, 9, "words"), std::nullopt);
}
