#include "a11y/walk.h"

#include <gtest/gtest.h>

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "a11y/tags.h"
#include "core/document/document.h"
#include "pdf_fixture.h"

namespace {

namespace fixture = quorsel_core::testing;
namespace obj = quorsel_core::obj;
namespace walk = quorsel_a11y::walk;
namespace tags = quorsel_a11y::tags;
using fixture::catalog_of;
using fixture::kPage0;
using fixture::open_document;
using fixture::PdfFixture;
using obj::Array;
using obj::Dict;
using obj::Object;
using obj::ObjRef;

Object stream_of(std::string_view text, Dict d = Dict()) {
  return Object(obj::Stream{std::move(d), obj::Bytes(text.begin(), text.end())});
}
Object form_of(std::string_view text, Dict extra = Dict()) {
  extra.set("Type", Object::name("XObject"));
  extra.set("Subtype", Object::name("Form"));
  extra.set("BBox", Object(Array{Object(0), Object(0), Object(1000), Object(1000)}));
  return stream_of(text, std::move(extra));
}

// What one paint looked like, flattened for comparison.
struct WalkSeen {
  walk::PaintKind kind;
  std::optional<std::array<double, 4>> box;
  std::vector<std::optional<std::int32_t>> mcids;  // outermost first
  bool in_form = false;
  friend bool operator==(const WalkSeen&, const WalkSeen&) = default;
};

WalkSeen seen(const walk::Paint& p) {
  WalkSeen s{p.kind, std::nullopt, {}, p.xobject.has_value()};
  if (p.bbox) s.box = std::array<double, 4>{p.bbox->x0, p.bbox->y0, p.bbox->x1, p.bbox->y1};
  for (const auto& m : *p.marks) s.mcids.push_back(m.mcid);
  return s;
}

// The page's content replaced, and given these resources.
PdfFixture page_with(std::string_view content, Dict resources = Dict()) {
  PdfFixture f = fixture::page_document(1);
  f.set(ObjRef{4, 0}, stream_of(content));
  f.objects.at(kPage0).as_dict()->set("Resources", Object(std::move(resources)));
  return f;
}

std::vector<WalkSeen> walk_all(const PdfFixture& f, bool* complete = nullptr) {
  std::vector<WalkSeen> out;
  auto doc = open_document(f);
  if (!doc) return out;
  const bool done = walk::walk_page(*doc, 0, [&](const walk::Paint& p) { out.push_back(seen(p)); });
  if (complete) *complete = done;
  return out;
}

using K = walk::PaintKind;
using Box = std::array<double, 4>;

TEST(Walk, PaintsOfPageContent) {
  struct Case {
    const char* name;
    std::string content;
    std::vector<WalkSeen> paints;
  };
  const std::vector<Case> cases{
      {"path", "10 10 m 20 30 l S", {{K::Path, Box{10, 10, 20, 30}, {}}}},
      {"n paints nothing", "10 10 m 20 30 l n", {}},
      {"stroke without points", "S", {{K::Path, std::nullopt, {}}}},
      {"rectangle under cm", "q 2 0 0 2 5 5 cm 0 0 10 10 re f Q", {{K::Path, Box{5, 5, 25, 25}, {}}}},
      {"unmatched Q keeps the start", "Q Q 1 1 m 2 2 l S", {{K::Path, Box{1, 1, 2, 2}, {}}}},
      {"curve points", "0 0 m 10 20 30 40 50 5 c f", {{K::Path, Box{0, 0, 50, 40}, {}}}},
      {"text and shading carry no box", "BT (a) Tj ET /Sh sh", {{K::Text, std::nullopt, {}}, {K::Shading, std::nullopt, {}}}},
      {"inline image is the unit square", "q 100 0 0 50 10 20 cm BI /W 1 /H 1 /BPC 8 /CS /G ID \x80 EI Q",
       {{K::Image, Box{10, 20, 110, 70}, {}}}},
      {"innermost marks", "/Span BMC /P <</MCID 7>> BDC 0 0 m 1 1 l S EMC 2 2 m 3 3 l S EMC 4 4 m 5 5 l S",
       {{K::Path, Box{0, 0, 1, 1}, {std::nullopt, 7}}, {K::Path, Box{2, 2, 3, 3}, {std::nullopt}}, {K::Path, Box{4, 4, 5, 5}, {}}}},
      {"missing property list", "/P /Missing BDC 0 0 m 1 1 l S EMC", {{K::Path, Box{0, 0, 1, 1}, {std::nullopt}}}},
      {"NaN-free real MCID", "/P <</MCID 3.7>> BDC /Sh sh EMC", {{K::Shading, std::nullopt, {3}}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    bool complete = false;
    EXPECT_EQ(walk_all(page_with(c.content), &complete), c.paints);
    EXPECT_TRUE(complete);
  }
}

TEST(Walk, FormsShareTheMarksAndCloseTheirOwn) {
  PdfFixture f = fixture::page_document(1);
  // The form closes the page's sequence (ignored) and leaves its own open (closed at its end).
  const ObjRef form = f.add(form_of("EMC /Inner <</MCID 9>> BDC 0 0 m 1 1 l S", Dict().with("Matrix", Object(Array{
      Object(1), Object(0), Object(0), Object(1), Object(100), Object(0)}))));
  const ObjRef props = f.add(Object(Dict().with("MCID", Object(4))));
  f.set(ObjRef{4, 0}, stream_of("/P /Mc0 BDC /Fm Do 5 5 m 6 6 l S EMC 7 7 m 8 8 l S"));
  f.objects.at(kPage0).as_dict()->set(
      "Resources", Object(Dict().with("XObject", Object(Dict().with("Fm", Object(form))))
                              .with("Properties", Object(Dict().with("Mc0", Object(props))))));
  EXPECT_EQ(walk_all(f), (std::vector<WalkSeen>{{K::Path, Box{100, 0, 101, 1}, {4, 9}, true},
                                                {K::Path, Box{5, 5, 6, 6}, {4}, false},
                                                {K::Path, Box{7, 7, 8, 8}, {}, false}}));
}

TEST(Walk, FormNestingAndTheOperationBudget) {
  {
    // A form that draws itself is entered eight times.
    PdfFixture f = fixture::page_document(1);
    const ObjRef self{30, 0};
    f.set(self, form_of("0 0 m 1 1 l S /Me Do", Dict().with("Resources", Object(Dict().with(
                                                      "XObject", Object(Dict().with("Me", Object(self))))))));
    f.set(ObjRef{4, 0}, stream_of("/Me Do"));
    f.objects.at(kPage0).as_dict()->set("Resources", Object(Dict().with("XObject", Object(Dict().with("Me", Object(self))))));
    bool complete = false;
    EXPECT_EQ(walk_all(f, &complete).size(), walk::kMaxFormDepth);
    EXPECT_TRUE(complete);
  }
  {
    // Ten uses of the next form on each of eight levels: 10^8 leaf walks if nothing stopped it.
    // The page is the first level; the leaf stands at the deepest depth still entered.
    PdfFixture f = fixture::page_document(1);
    std::string ten;
    for (int i = 0; i < 10; ++i) ten += "/X Do ";
    ObjRef next = f.add(form_of("0 0 m 1 1 l S"));
    for (int level = 1; level < 8; ++level)
      next = f.add(form_of(ten, Dict().with("Resources", Object(Dict().with("XObject", Object(Dict().with("X", Object(next))))))));
    f.set(ObjRef{4, 0}, stream_of(ten));
    f.objects.at(kPage0).as_dict()->set("Resources", Object(Dict().with("XObject", Object(Dict().with("X", Object(next))))));
    auto doc = open_document(f);
    ASSERT_TRUE(doc);
    std::size_t paints = 0;
    EXPECT_FALSE(walk::walk_page(*doc, 0, [&](const walk::Paint&) { ++paints; }));
    EXPECT_GT(paints, 0U);
    EXPECT_LT(paints, walk::kMaxOperations);
  }
}

TEST(Walk, McidBoxesUniteTextAndPaint) {
  PdfFixture f = fixture::page_document(2);
  const ObjRef img = f.add(stream_of("\xff", Dict::typed("XObject").with("Subtype", Object::name("Image"))
                                                 .with("Width", Object(1)).with("Height", Object(1))
                                                 .with("BitsPerComponent", Object(8)).with("ColorSpace", Object::name("DeviceGray"))));
  f.set(ObjRef{4, 0}, stream_of("/P <</MCID 2>> BDC BT /F1 12 Tf 72 720 Td (Hi) Tj ET "
                                "q 50 0 0 20 300 600 cm /Im Do Q EMC /P <</MCID 3>> BDC 10 10 m 20 20 l S EMC"));
  Dict& res = *f.objects.at(kPage0).as_dict()->get_mut("Resources")->as_dict();
  res.set("XObject", Object(Dict().with("Im", Object(img))));
  auto doc = open_document(f);
  ASSERT_TRUE(doc);
  const auto boxes = walk::mcid_boxes(*doc, 0);
  ASSERT_EQ(boxes.size(), 2U);
  // Display space: y grows downward from the top of the 792-point page.
  const obj::Rect two = boxes.at(2);
  EXPECT_LE(two.x0, 72.5);
  EXPECT_GT(two.x0, 71.0);
  EXPECT_DOUBLE_EQ(two.x1, 350);
  // From the top of the glyphs on the 720 baseline down to the image's bottom edge at 600.
  EXPECT_LT(two.y0, 792 - 720);
  EXPECT_GT(two.y0, 792 - 735);
  EXPECT_DOUBLE_EQ(two.y1, 792 - 600);
  const obj::Rect three = boxes.at(3);
  EXPECT_EQ((Box{three.x0, three.y0, three.x1, three.y1}), (Box{10, 772, 20, 782}));
  EXPECT_TRUE(walk::mcid_boxes(*doc, 1).empty());
  EXPECT_TRUE(walk::mcid_boxes(*doc, 7).empty());

  // Areas: marked content on its page, an annotation's Rect, else the BBox attribute.
  const ObjRef annot = f.add(Object(Dict::typed("Annot").with("Rect", Object(Array{Object(400), Object(700), Object(410), Object(712)}))));
  auto elem = [](std::string_view s) { return Dict().with("S", Object::name(s)); };
  Array kids{
      Object(elem("P").with("Pg", Object(kPage0)).with("K", Object(2))),
      Object(elem("Link").with("K", Object(Dict::typed("OBJR").with("Obj", Object(annot)))).with("Pg", Object(kPage0))),
      Object(elem("Figure").with("Pg", Object(kPage0)).with("K", Object(99))
                 .with("A", Object(Dict().with("BBox", Object(Array{Object(0), Object(0), Object(10), Object(10)}))))),
      Object(elem("Figure").with("Pg", Object(kPage0)).with("K", Object(99))),
  };
  catalog_of(f).set("StructTreeRoot", Object(Dict::typed("StructTreeRoot").with("K", Object(std::move(kids)))));
  doc = open_document(f);
  ASSERT_TRUE(doc);
  auto t = tags::read(*doc);
  ASSERT_TRUE(t);
  ASSERT_EQ(t->nodes.size(), 4U);
  tags::BoxCache cache;
  auto area = [&](std::size_t i) -> std::optional<Box> {
    auto a = t->area(*doc, i, cache);
    if (!a) return std::nullopt;
    EXPECT_EQ(a->first, 0U);
    return Box{a->second.x0, a->second.y0, a->second.x1, a->second.y1};
  };
  EXPECT_EQ(area(0), (Box{two.x0, two.y0, two.x1, two.y1}));
  EXPECT_EQ(area(1), (Box{400, 80, 410, 92}));
  EXPECT_EQ(area(2), (Box{0, 782, 10, 792}));
  EXPECT_EQ(area(3), std::nullopt);
  EXPECT_EQ(cache.size(), 1U);
}

TEST(Walk, ResolutionHelpers) {
  PdfFixture f = fixture::page_document(1);
  const ObjRef props = f.add(Object(Dict().with("MCID", Object(5))));
  const ObjRef not_form = f.add(Object(Dict().with("Subtype", Object::name("Form"))));
  const ObjRef form = f.add(form_of("q Q"));
  f.objects.at(kPage0).as_dict()->remove("Resources");
  f.objects.at(ObjRef{2, 0}).as_dict()->set("Resources", Object(Dict().with("Properties", Object(Dict().with("A", Object(props))))));
  auto doc = open_document(f);
  ASSERT_TRUE(doc);
  // Inherited from the page tree.
  const Dict res = walk::page_resources(*doc, 0);
  EXPECT_TRUE(res.contains("Properties"));
  EXPECT_TRUE(walk::page_resources(*doc, 3).empty());
  const Object a = Object::name("A"), b = Object::name("B"), inline_dict = Object(Dict().with("MCID", Object(1)));
  EXPECT_EQ(walk::bdc_properties(*doc, res, &a), Dict().with("MCID", Object(5)));
  EXPECT_EQ(walk::bdc_properties(*doc, res, &b), std::nullopt);
  EXPECT_EQ(walk::bdc_properties(*doc, res, &inline_dict), Dict().with("MCID", Object(1)));
  EXPECT_EQ(walk::xobject(*doc, not_form).kind, walk::XObject::Kind::Other);
  const auto x = walk::xobject(*doc, form);
  EXPECT_EQ(x.kind, walk::XObject::Kind::Form);
  EXPECT_EQ(std::string(x.data.begin(), x.data.end()), "q Q");
  EXPECT_EQ(walk::xobject(*doc, ObjRef{999, 0}).kind, walk::XObject::Kind::Other);
}

}  // namespace
