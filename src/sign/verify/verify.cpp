// CMS signature verification and the trust chain checks.

#include "sign/verify/verify.h"

#include <openssl/asn1.h>
#include <openssl/bio.h>
#include <openssl/cms.h>
#include <openssl/err.h>
#include <openssl/ess.h>
#include <openssl/evp.h>
#include <openssl/objects.h>
#include <openssl/rsa.h>
#include <openssl/sha.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <memory>

#include "core/syntax/try.h"
#include "sign/verify/rawsig.h"
#include "sign/verify/tsp.h"

namespace quorsel_sign {
namespace verify_impl {
namespace {

struct Free {
  void operator()(CMS_ContentInfo* c) const noexcept { CMS_ContentInfo_free(c); }
  void operator()(X509* x) const noexcept { X509_free(x); }
  void operator()(STACK_OF(X509)* s) const noexcept { sk_X509_pop_free(s, X509_free); }
  void operator()(EVP_PKEY* k) const noexcept { EVP_PKEY_free(k); }
  void operator()(EVP_PKEY_CTX* c) const noexcept { EVP_PKEY_CTX_free(c); }
  void operator()(X509_ALGOR* a) const noexcept { X509_ALGOR_free(a); }
  void operator()(RSA_PSS_PARAMS* p) const noexcept { RSA_PSS_PARAMS_free(p); }
  void operator()(ECDSA_SIG* s) const noexcept { ECDSA_SIG_free(s); }
  void operator()(X509_STORE* s) const noexcept { X509_STORE_free(s); }
  void operator()(X509_STORE_CTX* c) const noexcept { X509_STORE_CTX_free(c); }
  void operator()(EXTENDED_KEY_USAGE* e) const noexcept { EXTENDED_KEY_USAGE_free(e); }
  void operator()(ESS_SIGNING_CERT* e) const noexcept { ESS_SIGNING_CERT_free(e); }
  void operator()(ESS_SIGNING_CERT_V2* e) const noexcept { ESS_SIGNING_CERT_V2_free(e); }
  void operator()(X509_PUBKEY* p) const noexcept { X509_PUBKEY_free(p); }
};
template <class T>
using Own = std::unique_ptr<T, Free>;

using Bytes = std::vector<std::uint8_t>;

constexpr std::string_view kSha1 = "1.3.14.3.2.26";
constexpr std::string_view kSha256 = "2.16.840.1.101.3.4.2.1";

std::string ssl_reason(std::string_view fallback) {
  const unsigned long first = ERR_peek_error();
  ERR_clear_error();
  const char* r = first ? ERR_reason_error_string(first) : nullptr;
  return r ? std::string(r) : std::string(fallback);
}

std::string dotted(const ASN1_OBJECT* o) {
  char buf[128] = {};
  if (!o || OBJ_obj2txt(buf, sizeof buf, o, 1) <= 0) return {};
  return buf;
}

const EVP_MD* md_of(std::string_view oid) {
  if (oid == kSha1) return EVP_sha1();
  if (oid == kSha256) return EVP_sha256();
  if (oid == "2.16.840.1.101.3.4.2.2") return EVP_sha384();
  if (oid == "2.16.840.1.101.3.4.2.3") return EVP_sha512();
  return nullptr;
}

std::string md_name(std::string_view oid) {
  if (oid == kSha1) return "SHA-1";
  if (oid == kSha256) return "SHA-256";
  if (oid == "2.16.840.1.101.3.4.2.2") return "SHA-384";
  if (oid == "2.16.840.1.101.3.4.2.3") return "SHA-512";
  return {};
}


Own<X509> x509_of(std::span<const std::uint8_t> der) {
  if (der.empty() || der.size() > static_cast<std::size_t>(LONG_MAX)) return nullptr;
  const unsigned char* p = der.data();
  Own<X509> x(d2i_X509(nullptr, &p, static_cast<long>(der.size())));
  if (x && p != der.data() + der.size()) return nullptr;
  return x;
}

Certificate cert_of(X509* x) {
  Certificate c;
  unsigned char* out = nullptr;
  const int n = i2d_X509(x, &out);
  if (n > 0) c.der.assign(out, out + n);
  OPENSSL_free(out);
  return c;
}

template <class T, class F>
Bytes der_of(T* value, F encode) {
  unsigned char* out = nullptr;
  const int n = encode(value, &out);
  Bytes b;
  if (n > 0) b.assign(out, out + n);
  OPENSSL_free(out);
  return b;
}

std::string format_tm(const std::tm& t) {
  char buf[40];
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02dT%02d:%02d:%02dZ", t.tm_year + 1900, t.tm_mon + 1, t.tm_mday,
                t.tm_hour, t.tm_min, t.tm_sec);
  return buf;
}

// The DER of a SET OF the encoded attributes, sorted as DER requires of a SET OF.
Bytes der_set_of(std::vector<Bytes> items) {
  std::sort(items.begin(), items.end(), [](const Bytes& a, const Bytes& b) {
    const std::size_t n = std::min(a.size(), b.size());
    const int c = n ? std::memcmp(a.data(), b.data(), n) : 0;
    return c != 0 ? c < 0 : a.size() < b.size();
  });
  Bytes content;
  for (const auto& i : items) content.insert(content.end(), i.begin(), i.end());
  Bytes out{0x31};
  const std::size_t n = content.size();
  if (n < 0x80) {
    out.push_back(static_cast<std::uint8_t>(n));
  } else {
    Bytes len;
    for (std::size_t v = n; v; v >>= 8) len.insert(len.begin(), static_cast<std::uint8_t>(v & 0xFF));
    out.push_back(static_cast<std::uint8_t>(0x80 | len.size()));
    out.insert(out.end(), len.begin(), len.end());
  }
  out.insert(out.end(), content.begin(), content.end());
  return out;
}

bool is_rsa(EVP_PKEY* k) { return EVP_PKEY_get_base_id(k) == EVP_PKEY_RSA || EVP_PKEY_get_base_id(k) == EVP_PKEY_RSA_PSS; }

// SHA-1 as the digest of a certificate's own signature.
bool sha1_signed(X509* x) {
  int md = NID_undef;
  if (X509_get_signature_info(x, &md, nullptr, nullptr, nullptr) != 1) {
    ERR_clear_error();
    return false;
  }
  return md == NID_sha1;
}

bool weak_key(X509* x) {
  EVP_PKEY* k = X509_get0_pubkey(x);
  return k && is_rsa(k) && EVP_PKEY_get_bits(k) < 2048;
}

bool has_eku(X509* x, int wanted_nid, bool document_signing) {
  Own<EXTENDED_KEY_USAGE> eku(static_cast<EXTENDED_KEY_USAGE*>(X509_get_ext_d2i(x, NID_ext_key_usage, nullptr, nullptr)));
  if (!eku) return false;
  for (int i = 0; i < sk_ASN1_OBJECT_num(eku.get()); ++i) {
    const ASN1_OBJECT* o = sk_ASN1_OBJECT_value(eku.get(), i);
    const int nid = OBJ_obj2nid(o);
    if (nid == wanted_nid) return true;
    if (!document_signing) continue;
    if (nid == NID_email_protect || nid == NID_code_sign || nid == NID_anyExtendedKeyUsage) return true;
    const std::string d = dotted(o);
    if (d == "1.2.840.113583.1.1.5" || d == "1.3.6.1.4.1.311.10.3.12" || d == "1.3.6.1.5.5.7.3.36") return true;
  }
  return false;
}

bool no_anchor_error(int e) {
  return e == X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT_LOCALLY || e == X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT ||
         e == X509_V_ERR_DEPTH_ZERO_SELF_SIGNED_CERT || e == X509_V_ERR_SELF_SIGNED_CERT_IN_CHAIN ||
         e == X509_V_ERR_CERT_CHAIN_TOO_LONG || e == X509_V_ERR_UNABLE_TO_VERIFY_LEAF_SIGNATURE;
}

std::string not_valid(std::string_view role, std::string_view why) {
  return "The " + std::string(role) + " certificate is not valid: " + std::string(why) + ".";
}

// The signingCertificate(V2) attributes, when present, must name the signer.
bool signing_cert_matches(CMS_SignerInfo* si, X509* signer) {
  const ASN1_STRING* v1 =
      static_cast<const ASN1_STRING*>(CMS_signed_get0_data_by_OBJ(si, OBJ_nid2obj(NID_id_smime_aa_signingCertificate), -3, V_ASN1_SEQUENCE));
  const ASN1_STRING* v2 = static_cast<const ASN1_STRING*>(
      CMS_signed_get0_data_by_OBJ(si, OBJ_nid2obj(NID_id_smime_aa_signingCertificateV2), -3, V_ASN1_SEQUENCE));
  const bool any = CMS_signed_get_attr_by_NID(si, NID_id_smime_aa_signingCertificate, -1) >= 0 ||
                   CMS_signed_get_attr_by_NID(si, NID_id_smime_aa_signingCertificateV2, -1) >= 0;
  ERR_clear_error();
  if (!any) return true;
  if (!v1 && !v2) return false;  // present but repeated or not one SEQUENCE
  Own<ESS_SIGNING_CERT> s1;
  Own<ESS_SIGNING_CERT_V2> s2;
  if (v1) {
    const unsigned char* p = v1->data;
    s1.reset(d2i_ESS_SIGNING_CERT(nullptr, &p, v1->length));
    if (!s1) return ERR_clear_error(), false;
  }
  if (v2) {
    const unsigned char* p = v2->data;
    s2.reset(d2i_ESS_SIGNING_CERT_V2(nullptr, &p, v2->length));
    if (!s2) return ERR_clear_error(), false;
  }
  Own<STACK_OF(X509)> chain(sk_X509_new_null());
  if (!chain || !X509_up_ref(signer)) return false;
  if (sk_X509_push(chain.get(), signer) <= 0) {
    X509_free(signer);
    return false;
  }
  const int r = OSSL_ESS_check_signing_certs(s1.get(), s2.get(), chain.get(), 0);
  ERR_clear_error();
  return r == 1;
}

ChainResult chain_of(X509* cert, STACK_OF(X509)* untrusted, const TrustStore& store, std::time_t at, Role role) {
  ChainResult out;
  const std::string_view who = role == Role::Signer ? "signer's" : "timestamp authority's";
  Own<X509_STORE> xs(X509_STORE_new());
  Own<X509_STORE_CTX> ctx(X509_STORE_CTX_new());
  if (!xs || !ctx) {
    out.problem = std::string(kUnknownSentence);
    return out;
  }
  for (const auto& a : store.anchors) {
    Own<X509> x = x509_of(a.der);
    if (x) X509_STORE_add_cert(xs.get(), x.get());
  }
  ERR_clear_error();
  if (X509_STORE_CTX_init(ctx.get(), xs.get(), cert, untrusted) != 1) {
    out.problem = std::string(kUnknownSentence);
    return out;
  }
  X509_VERIFY_PARAM* param = X509_STORE_CTX_get0_param(ctx.get());
  X509_VERIFY_PARAM_set_flags(param, X509_V_FLAG_PARTIAL_CHAIN);
  X509_VERIFY_PARAM_set_depth(param, 10);
  X509_VERIFY_PARAM_set_time(param, at);
  const int ok = X509_verify_cert(ctx.get());
  const int err = X509_STORE_CTX_get_error(ctx.get());
  ERR_clear_error();
  STACK_OF(X509)* built = X509_STORE_CTX_get0_chain(ctx.get());
  const int n = built ? sk_X509_num(built) : 0;
  if (n == 0) out.chain.push_back(cert_info(cert_of(cert)));
  for (int i = 0; i < n; ++i) {
    X509* x = sk_X509_value(built, i);
    out.chain.push_back(cert_info(cert_of(x)));
    // The anchor's own signature is not relied upon.
    const bool is_anchor = ok == 1 && i == n - 1;
    if (!is_anchor && sha1_signed(x)) out.weak_algorithm = true;
  }
  if (ok != 1) {
    out.problem = no_anchor_error(err) ? std::string(kUnknownSentence) : not_valid(who, X509_verify_cert_error_string(err));
    return out;
  }
  if (role == Role::Signer) {
    if ((X509_get_extension_flags(cert) & EXFLAG_KUSAGE) &&
        !(X509_get_key_usage(cert) & (KU_DIGITAL_SIGNATURE | KU_NON_REPUDIATION))) {
      out.problem = not_valid(who, "its key usage does not allow signing");
      return out;
    }
    if ((X509_get_extension_flags(cert) & EXFLAG_XKUSAGE) && !has_eku(cert, NID_undef, true)) {
      out.problem = not_valid(who, "its extended key usage does not allow signing documents");
      return out;
    }
  } else if (!has_eku(cert, NID_time_stamp, false)) {
    out.problem = not_valid(who, "it is not meant for timestamping");
    return out;
  }
  out.trusted = true;
  return out;
}

struct Parsed {
  Own<CMS_ContentInfo> cms;
  CMS_SignerInfo* si = nullptr;
  Own<STACK_OF(X509)> certs;
  X509* signer = nullptr;  // owned by certs
};

std::expected<Parsed, SignError> parse(std::span<const std::uint8_t> der) {
  ERR_clear_error();
  if (der.empty() || der.size() > static_cast<std::size_t>(LONG_MAX)) {
    return std::unexpected(SignError::cms("the signature is empty or too long"));
  }
  Parsed p;
  const unsigned char* in = der.data();
  p.cms.reset(d2i_CMS_ContentInfo(nullptr, &in, static_cast<long>(der.size())));
  if (!p.cms) return std::unexpected(SignError::cms(ssl_reason("the signature does not decode")));
  if (OBJ_obj2nid(CMS_get0_type(p.cms.get())) != NID_pkcs7_signed) {
    return std::unexpected(SignError::cms("not SignedData"));
  }
  STACK_OF(CMS_SignerInfo)* sis = CMS_get0_SignerInfos(p.cms.get());
  if (!sis || sk_CMS_SignerInfo_num(sis) < 1) return std::unexpected(SignError::cms("no signer"));
  p.si = sk_CMS_SignerInfo_value(sis, 0);
  p.certs.reset(CMS_get1_certs(p.cms.get()));
  if (!p.certs) p.certs.reset(sk_X509_new_null());
  ERR_clear_error();
  for (int i = 0; p.certs && i < sk_X509_num(p.certs.get()); ++i) {
    X509* x = sk_X509_value(p.certs.get(), i);
    if (CMS_SignerInfo_cert_cmp(p.si, x) == 0) {
      p.signer = x;
      break;
    }
  }
  ERR_clear_error();
  return p;
}

Bytes bytes_of(const ASN1_STRING* s) {
  if (!s || s->length <= 0) return {};
  return Bytes(s->data, s->data + s->length);
}

std::optional<std::string> signing_time_of(CMS_SignerInfo* si) {
  const int at = CMS_signed_get_attr_by_NID(si, NID_pkcs9_signingTime, -1);
  if (at < 0) return std::nullopt;
  ASN1_TYPE* t = X509_ATTRIBUTE_get0_type(CMS_signed_get_attr(si, at), 0);
  if (!t || (t->type != V_ASN1_UTCTIME && t->type != V_ASN1_GENERALIZEDTIME)) return std::nullopt;
  std::tm tm{};
  if (ASN1_TIME_to_tm(reinterpret_cast<const ASN1_TIME*>(t->value.asn1_string), &tm) != 1) {
    ERR_clear_error();
    return std::nullopt;
  }
  return format_tm(tm);
}

}  // namespace
}  // namespace verify_impl

