#include "core/structure/navedit.h"

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/document/document.h"
#include "core/structure/outline.h"
#include "core/write/edit.h"
#include "object_shorthand.h"
#include "pdf_fixture.h"
#include "structure/page_target.h"

namespace {

namespace dest = quorsel_core::dest;
namespace document = quorsel_core::document;
namespace edit = quorsel_core::edit;
namespace fixture = quorsel_core::testing;
namespace navedit = quorsel_core::navedit;
namespace obj = quorsel_core::obj;
namespace outline = quorsel_core::outline;
using document::Document;
using fixture::catalog_of;
using fixture::kCatalog;
using fixture::keys;
using fixture::kPage0;
using fixture::kPage1;
using fixture::page_target;
using fixture::PdfFixture;
using navedit::Bookmark;
using navedit::Target;
using obj::Array;
using obj::Dict;
using obj::Object;
using obj::ObjRef;
using quorsel_core::Error;

Bookmark mark(std::string title, Target t = {}, std::vector<Bookmark> children = {}) {
  Bookmark b = Bookmark::create(std::move(title), std::move(t));
  b.children = std::move(children);
  return b;
}

// The document after one edit step; fails the test when the step or reopening fails.
std::optional<Document> after(const Document& doc, const std::function<std::expected<void, Error>(edit::Edit&)>& step) {
  auto bytes = edit::apply(doc, step);
  if (!bytes) {
    ADD_FAILURE() << bytes.error().debug();
    return std::nullopt;
  }
  EXPECT_EQ(fixture::qpdf_check(*bytes), 0);
  auto out = Document::from_bytes(std::move(*bytes));
  if (!out) {
    ADD_FAILURE() << out.error().debug();
    return std::nullopt;
  }
  EXPECT_FALSE(out->was_repaired());
  return std::move(*out);
}

Dict dict_of(const Document& doc, const Object* ref) {
  if (!ref || !ref->as_ref()) return Dict();
  return doc.resolve_dict(*ref->as_ref()).value_or(Dict());
}

TEST(NavEdit, EmptyListRemovesOutlinesAndKeepsKeyOrder) {
  PdfFixture f = fixture::page_document(1);
  const ObjRef old = f.add(Object(Dict::typed("Outlines")));
  Dict& cat = *f.objects.at(kCatalog).as_dict();
  cat.set("Outlines", Object(old));
  cat.set("PageMode", Object::name("UseOutlines"));
  auto doc = fixture::open_document(f);
  ASSERT_TRUE(doc);
  auto out = after(*doc, [](edit::Edit& e) { return navedit::write_bookmarks(e, {}); });
  ASSERT_TRUE(out);
  EXPECT_EQ(keys(catalog_of(*out)), (std::vector<std::string>{"Type", "Pages", "PageMode"}));
}

TEST(NavEdit, WritesLinksCountsAndFlags) {
  auto doc = fixture::open_document(fixture::page_document(2));
  ASSERT_TRUE(doc);
  Bookmark second = mark("Two", page_target(1), {mark("Two.a"), mark("Two.b")});
  second.open = false;
  Bookmark first = mark("One", page_target(0));
  first.bold = first.italic = true;
  first.color = std::array<float, 3>{1, 0, 0.5f};
  const std::vector<Bookmark> tree{first, second, mark("Three")};
  auto out = after(*doc, [&](edit::Edit& e) { return navedit::write_bookmarks(e, tree); });
  ASSERT_TRUE(out);

  const Dict root = dict_of(*out, catalog_of(*out).get("Outlines"));
  EXPECT_EQ(root.get_name("Type"), "Outlines");
  EXPECT_EQ(*root.get("Count"), Object(3));
  const Dict one = dict_of(*out, root.get("First"));
  const Dict two = dict_of(*out, one.get("Next"));
  const Dict three = dict_of(*out, root.get("Last"));
  EXPECT_EQ(*one.get("Next"), *three.get("Prev"));
  EXPECT_EQ(*two.get("Count"), Object(-2));
  EXPECT_EQ(*one.get("F"), Object(3));
  // Integral reals are written as integers.
  EXPECT_EQ(*one.get("C"), Object(Array{Object(1), Object(0), Object(0.5)}));
  EXPECT_EQ(keys(one), (std::vector<std::string>{"Title", "Parent", "Next", "Dest", "C", "F"}));
  // Items without children carry no First, Last or Count; plain ones no F.
  for (const Dict* d : {&one, &three})
    EXPECT_FALSE(d->contains("First") || d->contains("Last") || d->contains("Count")) << obj::debug(*d);
  EXPECT_FALSE(three.contains("F"));
  EXPECT_FALSE(three.contains("Dest") || three.contains("A"));
  EXPECT_EQ(*one.get("Dest"), Object(Array{Object(kPage0), Object::name("XYZ"), Object(), Object(), Object()}));

  const auto items = outline::outline(*out);
  ASSERT_EQ(items.size(), 3u);
  EXPECT_EQ(items[1].title, "Two");
  EXPECT_FALSE(items[1].open);
  ASSERT_EQ(items[1].children.size(), 2u);
  EXPECT_EQ(items[1].children[1].title, "Two.b");
  EXPECT_EQ(items[1].dest->page, 1u);
}

// Each target as written into an empty dictionary that already holds an old Dest and A.
TEST(NavEdit, ApplyTargetTable) {
  auto doc = fixture::open_document(fixture::page_document(2));
  ASSERT_TRUE(doc);
  auto edit = edit::Edit::create(*doc);
  ASSERT_TRUE(edit);
  const Dict launch_spec = Dict::typed("Filespec").with("F", Object::string("r\xe9sum\xe9.txt")).with("UF", Object::string("r\xe9sum\xe9.txt"));
  struct Row {
    Target target;
    std::optional<Object> dest;
    std::optional<Object> a;
  };
  const Row rows[] = {
      {page_target(1, 72, 700, 1.5),
       Object(Array{Object(kPage1), Object::name("XYZ"), Object(72.0), Object(700.0), Object(1.5)}), {}},
      {Target{Target::Uri{"https://example.org/ä"}}, {},
       Object(Dict::typed("Action").with("S", Object::name("URI")).with("URI", Object::string("https://example.org/ä")))},
      {Target{Target::File{"résumé.txt"}}, {},
       Object(Dict::typed("Action").with("S", Object::name("Launch")).with("F", Object(launch_spec)))},
      {Target{Target::Named{"NextPage"}}, {},
       Object(Dict::typed("Action").with("S", Object::name("Named")).with("N", Object::name("NextPage")))},
      {Target{}, {}, {}},
  };
  for (const Row& row : rows) {
    Dict d = Dict().with("Dest", Object(1)).with("Subtype", Object::name("Link")).with("A", Object(2));
    ASSERT_TRUE(navedit::apply_target(*edit, d, row.target));
    EXPECT_EQ(d.get("Dest") ? std::optional<Object>(*d.get("Dest")) : std::nullopt, row.dest) << obj::debug(d);
    EXPECT_EQ(d.get("A") ? std::optional<Object>(*d.get("A")) : std::nullopt, row.a) << obj::debug(d);
    EXPECT_EQ(d.entries()[0].key, "Subtype");
  }
  Dict d;
  EXPECT_EQ(navedit::apply_target(*edit, d, page_target(2)).error(), Error::no_such_page(2));
}

TEST(NavEdit, ExistingTargetCopiesDestAndActionOrNothing) {
  PdfFixture f = fixture::page_document(1);
  const ObjRef action = f.add(Object(Dict::typed("Action").with("S", Object::name("Named")).with("N", Object::name("FirstPage"))));
  const ObjRef src = f.add(Object(Dict().with("Dest", Object::name("chapter")).with("A", Object(action))));
  auto o = fixture::open_for_edit(f);
  ASSERT_TRUE(o.edit);
  Dict d;
  ASSERT_TRUE(navedit::apply_target(*o.edit, d, Target{Target::Existing{src}}));
  EXPECT_EQ(keys(d), (std::vector<std::string>{"Dest", "A"}));
  EXPECT_EQ(*d.get("A"), Object(action));  // a reference stays a reference
  Dict gone = Dict().with("Dest", Object(1));
  ASSERT_TRUE(navedit::apply_target(*o.edit, gone, Target{Target::Existing{ObjRef{999, 0}}}));
  EXPECT_TRUE(gone.empty());
}

TEST(NavEdit, RefusesTreesDeeperThanTheReaderFollows) {
  auto doc = fixture::open_document(fixture::page_document(1));
  ASSERT_TRUE(doc);
  auto chain = [](std::size_t depth) {
    Bookmark top = mark("level 1");
    Bookmark* cur = &top;
    for (std::size_t i = 2; i <= depth; ++i) {
      cur->children.push_back(mark("level " + std::to_string(i)));
      cur = &cur->children.back();
    }
    return std::vector<Bookmark>{top};
  };
  auto too_deep = edit::apply(*doc, [&](edit::Edit& e) { return navedit::write_bookmarks(e, chain(66)); });
  ASSERT_FALSE(too_deep);
  EXPECT_EQ(too_deep.error(), Error::unsupported("Bookmarks can be nested at most 65 levels deep."));
  EXPECT_EQ(too_deep.error().message(), "Bookmarks can be nested at most 65 levels deep.");

  auto out = after(*doc, [&](edit::Edit& e) { return navedit::write_bookmarks(e, chain(65)); });
  ASSERT_TRUE(out);
  std::size_t levels = 0;
  for (auto items = outline::outline(*out); !items.empty(); items = std::move(items.front().children)) ++levels;
  EXPECT_EQ(levels, 65u);
}

TEST(NavEdit, FailuresLeaveNothing) {
  auto doc = fixture::open_document(fixture::page_document(1));
  ASSERT_TRUE(doc);
  // A page beyond the document fails the whole outline, wherever it stands.
  auto bad = edit::apply(*doc, [](edit::Edit& e) {
    return navedit::write_bookmarks(e, {mark("ok", page_target(0), {mark("bad", page_target(4))})});
  });
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error(), Error::no_such_page(4));
  auto missing = edit::apply(*doc, [](edit::Edit& e) {
    return navedit::update_link(e, ObjRef{999, 0}, {0, 0, 1, 1}, Target{}, {});
  });
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), Error::malformed("link not found"));
  EXPECT_EQ(missing.error().message(), "malformed PDF structure: link not found");
}

