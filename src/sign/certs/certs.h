#pragma once
// X.509 certificates found in files (PEM blocks, a DER certificate, PKCS#7 or CMS bundles) and
// the display record every dialog, list and report shows for one.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace quorsel_sign {

// One certificate that decodes as X.509: its DER encoding as it appeared in the file.
struct Certificate {
  std::vector<std::uint8_t> der;
  friend bool operator==(const Certificate&, const Certificate&) = default;
};

struct CertInfo {
  std::string subject;  // RFC 4514 form, last RDN first
  std::string name;     // first common name of the subject, else `subject`
  std::string issuer;   // RFC 4514 form
  std::optional<std::string> organization;
  std::optional<std::string> email;
  std::string serial;      // content bytes in upper-case hex, a leading 00 kept
  std::string not_before;  // 2031-01-09T08:05:00Z
  std::string not_after;
  std::vector<std::uint8_t> der_encoding;  // empty when it cannot be encoded
  bool self_signed = false;                // subject equals issuer; the signature is not examined
};

// Inputs above this size hold no certificates as far as certificates_in is concerned.
inline constexpr std::size_t kMaxCertificateInput = 64u << 20;

// The certificates in a file's bytes: with a "-----BEGIN " marker, the CERTIFICATE blocks,
// then the PKCS7 blocks, then the CMS blocks (each in file order, a block that does not decode
// dropped); otherwise the whole input as DER. Never fails: unreadable input gives an empty
// list. Time and memory grow linearly with the input.
std::vector<Certificate> certificates_in(std::span<const std::uint8_t> bytes);

// DER bytes that are one whole certificate, or a ContentInfo whose content is SignedData
// (whatever its content type says): the plain certificates of its certificates field in their
// order. Anything else gives an empty list.
std::vector<Certificate> certificates_from_der(std::span<const std::uint8_t> der);

// Standard-alphabet base64 up to the first "=" (the rest is ignored); any other character,
// whitespace included, gives nothing. Leftover bits at the end are dropped.
std::optional<std::vector<std::uint8_t>> base64_decode(std::string_view text);

// The text with a backslash before each of " + , ; < = > and \, for building the RFC 4514
// text of a subject name.
std::string escape_dn(std::string_view text);

// Never fails; fields that do not decode stay empty.
CertInfo cert_info(const Certificate& cert);

// The first value of the attribute type (dotted OID, "2.5.4.3") in the certificate's subject,
// RDNs in DER order; nothing when there is none.
std::optional<std::string> subject_attr(const Certificate& cert, std::string_view oid);

// SHA-256 of the DER encoding as 64 lower-case hexadecimal digits.
std::string sha256_hex(const Certificate& cert);

// The certificate as one PEM CERTIFICATE block, 64 characters a line, ending in a newline.
std::string to_pem(const Certificate& cert);

}  // namespace quorsel_sign
