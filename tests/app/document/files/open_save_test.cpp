#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <filesystem>
#include <functional>
#include <fstream>
#include <thread>
#include <variant>
#include <string>
#include <string_view>

#include "app/share/cloud/cloud.h"
#include "app/share/cloud/share.h"
#include "app/document/tabs/app.h"
#include "app/document/files/save.h"
#include "app/document/safety/safety.h"
#include "app/document/precheck/isolation.h"
#include "fakes.h"
#include "headless_gui.h"
#include "http_server.h"
#include "share/cloud/registry.h"
#include "ci_need.h"

namespace {

using namespace tirven;
namespace fs = std::filesystem;
namespace obj = quorsel_core::obj;
namespace fixture = quorsel_core::testing;
using fixture::ScopedEnv;
using fakes::AppHarness;
using fakes::bytes_of;
using fakes::pdf;
using fakes::with_square;
using quorsel_core::persist::Fingerprint;

TEST(OpenPath, OpensATabAndActivatesItWhenOpenedAgain) {
  fixture::TempFile a("a.pdf"), b("b.pdf");
  a.write(pdf(1));
  b.write(pdf(2));
  AppHarness h;
  h.app.open_path(a.path());
  h.app.open_path(b.path());
  // The fingerprints come from the background check of each opening.
  limits_guard::finish_checks(h.app);
  ASSERT_EQ(h.app.tabs.size(), 2u);
  EXPECT_EQ(h.app.active, 1u);
  const auto& ta = h.app.tabs[0];
  EXPECT_EQ(ta.path, a.path());
  EXPECT_EQ(ta.title, "a.pdf");
  ASSERT_TRUE(ta.fingerprint.has_value());
  EXPECT_TRUE(ta.fingerprint->matches(*Fingerprint::of_file(a.path())));
  EXPECT_EQ(ta.fingerprint->modified, Fingerprint::of_file(a.path())->modified);
  ASSERT_TRUE(ta.disk_seen.has_value());
  EXPECT_EQ(ta.disk_seen->len, ta.fingerprint->len);

  h.app.open_path(a.path(), std::string("ignored"));
  EXPECT_EQ(h.app.tabs.size(), 2u);
  EXPECT_EQ(h.app.active, 0u);
  // Activating an open tab is no new opening: b stays the most recent file.
  EXPECT_EQ(h.app.prefs.recent_files, (std::vector<fs::path>{b.path(), a.path()}));
}

// The document of a tab knows the file it came from, through edits, undo and Save As; only a
// tab that was never saved is "Untitled.pdf". Exports, reports and scripts take that name.
TEST(OpenPath, TheDocumentIsNamedAfterItsFile) {
  fixture::TempFile a("report.pdf"), b("copy.pdf");
  a.write(pdf(1));
  AppHarness h;
  h.app.open_path(a.path());
  ASSERT_EQ(h.app.tabs.size(), 1u);
  tab::Tab& t = h.app.tabs[0];
  EXPECT_EQ(t.doc->file_name(), "report.pdf");
  ASSERT_TRUE(t.apply_edit(fakes::shared_square(*t.doc, 10)));
  EXPECT_EQ(t.doc->file_name(), "report.pdf");
  t.undo();
  EXPECT_EQ(t.doc->file_name(), "report.pdf");
  ASSERT_TRUE(t.save_checked(b.path(), false));
  EXPECT_EQ(t.doc->file_name(), "copy.pdf");
  ASSERT_TRUE(t.apply_edit(fakes::shared_square(*t.doc, 20)));
  EXPECT_EQ(t.doc->file_name(), "copy.pdf");

  auto untitled = quorsel_core::document::Document::from_bytes(pdf(1));
  ASSERT_TRUE(untitled);
  h.app.tabs.emplace_back(std::move(*untitled), h.app.prefs);
  EXPECT_EQ(h.app.tabs.back().doc->file_name(), "Untitled.pdf");
}

TEST(OpenPath, FailuresAreReportedWithThePathAndTheLibraryMessage) {
  fixture::TempFile junk("junk.pdf");
  const std::string text = "%PDF-1.7\nnothing here\n";
  junk.write(std::vector<std::uint8_t>(text.begin(), text.end()));
  struct Row {
    fs::path path;
    std::string message;
  };
  for (const Row& row : {Row{junk.folder() / "missing.pdf",
                             quorsel_core::Error::io(std::make_error_code(std::errc::no_such_file_or_directory)).message()},
                         Row{junk.path(), quorsel_core::Error::invalid().message()}}) {
    AppHarness h;
    h.app.open_path(row.path);
    EXPECT_TRUE(h.app.tabs.empty());
    ASSERT_TRUE(h.app.dialogs.error.has_value());
    EXPECT_EQ(*h.app.dialogs.error,
              "Tirven could not open \u201C" + row.path.string() + "\u201D.\n\n" + row.message);
    EXPECT_TRUE(h.app.prefs.recent_files.empty());
  }
}

TEST(OpenPath, EncryptedFileAsksForItsPassword) {
  auto encrypted = fixture::qpdf_transform(pdf(), {"--encrypt", "user", "owner", "256", "--"});
  if (encrypted.empty()) GTEST_SKIP() << "qpdf is not available";
  fixture::TempFile file("locked.pdf");
  file.write(encrypted);
  AppHarness h;
  h.app.open_path(file.path());
  ASSERT_TRUE(h.app.dialogs.password.has_value());
  EXPECT_EQ(h.app.dialogs.password->path, file.path());
  EXPECT_FALSE(h.app.dialogs.password->wrong);
  EXPECT_TRUE(h.app.tabs.empty());

  h.app.open_path(file.path(), std::string("guess"));
  ASSERT_TRUE(h.app.dialogs.password.has_value());
  EXPECT_TRUE(h.app.dialogs.password->wrong);

  h.app.open_path(file.path(), std::string("user"));
  EXPECT_FALSE(h.app.dialogs.password.has_value());
  ASSERT_EQ(h.app.tabs.size(), 1u);
  EXPECT_EQ(h.app.tabs[0].doc->password(), std::optional<std::string>("user"));
}

TEST(OpenPath, PreCheckGetsTheBytesReadAndMayRefuse) {
  fixture::TempFile file;
  const auto bytes = pdf();
  file.write(bytes);
  AppHarness h;
  std::vector<std::uint8_t> seen;
  h.app.pre_check = [&](const fs::path&, const quorsel_core::document::SharedBytes& b) {
    seen = b->to_vector();
    return false;
  };
  h.app.open_path(file.path());
  EXPECT_EQ(seen, bytes);
  EXPECT_TRUE(h.app.tabs.empty());
  EXPECT_FALSE(h.app.dialogs.error.has_value());

  h.app.pre_check = [](const fs::path&, const quorsel_core::document::SharedBytes&) { return true; };
  h.app.open_path(file.path());
  EXPECT_EQ(h.app.tabs.size(), 1u);
}

TEST(OpenPath, DataFilesAreNeverOpenedAsDocuments) {
  fixture::TempFile xfdf("values.XFDF");
  xfdf.write(pdf());  // whatever the contents
  AppHarness h;
  h.app.open_path(xfdf.path());
  EXPECT_TRUE(h.app.tabs.empty());

  fixture::TempFile id("me.pfx");
  id.write({1, 2, 3});
  for (int i = 0; i < 2; ++i) {
    h.kit.now = i;
    h.app.open_path(id.path());
    EXPECT_EQ(h.app.status.text, "Added digital ID " + id.path().string() +
                                     " \u2014 it is offered when you sign");
  }
  EXPECT_EQ(h.app.prefs.digital_ids, std::vector<fs::path>{id.path()});
  EXPECT_TRUE(h.app.tabs.empty());
}

TEST(OpenPath, PageModeUseOutlinesShowsBookmarks) {
  auto f = fixture::page_document(1);
  auto catalog = *f.objects.at(obj::ObjRef{1, 0}).as_dict();
  catalog.set("PageMode", obj::Object::name("UseOutlines"));
  f.set(1, std::move(catalog));
  fixture::TempFile file;
  file.write(f.bytes());
  AppHarness h;
  h.app.prefs.show_nav_pane = false;
  h.app.open_path(file.path());
  ASSERT_EQ(h.app.tabs.size(), 1u);
  EXPECT_EQ(h.app.nav_pane, 1u);
  EXPECT_TRUE(h.app.prefs.show_nav_pane);
}

TEST(CloseTab, ModifiedTabNeedsForceAndClosingRemembersTheView) {
  fixture::TempFile file;
  file.write(pdf(3));
  AppHarness h;
  std::vector<std::string> discarded;
  h.app.safety.sender = [&](safety::Job j) {
    if (auto* d = std::get_if<safety::Discard>(&j)) discarded.push_back(d->session_id);
  };
  h.app.open_path(file.path());
  ASSERT_EQ(h.app.tabs.size(), 1u);
  auto& t = h.app.tabs[0];
  ASSERT_TRUE(t.apply_edit(with_square(*t.doc)));
  t.page = 2;
  t.zoom = 1.5f;
  t.zoom_mode = prefs::ZoomMode::Custom;
  const std::string session = t.session_id;

  h.app.close_tab(5, false);
  h.app.close_tab(0, false);
  EXPECT_EQ(h.app.tabs.size(), 1u);
  EXPECT_EQ(h.app.dialogs.unsaved, std::optional<std::size_t>(0));

  h.app.close_tab(0, true);
  EXPECT_TRUE(h.app.tabs.empty());
  EXPECT_EQ(h.app.active, 0u);
  EXPECT_EQ(discarded, std::vector<std::string>{session});
  EXPECT_EQ(h.app.closed_paths, std::vector<fs::path>{file.path()});

  h.app.open_path(file.path());
  ASSERT_EQ(h.app.tabs.size(), 1u);
  ASSERT_TRUE(h.app.tabs[0].nav_target.has_value());
  EXPECT_EQ(h.app.tabs[0].nav_target->page, 2u);
  EXPECT_EQ(h.app.tabs[0].zoom, 1.5f);
  EXPECT_EQ(h.app.tabs[0].zoom_mode, prefs::ZoomMode::Custom);
}

// ---- saving

struct OpenedPdf {
  AppHarness h;
  fixture::TempFile file{"doc.pdf"};
  std::vector<std::uint8_t> original = pdf(2);
  OpenedPdf() {
    file.write(original);
    h.app.open_path(file.path());
  }
  tab::Tab& tab() { return h.app.tabs.at(0); }
  void edit() { ASSERT_TRUE(tab().apply_edit(with_square(*tab().doc))); }
};

TEST(Save, WritesTheTabAndKeepsItsHistory) {
  OpenedPdf o;
  o.edit();
  const auto edited = bytes_of(o.tab());
  const auto generation = o.tab().generation;
  const auto doc = o.tab().doc;
  o.tab().changed_on_disk = o.tab().change_dismissed = true;
  o.h.kit.now = 42;
  fakes::save_now(o.h.app, false, false);
  EXPECT_EQ(o.tab().generation, generation);
  EXPECT_EQ(o.tab().doc, doc);
  EXPECT_EQ(o.tab().undo_list.size(), 1u);
  EXPECT_FALSE(o.tab().changed_on_disk || o.tab().change_dismissed);
  EXPECT_EQ(o.tab().disk_seen->len, o.tab().fingerprint->len);
  EXPECT_EQ(o.h.app.prefs.recent_files.front(), o.file.path());
  EXPECT_FALSE(o.h.app.dialogs.error.has_value());
  EXPECT_EQ(o.h.app.status.text, "Saved " + o.file.path().string());
  EXPECT_EQ(o.h.app.status.time, 42);
  EXPECT_EQ(o.file.read(), edited);
  EXPECT_EQ(fixture::qpdf_check(o.file.read()), 0);
  EXPECT_FALSE(o.tab().modified);
  EXPECT_TRUE(o.tab().fingerprint->matches(*Fingerprint::of_file(o.file.path())));
  EXPECT_TRUE(o.h.dialogs.proposed.empty());  // a tab with a path saves without asking

  o.tab().undo();
  EXPECT_EQ(bytes_of(o.tab()), o.original);
  EXPECT_TRUE(o.tab().modified);
}

// A file the parser had to repair takes its first change as a whole new file; the save that
// writes it says so, once, and not while an undo has the damaged bytes back.
TEST(Save, FirstSaveOfARepairedFileSaysItIsRewritten) {
  const std::string notice = "This file was damaged and has been repaired; saving rewrites it.";
  AppHarness h;
  fixture::TempFile file{"damaged.pdf"};
  // startxref leads to the header, not to the table.
  const auto sound = pdf(2);
  std::string text(sound.begin(), sound.end());
  const std::size_t offset = text.rfind("startxref") + 10;
  text.replace(offset, text.find('\n', offset) - offset, "0");
  const std::vector<std::uint8_t> damaged = fixture::bytes_of(text);
  file.write(damaged);
  h.app.open_path(file.path());
  ASSERT_EQ(h.app.tabs.size(), 1u);
  tab::Tab& t = h.app.tabs[0];
  ASSERT_TRUE(t.doc->was_repaired());
  ASSERT_TRUE(t.apply_edit(with_square(*t.doc)));
  const auto rewritten = bytes_of(t);
  EXPECT_FALSE(std::equal(damaged.begin(), damaged.end(), rewritten.begin()));

  t.undo();
  fakes::save_now(h.app, false, false);
  EXPECT_EQ(h.app.status.text, "Saved " + file.path().string());
  EXPECT_EQ(file.read(), damaged);

  t.redo();
  fakes::save_now(h.app, false, false);
  EXPECT_EQ(h.app.status.text, notice);
  EXPECT_EQ(file.read(), rewritten);
  EXPECT_EQ(fixture::qpdf_check(rewritten), 0);

  // Sound now: the next change appends, and its save is an ordinary one.
  ASSERT_TRUE(t.apply_edit(with_square(*t.doc, 200)));
  const auto appended = bytes_of(t);
  EXPECT_TRUE(appended.size() > rewritten.size() && std::equal(rewritten.begin(), rewritten.end(), appended.begin()));
  fakes::save_now(h.app, false, false);
  EXPECT_EQ(h.app.status.text, "Saved " + file.path().string());
}

TEST(Save, FileChangedByAnotherProgramIsAConflictUntilForced) {
  OpenedPdf o;
  o.edit();
  const auto theirs = pdf(5);
  o.file.write(theirs);
  fakes::save_now(o.h.app, false, false);
  ASSERT_TRUE(o.h.app.save_conflict.has_value());
  EXPECT_EQ(o.h.app.save_conflict->tab_id, o.tab().id);
  EXPECT_EQ(o.h.app.save_conflict->error.kind(), quorsel_core::persist::SaveError::Kind::Conflict);
  EXPECT_EQ(o.file.read(), theirs);
  EXPECT_TRUE(o.tab().modified);

  fakes::save_now(o.h.app, false, true);
  EXPECT_EQ(o.file.read(), bytes_of(o.tab()));
  EXPECT_FALSE(o.tab().modified);
}

TEST(Save, RevertTakesTheFileAsItIsNowSoTheNextSaveIsNoConflict) {
  OpenedPdf o;
  o.edit();
  const auto theirs = pdf(5);
  o.file.write(theirs);
  ASSERT_TRUE(o.tab().revert());
  EXPECT_EQ(bytes_of(o.tab()), theirs);
  EXPECT_FALSE(o.tab().modified);
  o.edit();
  fakes::save_now(o.h.app, false, false);
  EXPECT_FALSE(o.h.app.save_conflict.has_value());
  EXPECT_EQ(o.file.read(), bytes_of(o.tab()));
}

TEST(Save, AJobWritesTheFileAndAnEditMadeMeanwhileStaysUnsaved) {
  OpenedPdf o;
  o.edit();
  const auto first = bytes_of(o.tab());
  o.h.app.jobs.start_thread = &fakes::hold_body;
  o.h.app.save_inner(false, false);
  // The command returns before anything is written; the tab waits for the write.
  EXPECT_EQ(o.file.read(), o.original);
  EXPECT_TRUE(o.h.app.saving(o.tab()));
  EXPECT_TRUE(o.tab().modified);
  ASSERT_EQ(o.h.app.jobs.jobs.size(), 1u);
  EXPECT_FALSE(o.h.app.jobs.jobs[0].cancellable);
  // A second Save of the tab does not race the first for the file.
  o.h.app.save_inner(false, false);
  EXPECT_EQ(o.h.app.status.text, app::kStillSaving);
  EXPECT_EQ(o.h.app.jobs.jobs.size(), 1u);

  // Edited while its file is written: the file holds the document as it was saved.
  ASSERT_TRUE(o.tab().apply_edit(with_square(*o.tab().doc, 300)));
  const auto second = bytes_of(o.tab());
  ASSERT_NE(first, second);
  fakes::held_body()();
  jobs::poll(nullptr, o.h.app, o.h.app.jobs, jobs::OutputOpener<app::QuorselApp>{});
  EXPECT_FALSE(o.h.app.saving(o.tab()));
  EXPECT_EQ(o.file.read(), first);
  EXPECT_EQ(o.h.app.status.text, "Saved " + o.file.path().string());
  EXPECT_TRUE(o.tab().modified);
  EXPECT_EQ(bytes_of(o.tab()), second);
  EXPECT_TRUE(o.tab().fingerprint->matches(*Fingerprint::of_file(o.file.path())));

  // The file is known as written: the next save is no conflict, and it writes the edit.
  o.h.app.jobs.start_thread = &jobs::start_detached_thread;
  ASSERT_TRUE(fakes::save_now(o.h.app, false, false));
  EXPECT_FALSE(o.h.app.save_conflict.has_value());
  EXPECT_FALSE(o.h.app.dialogs.error.has_value());
  EXPECT_EQ(o.file.read(), second);
  EXPECT_FALSE(o.tab().modified);
}

TEST(Save, AWriteThatFailsInItsJobIsReportedAndTheTabStaysModified) {
  OpenedPdf o;
  o.edit();
  const fs::path nowhere = o.file.folder() / "missing" / "copy.pdf";
  o.h.dialogs.save_answers.push_back(nowhere);
  ASSERT_TRUE(fakes::save_now(o.h.app, true, false));
  ASSERT_EQ(o.h.app.jobs.jobs.size(), 1u);
  EXPECT_EQ(o.h.app.jobs.jobs[0].state().kind, jobs::JobState::Kind::Failed);
  EXPECT_EQ(o.h.app.dialogs.error,
            std::optional<std::string>("The document could not be saved: the file could not be written (CreateTemp): "
                                       "No such file or directory\n\nThe previous version of the file is unchanged."));
  EXPECT_NE(o.h.app.status.text, "Saved " + nowhere.string());
  EXPECT_TRUE(o.tab().modified);
  EXPECT_EQ(o.tab().path, o.file.path());
  EXPECT_FALSE(fs::exists(nowhere));
}

TEST(Save, SaveAsToAnotherFileDoesNotCheckTheOwnFile) {
  OpenedPdf o;
  o.edit();
  o.file.write(pdf(5));
  const fs::path copy = o.file.folder() / "copy.pdf";
  o.h.dialogs.save_answers.push_back(copy);
  const ::mode_t old_mask = ::umask(022);
  fakes::save_now(o.h.app, true, false);
  ::umask(old_mask);
  EXPECT_FALSE(o.h.app.save_conflict.has_value());
  EXPECT_EQ(o.h.dialogs.proposed, std::vector<std::string>{"doc.pdf"});
  EXPECT_EQ(fixture::read_file(copy), bytes_of(o.tab()));
  // A new document is made as other programs make theirs, so it can be shared like theirs.
  EXPECT_EQ(fixture::mode_of(copy), 0644u);
  EXPECT_EQ(o.tab().path, copy);
  EXPECT_EQ(o.tab().title, "copy.pdf");
}

// Another program cut a large open file short while the break of its lease went unanswered:
// the tab's bytes lost pages, which read as zeros. No save of any kind writes them; the file
// stays as the other program left it.
TEST(Save, BytesTheFileLostUnderTheTabAreNeverWritten) {
  fixture::PdfFixture large = fixture::page_document(3);
  std::string data;
  for (std::size_t i = 0; data.size() < (std::size_t{9} << 20); ++i) data += std::to_string(i * 7919) + ' ';
  const auto with_stream = [&] {
    large.set_raw(90, "<< /Length " + std::to_string(data.size()) + " >>\nstream\n" + data + "\nendstream");
    return large.bytes();
  };
  // What follows the stream (the cross-reference table, the trailer) all in the last part of a
  // page, which is read rather than mapped: the zeros fall inside the stream alone, and a file
  // written with them would still open as a sound PDF.
  constexpr std::size_t kPage = 4096, kTail = 4000;
  auto original = with_stream();
  for (int i = 0; i < 3 && original.size() % kPage != kTail; ++i) {
    data.append((kTail + kPage - original.size() % kPage) % kPage, ' ');
    original = with_stream();
  }
  ASSERT_EQ(original.size() % kPage, kTail);
  const std::string_view endstream = "endstream";
  const auto stream_end = std::find_end(original.begin(), original.end(), endstream.begin(), endstream.end());
  ASSERT_GE(static_cast<std::size_t>(stream_end - original.begin()), original.size() / kPage * kPage);
  fixture::TempFile file("large.pdf");
  file.write(original);
  {
    const int fd = ::open(file.path().c_str(), O_RDONLY | O_CLOEXEC);
    const bool leases = fd >= 0 && ::fcntl(fd, F_SETLEASE, F_RDLCK) == 0;
    if (fd >= 0) ::close(fd);
    TIRVEN_NEED(leases, "no read leases on " + file.folder().string());
  }
  AppHarness h;
  h.app.open_path(file.path());
  limits_guard::finish_checks(h.app);
  ASSERT_EQ(h.app.tabs.size(), 1u);
  tab::Tab& t = h.app.tabs[0];
  // Unchanged, the tab's bytes are the file's own pages.
  ASSERT_TRUE(t.bytes()->maps_file());
  EXPECT_FALSE(t.bytes_lost());
  // Taken as changed, it gets a recovery copy while whole, and none once it lost bytes.
  std::size_t copies = 0;
  h.app.safety.sender = [&](safety::Job job) { copies += std::holds_alternative<safety::Write>(job); };
  t.modified = true;
  safety::send_checkpoints(h.app.safety, h.app.tabs, 100.0);
  ASSERT_EQ(copies, 1u);

  // The header and the first page stay: a write of the rest as zeros would still look like a PDF.
  constexpr std::size_t kKept = 5000;
  ASSERT_EQ(fixture::cut_under_unanswered_breaks(file.path(), kKept), 0);
  const std::vector<std::uint8_t> theirs(original.begin(), original.begin() + kKept);
  ASSERT_EQ(file.read(), theirs);
  EXPECT_TRUE(t.bytes_lost());
  // Read through, as a search or a hash would: what the file lost reads as zeros now.
  const auto& held = *t.bytes();
  EXPECT_TRUE(std::all_of(held.begin() + kKept, held.begin() + held.size() / kPage * kPage,
                          [](std::uint8_t b) { return b == 0; }));
  ++t.generation;
  safety::send_checkpoints(h.app.safety, h.app.tabs, 1000.0);
  EXPECT_EQ(copies, 1u);

  const std::string why(tab::kBytesLostText);
  const fs::path copy = file.folder() / "copy.pdf";
  struct Case {
    const char* what;
    bool save_as;
    bool force;
  };
  for (const Case& c : {Case{"Save", false, false}, Case{"Replace Their Changes", false, true},
                        Case{"Save As", true, false}}) {
    SCOPED_TRACE(c.what);
    h.dialogs.save_answers.assign(1, copy);
    h.app.dialogs.error.reset();
    fakes::save_now(h.app, c.save_as, c.force);
    EXPECT_EQ(h.app.dialogs.error, std::optional(why));
    EXPECT_FALSE(h.app.save_conflict.has_value());
    EXPECT_EQ(file.read(), theirs);
    EXPECT_FALSE(fs::exists(copy));
  }
  // The write under the sharing and review commands as well.
  const auto written = h.app.tabs[0].save_checked(copy, true);
  ASSERT_FALSE(written);
  EXPECT_NE(written.error().message().find(why), std::string::npos) << written.error().message();
  EXPECT_FALSE(fs::exists(copy));
  EXPECT_EQ(file.read(), theirs);
}

TEST(Save, SymbolicLinkIsFollowedAndGuarded) {
  fixture::TempFile real("real.pdf");
  real.write(pdf(2));
  const fs::path link = real.folder() / "link.pdf";
  fs::create_symlink(real.path(), link);

  AppHarness h;
  h.app.open_path(link);
  ASSERT_EQ(h.app.tabs.size(), 1u);
  ASSERT_TRUE(h.app.tabs[0].apply_edit(with_square(*h.app.tabs[0].doc)));
  fakes::save_now(h.app, false, false);
  EXPECT_FALSE(h.app.dialogs.error.has_value());
  EXPECT_TRUE(fs::is_symlink(link));
  EXPECT_EQ(real.read(), bytes_of(h.app.tabs[0]));

  // Reaching the same file through the link, the outside change is still seen.
  AppHarness g;
  g.app.open_path(real.path());
  ASSERT_TRUE(g.app.tabs[0].apply_edit(with_square(*g.app.tabs[0].doc)));
  const auto theirs = pdf(4);
  real.write(theirs);
  g.dialogs.save_answers.push_back(link);
  fakes::save_now(g.app, true, false);
  EXPECT_TRUE(g.app.save_conflict.has_value());
  EXPECT_EQ(real.read(), theirs);
  EXPECT_TRUE(fs::is_symlink(link));
}

// A working copy downloaded from a server, in a sharing folder of its own.
struct WorkingCopy {
  fixture::TempFile scratch{"x"};
  fs::path share = scratch.folder() / "share";
  ScopedEnv env{"QUORSEL_SHARE_DIR", share.string()};
  quorsel_share::cloud::RemoteRecord record;
  std::vector<std::uint8_t> original = pdf(2);
  WorkingCopy() {
    share::cloud::cloud() = {};
    record.account = "0123456789abcdef";
    record.path = "/Reports/a.pdf";
    record.working = *quorsel_share::cloud::working_path(share, record.account, record.path);
    record.etag = "\"v1\"";
    record.uploaded = true;
    record.sha256 = quorsel_share::cloud::bytes_hash(original);
    fs::create_directories(record.working.parent_path());
    std::ofstream(record.working, std::ios::binary)
        .write(reinterpret_cast<const char*>(original.data()), static_cast<std::streamsize>(original.size()));
    EXPECT_TRUE(quorsel_share::cloud::save_record(registry(), record));
  }
  ~WorkingCopy() { share::cloud::cloud() = {}; }
  fs::path registry() const { return quorsel_share::cloud::registry_file(share); }
  std::vector<quorsel_share::cloud::RemoteRecord> on_disk() const {
    return quorsel_share::cloud::load_registry(registry()).items;
  }
};

// The registry learns of the change before anything else, so that the next download keeps it.
TEST(Save, WorkingCopyIsRecordedAsNotUploaded) {
  WorkingCopy w;
  AppHarness h;
  h.app.open_path(w.record.working);
  ASSERT_EQ(h.app.tabs.size(), 1u);
  tab::Tab& t = h.app.tabs[0];
  ASSERT_TRUE(t.apply_edit(with_square(*t.doc)));
  fakes::save_now(h.app, false, false);
  EXPECT_FALSE(h.app.dialogs.error.has_value());
  EXPECT_EQ(fixture::read_file(w.record.working), bytes_of(t));
  EXPECT_EQ(h.app.status.text, "Saved on this computer; not uploaded to /Reports/a.pdf yet");
  auto expected = w.record;
  expected.uploaded = false;
  EXPECT_EQ(w.on_disk(), std::vector{expected});
  auto& state = share::cloud::cloud();
  ASSERT_EQ(state.docs.count(t.id), 1u);
  EXPECT_EQ(state.docs[t.id].upload, quorsel_share::cloud::Upload::not_uploaded());
  EXPECT_EQ(state.docs[t.id].record, expected);
  EXPECT_FALSE(state.docs[t.id].queued);

  // A Save while an upload runs queues one more, and says so.
  state.docs[t.id].upload = quorsel_share::cloud::Upload::uploading();
  ASSERT_TRUE(t.apply_edit(with_square(*t.doc)));
  fakes::save_now(h.app, false, false);
  EXPECT_TRUE(state.docs[t.id].queued);
  EXPECT_EQ(state.docs[t.id].upload, quorsel_share::cloud::Upload::uploading());
  EXPECT_EQ(h.app.status.text, "Saved on this computer; it is uploaded after the upload running now");

  // A registry that cannot be written goes to the error dialog; the copy is still saved and
  // this session still knows it holds changes.
  fs::remove(w.registry());
  fs::create_directory(w.registry());
  ASSERT_TRUE(t.apply_edit(with_square(*t.doc)));
  fakes::save_now(h.app, false, false);
  ASSERT_TRUE(h.app.dialogs.error.has_value());
  EXPECT_TRUE(h.app.dialogs.error->starts_with("The cloud document's record could not be written: "))
      << *h.app.dialogs.error;
  EXPECT_EQ(fixture::read_file(w.record.working), bytes_of(t));
  const auto* known = share::cloud::record_of(state, w.record.working);
  ASSERT_NE(known, nullptr);
  EXPECT_FALSE(known->uploaded);

  // A file elsewhere is saved as ever, and no record is made for it.
  OpenedPdf other;
  other.edit();
  fakes::save_now(other.h.app, false, false);
  EXPECT_EQ(other.h.app.status.text, "Saved " + other.file.path().string());
  EXPECT_EQ(share::cloud::record_of(state, other.file.path()), nullptr);
  EXPECT_EQ(state.docs.count(other.tab().id), 0u);
}

// A signed-in account's working copy is uploaded after the Save with the tag it came from;
// the outcome reaches the record, the registry and the status line, and a refusal keeps the
// copy marked not uploaded.
TEST(Save, WorkingCopyUploadsWithItsTagAndTheOutcomeIsApplied) {
  struct Row {
    std::string server_tag;  // what the server says the file's tag is now
    int put_status;
    quorsel_share::cloud::Upload::Kind kind;
    bool keeps_client;
  };
  using Kind = quorsel_share::cloud::Upload::Kind;
  for (const Row& row : std::vector<Row>{{"\"v1\"", 201, Kind::Synced, true},
                                         {"\"v9\"", 201, Kind::Conflict, true},  // changed by another user
                                         {"\"v1\"", 412, Kind::Conflict, true},  // changed just before the PUT
                                         {"\"v1\"", 401, Kind::NotUploaded, false},
                                         {"\"v1\"", 500, Kind::Failed, true}}) {
    SCOPED_TRACE(row.server_tag + " " + std::to_string(row.put_status));
    WorkingCopy w;
    quorsel_sign::testing::HttpServer server([&](const quorsel_sign::testing::HttpSeen& seen) {
      quorsel_sign::testing::HttpReply reply;
      std::string body;
      if (seen.method == "PROPFIND") {
        reply.status = 207;
        body = "<?xml version=\"1.0\"?><d:multistatus xmlns:d=\"DAV:\"><d:response><d:href>" + seen.path +
               "</d:href><d:propstat><d:prop><d:getetag>" + row.server_tag +
               "</d:getetag><d:resourcetype/><d:getcontentlength>9</d:getcontentlength></d:prop>"
               "<d:status>HTTP/1.1 200 OK</d:status></d:propstat></d:response></d:multistatus>";
        reply.headers.emplace_back("Content-Type", "application/xml");
      } else {
        reply.status = seen.method == "PUT" ? row.put_status : 405;
      }
      reply.body.assign(body.begin(), body.end());
      if (reply.status == 201) reply.headers.emplace_back("ETag", "\"v2\"");
      if (reply.status == 401) reply.headers.emplace_back("WWW-Authenticate", "Basic realm=\"dav\"");
      return reply;
    });
    auto& state = share::cloud::cloud();
    quorsel_share::webdav::Account account;
    account.id = w.record.account;
    account.label = "Office";
    account.url = server.url("/dav/");
    account.user = "ann";
    account.allow_insecure = true;
    auto client = quorsel_share::webdav::Client::make(account, "pw");
    ASSERT_TRUE(client);
    state.clients[account.id] = *client;

    AppHarness h;
    h.app.open_path(w.record.working);
    ASSERT_EQ(h.app.tabs.size(), 1u);
    tab::Tab& t = h.app.tabs[0];
    ASSERT_TRUE(t.apply_edit(with_square(*t.doc)));
    fakes::save_now(h.app, false, false);
    EXPECT_EQ(h.app.status.text, "Saved on this computer; uploading \u201ca.pdf\u201d to Office\u2026");
    EXPECT_EQ(state.docs[t.id].upload, quorsel_share::cloud::Upload::uploading());
    // A hang bound only: the server answers at once.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!state.uploads.empty() && std::chrono::steady_clock::now() < until) {
      share::cloud::upkeep(state, h.app);
      std::this_thread::yield();
    }
    ASSERT_TRUE(state.uploads.empty());
    EXPECT_EQ(quorsel_share::task::BUSY.load(), 0);

    const auto mine = bytes_of(t);
    const auto seen = server.seen();
    const auto put = std::find_if(seen.rbegin(), seen.rend(), [](const auto& s) { return s.method == "PUT"; });
    if (row.server_tag != "\"v1\"") {
      EXPECT_EQ(put, seen.rend());  // another user's version is never overwritten
    } else {
      ASSERT_NE(put, seen.rend()) << h.app.status.text.value_or("");
      EXPECT_EQ(put->path, "/dav/Reports/a.pdf");
      EXPECT_EQ(put->headers.count("if-match") ? put->headers.at("if-match") : "", "\"v1\"");
      EXPECT_EQ(put->body, mine);
    }

    const auto& doc = state.docs[t.id];
    EXPECT_EQ(doc.upload.kind, row.kind) << doc.upload.debug();
    auto expected = w.record;
    if (row.kind == Kind::Synced) {
      expected.etag = "\"v2\"";
      expected.sha256 = quorsel_share::cloud::bytes_hash(mine);
      EXPECT_EQ(h.app.status.text, "Uploaded /Reports/a.pdf to Office");
    } else {
      expected.uploaded = false;
      EXPECT_TRUE(h.app.status.text.value_or("").starts_with("Not uploaded: ")) << h.app.status.text.value_or("");
    }
    EXPECT_EQ(doc.record, expected);
    EXPECT_EQ(w.on_disk(), std::vector{expected});
    EXPECT_EQ(state.clients.count(account.id), row.keeps_client ? 1u : 0u);
    EXPECT_FALSE(h.app.dialogs.error.has_value());
  }
}

