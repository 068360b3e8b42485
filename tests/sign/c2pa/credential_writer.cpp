#include "c2pa/credential_writer.h"

#include <openssl/evp.h>

#include <algorithm>

namespace quorsel_sign::testing {

namespace {
cbor::Value cr_text(std::string_view s) { return cbor::Value::text(s); }
}  // namespace

StoreBytes openssl_digest(const char* name, const StoreBytes& data) {
  const EVP_MD* md = EVP_get_digestbyname(name);
  if (!md) return {};
  StoreBytes out(EVP_MAX_MD_SIZE);
  unsigned int n = 0;
  if (EVP_Digest(data.data(), data.size(), out.data(), &n, md, nullptr) != 1) return {};
  out.resize(n);
  return out;
}

StoreBytes box_content(const StoreBytes& box) { return StoreBytes(box.begin() + 8, box.end()); }

cbor::Value hashed(const std::string& url, const StoreBytes& hash, const std::optional<std::string>& alg) {
  cbor::Map m{{cr_text("url"), cr_text(url)}, {cr_text("hash"), cbor::Value(hash)}};
  if (alg) m.emplace_back(cr_text("alg"), cr_text(*alg));
  return cbor::Value(std::move(m));
}

cbor::Value manifest_ref(const std::string& label, const StoreBytes& manifest_box, const std::optional<std::string>& alg) {
  return hashed("self#jumbf=/c2pa/" + label, openssl_digest(alg.value_or("sha256").c_str(), box_content(manifest_box)),
                alg);
}

StoreBytes signed_manifest(const SignedSpec& spec) {
  std::vector<StoreBytes> boxes;
  cbor::Array refs;
  const std::string alg_name = spec.ref_alg.value_or(spec.claim_alg.value_or("sha256"));
  for (const auto& [label, v] : spec.assertions) {
    boxes.push_back(superbox("cbor", label, {cbor_box(v)}));
    const auto own = spec.alg_of.find(label);
    const std::string name = own == spec.alg_of.end() ? alg_name : own->second;
    auto digest = openssl_digest(name.c_str(), box_content(boxes.back()));
    if (spec.wrong_hash.contains(label) && !digest.empty()) digest[0] ^= 0xFF;
    refs.push_back(hashed("self#jumbf=c2pa.assertions/" + label, digest,
                          own == spec.alg_of.end() ? spec.ref_alg : std::optional<std::string>(own->second)));
  }
  cbor::Map claim{{cr_text("claim_generator"), cr_text("tirven-test/2.0")}};
  const bool own_signature_key = std::none_of(spec.claim_extra.begin(), spec.claim_extra.end(),
                                              [](const auto& kv) { return kv.first == "signature"; });
  if (own_signature_key) claim.emplace_back(cr_text("signature"), cr_text("self#jumbf=c2pa.signature"));
  claim.emplace_back(cr_text("assertions"), cbor::Value(std::move(refs)));
  if (spec.claim_alg) claim.emplace_back(cr_text("alg"), cr_text(*spec.claim_alg));
  for (const auto& kv : spec.claim_extra) claim.emplace_back(cr_text(kv.first), kv.second);
  const auto claim_bytes = cbor::encode(cbor::Value(std::move(claim)));
  std::vector<StoreBytes> parts = {superbox("c2as", "c2pa.assertions", boxes),
                                   superbox("c2cl", spec.claim_label, {box("cbor", claim_bytes)})};
  if (spec.sign) {
    StoreBytes other = claim_bytes;
    other.push_back(0xF6);
    auto sig = cose_sign1(spec.sign_other_payload ? other : claim_bytes, spec.cose);
    if (spec.after_sign) sig = spec.after_sign(sig);
    if (spec.corrupt_signature) sig[sig.size() - 1] ^= 0x01;
    parts.push_back(superbox("c2cs", "c2pa.signature", {box("cbor", sig)}));
  }
  return superbox(spec.update ? "c2um" : "c2ma", spec.label, parts);
}

}  // namespace quorsel_sign::testing
