#include "core/contentedit/group.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

namespace quorsel_core::contentedit {
namespace {

// A run of `width` along its baseline starting at (x, y), upright unless turned.
TextRun run(std::string text, double x, double y, double width, double size = 10, double angle = 0,
            std::optional<std::int64_t> mark = std::nullopt) {
  TextRun r;
  r.text = std::move(text);
  r.size = size;
  r.angle = angle;
  r.origin = {x, y};
  const Matrix m = Matrix::rotate(angle) * Matrix::translate(x, y);
  r.bbox = m.apply(Box{0, -0.22 * size, width, 0.8 * size});
  if (mark) r.mark = BlockMark{0, 0, *mark};
  return r;
}

std::vector<std::string> texts(const std::vector<TextBlock>& blocks) {
  std::vector<std::string> out;
  for (const auto& b : blocks) out.push_back(b.text);
  return out;
}

using Texts = std::vector<std::string>;

TEST(GroupBlocks, NothingToGroup) {
  EXPECT_TRUE(group_blocks({}).empty());
  EXPECT_TRUE(group_blocks({run("  ", 0, 0, 5), run("", 10, 0, 5), run("\u00a0", 20, 0, 5)}).empty());
}

TEST(GroupBlocks, RunsJoinLinesByGap) {
  struct Case {
    const char* name;
    std::vector<TextRun> runs;
    Texts want;
  };
  // Runs of size 10: the first ends at x = 40.
  const Case cases[] = {
      {"gap of exactly 2.5 size starts a new line", {run("ab", 0, 0, 40), run("cd", 65, 0, 10)}, {"ab", "cd"}},
      {"gap just under 2.5 size joins with a space", {run("ab", 0, 0, 40), run("cd", 64.9, 0, 10)}, {"ab cd"}},
      {"overlap of exactly the size starts a new line", {run("ab", 0, 0, 40), run("cd", 30, 0, 10)}, {"ab", "cd"}},
      {"gap of 0.15 size adds no space", {run("ab", 0, 0, 40), run("cd", 41.5, 0, 10)}, {"abcd"}},
      {"a space already there is not doubled", {run("ab ", 0, 0, 40), run("cd", 45, 0, 10)}, {"ab cd"}},
      {"nor before a leading space", {run("ab", 0, 0, 40), run(" cd", 45, 0, 10)}, {"ab cd"}},
      {"baseline off by 0.35 size starts a new line", {run("ab", 0, 0, 40), run("cd", 41, 3.5, 10)}, {"cd", "ab"}},
      {"reading order by baseline then u", {run("late", 30, 0, 20), run("early", 0, 0, 20), run("top", 0, 50, 20)},
       {"top", "early late"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto blocks = group_blocks(c.runs);
    // Lines that did not join may still stack into one block; compare lines instead.
    Texts lines;
    for (const auto& b : blocks) {
      if (b.lines.size() == 1) {
        lines.push_back(b.text);
      } else {
        for (const auto& l : b.lines) {
          std::string t;
          for (std::size_t r : l) t += c.runs[r].text;
          lines.push_back(t);
        }
      }
    }
    EXPECT_EQ(lines, c.want);
  }
}

TEST(GroupBlocks, AnglesNeverMix) {
  const double up = std::numbers::pi / 2;
  const auto blocks = group_blocks({run("side", 100, 100, 20, 10, up), run("flat", 100, 100, 20), run("more", 100, 88, 20)});
  EXPECT_EQ(texts(blocks), (Texts{"flat more", "side"}));
  EXPECT_EQ(angle_class(up), 157);
  EXPECT_EQ(angle_class(-0.005), -1);  // halves away from zero
  EXPECT_EQ(angle_class(NAN), 0);
}

TEST(GroupBlocks, LineSpacingDecidesBlocks) {
  struct Case {
    double below;  // second baseline under the first, in sizes
    bool joins;
  };
  const Case cases[] = {{0.8, true}, {1.75, true}, {1.8, false}, {0.7, false}, {1.2, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.below);
    const auto blocks = group_blocks({run("one", 0, 100, 40), run("two", 0, 100 - 10 * c.below, 40)});
    EXPECT_EQ(blocks.size(), c.joins ? 1u : 2u);
  }
  // A third line joins when it keeps the spacing within 30 %.
  EXPECT_EQ(group_blocks({run("a", 0, 100, 40), run("b", 0, 88, 40), run("c", 0, 76 - 3.5, 40)}).size(), 1u);
  EXPECT_EQ(group_blocks({run("a", 0, 100, 40), run("b", 0, 88, 40), run("c", 0, 76 - 3.7, 40)}).size(), 2u);
  // Sizes differing by more than 15 % or left ends 6 sizes apart do not stack.
  EXPECT_EQ(group_blocks({run("a", 0, 100, 40), run("b", 0, 88, 40, 11.8)}).size(), 2u);
  EXPECT_EQ(group_blocks({run("a", 0, 100, 100), run("b", 60, 88, 40)}).size(), 2u);
}

TEST(GroupBlocks, HyphenJoinsWithoutSpace) {
  const auto blocks = group_blocks({run("para- ", 0, 100, 40), run("graph", 0, 88, 40)});
  EXPECT_EQ(texts(blocks), (Texts{"para-graph"}));
}

TEST(GroupBlocks, ColumnsFindTheirOwnBlock) {
  // Sorted top to bottom the lines alternate columns; each line still finds its column.
  const auto blocks = group_blocks({run("L1", 0, 100, 100), run("R1", 300, 100, 100), run("L2", 0, 88, 100),
                                    run("R2", 300, 88, 100), run("L3", 0, 76, 100), run("R3", 300, 76, 100)});
  EXPECT_EQ(texts(blocks), (Texts{"L1 L2 L3", "R1 R2 R3"}));
}

TEST(GroupBlocks, MarkedLinesStayWithTheirNumber) {
  const auto blocks = group_blocks({run("m1", 0, 200, 40, 10, 0, 5), run("plain", 0, 188, 40),
                                    run("far", 300, 20, 40, 10, 0, 5), run("other", 0, 176, 40, 10, 0, 6)});
  ASSERT_EQ(blocks.size(), 3u);
  EXPECT_EQ(blocks[0].text, "m1 far");
  EXPECT_EQ(blocks[0].mark, 5);
  EXPECT_EQ(blocks[1].text, "plain");
  EXPECT_FALSE(blocks[1].mark);
  EXPECT_EQ(blocks[2].mark, 6);
}

TEST(GroupBlocks, LeadingAlignmentAndBoxes) {
  struct Case {
    const char* name;
    std::vector<TextRun> runs;
    Align align;
    double leading;
  };
  const Case cases[] = {
      {"one line", {run("x", 50, 100, 40)}, Align::Left, 12},
      {"left ends agree", {run("aaa", 0, 100, 90), run("b", 0.5, 88, 40)}, Align::Left, 12},
      {"right ends agree", {run("aaa", 0, 100, 90), run("b", 50.5, 88, 40)}, Align::Right, 12},
      {"centred", {run("aaa", 0, 100, 90), run("b", 25.5, 87, 40)}, Align::Center, 13},
      {"ragged", {run("aaa", 0, 100, 90), run("b", 20, 88, 40)}, Align::Left, 12},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto blocks = group_blocks(c.runs);
    ASSERT_EQ(blocks.size(), 1u);
    EXPECT_EQ(blocks[0].align, c.align);
    EXPECT_DOUBLE_EQ(blocks[0].leading, c.leading);
    EXPECT_DOUBLE_EQ(blocks[0].baseline, 100);
  }
  const auto b = group_blocks({run("aaa", 0, 100, 90), run("b", 10, 88, 40)}).at(0);
  EXPECT_NEAR(b.bbox.x0, 0, 1e-9);
  EXPECT_NEAR(b.bbox.y0, 85.8, 1e-9);
  EXPECT_NEAR(b.bbox.x1, 90, 1e-9);
  EXPECT_NEAR(b.bbox.y1, 108, 1e-9);
  EXPECT_NEAR(b.frame.y0, b.bbox.y0, 1e-9);
  EXPECT_NEAR(b.frame.x1, b.bbox.x1, 1e-9);
  EXPECT_EQ(b.lines, (std::vector<std::vector<std::size_t>>{{0}, {1}}));
  // A turned block's frame is in its own axes.
  const double up = std::numbers::pi / 2;
  const auto t = group_blocks({run("up", 100, 0, 50, 10, up)}).at(0);
  EXPECT_NEAR(t.frame.x0, 0, 1e-9);
  EXPECT_NEAR(t.frame.x1, 50, 1e-9);
  EXPECT_NEAR(t.frame.y0, -100 - 2.2, 1e-9);
}

}  // namespace
}  // namespace quorsel_core::contentedit
