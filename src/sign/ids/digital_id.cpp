#include "sign/ids/digital_id.h"

#include <openssl/asn1.h>
#include <openssl/bn.h>
#include <openssl/cms.h>
#include <openssl/crypto.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/objects.h>
#include <openssl/pkcs12.h>
#include <openssl/provider.h>
#include <openssl/rand.h>
#include <openssl/sha.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <ctime>
#include <limits>
#include <utility>

#include "core/syntax/try.h"

namespace quorsel_sign {
namespace ids_impl {
namespace {

using Bytes = std::vector<std::uint8_t>;

template <class T, void (*F)(T*)>
struct Freer {
  void operator()(T* p) const noexcept { F(p); }
};
template <class T, void (*F)(T*)>
using Owned = std::unique_ptr<T, Freer<T, F>>;

void free_bio(BIO* b) { BIO_free_all(b); }
using X509Own = Owned<X509, X509_free>;
using PkeyOwn = Owned<EVP_PKEY, EVP_PKEY_free>;
using P12Own = Owned<PKCS12, PKCS12_free>;
using CmsOwn = Owned<CMS_ContentInfo, CMS_ContentInfo_free>;
using BioOwn = Owned<BIO, free_bio>;
using NameOwn = Owned<X509_NAME, X509_NAME_free>;
using TimeOwn = Owned<ASN1_TIME, ASN1_TIME_free>;
using P8Own = Owned<PKCS8_PRIV_KEY_INFO, PKCS8_PRIV_KEY_INFO_free>;
using PubOwn = Owned<X509_PUBKEY, X509_PUBKEY_free>;
using BnOwn = Owned<BIGNUM, BN_free>;
using IntOwn = Owned<ASN1_INTEGER, ASN1_INTEGER_free>;
using ObjOwn = Owned<ASN1_OBJECT, ASN1_OBJECT_free>;
using OctOwn = Owned<ASN1_OCTET_STRING, ASN1_OCTET_STRING_free>;
using ExtOwn = Owned<X509_EXTENSION, X509_EXTENSION_free>;
using BagOwn = Owned<PKCS12_SAFEBAG, PKCS12_SAFEBAG_free>;

void free_x509_stack(STACK_OF(X509)* s) { sk_X509_pop_free(s, X509_free); }
void free_p7_stack(STACK_OF(PKCS7)* s) { sk_PKCS7_pop_free(s, PKCS7_free); }
void free_bag_stack(STACK_OF(PKCS12_SAFEBAG)* s) { sk_PKCS12_SAFEBAG_pop_free(s, PKCS12_SAFEBAG_free); }
using X509Stack = Owned<STACK_OF(X509), free_x509_stack>;
using P7Stack = Owned<STACK_OF(PKCS7), free_p7_stack>;
using BagStack = Owned<STACK_OF(PKCS12_SAFEBAG), free_bag_stack>;

// The reason of OpenSSL's oldest queued error (the cause, not the callers that passed it up),
// or `fallback`; the queue is emptied either way.
std::string ssl_error(std::string_view fallback) {
  const unsigned long first = ERR_peek_error();
  ERR_clear_error();
  if (first == 0) return std::string(fallback);
  const char* reason = ERR_reason_error_string(first);
  return reason ? std::string(reason) : std::string(fallback);
}

// Old PKCS#12 files encrypt with RC2-40 or 3DES, which OpenSSL 3 keeps in its legacy
// provider. A private library context holds it, so the rest of the process keeps the default
// algorithm set.
OSSL_LIB_CTX* pkcs12_context() {
  static OSSL_LIB_CTX* ctx = [] {
    OSSL_LIB_CTX* c = OSSL_LIB_CTX_new();
    if (c) {
      OSSL_PROVIDER_load(c, "default");
      OSSL_PROVIDER_load(c, "legacy");
    }
    return c;
  }();
  return ctx;
}

X509Own decode_cert(std::span<const std::uint8_t> der) {
  if (der.empty() || der.size() > static_cast<std::size_t>(LONG_MAX)) return nullptr;
  const unsigned char* p = der.data();
  return X509Own(d2i_X509(nullptr, &p, static_cast<long>(der.size())));
}

std::optional<Bytes> encode_cert(X509* x) {
  unsigned char* out = nullptr;
  const int len = i2d_X509(x, &out);
  if (len <= 0) return std::nullopt;
  Bytes der(out, out + len);
  OPENSSL_free(out);
  return der;
}

std::optional<SigningKey::Type> key_type(EVP_PKEY* key) {
  const int id = EVP_PKEY_get_base_id(key);
  if (id == EVP_PKEY_RSA) return SigningKey::Type::Rsa;
  if (id != EVP_PKEY_EC) return std::nullopt;
  char group[64] = {};
  std::size_t len = 0;
  if (EVP_PKEY_get_group_name(key, group, sizeof group, &len) != 1) return std::nullopt;
  const int nid = OBJ_txt2nid(group);
  if (nid == NID_X9_62_prime256v1) return SigningKey::Type::P256;
  if (nid == NID_secp384r1) return SigningKey::Type::P384;
  return std::nullopt;
}

std::shared_ptr<evp_pkey_st> share(PkeyOwn key) {
  return std::shared_ptr<evp_pkey_st>(key.release(), [](EVP_PKEY* k) { EVP_PKEY_free(k); });
}

// ---- reading PKCS#12 -------------------------------------------------------------------------

std::uint64_t count_of(const ASN1_INTEGER* i) {
  std::uint64_t v = 0;
  if (!i || ASN1_INTEGER_get_uint64(&v, i) != 1) return std::numeric_limits<std::uint64_t>::max();
  return v;
}

// How many iterations an encryption algorithm identifier asks for: PBES1 and PKCS#12 PBE
// parameters, PBES2 with PBKDF2 (scrypt counts its cost N × r × p). Nothing when the
// parameters do not read; OpenSSL then refuses the data itself.
std::optional<std::uint64_t> iterations_of(const X509_ALGOR* alg) {
  if (!alg || !alg->parameter) return std::nullopt;
  const int nid = OBJ_obj2nid(alg->algorithm);
  if (nid == NID_pbes2) {
    auto* p2 = static_cast<PBE2PARAM*>(ASN1_TYPE_unpack_sequence(ASN1_ITEM_rptr(PBE2PARAM), alg->parameter));
    if (!p2) return std::nullopt;
    std::optional<std::uint64_t> out;
    if (p2->keyfunc && p2->keyfunc->parameter) {
      const int kdf = OBJ_obj2nid(p2->keyfunc->algorithm);
      if (kdf == NID_id_pbkdf2) {
        auto* kp = static_cast<PBKDF2PARAM*>(
            ASN1_TYPE_unpack_sequence(ASN1_ITEM_rptr(PBKDF2PARAM), p2->keyfunc->parameter));
        if (kp) out = count_of(kp->iter);
        PBKDF2PARAM_free(kp);
      } else if (kdf == NID_id_scrypt) {
        auto* sp = static_cast<SCRYPT_PARAMS*>(
            ASN1_TYPE_unpack_sequence(ASN1_ITEM_rptr(SCRYPT_PARAMS), p2->keyfunc->parameter));
        if (sp) {
          const std::uint64_t n = count_of(sp->costParameter), r = count_of(sp->blockSize),
                              p = count_of(sp->parallelizationParameter);
          const std::uint64_t cap = std::numeric_limits<std::uint64_t>::max();
          const bool overflow = (r != 0 && n > cap / r) || (p != 0 && n * r > cap / p);
          out = overflow ? cap : n * r * p;
        }
        SCRYPT_PARAMS_free(sp);
      }
    }
    PBE2PARAM_free(p2);
    return out;
  }
  auto* pp = static_cast<PBEPARAM*>(ASN1_TYPE_unpack_sequence(ASN1_ITEM_rptr(PBEPARAM), alg->parameter));
  if (!pp) return std::nullopt;
  const std::uint64_t n = count_of(pp->iter);
  PBEPARAM_free(pp);
  return n;
}

SignError too_much_work() { return SignError::id_file("the digital ID file asks for too much work"); }

std::expected<void, SignError> check_work(const X509_ALGOR* alg) {
  const auto n = iterations_of(alg);
  if (n && *n > kMaxPkcs12Iterations) return std::unexpected(too_much_work());
  return {};
}

struct Password {
  const char* data;
  int len;
};

// A copy of a password (OpenSSL wants it NUL-terminated), wiped when dropped.
struct SecretText {
  std::string text;
  explicit SecretText(std::string_view t) : text(t) {}
  SecretText(const SecretText&) = delete;
  SecretText& operator=(const SecretText&) = delete;
  ~SecretText() { OPENSSL_cleanse(text.data(), text.size()); }
};

struct KeyBag {
  std::string alias;
  Bytes local_id;
  const PKCS12_SAFEBAG* bag;
};
struct CertBag {
  Bytes local_id;
  Bytes der;
};

Bytes local_id_of(const PKCS12_SAFEBAG* bag) {
  const ASN1_TYPE* t = PKCS12_SAFEBAG_get0_attr(bag, NID_localKeyID);
  if (!t || t->type != V_ASN1_OCTET_STRING || !t->value.octet_string) return {};
  const ASN1_OCTET_STRING* s = t->value.octet_string;
  return Bytes(s->data, s->data + s->length);
}

std::string alias_of(const PKCS12_SAFEBAG* bag) {
  char* name = PKCS12_get_friendlyname(const_cast<PKCS12_SAFEBAG*>(bag));
  if (!name) return {};
  std::string out(name);
  OPENSSL_free(name);
  return out;
}

// Sorts the bags of one safe into keys and certificates; nested safes are walked to a small
// depth (well-formed files have none).
void collect_bags(const STACK_OF(PKCS12_SAFEBAG)* bags, int depth, std::vector<KeyBag>& keys,
                  std::vector<CertBag>& certs) {
  for (int i = 0; i < sk_PKCS12_SAFEBAG_num(bags); ++i) {
    const PKCS12_SAFEBAG* bag = sk_PKCS12_SAFEBAG_value(bags, i);
    switch (PKCS12_SAFEBAG_get_nid(bag)) {
      case NID_keyBag:
      case NID_pkcs8ShroudedKeyBag:
        keys.push_back(KeyBag{alias_of(bag), local_id_of(bag), bag});
        break;
      case NID_certBag:
        if (PKCS12_SAFEBAG_get_bag_nid(bag) == NID_x509Certificate) {
          X509Own x(PKCS12_SAFEBAG_get1_cert(bag));
          if (!x) {
            ERR_clear_error();
            break;
          }
          if (auto der = encode_cert(x.get())) certs.push_back(CertBag{local_id_of(bag), std::move(*der)});
        }
        break;
      case NID_safeContentsBag:
        if (depth < 3) collect_bags(PKCS12_SAFEBAG_get0_safes(bag), depth + 1, keys, certs);
        break;
      default:
        break;
    }
  }
}

std::expected<PkeyOwn, SignError> open_key(const KeyBag& kb, Password pw) {
  P8Own decrypted;
  const PKCS8_PRIV_KEY_INFO* p8 = nullptr;
  if (PKCS12_SAFEBAG_get_nid(kb.bag) == NID_pkcs8ShroudedKeyBag) {
    const X509_SIG* sig = PKCS12_SAFEBAG_get0_pkcs8(kb.bag);
    const X509_ALGOR* alg = nullptr;
    X509_SIG_get0(sig, &alg, nullptr);
    TRY(check_work(alg));
    decrypted.reset(PKCS8_decrypt_ex(sig, pw.data, pw.len, pkcs12_context(), nullptr));
    if (!decrypted) return std::unexpected(SignError::id_file(ssl_error("the private key could not be decrypted")));
    p8 = decrypted.get();
  } else {
    p8 = PKCS12_SAFEBAG_get0_p8inf(kb.bag);
  }
  if (!p8) return std::unexpected(SignError::id_file("unsupported private key type"));
  PkeyOwn key(EVP_PKCS82PKEY(p8));
  if (!key || !key_type(key.get())) {
    ERR_clear_error();
    return std::unexpected(SignError::id_file("unsupported private key type"));
  }
  return key;
}

// ---- names and times -------------------------------------------------------------------------

// The attributes of an RFC 4514 string in text order: type=value pairs separated by unescaped
// commas, a backslash taking the next character literally (all that escape_dn produces).
std::optional<std::vector<std::pair<std::string, std::string>>> parse_dn(std::string_view text) {
  std::vector<std::pair<std::string, std::string>> out;
  std::string type, value;
  bool in_value = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '\\') {
      if (i + 1 >= text.size() || !in_value) return std::nullopt;
      value.push_back(text[++i]);
    } else if (!in_value && c == '=') {
      in_value = true;
    } else if (in_value && c == ',') {
      out.emplace_back(std::move(type), std::move(value));
      type.clear();
      value.clear();
      in_value = false;
    } else if (in_value) {
      if (std::string_view("=+;\"<>").find(c) != std::string_view::npos) return std::nullopt;
      value.push_back(c);
    } else {
      type.push_back(c);
    }
  }
  if (!in_value || type.empty()) return std::nullopt;
  out.emplace_back(std::move(type), std::move(value));
  return out;
}

// UTCTime through 2049 and GeneralizedTime from 2050 (RFC 5280, 4.1.2.5; RFC 5652, 11.3):
// ASN1_TIME_set chooses so.
TimeOwn asn1_time(std::int64_t seconds) {
  if (seconds < 0 || seconds > static_cast<std::int64_t>(std::numeric_limits<time_t>::max())) return nullptr;
  return TimeOwn(ASN1_TIME_set(nullptr, static_cast<time_t>(seconds)));
}

std::int64_t unix_seconds(std::chrono::system_clock::time_point t) {
  return std::chrono::duration_cast<std::chrono::seconds>(t.time_since_epoch()).count();
}

}  // namespace
}  // namespace ids_impl

