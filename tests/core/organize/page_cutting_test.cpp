#include "core/organize/page_cutting.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstdlib>
#include <limits>
#include <string>
#include <vector>

#include "core/document/trees.h"
#include "core/organize/organize.h"
#include "pdf_fixture.h"

namespace quorsel_core::docedit::split {
namespace {

using obj::Array;
using obj::Dict;
using obj::Object;
using obj::ObjRef;

Object name(std::string_view s) { return Object::name(s); }

SplitOptions options(std::vector<double> vertical, std::vector<double> horizontal, bool keep_original,
                     bool right_to_left, bool keep_order) {
  SplitOptions o;
  o.vertical = std::move(vertical);
  o.horizontal = std::move(horizontal);
  o.keep_original = keep_original;
  o.right_to_left = right_to_left;
  o.keep_order = keep_order;
  return o;
}

// ---------------------------------------------------------------- cells

struct CellCase {
  const char* what;
  SplitOptions options;
  std::vector<Cell> expected;
};

class CellsTest : public ::testing::TestWithParam<CellCase> {};
TEST_P(CellsTest, Grid) { EXPECT_EQ(cells(GetParam().options), GetParam().expected) << GetParam().what; }
INSTANTIATE_TEST_SUITE_P(
    Table, CellsTest,
    ::testing::Values(
        CellCase{"halves", options({0.5}, {}, false, false, false), {{0, 0, 0.5, 1}, {0.5, 0, 1, 1}}},
        CellCase{"halves right to left", options({0.5}, {}, false, true, false), {{0.5, 0, 1, 1}, {0, 0, 0.5, 1}}},
        CellCase{"near duplicate and edges dropped",
                 options({0.5004, 0.5, 0.0005, 1, 0.9995, std::numeric_limits<double>::quiet_NaN()}, {}, false, false, false),
                 {{0, 0, 0.5, 1}, {0.5, 0, 1, 1}}},
        CellCase{"only edge lines", options({0, 1, 0.001}, {0.999}, false, false, false), {{0, 0, 1, 1}}},
        CellCase{"quarters",
                 options({0.5}, {0.25}, false, false, false),
                 {{0, 0, 0.5, 0.25}, {0.5, 0, 1, 0.25}, {0, 0.25, 0.5, 1}, {0.5, 0.25, 1, 1}}},
        CellCase{"quarters right to left",
                 options({0.5}, {0.25}, false, true, false),
                 {{0.5, 0, 1, 0.25}, {0, 0, 0.5, 0.25}, {0.5, 0.25, 1, 1}, {0, 0.25, 0.5, 1}}}));

// ---------------------------------------------------------------- helpers

std::optional<document::Document> split(const document::Document& doc, std::vector<std::size_t> pages,
                                        const SplitOptions& options) {
  auto bytes = split_pages(doc, pages, options);
  EXPECT_TRUE(bytes) << bytes.error().debug();
  if (!bytes) return std::nullopt;
  EXPECT_EQ(fixture::qpdf_check(*bytes), 0);
  auto out = doc.reload(std::move(*bytes));
  EXPECT_TRUE(out && !out->was_repaired());
  if (!out) return std::nullopt;
  return std::move(*out);
}

std::optional<obj::Rect> crop_of(const document::Document& doc, std::size_t index) {
  auto d = doc.page_dict(index);
  const Object* c = d ? d->get("CropBox") : nullptr;
  const Array* a = c ? c->as_array() : nullptr;
  if (!a || a->size() != 4) return std::nullopt;
  std::vector<double> n;
  for (const Object& o : *a) n.push_back(o.as_real() ? *o.as_real() : o.as_int() ? double(*o.as_int()) : -1);
  return obj::Rect{n[0], n[1], n[2], n[3]};
}

bool same(const std::optional<obj::Rect>& r, obj::Rect e) {
  return r && std::abs(r->x0 - e.x0) < 1e-6 && std::abs(r->y0 - e.y0) < 1e-6 && std::abs(r->x1 - e.x1) < 1e-6 &&
         std::abs(r->y1 - e.y1) < 1e-6;
}

const obj::Rect kLeft{0, 0, 306, 792}, kRight{306, 0, 612, 792};

TEST(SplitPages, RefusesWithoutLinesOrPages) {
  auto doc = fixture::open_document(fixture::page_document(2));
  ASSERT_TRUE(doc);
  const std::vector<std::size_t> one{0}, none{}, beyond{5};
  for (auto [pages, opts] : {std::pair{one, options({0, 1, 0.9995}, {}, false, false, false)},
                             std::pair{none, options({0.5}, {}, false, false, false)},
                             std::pair{beyond, options({0.5}, {}, false, false, false)}}) {
    auto r = split_pages(*doc, pages, opts);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), Error::unsupported("Add at least one dividing line and choose pages to split."));
  }
}

