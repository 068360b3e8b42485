// Changing a review after it started, on a real temporary review folder: the deadline (which
// reopens an ended review), more reviewers (review.json, tracker and their invitation, composed
// into the outbox) and pointing at a moved review folder.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "app/share/mail/mail.h"
#include "app/share/review/review_changes.h"
#include "pdf_fixture.h"
#include "share/review/folder.h"
#include "share/review/tracker.h"
#include "share/util/util.h"

namespace {

namespace fs = std::filesystem;
namespace review = tirven::share::review;
namespace mail = tirven::share::mail;
namespace rv = quorsel_share::review;
namespace tk = quorsel_share::tracker;
namespace fx = quorsel_core::testing;
using rv::Person;

std::string changes_test_read(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

class ReviewChangesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    base_ = fs::temp_directory_path() / ("review-changes-" + quorsel_share::util::random_hex(6));
    share_ = base_ / "share";
    fs::create_directories(share_);
    fs::create_directories(base_ / "shared");
    meta_ = rv::ReviewMeta::make(rv::Kind::Shared, "Plan", Person::make("Ann Lee", "ann@example.org"),
                                 {Person::make("Bob", "bob@example.org"), Person::make("Cat", "")}, std::nullopt);
    meta_.document = "plan_review.pdf";
    folder_ = rv::SharedFolder{base_ / "shared", meta_.id};
    auto info = rv::FolderInfo::from_meta(meta_);
    info.status = rv::Status::Ended;
    info.ended = "2025-01-01T00:00:00Z";
    const auto bytes = fx::page_document(1).bytes();
    ASSERT_TRUE(folder_.create(info, bytes));
    auto tracked = tk::Tracked::from_meta(meta_, tk::Role::Initiator);
    tracked.status = rv::Status::Ended;
    tracker_.upsert(tracked);
    ::setenv("QUORSEL_MAIL_OUTBOX", (base_ / "outbox").c_str(), 1);
  }
  void TearDown() override {
    ::unsetenv("QUORSEL_MAIL_OUTBOX");
    std::error_code ec;
    fs::remove_all(base_, ec);
  }
  review::ChangePlace place() const { return {share_, folder_}; }
  tk::Tracker saved() const { return tk::Tracker::load(share_).tracker; }

  fs::path base_, share_;
  rv::ReviewMeta meta_;
  rv::SharedFolder folder_;
  tk::Tracker tracker_;
};

TEST_F(ReviewChangesTest, ChangingTheDeadlineReopensTheReview) {
  const auto done = review::change_deadline(tracker_, place(), meta_.id, "2040-06-01T12:00:00Z");
  ASSERT_TRUE(done) << done.error();
  EXPECT_TRUE(done->starts_with("The review deadline is now 2040-06-0")) << *done;
  const auto info = folder_.read_info();
  ASSERT_TRUE(info);
  EXPECT_EQ(info->deadline, "2040-06-01T12:00:00Z");
  EXPECT_EQ(info->status, rv::Status::Active);
  EXPECT_EQ(info->ended, std::nullopt);
  const auto on_disk = saved();
  ASSERT_EQ(on_disk.reviews.size(), 1u);
  EXPECT_EQ(on_disk.reviews[0].deadline, "2040-06-01T12:00:00Z");
  EXPECT_EQ(on_disk.reviews[0].status, rv::Status::Active);

  EXPECT_EQ(review::change_deadline(tracker_, place(), meta_.id, std::nullopt), "The review now has no deadline");
  EXPECT_EQ(folder_.read_info()->deadline, std::nullopt);

  // An e-mail review has no folder: only the tracker changes.
  EXPECT_TRUE(review::change_deadline(tracker_, {share_, std::nullopt}, meta_.id, "2041-01-01T00:00:00Z"));
  EXPECT_EQ(saved().reviews[0].deadline, "2041-01-01T00:00:00Z");

  // An unreadable review.json changes nothing, the tracker neither.
  std::ofstream(folder_.info_path(), std::ios::trunc) << "{not json";
  const auto refused = review::change_deadline(tracker_, place(), meta_.id, "2042-01-01T00:00:00Z");
  ASSERT_FALSE(refused);
  EXPECT_TRUE(refused.error().starts_with("The review folder could not be read: ")) << refused.error();
  EXPECT_EQ(saved().reviews[0].deadline, "2041-01-01T00:00:00Z");
}

TEST(ReviewChangesPeople, OnlyPeopleNotYetInvitedAreAdded) {
  const std::vector<Person> participants{Person::make("Bob", "bob@example.org"), Person::make("Cat", ""),
                                         Person::make("", "dan@example.org")};
  struct Case {
    Person given;
    bool added;
  };
  const Case cases[] = {
      {Person::make("Robert", "BOB@example.org"), false},  // same address, any case
      {Person::make("Bob", "bob2@example.org"), true},     // both have addresses: those decide
      {Person::make("cat", "cat@example.org"), false},     // Cat has none: the name decides
      {Person::make("CAT", ""), false},
      {Person::make("Dan", ""), true},                     // no name to compare with
      {Person::make("Eve", "eve@example.org"), true},
  };
  for (const auto& c : cases)
    EXPECT_EQ(review::new_people(participants, {c.given}).size(), c.added ? 1u : 0u) << c.given.display();
  // Order kept, repeats among the given kept.
  const auto eve = Person::make("Eve", "eve@example.org");
  EXPECT_EQ(review::new_people(participants, {eve, participants[0], eve}), (std::vector<Person>{eve, eve}));
}