std::string SignError::message() const {
  switch (kind) {
    case Kind::Cms:
      return "the signature data is not valid CMS: " + text;
    case Kind::Unsupported:
      return "unsupported algorithm " + text;
    case Kind::IdFile:
      return "the digital ID could not be opened: " + text;
    case Kind::Other:
      break;
  }
  return text;
}

std::expected<DigitalId, SignError> DigitalId::from_pkcs12(std::span<const std::uint8_t> bytes,
                                                           std::string_view password) {
  namespace h = ids_impl;
  ERR_clear_error();
  if (bytes.empty() || bytes.size() > static_cast<std::size_t>(INT_MAX) || password.size() > INT_MAX) {
    return std::unexpected(SignError::id_file("the file is not a PKCS#12 file"));
  }
  const unsigned char* p = bytes.data();
  h::P12Own p12(d2i_PKCS12(nullptr, &p, static_cast<long>(bytes.size())));
  if (!p12) return std::unexpected(SignError::id_file(h::ssl_error("the file is not a PKCS#12 file")));

  const h::SecretText secret(password);
  const std::string& pass_copy = secret.text;
  h::Password pw{pass_copy.c_str(), static_cast<int>(pass_copy.size())};
  if (PKCS12_mac_present(p12.get())) {
    // The count is read before the MAC is computed: a hostile file could ask for hours.
    const ASN1_INTEGER* iter = nullptr;
    PKCS12_get0_mac(nullptr, nullptr, nullptr, &iter, p12.get());
    if (iter && h::count_of(iter) > kMaxPkcs12Iterations) return std::unexpected(h::too_much_work());
    if (PKCS12_verify_mac(p12.get(), pw.data, pw.len) != 1) {
      // As OpenSSL's own reader does, an empty password may stand for none at all.
      if (!pass_copy.empty() || PKCS12_verify_mac(p12.get(), nullptr, 0) != 1) {
        ERR_clear_error();
        return std::unexpected(SignError::id_file("MAC tag mismatch"));
      }
      pw = {nullptr, 0};
    }
  }

  h::P7Stack safes(PKCS12_unpack_authsafes(p12.get()));
  if (!safes) return std::unexpected(SignError::id_file(h::ssl_error("the file's contents do not decode")));
  std::vector<h::BagStack> held;
  std::vector<h::KeyBag> keys;
  std::vector<h::CertBag> certs;
  for (int i = 0; i < sk_PKCS7_num(safes.get()); ++i) {
    PKCS7* p7 = sk_PKCS7_value(safes.get(), i);
    const int nid = OBJ_obj2nid(p7->type);
    if (nid == NID_pkcs7_data) {
      held.emplace_back(PKCS12_unpack_p7data(p7));
    } else if (nid == NID_pkcs7_encrypted) {
      if (!p7->d.encrypted || !p7->d.encrypted->enc_data || !p7->d.encrypted->enc_data->enc_data) {
        return std::unexpected(SignError::id_file("the file's contents do not decode"));
      }
      const X509_ALGOR* alg = p7->d.encrypted->enc_data->algorithm;
      TRY(h::check_work(alg));
      held.emplace_back(static_cast<STACK_OF(PKCS12_SAFEBAG)*>(PKCS12_item_decrypt_d2i_ex(
          alg, ASN1_ITEM_rptr(PKCS12_SAFEBAGS), pw.data, pw.len, p7->d.encrypted->enc_data->enc_data, 1,
          h::pkcs12_context(), nullptr)));
    } else {
      continue;
    }
    if (!held.back()) return std::unexpected(SignError::id_file(h::ssl_error("the file's contents do not decode")));
    h::collect_bags(held.back().get(), 0, keys, certs);
  }
  if (keys.empty()) return std::unexpected(SignError::id_file("the file contains no private key"));
  std::stable_sort(keys.begin(), keys.end(),
                   [](const h::KeyBag& a, const h::KeyBag& b) { return a.alias < b.alias; });
  const h::KeyBag& chosen = keys.front();
  h::PkeyOwn key = TRY(h::open_key(chosen, pw));
  const SigningKey::Type type = *h::key_type(key.get());

  // The key's own certificate first: the one sharing its local key id, else the one holding
  // its public key. Then the others in file order, leaving out those of other keys.
  std::vector<Certificate> chain;
  std::optional<std::size_t> own;
  for (std::size_t i = 0; i < certs.size() && !own; ++i) {
    if (!chosen.local_id.empty() && certs[i].local_id == chosen.local_id) own = i;
  }
  for (std::size_t i = 0; i < certs.size() && !own; ++i) {
    h::X509Own x = h::decode_cert(certs[i].der);
    if (x && X509_check_private_key(x.get(), key.get()) == 1) own = i;
  }
  ERR_clear_error();
  if (own) chain.push_back(Certificate{certs[*own].der});
  for (std::size_t i = 0; i < certs.size(); ++i) {
    if (own && i == *own) continue;
    const bool other_key = !certs[i].local_id.empty() && certs[i].local_id != chosen.local_id &&
                           std::any_of(keys.begin(), keys.end(),
                                       [&](const h::KeyBag& k) { return k.local_id == certs[i].local_id; });
    if (!other_key) chain.push_back(Certificate{certs[i].der});
  }
  if (chain.empty()) return std::unexpected(SignError::id_file("the file contains no certificate"));
  return DigitalId{SigningKey(type, h::share(std::move(key))), std::move(chain)};
}

