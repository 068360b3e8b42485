// The review services and operations one at a time, on real temporary folders: the tracker as
// loaded and saved, saving private copies, finding a review's folder, and what publishing,
// sending, checking and ending refuse and leave behind.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "app/share/review/review_changes.h"
#include "app/share/review/review_ops.h"
#include "app/share/review/review_state.h"
#include "app/document/tabs/app.h"
#include "app/document/tabs/tab.h"
#include "fakes.h"
#include "pdf_fixture.h"
#include "share/review/folder.h"
#include "share/review/meta.h"
#include "share/review/tracker.h"
#include "share/util/task.h"
#include "share/util/util.h"

namespace {

namespace fs = std::filesystem;
namespace review = tirven::share::review;
namespace rv = quorsel_share::review;
namespace tk = quorsel_share::tracker;
namespace fx = quorsel_core::testing;
using tirven::fakes::AppHarness;
using tirven::fakes::with_square;
using rv::Person;

std::string state_test_read(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void state_test_write(const fs::path& path, const std::string& text) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << text;
}

class ReviewServices : public ::testing::Test {
 protected:
  void SetUp() override {
    base_ = fs::temp_directory_path() / ("review-services-" + quorsel_share::util::random_hex(6));
    share_ = base_ / "share";
    fs::create_directories(share_);
    fs::create_directories(base_ / "shared");
    share_env_.emplace("QUORSEL_SHARE_DIR", share_.c_str());
    outbox_env_.emplace("QUORSEL_MAIL_OUTBOX", (base_ / "outbox").c_str());
    tz_.emplace("TZ", "UTC");
    ::tzset();
    h_.app.prefs.author = "Bob Roe";
    h_.app.prefs.email = "bob@example.org";
    meta_ = rv::ReviewMeta::make(rv::Kind::Shared, "Plan", Person::make("Ann Lee", "ann@example.org"),
                                 {Person::make("Bob Roe", "bob@example.org")}, std::nullopt);
    meta_.document = "plan_review.pdf";
    folder_ = rv::SharedFolder{base_ / "shared", meta_.id};
    ASSERT_TRUE(folder_.create(rv::FolderInfo::from_meta(meta_), fx::page_document(1).bytes()));
  }
  void TearDown() override {
    tz_.reset();
    ::tzset();
    std::error_code ec;
    fs::remove_all(base_, ec);
  }

  // A tab of a review copy at `path` (written first), registered as a reviewer's.
  tirven::tab::Tab& open_copy(const fs::path& path, rv::Kind kind = rv::Kind::Shared) {
    auto meta = meta_;
    meta.kind = kind;
    auto doc = fx::must_open(fx::page_document(1).bytes());
    auto bytes = rv::make_review_copy(doc, meta);
    EXPECT_TRUE(bytes);
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes->data()), static_cast<std::streamsize>(bytes->size()));
    h_.app.open_path(path);
    EXPECT_FALSE(h_.app.tabs.empty()) << h_.app.dialogs.error.value_or("");
    auto& t = h_.app.tabs.back();
    review::ReviewTab rt;
    rt.meta = meta;
    rt.participant = true;
    if (kind == rv::Kind::Shared) rt.folder = folder_;
    tirven::share::state(h_.app).review.tabs.insert_or_assign(t.id, std::move(rt));
    return t;
  }
  review::ReviewTab& rt(const tirven::tab::Tab& t) { return tirven::share::state(h_.app).review.tabs.at(t.id); }

  // Until no check, publication or job runs (a hang bound only); a job's outcome (a private
  // copy's write) is taken in as a frame takes it in.
  void settle() {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while ((review::pending(h_.app) || h_.app.jobs.any_unsettled()) && std::chrono::steady_clock::now() < until) {
      tirven::jobs::poll(nullptr, h_.app, h_.app.jobs, tirven::jobs::OutputOpener<tirven::app::QuorselApp>{});
      for (auto& [id, r] : tirven::share::state(h_.app).review.tabs) review::collect(h_.app, id);
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    EXPECT_FALSE(review::pending(h_.app));
    EXPECT_FALSE(h_.app.jobs.any_unsettled());
  }

  fs::path base_, share_;
  std::optional<fx::ScopedEnv> share_env_, outbox_env_, tz_;
  AppHarness h_;
  rv::ReviewMeta meta_;
  rv::SharedFolder folder_;
};

