// The page-mark primitives on small generated pages: display space, placeholders, where new
// streams go in /Contents, how resources are added and named, and taking marks off again.

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "core/marks/headers.h"
#include "core/marks/marks.h"
#include "core/marks/watermarks.h"
#include "core/text/metrics.h"
#include "pdf_fixture.h"

namespace {

namespace edit = quorsel_core::edit;
namespace fixture = quorsel_core::testing;
namespace metrics = quorsel_core::metrics;
namespace obj = quorsel_core::obj;
namespace pagemarks = quorsel_core::pagemarks;
using obj::Array;
using obj::Dict;
using obj::Object;
using obj::ObjRef;
using pagemarks::DisplaySpace;
using quorsel_core::Error;

// --- display_space ------------------------------------------------------------------------

struct SpaceCase {
  const char* name;
  Dict page;
  DisplaySpace expected;
};

Dict boxed(Object rotate, Array media = {Object(10), Object(20), Object(110), Object(220)}) {
  Dict d = Dict::typed("Page").with("MediaBox", Object(std::move(media)));
  if (!rotate.is_null()) d.set("Rotate", std::move(rotate));
  return d;
}

TEST(DisplaySpace, FollowsRotationAndVisibleBox) {
  // MediaBox 10 20 110 220: w 100, h 200.
  const std::vector<SpaceCase> cases = {
      {"rotate 0", boxed(Object(0)), {100, 200, {1, 0, 0, 1, 10, 20}}},
      {"rotate 90", boxed(Object(90)), {200, 100, {0, 1, -1, 0, 110, 20}}},
      {"rotate 180", boxed(Object(180)), {100, 200, {-1, 0, 0, -1, 110, 220}}},
      {"rotate 270", boxed(Object(270)), {200, 100, {0, -1, 1, 0, 10, 220}}},
      {"rotate -90 is 270", boxed(Object(-90)), {200, 100, {0, -1, 1, 0, 10, 220}}},
      {"rotate 45 is upright", boxed(Object(45)), {100, 200, {1, 0, 0, 1, 10, 20}}},
      {"rotate 90.7 is 90", boxed(Object(90.7)), {200, 100, {0, 1, -1, 0, 110, 20}}},
      {"rotate 450 is 90", boxed(Object(450)), {200, 100, {0, 1, -1, 0, 110, 20}}},
      {"corners given reversed", boxed(Object(), {Object(110), Object(220), Object(10.0), Object(20)}),
       {100, 200, {1, 0, 0, 1, 10, 20}}},
      {"crop box wins", boxed(Object()).with("CropBox", Object(Array{Object(0), Object(0), Object(50), Object(60)})),
       {50, 60, {1, 0, 0, 1, 0, 0}}},
      {"three-number crop box falls back", boxed(Object()).with("CropBox", Object(Array{Object(0), Object(0), Object(50)})),
       {100, 200, {1, 0, 0, 1, 10, 20}}},
      {"non-numbers skipped", boxed(Object(), {Object(10), Object::name("x"), Object(20), Object(110), Object(220)}),
       {100, 200, {1, 0, 0, 1, 10, 20}}},
      {"no boxes", Dict::typed("Page"), {612, 792, {1, 0, 0, 1, 0, 0}}},
  };
  for (const SpaceCase& c : cases) EXPECT_EQ(pagemarks::display_space(c.page), c.expected) << c.name;
}

// --- substitute ---------------------------------------------------------------------------

TEST(Substitute, FillsPlaceholders) {
  const pagemarks::Bates padded{"", "", 1, 6};
  const pagemarks::Bates abc{"ABC-", "-X", 100, 4};
  const pagemarks::Bates short_digits{"", "", 123456, 2};
  struct Case {
    const char* text;
    std::uint64_t page;
    std::uint64_t pages;
    const pagemarks::Bates* bates;
    const char* expected;
  };
  const std::vector<Case> cases = {
      {"Page <<page>> of <<pages>>", 3, 10, nullptr, "Page 3 of 10"},
      {"<<pages>><<page>>", 1, 12, nullptr, "121"},
      {"on <<date>>", 1, 1, nullptr, "on 2026-01-31"},
      {"<<bates>>", 1, 1, nullptr, "<<bates>>"},
      {"<<bates>>", 1, 1, &padded, "000001"},
      {"<<bates>>", 12, 20, &padded, "000012"},
      {"<<bates>>", 0, 20, &padded, "000001"},
      {"[<<bates>>]", 2, 2, &abc, "[ABC-0101-X]"},
      {"<<bates>>", 1, 1, &short_digits, "123456"},
      {"<< page >> <<Page>> (x)", 4, 4, nullptr, "<< page >> <<Page>> (x)"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(pagemarks::substitute_on(c.text, c.page, c.pages, c.bates, "2026-01-31"), c.expected) << c.text;
  // The live date has the YYYY-MM-DD shape.
  const std::string today = pagemarks::substitute("<<date>>", 1, 1, nullptr);
  ASSERT_EQ(today.size(), 10u);
  EXPECT_EQ(today[4], '-');
  EXPECT_EQ(today[7], '-');
}

// --- add_content --------------------------------------------------------------------------

std::string data_of(const edit::Edit& e, const Object& entry) {
  const ObjRef* r = entry.as_ref();
  if (!r) return "<direct>";
  auto d = pagemarks::stream_data(e.document(), e, *r);
  return d ? std::string(d->begin(), d->end()) : "<unreadable>";
}

// /Contents of page 0 as letters: o opening wrap, c closing wrap, m mark, e edit stream, and
// the page's own streams as P.
std::string layout(const edit::Edit& e, ObjRef page) {
  std::string out;
  for (const Object& entry : pagemarks::content_refs(*e.dict(page))) {
    switch (pagemarks::stream_kind(e, entry)) {
      case pagemarks::StreamKind::Mark: out += 'm'; break;
      case pagemarks::StreamKind::OpeningWrap: out += 'o'; break;
      case pagemarks::StreamKind::ClosingWrap: out += 'c'; break;
      case pagemarks::StreamKind::Edit: out += 'e'; break;
      case pagemarks::StreamKind::Other: out += 'P'; break;
    }
  }
  return out;
}

struct WrapStep {
  bool before = false;
  bool after = false;
};

struct MarksContentCase {
  const char* name;
  int contents;  // 0: single reference, 1: missing, 2: two-stream array
  std::vector<WrapStep> steps;
  const char* expected;
};

TEST(AddContent, PlacesMarksAndWraps) {
  const std::vector<MarksContentCase> cases = {
      {"on top of a single reference", 0, {{false, true}}, "oPcm"},
      {"on top of nothing", 1, {{false, true}}, "ocm"},
      {"two on top share the wraps", 0, {{false, true}, {false, true}}, "oPcmm"},
      {"behind adds no wraps", 0, {{true, false}}, "mP"},
      {"behind goes in front of earlier behind marks", 2, {{true, false}, {true, false}}, "mmPP"},
      {"on top after behind marks wraps only the own content", 2, {{true, false}, {false, true}}, "moPPcm"},
      {"a behind mark first: the page is no longer wrapped", 0, {{false, true}, {true, false}, {false, true}},
       "mooPcmcm"},
      {"both at once", 0, {{true, true}}, "moPcm"},
      {"neither", 0, {{false, false}}, "P"},
  };
  for (const MarksContentCase& c : cases) {
    auto f = fixture::page_document(1);
    if (c.contents == 1) f.objects[ObjRef{3, 0}].as_dict()->remove("Contents");
    if (c.contents == 2) {
      const ObjRef extra = f.add(Object(obj::Stream{Dict(), obj::Bytes{'q', ' ', 'Q'}}));
      f.objects[ObjRef{3, 0}].as_dict()->set("Contents", Object(Array{Object(ObjRef{4, 0}), Object(extra)}));
    }
    auto o = fixture::open_for_edit(f);
    ASSERT_TRUE(o.edit) << c.name;
    for (const WrapStep& s : c.steps) {
      auto r = pagemarks::add_content(*o.edit, ObjRef{3, 0}, s.before ? std::optional<std::string_view>("0 g")
                                                                      : std::nullopt,
                                      s.after ? std::optional<std::string_view>("1 g") : std::nullopt);
      ASSERT_TRUE(r) << c.name;
    }
    EXPECT_EQ(layout(*o.edit, ObjRef{3, 0}), c.expected) << c.name;
    // Contents is always an array once written.
    EXPECT_TRUE(o.edit->dict(ObjRef{3, 0})->get("Contents")->as_array()) << c.name;
  }
}

TEST(AddContent, WritesTheStreamsAsDescribed) {
  auto o = fixture::open_for_edit(fixture::page_document(1));
  ASSERT_TRUE(o.edit);
  const std::uint32_t next = o.edit->update().next_free();
  ASSERT_TRUE(pagemarks::add_content(*o.edit, ObjRef{3, 0}, std::string_view("0 g"), std::string_view("1 g")));
  const Array contents = *o.edit->dict(ObjRef{3, 0})->get("Contents")->as_array();
  ASSERT_EQ(contents.size(), 5u);
  // Numbered in the order: behind mark, opening wrap, closing wrap, mark on top.
  EXPECT_EQ(contents[0], Object(ObjRef{next, 0}));
  EXPECT_EQ(contents[1], Object(ObjRef{next + 1, 0}));
  EXPECT_EQ(contents[2], Object(ObjRef{4, 0}));
  EXPECT_EQ(contents[3], Object(ObjRef{next + 2, 0}));
  EXPECT_EQ(contents[4], Object(ObjRef{next + 3, 0}));
  EXPECT_EQ(data_of(*o.edit, contents[0]), "% quorsel-mark\n0 g");
  EXPECT_EQ(data_of(*o.edit, contents[1]), "q % quorsel-wrap\n");
  EXPECT_EQ(data_of(*o.edit, contents[3]), "Q % quorsel-wrap\n");
  EXPECT_EQ(data_of(*o.edit, contents[4]), "% quorsel-mark\n1 g");
  const Object* stored = o.edit->update().get(ObjRef{next, 0});
  ASSERT_TRUE(stored && stored->as_stream());
  EXPECT_EQ(stored->as_stream()->dict.get_name("Filter"), "FlateDecode");
}

// The wraps make up for a q or Q the page's own content leaves unmatched.
TEST(AddContent, WrapsBalanceTheOwnContent) {
  struct Case {
    const char* content;
    const char* opening;
    const char* closing;
  };
  const std::vector<Case> cases = {
      {"q 1 0 0 1 5 5 cm Q", "q % quorsel-wrap\n", "Q % quorsel-wrap\n"},
      {"2 0 0 2 0 0 cm q 0 g", "q % quorsel-wrap\n", "Q % quorsel-wrap\nQ\n"},
      {"Q 2 0 0 2 0 0 cm", "q % quorsel-wrap\nq\n", "Q % quorsel-wrap\n"},
      {"Q Q q q q (Q) Tj", "q % quorsel-wrap\nq\nq\n", "Q % quorsel-wrap\nQ\nQ\nQ\n"},
  };
  for (const Case& c : cases) {
    auto f = fixture::page_document(1);
    const std::string text = c.content;
    f.set(4, Object(obj::Stream{Dict(), obj::Bytes(text.begin(), text.end())}));
    auto o = fixture::open_for_edit(f);
    ASSERT_TRUE(o.edit);
    ASSERT_TRUE(pagemarks::add_content(*o.edit, ObjRef{3, 0}, std::nullopt, std::string_view("0 g")));
    const Array contents = *o.edit->dict(ObjRef{3, 0})->get("Contents")->as_array();
    ASSERT_EQ(contents.size(), 4u) << c.content;
    EXPECT_EQ(data_of(*o.edit, contents[0]), c.opening) << c.content;
    EXPECT_EQ(data_of(*o.edit, contents[2]), c.closing) << c.content;
    EXPECT_EQ(layout(*o.edit, ObjRef{3, 0}), "oPcm") << c.content;
  }
}

TEST(AddContent, UnreadablePageFails) {
  auto f = fixture::page_document(1);
  auto o = fixture::open_for_edit(f);
  ASSERT_TRUE(o.edit);
  auto r = pagemarks::add_content(*o.edit, ObjRef{99, 0}, std::nullopt, std::string_view("0 g"));
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind(), Error::Kind::Malformed);
  EXPECT_EQ(o.edit->update().pending_count(), 0u);
}

// --- add_resource -------------------------------------------------------------------------

// Pages 3 and 5 under node 2; node 2 carries the resources unless `own` keeps them on page 3.
fixture::PdfFixture inherited(bool by_reference) {
  auto f = fixture::page_document(2);
  for (std::uint32_t p : {3u, 5u}) f.objects[ObjRef{p, 0}].as_dict()->remove("Resources");
  const Dict res = Dict().with("Font", Object(Dict().with("F1", Object(ObjRef{7, 0}))));
  Dict& node = *f.objects[ObjRef{2, 0}].as_dict();
  if (by_reference) node.set("Resources", Object(f.add(Object(res))));
  else node.set("Resources", Object(res));
  return f;
}

TEST(AddResource, InheritedDirectResourcesBecomeThePagesOwn) {
  auto o = fixture::open_for_edit(inherited(false));
  ASSERT_TRUE(o.edit);
  ASSERT_TRUE(pagemarks::add_resource(*o.edit, ObjRef{3, 0}, "Font", "QrsHelv", Object::name("x")));
  const Dict page = *o.edit->dict(ObjRef{3, 0});
  const Dict* fonts = page.get("Resources")->as_dict()->get("Font")->as_dict();
  EXPECT_EQ(*fonts->get("F1"), Object(ObjRef{7, 0}));
  EXPECT_EQ(*fonts->get("QrsHelv"), Object::name("x"));
  EXPECT_EQ(page.entries().back().key, "Parent");
  EXPECT_EQ(*page.get("Parent"), Object(ObjRef{2, 0}));
  // The other page and the node stay as they were.
  EXPECT_FALSE(o.edit->update().get(ObjRef{5, 0}));
  EXPECT_FALSE(o.edit->update().get(ObjRef{2, 0}));
}

TEST(AddResource, SharedResourcesByReferenceGainTheEntry) {
  for (const bool pending_first : {false, true}) {
    auto f = inherited(true);
    const ObjRef res{8, 0};
    auto o = fixture::open_for_edit(f);
    ASSERT_TRUE(o.edit);
    if (pending_first) {
      // Another change stored the page first, without resources of its own.
      Dict page = *o.edit->dict(ObjRef{3, 0});
      page.set("UserUnit", Object(1));
      o.edit->update().set(ObjRef{3, 0}, Object(std::move(page)));
    }
    ASSERT_TRUE(pagemarks::add_resource(*o.edit, ObjRef{3, 0}, "ExtGState", "QrsGS", Object(ObjRef{9, 0})));
    const Dict page = *o.edit->dict(ObjRef{3, 0});
    EXPECT_EQ(*page.get("Resources"), Object(res)) << pending_first;
    EXPECT_EQ(page.entries().back().key, "Parent");
    EXPECT_EQ(page.contains("UserUnit"), pending_first);
    const Dict shared = *o.edit->dict(res);
    EXPECT_EQ(*shared.get("ExtGState")->as_dict()->get("QrsGS"), Object(ObjRef{9, 0}));
    EXPECT_TRUE(shared.get("Font")->as_dict()->get("F1"));
  }
}

TEST(AddResource, ReplacesANameInItsPlaceAndFollowsCategoryReferences) {
  auto f = fixture::page_document(1);
  const ObjRef fonts = f.add(Object(Dict().with("A", Object(1)).with("B", Object(2))));
  f.objects[ObjRef{3, 0}].as_dict()->set("Resources", Object(Dict().with("Font", Object(fonts))));
  auto o = fixture::open_for_edit(f);
  ASSERT_TRUE(o.edit);
  ASSERT_TRUE(pagemarks::add_resource(*o.edit, ObjRef{3, 0}, "Font", "A", Object(3)));
  const Dict page = *o.edit->dict(ObjRef{3, 0});
  const Dict* cat = page.get("Resources")->as_dict()->get("Font")->as_dict();
  ASSERT_TRUE(cat);
  ASSERT_EQ(cat->size(), 2u);
  EXPECT_EQ(cat->entries()[0].key, "A");
  EXPECT_EQ(*cat->get("A"), Object(3));
  auto r = pagemarks::add_resource(*o.edit, ObjRef{99, 0}, "Font", "A", Object(3));
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind(), Error::Kind::Malformed);
}

// A name is reused only where it is absent or already holds the same value.
TEST(FreeName, TakesTheFirstNameFreeOnEveryPage) {
  auto f = fixture::page_document(2);
  Dict& fonts3 = *f.objects[ObjRef{3, 0}].as_dict()->get_mut("Resources")->as_dict()->get_mut("Font")->as_dict();
  fonts3.set("QrsHF", Object(1));
  Dict& fonts5 = *f.objects[ObjRef{5, 0}].as_dict()->get_mut("Resources")->as_dict()->get_mut("Font")->as_dict();
  fonts5.set("QrsHF2", Object(2));
  fonts5.set("Same", Object::name("v"));
  auto o = fixture::open_for_edit(f);
  ASSERT_TRUE(o.edit);
  const std::vector<ObjRef> both = {ObjRef{3, 0}, ObjRef{5, 0}};
  const std::vector<ObjRef> second = {ObjRef{5, 0}};
  const Object v = Object::name("v");
  const Object one(1);
  EXPECT_EQ(pagemarks::free_name(*o.edit, both, "Font", "QrsHF", nullptr), "QrsHF3");
  EXPECT_EQ(pagemarks::free_name(*o.edit, second, "Font", "QrsHF", nullptr), "QrsHF");
  EXPECT_EQ(pagemarks::free_name(*o.edit, both, "Font", "QrsHF", &one), "QrsHF");
  EXPECT_EQ(pagemarks::free_name(*o.edit, both, "Font", "QrsHF2", &one), "QrsHF22");
  EXPECT_EQ(pagemarks::free_name(*o.edit, std::vector<ObjRef>{ObjRef{3, 0}}, "Font", "QrsHF", &one), "QrsHF");
  EXPECT_EQ(pagemarks::free_name(*o.edit, both, "Font", "Same", &v), "Same");
  EXPECT_EQ(pagemarks::free_name(*o.edit, both, "Font", "Same", nullptr), "Same2");
  EXPECT_EQ(pagemarks::free_name(*o.edit, both, "XObject", "QrsHF", nullptr), "QrsHF");
}

// --- the mark writers' operators ----------------------------------------------------------

std::string last_mark(const edit::Edit& e, ObjRef page) {
  const auto entries = pagemarks::content_refs(*e.dict(page));
  return data_of(e, entries.back());
}

TEST(HeaderFooter, WritesTheFooterLineAsDescribed) {
  auto o = fixture::open_for_edit(fixture::page_document(5));
  ASSERT_TRUE(o.edit);
  pagemarks::HeaderFooter hf;
  hf.footer[1] = "Page <<page>> of <<pages>>";
  hf.font_size = 9;
  hf.bottom_margin = 36;
  const std::vector<std::size_t> second = {1};
  ASSERT_TRUE(pagemarks::header_footer(*o.edit, hf, second));
  const double tw = metrics::StdFont(metrics::StdFont::Helvetica).text_width("Page 2 of 5", 9);
  const std::string expected = "% quorsel-mark\n/Artifact <</Type /Pagination /Subtype /Header>> BDC q 1 0 0 1 0 0 cm 0 0 0 rg\n"
                               "BT /QrsHelv 9 Tf " + pagemarks::num((612 - tw) * 0.5) + " 36 Td (Page 2 of 5) Tj ET\nQ EMC\n";
  EXPECT_EQ(last_mark(*o.edit, ObjRef{5, 0}), expected);
  EXPECT_FALSE(o.edit->update().get(ObjRef{3, 0}));
  const Dict page = *o.edit->dict(ObjRef{5, 0});
  const Dict* fonts = page.get("Resources")->as_dict()->get("Font")->as_dict();
  const ObjRef* helv = fonts->get("QrsHelv")->as_ref();
  ASSERT_TRUE(helv);
  EXPECT_EQ(o.edit->dict(*helv)->get_name("BaseFont"), "Helvetica");
  // A second header finds the same font under the name and keeps using it.
  ASSERT_TRUE(pagemarks::header_footer(*o.edit, hf, second));
  EXPECT_NE(last_mark(*o.edit, ObjRef{5, 0}).find("BT /QrsHelv 9 Tf"), std::string::npos);
}

TEST(HeaderFooter, NumbersPagesAndChecksIndices) {
  auto f = fixture::page_document(3);
  auto o = fixture::open_for_edit(f);
  ASSERT_TRUE(o.edit);
  pagemarks::HeaderFooter hf;
  hf.header[0] = "<<page>>/<<pages>>";
  hf.first_page_number = 5;
  // Page 0 twice: two marks.
  const std::vector<std::size_t> pages = {0, 0};
  ASSERT_TRUE(pagemarks::header_footer(*o.edit, hf, pages));
  EXPECT_EQ(layout(*o.edit, ObjRef{3, 0}), "oPcmm");
  EXPECT_NE(last_mark(*o.edit, ObjRef{3, 0}).find("(5/7) Tj"), std::string::npos);

  // All texts blank: the bracket alone.
  pagemarks::HeaderFooter none;
  none.header[1] = "  ";
  const std::vector<std::size_t> third = {2};
  ASSERT_TRUE(pagemarks::header_footer(*o.edit, none, third));
  EXPECT_EQ(last_mark(*o.edit, ObjRef{7, 0}),
            "% quorsel-mark\n/Artifact <</Type /Pagination /Subtype /Header>> BDC q 1 0 0 1 0 0 cm 0 0 0 rg\nQ EMC\n");

  // A bad index fails before anything is stored.
  auto fresh = fixture::open_for_edit(f);
  const std::vector<std::size_t> bad = {0, 3};
  auto r = pagemarks::header_footer(*fresh.edit, hf, bad);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind(), Error::Kind::NoSuchPage);
  EXPECT_FALSE(fresh.edit->update().get(ObjRef{3, 0}));
}

