#include "app/document/jobs/jobs.h"

#include <gtest/gtest.h>
#include <pthread.h>
#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;
using tirven::jobs::BasicJob;
using tirven::jobs::BasicJobs;
using tirven::jobs::ItemResult;
using tirven::jobs::JobCtx;
using tirven::jobs::JobState;
using StateKind = tirven::jobs::JobState::Kind;

struct FakeApp {
  BasicJobs<FakeApp> jobs;
  std::vector<std::string> received;
  std::vector<std::filesystem::path> opened_in_tab;
  std::vector<std::filesystem::path> opened_by_system;
};

class CountingRepaint : public tirven::app::Repaint {
 public:
  void request() override { ++now; }
  void request_after(std::chrono::milliseconds delay) override { delayed.push_back(delay); }
  std::atomic<int> now{0};
  std::vector<std::chrono::milliseconds> delayed;  // UI thread only
};

// Holds a job's work until the test lets it go; lets it go on destruction so that no job
// thread is left waiting when an assertion ends a test early.
class WorkGate {
 public:
  WorkGate() : future_(promise_->get_future().share()) {}
  ~WorkGate() { open(); }
  void open() {
    std::call_once(*once_, [this] { promise_->set_value(); });
  }
  std::shared_future<void> waiter() const { return future_; }

 private:
  std::shared_ptr<std::promise<void>> promise_ = std::make_shared<std::promise<void>>();
  std::shared_ptr<std::once_flag> once_ = std::make_shared<std::once_flag>();
  std::shared_future<void> future_;
};

// Waits for the job thread to settle the state; the state is set before the final wake-up.
JobState wait_finished(const tirven::jobs::JobRecord& job) {
  const auto deadline = std::chrono::steady_clock::now() + 10s;
  while (std::chrono::steady_clock::now() < deadline) {
    auto state = job.state();
    if (state.finished()) return state;
    std::this_thread::sleep_for(1ms);
  }
  ADD_FAILURE() << "job " << job.id << " did not finish";
  return job.state();
}

tirven::jobs::OutputOpener<FakeApp> recording_opener() {
  return {[](FakeApp& app, const std::filesystem::path& p) { app.opened_in_tab.push_back(p); },
          nullptr};
}

ItemResult ok_item(std::string name, std::vector<std::filesystem::path> outputs = {}) {
  return {std::move(name), "", std::move(outputs), true};
}
ItemResult failed_item(std::string name, std::string message) {
  return {std::move(name), std::move(message), {}, false};
}

class JobsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Jobs record escaping failures in the diagnostics log; keep it out of the user's folder.
    std::string tmpl = ::testing::TempDir() + "jobs_test_XXXXXX";
    ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
    dir_ = tmpl;
    if (const char* old = getenv("QUORSEL_PREFS")) saved_prefs_ = old;
    setenv("QUORSEL_PREFS", (dir_ / "prefs.json").c_str(), 1);
  }
  void TearDown() override {
    if (saved_prefs_)
      setenv("QUORSEL_PREFS", saved_prefs_->c_str(), 1);
    else
      unsetenv("QUORSEL_PREFS");
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }

  FakeApp app;
  std::shared_ptr<CountingRepaint> repaint = std::make_shared<CountingRepaint>();
  std::filesystem::path dir_;
  std::optional<std::string> saved_prefs_;
};

TEST_F(JobsTest, IdsCountFromOneAndThreadsAreNamedAfterThem) {
  std::promise<std::string> name;
  auto name_future = name.get_future();
  const auto first =
      app.jobs.spawn(repaint, "first", [&name](JobCtx&) -> std::expected<void, std::string> {
        char buf[32] = {};
        pthread_getname_np(pthread_self(), buf, sizeof buf);
        name.set_value(buf);
        return {};
      });
  EXPECT_EQ(first, 1u);
  EXPECT_EQ(name_future.get(), "job-1");
  EXPECT_TRUE(app.jobs.window_open);

  app.jobs.window_open = false;  // the user closed the window
  const auto second = app.jobs.spawn_then<int>(
      repaint, "second", [](JobCtx&) -> std::expected<void, std::string> { return {}; },
      [](FakeApp&, int) {});
  EXPECT_EQ(second, 2u);
  EXPECT_TRUE(app.jobs.window_open) << "starting a job reopens the window";
  ASSERT_EQ(app.jobs.jobs.size(), 2u);
  EXPECT_EQ(app.jobs.jobs[0].title, "first");
  EXPECT_EQ(app.jobs.jobs[1].id, 2u);
  for (auto& job : app.jobs.jobs) wait_finished(job);
}

