// Reading the files picked for a merge: returned copies pass the open gate before they are
// parsed, files over the limit are refused unread, and one bad file stops them all. Then the
// merges into an open master copy, on real files.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "app/share/review/review_merge.h"
#include "app/document/tabs/app.h"
#include "app/document/precheck/isolation.h"
#include "core/annot/annot_edit.h"
#include "fakes.h"
#include "pdf_fixture.h"
#include "share/review/merge.h"
#include "core/syntax/textstr.h"
#include "core/write/edit.h"
#include "core/write/limits.h"
#include "share/util/util.h"

namespace {

namespace fs = std::filesystem;
namespace review = tirven::share::review;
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

// ---- merging into the open master copy


namespace {

namespace tk = quorsel_share::tracker;

std::size_t merge_flow_comments(const tirven::tab::Tab& t) { return rv::review_comments(*t.doc).size(); }

// Ann's e-mail review of plan.pdf on real files: her master copy, the review copy she sent and
// the copies Bob and Cat sent back with one comment each.
class ReviewMergeFlow : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("review-merge-flow-" + quorsel_share::util::random_hex(6));
    fs::create_directories(dir_);
    h_.app.prefs.author = "Ann";
    h_.app.prefs.email = "ann@example.org";
    master_ = dir_ / "plan.pdf";
    merge_test_write(master_, fx::page_document(2).bytes());
    const auto doc = fx::must_open(fx::page_document(2).bytes());
    meta_ = rv::ReviewMeta::make(rv::Kind::Email, "plan.pdf", Person::make("Ann", "ann@example.org"),
                                 {Person::make("Bob", "bob@example.org"), Person::make("Cat", "cat@example.org")},
                                 std::nullopt);
    meta_.document = "plan_review.pdf";
    auto copy = rv::make_review_copy(doc, meta_);
    ASSERT_TRUE(copy);
    review_copy_ = std::move(*copy);
    tracker_.upsert(tk::Tracked::from_meta(meta_, tk::Role::Initiator)).document = master_;
    hooks_.tracker = &tracker_;
    hooks_.save_tracker = [this] { ++saves_; };
    hooks_.set_summary = [this](std::uint64_t tab, std::string note) { notes_.emplace_back(tab, std::move(note)); };
  }
  void TearDown() override {
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }
  // A reviewer's copy with his comments, his name in the record.
  fs::path returned_by(const Person& who, std::vector<std::string> texts) {
    auto meta = meta_;
    meta.returned_by = who;
    const auto doc = fx::must_open(review_copy_);
    auto bytes = quorsel_core::edit::apply(doc, [&](quorsel_core::edit::Edit& e) -> std::expected<void, quorsel_core::Error> {
      for (std::size_t i = 0; i < texts.size(); ++i) {
        auto annot = obj::Dict::typed("Annot")
                         .with("Subtype", obj::Object::name("Text"))
                         .with("Rect", obj::Object::rect({40.0 + 30 * static_cast<double>(i), 700, 60.0 + 30 * static_cast<double>(i), 720}))
                         .with("T", merge_test_text(who.name))
                         .with("Contents", merge_test_text(texts[i]));
        if (auto r = quorsel_core::edit::add_annotation(e, 0, std::move(annot)); !r) return std::unexpected(r.error());
      }
      return rv::write_meta(e, meta);
    });
    EXPECT_TRUE(bytes);
    const fs::path path = dir_ / (meta_.document.substr(0, 4) + " (" + who.name + ").pdf");
    merge_test_write(path, *bytes);
    return path;
  }
  std::uint64_t open_tab(const fs::path& path) {
    h_.app.open_path(path);
    const auto* t = review::tab_of_file(h_.app, path);
    EXPECT_NE(t, nullptr) << path;
    return t ? t->id : 0;
  }
  const tk::Tracked& tracked() const { return tracker_.reviews.at(0); }

  tirven::fakes::AppHarness h_;
  fs::path dir_, master_;
  rv::ReviewMeta meta_;
  std::vector<std::uint8_t> review_copy_;
  tk::Tracker tracker_;
  review::MergeHooks hooks_;
  int saves_ = 0;
  std::vector<std::pair<std::uint64_t, std::string>> notes_;
};

