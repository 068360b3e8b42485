// The Security Policies window's actions: the editor's checks, policies kept by id, copy and
// delete, and applying either kind of policy.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/shell/commands/rows.h"
#include "app/document/tabs/app.h"
#include "app/protect/password/password.h"
#include "app/protect/certificates/cert.h"
#include "app/protect/policies/policies_ui.h"
#include "app/protect/policies/state.h"
#include "core/document/document.h"
#include "core/document/security.h"
#include "fakes.h"
#include "pdf_fixture.h"

namespace tirven {
namespace {

namespace fixture = quorsel_core::testing;
namespace policies = protect::policies;
namespace store = protect::store;
using quorsel_core::crypt::SecretBytes;
using quorsel_core::document::Document;

class PoliciesMapKeeper : public store::Keeper {
 public:
  std::map<std::pair<std::string, store::Role>, std::vector<std::uint8_t>> entries;
  std::expected<std::optional<SecretBytes>, std::string> find(std::string_view id, store::Role role) override {
    const auto it = entries.find({std::string(id), role});
    if (it == entries.end()) return std::optional<SecretBytes>{};
    return std::optional<SecretBytes>(SecretBytes(std::span<const std::uint8_t>(it->second)));
  }
  std::expected<void, std::string> put(std::string_view id, store::Role role, const SecretBytes& p) override {
    entries[{std::string(id), role}] = {p.view().begin(), p.view().end()};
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

class PoliciesWindow : public ::testing::Test {
 protected:
  void SetUp() override { store::forget_remembered_passwords(); }
  void TearDown() override { store::forget_remembered_passwords(); }
  std::string file() const {
    std::ifstream in(scratch.folder() / "security-policies.json", std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }
  // A new password policy in the editor with these settings.
  policies::PoliciesDialog editing(const std::string& name, bool require_open, bool restrict, bool save,
                                   const std::string& open, const std::string& confirm, const std::string& owner) {
    policies::PoliciesDialog d;
    d.editor = policies::Editor::make(h.app, std::nullopt, policies::new_policy(policies::Kind::Password));
    d.editor->policy.name = name;
    d.editor->require_open = require_open;
    d.editor->restrict = restrict;
    d.editor->save_passwords = save;
    d.editor->open_password.text = open;
    d.editor->confirm.text = confirm;
    d.editor->permissions_password.text = owner;
    return d;
  }
  fixture::TempFile scratch{"x"};
  fixture::ScopedEnv prefs{"QUORSEL_PREFS", scratch.path().string()};
  PoliciesMapKeeper keeper;
  fakes::AppHarness h;
};

TEST_F(PoliciesWindow, EditorChecks) {
  struct Case {
    std::string name;
    bool require_open, restrict, save;
    std::string open, confirm, owner;
    std::optional<std::string> error;
  };
  const Case cases[] = {
      {"   ", true, false, false, "", "", "", "Give the policy a name."},
      {"A", false, false, false, "", "", "", "Require a password to open the document, restrict permissions, or both."},
      {"A", true, false, true, "", "", "", "Enter the password to open the document, or do not save passwords with the policy."},
      {"A", false, true, true, "", "", "", "Enter the permissions password, or do not save passwords with the policy."},
      {"A", true, false, false, "one", "two", "", "The passwords do not match."},
      {"A", true, true, true, "same", "same", "same", "The permissions password must differ from the password to open the document."},
      {"A", true, true, false, "same", "same", "same", std::nullopt},
      {"A", true, false, false, "", "", "", std::nullopt},
  };
  for (const auto& c : cases) {
    auto d = editing(c.name, c.require_open, c.restrict, c.save, c.open, c.confirm, c.owner);
    const bool saved = policies::save_editor(d, keeper);
    EXPECT_EQ(saved, !c.error) << c.error.value_or("accepted");
    if (c.error) {
      ASSERT_TRUE(d.editor);
      EXPECT_EQ(d.editor->error, c.error);
    } else {
      EXPECT_FALSE(d.editor);
      ASSERT_EQ(d.policies.size(), 1u);
      const auto& m = std::get<store::PasswordMethod>(d.policies[0].method);
      EXPECT_FALSE(m.open_password);  // saving passwords was off
      EXPECT_FALSE(m.permissions_password);
    }
  }
  // A certificate policy needs a recipient.
  policies::PoliciesDialog d;
  d.editor = policies::Editor::make(h.app, std::nullopt, policies::new_policy(policies::Kind::Certificate));
  EXPECT_TRUE(d.editor->certificate);
  EXPECT_FALSE(policies::save_editor(d, keeper));
  EXPECT_EQ(d.editor->error, "Add at least one recipient.");
}

TEST_F(PoliciesWindow, SavedPasswordsGoToTheKeeperAndTheFileHasNullAndTheId) {
  auto d = editing("  Office ", true, true, true, "s3cret", "s3cret", "0wner");
  ASSERT_TRUE(policies::save_editor(d, keeper));
  ASSERT_EQ(d.policies.size(), 1u);
  EXPECT_EQ(d.policies[0].name, "Office");
  EXPECT_EQ(d.message, std::nullopt);
  const std::string text = file();
  EXPECT_NE(text.find("\"open_password\": null"), std::string::npos) << text;
  EXPECT_NE(text.find("\"id\": \"" + d.policies[0].id + "\""), std::string::npos) << text;
  EXPECT_EQ(text.find("s3cret"), std::string::npos);
  EXPECT_EQ(keeper.entries.size(), 2u);
  const auto lines = policies::summary(d.policies[0]);
  const std::vector<std::string> expected{"Security method: password, 256-bit AES",
                                          "Password to open: required (saved with the policy)",
                                          "Permissions password: saved with the policy",
                                          "Permissions: Open only", "Metadata: encrypted"};  // Restrict starts with all off
  EXPECT_EQ(lines, expected);
}

// Decision: the editor names its policy by id; a position would name another after a Delete.
TEST_F(PoliciesWindow, EditorSaveFollowsThePolicyIdAcrossDeletes) {
  policies::PoliciesDialog d;
  for (const char* name : {"First", "Second"}) {
    auto p = policies::new_policy(policies::Kind::Password);
    p.name = name;
    d.policies.push_back(std::move(p));
  }
  // Editing Second, then First is deleted: Save replaces Second, now at position 0.
  d.editor = policies::Editor::make(h.app, d.policies[1].id, d.policies[1]);
  d.editor->policy.name = "Second edited";
  d.selected = 0;
  policies::delete_selected(d, keeper);
  ASSERT_EQ(d.policies.size(), 1u);
  ASSERT_TRUE(policies::save_editor(d, keeper));
  ASSERT_EQ(d.policies.size(), 1u);
  EXPECT_EQ(d.policies[0].name, "Second edited");
  // Editing it while it is deleted appends it again.
  d.editor = policies::Editor::make(h.app, d.policies[0].id, d.policies[0]);
  d.selected = 0;
  policies::delete_selected(d, keeper);
  EXPECT_TRUE(d.policies.empty());
  ASSERT_TRUE(policies::save_editor(d, keeper));
  ASSERT_EQ(d.policies.size(), 1u);
  EXPECT_EQ(d.selected, 0u);
  // Copy appends "(copy)" under a new id and selects it.
  policies::copy_selected(d, keeper);
  ASSERT_EQ(d.policies.size(), 2u);
  EXPECT_EQ(d.policies[1].name, "Second edited (copy)");
  EXPECT_NE(d.policies[1].id, d.policies[0].id);
  EXPECT_EQ(d.selected, 1u);
  EXPECT_NE(file().find("Second edited (copy)"), std::string::npos);
}

TEST_F(PoliciesWindow, ApplyingAPasswordPolicy) {
  policies::PoliciesDialog d;
  EXPECT_FALSE(policies::apply(h.app, d));
  EXPECT_EQ(d.message, "Create a policy first.");

  auto doc = Document::from_bytes(fixture::text_pages({"policy text"}).bytes());
  ASSERT_TRUE(doc);
  h.app.tabs.emplace_back(std::move(*doc), h.app.prefs);
  h.app.active = 0;
  auto p = policies::new_policy(policies::Kind::Password);
  p.name = "Office";
  d.policies.push_back(p);
  EXPECT_FALSE(policies::apply(h.app, d));
  EXPECT_EQ(d.message, "Enter the password to open the document.");
  d.open_password.text = "typed-pw";
  ASSERT_TRUE(policies::apply(h.app, d)) << d.message.value_or("");
  EXPECT_EQ(h.app.status.text, "Security policy \u201COffice\u201D applied. Save the document to keep the change.");
  const auto sec = quorsel_core::document::security(*h.app.tabs[0].doc);
  EXPECT_TRUE(sec.encrypted);
  EXPECT_EQ(sec.r, 6);
  EXPECT_TRUE(Document::from_bytes(h.app.tabs[0].doc->data()->to_vector(), std::string("typed-pw")));
  EXPECT_TRUE(h.app.tabs[0].modified);
}

// "Restrict" with a permissions password and nothing else changed restricts what Protect
// Using Password's Restrict does when left as it starts; a choice made in the editor is what
// the document gets.
TEST_F(PoliciesWindow, RestrictStartsAsProtectUsingPasswordDoesAndIsApplied) {
  password::ProtectDialog protect;
  protect.restrict = true;
  struct Case {
    const char* what;
    void (*choose)(store::Perms&);
    std::int32_t expected_p;
  };
  const Case cases[] = {
      {"nothing changed", [](store::Perms&) {}, protect.permissions()},
      {"printing allowed", [](store::Perms& p) { p.print = p.print_high = true; },
       [] {
         password::ProtectDialog d;
         d.restrict = true;
         d.allow_print = true;
         return d.permissions();
       }()},
  };
  for (const Case& c : cases) {
    auto d = editing("Office", false, true, false, "", "", "");
    c.choose(d.editor->perms);
    ASSERT_TRUE(policies::save_editor(d, keeper)) << c.what;
    h.app.tabs.clear();
    auto doc = Document::from_bytes(fixture::text_pages({"policy text"}).bytes());
    ASSERT_TRUE(doc);
    h.app.tabs.emplace_back(std::move(*doc), h.app.prefs);
    h.app.active = 0;
    d.selected = 0;
    d.permissions_password.text = "0wner";  // asked when applied
    ASSERT_TRUE(policies::apply(h.app, d)) << c.what << ": " << d.message.value_or("");
    EXPECT_EQ(quorsel_core::document::p_value(*h.app.tabs[0].doc), c.expected_p) << c.what;
    const auto perms = quorsel_core::document::permissions(*h.app.tabs[0].doc);
    EXPECT_FALSE(perms.modify) << c.what;
    EXPECT_FALSE(perms.copy) << c.what;
    EXPECT_EQ(perms.print, c.expected_p != protect.permissions()) << c.what;
  }
}

// Decision: only the owner changes security, for either kind of policy.
TEST_F(PoliciesWindow, ApplyNeedsTheRightToChangeSecurity) {
  if (!fixture::have_program("qpdf")) GTEST_SKIP() << "qpdf";
  fixture::TempFile in("in.pdf"), out("out.pdf");
  in.write(fixture::text_pages({"x"}).bytes());
  // Editing allowed, printing not: not every right, so no change of security.
  ASSERT_EQ(fixture::run_program({"qpdf", "--encrypt", "u", "o", "256", "--print=none", "--", in.path().string(),
                                  out.path().string()}),
            0);
  auto doc = Document::from_bytes(out.read(), std::string("u"));
  ASSERT_TRUE(doc);
  ASSERT_TRUE(quorsel_core::document::permissions(*doc).modify);
  h.app.tabs.emplace_back(std::move(*doc), h.app.prefs);
  h.app.active = 0;
  policies::PoliciesDialog d;
  auto pw = policies::new_policy(policies::Kind::Password);
  std::get<store::PasswordMethod>(pw.method).open_password = SecretBytes(quorsel_core::crypt::bytes_view("x1"));
  d.policies.push_back(pw);
  store::Recipient r;
  r.name = "someone";
  r.certificate = "00";
  auto cp = policies::new_policy(policies::Kind::Certificate);
  std::get<store::CertificateMethod>(cp.method).recipients = {r};
  d.policies.push_back(cp);
  const auto before = h.app.tabs[0].doc->data()->to_vector();
  for (std::size_t i = 0; i < 2; ++i) {
    d.selected = i;
    d.message.reset();
    EXPECT_FALSE(policies::apply(h.app, d));
    EXPECT_EQ(d.message, protect::cert::kCannotChangeSecurity);
  }
  EXPECT_EQ(h.app.tabs[0].doc->data()->to_vector(), before);
  // The command opens the window afresh from the file.
  EXPECT_TRUE(ext::run_row(protect::module_rows(), h.app, "protect.policies"));
  ASSERT_TRUE(protect::state(h.app).policies);
  EXPECT_FALSE(protect::state(h.app).policies->editor);
}

}  // namespace
}  // namespace tirven
