#include "sign/envelope/envelope.h"

#include <openssl/asn1.h>
#include <openssl/bio.h>
#include <openssl/cms.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/objects.h>
#include <openssl/rsa.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <algorithm>
#include <climits>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace quorsel_sign::envelope {
namespace {

struct EnvFree {
  void operator()(CMS_ContentInfo* c) const noexcept { CMS_ContentInfo_free(c); }
  void operator()(X509* x) const noexcept { X509_free(x); }
  void operator()(BIO* b) const noexcept { BIO_free(b); }
  void operator()(ASN1_OBJECT* o) const noexcept { ASN1_OBJECT_free(o); }
  void operator()(STACK_OF(X509)* s) const noexcept { sk_X509_pop_free(s, X509_free); }
  void operator()(RSA_OAEP_PARAMS* p) const noexcept { RSA_OAEP_PARAMS_free(p); }
  void operator()(X509_ALGOR* a) const noexcept { X509_ALGOR_free(a); }
  void operator()(unsigned char* p) const noexcept { OPENSSL_free(p); }
};
template <class T>
using Own = std::unique_ptr<T, EnvFree>;

// The first queued OpenSSL reason, or the fallback; the queue is emptied.
std::string ssl_reason(std::string_view fallback) {
  const unsigned long first = ERR_peek_error();
  ERR_clear_error();
  const char* r = first ? ERR_reason_error_string(first) : nullptr;
  return r ? std::string(r) : std::string(fallback);
}

Own<X509> decode_x509(std::span<const std::uint8_t> der) {
  if (der.empty() || der.size() > static_cast<std::size_t>(LONG_MAX)) return nullptr;
  const unsigned char* p = der.data();
  return Own<X509>(d2i_X509(nullptr, &p, static_cast<long>(der.size())));
}

int key_algorithm(X509* x) {
  ASN1_OBJECT* alg = nullptr;
  if (X509_PUBKEY_get0_param(&alg, nullptr, nullptr, nullptr, X509_get_X509_PUBKEY(x)) != 1) return NID_undef;
  return OBJ_obj2nid(alg);
}

std::string dotted(const ASN1_OBJECT* o) {
  char buf[128];
  const int n = OBJ_obj2txt(buf, sizeof buf, o, 1);
  return n > 0 ? std::string(buf, std::min<std::size_t>(static_cast<std::size_t>(n), sizeof buf - 1)) : "?";
}

// ---- a small DER walk over the re-encoded envelope, for the content's own errors --------

struct Tlv {
  std::uint8_t tag = 0;
  std::span<const std::uint8_t> content;
  std::span<const std::uint8_t> whole;
};

// One definite-length value from the front of `in`, which moves past it.
std::optional<Tlv> next_tlv(std::span<const std::uint8_t>& in) {
  if (in.size() < 2 || (in[0] & 0x1F) == 0x1F) return std::nullopt;
  std::size_t len = in[1], at = 2;
  if (len & 0x80) {
    const std::size_t n = len & 0x7F;
    if (n == 0 || n > 4 || in.size() < 2 + n) return std::nullopt;
    len = 0;
    for (std::size_t i = 0; i < n; ++i) len = (len << 8) | in[2 + i];
    at = 2 + n;
  }
  if (in.size() - at < len) return std::nullopt;
  Tlv t{in[0], in.subspan(at, len), in.first(at + len)};
  in = in.subspan(at + len);
  return t;
}

struct ContentFacts {
  std::optional<Tlv> algorithm;   // the OID of contentEncryptionAlgorithm
  std::optional<Tlv> parameters;  // its parameters, when present
  bool has_content = false;
};

// EncryptedContentInfo of ContentInfo { OID, [0] { EnvelopedData } }; nothing when the shape
// is not the expected one (OpenSSL decides then).
std::optional<ContentFacts> content_facts(std::span<const std::uint8_t> der) {
  auto ci = next_tlv(der);
  if (!ci || ci->tag != 0x30) return std::nullopt;
  auto body = ci->content;
  auto oid = next_tlv(body), wrapped = next_tlv(body);
  if (!oid || !wrapped || wrapped->tag != 0xA0) return std::nullopt;
  auto inner = wrapped->content;
  auto env = next_tlv(inner);
  if (!env || env->tag != 0x30) return std::nullopt;
  auto fields = env->content;
  std::optional<Tlv> f = next_tlv(fields);  // version
  if (!f || f->tag != 0x02) return std::nullopt;
  f = next_tlv(fields);
  if (f && f->tag == 0xA0) f = next_tlv(fields);  // originatorInfo
  if (!f || f->tag != 0x31) return std::nullopt;  // recipientInfos
  auto eci = next_tlv(fields);
  if (!eci || eci->tag != 0x30) return std::nullopt;
  auto e = eci->content;
  auto type = next_tlv(e), alg = next_tlv(e);
  if (!type || !alg || alg->tag != 0x30) return std::nullopt;
  ContentFacts out;
  auto a = alg->content;
  out.algorithm = next_tlv(a);
  if (!out.algorithm || out.algorithm->tag != 0x06) return std::nullopt;
  if (!a.empty()) {
    out.parameters = next_tlv(a);
    if (out.parameters && out.parameters->tag == 0x05 && out.parameters->content.empty()) out.parameters.reset();
  }
  if (auto c = next_tlv(e); c && (c->tag == 0x80 || c->tag == 0xA0)) out.has_content = true;
  return out;
}

// The AES key size the OID names, 0 for another cipher.
std::size_t aes_cbc_key_size(std::span<const std::uint8_t> oid) {
  static constexpr std::uint8_t kAesCbc[] = {0x60, 0x86, 0x48, 0x01, 0x65, 0x03, 0x04, 0x01};
  if (oid.size() != 9 || !std::equal(std::begin(kAesCbc), std::end(kAesCbc), oid.begin())) return 0;
  switch (oid[8]) {
    case 0x02: return 16;
    case 0x16: return 24;
    case 0x2A: return 32;
    default: return 0;
  }
}

std::optional<SignError> content_error(const ContentFacts& f) {
  if (!f.has_content) return SignError::cms("the envelope has no content");
  if (aes_cbc_key_size(f.algorithm->content) == 0) {
    const unsigned char* p = f.algorithm->whole.data();
    Own<ASN1_OBJECT> o(d2i_ASN1_OBJECT(nullptr, &p, static_cast<long>(f.algorithm->whole.size())));
    ERR_clear_error();
    return SignError::unsupported("content encryption " + (o ? dotted(o.get()) : std::string("?")));
  }
  if (!f.parameters) return SignError::cms("missing IV");
  if (f.parameters->tag != 0x04) return SignError::cms("the IV parameters are not an OCTET STRING");
  if (f.parameters->content.size() != 16) return SignError::other("Invalid Length");
  return std::nullopt;
}

// ---- recipients ---------------------------------------------------------------------------

bool same_name(const X509_NAME* a, const X509_NAME* b) {
  const unsigned char *da = nullptr, *db = nullptr;
  std::size_t la = 0, lb = 0;
  if (X509_NAME_get0_der(a, &da, &la) != 1 || X509_NAME_get0_der(b, &db, &lb) != 1) return false;
  return la == lb && std::equal(da, da + la, db);
}

bool addressed_to(CMS_RecipientInfo* ri, X509* cert) {
  ASN1_OCTET_STRING* keyid = nullptr;
  X509_NAME* issuer = nullptr;
  ASN1_INTEGER* serial = nullptr;
  if (CMS_RecipientInfo_ktri_get0_signer_id(ri, &keyid, &issuer, &serial) != 1) return false;
  if (issuer && serial)
    return same_name(issuer, X509_get_issuer_name(cert)) && ASN1_INTEGER_cmp(serial, X509_get0_serialNumber(cert)) == 0;
  const ASN1_OCTET_STRING* own = X509_get0_subject_key_id(cert);
  return keyid && own && ASN1_OCTET_STRING_cmp(keyid, own) == 0;
}

bool allowed_oaep_hash(const X509_ALGOR* alg) {
  if (!alg) return true;  // absent: SHA-1
  switch (OBJ_obj2nid(alg->algorithm)) {
    case NID_sha1:
    case NID_sha256:
    case NID_sha384:
    case NID_sha512:
      return true;
    default:
      return false;
  }
}

// OAEP parameters: absent or NULL parameters become the empty SEQUENCE (every default:
// SHA-1, MGF1 with SHA-1, empty label), which the library's unwrap reads; hashes other than
// SHA-1 and SHA-2 are refused.
std::optional<SignError> settle_oaep(X509_ALGOR* alg) {
  if (!alg->parameter || alg->parameter->type == V_ASN1_NULL) {
    ASN1_STRING* empty = ASN1_STRING_new();
    static constexpr unsigned char kEmptySequence[] = {0x30, 0x00};
    if (!empty || ASN1_STRING_set(empty, kEmptySequence, 2) != 1 ||
        X509_ALGOR_set0(alg, OBJ_nid2obj(NID_rsaesOaep), V_ASN1_SEQUENCE, empty) != 1) {
      ASN1_STRING_free(empty);
      return SignError::other(ssl_reason("the OAEP parameters could not be set"));
    }
    return std::nullopt;
  }
  Own<RSA_OAEP_PARAMS> p(static_cast<RSA_OAEP_PARAMS*>(
      ASN1_TYPE_unpack_sequence(ASN1_ITEM_rptr(RSA_OAEP_PARAMS), alg->parameter)));
  if (!p) return SignError::cms(ssl_reason("the OAEP parameters do not decode"));
  if (!allowed_oaep_hash(p->hashFunc)) return SignError::unsupported("key encryption " + dotted(p->hashFunc->algorithm));
  if (p->maskGenFunc) {
    if (OBJ_obj2nid(p->maskGenFunc->algorithm) != NID_mgf1)
      return SignError::unsupported("key encryption " + dotted(p->maskGenFunc->algorithm));
    Own<X509_ALGOR> mgf_hash;
    if (p->maskGenFunc->parameter)
      mgf_hash.reset(static_cast<X509_ALGOR*>(
          ASN1_TYPE_unpack_sequence(ASN1_ITEM_rptr(X509_ALGOR), p->maskGenFunc->parameter)));
    if (!mgf_hash) return SignError::cms(ssl_reason("the MGF1 parameters do not decode"));
    if (!allowed_oaep_hash(mgf_hash.get()))
      return SignError::unsupported("key encryption " + dotted(mgf_hash->algorithm));
  }
  return std::nullopt;
}

}  // namespace

