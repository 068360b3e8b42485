#include <mutex>
#include <string_view>
#include <utility>

#include <openssl/crypto.h>

#include "app/document/tabs/app.h"
#include "app/protect/certificates/cert.h"
#include "core/document/crypt.h"
#include "core/document/security.h"

namespace tirven::protect::cert {

namespace pubsec = quorsel_core::pubsec;

namespace {

struct SessionList {
  std::mutex mutex;
  std::vector<Session> list;
};

SessionList& session_list() {
  static SessionList* sessions = new SessionList;  // lives until exit, never destroyed early
  return *sessions;
}

void cleanse(std::string& text) {
  if (!text.empty()) OPENSSL_cleanse(text.data(), text.size());
  text.clear();
}

quorsel_core::crypt::ByteView password_bytes(const std::string& password) {
  return {reinterpret_cast<const std::uint8_t*>(password.data()), password.size()};
}

}  // namespace

Session::Session(std::string password_, pubsec::PubSecInfo info_, quorsel_core::crypt::SecretBytes key_,
                 std::uint32_t permissions_)
    : password(std::move(password_)), info(std::move(info_)), key(std::move(key_)), permissions(permissions_) {}

Session& Session::operator=(const Session& other) {
  if (this == &other) return *this;
  cleanse(password);
  password = other.password;
  info = other.info;
  key = other.key;
  permissions = other.permissions;
  return *this;
}

Session::~Session() { cleanse(password); }

std::string new_session_password() {
  auto drawn = quorsel_core::crypt::random(24);
  if (!drawn || drawn->size() != 24) return {};
  static constexpr std::string_view kHex = "0123456789abcdef";
  std::string out;
  out.reserve(48);
  for (const std::uint8_t b : *drawn) {
    out.push_back(kHex[b >> 4]);
    out.push_back(kHex[b & 15]);
  }
  OPENSSL_cleanse(drawn->data(), drawn->size());
  return out;
}

void record(Session session) {
  SessionList& s = session_list();
  const std::lock_guard lock(s.mutex);
  s.list.push_back(std::move(session));
}

std::optional<Session> session_of(const Document& doc) {
  const auto& password = doc.password();
  if (!password || password->empty()) return std::nullopt;
  SessionList& s = session_list();
  const std::lock_guard lock(s.mutex);
  for (const Session& session : s.list)
    if (session.password == *password) return session;
  return std::nullopt;
}

std::expected<Unlocked, std::string> unlock(const SharedBytes& bytes, const pubsec::PubSecInfo& info,
                                            quorsel_core::crypt::ByteView key, std::uint32_t permissions) {
  std::string password = new_session_password();
  if (password.empty()) return std::unexpected(std::string("the system's random source failed"));
  auto readable = pubsec::unlock(bytes->span(), info, key, static_cast<std::int32_t>(permissions),
                                 password_bytes(password));
  if (!readable) return std::unexpected(readable.error().message());
  auto doc = Document::from_bytes(std::move(*readable), password);
  if (!doc) return std::unexpected(doc.error().message());
  Session session(std::move(password), info, quorsel_core::crypt::SecretBytes(key), permissions);
  record(session);
  return Unlocked{std::move(*doc), std::move(session)};
}

std::expected<DiskForm, std::string> seal(const Session& session, const SharedBytes& bytes, const Document* opened) {
  std::optional<Document> reopened;
  if (!opened || !(opened->data() == bytes || *opened->data() == *bytes)) {
    auto doc = Document::from_bytes(bytes, session.password);
    if (!doc) return std::unexpected(doc.error().message());
    reopened = std::move(*doc);
    opened = &*reopened;
  }
  auto rewritten = pubsec::reprotect(*opened, session.info, session.key.view());
  if (!rewritten) return std::unexpected(rewritten.error().message());
  auto readable = pubsec::unlock(*rewritten, session.info, session.key.view(),
                                 static_cast<std::int32_t>(session.permissions), password_bytes(session.password));
  if (!readable) return std::unexpected(readable.error().message());
  auto copy = Document::from_bytes(std::move(*readable), session.password);
  if (!copy) return std::unexpected("the protected file could not be read back: " + copy.error().message());
  return DiskForm{quorsel_core::document::share_bytes(std::move(*rewritten)), std::move(*copy)};
}

std::expected<DiskForm, std::string> for_disk(const Document& doc, const SharedBytes& bytes) {
  const auto session = session_of(doc);
  if (!session) return DiskForm{bytes, std::nullopt};
  return seal(*session, bytes, &doc);
}

void push_tab(app::QuorselApp& app, Document doc, const std::filesystem::path& path) {
  tab::Tab t(std::move(doc), app.prefs, path);
  app.tabs.push_back(std::move(t));
  app.active = app.tabs.size() - 1;
  app.prefs.add_recent(path);
  app.save_prefs();
}

}  // namespace tirven::protect::cert

namespace tirven::protect {

std::expected<void, std::string> rewritable(const quorsel_core::document::Document& doc) {
  namespace document = quorsel_core::document;
  if (!document::permissions(doc).modify)
    return std::unexpected(std::string("This document's security settings do not allow changes."));
  const document::SecurityInfo info = document::security(doc);
  if (info.encrypted && (!info.r || *info.r <= 4) && !cert::session_of(doc))
    return std::unexpected(std::string(
        "This document uses an older encryption method that cannot be kept when the document is rewritten. "
        "Apply redactions to a separate copy instead, or remove the security first."));
  return {};
}

}  // namespace tirven::protect
