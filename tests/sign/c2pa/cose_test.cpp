// Claim signatures made by the tests' COSE writer with OpenSSL, an RFC 9052 example, and
// structures broken one element at a time.

#include "sign/c2pa/cose.h"

#include <gtest/gtest.h>

#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/param_build.h>
#include <openssl/x509.h>

#include <functional>
#include <string>
#include <vector>

#include "c2pa/cose_writer.h"
#include "cert_fixture.h"
#include "sign/certs/certs.h"
#include "sign_fixture.h"

namespace cose_test {

namespace c2pa = quorsel_sign::c2pa;
namespace cbor = quorsel_sign::cbor;
namespace st = quorsel_sign::testing;
using Bytes = std::vector<std::uint8_t>;

Bytes hex(std::string_view h) {
  Bytes out;
  for (std::size_t i = 0; i + 1 < h.size(); i += 2) out.push_back(static_cast<std::uint8_t>(std::stoi(std::string(h.substr(i, 2)), nullptr, 16)));
  return out;
}

Bytes leaf_der(st::KeyKind k) {
  return quorsel_sign::certificates_in(st::read_bytes(st::pki().cert_pem(k))).at(0).der;
}

const Bytes kClaim = cbor::encode(cbor::Value(cbor::Map{{cbor::Value::text("claim_generator"), cbor::Value::text("t/1")}}));

c2pa::Manifest manifest_with(const Bytes& signature, const Bytes& claim = kClaim) {
  c2pa::Manifest m;
  m.claim_bytes = claim;
  m.signature = signature;
  return m;
}

cbor::Value neg(std::int64_t v) { return cbor::Value(cbor::Negative{static_cast<std::uint64_t>(-1 - v)}); }
cbor::Value uns(std::uint64_t v) { return cbor::Value(cbor::Unsigned{v}); }
cbor::Value txt(std::string_view s) { return cbor::Value::text(s); }
cbor::Value bstr(const Bytes& b) { return cbor::Value(b); }

struct AlgCase {
  std::int64_t alg;
  st::KeyKind key;
  const char* name;
};

class CoseAlgorithms : public ::testing::TestWithParam<AlgCase> {};

TEST_P(CoseAlgorithms, SignedClaimMatchesAndAlteredValueDoesNot) {
  const auto& c = GetParam();
  st::CoseSpec spec;
  spec.alg = c.alg;
  spec.key_pem = st::pki().key_pem(c.key);
  spec.chain = {leaf_der(c.key), st::read_bytes(st::pki().ca_pem)};
  spec.chain.back() = quorsel_sign::certificates_in(spec.chain.back()).at(0).der;
  auto sig = st::cose_sign1(kClaim, spec);
  auto got = c2pa::check_signature(manifest_with(sig));
  ASSERT_TRUE(got) << got.error();
  EXPECT_TRUE(got->matches) << c.name;
  EXPECT_EQ(got->cose.alg, c.alg);
  EXPECT_EQ(c2pa::cose_alg_name(c.alg), c.name);
  ASSERT_EQ(got->cose.certificates.size(), 2u);
  EXPECT_EQ(got->cose.certificates[0].der, leaf_der(c.key));
  EXPECT_EQ(got->cose.certificates[1].der, spec.chain[1]);
  EXPECT_EQ(got->cose.to_be_signed, st::sig_structure(got->cose.protected_header, kClaim));

  // One flipped bit in the last signature byte: no error, just no match.
  sig[sig.size() - 1] ^= 0x01;
  got = c2pa::check_signature(manifest_with(sig));
  ASSERT_TRUE(got) << got.error();
  EXPECT_FALSE(got->matches);

  // The same signature over a claim one byte longer does not cover it.
  Bytes other = kClaim;
  other.push_back(0);
  spec.detached = true;
  got = c2pa::check_signature(manifest_with(st::cose_sign1(kClaim, spec), other));
  ASSERT_TRUE(got) << got.error();
  EXPECT_FALSE(got->matches);
}

INSTANTIATE_TEST_SUITE_P(All, CoseAlgorithms,
                         ::testing::Values(AlgCase{-7, st::KeyKind::P256, "ES256"}, AlgCase{-35, st::KeyKind::P384, "ES384"},
                                           AlgCase{-37, st::KeyKind::Rsa, "PS256"}, AlgCase{-38, st::KeyKind::Rsa, "PS384"},
                                           AlgCase{-39, st::KeyKind::Rsa, "PS512"}),
                         [](const auto& info) { return std::string(info.param.name); });

// The P-256 key of RFC 9052 Appendix C.7 in a self-signed certificate made here.
Bytes rfc_key_certificate() {
  const Bytes d = hex("57c92077664146e876760c9520d054aa93c3afb04e306705db6090308507b4d3");
  Bytes pub = hex("04bac5b11cad8f99f9c72b05cf4b9e26d244dc189f745228255a219a86d6a09eff"
                  "20138bf82dc1b6d562be0fa54ab7804a3a64b6d72ccfed6b6fb6ed28bbfc117e");
  OSSL_PARAM_BLD* bld = OSSL_PARAM_BLD_new();
  BIGNUM* priv = BN_bin2bn(d.data(), static_cast<int>(d.size()), nullptr);
  OSSL_PARAM_BLD_push_utf8_string(bld, OSSL_PKEY_PARAM_GROUP_NAME, "prime256v1", 0);
  OSSL_PARAM_BLD_push_BN(bld, OSSL_PKEY_PARAM_PRIV_KEY, priv);
  OSSL_PARAM_BLD_push_octet_string(bld, OSSL_PKEY_PARAM_PUB_KEY, pub.data(), pub.size());
  OSSL_PARAM* params = OSSL_PARAM_BLD_to_param(bld);
  EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new_from_name(nullptr, "EC", nullptr);
  EVP_PKEY* key = nullptr;
  EXPECT_EQ(EVP_PKEY_fromdata_init(ctx), 1);
  EXPECT_EQ(EVP_PKEY_fromdata(ctx, &key, EVP_PKEY_KEYPAIR, params), 1);
  EVP_PKEY_CTX_free(ctx);
  OSSL_PARAM_free(params);
  OSSL_PARAM_BLD_free(bld);
  BN_free(priv);
  X509* x = X509_new();
  X509_set_version(x, 2);
  ASN1_INTEGER_set(X509_get_serialNumber(x), 11);
  X509_NAME* name = X509_NAME_new();
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_UTF8, reinterpret_cast<const unsigned char*>("RFC 9052 key 11"), -1, -1, 0);
  X509_set_subject_name(x, name);
  X509_set_issuer_name(x, name);
  X509_NAME_free(name);
  X509_gmtime_adj(X509_getm_notBefore(x), 0);
  X509_gmtime_adj(X509_getm_notAfter(x), 86400);
  X509_set_pubkey(x, key);
  EXPECT_GT(X509_sign(x, key, EVP_sha256()), 0);
  unsigned char* out = nullptr;
  const int n = i2d_X509(x, &out);
  Bytes der(out, out + (n > 0 ? n : 0));
  OPENSSL_free(out);
  X509_free(x);
  EVP_PKEY_free(key);
  return der;
}

