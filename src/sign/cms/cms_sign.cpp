// Detached CMS signing with a digital ID (declared with DigitalId).

#include <openssl/asn1.h>
#include <openssl/bio.h>
#include <openssl/cms.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/objects.h>
#include <openssl/sha.h>
#include <openssl/x509.h>

#include <array>
#include <climits>
#include <limits>
#include <memory>

#include "sign/ids/digital_id.h"

namespace quorsel_sign {
namespace cms_impl {
namespace {

struct CmsFree {
  void operator()(CMS_ContentInfo* c) const noexcept { CMS_ContentInfo_free(c); }
  void operator()(X509* x) const noexcept { X509_free(x); }
  void operator()(BIO* b) const noexcept { BIO_free(b); }
  void operator()(ASN1_TIME* t) const noexcept { ASN1_TIME_free(t); }
  void operator()(ASN1_OBJECT* o) const noexcept { ASN1_OBJECT_free(o); }
  void operator()(STACK_OF(X509)* s) const noexcept { sk_X509_pop_free(s, X509_free); }
};
template <class T>
using Ptr = std::unique_ptr<T, CmsFree>;

std::string reason(std::string_view fallback) {
  const unsigned long first = ERR_peek_error();
  ERR_clear_error();
  const char* r = first ? ERR_reason_error_string(first) : nullptr;
  return r ? std::string(r) : std::string(fallback);
}

Ptr<X509> x509_of(const Certificate& cert) {
  if (cert.der.empty() || cert.der.size() > static_cast<std::size_t>(LONG_MAX)) return nullptr;
  const unsigned char* p = cert.der.data();
  return Ptr<X509>(d2i_X509(nullptr, &p, static_cast<long>(cert.der.size())));
}

// One whole DER value, nothing after it.
bool one_der_value(std::span<const std::uint8_t> der) {
  if (der.empty() || der.size() > static_cast<std::size_t>(LONG_MAX)) return false;
  const unsigned char* p = der.data();
  long len = 0;
  int tag = 0, cls = 0;
  const int r = ASN1_get_object(&p, &len, &tag, &cls, static_cast<long>(der.size()));
  ERR_clear_error();
  if ((r & 0x80) || r == 0x21) return false;  // error, or indefinite length (not DER)
  return static_cast<std::size_t>(p - der.data()) + static_cast<std::size_t>(len) == der.size();
}

}  // namespace
}  // namespace cms_impl

std::expected<std::vector<std::uint8_t>, SignError> DigitalId::sign_cms(std::span<const std::uint8_t> data,
                                                                       std::string_view content_type,
                                                                       bool attached,
                                                                       const TimestampFn& timestamp) const {
  return sign_cms_at(data, content_type, attached, timestamp, std::chrono::system_clock::now());
}

std::expected<std::vector<std::uint8_t>, SignError> DigitalId::sign_cms_at(
    std::span<const std::uint8_t> data, std::string_view content_type, bool attached, const TimestampFn& timestamp,
    std::chrono::system_clock::time_point now) const {
  namespace h = cms_impl;
  ERR_clear_error();
  if (chain.empty()) return std::unexpected(SignError::cms("the digital ID has no certificate"));
  if (data.size() > static_cast<std::size_t>(INT_MAX)) {
    return std::unexpected(SignError::cms("the data to sign is too long"));
  }
  h::Ptr<X509> signer = h::x509_of(chain.front());
  if (!signer) return std::unexpected(SignError::cms(h::reason("the signer's certificate does not decode")));
  h::Ptr<STACK_OF(X509)> others(sk_X509_new_null());
  if (!others) return std::unexpected(SignError::other("out of memory"));
  for (std::size_t i = 1; i < chain.size(); ++i) {
    h::Ptr<X509> x = h::x509_of(chain[i]);
    if (x && sk_X509_push(others.get(), x.get()) > 0) x.release();
  }
  ERR_clear_error();

  // The attribute set is exactly contentType, signingTime, messageDigest and
  // signingCertificateV2: no S/MIME capabilities, and the time is ours.
  const unsigned flags = CMS_BINARY | CMS_PARTIAL | CMS_NOSMIMECAP | (attached ? 0u : CMS_DETACHED);
  h::Ptr<CMS_ContentInfo> cms(CMS_sign(nullptr, nullptr, others.get(), nullptr, flags));
  if (!cms) return std::unexpected(SignError::cms(h::reason("the SignedData could not be made")));
  if (content_type != kIdData) {
    h::Ptr<ASN1_OBJECT> type(OBJ_txt2obj(std::string(content_type).c_str(), 1));
    if (!type || CMS_set1_eContentType(cms.get(), type.get()) != 1) {
      return std::unexpected(SignError::cms(h::reason("the content type is not an object identifier")));
    }
  }
  CMS_SignerInfo* si = CMS_add1_signer(cms.get(), signer.get(), key.handle(), EVP_sha256(), flags);
  if (!si) return std::unexpected(SignError::other(h::reason("the signer could not be added")));

  if (!attached) {
    const std::int64_t secs = std::chrono::duration_cast<std::chrono::seconds>(now.time_since_epoch()).count();
    if (secs < 0 || secs > static_cast<std::int64_t>(std::numeric_limits<time_t>::max())) {
      return std::unexpected(SignError::cms("the signing time cannot be encoded"));
    }
    // UTCTime through 2049, GeneralizedTime from 2050 (RFC 5652, 11.3).
    h::Ptr<ASN1_TIME> t(ASN1_TIME_set(nullptr, static_cast<time_t>(secs)));
    if (!t || CMS_signed_add1_attr_by_NID(si, NID_pkcs9_signingTime, t->type, t.get(), -1) != 1) {
      return std::unexpected(SignError::cms(h::reason("the signing time cannot be encoded")));
    }
  }

  // ESS signingCertificateV2 with only the certificate's SHA-256 (the default hash, so no
  // hashAlgorithm) and no issuerSerial.
  std::uint8_t cert_hash[SHA256_DIGEST_LENGTH];
  SHA256(chain.front().der.data(), chain.front().der.size(), cert_hash);
  std::vector<std::uint8_t> octets{0x04, SHA256_DIGEST_LENGTH};
  octets.insert(octets.end(), std::begin(cert_hash), std::end(cert_hash));
  const auto ess = der_sequence(der_sequence(der_sequence(octets)));
  if (CMS_signed_add1_attr_by_NID(si, NID_id_smime_aa_signingCertificateV2, V_ASN1_SEQUENCE, ess.data(),
                                  static_cast<int>(ess.size())) != 1) {
    return std::unexpected(SignError::cms(h::reason("the signing certificate attribute cannot be encoded")));
  }

  if (CMS_set_detached(cms.get(), attached ? 0 : 1) != 1) {
    return std::unexpected(SignError::cms(h::reason("the SignedData could not be made")));
  }
  h::Ptr<BIO> in(BIO_new_mem_buf(data.empty() ? "" : static_cast<const void*>(data.data()),
                                 static_cast<int>(data.size())));
  if (!in) return std::unexpected(SignError::other("out of memory"));
  if (CMS_final(cms.get(), in.get(), nullptr, flags) != 1) {
    const std::string cause = h::reason("");
    if (key.type() == SigningKey::Type::Rsa) return std::unexpected(SignError::other(cause.empty() ? "RSA signing failed" : cause));
    return std::unexpected(SignError::other(cause.empty() ? "signature error" : "signature error: " + cause));
  }

  if (timestamp) {
    const ASN1_OCTET_STRING* value = CMS_SignerInfo_get0_signature(si);
    std::array<std::uint8_t, SHA256_DIGEST_LENGTH> digest{};
    SHA256(value->data, static_cast<std::size_t>(value->length), digest.data());
    auto token = timestamp(std::span<const std::uint8_t, 32>(digest));
    if (!token) return std::unexpected(token.error());
    if (!h::one_der_value(*token) || token->size() > static_cast<std::size_t>(INT_MAX)) {
      return std::unexpected(SignError::cms("the timestamp token is not one DER value"));
    }
    if (CMS_unsigned_add1_attr_by_NID(si, NID_id_smime_aa_timeStampToken, V_ASN1_SEQUENCE, token->data(),
                                      static_cast<int>(token->size())) != 1) {
      return std::unexpected(SignError::cms(h::reason("the timestamp token cannot be added")));
    }
  }

  unsigned char* out = nullptr;
  const int len = i2d_CMS_ContentInfo(cms.get(), &out);
  if (len <= 0) return std::unexpected(SignError::cms(h::reason("the SignedData does not encode")));
  std::vector<std::uint8_t> der(out, out + len);
  OPENSSL_free(out);
  return der;
}

}  // namespace quorsel_sign