std::expected<DigitalId, SignError> DigitalId::self_signed_with(std::string_view name,
                                                                std::optional<std::string_view> organization,
                                                                std::optional<std::string_view> email,
                                                                std::uint32_t years,
                                                                std::span<const Extension> extensions) {
  namespace h = ids_impl;
  ERR_clear_error();
  h::PkeyOwn key(EVP_RSA_gen(2048));
  if (!key) return std::unexpected(SignError::other(h::ssl_error("the key could not be generated")));

  std::string subject = "CN=" + escape_dn(name);
  if (organization && !organization->empty()) subject += ",O=" + escape_dn(*organization);
  if (email && !email->empty()) subject += ",emailAddress=" + escape_dn(*email);
  const auto rdns = h::parse_dn(subject);
  if (!rdns) return std::unexpected(SignError::cms("the subject name does not parse"));
  h::NameOwn dn(X509_NAME_new());
  // RFC 4514 lists the RDNs last first: the Name holds them in reverse text order.
  for (auto it = rdns->rbegin(); it != rdns->rend(); ++it) {
    if (X509_NAME_add_entry_by_txt(dn.get(), it->first.c_str(), V_ASN1_UTF8STRING,
                                   reinterpret_cast<const unsigned char*>(it->second.data()),
                                   static_cast<int>(it->second.size()), -1, 0) != 1) {
      return std::unexpected(SignError::cms(h::ssl_error("the subject name does not encode")));
    }
  }

  h::X509Own x(X509_new());
  if (!x || X509_set_version(x.get(), X509_VERSION_3) != 1) {
    return std::unexpected(SignError::cms(h::ssl_error("the certificate does not encode")));
  }
  std::uint8_t serial[8];
  if (RAND_bytes(serial, sizeof serial) != 1) return std::unexpected(SignError::other(h::ssl_error("no random bytes")));
  serial[0] &= 0x7F;
  if (std::all_of(std::begin(serial), std::end(serial), [](std::uint8_t b) { return b == 0; })) serial[7] = 1;
  h::BnOwn bn(BN_bin2bn(serial, sizeof serial, nullptr));
  h::IntOwn sn(bn ? BN_to_ASN1_INTEGER(bn.get(), nullptr) : nullptr);
  const std::int64_t now = h::unix_seconds(std::chrono::system_clock::now());
  h::TimeOwn not_before = h::asn1_time(now);
  h::TimeOwn not_after = h::asn1_time(now + static_cast<std::int64_t>(years) * 31'536'000);
  if (!sn || X509_set_serialNumber(x.get(), sn.get()) != 1 || !not_before || !not_after ||
      X509_set1_notBefore(x.get(), not_before.get()) != 1 || X509_set1_notAfter(x.get(), not_after.get()) != 1 ||
      X509_set_subject_name(x.get(), dn.get()) != 1 || X509_set_issuer_name(x.get(), dn.get()) != 1 ||
      X509_set_pubkey(x.get(), key.get()) != 1) {
    return std::unexpected(SignError::cms(h::ssl_error("the certificate does not encode")));
  }
  for (const Extension& e : extensions) {
    h::ObjOwn oid(OBJ_txt2obj(e.oid.c_str(), 1));
    h::OctOwn value(ASN1_OCTET_STRING_new());
    if (!oid || !value || e.value.size() > INT_MAX ||
        ASN1_OCTET_STRING_set(value.get(), e.value.data(), static_cast<int>(e.value.size())) != 1) {
      return std::unexpected(SignError::cms(h::ssl_error("an extension does not encode")));
    }
    h::ExtOwn ext(X509_EXTENSION_create_by_OBJ(nullptr, oid.get(), e.critical ? 1 : 0, value.get()));
    if (!ext || X509_add_ext(x.get(), ext.get(), -1) != 1) {
      return std::unexpected(SignError::cms(h::ssl_error("an extension does not encode")));
    }
  }
  if (X509_sign(x.get(), key.get(), EVP_sha256()) <= 0) {
    return std::unexpected(SignError::other(h::ssl_error("the certificate could not be signed")));
  }
  auto der = h::encode_cert(x.get());
  if (!der) return std::unexpected(SignError::cms(h::ssl_error("the certificate does not encode")));
  return DigitalId{SigningKey(SigningKey::Type::Rsa, h::share(std::move(key))), {Certificate{std::move(*der)}}};
}