bool can_receive_der(std::span<const std::uint8_t> certificate) {
  Own<X509> x = decode_x509(certificate);
  const bool rsa = x && key_algorithm(x.get()) == NID_rsaEncryption;
  ERR_clear_error();
  return rsa;
}

std::expected<Bytes, SignError> seal_der(std::span<const std::uint8_t> content, std::span<const Bytes> recipients) {
  std::vector<Certificate> certs;
  certs.reserve(recipients.size());
  for (const Bytes& der : recipients) {
    ERR_clear_error();
    if (!decode_x509(der)) return std::unexpected(SignError::cms(ssl_reason("the certificate does not decode")));
    certs.push_back(Certificate{der});
  }
  return seal(content, certs);
}

std::expected<Bytes, SignError> seal(std::span<const std::uint8_t> content, std::span<const Certificate> recipients) {
  if (recipients.empty()) return std::unexpected(SignError::other("no recipients"));
  if (content.size() > static_cast<std::size_t>(INT_MAX)) return std::unexpected(SignError::other("the content is too long"));
  ERR_clear_error();
  Own<STACK_OF(X509)> stack(sk_X509_new_null());
  if (!stack) return std::unexpected(SignError::other(ssl_reason("out of memory")));
  for (const Certificate& cert : recipients) {
    Own<X509> x = decode_x509(cert.der);
    if (!x) return std::unexpected(SignError::cms(ssl_reason("the certificate does not decode")));
    if (key_algorithm(x.get()) != NID_rsaEncryption) {
      ERR_clear_error();
      return std::unexpected(
          SignError::unsupported(cert_info(cert).name + ": only RSA certificates can receive encrypted documents"));
    }
    unsigned char* spki = nullptr;
    const int n = i2d_X509_PUBKEY(X509_get_X509_PUBKEY(x.get()), &spki);
    Own<unsigned char> spki_owned(spki);
    if (n <= 0) return std::unexpected(SignError::cms(ssl_reason("the public key does not encode")));
    if (auto key = rsa_public_key(std::span<const std::uint8_t>(spki, static_cast<std::size_t>(n))); !key) {
      if (key.error().kind == SignError::Kind::Cms) return std::unexpected(key.error());
      return std::unexpected(SignError::other(key.error().text));
    }
    if (sk_X509_push(stack.get(), x.get()) <= 0) return std::unexpected(SignError::other(ssl_reason("out of memory")));
    x.release();
  }

  Own<BIO> in(BIO_new_mem_buf(content.data(), static_cast<int>(content.size())));
  if (!in) return std::unexpected(SignError::other(ssl_reason("out of memory")));
  Own<CMS_ContentInfo> cms(CMS_encrypt(stack.get(), in.get(), EVP_aes_256_cbc(), CMS_BINARY));
  if (!cms) return std::unexpected(SignError::other(ssl_reason("the content could not be sealed")));
  unsigned char* der = nullptr;
  const int len = i2d_CMS_ContentInfo(cms.get(), &der);
  Own<unsigned char> der_owned(der);
  if (len <= 0) return std::unexpected(SignError::cms(ssl_reason("the envelope does not encode")));
  return Bytes(der, der + len);
}

