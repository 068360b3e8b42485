// A folder of files from several producers: every query answers as a brute-force scan of our own
// extraction, tokenized and matched word by word.

#include <gtest/gtest.h>
#include <utime.h>

#include <chrono>
#include <fstream>
#include <set>

#include "core/annot/annot.h"
#include "core/document/document.h"
#include "core/document/properties.h"
#include "core/structure/outline.h"
#include "core/syntax/textstr.h"
#include "core/text/text.h"
#include "index/index.h"
#include "index/search.h"
#include "index/tokens.h"
#include "index_fixture.h"
#include "pdf_fixture.h"

namespace qi = quorsel_index;
namespace qt = quorsel_core::testing;
namespace fs = std::filesystem;
namespace obj = quorsel_core::obj;

namespace {

void put_aged(const fs::path& path, const std::vector<std::uint8_t>& bytes) {
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                              static_cast<std::streamsize>(bytes.size()));
  const auto secs = std::chrono::duration_cast<std::chrono::seconds>(
                        (std::chrono::system_clock::now() - std::chrono::minutes(1)).time_since_epoch())
                        .count();
  struct utimbuf t {static_cast<time_t>(secs), static_cast<time_t>(secs)};
  ::utime(path.c_str(), &t);
}

// Our own builder: accents, a Greek and CJK title, bookmarks and a comment.
std::vector<std::uint8_t> built_file() {
  auto f = qt::text_pages({"Caf\xe9 society and the naive state of the art", "beta gamma delta state art"});
  const auto info = f.add(obj::Object(obj::Dict()
                                          .with("Title", obj::Object::string(quorsel_core::textstr::encode("Τίτλος 東京 report")))
                                          .with("Author", obj::Object::string("Ann Author"))));
  f.info = info;
  qt::add_outline(f, {qt::OutlineMark{"Ελληνικά chapter", 0, true, {qt::OutlineMark{"Nested mark", 1}}}});
  obj::Dict note = obj::Dict()
                       .with("Type", obj::Object::name("Annot"))
                       .with("Subtype", obj::Object::name("Text"))
                       .with("Rect", obj::Object::rect({10, 10, 30, 30}))
                       .with("Contents", obj::Object::string("comment gamma words"));
  const auto ref = f.add(obj::Object(std::move(note)));
  f.objects.at(qt::page_obj(1)).as_dict()->set("Annots", obj::Object(obj::Array{obj::Object(ref)}));
  return f.bytes();
}

// (posting page, positions of each token) for one file, straight from the rules.
using Tokens = std::vector<std::pair<std::uint32_t, std::string>>;  // (position, term)
std::map<std::uint32_t, Tokens> scan(const quorsel_core::document::Document& doc, const qi::Options& o) {
  std::map<std::uint32_t, std::vector<std::string>> texts;
  const auto info = quorsel_core::document::info(doc);
  for (const auto* field : {&info.title, &info.author, &info.subject, &info.keywords})
    if (*field) texts[0].push_back(**field);
  std::function<void(const std::vector<quorsel_core::outline::OutlineItem>&)> walk = [&](const auto& items) {
    for (const auto& item : items) {
      texts[0].push_back(item.title);
      walk(item.children);
    }
  };
  walk(quorsel_core::outline::outline(doc));
  for (std::size_t i = 0; i < doc.page_count(); ++i) {
    auto& t = texts[static_cast<std::uint32_t>(i + 1)];
    if (auto page = quorsel_core::text::extract(doc, i)) t.push_back(page->text());
    for (const auto& a : quorsel_core::annot::page_annotations(doc, i))
      if (a.contents && a.subtype != "Link" && a.subtype != "Widget" && a.subtype != "Popup") t.push_back(*a.contents);
  }
  std::map<std::uint32_t, Tokens> out;
  for (const auto& [page, list] : texts) {
    std::uint32_t pos = 0;
    for (const auto& text : list) {
      for (const auto& term : qi::tokens(text)) out[page].emplace_back(pos++, term);
      pos += 16;
    }
  }
  (void)o;
  return out;
}

std::uint32_t brute_clause(const Tokens& toks, const qi::Clause& c, const std::set<std::string>& stop) {
  auto at = [&](std::uint32_t pos) -> const std::string* {
    for (const auto& [p, t] : toks)
      if (p == pos) return &t;
    return nullptr;
  };
  std::uint32_t n = 0;
  for (const auto& [p, t] : toks) {
    if (stop.contains(t)) continue;  // never stored
    if (c.kind == qi::Clause::Kind::Word) n += t == c.terms[0];
    else if (c.kind == qi::Clause::Kind::Prefix) n += t.starts_with(c.terms[0]);
    else {
      bool all = t == c.terms[0];
      for (std::size_t k = 1; k < c.terms.size() && all; ++k) {
        const std::string* w = at(p + static_cast<std::uint32_t>(k));
        all = w && (c.terms[k].empty() ? true : (*w == c.terms[k] && !stop.contains(*w)));
      }
      n += all ? 3 : 0;
    }
  }
  return n;
}

struct Row {
  std::string path;
  std::optional<std::uint32_t> page;
  std::uint32_t score;
  bool operator==(const Row&) const = default;
};

