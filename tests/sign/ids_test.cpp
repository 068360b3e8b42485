// Digital IDs against the openssl tool: PKCS#12 files both ways, self-signed IDs, and CMS
// signatures that openssl verifies with exactly the attributes a PDF signature carries.

#include <gtest/gtest.h>
#include <openssl/cms.h>
#include <openssl/pem.h>
#include <openssl/pkcs12.h>
#include <openssl/sha.h>
#include <openssl/x509.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#include "sign/certs/certs.h"
#include "sign/ids/digital_id.h"
#include "sign_fixture.h"

namespace ids_test {

namespace st = quorsel_sign::testing;
using quorsel_sign::DigitalId;
using quorsel_sign::SignError;
using quorsel_sign::SigningKey;
using Bytes = std::vector<std::uint8_t>;

Bytes bytes_of_text(std::string_view s) { return Bytes(s.begin(), s.end()); }

// The names of the attributes between "signedAttrs:" and the signature algorithm in the
// output of `openssl cms -cmsout -print`.
std::vector<std::string> signed_attribute_names(const std::string& print) {
  std::vector<std::string> out;
  const auto start = print.find("signedAttrs:");
  const auto end = print.find("signatureAlgorithm:", start);
  if (start == std::string::npos) return out;
  std::size_t pos = start;
  while ((pos = print.find("object: ", pos)) != std::string::npos && pos < end) {
    pos += 8;
    out.push_back(print.substr(pos, print.find(' ', pos) - pos));
  }
  return out;
}

struct CmsPeek {
  int signing_time_type = -1;
  bool has_unsigned = false;
  Bytes signature;
};
CmsPeek peek(const Bytes& der) {
  CmsPeek out;
  const unsigned char* p = der.data();
  CMS_ContentInfo* cms = d2i_CMS_ContentInfo(nullptr, &p, static_cast<long>(der.size()));
  if (!cms) return out;
  CMS_SignerInfo* si = sk_CMS_SignerInfo_value(CMS_get0_SignerInfos(cms), 0);
  const int at = CMS_signed_get_attr_by_NID(si, NID_pkcs9_signingTime, -1);
  if (at >= 0) {
    ASN1_TYPE* t = X509_ATTRIBUTE_get0_type(CMS_signed_get_attr(si, at), 0);
    out.signing_time_type = t ? t->type : -1;
  }
  out.has_unsigned = CMS_unsigned_get_attr_count(si) > 0;
  const ASN1_OCTET_STRING* sig = CMS_SignerInfo_get0_signature(si);
  out.signature.assign(sig->data, sig->data + sig->length);
  CMS_ContentInfo_free(cms);
  return out;
}

struct ReadCase {
  const char* label;
  st::KeyKind kind;
  bool legacy;
  SigningKey::Type type;
};

class Pkcs12Read : public ::testing::TestWithParam<ReadCase> {};

TEST_P(Pkcs12Read, OpensslExportsOpenWithTheirKeyAndChain) {
  const ReadCase& c = GetParam();
  const auto& pki = st::pki();
  auto id = DigitalId::from_pkcs12(st::read_bytes(c.legacy ? pki.legacy_p12() : pki.p12(c.kind)), pki.password);
  ASSERT_TRUE(id) << id.error().message();
  EXPECT_EQ(id->key.type(), c.type);
  ASSERT_EQ(id->chain.size(), 2u);
  const auto own = quorsel_sign::certificates_in(st::read_bytes(pki.cert_pem(c.kind)));
  const auto ca = quorsel_sign::certificates_in(st::read_bytes(pki.ca_pem));
  ASSERT_EQ(own.size(), 1u);
  EXPECT_EQ(id->chain[0], own[0]);  // the key's own certificate first
  EXPECT_EQ(id->chain[1], ca.at(0));
  EXPECT_EQ(id->info().name, "Leaf " + st::kind_name(c.kind));
}

INSTANTIATE_TEST_SUITE_P(Files, Pkcs12Read,
                         ::testing::Values(ReadCase{"rsa", st::KeyKind::Rsa, false, SigningKey::Type::Rsa},
                                           ReadCase{"rsa_legacy", st::KeyKind::Rsa, true, SigningKey::Type::Rsa},
                                           ReadCase{"p256", st::KeyKind::P256, false, SigningKey::Type::P256},
                                           ReadCase{"p384", st::KeyKind::P384, false, SigningKey::Type::P384}),
                         [](const auto& info) { return std::string(info.param.label); });

TEST(Pkcs12Errors, WrongPasswordIsTheMacFailureAndNamesNoSecret) {
  const auto& pki = st::pki();
  const std::string wrong = pki.password + "x";
  auto id = DigitalId::from_pkcs12(st::read_bytes(pki.p12(st::KeyKind::Rsa)), wrong);
  ASSERT_FALSE(id);
  EXPECT_EQ(id.error().kind, SignError::Kind::IdFile);
  EXPECT_EQ(id.error().message(), "the digital ID could not be opened: MAC tag mismatch");
}

TEST(Pkcs12Errors, FilesAskingForTooManyIterationsAreRefusedBeforeDeriving) {
  const auto& pki = st::pki();
  const auto dir = pki.dir;
  const std::string common = "cd " + st::quoted(dir) + " && openssl pkcs12 -export -inkey rsa.key -in rsa.pem -passout pass:" +
                             pki.password;
  // Key and certificate encryption with one round past the limit (MAC at its default), then
  // the MAC too.
  const std::string iter = std::to_string(quorsel_sign::kMaxPkcs12Iterations + 1);
  ASSERT_EQ(st::sh(common + " -iter " + iter + " -out iter.p12").status, 0);
  ASSERT_EQ(st::sh(common + " -iter " + iter + " -maciter -out maciter.p12").status, 0);
  for (const char* name : {"iter.p12", "maciter.p12"}) {
    const auto started = std::chrono::steady_clock::now();
    auto id = DigitalId::from_pkcs12(st::read_bytes(dir / name), pki.password);
    ASSERT_FALSE(id) << name;
    EXPECT_EQ(id.error().message(), "the digital ID could not be opened: the digital ID file asks for too much work")
        << name;
    // Two million PBKDF2 rounds take seconds; refusing takes none of them.
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(20)) << name;
  }
}

