#pragma once
// The tests' COSE_Sign1 writer: claim signatures made with OpenSSL over the Sig_structure,
// ECDSA values turned from DER into r‖s as COSE stores them.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <vector>

#include "sign/cbor/cbor.h"

namespace quorsel_sign::testing {

using CoseBytes = std::vector<std::uint8_t>;

struct CoseSpec {
  std::int64_t alg = -7;
  std::filesystem::path key_pem;      // the signer's private key (PEM, unencrypted)
  std::vector<CoseBytes> chain;       // DER certificates for x5chain, signer first
  bool chain_in_protected = true;     // x5chain in the protected header, else the unprotected one
  bool detached = false;              // payload null
  std::vector<CoseBytes> sig_tst2;    // tokens under sigTst2
  std::vector<CoseBytes> sig_tst;     // tokens under sigTst
};

// The encoded Sig_structure for the protected header bytes and the payload.
CoseBytes sig_structure(const CoseBytes& protected_bytes, const CoseBytes& payload);
// The raw signature value of the scheme the COSE algorithm names (r‖s for ECDSA).
CoseBytes cose_raw_sign(std::int64_t alg, const std::filesystem::path& key_pem, const CoseBytes& data);
// A tagged COSE_Sign1 over the claim bytes.
CoseBytes cose_sign1(const CoseBytes& claim, const CoseSpec& spec);
// The same structure from its four parts, tagged 18.
CoseBytes cose_from(const cbor::Value& protected_header, const cbor::Value& unprotected, const cbor::Value& payload,
                    const cbor::Value& signature);

}  // namespace quorsel_sign::testing
