// Text markup from a selection, over generated pages of text lines.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "app/comment/tools/tools.h"
#include "app/document/tabs/tab.h"
#include "app/view/page_view/geom.h"
#include "core/syntax/textstr.h"
#include "dict_values.h"
#include "fakes.h"

namespace {

using namespace tirven;
using tools::Tool;
using quorsel_core::document::Document;
namespace obj = quorsel_core::obj;
namespace fixture = quorsel_core::testing;
using tirven::testing::reals_of;
using tirven::testing::text_of;

// Where the lines are drawn: Helvetica 20 from x 72, baselines 700, 670, 640, ...
constexpr double kLeft = 72, kTop = 700, kStep = 30, kSize = 20;

// Pages of text lines on 612 x 792 pages turned by `rotate`.
fixture::PdfFixture text_pages(const std::vector<std::vector<std::string>>& pages, int rotate = 0) {
  fixture::PdfFixture f;
  const auto n = static_cast<std::uint32_t>(pages.size());
  const obj::ObjRef font{3, 0};
  f.set(font, obj::Object(obj::Dict::typed("Font")
                              .with("Subtype", obj::Object::name("Type1"))
                              .with("BaseFont", obj::Object::name("Helvetica"))
                              .with("Encoding", obj::Object::name("WinAnsiEncoding"))));
  obj::Array kids;
  for (std::uint32_t i = 0; i < n; ++i) {
    const obj::ObjRef page{4 + 2 * i, 0}, content{5 + 2 * i, 0};
    kids.push_back(obj::Object(page));
    auto dict = obj::Dict::typed("Page")
                    .with("Parent", obj::Object(obj::ObjRef{2, 0}))
                    .with("MediaBox", obj::Object::rect({0, 0, 612, 792}))
                    .with("Resources", obj::Object(obj::Dict().with("Font", obj::Object(obj::Dict().with("F1", obj::Object(font))))))
                    .with("Contents", obj::Object(content));
    if (rotate) dict = std::move(dict).with("Rotate", obj::Object(rotate));
    f.set(page, obj::Object(std::move(dict)));
    std::string ops;
    double y = kTop;
    for (const auto& line : pages[i]) {
      ops += "BT /F1 20 Tf " + std::to_string(kLeft) + " " + std::to_string(y) + " Td (" + line + ") Tj ET\n";
      y -= kStep;
    }
    f.set(content, obj::Object(obj::Stream{obj::Dict(), obj::Bytes(ops.begin(), ops.end())}));
  }
  f.set(1, obj::Object(obj::Dict::typed("Catalog").with("Pages", obj::Object(obj::ObjRef{2, 0}))));
  f.set(2, obj::Object(obj::Dict::typed("Pages").with("Kids", obj::Object(std::move(kids))).with("Count", obj::Object(n))));
  return f;
}

struct Bounds {
  double x0, y0, x1, y1;
};
Bounds bounds(const std::vector<double>& quads) {
  Bounds b{INFINITY, INFINITY, -INFINITY, -INFINITY};
  for (std::size_t i = 0; i + 1 < quads.size(); i += 2) {
    b.x0 = std::min(b.x0, quads[i]);
    b.x1 = std::max(b.x1, quads[i]);
    b.y0 = std::min(b.y0, quads[i + 1]);
    b.y1 = std::max(b.y1, quads[i + 1]);
  }
  return b;
}

struct Markup : ::testing::Test {
  fakes::AppHarness h;
  tools::ToolState state;
  prefs::Prefs prefs;

  Markup() { prefs.author = "Reviewer"; }

  tab::Tab& open(const fixture::PdfFixture& f) {
    auto doc = Document::from_bytes(f.bytes());
    EXPECT_TRUE(doc.has_value());
    h.app.tabs.emplace_back(std::move(*doc), h.app.prefs);
    return h.app.tabs.back();
  }

  // The annotation dictionaries of the page, in /Annots order.
  std::vector<obj::Dict> dicts(tab::Tab& t, std::size_t page) {
    std::vector<obj::Dict> out;
    for (const auto& a : *t.annotations(page)) {
      if (!a.reference) continue;
      const obj::Object o = t.doc->resolve(obj::Object(*a.reference));
      if (o.as_dict()) out.push_back(*o.as_dict());
    }
    return out;
  }

