#pragma once
// Signed manifests for the checks: assertion references carry the real digests of the
// assertion boxes (computed with OpenSSL here), the claim is signed by the tests' COSE writer.

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "c2pa/cose_writer.h"
#include "c2pa/store_writer.h"

namespace quorsel_sign::testing {

struct SignedSpec {
  std::string label = "urn:uuid:tirven-signed-1";
  bool update = false;
  std::vector<std::pair<std::string, cbor::Value>> assertions;  // CBOR assertions in box order
  std::optional<std::string> claim_alg = "sha256";
  std::string claim_label = "c2pa.claim";           // "c2pa.claim.v2" for a 2.x claim
  std::set<std::string> wrong_hash;                 // labels whose reference records a wrong digest
  std::optional<std::string> ref_alg;               // written as each reference's alg when set
  std::map<std::string, std::string> alg_of;        // one reference's alg, by label
  // More claim keys; a "signature" here replaces the reference to the manifest's own signature.
  std::vector<std::pair<std::string, cbor::Value>> claim_extra;
  bool sign = true;
  bool corrupt_signature = false;                   // one bit of the signature value flipped
  bool sign_other_payload = false;                  // the signature carries another claim as payload
  CoseSpec cose;                                    // key and chain; the payload is the claim
  // Rewrites the finished COSE_Sign1 (to add tokens over its signature value).
  std::function<CoseBytes(const CoseBytes&)> after_sign;
};

// OpenSSL's digest of the name ("sha256", "sha1"...).
StoreBytes openssl_digest(const char* name, const StoreBytes& data);
// The content of a box or superbox as the reader keeps it: the bytes after the 8-byte header.
StoreBytes box_content(const StoreBytes& box);
// A hashed URI map.
cbor::Value hashed(const std::string& url, const StoreBytes& hash, const std::optional<std::string>& alg = {});
// The hashed URI of a manifest box written by signed_manifest, by label, over its content.
cbor::Value manifest_ref(const std::string& label, const StoreBytes& manifest_box,
                         const std::optional<std::string>& alg = std::string("sha256"));
StoreBytes signed_manifest(const SignedSpec& spec);

}  // namespace quorsel_sign::testing
