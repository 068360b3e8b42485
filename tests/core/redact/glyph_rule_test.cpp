// Which glyphs a mark takes, on generated pages applied through the interpreter's outlines and
// read back with pdftotext: a glyph goes when its drawn outline meets the mark, whatever its
// font box does (a stroke by half its width more); a glyph without ink (a space) only when most
// of its advance box is under the mark; a Type 3 glyph, which has no outline, by its box of the
// advance.

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <ostream>
#include <string>
#include <vector>

#include "contentedit/render_check.h"
#include "core/redact/apply.h"
#include "core/redact/marks.h"
#include "core/write/edit.h"
#include "pdf_fixture.h"

namespace glyph_rule_tests {
namespace {

namespace redact = quorsel_core::redact;
namespace obj = quorsel_core::obj;
namespace qt = quorsel_core::testing;
namespace edit = quorsel_core::edit;
using obj::Array;
using obj::Dict;
using obj::Object;
using obj::ObjRef;
using quorsel_core::Error;

// Helvetica (F1) at 20 pt: the font box reaches 14.36 above the baseline and 4.14 below it.
// Advances: R 14.44, i 4.44, p 11.12, l 4.44, e 11.12, y 10; M 16.66, a 11.12, r 6.66, k 10.
constexpr double kRipley = 55.56;  // "Ripley"
constexpr double kMark = 44.44;    // "Mark"

struct RuleCase {
  const char* what;
  std::string content;  // the page's content
  obj::Rect mark;
  std::string kept;  // pdftotext of the result, white space left out
  std::uint64_t removed;
  friend void PrintTo(const RuleCase& c, std::ostream* os) { *os << c.what; }
};

// A page of F1 (Helvetica) and T3: a Type 3 font whose "a" fills its whole advance (12 pt at
// 20 pt) and whose "b" fills only the middle of it, 2 to 10 pt from its origin.
qt::PdfFixture rule_page(const std::string& content) {
  qt::PdfFixture f = qt::page_document(1);
  auto proc = [&](const std::string& s) { return f.add(Object(obj::Stream{Dict(), obj::Bytes(s.begin(), s.end())})); };
  const ObjRef a = proc("600 0 0 0 600 700 d1 0 0 600 700 re f");
  const ObjRef b = proc("600 0 100 0 500 700 d1 100 0 400 700 re f");
  const ObjRef t3 = f.add(Object(
      Dict::typed("Font")
          .with("Subtype", Object::name("Type3"))
          .with("FontMatrix", Object(Array{0.001, 0, 0, 0.001, 0, 0}))
          .with("FontBBox", Object(Array{0, 0, 600, 700}))
          .with("FirstChar", Object(97))
          .with("LastChar", Object(98))
          .with("Widths", Object(Array{600, 600}))
          .with("Encoding", Object(Dict::typed("Encoding").with(
                                "Differences", Object(Array{97, Object::name("a"), Object::name("b")}))))
          .with("CharProcs", Object(Dict().with("a", Object(a)).with("b", Object(b))))
          .with("Resources", Object(Dict()))));
  Dict& fonts = *f.objects.at(qt::kPage0).as_dict()->get_mut("Resources")->as_dict()->get_mut("Font")->as_dict();
  fonts.set("T3", Object(t3));
  f.set(4, Object(obj::Stream{Dict(), obj::Bytes(content.begin(), content.end())}));
  return f;
}

std::string without_space(std::string s) {
  std::erase_if(s, [](unsigned char c) { return std::isspace(c) != 0; });
  return s;
}

class GlyphRule : public ::testing::TestWithParam<RuleCase> {};

TEST_P(GlyphRule, MarkTakesTheGlyphsItsAreaMeetsAndNoOther) {
  if (!qt::have({"pdftotext"})) GTEST_SKIP() << "needs poppler-utils";
  const RuleCase& c = GetParam();
  const qt::PdfFixture f = rule_page(c.content);
  // The page as written shows every glyph, so what goes missing below is the redactor's doing.
  const std::string before = without_space(qt::pdftotext(f.bytes()));
  ASSERT_FALSE(before.empty());
  auto doc = qt::open_document(f);
  ASSERT_TRUE(doc);
  redact::Mark m;
  m.rects.push_back(c.mark);
  std::uint64_t removed = 0;
  auto out = edit::apply(*doc, [&](edit::Edit& e) -> std::expected<void, Error> {
    auto n = redact::apply_page(e, 0, std::span(&m, 1));
    if (!n) return std::unexpected(n.error());
    removed = *n;
    return {};
  });
  ASSERT_TRUE(out) << out.error().debug();
  EXPECT_EQ(without_space(qt::pdftotext(*out)), c.kept) << "from " << before;
  EXPECT_EQ(removed, c.removed);
}

INSTANTIATE_TEST_SUITE_P(
    Redact, GlyphRule,
    ::testing::Values(
        // Kerned under the "y", the full stop's box starts 1.2 pt inside the mark; its dot does not.
        RuleCase{"kerned_stop_beside_the_word_stays", "BT /F1 20 Tf 72 700 Td [(Ripley) 60 (.)] TJ ET",
                 {72, 695.86, 72 + kRipley, 714.36}, ".", 6},
        // The line below is 16 pt lower: its box's top reaches 2.5 pt into the mark, the tops of
        // its letters (x-height 10.8) stay 1.1 pt below it.
        RuleCase{"line_below_whose_box_reaches_in_stays",
                 "BT /F1 20 Tf 72 700 Td (Mark) Tj 0 -16 Td (oven) Tj ET", {72, 695.86, 72 + kMark, 714.36},
                 "oven", 4},
        // The mark's lower edge is 1 pt below the ascender of k, above the round letters.
        RuleCase{"mark_cutting_an_ascender_takes_that_glyph", "BT /F1 20 Tf 72 700 Td (oko) Tj ET",
                 {60, 713.36, 200, 730}, "oo", 1},
        // The same mark over stroked text: a 6 pt line reaches 3 pt past the round letters' tops.
        RuleCase{"stroke_reaches_half_its_width_past_the_outline", "6 w BT /F1 20 Tf 1 Tr 72 700 Td (oko) Tj ET",
                 {60, 713.36, 200, 730}, "", 3},
        // The mark's upper edge is 3 pt below the baseline: the tail of y reaches 4.3 pt down.
        RuleCase{"mark_cutting_a_descender_takes_that_glyph", "BT /F1 20 Tf 72 700 Td (ayo) Tj ET",
                 {60, 680, 200, 697}, "ao", 1},
        // The spaces: the inner one lies wholly under the mark, the next word's has 1 pt of
        // its 5.56 there.
        RuleCase{"spaces_go_when_mostly_under_the_mark", "BT /F1 20 Tf 72 700 Td (Ripley Ripley was) Tj ET",
                 {71, 695, 72 + 2 * kRipley + 5.56 + 1, 715}, "was", 13},
        // Type 3 glyphs have no outline: the box of the advance decides, even where "b" draws
        // nothing.
        RuleCase{"type3_glyph_goes_by_its_advance_box", "BT /T3 20 Tf 72 700 Td (ab) Tj ET", {72, 700, 84, 714},
                 "b", 1},
        RuleCase{"type3_neighbour_box_cut_goes_too", "BT /T3 20 Tf 72 700 Td (ab) Tj ET", {72, 700, 85, 714}, "",
                 2},
        // Text turned a quarter left from (300, 400): its ascenders point to smaller x. The
        // mark's right edge is 1 pt past the top of k, short of the round letters.
        RuleCase{"rotated_text_by_its_outline", "BT /F1 20 Tf 0 1 -1 0 300 400 Tm (oko) Tj ET",
                 {270, 380, 300 - 13.36, 460}, "oo", 1}),
    [](const ::testing::TestParamInfo<RuleCase>& i) { return std::string(i.param.what); });

}  // namespace
}  // namespace glyph_rule_tests