TEST(Pkcs12Errors, FilesWithoutKeysOrCertificatesSayWhatIsMissing) {
  const auto& pki = st::pki();
  const std::string cd = "cd " + st::quoted(pki.dir) + " && openssl pkcs12 -export -passout pass:" + pki.password;
  ASSERT_EQ(st::sh(cd + " -nokeys -in rsa.pem -out certs-only.p12").status, 0);
  auto certs_only = DigitalId::from_pkcs12(st::read_bytes(pki.dir / "certs-only.p12"), pki.password);
  ASSERT_FALSE(certs_only);
  EXPECT_EQ(certs_only.error().message(), "the digital ID could not be opened: the file contains no private key");
  ASSERT_EQ(st::sh(cd + " -nocerts -inkey rsa.key -out key-only.p12").status, 0);
  auto key_only = DigitalId::from_pkcs12(st::read_bytes(pki.dir / "key-only.p12"), pki.password);
  ASSERT_FALSE(key_only);
  EXPECT_EQ(key_only.error().message(), "the digital ID could not be opened: the file contains no certificate");
  auto junk = DigitalId::from_pkcs12(bytes_of_text("not a PKCS#12 file"), pki.password);
  ASSERT_FALSE(junk);
  EXPECT_EQ(junk.error().kind, SignError::Kind::IdFile);
}

