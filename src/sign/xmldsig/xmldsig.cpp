// Enveloped-signature check over our own tree and libxml2's canonical form. Every identifier is
// compared whole and case-sensitively; the first failure ends the check.
#include "sign/xmldsig/xmldsig.h"

#include <algorithm>

namespace quorsel_sign::xmldsig {

namespace {

constexpr std::string_view kEnveloped = "http://www.w3.org/2000/09/xmldsig#enveloped-signature";
constexpr std::string_view kRsaSha1 = "http://www.w3.org/2000/09/xmldsig#rsa-sha1";
constexpr std::string_view kSha1 = "http://www.w3.org/2000/09/xmldsig#sha1";
constexpr std::string_view kSha256 = "http://www.w3.org/2001/04/xmlenc#sha256";
constexpr std::string_view kSha384 = "http://www.w3.org/2001/04/xmldsig-more#sha384";
constexpr std::string_view kSha512 = "http://www.w3.org/2001/04/xmlenc#sha512";

struct DsigMethodRow {
  std::string_view uri;
  rawsig::Scheme::Kind kind;
  rawsig::Hash hash;
};

constexpr DsigMethodRow kSignatureMethods[] = {
    {"http://www.w3.org/2001/04/xmldsig-more#rsa-sha256", rawsig::Scheme::Kind::RsaPkcs1, rawsig::Hash::Sha256},
    {"http://www.w3.org/2001/04/xmldsig-more#rsa-sha384", rawsig::Scheme::Kind::RsaPkcs1, rawsig::Hash::Sha384},
    {"http://www.w3.org/2001/04/xmldsig-more#rsa-sha512", rawsig::Scheme::Kind::RsaPkcs1, rawsig::Hash::Sha512},
    {"http://www.w3.org/2001/04/xmldsig-more#ecdsa-sha256", rawsig::Scheme::Kind::Ecdsa, rawsig::Hash::Sha256},
    {"http://www.w3.org/2001/04/xmldsig-more#ecdsa-sha384", rawsig::Scheme::Kind::Ecdsa, rawsig::Hash::Sha384},
    {"http://www.w3.org/2001/04/xmldsig-more#ecdsa-sha512", rawsig::Scheme::Kind::Ecdsa, rawsig::Hash::Sha512},
    {"http://www.w3.org/2007/05/xmldsig-more#sha256-rsa-MGF1", rawsig::Scheme::Kind::RsaPss, rawsig::Hash::Sha256},
    {"http://www.w3.org/2007/05/xmldsig-more#sha384-rsa-MGF1", rawsig::Scheme::Kind::RsaPss, rawsig::Hash::Sha384},
    {"http://www.w3.org/2007/05/xmldsig-more#sha512-rsa-MGF1", rawsig::Scheme::Kind::RsaPss, rawsig::Hash::Sha512},
};

std::expected<rawsig::Scheme, std::string> dsig_signature_method(std::string_view uri) {
  if (uri == kRsaSha1) return std::unexpected(std::string("the list is signed with SHA-1, which is no longer accepted"));
  for (const auto& row : kSignatureMethods) {
    if (row.uri == uri) return rawsig::Scheme{row.kind, row.hash};
  }
  return std::unexpected("the signature algorithm " + std::string(uri) + " is not supported");
}

// Code points with the Unicode White_Space property.
bool dsig_unicode_space(std::uint32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

std::string_view dsig_attr(const xml::Element* e, std::string_view name) {
  if (e == nullptr) return {};
  return e->attr(name).value_or(std::string_view());
}

bool dsig_same_bytes(const std::vector<std::uint8_t>& a, const std::vector<std::uint8_t>& b) { return a == b; }

const xml::Element* dsig_first_in(const xml::Element& top, std::string_view ns, std::string_view local) {
  for (const xml::Element* e : top.descendants()) {
    if (e->ns == ns && e->name == local) return e;
  }
  return nullptr;
}

std::string dsig_trim(std::string s) {
  const auto first = s.find_first_not_of(" \t\r\n");
  if (first == std::string::npos) return {};
  const auto last = s.find_last_not_of(" \t\r\n");
  return s.substr(first, last - first + 1);
}

}  // namespace

std::optional<std::vector<std::uint8_t>> b64(std::string_view text) {
  std::string kept;
  kept.reserve(text.size());
  std::size_t i = 0;
  while (i < text.size()) {
    const auto c = static_cast<unsigned char>(text[i]);
    std::size_t len = 1;
    std::uint32_t cp = c;
    if (c >= 0xC0 && c < 0xE0 && i + 1 < text.size()) {
      len = 2;
      cp = ((c & 0x1Fu) << 6) | (static_cast<unsigned char>(text[i + 1]) & 0x3Fu);
    } else if (c >= 0xE0 && c < 0xF0 && i + 2 < text.size()) {
      len = 3;
      cp = ((c & 0x0Fu) << 12) | ((static_cast<unsigned char>(text[i + 1]) & 0x3Fu) << 6) |
           (static_cast<unsigned char>(text[i + 2]) & 0x3Fu);
    } else if (c >= 0xF0) {
      len = std::min<std::size_t>(4, text.size() - i);
      cp = 0x10000;
    }
    if (!dsig_unicode_space(cp)) kept.append(text.substr(i, len));
    i += len;
  }
  return base64_decode(kept);
}

std::optional<xml::Method> c14n_method(const xml::Element& e) {
  const auto uri = e.attr("Algorithm");
  if (!uri) return std::nullopt;
  std::vector<std::string> prefixes;
  if (const xml::Element* inc = e.child(xml::kExcC14n, "InclusiveNamespaces")) {
    if (const auto list = inc->attr("PrefixList")) {
      std::string_view rest = *list;
      while (!rest.empty()) {
        const auto start = rest.find_first_not_of(" \t\r\n");
        if (start == std::string_view::npos) break;
        rest.remove_prefix(start);
        const auto stop = rest.find_first_of(" \t\r\n");
        prefixes.emplace_back(rest.substr(0, stop));
        rest = stop == std::string_view::npos ? std::string_view() : rest.substr(stop);
      }
    }
  }
  return xml::Method::from_uri(*uri, std::move(prefixes));
}

std::expected<rawsig::Hash, std::string> digest_method(std::string_view identifier) {
  if (identifier == kSha1) return std::unexpected(std::string("a reference uses SHA-1, which is no longer accepted"));
  if (identifier == kSha256) return rawsig::Hash::Sha256;
  if (identifier == kSha384) return rawsig::Hash::Sha384;
  if (identifier == kSha512) return rawsig::Hash::Sha512;
  return std::unexpected("the digest algorithm " + std::string(identifier) + " is not supported");
}

std::expected<XmlSignature, std::string> verify_enveloped(const xml::Document& doc) {
  using Fail = std::unexpected<std::string>;
  const auto signatures = doc.root.children_named(kDsigNs, "Signature");
  if (signatures.empty()) return Fail("the list is not signed");
  if (signatures.size() > 1) return Fail("the list has more than one signature");
  const xml::Element& sig = *signatures.front();

  const xml::Element* signed_info = sig.child(kDsigNs, "SignedInfo");
  if (signed_info == nullptr) return Fail("the signature has no SignedInfo");

  const xml::Element* c14n_el = signed_info->child(kDsigNs, "CanonicalizationMethod");
  const auto info_method = c14n_el != nullptr ? c14n_method(*c14n_el) : std::nullopt;
  if (!info_method) return Fail("the signature's canonicalization method is not supported");

  const auto scheme = dsig_signature_method(dsig_attr(signed_info->child(kDsigNs, "SignatureMethod"), "Algorithm"));
  if (!scheme) return Fail(scheme.error());

  const auto references = signed_info->children_named(kDsigNs, "Reference");
  if (references.size() > kMaxReferences) return Fail("the signature has too many references");
  bool covers_list = false;
  for (const xml::Element* ref : references) {
    const auto uri = ref->attr("URI");
    if (!uri) return Fail("a reference has no URI");

    bool enveloped = false;
    xml::Method method;
    if (const xml::Element* transforms = ref->child(kDsigNs, "Transforms")) {
      for (const xml::Element* t : transforms->children_named(kDsigNs, "Transform")) {
        const std::string_view alg = dsig_attr(t, "Algorithm");
        if (alg == kEnveloped) {
          enveloped = true;
          continue;
        }
        auto m = c14n_method(*t);
        if (!m) return Fail("the transform " + std::string(alg) + " is not supported");
        method = std::move(*m);
      }
    }
    // References are digested without comments whatever their transform says.
    method.with_comments = false;

    const auto hash = digest_method(dsig_attr(ref->child(kDsigNs, "DigestMethod"), "Algorithm"));
    if (!hash) return Fail(hash.error());
    const xml::Element* value_el = ref->child(kDsigNs, "DigestValue");
    const auto expected = value_el != nullptr ? b64(value_el->text()) : std::nullopt;
    if (!expected) return Fail("a reference has no digest value");

    const xml::Element* target = nullptr;
    bool whole = uri->empty();
    if (!whole) {
      if (!uri->starts_with("#") || uri->substr(1).starts_with("xpointer("))
        return Fail("the reference " + std::string(*uri) + " is not supported");
      const std::string_view id = uri->substr(1);
      const auto found = xml::elements_with_id(doc, id);
      if (found.empty()) return Fail("the signed element #" + std::string(id) + " is missing");
      if (found.size() > 1) return Fail("more than one element has the identifier " + std::string(id));
      target = found.front();
      whole = target == &doc.root;
    }
    auto canonical = xml::canonicalize(doc, target, enveloped ? &sig : nullptr, method);
    if (!canonical) return Fail("XML: " + canonical.error());
    if (!dsig_same_bytes(rawsig::digest(*hash, *canonical), *expected)) {
      if (whole) return Fail("the list has been changed since it was signed");
      return Fail("signed element " + std::string(*uri) + " has been changed");
    }
    if (enveloped && whole) covers_list = true;
  }
  if (references.empty()) return Fail("the signature has no references");
  if (!covers_list) return Fail("the signature does not cover the whole list");

  const xml::Element* value_el = sig.child(kDsigNs, "SignatureValue");
  const auto signature_value = value_el != nullptr ? b64(value_el->text()) : std::nullopt;
  if (!signature_value) return Fail("the signature has no value");

  XmlSignature out;
  if (const xml::Element* key_info = sig.child(kDsigNs, "KeyInfo")) {
    for (const xml::Element* data : key_info->children_named(kDsigNs, "X509Data")) {
      for (const xml::Element* c : data->children_named(kDsigNs, "X509Certificate")) {
        const auto der = b64(c->text());
        if (!der) continue;
        auto certs = certificates_from_der(*der);
        // One certificate, not a bundle that happens to hold some.
        if (certs.size() == 1 && certs.front().der == *der) out.certificates.push_back(std::move(certs.front()));
      }
    }
  }
  if (out.certificates.empty()) return Fail("the signature does not include the signer's certificate");

  auto canonical_info = xml::canonicalize(doc, signed_info, nullptr, *info_method);
  if (!canonical_info) return Fail("XML: " + canonical_info.error());

  const Certificate* signer = nullptr;
  std::optional<std::string> last_error;
  for (const auto& cert : out.certificates) {
    auto ok = rawsig::verify(cert, *scheme, *canonical_info, *signature_value);
    if (!ok) {
      last_error = ok.error().text;
      continue;
    }
    if (*ok) {
      signer = &cert;
      break;
    }
  }
  if (signer == nullptr) {
    if (last_error) return Fail("the signature could not be checked (" + *last_error + ")");
    return Fail(std::string("the signature value does not match the signer's certificate"));
  }
  out.signer = *signer;
  out.algorithm = scheme->name();

  if (const xml::Element* props = dsig_first_in(sig, kXadesNs, "SignedSignatureProperties")) {
    const xml::Element* signing_cert = props->child(kXadesNs, "SigningCertificateV2");
    if (signing_cert == nullptr) signing_cert = props->child(kXadesNs, "SigningCertificate");
    if (signing_cert != nullptr) {
      // The DER as the list carries it: certificates_from_der kept only exact encodings.
      const std::vector<std::uint8_t>& der = out.signer.der;
      bool matched = false;
      for (const xml::Element* cert : signing_cert->children_named(kXadesNs, "Cert")) {
        const xml::Element* cd = cert->child(kXadesNs, "CertDigest");
        if (cd == nullptr) continue;
        const std::string_view alg = dsig_attr(cd->child(kDsigNs, "DigestMethod"), "Algorithm");
        rawsig::Hash h = rawsig::Hash::Sha1;
        if (alg != kSha1) {
          auto m = digest_method(alg);
          if (!m) continue;
          h = *m;
        }
        const xml::Element* dv = cd->child(kDsigNs, "DigestValue");
        const auto want = dv != nullptr ? b64(dv->text()) : std::nullopt;
        if (want && dsig_same_bytes(rawsig::digest(h, der), *want)) {
          matched = true;
          break;
        }
      }
      if (!matched) return Fail(std::string("the signed signing-certificate reference does not match the signer"));
    }
    if (const xml::Element* t = props->child(kXadesNs, "SigningTime")) out.signing_time = dsig_trim(t->text());
  }
  return out;
}

}  // namespace quorsel_sign::xmldsig
