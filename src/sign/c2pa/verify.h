#pragma once
// The verdict on one manifest store: its active manifest's assertions, claim signature,
// signer trust, timestamp and content binding, with the facts a reader is shown. Pure: only
// the trust store and the clock are consulted, never the network.

#include <cstdint>
#include <ctime>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "sign/c2pa/datahash.h"
#include "sign/cbor/cbor.h"
#include "sign/certs/certs.h"
#include "sign/verify/verify.h"

namespace quorsel_sign::c2pa {

struct Valid {
  bool operator==(const Valid&) const = default;
};
struct UnknownSigner {
  bool operator==(const UnknownSigner&) const = default;
};
struct ChangedAfterSigning {
  bool operator==(const ChangedAfterSigning&) const = default;
};
struct Invalid {
  std::string text;
  bool operator==(const Invalid&) const = default;
};
struct Incomplete {
  std::string text;
  bool operator==(const Incomplete&) const = default;
};
struct Verdict {
  std::variant<Valid, UnknownSigner, ChangedAfterSigning, Invalid, Incomplete> v;
  std::string summary() const;
  bool operator==(const Verdict&) const = default;
};

struct Action {
  std::string action;
  std::optional<std::string> when;
  std::optional<std::string> software_agent;
  std::optional<std::string> description;
  std::optional<std::string> digital_source_type;
  bool operator==(const Action&) const = default;
};

struct Ingredient {
  std::string title;
  std::string relationship;
  std::optional<std::string> format;
  std::optional<std::string> manifest;
  std::optional<std::string> status;
  bool operator==(const Ingredient&) const = default;
};

struct Report {
  Verdict verdict;
  std::string label;
  std::string generator;
  std::vector<CertInfo> chain;
  std::string signature_alg;
  std::vector<Action> actions;
  std::vector<Ingredient> ingredients;
  std::vector<std::string> assertions;
  std::vector<std::pair<bool, std::string>> checks;
  std::optional<std::string> title;
  std::optional<std::string> format;
  std::optional<std::string> instance_id;
  std::optional<CertInfo> signer;
  std::optional<std::string> signed_at;
  std::optional<std::string> timestamp_note;
  std::size_t manifest_count = 0;
  bool trusted = false;
  std::uint8_t claim_version = 0;
};

// `now` stands for the clock (tests fix it). Without content the binding is not checked.
Report verify(std::span<const std::uint8_t> store, const std::optional<Content>& content, const TrustStore& trust,
              std::optional<std::time_t> now = std::nullopt);

std::optional<std::string> generator_info(const cbor::Value& v);
std::vector<std::uint8_t> countersign_data(std::span<const std::uint8_t> protected_header,
                                           std::span<const std::uint8_t> payload);

// The signer rules of Content Credentials beyond the chain: key usage, when present, with
// digitalSignature; extended key usage, when present, with an allowed purpose and without
// anyExtendedKeyUsage; never a CA certificate.
bool signer_usage_allowed(const Certificate& cert);

// notBefore and notAfter as seconds; nothing when the certificate does not decode.
std::optional<std::pair<std::time_t, std::time_t>> validity_of(const Certificate& cert);

}  // namespace quorsel_sign::c2pa