// Two key entries, the one named "zeta" first in the file: the alias that sorts first wins.
TEST(Pkcs12Aliases, TheKeyWhoseAliasSortsFirstDecides) {
  const auto& pki = st::pki();
  const auto load_key = [](const std::filesystem::path& p) {
    FILE* f = std::fopen(p.c_str(), "r");
    EVP_PKEY* k = f ? PEM_read_PrivateKey(f, nullptr, nullptr, nullptr) : nullptr;
    if (f) std::fclose(f);
    return k;
  };
  const auto load_cert = [](const std::filesystem::path& p) {
    FILE* f = std::fopen(p.c_str(), "r");
    X509* x = f ? PEM_read_X509(f, nullptr, nullptr, nullptr) : nullptr;
    if (f) std::fclose(f);
    return x;
  };
  STACK_OF(PKCS12_SAFEBAG)* bags = nullptr;
  const std::string password = pki.password;
  for (const auto& [kind, alias] : {std::pair{st::KeyKind::Rsa, "zeta"}, std::pair{st::KeyKind::P256, "alpha"}}) {
    EVP_PKEY* key = load_key(pki.key_pem(kind));
    X509* cert = load_cert(pki.cert_pem(kind));
    ASSERT_TRUE(key && cert);
    const unsigned char id = alias[0];
    PKCS12_SAFEBAG* cb = PKCS12_add_cert(&bags, cert);
    PKCS12_SAFEBAG* kb = PKCS12_add_key(&bags, key, 0, 2048, NID_aes_256_cbc, password.c_str());
    ASSERT_TRUE(cb && kb);
    PKCS12_add_friendlyname_asc(kb, alias, -1);
    PKCS12_add_localkeyid(cb, const_cast<unsigned char*>(&id), 1);
    PKCS12_add_localkeyid(kb, const_cast<unsigned char*>(&id), 1);
    EVP_PKEY_free(key);
    X509_free(cert);
  }
  STACK_OF(PKCS7)* safes = nullptr;
  ASSERT_NE(PKCS12_add_safe(&safes, bags, -1, 0, nullptr), 0);
  PKCS12* p12 = PKCS12_add_safes(safes, 0);
  ASSERT_NE(p12, nullptr);
  ASSERT_EQ(PKCS12_set_mac(p12, password.c_str(), -1, nullptr, 0, 2048, EVP_sha256()), 1);
  unsigned char* der = nullptr;
  const int len = i2d_PKCS12(p12, &der);
  ASSERT_GT(len, 0);
  const Bytes file(der, der + len);
  OPENSSL_free(der);
  PKCS12_free(p12);
  sk_PKCS7_pop_free(safes, PKCS7_free);
  sk_PKCS12_SAFEBAG_pop_free(bags, PKCS12_SAFEBAG_free);

  auto id = DigitalId::from_pkcs12(file, password);
  ASSERT_TRUE(id) << id.error().message();
  EXPECT_EQ(id->key.type(), SigningKey::Type::P256);
  ASSERT_EQ(id->chain.size(), 1u);  // the other key's certificate is not this ID's chain
  EXPECT_EQ(id->info().name, "Leaf p256");
}

TEST(Pkcs12Write, OpensslReadsOursWithTheStrongSettingsAndTheKeyStaysEncrypted) {
  const auto& pki = st::pki();
  for (const st::KeyKind k : {st::KeyKind::Rsa, st::KeyKind::P256}) {
    const DigitalId id = st::load_id(k);
    const std::string password = pki.password + "-out";
    auto file = id.to_pkcs12(password);
    ASSERT_TRUE(file) << file.error().message();
    const auto path = pki.dir / ("ours-" + st::kind_name(k) + ".p12");
    st::write_bytes(path, *file);
    const auto info = st::sh("openssl pkcs12 -info -noout -in " + st::quoted(path) + " -passin pass:" + password);
    ASSERT_EQ(info.status, 0) << info.output;
    EXPECT_NE(info.output.find("MAC: sha256, Iteration 10000"), std::string::npos) << info.output;
    EXPECT_NE(info.output.find("Shrouded Keybag: PBES2, PBKDF2, AES-256-CBC, Iteration 10000, PRF hmacWithSHA256"),
              std::string::npos)
        << info.output;
    EXPECT_NE(info.output.find("PKCS7 Encrypted data: PBES2, PBKDF2, AES-256-CBC, Iteration 10000, PRF hmacWithSHA256"),
              std::string::npos)
        << info.output;

    // The key's PKCS#8 encoding never appears in the file.
    const auto p8 = st::sh("openssl pkcs8 -topk8 -nocrypt -outform DER -in " + st::quoted(pki.key_pem(k)) + " -out " +
                           st::quoted(pki.dir / "key.p8"));
    ASSERT_EQ(p8.status, 0) << p8.output;
    const Bytes key_der = st::read_bytes(pki.dir / "key.p8");
    ASSERT_GT(key_der.size(), 100u);
    EXPECT_EQ(std::search(file->begin(), file->end(), key_der.begin(), key_der.end()), file->end());

    auto back = DigitalId::from_pkcs12(*file, password);
    ASSERT_TRUE(back) << back.error().message();
    EXPECT_EQ(back->chain, id.chain);
    EXPECT_EQ(back->key.type(), id.key.type());
    auto again = back->to_pkcs12(password);
    ASSERT_TRUE(again);
    EXPECT_NE(*again, *file);  // fresh salts each time
  }
}