TEST(Watermark, WritesTurnAndSize) {
  auto o = fixture::open_for_edit(fixture::page_document(1));
  ASSERT_TRUE(o.edit);
  pagemarks::Watermark wm;
  wm.source = pagemarks::WatermarkText{"AB"};
  wm.rotation = 0;
  wm.scale = 0.6;
  wm.behind = true;
  ASSERT_TRUE(pagemarks::watermark(*o.edit, wm, {}));
  const auto entries = pagemarks::content_refs(*o.edit->dict(ObjRef{3, 0}));
  ASSERT_EQ(layout(*o.edit, ObjRef{3, 0}), "mP");
  const std::string mark = data_of(*o.edit, entries.front());
  EXPECT_NE(mark.find("/Subtype /Watermark>> BDC q 1 0 0 1 0 0 cm /QrsGS gs 1 0 0 1 306 396 cm 1 0 0 1 0 0 cm\n"),
            std::string::npos)
      << mark;
  const double w1 = metrics::StdFont(metrics::StdFont::HelveticaBold).text_width("AB", 1);
  EXPECT_NE(mark.find("BT /QrsWMHelv " + pagemarks::num(0.6 * 612 / w1) + " Tf"), std::string::npos) << mark;

  // An empty text with a scale gets the largest size.
  wm.source = pagemarks::WatermarkText{""};
  wm.rotation = 90;
  ASSERT_TRUE(pagemarks::watermark(*o.edit, wm, {}));
  const std::string second = data_of(*o.edit, pagemarks::content_refs(*o.edit->dict(ObjRef{3, 0})).front());
  EXPECT_NE(second.find("/QrsGS2 gs 1 0 0 1 306 396 cm 0.00000000000000006123233995736766 1 -1 0.00000000000000006123233995736766 0 0 cm"), std::string::npos) << second;
  EXPECT_NE(second.find("BT /QrsWMHelv 400 Tf"), std::string::npos) << second;

  // A picture whose pixels do not fit its size is refused.
  wm.source = pagemarks::WatermarkImage{{1, 2, 3}, 2, 1, {}};
  auto r = pagemarks::watermark(*o.edit, wm, {});
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind(), Error::Kind::Malformed);
}

