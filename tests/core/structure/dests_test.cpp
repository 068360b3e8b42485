#include "core/structure/dests.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/document/document.h"
#include "core/syntax/textstr.h"
#include "core/write/edit.h"
#include "pdf_fixture.h"

namespace {

namespace dest = quorsel_core::dest;
namespace dests = quorsel_core::dests;
namespace document = quorsel_core::document;
namespace edit = quorsel_core::edit;
namespace fixture = quorsel_core::testing;
namespace obj = quorsel_core::obj;
namespace textstr = quorsel_core::textstr;
using dests::Entry;
using document::Document;
using fixture::apply_checked;
using fixture::catalog_of;
using fixture::kCatalog;
using fixture::kPage0;
using fixture::kPage1;
using fixture::PdfFixture;
using obj::Array;
using obj::Dict;
using obj::Object;
using obj::ObjRef;
using quorsel_core::Error;

Object fit(ObjRef page) { return Object(Array{Object(page), Object::name("Fit")}); }

// The names of the single leaf written under Names › Dests, and the leaf itself.
std::vector<std::string> leaf_names(const Document& doc) {
  const Object names = doc.resolve(catalog_of(doc).get("Names") ? *catalog_of(doc).get("Names") : Object());
  if (!names.as_dict() || !names.as_dict()->get("Dests")) return {};
  const Object leaf = doc.resolve(*names.as_dict()->get("Dests"));
  EXPECT_TRUE(leaf.as_dict());
  EXPECT_FALSE(leaf.as_dict()->contains("Kids"));
  std::vector<std::string> out;
  const Object arr = doc.resolve(*leaf.as_dict()->get("Names"));
  for (std::size_t i = 0; i < arr.as_array()->size(); i += 2) out.push_back(*(*arr.as_array())[i].as_string());
  return out;
}

std::vector<std::string> names_of(const std::vector<Entry>& entries) {
  std::vector<std::string> out;
  for (const auto& e : entries) out.push_back(e.name);
  return out;
}

// Catalog › Names › Dests: a root with one leaf kid holding "shared" and "tree", a kid that
// refers back to the root, and a chain of 40 nested kids whose deepest leaf is past the cap;
// the old Dests dictionary holds "shared" (another value) and "old".
PdfFixture both_tables() {
  PdfFixture f = fixture::page_document(2);
  const ObjRef leaf = f.add(Object(Dict().with(
      "Names", Object(Array{Object::string("tree"), fit(kPage0), Object::string("shared"), fit(kPage1),
                            Object::name("notastring"), fit(kPage0), Object::string("lone")}))));
  const ObjRef root = f.add(Object(Dict()));
  ObjRef deep = f.add(Object(Dict().with("Names", Object(Array{Object::string("deep"), fit(kPage0)}))));
  for (int i = 0; i < 40; ++i) deep = f.add(Object(Dict().with("Kids", Object(Array{Object(deep)}))));
  f.objects.at(root) = Object(Dict().with("Kids", Object(Array{Object(leaf), Object(root), Object(deep)})));
  catalog_of(f).set("Names", Object(Dict().with("Dests", Object(root))));
  catalog_of(f).set("Dests", Object(Dict().with("shared", fit(kPage0)).with("old", fit(kPage1))));
  return f;
}

TEST(Dests, ReadsBothTablesTreeFirstAndWritesOneFlatTree) {
  const PdfFixture f = both_tables();
  auto o = fixture::open_for_edit(f);
  ASSERT_TRUE(o.edit);
  auto list = dests::entries(*o.edit);
  ASSERT_TRUE(list);
  // The deep leaf is 41 levels down: left out. The cycle back to the root ends.
  EXPECT_EQ(names_of(*list), (std::vector<std::string>{"tree", "shared", "old"}));
  EXPECT_EQ((*list)[1].value, fit(kPage1));  // the tree's value wins

  auto doc = apply_checked(f, [](edit::Edit& e) { return dests::remove(e, std::vector<std::string>{"nothing"}); });
  ASSERT_TRUE(doc);
  EXPECT_FALSE(catalog_of(*doc).contains("Dests"));
  EXPECT_EQ(leaf_names(*doc), (std::vector<std::string>{"old", "shared", "tree"}));
  const auto shared = dest::named(*doc, "shared");
  ASSERT_TRUE(shared);
  EXPECT_EQ(shared->page, 1u);
}

TEST(Dests, WriteSortsByUnsignedBytesAndKeepsTheFirstOfEqualNames) {
  const PdfFixture f = fixture::page_document(2);
  const std::vector<Entry> given{{"b", fit(kPage0)},  {"\xE9t\xE9", fit(kPage0)}, {"ab", fit(kPage0)},
                                 {"a", fit(kPage0)},  {"b", fit(kPage1)},         {"Z", fit(kPage0)},
                                 {"\xFE\xFF", fit(kPage0)}};
  auto doc = apply_checked(f, [&](edit::Edit& e) { return dests::write_entries(e, given); });
  ASSERT_TRUE(doc);
  EXPECT_EQ(leaf_names(*doc), (std::vector<std::string>{"Z", "a", "ab", "b", "\xE9t\xE9", "\xFE\xFF"}));
  EXPECT_EQ(dest::named(*doc, "b")->page, 0u);
}

TEST(Dests, DeletingTheLastRemovesTheTree) {
  PdfFixture f = fixture::page_document(1);
  // An old dictionary whose key is a name object with UTF-8 bytes.
  catalog_of(f).set("Dests", Object(Dict().with("K\xC3\xA4se", fit(kPage0))));
  auto doc = apply_checked(f, [](edit::Edit& e) { return dests::remove(e, std::vector<std::string>{"K\xC3\xA4se"}); });
  ASSERT_TRUE(doc);
  const Dict cat = catalog_of(*doc);
  EXPECT_FALSE(cat.contains("Dests"));
  EXPECT_FALSE(cat.contains("Names"));  // no empty Names dictionary appears
  EXPECT_TRUE(dests::list(*doc, dests::SortBy::Name).empty());
}

TEST(Dests, SetAddsMovesAndRefuses) {
  struct Case {
    const char* name;
    std::size_t page;
    std::optional<Error> error;
    std::vector<std::string> after;
  };
  const Case cases[] = {
      {"Intro", 1, std::nullopt, {"Intro"}},  // existing: moved to page 2
      {"New", 0, std::nullopt, {"Intro", "New"}},
      {"   ", 0, Error::unsupported("A destination needs a name."), {}},
      {"", 0, Error::unsupported("A destination needs a name."), {}},
      {"Far", 9, Error::no_such_page(9), {}},
      // A name outside PDFDocEncoding is stored as UTF-16.
      {"\xCE\xA9", 0, std::nullopt, {"Intro", "\xFE\xFF\x03\xA9"}},
  };
  PdfFixture f = fixture::page_document(2);
  catalog_of(f).set("Names", Object(Dict().with(
                                 "Dests", Object(Dict().with("Names", Object(Array{Object::string("Intro"), fit(kPage0)}))))));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto doc = fixture::open_document(f);
    ASSERT_TRUE(doc);
    auto out = edit::apply(*doc, [&](edit::Edit& e) { return dests::set(e, c.name, c.page, 72.0, 700.0, std::nullopt); });
    if (c.error) {
      ASSERT_FALSE(out);
      EXPECT_EQ(out.error(), *c.error);
      continue;
    }
    ASSERT_TRUE(out) << out.error().debug();
    auto reread = Document::from_bytes(*out);
    ASSERT_TRUE(reread);
    EXPECT_EQ(leaf_names(*reread), c.after);
    const auto d = dest::named(*reread, textstr::encode(c.name));
    ASSERT_TRUE(d);
    EXPECT_EQ(d->page, c.page);
    EXPECT_EQ(d->kind, (dest::DestKind{dest::DestKind::Xyz{72.0, 700.0, std::nullopt}}));
  }
}

