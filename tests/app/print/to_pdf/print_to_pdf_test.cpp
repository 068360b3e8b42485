#include "app/print/to_pdf/print_to_pdf.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "app/protect/policies/policies.h"
#include "core/document/document.h"
#include "core/document/properties.h"
#include "core/document/security.h"
#include "app/shell/commands/ext.h"
#include "app/document/tabs/app.h"
#include "fakes.h"
#include "headless_gui.h"
#include "pdf_fixture.h"
#include "app/shell/commands/rows.h"

namespace p2p_test {

namespace p2p = tirven::print_to_pdf;
namespace store = tirven::protect::store;
namespace fs = std::filesystem;
using quorsel_core::crypt::SecretBytes;
using quorsel_core::testing::ScopedEnv;
using quorsel_core::testing::TempFile;

SecretBytes secret(std::string_view s) {
  return SecretBytes(std::span(reinterpret_cast<const std::uint8_t*>(s.data()), s.size()));
}

class P2pKeeper : public store::Keeper {
 public:
  std::map<std::pair<std::string, store::Role>, std::vector<std::uint8_t>> entries;
  std::expected<std::optional<SecretBytes>, std::string> find(std::string_view id, store::Role role) override {
    const auto it = entries.find({std::string(id), role});
    if (it == entries.end()) return std::optional<SecretBytes>{};
    return std::optional<SecretBytes>(SecretBytes(std::span<const std::uint8_t>(it->second)));
  }
  std::expected<void, std::string> put(std::string_view id, store::Role role, const SecretBytes& p) override {
    entries[{std::string(id), role}].assign(p.view().begin(), p.view().end());
    return {};
  }
  std::expected<void, std::string> remove(std::string_view id, store::Role role) override {
    entries.erase({std::string(id), role});
    return {};
  }
  std::expected<std::vector<std::string>, std::string> ids() override {
    std::vector<std::string> out;
    for (const auto& [key, _] : entries) out.push_back(key.first);
    return out;
  }
};

std::string describe(const p2p::Settings& s) {
  std::string out(p2p::preset_name(s.preset));
  if (std::holds_alternative<p2p::TargetPrompt>(s.target)) out += " prompt";
  if (std::holds_alternative<p2p::TargetDocuments>(s.target)) out += " documents";
  if (const auto* f = std::get_if<p2p::TargetFolder>(&s.target)) out += " folder:" + f->folder.string();
  out += s.if_exists == p2p::IfExists::Overwrite ? " overwrite" : s.if_exists == p2p::IfExists::Prompt ? " ask" : " number";
  out += s.open_after ? " open" : " stay";
  out += " [" + s.watermark + "|" + s.header + "|" + s.footer + "|" + s.security_policy + "]";
  return out;
}

TEST(PrintToPdfSettings, ReadsStrictlyWithDefaultsForMissingKeys) {
  const std::string defaults = "Standard prompt number open [|||]";
  const struct {
    const char* text;
    std::optional<std::string> read;  // none: the file does not read
  } cases[] = {
      {"{}", defaults},
      {R"({"preset": "PdfA2b"})", "PdfA2b prompt number open [|||]"},
      {R"({"target": {"Folder": "/srv/out"}, "if_exists": "Overwrite"})", "Standard folder:/srv/out overwrite open [|||]"},
      {R"({"target": "Documents", "open_after": false})", "Standard documents number stay [|||]"},
      {R"({"if_exists": "Prompt"})", "Standard prompt ask open [|||]"},
      {R"({"watermark": " COPY ", "header": " <<date>>", "footer": "f", "security_policy": "Office", "colour": 3})",
       "Standard prompt number open [ COPY | <<date>>|f|Office]"},
      {R"({"target": "Folder"})", std::nullopt},
      {R"({"target": {"Folder": "/a", "Other": 1}})", std::nullopt},
      {R"({"target": {"Folder": 7}})", std::nullopt},
      {R"({"open_after": "true"})", std::nullopt},
      {R"({"preset": "Best"})", std::nullopt},
      {R"({"preset": "Standard", "preset": "Standard"})", std::nullopt},
      {R"({"watermark": "a"} x)", std::nullopt},
      {R"({"watermark": "a",})", std::nullopt},
      {R"(["Standard"])", std::nullopt},
  };
  for (const auto& c : cases) {
    const auto read = p2p::parse_settings(c.text);
    if (c.read) {
      ASSERT_TRUE(read.has_value()) << c.text << ": " << read.error().text();
      EXPECT_EQ(describe(*read), *c.read) << c.text;
    } else {
      EXPECT_FALSE(read.has_value()) << c.text << " read as " << describe(*read);
    }
  }
}

TEST(PrintToPdfSettings, LoadFallsBackToTheDefaultsAsAWhole) {
  TempFile prefs("prefs.json");
  ScopedEnv env{"QUORSEL_PREFS", prefs.path().string().c_str()};
  EXPECT_EQ(p2p::load(), p2p::Settings{});  // no file
  quorsel_core::testing::write_text(prefs.folder() / "print-to-pdf.json", R"({"preset": "HighQuality"})");
  EXPECT_EQ(p2p::load().preset, p2p::Preset::HighQuality);
  // One bad value spoils every field, the good preset included.
  quorsel_core::testing::write_text(prefs.folder() / "print-to-pdf.json", R"({"preset": "HighQuality", "open_after": 1})");
  EXPECT_EQ(p2p::load(), p2p::Settings{});
}

TEST(PrintToPdfSettings, WritesTheEightKeysInOrderAndReadsBack) {
  p2p::Settings s;
  s.preset = p2p::Preset::SmallestFileSize;
  s.target = p2p::TargetFolder{"/home/a/Printed \"PDF\""};
  s.if_exists = p2p::IfExists::Overwrite;
  s.open_after = false;
  s.watermark = " COPY ";
  s.header = "<<date>>";
  s.footer = "Page <<page>> of <<pages>>";
  s.security_policy = "Office";
  const auto text = p2p::write_settings(s);
  ASSERT_TRUE(text.has_value()) << text.error();
  EXPECT_EQ(*text,
            "{\n"
            "  \"preset\": \"SmallestFileSize\",\n"
            "  \"target\": {\n"
            "    \"Folder\": \"/home/a/Printed \\\"PDF\\\"\"\n"
            "  },\n"
            "  \"if_exists\": \"Overwrite\",\n"
            "  \"open_after\": false,\n"
            "  \"watermark\": \" COPY \",\n"
            "  \"header\": \"<<date>>\",\n"
            "  \"footer\": \"Page <<page>> of <<pages>>\",\n"
            "  \"security_policy\": \"Office\"\n"
            "}");
  const auto back = p2p::parse_settings(*text);
  ASSERT_TRUE(back.has_value());
  EXPECT_EQ(*back, s);
  s.target = p2p::TargetFolder{std::string("/tmp/\xff")};
  EXPECT_FALSE(p2p::write_settings(s).has_value());
}

TEST(PrintToPdfTitle, ArgumentThenInfoThenFileStemThenPrinted) {
  const struct {
    std::optional<std::string> argument;
    const char* info;
    const char* file;
    const char* title;
  } cases[] = {
      {"  Report  ", "Info", "/tmp/job.pdf", "Report"},
      {"   ", "Quarterly", "/tmp/job.pdf", "Quarterly"},
      {std::nullopt, " ", "/tmp/job.ps.pdf", "job.ps"},
      {"", "", "/tmp/.hidden", ".hidden"},
      {"", "", "/tmp/", "Printed"},
  };
  for (const auto& c : cases) EXPECT_EQ(p2p::choose_title(c.argument, c.info, c.file), c.title) << c.file;
}

TEST(PrintToPdfPaths, NumbersPastTakenNamesOrReplacesAsAsked) {
  TempFile scratch("x");
  const fs::path dir = scratch.folder();
  EXPECT_EQ(p2p::folder_candidate(dir, "Report", p2p::IfExists::Prompt), dir / "Report.pdf");  // free
  quorsel_core::testing::write_text(dir / "Report.pdf", "x");
  quorsel_core::testing::write_text(dir / "Report (2).pdf", "x");
  EXPECT_EQ(p2p::folder_candidate(dir, "Report", p2p::IfExists::NumericSuffix), dir / "Report (3).pdf");
  EXPECT_EQ(p2p::folder_candidate(dir, "Report", p2p::IfExists::Overwrite), dir / "Report.pdf");
  EXPECT_EQ(p2p::folder_candidate(dir, "Report", p2p::IfExists::Prompt), std::nullopt);
}

// The service over a printed three-page file in a scratch settings folder.
class PrintToPdfService : public ::testing::Test {
 protected:
  void SetUp() override {
    store::forget_remembered_passwords();
    printed.write(quorsel_core::testing::text_pages({"one", "two", "three"}).bytes());
    fs::create_directories(out);
  }
  void TearDown() override { store::forget_remembered_passwords(); }
  p2p::Outcome run(const p2p::Settings& s, std::optional<std::string> title = "Report") {
    notes.clear();
    return p2p::handle_with(s, printed.path(), title, dialogs, keeper, notes);
  }
  p2p::Settings to_folder() const {
    p2p::Settings s;
    s.target = p2p::TargetFolder{out};
    return s;
  }
  std::vector<fs::path> files() const {
    std::vector<fs::path> list;
    for (const auto& e : fs::directory_iterator(out)) list.push_back(e.path().filename());
    std::sort(list.begin(), list.end());
    return list;
  }
  void save_policy(store::Policy p) {
    if (p.id.empty()) p.id = store::new_policy_id();
    ASSERT_TRUE(store::save_policies({p}, keeper).has_value());
  }

