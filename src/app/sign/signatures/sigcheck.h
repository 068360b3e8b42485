#pragma once
// The verdict on one signature of an open document, with the lines that explain it, and the
// trust store every signature check of the application hands to the engine. Verdicts are
// cached by a SHA-256 key over everything they depend on, so repeated asks are cheap.

#include <array>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/document/settings/settings.h"
#include "core/document/document.h"
#include "core/signatures/revisions.h"
#include "core/signatures/signatures.h"
#include "sign/verify/verify.h"

namespace tirven::sigcheck {

enum class Level : std::uint8_t { Valid = 0, Untrusted = 1, Invalid = 2, Unknown = 3 };

struct Rgb {
  std::uint8_t r, g, b;
};
std::string_view symbol(Level level);       // ✔ ⚠ ✖ ?
Rgb colour(Level level);
std::string_view script_name(Level level);  // valid, untrusted, invalid, unknown

struct Validation {
  std::string status;
  std::vector<std::string> details;
  std::optional<std::string> signer;
  Level level = Level::Unknown;
  friend bool operator==(const Validation&, const Validation&) = default;
};

// The preferences a verdict depends on.
struct Inputs {
  std::vector<std::filesystem::path> trusted_certs;
  bool trust_system_roots = true;
  bool check_revocation_online = false;
  static Inputs of(const prefs::Prefs& p) {
    return {p.trusted_certs, p.trust_system_roots, p.check_revocation_online};
  }
};

using Key = std::array<std::uint8_t, 32>;

// The cache key of a field's verdict: SHA-256 over its Contents, its ByteRange, the file's
// digest, the trusted files, both flags and the trust-list generation, in that order. The
// file's digest is taken once per opening of a document.
Key key_of(const quorsel_core::document::Document& doc, const quorsel_core::signatures::SignatureInfo& sig,
           const Inputs& in);

// The cached verdict, or a fresh one that is then cached. Blocking: online revocation checks
// may wait for the network. Safe from any thread. The field must be signed.
Validation validate(const quorsel_core::document::Document& doc, const quorsel_core::signatures::SignatureField& field,
                    const Inputs& in);
// The same without the cache.
Validation validate_uncached(const quorsel_core::document::Document& doc,
                             const quorsel_core::signatures::SignatureField& field, const Inputs& in);

// The cached verdict only; nothing is computed.
std::optional<Validation> cached(const Key& key);
// Files a verdict computed elsewhere (the pane's job continuation).
void store(const Key& key, const Validation& v);
// How many verdicts the cache keeps: the least recently used goes first.
inline constexpr std::size_t kCacheSize = 256;
void clear_cache();

// Anchors: the system roots when trusted, every certificate of the trusted files, then the
// anchors of the enabled trust-list sources. Rebuilt when the list, the flag or the trust-list
// generation changes; an edited file inside the list is seen only then.
quorsel_sign::TrustStore trust_store(const Inputs& in);
// The distribution's CA bundle, read once through OpenSSL's default file and folder
// (SSL_CERT_FILE and SSL_CERT_DIR honoured). These are TLS roots: the engine's signer rules
// keep a server certificate from signing anything VALID.
const quorsel_sign::TrustStore& system_roots();

// Called at the start of every uncached validation: tests count engine runs and slow them.
void set_engine_hook(std::function<void()> hook);

// Stands in for revisions::changes_since (given where the signed revision ends); an empty
// reader gives the real one back. No file the range check lets through makes the real one
// fail, so tests reach that verdict through here.
using ChangesReader = std::function<std::expected<quorsel_core::revisions::Changes, quorsel_core::Error>(
    const quorsel_core::document::Document&, std::uint64_t)>;
void set_changes_reader(ChangesReader reader);

}  // namespace tirven::sigcheck
