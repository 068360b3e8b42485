#include "a11y/tags_edit.h"

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "core/document/document.h"
#include "core/write/edit.h"
#include "core/write/incremental.h"
#include "pdf_fixture.h"

namespace {

namespace fixture = quorsel_core::testing;
namespace obj = quorsel_core::obj;
namespace tags = quorsel_a11y::tags;
using fixture::catalog_of;
using fixture::open_document;
using fixture::PdfFixture;
using obj::Array;
using obj::Dict;
using obj::Object;
using obj::ObjRef;

using Tree = std::map<std::int64_t, Object>;

Tree read_tree(const PdfFixture& f, const Object& top) {
  Tree out;
  auto doc = open_document(f);
  if (!doc) return out;
  tags::number_tree([&](ObjRef r) { return doc->owned(r); }, top, out);
  return out;
}

TEST(NumberTree, PairsKidsAndLimits) {
  PdfFixture f = fixture::page_document(1);
  const ObjRef nums = f.add(Object(Array{Object(5), Object::name("five"), Object(6)}));
  const ObjRef leaf = f.add(Object(Dict().with("Nums", Object(nums))));
  const ObjRef top = f.add(Object(Dict()
                                      .with("Nums", Object(Array{Object(1), Object::name("one"), Object::name("k"), Object(0),
                                                                 Object(2.5), Object(0), Object(1), Object::name("again")}))
                                      .with("Kids", Object(Array{Object(leaf), Object(leaf), Object(Dict().with(
                                                                     "Nums", Object(Array{Object(-3), Object(ObjRef{77, 0})})))}))));
  const Tree t = read_tree(f, Object(top));
  // A later pair replaces an earlier one; keys that are no integers and a lone last key are
  // skipped; values stay unresolved.
  EXPECT_EQ(t, (Tree{{-3, Object(ObjRef{77, 0})}, {1, Object::name("again")}, {5, Object::name("five")}}));

  // A chain of 40 nodes: the 33 levels from the root are read.
  PdfFixture deep = fixture::page_document(1);
  ObjRef next = deep.add(Object(Dict().with("Nums", Object(Array{Object(39), Object(39)}))));
  for (int level = 38; level >= 0; --level)
    next = deep.add(Object(Dict().with("Nums", Object(Array{Object(level), Object(level)})).with("Kids", Object(Array{Object(next)}))));
  const Tree d = read_tree(deep, Object(next));
  ASSERT_EQ(d.size(), 33U);
  EXPECT_EQ(d.rbegin()->first, 32);
}

// Each node names the next one twice, 33 levels deep: 2^32 visits unless each node is entered once.
PdfFixture doubled_tree(ObjRef& top, ObjRef& leaf_value) {
  PdfFixture f = fixture::page_document(1);
  leaf_value = f.add(Object(Dict().with("S", Object::name("P"))));
  ObjRef next = f.add(Object(Dict().with("Nums", Object(Array{Object(0), Object(leaf_value), Object(1),
                                                              Object(Array{Object(leaf_value), Object(ObjRef{3, 0})})}))));
  for (int level = 0; level < 32; ++level) next = f.add(Object(Dict().with("Kids", Object(Array{Object(next), Object(next)}))));
  top = next;
  return f;
}

TEST(NumberTree, DoubledKidsAreEnteredOnce) {
  ObjRef top, leaf;
  PdfFixture f = doubled_tree(top, leaf);
  const Tree t = read_tree(f, Object(top));
  ASSERT_EQ(t.size(), 2U);
  EXPECT_EQ(t.at(0), Object(leaf));

  // Retargeting walks it the same way, and rewrites the deepest node.
  const ObjRef root = f.add(Object(Dict::typed("StructTreeRoot").with("ParentTree", Object(top))));
  catalog_of(f).set("StructTreeRoot", Object(root));
  auto doc = open_document(f);
  ASSERT_TRUE(doc);
  auto bytes = quorsel_core::edit::apply(*doc, [&](quorsel_core::edit::Edit& e) {
    return tags::retarget_parent_tree(e, leaf, ObjRef{9, 0});
  });
  ASSERT_TRUE(bytes);
  auto after = open_document(*bytes);
  ASSERT_TRUE(after);
  EXPECT_EQ(tags::parent_tree(*after),
            (Tree{{0, Object(ObjRef{9, 0})}, {1, Object(Array{Object(ObjRef{9, 0}), Object(ObjRef{3, 0})})}}));
}

TEST(NumberTree, WrittenAsOneLeaf) {
  const Tree t{{7, Object(1)}, {-2, Object::name("x")}};
  EXPECT_EQ(tags::number_tree_dict(t), Dict().with("Nums", Object(Array{Object(-2), Object::name("x"), Object(7), Object(1)})));
  EXPECT_EQ(tags::number_tree_dict({}), Dict().with("Nums", Object(Array{})));
}

TEST(ParentTree, RetargetedEverywhereItNamesTheElement) {
  const ObjRef five{5, 0}, six{6, 0}, nine{9, 0};
  struct Case {
    const char* name;
    std::optional<ObjRef> replacement;
    bool direct;
  };
  const std::vector<Case> cases{{"to another element", nine, false},
                                {"to nothing", std::nullopt, false},
                                {"held directly in the root", nine, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    PdfFixture f = fixture::page_document(3);  // 5, 6 and 9 exist: a page, its content, another page
    const ObjRef shared = f.add(Object(Array{Object(five), Object(six), Object(five)}));
    const Dict tree = Dict().with("Nums", Object(Array{Object(0), Object(Array{Object(five), Object(six)}), Object(1), Object(five),
                                                       Object(2), Object(shared), Object(3), Object(six), Object(4)}));
    Dict root = Dict::typed("StructTreeRoot");
    if (c.direct) root.set("ParentTree", Object(tree));
    else root.set("ParentTree", Object(f.add(Object(tree))));
    const ObjRef root_ref = f.add(Object(std::move(root)));
    catalog_of(f).set("StructTreeRoot", Object(root_ref));
    auto doc = open_document(f);
    ASSERT_TRUE(doc);
    auto bytes = quorsel_core::edit::apply(*doc, [&](quorsel_core::edit::Edit& e) {
      return tags::retarget_parent_tree(e, five, c.replacement);
    });
    ASSERT_TRUE(bytes);
    EXPECT_EQ(fixture::qpdf_check(*bytes), 0);
    auto after = open_document(*bytes);
    ASSERT_TRUE(after);
    const Object now = c.replacement ? Object(*c.replacement) : Object();
    // The trailing key without a value is dropped; the shared array keeps its own object.
    EXPECT_EQ(tags::parent_tree(*after),
              (Tree{{0, Object(Array{now, Object(six)})}, {1, now}, {2, Object(shared)}, {3, Object(six)}}));
    EXPECT_EQ(after->owned(shared), Object(Array{now, Object(six), now}));
    auto stored_root = after->resolve_dict(root_ref);
    ASSERT_TRUE(stored_root);
    ASSERT_TRUE(stored_root->get("ParentTree"));
    EXPECT_TRUE(stored_root->get("ParentTree")->as_ref());
  }
}

TEST(ParentTree, EditsNeedAnIndirectStructTreeRoot) {
  struct Case {
    const char* name;
    std::optional<Object> root;
  };
  const std::vector<Case> cases{{"no root", std::nullopt}, {"direct root", Object(Dict::typed("StructTreeRoot"))}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    PdfFixture f = fixture::page_document(1);
    if (c.root) catalog_of(f).set("StructTreeRoot", *c.root);
    auto doc = open_document(f);
    ASSERT_TRUE(doc);
    auto r = quorsel_core::edit::apply(*doc, [&](quorsel_core::edit::Edit& e) {
      return tags::retarget_parent_tree(e, ObjRef{3, 0}, std::nullopt);
    });
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), quorsel_core::Error::malformed("the document has no tags"));
  }
  // Without a ParentTree there is nothing to change.
  PdfFixture f = fixture::page_document(1);
  catalog_of(f).set("StructTreeRoot", Object(f.add(Object(Dict::typed("StructTreeRoot")))));
  auto doc = open_document(f);
  ASSERT_TRUE(doc);
  EXPECT_TRUE(quorsel_core::edit::apply(*doc, [&](quorsel_core::edit::Edit& e) {
    return tags::retarget_parent_tree(e, ObjRef{3, 0}, std::nullopt);
  }));
  EXPECT_TRUE(tags::parent_tree(*doc).empty());
}

}  // namespace