TEST(Background, MarksEveryPageBehindInTurn) {
  auto f = fixture::page_document(2);
  auto o = fixture::open_for_edit(f);
  ASSERT_TRUE(o.edit);
  ASSERT_TRUE(pagemarks::background(*o.edit, {0.5, 0.25, 1, 0.75}, {}));
  for (const ObjRef page : {ObjRef{3, 0}, ObjRef{5, 0}}) {
    ASSERT_EQ(layout(*o.edit, page), "mP");
    EXPECT_EQ(data_of(*o.edit, pagemarks::content_refs(*o.edit->dict(page)).front()),
              "% quorsel-mark\n/Artifact <</Type /Pagination /Subtype /Background>> BDC q 1 0 0 1 0 0 cm "
              "/QrsBGGS gs 0.5 0.25 1 rg 0 0 612 792 re f Q EMC\n");
  }
  // Unlike the other marks, pages before a bad index stay marked in the edit.
  auto fresh = fixture::open_for_edit(f);
  const std::vector<std::size_t> bad = {1, 2};
  auto r = pagemarks::background(*fresh.edit, {}, bad);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind(), Error::Kind::NoSuchPage);
  EXPECT_EQ(layout(*fresh.edit, ObjRef{5, 0}), "mP");
}

// --- remove -------------------------------------------------------------------------------