TEST(CoseVector, Rfc9052SingleEcdsaSignatureMatches) {
  const Bytes payload = st::bytes("This is the content.");
  const Bytes signature = hex("8eb33e4ca31d1c465ab05aac34cc6b23d58fef5c083106c4d25a91aef0b0117e"
                              "2af9a291aa32e14ab834dc56ed2a223444547e01f11d3b0916e5a4c345cacb36");
  const Bytes cert = rfc_key_certificate();
  ASSERT_FALSE(cert.empty());
  const auto sign1 = st::cose_from(bstr(hex("a10126")), cbor::Value(cbor::Map{{uns(4), bstr(st::bytes("11"))}, {uns(33), bstr(cert)}}),
                                   bstr(payload), bstr(signature));
  const auto got = c2pa::check_signature(manifest_with(sign1, payload));
  ASSERT_TRUE(got) << got.error();
  EXPECT_TRUE(got->matches);
  EXPECT_EQ(got->cose.to_be_signed, hex("846a5369676e61747572653143a101264054546869732069732074686520636f6e74656e742e"));
  // A claim differing in one byte is refused before any key is used.
  Bytes other = payload;
  other[0] = 't';
  const auto refused = c2pa::check_signature(manifest_with(sign1, other));
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "the claim signature covers a different payload");
}