TEST_F(ReviewMergeFlow, AReturnedCopyMergesIntoTheMasterCopyItOpens) {
  const Person bob = Person::make("Bob", "bob@example.org");
  const fs::path returned = returned_by(bob, {"too long", "fix the date"});
  const std::uint64_t returned_tab = open_tab(returned);
  ASSERT_EQ(h_.app.tabs.size(), 1u) << "the master copy is not open yet";

  ASSERT_TRUE(review::merge_returned(h_.app, hooks_, returned_tab));
  ASSERT_EQ(h_.app.tabs.size(), 2u);
  const auto* master = h_.app.active_tab();
  ASSERT_NE(master, nullptr);
  EXPECT_EQ(master->path, master_) << "the master copy is the active tab";
  EXPECT_EQ(merge_flow_comments(*master), 2u);
  EXPECT_EQ(h_.app.status.text, "2 new comments from Bob merged from Bob into the master copy; save it to keep them");
  // Each merged comment carries Bob's key, so a newer copy from him replaces exactly these.
  for (const auto& a : rv::review_comments(*master->doc)) EXPECT_EQ(rv::merged_from(*master->doc, a), bob.key());
  ASSERT_EQ(tracked().returned.size(), 1u);
  EXPECT_EQ(tracked().returned[0].person, bob);
  EXPECT_EQ(tracked().returned[0].comments, 2u);
  EXPECT_EQ(tracked().last_update, tracked().returned[0].merged);
  EXPECT_EQ(saves_, 1);
  EXPECT_EQ(notes_, (std::vector<std::pair<std::uint64_t, std::string>>{{returned_tab, "Merged into plan.pdf"}}));

  // Again: nothing new, one entry for Bob still.
  ASSERT_TRUE(review::merge_returned(h_.app, hooks_, returned_tab));
  EXPECT_EQ(h_.app.tabs.size(), 2u) << "the open master copy is reused";
  EXPECT_EQ(h_.app.status.text, "No new comments merged from Bob into the master copy; save it to keep them");
  EXPECT_EQ(merge_flow_comments(*h_.app.active_tab()), 2u);
  EXPECT_EQ(tracked().returned.size(), 1u);

  // The merge was one step: one undo takes both comments away.
  auto* t = review::tab_of_file(h_.app, master_);
  ASSERT_NE(t, nullptr);
  t->undo();
  EXPECT_EQ(merge_flow_comments(*t), 0u);
}

// The script words over the same operations.
TEST_F(ReviewMergeFlow, MergeWords) {
  EXPECT_EQ(review::merge_returned_word(h_.app, hooks_).error(), "no document");
  const fs::path cat = returned_by(Person::make("Cat", "cat@example.org"), {"c1"});
  open_tab(cat);
  ASSERT_TRUE(review::merge_returned_word(h_.app, hooks_));
  EXPECT_EQ(h_.app.active_tab()->path, master_);
  EXPECT_EQ(merge_flow_comments(*h_.app.active_tab()), 1u);
  const fs::path bob = returned_by(Person::make("Bob", "bob@example.org"), {"b1", "b2"});
  ASSERT_TRUE(review::merge_file_word(h_.app, hooks_, bob.string()));
  EXPECT_EQ(merge_flow_comments(*h_.app.active_tab()), 3u);
  EXPECT_EQ(h_.app.status.text, "Merged: 2 new comments from Bob");
  const auto missing = review::merge_file_word(h_.app, hooks_, (dir_ / "none.xfdf").string());
  ASSERT_FALSE(missing);
  EXPECT_TRUE(missing.error().starts_with((dir_ / "none.xfdf").string() + ": "));
}

