#include "core/structure/structure.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "core/document/document.h"
#include "core/text/text.h"
#include "pdf_fixture.h"

namespace {

namespace document = quorsel_core::document;
namespace fixture = quorsel_core::testing;
namespace obj = quorsel_core::obj;
namespace structure = quorsel_core::structure;
namespace text = quorsel_core::text;
using document::Document;
using fixture::catalog_of;
using fixture::kCatalog;
using fixture::kPage0;
using fixture::kPage1;
using fixture::open_document;
using fixture::PdfFixture;
using obj::Array;
using obj::Dict;
using obj::Object;
using obj::ObjRef;

Dict elem(std::string_view type, Object k) { return Dict().with("S", Object::name(type)).with("K", std::move(k)); }

// A text page whose characters carry the given (mcid, text) runs in that order; a line feed
// marks the end of each run's line.
text::TextPage marked_page(const std::vector<std::pair<std::optional<std::uint32_t>, std::string>>& runs) {
  text::TextPage tp;
  for (const auto& [mcid, s] : runs) {
    for (char c : s) {
      text::TextChar ch;
      ch.mcid = mcid;
      ch.ch = static_cast<char32_t>(c);
      tp.chars.push_back(ch);
    }
  }
  return tp;
}

TEST(Structure, TaggedNeedsMarkedTrueAndARoot) {
  struct Case {
    const char* name;
    std::optional<Object> mark_info;
    bool root;
    bool tagged;
  };
  const std::vector<Case> cases{
      {"marked and root", Object(Dict().with("Marked", Object(true))), true, true},
      {"marked without root", Object(Dict().with("Marked", Object(true))), false, false},
      {"root and marked false", Object(Dict().with("Marked", Object(false))), true, false},
      {"root without mark info", std::nullopt, true, false},
      {"mark info not a dict", Object(true), true, false},
      {"marked as a number", Object(Dict().with("Marked", Object(1))), true, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    PdfFixture f = fixture::page_document(1);
    if (c.mark_info) catalog_of(f).set("MarkInfo", *c.mark_info);
    if (c.root) catalog_of(f).set("StructTreeRoot", Object(Dict::typed("StructTreeRoot")));
    auto doc = open_document(f);
    ASSERT_TRUE(doc);
    EXPECT_EQ(structure::is_tagged(*doc), c.tagged);
  }
}

// Document [ P(Pg 0)[mcid 0, Span[mcid 1]], Figure(alt, no text)[mcid 9], P2 → P [mcid 2],
//            Span(ActualText)[mcid 3, mcid 4], P[MCR on page 1 (mcid 0)], X (no S)[mcid 5] ]
struct Tagged {
  PdfFixture f = fixture::page_document(2);
  Tagged() {
    catalog_of(f).set("MarkInfo", Object(Dict().with("Marked", Object(true))));
    Array kids{
        Object(elem("P", Object(Array{Object(0), Object(elem("Span", Object(1)))})).with("Pg", Object(kPage0))),
        Object(elem("Figure", Object(9)).with("Alt", Object::string("Company logo")).with("Pg", Object(kPage0))),
        Object(elem("P2", Object(2)).with("Pg", Object(kPage0))),
        Object(elem("Span", Object(Array{Object(3), Object(4)}))
                   .with("Pg", Object(kPage0))
                   .with("ActualText", Object::string("several words"))),
        Object(elem("P", Object(Dict::typed("MCR").with("Pg", Object(kPage1)).with("MCID", Object(0))))),
        Object(Dict().with("K", Object(5)).with("Pg", Object(kPage0))),
    };
    const ObjRef doc_elem = f.add(Object(elem("Document", Object(std::move(kids)))));
    catalog_of(f).set("StructTreeRoot", Object(Dict::typed("StructTreeRoot")
                                                .with("K", Object(doc_elem))
                                                .with("RoleMap", Object(Dict().with("P2", Object::name("P"))))));
  }
};

TEST(Structure, PageTextFollowsTheTree) {
  Tagged t;
  auto doc = open_document(t.f);
  ASSERT_TRUE(doc);
  EXPECT_TRUE(structure::is_tagged(*doc));
  // Extraction order differs from the tree's; runs end in spaces and line feeds as text does.
  const auto tp = marked_page({{2, "Second para\n"}, {0, "Hello "}, {1, "world"}, {3, "sev"}, {4, "eral"},
                               {5, "hidden"}, {std::nullopt, "free text"}});
  const auto text = structure::page_text(*doc, 0, tp);
  ASSERT_TRUE(text);
  EXPECT_EQ(*text, "Hello world\n[Figure: Company logo]\nSecond para\nseveral words");
  // The tree built once gives the same.
  auto tree = structure::tree(*doc);
  ASSERT_TRUE(tree);
  EXPECT_EQ(structure::page_text(*tree, 0, tp), text);
  // Page 1 reaches its marked content through the MCR's own page.
  EXPECT_EQ(structure::page_text(*doc, 1, marked_page({{0, "Other page"}})), "Other page");
  // No marked content at all: the caller falls back.
  EXPECT_EQ(structure::page_text(*doc, 0, marked_page({{std::nullopt, "plain"}})), std::nullopt);
  // Marked content the tree does not hold adds nothing; the figure still speaks for itself.
  EXPECT_EQ(structure::page_text(*doc, 0, marked_page({{42, "stray"}})), "[Figure: Company logo]");
  // A page the tree does not reach at all: nothing collected.
  EXPECT_EQ(structure::page_text(*doc, 1, marked_page({{42, "stray"}})), std::nullopt);
}

TEST(Structure, MarkedContentWithoutAPageGivesNothing) {
  PdfFixture f = fixture::page_document(1);
  catalog_of(f).set("StructTreeRoot", Object(Dict::typed("StructTreeRoot").with("K", Object(elem("P", Object(0))))));
  auto doc = open_document(f);
  ASSERT_TRUE(doc);
  EXPECT_EQ(structure::page_text(*doc, 0, marked_page({{0, "text"}})), std::nullopt);
}

TEST(Structure, CyclesDeepNestingAndRoleMapLoops) {
  PdfFixture f = fixture::page_document(1);
  // A /K that points back to its ancestor: walked once.
  const ObjRef top = f.add(Object());
  const ObjRef child = f.add(Object(elem("P", Object(Array{Object(0), Object(top)})).with("Pg", Object(kPage0))));
  f.objects.at(top) = Object(elem("Sect", Object(child)));
  // A chain of 70 nested elements, each with its MCID 100 + level.
  Object deep = Object(elem("Span", Object(169)));
  for (int level = 68; level >= 0; --level)
    deep = Object(elem("Span", Object(Array{Object(100 + level), std::move(deep)})));
  // A role-map cycle A → B → A.
  Array kids{Object(top), std::move(deep), Object(elem("A", Object(Array{})))};
  catalog_of(f).set("StructTreeRoot", Object(Dict::typed("StructTreeRoot")
                                              .with("K", Object(Dict::typed("StructElem")
                                                                    .with("S", Object::name("Document"))
                                                                    .with("Pg", Object(kPage0))
                                                                    .with("K", Object(std::move(kids)))))
                                              .with("RoleMap", Object(Dict()
                                                                          .with("A", Object::name("B"))
                                                                          .with("B", Object::name("A"))))));
  auto doc = open_document(f);
  ASSERT_TRUE(doc);
  auto tree = structure::tree(*doc);
  ASSERT_TRUE(tree);
  ASSERT_EQ(tree->size(), 1u);
  const auto& root = std::get<structure::Element>((*tree)[0].value);
  ASSERT_EQ(root.kids.size(), 3u);

  // Sect → P → [0, (Sect again: skipped)]
  const auto& sect = std::get<structure::Element>(root.kids[0].value);
  ASSERT_EQ(sect.kids.size(), 1u);
  const auto& p = std::get<structure::Element>(sect.kids[0].value);
  EXPECT_EQ(p.kids.size(), 1u);

  // The deepest MCID kept: walk depth counts each K value and each array element.
  int deepest = -1;
  const structure::Kid* k = &root.kids[1];
  while (const auto* e = std::get_if<structure::Element>(&k->value)) {
    const structure::Kid* next = nullptr;
    for (const auto& kid : e->kids) {
      if (const auto* m = std::get_if<structure::MarkedContent>(&kid.value)) deepest = m->mcid;
      else next = &kid;
    }
    if (!next) break;
    k = next;
  }
  // Root K (0) → Document's K array (1) → its element (2) → ... each Span two levels deeper.
  EXPECT_GT(deepest, 100);
  EXPECT_LT(deepest, 169);
  EXPECT_EQ(deepest, 100 + (64 - 3) / 2);

  // The role-map cycle ends after eight steps on one of the two names.
  const auto& a = std::get<structure::Element>(root.kids[2].value);
  EXPECT_EQ(a.type, "A");
}

}  // namespace