std::size_t TrustStore::add_file(std::span<const std::uint8_t> bytes) {
  auto found = certificates_in(bytes);
  anchors.insert(anchors.end(), found.begin(), found.end());
  return found.size();
}

std::expected<std::vector<std::uint8_t>, SignError> digest_pieces(std::string_view oid, std::span<const Piece> pieces) {
  const EVP_MD* md = verify_impl::md_of(oid);
  if (!md) return std::unexpected(SignError::unsupported("digest " + std::string(oid)));
  std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
  std::vector<std::uint8_t> out(static_cast<std::size_t>(EVP_MD_get_size(md)));
  unsigned int n = 0;
  bool ok = ctx && EVP_DigestInit_ex(ctx.get(), md, nullptr) == 1;
  for (const Piece& piece : pieces)
    if (ok && !piece.empty()) ok = EVP_DigestUpdate(ctx.get(), piece.data(), piece.size()) == 1;
  if (!ok || EVP_DigestFinal_ex(ctx.get(), out.data(), &n) != 1)
    return std::unexpected(SignError::other(verify_impl::ssl_reason("the digest failed")));
  out.resize(n);
  return out;
}

std::expected<std::vector<std::uint8_t>, SignError> digest(std::string_view oid, std::span<const std::uint8_t> data) {
  const EVP_MD* md = verify_impl::md_of(oid);
  if (!md) return std::unexpected(SignError::unsupported("digest " + std::string(oid)));
  std::vector<std::uint8_t> out(static_cast<std::size_t>(EVP_MD_get_size(md)));
  unsigned int n = 0;
  if (EVP_Digest(data.empty() ? "" : static_cast<const void*>(data.data()), data.size(), out.data(), &n, md,
                 nullptr) != 1) {
    return std::unexpected(SignError::other(verify_impl::ssl_reason("the digest failed")));
  }
  out.resize(n);
  return out;
}

