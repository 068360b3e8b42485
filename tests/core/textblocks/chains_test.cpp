// Linked text chains: the stored form read and written, numbering, linking and unlinking, and
// text flowing through linked frames checked by pdftotext and qpdf.

#include "core/textblocks/chains.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "contentedit/content_page.h"
#include "contentedit/render_check.h"
#include "core/contentedit/scan.h"
#include "core/contentedit/textedit.h"
#include "core/write/edit.h"

namespace quorsel_core::textblocks {
namespace {

using obj::Array;
using obj::Dict;
using obj::Object;
using obj::ObjRef;
using testing::Bytes;
using testing::scanned;

constexpr ObjRef kPage{3, 0};

Bytes page_bytes(std::vector<std::string> streams, obj::Rect media = {0, 0, 300, 300}) {
  testing::ContentPage p;
  p.media = media;
  p.streams = std::move(streams);
  p.fonts["F1"] = testing::standard_font("Helvetica");
  return p.fixture().bytes();
}

Object reals(std::initializer_list<double> v) {
  Array a;
  for (double x : v) a.emplace_back(x);
  return Object(std::move(a));
}

Object chain_object(Object blocks, Object frames, std::optional<Object> angle = std::nullopt) {
  Dict d = Dict().with("Blocks", std::move(blocks)).with("Frames", std::move(frames));
  if (angle) d.set("Angle", std::move(*angle));
  return Object(std::move(d));
}

Object two_frames() { return Object(Array{reals({0, 0, 10, 10}), reals({0, 20, 10, 30})}); }

// The page dictionary with /PieceInfo /Quorsel /Private /TextChains set to `list`.
void store_raw(edit::Edit& e, Object list) {
  Dict page = *e.dict(kPage);
  page.set("PieceInfo", Object(Dict().with(
                            "Quorsel", Object(Dict().with("Private", Object(Dict().with("TextChains", std::move(list))))))));
  e.update().set(kPage, Object(std::move(page)));
}

struct ReadCase {
  const char* name;
  Object chains;
  std::vector<Chain> expected;
};

TEST(TextChains, ReadingKeepsOnlyUsableChains) {
  const double inf = std::numeric_limits<double>::infinity(), nan = std::numeric_limits<double>::quiet_NaN();
  const Chain plain{{1, 2}, {{0, 0, 10, 10}, {0, 20, 10, 30}}, 0.5};
  const std::vector<ReadCase> cases = {
      {"two blocks", Object(Array{chain_object(Object(Array{Object(1), Object(2)}), two_frames(), Object(0.5))}), {plain}},
      {"one block", Object(Array{chain_object(Object(Array{Object(1)}), Object(Array{reals({0, 0, 1, 1})}))}), {}},
      {"three blocks, two frames", Object(Array{chain_object(Object(Array{Object(1), Object(2), Object(3)}), two_frames())}), {}},
      {"a frame of five numbers",
       Object(Array{chain_object(Object(Array{Object(1), Object(2)}),
                                 Object(Array{reals({0, 0, 10, 10}), reals({0, 20, 10, 30, 4})}))}),
       {}},
      {"a frame holding a name",
       Object(Array{chain_object(Object(Array{Object(1), Object(2)}),
                                 Object(Array{reals({0, 0, 10, 10}),
                                              Object(Array{Object(0), Object(1), Object(2), Object::name("x")})}))}),
       {}},
      {"reals cut toward zero",
       Object(Array{chain_object(Object(Array{Object(3.9), Object(-2.5)}), two_frames())}),
       {{{3, -2}, {{0, 0, 10, 10}, {0, 20, 10, 30}}, 0}}},
      {"numbers beyond 64 bits clamp, NaN is 0",
       Object(Array{chain_object(Object(Array{Object(1e300), Object(-1e300), Object(nan)}),
                                 Object(Array{reals({0, 0, 1, 1}), reals({0, 2, 1, 3}), reals({0, 4, 1, 5})}))}),
       {{{std::numeric_limits<std::int64_t>::max() - 1023, std::numeric_limits<std::int64_t>::min(), 0},
         {{0, 0, 1, 1}, {0, 2, 1, 3}, {0, 4, 1, 5}},
         0}}},
      {"a frame that is not finite",
       Object(Array{chain_object(Object(Array{Object(1), Object(2)}), Object(Array{reals({0, 0, 10, 10}), reals({0, inf, 10, 30})}))}),
       {}},
      {"other elements of Blocks dropped, angle of another type 0",
       Object(Array{Object(5), chain_object(Object(Array{Object(1), Object::name("x"), Object(2)}), two_frames(),
                                            Object::name("a"))}),
       {{{1, 2}, {{0, 0, 10, 10}, {0, 20, 10, 30}}, 0}}},
      {"not an array", Object(Dict()), {}},
  };
  auto doc = document::Document::from_bytes(page_bytes({"BT /F1 12 Tf 20 250 Td (One) Tj ET\n"}));
  ASSERT_TRUE(doc);
  for (const ReadCase& c : cases) {
    auto e = edit::Edit::create(*doc);
    ASSERT_TRUE(e);
    store_raw(*e, c.chains);
    EXPECT_EQ(chains(*e, 0), c.expected) << c.name;
  }
  // Referenced levels are followed; a page that is not there has no chains.
  auto e = edit::Edit::create(*doc);
  ASSERT_TRUE(e);
  const ObjRef list = e->update().alloc();
  e->update().set(list, Object(Array{chain_object(Object(Array{Object(1), Object(2)}), two_frames(), Object(0.5))}));
  store_raw(*e, Object(list));
  EXPECT_EQ(chains(*e, 0), std::vector<Chain>{plain});
  EXPECT_TRUE(chains(*e, 4).empty());
}

TEST(TextChains, StoringKeepsOtherDataAndRemovesAnEmptyList) {
  auto doc = document::Document::from_bytes(page_bytes({"BT /F1 12 Tf 20 250 Td (One) Tj ET\n"}));
  ASSERT_TRUE(doc);
  auto e = edit::Edit::create(*doc);
  ASSERT_TRUE(e);
  // PieceInfo by reference, with another application's data.
  const ObjRef piece = e->update().alloc();
  e->update().set(piece, Object(Dict().with("Other", Object(Dict().with("Private", Object(7))))));
  Dict page = *e->dict(kPage);
  page.set("PieceInfo", Object(piece));
  e->update().set(kPage, Object(std::move(page)));

  const std::vector<Chain> list = {{{4, 9}, {{1, 2, 3, 4}, {5, 6, 7, 8}}, 0.25}, {{1, 2, 3}, {{0, 0, 1, 1}, {0, 0, 2, 2}, {0, 0, 3, 3}}, 0}};
  ASSERT_TRUE(set_chains(*e, 0, list));
  EXPECT_EQ(chains(*e, 0), list);
  const Dict stored = *e->dict(kPage);
  const Object* pi = stored.get("PieceInfo");
  ASSERT_TRUE(pi && pi->as_dict()) << "the page's PieceInfo is direct after a store";
  EXPECT_TRUE(pi->as_dict()->get("Other"));
  EXPECT_TRUE(stored.get("LastModified") && stored.get("LastModified")->as_string());
  const Dict& own = *pi->as_dict()->get("Quorsel")->as_dict();
  EXPECT_EQ(own.entries()[0].key, "Private");
  EXPECT_EQ(own.entries()[1].key, "LastModified");
  const Dict& first = *own.get("Private")->as_dict()->get("TextChains")->as_array()->front().as_dict();
  ASSERT_EQ(first.size(), 3u);
  EXPECT_EQ(first.entries()[0].key, "Blocks");
  EXPECT_EQ(first.entries()[1].key, "Frames");
  EXPECT_EQ(first.entries()[2].key, "Angle");

  ASSERT_TRUE(set_chains(*e, 0, {}));
  EXPECT_TRUE(chains(*e, 0).empty());
  const Dict after = *e->dict(kPage);
  const Dict& own2 = *after.get("PieceInfo")->as_dict()->get("Quorsel")->as_dict();
  EXPECT_TRUE(own2.get("LastModified"));
  ASSERT_TRUE(own2.get("Private") && own2.get("Private")->as_dict());
  EXPECT_FALSE(own2.get("Private")->as_dict()->contains("TextChains"));

  EXPECT_EQ(set_chains(*e, 2, list).error(), Error::no_such_page(2));
}

TEST(TextChains, NextNumber) {
  const auto runs_marked = [](std::vector<std::int64_t> ids) {
    std::vector<TextRun> runs(ids.size() + 1);  // one run without a mark
    for (std::size_t i = 0; i < ids.size(); ++i) runs[i].mark = contentedit::BlockMark{0, 0, ids[i]};
    return runs;
  };
  const std::int64_t max = std::numeric_limits<std::int64_t>::max();
  struct Case {
    const char* name;
    std::vector<std::int64_t> marks;
    std::vector<Chain> chains;
    std::int64_t expected;
  };
  const std::vector<Case> cases = {
      {"nothing numbered", {}, {}, 1},
      {"marks up to 7, chains hold 9", {3, 7}, {{{9, 2}, {{}, {}}, 0}}, 10},
      {"only negative numbers", {-5}, {}, 1},
      {"the largest number in use", {1, 2, max}, {{{4, 5}, {{}, {}}, 0}}, 3},
  };
  for (const Case& c : cases) EXPECT_EQ(next_id(runs_marked(c.marks), c.chains), c.expected) << c.name;
}

TEST(TextChains, WithoutDropsNumbersAndShortChains) {
  std::vector<Chain> list = {{{1, 2, 3}, {{1, 1, 1, 1}, {2, 2, 2, 2}, {3, 3, 3, 3}}, 0.1}, {{4, 5}, {{4, 4, 4, 4}, {5, 5, 5, 5}}, 0}};
  const std::vector<std::int64_t> gone = {2, 5};
  without(list, gone);
  EXPECT_EQ(list, (std::vector<Chain>{{{1, 3}, {{1, 1, 1, 1}, {3, 3, 3, 3}}, 0.1}}));
}

TEST(TextChains, MarksEncloseTheShowOperationMostTightly) {
  std::vector<TextRun> runs(2);
  runs[1].stream = 0;
  runs[1].op = 4;
  Changes ch;
  const contentedit::Position at{0, 4};
  ch.before[at].emplace_back("q", std::vector<Object>{});
  ch.after[at].emplace_back("Q", std::vector<Object>{});
  const std::size_t which[] = {1};
  mark_runs(runs, ch, which, 12);
  const auto& before = ch.before[at];
  const auto& after = ch.after[at];
  ASSERT_EQ(before.size(), 2u);
  EXPECT_EQ(before[1].op, "BDC");
  EXPECT_EQ(before[1].operands[0], Object::name("QuorselBlock"));
  EXPECT_EQ(before[1].operands[1], Object(Dict().with("B", Object(std::int64_t{12}))));
  ASSERT_EQ(after.size(), 2u);
  EXPECT_EQ(after[0].op, "EMC");
}

// ---- linking on generated pages ---------------------------------------------------------------

// Paragraphs one under the other, far apart: one block each.
Bytes three_paragraphs() {
  return page_bytes({"BT /F1 12 Tf 20 260 Td (first frame words here) Tj ET\n"
                     "BT /F1 12 Tf 20 160 Td (second frame text) Tj ET\n"
                     "BT /F1 12 Tf 20 60 Td (third one) Tj ET\n"});
}

Bytes link_blocks(const Bytes& in, std::vector<std::size_t> blocks) {
  return testing::scanned_edit(in, 0, [&](edit::Edit& e, const PageContent& c) { return link(e, c, blocks); });
}

TEST(TextChains, LinkNumbersBlocksAndStoresTheirFrames) {
  const Bytes in = three_paragraphs();
  const PageContent before = scanned(in);
  ASSERT_EQ(before.blocks.size(), 3u);
  const Bytes out = link_blocks(in, {0, 1});
  ASSERT_FALSE(out.empty());
  const PageContent after = scanned(out);
  ASSERT_EQ(after.blocks.size(), 3u);
  EXPECT_EQ(after.blocks[0].mark, std::optional<std::int64_t>(1));
  EXPECT_EQ(after.blocks[1].mark, std::optional<std::int64_t>(2));
  EXPECT_FALSE(after.blocks[2].mark);
  auto doc = document::Document::from_bytes(out);
  const std::vector<Chain> list = chains_on(*doc, 0);
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0].blocks, (std::vector<std::int64_t>{1, 2}));
  const auto& b0 = before.blocks[0].bbox;
  EXPECT_NEAR(list[0].frames[0][0], b0.x0, 1e-9);
  EXPECT_NEAR(list[0].frames[0][3], b0.y1, 1e-9);
  EXPECT_EQ(links(*doc, after), (std::vector<LinkEntry>{{0, 0, 0}, {1, 0, 1}}));