TEST(SplitPages, ChosenPagesInPlaceOrAtTheEnd) {
  auto doc = fixture::open_document(fixture::page_document(10));
  ASSERT_TRUE(doc);
  const auto refs = organize::page_refs(*doc);
  const SplitOptions halves = options({0.5}, {}, false, false, true);
  // Pages 1 and 3 are cut; 99 and the repeat are ignored.
  auto kept = split(*doc, {3, 1, 3, 99}, halves);
  ASSERT_TRUE(kept);
  ASSERT_EQ(kept->page_count(), 12u);
  EXPECT_EQ(kept->page_ref(1), refs[1]);
  EXPECT_TRUE(same(crop_of(*kept, 1), kLeft));
  EXPECT_TRUE(same(crop_of(*kept, 2), kRight));
  EXPECT_EQ(kept->page_ref(3), refs[2]);
  EXPECT_FALSE(crop_of(*kept, 3));
  EXPECT_EQ(kept->page_ref(4), refs[3]);
  EXPECT_TRUE(same(crop_of(*kept, 5), kRight));

  auto moved = split(*doc, {2}, options({0.5}, {}, false, false, false));
  ASSERT_TRUE(moved);
  ASSERT_EQ(moved->page_count(), 11u);
  std::vector<ObjRef> expected{refs[0], refs[1]};
  for (std::size_t i = 3; i < 10; ++i) expected.push_back(refs[i]);
  expected.push_back(refs[2]);
  for (std::size_t i = 0; i < 10; ++i) EXPECT_EQ(moved->page_ref(i), expected[i]) << i;
  EXPECT_TRUE(same(crop_of(*moved, 9), kLeft));
  EXPECT_TRUE(same(crop_of(*moved, 10), kRight));

  // Keeping the original: it stays whole in front of its two pieces.
  auto original = split(*doc, {2}, options({0.5}, {}, true, false, true));
  ASSERT_TRUE(original);
  ASSERT_EQ(original->page_count(), 12u);
  EXPECT_EQ(original->page_ref(2), refs[2]);
  EXPECT_FALSE(crop_of(*original, 2));
  EXPECT_TRUE(same(crop_of(*original, 3), kLeft));
  EXPECT_TRUE(same(crop_of(*original, 4), kRight));
}

// Page 1 of a two-page document is cut in halves; page 0 and the outline aim at points of it.
struct LinkDocument {
  fixture::PdfFixture f = fixture::page_document(2);
  ObjRef target{5, 0};
  ObjRef link_400, link_306, link_fit, action_306, bookmark;

  LinkDocument() {
    auto dest = [&](double x) { return Object(Array{Object(target), name("XYZ"), Object(x), Object(700), Object(0)}); };
    auto link = [&](Dict d) {
      return f.add(Object(std::move(d).with("Subtype", name("Link")).with("Rect", Object(Array{0, 0, 10, 10}))));
    };
    link_400 = link(Dict::typed("Annot").with("Dest", dest(400)));
    action_306 = f.add(Object(Dict().with("S", name("GoTo")).with("D", dest(306.4))));
    link_306 = link(Dict::typed("Annot").with("A", Object(action_306)));
    link_fit = link(Dict::typed("Annot").with("Dest", Object(Array{Object(target), name("Fit")})));
    Dict page0 = *f.objects.at(ObjRef{3, 0}).as_dict();
    page0.set("Annots", Object(Array{Object(link_400), Object(link_306), Object(link_fit)}));
    f.set(3, Object(std::move(page0)));
    const ObjRef outlines = f.add(Object(Dict::typed("Outlines")));
    bookmark = f.add(Object(Dict().with("Title", Object::string("Right")).with("Parent", Object(outlines))
                                .with("A", Object(Dict().with("S", name("GoTo")).with("D", dest(500))))));
    f.set(outlines, Object(Dict::typed("Outlines").with("First", Object(bookmark)).with("Last", Object(bookmark))
                               .with("Count", Object(1))));
    const ObjRef named = f.add(dest(450));
    Dict catalog = *f.objects.at(ObjRef{1, 0}).as_dict();
    catalog.set("Outlines", Object(outlines));
    catalog.set("Names", Object(Dict().with("Dests", Object(Dict().with("Names", Object(Array{
        Object::string("left"), dest(100), Object::string("right"), Object(named)}))))));
    f.set(1, Object(std::move(catalog)));
  }
};

