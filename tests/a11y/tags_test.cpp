#include "a11y/tags.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "a11y/walk.h"
#include "core/document/document.h"
#include "pdf_fixture.h"

namespace {

namespace fixture = quorsel_core::testing;
namespace obj = quorsel_core::obj;
namespace tags = quorsel_a11y::tags;
namespace walk = quorsel_a11y::walk;
using fixture::catalog_of;
using fixture::kPage0;
using fixture::kPage1;
using fixture::open_document;
using fixture::PdfFixture;
using obj::Array;
using obj::Dict;
using obj::Object;
using obj::ObjRef;
using tags::Kid;

}  // namespace

namespace quorsel_a11y::tags {
void PrintTo(const Kid& k, std::ostream* os) {
  if (const auto* e = std::get_if<Kid::Elem>(&k.value)) *os << "Elem(" << e->node << ")";
  if (const auto* c = std::get_if<Kid::Content>(&k.value)) *os << "Content(" << c->page << ", " << c->mcid << ")";
  if (const auto* o = std::get_if<Kid::Object>(&k.value))
    *os << "Object(" << (o->page ? std::to_string(*o->page) : "-") << ", " << o->obj.num << ")";
  if (const auto* s = std::get_if<Kid::Stream>(&k.value))
    *os << "Stream(" << s->page << ", " << s->stream.num << ", " << s->mcid << ")";
}
}  // namespace quorsel_a11y::tags