// A damaged reviews.json is kept aside and said once; the new tracker is written beside it.
TEST_F(ReviewServices, AnUnreadableTrackerIsKeptAsideAndToldOnce) {
  state_test_write(share_ / "reviews.json", "{ not json");
  EXPECT_TRUE(review::tracker(h_.app).reviews.empty());
  ASSERT_TRUE(h_.app.dialogs.error);
  const std::string said = *h_.app.dialogs.error;
  const std::string prefix = "The review tracker could not be read; it was kept as ";
  const std::string suffix = " and a new one was started.";
  ASSERT_TRUE(said.starts_with(prefix) && said.ends_with(suffix)) << said;
  const fs::path aside = said.substr(prefix.size(), said.size() - prefix.size() - suffix.size());
  EXPECT_EQ(aside.parent_path(), share_);
  EXPECT_EQ(state_test_read(aside), "{ not json");

  h_.app.dialogs.error.reset();
  review::tracker(h_.app).upsert(tk::Tracked::from_meta(meta_, tk::Role::Participant));
  review::save_tracker(h_.app);
  EXPECT_FALSE(h_.app.dialogs.error);
  EXPECT_EQ(tk::Tracker::load(share_).tracker.reviews.size(), 1u);
  EXPECT_EQ(state_test_read(aside), "{ not json");
}

TEST_F(ReviewServices, ATrackerThatCannotBeSavedIsSaidInTheErrorDialog) {
  review::tracker(h_.app).upsert(tk::Tracked::from_meta(meta_, tk::Role::Participant));
  fs::remove_all(share_);
  state_test_write(share_, "a file where the sharing folder should be");
  review::save_tracker(h_.app);
  ASSERT_TRUE(h_.app.dialogs.error);
  EXPECT_TRUE(h_.app.dialogs.error->starts_with("The review tracker could not be saved: ")) << *h_.app.dialogs.error;
  EXPECT_EQ(review::tracker(h_.app).reviews.size(), 1u) << "the tracker in memory keeps the change";
}

TEST_F(ReviewServices, TheFolderOfATrackedReviewMustStillHoldItsData) {
  auto tracked = tk::Tracked::from_meta(meta_, tk::Role::Initiator);
  tracked.folder = base_ / "shared";
  review::tracker(h_.app).upsert(tracked);
  auto other = tk::Tracked::from_meta(rv::ReviewMeta::make(rv::Kind::Shared, "Other", meta_.initiator, {}, {}),
                                      tk::Role::Initiator);
  other.folder.reset();
  review::tracker(h_.app).upsert(other);

  const auto found = review::folder_of(h_.app, meta_.id);
  ASSERT_TRUE(found);
  EXPECT_EQ(found->review_dir(), folder_.review_dir());
  EXPECT_FALSE(review::folder_of(h_.app, other.id)) << "no folder recorded";
  EXPECT_FALSE(review::folder_of(h_.app, "0123456789abcdef")) << "not tracked";
  fs::remove_all(folder_.review_dir());
  EXPECT_FALSE(review::folder_of(h_.app, meta_.id)) << "the recorded folder no longer holds the review";
}

