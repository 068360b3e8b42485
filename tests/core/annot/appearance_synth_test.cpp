#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <optional>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "core/annot/annot.h"
#include "core/annot/appearance.h"
#include "core/document/document.h"
#include "object_shorthand.h"
#include "pdf_fixture.h"

namespace {

namespace annot = quorsel_core::annot;
namespace appearance = quorsel_core::appearance;
namespace document = quorsel_core::document;
namespace fixture = quorsel_core::testing;
namespace obj = quorsel_core::obj;
using document::Document;
using fixture::kPage0;
using fixture::name;
using fixture::open_document;
using fixture::PdfFixture;
using fixture::reals;
using obj::Array;
using obj::Dict;
using obj::Object;
using obj::ObjRef;
using quorsel_core::Error;
using Bytes = std::vector<std::uint8_t>;

Dict printed_annot(std::string_view subtype, std::vector<double> rect = {100, 100, 200, 150}) {
  return Dict::typed("Annot")
      .with("Subtype", name(subtype))
      .with("Rect", reals(std::move(rect)))
      .with("F", Object(4));
}

// A stand-in for generate that records what it was asked for; draws any dictionary.
struct FakeMaker {
  std::vector<std::string> asked;
  bool draws = true;

  std::optional<obj::Stream> operator()(const Dict& d) {
    asked.emplace_back(d.get_name("Subtype").value_or("?"));
    if (!draws) return std::nullopt;
    const std::string content = "0 0 1 rg 0 0 10 10 re f\n";
    return obj::Stream::deflated(
        Dict::typed("XObject").with("Subtype", name("Form")).with("BBox", reals({0, 0, 10, 10})),
        Bytes(content.begin(), content.end()));
  }
};

std::expected<std::optional<Bytes>, Error> synthesize(const Document& doc, FakeMaker& maker) {
  return appearance::synthesize_missing_with(doc, [&](const Dict& d) { return maker(d); });
}

// The object numbers written in the bytes appended after `old`.
std::set<std::uint32_t> appended_objects(const Bytes& old, const Bytes& now) {
  const std::string tail(now.begin() + static_cast<std::ptrdiff_t>(old.size()), now.end());
  std::set<std::uint32_t> nums;
  static const std::regex header(R"((?:^|[\r\n])(\d+) (\d+) obj)");
  for (auto it = std::sregex_iterator(tail.begin(), tail.end(), header);
       it != std::sregex_iterator(); ++it)
    nums.insert(static_cast<std::uint32_t>(std::stoul((*it)[1])));
  return nums;
}

std::size_t count_in(const Bytes& bytes, std::string_view what) {
  const std::string s(bytes.begin(), bytes.end());
  std::size_t n = 0;
  for (auto at = s.find(what); at != std::string::npos; at = s.find(what, at + 1)) ++n;
  return n;
}

// Checks that `now` is `old` plus exactly one update section.
void expect_one_update(const Bytes& old, const Bytes& now) {
  ASSERT_GT(now.size(), old.size());
  EXPECT_TRUE(std::equal(old.begin(), old.end(), now.begin())) << "original bytes changed";
  EXPECT_EQ(count_in(now, "startxref"), count_in(old, "startxref") + 1);
  EXPECT_EQ(count_in(now, "%%EOF"), count_in(old, "%%EOF") + 1);
}

// The stream that the annotation dictionary's AP N names, or nothing.
std::optional<obj::Stream> normal_appearance(const Document& doc, const Dict& a) {
  const Object* ap = a.get("AP");
  const Dict* apd = ap ? ap->as_dict() : nullptr;
  const Object* n = apd ? apd->get("N") : nullptr;
  if (!n || !n->as_ref()) return std::nullopt;
  auto o = doc.owned(*n->as_ref());
  if (!o || !o->as_stream()) return std::nullopt;
  return *o->as_stream();
}

// ---- which annotations need one -------------------------------------------------------------

TEST(AppearanceSynth, NeedsAppearance) {
  const Dict with_n = Dict().with("N", Object(ObjRef{50, 0}));
  struct Row {
    const char* name;
    Dict dict;
    bool want;
  };
  std::vector<Row> rows = {
      {"no AP", printed_annot("Square"), true},
      {"AP with N", printed_annot("Square").with("AP", Object(with_n)), false},
      {"AP with only D",
       printed_annot("Square").with("AP", Object(Dict().with("D", Object(ObjRef{50, 0})))), true},
      {"AP as a reference", printed_annot("Square").with("AP", Object(ObjRef{60, 0})), true},
      {"AP as a stream with N", printed_annot("Square").with("AP", Object(obj::Stream{with_n, {}})),
       false},
      {"AP of another kind", printed_annot("Square").with("AP", Object(3)), true},
      {"Link", printed_annot("Link"), false},
      {"Popup", printed_annot("Popup"), false},
      {"Widget", printed_annot("Widget"), false},
      {"unknown kind", printed_annot("Vendor"), false},
      {"lower-case kind", printed_annot("square"), false},
      {"Subtype as a string", printed_annot("Square").with("Subtype", Object::string("Square")),
       false},
      {"no Subtype", Dict().with("Rect", reals({0, 0, 1, 1})), false},
  };
  for (const char* s : {"Ink", "Line", "Text", "Sound", "Stamp", "Caret", "Square", "Circle",
                        "Redact", "Polygon", "Squiggly", "PolyLine", "FreeText", "Highlight",
                        "Underline", "StrikeOut", "FileAttachment"})
    rows.push_back({s, printed_annot(s), true});
  for (const Row& r : rows) EXPECT_EQ(appearance::needs_appearance(r.dict), r.want) << r.name;
}

// ---- the update -----------------------------------------------------------------------------

TEST(AppearanceSynth, NothingWhenNoAnnotationNeedsOne) {
  PdfFixture with_ap = fixture::page_document(2);
  with_ap.set(10, Object(Dict().with("Subtype", name("Form"))));
  with_ap.set(11, Object(printed_annot("Square").with(
                      "AP", Object(Dict().with("N", Object(ObjRef{12, 0}))))));
  with_ap.set(12, Object(obj::Stream{Dict::typed("XObject").with("Subtype", name("Form")), {}}));
  with_ap.set(13, Object(printed_annot("Link")));
  with_ap.objects.at(kPage0).as_dict()->set(
      "Annots",
      Object(Array{Object(ObjRef{11, 0}), Object(ObjRef{13, 0}), Object(printed_annot("Popup"))}));
  PdfFixture none = fixture::page_document(2);

  for (const PdfFixture* f : {&with_ap, &none}) {
    auto doc = open_document(f->bytes());
    ASSERT_TRUE(doc);
    FakeMaker maker;
    auto r = synthesize(*doc, maker);
    ASSERT_TRUE(r) << r.error().debug();
    EXPECT_FALSE(*r);
    EXPECT_TRUE(maker.asked.empty());
  }
}

TEST(AppearanceSynth, NothingWhenTheMakerDrawsNothing) {
  PdfFixture f = fixture::page_document(1);
  f.set(10, Object(printed_annot("Square")));
  f.objects.at(kPage0).as_dict()->set(
      "Annots", Object(Array{Object(ObjRef{10, 0}), Object(printed_annot("Circle"))}));
  auto doc = open_document(f.bytes());
  ASSERT_TRUE(doc);
  FakeMaker maker;
  maker.draws = false;
  auto r = synthesize(*doc, maker);
  ASSERT_TRUE(r);
  EXPECT_FALSE(*r);
  EXPECT_EQ(maker.asked, (std::vector<std::string>{"Square", "Circle"}));
}

TEST(AppearanceSynth, DownOnlyAppearanceIsReplacedByANormalOne) {
  PdfFixture f = fixture::page_document(1);
  f.set(10, Object(printed_annot("Square").with("AP",
                                                Object(Dict().with("D", Object(ObjRef{11, 0}))))));
  f.set(11, Object(obj::Stream{Dict::typed("XObject").with("Subtype", name("Form")), {}}));
  f.objects.at(kPage0).as_dict()->set("Annots", Object(Array{Object(ObjRef{10, 0})}));
  const Bytes old = f.bytes();
  auto doc = open_document(old);
  ASSERT_TRUE(doc);
  FakeMaker maker;
  auto r = synthesize(*doc, maker);
  ASSERT_TRUE(r && *r);
  expect_one_update(old, **r);

  auto now = open_document(**r);
  ASSERT_TRUE(now);
  auto a = now->resolve_dict({10, 0});
  ASSERT_TRUE(a);
  const Dict* ap = a->get("AP")->as_dict();
  ASSERT_TRUE(ap);
  EXPECT_EQ(ap->size(), 1u);
  EXPECT_TRUE(normal_appearance(*now, *a));
}

TEST(AppearanceSynth, IndirectAnnotationsChangeWithoutThePage) {
  PdfFixture f = fixture::page_document(1);
  f.set(10, Object(printed_annot("Square")));
  f.set(11, Object(printed_annot("Square", {300, 300, 400, 400})));
  f.objects.at(kPage0).as_dict()->set("Annots",
                                      Object(Array{Object(ObjRef{10, 0}), Object(ObjRef{11, 0})}));
  const Bytes old = f.bytes();
  auto doc = open_document(old);
  ASSERT_TRUE(doc);
  FakeMaker maker;
  auto r = synthesize(*doc, maker);
  ASSERT_TRUE(r && *r);
  expect_one_update(old, **r);

  // Two annotation dictionaries under their own numbers and two new streams after the last
  // object of the file (12 is the next free number); the page stays as it was.
  EXPECT_EQ(appended_objects(old, **r), (std::set<std::uint32_t>{10, 11, 12, 13}));

  auto now = open_document(**r);
  ASSERT_TRUE(now);
  EXPECT_FALSE(now->was_repaired());
  std::set<std::uint32_t> streams;
  for (std::uint32_t n : {10u, 11u}) {
    auto a = now->resolve_dict({n, 0});
    ASSERT_TRUE(a);
    ASSERT_TRUE(normal_appearance(*now, *a)) << n;
    streams.insert(a->get("AP")->as_dict()->get("N")->as_ref()->num);
    EXPECT_EQ(a->get_name("Subtype"), "Square");  // the rest of the dictionary is kept
    EXPECT_TRUE(a->contains("Rect"));
  }
  EXPECT_EQ(streams, (std::set<std::uint32_t>{12, 13}));
  EXPECT_EQ(fixture::qpdf_check(**r), 0);
}

TEST(AppearanceSynth, DirectAnnotationRewritesThePageInOrder) {
  PdfFixture f = fixture::page_document(2);
  f.set(10, Object(printed_annot("Square")));
  f.set(11, Object(printed_annot("Link")));
  // The first page's /Annots is an indirect array.
  f.set(12,
        Object(Array{
            Object(ObjRef{10, 0}),
            Object(printed_annot("Highlight").with("QuadPoints", reals({1, 2, 3, 4, 5, 6, 7, 8}))),
            Object(ObjRef{11, 0}), Object(printed_annot("Popup"))}));
  f.objects.at(kPage0).as_dict()->set("Annots", Object(ObjRef{12, 0}));
  const Bytes old = f.bytes();
  auto doc = open_document(old);
  ASSERT_TRUE(doc);
  FakeMaker maker;
  auto r = synthesize(*doc, maker);
  ASSERT_TRUE(r && *r);
  expect_one_update(old, **r);
  EXPECT_EQ(maker.asked, (std::vector<std::string>{"Square", "Highlight"}));
  const auto written = appended_objects(old, **r);
  EXPECT_TRUE(written.contains(kPage0.num));
  EXPECT_TRUE(written.contains(10));
  EXPECT_FALSE(written.contains(12));  // the old array is left, no longer used
  EXPECT_FALSE(written.contains(5));   // the second page is untouched

  auto now = open_document(**r);
  ASSERT_TRUE(now);
  auto page = now->page_dict(0);
  ASSERT_TRUE(page);
  const Array* items = page->get("Annots")->as_array();
  ASSERT_TRUE(items);
  ASSERT_EQ(items->size(), 4u);
  EXPECT_EQ(*(*items)[0].as_ref(), (ObjRef{10, 0}));
  const Dict* highlight = (*items)[1].as_dict();
  ASSERT_TRUE(highlight);
  EXPECT_EQ(highlight->get_name("Subtype"), "Highlight");
  EXPECT_TRUE(normal_appearance(*now, *highlight));
  EXPECT_EQ(*(*items)[2].as_ref(), (ObjRef{11, 0}));
  const Dict* popup = (*items)[3].as_dict();
  ASSERT_TRUE(popup);
  EXPECT_FALSE(popup->contains("AP"));
  EXPECT_TRUE(page->contains("Contents"));  // the rest of the page is kept

  auto list = annot::page_annotations(*now, 0);
  ASSERT_EQ(list.size(), 4u);
  EXPECT_TRUE(list[0].has_appearance && list[1].has_appearance);
  EXPECT_EQ(fixture::qpdf_check(**r), 0);
}

TEST(AppearanceSynth, AnnotationListedTwiceGetsOneAppearance) {
  PdfFixture f = fixture::page_document(2);
  f.set(10, Object(printed_annot("Square")));
  f.objects.at(kPage0).as_dict()->set("Annots",
                                      Object(Array{Object(ObjRef{10, 0}), Object(ObjRef{10, 0})}));
  f.objects.at(ObjRef{5, 0}).as_dict()->set("Annots", Object(Array{Object(ObjRef{10, 0})}));
  const Bytes old = f.bytes();
  auto doc = open_document(old);
  ASSERT_TRUE(doc);
  FakeMaker maker;
  auto r = synthesize(*doc, maker);
  ASSERT_TRUE(r && *r);
  EXPECT_EQ(maker.asked.size(), 1u);
  EXPECT_EQ(appended_objects(old, **r), (std::set<std::uint32_t>{10, 11}));
}

TEST(AppearanceSynth, UnreadableItemsStayListed) {
  PdfFixture f = fixture::page_document(1);
  f.set(10, Object(printed_annot("Square")));
  f.objects.at(kPage0).as_dict()->set(
      "Annots", Object(Array{Object(ObjRef{40, 0}), Object(7), Object(printed_annot("Circle")),
                             Object(ObjRef{10, 0})}));
  const Bytes old = f.bytes();
  auto doc = open_document(old);
  ASSERT_TRUE(doc);
  FakeMaker maker;
  auto r = synthesize(*doc, maker);
  ASSERT_TRUE(r && *r);
  auto now = open_document(**r);
  ASSERT_TRUE(now);
  const auto page = now->page_dict(0);
  ASSERT_TRUE(page);
  const Array* items = page->get("Annots")->as_array();
  ASSERT_TRUE(items);
  ASSERT_EQ(items->size(), 4u);
  ASSERT_TRUE((*items)[0].as_ref());
  EXPECT_EQ(*(*items)[0].as_ref(), (ObjRef{40, 0}));
  EXPECT_EQ(*(*items)[1].as_int(), 7);
  EXPECT_TRUE(normal_appearance(*now, *(*items)[2].as_dict()));
  EXPECT_EQ(*(*items)[3].as_ref(), (ObjRef{10, 0}));
}

TEST(AppearanceSynth, EncryptedDocumentGetsAnEncryptedUpdate) {
  if (!fixture::have_program("qpdf")) GTEST_SKIP() << "qpdf is not installed";
  PdfFixture f = fixture::page_document(1);
  f.set(10, Object(printed_annot("Square")));
  f.objects.at(kPage0).as_dict()->set("Annots", Object(Array{Object(ObjRef{10, 0})}));
  const Bytes old = fixture::qpdf_transform(f.bytes(), {"--encrypt", "u", "o", "256", "--"});
  ASSERT_FALSE(old.empty());
  auto doc = Document::from_bytes(old, std::string("u"));
  ASSERT_TRUE(doc);
  const ObjRef square = *annot::page_annotations(*doc, 0).at(0).reference;
  FakeMaker maker;
  auto r = synthesize(*doc, maker);
  ASSERT_TRUE(r) << r.error().debug();
  ASSERT_TRUE(*r);
  expect_one_update(old, **r);
  EXPECT_EQ(fixture::qpdf_check(**r, "u"), 0);
  auto now = Document::from_bytes(**r, std::string("u"));
  ASSERT_TRUE(now);
  auto stream = normal_appearance(*now, *now->resolve_dict(square));
  ASSERT_TRUE(stream);
  auto data =
      now->stream_data(*now->resolve_dict(square)->get("AP")->as_dict()->get("N")->as_ref());
  ASSERT_TRUE(data);
  EXPECT_EQ(std::string(data->begin(), data->end()), "0 0 1 rg 0 0 10 10 re f\n");
}

// The parser finds the catalog by scanning; an update could not name it in a trailer, so the
// display copy is written whole and names it there.
TEST(AppearanceSynth, NoCatalogInTheTrailerIsNamedInAWholeFile) {
  PdfFixture f = fixture::page_document(1);
  f.set(10, Object(printed_annot("Square")));
  f.objects.at(kPage0).as_dict()->set("Annots", Object(Array{Object(ObjRef{10, 0})}));
  Bytes bytes = f.bytes();
  std::string s(bytes.begin(), bytes.end());
  const auto at = s.rfind("/Root");
  ASSERT_NE(at, std::string::npos);
  s.replace(at, 5, "/Rooo");
  bytes.assign(s.begin(), s.end());
  auto doc = Document::from_bytes(bytes);
  if (!doc) GTEST_SKIP() << "the parser does not open a file without a trailer catalog";
  FakeMaker maker;
  auto r = synthesize(*doc, maker);
  ASSERT_TRUE(r && *r) << (r ? "nothing made" : r.error().debug());
  auto now = Document::from_bytes(**r);
  ASSERT_TRUE(now);
  EXPECT_FALSE(now->was_repaired());
  EXPECT_EQ(now->trailer().root, (ObjRef{1, 0}));
  const auto square = now->resolve_dict(ObjRef{10, 0});
  ASSERT_TRUE(square);
  EXPECT_TRUE(normal_appearance(*now, *square));
}

// ---- with the real appearance generator -----------------------------------------------------

TEST(AppearanceSynth, StampGetsAFaceAndLineWithoutLGetsNothing) {
  PdfFixture stamp = fixture::page_document(1);
  stamp.set(10,
            Object(printed_annot("Stamp", {100, 100, 250, 150}).with("Name", name("Approved"))));
  stamp.objects.at(kPage0).as_dict()->set("Annots", Object(Array{Object(ObjRef{10, 0})}));
  auto doc = open_document(stamp.bytes());
  ASSERT_TRUE(doc);
  auto r = appearance::synthesize_missing(*doc);
  ASSERT_TRUE(r);
  ASSERT_TRUE(*r) << "no appearance was made for the stamp";
  auto now = open_document(**r);
  ASSERT_TRUE(now);
  EXPECT_TRUE(normal_appearance(*now, *now->resolve_dict({10, 0})));

  PdfFixture line = fixture::page_document(1);
  line.set(10, Object(printed_annot("Line")));
  line.objects.at(kPage0).as_dict()->set("Annots", Object(Array{Object(ObjRef{10, 0})}));
  auto ldoc = open_document(line.bytes());
  ASSERT_TRUE(ldoc);
  auto lr = appearance::synthesize_missing(*ldoc);
  ASSERT_TRUE(lr);
  EXPECT_FALSE(*lr);
}

// ---- end to end: renderers see the new appearances ------------------------------------------

// Grey levels of one page rendered at 72 dpi (one pixel per point).
struct SynthGray {
  int width = 0, height = 0;
  std::vector<std::uint8_t> pixels;
};

std::optional<SynthGray> read_pgm(const std::filesystem::path& path) {
  auto img = fixture::read_pnm(fixture::read_file(path));
  if (!img || img->channels != 1) return std::nullopt;
  return SynthGray{img->width, img->height, std::move(img->samples)};
}

// Flattens the real appearances into the page, hides whatever annotation is left and renders:
// a renderer that draws missing appearances on its own is thereby kept out of the picture.
std::optional<SynthGray> render_flattened(const Bytes& pdf) {
  fixture::TempFile in("in.pdf");
  in.write(pdf);
  const auto flat = in.folder() / "flat.pdf";
  const auto prefix = in.folder() / "page";
  if (fixture::run_program(
          {"qpdf", "--flatten-annotations=all", in.path().string(), flat.string()}) != 0)
    return std::nullopt;
  if (fixture::run_program({"pdftoppm", "-hide-annotations", "-r", "72", "-gray", "-singlefile",
                            flat.string(), prefix.string()}) != 0)
    return std::nullopt;
  return read_pgm(prefix.string() + ".pgm");
}

// Pixels darker than white inside the rectangle (user space of a 612 x 792 page), inset by 1.
int inked(const SynthGray& g, const std::array<double, 4>& r) {
  int n = 0;
  for (int y = static_cast<int>(792 - r[3]) + 1; y < static_cast<int>(792 - r[1]) - 1; ++y)
    for (int x = static_cast<int>(r[0]) + 1; x < static_cast<int>(r[2]) - 1; ++x)
      if (x >= 0 && y >= 0 && x < g.width && y < g.height &&
          g.pixels[static_cast<std::size_t>(y * g.width + x)] < 250)
        ++n;
  return n;
}

TEST(AppearanceSynth, MissingAppearancesBecomeVisibleInOneUpdate) {
  for (const char* tool : {"qpdf", "pdftoppm"})
    if (!fixture::have_program(tool)) GTEST_SKIP() << tool << " is not installed";

  PdfFixture f = fixture::page_document(1);
  const Object red = reals({1, 0, 0});
  f.set(10, Object(printed_annot("Square", {100, 600, 200, 700})
                       .with("C", red)
                       .with("IC", reals({0, 0, 1}))
                       .with("BS", Object(Dict().with("W", Object(3))))));
  f.set(11, Object(printed_annot("Circle", {300, 600, 400, 700})
                       .with("C", red)
                       .with("IC", reals({0, 1, 0}))));
  f.set(12, Object(printed_annot("Highlight", {100, 400, 300, 430})
                       .with("C", reals({1, 1, 0}))
                       .with("QuadPoints", reals({100, 430, 300, 430, 100, 400, 300, 400}))));
  f.set(13, Object(printed_annot("Ink", {350, 350, 500, 500})
                       .with("C", red)
                       .with("InkList", Object(Array{reals({360, 360, 490, 490, 360, 490})}))));
  f.set(14, Object(printed_annot("Line", {100, 200, 300, 260})
                       .with("C", red)
                       .with("L", reals({110, 230, 290, 230}))
                       .with("BS", Object(Dict().with("W", Object(4))))));
  f.objects.at(kPage0).as_dict()->set(
      "Annots",
      Object(
          Array{Object(ObjRef{10, 0}), Object(ObjRef{11, 0}), Object(ObjRef{12, 0}),
                Object(ObjRef{13, 0}),
                Object(printed_annot("Stamp", {350, 100, 550, 160}).with("Name", name("Draft")))}));
  const Bytes old = f.bytes();
  auto doc = open_document(old);
  ASSERT_TRUE(doc);
  const auto before = annot::page_annotations(*doc, 0);
  ASSERT_EQ(before.size(), 5u);

  auto r = appearance::synthesize_missing(*doc);
  ASSERT_TRUE(r) << r.error().debug();
  ASSERT_TRUE(*r);
  const Bytes& now = **r;
  expect_one_update(old, now);
  EXPECT_EQ(fixture::qpdf_check(now), 0);

  auto reopened = open_document(now);
  ASSERT_TRUE(reopened);
  EXPECT_FALSE(reopened->was_repaired());
  const auto after = annot::page_annotations(*reopened, 0);
  ASSERT_EQ(after.size(), 5u);
  auto page = reopened->page_dict(0);
  const Array* items = page->get("Annots")->as_array();
  ASSERT_TRUE(items);
  for (std::size_t i = 0; i < after.size(); ++i) {
    SCOPED_TRACE(after[i].subtype);
    EXPECT_TRUE(after[i].has_appearance);
    const Dict d = (*items)[i].as_ref() ? *reopened->resolve_dict(*(*items)[i].as_ref())
                                        : *(*items)[i].as_dict();
    EXPECT_TRUE(normal_appearance(*reopened, d));
  }

  auto plain = render_flattened(old);
  auto drawn = render_flattened(now);
  ASSERT_TRUE(plain && drawn);
  for (const auto& a : before) {
    SCOPED_TRACE(a.subtype);
    EXPECT_EQ(inked(*plain, a.rect), 0);
    EXPECT_GT(inked(*drawn, a.rect), 0);
  }
}

}  // namespace

