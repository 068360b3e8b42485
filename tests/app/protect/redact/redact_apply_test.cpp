// Apply Redactions: the report's lines, where the copy is proposed, applying in the document as
// one undoable step, and the checked copy written by the background job.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <regex>
#include <string>
#include <vector>

#include "app/shell/commands/rows.h"
#include "app/document/tabs/app.h"
#include "app/document/jobs/jobs.h"
#include "app/document/tabs/tab.h"
#include "app/protect/certificates/cert.h"
#include "app/protect/redact/redact.h"
#include "app/protect/policies/state.h"
#include "core/document/document.h"
#include "core/document/pubsec.h"
#include "core/document/security.h"
#include "core/redact/marks.h"
#include "fakes.h"
#include "headless_gui.h"
#include "pdf_fixture.h"

namespace redact_apply_test {

using namespace tirven;
namespace fs = std::filesystem;
namespace fixture = quorsel_core::testing;
namespace redact = protect::redact;
namespace obj = quorsel_core::obj;
using quorsel_core::document::Document;
using quorsel_core::release::ReleaseCopy;

// One page: `line` ("Falcon") under a Redact mark, "Keep" on a line of its own below it.
std::vector<std::uint8_t> marked_page(std::optional<std::string> attachment = std::nullopt,
                                      const std::string& line = "Falcon") {
  fixture::PdfFixture f = fixture::page_document(1);
  if (attachment) {
    const obj::ObjRef data = f.add(obj::Object(
        obj::Stream{obj::Dict::typed("EmbeddedFile"), obj::Bytes(attachment->begin(), attachment->end())}));
    const obj::ObjRef spec = f.add(obj::Object(obj::Dict::typed("Filespec")
                                                   .with("F", obj::Object::string("notes.txt"))
                                                   .with("EF", obj::Object(obj::Dict().with("F", obj::Object(data))))));
    obj::Dict cat = fixture::catalog_of(f);
    cat.set("Names", obj::Object(obj::Dict().with(
                         "EmbeddedFiles", obj::Object(obj::Dict().with(
                                              "Names", obj::Object(obj::Array{obj::Object::string("notes.txt"),
                                                                              obj::Object(spec)}))))));
    f.set(fixture::kCatalog, obj::Object(std::move(cat)));
  }
  const std::string content = "BT /F1 12 Tf 72 700 Td (" + line + ") Tj 0 -100 Td (Keep) Tj ET";
  f.set(4, obj::Object(obj::Stream{obj::Dict(), obj::Bytes(content.begin(), content.end())}));
  const std::vector<obj::Rect> rects{obj::Rect{60, 690, 300, 720}};
  const obj::ObjRef mark = f.add(obj::Object(quorsel_core::redact::mark_dict(rects, {}, "tester")));
  obj::Dict page = *f.objects.at(fixture::kPage0).as_dict();
  page.set("Annots", obj::Object(obj::Array{obj::Object(mark)}));
  f.set(fixture::kPage0, obj::Object(std::move(page)));
  return f.bytes();
}

std::optional<std::string> pdftotext(const fs::path& path) {
  return fixture::program_output({"pdftotext", path.string(), "-"});
}

// The "xMin yMin xMax yMax" of a word in `pdftotext -bbox`, empty when the word is not there.
std::string bbox_of(const fs::path& path, const std::string& word) {
  const auto html = fixture::program_output({"pdftotext", "-q", "-bbox", path.string(), "-"});
  if (!html) return {};
  static const std::regex re(R"re(<word xMin="([-0-9.]+)" yMin="([-0-9.]+)" xMax="([-0-9.]+)" yMax="([-0-9.]+)">([^<]*)</word>)re");
  for (auto it = std::sregex_iterator(html->begin(), html->end(), re); it != std::sregex_iterator(); ++it)
    if ((*it)[5].str() == word) return (*it)[1].str() + " " + (*it)[2].str() + " " + (*it)[3].str() + " " + (*it)[4].str();
  return {};
}

// Job threads held until the test lets them run, so that it can cancel in between.
std::vector<std::move_only_function<void()>> g_held;
std::expected<void, std::string> hold_thread(const std::string&, std::move_only_function<void()> body) {
  g_held.push_back(std::move(body));
  return {};
}

struct ApplyRig {
  fixture::TempFile file{"Minutes.pdf"};
  fixture::ScopedEnv prefs{"QUORSEL_PREFS", (file.folder() / "prefs.json").string()};
  fakes::AppHarness h;

