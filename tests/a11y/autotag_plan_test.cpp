// Page planning on hand-built layouts and probe texts: no layout analysis runs here, so every
// rectangle and character is where the test puts it.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "a11y/autotag/plan.h"
#include "a11y_fixture.h"
#include "core/annot/annot.h"
#include "core/document/document.h"
#include "core/text/text.h"
#include "export/layout/model.h"
#include "pdf_fixture.h"

namespace {

namespace autotag = quorsel_a11y::autotag;
namespace layout = quorsel_export::layout;
namespace text = quorsel_core::text;
namespace fixture = quorsel_core::testing;
using autotag::Assign;
using autotag::Item;
using quorsel_a11y::testing::Built;

layout::Paragraph para(layout::Box box, std::string words, double size = 11, layout::Rgb rgb = {0, 0, 0}) {
  layout::Paragraph p;
  layout::Span s;
  s.text = std::move(words);
  s.size = size;
  s.bbox = box;
  s.rgb = rgb;
  layout::Line line;
  line.spans.push_back(s);
  line.bbox = box;
  p.lines.push_back(line);
  p.bbox = box;
  return p;
}

layout::PageLayout page_of(std::vector<layout::Block> blocks, double w = 612, double h = 792) {
  layout::PageLayout l;
  l.width = w;
  l.height = h;
  l.blocks = std::move(blocks);
  return l;
}

// Characters of probe operation `op` spread along the box's middle, left to right.
void put_chars(text::TextPage& tp, std::size_t op, layout::Box box, std::u32string chars, double dx = 1, double dy = 0) {
  const double step = (box.x1 - box.x0) / static_cast<double>(std::max<std::size_t>(1, chars.size()));
  for (std::size_t i = 0; i < chars.size(); ++i) {
    text::TextChar c;
    c.mcid = autotag::kProbeBase + static_cast<std::uint32_t>(op);
    c.box = {box.x0 + step * static_cast<double>(i), box.y0, box.x0 + step * static_cast<double>(i + 1), box.y1};
    c.ch = chars[i];
    c.dx = dx;
    c.dy = dy;
    c.glyph = static_cast<std::int32_t>(tp.chars.size() + 1);
    tp.chars.push_back(c);
  }
}

struct Page {
  Built b;
  std::optional<quorsel_core::document::Document> doc;
  autotag::PageWork work;
  text::TextPage probe;