  TempFile printed{"job.pdf"};
  TempFile prefs{"prefs.json"};
  ScopedEnv prefs_env{"QUORSEL_PREFS", prefs.path().string().c_str()};
  fs::path out = prefs.folder() / "out";
  tirven::fakes::FakeFileDialogs dialogs;
  P2pKeeper keeper;
  std::vector<std::string> notes;
};

TEST_F(PrintToPdfService, WritesATitledFileIntoTheFolderAndNumbersTheNext) {
  auto first = run(to_folder(), "  Report ");
  ASSERT_TRUE(std::holds_alternative<p2p::Written>(first)) << std::get<std::string>(first);
  EXPECT_EQ(std::get<p2p::Written>(first).path, out / "Report.pdf");
  const auto doc = quorsel_core::document::Document::open_with_password(out / "Report.pdf");
  ASSERT_TRUE(doc.has_value());
  EXPECT_EQ(quorsel_core::document::info(*doc).title, "Report");
  EXPECT_EQ(doc->page_count(), 3u);
  auto second = run(to_folder());
  ASSERT_TRUE(std::holds_alternative<p2p::Written>(second));
  EXPECT_EQ(std::get<p2p::Written>(second).path, out / "Report (2).pdf");
  EXPECT_TRUE(dialogs.proposed.empty());
}

TEST_F(PrintToPdfService, AsksWithTheSafeStemAndACancelWritesNothing) {
  auto outcome = run(p2p::Settings{}, "Q3/Q4: plan");
  EXPECT_TRUE(std::holds_alternative<p2p::Cancelled>(outcome));
  EXPECT_EQ(dialogs.proposed, std::vector<std::string>{"Q3_Q4_ plan.pdf"});
  // A taken name with if_exists Prompt asks starting in the folder.
  quorsel_core::testing::write_text(out / "Report.pdf", "old");
  dialogs.save_answers.push_back(out / "Chosen.pdf");
  auto s = to_folder();
  s.if_exists = p2p::IfExists::Prompt;
  auto asked = run(s);
  ASSERT_TRUE(std::holds_alternative<p2p::Written>(asked));
  EXPECT_EQ(dialogs.proposed.back(), (out / "Report.pdf").string());
  EXPECT_EQ(quorsel_core::testing::read_text(out / "Report.pdf"), "old");
  EXPECT_TRUE(fs::exists(out / "Chosen.pdf"));
}

TEST_F(PrintToPdfService, DocumentsFolderAndOverwrite) {
  ScopedEnv home{"HOME", prefs.folder().string().c_str()};
  ScopedEnv xdg{"XDG_CONFIG_HOME", (prefs.folder() / "config").string().c_str()};
  fs::create_directories(prefs.folder() / "config");
  quorsel_core::testing::write_text(prefs.folder() / "config" / "user-dirs.dirs", "XDG_DOCUMENTS_DIR=\"$HOME/out\"\n");
  quorsel_core::testing::write_text(out / "Report.pdf", "old");
  p2p::Settings s;
  s.target = p2p::TargetDocuments{};
  s.if_exists = p2p::IfExists::Overwrite;
  auto outcome = run(s);
  ASSERT_TRUE(std::holds_alternative<p2p::Written>(outcome)) << std::get<std::string>(outcome);
  EXPECT_EQ(std::get<p2p::Written>(outcome).path, out / "Report.pdf");
  EXPECT_NE(quorsel_core::testing::read_text(out / "Report.pdf"), "old");
  EXPECT_EQ(files(), std::vector<fs::path>{"Report.pdf"});
  // Without HOME there is no Documents folder: the name is asked for.
  ScopedEnv no_home{"HOME", nullptr};
  EXPECT_TRUE(std::holds_alternative<p2p::Cancelled>(run(s)));
  EXPECT_EQ(dialogs.proposed, std::vector<std::string>{"Report.pdf"});
}

TEST_F(PrintToPdfService, FailuresWriteNothing) {
  auto missing = to_folder();
  missing.target = p2p::TargetFolder{out / "gone"};
  auto pdfa = to_folder();
  pdfa.preset = p2p::Preset::PdfA1b;
  auto pdfa2 = to_folder();
  pdfa2.preset = p2p::Preset::PdfA2b;
  auto no_policy = to_folder();
  no_policy.security_policy = "Vanished";
  const struct {
    const char* what;
    p2p::Settings settings;
    std::string starts;
  } cases[] = {
      {"missing folder", missing, ""},
      {"PDF/A-1b", pdfa, "This program does not convert to PDF/A."},
      {"PDF/A-2b", pdfa2, "This program does not convert to PDF/A."},
      {"missing policy", no_policy, "The security policy \u201cVanished\u201d no longer exists."},
  };
  for (const auto& c : cases) {
    auto outcome = run(c.settings);
    ASSERT_TRUE(std::holds_alternative<std::string>(outcome)) << c.what;
    const auto& text = std::get<std::string>(outcome);
    EXPECT_FALSE(text.empty()) << c.what;
    EXPECT_TRUE(text.starts_with(c.starts)) << c.what << ": " << text;
    EXPECT_TRUE(files().empty()) << c.what;
    EXPECT_FALSE(fs::exists(out / "gone")) << c.what;
  }
  fs::remove(printed.path());
  auto unread = run(to_folder());
  ASSERT_TRUE(std::holds_alternative<std::string>(unread));
  EXPECT_TRUE(std::get<std::string>(unread).starts_with("The printed document could not be read: "));
}

TEST_F(PrintToPdfService, PoliciesThatCannotBeAppliedFailAndNothingWeakerIsWritten) {
  store::Policy cert{"Recipients", "", store::CertificateMethod{}, true, ""};
  store::PasswordMethod unsaved;
  unsaved.require_open = true;
  store::Policy no_password{"Unsaved", "", unsaved, true, ""};
  cert.id = store::new_policy_id();
  no_password.id = store::new_policy_id();
  ASSERT_TRUE(store::save_policies({cert, no_password}, keeper).has_value());
  const struct {
    const char* name;
    const char* error;
  } cases[] = {
      {"Recipients", "Certificate security policies are applied from Protect; the PDF was not protected."},
      {"Unsaved", "The security policy \u201cUnsaved\u201d has no saved password, so the PDF was not protected."},
  };
  for (const auto& c : cases) {
    auto s = to_folder();
    s.security_policy = c.name;
    auto outcome = run(s);
    ASSERT_TRUE(std::holds_alternative<std::string>(outcome)) << c.name;
    EXPECT_EQ(std::get<std::string>(outcome), c.error);
    EXPECT_TRUE(files().empty()) << c.name;
  }
}

TEST_F(PrintToPdfService, PasswordPoliciesEncryptWithTheirPasswordsAndPermissions) {
  const auto method = [](bool restrict, std::optional<std::string> permissions) {
    store::PasswordMethod m;
    m.require_open = true;
    m.open_password = secret("open-pw");
    m.restrict = restrict;
    if (permissions) m.permissions_password = secret(*permissions);
    m.perms.copy = false;
    m.perms.modify = false;
    return m;
  };
  const struct {
    const char* name;
    store::PasswordMethod method;
    const char* owner_password;  // what opens the file as its owner
    bool open_is_owner;
    std::int32_t p;
    std::vector<std::string> notes;
  } cases[] = {
      // Restrictions without a permissions password: a random one, so the open password
      // cannot lift them.
      {"Office", method(true, std::nullopt), nullptr, false, method(true, {}).perms.bits(),
       {"The restrictions of \u201cOffice\u201d use a random permissions password."}},
      {"Keyed", method(true, "perm-pw"), "perm-pw", false, method(true, {}).perms.bits(), {}},
      // No restrictions: every permission, the open password serving for both.
      {"Open", method(false, std::nullopt), "open-pw", true, store::Perms{}.bits(), {}},
  };
  std::vector<store::Policy> list;
  for (const auto& c : cases) list.push_back({c.name, "", c.method, true, store::new_policy_id()});
  ASSERT_TRUE(store::save_policies(list, keeper).has_value());
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto s = to_folder();
    s.security_policy = c.name;
    auto outcome = run(s, c.name);
    ASSERT_TRUE(std::holds_alternative<p2p::Written>(outcome)) << std::get<std::string>(outcome);
    EXPECT_EQ(notes, c.notes);
    const auto bytes = quorsel_core::testing::read_file(std::get<p2p::Written>(outcome).path);
    EXPECT_FALSE(quorsel_core::document::Document::from_bytes(bytes).has_value());
    const auto doc = quorsel_core::document::Document::from_bytes(bytes, std::string("open-pw"));
    ASSERT_TRUE(doc.has_value());
    EXPECT_EQ(doc->page_count(), 3u);
    EXPECT_EQ(quorsel_core::document::opened_as_owner(*doc), c.open_is_owner);
    EXPECT_EQ(quorsel_core::document::p_value(*doc), c.p);
    if (c.owner_password) {
      const auto owner = quorsel_core::document::Document::from_bytes(bytes, std::string(c.owner_password));
      ASSERT_TRUE(owner.has_value());
      EXPECT_TRUE(quorsel_core::document::opened_as_owner(*owner));
    }
  }
}