  // The third block linked after the second moves the second out of the first chain, which
  // then holds one block and goes.
  const Bytes moved = link_blocks(out, {1, 2});
  auto doc2 = document::Document::from_bytes(moved);
  const std::vector<Chain> list2 = chains_on(*doc2, 0);
  ASSERT_EQ(list2.size(), 1u);
  EXPECT_EQ(list2[0].blocks, (std::vector<std::int64_t>{2, 3}));

  // Unlinking one of two removes the chain; PieceInfo stays.
  const Bytes unlinked = testing::scanned_edit(moved, 0, [&](edit::Edit& e, const PageContent& c) { return unlink(e, c, 2); });
  auto doc3 = document::Document::from_bytes(unlinked);
  EXPECT_TRUE(chains_on(*doc3, 0).empty());
  EXPECT_EQ(scanned(unlinked).blocks[2].mark, std::optional<std::int64_t>(3)) << "the mark stays in the content";
}

TEST(TextChains, LinkRefusals) {
  auto doc = document::Document::from_bytes(three_paragraphs());
  ASSERT_TRUE(doc);
  const auto c = contentedit::scan(*doc, 0);
  ASSERT_TRUE(c);
  auto e = edit::Edit::create(*doc);
  ASSERT_TRUE(e);
  const std::vector<std::size_t> one = {0}, first_missing = {7, 0}, later_missing = {0, 9};
  EXPECT_EQ(link(*e, *c, one).error(), Error::unsupported("select two or more text blocks to link"));
  EXPECT_EQ(link(*e, *c, first_missing).error(), Error::unsupported("no such text"));
  EXPECT_EQ(link(*e, *c, later_missing).error(), Error::unsupported("linked text blocks must run in the same direction"));
  EXPECT_EQ(unlink(*e, *c, 0).error(), Error::unsupported("the text block is not linked"));
  EXPECT_EQ(unlink(*e, *c, 8).error(), Error::unsupported("the text block is not linked"));
  EXPECT_EQ(reflow(*e, *c, 0, "x", ParagraphStyle{}).error(), Error::unsupported("the text block is not linked"));
  EXPECT_FALSE(chain_of(*e, *c, 0));
}

