#include "core/structure/bookmark_files.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "core/document/document.h"
#include "core/structure/navedit.h"
#include "core/structure/outline.h"
#include "core/write/edit.h"
#include "pdf_fixture.h"
#include "structure/page_target.h"

namespace {

namespace docedit = quorsel_core::docedit;
namespace document = quorsel_core::document;
namespace edit = quorsel_core::edit;
namespace fixture = quorsel_core::testing;
namespace navedit = quorsel_core::navedit;
namespace obj = quorsel_core::obj;
namespace outline = quorsel_core::outline;
using docedit::bookmarks::BookmarkEntry;
using fixture::kCatalog;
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
namespace bm = docedit::bookmarks;

// An outline of the given items under one root, each linked to the next.
PdfFixture with_outline(std::vector<Dict> items, std::size_t pages = 2) {
  PdfFixture f = fixture::page_document(pages);
  const ObjRef root = f.add(Object(Dict::typed("Outlines")));
  f.objects.at(kCatalog).as_dict()->set("Outlines", Object(root));
  std::vector<ObjRef> refs;
  for (auto& d : items) refs.push_back(f.add(Object(std::move(d))));
  if (refs.empty()) return f;
  Dict& r = *f.objects.at(root).as_dict();
  r.set("First", Object(refs.front()));
  r.set("Last", Object(refs.back()));
  for (std::size_t i = 0; i < refs.size(); ++i) {
    Dict& d = *f.objects.at(refs[i]).as_dict();
    d.set("Parent", Object(root));
    d.set("Count", Object(1));  // open
    if (i + 1 < refs.size()) d.set("Next", Object(refs[i + 1]));
    if (i > 0) d.set("Prev", Object(refs[i - 1]));
  }
  return f;
}

Dict title_dict(std::string_view t) { return Dict().with("Title", Object::string(t)); }
Object dest_array(ObjRef p, std::string_view kind, std::vector<Object> args = {}) {
  Array a{Object(p), Object::name(kind)};
  for (auto& x : args) a.push_back(std::move(x));
  return Object(std::move(a));
}
Object action_obj(std::string_view s, std::string_view key, Object v) {
  return Object(Dict::typed("Action").with("S", Object::name(s)).with(key, std::move(v)));
}

TEST(BookmarkFiles, EntriesFromEachTargetKind) {
  PdfFixture f = with_outline({
      title_dict("xyz").with("Dest", dest_array(kPage0, "XYZ", {Object(72), Object(700), Object()})),
      title_dict("fitr").with("Dest", dest_array(kPage1, "FitR", {Object(10), Object(20), Object(300), Object(400)})),
      title_dict("fitv").with("Dest", dest_array(kPage1, "FitV", {Object(5)})),
      title_dict("fit").with("Dest", dest_array(kPage0, "Fit")),
      title_dict("fith").with("A", action_obj("GoTo", "D", dest_array(kPage1, "FitH", {Object(650)}))),
      title_dict("web").with("A", action_obj("URI", "URI", Object::string("https://x.org/a"))),
      title_dict("run").with("A", action_obj("Launch", "F", Object::string("notes.txt"))),
      title_dict("next").with("A", action_obj("Named", "N", Object::name("NextPage"))),
      title_dict("js").with("A", action_obj("JavaScript", "JS", Object::string("1"))),
  });
  auto doc = fixture::open_document(f);
  ASSERT_TRUE(doc);
  const auto entries = bm::export_entries(*doc);
  auto at = [](std::string t, std::optional<std::uint64_t> p, std::optional<double> l = {}, std::optional<double> top = {},
               std::optional<double> z = {}) {
    BookmarkEntry e;
    e.title = std::move(t);
    e.page = p;
    e.left = l;
    e.top = top;
    e.zoom = z;
    return e;
  };
  std::vector<BookmarkEntry> want{at("xyz", 1, 72.0, 700.0), at("fitr", 2, 10.0, 400.0), at("fitv", 2), at("fit", 1),
                                  at("fith", 2, {}, 650.0), at("web", {}), at("run", {}), at("next", {}), at("js", {})};
  want[5].uri = "https://x.org/a";
  want[6].file = "notes.txt";
  want[7].named = "NextPage";
  EXPECT_EQ(entries, want);

  const std::string json = bm::export_json(*doc);
  EXPECT_NE(json.find(R"("page": 1,
      "left": 72.0,
      "top": 700.0
    })"),
            std::string::npos)
      << json;
  EXPECT_EQ(bm::export_text(*doc),
            "xyz\t1\nfitr\t2\nfitv\t2\nfit\t1\nfith\t2\nweb\thttps://x.org/a\nrun\nnext\njs\n");
}

