#include <gtest/gtest.h>

#include <cstddef>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "a11y/check/check.h"
#include "a11y_fixture.h"
#include "core/document/document.h"
#include "core/syntax/obj.h"
#include "pdf_fixture.h"

namespace check_edges_test {

namespace fixture = quorsel_core::testing;
namespace obj = quorsel_core::obj;
namespace check = quorsel_a11y::check;
using check::Status;
using obj::Array;
using obj::Dict;
using obj::Object;
using obj::ObjRef;
using quorsel_a11y::testing::Built;

const check::RuleResult& rule_result(const check::Report& r, std::string_view id) {
  for (const auto& x : r.results)
    if (x.rule->id == id) return x;
  throw std::runtime_error("no such rule");
}

TEST(CheckRun, PagesAreCheckedInTheOrderGivenAndPastTheEndDropped) {
  Built b(10);
  auto doc = fixture::open_document(b.f);
  ASSERT_TRUE(doc);
  check::Options o;
  o.pages = std::vector<std::size_t>{5, 2, 99};
  std::vector<std::pair<std::size_t, std::size_t>> calls;
  const auto report = check::run(*doc, o, [&](std::size_t i, std::size_t n) {
    calls.emplace_back(i, n);
    return true;
  });
  EXPECT_EQ(report.pages_checked, 2U);
  EXPECT_EQ(report.page_count, 10U);
  EXPECT_EQ(calls, (std::vector<std::pair<std::size_t, std::size_t>>{{0, 2}, {1, 2}, {2, 2}}));
  EXPECT_EQ(rule_result(report, "page.tagged_content").message, "Untagged content on page(s) 6, 3.");
  EXPECT_EQ(report.file_name, "Untitled.pdf");
  EXPECT_EQ(report.date.size(), 16U);
}

TEST(CheckRun, OnlyTablesSelectedNeitherScansNorReports) {
  Built b;
  auto doc = fixture::open_document(b.f);
  ASSERT_TRUE(doc);
  check::Options o;
  o.categories = {check::Category::Tables};
  bool called = false;
  const auto report = check::run(*doc, o, [&](std::size_t, std::size_t) { return called = true; });
  EXPECT_FALSE(called);
  ASSERT_EQ(report.results.size(), 32U);
  for (std::size_t i = 0; i < 32; ++i) {
    SCOPED_TRACE(report.results[i].rule->id);
    EXPECT_EQ(report.results[i].rule, &check::RULES[i]);
    if (i >= 24 && i < 29) {
      // No tags: the table rules do not apply.
      EXPECT_EQ(report.results[i].message, "Not applicable: the document has no tags. Tag it first.");
    } else {
      EXPECT_EQ(report.results[i].status, Status::Skipped);
      EXPECT_EQ(report.results[i].message, "Not selected in the checker options.");
    }
  }
  EXPECT_EQ(report.in_category(check::Category::Tables).size(), 5U);
}

// A check cancelled before the first page saw nothing, so the scan rules must not pass.
TEST(CheckRun, AStoppedScanPassesNothingItDidNotSee) {
  Built b;  // untagged, text in a font without problems, no images
  auto doc = fixture::open_document(b.f);
  ASSERT_TRUE(doc);
  std::vector<std::size_t> seen;
  const auto report = check::run(*doc, {}, [&](std::size_t i, std::size_t) {
    seen.push_back(i);
    return false;
  });
  EXPECT_EQ(seen, (std::vector<std::size_t>{0, 1}));  // the stop, then (total, total)
  ASSERT_EQ(report.results.size(), 32U);
  for (const char* id : {"doc.image_only", "page.tagged_content", "page.char_encoding", "alt.figures"}) {
    SCOPED_TRACE(id);
    EXPECT_EQ(rule_result(report, id).status, Status::Skipped);
    EXPECT_EQ(rule_result(report, id).message, "Not checked: the check stopped after 0 of 1 page(s); check again.");
  }
  // Rules that do not depend on the scan still run.
  EXPECT_EQ(rule_result(report, "doc.tagged").message, "The document has no tags.");
}

TEST(CheckRun, AFailureFoundBeforeTheStopStaysFailed) {
  Built b(3);
  b.add_image(0);
  b.content(0, std::string(Built::kImageOps) + Built::marked_text(std::nullopt));
  auto doc = fixture::open_document(b.f);
  ASSERT_TRUE(doc);
  const auto report = check::run(*doc, {}, [](std::size_t i, std::size_t n) { return i < 2 || i == n; });
  EXPECT_EQ(rule_result(report, "page.tagged_content").status, Status::Failed);
  EXPECT_EQ(rule_result(report, "page.tagged_content").message, "Untagged content on page(s) 1, 2.");
  EXPECT_EQ(rule_result(report, "alt.figures").status, Status::Failed);
  EXPECT_EQ(rule_result(report, "page.char_encoding").message,
            "Not checked: the check stopped after 2 of 3 page(s); check again.");
  EXPECT_EQ(rule_result(report, "doc.image_only").status, Status::Skipped);
}

// Marked content inside a form counts only when the tree really holds it: through the form's
// StructParents entry of the ParentTree, or an element's reference to the form's stream.
TEST(CheckRun, FormContentCountsAsTaggedOnlyWhenTheTreeHoldsIt) {
  enum class Holds { Nothing, ParentTree, StaleParentTree, StreamKid };
  for (Holds holds : {Holds::Nothing, Holds::ParentTree, Holds::StaleParentTree, Holds::StreamKid}) {
    SCOPED_TRACE(static_cast<int>(holds));
    Built b;
    const std::string form_ops = "/P <</MCID 0>> BDC BT /F1 12 Tf 0 0 Td (In form) Tj ET EMC";
    Dict fd = Dict::typed("XObject")
                  .with("Subtype", Object::name("Form"))
                  .with("BBox", Object(Array{Object(0), Object(0), Object(500), Object(500)}))
                  .with("Resources", Object(Dict().with("Font", Object(Dict().with("F1", Object(ObjRef{5, 0}))))));
    if (holds != Holds::Nothing) fd.set("StructParents", Object(7));
    const ObjRef form = b.f.add(Object(obj::Stream{std::move(fd), obj::Bytes(form_ops.begin(), form_ops.end())}));
    b.resources(0).set("XObject", Object(Dict().with("Fm1", Object(form))));
    b.content(0, Built::marked_text(0) + "q 1 0 0 1 72 500 cm /Fm1 Do Q\n");
    const ObjRef p = b.elem("P", Object(0), 0);
    Object figure_k = Object(Array{});
    if (holds == Holds::StreamKid)
      figure_k = Object(Dict::typed("MCR").with("MCID", Object(0)).with("Stm", Object(form)).with("Pg", Object(Built::page(0))));
    const ObjRef fig = b.elem("Figure", figure_k, 0, Dict().with("Alt", Object::string("x")));
    Dict root;
    if (holds == Holds::ParentTree || holds == Holds::StaleParentTree) {
      // A stale entry names an element the tree no longer reaches.
      const ObjRef target = holds == Holds::ParentTree ? fig : b.elem("Figure");
      root.set("ParentTree", Object(Dict().with("Nums", Object(Array{Object(7), Object(Array{Object(target)})}))));
    }
    b.root({p, fig}, true, root);
    auto doc = fixture::open_document(b.f);
    ASSERT_TRUE(doc);
    const auto report = check::run(*doc, {});
    const auto& r = rule_result(report, "page.tagged_content");
    if (holds == Holds::ParentTree || holds == Holds::StreamKid) {
      EXPECT_EQ(r.status, Status::Passed);
    } else {
      EXPECT_EQ(r.status, Status::Failed);
      ASSERT_EQ(r.findings.size(), 1U);
      EXPECT_EQ(r.findings[0].message, "Page 1: 1 item(s) neither tagged nor marked as artifacts.");
    }
  }
}

TEST(CheckFonts, ASharedFontIsReportedOnceAndADirectOneOnEveryPage) {
  for (bool shared : {true, false}) {
    SCOPED_TRACE(shared);
    Built b(4);
    Dict font = Dict::typed("Font")
                    .with("Subtype", Object::name("Type1"))
                    .with("BaseFont", Object::name("Odd"))
                    .with("Encoding", Object(Dict().with("Differences", Object(Array{Object(32), Object::name("g12")}))));
    const ObjRef ref = b.f.add(Object(font));
    for (std::size_t p : {0U, 3U})
      b.resources(p).set("Font", Object(Dict().with("F1", shared ? Object(ref) : Object(font))));
    auto doc = fixture::open_document(b.f);
    ASSERT_TRUE(doc);
    const auto report = check::run(*doc, {});
    const auto& r = rule_result(report, "page.char_encoding");
    std::vector<check::Finding> want{{0, "Font Odd: its encoding uses glyph names without a Unicode meaning.", std::nullopt}};
    if (!shared) want.push_back({3, want[0].message, std::nullopt});
    EXPECT_EQ(r.findings, want);
  }
}

TEST(CheckFonts, EachKindOfFontIsJudgedAsDocumented) {
  Built b;
  auto doc = fixture::open_document(b.f);
  ASSERT_TRUE(doc);
  auto type0 = [](const char* encoding, const char* ordering) {
    Dict cid = Dict().with("CIDSystemInfo", Object(Dict().with("Ordering", Object::string(ordering))));
    return Dict::typed("Font")
        .with("Subtype", Object::name("Type0"))
        .with("BaseFont", Object::name("ABCDEF+Mincho"))
        .with("Encoding", Object::name(encoding))
        .with("DescendantFonts", Object(Array{Object(std::move(cid))}));
  };
  auto truetype = [](const char* base, int flags) {
    return Dict::typed("Font")
        .with("Subtype", Object::name("TrueType"))
        .with("BaseFont", Object::name(base))
        .with("FontDescriptor", Object(Dict().with("Flags", Object(flags))));
  };
  auto differences = [](Array diffs, const char* subtype = "Type1") {
    return Dict::typed("Font")
        .with("Subtype", Object::name(subtype))
        .with("BaseFont", Object::name("A+B+C"))
        .with("Encoding", Object(Dict().with("Differences", Object(std::move(diffs)))));
  };
  const std::string composite = "a composite font without a ToUnicode map.";
  const std::string names = "its encoding uses glyph names without a Unicode meaning.";
  const std::string symbolic = "a symbolic TrueType font without an encoding or ToUnicode map.";
  struct FontCase {
    const char* name;
    Dict font;
    std::vector<std::pair<std::string, std::string>> problems;
  };
  const std::vector<FontCase> cases{
      {"UniJIS encoding", type0("UniJIS-UCS2-H", "Japan1"), {}},
      {"Identity-H over Japan1", type0("Identity-H", "Japan1"), {{"Mincho", composite}}},
      {"90ms-RKSJ-H over Japan1", type0("90ms-RKSJ-H", "Japan1"), {}},
      {"Identity-H over Identity", type0("Identity-H", "Identity"), {{"Mincho", composite}}},
      {"with ToUnicode", type0("Identity-H", "Identity").with("ToUnicode", Object::name("Identity-H")), {}},
      {"g123", differences(Array{Object(32), Object::name("space"), Object::name("g123")}), {{"B+C", names}}},
      {"uni0041", differences(Array{Object(32), Object::name("uni0041")}), {}},
      {"u1F600", differences(Array{Object(32), Object::name("u1F600")}), {}},
      {"a.sc", differences(Array{Object(32), Object::name("a.sc")}), {}},
      {"cid.00042", differences(Array{Object(32), Object::name("cid.00042")}), {}},
      {".notdef", differences(Array{Object(32), Object::name(".notdef")}), {{"B+C", names}}},
      {"Type 3 with glyph numbers", differences(Array{Object(32), Object::name("index7")}, "Type3"),
       {{"B+C", "a Type 3 font without a ToUnicode map or meaningful glyph names."}}},
      {"SymbolMT flags 4", truetype("SymbolMT", 4), {}},
      {"Wingdings flags 4", truetype("Wingdings", 4), {{"Wingdings", symbolic}}},
      {"Wingdings flags 36", truetype("Wingdings", 36), {}},
      {"no FontDescriptor", Dict::typed("Font").with("Subtype", Object::name("TrueType")), {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::set<ObjRef> visited;
    std::vector<std::pair<std::string, std::string>> out;
    check::collect_fonts(*doc, Dict().with("Font", Object(Dict().with("F9", Object(c.font)))), visited, out, 0);
    EXPECT_EQ(out, c.problems);
  }
  // A font without BaseFont is named by its key.
  std::set<ObjRef> visited;
  std::vector<std::pair<std::string, std::string>> out;
  check::collect_fonts(*doc, Dict().with("Font", Object(Dict().with("F9", Object(truetype("Wingdings", 4).with("BaseFont", Object(1)))))),
                       visited, out, 0);
  EXPECT_EQ(out, (std::vector<std::pair<std::string, std::string>>{{"F9", symbolic}}));
}

TEST(CheckText, LanguageTagsPageListsAndGlyphNames) {
  for (const char* ok : {"en", "en-US", "zh-Hant-TW", "x-klingon", "I-default", "de-1996"}) EXPECT_TRUE(check::valid_lang(ok)) << ok;
  for (const char* bad : {"e", "english", "en_US", "en-", "en-abcdefghi", "", "-en", "en--US", "1a"})
    EXPECT_FALSE(check::valid_lang(bad)) << bad;

  std::vector<std::size_t> pages;
  for (std::size_t i = 0; i < 23; ++i) pages.push_back(i);
  EXPECT_EQ(check::pages_list(pages),
            "1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20 and 3 more");
  pages.resize(20);
  EXPECT_EQ(check::pages_list(pages).find("more"), std::string::npos);
  EXPECT_EQ(check::pages_list({4, 0}), "5, 1");

  for (const char* ok : {"A", "space", "uni00410042", "u1F600", "a.sc", "cid.00042", "f_i", "Gdot", "index"})
    EXPECT_TRUE(check::standard_glyph_name(ok)) << ok;
  for (const char* bad : {"g123", "cid42", "glyph7", "index01", "T1", "", "_x", "1abc", "C12.alt"})
    EXPECT_FALSE(check::standard_glyph_name(bad)) << bad;
}

TEST(CheckCatalogue, ThirtyTwoRulesInSevenCategories) {
  ASSERT_EQ(check::RULES.size(), 32U);
  std::set<std::string_view> ids;
  for (const auto& r : check::RULES) {
    ids.insert(r.id);
    EXPECT_FALSE(r.title.empty());
    EXPECT_TRUE(r.description.ends_with('.')) << r.id;
    EXPECT_TRUE(r.help.ends_with('.')) << r.id;
  }
  EXPECT_EQ(ids.size(), 32U);
  EXPECT_EQ(check::RULES[0].id, "doc.permission");
  EXPECT_EQ(check::RULES[31].id, "headings.nesting");
  EXPECT_EQ(check::find_rule("page.tab_order")->fix, check::Fix::TabOrder);
  EXPECT_EQ(check::find_rule("nope"), nullptr);
  EXPECT_EQ(check::category_name(check::Category::AlternateText), "Alternate Text");
  EXPECT_EQ(check::status_label(Status::NeedsManual), "Needs manual check");
}

}  // namespace check_edges_test
