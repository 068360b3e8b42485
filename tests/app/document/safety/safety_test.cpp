#include "app/document/safety/safety.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <utime.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <limits>
#include <string>
#include <variant>
#include <vector>

#include "app/document/tabs/app.h"
#include "core/recovery/recovery.h"
#include "ci_need.h"
#include "fakes.h"

namespace {

using namespace tirven;
namespace fs = std::filesystem;
namespace fixture = quorsel_core::testing;
namespace recovery = quorsel_core::recovery;
using fakes::AppHarness;
using fakes::pdf;
using fakes::with_square;
using fixture::ScopedEnv;

quorsel_core::document::Document doc(std::size_t pages) {
  return *quorsel_core::document::Document::from_bytes(fixture::page_document(pages).bytes());
}

safety::Write write_of(std::string id, std::uint64_t revision) {
  auto bytes = quorsel_core::document::share_bytes(pdf());
  return safety::Write{std::move(id), "a.pdf", std::nullopt, std::nullopt, bytes, revision, {}};
}

TEST(CheckpointInterval, OnlyAFiniteNumberAboveZeroCounts) {
  struct Row {
    const char* text;
    double seconds;
  };
  for (const Row& row : {Row{nullptr, 30}, Row{"", 30}, Row{"abc", 30}, Row{"5", 5}, Row{"0.5", 0.5},
                         Row{"1e1", 10}, Row{"0", 30}, Row{"-1", 30}, Row{"nan", 30}, Row{"inf", 30},
                         Row{"-inf", 30}, Row{"5s", 30}, Row{" 5", 5}, Row{"1e999", 30}})
    EXPECT_EQ(safety::checkpoint_interval(row.text), row.seconds) << (row.text ? row.text : "(unset)");
}

TEST(FormatSize, BytesKilobytesMegabytes) {
  EXPECT_EQ(safety::format_size(1023), "1023 bytes");
  EXPECT_EQ(safety::format_size(1024), "1 KB");
  EXPECT_EQ(safety::format_size(1536), "2 KB");
  EXPECT_EQ(safety::format_size(1048575), "1024 KB");
  EXPECT_EQ(safety::format_size(1572864), "1.5 MB");
}

TEST(JobQueue, WritesOfOneIdCoalesceAndADiscardDropsThem) {
  safety::JobQueue q;
  ASSERT_TRUE(q.send(write_of("a", 1)));
  ASSERT_TRUE(q.send(write_of("b", 1)));
  ASSERT_TRUE(q.send(write_of("a", 2)));
  EXPECT_EQ(q.size(), 2u);
  ASSERT_TRUE(q.send(safety::Discard{"b"}));
  q.close();
  EXPECT_FALSE(q.send(write_of("c", 1)));
  // a keeps its place with its newest revision; b's write is gone, its discard stays.
  auto first = q.next();
  ASSERT_TRUE(first && std::holds_alternative<safety::Write>(*first));
  EXPECT_EQ(std::get<safety::Write>(*first).session_id, "a");
  EXPECT_EQ(std::get<safety::Write>(*first).revision, 2u);
  auto second = q.next();
  ASSERT_TRUE(second && std::holds_alternative<safety::Discard>(*second));
  EXPECT_EQ(std::get<safety::Discard>(*second).session_id, "b");
  // Closed and empty: the thread's loop ends.
  EXPECT_FALSE(q.next().has_value());
}

struct Sent {
  std::vector<safety::Job> jobs;
  void attach(safety::SafetyState& s) {
    s.sender = [this](safety::Job j) { jobs.push_back(std::move(j)); };
  }
  std::size_t writes() const {
    std::size_t n = 0;
    for (const auto& j : jobs) n += std::holds_alternative<safety::Write>(j);
    return n;
  }
};

TEST(SendCheckpoints, FirstChangeAtOnceLaterOnesOncePerIntervalAndOnlyWhenTheRevisionMoved) {
  ScopedEnv interval("QUORSEL_CHECKPOINT_SECS", "1");
  AppHarness h;
  Sent sent;
  sent.attach(h.app.safety);
  h.app.tabs.emplace_back(doc(1), h.app.prefs);
  tab::Tab& t = h.app.tabs.back();
  safety::send_checkpoints(h.app.safety, h.app.tabs, 10.0);
  EXPECT_EQ(sent.writes(), 0u);  // not modified

  ASSERT_TRUE(t.apply_edit(with_square(*t.doc)));
  safety::send_checkpoints(h.app.safety, h.app.tabs, 10.0);
  ASSERT_EQ(sent.writes(), 1u);
  const auto& w = std::get<safety::Write>(sent.jobs[0]);
  EXPECT_EQ(w.session_id, t.session_id);
  EXPECT_EQ(w.revision, t.generation);
  EXPECT_EQ(w.bytes, t.bytes());  // the tab's own buffer, not a copy

  safety::send_checkpoints(h.app.safety, h.app.tabs, 10.2);
  EXPECT_EQ(sent.writes(), 1u);  // same revision
  ASSERT_TRUE(t.apply_edit(with_square(*t.doc, 200)));
  safety::send_checkpoints(h.app.safety, h.app.tabs, 10.5);
  EXPECT_EQ(sent.writes(), 1u);  // within the interval
  safety::send_checkpoints(h.app.safety, h.app.tabs, 11.0);
  EXPECT_EQ(sent.writes(), 2u);

  // A tab without an id is never copied.
  ASSERT_TRUE(t.apply_edit(with_square(*t.doc, 300)));
  t.session_id.clear();
  safety::send_checkpoints(h.app.safety, h.app.tabs, 20.0);
  EXPECT_EQ(sent.writes(), 2u);
}

TEST(SendCheckpoints, AnInvalidIntervalMeansThirtySeconds) {
  ScopedEnv interval("QUORSEL_CHECKPOINT_SECS", "-1");
  AppHarness h;
  Sent sent;
  sent.attach(h.app.safety);
  h.app.tabs.emplace_back(doc(1), h.app.prefs);
  tab::Tab& t = h.app.tabs.back();
  ASSERT_TRUE(t.apply_edit(with_square(*t.doc)));
  safety::send_checkpoints(h.app.safety, h.app.tabs, 1.0);
  ASSERT_TRUE(t.apply_edit(with_square(*t.doc, 200)));
  for (double now : {1.0 / 60, 2.0, 29.0}) safety::send_checkpoints(h.app.safety, h.app.tabs, 1.0 + now);
  EXPECT_EQ(sent.writes(), 1u);
  safety::send_checkpoints(h.app.safety, h.app.tabs, 31.0);
  EXPECT_EQ(sent.writes(), 2u);
}

// Sets the file's modification time to `secs` seconds since 1970.
void set_time(const fs::path& path, long secs) {
  struct utimbuf times {secs, secs};
  ASSERT_EQ(::utime(path.c_str(), &times), 0);
}

TEST(DiskCheck, WatchesTheTabsOfEveryWindow) {
  fixture::TempFile main_file("main.pdf"), child_file("child.pdf");
  main_file.write(pdf(1));
  child_file.write(pdf(2));
  AppHarness h;
  h.app.open_path(main_file.path());
  h.app.open_path(child_file.path());
  // The fingerprints of the files as read are worked out in the background.
  limits_guard::finish_checks(h.app);
  ASSERT_EQ(h.app.tabs.size(), 2u);
  // The second tab lives in a child window, which is idle and not drawn.
  windows::Window child;
  child.number = 1;
  child.session.tabs.push_back(std::move(h.app.tabs[1]));
  h.app.tabs.pop_back();
  h.app.windows.list.push_back(std::move(child));
  tab::Tab& in_main = h.app.tabs[0];
  tab::Tab& in_child = h.app.windows.list[0].session.tabs[0];

  safety::check_disk_when_due(h.app, 0.0);
  EXPECT_FALSE(in_main.changed_on_disk || in_child.changed_on_disk);

  // A new time with the same bytes is no change; new bytes are, in both windows.
  set_time(main_file.path(), 1000);
  child_file.write(pdf(3));
  safety::check_disk_when_due(h.app, 1.0);  // under 2 seconds since the last check
  EXPECT_FALSE(in_child.changed_on_disk);
  safety::check_disk_when_due(h.app, 2.0);
  EXPECT_FALSE(in_main.changed_on_disk);
  EXPECT_TRUE(in_child.changed_on_disk);

  // Kept: the bar stays hidden until the next change.
  in_child.change_dismissed = true;
  safety::check_disk_when_due(h.app, 4.0);
  EXPECT_TRUE(in_child.change_dismissed);
  child_file.write(pdf(4));
  safety::check_disk_when_due(h.app, 6.0);
  EXPECT_TRUE(in_child.changed_on_disk);
  EXPECT_FALSE(in_child.change_dismissed);

  // Deleted: flagged once; restored with the original bytes: clear.
  const auto original = main_file.read();
  fs::remove(main_file.path());
  safety::check_disk_when_due(h.app, 8.0);
  EXPECT_TRUE(in_main.changed_on_disk);
  in_main.change_dismissed = true;
  safety::check_disk_when_due(h.app, 10.0);
  EXPECT_TRUE(in_main.change_dismissed);
  main_file.write(original);
  safety::check_disk_when_due(h.app, 12.0);
  EXPECT_FALSE(in_main.changed_on_disk);
}

TEST(DiskCheck, ALargeFileEmptiedUnderItsTabKeepsEveryByteTheTabHolds) {
  // A stream nothing refers to makes the file large enough to be mapped rather than read.
  auto f = fixture::page_document(2);
  std::string data;
  for (std::size_t i = 0; data.size() < (std::size_t{9} << 20); ++i) data += std::to_string(i * 7919) + ' ';
  f.set_raw(50, "<< /Length " + std::to_string(data.size()) + " >>\nstream\n" + data + "\nendstream");
  fixture::TempFile file("large.pdf");
  const auto original = f.bytes();
  file.write(original);
  AppHarness h;
  h.app.open_path(file.path());
  limits_guard::finish_checks(h.app);
  ASSERT_EQ(h.app.tabs.size(), 1u);
  tab::Tab& t = h.app.tabs[0];
  TIRVEN_NEED(t.bytes()->maps_file(), "the file was read, not mapped: no read leases on " + file.folder().string());
  // Worked out from the file, the fingerprint is the bytes'.
  t.settle_fingerprint(true);
  ASSERT_TRUE(t.fingerprint);
  EXPECT_TRUE(t.fingerprint->matches(quorsel_core::persist::Fingerprint::of_bytes(t.bytes()->span())));
  ASSERT_TRUE(t.apply_edit(with_square(*t.doc)));
  const auto edited = t.bytes()->to_vector();

  // Another program empties the file, as a typesetter that writes over its output does.
  ASSERT_EQ(fixture::run_program({"sh", "-c", ": > '" + file.path().string() + "'"}), 0);
  EXPECT_EQ(fs::file_size(file.path()), 0u);
  EXPECT_FALSE(t.bytes()->maps_file());
  EXPECT_TRUE(*t.bytes() == edited);
  EXPECT_TRUE(std::equal(original.begin(), original.end(), edited.begin()));
  EXPECT_EQ(fixture::qpdf_check(t.bytes()->span()), 0);
  EXPECT_EQ(t.doc->page_count(), 2u);
  safety::check_disk_when_due(h.app, 0.0);
  EXPECT_TRUE(t.changed_on_disk);
}

TEST(Reload, DropsTheChangesAndTheOldCopyAndTakesANewId) {
  fixture::TempFile file("a.pdf");
  file.write(pdf(1));
  AppHarness h;
  Sent sent;
  sent.attach(h.app.safety);
  h.app.open_path(file.path());
  tab::Tab& t = h.app.tabs[0];
  ASSERT_TRUE(t.apply_edit(with_square(*t.doc)));
  t.checkpointed_revision = t.generation;
  const std::string old_id = t.session_id;
  file.write(pdf(2));
  t.changed_on_disk = true;

  safety::reload(h.app, 0);
  EXPECT_FALSE(t.modified);
  EXPECT_EQ(t.doc->page_count(), 2u);
  EXPECT_FALSE(t.changed_on_disk);
  EXPECT_NE(t.session_id, old_id);
  EXPECT_EQ(t.session_id.size(), 24u);
  EXPECT_EQ(t.checkpointed_revision, 0u);
  EXPECT_TRUE(std::isinf(t.checkpointed_at) && t.checkpointed_at < 0);
  ASSERT_EQ(sent.jobs.size(), 1u);
  EXPECT_EQ(std::get<safety::Discard>(sent.jobs[0]).session_id, old_id);

  fs::remove(file.path());
  safety::reload(h.app, 0);
  ASSERT_TRUE(h.app.dialogs.error.has_value());
  EXPECT_TRUE(h.app.dialogs.error->starts_with("The file could not be reloaded: ")) << *h.app.dialogs.error;
  EXPECT_EQ(sent.jobs.size(), 1u);
}

TEST(ResolveConflict, EachAnswerOnTheConflictingTab) {
  fixture::TempFile file("a.pdf");
  file.write(pdf(1));
  struct Row {
    safety::ConflictAnswer answer;
    bool theirs_kept;  // the file still holds the other program's version
    bool modified;  // the tab still has its changes
  };
  for (const Row& row : {Row{safety::ConflictAnswer::Replace, false, false},
                         Row{safety::ConflictAnswer::Cancel, true, true},
                         Row{safety::ConflictAnswer::Reload, true, false},
                         Row{safety::ConflictAnswer::SaveCopy, true, true}}) {
    file.write(pdf(1));
    AppHarness h;
    h.app.open_path(file.path());
    h.app.tabs.emplace_back(doc(1), h.app.prefs);  // another tab, active
    h.app.active = 1;
    tab::Tab& t = h.app.tabs[0];
    ASSERT_TRUE(t.apply_edit(with_square(*t.doc)));
    const auto other = pdf(3);
    file.write(other);
    h.app.active = 0;
    fakes::save_now(h.app, false, false);
    ASSERT_TRUE(h.app.save_conflict.has_value());
    EXPECT_EQ(file.read(), other);  // nothing written
    h.app.active = 1;

    safety::resolve_conflict(h.app, row.answer);
    // Replace saves from a job; its outcome lands in the frames after.
    ASSERT_TRUE(fakes::finish_saves(h.app));
    EXPECT_FALSE(h.app.save_conflict.has_value());
    EXPECT_EQ(h.app.active, 0u);
    EXPECT_EQ(file.read() == other, row.theirs_kept);
    // Replaced: the file is the tab's document; reloaded: the tab is the file's.
    EXPECT_EQ(file.read() == *t.bytes(), row.answer != safety::ConflictAnswer::Cancel &&
                                             row.answer != safety::ConflictAnswer::SaveCopy);
    EXPECT_EQ(t.modified, row.modified);
    EXPECT_EQ(h.dialogs.proposed.size(), row.answer == safety::ConflictAnswer::SaveCopy ? 1u : 0u);  // asked, cancelled
  }
}

TEST(CheckpointThread, WritesAndDiscardsAreDoneBeforeStopReturns) {
  fixture::TempFile place("unused");
  const fs::path folder = place.folder() / "recovery";
  safety::SafetyState s;
  s.start(folder);
  ASSERT_TRUE(s.running());
  EXPECT_TRUE(s.checkpoints.empty());
  EXPECT_FALSE(s.show_recovery);
  for (int i = 0; i < 20; ++i) s.send(write_of("kept", static_cast<std::uint64_t>(i)));
  s.send(write_of("dropped", 1));
  s.discard("dropped");
  s.discard("");  // no id: nothing
  ASSERT_TRUE(s.stop(std::chrono::seconds(30)));
  EXPECT_FALSE(s.running());

  auto store = recovery::RecoveryStore::open(folder);
  ASSERT_TRUE(store.has_value());
  const auto listed = store->list();
  ASSERT_EQ(listed.size(), 1u);
  EXPECT_EQ(listed[0].id, "kept");
  EXPECT_EQ(listed[0].revision, 19u);
  EXPECT_FALSE(s.messages->take_last().has_value());

  // The next start offers the copy left behind.
  safety::SafetyState next;
  next.start(folder);
  ASSERT_EQ(next.checkpoints.size(), 1u);
  EXPECT_TRUE(next.show_recovery);
  EXPECT_TRUE(next.stop(std::chrono::seconds(30)));
}

TEST(CheckpointThread, AFolderThatIsNotTheStoresOwnIsRefusedWithAMessage) {
  fixture::TempFile other("report.pdf");
  other.write(pdf(1));
  safety::SafetyState s;
  s.start(other.folder());
  EXPECT_FALSE(s.running());
  EXPECT_FALSE(s.recovery_dir.has_value());
  const auto text = s.messages->take_last();
  ASSERT_TRUE(text.has_value());
  EXPECT_TRUE(text->starts_with("Recovery is unavailable: ")) << *text;
  EXPECT_TRUE(fs::exists(other.path()));
}

TEST(CheckpointThread, AFailedWriteLeavesAMessage) {
  fixture::TempFile place("unused");
  const fs::path folder = place.folder() / "recovery";
  auto store = recovery::RecoveryStore::open(folder);
  ASSERT_TRUE(store.has_value());
  safety::Messages messages;
  safety::run_job(*store, write_of("bad.id", 1), messages);
  const auto text = messages.take_last();
  ASSERT_TRUE(text.has_value());
  EXPECT_EQ(*text, "Could not write a recovery copy of \u201Ca.pdf\u201D: invalid checkpoint id");
}

TEST(Recover, OpensTheCopyAsANewModifiedUntitledTabWithTheSameId) {
  fixture::TempFile place("unused");
  const fs::path folder = place.folder() / "recovery";
  auto store = recovery::RecoveryStore::open(folder);
  ASSERT_TRUE(store.has_value());
  const auto bytes = pdf(2);
  ASSERT_TRUE(store->checkpoint("abc", recovery::RecordData{"Report.pdf", std::nullopt, std::nullopt, 4}, bytes));
  AppHarness h;
  h.app.safety.recovery_dir = folder;
  h.app.safety.checkpoints = store->list();
  h.app.safety.show_recovery = true;
  safety::recover(h.app, 5);  // past the end: nothing
  EXPECT_TRUE(h.app.tabs.empty());
  safety::recover(h.app, 0);
  ASSERT_EQ(h.app.tabs.size(), 1u);
  const tab::Tab& t = h.app.tabs[0];
  EXPECT_EQ(t.title, "Report.pdf (Recovered)");
  EXPECT_TRUE(t.modified);
  EXPECT_FALSE(t.path.has_value());
  EXPECT_EQ(t.session_id, "abc");
  EXPECT_EQ(t.checkpointed_revision, t.generation);  // not copied again at once
  EXPECT_EQ(*t.bytes(), bytes);
  EXPECT_FALSE(h.app.safety.show_recovery);
  EXPECT_EQ(store->list().size(), 1u);  // the files stay until the tab is saved or closed
}

TEST(Recover, ADamagedCopyIsReportedAndKept) {
  fixture::TempFile place("unused");
  const fs::path folder = place.folder() / "recovery";
  auto store = recovery::RecoveryStore::open(folder);
  ASSERT_TRUE(store.has_value());
  ASSERT_TRUE(store->checkpoint("abc", recovery::RecordData{"Report.pdf", std::nullopt, std::nullopt, 4}, pdf(1)));
  AppHarness h;
  h.app.safety.recovery_dir = folder;
  h.app.safety.checkpoints = store->list();
  {
    auto b = pdf(1);
    b.resize(b.size() / 2);
    std::ofstream(folder / "abc.pdf", std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
  }
  safety::recover(h.app, 0);
  EXPECT_TRUE(h.app.tabs.empty());
  ASSERT_TRUE(h.app.dialogs.error.has_value());
  EXPECT_TRUE(h.app.dialogs.error->starts_with("\u201CReport.pdf\u201D could not be recovered: ")) << *h.app.dialogs.error;
  EXPECT_TRUE(fs::exists(folder / "abc.pdf"));
}

}  // namespace