TEST(BookmarkFiles, JsonLayoutGolden) {
  BookmarkEntry leaf;
  leaf.title = "Tab\there \"q\"";
  leaf.file = "a.txt";
  BookmarkEntry parent;
  parent.title = "Über";
  parent.page = 3;
  parent.zoom = 1;
  parent.open = false;
  parent.bold = true;
  parent.italic = true;
  parent.color = std::array<float, 3>{1, 0.5f, 0.1f};
  parent.children = {leaf};
  EXPECT_EQ(bm::json_text({parent}), R"({
  "bookmarks": [
    {
      "title": "Über",
      "page": 3,
      "zoom": 1.0,
      "open": false,
      "bold": true,
      "italic": true,
      "color": [
        1.0,
        0.5,
        0.1
      ],
      "children": [
        {
          "title": "Tab\there \"q\"",
          "file": "a.txt"
        }
      ]
    }
  ]
})");
  EXPECT_EQ(bm::text_lines({parent}), "Über\t3\n\tTab here \"q\"\n");
  // Without bookmarks: an empty array on the key's line, and an empty text file.
  auto doc = fixture::open_document(fixture::page_document(1));
  ASSERT_TRUE(doc);
  EXPECT_EQ(bm::export_json(*doc), "{\n  \"bookmarks\": []\n}");
  EXPECT_EQ(bm::export_text(*doc), "");
}

TEST(BookmarkFiles, JsonExportImportsBackUnchanged) {
  BookmarkEntry a;
  a.title = "A";
  a.page = 2;
  a.left = 72;
  a.top = 0.1;
  a.zoom = 2.5;
  a.color = std::array<float, 3>{0.2f, 0.3f, 0.7f};
  BookmarkEntry b;
  b.title = "B";
  b.named = "NextPage";
  b.open = false;
  a.children = {b};
  auto back = bm::import_json(bm::json_text({a}), 3);
  ASSERT_TRUE(back) << back.error();
  ASSERT_EQ(back->size(), 1u);
  EXPECT_EQ(back->front(), bm::to_bookmark(a, 3));
  EXPECT_EQ(back->front().target, page_target(1, 72.0, 0.1, 2.5));
  EXPECT_EQ(back->front().color, a.color);
  EXPECT_EQ(back->front().children.at(0).target, (Target{Target::Named{"NextPage"}}));
  EXPECT_FALSE(back->front().children.at(0).open);
}