TEST_F(ReviewChangesTest, AddingReviewersInvitesOnlyTheNewOnes) {
  const auto eve = Person::make("Eve", "eve@example.org");
  const auto done = review::add_reviewers(tracker_, place(), meta_.id, {Person::make("Bob", "BOB@example.org"), eve}, std::nullopt);
  ASSERT_TRUE(done) << done.error();
  EXPECT_EQ(done->added, std::vector<Person>{eve});
  const fs::path eml = base_ / "outbox" / "001-review-request-plan.eml";
  // Nothing is handed to the mail program yet: the window does that in a job.
  EXPECT_FALSE(fs::exists(eml));
  EXPECT_EQ(review::invited(*done, mail::compose(done->message)),
            "Invited Eve <eve@example.org>. Message saved as " + eml.string());
  EXPECT_EQ(review::invited(*done, std::unexpected(std::string("No e-mail program could be opened (none)."))).error(),
            "Added Eve <eve@example.org> to the review, but the invitation reached no mail program. No e-mail "
            "program could be opened (none).");
  const std::string text = changes_test_read(eml);
  EXPECT_TRUE(text.starts_with("To: eve@example.org\r\n")) << text;
  EXPECT_NE(text.find("You are invited to review this document."), std::string::npos);
  EXPECT_NE(text.find((base_ / "shared" / "plan_review.pdf").string()), std::string::npos);
  EXPECT_EQ(text.find("Content-Disposition: attachment"), std::string::npos);

  const std::vector<Person> all{Person::make("Bob", "bob@example.org"), Person::make("Cat", ""), eve};
  EXPECT_EQ(folder_.read_info()->participants, all);
  EXPECT_EQ(saved().reviews[0].participants, all);

  EXPECT_EQ(review::add_reviewers(tracker_, place(), meta_.id, {eve}, std::nullopt).error(),
            "Those reviewers are already invited.");
  EXPECT_EQ(review::add_reviewers(tracker_, place(), "0000000000000000", {eve}, std::nullopt).error(),
            "The review is not in the tracker.");
  EXPECT_EQ(review::add_reviewers(tracker_, {share_, std::nullopt}, meta_.id, {Person::make("Fay", "f@x.org")}, std::nullopt)
                .error(),
            "The review folder cannot be found.");
}

TEST_F(ReviewChangesTest, AnEmailReviewAttachesItsReviewCopy) {
  tracker_.reviews[0].kind = rv::Kind::Email;
  const fs::path copies = share_ / "reviews" / meta_.id;
  fs::create_directories(copies);
  std::ofstream(copies / "notes.txt") << "x";
  const auto pdf = fx::page_document(1).bytes();
  std::ofstream(copies / "plan_review.pdf", std::ios::binary).write(reinterpret_cast<const char*>(pdf.data()),
                                                                   static_cast<std::streamsize>(pdf.size()));
  const auto done = review::add_reviewers(tracker_, {share_, std::nullopt}, meta_.id, {Person::make("Eve", "eve@example.org")}, copies);
  ASSERT_TRUE(done) << done.error();
  ASSERT_TRUE(mail::compose(done->message));
  const std::string text = changes_test_read(base_ / "outbox" / "001-review-request-plan.eml");
  EXPECT_NE(text.find("Please add your comments to the attached document and send them back to me.\r\n\r\n\r\n"),
            std::string::npos);
  EXPECT_NE(text.find("filename=\"plan_review.pdf\""), std::string::npos);
  // review.json of an e-mail review does not exist to be changed; the tracker has Eve.
  EXPECT_EQ(saved().reviews[0].participants.size(), 3u);
}

TEST_F(ReviewChangesTest, LocatingTheFolderNeedsItsReviewData) {
  const fs::path moved = base_ / "moved";
  fs::create_directories(moved / ("review-" + meta_.id + "-old"));
  const auto refused = review::set_folder(tracker_, share_, meta_.id, moved);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), moved.string() + " does not hold this review's data (a folder named review-" + meta_.id + ").");
  EXPECT_FALSE(review::set_folder(tracker_, share_, "../x", base_));

  const auto found = review::set_folder(tracker_, share_, meta_.id, base_ / "shared");
  ASSERT_TRUE(found) << found.error();
  EXPECT_EQ(found->info_path(), folder_.info_path());
  EXPECT_EQ(saved().reviews[0].folder, base_ / "shared");
}

TEST(ReviewPlaces, OnlyTheReviewsFolderIsPrivate) {
  const fs::path share = "/home/u/.config/tirven/share";
  struct Case {
    fs::path path;
    bool is_private;
  };
  const Case cases[] = {
      {"/home/u/.config/tirven/share/reviews", true},
      {"/home/u/.config/tirven/share/reviews/", true},
      {"/home/u/.config/tirven/share/reviews/0123456789abcdef/plan.pdf", true},
      {"/home/u/.config/tirven/share/reviews-old/0123456789abcdef/plan.pdf", false},
      {"/home/u/.config/tirven/share/reviewsX", false},
      {"/home/u/.config/tirven/share", false},
      {"/home/u/.config/tirven/share/reviews/../plan.pdf", false},
      {"/home/u/.config/tirven/share/other/../reviews/a.pdf", true},
      {"/tmp/reviews/a.pdf", false},
  };
  for (const auto& c : cases) EXPECT_EQ(review::is_private_in(share, c.path), c.is_private) << c.path;
  EXPECT_TRUE(review::is_private_in(share.string() + "/", share / "reviews" / "x.pdf"));

  ::setenv("QUORSEL_SHARE_DIR", share.c_str(), 1);
  EXPECT_EQ(review::reviews_dir("0123456789abcdef"), share / "reviews" / "0123456789abcdef");
  EXPECT_EQ(review::reviews_dir("../../etc"), std::nullopt);
  EXPECT_TRUE(review::is_private(share / "reviews" / "a.pdf"));
  ::unsetenv("QUORSEL_SHARE_DIR");
}

}  // namespace