// In the sharing folder a link planted in a working copy's place is replaced, never followed
// out of the folder (elsewhere links are followed, as above).
TEST(Save, LinkPlantedAsAWorkingCopyIsReplacedNotFollowed) {
  WorkingCopy w;
  fixture::TempFile outside("outside.pdf");
  const auto theirs = pdf(3);
  outside.write(theirs);
  AppHarness h;
  h.app.open_path(w.record.working);
  ASSERT_EQ(h.app.tabs.size(), 1u);
  tab::Tab& t = h.app.tabs[0];
  ASSERT_TRUE(t.apply_edit(with_square(*t.doc)));
  fs::remove(w.record.working);
  fs::create_symlink(outside.path(), w.record.working);

  fakes::save_now(h.app, false, false);
  EXPECT_TRUE(h.app.save_conflict.has_value());
  EXPECT_EQ(outside.read(), theirs);
  h.app.save_conflict.reset();
  fakes::save_now(h.app, false, true);
  EXPECT_FALSE(h.app.dialogs.error.has_value()) << h.app.dialogs.error.value_or("");
  EXPECT_FALSE(fs::is_symlink(w.record.working));
  EXPECT_EQ(fixture::read_file(w.record.working), bytes_of(t));
  EXPECT_EQ(outside.read(), theirs);
}

