// The texts of review messages: the invitations word for word, the reviewer's returned copy
// name and message, and the recipients of a note to the people of a review.

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "app/share/review/review_mail.h"
#include "share/review/meta.h"

namespace {

namespace fs = std::filesystem;
namespace review = tirven::share::review;
using quorsel_share::review::Kind;
using quorsel_share::review::Person;
using quorsel_share::review::ReviewMeta;

ReviewMeta review_mail_meta(std::optional<std::string> deadline, Person initiator = Person::make("Ann Lee", "ann@example.org")) {
  auto meta = ReviewMeta::make(Kind::Shared, "Q3 Budget", std::move(initiator),
                               {Person::make("Bob", "bob@example.org"), Person::make("Cat", ""),
                                Person::make("Dan", "dan@example.org")},
                               std::move(deadline));
  return meta;
}

class ReviewMailTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (const char* tz = std::getenv("TZ")) tz_ = tz;
    ::setenv("TZ", "UTC", 1);
    ::tzset();
  }
  void TearDown() override {
    if (tz_) ::setenv("TZ", tz_->c_str(), 1);
    else ::unsetenv("TZ");
    ::tzset();
  }
  std::optional<std::string> tz_;
};

TEST_F(ReviewMailTest, SharedInvitationsWordForWord) {
  const fs::path copy = "/srv/team reviews/Q3 Budget_review.pdf";
  const std::string tail =
      "/srv/team reviews/Q3 Budget_review.pdf\n"
      "file:///srv/team%20reviews/Q3%20Budget_review.pdf\n\n"
      "Comments are exchanged through the folder /srv/team reviews. Open the review copy with a PDF editor "
      "that supports shared reviews, such as Tirven.\n\n";
  struct Case {
    const char* what;
    std::optional<std::string> deadline;
    bool attached;
    Person initiator;
    std::string body;
  };
  const Case cases[] = {
      {"copy attached", "2030-05-01T16:30:00Z", true, Person::make("Ann Lee", "ann@example.org"),
       "Please look at the numbers.\n\nPlease comment by 2030-05-01 16:30.\n\nOpen the attached review copy. "
       "The review copy is also in the shared folder:\n" + tail + "Ann Lee"},
      {"location only", "2030-05-01T16:30:00Z", false, Person::make("Ann Lee", "ann@example.org"),
       "Please look at the numbers.\n\nPlease comment by 2030-05-01 16:30.\n\n"
       "The review copy is in the shared folder:\n" + tail + "Ann Lee"},
      {"no deadline, no name", std::nullopt, false, Person::make("", "ann@example.org"),
       "Please look at the numbers.\n\n\n\nThe review copy is in the shared folder:\n" + tail + "ann@example.org"},
  };
  for (const auto& c : cases) {
    const auto meta = review_mail_meta(c.deadline, c.initiator);
    const auto m = review::invitation(meta, meta.participants, copy, c.attached, "Please look at the numbers.");
    EXPECT_EQ(m.body, c.body) << c.what;
    EXPECT_EQ(m.subject, "Review request: Q3 Budget") << c.what;
    // Cat has no address.
    EXPECT_EQ(m.to, (std::vector<std::string>{"bob@example.org", "dan@example.org"})) << c.what;
    EXPECT_EQ(m.attachment, c.attached ? std::optional<fs::path>(copy) : std::nullopt) << c.what;
  }
  // Nothing to attach without a path.
  const auto meta = review_mail_meta(std::nullopt);
  EXPECT_EQ(review::invitation(meta, {}, "", true, "x").attachment, std::nullopt);
}

TEST_F(ReviewMailTest, EmailInvitationAndReturnedComments) {
  const auto meta = review_mail_meta("2030-05-01T16:30:00Z");
  const auto invite = review::email_invitation(meta, "/home/ann/share/reviews/Q3_review.pdf", "Hi all");
  EXPECT_EQ(invite.body, "Hi all\n\nPlease comment by 2030-05-01 16:30.\n\nAnn Lee");
  EXPECT_EQ(invite.attachment, fs::path("/home/ann/share/reviews/Q3_review.pdf"));
  EXPECT_EQ(invite.to, (std::vector<std::string>{"bob@example.org", "dan@example.org"}));

  const auto back = review::returned_message(meta, Person::make("Bob", "bob@example.org"), 3, "/r/Q3 (Bob).pdf");
  EXPECT_EQ(back.to, (std::vector<std::string>{"ann@example.org"}));
  EXPECT_EQ(back.subject, "Comments on Q3 Budget");
  EXPECT_EQ(back.body, "Here are my comments on \u201cQ3 Budget\u201d (3). Open the attached file to merge them into your copy.\n\nBob");
  // An initiator without an address: a message without recipients.
  EXPECT_TRUE(review::returned_message(review_mail_meta(std::nullopt, Person::make("Ann", "")), Person::make("Bob", ""), 0, "x.pdf")
                  .to.empty());
}

TEST(ReviewMailNames, ReturnedCopyNames) {
  struct Case {
    const char* document;
    const char* reviewer;
    const char* name;
  };
  const Case cases[] = {
      {"report.pdf.pdf", "Ann Lee", "report (Ann Lee).pdf"},
      {"report.PDF", "Ann Lee", "report.PDF (Ann Lee).pdf"},  // only the lower-case ending goes
      {"plan.pdf", "../../etc/x", "plan (_.._etc_x).pdf"},  // leading dots go too
      {"plan.pdf", "a/b:c", "plan (a_b_c).pdf"},
  };
  for (const auto& c : cases) EXPECT_EQ(review::returned_copy_name(c.document, c.reviewer), c.name) << c.document;
}

TEST(ReviewMailNames, OthersDropOnlyNeighbouringRepeats) {
  const Person me = Person::make("Me", "me@example.org");
  struct Case {
    std::vector<Person> participants;
    Person initiator;
    std::vector<std::string> to;
  };
  const Person a = Person::make("A", "a@example.org");
  const Person b = Person::make("B", "b@example.org");
  const Case cases[] = {
      {{a, a, b}, me, {"a@example.org", "b@example.org"}},
      {{a, b, a}, me, {"a@example.org", "b@example.org", "a@example.org"}},
      {{a, me, Person::make("NoMail", "")}, b, {"a@example.org", "b@example.org"}},
      {{b, a}, a, {"b@example.org", "a@example.org"}},  // the initiator repeats the last one
      {{Person::make("ME", "ME@EXAMPLE.ORG")}, me, {}},
  };
  for (std::size_t i = 0; i < std::size(cases); ++i)
    EXPECT_EQ(review::others_of(cases[i].participants, cases[i].initiator, me), cases[i].to) << i;
}

}  // namespace
