// Reading the files picked for a merge: returned copies pass the open gate before they are
// parsed, files over the limit are refused unread, and one bad file stops them all.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "app/cloud/review_merge.h"
#include "pdf_fixture.h"
#include "core/syntax/textstr.h"
#include "core/write/edit.h"
#include "core/write/limits.h"
#include "share/util/util.h"

namespace {

namespace fs = std::filesystem;
namespace review = tirven::share_ui::review;
namespace rv = quorsel_share::review;
namespace obj = quorsel_core::obj;
namespace fx = quorsel_core::testing;
using rv::Person;

obj::Object merge_test_text(std::string_view utf8) { return obj::Object::string(quorsel_core::textstr::encode(utf8)); }

void merge_test_write(const fs::path& path, const std::vector<std::uint8_t>& bytes) {
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                              static_cast<std::streamsize>(bytes.size()));
}

class ReviewMergeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("review-merge-" + quorsel_share::util::random_hex(6));
    fs::create_directories(dir_);
  }
  void TearDown() override {
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }
  // A copy Bob sent back: Ann's base comment c-1 and his r-1.
  fs::path returned_copy() {
    auto f = fx::page_document(1);
    const auto annot = [&](const char* name, const char* author) {
      return f.add(obj::Dict::typed("Annot").with("Subtype", obj::Object::name("Text"))
                       .with("Rect", obj::Object::rect({10, 10, 30, 30})).with("NM", merge_test_text(name))
                       .with("T", merge_test_text(author)).with("Contents", merge_test_text(name)));
    };
    const auto c1 = annot("c-1", "Ann");
    const auto r1 = annot("r-1", "Bob");
    f.objects.at(fx::page_obj(0)).as_dict()->set("Annots", obj::Object(obj::Array{obj::Object(c1), obj::Object(r1)}));
    const auto doc = fx::must_open(f.bytes());
    auto meta = rv::ReviewMeta::make(rv::Kind::Email, "Plan", Person::make("Ann", "ann@example.org"),
                                     {Person::make("Bob", "bob@example.org")}, std::nullopt);
    meta.base = {"c-1"};
    meta.returned_by = Person::make("Bob", "bob@example.org");
    auto bytes = quorsel_core::edit::apply(doc, [&](quorsel_core::edit::Edit& e) { return rv::write_meta(e, meta); });
    EXPECT_TRUE(bytes);
    const fs::path path = dir_ / "plan (Bob).pdf";
    merge_test_write(path, *bytes);
    return path;
  }
  fs::path dir_;
};

const char* kNotes =
    "<?xml version=\"1.0\"?><xfdf xmlns=\"http://ns.adobe.com/xfdf/\"><annots>"
    "<text page=\"0\" rect=\"1,2,3,4\" name=\"n-1\" title=\"Smith\"><contents>late</contents></text>"
    "</annots></xfdf>";

TEST_F(ReviewMergeTest, ReturnedCopiesAndCommentFilesAreRead) {
  const fs::path notes = dir_ / "Smith notes.xfdf";
  std::ofstream(notes) << kNotes;
  const fs::path copy = returned_copy();
  const auto context = review::context_meta(std::nullopt, nullptr, Person::make("Ann", "ann@example.org"));
  std::vector<fs::path> gated;
  const review::OpenGate gate = [&](const fs::path& p, const auto&) -> std::expected<void, std::string> {
    gated.push_back(p);
    return {};
  };
  const auto read = review::read_merge_sources({notes, copy}, context, 64 * quorsel_core::limits::kMiB, gate);
  ASSERT_TRUE(read) << read.error();
  ASSERT_EQ(read->size(), 2u);
  EXPECT_EQ((*read)[0].published.key, "file-smith-notes");
  EXPECT_EQ((*read)[0].meta, context);
  EXPECT_EQ((*read)[1].published.participant, Person::make("Bob", "bob@example.org"));
  ASSERT_EQ((*read)[1].published.comments.size(), 1u);
  EXPECT_EQ((*read)[1].published.comments[0].name, "r-1");
  EXPECT_EQ(gated, (std::vector<fs::path>{copy}));  // only the PDF passes the gate
}

TEST_F(ReviewMergeTest, RefusalsStopEverything) {
  const fs::path notes = dir_ / "notes.xfdf";
  std::ofstream(notes) << kNotes;
  const fs::path copy = returned_copy();
  const fs::path big = dir_ / "big.xfdf";
  merge_test_write(big, std::vector<std::uint8_t>(quorsel_core::limits::kMiB + 1, ' '));
  const auto context = review::context_meta(std::nullopt, nullptr, Person::make("Ann", ""));
  const review::OpenGate refuse = [&](const fs::path&, const auto&) -> std::expected<void, std::string> {
    return std::unexpected(std::string("the separate check refused it"));
  };
  struct Case {
    std::vector<fs::path> paths;
    std::string error;
  };
  const Case cases[] = {
      {{notes, dir_ / "missing.xfdf"}, (dir_ / "missing.xfdf").string() + ": "},
      {{notes, big}, big.string() + ": larger than 1 MB"},
      {{copy, notes}, copy.string() + ": the separate check refused it"},
  };
  for (const auto& c : cases) {
    const auto read = review::read_merge_sources(c.paths, context, quorsel_core::limits::kMiB, refuse);
    ASSERT_FALSE(read) << c.error;
    EXPECT_TRUE(read.error().starts_with(c.error)) << read.error();
  }
  // A file that is not a comment file names itself too.
  std::ofstream(dir_ / "junk.xfdf") << "<xfdf><fields/></xfdf>";
  const auto junk = review::read_merge_sources({dir_ / "junk.xfdf"}, context, quorsel_core::limits::kMiB, nullptr);
  ASSERT_FALSE(junk);
  EXPECT_EQ(junk.error(), (dir_ / "junk.xfdf").string() + ": XFDF has no <annots>");
}

TEST(ReviewMergeContext, RecordForFilesWithoutOne) {
  const Person me = Person::make("Ann", "ann@example.org");
  auto tab = rv::ReviewMeta::make(rv::Kind::Shared, "Tab", me, {}, "2030-01-01T00:00:00Z");
  EXPECT_EQ(review::context_meta(tab, nullptr, me), tab);
  quorsel_share::tracker::Tracked tracked;
  tracked.kind = rv::Kind::Shared;
  tracked.title = "Tracked";
  tracked.initiator = me;
  tracked.participants = {Person::make("Bob", "")};
  tracked.deadline = "2030-01-01T00:00:00Z";
  const auto from_tracker = review::context_meta(std::nullopt, &tracked, me);
  EXPECT_EQ(from_tracker.title, "Tracked");
  EXPECT_EQ(from_tracker.participants, tracked.participants);
  EXPECT_EQ(from_tracker.deadline, std::nullopt);
  const auto fresh = review::context_meta(std::nullopt, nullptr, me);
  EXPECT_EQ(fresh.kind, rv::Kind::Email);
  EXPECT_EQ(fresh.initiator, me);
  EXPECT_TRUE(rv::is_review_id(fresh.id));
}

}  // namespace