TEST(Save, OutputThatDoesNotValidateNeverReplacesTheFile) {
  OpenedPdf o;
  auto broken = pdf(1);
  const std::string eof = "%%EOF";
  auto at = std::search(broken.begin(), broken.end(), eof.begin(), eof.end());
  ASSERT_NE(at, broken.end());
  broken.erase(at, at + static_cast<std::ptrdiff_t>(eof.size()));
  if (!o.tab().replace_bytes(broken, std::nullopt)) GTEST_SKIP() << "the parser refuses the fixture";
  fakes::save_now(o.h.app, false, false);
  ASSERT_TRUE(o.h.app.dialogs.error.has_value());
  EXPECT_EQ(*o.h.app.dialogs.error,
            "The document could not be saved: the output did not pass validation: missing %%EOF "
            "marker\n\nThe previous version of the file is unchanged.");
  EXPECT_EQ(o.file.read(), o.original);
  EXPECT_TRUE(o.tab().modified);
}

TEST(Save, UntitledTabAsksForANameAndCancelLeavesItAlone) {
  AppHarness h;
  auto doc = quorsel_core::document::Document::from_bytes(pdf());
  ASSERT_TRUE(doc);
  h.app.tabs.emplace_back(std::move(*doc), h.app.prefs);
  h.app.tabs[0].modified = true;
  fakes::save_now(h.app, false, false);
  EXPECT_EQ(h.dialogs.proposed, std::vector<std::string>{"Untitled.pdf"});
  EXPECT_TRUE(h.app.tabs[0].modified);
  EXPECT_FALSE(h.app.tabs[0].path.has_value());
  EXPECT_FALSE(h.app.status.text.has_value());
}