TEST_F(ReviewServices, AutosaveWritesOnlyPrivateCopiesAndSaysWhenItCannot) {
  // Outside the private folder: never saved, also when modified.
  auto& outside = open_copy(base_ / "elsewhere" / "plan_review.pdf");
  const std::string before = state_test_read(*outside.path);
  ASSERT_TRUE(outside.apply_edit(with_square(*outside.doc)));
  review::autosave(h_.app, outside.id);
  EXPECT_TRUE(outside.modified);
  EXPECT_EQ(state_test_read(*outside.path), before);

  auto& own = open_copy(share_ / "reviews" / meta_.id / "plan_review.pdf");
  ASSERT_TRUE(own.apply_edit(with_square(*own.doc)));
  // The window's thread only starts the write: the file and the tab wait for the job, and
  // what follows the save waits with them.
  h_.app.jobs.start_thread = &tirven::fakes::hold_body;
  bool followed = false;
  EXPECT_TRUE(review::autosave(h_.app, own.id, [&](tirven::app::QuorselApp&) { followed = own.modified == false; }));
  EXPECT_EQ(rv::review_comments(fx::must_open(fx::read_file(*own.path))).size(), 0u);
  EXPECT_TRUE(own.modified);
  EXPECT_TRUE(h_.app.saving(own));
  EXPECT_FALSE(followed);
  // A second write of the same tab would race the first for the file.
  EXPECT_FALSE(review::autosave(h_.app, own.id));
  EXPECT_EQ(h_.app.status.text.value_or(""), "Your review copy could not be saved: The document is still being saved.");
  tirven::fakes::held_body()();
  h_.app.jobs.start_thread = &tirven::jobs::start_detached_thread;
  settle();
  EXPECT_TRUE(followed);
  EXPECT_FALSE(own.modified);
  EXPECT_FALSE(h_.app.saving(own));
  EXPECT_EQ(rv::review_comments(fx::must_open(fx::read_file(*own.path))).size(), 1u);

  // Its folder gone: the merged comments stay in the open document, and the status says so.
  ASSERT_TRUE(own.apply_edit(with_square(*own.doc, 300)));
  fs::remove_all(share_ / "reviews");
  state_test_write(share_ / "reviews", "not a folder");
  followed = false;
  review::autosave(h_.app, own.id, [&](tirven::app::QuorselApp&) { followed = true; });
  settle();
  EXPECT_FALSE(followed);
  EXPECT_TRUE(own.modified);
  EXPECT_TRUE(h_.app.status.text.value_or("").starts_with("Your review copy could not be saved: ")) << h_.app.status.text.value_or("");
}

TEST_F(ReviewServices, CheckingRefusesWhatIsNoSharedReviewAndEndedOnesOnceAnswered) {
  auto& t = open_copy(base_ / "in" / "plan_review.pdf");
  struct Case {
    const char* what;
    void (*arrange)(review::ReviewTab&);
    const char* error;  // none: a check starts
  };
  const Case cases[] = {
      {"e-mail review", [](review::ReviewTab& r) { r.meta.kind = rv::Kind::Email; },
       "Checking for new comments is for shared reviews. In an e-mail review, merge the copies reviewers send back "
       "(Share > Merge Comments from Files)."},
      {"no folder", [](review::ReviewTab& r) { r.folder.reset(); },
       "The review folder cannot be found. Use Locate Review Folder in the review bar."},
      {"ended, answered, deadline in review.json",
       [](review::ReviewTab& r) {
         r.info = rv::FolderInfo::from_meta(r.meta);
         r.info->status = rv::Status::Ended;
         r.info->deadline = "2020-01-02T03:04:00Z";
         r.meta.deadline = "2019-05-05T05:05:00Z";
         r.result_seen = true;
       },
       "This review has ended (deadline 2020-01-02 03:04); there are no new comments to receive."},
      {"past deadline of the document, answered",
       [](review::ReviewTab& r) {
         r.meta.deadline = " 2021-07-08T09:10:00Z ";
         r.result_seen = true;
       },
       "This review has ended (deadline 2021-07-08 09:10); there are no new comments to receive."},
      {"ended without deadline, answered",
       [](review::ReviewTab& r) {
         r.info = rv::FolderInfo::from_meta(r.meta);
         r.info->status = rv::Status::Ended;
         r.result_seen = true;
       },
       "This review has ended; there are no new comments to receive."},
      {"ended but never answered", [](review::ReviewTab& r) { r.meta.deadline = "2020-01-01T00:00:00Z"; }, nullptr},
      {"deadline that does not parse, answered",
       [](review::ReviewTab& r) {
         r.meta.deadline = "next Friday";
         r.result_seen = true;
       },
       nullptr},
  };
  const review::ReviewTab original = [&] {
    review::ReviewTab copy;
    copy.meta = rt(t).meta;
    copy.folder = rt(t).folder;
    copy.participant = true;
    return copy;
  }();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    review::ReviewTab r;
    r.meta = original.meta;
    r.folder = original.folder;
    c.arrange(r);
    tirven::share::state(h_.app).review.tabs.insert_or_assign(t.id, std::move(r));
    const auto done = review::check_now(h_.app, t.id);
    if (c.error) {
      ASSERT_FALSE(done);
      EXPECT_EQ(done.error(), c.error);
      EXPECT_FALSE(rt(t).check);
    } else {
      EXPECT_TRUE(done);
      EXPECT_TRUE(rt(t).check);
      settle();
    }
  }
  EXPECT_EQ(review::check_now(h_.app, 987654321).error(), "This document is not part of a shared review.");
}

