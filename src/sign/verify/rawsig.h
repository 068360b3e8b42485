#pragma once
// Bare signature values (not wrapped in CMS) over some bytes, checked with a certificate's key
// under a named scheme; the XML-signature and claim-signature checks name the scheme.

#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <vector>

#include "sign/certs/certs.h"
#include "sign/ids/digital_id.h"

namespace quorsel_sign::rawsig {

// An elliptic curve as messages name it: "brainpoolP256r1 (1.3.36.3.3.2.8.1.1.7)", or the
// dotted OID alone for a curve the library does not know.
std::string curve_label(const std::string& dotted);

enum class Hash : std::uint8_t { Sha1, Sha256, Sha384, Sha512 };
std::string hash_name(Hash h);  // "SHA-256"
std::vector<std::uint8_t> digest(Hash h, std::span<const std::uint8_t> data);

struct Scheme {
  enum class Kind : std::uint8_t { RsaPkcs1, RsaPss, Ecdsa };
  Kind kind = Kind::RsaPkcs1;
  Hash hash = Hash::Sha256;
  // "RSA with SHA-256", "RSA-PSS with SHA-256", "ECDSA with SHA-384".
  std::string name() const;
};

// RSA-PSS uses MGF1 with the same hash and a salt as long as the hash; ECDSA values are r‖s,
// each as long as the curve's field (a value of any other size is invalid, not an error).
std::expected<bool, SignError> verify_spki(std::span<const std::uint8_t> spki, const Scheme& scheme,
                                           std::span<const std::uint8_t> data,
                                           std::span<const std::uint8_t> signature);
std::expected<bool, SignError> verify(const Certificate& cert, const Scheme& scheme,
                                      std::span<const std::uint8_t> data, std::span<const std::uint8_t> signature);

}  // namespace quorsel_sign::rawsig
