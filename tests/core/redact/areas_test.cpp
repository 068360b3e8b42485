// Rectangles of a range of page text in user space, whatever the page's rotation and crop box,
// and the lines of text the marks of a document cover.

#include "core/redact/areas.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/redact/marks.h"
#include "pdf_fixture.h"

namespace redact_areas_tests {
namespace {

namespace redact = quorsel_core::redact;
namespace obj = quorsel_core::obj;
namespace qt = quorsel_core::testing;
namespace text = quorsel_core::text;
using obj::Array;
using obj::Dict;
using obj::Object;

void set_content(qt::PdfFixture& f, std::size_t page, const std::string& c) {
  f.set(static_cast<std::uint32_t>(4 + 2 * page), Object(obj::Stream{Dict(), obj::Bytes(c.begin(), c.end())}));
}

Dict& page_dict(qt::PdfFixture& f, std::size_t page) { return *f.objects.at(qt::page_obj(page)).as_dict(); }

struct Geometry {
  const char* name;
  int rotate;
  std::optional<obj::Rect> crop;
};

class RedactTextAreas : public testing::TestWithParam<Geometry> {};

// Helvetica 12 at (72, 700): "Alpha " is 2835 units, "Secret" 2890, so the word runs from
// x 106.02 to 140.70 in user space on every page, turned or cropped.
TEST_P(RedactTextAreas, RangeGivesItsUserSpaceRectangles) {
  const Geometry& g = GetParam();
  qt::PdfFixture f = qt::page_document(1);
  set_content(f, 0, "BT /F1 12 Tf 72 700 Td (Alpha Secret Omega) Tj 0 -20 Td (Second line) Tj ET");
  if (g.rotate) page_dict(f, 0).set("Rotate", Object(g.rotate));
  if (g.crop) page_dict(f, 0).set("CropBox", Object::rect(*g.crop));
  auto doc = qt::open_document(f);
  ASSERT_TRUE(doc);
  auto page = text::extract(*doc, 0);
  ASSERT_TRUE(page);

  const auto secret = text::find_in_chars(std::span<const text::TextChar>(page->chars), "Secret", {true});
  ASSERT_EQ(secret.size(), 1u);
  const auto one = redact::text_areas(*doc, 0, *page, secret[0].start, secret[0].end);
  ASSERT_EQ(one.size(), 1u);
  EXPECT_NEAR(one[0].x0, 106.02, 0.05);
  EXPECT_NEAR(one[0].x1, 140.70, 0.05);
  EXPECT_LT(one[0].y0, 700);  // the baseline lies inside the box
  EXPECT_GT(one[0].y1, 700 + 6);
  EXPECT_LT(one[0].y1 - one[0].y0, 20);

  // From "Omega" to the end of "Second": one rectangle per line, in order.
  const auto omega = text::find_in_chars(std::span<const text::TextChar>(page->chars), "Omega", {true});
  const auto second = text::find_in_chars(std::span<const text::TextChar>(page->chars), "Second", {true});
  ASSERT_EQ(omega.size(), 1u);
  ASSERT_EQ(second.size(), 1u);
  const auto two = redact::text_areas(*doc, 0, *page, omega[0].start, second[0].end);
  ASSERT_EQ(two.size(), 2u);
  EXPECT_NEAR(two[0].x0, 140.70 + 3.336, 0.05);  // after the space
  EXPECT_GT(two[0].y0, two[1].y0);
  EXPECT_NEAR(two[1].x0, 72, 0.05);
  EXPECT_LT(two[1].y0, 680);
  EXPECT_GT(two[1].y1, 680 + 6);

  // The rectangles cover the characters they were made from, once mapped to display space.
  const auto geo = text::page_geometry({0, 0, 612, 792}, g.crop ? tirven::platform::pdf::Box{g.crop->x0, g.crop->y0,
                                                                                             g.crop->x1, g.crop->y1}
                                                                  : tirven::platform::pdf::Box{0, 0, 612, 792},
                                       g.rotate);
  const auto& m = geo.ctm;
  double x0 = 1e300, y0 = 1e300, x1 = -1e300, y1 = -1e300;
  for (auto [x, y] : {std::pair{one[0].x0, one[0].y0}, std::pair{one[0].x1, one[0].y0},
                      std::pair{one[0].x0, one[0].y1}, std::pair{one[0].x1, one[0].y1}}) {
    const double u = m.a * x + m.c * y + m.e, v = m.b * x + m.d * y + m.f;
    x0 = std::min(x0, u), y0 = std::min(y0, v), x1 = std::max(x1, u), y1 = std::max(y1, v);
  }
  EXPECT_EQ(page->text_in_area({x0, y0, x1, y1}), "Secret");

  EXPECT_TRUE(redact::text_areas(*doc, 0, *page, secret[0].start, secret[0].start).empty());
  EXPECT_TRUE(redact::text_areas(*doc, 1, *page, secret[0].start, secret[0].end).empty());  // no such page
}

INSTANTIATE_TEST_SUITE_P(Pages, RedactTextAreas,
                         testing::Values(Geometry{"upright", 0, {}}, Geometry{"turned90", 90, {}},
                                         Geometry{"turned180", 180, {}},
                                         Geometry{"turned270cropped", 270, obj::Rect{50, 60, 562, 752}},
                                         Geometry{"cropped", 0, obj::Rect{40, 500, 400, 760}}),
                         [](const testing::TestParamInfo<Geometry>& i) { return std::string(i.param.name); });

void add_mark(qt::PdfFixture& f, std::size_t page, std::vector<obj::Rect> rects) {
  const auto ref = f.add(Object(redact::mark_dict(rects, {}, "")));
  Dict& p = page_dict(f, page);
  if (!p.get("Annots")) p.set("Annots", Object(Array{}));
  p.get_mut("Annots")->as_array()->push_back(Object(ref));
}

// A line box over the text drawn at baseline y from x 72 (12 pt).
obj::Rect line_at(double y) { return {66, y - 5, 320, y + 11}; }

TEST(RedactTextUnderMarks, LinesUnderMarksOnceEachWithoutShortOnes) {
  qt::PdfFixture f = qt::page_document(3);
  set_content(f, 0,
              "BT /F1 12 Tf 72 700 Td (Secret) Tj 0 -20 Td (a) Tj 0 -20 Td (-) Tj 0 -20 Td (42) Tj 0 -20 Td (7) Tj "
              "0 -20 Td (x-) Tj 0 -20 Td (Two     words) Tj 0 -40 Td (Unmarked) Tj ET");
  // One mark over the first four lines, one over the rest but the last.
  add_mark(f, 0, {line_at(700), line_at(680), line_at(660), line_at(640)});
  add_mark(f, 0, {line_at(620), line_at(600), line_at(580)});
  // A turned page: its mark over two lines at once, one of them already found.
  set_content(f, 1, "BT /F1 12 Tf 72 700 Td (Secret) Tj 0 -20 Td (Last one) Tj ET");
  page_dict(f, 1).set("Rotate", Object(90));
  add_mark(f, 1, {{66, 675, 320, 711}});
  // A page without marks adds nothing.
  set_content(f, 2, "BT /F1 12 Tf 72 700 Td (Nothing) Tj ET");
  auto doc = qt::open_document(f);
  ASSERT_TRUE(doc);
  EXPECT_EQ(redact::text_under_marks(*doc), (std::vector<std::string>{"Secret", "42", "Two words", "Last one"}));
}

TEST(RedactTextUnderMarks, NoMarksNoText) {
  auto doc = qt::open_document(qt::page_document(2));
  ASSERT_TRUE(doc);
  EXPECT_TRUE(redact::text_under_marks(*doc).empty());
}

}  // namespace
}  // namespace redact_areas_tests