TEST(Save, TabWithoutFingerprintSavesWithoutAConflictCheck) {
  fixture::TempFile file;
  AppHarness h;
  auto doc = quorsel_core::document::Document::from_bytes(pdf());
  ASSERT_TRUE(doc);
  h.app.tabs.emplace_back(std::move(*doc), h.app.prefs, file.path());  // file not there yet
  EXPECT_FALSE(h.app.tabs[0].fingerprint.has_value());
  file.write(pdf(3));
  fakes::save_now(h.app, false, false);
  EXPECT_FALSE(h.app.save_conflict.has_value());
  EXPECT_EQ(file.read(), bytes_of(h.app.tabs[0]));
  EXPECT_TRUE(h.app.tabs[0].fingerprint.has_value());
}

TEST(Save, DefaultNames) {
  struct Row {
    std::optional<fs::path> path;
    std::string title;
    std::string expected;
  };
  for (const Row& row : {Row{fs::path("/x/report.pdf"), "Anything", "report.pdf"},
                         Row{std::nullopt, "Scan (Recovered)", "Scan.pdf"},
                         Row{std::nullopt, "report.pdf", "report.pdf"},
                         Row{std::nullopt, " (Recovered)", "Untitled.pdf"},
                         Row{std::nullopt, "notes.pdf (Recovered)", "notes.pdf"}}) {
    auto doc = quorsel_core::document::Document::from_bytes(pdf());
    ASSERT_TRUE(doc);
    tab::Tab t(std::move(*doc), prefs::Prefs{});
    t.path = row.path;
    t.title = row.title;
    EXPECT_EQ(app::default_save_name(t), row.expected) << row.title;
  }
}

