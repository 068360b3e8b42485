#include "core/formedit/detect.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "core/contentedit/geometry.h"
#include "core/document/document.h"
#include "core/forms/fields.h"
#include "core/text/text.h"
#include "forms/form_fixture.h"

namespace quorsel_core::formedit {
namespace {

using obj::Dict;
using obj::Object;
using testing::FormFixture;

Object stream_of(const std::string& data) {
  return Object(obj::Stream{Dict(), obj::Bytes(data.begin(), data.end())});
}

std::string fixed4(double v) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.4f", v);
  return buf;
}

// The test form: everything detection looks at, drawn upright in user space. `cm` is put in
// front of the drawing (a turn for rotated pages); the existing widget's rectangle is mapped by it.
struct Drawing {
  geometry::Matrix cm;
  std::string content() const {
    std::string s = fixed4(cm.a) + " " + fixed4(cm.b) + " " + fixed4(cm.c) + " " + fixed4(cm.d) + " " + fixed4(cm.e) + " " +
                    fixed4(cm.f) + " cm\n";
    s +=
        "1 w\n"
        "100 700 200 20 re S\n"                          // text box, labelled on the left
        "BT /F1 10 Tf 30 705 Td (First name) Tj ET\n"
        "350 700 200 20 re S\n"                          // text box covered by text
        "BT /F1 12 Tf 355 705 Td (XXXXXXXXXXXXXXXX) Tj ET\n"
        "100 650 12 12 re S\n"                           // check box
        "150 650 12 16 re S\n"                           // neither
        "300 560 240 60 re S\n"                          // frame of a 3 x 2 grid
        "300 590 80 30 re S 380 590 80 30 re S 460 590 80 30 re S\n"
        "300 560 80 30 re S 380 560 80 30 re S 460 560 80 30 re S\n"
        "BT /F2 12 Tf 400 640 Td <80> Tj /F1 12 Tf ( Yes) Tj ET\n"    // box glyph, label right
        "BT /F1 12 Tf 100 540 Td (Agree ) Tj /F2 12 Tf <80> Tj ET\n"  // box glyph, label left
        "BT /F1 12 Tf 100 480 Td (Name: _____) Tj ET\n"               // underscores
        "BT /F1 12 Tf 300 440 Td (__) Tj ET\n"                        // too short
        "BT /F1 10 Tf 100 430 Td (Signature of applicant) Tj ET\n"    // line above the rule
        "100 400 m 250 400 l S\n"
        "350 400 m 450 400 l S\n"                                     // rule without text
        "50 300 m 550 300 l S\n"                                      // wide, unlabelled
        "100 250 150 1 re f\n"                                        // thin filled bar: a rule
        "300 250 2.4 10 re f\n"                                       // too narrow
        "350 150 200 20 re S\n";                                      // under a widget
    return s;
  }
  obj::Rect widget_rect() const {
    const geometry::Box b = cm.apply(geometry::Box{350, 150, 550, 170});
    return obj::Rect{b.x0, b.y0, b.x1, b.y1};
  }
};

Dict fonts(FormFixture& ff) {
  const std::string cmap =
      "/CIDInit /ProcSet findresource begin 12 dict begin begincmap\n"
      "/CIDSystemInfo << /Registry (Adobe) /Ordering (UCS) /Supplement 0 >> def\n"
      "/CMapName /Box-UCS def /CMapType 2 def\n"
      "1 begincodespacerange <00> <FF> endcodespacerange\n"
      "1 beginbfchar\n<80> <2610>\nendbfchar\n"
      "endcmap CMapName currentdict /CMap defineresource pop end end\n";
  const auto helv = Dict::typed("Font")
                        .with("Subtype", Object::name("Type1"))
                        .with("BaseFont", Object::name("Helvetica"))
                        .with("Encoding", Object::name("WinAnsiEncoding"));
  const obj::ObjRef to_unicode = ff.add(stream_of(cmap));
  return Dict().with("F1", Object(helv)).with("F2", Object(Dict(helv).with("ToUnicode", Object(to_unicode))));
}

// One page with the content, an existing text field "Existing" whose widget sits at `widget`.
FormFixture form_page(const std::string& content, obj::Rect media, int rotate, std::optional<obj::Rect> widget) {
  FormFixture ff(1);
  Dict page = *ff.f.objects.at(FormFixture::page_ref(0)).as_dict();
  page.set("MediaBox", Object::rect(media));
  page.set("Resources", Object(Dict().with("Font", Object(fonts(ff)))));
  if (rotate) page.set("Rotate", Object(std::int64_t{rotate}));
  ff.f.set(obj::ObjRef{4, 0}, stream_of(content));
  ff.put(FormFixture::page_ref(0), page);
  if (widget) {
    const auto w = ff.add_widget(FormFixture::widget(*widget)
                                     .with("FT", Object::name("Tx"))
                                     .with("T", Object::string("Existing"))
                                     .with("P", Object(FormFixture::page_ref(0))),
                                 0);
    ff.top(w);
  }
  return ff;
}

struct Expect {
  std::string name;
  NewKind kind;
  Rect rect;
};

void expect_same(const std::vector<Detected>& got, const std::vector<Expect>& want) {
  ASSERT_EQ(got.size(), want.size());
  for (std::size_t i = 0; i < got.size(); ++i) {
    SCOPED_TRACE(want[i].name);
    EXPECT_EQ(got[i].name, want[i].name);
    EXPECT_EQ(got[i].kind, want[i].kind);
    for (int k = 0; k < 4; ++k) EXPECT_NEAR(got[i].rect[k], want[i].rect[k], 0.01) << k;
  }
}

// The square detection makes around a box glyph, from the glyph box text extraction reports,
// in user space of the upright 612 x 792 page.
Rect glyph_square(const text::TextPage& page, double near_x) {
  for (const text::TextChar& c : page.chars) {
    if (c.ch != 0x2610 || std::fabs(c.box.x0 - near_x) > 20) continue;
    const double side = std::max(std::min(c.box.x1 - c.box.x0, c.box.y1 - c.box.y0), 8.0);
    const double cx = (c.box.x0 + c.box.x1) / 2, cy = (c.box.y0 + c.box.y1) / 2;
    return Rect{cx - side / 2, 792 - (cy + side / 2), cx + side / 2, 792 - (cy - side / 2)};
  }
  ADD_FAILURE() << "no box glyph near " << near_x;
  return {};
}

std::vector<Expect> expected_upright(const document::Document& doc) {
  const auto page = text::extract(doc, 0);
  EXPECT_TRUE(page.has_value());
  const Rect yes = glyph_square(*page, 400), agree = glyph_square(*page, 130);
  // Underscores: from the first "_" to the last, ending one unit below the baseline, 1.6 em tall.
  double ux0 = 1e9, ux1 = -1e9;
  for (const text::TextChar& c : page->chars)
    if (c.ch == U'_' && c.origin.y < 320 && c.origin.y > 300) ux0 = std::min(ux0, c.box.x0), ux1 = std::max(ux1, c.box.x1);
  const double base = 792 - 480;  // display baseline
  using K = NewKind;
  return {
      {"First name", K::Text, {100, 700, 300, 720}},
      {"Check Box1", K::CheckBox, {100, 650, 112, 662}},
      {"Yes", K::CheckBox, yes},
      {"Text1", K::Text, {300, 590, 380, 620}},
      {"Text2", K::Text, {380, 590, 460, 620}},
      {"Text3", K::Text, {460, 590, 540, 620}},
      {"Text4", K::Text, {300, 560, 380, 590}},
      {"Text5", K::Text, {380, 560, 460, 590}},
      {"Text6", K::Text, {460, 560, 540, 590}},
      {"Agree", K::CheckBox, agree},
      {"Name", K::Text, {ux0, 792 - (base + 1), ux1, 792 - (base + 1 - 19.2)}},
      // Text ends more than 20 above the rule: the area is 19 tall, ending 0.5 above it.
      {"Signature of applicant", K::Text, {100, 400.5, 250, 419}},
      {"Text7", K::Text, {350, 400.5, 450, 419}},
      // The bar's middle is the rule.
      {"Text8", K::Text, {100, 251, 250, 269.5}},
  };
}

TEST(FieldDetection, GeneratedPageGivesExactlyTheListedProposals) {
  Drawing upright;
  const auto ff = form_page(upright.content(), {0, 0, 612, 792}, 0, upright.widget_rect());
  const auto doc = testing::open_document(ff.finish());
  ASSERT_TRUE(doc);
  const auto got = detect(*doc, 0);
  ASSERT_TRUE(got.has_value()) << got.error().debug();
  expect_same(*got, expected_upright(*doc));

  // The wide unlabelled rule, the covered box, the 12 x 16 box, the frame, the short run,
  // the narrow bar and the box under the widget give nothing: the list above is complete.
  EXPECT_EQ(detect(*doc, 1).error(), Error::no_such_page(1));
}

// Drawn under the inverse of the page's turn, the page looks the same: same names and kinds,
// and rectangles that are the drawn boxes in the page's own user space.
TEST(FieldDetection, RotatedPageDetectsTheUprightDrawing) {
  Drawing upright;
  const auto plain_ff = form_page(upright.content(), {0, 0, 612, 792}, 0, upright.widget_rect());
  const auto plain = testing::open_document(plain_ff.finish());
  ASSERT_TRUE(plain);
  std::vector<Expect> want = expected_upright(*plain);

  const tirven::platform::pdf::Box media{0, 0, 792, 612};
  const auto d90 = text::page_geometry(media, media, 90).ctm;
  const geometry::Matrix to_display{d90.a, d90.b, d90.c, d90.d, d90.e, d90.f};
  const geometry::Matrix upright_display{1, 0, 0, -1, 0, 792};
  Drawing turned;
  turned.cm = upright_display * *to_display.inverse();
  const auto ff = form_page(turned.content(), {0, 0, 792, 612}, 90, turned.widget_rect());
  const auto doc = testing::open_document(ff.finish());
  ASSERT_TRUE(doc);
  auto got = detect(*doc, 0);
  ASSERT_TRUE(got.has_value());
  for (Expect& e : want) {
    const geometry::Box b = turned.cm.apply(geometry::Box{e.rect[0], e.rect[1], e.rect[2], e.rect[3]});
    e.rect = {b.x0, b.y0, b.x1, b.y1};
  }
  const auto by_name = [](const auto& a, const auto& b) { return a.name < b.name; };
  std::sort(want.begin(), want.end(), by_name);
  std::sort(got->begin(), got->end(), by_name);
  expect_same(*got, want);
}

TEST(FieldDetection, CreatedFieldsAreNotProposedAgain) {
  Drawing upright;
  const auto ff = form_page(upright.content(), {0, 0, 612, 792}, 0, upright.widget_rect());
  const auto doc = testing::open_document(ff.finish());
  ASSERT_TRUE(doc);
  const auto found = detect(*doc, 0);
  ASSERT_TRUE(found.has_value());
  ASSERT_FALSE(found->empty());
  std::vector<obj::ObjRef> made;
  const auto bytes = apply(*doc, [&](edit::Edit& e, std::vector<obj::ObjRef>& touched) -> std::expected<void, Error> {
    auto refs = create_detected(e, 0, *found);
    if (!refs) return std::unexpected(refs.error());
    made = *refs;
    touched.insert(touched.end(), refs->begin(), refs->end());
    return {};
  });
  ASSERT_TRUE(bytes.has_value()) << bytes.error().debug();
  EXPECT_EQ(made.size(), found->size());
  const auto after = document::Document::from_bytes(*bytes);
  ASSERT_TRUE(after.has_value());
  std::vector<std::string> names;
  for (const forms::Field& f : forms::fields(*after)) names.push_back(f.name);
  for (const Detected& d : *found)
    EXPECT_NE(std::find(names.begin(), names.end(), d.name), names.end()) << d.name;
  const auto again = detect(*after, 0);
  ASSERT_TRUE(again.has_value());
  EXPECT_TRUE(again->empty()) << again->front().name;
}

TEST(FieldDetection, LabelText) {
  const std::pair<const char*, const char*> cases[] = {
      {"Phone No.:", "Phone No"},
      {"No. of items", "No of items"},
      {"  (*Name*): ", "Name"},
      {"\u2610 Yes", "Yes"},
      {"one two three four five six seven eight", "three four five six seven eight"},
      {"abcdefghijklmnopqrstuvwxyzabcdefghijklmnopqrstuvwxyz", "abcdefghijklmnopqrstuvwxyzabcdefghijklmn"},
      {"\u00e9t\u00e9 \u00e0 Z\u00fcrich:", "\u00e9t\u00e9 \u00e0 Z\u00fcrich"},
      {"___", ""},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(label_text(in), out) << in;
}

// Rules: the writing area above a rule is 12.5 to 18.5 tall, by the gap to the text above.
TEST(FieldDetection, RuleAreaFollowsTheTextAbove) {
  // Text bottoms measured, the gap set to 10 (clamped to 14) and 30 (clamped to 20).
  std::vector<text::TextChar> chars;
  text::TextChar c;
  c.ch = U'A';
  c.size = 10;
  c.box = {110, 80, 118, 90};  // bottom at 90
  chars.push_back(c);
  const paths::Rule near_rule{100, 200, 100}, far_rule{300, 400, 100};
  text::TextChar d = c;
  d.box = {310, 60, 318, 70};
  chars.push_back(d);
  const paths::Rule rules[] = {near_rule, far_rule};
  const auto got = detail::candidates(chars, {}, rules, {}, 612, true);
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0].rect, (text::Box{100, 100 - 14 + 1, 200, 99.5}));
  EXPECT_EQ(got[1].rect, (text::Box{300, 100 - 20 + 1, 400, 99.5}));
}

