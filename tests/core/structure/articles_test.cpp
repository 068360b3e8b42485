#include "core/structure/articles.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "core/document/document.h"
#include "pdf_fixture.h"

namespace {

namespace articles = quorsel_core::articles;
namespace document = quorsel_core::document;
namespace edit = quorsel_core::edit;
namespace fixture = quorsel_core::testing;
namespace obj = quorsel_core::obj;
using articles::Article;
using articles::Bead;
using document::Document;
using fixture::kCatalog;
using fixture::kPage0;
using fixture::kPage1;
using fixture::open_document;
using fixture::PdfFixture;
using obj::Array;
using obj::Dict;
using obj::Object;
using obj::ObjRef;

Object rect(double a, double b, double c, double d) { return Object(Array{Object(a), Object(b), Object(c), Object(d)}); }

// Beads as objects on the given pages, chained by N; `close` links the last back to the first.
std::vector<ObjRef> chain(PdfFixture& f, ObjRef thread, const std::vector<std::pair<Object, Object>>& beads, bool close) {
  std::vector<ObjRef> refs;
  for (const auto& [page, r] : beads)
    refs.push_back(f.add(Object(Dict::typed("Bead").with("T", Object(thread)).with("P", page).with("R", r))));
  for (std::size_t i = 0; i + 1 < refs.size(); ++i) f.objects.at(refs[i]).as_dict()->set("N", Object(refs[i + 1]));
  if (close) f.objects.at(refs.back()).as_dict()->set("N", Object(refs.front()));
  f.objects.at(thread).as_dict()->set("F", Object(refs.front()));
  return refs;
}

ObjRef thread(PdfFixture& f, std::optional<std::string> title = {}) {
  Dict info;
  if (title) info.set("Title", Object::string(*title));
  return f.add(Object(Dict::typed("Thread").with("I", Object(std::move(info)))));
}

void set_threads(PdfFixture& f, Array threads) {
  f.objects.at(kCatalog).as_dict()->set("Threads", Object(std::move(threads)));
}

TEST(Articles, ReadsRingsLoopsAndSkipsUnusableBeads) {
  PdfFixture f = fixture::page_document(2);
  // 1: a closed ring of three beads, one on an unknown page and one with three numbers.
  const ObjRef t1 = thread(f, "Story");
  f.objects.at(t1).as_dict()->get_mut("I")->as_dict()->set("Author", Object::string("Ann"));
  f.objects.at(t1).as_dict()->get_mut("I")->as_dict()->set("Subject", Object::string(""));
  chain(f, t1,
        {{Object(kPage0), rect(300, 500, 100, 700)},
         {Object(ObjRef{4, 0}), rect(0, 0, 10, 10)},  // a content stream, not a page
         {Object(kPage1), Object(Array{Object(1), Object(2), Object(3)})},
         {Object(kPage1), rect(1, 2, 3.5, 4)}},
        true);
  // 2: a chain that loops back to its second bead.
  const ObjRef t2 = thread(f);
  const auto loop = chain(f, t2,
                          {{Object(kPage0), rect(0, 0, 1, 1)}, {Object(kPage0), rect(0, 0, 2, 2)},
                           {Object(kPage0), rect(0, 0, 3, 3)}},
                          false);
  f.objects.at(loop[2]).as_dict()->set("N", Object(loop[1]));
  // 3: no usable bead; dropped, yet counted for the titles after it.
  const ObjRef t3 = thread(f);
  chain(f, t3, {{Object(ObjRef{99, 0}), rect(0, 0, 1, 1)}}, true);
  // 4: untitled.
  const ObjRef t4 = thread(f);
  chain(f, t4, {{Object(kPage1), rect(5, 5, 6, 6)}}, true);
  // The first thread has no usable bead and the fourth element is no thread: both count.
  set_threads(f, Array{Object(t3), Object(t1), Object(t2), Object(7), Object(t4)});
  auto doc = open_document(f);
  ASSERT_TRUE(doc);
  const auto list = articles::articles(*doc);
  ASSERT_EQ(list.size(), 3u);

  EXPECT_EQ(list[0].title, "Story");
  EXPECT_EQ(list[0].author, "Ann");
  EXPECT_EQ(list[0].subject, std::nullopt);
  EXPECT_EQ(list[0].beads, (std::vector<Bead>{{0, {100, 500, 300, 700}}, {1, {1, 2, 3.5, 4}}}));

  EXPECT_EQ(list[1].title, "Article 3");
  EXPECT_EQ(list[1].beads.size(), 3u);

  EXPECT_EQ(list[2].title, "Article 5");
  EXPECT_EQ(list[2].beads, (std::vector<Bead>{{1, {5, 5, 6, 6}}}));
}

TEST(Articles, LongThreadsAreCut) {
  PdfFixture f = fixture::page_document(1);
  // One open chain of 10,005 beads, listed by the Threads array twelve times.
  const ObjRef t = thread(f, "Long");
  std::vector<std::pair<Object, Object>> beads(10005, {Object(kPage0), rect(0, 0, 10, 10)});
  chain(f, t, beads, false);
  set_threads(f, Array{Object(t)});
  {
    auto doc = open_document(f);
    ASSERT_TRUE(doc);
    const auto list = articles::articles(*doc);
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0].beads.size(), articles::kMaxBeads + 1);
  }
  set_threads(f, Array(12, Object(t)));
  auto doc = open_document(f);
  ASSERT_TRUE(doc);
  const auto list = articles::articles(*doc);
  std::size_t total = 0;
  for (const auto& a : list) total += a.beads.size();
  EXPECT_EQ(total, articles::kMaxTotalBeads);
  EXPECT_LT(list.size(), 12u);
}