  explicit Page(std::string_view content) {
    b.content(0, content);
    doc.emplace(fixture::open_or_throw(b.f));
    work = *autotag::prepare(*doc, 0);
    probe.width = 612;
    probe.height = 792;
  }
  std::size_t op_index(std::string_view op, std::size_t nth = 0) const {
    for (std::size_t k = 0; k < work.ops.size(); ++k)
      if (work.ops[k].op == op && nth-- == 0) return k;
    ADD_FAILURE() << "no operation " << op;
    return 0;
  }
  autotag::Plan plan(const layout::PageLayout& l, const std::vector<quorsel_core::annot::Annotation>& annots = {},
                     const autotag::RunningSet& running = {}, double body = 11) {
    return autotag::plan_page(*doc, 0, work, probe, l, running, annots, body);
  }
};

TEST(AutotagPlanText, PageNumbersAndPaginationKeys) {
  const struct {
    std::string_view text;
    bool number;
  } cases[] = {
      {"12", true},           {"\xE2\x80\x93 12 \xE2\x80\x93", true}, {"Page 3 of 10", true}, {"iv", true},
      {"page xii of xx", true}, {"- 7 -", true},                       {"Page", false},        {"Chapter 1", false},
      {"3 of 10 pages", false}, {"mcmlxxxiv", false},                  {"", false},            {"12a", false},
  };
  for (const auto& c : cases) EXPECT_EQ(autotag::is_page_number(c.text), c.number) << c.text;
  EXPECT_EQ(autotag::pagination_blocks("  Chapter 3 \xC2\xB7 Page 12 "), "chapter # \xC2\xB7 page ##");
  EXPECT_EQ(autotag::pagination_blocks("Chapter 3 · Page 12"), autotag::pagination_blocks("Chapter 4 · Page 13"));
}

TEST(AutotagPlanText, RunningTextsNeedATwinInTheSameBandOnAnotherPage) {
  const layout::Box top{72, 20, 300, 40}, bottom{72, 740, 300, 760}, body{72, 300, 500, 320};
  const std::string long_header(81, 'x');
  std::vector<std::optional<layout::PageLayout>> pages;
  pages.push_back(page_of({para(bottom, "Page 3 of 10"), para(bottom, "Annual Report 2023"), para(top, "12"),
                           para(top, "Contents"), para(top, long_header), para(body, "Annual Report 2023")}));
  pages.push_back(page_of({para(bottom, "Annual Report 2024"), para(bottom, "12"), para(bottom, "Contents"),
                           para(top, long_header)}));
  pages.push_back(std::nullopt);
  pages.push_back(page_of({para(bottom, "Lonely footer 1")}));
  const autotag::RunningSet got = autotag::running_artifacts(pages);
  const autotag::RunningSet want{{0, 0}, {0, 1}, {0, 2}, {1, 0}, {1, 1}};
  EXPECT_EQ(got, want);
}

TEST(AutotagPlanText, BodySizeIsTheMedianSpan) {
  std::vector<std::optional<layout::PageLayout>> pages;
  EXPECT_EQ(autotag::body_size(pages), 11.0);
  pages.push_back(page_of({para({0, 0, 1, 1}, "a", 9), para({0, 0, 1, 1}, "b", 24)}));
  pages.push_back(std::nullopt);
  pages.push_back(page_of({para({0, 0, 1, 1}, "c", 10), para({0, 0, 1, 1}, "d", 10.5)}));
  EXPECT_EQ(autotag::body_size(pages), 10.5);
}

TEST(AutotagPrepare, McidSequencesDropTheirOperatorsArtifactsStay) {
  Page p("/P <</MCID 0>> BDC BT (a) Tj ET EMC /Artifact BMC 0 0 5 5 re f EMC /Span <</Lang (en)>> BDC EMC EMC");
  const auto& w = p.work;
  ASSERT_EQ(w.ops.size(), 12u);
  const std::vector<bool> keep{false, true, true, true, false, true, true, true, true, true, true, false};
  const std::vector<bool> in_art{false, false, false, false, false, false, true, true, true, false, false, false};
  EXPECT_EQ(w.keep, keep);
  EXPECT_EQ(w.in_artifact, in_art);
  Built b;
  EXPECT_FALSE(autotag::prepare(fixture::open_or_throw(b.f), 1));
}

TEST(AutotagPlanLeaves, WatermarksBackgroundsAndLists) {
  Page p("");
  const layout::Box a{72, 100, 500, 120}, b{72, 130, 500, 150}, c{72, 160, 500, 180};
  auto bullet = [](layout::Box box) {
    auto q = para(box, "item");
    q.marker = "\xE2\x80\xA2";
    return q;
  };
  layout::ImageBlock full;
  full.bbox = {0, 0, 612, 792};
  const auto plan = p.plan(page_of({para(a, "DRAFT", 22, {200, 200, 200}), para(b, "Grey", 18.7, {200, 200, 200}),
                                    bullet(a), bullet(b), bullet(c), para(c, "split"), bullet(a), full}));
  // The watermark and the background image give no leaves; 1.7 times the body size is text.
  ASSERT_EQ(plan.items.size(), 4u);
  EXPECT_TRUE(std::holds_alternative<Item::Text>(plan.items[0].value));
  ASSERT_TRUE(std::holds_alternative<Item::List>(plan.items[1].value));
  EXPECT_EQ(std::get<Item::List>(plan.items[1].value).pairs.size(), 3u);
  EXPECT_EQ(plan.items[1].rect.y0, 100);
  EXPECT_EQ(plan.items[1].rect.y1, 180);
  EXPECT_TRUE(std::holds_alternative<Item::Text>(plan.items[2].value));
  EXPECT_EQ(std::get<Item::List>(plan.items[3].value).pairs.size(), 1u);

  // A page holding only the scan makes it a figure.
  const auto alone = p.plan(page_of({full}));
  ASSERT_EQ(alone.items.size(), 1u);
  EXPECT_TRUE(std::holds_alternative<Item::Figure>(alone.items[0].value));
  EXPECT_EQ(alone.leaves[0].kind, autotag::kFigure);
}

layout::Table table(std::vector<double> ys, std::vector<double> xs) {
  layout::Table t;
  t.row_edges = std::move(ys);
  t.col_edges = std::move(xs);
  t.cells.resize(t.rows() * t.columns());
  t.bbox = {t.col_edges.empty() ? 0 : t.col_edges.front(), t.row_edges.empty() ? 0 : t.row_edges.front(),
            t.col_edges.empty() ? 0 : t.col_edges.back(), t.row_edges.empty() ? 0 : t.row_edges.back()};
  return t;
}

TEST(AutotagPlanLeaves, TablesHeadersAndMergedCells) {
  // Row 0: a header cell spanning both columns; row 1: two cells.
  Page p("BT (Head) Tj (left) Tj (right) Tj ET");
  auto t = table({100, 120, 140}, {100, 200, 300});
  t.at(0, 0).col_span = 2;
  t.at(0, 1).covered = true;
  put_chars(p.probe, 1, {250, 105, 290, 115}, U"Head");  // the covered place's half
  put_chars(p.probe, 2, {110, 125, 150, 135}, U"left");
  put_chars(p.probe, 3, {210, 125, 250, 135}, U"right");
  const auto plan = p.plan(page_of({t}));
  ASSERT_EQ(plan.leaves.size(), 3u);
  EXPECT_EQ(plan.leaves[0].kind, autotag::kTH);
  EXPECT_EQ(plan.leaves[0].rect.x1, 300);
  EXPECT_EQ(plan.leaves[1].kind, autotag::kTD);
  const auto& item = std::get<Item::Table>(plan.items.at(0).value);
  EXPECT_TRUE(item.header);
  ASSERT_EQ(item.rows.size(), 2u);
  EXPECT_EQ(item.rows[0].size(), 1u);
  EXPECT_EQ(item.rows[0][0].col_span, 2u);
  // The table is one leaf per text object operation: three different cells.
  EXPECT_EQ(plan.assign[1], Assign::to_leaf(0));
  EXPECT_EQ(plan.assign[2], Assign::to_leaf(1));
  EXPECT_EQ(plan.assign[3], Assign::to_leaf(2));

  // One row: data cells only, no header.
  const auto one = p.plan(page_of({table({100, 120}, {100, 200, 300})}));
  EXPECT_FALSE(std::get<Item::Table>(one.items.at(0).value).header);
  EXPECT_EQ(one.leaves.at(0).kind, autotag::kTD);
}

TEST(AutotagPlanLeaves, TablesWithoutPlacesOrWithShortRowsDoNotFail) {
  Page p("BT (x) Tj (y) Tj ET");
  put_chars(p.probe, 1, {110, 105, 150, 115}, U"x");
  put_chars(p.probe, 2, {210, 125, 250, 135}, U"y");
  auto no_places = table({100}, {100, 300});
  no_places.bbox = {100, 100, 300, 140};
  auto short_rows = table({100, 120, 140}, {100, 200, 300});
  short_rows.cells.resize(3);  // the second row stops after its first cell
  for (const auto& t : {no_places, short_rows}) {
    const auto plan = p.plan(page_of({t}));
    ASSERT_EQ(plan.assign.size(), p.work.ops.size());
    for (const auto& a : plan.assign) {
      if (a.kind == Assign::Kind::Leaf) {
        EXPECT_LT(a.leaf, plan.leaves.size());
      }
    }
  }
  const auto plan = p.plan(page_of({short_rows}));
  EXPECT_EQ(plan.leaves.size(), 3u);
  // The missing place takes the first cell.
  EXPECT_EQ(plan.assign[2], Assign::to_leaf(0));
}

TEST(AutotagPlanAssign, TextObjectsPendingTextAndListLabels) {
  Page p(
      "BT (?) Tj (Title) Tj ET BT (Body) Tj (?) Tj ET BT (?) Tj ET (stray) Tj "
      "BT (\x95) Tj (item) Tj ET");
  const layout::Box h{72, 60, 400, 80}, b{72, 100, 400, 120}, li{72, 140, 400, 160};
  put_chars(p.probe, p.op_index("Tj", 1), h, U"Title");
  put_chars(p.probe, p.op_index("Tj", 2), b, U"Body");
  put_chars(p.probe, p.op_index("Tj", 6), {72, 140, 80, 160}, U"\u2022");
  put_chars(p.probe, p.op_index("Tj", 7), {90, 140, 400, 160}, U"item");
  auto heading = para(h, "Title", 20);
  heading.heading = 2;
  auto item = para(li, "item");
  item.marker = "\xE2\x80\xA2";
  const auto plan = p.plan(page_of({heading, para(b, "Body"), item}));
  ASSERT_EQ(plan.leaves.size(), 4u);
  EXPECT_EQ(plan.leaves[0].kind, autotag::kH);
  EXPECT_EQ(plan.leaves[0].level, 2);
  const auto at = [&](std::string_view op, std::size_t nth) { return plan.assign[p.op_index(op, nth)]; };
  EXPECT_EQ(at("Tj", 0), Assign::to_leaf(0));  // unplaced, then the heading placed
  EXPECT_EQ(at("Tj", 1), Assign::to_leaf(0));
  EXPECT_EQ(at("Tj", 2), Assign::to_leaf(1));
  EXPECT_EQ(at("Tj", 3), Assign::to_leaf(1));  // unplaced after the last placed one
  EXPECT_EQ(at("Tj", 4), Assign::artifact());  // nothing placed in its object
  EXPECT_EQ(at("Tj", 5), Assign::artifact());  // outside any text object
  EXPECT_EQ(at("Tj", 6), Assign::to_leaf(2));  // the bullet's own operation: the label
  EXPECT_EQ(at("Tj", 7), Assign::to_leaf(3));
  EXPECT_EQ(at("BT", 0), Assign::none());
}

TEST(AutotagPlanAssign, ImagesPathsAndCentroids) {
  // Inline images under cm: one over the figure, one elsewhere; a filled path.
  Page p(
      "q 100 0 0 100 100 592 cm BI /W 1 /H 1 /CS /G /BPC 8 ID \x80 EI Q "
      "q 50 0 0 50 400 100 cm BI /W 1 /H 1 /CS /G /BPC 8 ID \x80 EI Q 0 0 5 5 re f BT (far) Tj ET");
  layout::ImageBlock fig;
  fig.bbox = {100, 100, 200, 200};  // display space of the first image
  put_chars(p.probe, p.op_index("Tj"), {300, 600, 320, 610}, U"far");
  const auto plan = p.plan(page_of({fig, para({72, 500, 400, 520}, "Near")}));
  EXPECT_EQ(plan.assign[p.op_index("BI", 0)], Assign::to_leaf(0));
  EXPECT_EQ(plan.assign[p.op_index("BI", 1)], Assign::artifact());
  EXPECT_EQ(plan.assign[p.op_index("f")], Assign::artifact());
  EXPECT_EQ(plan.assign[p.op_index("re")], Assign::none());
  // Text in no target goes to the nearest one.
  EXPECT_EQ(plan.assign[p.op_index("Tj")], Assign::to_leaf(1));
}

quorsel_core::annot::Annotation annotation(std::string subtype, std::array<double, 4> rect, std::uint32_t num) {
  quorsel_core::annot::Annotation a;
  a.subtype = std::move(subtype);
  a.rect = rect;
  a.reference = quorsel_core::obj::ObjRef{num, 0};
  return a;
}

TEST(AutotagPlanAnnots, LinksJoinTheirParagraphOrStandAlone) {
  Page p("");
  // Display space y = 792 - PDF y on this page.
  const layout::Box first{72, 100, 500, 120}, second{72, 400, 500, 420};
  const std::vector<quorsel_core::annot::Annotation> annots{
      annotation("Link", {80, 675, 200, 690}, 50),    // over the first paragraph
      annotation("Link", {80, 542, 200, 552}, 51),    // empty space between them
      annotation("Widget", {80, 100, 200, 120}, 52),  // below both
      annotation("Popup", {80, 675, 200, 690}, 53),
      annotation("Link", {80, 542, 200, 552}, 54),  // same spot as 51: after it
  };
  auto hidden = annotation("Text", {80, 675, 200, 690}, 55);
  hidden.flags = 2;
  auto all = annots;
  all.push_back(hidden);
  const auto plan = p.plan(page_of({para(first, "First"), para(second, "Second")}), all);
  ASSERT_EQ(plan.leaves[0].links.size(), 1u);
  EXPECT_EQ(plan.leaves[0].links[0].num, 50u);
  ASSERT_EQ(plan.items.size(), 5u);
  const auto annot_at = [&](std::size_t i) { return std::get_if<Item::Annot>(&plan.items[i].value); };
  ASSERT_TRUE(annot_at(1) && annot_at(2) && annot_at(4));
  EXPECT_EQ(annot_at(1)->tag, "Link");
  EXPECT_EQ(annot_at(1)->ref.num, 51u);
  EXPECT_EQ(annot_at(2)->ref.num, 54u);
  EXPECT_EQ(annot_at(4)->tag, "Form");
}

TEST(AutotagPlanPages, HeadingLevelsRenumberAndNeverSkip) {
  const auto plan_with = [](std::vector<std::uint8_t> levels) {
    autotag::Plan p;
    for (std::uint8_t l : levels) {
      autotag::Leaf leaf;
      leaf.kind = autotag::kH;
      leaf.level = l;
      p.leaves.push_back(leaf);
      p.items.emplace_back(autotag::Rect{}, Item::Text{p.leaves.size() - 1});
    }
    return p;
  };
  std::vector<std::optional<autotag::Plan>> plans{plan_with({2, 4}), std::nullopt, plan_with({2, 4})};
  auto maps = autotag::heading_levels(plans);
  EXPECT_EQ(maps[0], (autotag::HeadingLevels{{0, 1}, {1, 2}}));
  EXPECT_TRUE(maps[1].empty());
  EXPECT_EQ(maps[2], (autotag::HeadingLevels{{0, 1}, {1, 2}}));
  std::vector<std::optional<autotag::Plan>> deep{plan_with({3, 1, 4})};
  EXPECT_EQ(autotag::heading_levels(deep)[0], (autotag::HeadingLevels{{0, 1}, {1, 1}, {2, 2}}));
  EXPECT_EQ(autotag::leaf_tag(autotag::kH, maps[0], 1), "H2");
  EXPECT_EQ(autotag::leaf_tag(autotag::kH, {}, 7), "H1");
  EXPECT_EQ(autotag::leaf_tag(autotag::kLBody, {}, 0), "LBody");
}

TEST(AutotagPlanPages, UpwardTextTurnsUpright) {
  text::TextPage tp;
  tp.width = 612;
  tp.height = 792;
  put_chars(tp, 0, {100, 100, 110, 200}, U"upward", 0, -1);  // display y down: upward is dy < 0
  put_chars(tp, 1, {100, 100, 200, 110}, U"flat");
  const auto m = autotag::upright_transform(tp);
  // 270 degrees is bucket 3: (x, y) becomes (Hp - y, x).
  EXPECT_EQ(m, (std::array<double, 6>{0, 1, -1, 0, 792, 0}));
  put_chars(tp, 2, {100, 100, 200, 110}, U"levels");
  EXPECT_EQ(autotag::upright_transform(tp), (std::array<double, 6>{1, 0, 0, 1, 0, 0}));
}

TEST(AutotagPlanPages, WithoutLayoutEverythingIsAnArtifact) {
  Page p("q 0 0 5 5 re W n BT (x) Tj ET Q");
  const auto plan = autotag::plan_without_layout(p.work);
  EXPECT_TRUE(plan.leaves.empty());
  EXPECT_TRUE(plan.items.empty());
  ASSERT_EQ(plan.assign.size(), p.work.ops.size());
  for (const auto& a : plan.assign) EXPECT_EQ(a, Assign::artifact());
}

}  // namespace
