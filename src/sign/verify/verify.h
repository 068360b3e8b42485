#pragma once
// Checking CMS SignedData signatures (PDF signature Contents and RFC 3161 tokens) against the
// bytes they cover and a store of trust anchors. A broken, altered or untrusted signature is a
// result; only bytes that are no signature at all give an error.

#include <cstdint>
#include <ctime>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "sign/certs/certs.h"
#include "sign/ids/digital_id.h"

namespace quorsel_sign {

struct TrustStore {
  std::vector<Certificate> anchors;  // in the order added; duplicates allowed

  // Appends every certificate certificates_in finds in the file; returns how many.
  std::size_t add_file(std::span<const std::uint8_t> bytes);
};

namespace tsp {
// What the check of one timestamp token found.
struct TimestampInfo {
  std::string time;  // genTime, 2024-05-01T12:30:05Z; empty when the token could not be read
  std::vector<std::string> problems;
  std::optional<std::string> signer;  // the authority certificate's name
  bool valid = false;                 // signature intact and imprint matching the data
  bool trusted = false;               // the authority's certificate chains to the store
  bool weak_algorithm = false;        // SHA-1 imprint or signature, or an RSA key under 2048 bits
  std::time_t unix_time = 0;          // genTime as seconds, for validating at that time
};
}  // namespace tsp

struct Verification {
  bool digest_ok = false;
  bool signature_ok = false;
  bool identity_unknown = true;
  bool has_timestamp = false;
  bool weak_algorithm = false;
  std::optional<CertInfo> signer;
  std::vector<CertInfo> chain;  // signer first, then each issuer found, the anchor last when reached
  std::string digest_algorithm;  // "SHA-1", "SHA-256", "SHA-384" or "SHA-512"
  std::optional<std::string> signing_time;
  std::optional<tsp::TimestampInfo> timestamp;
  std::vector<std::string> problems;
};

// What a call means to cover. A PDF signature covers the detached data passed in (even when
// empty); only a timestamp token covers its encapsulated TSTInfo.
enum class Covered : std::uint8_t { Detached, Token };

inline constexpr std::string_view kAlteredSentence =
    "The document has been altered or corrupted since the signature was applied.";
inline constexpr std::string_view kMismatchSentence = "The signature value does not match the signer's certificate.";
inline constexpr std::string_view kNoCertSentence = "The signer's certificate is not included in the signature.";
inline constexpr std::string_view kUnknownSentence =
    "The signer's identity is unknown because it has not been included in your list of trusted certificates "
    "and none of its parent certificates are trusted certificates.";
inline constexpr std::string_view kWeakSentence =
    "The signature uses a weak algorithm (SHA-1 or an RSA key shorter than 2048 bits).";

// Checks the first SignerInfo of a DER ContentInfo. The chain is validated at the time of a
// valid, trusted signature timestamp, else at `now` (the clock when absent).
std::expected<Verification, SignError> verify(std::span<const std::uint8_t> der, std::span<const std::uint8_t> data,
                                              const TrustStore& store, Covered kind = Covered::Detached,
                                              std::optional<std::time_t> now = std::nullopt);

// The same over data in pieces that follow one another, such as a document's signed ranges
// read where they lie in the file.
using Piece = std::span<const std::uint8_t>;
std::expected<Verification, SignError> verify_pieces(std::span<const std::uint8_t> der, std::span<const Piece> data,
                                                     const TrustStore& store, Covered kind = Covered::Detached,
                                                     std::optional<std::time_t> now = std::nullopt);

// The check of a timestamp token's own signature: its TSTInfo covered, the authority's
// certificate held to id-kp-timeStamping, validated at `now`.
std::expected<Verification, SignError> verify_authority(std::span<const std::uint8_t> der, const TrustStore& store,
                                                        std::time_t now);

// SHA-1, SHA-256, SHA-384 or SHA-512 by dotted OID; Unsupported "digest <oid>" otherwise.
std::expected<std::vector<std::uint8_t>, SignError> digest(std::string_view oid, std::span<const std::uint8_t> data);
std::expected<std::vector<std::uint8_t>, SignError> digest_pieces(std::string_view oid, std::span<const Piece> pieces);
// The digest OID a signature algorithm implies (sha256WithRSAEncryption → SHA-256), else the
// default (rsaEncryption, RSASSA-PSS and unknown algorithms).
std::string digest_for_signature_alg(std::string_view signature_oid, std::string_view default_digest);

// Verifies a precomputed digest with a SubjectPublicKeyInfo: ECDSA on P-256/P-384, RSA PKCS#1
// v1.5, or RSASSA-PSS with the parameters of `algorithm` (DER of an AlgorithmIdentifier).
std::expected<bool, SignError> verify_with_spki(std::span<const std::uint8_t> spki,
                                                std::span<const std::uint8_t> algorithm,
                                                std::string_view digest_oid, std::span<const std::uint8_t> digest,
                                                std::span<const std::uint8_t> signature);

// Whether `issuer` names and signed `cert` (its signature read with its own parameters).
bool cert_signed_by(const Certificate& cert, const Certificate& issuer);

// What a certificate is checked for beyond its chain.
enum class Role : std::uint8_t { Signer, TimestampAuthority };

struct ChainResult {
  std::vector<CertInfo> chain;  // the certificate first, the anchor last when reached
  bool trusted = false;
  bool weak_algorithm = false;   // a SHA-1 signature below the anchor
  std::string problem;           // the sentence to show when not trusted
};
// Builds and checks the chain with the RFC 5280 rules (anchors trusted, `at_hand` untrusted,
// partial chains, at most 10 issuers) at `at`, then the role's key usages.
ChainResult chain_to_anchor(const Certificate& cert, std::span<const Certificate> at_hand, const TrustStore& store,
                            std::time_t at, Role role);

}  // namespace quorsel_sign
