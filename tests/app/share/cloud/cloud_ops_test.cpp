// Cloud documents in the application against a real Apache WebDAV server on 127.0.0.1: opening
// into a working copy, Save uploading it, the four ways out of a conflict, first saves to a
// server and into a sync folder, removing an account, and the windows that drive them.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "../../../share/dav_servers.h"
#include "app/shell/commands/rows.h"
#include "app/share/cloud/cloud.h"
#include "app/document/tabs/app.h"
#include "app/document/jobs/jobs.h"
#include "app/document/tabs/tab.h"
#include "fakes.h"
#include "headless_gui.h"
#include "share/cloud/registry.h"
#include "share/cloud/words.h"

namespace {

using namespace tirven;
namespace fs = std::filesystem;
namespace cloud = tirven::share::cloud;
namespace share_cloud = quorsel_share::cloud;
namespace fixture = quorsel_core::testing;
using fakes::AppHarness;
using fakes::bytes_of;
using fakes::pdf;
using fakes::with_square;
using Kind = quorsel_share::cloud::Upload::Kind;

std::vector<std::uint8_t> file_bytes(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

void put_file(const fs::path& p, const std::vector<std::uint8_t>& bytes) {
  fs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  fs::permissions(p, fs::perms::all, fs::perm_options::add);
  fs::permissions(p.parent_path(), fs::perms::all, fs::perm_options::add);
}

// A server holding /Reports/a.pdf in ann's folder, a sharing folder and ann signed in.
struct CloudServer {
  share_testing::Apache apache;
  fixture::TempFile scratch{"x"};
  fs::path share = scratch.folder() / "share";
  fixture::ScopedEnv env{"QUORSEL_SHARE_DIR", share.string()};
  fixture::ScopedEnv sync_home{"QUORSEL_SYNC_HOME", (scratch.folder() / "home").string()};
  fs::path www = apache.scratch.dir / "www/basic";
  std::vector<std::uint8_t> theirs = pdf(2);
  std::string account;
  AppHarness h;

  explicit CloudServer(const char* password = share_testing::kAnnPassword) {
    cloud::cloud() = {};
    put_file(www / "Reports/a.pdf", theirs);
    const std::string word =
        "http://127.0.0.1:" + std::to_string(apache.port) + "/basic/|ann|" + password + "|insecure";
    EXPECT_TRUE(cloud::account_word(cloud::cloud(), word));
    if (!cloud::cloud().accounts.empty()) account = cloud::cloud().accounts.front().id;
  }
  ~CloudServer() { cloud::cloud() = {}; }

  // Runs frames of the cloud's work until no job or task runs (a hang bound only).
  void settle() {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (std::chrono::steady_clock::now() < until) {
      jobs::poll(nullptr, h.app, h.app.jobs, jobs::OutputOpener<app::QuorselApp>{});
      cloud::upkeep(cloud::cloud(), h.app);
      if (!h.app.jobs.any_unsettled() && quorsel_share::task::BUSY.load() == 0 && cloud::cloud().uploads.empty())
        break;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    jobs::poll(nullptr, h.app, h.app.jobs, jobs::OutputOpener<app::QuorselApp>{});
    cloud::upkeep(cloud::cloud(), h.app);
  }

  // Opens a.pdf, edits it and saves, after another user changed it on the server: a conflict.
  std::vector<std::uint8_t> conflict(const std::vector<std::uint8_t>& other) {
    cloud::open_remote(h.app, account, "/Reports/a.pdf");
    settle();
    EXPECT_EQ(h.app.tabs.size(), 1u);
    if (h.app.tabs.empty()) return {};
    put_file(www / "Reports/a.pdf", other);
    tab::Tab& t = h.app.tabs[0];
    EXPECT_TRUE(t.apply_edit(with_square(*t.doc)));
    fakes::save_now(h.app, false, false);
    settle();
    return bytes_of(t);
  }
  share_cloud::DocState& doc() { return cloud::cloud().docs.at(h.app.tabs.at(0).id); }
};

TEST(CloudOpen, DownloadsIntoASyncedTabThatSaveUploadsAndASecondOpenOnlyActivates) {
  CloudServer s;
  ASSERT_FALSE(s.account.empty());
  cloud::open_remote(s.h.app, s.account, "/Reports/a.pdf");
  s.settle();
  ASSERT_EQ(s.h.app.tabs.size(), 1u);
  EXPECT_EQ(s.doc().upload.kind, Kind::Synced) << s.doc().upload.debug();
  EXPECT_EQ(s.h.app.status.text, "Opened /Reports/a.pdf from 127.0.0.1");
  EXPECT_EQ(file_bytes(*s.h.app.tabs[0].path), s.theirs);
  EXPECT_TRUE(share_cloud::same_path(*s.h.app.tabs[0].path, s.doc().record.working));

  const std::size_t jobs_before = s.h.app.jobs.jobs.size();
  cloud::open_remote(s.h.app, s.account, "/Reports/a.pdf");
  EXPECT_EQ(s.h.app.tabs.size(), 1u);
  EXPECT_EQ(s.h.app.jobs.jobs.size(), jobs_before);

  tab::Tab& t = s.h.app.tabs[0];
  ASSERT_TRUE(t.apply_edit(with_square(*t.doc)));
  fakes::save_now(s.h.app, false, false);
  s.settle();
  EXPECT_EQ(s.doc().upload.kind, Kind::Synced) << s.doc().upload.debug();
  EXPECT_EQ(file_bytes(s.www / "Reports/a.pdf"), bytes_of(t));
  EXPECT_FALSE(s.h.app.dialogs.error.has_value()) << *s.h.app.dialogs.error;
}

// Changes that never reached the server are opened as they are; nothing is downloaded over them.
TEST(CloudOpen, AWorkingCopyWithUnsentChangesOpensWithoutADownload) {
  CloudServer s;
  cloud::open_remote(s.h.app, s.account, "/Reports/a.pdf");
  s.settle();
  ASSERT_EQ(s.h.app.tabs.size(), 1u);
  const fs::path working = *s.h.app.tabs[0].path;
  // Saved while the server could not be reached: not uploaded.
  s.h.app.tabs[0].apply_edit(with_square(*s.h.app.tabs[0].doc));
  cloud::cloud().clients.clear();
  fakes::save_now(s.h.app, false, false);
  const auto mine = file_bytes(working);
  cloud::cloud().prompt.reset();
  s.h.app.close_tab(0, true);
  cloud::upkeep(cloud::cloud(), s.h.app);

  const std::size_t jobs_before = s.h.app.jobs.jobs.size();
  cloud::open_remote(s.h.app, s.account, "/Reports/a.pdf");
  s.settle();
  EXPECT_EQ(s.h.app.jobs.jobs.size(), jobs_before);
  EXPECT_FALSE(cloud::cloud().prompt.has_value());  // no password was needed either
  ASSERT_EQ(s.h.app.tabs.size(), 1u);
  EXPECT_EQ(file_bytes(working), mine);
  EXPECT_EQ(s.h.app.status.text, "Opened your copy, which has changes that are not uploaded yet");
  cloud::frame(s.h.app);  // upkeep binds the tab again
  EXPECT_EQ(s.doc().upload.kind, Kind::NotUploaded);
}

TEST(CloudConflict, EveryWayOutKeepsBothVersions) {
  const auto other = pdf(3);
  struct Row {
    int choice;
    Kind after;
  };
  for (const Row row : {Row{0, Kind::Synced}, Row{1, Kind::Synced}, Row{2, Kind::Synced}, Row{3, Kind::NotUploaded}}) {
    SCOPED_TRACE(row.choice);
    CloudServer s;
    const auto mine = s.conflict(other);
    ASSERT_EQ(s.doc().upload.kind, Kind::Conflict) << s.doc().upload.debug();
    EXPECT_EQ(cloud::cloud().conflict, s.h.app.tabs[0].id);
    EXPECT_TRUE(s.h.app.status.text.value_or("").starts_with("Not uploaded: ")) << *s.h.app.status.text;
    EXPECT_EQ(file_bytes(s.www / "Reports/a.pdf"), other);  // never overwritten unasked

    cloud::resolve(s.h.app, row.choice);
    EXPECT_FALSE(cloud::cloud().conflict.has_value());
    s.settle();
    EXPECT_EQ(s.doc().upload.kind, row.after) << s.doc().upload.debug();
    tab::Tab& t = s.h.app.tabs[0];
    switch (row.choice) {
      case 0:
        EXPECT_EQ(file_bytes(s.www / "Reports/a (copy).pdf"), mine);
        EXPECT_EQ(file_bytes(s.www / "Reports/a.pdf"), other);
        EXPECT_EQ(s.doc().record.path, "/Reports/a (copy).pdf");
        EXPECT_TRUE(share_cloud::same_path(*t.path, s.doc().record.working));
        EXPECT_EQ(file_bytes(*t.path), mine);
        EXPECT_TRUE(s.h.app.status.text.value_or("").starts_with("Your version was saved on"));
        break;
      case 1: {
        EXPECT_EQ(file_bytes(s.www / "Reports/a.pdf"), mine);
        std::vector<fs::path> kept;
        for (const auto& e : fs::directory_iterator(s.doc().record.working.parent_path()))
          if (e.path().filename().string().starts_with("a (server version ")) kept.push_back(e.path());
        ASSERT_EQ(kept.size(), 1u);
        EXPECT_EQ(file_bytes(kept[0]), other);
        break;
      }
      case 2:
        EXPECT_EQ(bytes_of(t), other);
        EXPECT_EQ(file_bytes(*t.path), other);
        EXPECT_FALSE(t.modified);
        t.undo();
        EXPECT_EQ(bytes_of(t), mine);  // the user's version comes back
        break;
      default:
        EXPECT_EQ(file_bytes(s.www / "Reports/a.pdf"), other);
        EXPECT_EQ(file_bytes(*t.path), mine);
    }
    EXPECT_FALSE(s.h.app.dialogs.error.has_value()) << *s.h.app.dialogs.error;
  }
}

// A gateway's error page in the server's place changes nothing here.
TEST(CloudConflict, ReloadAnsweredWithHtmlKeepsTheLocalVersion) {
  CloudServer s;
  const std::string page = "<html><body>Service unavailable</body></html>";
  const auto mine = s.conflict(std::vector<std::uint8_t>(page.begin(), page.end()));
  ASSERT_EQ(s.doc().upload.kind, Kind::Conflict);
  cloud::resolve(s.h.app, 2);
  s.settle();
  EXPECT_EQ(s.doc().upload.kind, Kind::Failed) << s.doc().upload.debug();
  EXPECT_EQ(bytes_of(s.h.app.tabs[0]), mine);
  EXPECT_EQ(file_bytes(*s.h.app.tabs[0].path), mine);
  EXPECT_FALSE(s.doc().record.uploaded);
}

// A copy stored under a new name: the tab's new working copy is written by a job. Until it is
// written the tab and its record stay with the old copy, and a Save made while the copy went
// up is uploaded only after it.
TEST(CloudConflict, TheTabFollowsASavedCopyOnceAJobWroteItsNewWorkingCopy) {
  CloudServer s;
  const auto mine = s.conflict(pdf(3));
  ASSERT_EQ(s.doc().upload.kind, Kind::Conflict) << s.doc().upload.debug();
  tab::Tab& t = s.h.app.tabs[0];
  const fs::path old_working = *t.path;
  const auto copy = share_cloud::working_path(s.share, s.account, "/Reports/a (copy).pdf");
  ASSERT_TRUE(copy);
  cloud::resolve(s.h.app, 0);
  s.doc().queued = true;
  s.h.app.jobs.start_thread = &fakes::hold_body;
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (!cloud::cloud().uploads.empty() && std::chrono::steady_clock::now() < until) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    cloud::upkeep(cloud::cloud(), s.h.app);
  }
  EXPECT_TRUE(s.h.app.status.text.value_or("").starts_with("Your version was saved on")) << *s.h.app.status.text;
  ASSERT_TRUE(s.h.app.saving(t));
  EXPECT_FALSE(fs::exists(*copy));
  EXPECT_TRUE(share_cloud::same_path(*t.path, old_working));
  EXPECT_TRUE(share_cloud::same_path(s.doc().record.working, old_working));
  EXPECT_EQ(s.doc().record.path, "/Reports/a (copy).pdf");
  EXPECT_TRUE(cloud::cloud().uploads.empty()) << "the waiting upload would read the old copy";

  fakes::held_body()();
  jobs::poll(nullptr, s.h.app, s.h.app.jobs, jobs::OutputOpener<app::QuorselApp>{});
  EXPECT_FALSE(s.h.app.saving(t));
  EXPECT_EQ(file_bytes(*copy), mine);
  EXPECT_TRUE(share_cloud::same_path(*t.path, *copy));
  EXPECT_TRUE(share_cloud::same_path(s.doc().record.working, *copy));
  EXPECT_EQ(cloud::record_of(cloud::cloud(), old_working), nullptr);
  const auto registry = share_cloud::load_registry(share_cloud::registry_file(s.share)).items;
  const auto on_disk = [&](const fs::path& working) {
    return std::count_if(registry.begin(), registry.end(),
                         [&](const share_cloud::RemoteRecord& r) { return share_cloud::same_path(r.working, working); });
  };
  EXPECT_EQ(on_disk(old_working), 0);
  EXPECT_EQ(on_disk(*copy), 1);
  EXPECT_FALSE(fs::exists(old_working)) << "the old copy held just what went up";
  EXPECT_EQ(cloud::cloud().uploads.size(), 1u) << "the waiting upload starts from the new copy";

  s.h.app.jobs.start_thread = &jobs::start_detached_thread;
  s.settle();
  EXPECT_EQ(s.doc().upload.kind, Kind::Synced) << s.doc().upload.debug();
  EXPECT_EQ(file_bytes(s.www / "Reports/a (copy).pdf"), mine);
  EXPECT_FALSE(s.h.app.dialogs.error.has_value()) << *s.h.app.dialogs.error;
}

TEST(CloudSave, ToAServerAsANewFileAndIntoASyncFolder) {
  CloudServer s;
  fixture::TempFile local("report.pdf");
  local.write(pdf(1));
  s.h.app.open_path(local.path());
  ASSERT_EQ(s.h.app.tabs.size(), 1u);
  cloud::save_to_remote(s.h.app, s.account, "/Reports/new.pdf", std::nullopt);
  s.settle();
  ASSERT_TRUE(cloud::cloud().docs.contains(s.h.app.tabs[0].id));
  EXPECT_EQ(s.doc().upload.kind, Kind::Synced) << s.doc().upload.debug();
  EXPECT_EQ(file_bytes(s.www / "Reports/new.pdf"), bytes_of(s.h.app.tabs[0]));
  EXPECT_TRUE(share_cloud::same_path(*s.h.app.tabs[0].path, s.doc().record.working));
  EXPECT_EQ(local.read(), pdf(1));

  // A new file where one already exists is a conflict, never an overwrite.
  s.h.app.open_path(local.path());
  cloud::save_to_remote(s.h.app, s.account, "/Reports/a.pdf", std::nullopt);
  s.settle();
  EXPECT_EQ(cloud::cloud().conflict, s.h.app.active_tab()->id);
  EXPECT_EQ(file_bytes(s.www / "Reports/a.pdf"), s.theirs);

  const fs::path dropbox = s.scratch.folder() / "home/Dropbox";
  fs::create_directories(dropbox);
  cloud::save_local(s.h.app, dropbox / "kept.pdf");
  s.settle();
  EXPECT_TRUE(fs::exists(dropbox / "kept.pdf"));
  EXPECT_EQ(s.h.app.status.text, "Saved " + (dropbox / "kept.pdf").string() + "; the sync program will upload it");
  cloud::save_local(s.h.app, s.scratch.folder() / "missing/kept.pdf");
  s.settle();
  EXPECT_TRUE(s.h.app.dialogs.error.value_or("").starts_with("The document could not be saved: "));
}

// The window's thread only starts these writes: the files wait for their jobs, and so does
// everything that needs them written (the record, the upload, the status).
TEST(CloudSave, TheWorkingCopyAndASyncFolderFileAreWrittenByAJobThatTheUploadWaitsFor) {
  CloudServer s;
  fixture::TempFile local("report.pdf");
  local.write(pdf(1));
  s.h.app.open_path(local.path());
  ASSERT_EQ(s.h.app.tabs.size(), 1u);
  tab::Tab& t = s.h.app.tabs[0];
  ASSERT_TRUE(t.apply_edit(with_square(*t.doc)));
  const auto working = share_cloud::working_path(s.share, s.account, "/Reports/new.pdf");
  ASSERT_TRUE(working);

  s.h.app.jobs.start_thread = &fakes::hold_body;
  cloud::save_to_remote(s.h.app, s.account, "/Reports/new.pdf", std::nullopt);
  EXPECT_FALSE(fs::exists(*working));
  EXPECT_TRUE(s.h.app.saving(t));
  ASSERT_FALSE(s.h.app.jobs.jobs.empty());
  EXPECT_FALSE(s.h.app.jobs.jobs.back().cancellable);
  EXPECT_FALSE(cloud::cloud().docs.contains(t.id));
  EXPECT_TRUE(cloud::cloud().uploads.empty());
  EXPECT_EQ(cloud::record_of(cloud::cloud(), *working), nullptr);
  // A second save of the tab would race the first for the file.
  const fs::path dropbox = s.scratch.folder() / "home/Dropbox";
  fs::create_directories(dropbox);
  cloud::save_local(s.h.app, dropbox / "kept.pdf");
  EXPECT_EQ(s.h.app.status.text, app::kStillSaving);
  EXPECT_EQ(s.h.app.jobs.jobs.back().id, t.save_job);

  fakes::held_body()();
  jobs::poll(nullptr, s.h.app, s.h.app.jobs, jobs::OutputOpener<app::QuorselApp>{});
  EXPECT_FALSE(s.h.app.saving(t));
  EXPECT_FALSE(t.modified);
  EXPECT_EQ(file_bytes(*working), bytes_of(t));
  EXPECT_TRUE(share_cloud::same_path(*t.path, *working));
  ASSERT_NE(cloud::record_of(cloud::cloud(), *working), nullptr);
  EXPECT_EQ(cloud::cloud().uploads.size(), 1u) << "the upload starts once the copy is written";
  s.h.app.jobs.start_thread = &jobs::start_detached_thread;
  s.settle();
  EXPECT_EQ(s.doc().upload.kind, Kind::Synced) << s.doc().upload.debug();
  EXPECT_EQ(file_bytes(s.www / "Reports/new.pdf"), bytes_of(t));

  s.h.app.jobs.start_thread = &fakes::hold_body;
  cloud::save_local(s.h.app, dropbox / "kept.pdf");
  EXPECT_FALSE(fs::exists(dropbox / "kept.pdf"));
  EXPECT_NE(s.h.app.status.text.value_or(""), "Saved " + (dropbox / "kept.pdf").string() + "; the sync program will upload it");
  // Closed while it is written: the file is saved all the same, and nothing else happens.
  s.h.app.close_tab(0, true);
  fakes::held_body()();
  jobs::poll(nullptr, s.h.app, s.h.app.jobs, jobs::OutputOpener<app::QuorselApp>{});
  EXPECT_TRUE(fs::exists(dropbox / "kept.pdf"));
  EXPECT_EQ(s.h.app.status.text, "Saved " + (dropbox / "kept.pdf").string() + "; the sync program will upload it");

  // A working copy whose tab closed before it was written is kept as holding changes not uploaded.
  s.h.app.open_path(local.path());
  ASSERT_EQ(s.h.app.tabs.size(), 1u);
  const auto other = share_cloud::working_path(s.share, s.account, "/Reports/other.pdf");
  cloud::save_to_remote(s.h.app, s.account, "/Reports/other.pdf", std::nullopt);
  s.h.app.close_tab(0, true);
  fakes::held_body()();
  jobs::poll(nullptr, s.h.app, s.h.app.jobs, jobs::OutputOpener<app::QuorselApp>{});
  EXPECT_EQ(file_bytes(*other), pdf(1));
  const share_cloud::RemoteRecord* kept = cloud::record_of(cloud::cloud(), *other);
  ASSERT_NE(kept, nullptr);
  EXPECT_FALSE(kept->uploaded);
  EXPECT_TRUE(cloud::cloud().uploads.empty());
  EXPECT_FALSE(s.h.app.dialogs.error.has_value()) << *s.h.app.dialogs.error;
}

TEST(CloudAccounts, RemovingAnAccountDeletesOnlyClosedCopiesWithNothingUnsent) {
  CloudServer s;
  put_file(s.www / "Reports/b.pdf", pdf(4));
  cloud::open_remote(s.h.app, s.account, "/Reports/a.pdf");
  s.settle();
  cloud::open_remote(s.h.app, s.account, "/Reports/b.pdf");
  s.settle();
  ASSERT_EQ(s.h.app.tabs.size(), 2u);
  const fs::path open_copy = *s.h.app.tabs[0].path, closed_copy = *s.h.app.tabs[1].path;
  s.h.app.close_tab(1, true);
  cloud::remove_account(s.h.app, s.account);
  EXPECT_TRUE(cloud::cloud().accounts.empty());
  EXPECT_TRUE(share_cloud::load_accounts(share_cloud::accounts_file(s.share)).items.empty());
  EXPECT_FALSE(cloud::cloud().clients.contains(s.account));
  EXPECT_TRUE(cloud::cloud().docs.empty());
  cloud::upkeep(cloud::cloud(), s.h.app);
  EXPECT_TRUE(cloud::cloud().docs.empty());  // its open copy is not bound again
  EXPECT_TRUE(fs::exists(open_copy));
  EXPECT_FALSE(fs::exists(closed_copy));
}

TEST(CloudBrowser, SizesAndLocalListingOrder) {
  struct Row {
    std::uint64_t size;
    const char* text;
  };
  for (const Row row : {Row{512, "512 bytes"}, Row{1023, "1023 bytes"}, Row{1024, "1 KB"}, Row{13 * 1024 + 300, "13 KB"},
                        Row{1048576, "1.0 MB"}, Row{2621440, "2.5 MB"}})
    EXPECT_EQ(cloud::size_text(row.size), row.text);

  fixture::TempFile scratch("x");
  const fs::path dir = scratch.folder() / "sync";
  for (const char* name : {".hidden.pdf", "b.PDF", "A.pdf", "notes.txt"}) put_file(dir / name, pdf(1));
  fs::create_directories(dir / "Zed");
  fs::create_directories(scratch.folder() / "elsewhere");
  fs::create_symlink(scratch.folder() / "elsewhere", dir / "linked");  // a link to a folder is a file
  auto items = cloud::local_items(dir);
  ASSERT_TRUE(items);
  std::vector<std::string> names;
  for (const auto& item : *items) names.push_back(item.name);
  EXPECT_EQ(names, (std::vector<std::string>{"Zed", "A.pdf", "b.PDF"}));
  EXPECT_TRUE((*items)[0].is_dir);
  EXPECT_FALSE((*items)[0].size.has_value());
  EXPECT_TRUE((*items)[1].size.has_value());
  EXPECT_FALSE(cloud::local_items(dir / "none"));

  quorsel_share::webdav::Entry dated, odd, text;
  dated.name = "a.pdf";
  dated.path = "/a.pdf";
  dated.modified = "Thu, 07 Mar 2024 14:05:00 GMT";
  odd = dated;
  odd.modified = "yesterday";
  text.name = "notes.txt";
  text.path = "/notes.txt";
  const auto dav = cloud::dav_items({dated, odd, text});
  ASSERT_EQ(dav.size(), 2u);
  EXPECT_EQ(dav[0].modified->size(), std::string("2024-03-07 14:05").size());
  EXPECT_TRUE(dav[0].modified->starts_with("2024-03-0"));
  EXPECT_EQ(dav[1].modified, "yesterday");
}

// The browser's Save into a sync folder refuses names that leave it, and then saves inside.
TEST(CloudBrowser, SyncFolderSaveRefusesNamesThatLeaveTheFolder) {
  fixture::TempFile scratch("x");
  fixture::ScopedEnv env{"QUORSEL_SHARE_DIR", (scratch.folder() / "share").string()};
  fixture::ScopedEnv home{"QUORSEL_SYNC_HOME", (scratch.folder() / "home").string()};
  const fs::path dropbox = scratch.folder() / "home/Dropbox";
  fs::create_directories(dropbox);
  cloud::cloud() = {};
  tirven::testing::HeadlessGui gui;
  AppHarness h;
  fixture::TempFile local("doc.pdf");
  local.write(pdf(1));
  h.app.open_path(local.path());
  const std::function<void()> draw = [&] { cloud::frame(h.app); };
  ASSERT_TRUE(ext::run_row(share::module_rows(), h.app, "cloud.save"));
  ASSERT_EQ(cloud::automation(h.app, "cloud-place", "Dropbox"), std::nullopt);
  EXPECT_EQ(cloud::automation(h.app, "cloud-place", "Nowhere"), "no place named Nowhere");
  for (const char* bad : {"../x", "a/b", ".."}) {
    SCOPED_TRACE(bad);
    ASSERT_EQ(cloud::automation(h.app, "cloud-name", bad), std::nullopt);
    h.app.ext_ok = true;
    gui.frame(draw);
    EXPECT_NE(gui.find(share_cloud::kBadNameMessage), nullptr);
    EXPECT_TRUE(cloud::cloud().browser.has_value());
  }
  EXPECT_FALSE(fs::exists(scratch.folder() / "home/x.pdf"));
  // New folders: one inside, none outside.
  ASSERT_EQ(cloud::automation(h.app, "cloud-mkdir", "../out"), std::nullopt);
  EXPECT_EQ(cloud::cloud().browser->error, std::string(share_cloud::kBadNameMessage));
  EXPECT_FALSE(fs::exists(scratch.folder() / "home/out"));
  ASSERT_EQ(cloud::automation(h.app, "cloud-mkdir", " Minutes "), std::nullopt);
  EXPECT_TRUE(fs::is_directory(dropbox / "Minutes"));
  EXPECT_EQ(cloud::cloud().browser->dir, (dropbox / "Minutes").string());
  gui.frame(draw);
  EXPECT_NE(gui.find("Dropbox/Minutes"), nullptr);
  EXPECT_NE(gui.find("This folder has no folders or PDF files."), nullptr);
  ASSERT_EQ(cloud::automation(h.app, "cloud-place", "Dropbox"), std::nullopt);  // back at its root
  ASSERT_EQ(cloud::automation(h.app, "cloud-name", "report"), std::nullopt);
  h.app.ext_ok = true;
  gui.frame(draw);
  EXPECT_FALSE(cloud::cloud().browser.has_value());
  // The file is written by a job; its outcome is taken in by a later frame's polling.
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (h.app.jobs.any_unsettled() && std::chrono::steady_clock::now() < until) {
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
    jobs::poll(nullptr, h.app, h.app.jobs, jobs::OutputOpener<app::QuorselApp>{});
  }
  EXPECT_TRUE(fs::exists(dropbox / "report.pdf"));
  EXPECT_TRUE(h.app.status.text.value_or("").ends_with("; the sync program will upload it"));
  cloud::cloud() = {};
}

// A refused password is forgotten and asked for; signing in lists the folder again.
TEST(CloudWindows, RefusedListingAsksForThePasswordAndSignInListsAgain) {
  CloudServer s("wrong");
  tirven::testing::HeadlessGui gui;
  const std::function<void()> draw = [&] { cloud::frame(s.h.app); };
  ASSERT_TRUE(ext::run_row(share::module_rows(), s.h.app, "cloud.open"));
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);  // a hang bound
  while (!cloud::cloud().prompt && std::chrono::steady_clock::now() < until) gui.frame(draw);
  ASSERT_TRUE(cloud::cloud().prompt.has_value());
  EXPECT_EQ(cloud::cloud().prompt->message, "The server did not accept the user name and password.");
  EXPECT_FALSE(cloud::cloud().clients.contains(s.account));
  gui.frame(draw);
  EXPECT_NE(gui.find("The server did not accept the user name and password."), nullptr);
  // Typed into the field, which has the keyboard focus when the prompt appears.
  ImGui::GetIO().AddInputCharactersUTF8(share_testing::kAnnPassword);
  gui.frame(draw);
  gui.frame(draw);
  EXPECT_EQ(cloud::cloud().prompt->password, share_testing::kAnnPassword);
  s.h.app.ext_ok = true;
  gui.frame(draw);
  EXPECT_FALSE(cloud::cloud().prompt.has_value());
  while (cloud::cloud().browser && cloud::cloud().browser->loading && std::chrono::steady_clock::now() < until)
    gui.frame(draw);
  gui.frame(draw);
  ASSERT_TRUE(cloud::cloud().browser.has_value());
  ASSERT_EQ(cloud::cloud().browser->items.size(), 1u) << cloud::cloud().browser->error.value_or("");
  EXPECT_EQ(cloud::cloud().browser->items[0].name, "Reports");
  EXPECT_NE(gui.find("Reports"), nullptr);
}

// The conflict question offers the four ways out; closing the tab drops it unanswered.
TEST(CloudWindows, ConflictQuestionResolvesAndGoesWithItsTab) {
  CloudServer s;
  s.conflict(pdf(3));
  ASSERT_TRUE(cloud::cloud().conflict.has_value());
  tirven::testing::HeadlessGui gui;
  const std::function<void()> draw = [&] { cloud::frame(s.h.app); };
  gui.frame(draw);
  gui.frame(draw);
  EXPECT_NE(gui.find("\u201ca.pdf\u201d was changed on 127.0.0.1 since you opened it."), nullptr);
  for (const char* label : {"Save a Copy on the Server", "Replace the Server Version", "Reload (discard mine)"})
    EXPECT_NE(gui.find(label), nullptr) << label;
  ASSERT_TRUE(gui.click("Cancel", draw));
  EXPECT_FALSE(cloud::cloud().conflict.has_value());
  EXPECT_EQ(s.doc().upload.kind, Kind::NotUploaded);

  EXPECT_EQ(cloud::automation(s.h.app, "cloud-conflict", "copy"), "no upload conflict is waiting");
  cloud::cloud().conflict = s.h.app.tabs[0].id;
  s.h.app.close_tab(0, true);
  gui.frame(draw);
  EXPECT_FALSE(cloud::cloud().conflict.has_value());
  EXPECT_EQ(file_bytes(s.www / "Reports/a.pdf"), pdf(3));
}

TEST(CloudAutomation, AssertionsSayWhatTheStateIs) {
  CloudServer s;
  EXPECT_EQ(cloud::automation(s.h.app, "cloud-assert", "synced"), "no document");
  fixture::TempFile local("l.pdf");
  local.write(pdf(1));
  s.h.app.open_path(local.path());
  EXPECT_EQ(cloud::automation(s.h.app, "cloud-assert", "local"), std::nullopt);
  EXPECT_EQ(cloud::automation(s.h.app, "cloud-assert", "synced"), "cloud state is not synced (None)");
  cloud::open_remote(s.h.app, s.account, "/Reports/a.pdf");
  s.settle();
  EXPECT_EQ(cloud::automation(s.h.app, "cloud-assert", "synced"), std::nullopt);
  EXPECT_EQ(cloud::automation(s.h.app, "cloud-assert", "/Reports/a.pdf"), std::nullopt);
  const auto wrong = cloud::automation(s.h.app, "cloud-assert", "conflict");
  ASSERT_TRUE(wrong);
  EXPECT_TRUE(wrong->starts_with("cloud state is not conflict (Some((\"/Reports/a.pdf\", Synced(\"at ")) << *wrong;
  EXPECT_EQ(cloud::automation(s.h.app, "cloud-enter", "x"), "the cloud browser is not open");
  EXPECT_EQ(cloud::automation(s.h.app, "cloud-remove", "nobody"), "no account named nobody");
  EXPECT_EQ(cloud::automation(s.h.app, "cloud-fly", ""), "unknown command cloud-fly");
}

}  // namespace