// An ES256 structure over kClaim with the parts the case chooses; signed over its protected bytes.
struct Parts {
  cbor::Value prot_map = cbor::Value(cbor::Map{{uns(1), neg(-7)}});
  bool empty_protected = false;
  cbor::Value unprot = cbor::Value(cbor::Map{});
  cbor::Value payload;  // null: detached
  cbor::Value chain;    // put in the unprotected header under 33 unless Null
};

Bytes build(const Parts& p) {
  const Bytes prot = p.empty_protected ? Bytes{} : cbor::encode(p.prot_map);
  cbor::Value unprot = p.unprot;
  if (!p.chain.is<cbor::Null>()) std::get<cbor::Map>(unprot.v).emplace_back(uns(33), p.chain);
  const auto sig = st::cose_raw_sign(-7, st::pki().key_pem(st::KeyKind::P256), st::sig_structure(prot, kClaim));
  return st::cose_from(bstr(prot), unprot, p.payload, bstr(sig));
}

struct EdgeCase {
  const char* label;
  std::function<Bytes()> make;
  std::string error;  // empty: accepted and matching
};

std::vector<EdgeCase> edge_cases() {
  const auto leaf = [] { return bstr(leaf_der(st::KeyKind::P256)); };
  const auto with = [leaf](std::function<void(Parts&)> f) {
    return [leaf, f] {
      Parts p;
      p.chain = leaf();
      f(p);
      return build(p);
    };
  };
  const auto retag = [leaf](std::uint64_t tag, bool none) {
    return [leaf, tag, none] {
      Parts p;
      p.chain = leaf();
      auto v = *cbor::decode(build(p));
      const auto inner = *std::get<cbor::Tag>(v.v).inner;
      return cbor::encode(none ? inner : cbor::Value(cbor::Tag(tag, inner)));
    };
  };
  return {
      {"tag 18", with([](Parts&) {}), ""},
      {"another tag", retag(998, false), ""},
      {"no tag", retag(0, true), ""},
      {"empty protected header", with([](Parts& p) {
         p.empty_protected = true;
         std::get<cbor::Map>(p.unprot.v).emplace_back(uns(1), neg(-7));
       }), ""},
      {"protected alg wins over unprotected text alg", with([](Parts& p) {
         std::get<cbor::Map>(p.unprot.v).emplace_back(txt("alg"), neg(-37));
       }), ""},
      {"protected text alg wins over unprotected label 1", with([](Parts& p) {
         p.prot_map = cbor::Value(cbor::Map{{txt("alg"), neg(-7)}});
         std::get<cbor::Map>(p.unprot.v).emplace_back(uns(1), neg(-8));
       }), ""},
      {"x5chain array with a text element", with([leaf](Parts& p) { p.chain = cbor::Value(cbor::Array{txt("x"), leaf()}); }), ""},
      {"payload present and equal", with([](Parts& p) { p.payload = bstr(kClaim); }), ""},
      {"five elements", [] { return cbor::encode(cbor::Value(cbor::Array{bstr({}), cbor::Value(cbor::Map{}), cbor::Value(), bstr({}), bstr({})})); },
       "the claim signature is not a COSE_Sign1 structure"},
      {"map at the top", [] { return cbor::encode(cbor::Value(cbor::Map{})); }, "the claim signature is not a COSE_Sign1 structure"},
      {"not CBOR", [] { return Bytes{0x84, 0x40}; }, "the claim signature cannot be read: CBOR: "},
      {"protected header not bytes", [] { return st::cose_from(txt("a"), cbor::Value(cbor::Map{}), cbor::Value(), bstr({})); },
       "the COSE protected header is not a byte string"},
      {"protected header bytes not CBOR", [] { return st::cose_from(bstr({0xA1, 0x01}), cbor::Value(cbor::Map{}), cbor::Value(), bstr({})); },
       "CBOR: "},
      {"payload differs by one byte", with([](Parts& p) {
         Bytes b = kClaim;
         b.back() ^= 1;
         p.payload = bstr(b);
       }), "the claim signature covers a different payload"},
      {"payload of another type", with([](Parts& p) { p.payload = txt("claim"); }), "the claim signature covers a different payload"},
      {"signature not bytes", [] { return st::cose_from(bstr({}), cbor::Value(cbor::Map{}), cbor::Value(), txt("s")); },
       "the COSE signature is not a byte string"},
      {"no alg", with([](Parts& p) { p.prot_map = cbor::Value(cbor::Map{}); }), "the claim signature names no algorithm"},
      {"alg a text", with([](Parts& p) { p.prot_map = cbor::Value(cbor::Map{{uns(1), txt("ES256")}}); }),
       "the claim signature names no algorithm"},
      {"positive 7", with([](Parts& p) { p.prot_map = cbor::Value(cbor::Map{{uns(1), uns(7)}}); }),
       "COSE algorithm 7 signatures are not supported"},
      {"ES512", with([](Parts& p) { p.prot_map = cbor::Value(cbor::Map{{uns(1), neg(-36)}}); }), "ES512 signatures are not supported"},
      {"Ed25519", with([](Parts& p) { p.prot_map = cbor::Value(cbor::Map{{uns(1), neg(-8)}}); }), "Ed25519 signatures are not supported"},
      {"no certificate before unsupported alg", [] {
         Parts p;
         p.prot_map = cbor::Value(cbor::Map{{uns(1), neg(-8)}});
         return build(p);
       }, "the claim signature includes no certificate"},
      {"empty x5chain", with([](Parts& p) { p.chain = cbor::Value(cbor::Array{}); }), "the claim signature includes no certificate"},
      {"x5chain of texts", with([](Parts& p) { p.chain = cbor::Value(cbor::Array{txt("a"), txt("b")}); }),
       "the claim signature includes no certificate"},
      {"x5chain a number", with([](Parts& p) { p.chain = uns(3); }), "the claim signature includes no certificate"},
      {"x5chain not DER", with([](Parts& p) { p.chain = bstr({0x30, 0x03, 0x02, 0x01, 0x01}); }), "the certificate does not decode"},
      {"x5chain with a trailing byte", with([](Parts& p) {
         Bytes der = leaf_der(st::KeyKind::P256);
         der.push_back(0);
         p.chain = bstr(der);
       }), "extra data after the certificate at DER byte " + std::to_string(leaf_der(st::KeyKind::P256).size())},
      {"RSA key with ES256", with([](Parts& p) { p.chain = bstr(leaf_der(st::KeyKind::Rsa)); }),
       "unsupported algorithm the key is not an elliptic-curve key"},
  };
}

