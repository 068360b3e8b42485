#include "core/organize/extract.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <map>
#include <optional>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "core/document/document.h"
#include "core/document/properties.h"
#include "core/structure/outline.h"
#include "core/syntax/textstr.h"
#include "pdf_fixture.h"

namespace quorsel_core::organize {
namespace {

using document::Document;
using obj::Array;
using obj::Dict;
using obj::Object;
using obj::ObjRef;
using pagetools::BookmarkPath;
using pagetools::BookmarkRange;
using testing::PdfFixture;

ObjRef page_obj(std::size_t i) { return ObjRef{static_cast<std::uint32_t>(3 + 2 * i), 0}; }

Object dest_to(std::size_t page, std::string_view view = "Fit") {
  Array a;
  a.emplace_back(page_obj(page));
  a.emplace_back(Object::name(view));
  if (view == "XYZ")
    for (int k = 0; k < 3; ++k) a.emplace_back(std::int64_t{0});
  return Object(std::move(a));
}

using Mark = testing::OutlineMark;

PdfFixture with_outline(std::size_t pages, const std::vector<Mark>& marks) {
  PdfFixture f = fixture::page_document(pages);
  fixture::add_outline(f, marks);
  return f;
}

// The bytes must pass qpdf --check and open without repair.
std::optional<Document> reopen(const std::expected<obj::Bytes, Error>& bytes, const std::string& password = {}) {
  if (!bytes) {
    ADD_FAILURE() << bytes.error().debug();
    return std::nullopt;
  }
  EXPECT_EQ(fixture::qpdf_check(*bytes, password), 0);
  auto doc = Document::from_bytes(*bytes);
  if (!doc) {
    ADD_FAILURE() << doc.error().debug();
    return std::nullopt;
  }
  EXPECT_FALSE(doc->was_repaired());
  return std::move(*doc);
}

// "Page 3" for a page of page_document.
std::string first_label(const Document& doc, std::size_t i) {
  const auto page = doc.page_dict(i);
  const Object* c = page->get("Contents");
  const Object& first = c->as_array() ? c->as_array()->front() : *c;
  auto data = doc.stream_data(*first.as_ref());
  const std::string text = data ? std::string(data->begin(), data->end()) : "?";
  const auto open = text.find('('), close = text.find(')');
  return open == std::string::npos ? text : text.substr(open + 1, close - open - 1);
}

std::vector<std::string> labels(const Document& doc) {
  std::vector<std::string> out;
  for (std::size_t i = 0; i < doc.page_count(); ++i) out.push_back(first_label(doc, i));
  return out;
}

Dict resolved_dict(const Document& doc, const Object* value) {
  if (!value) return Dict();
  const Object o = doc.resolve(*value);
  if (const Dict* d = o.as_dict()) return *d;
  return Dict();
}

Dict catalog_of(const Document& doc) { return *doc.resolve_dict(*doc.parser_root()); }

std::string dest_text(const Document& doc, const Object* dest) {
  if (!dest || !dest->as_array() || dest->as_array()->size() != 2) return "bad dest";
  const Array& a = *dest->as_array();
  const ObjRef* r = a[0].as_ref();
  const auto page = r ? doc.page_index_of(*r) : std::nullopt;
  const std::string* view = a[1].as_name();
  return "p" + (page ? std::to_string(*page) : std::string("?")) + "/" + (view ? *view : "?");
}

// The written outline level as text: Title{Count n,pX/View}[children], checking Parent, Prev
// and Next on the way.
std::string level_text(const Document& doc, ObjRef parent, const Dict& holder) {
  std::string out;
  const Object* next = holder.get("First");
  std::optional<ObjRef> prev;
  while (next && next->as_ref()) {
    const ObjRef self = *next->as_ref();
    const Dict d = *doc.resolve_dict(self);
    EXPECT_EQ(*d.get("Parent"), Object(parent));
    if (prev) {
      EXPECT_EQ(*d.get("Prev"), Object(*prev));
    } else {
      EXPECT_FALSE(d.contains("Prev"));
    }
    if (!out.empty()) out += ",";
    out += textstr::decode(*d.get("Title")->as_string());
    std::string attrs;
    if (const Object* c = d.get("Count")) attrs = "Count " + std::to_string(*c->as_int());
    if (d.contains("Dest")) attrs += (attrs.empty() ? "" : ",") + dest_text(doc, d.get("Dest"));
    if (!attrs.empty()) out += "{" + attrs + "}";
    if (d.contains("First")) out += "[" + level_text(doc, self, d) + "]";
    if (!d.contains("Next")) {
      EXPECT_EQ(*holder.get("Last"), Object(self));
    }
    prev = self;
    next = d.get("Next");
  }
  return out;
}

std::string outline_text(const Document& doc) {
  const Dict catalog = catalog_of(doc);
  const Object* root = catalog.get("Outlines");
  if (!root) return "none";
  const Dict r = *doc.resolve_dict(*root->as_ref());
  return "{Count " + std::to_string(*r.get("Count")->as_int()) + "}" + level_text(doc, *root->as_ref(), r);
}

// What qpdf reads of a written file: the page objects in order ("7 0 R") and the first element
// of every /Dest array ("7 0 R" or "null"), in object order.
struct QpdfView {
  std::vector<std::string> pages;
  std::vector<std::string> dest_heads;
  std::vector<std::vector<std::string>> titles;  // of the bookmarks leading to each page
};

std::optional<QpdfView> qpdf_view(const obj::Bytes& bytes) {
  fixture::TempFile file;
  file.write(bytes);
  const auto json =
      fixture::program_output({"qpdf", "--json", "--json-key=pages", "--json-key=qpdf", file.path().string()});
  if (!json) return std::nullopt;
  QpdfView view;
  const std::size_t objects = json->find("\"qpdf\": [");
  if (objects == std::string::npos) return std::nullopt;
  auto token_after = [&](std::size_t at) {
    while (at < json->size() && std::isspace(static_cast<unsigned char>((*json)[at]))) ++at;
    std::size_t end = at;
    while (end < json->size() && (*json)[end] != ',' && (*json)[end] != '\n' && (*json)[end] != ']') ++end;
    std::string t = json->substr(at, end - at);
    if (t.size() >= 2 && t.front() == '"') t = t.substr(1, t.size() - 2);
    return t;
  };
  static constexpr std::string_view kObject = "\"object\": ", kDest = "\"/Dest\": [";
  static constexpr std::string_view kTitle = "\"title\": ", kLabel = "\"label\": ", kEnd = "\"pageposfrom1\"";
  // A page's keys come in order: its label, its object, then the bookmarks leading to it
  // (which have objects and titles of their own), then its position.
  std::size_t from = json->find("\"pages\": [");
  for (std::size_t end = json->find(kEnd, from); end != std::string::npos && end < objects;
       from = end + 1, end = json->find(kEnd, from)) {
    const std::size_t label = json->find(kLabel, from);
    const std::size_t object = label == std::string::npos ? label : json->find(kObject, label);
    if (object == std::string::npos || object > end) return std::nullopt;
    view.pages.push_back(token_after(object + kObject.size()));
    std::vector<std::string> titles;
    for (std::size_t t = json->find(kTitle, from); t != std::string::npos && t < end; t = json->find(kTitle, t + 1))
      titles.push_back(token_after(t + kTitle.size()));
    view.titles.push_back(std::move(titles));
  }
  for (std::size_t at = json->find(kDest, objects); at != std::string::npos; at = json->find(kDest, at + 1))
    view.dest_heads.push_back(token_after(at + kDest.size()));
  return view;
}

// ------------------------------------------------------------------ extract: pages, links

TEST(Extract, PagesComeInTheAskedOrderAndKeepOnlyLinksBetweenThem) {
  PdfFixture f = fixture::page_document(3);
  auto link = [](std::size_t to) {
    return Object(Dict::typed("Annot")
                      .with("Subtype", Object::name("Link"))
                      .with("Rect", Object::rect({0, 0, 10, 10}))
                      .with("Dest", dest_to(to)));
  };
  const ObjRef to0 = f.add(link(0)), to1 = f.add(link(1));
  Dict page2 = *f.objects.at(page_obj(2)).as_dict();
  page2.set("Annots", Object(Array{Object(to0), Object(to1)}));
  f.set(page_obj(2), Object(std::move(page2)));
  const auto doc = fixture::open_document(f);
  ASSERT_TRUE(doc);

  const std::size_t pages[] = {2, 0};
  const auto out = reopen(extract(*doc, pages, {}));
  ASSERT_TRUE(out);
  EXPECT_EQ(labels(*out), (std::vector<std::string>{"Page 3", "Page 1"}));
  const Array annots = *out->page_dict(0)->get("Annots")->as_array();
  ASSERT_EQ(annots.size(), 2u);
  EXPECT_EQ(dest_text(*out, resolved_dict(*out, &annots[0]).get("Dest")), "p1/Fit");
  const Object* gone = resolved_dict(*out, &annots[1]).get("Dest");
  ASSERT_TRUE(gone && gone->as_array());
  EXPECT_TRUE(gone->as_array()->front().is_null());

  // The same as another reader sees it: one link to the second page, one nulled.
  if (fixture::have_program("qpdf")) {
    const auto view = qpdf_view(*extract(*doc, pages, {}));
    ASSERT_TRUE(view);
    ASSERT_EQ(view->pages.size(), 2u);
    std::vector<std::string> heads = view->dest_heads;
    std::sort(heads.begin(), heads.end());
    std::vector<std::string> want{view->pages[1], "null"};
    std::sort(want.begin(), want.end());
    EXPECT_EQ(heads, want);
  }

  EXPECT_EQ(extract(*doc, std::vector<std::size_t>{0, 3}, {}).error(), Error::no_such_page(3));
}

TEST(Extract, RepeatedPageGivesASecondCopy) {
  const auto doc = fixture::open_document(fixture::page_document(2));
  ASSERT_TRUE(doc);
  const std::size_t pages[] = {1, 1, 0};
  const auto out = reopen(extract(*doc, pages, {}));
  ASSERT_TRUE(out);
  EXPECT_EQ(labels(*out), (std::vector<std::string>{"Page 2", "Page 2", "Page 1"}));
  EXPECT_NE(out->page_ref(0), out->page_ref(1));
}

// ------------------------------------------------------------------ extract: bookmarks

TEST(Extract, KeepsBookmarksLeadingToExtractedPages) {
  // Open and Shut differ only in their open state; Top/Child sit on pages 5 and 6.
  auto chapter = [](std::string title, bool open) {
    return Mark{std::move(title), 0, open, {Mark{"A", 1, true, {Mark{"A1", 2}}}, Mark{"B", 3}}};
  };
  const auto doc = fixture::open_document(
      with_outline(10, {chapter("Open", true), chapter("Shut", false), Mark{"Top", 5, true, {Mark{"Child", 6}}}}));
  ASSERT_TRUE(doc);
  struct Case {
    std::vector<std::size_t> pages;
    std::string outline;
  };
  const Case cases[] = {
      // A parent whose own page is gone stays as a holder of its kept child, without Dest.
      {{6}, "{Count 2}Top{Count 1}[Child{p0/Fit}]"},
      {{4}, "none"},
      {{0, 1, 2, 3},
       "{Count 5}Open{Count 3,p0/Fit}[A{Count 1,p1/Fit}[A1{p2/Fit}],B{p3/Fit}],"
       "Shut{Count -3,p0/Fit}[A{Count 1,p1/Fit}[A1{p2/Fit}],B{p3/Fit}]"},
      {{3}, "{Count 3}Open{Count 1}[B{p0/Fit}],Shut{Count -1}[B{p0/Fit}]"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.pages));
    const auto out = reopen(extract(*doc, c.pages, ExtractOptions{true, false}));
    ASSERT_TRUE(out);
    EXPECT_EQ(outline_text(*out), c.outline);
  }
  const std::size_t six[] = {6};
  const auto plain = reopen(extract(*doc, six, {}));
  ASSERT_TRUE(plain);
  EXPECT_EQ(outline_text(*plain), "none");
}

// ------------------------------------------------------------------ extract: fields, Info

// Page 0 holds the text field "name", page 2 the field "other"; the calculation order
// names "other".
PdfFixture form_document(bool indirect_fields) {
  PdfFixture f = fixture::page_document(3);
  auto field = [&](std::string_view t, std::size_t page) {
    const ObjRef r = f.add(Object(Dict::typed("Annot")
                                      .with("Subtype", Object::name("Widget"))
                                      .with("FT", Object::name("Tx"))
                                      .with("T", Object::string(t))
                                      .with("Rect", Object::rect({10, 10, 100, 30}))
                                      .with("P", Object(page_obj(page)))));
    Dict p = *f.objects.at(page_obj(page)).as_dict();
    p.set("Annots", Object(Array{Object(r)}));
    f.set(page_obj(page), Object(std::move(p)));
    return r;
  };
  const ObjRef name = field("name", 0), other = field("other", 2);
  Object fields(Array{Object(name), Object(other)});
  if (indirect_fields) fields = Object(f.add(std::move(fields)));
  const ObjRef form = f.add(Object(Dict()
                                       .with("Fields", std::move(fields))
                                       .with("DA", Object::string("/Helv 0 Tf 0 g"))
                                       .with("CO", Object(Array{Object(other)}))));
  Dict catalog = *f.objects.at(ObjRef{1, 0}).as_dict();
  catalog.set("AcroForm", Object(form));
  f.set(1, Object(std::move(catalog)));
  return f;
}

TEST(Extract, KeepsFieldsOfExtractedPagesDirectOrIndirect) {
  for (const bool indirect : {false, true}) {
    SCOPED_TRACE(indirect ? "indirect Fields" : "direct Fields");
    const auto doc = fixture::open_document(form_document(indirect));
    ASSERT_TRUE(doc);
    const std::size_t first[] = {0};
    const auto out = reopen(extract(*doc, first, ExtractOptions{false, true}));
    ASSERT_TRUE(out);
    const Dict form = resolved_dict(*out, catalog_of(*out).get("AcroForm"));
    const Object* fields = form.get("Fields");
    ASSERT_TRUE(fields && fields->as_array());
    ASSERT_EQ(fields->as_array()->size(), 1u);
    EXPECT_EQ(*resolved_dict(*out, &fields->as_array()->front()).get("T"), Object::string("name"));
    EXPECT_EQ(*form.get("DA"), Object::string("/Helv 0 Tf 0 g"));
    // The calculation order brings "other" along though its page stayed behind.
    const Object* co = form.get("CO");
    ASSERT_TRUE(co && co->as_array());
    EXPECT_EQ(*resolved_dict(*out, &co->as_array()->front()).get("T"), Object::string("other"));

    const std::size_t middle[] = {1};
    const auto none = reopen(extract(*doc, middle, ExtractOptions{false, true}));
    ASSERT_TRUE(none);
    EXPECT_FALSE(catalog_of(*none).contains("AcroForm"));
    const auto without = reopen(extract(*doc, first, ExtractOptions{true, false}));
    ASSERT_TRUE(without);
    EXPECT_FALSE(catalog_of(*without).contains("AcroForm"));
  }
}

TEST(Extract, IndirectInfoValuesAreCopiedWithTheirObjects) {
  PdfFixture f = fixture::page_document(2);
  const ObjRef title = f.add(Object::string("Chapter One"));
  f.info = f.add(Object(Dict().with("Title", Object(title)).with("Author", Object::string("Ann"))));
  const auto doc = fixture::open_document(f);
  ASSERT_TRUE(doc);
  const std::size_t first[] = {0};
  const auto bytes = extract(*doc, first, {});
  const auto out = reopen(bytes);
  ASSERT_TRUE(out);
  const auto props = document::info(*out);
  EXPECT_EQ(props.title, "Chapter One");
  EXPECT_EQ(props.author, "Ann");
  if (!fixture::have_program("pdfinfo")) GTEST_SKIP() << "pdfinfo missing";
  fixture::TempFile file;
  file.write(*bytes);
  const auto info = fixture::program_output({"pdfinfo", file.path().string()});
  ASSERT_TRUE(info);
  EXPECT_NE(info->find("Chapter One"), std::string::npos) << *info;
}

// ------------------------------------------------------------------ combine

TEST(Combine, OneClosedTopLevelBookmarkPerInput) {
  const auto a = fixture::open_document(fixture::page_document(1));
  const auto b = fixture::open_document(with_outline(2, {Mark{"Intro", 0}, Mark{"End", 1, true, {Mark{"Sub", 1}}}}));
  const auto c = fixture::open_document(fixture::page_document(3));
  ASSERT_TRUE(a && b && c);
  const std::vector<CombineInput> inputs{{"Alpha", *a}, {"Beta", *b}, {"Gamma", *c}};
  const auto bytes = combine(inputs);
  const auto out = reopen(bytes);
  ASSERT_TRUE(out);
  EXPECT_EQ(labels(*out), (std::vector<std::string>{"Page 1", "Page 1", "Page 2", "Page 1", "Page 2", "Page 3"}));
  EXPECT_EQ(outline_text(*out),
            "{Count 3}Alpha{p0/Fit},Beta{Count -3,p1/Fit}[Intro{p1/Fit},End{Count 1,p2/Fit}[Sub{p2/Fit}]],"
            "Gamma{p3/Fit}");
  EXPECT_EQ(document::info(*out).title, "Combined document");
  EXPECT_FALSE(catalog_of(*out).contains("AcroForm"));

  if (fixture::have_program("qpdf")) {
    const auto view = qpdf_view(*bytes);
    ASSERT_TRUE(view);
    EXPECT_EQ(view->titles, (std::vector<std::vector<std::string>>{
                                {"Alpha"}, {"Beta", "Intro"}, {"End", "Sub"}, {"Gamma"}, {}, {}}));
  }

  if (!fixture::have_program("mutool")) GTEST_SKIP() << "mutool missing";
  fixture::TempFile file;
  file.write(*bytes);
  const auto shown = fixture::program_output({"mutool", "show", file.path().string(), "outline"});
  ASSERT_TRUE(shown);
  for (const char* title : {"Alpha", "Beta", "Intro", "End", "Sub", "Gamma"})
    EXPECT_NE(shown->find(title), std::string::npos) << title << " in\n" << *shown;
}

// ------------------------------------------------------------------ splits

TEST(Split, EveryNPages) {
  const auto doc = fixture::open_document(fixture::page_document(7));
  ASSERT_TRUE(doc);
  struct Case {
    std::size_t n;
    std::vector<std::size_t> sizes;
  };
  for (const Case& c : {Case{3, {3, 3, 1}}, Case{0, {1, 1, 1, 1, 1, 1, 1}}, Case{7, {7}}, Case{9, {7}}}) {
    SCOPED_TRACE(c.n);
    const auto parts = split_every(*doc, c.n);
    ASSERT_TRUE(parts);
    std::vector<std::size_t> sizes;
    std::vector<std::string> all;
    for (const auto& bytes : *parts) {
      const auto part = reopen(bytes);
      ASSERT_TRUE(part);
      sizes.push_back(part->page_count());
      for (auto& l : labels(*part)) all.push_back(l);
    }
    EXPECT_EQ(sizes, c.sizes);
    EXPECT_EQ(all, labels(*doc));
  }
}

TEST(Split, ByTopLevelBookmarks) {
  const auto doc = fixture::open_document(with_outline(
      7, {Mark{"Two", 5}, Mark{"One", 2, true, {Mark{"Inner", 3}}}, Mark{"One again", 2}, Mark{"Nowhere", {}}}));
  ASSERT_TRUE(doc);
  const auto parts = split_by_bookmarks(*doc);
  ASSERT_TRUE(parts);
  std::vector<std::pair<std::string, std::vector<std::string>>> got;
  for (const auto& [title, bytes] : *parts) {
    const auto part = reopen(bytes);
    ASSERT_TRUE(part);
    got.emplace_back(title, labels(*part));
  }
  using L = std::vector<std::string>;
  EXPECT_EQ(got, (std::vector<std::pair<std::string, L>>{{"Front matter", L{"Page 1", "Page 2"}},
                                                         {"One", L{"Page 3", "Page 4", "Page 5"}},
                                                         {"Two", L{"Page 6", "Page 7"}}}));

  const auto plain = fixture::open_document(with_outline(3, {Mark{"Nowhere", {}, true, {Mark{"Deep", 1}}}}));
  ASSERT_TRUE(plain);
  EXPECT_EQ(split_by_bookmarks(*plain).error(), Error::unsupported("the document has no top-level bookmarks"));
}

// ------------------------------------------------------------------ bookmark ranges

outline::OutlineItem item(std::string title, std::optional<std::size_t> page,
                          std::vector<outline::OutlineItem> children = {}) {
  outline::OutlineItem i;
  i.title = std::move(title);
  if (page) i.dest = dest::Destination{*page, {}};
  i.children = std::move(children);
  return i;
}

TEST(BookmarkRanges, EndAtTheNextPageOfTheSameOrAHigherLevel) {
  using Items = std::vector<outline::OutlineItem>;
  using Ranges = std::vector<BookmarkRange>;
  struct Case {
    const char* what;
    Items items;
    std::size_t pages;
    Ranges ranges;
  };
  const Case cases[] = {
      {"chapters with a section",
       {item("A", 0, {item("A.1", 2)}), item("B", 4)},
       10,
       {{{0}, "A", 0, 4}, {{0, 0}, "A.1", 2, 4}, {{1}, "B", 4, 10}}},
      // The nearest higher page counts wherever it sits in the outline.
      {"out of order",
       {item("Late", 6), item("Early", 1, {item("Deep", 7)})},
       9,
       {{{0}, "Late", 6, 9}, {{1}, "Early", 1, 6}, {{1, 0}, "Deep", 7, 9}}},
      {"same page twice holds one page",
       {item("X", 3), item("Y", 3)},
       5,
       {{{0}, "X", 3, 5}, {{1}, "Y", 3, 5}}},
      {"a deeper item ends no shallower one",
       {item("P", 0, {item("Q", 1, {item("R", 2)})}), item("S", {}, {item("T", 4)})},
       6,
       {{{0}, "P", 0, 6}, {{0, 0}, "Q", 1, 4}, {{0, 0, 0}, "R", 2, 4}, {{1, 0}, "T", 4, 6}}},
      {"no targets", {item("none", {})}, 3, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(pagetools::bookmark_ranges(c.items, c.pages), c.ranges);
  }
}

TEST(BookmarkRanges, AgreeWithThePairwiseRuleOnALargeOutline) {
  std::mt19937 rng(7);
  const std::size_t pages = 500;
  // Random tree: each new item goes under a random recent item or at the top.
  std::vector<outline::OutlineItem> top;
  std::function<void(std::vector<outline::OutlineItem>&, int)> grow = [&](std::vector<outline::OutlineItem>& level,
                                                                          int depth) {
    const int n = static_cast<int>(rng() % 6) + (depth == 0 ? 20 : 0);
    for (int i = 0; i < n; ++i) {
      std::optional<std::size_t> page;
      if (rng() % 8) page = rng() % pages;
      level.push_back(item("t", page));
      if (depth < 4 && rng() % 3 == 0) grow(level.back().children, depth + 1);
    }
  };
  grow(top, 0);
  const auto ranges = pagetools::bookmark_ranges(top, pages);
  ASSERT_GT(ranges.size(), 50u);
  for (const BookmarkRange& r : ranges) {
    std::size_t end = pages;
    for (const BookmarkRange& o : ranges)
      if (o.first > r.first && o.path.size() <= r.path.size()) end = std::min(end, o.first);
    EXPECT_EQ(r.end, std::min(pages, std::max(end, r.first + 1))) << ::testing::PrintToString(r.path);
  }
}

TEST(BookmarkRanges, PagesAndPageOrderOfADocument) {
  const auto doc = fixture::open_document(with_outline(10, {Mark{"A", 0, true, {Mark{"A.1", 2}}}, Mark{"B", 4}}));
  ASSERT_TRUE(doc);
  using Pages = std::vector<std::size_t>;
  using Paths = std::vector<BookmarkPath>;
  EXPECT_EQ(pagetools::pages_for_bookmarks(*doc, Paths{{0, 0}}), (Pages{2, 3}));
  EXPECT_EQ(pagetools::pages_for_bookmarks(*doc, Paths{{0}}), (Pages{0, 1, 2, 3}));
  EXPECT_EQ(pagetools::pages_for_bookmarks(*doc, Paths{{1}, {0, 0}}), (Pages{2, 3, 4, 5, 6, 7, 8, 9}));
  EXPECT_EQ(pagetools::pages_for_bookmarks(*doc, Paths{{5}}), Pages{});
  EXPECT_EQ(pagetools::bookmark_page_order(*doc), (Pages{0, 1, 2, 3, 4, 5, 6, 7, 8, 9}));

  const auto turned = fixture::open_document(with_outline(8, {Mark{"Late", 5}, Mark{"Early", 0}}));
  ASSERT_TRUE(turned);
  EXPECT_EQ(pagetools::bookmark_page_order(*turned), (Pages{5, 6, 7, 0, 1, 2, 3, 4}));
  const auto gaps = fixture::open_document(with_outline(6, {Mark{"Mid", 2, true, {}}, Mark{"Sub", {}, true, {Mark{"x", 0}}}}));
  ASSERT_TRUE(gaps);
  // Mid covers 2..5; the pages no top-level bookmark covers follow in order.
  EXPECT_EQ(pagetools::bookmark_page_order(*gaps), (Pages{2, 3, 4, 5, 0, 1}));
}

}  // namespace
}  // namespace quorsel_core::organize
