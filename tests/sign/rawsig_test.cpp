// Bare signature values made by openssl dgst/pkeyutl, checked under each scheme.

#include <gtest/gtest.h>

#include <openssl/bn.h>
#include <openssl/ecdsa.h>

#include <ostream>
#include <string>
#include <vector>

#include "cert_fixture.h"
#include "sign/certs/certs.h"
#include "sign/verify/rawsig.h"
#include "sign_fixture.h"

namespace rawsig_test {

namespace st = quorsel_sign::testing;
namespace rs = quorsel_sign::rawsig;
using Bytes = std::vector<std::uint8_t>;
using K = rs::Scheme::Kind;

const std::string kData = "bytes signed without CMS";

// openssl dgst -sign over kData with the key file and options, as raw bytes.
Bytes dgst_sign(const std::filesystem::path& key, const std::string& options) {
  const auto dir = st::pki().dir;
  st::write_bytes(dir / "raw.txt", st::bytes(kData));
  const auto r = st::sh("cd " + st::quoted(dir) + " && openssl dgst " + options + " -sign " + st::quoted(key) +
                        " -out raw.sig raw.txt");
  EXPECT_EQ(r.status, 0) << r.output;
  return st::read_bytes(dir / "raw.sig");
}

// A DER ECDSA-Sig-Value as r‖s of the field size.
Bytes concat_rs(const Bytes& der, std::size_t field) {
  const unsigned char* p = der.data();
  ECDSA_SIG* sig = d2i_ECDSA_SIG(nullptr, &p, static_cast<long>(der.size()));
  Bytes out(2 * field);
  if (!sig) return out;
  BN_bn2binpad(ECDSA_SIG_get0_r(sig), out.data(), static_cast<int>(field));
  BN_bn2binpad(ECDSA_SIG_get0_s(sig), out.data() + field, static_cast<int>(field));
  ECDSA_SIG_free(sig);
  return out;
}

quorsel_sign::Certificate cert(st::KeyKind k) {
  return quorsel_sign::certificates_in(st::read_bytes(st::pki().cert_pem(k))).at(0);
}

struct RawCase {
  const char* label;
  st::KeyKind key;
  const char* options;
  rs::Scheme scheme;
  std::size_t ec_field;  // 0: RSA; else the value is converted to r‖s
  bool valid;
};

void PrintTo(const RawCase& c, std::ostream* os) { *os << c.label; }

class RawSignature : public ::testing::TestWithParam<RawCase> {};

TEST_P(RawSignature, VerifiesUnderItsScheme) {
  const RawCase& c = GetParam();
  Bytes sig = dgst_sign(st::pki().key_pem(c.key), c.options);
  if (c.ec_field) sig = concat_rs(sig, c.ec_field);
  const auto r = rs::verify(cert(c.key), c.scheme, st::bytes(kData), sig);
  ASSERT_TRUE(r) << r.error().message();
  EXPECT_EQ(*r, c.valid);
  if (c.valid) {
    Bytes other = st::bytes(kData);
    other[0] ^= 1;
    EXPECT_FALSE(*rs::verify(cert(c.key), c.scheme, other, sig));
  }
}

INSTANTIATE_TEST_SUITE_P(
    Table, RawSignature,
    ::testing::Values(
        RawCase{"pkcs1_sha256", st::KeyKind::Rsa, "-sha256", {K::RsaPkcs1, rs::Hash::Sha256}, 0, true},
        RawCase{"pkcs1_under_pss", st::KeyKind::Rsa, "-sha256", {K::RsaPss, rs::Hash::Sha256}, 0, false},
        RawCase{"pss_sha384", st::KeyKind::Rsa, "-sha384 -sigopt rsa_padding_mode:pss -sigopt rsa_pss_saltlen:digest",
                {K::RsaPss, rs::Hash::Sha384}, 0, true},
        RawCase{"pss_short_salt", st::KeyKind::Rsa, "-sha256 -sigopt rsa_padding_mode:pss -sigopt rsa_pss_saltlen:8",
                {K::RsaPss, rs::Hash::Sha256}, 0, false},
        RawCase{"p256", st::KeyKind::P256, "-sha256", {K::Ecdsa, rs::Hash::Sha256}, 32, true},
        RawCase{"p384", st::KeyKind::P384, "-sha384", {K::Ecdsa, rs::Hash::Sha384}, 48, true},
        RawCase{"p384_sha1_too_short", st::KeyKind::P384, "-sha1", {K::Ecdsa, rs::Hash::Sha1}, 48, false}),
    [](const auto& info) { return std::string(info.param.label); });

TEST(RawSignature, DerEcdsaValuesAreInvalidNotErrors) {
  const Bytes der = dgst_sign(st::pki().key_pem(st::KeyKind::P256), "-sha256");
  const auto r = rs::verify(cert(st::KeyKind::P256), {K::Ecdsa, rs::Hash::Sha256}, st::bytes(kData), der);
  ASSERT_TRUE(r);
  EXPECT_FALSE(*r);
}

TEST(RawSignature, KeysThatCannotBeUsed) {
  const auto rsa_as_ec = rs::verify(cert(st::KeyKind::Rsa), {K::Ecdsa, rs::Hash::Sha256}, st::bytes(kData), {});
  ASSERT_FALSE(rsa_as_ec);
  EXPECT_EQ(rsa_as_ec.error().text, "the key is not an elliptic-curve key");
  const auto dir = st::pki().dir;
  ASSERT_EQ(st::sh("cd " + st::quoted(dir) +
                   " && openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:P-521 -nodes -keyout p521.key -subj /CN=P521 -out p521.pem"
                   " && openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:brainpoolP384r1 -nodes -keyout bp.key -subj /CN=BP -out bp.pem"
                   " && openssl req -x509 -newkey rsa-pss -pkeyopt rsa_keygen_bits:2048 -nodes -keyout pss.key -subj /CN=PSS -out pss.pem")
                .status,
            0);
  // Curves we do not verify are named by name and number.
  for (const auto& [file, text] : {std::pair{"p521.pem", "elliptic curve secp521r1 (1.3.132.0.35) is not supported"},
                                   {"bp.pem", "elliptic curve brainpoolP384r1 (1.3.36.3.3.2.8.1.1.11) is not supported"}}) {
    SCOPED_TRACE(file);
    const auto cert_of = quorsel_sign::certificates_in(st::read_bytes(dir / file)).at(0);
    const auto curve = rs::verify(cert_of, {K::Ecdsa, rs::Hash::Sha512}, st::bytes(kData), Bytes(132));
    ASSERT_FALSE(curve);
    EXPECT_EQ(curve.error().text, text);
  }
  // A curve the library has no name for is named by its number alone.
  EXPECT_EQ(rs::curve_label("1.2.3.4.99"), "1.2.3.4.99");
  EXPECT_EQ(rs::curve_label("1.2.840.10045.3.1.7"), "prime256v1 (1.2.840.10045.3.1.7)");
  // A certificate whose key is RSASSA-PSS serves both RSA schemes.
  const auto pss_cert = quorsel_sign::certificates_in(st::read_bytes(dir / "pss.pem")).at(0);
  const Bytes pss = dgst_sign(dir / "pss.key", "-sha256 -sigopt rsa_padding_mode:pss -sigopt rsa_pss_saltlen:digest");
  EXPECT_TRUE(*rs::verify(pss_cert, {K::RsaPss, rs::Hash::Sha256}, st::bytes(kData), pss));
  EXPECT_FALSE(*rs::verify(pss_cert, {K::RsaPkcs1, rs::Hash::Sha256}, st::bytes(kData), pss));
  EXPECT_EQ(rs::Scheme({K::Ecdsa, rs::Hash::Sha384}).name(), "ECDSA with SHA-384");
  EXPECT_EQ(rs::Scheme({K::RsaPss, rs::Hash::Sha256}).name(), "RSA-PSS with SHA-256");
}

}  // namespace rawsig_test