TEST(TextChains, LinkedBlocksMustRunTheSameWay) {
  const auto page = [](double a1, double a2) {
    std::string s;
    const double angles[] = {0, a1, a2};
    for (int i = 0; i < 3; ++i) {
      const double a = angles[i];
      s += "BT /F1 12 Tf " + std::to_string(std::cos(a)) + " " + std::to_string(std::sin(a)) + " " +
           std::to_string(-std::sin(a)) + " " + std::to_string(std::cos(a)) + " 20 " + std::to_string(260 - 100 * i) +
           " Tm (words " + std::to_string(i) + ") Tj ET\n";
    }
    return page_bytes({s});
  };
  struct Case {
    double a1, a2;
    bool links;
  };
  for (const Case& c : {Case{0.005, 0.011, false}, Case{0.009, 0.009, true}}) {
    auto doc = document::Document::from_bytes(page(c.a1, c.a2));
    ASSERT_TRUE(doc);
    const auto content = contentedit::scan(*doc, 0);
    ASSERT_TRUE(content);
    ASSERT_EQ(content->blocks.size(), 3u);
    auto e = edit::Edit::create(*doc);
    ASSERT_TRUE(e);
    const std::vector<std::size_t> all = {0, 1, 2};
    const auto r = link(*e, *content, all);
    EXPECT_EQ(r.has_value(), c.links) << c.a1 << " " << c.a2;
    if (!c.links) {
      EXPECT_EQ(r.error(), Error::unsupported("linked text blocks must run in the same direction"));
    }
  }
}