TEST(Save, LibraryErrorBecomesAnInvalidSaveWithItsMessage) {
  auto e = app::save_error_of(quorsel_core::Error::malformed("bad xref"));
  EXPECT_EQ(e.kind(), quorsel_core::persist::SaveError::Kind::Invalid);
  EXPECT_EQ(e.text(), "malformed PDF structure: bad xref");
}

TEST(Status, MessageStaysSixSecondsFromItsOwnTime) {
  AppHarness h;
  h.kit.now = 10;
  h.app.set_status("first");
  h.kit.now = 13;
  h.app.set_status("second");
  h.kit.now = 18.9;
  EXPECT_EQ(h.app.visible_status(), std::optional<std::string>("second"));
  h.kit.now = 19;
  EXPECT_FALSE(h.app.visible_status().has_value());
}

// A freshly made application checks every file in the sandboxed worker before parsing it:
// a file that crashes the worker opens only when the user insists.
TEST(OpenPath, TheApplicationGatesFilesThroughTheSandboxedCheck) {
  fixture::TempFile file;
  file.write(fixture::page_document(2).bytes());
  ScopedEnv no_isolation("QUORSEL_NO_ISOLATION", nullptr);
  ScopedEnv script("QUORSEL_SCRIPT", nullptr);
  ScopedEnv fault("QUORSEL_WORKER_FAULT", "crash");
  isolation::set_worker_program(fs::path(TIRVEN_BINARY));

  fakes::FakeToolkit kit;
  fakes::FakeMessageBoxes boxes;
  fakes::FakeFileDialogs dialogs;
  app::QuorselApp app(kit, boxes, dialogs);

  boxes.answers = {std::size_t{1}};  // Cancel
  app.open_path(file.path());
  // The check runs in a job: nothing is asked or shown before the window takes its outcome in.
  EXPECT_TRUE(boxes.shown.empty());
  ASSERT_TRUE(fakes::finish_opens(app));
  ASSERT_EQ(boxes.shown.size(), 1u);
  EXPECT_EQ(boxes.shown[0].title, "Possibly unsafe document");
  EXPECT_EQ(boxes.shown[0].buttons[boxes.shown[0].default_button], "Cancel");
  EXPECT_TRUE(app.tabs.empty());

  boxes.answers = {std::size_t{0}};  // Open Anyway: not remembered, so the box comes again
  app.open_path(file.path());
  ASSERT_TRUE(fakes::finish_opens(app));
  EXPECT_EQ(boxes.shown.size(), 2u);
  EXPECT_EQ(app.tabs.size(), 1u);
  isolation::set_worker_program(std::nullopt);
}

