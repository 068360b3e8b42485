#include "core/structure/docedit.h"

#include <gtest/gtest.h>

#include <optional>

#include "core/document/document.h"
#include "core/text/text.h"
#include "core/write/edit.h"
#include "pdf_fixture.h"

namespace {

namespace docedit = quorsel_core::docedit;
namespace document = quorsel_core::document;
namespace edit = quorsel_core::edit;
namespace fixture = quorsel_core::testing;
namespace obj = quorsel_core::obj;
namespace text = quorsel_core::text;
using fixture::kCatalog;
using fixture::PdfFixture;
using obj::Array;
using obj::Dict;
using obj::Object;
using obj::ObjRef;

// A catalog whose Names is a reference, ViewerPreferences a direct dictionary and Threads a
// direct array.
struct Fixture {
  PdfFixture f = fixture::page_document(1);
  ObjRef names;
  Fixture() {
    names = f.add(Object(Dict().with("Dests", Object(Dict()))));
    Dict& cat = *f.objects.at(kCatalog).as_dict();
    cat.set("Names", Object(names));
    cat.set("ViewerPreferences", Object(Dict().with("FitWindow", Object(true))));
    cat.set("Threads", Object(Array{Object(ObjRef{9, 0})}));
  }
};

TEST(DocEdit, SubDictAndArraySeeTheEditFirst) {
  Fixture fx;
  auto o = fixture::open_for_edit(fx.f);
  ASSERT_TRUE(o.edit);
  edit::Edit& e = *o.edit;
  auto [ref, cat] = *docedit::catalog(e);
  EXPECT_EQ(ref, kCatalog);

  // Replace the referenced Names in the edit: reads see the replacement.
  e.update().set(fx.names, Object(Dict().with("JavaScript", Object(Dict()))));
  const Dict names = docedit::sub_dict(e, cat, "Names");
  EXPECT_TRUE(names.contains("JavaScript"));
  EXPECT_FALSE(names.contains("Dests"));

  // Mistyped and missing values give empty ones.
  EXPECT_TRUE(docedit::sub_dict(e, cat, "Threads").empty());
  EXPECT_TRUE(docedit::sub_dict(e, cat, "Missing").empty());
  EXPECT_TRUE(docedit::sub_array(e, cat, "ViewerPreferences").empty());
  const Array threads = docedit::sub_array(e, cat, "Threads");
  ASSERT_EQ(threads.size(), 1u);
  EXPECT_EQ(threads[0], Object(ObjRef{9, 0}));  // references stay references
  EXPECT_EQ(docedit::resolved(e, Object(ObjRef{999, 0})), std::nullopt);
  EXPECT_EQ(docedit::resolved(e, Object(5)), Object(5));
}

TEST(DocEdit, PutSubKeepsReferencesAndPositions) {
  Fixture fx;
  auto o = fixture::open_for_edit(fx.f);
  ASSERT_TRUE(o.edit);
  edit::Edit& e = *o.edit;
  auto [ref, cat] = *docedit::catalog(e);
  const Dict before = cat;

  Dict names = docedit::sub_dict(e, cat, "Names");
  names.set("EmbeddedFiles", Object(Dict()));
  docedit::put_sub(e, cat, "Names", names);
  // The catalog still points to the same object, which the edit now replaces.
  EXPECT_EQ(cat, before);
  ASSERT_TRUE(e.update().get(fx.names));
  EXPECT_TRUE(e.update().get(fx.names)->as_dict()->contains("EmbeddedFiles"));
  // A second change in the same edit builds on the first.
  Dict again = docedit::sub_dict(e, cat, "Names");
  EXPECT_TRUE(again.contains("EmbeddedFiles"));
  EXPECT_TRUE(again.contains("Dests"));

  // A direct dictionary is replaced where it stands.
  const std::size_t at = [&] {
    for (std::size_t i = 0; i < cat.entries().size(); ++i)
      if (cat.entries()[i].key == "ViewerPreferences") return i;
    return std::size_t{99};
  }();
  docedit::put_sub(e, cat, "ViewerPreferences", Dict().with("HideToolbar", Object(true)));
  EXPECT_EQ(cat.entries()[at].key, "ViewerPreferences");
  EXPECT_TRUE(cat.get("ViewerPreferences")->as_dict()->contains("HideToolbar"));
  // A new key is appended.
  docedit::put_sub(e, cat, "OCProperties", Dict());
  EXPECT_EQ(cat.entries().back().key, "OCProperties");
}

TEST(DocEdit, DisplayToUserInvertsThePageGeometry) {
  PdfFixture f = fixture::page_document(2, {0, 0, 600, 800});
  f.objects.at(ObjRef{3, 0}).as_dict()->set("Rotate", Object(90));
  f.objects.at(ObjRef{3, 0}).as_dict()->set("CropBox", Object(Array{Object(10), Object(20), Object(590), Object(780)}));
  auto doc = document::Document::from_bytes(f.bytes());
  ASSERT_TRUE(doc);
  const auto* info = doc->page(0);
  ASSERT_TRUE(info);
  namespace pdf = tirven::platform::pdf;
  auto box = [](const obj::Rect& r) { return pdf::Box{r.x0, r.y0, r.x1, r.y1}; };
  const auto m = text::page_geometry(box(info->media_box), box(info->crop_box), info->rotation).ctm;
  auto forward = [&](double x, double y) { return std::pair{m.a * x + m.c * y + m.e, m.b * x + m.d * y + m.f}; };

  // A user rectangle 100 wide and 40 tall, mapped forward, comes back with the extents
  // exchanged in display space and restored in user space.
  const obj::Rect user{100, 200, 200, 240};
  const auto [ax, ay] = forward(user.x0, user.y0);
  const auto [bx, by] = forward(user.x1, user.y1);
  const obj::Rect display{std::min(ax, bx), std::min(ay, by), std::max(ax, bx), std::max(ay, by)};
  EXPECT_NEAR(display.x1 - display.x0, 40, 1e-9);
  EXPECT_NEAR(display.y1 - display.y0, 100, 1e-9);
  const obj::Rect back = docedit::display_to_user(*doc, 0, display);
  EXPECT_NEAR(back.x0, user.x0, 1e-9);
  EXPECT_NEAR(back.y0, user.y0, 1e-9);
  EXPECT_NEAR(back.x1, user.x1, 1e-9);
  EXPECT_NEAR(back.y1, user.y1, 1e-9);

  // Unrotated page 1: y is flipped about the top.
  const obj::Rect flipped = docedit::display_to_user(*doc, 1, {0, 0, 10, 10});
  EXPECT_NEAR(flipped.y0, 790, 1e-9);
  EXPECT_NEAR(flipped.y1, 800, 1e-9);

  // Past the end: unchanged.
  const obj::Rect same = docedit::display_to_user(*doc, 5, {1, 2, 3, 4});
  EXPECT_EQ(same.x0, 1);
  EXPECT_EQ(same.y0, 2);
  EXPECT_EQ(same.x1, 3);
  EXPECT_EQ(same.y1, 4);
}

}  // namespace