TEST(CoseStructure, EdgeCasesReachTheirOutcome) {
  for (const auto& c : edge_cases()) {
    SCOPED_TRACE(c.label);
    const auto got = c2pa::check_signature(manifest_with(c.make()));
    if (c.error.empty()) {
      ASSERT_TRUE(got) << got.error();
      EXPECT_TRUE(got->matches);
    } else {
      ASSERT_FALSE(got);
      EXPECT_EQ(got.error().substr(0, c.error.size()), c.error) << got.error();
    }
  }
}

TEST(CoseStructure, EmptyProtectedHeaderSignsAnEmptyByteString) {
  Parts p;
  p.empty_protected = true;
  p.unprot = cbor::Value(cbor::Map{{uns(1), neg(-7)}});
  p.chain = bstr(leaf_der(st::KeyKind::P256));
  const auto got = c2pa::check_signature(manifest_with(build(p)));
  ASSERT_TRUE(got) << got.error();
  EXPECT_TRUE(got->cose.protected_header.empty());
  EXPECT_EQ(got->cose.to_be_signed, st::sig_structure({}, kClaim));
  EXPECT_EQ(got->cose.to_be_signed[0x0C], 0x40);  // "Signature1" (11 bytes after 84), then h''
}

TEST(CoseStructure, MissingSignatureIsReported) {
  c2pa::Manifest m;
  m.claim_bytes = kClaim;
  const auto got = c2pa::check_signature(m);
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error(), "the manifest has no claim signature");
}

