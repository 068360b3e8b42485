#pragma once
// Certificate security in the application. A certificate-protected document is shown and
// edited as a readable copy (the protected bytes plus a standard AES-256 update for the same
// file key, opened with a random password known only to this run); its Session holds what
// turns the copy back into the protected file. for_disk is the only way a readable copy's
// bytes leave memory: every save and every recovery copy goes through it.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "app/protect/password/password.h"
#include "app/protect/policies/policy.h"
#include "core/document/document.h"
#include "core/document/pubsec.h"
#include "core/document/secret.h"

namespace tirven::app {
class QuorselApp;
}

namespace tirven::protect::cert {

using quorsel_core::document::Document;
using quorsel_core::document::SharedBytes;

struct Session {
  std::string password;  // 48 lower-case hex digits; identifies the session
  quorsel_core::pubsec::PubSecInfo info;
  quorsel_core::crypt::SecretBytes key;  // the 32-byte file key
  std::uint32_t permissions = 0xFFFFFFFFu;

  Session() = default;
  Session(std::string password, quorsel_core::pubsec::PubSecInfo info, quorsel_core::crypt::SecretBytes key,
          std::uint32_t permissions);
  Session(const Session&) = default;
  Session& operator=(const Session&);
  ~Session();
};

// 24 random bytes as 48 lower-case hex digits; empty when the system's random source fails.
std::string new_session_password();
// Appends to the process-wide list (sessions are never removed before exit).
void record(Session session);
// A copy of the session whose password opened the document; nothing for other documents.
std::optional<Session> session_of(const Document& doc);

struct Unlocked {
  Document doc;
  Session session;
};
// The readable copy of protected bytes, opened, with its session recorded.
std::expected<Unlocked, std::string> unlock(const SharedBytes& bytes, const quorsel_core::pubsec::PubSecInfo& info,
                                            quorsel_core::crypt::ByteView key, std::uint32_t permissions);

struct DiskForm {
  SharedBytes bytes;             // what to write
  std::optional<Document> keep;  // the new readable copy, with a session
};
// The save hook: without a session the bytes unchanged; with one, the bytes rewritten in
// certificate security, checked to read back.
std::expected<DiskForm, std::string> for_disk(const Document& doc, const SharedBytes& bytes);
// The protected form of a readable copy's bytes under a session (any thread).
std::expected<DiskForm, std::string> seal(const Session& session, const SharedBytes& bytes,
                                          const Document* opened);

// Shows a readable copy in a new active tab that saves to `path`; the path joins the recent files.
void push_tab(app::QuorselApp& app, Document doc, const std::filesystem::path& path);

// What is done with a readable copy opened from the prompt; by default push_tab.
using Deliver = std::function<void(app::QuorselApp&, Document, const std::filesystem::path&)>;

struct OpenPrompt {
  std::filesystem::path path;
  SharedBytes file_bytes;
  quorsel_core::pubsec::PubSecInfo info;
  std::optional<std::filesystem::path> id_path;
  password::Secret password;
  std::optional<std::string> error;
  bool focus_password = true;
  Deliver deliver;  // empty: push_tab
};

// The open hook for a file the parser refused for its encryption: true when it took the file
// (a prompt queued, or the older-method message set).
bool open_protected(app::QuorselApp& app, const std::filesystem::path& path);
bool offer(app::QuorselApp& app, const std::filesystem::path& path, const SharedBytes& bytes, Deliver deliver = {});
// Open pressed: true when the document opened (the prompt is done); otherwise the prompt holds
// the error, an empty password and the focus request.
bool open_with_id(app::QuorselApp& app, OpenPrompt& prompt);

// ---- protecting

struct RecipientsEdit {
  std::optional<std::size_t> selected;
  std::vector<store::Recipient> recipients;
  std::vector<std::string> own;
  password::Secret own_password;
  std::optional<std::filesystem::path> own_path;
  std::optional<std::string> error;
  bool focus_password = true;

  void add(store::Recipient recipient);
  std::optional<std::string> add_own();
  std::expected<std::size_t, std::string> add_file(const std::filesystem::path& path);
  // `label_width`: the label column of the window's form, for its "My digital ID:" row.
  void ui(app::QuorselApp& app, const std::vector<std::filesystem::path>& ids,
          const std::vector<std::filesystem::path>& cert_files, float label_width = 0);
};

struct CertDialog {
  RecipientsEdit edit;
  std::optional<std::string> error;
  bool encrypt_metadata = true;
};

inline constexpr const char* kCannotChangeSecurity =
    "This document's security settings do not allow changing its security.";

void open_dialog(app::QuorselApp& app);
std::optional<std::string> protect_with(app::QuorselApp& app, const std::vector<store::Recipient>& recipients,
                                        bool encrypt_metadata);
// The dialog's Protect: true when the document was protected (the dialog closes).
bool press_protect(app::QuorselApp& app, CertDialog& dialog);

// The prompt, then the dialog.
void frame(app::QuorselApp& app);

}  // namespace tirven::protect::cert

namespace tirven::protect {
// Whether the document may be rewritten with its security kept; the refusal text otherwise.
std::expected<void, std::string> rewritable(const quorsel_core::document::Document& doc);
}  // namespace tirven::protect