std::vector<Row> brute(const std::map<std::string, std::map<std::uint32_t, Tokens>>& files, std::string_view q,
                       bool same, const std::set<std::string>& stop) {
  std::vector<qi::Group> pos, neg;
  for (auto g : qi::parse(q)) {
    if (g.negated) {
      neg.push_back(g);
      continue;
    }
    // Stop words: dropped as words, any word inside a phrase, dropped at its ends.
    qi::Group kept{{}, false};
    for (auto c : g.clauses) {
      if (c.kind == qi::Clause::Kind::Word && stop.contains(c.terms[0])) continue;
      if (c.kind == qi::Clause::Kind::Phrase) {
        for (auto& t : c.terms)
          if (stop.contains(t)) t.clear();
        while (!c.terms.empty() && c.terms.back().empty()) c.terms.pop_back();
        while (!c.terms.empty() && c.terms.front().empty()) c.terms.erase(c.terms.begin());
        if (c.terms.empty()) continue;
        if (c.terms.size() == 1) c.kind = qi::Clause::Kind::Word;
      }
      kept.clauses.push_back(c);
    }
    if (!kept.clauses.empty()) pos.push_back(kept);
  }
  if (pos.empty() || qi::too_many_terms(qi::parse(q))) return {};
  auto group_score = [&](const qi::Group& g, const Tokens& t) {
    std::uint32_t s = 0;
    for (const auto& c : g.clauses) s += brute_clause(t, c, stop);
    return s;
  };
  std::vector<Row> rows;
  for (const auto& [path, pages] : files) {
    auto qualifies = [&](const std::vector<const Tokens*>& where) {
      for (const auto& g : pos) {
        bool any = false;
        for (const auto* t : where) any |= group_score(g, *t) > 0;
        if (!any) return false;
      }
      for (const auto& g : neg)
        for (const auto* t : where)
          if (group_score(g, *t) > 0) return false;
      return true;
    };
    std::vector<const Tokens*> all;
    for (const auto& [p, t] : pages) all.push_back(&t);
    for (const auto& [p, t] : pages) {
      if (!qualifies(same ? all : std::vector<const Tokens*>{&t})) continue;
      std::uint32_t total = 0;
      for (const auto& g : pos) total += group_score(g, t);
      if (same && total == 0) continue;
      rows.push_back(Row{path, p == 0 ? std::nullopt : std::optional(p - 1), total});
    }
  }
  std::stable_sort(rows.begin(), rows.end(), [](const Row& a, const Row& b) {
    if (a.score != b.score) return a.score > b.score;
    if (a.path != b.path) return qi::path_less(a.path, b.path);
    return a.page.value_or(0) + (a.page ? 1 : 0) < b.page.value_or(0) + (b.page ? 1 : 0);
  });
  return rows;
}

}  // namespace

TEST(IndexOracle, QueriesAnswerAsABruteForceScan) {
  qi::testing::TempDir dir;
  const fs::path folder = dir.path() / "docs";
  fs::create_directories(folder / "more");
  std::size_t produced = 0;
  for (const auto& producer : qt::groff_producers(true)) {
    if (!qt::have_tools(producer)) continue;
    const fs::path work = dir.path() / ("make-" + std::string(producer.name));
    fs::create_directories(work);
    qt::write_text(work / "prose.ms",
                   ".TL\nState of the Art\n.PP\nThe state of the art in gamma words is a\n"
                   "long story of eager authors.\n.bp\n.PP\nSociety and delta, then beta again.\n");
    if (!qt::produce_pdf(producer, work)) continue;
    put_aged(folder / (std::string(producer.name) + ".pdf"), qt::read_file(work / "out.pdf"));
    ++produced;
  }
  EXPECT_GE(produced, 1u);
  const auto built = built_file();
  put_aged(folder / "more" / "built.pdf", built);
  put_aged(folder / "locked.pdf", qt::qpdf_transform(built, {"--encrypt", "u", "o", "256", "--"}));
  put_aged(folder / "nocopy.pdf", qt::qpdf_transform(built, {"--encrypt", "", "o", "256", "--extract=n", "--"}));
  put_aged(folder / "name\xfe.pdf", built);

  const std::set<std::string> stop{"the", "of"};
  qi::Index ix = qi::Index::create("o", {folder.string()}, qi::Options{true, true, true, {"the", "of"}});
  const auto report = ix.update({});
  EXPECT_EQ(report.skipped.size(), 3u);

  std::map<std::string, std::map<std::uint32_t, Tokens>> scanned;
  for (const auto& [n, e] : ix.entries()) {
    if (!e->status.indexed) continue;
    const auto doc = quorsel_core::document::Document::open_with_password(e->path);
    ASSERT_TRUE(doc) << e->path;
    scanned[e->path] = scan(*doc, ix.options);
  }
  ASSERT_EQ(scanned.size(), produced + 1);

  const std::vector<std::string> queries = {
      "cafe",          "state art",          "\"state of the art\"", "\"state art\"",      "sta*",
      "gamma -delta",  "gamma OR society",   "\"naive state\"",      "τίτλος",            "東",
      "ελληνικα",      "nested",             "comment gamma",        "\"art comment\"",    "the of",
      "-beta",         "author OR chapter",  "a* -state",            "\"words\"",          "\"gamma words\"",
      "report",        "e* t*",
  };
  std::size_t nonempty = 0;
  for (const auto& q : queries) {
    for (const bool same : {false, true}) {
      std::vector<Row> got;
      for (const auto& h : ix.search(q, qi::SearchOptions{500, same})) got.push_back(Row{h.path, h.page, h.score});
      const auto want = brute(scanned, q, same, stop);
      EXPECT_EQ(got.size(), want.size()) << q << " " << same;
      EXPECT_TRUE(got == want) << q << " " << same;
      nonempty += !want.empty();
    }
  }
  // The table is not vacuous: most queries find something.
  EXPECT_GE(nonempty, 30u);
}