TEST(CoseStructure, TimestampTokensVersionTwoFirstInStoredOrder) {
  st::CoseSpec spec;
  spec.key_pem = st::pki().key_pem(st::KeyKind::P256);
  spec.chain = {leaf_der(st::KeyKind::P256)};
  spec.sig_tst = {{1}, {2}};
  spec.sig_tst2 = {{3}, {4}};
  auto sig = st::cose_sign1(kClaim, spec);
  // Put sigTst before sigTst2 in the header and add entries that are passed over.
  auto v = *cbor::decode(sig);
  auto& arr = std::get<cbor::Array>(std::get<cbor::Tag>(v.v).inner->v);
  auto& unprot = std::get<cbor::Map>(arr[1].v);
  std::swap(unprot[0], unprot[1]);
  auto& v1 = std::get<cbor::Array>(std::get<cbor::Map>(unprot[0].second.v)[0].second.v);
  v1.insert(v1.begin(), txt("not a map"));
  v1.push_back(cbor::Value(cbor::Map{{txt("val"), txt("not bytes")}}));
  v1.push_back(cbor::Value(cbor::Tag(24, cbor::Value(cbor::Map{{txt("val"), bstr({5})}}))));
  const auto got = c2pa::check_signature(manifest_with(cbor::encode(v)));
  ASSERT_TRUE(got) << got.error();
  EXPECT_TRUE(got->matches);
  using T = std::vector<std::pair<bool, Bytes>>;
  EXPECT_EQ(got->cose.timestamps, (T{{true, {3}}, {true, {4}}, {false, {1}}, {false, {2}}, {false, {5}}}));
}

TEST(CoseStructure, IntegerAndHeaderLookups) {
  EXPECT_EQ(c2pa::int_of(uns(0x7FFFFFFFFFFFFFFFull)), 0x7FFFFFFFFFFFFFFFll);
  EXPECT_EQ(c2pa::int_of(uns(0x8000000000000000ull)), std::nullopt);
  EXPECT_EQ(c2pa::int_of(cbor::Value(cbor::Negative{0x7FFFFFFFFFFFFFFFull})), std::numeric_limits<std::int64_t>::min());
  EXPECT_EQ(c2pa::int_of(cbor::Value(cbor::Negative{0x8000000000000000ull})), std::nullopt);
  EXPECT_EQ(c2pa::int_of(txt("1")), std::nullopt);
  // A tagged protected header is looked through for text keys only.
  const cbor::Value tagged(cbor::Tag(5, cbor::Value(cbor::Map{{uns(1), neg(-7)}, {txt("alg"), neg(-35)}})));
  EXPECT_EQ(c2pa::header_value(tagged, cbor::Value(cbor::Map{}), 1, "alg"), neg(-35));
  EXPECT_EQ(c2pa::header_value(cbor::Value(cbor::Map{{txt("alg"), neg(-35)}, {uns(1), neg(-7)}}), cbor::Value(), 1, "alg"), neg(-7));
  EXPECT_EQ(c2pa::header_value(uns(3), cbor::Value(cbor::Map{{neg(-2), txt("x")}}), -2, "x"), txt("x"));
  EXPECT_EQ(c2pa::header_value(cbor::Value(cbor::Array{}), cbor::Value(), 1, "alg"), std::nullopt);
  EXPECT_EQ(c2pa::cose_alg_name(-65535), "COSE algorithm -65535");
}

}  // namespace cose_test