// ---- a pass that reads on from the previous one ---------------------------------------------

namespace {

// Three pages: page 0 lists 10 (a square lacking an appearance) and 11 (a link); page 1 lists
// the array object 14 holding 12 (a square with one, 13); page 2 lists a direct circle lacking
// one.
PdfFixture memo_base() {
  PdfFixture f = fixture::page_document(3);
  f.set(10, Object(printed_annot("Square")));
  f.set(11, Object(printed_annot("Link")));
  f.set(12, Object(printed_annot("Square").with("AP", Object(Dict().with("N", Object(ObjRef{13, 0}))))));
  f.set(13, Object(obj::Stream{Dict::typed("XObject").with("Subtype", name("Form")), {}}));
  f.set(14, Object(Array{Object(ObjRef{12, 0})}));
  f.objects.at(kPage0).as_dict()->set("Annots", Object(Array{Object(ObjRef{10, 0}), Object(ObjRef{11, 0})}));
  f.objects.at(fixture::page_obj(1)).as_dict()->set("Annots", Object(ObjRef{14, 0}));
  f.objects.at(fixture::page_obj(2)).as_dict()->set("Annots", Object(Array{Object(printed_annot("Circle"))}));
  return f;
}

// Which annotation entries of which pages have a normal appearance in `doc`.
std::set<std::pair<std::size_t, std::size_t>> drawn_entries(const Document& doc) {
  std::set<std::pair<std::size_t, std::size_t>> out;
  for (std::size_t i = 0; i < doc.page_count(); ++i) {
    auto page = doc.page_dict(i);
    if (!page || !page->get("Annots")) continue;
    const Object list = doc.resolve(*page->get("Annots"));
    if (!list.as_array()) continue;
    for (std::size_t k = 0; k < list.as_array()->size(); ++k) {
      const Object entry = doc.resolve((*list.as_array())[k]);
      if (entry.as_dict() && normal_appearance(doc, *entry.as_dict())) out.insert({i, k});
    }
  }
  return out;
}

std::set<std::pair<std::size_t, std::size_t>> drawn_after(const Document& doc,
                                                          const std::expected<std::optional<Bytes>, Error>& r) {
  EXPECT_TRUE(r) << r.error().debug();
  if (!r || !*r) return drawn_entries(doc);
  auto now = doc.reload(**r);
  EXPECT_TRUE(now);
  return now ? drawn_entries(*now) : std::set<std::pair<std::size_t, std::size_t>>{};
}

struct MemoCase {
  const char* name;
  std::function<void(quorsel_core::edit::Edit&)> change;
};
void PrintTo(const MemoCase& c, std::ostream* os) { *os << c.name; }

class SynthesisReadsOn : public ::testing::TestWithParam<MemoCase> {};

// The pass over an edited version, given the memo of the pass before the edit, draws exactly
// what a pass over everything draws.
TEST_P(SynthesisReadsOn, DrawsWhatAFullPassDraws) {
  auto base = open_document(memo_base().bytes());
  ASSERT_TRUE(base);
  appearance::SynthesisMemo memo;
  FakeMaker first;
  ASSERT_TRUE(appearance::synthesize_missing_with(*base, [&](const Dict& d) { return first(d); }, &memo));
  EXPECT_EQ(memo.doc, base->id());
  EXPECT_EQ(memo.listed, (std::vector<ObjRef>{{10, 0}, {11, 0}, {12, 0}}));
  EXPECT_EQ(memo.needing, (std::vector<ObjRef>{{10, 0}}));
  EXPECT_EQ(memo.direct_pages, (std::vector<ObjRef>{fixture::page_obj(2)}));

  auto bytes = quorsel_core::edit::apply(*base, [&](quorsel_core::edit::Edit& e) -> std::expected<void, Error> {
    GetParam().change(e);
    return {};
  });
  ASSERT_TRUE(bytes);
  auto edited = base->reload(*bytes);
  ASSERT_TRUE(edited);
  ASSERT_NE(edited->lineage(), nullptr);

  FakeMaker everything, on;
  const auto full = synthesize(*edited, everything);
  const auto read_on = appearance::synthesize_missing_with(*edited, [&](const Dict& d) { return on(d); }, &memo);
  EXPECT_EQ(drawn_after(*edited, read_on), drawn_after(*edited, full));
  std::sort(everything.asked.begin(), everything.asked.end());
  std::sort(on.asked.begin(), on.asked.end());
  EXPECT_EQ(on.asked, everything.asked);

  // The memo now describes the edited version as a pass of its own would.
  appearance::SynthesisMemo own;
  FakeMaker again;
  ASSERT_TRUE(appearance::synthesize_missing_with(*edited, [&](const Dict& d) { return again(d); }, &own));
  EXPECT_EQ(memo.doc, edited->id());
  EXPECT_EQ(memo.needing, own.needing);
  EXPECT_EQ(memo.direct_pages, own.direct_pages);
  EXPECT_TRUE(std::includes(memo.listed.begin(), memo.listed.end(), own.listed.begin(), own.listed.end()));
}

void retitle(quorsel_core::edit::Edit& e) {
  const std::vector<std::pair<std::string, std::optional<std::string>>> title{{"Title", std::string("t")}};
  e.set_info(title);
}

Object square_lacking(std::vector<double> rect) { return Object(printed_annot("Square", std::move(rect))); }

INSTANTIATE_TEST_SUITE_P(
    AppearanceSynth, SynthesisReadsOn,
    ::testing::Values(
        MemoCase{"NewAnnotationOnAPage",
                 [](quorsel_core::edit::Edit& e) {
                   e.update().set(ObjRef{20, 0}, square_lacking({300, 300, 350, 350}));
                   auto page = e.dict(kPage0);
                   page->set("Annots", Object(Array{Object(ObjRef{10, 0}), Object(ObjRef{11, 0}), Object(ObjRef{20, 0})}));
                   e.update().set(kPage0, Object(std::move(*page)));
                 }},
        MemoCase{"AppearanceTakenFromAnAnnotationAlone",
                 [](quorsel_core::edit::Edit& e) { e.update().set(ObjRef{12, 0}, square_lacking({1, 1, 9, 9})); }},
        MemoCase{"AppearanceGivenToOneThatLackedIt",
                 [](quorsel_core::edit::Edit& e) {
                   e.update().set(ObjRef{10, 0}, Object(printed_annot("Square").with(
                                                     "AP", Object(Dict().with("N", Object(ObjRef{13, 0}))))));
                 }},
        MemoCase{"AnnotsArrayObjectGrows",
                 [](quorsel_core::edit::Edit& e) {
                   e.update().set(ObjRef{21, 0}, Object(printed_annot("Circle")));
                   e.update().set(ObjRef{14, 0}, Object(Array{Object(ObjRef{12, 0}), Object(ObjRef{21, 0})}));
                 }},
        MemoCase{"NothingNearTheAnnotations",
                 [](quorsel_core::edit::Edit& e) { retitle(e); }},
        MemoCase{"PageDeleted",
                 [](quorsel_core::edit::Edit& e) {
                   e.update().set(ObjRef{2, 0}, Object(Dict::typed("Pages")
                                                           .with("Kids", Array{Object(kPage0), Object(fixture::page_obj(2))})
                                                           .with("Count", 2)));
                 }}),
    [](const ::testing::TestParamInfo<MemoCase>& info) { return std::string(info.param.name); });

// What did not change is taken from the memo, not read again; a memo of another document is
// not taken at all.
TEST(AppearanceSynth, MemoSpeaksForWhatDidNotChangeAndOnlyForItsOwnDocument) {
  auto base = open_document(memo_base().bytes());
  ASSERT_TRUE(base);
  appearance::SynthesisMemo memo;
  FakeMaker first;
  ASSERT_TRUE(appearance::synthesize_missing_with(*base, [&](const Dict& d) { return first(d); }, &memo));
  ASSERT_EQ(first.asked, (std::vector<std::string>{"Square", "Circle"}));
  auto bytes = quorsel_core::edit::apply(*base, [](quorsel_core::edit::Edit& e) -> std::expected<void, Error> {
    retitle(e);
    return {};
  });
  ASSERT_TRUE(bytes);
  auto edited = base->reload(*bytes);
  ASSERT_TRUE(edited);

  // A memo that says square 10 needs nothing: the unchanged square is not looked at again,
  // while the direct circle (drawn only by rewriting its page) is.
  appearance::SynthesisMemo trusted = memo;
  trusted.needing.clear();
  FakeMaker on;
  ASSERT_TRUE(appearance::synthesize_missing_with(*edited, [&](const Dict& d) { return on(d); }, &trusted));
  EXPECT_EQ(on.asked, (std::vector<std::string>{"Circle"}));

  appearance::SynthesisMemo foreign = memo;
  foreign.needing.clear();
  foreign.doc = base->id() + 1000;
  FakeMaker full;
  ASSERT_TRUE(appearance::synthesize_missing_with(*edited, [&](const Dict& d) { return full(d); }, &foreign));
  EXPECT_EQ(full.asked, (std::vector<std::string>{"Square", "Circle"}));
  EXPECT_EQ(foreign.doc, edited->id());
}

}  // namespace
