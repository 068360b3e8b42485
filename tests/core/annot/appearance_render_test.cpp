// Generated appearances as real renderers see them: each kind is added through an edit, its
// appearance is merged into the page by an independent tool, and the page is rendered with
// annotations hidden, so only what our appearance draws can show up.

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "core/annot/annot_edit.h"
#include "core/annot/appearance.h"
#include "core/document/document.h"
#include "core/syntax/try.h"
#include "core/write/edit.h"
#include "object_shorthand.h"
#include "pdf_fixture.h"

namespace {

namespace document = quorsel_core::document;
namespace edit = quorsel_core::edit;
namespace fixture = quorsel_core::testing;
namespace obj = quorsel_core::obj;
using fixture::reals;
using obj::Array;
using obj::Dict;
using obj::Object;
using quorsel_core::Error;
using Bytes = std::vector<std::uint8_t>;

constexpr double kPage = 200;

struct Image {
  int width = 0, height = 0;
  std::vector<std::uint8_t> rgb;

  bool same_at(const Image& o, int x, int y) const {
    const std::size_t i = (static_cast<std::size_t>(y) * static_cast<std::size_t>(width) + static_cast<std::size_t>(x)) * 3;
    return std::equal(rgb.begin() + static_cast<std::ptrdiff_t>(i), rgb.begin() + static_cast<std::ptrdiff_t>(i + 3),
                      o.rgb.begin() + static_cast<std::ptrdiff_t>(i));
  }
};

std::optional<Image> read_ppm(const Bytes& bytes) {
  auto pnm = fixture::read_pnm(bytes);
  if (!pnm || pnm->channels != 3) return std::nullopt;
  return Image{pnm->width, pnm->height, std::move(pnm->samples)};
}

// The page at 72 dpi (one pixel per point) with annotations hidden.
std::optional<Image> render_rgb(const Bytes& pdf) {
  fixture::TempFile in("page.pdf");
  in.write(pdf);
  const std::string prefix = (in.folder() / "out").string();
  if (fixture::run_program({"pdftoppm", "-r", "72", "-hide-annotations", "-singlefile", in.path().string(), prefix}) != 0) {
    return std::nullopt;
  }
  return read_ppm(fixture::read_file(prefix + ".ppm"));
}

struct KindCase {
  std::string subtype;
  obj::Rect rect;
  double border;  // how far the drawing may reach beyond the rectangle
  Dict extra;
};

void PrintTo(const KindCase& c, std::ostream* os) {
  *os << c.subtype;
}

std::string name_of(const ::testing::TestParamInfo<KindCase>& info) {
  return info.param.subtype;
}

class AppearanceRender : public ::testing::TestWithParam<KindCase> {};

TEST_P(AppearanceRender, AddedAnnotationDrawsInsideItsRectangle) {
  if (!fixture::have_program("qpdf") || !fixture::have_program("pdftoppm")) GTEST_SKIP() << "qpdf or pdftoppm missing";
  const KindCase& c = GetParam();

  const Bytes original = fixture::page_document(1, {0, 0, kPage, kPage}).bytes();
  auto doc = document::Document::from_bytes(original);
  ASSERT_TRUE(doc) << doc.error().debug();

  Dict annot = Dict(c.extra).with("Subtype", Object::name(c.subtype)).with("Rect", Object::rect(c.rect));
  auto added = edit::apply(*doc, [&](edit::Edit& e) -> std::expected<void, Error> {
    TRY(edit::add_annotation(e, 0, annot));
    return {};
  });
  ASSERT_TRUE(added) << added.error().debug();
  EXPECT_EQ(fixture::qpdf_check(*added), 0);

  // The stored annotation refers to its appearance stream under AP N.
  auto reopened = document::Document::from_bytes(*added);
  ASSERT_TRUE(reopened) << reopened.error().debug();
  auto e = edit::Edit::create(*reopened);
  ASSERT_TRUE(e);
  auto page = e->page_dict(0);
  ASSERT_TRUE(page);
  const auto annots = e->annots_of(page->second);
  ASSERT_EQ(annots.size(), 1u);
  ASSERT_TRUE(annots[0].as_ref());
  const auto stored = e->dict(*annots[0].as_ref());
  ASSERT_TRUE(stored);
  const Object* ap = stored->get("AP");
  ASSERT_TRUE(ap && ap->as_dict());
  const Object* n = ap->as_dict()->get("N");
  ASSERT_TRUE(n && n->as_ref());
  const auto normal = e->object(*n->as_ref());
  ASSERT_TRUE(normal && normal->as_stream());

  const Bytes flattened = fixture::qpdf_transform(*added, {"--flatten-annotations=all"});
  ASSERT_FALSE(flattened.empty());
  const auto before = render_rgb(original);
  const auto after = render_rgb(flattened);
  ASSERT_TRUE(before && after);
  ASSERT_EQ(before->width, static_cast<int>(kPage));
  ASSERT_EQ(before->height, static_cast<int>(kPage));
  ASSERT_EQ(after->width, before->width);
  ASSERT_EQ(after->height, before->height);

  // Pixel (x, y) covers [x, x + 1] × [H − y − 1, H − y] in user space.
  auto overlaps = [&](int x, int y, double grow) {
    const double ux0 = x, ux1 = x + 1, uy1 = kPage - y, uy0 = uy1 - 1;
    return ux1 > c.rect.x0 - grow && ux0 < c.rect.x1 + grow && uy1 > c.rect.y0 - grow && uy0 < c.rect.y1 + grow;
  };
  int inside = 0, outside = 0;
  for (int y = 0; y < after->height; ++y) {
    for (int x = 0; x < after->width; ++x) {
      if (after->same_at(*before, x, y)) continue;
      if (overlaps(x, y, 0)) ++inside;
      if (!overlaps(x, y, c.border)) ++outside;
    }
  }
  EXPECT_GT(inside, 0) << "nothing drawn for " << c.subtype;
  EXPECT_EQ(outside, 0) << "drawn outside the rectangle of " << c.subtype;
}

const Object kCloudy = Object(Dict().with("S", Object::name("C")));

INSTANTIATE_TEST_SUITE_P(
    EveryKind, AppearanceRender,
    ::testing::Values(
        KindCase{"Ink", {20, 20, 80, 80}, 2,
                 Dict().with("BS", Object(Dict().with("W", Object(2)))).with("InkList", Object(Array{reals({30, 30, 50, 70, 70, 30}), reals({40, 40})}))},
        KindCase{"Line", {20, 30, 180, 70}, 1,
                 Dict()
                     .with("L", reals({30, 50, 170, 50}))
                     .with("LE", Object(Array{Object::name("OpenArrow"), Object::name("ClosedArrow")}))
                     .with("Cap", Object(true))
                     .with("Contents", Object::string("Hi"))},
        KindCase{"Text", {20, 20, 44, 44}, 1, Dict().with("Name", Object::name("Comment"))},
        KindCase{"Sound", {20, 20, 40, 40}, 1, Dict()},
        KindCase{"Stamp", {20, 20, 180, 70}, 1, Dict().with("Name", Object::name("Approved"))},
        KindCase{"Caret", {20, 20, 40, 40}, 1, Dict()},
        KindCase{"Square", {20, 20, 80, 80}, 3,
                 Dict().with("C", reals({1, 0, 0})).with("IC", reals({0, 0, 1})).with("BS", Object(Dict().with("W", Object(3))))},
        KindCase{"Circle", {20, 20, 80, 80}, 2,
                 Dict().with("C", reals({0, 0.5, 0})).with("BE", kCloudy).with("Border", reals({0, 0, 2}))},
        KindCase{"Redact", {20, 20, 80, 80}, 1, Dict()},
        KindCase{"Polygon", {20, 20, 80, 80}, 1,
                 Dict().with("Vertices", reals({30, 30, 70, 30, 50, 70})).with("IC", reals({0.5}))},
        KindCase{"Squiggly", {20, 20, 120, 32}, 1, Dict().with("QuadPoints", reals({20, 32, 120, 32, 20, 20, 120, 20}))},
        KindCase{"PolyLine", {20, 20, 80, 80}, 1, Dict().with("Vertices", reals({30, 30, 70, 30, 50, 70}))},
        KindCase{"FreeText", {20, 20, 180, 80}, 1,
                 Dict().with("Contents", Object::string("Hello")).with("DA", Object::string("/Helv 12 Tf 0 0 1 rg"))},
        KindCase{"Highlight", {20, 20, 120, 32}, 1, Dict().with("QuadPoints", reals({20, 32, 120, 32, 20, 20, 120, 20}))},
        KindCase{"Underline", {20, 20, 120, 32}, 1, Dict().with("QuadPoints", reals({20, 32, 120, 32, 20, 20, 120, 20}))},
        KindCase{"StrikeOut", {20, 20, 120, 32}, 1, Dict().with("QuadPoints", reals({20, 32, 120, 32, 20, 20, 120, 20}))},
        KindCase{"FileAttachment", {20, 20, 40, 40}, 1, Dict()}),
    name_of);

}  // namespace