std::string digest_for_signature_alg(std::string_view signature_oid, std::string_view default_digest) {
  static constexpr std::pair<std::string_view, std::string_view> kTable[] = {
      {"1.2.840.113549.1.1.5", "1.3.14.3.2.26"},           {"1.2.840.113549.1.1.11", "2.16.840.1.101.3.4.2.1"},
      {"1.2.840.113549.1.1.12", "2.16.840.1.101.3.4.2.2"}, {"1.2.840.113549.1.1.13", "2.16.840.1.101.3.4.2.3"},
      {"1.2.840.10045.4.3.2", "2.16.840.1.101.3.4.2.1"},   {"1.2.840.10045.4.3.3", "2.16.840.1.101.3.4.2.2"},
      {"1.2.840.10045.4.3.4", "2.16.840.1.101.3.4.2.3"},   {"1.2.840.10045.4.1", "1.3.14.3.2.26"},
  };
  for (const auto& [sig, md] : kTable) {
    if (sig == signature_oid) return std::string(md);
  }
  return std::string(default_digest);
}

std::expected<bool, SignError> verify_with_spki(std::span<const std::uint8_t> spki,
                                                std::span<const std::uint8_t> algorithm,
                                                std::string_view digest_oid, std::span<const std::uint8_t> dig,
                                                std::span<const std::uint8_t> signature) {
  namespace h = verify_impl;
  ERR_clear_error();
  if (spki.empty() || spki.size() > static_cast<std::size_t>(LONG_MAX) ||
      algorithm.size() > static_cast<std::size_t>(LONG_MAX)) {
    return std::unexpected(SignError::cms("the public key is empty or too long"));
  }
  const unsigned char* p = spki.data();
  h::Own<X509_PUBKEY> pub(d2i_X509_PUBKEY(nullptr, &p, static_cast<long>(spki.size())));
  if (!pub) return std::unexpected(SignError::cms(h::ssl_reason("the public key does not decode")));
  ASN1_OBJECT* key_alg = nullptr;
  X509_ALGOR* key_params = nullptr;
  X509_PUBKEY_get0_param(&key_alg, nullptr, nullptr, &key_params, pub.get());
  const int key_nid = OBJ_obj2nid(key_alg);

  const unsigned char* ap = algorithm.data();
  h::Own<X509_ALGOR> alg(algorithm.empty() ? nullptr : d2i_X509_ALGOR(nullptr, &ap, static_cast<long>(algorithm.size())));
  ERR_clear_error();

  h::Own<EVP_PKEY> key;
  if (key_nid == NID_X9_62_id_ecPublicKey) {
    const void* curve = nullptr;
    int ptype = 0;
    X509_ALGOR_get0(nullptr, &ptype, &curve, key_params);
    const ASN1_OBJECT* curve_oid = ptype == V_ASN1_OBJECT ? static_cast<const ASN1_OBJECT*>(curve) : nullptr;
    const int cn = OBJ_obj2nid(curve_oid);
    if (cn != NID_X9_62_prime256v1 && cn != NID_secp384r1) {
      if (!curve_oid) return std::unexpected(SignError::unsupported("the key names no elliptic curve"));
      return std::unexpected(SignError::unsupported("EC curve " + quorsel_sign::rawsig::curve_label(h::dotted(curve_oid))));
    }
    key.reset(X509_PUBKEY_get(pub.get()));
    if (!key) return std::unexpected(SignError::cms(h::ssl_reason("the EC key does not decode")));
    const unsigned char* sp = signature.data();
    h::Own<ECDSA_SIG> sig(signature.empty() || signature.size() > static_cast<std::size_t>(LONG_MAX)
                              ? nullptr
                              : d2i_ECDSA_SIG(nullptr, &sp, static_cast<long>(signature.size())));
    if (!sig || sp != signature.data() + signature.size()) {
      ERR_clear_error();
      return std::unexpected(SignError::cms("signature error"));
    }
    // A digest shorter than half the field would let a collision on fewer bits pass.
    const int field_bytes = (EVP_PKEY_get_bits(key.get()) + 7) / 8;
    if (static_cast<int>(dig.size()) * 2 < field_bytes) return false;
    h::Own<EVP_PKEY_CTX> ctx(EVP_PKEY_CTX_new(key.get(), nullptr));
    if (!ctx || EVP_PKEY_verify_init(ctx.get()) != 1) return std::unexpected(SignError::other(h::ssl_reason("ECDSA failed")));
    const int r = EVP_PKEY_verify(ctx.get(), signature.data(), signature.size(), dig.data(), dig.size());
    ERR_clear_error();
    return r == 1;
  }
  if (key_nid != NID_rsaEncryption && key_nid != NID_rsassaPss) {
    return std::unexpected(SignError::unsupported("public key " + h::dotted(key_alg)));
  }
  auto rsa = rsa_public_key(spki);
  if (!rsa) return std::unexpected(rsa.error());
  h::Own<EVP_PKEY_CTX> ctx(EVP_PKEY_CTX_new(rsa->key.get(), nullptr));
  if (!ctx || EVP_PKEY_verify_init(ctx.get()) != 1) return std::unexpected(SignError::other(h::ssl_reason("RSA failed")));
  const ASN1_OBJECT* sig_oid = nullptr;
  int ptype = 0;
  const void* pval = nullptr;
  if (alg) X509_ALGOR_get0(&sig_oid, &ptype, &pval, alg.get());
  if (OBJ_obj2nid(sig_oid) == NID_rsassaPss) {
    // The parameters name the hash, the mask hash and the salt; absent ones mean SHA-1 and 20.
    const EVP_MD* md = EVP_sha1();
    const EVP_MD* mgf_md = EVP_sha1();
    long salt = 20;
    if (ptype == V_ASN1_SEQUENCE && pval) {
      const ASN1_STRING* seq = static_cast<const ASN1_STRING*>(pval);
      const unsigned char* q = seq->data;
      h::Own<RSA_PSS_PARAMS> pss(d2i_RSA_PSS_PARAMS(nullptr, &q, seq->length));
      if (!pss) return std::unexpected(SignError::cms(h::ssl_reason("the PSS parameters do not decode")));
      if (pss->hashAlgorithm) {
        md = h::md_of(h::dotted(pss->hashAlgorithm->algorithm));
        if (!md) return std::unexpected(SignError::unsupported("digest " + h::dotted(pss->hashAlgorithm->algorithm)));
      }
      if (pss->maskGenAlgorithm) {
        // MGF1's parameter is the AlgorithmIdentifier of its hash.
        const ASN1_TYPE* mp = pss->maskGenAlgorithm->parameter;
        if (OBJ_obj2nid(pss->maskGenAlgorithm->algorithm) != NID_mgf1 || !mp || mp->type != V_ASN1_SEQUENCE) {
          return std::unexpected(SignError::unsupported("mask " + h::dotted(pss->maskGenAlgorithm->algorithm)));
        }
        const unsigned char* mq = mp->value.sequence->data;
        h::Own<X509_ALGOR> mask_hash(d2i_X509_ALGOR(nullptr, &mq, mp->value.sequence->length));
        if (!mask_hash) return std::unexpected(SignError::cms(h::ssl_reason("the PSS mask does not decode")));
        mgf_md = h::md_of(h::dotted(mask_hash->algorithm));
        if (!mgf_md) return std::unexpected(SignError::unsupported("digest " + h::dotted(mask_hash->algorithm)));
      }
      if (pss->saltLength && ASN1_INTEGER_get_int64(&salt, pss->saltLength) != 1) {
        return std::unexpected(SignError::cms("the PSS salt length does not decode"));
      }
      if (pss->trailerField) {
        long trailer = 0;
        if (ASN1_INTEGER_get_int64(&trailer, pss->trailerField) != 1 || trailer != 1) {
          return std::unexpected(SignError::unsupported("PSS trailer field"));
        }
      }
    }
    if (salt < 0 || salt > INT_MAX) return std::unexpected(SignError::cms("the PSS salt length is out of range"));
    if (EVP_PKEY_CTX_set_rsa_padding(ctx.get(), RSA_PKCS1_PSS_PADDING) != 1 ||
        EVP_PKEY_CTX_set_signature_md(ctx.get(), md) != 1 || EVP_PKEY_CTX_set_rsa_mgf1_md(ctx.get(), mgf_md) != 1 ||
        EVP_PKEY_CTX_set_rsa_pss_saltlen(ctx.get(), static_cast<int>(salt)) != 1) {
      return std::unexpected(SignError::other(h::ssl_reason("RSA-PSS failed")));
    }
  } else {
    const EVP_MD* md = h::md_of(digest_oid);
    if (!md) return std::unexpected(SignError::unsupported("digest " + std::string(digest_oid)));
    if (EVP_PKEY_CTX_set_rsa_padding(ctx.get(), RSA_PKCS1_PADDING) != 1 ||
        EVP_PKEY_CTX_set_signature_md(ctx.get(), md) != 1) {
      return std::unexpected(SignError::other(h::ssl_reason("RSA failed")));
    }
  }
  const int r = EVP_PKEY_verify(ctx.get(), signature.data(), signature.size(), dig.data(), dig.size());
  ERR_clear_error();
  return r == 1;
}

