#pragma once
// The one enveloped XML signature a trusted list carries on its root, with the XAdES
// signing-certificate reference: is the list unchanged, and which certificate signed it.
// Whether that certificate may sign the list is the caller's question.

#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "sign/certs/certs.h"
#include "sign/verify/rawsig.h"
#include "sign/xml/xml.h"

namespace quorsel_sign::xmldsig {

inline constexpr std::string_view kDsigNs = "http://www.w3.org/2000/09/xmldsig#";
inline constexpr std::string_view kXadesNs = "http://uri.etsi.org/01903/v1.3.2#";

struct XmlSignature {
  Certificate signer;
  std::vector<Certificate> certificates;  // every readable one of KeyInfo, signer among them
  std::string algorithm;                  // "RSA with SHA-256", as rawsig::Scheme::name
  std::optional<std::string> signing_time;
};

// A SignedInfo with more references than this is refused before any is digested: each one
// canonicalizes up to the whole list.
inline constexpr std::size_t kMaxReferences = 16;

std::expected<XmlSignature, std::string> verify_enveloped(const xml::Document& doc);

// The method of a CanonicalizationMethod or Transform element with its PrefixList.
std::optional<xml::Method> c14n_method(const xml::Element& e);
std::expected<rawsig::Hash, std::string> digest_method(std::string_view identifier);
// Base64 with every Unicode white-space character removed first.
std::optional<std::vector<std::uint8_t>> b64(std::string_view text);

}  // namespace quorsel_sign::xmldsig