// A page_document fixture of `pages` pages with a tail no other test's file has, so that the
// check's memory of passed content never lets it through unchecked.
std::vector<std::uint8_t> unchecked_pdf(std::size_t pages, const fixture::PdfFixture* made = nullptr) {
  static int counter = 0;
  auto bytes = made ? made->bytes() : fixture::page_document(pages).bytes();
  const std::string tail = "%open-job " + std::to_string(::getpid()) + "-" + std::to_string(counter++) + "\n";
  bytes.insert(bytes.end(), tail.begin(), tail.end());
  return bytes;
}

// The application as it starts, its worker this program; the environment of a user's run.
struct CheckedApp {
  ScopedEnv no_isolation{"QUORSEL_NO_ISOLATION", nullptr};
  ScopedEnv script{"QUORSEL_SCRIPT", nullptr};
  ScopedEnv fault{"QUORSEL_WORKER_FAULT", nullptr};
  fakes::FakeToolkit kit;
  fakes::FakeMessageBoxes boxes;
  fakes::FakeFileDialogs dialogs;
  app::QuorselApp app{kit, boxes, dialogs};
  CheckedApp() { isolation::set_worker_program(fs::path(TIRVEN_BINARY)); }
  ~CheckedApp() { isolation::set_worker_program(std::nullopt); }
};