  std::size_t last_index(tab::Tab& t, std::size_t page) { return t.text_page(page)->chars.size() - 1; }
};

TEST_F(Markup, ThreeLinesGiveTwentyFourNumbersAndARectOnePointLarger) {
  tab::Tab& t = open(text_pages({{"First line here", "Second line", "Third and last line"}}));
  const tab::TextSel sel{{0, 0}, {0, last_index(t, 0)}};
  ASSERT_TRUE(tools::markup_selection(t, {}, prefs, state, Tool::Highlight, sel));
  EXPECT_EQ(t.undo_list.size(), 1u);
  const auto list = dicts(t, 0);
  ASSERT_EQ(list.size(), 1u);
  const obj::Dict& d = list[0];
  EXPECT_EQ(d.get_name("Subtype"), "Highlight");
  const auto quads = reals_of(d.get("QuadPoints"));
  ASSERT_EQ(quads.size(), 24u);
  const Bounds b = bounds(quads);
  EXPECT_EQ(reals_of(d.get("Rect")), (std::vector<double>{b.x0 - 1, b.y0 - 1, b.x1 + 1, b.y1 + 1}));

  // The quads lie over the drawn lines, in user space: the first line's from its start at
  // x 72 around its baseline at 700, the third's around 640; corners upper-left, upper-right,
  // lower-left, lower-right.
  for (std::size_t line = 0; line < 3; ++line) {
    const double* q = &quads[line * 8];
    const double baseline = kTop - kStep * static_cast<double>(line);
    EXPECT_NEAR(q[0], kLeft, 1.5) << line;
    EXPECT_GT(q[2], q[0] + 80) << line;                     // upper-right is right of upper-left
    EXPECT_EQ(q[1], q[3]) << line;                          // the top edge is level
    EXPECT_EQ(q[5], q[7]) << line;                          // and so is the bottom edge
    EXPECT_EQ(q[0], q[4]) << line;                          // lower-left below upper-left
    EXPECT_GT(q[1], baseline + kSize * 0.6) << line;        // the top is above the letters' height
    EXPECT_LT(q[1], baseline + kSize * 1.3) << line;
    EXPECT_LT(q[5], baseline + 1) << line;                  // the bottom at or below the baseline
    EXPECT_GT(q[5], baseline - kSize * 0.5) << line;
  }
  // Contents is the selected text, line breaks included.
  EXPECT_EQ(text_of(d, "Contents"), "First line here\nSecond line\nThird and last line");
  EXPECT_EQ(text_of(d, "T"), "Reviewer");
  EXPECT_EQ(d.get("CA"), nullptr);  // the highlight's default opacity is 1
  EXPECT_FALSE(state.message.has_value());
}

TEST_F(Markup, BackwardSelectionMarksWhatTheForwardOneDoes) {
  const fixture::PdfFixture f = text_pages({{"Alpha beta gamma", "delta epsilon"}, {"zeta eta theta"}});
  struct Case {
    tab::TextSel forward;
  };
  const std::vector<Case> cases{
      {{{0, 3}, {0, 20}}},  // one page, across a line break
      {{{0, 6}, {1, 4}}},   // across pages
  };
  for (const Case& c : cases) {
    std::vector<std::vector<obj::Dict>> results;
    for (const tab::TextSel& sel : {c.forward, tab::TextSel{c.forward.head, c.forward.anchor}}) {
      h.app.tabs.clear();
      tab::Tab& t = open(f);
      ASSERT_TRUE(tools::markup_selection(t, {}, prefs, state, Tool::Underline, sel));
      std::vector<obj::Dict> got;
      for (std::size_t p = 0; p < 2; ++p)
        for (auto& d : dicts(t, p)) got.push_back(std::move(d));
      results.push_back(std::move(got));
      EXPECT_EQ(tools::selection_text(t, sel), tools::selection_text(t, c.forward));
    }
    ASSERT_EQ(results[0].size(), results[1].size());
    ASSERT_FALSE(results[0].empty());
    for (std::size_t i = 0; i < results[0].size(); ++i)
      for (const char* key : {"Subtype", "QuadPoints", "Rect", "Contents"})
        EXPECT_EQ(*results[0][i].get(key), *results[1][i].get(key)) << key;
  }
}

TEST_F(Markup, EachPageOfTheSelectionGetsItsOwnPartOfTheText) {
  tab::Tab& t = open(text_pages({{"Page one text"},
                                 {"Second page start", "and its end"},
                                 {"All of page three"},
                                 {"Fourth page"},
                                 {"Fifth"}}));
  // Page 2 character 10 to page 4 character 0.
  const tab::TextSel sel{{1, 10}, {3, 0}};
  EXPECT_EQ(tools::selection_text(t, sel), "e start\nand its end\nAll of page three\nF");
  ASSERT_TRUE(tools::markup_selection(t, {}, prefs, state, Tool::Strikethrough, sel));
  EXPECT_EQ(t.undo_list.size(), 1u);  // one edit for all pages
  EXPECT_TRUE(dicts(t, 0).empty());
  EXPECT_TRUE(dicts(t, 4).empty());
  const std::vector<std::string> want{"e start\nand its end", "All of page three", "F"};
  for (std::size_t p = 1; p <= 3; ++p) {
    const auto list = dicts(t, p);
    ASSERT_EQ(list.size(), 1u) << p;
    EXPECT_EQ(list[0].get_name("Subtype"), "StrikeOut");
    EXPECT_EQ(text_of(list[0], "Contents"), want[p - 1]) << p;
  }
  // Page 2 from its eleventh character: two lines; page 4 only its first letter, narrow.
  EXPECT_EQ(reals_of(dicts(t, 1)[0].get("QuadPoints")).size(), 16u);
  const auto first_letter = reals_of(dicts(t, 3)[0].get("QuadPoints"));
  ASSERT_EQ(first_letter.size(), 8u);
  EXPECT_NEAR(first_letter[0], kLeft, 1.5);
  EXPECT_LT(first_letter[2] - first_letter[0], kSize);
}

TEST_F(Markup, ReplaceTextAddsAStrikeOutAndACaretPerPage) {
  tab::Tab& t = open(text_pages({{"Replace this line"}, {"and this one"}}));
  struct Case {
    tab::TextSel sel;
    std::size_t pages;
  };
  for (const Case& c : {Case{{{0, 0}, {0, 6}}, 1}, Case{{{0, 8}, {1, 2}}, 2}}) {
    while (!t.undo_list.empty()) t.undo();
    ASSERT_TRUE(tools::markup_selection(t, {}, prefs, state, Tool::ReplaceText, c.sel));
    std::size_t total = 0;
    for (std::size_t p = 0; p < 2; ++p) {
      const auto list = dicts(t, p);
      total += list.size();
      if (p >= c.pages) continue;
      ASSERT_EQ(list.size(), 2u) << p;
      const obj::Dict& strike = list[0];
      const obj::Dict& caret = list[1];
      EXPECT_EQ(strike.get_name("Subtype"), "StrikeOut");
      EXPECT_EQ(strike.get_name("IT"), "StrikeOutTextEdit");
      EXPECT_NE(text_of(strike, "Contents"), "(absent)");
      EXPECT_EQ(caret.get_name("Subtype"), "Caret");
      EXPECT_EQ(caret.get_name("IT"), "Replace");
      EXPECT_EQ(caret.get_name("RT"), "Group");
      EXPECT_EQ(caret.get("QuadPoints"), nullptr);
      EXPECT_EQ(caret.get("Contents"), nullptr);
      // The caret replies to this page's strike-out.
      const auto& annots = *t.annotations(p);
      ASSERT_EQ(annots.size(), 2u);
      EXPECT_EQ(annots[1].in_reply_to, annots[0].reference);
      // At the right end of the struck text, on its bottom edge.
      const auto quads = reals_of(strike.get("QuadPoints"));
      const Bounds b = bounds(quads);
      EXPECT_EQ(reals_of(caret.get("Rect")), (std::vector<double>{b.x1 - 3, b.y0 - 3, b.x1 + 5, b.y0 + 7}));
      // StrikeOut keys of the markup, IT between Rect and Contents.
      std::vector<std::string> order;
      for (const auto& e : strike.entries())
        if (e.key == "QuadPoints" || e.key == "Rect" || e.key == "IT" || e.key == "Contents") order.push_back(e.key);
      EXPECT_EQ(order, (std::vector<std::string>{"QuadPoints", "Rect", "IT", "Contents"}));
    }
    EXPECT_EQ(total, 2 * c.pages);
  }
}

TEST_F(Markup, RedactionIsBlackAndAuthoredWhateverTheToolColour) {
  tab::Tab& t = open(text_pages({{"Secret words here"}}));
  tools::ToolProps loud;
  loud.color = {255, 0, 0};
  loud.opacity = 0.4f;
  state.props = loud;
  ASSERT_TRUE(tools::markup_selection(t, {}, prefs, state, Tool::MarkForRedaction, {{0, 0}, {0, 5}}));
  const auto list = dicts(t, 0);
  ASSERT_EQ(list.size(), 1u);
  const obj::Dict& d = list[0];
  std::vector<std::string> order;
  for (const auto& e : d.entries())
    if (e.key == "Subtype" || e.key == "QuadPoints" || e.key == "Rect" || e.key == "T" || e.key == "IC")
      order.push_back(e.key);
  EXPECT_EQ(order, (std::vector<std::string>{"Subtype", "QuadPoints", "Rect", "T", "IC"}));
  EXPECT_EQ(d.get_name("Subtype"), "Redact");
  EXPECT_EQ(reals_of(d.get("IC")), (std::vector<double>{0, 0, 0}));
  EXPECT_EQ(text_of(d, "T"), "Reviewer");
  for (const char* absent : {"C", "CA", "Contents"}) EXPECT_EQ(d.get(absent), nullptr) << absent;
}

TEST_F(Markup, OpacityBelowOneIsWrittenAsCA) {
  tab::Tab& t = open(text_pages({{"Some words"}}));
  tools::ToolProps faint;
  faint.color = {0, 0, 255};
  faint.opacity = 0.4f;
  state.props = faint;
  ASSERT_TRUE(tools::markup_selection(t, {}, prefs, state, Tool::Squiggly, {{0, 0}, {0, 3}}));
  const auto list = dicts(t, 0);
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0].get_name("Subtype"), "Squiggly");
  ASSERT_NE(list[0].get("CA"), nullptr);
  EXPECT_NEAR(*list[0].get("CA")->as_real(), 0.4, 1e-6);
  EXPECT_EQ(reals_of(list[0].get("C")), (std::vector<double>{0, 0, 1}));
}

