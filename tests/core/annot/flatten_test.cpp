// Flattening through a real edit: the page looks the same before and after, /Annots keeps
// exactly what the mode keeps, flattened widgets leave the field tree, and the file stays valid.

#include "core/annot/flatten.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <ostream>
#include <set>
#include <string>
#include <vector>

#include "core/annot/annot_edit.h"
#include "core/content/render.h"
#include "core/document/document.h"
#include "core/write/edit.h"
#include "object_shorthand.h"
#include "pdf_fixture.h"

namespace {

namespace document = quorsel_core::document;
namespace edit = quorsel_core::edit;
namespace fixture = quorsel_core::testing;
namespace flatten = quorsel_core::flatten;
namespace obj = quorsel_core::obj;
namespace render = quorsel_core::render;
using fixture::must_open;
using fixture::refs_in;
using obj::Array;
using obj::Dict;
using obj::Object;
using obj::ObjRef;
using quorsel_core::Error;
using Bytes = std::vector<std::uint8_t>;

obj::Stream sized_form(double w, double h, const std::string& ops) {
  return obj::Stream{Dict::typed("XObject")
                         .with("Subtype", Object::name("Form"))
                         .with("BBox", Object::rect({0, 0, w, h})),
                     Bytes(ops.begin(), ops.end())};
}

Dict annotation(const char* subtype, obj::Rect rect, ObjRef ap) {
  return Dict::typed("Annot")
      .with("Subtype", Object::name(subtype))
      .with("Rect", Object::rect(rect))
      .with("F", Object(4))
      .with("AP", Object(Dict().with("N", Object(ap))));
}

// Page 0 holds, side by side and never overlapping: a Square, a Link, a widget of the field
// "group" (whose other widget is on page 1), a widget that is its own field "solo", an
// FSSignature stamp and an Approved stamp. Every one has an appearance in its own colour.
struct FormFixture {
  fixture::PdfFixture f = fixture::page_document(2);
  ObjRef square, link, kid0, kid1, solo, signature, approved, group;