std::expected<std::vector<std::uint8_t>, SignError> DigitalId::to_pkcs12(std::string_view password) const {
  namespace h = ids_impl;
  ERR_clear_error();
  // A file without a password would hand the key to anyone who finds it.
  if (password.empty()) return std::unexpected(SignError::id_file("a password is needed"));
  if (password.size() > INT_MAX) return std::unexpected(SignError::id_file("the password is too long"));
  const h::SecretText secret(password);
  const std::string& pass = secret.text;
  const int pass_len = static_cast<int>(pass.size());
  constexpr int kIter = 10'000;
  std::uint8_t salt[3][32];
  for (auto& s : salt) {
    if (RAND_bytes(s, sizeof s) != 1) return std::unexpected(SignError::other(h::ssl_error("no random bytes")));
  }

  h::P8Own p8(EVP_PKEY2PKCS8(key.handle()));
  if (!p8) return std::unexpected(SignError::other(h::ssl_error("the key does not encode")));
  h::BagOwn key_bag(PKCS12_SAFEBAG_create_pkcs8_encrypt_ex(NID_aes_256_cbc, pass.c_str(), pass_len, salt[0], 32,
                                                           kIter, p8.get(), h::pkcs12_context(), nullptr));
  p8.reset();
  if (!key_bag || PKCS12_add_friendlyname_asc(key_bag.get(), "quorsel", -1) != 1 ||
      PKCS12_add_localkeyid(key_bag.get(), reinterpret_cast<unsigned char*>(const_cast<char*>("quorsel-id")), 10) != 1) {
    return std::unexpected(SignError::id_file(h::ssl_error("the key could not be stored")));
  }

  h::BagStack cert_bags(sk_PKCS12_SAFEBAG_new_null());
  for (std::size_t i = 0; i < chain.size(); ++i) {
    h::X509Own x = h::decode_cert(chain[i].der);
    if (!x) continue;
    h::BagOwn bag(PKCS12_SAFEBAG_create_cert(x.get()));
    if (!bag) continue;
    if (cert_bags && sk_PKCS12_SAFEBAG_num(cert_bags.get()) == 0) {
      PKCS12_add_friendlyname_asc(bag.get(), "quorsel", -1);
      PKCS12_add_localkeyid(bag.get(), reinterpret_cast<unsigned char*>(const_cast<char*>("quorsel-id")), 10);
    }
    if (cert_bags && sk_PKCS12_SAFEBAG_push(cert_bags.get(), bag.get()) > 0) bag.release();
  }
  ERR_clear_error();
  h::BagStack key_bags(sk_PKCS12_SAFEBAG_new_null());
  if (!cert_bags || !key_bags || sk_PKCS12_SAFEBAG_push(key_bags.get(), key_bag.get()) <= 0) {
    return std::unexpected(SignError::id_file("out of memory"));
  }
  key_bag.release();

  h::P7Stack safes(sk_PKCS7_new_null());
  PKCS7* certs_p7 = PKCS12_pack_p7encdata_ex(NID_aes_256_cbc, pass.c_str(), pass_len, salt[1], 32, kIter,
                                             cert_bags.get(), h::pkcs12_context(), nullptr);
  if (!safes || !certs_p7 || sk_PKCS7_push(safes.get(), certs_p7) <= 0) {
    PKCS7_free(certs_p7);
    return std::unexpected(SignError::id_file(h::ssl_error("the certificates could not be stored")));
  }
  PKCS7* keys_p7 = PKCS12_pack_p7data(key_bags.get());
  if (!keys_p7 || sk_PKCS7_push(safes.get(), keys_p7) <= 0) {
    PKCS7_free(keys_p7);
    return std::unexpected(SignError::id_file(h::ssl_error("the key could not be stored")));
  }
  h::P12Own p12(PKCS12_add_safes_ex(safes.get(), 0, h::pkcs12_context(), nullptr));
  if (!p12 || PKCS12_set_mac(p12.get(), pass.c_str(), pass_len, salt[2], 32, kIter, EVP_sha256()) != 1) {
    return std::unexpected(SignError::id_file(h::ssl_error("the file could not be written")));
  }
  unsigned char* out = nullptr;
  const int len = i2d_PKCS12(p12.get(), &out);
  if (len <= 0) return std::unexpected(SignError::id_file(h::ssl_error("the file could not be written")));
  std::vector<std::uint8_t> file(out, out + len);
  OPENSSL_free(out);
  return file;
}

