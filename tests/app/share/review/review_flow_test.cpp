// Reviews as three people carry them out on real folders, each with his own preferences and
// sharing folder in one process: Ann starts a shared review, Bob and Cat publish into the
// review folder, Ann's check merges both as one undoable step; ending and reopening the review;
// a failed start leaving nothing behind; an e-mail review whose returned copy merges back.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "app/share/review/review_changes.h"
#include "app/share/review/review_frame.h"
#include "app/share/review/review_ops.h"
#include "app/document/precheck/isolation.h"
#include "app/share/review/review_state.h"
#include "app/document/tabs/app.h"
#include "app/document/jobs/jobs.h"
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
namespace rv = quorsel_share::review;
namespace tk = quorsel_share::tracker;
namespace fx = quorsel_core::testing;
using tirven::fakes::AppHarness;
using tirven::fakes::with_square;
using rv::Person;

std::string flow_read(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void flow_write(const fs::path& path, const std::vector<std::uint8_t>& bytes) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

int flow_qpdf(const fs::path& path) { return std::system(("qpdf --check '" + path.string() + "' > /dev/null 2>&1").c_str()); }

// One participant: his program (preferences, tabs, review state) and his sharing folder.
struct Who {
  Person person;
  fs::path share;
  std::unique_ptr<AppHarness> h = std::make_unique<AppHarness>();
  tirven::app::QuorselApp& app() { return h->app; }
};

class ReviewFlow : public ::testing::Test {
 protected:
  void SetUp() override {
    base_ = fs::temp_directory_path() / ("review-flow-" + quorsel_share::util::random_hex(6));
    shared_ = base_ / "shared";
    fs::create_directories(shared_);
    outbox_ = base_ / "outbox";
    ::setenv("QUORSEL_MAIL_OUTBOX", outbox_.c_str(), 1);
    ann_.person = Person::make("Ann Lee", "ann@example.org");
    bob_.person = Person::make("Bob Roe", "bob@example.org");
    cat_.person = Person::make("Cat Poe", "cat@example.org");
    for (auto* p : {&ann_, &bob_, &cat_}) {
      p->share = base_ / ("share-" + p->person.name.substr(0, 3));
      p->app().prefs.author = p->person.name;
      p->app().prefs.email = p->person.email;
    }
    source_ = base_ / "plan.pdf";
    flow_write(source_, fx::page_document(2).bytes());
  }
  void TearDown() override {
    ::unsetenv("QUORSEL_MAIL_OUTBOX");
    ::unsetenv("QUORSEL_SHARE_DIR");
    std::error_code ec;
    fs::remove_all(base_, ec);
  }

  // The steps that follow are this person's: his sharing folder is the one in use.
  tirven::app::QuorselApp& as(Who& p) {
    ::setenv("QUORSEL_SHARE_DIR", p.share.c_str(), 1);
    return p.app();
  }

  // Runs the jobs, checks and publications of the person's program until none is left (a hang
  // bound only).
  void settle(Who& p) {
    auto& app = p.app();
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    for (;;) {
      tirven::jobs::poll(nullptr, app, app.jobs, tirven::jobs::OutputOpener<tirven::app::QuorselApp>{});
      std::vector<std::uint64_t> ids;
      for (const auto& [id, rt] : tirven::share::state(app).review.tabs) ids.push_back(id);
      for (auto id : ids) review::collect(app, id);
      // A job's outcome (a private copy's write, say) is taken in by the next poll.
      if (!app.jobs.any_unsettled() && !review::pending(app)) break;
      if (std::chrono::steady_clock::now() > until) {
        ADD_FAILURE() << "the review work did not finish";
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
  }

  tirven::tab::Tab* tab_at(Who& p, const fs::path& path) {
    for (auto& t : p.app().tabs)
      if (t.path && fs::equivalent(*t.path, path)) return &t;
    return nullptr;
  }

  // What the review driver does when the person opens a review document: his private copy in
  // the sharing folder (made from the document the first time), opened and registered.
  tirven::tab::Tab* join(Who& p, const fs::path& document) {
    auto& app = as(p);
    const auto meta = rv::read_meta(*quorsel_core::document::Document::open_with_password(document));
    EXPECT_TRUE(meta);
    if (!meta) return nullptr;
    const auto dir = review::reviews_dir(meta->id);
    EXPECT_TRUE(dir);
    const fs::path own = *dir / document.filename();
    if (!fs::exists(own)) {
      fs::create_directories(*dir);
      fs::copy_file(document, own);
    }
    app.open_path(own);
    auto* t = tab_at(p, own);
    EXPECT_NE(t, nullptr) << app.dialogs.error.value_or("");
    if (!t) return nullptr;
    register_tab(p, *t);
    return t;
  }

  void register_tab(Who& p, tirven::tab::Tab& t) {
    const auto meta = rv::read_meta(*t.doc);
    ASSERT_TRUE(meta);
    review::ReviewTab rt;
    rt.meta = *meta;
    if (meta->kind == rv::Kind::Shared) {
      rt.folder = rv::SharedFolder{shared_, meta->id};
      auto tracked = tk::Tracked::from_meta(*meta, p.person.same(meta->initiator) ? tk::Role::Initiator
                                                                                    : tk::Role::Participant);
      tracked.folder = shared_;
      tracked.document = t.path;
      review::tracker(p.app()).upsert(tracked);
    }
    rt.participant = !p.person.same(meta->initiator);
    rt.returned_copy = meta->returned_by.has_value();
    tirven::share::state(p.app()).review.tabs.insert_or_assign(t.id, std::move(rt));
  }

  // The person adds comments and saves his copy.
  void comment(Who& p, tirven::tab::Tab& t, std::initializer_list<double> at) {
    for (double x : at) ASSERT_TRUE(t.apply_edit(with_square(*t.doc, x)));
    ASSERT_TRUE(t.save_checked(std::nullopt, false));
    (void)p;
  }

  review::ReviewTab& rt_of(Who& p, const tirven::tab::Tab& t) {
    return tirven::share::state(p.app()).review.tabs.at(t.id);
  }

  std::size_t comments_in(const tirven::tab::Tab& t) { return rv::review_comments(*t.doc).size(); }

  // Ann starts the review of plan.pdf, kept only in the shared folder; her copy is open.
  rv::ReviewMeta start(review::Distribution distribution = review::Distribution::SaveOnly) {
    auto& app = as(ann_);
    app.open_path(source_);
    auto* t = tab_at(ann_, source_);
    EXPECT_NE(t, nullptr);
    auto meta = rv::ReviewMeta::make(rv::Kind::Shared, "Plan", ann_.person, {bob_.person, cat_.person}, std::nullopt);
    meta.folder = shared_;
    meta.document = "plan_review.pdf";
    own_ = *review::reviews_dir(meta.id) / "plan_review.pdf";
    review::start_shared(app, meta, t->doc, own_, source_, "Please review the plan.", distribution);
    settle(ann_);
    return meta;
  }

  fs::path base_, shared_, outbox_, source_, own_;
  Who ann_, bob_, cat_;
};

TEST_F(ReviewFlow, StartingASharedReviewWritesTheFolderAndTracksIt) {
  const auto meta = start();
  auto& app = ann_.app();
  EXPECT_FALSE(app.dialogs.error) << *app.dialogs.error;
  const rv::SharedFolder folder{shared_, meta.id};
  EXPECT_TRUE(folder.exists());
  EXPECT_TRUE(fs::is_directory(folder.comments_dir()));
  const fs::path shared_copy = shared_ / "plan_review.pdf";
  EXPECT_EQ(flow_qpdf(shared_copy), 0);
  const auto copy_meta = rv::read_meta(*quorsel_core::document::Document::open_with_password(shared_copy));
  ASSERT_TRUE(copy_meta);
  EXPECT_EQ(copy_meta->id, meta.id);
  EXPECT_NE(flow_read(shared_copy).find("QuorselReview"), std::string::npos);
  EXPECT_EQ(flow_qpdf(own_), 0);
  EXPECT_EQ(app.status.text.value_or(""), "Shared review started. The review copy is at " + shared_copy.string() +
                                 "; send it to the reviewers yourself");
  EXPECT_FALSE(fs::exists(outbox_)) << "SaveOnly composes nothing";
  // The tracker on disk, and the initiator's copy opened.
  const auto saved = tk::Tracker::load(ann_.share).tracker;
  ASSERT_EQ(saved.reviews.size(), 1u);
  EXPECT_EQ(saved.reviews[0].id, meta.id);
  EXPECT_EQ(saved.reviews[0].role, tk::Role::Initiator);
  EXPECT_EQ(saved.reviews[0].document, own_);
  EXPECT_EQ(saved.reviews[0].source, source_);
  EXPECT_NE(tab_at(ann_, own_), nullptr);
}

// The start dialog as the user confirms it, through the real start jobs.
TEST_F(ReviewFlow, AConfirmedStartDialogStartsTheSharedReviewItPlanned) {
  auto& app = as(ann_);
  app.open_path(source_);
  ASSERT_NE(tab_at(ann_, source_), nullptr);
  auto dialog = review::new_start_dialog(app, false, nullptr);
  ASSERT_TRUE(dialog);
  dialog->folder = shared_.string();
  dialog->reviewers = "bob@example.org; cat@example.org";
  dialog->no_deadline = true;
  dialog->distribution = review::Distribution::SaveOnly;
  EXPECT_FALSE(review::start_confirmed(app, *dialog, review::start_jobs(app)));
  settle(ann_);
  ASSERT_FALSE(app.dialogs.error) << *app.dialogs.error;
  const fs::path shared_copy = shared_ / "plan_review.pdf";
  EXPECT_EQ(flow_qpdf(shared_copy), 0);
  const auto meta = rv::read_meta(*quorsel_core::document::Document::open_with_password(shared_copy));
  ASSERT_TRUE(meta);
  EXPECT_EQ(meta->participants.size(), 2u);
  EXPECT_TRUE((rv::SharedFolder{shared_, meta->id}.exists()));
  ASSERT_EQ(review::tracker(app).reviews.size(), 1u);
  EXPECT_EQ(review::tracker(app).reviews[0].id, meta->id);
  EXPECT_EQ(review::tracker(app).reviews[0].role, tk::Role::Initiator);
}

TEST_F(ReviewFlow, EmailCopyInvitesWithTheSharedCopyAttached) {
  start(review::Distribution::EmailCopy);
  ASSERT_FALSE(ann_.app().dialogs.error) << *ann_.app().dialogs.error;
  EXPECT_TRUE(ann_.app().status.text.value_or("").starts_with("Shared review started. Message saved as ")) << ann_.app().status.text.value_or("");
  ASSERT_TRUE(fs::exists(outbox_));
  const auto eml = flow_read(fs::directory_iterator(outbox_)->path());
  EXPECT_NE(eml.find("To: bob@example.org, cat@example.org"), std::string::npos) << eml;
  EXPECT_NE(eml.find("filename=\"plan_review.pdf\""), std::string::npos) << eml;
}

TEST_F(ReviewFlow, TwoReviewersPublishAndTheInitiatorsCheckMergesBothAsOneStep) {
  const auto meta = start();
  auto* bob = join(bob_, shared_ / "plan_review.pdf");
  ASSERT_NE(bob, nullptr);
  EXPECT_TRUE(review::is_private(*bob->path));
  auto* cat = join(cat_, shared_ / "plan_review.pdf");
  ASSERT_NE(cat, nullptr);
  // Each has his own copy, from the same shared copy.
  EXPECT_NE(*bob->path, *cat->path);

  as(bob_);
  comment(bob_, *bob, {100, 200});
  ASSERT_TRUE(review::publish(bob_.app(), bob->id));
  settle(bob_);
  EXPECT_EQ(bob_.app().status.text.value_or(""), "Published 2 comment(s) to the review folder");
  const rv::SharedFolder folder{shared_, meta.id};
  EXPECT_TRUE(fs::exists(folder.file_of(bob_.person)));

  as(cat_);
  comment(cat_, *cat, {300});
  ASSERT_TRUE(review::publish(cat_.app(), cat->id));
  settle(cat_);
  EXPECT_FALSE(cat_.app().dialogs.error) << *cat_.app().dialogs.error;

  auto& app = as(ann_);
  auto* ann = tab_at(ann_, own_);
  ASSERT_NE(ann, nullptr);
  register_tab(ann_, *ann);
  const std::size_t before = comments_in(*ann);
  const std::size_t undo_before = ann->undo_list.size();
  review::start_check(app, ann->id, false);
  settle(ann_);
  EXPECT_FALSE(app.dialogs.error) << *app.dialogs.error;
  EXPECT_EQ(comments_in(*ann), before + 3);
  EXPECT_EQ(ann->undo_list.size(), undo_before + 1) << "one undoable step";
  EXPECT_EQ(app.status.text.value_or(""), "2 new comments from Bob Roe, 1 from Cat Poe");
  EXPECT_EQ(rt_of(ann_, *ann).last_summary, app.status.text.value_or(""));
  EXPECT_EQ(tirven::share::state(app).review.attention_wanted, 1u);
  // The private copy was saved with the merge, and the tracker knows both files.
  EXPECT_FALSE(ann->modified);
  EXPECT_EQ(rv::review_comments(*quorsel_core::document::Document::open_with_password(own_)).size(), before + 3);
  const auto tracked = tk::Tracker::load(ann_.share).tracker;
  ASSERT_FALSE(tracked.reviews.empty());
  EXPECT_EQ(tracked.reviews[0].seen.size(), 2u);
  EXPECT_TRUE(tracked.reviews[0].last_update);

  // A second check brings nothing; asked for, it says so.
  ASSERT_TRUE(review::check_now(app, ann->id));
  settle(ann_);
  EXPECT_EQ(app.status.text.value_or(""), "No new comments");
  EXPECT_EQ(comments_in(*ann), before + 3);

  ann->undo();
  EXPECT_EQ(comments_in(*ann), before) << "undo takes both reviewers' comments away";
}

// The check merges on its task into the document as it was; a change made meanwhile is kept and
// the merge lands on top of it as its own step.
TEST_F(ReviewFlow, AnEditMadeWhileACheckRunsStaysAndTheMergeFollowsIt) {
  start();
  auto* bob = join(bob_, shared_ / "plan_review.pdf");
  ASSERT_NE(bob, nullptr);
  comment(bob_, *bob, {100});
  ASSERT_TRUE(review::publish(bob_.app(), bob->id));
  settle(bob_);

  auto& app = as(ann_);
  auto* ann = tab_at(ann_, own_);
  ASSERT_NE(ann, nullptr);
  register_tab(ann_, *ann);
  const std::size_t before = comments_in(*ann);
  review::start_check(app, ann->id, false);
  ASSERT_TRUE(ann->apply_edit(with_square(*ann->doc, 400)));
  settle(ann_);
  EXPECT_EQ(comments_in(*ann), before + 2);
  EXPECT_EQ(rt_of(ann_, *ann).last_summary, "1 new comment from Bob Roe");
  // Saved with the merge, her own new comment went out with it.
  EXPECT_EQ(app.status.text.value_or(""), "Published 1 comment(s) to the review folder");
  ann->undo();
  EXPECT_EQ(comments_in(*ann), before + 1) << "undo takes the merge away, not the edit";
}

TEST_F(ReviewFlow, AnEndedReviewRefusesPublicationUntilANewDeadlineReopensIt) {
  const auto meta = start();
  auto* bob = join(bob_, shared_ / "plan_review.pdf");
  ASSERT_NE(bob, nullptr);
  as(bob_);
  comment(bob_, *bob, {100});
  ASSERT_TRUE(review::publish(bob_.app(), bob->id));
  settle(bob_);
  const rv::SharedFolder folder{shared_, meta.id};
  const std::string first = flow_read(folder.file_of(bob_.person));

  auto& app = as(ann_);
  ASSERT_TRUE(review::end_review(app, meta.id));
  EXPECT_EQ(app.status.text.value_or(""), "The review has ended; reviewers can no longer publish comments");
  EXPECT_EQ(folder.read_info()->status, rv::Status::Ended);
  EXPECT_TRUE(folder.read_info()->ended);
  EXPECT_EQ(review::tracker(app).reviews.at(0).status, rv::Status::Ended);

  // Bob has not heard yet: his publication starts and the folder refuses it.
  as(bob_);
  comment(bob_, *bob, {200});
  ASSERT_TRUE(review::publish(bob_.app(), bob->id));
  settle(bob_);
  EXPECT_EQ(bob_.app().dialogs.error, "This review has ended; comments can no longer be published.");
  EXPECT_FALSE(rt_of(bob_, *bob).published_signature) << "the next save tries again";
  EXPECT_EQ(flow_read(folder.file_of(bob_.person)), first);

  as(ann_);
  ASSERT_TRUE(review::change_deadline(app, meta.id, "2099-01-01T00:00:00Z"));
  EXPECT_EQ(folder.read_info()->status, rv::Status::Active);
  EXPECT_EQ(folder.read_info()->deadline, "2099-01-01T00:00:00Z");

  as(bob_);
  bob_.app().dialogs.error.reset();
  ASSERT_TRUE(review::publish(bob_.app(), bob->id));
  settle(bob_);
  EXPECT_FALSE(bob_.app().dialogs.error) << *bob_.app().dialogs.error;
  EXPECT_EQ(bob_.app().status.text.value_or(""), "Published 2 comment(s) to the review folder");

  // Once Bob's copy knows the review ended, publishing is refused before anything starts.
  as(ann_);
  ASSERT_TRUE(review::end_review(app, meta.id));
  as(bob_);
  review::refresh_info(bob_.app(), meta.id);
  const auto refused = review::publish(bob_.app(), bob->id);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "This review has ended; comments can no longer be published.");
  EXPECT_FALSE(rt_of(bob_, *bob).publish);
}

// Adding a reviewer hands the invitation to the mail program in a job: the window's call
// returns while the program still holds it (it waits here for a file the test writes after),
// and the status line tells once the program has it.
TEST_F(ReviewFlow, AddedReviewersAreInvitedWhileTheWindowGoesOn) {
  const auto meta = start();
  auto& app = as(ann_);
  ::unsetenv("QUORSEL_MAIL_OUTBOX");
  const char* old_path = std::getenv("PATH");
  const std::string path = old_path ? old_path : "/usr/bin:/bin";
  const fs::path bin = base_ / "bin", handed = base_ / "mailto.txt", gate = base_ / "gate";
  fs::create_directories(bin);
  std::ofstream(bin / "xdg-email-hook.sh") << "#!/bin/sh\nprintf '%s' \"$1\" > '" << handed.string()
                                           << "'\nwhile [ ! -e '" << gate.string() << "' ]; do sleep 0.05; done\n";
  fs::permissions(bin / "xdg-email-hook.sh", fs::perms::owner_all);
  ::setenv("PATH", (bin.string() + ":" + path).c_str(), 1);
  struct PathBack {
    std::string path;
    ~PathBack() { ::setenv("PATH", path.c_str(), 1); }
  } path_back{path};

  const auto dan = Person::make("Dan Moe", "dan@example.org");
  ASSERT_TRUE(review::add_reviewers(app, meta.id, {bob_.person, dan}));
  // The review's files have Dan already; the invitation is still with the mail program.
  EXPECT_EQ(review::tracker(app).reviews.at(0).participants.size(), 3u);
  EXPECT_EQ((rv::SharedFolder{shared_, meta.id}.read_info()->participants.size()), 3u);
  ASSERT_TRUE(app.jobs.any_unfinished());
  EXPECT_EQ(app.jobs.jobs.back().title, tirven::share::mail::kComposeJob);
  EXPECT_EQ(app.status.text.value_or(""), "Opening the mail program\u2026");
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (!fs::exists(handed) && std::chrono::steady_clock::now() < until)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  std::ofstream(gate) << "";
  settle(ann_);
  EXPECT_FALSE(app.dialogs.error) << *app.dialogs.error;
  EXPECT_EQ(app.status.text.value_or(""), "Invited Dan Moe <dan@example.org>. A new message opened in your mail program");
  const std::string address = flow_read(handed);
  // Dan alone: Bob was invited at the start.
  EXPECT_TRUE(address.ends_with("&to=dan@example.org")) << address;
  EXPECT_EQ(address.find("bob"), std::string::npos) << address;
  EXPECT_NE(address.find("You%20are%20invited%20to%20review"), std::string::npos) << address;
}

// Comments saved but never published (a quit, a crash, a failed publication) go out with the
// next check, without waiting for another save.
// The merge is saved by a job, not on the window's thread: the private copy waits for it, a
// check answered while it is written merges nothing yet, and her own comment is published only
// once the copy holds it.
TEST_F(ReviewFlow, AMergeIsSavedByAJobThatTheNextCheckAndThePublicationWaitFor) {
  const auto meta = start();
  auto* bob = join(bob_, shared_ / "plan_review.pdf");
  ASSERT_NE(bob, nullptr);
  comment(bob_, *bob, {100});
  ASSERT_TRUE(review::publish(bob_.app(), bob->id));
  settle(bob_);
  auto* cat = join(cat_, shared_ / "plan_review.pdf");
  ASSERT_NE(cat, nullptr);

  auto& app = as(ann_);
  auto* ann = tab_at(ann_, own_);
  ASSERT_NE(ann, nullptr);
  register_tab(ann_, *ann);
  const std::size_t before = comments_in(*ann);
  const auto on_disk = [&] {
    return rv::review_comments(*quorsel_core::document::Document::open_with_password(own_)).size();
  };
  // Once the check's worker has answered (a hang bound only), the review's work of a frame.
  const auto answered = [&] {
    EXPECT_TRUE(quorsel_share::task::wait_all(std::chrono::seconds(60)));
    review::collect(app, ann->id);
  };
  ASSERT_TRUE(ann->apply_edit(with_square(*ann->doc, 400)));
  app.jobs.start_thread = &tirven::fakes::hold_body;
  review::start_check(app, ann->id, false);
  answered();
  EXPECT_FALSE(rt_of(ann_, *ann).check);
  EXPECT_EQ(comments_in(*ann), before + 2);
  EXPECT_EQ(on_disk(), before);
  EXPECT_TRUE(ann->modified);
  EXPECT_TRUE(app.saving(*ann));
  EXPECT_FALSE(rt_of(ann_, *ann).publish);

  as(cat_);
  comment(cat_, *cat, {300});
  ASSERT_TRUE(review::publish(cat_.app(), cat->id));
  settle(cat_);
  as(ann_);
  review::start_check(app, ann->id, false);
  answered();
  EXPECT_TRUE(rt_of(ann_, *ann).check) << "the answer waits for the write";
  EXPECT_EQ(comments_in(*ann), before + 2);

  tirven::fakes::held_body()();
  app.jobs.start_thread = &tirven::jobs::start_detached_thread;
  tirven::jobs::poll(nullptr, app, app.jobs, tirven::jobs::OutputOpener<tirven::app::QuorselApp>{});
  EXPECT_EQ(on_disk(), before + 2);
  EXPECT_FALSE(ann->modified);
  EXPECT_TRUE(rt_of(ann_, *ann).publish) << "her saved comment goes out";
  settle(ann_);
  EXPECT_EQ(comments_in(*ann), before + 3);
  EXPECT_EQ(on_disk(), before + 3);
  EXPECT_FALSE(ann->modified);
  EXPECT_TRUE(fs::exists(rv::SharedFolder{shared_, meta.id}.file_of(ann_.person)));
  EXPECT_FALSE(app.dialogs.error) << *app.dialogs.error;
}

TEST_F(ReviewFlow, ACheckPublishesSavedCommentsTheFolderLacks) {
  const auto meta = start();
  auto* cat = join(cat_, shared_ / "plan_review.pdf");
  ASSERT_NE(cat, nullptr);
  auto& app = as(cat_);
  comment(cat_, *cat, {100, 300});
  const rv::SharedFolder folder{shared_, meta.id};
  ASSERT_FALSE(fs::exists(folder.file_of(cat_.person)));
  review::start_check(app, cat->id, false);
  settle(cat_);
  ASSERT_TRUE(fs::exists(folder.file_of(cat_.person)));
  EXPECT_EQ(app.status.text.value_or(""), "Published 2 comment(s) to the review folder");
  const auto read = folder.read_published();
  ASSERT_TRUE(read);
  ASSERT_EQ(read->records.size(), 1u);
  EXPECT_EQ(read->records[0].comments.size(), 2u);

  // Published once: the next check finds the folder up to date and writes nothing.
  const auto written = fs::last_write_time(folder.file_of(cat_.person));
  app.set_status("");
  review::start_check(app, cat->id, false);
  settle(cat_);
  EXPECT_EQ(app.status.text.value_or(""), "") << "an automatic check with nothing new says nothing";
  EXPECT_EQ(fs::last_write_time(folder.file_of(cat_.person)), written);

  // Unsaved comments wait for the save.
  ASSERT_TRUE(cat->apply_edit(with_square(*cat->doc, 400)));
  review::start_check(app, cat->id, false);
  settle(cat_);
  EXPECT_EQ(fs::last_write_time(folder.file_of(cat_.person)), written);
}

TEST_F(ReviewFlow, AStartWhoseOwnCopyCannotBeWrittenLeavesNothingBehind) {
  auto& app = as(ann_);
  // A file where the folder of private copies would go.
  flow_write(ann_.share / "reviews", {'x'});
  app.open_path(source_);
  auto* t = tab_at(ann_, source_);
  ASSERT_NE(t, nullptr);
  auto meta = rv::ReviewMeta::make(rv::Kind::Shared, "Plan", ann_.person, {bob_.person}, std::nullopt);
  meta.folder = shared_;
  meta.document = "plan_review.pdf";
  const auto id = review::start_shared(app, meta, t->doc, *review::reviews_dir(meta.id) / "plan_review.pdf", source_,
                                       "Please review.", review::Distribution::SaveOnly);
  settle(ann_);
  const auto* job = app.jobs.find(id);
  ASSERT_NE(job, nullptr);
  EXPECT_EQ(job->state().kind, tirven::jobs::JobState::Kind::Failed);
  EXPECT_FALSE(job->state().error.empty());
  EXPECT_TRUE(fs::is_empty(shared_)) << "neither review-<id> nor the shared copy stays";
  EXPECT_TRUE(review::tracker(app).reviews.empty());
  EXPECT_EQ(flow_read(ann_.share / "reviews"), "x");
}

TEST_F(ReviewFlow, AStartIntoAFolderThatCannotTakeTheCopyRemovesTheReviewFolder) {
  auto& app = as(ann_);
  // The shared copy's name is taken by a folder: review-<id> is made, then the copy fails.
  fs::create_directories(shared_ / "plan_review.pdf");
  app.open_path(source_);
  auto* t = tab_at(ann_, source_);
  ASSERT_NE(t, nullptr);
  auto meta = rv::ReviewMeta::make(rv::Kind::Shared, "Plan", ann_.person, {bob_.person}, std::nullopt);
  meta.folder = shared_;
  meta.document = "plan_review.pdf";
  const auto id = review::start_shared(app, meta, t->doc, *review::reviews_dir(meta.id) / "plan_review.pdf", source_,
                                       "Please review.", review::Distribution::SaveOnly);
  settle(ann_);
  ASSERT_NE(app.jobs.find(id), nullptr);
  EXPECT_TRUE(app.jobs.find(id)->state().error.starts_with("The review folder could not be set up: "))
      << app.jobs.find(id)->state().error;
  EXPECT_FALSE(fs::exists(shared_ / ("review-" + meta.id)));
  EXPECT_TRUE(fs::is_directory(shared_ / "plan_review.pdf")) << "what was there before stays";
  EXPECT_FALSE(fs::exists(ann_.share / "reviews"));
}

TEST_F(ReviewFlow, AnEmailReviewReachesTheReviewerAndComesBackAsAReturnedCopy) {
  auto& app = as(ann_);
  app.open_path(source_);
  auto* t = tab_at(ann_, source_);
  ASSERT_NE(t, nullptr);
  auto meta = rv::ReviewMeta::make(rv::Kind::Email, "Plan", ann_.person, {bob_.person}, std::nullopt);
  meta.document = "plan_review.pdf";
  const fs::path copy = *review::reviews_dir(meta.id) / "plan_review.pdf";
  review::start_email(app, meta, t->doc, copy, source_, "Please comment.");
  settle(ann_);
  ASSERT_FALSE(app.dialogs.error) << *app.dialogs.error;
  EXPECT_TRUE(app.status.text.value_or("").starts_with("E-mail review started. Message saved as ")) << app.status.text.value_or("");
  EXPECT_EQ(flow_qpdf(copy), 0);
  EXPECT_EQ(tab_at(ann_, copy), nullptr) << "the review copy is not opened";
  const auto& tracked = review::tracker(app).reviews.at(0);
  EXPECT_EQ(tracked.document, source_);
  EXPECT_EQ(tracked.source, source_);
  fs::path invite;
  for (const auto& e : fs::directory_iterator(outbox_)) invite = e.path();
  EXPECT_NE(flow_read(invite).find("To: bob@example.org"), std::string::npos);

  // Bob saves the attachment where he likes and opens it.
  const fs::path received = base_ / "bob-mail" / "plan_review.pdf";
  const std::string sent_copy = flow_read(copy);
  flow_write(received, std::vector<std::uint8_t>(sent_copy.begin(), sent_copy.end()));
  auto& bapp = as(bob_);
  bapp.open_path(received);
  auto* b = tab_at(bob_, received);
  ASSERT_NE(b, nullptr);
  register_tab(bob_, *b);
  ASSERT_TRUE(b->apply_edit(with_square(*b->doc, 120)));
  fs::remove_all(outbox_);
  const auto sent = review::send_comments(bapp, b->id);
  ASSERT_TRUE(sent) << sent.error();
  EXPECT_TRUE(bapp.status.text.value_or("").starts_with("Your 1 comment(s) are ready to send. Message saved as ")) << bapp.status.text.value_or("");
  const fs::path returned = *review::reviews_dir(meta.id) / "plan_review (Bob Roe).pdf";
  ASSERT_TRUE(fs::exists(returned));
  EXPECT_EQ(flow_qpdf(returned), 0);
  const auto doc = quorsel_core::document::Document::open_with_password(returned);
  ASSERT_TRUE(doc);
  const auto back = rv::returned_comments(*doc);
  ASSERT_TRUE(back);
  EXPECT_EQ(back->first.returned_by, bob_.person);
  EXPECT_EQ(back->second.comments.size(), 1u);
  fs::path message;
  for (const auto& e : fs::directory_iterator(outbox_)) message = e.path();
  const auto eml = flow_read(message);
  EXPECT_NE(eml.find("To: ann@example.org"), std::string::npos) << eml;
  EXPECT_NE(eml.find("Subject: Comments on Plan"), std::string::npos) << eml;
  EXPECT_NE(eml.find("filename=\"plan_review (Bob Roe).pdf\""), std::string::npos) << eml;

  // Ann saves what came back beside her mail and opens it. While the separate-process check
  // fails the copy never opens, so nothing of it reaches the master copy.
  auto& aapp = as(ann_);
  const fs::path got = base_ / "ann-mail" / "plan_review (Bob Roe).pdf";
  const std::string back_bytes = flow_read(returned);
  flow_write(got, std::vector<std::uint8_t>(back_bytes.begin(), back_bytes.end()));
  tirven::isolation::set_worker_program(fs::path(TIRVEN_BINARY));
  aapp.pre_check = [this](const fs::path& path, const quorsel_core::document::SharedBytes& bytes) {
    return tirven::isolation::allow_open(ann_.h->boxes, path, bytes);
  };
  fx::ScopedEnv on("QUORSEL_NO_ISOLATION", nullptr);
  {
    fx::ScopedEnv fault("QUORSEL_WORKER_FAULT", "crash");
    aapp.open_path(got);
    EXPECT_EQ(tab_at(ann_, got), nullptr);
    EXPECT_EQ(ann_.h->boxes.shown.size(), 1u) << "the user was told why";
  }
  EXPECT_EQ(comments_in(*tab_at(ann_, source_)), 0u);
  aapp.open_path(got);
  auto* r = tab_at(ann_, got);
  ASSERT_NE(r, nullptr) << aapp.dialogs.error.value_or("");
  register_tab(ann_, *r);
  const std::uint64_t returned_tab = r->id;
  ASSERT_TRUE(review::merge_returned(aapp, review::merge_hooks(aapp), returned_tab));
  auto* master = tab_at(ann_, source_);
  ASSERT_NE(master, nullptr);
  EXPECT_EQ(aapp.active_tab(), master);
  EXPECT_EQ(comments_in(*master), 1u);
  EXPECT_EQ(aapp.status.text.value_or(""), "1 new comment from Bob Roe merged from Bob Roe into the master copy; save it to keep them");
  EXPECT_EQ(rt_of(ann_, *tab_at(ann_, got)).last_summary, "Merged into plan.pdf");
  const auto& after = review::tracker(aapp).reviews.at(0);
  ASSERT_EQ(after.returned.size(), 1u);
  EXPECT_EQ(after.returned[0].person, bob_.person);
  // The tracker on disk has it too.
  EXPECT_NE(flow_read(ann_.share / "reviews.json").find("bob@example.org"), std::string::npos);

  ASSERT_TRUE(review::merge_returned(aapp, review::merge_hooks(aapp), returned_tab));
  EXPECT_TRUE(aapp.status.text.value_or("").starts_with("No new comments")) << aapp.status.text.value_or("");
  EXPECT_EQ(comments_in(*tab_at(ann_, source_)), 1u);
  tirven::isolation::set_worker_program(std::nullopt);
}

}  // namespace
