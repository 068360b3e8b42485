#pragma once
// Whether the certificates of a signature's chain were revoked at the validation time: from
// the signature's own data, the document's security store and, when asked, the responders
// and distribution points the certificates name. Nothing is kept between calls.

#include <chrono>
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
#include "sign/verify/verify.h"

namespace quorsel_sign::revocation {

using Der = std::vector<std::uint8_t>;

struct RevocationData {
  std::vector<Der> certs;
  std::vector<Der> crls;  // CertificateList
  std::vector<Der> ocsp;  // whole OCSPResponse
  // Appends the other's entries not present byte for byte, list by list, keeping order.
  void extend(const RevocationData& other);
  friend bool operator==(const RevocationData&, const RevocationData&) = default;
};

inline constexpr std::string_view kNoInformation = "No revocation information is available for this certificate.";
inline constexpr std::string_view kResponderUnknown = "The OCSP responder does not know the certificate.";
inline constexpr std::string_view kNoIssuer = "The issuer of this certificate is not available.";

struct Status {
  enum class Kind : std::uint8_t { Good, Revoked, Unknown };
  Kind kind = Kind::Unknown;
  std::string source;   // "OCSP" or "CRL" for Good and Revoked
  std::string time;     // thisUpdate for Good, the revocation time for Revoked (2024-05-01T12:30:05Z)
  std::string message;  // for Unknown
  friend bool operator==(const Status&, const Status&) = default;
};

struct CertRevocation {
  Status status;
  std::string name;  // cert_info's name
};

// Certificates, CRLs and the revocation-information attribute of the first signer; empty
// lists for bytes that are no SignedData.
RevocationData embedded(std::span<const std::uint8_t> cms);

// The signer first, then issuers (carried, extra, then anchors), at most 11 certificates.
std::expected<std::vector<Certificate>, SignError> chain(std::span<const std::uint8_t> cms,
                                                         std::span<const Der> extra, const TrustStore& store);

// One line per certificate below the root of the chain, judged at `at` (now, or the time of
// a trusted timestamp).
std::expected<std::vector<CertRevocation>, SignError> check_signature(std::span<const std::uint8_t> cms,
                                                                      const RevocationData& extra,
                                                                      const TrustStore& store, std::time_t at);

// A good answer counts when T <= nextUpdate + 5 minutes (no nextUpdate: thisUpdate + 24 hours)
// and the certificate was valid at its thisUpdate; a revocation at or before T counts at any
// age and beats every good answer.
Status status(const Certificate& cert, const Certificate& issuer, const RevocationData& data, std::time_t at);

// One OCSP response or CRL for the certificate; nothing when it does not decode, is for another
// certificate, is not signed as it must be, or does not count at `at`.
std::optional<Status> check_ocsp(std::span<const std::uint8_t> response, const Certificate& cert,
                                 const Certificate& issuer, std::time_t at);
std::optional<Status> check_crl(std::span<const std::uint8_t> crl, const Certificate& cert, const Certificate& issuer,
                                std::time_t at);

// A DER OCSPRequest for one certificate (SHA-1 CertID, no nonce).
std::expected<Der, SignError> ocsp_request(const Certificate& cert, const Certificate& issuer);
// The certificate's OCSP and CRL addresses, in its order.
std::vector<std::string> ocsp_urls(const Certificate& cert);
std::vector<std::string> crl_urls(const Certificate& cert);

// At most this many addresses of each kind are tried per certificate.
inline constexpr std::size_t kMaxAddresses = 3;

struct FetchLimits {
  std::chrono::milliseconds per_request{20000};
  std::chrono::milliseconds per_signature{60000};
};

// What one online search finds for the certificate: the first OCSP response that answers for
// it, else the first CRL that does; empty data otherwise.
RevocationData fetch(const Certificate& cert, const Certificate& issuer, const FetchLimits& limits = {});
// The chain's certificates and what fetch finds for each of its certificates.
std::expected<RevocationData, SignError> fetch_for_signature(std::span<const std::uint8_t> cms,
                                                             const TrustStore& store, const FetchLimits& limits = {});

}  // namespace quorsel_sign::revocation
