#include "core/organize/page_ops.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <expected>
#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <variant>
#include <vector>

#include "core/document/document.h"
#include "core/organize/organize.h"
#include "core/syntax/try.h"
#include "core/write/edit.h"
#include "object_shorthand.h"
#include "pdf_fixture.h"

namespace quorsel_core::organize {
namespace {

using document::Document;
using edit::Edit;
using obj::Array;
using obj::Dict;
using obj::Object;
using obj::ObjRef;
using testing::PdfFixture;
using testing::ref;

// Runs the step in one edit and opens the result, which must also pass qpdf --check and open
// without repair.
std::expected<Document, Error> run(const Document& doc, const std::function<std::expected<void, Error>(Edit&)>& step) {
  auto bytes = edit::apply(doc, step);
  if (!bytes) return std::unexpected(bytes.error());
  EXPECT_EQ(fixture::qpdf_check(*bytes), 0);
  auto out = doc.reload(std::move(*bytes));
  if (!out) {
    ADD_FAILURE() << "result does not open: " << out.error().debug();
    return std::unexpected(out.error());
  }
  EXPECT_FALSE(out->was_repaired());
  return out;
}

// What page i shows: its content text ("Page 3" for the third page of page_document), "" for a
// page without content.
std::string label(const Document& doc, std::size_t i) {
  auto page = doc.page_dict(i);
  const Object* c = page ? page->get("Contents") : nullptr;
  if (!c) return "";
  const Object* first = c;
  if (const Array* a = c->as_array()) first = a->empty() ? nullptr : &a->front();
  if (!first || !first->as_ref()) return "?";
  auto data = doc.stream_data(*first->as_ref());
  if (!data) return "?";
  const std::string text(data->begin(), data->end());
  const auto open = text.find('('), close = text.find(')');
  return open == std::string::npos || close == std::string::npos ? text : text.substr(open + 1, close - open - 1);
}

// The labels as 1-based page numbers of page_document: {3, 1, 2} for "Page 3", "Page 1", "Page 2".
std::vector<int> order(const Document& doc) {
  std::vector<int> out;
  for (std::size_t i = 0; i < doc.page_count(); ++i) {
    const std::string l = label(doc, i);
    out.push_back(l.starts_with("Page ") ? std::stoi(l.substr(5)) : 0);
  }
  return out;
}

// The page tree as the operations leave it: one root holding every page directly.
void expect_flat_tree(const Document& doc) {
  const auto root = doc.owned(ObjRef{2, 0});
  ASSERT_TRUE(root && root->as_dict());
  const Dict& tree = *root->as_dict();
  EXPECT_EQ(tree.size(), 3u) << obj::debug(tree);
  EXPECT_EQ(tree.get_name("Type"), "Pages");
  EXPECT_EQ(*tree.get("Count"), Object(static_cast<std::int64_t>(doc.page_count())));
  const Array* kids = tree.get("Kids")->as_array();
  ASSERT_NE(kids, nullptr);
  ASSERT_EQ(kids->size(), doc.page_count());
  for (std::size_t i = 0; i < kids->size(); ++i) {
    EXPECT_EQ((*kids)[i], Object(*doc.page_ref(i)));
    EXPECT_EQ(*doc.page_dict(i)->get("Parent"), ref(2));
  }
}

// ---------------------------------------------------------------- order of pages

using Outcome = std::variant<std::vector<int>, Error>;

struct OrderCase {
  const char* label;
  std::size_t pages;
  std::function<std::expected<void, Error>(Edit&)> op;
  Outcome expected;
};

void PrintTo(const OrderCase& c, std::ostream* os) {
  *os << c.label;
}

std::vector<std::size_t> v(std::initializer_list<std::size_t> l) {
  return l;
}

class PageOrderTest : public ::testing::TestWithParam<OrderCase> {};

TEST_P(PageOrderTest, GivesTheOrderOrRefuses) {
  const OrderCase& c = GetParam();
  auto doc = testing::open_document(testing::page_document(c.pages));
  ASSERT_TRUE(doc);
  auto out = run(*doc, c.op);
  if (const auto* want = std::get_if<std::vector<int>>(&c.expected)) {
    ASSERT_TRUE(out) << out.error().debug();
    EXPECT_EQ(order(*out), *want);
    expect_flat_tree(*out);
  } else {
    ASSERT_FALSE(out);
    EXPECT_EQ(out.error(), std::get<Error>(c.expected)) << out.error().debug();
  }
}

const Error kKeepOne = Error::unsupported("a document must keep at least one page");
const Error kEveryPage = Error::unsupported("the new order must contain every page exactly once");

INSTANTIATE_TEST_SUITE_P(
    Reorder, PageOrderTest,
    ::testing::Values(
        OrderCase{"permutation", 3, [](Edit& e) { return reorder_pages(e, v({2, 0, 1})); }, std::vector{3, 1, 2}},
        OrderCase{"repeat_after_every_page", 3, [](Edit& e) { return reorder_pages(e, v({2, 2, 0, 1})); },
                  std::vector{3, 1, 2}},
        OrderCase{"missing_page", 3, [](Edit& e) { return reorder_pages(e, v({0, 1})); }, kEveryPage},
        OrderCase{"outside_instead_of_a_page", 3, [](Edit& e) { return reorder_pages(e, v({0, 1, 3})); },
                  kEveryPage}),
    [](const auto& info) { return std::string(info.param.label); });

INSTANTIATE_TEST_SUITE_P(
    Move, PageOrderTest,
    ::testing::Values(
        OrderCase{"one_page_forward", 5, [](Edit& e) { return move_pages(e, v({0}), 2); }, std::vector{2, 3, 1, 4, 5}},
        OrderCase{"block_in_document_order", 5, [](Edit& e) { return move_pages(e, v({3, 1}), 0); },
                  std::vector{2, 4, 1, 3, 5}},
        OrderCase{"beyond_the_end_appends", 5, [](Edit& e) { return move_pages(e, v({0, 1}), 99); },
                  std::vector{3, 4, 5, 1, 2}}),
    [](const auto& info) { return std::string(info.param.label); });

INSTANTIATE_TEST_SUITE_P(
    SwapReverse, PageOrderTest,
    ::testing::Values(
        OrderCase{"reverse_some", 5, [](Edit& e) { return pagetools::reverse_pages(e, v({1, 3, 4})); },
                  std::vector{1, 5, 3, 4, 2}},
        OrderCase{"reverse_unsorted_repeated_outside", 5,
                  [](Edit& e) { return pagetools::reverse_pages(e, v({4, 1, 1, 9, 3})); }, std::vector{1, 5, 3, 4, 2}},
        OrderCase{"reverse_all", 4, [](Edit& e) { return pagetools::reverse_pages(e, {}); }, std::vector{4, 3, 2, 1}},
        OrderCase{"swap", 5, [](Edit& e) { return pagetools::swap_pages(e, 0, 4); }, std::vector{5, 2, 3, 4, 1}},
        OrderCase{"swap_with_itself", 3, [](Edit& e) { return pagetools::swap_pages(e, 1, 1); }, std::vector{1, 2, 3}},
        OrderCase{"swap_outside_names_larger", 3, [](Edit& e) { return pagetools::swap_pages(e, 7, 1); },
                  Error::no_such_page(7)}),
    [](const auto& info) { return std::string(info.param.label); });

INSTANTIATE_TEST_SUITE_P(
    Delete, PageOrderTest,
    ::testing::Values(
        OrderCase{"some", 5, [](Edit& e) { return delete_pages(e, v({1, 1, 3})); }, std::vector{1, 3, 5}},
        OrderCase{"outside_only", 3, [](Edit& e) { return delete_pages(e, v({5})); }, std::vector{1, 2, 3}},
        OrderCase{"every_page", 2, [](Edit& e) { return delete_pages(e, v({0, 1})); }, kKeepOne}),
    [](const auto& info) { return std::string(info.param.label); });

// Steps after the first in one edit count pages as the earlier steps left them.
INSTANTIATE_TEST_SUITE_P(
    SeveralInOneEdit, PageOrderTest,
    ::testing::Values(
        OrderCase{"reverse_then_delete_first", 4,
                  [](Edit& e) -> std::expected<void, Error> {
                    TRY(pagetools::reverse_pages(e, {}));
                    return delete_pages(e, v({0}));
                  },
                  std::vector{3, 2, 1}},
        OrderCase{"blank_at_end_then_moved_to_front", 3,
                  [](Edit& e) -> std::expected<void, Error> {
                    TRY(insert_blank(e, 2, 1, 100, 100));
                    return move_pages(e, v({3}), 0);
                  },
                  std::vector{0, 1, 2, 3}},
        OrderCase{"two_swaps", 3,
                  [](Edit& e) -> std::expected<void, Error> {
                    TRY(pagetools::swap_pages(e, 0, 2));
                    return pagetools::swap_pages(e, 0, 1);
                  },
                  std::vector{2, 3, 1}},
        OrderCase{"delete_then_index_past_the_new_end", 3,
                  [](Edit& e) -> std::expected<void, Error> {
                    TRY(delete_pages(e, v({0})));
                    return pagetools::swap_pages(e, 0, 2);
                  },
                  Error::no_such_page(2)}),
    [](const auto& info) { return std::string(info.param.label); });

TEST(SeveralInOneEdit, RotateAndCropFindThePageAnEarlierStepMoved) {
  auto doc = testing::open_document(testing::page_document(3));
  ASSERT_TRUE(doc);
  auto out = run(*doc, [](Edit& e) -> std::expected<void, Error> {
    TRY(pagetools::reverse_pages(e, {}));
    TRY(rotate_pages(e, v({0}), 90));
    return crop_pages(e, v({2}), obj::Rect{0, 0, 50, 60});
  });
  ASSERT_TRUE(out) << out.error().debug();
  EXPECT_EQ(order(*out), (std::vector{3, 2, 1}));
  EXPECT_EQ(out->page(0)->rotation, 90);
  EXPECT_EQ(out->page(1)->rotation, 0);
  EXPECT_EQ(out->page(2)->rotation, 0);
  EXPECT_TRUE(out->page_dict(2)->contains("CropBox"));
  EXPECT_FALSE(out->page_dict(0)->contains("CropBox"));
}

// ---------------------------------------------------------------- page tree rewrite

TEST(RewritePageTree, FlattensNestedTreeAndMovesInheritedAttributesOntoPages) {
  // Root 2 (Rotate 90, MediaBox) -> middle 20 (Resources) -> pages 3 and 5; page 7 directly.
  PdfFixture f = testing::page_document(3);
  f.set(2, Object(Dict::typed("Pages")
                      .with("Kids", Object(Array{ref(20), ref(7)}))
                      .with("Count", Object(3))
                      .with("Rotate", Object(90))
                      .with("MediaBox", Object::rect({0, 0, 200, 300}))));
  f.set(20, Object(Dict::typed("Pages")
                      .with("Parent", ref(2))
                      .with("Kids", Object(Array{ref(3), ref(5)}))
                      .with("Count", Object(2))
                      .with("Resources", Object(Dict().with("Font", Object(Dict().with("F1", ref(9))))))));
  for (std::uint32_t p : {3u, 5u}) {
    Dict& page = *f.objects.at(ObjRef{p, 0}).as_dict();
    page.set("Parent", ref(20));
    page.remove("MediaBox");
    page.remove("Resources");
  }
  auto doc = testing::open_document(f);
  ASSERT_TRUE(doc);
  auto out = run(*doc, [](Edit& e) { return pagetools::reverse_pages(e, {}); });
  ASSERT_TRUE(out) << out.error().debug();
  EXPECT_EQ(order(*out), (std::vector{3, 2, 1}));
  expect_flat_tree(*out);
  for (std::size_t i = 0; i < 3; ++i) {
    const Dict page = *out->page_dict(i);
    EXPECT_EQ(*page.get("Rotate"), Object(90)) << i;
    EXPECT_TRUE(page.contains("MediaBox")) << i;
    EXPECT_TRUE(page.contains("Resources")) << i;
    EXPECT_EQ(out->page(i)->rotation, 90);
  }
}

TEST(RewritePageTree, KeepsAChangeMadeEarlierInTheEdit) {
  auto doc = testing::open_document(testing::page_document(3));
  ASSERT_TRUE(doc);
  auto out = run(*doc, [](Edit& e) -> std::expected<void, Error> {
    TRY(crop_pages(e, v({1}), {10, 20, 300, 400}));
    return reorder_pages(e, v({1, 2, 0}));
  });
  ASSERT_TRUE(out) << out.error().debug();
  EXPECT_EQ(order(*out), (std::vector{2, 3, 1}));
  EXPECT_EQ(*out->page_dict(0)->get("CropBox"), Object(Array{Object(10), Object(20), Object(300), Object(400)}));
}

TEST(RewritePageTree, DirectPagesDictionaryIsRefused) {
  PdfFixture f = testing::page_document(2);
  f.set(1, Object(Dict::typed("Catalog").with("Pages", f.objects.at(ObjRef{2, 0}))));
  auto doc = testing::open_document(f);
  ASSERT_TRUE(doc);
  auto out = run(*doc, [](Edit& e) { return pagetools::swap_pages(e, 0, 1); });
  ASSERT_FALSE(out);
  EXPECT_EQ(out.error(), Error::malformed("no /Pages"));
}

TEST(PageRefs, RangeIsClippedToTheDocument) {
  auto doc = testing::open_document(testing::page_document(3));
  ASSERT_TRUE(doc);
  EXPECT_EQ(page_refs(*doc, 1, 10), (std::vector<ObjRef>{{5, 0}, {7, 0}}));
  EXPECT_EQ(page_refs(*doc, 2, 1), std::vector<ObjRef>{});
  EXPECT_EQ(page_refs(*doc).size(), 3u);
}

// ---------------------------------------------------------------- rotate and crop

struct RotateCase {
  const char* label;
  std::optional<std::int64_t> root_rotate, page_rotate;
  std::int64_t angle;
  std::optional<std::int64_t> stored;  // nothing: refused
};

void PrintTo(const RotateCase& c, std::ostream* os) {
  *os << c.label;
}

class RotatePagesTest : public ::testing::TestWithParam<RotateCase> {};

TEST_P(RotatePagesTest, AddsTheAngleToTheRotationAsOpened) {
  const RotateCase& c = GetParam();
  PdfFixture f = testing::page_document(2);
  if (c.root_rotate) f.objects.at(ObjRef{2, 0}).as_dict()->set("Rotate", Object(*c.root_rotate));
  if (c.page_rotate) f.objects.at(ObjRef{3, 0}).as_dict()->set("Rotate", Object(*c.page_rotate));
  auto doc = testing::open_document(f);
  ASSERT_TRUE(doc);
  auto bytes = edit::apply(*doc, [&](Edit& e) { return rotate_pages(e, v({0}), c.angle); });
  if (!c.stored) {
    ASSERT_FALSE(bytes);
    EXPECT_EQ(bytes.error().kind(), Error::Kind::Unsupported);
    EXPECT_EQ(bytes.error().message(), "pages can only be rotated by a multiple of 90 degrees");
    return;
  }
  ASSERT_TRUE(bytes) << bytes.error().debug();
  EXPECT_EQ(fixture::qpdf_check(*bytes), 0);
  auto out = doc->reload(std::move(*bytes));
  ASSERT_TRUE(out);
  EXPECT_EQ(*out->page_dict(0)->get("Rotate"), Object(*c.stored));
  // The other page is not touched.
  EXPECT_EQ(out->page(1)->rotation, c.root_rotate.value_or(0));
}

INSTANTIATE_TEST_SUITE_P(
    Angles, RotatePagesTest,
    ::testing::Values(RotateCase{"left_of_inherited_90", 90, std::nullopt, -90, 0},
                      RotateCase{"minus_450", std::nullopt, std::nullopt, -450, 270},
                      RotateCase{"right", std::nullopt, std::nullopt, 90, 90},
                      RotateCase{"own_wins_over_inherited", 180, 270, 180, 90},
                      RotateCase{"full_turns", std::nullopt, 90, 720, 90},
                      RotateCase{"not_a_multiple_of_90", std::nullopt, std::nullopt, 45, std::nullopt},
                      RotateCase{"not_a_multiple_of_90_negative", std::nullopt, std::nullopt, -1, std::nullopt}),
    [](const auto& info) { return std::string(info.param.label); });

TEST(RotatePages, SecondRotationInOneEditStartsFromTheOpenedRotation) {
  auto doc = testing::open_document(testing::page_document(1));
  ASSERT_TRUE(doc);
  auto out = run(*doc, [](Edit& e) -> std::expected<void, Error> {
    TRY(rotate_pages(e, v({0}), 90));
    return rotate_pages(e, v({0}), 90);
  });
  ASSERT_TRUE(out);
  EXPECT_EQ(out->page(0)->rotation, 90);
}

TEST(RotateAndCrop, BadIndexIsNoSuchPageAndChangesNothing) {
  auto doc = testing::open_document(testing::page_document(3));
  ASSERT_TRUE(doc);
  auto rotated = edit::apply(*doc, [](Edit& e) { return rotate_pages(e, v({0, 3}), 90); });
  ASSERT_FALSE(rotated);
  EXPECT_EQ(rotated.error(), Error::no_such_page(3));
  auto cropped = edit::apply(*doc, [](Edit& e) { return crop_pages(e, v({9}), {0, 0, 1, 1}); });
  ASSERT_FALSE(cropped);
  EXPECT_EQ(cropped.error(), Error::no_such_page(9));
}

TEST(CropPages, StoresTheBoxAsGivenInPlaceOfAnExistingOne) {
  PdfFixture f = testing::page_document(2);
  f.objects.at(ObjRef{3, 0}).as_dict()->set("CropBox", Object::rect({0, 0, 10, 10}));
  f.objects.at(ObjRef{3, 0}).as_dict()->set("Rotate", Object(0));
  auto doc = testing::open_document(f);
  ASSERT_TRUE(doc);
  auto out = run(*doc, [](Edit& e) { return crop_pages(e, v({0, 1}), {300.5, 20, 100, 10}); });
  ASSERT_TRUE(out) << out.error().debug();
  for (std::size_t i : {0u, 1u}) {
    const Dict page = *out->page_dict(i);
    EXPECT_EQ(*page.get("CropBox"), Object(Array{Object(300.5), Object(20), Object(100), Object(10)}));
  }
  // CropBox stays before Rotate, where it was.
  const Dict first = *out->page_dict(0);
  std::vector<std::string> keys;
  for (const auto& entry : first) keys.push_back(entry.key);
  EXPECT_LT(std::find(keys.begin(), keys.end(), "CropBox"), std::find(keys.begin(), keys.end(), "Rotate"));
}

// ---------------------------------------------------------------- insert

struct BlankCase {
  const char* label;
  std::optional<std::size_t> after;
  std::vector<int> order;  // 0 for a blank page
};

void PrintTo(const BlankCase& c, std::ostream* os) {
  *os << c.label;
}

class InsertBlankTest : public ::testing::TestWithParam<BlankCase> {};

TEST_P(InsertBlankTest, PlacesTwoPagesOfTheirOwn) {
  auto doc = testing::open_document(testing::page_document(3));
  ASSERT_TRUE(doc);
  auto out = run(*doc, [&](Edit& e) { return insert_blank(e, GetParam().after, 2, 300, 400); });
  ASSERT_TRUE(out) << out.error().debug();
  EXPECT_EQ(order(*out), GetParam().order);
  expect_flat_tree(*out);
  std::vector<ObjRef> contents;
  for (std::size_t i = 0; i < out->page_count(); ++i) {
    if (order(*out)[i] != 0) continue;
    const Dict page = *out->page_dict(i);
    EXPECT_EQ(*page.get("MediaBox"), Object(Array{Object(0), Object(0), Object(300), Object(400)}));
    EXPECT_EQ(*page.get("Resources"), Object(Dict{}));
    const ObjRef c = *page.get("Contents")->as_ref();
    auto data = out->stream_data(c);
    ASSERT_TRUE(data);
    EXPECT_TRUE(data->empty());
    contents.push_back(c);
  }
  ASSERT_EQ(contents.size(), 2u);
  EXPECT_NE(contents[0], contents[1]);
}

INSTANTIATE_TEST_SUITE_P(Positions, InsertBlankTest,
                         ::testing::Values(BlankCase{"before_first", std::nullopt, {0, 0, 1, 2, 3}},
                                           BlankCase{"after_first", 0, {1, 0, 0, 2, 3}},
                                           BlankCase{"after_last", 2, {1, 2, 3, 0, 0}},
                                           BlankCase{"after_beyond_last", 40, {1, 2, 3, 0, 0}}),
                         [](const auto& info) { return std::string(info.param.label); });

TEST(InsertBlank, CountZeroOnlyRewritesTheTree) {
  auto doc = testing::open_document(testing::page_document(2));
  ASSERT_TRUE(doc);
  auto out = run(*doc, [](Edit& e) { return insert_blank(e, 0, 0, 300, 400); });
  ASSERT_TRUE(out);
  EXPECT_EQ(order(*out), (std::vector{1, 2}));
}

// A source of four pages where page 2 (index 2) links to page 0 and to page 3.
PdfFixture linked_source() {
  PdfFixture f = testing::page_document(4);
  const ObjRef link = f.add(Object(Dict::typed("Annot")
                                       .with("Subtype", Object::name("Link"))
                                       .with("Rect", Object::rect({0, 0, 10, 10}))
                                       .with("Dest", Object(Array{ref(3), Object::name("Fit")}))));
  const ObjRef other = f.add(Object(Dict::typed("Annot")
                                        .with("Subtype", Object::name("Link"))
                                        .with("Rect", Object::rect({0, 20, 10, 30}))
                                        .with("Dest", Object(Array{ref(9), Object::name("Fit")}))));
  f.objects.at(ObjRef{7, 0}).as_dict()->set("Annots", Object(Array{Object(link), Object(other)}));
  return f;
}

// The Dest page of annotation k on page i; nothing when it is not a reference (a test
// failure when there is no such link).
std::optional<ObjRef> link_target(const Document& doc, std::size_t i, std::size_t k) {
  const auto page = doc.page_dict(i);
  const Object* annots = page ? page->get("Annots") : nullptr;
  const Array* list = annots ? annots->as_array() : nullptr;
  if (!list || k >= list->size()) {
    ADD_FAILURE() << "no annotation " << k << " on page " << i;
    return std::nullopt;
  }
  const Object annot = doc.resolve((*list)[k]);
  const Object* dest = annot.as_dict() ? annot.as_dict()->get("Dest") : nullptr;
  if (!dest || !dest->as_array() || dest->as_array()->empty()) {
    ADD_FAILURE() << "not a link: " << obj::debug(annot);
    return std::nullopt;
  }
  const Object& target = dest->as_array()->front();
  return target.as_ref() ? std::optional<ObjRef>(*target.as_ref()) : std::nullopt;
}

TEST(InsertFrom, KeepsTheGivenOrderAndLinksBetweenInsertedPages) {
  auto dest = testing::open_document(testing::page_document(2));
  auto source = testing::open_document(linked_source());
  ASSERT_TRUE(dest && source);
  auto out = run(*dest, [&](Edit& e) { return insert_from(e, *source, v({2, 0}), 0); });
  ASSERT_TRUE(out) << out.error().debug();
  EXPECT_EQ(order(*out), (std::vector{1, 3, 1, 2}));
  expect_flat_tree(*out);
  // The link to source page 0 now leads to its copy at index 2; the one to page 3, not
  // inserted, leads nowhere.
  EXPECT_EQ(link_target(*out, 1, 0), out->page_ref(2));
  EXPECT_EQ(link_target(*out, 1, 1), std::nullopt);
}

TEST(InsertFrom, BadSourceIndexIsNoSuchPage) {
  auto dest = testing::open_document(testing::page_document(2));
  auto source = testing::open_document(testing::page_document(2));
  ASSERT_TRUE(dest && source);
  auto out = edit::apply(*dest, [&](Edit& e) { return insert_from(e, *source, v({0, 2}), std::nullopt); });
  ASSERT_FALSE(out);
  EXPECT_EQ(out.error(), Error::no_such_page(2));
}

TEST(ReplacePages, PutsCopiesInPlaceAndLinksOnlyBackwards) {
  auto dest = testing::open_document(testing::page_document(3));
  auto source = testing::open_document(linked_source());
  ASSERT_TRUE(dest && source);
  // Target 1 gets source page 0, target 2 source page 2 (which links to source page 0).
  auto out = run(*dest, [&](Edit& e) { return replace_pages(e, v({1, 2}), *source, v({0, 2})); });
  ASSERT_TRUE(out) << out.error().debug();
  EXPECT_EQ(order(*out), (std::vector{1, 1, 3}));
  EXPECT_EQ(link_target(*out, 2, 0), out->page_ref(1));

  // The other way round the link points forward and is lost.
  auto forward = run(*dest, [&](Edit& e) { return replace_pages(e, v({2, 1}), *source, v({2, 0})); });
  ASSERT_TRUE(forward) << forward.error().debug();
  EXPECT_EQ(order(*forward), (std::vector{1, 1, 3}));
  EXPECT_EQ(link_target(*forward, 2, 0), std::nullopt);
}

TEST(ReplacePages, SinglePageAndTargetOutsideTheDocument) {
  auto one = testing::open_document(testing::page_document(1));
  auto three = testing::open_document(testing::page_document(3));
  auto source = testing::open_document(testing::page_document(5));
  ASSERT_TRUE(one && three && source);
  auto out = run(*one, [&](Edit& e) { return replace_pages(e, v({0}), *source, v({4})); });
  ASSERT_TRUE(out) << out.error().debug();
  EXPECT_EQ(order(*out), (std::vector{5}));

  auto outside = run(*three, [&](Edit& e) { return replace_pages(e, v({7}), *source, v({0})); });
  ASSERT_TRUE(outside) << outside.error().debug();
  EXPECT_EQ(order(*outside), (std::vector{1, 2, 3}));

  auto uneven = edit::apply(*three, [&](Edit& e) { return replace_pages(e, v({0, 1}), *source, v({0})); });
  ASSERT_FALSE(uneven);
  EXPECT_EQ(uneven.error(), Error::unsupported("replace needs the same number of pages"));
}

}  // namespace
}  // namespace quorsel_core::organize
