#pragma once
// CMS enveloped data (RFC 5652) for certificate security: a small secret (the seed and a
// recipient group's permissions) sealed for RSA recipient certificates, and opened again
// with a digital ID. Envelopes are DER bytes of a ContentInfo; what other writers produce is
// read too (subject key identifiers, RSAES-OAEP with SHA-1 or SHA-2, AES-128/192/256-CBC).
// No state; any thread. Nothing is printed or logged; the content key is cleansed when it goes.

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <vector>

#include "core/document/secret.h"
#include "sign/certs/certs.h"
#include "sign/ids/digital_id.h"

namespace quorsel_sign::envelope {

using Bytes = std::vector<std::uint8_t>;

// An EnvelopedData (version 0) with one key-transport recipient (issuer and serial number,
// rsaEncryption with PKCS#1 v1.5) per certificate, in DER order, and the content under a fresh
// AES-256-CBC key and IV. Other "no recipients" for an empty list; Unsupported "<name>: only
// RSA certificates can receive encrypted documents" for the first certificate whose key is not
// rsaEncryption, Cms for one that does not decode; nothing is sealed then.
std::expected<Bytes, SignError> seal(std::span<const std::uint8_t> content, std::span<const Certificate> recipients);

// seal for certificates given as DER, each checked to decode (Cms at the first that does not)
// before any key work.
std::expected<Bytes, SignError> seal_der(std::span<const std::uint8_t> content,
                                         std::span<const Bytes> recipients);

// The content of an envelope addressed to the ID's own certificate (by issuer and serial
// number, or by subject key identifier); nothing when no key-transport recipient names it or
// the ID's key is not RSA. Only the first matching recipient is tried: IdFile "the private key
// does not open this document" when its key does not unwrap. Cms for DER faults, "expected
// enveloped data, found <oid>", "the envelope has no content", "missing IV" and "the envelope
// could not be decrypted" (bad padding); Other "Invalid Length" for a key or IV that does not
// fit the cipher; Unsupported "content encryption <oid>" for a cipher other than AES-CBC and
// "key encryption <oid>" for an OAEP hash other than SHA-1 or SHA-2 (256, 384, 512).
std::expected<std::optional<quorsel_core::crypt::SecretBytes>, SignError> open(std::span<const std::uint8_t> envelope,
                                                                               const DigitalId& id);

// Whether the DER bytes are a certificate whose public key algorithm is rsaEncryption (false
// for RSASSA-PSS keys and for bytes that do not decode).
bool can_receive_der(std::span<const std::uint8_t> certificate);

}  // namespace quorsel_sign::envelope