TEST_F(ReviewMergeFlow, ReturnedCopyRefusals) {
  const std::uint64_t returned_tab = open_tab(returned_by(Person::make("Bob", "bob@example.org"), {"x"}));
  const std::uint64_t plain_tab = open_tab(master_);
  const std::string not_tracked =
      "This review is not in your tracker. Open your master copy and use Share > Merge Comments from Files.";
  struct Case {
    const char* what;
    std::function<void(tk::Tracker&)> change;
    std::uint64_t tab;
    std::string error;
  };
  const Case cases[] = {
      {"a closed returned copy", [](tk::Tracker&) {}, 999'999, "The document was closed."},
      {"a document that is no review copy", [](tk::Tracker&) {}, plain_tab, "this document is not a review copy"},
      {"a review the tracker does not hold", [](tk::Tracker& t) { t.reviews.clear(); }, returned_tab, not_tracked},
      {"a tracked review without a document", [](tk::Tracker& t) { t.reviews[0].document.reset(); }, returned_tab,
       not_tracked},
      {"a master copy that is gone", [&](tk::Tracker& t) { t.reviews[0].document = dir_ / "gone.pdf"; }, returned_tab,
       "The master copy " + (dir_ / "gone.pdf").string() + " could not be opened."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    tk::Tracker tracker = tracker_;
    c.change(tracker);
    review::MergeHooks hooks = hooks_;
    hooks.tracker = &tracker;
    const auto before = tirven::fakes::bytes_of(*review::tab_of_file(h_.app, master_));
    const auto r = review::merge_returned(h_.app, hooks, c.tab);
    ASSERT_FALSE(r);
    EXPECT_TRUE(r.error().starts_with(c.error)) << r.error();
    EXPECT_EQ(tirven::fakes::bytes_of(*review::tab_of_file(h_.app, master_)), before);
    EXPECT_TRUE(tracker.reviews.empty() || tracker.reviews[0].returned.empty());
  }
  EXPECT_EQ(saves_, 0);
  const auto closed = review::merge_into(h_.app, hooks_, 999'999, meta_, rv::Published{});
  ASSERT_FALSE(closed);
  EXPECT_EQ(closed.error(), "The master copy was closed.");
}

TEST_F(ReviewMergeFlow, PickedFilesMergeAllOrNothing) {
  const fs::path bob = returned_by(Person::make("Bob", "bob@example.org"), {"b1"});
  const fs::path cat = returned_by(Person::make("Cat", "cat@example.org"), {"c1", "c2"});
  const fs::path notes = dir_ / "Smith notes.xfdf";
  std::ofstream(notes) << kNotes;
  EXPECT_EQ(review::merge_files(h_.app, hooks_, {notes}).error(), "Open the master copy first.");
  const std::uint64_t master = open_tab(master_);
  const auto before = tirven::fakes::bytes_of(*h_.app.tab_by_id(master));

  // One unreadable file among several: nothing at all, and the path is named.
  const auto missing = review::merge_files(h_.app, hooks_, {bob, dir_ / "lost.xfdf", cat});
  ASSERT_FALSE(missing);
  EXPECT_TRUE(missing.error().starts_with((dir_ / "lost.xfdf").string() + ": ")) << missing.error();
  EXPECT_EQ(tirven::fakes::bytes_of(*h_.app.tab_by_id(master)), before);

  ASSERT_TRUE(review::merge_files(h_.app, hooks_, {bob, cat, notes}));
  const auto* t = h_.app.tab_by_id(master);
  EXPECT_EQ(merge_flow_comments(*t), 4u);
  EXPECT_EQ(h_.app.status.text, "Merged: 1 new comment from Bob, 2 from Cat, 1 from Smith");
  // The comment file names nobody: its comments are keyed by the file's name.
  std::vector<std::string> keys;
  for (const auto& a : rv::review_comments(*t->doc)) keys.push_back(rv::merged_from(*t->doc, a).value_or("-"));
  EXPECT_NE(std::find(keys.begin(), keys.end(), "file-smith-notes"), keys.end());
  // The review is found by the master copy's path: both reviewers are recorded.
  ASSERT_EQ(tracked().returned.size(), 2u);
  EXPECT_EQ(tracked().returned[1].comments, 2u);
}

// Copies come back through other programs: one qpdf rewrote into object streams and one mutool
// cleaned merge the same comments as the copy as it left.
TEST_F(ReviewMergeFlow, CopiesRewrittenByOtherProgramsMergeTheSame) {
  const std::uint64_t master = open_tab(master_);
  const fs::path bob = returned_by(Person::make("Bob", "bob@example.org"), {"one", "two"});
  struct Producer {
    const char* name;
    std::string command;  // {in} and {out} filled below
  };
  const Producer producers[] = {
      {"qpdf", "qpdf --object-streams=generate --compress-streams=y '{in}' '{out}'"},
      {"mutool", "mutool clean -gg '{in}' '{out}'"},
  };
  for (const auto& p : producers) {
    SCOPED_TRACE(p.name);
    const fs::path out = dir_ / (std::string(p.name) + " (Bob).pdf");
    std::string command = p.command;
    command.replace(command.find("{in}"), 4, bob.string());
    command.replace(command.find("{out}"), 5, out.string());
    ASSERT_EQ(std::system((command + " > /dev/null 2>&1").c_str()), 0) << command;
    ASSERT_TRUE(review::merge_files(h_.app, hooks_, {out}));
    EXPECT_EQ(merge_flow_comments(*h_.app.tab_by_id(master)), 2u);
  }
  EXPECT_EQ(h_.app.status.text, "Merged: No new comments") << "the second producer's copy brought nothing new";
  ASSERT_EQ(tracked().returned.size(), 1u);
  EXPECT_EQ(tracked().returned[0].comments, 2u);
}

// The returned copy is someone else's file: it is checked in a separate process before this
// one parses it, and one the checker cannot read merges nothing.
TEST_F(ReviewMergeFlow, AReturnedCopyTheCheckerFailsMergesNothing) {
  const std::uint64_t master = open_tab(master_);
  const fs::path bob = returned_by(Person::make("Bob", "bob@example.org"), {"checked first"});
  tirven::isolation::set_worker_program(fs::path(TIRVEN_BINARY));
  h_.app.pre_check = [this](const fs::path& path, const quorsel_core::document::SharedBytes& bytes) {
    return tirven::isolation::allow_open(h_.boxes, path, bytes);
  };
  fx::ScopedEnv on("QUORSEL_NO_ISOLATION", nullptr);
  const auto before = tirven::fakes::bytes_of(*h_.app.tab_by_id(master));
  {
    fx::ScopedEnv fault("QUORSEL_WORKER_FAULT", "crash");
    const auto refused = review::merge_files(h_.app, hooks_, {bob});
    ASSERT_FALSE(refused);
    EXPECT_TRUE(refused.error().starts_with(bob.string() + ": ")) << refused.error();
    EXPECT_EQ(h_.boxes.shown.size(), 1u) << "the user was told why";
    EXPECT_EQ(tirven::fakes::bytes_of(*h_.app.tab_by_id(master)), before);
    EXPECT_TRUE(tracked().returned.empty());
  }
  ASSERT_TRUE(review::merge_files(h_.app, hooks_, {bob}));
  EXPECT_EQ(merge_flow_comments(*h_.app.tab_by_id(master)), 1u);
  tirven::isolation::set_worker_program(std::nullopt);
}

}  // namespace