TEST(Remove, TakesOffOneKindAndTheWrapsWhenNoMarkIsLeft) {
  auto f = fixture::page_document(1);
  auto o = fixture::open_for_edit(f);
  ASSERT_TRUE(o.edit);
  pagemarks::HeaderFooter hf;
  hf.header[1] = "Head";
  pagemarks::Watermark wm;
  wm.source = pagemarks::WatermarkText{"Draft"};
  ASSERT_TRUE(pagemarks::header_footer(*o.edit, hf, {}));
  ASSERT_TRUE(pagemarks::watermark(*o.edit, wm, {}));
  ASSERT_EQ(layout(*o.edit, ObjRef{3, 0}), "oPcmm");
  EXPECT_EQ(pagemarks::remove(*o.edit, "Background"), 0u);
  EXPECT_EQ(layout(*o.edit, ObjRef{3, 0}), "oPcmm");
  EXPECT_EQ(pagemarks::remove(*o.edit, "Header"), 1u);
  EXPECT_EQ(layout(*o.edit, ObjRef{3, 0}), "oPcm");
  EXPECT_EQ(pagemarks::remove(*o.edit, "Watermark"), 1u);
  EXPECT_EQ(*o.edit->dict(ObjRef{3, 0})->get("Contents"), Object(Array{Object(ObjRef{4, 0})}));
}

