#include "a11y/tags_edit.h"

#include "a11y/walk.h"

#include <gtest/gtest.h>

#include <expected>
#include <functional>
#include <map>
#include <optional>
#include <span>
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

namespace {

// Root 40 › Sect 41 [ P 42 (Pg page 0) [3, 43 0 R], Figure 44 ] ; Span 43 under P 42.
struct Small {
  PdfFixture f = fixture::page_document(1);
  ObjRef root{40, 0}, sect{41, 0}, p{42, 0}, span{43, 0}, figure{44, 0}, tree{45, 0};
  Small() {
    auto el = [](const char* s, ObjRef parent) {
      return Dict::typed("StructElem").with("S", Object::name(s)).with("P", Object(parent));
    };
    f.set(root, Object(Dict::typed("StructTreeRoot").with("K", Object(sect)).with("ParentTree", Object(tree))));
    f.set(sect, Object(el("Sect", root).with("K", Object(Array{Object(p), Object(figure)}))));
    f.set(p, Object(el("P", sect).with("Pg", Object(fixture::kPage0)).with("K", Object(Array{Object(3), Object(span)}))));
    f.set(span, Object(el("Span", p).with("K", Object(Dict::typed("MCR").with("MCID", Object(4))))));
    f.set(figure, Object(el("Figure", sect)));
    f.set(tree, Object(Dict().with("Nums", Object(Array{Object(0), Object(Array{Object(), Object(), Object(), Object(p), Object(span)}),
                                                        Object(1), Object(sect)}))));
    catalog_of(f).set("StructTreeRoot", Object(root));
  }
  // The edit applied and the result reopened; nothing when either fails.
  std::optional<quorsel_core::document::Document> edited(
      const std::function<std::expected<void, quorsel_core::Error>(quorsel_core::edit::Edit&)>& step,
      std::optional<quorsel_core::Error>* error = nullptr) const {
    auto doc = open_document(f);
    if (!doc) return std::nullopt;
    auto bytes = quorsel_core::edit::apply(*doc, step);
    if (!bytes) {
      if (error) *error = bytes.error();
      return std::nullopt;
    }
    return open_document(*bytes);
  }
};

Object entry(const quorsel_core::document::Document& doc, ObjRef ref, const char* key) {
  auto d = doc.resolve_dict(ref);
  const Object* o = d ? d->get(key) : nullptr;
  return o ? *o : Object();
}

using quorsel_core::edit::Edit;

TEST(TagEdits, KidsAndPlaces) {
  Small s;
  struct Case {
    const char* name;
    std::function<std::expected<void, quorsel_core::Error>(Edit&)> step;
    ObjRef holder;
    Object k;
  };
  const Object p(s.p), fig(s.figure);
  const std::vector<Case> cases{
      {"move the first kid up: unchanged", [&](Edit& e) { return tags::move_tag(e, s.p, -1); }, s.sect, Object(Array{p, fig})},
      {"move the last kid down: unchanged", [&](Edit& e) { return tags::move_tag(e, s.figure, 1); }, s.sect, Object(Array{p, fig})},
      {"move past the end clamps", [&](Edit& e) { return tags::move_tag(e, s.p, 9); }, s.sect, Object(Array{fig, p})},
      {"a single kid becomes an array", [&](Edit& e) -> std::expected<void, quorsel_core::Error> {
         auto r = tags::create_tag(e, std::nullopt, "Part", 0);
         if (!r) return std::unexpected(r.error());
         return {};
       }, s.root, Object(Array{Object(ObjRef{46, 0}), Object(s.sect)})},
      {"create past the end appends", [&](Edit& e) -> std::expected<void, quorsel_core::Error> {
         auto r = tags::create_tag(e, s.sect, "Note", 7);
         if (!r) return std::unexpected(r.error());
         return {};
       }, s.sect, Object(Array{p, fig, Object(ObjRef{46, 0})})},
      {"keep kids: MCID gets the page, the child its parent",
       [&](Edit& e) { return tags::delete_tag(e, s.p, true); }, s.sect,
       Object(Array{Object(Dict::typed("MCR").with("Pg", Object(fixture::kPage0)).with("MCID", Object(3))), Object(s.span), fig})},
      {"a deleted kid leaves the others", [&](Edit& e) { return tags::delete_tag(e, s.span, false); }, s.p, Object(Array{Object(3)})},
      {"reparent under the current parent first", [&](Edit& e) { return tags::reparent_tag(e, s.figure, s.sect, 0); }, s.sect,
       Object(Array{fig, p})},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto doc = s.edited(c.step);
    ASSERT_TRUE(doc);
    EXPECT_EQ(entry(*doc, c.holder, "K"), c.k);
  }
  // Deleting a kid that held the only content leaves no K at all.
  Small lone;
  lone.f.set(lone.figure, Object(Dict::typed("StructElem").with("S", Object::name("Figure")).with("P", Object(lone.sect))));
  lone.f.objects.at(lone.sect).as_dict()->set("K", Object(lone.figure));
  auto doc = lone.edited([&](Edit& e) { return tags::delete_tag(e, lone.figure, false); });
  ASSERT_TRUE(doc);
  EXPECT_TRUE(entry(*doc, lone.sect, "K").is_null());
}

TEST(TagEdits, ParentTreeFollowsDeletes) {
  Small s;
  // Keep kids: the P's entries name the Sect; the Span keeps its own and now names the Sect as P.
  auto kept = s.edited([&](Edit& e) { return tags::delete_tag(e, s.p, true); });
  ASSERT_TRUE(kept);
  EXPECT_EQ(tags::parent_tree(*kept).at(0), Object(Array{Object(), Object(), Object(), Object(s.sect), Object(s.span)}));
  EXPECT_EQ(entry(*kept, s.span, "P"), Object(s.sect));
  // Under the root: null either way.
  for (bool keep : {true, false}) {
    auto doc = s.edited([&](Edit& e) { return tags::delete_tag(e, s.sect, keep); });
    ASSERT_TRUE(doc);
    EXPECT_TRUE(tags::parent_tree(*doc).at(1).is_null());
  }
  // Without keeping kids: the element's entries become null, the kids' stay.
  auto dropped = s.edited([&](Edit& e) { return tags::delete_tag(e, s.p, false); });
  ASSERT_TRUE(dropped);
  EXPECT_EQ(tags::parent_tree(*dropped).at(0), Object(Array{Object(), Object(), Object(), Object(), Object(s.span)}));
}

TEST(TagEdits, RefusalsAndTexts) {
  Small s;
  struct Refusal {
    const char* name;
    std::function<std::expected<void, quorsel_core::Error>(Edit&)> step;
    const char* text;
  };
  const std::vector<Refusal> refusals{
      {"into itself", [&](Edit& e) { return tags::reparent_tag(e, s.sect, s.span, std::nullopt); }, "a tag cannot be moved into itself"},
      {"a type of two words", [&](Edit& e) { return tags::set_role(e, "My Heading", std::string("H1")); }, "a tag type is one word"},
      {"a type of white space", [&](Edit& e) { return tags::set_role(e, " \u3000", std::string("H1")); }, "a tag type is one word"},
      {"not an element", [&](Edit& e) { return tags::set_alt(e, s.tree, std::string("x")); }, "the tag is not an editable structure element"},
      {"an element without P", [&](Edit& e) { return tags::move_tag(e, s.root, 1); }, "the tag is not an editable structure element"},
  };
  for (const auto& r : refusals) {
    SCOPED_TRACE(r.name);
    std::optional<quorsel_core::Error> error;
    EXPECT_FALSE(s.edited(r.step, &error));
    EXPECT_EQ(error, quorsel_core::Error::malformed(r.text));
  }
  auto alt = s.edited([&](Edit& e) { return tags::set_alt(e, s.figure, std::string(" \t ")); });
  ASSERT_TRUE(alt);
  EXPECT_TRUE(entry(*alt, s.figure, "Alt").is_null());
  auto role = s.edited([&](Edit& e) { return tags::set_role(e, " Heading1 ", std::string("H1")); });
  ASSERT_TRUE(role);
  EXPECT_EQ(entry(*role, s.root, "RoleMap"), Object(Dict().with("Heading1", Object::name("H1"))));
  auto kind = s.edited([&](Edit& e) -> std::expected<void, quorsel_core::Error> {
    if (auto r = tags::set_role(e, "Heading1", std::string("H1")); !r) return r;
    if (auto r = tags::set_role(e, "Heading1", std::nullopt); !r) return r;
    return tags::set_kind(e, s.figure, "Formula");
  });
  ASSERT_TRUE(kind);
  EXPECT_EQ(entry(*kind, s.root, "RoleMap"), Object(Dict()));
  EXPECT_EQ(entry(*kind, s.figure, "S"), Object::name("Formula"));
}

}  // namespace

