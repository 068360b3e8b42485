// The optimizer window's texts and the rule that keeps a result that is not smaller.
#include <gtest/gtest.h>

#include <cstdint>
#include <expected>
#include <functional>
#include <vector>
#include <string>

#include "app/shell/commands/ext.h"
#include "app/document/tabs/app.h"
#include "app/document/tabs/tab.h"
#include "app/convert/optimize/optimizer.h"
#include "fakes.h"
#include "headless_gui.h"
#include "core/optimize/optimize.h"
#include "core/optimize/settings.h"
#include "app/shell/commands/rows.h"

namespace tirven {
namespace {

namespace opt = quorsel_core::optimize;

TEST(OptimizerSavingText, SizesBeforeAndAfterWithTheWholePercent) {
  struct Row {
    std::uint64_t in, out;
    const char* text;
  };
  const Row rows[] = {
      {2048, 1024, "2.0 KB \u2192 1.0 KB (50% smaller)"},
      {3145728, 1048576, "3.00 MB \u2192 1.00 MB (67% smaller)"},
      // 0.4% rounds down to nothing, 0.6% up to one.
      {1000, 996, "1000 bytes \u2192 996 bytes (0% smaller)"},
      {1000, 994, "1000 bytes \u2192 994 bytes (1% smaller)"},
      {605, 690, "605 bytes \u2192 690 bytes (-14% smaller)"},
      // An empty input counts as one byte rather than dividing by zero.
      {0, 0, "0 bytes \u2192 0 bytes (0% smaller)"},
  };
  for (const Row& r : rows) {
    opt::Report report;
    report.input_size = r.in;
    report.optimized_size = r.out;
    EXPECT_EQ(optimizer::saving_text(report), r.text) << r.in << " -> " << r.out;
  }
}

TEST(OptimizerShareText, OneDecimalOfTheTotal) {
  struct Row {
    std::uint64_t bytes, total;
    const char* text;
  };
  const Row rows[] = {
      {1, 8, "12.5%"}, {1, 3, "33.3%"}, {2, 3, "66.7%"}, {7, 7, "100.0%"},
      {0, 9, "0.0%"},  {0, 0, "0.0%"},  {3, 0, "300.0%"},  // a total of 0 counts as 1
  };
  for (const Row& r : rows) EXPECT_EQ(optimizer::share_text(r.bytes, r.total), r.text) << r.bytes << "/" << r.total;
}

// Removals wanted for their own sake keep a result that is not smaller; the space-saving
// switches alone do not.
TEST(OptimizerOwnSake, OnlyTheRemovalsPeopleAskFor) {
  struct Row {
    bool opt::Settings::*flag;
    const char* name;
    bool own_sake;
  };
  const Row rows[] = {
      {&opt::Settings::remove_javascript, "remove_javascript", true},
      {&opt::Settings::remove_form_actions, "remove_form_actions", true},
      {&opt::Settings::remove_structure, "remove_structure", true},
      {&opt::Settings::remove_comments, "remove_comments", true},
      {&opt::Settings::flatten_form_fields, "flatten_form_fields", true},
      {&opt::Settings::remove_bookmarks, "remove_bookmarks", true},
      {&opt::Settings::remove_metadata, "remove_metadata", true},
      {&opt::Settings::remove_attachments, "remove_attachments", true},
      {&opt::Settings::remove_external_links, "remove_external_links", true},
      {&opt::Settings::remove_search_index, "remove_search_index", true},
      {&opt::Settings::unembed_standard_fonts, "unembed_standard_fonts", false},
      {&opt::Settings::remove_alternate_images, "remove_alternate_images", false},
      {&opt::Settings::remove_thumbnails, "remove_thumbnails", false},
      {&opt::Settings::remove_private_data, "remove_private_data", false},
      {&opt::Settings::remove_invalid_links, "remove_invalid_links", false},
      {&opt::Settings::lzw_to_flate, "lzw_to_flate", false},
      {&opt::Settings::optimize_content, "optimize_content", false},
      {&opt::Settings::object_streams, "object_streams", false},
  };
  // Every switch off, then one on at a time.
  opt::Settings none = opt::standard();
  for (const Row& r : rows) none.*r.flag = false;
  EXPECT_FALSE(optimizer::removes_for_its_own_sake(none));
  for (const Row& r : rows) {
    opt::Settings s = none;
    s.*r.flag = true;
    EXPECT_EQ(optimizer::removes_for_its_own_sake(s), r.own_sake) << r.name;
  }
  // The presets remove nothing for its own sake.
  for (const opt::Settings& s : {opt::standard(), opt::mobile(), opt::high_quality()})
    EXPECT_FALSE(optimizer::removes_for_its_own_sake(s));
}

// Job bodies not run yet (thread starters are plain functions).
std::vector<std::move_only_function<void()>> optimizer_test_held;

// A harness whose jobs wait in optimizer_test_held until the test runs them, with one tab.
void hold_jobs_with_tab(fakes::AppHarness& h, std::size_t pages, const char* title) {
  optimizer_test_held.clear();
  h.app.jobs.start_thread = [](const std::string&, std::move_only_function<void()> body)
      -> std::expected<void, std::string> {
    optimizer_test_held.push_back(std::move(body));
    return {};
  };
  h.app.tabs.emplace_back(fakes::pages(pages), h.app.prefs);
  h.app.tabs.back().title = title;
  h.app.active = 0;
}

// The space audit measures on a job: the command returns at once with the window saying that
// it measures, and the result arrives with the job; a window closed meanwhile stays closed.
TEST(OptimizerAudit, MeasuresOnAJobAndShowsTheResultWhenItArrives) {
  for (const bool closed_meanwhile : {false, true}) {
    fakes::AppHarness h;
    // The job waits until the command has returned and the window was looked at.
    auto& held = optimizer_test_held;
    hold_jobs_with_tab(h, 3, "three pages");
    ASSERT_TRUE(ext::run_row(optimizer::module_rows(), h.app, "optimize.audit"));
    auto& st = ext::state<optimizer::State>(h.app);
    ASSERT_TRUE(st.auditing.has_value());
    EXPECT_EQ(st.auditing->title, "three pages");
    EXPECT_FALSE(st.audit.has_value()) << "nothing is measured inside the command";
    ASSERT_EQ(held.size(), 1u);
    if (closed_meanwhile) st.auditing.reset();
    held.front()();
    held.clear();
    ASSERT_TRUE(fakes::finish_jobs(h));
    EXPECT_FALSE(st.auditing.has_value());
    ASSERT_EQ(st.audit.has_value(), !closed_meanwhile);
    if (closed_meanwhile) continue;
    EXPECT_EQ(st.audit->title, "three pages");
    EXPECT_EQ(st.audit->total, h.app.tabs[0].doc->data()->size());
    EXPECT_FALSE(st.audit->rows.empty());
    const auto direct = quorsel_core::optimize::audit(*h.app.tabs[0].doc);
    ASSERT_EQ(st.audit->rows.size(), direct.size());
    for (std::size_t i = 0; i < direct.size(); ++i) {
      EXPECT_STREQ(st.audit->rows[i].category, direct[i].category);
      EXPECT_EQ(st.audit->rows[i].bytes, direct[i].bytes);
    }
  }
}

// The result replaces the two lines of "Measuring…" and takes the height of its rows.
TEST(OptimizerAudit, TheResultWindowShowsItsRowsWhole) {
  fakes::AppHarness h;
  testing::HeadlessGui gui;
  auto& st = ext::state<optimizer::State>(h.app);
  st.auditing = optimizer::Auditing{"twelve kinds", 0, 1};
  const auto draw = [&] { optimizer::frame(h.app); };
  for (int i = 0; i < 3; ++i) gui.frame(draw);
  ASSERT_TRUE(gui.shows("Measuring space usage\u2026"));
  static const char* const kKinds[] = {"Kind 1", "Kind 2", "Kind 3", "Kind 4",  "Kind 5",  "Kind 6",
                                       "Kind 7", "Kind 8", "Kind 9", "Kind 10", "Kind 11", "Kind 12"};
  optimizer::AuditResult result{"twelve kinds", 12000, {}};
  for (const char* kind : kKinds) result.rows.push_back({kind, 1000, 3});
  st.auditing.reset();
  st.audit = std::move(result);
  for (int i = 0; i < 4; ++i) gui.frame(draw);
  for (const char* kind : kKinds) {
    const auto* row = gui.find(kind);
    ASSERT_NE(row, nullptr) << kind;
    EXPECT_GE(row->min.y, row->clip_min.y) << kind;
    EXPECT_LE(row->max.y, row->clip_max.y) << kind;
  }
}

// A result lands in its tab unless the document itself changed meanwhile: pages drawn anew
// (the display copy arriving, line weights switched) do not send it to a separate copy.
TEST(OptimizerResult, LandsInItsTabUnlessTheDocumentChangedMeanwhile) {
  struct Case {
    const char* what;
    std::function<void(tab::Tab&)> meanwhile;
    bool own_tab;
  };
  const Case cases[] = {
      {"nothing", [](tab::Tab&) {}, true},
      {"pages drawn anew", [](tab::Tab& t) { t.generation += 1; }, true},
      {"edited", [](tab::Tab& t) { ASSERT_TRUE(t.apply_edit(fakes::with_square(*t.doc)).has_value()); }, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fakes::AppHarness h;
    auto& held = optimizer_test_held;
    hold_jobs_with_tab(h, 2, "two pages");
    opt::Settings settings = opt::standard();
    settings.remove_metadata = true;  // kept even when it is not smaller
    optimizer::start(h.app, settings);
    ASSERT_EQ(held.size(), 1u);
    c.meanwhile(h.app.tabs[0]);
    held.front()();
    held.clear();
    ASSERT_TRUE(fakes::finish_jobs(h));
    EXPECT_EQ(h.app.tabs.size(), c.own_tab ? 1u : 2u);
    EXPECT_EQ(h.app.dialogs.error.has_value(), !c.own_tab);
    if (c.own_tab) {
      EXPECT_EQ(h.app.status.text, optimizer::kOptimizedStatus);
    }
  }
}

}  // namespace
}  // namespace tirven
