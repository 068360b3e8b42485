#include "core/xfa/layout.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "xfa_fixture.h"

namespace quorsel_core::xfa {
namespace {

std::string lay_rect_text(const OutField& f) {
  char buf[128];
  std::snprintf(buf, sizeof buf, "%s %g %g %g %g", f.name.c_str(), f.rect[0], f.rect[1], f.rect[2], f.rect[3]);
  return buf;
}

struct LayLaidOut {
  fdf::Element element;
  Node root;
  std::vector<Inst> insts;
  std::expected<std::vector<OutPage>, Error> pages;
};

// The whole layout of a root subform text without data, as the rendering drives it.
std::unique_ptr<LayLaidOut> lay_laid_out(const std::string& tmpl) {
  auto l = std::make_unique<LayLaidOut>();
  l->element = test::xml_of(tmpl);
  l->root = test::node_of(tmpl);
  auto insts = Merger{}.merge(l->root);
  EXPECT_TRUE(insts);
  if (insts) l->insts = std::move(*insts);
  Layouter lay(page_areas(l->element));
  auto run = [&]() -> std::expected<void, Error> {
    if (auto r = lay.new_page(); !r) return r;
    for (const Inst& i : l->insts) {
      if (l->root.layout != Layout::Position) {
        if (auto r = lay.flow(i.children); !r) return r;
      } else {
        const PageArea& a = lay.current_area();
        const Size s = lay.size(i, a.content_w);
        lay.emit(i, a.content_x, a.content_y, s.w, s.h);
      }
    }
    return {};
  };
  if (auto r = run(); !r) l->pages = std::unexpected(r.error());
  else l->pages = std::move(lay.pages);
  return l;
}

// Each page as "WxH" followed by its widgets, one line each.
std::vector<std::string> lay_summary(const std::vector<OutPage>& pages) {
  std::vector<std::string> out;
  for (const OutPage& p : pages) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%gx%g", p.width, p.height);
    out.emplace_back(buf);
    for (const OutField& f : p.fields) out.push_back("  " + lay_rect_text(f));
  }
  return out;
}

const std::string kLayField50 = R"(<field name="A" w="50pt"/>)";

TEST(XfaLayout, PagesAndPlacement) {
  struct Case {
    const char* what;
    std::string tmpl;
    std::vector<std::string> want;
  };
  const std::string two_areas =
      R"(<pageSet><pageArea name="P1"><contentArea x="0pt" y="0pt" w="612pt" h="100pt"/>)"
      R"(<field name="PageNo" x="500pt" y="0pt" w="50pt" h="10pt"/></pageArea>)"
      R"(<pageArea name="P2"><medium short="300pt" long="400pt"/>)"
      R"(<field name="PageNo" x="500pt" y="0pt" w="50pt" h="10pt"/></pageArea></pageSet>)";
  const std::string sub60 = R"(<subform name="S" h="60pt">)" + kLayField50 + "</subform>";
  const std::vector<Case> cases = {
      {"no pageSet: letter pages with 36-point margins",
       R"(<subform name="f" layout="tb">)" + kLayField50 + "</subform>",
       {"612x792", "  f[0].A[0] 36 738 86 756"}},
      {"landscape medium swaps the sides and its default content area follows",
       R"(<subform name="f" layout="tb"><pageSet><pageArea><medium short="612pt" long="792pt" )"
       R"(orientation="landscape"/></pageArea></pageSet>)" +
           kLayField50 + "</subform>",
       {"792x612", "  f[0].A[0] 36 558 86 576"}},
      {"two areas; the fixed PageNo merged anew on each page; a position subform moves whole",
       R"(<subform name="f" layout="tb">)" + two_areas + sub60 + sub60 + sub60 + "</subform>",
       {"612x792", "  PageNo[0] 500 782 550 792", "  f[0].S[0].A[0] 0 774 50 792", "300x400",
        "  PageNo[0] 500 390 550 400", "  f[0].S[1].A[0] 36 346 86 364", "  f[0].S[2].A[0] 36 286 86 304"}},
      {"page sizes clamp to 3..14400 points",
       R"(<subform name="f" layout="tb"><pageSet><pageArea><medium short="0pt" long="99999pt"/>)"
       R"(<contentArea w="100pt" h="100pt"/></pageArea></pageSet>)" +
           kLayField50 + "</subform>",
       {"3x14400", "  f[0].A[0] 0 14382 50 14400"}},
      {"break before starts no empty first page, then breaks once content is there",
       R"(<subform name="f" layout="tb"><subform name="S" h="10pt"><break before="pageArea"/></subform>)"
       R"(<subform name="T" h="10pt"><break before="pageArea"/>)" +
           kLayField50 + "</subform></subform>",
       {"612x792", "612x792", "  f[0].T[0].A[0] 36 738 86 756"}},
      {"invisible subform draws no widgets and still takes its place",
       R"(<subform name="f" layout="tb"><subform name="S" presence="invisible" h="100pt">)" + kLayField50 +
           "</subform>" + R"(<field name="B" w="50pt"/></subform>)",
       {"612x792", "  f[0].B[0] 36 638 86 656"}},
      {"exclusion group members are radio widgets named by the group",
       R"(<subform name="f" layout="tb"><exclGroup name="G" layout="tb"><field name="Y" w="20pt"><ui><checkButton/></ui>)"
       R"(<items><text>1</text></items></field><field name="N" w="20pt"><ui><checkButton/></ui>)"
       R"(<items><text>0</text></items></field></exclGroup></subform>)",
       {"612x792", "  f[0].G[0] 36 740 50 754", "  f[0].G[0] 36 722 50 736"}},
      {"table cells: column widths, then the inner width over the cell count",
       R"(<subform name="f" layout="tb"><subform name="T" layout="table" columnWidths="100pt 200pt">)"
       R"(<subform name="R" layout="row"><field name="C1"/><field name="C2"/><field name="C3"/></subform>)"
       R"(</subform></subform>)",
       {"612x792", "  f[0].T[0].R[0].C1[0] 36 738 136 756", "  f[0].T[0].R[0].C2[0] 136 738 336 756",
        "  f[0].T[0].R[0].C3[0] 336 738 516 756"}},
  };
  for (const Case& c : cases) {
    const auto l = lay_laid_out(c.tmpl);
    ASSERT_TRUE(l->pages) << c.what << ": " << *l->pages.error().text();
    EXPECT_EQ(lay_summary(*l->pages), c.want) << c.what;
  }
}

TEST(XfaLayout, Sizes) {
  struct Case {
    const char* what;
    std::string node;
    double available;
    Size want;
  };
  const std::vector<Case> cases = {
      {"single-line text field at size 10", R"(<field name="A"/>)", 200, {200, 18}},
      {"multi-line", R"(<field name="A"><ui><textEdit multiLine="1"/></ui></field>)", 200, {200, 42}},
      {"top caption without reserve",
       R"(<field name="A"><caption placement="top"><value><text>Name</text></value></caption></field>)", 200,
       {200, 30}},
      {"bottom caption with reserve 7",
       R"(<field name="A"><caption placement="bottom" reserve="7pt"><value><text>N</text></value></caption></field>)",
       200, {200, 25}},
      {"h wins over minH", R"(<field name="A" h="5pt" minH="20pt"/>)", 200, {200, 5}},
      {"minH raises", R"(<field name="A" minH="20pt"/>)", 200, {200, 20}},
      {"w wins over the available width", R"(<field name="A" w="40pt"/>)", 200, {40, 18}},
      {"a line draw is 1 high", R"(<draw name="L"><value><line/></value></draw>)", 200, {200, 1}},
      {"text draw wraps to the inner width",
       R"(<draw name="T"><value><text>aaaa bbbb cccc</text></value><margin leftInset="5pt" rightInset="5pt"/></draw>)",
       40, {40, 36}},
      {"tb sums children and adds insets",
       R"(<subform name="S" layout="tb"><margin topInset="2pt" bottomInset="3pt"/><field name="A"/><field name="B"/></subform>)",
       200, {200, 41}},
      {"position takes the lowest child bottom",
       R"(<subform name="S"><field name="A" y="30pt"/><field name="B" y="5pt"/></subform>)", 200, {200, 48}},
      {"lr-tb starts a row where a child would pass the inner width",
       R"(<subform name="S" layout="lr-tb"><field name="A" w="40pt"/><field name="B" w="40pt"/>)"
       R"(<field name="C" w="40pt" h="30pt"/></subform>)",
       100, {100, 48}},
      {"row takes its highest child", R"(<subform name="S" layout="row"><field name="A"/><field name="B" h="30pt"/></subform>)",
       100, {100, 30}},
  };
  for (const Case& c : cases) {
    const Node n = test::node_of(c.node);
    auto insts = Merger{}.merge(n);
    ASSERT_TRUE(insts && !insts->empty()) << c.what;
    Layouter lay({PageArea{}});
    EXPECT_EQ(lay.size(insts->front(), c.available), c.want) << c.what;
  }
}

TEST(XfaLayout, CaptionsCheckButtonsAndText) {
  // Left caption with reserve 50 in a 200-wide field.
  {
    const auto l = lay_laid_out(R"(<subform name="f" layout="tb"><field name="A" w="200pt"><caption reserve="50pt">)"
                            R"(<value><text>Name</text></value></caption></field></subform>)");
    ASSERT_TRUE(l->pages);
    const OutField& f = l->pages->front().fields.at(0);
    EXPECT_EQ(f.rect[0], 86);
    EXPECT_EQ(f.rect[2], 236);
    ASSERT_TRUE(f.tooltip);
    EXPECT_EQ(*f.tooltip, "Name");
    EXPECT_NE(l->pages->front().content.find("BT /F1 10 Tf 0 0 0 rg 36 "), std::string::npos);
  }
  // A long caption without reserve takes at most 60 per cent of the width.
  {
    const auto l = lay_laid_out(R"(<subform name="f" layout="tb"><field name="A" w="100pt"><caption>)"
                            R"(<value><text>A very long caption text indeed</text></value></caption></field></subform>)");
    ASSERT_TRUE(l->pages);
    EXPECT_EQ(l->pages->front().fields.at(0).rect[0], 96);
  }
  // A check button in a 100 by 30 box at size 10: a 14-point square, centred, at the left.
  {
    const auto l = lay_laid_out(R"(<subform name="f" layout="tb"><field name="C" w="100pt" h="30pt">)"
                            R"(<ui><checkButton/></ui><items><text>on</text><text>off</text></items></field></subform>)");
    ASSERT_TRUE(l->pages);
    const OutField& f = l->pages->front().fields.at(0);
    EXPECT_EQ(lay_rect_text(f), "f[0].C[0] 36 734 50 748");
    EXPECT_EQ(f.on_value, "on");
  }
  // Centred text of width 40 in a 100-point box starts 30 points in; a horizontal line
  // runs along its box's top.
  {
    Node d;
    d.kind = NodeKind::Draw;
    Layouter lay({PageArea{}});
    ASSERT_TRUE(lay.new_page());
    FontStyle font;
    font.size = 10;
    const std::string text = "mmmmm";  // 5 × 833 / 1000 × 10 = 41.65
    const std::string ops = lay.text_ops(text, font, "center", 100, 0, 100);
    const double start = 100 + (100 - 41.65) / 2;
    char want[64];
    std::snprintf(want, sizeof want, " rg %.3f 783 Td", start);
    EXPECT_NE(ops.find(want), std::string::npos) << ops;
    d.draw.shape = DrawValue::Line{2, false};
    const Inst line{"", {}, {}, {}, &d};
    lay.emit(line, 10, 50, 100, 0);
    EXPECT_NE(lay.pages.back().content.find("0 G 2 w 10 742 m 110 742 l S\n"), std::string::npos)
        << lay.pages.back().content;
  }
}

TEST(XfaLayout, FlowAndSplits) {
  // Ten 100-point position subforms in a 720-point content area: seven fit, the eighth
  // starts page 2.
  {
    std::string t = R"(<subform name="f" layout="tb">)";
    for (int i = 0; i < 10; ++i) t += R"(<subform name="S" h="100pt"><field name="A" w="10pt" h="10pt"/></subform>)";
    const auto l = lay_laid_out(t + "</subform>");
    ASSERT_TRUE(l->pages);
    ASSERT_EQ(l->pages->size(), 2u);
    EXPECT_EQ((*l->pages)[0].fields.size(), 7u);
    EXPECT_EQ(lay_rect_text((*l->pages)[0].fields.back()), "f[0].S[6].A[0] 36 146 46 156");
    EXPECT_EQ(lay_rect_text((*l->pages)[1].fields.front()), "f[0].S[7].A[0] 36 746 46 756");
  }
  // A tb body first on page 1 holding 60 rows splits: page 1 takes what fits (720 / 18 = 40).
  {
    std::string t = R"(<subform name="f" layout="tb"><subform name="Body" layout="tb">)";
    for (int i = 0; i < 60; ++i) t += R"(<field name="R" w="50pt"/>)";
    const auto l = lay_laid_out(t + "</subform></subform>");
    ASSERT_TRUE(l->pages);
    ASSERT_EQ(l->pages->size(), 2u);
    EXPECT_EQ((*l->pages)[0].fields.size(), 40u);
    EXPECT_EQ((*l->pages)[1].fields.size(), 20u);
    EXPECT_EQ(lay_rect_text((*l->pages)[1].fields.front()), "f[0].Body[0].R[40] 36 738 86 756");
  }
  // Below other content a tb subform splits and a position one of the same height moves.
  {
    const std::string fill = R"(<field name="F" w="50pt" h="700pt"/>)";
    const auto tb = lay_laid_out(R"(<subform name="f" layout="tb">)" + fill +
                             R"(<subform name="S" layout="tb"><field name="A" w="10pt"/><field name="B" w="10pt"/>)"
                             R"(</subform></subform>)");
    ASSERT_TRUE(tb->pages);
    ASSERT_EQ(tb->pages->size(), 2u);
    EXPECT_EQ((*tb->pages)[0].fields.size(), 2u);  // F and A (700 + 18 <= 720)
    EXPECT_EQ((*tb->pages)[1].fields.size(), 1u);
    const auto pos = lay_laid_out(R"(<subform name="f" layout="tb">)" + fill +
                              R"(<subform name="S"><field name="A" w="10pt"/><field name="B" w="10pt" y="18pt"/>)"
                              R"(</subform></subform>)");
    ASSERT_TRUE(pos->pages);
    ASSERT_EQ(pos->pages->size(), 2u);
    EXPECT_EQ((*pos->pages)[0].fields.size(), 1u);
    EXPECT_EQ((*pos->pages)[1].fields.size(), 2u);
  }
  // Something taller than a content area runs past its bottom on a fresh page.
  {
    const auto l = lay_laid_out(R"(<subform name="f" layout="tb"><field name="A" w="10pt"/>)"
                            R"(<field name="B" w="10pt" h="1000pt"/></subform>)");
    ASSERT_TRUE(l->pages);
    ASSERT_EQ(l->pages->size(), 2u);
    EXPECT_EQ(lay_rect_text((*l->pages)[1].fields.front()), "f[0].B[0] 36 -244 46 756");
  }
}

TEST(XfaLayoutHostile, SixThousandPageBreaksHitThePageBound) {
  std::string t = R"(<subform name="f" layout="tb">)";
  for (int i = 0; i < 6000; ++i) t += R"(<subform name="S" h="1pt"><break before="pageArea"/></subform>)";
  const auto l = lay_laid_out(t + "</subform>");
  ASSERT_FALSE(l->pages);
  EXPECT_EQ(*l->pages.error().text(), "XFA form too large: more than 5000 pages");
  // Exactly 5000 pages still lay out.
  std::string ok = R"(<subform name="f" layout="tb">)";
  for (int i = 0; i < 5000; ++i) ok += R"(<subform name="S" h="1pt"><break before="pageArea"/></subform>)";
  const auto fine = lay_laid_out(ok + "</subform>");
  ASSERT_TRUE(fine->pages);
  EXPECT_EQ(fine->pages->size(), 5000u);
}

}  // namespace
}  // namespace quorsel_core::xfa
