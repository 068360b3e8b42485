// Protect Using Password and Remove Security over small generated documents: the window's
// rules, the results as other readers see them (qpdf, mutool, pdftotext), files that qpdf
// encrypted, the owner's rights and Undo.

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "app/document/tabs/app.h"
#include "app/document/tabs/tab.h"
#include "app/protect/password/password.h"
#include "core/document/document.h"
#include "core/document/security.h"
#include "fakes.h"
#include "headless_gui.h"
#include "pdf_fixture.h"

namespace premium_tests {

using namespace tirven;
namespace fixture = quorsel_core::testing;
using quorsel_core::document::Document;

constexpr const char* kText = "Quarterly figures";

std::vector<std::uint8_t> text_pdf() { return fixture::text_pages({kText}).bytes(); }

struct PremiumRig {
  fakes::AppHarness h;
  explicit PremiumRig(const std::vector<std::uint8_t>& bytes, std::optional<std::string> password = {}) {
    auto doc = Document::from_bytes(bytes, std::move(password));
    EXPECT_TRUE(doc.has_value());
    h.app.tabs.emplace_back(std::move(*doc), h.app.prefs);
    h.app.active = 0;
  }
  app::QuorselApp& app() { return h.app; }
  tab::Tab& tab() { return *h.app.active_tab(); }
  std::vector<std::uint8_t> bytes() { return tab().doc->data()->to_vector(); }
  std::string status() { return h.app.status.text.value_or(""); }
  std::string error() { return h.app.dialogs.error.value_or(""); }
  password::PremiumState& st() { return password::state(h.app); }
};

password::ProtectDialog dialog(std::string open, std::string owner, bool restrict, bool print = false,
                              bool copy = false, bool changes = false, bool comments = false) {
  password::ProtectDialog d;
  d.open_password.text = open;
  d.confirm.text = std::move(open);
  d.permissions_password.text = std::move(owner);
  d.restrict = restrict;
  d.allow_print = print;
  d.allow_copy = copy;
  d.allow_changes = changes;
  d.allow_comments = comments;
  return d;
}

// What the peers say about a file.
std::string show_encryption(const fixture::TempFile& f, const std::string& password) {
  return fixture::program_output({"qpdf", "--show-encryption", "--password=" + password, f.path().string()})
      .value_or("(qpdf failed)");
}
std::string pdftotext(const fixture::TempFile& f, const std::string& password) {
  return fixture::program_output({"pdftotext", "-q", "-upw", password, f.path().string(), "-"}).value_or("");
}
std::string mutool_text(const fixture::TempFile& f, const std::string& password) {
  return fixture::program_output({"mutool", "draw", "-q", "-F", "txt", "-p", password, "-o", "-", f.path().string()})
      .value_or("");
}
bool peers_present() {
  return fixture::have_program("qpdf") && fixture::have_program("pdftotext") && fixture::have_program("mutool");
}

TEST(ProtectWindow, PermissionValue) {
  struct Case {
    password::ProtectDialog d;
    std::uint32_t p;
  };
  Case cases[] = {
      {dialog("u", "", false, true, true), 0xFFFFFFFFu},
      {dialog("", "o", true), 0xFFFFF2C0u},
      {dialog("", "o", true, true), 0xFFFFFAC4u},
      {dialog("", "o", true, false, true), 0xFFFFF2D0u},
      {dialog("", "o", true, false, false, true), 0xFFFFF6C8u},
      {dialog("", "o", true, false, false, false, true), 0xFFFFF3E0u},
      {dialog("", "o", true, true, true, true, true), 0xFFFFFFFCu},
  };
  for (const Case& c : cases)
    EXPECT_EQ(static_cast<std::uint32_t>(c.d.permissions()), c.p) << std::hex << c.p;
}

TEST(ProtectWindow, ApplyAndMismatchRules) {
  struct Case {
    const char* what;
    const char* open;
    const char* confirm;
    const char* owner;
    bool restrict;
    bool apply;
    bool mismatch;
  };
  const Case cases[] = {
      {"empty form", "", "", "", false, false, false},
      {"open only", "s", "s", "", false, true, false},
      {"confirm still empty", "s", "", "", false, false, false},
      {"confirm typed, differs", "s", "x", "", false, false, true},
      {"restrict without a permissions password", "", "", "", true, false, false},
      {"restrictions only", "", "", "o", true, true, false},
      {"both", "s", "s", "o", true, true, false},
      {"permissions password equals the open one", "s", "s", "s", true, false, false},
      {"hidden permissions password equals the open one", "s", "s", "s", false, false, false},
      {"hidden permissions password differs", "s", "s", "o", false, true, false},
  };
  for (const Case& c : cases) {
    password::ProtectDialog d;
    d.open_password.text = c.open;
    d.confirm.text = c.confirm;
    d.permissions_password.text = c.owner;
    d.restrict = c.restrict;
    EXPECT_EQ(d.can_apply(), c.apply) << c.what;
    EXPECT_EQ(d.mismatch_shown(), c.mismatch) << c.what;
  }
}

TEST(ProtectWindow, OwnerPasswordForms) {
  using V = std::vector<std::string>;
  using quorsel_core::document::password_forms;
  EXPECT_EQ(password_forms("0wner", 4), V{"0wner"});
  EXPECT_EQ(password_forms("\u00d6wner", 4), (V{"\xd6wner", "\u00d6wner"}));
  EXPECT_EQ(password_forms("\u00d6wner", 2), (V{"\xd6wner", "\u00d6wner"}));
  // Revisions 5 and 6 take the UTF-8 as typed.
  EXPECT_EQ(password_forms("\u00d6wner", 6), V{"\u00d6wner"});
  // Cyrillic has no PDFDocEncoding bytes, nor has invalid UTF-8: only the bytes as typed.
  EXPECT_EQ(password_forms("\u043f\u0430\u0440\u043e\u043b\u044c", 3), V{"\u043f\u0430\u0440\u043e\u043b\u044c"});
  EXPECT_EQ(password_forms("a\xff", 3), V{"a\xff"});
}

// Each result read by the peers: the check passes without warnings with the password to open,
// the owner password shows revision 6 with the window's P and what it allows, and the text
// comes out.
TEST(ProtectUsingPassword, PeersReadTheResult) {
  if (!peers_present()) GTEST_SKIP() << "qpdf, pdftotext and mutool are needed";
  struct Case {
    const char* what;
    password::ProtectDialog d;
    const char* p;
    std::vector<std::string> lines;
  };
  const std::string grusse = "Gr\u00fc\u00dfe", parol = "\u043f\u0430\u0440\u043e\u043b\u044c";
  Case cases[] = {
      {"open password only", dialog("s3cret", "", false), "P = -1",
       {"print high resolution: allowed", "modify other: allowed", "extract for any purpose: allowed"}},
      {"printing", dialog("", "0wner", true, true), "P = -1340",
       {"print high resolution: allowed", "extract for any purpose: not allowed", "modify other: not allowed",
        "modify annotations: not allowed"}},
      {"copying", dialog("", "0wner", true, false, true), "P = -3376",
       {"print low resolution: not allowed", "extract for any purpose: allowed", "modify other: not allowed"}},
      {"changes", dialog("", "0wner", true, false, false, true), "P = -2360",
       {"modify document assembly: allowed", "modify other: allowed", "modify annotations: not allowed",
        "print low resolution: not allowed"}},
      {"comments", dialog("", "0wner", true, false, false, false, true), "P = -3104",
       {"modify annotations: allowed", "modify forms: allowed", "modify other: not allowed",
        "extract for any purpose: not allowed"}},
      {"all four", dialog("", "0wner", true, true, true, true, true), "P = -4",
       {"print high resolution: allowed", "modify anything: allowed", "extract for any purpose: allowed"}},
      {"both passwords", dialog("s3cret", "0wner", true, true), "P = -1340", {"modify other: not allowed"}},
      {"German", dialog(grusse, grusse + "!", true, true), "P = -1340", {"modify other: not allowed"}},
      {"Cyrillic", dialog(parol, parol + "2", true), "P = -3392", {"print low resolution: not allowed"}},
  };
  for (const Case& c : cases) {
    PremiumRig rig(text_pdf());
    password::apply_protect(rig.app(), c.d);
    ASSERT_EQ(rig.status(), password::kApplied) << c.what << ": " << rig.error();
    fixture::TempFile f;
    f.write(rig.bytes());
    const std::string user = c.d.open_password.text;
    const std::string owner = c.d.permissions_password.text;
    EXPECT_EQ(fixture::qpdf_check(rig.bytes(), user), 0) << c.what;
    const std::string shown = show_encryption(f, owner.empty() ? user : owner);
    EXPECT_NE(shown.find("R = 6\n"), std::string::npos) << c.what << shown;
    EXPECT_NE(shown.find(std::string(c.p) + "\n"), std::string::npos) << c.what << shown;
    for (const std::string& line : c.lines) EXPECT_NE(shown.find(line + "\n"), std::string::npos) << c.what << line;
    if (!owner.empty()) {
      EXPECT_NE(shown.find("Supplied password is owner password"), std::string::npos) << c.what;
    }
    EXPECT_NE(pdftotext(f, user).find(kText), std::string::npos) << c.what;
    EXPECT_NE(mutool_text(f, user).find(kText), std::string::npos) << c.what;
    EXPECT_EQ(fixture::run_program({"qpdf", "--requires-password", f.path().string()}), user.empty() ? 3 : 0)
        << c.what;
    // The tab reads the result with the password it was protected with.
    EXPECT_TRUE(quorsel_core::document::security(*rig.tab().doc).encrypted) << c.what;
    EXPECT_EQ(rig.tab().doc->password(), user.empty() ? owner : user) << c.what;
  }
}

// Files qpdf encrypted, restricted, with ASCII and non-ASCII owner passwords: they open with
// the user password, Remove Security refuses it and a wrong one, takes the owner password and
// leaves the text as it was; Protect over them writes revision 6.
TEST(RemoveSecurity, PeerFilesNeedTheirOwnerPassword) {
  if (!peers_present()) GTEST_SKIP() << "qpdf, pdftotext and mutool are needed";
  const auto plain = text_pdf();
  fixture::TempFile input;
  input.write(plain);
  const std::string original_text = pdftotext(input, "");
  ASSERT_NE(original_text.find(kText), std::string::npos);
  struct Case {
    const char* what;
    std::vector<std::string> args;
    std::string user;
    std::string owner;
  };
  const std::string owner8 = "\u00d6wner";
  const Case cases[] = {
      {"R4 AES-128", {"--encrypt", "us3r", "0wner", "128", "--use-aes=y", "--modify=none", "--"}, "us3r", "0wner"},
      {"R4 AES-128, non-ASCII", {"--encrypt", "us3r", owner8, "128", "--use-aes=y", "--print=none", "--"}, "us3r", owner8},
      {"R3 RC4", {"--allow-weak-crypto", "--encrypt", "us3r", "0wner", "128", "--use-aes=n", "--modify=none", "--"},
       "us3r", "0wner"},
      {"R3 RC4, non-ASCII", {"--allow-weak-crypto", "--encrypt", "\u00fcser", owner8, "128", "--use-aes=n", "--extract=n", "--"},
       "\u00fcser", owner8},
      {"R6", {"--encrypt", "us3r", "0wner", "256", "--modify=none", "--"}, "us3r", "0wner"},
      {"R6, non-ASCII", {"--encrypt", "\u043f\u0430\u0440\u043e\u043b\u044c", owner8, "256", "--print=none", "--"},
       "\u043f\u0430\u0440\u043e\u043b\u044c", owner8},
  };
  for (const Case& c : cases) {
    const auto encrypted = fixture::qpdf_transform(plain, c.args);
    ASSERT_FALSE(encrypted.empty()) << c.what;
    PremiumRig rig(encrypted, c.user);
    password::remove_security(rig.app());
    ASSERT_TRUE(rig.st().owner_prompt.has_value()) << c.what;
    rig.st().owner_prompt.reset();
    for (const std::string& wrong : {c.user, std::string("wrong")}) {
      rig.app().dialogs.error.reset();
      password::answer_owner(rig.app(), wrong);
      EXPECT_EQ(rig.error(), password::kWrongOwner) << c.what << " " << wrong;
      EXPECT_EQ(rig.bytes(), encrypted) << c.what;
    }
    rig.app().dialogs.error.reset();
    password::answer_owner(rig.app(), c.owner);
    ASSERT_EQ(rig.status(), password::kRemoved) << c.what << ": " << rig.error();
    fixture::TempFile out;
    out.write(rig.bytes());
    EXPECT_NE(show_encryption(out, "").find("File is not encrypted"), std::string::npos) << c.what;
    EXPECT_EQ(pdftotext(out, ""), original_text) << c.what;

    // Opened with the owner password, Protect may run and gives revision 6.
    PremiumRig owned(encrypted, c.owner);
    password::protect_command(owned.app());
    ASSERT_TRUE(owned.st().protect_dialog.has_value()) << c.what << ": " << owned.error();
    password::apply_protect(owned.app(), dialog("n3w", "", false));
    fixture::TempFile again;
    again.write(owned.bytes());
    EXPECT_NE(show_encryption(again, "n3w").find("R = 6\n"), std::string::npos) << c.what;
  }
}

// Changing security needs the owner: the window refuses without it, Remove Security removes at
// once with it and asks for the permissions password without it.
TEST(ChangingSecurity, OwnerRightsDecide) {
  if (!fixture::have_program("qpdf")) GTEST_SKIP() << "qpdf is not installed";
  const auto plain = text_pdf();
  const auto forbidding = fixture::qpdf_transform(plain, {"--encrypt", "", "0wner", "256", "--modify=none", "--"});
  const auto open_all = fixture::qpdf_transform(plain, {"--encrypt", "us3r", "0wner", "256", "--"});
  ASSERT_FALSE(forbidding.empty());
  ASSERT_FALSE(open_all.empty());
  {
    PremiumRig rig(forbidding);
    password::protect_command(rig.app());
    EXPECT_EQ(rig.error(), password::kNoChangeSecurity);
    EXPECT_FALSE(rig.st().protect_dialog.has_value());
    // Being allowed to edit comments or print is not enough: the prompt asks for the owner.
    password::remove_security(rig.app());
    EXPECT_TRUE(rig.st().owner_prompt.has_value());
    EXPECT_EQ(rig.bytes(), forbidding);
  }
  {
    PremiumRig rig(forbidding, "0wner");
    password::remove_security(rig.app());
    EXPECT_FALSE(rig.st().owner_prompt.has_value());
    EXPECT_EQ(rig.status(), password::kRemoved);
    EXPECT_FALSE(quorsel_core::document::security(*rig.tab().doc).encrypted);
  }
  {
    // A password to open and no restrictions: removed without a prompt.
    PremiumRig rig(open_all, "us3r");
    password::remove_security(rig.app());
    EXPECT_FALSE(rig.st().owner_prompt.has_value());
    EXPECT_EQ(rig.status(), password::kRemoved);
  }
  {
    PremiumRig rig(plain);
    password::remove_security(rig.app());
    EXPECT_EQ(rig.status(), password::kNoSecurity);
    EXPECT_EQ(rig.bytes(), plain);
  }
}

// Undo brings back the bytes as they were, encrypted or not, and they open again with their
// own password.
TEST(ChangingSecurity, UndoRestoresTheBytes) {
  const auto plain = text_pdf();
  PremiumRig rig(plain);
  password::apply_protect(rig.app(), dialog("s3cret", "0wner", true));
  const auto protected_bytes = rig.bytes();
  ASSERT_NE(protected_bytes, plain);
  rig.tab().undo();
  EXPECT_EQ(rig.bytes(), plain);
  rig.tab().redo();
  EXPECT_EQ(rig.bytes(), protected_bytes);
  EXPECT_EQ(rig.tab().doc->password(), "s3cret");
  // Remove Security needs the owner: the tab opened with the password to open asks for it.
  password::remove_security(rig.app());
  ASSERT_TRUE(rig.st().owner_prompt.has_value());
  rig.st().owner_prompt.reset();
  password::answer_owner(rig.app(), "0wner");
  ASSERT_EQ(rig.status(), password::kRemoved);
  EXPECT_FALSE(quorsel_core::document::security(*rig.tab().doc).encrypted);
  rig.tab().undo();
  EXPECT_EQ(rig.bytes(), protected_bytes);
  EXPECT_TRUE(quorsel_core::document::security(*rig.tab().doc).encrypted);
  EXPECT_EQ(rig.tab().doc->page_count(), 1u);
}

// The window itself: closed without change by its close button, Apply disabled until the form
// agrees, the one-shot request pressing it, and the owner prompt's Enter.
TEST(ProtectWindow, DrawnWindowAppliesAndPromptAnswers) {
  tirven::testing::HeadlessGui gui;
  const auto plain = text_pdf();
  PremiumRig rig(plain);
  auto draw = [&] { password::dialogs(rig.app()); };
  password::protect_command(rig.app());
  ASSERT_TRUE(rig.st().protect_dialog.has_value());
  for (int i = 0; i < 3; ++i) gui.frame(draw);
  ASSERT_TRUE(gui.shows("Password"));
  ASSERT_TRUE(gui.shows("Apply"));
  EXPECT_FALSE(gui.shows("Permissions password"));
  rig.st().protect_dialog->open_password.text = "s3cret";
  rig.st().protect_dialog->confirm.text = "s3cre";
  gui.frame(draw);
  EXPECT_TRUE(gui.shows("The passwords do not match."));
  rig.app().ext_ok = true;
  gui.frame(draw);
  EXPECT_TRUE(rig.st().protect_dialog.has_value()) << "Apply is disabled while the passwords differ";
  rig.st().protect_dialog->confirm.text = "s3cret";
  rig.st().protect_dialog->restrict = true;
  gui.frame(draw);
  EXPECT_TRUE(gui.shows("Permissions password"));
  EXPECT_TRUE(gui.shows("Enter a permissions password to restrict editing."));
  rig.st().protect_dialog->permissions_password.text = "0wner";
  rig.st().protect_dialog->allow_print = true;
  gui.frame(draw);
  // Typed passwords never reach the accessibility tree.
  const std::string dump = app_a11y::dump_text(app_a11y::A11yPlugin::of(gui.context())->last_tree());
  EXPECT_NE(dump.find("Permissions password"), std::string::npos);
  EXPECT_EQ(dump.find("s3cret"), std::string::npos);
  EXPECT_EQ(dump.find("0wner"), std::string::npos);
  ASSERT_TRUE(gui.click("Apply", draw));
  EXPECT_FALSE(rig.st().protect_dialog.has_value());
  ASSERT_EQ(rig.status(), password::kApplied);
  EXPECT_EQ(quorsel_core::document::security(*rig.tab().doc).permissions.print, true);
  EXPECT_EQ(quorsel_core::document::security(*rig.tab().doc).permissions.modify, false);

  password::remove_security(rig.app());
  ASSERT_TRUE(rig.st().owner_prompt.has_value());
  gui.frame(draw);
  gui.frame(draw);
  EXPECT_TRUE(gui.shows("Cancel"));
  // Typed into the field, which holds the keyboard focus, and answered with Enter.
  ImGui::GetIO().KeyMap[ImGuiKey_Enter] = tirven::testing::kEnter;
  ImGui::GetIO().AddInputCharactersUTF8("0wner");
  gui.frame(draw);
  EXPECT_EQ(rig.st().owner_prompt->text, "0wner");
  gui.press_key(tirven::testing::kEnter, draw);
  EXPECT_FALSE(rig.st().owner_prompt.has_value());
  EXPECT_EQ(rig.error(), "");
  EXPECT_EQ(rig.status(), password::kRemoved);
}

}  // namespace premium_tests