TEST(PrintToPdfEntry, ScriptQuotesTheExecutablePath) {
  EXPECT_EQ(p2p::entry_text("/opt/it's/tirven"),
            "#!/bin/sh\n"
            "# Installed by Tirven: \u201cSave as Tirven PDF\u201d in the print dialog's PDF menu.\n"
            "# The print system passes the title, the print options and the PDF file.\n"
            "exec '/opt/it'\\''s/tirven' --print-to-pdf \"$3\" --title \"$1\"\n");
}

TEST(PrintToPdfEntry, InstallDetectAndRemoveUnderTheServicesFolder) {
  TempFile scratch("x");
  {
    ScopedEnv none{"QUORSEL_PDF_SERVICES_DIR", nullptr};
    // HOME's "Library/PDF Services" is a macOS folder that nothing reads here: never used.
    ScopedEnv home{"HOME", scratch.folder().string().c_str()};
    const fs::path mac = scratch.folder() / "Library" / "PDF Services";
    fs::create_directories(mac);
    EXPECT_EQ(p2p::services_dir(), std::nullopt);
    const auto refused = p2p::install();
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error(), "The print dialog entry is available on macOS.");
    quorsel_core::testing::write_text(mac / "Save as Tirven PDF", "#!/bin/sh\n", 0755);
    EXPECT_EQ(p2p::installed(), std::nullopt);
    fs::remove(mac / "Save as Tirven PDF");
    EXPECT_TRUE(fs::is_empty(mac));
  }
  const fs::path dir = scratch.folder() / "deep" / "services";
  ScopedEnv env{"QUORSEL_PDF_SERVICES_DIR", dir.string().c_str()};
  EXPECT_EQ(p2p::installed(), std::nullopt);
  const auto entry = p2p::install();
  ASSERT_TRUE(entry.has_value()) << entry.error();
  EXPECT_EQ(*entry, dir / "Save as Tirven PDF");
  EXPECT_EQ(p2p::installed(), *entry);
  struct stat st {};
  ASSERT_EQ(::stat(entry->c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0755u);
  EXPECT_NE(quorsel_core::testing::read_text(*entry).find("--print-to-pdf \"$3\" --title \"$1\"\n"), std::string::npos);
  fs::remove(*entry);
  EXPECT_EQ(p2p::installed(), std::nullopt);
}