Object first_of(const document::Document& doc, const Object& dest_value) {
  Object v = doc.resolve(dest_value);
  const Array* a = v.as_array();
  return a && !a->empty() ? (*a)[0] : Object();
}

TEST(SplitPages, DestinationsFollowTheirPoint) {
  LinkDocument d;
  auto doc = fixture::open_document(d.f);
  ASSERT_TRUE(doc);
  auto out = split(*doc, {1}, options({0.5}, {}, false, false, true));
  ASSERT_TRUE(out);
  ASSERT_EQ(out->page_count(), 3u);
  const Object left(*out->page_ref(1)), right(*out->page_ref(2));
  ASSERT_EQ(left, Object(d.target));
  auto dict = [&](ObjRef r) { return out->resolve_dict(r).value_or(Dict()); };
  EXPECT_EQ(first_of(*out, *dict(d.link_400).get("Dest")), right);
  EXPECT_EQ(first_of(*out, *dict(d.action_306).get("D")), left);  // within 0.5 of the line
  EXPECT_EQ(first_of(*out, *dict(d.link_fit).get("Dest")), left);
  EXPECT_EQ(first_of(*out, *dict(d.bookmark).get("A")->as_dict()->get("D")), right);
  // Named destinations, read back through a reader that searches the tree.
  auto named = document::name_tree_lookup(*out, "Dests", "right");
  ASSERT_TRUE(named);
  EXPECT_EQ(first_of(*out, *named), right);
  auto stays = document::name_tree_lookup(*out, "Dests", "left");
  ASSERT_TRUE(stays);
  EXPECT_EQ(first_of(*out, *stays), left);

  // Keeping the original page re-aims nothing.
  auto kept = split(*doc, {1}, options({0.5}, {}, true, false, true));
  ASSERT_TRUE(kept);
  EXPECT_EQ(first_of(*kept, *kept->resolve_dict(d.link_400)->get("Dest")), Object(d.target));
}

TEST(SplitPages, PiecesKeepTheAnnotationsThatReachIntoThem) {
  auto f = fixture::page_document(1);
  auto annot = [&](std::string_view subtype, obj::Rect r) {
    return f.add(Object(Dict::typed("Annot").with("Subtype", name(subtype)).with("Rect", Object::rect(r))
                            .with("P", Object(ObjRef{3, 0}))));
  };
  const ObjRef note = annot("Text", {50, 50, 80, 80});
  const ObjRef across = annot("Square", {300, 50, 320, 80});
  const ObjRef widget = f.add(Object(Dict::typed("Annot").with("Subtype", name("Widget")).with("FT", name("Tx"))
                                         .with("T", Object::string("Field")).with("Rect", Object::rect({400, 500, 550, 520}))
                                         .with("P", Object(ObjRef{3, 0}))));
  // The Annots array is an object of its own.
  const ObjRef annots = f.add(Object(Array{Object(note), Object(across), Object(widget)}));
  Dict page = *f.objects.at(ObjRef{3, 0}).as_dict();
  page.set("Annots", Object(annots));
  f.set(3, Object(std::move(page)));
  Dict catalog = *f.objects.at(ObjRef{1, 0}).as_dict();
  catalog.set("AcroForm", Object(Dict().with("Fields", Object(Array{Object(widget)}))));
  f.set(1, Object(std::move(catalog)));
  auto doc = fixture::open_document(f);
  ASSERT_TRUE(doc);
  auto out = split(*doc, {0}, options({0.5}, {}, false, false, false));
  ASSERT_TRUE(out);
  ASSERT_EQ(out->page_count(), 2u);
  auto subtypes = [&](std::size_t page) {
    std::vector<std::string> s;
    auto d = out->page_dict(page);
    Object a = d && d->get("Annots") ? out->resolve(*d->get("Annots")) : Object();
    if (const Array* list = a.as_array())
      for (const Object& o : *list)
        if (auto ad = o.as_ref() ? out->resolve_dict(*o.as_ref()) : std::nullopt) s.emplace_back(*ad->get_name("Subtype"));
    return s;
  };
  EXPECT_EQ(subtypes(0), (std::vector<std::string>{"Text", "Square", "Widget"}));
  EXPECT_EQ(subtypes(1), (std::vector<std::string>{"Square", "Widget"}));
  // The shared array object itself is left as it was.
  EXPECT_EQ(out->owned(annots)->as_array()->size(), 3u);
}

// ---------------------------------------------------------------- renders

struct Pixmap {
  int width = 0, height = 0;
  std::vector<std::uint8_t> rgb;
  const std::uint8_t* at(int x, int y) const { return &rgb[(static_cast<std::size_t>(y) * width + x) * 3]; }
};

