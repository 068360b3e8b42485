#include "core/structure/ocg.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/document/document.h"
#include "pdf_fixture.h"

namespace {

namespace document = quorsel_core::document;
namespace fixture = quorsel_core::testing;
namespace obj = quorsel_core::obj;
namespace ocg = quorsel_core::ocg;
using document::Document;
using fixture::kCatalog;
using fixture::open_document;
using fixture::PdfFixture;
using obj::Array;
using obj::Dict;
using obj::Object;
using obj::ObjRef;

// A one-page document with three groups g1..g3 (g3 without a name) and the given default
// configuration, stored behind a reference.
struct Groups {
  PdfFixture f = fixture::page_document(1);
  ObjRef g1, g2, g3, config;
  explicit Groups(Dict d) {
    g1 = f.add(Object(Dict::typed("OCG").with("Name", Object::string("One"))));
    g2 = f.add(Object(Dict::typed("OCG")
                          .with("Name", Object::string("Two"))
                          .with("Usage", Object(Dict().with(
                                             "Print", Object(Dict().with("PrintState", Object::name("OFF"))))))));
    g3 = f.add(Object(Dict::typed("OCG")));
    config = f.add(Object(std::move(d)));
    f.objects.at(kCatalog).as_dict()->set(
        "OCProperties",
        Object(Dict()
                   .with("OCGs", Object(Array{Object(g1), Object(g2), Object(g3)}))
                   .with("D", Object(config))));
  }
};

struct OcgStateCase {
  const char* name;
  std::function<Dict(const Groups&)> config;
  std::vector<bool> on;  // g1, g2, g3
};

TEST(OcgLayers, BaseStateDecidesWhatIsShown) {
  const std::vector<OcgStateCase> cases{
      {"no entries", [](const Groups&) { return Dict(); }, {true, true, true}},
      {"base off, one on",
       [](const Groups& g) {
         return Dict().with("BaseState", Object::name("OFF")).with("ON", Object(Array{Object(g.g1)}));
       },
       {true, false, false}},
      {"base on, one off",
       [](const Groups& g) {
         return Dict().with("BaseState", Object::name("ON")).with("OFF", Object(Array{Object(g.g2)}));
       },
       {true, false, true}},
      {"no base, one off",
       [](const Groups& g) { return Dict().with("OFF", Object(Array{Object(g.g2)})); },
       {true, false, true}},
      {"unknown base counts as on",
       [](const Groups& g) {
         return Dict().with("BaseState", Object::name("Unchanged")).with("OFF", Object(Array{Object(g.g3)}));
       },
       {true, true, false}},
      {"in both under on is hidden",
       [](const Groups& g) {
         return Dict().with("ON", Object(Array{Object(g.g1)})).with("OFF", Object(Array{Object(g.g1)}));
       },
       {false, true, true}},
      {"in both under off is shown",
       [](const Groups& g) {
         return Dict()
             .with("BaseState", Object::name("OFF"))
             .with("ON", Object(Array{Object(g.g1)}))
             .with("OFF", Object(Array{Object(g.g1)}));
       },
       {true, false, false}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Groups probe{Dict()};
    Groups g{c.config(probe)};
    auto doc = open_document(g.f.bytes());
    ASSERT_TRUE(doc);
    const auto layers = ocg::layers(*doc);
    ASSERT_EQ(layers.size(), 3u);
    for (std::size_t i = 0; i < 3; ++i) EXPECT_EQ(layers[i].on, c.on[i]) << "group " << i + 1;
  }
}

TEST(OcgLayers, OrderNestingNamesAndFallback) {
  // Order [g1 [g2 g3] [(Title) g1]], g2 locked.
  Groups probe{Dict()};
  Groups g{Dict()
               .with("Order", Object(Array{Object(probe.g1), Object(Array{Object(probe.g2), Object(probe.g3)}),
                                           Object(Array{Object::string("Title"), Object(probe.g1)})}))
               .with("Locked", Object(Array{Object(probe.g2)}))};
  auto doc = open_document(g.f.bytes());
  ASSERT_TRUE(doc);
  const auto layers = ocg::layers(*doc);
  ASSERT_EQ(layers.size(), 4u);
  EXPECT_EQ(layers[0], (ocg::Layer{"One", g.g1, 0, true, false, std::nullopt}));
  EXPECT_EQ(layers[1], (ocg::Layer{"Two", g.g2, 1, true, true, false}));
  EXPECT_EQ(layers[2], (ocg::Layer{"Layer", g.g3, 1, true, false, std::nullopt}));
  EXPECT_EQ(layers[3].obj, g.g1);  // listed twice, the label skipped
  EXPECT_EQ(layers[3].depth, 1u);

  // Without Order, the OCGs in their order at depth 0.
  Groups plain{Dict()};
  auto doc2 = open_document(plain.f.bytes());
  ASSERT_TRUE(doc2);
  const auto flat = ocg::layers(*doc2);
  ASSERT_EQ(flat.size(), 3u);
  for (std::size_t i = 0; i < 3; ++i) EXPECT_EQ(flat[i].depth, 0u);
  EXPECT_EQ(flat[2].name, "Layer");

  // Without OCProperties, nothing.
  auto doc3 = open_document(fixture::page_document(1).bytes());
  ASSERT_TRUE(doc3);
  EXPECT_TRUE(ocg::layers(*doc3).empty());
}

TEST(OcgLayers, OrderNestedTwentyDeepListsSeventeenLevels) {
  Groups probe{Dict()};
  // Level k holds one group and the array of level k + 1.
  std::vector<ObjRef> groups;
  for (int i = 0; i < 20; ++i)
    groups.push_back(probe.f.add(Object(Dict::typed("OCG").with("Name", Object::string("L" + std::to_string(i))))));
  Array inner;
  for (int k = 19; k >= 0; --k) {
    Array level{Object(groups[static_cast<std::size_t>(k)])};
    if (!inner.empty()) level.push_back(Object(std::move(inner)));
    inner = std::move(level);
  }
  probe.f.objects.at(probe.config) = Object(Dict().with("Order", Object(std::move(inner))));
  auto doc = open_document(probe.f.bytes());
  ASSERT_TRUE(doc);
  const auto layers = ocg::layers(*doc);
  // The outermost array is walked at depth 0, so its group is at depth 0.
  ASSERT_EQ(layers.size(), 17u);
  for (std::size_t i = 0; i < layers.size(); ++i) {
    EXPECT_EQ(layers[i].depth, i);
    EXPECT_EQ(layers[i].name, "L" + std::to_string(i));
  }
}

TEST(OcgVisibility, RewritesTheDefaultConfigurationOnly) {
  Groups probe{Dict()};
  Groups g{Dict()
               .with("BaseState", Object::name("OFF"))
               .with("ON", Object(Array{Object(probe.g2)}))
               .with("Order", Object(Array{Object(probe.g1), Object(probe.g2)}))
               .with("AS", Object(Array{}))};
  const auto original = g.f.bytes();
  auto doc = open_document(original);
  ASSERT_TRUE(doc);
  const std::vector<std::pair<ObjRef, bool>> chosen{{g.g1, true}, {g.g2, false}};
  auto bytes = ocg::with_visibility(*doc, chosen);
  ASSERT_TRUE(bytes) << bytes.error().debug();
  ASSERT_TRUE(*bytes);
  const auto& out = **bytes;
  // An appended update: the original bytes stay in front.
  ASSERT_GT(out.size(), original.size());
  EXPECT_TRUE(std::equal(original.begin(), original.end(), out.begin()));
  if (fixture::have_program("qpdf")) {
    EXPECT_EQ(fixture::qpdf_check(out), 0);
  }

  auto reread = open_document(out);
  ASSERT_TRUE(reread);
  const auto layers = ocg::layers(*reread);
  ASSERT_EQ(layers.size(), 2u);  // Order kept
  EXPECT_TRUE(layers[0].on);
  EXPECT_FALSE(layers[1].on);
  auto cat = reread->resolve_dict(*reread->parser_root());
  ASSERT_TRUE(cat);
  const Dict* props = cat->get("OCProperties")->as_dict();
  ASSERT_TRUE(props);
  const Dict* d = props->get("D")->as_dict();
  ASSERT_TRUE(d);
  EXPECT_EQ(d->get_name("BaseState"), "ON");
  EXPECT_EQ(*d->get("ON"), Object(Array{Object(g.g1)}));
  EXPECT_EQ(*d->get("OFF"), Object(Array{Object(g.g2)}));
  EXPECT_FALSE(d->contains("AS"));
  EXPECT_TRUE(d->contains("Order"));

  // Nothing to rewrite without optional content.
  auto plain = open_document(fixture::page_document(1).bytes());
  ASSERT_TRUE(plain);
  auto none = ocg::with_visibility(*plain, chosen);
  ASSERT_TRUE(none);
  EXPECT_FALSE(*none);
}

}  // namespace
