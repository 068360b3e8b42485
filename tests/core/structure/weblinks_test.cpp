#include "core/structure/weblinks.h"

#include <gtest/gtest.h>

#include <atomic>
#include <optional>
#include <string>
#include <vector>

#include "core/document/document.h"
#include "core/syntax/utf8.h"
#include "core/write/builder.h"
#include "core/write/edit.h"
#include "pdf_fixture.h"

namespace {

namespace builder = quorsel_core::builder;
namespace docedit = quorsel_core::docedit;
namespace document = quorsel_core::document;
namespace edit = quorsel_core::edit;
namespace fixture = quorsel_core::testing;
namespace obj = quorsel_core::obj;
namespace utf8 = quorsel_core::utf8;
using docedit::links::RefKind;
using fixture::page_obj;
using fixture::PdfFixture;
using fixture::u32;
using obj::Array;
using obj::Dict;
using obj::Object;
using obj::ObjRef;
using quorsel_core::Error;

std::string u8(const std::u32string& s, std::size_t start, std::size_t end) {
  std::string out;
  for (std::size_t i = start; i < end; ++i) utf8::append(out, s[i]);
  return out;
}

// A number as read back: the writer drops the fraction of integral reals.
std::optional<double> num(const Object& o) {
  if (const auto* i = o.as_int()) return static_cast<double>(*i);
  if (const auto* r = o.as_real()) return *r;
  return std::nullopt;
}

struct TextLine {
  double y;
  std::string text;
  double size = 12;
  double x = 72;
};

// One page per list; each line drawn in Helvetica at (x, y).
PdfFixture lines_document(const std::vector<std::vector<TextLine>>& pages) {
  PdfFixture f = fixture::page_document(pages.size());
  for (std::size_t i = 0; i < pages.size(); ++i) {
    std::string c;
    for (const TextLine& l : pages[i])
      c += "BT /F1 " + std::to_string(l.size) + " Tf " + std::to_string(l.x) + " " + std::to_string(l.y) + " Td (" +
           builder::pdf_text(l.text) + ") Tj ET\n";
    f.set(ObjRef{static_cast<std::uint32_t>(4 + 2 * i), 0}, Object(obj::Stream{Dict(), obj::Bytes(c.begin(), c.end())}));
  }
  return f;
}

TEST(WebAddresses, ScanTable) {
  struct Case {
    const char* text;
    std::vector<std::pair<std::string, std::string>> found;  // text on the page, URI
  };
  const Case cases[] = {
      {"https://example.org", {{"https://example.org", "https://example.org"}}},
      {"go to http://example.org/a.", {{"http://example.org/a", "http://example.org/a"}}},
      {"xhttp://example.org 1www.example.org /www.example.org :www.example.org", {}},
      {"-www.example.org _www.example.org .www.example.org", {}},
      {"see www.example.com, then", {{"www.example.com", "http://www.example.com"}}},
      {"\"http://example.org/page\u201D;", {{"http://example.org/page", "http://example.org/page"}}},
      {"http://example.org/x\u2019' and", {{"http://example.org/x", "http://example.org/x"}}},
      {"http://example.org/it\u2019s", {{"http://example.org/it\u2019s", "http://example.org/it\u2019s"}}},
      {"(see http://example.org/a_(b))", {{"http://example.org/a_(b)", "http://example.org/a_(b)"}}},
      {"(http://example.org/ab)", {{"http://example.org/ab", "http://example.org/ab"}}},
      {"[http://example.org/x]", {{"http://example.org/x", "http://example.org/x"}}},
      {"http://example.org/<tag>", {{"http://example.org/", "http://example.org/"}}},
      {"www. example", {}},
      {"www.,;", {}},
      {"www.ab", {}},
      {"mailto: mailto:nobody", {}},
      {"mailto:a@b.org", {{"mailto:a@b.org", "mailto:a@b.org"}}},
      {"WWW.Example.com", {{"WWW.Example.com", "http://WWW.Example.com"}}},
      {"HTTPS://Example.org", {{"HTTPS://Example.org", "HTTPS://Example.org"}}},
      {"http://ab http://-abc", {}},
      {"ftp://user@host.example.org/file", {{"ftp://user@host.example.org/file", "ftp://user@host.example.org/file"}}},
      {"write to a.b+c@example.co today", {{"a.b+c@example.co", "mailto:a.b+c@example.co"}}},
      {"..lead@example.com.", {{"lead@example.com", "mailto:lead@example.com"}}},
      {"x@example.c y@example.c0m z@.example.com @example.com", {}},
      {"a@b.example.org-", {{"a@b.example.org", "mailto:a@b.example.org"}}},
      {"http://\u03B1\u03B2\u03B3.gr done", {{"http://\u03B1\u03B2\u03B3.gr", "http://\u03B1\u03B2\u03B3.gr"}}},
      {"", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const std::u32string chars = u32(c.text);
    std::vector<std::pair<std::string, std::string>> got;
    for (const auto& a : docedit::links::find_addresses(chars)) got.emplace_back(u8(chars, a.start, a.end), a.uri);
    EXPECT_EQ(got, c.found);
  }
}

TEST(WebAddresses, BareAddressesFollowPrefixedOnesInTextOrder) {
  const std::u32string chars = u32("me@example.org or www.example.org");
  const auto found = docedit::links::find_addresses(chars);
  ASSERT_EQ(found.size(), 2u);
  EXPECT_EQ(found[0].uri, "mailto:me@example.org");
  EXPECT_EQ(found[0].start, 0u);
  EXPECT_EQ(found[1].uri, "http://www.example.org");
}

TEST(CrossRefMentions, NumberAt) {
  const std::u32string s = u32("12.3.4. x 7a .5");
  const auto n = docedit::links::number_at(s, 0);
  ASSERT_TRUE(n);
  EXPECT_EQ(n->text, "12.3.4");
  EXPECT_EQ(n->end, 6u);
  EXPECT_EQ(docedit::links::number_at(s, 10)->text, "7");
  EXPECT_FALSE(docedit::links::number_at(s, 13));  // a full stop is no digit
  EXPECT_FALSE(docedit::links::number_at(s, 99));
}

TEST(CrossRefMentions, Table) {
  struct Case {
    const char* text;
    RefKind kind;
    std::vector<std::string> found;  // "text=number"
  };
  const Case cases[] = {
      {"see page 3 of 10", RefKind::Page, {}},
      {"see page 3", RefKind::Page, {"page 3=3"}},
      {"page 3 ofx 4", RefKind::Page, {"page 3=3"}},
      {"pages 4 and pp. 7", RefKind::Page, {"pages 4=4", "pp. 7=7"}},
      {"p.5 but page5 and subpage 3", RefKind::Page, {"p.5=5"}},
      {"Page\u00A012", RefKind::Page, {"Page\u00A012=12"}},
      {"Fig. 2b and figure 3", RefKind::Figure, {"Fig. 2=2", "figure 3=3"}},
      {"figures 3", RefKind::Figure, {}},
      {"Table 2b, table 4", RefKind::Table, {"table 4=4"}},
      {"\u00A74 and \u00A7 5 and Sec.2.1. and chapter 9", RefKind::Section,
       {"\u00A74=4", "\u00A7 5=5", "Sec.2.1=2.1", "chapter 9=9"}},
      {"sections 2 and Section 2.1.3.", RefKind::Section, {"Section 2.1.3=2.1.3"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const std::u32string chars = u32(c.text);
    std::vector<std::string> got;
    for (const auto& m : docedit::links::mentions(chars, c.kind)) got.push_back(u8(chars, m.start, m.end) + "=" + m.number);
    EXPECT_EQ(got, c.found);
  }
}

TEST(WebLinks, FoundOnPagesAndNotUnderExistingLinks) {
  PdfFixture f = lines_document({{{700, "Visit https://example.org/docs today"}, {600, "mail me@example.com now"}},
                                 {{700, "Covered: www.covered.org"}}});
  // A link already over the address on the second page.
  const ObjRef link = f.add(Object(Dict::typed("Annot")
                                       .with("Subtype", Object::name("Link"))
                                       .with("Rect", Object::rect({60, 690, 400, 720}))));
  f.objects.at(page_obj(1)).as_dict()->set("Annots", Object(Array{Object(link)}));
  auto doc = fixture::open_document(f);
  ASSERT_TRUE(doc);
  const std::vector<std::size_t> pages = {1, 0, 7};
  std::vector<std::pair<std::size_t, std::size_t>> progress;
  const auto result = docedit::links::find_web_links(*doc, pages, nullptr,
                                                     [&](std::size_t d, std::size_t t) { progress.emplace_back(d, t); });
  ASSERT_TRUE(result);
  const auto& found = *result;
  ASSERT_EQ(found.size(), 2u);
  EXPECT_EQ(found[0].page, 0u);
  EXPECT_EQ(found[0].text, "https://example.org/docs");
  EXPECT_EQ(found[0].uri, "https://example.org/docs");
  EXPECT_EQ(found[1].uri, "mailto:me@example.com");
  // The rectangle sits over the text in user space: right of "Visit ", around the baseline.
  const obj::Rect& r = found[0].rect;
  EXPECT_NEAR(r.x0, 72 + 12 * 0.001 * (667 + 222 + 500 + 222 + 278 + 278), 1.5);  // "Visit "
  EXPECT_LT(r.y0, 700);
  EXPECT_GT(r.y1, 700 + 6);
  EXPECT_LT(r.y1, 700 + 14);
  EXPECT_GT(r.x1, r.x0 + 100);
  EXPECT_EQ(progress, (std::vector<std::pair<std::size_t, std::size_t>>{{1, 3}, {2, 3}, {3, 3}}));
}

TEST(WebLinks, CancelledSearchStops) {
  PdfFixture f = lines_document({{{700, "https://example.org"}}, {{700, "https://example.org"}}});
  auto doc = fixture::open_document(f);
  ASSERT_TRUE(doc);
  std::atomic<bool> cancel{false};
  const std::vector<std::size_t> pages = {0, 1};
  const std::vector<RefKind> kinds = {RefKind::Page};
  // Raised while the first page is searched: the second is not started.
  std::size_t reports = 0;
  const auto stop = [&](std::size_t, std::size_t) {
    ++reports;
    cancel = true;
  };
  EXPECT_FALSE(docedit::links::find_web_links(*doc, pages, &cancel, stop));
  EXPECT_EQ(reports, 1u);
  EXPECT_FALSE(docedit::links::find_cross_refs(*doc, pages, kinds, &cancel));
  cancel = false;
  auto found = docedit::links::find_web_links(*doc, pages, &cancel);
  ASSERT_TRUE(found);
  EXPECT_EQ(found->size(), 2u);
  EXPECT_TRUE(docedit::links::find_cross_refs(*doc, pages, kinds, &cancel));
}

TEST(WebLinks, RemoveTakesOnlyUriLinksOutOfTheirPages) {
  PdfFixture f = fixture::page_document(2);
  const auto uri = [](const char* a) {
    return Object(Dict().with("S", Object::name("URI")).with("URI", Object::string(a)));
  };
  const auto link = [](Object action) {
    return Object(Dict::typed("Annot").with("Subtype", Object::name("Link"))
                      .with("Rect", Object::rect({0, 0, 10, 10})).with("A", std::move(action)));
  };
  const ObjRef web = f.add(link(uri("https://a.example")));
  const ObjRef go = f.add(Object(Dict::typed("Annot").with("Subtype", Object::name("Link"))
                                     .with("Rect", Object::rect({0, 0, 10, 10}))
                                     .with("Dest", Object(Array{Object(page_obj(1)), Object::name("Fit")}))));
  const ObjRef web2 = f.add(link(uri("https://b.example")));
  const Object direct = link(uri("https://c.example"));
  f.objects.at(page_obj(0)).as_dict()->set("Annots", Object(Array{Object(web), Object(go), direct}));
  f.objects.at(page_obj(1)).as_dict()->set("Annots", Object(Array{Object(web2)}));
  auto doc = fixture::open_document(f);
  ASSERT_TRUE(doc);
  const std::vector<std::size_t> first = {0};
  EXPECT_EQ(docedit::links::web_links(*doc, first),
            (std::vector<docedit::links::WebLink>{{0, web, "https://a.example"}}));

  std::size_t removed = 0;
  auto bytes = edit::apply(*doc, [&](edit::Edit& e) -> std::expected<void, Error> {
    auto n = docedit::links::remove_web_links(e, first);
    if (!n) return std::unexpected(n.error());
    removed = *n;
    return {};
  });
  ASSERT_TRUE(bytes) << bytes.error().debug();
  EXPECT_EQ(removed, 1u);
  if (fixture::have_program("qpdf")) {
    EXPECT_EQ(fixture::qpdf_check(*bytes), 0);
  }
  auto out = document::Document::from_bytes(*bytes);
  ASSERT_TRUE(out);
  EXPECT_FALSE(out->was_repaired());
  const Array kept = *out->page_dict(0)->get("Annots")->as_array();
  ASSERT_EQ(kept.size(), 2u);
  EXPECT_EQ(kept[0], Object(go));
  ASSERT_TRUE(kept[1].as_dict());  // written into the array itself: never removed
  EXPECT_EQ(*kept[1].as_dict()->get("A")->as_dict()->get("URI"), Object::string("https://c.example"));
  EXPECT_EQ(*out->page_dict(1)->get("Annots"), Object(Array{Object(web2)}));
  EXPECT_TRUE(out->owned(web));  // left in the file, unreferenced
}

// Three pages: mentions on the first two, captions and a heading on the last two.
PdfFixture cross_ref_document() {
  return lines_document({
      {{700, "See Figure 2 for details."},
       {660, "Details on page 3 of 10 are skipped."},
       {620, "Also see page 2 and Section 4."},
       {580, "Also Table 9 is missing, Table 5 is not."}},
      {{700, "Figure 2 shows the result in text."}, {660, "Table 5 lists the values."}, {620, "Back to page 2."}},
      {{700, "Figure 2: The caption"}, {660, "4 Results", 18}, {620, "Table 5 lists them again."}, {580, "body text"}},
  });
}

TEST(CrossRefs, TargetsComeFromPagesCaptionsAndHeadings) {
  auto doc = fixture::open_document(cross_ref_document());
  ASSERT_TRUE(doc);
  const std::vector<std::size_t> pages = {0, 1, 2, 9};
  const std::vector<RefKind> kinds = {RefKind::Page, RefKind::Figure, RefKind::Table, RefKind::Section};
  const auto result = docedit::links::find_cross_refs(*doc, pages, kinds);
  ASSERT_TRUE(result);
  const auto& refs = *result;

  std::vector<std::string> got;
  for (const auto& r : refs) {
    std::string s = std::to_string(r.page) + ":" + r.text + "->";
    s += r.target ? std::to_string(r.target->page) + (r.target->point ? "@" : "") : "none";
    got.push_back(s);
  }
  EXPECT_EQ(got, (std::vector<std::string>{
                     "0:Figure 2->2@",   // the caption line outranks the sentence on page 1
                     "0:page 2->1",      // a page by number, no point
                     "0:Section 4->2@",  // the larger heading
                     "0:Table 9->none",  // found, not resolved
                     "0:Table 5->1@",    // equal scores: the earlier page
                     "1:Figure 2->2@",
                     "2:Table 5->1@",
                 }));
  // Sorted top to bottom: "page 2" comes before "Section 4" on the same line by its left edge.
  const auto& fig = refs[0];
  EXPECT_EQ(fig.kind, RefKind::Figure);
  EXPECT_EQ(fig.number, "2");
  EXPECT_EQ(fig.context, "See Figure 2 for details.");
  EXPECT_LT(fig.rect.y0, 700);
  EXPECT_GT(fig.rect.y1, 700);
  // The point is the caption line's left edge and top.
  const auto [x, y] = *fig.target->point;
  EXPECT_NEAR(x, 72, 1);
  EXPECT_GT(y, 700 + 6);
  EXPECT_LT(y, 700 + 14);
  EXPECT_EQ(refs[2].kind, RefKind::Section);
  EXPECT_EQ(refs[2].context, "Also see page 2 and Section 4.");
}

TEST(CrossRefs, KindsAreSearchedOnlyWhenAsked) {
  auto doc = fixture::open_document(cross_ref_document());
  ASSERT_TRUE(doc);
  const std::vector<std::size_t> pages = {0};
  const std::vector<RefKind> kinds = {RefKind::Section};
  const auto result = docedit::links::find_cross_refs(*doc, pages, kinds);
  ASSERT_TRUE(result);
  const auto& refs = *result;
  ASSERT_EQ(refs.size(), 1u);
  EXPECT_EQ(refs[0].text, "Section 4");
  ASSERT_TRUE(refs[0].target);
  EXPECT_EQ(refs[0].target->page, 2u);
}

TEST(CrossRefs, PageTextBodySizeIsTheMedian) {
  auto doc = fixture::open_document(cross_ref_document());
  ASSERT_TRUE(doc);
  const auto pt = docedit::links::page_text(*doc, 2);
  ASSERT_TRUE(pt);
  EXPECT_DOUBLE_EQ(pt->body_size, 12);
  EXPECT_EQ(pt->chars.size(), pt->text.chars.size());
  EXPECT_FALSE(docedit::links::page_text(*doc, 5));
}

// Links written over the found addresses carry the URI, look as asked, and are not offered again.
TEST(WebLinks, WrittenLinksLeadToTheAddresses) {
  PdfFixture f = lines_document({{{700, "Visit https://example.org/docs today"}, {600, "or www.example.com."}}});
  auto doc = fixture::open_document(f);
  ASSERT_TRUE(doc);
  const std::vector<std::size_t> pages = {0};
  const auto found = docedit::links::find_web_links(*doc, pages);
  ASSERT_TRUE(found);
  ASSERT_EQ(found->size(), 2u);
  std::size_t written = 0;
  auto bytes = edit::apply(*doc, [&](edit::Edit& e) -> std::expected<void, Error> {
    auto n = docedit::links::create_web_links(e, *found);
    if (!n) return std::unexpected(n.error());
    written = *n;
    return {};
  });
  ASSERT_TRUE(bytes) << bytes.error().debug();
  EXPECT_EQ(written, 2u);
  if (fixture::have_program("qpdf")) {
    EXPECT_EQ(fixture::qpdf_check(*bytes), 0);
  }
  auto out = document::Document::from_bytes(*bytes);
  ASSERT_TRUE(out);
  EXPECT_FALSE(out->was_repaired());
  std::vector<std::string> uris;
  for (const auto& l : docedit::links::web_links(*out, pages)) uris.push_back(l.uri);
  EXPECT_EQ(uris, (std::vector<std::string>{"https://example.org/docs", "http://www.example.com"}));
  const auto link = out->resolve_dict(docedit::links::web_links(*out, pages).at(0).annot);
  ASSERT_TRUE(link);
  const Array& color = *link->get("C")->as_array();
  ASSERT_EQ(color.size(), 3u);
  EXPECT_EQ(num(color[0]), 0.0);
  EXPECT_EQ(num(color[1]), 0.0);
  EXPECT_EQ(num(color[2]), 1.0);
  EXPECT_EQ(*link->get("H"), Object::name("I"));
  const auto again = docedit::links::find_web_links(*out, pages);
  ASSERT_TRUE(again);
  EXPECT_TRUE(again->empty());
}

TEST(CrossRefs, WrittenLinksLeadToTheTargets) {
  auto doc = fixture::open_document(cross_ref_document());
  ASSERT_TRUE(doc);
  const std::vector<std::size_t> pages = {0};
  const std::vector<RefKind> kinds = {RefKind::Page, RefKind::Figure, RefKind::Table};
  const auto refs = docedit::links::find_cross_refs(*doc, pages, kinds);
  ASSERT_TRUE(refs);
  ASSERT_EQ(refs->size(), 4u);  // Figure 2, page 2, Table 9 (no target), Table 5
  std::size_t written = 0;
  auto bytes = edit::apply(*doc, [&](edit::Edit& e) -> std::expected<void, Error> {
    auto n = docedit::links::create_cross_ref_links(e, *refs);
    if (!n) return std::unexpected(n.error());
    written = *n;
    return {};
  });
  ASSERT_TRUE(bytes) << bytes.error().debug();
  EXPECT_EQ(written, 3u);
  if (fixture::have_program("qpdf")) {
    EXPECT_EQ(fixture::qpdf_check(*bytes), 0);
  }
  auto out = document::Document::from_bytes(*bytes);
  ASSERT_TRUE(out);
  EXPECT_FALSE(out->was_repaired());
  const Array annots = *out->page_dict(0)->get("Annots")->as_array();
  ASSERT_EQ(annots.size(), 3u);
  const auto dest_of = [&](std::size_t i) { return *out->resolve_dict(*annots[i].as_ref())->get("Dest"); };
  // With a point: 6 left of and above the caption's top left corner; without: no position.
  const auto [x, y] = *refs->at(0).target->point;
  const Object to_caption = dest_of(0);
  ASSERT_TRUE(to_caption.as_array());
  const Array& d = *to_caption.as_array();
  ASSERT_EQ(d.size(), 5u);
  EXPECT_EQ(d[0], Object(page_obj(2)));
  EXPECT_EQ(d[1], Object::name("XYZ"));
  ASSERT_TRUE(num(d[2]) && num(d[3]));
  EXPECT_NEAR(*num(d[2]), x - 6, 1e-5);
  EXPECT_NEAR(*num(d[3]), y + 6, 1e-5);
  EXPECT_TRUE(d[4].is_null());
  EXPECT_EQ(dest_of(1), Object(Array{Object(page_obj(1)), Object::name("XYZ"), Object(), Object(), Object()}));
  // The written links cover the mentions: a second search offers none of them.
  const auto again = docedit::links::find_cross_refs(*out, pages, kinds);
  ASSERT_TRUE(again);
  ASSERT_EQ(again->size(), 1u);
  EXPECT_EQ(again->at(0).text, "Table 9");
}

}  // namespace