TEST_F(Markup, APageNotLaidOutUsesItsOwnTransform) {
  const fixture::PdfFixture f = text_pages({{"Laid out or not"}});
  const tab::TextSel sel{{0, 0}, {0, 6}};
  auto quads_with = [&](const std::vector<geom::PageXf>& pages) {
    h.app.tabs.clear();
    tab::Tab& t = open(f);
    EXPECT_TRUE(tools::markup_selection(t, pages, prefs, state, Tool::Highlight, sel));
    const auto list = dicts(t, 0);
    return list.empty() ? std::vector<double>{} : reals_of(list[0].get("QuadPoints"));
  };
  const auto alone = quads_with({});
  ASSERT_EQ(alone.size(), 8u);
  // As the view lays it out at any zoom: the page's user-to-display transform is the same.
  geom::PageXf laid;
  laid.page = 0;
  laid.scale = 2.5f;
  laid.rect = {100, 50, 100 + 612 * 2.5f, 50 + 792 * 2.5f};
  laid.to_device = geom::to_device(*fixture::open_document(f), 0);
  EXPECT_EQ(quads_with({laid}), alone);
  // Another page laid out does not stand in for this one.
  geom::PageXf other = laid;
  other.page = 5;
  other.to_device.e += 40;
  EXPECT_EQ(quads_with({other}), alone);
  // The laid-out page's transform is the one used when there is one.
  laid.to_device.e += 10;
  const auto shifted = quads_with({laid});
  ASSERT_EQ(shifted.size(), 8u);
  for (std::size_t i = 0; i < 8; i += 2) {
    // The file keeps a few decimals.
    EXPECT_NEAR(shifted[i], alone[i] - 10, 1e-3);
    EXPECT_NEAR(shifted[i + 1], alone[i + 1], 1e-3);
  }
}

