#include "core/organize/page_tools.h"

#include <gtest/gtest.h>

#include <cmath>
#include <expected>
#include <optional>
#include <ostream>
#include <set>
#include <string>
#include <vector>

#include "core/document/document.h"
#include "core/write/edit.h"
#include "pdf_fixture.h"

namespace quorsel_core::pagetools {
namespace {

using document::Document;
using edit::Edit;
using obj::Array;
using obj::Dict;
using obj::Object;
using obj::ObjRef;
using testing::PdfFixture;

Object ref(std::uint32_t num) {
  return Object(ObjRef{num, 0});
}
Object reals(std::initializer_list<double> l) {
  Array a;
  for (double d : l) a.emplace_back(d);
  return Object(std::move(a));
}
Object ints(std::initializer_list<std::int64_t> l) {
  Array a;
  for (std::int64_t i : l) a.emplace_back(i);
  return Object(std::move(a));
}

// The step's result opened again; it must pass qpdf --check and open without repair.
template <class Step>
std::optional<Document> run(const Document& doc, Step&& step) {
  auto bytes = edit::apply(doc, step);
  if (!bytes) {
    ADD_FAILURE() << bytes.error().debug();
    return std::nullopt;
  }
  EXPECT_EQ(fixture::qpdf_check(*bytes), 0);
  auto out = doc.reload(std::move(*bytes));
  if (!out) {
    ADD_FAILURE() << out.error().debug();
    return std::nullopt;
  }
  EXPECT_FALSE(out->was_repaired());
  return std::move(*out);
}

std::string text_of(const Document& doc, const Object& stream_ref) {
  auto data = doc.stream_data(*stream_ref.as_ref());
  return data ? std::string(data->begin(), data->end()) : "?";
}

// The content text of the page's first stream: "Page 2" and so on.
std::string label(const Document& doc, std::size_t i) {
  const auto page = doc.page_dict(i);
  const Object* c = page->get("Contents");
  const Object& first = c->as_array() ? c->as_array()->front() : *c;
  const std::string text = text_of(doc, first);
  const auto open = text.find('('), close = text.find(')');
  return open == std::string::npos ? text : text.substr(open + 1, close - open - 1);
}

std::vector<std::string> labels(const Document& doc) {
  std::vector<std::string> out;
  for (std::size_t i = 0; i < doc.page_count(); ++i) out.push_back(label(doc, i));
  return out;
}

// ---------------------------------------------------------------- small helpers

struct BoxCase {
  const char* label;
  Object value;
  std::optional<obj::Rect> expected;
};

void PrintTo(const BoxCase& c, std::ostream* os) {
  *os << c.label;
}

class PageBoxTest : public ::testing::TestWithParam<BoxCase> {};

TEST_P(PageBoxTest, FourNumbersNormalised) {
  const Dict d = Dict().with("MediaBox", GetParam().value);
  const auto got = page_box(d, "MediaBox");
  ASSERT_EQ(got.has_value(), GetParam().expected.has_value());
  if (!got) return;
  EXPECT_EQ(got->x0, GetParam().expected->x0);
  EXPECT_EQ(got->y0, GetParam().expected->y0);
  EXPECT_EQ(got->x1, GetParam().expected->x1);
  EXPECT_EQ(got->y1, GetParam().expected->y1);
}

INSTANTIATE_TEST_SUITE_P(
    Boxes, PageBoxTest,
    ::testing::Values(BoxCase{"plain", ints({0, 0, 612, 792}), obj::Rect{0, 0, 612, 792}},
                      BoxCase{"swapped_corners", ints({612, 792, 0, 0}), obj::Rect{0, 0, 612, 792}},
                      BoxCase{"mixed_reals", Object(Array{Object(10.5), Object(0), Object(-3), Object(4)}),
                              obj::Rect{-3, 0, 10.5, 4}},
                      BoxCase{"other_elements_ignored", Object(Array{Object(0), Object::name("x"), Object(0), Object(1),
                                                                     Object(2)}),
                              obj::Rect{0, 0, 1, 2}},
                      BoxCase{"three_numbers", ints({0, 0, 612}), std::nullopt},
                      BoxCase{"five_numbers", ints({0, 0, 612, 792, 10}), std::nullopt},
                      BoxCase{"reference", ref(4), std::nullopt}),
    [](const auto& info) { return std::string(info.param.label); });

TEST(PageBox, MissingKeyGivesNothing) {
  EXPECT_FALSE(page_box(Dict(), "CropBox"));
}

TEST(Num, FourDecimalsTrimmed) {
  const std::vector<std::pair<double, std::string>> cases = {
      {612, "612"},   {0.5, "0.5"},  {1.23456, "1.2346"}, {-0.00001, "-0"},           {2.00004, "2"},
      {0.00001, "0"}, {-8.5, "-8.5"}, {1e6, "1000000"},   {std::nan(""), "0"}, {-HUGE_VAL, "0"}};
  for (const auto& [value, text] : cases) EXPECT_EQ(num(value), text) << value;
}

TEST(ResolveArrayAndCurrentAnnots, FollowTheEditFirst) {
  PdfFixture f = testing::page_document(1);
  const ObjRef annot = f.add(Object(Dict::typed("Annot").with("Subtype", Object::name("Text"))));
  const ObjRef list = f.add(Object(Array{Object(annot), Object(Dict()), Object(annot)}));
  f.objects.at(ObjRef{3, 0}).as_dict()->set("Annots", Object(list));
  auto opened = testing::open_for_edit(f);
  ASSERT_TRUE(opened.edit);
  Edit& e = *opened.edit;
  EXPECT_EQ(resolve_array(e, Object(list)).size(), 3u);
  EXPECT_EQ(resolve_array(e, ints({1, 2})).size(), 2u);
  EXPECT_TRUE(resolve_array(e, Object(annot)).empty());
  EXPECT_TRUE(resolve_array(e, Object(7)).empty());
  EXPECT_EQ(current_annots(e, ObjRef{3, 0}), (std::vector<ObjRef>{annot, annot}));
  // A pending version of the list is what counts.
  e.update().set(list, Object(Array{Object(annot)}));
  EXPECT_EQ(current_annots(e, ObjRef{3, 0}), (std::vector<ObjRef>{annot}));
  EXPECT_TRUE(current_annots(e, ObjRef{99, 0}).empty());
}

// ---------------------------------------------------------------- transform_annotation

TEST(TransformAnnotation, MapsGeometryAndScalesBorderWidth) {
  Dict a = Dict()
               .with("Rect", ints({0, 0, 10, 10}))
               .with("QuadPoints", ints({0, 0, 1, 1, 7}))
               .with("L", ints({1, 2, 3, 4}))
               .with("InkList", Object(Array{ints({1, 1}), Object(3)}))
               .with("BS", Object(Dict().with("W", Object(1))))
               .with("Border", ints({0, 0, 1}));
  transform_annotation(a, {2, 0, 0, 2, 10, 10});
  EXPECT_EQ(*a.get("Rect"), reals({10, 10, 30, 30}));
  EXPECT_EQ(*a.get("QuadPoints"), Object(Array{Object(10.0), Object(10.0), Object(12.0), Object(12.0), Object(7.0)}));
  EXPECT_EQ(*a.get("L"), reals({12, 14, 16, 18}));
  EXPECT_EQ(*a.get("InkList"), Object(Array{reals({12, 12}), Object(Array{})}));
  EXPECT_EQ(*a.get("BS")->as_dict()->get("W"), Object(2.0));
  EXPECT_EQ(*a.get("Border"), ints({0, 0, 1}));

  Dict moved = Dict().with("Rect", ints({0, 0, 10, 10})).with("BS", Object(Dict().with("W", Object(1))));
  transform_annotation(moved, {1, 0, 0, 1, 5, 5});
  EXPECT_EQ(*moved.get("Rect"), reals({5, 5, 15, 15}));
  EXPECT_EQ(*moved.get("BS")->as_dict()->get("W"), Object(1));
}

// ---------------------------------------------------------------- resize_pages

struct ResizeCase {
  const char* label;
  obj::Rect media;
  std::optional<std::int64_t> rotate;
  bool keep_size;
  double width, height;
  std::string prefix;     // the first content stream
  Object expected_media;  // as read back
};

void PrintTo(const ResizeCase& c, std::ostream* os) {
  *os << c.label;
}

class ResizePagesTest : public ::testing::TestWithParam<ResizeCase> {};

TEST_P(ResizePagesTest, FitsAndCentresTheContent) {
  const ResizeCase& c = GetParam();
  PdfFixture f = testing::page_document(2, c.media);
  Dict& page = *f.objects.at(ObjRef{3, 0}).as_dict();
  if (c.rotate) page.set("Rotate", Object(*c.rotate));
  page.set("CropBox", Object::rect(c.media));
  page.set("TrimBox", Object::rect(c.media));
  auto doc = testing::open_document(f);
  ASSERT_TRUE(doc);
  auto out = run(*doc, [&](Edit& e) { return resize_pages(e, std::vector<std::size_t>{0}, c.keep_size, c.width, c.height); });
  ASSERT_TRUE(out);
  const Dict resized = *out->page_dict(0);
  const Array& contents = *resized.get("Contents")->as_array();
  ASSERT_EQ(contents.size(), 3u);
  EXPECT_EQ(text_of(*out, contents[0]), c.prefix);
  EXPECT_EQ(contents[1], ref(4));  // the single stream reference, kept between the two
  EXPECT_EQ(text_of(*out, contents[2]), "\nQ\n");
  EXPECT_EQ(*resized.get("MediaBox"), c.expected_media);
  EXPECT_FALSE(resized.contains("CropBox"));
  EXPECT_FALSE(resized.contains("TrimBox"));
  // The other page is untouched.
  EXPECT_EQ(*out->page_dict(1)->get("Contents"), ref(6));
}

INSTANTIATE_TEST_SUITE_P(
    Sizes, ResizePagesTest,
    ::testing::Values(
        ResizeCase{"letter_to_a4", {0, 0, 612, 792}, std::nullopt, false, 595, 842, "q 0.9722 0 0 0.9722 0 36 cm\n",
                   ints({0, 0, 595, 842})},
        ResizeCase{"keep_size_only_centres", {0, 0, 612, 792}, std::nullopt, true, 595, 842,
                   "q 1 0 0 1 -8.5 25 cm\n", ints({0, 0, 595, 842})},
        ResizeCase{"offset_box_shifted_back", {100, 100, 200, 300}, std::nullopt, false, 400, 400,
                   "q 2 0 0 2 -100 -200 cm\n", ints({0, 0, 400, 400})},
        ResizeCase{"quarter_turn_swaps_the_target", {0, 0, 612, 792}, 90, false, 300, 500,
                   "q 0.3788 0 0 0.3788 134.0909 0 cm\n", ints({0, 0, 500, 300})},
        ResizeCase{"empty_box_keeps_scale_one", {0, 0, 0, 0}, std::nullopt, false, 300, 400,
                   "q 1 0 0 1 150 200 cm\n", ints({0, 0, 300, 400})}),
    [](const auto& info) { return std::string(info.param.label); });

TEST(ResizePages, InheritedBoxAnnotationsAndBadIndex) {
  PdfFixture f = testing::page_document(1);
  Dict& page = *f.objects.at(ObjRef{3, 0}).as_dict();
  page.remove("MediaBox");
  f.objects.at(ObjRef{2, 0}).as_dict()->set("MediaBox", Object::rect({0, 0, 100, 100}));
  const ObjRef note = f.add(Object(Dict::typed("Annot")
                                       .with("Subtype", Object::name("Square"))
                                       .with("Rect", Object::rect({0, 0, 10, 10}))
                                       .with("BS", Object(Dict().with("W", Object(1))))));
  page.set("Annots", Object(Array{Object(note)}));
  page.set("Contents", Object(Array{ref(4)}));
  auto doc = testing::open_document(f);
  ASSERT_TRUE(doc);
  auto out = run(*doc, [](Edit& e) { return resize_pages(e, std::vector<std::size_t>{0}, false, 200, 200); });
  ASSERT_TRUE(out);
  const Dict resized = *out->page_dict(0);
  EXPECT_EQ(*resized.get("MediaBox"), ints({0, 0, 200, 200}));
  EXPECT_EQ(resized.get("Contents")->as_array()->size(), 3u);
  EXPECT_EQ(*resized.get("Parent"), ref(2));
  const Object moved = out->resolve(ref(note.num));
  EXPECT_EQ(*moved.as_dict()->get("Rect"), ints({0, 0, 20, 20}));
  EXPECT_EQ(*moved.as_dict()->get("BS")->as_dict()->get("W"), Object(2));

  auto bad = edit::apply(*doc, [](Edit& e) { return resize_pages(e, std::vector<std::size_t>{0, 1}, false, 1, 1); });
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error(), Error::no_such_page(1));
}

// ---------------------------------------------------------------- duplicate_pages

TEST(DuplicatePages, CopiesFollowTheirPagesAndIndicesAreReturned) {
  struct Case {
    std::size_t pages;
    std::vector<std::size_t> chosen;
    std::size_t copies;
    std::vector<std::size_t> indices;
    std::vector<std::string> order;
  };
  const std::vector<Case> cases = {
      {3, {1}, 2, {2, 3}, {"Page 1", "Page 2", "Page 2", "Page 2", "Page 3"}},
      {3, {2, 0, 0, 9}, 1, {1, 4}, {"Page 1", "Page 1", "Page 2", "Page 3", "Page 3"}},
      {2, {1}, 0, {2}, {"Page 1", "Page 2", "Page 2"}},
  };
  for (const Case& c : cases) {
    auto doc = testing::open_document(testing::page_document(c.pages));
    ASSERT_TRUE(doc);
    std::vector<std::size_t> got;
    auto out = run(*doc, [&](Edit& e) -> std::expected<void, Error> {
      auto r = duplicate_pages(e, c.chosen, c.copies);
      if (!r) return std::unexpected(r.error());
      got = *r;
      return {};
    });
    ASSERT_TRUE(out);
    EXPECT_EQ(got, c.indices);
    EXPECT_EQ(labels(*out), c.order);
    // Copies share the content stream of their page.
    for (std::size_t i : c.indices)
      EXPECT_EQ(*out->page_dict(i)->get("Contents"), *out->page_dict(i - 1)->get("Contents"));
  }
}

// One page with a text field whose widget is the field itself, and a sticky note with a pop-up.
struct AnnotatedPage {
  PdfFixture f = testing::page_document(1);
  ObjRef field, note, popup;