// Links read from each kind of Dest and first action.
TEST(NavEdit, LinkTargetTable) {
  PdfFixture f = fixture::page_document(2);
  auto link = [&](Dict extra) {
    Dict d = Dict::typed("Annot").with("Subtype", Object::name("Link"));
    for (const auto& e : extra) d.set(e.key, e.value);
    return f.add(Object(std::move(d)));
  };
  auto act = [](std::string_view s) { return Dict::typed("Action").with("S", Object::name(s)); };
  const ObjRef dest_array = f.add(Object(Array{Object(kPage1), Object::name("XYZ"), Object(10), Object(20), Object(2)}));
  struct Row {
    ObjRef link;
    Target want;
  };
  const std::vector<Row> rows{
      {link(Dict().with("Dest", Object(Array{Object(kPage1), Object::name("FitH"), Object(700)}))), page_target(1, {}, 700.0)},
      {link(Dict().with("Dest", Object(Array{Object(kPage1), Object::name("FitBH"), Object(50)}))), page_target(1, {}, 50.0)},
      {link(Dict().with("Dest", Object(dest_array))), page_target(1, 10.0, 20.0, 2.0)},
      {link(Dict().with("Dest", Object(Array{Object(kPage0), Object::name("FitR"), Object(1), Object(2), Object(3), Object(4)}))), page_target(0)},
      {link(Dict().with("A", Object(act("GoTo").with("D", Object(Array{Object(kPage1), Object::name("XYZ"), Object(5), Object(6), Object(1)}))))), page_target(1, 5.0, 6.0, 1.0)},
      {link(Dict().with("A", Object(act("URI").with("URI", Object::string("https://x.org/"))))), Target{Target::Uri{"https://x.org/"}}},
      {link(Dict().with("A", Object(act("Launch").with("F", Object::string("a.txt"))))), Target{Target::File{"a.txt"}}},
      {link(Dict().with("A", Object(act("Named").with("N", Object::name("LastPage"))))), Target{Target::Named{"LastPage"}}},
      {link(Dict().with("A", Object(act("JavaScript").with("JS", Object::string("1"))))), Target{}},
      // A Dest that does not resolve falls back to A.
      {link(Dict().with("Dest", Object::name("nowhere")).with("A", Object(act("Named").with("N", Object::name("PrevPage"))))), Target{Target::Named{"PrevPage"}}},
      {link(Dict()), Target{}},
      {ObjRef{999, 0}, Target{}},
  };
  auto doc = fixture::open_document(f);
  ASSERT_TRUE(doc);
  for (std::size_t i = 0; i < rows.size(); ++i)
    EXPECT_EQ(navedit::link_target(*doc, rows[i].link), rows[i].want) << "row " << i;
}

