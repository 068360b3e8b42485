#include "core/document/dest.h"

#include <gtest/gtest.h>

#include <optional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "core/document/document.h"
#include "object_shorthand.h"
#include "pdf_fixture.h"

namespace quorsel_core::dest {
[[maybe_unused]] static void PrintTo(const Destination& d, std::ostream* os) { *os << debug(d); }
}  // namespace quorsel_core::dest

namespace {

namespace dest = quorsel_core::dest;
namespace document = quorsel_core::document;
namespace fixture = quorsel_core::testing;
namespace obj = quorsel_core::obj;
using dest::Destination;
using dest::DestKind;
using document::Document;
using fixture::catalog_of;
using fixture::kCatalog;
using fixture::kPage0;
using fixture::kPage1;
using fixture::name;
using fixture::open_document;
using fixture::PdfFixture;
using fixture::str;
using obj::Array;
using obj::Dict;
using obj::Object;
using obj::ObjRef;

// Page 2 of fixture::page_document(3) and one object that is not a page (page 0's content).
constexpr ObjRef kPage2{7, 0};
constexpr ObjRef kPage0Content{4, 0};

Destination xyz_at(std::size_t page, DestKind::Xyz k) { return {page, {k}}; }
Destination fit_at(std::size_t page) { return {page, {DestKind::Fit{}}}; }

// ---- explicit arrays

struct ArrayCase {
  const char* name;
  Array array;
  std::optional<Destination> expected;
};

std::vector<ArrayCase> array_cases() {
  const Object p0(kPage0);
  const Object p2(kPage2);
  return {
      {"xyz all null and zoom 0", {p0, name("XYZ"), Object(), Object(), Object(0)}, xyz_at(0, {})},
      {"xyz all given", {Object(kPage1), name("XYZ"), Object(72), Object(720), Object(1.5)},
       xyz_at(1, {72.0, 720.0, 1.5})},
      {"xyz negative zoom is absent", {p0, name("XYZ"), Object(1), Object(2), Object(-2)},
       xyz_at(0, {1.0, 2.0, std::nullopt})},
      {"xyz keeps parameter positions", {p0, name("XYZ"), str("x"), Object(5)},
       xyz_at(0, {std::nullopt, 5.0, std::nullopt})},
      {"xyz missing parameters", {p0, name("XYZ")}, xyz_at(0, {})},
      {"page alone is fit", {p0}, fit_at(0)},
      {"fit", {p2, name("Fit")}, fit_at(2)},
      {"view names are case-sensitive", {p0, name("fitH"), Object(100)}, fit_at(0)},
      {"unknown view is fit", {p0, name("Zoom"), Object(100)}, fit_at(0)},
      {"second element not a name is fit", {p0, Object(3), Object(100)}, fit_at(0)},
      {"fith", {p0, name("FitH"), Object(100)}, Destination{0, {DestKind::FitH{100.0}}}},
      {"fith null top", {p0, name("FitH"), Object()}, Destination{0, {DestKind::FitH{}}}},
      {"fitv", {p0, name("FitV"), Object(50.5)}, Destination{0, {DestKind::FitV{50.5}}}},
      {"fitr short", {p0, name("FitR"), Object(10), Object(20)},
       Destination{0, {DestKind::FitR{10, 20, 0, 0}}}},
      {"fitr full with null", {p0, name("FitR"), Object(1), Object(), Object(3.5), Object(4)},
       Destination{0, {DestKind::FitR{1, 0, 3.5, 4}}}},
      {"fitb", {p0, name("FitB"), Object(9)}, Destination{0, {DestKind::FitB{}}}},
      {"fitbh", {p0, name("FitBH"), Object(7)}, Destination{0, {DestKind::FitBH{7.0}}}},
      {"fitbv null", {p0, name("FitBV"), Object()}, Destination{0, {DestKind::FitBV{}}}},
      {"integer page", {Object(2), name("FitH"), Object(3)}, Destination{2, {DestKind::FitH{3.0}}}},
      {"real page truncated", {Object(2.9), name("Fit")}, fit_at(2)},
      {"negative page raised to 0", {Object(-1), name("Fit")}, fit_at(0)},
      {"negative real page raised to 0", {Object(-7.5), name("Fit")}, fit_at(0)},
      {"page beyond count", {Object(5), name("Fit")}, std::nullopt},
      {"page equal to count", {Object(3), name("Fit")}, std::nullopt},
      {"huge real page", {Object(1e300), name("Fit")}, std::nullopt},
      {"reference to a non-page", {Object(kPage0Content), name("Fit")}, std::nullopt},
      {"dangling reference", {Object(ObjRef{99, 0}), name("Fit")}, std::nullopt},
      {"direct dictionary page", {Object(Dict::typed("Page")), name("Fit")}, std::nullopt},
      {"string page", {str("1"), name("Fit")}, std::nullopt},
      {"empty array", {}, std::nullopt},
  };
}

TEST(DestFromArray, ReadsEveryFormOfExplicitDestination) {
  auto doc = open_document(fixture::page_document(3));
  ASSERT_TRUE(doc);
  for (const ArrayCase& c : array_cases()) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(dest::from_array(*doc, c.array), c.expected);
    // resolve takes the same path for an array value.
    EXPECT_EQ(dest::resolve(*doc, Object(c.array)), c.expected);
  }
}

