// Data files given to Open: which files they are, the documents they name, and certificate
// files waiting in the Import Certificates window.

#include "app/document/files/datafiles.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "app/document/tabs/app.h"
#include "app/shell/dialogs/dialogs.h"
#include "cert_fixture.h"
#include "fakes.h"
#include "headless_gui.h"
#include "pdf_fixture.h"
#include "plain_files.h"

namespace {

using namespace tirven;
namespace fs = std::filesystem;
namespace fixture = quorsel_core::testing;
using FileKind = datafiles::Kind;
using datafiles::TargetRefusal;
using fakes::AppHarness;
using fakes::write_text;

TEST(DataFiles, Classification) {
  const struct {
    const char* path;
    FileKind kind;
  } cases[] = {
      {"Form.FDF", FileKind::FormData},
      {"/tmp/data.XFDF", FileKind::FormData},
      {"package.xdp", FileKind::Xdp},
      {"id.PFX", FileKind::DigitalId},
      {"me.p12", FileKind::DigitalId},
      {"root.pem", FileKind::Certificates},
      {"a.cer", FileKind::Certificates},
      {"a.crt", FileKind::Certificates},
      {"a.der", FileKind::Certificates},
      {"bundle.P7B", FileKind::Certificates},
      {"bundle.p7c", FileKind::Certificates},
      {".fdf", FileKind::Document},  // a name that is only an extension
      {"fdf", FileKind::Document},
      {"report.fdf.pdf", FileKind::Document},
      {"report.", FileKind::Document},
      {"/tmp/forms.fdf/", FileKind::Document},  // no file name
      {"/tmp/x.fdf/..", FileKind::Document},
      {"/", FileKind::Document},
      {"a.f\xC3\xA9", FileKind::Document},  // non-ASCII letters are never folded
  };
  for (const auto& c : cases) {
    EXPECT_EQ(datafiles::kind_of(c.path), c.kind) << c.path;
    EXPECT_EQ(datafiles::is_data_file(c.path), c.kind != FileKind::Document) << c.path;
  }
  EXPECT_EQ(datafiles::extension_lower("x.P\xFF"), "p\xEF\xBF\xBD");  // invalid UTF-8 replaced
}

TEST(DataFiles, ResolveRelative) {
  const struct {
    const char* data_file;
    const char* target;
    const char* want;
  } cases[] = {
      {"/tmp/forms/values.fdf", "contract.pdf", "/tmp/forms/contract.pdf"},
      {"/tmp/forms/values.fdf", "sub/contract.pdf", "/tmp/forms/sub/contract.pdf"},
      {"/tmp/forms/values.fdf", "file:///Users/me/contract.pdf", "/Users/me/contract.pdf"},
      {"/tmp/forms/values.fdf", "file:///Users/me/my%20contract.pdf", "/Users/me/my%20contract.pdf"},
      {"/tmp/forms/values.fdf", "/abs/contract.pdf", "/abs/contract.pdf"},
      {"/tmp/forms/values.fdf", "FILE:///x.pdf", "/tmp/forms/FILE:///x.pdf"},  // only lower case
      {"/tmp/forms/values.fdf", "file://", "/tmp/forms/"},  // the scheme alone leaves nothing
      {"/tmp/forms/values.fdf", "file://c.pdf", "/tmp/forms/c.pdf"},
      {"values.fdf", "contract.pdf", "contract.pdf"},  // stays relative to the working folder
  };
  for (const auto& c : cases)
    EXPECT_EQ(datafiles::resolve_relative(c.data_file, c.target), fs::path(c.want)) << c.data_file << " " << c.target;
}

TEST(DataFiles, OpenTargetOpensOnlyPdfDocuments) {
  fixture::TempFile fdf("values.fdf");
  const fs::path dir = fdf.folder();
  write_text(fdf.path(), "%FDF-1.2\n");
  write_text(dir / "other.fdf", "%PDF-1.7\n");  // a data file whatever it holds
  write_text(dir / "notes.txt", "plain text\n");
  // The header may come after some bytes, as long as it is inside the first 1024.
  std::string late(1000, ' ');
  write_text(dir / "late.bin", late + "%PDF-1.7");
  std::string too_late(1020, ' ');
  write_text(dir / "too_late.pdf", too_late + "%PDF-1.7");
  const fs::path pdf = dir / "contract.pdf";
  {
    const auto bytes = fixture::page_document(2).bytes();
    std::ofstream(pdf, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                               static_cast<std::streamsize>(bytes.size()));
  }

  const struct {
    fs::path target;
    std::optional<TargetRefusal> refusal;
  } cases[] = {
      {fdf.path(), TargetRefusal::DataFile},  // an FDF naming itself
      {dir / "other.fdf", TargetRefusal::DataFile},
      {dir / "notes.txt", TargetRefusal::NotPdf},
      {dir / "too_late.pdf", TargetRefusal::NotPdf},
      {dir / "missing.pdf", TargetRefusal::Unreadable},
      {dir / "late.bin", TargetRefusal::NotOpened},  // a header but no document: the opener says so
      {pdf, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.target.string());
    AppHarness h;
    const datafiles::ImportScope importing(h.app.datafiles);
    const auto opened = datafiles::open_target(h.app, c.target);
    if (c.refusal) {
      ASSERT_FALSE(opened.has_value());
      EXPECT_EQ(opened.error(), *c.refusal);
      if (*c.refusal != TargetRefusal::NotOpened) {
        EXPECT_TRUE(h.app.tabs.empty());
        EXPECT_FALSE(h.app.dialogs.error.has_value());
        EXPECT_NE(datafiles::refusal_text(*c.refusal, c.target).find(c.target.string()), std::string::npos);
      } else {
        EXPECT_TRUE(h.app.dialogs.error.has_value());
      }
    } else {
      ASSERT_TRUE(opened.has_value());
      ASSERT_EQ(h.app.tabs.size(), 1u);
      EXPECT_EQ(*opened, h.app.tabs[0].id);
      EXPECT_EQ(h.app.tabs[0].path, pdf);
      // Asked again, the open tab is the answer.
      EXPECT_EQ(datafiles::open_target(h.app, pdf), *opened);
      EXPECT_EQ(h.app.tabs.size(), 1u);
    }
  }

  // From an import inside an import nothing opens, even a good PDF.
  AppHarness h;
  const datafiles::ImportScope outer(h.app.datafiles);
  const datafiles::ImportScope inner(h.app.datafiles);
  EXPECT_EQ(datafiles::open_target(h.app, pdf), std::unexpected(TargetRefusal::Nested));
  EXPECT_TRUE(h.app.tabs.empty());
}

namespace sign_fixture = quorsel_sign::testing;

TEST(DataFiles, CertificateFileWaitsForTheUserAndAnEmptyOneIsAnError) {
  fixture::TempFile pem("roots.pem");
  const std::string text = sign_fixture::pem("CERTIFICATE", sign_fixture::make_cert("Root One")) +
                           sign_fixture::pem("CERTIFICATE", sign_fixture::make_cert("Root Two"));
  write_text(pem.path(), text);
  AppHarness h;
  h.app.open_path(pem.path());
  EXPECT_TRUE(h.app.tabs.empty());
  EXPECT_FALSE(h.app.dialogs.error.has_value());
  ASSERT_TRUE(h.app.datafiles.pending.has_value());
  EXPECT_EQ(h.app.datafiles.pending->path, pem.path());
  ASSERT_EQ(h.app.datafiles.pending->certs.size(), 2u);
  EXPECT_EQ(h.app.datafiles.pending->certs[0].name, "Root One");
  EXPECT_EQ(h.app.datafiles.pending->certs[1].name, "Root Two");
  EXPECT_TRUE(h.app.datafiles.trust_roots);
  EXPECT_EQ(h.app.datafiles.importing, 0u);

  fixture::TempFile empty("empty.crt");
  write_text(empty.path(), "no certificate here");
  h.app.datafiles.trust_roots = false;
  h.app.open_path(empty.path());
  EXPECT_EQ(h.app.dialogs.error, "\u201C" + empty.path().string() + "\u201D does not contain any certificates.");
  // The waiting import is left as it was.
  EXPECT_EQ(h.app.datafiles.pending->path, pem.path());
  EXPECT_FALSE(h.app.datafiles.trust_roots);
}

TEST(DataFiles, ImportTrustsPrivateCopiesNotTheOpenedFile) {
  fixture::TempFile prefs_file("preferences.json");
  fixture::ScopedEnv prefs_env("QUORSEL_PREFS", prefs_file.path().string().c_str());
  fixture::TempFile pem("c.pem");
  write_text(pem.path(), sign_fixture::pem("CERTIFICATE", sign_fixture::make_cert("Trusted Root")));
  tirven::testing::HeadlessGui gui;
  AppHarness h;
  h.app.store_prefs = [](const prefs::Prefs& p) { return p.save(); };
  h.app.open_path(pem.path());
  const auto draw = [&] { dialogs::show(h.app); };
  for (int i = 0; i < 3; ++i) gui.frame(draw);
  EXPECT_TRUE(gui.shows("c.pem contains 1 certificate(s):"));
  ASSERT_TRUE(gui.click("Import", draw));
  EXPECT_FALSE(h.app.datafiles.pending.has_value());
  ASSERT_TRUE(fakes::finish_jobs(h));
  ASSERT_EQ(h.app.prefs.trusted_certs.size(), 1u);
  const fs::path copy = h.app.prefs.trusted_certs[0];
  EXPECT_NE(copy, pem.path());
  EXPECT_EQ(copy.parent_path(), prefs_file.folder() / "trusted-certs");
  EXPECT_EQ(fixture::mode_of(copy), 0600u);
  EXPECT_EQ(h.app.status.text, "Trusted 1 certificate(s) from " + pem.path().string());
  // What the opened file holds later changes nothing that is trusted.
  write_text(pem.path(), "changed");
  EXPECT_EQ(quorsel_sign::certificates_in(fixture::read_file(copy)).size(), 1u);
}

}  // namespace