// ---- text flowing through the frames ------------------------------------------------------------

struct Word {
  std::string text;
  double y_top = 0;  // pdftotext's yMin: from the top of the page
};

std::vector<Word> words(const Bytes& pdf) {
  const std::string xml = testing::tool_text(pdf, {"pdftotext", "-q", "-bbox"}, true);
  std::vector<Word> out;
  for (std::size_t at = xml.find("<word "); at != std::string::npos; at = xml.find("<word ", at + 1)) {
    const std::size_t y = xml.find("yMin=\"", at);
    const std::size_t open = xml.find('>', at), close = xml.find("</word>", at);
    out.push_back({xml.substr(open + 1, close - open - 1), std::stod(xml.substr(y + 6))});
  }
  return out;
}

TEST(TextChains, OverflowFlowsIntoTheSecondFrame) {
  if (!testing::have({"pdftotext", "qpdf", "mutool"})) GTEST_SKIP();
  const Bytes linked = link_blocks(three_paragraphs(), {0, 1});
  const PageContent c = scanned(linked);
  ASSERT_EQ(c.blocks.size(), 3u);
  const std::string first = c.blocks[0].text;
  const std::string tripled = first + " " + first + " " + first;
  ParagraphStyle style;
  style.size = c.blocks[0].size;
  const Bytes out = testing::scanned_edit(linked, 0, [&](edit::Edit& e, const PageContent& pc) {
    return contentedit::replace_text(e, pc, 0, tripled, style);
  });
  ASSERT_FALSE(out.empty());
  // Frame 1 holds one line (its box is one line high); the rest, the second frame's own text at
  // its end, lies in frame 2 (page y 160 and below, that is 140 and more from the top) and runs
  // past its bottom; the third block stays.
  int in_first = 0, in_second = 0;
  for (const Word& w : words(out)) {
    if (w.text == "third" || w.text == "one") {
      EXPECT_GT(w.y_top, 230) << w.text;
      continue;
    }
    if (w.y_top < 60) ++in_first;
    else if (w.y_top > 130 && w.y_top < 230) ++in_second;
    else ADD_FAILURE() << w.text << " at " << w.y_top;
  }
  EXPECT_GE(in_first, 4);
  EXPECT_GE(in_second, 8);
  // Rescanned, both frames keep their numbers; the chain is stored as written.
  const PageContent again = scanned(out);
  std::vector<std::int64_t> numbers;
  for (const auto& b : again.blocks)
    if (b.mark) numbers.push_back(*b.mark);
  EXPECT_NE(std::find(numbers.begin(), numbers.end(), 1), numbers.end());
  EXPECT_NE(std::find(numbers.begin(), numbers.end(), 2), numbers.end());
  std::string json = testing::tool_text(out, {"qpdf", "--json"});
  std::erase_if(json, [](char ch) { return ch == ' ' || ch == '\n'; });
  EXPECT_NE(json.find("\"/PieceInfo\":{\"/Quorsel\":{\"/LastModified\""), std::string::npos);
  // (qpdf lists keys in order of their names.)
  EXPECT_NE(json.find("\"/TextChains\":[{\"/Angle\":0,\"/Blocks\":[1,2],\"/Frames\":[[20,"), std::string::npos)
      << json.substr(0, 4000);
}

