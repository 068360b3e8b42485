// Documents kept on a WebDAV server, against Apache started here on 127.0.0.1 (one server
// for the suite, each test in a folder of its own there) with another user's changes made by
// curl.

#include "share/cloud/docs.h"
#include "share/cloud/upload_state.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "dav_servers.h"
#include "pdf_fixture.h"
#include "share/util/util.h"

namespace {

namespace cloud = quorsel_share::cloud;
namespace dav = quorsel_share::webdav;
namespace fs = std::filesystem;
using DocKind = cloud::Outcome::Kind;

std::vector<std::uint8_t> docs_bytes(std::string_view s) { return {s.begin(), s.end()}; }

class CloudDocs : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { server_ = new share_testing::Apache(); }
  static void TearDownTestSuite() {
    delete server_;
    server_ = nullptr;
  }

  void SetUp() override {
    share_ = scratch_.dir / "share";
    auto account = dav::Account::make("Work", "http://127.0.0.1:" + std::to_string(server_->port) + "/basic/", "ann");
    account.allow_insecure = true;
    account.auth = dav::AuthKind::Basic;
    auto made = dav::Client::make(account, share_testing::kAnnPassword);
    ASSERT_TRUE(made) << made.error().message();
    client_ = *made;
    folder_ = "/" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name());
    ASSERT_TRUE(client_->mkcol(folder_));
  }

  std::string url(const std::string& path) const { return *client_->url(path, false); }
  std::string auth() const { return std::string("-u 'ann:") + share_testing::kAnnPassword + "'"; }

  // Another user's upload.
  void other_puts(const std::string& path, std::string_view bytes) {
    const fs::path f = scratch_.dir / "other-upload";
    share_testing::write_text(f, bytes);
    ASSERT_EQ(share_testing::shell("curl -sf -o /dev/null " + auth() + " -T '" + f.string() + "' '" + url(path) + "'"), 0);
  }
  void other_deletes(const std::string& path) {
    ASSERT_EQ(share_testing::shell("curl -sf " + auth() + " -X DELETE '" + url(path) + "'"), 0);
  }
  std::string on_server(const std::string& path) {
    const fs::path f = scratch_.dir / "server-copy";
    fs::remove(f);
    if (share_testing::shell("curl -sf " + auth() + " -o '" + f.string() + "' '" + url(path) + "'") != 0) return "<absent>";
    return share_testing::slurp(f);
  }
  // The remote file downloaded into its working copy, which then holds `mine`.
  cloud::RemoteRecord edited(const std::string& path, std::string_view server, std::string_view mine) {
    other_puts(path, server);
    auto opened = cloud::download(*client_, share_, path, std::nullopt);
    EXPECT_TRUE(opened) << opened.error();
    if (!opened) return {};
    share_testing::write_text(opened->record.working, mine);
    opened->record.uploaded = false;
    return opened->record;
  }

  static share_testing::Apache* server_;
  share_testing::Scratch scratch_;
  fs::path share_;
  std::shared_ptr<dav::Client> client_;
  std::string folder_;
};

share_testing::Apache* CloudDocs::server_ = nullptr;

TEST(CloudDocFormat, LooksLikePdfAndCopyNames) {
  struct Case {
    std::string bytes;
    bool pdf;
  };
  const Case cases[] = {
      {"%PDF-", true},
      {"%PDF", false},
      {"", false},
      {std::string(30, 'j') + "%PDF-1.7" + std::string(1962, 'x'), true},  // 2000 bytes, junk first
      {std::string(30, 'j') + "%PDF-1.7" + std::string(562, 'x'), false},  // 600 bytes, junk first
      {std::string(1019, 'j') + "%PDF-" + std::string(100, 'x'), true},
      {std::string(1020, 'j') + "%PDF-" + std::string(100, 'x'), false},  // header past the first 1024
      {"<html><body>Sign in</body></html>", false},
  };
  for (const auto& c : cases) EXPECT_EQ(cloud::looks_like_pdf(docs_bytes(c.bytes)), c.pdf) << c.bytes.substr(0, 40);

  EXPECT_EQ(cloud::copy_name("Report.PDF", 1), "Report (copy).pdf");
  EXPECT_EQ(cloud::copy_name("Report.PDF", 2), "Report (copy 2).pdf");
  EXPECT_EQ(cloud::copy_name("a.pdf.pdf", 1), "a (copy).pdf");
  EXPECT_EQ(cloud::copy_name("notes", 20), "notes (copy 20).pdf");
}