TEST(Remove, KeepsWrapsWhileAnEditStreamFollows) {
  auto f = fixture::page_document(1);
  const std::string edit_text = "% quorsel-edit\nBT ET";
  const ObjRef edited = f.add(Object(obj::Stream{Dict(), obj::Bytes(edit_text.begin(), edit_text.end())}));
  auto o = fixture::open_for_edit(f);
  ASSERT_TRUE(o.edit);
  ASSERT_TRUE(pagemarks::add_content(*o.edit, ObjRef{3, 0}, std::nullopt, std::string_view(
      "/Artifact <</Type /Pagination /Subtype /Header>> BDC EMC")));
  // The content editor's stream sits after the closing wrap, before the mark.
  Dict page = *o.edit->dict(ObjRef{3, 0});
  Array contents = *page.get("Contents")->as_array();
  contents.insert(contents.begin() + 3, Object(edited));
  page.set("Contents", Object(contents));
  o.edit->update().set(ObjRef{3, 0}, Object(page));
  ASSERT_EQ(layout(*o.edit, ObjRef{3, 0}), "oPcem");
  EXPECT_EQ(pagemarks::remove(*o.edit, "Header"), 1u);
  EXPECT_EQ(layout(*o.edit, ObjRef{3, 0}), "oPce");
}