TEST_F(JobsTest, FinalStateFollowsItemsErrorsAndEscapes) {
  struct Case {
    const char* what;
    std::vector<bool> items;  // ok flag of each reported item
    std::optional<std::string> error;
    bool throws;
    JobState expected;
    const char* label;
  };
  const std::vector<Case> cases = {
      {"no items", {}, std::nullopt, false, {StateKind::Done, {}}, "Done"},
      {"all items ok", {true, true}, std::nullopt, false, {StateKind::Done, {}}, "Done"},
      {"one of three failed",
       {true, false, true},
       std::nullopt,
       false,
       {StateKind::FinishedWithProblems, {}},
       "Finished with problems"},
      {"both failed",
       {false, false},
       std::nullopt,
       false,
       JobState::failed("2 item(s) failed"),
       "Failed: 2 item(s) failed"},
      {"error without items",
       {},
       "the disk is full",
       false,
       JobState::failed("the disk is full"),
       "Failed: the disk is full"},
      {"error after good items",
       {true},
       "upload refused",
       false,
       JobState::failed("upload refused"),
       "Failed: upload refused"},
      {"escaping exception",
       {true},
       std::nullopt,
       true,
       JobState::failed("an internal error stopped the job"),
       "Failed: an internal error stopped the job"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const auto id =
        app.jobs.spawn(repaint, c.what, [c](JobCtx& ctx) -> std::expected<void, std::string> {
          int n = 0;
          for (bool ok : c.items) {
            const std::string name = "item" + std::to_string(n++);
            ctx.item(ok ? ok_item(name) : failed_item(name, "broken"));
          }
          if (c.throws) throw std::runtime_error("boom");
          if (c.error) return std::unexpected(*c.error);
          return {};
        });
    auto* job = app.jobs.find(id);
    ASSERT_NE(job, nullptr);
    const auto state = wait_finished(*job);
    EXPECT_EQ(state, c.expected);
    EXPECT_EQ(state.label(), c.label);
    EXPECT_EQ(job->items().size(), c.items.size());
  }
}

TEST_F(JobsTest, ProgressItemsAndWarningsAreVisibleWhileRunning) {
  WorkGate gate;
  const auto id = app.jobs.spawn(
      repaint, "batch", [w = gate.waiter()](JobCtx& ctx) -> std::expected<void, std::string> {
        ctx.progress(1, 3, "b.pdf");
        ctx.item(ok_item("a.pdf", {"/out/a.pdf"}));
        ctx.warn("a.pdf has no fonts embedded");
        w.wait();
        ctx.progress(3, 3, "finished");
        return {};
      });
  auto* job = app.jobs.find(id);
  ASSERT_NE(job, nullptr);

  // Wait until the warning is in; the reports are made in order.
  const auto deadline = std::chrono::steady_clock::now() + 10s;
  while (job->warnings().empty() && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(1ms);
  const auto snap = job->snapshot();
  EXPECT_EQ(snap.done, 1u);
  EXPECT_EQ(snap.total, 3u);
  EXPECT_EQ(snap.text, "b.pdf");
  ASSERT_EQ(snap.items.size(), 1u);
  EXPECT_EQ(snap.items[0], ok_item("a.pdf", {"/out/a.pdf"}));
  EXPECT_EQ(snap.warnings, std::vector<std::string>{"a.pdf has no fonts embedded"});
  EXPECT_EQ(snap.state.kind, StateKind::Running);
  EXPECT_EQ(snap.state.label(), "Running");
  EXPECT_EQ(repaint->now.load(), 2) << "progress and item wake the UI, a warning does not";

  tirven::jobs::poll(repaint.get(), app, app.jobs, recording_opener());
  EXPECT_EQ(repaint->delayed, std::vector<std::chrono::milliseconds>{200ms})
      << "an unfinished job keeps the UI repainting";

  gate.open();
  EXPECT_EQ(wait_finished(*job).kind, StateKind::Done);
  const auto deadline2 = std::chrono::steady_clock::now() + 10s;
  while (repaint->now.load() < 4 && std::chrono::steady_clock::now() < deadline2)
    std::this_thread::sleep_for(1ms);
  EXPECT_EQ(repaint->now.load(), 4) << "the last progress and the end wake the UI";
  EXPECT_EQ(job->snapshot().text, "finished");

  repaint->delayed.clear();
  tirven::jobs::poll(repaint.get(), app, app.jobs, recording_opener());
  EXPECT_TRUE(repaint->delayed.empty()) << "no timed repaint once every job finished";
}

TEST_F(JobsTest, ContinuationGetsTheLastResultOnceOnTheUiThread) {
  const auto ui_thread = std::this_thread::get_id();
  std::thread::id ran_on;
  const auto id = app.jobs.spawn_then<std::string>(
      repaint, "search",
      [](JobCtx& ctx) -> std::expected<void, std::string> {
        ctx.set_result(std::string("first"));
        ctx.set_result(std::string("second"));
        return {};
      },
      [&ran_on](FakeApp& a, std::string value) {
        ran_on = std::this_thread::get_id();
        a.received.push_back(std::move(value));
        // A continuation may start further jobs.
        a.jobs.spawn(nullptr, "follow-up",
                     [](JobCtx&) -> std::expected<void, std::string> { return {}; });
      });
  wait_finished(*app.jobs.find(id));
  EXPECT_TRUE(app.received.empty()) << "nothing runs before the poll";

  tirven::jobs::poll(repaint.get(), app, app.jobs, recording_opener());
  EXPECT_EQ(app.received, std::vector<std::string>{"second"});
  EXPECT_EQ(ran_on, ui_thread);
  ASSERT_EQ(app.jobs.jobs.size(), 2u);
  EXPECT_EQ(app.jobs.jobs[1].id, 2u);
  EXPECT_FALSE(app.jobs.jobs[0].then);

  tirven::jobs::poll(repaint.get(), app, app.jobs, recording_opener());
  EXPECT_EQ(app.received.size(), 1u) << "a continuation runs at most once";
  wait_finished(app.jobs.jobs[1]);
}

TEST_F(JobsTest, MoveOnlyResultsReachTheContinuation) {
  std::optional<int> got;
  const auto id = app.jobs.spawn_then<std::unique_ptr<int>>(
      repaint, "bytes",
      [](JobCtx& ctx) -> std::expected<void, std::string> {
        ctx.set_result(std::make_unique<int>(42));
        return {};
      },
      [&got](FakeApp&, std::unique_ptr<int> v) { got = *v; });
  wait_finished(*app.jobs.find(id));
  tirven::jobs::poll(repaint.get(), app, app.jobs, recording_opener());
  EXPECT_EQ(got, 42);
}

TEST_F(JobsTest, ContinuationRunsOnlyAfterAGoodEndWithAValueOfItsType) {
  struct Case {
    const char* what;
    std::vector<bool> items;
    bool set_value;
    bool wrong_type;
    std::optional<std::string> error;
    bool kept;  // the continuation stays on the job uncalled
  };
  const std::vector<Case> cases = {
      {"done without a result", {}, false, false, std::nullopt, false},
      {"result of another type", {}, true, true, std::nullopt, false},
      {"failed with a result", {}, true, false, "no network", true},
      {"all items failed", {false, false}, true, false, std::nullopt, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    int calls = 0;
    const auto id = app.jobs.spawn_then<int>(
        repaint, c.what,
        [c](JobCtx& ctx) -> std::expected<void, std::string> {
          for (bool ok : c.items) ctx.item(ok ? ok_item("x") : failed_item("x", "bad"));
          if (c.set_value) {
            if (c.wrong_type)
              ctx.set_result(std::string("7"));
            else
              ctx.set_result(7);
          }
          if (c.error) return std::unexpected(*c.error);
          return {};
        },
        [&calls](FakeApp&, int) { ++calls; });
    wait_finished(*app.jobs.find(id));
    tirven::jobs::poll(repaint.get(), app, app.jobs, recording_opener());
    EXPECT_EQ(calls, 0);
    EXPECT_EQ(static_cast<bool>(app.jobs.find(id)->then), c.kept);
  }
  app.jobs.clear_finished();
  EXPECT_TRUE(app.jobs.jobs.empty()) << "failed jobs with a kept continuation are cleared too";
}

TEST_F(JobsTest, CancelStopsARunningJob) {
  struct Case {
    const char* what;
    std::optional<std::string> error;
    JobState expected;
  };
  const std::vector<Case> cases = {
      {"returns success", std::nullopt, {StateKind::Cancelled, {}}},
      {"returns an error", "interrupted", JobState::failed("interrupted")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    WorkGate gate;
    bool called = false;
    const auto id = app.jobs.spawn_then<int>(
        repaint, "long",
        [w = gate.waiter(), c](JobCtx& ctx) -> std::expected<void, std::string> {
          w.wait();
          if (!ctx.cancelled()) return std::unexpected(std::string("cancel flag not seen"));
          ctx.set_result(1);
          if (c.error) return std::unexpected(*c.error);
          return {};
        },
        [&called](FakeApp&, int) { called = true; });
    auto* job = app.jobs.find(id);
    job->cancel();
    EXPECT_EQ(job->state().kind, StateKind::Stopping);
    EXPECT_EQ(job->state().label(), "Stopping…");
    job->cancel();
    EXPECT_EQ(job->state().kind, StateKind::Stopping) << "a second cancel changes nothing";
    gate.open();
    EXPECT_EQ(wait_finished(*job), c.expected);
    tirven::jobs::poll(repaint.get(), app, app.jobs, recording_opener());
    EXPECT_FALSE(called);
  }
}

TEST_F(JobsTest, TheFailureContinuationRunsOnceForAFailureTheUserDidNotAskFor) {
  struct Case {
    const char* what;
    std::optional<std::string> error;
    bool cancel;
    std::vector<std::string> received;  // after two polls
  };
  const std::vector<Case> cases = {
      {"failed", "disk full", false, {"failed: disk full"}},
      {"done", std::nullopt, false, {"done: 5"}},
      {"cancelled, then failed", "interrupted", true, {}},
      {"cancelled", std::nullopt, true, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    app.received.clear();
    WorkGate gate;
    const auto id = app.jobs.spawn_then<int>(
        repaint, c.what,
        [w = gate.waiter(), c](JobCtx& ctx) -> std::expected<void, std::string> {
          w.wait();
          if (c.error) return std::unexpected(*c.error);
          ctx.set_result(5);
          return {};
        },
        [](FakeApp& a, int v) { a.received.push_back("done: " + std::to_string(v)); },
        [](FakeApp& a, const std::string& text) { a.received.push_back("failed: " + text); });
    // Nothing is said while the job runs.
    tirven::jobs::poll(repaint.get(), app, app.jobs, recording_opener());
    EXPECT_TRUE(app.received.empty());
    if (c.cancel) app.jobs.find(id)->cancel();
    gate.open();
    wait_finished(*app.jobs.find(id));
    tirven::jobs::poll(repaint.get(), app, app.jobs, recording_opener());
    tirven::jobs::poll(repaint.get(), app, app.jobs, recording_opener());
    EXPECT_EQ(app.received, c.received);
    EXPECT_FALSE(app.jobs.find(id)->on_failed) << "a finished job keeps no failure continuation";
  }
}

TEST_F(JobsTest, CancelOnAFinishedJobKeepsItsState) {
  const auto id = app.jobs.spawn(repaint, "quick",
                                 [](JobCtx&) -> std::expected<void, std::string> { return {}; });
  auto* job = app.jobs.find(id);
  wait_finished(*job);
  job->cancel();
  EXPECT_TRUE(job->cancel_flag->load());
  EXPECT_EQ(job->state().kind, StateKind::Done);
}

std::expected<void, std::string> refuse_thread(const std::string&,
                                               std::move_only_function<void()>) {
  return std::unexpected(std::string("Resource temporarily unavailable"));
}

TEST_F(JobsTest, AThreadThatCannotStartFailsTheJobAndNothingElse) {
  bool ran = false;
  app.jobs.start_thread = &refuse_thread;
  const auto id = app.jobs.spawn_then<int>(
      repaint, "convert",
      [&ran](JobCtx&) -> std::expected<void, std::string> {
        ran = true;
        return {};
      },
      [](FakeApp&, int) {});
  EXPECT_EQ(id, 1u);
  auto* job = app.jobs.find(id);
  ASSERT_NE(job, nullptr);
  const auto state = job->state();
  EXPECT_EQ(state.kind, StateKind::Failed);
  EXPECT_NE(state.error.find("could not be started"), std::string::npos) << state.error;
  EXPECT_FALSE(ran);
  EXPECT_TRUE(app.jobs.window_open);

  // The list goes on working with real threads.
  app.jobs.start_thread = &tirven::jobs::start_detached_thread;
  const auto next = app.jobs.spawn(repaint, "next",
                                   [](JobCtx&) -> std::expected<void, std::string> { return {}; });
  EXPECT_EQ(next, 2u);
  EXPECT_EQ(wait_finished(*app.jobs.find(next)).kind, StateKind::Done);
  app.jobs.clear_finished();
  EXPECT_TRUE(app.jobs.jobs.empty());
}

TEST_F(JobsTest, ClearFinishedRemovesOnlyFinishedJobsInOrder) {
  WorkGate gate;
  auto blocked = [w = gate.waiter()](JobCtx&) -> std::expected<void, std::string> {
    w.wait();
    return {};
  };
  const auto a = app.jobs.spawn(repaint, "a", blocked);
  const auto b =
      app.jobs.spawn(repaint, "b", [](JobCtx&) -> std::expected<void, std::string> { return {}; });
  const auto c = app.jobs.spawn(repaint, "c", blocked);
  const auto d = app.jobs.spawn(repaint, "d", [](JobCtx&) -> std::expected<void, std::string> {
    return std::unexpected(std::string("bad"));
  });
  wait_finished(*app.jobs.find(b));
  wait_finished(*app.jobs.find(d));
  app.jobs.find(c)->cancel();  // Stopping is unfinished too

  app.jobs.clear_finished();
  ASSERT_EQ(app.jobs.jobs.size(), 2u);
  EXPECT_EQ(app.jobs.jobs[0].id, a);
  EXPECT_EQ(app.jobs.jobs[1].id, c);
  app.jobs.clear_finished();
  EXPECT_EQ(app.jobs.jobs.size(), 2u) << "only running jobs: nothing removed";
  EXPECT_EQ(app.jobs.find(b), nullptr);

  gate.open();
  for (auto& job : app.jobs.jobs) wait_finished(job);
}

TEST(JobOutputs, DocumentsAreRecognisedByTheirExtension) {
  const std::vector<std::pair<const char*, bool>> cases = {
      {"/out/REPORT.PDF", true},
      {"/out/report.pdf", true},
      {"x.Pdf", true},
      {"/out/.x.pdf", true},
      {"/out/report.pdf.txt", false},
      {"/out/notes", false},
      {"/out/.pdf", false},
      {"/out/..", false},
      {"/out/a.", false},
      {"/out/a.pdfx", false},
  };
  for (const auto& [path, expected] : cases)
    EXPECT_EQ(tirven::jobs::opens_as_document(path), expected) << path;
}

TEST_F(JobsTest, FirstOutputOpensOnceAfterAGoodEnd) {
  auto with_outputs = [](std::vector<ItemResult> items, std::optional<std::string> error) {
    return [items, error](JobCtx& ctx) mutable -> std::expected<void, std::string> {
      for (auto& item : items) ctx.item(item);
      if (error) return std::unexpected(*error);
      return {};
    };
  };
  // First output of the first job comes from a failed item: outputs are not filtered.
  const auto pdf = app.jobs.spawn(
      repaint, "pdf",
      with_outputs({failed_item("a", "x"), ok_item("b", {"/out/B.PDF", "/out/c.pdf"})},
                   std::nullopt));
  const auto text =
      app.jobs.spawn(repaint, "text", with_outputs({ok_item("n", {"/out/notes"})}, std::nullopt));
  const auto failed =
      app.jobs.spawn(repaint, "failed", with_outputs({ok_item("f", {"/out/f.pdf"})}, "bad"));
  const auto unmarked = app.jobs.spawn(repaint, "unmarked",
                                       with_outputs({ok_item("u", {"/out/u.pdf"})}, std::nullopt));
  for (auto id : {pdf, text, failed}) app.jobs.find(id)->open_output = true;
  for (auto& job : app.jobs.jobs) wait_finished(job);

  EXPECT_EQ(app.jobs.find(pdf)->outputs(),
            (std::vector<std::filesystem::path>{"/out/B.PDF", "/out/c.pdf"}));
  EXPECT_EQ(app.jobs.find(pdf)->failed_items(), std::vector<ItemResult>{failed_item("a", "x")});
  (void)unmarked;

  tirven::jobs::OutputOpener<FakeApp> opener{
      [](FakeApp& a, const std::filesystem::path& p) { a.opened_in_tab.push_back(p); },
      [this](const std::filesystem::path& p) { app.opened_by_system.push_back(p); }};
  tirven::jobs::poll(repaint.get(), app, app.jobs, opener);
  tirven::jobs::poll(repaint.get(), app, app.jobs, opener);
  EXPECT_EQ(app.opened_in_tab, std::vector<std::filesystem::path>{"/out/B.PDF"});
  EXPECT_EQ(app.opened_by_system, std::vector<std::filesystem::path>{"/out/notes"});
  EXPECT_TRUE(app.jobs.find(pdf)->output_opened);
  EXPECT_FALSE(app.jobs.find(failed)->output_opened);
}

}  // namespace
