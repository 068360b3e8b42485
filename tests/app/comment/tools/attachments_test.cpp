#include "app/comment/tools/attachments.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/shell/commands/catalog.h"
#include "app/shell/commands/commands.h"
#include "app/document/tabs/app.h"
#include "core/attachments/attachments.h"
#include "core/document/trees.h"
#include "core/syntax/textstr.h"
#include "certified.h"
#include "fakes.h"

namespace {

using namespace tirven;
namespace fs = std::filesystem;
namespace obj = quorsel_core::obj;
namespace fixture = quorsel_core::testing;
using fixture::bytes_of;
namespace attachments = quorsel_core::attachments;
using Bytes = std::vector<std::uint8_t>;
using quorsel_core::annot::FileSpecInfo;
using fakes::AppHarness;
using fakes::certified;
using fakes::NoWindows;

std::string setup_refusal(std::string_view name) {
  return "\u201c" + std::string(name) +
         "\u201d may contain programs or macros that could harm your computer, so Tirven will not open it. You can "
         "save it to disk instead.";
}

// The permission bits of the path itself, a link's own rather than its target's.
unsigned own_mode_of(const fs::path& p) {
  struct stat st {};
  if (::lstat(p.c_str(), &st) != 0) return 0;
  return st.st_mode & 07777;
}

// A one-page document holding embedded file streams, opened as the active tab of an
// application whose attachment folder goes under a test folder.
struct AttachmentApp : ::testing::Test {
  fixture::TempFile source{"host.pdf"};
  fixture::TempFile scratch{"unused"};
  fixture::PdfFixture doc = fixture::page_document(1);
  std::unique_ptr<AppHarness> h = std::make_unique<AppHarness>();

  AttachmentApp() { h->app.attachment_root = scratch.folder() / "root"; }

  void SetUp() override { fs::create_directory(scratch.folder() / "root"); }

