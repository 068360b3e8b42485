#pragma once
// RFC 3161 timestamps: requests, the token inside an authority's response, and the check of a
// token against the data whose digest it stamps.

#include <cstdint>
#include <ctime>
#include <expected>
#include <span>
#include <vector>

#include "sign/verify/verify.h"

namespace quorsel_sign::tsp {

// A DER TimeStampReq for the SHA-256 digest with the nonce, asking for the certificate.
std::expected<std::vector<std::uint8_t>, SignError> request(std::span<const std::uint8_t> digest, std::uint64_t nonce);

// The DER token of a TimeStampResp; a status above grantedWithMods is refused even with a token.
std::expected<std::vector<std::uint8_t>, SignError> token_from_response(std::span<const std::uint8_t> response);

// Checks a token against the data whose digest it stamps (a signature value, or the signed
// ranges of a document timestamp). A wrong imprint or an untrusted authority is a result.
std::expected<TimestampInfo, SignError> verify_token(std::span<const std::uint8_t> token,
                                                     std::span<const std::uint8_t> data, const TrustStore& store);
// The same with the authority's certificate validated at `now`.
std::expected<TimestampInfo, SignError> verify_token_at(std::span<const std::uint8_t> token,
                                                        std::span<const std::uint8_t> data, const TrustStore& store,
                                                        std::time_t now);

}  // namespace quorsel_sign::tsp