// The settings window in a window-less context over a scratch settings folder.
class PrintToPdfWindow : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(tirven::ext::run_row(p2p::module_rows(), h.app, "create.print_to_pdf")); }
  void frame() {
    gui.frame([&] { p2p::frame(h.app); });
  }
  void settle() {
    for (int i = 0; i < 3; ++i) frame();
  }
  bool click(std::string_view label) {
    return gui.click(label, [&] { p2p::frame(h.app); });
  }
  p2p::State& st() { return tirven::ext::state<p2p::State>(h.app); }
  std::string status() const { return h.app.status.text.value_or(""); }

  TempFile prefs{"prefs.json"};
  ScopedEnv prefs_env{"QUORSEL_PREFS", prefs.path().string().c_str()};
  ScopedEnv services_env{"QUORSEL_PDF_SERVICES_DIR", nullptr};
  tirven::testing::HeadlessGui gui;
  tirven::fakes::AppHarness h;
};

TEST_F(PrintToPdfWindow, OkSavesTheEditedSettingsAndCloses) {
  settle();
  ASSERT_TRUE(gui.shows("Print to PDF Settings"));
  EXPECT_TRUE(gui.shows("The print dialog entry is available on macOS. Elsewhere, print to a PDF file and open it with "
                        "Create > PDF from File."));
  // Prompt hides the collision rule; a folder choice shows it.
  EXPECT_FALSE(gui.shows("Add a number"));
  ASSERT_TRUE(click("Smallest file size (web)"));
  h.dialogs.folder_answers.push_back(prefs.folder() / "out");
  ASSERT_TRUE(click("Choose…"));
  settle();
  ASSERT_TRUE(click("Replace it"));
  // Nothing converts to PDF/A, so no PDF/A preset is offered.
  EXPECT_EQ(gui.find("PDF/A-1b (archiving)"), nullptr);
  EXPECT_EQ(gui.find("PDF/A-2b (archiving)"), nullptr);
  st().editing->footer = "Page <<page>> of <<pages>>";
  h.app.ext_ok = true;
  frame();
  EXPECT_FALSE(st().editing.has_value());
  EXPECT_EQ(status(), "Print to PDF settings saved");
  const auto stored = p2p::load();
  EXPECT_EQ(stored.preset, p2p::Preset::SmallestFileSize);
  EXPECT_EQ(stored.target, p2p::Target(p2p::TargetFolder{prefs.folder() / "out"}));
  EXPECT_EQ(stored.if_exists, p2p::IfExists::Overwrite);
  EXPECT_EQ(stored.footer, "Page <<page>> of <<pages>>");
}

