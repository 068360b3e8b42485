#include "core/structure/import_layer.h"

#include <gtest/gtest.h>

#include <array>
#include <string>

#include "core/content/content.h"
#include "core/structure/layers.h"
#include "core/structure/ocg_rewrite.h"
#include "layer_fixture.h"

namespace {

namespace content = quorsel_core::content;
namespace document = quorsel_core::document;
namespace edit = quorsel_core::edit;
namespace fixture = quorsel_core::testing;
namespace obj = quorsel_core::obj;
using quorsel_core::Error;
namespace layers = quorsel_core::docedit::layers;
using fixture::edited;
using fixture::LayerDoc;
using fixture::text_of;
using layers::ExistingLayer;
using layers::import_as_layer;
using layers::ImportOptions;
using layers::ImportTarget;
using layers::LayerRow;
using layers::NewLayer;
using layers::page_content;
using layers::Placement;
using layers::rows;
using layers::SourceLayers;
using obj::Array;
using obj::Dict;
using obj::Object;
using obj::ObjRef;

constexpr obj::Rect kLetter{0, 0, 612, 792};
constexpr obj::Rect kA4{0, 0, 595.2756, 841.8898};

document::Document source_doc(obj::Rect media = kLetter, int rotate = 0) {
  LayerDoc s;
  Dict extra;
  if (rotate) extra.set("Rotate", Object(rotate));
  s.page("0 0 1 rg 0 0 612 792 re f", Dict(), std::move(extra), media);
  return s.open();
}

ImportOptions options(std::vector<std::size_t> pages, ImportTarget target) {
  ImportOptions o;
  o.pages = std::move(pages);
  o.target = std::move(target);
  return o;
}

// The numbers of an array (the writer turns whole reals into integers).
std::vector<double> numbers(const Object& o) {
  std::vector<double> out;
  if (const Array* a = o.as_array())
    for (const Object& e : *a) out.push_back(e.as_int() ? static_cast<double>(*e.as_int()) : e.as_real() ? *e.as_real() : -999);
  return out;
}

double number(const Object* o) {
  if (!o) return -999;
  return o->as_int() ? static_cast<double>(*o->as_int()) : o->as_real() ? *o->as_real() : -999;
}

struct Imported {
  document::Document doc;
  std::optional<ObjRef> layer;
};

std::expected<Imported, Error> import_into(const document::Document& target, const document::Document& source,
                                           const ImportOptions& o, std::size_t source_page = 0) {
  std::optional<ObjRef> layer;
  auto out = edited(target, [&](edit::Edit& e) -> std::expected<void, Error> {
    layer = TRY(import_as_layer(e, source, source_page, o));
    return {};
  });
  if (!out) return std::unexpected(out.error());
  return Imported{std::move(*out), layer};
}

// The decoded stream at position `i` of the page's Contents (negative: from the end).
std::string content_part(const document::Document& doc, std::size_t page, int i) {
  const Array parts = *doc.page_dict(page)->get("Contents")->as_array();
  const std::size_t at = i < 0 ? parts.size() + static_cast<std::size_t>(i) : static_cast<std::size_t>(i);
  auto data = doc.stream_data(*parts.at(at).as_ref());
  return data ? text_of(*data) : std::string("(unreadable)");
}

TEST(ImportAsLayer, DrawsTheFormInANewLayerWithOpacity) {
  LayerDoc t;
  t.page("1 0 0 RG 10 10 m 600 780 l S");
  const auto target = t.open();
  const auto source = source_doc();
  ImportOptions o;
  o.pages = {0};
  o.target = NewLayer{"Imported"};
  o.placement = Placement::Centred;
  o.scale_percent = 50;
  o.opacity = 0.5;
  auto got = import_into(target, source, o);
  ASSERT_TRUE(got) << got.error().debug();
  const auto& doc = got->doc;
  ASSERT_TRUE(got->layer);

  const Dict page = *doc.page_dict(0);
  const Array parts = *page.get("Contents")->as_array();
  ASSERT_EQ(parts.size(), 3u);
  EXPECT_EQ(parts[1], *t.dict(t.pages[0]).get("Contents"));  // the page's own content between
  const auto open_stream = doc.owned(*parts[0].as_ref());
  EXPECT_FALSE(open_stream->as_stream()->dict.contains("Filter"));
  EXPECT_EQ(text_of(open_stream->as_stream()->data), "q\n");
  EXPECT_EQ(content_part(doc, 0, -1),
            "\nQ\n/OC /QLyr1 BDC\nq\n/QLyrGS1 gs\n0.5 0 0 0.5 153 198 cm\n/QLyrX1 Do\nQ\nEMC\n");

  const Dict& res = *page.get("Resources")->as_dict();
  EXPECT_EQ(*res.get("Properties"), Object(Dict().with("QLyr1", Object(*got->layer))));
  const Dict& gs1 = *res.get("ExtGState")->as_dict()->get("QLyrGS1")->as_dict();
  EXPECT_EQ(gs1.get_name("Type"), "ExtGState");
  EXPECT_EQ(number(gs1.get("ca")), 0.5);
  EXPECT_EQ(number(gs1.get("CA")), 0.5);
  const ObjRef form = *res.get("XObject")->as_dict()->get("QLyrX1")->as_ref();
  const Dict fd = *doc.resolve_dict(form);
  EXPECT_EQ(fd.get_name("Subtype"), "Form");
  EXPECT_EQ(numbers(doc.resolve(*fd.get("BBox"))), (std::vector<double>{0, 0, 612, 792}));
  EXPECT_EQ(numbers(doc.resolve(*fd.get("Matrix"))), (std::vector<double>{1, 0, 0, 1, 0, 0}));
  EXPECT_EQ(text_of(*doc.stream_data(form)), text_of(*page_content(source, 0)));
  EXPECT_EQ(rows(doc), (std::vector<LayerRow>{{"Imported", 0, *got->layer}}));
  EXPECT_EQ(fixture::qpdf_check(*doc.data()), 0);
  EXPECT_FALSE(doc.was_repaired());
}

// [a b c d e f]: (x, y) ↦ (a·x + c·y + e, b·x + d·y + f).
std::array<double, 2> apply(const std::array<double, 6>& m, double x, double y) {
  return {m[0] * x + m[2] * y + m[4], m[1] * x + m[3] * y + m[5]};
}

// User space to the displayed frame of a page whose visible box starts at (0, 0).
std::array<double, 2> displayed(double x, double y, int rotate, double w, double h) {
  switch (rotate) {
    case 90: return {y, w - x};
    case 180: return {w - x, h - y};
    case 270: return {h - y, x};
    default: return {x, y};
  }
}

struct ImportPlaceCase {
  const char* name;
  obj::Rect source;
  int source_rotate;
  int target_rotate;
  Placement placement;
  double scale_percent, dx, dy;
  double s, tx, ty;  // expected factor and lower-left corner, in the target's displayed frame
};

void PrintTo(const ImportPlaceCase& c, std::ostream* os) { *os << c.name; }

class ImportPlacement : public ::testing::TestWithParam<ImportPlaceCase> {};

TEST_P(ImportPlacement, PutsTheSourceWhereTheUserSeesIt) {
  const ImportPlaceCase& c = GetParam();
  LayerDoc t;
  Dict extra;
  if (c.target_rotate) extra.set("Rotate", Object(c.target_rotate));
  t.page("0 0 m", Dict(), std::move(extra));
  const auto target = t.open();
  const auto source = source_doc(c.source, c.source_rotate);
  ImportOptions o;
  o.pages = {0};
  o.target = SourceLayers{};
  o.placement = c.placement;
  o.scale_percent = c.scale_percent;
  o.offset_x = c.dx;
  o.offset_y = c.dy;
  auto got = import_into(target, source, o);
  ASSERT_TRUE(got) << got.error().debug();
  EXPECT_EQ(got->layer, std::nullopt);

  const auto ops = content::parse(content_part(got->doc, 0, -1));
  ASSERT_GE(ops.size(), 4u);
  EXPECT_EQ(ops[1].op, "q");  // no marked-content section without a layer
  std::array<double, 6> cm{};
  for (const auto& op : ops) {
    if (op.op != "cm") continue;
    for (std::size_t i = 0; i < 6; ++i) {
      const Object& v = op.operands[i];
      cm[i] = v.as_int() ? static_cast<double>(*v.as_int()) : *v.as_real();
    }
  }
  // The source's displayed size; a degenerate box counts as A4.
  const bool degenerate = c.source.x1 - c.source.x0 < 1e-3;
  double ws = degenerate ? 595.2756 : c.source.x1 - c.source.x0;
  double hs = degenerate ? 841.8898 : c.source.y1 - c.source.y0;
  if (c.source_rotate % 180) std::swap(ws, hs);
  const double wt = 612, ht = 792;
  for (auto [fx, fy] : {std::pair{0.0, 0.0}, std::pair{ws, hs}}) {
    const auto user = apply(cm, fx, fy);
    const auto shown = displayed(user[0], user[1], c.target_rotate, wt, ht);
    EXPECT_NEAR(shown[0], c.tx + c.s * fx, 0.01) << "corner " << fx << "," << fy;
    EXPECT_NEAR(shown[1], c.ty + c.s * fy, 0.01) << "corner " << fx << "," << fy;
  }
  EXPECT_EQ(fixture::qpdf_check(*got->doc.data()), 0);
}

constexpr double kA4w = 595.2756, kA4h = 841.8898;
const double kFitA4 = 792 / kA4h;
const double kFitTurned = 612.0 / 792;

INSTANTIATE_TEST_SUITE_P(
    Cases, ImportPlacement,
    ::testing::Values(
        ImportPlaceCase{"A4FitToLetter", kA4, 0, 0, Placement::FitToPage, 100, 0, 0, kFitA4, (612 - kFitA4 * kA4w) / 2, 0},
        ImportPlaceCase{"TopLeftHalf", kLetter, 0, 0, Placement::TopLeft, 50, 0, 0, 0.5, 0, 396},
        ImportPlaceCase{"ZeroScaleIsOnePercent", kLetter, 0, 0, Placement::Centred, 0, 0, 0, 0.01, (612 - 6.12) / 2,
                        (792 - 7.92) / 2},
        ImportPlaceCase{"TargetTurned90OffsetsMoveRightAndUp", kLetter, 0, 90, Placement::FitToPage, 100, 10, 20,
                        kFitTurned, (792 - kFitTurned * 612) / 2 + 10, 20},
        ImportPlaceCase{"TargetTurned270", kLetter, 0, 270, Placement::TopLeft, 50, 0, 0, 0.5, 0, 612 - 396},
        ImportPlaceCase{"TargetTurned180", kLetter, 0, 180, Placement::Centred, 50, -5, 5, 0.5, 153 - 5, 198 + 5},
        ImportPlaceCase{"SourceTurned90IsFittedUpright", kLetter, 90, 0, Placement::FitToPage, 100, 0, 0, kFitTurned, 0,
                        (792 - kFitTurned * 612) / 2},
        ImportPlaceCase{"DegenerateSourceUsesA4", {0, 0, 0, 792}, 0, 0, Placement::Centred, 100, 0, 0, 1,
                        (612 - kA4w) / 2, (792 - kA4h) / 2}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ImportAsLayer, TurnedSourceFormShowsItUpright) {
  LayerDoc t;
  t.page("0 0 m");
  const auto target = t.open();
  auto got = import_into(target, source_doc(kLetter, 90), options({}, SourceLayers{}));
  ASSERT_TRUE(got);
  // The form is the last object written; find it through the update's XObject-free page.
  const ObjRef form{static_cast<std::uint32_t>(got->doc.object_count() - 1), 0};
  const Dict fd = *got->doc.resolve_dict(form);
  EXPECT_EQ(fd.get_name("Subtype"), "Form");
  EXPECT_EQ(numbers(got->doc.resolve(*fd.get("Matrix"))), (std::vector<double>{0, -1, 1, 0, 0, 612}));
}

TEST(ImportAsLayer, NamesOpacityAndRepeatedImports) {
  LayerDoc t;
  const ObjRef mine = t.layer("Mine");
  t.page("0 0 m", Dict().with("Properties", Object(Dict().with("Own", Object(mine)))));
  t.properties(Dict());
  const auto target = t.open();
  const auto source = source_doc();
  ImportOptions o;
  o.pages = {0};
  o.target = ExistingLayer{mine};
  o.opacity = -1;
  auto once = import_into(target, source, o);
  ASSERT_TRUE(once);
  EXPECT_EQ(once->layer, mine);
  auto twice = import_into(once->doc, source, o);
  ASSERT_TRUE(twice);
  const Dict res = *twice->doc.page_dict(0)->get("Resources")->as_dict();
  EXPECT_EQ(*res.get("Properties"), Object(Dict().with("Own", Object(mine))));  // reused, nothing added
  const Dict& xo = *res.get("XObject")->as_dict();
  EXPECT_TRUE(xo.contains("QLyrX1") && xo.contains("QLyrX2"));
  const Dict& gs = *res.get("ExtGState")->as_dict();
  const Dict& gs2 = *gs.get("QLyrGS2")->as_dict();
  EXPECT_EQ(number(gs2.get("ca")), 0);
  EXPECT_EQ(number(gs2.get("CA")), 0);
  const std::string last = content_part(twice->doc, 0, -1);
  EXPECT_NE(last.find("/OC /Own BDC\nq\n/QLyrGS2 gs\n"), std::string::npos) << last;
  EXPECT_NE(last.find("/QLyrX2 Do"), std::string::npos);
  EXPECT_EQ(content_part(twice->doc, 0, 0), "q\n");
  EXPECT_EQ(content_part(twice->doc, 0, 1), "q\n");  // the first import's streams stay inside

  o.opacity = 1;
  auto opaque = import_into(target, source, o);
  ASSERT_TRUE(opaque);
  EXPECT_FALSE(opaque->doc.page_dict(0)->get("Resources")->as_dict()->contains("ExtGState"));
  EXPECT_EQ(content_part(opaque->doc, 0, -1).find(" gs"), std::string::npos);
}

TEST(ImportAsLayer, SourceLayersComeAlongWithTheirVisibility) {
  LayerDoc s;
  const ObjRef used = s.layer("Used");
  s.layer("Unused");
  s.page("/OC /U BDC 0 0 m EMC", Dict().with("Properties", Object(Dict().with("U", Object(used)))));
  s.properties(Dict().with("OFF", Object(fixture::refs({used}))));
  const auto source = s.open();
  LayerDoc t;
  t.page("0 0 m");
  const auto target = t.open();
  auto got = import_into(target, source, options({0}, SourceLayers{}));
  ASSERT_TRUE(got) << got.error().debug();
  const auto r = rows(got->doc);
  ASSERT_EQ(r.size(), 1u);
  EXPECT_EQ(r[0].label, "Used");
  EXPECT_FALSE(layers::props(got->doc, *r[0].ocg).visible);
}

TEST(ImportAsLayer, EmptyPageListLeavesALayerAndAForm) {
  LayerDoc t;
  t.page("0 0 m");
  const auto target = t.open();
  ImportOptions o;
  o.target = NewLayer{"Later"};
  auto got = import_into(target, source_doc(), o);
  ASSERT_TRUE(got);
  ASSERT_TRUE(got->layer);
  EXPECT_EQ(rows(got->doc), (std::vector<LayerRow>{{"Later", 0, *got->layer}}));
  EXPECT_EQ(*got->doc.page_dict(0), *target.page_dict(0));
}

TEST(ImportAsLayer, RefusesUnreadablePages) {
  LayerDoc t;
  t.page("0 0 m");
  const auto target = t.open();
  ImportOptions o;
  o.pages = {0, 7};
  EXPECT_EQ(import_into(target, source_doc(), o).error(), Error::no_such_page(7));
  EXPECT_EQ(import_into(target, source_doc(), o, 3).error(), Error::no_such_page(3));

  LayerDoc s;
  const ObjRef page = s.page("");
  obj::Stream z = obj::Stream::deflated(Dict(), fixture::bytes_of("0 0 1 rg " + std::string(3000, ' ') + "0 0 9 9 re f"));
  z.data.resize(z.data.size() - 5);
  s.dict(page).set("Contents", Object(s.add(Object(std::move(z)))));
  const auto truncated = s.open();
  o.pages = {0};
  EXPECT_EQ(import_into(target, truncated, o).error(),
            Error::unsupported("Page 1 could not be read completely; nothing was changed."));
}

}  // namespace
