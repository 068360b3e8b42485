#include "core/structure/toc.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "core/document/document.h"
#include "core/document/trees.h"
#include "core/syntax/textstr.h"
#include "core/text/metrics.h"
#include "core/text/text.h"
#include "core/text/unifont.h"
#include "core/write/edit.h"
#include "font_refusal.h"
#include "pdf_fixture.h"

namespace {

namespace dest = quorsel_core::dest;
namespace docedit = quorsel_core::docedit;
namespace document = quorsel_core::document;
namespace edit = quorsel_core::edit;
namespace fixture = quorsel_core::testing;
namespace metrics = quorsel_core::metrics;
namespace obj = quorsel_core::obj;
namespace text = quorsel_core::text;
namespace textstr = quorsel_core::textstr;
namespace unifont = quorsel_core::unifont;
using docedit::bookmarks::TocOptions;
using docedit::bookmarks::TocPageSize;
using fixture::kCatalog;
using fixture::page_obj;
using fixture::PdfFixture;
using obj::Array;
using obj::Dict;
using obj::Object;
using obj::ObjRef;
using quorsel_core::Error;

struct Mark {
  std::string title;
  std::optional<std::size_t> page;  // a Dest [page /XYZ 0 700 null]
  std::vector<Mark> kids;
  bool uri = false;  // a URI action instead of a destination
};

// Writes one level of bookmarks under `parent`; the first and last references.
std::pair<ObjRef, ObjRef> add_level(PdfFixture& f, ObjRef parent, const std::vector<Mark>& marks) {
  std::vector<ObjRef> refs;
  for (std::size_t i = 0; i < marks.size(); ++i) refs.push_back(f.add(Object(Dict())));
  for (std::size_t i = 0; i < marks.size(); ++i) {
    const Mark& m = marks[i];
    Dict d;
    d.set("Title", Object::string(textstr::encode(m.title)));
    d.set("Parent", Object(parent));
    if (i > 0) d.set("Prev", Object(refs[i - 1]));
    if (i + 1 < marks.size()) d.set("Next", Object(refs[i + 1]));
    if (m.page)
      d.set("Dest", Object(Array{Object(page_obj(*m.page)), Object::name("XYZ"), Object(0), Object(700), Object()}));
    if (m.uri)
      d.set("A", Object(Dict().with("S", Object::name("URI")).with("URI", Object::string("https://example.org"))));
    if (!m.kids.empty()) {
      auto [first, last] = add_level(f, refs[i], m.kids);
      d.set("First", Object(first));
      d.set("Last", Object(last));
      d.set("Count", Object(static_cast<std::int64_t>(m.kids.size())));
    }
    f.set(refs[i], Object(std::move(d)));
  }
  return {refs.front(), refs.back()};
}

ObjRef add_outline(PdfFixture& f, const std::vector<Mark>& marks, std::int64_t count) {
  const ObjRef root = f.add(Object(Dict()));
  auto [first, last] = add_level(f, root, marks);
  f.set(root, Object(Dict::typed("Outlines").with("First", Object(first)).with("Last", Object(last))
                         .with("Count", Object(count))));
  f.objects.at(kCatalog).as_dict()->set("Outlines", Object(root));
  return root;
}

std::vector<Mark> flat_marks(std::size_t n, std::size_t page_count) {
  std::vector<Mark> out;
  for (std::size_t i = 0; i < n; ++i) out.push_back(Mark{"Entry " + std::to_string(i + 1), i % page_count, {}});
  return out;
}

std::optional<document::Document> reopen(const std::vector<std::uint8_t>& bytes) {
  auto doc = document::Document::from_bytes(bytes);
  if (!doc) return std::nullopt;
  return std::move(*doc);
}

std::expected<std::vector<std::uint8_t>, Error> run_insert(const document::Document& doc, const TocOptions& o,
                                                           std::size_t* pages = nullptr) {
  return edit::apply(doc, [&](edit::Edit& e) -> std::expected<void, Error> {
    auto n = docedit::bookmarks::insert_toc(e, o);
    if (!n) return std::unexpected(n.error());
    if (pages) *pages = *n;
    return {};
  });
}

// The decoded content of a page.
std::string content_of(const document::Document& doc, std::size_t page) {
  auto d = doc.page_dict(page);
  if (!d || !d->get("Contents") || !d->get("Contents")->as_ref()) return {};
  auto data = doc.stream_data(*d->get("Contents")->as_ref());
  return data ? std::string(data->begin(), data->end()) : std::string();
}

std::string output_of(const std::string& command) {
  std::string out;
  FILE* p = popen(command.c_str(), "r");
  if (!p) return out;
  char buf[4096];
  std::size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  pclose(p);
  return out;
}

// The output is valid for an independent checker and for the platform parser as it stands.
void expect_clean(const std::vector<std::uint8_t>& bytes) {
  if (fixture::have_program("qpdf")) {
    EXPECT_EQ(fixture::qpdf_check(bytes), 0);
  }
  auto doc = document::Document::from_bytes(bytes);
  ASSERT_TRUE(doc);
  EXPECT_FALSE(doc->was_repaired());
}

TEST(TocPages, CapacityAndPageCount) {
  const auto cap = docedit::bookmarks::toc_capacity(792, 20, 11);
  EXPECT_EQ(cap, (std::pair<std::size_t, std::size_t>{34, 36}));
  const std::pair<std::size_t, std::size_t> cases[] = {{1, 1}, {34, 1}, {35, 2}, {70, 2}, {71, 3}};
  for (auto [entries, pages] : cases) EXPECT_EQ(docedit::bookmarks::toc_page_count(entries, cap), pages) << entries;
  // A page too small for even one row still takes one per page.
  EXPECT_EQ(docedit::bookmarks::toc_capacity(100, 20, 11), (std::pair<std::size_t, std::size_t>{1, 1}));
}

TEST(TocPages, PageSizeFollowsTheFirstPage) {
  struct Case {
    const char* name;
    obj::Rect media;
    std::optional<obj::Rect> crop;
    int rotate;
    TocPageSize size;
    double w, h;
  };
  const double a4w = static_cast<double>(595.2756f), a4h = static_cast<double>(841.8898f);
  const Case cases[] = {
      {"letter", {0, 0, 612, 792}, {}, 0, TocPageSize::LikeFirstPage, 612, 792},
      {"landscape request", {0, 0, 612, 792}, {}, 0, TocPageSize::Landscape, 792, 612},
      {"crop clips media", {0, 0, 612, 792}, obj::Rect{100, 100, 400, 900}, 0, TocPageSize::LikeFirstPage, 300, 692},
      {"zero-width crop", {0, 0, 612, 792}, obj::Rect{50, 0, 50, 792}, 0, TocPageSize::LikeFirstPage, a4w, a4h},
      {"zero-width crop landscape", {0, 0, 612, 792}, obj::Rect{50, 0, 50, 792}, 0, TocPageSize::Landscape, a4h, a4w},
      {"rotated", {0, 0, 612, 792}, {}, 90, TocPageSize::LikeFirstPage, 792, 612},
      {"rotated portrait", {0, 0, 612, 792}, {}, 270, TocPageSize::Portrait, 612, 792},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PdfFixture f = fixture::page_document(1, c.media);
    Dict& page = *f.objects.at(page_obj(0)).as_dict();
    if (c.crop) page.set("CropBox", Object::rect(*c.crop));
    if (c.rotate) page.set("Rotate", Object(c.rotate));
    auto doc = fixture::open_document(f);
    ASSERT_TRUE(doc);
    const auto [w, h] = docedit::bookmarks::toc_page_size(*doc, c.size);
    EXPECT_EQ(w, c.w);
    EXPECT_EQ(h, c.h);
  }
}

TEST(TocPages, EntriesWalkTheOutlineToTheRequestedDepth) {
  PdfFixture f = fixture::page_document(3);
  add_outline(f,
              {Mark{"One", 0, {Mark{"One.a", 1, {Mark{"deep", 2, {}}}}}},
               Mark{"Web", std::nullopt, {Mark{"Web.a", 2, {}}}, true},
               Mark{"Bare", std::nullopt, {}}},
              3);
  auto doc = fixture::open_document(f);
  ASSERT_TRUE(doc);
  const auto titles = [&](std::size_t depth) {
    std::vector<std::string> out;
    const auto entries = docedit::bookmarks::toc_entries(*doc, depth);
    if (!entries) return out;
    for (const auto& e : *entries) out.push_back(e.title + "@" + std::to_string(e.depth));
    return out;
  };
  EXPECT_EQ(titles(1), (std::vector<std::string>{"One@0"}));
  EXPECT_EQ(titles(2), (std::vector<std::string>{"One@0", "One.a@1", "Web.a@1"}));
  EXPECT_EQ(titles(0), (std::vector<std::string>{"One@0", "One.a@1", "deep@2", "Web.a@1"}));

  PdfFixture none = fixture::page_document(1);
  add_outline(none, {Mark{"Web", std::nullopt, {}, true}}, 1);
  auto doc2 = fixture::open_document(none);
  ASSERT_TRUE(doc2);
  auto r = docedit::bookmarks::toc_entries(*doc2, 0);
  ASSERT_FALSE(r);
  ASSERT_TRUE(r.error().text());
  EXPECT_EQ(*r.error().text(), "The document has no bookmarks that lead to pages.");
}

TEST(TocPages, LongTitlesAreCutWithAnEllipsis) {
  const metrics::StdFont helv(metrics::StdFont::Helvetica);
  const auto width = [&](std::string_view t) { return helv.text_width(t, 11); };
  const std::string ell = "\xE2\x80\xA6";
  EXPECT_EQ(docedit::bookmarks::fit_title("Short", 100, width), "Short");
  const std::string long_title = "Introduction to the theory of everything and more";
  const std::string cut = docedit::bookmarks::fit_title(long_title, 100, width);
  ASSERT_GT(cut.size(), ell.size());
  EXPECT_EQ(cut.substr(cut.size() - ell.size()), ell);
  EXPECT_LE(width(cut), 100);
  // One more character would not have fitted.
  const std::string kept = cut.substr(0, cut.size() - ell.size());
  EXPECT_EQ(long_title.substr(0, kept.size()), kept);
  EXPECT_GT(width(long_title.substr(0, kept.size() + 1) + ell), 100);
  // White space before the cut goes.
  EXPECT_EQ(docedit::bookmarks::fit_title("ab   cdefghijklmnop", width("ab   " + ell), width), "ab" + ell);
  // Not even one character fits: the ellipsis alone.
  EXPECT_EQ(docedit::bookmarks::fit_title("Wide", 1, width), ell);
}

TEST(TocPages, DestinationArraysByKind) {
  using K = dest::DestKind;
  const ObjRef p{7, 0};
  const Object null;
  const std::pair<K, Array> cases[] = {
      {K{K::Xyz{10.0, std::nullopt, 2.0}}, {Object(p), Object::name("XYZ"), Object(10.0), null, Object(2.0)}},
      {K{K::Fit{}}, {Object(p), Object::name("Fit")}},
      {K{K::FitH{5.0}}, {Object(p), Object::name("FitH"), Object(5.0)}},
      {K{K::FitV{}}, {Object(p), Object::name("FitV"), null}},
      {K{K::FitR{1, 2, 3, 4}}, {Object(p), Object::name("FitR"), Object(1.0), Object(2.0), Object(3.0), Object(4.0)}},
      {K{K::FitB{}}, {Object(p), Object::name("FitB")}},
      {K{K::FitBH{}}, {Object(p), Object::name("FitBH"), null}},
      {K{K::FitBV{3.0}}, {Object(p), Object::name("FitBV"), Object(3.0)}},
  };
  for (const auto& [kind, want] : cases) EXPECT_EQ(docedit::bookmarks::dest_array(p, kind), Object(want));
}

// Page numbers shown depend on where the table goes; the links lead to the bookmarks' pages.
TEST(TocPages, InsertedTableNumbersAndLinksFollowThePosition) {
  PdfFixture f = fixture::page_document(3);
  add_outline(f, flat_marks(35, 3), 35);
  auto doc = fixture::open_document(f);
  ASSERT_TRUE(doc);

  for (std::size_t position : {std::size_t{0}, std::size_t{99}}) {
    SCOPED_TRACE(position);
    TocOptions o;
    o.position = position;
    std::size_t pages = 0;
    auto bytes = run_insert(*doc, o, &pages);
    ASSERT_TRUE(bytes) << bytes.error().debug();
    EXPECT_EQ(pages, 2u);
    expect_clean(*bytes);
    auto out = reopen(*bytes);
    ASSERT_TRUE(out);
    ASSERT_EQ(out->page_count(), 5u);
    const std::size_t first_table = position == 0 ? 0 : 3;
    const std::size_t first_doc_page = position == 0 ? 2 : 0;

    auto tp = text::extract(*out, first_table);
    ASSERT_TRUE(tp);
    const auto lines = tp->lines();
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(lines[0].text, "Table of Contents");
    // "Entry 1" leads to the document's first page, which is page 3 after a table in front.
    EXPECT_EQ(lines[1].text, std::string("Entry 1 ") + (position == 0 ? "3" : "1"));
    // 34 rows on the first page, the 35th entry (to the document's second page) on the second.
    auto tp2 = text::extract(*out, first_table + 1);
    ASSERT_TRUE(tp2);
    EXPECT_EQ(tp2->lines().at(0).text, std::string("Entry 35 ") + (position == 0 ? "4" : "2"));

    if (!fixture::have_program("qpdf")) continue;
    fixture::TempFile file;
    file.write(*bytes);
    const auto json = nlohmann::json::parse(
        output_of("qpdf --json=2 --json-key=pages --json-key=qpdf " + file.path().string()), nullptr, false);
    ASSERT_FALSE(json.is_discarded());
    const auto& objects = json["qpdf"][1];
    const auto& jpages = json["pages"];
    ASSERT_EQ(jpages.size(), 5u);
    std::size_t links = 0;
    for (std::size_t t = 0; t < 2; ++t) {
      const auto& page = objects["obj:" + jpages[first_table + t]["object"].get<std::string>()]["value"];
      for (const auto& a : page["/Annots"]) {
        const auto& link = objects["obj:" + a.get<std::string>()]["value"];
        EXPECT_EQ(link["/Subtype"], "/Link");
        const std::size_t entry = links++;
        // Entry i leads to document page i % 3.
        EXPECT_EQ(link["/Dest"][0], jpages[first_doc_page + entry % 3]["object"]) << entry;
        EXPECT_EQ(link["/Dest"][1], "/XYZ");
      }
    }
    EXPECT_EQ(links, 35u);
  }
}

TEST(TocPages, DeepEntriesIndentAtMostNineLevelsAndDotsShrink) {
  PdfFixture f = fixture::page_document(1);
  Mark deep{"L12", 0, {}};
  for (int i = 11; i >= 0; --i) deep = Mark{"L" + std::to_string(i), 0, {deep}};
  // A title that nearly reaches the number leaves room for few dots, a short one for many.
  const std::string nearly(78, 'x');
  add_outline(f, {deep, Mark{nearly, 0, {}}, Mark{"ab", 0, {}}}, 3);
  auto doc = fixture::open_document(f);
  ASSERT_TRUE(doc);
  TocOptions o;
  o.dot_leaders = true;
  auto bytes = run_insert(*doc, o);
  ASSERT_TRUE(bytes) << bytes.error().debug();
  expect_clean(*bytes);
  auto out = reopen(*bytes);
  ASSERT_TRUE(out);
  const std::string c = content_of(*out, 0);
  // Depth 9 and depth 12 both start at 54 + 18 * 9.
  std::size_t at216 = 0;
  for (std::size_t p = c.find(" Tf 216 "); p != std::string::npos; p = c.find(" Tf 216 ", p + 1)) ++at216;
  EXPECT_EQ(at216, 4u);  // L9, L10, L11, L12
  // Each row's dots: count ". " pairs drawn in grey.
  std::vector<std::size_t> dots;
  for (const std::string& line : fixture::lines_of(c)) {
    if (line.rfind("0.5 g BT", 0) != 0) continue;
    const auto open = line.find('('), close = line.rfind(')');
    dots.push_back((close - open - 1) / 2);
  }
  ASSERT_EQ(dots.size(), 15u);  // every row has room for some dots here
  const metrics::StdFont helv(metrics::StdFont::Helvetica), bold(metrics::StdFont::HelveticaBold);
  const double step = 11 * 0.556;
  const double xn = 612 - 54 - helv.text_width("1", 11);
  const auto expected = [&](double x, double title_w) {
    return static_cast<std::size_t>(std::floor(((xn - 6) - (x + title_w + 6)) / step));
  };
  EXPECT_EQ(dots[14], expected(54, bold.text_width("ab", 11)));
  EXPECT_EQ(dots[13], expected(54, bold.text_width(nearly, 11)));
  EXPECT_LT(dots[13], 3u);
  EXPECT_GT(dots[14], 60u);
}

TEST(TocPages, LabelsAreShiftedAroundTheTable) {
  // i, ii, iii, then 1, 2, ... from index 3.
  const auto labelled = [] {
    PdfFixture f = fixture::page_document(8);
    f.objects.at(kCatalog).as_dict()->set(
        "PageLabels", Object(Dict().with("Nums", Object(Array{Object(0), Object(Dict().with("S", Object::name("r"))),
                                                              Object(3), Object(Dict().with("S", Object::name("D")))}))));
    return f;
  };
  struct Case {
    std::size_t position;
    std::vector<std::string> labels;
    std::string shown;  // for a bookmark to the old page index 5
  };
  const Case cases[] = {
      {5, {"i", "ii", "iii", "1", "2", "TOC-1", "TOC-2", "3", "4", "5"}, "3"},
      {3, {"i", "ii", "iii", "TOC-1", "TOC-2", "1", "2", "3", "4", "5"}, "3"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.position);
    PdfFixture f = labelled();
    std::vector<Mark> marks = flat_marks(35, 8);
    marks[0].page = 5;
    add_outline(f, marks, 35);
    auto doc = fixture::open_document(f);
    ASSERT_TRUE(doc);
    TocOptions o;
    o.position = c.position;
    auto bytes = run_insert(*doc, o);
    ASSERT_TRUE(bytes) << bytes.error().debug();
    expect_clean(*bytes);
    auto out = reopen(*bytes);
    ASSERT_TRUE(out);
    EXPECT_EQ(document::page_labels(*out), c.labels);
    auto tp = text::extract(*out, c.position);
    ASSERT_TRUE(tp);
    EXPECT_EQ(tp->lines().at(1).text, "Entry 1 " + c.shown);

    // The number tree itself, as another reader sees it.
    auto e = edit::Edit::create(*out);
    ASSERT_TRUE(e);
    auto cat = out->resolve_dict(*out->parser_root());
    ASSERT_TRUE(cat);
    std::vector<std::pair<std::uint64_t, Object>> pairs;
    docedit::bookmarks::collect_nums(*e, *cat->get("PageLabels")->as_dict(), pairs, 0);
    std::vector<std::uint64_t> keys;
    for (const auto& p : pairs) keys.push_back(p.first);
    if (c.position == 5) {
      EXPECT_EQ(keys, (std::vector<std::uint64_t>{0, 3, 5, 7}));
      EXPECT_EQ(*pairs[3].second.as_dict()->get("St"), Object(3));
    } else {
      EXPECT_EQ(keys, (std::vector<std::uint64_t>{0, 3, 5}));
      EXPECT_FALSE(pairs[2].second.as_dict()->contains("St"));
    }
  }
}

TEST(TocPages, DocumentWithoutLabelsGetsNone) {
  PdfFixture f = fixture::page_document(2);
  add_outline(f, flat_marks(2, 2), 2);
  auto doc = fixture::open_document(f);
  ASSERT_TRUE(doc);
  auto bytes = run_insert(*doc, TocOptions{});
  ASSERT_TRUE(bytes);
  auto out = reopen(*bytes);
  ASSERT_TRUE(out);
  auto cat = out->resolve_dict(*out->parser_root());
  ASSERT_TRUE(cat);
  EXPECT_FALSE(cat->contains("PageLabels"));
}

TEST(TocPages, NumberTreeKidsAndOddKeys) {
  PdfFixture f = fixture::page_document(1);
  const ObjRef kid = f.add(Object(Dict().with("Nums", Object(Array{Object(4.7), Object(Dict()), Object::name("x"),
                                                                   Object(Dict()), Object(-3), Object(Dict())}))));
  const ObjRef loop = f.add(Object(Dict()));
  f.set(loop, Object(Dict().with("Kids", Object(Array{Object(loop), Object(loop)}))));
  auto o = fixture::open_for_edit(f);
  ASSERT_TRUE(o.edit);
  const Dict root = Dict().with("Nums", Object(Array{Object(2), Object(Dict())}))
                        .with("Kids", Object(Array{Object(kid), Object(loop)}));
  std::vector<std::pair<std::uint64_t, Object>> pairs;
  docedit::bookmarks::collect_nums(*o.edit, root, pairs, 0);
  std::vector<std::uint64_t> keys;
  for (const auto& p : pairs) keys.push_back(p.first);
  EXPECT_EQ(keys, (std::vector<std::uint64_t>{2, 4, 0}));
}

TEST(TocPages, TableBookmarkBecomesTheFirst) {
  for (std::int64_t count : {std::int64_t{3}, std::int64_t{-4}}) {
    SCOPED_TRACE(count);
    PdfFixture f = fixture::page_document(3);
    const ObjRef root = add_outline(f, flat_marks(3, 3), count);
    auto doc = fixture::open_document(f);
    ASSERT_TRUE(doc);
    const ObjRef old_first = *doc->resolve_dict(root)->get("First")->as_ref();
    TocOptions o;
    o.add_bookmark = true;
    o.title = "Contents";
    auto bytes = run_insert(*doc, o);
    ASSERT_TRUE(bytes) << bytes.error().debug();
    expect_clean(*bytes);
    auto out = reopen(*bytes);
    ASSERT_TRUE(out);
    const auto r = out->resolve_dict(root);
    ASSERT_TRUE(r);
    EXPECT_EQ(*r->get("Count"), Object(std::abs(count) + 1));
    const ObjRef first = *r->get("First")->as_ref();
    const auto mark = out->resolve_dict(first);
    ASSERT_TRUE(mark);
    EXPECT_EQ(textstr::decode(*mark->get("Title")->as_string()), "Contents");
    EXPECT_EQ(*mark->get("Next"), Object(old_first));
    EXPECT_EQ(*mark->get("Dest"), Object(Array{Object(*out->page_ref(0)), Object::name("Fit")}));
    EXPECT_EQ(*out->resolve_dict(old_first)->get("Prev"), Object(first));
  }
}

TEST(TocPages, BookmarkIntoADirectOutlineKeepsTheOldOnes) {
  PdfFixture f = fixture::page_document(2);
  const ObjRef root = add_outline(f, flat_marks(2, 2), 2);
  Dict direct = *f.objects.at(root).as_dict();
  f.objects.at(kCatalog).as_dict()->set("Outlines", Object(std::move(direct)));
  auto doc = fixture::open_document(f);
  ASSERT_TRUE(doc);
  TocOptions o;
  o.add_bookmark = true;
  auto bytes = run_insert(*doc, o);
  ASSERT_TRUE(bytes) << bytes.error().debug();
  expect_clean(*bytes);
  auto out = reopen(*bytes);
  ASSERT_TRUE(out);
  auto e = docedit::bookmarks::toc_entries(*out, 0);
  ASSERT_TRUE(e);
  std::vector<std::string> titles;
  for (const auto& t : *e) titles.push_back(t.title);
  EXPECT_EQ(titles, (std::vector<std::string>{"Table of Contents", "Entry 1", "Entry 2"}));
}

// Greek titles need an embedded font; independent readers find it and read the titles back.
TEST(TocPages, GreekTitlesEmbedTheTableFont) {
  for (const char* tool : {"qpdf", "pdffonts", "pdftotext"})
    if (!fixture::have_program(tool)) GTEST_SKIP() << tool << " is not installed";
  const std::string title = "\u03A0\u03B5\u03C1\u03B9\u03B5\u03C7\u03CC\u03BC\u03B5\u03BD\u03B1";  // Περιεχόμενα
  const std::string entry = "\u0395\u03B9\u03C3\u03B1\u03B3\u03C9\u03B3\u03AE";                      // Εισαγωγή
  ASSERT_TRUE(unifont::font_for_text(title + entry)) << "no installed font covers Greek";
  PdfFixture f = fixture::page_document(2);
  add_outline(f, {Mark{entry, 1, {}}, Mark{"Plain", 0, {}}}, 2);
  auto doc = fixture::open_document(f);
  ASSERT_TRUE(doc);
  TocOptions o;
  o.title = title;
  auto bytes = run_insert(*doc, o);
  ASSERT_TRUE(bytes) << bytes.error().debug();
  expect_clean(*bytes);
  auto out = reopen(*bytes);
  ASSERT_TRUE(out);
  const auto page = out->page_dict(0);
  ASSERT_TRUE(page);
  const auto res = *page->get("Resources")->as_dict();
  const auto fonts = out->resolve_dict(*res.get("Font")->as_ref());
  ASSERT_TRUE(fonts);
  EXPECT_TRUE(fonts->contains("QTocU"));

  fixture::TempFile file;
  file.write(*bytes);
  const std::string fonts_out = output_of("pdffonts -f 1 -l 1 " + file.path().string());
  bool embedded_subset = false;
  for (const std::string& line : fixture::lines_of(fonts_out)) {
    // name type encoding emb sub uni object ID: a subset name carries a six-letter tag.
    if (line.size() > 7 && line[6] == '+' && line.find(" yes yes ") != std::string::npos) embedded_subset = true;
  }
  EXPECT_TRUE(embedded_subset) << fonts_out;
  const std::string text = output_of("pdftotext -enc UTF-8 -f 1 -l 1 " + file.path().string() + " -");
  EXPECT_NE(text.find(title), std::string::npos) << text;
  EXPECT_NE(text.find(entry), std::string::npos) << text;
  EXPECT_NE(text.find("Plain"), std::string::npos) << text;
}

// The table's title, entries and page labels in Devanagari and Japanese are drawn with
// installed faces and read back exactly (a Japanese page label no longer becomes "??"); a
// title or entry with a character no installed face has is refused before anything is
// written, naming it.
TEST(TocPages, ScriptsReadBackAndUncoveredTitlesAreRefused) {
  for (const char* tool : {"qpdf", "pdftotext"})
    if (!fixture::have_program(tool)) GTEST_SKIP() << tool << " is not installed";
  const std::string hindi = "\u0935\u093F\u0937\u092F \u0938\u0942\u091A\u0940";  // विषय सूची
  const std::string entry = "\u092A\u0930\u093F\u091A\u092F";                         // परिचय
  const std::string appendix = "\u4ED8\u9332-";                                           // 付録-
  struct Case {
    const char* what;
    std::string title, entry;
    bool japanese_labels;
    std::vector<std::string> read;  // on the table's page
    std::string refused;            // the code point the refusal names, empty when written
  };
  const std::vector<Case> cases = {
      {"Devanagari title and entry", hindi, entry, false, {hindi, entry}, ""},
      {"a Japanese page label", "Contents", "Plain", true, {"Plain", appendix + "2"}, ""},
      {"an entry no face covers", "Contents", "Intro\u0378", false, {}, "U+0378"},
      {"a title no face covers", "\u0897", "Plain", false, {}, "U+0897"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    PdfFixture f = fixture::page_document(2);
    if (c.japanese_labels)
      f.objects.at(kCatalog).as_dict()->set(
          "PageLabels", Object(Dict().with("Nums", Object(Array{Object(0), Object(Dict()
                                                                                 .with("S", Object::name("D"))
                                                                                 .with("P", Object::string(textstr::encode(appendix))))}))));
    add_outline(f, {Mark{c.entry, 1, {}}}, 1);
    auto doc = fixture::open_document(f);
    ASSERT_TRUE(doc);
    TocOptions o;
    o.title = c.title;
    auto bytes = run_insert(*doc, o);
    if (!c.refused.empty()) {
      ASSERT_FALSE(bytes) << "written with a missing glyph";
      fixture::expect_font_refusal(bytes.error(), c.refused);
      continue;
    }
    ASSERT_TRUE(bytes) << bytes.error().debug();
    expect_clean(*bytes);
    fixture::TempFile file;
    file.write(*bytes);
    const std::string text = output_of("pdftotext -enc UTF-8 -f 1 -l 1 " + file.path().string() + " -");
    for (const std::string& want : c.read) EXPECT_NE(text.find(want), std::string::npos) << want << " in " << text;
    EXPECT_EQ(text.find('?'), std::string::npos) << text;
  }
}

}  // namespace
