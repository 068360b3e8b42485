#include "a11y/check/check.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <ostream>
#include <set>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "a11y/tags.h"
#include "a11y_fixture.h"
#include "core/document/document.h"
#include "core/syntax/obj.h"
#include "pdf_fixture.h"

namespace quorsel_a11y::check {
void PrintTo(const Finding& f, std::ostream* os) {
  *os << "{page " << (f.page ? std::to_string(*f.page) : "-") << ", \"" << f.message << "\", object "
      << (f.object ? std::to_string(f.object->num) : "-") << "}";
}
}  // namespace quorsel_a11y::check

namespace check_matrix_test {

namespace fixture = quorsel_core::testing;
namespace obj = quorsel_core::obj;
namespace check = quorsel_a11y::check;
using check::Finding;
using check::Status;
using obj::Array;
using obj::Dict;
using obj::Object;
using obj::ObjRef;
using quorsel_a11y::testing::Built;

struct Case {
  std::vector<std::uint8_t> bytes;  // empty: a tool the row needs is missing
  std::vector<Finding> findings;
  check::Options options;
};
Case made(const Built& b, std::vector<Finding> findings = {}, check::Options options = {}) {
  return Case{b.f.bytes(), std::move(findings), std::move(options)};
}

struct Row {
  const char* name;
  const char* rule;
  Status status;
  std::string message;
  std::function<Case()> build;
};

const check::RuleResult& result_of(const check::Report& r, std::string_view id) {
  for (const auto& x : r.results)
    if (x.rule->id == id) return x;
  throw std::runtime_error("no such rule");
}

// One page showing MCID 0 held by a P element: tagged, every item tagged.
Built tagged_page() {
  Built b;
  b.content(0, Built::marked_text(0));
  b.root({b.elem("P", Object(0), 0)});
  return b;
}

// A tagged page whose tree holds the given elements beside the P of its text.
Built with_elements(const std::function<std::vector<ObjRef>(Built&)>& make) {
  Built b;
  b.content(0, Built::marked_text(0));
  std::vector<ObjRef> kids{b.elem("P", Object(0), 0)};
  for (auto r : make(b)) kids.push_back(r);
  b.root(kids);
  return b;
}

Dict table_attr(std::initializer_list<std::pair<const char*, Object>> entries) {
  Dict a = Dict().with("O", Object::name("Table"));
  for (const auto& [k, v] : entries) a.set(k, v);
  return Dict().with("A", Object(std::move(a)));
}

Built with_info(Dict info, bool display) {
  Built b;
  b.f.info = b.f.add(Object(std::move(info)));
  if (display) b.catalog().set("ViewerPreferences", Object(Dict().with("DisplayDocTitle", Object(true))));
  return b;
}

std::vector<Row> rows() {
  const std::string no_tags = "Not applicable: the document has no tags. Tag it first.";
  std::vector<Row> r;
  // ---- Document
  r.push_back({"permission granted", "doc.permission", Status::Passed, "Assistive technology may read the content.",
               [] { return made(Built()); }});
  r.push_back({"permission refused", "doc.permission", Status::Failed,
               "The security settings do not allow content to be extracted for accessibility.", [] {
                 Case c = made(Built());
                 c.bytes = fixture::qpdf_transform(c.bytes, {"--encrypt", "", "owner", "128", "--accessibility=n", "--extract=n", "--"});
                 return c;
               }});
  r.push_back({"image only", "doc.image_only", Status::Failed, "The checked pages contain images but no text.", [] {
                 Built b;
                 b.add_image(0);
                 b.content(0, Built::kImageOps);
                 return made(b, {{0, "Run OCR to add text.", std::nullopt}});
               }});
  r.push_back({"text", "doc.image_only", Status::Passed, "The document contains text.", [] { return made(Built()); }});
  r.push_back({"tagged", "doc.tagged", Status::Passed, "The document is tagged.", [] { return made(tagged_page()); }});
  r.push_back({"no tags", "doc.tagged", Status::Failed, "The document has no tags.", [] { return made(Built()); }});
  r.push_back({"tree not marked", "doc.tagged", Status::Failed,
               "The document has a structure tree but is not marked as tagged (MarkInfo /Marked).", [] {
                 Built b;
                 b.root({b.elem("P")}, false);
                 return made(b);
               }});
  r.push_back({"reading order", "doc.reading_order", Status::NeedsManual, "Check this by hand.", [] { return made(Built()); }});
  r.push_back({"no Lang", "doc.language", Status::Failed, "No primary language is set.", [] { return made(Built()); }});
  r.push_back({"Lang with a trailing space", "doc.language", Status::Passed, "The primary language is en-US.", [] {
                 Built b;
                 b.catalog().set("Lang", Object::string("en-US "));
                 return made(b);
               }});
  r.push_back({"Lang en_US", "doc.language", Status::Failed, "\u201c" "en_US\u201d is not a valid language tag.", [] {
                 Built b;
                 b.catalog().set("Lang", Object::string("en_US"));
                 return made(b);
               }});
  r.push_back({"Lang as a name", "doc.language", Status::Failed, "No primary language is set.", [] {
                 Built b;
                 b.catalog().set("Lang", Object::name("en"));
                 return made(b);
               }});
  r.push_back({"no title", "doc.title", Status::Failed, "The document has no title.", [] { return made(Built()); }});
  r.push_back({"title shown", "doc.title", Status::Passed, "Title: \u201cAnnual Report\u201d.",
               [] { return made(with_info(Dict().with("Title", Object::string("Annual Report")), true)); }});
  r.push_back({"title not shown", "doc.title", Status::Failed,
               "The document has a title, but viewers are not asked to show it (DisplayDocTitle).",
               [] { return made(with_info(Dict().with("Title", Object::string("Annual Report")), false)); }});
  r.push_back({"title of spaces", "doc.title", Status::Failed, "The document has no title.",
               [] { return made(with_info(Dict().with("Title", Object::string("   ")), true)); }});
  r.push_back({"20 pages", "doc.bookmarks", Status::Passed, "The document has 20 pages or fewer.", [] { return made(Built(20)); }});
  r.push_back({"25 pages, empty outline", "doc.bookmarks", Status::Failed, "The document has 25 pages and no bookmarks.", [] {
                 Built b(25);
                 b.catalog().set("Outlines", Object(b.f.add(Object(Dict::typed("Outlines")))));
                 return made(b);
               }});
  r.push_back({"25 pages, 3 checked", "doc.bookmarks", Status::Failed, "The document has 25 pages and no bookmarks.", [] {
                 check::Options o;
                 o.pages = std::vector<std::size_t>{0, 1, 2};
                 return made(Built(25), {}, o);
               }});
  r.push_back({"25 pages with bookmarks", "doc.bookmarks", Status::Passed, "The document has bookmarks.", [] {
                 Built b(25);
                 fixture::add_outline(b.f, {{"One", 0}});
                 return made(b);
               }});
  r.push_back({"contrast", "doc.contrast", Status::NeedsManual, "Check this by hand.", [] { return made(Built()); }});

  // ---- Page content
  r.push_back({"all tagged", "page.tagged_content", Status::Passed, "All content is tagged or an artifact.",
               [] { return made(tagged_page()); }});
  r.push_back({"untagged pages", "page.tagged_content", Status::Failed, "Untagged content on page(s) 1, 2.", [] {
                 return made(Built(2), {{0, "Page 1: 1 item(s) neither tagged nor marked as artifacts.", std::nullopt},
                                        {1, "Page 2: 1 item(s) neither tagged nor marked as artifacts.", std::nullopt}});
               }});
  r.push_back({"artifact over an unknown MCID", "page.tagged_content", Status::Passed, "All content is tagged or an artifact.", [] {
                 Built b = tagged_page();
                 b.content(0, Built::marked_text(0) + "/Artifact BMC /Span <</MCID 4>> BDC BT /F1 9 Tf 72 40 Td (3) Tj ET EMC EMC\n");
                 return made(b);
               }});
  r.push_back({"no annotations", "page.tagged_annots", Status::Passed, "No annotation(s) to check.", [] { return made(Built()); }});
  r.push_back({"untagged comment", "page.tagged_annots", Status::Failed, "1 of 1 annotation(s) not tagged correctly.", [] {
                 Built b = tagged_page();
                 b.annot(0, "Text");
                 return made(b, {{0, "Text annotation on page 1 is not tagged.", std::nullopt}});
               }});
  r.push_back({"tagged comment", "page.tagged_annots", Status::Passed, "All 1 annotation(s) are tagged.", [] {
                 Built b;
                 b.content(0, Built::marked_text(0));
                 const ObjRef a = b.annot(0, "Text");
                 b.root({b.elem("P", Object(0), 0), b.elem("Annot", Built::objr(a))});
                 return made(b);
               }});
  r.push_back({"link, Tabs /R", "page.tab_order", Status::Failed, "Tab order not set to the structure on page(s) 2.", [] {
                 Built b(2);
                 b.annot(1, "Link");
                 b.page_dict(1).set("Tabs", Object::name("R"));
                 return made(b, {{1, "Page 2 does not use the document structure for the tab order.", std::nullopt}});
               }});
  r.push_back({"link, Tabs /S", "page.tab_order", Status::Passed, "Pages with annotations use the document structure for the tab order.", [] {
                 Built b;
                 b.annot(0, "Link");
                 b.page_dict(0).set("Tabs", Object::name("S"));
                 return made(b);
               }});
  r.push_back({"only a popup", "page.tab_order", Status::Passed, "Pages with annotations use the document structure for the tab order.", [] {
                 Built b;
                 b.annot(0, "Popup");
                 return made(b);
               }});
  r.push_back({"fonts mapped", "page.char_encoding", Status::Passed, "All fonts map their characters to Unicode.",
               [] { return made(Built()); }});
  r.push_back({"symbolic TrueType", "page.char_encoding", Status::Failed, "1 font(s) without a reliable Unicode mapping.", [] {
                 Built b;
                 const ObjRef fd = b.f.add(Object(Dict::typed("FontDescriptor").with("Flags", Object(4))));
                 b.f.set(ObjRef{5, 0}, Object(Dict::typed("Font")
                                                   .with("Subtype", Object::name("TrueType"))
                                                   .with("BaseFont", Object::name("ABCDEF+Wingdings"))
                                                   .with("FontDescriptor", Object(fd))));
                 return made(b, {{0, "Font Wingdings: a symbolic TrueType font without an encoding or ToUnicode map.", std::nullopt}});
               }});
  r.push_back({"no media", "page.multimedia", Status::Passed, "No multimedia object(s) to check.", [] { return made(Built()); }});
  r.push_back({"untagged screen", "page.multimedia", Status::Failed, "1 of 1 multimedia object(s) not tagged correctly.", [] {
                 Built b;
                 b.annot(0, "Screen");
                 return made(b, {{0, "Screen annotation on page 1 is not tagged.", std::nullopt}});
               }});
  r.push_back({"flicker", "page.flicker", Status::NeedsManual, "Check this by hand.", [] { return made(Built()); }});
  for (const char* id : {"page.scripts", "page.timed"}) {
    r.push_back({"JavaScript", id, Status::NeedsManual, "The document contains JavaScript; check it by hand.", [] {
                   Built b;
                   b.catalog().set("OpenAction",
                                   Object(Dict().with("S", Object::name("JavaScript")).with("JS", Object::string("app.alert(1)"))));
                   return made(b);
                 }});
    r.push_back({"no JavaScript", id, Status::NeedsManual, "No JavaScript was found in the file, but check by hand.",
                 [] { return made(Built()); }});
  }
  r.push_back({"link held by a Span", "page.links", Status::Failed, "1 of 1 link(s) not tagged correctly.", [] {
                 Built b(2);
                 const ObjRef a = b.annot(1, "Link");
                 const ObjRef span = b.elem("Span", Built::objr(a));
                 b.root({span});
                 return made(b, {{1, "Link annotation on page 2 is tagged as Span instead of Link.", span}});
               }});
  r.push_back({"link held by a Span, any tag will do", "page.tagged_annots", Status::Passed, "All 1 annotation(s) are tagged.", [] {
                 Built b(2);
                 const ObjRef a = b.annot(1, "Link");
                 b.root({b.elem("Span", Built::objr(a))});
                 return made(b);
               }});
  r.push_back({"link held by a Link", "page.links", Status::Passed, "All 1 link(s) are tagged.", [] {
                 Built b;
                 const ObjRef a = b.annot(0, "Link");
                 b.root({b.elem("Link", Built::objr(a))});
                 return made(b);
               }});
  r.push_back({"hidden link", "page.links", Status::Passed, "No link(s) to check.", [] {
                 Built b;
                 b.annot(0, "Link", {72, 700, 200, 730}, Dict().with("F", Object(2)));
                 return made(b);
               }});
  r.push_back({"NoView link counts", "page.links", Status::Failed, "1 of 1 link(s) not tagged correctly.", [] {
                 Built b;
                 b.annot(0, "Link", {72, 700, 200, 730}, Dict().with("F", Object(32)));
                 return made(b, {{0, "Link annotation on page 1 is not tagged.", std::nullopt}});
               }});

  // ---- Forms
  r.push_back({"widget written inside Annots", "forms.tagged", Status::Passed, "No form field(s) to check.", [] {
                 Built b;
                 b.page_dict(0).set("Annots", Object(Array{Object(Dict::typed("Annot")
                                                                      .with("Subtype", Object::name("Widget"))
                                                                      .with("Rect", Object::rect({0, 0, 10, 10})))}));
                 return made(b);
               }});
  r.push_back({"untagged widget", "forms.tagged", Status::Failed, "1 of 1 form field(s) not tagged correctly.", [] {
                 Built b;
                 b.text_field(0, "name", {200, 700, 300, 720});
                 return made(b, {{0, "Widget annotation on page 1 is not tagged.", std::nullopt}});
               }});
  r.push_back({"field with TU", "forms.descriptions", Status::Passed, "All form fields have a description.", [] {
                 Built b;
                 b.text_field(0, "name", {200, 700, 300, 720}, "Your name");
                 return made(b);
               }});
  r.push_back({"field without TU", "forms.descriptions", Status::Failed, "1 field(s) without a description.", [] {
                 Built b;
                 b.text_field(0, "name", {200, 700, 300, 720});
                 return made(b, {{0, "Field \u201cname\u201d has no description.", std::nullopt}});
               }});
  r.push_back({"TU of spaces", "forms.descriptions", Status::Failed, "1 field(s) without a description.", [] {
                 Built b(2);
                 b.text_field(1, "zip", {200, 700, 300, 720}, "   ");
                 return made(b, {{1, "Field \u201czip\u201d has no description.", std::nullopt}});
               }});
  r.push_back({"hidden field", "forms.descriptions", Status::Passed, "All form fields have a description.", [] {
                 Built b;
                 b.text_field(0, "name", {200, 700, 300, 720}, std::nullopt, 2);
                 return made(b);
               }});

  // ---- Alternate text
  r.push_back({"untagged, no images", "alt.figures", Status::Passed, "The document has no images.", [] { return made(Built()); }});
  r.push_back({"untagged with an image", "alt.figures", Status::Failed,
               "The document is not tagged, so its 1 image(s) have no alternate text.", [] {
                 Built b;
                 b.add_image(0);
                 b.content(0, std::string(Built::kImageOps) + Built::marked_text(std::nullopt));
                 return made(b, {{0, "Tag the document, then set alternate text.", std::nullopt}});
               }});
  r.push_back({"figure with Alt", "alt.figures", Status::Passed, "All figures have alternate text.", [] {
                 return made(with_elements([](Built& b) {
                   return std::vector<ObjRef>{b.elem("Figure", Object(Array{}), std::nullopt, Dict().with("Alt", Object::string("A chart")))};
                 }));
               }});
  r.push_back({"blank Alt beside ActualText", "alt.figures", Status::Failed, "1 figure(s) without alternate text.", [] {
                 ObjRef fig;
                 Built b = with_elements([&](Built& x) {
                   fig = x.elem("Figure", Object(Array{}), std::nullopt,
                                Dict().with("Alt", Object::string(" ")).with("ActualText", Object::string("Chart")));
                   return std::vector<ObjRef>{fig};
                 });
                 return made(b, {{std::nullopt, "Figure without alternate text.", fig}});
               }});
  for (const char* id : {"alt.nested", "table.rows", "headings.nesting"})
    r.push_back({"structure rule without tags", id, Status::Skipped, no_tags, [] { return made(Built()); }});
  r.push_back({"nested Alt", "alt.nested", Status::Failed, "1 problem(s) found.", [] {
                 Built b;
                 b.content(0, Built::marked_text(0));
                 const ObjRef fig = b.elem("Figure", Object(0), 0, Dict().with("Alt", Object::string("inner")));
                 b.root({b.elem("Sect", Built::refs({fig}), std::nullopt, Dict().with("Alt", Object::string("outer")))});
                 return made(b, {{0, "Figure has alternate text inside an element that also has alternate text.", fig}});
               }});
  r.push_back({"no nested Alt", "alt.nested", Status::Passed, "No problems found.", [] { return made(tagged_page()); }});
  r.push_back({"Alt without content", "alt.associated", Status::Failed, "1 problem(s) found.", [] {
                 ObjRef fig;
                 Built b = with_elements([&](Built& x) {
                   fig = x.elem("Figure", Object(Array{}), std::nullopt, Dict().with("Alt", Object::string("A chart")));
                   return std::vector<ObjRef>{fig};
                 });
                 return made(b, {{std::nullopt, "Figure has alternate text but no page content.", fig}});
               }});
  r.push_back({"Alt over an annotation", "alt.hides_annot", Status::Failed, "1 problem(s) found.", [] {
                 ObjRef fig;
                 Built b = with_elements([&](Built& x) {
                   const ObjRef a = x.annot(0, "Text");
                   fig = x.elem("Figure", Built::objr(a), std::nullopt, Dict().with("Alt", Object::string("A chart")));
                   return std::vector<ObjRef>{fig};
                 });
                 return made(b, {{std::nullopt, "The alternate text of Figure hides an annotation.", fig}});
               }});
  r.push_back({"formula without Alt", "alt.other", Status::Failed, "1 problem(s) found.", [] {
                 ObjRef f;
                 Built b = with_elements([&](Built& x) { return std::vector<ObjRef>{f = x.elem("Formula")}; });
                 return made(b, {{std::nullopt, "Formula has no alternate text.", f}});
               }});
  r.push_back({"Annot element over a comment without text", "alt.other", Status::Failed, "1 problem(s) found.", [] {
                 ObjRef e;
                 Built b = with_elements([&](Built& x) {
                   return std::vector<ObjRef>{e = x.elem("Annot", Built::objr(x.annot(0, "Square")))};
                 });
                 return made(b, {{std::nullopt, "Annot has no alternate text.", e}});
               }});
  r.push_back({"Annot element over a comment with text", "alt.other", Status::Passed, "No problems found.", [] {
                 return made(with_elements([](Built& x) {
                   return std::vector<ObjRef>{
                       x.elem("Annot", Built::objr(x.annot(0, "Square", {72, 700, 200, 730}, Dict().with("Contents", Object::string("Note")))))};
                 }));
               }});

  // ---- Tables
  r.push_back({"row outside a table", "table.rows", Status::Failed, "2 problem(s) found.", [] {
                 ObjRef tr1, tr2;
                 Built b = with_elements([&](Built& x) {
                   tr1 = x.elem("TR", x.refs({x.elem("TD")}));
                   tr2 = x.elem("TR", x.refs({x.elem("TD")}));
                   return std::vector<ObjRef>{x.elem("Sect", x.refs({tr1})), tr2};
                 });
                 return made(b, {{std::nullopt, "A table row is inside Sect instead of a table.", tr1},
                                 {std::nullopt, "A table row is inside the root instead of a table.", tr2}});
               }});
  r.push_back({"paragraph in a table", "table.rows", Status::Failed, "1 problem(s) found.", [] {
                 ObjRef t;
                 Built b = with_elements([&](Built& x) {
                   return std::vector<ObjRef>{t = x.elem("Table", x.refs({x.elem("TR", x.refs({x.elem("TD")})), x.elem("P")}))};
                 });
                 return made(b, {{std::nullopt, "A table contains elements other than rows, row groups or a caption.", t}});
               }});
  r.push_back({"no tables", "table.rows", Status::Passed, "The document has no table tags.", [] { return made(tagged_page()); }});
  r.push_back({"cells outside rows", "table.th_td", Status::Failed, "2 problem(s) found.", [] {
                 ObjRef td, tr;
                 Built b = with_elements([&](Built& x) {
                   td = x.elem("TD");
                   tr = x.elem("TR", x.refs({x.elem("TH"), x.elem("P")}));
                   return std::vector<ObjRef>{x.elem("Table", x.refs({td, tr}))};
                 });
                 return made(b, {{std::nullopt, "A TD cell is not inside a table row.", td},
                                 {std::nullopt, "A table row contains elements other than TH and TD cells.", tr}});
               }});
  r.push_back({"only a Scope on TD", "table.headers", Status::Failed, "1 problem(s) found.", [] {
                 ObjRef t;
                 Built b = with_elements([&](Built& x) {
                   Dict scope = table_attr({{"Scope", Object::name("Column")}});
                   return std::vector<ObjRef>{t = x.elem("Table", x.refs({x.elem("TR", x.refs({x.elem("TD", Object(Array{}), std::nullopt, scope)}))}))};
                 });
                 return made(b, {{std::nullopt, "A table has no header cells.", t}});
               }});
  r.push_back({"header row in THead", "table.headers", Status::Passed, "No problems found.", [] {
                 return made(with_elements([](Built& x) {
                   return std::vector<ObjRef>{x.elem("Table", x.refs({x.elem("THead", x.refs({x.elem("TR", x.refs({x.elem("TH")}))}))}))};
                 }));
               }});
  r.push_back({"third cell in row 2", "table.regularity", Status::Failed, "1 problem(s) found.", [] {
                 ObjRef t;
                 Built b = with_elements([&](Built& x) {
                   const ObjRef r1 = x.elem("TR", x.refs({x.elem("TD", Object(Array{}), std::nullopt, table_attr({{"ColSpan", Object(2)}}))}));
                   const ObjRef r2 = x.elem("TR", x.refs({x.elem("TD"), x.elem("TD"), x.elem("TD")}));
                   return std::vector<ObjRef>{t = x.elem("Table", x.refs({r1, r2}))};
                 });
                 return made(b, {{std::nullopt, "Row 2 has 3 column(s) but row 1 has 2.", t}});
               }});
  r.push_back({"spans make it regular", "table.regularity", Status::Passed, "No problems found.", [] {
                 return made(with_elements([](Built& x) {
                   const ObjRef r1 = x.elem("TR", x.refs({x.elem("TD", Object(Array{}), std::nullopt, table_attr({{"RowSpan", Object(2)}})),
                                                          x.elem("TD")}));
                   const ObjRef r2 = x.elem("TR", x.refs({x.elem("TD")}));
                   const ObjRef r3 = x.elem("TR", x.refs({x.elem("TD", Object(Array{}), std::nullopt, table_attr({{"ColSpan", Object(2)}}))}));
                   return std::vector<ObjRef>{x.elem("Table", x.refs({r1, x.elem("TBody", x.refs({r2, r3}))}))};
                 }));
               }});
  r.push_back({"a huge ColSpan is one run", "table.regularity", Status::Failed, "1 problem(s) found.", [] {
                 ObjRef t;
                 Built b = with_elements([&](Built& x) {
                   const ObjRef r1 = x.elem("TR", x.refs({x.elem("TD", Object(Array{}), std::nullopt, table_attr({{"ColSpan", Object(std::int64_t{2000000000})}}))}));
                   const ObjRef r2 = x.elem("TR", x.refs({x.elem("TD")}));
                   return std::vector<ObjRef>{t = x.elem("Table", x.refs({r1, r2}))};
                 });
                 return made(b, {{std::nullopt, "Row 2 has 1 column(s) but row 1 has 2000000000.", t}});
               }});
  r.push_back({"table without rows", "table.regularity", Status::Failed, "1 problem(s) found.", [] {
                 ObjRef t;
                 Built b = with_elements([&](Built& x) { return std::vector<ObjRef>{t = x.elem("Table", x.refs({x.elem("Caption")}))}; });
                 return made(b, {{std::nullopt, "A table has no rows.", t}});
               }});
  r.push_back({"no summary", "table.summary", Status::NeedsManual,
               "Tables without a summary: a summary is optional, so review whether these tables need one.", [] {
                 ObjRef t;
                 Built b = with_elements([&](Built& x) { return std::vector<ObjRef>{t = x.elem("Table")}; });
                 return made(b, {{std::nullopt, "A table has no summary.", t}});
               }});
  r.push_back({"with a summary", "table.summary", Status::Passed, "No problems found.", [] {
                 return made(with_elements([](Built& x) {
                   return std::vector<ObjRef>{x.elem("Table", Object(Array{}), std::nullopt, table_attr({{"Summary", Object::string("Sales")}}))};
                 }));
               }});
  r.push_back({"no table tags", "table.summary", Status::Passed, "The document has no table tags.", [] { return made(tagged_page()); }});

  // ---- Lists
  r.push_back({"items outside lists", "list.items", Status::Failed, "2 problem(s) found.", [] {
                 ObjRef li, l;
                 Built b = with_elements([&](Built& x) {
                   li = x.elem("LI", x.refs({x.elem("LBody")}));
                   l = x.elem("L", x.refs({x.elem("P")}));
                   return std::vector<ObjRef>{x.elem("Sect", x.refs({li})), l};
                 });
                 return made(b, {{std::nullopt, "A list item is not inside a list.", li},
                                 {std::nullopt, "A list contains elements other than list items.", l}});
               }});
  r.push_back({"no lists", "list.items", Status::Passed, "The document has no list tags.", [] { return made(tagged_page()); }});
  r.push_back({"a sound list", "list.items", Status::Passed, "No problems found.", [] {
                 return made(with_elements([](Built& x) {
                   return std::vector<ObjRef>{x.elem("L", x.refs({x.elem("LI", x.refs({x.elem("Lbl"), x.elem("LBody")}))}))};
                 }));
               }});
  r.push_back({"label outside an item, item without body", "list.lbl_lbody", Status::Failed, "2 problem(s) found.", [] {
                 ObjRef lbl, li;
                 Built b = with_elements([&](Built& x) {
                   lbl = x.elem("Lbl");
                   li = x.elem("LI");
                   return std::vector<ObjRef>{x.elem("P", x.refs({lbl})), x.elem("L", x.refs({li}))};
                 });
                 return made(b, {{std::nullopt, "Lbl is not inside a list item.", lbl},
                                 {std::nullopt, "A list item has no list body (LBody).", li}});
               }});

  // ---- Headings
  r.push_back({"H1 H3 H2 H4", "headings.nesting", Status::Failed, "2 problem(s) found.", [] {
                 ObjRef h3, h4;
                 Built b = with_elements([&](Built& x) {
                   h3 = x.elem("H3");
                   h4 = x.elem("H4");
                   return std::vector<ObjRef>{x.elem("H1"), h3, x.elem("H2"), h4};
                 });
                 return made(b, {{std::nullopt, "H3 follows H1, skipping a level.", h3}, {std::nullopt, "H4 follows H2, skipping a level.", h4}});
               }});
  r.push_back({"first heading H2", "headings.nesting", Status::Failed, "1 problem(s) found.", [] {
                 ObjRef h2;
                 Built b = with_elements([&](Built& x) { return std::vector<ObjRef>{h2 = x.elem("H2"), x.elem("H3")}; });
                 return made(b, {{std::nullopt, "The first heading is H2; headings should start at H1.", h2}});
               }});
  r.push_back({"H and H1", "headings.nesting", Status::Failed, "1 problem(s) found.", [] {
                 Built b = with_elements([&](Built& x) { return std::vector<ObjRef>{x.elem("H"), x.elem("H1")}; });
                 return made(b, {{std::nullopt, "The document mixes H and numbered heading (H1\u2013H6) tags.", std::nullopt}});
               }});
  r.push_back({"sound headings", "headings.nesting", Status::Passed, "No problems found.", [] {
                 return made(with_elements([](Built& x) { return std::vector<ObjRef>{x.elem("H1"), x.elem("H2"), x.elem("H1")}; }));
               }});
  r.push_back({"no headings", "headings.nesting", Status::Passed, "The document has no heading tags.", [] { return made(tagged_page()); }});
  return r;
}

// Each row's rule result must match in full: status, message, and every finding's page,
// message and object.
TEST(CheckMatrix, EveryRuleOutcomeAsDocumented) {
  std::set<std::string> covered;
  for (const Row& row : rows()) {
    SCOPED_TRACE(std::string(row.rule) + ": " + row.name);
    Case c = row.build();
    if (c.bytes.empty()) {
      ADD_FAILURE() << "the fixture could not be made (is qpdf installed?)";
      continue;
    }
    auto doc = fixture::open_document(c.bytes);
    ASSERT_TRUE(doc);
    const check::Report report = check::run(*doc, c.options);
    ASSERT_EQ(report.results.size(), check::kRuleCount);
    const auto& res = result_of(report, row.rule);
    EXPECT_EQ(res.status, row.status);
    EXPECT_EQ(res.message, row.message);
    EXPECT_EQ(res.findings, c.findings);
    covered.insert(row.rule);
  }
  // Every rule of the catalogue has at least one row.
  for (const auto& rule : check::RULES) EXPECT_TRUE(covered.contains(std::string(rule.id))) << rule.id;
}

}  // namespace check_matrix_test