TEST(NavEdit, LinkDictAndUpdateLink) {
  PdfFixture f = fixture::page_document(2);
  const ObjRef link = f.add(Object(Dict::typed("Annot")
                                       .with("Subtype", Object::name("Link"))
                                       .with("Rect", Object(Array{Object(0), Object(0), Object(1), Object(1)}))
                                       .with("Dest", Object(Array{Object(kPage1), Object::name("FitH"), Object(700)}))
                                       .with("P", Object(kPage0))
                                       .with("NM", Object::string("keep"))));
  f.objects.at(kPage0).as_dict()->set("Annots", Object(Array{Object(link)}));
  auto doc = fixture::open_document(f);
  ASSERT_TRUE(doc);

  auto edit = edit::Edit::create(*doc);
  ASSERT_TRUE(edit);
  const navedit::LinkStyle dashed{2, {0, 0, 1}, 'O', true};
  auto fresh = navedit::link_dict(*edit, {10, 20, 110, 40}, Target{Target::Uri{"https://a.b/"}}, dashed, Dict());
  ASSERT_TRUE(fresh);
  EXPECT_EQ(keys(*fresh), (std::vector<std::string>{"Subtype", "Rect", "Border", "BS", "C", "H", "A"}));
  EXPECT_EQ(*fresh->get("Rect"), Object(Array{Object(10.0), Object(20.0), Object(110.0), Object(40.0)}));
  EXPECT_EQ(*fresh->get("Border"), Object(Array{Object(0), Object(0), Object(2.0), Object(Array{Object(3)})}));
  EXPECT_EQ(*fresh->get("BS"), Object(Dict().with("W", Object(2.0)).with("S", Object::name("D"))));
  EXPECT_EQ(*fresh->get("C"), Object(Array{Object(0.0), Object(0.0), Object(1.0)}));
  EXPECT_EQ(fresh->get_name("H"), "O");
  auto solid = navedit::link_dict(*edit, {0, 0, 1, 1}, Target{}, navedit::LinkStyle{}, Dict());
  ASSERT_TRUE(solid);
  EXPECT_EQ(*solid->get("Border"), Object(Array{Object(0), Object(0), Object(1.0)}));
  EXPECT_EQ(solid->get("BS")->as_dict()->get_name("S"), "S");
  EXPECT_EQ(navedit::link_dict(*edit, {0, 0, 1, 1}, page_target(7), dashed, Dict()).error(), Error::no_such_page(7));

  // The FitH link read and written back: the same place as an XYZ view, other keys kept.
  const Target read = navedit::link_target(*doc, link);
  EXPECT_EQ(read, page_target(1, {}, 700.0));
  auto out = after(*doc, [&](edit::Edit& e) { return navedit::update_link(e, link, {5, 5, 50, 50}, read, dashed); });
  ASSERT_TRUE(out);
  const Dict d = out->resolve_dict(link).value_or(Dict());
  EXPECT_EQ(keys(d), (std::vector<std::string>{"Type", "Subtype", "Rect", "P", "NM", "Border", "BS", "C", "H", "Dest"}));
  EXPECT_EQ(*d.get("Dest"), Object(Array{Object(kPage1), Object::name("XYZ"), Object(), Object(700), Object()}));
  EXPECT_EQ(navedit::link_target(*out, link), read);
}

