#pragma once
// Protect Using Password and Remove Security: the Protect Using Password window, the
// owner-password prompt of Remove Security, and the rewrites they end in. Both rewrites change
// only the active tab, as one undoable step; the file on disk stays as it was until a save.
// Typed passwords live only in these records and are wiped when dropped. UI thread only.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "app/tools/compare/compare_dialog.h"

namespace tirven::app {
class QuorselApp;
}

namespace quorsel_core::document {
class Document;
}

namespace tirven::password {

// A typed password: cleansed when dropped or replaced.
struct Secret {
  std::string text;
  // Room for any password up front: a field that grows the text never leaves a copy behind
  // in a freed buffer.
  Secret() { text.reserve(kRoom); }
  Secret(const Secret&) = delete;
  Secret& operator=(const Secret&) = delete;
  Secret(Secret&& other) noexcept;
  Secret& operator=(Secret&& other) noexcept;
  ~Secret();
  void wipe() noexcept;

  static constexpr std::size_t kRoom = 256;
};

// The Protect Using Password window's fields.
struct ProtectDialog {
  Secret open_password;
  Secret confirm;
  Secret permissions_password;
  bool restrict = false;
  bool allow_print = false;
  bool allow_copy = false;
  bool allow_changes = false;
  bool allow_comments = false;

  // The P value the window's switches give (every action when restrict is off).
  std::int32_t permissions() const;
  // Apply may be pressed.
  bool can_apply() const;
  // "The passwords do not match." is shown.
  bool mismatch_shown() const;
};

struct PremiumState {
  std::optional<ProtectDialog> protect_dialog;
  std::optional<Secret> owner_prompt;  // the permissions password being typed
  std::optional<compare_files::CompareDialog> compare_dialog;  // the Compare Files window
  std::optional<compare_files::CompareResult> compare_result;  // its last comparison, in Comparison Results
};

inline constexpr std::string_view kNoChangeSecurity =
    "This document's security settings do not allow changing its security.";
inline constexpr std::string_view kWrongOwner = "The permissions password is incorrect.";
inline constexpr std::string_view kApplied = "Security applied. Save the document to keep the change.";
inline constexpr std::string_view kRemoved = "Security removed. Save the document to keep the change.";
inline constexpr std::string_view kNoSecurity = "This document has no security";

PremiumState& state(app::QuorselApp& app);

// The Protect Using Password command: opens a fresh window over the active document, or
// refuses (error message) when its security may not be changed. Nothing without a document.
void protect_command(app::QuorselApp& app);
// Apply: rewrites the active document under AES-256 with the window's passwords.
void apply_protect(app::QuorselApp& app, const ProtectDialog& dialog);

// The Remove Security command.
void remove_security(app::QuorselApp& app);
// Rewrites the active document without security.
void finish_remove(app::QuorselApp& app);
// The prompt's OK: removes security when `typed` is the document's owner password.
void answer_owner(app::QuorselApp& app, std::string_view typed);

// The windows of this module and their neighbours, every frame: Protect Using Password, the
// owner prompt, Compare Files, Comparison Results, then the console, signing, Combine Files
// and spelling windows.
void dialogs(app::QuorselApp& app);

// The built-in document commands without a window of their own; each works on the active tab
// and does nothing without one.
inline constexpr std::string_view kNoMarks =
    "There are no areas marked for redaction. Use Tools > Redact: Mark Text & Areas first.";
inline constexpr std::string_view kNoChanges = "This document's security settings do not allow changes.";
// Opens Apply Redactions, or says that nothing is marked.
void apply_redactions(app::QuorselApp& app);
// Draws every annotation but links into the page content as one undoable step; the widgets of
// signed signature fields stay, since their look alone would pass for a signature.
void flatten(app::QuorselApp& app);
// Writes a compressed copy where the user chooses and opens it; the copy is made and written
// on a job, so the error of a failed one shows once that job ends.
void compress(app::QuorselApp& app);
// "Compressed from X KB to Y KB", one decimal each.
std::string compressed_status(std::size_t before, std::size_t after);

}  // namespace tirven::password
