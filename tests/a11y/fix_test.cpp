#include "a11y/fix/fix.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "a11y/check/check.h"
#include "a11y_fixture.h"
#include "a11y_peer.h"
#include "core/document/document.h"
#include "core/structure/navedit.h"
#include "core/syntax/obj.h"
#include "core/write/edit.h"
#include "pdf_fixture.h"

namespace fix_test {

namespace fixture = quorsel_core::testing;
namespace obj = quorsel_core::obj;
namespace check = quorsel_a11y::check;
namespace fix = quorsel_a11y::fix;
namespace navedit = quorsel_core::navedit;
using check::Status;
using obj::Array;
using obj::Dict;
using obj::Object;
using obj::ObjRef;
using quorsel_a11y::testing::Built;
using quorsel_a11y::testing::QpdfJson;
using quorsel_core::edit::Edit;

check::RuleResult checked(const std::vector<std::uint8_t>& bytes, std::string_view id) {
  auto doc = fixture::open_document(bytes);
  if (!doc) throw std::runtime_error("does not open");
  for (auto& r : check::run(*doc, {}).results)
    if (r.rule->id == id) return r;
  throw std::runtime_error("no such rule");
}

// The fix run as one edit over the file; the new bytes, which qpdf must accept.
std::vector<std::uint8_t> fixed(const std::vector<std::uint8_t>& bytes, const std::function<std::expected<void, quorsel_core::Error>(Edit&)>& step) {
  auto doc = fixture::open_document(bytes);
  if (!doc) return {};
  auto out = quorsel_core::edit::apply(*doc, step);
  EXPECT_TRUE(out) << (out ? "" : out.error().debug());
  if (!out) return {};
  if (fixture::have_program("qpdf")) {
    EXPECT_EQ(fixture::qpdf_check(*out), 0);
  }
  return std::move(*out);
}

bool have(std::initializer_list<const char*> tools) {
  for (const char* t : tools)
    if (!fixture::have_program(t)) return false;
  return true;
}

// Info and XMP both carry the old title; Set Title must bring both in line.
TEST(FixTitle, TitleReachesInfoXmpAndTheViewerPreferences) {
  if (!have({"qpdf", "pdfinfo"})) GTEST_SKIP() << "qpdf or pdfinfo is not installed";
  Built b;
  b.f.info = b.f.add(Object(Dict().with("Title", Object::string("Old title")).with("Author", Object::string("Ann"))));
  const std::string xmp =
      "<?xpacket begin=\"\" id=\"W5M0MpCehiHzreSzNTczkc9d\"?><x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF "
      "xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\"><rdf:Description rdf:about=\"\" "
      "xmlns:dc=\"http://purl.org/dc/elements/1.1/\"><dc:title><rdf:Alt><rdf:li xml:lang=\"x-default\">Old "
      "title</rdf:li></rdf:Alt></dc:title></rdf:Description></rdf:RDF></x:xmpmeta><?xpacket end=\"w\"?>";
  b.catalog().set("Metadata", Object(b.f.add(Object(obj::Stream{Dict::typed("Metadata").with("Subtype", Object::name("XML")),
                                                                  obj::Bytes(xmp.begin(), xmp.end())}))));
  const ObjRef prefs = b.f.add(Object(Dict().with("HideToolbar", Object(true))));
  b.catalog().set("ViewerPreferences", Object(prefs));
  const auto before = b.f.bytes();
  EXPECT_EQ(checked(before, "doc.title").status, Status::Failed);

  const auto after = fixed(before, [](Edit& e) { return fix::set_title(e, "  Annual Report  ", true); });
  ASSERT_FALSE(after.empty());
  const auto r = checked(after, "doc.title");
  EXPECT_EQ(r.status, Status::Passed);
  EXPECT_EQ(r.message, "Title: \u201c" "Annual Report\u201d.");
  const auto j = QpdfJson::of(after);
  ASSERT_TRUE(j);
  EXPECT_EQ(QpdfJson::text(j->get(j->get(j->trailer(), "Info"), "Title")), "Annual Report");
  EXPECT_EQ(QpdfJson::text(j->get(j->get(j->trailer(), "Info"), "Author")), "Ann");
  const auto* vp = j->get(j->catalog(), "ViewerPreferences");
  ASSERT_TRUE(vp);
  EXPECT_TRUE(j->get(vp, "DisplayDocTitle") && j->get(vp, "DisplayDocTitle")->boolean);
  EXPECT_TRUE(j->get(vp, "HideToolbar") && j->get(vp, "HideToolbar")->boolean);  // other entries stay

  fixture::TempFile file("titled.pdf");
  file.write(after);
  const auto meta = fixture::program_output({"pdfinfo", "-meta", file.path().string()});
  ASSERT_TRUE(meta);
  EXPECT_NE(meta->find(">Annual Report</rdf:li>"), std::string::npos) << *meta;
  EXPECT_EQ(meta->find("Old title"), std::string::npos) << *meta;

  // A title of spaces removes it and still sets the display flag as asked.
  const auto blank = fixed(after, [](Edit& e) { return fix::set_title(e, "   ", false); });
  const auto jb = QpdfJson::of(blank);
  ASSERT_TRUE(jb);
  EXPECT_EQ(jb->get(jb->get(jb->trailer(), "Info"), "Title"), nullptr);
  EXPECT_FALSE(jb->get(jb->get(jb->catalog(), "ViewerPreferences"), "DisplayDocTitle")->boolean);
  EXPECT_EQ(checked(blank, "doc.title").message, "The document has no title.");
}

TEST(FixLanguage, LangIsTrimmedOrRemoved) {
  if (!have({"qpdf", "mutool"})) GTEST_SKIP() << "qpdf or mutool is not installed";
  Built b;
  b.catalog().set("ViewerPreferences", Object(b.f.add(Object(Dict().with("DisplayDocTitle", Object(true))))));
  const auto before = b.f.bytes();
  EXPECT_EQ(checked(before, "doc.language").status, Status::Failed);
  const auto after = fixed(before, [](Edit& e) { return fix::set_language(e, " de-DE"); });
  EXPECT_EQ(checked(after, "doc.language").message, "The primary language is de-DE.");
  fixture::TempFile file("lang.pdf");
  file.write(after);
  EXPECT_EQ(fixture::program_output({"mutool", "show", file.path().string(), "trailer/Root/Lang"}).value_or(""), "(de-DE)\n");
  // An indirect ViewerPreferences is left as it is.
  const auto j = QpdfJson::of(after);
  ASSERT_TRUE(j);
  const auto* vp = j->catalog()->find("/ViewerPreferences");
  ASSERT_TRUE(vp);
  EXPECT_TRUE(vp->text.ends_with(" R"));

  const auto removed = fixed(after, [](Edit& e) { return fix::set_language(e, ""); });
  file.write(removed);
  EXPECT_EQ(fixture::program_output({"mutool", "show", file.path().string(), "trailer/Root/Lang"}).value_or(""), "null\n");
  EXPECT_EQ(checked(removed, "doc.language").message, "No primary language is set.");
}

TEST(FixTabOrder, EveryPageGetsTabsS) {
  if (!have({"qpdf"})) GTEST_SKIP() << "qpdf is not installed";
  Built b(5);
  for (std::size_t p = 0; p < 5; ++p) b.annot(p, "Link");
  b.page_dict(1).set("Tabs", Object::name("S"));
  b.page_dict(3).set("Tabs", Object::name("S"));
  const auto before = b.f.bytes();
  EXPECT_EQ(checked(before, "page.tab_order").message, "Tab order not set to the structure on page(s) 1, 3, 5.");
  std::size_t changed = 99;
  const auto after = fixed(before, [&](Edit& e) -> std::expected<void, quorsel_core::Error> {
    auto n = fix::set_tab_order(e);
    if (!n) return std::unexpected(n.error());
    changed = *n;
    return {};
  });
  EXPECT_EQ(changed, 3U);
  EXPECT_EQ(checked(after, "page.tab_order").status, Status::Passed);
  const auto j = QpdfJson::of(after);
  ASSERT_TRUE(j);
  const auto pages = j->pages();
  ASSERT_EQ(pages.size(), 5U);
  for (const auto* p : pages) EXPECT_EQ(j->get(p, "Tabs") ? j->get(p, "Tabs")->text : "", "/S");
  fixed(after, [&](Edit& e) -> std::expected<void, quorsel_core::Error> {
    EXPECT_EQ(fix::set_tab_order(e).value_or(99), 0U);
    return {};
  });
}

TEST(FixFields, DescriptionsFromLabelsBesideOrAboveElseTheName) {
  if (!have({"qpdf"})) GTEST_SKIP() << "qpdf is not installed";
  Built b;
  const std::string paragraph(100, 'a');
  b.content(0, "BT /F1 12 Tf 72 704 Td (First name:) Tj ET\n"
               "BT /F1 4 Tf 185 604 Td (" + paragraph + ") Tj ET\n"
               "BT /F1 12 Tf 400 622 Td (Street) Tj ET\n");
  const ObjRef first = b.text_field(0, "first", {150, 700, 300, 716});
  const ObjRef street = b.text_field(0, "street", {400, 600, 550, 616});
  // applicant.homeAddress_line2: a terminal widget under a parent field.
  const ObjRef parent = b.f.add(Object(Dict().with("T", Object::string("applicant"))));
  const ObjRef home = b.annot(0, "Widget", {150, 400, 300, 416},
                              Dict().with("T", Object::string("homeAddress_line2")).with("FT", Object::name("Tx")).with("Parent", Object(parent)));
  b.f.objects.at(parent).as_dict()->set("Kids", Object(Array{Object(home)}));
  Dict* form = b.catalog().get_mut("AcroForm")->as_dict();
  form->get_mut("Fields")->as_array()->emplace_back(parent);
  const ObjRef zip = b.text_field(0, "ZIP", {150, 300, 300, 316});
  const ObjRef dashes = b.text_field(0, "--", {150, 200, 300, 216}, "   ");
  const ObjRef described = b.text_field(0, "kept", {150, 100, 300, 116}, "Already described");
  const auto before = b.f.bytes();
  EXPECT_EQ(checked(before, "forms.descriptions").message, "5 field(s) without a description.");

  std::size_t changed = 0;
  const auto after = fixed(before, [&](Edit& e) -> std::expected<void, quorsel_core::Error> {
    changed = fix::field_descriptions(e);
    return {};
  });
  EXPECT_EQ(changed, 5U);
  EXPECT_EQ(checked(after, "forms.descriptions").status, Status::Passed);
  const auto j = QpdfJson::of(after);
  ASSERT_TRUE(j);
  auto tu = [&](ObjRef r) {
    const quorsel_core::json::Value ref = quorsel_core::json::Value::of_string(std::to_string(r.num) + " 0 R");
    return QpdfJson::text(j->get(&ref, "TU")).value_or("(none)");
  };
  EXPECT_EQ(tu(first), "First name");
  EXPECT_EQ(tu(street), "Street");
  EXPECT_EQ(tu(home), "Home address line2");
  EXPECT_EQ(tu(zip), "Zip");
  EXPECT_EQ(tu(dashes), "--");
  EXPECT_EQ(tu(described), "Already described");
}

TEST(FixFields, NamesAndLabelCandidates) {
  const std::vector<std::pair<std::string, std::string>> names{
      {"applicant.homeAddress_line2", "Home address line2"}, {"ZIP", "Zip"}, {"--", "--"},
      {"a.b.first-name", "First name"},                     {"  ", "  "},   {"dateOfBirth", "Date of birth"}};
  for (const auto& [name, want] : names) EXPECT_EQ(fix::words_of_name(name), want) << name;
  EXPECT_EQ(fix::label_candidate("Name ::\n"), "Name");
  EXPECT_EQ(fix::label_candidate("Heading\nE-mail:\r\n"), "E-mail");
  EXPECT_EQ(fix::label_candidate(" : "), std::nullopt);
  EXPECT_EQ(fix::label_candidate("---"), std::nullopt);
  EXPECT_EQ(fix::label_candidate(std::string(81, 'x')), std::nullopt);
  EXPECT_EQ(fix::label_candidate(std::string(80, 'x')), std::string(80, 'x'));
  EXPECT_EQ(fix::label_candidate("\u00c4rger"), "\u00c4rger");
}

struct Heading {
  const char* type;
  const char* text;
  std::size_t page;
};

// Each heading's text on its page, marked with its own MCID, in a tagged document of `pages` pages.
Built headings_document(const std::vector<Heading>& hs, std::size_t pages, Dict extra = {}) {
  Built b(pages);
  std::vector<std::string> ops(pages);
  std::vector<ObjRef> kids;
  for (std::size_t i = 0; i < hs.size(); ++i) {
    const int mcid = static_cast<int>(i);
    ops[hs[i].page] += Built::marked_text(mcid, hs[i].text, 700 - 40.0 * static_cast<double>(i));
    kids.push_back(b.elem(hs[i].type, Object(mcid), hs[i].page, i == 0 ? extra : Dict()));
  }
  for (std::size_t p = 0; p < pages; ++p) b.content(p, ops[p]);
  b.root(kids);
  return b;
}

struct Mark {
  std::size_t level;
  std::string title;
  std::size_t page;  // 1-based
  friend bool operator==(const Mark&, const Mark&) = default;
};

std::ostream& operator<<(std::ostream& os, const Mark& m) { return os << m.level << " " << m.title << " p" << m.page; }

// `mutool show FILE outline`: a marker, a tab, one more tab per level, the quoted title, "#page=N".
std::vector<Mark> mutool_outline(const std::vector<std::uint8_t>& bytes) {
  fixture::TempFile file("outline.pdf");
  file.write(bytes);
  std::vector<Mark> out;
  const auto text = fixture::program_output({"mutool", "show", file.path().string(), "outline"});
  if (!text) return out;
  for (const std::string& line : fixture::lines_of(*text)) {
    std::size_t tabs = 1;
    while (tabs < line.size() && line[tabs] == '\t') ++tabs;
    const auto open = line.find('"'), close = line.rfind('"'), page = line.find("#page=");
    if (open == std::string::npos || close <= open || page == std::string::npos) continue;
    out.push_back({tabs - 2, line.substr(open + 1, close - open - 1), std::stoul(line.substr(page + 6))});
  }
  return out;
}

TEST(FixBookmarks, HeadingsBecomeNestedBookmarks) {
  if (!have({"qpdf", "mutool"})) GTEST_SKIP() << "qpdf or mutool is not installed";
  const Built b = headings_document({{"H1", "Intro", 0}, {"H2", "Scope", 0}, {"H3", "Detail", 0}, {"H1", "Next", 1}}, 21);
  const auto before = b.f.bytes();
  EXPECT_EQ(checked(before, "doc.bookmarks").message, "The document has 21 pages and no bookmarks.");
  std::size_t made = 0;
  const auto after = fixed(before, [&](Edit& e) -> std::expected<void, quorsel_core::Error> {
    auto n = fix::bookmarks_from_headings(e);
    if (!n) return std::unexpected(n.error());
    made = *n;
    return {};
  });
  EXPECT_EQ(made, 4U);
  EXPECT_EQ(mutool_outline(after), (std::vector<Mark>{{0, "Intro", 1}, {1, "Scope", 1}, {2, "Detail", 1}, {0, "Next", 2}}));
  EXPECT_EQ(checked(after, "doc.bookmarks").message, "The document has bookmarks.");
}

TEST(FixBookmarks, NestingTitlesAndRefusals) {
  auto mark = [](int level, const char* t) { return std::pair{level, navedit::Bookmark::create(t, {})}; };
  auto shape = [](const std::vector<navedit::Bookmark>& v) {
    std::function<std::string(const std::vector<navedit::Bookmark>&)> s = [&](const auto& items) {
      std::string out;
      for (const auto& m : items) out += m.title + (m.children.empty() ? "" : "(" + s(m.children) + ")") + " ";
      return out;
    };
    return s(v);
  };
  EXPECT_EQ(shape(fix::nest({mark(1, "Intro"), mark(2, "Scope"), mark(3, "Detail"), mark(1, "Next")})), "Intro(Scope(Detail ) ) Next ");
  EXPECT_EQ(shape(fix::nest({mark(2, "A"), mark(1, "B")})), "A B ");
  EXPECT_EQ(shape(fix::nest({mark(1, "A"), mark(3, "B")})), "A(B ) ");
  EXPECT_EQ(shape(fix::nest({mark(3, "A"), mark(2, "B"), mark(3, "C")})), "A B(C ) ");

  auto run = [](const Built& b) {
    auto doc = fixture::open_document(b.f);
    std::vector<std::string> titles;
    std::optional<std::string> error;
    auto out = quorsel_core::edit::apply(*doc, [&](Edit& e) -> std::expected<void, quorsel_core::Error> {
      auto n = fix::bookmarks_from_headings(e);
      if (!n) return std::unexpected(n.error());
      return {};
    });
    if (!out) return std::pair{titles, std::optional<std::string>(*out.error().text())};
    for (const auto& m : mutool_outline(*out)) titles.push_back(m.title);
    return std::pair{titles, error};
  };
  EXPECT_EQ(run(Built()).second, "The document has no tags to make bookmarks from.");
  EXPECT_EQ(run(headings_document({{"P", "Body", 0}}, 1)).second, "The document has no heading tags to make bookmarks from.");
  if (!have({"mutool"})) return;
  // ActualText wins over the visible text; one of spaces passes the heading over.
  EXPECT_EQ(run(headings_document({{"H1", "Shown", 0}, {"H2", "Two", 0}}, 1, Dict().with("ActualText", Object::string("Said")))).first,
            (std::vector<std::string>{"Said", "Two"}));
  EXPECT_EQ(run(headings_document({{"H1", "Shown", 0}, {"H2", "Two", 0}}, 1, Dict().with("ActualText", Object::string("  ")))).first,
            (std::vector<std::string>{"Two"}));
}

TEST(FixText, ElementTextStaysOnItsFirstPage) {
  Built b(2);
  b.content(0, Built::marked_text(0, "Part   one"));
  b.content(1, Built::marked_text(0, "Part two"));
  Dict mcr = Dict::typed("MCR").with("MCID", Object(0)).with("Pg", Object(Built::page(1)));
  const ObjRef h = b.elem("H1", Object(Array{Object(0), Object(std::move(mcr))}), 0);
  b.root({h, b.elem("P")});
  auto doc = fixture::open_document(b.f);
  ASSERT_TRUE(doc);
  const auto tree = quorsel_a11y::tags::read(*doc);
  ASSERT_TRUE(tree);
  EXPECT_EQ(fix::element_text(*doc, *tree, 0), "Part one");
  EXPECT_EQ(fix::element_text(*doc, *tree, 1), std::nullopt);

  check::RuleResult r;
  for (std::uint32_t n : {12U, 12U, 15U, 12U}) r.findings.push_back({std::nullopt, "x", ObjRef{n, 0}});
  r.findings.insert(r.findings.begin() + 1, check::Finding{std::nullopt, "no object", std::nullopt});
  EXPECT_EQ(fix::alt_targets(r), (std::vector<ObjRef>{{12, 0}, {15, 0}, {12, 0}}));
}

}  // namespace fix_test