TEST_F(Markup, ARotatedPageGetsQuadsOverTheTextInUserSpace) {
  for (int rotate : {0, 90, 180, 270}) {
    h.app.tabs.clear();
    tab::Tab& t = open(text_pages({{"Turned page words"}}, rotate));
    ASSERT_TRUE(tools::markup_selection(t, {}, prefs, state, Tool::Highlight, {{0, 0}, {0, last_index(t, 0)}}));
    const auto list = dicts(t, 0);
    ASSERT_EQ(list.size(), 1u) << rotate;
    const Bounds b = bounds(reals_of(list[0].get("QuadPoints")));
    // The line was drawn from (72, 700) rightwards in user space, whatever the page's turn.
    EXPECT_NEAR(b.x0, kLeft, 1.5) << rotate;
    EXPECT_GT(b.x1, kLeft + 120) << rotate;
    EXPECT_LT(b.x1, kLeft + 220) << rotate;
    EXPECT_LT(b.y0, kTop + 1) << rotate;
    EXPECT_GT(b.y0, kTop - kSize * 0.5) << rotate;
    EXPECT_GT(b.y1, kTop + kSize * 0.6) << rotate;
    EXPECT_LT(b.y1, kTop + kSize * 1.3) << rotate;
  }
}

TEST_F(Markup, NothingSelectedChangesNothing) {
  tab::Tab& t = open(text_pages({{"Only page"}, {}}));
  const auto before = fakes::bytes_of(t);
  const std::size_t n = t.text_page(0)->chars.size();
  struct Case {
    const char* what;
    tab::TextSel sel;
  };
  const std::vector<Case> cases{
      {"an empty page", {{1, 0}, {1, 0}}},
      {"a start past the page's characters", {{0, n}, {0, n + 3}}},
      {"pages beyond the document", {{4, 0}, {9, 2}}},
  };
  for (const Case& c : cases) {
    EXPECT_FALSE(tools::markup_selection(t, {}, prefs, state, Tool::Highlight, c.sel)) << c.what;
    EXPECT_EQ(fakes::bytes_of(t), before) << c.what;
    EXPECT_TRUE(t.undo_list.empty()) << c.what;
    EXPECT_FALSE(state.message.has_value()) << c.what;
    EXPECT_EQ(tools::selection_text(t, c.sel), "") << c.what;
  }
}

}  // namespace