TEST(Dests, RenameRefusals) {
  PdfFixture f = fixture::page_document(1);
  catalog_of(f).set("Dests", Object(Dict().with("a", fit(kPage0)).with("b", fit(kPage0))));
  struct Case {
    const char* from;
    const char* to;
    std::optional<std::string> error;
  };
  const Case cases[] = {
      {"a", "b", "A destination named \u201c" "b\u201d already exists."},
      {"x", "y", "There is no destination named \u201cx\u201d."},
      {"a", " \t", "A destination needs a name."},
      {"a", "a", std::nullopt},
      {"a", "c", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.from) + " -> " + c.to);
    auto doc = fixture::open_document(f);
    ASSERT_TRUE(doc);
    auto out = edit::apply(*doc, [&](edit::Edit& e) -> std::expected<void, Error> {
      auto r = dests::rename(e, c.from, c.to);
      if (!r) return std::unexpected(r.error());
      return {};
    });
    if (c.error) {
      ASSERT_FALSE(out);
      EXPECT_EQ(out.error(), Error::unsupported(*c.error));
      EXPECT_EQ(out.error().message(), *c.error);
      continue;
    }
    ASSERT_TRUE(out) << out.error().debug();
    auto reread = Document::from_bytes(*out);
    ASSERT_TRUE(reread);
    EXPECT_TRUE(dest::named(*reread, c.to));
  }
}