std::vector<std::uint8_t> DigitalId::certificate_der() const {
  if (chain.empty()) return {};
  return chain.front().der;
}

CertInfo DigitalId::info() const {
  if (chain.empty()) return {};
  return cert_info(chain.front());
}

std::vector<std::uint8_t> der_sequence(std::span<const std::uint8_t> content) {
  const std::size_t n = content.size();
  // Reserved up front: g++ 12 otherwise sees the growth from one byte as out of bounds.
  std::vector<std::uint8_t> out;
  out.reserve(4 + n);
  out.push_back(0x30);
  if (n < 128) {
    out.push_back(static_cast<std::uint8_t>(n));
  } else if (n < 256) {
    out.insert(out.end(), {0x81, static_cast<std::uint8_t>(n)});
  } else {
    out.insert(out.end(), {0x82, static_cast<std::uint8_t>(n >> 8), static_cast<std::uint8_t>(n & 0xFF)});
  }
  out.insert(out.end(), content.begin(), content.end());
  return out;
}

std::expected<RsaPublicKey, SignError> rsa_public_key(std::span<const std::uint8_t> spki) {
  namespace h = ids_impl;
  ERR_clear_error();
  if (spki.empty() || spki.size() > static_cast<std::size_t>(LONG_MAX)) {
    return std::unexpected(SignError::cms("the public key is empty or too long"));
  }
  const unsigned char* p = spki.data();
  h::PubOwn pub(d2i_X509_PUBKEY(nullptr, &p, static_cast<long>(spki.size())));
  if (!pub) return std::unexpected(SignError::cms(h::ssl_error("the public key does not decode")));
  ASN1_OBJECT* alg = nullptr;
  const unsigned char* key_bytes = nullptr;
  int key_len = 0;
  X509_PUBKEY_get0_param(&alg, &key_bytes, &key_len, nullptr, pub.get());
  const int nid = OBJ_obj2nid(alg);
  if (nid == NID_rsassaPss) {
    // The key is the same RSA key; PSS restrictions in the parameters are not ours to apply.
    unsigned char* copy = static_cast<unsigned char*>(OPENSSL_memdup(key_bytes, static_cast<std::size_t>(key_len)));
    h::PubOwn plain(X509_PUBKEY_new());
    if (!copy || !plain ||
        X509_PUBKEY_set0_param(plain.get(), OBJ_nid2obj(NID_rsaEncryption), V_ASN1_NULL, nullptr, copy, key_len) != 1) {
      OPENSSL_free(copy);
      return std::unexpected(SignError::cms(h::ssl_error("the public key does not decode")));
    }
    // A key set by hand is not decoded until read back, so the rebuilt SPKI goes round DER.
    unsigned char* der = nullptr;
    const int n = i2d_X509_PUBKEY(plain.get(), &der);
    const unsigned char* q = der;
    pub.reset(n > 0 ? d2i_X509_PUBKEY(nullptr, &q, n) : nullptr);
    OPENSSL_free(der);
    if (!pub) return std::unexpected(SignError::cms(h::ssl_error("the public key does not decode")));
  } else if (nid != NID_rsaEncryption) {
    char oid[128] = {};
    OBJ_obj2txt(oid, sizeof oid, alg, 1);
    return std::unexpected(SignError::unsupported("public key " + std::string(oid) + " is not an RSA key"));
  }
  h::PkeyOwn key(X509_PUBKEY_get(pub.get()));
  if (!key) return std::unexpected(SignError::cms(h::ssl_error("the RSA key does not decode")));
  const int bits = EVP_PKEY_get_bits(key.get());
  return RsaPublicKey{h::share(std::move(key)), bits};
}

}  // namespace quorsel_sign
