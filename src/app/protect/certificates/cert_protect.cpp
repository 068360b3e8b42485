#include <algorithm>
#include <cctype>
#include <memory>
#include <utility>

#include <openssl/crypto.h>

#include "app/document/tabs/app.h"
#include "app/protect/certificates/cert.h"
#include "app/protect/certificates/cert_files.h"
#include "app/protect/policies/rights.h"
#include "app/protect/policies/state.h"
#include "core/document/crypt.h"
#include "core/document/security.h"
#include "sign/certs/certs.h"
#include "sign/envelope/envelope.h"
#include "sign/ids/digital_id.h"

namespace tirven::protect::cert {

namespace pubsec = quorsel_core::pubsec;

void RecipientsEdit::add(store::Recipient recipient) {
  for (std::size_t i = 0; i < recipients.size(); ++i) {
    if (recipients[i].certificate == recipient.certificate) {
      selected = i;
      return;
    }
  }
  recipients.push_back(std::move(recipient));
}

std::optional<std::string> RecipientsEdit::add_own() {
  if (!own_path) return "Choose your digital ID.";
  auto file = read_whole(*own_path);
  if (!file) return file.error();
  auto id = quorsel_sign::DigitalId::from_pkcs12(*file, own_password.text);
  if (!id) return id.error().message();
  auto recipient = store::Recipient::from_info(quorsel_sign::cert_info(id->chain.front()), store::Perms{});
  if (!recipient) return recipient.error();
  own.push_back(recipient->certificate);
  add(std::move(*recipient));
  own_password.wipe();
  return std::nullopt;
}

std::expected<std::size_t, std::string> RecipientsEdit::add_file(const std::filesystem::path& path) {
  auto file = read_whole(path);
  if (!file) return std::unexpected(file.error());
  const auto certs = quorsel_sign::certificates_in(*file);
  if (certs.empty()) return std::unexpected(quoted(path) + " contains no certificate.");
  for (const auto& c : certs) {
    auto recipient = store::Recipient::from_info(quorsel_sign::cert_info(c), store::Perms{});
    if (!recipient) return std::unexpected(recipient.error());
    add(std::move(*recipient));
  }
  return certs.size();
}

namespace {

bool refuses_change(const Document& doc) {
  return quorsel_core::document::security(doc).encrypted && !may_change_security(doc);
}

std::string trimmed(std::string_view text) {
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front()))) text.remove_prefix(1);
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back()))) text.remove_suffix(1);
  return std::string(text);
}

}  // namespace

void open_dialog(app::QuorselApp& app) {
  if (const tab::Tab* t = app.active_tab(); t && refuses_change(*t->doc)) {
    app.dialogs.error = kCannotChangeSecurity;
    return;
  }
  CertDialog dialog;
  if (!app.prefs.digital_ids.empty()) dialog.edit.own_path = app.prefs.digital_ids.front();
  state(app).cert = std::move(dialog);
}

std::optional<std::string> protect_with(app::QuorselApp& app, const std::vector<store::Recipient>& recipients,
                                        bool encrypt_metadata) {
  tab::Tab* t = app.active_tab();
  if (!t) return "Open a document first.";
  if (refuses_change(*t->doc)) return kCannotChangeSecurity;
  if (recipients.empty()) return "Add at least one recipient.";
  auto seed = quorsel_core::crypt::random(pubsec::kSeedSize);
  if (!seed) return seed.error().message();
  const quorsel_core::crypt::SecretBytes seed_kept(std::move(*seed));

  // One envelope per distinct permission value, in the order of each group's first recipient.
  struct Group {
    std::uint32_t p;
    std::vector<pubsec::Bytes> certs;
  };
  std::vector<Group> groups;
  for (const auto& r : recipients) {
    const auto p = static_cast<std::uint32_t>(r.perms.bits());
    auto it = std::find_if(groups.begin(), groups.end(), [&](const Group& g) { return g.p == p; });
    if (it == groups.end()) it = groups.insert(groups.end(), Group{p, {}});
    it->certs.push_back(store::unhex(trimmed(r.certificate)).value_or(pubsec::Bytes{}));
  }
  std::vector<pubsec::Bytes> envelopes;
  for (const auto& g : groups) {
    quorsel_core::crypt::SecretBytes content(seed_kept.view());
    std::vector<std::uint8_t> with_p(content.view().begin(), content.view().end());
    for (int shift = 24; shift >= 0; shift -= 8) with_p.push_back(static_cast<std::uint8_t>(g.p >> shift));
    const quorsel_core::crypt::SecretBytes sealed_content(std::move(with_p));
    auto envelope = quorsel_sign::envelope::seal_der(sealed_content.view(), g.certs);
    if (!envelope) return envelope.error().message();
    envelopes.push_back(std::move(*envelope));
  }
  std::string password = new_session_password();
  if (password.empty()) return "the system's random source failed";
  const quorsel_core::crypt::ByteView pw(reinterpret_cast<const std::uint8_t*>(password.data()), password.size());
  std::optional<pubsec::PubSecInfo> info;
  quorsel_core::crypt::SecretBytes key;
  auto protect = [&](const Document& d) -> std::expected<std::vector<std::uint8_t>, std::string> {
    auto protected_bytes = pubsec::protect(d, seed_kept.view(), envelopes, encrypt_metadata);
    if (!protected_bytes) return std::unexpected(protected_bytes.error().message());
    info = pubsec::info(*protected_bytes);
    if (!info) return std::unexpected(std::string("The protected document could not be read back."));
    key = pubsec::file_key(seed_kept.view(), info->recipients, encrypt_metadata);
    auto readable = pubsec::unlock(*protected_bytes, *info, key.view(), -1, pw);
    if (!readable) return std::unexpected(readable.error().message());
    return std::move(*readable);
  };
  if (auto landed = t->rewrite_whole(protect, password); !landed) return std::move(landed).error();
  t->modified = true;
  record(Session(password, std::move(*info), key, 0xFFFFFFFFu));
  OPENSSL_cleanse(password.data(), password.size());
  return std::nullopt;
}

bool press_protect(app::QuorselApp& app, CertDialog& dialog) {
  RecipientsEdit& edit = dialog.edit;
  if (!edit.own_password.text.empty()) {
    edit.error = edit.add_own();
    if (edit.error) return false;
  } else if (edit.error) {
    return false;
  }
  if (auto failed = protect_with(app, edit.recipients, dialog.encrypt_metadata)) {
    dialog.error = std::move(failed);
    return false;
  }
  app.set_status("Certificate security applied for " + std::to_string(edit.recipients.size()) +
                 " recipient(s). Save the document to keep the change.");
  return true;
}

}  // namespace tirven::protect::cert
