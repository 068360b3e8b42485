#include "share/review/folder.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>

#include "pdf_fixture.h"
#include "share/util/util.h"

namespace {

namespace review = quorsel_share::review;
namespace fs = std::filesystem;
namespace fx = quorsel_core::testing;
using review::Person;

review::FolderInfo sample_info() {
  review::FolderInfo f;
  f.id = "0123456789abcdef";
  f.title = "Отчёт \"Q3\"";
  f.document = "plan.pdf";
  f.initiator = Person::make("Jane Doe", "jane@example.org");
  f.participants = {Person::make("Bob", "bob@example.org")};
  f.deadline = "2025-03-21T17:00:00+02:00";
  f.status = review::Status::Ended;
  f.ended = "2025-03-22T08:00:00Z";
  f.created = "2025-03-14T09:05:00Z";
  f.updated = "2025-03-22T08:00:00Z";
  return f;
}

// A scratch shared folder with the given bits; removed afterwards.
class SharedDir : public ::testing::Test {
 protected:
  void SetUp() override {
    base_ = fs::temp_directory_path() / ("review-folder-" + quorsel_share::util::random_hex(6));
    fs::create_directories(base_ / "shared");
    fs::create_directories(base_ / "outside");
    folder_ = review::SharedFolder{base_ / "shared", "0123456789abcdef"};
  }
  void TearDown() override { fs::remove_all(base_); }
  void set_root_mode(unsigned mode) { ASSERT_EQ(::chmod(folder_.root.c_str(), mode), 0); }
  static unsigned bits(const fs::path& p) {
    struct stat st{};
    return ::lstat(p.c_str(), &st) == 0 ? st.st_mode & 07777 : 0xFFFFu;
  }

  fs::path base_;
  review::SharedFolder folder_;
};

TEST(ReviewFolderInfo, WritesTheGoldenBytesAndReadsThemBack) {
  const auto text = review::info_to_json(sample_info());
  EXPECT_EQ(text, fx::read_text(std::string(TIRVEN_SHARE_GOLDEN) + "/review.json"));
  const auto back = review::info_from_json(text);
  ASSERT_TRUE(back) << back.error().text();
  EXPECT_EQ(*back, sample_info());

  auto meta = review::ReviewMeta::make(review::Kind::Shared, "T", Person::make("I", ""), {}, std::nullopt);
  meta.document = "d.pdf";
  const auto fresh = review::FolderInfo::from_meta(meta);
  EXPECT_EQ(fresh.status, review::Status::Active);
  EXPECT_EQ(fresh.id, meta.id);
  EXPECT_EQ(fresh.created, meta.created);
  EXPECT_FALSE(fresh.revision);
  EXPECT_EQ(fresh.updated.size(), 20u);
}

TEST(ReviewFolderInfo, ReadingTable) {
  const std::string head = "\"format\":1,\"id\":\"0123456789abcdef\",\"title\":\"T\",\"document\":\"d.pdf\","
                           "\"initiator\":{\"name\":\"I\"},\"created\":\"c\"";
  const std::string full = head + ",\"updated\":\"u\"";
  struct Case {
    std::string text;
    bool readable;
  };
  const Case cases[] = {
      {"{" + full + "}", true},
      {"{" + full + ",\"later\":{\"x\":[]}}\n", true},
      {"{" + full + ",\"status\":\"Ended\",\"participants\":[]}", true},
      {"{" + head + "}", false},
      {"{" + full + ",\"status\":\"Paused\"}", false},
      {"{" + full + ",\"title\":\"again\"}", false},
      {"{" + full + "} {}", false},
      {"{" + full + ",\"format\":-1}", false},
      {"{" + full + ",\"revision\":7}", false},
      {"{" + full + ",\"document\":\"../../x\"}", false},
      {"{" + full + ",\"id\":\"../../x\"}", false},
  };
  for (const auto& c : cases) EXPECT_EQ(review::info_from_json(c.text).has_value(), c.readable) << c.text;
  const auto plain = review::info_from_json("{" + full + "}");
  ASSERT_TRUE(plain);
  EXPECT_EQ(plain->status, review::Status::Active);
  EXPECT_TRUE(plain->participants.empty());
}

TEST_F(SharedDir, ModesFollowTheSharedFolder) {
  struct Case {
    unsigned root;
    unsigned file;
    unsigned folder;
  };
  const Case cases[] = {{0770, 0640, 0770}, {0755, 0644, 0755}, {02770, 0640, 02770}};
  for (const auto& c : cases) {
    set_root_mode(c.root);
    const auto dir = folder_.root / "d";
    const auto file = folder_.root / "f";
    fs::create_directories(dir);
    fx::write_text(file, "x", 0600);
    folder_.share_mode(dir, true);
    folder_.share_mode(file, false);
    EXPECT_EQ(bits(dir), c.folder) << std::oct << c.root;
    EXPECT_EQ(bits(file), c.file) << std::oct << c.root;
    fs::remove_all(dir);
    fs::remove(file);
  }
}

TEST_F(SharedDir, CreateWritesTheLayout) {
  set_root_mode(02770);
  const auto copy = fx::page_document(1).bytes();
  const auto path = folder_.create(sample_info(), copy);
  ASSERT_TRUE(path) << path.error().message();
  EXPECT_EQ(*path, folder_.root / "plan.pdf");
  EXPECT_EQ(fx::read_file(*path), copy);
  EXPECT_EQ(bits(*path), 0640u);
  EXPECT_EQ(bits(folder_.review_dir()), 02770u);
  EXPECT_EQ(bits(folder_.comments_dir()), 02770u);
  EXPECT_EQ(bits(folder_.info_path()), 0640u);
  EXPECT_TRUE(folder_.exists());
  const auto info = folder_.read_info();
  ASSERT_TRUE(info) << info.error().message();
  EXPECT_EQ(info->revision, quorsel_share::util::short_hash(fx::text_of(copy), 64));
  EXPECT_EQ(info->title, sample_info().title);
  const auto found = review::SharedFolder::beside(*path, folder_.id);
  ASSERT_TRUE(found);
  EXPECT_EQ(found->root, folder_.root);
  EXPECT_FALSE(review::SharedFolder::beside("plan.pdf", folder_.id));
  EXPECT_EQ(folder_.file_of(Person::make("Jane Doe", "")), folder_.comments_dir() / "jane-doe-ed37d99b.xfdf");

  // A second review of a same-named document: the copy is not replaced.
  review::SharedFolder other{folder_.root, "fedcba9876543210"};
  auto second = sample_info();
  second.id = other.id;
  const auto refused = other.create(second, fx::page_document(2).bytes());
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().code, std::errc::file_exists);
  EXPECT_TRUE(other.exists());
  EXPECT_EQ(fx::read_file(*path), copy);
  // Bytes that are no PDF are not written.
  auto not_pdf = sample_info();
  not_pdf.document = "new.pdf";
  const review::SharedFolder third{folder_.root, "00000000000000aa"};
  EXPECT_FALSE(third.create(not_pdf, fx::bytes_of("not a pdf")));
  EXPECT_FALSE(fs::exists(folder_.root / "new.pdf"));
}