bool cert_signed_by(const Certificate& cert, const Certificate& issuer) {
  namespace h = verify_impl;
  h::Own<X509> c = h::x509_of(cert.der);
  h::Own<X509> i = h::x509_of(issuer.der);
  if (!c || !i) return ERR_clear_error(), false;
  if (X509_NAME_cmp(X509_get_issuer_name(c.get()), X509_get_subject_name(i.get())) != 0) return false;
  EVP_PKEY* key = X509_get0_pubkey(i.get());
  // X509_verify reads the algorithm's own parameters (RSASSA-PSS among them).
  const int r = key ? X509_verify(c.get(), key) : 0;
  ERR_clear_error();
  return r == 1;
}

ChainResult chain_to_anchor(const Certificate& cert, std::span<const Certificate> at_hand, const TrustStore& store,
                            std::time_t at, Role role) {
  namespace h = verify_impl;
  h::Own<X509> x = h::x509_of(cert.der);
  if (!x) {
    ChainResult out;
    out.chain.push_back(cert_info(cert));
    out.problem = std::string(kUnknownSentence);
    return out;
  }
  h::Own<STACK_OF(X509)> untrusted(sk_X509_new_null());
  for (const auto& c : at_hand) {
    h::Own<X509> u = h::x509_of(c.der);
    if (u && untrusted && sk_X509_push(untrusted.get(), u.get()) > 0) u.release();
  }
  ERR_clear_error();
  return h::chain_of(x.get(), untrusted.get(), store, at, role);
}