namespace {

// Page 2: a figure (MCIDs 4 inline image and 5 through a form and a shared Properties entry,
// its child Span MCID 7) and a paragraph (MCID 6) that stays.
struct Figured {
  PdfFixture f = fixture::page_document(2);
  ObjRef root{40, 0}, doc_elem{41, 0}, figure{42, 0}, span{43, 0}, para{44, 0}, tree{45, 0}, form{46, 0}, props{47, 0};
  Figured() {
    const ObjRef page = fixture::page_obj(1);
    auto el = [&](const char* s, ObjRef parent, Object k) {
      return Object(Dict::typed("StructElem").with("S", Object::name(s)).with("P", Object(parent)).with("Pg", Object(page)).with("K", std::move(k)));
    };
    const std::string content =
        "/Figure <</MCID 4>> BDC q 40 0 0 40 100 500 cm BI /W 1 /H 1 /BPC 8 /CS /G ID \x40 EI Q EMC\n"
        "/Figure /Shared BDC q 2 0 0 2 300 300 cm /Fm Do Q EMC\n"
        "/Span <</MCID 7>> BDC 0 0 1 rg 50 50 20 20 re f EMC\n"
        "/P <</MCID 6>> BDC BT /F1 12 Tf 72 720 Td (Kept words) Tj ET EMC\n";
    f.set(ObjRef{6, 0}, Object(obj::Stream{Dict(), obj::Bytes(content.begin(), content.end())}));
    f.set(form, Object(obj::Stream{Dict::typed("XObject").with("Subtype", Object::name("Form"))
                                      .with("BBox", Object(Array{Object(0), Object(0), Object(50), Object(50)})),
                                  obj::Bytes{'1', ' ', '0', ' ', '0', ' ', 'r', 'g', ' ', '0', ' ', '0', ' ', '5', '0', ' ', '5', '0', ' ', 'r', 'e', ' ', 'f'}}));
    f.set(props, Object(Dict().with("MCID", Object(5))));
    for (std::uint32_t i = 0; i < 2; ++i) {
      Dict& pd = *f.objects.at(fixture::page_obj(i)).as_dict();
      Dict& res = *pd.get_mut("Resources")->as_dict();
      res.set("Properties", Object(Dict().with("Shared", Object(props))));
      res.set("XObject", Object(Dict().with("Fm", Object(form))));
    }
    f.objects.at(page).as_dict()->set("StructParents", Object(0));
    f.set(span, el("Span", figure, Object(7)));
    f.set(figure, el("Figure", doc_elem, Object(Array{Object(4), Object(5), Object(span)})));
    f.set(para, el("P", doc_elem, Object(6)));
    f.set(doc_elem, Object(Dict::typed("StructElem").with("S", Object::name("Document")).with("P", Object(root))
                               .with("K", Object(Array{Object(figure), Object(para)}))));
    f.set(tree, Object(Dict().with("Nums", Object(Array{Object(0), Object(Array{Object(), Object(), Object(), Object(), Object(figure),
                                                                                  Object(figure), Object(para), Object(span)})}))));
    f.set(root, Object(Dict::typed("StructTreeRoot").with("K", Object(doc_elem)).with("ParentTree", Object(tree))));
    catalog_of(f).set("StructTreeRoot", Object(root));
    catalog_of(f).set("MarkInfo", Object(Dict().with("Marked", Object(true))));
  }
};

std::optional<std::size_t> node_of(const tags::Tree& t, ObjRef ref) {
  for (std::size_t i = 0; i < t.nodes.size(); ++i)
    if (t.nodes[i].obj == ref) return i;
  return std::nullopt;
}

TEST(Artifacts, FigureAndItsSubtreeLeaveTheStructure) {
  Figured s;
  auto doc = open_document(s.f);
  ASSERT_TRUE(doc);
  auto t = tags::read(*doc);
  ASSERT_TRUE(t);
  const auto fig = node_of(*t, s.figure);
  ASSERT_TRUE(fig);
  auto bytes = quorsel_core::edit::apply(*doc, [&](Edit& e) { return tags::make_artifacts(e, *t, {*fig}); });
  ASSERT_TRUE(bytes) << bytes.error().debug();
  EXPECT_EQ(fixture::qpdf_check(*bytes), 0);
  auto after = open_document(*bytes);
  ASSERT_TRUE(after);
  // The figure's three sequences are artifacts now; the paragraph's stays, one operation a line.
  const auto content = quorsel_a11y::walk::page_content(*after, 1);
  ASSERT_TRUE(content);
  const std::string text(content->begin(), content->end());
  EXPECT_EQ(text.find("/Figure"), std::string::npos) << text;
  EXPECT_EQ(text.find("/Span"), std::string::npos) << text;
  EXPECT_NE(text.find("/P <</MCID 6>> BDC\n"), std::string::npos) << text;
  std::size_t artifacts = 0;
  for (std::size_t at = text.find("/Artifact BMC\n"); at != std::string::npos; at = text.find("/Artifact BMC\n", at + 1)) ++artifacts;
  EXPECT_EQ(artifacts, 3U);
  // Page 1 kept its stream.
  EXPECT_EQ(entry(*after, fixture::page_obj(0), "Contents"), Object(ObjRef{4, 0}));
  // Entries of the figure and of the element inside it are null; the paragraph's stays.
  EXPECT_EQ(tags::parent_tree(*after).at(0),
            Object(Array{Object(), Object(), Object(), Object(), Object(), Object(), Object(s.para), Object()}));
  EXPECT_EQ(entry(*after, s.doc_elem, "K"), Object(Array{Object(s.para)}));
  auto t2 = tags::read(*after);
  ASSERT_TRUE(t2);
  EXPECT_TRUE(t2->figures().empty());

  // Peers: the page draws and reads the same, and the ParentTree is consistent.
  for (const char* tool : {"mutool", "pdftotext", "python3", "qpdf"})
    if (!fixture::have_program(tool)) GTEST_SKIP() << tool << " is not installed";
  fixture::TempFile was("before.pdf"), now("after.pdf");
  was.write(s.f.bytes());
  now.write(*bytes);
  for (const auto* file : {&was, &now})
    EXPECT_EQ(fixture::run_program({"python3", std::string(TIRVEN_A11Y_TESTS) + "/parent_tree_check.py", file->path().string()}), 0);
  auto draw = [](const fixture::TempFile& file) {
    return fixture::program_output({"mutool", "draw", "-q", "-r", "36", "-F", "ppm", "-o", "-", file.path().string(), "2"});
  };
  const auto a = draw(was), b = draw(now);
  ASSERT_TRUE(a && b);
  EXPECT_FALSE(a->empty());
  EXPECT_TRUE(*a == *b);
  EXPECT_EQ(fixture::program_output({"pdftotext", was.path().string(), "-"}), fixture::program_output({"pdftotext", now.path().string(), "-"}));
}

TEST(Artifacts, Refusals) {
  struct Case {
    const char* name;
    std::function<void(Figured&)> change;
    quorsel_core::Error error;
  };
  const std::vector<Case> cases{
      {"content inside a form",
       [](Figured& s) {
         s.f.objects.at(s.span).as_dict()->set("K", Object(Dict::typed("MCR").with("Stm", Object(s.form)).with("MCID", Object(0))));
       },
       quorsel_core::Error::unsupported("the tag's content lies inside a form XObject")},
      {"a page that does not decode",
       [](Figured& s) {
         s.f.set(ObjRef{6, 0}, Object(obj::Stream{Dict().with("Filter", Object::name("FlateDecode")), obj::Bytes{'n', 'o', 't', ' ', 'z'}}));
       },
       quorsel_core::Error::malformed("page 2 content cannot be read")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Figured s;
    c.change(s);
    auto doc = open_document(s.f);
    ASSERT_TRUE(doc);
    auto t = tags::read(*doc);
    ASSERT_TRUE(t);
    const auto fig = node_of(*t, s.figure);
    ASSERT_TRUE(fig);
    auto r = quorsel_core::edit::apply(*doc, [&](Edit& e) { return tags::make_artifacts(e, *t, {*fig}); });
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), c.error);
  }
  // An element written inline has no reference to detach.
  PdfFixture f = fixture::page_document(1);
  catalog_of(f).set("StructTreeRoot", Object(f.add(Object(Dict::typed("StructTreeRoot").with("K", Object(Dict().with("S", Object::name("Figure"))))))));
  auto doc = open_document(f);
  ASSERT_TRUE(doc);
  auto t = tags::read(*doc);
  ASSERT_TRUE(t && t->nodes.size() == 1);
  auto r = quorsel_core::edit::apply(*doc, [&](Edit& e) { return tags::make_artifacts(e, *t, {0}); });
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), quorsel_core::Error::malformed("the tag is not an indirect object"));
}