std::expected<std::optional<quorsel_core::crypt::SecretBytes>, SignError> open(std::span<const std::uint8_t> envelope,
                                                                               const DigitalId& id) {
  ERR_clear_error();
  if (envelope.empty() || envelope.size() > static_cast<std::size_t>(LONG_MAX))
    return std::unexpected(SignError::cms("the envelope is empty or too long"));
  const unsigned char* p = envelope.data();
  Own<CMS_ContentInfo> cms(d2i_CMS_ContentInfo(nullptr, &p, static_cast<long>(envelope.size())));
  if (!cms) return std::unexpected(SignError::cms(ssl_reason("the envelope does not decode")));
  if (const ASN1_OBJECT* type = CMS_get0_type(cms.get()); OBJ_obj2nid(type) != NID_pkcs7_enveloped)
    return std::unexpected(SignError::cms("expected enveloped data, found " + dotted(type)));

  if (id.key.type() != SigningKey::Type::Rsa || id.chain.empty()) return std::optional<quorsel_core::crypt::SecretBytes>{};
  Own<X509> own = decode_x509(id.chain.front().der);
  if (!own) return std::unexpected(SignError::id_file(ssl_reason("the certificate does not decode")));

  STACK_OF(CMS_RecipientInfo)* infos = CMS_get0_RecipientInfos(cms.get());
  CMS_RecipientInfo* match = nullptr;
  for (int i = 0; infos && i < sk_CMS_RecipientInfo_num(infos) && !match; ++i) {
    CMS_RecipientInfo* ri = sk_CMS_RecipientInfo_value(infos, i);
    if (CMS_RecipientInfo_type(ri) == CMS_RECIPINFO_TRANS && addressed_to(ri, own.get())) match = ri;
  }
  ERR_clear_error();
  if (!match) return std::optional<quorsel_core::crypt::SecretBytes>{};

  X509_ALGOR* key_alg = nullptr;
  if (CMS_RecipientInfo_ktri_get0_algs(match, nullptr, nullptr, &key_alg) != 1 || !key_alg)
    return std::unexpected(SignError::cms(ssl_reason("the recipient does not decode")));
  if (OBJ_obj2nid(key_alg->algorithm) == NID_rsaesOaep)
    if (auto bad = settle_oaep(key_alg)) return std::unexpected(*bad);

  // The ID's key is shared; the envelope drops its own reference when it goes.
  if (EVP_PKEY_up_ref(id.key.handle()) != 1) return std::unexpected(SignError::other(ssl_reason("out of memory")));
  if (CMS_RecipientInfo_set0_pkey(match, id.key.handle()) != 1) {
    EVP_PKEY_free(id.key.handle());
    return std::unexpected(SignError::other(ssl_reason("the key could not be set")));
  }
  if (CMS_RecipientInfo_decrypt(cms.get(), match) != 1) {
    ERR_clear_error();
    return std::unexpected(SignError::id_file("the private key does not open this document"));
  }

  unsigned char* der = nullptr;
  const int len = i2d_CMS_ContentInfo(cms.get(), &der);
  Own<unsigned char> der_owned(der);
  if (len <= 0) return std::unexpected(SignError::cms(ssl_reason("the envelope does not encode")));
  if (auto facts = content_facts(std::span<const std::uint8_t>(der, static_cast<std::size_t>(len))))
    if (auto bad = content_error(*facts)) return std::unexpected(*bad);

  Own<BIO> out(BIO_new(BIO_s_mem()));
  if (!out) return std::unexpected(SignError::other(ssl_reason("out of memory")));
  // Debug mode reports a content key of the wrong size instead of trying a random one.
  if (CMS_decrypt(cms.get(), nullptr, nullptr, nullptr, out.get(), CMS_BINARY | CMS_DEBUG_DECRYPT) != 1) {
    bool length = false;
    for (unsigned long e = ERR_get_error(); e != 0; e = ERR_get_error()) {
      length = length || (ERR_GET_LIB(e) == ERR_LIB_CMS && ERR_GET_REASON(e) == CMS_R_INVALID_KEY_LENGTH);
    }
    if (length) return std::unexpected(SignError::other("Invalid Length"));
    return std::unexpected(SignError::cms("the envelope could not be decrypted"));
  }
  char* data = nullptr;
  const long n = BIO_get_mem_data(out.get(), &data);
  std::vector<std::uint8_t> plain(data, data + std::max(n, 0L));
  return std::optional<quorsel_core::crypt::SecretBytes>(quorsel_core::crypt::SecretBytes(std::move(plain)));
}

}  // namespace quorsel_sign::envelope