TEST(Pkcs12Write, AnEmptyPasswordIsRefused) {
  auto file = st::load_id(st::KeyKind::Rsa).to_pkcs12("");
  ASSERT_FALSE(file);
  EXPECT_EQ(file.error().kind, SignError::Kind::IdFile);
  EXPECT_EQ(file.error().text, "a password is needed");
}

// Validity and serial read back from the DER with OpenSSL.
struct CertFacts {
  int not_before_type = 0, not_after_type = 0;
  int days = 0, secs = 0;
  std::size_t serial_len = 0;
  bool serial_negative = true;
  int extensions = -1;
};
CertFacts facts_of(const quorsel_sign::Certificate& c) {
  CertFacts f;
  const unsigned char* p = c.der.data();
  X509* x = d2i_X509(nullptr, &p, static_cast<long>(c.der.size()));
  if (!x) return f;
  f.not_before_type = X509_get0_notBefore(x)->type;
  f.not_after_type = X509_get0_notAfter(x)->type;
  ASN1_TIME_diff(&f.days, &f.secs, X509_get0_notBefore(x), X509_get0_notAfter(x));
  const ASN1_INTEGER* sn = X509_get0_serialNumber(x);
  f.serial_len = static_cast<std::size_t>(sn->length);
  f.serial_negative = sn->type == V_ASN1_NEG_INTEGER;
  f.extensions = X509_get_ext_count(x);
  X509_free(x);
  return f;
}

TEST(SelfSigned, NamesTimesAndSerialAreAsAsked) {
  auto id = DigitalId::self_signed_with("Doe, Jane", std::string_view(""), std::nullopt, 5, {});
  ASSERT_TRUE(id) << id.error().message();
  ASSERT_EQ(id->chain.size(), 1u);
  const auto info = id->info();
  EXPECT_EQ(info.name, "Doe, Jane");  // one RDN, the comma kept
  EXPECT_EQ(info.subject, "CN=Doe\\, Jane");
  EXPECT_TRUE(info.self_signed);
  const CertFacts f = facts_of(id->chain[0]);
  EXPECT_EQ(static_cast<long long>(f.days) * 86400 + f.secs, 157'680'000LL);
  EXPECT_EQ(f.not_before_type, V_ASN1_UTCTIME);
  EXPECT_EQ(f.not_after_type, V_ASN1_UTCTIME);
  EXPECT_GE(f.serial_len, 1u);
  EXPECT_LE(f.serial_len, 8u);
  EXPECT_FALSE(f.serial_negative);
  EXPECT_EQ(f.extensions, 0);
  EXPECT_EQ(id->key.type(), SigningKey::Type::Rsa);

  // From 2050 on validity is GeneralizedTime; attributes come out in RFC 4514 order.
  const quorsel_sign::Extension ku{"2.5.29.15", true, {0x03, 0x02, 0x07, 0x80}};
  auto later = DigitalId::self_signed_with("A+B", std::string_view("Org; Ltd"), std::string_view("a@example.org"), 30,
                                           std::span(&ku, 1));
  ASSERT_TRUE(later) << later.error().message();
  const CertFacts g = facts_of(later->chain[0]);
  EXPECT_EQ(g.not_before_type, V_ASN1_UTCTIME);
  EXPECT_EQ(g.not_after_type, V_ASN1_GENERALIZEDTIME);
  EXPECT_EQ(g.extensions, 1);
  const auto li = later->info();
  EXPECT_EQ(li.name, "A+B");
  EXPECT_EQ(li.organization, "Org; Ltd");
  EXPECT_EQ(li.email, "a@example.org");
  EXPECT_EQ(li.subject, "CN=A\\+B,O=Org\\; Ltd,EMAILADDRESS=a@example.org");
}