  AnnotatedPage() {
    field = f.add(Object(Dict::typed("Annot")
                             .with("Subtype", Object::name("Widget"))
                             .with("FT", Object::name("Tx"))
                             .with("T", Object::string("name"))
                             .with("V", Object::string("Ann"))
                             .with("Rect", Object::rect({10, 10, 110, 30}))
                             .with("DA", Object::string("/Helv 12 Tf 0 g"))
                             .with("AA", Object(Dict()
                                                    .with("K", Object(Dict().with("S", Object::name("JavaScript"))))
                                                    .with("E", Object(Dict().with("S", Object::name("JavaScript"))))))
                             .with("P", ref(3))));
    note = f.add(Object(Dict::typed("Annot")
                            .with("Subtype", Object::name("Text"))
                            .with("Rect", Object::rect({200, 200, 220, 220}))
                            .with("NM", Object::string("note-1"))
                            .with("StructParent", Object(4))));
    popup = f.add(Object(Dict::typed("Annot")
                             .with("Subtype", Object::name("Popup"))
                             .with("Parent", Object(note))
                             .with("Rect", Object::rect({220, 100, 320, 200}))));
    f.objects.at(note).as_dict()->set("Popup", Object(popup));
    f.objects.at(ObjRef{3, 0}).as_dict()->set("Annots", Object(Array{Object(field), Object(note), Object(popup)}));
    f.objects.at(ObjRef{1, 0}).as_dict()->set(
        "AcroForm", Object(Dict().with("Fields", Object(Array{Object(field)})).with("DA", Object::string("/Helv 0 Tf 0 g"))));
  }
};

TEST(DuplicatePages, SplitsMergedFieldSoBothCopiesAreWidgetsOfIt) {
  AnnotatedPage a;
  auto doc = testing::open_document(a.f);
  ASSERT_TRUE(doc);
  auto out = run(*doc, [](Edit& e) -> std::expected<void, Error> {
    auto r = duplicate_pages(e, std::vector<std::size_t>{0}, 1);
    if (!r) return std::unexpected(r.error());
    return {};
  });
  ASSERT_TRUE(out);
  ASSERT_EQ(out->page_count(), 2u);

  const Dict field = *out->resolve_dict(a.field);
  EXPECT_EQ(*field.get("T"), Object::string("name"));
  EXPECT_EQ(*field.get("DA"), Object::string("/Helv 12 Tf 0 g"));
  EXPECT_FALSE(field.contains("Rect"));
  EXPECT_EQ(*field.get("AA"), Object(Dict().with("K", Object(Dict().with("S", Object::name("JavaScript"))))));
  const Array& kids = *field.get("Kids")->as_array();
  ASSERT_EQ(kids.size(), 2u);

  const Dict original_page = *out->page_dict(0), copy_page = *out->page_dict(1);
  for (std::size_t k = 0; k < 2; ++k) {
    const Dict widget = *out->resolve_dict(*kids[k].as_ref());
    EXPECT_EQ(widget.get_name("Subtype"), "Widget");
    EXPECT_EQ(*widget.get("Parent"), Object(a.field));
    EXPECT_FALSE(widget.contains("T"));
    EXPECT_EQ(*widget.get("DA"), Object::string("/Helv 12 Tf 0 g"));
    EXPECT_EQ(*widget.get("AA"), Object(Dict().with("E", Object(Dict().with("S", Object::name("JavaScript"))))));
    EXPECT_EQ(*widget.get("P"), Object(*out->page_ref(k)));
    const Array& annots = *(k == 0 ? original_page : copy_page).get("Annots")->as_array();
    EXPECT_EQ(annots[0], kids[k]);
  }
}

TEST(DuplicatePages, CopiedNoteGetsItsOwnPopupAndName) {
  AnnotatedPage a;
  auto doc = testing::open_document(a.f);
  ASSERT_TRUE(doc);
  auto out = run(*doc, [](Edit& e) -> std::expected<void, Error> {
    auto r = duplicate_pages(e, std::vector<std::size_t>{0}, 2);
    if (!r) return std::unexpected(r.error());
    return {};
  });
  ASSERT_TRUE(out);
  ASSERT_EQ(out->page_count(), 3u);
  std::set<std::string> names;
  for (std::size_t p = 1; p < 3; ++p) {
    const auto page = out->page_dict(p);
    const Array& annots = *page->get("Annots")->as_array();
    ASSERT_EQ(annots.size(), 3u);  // widget, note, then the recreated pop-up
    const ObjRef note = *annots[1].as_ref(), popup = *annots[2].as_ref();
    EXPECT_NE(note, a.note);
    EXPECT_NE(popup, a.popup);
    const Dict n = *out->resolve_dict(note), pu = *out->resolve_dict(popup);
    EXPECT_EQ(*n.get("Popup"), Object(popup));
    EXPECT_EQ(*n.get("P"), Object(*out->page_ref(p)));
    EXPECT_FALSE(n.contains("StructParent"));
    EXPECT_EQ(*pu.get("Parent"), Object(note));
    EXPECT_EQ(*pu.get("P"), Object(*out->page_ref(p)));
    const std::string nm = *n.get("NM")->as_string();
    EXPECT_TRUE(nm.starts_with("quorsel-")) << nm;
    names.insert(nm);
  }
  EXPECT_EQ(names.size(), 2u);
  // The source note keeps its own name and pop-up.
  const Dict source = *out->resolve_dict(a.note);
  EXPECT_EQ(*source.get("NM"), Object::string("note-1"));
  EXPECT_EQ(*source.get("Popup"), Object(a.popup));
  // Three widgets of one field now.
  EXPECT_EQ(out->resolve_dict(a.field)->get("Kids")->as_array()->size(), 3u);
}

// ---------------------------------------------------------------- assemble and interleave

// A document whose page i shows "<prefix> i+1".
std::optional<Document> named_pages(std::size_t count, const std::string& prefix) {
  PdfFixture f = testing::page_document(count);
  for (std::uint32_t i = 0; i < count; ++i) {
    const std::string text = "BT /F1 12 Tf 72 720 Td (" + prefix + " " + std::to_string(i + 1) + ") Tj ET";
    f.set(4 + 2 * i, Object(obj::Stream{Dict(), obj::Bytes(text.begin(), text.end())}));
  }
  return testing::open_document(f);
}

TEST(Interleave, AlternatesFrontsAndBacks) {
  struct Case {
    std::size_t fronts, backs;
    bool reverse;
    std::vector<std::string> order;
  };
  const std::vector<Case> cases = {
      {3, 3, true, {"F 1", "B 3", "F 2", "B 2", "F 3", "B 1"}},
      {3, 3, false, {"F 1", "B 1", "F 2", "B 2", "F 3", "B 3"}},
      {3, 1, true, {"F 1", "B 1", "F 2", "F 3"}},
      {1, 3, false, {"F 1", "B 1", "B 2", "B 3"}},
  };
  for (const Case& c : cases) {
    auto front = named_pages(c.fronts, "F"), back = named_pages(c.backs, "B");
    ASSERT_TRUE(front && back);
    auto bytes = interleave(*front, *back, c.reverse);
    ASSERT_TRUE(bytes) << bytes.error().debug();
    EXPECT_EQ(fixture::qpdf_check(*bytes), 0);
    auto out = Document::from_bytes(std::move(*bytes));
    ASSERT_TRUE(out);
    EXPECT_FALSE(out->was_repaired());
    EXPECT_EQ(labels(*out), c.order);
  }
}

TEST(Assemble, PageUsedTwiceAndRefusals) {
  auto a = named_pages(2, "A"), b = named_pages(2, "B");
  ASSERT_TRUE(a && b);
  const std::vector<Document> docs{*a, *b};
  using Order = std::vector<std::pair<std::size_t, std::size_t>>;
  auto bytes = assemble(docs, Order{{1, 1}, {0, 0}, {1, 1}});
  ASSERT_TRUE(bytes) << bytes.error().debug();
  EXPECT_EQ(fixture::qpdf_check(*bytes), 0);
  auto out = Document::from_bytes(std::move(*bytes));
  ASSERT_TRUE(out);
  EXPECT_EQ(labels(*out), (std::vector<std::string>{"B 2", "A 1", "B 2"}));

  auto no_doc = assemble(docs, Order{{0, 0}, {2, 0}});
  ASSERT_FALSE(no_doc);
  EXPECT_EQ(no_doc.error(), Error::unsupported("no such document"));
  auto no_page = assemble(docs, Order{{1, 5}});
  ASSERT_FALSE(no_page);
  EXPECT_EQ(no_page.error(), Error::no_such_page(5));
}

}  // namespace
}  // namespace quorsel_core::pagetools