// Several files opened at once are each read and checked in a job of their own while the window
// goes on; each gets its own tab with its own pages, in the order they were asked for, a second
// request for a file on its way is the same open, and each continuation asked for gets the tab.
TEST(OpenPath, CheckedOpensRunAsJobsAndEachGetsItsOwnTab) {
  CheckedApp c;
  fixture::TempFile a("a.pdf"), b("b.pdf"), d("d.pdf");
  // The first file takes its worker longest (a page of 200,000 letters to draw and read), so
  // that its job most likely ends after the others.
  const auto heavy = fixture::text_pages({std::string(200000, 'W')});
  a.write(unchecked_pdf(1, &heavy));
  b.write(unchecked_pdf(2));
  d.write(unchecked_pdf(3));
  const auto workers = isolation::workers_started();
  std::vector<std::string> given;
  for (const fixture::TempFile* f : {&a, &b, &d})
    c.app.open_path(f->path(), {}, [&](app::QuorselApp& app, tab::Tab& t) {
      EXPECT_EQ(app.active_tab(), &t);
      given.push_back(t.title);
    });
  bool second = false;
  c.app.open_path(b.path(), {}, [&](app::QuorselApp&, tab::Tab& t) { second = t.path == b.path(); });
  EXPECT_TRUE(c.app.when_open(d.path(), [&](app::QuorselApp&, tab::Tab& t) { given.push_back("then " + t.title); }));
  EXPECT_FALSE(c.app.when_open(a.folder() / "other.pdf", [&](app::QuorselApp&, tab::Tab&) { ADD_FAILURE(); }));
  EXPECT_TRUE(c.app.tabs.empty());
  EXPECT_EQ(c.app.opening.size(), 3u);
  ASSERT_EQ(c.app.jobs.jobs.size(), 3u);
  EXPECT_EQ(c.app.jobs.jobs[1].title, "Opening \u201Cb.pdf\u201D\u2026");
  EXPECT_EQ(c.app.status.text, "Opening \u201Cd.pdf\u201D\u2026");
  EXPECT_FALSE(c.app.jobs.window_open);

  ASSERT_TRUE(fakes::finish_opens(c.app));
  EXPECT_EQ(isolation::workers_started(), workers + 3);
  EXPECT_FALSE(c.app.dialogs.error.has_value()) << *c.app.dialogs.error;
  EXPECT_TRUE(c.boxes.shown.empty());
  ASSERT_EQ(c.app.tabs.size(), 3u);
  for (std::size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(c.app.tabs[i].path, (std::array{a.path(), b.path(), d.path()})[i]);
    EXPECT_EQ(c.app.tabs[i].doc->page_count(), i + 1) << c.app.tabs[i].title;
  }
  EXPECT_EQ(c.app.active, 2u);
  EXPECT_EQ(given, (std::vector<std::string>{"a.pdf", "b.pdf", "d.pdf", "then d.pdf"}));
  EXPECT_TRUE(second);
  // Done opens leave no line in Background Tasks, nor their "Opening" in the status line.
  EXPECT_TRUE(c.app.jobs.jobs.empty());
  EXPECT_FALSE(c.app.status.text.has_value()) << *c.app.status.text;

  // Open already: the continuation runs at once, with that tab brought to the front.
  std::optional<fs::path> fronted;
  c.app.open_path(a.path(), {}, [&](app::QuorselApp& app, tab::Tab& t) {
    if (app.active_tab() == &t) fronted = t.path;
  });
  EXPECT_EQ(fronted, a.path());
  EXPECT_FALSE(c.app.opens_pending());
}

// An open stopped while its worker runs leaves nothing: no tab, no question, no message, no line
// in Background Tasks nor "Opening" in the status line, and the content is not taken as checked
// (the next open checks again).
TEST(OpenPath, AStoppedOpenLeavesNothingBehind) {
  CheckedApp c;
  fixture::TempFile file("slow.pdf");
  file.write(unchecked_pdf(1));
  const auto workers = isolation::workers_started();
  {
    ScopedEnv hang("QUORSEL_WORKER_FAULT", "hang");
    c.app.open_path(file.path());
    ASSERT_EQ(c.app.jobs.jobs.size(), 1u);
    // Stopped once its worker runs, as the Background Tasks window's Cancel does.
    const auto bound = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    while (isolation::workers_started() == workers && std::chrono::steady_clock::now() < bound)
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ASSERT_EQ(isolation::workers_started(), workers + 1);
    c.app.jobs.jobs[0].cancel();
    ASSERT_TRUE(fakes::finish_opens(c.app));
  }
  EXPECT_TRUE(c.app.tabs.empty());
  EXPECT_TRUE(c.app.jobs.jobs.empty());
  EXPECT_FALSE(c.app.status.text.has_value()) << *c.app.status.text;
  EXPECT_TRUE(c.boxes.shown.empty());
  EXPECT_FALSE(c.app.dialogs.error.has_value()) << *c.app.dialogs.error;

  c.app.open_path(file.path());
  ASSERT_TRUE(fakes::finish_opens(c.app));
  EXPECT_EQ(isolation::workers_started(), workers + 2);
  ASSERT_EQ(c.app.tabs.size(), 1u);
  EXPECT_FALSE(c.app.dialogs.error.has_value()) << *c.app.dialogs.error;
}

