#include "share/cloud/upload_state.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

namespace cloud = quorsel_share::cloud;
namespace dav = quorsel_share::webdav;
using UpKind = cloud::Upload::Kind;

cloud::Outcome up_uploaded(std::string path, std::string tag, std::filesystem::path kept = {}) {
  cloud::Outcome o;
  o.kind = cloud::Outcome::Kind::Uploaded;
  o.path = std::move(path);
  o.etag = std::move(tag);
  o.sha256 = std::string(64, 'c');
  o.kept = std::move(kept);
  return o;
}
cloud::Outcome up_refused(dav::DavError e) {
  cloud::Outcome o;
  o.kind = cloud::Outcome::Kind::Refused;
  o.error = std::move(e);
  return o;
}
cloud::Outcome up_aborted(std::string m) {
  cloud::Outcome o;
  o.kind = cloud::Outcome::Kind::Aborted;
  o.message = std::move(m);
  return o;
}

TEST(CloudUploadState, OutcomesTable) {
  struct Case {
    cloud::Outcome outcome;
    cloud::Upload after;
    bool conflict, password, moved, uploaded;
    std::string status;
  };
  const Case cases[] = {
      {up_uploaded("/r/a.pdf", "\"2\""), cloud::Upload::synced("at 14:05"), false, false, false, true,
       "Uploaded /r/a.pdf to Work"},
      {up_uploaded("/r/a (copy).pdf", "\"9\""), cloud::Upload::synced("at 14:05"), false, false, true, true,
       "Your version was saved on Work as /r/a (copy).pdf; the other version is unchanged."},
      {up_uploaded("/r/a.pdf", "\"3\"", "/w/a (server version 2026-12-28 14-05).pdf"),
       cloud::Upload::synced("at 14:05"), false, false, false, true,
       "Uploaded /r/a.pdf to Work; the server's version is kept as a (server version 2026-12-28 14-05).pdf"},
      {up_refused(dav::DavError::changed("/r/a.pdf")), cloud::Upload::conflict(), true, false, false, false,
       "Not uploaded: /r/a.pdf was changed on the server since it was opened"},
      {up_refused(dav::DavError::exists("/r/a.pdf")), cloud::Upload::conflict(), true, false, false, false,
       "Not uploaded: /r/a.pdf already exists on the server"},
      {up_refused(dav::DavError::auth_failed()), cloud::Upload::not_uploaded(), false, true, false, false,
       "Not uploaded: the server did not accept the user name and password"},
      {up_refused(dav::DavError::locked("/r/a.pdf")),
       cloud::Upload::failed("/r/a.pdf is locked on the server by another user or program"), false, false, false,
       false, "Not uploaded: /r/a.pdf is locked on the server by another user or program"},
      {up_aborted("The working copy could not be read: gone"),
       cloud::Upload::failed("The working copy could not be read: gone"), false, false, false, false,
       "Not uploaded: The working copy could not be read: gone"},
  };
  for (const auto& c : cases) {
    cloud::DocState doc{cloud::Upload::not_uploaded(), {"/w/a.pdf", "0f1e2d3c4b5a6978", "/r/a.pdf", "\"1\"", false, {}}};
    ASSERT_TRUE(cloud::request_upload(doc));
    EXPECT_EQ(doc.upload, cloud::Upload::uploading());
    const auto applied = cloud::apply_outcome(doc, c.outcome, "Work", "at 14:05");
    SCOPED_TRACE(c.status);
    EXPECT_EQ(doc.upload, c.after) << doc.upload.debug();
    EXPECT_EQ(applied.open_conflict, c.conflict);
    EXPECT_EQ(applied.ask_password, c.password);
    EXPECT_EQ(applied.moved, c.moved);
    EXPECT_FALSE(applied.start_upload);
    EXPECT_EQ(doc.record.uploaded, c.uploaded);
    EXPECT_EQ(applied.status, c.status);
    if (c.outcome.kind == cloud::Outcome::Kind::Uploaded) {
      EXPECT_EQ(doc.record.path, c.outcome.path);
      EXPECT_EQ(doc.record.etag, c.outcome.etag);
    } else {
      EXPECT_EQ(doc.record.etag, "\"1\"");
    }
  }
}

TEST(CloudUploadState, DebugForms) {
  EXPECT_EQ(cloud::Upload::synced("at 14:05").debug(), "Synced(\"at 14:05\")");
  EXPECT_EQ(cloud::Upload::synced("").debug(), "Synced(\"\")");
  EXPECT_EQ(cloud::Upload::failed("x").debug(), "Failed(\"x\")");
  EXPECT_EQ(cloud::Upload::uploading().debug(), "Uploading");
  EXPECT_EQ(cloud::Upload::not_uploaded().debug(), "NotUploaded");
  EXPECT_EQ(cloud::Upload::conflict().debug(), "Conflict");
  EXPECT_NE(cloud::Upload::synced("a"), cloud::Upload::synced("b"));
}

TEST(CloudUploadState, SavesWhileUploadingQueueOneUploadWithTheNewTag) {
  cloud::DocState doc{cloud::Upload::synced(""), {"/w/a.pdf", "0f1e2d3c4b5a6978", "/r/a.pdf", "\"1\"", true, {}}};
  ASSERT_TRUE(cloud::request_upload(doc));
  EXPECT_FALSE(cloud::request_upload(doc));
  EXPECT_FALSE(cloud::request_upload(doc));
  EXPECT_TRUE(doc.queued);
  auto applied = cloud::apply_outcome(doc, up_uploaded("/r/a.pdf", "\"2\""), "Work", "at 14:05");
  EXPECT_TRUE(applied.start_upload);
  EXPECT_EQ(doc.upload, cloud::Upload::uploading());
  EXPECT_EQ(doc.record.etag, "\"2\"");
  EXPECT_FALSE(doc.record.uploaded);
  EXPECT_FALSE(doc.queued);
  applied = cloud::apply_outcome(doc, up_uploaded("/r/a.pdf", "\"3\""), "Work", "at 14:06");
  EXPECT_FALSE(applied.start_upload);
  EXPECT_EQ(doc.upload, cloud::Upload::synced("at 14:06"));
  EXPECT_TRUE(doc.record.uploaded);

  // A conflict drops the queued upload: the dialog decides, with the latest save on disk.
  ASSERT_TRUE(cloud::request_upload(doc));
  EXPECT_FALSE(cloud::request_upload(doc));
  applied = cloud::apply_outcome(doc, up_refused(dav::DavError::changed("/r/a.pdf")), "Work", "");
  EXPECT_FALSE(applied.start_upload);
  EXPECT_TRUE(applied.open_conflict);
  EXPECT_FALSE(doc.queued);
}

}  // namespace
