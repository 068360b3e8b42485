#include "share/review/tracker.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "pdf_fixture.h"
#include "share/util/util.h"

namespace {

namespace tracker = quorsel_share::tracker;
namespace review = quorsel_share::review;
namespace fs = std::filesystem;
namespace fx = quorsel_core::testing;
using review::Person;

tracker::Tracker sample_tracker() {
  tracker::Tracked a;
  a.kind = review::Kind::Shared;
  a.role = tracker::Role::Participant;
  a.id = "0123456789abcdef";
  a.title = "План \"Q3\"";
  a.initiator = Person::make("Jane Doe", "jane@example.org");
  a.status = review::Status::Ended;
  a.created = "2025-03-14T09:05:00Z";
  a.folder = "/srv/share";
  a.document = "/home/bob/share/reviews/0123456789abcdef/plan.pdf";
  a.last_checked = "2025-03-15T10:00:00Z";
  a.returned = {{Person::make("Ann", ""), 3, "2025-03-15T10:00:00Z"}};
  a.seen["bob-2"] = "bb";
  a.seen["ann-1"] = "aa";
  tracker::Tracked b;
  b.kind = review::Kind::Email;
  b.role = tracker::Role::Initiator;
  b.id = "fedcba9876543210";
  b.title = "T";
  b.initiator = Person::make("I", "");
  b.participants = {Person::make("Bob", "bob@example.org")};
  b.deadline = "2025-03-21T17:00:00+02:00";
  b.created = "2025-03-14T09:05:00Z";
  return tracker::Tracker{{a, b}};
}

class TrackerDir : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("tracker-" + quorsel_share::util::random_hex(6));
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }
  fs::path dir_;
};

TEST_F(TrackerDir, SavesTheGoldenBytesAndLoadsThemBack) {
  const auto empty = tracker::Tracker::load(dir_);
  EXPECT_TRUE(empty.tracker.reviews.empty());
  EXPECT_FALSE(empty.moved_aside);
  ASSERT_TRUE(empty.tracker.save(dir_));
  EXPECT_EQ(fx::read_text(dir_ / "reviews.json"), "{\n  \"reviews\": []\n}");

  ASSERT_TRUE(sample_tracker().save(dir_));
  EXPECT_EQ(fx::read_text(dir_ / "reviews.json"), fx::read_text(std::string(TIRVEN_SHARE_GOLDEN) + "/reviews.json"));
  const auto back = tracker::Tracker::load(dir_);
  EXPECT_FALSE(back.moved_aside);
  EXPECT_EQ(back.tracker, sample_tracker());

  auto bad = sample_tracker();
  bad.reviews[0].source = fs::path("/tmp/\xff");
  EXPECT_FALSE(bad.save(dir_));
}

TEST(ReviewTracker, ReadingTable) {
  const std::string head = "\"kind\":\"Shared\",\"role\":\"Initiator\",\"id\":\"x\",\"title\":\"T\",\"initiator\":{\"name\":\"I\"}";
  const std::string record = head + ",\"created\":\"c\"";
  struct Case {
    std::string text;
    bool readable;
    std::size_t count;
  };
  const Case cases[] = {
      {"{}", true, 0},
      {"{\"other\":1}", true, 0},
      {"{\"reviews\":[{" + record + ",\"later\":[]}]}", true, 1},
      {"{\"reviews\":[{" + record + "},{" + record + "}]}", true, 2},
      {"{\"reviews\":[{" + head + "}]}", false, 0},
      {"{\"reviews\":[{" + record + ",\"title\":\"again\"}]}", false, 0},
      {"{\"reviews\":[],\"reviews\":[]}", false, 0},
      {"{\"reviews\":[{" + record + ",\"role\":\"Owner\"}]}", false, 0},
      {"{\"reviews\":[{" + record + ",\"returned\":[{\"person\":{\"name\":\"a\"},\"comments\":1}]}]}", false, 0},
      {"{\"reviews\":[{" + record + ",\"seen\":{\"k\":\"a\",\"k\":\"b\"}}]}", false, 0},
      {"{\"reviews\":[]} []", false, 0},
  };
  for (const auto& c : cases) {
    const auto t = tracker::tracker_from_json(c.text);
    EXPECT_EQ(t.has_value(), c.readable) << c.text;
    if (t) {
      EXPECT_EQ(t->reviews.size(), c.count) << c.text;
    }
  }
  const auto plain = tracker::tracker_from_json("{\"reviews\":[{" + record + "}]}");
  ASSERT_TRUE(plain);
  EXPECT_EQ(plain->reviews[0].status, review::Status::Active);
  EXPECT_TRUE(plain->reviews[0].participants.empty() && plain->reviews[0].returned.empty() && plain->reviews[0].seen.empty());
}

