#pragma once
// The Security Policies window and its policy editor. The actions are functions of the
// window's record so that they run without drawing; the list is saved through a keeper of
// the saved passwords (the desktop's credential store in the application).

#include <optional>
#include <string>
#include <vector>

#include "app/protect/password/password.h"
#include "app/protect/certificates/cert.h"
#include "app/protect/policies/policies.h"
#include "app/protect/policies/policy.h"

namespace tirven::app {
class QuorselApp;
}

namespace tirven::protect::policies {

struct Editor {
  // The id of the policy edited; a policy deleted meanwhile is appended again on Save.
  std::optional<std::string> id;
  cert::RecipientsEdit recipients;
  store::Policy policy;
  password::Secret open_password, confirm, permissions_password;
  std::optional<std::string> error;
  bool certificate = false;
  bool require_open = true;
  bool restrict = false;
  store::Perms perms;
  bool save_passwords = false;

  static Editor make(app::QuorselApp& app, std::optional<std::string> id, store::Policy policy);
};

struct PoliciesDialog {
  std::optional<Editor> editor;
  std::vector<store::Policy> policies;
  password::Secret open_password, permissions_password;
  std::optional<std::string> message;
  std::size_t selected = 0;
};

enum class Kind { Password, Certificate };
store::Policy new_policy(Kind kind);

// Save in the editor: true when it validated (the editor closes and the list is saved).
bool save_editor(PoliciesDialog& d, store::Keeper& keeper);
void copy_selected(PoliciesDialog& d, store::Keeper& keeper);
void delete_selected(PoliciesDialog& d, store::Keeper& keeper);
// Apply to This Document: true when the policy was applied (the window closes).
bool apply(app::QuorselApp& app, PoliciesDialog& d);
// The summary lines of the right column.
std::vector<std::string> summary(const store::Policy& policy);

// Opens the window afresh with the list read now.
void open(app::QuorselApp& app);
void frame(app::QuorselApp& app);

}  // namespace tirven::protect::policies