  FormFixture() {
    auto ap = [&](const char* colour) { return f.add(Object(sized_form(60, 60, std::string(colour) + " rg 0 0 60 60 re f"))); };
    square = f.add(Object(annotation("Square", {20, 20, 80, 80}, ap("1 0 0"))));
    link = f.add(Object(annotation("Link", {100, 20, 160, 80}, ap("0 0 1")).with("Border", Object(Array{0, 0, 0}))));
    group = f.add(Object(Dict().with("FT", Object::name("Btn")).with("T", Object::string("group"))));
    kid0 = f.add(Object(annotation("Widget", {20, 100, 80, 160}, ap("0 1 0")).with("Parent", Object(group))));
    kid1 = f.add(Object(annotation("Widget", {20, 100, 80, 160}, ap("0 1 0")).with("Parent", Object(group))));
    f.objects[group].as_dict()->set("Kids", Object(Array{Object(kid0), Object(kid1)}));
    solo = f.add(Object(annotation("Widget", {100, 100, 160, 160}, ap("1 0 1"))
                            .with("FT", Object::name("Tx"))
                            .with("T", Object::string("solo"))));
    signature = f.add(Object(annotation("Stamp", {20, 180, 80, 240}, ap("0 1 1")).with("Name", Object::name("FSSignature"))));
    approved = f.add(Object(annotation("Stamp", {100, 180, 160, 240}, ap("1 1 0")).with("Name", Object::name("Approved"))));
    page(0).set("Annots", Object(Array{Object(square), Object(link), Object(kid0), Object(solo), Object(signature),
                                       Object(approved)}));
    page(1).set("Annots", Object(Array{Object(kid1)}));
    f.objects[ObjRef{1, 0}].as_dict()->set(
        "AcroForm", Object(Dict().with("Fields", Object(Array{Object(group), Object(solo)}))));
  }
  Dict& page(std::uint32_t i) { return *f.objects[ObjRef{3 + 2 * i, 0}].as_dict(); }
};

Bytes flatten_with(const document::Document& doc, std::vector<std::size_t> pages, std::uint8_t mode,
                   std::size_t* count = nullptr) {
  auto out = edit::apply(doc, [&](edit::Edit& e) -> std::expected<void, Error> {
    const std::size_t n = flatten::flatten(e, pages, mode);
    if (count) *count = n;
    return {};
  });
  EXPECT_TRUE(out.has_value());
  return out.value_or(Bytes{});
}

std::optional<render::Bitmap> draw_page(const document::Document& doc, std::size_t page) {
  auto bmp = render::render_page(*doc.pdf(), page, render::RenderOptions{.with_annotations = true});
  if (!bmp) return std::nullopt;
  return std::move(*bmp);
}

// The share of pixels whose colour differs by more than 32 in some channel.
double differing(const render::Bitmap& a, const render::Bitmap& b) {
  if (a.width != b.width || a.height != b.height) return 1;
  std::size_t off = 0;
  for (std::size_t i = 0; i + 3 < a.pixels.size(); i += 4) {
    for (int k = 0; k < 3; ++k) {
      if (std::abs(int{a.pixels[i + k]} - int{b.pixels[i + k]}) > 32) {
        ++off;
        break;
      }
    }
  }
  return static_cast<double>(off) / static_cast<double>(a.width * a.height);
}

// The text of the content stream that flatten appended last to the page.
std::string placed_content(const document::Document& doc, std::size_t page) {
  auto d = doc.page_dict(page);
  const auto parts = refs_in(d ? d->get("Contents") : nullptr);
  if (parts.empty()) return {};
  auto data = doc.stream_data(parts.back());
  return data ? std::string(data->begin(), data->end()) : std::string();
}

struct ModeCase {
  std::uint8_t mode;
  std::vector<const char*> kept;     // page 0's /Annots afterwards, by role
  std::vector<const char*> fields;   // /AcroForm /Fields afterwards
  std::vector<const char*> group_kids;
};

void PrintTo(const ModeCase& c, std::ostream* os) { *os << "mode " << int{c.mode}; }

class FlattenModes : public ::testing::TestWithParam<ModeCase> {};

TEST_P(FlattenModes, PageLooksTheSameAndKeepsWhatTheModeKeeps) {
  const ModeCase& c = GetParam();
  FormFixture fx;
  const auto role = [&](std::string_view name) {
    if (name == "square") return fx.square;
    if (name == "link") return fx.link;
    if (name == "kid0") return fx.kid0;
    if (name == "kid1") return fx.kid1;
    if (name == "solo") return fx.solo;
    if (name == "signature") return fx.signature;
    if (name == "group") return fx.group;
    return fx.approved;
  };
  const auto before_doc = must_open(fx.f.bytes());
  const auto before = draw_page(before_doc, 0);
  ASSERT_TRUE(before);

  const Bytes out = flatten_with(before_doc, {0}, c.mode);
  EXPECT_EQ(fixture::qpdf_check(out), 0);
  const auto after_doc = must_open(out);
  EXPECT_FALSE(after_doc.was_repaired());
  const auto after = draw_page(after_doc, 0);
  ASSERT_TRUE(after);
  EXPECT_LE(differing(*before, *after), 0.005);

  std::vector<ObjRef> want;
  for (const char* k : c.kept) want.push_back(role(k));
  const auto page = after_doc.page_dict(0);
  ASSERT_TRUE(page);
  EXPECT_EQ(refs_in(page->get("Annots")), want);

  const auto catalog = after_doc.resolve_dict(*after_doc.trailer().root);
  ASSERT_TRUE(catalog);
  const Object* acro = catalog->get("AcroForm");
  ASSERT_TRUE(acro && acro->as_dict());
  std::vector<ObjRef> fields;
  for (const char* k : c.fields) fields.push_back(role(k));
  EXPECT_EQ(refs_in(acro->as_dict()->get("Fields")), fields);
  std::vector<ObjRef> kids;
  for (const char* k : c.group_kids) kids.push_back(role(k));
  const auto group = after_doc.resolve_dict(fx.group);
  ASSERT_TRUE(group);
  EXPECT_EQ(refs_in(group->get("Kids")), kids);
}

INSTANTIATE_TEST_SUITE_P(
    Modes, FlattenModes,
    ::testing::Values(ModeCase{0, {"link"}, {"group"}, {"kid1"}},
                      ModeCase{1, {"square", "link", "signature", "approved"}, {"group"}, {"kid1"}},
                      ModeCase{2, {"link", "kid0", "solo"}, {"group", "solo"}, {"kid0", "kid1"}},
                      ModeCase{3, {"square", "link", "kid0", "solo", "approved"}, {"group", "solo"}, {"kid0", "kid1"}},
                      ModeCase{7, {"square", "link", "kid0", "solo", "approved"}, {"group", "solo"}, {"kid0", "kid1"}}),
    [](const auto& info) { return "mode" + std::to_string(info.param.mode); });

TEST(Flatten, SecondFlattenTakesANewNameAndBothAppearancesShow) {
  FormFixture fx;
  auto doc = must_open(fx.f.bytes());
  doc = must_open(flatten_with(doc, {0}, 0));
  // A new comment where nothing was drawn yet, then flatten again.
  auto added = edit::apply(doc, [&](edit::Edit& e) -> std::expected<void, Error> {
    auto ap = e.update().alloc();
    e.update().set(ap, Object(sized_form(60, 60, "0.5 0 0 rg 0 0 60 60 re f")));
    auto r = edit::add_annotation(e, 0, annotation("Square", {200, 20, 260, 80}, ap));
    if (!r) return std::unexpected(r.error());
    return {};
  });
  ASSERT_TRUE(added);
  doc = must_open(*added);
  const auto before = draw_page(doc, 0);
  doc = must_open(flatten_with(doc, {0}, 0));
  const auto after = draw_page(doc, 0);
  ASSERT_TRUE(before && after);
  EXPECT_LE(differing(*before, *after), 0.005);

  const auto page = doc.page_dict(0);
  ASSERT_TRUE(page);
  const Object* res = page->get("Resources");
  ASSERT_TRUE(res && res->as_dict());
  const Object* xo = res->as_dict()->get("XObject");
  ASSERT_TRUE(xo && xo->as_dict());
  std::set<ObjRef> targets;
  for (const auto& entry : xo->as_dict()->entries()) {
    ASSERT_TRUE(entry.value.as_ref()) << entry.key;
    targets.insert(*entry.value.as_ref());
  }
  // Five from the first flatten, one from the second, each under its own name.
  EXPECT_EQ(xo->as_dict()->size(), 6u);
  EXPECT_EQ(targets.size(), 6u);
  EXPECT_EQ(placed_content(doc, 0), "Q\nq 1 0 0 1 200 20 cm /Fl5 Do Q\n");
  EXPECT_EQ(fixture::qpdf_check(doc.data() ? doc.data()->span() : std::span<const std::uint8_t>()), 0);
}

// One annotation on an empty page; what flatten draws for it and whether it counts.
struct FlattenPlaceCase {
  const char* name;
  Dict annot_extra;      // written over the annotation
  obj::Stream ap;        // its normal appearance (reference N)
  obj::Rect rect;
  std::string content;   // the placing stream
  std::size_t count;
};

void PrintTo(const FlattenPlaceCase& c, std::ostream* os) { *os << c.name; }

class FlattenPlacement : public ::testing::TestWithParam<FlattenPlaceCase> {};

TEST_P(FlattenPlacement, DrawsTheAppearanceOnTheRectangle) {
  const FlattenPlaceCase& c = GetParam();
  auto f = fixture::page_document(1);
  const ObjRef ap = f.add(Object(c.ap));
  Dict a = annotation("Square", c.rect, ap);
  for (const auto& e : c.annot_extra.entries()) a.set(e.key, e.value);
  const ObjRef annot = f.add(Object(std::move(a)));
  f.objects[ObjRef{3, 0}].as_dict()->set("Annots", Object(Array{Object(annot)}));
  std::size_t count = 0;
  const auto doc = must_open(flatten_with(must_open(f.bytes()), {}, 0, &count));
  EXPECT_EQ(count, c.count);
  EXPECT_EQ(placed_content(doc, 0), c.content);
  const auto page = doc.page_dict(0);
  ASSERT_TRUE(page);
  EXPECT_FALSE(page->contains("Annots"));
  // The old content stays, enclosed in q ... Q.
  const auto parts = refs_in(page->get("Contents"));
  ASSERT_EQ(parts.size(), 3u);
  EXPECT_EQ(parts[1], (ObjRef{4, 0}));
  auto first = doc.stream_data(parts[0]);
  ASSERT_TRUE(first);
  EXPECT_EQ(std::string(first->begin(), first->end()), "q\n");
}

obj::Stream box_form(obj::Rect bbox, std::optional<Array> matrix = {}) {
  obj::Stream s = sized_form(1, 1, "0 g 0 0 1 1 re f");
  s.dict.set("BBox", Object::rect(bbox));
  if (matrix) s.dict.set("Matrix", Object(*matrix));
  return s;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, FlattenPlacement,
    ::testing::Values(
        FlattenPlaceCase{"identity", Dict(), box_form({0, 0, 100, 50}), {10, 20, 110, 70}, "Q\nq 1 0 0 1 10 20 cm /Fl0 Do Q\n", 1},
        FlattenPlaceCase{"scaled", Dict(), box_form({10, 10, 60, 35}), {200, 400, 100, 350}, "Q\nq 2 0 0 2 80 330 cm /Fl0 Do Q\n", 1},
        FlattenPlaceCase{"matrix", Dict(), box_form({0, 0, 100, 50}, Array{0, 1, -1, 0, 0, 0}), {0, 0, 50, 100},
                         "Q\nq 1 0 0 1 50 0 cm /Fl0 Do Q\n", 1},
        FlattenPlaceCase{"empty_box", Dict(), box_form({0, 0, 0, 10}), {0, 0, 10, 10}, "Q\n", 1},
        FlattenPlaceCase{"hidden", Dict().with("F", Object(2)), box_form({0, 0, 10, 10}), {0, 0, 10, 10}, "Q\n", 1},
        FlattenPlaceCase{"no_view", Dict().with("F", Object(32.0)), box_form({0, 0, 10, 10}), {0, 0, 10, 10}, "Q\n", 1},
        FlattenPlaceCase{"print_only", Dict().with("F", Object(4)), box_form({0, 0, 10, 10}), {0, 0, 10, 10},
                         "Q\nq 1 0 0 1 0 0 cm /Fl0 Do Q\n", 1},
        FlattenPlaceCase{"three_number_rect", Dict().with("Rect", Object(Array{0, 0, 10})), box_form({0, 0, 10, 10}),
                         {0, 0, 10, 10}, "Q\n", 1}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Flatten, StateAppearanceFollowsAsAndPopupIsDroppedUncounted) {
  auto f = fixture::page_document(1);
  const ObjRef on = f.add(Object(box_form({0, 0, 10, 10})));
  const ObjRef off = f.add(Object(box_form({0, 0, 20, 20})));
  const ObjRef popup = f.add(Object(Dict().with("Subtype", Object::name("Popup")).with("Rect", Object::rect({0, 0, 5, 5}))));
  const ObjRef check = f.add(Object(Dict()
                                        .with("Subtype", Object::name("Widget"))
                                        .with("Rect", Object::rect({0, 0, 20, 20}))
                                        .with("AS", Object::name("Off"))
                                        .with("AP", Object(Dict().with("N", Object(Dict().with("On", Object(on)).with("Off", Object(off))))))));
  f.objects[ObjRef{3, 0}].as_dict()->set("Annots", Object(Array{Object(popup), Object(check), Object(ObjRef{999, 0})}));
  std::size_t count = 0;
  const auto doc = must_open(flatten_with(must_open(f.bytes()), {}, 0, &count));
  EXPECT_EQ(count, 1u);
  EXPECT_EQ(placed_content(doc, 0), "Q\nq 1 0 0 1 0 0 cm /Fl0 Do Q\n");
  const auto page = doc.page_dict(0);
  ASSERT_TRUE(page);
  const Object* res = page->get("Resources");
  ASSERT_TRUE(res && res->as_dict() && res->as_dict()->get("XObject"));
  EXPECT_EQ(*res->as_dict()->get("XObject")->as_dict()->get("Fl0"), Object(off));
  EXPECT_FALSE(page->contains("Annots"));
}

TEST(Flatten, AnnotationWithoutAppearanceGetsAGeneratedOne) {
  auto f = fixture::page_document(1);
  const ObjRef square = f.add(Object(Dict()
                                         .with("Subtype", Object::name("Square"))
                                         .with("Rect", Object::rect({10, 10, 60, 40}))
                                         .with("C", Object(Array{1.0, 0.0, 0.0}))));
  f.objects[ObjRef{3, 0}].as_dict()->set("Annots", Object(Array{Object(square)}));
  std::size_t count = 0;
  const Bytes out = flatten_with(must_open(f.bytes()), {}, 0, &count);
  EXPECT_EQ(count, 1u);
  EXPECT_EQ(fixture::qpdf_check(out), 0);
  const auto doc = must_open(out);
  EXPECT_NE(placed_content(doc, 0).find(" cm /Fl0 Do Q\n"), std::string::npos);
  // The red border is now part of the page.
  const auto bmp = draw_page(doc, 0);
  ASSERT_TRUE(bmp);
  std::size_t red = 0;
  for (std::size_t i = 0; i + 3 < bmp->pixels.size(); i += 4) {
    if (bmp->pixels[i] > 200 && bmp->pixels[i + 1] < 80 && bmp->pixels[i + 2] < 80) ++red;
  }
  EXPECT_GT(red, 50u);
}

TEST(Flatten, SharedResourcesBecomeTheFlattenedPagesOwnCopy) {
  auto f = fixture::page_document(2);
  const ObjRef shared = f.add(Object(Dict().with("Font", Object(Dict()))));
  f.objects[ObjRef{3, 0}].as_dict()->set("Resources", Object(shared));
  f.objects[ObjRef{5, 0}].as_dict()->set("Resources", Object(shared));
  const ObjRef ap = f.add(Object(box_form({0, 0, 10, 10})));
  const ObjRef annot = f.add(Object(annotation("Square", {0, 0, 10, 10}, ap)));
  f.objects[ObjRef{3, 0}].as_dict()->set("Annots", Object(Array{Object(annot)}));
  const auto doc = must_open(flatten_with(must_open(f.bytes()), {0, 7}, 2));
  const auto p0 = doc.page_dict(0);
  const auto p1 = doc.page_dict(1);
  ASSERT_TRUE(p0 && p1);
  ASSERT_TRUE(p0->get("Resources")->as_dict());
  EXPECT_TRUE(p0->get("Resources")->as_dict()->contains("Font"));
  EXPECT_EQ(*p1->get("Resources"), Object(shared));
  const auto still = doc.resolve_dict(shared);
  ASSERT_TRUE(still);
  EXPECT_FALSE(still->contains("XObject"));
}

// Hostile field trees: each would take 2^32 visits, or never end, when fields were examined
// once per path instead of once.
TEST(FlattenFields, KidsListingFieldsTwiceEndAndLoseFlattenedWidgets) {
  auto f = fixture::page_document(1);
  const ObjRef ap = f.add(Object(box_form({0, 0, 10, 10})));
  const ObjRef widget = f.add(Object(annotation("Widget", {0, 0, 10, 10}, ap)));
  const ObjRef keeper = f.add(Object(Dict().with("T", Object::string("keeper"))));
  // A chain 30 deep where every level lists the next one twice; the bottom holds the widget.
  ObjRef below = f.add(Object(Dict().with("Kids", Object(Array{Object(widget)}))));
  for (int i = 0; i < 30; ++i) {
    below = f.add(Object(Dict().with("Kids", Object(Array{Object(below), Object(below)}))));
  }
  // A field whose Kids name itself twice beside a widget that is flattened.
  const ObjRef selfish = f.add(Object(Dict()));
  f.objects[selfish].as_dict()->set("Kids", Object(Array{Object(selfish), Object(selfish), Object(widget)}));
  f.objects[ObjRef{3, 0}].as_dict()->set("Annots", Object(Array{Object(widget)}));
  f.objects[ObjRef{1, 0}].as_dict()->set(
      "AcroForm", Object(Dict()
                             .with("Fields", Object(Array{Object(below), Object(selfish), Object(keeper)}))
                             .with("NeedAppearances", Object(true))));

  const auto started = std::chrono::steady_clock::now();
  std::size_t count = 0;
  const Bytes out = flatten_with(must_open(f.bytes()), {}, 1, &count);
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(60));
  EXPECT_EQ(count, 1u);
  const auto doc = must_open(out);
  const auto catalog = doc.resolve_dict(ObjRef{1, 0});
  ASSERT_TRUE(catalog);
  const Dict& acro = *catalog->get("AcroForm")->as_dict();
  EXPECT_FALSE(acro.contains("NeedAppearances"));
  // The chain held nothing but the widget: it goes. The self-listing field keeps itself.
  EXPECT_EQ(refs_in(acro.get("Fields")), (std::vector<ObjRef>{selfish, keeper}));
  const auto self_after = doc.resolve_dict(selfish);
  ASSERT_TRUE(self_after);
  EXPECT_EQ(refs_in(self_after->get("Kids")), (std::vector<ObjRef>{selfish, selfish}));
  EXPECT_EQ(fixture::qpdf_check(out), 0);
}

TEST(FlattenFields, PruneDropsNonReferencesUnreadableAndFlattenedEntries) {
  auto f = fixture::page_document(1);
  const ObjRef w1 = f.add(Object(Dict().with("Subtype", Object::name("Widget"))));
  const ObjRef w2 = f.add(Object(Dict().with("Subtype", Object::name("Widget"))));
  const ObjRef radio = f.add(Object(Dict().with("Kids", Object(Array{Object(w1), Object(w2)}))));
  const ObjRef half = f.add(Object(Dict().with("Kids", Object(Array{Object(w1), Object(w2)}))));
  auto opened = fixture::open_for_edit(f);
  ASSERT_TRUE(opened.edit);
  const std::vector<ObjRef> both{w1, w2};
  const Array all{Object(radio), Object(5), Object(ObjRef{999, 0}), Object(w1)};
  EXPECT_EQ(flatten::remove_fields::prune(*opened.edit, all, both, 0), Array{});
  const std::vector<ObjRef> one{w1};
  EXPECT_EQ(flatten::remove_fields::prune(*opened.edit, Array{Object(half)}, one, 0), Array{Object(half)});
  const auto rewritten = opened.edit->dict(half);
  ASSERT_TRUE(rewritten);
  EXPECT_EQ(refs_in(rewritten->get("Kids")), std::vector<ObjRef>{w2});
}

}  // namespace