TEST_F(PrintToPdfWindow, FolderRadioWithoutAFolderMeansDocumentsAndCloseDiscards) {
  settle();
  ASSERT_TRUE(click("Folder:"));
  EXPECT_EQ(st().editing->target, p2p::Target(p2p::TargetDocuments{}));
  // A cancelled picker keeps the target.
  ASSERT_TRUE(click("Choose…"));
  EXPECT_EQ(st().editing->target, p2p::Target(p2p::TargetDocuments{}));
  EXPECT_TRUE(gui.shows("Add a number"));
  // The title bar's close button, at its right end.
  const auto* window = gui.find("Print to PDF Settings");
  ASSERT_NE(window, nullptr);
  const float bar = ImGui::GetFontSize() + ImGui::GetStyle().FramePadding.y * 2;
  gui.click_at({window->max.x - ImGui::GetStyle().FramePadding.x - bar / 2, window->min.y + bar / 2},
               [&] { p2p::frame(h.app); });
  EXPECT_FALSE(st().editing.has_value());
  EXPECT_FALSE(st().message.has_value());
  EXPECT_FALSE(fs::exists(prefs.folder() / "print-to-pdf.json"));
  EXPECT_EQ(status(), "");
}

TEST_F(PrintToPdfWindow, AddsAndRemovesTheEntry) {
  const fs::path dir = prefs.folder() / "services";
  ScopedEnv env{"QUORSEL_PDF_SERVICES_DIR", dir.string().c_str()};
  settle();
  ASSERT_TRUE(click("Add “Save as Tirven PDF”"));
  EXPECT_EQ(st().message, "Added " + (dir / "Save as Tirven PDF").string() + ".");
  EXPECT_TRUE(fs::exists(dir / "Save as Tirven PDF"));
  settle();
  EXPECT_TRUE(gui.shows("“Save as Tirven PDF” is in the print dialog's PDF menu."));
  ASSERT_TRUE(click("Remove"));
  EXPECT_EQ(st().message, "Removed from the print dialog.");
  EXPECT_FALSE(fs::exists(dir / "Save as Tirven PDF"));
  settle();
  EXPECT_TRUE(gui.shows("Add “Save as Tirven PDF”"));
}