// JSON imports into a 3-page document: the first title and target of each result.
TEST(BookmarkFiles, JsonImportTable) {
  struct Row {
    const char* json;
    Target target;
    bool open = true;
  };
  const Row rows[] = {
      {R"([{"title": "T", "page": 1}])", page_target(0)},
      {R"({"bookmarks": [{"title": "T", "page": 1}], "version": 2, "x": [1]})", page_target(0)},
      {R"({"bookmarks": [{"title": "T", "page": 0}]})", Target{}},
      {R"({"bookmarks": [{"title": "T", "page": 4}]})", Target{}},
      {R"({"bookmarks": [{"title": "T", "page": 5, "uri": "https://u/"}]})", Target{Target::Uri{"https://u/"}}},
      {R"({"bookmarks": [{"title": "T", "page": 2, "zoom": 0, "left": 1.5}]})", page_target(1, 1.5)},
      {R"({"bookmarks": [{"title": "T", "page": null, "file": "f.pdf", "unknown": {}}]})", Target{Target::File{"f.pdf"}}},
      {R"({"bookmarks": [["T", 3, null, 9, 2.0]]})", page_target(2, {}, 9.0, 2.0)},
      {R"([["T", null, null, null, null, null, null, "Print", false]])", Target{Target::Named{"Print"}}, false},
      {" \r\n\t[{\"title\": \"T\", \"open\": false}] \n", Target{}, false},
  };
  for (const Row& row : rows) {
    auto r = bm::import_json(row.json, 3);
    ASSERT_TRUE(r) << row.json << ": " << r.error();
    ASSERT_EQ(r->size(), 1u) << row.json;
    EXPECT_EQ(r->front().title, "T");
    EXPECT_EQ(r->front().target, row.target) << row.json;
    EXPECT_EQ(r->front().open, row.open) << row.json;
  }
}

TEST(BookmarkFiles, JsonImportFailures) {
  const std::string shape =
      "The file is not a bookmark file: the data is neither a list of bookmarks nor an object holding one "
      "under \"bookmarks\"";
  struct Row {
    const char* json;
    std::string message;
  };
  const Row rows[] = {
      {"[] x", "The file is not a bookmark file: trailing characters at line 1 column 4"},
      {"{\"bookmarks\": [\n  {\"title\": }]}", "The file is not a bookmark file: expected value at line 2 column 13"},
      {"", "The file is not a bookmark file: EOF while parsing a value at line 1 column 1"},
      {R"({"bookmarks": [{"page": 1}]})", shape},
      {R"({"bookmarks": [{"title": "a", "title": "b"}]})", shape},
      {R"({"bookmarks": [], "bookmarks": []})", shape},
      {R"({"marks": []})", shape},
      {R"([{"title": "a", "page": -1}])", shape},
      {R"([{"title": "a", "page": 1.5}])", shape},
      {R"([{"title": "a", "color": [1, 0]}])", shape},
      {R"([{"title": "a", "open": null}])", shape},
      {R"([{"title": 5}])", shape},
      {R"([[]])", shape},
      {R"("text")", shape},
  };
  for (const Row& row : rows) {
    auto r = bm::import_json(row.json, 3);
    ASSERT_FALSE(r) << row.json;
    EXPECT_EQ(r.error(), row.message) << row.json;
  }
  // Nesting without end is refused, not followed down the stack.
  auto deep = bm::import_json(std::string(100000, '['), 3);
  ASSERT_FALSE(deep);
  EXPECT_EQ(deep.error(), "The file is not a bookmark file: recursion limit exceeded at line 1 column 1001");
}

// Text lines, each the only line of its file: the title and target it imports as (3 pages).
TEST(BookmarkFiles, TextLineTable) {
  struct Row {
    const char* line;
    const char* title;
    Target target;
  };
  const Row rows[] = {
      {"Intro 1", "Intro", page_target(0)},
      {"Intro ........ 1", "Intro", page_target(0)},
      {"Intro……… 1", "Intro", page_target(0)},
      {"Intro\t1", "Intro", page_target(0)},
      {"Intro…1", "Intro…1", Target{}},
      {"Section 1.2", "Section 1", page_target(1)},
      {"Chapter 12b", "Chapter 12b", Target{}},
      {"Read more https://example.org/x", "Read more", Target{Target::Uri{"https://example.org/x"}}},
      {"Write\tmailto:a@b.org", "Write", Target{Target::Uri{"mailto:a@b.org"}}},
      {"Note\tsee below", "Note see below", Target{}},
      {"12", "12", Target{}},
      {"... 12", "... 12", Target{}},  // page 12 lies beyond 3 pages
      {"... 2", "... 2", page_target(1)},
      {"Far 99999999999999999999", "Far", Target{}},  // too large for 64 bits
      {"Intro \u00a0. 3\r", "Intro", page_target(2)},
      {"Spaced  \t  2  ", "Spaced", page_target(1)},
  };
  for (const Row& row : rows) {
    auto r = bm::import_text(row.line, 3);
    ASSERT_TRUE(r) << row.line;
    ASSERT_EQ(r->size(), 1u) << row.line;
    EXPECT_EQ(r->front().title, row.title) << row.line;
    EXPECT_EQ(r->front().target, row.target) << row.line;
    EXPECT_TRUE(r->front().open);
  }
  // The page as read, before it is checked against the document.
  EXPECT_EQ(bm::parse_text("... 12").at(0).page, 12u);
}

TEST(BookmarkFiles, TextNestingAndIndentation) {
  auto titles_at = [](const std::vector<Bookmark>& list) {
    std::vector<std::string> out;
    for (const auto& b : list) out.push_back(b.title);
    return out;
  };
  // Depths 0, 3, 1: the second is a child of the first, and so is the third.
  auto r = bm::import_text("a\n\t\t\tb\n\tc\n", 1);
  ASSERT_TRUE(r);
  ASSERT_EQ(titles_at(*r), std::vector<std::string>{"a"});
  EXPECT_EQ(titles_at(r->front().children), (std::vector<std::string>{"b", "c"}));
  // Three spaces count as depth 1, a tab and two spaces as depth 2; blank lines are skipped.
  r = bm::import_text("a\r\n   b\r\n \t \r\n\t  c\r\nd", 1);
  ASSERT_TRUE(r);
  ASSERT_EQ(titles_at(*r), (std::vector<std::string>{"a", "d"}));
  ASSERT_EQ(titles_at(r->front().children), std::vector<std::string>{"b"});
  EXPECT_EQ(titles_at(r->front().children[0].children), std::vector<std::string>{"c"});
  // A first line that is indented still starts the top level.
  r = bm::import_text("\t\tfirst\nsecond", 1);
  ASSERT_TRUE(r);
  EXPECT_EQ(titles_at(*r), (std::vector<std::string>{"first", "second"}));

  for (const char* empty : {"", "\n \n\t\r\n"}) {
    auto none = bm::import_text(empty, 1);
    ASSERT_FALSE(none);
    EXPECT_EQ(none.error(), "The file has no bookmarks.");
  }
}

TEST(BookmarkFiles, TextRoundTripKeepsTitlesNestingAndPages) {
  BookmarkEntry a;
  a.title = "A";
  a.page = 1;
  a.left = 10;
  a.bold = true;
  BookmarkEntry b;
  b.title = "B";
  b.file = "x.txt";
  BookmarkEntry c;
  c.title = "C";
  c.uri = "https://c/";
  c.open = false;
  b.children = {c};
  a.children = {b};
  BookmarkEntry d;
  d.title = "D";
  d.page = 2;
  const std::string text = bm::text_lines({a, d});
  EXPECT_EQ(text, "A\t1\n\tB\n\t\tC\thttps://c/\nD\t2\n");
  auto back = bm::import_text(text, 2);
  ASSERT_TRUE(back);
  Bookmark wc = Bookmark::create("C", Target{Target::Uri{"https://c/"}});
  Bookmark wb = Bookmark::create("B", Target{});
  wb.children = {wc};
  Bookmark wa = Bookmark::create("A", page_target(0));
  wa.children = {wb};
  EXPECT_EQ(*back, (std::vector<Bookmark>{wa, Bookmark::create("D", page_target(1))}));
}

// Each line one level deeper than the last (up to 100 tabs, which is already past every
// limit): the tree stops at the levels the outline keeps, and the file written from it
// reads back with all of them.
TEST(BookmarkFiles, DeepTextImportClampsAndWrites) {
  std::string text;
  constexpr std::size_t kLines = 100000;
  for (std::size_t i = 0; i < kLines; ++i) {
    text.append(std::min<std::size_t>(i, 100), '\t');
    text += "L" + std::to_string(i) + "\t1\n";
  }
  auto tree = bm::import_text(text, 1);
  ASSERT_TRUE(tree);
  EXPECT_EQ(navedit::levels(*tree), navedit::kMaxLevels);

  auto doc = fixture::open_document(fixture::page_document(1));
  ASSERT_TRUE(doc);
  auto bytes = edit::apply(*doc, [&](edit::Edit& e) { return navedit::write_bookmarks(e, *tree); });
  ASSERT_TRUE(bytes) << bytes.error().debug();
  EXPECT_EQ(fixture::qpdf_check(*bytes), 0);
  auto out = document::Document::from_bytes(std::move(*bytes));
  ASSERT_TRUE(out);
  const auto items = outline::outline(*out);
  EXPECT_EQ(outline::count(items), kLines);
  std::size_t levels = 0;
  const std::vector<outline::OutlineItem>* cur = &items;
  while (!cur->empty()) {
    ++levels;
    if (levels == navedit::kMaxLevels) {
      // The deepest level holds every line from the 65th on, in file order.
      ASSERT_EQ(cur->size(), kLines - 64);
      EXPECT_EQ(cur->front().title, "L64");
      EXPECT_EQ(cur->back().title, "L99999");
      EXPECT_EQ(cur->back().dest->page, 0u);
    }
    cur = &cur->back().children;
  }
  EXPECT_EQ(levels, 65u);
}

TEST(BookmarkFiles, DeepJsonImportFlattensBelowTheLastLevel) {
  std::string json;
  for (int i = 0; i < 70; ++i) json += "{\"title\": \"L" + std::to_string(i) + "\", \"children\": [";
  json += "{\"title\": \"end\"}";
  for (int i = 0; i < 70; ++i) json += "]}";
  auto tree = bm::import_json("[" + json + "]", 1);
  ASSERT_TRUE(tree) << tree.error();
  EXPECT_EQ(navedit::levels(*tree), navedit::kMaxLevels);
  const std::vector<Bookmark>* cur = &*tree;
  for (std::size_t i = 1; i < navedit::kMaxLevels; ++i) cur = &cur->front().children;
  ASSERT_EQ(cur->size(), 7u);  // L64 .. L69 and end
  EXPECT_EQ(cur->front().title, "L64");
  EXPECT_EQ(cur->back().title, "end");
}

// The window picks the writer by the file name and the reader by the content.
TEST(BookmarkFiles, FileKindByNameAndContent) {
  auto doc = fixture::open_document(with_outline({title_dict("One").with("Dest", dest_array(kPage1, "Fit"))}));
  ASSERT_TRUE(doc);
  for (const char* name : {"a.txt", "B.TXT", "c.Txt", "/x.txt"})
    EXPECT_EQ(bm::export_file(*doc, name), "One\t2\n") << name;
  for (const char* name : {"a bookmarks.json", "a.txt.json", "txt", "a.text", "dir.txt/file"})
    EXPECT_TRUE(bm::export_file(*doc, name).starts_with("{\n  \"bookmarks\": [")) << name;

  struct Row {
    std::string bytes;
    std::string title;
  };
  const Row rows[] = {
      {" \n [{\"title\": \"json\"}]", "json"},
      {"\t{\"bookmarks\": [[\"wrapped\"]]}", "wrapped"},
      {"plain 1", "plain"},
      {"bad \xff byte", "bad \uFFFD byte"},
  };
  for (const Row& row : rows) {
    auto r = bm::import_file(row.bytes, 2);
    ASSERT_TRUE(r) << row.bytes << ": " << r.error();
    ASSERT_EQ(r->size(), 1u);
    EXPECT_EQ(r->front().title, row.title);
  }
  EXPECT_EQ(bm::import_file("[x", 2).error(), "The file is not a bookmark file: expected value at line 1 column 2");
}

}  // namespace