TEST(Remove, MatchesTheKindOnlyInTheArtifactLine) {
  auto o = fixture::open_for_edit(fixture::page_document(1));
  ASSERT_TRUE(o.edit);
  pagemarks::HeaderFooter hf;
  hf.header[0] = "/Subtype /Watermark>>";
  ASSERT_TRUE(pagemarks::header_footer(*o.edit, hf, {}));
  EXPECT_EQ(pagemarks::remove(*o.edit, "Watermark"), 0u);
  EXPECT_EQ(layout(*o.edit, ObjRef{3, 0}), "oPcm");
  EXPECT_EQ(pagemarks::remove(*o.edit, "Header"), 1u);
}

TEST(Remove, LeavesPagesWithoutMarksAlone) {
  auto f = fixture::page_document(2);
  // A stream of other software that merely starts like ours is no mark.
  const std::string foreign = "% quorsel-mar";
  f.set(6, Object(obj::Stream{Dict(), obj::Bytes(foreign.begin(), foreign.end())}));
  auto o = fixture::open_for_edit(f);
  ASSERT_TRUE(o.edit);
  EXPECT_EQ(pagemarks::remove(*o.edit, "Header"), 0u);
  EXPECT_EQ(o.edit->update().pending_count(), 0u);
  // Wraps left without a mark go, even for a kind that matches nothing.
  ASSERT_TRUE(pagemarks::add_content(*o.edit, ObjRef{3, 0}, std::nullopt, std::string_view("0 g")));
  Dict page = *o.edit->dict(ObjRef{3, 0});
  Array contents = *page.get("Contents")->as_array();
  contents.pop_back();
  page.set("Contents", Object(contents));
  o.edit->update().set(ObjRef{3, 0}, Object(page));
  EXPECT_EQ(pagemarks::remove(*o.edit, "Nothing"), 0u);
  EXPECT_EQ(layout(*o.edit, ObjRef{3, 0}), "P");
}

}  // namespace
