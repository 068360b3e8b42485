// Finding certificates in files of every usual shape, and the details shown for one.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cert_fixture.h"
#include "sign/certs/certs.h"

// A named namespace: under a unity build the directives below must not reach the next file.
namespace certs_test {

using namespace quorsel_sign;
using namespace quorsel_sign::testing;

const Der& alice() {
  static const Der d = make_cert("Alice");
  return d;
}
const Der& bob() {
  static const Der d = make_cert("Bob");
  return d;
}
const Der& carol() {
  static const Der d = make_cert("Carol");
  return d;
}

std::vector<Der> ders(const std::vector<Certificate>& certs) {
  std::vector<Der> out;
  for (const auto& c : certs) out.push_back(c.der);
  return out;
}

std::string text(const Der& d) { return std::string(d.begin(), d.end()); }

struct InputCase {
  std::string name;
  std::vector<std::uint8_t> input;
  std::vector<Der> expected;
};

std::vector<InputCase> input_cases() {
  const std::string a = pem("CERTIFICATE", alice());
  const std::string b = pem("CERTIFICATE", bob());
  std::string no_end = a.substr(0, a.find("-----END"));
  std::string half = a.substr(0, a.size() / 2) + "\n-----END CERTIFICATE-----\n";
  // Unicode white space (CR, NBSP, ideographic space) inside the body is taken out.
  std::string spaced = a;
  spaced.insert(40, "\r\n\xC2\xA0 \xE3\x80\x80\t");
  Der truncated = alice();
  truncated.resize(truncated.size() - 10);
  Der trailing = alice();
  trailing.push_back(0);
  std::string headers = a;
  headers.insert(a.find('\n') + 1, "Proc-Type: 4,ENCRYPTED\n\n");
  const Der bundle = pkcs7_bundle({alice(), bob()});
  // A CMS writer encodes the certificates as a DER SET OF, which sorts them by their bytes.
  const std::vector<Der> set_order = alice() < bob() ? std::vector<Der>{alice(), bob()} : std::vector<Der>{bob(), alice()};
  return {
      {"Empty", {}, {}},
      {"Text", bytes("not a certificate at all"), {}},
      {"BinaryGarbage", {0x30, 0x82, 0xFF, 0xFF, 0x01, 0x02}, {}},
      {"Der", alice(), {alice()}},
      {"DerTruncated", truncated, {}},
      {"DerWithTrailingByte", trailing, {}},
      {"PemOne", bytes(a), {alice()}},
      {"PemSeveralWithTextAround", bytes("Bag of certs\n" + a + "between\n" + b + "after"), {alice(), bob()}},
      {"PemBodyWithUnicodeWhiteSpace", bytes(spaced), {alice()}},
      {"PemWithoutEndLine", bytes(no_end), {alice()}},
      {"PemTruncatedBody", bytes(half), {}},
      {"PemWithHeaderLinesIsDropped", bytes(headers), {}},
      {"PemOfOtherLabelOnly", bytes(pem("PRIVATE KEY", alice())), {}},
      {"PemCertificateBeforeBundleLabel", bytes(pem("PKCS7", bundle) + pem("CERTIFICATE", carol())),
       {carol(), alice(), bob()}},
      {"PemCmsLabel", bytes(pem("CMS", bundle)), {alice(), bob()}},
      {"Pkcs7Der", bundle, {alice(), bob()}},
      {"CmsSignatureDer", cms_signature(alice(), bob(), false), set_order},
      {"CmsSignatureStreamedBer", cms_signature(alice(), bob(), true), set_order},
      {"SequenceThatIsNeither", {0x30, 0x03, 0x02, 0x01, 0x05}, {}},
  };
}

class CertificatesIn : public ::testing::TestWithParam<InputCase> {};

TEST_P(CertificatesIn, FindsTheCertificatesInOrder) {
  EXPECT_EQ(ders(certificates_in(GetParam().input)), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(Inputs, CertificatesIn, ::testing::ValuesIn(input_cases()),
                         [](const auto& info) { return info.param.name; });

TEST(CertificatesIn, BundleWithOtherCertificateChoicesKeepsThePlainOnes) {
  // certificates [0] holding Alice, then an attribute certificate ([2], skipped), then Bob.
  const Der a = alice(), b = bob();
  const Der attr{0xA2, 0x03, 0x02, 0x01, 0x00};
  Der certs_body = a;
  certs_body.insert(certs_body.end(), attr.begin(), attr.end());
  certs_body.insert(certs_body.end(), b.begin(), b.end());
  auto tlv = [](std::uint8_t tag, const Der& body) {
    Der out{tag, 0x83, static_cast<std::uint8_t>(body.size() >> 16), static_cast<std::uint8_t>(body.size() >> 8),
            static_cast<std::uint8_t>(body.size())};
    out.reserve(out.size() + body.size());  // else GCC 12 at -O3 warns falsely (-Warray-bounds)
    out.insert(out.end(), body.begin(), body.end());
    return out;
  };
  Der signed_data{0x02, 0x01, 0x01, 0x31, 0x00, 0x30, 0x0B, 0x06, 0x09, 0x2A, 0x86, 0x48,
                  0x86, 0xF7, 0x0D, 0x01, 0x07, 0x01};
  const Der certs = tlv(0xA0, certs_body);
  signed_data.insert(signed_data.end(), certs.begin(), certs.end());
  signed_data.insert(signed_data.end(), {0x31, 0x00});
  // The content type says "data": the content is read as SignedData all the same.
  Der info{0x06, 0x09, 0x2A, 0x86, 0x48, 0x86, 0xF7, 0x0D, 0x01, 0x07, 0x01};
  const Der wrapped = tlv(0xA0, tlv(0x30, signed_data));
  info.insert(info.end(), wrapped.begin(), wrapped.end());
  EXPECT_EQ(ders(certificates_in(tlv(0x30, info))), (std::vector<Der>{a, b}));
}

TEST(Base64, DecodesUpToTheFirstPadAndRefusesOtherCharacters) {
  const std::vector<std::pair<std::string, std::optional<std::string>>> cases = {
      {"", ""},
      {"TWFu", "Man"},
      {"TWE=", "Ma"},
      {"TWE=anything *at* all", "Ma"},
      {"TQ", "M"},  // leftover bits dropped
      {"TW Fu", std::nullopt},
      {"TWFu\n", std::nullopt},
      {"TW-u", std::nullopt},
  };
  for (const auto& [input, expected] : cases) {
    const auto got = base64_decode(input);
    if (!expected) {
      EXPECT_FALSE(got) << input;
    } else {
      ASSERT_TRUE(got) << input;
      EXPECT_EQ(text(*got), *expected) << input;
    }
  }
}

TEST(CertInfo, ReadsNamesSerialValidityAndEncoding) {
  CertSpec spec;
  spec.subject = {{{"O", "Example"}}, {{"CN", "Alice"}}, {{"emailAddress", "alice@example.org", Str::Ia5}}};
  spec.issuer = std::vector<Rdn>{{{"C", "DE", Str::Printable}}, {{"CN", "Issuing CA"}}};
  spec.serial = {0x00, 0x9F, 0x01};
  spec.not_before = "310109080500Z";     // UTCTime
  spec.not_after = "20501231235959Z";   // GeneralizedTime
  const Certificate cert{make_cert(spec)};
  const CertInfo info = cert_info(cert);
  EXPECT_EQ(info.subject, "EMAILADDRESS=alice@example.org,CN=Alice,O=Example");
  EXPECT_EQ(info.issuer, "CN=Issuing CA,C=DE");
  EXPECT_EQ(info.name, "Alice");
  EXPECT_EQ(info.organization, "Example");
  EXPECT_EQ(info.email, "alice@example.org");
  EXPECT_EQ(info.serial, "009F01");
  EXPECT_EQ(info.not_before, "2031-01-09T08:05:00Z");
  EXPECT_EQ(info.not_after, "2050-12-31T23:59:59Z");
  EXPECT_EQ(info.der_encoding, cert.der);
  EXPECT_FALSE(info.self_signed);
}

TEST(CertInfo, SubjectTextEscapesAndFallsBackToHex) {
  struct Case {
    std::vector<Rdn> subject;
    std::string text;
  };
  const std::vector<Case> cases = {
      {{{{"CN", "Smith, John"}}}, "CN=Smith\\, John"},
      {{{{"CN", "a+b;c<d>e\"f\\g=h"}}}, "CN=a\\+b\\;c\\<d\\>e\\\"f\\\\g=h"},
      {{{{"CN", "#tag"}}}, "CN=\\#tag"},
      {{{{"CN", " padded "}}}, "CN=\\ padded\\ "},
      {{{{"CN", "bell\x07" "del\x7F"}}}, "CN=bell\\07del\\7f"},
      {{{{"CN", "Zo\xC3\xAB"}}}, "CN=Zo\xC3\xAB"},
      // A multi-valued RDN keeps its SET order inside, joined by "+".
      {{{{"CN", "A"}, {"OU", "B"}}}, "CN=A+OU=B"},
      // A BMPString is not among the text types: dotted OID and the value's DER in hex.
      {{{{"CN", "Hi", Str::Bmp}}}, "2.5.4.3=#1e0400480069"},
      // A type without a short name, even with a text value.
      {{{{"1.3.6.1.4.1.99999.1", "x"}}}, "1.3.6.1.4.1.99999.1=#0c0178"},
  };
  for (const auto& c : cases) {
    CertSpec spec;
    spec.subject = c.subject;
    EXPECT_EQ(cert_info(Certificate{make_cert(spec)}).subject, c.text);
  }
}

TEST(CertInfo, NameFallsBackToSubjectAndReadsOtherStringsLeniently) {
  CertSpec spec;
  spec.subject = {{{"O", "Example"}}, {{"OU", "Unit"}}};
  EXPECT_EQ(cert_info(Certificate{make_cert(spec)}).name, "OU=Unit,O=Example");
  spec.subject = {{{"CN", "Hi", Str::Bmp}}};
  EXPECT_EQ(cert_info(Certificate{make_cert(spec)}).name, std::string("\0H\0i", 4));
}

TEST(CertInfo, SelfSignedComparesNamesOnly) {
  CertSpec spec;
  spec.subject = {{{"O", "Example"}}, {{"CN", "Root"}}};
  // Signed with the fixture's one key whatever the issuer says: only names count.
  EXPECT_TRUE(cert_info(Certificate{make_cert(spec)}).self_signed);
  spec.issuer = std::vector<Rdn>{{{"O", "Example"}}, {{"CN", "Other"}}};
  EXPECT_FALSE(cert_info(Certificate{make_cert(spec)}).self_signed);
  // Same attributes in another RDN grouping is another name.
  spec.issuer = std::vector<Rdn>{{{"O", "Example"}, {"CN", "Root"}}};
  EXPECT_FALSE(cert_info(Certificate{make_cert(spec)}).self_signed);
}

TEST(CertInfo, UndecodableCertificateGivesEmptyRecord) {
  const CertInfo info = cert_info(Certificate{{0x30, 0x00}});
  EXPECT_TRUE(info.subject.empty());
  EXPECT_TRUE(info.der_encoding.empty());
}

TEST(Fingerprint, IsSha256OfTheDerInLowerCaseHex) {
  EXPECT_EQ(sha256_hex(Certificate{bytes("abc")}),
            "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
}

TEST(Pem, WritesLinesOf64AndReadsBack) {
  const Certificate cert{alice()};
  const std::string text = to_pem(cert);
  EXPECT_EQ(text.rfind("-----BEGIN CERTIFICATE-----\n", 0), 0u);
  std::size_t start = text.find('\n') + 1;
  const std::size_t first = text.find('\n', start);
  EXPECT_EQ(first - start, 64u);
  EXPECT_EQ(text, pem("CERTIFICATE", alice()));  // OpenSSL's own writer agrees
  EXPECT_EQ(certificates_in(bytes(text)), std::vector<Certificate>{cert});
}

}  // namespace certs_test