TEST(Artifacts, PageContentKeepsInheritedResources) {
  PdfFixture f = fixture::page_document(1);
  Dict& page = *f.objects.at(fixture::kPage0).as_dict();
  const Object res = *page.get("Resources");
  page.remove("Resources");
  f.objects.at(ObjRef{2, 0}).as_dict()->set("Resources", res);
  auto doc = open_document(f);
  ASSERT_TRUE(doc);
  const std::string text = "BT /F1 9 Tf 10 10 Td (New) Tj ET";
  auto bytes = quorsel_core::edit::apply(*doc, [&](Edit& e) {
    return tags::set_page_content(e, 0, std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
  });
  ASSERT_TRUE(bytes);
  auto after = open_document(*bytes);
  ASSERT_TRUE(after);
  EXPECT_EQ(entry(*after, fixture::kPage0, "Resources"), res);
  EXPECT_TRUE(entry(*after, fixture::kPage0, "Contents").as_ref());
  const auto content = quorsel_a11y::walk::page_content(*after, 0);
  ASSERT_TRUE(content);
  EXPECT_EQ(std::string(content->begin(), content->end()), text);
  auto missing = quorsel_core::edit::apply(*doc, [&](Edit& e) { return tags::set_page_content(e, 3, {}); });
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), quorsel_core::Error::no_such_page(3));
}

}  // namespace

