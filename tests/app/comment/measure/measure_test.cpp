#include "app/comment/measure/measure.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <optional>
#include <variant>
#include <string>
#include <vector>

#include "app/shell/chrome/status_bar.h"
#include "app/shell/commands/ext.h"
#include "app/document/tabs/app.h"
#include "app/document/tabs/tab.h"
#include "app/view/page_view/view.h"
#include "headless_gui.h"
#include <imgui.h>
#include "app/comment/stamps/stamps.h"
#include "core/syntax/textstr.h"
#include "fakes.h"

namespace {

using namespace tirven;
using quorsel_core::document::Document;
namespace obj = quorsel_core::obj;
namespace fixture = quorsel_core::testing;

namespace ms = quorsel_core::measure_scale;
namespace geo = quorsel_core::geo;

// A map over the unit square whose latitude runs along x and longitude along y, in degrees.
geo::GeoViewport flat_map(double lat_per_unit, double lon_per_unit) {
  geo::GeoViewport vp;
  vp.bbox = {0, 0, 1, 1};
  vp.lat = {lat_per_unit, 0, 0};
  vp.lon = {0, lon_per_unit, 0};
  return vp;
}

double degrees_for_km(double km) { return km / 6371.0088 * 180 / std::numbers::pi; }

TEST(MeasureTexts, RulerTextsFollowTheScaleInForce) {
  prefs::Prefs defaults;
  prefs::Prefs ten_feet;
  ten_feet.measure_scale_real = 10;
  ten_feet.measure_units = "ft";
  prefs::Prefs hand_edited;
  hand_edited.measure_precision = 40;
  prefs::Prefs nan_page;
  nan_page.measure_scale_page = std::nanf("");
  const std::optional<measure::PageScale> none;
  const std::optional<measure::PageScale> foot =
      measure::PageScale(ms::PageScale{ms::RulerScale{"in", 1, 1, "ft", 2}, std::nullopt, 0, {0, 0, 612, 792}, false});
  const std::vector<geom::DPoint> square{{0, 0}, {72, 0}, {72, 72}, {0, 72}};
  const std::vector<geom::DPoint> path{{0, 0}, {72, 0}, {72, 36}};
  struct Row {
    const char* what;
    std::string got, want;
  };
  const Row rows[] = {
      {"default", measure::distance_text(defaults, none, {0, 0}, {144, 0}), "2.00 in"},
      {"default 1 in = 10 ft", measure::distance_text(ten_feet, none, {0, 0}, {144, 0}), "20.00 ft"},
      {"stored scale wins", measure::distance_text(ten_feet, foot, {0, 0}, {0, 144}), "2.00 ft"},
      {"perimeter is open", measure::perimeter_text(defaults, none, path), "1.50 in"},
      {"one point", measure::perimeter_text(defaults, none, std::vector<geom::DPoint>{{1, 1}}), "0.00 in"},
      {"area", measure::area_text(defaults, foot, square), "1.00 sq ft"},
      {"no points", measure::area_text(defaults, none, std::vector<geom::DPoint>{}), "0.00 sq in"},
      {"precision above 9", measure::distance_text(hand_edited, none, {0, 0}, {72, 0}), "1.000000000 in"},
      {"page length NaN", measure::distance_text(nan_page, none, {0, 0}, {0, 0}), "0.00 in"},
  };
  for (const Row& r : rows) EXPECT_EQ(r.got, r.want) << r.what;
  const auto d = measure::default_scale(nan_page);
  EXPECT_EQ(d.page_length, 0.000001);
  EXPECT_EQ(measure::default_scale(hand_edited).precision, 9u);
  EXPECT_EQ(measure::default_scale(defaults), (ms::RulerScale{"in", 1, 1, "in", 2}));
}

TEST(MeasureTexts, MapTextsAreGreatCircleValues) {
  const prefs::Prefs prefs;
  const auto along = [&](double km) {
    return measure::distance_text(prefs, measure::PageScale(flat_map(degrees_for_km(km), 1)), {0, 0}, {1, 0});
  };
  EXPECT_EQ(along(0.5), "500 m (1640 ft)");
  EXPECT_EQ(along(1.5), "1.50 km (0.93 mi)");
  const auto map = flat_map(degrees_for_km(1), degrees_for_km(1));
  const std::vector<geom::DPoint> path{{0, 0}, {1, 0}, {1, 0.5}};
  EXPECT_EQ(measure::perimeter_text(prefs, measure::PageScale(map), path), "1.50 km (0.93 mi)");
  // A rectangle of dφ by dλ radians from the equator measures R² dλ sin dφ.
  const auto area = [&](double square_km) {
    const double r = 6371.0088;
    const double dphi = 1e-4;
    const double dlambda = square_km / (r * r * std::sin(dphi));
    const auto vp = flat_map(dphi * 180 / std::numbers::pi, dlambda * 180 / std::numbers::pi);
    const std::vector<geom::DPoint> rect{{0, 0}, {0, 1}, {1, 1}, {1, 0}};
    return measure::area_text(prefs, measure::PageScale(vp), rect);
  };
  EXPECT_EQ(area(0.25), "250000 sq m");
  EXPECT_EQ(area(2), "2.00 sq km (0.77 sq mi)");
  EXPECT_EQ(measure::area_text(prefs, measure::PageScale(map), std::vector<geom::DPoint>{{0, 0}, {1, 1}}), "0 sq m");
}

TEST(MeasureDecorate, AddsMeasureContentsSubjectIntentAndCaption) {
  prefs::Prefs prefs;
  prefs.measure_units = "cm";
  struct Row {
    const char* label;
    const char* intent;
    bool cap;
  };
  for (const Row& row : {Row{"Distance", "LineDimension", true}, Row{"Perimeter", "PolyLineDimension", false},
                         Row{"Area", "PolygonDimension", false}}) {
    obj::Dict annot = obj::Dict().with("Subtype", obj::Object::name("Line")).with("Rect", obj::Object::rect({0, 0, 1, 1}));
    const obj::Dict d = measure::decorate(annot, prefs, std::nullopt, row.label, "12.50 cm");
    EXPECT_EQ(d.entries()[0].key, "Subtype");
    EXPECT_EQ(d.get_name("IT"), row.intent) << row.label;
    EXPECT_EQ(d.get("Cap") != nullptr, row.cap) << row.label;
    if (row.cap) {
      EXPECT_EQ(*d.get("Cap")->as_bool(), true);
    }
    EXPECT_EQ(quorsel_core::textstr::decode(*d.get("Contents")->as_string()), "12.50 cm");
    EXPECT_EQ(quorsel_core::textstr::decode(*d.get("Subj")->as_string()), row.label);
    EXPECT_EQ(*d.get("Measure")->as_dict(), measure::default_scale(prefs).measure_dict()) << row.label;
  }
  // A stored scale's dictionary; a map measurement gets the default scale's.
  const ms::RulerScale stored{"in", 1, 10, "ft", 2};
  const obj::Dict scaled = measure::decorate(
      obj::Dict(), prefs, measure::PageScale(ms::PageScale{stored, std::nullopt, 0, {}, false}), "Distance", "20.00 ft");
  EXPECT_EQ(*scaled.get("Measure")->as_dict(), stored.measure_dict());
  const obj::Dict mapped =
      measure::decorate(obj::Dict(), prefs, measure::PageScale(flat_map(1, 1)), "Distance", "1.00 km (0.62 mi)");
  EXPECT_EQ(*mapped.get("Measure")->as_dict(), measure::default_scale(prefs).measure_dict());
}

TEST(MeasureDegrees, ParsesSignsLettersAndDegreeSigns) {
  struct Row {
    const char* text;
    std::optional<double> want;
  };
  const Row rows[] = {
      {"15.6", 15.6},   {"-15.6", -15.6},      {"15.6N", 15.6},    {"15.6 n", 15.6},      {"15.6\u00b0 S", -15.6},
      {"32.5E", 32.5},  {"32.5 W", -32.5},     {" 95 ", 95},       {"N15.6", std::nullopt}, {"15,6", std::nullopt},
      {"15.6 \u00b0", std::nullopt}, {"", std::nullopt}, {"abc", std::nullopt}, {"S", std::nullopt},
  };
  for (const Row& r : rows) EXPECT_EQ(measure::parse_degrees(r.text), r.want) << r.text;
}

// A page of 612 x 792 points that is one map from 15 N, 32 E to 16 N, 33 E.
fixture::PdfFixture map_document(std::size_t map_page) {
  auto f = fixture::page_document(map_page + 1);
  obj::Dict measure = obj::Dict::typed("Measure")
                          .with("Subtype", obj::Object::name("GEO"))
                          .with("GPTS", obj::Object::reals(std::vector<double>{15, 32, 16, 32, 16, 33, 15, 33}));
  obj::Dict vp = obj::Dict::typed("Viewport")
                     .with("BBox", obj::Object::reals(std::vector<double>{0, 0, 612, 792}))
                     .with("Measure", obj::Object(std::move(measure)));
  f.objects.at(fixture::page_obj(map_page)).as_dict()->set("VP", obj::Object(obj::Array{obj::Object(std::move(vp))}));
  return f;
}

TEST(MeasureScaleAt, MapsFirstThenStoredScalesWhenDocumentsDecide) {
  auto f = map_document(1);
  const ms::RulerScale stored{"in", 1, 10, "ft", 2};
  auto doc = fixture::apply_checked(f, [&](quorsel_core::edit::Edit& e) { return ms::set_page_scale(e, 0, stored, std::nullopt); });
  ASSERT_TRUE(doc);
  prefs::Prefs on;
  prefs::Prefs off;
  off.measure_use_document_scale = false;
  const auto ruler = measure::scale_at(on, *doc, 0, {10, 10});
  ASSERT_TRUE(ruler && std::holds_alternative<ms::PageScale>(*ruler));
  EXPECT_EQ(std::get<ms::PageScale>(*ruler).scale, stored);
  EXPECT_FALSE(measure::scale_at(off, *doc, 0, {10, 10}));
  const auto map = measure::scale_at(off, *doc, 1, {10, 10});
  ASSERT_TRUE(map && std::holds_alternative<geo::GeoViewport>(*map));
  // A vertical line of 72 points on the map.
  EXPECT_EQ(measure::distance_text(off, map, {300, 300}, {300, 372}), "10.11 km (6.28 mi)");
  EXPECT_FALSE(measure::geo_at(*doc, 0, {10, 10}));
  EXPECT_TRUE(measure::has_map(*doc));
  EXPECT_FALSE(measure::has_map(*fixture::open_document(fixture::page_document(2))));

  const auto hit = measure::locate(*doc, 15.6, 32.5);
  ASSERT_TRUE(hit);
  EXPECT_EQ(hit->first, 1u);
  EXPECT_NEAR(hit->second.x, 306, 1e-9);
  EXPECT_NEAR(hit->second.y, 0.6 * 792, 1e-9);
  EXPECT_FALSE(measure::locate(*doc, 17, 32.5));
}

TEST(MeasureStatusBar, ShowsTheGeographicPositionOverAMap) {
  tirven::testing::HeadlessGui gui;
  fakes::AppHarness h;
  auto doc = Document::from_bytes(map_document(1).bytes());
  ASSERT_TRUE(doc);
  h.app.tabs.emplace_back(std::move(*doc), h.app.prefs);
  h.app.active = 0;
  const auto draw = [&] {
    ImGui::SetNextWindowSize({1200, 40});
    ImGui::Begin("status");
    chrome::status_bar(h.app);
    ImGui::End();
  };
  const auto shows_position = [&](std::string_view text) {
    for (const auto& n : app_a11y::A11yPlugin::of(gui.context())->last_tree().nodes) {
      if (n.label.find(text) != std::string::npos) return true;
    }
    return false;
  };
  h.app.interaction.hover = view::Hover{1, {306, 0.6 * 792}};
  gui.frame(draw);
  gui.frame(draw);
  EXPECT_TRUE(shows_position("(15.60000, 32.50000)"));
  EXPECT_TRUE(shows_position(chrome::dms(15.6, true)));
  // Off the map nothing geographic shows.
  h.app.interaction.hover = view::Hover{0, {306, 400}};
  gui.frame(draw);
  gui.frame(draw);
  EXPECT_FALSE(shows_position("(15.60000"));
}

TEST(FindLocationWindow, RefusesTextsFindsTheMapAndSaysWhereOrWhyNot) {
  tirven::testing::HeadlessGui gui;
  fakes::AppHarness h;
  auto doc = Document::from_bytes(map_document(1).bytes());
  ASSERT_TRUE(doc);
  h.app.tabs.emplace_back(std::move(*doc), h.app.prefs);
  h.app.active = 0;
  const auto draw = [&] { measure::find_location_dialog(h.app); };
  auto& st = ext::state<measure::LocationState>(h.app);
  st.open = true;
  st.latitude = "abc";
  st.longitude = "32.5E";
  gui.frame(draw);
  ASSERT_TRUE(gui.shows("Latitude:"));
  ASSERT_TRUE(gui.click("Find", draw));
  EXPECT_EQ(st.message, "Enter decimal degrees, for example 15.6 and 32.5 (or 15.6N, 32.5E).");
  EXPECT_TRUE(st.open);
  EXPECT_TRUE(gui.shows("Enter decimal degrees, for example 15.6 and 32.5 (or 15.6N, 32.5E)."));
  // The window grows to the message a frame later, its Find button moving down with its foot.
  gui.frame(draw);

  st.latitude = "40N";
  ASSERT_TRUE(gui.click("Find", draw));
  EXPECT_EQ(st.message, "No map in this document shows that location.");
  EXPECT_TRUE(st.open);

  st.latitude = " 15.6n";
  ASSERT_TRUE(gui.click("Find", draw));
  EXPECT_FALSE(st.open);
  EXPECT_FALSE(st.message);
  EXPECT_EQ(h.app.status.text, "Location 15.60000, 32.50000 is on page 2");
  const tab::Tab& t = h.app.tabs[0];
  ASSERT_TRUE(t.flash_highlight);
  EXPECT_EQ(t.flash_highlight->page, 1u);
  EXPECT_NEAR(t.flash_highlight->rect[0], 300, 1e-9);
  EXPECT_NEAR(t.flash_highlight->rect[3], 0.6 * 792 + 6, 1e-9);
  // The texts stay for the next opening.
  EXPECT_EQ(st.latitude, " 15.6n");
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