TEST_F(CloudDocs, DownloadNeverOverwritesLocalChanges) {
  const std::string path = folder_ + "/a.pdf";
  other_puts(path, "%PDF-1.4 first");
  auto first = cloud::download(*client_, share_, path, std::nullopt);
  ASSERT_TRUE(first) << first.error();
  EXPECT_TRUE(first->downloaded);
  const auto& r = first->record;
  EXPECT_EQ(r.working, cloud::working_path(share_, client_->account().id, path));
  EXPECT_EQ(share_testing::slurp(r.working), "%PDF-1.4 first");
  EXPECT_TRUE(r.uploaded);
  EXPECT_TRUE(r.etag);
  EXPECT_EQ(r.sha256, cloud::bytes_hash(docs_bytes("%PDF-1.4 first")));

  // Unchanged since: the server's newer version replaces it.
  other_puts(path, "%PDF-1.4 second");
  auto again = cloud::download(*client_, share_, path, r);
  ASSERT_TRUE(again) << again.error();
  EXPECT_TRUE(again->downloaded);
  EXPECT_EQ(share_testing::slurp(r.working), "%PDF-1.4 second");

  // Marked as holding changes not uploaded: kept, even with the bytes of the last sync.
  auto pending = again->record;
  pending.uploaded = false;
  other_puts(path, "%PDF-1.4 third");
  const auto marked = cloud::download(*client_, share_, path, pending);
  ASSERT_TRUE(marked) << marked.error();
  EXPECT_FALSE(marked->downloaded);
  EXPECT_EQ(share_testing::slurp(r.working), "%PDF-1.4 second");

  // Changed on this computer, whatever the registry says: kept, nothing downloaded.
  share_testing::write_text(r.working, "%PDF-1.4 my edits");
  for (const auto& known : {std::optional(again->record), std::optional<cloud::RemoteRecord>()}) {
    auto kept = cloud::download(*client_, share_, path, known);
    ASSERT_TRUE(kept) << kept.error();
    EXPECT_FALSE(kept->downloaded);
    EXPECT_FALSE(kept->record.uploaded);
    EXPECT_EQ(kept->record.working, r.working);
    EXPECT_EQ(share_testing::slurp(r.working), "%PDF-1.4 my edits");
  }
}

TEST_F(CloudDocs, DownloadRefusesNonPdfAndReplacesAPlantedLink) {
  const std::string page = folder_ + "/page.pdf";
  other_puts(page, "<html><body>Please sign in</body></html>");
  const auto refused = cloud::download(*client_, share_, page, std::nullopt);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "“page.pdf” is not a PDF document.");
  const auto page_copy = *cloud::working_path(share_, client_->account().id, page);
  EXPECT_FALSE(fs::exists(page_copy));
  // Nothing of the download is left in the copy's folder either.
  EXPECT_TRUE(!fs::exists(page_copy.parent_path()) || fs::is_empty(page_copy.parent_path()));

  const std::string path = folder_ + "/l.pdf";
  other_puts(path, "%PDF-1.4 server");
  const fs::path outside = scratch_.dir / "outside.pdf";
  share_testing::write_text(outside, "%PDF-1.4 outside");
  const auto working = *cloud::working_path(share_, client_->account().id, path);
  fs::create_directories(working.parent_path());
  fs::create_symlink(outside, working);
  const auto opened = cloud::download(*client_, share_, path, std::nullopt);
  ASSERT_TRUE(opened) << opened.error();
  EXPECT_TRUE(opened->downloaded);
  EXPECT_FALSE(fs::is_symlink(working));
  EXPECT_EQ(share_testing::slurp(working), "%PDF-1.4 server");
  EXPECT_EQ(share_testing::slurp(outside), "%PDF-1.4 outside");
}

