#include "a11y/spans.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "core/content/content.h"

namespace {

namespace spans = quorsel_a11y::spans;
namespace content = quorsel_core::content;

std::string range_of(std::string_view bytes, const spans::SpanOp& s) {
  return std::string(bytes.substr(s.start, s.end - s.start));
}

// Re-emitting each range on a line of its own must give the same operations.
void expect_ranges_reparse(std::string_view bytes) {
  const auto ops = spans::parse(bytes);
  std::string joined;
  for (const auto& s : ops) {
    ASSERT_LE(s.start, s.end);
    ASSERT_LE(s.end, bytes.size());
    joined += range_of(bytes, s);
    joined += '\n';
  }
  const auto again = content::parse(joined);
  ASSERT_EQ(again.size(), ops.size());
  for (std::size_t i = 0; i < ops.size(); ++i) {
    EXPECT_EQ(again[i].op, ops[i].op) << i;
    EXPECT_EQ(again[i].operands, ops[i].operands) << i;
    EXPECT_EQ(again[i].inline_data, ops[i].data) << i;
  }
}

TEST(Spans, MarkedTextOperationsCoverTheirOperandsAndOperator) {
  const std::string_view bytes = "q 1 0 0 1 5 5 cm /P <</MCID 3>> BDC (Hi) Tj EMC Q";
  const auto ops = spans::parse(bytes);
  ASSERT_EQ(ops.size(), 6U);
  const std::vector<std::string> names{"q", "cm", "BDC", "Tj", "EMC", "Q"};
  const std::vector<std::string> ranges{"q", "1 0 0 1 5 5 cm", "/P <</MCID 3>> BDC", "(Hi) Tj", "EMC", "Q"};
  for (std::size_t i = 0; i < ops.size(); ++i) {
    EXPECT_EQ(ops[i].op, names[i]);
    EXPECT_EQ(range_of(bytes, ops[i]), ranges[i]);
  }
  EXPECT_EQ(ops[2].start, bytes.find("/P"));
  ASSERT_EQ(ops[2].operands.size(), 2U);
  expect_ranges_reparse(bytes);
}

TEST(Spans, InlineImageRunsToTheRealEndMarker) {
  // "xEI" inside the data has no white space before EI, so the image goes on.
  const std::string bytes = "q BI /W 2 /H 1 /BPC 8 /CS /G ID ab\nxEI\ncd EI Q";
  const auto ops = spans::parse(bytes);
  ASSERT_EQ(ops.size(), 3U);
  EXPECT_EQ(ops[1].op, "BI");
  ASSERT_TRUE(ops[1].data);
  EXPECT_EQ(std::string(ops[1].data->begin(), ops[1].data->end()), "ab\nxEI\ncd");
  EXPECT_EQ(range_of(bytes, ops[1]), "BI /W 2 /H 1 /BPC 8 /CS /G ID ab\nxEI\ncd EI");
  EXPECT_EQ(ops[2].op, "Q");
  expect_ranges_reparse(bytes);
}

TEST(Spans, StrayBytesAndCommentsLieOutsideEveryRange) {
  struct Case {
    const char* name;
    std::string bytes;
    std::vector<std::string> ranges;
  };
  const std::vector<Case> cases{
      {"stray closers between operands", "1 ) 2 ] 3 re f", {"1 ) 2 ] 3 re", "f"}},
      {"comment between operations", "0 g % a comment q\n10 10 m S", {"0 g", "10 10 m", "S"}},
      {"trailing operands dropped", "q Q 1 2", {"q", "Q"}},
      {"empty", "", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto ops = spans::parse(c.bytes);
    ASSERT_EQ(ops.size(), c.ranges.size());
    for (std::size_t i = 0; i < ops.size(); ++i) EXPECT_EQ(range_of(c.bytes, ops[i]), c.ranges[i]);
    expect_ranges_reparse(c.bytes);
  }
  // The closers do not disturb the pending operands.
  const auto re = spans::parse("1 ) 2 ] 3 4 re");
  ASSERT_EQ(re.size(), 1U);
  EXPECT_EQ(re[0].operands.size(), 4U);
}

}  // namespace