TEST_F(ReviewServices, ASecondCheckWhileOneRunsStartsNothing) {
  auto& t = open_copy(base_ / "in" / "plan_review.pdf");
  h_.kit.now = 42;
  const long busy = quorsel_share::task::BUSY.load();
  ASSERT_TRUE(review::check_now(h_.app, t.id));
  ASSERT_TRUE(review::check_now(h_.app, t.id));
  review::start_check(h_.app, t.id, false);
  EXPECT_LE(quorsel_share::task::BUSY.load(), busy + 1);
  EXPECT_EQ(rt(t).last_check, 42);
  EXPECT_TRUE(rt(t).check->manual);
  settle();
  EXPECT_TRUE(rt(t).result_seen);
  EXPECT_EQ(h_.app.status.text.value_or(""), "No new comments");
}

// A review tab forgotten while its check runs gives back its share of the busy count at once;
// the late answer goes nowhere.
TEST_F(ReviewServices, ForgettingATabWhoseCheckRunsEndsItsShareOfTheBusyCount) {
  auto& t = open_copy(base_ / "in" / "plan_review.pdf");
  const long before = quorsel_share::task::BUSY.load();
  review::start_check(h_.app, t.id, true);
  EXPECT_EQ(quorsel_share::task::BUSY.load(), before + 1);
  EXPECT_TRUE(review::pending(h_.app));
  tirven::share::state(h_.app).review.tabs.erase(t.id);
  EXPECT_EQ(quorsel_share::task::BUSY.load(), before);
  EXPECT_FALSE(review::pending(h_.app));
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_EQ(quorsel_share::task::BUSY.load(), before);
  EXPECT_FALSE(h_.app.dialogs.error);
}

TEST_F(ReviewServices, AVanishedReviewFolderIsAProblemAndAnErrorOnlyWhenAskedFor) {
  auto& t = open_copy(base_ / "in" / "plan_review.pdf");
  fs::remove_all(folder_.review_dir());
  const std::string expected_start = "The review folder " + (base_ / "shared").string() + " could not be read: ";
  for (const bool manual : {false, true}) {
    SCOPED_TRACE(manual);
    h_.app.dialogs.error.reset();
    rt(t).result_seen = false;
    review::start_check(h_.app, t.id, manual);
    settle();
    ASSERT_EQ(rt(t).problems.size(), 1u);
    EXPECT_TRUE(rt(t).problems[0].starts_with(expected_start)) << rt(t).problems[0];
    EXPECT_TRUE(rt(t).result_seen);
    EXPECT_EQ(h_.app.dialogs.error.has_value(), manual);
    if (manual) {
      EXPECT_EQ(*h_.app.dialogs.error, rt(t).problems[0]);
    }
  }
}