TEST(ReviewTracker, UpsertGetAndRemove) {
  auto t = sample_tracker();
  auto meta = review::ReviewMeta::make(review::Kind::Email, "New", Person::make("Z", ""), {}, std::nullopt);
  meta.folder = "/f";
  auto fresh = tracker::Tracked::from_meta(meta, tracker::Role::Initiator);
  EXPECT_EQ(fresh.folder, meta.folder);
  EXPECT_FALSE(fresh.document);
  const auto* appended = &t.upsert(fresh);
  EXPECT_EQ(appended, &t.reviews.back());
  ASSERT_EQ(t.reviews.size(), 3u);

  // A known id: replaced are title, participants, deadline (even by none) and status; kept
  // are role, kind, initiator, created, history and the paths the new record lacks.
  tracker::Tracked again;
  again.id = "fedcba9876543210";
  again.kind = review::Kind::Shared;
  again.role = tracker::Role::Participant;
  again.title = "Renamed";
  again.initiator = Person::make("Other", "");
  again.created = "later";
  again.status = review::Status::Ended;
  again.document = "/d.pdf";
  again.last_update = "now";
  const auto before = t.reviews[1];
  auto& stored = t.upsert(again);
  EXPECT_EQ(&stored, &t.reviews[1]);
  EXPECT_EQ(t.reviews.size(), 3u);
  EXPECT_EQ(stored.title, "Renamed");
  EXPECT_TRUE(stored.participants.empty());
  EXPECT_FALSE(stored.deadline);
  EXPECT_EQ(stored.status, review::Status::Ended);
  EXPECT_EQ(stored.document, fs::path("/d.pdf"));
  EXPECT_EQ(stored.folder, before.folder);
  EXPECT_EQ(stored.kind, before.kind);
  EXPECT_EQ(stored.role, before.role);
  EXPECT_EQ(stored.initiator, before.initiator);
  EXPECT_EQ(stored.created, before.created);
  EXPECT_EQ(stored.last_update, before.last_update);

  // Two records of one id: the first is found and updated, both are removed.
  auto twin = t.reviews[0];
  twin.title = "twin";
  t.reviews.push_back(twin);
  EXPECT_EQ(t.get_mut("0123456789abcdef"), &t.reviews[0]);
  EXPECT_FALSE(t.get_mut("0123456789abcde"));
  t.remove("0123456789abcdef");
  ASSERT_EQ(t.reviews.size(), 2u);
  EXPECT_EQ(t.reviews[0].id, "fedcba9876543210");
  EXPECT_EQ(t.reviews[1].id, meta.id);
}

TEST_F(TrackerDir, ADamagedFileIsMovedAside) {
  fx::write_text(dir_ / "reviews.json", "{\"reviews\":[{\"kind\":\"Shared\"}]}");
  const auto loaded = tracker::Tracker::load(dir_);
  EXPECT_TRUE(loaded.tracker.reviews.empty());
  ASSERT_TRUE(loaded.moved_aside);
  EXPECT_EQ(loaded.moved_aside->parent_path(), dir_);
  EXPECT_TRUE(loaded.moved_aside->filename().string().starts_with("reviews.json.invalid-"));
  EXPECT_EQ(loaded.moved_aside->filename().string().size(), std::string("reviews.json.invalid-20250314T090500Z").size());
  EXPECT_EQ(fx::read_text(*loaded.moved_aside), "{\"reviews\":[{\"kind\":\"Shared\"}]}");
  EXPECT_FALSE(fs::exists(dir_ / "reviews.json"));
  // Saving afterwards leaves the set-aside file alone.
  ASSERT_TRUE(sample_tracker().save(dir_));
  EXPECT_TRUE(fs::exists(*loaded.moved_aside));
  EXPECT_FALSE(tracker::Tracker::load(dir_).moved_aside);
}

}  // namespace