namespace {

Dict tag(std::string_view type, Object k) { return Dict().with("S", Object::name(type)).with("K", std::move(k)); }
Dict tag(std::string_view type) { return Dict().with("S", Object::name(type)); }
Object mcr(ObjRef page, Object mcid) {
  return Object(Dict::typed("MCR").with("Pg", Object(page)).with("MCID", std::move(mcid)));
}

void set_root(PdfFixture& f, Dict root) {
  root.set("Type", Object::name("StructTreeRoot"));
  catalog_of(f).set("StructTreeRoot", Object(f.add(Object(std::move(root)))));
}

std::optional<tags::Tree> read_with_root(Dict root, PdfFixture f = fixture::page_document(2)) {
  set_root(f, std::move(root));
  auto doc = open_document(f);
  if (!doc) return std::nullopt;
  return tags::read(*doc);
}

std::vector<std::string> roles_in_preorder(const tags::Tree& t) {
  std::vector<std::string> out;
  for (std::size_t i : t.preorder()) out.push_back(t.nodes[i].role);
  return out;
}

// Document(Pg 0) [ H1 [0], Sect [ P [1, MCR(page 1, 0)], Figure [2, OBJR 40] ],
//                  Table [ TR [ TH(Scope, RowSpan 2) [3], TD(ColSpan 3) [] ] ], L [ LI [OBJR 40] ] ]
struct Sample {
  PdfFixture f = fixture::page_document(2);
  ObjRef doc_elem, figure, annot{40, 0};
  Sample() {
    const ObjRef h1 = f.add(Object(tag("H1", Object(0))));
    const ObjRef p = f.add(Object(tag("P", Object(Array{Object(1), mcr(kPage1, Object(0))}))));
    figure = f.add(Object(
        tag("Figure", Object(Array{Object(2), Object(Dict::typed("OBJR").with("Obj", Object(annot)))}))
            .with("Alt", Object::string("A chart"))));
    const ObjRef sect = f.add(Object(tag("Sect", Object(Array{Object(p), Object(figure)}))));
    Dict th = tag("TH", Object(3)).with("A", Object(Dict().with("O", Object::name("Table"))
                                                     .with("Scope", Object::name("Column"))
                                                     .with("RowSpan", Object(2))));
    Dict td = tag("TD", Object(Array{})).with("A", Object(Dict().with("ColSpan", Object(3))));
    const ObjRef table = f.add(Object(tag("Table", Object(tag("TR", Object(Array{Object(th), Object(td)}))))));
    const ObjRef list = f.add(Object(tag("L", Object(tag("LI", Object(Dict::typed("OBJR").with("Obj", Object(annot))))))));
    doc_elem = f.add(Object(tag("Document", Object(Array{Object(h1), Object(sect), Object(table), Object(list)}))
                                .with("Pg", Object(kPage0))));
    set_root(f, Dict().with("K", Object(doc_elem)));
  }
};

TEST(Tags, ReadsTheTreeInPreorderWithItsQueries) {
  Sample s;
  auto doc = open_document(s.f);
  ASSERT_TRUE(doc);
  auto t = tags::read(*doc);
  ASSERT_TRUE(t);
  EXPECT_TRUE(t->root);
  EXPECT_EQ(roles_in_preorder(*t),
            (std::vector<std::string>{"Document", "H1", "Sect", "P", "Figure", "Table", "TR", "TH", "TD", "L", "LI"}));
  // Indices are the reading order: each parent is below its kids.
  for (std::size_t i = 0; i < t->nodes.size(); ++i)
    if (t->nodes[i].parent) {
      EXPECT_LT(*t->nodes[i].parent, i);
    }
  ASSERT_EQ(t->roots.size(), 1U);
  EXPECT_EQ(t->roots[0], (Kid{Kid::Elem{0}}));
  EXPECT_EQ(t->nodes[0].obj, s.doc_elem);
  EXPECT_EQ(t->nodes[0].page, 0U);
  EXPECT_EQ(t->nodes[1].page, std::nullopt);  // inherited pages are not the node's own

  const std::size_t sect = 2, p = 3, fig = 4, th = 7, td = 8, li = 10;
  EXPECT_EQ(t->descendants(sect), (std::vector<std::size_t>{p, fig}));
  using Pairs = std::vector<std::pair<std::size_t, std::int32_t>>;
  EXPECT_EQ(t->content(sect), (Pairs{{0, 1}, {1, 0}, {0, 2}}));
  EXPECT_EQ(t->content(0), (Pairs{{0, 0}, {0, 1}, {1, 0}, {0, 2}, {0, 3}}));
  EXPECT_EQ(t->all_content(), (std::set<std::pair<std::size_t, std::int32_t>>{{0, 0}, {0, 1}, {1, 0}, {0, 2}, {0, 3}}));
  ASSERT_EQ(t->objects(fig).size(), 1U);
  EXPECT_EQ(t->objects(fig)[0].first, 0U);
  EXPECT_EQ(t->figures(), (std::vector<std::size_t>{fig}));
  EXPECT_EQ(t->nodes[fig].alt, "A chart");
  // The same annotation under two elements: the later one holds it.
  EXPECT_EQ(t->all_objects(), (std::map<ObjRef, std::size_t>{{s.annot, li}}));
  EXPECT_EQ(t->page_of(p), 0U);
  EXPECT_EQ(t->page_of(td), std::nullopt);
  EXPECT_EQ(t->nodes[th].scope, "Column");
  EXPECT_EQ(t->nodes[th].row_span, 2U);
  EXPECT_EQ(t->nodes[td].col_span, 3U);
  EXPECT_EQ(t->nodes[td].row_span, 1U);
}

TEST(Tags, NoTreeWithoutAStructTreeRootDictionary) {
  PdfFixture plain = fixture::page_document(1);
  auto doc = open_document(plain);
  ASSERT_TRUE(doc);
  EXPECT_FALSE(tags::read(*doc));
  PdfFixture odd = fixture::page_document(1);
  catalog_of(odd).set("StructTreeRoot", Object::name("StructTreeRoot"));
  doc = open_document(odd);
  ASSERT_TRUE(doc);
  EXPECT_FALSE(tags::read(*doc));
  // A direct root without K: a tree with nothing in it and no reference.
  PdfFixture empty = fixture::page_document(1);
  catalog_of(empty).set("StructTreeRoot", Object(Dict::typed("StructTreeRoot")));
  doc = open_document(empty);
  ASSERT_TRUE(doc);
  auto t = tags::read(*doc);
  ASSERT_TRUE(t);
  EXPECT_TRUE(t->nodes.empty());
  EXPECT_TRUE(t->roots.empty());
  EXPECT_FALSE(t->root);
}

TEST(Tags, SharedAndCyclicReferencesAreReadOnce) {
  PdfFixture f = fixture::page_document(1);
  const ObjRef p = f.add(Object(tag("P", Object(0)).with("Pg", Object(kPage0))));
  // An element whose K names itself and its parent.
  const ObjRef sect = f.add(Object());
  const ObjRef loop = f.add(Object());
  f.set(loop, Object(tag("Div", Object(Array{Object(loop), Object(sect), Object(1)})).with("Pg", Object(kPage0))));
  f.set(sect, Object(tag("Sect", Object(loop))));
  auto t = read_with_root(Dict().with("K", Object(Array{Object(p), Object(p), Object(sect)})), f);
  ASSERT_TRUE(t);
  EXPECT_EQ(roles_in_preorder(*t), (std::vector<std::string>{"P", "Sect", "Div"}));
  EXPECT_EQ(t->roots.size(), 2U);
  EXPECT_EQ(t->content(1), (std::vector<std::pair<std::size_t, std::int32_t>>{{0, 1}}));
}

TEST(Tags, NestingPastTheLimitIsLeftOut) {
  // 60 elements, each holding its MCID and the next: 120 levels of arrays and elements.
  PdfFixture f = fixture::page_document(1);
  Object deep = Object(tag("Span", Object(59)));
  for (int level = 58; level >= 0; --level) deep = Object(tag("Span", Object(Array{Object(level), std::move(deep)})));
  auto t = read_with_root(Dict().with("K", Object(tag("Div", std::move(deep)).with("Pg", Object(kPage0)))), f);
  ASSERT_TRUE(t);
  // The Div is at depth 0; each Span adds two levels (its array and itself).
  EXPECT_EQ(t->nodes.size(), 1U + 48U);
  // Span k stands at depth 2k + 1 and its MCID at 2k + 3: MCIDs 0 to 46 are inside.
  ASSERT_EQ(t->content(0).size(), 47U);
  EXPECT_EQ(t->content(0).back().second, 46);
}

TEST(Tags, KidsOfEachKind) {
  PdfFixture f = fixture::page_document(2);
  const ObjRef form = f.add(Object(obj::Stream{Dict::typed("XObject").with("Subtype", Object::name("Form")), {}}));
  const ObjRef annot = f.add(Object(Dict::typed("Annot")));
  const ObjRef alt_text = f.add(Object::string("indirect alt"));
  struct Case {
    const char* name;
    Dict elem;
    std::vector<Kid> kids;
  };
  const std::vector<Case> cases{
      {"bare MCID without any page", tag("P", Object(4)), {}},
      {"MCR with its own page under a pageless element", tag("P", Object(Array{Object(4), mcr(kPage1, Object(5))})),
       {Kid{Kid::Content{1, 5}}}},
      {"real MCID truncated", tag("P", mcr(kPage0, Object(6.9))), {Kid{Kid::Content{0, 6}}}},
      {"MCR without Type is not one", tag("P", Object(Dict().with("Pg", Object(kPage0)).with("MCID", Object(1)))), {}},
      {"MCR inside a form", tag("P", Object(Dict::typed("MCR").with("Pg", Object(kPage0)).with("Stm", Object(form)).with("MCID", Object(2)))),
       {Kid{Kid::Stream{0, form, 2}}}},
      {"OBJR without a page", tag("Link", Object(Dict::typed("OBJR").with("Obj", Object(annot)))),
       {Kid{Kid::Object{std::nullopt, annot}}}},
      {"OBJR inherits the element's page",
       tag("Link", Object(Dict::typed("OBJR").with("Obj", Object(annot)))).with("Pg", Object(kPage1)),
       {Kid{Kid::Object{1, annot}}}},
      {"OBJR with a direct Obj", tag("Link", Object(Dict::typed("OBJR").with("Obj", Object(Dict())))), {}},
      {"element without S contributes nothing",
       tag("P", Object(Dict().with("K", Object(1)).with("Pg", Object(kPage0)))), {}},
      {"element with Alt by reference keeps its kids", tag("P", Object(7)).with("Pg", Object(kPage0)).with("Alt", Object(alt_text)),
       {Kid{Kid::Content{0, 7}}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto t = read_with_root(Dict().with("K", Object(c.elem)), f);
    ASSERT_TRUE(t);
    ASSERT_FALSE(t->nodes.empty());
    EXPECT_EQ(t->nodes[0].kids, c.kids);
    EXPECT_FALSE(t->nodes[0].alt);
  }
  // A sequence inside a form is not page content.
  auto t = read_with_root(Dict().with("K", Object(cases[4].elem)), f);
  ASSERT_TRUE(t);
  EXPECT_TRUE(t->content(0).empty());
  EXPECT_TRUE(t->all_content().empty());
}

// The parser folds numbers past its own range before they reach us (the conversion rule is
// checked on objects below); the ends of the 32-bit range must still be kept.
TEST(Tags, McidsAtTheEndsOfTheRangeAreKept) {
  PdfFixture f = fixture::page_document(1);
  f.set_raw(30, "<< /S /P /Pg 3 0 R /K [ << /Type /MCR /MCID 2147483647 >> -2147483648 "
                "<< /Type /MCR /MCID -1.5 >> ] >>");
  catalog_of(f).set("StructTreeRoot", Object(Dict::typed("StructTreeRoot").with("K", Object(ObjRef{30, 0}))));
  auto doc = open_document(f);
  ASSERT_TRUE(doc);
  auto t = tags::read(*doc);
  ASSERT_TRUE(t);
  ASSERT_EQ(t->nodes.size(), 1U);
  EXPECT_EQ(t->nodes[0].kids, (std::vector<Kid>{Kid{Kid::Content{0, 2147483647}}, Kid{Kid::Content{0, -2147483648}},
                                                Kid{Kid::Content{0, -1}}}));
}

TEST(Tags, RoleMapResolution) {
  struct Case {
    const char* name;
    Dict map;
    std::string kind;
    std::string role;
  };
  const std::vector<Case> cases{
      {"mapped to a standard type", Dict().with("Heading1", Object::name("H1")).with("H1", Object::name("H1")), "Heading1", "H1"},
      {"chain", Dict().with("A", Object::name("B")).with("B", Object::name("P")), "A", "P"},
      {"cycle stops after eight steps", Dict().with("A", Object::name("B")).with("B", Object::name("A")), "A", "A"},
      {"odd-length cycle", Dict().with("A", Object::name("B")).with("B", Object::name("C")).with("C", Object::name("A")), "A", "C"},
      {"non-name values ignored", Dict().with("X", Object::string("P")), "X", "X"},
      {"standard names are mapped too", Dict().with("P", Object::name("Span")), "P", "Span"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto t = read_with_root(Dict().with("RoleMap", Object(c.map)).with("K", Object(tag(c.kind))));
    ASSERT_TRUE(t);
    ASSERT_EQ(t->nodes.size(), 1U);
    EXPECT_EQ(t->nodes[0].kind, c.kind);
    EXPECT_EQ(t->nodes[0].role, c.role);
  }
}

TEST(Tags, AttributesFromAAndClassesInOrder) {
  struct Case {
    const char* name;
    std::optional<Object> a;
    std::optional<Object> c;
    std::uint32_t row_span;
    std::optional<std::string> summary;
    bool has_bbox;
  };
  const double nan = std::numeric_limits<double>::quiet_NaN();
  auto rows = [](Object v) { return Object(Dict().with("RowSpan", std::move(v))); };
  const std::vector<Case> cases{
      {"zero", rows(Object(0)), {}, 1, {}, false},
      {"negative", rows(Object(-3)), {}, 1, {}, false},
      {"real truncated", rows(Object(2.9)), {}, 2, {}, false},
      {"NaN", rows(Object(nan)), {}, 1, {}, false},
      {"huge", rows(Object(1e300)), {}, 1, {}, false},
      {"class after A overrides it", rows(Object(4)), Object::name("wide"), 5, "from class", false},
      {"array of A with a revision number", Object(Array{Object(Dict().with("RowSpan", Object(3))), Object(0)}), {}, 3, {}, false},
      {"classes in order", {}, Object(Array{Object::name("wide"), Object::name("boxed")}), 5, "from class", true},
      {"missing class skipped", {}, Object::name("nothing"), 1, {}, false},
      {"three-number BBox ignored", Object(Dict().with("BBox", Object(Array{Object(0), Object(0), Object(100)}))), {}, 1, {}, false},
  };
  const Dict class_map = Dict()
                             .with("wide", Object(Dict().with("RowSpan", Object(5)).with("Summary", Object::string("from class"))))
                             .with("boxed", Object(Array{Object(Dict().with("BBox", Object(Array{Object(1), Object(2), Object::name("x"), Object(3), Object(4.5)})))}));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Dict e = tag("TD");
    if (c.a) e.set("A", *c.a);
    if (c.c) e.set("C", *c.c);
    auto t = read_with_root(Dict().with("ClassMap", Object(class_map)).with("K", Object(e)));
    ASSERT_TRUE(t);
    ASSERT_EQ(t->nodes.size(), 1U);
    EXPECT_EQ(t->nodes[0].row_span, c.row_span);
    EXPECT_EQ(t->nodes[0].summary, c.summary);
    EXPECT_EQ(t->nodes[0].bbox.has_value(), c.has_bbox);
    if (c.has_bbox) {
      EXPECT_EQ(*t->nodes[0].bbox, (std::array<double, 4>{1, 2, 3, 4.5}));
    }
  }
}

TEST(Walk, NumbersFromTheFileFitTheirTypeOrAreAbsent) {
  struct Case {
    Object value;
    std::optional<std::int32_t> i32;
    std::optional<std::uint32_t> u32;
  };
  const std::vector<Case> cases{
      {Object(7), 7, 7U},
      {Object(-7.9), -7, std::nullopt},
      {Object(-0.5), 0, 0U},
      {Object(std::numeric_limits<double>::quiet_NaN()), std::nullopt, std::nullopt},
      {Object(std::numeric_limits<double>::infinity()), std::nullopt, std::nullopt},
      {Object(1e300), std::nullopt, std::nullopt},
      {Object(3e9), std::nullopt, 3000000000U},
      {Object(std::int64_t{1} << 33), std::nullopt, std::nullopt},
      {Object::name("7"), std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(obj::debug(c.value));
    EXPECT_EQ(walk::to_i32(&c.value), c.i32);
    EXPECT_EQ(walk::to_u32(&c.value), c.u32);
  }
  EXPECT_EQ(walk::to_i32(nullptr), std::nullopt);
  EXPECT_EQ(walk::nums(nullptr), std::vector<double>{});
  const auto box = walk::unit_box({0, 2, -3, 0, 10, 20});
  EXPECT_EQ((std::array<double, 4>{box.x0, box.y0, box.x1, box.y1}), (std::array<double, 4>{7, 20, 10, 22}));
}

}  // namespace