// An outline of every target kind read, converted and written back keeps each Dest and A.
TEST(NavEdit, UnchangedOutlineRoundTripsExactly) {
  PdfFixture f = fixture::page_document(2);
  const ObjRef root = f.add(Object(Dict::typed("Outlines")));
  f.objects.at(kCatalog).as_dict()->set("Outlines", Object(root));
  const ObjRef named_dest = f.add(Object(Array{Object(kPage1), Object::name("FitR"), Object(1), Object(2), Object(3), Object(4)}));
  std::vector<Dict> items{
      Dict().with("Title", Object::string("fit")).with("Dest", Object(Array{Object(kPage1), Object::name("Fit")})),
      Dict().with("Title", Object::string("ref")).with("Dest", Object(named_dest)),
      Dict().with("Title", Object::string("uri")).with("A", Object(Dict::typed("Action").with("S", Object::name("URI")).with("URI", Object::string("https://q/")))),
      Dict().with("Title", Object::string("js")).with("A", Object(Dict().with("S", Object::name("JavaScript")).with("JS", Object::string("app.alert(1)")))),
  };
  std::vector<ObjRef> refs;
  for (auto& d : items) refs.push_back(f.add(Object(d)));
  Dict& r = *f.objects.at(root).as_dict();
  r.set("First", Object(refs.front()));
  r.set("Last", Object(refs.back()));
  r.set("Count", Object(4));
  for (std::size_t i = 0; i < refs.size(); ++i) {
    Dict& d = *f.objects.at(refs[i]).as_dict();
    d.set("Parent", Object(root));
    if (i + 1 < refs.size()) d.set("Next", Object(refs[i + 1]));
    if (i > 0) d.set("Prev", Object(refs[i - 1]));
  }
  auto doc = fixture::open_document(f);
  ASSERT_TRUE(doc);
  const auto tree = navedit::bookmarks(outline::outline(*doc));
  ASSERT_EQ(tree.size(), 4u);
  EXPECT_EQ(tree[0].target, (Target{Target::Existing{refs[0]}}));
  auto out = after(*doc, [&](edit::Edit& e) { return navedit::write_bookmarks(e, tree); });
  ASSERT_TRUE(out);
  const Dict new_root = dict_of(*out, catalog_of(*out).get("Outlines"));
  Dict cur = dict_of(*out, new_root.get("First"));
  for (std::size_t i = 0; i < items.size(); ++i) {
    for (const char* key : {"Dest", "A"}) {
      const Object* want = items[i].get(key);
      const Object* got = cur.get(key);
      ASSERT_EQ(want != nullptr, got != nullptr) << i << key;
      if (want) {
        EXPECT_EQ(*got, *want) << i << key;
      }
    }
    cur = dict_of(*out, cur.get("Next"));
  }
  EXPECT_EQ(outline::outline(*out).size(), 4u);
}