TEST_F(CloudDocs, UploadIsGuardedAndACopyKeepsBothVersions) {
  const std::string path = folder_ + "/a.pdf";
  auto r = edited(path, "%PDF-1.4 v1", "%PDF-1.4 mine");
  const auto up = cloud::upload(*client_, r);
  ASSERT_EQ(up.kind, DocKind::Uploaded) << (up.error ? up.error->message() : up.message);
  EXPECT_EQ(up.path, path);
  ASSERT_TRUE(up.etag);
  EXPECT_EQ(up.sha256, cloud::bytes_hash(docs_bytes("%PDF-1.4 mine")));
  EXPECT_EQ(on_server(path), "%PDF-1.4 mine");
  r.etag = up.etag;

  // Someone else stores a version; my next upload is refused and theirs stays.
  other_puts(path, "%PDF-1.4 theirs");
  share_testing::write_text(r.working, "%PDF-1.4 mine again");
  const auto refused = cloud::upload(*client_, r);
  ASSERT_EQ(refused.kind, DocKind::Refused);
  EXPECT_EQ(refused.error->kind, dav::DavError::Kind::Changed);
  EXPECT_EQ(on_server(path), "%PDF-1.4 theirs");

  const auto copy = cloud::save_copy(*client_, r);
  ASSERT_EQ(copy.kind, DocKind::Uploaded);
  EXPECT_EQ(copy.path, folder_ + "/a (copy).pdf");
  EXPECT_EQ(on_server(copy.path), "%PDF-1.4 mine again");
  EXPECT_EQ(on_server(path), "%PDF-1.4 theirs");
  const auto second = cloud::save_copy(*client_, r);
  ASSERT_EQ(second.kind, DocKind::Uploaded);
  EXPECT_EQ(second.path, folder_ + "/a (copy 2).pdf");
  EXPECT_EQ(on_server(copy.path), "%PDF-1.4 mine again");

  // A first upload over a file that appeared meanwhile is refused too.
  auto fresh = r;
  fresh.etag.reset();
  const auto exists = cloud::upload(*client_, fresh);
  ASSERT_EQ(exists.kind, DocKind::Refused);
  EXPECT_EQ(exists.error->kind, dav::DavError::Kind::Exists);

  fs::remove(r.working);
  const auto unreadable = cloud::upload(*client_, r);
  ASSERT_EQ(unreadable.kind, DocKind::Aborted);
  EXPECT_TRUE(unreadable.message.starts_with("The working copy could not be read: ")) << unreadable.message;
  // A folder in the copy's place is refused the same way, without throwing.
  fs::create_directory(r.working);
  const auto folder = cloud::upload(*client_, r);
  ASSERT_EQ(folder.kind, DocKind::Aborted);
  EXPECT_TRUE(folder.message.starts_with("The working copy could not be read: ")) << folder.message;
  EXPECT_EQ(on_server(path), "%PDF-1.4 theirs");
}

TEST_F(CloudDocs, ReplaceKeepsTheServerVersionItOverwrites) {
  const std::string path = folder_ + "/Report.pdf";
  auto r = edited(path, "%PDF-1.4 v1", "%PDF-1.4 mine");
  other_puts(path, "%PDF-1.4 theirs");
  const auto replaced = cloud::replace(*client_, r, "2026-12-28 17-40");
  ASSERT_EQ(replaced.kind, DocKind::Uploaded) << (replaced.error ? replaced.error->message() : replaced.message);
  EXPECT_EQ(replaced.kept, r.working.parent_path() / "Report (server version 2026-12-28 17-40).pdf");
  EXPECT_EQ(share_testing::slurp(replaced.kept), "%PDF-1.4 theirs");
  EXPECT_EQ(on_server(path), "%PDF-1.4 mine");

  // Within the same minute: the first kept version is not overwritten.
  other_puts(path, "%PDF-1.4 theirs again");
  const auto twice = cloud::replace(*client_, r, "2026-12-28 17-40");
  ASSERT_EQ(twice.kind, DocKind::Uploaded);
  EXPECT_NE(twice.kept, replaced.kept);
  EXPECT_EQ(share_testing::slurp(replaced.kept), "%PDF-1.4 theirs");
  EXPECT_EQ(share_testing::slurp(twice.kept), "%PDF-1.4 theirs again");

  // Deleted on the server meanwhile: created again, nothing to keep.
  other_deletes(path);
  const auto recreated = cloud::replace(*client_, r, "2026-12-28 17-41");
  ASSERT_EQ(recreated.kind, DocKind::Uploaded);
  EXPECT_TRUE(recreated.kept.empty());
  EXPECT_EQ(on_server(path), "%PDF-1.4 mine");
}

