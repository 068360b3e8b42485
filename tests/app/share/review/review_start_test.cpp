// Starting a review: the checks of the start dialog in the order the user meets them, the names
// and places of the review copies, and the deadline dialog's values.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "app/share/review/review_start.h"
#include "app/document/tabs/app.h"
#include "core/syntax/textstr.h"
#include "core/write/edit.h"
#include "fakes.h"
#include "pdf_fixture.h"
#include "share/util/util.h"

namespace {

namespace fs = std::filesystem;
namespace review = tirven::share::review;
namespace rv = quorsel_share::review;
namespace tk = quorsel_share::tracker;
namespace fx = quorsel_core::testing;
using rv::Person;

void start_test_write(const fs::path& path, const std::vector<std::uint8_t>& bytes) {
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                              static_cast<std::streamsize>(bytes.size()));
}

// A zone five hours behind UTC all year: a typed local time shows its offset in the UTC text.
class ReviewStartTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ::tzset();
    root_ = fs::temp_directory_path() / ("review-start-" + quorsel_share::util::random_hex(6));
    fs::create_directories(root_ / "docs");
    fs::create_directories(root_ / "shared");
    share_.emplace("QUORSEL_SHARE_DIR", (root_ / "share").string());
    h_.app.prefs.author = "Ann";
    h_.app.prefs.email = "ann@example.org";
    h_.app.store_prefs = [this](const tirven::prefs::Prefs& p) -> std::expected<void, std::string> {
      stored_.push_back(p.author + " <" + p.email + ">");
      return {};
    };
  }
  void TearDown() override {
    std::error_code ec;
    fs::remove_all(root_, ec);
  }
  std::uint64_t open_file(const std::string& name, const std::vector<std::uint8_t>& bytes) {
    const fs::path path = root_ / "docs" / name;
    start_test_write(path, bytes);
    h_.app.open_path(path);
    EXPECT_NE(h_.app.active_tab(), nullptr) << name;
    return h_.app.active_tab() ? h_.app.active_tab()->id : 0;
  }
  review::StartDialog dialog(std::uint64_t tab, rv::Kind kind) const {
    review::StartDialog d;
    d.tab = tab;
    d.kind = kind;
    d.name = "Ann";
    d.email = "ann@example.org";
    d.folder = (root_ / "shared").string();
    d.reviewers = "bob@example.org; Cat <cat@example.org>";
    d.deadline = "2099-01-01 17:00";
    d.message = "Please look";
    return d;
  }
  // Destroyed after TZ is put back, so the zone is read afresh for the tests that follow.
  struct ZoneReread {
    ~ZoneReread() { ::tzset(); }
  } zone_reread_;
  fx::ScopedEnv tz_{"TZ", "EST5"};
  std::optional<fx::ScopedEnv> share_;
  tirven::fakes::AppHarness h_;
  fs::path root_;
  std::vector<std::string> stored_;
};

std::string start_test_now_minute() {
  const std::time_t t = std::time(nullptr);
  std::tm tm{};
  localtime_r(&t, &tm);
  char buf[32];
  std::strftime(buf, sizeof buf, "%Y-%m-%d %H:%M", &tm);
  return buf;
}

