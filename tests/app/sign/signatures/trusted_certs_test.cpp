// Importing trusted certificates: private copies named by SHA-256, listed once.

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "app/sign/signatures/trusted_certs.h"
#include "cert_fixture.h"
#include "pdf_fixture.h"
#include "plain_files.h"

namespace {

namespace fs = std::filesystem;
namespace tc = tirven::trusted_certs;
using quorsel_core::testing::TempFile;
using quorsel_sign::Certificate;
using quorsel_sign::testing::Der;
using quorsel_sign::testing::make_cert;
using quorsel_sign::testing::pem;
using quorsel_sign::testing::pkcs7_bundle;
using tirven::fakes::mode_of;

fs::path write(const fs::path& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
  return path;
}

std::vector<fs::path> files_in(const fs::path& dir) {
  std::vector<fs::path> out;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(dir, ec)) out.push_back(e.path());
  return out;
}

TEST(TrustedCerts, ImportingTwiceKeepsOnePrivateCopyAndOneEntry) {
  TempFile scratch;
  const fs::path settings = scratch.folder() / "config" / "tirven";  // neither exists yet
  const Der der = make_cert("Alice");
  const fs::path source = write(scratch.folder() / "alice.pem", pem("CERTIFICATE", der));
  std::vector<fs::path> trusted;

  const auto first = tc::import_file(settings, source, trusted);
  ASSERT_TRUE(first) << first.error();
  ASSERT_EQ(first->size(), 1u);
  const tc::Imported& item = first->front();
  EXPECT_TRUE(item.added);
  EXPECT_EQ(item.sha256, quorsel_sign::sha256_hex(Certificate{der}));
  EXPECT_EQ(item.subject, "CN=Alice");
  EXPECT_EQ(item.path, settings / "trusted-certs" / (item.sha256 + ".pem"));
  EXPECT_EQ(trusted, std::vector<fs::path>{item.path});
  EXPECT_EQ(mode_of(settings), 0700u);
  EXPECT_EQ(mode_of(settings / "trusted-certs"), 0700u);
  EXPECT_EQ(mode_of(item.path), 0600u);

  // The same certificate again, this time as DER: nothing new.
  TempFile again("alice.der");
  again.write(der);
  const auto second = tc::import_file(settings, again.path(), trusted);
  ASSERT_TRUE(second) << second.error();
  ASSERT_EQ(second->size(), 1u);
  EXPECT_FALSE(second->front().added);
  EXPECT_EQ(second->front().path, item.path);
  EXPECT_EQ(trusted.size(), 1u);
  EXPECT_EQ(files_in(settings / "trusted-certs"), std::vector<fs::path>{item.path});

  // The copy holds the certificate, not the file it came from.
  fs::remove(source);
  const auto shown = tc::rows(trusted.front());
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown.front().subject, "CN=Alice");
  EXPECT_EQ(shown.front().sha256, item.sha256);
}

TEST(TrustedCerts, BundleGivesOneCopyPerCertificateAndSkipsKnownOnes) {
  TempFile scratch;
  const fs::path settings = scratch.folder() / "tirven";
  const Der alice = make_cert("Alice"), bob = make_cert("Bob");
  // Alice is already trusted through a file the user listed earlier.
  std::vector<fs::path> trusted{write(scratch.folder() / "old.crt", pem("CERTIFICATE", alice))};
  TempFile bundle("both.p7c");
  bundle.write(pkcs7_bundle({alice, bob, bob}));

  const auto result = tc::import_file(settings, bundle.path(), trusted);
  ASSERT_TRUE(result) << result.error();
  ASSERT_EQ(result->size(), 3u);
  EXPECT_FALSE((*result)[0].added);
  EXPECT_TRUE((*result)[1].added);
  EXPECT_FALSE((*result)[2].added);  // the same certificate twice in one file
  EXPECT_EQ((*result)[1].subject, "CN=Bob");
  ASSERT_EQ(trusted.size(), 2u);
  EXPECT_EQ(trusted[1], (*result)[1].path);
  EXPECT_EQ(files_in(settings / "trusted-certs").size(), 1u);
}

TEST(TrustedCerts, ListedCopyThatWasDeletedIsWrittenAgainNotListedTwice) {
  TempFile scratch;
  const fs::path settings = scratch.folder() / "tirven";
  const Der der = make_cert("Alice");
  std::vector<fs::path> trusted;
  const std::vector<Certificate> certs{Certificate{der}};
  const auto first = tc::import_certificates(settings, certs, trusted);
  ASSERT_TRUE(first) << first.error();
  fs::remove(trusted.front());

  const auto second = tc::import_certificates(settings, certs, trusted);
  ASSERT_TRUE(second) << second.error();
  EXPECT_TRUE(second->front().added);
  EXPECT_EQ(trusted.size(), 1u);
  EXPECT_EQ(quorsel_sign::certificates_in(quorsel_core::testing::read_file(trusted.front())), certs);
}

TEST(TrustedCerts, RefusalsLeaveListAndFolderAlone) {
  TempFile scratch;
  const fs::path settings = scratch.folder() / "tirven";
  const fs::path listed = write(scratch.folder() / "listed.pem", pem("CERTIFICATE", make_cert("Listed")));
  std::vector<fs::path> trusted{listed};

  const fs::path key_only = write(scratch.folder() / "key.pem", pem("PRIVATE KEY", make_cert("x")));
  const auto none = tc::import_file(settings, key_only, trusted);
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error(), "\u201c" + key_only.string() + "\u201d does not contain any certificates.");

  const auto missing = tc::import_file(settings, scratch.folder() / "missing.cer", trusted);
  ASSERT_FALSE(missing);
  EXPECT_NE(missing.error().find("could not be read"), std::string::npos);
  EXPECT_FALSE(fs::exists(settings));

  // A settings folder that cannot be made (a file stands in its place; works as root too).
  const fs::path blocked = write(scratch.folder() / "blocked", "file");
  TempFile cert("c.cer");
  cert.write(make_cert("Carol"));
  const auto failed = tc::import_file(blocked / "tirven", cert.path(), trusted);
  ASSERT_FALSE(failed);
  EXPECT_EQ(trusted, std::vector<fs::path>{listed});
}

}  // namespace
