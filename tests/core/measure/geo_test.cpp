#include "core/measure/geo.h"

#include <gtest/gtest.h>

#include "object_shorthand.h"
#include "pdf_fixture.h"

namespace quorsel_core::geo {
namespace {

using testing::name;
using testing::reals;
using testing::str;

obj::Object geo_vp(obj::Dict measure, std::vector<double> bbox = {100, 200, 300, 500}) {
  return obj::Object(obj::Dict::typed("Viewport")
                         .with("BBox", reals(bbox))
                         .with("Name", str("Map"))
                         .with("Measure", obj::Object(std::move(measure))));
}

obj::Dict geo_dict(std::vector<double> gpts, std::optional<std::vector<double>> lpts = std::nullopt) {
  obj::Dict m = obj::Dict::typed("Measure").with("Subtype", name("GEO")).with("GPTS", reals(gpts));
  if (lpts) m.set("LPTS", reals(*lpts));
  return m;
}

std::vector<GeoViewport> read_maps(obj::Array vp) {
  auto f = testing::page_document(1);
  f.objects.at(testing::kPage0).as_dict()->set("VP", obj::Object(std::move(vp)));
  auto doc = testing::open_document(f);
  return doc ? viewports(*doc, 0) : std::vector<GeoViewport>{};
}

TEST(Geo, FitPassesThroughCornersAndRefusesSingularSystems) {
  const std::vector<std::pair<double, double>> corners{{0, 0}, {0, 1}, {1, 1}};
  const auto plane = fit(corners, std::vector<double>{5, 7, 10});
  ASSERT_TRUE(plane);
  EXPECT_NEAR((*plane)[0], 3, 1e-12);
  EXPECT_NEAR((*plane)[1], 2, 1e-12);
  EXPECT_NEAR((*plane)[2], 5, 1e-12);
  const std::vector<std::pair<double, double>> line{{0, 0}, {1, 1}, {2, 2}};
  EXPECT_FALSE(fit(line, std::vector<double>{1, 2, 3}));
  // Only the shorter list's pairs count.
  EXPECT_FALSE(fit(corners, std::vector<double>{1, 2}));
}

TEST(Geo, ViewportsTable) {
  struct Case {
    std::string label;
    obj::Object vp;
    bool read;
    Plane lat, lon;
    std::optional<std::string> crs;
  };
  std::vector<Case> cases;
  // The default LPTS corner order puts latitude along u and longitude along v.
  cases.push_back({"default LPTS", geo_vp(geo_dict({10, 20, 10, 21, 11, 21, 11, 20})), true, {1, 0, 10}, {0, 1, 20},
                   std::nullopt});
  cases.push_back({"explicit LPTS", geo_vp(geo_dict({10, 20, 11, 20, 10, 22}, std::vector<double>{0, 0, 1, 0, 0, 1})),
                   true, {1, 0, 10}, {0, 2, 20}, std::nullopt});
  {
    obj::Dict m = geo_dict({10, 20, 10, 21, 11, 21, 11, 20});
    m.set("GCS", obj::Object(obj::Dict().with("EPSG", obj::Object(std::int64_t{4326}))));
    cases.push_back({"EPSG", geo_vp(std::move(m)), true, {1, 0, 10}, {0, 1, 20}, "EPSG:4326"});
  }
  {
    obj::Dict m = geo_dict({10, 20, 10, 21, 11, 21, 11, 20});
    m.set("GCS", obj::Object(obj::Dict().with("WKT", str("GEOGCS[\"WGS 84\",DATUM[\"x\"]]"))));
    cases.push_back({"WKT", geo_vp(std::move(m)), true, {1, 0, 10}, {0, 1, 20}, "WGS 84"});
  }
  {
    obj::Dict m = geo_dict({10, 20, 10, 21, 11, 21, 11, 20});
    m.set("GCS", obj::Object(obj::Dict().with("WKT", str("LOCAL"))));
    cases.push_back({"WKT unquoted", geo_vp(std::move(m)), true, {1, 0, 10}, {0, 1, 20}, "LOCAL"});
  }
  cases.push_back({"zero-width BBox", geo_vp(geo_dict({10, 20, 10, 21, 11, 21, 11, 20}), {100, 200, 100, 500}), true,
                   {1, 0, 10}, {0, 1, 20}, std::nullopt});
  cases.push_back({"two pairs", geo_vp(geo_dict({10, 20, 10, 21})), false, {}, {}, std::nullopt});
  cases.push_back({"collinear LPTS", geo_vp(geo_dict({10, 20, 10, 21, 11, 21}, std::vector<double>{0, 0, 0.5, 0.5, 1, 1})),
                   false, {}, {}, std::nullopt});
  cases.push_back({"RL", geo_vp(obj::Dict::typed("Measure").with("Subtype", name("RL"))), false, {}, {}, std::nullopt});
  cases.push_back({"BBox of two", geo_vp(geo_dict({10, 20, 10, 21, 11, 21, 11, 20}), {0, 0}), false, {}, {}, std::nullopt});
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    const auto maps = read_maps(obj::Array{c.vp});
    ASSERT_EQ(maps.size(), c.read ? 1u : 0u);
    if (!c.read) continue;
    for (std::size_t i = 0; i < 3; ++i) {
      EXPECT_NEAR(maps[0].lat[i], c.lat[i], 1e-9);
      EXPECT_NEAR(maps[0].lon[i], c.lon[i], 1e-9);
    }
    EXPECT_EQ(maps[0].crs, c.crs);
    EXPECT_EQ(maps[0].name, "Map");
    EXPECT_EQ(maps[0].page, 0u);
  }
}

TEST(Geo, MappingBothWays) {
  const auto maps = read_maps(obj::Array{geo_vp(geo_dict({10, 20, 10, 21, 11, 21, 11, 20}), {300, 500, 100, 200})});
  ASSERT_EQ(maps.size(), 1u);
  const auto& m = maps[0];
  EXPECT_EQ(m.bbox, (std::array<double, 4>{100, 200, 300, 500}));
  // The lower left corner is (10 N, 20 E); the far corner (11 N, 21 E).
  const LatLon corner = page_to_geo(m, 100, 200);
  EXPECT_NEAR(corner.lat, 10, 1e-12);
  EXPECT_NEAR(corner.lon, 20, 1e-12);
  const LatLon far = page_to_geo(m, 300, 500);
  EXPECT_NEAR(far.lat, 11, 1e-12);
  EXPECT_NEAR(far.lon, 21, 1e-12);
  const LatLon centre = page_to_geo(m, 200, 350);
  const auto back = geo_to_page(m, centre.lat, centre.lon);
  ASSERT_TRUE(back);
  EXPECT_NEAR(back->first, 200, 1e-9);
  EXPECT_NEAR(back->second, 350, 1e-9);
  EXPECT_FALSE(geo_to_page(m, 12, 20.5));
  EXPECT_FALSE(geo_to_page(m, 10.5, 19.9));
  GeoViewport flat = m;
  flat.lat = {1, 1, 0};
  flat.lon = {1, 1, 0};
  EXPECT_FALSE(geo_to_page(flat, 0.5, 0.5));
}

}  // namespace
}  // namespace quorsel_core::geo