  // Adds an embedded file stream to the document (before open()) and its record.
  FileSpecInfo embed(std::string name, const Bytes& contents) {
    const obj::ObjRef ref = doc.add(obj::Object(obj::Stream::deflated(obj::Dict::typed("EmbeddedFile"), contents)));
    FileSpecInfo info;
    info.file_name = std::move(name);
    info.embedded = ref;
    return info;
  }
  // A record whose stream reference leads to a dictionary.
  FileSpecInfo broken(std::string name) {
    FileSpecInfo info;
    info.file_name = std::move(name);
    info.embedded = doc.add(obj::Object(obj::Dict::typed("EmbeddedFile")));
    return info;
  }
  void open() {
    source.write(doc.bytes());
    h->app.open_path(source.path());
    ASSERT_EQ(h->app.tabs.size(), 1u);
  }
  fs::path folder() const { return h->app.attachment_folder ? h->app.attachment_folder->path() : fs::path(); }
  std::vector<fs::path> everything_under_root() const {
    std::vector<fs::path> out;
    for (const auto& e : fs::recursive_directory_iterator(scratch.folder() / "root")) out.push_back(e.path());
    std::sort(out.begin(), out.end());
    return out;
  }
};

// ---- the launcher check ---------------------------------------------------------------------

TEST(AttachmentLaunchers, RefusedByStoredNameSafeNameOrContent) {
  struct Row {
    const char* name;
    std::string contents;
    bool refused;
  };
  const Row rows[] = {
      {"setup.exe", "MZ", true},
      {"SETUP.EXE", "MZ", true},
      {"start.Desktop", "", true},
      {"tool.AppImage", "", true},
      {"../../bin/evil.sh", "", true},
      // Neither extension names a launcher as stored; the names written to disk do.
      {"payload.sh ", "", true},
      {"evil.desktop.", "", true},
      {"notes.txt", "plain text", false},
      {"report.PDF", "%PDF-1.7", false},
      {"readme.txt", "#!/bin/sh\necho hi\n", true},
      {"photo.jpg", std::string("\x7f" "ELF", 4), true},
      {"readme", "[Desktop Entry]\nExec=x\n", true},
  };
  for (const Row& r : rows)
    EXPECT_EQ(editors::refuses_to_open(r.name, bytes_of(r.contents)), r.refused) << '"' << r.name << '"';
}

TEST(AttachmentLaunchers, AttachmentNameIsTheLastComponentOrAttachment) {
  const std::pair<fs::path, std::string> rows[] = {
      {"/tmp/a/notes.txt", "notes.txt"}, {"dir/name/", "name"},  {"/", "attachment"},
      {"/tmp/..", "attachment"},         {".", "attachment"},     {"/tmp/x/.", "x"},
      {fs::path("/tmp/\xff.txt"), "\xEF\xBF\xBD.txt"},
  };
  for (const auto& [path, name] : rows) EXPECT_EQ(editors::attachment_name(path), name) << path;
}

// ---- open -----------------------------------------------------------------------------------

TEST_F(AttachmentApp, APdfOpensAsATabAndASecondOpenFindsThatTab) {
  const Bytes pdf = fixture::page_document(2).bytes();
  const FileSpecInfo info = embed("report.PDF", pdf);
  open();
  editors::open_attachment(h->app, info);
  EXPECT_FALSE(h->app.dialogs.error) << *h->app.dialogs.error;
  ASSERT_EQ(h->app.tabs.size(), 2u);
  EXPECT_EQ(h->app.active, 1u);
  ASSERT_TRUE(h->app.tabs[1].path);
  const fs::path written = *h->app.tabs[1].path;
  EXPECT_EQ(written, folder() / "report.pdf");
  EXPECT_EQ(folder().parent_path(), scratch.folder() / "root");
  EXPECT_EQ(fixture::read_file(written), pdf);
  EXPECT_EQ(h->app.tabs[1].doc->page_count(), 2u);
  EXPECT_TRUE(h->system_opened.empty());

  h->app.active = 0;
  editors::open_attachment(h->app, info);
  EXPECT_EQ(h->app.tabs.size(), 2u);
  EXPECT_EQ(h->app.active, 1u);
  EXPECT_EQ(everything_under_root(), (std::vector<fs::path>{folder(), written})) << "replaced, no stray file";
}

// The tab of a PDF attachment shows a private copy whose folder goes at exit: Save asks where
// (proposing the safe name) and never writes the copy; neither the copy nor its view is
// remembered. Once kept where the user chose, Save writes there in place.
TEST_F(AttachmentApp, APdfTabSavesAsUnderTheSafeNameAndIsNeverRemembered) {
  const Bytes pdf = fixture::page_document(1).bytes();
  const FileSpecInfo info = embed("../Report.PDF", pdf);
  open();
  editors::open_attachment(h->app, info);
  ASSERT_EQ(h->app.tabs.size(), 2u);
  ASSERT_EQ(h->app.active, 1u);
  tab::Tab& copy_tab = h->app.tabs[1];
  const fs::path copy = *copy_tab.path;
  EXPECT_TRUE(h->app.private_copy(copy));
  EXPECT_FALSE(h->app.private_copy(source.path()));
  ASSERT_TRUE(copy_tab.apply_edit(fakes::with_square(*copy_tab.doc)).has_value());

  fakes::save_now(h->app, false, false);  // cancelled
  EXPECT_EQ(h->dialogs.proposed, std::vector<std::string>{"Report.pdf"});
  EXPECT_TRUE(copy_tab.modified);
  EXPECT_EQ(fixture::read_file(copy), pdf);

  const fs::path kept = scratch.folder() / "kept.pdf";
  h->dialogs.save_answers.push_back(kept);
  fakes::save_now(h->app, false, false);
  EXPECT_FALSE(h->app.dialogs.error) << *h->app.dialogs.error;
  EXPECT_EQ(h->dialogs.proposed.size(), 2u);
  EXPECT_FALSE(copy_tab.modified);
  EXPECT_EQ(copy_tab.path, kept);
  EXPECT_EQ(fixture::read_file(kept), fakes::bytes_of(copy_tab));
  EXPECT_EQ(fixture::read_file(copy), pdf);
  EXPECT_EQ(h->app.prefs.recent_files, (std::vector<fs::path>{kept, source.path()}));

  ASSERT_TRUE(copy_tab.apply_edit(fakes::with_square(*copy_tab.doc, 300)).has_value());
  fakes::save_now(h->app, false, false);
  EXPECT_EQ(h->dialogs.proposed.size(), 2u) << "saved in place";
  EXPECT_EQ(fixture::read_file(kept), fakes::bytes_of(copy_tab));

  // Opened again from the host, the copy is a tab of its own; closing it leaves no view behind.
  h->app.active = 0;
  editors::open_attachment(h->app, info);
  ASSERT_EQ(h->app.tabs.size(), 3u);
  h->app.close_tab(2, true);
  EXPECT_FALSE(h->app.remembered_views.get(copy).has_value());
  EXPECT_EQ(h->app.prefs.recent_files, (std::vector<fs::path>{kept, source.path()}));
}

TEST_F(AttachmentApp, FilesAreWrittenPrivatelyInsideTheFolderWhateverTheirName) {
  const FileSpecInfo climbing = embed("../../x/evil.pdf", fixture::page_document(1).bytes());
  const FileSpecInfo accented = embed("../../secret/R\u00e9sum\u00e9.txt", bytes_of("cv"));
  open();
  editors::open_attachment(h->app, climbing);
  h->app.active = 0;  // the PDF came up in a tab of its own
  editors::open_attachment(h->app, accented);
  EXPECT_FALSE(h->app.dialogs.error) << *h->app.dialogs.error;
  const fs::path evil = folder() / "evil.pdf", resume = folder() / "R\u00e9sum\u00e9.txt";
  EXPECT_EQ(everything_under_root(), (std::vector<fs::path>{folder(), resume, evil}));
  EXPECT_FALSE(fs::exists(scratch.folder() / "x"));
  EXPECT_EQ(own_mode_of(folder()), 0700u);
  EXPECT_EQ(own_mode_of(evil), 0600u);
  EXPECT_EQ(own_mode_of(resume), 0600u);
  EXPECT_EQ(h->system_opened, std::vector<fs::path>{resume});
}

TEST_F(AttachmentApp, OtherFilesGoToTheSystemOpener) {
  const FileSpecInfo info = embed("notes.txt", bytes_of("remember the milk"));
  open();
  editors::open_attachment(h->app, info);
  EXPECT_FALSE(h->app.dialogs.error);
  ASSERT_EQ(h->system_opened.size(), 1u);
  EXPECT_EQ(h->system_opened[0], folder() / "notes.txt");
  EXPECT_EQ(fixture::read_file(h->system_opened[0]), bytes_of("remember the milk"));
  EXPECT_EQ(h->app.tabs.size(), 1u);
}

TEST_F(AttachmentApp, TheFolderGoesWithTheApplication) {
  const FileSpecInfo info = embed("notes.txt", bytes_of("x"));
  open();
  editors::open_attachment(h->app, info);
  const fs::path made = folder();
  ASSERT_FALSE(made.empty());
  ASSERT_TRUE(fs::exists(made / "notes.txt"));
  h.reset();
  EXPECT_FALSE(fs::exists(made));
  EXPECT_TRUE(fs::exists(scratch.folder() / "root"));
}

TEST_F(AttachmentApp, LaunchersAreRefusedUnopenedAndCanStillBeSaved) {
  const FileSpecInfo exe = embed("setup.exe", bytes_of("MZ\x90"));
  const FileSpecInfo script = embed("readme.txt", bytes_of("#!/bin/sh\nrm -rf ~\n"));
  open();
  editors::open_attachment(h->app, exe);
  EXPECT_EQ(h->app.dialogs.error, setup_refusal("setup.exe"));
  EXPECT_FALSE(h->app.attachment_folder) << "nothing written";
  h->app.dialogs.error.reset();
  editors::open_attachment(h->app, script);
  EXPECT_EQ(h->app.dialogs.error, setup_refusal("readme.txt"));
  EXPECT_FALSE(h->app.attachment_folder) << "nothing written";
  EXPECT_TRUE(h->system_opened.empty());
  EXPECT_EQ(h->app.tabs.size(), 1u);

  h->app.dialogs.error.reset();
  const fs::path target = scratch.folder() / "kept.exe";
  h->dialogs.save_answers.push_back(target);
  editors::save_attachment(h->app, exe);
  EXPECT_FALSE(h->app.dialogs.error);
  EXPECT_EQ(h->dialogs.proposed, std::vector<std::string>{"setup.exe"});
  EXPECT_EQ(fixture::read_file(target), bytes_of("MZ\x90"));
}

TEST_F(AttachmentApp, ThePolicyTurnsTheSystemOpenerOffButNotPdfTabs) {
  const FileSpecInfo text = embed("notes.txt", bytes_of("x"));
  const FileSpecInfo pdf = embed("report.pdf", fixture::page_document(1).bytes());
  open();
  auto policy = policy::Policy::parse(R"({"disable": ["launch"]})");
  ASSERT_TRUE(policy);
  h->app.policy = *policy;
  const auto reason = h->app.policy.reason("launch");
  ASSERT_TRUE(reason);
  editors::open_attachment(h->app, text);
  EXPECT_EQ(h->app.dialogs.error, reason);
  EXPECT_TRUE(h->system_opened.empty());
  h->app.dialogs.error.reset();
  editors::open_attachment(h->app, pdf);
  EXPECT_FALSE(h->app.dialogs.error);
  EXPECT_EQ(h->app.tabs.size(), 2u);
}

TEST_F(AttachmentApp, AnOpenerThatCannotStartIsReported) {
  const FileSpecInfo info = embed("notes.txt", bytes_of("x"));
  open();
  h->app.open_with_system = [](const fs::path&) -> std::expected<void, std::string> {
    return std::unexpected(std::string("xdg-open is not installed"));
  };
  editors::open_attachment(h->app, info);
  EXPECT_EQ(h->app.dialogs.error, "No application could open the attachment: xdg-open is not installed");
}

TEST_F(AttachmentApp, OpenReportsMissingOrUnreadableDataAndAnUnwritableFolder) {
  FileSpecInfo no_stream;
  no_stream.file_name = "notes.txt";
  const FileSpecInfo unreadable = broken("notes.txt");
  const FileSpecInfo fine = embed("notes.txt", bytes_of("x"));
  open();
  struct Row {
    FileSpecInfo info;
    fs::path root;
    std::string message;
  };
  const Row rows[] = {
      {no_stream, h->app.attachment_root, "The attachment has no embedded data."},
      {unreadable, h->app.attachment_root, "malformed PDF structure: embedded file stream missing"},
      {fine, scratch.folder() / "no such folder", "Could not save the attachment: No such file or directory"},
  };
  for (const Row& r : rows) {
    h->app.dialogs.error.reset();
    h->app.attachment_root = r.root;
    editors::open_attachment(h->app, r.info);
    EXPECT_EQ(h->app.dialogs.error, r.message);
    EXPECT_TRUE(h->system_opened.empty());
  }
}

TEST(AttachmentWithoutTab, OpenAndSaveDoNothing) {
  AppHarness h;
  FileSpecInfo info;
  info.file_name = "notes.txt";
  info.embedded = obj::ObjRef{5, 0};
  editors::open_attachment(h.app, info);
  editors::save_attachment(h.app, info);
  EXPECT_FALSE(h.app.dialogs.error);
  EXPECT_TRUE(h.dialogs.proposed.empty());
  EXPECT_TRUE(h.system_opened.empty());
}

// ---- save -----------------------------------------------------------------------------------

TEST_F(AttachmentApp, SaveWritesWhereTheUserChoosesUnderTheSafeNameProposed) {
  const FileSpecInfo info = embed("../../secret/R\u00e9sum\u00e9.pdf", bytes_of("%PDF-1.4 cv"));
  open();
  const fs::path target = scratch.folder() / "chosen.pdf";
  h->dialogs.save_answers.push_back(target);
  editors::save_attachment(h->app, info);
  EXPECT_FALSE(h->app.dialogs.error);
  EXPECT_EQ(h->dialogs.proposed, std::vector<std::string>{"R\u00e9sum\u00e9.pdf"});
  EXPECT_EQ(fixture::read_file(target), bytes_of("%PDF-1.4 cv"));

  // A cancelled dialog writes nothing and says nothing.
  editors::save_attachment(h->app, info);
  EXPECT_FALSE(h->app.dialogs.error);
  EXPECT_EQ(h->dialogs.proposed.size(), 2u);
}

TEST_F(AttachmentApp, SaveReportsNoDataWithoutADialogAndOtherFailuresWithTheirText) {
  FileSpecInfo no_stream;
  no_stream.file_name = "notes.txt";
  const FileSpecInfo unreadable = broken("notes.txt");
  const FileSpecInfo fine = embed("notes.txt", bytes_of("x"));
  open();
  editors::save_attachment(h->app, no_stream);
  EXPECT_EQ(h->app.dialogs.error, "The attachment has no embedded data.");
  editors::save_attachment(h->app, unreadable);
  EXPECT_EQ(h->app.dialogs.error, "malformed PDF structure: embedded file stream missing");
  EXPECT_TRUE(h->dialogs.proposed.empty());

  h->dialogs.save_answers.push_back(scratch.folder() / "missing" / "notes.txt");
  editors::save_attachment(h->app, fine);
  ASSERT_TRUE(h->app.dialogs.error);
  EXPECT_EQ(h->app.dialogs.error->rfind("Could not save the attachment: ", 0), 0u) << *h->app.dialogs.error;
  EXPECT_NE(h->app.dialogs.error->find("No such file or directory"), std::string::npos) << *h->app.dialogs.error;
}

// ---- attaching files ------------------------------------------------------------------------

// The decoded files of the document's EmbeddedFiles tree, by key.
std::map<std::string, Bytes> document_files(const quorsel_core::document::Document& doc) {
  std::map<std::string, Bytes> out;
  for (const auto& entry : quorsel_core::document::name_tree_entries(doc, "EmbeddedFiles")) {
    const auto* spec = entry.value.as_dict();
    if (!spec) continue;
    const auto info = quorsel_core::annot::file_spec_info(doc, *spec);
    if (!info.embedded) continue;
    if (auto data = attachments::data(doc, *info.embedded)) out[entry.key] = *data;
  }
  return out;
}

TEST_F(AttachmentApp, AddingADocumentAttachmentEmbedsTheChosenFile) {
  open();
  fixture::TempFile chosen("minutes.txt");
  chosen.write(bytes_of("minutes of the meeting"));
  ASSERT_TRUE(editors::add_document_attachment(h->app, chosen.path()));
  EXPECT_FALSE(h->app.dialogs.error);
  const auto& doc = *h->app.tabs[0].doc;
  EXPECT_EQ(document_files(doc), (std::map<std::string, Bytes>{{"minutes.txt", bytes_of("minutes of the meeting")}}));
  EXPECT_EQ(fixture::qpdf_check(*doc.data()), 0);
  EXPECT_TRUE(h->app.tabs[0].modified);
}

TEST_F(AttachmentApp, AttachingAFilePlacesAnAnnotationByTheAuthor) {
  open();
  h->app.prefs.author = "Reviewer";
  fixture::TempFile chosen("chart.png");
  chosen.write(bytes_of("\x89PNG not really"));
  ASSERT_TRUE(editors::attach_file(h->app, h->app.tabs[0], 0, {72, 500}, chosen.path()));
  EXPECT_FALSE(h->app.dialogs.error);
  const auto& doc = *h->app.tabs[0].doc;
  const auto annots = quorsel_core::annot::page_annotations(doc, 0);
  ASSERT_EQ(annots.size(), 1u);
  EXPECT_EQ(annots[0].subtype, "FileAttachment");
  EXPECT_EQ(annots[0].author, "Reviewer");
  EXPECT_EQ(annots[0].rect, (std::array<double, 4>{72, 480, 86, 500}));
  ASSERT_TRUE(annots[0].file && annots[0].file->embedded);
  EXPECT_EQ(annots[0].file->file_name, "chart.png");
  EXPECT_EQ(attachments::data(doc, *annots[0].file->embedded), bytes_of("\x89PNG not really"));
  EXPECT_EQ(fixture::qpdf_check(*doc.data()), 0);
}

TEST_F(AttachmentApp, AFileThatCannotBeReadIsNamedInTheError) {
  open();
  const fs::path missing = scratch.folder() / "gone.txt";
  const std::string message = "\u201c" + missing.string() + "\u201d could not be read: No such file or directory";
  EXPECT_FALSE(editors::add_document_attachment(h->app, missing));
  EXPECT_EQ(h->app.dialogs.error, message);
  h->app.dialogs.error.reset();
  EXPECT_FALSE(editors::attach_file(h->app, h->app.tabs[0], 0, {10, 10}, missing));
  EXPECT_EQ(h->app.dialogs.error, message);
  EXPECT_FALSE(h->app.tabs[0].modified);
}

TEST(AttachmentPermissions, DocumentAttachmentsNeedModifyAndAttachedFilesNeedAnnotate) {
  struct Row {
    int level;
    bool document_attachment;
    bool allowed;
  };
  const Row rows[] = {{3, true, false}, {3, false, true}, {1, true, false}, {1, false, false}, {2, true, false}};
  const std::string refusal = "Commenting is not allowed because the document is certified.";
  for (const Row& r : rows) {
    fixture::TempFile source("certified.pdf"), chosen("data.txt");
    source.write(certified(1, r.level).bytes());
    chosen.write(bytes_of("data"));
    AppHarness h;
    h.app.open_path(source.path());
    ASSERT_EQ(h.app.tabs.size(), 1u);
    const bool done = r.document_attachment
                          ? editors::add_document_attachment(h.app, chosen.path())
                          : editors::attach_file(h.app, h.app.tabs[0], 0, {100, 100}, chosen.path());
    EXPECT_EQ(done, r.allowed) << "level " << r.level << (r.document_attachment ? " document" : " annotation");
    EXPECT_EQ(h.app.tabs[0].modified, r.allowed);
    EXPECT_EQ(h.app.status.text, r.allowed ? std::nullopt : std::optional<std::string>(refusal));
    EXPECT_FALSE(h.app.dialogs.error);
  }
}

// ---- the Attach File step and tools.attach -------------------------------------------------

// What one attempt left behind.
struct AttachOutcome {
  std::vector<std::string> titles;  // the open panels shown
  bool modified = false;
  std::optional<std::string> status;
  std::optional<std::string> error;
  friend bool operator==(const AttachOutcome&, const AttachOutcome&) = default;
};

AttachOutcome outcome_of(const AppHarness& h) {
  return {h.dialogs.open_titles, !h.app.tabs.empty() && h.app.tabs[0].modified, h.app.status.text,
          h.app.dialogs.error};
}

TEST_F(AttachmentApp, TheAttachFileStepAttachesThePickedFileWhereTheToolClicked) {
  open();
  h->app.prefs.author = "Reviewer";
  fixture::TempFile chosen("chart.png");
  chosen.write(bytes_of("\x89PNG not really"));
  h->app.tool_state.pending_attachment = tools::PendingAttachment{0, {72, 500}};
  h->dialogs.open_answers.push_back({chosen.path()});
  editors::attach_pending(h->app);

  EXPECT_FALSE(h->app.tool_state.pending_attachment) << "the request is taken";
  EXPECT_EQ(outcome_of(*h), (AttachOutcome{{"Attach File"}, true, std::nullopt, std::nullopt}));
  const auto annots = quorsel_core::annot::page_annotations(*h->app.tabs[0].doc, 0);
  ASSERT_EQ(annots.size(), 1u);
  EXPECT_EQ(annots[0].subtype, "FileAttachment");
  EXPECT_EQ(annots[0].author, "Reviewer");
  EXPECT_EQ(annots[0].rect, (std::array<double, 4>{72, 480, 86, 500}));
  ASSERT_TRUE(annots[0].file);
  EXPECT_EQ(annots[0].file->file_name, "chart.png");
  // One undoable step.
  h->app.tabs[0].undo();
  EXPECT_TRUE(quorsel_core::annot::page_annotations(*h->app.tabs[0].doc, 0).empty());
}

TEST(AttachFileStep, CancelUnreadableRefusedAndNothingToDo) {
  fixture::TempFile source("host.pdf"), readable("data.txt"), locked("locked.pdf");
  source.write(fixture::page_document(1).bytes());
  readable.write(bytes_of("data"));
  locked.write(certified(1, 1).bytes());
  const fs::path missing = readable.folder() / "gone.txt";
  const std::string unreadable = "\u201c" + missing.string() + "\u201d could not be read: No such file or directory";
  const std::string refused = "Commenting is not allowed because the document is certified.";
  struct Row {
    std::string name;
    fs::path document;
    bool pending;
    bool tab_active;
    std::vector<fs::path> answer;
    AttachOutcome expected;
  };
  const std::vector<Row> rows{
      {"nothing pending", source.path(), false, true, {readable.path()}, {}},
      {"no active tab", source.path(), true, false, {readable.path()}, {}},
      {"cancelled", source.path(), true, true, {}, {{"Attach File"}, false, std::nullopt, std::nullopt}},
      {"unreadable", source.path(), true, true, {missing}, {{"Attach File"}, false, std::nullopt, unreadable}},
      {"no annotating", locked.path(), true, true, {readable.path()}, {{"Attach File"}, false, refused, std::nullopt}},
  };
  for (const Row& r : rows) {
    AppHarness h;
    h.app.open_path(r.document);
    ASSERT_EQ(h.app.tabs.size(), 1u) << r.name;
    if (!r.tab_active) h.app.active = 1;
    if (r.pending) h.app.tool_state.pending_attachment = tools::PendingAttachment{0, {100, 100}};
    h.dialogs.open_answers.push_back(r.answer);
    editors::attach_pending(h.app);
    EXPECT_EQ(outcome_of(h), r.expected) << r.name;
    EXPECT_FALSE(h.app.tool_state.pending_attachment) << r.name;
    EXPECT_TRUE(quorsel_core::annot::page_annotations(*h.app.tabs[0].doc, 0).empty()) << r.name;
  }
}

TEST(AttachCommand, EmbedsThePickedFileAndSaysSoOrReportsWhyNot) {
  fixture::TempFile source("host.pdf"), minutes("minutes.txt"), level3("annotate-only.pdf");
  source.write(fixture::page_document(1).bytes());
  minutes.write(bytes_of("minutes of the meeting"));
  level3.write(certified(1, 3).bytes());
  // A name that is not UTF-8 is shown with the replacement character.
  const fs::path odd = minutes.folder() / fs::path("r\xe9sum\xe9.txt");
  { std::ofstream(odd) << "cv"; }
  const fs::path missing = minutes.folder() / "gone.txt";
  const std::string unreadable = "\u201c" + missing.string() + "\u201d could not be read: No such file or directory";
  struct Row {
    std::string name;
    fs::path document;
    bool tab_active;
    std::vector<fs::path> answer;
    AttachOutcome expected;
    std::map<std::string, Bytes> files;  // the document's embedded files afterwards, by PDF key
  };
  const std::vector<Row> rows{
      {"attached", source.path(), true, {minutes.path()},
       {{"Attach File"}, true, "Attached minutes.txt", std::nullopt},
       {{"minutes.txt", bytes_of("minutes of the meeting")}}},
      {"odd name", source.path(), true, {odd},
       {{"Attach File"}, true, "Attached r\uFFFDsum\uFFFD.txt", std::nullopt},
       {{quorsel_core::textstr::encode("r\uFFFDsum\uFFFD.txt"), bytes_of("cv")}}},
      {"cancelled", source.path(), true, {}, {{"Attach File"}, false, std::nullopt, std::nullopt}, {}},
      {"unreadable", source.path(), true, {missing}, {{"Attach File"}, false, std::nullopt, unreadable}, {}},
      {"annotating only", level3.path(), true, {minutes.path()},
       {{"Attach File"}, false, "Commenting is not allowed because the document is certified.", std::nullopt}, {}},
      {"no active tab", source.path(), false, {minutes.path()}, {}, {}},
  };
  for (const Row& r : rows) {
    AppHarness h;
    NoWindows windows;
    h.app.open_path(r.document);
    ASSERT_EQ(h.app.tabs.size(), 1u) << r.name;
    if (!r.tab_active) h.app.active = 1;
    h.dialogs.open_answers.push_back(r.answer);
    const auto cmd = catalog::core_cmd("tools.attach");
    ASSERT_TRUE(cmd) << r.name;
    commands::run(h.app, windows, *cmd);
    EXPECT_EQ(outcome_of(h), r.expected) << r.name;
    EXPECT_EQ(document_files(*h.app.tabs[0].doc), r.files) << r.name;
  }
}

}  // namespace