TEST_F(PrintToPdfWindow, AnUnwritableSettingsFolderClosesWithTheErrorAndKeepsTheFile) {
  // The settings folder is a file's place: it cannot be created.
  quorsel_core::testing::write_text(prefs.folder() / "blocked", "x");
  ScopedEnv blocked{"QUORSEL_PREFS", (prefs.folder() / "blocked" / "prefs.json").string().c_str()};
  settle();
  h.app.ext_ok = true;
  frame();
  EXPECT_FALSE(st().editing.has_value());
  EXPECT_NE(status(), "");
  EXPECT_NE(status(), "Print to PDF settings saved");
  EXPECT_EQ(quorsel_core::testing::read_text(prefs.folder() / "blocked"), "x");
}

TEST_F(PrintToPdfWindow, OffersPasswordPoliciesAndShowsAStoredCertificateOne) {
  P2pKeeper keeper;
  store::PasswordMethod m;
  ASSERT_TRUE(store::save_policies({{"Office", "", m, true, store::new_policy_id()},
                                    {"Recipients", "", store::CertificateMethod{}, true, store::new_policy_id()}},
                                   keeper)
                  .has_value());
  quorsel_core::testing::write_text(prefs.folder() / "print-to-pdf.json", R"({"security_policy": "Recipients"})");
  ASSERT_TRUE(tirven::ext::run_row(p2p::module_rows(), h.app, "create.print_to_pdf"));
  EXPECT_EQ(st().policy_names, std::vector<std::string>{"Office"});
  settle();
  const auto* combo = gui.find("Security");
  ASSERT_NE(combo, nullptr);
  EXPECT_EQ(combo->value, "Recipients");
  EXPECT_EQ(st().editing->security_policy, "Recipients");
}

TEST_F(PrintToPdfWindow, AStoredPdfAPresetIsExplainedAndAnotherCanBeChosen) {
  quorsel_core::testing::write_text(prefs.folder() / "print-to-pdf.json", R"({"preset": "PdfA2b"})");
  ASSERT_TRUE(tirven::ext::run_row(p2p::module_rows(), h.app, "create.print_to_pdf"));
  settle();
  EXPECT_EQ(st().editing->preset, p2p::Preset::PdfA2b);
  EXPECT_TRUE(gui.shows("This program does not convert to PDF/A. Choose another preset in Print to PDF Settings."));
  ASSERT_TRUE(click("Standard (balanced quality and size)"));
  settle();
  EXPECT_EQ(st().editing->preset, p2p::Preset::Standard);
  EXPECT_FALSE(gui.shows("This program does not convert to PDF/A. Choose another preset in Print to PDF Settings."));
}

}  // namespace p2p_test