TEST_F(ReviewServices, AnAnswerForAClosedTabChangesNothingButItsRecord) {
  review::tracker(h_.app).upsert(tk::Tracked::from_meta(meta_, tk::Role::Participant));
  review::ReviewTab r;
  r.meta = meta_;
  r.folder = folder_;
  const std::uint64_t gone = 55555;
  tirven::share::state(h_.app).review.tabs.insert_or_assign(gone, std::move(r));
  review::CheckResult result;
  result.info = folder_.read_info().value();
  review::apply_check(h_.app, gone, result);
  const auto& after = tirven::share::state(h_.app).review.tabs.at(gone);
  EXPECT_TRUE(after.result_seen);
  EXPECT_TRUE(after.info);
  EXPECT_FALSE(review::tracker(h_.app).reviews.at(0).last_checked) << "the tracker is not touched";
  EXPECT_FALSE(h_.app.dialogs.error);
}

// reviews.json is written again only when a check changes what it holds, not for the time of
// each check (a review is checked every few seconds); the time goes out with the next change.
TEST_F(ReviewServices, OnlyAChecksNewsRewritesTheTracker) {
  auto& t = open_copy(base_ / "in" / "plan_review.pdf");
  const std::uint64_t id = t.id;
  review::tracker(h_.app).upsert(tk::Tracked::from_meta(meta_, tk::Role::Participant));
  review::save_tracker(h_.app);
  const fs::path file = share_ / "reviews.json";
  // Every write replaces the file, so a rewrite shows as another file.
  auto identity = [&] {
    struct stat st{};
    return ::stat(file.c_str(), &st) == 0 ? st.st_ino : 0;
  };
  struct Step {
    const char* what;
    std::optional<std::string> deadline;
    bool written;
  };
  for (const Step& step : {Step{"a check that finds nothing new", std::nullopt, false},
                           Step{"a new deadline", "2099-01-01T00:00:00Z", true},
                           Step{"the same again", "2099-01-01T00:00:00Z", false},
                           Step{"the deadline taken back", std::nullopt, true}}) {
    const auto before = identity();
    ASSERT_NE(before, 0u);
    review::CheckResult result;
    result.info = folder_.read_info().value();
    result.info->deadline = step.deadline;
    review::apply_check(h_.app, id, result);
    const auto& tracked = review::tracker(h_.app).reviews.at(0);
    ASSERT_TRUE(tracked.last_checked) << step.what;
    EXPECT_EQ(identity() != before, step.written) << step.what;
    const auto on_disk = tk::Tracker::load(share_).tracker;
    ASSERT_EQ(on_disk.reviews.size(), 1u);
    EXPECT_EQ(on_disk.reviews[0].deadline, step.deadline) << step.what;
    if (step.written) {
      EXPECT_EQ(on_disk.reviews[0].last_checked, tracked.last_checked) << step.what;
    }
  }
  EXPECT_FALSE(h_.app.dialogs.error);
  settle();
}

// The check a review runs every few seconds reads and merges nothing while neither the folder
// nor the document changed since the last one; a change to either, or a check the user asks
// for, reads the folder again. A deadline set only in memory shows what was read.
TEST_F(ReviewServices, AChecksReadingIsSkippedWhileNothingChanged) {
  auto& t = open_copy(base_ / "in" / "plan_review.pdf");
  const std::uint64_t id = t.id;
  const std::optional<std::string> in_memory = "1999-01-01T00:00:00Z";
  const std::optional<std::string> in_folder = "2098-01-01T00:00:00Z";
  auto info_with = [&](std::optional<std::string> deadline) {
    auto info = folder_.read_info().value();
    info.deadline = std::move(deadline);
    ASSERT_TRUE(folder_.write_info(info));
  };
  struct Step {
    const char* what;
    std::function<void()> change;
    bool manual;
    std::optional<std::string> deadline_after;
  };
  const Step steps[] = {
      {"the first check", [] {}, false, std::nullopt},
      {"nothing changed", [] {}, false, in_memory},
      {"review.json written", [&] { info_with(in_folder); }, false, in_folder},
      {"nothing changed again", [] {}, false, in_memory},
      {"a comments file added", [&] {
         fs::create_directories(folder_.comments_dir());
         state_test_write(folder_.comments_dir() / "someone.xfdf", "not a comment file");
       }, false, in_folder},
      {"the document changed", [&] { ASSERT_TRUE(h_.app.tab_by_id(id)->apply_edit(with_square(*h_.app.tab_by_id(id)->doc))); },
       false, in_folder},
      {"asked for", [] {}, true, in_folder},
  };
  for (const Step& step : steps) {
    step.change();
    if (auto& info = rt(*h_.app.tab_by_id(id)).info) info->deadline = in_memory;
    review::start_check(h_.app, id, step.manual);
    settle();
    ASSERT_TRUE(rt(*h_.app.tab_by_id(id)).info) << step.what;
    EXPECT_EQ(rt(*h_.app.tab_by_id(id)).info->deadline, step.deadline_after) << step.what;
  }
}