// Every place that names "Old": an outline item by name object, a Link with a direct GoTo,
// a Link whose GoTo is its own object, the open action, and GoTo actions chained by Next
// (one direct, one by reference, one inside a Next array).
TEST(Dests, RenameRetargetsEveryReference) {
  PdfFixture f = fixture::page_document(2);
  catalog_of(f).set("Dests", Object(Dict().with("Old", fit(kPage1)).with("Other", fit(kPage0))));
  auto goto_action = [](Object d) { return Dict::typed("Action").with("S", Object::name("GoTo")).with("D", std::move(d)); };
  // Outline: item 1 (name object) with child 2 (string), sibling 3 (another name).
  const ObjRef outlines = f.add(Object(Dict::typed("Outlines")));
  const ObjRef item1 = f.add(Object(Dict().with("Title", Object::string("One")).with("Dest", Object::name("Old"))));
  const ObjRef item2 = f.add(Object(Dict().with("Title", Object::string("Two")).with("Dest", Object::string("Old"))));
  const ObjRef item3 = f.add(Object(Dict().with("Title", Object::string("Three")).with("Dest", Object::string("Other"))));
  f.objects.at(item1).as_dict()->set("First", Object(item2));
  f.objects.at(item1).as_dict()->set("Next", Object(item3));
  f.objects.at(item3).as_dict()->set("Next", Object(item1));  // a loop back
  f.objects.at(outlines).as_dict()->set("First", Object(item1));
  catalog_of(f).set("Outlines", Object(outlines));

  auto link = [&](Object action) {
    return f.add(Object(Dict::typed("Annot")
                            .with("Subtype", Object::name("Link"))
                            .with("Rect", Object(Array{Object(0), Object(0), Object(10), Object(10)}))
                            .with("A", std::move(action))));
  };
  const ObjRef direct = link(Object(goto_action(Object::string("Old"))));
  const ObjRef separate_action = f.add(Object(goto_action(Object::string("Old"))));
  const ObjRef separate = link(Object(separate_action));
  const ObjRef chained_ref = f.add(Object(goto_action(Object::name("Old"))));
  const ObjRef chained = link(Object(Dict::typed("Action")
                                         .with("S", Object::name("URI"))
                                         .with("URI", Object::string("https://example.org/"))
                                         .with("Next", Object(Array{Object(chained_ref),
                                                                    Object(goto_action(Object::string("Old")))}))));
  f.objects.at(kPage0).as_dict()->set("Annots", Object(Array{Object(direct), Object(separate), Object(chained)}));
  catalog_of(f).set("OpenAction", Object(Dict::typed("Action")
                                             .with("S", Object::name("JavaScript"))
                                             .with("JS", Object::string("1;"))
                                             .with("Next", Object(goto_action(Object::string("Old"))))));

  std::size_t count = 0;
  auto doc = apply_checked(f, [&](edit::Edit& e) -> std::expected<void, Error> {
    auto r = dests::rename(e, "Old", "New");
    if (!r) return std::unexpected(r.error());
    count = *r;
    return {};
  });
  ASSERT_TRUE(doc);
  // Two outline items, the direct link and the chained link (its direct chain member);
  // the separate action object changed, not its annotation.
  EXPECT_EQ(count, 4u);
  const Object renamed = Object::string("New");
  auto get = [&](ObjRef r) { return doc->owned(r).value_or(Object()); };
  EXPECT_EQ(*get(item1).as_dict()->get("Dest"), renamed);
  EXPECT_EQ(*get(item2).as_dict()->get("Dest"), renamed);
  EXPECT_EQ(*get(item3).as_dict()->get("Dest"), Object::string("Other"));
  EXPECT_EQ(*get(direct).as_dict()->get("A")->as_dict()->get("D"), renamed);
  EXPECT_EQ(*get(separate_action).as_dict()->get("D"), renamed);
  EXPECT_EQ(*get(chained_ref).as_dict()->get("D"), renamed);
  const Object next = *get(chained).as_dict()->get("A")->as_dict()->get("Next");
  EXPECT_EQ(*(*next.as_array())[1].as_dict()->get("D"), renamed);
  const Dict cat = catalog_of(*doc);
  EXPECT_EQ(*cat.get("OpenAction")->as_dict()->get("Next")->as_dict()->get("D"), renamed);
  EXPECT_FALSE(dest::named(*doc, "Old"));
  EXPECT_EQ(dest::named(*doc, "New")->page, 1u);
}

TEST(Dests, ListSortsAndFindsFreeNames) {
  PdfFixture f = fixture::page_document(2);
  catalog_of(f).set("Dests", Object(Dict()
                                        .with("beta", fit(kPage0))
                                        .with("Beta", fit(kPage1))
                                        .with("alpha", fit(kPage1))
                                        .with("Destination 1", fit(kPage0))
                                        .with("Destination 3", fit(kPage0))));
  auto doc = fixture::open_document(f);
  ASSERT_TRUE(doc);
  auto names = [](const std::vector<dests::NamedDest>& l) {
    std::vector<std::string> out;
    for (const auto& n : l) out.push_back(n.name);
    return out;
  };
  EXPECT_EQ(names(dests::list(*doc, dests::SortBy::Name)),
            (std::vector<std::string>{"alpha", "Beta", "beta", "Destination 1", "Destination 3"}));
  EXPECT_EQ(names(dests::list(*doc, dests::SortBy::Page)),
            (std::vector<std::string>{"Destination 1", "Destination 3", "beta", "Beta", "alpha"}));
  EXPECT_EQ(dests::unused_name(*doc, "Destination"), "Destination 2");
  EXPECT_EQ(dests::unused_name(*doc, "alpha"), "alpha 1");
}

}  // namespace