TEST_F(SharedDir, ReviewJsonThatIsNoRegularFileIsAbsent) {
  fs::create_directories(folder_.info_path());
  EXPECT_FALSE(folder_.exists());
  EXPECT_FALSE(review::SharedFolder::beside(folder_.root / "plan.pdf", folder_.id));
  EXPECT_FALSE(folder_.read_info());
  fs::remove(folder_.info_path());
  fx::write_text(folder_.info_path(), "{\"format\":1}");
  const auto bad = folder_.read_info();
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().code, std::errc::invalid_argument);
  EXPECT_NE(bad.error().message().find("missing field"), std::string::npos) << bad.error().message();
}

// Links planted by anyone who can write the folder: publishing and setting modes write and
// chmod nothing outside, and every name ends up holding a regular file of its own.
TEST_F(SharedDir, PlantedLinksAreReplacedNotFollowed) {
  set_root_mode(0775);
  fs::create_directories(folder_.comments_dir());
  const auto victim = base_ / "outside" / "bashrc";
  const auto victim_dir = base_ / "outside" / "dir";
  fx::write_text(victim, "keep", 0600);
  fs::create_directories(victim_dir);
  ::chmod(victim_dir.c_str(), 0700);
  const auto mine = folder_.file_of(Person::make("Jane Doe", ""));
  fs::create_symlink(victim, mine);
  fs::create_symlink(victim, folder_.info_path());
  const auto other = folder_.comments_dir() / "bob-00000000.xfdf";
  fs::create_symlink(victim_dir, other);

  ASSERT_TRUE(folder_.write_info(sample_info()));
  ASSERT_TRUE(quorsel_share::util::write_atomic(mine, fx::bytes_of("<xfdf/>"), folder_.mode_for(false)));
  folder_.share_mode(mine, false);
  folder_.share_mode(other, false);
  folder_.share_mode(other, true);

  EXPECT_EQ(fx::read_text(victim), "keep");
  EXPECT_EQ(bits(victim), 0600u);
  EXPECT_EQ(bits(victim_dir), 0700u);
  EXPECT_TRUE(fs::is_empty(victim_dir));
  for (const auto& p : {mine, folder_.info_path()}) {
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(p))) << p;
    EXPECT_EQ(bits(p), 0644u) << p;
  }
  EXPECT_EQ(fx::read_text(mine), "<xfdf/>");
  EXPECT_TRUE(folder_.read_info());
}

}  // namespace
