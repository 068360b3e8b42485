#pragma once
// Digital IDs (a private key and its certificate chain) read from and written to PKCS#12
// files or made as self-signed identities, the signature library's error type, and detached
// CMS signing with an ID. OpenSSL stays behind this header: the key is an opaque handle.

#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "sign/certs/certs.h"

struct evp_pkey_st;

namespace quorsel_sign {

struct SignError {
  enum class Kind : std::uint8_t { Cms, Unsupported, IdFile, Other };
  Kind kind = Kind::Other;
  std::string text;

  static SignError cms(std::string t) { return {Kind::Cms, std::move(t)}; }
  static SignError unsupported(std::string t) { return {Kind::Unsupported, std::move(t)}; }
  static SignError id_file(std::string t) { return {Kind::IdFile, std::move(t)}; }
  static SignError other(std::string t) { return {Kind::Other, std::move(t)}; }

  // The fixed prefix of the kind followed by the text.
  std::string message() const;
  friend bool operator==(const SignError&, const SignError&) = default;
};

// The private key of an ID. Copies share one immutable OpenSSL key, which clears its secret
// numbers when the last copy goes.
class SigningKey {
 public:
  enum class Type : std::uint8_t { Rsa, P256, P384 };

  SigningKey(Type type, std::shared_ptr<evp_pkey_st> key) : type_(type), key_(std::move(key)) {}
  Type type() const noexcept { return type_; }
  evp_pkey_st* handle() const noexcept { return key_.get(); }

 private:
  Type type_;
  std::shared_ptr<evp_pkey_st> key_;
};

// One X.509 extension for a new certificate: the dotted OID, criticality and the DER of the
// extension value (what the OCTET STRING of extnValue holds).
struct Extension {
  std::string oid;
  bool critical = false;
  std::vector<std::uint8_t> value;
};

// A callback that timestamps a signature: given SHA-256 of the signature value, the DER of an
// RFC 3161 timestamp token (a ContentInfo).
using TimestampFn = std::function<std::expected<std::vector<std::uint8_t>, SignError>(
    std::span<const std::uint8_t, 32> digest)>;

// The OID of id-data, the content type every PDF signature signs.
inline constexpr std::string_view kIdData = "1.2.840.113549.1.7.1";

// PKCS#12 files asking for more PBKDF or MAC iterations than this are refused before any key
// is derived: the file, not the user, would choose how long opening takes.
inline constexpr std::uint64_t kMaxPkcs12Iterations = 2'000'000;

struct DigitalId {
  SigningKey key;
  std::vector<Certificate> chain;  // own certificate first; never empty

  // Opens a PKCS#12 file (also the RC2-40 files of older tools). The key entry whose alias
  // sorts first decides. Errors are IdFile; neither the password nor key bytes appear in them.
  static std::expected<DigitalId, SignError> from_pkcs12(std::span<const std::uint8_t> bytes,
                                                         std::string_view password);
  // A new RSA-2048 ID whose certificate names itself as issuer (CN, then O and emailAddress
  // when given), valid for `years` × 365 days from now, carrying `extensions` in order.
  static std::expected<DigitalId, SignError> self_signed_with(
      std::string_view name, std::optional<std::string_view> organization,
      std::optional<std::string_view> email, std::uint32_t years,
      std::span<const Extension> extensions);

  // A PKCS#12 file: PBES2 (PBKDF2-HMAC-SHA-256, 10,000 iterations, 32-byte salt, AES-256-CBC)
  // for the key and the certificates, an HMAC-SHA-256 MAC. An empty password is refused.
  std::expected<std::vector<std::uint8_t>, SignError> to_pkcs12(std::string_view password) const;

  // The DER of the own certificate; empty when there is none.
  std::vector<std::uint8_t> certificate_der() const;
  CertInfo info() const;

  // A detached (or, with `attached`, encapsulating) CMS SignedData over `data`, as DER of a
  // ContentInfo: signed attributes contentType, signingTime (not when attached),
  // messageDigest and signingCertificateV2; SHA-256 throughout. `content_type` is a dotted
  // OID. The timestamp callback, when given, is called once and its token added unsigned.
  std::expected<std::vector<std::uint8_t>, SignError> sign_cms(
      std::span<const std::uint8_t> data, std::string_view content_type, bool attached,
      const TimestampFn& timestamp = {}) const;
  // The same with the signing time given instead of the clock's.
  std::expected<std::vector<std::uint8_t>, SignError> sign_cms_at(
      std::span<const std::uint8_t> data, std::string_view content_type, bool attached,
      const TimestampFn& timestamp, std::chrono::system_clock::time_point now) const;
};

// An RSA public key read from a SubjectPublicKeyInfo; copies share one OpenSSL key.
struct RsaPublicKey {
  std::shared_ptr<evp_pkey_st> key;
  int bits = 0;
};
// rsaEncryption keys, and RSASSA-PSS keys read as rsaEncryption (their parameters ignored).
// Cms for DER faults; Unsupported "public key <oid> is not an RSA key" for other algorithms.
std::expected<RsaPublicKey, SignError> rsa_public_key(std::span<const std::uint8_t> spki);

// The content wrapped in a DER SEQUENCE header (definite length, up to two length bytes:
// content under 65,536 bytes).
std::vector<std::uint8_t> der_sequence(std::span<const std::uint8_t> content);

}  // namespace quorsel_sign