TEST(EscapeDn, BackslashesTheSpecialCharacters) {
  EXPECT_EQ(quorsel_sign::escape_dn("a\"b+c,d;e<f=g>h\\i j#"), "a\\\"b\\+c\\,d\\;e\\<f\\=g\\>h\\\\i j#");
  EXPECT_EQ(quorsel_sign::escape_dn(""), "");
}

TEST(RsaPublicKey, ReadsRsaKeysAndNamesOtherAlgorithms) {
  const auto& pki = st::pki();
  const auto spki = [&](st::KeyKind k) {
    const auto path = pki.dir / (st::kind_name(k) + ".spki");
    EXPECT_EQ(st::sh("openssl pkey -in " + st::quoted(pki.key_pem(k)) + " -pubout -outform DER -out " + st::quoted(path)).status, 0);
    return st::read_bytes(path);
  };
  auto rsa = quorsel_sign::rsa_public_key(spki(st::KeyKind::Rsa));
  ASSERT_TRUE(rsa) << rsa.error().message();
  EXPECT_EQ(rsa->bits, 2048);
  auto ec = quorsel_sign::rsa_public_key(spki(st::KeyKind::P256));
  ASSERT_FALSE(ec);
  EXPECT_EQ(ec.error().kind, SignError::Kind::Unsupported);
  EXPECT_EQ(ec.error().text, "public key 1.2.840.10045.2.1 is not an RSA key");
  auto junk = quorsel_sign::rsa_public_key(bytes_of_text("\x30\x03\x02\x01"));
  ASSERT_FALSE(junk);
  EXPECT_EQ(junk.error().kind, SignError::Kind::Cms);
}

class SignCms : public ::testing::TestWithParam<st::KeyKind> {};

TEST_P(SignCms, OpensslVerifiesItWithExactlyTheFourSignedAttributes) {
  const auto& pki = st::pki();
  const DigitalId id = st::load_id(GetParam());
  const Bytes data = bytes_of_text("the bytes a PDF signature covers\n");
  auto cms = id.sign_cms(data, quorsel_sign::kIdData, false);
  ASSERT_TRUE(cms) << cms.error().message();
  const auto dir = pki.dir;
  const std::string n = st::kind_name(GetParam());
  st::write_bytes(dir / ("data-" + n), data);
  st::write_bytes(dir / ("sig-" + n), *cms);
  const auto verify = st::sh("openssl cms -verify -binary -inform DER -in " + st::quoted(dir / ("sig-" + n)) +
                             " -content " + st::quoted(dir / ("data-" + n)) + " -CAfile " + st::quoted(pki.ca_pem) +
                             " -out /dev/null");
  EXPECT_EQ(verify.status, 0) << verify.output;
  const auto print = st::sh("openssl cms -cmsout -print -inform DER -in " + st::quoted(dir / ("sig-" + n)));
  ASSERT_EQ(print.status, 0);
  EXPECT_EQ(signed_attribute_names(print.output),
            (std::vector<std::string>{"contentType", "signingTime", "messageDigest", "id-smime-aa-signingCertificateV2"}))
      << print.output;
  const bool ec = GetParam() != st::KeyKind::Rsa;
  EXPECT_NE(print.output.find(ec ? "algorithm: ecdsa-with-SHA256" : "algorithm: rsaEncryption"), std::string::npos);
  EXPECT_EQ(peek(*cms).has_unsigned, false);
  EXPECT_EQ(peek(*cms).signing_time_type, V_ASN1_UTCTIME);

  // The same data with one byte changed fails.
  Bytes changed = data;
  changed[0] ^= 1;
  st::write_bytes(dir / ("data-" + n), changed);
  EXPECT_NE(st::sh("openssl cms -verify -binary -inform DER -in " + st::quoted(dir / ("sig-" + n)) + " -content " +
                   st::quoted(dir / ("data-" + n)) + " -CAfile " + st::quoted(pki.ca_pem) + " -out /dev/null")
                .status,
            0);
}

