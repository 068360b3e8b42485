// Ruled tables: merging rule pieces, grouping crossing rules into grids, merged cells and the
// lines each cell takes.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "export/layout/tables.h"

namespace {

namespace layout = quorsel_export::layout;
using layout::Line;
using layout::Rule;

const std::vector<layout::FontStyle> kCellFonts{{"Arial", true, false, false, false}};

Rule h(double y, double x0, double x1) { return Rule{y, x0, x1, true}; }
Rule v(double x, double y0, double y1) { return Rule{x, y0, y1, false}; }

// Full-length rules at every edge.
std::vector<Rule> grid(const std::vector<double>& ys, const std::vector<double>& xs) {
  std::vector<Rule> rules;
  for (double y : ys) rules.push_back(h(y, xs.front(), xs.back()));
  for (double x : xs) rules.push_back(v(x, ys.front(), ys.back()));
  return rules;
}

// A bold line of 10-point text centred on (cx, cy), 20 points wide.
Line text_at(const std::string& text, double cx, double cy) {
  Line l;
  l.bbox = {cx - 10, cy - 5, cx + 10, cy + 5};
  l.spans.push_back(layout::Span{text, 0, 20, l.bbox, {0, 0, 0}});
  return l;
}

struct MergeCase {
  const char* name;
  std::vector<Rule> in;
  std::vector<Rule> out;
};

class LayoutMergeRules : public ::testing::TestWithParam<MergeCase> {};

TEST_P(LayoutMergeRules, JoinsPiecesAndTwins) { EXPECT_EQ(layout::merge_rules(GetParam().in), GetParam().out); }

INSTANTIATE_TEST_SUITE_P(
    Cases, LayoutMergeRules,
    ::testing::Values(MergeCase{"piecesWithSmallGaps", {h(100, 40, 60), h(100, 0, 20), h(100, 22, 38)}, {h(100, 0, 60)}},
                      MergeCase{"gapTooWide", {h(100, 0, 20), h(100, 22.5, 40)}, {h(100, 0, 20), h(100, 22.5, 40)}},
                      MergeCase{"parallelTwins", {h(101, 0, 50), h(100, 10, 80)}, {h(100.5, 0, 80)}},
                      MergeCase{"parallelApart", {h(100, 0, 50), h(101.5, 0, 50)}, {h(100, 0, 50), h(101.5, 0, 50)}},
                      MergeCase{"sortedByPositionThenStart", {h(200, 0, 10), h(100, 50, 60), h(100, 0, 10)},
                                {h(100, 0, 10), h(100, 50, 60), h(200, 0, 10)}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(LayoutMergeRules, LooksBackAtMostEightRules) {
  // Nine short rules on one y, far apart, then one that would join the first.
  std::vector<Rule> rules;
  for (int i = 0; i < 9; ++i) rules.push_back(h(100, 100.0 * i + 10, 100.0 * i + 20));
  rules.push_back(h(100.5, 15, 30));
  EXPECT_EQ(layout::merge_rules(rules).size(), 10u);
  rules.pop_back();
  rules.push_back(h(100.5, 815, 830));  // joins the newest
  EXPECT_EQ(layout::merge_rules(rules).size(), 9u);
}

TEST(LayoutCluster, MeansOfCloseValues) {
  EXPECT_EQ(layout::cluster({5, 1.5, 0, 1}), (std::vector<double>{2.5 / 3, 5}));
  EXPECT_EQ(layout::cluster({0, 1.9, 3.8}), (std::vector<double>{0.95, 3.8}));
  EXPECT_TRUE(layout::cluster({}).empty());
}

struct ShapeCase {
  const char* name;
  std::vector<Rule> rules;
  std::vector<std::pair<std::size_t, std::size_t>> tables;  // rows, columns
};

class LayoutTableShapes : public ::testing::TestWithParam<ShapeCase> {};

TEST_P(LayoutTableShapes, GridsBecomeTables) {
  const auto found = layout::find_tables(GetParam().rules, {}, kCellFonts);
  ASSERT_EQ(found.tables.size(), GetParam().tables.size());
  for (std::size_t i = 0; i < found.tables.size(); ++i) {
    EXPECT_EQ(found.tables[i].rows(), GetParam().tables[i].first) << i;
    EXPECT_EQ(found.tables[i].columns(), GetParam().tables[i].second) << i;
    EXPECT_EQ(found.tables[i].cells.size(), GetParam().tables[i].first * GetParam().tables[i].second);
  }
}

std::vector<Rule> in_pieces(std::vector<Rule> rules) {
  std::vector<Rule> out;
  for (const Rule& r : rules)
    for (double a = r.from; a < r.to; a += 12) out.push_back(Rule{r.pos, a, std::min(a + 10, r.to), r.horizontal});
  return out;
}

std::vector<Rule> joined(std::vector<Rule> a, const std::vector<Rule>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, LayoutTableShapes,
    ::testing::Values(ShapeCase{"threeByThreeRules", grid({100, 120, 140}, {50, 150, 250}), {{2, 2}}},
                      ShapeCase{"framedBox", grid({100, 140}, {50, 250}), {}},
                      ShapeCase{"threeByTwoRules", grid({100, 120, 140}, {50, 250}), {{2, 1}}},
                      ShapeCase{"drawnInPieces", in_pieces(grid({100, 120, 140}, {50, 150, 250})), {{2, 2}}},
                      ShapeCase{"edgesWithinTwoCluster", joined(grid({100, 120, 140}, {50, 150, 250}), {h(121.5, 50, 250)}),
                                {{2, 2}}},
                      ShapeCase{"sideBySide",
                                joined(grid({100, 120, 140}, {300, 400, 500}), grid({100, 120, 140, 160}, {50, 150, 250})),
                                {{3, 2}, {2, 2}}},
                      ShapeCase{"rulesThatDoNotCross", {h(100, 0, 100), h(200, 0, 100), v(300, 0, 300), v(400, 0, 300)}, {}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(LayoutTables, SideBySideTablesOfEqualTopComeLeftFirst) {
  const auto found = layout::find_tables(joined(grid({100, 120, 140}, {300, 400, 500}), grid({100, 120, 140}, {50, 150, 250})),
                                         {}, kCellFonts);
  ASSERT_EQ(found.tables.size(), 2u);
  EXPECT_EQ(found.tables[0].bbox, (layout::Box{50, 100, 250, 140}));
  EXPECT_EQ(found.tables[1].bbox, (layout::Box{300, 100, 500, 140}));
}

TEST(LayoutTables, HeaderWithoutInnerRuleSpansTwoColumns) {
  std::vector<Rule> rules = grid({100, 120, 140, 160}, {50, 150, 250});
  rules[5] = v(150, 120, 160);  // the inner vertical stops at the header's bottom
  const std::vector<Line> lines{text_at("Header", 150, 110), text_at("a", 100, 130), text_at("b", 200, 130),
                                text_at("c", 100, 150), text_at("outside", 400, 400)};
  const auto found = layout::find_tables(rules, lines, kCellFonts);
  ASSERT_EQ(found.tables.size(), 1u);
  const auto& t = found.tables[0];
  EXPECT_EQ(t.at(0, 0).col_span, 2u);
  EXPECT_EQ(t.at(0, 0).row_span, 1u);
  EXPECT_TRUE(t.at(0, 1).covered);
  EXPECT_EQ(t.at(0, 0).text(), "Header") << "the header's centre lies on the column edge, in the spanning cell";
  EXPECT_EQ(t.at(1, 0).text(), "a");
  EXPECT_EQ(t.at(1, 1).text(), "b");
  EXPECT_EQ(t.at(2, 0).text(), "c");
  EXPECT_EQ(t.at(2, 1).text(), "");
  EXPECT_EQ(found.taken, (std::vector<bool>{true, true, true, true, false}));
  for (const auto& cell : t.cells)
    for (const auto& p : cell.paragraphs) EXPECT_FALSE(p.heading) << "bold text at any size is no heading in a cell";
}

TEST(LayoutTables, MissingBottomRulesSpanDownward) {
  // Row edges 100, 120, 140, 160; columns 50, 150, 250, 350.
  std::vector<Rule> rules;
  rules.push_back(h(100, 50, 350));
  rules.push_back(h(120, 250, 350));  // missing under columns 0 and 1
  rules.push_back(h(140, 150, 350));  // missing under column 0 only
  rules.push_back(h(160, 50, 350));
  rules.push_back(v(50, 100, 160));
  rules.push_back(v(250, 100, 160));
  rules.push_back(v(350, 100, 160));
  rules.push_back(v(150, 140, 160));  // splits only the last row
  const auto found = layout::find_tables(rules, std::vector<Line>{text_at("low", 100, 135)}, kCellFonts);
  ASSERT_EQ(found.tables.size(), 1u);
  const auto& t = found.tables[0];
  ASSERT_EQ(t.rows(), 3u);
  ASSERT_EQ(t.columns(), 3u);
  // Row 0, columns 0-1 merged (no rule at x 150 there): no rule under either, so it spans into
  // row 1, where the rule at 140 lies under column 1 only: it stops there.
  EXPECT_EQ(t.at(0, 0).col_span, 2u);
  EXPECT_EQ(t.at(0, 0).row_span, 2u);
  EXPECT_TRUE(t.at(0, 1).covered);
  EXPECT_TRUE(t.at(1, 0).covered);
  EXPECT_TRUE(t.at(1, 1).covered);
  EXPECT_FALSE(t.at(0, 2).covered);
  EXPECT_EQ(t.at(2, 0).col_span, 1u);
  EXPECT_EQ(t.at(2, 0).row_span, 1u) << "the last row spans one row";
  EXPECT_EQ(t.at(0, 0).text(), "low") << "a line in a covered position goes to the cell spanning it";
}

// Row rules across four columns with column rules only between them, and those reaching up
// past the first row rule to frame the header: every cell of the outer columns and the header
// row is the table's.
TEST(LayoutTables, ATableWithoutOuterRulesKeepsItsOuterCells) {
  std::vector<Rule> rules;
  for (double y : {120.0, 140.0, 160.0}) rules.push_back(h(y, 0, 400));
  for (double x : {100.0, 200.0, 300.0}) rules.push_back(v(x, 100, 160));
  const std::vector<Line> lines{text_at("Language", 50, 110), text_at("Directory", 350, 110),
                                text_at("English", 50, 130), text_at("ASCII", 250, 130), text_at("en", 350, 150)};
  const auto found = layout::find_tables(rules, lines, kCellFonts);
  ASSERT_EQ(found.tables.size(), 1u);
  const auto& t = found.tables[0];
  ASSERT_EQ(t.rows(), 3u);
  ASSERT_EQ(t.columns(), 4u);
  EXPECT_EQ(t.bbox, (layout::Box{0, 100, 400, 160}));
  EXPECT_EQ(t.at(0, 0).text(), "Language");
  EXPECT_EQ(t.at(0, 3).text(), "Directory");
  EXPECT_EQ(t.at(1, 0).text(), "English");
  EXPECT_EQ(t.at(1, 2).text(), "ASCII");
  EXPECT_EQ(t.at(2, 3).text(), "en");
  // Rules that overshoot by less than a line's room add no cells.
  const auto tight = layout::find_tables(joined(grid({100, 120, 140}, {50, 150, 250}), {h(120, 45, 255)}), {}, kCellFonts);
  ASSERT_EQ(tight.tables.size(), 1u);
  EXPECT_EQ(tight.tables[0].columns(), 2u);
}

TEST(LayoutTables, LinesJustOutsideTheGridGoToTheNearestEdgeCell) {
  const std::vector<Line> lines{text_at("above", 100, 99.5), text_at("right", 250.5, 130),
                                text_at("farther", 100, 98.5)};
  const auto found = layout::find_tables(grid({100, 120, 140}, {50, 150, 250}), lines, kCellFonts);
  ASSERT_EQ(found.tables.size(), 1u);
  EXPECT_EQ(found.tables[0].at(0, 0).text(), "above");
  EXPECT_EQ(found.tables[0].at(1, 1).text(), "right");
  EXPECT_EQ(found.taken, (std::vector<bool>{true, true, false}));
}

TEST(LayoutTables, CellLinesAreSortedAndTheCellEdgesBoundTheParagraphs) {
  // Two lines in one wide cell, given bottom first; the second is centred in the cell.
  Line top = text_at("title", 150, 106);
  Line below = text_at("next", 60, 116);
  const auto found = layout::find_tables(grid({100, 130, 150}, {50, 250, 300}), std::vector<Line>{below, top}, kCellFonts);
  ASSERT_EQ(found.tables.size(), 1u);
  const auto& cell = found.tables[0].at(0, 0);
  ASSERT_EQ(cell.paragraphs.size(), 1u);
  EXPECT_EQ(cell.paragraphs[0].text(), "title next");
  const auto single = layout::find_tables(grid({100, 130, 150}, {50, 250, 300}), std::vector<Line>{top}, kCellFonts);
  EXPECT_EQ(single.tables[0].at(0, 0).paragraphs[0].align, layout::Align::Center) << "centred between 50 and 250";
}

TEST(LayoutTables, AnEmptyGridStillMakesATable) {
  const auto found = layout::find_tables(grid({100, 120, 140}, {50, 150, 250}), {}, kCellFonts);
  ASSERT_EQ(found.tables.size(), 1u);
  EXPECT_EQ(found.tables[0].row_edges, (std::vector<double>{100, 120, 140}));
  EXPECT_EQ(found.tables[0].col_edges, (std::vector<double>{50, 150, 250}));
  for (const auto& c : found.tables[0].cells) {
    EXPECT_TRUE(c.paragraphs.empty());
    EXPECT_FALSE(c.covered);
    EXPECT_EQ(c.row_span, 1u);
    EXPECT_EQ(c.col_span, 1u);
  }
}

}  // namespace