TEST_F(ReviewStartTest, RefusalsInTheOrderTheUserMeetsThem) {
  const std::uint64_t saved = open_file("report.pdf", fx::page_document(1).bytes());
  h_.app.tabs.emplace_back(tirven::fakes::pages(1), h_.app.prefs);
  const std::uint64_t untitled = h_.app.tabs.back().id;
  start_test_write(root_ / "a-file", {'x'});
  using Change = std::function<void(review::StartDialog&)>;
  struct Case {
    const char* what;
    rv::Kind kind;
    std::uint64_t tab;
    Change change;
    std::string error;  // empty: the start goes ahead
  };
  const auto kShared = rv::Kind::Shared;
  const auto kEmail = rv::Kind::Email;
  const std::string late = "Enter the deadline as YYYY-MM-DD HH:MM, or choose No deadline.";
  const Case cases[] = {
      {"no name", kShared, saved, [](auto& d) { d.name = "  "; }, "Enter your name; reviewers see it with your comments."},
      {"the name before the reviewers", kShared, saved, [](auto& d) { d.name.clear(); d.reviewers.clear(); },
       "Enter your name; reviewers see it with your comments."},
      {"no reviewer", kShared, saved, [](auto& d) { d.reviewers = " ; "; }, "Enter at least one reviewer."},
      {"no reviewer, attached", kShared, saved,
       [](auto& d) { d.reviewers.clear(); d.distribution = review::Distribution::EmailCopy; },
       "Enter at least one reviewer."},
      {"no reviewer, save only", kShared, saved,
       [](auto& d) { d.reviewers.clear(); d.distribution = review::Distribution::SaveOnly; }, ""},
      {"no reviewer, e-mail even when save only is set", kEmail, saved,
       [](auto& d) { d.reviewers.clear(); d.distribution = review::Distribution::SaveOnly; },
       "Enter at least one reviewer."},
      {"an unreadable deadline", kShared, saved, [](auto& d) { d.deadline = "next Friday"; }, late},
      {"an empty deadline", kShared, saved, [](auto& d) { d.deadline.clear(); }, late},
      {"a past deadline", kShared, saved, [](auto& d) { d.deadline = "2001-02-03 10:00"; },
       "The deadline has already passed."},
      {"a deadline in this minute", kShared, saved, [](auto& d) { d.deadline = start_test_now_minute(); },
       "The deadline has already passed."},
      {"no deadline ignores the text", kShared, saved, [](auto& d) { d.deadline = "garbage"; d.no_deadline = true; }, ""},
      {"a closed tab", kShared, 999'999, [](auto&) {}, "The document was closed."},
      {"a closed tab after the deadline", kShared, 999'999, [](auto& d) { d.deadline = "x"; }, late},
      {"an e-mail review of a document never saved", kEmail, untitled, [](auto&) {},
       "Save the document first: it becomes the master copy that returned comments are merged into."},
      {"a shared review of a document never saved", kShared, untitled, [](auto&) {}, ""},
      {"a folder that does not exist", kShared, saved, [&](auto& d) { d.folder = (root_ / "nowhere").string(); },
       "Choose an existing folder that all reviewers can open and change."},
      {"a file for a folder", kShared, saved, [&](auto& d) { d.folder = (root_ / "a-file").string(); },
       "Choose an existing folder that all reviewers can open and change."},
      {"an empty folder text", kShared, saved, [](auto& d) { d.folder = "  "; },
       "Choose an existing folder that all reviewers can open and change."},
      {"a folder with spaces around it", kShared, saved,
       [&](auto& d) { d.folder = "  " + (root_ / "shared").string() + "\n"; }, ""},
      {"an e-mail review needs no folder", kEmail, saved, [](auto& d) { d.folder.clear(); }, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto d = dialog(c.tab, c.kind);
    c.change(d);
    std::string error;
    if (c.kind == kEmail) {
      auto s = review::plan_email(h_.app, d);
      if (!s) error = s.error();
    } else {
      auto s = review::plan_shared(h_.app, d);
      if (!s) error = s.error();
    }
    EXPECT_EQ(error, c.error);
  }
  // Opening files stores the preferences too (the recent files), always with the same identity.
  for (const auto& p : stored_) EXPECT_EQ(p, "Ann <ann@example.org>");
}

TEST_F(ReviewStartTest, TheCheckedStartDialog) {
  const std::uint64_t tab = open_file("report.pdf", fx::page_document(1).bytes());
  auto d = dialog(tab, rv::Kind::Shared);
  d.name = "  Ann Lee ";
  d.email = " ann.lee@example.org";
  d.reviewers.clear();  // refused below, after the identity was stored
  stored_.clear();
  const auto refused = review::validated(h_.app, d);
  ASSERT_FALSE(refused);
  EXPECT_EQ(h_.app.prefs.author, "Ann Lee");
  EXPECT_EQ(h_.app.prefs.email, "ann.lee@example.org");
  EXPECT_EQ(stored_, (std::vector<std::string>{"Ann Lee <ann.lee@example.org>"}));

  d.reviewers = "bob@example.org, bob@EXAMPLE.org\nCat <cat@example.org>";
  const auto v = review::validated(h_.app, d);
  ASSERT_TRUE(v) << v.error();
  EXPECT_EQ(stored_.size(), 1u) << "the same identity is not stored again";
  EXPECT_EQ(v->me, Person::make("Ann Lee", "ann.lee@example.org"));
  EXPECT_EQ(v->participants,
            (std::vector<Person>{Person::make("", "bob@example.org"), Person::make("Cat", "cat@example.org")}));
  EXPECT_EQ(v->deadline, "2099-01-01T22:00:00Z") << "17:00 five hours behind UTC";
  EXPECT_EQ(v->title, "report.pdf");
  EXPECT_EQ(v->path, root_ / "docs" / "report.pdf");
  EXPECT_EQ(v->doc, h_.app.active_tab()->doc);

  // A document that already is a review copy keeps that review's title.
  auto meta = rv::ReviewMeta::make(rv::Kind::Shared, "Q3 plan", Person::make("Zoe", ""), {}, std::nullopt);
  const auto copy = rv::make_review_copy(fx::must_open(fx::page_document(1).bytes()), meta);
  ASSERT_TRUE(copy);
  const std::uint64_t carried = open_file("renamed.pdf", *copy);
  const auto kept = review::validated(h_.app, dialog(carried, rv::Kind::Shared));
  ASSERT_TRUE(kept);
  EXPECT_EQ(kept->title, "Q3 plan");
  // Never saved: the tab's own title.
  h_.app.tabs.emplace_back(tirven::fakes::pages(1), h_.app.prefs);
  const auto untitled = review::validated(h_.app, dialog(h_.app.tabs.back().id, rv::Kind::Shared));
  ASSERT_TRUE(untitled);
  EXPECT_EQ(untitled->title, h_.app.tabs.back().title);
  EXPECT_FALSE(untitled->title.empty());
}

TEST_F(ReviewStartTest, ReviewCopyNamesAndPlaces) {
  const fs::path shared = root_ / "shared";
  const fs::path copies = root_ / "share" / "reviews";
  struct Case {
    const char* file;
    std::string shared_name;  // in the shared folder and the private folder
    std::string email_name;   // the e-mail review copy
  };
  const Case cases[] = {
      {"Report.PDF", "Report_review.pdf", "Report_review.pdf"},
      {"report.Pdf", "report.Pdf_review.pdf", "report_review.pdf"},
      {"minutes.pdf.pdf", "minutes.pdf_review.pdf", "minutes.pdf_review.pdf"},
      {"a:b?.pdf", "a_b__review.pdf", "a_b__review.pdf"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    const std::uint64_t tab = open_file(c.file, fx::page_document(1).bytes());
    const auto s = review::plan_shared(h_.app, dialog(tab, rv::Kind::Shared));
    ASSERT_TRUE(s) << s.error();
    EXPECT_EQ(s->meta.document, c.shared_name);
    EXPECT_EQ(s->meta.kind, rv::Kind::Shared);
    EXPECT_EQ(s->meta.folder, shared);
    EXPECT_EQ(s->folder, shared);
    EXPECT_EQ(s->private_copy, copies / s->meta.id / c.shared_name);
    EXPECT_EQ(s->label, std::string("Start shared review of \u201c") + c.file + "\u201d");
    EXPECT_EQ(s->message, "Please look");
    EXPECT_EQ(s->source, root_ / "docs" / c.file);
    EXPECT_EQ(s->meta.deadline, "2099-01-01T22:00:00Z");
    const auto e = review::plan_email(h_.app, dialog(tab, rv::Kind::Email));
    ASSERT_TRUE(e) << e.error();
    EXPECT_EQ(e->meta.document, c.email_name);
    EXPECT_EQ(e->meta.kind, rv::Kind::Email);
    EXPECT_EQ(e->meta.folder, std::nullopt);
    EXPECT_EQ(e->copy, copies / e->meta.id / c.email_name);
    EXPECT_EQ(e->master, root_ / "docs" / c.file);
    EXPECT_EQ(e->label, std::string("Start e-mail review of \u201c") + c.file + "\u201d");
    EXPECT_NE(e->meta.id, s->meta.id);
  }
  // A second start into the same folder takes a name not yet there.
  const std::uint64_t tab = open_file("Report.PDF", fx::page_document(1).bytes());
  start_test_write(shared / "Report_review.pdf", {'x'});
  const auto again = review::plan_shared(h_.app, dialog(tab, rv::Kind::Shared));
  ASSERT_TRUE(again);
  EXPECT_EQ(again->meta.document, "Report_review (2).pdf");
}

TEST_F(ReviewStartTest, DialogsOpenWithTheirValues) {
  EXPECT_FALSE(review::new_start_dialog(h_.app, true, nullptr)) << "no active tab";
  const std::uint64_t tab = open_file("report.pdf", fx::page_document(1).bytes());
  h_.app.prefs.author = " Ann ";
  const auto email = review::new_start_dialog(h_.app, true, nullptr);
  ASSERT_TRUE(email);
  EXPECT_EQ(email->tab, tab);
  EXPECT_EQ(email->kind, rv::Kind::Email);
  EXPECT_EQ(email->name, "Ann");
  EXPECT_EQ(email->message,
            "Please add your comments to the attached document, then send them back to me (in Tirven: Share > Send "
            "Comments to Initiator), or reply with the commented file.");
  EXPECT_EQ(email->deadline, review::default_deadline());
  EXPECT_FALSE(email->no_deadline);
  EXPECT_EQ(email->distribution, review::Distribution::EmailLocation);
  EXPECT_TRUE(email->folder.empty() && email->reviewers.empty());
  tk::Tracked from;
  from.folder = root_ / "shared";
  from.participants = {Person::make("Bob", "bob@example.org"), Person::make("", "cat@example.org")};
  const auto shared = review::new_start_dialog(h_.app, false, &from);
  ASSERT_TRUE(shared);
  EXPECT_EQ(shared->kind, rv::Kind::Shared);
  EXPECT_EQ(shared->folder, (root_ / "shared").string());
  EXPECT_EQ(shared->reviewers, Person::list_text(from.participants));
  EXPECT_TRUE(shared->message.starts_with("Please review this document and add your comments."));

  // Seven days ahead at 17:00 local time.
  const std::string deadline = review::default_deadline();
  const std::time_t week = std::time(nullptr) + 604'800;
  std::tm tm{};
  localtime_r(&week, &tm);
  char date[16];
  std::strftime(date, sizeof date, "%Y-%m-%d", &tm);
  EXPECT_EQ(deadline, std::string(date) + " 17:00");

  tk::Tracker tracker;
  const auto add = [&](const char* id, rv::Status status, std::optional<std::string> when) {
    tk::Tracked t;
    t.id = id;
    t.status = status;
    t.deadline = std::move(when);
    tracker.reviews.push_back(t);
  };
  add("aaaaaaaaaaaaaaaa", rv::Status::Active, std::nullopt);
  add("bbbbbbbbbbbbbbbb", rv::Status::Ended, std::nullopt);
  add("cccccccccccccccc", rv::Status::Ended, "2030-01-01T22:00:00Z");
  struct Case {
    const char* id;
    std::string text;
    bool no_deadline;
  };
  const Case cases[] = {
      {"aaaaaaaaaaaaaaaa", deadline, true},
      {"bbbbbbbbbbbbbbbb", deadline, false},  // ready to be reopened
      {"cccccccccccccccc", "2030-01-01 17:00", false},
      {"dddddddddddddddd", deadline, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.id);
    const auto d = review::new_deadline_dialog(tracker, c.id);
    EXPECT_EQ(d.id, c.id);
    EXPECT_EQ(d.text, c.text);
    EXPECT_EQ(d.no_deadline, c.no_deadline);
    EXPECT_FALSE(d.error);
  }
  review::DeadlineDialog d{"aaaaaaaaaaaaaaaa", "", false, std::nullopt};
  EXPECT_EQ(review::confirmed_deadline(d).error(), "Enter the deadline as YYYY-MM-DD HH:MM.");
  d.text = "2030-06-01";
  EXPECT_EQ(review::confirmed_deadline(d).value(), std::optional<std::string>("2030-06-02T04:59:00Z")) << "23:59 local";
  d.no_deadline = true;
  EXPECT_EQ(review::confirmed_deadline(d).value(), std::optional<std::string>());
}

}  // namespace

namespace {

// The script words over a tab: notes step right per comment and stay on narrow pages, the
// comment count leaves review-status marks out, and every refusal has its own text.
TEST_F(ReviewStartTest, ScriptWordsAndTheirRefusals) {
  using tirven::share::review::assert_comments_word;
  using tirven::share::review::note_word;
  EXPECT_EQ(note_word(h_.app, "1:x").error(), "no document");
  EXPECT_EQ(assert_comments_word(h_.app, "0").error(), "no document");
  open_file("wide.pdf", fx::page_document(3).bytes());
  struct Refusal {
    const char* arg;
    const char* error;
  };
  for (const auto& r : {Refusal{"no colon", "expected PAGE:TEXT"}, Refusal{"one:x", "bad page"},
                        Refusal{"-1:x", "bad page"}, Refusal{":x", "bad page"}, Refusal{"1 :x", "bad page"}}) {
    SCOPED_TRACE(r.arg);
    EXPECT_EQ(note_word(h_.app, r.arg).error(), r.error);
  }
  EXPECT_FALSE(note_word(h_.app, "9:beyond the last page"));
  h_.app.prefs.author = "Ann";
  ASSERT_TRUE(note_word(h_.app, "3:Looks good: ship it"));
  ASSERT_TRUE(note_word(h_.app, "0:first page"));
  ASSERT_TRUE(note_word(h_.app, "+1:again"));
  ASSERT_TRUE(note_word(h_.app, "1:fourth"));
  const auto* t = h_.app.active_tab();
  const auto comments = rv::review_comments(*t->doc);
  ASSERT_EQ(comments.size(), 4u);
  const auto by_text = [&](const char* text) {
    const auto it = std::find_if(comments.begin(), comments.end(), [&](const auto& a) { return a.contents == text; });
    EXPECT_NE(it, comments.end()) << text;
    return it == comments.end() ? rv::review_comments(*t->doc).front() : *it;
  };
  const auto shipped = by_text("Looks good: ship it");
  EXPECT_EQ(shipped.page, 2u) << "only the first colon splits";
  EXPECT_EQ(shipped.author, "Ann");
  EXPECT_EQ(by_text("first page").page, 0u);
  // Three comments already there: 40 + 3 × 26, 60 below the top.
  const auto fourth = by_text("fourth");
  EXPECT_DOUBLE_EQ(fourth.rect[0], 40 + 78);
  EXPECT_DOUBLE_EQ(fourth.rect[1], 792 - 60);
  EXPECT_DOUBLE_EQ(fourth.rect[2], 40 + 78 + 20);
  EXPECT_EQ(t->undo_list.size(), 4u) << "one step each";

  for (const char* arg : {"4", "+4", "004"}) EXPECT_EQ(assert_comments_word(h_.app, arg), "automation: comments ok: 4") << arg;
  for (const char* arg : {"", "+", "-", "-1", "4x", " 4", "99999999999999999999999"}) {
    SCOPED_TRACE(arg);
    EXPECT_EQ(assert_comments_word(h_.app, arg).error(), "expected a number");
  }
  EXPECT_EQ(assert_comments_word(h_.app, "5").error(), "the document has 4 comments, expected 5");

  // Pages of 80 points or narrower: the note still lands at a finite place.
  for (const double width : {80.0, 50.0, 81.0}) {
    SCOPED_TRACE(width);
    open_file("narrow-" + std::to_string(static_cast<int>(width)) + ".pdf",
              fx::page_document(1, {0, 0, width, 200}).bytes());
    ASSERT_TRUE(note_word(h_.app, "1:a"));
    ASSERT_TRUE(note_word(h_.app, "1:b"));
    const auto notes = rv::review_comments(*h_.app.active_tab()->doc);
    ASSERT_EQ(notes.size(), 2u);
    for (const auto& n : notes) EXPECT_TRUE(std::isfinite(n.rect[0]) && std::isfinite(n.rect[2]));
    EXPECT_DOUBLE_EQ(notes[1].rect[0], width > 80 ? 40 + std::fmod(26.0, width - 80) : 40.0);
  }
}

// A confirmed dialog either hands its plan to the job of its kind, or comes back as typed with
// the refusal, and no job starts.
TEST_F(ReviewStartTest, AConfirmedDialogStartsAJobOrComesBack) {
  const std::uint64_t tab = open_file("report.pdf", fx::page_document(1).bytes());
  std::vector<std::string> started;
  const review::StartJobs jobs{
      [&](review::EmailPlan s) { started.push_back("email " + s.meta.document); },
      [&](review::SharedPlan s) { started.push_back("shared " + s.meta.document); },
  };
  EXPECT_FALSE(review::start_confirmed(h_.app, dialog(tab, rv::Kind::Email), jobs));
  EXPECT_FALSE(review::start_confirmed(h_.app, dialog(tab, rv::Kind::Shared), jobs));
  EXPECT_EQ(started, (std::vector<std::string>{"email report_review.pdf", "shared report_review.pdf"}));
  auto typed = dialog(tab, rv::Kind::Shared);
  typed.reviewers = "  ";
  typed.message = "kept as typed";
  typed.error = "an earlier refusal";
  const auto back = review::start_confirmed(h_.app, typed, jobs);
  ASSERT_TRUE(back);
  EXPECT_EQ(back->error, "Enter at least one reviewer.");
  EXPECT_EQ(back->message, "kept as typed");
  EXPECT_EQ(back->reviewers, "  ");
  EXPECT_EQ(back->tab, tab);
  EXPECT_EQ(started.size(), 2u) << "nothing started";
}

// Each review state against a plain document, a shared review's participant in his private
// copy, and an ended e-mail review's returned copy at the initiator's.
TEST_F(ReviewStartTest, AssertReviewStates) {
  using review::assert_review_word;
  EXPECT_EQ(assert_review_word(h_.app, nullptr, "none").error(), "no document");
  const fs::path copies = root_ / "share" / "reviews" / "0123456789abcdef";
  fs::create_directories(copies);
  start_test_write(copies / "plan_review.pdf", fx::page_document(1).bytes());
  h_.app.open_path(copies / "plan_review.pdf");
  const review::ReviewFacts shared_participant{rv::Kind::Shared, true, false, true, false, true};
  const review::ReviewFacts ended_returned{rv::Kind::Email, false, true, false, true, false};
  const review::ReviewFacts shared_lost{rv::Kind::Shared, false, false, false, false, true};
  struct Case {
    const review::ReviewFacts* facts;
    const char* state;
    bool holds;
  };
  const Case cases[] = {
      {nullptr, "none", true},          {nullptr, "open", false},         {nullptr, "participant", false},
      {nullptr, "private", true},       {&shared_participant, "none", false},
      {&shared_participant, "open", true},       {&shared_participant, "closed", false},
      {&shared_participant, "shared", true},     {&shared_participant, "email", false},
      {&shared_participant, "notice", true},     {&shared_participant, "participant", true},
      {&shared_participant, "initiator", false}, {&shared_participant, "returned", false},
      {&ended_returned, "closed", true},         {&ended_returned, "open", false},
      {&ended_returned, "email", true},          {&ended_returned, "shared", false},
      {&ended_returned, "returned", true},       {&ended_returned, "initiator", true},
      {&ended_returned, "notice", false},        {&shared_lost, "shared", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.state);
    const auto r = assert_review_word(h_.app, c.facts, c.state);
    if (c.holds) {
      ASSERT_TRUE(r) << r.error();
      EXPECT_EQ(*r, std::string("automation: review ok: ") + c.state);
    } else {
      ASSERT_FALSE(r);
      EXPECT_EQ(r.error(), std::string("review state is not ") + c.state);
    }
  }
  EXPECT_EQ(assert_review_word(h_.app, nullptr, "ready").error(), "unknown review state ready");
  // A file beside the private folder is not a private copy.
  open_file("plan.pdf", fx::page_document(1).bytes());
  EXPECT_EQ(assert_review_word(h_.app, nullptr, "private").error(), "review state is not private");
}

// Replies and review states go to the first comment another reviewer made, never to one of
// mine, to a reply or to a comment made here.
TEST_F(ReviewStartTest, ReplyAndStatusFindAnotherReviewersComment) {
  namespace obj = quorsel_core::obj;
  EXPECT_EQ(review::reply_word(h_.app, false, "thanks").error(), "no document");
  const auto text = [](std::string_view s) { return obj::Object::string(quorsel_core::textstr::encode(s)); };
  // Comments in page order: mine (merged back), a reply from Bob, one made here by Cat, then Bob's.
  const auto with = [&](bool bobs_own) {
    auto f = fx::page_document(1);
    const auto note = [&](const char* name, const char* author, const char* from) {
      auto d = obj::Dict::typed("Annot").with("Subtype", obj::Object::name("Text"))
                   .with("Rect", obj::Object::rect({10, 10, 30, 30})).with("NM", text(name)).with("T", text(author))
                   .with("Contents", text(name));
      if (from) d = std::move(d).with(std::string(rv::kFromKey), text(from));
      return d;
    };
    std::vector<obj::Object> annots;
    const auto mine = f.add(note("a-1", "Ann", "ann-key"));
    annots.emplace_back(mine);
    annots.emplace_back(f.add(std::move(note("b-0", "Bob", "bob-key")).with("IRT", obj::Object(mine))));
    annots.emplace_back(f.add(note("c-1", "Cat", nullptr)));
    if (bobs_own) annots.emplace_back(f.add(note("b-1", "Bob", "bob-key")));
    f.objects.at(fx::page_obj(0)).as_dict()->set("Annots", obj::Object(obj::Array(annots)));
    return f.bytes();
  };
  open_file("nothing-foreign.pdf", with(false));
  EXPECT_EQ(review::reply_word(h_.app, false, "thanks").error(), "no comment from another reviewer");
  EXPECT_EQ(review::reply_word(h_.app, true, "Accepted").error(), "no comment from another reviewer");
  open_file("bobs.pdf", with(true));
  ASSERT_TRUE(review::reply_word(h_.app, false, "thanks, done"));
  ASSERT_TRUE(review::reply_word(h_.app, true, "Accepted"));
  const auto* t = h_.app.active_tab();
  const auto comments = rv::review_comments(*t->doc);
  ASSERT_EQ(comments.size(), 6u);
  std::optional<obj::ObjRef> bobs;
  for (const auto& a : comments)
    if (a.unique_name == "b-1") bobs = a.reference;
  ASSERT_TRUE(bobs);
  std::vector<std::string> answers;
  for (const auto& a : comments)
    if (a.in_reply_to == bobs) answers.push_back(a.state ? "state " + *a.state : "reply " + a.contents.value_or(""));
  std::sort(answers.begin(), answers.end());
  EXPECT_EQ(answers, (std::vector<std::string>{"reply thanks, done", "state Accepted"}));
}

TEST(ReviewStartWords, ReviewSetFillsTheStartDialog) {
  using tirven::share::review::review_set_word;
  EXPECT_EQ(review_set_word(nullptr, "name=Ann").error(), "the review dialog is not open");
  review::StartDialog d;
  d.deadline = "2030-01-01 17:00";
  EXPECT_EQ(review_set_word(&d, "name").error(), "expected field=value");
  EXPECT_EQ(review_set_word(&d, "colour=red").error(), "unknown field colour");
  for (const char* arg : {"name=Ann Lee", "email=ann@example.org", "folder=/srv/share", "participants=bob@x; cat@y",
                          "message=a=b", "deadline=none", "distribution=save"})
    EXPECT_TRUE(review_set_word(&d, arg)) << arg;
  EXPECT_EQ(d.name, "Ann Lee");
  EXPECT_EQ(d.email, "ann@example.org");
  EXPECT_EQ(d.folder, "/srv/share");
  EXPECT_EQ(d.reviewers, "bob@x; cat@y");
  EXPECT_EQ(d.message, "a=b") << "split at the first =";
  EXPECT_TRUE(d.no_deadline);
  EXPECT_EQ(d.deadline, "2030-01-01 17:00") << "none leaves the text";
  struct Choice {
    const char* value;
    review::Distribution distribution;
  };
  for (const auto& c : {Choice{"attach", review::Distribution::EmailCopy}, Choice{"save", review::Distribution::SaveOnly},
                        Choice{"email", review::Distribution::EmailLocation},
                        Choice{"", review::Distribution::EmailLocation}}) {
    ASSERT_TRUE(review_set_word(&d, std::string("distribution=") + c.value));
    EXPECT_EQ(d.distribution, c.distribution) << c.value;
  }
  ASSERT_TRUE(review_set_word(&d, "deadline=2031-02-03 04:05"));
  EXPECT_EQ(d.deadline, "2031-02-03 04:05");
}

TEST(ReviewStartWords, DeadlineWordValues) {
  struct ZoneReread {
    ~ZoneReread() { ::tzset(); }
  } reread;
  fx::ScopedEnv tz("TZ", "EST5");
  ::tzset();
  using tirven::share::review::deadline_word;
  EXPECT_EQ(deadline_word("none").value(), std::optional<std::string>());
  EXPECT_EQ(deadline_word("2030-06-01").value(), std::optional<std::string>("2030-06-02T04:59:00Z")) << "a day alone: 23:59";
  EXPECT_EQ(deadline_word("2030-06-01 12:30").value(), std::optional<std::string>("2030-06-01T17:30:00Z"));
  EXPECT_EQ(deadline_word("soon").error(), "bad deadline");
  EXPECT_EQ(deadline_word("").error(), "bad deadline");
}

}  // namespace