// Every outcome of an open through the job is the one the window's own open gives: the same
// error text for a missing file, a file that is no PDF and a refusal by the check (under a
// script, which takes the refusal as an error), the same password prompt for a locked file.
TEST(OpenPath, ACheckedOpenEndsAsTheOpenOnTheWindowsThreadDoes) {
  fixture::TempFile junk("junk.pdf"), crashing("crashing.pdf"), locked("locked.pdf");
  junk.write(fixture::bytes_of("no PDF here"));
  crashing.write(unchecked_pdf(1));
  locked.write(fixture::qpdf_transform(pdf(), {"--encrypt", "user", "owner", "256", "--"}));
  ASSERT_GT(locked.read().size(), 0u) << "qpdf is needed";
  struct Row {
    fs::path path;
    const char* fault;
  };
  for (const Row& row : {Row{junk.folder() / "missing.pdf", nullptr}, Row{junk.path(), nullptr},
                         Row{crashing.path(), "crash"}, Row{locked.path(), nullptr}}) {
    CheckedApp c;
    ScopedEnv script("QUORSEL_SCRIPT", "script.txt");
    ScopedEnv fault("QUORSEL_WORKER_FAULT", row.fault);
    // The open as it ran before: the same check, all of it before open_path returns.
    AppHarness here;
    here.app.pre_check = [&here](const fs::path& path, const quorsel_core::document::SharedBytes& bytes) {
      std::string refusal;
      const bool ok = isolation::allow_open(here.boxes, path, bytes, &refusal);
      if (!ok && !refusal.empty()) here.app.dialogs.error = std::move(refusal);
      return ok;
    };
    here.app.open_path(row.path);
    c.app.open_path(row.path);
    ASSERT_TRUE(fakes::finish_opens(c.app));
    EXPECT_TRUE(c.app.tabs.empty()) << row.path;
    EXPECT_TRUE(here.app.tabs.empty()) << row.path;
    EXPECT_TRUE(here.app.dialogs.error.has_value() || here.app.dialogs.password.has_value()) << row.path;
    EXPECT_EQ(c.app.dialogs.error, here.app.dialogs.error) << row.path;
    EXPECT_EQ(c.app.dialogs.password.has_value(), here.app.dialogs.password.has_value()) << row.path;
    if (c.app.dialogs.password && here.app.dialogs.password) {
      EXPECT_EQ(c.app.dialogs.password->path, here.app.dialogs.password->path);
    }
    EXPECT_TRUE(c.boxes.shown.empty()) << row.path;
    EXPECT_TRUE(c.app.jobs.jobs.empty()) << row.path;
  }
}

}  // namespace

namespace {

// The strip above a working copy: its sentence per state, shown for the active tab only, and
// Upload, which needs a signed-in account, for a copy that is not uploaded.
TEST(CloudBar, SentencesPerState) {
  struct Row {
    quorsel_share::cloud::Upload upload;
    std::string text;
  };
  using quorsel_share::cloud::Upload;
  for (const Row& row : std::vector<Row>{
           {Upload::synced("at 14:05"), "Saved to the server at 14:05"},
           {Upload::synced(""), "Saved to the server"},
           {Upload::uploading(), "Uploading\u2026"},
           {Upload::not_uploaded(), "Saved on this computer only; not uploaded yet."},
           {Upload::failed("the server answered 500"), "Upload failed: the server answered 500"},
           {Upload::conflict(), "Changed on the server by someone else; not uploaded."}}) {
    quorsel_share::cloud::DocState doc;
    doc.record.path = "/Reports/a.pdf";
    doc.upload = row.upload;
    EXPECT_EQ(share::cloud::bar_text(doc), row.text) << row.upload.debug();
  }
}

TEST(CloudBar, ShownForAWorkingCopyReopenedAndUploadNowNeedsASignedInAccount) {
  WorkingCopy w;
  w.record.uploaded = false;
  ASSERT_TRUE(quorsel_share::cloud::save_record(w.registry(), w.record));
  tirven::testing::HeadlessGui gui;
  AppHarness h;
  app::Rect area;
  const std::function<void()> draw = [&] {
    area = app::Rect{{0, 0}, ImGui::GetIO().DisplaySize};
    share::cloud::bar(h.app, area);
  };
  OpenedPdf elsewhere;
  h.app.open_path(elsewhere.file.path());
  gui.frame(draw);
  EXPECT_EQ(gui.find("cloud_bar"), nullptr);
  EXPECT_EQ(gui.find_prefix("Saved "), nullptr);
  EXPECT_EQ(area.min.y, 0.0f);

  h.app.open_path(w.record.working);  // as from the recent files: known by its record
  ASSERT_EQ(h.app.tabs.size(), 2u);
  gui.frame(draw);
  gui.frame(draw);
  EXPECT_NE(gui.find("Saved on this computer only; not uploaded yet."), nullptr);
  EXPECT_NE(gui.find("a removed account: /Reports/a.pdf"), nullptr);  // no account of that id is known
  EXPECT_GE(area.min.y, 20.0f);
  ASSERT_TRUE(gui.click("Upload", draw));  // no such account: nothing starts
  EXPECT_TRUE(share::cloud::cloud().uploads.empty());
  EXPECT_EQ(h.app.dialogs.error, "The account no longer exists.");
  h.app.dialogs.error.reset();
  EXPECT_NE(gui.find("Saved on this computer only; not uploaded yet."), nullptr);

  // Signed in, against a server that refuses everything: Upload starts one, whose
  // failure the bar then shows.
  quorsel_sign::testing::HttpServer server([](const quorsel_sign::testing::HttpSeen&) {
    quorsel_sign::testing::HttpReply reply;
    reply.status = 500;
    return reply;
  });
  quorsel_share::webdav::Account account;
  account.id = w.record.account;
  account.url = server.url("/dav/");
  account.user = "ann";
  account.allow_insecure = true;
  auto client = quorsel_share::webdav::Client::make(account, "pw");
  ASSERT_TRUE(client);
  auto& state = share::cloud::cloud();
  state.clients[account.id] = *client;
  gui.frame(draw);
  ASSERT_TRUE(gui.click("Upload", draw));
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);  // a hang bound
  while (!state.uploads.empty() && std::chrono::steady_clock::now() < until) gui.frame(draw);
  gui.frame(draw);
  EXPECT_NE(gui.find_prefix("Upload failed: "), nullptr);
  EXPECT_NE(gui.find("Try Again"), nullptr);
  EXPECT_FALSE(server.seen().empty());
}

}  // namespace
