#include <algorithm>
#include <cctype>
#include <string_view>
#include <utility>

#include "app/document/tabs/app.h"
#include "app/protect/policies/policies_ui.h"
#include "app/protect/policies/rights.h"
#include "app/protect/policies/secret_keeper.h"
#include "app/protect/policies/state.h"
#include "core/document/crypt.h"
#include "core/document/security.h"
#include "core/write/save.h"

namespace tirven::protect::policies {

namespace {

std::string trimmed_name(std::string_view text) {
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front()))) text.remove_prefix(1);
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back()))) text.remove_suffix(1);
  return std::string(text);
}

void set_secret(password::Secret& to, const std::optional<quorsel_core::crypt::SecretBytes>& from) {
  to.wipe();
  if (from) to.text.assign(reinterpret_cast<const char*>(from->data()), from->size());
}

quorsel_core::crypt::SecretBytes secret_of(const password::Secret& s) {
  return quorsel_core::crypt::SecretBytes(quorsel_core::crypt::bytes_view(s.text));
}

void saved_into(PoliciesDialog& d, store::Keeper& keeper) {
  auto saved = store::save_policies(d.policies, keeper);
  if (saved) d.message.reset();
  else d.message = saved.error();
}

std::string saved_or_asked(const std::optional<quorsel_core::crypt::SecretBytes>& saved) {
  return saved ? "saved with the policy" : "asked when applied";
}

// What "Restrict" starts with, as in Protect Using Password: every action off, so that ticking
// it and nothing else restricts the document rather than allowing everything.
store::Perms nothing_allowed() {
  return store::Perms{.print = false, .print_high = false, .modify = false, .assemble = false, .copy = false,
                      .annotate = false, .fill_forms = false};
}

}  // namespace

store::Policy new_policy(Kind kind) {
  store::Policy p;
  p.name = "New policy";
  p.encrypt_metadata = true;
  p.id = store::new_policy_id();
  if (kind == Kind::Password) {
    store::PasswordMethod m;
    m.require_open = true;
    m.perms = nothing_allowed();
    p.method = std::move(m);
  } else {
    p.method = store::CertificateMethod{};
  }
  return p;
}

Editor Editor::make(app::QuorselApp& app, std::optional<std::string> id, store::Policy policy) {
  Editor e;
  e.id = std::move(id);
  if (!app.prefs.digital_ids.empty()) e.recipients.own_path = app.prefs.digital_ids.front();
  if (const auto* m = std::get_if<store::PasswordMethod>(&policy.method)) {
    e.certificate = false;
    e.require_open = m->require_open;
    e.restrict = m->restrict;
    e.perms = m->perms;
    set_secret(e.open_password, m->open_password);
    set_secret(e.confirm, m->open_password);
    set_secret(e.permissions_password, m->permissions_password);
    e.save_passwords = m->open_password.has_value() || m->permissions_password.has_value();
  } else if (const auto* c = std::get_if<store::CertificateMethod>(&policy.method)) {
    e.certificate = true;
    e.recipients.recipients = c->recipients;
    e.require_open = true;
    e.restrict = false;
    e.perms = nothing_allowed();
    e.save_passwords = false;
  }
  e.policy = std::move(policy);
  return e;
}

std::optional<std::string> validate(Editor& e) {
  if (trimmed_name(e.policy.name).empty()) return "Give the policy a name.";
  if (e.certificate) {
    if (e.recipients.recipients.empty()) return "Add at least one recipient.";
    e.policy.method = store::CertificateMethod{e.recipients.recipients};
    return std::nullopt;
  }
  if (!e.require_open && !e.restrict) return "Require a password to open the document, restrict permissions, or both.";
  if (e.save_passwords) {
    if (e.require_open && e.open_password.text.empty())
      return "Enter the password to open the document, or do not save passwords with the policy.";
    if (e.restrict && e.permissions_password.text.empty())
      return "Enter the permissions password, or do not save passwords with the policy.";
  }
  if (e.require_open && e.open_password.text != e.confirm.text) return "The passwords do not match.";
  if (e.restrict && e.save_passwords && e.permissions_password.text == e.open_password.text)
    return "The permissions password must differ from the password to open the document.";
  store::PasswordMethod m;
  m.require_open = e.require_open;
  m.restrict = e.restrict;
  m.perms = e.perms;
  if (e.require_open && e.save_passwords) m.open_password = secret_of(e.open_password);
  if (e.restrict && e.save_passwords) m.permissions_password = secret_of(e.permissions_password);
  e.policy.method = std::move(m);
  return std::nullopt;
}

