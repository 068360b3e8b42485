#include "app/measure/measure.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "app/core/tab.h"
#include "app/measure/stamps.h"
#include "core/syntax/textstr.h"
#include "fakes.h"

namespace {

using namespace tirven;
using measure::Scale;
using quorsel_core::document::Document;
namespace obj = quorsel_core::obj;
namespace fixture = quorsel_core::testing;

TEST(MeasureTexts, LengthsPerimetersAndAreasWithTwoDecimals) {
  const prefs::Prefs prefs;
  const std::optional<Scale> none;
  const std::optional<Scale> inches = Scale{72, 1, "in"};
  const std::optional<Scale> bad = Scale{0, 5, "m"};  // no page length: one point per point
  EXPECT_EQ(measure::distance_text(prefs, none, {0, 0}, {3, 4}), "5.00 pt");
  EXPECT_EQ(measure::distance_text(prefs, none, {10, 10}, {10, 10}), "0.00 pt");
  EXPECT_EQ(measure::distance_text(prefs, none, {0, 0}, {1.0 / 3, 0}), "0.33 pt");
  EXPECT_EQ(measure::distance_text(prefs, inches, {0, 0}, {0, 144}), "2.00 in");
  EXPECT_EQ(measure::distance_text(prefs, bad, {0, 0}, {0, 2}), "2.00 m");

  const std::vector<geom::DPoint> path{{0, 0}, {3, 4}, {3, 0}};
  EXPECT_EQ(measure::perimeter_text(prefs, none, path), "9.00 pt");  // an open path: 5 + 4
  EXPECT_EQ(measure::perimeter_text(prefs, none, std::vector<geom::DPoint>{{1, 1}}), "0.00 pt");
  EXPECT_EQ(measure::perimeter_text(prefs, inches, std::vector<geom::DPoint>{{0, 0}, {72, 0}, {72, 36}}),
            "1.50 in");

  const std::vector<geom::DPoint> square{{0, 0}, {10, 0}, {10, 10}, {0, 10}};
  const std::vector<geom::DPoint> clockwise{{0, 0}, {0, 10}, {10, 10}, {10, 0}};
  EXPECT_EQ(measure::area_text(prefs, none, square), "100.00 sq pt");
  EXPECT_EQ(measure::area_text(prefs, none, clockwise), "100.00 sq pt");
  EXPECT_EQ(measure::area_text(prefs, none, path), "6.00 sq pt");
  EXPECT_EQ(measure::area_text(prefs, inches, std::vector<geom::DPoint>{{0, 0}, {144, 0}, {144, 72}, {0, 72}}),
            "2.00 sq in");
  EXPECT_EQ(measure::area_text(prefs, none, std::vector<geom::DPoint>{}), "0.00 sq pt");
}

TEST(MeasureDecorate, AddsMeasureContentsSubjectAndIntentByKind) {
  const prefs::Prefs prefs;
  struct Row {
    const char* kind;
    const char* intent;
  };
  for (const Row& row : {Row{"Distance", "LineDimension"}, Row{"Perimeter", "PolyLineDimension"},
                         Row{"Area", "PolygonDimension"}}) {
    obj::Dict annot = obj::Dict().with("Subtype", obj::Object::name("Line")).with("Rect", obj::Object::rect({0, 0, 1, 1}));
    const obj::Dict d = measure::decorate(annot, prefs, std::nullopt, row.kind, "12.50 pt");
    // The keys already there stay first.
    ASSERT_GE(d.entries().size(), 6u);
    EXPECT_EQ(d.entries()[0].key, "Subtype");
    EXPECT_EQ(d.entries()[1].key, "Rect");
    EXPECT_EQ(d.get_name("IT"), row.intent) << row.kind;
    ASSERT_NE(d.get("Contents"), nullptr);
    EXPECT_EQ(quorsel_core::textstr::decode(*d.get("Contents")->as_string()), "12.50 pt");
    EXPECT_EQ(quorsel_core::textstr::decode(*d.get("Subj")->as_string()), row.kind);
    const obj::Object* m = d.get("Measure");
    ASSERT_TRUE(m && m->as_dict()) << row.kind;
    EXPECT_EQ(m->as_dict()->get_name("Type"), "Measure");
    EXPECT_EQ(m->as_dict()->get_name("Subtype"), "RL");
    for (const char* key : {"X", "D", "A"}) {
      const obj::Object* formats = m->as_dict()->get(key);
      ASSERT_TRUE(formats && formats->as_array() && !formats->as_array()->empty()) << key;
      EXPECT_EQ((*formats->as_array())[0].as_dict()->get_name("Type"), "NumberFormat") << key;
    }
  }
  // A scale's unit and ratio reach the Measure dictionary.
  const obj::Dict scaled = measure::decorate(obj::Dict(), prefs, Scale{72, 1, "in"}, "Distance", "2.00 in");
  const obj::Dict& m = *scaled.get("Measure")->as_dict();
  EXPECT_EQ(quorsel_core::textstr::decode(*m.get("R")->as_string()), "72 pt = 1 in");
  const obj::Dict& x = *(*m.get("X")->as_array())[0].as_dict();
  EXPECT_EQ(quorsel_core::textstr::decode(*x.get("U")->as_string()), "in");
  EXPECT_DOUBLE_EQ(*x.get("C")->as_real(), 1.0 / 72);
}

TEST(MeasureScale, NoScaleIsKnownYet) {
  const auto doc = fixture::open_document(fixture::page_document(1));
  ASSERT_TRUE(doc.has_value());
  EXPECT_FALSE(measure::scale_at(prefs::Prefs{}, *doc, 0, {10, 10}).has_value());
  EXPECT_FALSE(measure::geo_at(*doc, 0, {10, 10}).has_value());
}

struct Stamps : ::testing::Test {
  fakes::AppHarness h;
  tools::ToolState state;

  tab::Tab& open(std::size_t pages) {
    auto doc = Document::from_bytes(fixture::page_document(pages).bytes());
    EXPECT_TRUE(doc.has_value());
    h.app.tabs.emplace_back(std::move(*doc), h.app.prefs);
    return h.app.tabs.back();
  }
};

TEST_F(Stamps, PlaceAddsANamedStampAsOneUndoStep) {
  prefs::Prefs prefs;
  prefs.author = "Checker";
  struct Row {
    const char* name;
    const char* want;
  };
  for (const Row& row : {Row{"dyn:Approved", "Approved"}, Row{"Draft", "Draft"}}) {
    h.app.tabs.clear();
    tab::Tab& t = open(2);
    ASSERT_TRUE(stamps::place(t, prefs, state, 1, row.name, {100, 200, 250, 260})) << row.name;
    EXPECT_EQ(t.undo_list.size(), 1u);
    EXPECT_TRUE(t.annotations(0)->empty());
    const auto& list = *t.annotations(1);
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0].subtype, "Stamp");
    EXPECT_EQ(list[0].icon, row.want) << row.name;
    EXPECT_EQ(list[0].author, "Checker");
    EXPECT_EQ(list[0].rect, (std::array<double, 4>{100, 200, 250, 260}));
  }
  // A page beyond the document: the failure is the tool's message and nothing changes.
  h.app.tabs.clear();
  tab::Tab& t = open(1);
  const auto before = fakes::bytes_of(t);
  EXPECT_FALSE(stamps::place(t, prefs, state, 3, "Approved", {0, 0, 10, 10}));
  ASSERT_TRUE(state.message.has_value());
  EXPECT_TRUE(state.message->starts_with("Could not change the document: ")) << *state.message;
  EXPECT_EQ(fakes::bytes_of(t), before);
}

}  // namespace