TEST_F(ReviewServices, PublishingRefusesBeforeAnythingStarts) {
  auto& t = open_copy(base_ / "in" / "plan_review.pdf");
  struct Case {
    const char* what;
    void (*arrange)(review::ReviewTab&, tirven::app::QuorselApp&);
    const char* error;
  };
  const Case cases[] = {
      {"e-mail review", [](review::ReviewTab& r, tirven::app::QuorselApp&) { r.meta.kind = rv::Kind::Email; },
       "Publishing is for shared reviews. In an e-mail review, use Send Comments to Initiator."},
      {"ended in review.json",
       [](review::ReviewTab& r, tirven::app::QuorselApp&) {
         r.info = rv::FolderInfo::from_meta(r.meta);
         r.info->status = rv::Status::Ended;
       },
       "This review has ended; comments can no longer be published."},
      {"deadline reached now", [](review::ReviewTab& r, tirven::app::QuorselApp&) { r.meta.deadline = quorsel_share::util::now_rfc3339(); },
       "This review has ended; comments can no longer be published."},
      {"no folder", [](review::ReviewTab& r, tirven::app::QuorselApp&) { r.folder.reset(); },
       "The review folder cannot be found. Use Locate Review Folder in the review bar."},
      {"no name", [](review::ReviewTab&, tirven::app::QuorselApp& a) { a.prefs.author = "  "; },
       "Set your name in Preferences (Identity) first; reviewers see it with your comments."},
  };
  const auto meta = rt(t).meta;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    h_.app.prefs.author = "Bob Roe";
    review::ReviewTab r;
    r.meta = meta;
    r.folder = folder_;
    c.arrange(r, h_.app);
    tirven::share::state(h_.app).review.tabs.insert_or_assign(t.id, std::move(r));
    const auto done = review::publish(h_.app, t.id);
    ASSERT_FALSE(done);
    EXPECT_EQ(done.error(), c.error);
    EXPECT_FALSE(rt(t).publish);
  }
  h_.app.prefs.author = "Bob Roe";
  EXPECT_EQ(review::publish(h_.app, 987654321).error(), "This document is not part of a shared review.");
  EXPECT_FALSE(fs::exists(folder_.file_of(review::me(h_.app))));

  // While one publication runs, another does nothing and is no error.
  review::ReviewTab r;
  r.meta = meta;
  r.folder = folder_;
  tirven::share::state(h_.app).review.tabs.insert_or_assign(t.id, std::move(r));
  ASSERT_TRUE(review::publish(h_.app, t.id));
  ASSERT_TRUE(rt(t).publish);
  const auto signature = rt(t).published_signature;
  ASSERT_TRUE(t.apply_edit(with_square(*t.doc)));
  EXPECT_TRUE(review::publish(h_.app, t.id));
  EXPECT_EQ(rt(t).published_signature, signature);
  settle();
  EXPECT_EQ(h_.app.status.text.value_or(""), "Published 0 comment(s) to the review folder");
}

