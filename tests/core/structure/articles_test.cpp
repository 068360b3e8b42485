#include "core/structure/articles.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "core/document/document.h"
#include "pdf_fixture.h"

namespace {

using namespace quorsel_core;
using articles::Article;
using articles::Bead;
using document::Document;
using fixture::PdfFixture;
using obj::Array;
using obj::Dict;
using obj::Object;
using obj::ObjRef;

constexpr ObjRef kCatalog{1, 0};
constexpr ObjRef kPage0{3, 0};
constexpr ObjRef kPage1{5, 0};

std::optional<Document> open(const PdfFixture& f) { return fixture::open_document(f); }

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
  auto doc = open(f);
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
    auto doc = open(f);
    ASSERT_TRUE(doc);
    const auto list = articles::articles(*doc);
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0].beads.size(), articles::kMaxBeads + 1);
  }
  set_threads(f, Array(12, Object(t)));
  auto doc = open(f);
  ASSERT_TRUE(doc);
  const auto list = articles::articles(*doc);
  std::size_t total = 0;
  for (const auto& a : list) total += a.beads.size();
  EXPECT_EQ(total, articles::kMaxTotalBeads);
  EXPECT_LT(list.size(), 12u);
}

TEST(Articles, NothingWithoutThreads) {
  PdfFixture f = fixture::page_document(1);
  auto doc = open(f);
  ASSERT_TRUE(doc);
  EXPECT_TRUE(articles::articles(*doc).empty());
  set_threads(f, Array{Object(5), Object(Dict::typed("Thread"))});
  auto doc2 = open(f);
  ASSERT_TRUE(doc2);
  EXPECT_TRUE(articles::articles(*doc2).empty());
}

}  // namespace