TEST(NavEdit, ConvertsTheReadModel) {
  outline::OutlineItem with_obj;
  with_obj.title = "a";
  with_obj.obj = ObjRef{7, 0};
  with_obj.open = false;
  with_obj.bold = true;
  with_obj.color = std::array<float, 3>{0, 1, 0};
  outline::OutlineItem with_dest;
  with_dest.title = "b";
  with_dest.dest = dest::Destination{3, dest::DestKind{dest::DestKind::FitH{5.0}}};
  with_dest.italic = true;
  outline::OutlineItem bare;
  bare.title = "c";
  with_obj.children = {with_dest, bare};
  const auto tree = navedit::bookmarks({with_obj});
  ASSERT_EQ(tree.size(), 1u);
  Bookmark want = mark("a", Target{Target::Existing{ObjRef{7, 0}}});
  want.open = false;
  want.bold = true;
  want.color = with_obj.color;
  Bookmark b = mark("b", page_target(3));
  b.open = false;
  b.italic = true;
  Bookmark c = mark("c");
  c.open = false;
  want.children = {b, c};
  EXPECT_EQ(tree[0], want);
  EXPECT_EQ(navedit::count_open(tree), 1);
  want.open = true;
  EXPECT_EQ(navedit::count_open({want, c}), 4);
}

