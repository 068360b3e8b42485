#include "core/measure/measure_scale.h"

#include <gtest/gtest.h>

#include <cmath>

#include "core/annot/annot.h"
#include "core/measure/geo.h"
#include "core/syntax/textstr.h"
#include "object_shorthand.h"
#include "pdf_fixture.h"

namespace quorsel_core::measure_scale {
namespace {

using testing::name;
using testing::reals;
using testing::str;

obj::Object num_format(std::string_view unit, double c, std::optional<double> d = std::nullopt) {
  obj::Dict f = obj::Dict::typed("NumberFormat").with("U", str(unit)).with("C", obj::Object(c));
  if (d) f.set("D", obj::Object(*d));
  return obj::Object(obj::Array{obj::Object(std::move(f))});
}

obj::Object viewport(obj::Dict measure, std::vector<double> bbox = {0, 0, 612, 792}) {
  return obj::Object(obj::Dict::typed("Viewport").with("BBox", reals(bbox)).with("Measure", obj::Object(std::move(measure))));
}

obj::Dict geo_measure() {
  return obj::Dict::typed("Measure")
      .with("Subtype", name("GEO"))
      .with("GPTS", reals({15, 32, 15, 33, 16, 33, 16, 32}));
}

testing::PdfFixture with_vp(obj::Array vp, std::size_t pages = 1) {
  auto f = testing::page_document(pages);
  f.objects.at(testing::kPage0).as_dict()->set("VP", obj::Object(std::move(vp)));
  return f;
}

std::vector<PageScale> read_scales(const testing::PdfFixture& f, std::size_t page = 0) {
  auto doc = testing::open_document(f);
  if (!doc) return {};
  return page_scales(*doc, page);
}

TEST(MeasureScale, ParseRatio) {
  struct Case {
    std::string text;
    bool ok;
    std::string page_units;
    double page, real;
    std::string real_units;
  };
  const Case cases[] = {
      {"1 in = 10 ft", true, "in", 1, 10, "ft"},
      {"  2.5 cm=1 m extra", true, "cm", 2.5, 1, "m"},
      {"3 = 4", true, "in", 3, 4, "in"},
      {"0 in = 5 ft", true, "in", 0, 5, "ft"},
      {"1 in 10 ft", false, "", 0, 0, ""},
      {"x in = 10 ft", false, "", 0, 0, ""},
      {"1 in = ", false, "", 0, 0, ""},
      {"1in = 2 ft", false, "", 0, 0, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const auto r = parse_ratio(c.text);
    ASSERT_EQ(r.has_value(), c.ok);
    if (!r) continue;
    EXPECT_EQ(r->page_units, c.page_units);
    EXPECT_EQ(r->page_length, c.page);
    EXPECT_EQ(r->real_length, c.real);
    EXPECT_EQ(r->real_units, c.real_units);
  }
}

TEST(MeasureScale, RatioTextAndFactor) {
  struct Case {
    RulerScale scale;
    std::string text;
    double factor;
  };
  const Case cases[] = {
      {{"in", 1, 10, "ft", 2}, "1 in = 10 ft", 10.0 / 72},
      {{"cm", 2.5, 1, "m", 2}, "2.5 cm = 1 m", 1 / (2.5 * 72 / 2.54)},
      {{"in", 1, 1.0 / 3, "mi", 2}, "1 in = 0.3333 mi", 1.0 / 3 / 72},
      {{"in", 1, 0.00001, "mi", 2}, "1 in = 0.00001 mi", 0.00001 / 72},
      {{"ft", 1, 1, "ft", 2}, "1 ft = 1 ft", 1.0 / 72},  // unknown page units are inches
      {{"mm", 10, 1, "m", 2}, "10 mm = 1 m", 1 / (10 * 72 / 25.4)},
      {{"pt", 0, 1, "m", 2}, "0 pt = 1 m", 1e12},
      {{"pt", std::nan(""), 1, "m", 2}, "nan pt = 1 m", 1e12},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(c.scale.ratio_text(), c.text);
    EXPECT_NEAR(c.scale.factor(), c.factor, c.factor * 1e-12);
  }
  const RulerScale foot{"in", 1, 1, "ft", 2};
  EXPECT_NEAR(foot.area(72 * 72), 1.0, 1e-12);
}

TEST(MeasureScale, WrittenViewportReadsBackExactly) {
  const RulerScale scale{"in", 1, 10, "ft", 2};
  auto doc = testing::apply_checked(testing::page_document(2), [&](edit::Edit& e) {
    return set_page_scale(e, 1, scale, std::pair{144.0, 20.0});
  });
  ASSERT_TRUE(doc);
  const auto page = doc->page_dict(1);
  ASSERT_TRUE(page);
  const obj::Object vpo = doc->resolve(*page->get("VP"));
  ASSERT_TRUE(vpo.as_array() && vpo.as_array()->size() == 1);
  const obj::Dict vp = *doc->resolve(vpo.as_array()->front()).as_dict();
  EXPECT_EQ(testing::keys(vp), (std::vector<std::string>{"Type", "BBox", "Name", "Measure", "QuorselCalibration"}));
  EXPECT_EQ(text(*doc, vp, "Name"), "Scale 1 in = 10 ft");
  const obj::Dict m = *doc->resolve(*vp.get("Measure")).as_dict();
  EXPECT_EQ(testing::keys(m), (std::vector<std::string>{"Type", "Subtype", "R", "X", "D", "A"}));
  const obj::Dict x = *doc->resolve(doc->resolve(*m.get("X")).as_array()->front()).as_dict();
  EXPECT_EQ(testing::keys(x), (std::vector<std::string>{"Type", "U", "C", "F", "D", "RT"}));
  // Reals are written with six decimals.
  EXPECT_NEAR(*x.get("C")->as_real(), 10.0 / 72, 1e-6);
  EXPECT_EQ(*x.get("D")->as_int(), 100);
  const obj::Dict cal = *doc->resolve(*vp.get("QuorselCalibration")).as_dict();
  EXPECT_EQ(testing::keys(cal),
            (std::vector<std::string>{"Rotate", "CropBox", "Date", "Points", "Length", "Units"}));

  const auto scales = page_scales(*doc, 1);
  ASSERT_EQ(scales.size(), 1u);
  EXPECT_EQ(scales[0].scale, scale);
  EXPECT_EQ(scales[0].page, 1u);
  EXPECT_EQ(scales[0].bbox, (std::array<double, 4>{0, 0, 612, 792}));
  ASSERT_TRUE(scales[0].calibration);
  EXPECT_EQ(scales[0].calibration->points, 144);
  EXPECT_EQ(scales[0].calibration->length, 20);
  EXPECT_EQ(scales[0].calibration->units, "ft");
  EXPECT_TRUE(scales[0].calibration->date);
  EXPECT_FALSE(scales[0].stale);
  EXPECT_TRUE(page_scales(*doc, 0).empty());
  EXPECT_TRUE(page_scales(*doc, 2).empty());
  EXPECT_TRUE(scale_at(*doc, 1, 612, 0));
  EXPECT_FALSE(scale_at(*doc, 1, 612.5, 0));

  // Without a calibration pair the record has no line.
  const RulerScale metric{"cm", 2.5, 1, "m", 3};
  auto plain = testing::apply_checked(testing::page_document(1), [&](edit::Edit& e) {
    return set_page_scale(e, 0, metric, std::nullopt);
  });
  ASSERT_TRUE(plain);
  const auto p = page_scales(*plain, 0);
  ASSERT_EQ(p.size(), 1u);
  EXPECT_EQ(p[0].scale, metric);
  ASSERT_TRUE(p[0].calibration);
  EXPECT_EQ(p[0].calibration->points, 0);
  EXPECT_EQ(p[0].calibration->units, "");
}

TEST(MeasureScale, PageScalesFromOtherWriters) {
  const auto rl = [](std::optional<std::string> r, obj::Object x) {
    obj::Dict m = obj::Dict::typed("Measure").with("Subtype", name("RL"));
    if (r) m.set("R", str(*r));
    m.set("X", std::move(x));
    return m;
  };
  struct Case {
    std::string label;
    obj::Object vp;
    bool read;
    RulerScale scale;
  };
  const std::vector<Case> cases = [&] {
    std::vector<Case> c;
    c.push_back({"C wins over R", viewport(rl("1 in = 20 ft", num_format("ft", 10.0 / 72))), true, {"in", 1, 10, "ft", 2}});
    c.push_back({"R within 0.1%", viewport(rl("2.5 cm = 1 m", num_format("m", 1 / (2.5 * 72 / 2.54) * 1.0005, 1000))),
                 true, {"cm", 2.5, 1, "m", 3}});
    c.push_back({"R unit differs", viewport(rl("1 in = 10 yd", num_format("ft", 10.0 / 72))), true, {"in", 1, 10, "ft", 2}});
    c.push_back({"no R", viewport(rl(std::nullopt, num_format("m", 0.01))), true, {"in", 1, 0.72, "m", 2}});
    c.push_back({"D 0.5", viewport(rl(std::nullopt, num_format("m", 0.01, 0.5))), true, {"in", 1, 0.72, "m", 0}});
    c.push_back({"ft page unit counts as inches", viewport(rl("1 ft = 10 ft", num_format("ft", 10.0 / 72))), true,
                 {"ft", 1, 10, "ft", 2}});
    obj::Dict no_subtype = obj::Dict::typed("Measure").with("X", num_format("pt", 1));
    c.push_back({"no Subtype", viewport(no_subtype), true, {"in", 1, 72, "pt", 2}});
    c.push_back({"GEO", viewport(geo_measure()), false, {}});
    c.push_back({"no X", viewport(obj::Dict::typed("Measure").with("Subtype", name("RL"))), false, {}});
    c.push_back({"BBox of three", viewport(rl(std::nullopt, num_format("m", 0.01)), {0, 0, 1}), false, {}});
    c.push_back({"no Measure", obj::Object(obj::Dict::typed("Viewport").with("BBox", reals({0, 0, 1, 1}))), false, {}});
    c.push_back({"not a dictionary", obj::Object(std::int64_t{7}), false, {}});
    return c;
  }();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    const auto scales = read_scales(with_vp(obj::Array{c.vp}));
    ASSERT_EQ(scales.size(), c.read ? 1u : 0u);
    if (!c.read) continue;
    EXPECT_EQ(scales[0].scale.page_units, c.scale.page_units);
    EXPECT_NEAR(scales[0].scale.page_length, c.scale.page_length, 1e-9);
    // C is written with six decimals: 10 / 72 reads back as 0.138889.
    EXPECT_NEAR(scales[0].scale.real_length, c.scale.real_length, 1e-4);
    EXPECT_EQ(scales[0].scale.real_units, c.scale.real_units);
    EXPECT_EQ(scales[0].scale.precision, c.scale.precision);
    EXPECT_FALSE(scales[0].calibration);
    EXPECT_FALSE(scales[0].stale);
  }
}

TEST(MeasureScale, StaleAfterRotationOrCrop) {
  struct Case {
    std::string label;
    std::int64_t page_rotate;
    double stored_rotate;
    double shift;
    bool stale;
  };
  const Case cases[] = {
      {"as stored", 0, 0, 0, false},
      {"-90 matches 270", 270, -90, 0, false},
      {"450 matches 90", 90, 450, 0, false},
      {"rotated since", 90, 0, 0, true},
      {"crop moved 0.02", 0, 0, 0.02, true},
      {"crop moved 0.005", 0, 0, 0.005, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    obj::Dict measure = RulerScale{"in", 1, 10, "ft", 2}.measure_dict();
    obj::Dict vp = *viewport(std::move(measure)).as_dict();
    vp.set("QuorselCalibration", obj::Object(obj::Dict()
                                                 .with("Rotate", obj::Object(c.stored_rotate))
                                                 .with("CropBox", reals({10 + c.shift, 20, 600, 700}))));
    auto f = with_vp(obj::Array{obj::Object(std::move(vp))});
    auto& page = *f.objects.at(testing::kPage0).as_dict();
    page.set("CropBox", reals({10, 20, 600, 700}));
    page.set("Rotate", obj::Object(c.page_rotate));
    const auto scales = read_scales(f);
    ASSERT_EQ(scales.size(), 1u);
    ASSERT_TRUE(scales[0].calibration);
    EXPECT_EQ(scales[0].stale, c.stale);
  }
}

TEST(MeasureScale, StoringKeepsOneRulerAndTheMapsInFront) {
  auto f = with_vp(obj::Array{viewport(geo_measure(), {0, 0, 300, 300}),
                              viewport(RulerScale{"in", 1, 5, "m", 2}.measure_dict()),
                              viewport(obj::Dict::typed("Measure").with("Subtype", obj::Object(std::int64_t{3})))});
  // The VP array by reference is followed.
  obj::Object vp = *f.objects.at(testing::kPage0).as_dict()->get("VP");
  const obj::ObjRef vp_ref = f.add(std::move(vp));
  f.objects.at(testing::kPage0).as_dict()->set("VP", obj::Object(vp_ref));
  const RulerScale first{"in", 1, 10, "ft", 2};
  const RulerScale second{"cm", 1, 2, "m", 1};
  auto doc = testing::apply_checked(f, [&](edit::Edit& e) -> std::expected<void, Error> {
    if (auto r = set_page_scale(e, 0, first, std::nullopt); !r) return r;
    return set_page_scale(e, 0, second, std::nullopt);
  });
  ASSERT_TRUE(doc);
  const obj::Object list = doc->resolve(*doc->page_dict(0)->get("VP"));
  ASSERT_EQ(list.as_array()->size(), 2u);
  EXPECT_EQ(doc->resolve(*doc->resolve(list.as_array()->front()).as_dict()->get("Measure")).as_dict()->get_name("Subtype"),
            "GEO");
  const auto scales = page_scales(*doc, 0);
  ASSERT_EQ(scales.size(), 1u);
  EXPECT_EQ(scales[0].scale, second);
  EXPECT_EQ(geo::viewports(*doc, 0).size(), 1u);

  // A VP that is no array is replaced.
  auto odd = with_vp({});
  odd.objects.at(testing::kPage0).as_dict()->set("VP", obj::Object(std::int64_t{5}));
  auto fixed = testing::apply_checked(odd, [&](edit::Edit& e) { return set_page_scale(e, 0, first, std::nullopt); });
  ASSERT_TRUE(fixed);
  EXPECT_EQ(page_scales(*fixed, 0).size(), 1u);

  auto opened = testing::open_for_edit(testing::page_document(1));
  ASSERT_TRUE(opened.edit);
  const auto past = set_page_scale(*opened.edit, 1, first, std::nullopt);
  ASSERT_FALSE(past);
  EXPECT_EQ(past.error().kind(), Error::Kind::NoSuchPage);
}

// A page with measured lines, a perimeter and an area, a measurement made on the map, one with
// a GEO dictionary of its own and an unmeasured line.
testing::PdfFixture measured_page() {
  auto f = with_vp(obj::Array{viewport(geo_measure(), {400, 400, 600, 600})});
  const obj::Object old = obj::Object(RulerScale{"in", 1, 10, "ft", 2}.measure_dict());
  const auto annot = [&](std::string_view subtype, std::string_view key, std::vector<double> pts, obj::Object measure) {
    obj::Dict d = obj::Dict::typed("Annot")
                      .with("Subtype", name(subtype))
                      .with("Rect", reals({0, 0, 612, 792}))
                      .with(std::string(key), reals(pts))
                      .with("Contents", str("old"));
    if (!measure.is_null()) d.set("Measure", std::move(measure));
    return obj::Object(f.add(obj::Object(std::move(d))));
  };
  obj::Array annots{
      annot("Line", "L", {0, 0, 144, 0}, old),
      annot("Line", "L", {0, 0, 0, 90}, old),
      annot("PolyLine", "Vertices", {0, 0, 72, 0, 72, 72}, old),
      annot("Polygon", "Vertices", {0, 0, 72, 0, 72, 72, 0, 72}, old),
      annot("Line", "L", {450, 450, 500, 450}, old),
      annot("Line", "L", {10, 10, 20, 10}, obj::Object(geo_measure())),
      annot("Line", "L", {0, 0, 10, 0}, obj::Object()),
  };
  f.objects.at(testing::kPage0).as_dict()->set("Annots", obj::Object(std::move(annots)));
  return f;
}

std::vector<std::string> contents(const document::Document& doc) {
  std::vector<std::string> out;
  for (const auto& a : annot::page_annotations(doc, 0)) out.push_back(a.contents.value_or(""));
  return out;
}

TEST(MeasureScale, RemeasureRewritesOnlyRulerMeasurements) {
  std::size_t count = 0;
  auto ten = testing::apply_checked(measured_page(), [&](edit::Edit& e) -> std::expected<void, Error> {
    auto r = remeasure_page(e, 0, RulerScale{"in", 1, 10, "ft", 2});
    if (!r) return std::unexpected(r.error());
    count = *r;
    return {};
  });
  ASSERT_TRUE(ten);
  EXPECT_EQ(count, 4u);
  EXPECT_EQ(contents(*ten), (std::vector<std::string>{"20.00 ft", "12.50 ft", "20.00 ft", "100.00 sq ft", "old", "old",
                                                      "old"}));
  // Doubling the scale doubles distances and quadruples areas.
  auto edit = edit::Edit::create(*ten);
  ASSERT_TRUE(edit);
  auto r = remeasure_page(*edit, 0, RulerScale{"in", 1, 20, "ft", 1});
  ASSERT_TRUE(r);
  EXPECT_EQ(*r, 4u);
  auto bytes = std::move(*edit).finish();
  ASSERT_TRUE(bytes);
  const auto doubled = testing::must_open(*bytes);
  EXPECT_EQ(contents(doubled), (std::vector<std::string>{"40.0 ft", "25.0 ft", "40.0 ft", "400.0 sq ft", "old", "old",
                                                         "old"}));
  const auto annots = annot::page_annotations(doubled, 0);
  const auto first = doubled.resolve_dict(*annots[0].reference);
  ASSERT_TRUE(first);
  EXPECT_TRUE(first->get("AP"));
  EXPECT_TRUE(first->get("M"));
  const auto m = doubled.resolve(*first->get("Measure"));
  EXPECT_EQ(text(doubled, *m.as_dict(), "R"), "1 in = 20 ft");
}

// Numbers of 40 digits: whatever the parser makes of them, a scale read from them is usable.
TEST(MeasureScale, HostileNumbersReadWithoutFault) {
  const std::string ruler = " /Measure << /Subtype /RL /X [ << /U (ft) /C ";
  for (const std::string big : {"1234567890123456789012345678901234567890.0", "1234567890123456789012345678901234567890"}) {
    for (const std::string sign : {"", "-"}) {
      const std::string n = sign + big;
      const std::string vps[] = {
          "<< /BBox [0 0 " + n + " " + n + "]" + ruler + "1 >> ] >> >>",
          "<< /BBox [0 0 612 792]" + ruler + n + " >> ] >> >>",
          "<< /BBox [0 0 612 792]" + ruler + "1 /D " + n + " >> ] >> >>",
          "<< /BBox [0 0 612 792]" + ruler + "1 >> ] >> /QuorselCalibration << /Rotate " + n + " /CropBox [0 0 " + n +
              " 792] /Points " + n + " >> >>",
          "<< /BBox [0 0 1 1] /Measure << /Subtype /GEO /GPTS [1 2 3 " + n + " 5 6] /LPTS [0 0 " + n + " 1 1 0] >> >>",
      };
      auto f = testing::page_document(1);
      std::string list;
      for (const auto& vp : vps) list += vp + " ";
      f.set_raw(3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R /Rotate " + n + " /VP [ " +
                       list + "] >>");
      auto doc = testing::open_document(f);
      ASSERT_TRUE(doc);
      for (const auto& s : page_scales(*doc, 0)) {
        EXPECT_TRUE(std::isfinite(s.scale.factor())) << n;
        EXPECT_LE(s.scale.precision, 9u) << n;
        EXPECT_LE(s.bbox[0], s.bbox[2]) << n;
        EXPECT_FALSE(s.scale.ratio_text().empty());
      }
      for (const auto& g : geo::viewports(*doc, 0)) {
        for (double v : g.lat) EXPECT_TRUE(std::isfinite(v)) << n;
      }
    }
  }
  // A D beyond 10^9 gives nine decimals.
  auto f = testing::page_document(1);
  f.set_raw(3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R /VP [ << /BBox [0 0 612 792]" +
                   ruler + "1 /D 10000000000 >> ] >> >> ] >>");
  auto doc = testing::open_document(f);
  ASSERT_TRUE(doc);
  const auto scales = page_scales(*doc, 0);
  ASSERT_EQ(scales.size(), 1u);
  EXPECT_EQ(scales[0].scale.precision, 9u);
}

}  // namespace
}  // namespace quorsel_core::measure_scale

namespace quorsel_core::measure_scale {
namespace {

// What another reader sees of a stored scale: qpdf's view of the objects, and the keys in the
// order they are written.
TEST(MeasureScale, OtherReadersSeeTheStoredViewport) {
  if (!testing::have_program("qpdf")) GTEST_SKIP() << "qpdf is not installed";
  auto doc = testing::apply_checked(testing::page_document(1), [](edit::Edit& e) {
    return set_page_scale(e, 0, RulerScale{"in", 1, 10, "ft", 2}, std::pair{90.0, 12.5});
  });
  ASSERT_TRUE(doc);
  EXPECT_FALSE(doc->was_repaired());
  testing::TempFile file;
  file.write(std::vector<std::uint8_t>(doc->data()->begin(), doc->data()->end()));
  const auto json = file.folder() / "out.json";
  ASSERT_EQ(testing::run_program({"sh", "-c", "qpdf --json --json-key=qpdf '" + file.path().string() + "' > '" +
                                                  json.string() + "'"}),
            0);
  const auto bytes = testing::read_file(json);
  const std::string text(bytes.begin(), bytes.end());
  for (const char* want : {"\"/Type\": \"/Viewport\"", "\"/Name\": \"u:Scale 1 in = 10 ft\"", "\"/R\": \"u:1 in = 10 ft\"",
                           "\"/C\": 0.1388888888888889", "\"/D\": 100", "\"/U\": \"u:sq ft\"", "\"/F\": \"/D\"",
                           "\"/Points\": 90", "\"/Length\": 12.5", "\"/Units\": \"u:ft\"", "\"/Rotate\": 0",
                           "\"/RT\": \"u:\""}) {
    EXPECT_NE(text.find(want), std::string::npos) << want;
  }
  const std::string raw(doc->data()->begin(), doc->data()->end());
  std::size_t at = raw.rfind("/Viewport");
  ASSERT_NE(at, std::string::npos);
  for (const char* key : {"/BBox", "/Name (", "/Measure", "/Subtype", "/R (", "/X", "/QuorselCalibration", "/Rotate",
                          "/CropBox", "/Date", "/Points", "/Length", "/Units"}) {
    const auto next = raw.find(key, at);
    ASSERT_NE(next, std::string::npos) << key;
    at = next;
  }
}

// A scale far below one: stored as itself, not as 0, and named so.
TEST(MeasureScale, ATinyScaleIsStoredAndNamedAsItIs) {
  if (!testing::have_program("qpdf")) GTEST_SKIP() << "qpdf is not installed";
  auto doc = testing::apply_checked(testing::page_document(1), [](edit::Edit& e) {
    return set_page_scale(e, 0, RulerScale{"in", 1, 0.00001, "mi", 2}, std::pair{90.0, 12.5});
  });
  ASSERT_TRUE(doc);
  testing::TempFile file;
  file.write(std::vector<std::uint8_t>(doc->data()->begin(), doc->data()->end()));
  const auto json = testing::program_output({"qpdf", "--json", "--json-key=qpdf", file.path().string()});
  ASSERT_TRUE(json);
  for (const char* want : {"\"/C\": 0.0000001388888888888889", "\"/R\": \"u:1 in = 0.00001 mi\""}) {
    EXPECT_NE(json->find(want), std::string::npos) << want;
  }
}

}  // namespace
}  // namespace quorsel_core::measure_scale