  ApplyRig() {
    g_held.clear();
    h.app.jobs.start_thread = &hold_thread;
  }
  void open(const std::vector<std::uint8_t>& bytes) {
    file.write(bytes);
    h.app.open_path(file.path());
    ASSERT_EQ(h.app.tabs.size(), 1u);
  }
  tab::Tab& tab() { return h.app.tabs.front(); }
  std::optional<redact::ApplyDialog>& dialog() { return protect::state(h.app).apply; }
  std::optional<redact::Report>& report() { return protect::state(h.app).report; }
  // Runs the held job threads and the frame's polling.
  void run_jobs() {
    for (auto& body : std::exchange(g_held, {})) body();
    jobs::poll(nullptr, h.app, h.app.jobs, jobs::OutputOpener<app::QuorselApp>{});
  }
};

TEST(ApplyRedactionsDialog, ReportLinesFollowWhatTheCopyDid) {
  ReleaseCopy none;
  ReleaseCopy busy;
  busy.scrubbed = 3;
  busy.comments_removed = 2;
  busy.attachments_removed = 1;
  busy.metadata_removed = true;
  busy.encryption_dropped = true;
  const std::string last = "Earlier versions and unused objects were not kept.";
  struct Case {
    std::uint64_t removed;
    ReleaseCopy stats;
    std::size_t terms;
    bool encrypted;
    std::vector<std::string> want;
  };
  for (const Case& c : std::vector<Case>{
           // Only image areas: no line about the other places.
           {0, none, 0, false, {"0 character(s) of text removed under the marks.", last}},
           {12, none, 2, false,
            {"12 character(s) of text removed under the marks.",
             "The redacted text did not appear in properties, bookmarks or form values.", last}},
           {5, busy, 1, true,
            {"5 character(s) of text removed under the marks.",
             "The redacted text was also removed from 3 other place(s): properties, bookmarks, form values or "
             "alternate text.",
             "2 comment(s) mentioning redacted text removed.", "1 attachment(s) removed.",
             "Document metadata removed.", "The output is not encrypted.", last}},
           // Dropped encryption of a document that had none is not worth a line.
           {5, busy, 1, false,
            {"5 character(s) of text removed under the marks.",
             "The redacted text was also removed from 3 other place(s): properties, bookmarks, form values or "
             "alternate text.",
             "2 comment(s) mentioning redacted text removed.", "1 attachment(s) removed.",
             "Document metadata removed.", last}},
       })
    EXPECT_EQ(redact::report_lines(c.removed, c.stats, c.terms, c.encrypted), c.want) << c.removed << c.encrypted;
}

TEST(ApplyRedactionsDialog, CopyIsProposedBesideTheFileAndNeverOverAnExistingOne) {
  fixture::TempFile taken{"Minutes_Redacted.pdf"};
  taken.write(fixture::bytes_of("x"));
  const fs::path folder = taken.folder();
  const fs::path elsewhere = folder / "docs";
  struct Case {
    std::optional<fs::path> file;
    std::string title;
    fs::path want;
  };
  for (const Case& c : std::vector<Case>{
           {folder / "Minutes.pdf", "Minutes.pdf", folder / "Minutes_Redacted (2).pdf"},
           {folder / "Report.final.pdf", "Report", folder / "Report.final_Redacted.pdf"},
           {std::nullopt, "Notes.pdf.pdf", elsewhere / "Notes_Redacted.pdf"},
           {std::nullopt, "Draft", elsewhere / "Draft_Redacted.pdf"},
       })
    EXPECT_EQ(redact::proposed_copy(c.file, c.title, elsewhere), c.want) << c.title;
}

TEST(ApplyRedactionsDialog, DocumentsFolderComesFromUserDirsThenHome) {
  fixture::TempFile scratch{"x"};
  const fs::path home = scratch.folder() / "home";
  const fs::path config = scratch.folder() / "config";
  fs::create_directories(config);
  fixture::ScopedEnv home_env{"HOME", home.string()};
  fixture::ScopedEnv config_env{"XDG_CONFIG_HOME", config.string()};
  // Neither known.
  EXPECT_EQ(redact::documents_folder(), std::nullopt);
  fs::create_directories(home / "Documents");
  EXPECT_EQ(redact::documents_folder(), home / "Documents");
  fixture::write_text(config / "user-dirs.dirs", "# made by hand\nXDG_DESKTOP_DIR=\"$HOME/Desktop\"\n"
                                                 "XDG_DOCUMENTS_DIR=\"$HOME/Papiere\"\n");
  EXPECT_EQ(redact::documents_folder(), home / "Papiere");
  fixture::write_text(config / "user-dirs.dirs", "XDG_DOCUMENTS_DIR=\"/srv/docs\"\n");
  EXPECT_EQ(redact::documents_folder(), fs::path("/srv/docs"));
}

TEST(ApplyRedactionsDialog, OpeningNeedsMarksAndCountsThem) {
  ApplyRig rig;
  rig.open(fixture::text_pages({"nothing marked"}).bytes());
  redact::open_apply(rig.h.app);
  EXPECT_FALSE(rig.dialog());
  EXPECT_EQ(rig.h.app.dialogs.notice,
            "There are no areas marked for redaction. Mark text, areas or pages first (Protect > Search & Redact, "
            "Smart Redact or Redact Pages, or the Redact tool).");

  ApplyRig marked;
  marked.open(marked_page());
  ASSERT_TRUE(ext::run_row(protect::module_rows(), marked.h.app, "protect.apply_redactions"));
  ASSERT_TRUE(marked.dialog());
  const redact::ApplyDialog& d = *marked.dialog();
  EXPECT_EQ(d.mark_count, 1u);
  EXPECT_EQ(d.page_count, 1u);
  EXPECT_TRUE(d.save_copy);
  EXPECT_TRUE(d.remove_metadata);
  EXPECT_TRUE(d.remove_comments);
  EXPECT_FALSE(d.remove_attachments);
  EXPECT_FALSE(d.in_place_blocked);
  EXPECT_FALSE(d.is_signed);
  EXPECT_FALSE(d.encryption_lost);
  EXPECT_EQ(d.copy_path, marked.file.folder() / "Minutes_Redacted.pdf");
}

TEST(ApplyRedactionsDialog, InPlaceRemovesTheTextAsOneUndoableStep) {
  if (!fixture::have_program("pdftotext")) GTEST_SKIP() << "pdftotext is needed";
  ApplyRig rig;
  rig.open(marked_page());
  const auto before = rig.tab().doc->data()->to_vector();
  redact::open_apply(rig.h.app);
  redact::ApplyDialog& d = *rig.dialog();
  d.save_copy = false;
  // The rewrite runs in a job: nothing has changed when the press returns.
  ASSERT_TRUE(redact::press_apply(rig.h.app, d));
  EXPECT_FALSE(d.error) << *d.error;
  EXPECT_TRUE(d.busy);
  ASSERT_TRUE(d.job);
  ASSERT_NE(rig.h.app.jobs.find(*d.job), nullptr);
  EXPECT_EQ(rig.h.app.jobs.find(*d.job)->title, "Apply redactions in \u201cMinutes.pdf\u201d");
  EXPECT_FALSE(rig.h.app.jobs.window_open);
  EXPECT_EQ(quorsel_core::redact::mark_count(*rig.tab().doc), 1u);
  EXPECT_TRUE(rig.tab().undo_list.empty());
  rig.run_jobs();
  EXPECT_FALSE(rig.dialog());
  EXPECT_TRUE(rig.h.app.status.text.value_or("").starts_with("Redactions applied in memory (6 characters removed)."))
      << rig.h.app.status.text.value_or("");
  ASSERT_TRUE(rig.report());
  EXPECT_FALSE(rig.report()->path);
  EXPECT_TRUE(rig.report()->findings.empty());
  EXPECT_EQ(quorsel_core::redact::mark_count(*rig.tab().doc), 0u);
  fixture::TempFile out{"out.pdf"};
  out.write(rig.tab().doc->data()->span());
  const auto text = pdftotext(out.path());
  ASSERT_TRUE(text);
  EXPECT_EQ(text->find("Falcon"), std::string::npos) << *text;
  EXPECT_NE(text->find("Keep"), std::string::npos) << *text;
  EXPECT_EQ(fixture::qpdf_check(rig.tab().doc->data()->span()), 0);
  // The file on disk is untouched, and undo brings the text back.
  EXPECT_EQ(rig.file.read(), before);
  ASSERT_EQ(rig.tab().undo_list.size(), 1u);
  rig.tab().undo();
  EXPECT_EQ(rig.tab().doc->data()->to_vector(), before);
}

// A document changed while its rewrite ran keeps that change: the rewrite, made from the
// version before it, is not landed, and the dialog says so and can apply again.
TEST(ApplyRedactionsDialog, InPlaceOverADocumentChangedMeanwhileIsNotLanded) {
  ApplyRig rig;
  rig.open(marked_page());
  redact::open_apply(rig.h.app);
  redact::ApplyDialog& d = *rig.dialog();
  d.save_copy = false;
  ASSERT_TRUE(redact::press_apply(rig.h.app, d));
  ASSERT_TRUE(rig.tab().apply_edit(fakes::shared_square(*rig.tab().doc)));
  const auto changed = rig.tab().doc->data()->to_vector();
  rig.run_jobs();
  ASSERT_TRUE(rig.dialog());
  EXPECT_FALSE(rig.dialog()->busy);
  EXPECT_EQ(rig.dialog()->error,
            std::optional<std::string>("The redactions were not applied: the document changed meanwhile. Apply them again."));
  EXPECT_EQ(rig.tab().doc->data()->to_vector(), changed);
  EXPECT_EQ(quorsel_core::redact::mark_count(*rig.tab().doc), 1u);
  EXPECT_FALSE(rig.report());
  // Applied again, it lands on the changed document.
  ASSERT_TRUE(redact::press_apply(rig.h.app, *rig.dialog()));
  rig.run_jobs();
  EXPECT_FALSE(rig.dialog());
  EXPECT_EQ(quorsel_core::redact::mark_count(*rig.tab().doc), 0u);
  EXPECT_EQ(rig.tab().undo_list.size(), 2u);
}

TEST(ApplyRedactionsDialog, CopyIsSavedCheckedAndOpenedWhileTheDocumentKeepsItsMarks) {
  if (!fixture::have_program("pdftotext")) GTEST_SKIP() << "pdftotext is needed";
  ApplyRig rig;
  rig.open(marked_page());
  const auto before = rig.tab().doc->data()->to_vector();
  redact::open_apply(rig.h.app);
  redact::ApplyDialog& d = *rig.dialog();
  ASSERT_TRUE(redact::press_apply(rig.h.app, d));
  EXPECT_TRUE(d.busy);
  ASSERT_TRUE(d.job);
  ASSERT_NE(rig.h.app.jobs.find(*d.job), nullptr);
  EXPECT_EQ(rig.h.app.jobs.find(*d.job)->title, "Apply redactions to \u201cMinutes.pdf\u201d");
  const fs::path copy = d.copy_path;
  rig.run_jobs();
  EXPECT_FALSE(rig.dialog());
  EXPECT_EQ(rig.h.app.status.text.value_or(""), "Redacted copy saved and checked: none of the redacted text remains");
  ASSERT_TRUE(rig.report());
  EXPECT_EQ(rig.report()->path, copy);
  ASSERT_FALSE(rig.report()->lines.empty());
  EXPECT_EQ(rig.report()->lines.front(), "Saved the redacted copy to " + copy.string() + ".");
  const auto text = pdftotext(copy);
  ASSERT_TRUE(text);
  EXPECT_EQ(text->find("Falcon"), std::string::npos) << *text;
  EXPECT_NE(text->find("Keep"), std::string::npos) << *text;
  EXPECT_EQ(fixture::qpdf_check(fixture::read_file(copy)), 0);
  // Another reader agrees, and the word that stays has not moved.
  if (fixture::have_program("mutool")) {
    const auto mu = fixture::program_output({"mutool", "draw", "-q", "-F", "txt", "-o", "-", copy.string()});
    ASSERT_TRUE(mu);
    EXPECT_EQ(mu->find("Falcon"), std::string::npos) << *mu;
    EXPECT_NE(mu->find("Keep"), std::string::npos) << *mu;
  }
  EXPECT_EQ(bbox_of(copy, "Falcon"), "");
  const std::string kept = bbox_of(rig.file.path(), "Keep");
  ASSERT_NE(kept, "");
  EXPECT_EQ(bbox_of(copy, "Keep"), kept);
  // The copy is the new active tab; the document and its file keep their marks.
  ASSERT_EQ(rig.h.app.tabs.size(), 2u);
  EXPECT_EQ(rig.h.app.tabs[rig.h.app.active].path, copy);
  EXPECT_EQ(rig.h.app.tabs[0].doc->data()->to_vector(), before);
  EXPECT_EQ(rig.file.read(), before);
}

TEST(ApplyRedactionsDialog, CopyOverItsOwnDocumentIsRefused) {
  ApplyRig rig;
  rig.open(marked_page());
  redact::open_apply(rig.h.app);
  redact::ApplyDialog& d = *rig.dialog();
  // Through a link, too.
  const fs::path link = rig.file.folder() / "link.pdf";
  fs::create_symlink(rig.file.path(), link);
  for (const fs::path& target : {rig.file.path(), link}) {
    d.copy_path = target;
    d.error.reset();
    EXPECT_TRUE(redact::press_apply(rig.h.app, d));
    EXPECT_EQ(d.error, std::string(redact::kSameFile));
    EXPECT_FALSE(d.busy);
    EXPECT_TRUE(rig.h.app.jobs.jobs.empty());
  }
}

TEST(ApplyRedactionsDialog, CancelledJobLeavesNoCopyAndSaysSo) {
  ApplyRig rig;
  rig.open(marked_page());
  redact::open_apply(rig.h.app);
  redact::ApplyDialog& d = *rig.dialog();
  const fs::path copy = d.copy_path;
  ASSERT_TRUE(redact::press_apply(rig.h.app, d));
  rig.h.app.jobs.find(*d.job)->cancel();
  rig.run_jobs();
  redact::poll_apply(rig.h.app, d);
  EXPECT_FALSE(d.busy);
  EXPECT_EQ(d.error, "The redactions were not applied: Cancelled.");
  EXPECT_FALSE(fs::exists(copy));
  EXPECT_FALSE(rig.report());
  EXPECT_EQ(rig.h.app.tabs.size(), 1u);
}

TEST(ApplyRedactionsDialog, OlderEncryptionRefusesInPlaceAndTheCopySaysItIsNotEncrypted) {
  if (!fixture::have_program("qpdf")) GTEST_SKIP() << "qpdf is needed";
  ApplyRig rig;
  const auto rc4 = fixture::qpdf_transform(marked_page(), {"--encrypt", "", "owner", "128", "--use-aes=n", "--"});
  ASSERT_FALSE(rc4.empty());
  rig.open(rc4);
  ASSERT_TRUE(quorsel_core::document::security(*rig.tab().doc).encrypted);
  redact::open_apply(rig.h.app);
  ASSERT_TRUE(rig.dialog());
  redact::ApplyDialog d = *rig.dialog();
  EXPECT_TRUE(d.encryption_lost);
  ASSERT_TRUE(d.in_place_blocked);
  EXPECT_NE(d.in_place_blocked->find("older encryption method"), std::string::npos);
  // In place is refused even when asked for.
  d.save_copy = false;
  EXPECT_TRUE(redact::press_apply(rig.h.app, d));
  EXPECT_EQ(d.error, d.in_place_blocked);
  EXPECT_TRUE(rig.tab().undo_list.empty());
  // The copy works and says it lost the encryption.
  d.save_copy = true;
  ASSERT_TRUE(redact::press_apply(rig.h.app, d));
  rig.run_jobs();
  ASSERT_TRUE(rig.report());
  const auto& lines = rig.report()->lines;
  EXPECT_NE(std::find(lines.begin(), lines.end(), "The output is not encrypted."), lines.end());
  EXPECT_FALSE(quorsel_core::document::security(*rig.h.app.tabs.back().doc).encrypted);
}

TEST(ApplyRedactionsDialog, DialogFollowsTheOutputChoiceAndHidesItsButtonsWhileBusy) {
  ApplyRig rig;
  rig.open(marked_page());
  tirven::testing::HeadlessGui gui;
  const auto draw = [&] { redact::frame(rig.h.app); };
  redact::open_apply(rig.h.app);
  gui.frame(draw);
  EXPECT_TRUE(gui.shows("1 area(s) on 1 page(s) are marked for redaction and not applied yet."));
  EXPECT_TRUE(gui.shows("Apply and Save Copy"));
  EXPECT_FALSE(gui.shows("Apply"));
  ASSERT_TRUE(gui.click("Apply in this document", draw));
  EXPECT_FALSE(rig.dialog()->save_copy);
  gui.frame(draw);
  EXPECT_TRUE(gui.shows("Apply"));
  EXPECT_FALSE(gui.shows("Apply and Save Copy"));
  ASSERT_TRUE(gui.click("Save a redacted copy (recommended) \u2014 this document keeps its marks", draw));
  gui.frame(draw);
  ASSERT_TRUE(gui.click("Apply and Save Copy", draw));
  ASSERT_TRUE(rig.dialog());
  EXPECT_TRUE(rig.dialog()->busy);
  gui.frame(draw);
  EXPECT_TRUE(gui.shows("Applying\u2026"));
  EXPECT_FALSE(gui.shows("Cancel"));
  // The job's completion closes the dialog and shows the report with its folder button.
  rig.run_jobs();
  gui.frame(draw);
  EXPECT_FALSE(rig.dialog());
  EXPECT_TRUE(gui.shows("Show in Folder"));
  // The report takes the height of its lines in the frames after it first shows.
  for (int i = 0; i < 3; ++i) gui.frame(draw);
  ASSERT_TRUE(gui.click("Show in Folder", draw));
  ASSERT_EQ(rig.h.system_opened.size(), 1u);
  EXPECT_EQ(rig.h.system_opened.front(), rig.file.folder());
  ASSERT_TRUE(gui.click("Close", draw));
  EXPECT_FALSE(rig.report());
}

// Strings are scrubbed, but a kept attachment's data is not: the check finds the sentence there.
TEST(ApplyRedactionsDialog, KeptAttachmentHoldingTheSentenceIsAFindingAndTheJobHasProblems) {
  ApplyRig rig;
  rig.open(marked_page("minutes: the Falcon meets at noon.", "The Falcon meets at noon."));
  redact::open_apply(rig.h.app);
  redact::ApplyDialog& d = *rig.dialog();
  ASSERT_FALSE(d.remove_attachments);
  const fs::path copy = d.copy_path;
  ASSERT_TRUE(redact::press_apply(rig.h.app, d));
  const std::uint64_t job = *d.job;
  rig.run_jobs();
  EXPECT_EQ(rig.h.app.jobs.find(job)->state().kind, jobs::JobState::Kind::FinishedWithProblems);
  EXPECT_EQ(rig.h.app.status.text.value_or(""), "Redacted copy saved, but some redacted text was found in it");
  ASSERT_TRUE(rig.report());
  ASSERT_FALSE(rig.report()->findings.empty());
  EXPECT_EQ(rig.report()->findings.front().term, "The Falcon meets at noon.");
  // Saved and opened all the same.
  EXPECT_TRUE(fs::exists(copy));
  EXPECT_EQ(rig.h.app.tabs.size(), 2u);
}

TEST(ApplyRedactionsDialog, AesRevisionSixIsKeptInPlaceAndInTheCopy) {
  if (!fixture::have_program("qpdf")) GTEST_SKIP() << "qpdf is needed";
  ApplyRig rig;
  rig.open(fixture::qpdf_transform(marked_page(), {"--encrypt", "", "owner", "256", "--"}));
  ASSERT_EQ(quorsel_core::document::security(*rig.tab().doc).r, 6);
  redact::open_apply(rig.h.app);
  ASSERT_TRUE(rig.dialog());
  EXPECT_FALSE(rig.dialog()->in_place_blocked);
  EXPECT_FALSE(rig.dialog()->encryption_lost);
  redact::ApplyDialog here = *rig.dialog();
  here.save_copy = false;
  ASSERT_TRUE(redact::press_apply(rig.h.app, here));
  rig.run_jobs();
  EXPECT_EQ(quorsel_core::document::security(*rig.tab().doc).r, 6);
  EXPECT_EQ(fixture::qpdf_check(rig.tab().doc->data()->span()), 0);
  rig.tab().undo();
  ASSERT_TRUE(redact::press_apply(rig.h.app, *rig.dialog()));
  const fs::path copy = rig.dialog()->copy_path;
  rig.run_jobs();
  ASSERT_TRUE(fs::exists(copy));
  auto reread = Document::from_bytes(fixture::read_file(copy));
  ASSERT_TRUE(reread.has_value());
  EXPECT_EQ(quorsel_core::document::security(*reread).r, 6);
  const auto& lines = rig.report()->lines;
  EXPECT_EQ(std::find(lines.begin(), lines.end(), "The output is not encrypted."), lines.end());
}

// A document under certificate security: the copy is sealed again for the same recipient, who
// opens it from disk with the digital ID; it never holds the redacted word.
TEST(ApplyRedactionsDialog, CertificateProtectedCopyIsSealedForTheSameRecipients) {
  if (!fixture::have_program("openssl") || !fixture::have_program("qpdf") || !fixture::have_program("pdftotext"))
    GTEST_SKIP() << "openssl, qpdf and pdftotext are needed";
  ApplyRig rig;
  const std::string dir = rig.file.folder().string();
  ASSERT_EQ(fixture::run_program({"sh", "-c",
                                  "set -e; cd '" + dir + "'; openssl req -x509 -newkey rsa:2048 -nodes -keyout id.key "
                                  "-out id.pem -days 30 -subj '/CN=redact tester' 2>/dev/null; openssl pkcs12 -export "
                                  "-inkey id.key -in id.pem -passout pass:idpw -out id.p12"}),
            0);
  const fs::path id = rig.file.folder() / "id.p12";
  rig.open(marked_page());
  protect::cert::RecipientsEdit edit;
  edit.own_path = id;
  edit.own_password.text = "idpw";
  ASSERT_EQ(edit.add_own(), std::nullopt);
  ASSERT_EQ(protect::cert::protect_with(rig.h.app, edit.recipients, true), std::nullopt);
  ASSERT_TRUE(rig.tab().save_checked(rig.file.path(), false));
  const auto protected_file = rig.file.read();
  auto original = quorsel_core::pubsec::info(protected_file);
  ASSERT_TRUE(original);
  ASSERT_TRUE(protect::cert::session_of(*rig.tab().doc));

  redact::open_apply(rig.h.app);
  ASSERT_TRUE(rig.dialog());
  EXPECT_FALSE(rig.dialog()->encryption_lost);
  ASSERT_TRUE(redact::press_apply(rig.h.app, *rig.dialog()));
  const fs::path copy = rig.dialog()->copy_path;
  rig.run_jobs();
  if (rig.dialog()) redact::poll_apply(rig.h.app, *rig.dialog());
  ASSERT_FALSE(rig.dialog()) << rig.dialog()->error.value_or("") << " " << rig.h.app.dialogs.error.value_or("");
  EXPECT_EQ(rig.h.app.status.text.value_or(""), "Redacted copy saved and checked: none of the redacted text remains");
  ASSERT_TRUE(rig.report());
  const auto& lines = rig.report()->lines;
  EXPECT_EQ(std::find(lines.begin(), lines.end(), "The output is not encrypted."), lines.end());

  // On disk: certificate security with the document's envelopes, unreadable without the ID.
  const auto sealed = fixture::read_file(copy);
  auto info = quorsel_core::pubsec::info(sealed);
  ASSERT_TRUE(info);
  EXPECT_EQ(info->recipients, original->recipients);
  EXPECT_FALSE(Document::from_bytes(sealed).has_value());
  EXPECT_EQ(rig.file.read(), protected_file);

  // The copy's tab is a readable copy under a session; its text lacks the word.
  ASSERT_EQ(rig.h.app.tabs.size(), 2u);
  const tab::Tab& opened = rig.h.app.tabs[rig.h.app.active];
  EXPECT_EQ(opened.path, copy);
  auto session = protect::cert::session_of(*opened.doc);
  ASSERT_TRUE(session);
  fixture::TempFile readable("readable.pdf"), plain("plain.pdf");
  readable.write(opened.doc->data()->to_vector());
  ASSERT_EQ(fixture::run_program({"qpdf", "--password=" + session->password, "--decrypt", readable.path().string(),
                                  plain.path().string()}),
            0);
  const auto text = pdftotext(plain.path());
  ASSERT_TRUE(text);
  EXPECT_EQ(text->find("Falcon"), std::string::npos) << *text;
  EXPECT_NE(text->find("Keep"), std::string::npos) << *text;

  // Another window opens the saved copy with the digital ID.
  fakes::AppHarness other;
  other.app.open_path(copy);
  auto& prompt = protect::state(other.app).open_prompt;
  ASSERT_TRUE(prompt);
  prompt->id_path = id;
  prompt->password.text = "idpw";
  ASSERT_TRUE(protect::cert::open_with_id(other.app, *prompt));
  ASSERT_EQ(other.app.tabs.size(), 1u);
  EXPECT_EQ(other.app.tabs[0].doc->page_count(), 1u);
  EXPECT_TRUE(quorsel_core::redact::marks_on_page(*other.app.tabs[0].doc, 0).empty());
}

}  // namespace redact_apply_test
