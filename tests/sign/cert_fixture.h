#pragma once
// Certificates and bundles made on the spot with OpenSSL, so no key or certificate is checked
// in. One P-256 key per process signs everything: the readers never look at signatures.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quorsel_sign::testing {

using Der = std::vector<std::uint8_t>;

enum class Str { Utf8, Printable, Ia5, Bmp };

struct Attr {
  std::string type;   // OpenSSL field name ("CN", "O", "emailAddress") or dotted OID
  std::string value;  // UTF-8; written as UTF-16BE for Bmp
  Str kind = Str::Utf8;
};
using Rdn = std::vector<Attr>;  // several attributes make one multi-valued RDN

struct CertSpec {
  std::vector<Rdn> subject{{{"CN", "Test"}}};  // in DER order
  std::optional<std::vector<Rdn>> issuer;      // none: the subject
  Der serial{0x01};                             // INTEGER content bytes
  std::string not_before = "240101000000Z";    // UTCTime or GeneralizedTime text
  std::string not_after = "20341231235959Z";
};

Der make_cert(const CertSpec& spec);
inline Der make_cert(std::string_view cn) {
  CertSpec spec;
  spec.subject = {{{"CN", std::string(cn)}}};
  return make_cert(spec);
}
// A certificates-only PKCS#7 SignedData holding the certificates in order.
Der pkcs7_bundle(const std::vector<Der>& certs);
// A detached CMS signature over "data" by `signer`, carrying also `extra`; streamed: BER with
// indefinite lengths, as streaming writers produce.
Der cms_signature(const Der& signer, const Der& extra, bool streamed);
// One PEM block of the label, 64 characters a line.
std::string pem(std::string_view label, const Der& der);

std::vector<std::uint8_t> bytes(std::string_view text);

}  // namespace quorsel_sign::testing
