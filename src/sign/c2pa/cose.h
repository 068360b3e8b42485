#pragma once
// The claim signature of a manifest: a COSE_Sign1 structure (RFC 9052) that must sign exactly
// the manifest's claim, checked with the first certificate of its x5chain. Trust, validity
// dates and timestamps are the caller's to judge; the tokens are only collected here.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "sign/c2pa/store.h"
#include "sign/cbor/cbor.h"
#include "sign/certs/certs.h"

namespace quorsel_sign::c2pa {

struct Cose {
  std::vector<Certificate> certificates;  // x5chain in stored order; the first is the signer
  std::int64_t alg = 0;
  std::vector<std::uint8_t> protected_header;  // as stored (a CBOR map, or empty)
  std::vector<std::uint8_t> signature;
  std::vector<std::uint8_t> to_be_signed;  // the encoded Sig_structure
  // (version 2, token bytes): every sigTst2 token, then every sigTst token, in stored order.
  std::vector<std::pair<bool, std::vector<std::uint8_t>>> timestamps;
};

struct SignatureCheck {
  Cose cose;
  bool matches = false;  // the signature value verifies over to_be_signed
};

// Reads and verifies the manifest's claim signature; the text of the first problem otherwise.
// An algorithm that cannot be checked gives a text containing "not supported".
std::expected<SignatureCheck, std::string> check_signature(const Manifest& manifest);

// "ES256", "PS384", ... or "COSE algorithm " and the number.
std::string cose_alg_name(std::int64_t alg);

// A header value by integer label, then by text label: the protected header first.
std::optional<cbor::Value> header_value(const cbor::Value& protected_header, const cbor::Value& unprotected,
                                        std::int64_t label, std::string_view text_label);

// An integer that fits in 64 signed bits.
std::optional<std::int64_t> int_of(const cbor::Value& v);

// One DER certificate, or the parser's description of the problem.
std::expected<Certificate, std::string> parse_certificate(std::span<const std::uint8_t> der);

}  // namespace quorsel_sign::c2pa
