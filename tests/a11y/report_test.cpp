#include "a11y/report/report.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "a11y/check/check.h"
#include "pdf_fixture.h"

namespace report_test {

namespace check = quorsel_a11y::check;
namespace report = quorsel_a11y::report;
namespace fixture = quorsel_core::testing;
using check::Status;

check::Report all_skipped() {
  check::Report r;
  r.file_name = "plain.pdf";
  r.date = "2026-03-01 09:30";
  r.page_count = 4;
  r.pages_checked = 4;
  for (const auto& rule : check::RULES) r.results.push_back({"Not selected in the checker options.", {}, &rule, Status::Skipped});
  return r;
}

// Every status, the user's verdicts among them, findings with text to escape, an empty message.
check::Report mixed() {
  check::Report r = all_skipped();
  r.file_name = "Q&A <draft>.pdf";
  r.pages_checked = 2;
  auto set = [&](const char* id, Status s, std::string msg, std::vector<check::Finding> f = {}) {
    for (auto& x : r.results)
      if (x.rule->id == id) x = {std::move(msg), std::move(f), x.rule, s};
  };
  set("doc.permission", Status::Passed, "Assistive technology may read the content.");
  set("doc.title", Status::Failed, "The document has no title.");
  set("doc.reading_order", Status::PassedManually, "Check this by hand.");
  set("doc.contrast", Status::FailedManually, "Check this by hand.");
  set("page.flicker", Status::NeedsManual, "Check this by hand.");
  set("page.tagged_content", Status::Failed, "Untagged content on page(s) 1, 2.",
      {{0, "Page 1: 3 item(s) neither tagged nor marked as artifacts.", std::nullopt},
       {1, "Page 2: 1 item(s) neither tagged nor marked as artifacts.", std::nullopt}});
  set("forms.descriptions", Status::Failed, "1 field(s) without a description.",
      {{0, "Field \u201c<name> & 'co'\u201d has no description.", std::nullopt}});
  set("headings.nesting", Status::Passed, "");
  return r;
}

std::string golden_path() { return std::string(TIRVEN_A11Y_TESTS) + "/golden/mixed_report.html"; }

TEST(Report, MixedReportMatchesTheGoldenFile) {
  const std::string html = report::html(mixed(), "Tirven");
  if (std::getenv("TIRVEN_UPDATE_GOLDEN")) {
    std::filesystem::create_directories(std::filesystem::path(golden_path()).parent_path());
    std::ofstream(golden_path(), std::ios::binary) << html;
  }
  EXPECT_EQ(html, fixture::read_text(golden_path()));
}

TEST(Report, AllSkippedStillListsEveryRule) {
  const std::string html = report::html(all_skipped(), "Tirven");
  EXPECT_EQ(fixture::count(html, "<td class=\"skip\">Skipped</td><td>32</td>"), 1U);
  for (const char* label : {"Needs manual check", "Passed manually", "Failed manually", "Passed", "Failed"})
    EXPECT_EQ(fixture::count(html, std::string(">") + label + "</td><td>0</td>"), 1U) << label;
  // 32 detail rows plus the summary row.
  EXPECT_EQ(fixture::count(html, "class=\"skip\""), 33U);
  EXPECT_EQ(fixture::count(html, "<h3>"), 7U);
  EXPECT_EQ(fixture::count(html, "<br>Screen readers"), 0U);  // no help for skipped rules
}

TEST(Report, LongFindingListsAreCut) {
  check::Report r = all_skipped();
  for (std::size_t i = 0; i < 120; ++i)
    r.results[8].findings.push_back({i, "Page " + std::to_string(i + 1) + ": 1 item(s) neither tagged nor marked as artifacts.", std::nullopt});
  r.results[8].status = Status::Failed;
  const std::string html = report::html(r, "Tirven");
  EXPECT_EQ(fixture::count(html, "<li>"), 51U);
  EXPECT_EQ(fixture::count(html, "<li>and 70 more</li></ul>"), 1U);
  EXPECT_EQ(fixture::count(html, "<li>Page 50:"), 1U);
  EXPECT_EQ(fixture::count(html, "<li>Page 51:"), 0U);
}

TEST(Report, NamesAreEscapedAndVerdictsShownAsRecorded) {
  const std::string html = report::html(mixed(), "Tirven & co");
  EXPECT_EQ(fixture::count(html, "<title>Accessibility Report: Q&amp;A &lt;draft&gt;.pdf</title>"), 1U);
  EXPECT_EQ(fixture::count(html, "<strong>Q&amp;A &lt;draft&gt;.pdf</strong>"), 1U);
  EXPECT_EQ(fixture::count(html, "Created by Tirven &amp; co</p>"), 1U);
  EXPECT_EQ(fixture::count(html, "Q&A"), 0U);
  // Passed manually: the pass class and no help; Failed manually: the help.
  EXPECT_EQ(fixture::count(html, "<td class=\"pass\">Passed manually</td><td>The order of the tags matches the order in which the "
                                 "content should be read.<br><em>Check this by hand.</em></td></tr>"),
            1U);
  EXPECT_EQ(fixture::count(html, "<td class=\"fail\">Failed manually</td><td>Text and images"), 1U);
  EXPECT_EQ(fixture::count(html, "<br>Only a person can judge this reliably."), 1U);
  EXPECT_EQ(report::esc("a&b<c>d\"e'f\u201c"), "a&amp;b&lt;c&gt;d&quot;e&#39;f\u201c");
}

}  // namespace report_test