TEST_F(CloudDocs, ReloadChangesNothingUntilTheServerVersionOpens) {
  const std::string path = folder_ + "/a.pdf";
  auto r = edited(path, "%PDF-1.4 v1", "%PDF-1.4 mine");
  struct Answer {
    std::string body;
    std::string message_start;
  };
  const Answer refused[] = {
      {"<html><body>502 Bad Gateway</body></html>", "“a.pdf” is not a PDF document."},
      {"%PDF-1.4 not really a document", "The server version could not be opened: "},
  };
  for (const auto& a : refused) {
    other_puts(path, a.body);
    const auto o = cloud::reload(*client_, r);
    ASSERT_EQ(o.kind, DocKind::Aborted) << a.body;
    EXPECT_TRUE(o.message.starts_with(a.message_start)) << o.message;
    EXPECT_EQ(share_testing::slurp(r.working), "%PDF-1.4 mine");
  }

  const auto theirs = quorsel_core::testing::text_pages({"their version"}).bytes();
  other_puts(path, std::string(theirs.begin(), theirs.end()));
  const auto o = cloud::reload(*client_, r);
  ASSERT_EQ(o.kind, DocKind::Reloaded) << o.message;
  EXPECT_EQ(o.bytes, theirs);
  ASSERT_TRUE(o.etag);
  EXPECT_EQ(share_testing::slurp(r.working), "%PDF-1.4 mine");

  // Written only when the caller commits it, and never through a planted link.
  const fs::path outside = scratch_.dir / "outside.pdf";
  share_testing::write_text(outside, "%PDF-1.4 outside");
  fs::remove(r.working);
  fs::create_symlink(outside, r.working);
  const auto synced = cloud::commit_reload(r, o);
  ASSERT_TRUE(synced) << synced.error();
  EXPECT_TRUE(synced->uploaded);
  EXPECT_EQ(synced->etag, o.etag);
  EXPECT_EQ(synced->sha256, cloud::bytes_hash(theirs));
  EXPECT_EQ(share_testing::slurp(r.working), std::string(theirs.begin(), theirs.end()));
  EXPECT_EQ(share_testing::slurp(outside), "%PDF-1.4 outside");
  EXPECT_FALSE(cloud::commit_reload(r, cloud::Outcome{}));
}

TEST_F(CloudDocs, TwoSavesWhileUploadingEndUploadedNotInConflict) {
  const std::string path = folder_ + "/a.pdf";
  cloud::DocState doc{cloud::Upload::synced(""), edited(path, "%PDF-1.4 v1", "%PDF-1.4 save 1")};
  ASSERT_TRUE(cloud::request_upload(doc));
  const auto stale = doc.record;
  const auto first = cloud::upload(*client_, doc.record);
  // The second Save lands while the first upload runs.
  share_testing::write_text(doc.record.working, "%PDF-1.4 save 2");
  EXPECT_FALSE(cloud::request_upload(doc));
  const auto applied = cloud::apply_outcome(doc, first, "Work", "at 14:05");
  ASSERT_TRUE(applied.start_upload);
  // Sent with the tag the first upload was given; the stale tag would have been refused.
  const auto refused = cloud::upload(*client_, stale);
  EXPECT_EQ(refused.kind, DocKind::Refused);
  const auto second = cloud::upload(*client_, doc.record);
  ASSERT_EQ(second.kind, DocKind::Uploaded) << (second.error ? second.error->message() : second.message);
  EXPECT_FALSE(cloud::apply_outcome(doc, second, "Work", "at 14:06").start_upload);
  EXPECT_EQ(doc.upload, cloud::Upload::synced("at 14:06"));
  EXPECT_EQ(on_server(path), "%PDF-1.4 save 2");
}

}  // namespace