TEST_F(ReviewServices, SendingCommentsIsForReviewersOfAnOpenEmailReview) {
  auto& t = open_copy(base_ / "in" / "plan_review.pdf", rv::Kind::Email);
  struct Case {
    const char* what;
    void (*arrange)(review::ReviewTab&, tirven::app::QuorselApp&);
    const char* error;
  };
  const Case cases[] = {
      {"shared review", [](review::ReviewTab& r, tirven::app::QuorselApp&) { r.meta.kind = rv::Kind::Shared; },
       "Send Comments is for reviewers of an e-mail review."},
      {"the initiator", [](review::ReviewTab& r, tirven::app::QuorselApp&) { r.participant = false; },
       "Send Comments is for reviewers of an e-mail review."},
      {"deadline passed", [](review::ReviewTab& r, tirven::app::QuorselApp&) { r.meta.deadline = "2001-01-01T00:00:00Z"; },
       "The deadline of this review has passed."},
      {"no name", [](review::ReviewTab&, tirven::app::QuorselApp& a) { a.prefs.author.clear(); },
       "Set your name in Preferences (Identity) first; the initiator sees it with your comments."},
  };
  const auto meta = rt(t).meta;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    h_.app.prefs.author = "Bob Roe";
    review::ReviewTab r;
    r.meta = meta;
    r.participant = true;
    c.arrange(r, h_.app);
    tirven::share::state(h_.app).review.tabs.insert_or_assign(t.id, std::move(r));
    const auto done = review::send_comments(h_.app, t.id);
    ASSERT_FALSE(done);
    EXPECT_EQ(done.error(), c.error);
  }
  EXPECT_EQ(review::send_comments(h_.app, 987654321).error(), "This document is not part of an e-mail review.");
  EXPECT_FALSE(fs::exists(share_ / "reviews")) << "no returned copy was written";
  EXPECT_FALSE(fs::exists(base_ / "outbox"));
}

TEST_F(ReviewServices, EndingAnEmailReviewChangesOnlyTheTracker) {
  auto meta = meta_;
  meta.kind = rv::Kind::Email;
  meta.id = "00112233445566ff";
  review::tracker(h_.app).upsert(tk::Tracked::from_meta(meta, tk::Role::Initiator));
  ASSERT_TRUE(review::end_review(h_.app, meta.id));
  EXPECT_EQ(tk::Tracker::load(share_).tracker.reviews.at(0).status, rv::Status::Ended);
  EXPECT_EQ(folder_.read_info()->status, rv::Status::Active) << "another review's folder is not touched";
}

TEST_F(ReviewServices, EndingASharedReviewWhoseFolderCannotBeReadChangesNothing) {
  auto tracked = tk::Tracked::from_meta(meta_, tk::Role::Initiator);
  tracked.folder = base_ / "shared";
  review::tracker(h_.app).upsert(tracked);
  state_test_write(folder_.info_path(), "{}");
  const auto done = review::end_review(h_.app, meta_.id);
  ASSERT_FALSE(done);
  EXPECT_TRUE(done.error().starts_with("The review folder could not be read: ")) << done.error();
  EXPECT_EQ(review::tracker(h_.app).reviews.at(0).status, rv::Status::Active);
}