// ---- named destinations and other forms

// Catalog Dests (through a reference) and a Names › Dests tree over three pages:
//   tree: "b" -> page 2, "both" -> unresolvable, UTF-16 "X" -> page 1, "dref" -> << /D ref >>
//   dict: "a" -> page 0, "both" -> page 1, "ref" -> reference to [page1 /FitH 5],
//         "dd" -> << /D [page 2 /Fit] >>, "bad" -> [99 /Fit], "self" -> << /D self >>,
//         "two words" (written with #20) -> page 2
struct NamedFixture {
  PdfFixture f = fixture::page_document(3);
  ObjRef array_obj, self_obj, dests_obj;
  NamedFixture() {
    array_obj = f.add(Object(Array{Object(kPage1), name("FitH"), Object(5)}));
    self_obj = f.add(Object());
    f.set(self_obj, Object(Dict().with("D", Object(self_obj))));
    const std::string utf16_x("\xFE\xFF\x00X", 4);
    Dict tree = Dict().with(
        "Names", Object(Array{str("b"), Object(Array{Object(kPage2), name("Fit")}),
                              str("both"), Object(Array{Object(ObjRef{99, 0})}),
                              str("dref"), Object(Dict().with("D", Object(array_obj))),
                              str(utf16_x), Object(Array{Object(kPage1)})}));
    dests_obj = f.add(Object(
        Dict()
            .with("a", Object(Array{Object(kPage0), name("Fit")}))
            .with("both", Object(Array{Object(kPage1), name("Fit")}))
            .with("ref", Object(array_obj))
            .with("dd", Object(Dict().with("D", Object(Array{Object(kPage2), name("Fit")}))))
            .with("bad", Object(Array{Object(99), name("Fit")}))
            .with("two words", Object(Array{Object(kPage2), name("Fit")}))
            .with("self", Object(self_obj))));
    catalog_of(f).set("Dests", Object(dests_obj));
    catalog_of(f).set("Names", Object(Dict().with("Dests", Object(std::move(tree)))));
  }
};

struct ResolveCase {
  const char* name;
  Object value;
  std::optional<Destination> expected;
};

TEST(DestResolve, LooksNamesUpInTreeThenCatalogDests) {
  NamedFixture nf;
  auto doc = open_document(nf.f);
  ASSERT_TRUE(doc);
  const Destination fith5{1, {DestKind::FitH{5.0}}};
  const std::vector<ResolveCase> cases = {
      {"name in catalog dests", name("a"), fit_at(0)},
      {"string in catalog dests", str("a"), fit_at(0)},
      {"string in the tree", str("b"), fit_at(2)},
      {"name in the tree", name("b"), fit_at(2)},
      {"tree keys are raw bytes", str(std::string("\xFE\xFF\x00X", 4)), fit_at(1)},
      {"decoded key is not the raw key", str("X"), std::nullopt},
      {"tree value dictionary with referenced D", str("dref"), fith5},
      {"catalog value through a reference", name("ref"), fith5},
      {"catalog value dictionary with D", name("dd"), fit_at(2)},
      {"tree answer stands even when unresolvable", name("both"), std::nullopt},
      {"unresolvable stored value", name("bad"), std::nullopt},
      {"stored dictionary whose D is itself", name("self"), std::nullopt},
      {"missing name", name("nope"), std::nullopt},
      {"catalog key written with an escape", name("two words"), fit_at(2)},
      {"a prefix of a catalog key", name("two"), std::nullopt},
      {"dictionary with D name", Object(Dict().with("D", name("a"))), fit_at(0)},
      {"dictionary with D string", Object(Dict().with("D", str("b"))), fit_at(2)},
      {"dictionary with referenced D array", Object(Dict().with("D", Object(nf.array_obj))), fith5},
      {"dictionary without D", Object(Dict().with("S", name("GoTo"))), std::nullopt},
      {"dictionary with dangling D", Object(Dict().with("D", Object(ObjRef{99, 0}))), std::nullopt},
      {"dictionary inside a dictionary",
       Object(Dict().with("D", Object(Dict().with("D", name("a"))))), std::nullopt},
      {"dictionary whose D leads back to itself", Object(Dict().with("D", Object(nf.self_obj))),
       std::nullopt},
      {"reference is not followed", Object(nf.array_obj), std::nullopt},
      {"integer", Object(1), std::nullopt},
      {"null", Object(), std::nullopt},
  };
  for (const ResolveCase& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(dest::resolve(*doc, c.value), c.expected);
  }
  EXPECT_EQ(dest::named(*doc, "a"), fit_at(0));
  EXPECT_EQ(dest::named(*doc, std::string("\xFF", 1)), std::nullopt);
}