bool save_editor(PoliciesDialog& d, store::Keeper& keeper) {
  if (!d.editor) return false;
  Editor& e = *d.editor;
  if (auto failed = validate(e)) {
    e.error = std::move(failed);
    return false;
  }
  store::Policy policy = e.policy;
  policy.name = trimmed_name(policy.name);
  if (policy.id.empty()) policy.id = store::new_policy_id();
  auto same = std::find_if(d.policies.begin(), d.policies.end(),
                           [&](const store::Policy& p) { return e.id && p.id == *e.id; });
  if (same != d.policies.end()) {
    *same = std::move(policy);
  } else {
    d.policies.push_back(std::move(policy));
    d.selected = d.policies.size() - 1;
  }
  d.editor.reset();
  saved_into(d, keeper);
  return true;
}

void copy_selected(PoliciesDialog& d, store::Keeper& keeper) {
  if (d.selected >= d.policies.size()) return;
  store::Policy copy = d.policies[d.selected];
  copy.name += " (copy)";
  copy.id = store::new_policy_id();
  d.policies.push_back(std::move(copy));
  d.selected = d.policies.size() - 1;
  saved_into(d, keeper);
}

void delete_selected(PoliciesDialog& d, store::Keeper& keeper) {
  if (d.selected >= d.policies.size()) return;
  d.policies.erase(d.policies.begin() + static_cast<std::ptrdiff_t>(d.selected));
  d.selected = 0;
  saved_into(d, keeper);
}

bool apply(app::QuorselApp& app, PoliciesDialog& d) {
  if (d.selected >= d.policies.size()) {
    d.message = "Create a policy first.";
    return false;
  }
  const store::Policy& policy = d.policies[d.selected];
  if (const auto* c = std::get_if<store::CertificateMethod>(&policy.method)) {
    if (auto failed = cert::protect_with(app, c->recipients, policy.encrypt_metadata)) {
      d.message = std::move(failed);
      return false;
    }
  } else {
    const auto& m = std::get<store::PasswordMethod>(policy.method);
    tab::Tab* t = app.active_tab();
    if (!t) {
      d.message = "Open a document first.";
      return false;
    }
    if (quorsel_core::document::security(*t->doc).encrypted && !may_change_security(*t->doc)) {
      d.message = cert::kCannotChangeSecurity;
      return false;
    }
    password::Secret open, owner;
    if (m.require_open) {
      if (m.open_password) set_secret(open, m.open_password);
      else open.text = d.open_password.text;
    }
    if (m.restrict) {
      if (m.permissions_password) set_secret(owner, m.permissions_password);
      else owner.text = d.permissions_password.text;
    }
    if (m.require_open && open.text.empty()) {
      d.message = "Enter the password to open the document.";
      return false;
    }
    if (m.restrict && owner.text.empty()) {
      d.message = "Enter the permissions password.";
      return false;
    }
    const std::int32_t p = m.restrict ? m.perms.bits() : -1;
    auto bytes = quorsel_core::save::protect(*t->doc, quorsel_core::crypt::bytes_view(open.text),
                                             quorsel_core::crypt::bytes_view(owner.text), p);
    if (!bytes) {
      d.message = bytes.error().message();
      return false;
    }
    auto landed = t->replace_bytes(std::move(*bytes), open.text.empty() ? owner.text : open.text);
    if (!landed) {
      d.message = landed.error().message();
      return false;
    }
    t->modified = true;
  }
  app.set_status("Security policy \u201C" + policy.name + "\u201D applied. Save the document to keep the change.");
  return true;
}

std::vector<std::string> summary(const store::Policy& policy) {
  std::vector<std::string> lines;
  if (const auto* m = std::get_if<store::PasswordMethod>(&policy.method)) {
    lines.emplace_back("Security method: password, 256-bit AES");
    lines.push_back(m->require_open ? "Password to open: required (" + saved_or_asked(m->open_password) + ")"
                                    : "Password to open: none");
    if (m->restrict) {
      lines.push_back("Permissions password: " + saved_or_asked(m->permissions_password));
      lines.push_back("Permissions: " + m->perms.summary());
    } else {
      lines.emplace_back("Permissions: not restricted");
    }
  } else {
    lines.emplace_back("Security method: certificates, 256-bit AES");
    for (const auto& r : std::get<store::CertificateMethod>(policy.method).recipients)
      lines.push_back(r.name + " (" + (r.email.empty() ? r.issuer : r.email) + "): " + r.perms.summary());
  }
  lines.emplace_back(policy.encrypt_metadata ? "Metadata: encrypted" : "Metadata: not encrypted");
  return lines;
}

void open(app::QuorselApp& app) {
  PoliciesDialog d;
  d.policies = store::policies();
  state(app).policies = std::move(d);
}

}  // namespace tirven::protect::policies