TEST_F(ReviewServices, TheTrackerWindowShowingAReviewReadsItsFolderAgainWhenItEnds) {
  auto tracked = tk::Tracked::from_meta(meta_, tk::Role::Initiator);
  tracked.folder = base_ / "shared";
  review::tracker(h_.app).upsert(tracked);
  auto& window = tirven::share::state(h_.app).tracker;
  const auto wait = [&] {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (window.task && std::chrono::steady_clock::now() < until) {
      tirven::share::tracker::poll(h_.app);
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
  };
  // Hidden, it reads nothing.
  window.selected = meta_.id;
  ASSERT_TRUE(review::end_review(h_.app, meta_.id));
  EXPECT_FALSE(window.task);

  window.visible = true;
  ASSERT_TRUE(review::change_deadline(h_.app, meta_.id, "2099-01-01T00:00:00Z"));
  ASSERT_TRUE(window.task);
  wait();
  ASSERT_TRUE(window.info);
  EXPECT_EQ(window.info->first, meta_.id);
  ASSERT_TRUE(window.info->second) << window.info->second.error();
  EXPECT_EQ(window.info->second->first.deadline, "2099-01-01T00:00:00Z");
  EXPECT_EQ(window.info->second->second.front().person, meta_.initiator);

  fs::remove(folder_.info_path());
  tirven::share::tracker::refresh(h_.app);
  wait();
  ASSERT_TRUE(window.info);
  ASSERT_FALSE(window.info->second);
  EXPECT_TRUE(window.info->second.error().starts_with("The review folder " + (base_ / "shared").string() +
                                                      " could not be read: "))
      << window.info->second.error();
}

TEST_F(ReviewServices, TrackedReviewsOpenAndWriteToTheirPeople) {
  auto tracked = tk::Tracked::from_meta(meta_, tk::Role::Participant);
  tracked.participants = {Person::make("Bob Roe", "bob@example.org"), Person::make("Cat", "cat@example.org"),
                          Person::make("Cat", "cat@example.org"), Person::make("Dan", "")};
  tracked.document = base_ / "missing.pdf";
  review::tracker(h_.app).upsert(tracked);
  EXPECT_EQ(review::open_review(h_.app, meta_.id).error(), "The review document is no longer where it was.");
  EXPECT_EQ(review::open_review(h_.app, "ffffffffffffffff").error(), "The review is not in the tracker.");
  EXPECT_EQ(review::email_participants(h_.app, "ffffffffffffffff").error(), "The review is not in the tracker.");

  ASSERT_TRUE(review::email_participants(h_.app, meta_.id));
  EXPECT_TRUE(h_.app.status.text.value_or("").starts_with("Message saved as ")) << h_.app.status.text.value_or("");
  fs::path eml;
  for (const auto& e : fs::directory_iterator(base_ / "outbox")) eml = e.path();
  const auto text = state_test_read(eml);
  EXPECT_NE(text.find("To: cat@example.org, ann@example.org\r\n"), std::string::npos) << text;
  EXPECT_NE(text.find("Subject: Review of Plan\r\n"), std::string::npos) << text;

  fx::TempFile file("tracked.pdf");
  std::ofstream(file.path(), std::ios::binary) << state_test_read(folder_.root / "plan_review.pdf");
  review::tracker(h_.app).get_mut(meta_.id)->document = file.path();
  ASSERT_TRUE(review::open_review(h_.app, meta_.id));
  ASSERT_NE(h_.app.active_tab(), nullptr);
  EXPECT_EQ(h_.app.active_tab()->path, file.path());
}

TEST_F(ReviewServices, AnArchiveCopyKeepsTheCommentsAndDropsTheReview) {
  EXPECT_EQ(review::archive(h_.app, base_ / "a.pdf").error(), "Open a document first.");
  auto& t = open_copy(base_ / "in" / "plan_review.pdf");
  ASSERT_TRUE(t.apply_edit(with_square(*t.doc)));
  const fs::path out = base_ / "archive.pdf";
  ASSERT_TRUE(review::archive(h_.app, out));
  EXPECT_EQ(h_.app.status.text.value_or(""), "Saved an archive copy with all comments: " + out.string());
  EXPECT_EQ(std::system(("qpdf --check '" + out.string() + "' > /dev/null 2>&1").c_str()), 0);
  const auto doc = fx::must_open(fx::read_file(out));
  EXPECT_FALSE(rv::read_meta(doc));
  EXPECT_EQ(rv::review_comments(doc).size(), 1u);
  EXPECT_TRUE(t.modified) << "the open document is unchanged";
  const auto refused = review::archive(h_.app, base_ / "no" / "such" / "folder" / "a.pdf");
  ASSERT_FALSE(refused);
  EXPECT_TRUE(refused.error().starts_with("The archive copy could not be saved: ")) << refused.error();
}

}  // namespace