INSTANTIATE_TEST_SUITE_P(Keys, SignCms, ::testing::Values(st::KeyKind::Rsa, st::KeyKind::P256, st::KeyKind::P384),
                         [](const auto& info) { return st::kind_name(info.param); });

TEST(SignCmsTime, SigningTimeIsUtcTimeThrough2049AndGeneralizedTimeFrom2050) {
  const DigitalId id = st::load_id(st::KeyKind::P256);
  const auto at = [&](int year) {
    const std::chrono::sys_days day = std::chrono::year{year} / std::chrono::January / 2;
    auto cms = id.sign_cms_at(bytes_of_text("x"), quorsel_sign::kIdData, false, {}, day);
    EXPECT_TRUE(cms);
    return cms ? peek(*cms).signing_time_type : -1;
  };
  EXPECT_EQ(at(2049), V_ASN1_UTCTIME);
  EXPECT_EQ(at(2050), V_ASN1_GENERALIZEDTIME);
}

TEST(SignCmsTimestamp, TheCallbackGetsTheSignatureDigestAndItsTokenIsUnsigned) {
  const DigitalId id = st::load_id(st::KeyKind::Rsa);
  std::array<std::uint8_t, 32> seen{};
  const Bytes token{0x30, 0x03, 0x02, 0x01, 0x07};  // any one DER value
  const quorsel_sign::TimestampFn ts = [&](std::span<const std::uint8_t, 32> digest) -> std::expected<Bytes, SignError> {
    std::copy(digest.begin(), digest.end(), seen.begin());
    return token;
  };
  auto cms = id.sign_cms(bytes_of_text("x"), quorsel_sign::kIdData, false, ts);
  ASSERT_TRUE(cms) << cms.error().message();
  const CmsPeek p = peek(*cms);
  EXPECT_TRUE(p.has_unsigned);
  std::array<std::uint8_t, 32> expected{};
  SHA256(p.signature.data(), p.signature.size(), expected.data());
  EXPECT_EQ(seen, expected);
  EXPECT_NE(std::search(cms->begin(), cms->end(), token.begin(), token.end()), cms->end());

  const quorsel_sign::TimestampFn failing = [](std::span<const std::uint8_t, 32>) -> std::expected<Bytes, SignError> {
    return std::unexpected(SignError::other("the timestamp authority did not answer"));
  };
  auto failed = id.sign_cms(bytes_of_text("x"), quorsel_sign::kIdData, false, failing);
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error(), SignError::other("the timestamp authority did not answer"));
  const quorsel_sign::TimestampFn not_der = [](std::span<const std::uint8_t, 32>) -> std::expected<Bytes, SignError> {
    return Bytes{0x30, 0x05, 0x01};
  };
  auto bad = id.sign_cms(bytes_of_text("x"), quorsel_sign::kIdData, false, not_der);
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().kind, SignError::Kind::Cms);
}

TEST(DerSequence, UsesTheShortestDefiniteLength) {
  EXPECT_EQ(quorsel_sign::der_sequence(Bytes(3, 1)), (Bytes{0x30, 3, 1, 1, 1}));
  EXPECT_EQ(quorsel_sign::der_sequence(Bytes(200, 0)).size(), 203u);
  EXPECT_EQ(quorsel_sign::der_sequence(Bytes(200, 0))[1], 0x81);
  const Bytes big = quorsel_sign::der_sequence(Bytes(300, 0));
  EXPECT_EQ(Bytes(big.begin(), big.begin() + 4), (Bytes{0x30, 0x82, 0x01, 0x2C}));
}

}  // namespace ids_test