TEST(DestResolveTarget, TakesArraysAndDictionariesWithArrayD) {
  NamedFixture nf;
  auto doc = open_document(nf.f);
  ASSERT_TRUE(doc);
  const Object arr(Array{Object(kPage0), name("Fit")});
  EXPECT_EQ(dest::resolve_target(*doc, arr), fit_at(0));
  EXPECT_EQ(dest::resolve_target(*doc, Object(Dict().with("D", arr))), fit_at(0));
  EXPECT_EQ(dest::resolve_target(*doc, Object(Dict().with("D", Object(nf.array_obj)))),
            (Destination{1, {DestKind::FitH{5.0}}}));
  // Names are not looked up again.
  EXPECT_EQ(dest::resolve_target(*doc, name("a")), std::nullopt);
  EXPECT_EQ(dest::resolve_target(*doc, Object(Dict().with("D", name("a")))), std::nullopt);
}

TEST(DestNamed, WithoutAnyDestsFindsNothing) {
  auto doc = open_document(fixture::page_document(1));
  ASSERT_TRUE(doc);
  EXPECT_EQ(dest::named(*doc, "a"), std::nullopt);
  EXPECT_TRUE(dest::all_named(*doc).empty());
}

TEST(DestNamed, CatalogDestsGivenDirectly) {
  PdfFixture f = fixture::page_document(2);
  catalog_of(f).set("Dests", Object(Dict().with("Chapter", Object(Array{Object(kPage1), name("XYZ"),
                                                                        Object(0), Object(400)}))));
  auto doc = open_document(f);
  ASSERT_TRUE(doc);
  EXPECT_EQ(dest::named(*doc, "Chapter"), xyz_at(1, {0.0, 400.0, std::nullopt}));
}

TEST(DestAllNamed, ListsResolvableNamesSortedTreeEntriesFirst) {
  NamedFixture nf;
  auto doc = open_document(nf.f);
  ASSERT_TRUE(doc);
  const Destination fith5{1, {DestKind::FitH{5.0}}};
  const std::vector<std::pair<std::string, Destination>> expected = {
      {"X", fit_at(1)},         // tree key decoded as a text string; upper case sorts first
      {"a", fit_at(0)},         // from the dictionary, before "b" from the tree
      {"b", fit_at(2)},
      {"both", fit_at(1)},      // only the dictionary's: the tree's value does not resolve
      {"dd", fit_at(2)},
      {"dref", fith5},
      {"ref", fith5},
      {"two words", fit_at(2)},
  };
  EXPECT_EQ(dest::all_named(*doc), expected);
}

TEST(DestAllNamed, NamePresentInBothIsListedTwiceTreeFirst) {
  PdfFixture f = fixture::page_document(3);
  catalog_of(f).set("Dests", Object(Dict().with("n", Object(Array{Object(kPage1)}))));
  catalog_of(f).set("Names", Object(Dict().with(
                              "Dests", Object(Dict().with("Names", Object(Array{
                                                                       str("n"),
                                                                       Object(Array{Object(kPage2)}),
                                                                   }))))));
  auto doc = open_document(f);
  ASSERT_TRUE(doc);
  const std::vector<std::pair<std::string, Destination>> expected = {{"n", fit_at(2)}, {"n", fit_at(1)}};
  EXPECT_EQ(dest::all_named(*doc), expected);
  // The tree decides the look-up.
  EXPECT_EQ(dest::named(*doc, "n"), fit_at(2));
}

TEST(DestDebug, RendersKindAndValues) {
  EXPECT_EQ(dest::debug(xyz_at(2, {1.5, std::nullopt, std::nullopt})),
            "Destination { page: 2, kind: Xyz { left: Some(1.5), top: None, zoom: None } }");
  EXPECT_EQ(dest::debug(fit_at(0)), "Destination { page: 0, kind: Fit }");
}

}  // namespace