namespace {

TEST(TagEdits, RoleMapListedSorted) {
  using Pairs = std::vector<std::pair<std::string, std::string>>;
  struct Case {
    const char* name;
    bool indirect_root;
    bool indirect_map;
    Pairs expected;
  };
  const std::vector<Case> cases{
      {"direct map", true, false, Pairs{{"Heading1", "H1"}, {"Title", "H"}, {"Z", "P"}}},
      {"map by reference", true, true, Pairs{{"Heading1", "H1"}, {"Title", "H"}, {"Z", "P"}}},
      {"direct root counts as no tags", false, false, Pairs{}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    PdfFixture f = fixture::page_document(1);
    const Dict map = Dict().with("Z", Object::name("P")).with("Title", Object::name("H")).with("Heading1", Object::name("H1"))
                         .with("Odd", Object::string("P"));
    Dict root = Dict::typed("StructTreeRoot");
    root.set("RoleMap", c.indirect_map ? Object(f.add(Object(map))) : Object(map));
    catalog_of(f).set("StructTreeRoot", c.indirect_root ? Object(f.add(Object(std::move(root)))) : Object(std::move(root)));
    auto doc = open_document(f);
    ASSERT_TRUE(doc);
    EXPECT_EQ(tags::role_map(*doc), c.expected);
  }
}

}  // namespace
