#pragma once
// The sign window's actions on the application: opening and closing its state, and "Sign",
// which checks and prepares on the UI thread, signs in the job "Signing" (a timestamp request
// may take seconds) and, once that ends, asks where the copy goes, writes it, opens it and
// validates its signatures. The open document is never written.

#include <optional>
#include <string>

#include "app/sign/signatures/new_id.h"

namespace tirven::app {
class QuorselApp;
}

namespace tirven::signing {

inline constexpr const char* kSigningJob = "Signing";

// `sign.digital` (no field) and the click on an unsigned signature field: a fresh state for the
// active tab, replacing any open one; without an active tab the window closes.
void open_sign_dialog(app::QuorselApp& app, std::optional<std::string> field = std::nullopt);
// The click on a signature field: a signed one has its signatures validated, an unsigned one
// opens the window for it.
void signature_field_clicked(app::QuorselApp& app, const std::string& field);
// "Validate All Signatures".
void validate_signatures(app::QuorselApp& app);
// Closes the window, the password wiped.
void close_sign_dialog(app::QuorselApp& app);
// "Sign" pressed. Failures before the job land in the window's error.
void sign(app::QuorselApp& app);
// A signing job of the window is running; a job that ended without its continuation (not
// started, cancelled) clears the mark, a failed one leaving its text as the window's error.
bool signing_pending(app::QuorselApp& app);

inline constexpr const char* kTimestampJob = "Timestamping";
// "Timestamp Document": a document timestamp over the active tab, requested in the job
// "Timestamping"; the copy is then asked for, written, opened and validated. Failures go to
// the error dialog.
void timestamp_document(app::QuorselApp& app);

// The window "Sign with a Digital ID", drawn each frame while its state is present.
void dialog(app::QuorselApp& app);

// The self-signed ID window's form and whether the window shows; kept for the whole run.
struct NewIdWindow {
  NewIdForm form;
  bool open = false;
  bool creating = false;  // its job makes the ID
};
NewIdWindow& new_id_window(app::QuorselApp& app);
// "Configure New Digital ID…": shows the window, an empty name first filled from the
// preferences' author, organisation and e-mail.
void open_new_id_window(app::QuorselApp& app);
// Closes it with its close button: what was typed stays, the passwords wiped.
void close_new_id_window(app::QuorselApp& app);
// "Create and Save…": makes the ID, asks where it goes, writes it, lists and trusts it and,
// with the sign window open, chooses it there. Failures go to the error dialog.
void create_new_id(app::QuorselApp& app);
// The window "Create a Self-Signed Digital ID", drawn each frame while it shows.
void new_id_dialog(app::QuorselApp& app);

}  // namespace tirven::signing