TEST(Articles, NothingWithoutThreads) {
  PdfFixture f = fixture::page_document(1);
  auto doc = open_document(f);
  ASSERT_TRUE(doc);
  EXPECT_TRUE(articles::articles(*doc).empty());
  set_threads(f, Array{Object(5), Object(Dict::typed("Thread"))});
  auto doc2 = open_document(f);
  ASSERT_TRUE(doc2);
  EXPECT_TRUE(articles::articles(*doc2).empty());
}

}  // namespace

namespace {

namespace articles = quorsel_core::articles;
namespace document = quorsel_core::document;
namespace edit = quorsel_core::edit;
namespace fixture = quorsel_core::testing;
namespace obj = quorsel_core::obj;
using articles::Article;
using articles::Bead;
using document::Document;
using fixture::PdfFixture;
using obj::Array;
using obj::Dict;
using obj::Object;
using obj::ObjRef;

Article titled(std::string title, std::vector<Bead> beads = {}) {
  Article a;
  a.title = std::move(title);
  a.beads = std::move(beads);
  return a;
}

TEST(ArticleEditing, NextTitle) {
  struct Case {
    std::vector<std::string> titles;
    std::string expected;
  };
  const Case cases[] = {
      {{}, "Article 1"},
      {{"Article 3", "Notes"}, "Article 4"},
      {{"Article 3", "Article 4"}, "Article 5"},
      {{"Article 2"}, "Article 3"},
      {{"article 2"}, "Article 2"},  // exact comparison only
  };
  for (const Case& c : cases) {
    std::vector<Article> list;
    for (const auto& t : c.titles) list.push_back(titled(t));
    EXPECT_EQ(articles::next_title(list), c.expected);
  }
}

TEST(ArticleEditing, Combine) {
  const Bead a{0, {0, 0, 1, 1}}, b{1, {0, 0, 2, 2}}, c{0, {0, 0, 3, 3}};
  auto start = [&] {
    std::vector<Article> list{titled("One", {a}), titled("Two", {b, c}), titled("Three", {a})};
    list[0].author = "Ann";
    return list;
  };
  struct Case {
    std::size_t into, from;
    bool done;
  };
  for (const Case k : {Case{1, 1, false}, Case{0, 3, false}, Case{5, 0, false}}) {
    auto list = start();
    EXPECT_FALSE(articles::combine(list, k.into, k.from));
    EXPECT_EQ(list, start());
  }
  auto list = start();
  ASSERT_TRUE(articles::combine(list, 0, 1));
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0].title, "One");
  EXPECT_EQ(list[0].author, "Ann");
  EXPECT_EQ(list[0].beads, (std::vector<Bead>{a, b, c}));
  EXPECT_EQ(list[1].title, "Three");
  // Merging a later article into an earlier one works both ways round.
  ASSERT_TRUE(articles::combine(list, 1, 0));
  EXPECT_EQ(list, (std::vector<Article>{titled("Three", {a, a, b, c})}));
}