// Page `page` (1-based) at 72 dpi through `mutool draw`.
std::optional<Pixmap> mutool_draw(const obj::Bytes& pdf, int page) {
  fixture::TempFile in("in.pdf");
  in.write(pdf);
  const auto out = in.folder() / "out.ppm";
  if (fixture::run_program({"mutool", "draw", "-q", "-r", "72", "-o", out.string(), in.path().string(),
                            std::to_string(page)}) != 0)
    return std::nullopt;
  auto img = fixture::read_pnm(fixture::read_file(out));
  if (!img || img->channels != 3) return std::nullopt;
  Pixmap p;
  p.width = img->width;
  p.height = img->height;
  p.rgb = std::move(img->samples);
  return p;
}

// A page with coloured shapes on both sides of the cut (different on each), a line and text
// across it. The turned page carries the same picture turned, in its own user space.
fixture::PdfFixture spread(int rotate) {
  const bool turned = rotate != 0;
  auto f = fixture::page_document(1, turned ? obj::Rect{0, 0, 612, 792} : obj::Rect{0, 0, 792, 612});
  const std::string content =
      turned ? "0.9 0.1 0.1 rg 60 40 300 300 re f 0 0 0.8 rg 100 450 400 300 re f "
               "0 0.6 0 RG 8 w 500 20 m 560 770 l S "
               "BT /F1 36 Tf 0 g 0 1 -1 0 420 300 Tm (Across the middle) Tj ET"
             : "0.9 0.1 0.1 rg 40 60 300 300 re f 0 0 0.8 rg 450 100 300 400 re f "
               "0 0.6 0 RG 8 w 20 500 m 770 560 l S "
               "BT /F1 36 Tf 0 g 300 420 Td (Across the middle) Tj ET";
  f.set(4, Object(obj::Stream{Dict(), obj::Bytes(content.begin(), content.end())}));
  if (turned) {
    Dict page = *f.objects.at(ObjRef{3, 0}).as_dict();
    page.set("Rotate", Object(rotate));
    f.set(3, Object(std::move(page)));
  }
  return f;
}

class SplitRender : public ::testing::TestWithParam<int> {};

TEST_P(SplitRender, PiecesSideBySideMatchTheWholePage) {
  if (!fixture::have_program("mutool")) GTEST_SKIP() << "mutool is not installed";
  const int rotate = GetParam();
  // Upright: a landscape spread. Turned: a portrait page shown as a landscape one, so the
  // vertical line must split what the reader sees, not the page's own x axis.
  const auto f = spread(rotate);
  auto doc = fixture::open_document(f);
  ASSERT_TRUE(doc);
  auto bytes = split_pages(*doc, std::vector<std::size_t>{0}, options({0.5}, {}, false, false, false));
  ASSERT_TRUE(bytes) << bytes.error().debug();
  EXPECT_EQ(fixture::qpdf_check(*bytes), 0);
  const auto whole = mutool_draw(f.bytes(), 1);
  const auto left = mutool_draw(*bytes, 1);
  const auto right = mutool_draw(*bytes, 2);
  ASSERT_TRUE(whole && left && right);
  ASSERT_EQ(whole->width, 792);
  ASSERT_EQ(whole->height, 612);
  EXPECT_EQ(left->width, 396);
  EXPECT_EQ(right->width, 396);
  ASSERT_EQ(left->height, 612);
  ASSERT_EQ(right->height, 612);
  std::size_t differ = 0, inked_left = 0, inked_right = 0;
  for (int y = 0; y < whole->height; ++y)
    for (int x = 0; x < whole->width; ++x) {
      const bool on_left = x < left->width;
      const std::uint8_t* piece = on_left ? left->at(x, y) : right->at(x - left->width, y);
      const std::uint8_t* w = whole->at(x, y);
      int worst = 0;
      for (int k = 0; k < 3; ++k) worst = std::max(worst, std::abs(int{piece[k]} - int{w[k]}));
      if (worst > 32) ++differ;
      if (piece[0] < 128 || piece[1] < 128 || piece[2] < 128) ++(on_left ? inked_left : inked_right);
    }
  const std::size_t total = std::size_t{792} * 612;
  EXPECT_GT(inked_left, total / 50) << "the left piece drew almost nothing";
  EXPECT_GT(inked_right, total / 50) << "the right piece drew almost nothing";
  EXPECT_LE(differ * 200, total) << differ << " of " << total << " pixels differ";
}

INSTANTIATE_TEST_SUITE_P(Rotation, SplitRender, ::testing::Values(0, 90));

}  // namespace
}  // namespace quorsel_core::docedit::split
