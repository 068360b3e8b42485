#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include <openssl/evp.h>
#include <openssl/x509.h>

#include "checks.h"
#include "sign/verify/revocation.h"
#include "sign/verify/tsp.h"
#include "sign/verify/verify.h"

namespace tirven::fuzz {
namespace {

// A root and a leaf it issued, made once with keys no input can know: no OCSP response or
// CRL of an input can be signed by them.
struct FuzzPair {
  quorsel_sign::Certificate root, leaf;
};

quorsel_sign::Certificate issued(EVP_PKEY* key, EVP_PKEY* signer_key, const char* cn, X509_NAME* issuer_name,
                                 long serial, X509_NAME** subject_out) {
  X509* x = X509_new();
  X509_set_version(x, 2);
  ASN1_INTEGER_set(X509_get_serialNumber(x), serial);
  X509_gmtime_adj(X509_getm_notBefore(x), -86400L * 365);
  X509_gmtime_adj(X509_getm_notAfter(x), 86400L * 3650);
  X509_set_pubkey(x, key);
  X509_NAME* name = X509_get_subject_name(x);
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>(cn), -1, -1, 0);
  X509_set_issuer_name(x, issuer_name ? issuer_name : name);
  X509_sign(x, signer_key, EVP_sha256());
  if (subject_out) *subject_out = X509_NAME_dup(name);
  unsigned char* out = nullptr;
  const int n = i2d_X509(x, &out);
  quorsel_sign::Certificate c;
  if (n > 0) c.der.assign(out, out + n);
  OPENSSL_free(out);
  X509_free(x);
  return c;
}

const FuzzPair& fuzz_pair() {
  static const FuzzPair pair = [] {
    EVP_PKEY* root_key = EVP_EC_gen("P-256");
    EVP_PKEY* leaf_key = EVP_EC_gen("P-256");
    X509_NAME* root_name = nullptr;
    FuzzPair p;
    p.root = issued(root_key, root_key, "Fuzz Root", nullptr, 1, &root_name);
    p.leaf = issued(leaf_key, root_key, "Fuzz Leaf", root_name, 2, nullptr);
    X509_NAME_free(root_name);
    EVP_PKEY_free(root_key);
    EVP_PKEY_free(leaf_key);
    return p;
  }();
  return pair;
}

std::string check_revocation(Input bytes) {
  using namespace quorsel_sign::revocation;
  const auto data = embedded(bytes);
  for (const auto* list : {&data.certs, &data.crls, &data.ocsp})
    for (const auto& d : *list)
      if (d.empty() || d.size() > bytes.size()) return "embedded data larger than the signature";
  const FuzzPair& p = fuzz_pair();
  if (p.root.der.empty() || p.leaf.der.empty()) return "the fuzz certificates were not made";
  for (const std::time_t at : {std::time_t{0}, std::time(nullptr)}) {
    if (check_ocsp(bytes, p.leaf, p.root, at)) return "an OCSP response no known key signed gave a verdict";
    if (check_crl(bytes, p.leaf, p.root, at)) return "a CRL no known key signed gave a verdict";
  }
  RevocationData all = data;
  all.ocsp.emplace_back(bytes.begin(), bytes.end());
  all.crls.emplace_back(bytes.begin(), bytes.end());
  const Status s = status(p.leaf, p.root, all, std::time(nullptr));
  if (s.kind != Status::Kind::Unknown || s.message != kNoInformation) return "unsigned data changed a certificate's status";
  quorsel_sign::TrustStore store;
  store.anchors.push_back(p.root);
  // A signature may carry a chain and answers of its own making: only the lines are checked.
  if (const auto lines = check_signature(bytes, all, store, std::time(nullptr))) {
    for (const auto& line : *lines)
      if (line.status.kind == Status::Kind::Unknown && line.status.message.empty()) return "an unknown status without its reason";
  }
  return {};
}

}  // namespace

std::string check_verify(Input bytes) {
  using namespace quorsel_sign;
  // With no anchors nothing may come out trusted, whatever the bytes claim.
  const TrustStore none;
  const std::vector<std::uint8_t> data{'%', 'P', 'D', 'F'};
  for (const Covered kind : {Covered::Detached, Covered::Token}) {
    const auto v = verify(bytes, data, none, kind);
    if (!v) continue;
    if (!v->identity_unknown) return "a signature is trusted without any anchor";
    if (!v->signer && (v->signature_ok || !v->chain.empty())) return "a signature without a signer certificate verified";
    if (v->digest_algorithm != "SHA-1" && v->digest_algorithm != "SHA-256" && v->digest_algorithm != "SHA-384" &&
        v->digest_algorithm != "SHA-512") {
      return "a signature with digest \"" + v->digest_algorithm + "\" was checked";
    }
    if (v->problems.empty()) return "an untrusted signature has no problem sentence";
    if (v->timestamp && v->timestamp->trusted) return "a timestamp is trusted without any anchor";
    if (v->weak_algorithm != (std::find(v->problems.begin(), v->problems.end(), std::string(kWeakSentence)) !=
                              v->problems.end())) {
      return "the weak-algorithm flag and sentence disagree";
    }
  }
  const auto token_info = tsp::verify_token(bytes, data, none);
  if (token_info && token_info->trusted) return "a token is trusted without any anchor";
  if (const auto token = tsp::token_from_response(bytes)) {
    const auto inner = tsp::verify_token(*token, data, none);
    if (inner && inner->trusted) return "a token from a response is trusted without any anchor";
  }
  return check_revocation(bytes);
}

}  // namespace tirven::fuzz