std::vector<std::uint8_t> write(const std::vector<std::uint8_t>& bytes, const std::vector<Article>& list) {
  auto doc = Document::from_bytes(bytes);
  if (!doc) {
    ADD_FAILURE() << doc.error().debug();
    return {};
  }
  auto out = edit::apply(*doc, [&](edit::Edit& e) { return articles::write_articles(e, list); });
  if (!out) {
    ADD_FAILURE() << out.error().debug();
    return {};
  }
  if (fixture::have_program("qpdf")) {
    EXPECT_EQ(fixture::qpdf_check(*out), 0);
  }
  return *out;
}

Array b_of(const Document& doc, std::size_t page) {
  const auto d = doc.resolve_dict(*doc.page_ref(page));
  if (!d || !d->get("B")) return {};
  return *doc.resolve(*d->get("B")).as_array();
}

TEST(ArticleEditing, WriteReadsBackAndListsBeadsPerPage) {
  const PdfFixture f = fixture::page_document(2);
  Article story = titled("Story", {{0, {10, 10, 100, 100}},
                                   {1, {0, 0, 0.5, 50}},      // too narrow
                                   {1, {20, 20, 200, 200}},
                                   {7, {0, 0, 10, 10}},       // past the last page
                                   {0, {300, 300, 400, 300.4}}});  // too low
  story.author = "Ann";
  story.subject = "  ";
  story.keywords = "";
  const Article empty = titled("Empty", {{0, {0, 0, 0.2, 0.2}}});
  const Article side = titled("\xCE\xA3idebar", {{0, {500, 500, 550, 700}}});
  const auto out = write(f.bytes(), {story, empty, side});
  auto doc = Document::from_bytes(out);
  ASSERT_TRUE(doc);
  EXPECT_FALSE(doc->was_repaired());

  Article expected_story = titled("Story", {{0, {10, 10, 100, 100}}, {1, {20, 20, 200, 200}}});
  expected_story.author = "Ann";
  EXPECT_EQ(articles::articles(*doc), (std::vector<Article>{expected_story, side}));

  // Objects: thread t, then its beads t+1, t+2; the next thread follows.
  const auto cat = doc->resolve_dict(*doc->parser_root());
  const Array threads = *cat->get("Threads")->as_array();
  ASSERT_EQ(threads.size(), 2u);
  const ObjRef t = *threads[0].as_ref();
  EXPECT_EQ(*threads[1].as_ref(), (ObjRef{t.num + 3, 0}));
  const ObjRef b1{t.num + 1, 0}, b2{t.num + 2, 0}, b3{t.num + 4, 0};
  const Dict bead1 = *doc->resolve_dict(b1);
  EXPECT_EQ(*bead1.get("N"), Object(b2));
  EXPECT_EQ(*bead1.get("V"), Object(b2));
  EXPECT_EQ(*bead1.get("T"), Object(t));
  const Dict info = *doc->resolve_dict(t)->get("I")->as_dict();
  EXPECT_FALSE(info.contains("Subject"));  // blank
  EXPECT_FALSE(info.contains("Keywords"));
  // A single bead closes on itself.
  const Dict bead3 = *doc->resolve_dict(b3);
  EXPECT_EQ(*bead3.get("N"), Object(b3));
  EXPECT_EQ(*bead3.get("V"), Object(b3));
  // Page 1 lists the beads of both threads in the order written.
  EXPECT_EQ(b_of(*doc, 0), (Array{Object(b1), Object(b3)}));
  EXPECT_EQ(b_of(*doc, 1), (Array{Object(b2)}));

  // Writing no articles removes Threads and every B.
  const auto cleared = write(out, {});
  auto doc2 = Document::from_bytes(cleared);
  ASSERT_TRUE(doc2);
  EXPECT_FALSE(doc2->resolve_dict(*doc2->parser_root())->contains("Threads"));
  EXPECT_FALSE(doc2->resolve_dict(*doc2->page_ref(0))->contains("B"));
  EXPECT_FALSE(doc2->resolve_dict(*doc2->page_ref(1))->contains("B"));
  EXPECT_TRUE(articles::articles(*doc2).empty());
}

}  // namespace
