#pragma once
// RFC 3161 timestamps: requests, the token inside an authority's response, and the check of a
// token against the data whose digest it stamps.

#include <chrono>
#include <cstdint>
#include <ctime>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "sign/verify/verify.h"

namespace quorsel_sign::tsp {

// A DER TimeStampReq for the SHA-256 digest with the nonce, asking for the certificate.
std::expected<std::vector<std::uint8_t>, SignError> request(std::span<const std::uint8_t> digest, std::uint64_t nonce);

// The DER token of a TimeStampResp; a status above grantedWithMods is refused even with a token.
std::expected<std::vector<std::uint8_t>, SignError> token_from_response(std::span<const std::uint8_t> response);

// What a token stamps, as its TSTInfo says.
struct TokenFacts {
  std::string imprint_algorithm;       // dotted OID
  std::vector<std::uint8_t> imprint;   // hashedMessage
  std::optional<std::uint64_t> nonce;  // absent, negative or wider than 64 bits: none
};
std::expected<TokenFacts, SignError> token_facts(std::span<const std::uint8_t> token);

// A token for the SHA-256 digest from the authority at `url`, with a fresh nonce. Returned
// only when its imprint is this digest under SHA-256, its nonce the one sent and its
// signature verifies (Other "the timestamp authority returned a token for other data").
// Credentials go only to an https address. Sending failures are Other "timestamp authority:
// …", a body that cannot be read within 1 MiB Other with the reason alone.
std::expected<std::vector<std::uint8_t>, SignError> fetch(
    const std::string& url, std::span<const std::uint8_t> digest,
    const std::optional<std::pair<std::string, std::string>>& credentials = std::nullopt,
    std::chrono::milliseconds time_limit = std::chrono::seconds(20));

// Checks a token against the data whose digest it stamps (a signature value, or the signed
// ranges of a document timestamp). A wrong imprint or an untrusted authority is a result.
std::expected<TimestampInfo, SignError> verify_token(std::span<const std::uint8_t> token,
                                                     std::span<const std::uint8_t> data, const TrustStore& store);
// The same with the authority's certificate validated at `now`.
std::expected<TimestampInfo, SignError> verify_token_at(std::span<const std::uint8_t> token,
                                                        std::span<const std::uint8_t> data, const TrustStore& store,
                                                        std::time_t now);

}  // namespace quorsel_sign::tsp
