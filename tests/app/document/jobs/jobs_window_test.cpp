#include "headless_gui.h"
#include "app/document/jobs/jobs_window.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <imgui.h>

#include "app/shell/window/a11y.h"
#include "app/document/tabs/app.h"

namespace {

using namespace tirven;
using jobs::ItemResult;
using jobs::JobState;
using StateKind = JobState::Kind;
namespace a11y = app_a11y;
namespace fs = std::filesystem;

using tirven::testing::HeadlessGui;

JobState st(StateKind kind) { return JobState{kind, {}}; }

jobs::Job make_job(std::uint64_t id, JobState state, std::vector<ItemResult> items = {}) {
  jobs::Job job;
  job.id = id;
  job.title = "Job " + std::to_string(id);
  job.shared = std::make_shared<jobs::Shared>();
  job.shared->state = std::move(state);
  job.shared->items = std::move(items);
  job.cancel_flag = std::make_shared<std::atomic<bool>>(false);
  return job;
}

ItemResult item(std::string name, bool ok, std::vector<fs::path> outputs = {}) {
  return ItemResult{std::move(name), ok ? "" : "broken", std::move(outputs), ok};
}

TEST(JobsWindowEntry, ShowsWhatTheJobReported) {
  struct Row {
    const char* name;
    jobs::Snapshot snap;
    float fraction;
    std::string progress;
    std::optional<std::string> counts;
    std::size_t failed_lines;
  };
  auto snap = [](JobState state, std::uint64_t done, std::uint64_t total, std::vector<ItemResult> items) {
    jobs::Snapshot s;
    s.state = std::move(state);
    s.done = done;
    s.total = total;
    s.text = "page";
    s.items = std::move(items);
    return s;
  };
  std::vector<ItemResult> many_failed;
  for (int i = 0; i < 25; ++i) many_failed.push_back(item("f" + std::to_string(i), false));
  const std::vector<Row> rows{
      {"one good item, finished", snap(st(StateKind::Done), 1, 1, {item("a", true)}), 1.0f, "1 of 1 \u00b7 page",
       std::nullopt, 0},
      {"one failed item", snap(JobState::failed("1 item(s) failed"), 1, 1, {item("a", false)}), 1.0f,
       "1 of 1 \u00b7 page", "0 succeeded, 1 failed", 1},
      {"running without a total", snap(st(StateKind::Running), 3, 0, {}), 0.0f, "page", std::nullopt, 0},
      {"done beyond the total", snap(st(StateKind::Running), 7, 5, {}), 1.0f, "7 of 5 \u00b7 page", std::nullopt, 0},
      {"25 failed items", snap(st(StateKind::FinishedWithProblems), 0, 0, many_failed), 0.0f, "page",
       "0 succeeded, 25 failed", 20},
      {"two good items", snap(st(StateKind::Done), 2, 2, {item("a", true), item("b", true)}), 1.0f,
       "2 of 2 \u00b7 page", "2 succeeded, 0 failed", 0},
      {"unfinished job shows no counts", snap(st(StateKind::Stopping), 1, 2, {item("a", false), item("b", true)}),
       0.5f, "1 of 2 \u00b7 page", std::nullopt, 1},
  };
  for (const auto& row : rows) {
    const auto v = jobs::entry_view("T", row.snap);
    EXPECT_FLOAT_EQ(v.fraction, row.fraction) << row.name;
    EXPECT_EQ(v.progress, row.progress) << row.name;
    EXPECT_EQ(v.counts, row.counts) << row.name;
    EXPECT_EQ(v.failed.size(), row.failed_lines) << row.name;
    EXPECT_EQ(v.unfinished, !row.snap.state.finished()) << row.name;
  }
  const auto v = jobs::entry_view("T", rows[1].snap);
  EXPECT_EQ(v.label, "Failed: 1 item(s) failed");
  EXPECT_EQ(v.failed.at(0), "a: broken");
}

TEST(JobsWindowEntry, WarningsAndOutputsAreCapped) {
  jobs::Snapshot s;
  s.state = st(StateKind::Done);
  for (int i = 0; i < 12; ++i) s.warnings.push_back("w" + std::to_string(i));
  std::vector<fs::path> outs;
  for (int i = 0; i < 9; ++i) outs.push_back("/out/file" + std::to_string(i) + ".pdf");
  s.items = {item("a", true, {outs.begin(), outs.begin() + 4}), item("b", true, {outs.begin() + 4, outs.end()})};
  const auto v = jobs::entry_view("T", s);
  ASSERT_EQ(v.warnings.size(), 10u);
  EXPECT_EQ(v.warnings.back(), "w9");
  ASSERT_EQ(v.links.size(), 6u);
  EXPECT_EQ(v.links[5], outs[5]);
  EXPECT_EQ(v.link_labels[0], "file0.pdf");
  EXPECT_EQ(v.more, "and 3 more");
  EXPECT_EQ(v.reveal, outs[0]);
}

TEST(JobsWindowEntry, FileLabelIsTheLastComponentAsValidText) {
  EXPECT_EQ(jobs::file_label("/a/b/r\xC3\xA9sum\xC3\xA9.pdf"), "r\xC3\xA9sum\xC3\xA9.pdf");
  EXPECT_EQ(jobs::file_label("/a/b/bad\xFF\xC3.pdf"), "bad\xEF\xBF\xBD\xEF\xBF\xBD.pdf");
  EXPECT_EQ(jobs::file_label("/a/b/"), "");
}

TEST(JobsWindowClear, RemovesFinishedJobsOnly) {
  jobs::Jobs list;
  list.jobs.push_back(make_job(1, JobState::failed("x")));
  list.jobs.push_back(make_job(2, st(StateKind::Running)));
  list.jobs.push_back(make_job(3, st(StateKind::Cancelled)));
  list.jobs.push_back(make_job(4, st(StateKind::Stopping)));
  list.jobs.push_back(make_job(5, st(StateKind::Done)));
  // Ended well after this frame's polling: its result is still to be handed over.
  auto pending = make_job(6, st(StateKind::Done));
  pending.then = [](app::QuorselApp&, jobs::Boxed) {};
  list.jobs.push_back(std::move(pending));
  auto unopened = make_job(7, st(StateKind::FinishedWithProblems));
  unopened.open_output = true;
  list.jobs.push_back(std::move(unopened));
  // A failed job's continuation never runs, so it does not hold the job back.
  auto failed_then = make_job(8, JobState::failed("y"));
  failed_then.then = [](app::QuorselApp&, jobs::Boxed) {};
  list.jobs.push_back(std::move(failed_then));
  jobs::clear_finished(list);
  std::vector<std::uint64_t> ids;
  for (const auto& j : list.jobs) ids.push_back(j.id);
  EXPECT_EQ(ids, (std::vector<std::uint64_t>{2, 4, 6, 7}));
}

struct JobsWindowFixture : ::testing::Test {
  HeadlessGui gui;
  jobs::Jobs list;
  std::vector<fs::path> opened, revealed;
  jobs::FileActions actions{[this](const fs::path& p) { opened.push_back(p); },
                            [this](const fs::path& p) { revealed.push_back(p); }};
  std::function<void()> draw = [this] { jobs::window(list, actions); };
};

TEST_F(JobsWindowFixture, HiddenWithoutJobsOrWhenClosed) {
  list.window_open = true;
  gui.frame(draw);
  gui.frame(draw);
  EXPECT_FALSE(gui.shows("Background Tasks"));
  list.jobs.push_back(make_job(1, st(StateKind::Running)));
  list.window_open = false;
  gui.frame(draw);
  gui.frame(draw);
  EXPECT_FALSE(gui.shows("Background Tasks"));
  list.window_open = true;
  gui.frame(draw);
  gui.frame(draw);
  EXPECT_TRUE(gui.shows("Background Tasks"));
  EXPECT_TRUE(gui.shows("Clear finished"));
}

TEST_F(JobsWindowFixture, NewestJobFirstWithCancelOnlyWhileUnfinished) {
  list.window_open = true;
  list.jobs.push_back(make_job(1, st(StateKind::Done)));
  list.jobs.push_back(make_job(2, st(StateKind::Running)));
  list.jobs.push_back(make_job(3, st(StateKind::Stopping)));
  gui.frame(draw);
  gui.frame(draw);
  auto titles = std::vector{gui.find_all("Job 3"), gui.find_all("Job 2"), gui.find_all("Job 1")};
  for (const auto& t : titles) ASSERT_EQ(t.size(), 1u);
  EXPECT_LT(titles[0][0]->min.y, titles[1][0]->min.y);
  EXPECT_LT(titles[1][0]->min.y, titles[2][0]->min.y);
  EXPECT_EQ(gui.find_all("Cancel").size(), 2u);
  EXPECT_TRUE(gui.shows("Stopping\u2026"));
  EXPECT_TRUE(gui.shows("Done"));
}

TEST_F(JobsWindowFixture, CancelMovesARunningJobToStopping) {
  list.window_open = true;
  list.jobs.push_back(make_job(1, st(StateKind::Running)));
  list.jobs.push_back(make_job(2, st(StateKind::Running)));
  gui.frame(draw);
  gui.frame(draw);
  // The second Cancel belongs to the older job, drawn below the newer one.
  ASSERT_TRUE(gui.click("Cancel", draw, 1));
  EXPECT_EQ(list.jobs[0].state().kind, StateKind::Stopping);
  EXPECT_TRUE(list.jobs[0].cancel_flag->load());
  EXPECT_EQ(list.jobs[1].state().kind, StateKind::Running);
  EXPECT_TRUE(gui.shows("Stopping\u2026"));
  // Pressing it again changes nothing.
  ASSERT_TRUE(gui.click("Cancel", draw, 1));
  EXPECT_EQ(list.jobs[0].state().kind, StateKind::Stopping);
}

TEST_F(JobsWindowFixture, ClearFinishedKeepsRunningJobs) {
  list.window_open = true;
  list.jobs.push_back(make_job(1, JobState::failed("x")));
  list.jobs.push_back(make_job(2, st(StateKind::Running)));
  list.jobs.push_back(make_job(3, st(StateKind::Cancelled)));
  gui.frame(draw);
  gui.frame(draw);
  ASSERT_TRUE(gui.click("Clear finished", draw));
  ASSERT_EQ(list.jobs.size(), 1u);
  EXPECT_EQ(list.jobs[0].id, 2u);
  // Only running jobs left: nothing more goes.
  ASSERT_TRUE(gui.click("Clear finished", draw));
  EXPECT_EQ(list.jobs.size(), 1u);
  EXPECT_TRUE(list.window_open);
}

TEST_F(JobsWindowFixture, OutputLinksOpenAndShowInFolderRevealsTheFirst) {
  list.window_open = true;
  list.jobs.push_back(make_job(1, st(StateKind::Done),
                               {item("a", true, {"/out/a.pdf"}), item("b", true, {"/out/b.txt"})}));
  gui.frame(draw);
  gui.frame(draw);
  // The full path is the link's description whether or not the pointer is over it.
  const auto link = gui.find_all("b.txt");
  ASSERT_EQ(link.size(), 1u);
  EXPECT_EQ(link[0]->description, "/out/b.txt");
  ASSERT_TRUE(gui.click("b.txt", draw));
  EXPECT_EQ(opened, (std::vector<fs::path>{"/out/b.txt"}));
  ASSERT_TRUE(gui.click("Show in folder", draw));
  EXPECT_EQ(revealed, (std::vector<fs::path>{"/out/a.pdf"}));
  EXPECT_TRUE(gui.shows("2 succeeded, 0 failed"));
}

TEST_F(JobsWindowFixture, TheCloseButtonClearsTheShownFlag) {
  list.window_open = true;
  list.jobs.push_back(make_job(1, st(StateKind::Running)));
  gui.frame(draw);
  gui.frame(draw);
  auto win = gui.find_all("Background Tasks");
  ASSERT_FALSE(win.empty());
  // The close button sits at the right end of the title bar.
  const float bar = ImGui::GetFontSize() + ImGui::GetStyle().FramePadding.y * 2;
  const ImVec2 close{win[0]->max.x - ImGui::GetStyle().FramePadding.x - ImGui::GetFontSize() * 0.5f,
                     win[0]->min.y + bar * 0.5f};
  gui.click_at(close, draw);
  EXPECT_FALSE(list.window_open);
  EXPECT_EQ(list.jobs.size(), 1u);
  gui.frame(draw);
  EXPECT_FALSE(gui.shows("Background Tasks"));
}

}  // namespace