namespace verify_impl {
namespace {

// The check for one call, with the role of the signer and whether to look at an embedded
// timestamp (tokens carry none worth checking).
std::expected<Verification, SignError> verify_as(std::span<const std::uint8_t> der, std::span<const Piece> data,
                                                 const TrustStore& store, Covered kind, std::time_t now, Role role) {
  Verification v;
  Parsed p = TRY(parse(der));
  CMS_SignerInfo* si = p.si;
  X509_ALGOR* dig_alg = nullptr;
  X509_ALGOR* sig_alg = nullptr;
  CMS_SignerInfo_get0_algs(si, nullptr, nullptr, &dig_alg, &sig_alg);
  const ASN1_OBJECT* dig_obj = nullptr;
  const ASN1_OBJECT* sig_obj = nullptr;
  if (dig_alg) X509_ALGOR_get0(&dig_obj, nullptr, nullptr, dig_alg);
  if (sig_alg) X509_ALGOR_get0(&sig_obj, nullptr, nullptr, sig_alg);
  const std::string dig_oid = dotted(dig_obj);
  const std::string sig_oid = dotted(sig_obj);
  v.digest_algorithm = md_name(dig_oid);

  const ASN1_OCTET_STRING* const* econtent_slot = CMS_get0_content(p.cms.get());
  const ASN1_OCTET_STRING* econtent = econtent_slot ? *econtent_slot : nullptr;
  const bool signed_attrs = CMS_signed_get_attr_count(si) > 0;
  ERR_clear_error();

  // What the signature covers, and whether its encapsulated content is bound to the data.
  // The data is digested piece by piece where it lies: a document's signed ranges are never
  // joined into a copy.
  bool bound = true;
  const Bytes encapsulated = econtent ? bytes_of(econtent) : Bytes{};
  const Piece inner[] = {Piece(encapsulated)};
  std::span<const Piece> covered = data;
  if (kind == Covered::Token) {
    if (econtent) covered = inner;
  } else if (econtent) {
    // The adbe.pkcs7.sha1 form: the signature signs the SHA-1 of the data it encapsulates.
    const Bytes sha1 = TRY(digest_pieces(kSha1, data));
    bound = encapsulated == sha1;
    covered = inner;
    v.weak_algorithm = true;
  }
  const Bytes content_digest = TRY(digest_pieces(dig_oid, covered));

  Bytes to_verify;
  if (signed_attrs) {
    const ASN1_OCTET_STRING* md = static_cast<const ASN1_OCTET_STRING*>(
        CMS_signed_get0_data_by_OBJ(si, OBJ_nid2obj(NID_pkcs9_messageDigest), -3, V_ASN1_OCTET_STRING));
    ERR_clear_error();
    v.digest_ok = bound && md && bytes_of(md) == content_digest;
    std::vector<Bytes> attrs;
    for (int i = 0; i < CMS_signed_get_attr_count(si); ++i) {
      attrs.push_back(der_of(CMS_signed_get_attr(si, i), i2d_X509_ATTRIBUTE));
    }
    to_verify = TRY(digest(digest_for_signature_alg(sig_oid, dig_oid), der_set_of(std::move(attrs))));
  } else {
    v.digest_ok = bound;
    to_verify = content_digest;
  }
  if (!v.digest_ok) v.problems.emplace_back(kAlteredSentence);

  if (dig_oid == kSha1 || digest_for_signature_alg(sig_oid, "") == kSha1) v.weak_algorithm = true;

  // A signature timestamp: checked first, since a trusted one moves the validation time.
  std::time_t at = now;
  if (role == Role::Signer) {
    const int ts = CMS_unsigned_get_attr_by_NID(si, NID_id_smime_aa_timeStampToken, -1);
    ASN1_TYPE* t = ts >= 0 ? X509_ATTRIBUTE_get0_type(CMS_unsigned_get_attr(si, ts), 0) : nullptr;
    ERR_clear_error();
    if (t) {
      v.has_timestamp = true;
      const Bytes token = t->type == V_ASN1_SEQUENCE ? der_of(t, i2d_ASN1_TYPE) : Bytes{};
      const Bytes value = bytes_of(CMS_SignerInfo_get0_signature(si));
      auto info = tsp::verify_token_at(token, value, store, now);
      if (info) {
        v.timestamp = std::move(*info);
        if (v.timestamp->valid && v.timestamp->trusted) at = v.timestamp->unix_time;
      } else {
        tsp::TimestampInfo failed;
        failed.problems.push_back("The timestamp could not be checked: " + info.error().message());
        v.timestamp = std::move(failed);
      }
    }
  }

  if (p.signer) {
    const Bytes spki = der_of(X509_get_X509_PUBKEY(p.signer), i2d_X509_PUBKEY);
    if (spki.empty()) return std::unexpected(SignError::cms("the signer's key cannot be encoded"));
    const Bytes alg_der = sig_alg ? der_of(sig_alg, i2d_X509_ALGOR) : Bytes{};
    const ASN1_OCTET_STRING* value = CMS_SignerInfo_get0_signature(si);
    auto ok = verify_with_spki(spki, alg_der, digest_for_signature_alg(sig_oid, dig_oid), to_verify, bytes_of(value));
    if (!ok) v.problems.push_back(ok.error().message());
    v.signature_ok = ok && *ok;
    if (!v.signature_ok) v.problems.emplace_back(kMismatchSentence);
    if (weak_key(p.signer)) v.weak_algorithm = true;

    ChainResult chain = chain_of(p.signer, p.certs.get(), store, at, role);
    if (chain.trusted && !signing_cert_matches(si, p.signer)) {
      chain.trusted = false;
      chain.problem = not_valid(role == Role::Signer ? "signer's" : "timestamp authority's",
                                "the signing certificate attribute names another certificate");
    }
    v.chain = std::move(chain.chain);
    v.identity_unknown = !chain.trusted;
    if (chain.weak_algorithm) v.weak_algorithm = true;
    if (!chain.trusted) v.problems.push_back(std::move(chain.problem));
    v.signer = cert_info(cert_of(p.signer));
  } else {
    v.problems.emplace_back(kNoCertSentence);
    v.problems.emplace_back(kUnknownSentence);
    v.identity_unknown = true;
  }
  if (v.weak_algorithm) v.problems.emplace_back(kWeakSentence);
  v.signing_time = signing_time_of(si);
  return v;
}

}  // namespace
}  // namespace verify_impl

std::expected<Verification, SignError> verify(std::span<const std::uint8_t> der, std::span<const std::uint8_t> data,
                                              const TrustStore& store, Covered kind, std::optional<std::time_t> now) {
  const Piece whole[] = {data};
  return verify_impl::verify_as(der, whole, store, kind, now.value_or(std::time(nullptr)), Role::Signer);
}

std::expected<Verification, SignError> verify_pieces(std::span<const std::uint8_t> der, std::span<const Piece> data,
                                                     const TrustStore& store, Covered kind,
                                                     std::optional<std::time_t> now) {
  return verify_impl::verify_as(der, data, store, kind, now.value_or(std::time(nullptr)), Role::Signer);
}

std::expected<Verification, SignError> verify_authority(std::span<const std::uint8_t> der, const TrustStore& store,
                                                        std::time_t now) {
  return verify_impl::verify_as(der, {}, store, Covered::Token, now, Role::TimestampAuthority);
}

}  // namespace quorsel_sign
