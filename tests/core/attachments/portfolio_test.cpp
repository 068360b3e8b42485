#include "core/attachments/portfolio.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "core/document/document.h"
#include "core/syntax/textstr.h"
#include "pdf_fixture.h"

namespace {

namespace document = quorsel_core::document;
namespace fixture = quorsel_core::testing;
namespace obj = quorsel_core::obj;
namespace portfolio = quorsel_core::portfolio;
namespace textstr = quorsel_core::textstr;
using obj::Array;
using obj::Dict;
using obj::Object;
using obj::ObjRef;
using portfolio::Value;

// A one-page document whose catalog holds the Collection (and the files given as name-tree pairs).
fixture::PdfFixture with_collection(std::optional<Dict> collection, Array names = {}) {
  auto f = fixture::page_document(1);
  if (collection) fixture::catalog_of(f).set("Collection", Object(f.add(Object(std::move(*collection)))));
  if (!names.empty())
    fixture::catalog_of(f).set("Names", Object(Dict().with("EmbeddedFiles", Dict().with("Names", std::move(names)))));
  return f;
}

Dict field(std::optional<std::string> subtype, std::optional<std::string> n, std::optional<std::int64_t> o,
           std::optional<bool> v = std::nullopt) {
  Dict d = Dict::typed("CollectionField");
  if (subtype) d.set("Subtype", Object::name(*subtype));
  if (n) d.set("N", Object::string(*n));
  if (o) d.set("O", Object(*o));
  if (v) d.set("V", Object(*v));
  return d;
}

std::string schema_text(const portfolio::Portfolio& p) {
  std::string out;
  for (const auto& f : p.schema) out += f.key + ":" + f.name + ":" + f.subtype + " ";
  return out;
}

TEST(PortfolioReader, NoCollectionIsNoPortfolio) {
  auto doc = fixture::open_document(with_collection(std::nullopt));
  ASSERT_TRUE(doc);
  EXPECT_FALSE(portfolio::portfolio(*doc));
}

TEST(PortfolioReader, SchemaFields) {
  const std::string defaults = "F:Name:F Desc:Description:Desc ModDate:Modified:ModDate Size:Size:Size ";
  struct Case {
    const char* what;
    std::optional<Dict> schema;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {"no schema", std::nullopt, defaults},
      {"every field hidden",
       Dict().with("A", field("S", "A", 0, false)).with("B", field("N", "B", 1, false)),
       defaults},
      {"no subtype, no heading, no order last",
       Dict().with("Late", field(std::nullopt, std::nullopt, std::nullopt)).with("Num", field("N", "Amount", 2))
           .with("First", field("D", "When", -1)),
       "First:When:D Num:Amount:N Late:Late:S "},
      {"other types and non-dictionaries skipped, hidden ones dropped",
       Dict().with("X", Dict::typed("Font").with("Subtype", Object::name("S")))
           .with("Y", Object(std::int64_t{3}))
           .with("Z", field("S", "Zed", 1))
           .with("H", field("S", "Hidden", 0, false)),
       "Z:Zed:S "},
  };
  for (const auto& c : cases) {
    Dict collection = Dict::typed("Collection");
    if (c.schema) collection.set("Schema", Object(*c.schema));
    auto doc = fixture::open_document(with_collection(collection));
    ASSERT_TRUE(doc) << c.what;
    const auto p = portfolio::portfolio(*doc);
    ASSERT_TRUE(p) << c.what;
    EXPECT_EQ(schema_text(*p), c.expected) << c.what;
  }
}

TEST(PortfolioReader, ViewSortAndInitial) {
  using Sort = std::vector<std::pair<std::string, bool>>;
  struct Case {
    std::optional<Object> s;
    std::optional<Object> a;
    Sort expected;
  };
  const auto names = [](std::initializer_list<const char*> list) {
    Array a;
    for (const char* n : list) a.push_back(Object::name(n));
    return Object(std::move(a));
  };
  const std::vector<Case> cases = {
      {names({"A", "B", "C"}), Object(Array{Object(false)}), {{"A", false}, {"B", false}, {"C", false}}},
      {names({"A", "B", "C"}), Object(true), {{"A", true}, {"B", true}, {"C", true}}},
      {names({"A", "B"}), Object(Array{Object(false), Object(true)}), {{"A", false}, {"B", true}}},
      {Object::name("X"), std::nullopt, {{"X", true}}},
      {names({"A"}), Object::name("no"), {{"A", true}}},
      {std::nullopt, Object(false), {}},
  };
  for (std::size_t i = 0; i < cases.size(); ++i) {
    Dict sort;
    if (cases[i].s) sort.set("S", *cases[i].s);
    if (cases[i].a) sort.set("A", *cases[i].a);
    Dict collection = Dict::typed("Collection").with("Sort", std::move(sort));
    if (i == 0) collection.set("View", Object::name("H"));
    if (i == 1) collection.set("D", Object::string(textstr::encode("café.pdf")));
    auto doc = fixture::open_document(with_collection(collection));
    ASSERT_TRUE(doc);
    const auto p = portfolio::portfolio(*doc);
    ASSERT_TRUE(p);
    EXPECT_EQ(p->sort, cases[i].expected) << "case " << i;
    EXPECT_EQ(p->view, i == 0 ? "H" : "D");
    EXPECT_EQ(p->initial, i == 1 ? std::optional<std::string>("café.pdf") : std::nullopt);
  }
}

TEST(PortfolioValue, Display) {
  struct Case {
    Value value;
    const char* expected;
  };
  const std::vector<Case> cases = {
      {Value::of_number(1024), "1024"},
      {Value::of_number(1.5), "1.5"},
      {Value::of_number(0.1), "0.1"},
      {Value::of_number(-42), "-42"},
      {Value::of_number(3.0), "3"},
      {Value::of_text("Ref12"), "Ref12"},
      {Value::of_date("D:20240102153000+01'00'"), "2024-01-02 15:30"},
      {Value::of_date("D:20231231233000-05'00'"), "2023-12-31 23:30"},
      {Value::of_date("D:2024"), "2024-01-01 00:00"},
      {Value::of_date("yesterday"), "yesterday"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.value.display(), c.expected);
}

TEST(PortfolioValue, Compare) {
  struct Case {
    Value a;
    Value b;
    std::weak_ordering expected;
  };
  const auto less = std::weak_ordering::less;
  const auto same = std::weak_ordering::equivalent;
  const auto more = std::weak_ordering::greater;
  const std::vector<Case> cases = {
      // 14:30 UTC against 16:00 UTC: the instant decides, not the written clock time.
      {Value::of_date("D:20240102153000+01'00'"), Value::of_date("D:20240102150000-01'00'"), less},
      {Value::of_date("D:20240102120000Z"), Value::of_date("D:20240102130000+01'00'"), same},
      {Value::of_date("junk"), Value::of_date("D:2024"), more},  // raw texts: 'j' after 'D'
      {Value::of_text("Report"), Value::of_text("report"), same},
      {Value::of_text("Émile"), Value::of_text("émile"), same},
      {Value::of_number(9), Value::of_number(10), less},
      {Value::of_number(std::nan("")), Value::of_number(1), same},
      // A number against a text: display texts, so "10" before "9".
      {Value::of_number(10), Value::of_text("9"), less},
      {Value::of_text("b"), Value::of_number(2), more},
  };
  for (std::size_t i = 0; i < cases.size(); ++i) EXPECT_EQ(cases[i].a.cmp(cases[i].b), cases[i].expected) << i;
}

// A file specification with an embedded stream of `size` bytes (when given) and a CI dictionary.
ObjRef add_file(fixture::PdfFixture& f, std::string_view name, std::optional<std::int64_t> size, Dict ci = {},
                std::optional<std::string> desc = std::nullopt) {
  Dict params;
  if (size) params.set("Size", Object(*size));
  params.set("ModDate", Object::string("D:20240301120000Z"));
  const ObjRef stream = f.add(Object(obj::Stream::deflated(Dict::typed("EmbeddedFile").with("Params", std::move(params)),
                                                           fixture::bytes_of("x"))));
  Dict spec = Dict::typed("Filespec").with("F", Object::string(name)).with("EF", Dict().with("F", stream));
  if (!ci.empty()) spec.set("CI", Object(f.add(Object(std::move(ci)))));
  if (desc) spec.set("Desc", Object::string(*desc));
  return f.add(Object(std::move(spec)));
}

TEST(PortfolioReader, ItemValuesAndOrder) {
  auto f = with_collection(std::nullopt);
  Array names;
  const auto put = [&](std::string_view key, Object value) {
    names.push_back(Object::string(key));
    names.push_back(std::move(value));
  };
  put("b.txt", Object(add_file(f, "b.txt", 10,
                                Dict().with("Ref", Dict().with("D", Object::string("12")).with("P", Object::string("Ref")))
                                    .with("Amount", Dict().with("D", Object(std::int64_t{7})).with("P", Object::string("$")))
                                    .with("Kind", Object::name("memo"))
                                    .with("Due", Object::string("D:20240105")),
                                std::string("second"))));
  put("A.txt", Object(add_file(f, "A.txt", std::nullopt, Dict().with("Amount", Object(2.5)))));
  put("c.txt", Object(add_file(f, "c.txt", 3)));
  put("broken", Object(std::int64_t{5}));
  Dict schema = Dict()
                    .with("Name", field("F", "Name", 0))
                    .with("Ref", field("S", "Ref", 1))
                    .with("Amount", field("N", "Amount", 2))
                    .with("Kind", field("S", "Kind", 3))
                    .with("Due", field("D", "Due", 4))
                    .with("Size", field("Size", "Size", 5))
                    .with("Packed", field("CompressedSize", "Packed", 6))
                    .with("Desc", field("Desc", "Description", 7));
  fixture::catalog_of(f).set("Names", Object(Dict().with("EmbeddedFiles", Dict().with("Names", std::move(names)))));
  const ObjRef coll = f.add(Object(Dict::typed("Collection")
                                       .with("Schema", std::move(schema))
                                       .with("Sort", Dict().with("S", Object::name("Size")).with("A", Object(true)))));
  fixture::catalog_of(f).set("Collection", Object(coll));
  auto doc = fixture::open_document(f);
  ASSERT_TRUE(doc);
  const auto p = portfolio::portfolio(*doc);
  ASSERT_TRUE(p);
  auto list = portfolio::items(*doc, *p);
  // The value 5 is no dictionary: no item. Sorted by size ascending, the file without one last.
  ASSERT_EQ(list.size(), 3u);
  EXPECT_EQ(list[0].name, "c.txt");
  EXPECT_EQ(list[1].name, "b.txt");
  EXPECT_EQ(list[2].name, "A.txt");
  const auto& b = list[1].values;
  EXPECT_EQ(b.at("Ref").display(), "Ref12");
  EXPECT_EQ(b.at("Amount").display(), "7");  // a number shows no prefix
  EXPECT_EQ(b.at("Kind"), Value::of_text("memo"));
  EXPECT_EQ(b.at("Due"), Value::of_date("D:20240105"));
  EXPECT_EQ(b.at("Size"), Value::of_number(10));
  EXPECT_EQ(b.at("Packed"), Value::of_number(10));
  EXPECT_EQ(b.at("Desc"), Value::of_text("second"));
  EXPECT_EQ(b.at("Name"), Value::of_text("b.txt"));
  EXPECT_FALSE(list[2].values.contains("Size"));
  EXPECT_FALSE(list[2].values.contains("Desc"));

  portfolio::sort_items(list, {{"Size", false}});
  EXPECT_EQ(list[0].name, "A.txt");  // missing first when descending
  EXPECT_EQ(list[1].name, "b.txt");
  portfolio::sort_items(list, {{"Amount", true}});
  EXPECT_EQ(list[0].name, "A.txt");  // 2.5 before 7
  EXPECT_EQ(list[2].name, "c.txt");
  // No key: lower-cased file names, so A before b before c.
  portfolio::sort_items(list, {});
  EXPECT_EQ(list[0].name, "A.txt");
  EXPECT_EQ(list[1].name, "b.txt");
}

}  // namespace