namespace {

// Cloud Accounts lists each account's card; Sign Out forgets the session's sign-in, and the
// account form's Add puts a new account into an open browser.
TEST(CloudWindows, AccountsCardsSignOutAndAddFromTheForm) {
  CloudServer s;
  tirven::testing::HeadlessGui gui;
  const std::function<void()> draw = [&] { cloud::frame(s.h.app); };
  ASSERT_TRUE(ext::run_row(share::module_rows(), s.h.app, "cloud.accounts"));
  gui.frame(draw);
  gui.frame(draw);
  const std::string card = "http://127.0.0.1:" + std::to_string(s.apache.port) +
                           "/basic/ \u00b7 user ann \u00b7 automatic sign-in \u00b7 unencrypted HTTP allowed";
  EXPECT_NE(gui.find(card), nullptr);
  ASSERT_TRUE(gui.click("Sign Out", draw));
  gui.frame(draw);
  EXPECT_FALSE(cloud::cloud().clients.contains(s.account));
  EXPECT_NE(gui.find("Signed out"), nullptr);

  ASSERT_TRUE(ext::run_row(share::module_rows(), s.h.app, "cloud.open"));
  // Signed out, the browser's listing asks for the password first; that question is declined.
  ASSERT_TRUE(cloud::cloud().prompt.has_value());
  gui.frame(draw);
  ASSERT_TRUE(gui.click("Cancel", draw, gui.find_all("Cancel").size() - 1));  // the prompt's, drawn last
  EXPECT_FALSE(cloud::cloud().prompt.has_value());
  ASSERT_TRUE(cloud::cloud().browser.has_value());
  ASSERT_EQ(cloud::automation(s.h.app, "cloud-form", "http://localhost:" + std::to_string(s.apache.port) + "/basic/"),
            std::nullopt);
  gui.frame(draw);
  // Plain http is refused until it is allowed, and then only for this computer.
  EXPECT_NE(gui.find_prefix("This address uses unencrypted HTTP"), nullptr);
  cloud::cloud().form->allow_insecure = true;
  cloud::cloud().form->password = share_testing::kAnnPassword;
  s.h.app.ext_ok = true;  // Add, not the browser's Open
  gui.frame(draw);
  EXPECT_FALSE(cloud::cloud().form.has_value());
  ASSERT_EQ(cloud::cloud().accounts.size(), 2u);
  const auto& added = cloud::cloud().accounts.back();
  EXPECT_EQ(added.label, "Team cloud");
  EXPECT_EQ(share_cloud::load_accounts(share_cloud::accounts_file(s.share)).items.size(), 2u);
  ASSERT_TRUE(cloud::cloud().browser.has_value());
  EXPECT_EQ(cloud::cloud().browser->place, (cloud::Place{added.id, {}, {}}));
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);  // a hang bound
  while (cloud::cloud().browser->loading && std::chrono::steady_clock::now() < until) gui.frame(draw);
  ASSERT_EQ(cloud::cloud().browser->items.size(), 1u) << cloud::cloud().browser->error.value_or("");
  EXPECT_EQ(cloud::cloud().browser->items[0].name, "Reports");
}

}  // namespace
