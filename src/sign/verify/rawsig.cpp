// Bare RSA and ECDSA signature values.

#include "sign/verify/rawsig.h"

#include <openssl/bn.h>
#include <openssl/ec.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/objects.h>
#include <openssl/rsa.h>
#include <openssl/x509.h>

#include <climits>
#include <memory>

namespace quorsel_sign::rawsig {
namespace rawsig_impl {
namespace {

struct Release {
  void operator()(X509* x) const noexcept { X509_free(x); }
  void operator()(X509_PUBKEY* p) const noexcept { X509_PUBKEY_free(p); }
  void operator()(EVP_PKEY* k) const noexcept { EVP_PKEY_free(k); }
  void operator()(EVP_PKEY_CTX* c) const noexcept { EVP_PKEY_CTX_free(c); }
  void operator()(ECDSA_SIG* s) const noexcept { ECDSA_SIG_free(s); }
  void operator()(BIGNUM* b) const noexcept { BN_free(b); }
};
template <class T>
using Held = std::unique_ptr<T, Release>;

const EVP_MD* md(Hash h) {
  switch (h) {
    case Hash::Sha1: return EVP_sha1();
    case Hash::Sha256: return EVP_sha256();
    case Hash::Sha384: return EVP_sha384();
    case Hash::Sha512: return EVP_sha512();
  }
  return EVP_sha256();
}

std::string openssl_reason(std::string_view fallback) {
  const unsigned long first = ERR_peek_error();
  ERR_clear_error();
  const char* r = first ? ERR_reason_error_string(first) : nullptr;
  return r ? std::string(r) : std::string(fallback);
}

std::string oid_text(const ASN1_OBJECT* o) {
  char buf[128] = {};
  if (!o || OBJ_obj2txt(buf, sizeof buf, o, 1) <= 0) return {};
  return buf;
}

}  // namespace
}  // namespace rawsig_impl

std::string curve_label(const std::string& dotted) {
  const int nid = OBJ_txt2nid(dotted.c_str());
  const char* name = nid == NID_undef ? nullptr : OBJ_nid2sn(nid);
  ERR_clear_error();
  if (!name || dotted == name) return dotted;
  return std::string(name) + " (" + dotted + ")";
}

std::string hash_name(Hash h) {
  switch (h) {
    case Hash::Sha1: return "SHA-1";
    case Hash::Sha256: return "SHA-256";
    case Hash::Sha384: return "SHA-384";
    case Hash::Sha512: return "SHA-512";
  }
  return {};
}

std::vector<std::uint8_t> digest(Hash h, std::span<const std::uint8_t> data) {
  std::vector<std::uint8_t> out(EVP_MAX_MD_SIZE);
  unsigned int n = 0;
  if (EVP_Digest(data.empty() ? "" : static_cast<const void*>(data.data()), data.size(), out.data(), &n,
                 rawsig_impl::md(h), nullptr) != 1) {
    ERR_clear_error();
    return {};
  }
  out.resize(n);
  return out;
}

std::string Scheme::name() const {
  const char* prefix = kind == Kind::RsaPkcs1 ? "RSA with " : kind == Kind::RsaPss ? "RSA-PSS with " : "ECDSA with ";
  return prefix + hash_name(hash);
}

std::expected<bool, SignError> verify_spki(std::span<const std::uint8_t> spki, const Scheme& scheme,
                                           std::span<const std::uint8_t> data,
                                           std::span<const std::uint8_t> signature) {
  namespace h = rawsig_impl;
  ERR_clear_error();
  if (spki.empty() || spki.size() > static_cast<std::size_t>(LONG_MAX)) {
    return std::unexpected(SignError::cms("the public key is empty or too long"));
  }
  const unsigned char* p = spki.data();
  h::Held<X509_PUBKEY> pub(d2i_X509_PUBKEY(nullptr, &p, static_cast<long>(spki.size())));
  if (!pub) return std::unexpected(SignError::cms(h::openssl_reason("the public key does not decode")));
  const std::vector<std::uint8_t> dig = digest(scheme.hash, data);

  if (scheme.kind != Scheme::Kind::Ecdsa) {
    auto rsa = rsa_public_key(spki);
    if (!rsa) return std::unexpected(rsa.error());
    h::Held<EVP_PKEY_CTX> ctx(EVP_PKEY_CTX_new(rsa->key.get(), nullptr));
    const bool pss = scheme.kind == Scheme::Kind::RsaPss;
    if (!ctx || EVP_PKEY_verify_init(ctx.get()) != 1 ||
        EVP_PKEY_CTX_set_rsa_padding(ctx.get(), pss ? RSA_PKCS1_PSS_PADDING : RSA_PKCS1_PADDING) != 1 ||
        EVP_PKEY_CTX_set_signature_md(ctx.get(), h::md(scheme.hash)) != 1 ||
        (pss && (EVP_PKEY_CTX_set_rsa_mgf1_md(ctx.get(), h::md(scheme.hash)) != 1 ||
                 EVP_PKEY_CTX_set_rsa_pss_saltlen(ctx.get(), RSA_PSS_SALTLEN_DIGEST) != 1))) {
      return std::unexpected(SignError::other(h::openssl_reason("RSA failed")));
    }
    const int r = EVP_PKEY_verify(ctx.get(), signature.data(), signature.size(), dig.data(), dig.size());
    ERR_clear_error();
    return r == 1;
  }

  ASN1_OBJECT* alg = nullptr;
  X509_ALGOR* params = nullptr;
  X509_PUBKEY_get0_param(&alg, nullptr, nullptr, &params, pub.get());
  if (OBJ_obj2nid(alg) != NID_X9_62_id_ecPublicKey) {
    return std::unexpected(SignError::unsupported("the key is not an elliptic-curve key"));
  }
  int ptype = 0;
  const void* pval = nullptr;
  X509_ALGOR_get0(nullptr, &ptype, &pval, params);
  const ASN1_OBJECT* curve = ptype == V_ASN1_OBJECT ? static_cast<const ASN1_OBJECT*>(pval) : nullptr;
  const int cn = OBJ_obj2nid(curve);
  if (cn != NID_X9_62_prime256v1 && cn != NID_secp384r1) {
    if (!curve) return std::unexpected(SignError::unsupported("the key names no elliptic curve"));
    return std::unexpected(SignError::unsupported("elliptic curve " + curve_label(h::oid_text(curve)) + " is not supported"));
  }
  h::Held<EVP_PKEY> key(X509_PUBKEY_get(pub.get()));
  if (!key) return std::unexpected(SignError::cms(h::openssl_reason("the EC key does not decode")));
  const std::size_t field = cn == NID_X9_62_prime256v1 ? 32 : 48;
  if (signature.size() != 2 * field) return false;
  // A digest shorter than half the field is too weak to stand for the data.
  if (dig.size() * 2 < field) return false;
  h::Held<BIGNUM> r(BN_bin2bn(signature.data(), static_cast<int>(field), nullptr));
  h::Held<BIGNUM> s(BN_bin2bn(signature.data() + field, static_cast<int>(field), nullptr));
  h::Held<ECDSA_SIG> sig(ECDSA_SIG_new());
  if (!r || !s || !sig || ECDSA_SIG_set0(sig.get(), r.get(), s.get()) != 1) {
    return std::unexpected(SignError::other("out of memory"));
  }
  r.release();
  s.release();
  unsigned char* der = nullptr;
  const int der_len = i2d_ECDSA_SIG(sig.get(), &der);
  if (der_len <= 0) return std::unexpected(SignError::cms(h::openssl_reason("signature error")));
  h::Held<EVP_PKEY_CTX> ctx(EVP_PKEY_CTX_new(key.get(), nullptr));
  int ok = 0;
  if (ctx && EVP_PKEY_verify_init(ctx.get()) == 1) {
    ok = EVP_PKEY_verify(ctx.get(), der, static_cast<std::size_t>(der_len), dig.data(), dig.size());
  }
  OPENSSL_free(der);
  ERR_clear_error();
  return ok == 1;
}

std::expected<bool, SignError> verify(const Certificate& cert, const Scheme& scheme,
                                      std::span<const std::uint8_t> data, std::span<const std::uint8_t> signature) {
  ERR_clear_error();
  if (cert.der.empty() || cert.der.size() > static_cast<std::size_t>(LONG_MAX)) {
    return std::unexpected(SignError::cms("the certificate is empty or too long"));
  }
  const unsigned char* p = cert.der.data();
  rawsig_impl::Held<X509> x(d2i_X509(nullptr, &p, static_cast<long>(cert.der.size())));
  if (!x) return std::unexpected(SignError::cms(rawsig_impl::openssl_reason("the certificate does not decode")));
  unsigned char* out = nullptr;
  const int n = i2d_X509_PUBKEY(X509_get_X509_PUBKEY(x.get()), &out);
  if (n <= 0) return std::unexpected(SignError::cms(rawsig_impl::openssl_reason("the public key does not encode")));
  const std::vector<std::uint8_t> spki(out, out + n);
  OPENSSL_free(out);
  return verify_spki(spki, scheme, data, signature);
}

}  // namespace quorsel_sign::rawsig
