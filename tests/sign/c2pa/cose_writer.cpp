#include "c2pa/cose_writer.h"

#include <openssl/bn.h>
#include <openssl/ecdsa.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rsa.h>

#include <cstdio>
#include <memory>

namespace quorsel_sign::testing {

namespace {

cbor::Value cw_text(std::string_view s) { return cbor::Value::text(s); }

const EVP_MD* cw_md(std::int64_t alg) {
  switch (alg) {
    case -35:
    case -38:
      return EVP_sha384();
    case -39:
    case -36:
      return EVP_sha512();
    default:
      return EVP_sha256();
  }
}

cbor::Value cw_tokens(const std::vector<CoseBytes>& tokens) {
  cbor::Array list;
  for (const auto& t : tokens) list.push_back(cbor::Value(cbor::Map{{cw_text("val"), cbor::Value(t)}}));
  return cbor::Value(cbor::Map{{cw_text("tstTokens"), cbor::Value(std::move(list))}});
}

}  // namespace

CoseBytes sig_structure(const CoseBytes& protected_bytes, const CoseBytes& payload) {
  return cbor::encode(cbor::Array{cw_text("Signature1"), cbor::Value(protected_bytes), cbor::Value(cbor::ByteString{}),
                                  cbor::Value(payload)});
}

CoseBytes cose_raw_sign(std::int64_t alg, const std::filesystem::path& key_pem, const CoseBytes& data) {
  std::FILE* f = std::fopen(key_pem.c_str(), "rb");
  if (!f) return {};
  std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key(PEM_read_PrivateKey(f, nullptr, nullptr, nullptr),
                                                          EVP_PKEY_free);
  std::fclose(f);
  if (!key) return {};
  std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), EVP_MD_CTX_free);
  EVP_PKEY_CTX* pctx = nullptr;
  if (EVP_DigestSignInit(ctx.get(), &pctx, cw_md(alg), nullptr, key.get()) != 1) return {};
  const bool pss = alg <= -37 && alg >= -39;
  if (pss && (EVP_PKEY_CTX_set_rsa_padding(pctx, RSA_PKCS1_PSS_PADDING) != 1 ||
              EVP_PKEY_CTX_set_rsa_pss_saltlen(pctx, RSA_PSS_SALTLEN_DIGEST) != 1)) {
    return {};
  }
  std::size_t n = 0;
  if (EVP_DigestSign(ctx.get(), nullptr, &n, data.data(), data.size()) != 1) return {};
  CoseBytes sig(n);
  if (EVP_DigestSign(ctx.get(), sig.data(), &n, data.data(), data.size()) != 1) return {};
  sig.resize(n);
  if (EVP_PKEY_get_base_id(key.get()) != EVP_PKEY_EC) return sig;
  const std::size_t field = static_cast<std::size_t>((EVP_PKEY_get_bits(key.get()) + 7) / 8);
  const unsigned char* p = sig.data();
  ECDSA_SIG* es = d2i_ECDSA_SIG(nullptr, &p, static_cast<long>(sig.size()));
  if (!es) return {};
  CoseBytes rs(2 * field);
  BN_bn2binpad(ECDSA_SIG_get0_r(es), rs.data(), static_cast<int>(field));
  BN_bn2binpad(ECDSA_SIG_get0_s(es), rs.data() + field, static_cast<int>(field));
  ECDSA_SIG_free(es);
  return rs;
}

CoseBytes cose_from(const cbor::Value& protected_header, const cbor::Value& unprotected, const cbor::Value& payload,
                    const cbor::Value& signature) {
  return cbor::encode(cbor::Value(cbor::Tag(18, cbor::Value(cbor::Array{protected_header, unprotected, payload, signature}))));
}

CoseBytes cose_sign1(const CoseBytes& claim, const CoseSpec& spec) {
  const cbor::Value alg = spec.alg < 0 ? cbor::Value(cbor::Negative{static_cast<std::uint64_t>(-1 - spec.alg)})
                                       : cbor::Value(cbor::Unsigned{static_cast<std::uint64_t>(spec.alg)});
  cbor::Map prot{{cbor::Value(cbor::Unsigned{1}), alg}};
  cbor::Array chain;
  for (const auto& c : spec.chain) chain.push_back(cbor::Value(c));
  cbor::Map unprot;
  const auto chain_value = chain.size() == 1 ? cbor::Value(spec.chain.front()) : cbor::Value(chain);
  if (spec.chain_in_protected) {
    prot.emplace_back(cbor::Value(cbor::Unsigned{33}), chain_value);
  } else {
    unprot.emplace_back(cbor::Value(cbor::Unsigned{33}), chain_value);
  }
  if (!spec.sig_tst2.empty()) unprot.emplace_back(cw_text("sigTst2"), cw_tokens(spec.sig_tst2));
  if (!spec.sig_tst.empty()) unprot.emplace_back(cw_text("sigTst"), cw_tokens(spec.sig_tst));
  const auto prot_bytes = cbor::encode(cbor::Value(prot));
  const auto sig = cose_raw_sign(spec.alg, spec.key_pem, sig_structure(prot_bytes, claim));
  return cose_from(cbor::Value(prot_bytes), cbor::Value(unprot), spec.detached ? cbor::Value() : cbor::Value(claim),
                   cbor::Value(sig));
}

}  // namespace quorsel_sign::testing
