// The review driver as each frame runs it, on real review copies and folders: how an opened
// review document is registered (and what that does to the tracker), the automatic checks and
// the repaint delay, publishing after a save, the attention request, the tool lock on ended
// reviews; the bar's texts and clicks, the dialogs' confirmations, the tracker window's rows,
// and the "share:" script words with "idle".

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "app/shell/commands/rows.h"
#include "app/share/review/review_bar.h"
#include "app/share/review/review_frame.h"
#include "app/share/review/review_ops.h"
#include "app/share/review/review_state.h"
#include "app/share/review/review_tracker.h"
#include "app/share/cloud/share.h"
#include "app/document/tabs/app.h"
#include "app/document/tabs/tab.h"
#include "fakes.h"
#include "pdf_fixture.h"
#include "share/review/comments.h"
#include "share/review/folder.h"
#include "share/review/meta.h"
#include "share/review/tracker.h"
#include "share/util/task.h"
#include "share/util/util.h"

namespace {

namespace fs = std::filesystem;
namespace review = tirven::share::review;
namespace trk = tirven::share::tracker;
namespace rv = quorsel_share::review;
namespace tk = quorsel_share::tracker;
namespace fx = quorsel_core::testing;
namespace tools = tirven::tools;
using tirven::fakes::AppHarness;
using tirven::fakes::with_square;
using rv::Person;

std::string drv_read(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void drv_write(const fs::path& path, const std::vector<std::uint8_t>& bytes) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// TZ=UTC for the test, as it was afterwards.
struct DrvUtc {
  std::optional<std::string> was;
  DrvUtc() {
    if (const char* tz = std::getenv("TZ")) was = tz;
    ::setenv("TZ", "UTC", 1);
    ::tzset();
  }
  ~DrvUtc() {
    if (was) ::setenv("TZ", was->c_str(), 1);
    else ::unsetenv("TZ");
    ::tzset();
  }
};

struct DrvWho {
  Person person;
  fs::path share;
  std::unique_ptr<AppHarness> h = std::make_unique<AppHarness>();
  tirven::app::QuorselApp& app() { return h->app; }
};

class ReviewDriver : public ::testing::Test {
 protected:
  void SetUp() override {
    base_ = fs::temp_directory_path() / ("review-driver-" + quorsel_share::util::random_hex(6));
    shared_ = base_ / "shared";
    fs::create_directories(shared_);
    ::setenv("QUORSEL_MAIL_OUTBOX", (base_ / "outbox").c_str(), 1);
    ::unsetenv("QUORSEL_REVIEW_CHECK_SECS");
    ann_.person = Person::make("Ann Lee", "ann@example.org");
    bob_.person = Person::make("Bob Roe", "bob@example.org");
    for (auto* p : {&ann_, &bob_}) {
      p->share = base_ / ("share-" + p->person.name.substr(0, 3));
      p->app().prefs.author = p->person.name;
      p->app().prefs.email = p->person.email;
    }
  }
  void TearDown() override {
    ::unsetenv("QUORSEL_MAIL_OUTBOX");
    ::unsetenv("QUORSEL_SHARE_DIR");
    ::unsetenv("QUORSEL_REVIEW_CHECK_SECS");
    std::error_code ec;
    fs::remove_all(base_, ec);
  }

  tirven::app::QuorselApp& as(DrvWho& p) {
    ::setenv("QUORSEL_SHARE_DIR", p.share.c_str(), 1);
    return p.app();
  }

  // A review copy of a one-page document with Ann as initiator and Bob invited.
  rv::ReviewMeta meta_of(rv::Kind kind) {
    auto meta = rv::ReviewMeta::make(kind, "Plan", ann_.person, {bob_.person}, std::nullopt);
    meta.document = "plan_review.pdf";
    return meta;
  }
  std::vector<std::uint8_t> copy_of(rv::ReviewMeta& meta) {
    auto doc = quorsel_core::document::Document::from_bytes(fx::page_document(1).bytes());
    auto bytes = rv::make_review_copy(*doc, meta);
    EXPECT_TRUE(bytes);
    return bytes ? *bytes : std::vector<std::uint8_t>{};
  }
  // A shared review as the start job leaves it: the shared copy beside review-<id>.
  fs::path shared_review(rv::ReviewMeta& meta) {
    meta.folder = shared_;
    const auto bytes = copy_of(meta);
    auto made = rv::SharedFolder{shared_, meta.id}.create(rv::FolderInfo::from_meta(meta), bytes);
    EXPECT_TRUE(made);
    return made ? *made : fs::path();
  }

  tirven::tab::Tab* tab_at(DrvWho& p, const fs::path& path) {
    for (auto& t : p.app().tabs)
      if (t.path && fs::equivalent(*t.path, path)) return &t;
    return nullptr;
  }
  review::ReviewTab* rt_of(DrvWho& p, const tirven::tab::Tab* t) {
    if (!t) return nullptr;
    auto& tabs = tirven::share::state(p.app()).review.tabs;
    auto it = tabs.find(t->id);
    return it == tabs.end() ? nullptr : &it->second;
  }
  const tk::Tracked* tracked(DrvWho& p, const std::string& id) { return review::tracker(p.app()).get_mut(id); }

  // Frames until no check, publication or job runs (a hang bound only); a frame takes in the
  // outcomes of jobs (a private copy's write) before the review's work, as the window's does.
  void settle(DrvWho& p) {
    auto& app = p.app();
    const auto frame = [&] {
      tirven::jobs::poll(nullptr, app, app.jobs, tirven::jobs::OutputOpener<tirven::app::QuorselApp>{});
      review::drive(app);
    };
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    do {
      frame();
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    } while ((review::pending(app) || quorsel_share::task::BUSY.load() > 0 || app.jobs.any_unsettled()) &&
             std::chrono::steady_clock::now() < until);
    frame();
  }

  DrvUtc utc_;
  fs::path base_, shared_;
  DrvWho ann_, bob_;
};

TEST(ReviewDriverTimes, CheckIntervalAndRepaintDelay) {
  const double inf = std::numeric_limits<double>::infinity();
  struct Row {
    const char* text;
    double interval;
    long long delay_ms;
  } rows[] = {
      {"30", 30, 30000},  {"5", 5, 5000},    {"0.5", 0.5, 1000}, {nullptr, 120, 30000}, {"nan", 120, 30000},
      {"inf", inf, 30000}, {"0", 0, 1000},   {"-3", -3, 1000},   {"+2", 2, 2000},       {"1e1", 10, 10000},
      {"", 120, 30000},   {" 5", 120, 30000}, {"5 ", 120, 30000}, {"5s", 120, 30000},    {"++1", 120, 30000},
      {"0x10", 120, 30000}, {"infinity", inf, 30000},
  };
  for (const auto& r : rows) {
    const std::string shown = r.text ? r.text : "(unset)";
    EXPECT_EQ(review::check_interval(r.text), r.interval) << shown;
    EXPECT_EQ(review::repaint_delay(review::check_interval(r.text)).count(), r.delay_ms) << shown;
  }
}

TEST(ReviewDriverTools, OnlyCommentingToolsAreLocked) {
  using T = tools::Tool;
  const std::vector<T> free{T::Select, T::Hand, T::MarqueeZoom, T::Snapshot, T::Loupe, T::Eraser, T::RecordAudio, T::Link};
  for (std::size_t i = 0; i < tools::kToolCount; ++i) {
    const auto tool = static_cast<T>(i);
    if (tool == T::CommentTool) continue;
    const bool expected = std::find(free.begin(), free.end(), tool) == free.end();
    EXPECT_EQ(review::is_commenting(tool, tools::CommentKind::SelectComments), expected) << tools::word(tool);
  }
  using K = tools::CommentKind;
  for (auto [kind, expected] : {std::pair{K::AreaHighlight, true}, {K::TickMark, true}, {K::SelectComments, false},
                                {K::ImageAnnotation, false}, {K::Calibrate, false}, {K::PickNumbers, false}})
    EXPECT_EQ(review::is_commenting(T::CommentTool, kind), expected) << static_cast<int>(kind);
}

// Rule 3: Bob opens the shared copy itself; he is moved to his private copy, which the tracker
// points at, and a later open of the shared copy reuses that copy with his comments.
TEST_F(ReviewDriver, OpeningTheSharedCopyMovesToAPrivateCopy) {
  auto meta = meta_of(rv::Kind::Shared);
  const fs::path shared_copy = shared_review(meta);
  auto& app = as(bob_);
  app.open_path(shared_copy);
  ASSERT_EQ(app.tabs.size(), 1u);
  review::drive(app);
  const fs::path own = bob_.share / "reviews" / meta.id / "plan_review.pdf";
  ASSERT_TRUE(fs::exists(own)) << app.dialogs.error.value_or("");
  ASSERT_EQ(app.tabs.size(), 1u);
  auto* t = tab_at(bob_, own);
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(rt_of(bob_, t), nullptr);  // registered when examined in the next frame
  const auto* record = tracked(bob_, meta.id);
  ASSERT_NE(record, nullptr);
  EXPECT_EQ(record->role, tk::Role::Participant);
  EXPECT_EQ(record->folder, shared_);
  EXPECT_EQ(record->document, own);
  review::drive(app);
  auto* rt = rt_of(bob_, t);
  ASSERT_NE(rt, nullptr);
  ASSERT_TRUE(rt->folder);
  EXPECT_EQ(rt->folder->root, shared_);
  EXPECT_TRUE(rt->participant);
  EXPECT_TRUE(rt->check);  // the first check starts in the frame of the registration
  settle(bob_);

  ASSERT_TRUE(t->apply_edit(with_square(*t->doc)));
  ASSERT_TRUE(t->save_checked(std::nullopt, false));
  const std::string with_comment = drv_read(own);
  app.close_tab(0, true);
  app.open_path(shared_copy);
  review::drive(app);
  EXPECT_EQ(drv_read(own), with_comment);
  t = tab_at(bob_, own);
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(rv::review_comments(*t->doc).size(), 1u);
}

TEST_F(ReviewDriver, APrivateCopyThatCannotBeMadeLeavesTheSharedCopyOpen) {
  auto meta = meta_of(rv::Kind::Shared);
  const fs::path shared_copy = shared_review(meta);
  auto& app = as(bob_);
  drv_write(bob_.share / "reviews", {'x'});  // a file where the folder would go
  app.open_path(shared_copy);
  review::drive(app);
  EXPECT_TRUE(app.dialogs.error && app.dialogs.error->starts_with("Your copy of the review could not be made: "))
      << app.dialogs.error.value_or("");
  ASSERT_EQ(app.tabs.size(), 1u);
  EXPECT_TRUE(fs::equivalent(*app.tabs[0].path, shared_copy));
  EXPECT_EQ(rt_of(bob_, &app.tabs[0]), nullptr);
  EXPECT_EQ(tracked(bob_, meta.id), nullptr);
  app.dialogs.error.reset();
  review::drive(app);  // examined once only
  EXPECT_FALSE(app.dialogs.error);
}

// Rule 4 and the folder a copy names: it is never taken on its word.
TEST_F(ReviewDriver, AFolderNamedOnlyByTheCopyIsNotUsed) {
  auto meta = meta_of(rv::Kind::Shared);
  const fs::path shared_copy = shared_review(meta);
  const fs::path elsewhere = base_ / "mail" / "plan_review.pdf";
  fs::create_directories(elsewhere.parent_path());
  fs::copy_file(shared_copy, elsewhere);
  auto& app = as(bob_);
  app.open_path(elsewhere);
  review::drive(app);
  auto* t = tab_at(bob_, elsewhere);
  auto* rt = rt_of(bob_, t);
  ASSERT_NE(rt, nullptr);
  EXPECT_FALSE(rt->folder);
  EXPECT_FALSE(rt->check);
  const auto* record = tracked(bob_, meta.id);
  ASSERT_NE(record, nullptr);
  EXPECT_FALSE(record->folder);
  EXPECT_EQ(record->document, elsewhere);
  const auto view = review::bar_view(*rt);
  EXPECT_EQ(view.warning, "The review folder cannot be found. This copy names " + shared_.string() + ".");
  EXPECT_TRUE(view.locate);
  EXPECT_FALSE(view.publish_check);

  // Once the user points at it, it is recorded, and the next copy finds it through the tracker.
  bob_.h->dialogs.folder_answers.push_back(shared_);
  review::carry_out(app, t->id, review::BarAction::LocateFolder);
  EXPECT_FALSE(app.dialogs.error) << *app.dialogs.error;
  ASSERT_TRUE(rt_of(bob_, t)->folder);
  EXPECT_EQ(tracked(bob_, meta.id)->folder, shared_);
  settle(bob_);
  const fs::path second = base_ / "other" / "plan_review.pdf";
  fs::create_directories(second.parent_path());
  fs::copy_file(shared_copy, second);
  app.open_path(second);
  review::drive(app);
  auto* rt2 = rt_of(bob_, tab_at(bob_, second));
  ASSERT_NE(rt2, nullptr);
  ASSERT_TRUE(rt2->folder);
  EXPECT_EQ(rt2->folder->root, shared_);
}

// Rules 1 and 2: e-mail reviews.
TEST_F(ReviewDriver, EmailCopiesRegisterByRole) {
  auto meta = meta_of(rv::Kind::Email);
  meta.folder = shared_;  // a received copy naming a folder
  const fs::path copy = base_ / "plan_review.pdf";
  drv_write(copy, copy_of(meta));
  auto returned_meta = meta;
  returned_meta.returned_by = bob_.person;
  const fs::path returned = base_ / "plan_review (Bob Roe).pdf";
  drv_write(returned, copy_of(returned_meta));

  auto& bob = as(bob_);
  bob.open_path(copy);
  review::drive(bob);
  auto* rt = rt_of(bob_, tab_at(bob_, copy));
  ASSERT_NE(rt, nullptr);
  EXPECT_TRUE(rt->participant);
  EXPECT_FALSE(rt->returned_copy);
  EXPECT_FALSE(rt->folder);
  const auto* record = tracked(bob_, meta.id);
  ASSERT_NE(record, nullptr);
  EXPECT_EQ(record->role, tk::Role::Participant);
  EXPECT_EQ(record->kind, rv::Kind::Email);
  EXPECT_EQ(record->document, copy);
  EXPECT_FALSE(record->folder);
  EXPECT_TRUE(fs::exists(bob_.share / "reviews.json"));

  auto& ann = as(ann_);
  ann.open_path(returned);
  ann.open_path(copy);
  review::drive(ann);
  auto* back = rt_of(ann_, tab_at(ann_, returned));
  auto* own = rt_of(ann_, tab_at(ann_, copy));
  ASSERT_NE(back, nullptr);
  ASSERT_NE(own, nullptr);
  EXPECT_TRUE(back->returned_copy);
  EXPECT_FALSE(own->returned_copy);
  EXPECT_FALSE(back->participant);
  EXPECT_TRUE(review::tracker(ann).reviews.empty());
  EXPECT_FALSE(fs::exists(ann_.share / "reviews.json"));
}

// Checks start on time, a save publishes once, a check that brings comments asks for the
// user's eye only while the window has no focus, and the state of a closed tab goes.
TEST_F(ReviewDriver, ChecksPublicationsAndAttention) {
  auto meta = meta_of(rv::Kind::Shared);
  const fs::path shared_copy = shared_review(meta);
  ::setenv("QUORSEL_REVIEW_CHECK_SECS", "30", 1);
  auto& app = as(bob_);
  auto& kit = bob_.h->kit;
  app.open_path(shared_copy);
  review::drive(app);
  review::drive(app);
  const std::uint64_t id = app.tabs.at(0).id;
  settle(bob_);
  auto* rt = rt_of(bob_, &app.tabs[0]);
  ASSERT_NE(rt, nullptr);
  ASSERT_TRUE(rt->result_seen);
  EXPECT_EQ(rt->last_check, 0);
  kit.now = 29.5;
  review::drive(app);
  EXPECT_FALSE(rt_of(bob_, &app.tabs[0])->check);
  kit.now = 30;
  review::drive(app);
  EXPECT_TRUE(rt_of(bob_, &app.tabs[0])->check);
  settle(bob_);
  EXPECT_EQ(rt_of(bob_, &app.tabs[0])->last_check, 30);

  // A save of a new comment publishes it; a save with the same comments does not.
  auto& t = app.tabs[0];
  ASSERT_TRUE(t.apply_edit(with_square(*t.doc)));
  review::drive(app);
  ASSERT_TRUE(t.save_checked(std::nullopt, false));
  review::drive(app);
  EXPECT_TRUE(rt_of(bob_, &t)->publish);
  settle(bob_);
  const fs::path file = rv::SharedFolder{shared_, meta.id}.file_of(bob_.person);
  ASSERT_TRUE(fs::exists(file)) << app.dialogs.error.value_or("");
  const auto written = fs::last_write_time(file);
  t.modified = true;
  review::drive(app);
  ASSERT_TRUE(t.save_checked(std::nullopt, false));
  review::drive(app);
  EXPECT_FALSE(rt_of(bob_, &t)->publish);
  EXPECT_EQ(fs::last_write_time(file), written);

  // Ann publishes into the folder; Bob's next check brings her comment while he looks away.
  auto own_meta = meta;
  auto& ann = as(ann_);
  const fs::path ann_copy = ann_.share / "reviews" / meta.id / "plan_review.pdf";
  fs::create_directories(ann_copy.parent_path());
  fs::copy_file(shared_copy, ann_copy);
  review::tracker(ann).upsert([&] {
    auto r = tk::Tracked::from_meta(own_meta, tk::Role::Initiator);
    r.document = ann_copy;
    return r;
  }());
  ann.open_path(ann_copy);
  review::drive(ann);
  settle(ann_);
  auto& at = ann.tabs.at(0);
  ASSERT_TRUE(at.apply_edit(with_square(*at.doc, 300)));
  review::drive(ann);
  ASSERT_TRUE(at.save_checked(std::nullopt, false));
  settle(ann_);
  ASSERT_EQ((rv::SharedFolder{shared_, meta.id}.read_published()->records.size()), 2u);

  as(bob_);
  kit.has_focus = false;
  kit.now = 60;
  settle(bob_);
  EXPECT_EQ(kit.attention, 1);
  EXPECT_EQ(rv::review_comments(*app.tabs[0].doc).size(), 2u);
  EXPECT_TRUE(rt_of(bob_, &app.tabs[0])->last_summary);
  EXPECT_EQ(tirven::share::state(app).review.attention_wanted, 0u);
  kit.now = 90;
  settle(bob_);
  EXPECT_EQ(kit.attention, 1);  // nothing new came

  app.close_tab(0, true);
  review::drive(app);
  EXPECT_FALSE(tirven::share::state(app).review.tabs.contains(id));
}

TEST_F(ReviewDriver, EndedSharedReviewsTakeNoCommentingTool) {
  auto meta = meta_of(rv::Kind::Shared);
  meta.deadline = "2001-01-01T00:00:00Z";
  const fs::path shared_copy = shared_review(meta);
  auto email_meta = meta_of(rv::Kind::Email);
  email_meta.deadline = "2001-01-01T00:00:00Z";
  const fs::path email_copy = base_ / "mail.pdf";
  drv_write(email_copy, copy_of(email_meta));
  auto& app = as(bob_);
  app.open_path(email_copy);
  app.open_path(shared_copy);
  review::drive(app);  // the shared copy becomes the private one
  review::drive(app);
  settle(bob_);
  ASSERT_EQ(app.tabs.size(), 2u);
  for (std::size_t i = 0; i < 2; ++i) {
    app.active = i;
    const bool shared = rt_of(bob_, &app.tabs[i])->meta.kind == rv::Kind::Shared;
    ASSERT_TRUE(rt_of(bob_, &app.tabs[i])->closed());
    app.tool = tools::Tool::Highlight;
    app.status = {};
    review::drive(app);
    EXPECT_EQ(app.tool, shared ? tools::Tool::Select : tools::Tool::Highlight) << i;
    const std::string status = app.visible_status().value_or("");
    EXPECT_EQ(status.starts_with("This review has ended, so its document takes no new comments."), shared) << status;
    app.tool = tools::Tool::Hand;
    review::drive(app);
    EXPECT_EQ(app.tool, tools::Tool::Hand);
  }
}

// ---- the bar

review::ReviewTab drv_bar_tab(rv::Kind kind, bool participant, bool returned) {
  review::ReviewTab rt;
  rt.meta.id = "0123456789abcdef";
  rt.meta.kind = kind;
  rt.meta.title = "Plan";
  rt.meta.initiator = Person::make("Ann Lee", "ann@example.org");
  rt.meta.participants = {Person::make("", "bob@example.org"), Person::make("", "cat@example.org")};
  rt.meta.deadline = "2099-01-02T03:04:00Z";
  rt.participant = participant;
  rt.returned_copy = returned;
  if (kind == rv::Kind::Shared) rt.folder = rv::SharedFolder{"/srv/review", rt.meta.id};
  return rt;
}

std::vector<std::string> drv_bar_more(const review::BarView& v) {
  std::vector<std::string> out;
  for (const auto& e : v.more) out.push_back(e.action ? e.label : "-");
  return out;
}

TEST(ReviewBarView, TextsByKindRoleAndState) {
  const DrvUtc utc;
  const std::vector<std::string> participant_more{"Tracker\u2026", "Save as Archive Copy\u2026",
                                                  "Locate Review Folder\u2026"};
  {
    auto rt = drv_bar_tab(rv::Kind::Shared, true, false);
    const auto v = review::bar_view(rt);
    EXPECT_EQ(v.role, "Shared review of \u201cPlan\u201d from Ann Lee \u00b7 deadline 2099-01-02 03:04 \u00b7 2 reviewer(s)");
    EXPECT_FALSE(v.warning);
    EXPECT_TRUE(v.publish_check && v.publish_enabled && v.check_enabled && !v.busy);
    EXPECT_EQ(drv_bar_more(v), participant_more);
  }
  {  // the deadline passed: closed, no details, no End Review for the initiator
    auto rt = drv_bar_tab(rv::Kind::Shared, false, false);
    rt.meta.deadline = "2020-05-06T07:08:00Z";
    const auto v = review::bar_view(rt);
    EXPECT_EQ(v.role, "Shared review of \u201cPlan\u201d from Ann Lee");
    EXPECT_EQ(v.warning, "This review ended on 2020-05-06 07:08. Comments can no longer be published or received.");
    EXPECT_FALSE(v.publish_check);
    EXPECT_EQ(drv_bar_more(v), (std::vector<std::string>{"Tracker\u2026", "Save as Archive Copy\u2026",
                                                     "Locate Review Folder\u2026", "-", "Change Deadline\u2026",
                                                     "Add Reviewers\u2026"}));
  }
  {  // ended in review.json with a future deadline: the ended time is named; info wins
    auto rt = drv_bar_tab(rv::Kind::Shared, true, false);
    rt.info = rv::FolderInfo::from_meta(rt.meta);
    rt.info->participants.resize(1);
    rt.info->status = rv::Status::Ended;
    rt.info->ended = "2030-01-01T10:00:00Z";
    EXPECT_EQ(review::bar_view(rt).warning,
              "This review ended on 2030-01-01 10:00. Comments can no longer be published or received.");
    rt.info->ended.reset();
    rt.info->deadline.reset();
    EXPECT_EQ(review::bar_view(rt).warning, "This review ended. Comments can no longer be published or received.");
    rt.info->status = rv::Status::Active;
    EXPECT_EQ(review::bar_view(rt).role, "Shared review of \u201cPlan\u201d from Ann Lee \u00b7 no deadline \u00b7 1 reviewer(s)");
  }
  {  // no folder, and no folder named by the copy
    auto rt = drv_bar_tab(rv::Kind::Shared, true, false);
    rt.folder.reset();
    rt.meta.deadline = "2020-01-01T00:00:00Z";
    const auto v = review::bar_view(rt);
    EXPECT_EQ(v.warning, "The review folder cannot be found.");
    EXPECT_TRUE(v.locate);
  }
  {  // a publication running; the summary and the problems of the last check
    auto rt = drv_bar_tab(rv::Kind::Shared, true, false);
    rt.publish.emplace(quorsel_share::task::Task<review::PublishOutcome>::spawn([] { return review::PublishOutcome(0); }));
    rt.last_summary = "1 new comment from Ann Lee";
    rt.problems = {"a.xfdf: bad", "b.xfdf: worse"};
    rt.meta.initiator = Person::make("", "ann@example.org");
    const auto v = review::bar_view(rt);
    EXPECT_TRUE(v.role.starts_with("Shared review of \u201cPlan\u201d from ann@example.org \u00b7"));
    EXPECT_TRUE(v.publish_check && !v.publish_enabled && v.check_enabled && v.busy);
    EXPECT_EQ(v.summary, "1 new comment from Ann Lee");
    EXPECT_EQ(v.problem, "a.xfdf: bad");
    EXPECT_EQ(v.problems, "a.xfdf: bad\nb.xfdf: worse");
    while (!rt.publish->poll()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  {  // e-mail: a returned copy that names nobody, the initiator's copy, a reviewer's copy
    auto rt = drv_bar_tab(rv::Kind::Email, false, true);
    rt.last_summary = "Merged into plan.pdf";
    auto v = review::bar_view(rt);
    EXPECT_EQ(v.role, "This copy has comments from  for your e-mail review of \u201cPlan\u201d.");
    EXPECT_TRUE(v.merge);
    EXPECT_EQ(v.returned_summary, "Merged into plan.pdf");
    EXPECT_EQ(drv_bar_more(v), (std::vector<std::string>{"Tracker\u2026", "Save as Archive Copy\u2026"}));
    rt.meta.returned_by = Person::make("", "bob@example.org");
    EXPECT_EQ(review::bar_view(rt).role, "This copy has comments from bob@example.org for your e-mail review of \u201cPlan\u201d.");

    rt = drv_bar_tab(rv::Kind::Email, false, false);
    v = review::bar_view(rt);
    EXPECT_EQ(v.role, "E-mail review of \u201cPlan\u201d from Ann Lee \u00b7 deadline 2099-01-02 03:04");
    EXPECT_EQ(v.note, "This is the copy you sent; reviewers' copies are merged into your master copy.");
    EXPECT_FALSE(v.send);
    EXPECT_EQ(drv_bar_more(v).size(), 6u);

    rt = drv_bar_tab(rv::Kind::Email, true, false);
    v = review::bar_view(rt);
    EXPECT_EQ(v.note, "Add your comments, then send them back.");
    EXPECT_TRUE(v.send);
    rt.meta.deadline = "2020-01-01T00:00:00Z";
    v = review::bar_view(rt);
    EXPECT_EQ(v.warning, "The deadline has passed.");
    EXPECT_FALSE(v.send);
  }
}

TEST_F(ReviewDriver, BarClicks) {
  auto meta = meta_of(rv::Kind::Shared);
  shared_review(meta);
  const fs::path elsewhere = base_ / "mail" / "plan_review.pdf";
  fs::create_directories(elsewhere.parent_path());
  fs::copy_file(shared_ / "plan_review.pdf", elsewhere);
  auto& app = as(ann_);
  app.open_path(elsewhere);
  review::drive(app);
  const std::uint64_t id = app.tabs.at(0).id;
  auto& files = ann_.h->dialogs;

  // A folder without this review's data is refused; a cancelled picker does nothing.
  files.folder_answers.push_back(base_);
  review::carry_out(app, id, review::BarAction::LocateFolder);
  EXPECT_EQ(files.folder_titles.back(), "Folder that holds the review copy");
  EXPECT_TRUE(app.dialogs.error && app.dialogs.error->find("does not hold this review's data") != std::string::npos)
      << app.dialogs.error.value_or("");
  app.dialogs.error.reset();
  review::carry_out(app, id, review::BarAction::LocateFolder);
  EXPECT_FALSE(app.dialogs.error);

  rt_of(ann_, &app.tabs[0])->last_summary = "2 new comments";
  review::carry_out(app, id, review::BarAction::DismissSummary);
  EXPECT_FALSE(rt_of(ann_, &app.tabs[0])->last_summary);

  review::carry_out(app, id, review::BarAction::ChangeDeadline);
  auto& rs = tirven::share::state(app).review;
  ASSERT_TRUE(rs.deadline_dialog);
  EXPECT_EQ(rs.deadline_dialog->id, meta.id);
  review::carry_out(app, id, review::BarAction::AddReviewers);
  ASSERT_TRUE(rs.reviewers_dialog);
  review::carry_out(app, id, review::BarAction::OpenTracker);
  EXPECT_TRUE(tirven::share::state(app).tracker.visible);
  EXPECT_EQ(tirven::share::state(app).tracker.selected, meta.id);

  // The tab stopped being a review document between drawing and acting.
  rs.tabs.clear();
  review::carry_out(app, id, review::BarAction::LocateFolder);
  EXPECT_EQ(app.dialogs.error, "Not a review document.");
}

// ---- dialogs

TEST_F(ReviewDriver, DialogConfirmations) {
  auto meta = meta_of(rv::Kind::Shared);
  shared_review(meta);
  auto& app = as(ann_);
  auto r = tk::Tracked::from_meta(meta, tk::Role::Initiator);
  review::tracker(app).upsert(r);
  auto& rs = tirven::share::state(app).review;

  review::ask_deadline(app, meta.id);
  ASSERT_TRUE(rs.deadline_dialog);
  EXPECT_TRUE(rs.deadline_dialog->no_deadline);
  rs.deadline_dialog->no_deadline = false;
  rs.deadline_dialog->text = "";
  review::confirm_deadline(app);
  ASSERT_TRUE(rs.deadline_dialog);
  EXPECT_EQ(rs.deadline_dialog->error, "Enter the deadline as YYYY-MM-DD HH:MM.");
  rs.deadline_dialog->text = "2031-02-03 04:05";
  review::confirm_deadline(app);
  EXPECT_FALSE(rs.deadline_dialog);
  EXPECT_FALSE(app.dialogs.error) << *app.dialogs.error;
  EXPECT_EQ(review::tracker(app).get_mut(meta.id)->deadline, "2031-02-03T04:05:00Z");
  EXPECT_EQ((rv::SharedFolder{shared_, meta.id}.read_info()->deadline), "2031-02-03T04:05:00Z");

  review::ask_reviewers(app, meta.id);
  review::confirm_reviewers(app);  // nobody new
  EXPECT_FALSE(rs.reviewers_dialog);
  EXPECT_TRUE(app.dialogs.error) << "an empty list invites nobody";

  // The start dialog: opening again drops what was typed; a refusal keeps it open.
  app.open_path(shared_ / "plan_review.pdf");
  review::open_start(app, false, nullptr);
  ASSERT_TRUE(rs.start);
  rs.start->folder = "typed";
  review::open_start(app, false, nullptr);
  EXPECT_EQ(rs.start->folder, "");
  rs.start->folder = (base_ / "missing").string();
  rs.start->reviewers = "bob@example.org";
  review::confirm_start(app);
  ASSERT_TRUE(rs.start);
  EXPECT_TRUE(rs.start->error);
  EXPECT_EQ(rs.start->reviewers, "bob@example.org");
  EXPECT_FALSE(app.jobs.any_unfinished());

  EXPECT_EQ(review::start_new(app, "ffffffffffffffff").error(), "The review is not in the tracker.");
}

// ---- the tracker window

TEST(ReviewTrackerRows, ListsAndPeople) {
  const DrvUtc utc;
  const Person ann = Person::make("Ann Lee", "ann@example.org");
  const Person bob = Person::make("", "bob@example.org");
  const Person cat = Person::make("Cat Poe", "cat@example.org");
  tk::Tracker tr;
  auto add = [&](std::string id, std::string title, tk::Role role, rv::Kind kind, std::optional<std::string> deadline) {
    tk::Tracked t;
    t.id = std::move(id);
    t.title = std::move(title);
    t.role = role;
    t.kind = kind;
    t.initiator = ann;
    t.participants = {bob, cat};
    t.deadline = std::move(deadline);
    t.created = "2026-01-01T09:00:00Z";
    tr.reviews.push_back(t);
    return &tr.reviews.back();
  };
  EXPECT_TRUE(trk::list_sections(tr, std::nullopt).sent.empty());
  add("a", "Old plan", tk::Role::Initiator, rv::Kind::Shared, "2020-01-01T00:00:00Z");
  add("b", "Joined", tk::Role::Participant, rv::Kind::Email, std::nullopt);
  add("c", "New plan", tk::Role::Initiator, rv::Kind::Email, std::nullopt);
  const auto s = trk::list_sections(tr, std::string("a"));
  ASSERT_EQ(s.sent.size(), 2u);
  EXPECT_EQ(s.sent[0].title, "New plan");
  EXPECT_EQ(s.sent[0].detail, "e-mail \u00b7 active");
  EXPECT_EQ(s.sent[1].detail, "shared \u00b7 ended");
  EXPECT_TRUE(s.sent[1].selected);
  ASSERT_EQ(s.joined.size(), 1u);
  EXPECT_EQ(s.joined[0].id, "b");

  // A past deadline with an Active status: "Deadline passed", no End Review.
  auto d = trk::details(tr.reviews[0], nullptr);
  EXPECT_EQ(d.facts[1].value, "2026-01-01 09:00 by Ann Lee <ann@example.org>");
  EXPECT_EQ(d.facts[3].value, "Deadline passed");
  EXPECT_EQ(d.facts.back().value, "\u2014");
  EXPECT_EQ(d.buttons, (std::vector<std::string>{"Open", "Refresh", "E-mail Participants", "Add Reviewers\u2026",
                                                 "Change Deadline\u2026", "Start New Review\u2026", "Remove from List"}));
  // The folder's reading: its people, and its deadline over the record's.
  rv::FolderInfo info;
  info.deadline = "2099-01-01T00:00:00Z";
  std::vector<rv::ParticipantStatus> people{{ann, "ann", std::nullopt, 0}, {bob, "bob", "2026-02-02T10:00:00Z", 3}};
  const std::pair folder{info, people};
  d = trk::details(tr.reviews[0], &folder);
  EXPECT_EQ(d.facts[3].value, "Active");
  ASSERT_EQ(d.people.size(), 2u);
  EXPECT_EQ(d.people[0].name, "Ann Lee (initiator)");
  EXPECT_EQ(d.people[0].last, "not yet");
  EXPECT_EQ(d.people[1].name, "bob@example.org");
  EXPECT_EQ(d.people[1].comments, "3");
  EXPECT_EQ(d.people[1].last, "2026-02-02 10:00");
  EXPECT_EQ(d.buttons.size(), 8u);

  // An e-mail review: returned counts, "—", "not returned", and the initiator's empty cell.
  tr.reviews[2].returned = {{Person::make("Cat", "CAT@example.org"), 4, "2026-03-03T12:00:00Z"}};
  tr.reviews[2].document = "/docs/plan.pdf";
  d = trk::details(tr.reviews[2], nullptr);
  EXPECT_EQ(d.facts[4].label, "Master copy");
  ASSERT_EQ(d.people.size(), 3u);
  EXPECT_EQ(d.people[0].comments, "\u2014");
  EXPECT_EQ(d.people[0].last, "");
  EXPECT_EQ(d.people[1].last, "not returned");
  EXPECT_EQ(d.people[2].comments, "4");
  EXPECT_EQ(d.people[2].last, "2026-03-03 12:00");
  // A participant's record: no initiator's buttons, "Your copy".
  tr.reviews[1].document = "/docs/joined.pdf";
  d = trk::details(tr.reviews[1], nullptr);
  EXPECT_EQ(d.facts[4].label, "Your copy");
  EXPECT_EQ(d.buttons, (std::vector<std::string>{"Open", "E-mail Participants", "Remove from List"}));
}

TEST_F(ReviewDriver, TrackerSelectionAndRemoval) {
  auto& app = as(ann_);
  auto& tr = review::tracker(app);
  for (auto [id, title, role] : {std::tuple{"1111111111111111", "Budget draft", tk::Role::Participant},
                                 {"2222222222222222", "Budget final", tk::Role::Participant}}) {
    tk::Tracked t;
    t.id = id;
    t.title = title;
    t.role = role;
    t.kind = rv::Kind::Email;
    tr.reviews.push_back(t);
  }
  trk::open(app);  // only joined reviews: the newest is taken
  auto& window = tirven::share::state(app).tracker;
  EXPECT_TRUE(window.visible);
  EXPECT_EQ(window.selected, "2222222222222222");
  window.visible = false;
  ASSERT_TRUE(trk::automation_select(app, "Budget"));
  EXPECT_EQ(window.selected, "1111111111111111");
  EXPECT_FALSE(window.visible);
  EXPECT_EQ(trk::automation_select(app, "budget").error(), "no tracked review titled budget");
  tr.reviews.push_back(tr.reviews[0]);  // two records of one id
  trk::act(app, "Remove from List");
  EXPECT_FALSE(window.selected);
  ASSERT_EQ(review::tracker(app).reviews.size(), 1u);
  EXPECT_EQ(review::tracker(app).reviews[0].id, "2222222222222222");
  const auto saved = tk::Tracker::load(ann_.share);
  EXPECT_EQ(saved.tracker.reviews.size(), 1u);
}

// ---- script words

TEST_F(ReviewDriver, ScriptWordsAndTheirRefusals) {
  auto& app = as(ann_);
  using Kind = tirven::share::StepAnswer::Kind;
  auto failed = [&](std::string_view step) {
    const auto a = tirven::share::automation(app, step);
    return a.kind == Kind::Failed ? a.message : "(" + std::to_string(static_cast<int>(a.kind)) + ")";
  };
  for (auto [step, text] : {std::pair{"locate:/x", "no document"}, {"reply:hi", "no document"},
                            {"status:Accepted", "no document"}, {"assert-review:none", "no document"},
                            {"merge-returned", "no document"}, {"end", "no document"},
                            {"review-set:name=x", "the review dialog is not open"},
                            {"tracker-select:none", "no tracked review titled none"},
                            {"cloud-name:x", "the cloud browser is not open"},
                            {"publish", "unknown command publish"}, {"idl", "unknown command idl"},
                            {"abcd:x", "unknown command abcd"}})
    EXPECT_EQ(failed(step), text) << step;

  app.open_path([&] {
    const fs::path p = base_ / "plain.pdf";
    drv_write(p, fx::page_document(1).bytes());
    return p;
  }());
  review::drive(app);
  for (auto [step, text] : {std::pair{"end", "not a review document"}, {"deadline:none", "not a review document"},
                            {"locate:/x", "not a review document"}, {"check", "not a review document"},
                            {"reply:hi", "no comment from another reviewer"},
                            {"assert-review:open", "review state is not open"},
                            {"assert-review:private", "review state is not private"},
                            {"assert-review:bogus", "unknown review state bogus"},
                            {"assert-comments:1", "the document has 0 comments, expected 1"}})
    EXPECT_EQ(failed(step), text) << step;
  EXPECT_EQ(tirven::share::automation(app, "assert-review:none").kind, Kind::Done);
  EXPECT_EQ(tirven::share::automation(app, "assert-review none").kind, Kind::Done);  // as scripts write it

  auto meta = meta_of(rv::Kind::Email);
  const fs::path copy = base_ / "review.pdf";
  drv_write(copy, copy_of(meta));
  app.open_path(copy);
  review::drive(app);
  EXPECT_EQ(failed("deadline:someday"), "bad deadline");
  for (const char* holds : {"assert-review:email", "assert-review:initiator", "assert-review:open"})
    EXPECT_EQ(tirven::share::automation(app, holds).kind, Kind::Done) << holds;
  EXPECT_EQ(failed("assert-review:participant"), "review state is not participant");
  EXPECT_EQ(failed("assert-review:shared"), "review state is not shared");
}

// "idle": not yet while work runs; the 1,201st step fails and the next counts from 1 again.
TEST_F(ReviewDriver, IdleWaitsThenGivesUp) {
  auto& app = as(ann_);
  using Kind = tirven::share::StepAnswer::Kind;
  EXPECT_EQ(tirven::share::automation(app, "idle").kind, Kind::Done);
  auto release = std::make_shared<std::atomic<bool>>(false);
  auto task = quorsel_share::task::Task<int>::spawn([release] {
    while (!release->load()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return 1;
  });
  for (unsigned i = 0; i < tirven::share::kIdleSteps; ++i)
    ASSERT_EQ(tirven::share::automation(app, "idle").kind, Kind::NotYet) << i;
  const auto gave_up = tirven::share::automation(app, "idle");
  EXPECT_EQ(gave_up.kind, Kind::Failed);
  EXPECT_EQ(gave_up.message, "background work did not finish");
  EXPECT_EQ(tirven::share::automation(app, "idle").kind, Kind::NotYet);
  EXPECT_EQ(tirven::share::state(app).idle_frames, 1u);
  release->store(true);
  while (!task.poll()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  EXPECT_EQ(tirven::share::automation(app, "idle").kind, Kind::Done);
  EXPECT_EQ(tirven::share::state(app).idle_frames, 0u);
}

TEST_F(ReviewDriver, ShareCommandsRoute) {
  auto& app = as(ann_);
  EXPECT_TRUE(tirven::ext::run_row(tirven::share::module_rows(), app, "review.tracker"));
  EXPECT_TRUE(tirven::share::state(app).tracker.visible);
  EXPECT_TRUE(tirven::ext::run_row(tirven::share::module_rows(), app, "review.publish"));
  EXPECT_EQ(app.dialogs.notice, "Open a review document first.");
  EXPECT_FALSE(tirven::ext::run_row(tirven::share::module_rows(), app, "review.unknown"));
  EXPECT_FALSE(tirven::ext::run_row(tirven::share::module_rows(), app, "edit.copy"));
  EXPECT_TRUE(tirven::ext::run_row(tirven::share::module_rows(), app, "cloud.accounts"));
  const fs::path p = base_ / "Q3 report.pdf";
  drv_write(p, fx::page_document(1).bytes());
  app.open_path(p);
  EXPECT_TRUE(tirven::ext::run_row(tirven::share::module_rows(), app, "review.archive"));  // cancelled: nothing written
  ASSERT_FALSE(ann_.h->dialogs.proposed.empty());
  EXPECT_EQ(ann_.h->dialogs.proposed.back(), "Q3 report (archive).pdf");
  EXPECT_TRUE(tirven::ext::run_row(tirven::share::module_rows(), app, "review.email"));
  ASSERT_TRUE(tirven::share::state(app).review.start);
  EXPECT_EQ(tirven::share::state(app).review.start->kind, rv::Kind::Email);
}

// A review command on a document it does not apply to says what to do instead, as a notice: no
// failure happened.
TEST_F(ReviewDriver, ReviewCommandsOnADocumentOutsideAReviewGuide) {
  auto& app = as(ann_);
  const fs::path p = base_ / "plain.pdf";
  drv_write(p, fx::page_document(1).bytes());
  app.open_path(p);
  ASSERT_EQ(app.tabs.size(), 1u);
  struct Case {
    const char* id;
    const char* notice;
  };
  for (const Case& c : {Case{"review.publish", "This document is not part of a shared review."},
                        Case{"review.check", "This document is not part of a shared review."},
                        Case{"review.send_comments", "This document is not part of an e-mail review."}}) {
    app.dialogs.notice.reset();
    app.dialogs.error.reset();
    EXPECT_TRUE(tirven::ext::run_row(tirven::share::module_rows(), app, c.id)) << c.id;
    EXPECT_EQ(app.dialogs.notice, c.notice) << c.id;
    EXPECT_FALSE(app.dialogs.error.has_value()) << c.id << ": " << app.dialogs.error.value_or("");
  }
}

}  // namespace
