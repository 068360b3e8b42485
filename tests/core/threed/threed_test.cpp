#include "core/threed/threed.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/document/document.h"
#include "object_shorthand.h"
#include "pdf_fixture.h"

namespace {

namespace fixture = quorsel_core::testing;
namespace obj = quorsel_core::obj;
namespace threed = quorsel_core::threed;
using fixture::name;
using fixture::ref;
using fixture::str;
using obj::Array;
using obj::Dict;
using obj::Object;
using obj::ObjRef;

Dict view(std::optional<Object> xn, std::optional<Object> in) {
  Dict d = Dict::typed("3DView");
  if (xn) d.set("XN", *xn);
  if (in) d.set("IN", *in);
  return d;
}

obj::Stream model_stream(std::optional<std::string> subtype, std::string data) {
  Dict d = Dict::typed("3D");
  if (subtype) d.set("Subtype", name(*subtype));
  return obj::Stream{std::move(d), obj::Bytes(data.begin(), data.end())};
}

// Two pages; page 1 carries the annotations `annots` (references to objects set by the case).
fixture::PdfFixture with_annots(Array annots) {
  fixture::PdfFixture f = fixture::page_document(2);
  f.objects.at(fixture::kPage0).as_dict()->set("Annots", Object(std::move(annots)));
  return f;
}

Dict threed_annot(std::optional<Object> dd) {
  Dict a = Dict::typed("Annot").with("Subtype", name("3D")).with("Rect", Object::rect({10, 20, 110, 220}));
  if (dd) a.set("3DD", *dd);
  return a;
}

struct Listed {
  const char* what;
  std::function<void(fixture::PdfFixture&)> build;  // annotation 20 on page 1
  std::string kind;
  std::vector<std::string> views;
  std::optional<std::string> default_view;
  std::uint64_t size;
  bool has_data;
  ObjRef data_stream;
};

void three_views(obj::Stream& s, Object dv) {
  s.dict.set("VA", Object(Array{Object(view(str("Front"), std::nullopt)), Object(view(std::nullopt, str("Side"))),
                                Object(view(str("Top"), std::nullopt))}));
  s.dict.set("DV", std::move(dv));
}

TEST(ThreeDModels, ListsKindViewsAndDefault) {
  const std::vector<Listed> cases{
      {"stream with Subtype PRC",
       [](fixture::PdfFixture& f) {
         f.set(20, Object(threed_annot(ref(21))));
         f.set(21, Object(model_stream("PRC", "12345")));
       },
       "PRC", {}, std::nullopt, 5, true, {21, 0}},
      {"through a 3D reference dictionary",
       [](fixture::PdfFixture& f) {
         f.set(20, Object(threed_annot(ref(21))));
         f.set(21, Object(Dict::typed("3DRef").with("3DD", ref(22))));
         obj::Stream s = model_stream("PRC", "abc");
         three_views(s, Object(std::int64_t{0}));
         f.set(22, Object(std::move(s)));
       },
       "PRC", {"Front", "Side", "Top"}, "Front", 3, true, {22, 0}},
      {"Subtype absent is U3D",
       [](fixture::PdfFixture& f) {
         f.set(20, Object(threed_annot(ref(21))));
         f.set(21, Object(model_stream(std::nullopt, "u")));
       },
       "U3D", {}, std::nullopt, 1, true, {21, 0}},
      {"another Subtype keeps its name",
       [](fixture::PdfFixture& f) {
         f.set(20, Object(threed_annot(ref(21))));
         f.set(21, Object(model_stream("XYZ", "")));
       },
       "XYZ", {}, std::nullopt, 0, true, {21, 0}},
      {"DV 1 of three views",
       [](fixture::PdfFixture& f) {
         f.set(20, Object(threed_annot(ref(21))));
         obj::Stream s = model_stream("U3D", "x");
         three_views(s, Object(std::int64_t{1}));
         f.set(21, Object(std::move(s)));
       },
       "U3D", {"Front", "Side", "Top"}, "Side", 1, true, {21, 0}},
      {"DV 5 is out of range",
       [](fixture::PdfFixture& f) {
         f.set(20, Object(threed_annot(ref(21))));
         obj::Stream s = model_stream("U3D", "x");
         three_views(s, Object(std::int64_t{5}));
         f.set(21, Object(std::move(s)));
       },
       "U3D", {"Front", "Side", "Top"}, std::nullopt, 1, true, {21, 0}},
      {"DV /L is the last view",
       [](fixture::PdfFixture& f) {
         f.set(20, Object(threed_annot(ref(21))));
         obj::Stream s = model_stream("U3D", "x");
         three_views(s, name("L"));
         f.set(21, Object(std::move(s)));
       },
       "U3D", {"Front", "Side", "Top"}, "Top", 1, true, {21, 0}},
      {"DV absent is the first view",
       [](fixture::PdfFixture& f) {
         f.set(20, Object(threed_annot(ref(21))));
         obj::Stream s = model_stream("U3D", "x");
         three_views(s, Object());
         s.dict.remove("DV");
         f.set(21, Object(std::move(s)));
       },
       "U3D", {"Front", "Side", "Top"}, "Front", 1, true, {21, 0}},
      {"a DV view with only IN, by reference",
       [](fixture::PdfFixture& f) {
         f.set(20, Object(threed_annot(ref(21))));
         obj::Stream s = model_stream("U3D", "x");
         three_views(s, ref(23));
         f.set(21, Object(std::move(s)));
         f.set(23, Object(view(std::nullopt, str("Inside"))));
       },
       "U3D", {"Front", "Side", "Top"}, "Inside", 1, true, {21, 0}},
      {"a non-string XN hides IN; unnamed views are left out",
       [](fixture::PdfFixture& f) {
         f.set(20, Object(threed_annot(ref(21))));
         obj::Stream s = model_stream("U3D", "x");
         s.dict.set("VA", Object(Array{Object(view(name("N"), str("Hidden"))), Object(view(str("Only"), std::nullopt))}));
         s.dict.set("DV", str("Named"));
         f.set(21, Object(std::move(s)));
       },
       "U3D", {"Only"}, "Named", 1, true, {21, 0}},
      {"3DD missing",
       [](fixture::PdfFixture& f) { f.set(20, Object(threed_annot(std::nullopt))); },
       "U3D", {}, std::nullopt, 0, false, {0, 0}},
      {"3DD direct",
       [](fixture::PdfFixture& f) { f.set(20, Object(threed_annot(Object(Dict::typed("3DRef"))))); },
       "U3D", {}, std::nullopt, 0, false, {0, 0}},
      {"3DD to a missing object",
       [](fixture::PdfFixture& f) { f.set(20, Object(threed_annot(ref(40)))); },
       "U3D", {}, std::nullopt, 0, true, {40, 0}},
  };
  for (const Listed& c : cases) {
    SCOPED_TRACE(c.what);
    fixture::PdfFixture f = with_annots(Array{ref(20)});
    c.build(f);
    auto doc = fixture::open_document(f);
    ASSERT_TRUE(doc);
    const auto list = threed::models(*doc);
    ASSERT_EQ(list.size(), 1u);
    const threed::Model& m = list[0];
    EXPECT_EQ(m.kind, c.kind);
    EXPECT_EQ(m.views, c.views);
    EXPECT_EQ(m.default_view, c.default_view);
    EXPECT_EQ(m.size, c.size);
    EXPECT_EQ(m.has_data, c.has_data);
    if (c.has_data) {
      EXPECT_EQ(m.data_stream, c.data_stream);
    }
    EXPECT_EQ(m.page, 0u);
    EXPECT_EQ(m.annot, (ObjRef{20, 0}));
    EXPECT_EQ(m.rect, (std::array<double, 4>{10, 20, 110, 220}));
  }
}

TEST(ThreeDModels, PageOrderRectActivationAndSkippedEntries) {
  fixture::PdfFixture f = with_annots(Array{ref(20), Object(threed_annot(std::nullopt)), ref(21), ref(22)});
  Dict first = threed_annot(std::nullopt);
  first.set("Rect", Object(Array{Object(std::int64_t{1}), Object(std::int64_t{2}), str("3"), Object(std::int64_t{4})}));
  first.set("3DA", ref(30));
  f.set(30, Object(Dict().with("A", name("PO"))));
  f.set(20, Object(std::move(first)));
  f.set(21, Object(Dict::typed("Annot").with("Subtype", name("Text"))));  // not 3D
  Dict third = threed_annot(std::nullopt);
  third.set("Rect", Object::rect({0, 0, 5, 5}));
  third.set("3DA", Object(Dict().with("A", name("XA"))));
  f.set(22, Object(std::move(third)));
  f.objects.at(fixture::kPage1).as_dict()->set("Annots", Object(Array{ref(23)}));
  f.set(23, Object(threed_annot(std::nullopt)));
  auto doc = fixture::open_document(f);
  ASSERT_TRUE(doc);
  const auto list = threed::models(*doc);
  ASSERT_EQ(list.size(), 3u);  // the direct dictionary and the Text annotation are not models
  EXPECT_EQ(list[0].annot, (ObjRef{20, 0}));
  EXPECT_EQ(list[0].rect, (std::array<double, 4>{0, 0, 0, 0}));
  EXPECT_EQ(list[0].activation, "PO");
  EXPECT_EQ(list[1].annot, (ObjRef{22, 0}));
  EXPECT_EQ(list[1].rect, (std::array<double, 4>{0, 0, 5, 5}));
  EXPECT_EQ(list[1].activation, "XA");
  EXPECT_EQ(list[2].page, 1u);
  EXPECT_EQ(list[2].activation, std::nullopt);
}

TEST(ThreeDModels, SizeTextsAndExtensions) {
  const std::vector<std::pair<std::uint64_t, std::string>> sizes{
      {0, "1 KB"}, {800, "1 KB"}, {10240, "10 KB"}, {1048575, "1024 KB"}, {1048576, "1.0 MB"}, {2621440, "2.5 MB"}};
  for (const auto& [bytes, text] : sizes) EXPECT_EQ(threed::size_text(bytes), text) << bytes;
  threed::Model m;
  for (const auto& [kind, ext] : std::vector<std::pair<std::string, std::string>>{
           {"PRC", "prc"}, {"U3D", "u3d"}, {"XYZ", "u3d"}, {"prc", "u3d"}}) {
    m.kind = kind;
    EXPECT_EQ(threed::extension(m), ext) << kind;
  }
}

// Page 1 lists annotations 20 (a model) and 22. The table sends 22 to 20's offset, so the
// parser repairs the file when it first reads 22; the repair's scan then finds 20 defined
// again further on, as a Square annotation, and 22 where it really is.
std::vector<std::uint8_t> repaired_while_read() {
  fixture::PdfFixture f = with_annots(Array{ref(20), ref(22)});
  f.set(20, Object(threed_annot(ref(21))));
  f.set(21, Object(model_stream("PRC", "12345")));
  f.set(22, Object(threed_annot(std::nullopt)));
  return fixture::repaired_on_reading(f, ObjRef{22, 0}, ObjRef{20, 0},
                                      "20 0 obj\n<< /Type /Annot /Subtype /Square /Rect [0 0 10 10] >>\nendobj\n");
}

TEST(ThreeDModels, ListAlikeWhenTheFileIsRepairedWhileListed) {
  const auto bytes = repaired_while_read();
  ASSERT_FALSE(bytes.empty());
  const auto doc = fixture::must_open(bytes);
  ASSERT_FALSE(doc.was_repaired());
  const auto first = threed::models(doc);
  EXPECT_TRUE(doc.was_repaired());
  EXPECT_EQ(threed::models(doc), first);
  // What the rebuilt table holds, not model 20 as the broken table had it.
  ASSERT_EQ(first.size(), 1u);
  EXPECT_EQ(first[0].annot, (ObjRef{22, 0}));
  EXPECT_FALSE(first[0].has_data);
}

TEST(ThreeDArtwork, DecodesWithinTheStreamLimit) {
  fixture::PdfFixture f = with_annots(Array{ref(20), ref(22)});
  f.set(20, Object(threed_annot(ref(21))));
  f.set(21, Object(Dict::typed("3DRef").with("3DD", ref(24))));
  const std::string small = "PRC model bytes";
  f.set(24, Object(obj::Stream::deflated(Dict::typed("3D").with("Subtype", name("PRC")),
                                         obj::Bytes(small.begin(), small.end()))));
  // Two MiB of zeros: a few KB stored, past a limit of one MiB once inflated.
  f.set(22, Object(threed_annot(ref(23))));
  f.set(23, Object(obj::Stream::deflated(Dict::typed("3D"), obj::Bytes(2 * 1048576, 0))));
  auto doc = fixture::open_document(f);
  ASSERT_TRUE(doc);
  const auto list = threed::models(*doc);
  ASSERT_EQ(list.size(), 2u);
  EXPECT_LT(list[1].size, 100000u);
  fixture::ScopedEnv env("QUORSEL_MAX_STREAM_MB", "1");
  const auto art = threed::artwork(*doc, list[0]);
  ASSERT_TRUE(art);
  EXPECT_EQ(std::string(art->begin(), art->end()), small);
  EXPECT_FALSE(threed::artwork(*doc, list[1]));
  {
    fixture::ScopedEnv wide("QUORSEL_MAX_STREAM_MB", "4");
    const auto big = threed::artwork(*doc, list[1]);
    ASSERT_TRUE(big);
    EXPECT_EQ(big->size(), 2u * 1048576);
  }
  threed::Model none = list[0];
  none.has_data = false;
  EXPECT_FALSE(threed::artwork(*doc, none));
}

}  // namespace