// The grids give the same proposals and labels as comparing every pair, on random pages.
TEST(FieldDetection, IndexedStepsMatchThePairwiseRules) {
  std::mt19937 rng(38);
  std::uniform_real_distribution<double> pos(0, 600), len(3, 160), small(4, 26);
  for (int round = 0; round < 20; ++round) {
    std::vector<text::Box> boxes;
    std::vector<paths::Rule> rules;
    std::vector<text::TextChar> chars;
    std::vector<text::Box> widgets;
    for (int i = 0; i < 120; ++i) {
      const double x = pos(rng), y = pos(rng);
      const double w = (i % 3 == 0) ? small(rng) : len(rng);
      const double h = (i % 3 == 0) ? small(rng) : small(rng) * 2;
      boxes.push_back({x, y, x + w, y + h});
      if (i % 4 == 0) rules.push_back({x, x + len(rng), y});
      if (i % 17 == 0) widgets.push_back({x, y, x + w, y + h});
    }
    const char32_t alphabet[] = {U'a', U'B', U'_', U' ', U':', 0x2610};
    for (int i = 0; i < 300; ++i) {
      text::TextChar c;
      c.ch = alphabet[rng() % 6];
      c.size = 10;
      const double x = pos(rng), y = pos(rng);
      c.box = {x, y, x + 6, y + 10};
      c.origin = {x, y + 8};
      chars.push_back(c);
      // Runs of a line, so labels and underscores have neighbours.
      for (int k = 1; k < 5 && i < 299; ++k, ++i) {
        text::TextChar n = c;
        n.ch = alphabet[rng() % 6];
        n.box = {x + 6 * k, y, x + 6 * k + 6, y + 10};
        n.origin = {x + 6 * k, y + 8};
        chars.push_back(n);
      }
    }
    const auto slow = detail::candidates(chars, boxes, rules, widgets, 612, false);
    const auto fast = detail::candidates(chars, boxes, rules, widgets, 612, true);
    ASSERT_EQ(slow, fast) << round;
    EXPECT_FALSE(fast.empty());
    EXPECT_EQ(detail::labels(chars, slow, false), detail::labels(chars, fast, true)) << round;
  }
}

// A page of 40,000 boxes: every one is a check box, and detection stays well within a bound.
TEST(FieldDetection, FortyThousandBoxes) {
  std::string content;
  content.reserve(40000 * 24);
  for (int row = 0; row < 200; ++row)
    for (int col = 0; col < 200; ++col) content += std::to_string(10 + col * 10) + " " + std::to_string(10 + row * 10) + " 6 6 re S\n";
  const auto ff = form_page(content, {0, 0, 2020, 2020}, 0, std::nullopt);
  const auto doc = testing::open_document(ff.finish());
  ASSERT_TRUE(doc);
  const auto start = std::chrono::steady_clock::now();
  const auto got = detect(*doc, 0);
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  ASSERT_TRUE(got.has_value());
  ASSERT_EQ(got->size(), 40000u);
  EXPECT_EQ(got->front().name, "Check Box39801");  // top row, left end
  EXPECT_EQ(got->back().name, "Check Box200");      // bottom row, right end
  EXPECT_LT(seconds, 120.0);  // a hang bound only
}

}  // namespace
}  // namespace quorsel_core::formedit