TEST(TextChains, FixedWidthOrEmptyTextAndChainNeighbours) {
  if (!testing::have({"pdftotext", "qpdf"})) GTEST_SKIP();
  const Bytes linked = link_blocks(three_paragraphs(), {0, 1});
  ParagraphStyle style;
  style.size = 12;
  // A fixed width sets this block alone: the second frame keeps its text.
  const Bytes fixed = testing::scanned_edit(linked, 0, [&](edit::Edit& e, const PageContent& pc) {
    return contentedit::replace_text(e, pc, 0, "replacement", style, 200.0);
  });
  EXPECT_EQ(testing::squeeze(testing::pdftotext(fixed)), "replacement second frame text third one");
  // Nothing in the first frame: the second frame's text moves up into it.
  const Bytes emptied = testing::scanned_edit(linked, 0, [&](edit::Edit& e, const PageContent& pc) {
    return contentedit::replace_text(e, pc, 0, "  ", style);
  });
  for (const Word& w : words(emptied)) {
    if (w.text == "third" || w.text == "one") continue;
    EXPECT_LT(w.y_top, 60) << w.text;
  }
  EXPECT_EQ(testing::squeeze(testing::pdftotext(emptied)), "second frame text third one");
}

}  // namespace
}  // namespace quorsel_core::textblocks