// What mutool lists for an outline: one line per item, "<tab>*depth" then the quoted title
// and the page number of its link.
struct Listed {
  std::size_t depth;
  std::string title;
  int page;
  friend bool operator==(const Listed&, const Listed&) = default;
};

std::optional<std::vector<Listed>> mutool_outline(const std::vector<std::uint8_t>& bytes) {
  fixture::TempFile file("out.pdf");
  file.write(bytes);
  FILE* p = popen(("mutool show '" + file.path().string() + "' outline 2>/dev/null").c_str(), "r");
  if (!p) return std::nullopt;
  std::string text;
  char buf[4096];
  for (std::size_t n; (n = fread(buf, 1, sizeof buf, p)) > 0;) text.append(buf, n);
  const int status = pclose(p);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return std::nullopt;
  std::vector<Listed> out;
  for (const std::string& line : fixture::lines_of(text)) {
    std::size_t i = 1;  // the open/closed mark
    std::size_t tabs = 0;
    while (i < line.size() && line[i] == '\t') ++i, ++tabs;
    const std::size_t close = line.rfind('"');
    const std::size_t at = line.find("#page=", close);
    if (i >= line.size() || line[i] != '"' || close <= i || at == std::string::npos) return std::nullopt;
    out.push_back({tabs - 1, line.substr(i + 1, close - i - 1), std::atoi(line.c_str() + at + 6)});
  }
  return out;
}

TEST(NavEdit, MutoolListsTheWrittenOutline) {
  if (!fixture::have_program("mutool")) GTEST_SKIP() << "mutool missing";
  auto doc = fixture::open_document(fixture::page_document(3));
  ASSERT_TRUE(doc);
  Bookmark closed = mark("Kapitel Ü", page_target(1, 72, 500), {mark("Deep", page_target(2), {mark("Deeper", page_target(0))})});
  closed.open = false;
  const std::vector<Bookmark> tree{mark("Intro", page_target(0)), closed, mark("End", page_target(2, {}, {}, 2.0))};
  auto out = edit::apply(*doc, [&](edit::Edit& e) { return navedit::write_bookmarks(e, tree); });
  ASSERT_TRUE(out);
  const std::vector<Listed> want{{0, "Intro", 1}, {0, "Kapitel Ü", 2}, {1, "Deep", 3}, {2, "Deeper", 1}, {0, "End", 3}};
  EXPECT_EQ(mutool_outline(*out), want);

  // Read back, converted and written again over the written file: the same listing.
  auto reread = Document::from_bytes(*out);
  ASSERT_TRUE(reread);
  auto again = edit::apply(*reread, [&](edit::Edit& e) {
    return navedit::write_bookmarks(e, navedit::bookmarks(outline::outline(*reread)));
  });
  ASSERT_TRUE(again);
  EXPECT_EQ(fixture::qpdf_check(*again), 0);
  EXPECT_EQ(mutool_outline(*again), want);
}

}  // namespace
