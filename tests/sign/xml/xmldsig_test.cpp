// Enveloped signatures made by xmlsec1 with the throw-away PKI (and RSA-PSS by openssl dgst,
// which xmlsec1 1.2 lacks): each verifies and xmlsec1 --verify accepts it; mutations fail with
// their own message.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

#include "cert_fixture.h"
#include "sign/certs/certs.h"
#include "sign/xml/xml.h"
#include "sign/xmldsig/xmldsig.h"
#include "sign_fixture.h"

namespace xmldsig_test {

namespace sx = quorsel_sign::xml;
namespace sd = quorsel_sign::xmldsig;
namespace st = quorsel_sign::testing;
using st::KeyKind;

const std::string kMore = "http://www.w3.org/2001/04/xmldsig-more#";
const std::string kSha256 = "http://www.w3.org/2001/04/xmlenc#sha256";
const std::string kXadesIdAttr =
    "--id-attr:Id SchemeInformation --id-attr:Id http://uri.etsi.org/01903/v1.3.2#:SignedProperties";

struct Template {
  std::string signature_method = kMore + "rsa-sha256";
  std::string info_c14n = std::string(sx::kExcC14n);
  std::string digest = kSha256;
  std::string uri = "#tsl-1";
  std::string transform = std::string(sx::kExcC14n);
  std::string prefix_list;              // an InclusiveNamespaces child when not empty
  std::optional<KeyKind> xades_digest;  // SigningCertificateV2 naming this certificate
};

std::filesystem::path work_dir() {
  const auto dir = st::pki().dir / "xmldsig";
  std::filesystem::create_directories(dir);
  return dir;
}

// SHA-256 of the certificate's DER, made by the openssl tool.
std::string cert_digest_b64(KeyKind k) {
  const auto r = st::sh("openssl x509 -in " + st::quoted(st::pki().cert_pem(k)) +
                        " -outform DER | openssl dgst -sha256 -binary | base64 -w0");
  EXPECT_EQ(r.status, 0) << r.output;
  return r.output;
}

std::string make_template(const Template& t) {
  std::string x =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
      "<tsl:TrustServiceStatusList xmlns:tsl=\"http://uri.etsi.org/02231/v2#\" Id=\"tsl-1\">"
      "<tsl:SchemeInformation Id=\"scheme\"><tsl:Name xml:lang=\"en\">Test list</tsl:Name><!-- a note -->"
      "<tsl:Seq>7</tsl:Seq></tsl:SchemeInformation>\n"
      "<ds:Signature xmlns:ds=\"http://www.w3.org/2000/09/xmldsig#\" Id=\"sig\"><ds:SignedInfo>"
      "<ds:CanonicalizationMethod Algorithm=\"" + t.info_c14n + "\"/>"
      "<ds:SignatureMethod Algorithm=\"" + t.signature_method + "\"/>"
      "<ds:Reference URI=\"" + t.uri + "\"><ds:Transforms>"
      "<ds:Transform Algorithm=\"http://www.w3.org/2000/09/xmldsig#enveloped-signature\"/>"
      "<ds:Transform Algorithm=\"" + t.transform + "\">";
  if (!t.prefix_list.empty())
    x += "<ec:InclusiveNamespaces xmlns:ec=\"http://www.w3.org/2001/10/xml-exc-c14n#\" PrefixList=\"" + t.prefix_list + "\"/>";
  x += "</ds:Transform></ds:Transforms><ds:DigestMethod Algorithm=\"" + t.digest + "\"/><ds:DigestValue/></ds:Reference>";
  if (t.xades_digest) {
    x += "<ds:Reference URI=\"#xades-sp\" Type=\"http://uri.etsi.org/01903#SignedProperties\"><ds:Transforms>"
         "<ds:Transform Algorithm=\"http://www.w3.org/2001/10/xml-exc-c14n#\"/></ds:Transforms>"
         "<ds:DigestMethod Algorithm=\"" + kSha256 + "\"/><ds:DigestValue/></ds:Reference>";
  }
  x += "</ds:SignedInfo><ds:SignatureValue/><ds:KeyInfo><ds:X509Data/></ds:KeyInfo>";
  if (t.xades_digest) {
    x += "<ds:Object><xades:QualifyingProperties xmlns:xades=\"http://uri.etsi.org/01903/v1.3.2#\" Target=\"#sig\">"
         "<xades:SignedProperties Id=\"xades-sp\"><xades:SignedSignatureProperties>"
         "<xades:SigningTime>\n 2026-12-28T10:00:00Z </xades:SigningTime><xades:SigningCertificateV2><xades:Cert>"
         "<xades:CertDigest><ds:DigestMethod Algorithm=\"" + kSha256 + "\"/><ds:DigestValue>" +
         cert_digest_b64(*t.xades_digest) +
         "</ds:DigestValue></xades:CertDigest></xades:Cert></xades:SigningCertificateV2>"
         "</xades:SignedSignatureProperties></xades:SignedProperties></xades:QualifyingProperties></ds:Object>";
  }
  x += "</ds:Signature></tsl:TrustServiceStatusList>\n";
  return x;
}

std::string read_text(const std::filesystem::path& p) {
  const auto b = st::read_bytes(p);
  return {b.begin(), b.end()};
}

std::string xmlsec_sign(const Template& t, KeyKind k) {
  const auto dir = work_dir();
  const std::string tmpl = make_template(t);
  st::write_bytes(dir / "tmpl.xml", st::bytes(tmpl));
  const auto r = st::sh("xmlsec1 --sign --privkey-pem " + st::quoted(st::pki().key_pem(k)) + "," +
                        st::quoted(st::pki().cert_pem(k)) + " --id-attr:Id TrustServiceStatusList " + kXadesIdAttr +
                        " --output " + st::quoted(dir / "signed.xml") + " " + st::quoted(dir / "tmpl.xml"));
  EXPECT_EQ(r.status, 0) << r.output;
  return read_text(dir / "signed.xml");
}

bool xmlsec_accepts(const std::string& text) {
  const auto dir = work_dir();
  st::write_bytes(dir / "check.xml", st::bytes(text));
  return st::sh("xmlsec1 --verify --insecure --id-attr:Id TrustServiceStatusList " + kXadesIdAttr + " " +
                st::quoted(dir / "check.xml"))
             .status == 0;
}

std::string cn_of(const quorsel_sign::Certificate& c) { return quorsel_sign::cert_info(c).name; }

std::string cn_of(KeyKind k) {
  const auto certs = quorsel_sign::certificates_in(st::read_bytes(st::pki().cert_pem(k)));
  return certs.empty() ? std::string() : cn_of(certs.front());
}

std::expected<sd::XmlSignature, std::string> verify_text(const std::string& text) {
  const auto doc = sx::parse(text);
  if (!doc) return std::unexpected("parse: " + doc.error());
  return sd::verify_enveloped(*doc);
}

std::string replaced(std::string s, const std::string& from, const std::string& to) {
  const auto at = s.find(from);
  EXPECT_NE(at, std::string::npos) << from;
  if (at != std::string::npos) s.replace(at, from.size(), to);
  return s;
}

struct Signed {
  std::string name;
  Template tmpl;
  KeyKind key;
  std::string algorithm;
};

void PrintTo(const Signed& s, std::ostream* os) { *os << s.name; }

class XmlSigned : public testing::TestWithParam<Signed> {};

TEST_P(XmlSigned, VerifiesLikeXmlsec) {
  const auto& c = GetParam();
  const std::string text = xmlsec_sign(c.tmpl, c.key);
  // The fuzz target's seeds (fuzz/corpus/xml) are these lists: TIRVEN_XML_SEEDS=fuzz/corpus/xml.
  if (const char* seeds = std::getenv("TIRVEN_XML_SEEDS")) {
    st::write_bytes(std::filesystem::path(seeds) / (c.name + ".xml"), st::bytes(text));
  }
  EXPECT_TRUE(xmlsec_accepts(text));
  const auto r = verify_text(text);
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(r->algorithm, c.algorithm);
  EXPECT_EQ(cn_of(r->signer), cn_of(c.key));
  ASSERT_EQ(r->certificates.size(), 1u);
  if (c.tmpl.xades_digest) {
    EXPECT_EQ(r->signing_time, "2026-12-28T10:00:00Z");
  } else {
    EXPECT_EQ(r->signing_time, std::nullopt);
  }
}

Template with(auto change) {
  Template t;
  change(t);
  return t;
}

INSTANTIATE_TEST_SUITE_P(
    Table, XmlSigned,
    testing::Values(
        Signed{"RsaSha256ExcPrefixListXades",
               with([](Template& t) {
                 t.prefix_list = "tsl #default";
                 t.xades_digest = KeyKind::Rsa;
               }),
               KeyKind::Rsa, "RSA with SHA-256"},
        Signed{"RsaSha384InclusiveWholeUri",
               with([](Template& t) {
                 t.signature_method = kMore + "rsa-sha384";
                 t.info_c14n = std::string(sx::kC14n10);
                 t.transform = std::string(sx::kC14n10);
                 t.uri = "";
               }),
               KeyKind::Rsa, "RSA with SHA-384"},
        // The list holds a comment: digested without it whatever the transform says.
        Signed{"RsaSha512WithCommentsTransform",
               with([](Template& t) {
                 t.signature_method = kMore + "rsa-sha512";
                 t.transform = std::string(sx::kExcC14nComments);
                 t.digest = "http://www.w3.org/2001/04/xmlenc#sha512";
               }),
               KeyKind::Rsa, "RSA with SHA-512"},
        Signed{"EcdsaP256", with([](Template& t) { t.signature_method = kMore + "ecdsa-sha256"; }), KeyKind::P256,
               "ECDSA with SHA-256"},
        Signed{"EcdsaP384Xades",
               with([](Template& t) {
                 t.signature_method = kMore + "ecdsa-sha384";
                 t.digest = kMore + "sha384";
                 t.uri = "";
                 t.xades_digest = KeyKind::P384;
               }),
               KeyKind::P384, "ECDSA with SHA-384"}),
    [](const auto& info) { return info.param.name; });

// The signed list all mutations start from: RSA-SHA256, "#tsl-1", XAdES.
const std::string& base_list() {
  static const std::string text = xmlsec_sign(with([](Template& t) { t.xades_digest = KeyKind::Rsa; }), KeyKind::Rsa);
  return text;
}

std::string signature_element(const std::string& text) {
  const auto a = text.find("<ds:Signature ");
  const auto b = text.find("</ds:Signature>");
  return text.substr(a, b + 15 - a);
}

struct Mutation {
  std::string name;
  std::string (*mutate)(const std::string&);
  std::string message;
};

void PrintTo(const Mutation& m, std::ostream* os) { *os << m.name; }

class XmlMutated : public testing::TestWithParam<Mutation> {};

TEST_P(XmlMutated, FailsWithItsMessage) {
  const auto r = verify_text(GetParam().mutate(base_list()));
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), GetParam().message);
}

INSTANTIATE_TEST_SUITE_P(
    Table, XmlMutated,
    testing::Values(
        Mutation{"SignedTextChanged", [](const std::string& s) { return replaced(s, "<tsl:Seq>7", "<tsl:Seq>8"); },
                 "the list has been changed since it was signed"},
        Mutation{"SecondSignature",
                 [](const std::string& s) { return replaced(s, "</ds:Signature>", "</ds:Signature>" + signature_element(s)); },
                 "the list has more than one signature"},
        Mutation{"SignatureMovedDeeper",
                 [](const std::string& s) {
                   const std::string sig = signature_element(s);
                   return replaced(replaced(s, sig, ""), "<tsl:Seq>", "<tsl:Seq>" + sig);
                 },
                 "the list is not signed"},
        Mutation{"DuplicatedId", [](const std::string& s) { return replaced(s, "<tsl:Seq>", "<tsl:Seq Id=\"tsl-1\">"); },
                 "more than one element has the identifier tsl-1"},
        Mutation{"XPointer", [](const std::string& s) { return replaced(s, "URI=\"#tsl-1\"", "URI=\"#xpointer(/)\""); },
                 "the reference #xpointer(/) is not supported"},
        Mutation{"RsaSha1",
                 [](const std::string& s) {
                   return replaced(s, kMore + "rsa-sha256", "http://www.w3.org/2000/09/xmldsig#rsa-sha1");
                 },
                 "the list is signed with SHA-1, which is no longer accepted"},
        Mutation{"Sha1ReferenceDigest",
                 [](const std::string& s) { return replaced(s, kSha256, "http://www.w3.org/2000/09/xmldsig#sha1"); },
                 "a reference uses SHA-1, which is no longer accepted"},
        // Without the enveloped transform the reference digests the signature element too.
        Mutation{"EnvelopedTransformRemoved",
                 [](const std::string& s) {
                   return replaced(s, "<ds:Transform Algorithm=\"http://www.w3.org/2000/09/xmldsig#enveloped-signature\"/>", "");
                 },
                 "the list has been changed since it was signed"},
        Mutation{"SignatureValueChanged",
                 [](const std::string& s) { return replaced(s, "<ds:SignatureValue>", "<ds:SignatureValue>AAAA"); },
                 "the signature value does not match the signer's certificate"},
        Mutation{"SignedPropertiesChanged", [](const std::string& s) { return replaced(s, "2026-12-28", "2026-12-29"); },
                 "signed element #xades-sp has been changed"}),
    [](const auto& info) { return info.param.name; });

TEST(XmlSignature, XmlsecRefusesTheChangedListToo) {
  EXPECT_TRUE(xmlsec_accepts(base_list()));
  EXPECT_FALSE(xmlsec_accepts(replaced(base_list(), "<tsl:Seq>7", "<tsl:Seq>8")));
}

TEST(XmlSignature, XadesDigestOfAnotherCertificate) {
  const std::string text = xmlsec_sign(with([](Template& t) { t.xades_digest = KeyKind::P256; }), KeyKind::Rsa);
  EXPECT_TRUE(xmlsec_accepts(text));  // xmlsec1 does not read XAdES
  const auto r = verify_text(text);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "the signed signing-certificate reference does not match the signer");
}

TEST(XmlSignature, InnerElementOnlyDoesNotCoverTheList) {
  const std::string text = xmlsec_sign(with([](Template& t) { t.uri = "#scheme"; }), KeyKind::Rsa);
  EXPECT_TRUE(xmlsec_accepts(text));
  const auto r = verify_text(text);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "the signature does not cover the whole list");
  const auto changed = verify_text(replaced(text, "Test list", "Test lisp"));
  ASSERT_FALSE(changed);
  EXPECT_EQ(changed.error(), "signed element #scheme has been changed");
}

TEST(XmlSignature, BrokenFirstCertificateOfThree) {
  const std::string other = quorsel_sign::to_pem(quorsel_sign::certificates_in(st::read_bytes(st::pki().cert_pem(KeyKind::P256))).front());
  std::string other_b64;
  for (std::size_t i = other.find('\n') + 1; i < other.rfind("-----END"); ++i) other_b64 += other[i];
  const std::string text = replaced(replaced(base_list(), "<ds:X509Data>", "<ds:X509Data><ds:X509Certificate>!!not base64</ds:X509Certificate>"),
                                    "</ds:X509Data>", "<ds:X509Certificate>" + other_b64 + "</ds:X509Certificate></ds:X509Data>");
  const auto r = verify_text(text);
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(cn_of(r->signer), cn_of(KeyKind::Rsa));
  ASSERT_EQ(r->certificates.size(), 2u);
  EXPECT_EQ(cn_of(r->certificates[1]), cn_of(KeyKind::P256));
}

// SignedInfo re-signed with RSA-PSS (salt as long as the hash) over our canonical form.
TEST(XmlSignature, RsaPssBySignedInfoResigned) {
  const std::string pss = "http://www.w3.org/2007/05/xmldsig-more#sha256-rsa-MGF1";
  const std::string text = replaced(base_list(), kMore + "rsa-sha256", pss);
  const auto doc = sx::parse(text);
  ASSERT_TRUE(doc) << doc.error();
  const sx::Element* info = doc->root.child(sd::kDsigNs, "Signature")->child(sd::kDsigNs, "SignedInfo");
  const auto canonical = sx::canonicalize(*doc, info, nullptr, *sx::Method::from_uri(sx::kExcC14n, {}));
  ASSERT_TRUE(canonical);
  const auto dir = work_dir();
  st::write_bytes(dir / "info.bin", *canonical);
  const auto sig = st::sh("openssl dgst -sha256 -sign " + st::quoted(st::pki().key_pem(KeyKind::Rsa)) +
                          " -sigopt rsa_padding_mode:pss -sigopt rsa_pss_saltlen:digest " + st::quoted(dir / "info.bin") +
                          " | base64 -w0");
  ASSERT_EQ(sig.status, 0) << sig.output;
  const auto a = text.find("<ds:SignatureValue>") + 19;
  const auto b = text.find("</ds:SignatureValue>");
  std::string resigned = text;
  resigned.replace(a, b - a, sig.output);
  const auto r = verify_text(resigned);
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(r->algorithm, "RSA-PSS with SHA-256");
  EXPECT_EQ(r->signing_time, "2026-12-28T10:00:00Z");
}

// An unsigned list of many whole-list references: the seventeenth is refused before any is
// digested; sixteen are all digested (the last one's wrong value is what fails).
std::string many_references(int count, bool last_wrong) {
  const std::string head = "<r Id=\"x\"><v>1</v><ds:Signature xmlns:ds=\"http://www.w3.org/2000/09/xmldsig#\"><ds:SignedInfo>"
                           "<ds:CanonicalizationMethod Algorithm=\"" + std::string(sx::kC14n10) + "\"/>"
                           "<ds:SignatureMethod Algorithm=\"" + kMore + "rsa-sha256\"/>";
  const std::string tail = "</ds:SignedInfo><ds:SignatureValue>AA==</ds:SignatureValue></ds:Signature></r>";
  // The whole list without its signature, digested by the openssl tool.
  const auto doc = sx::parse(head + tail);
  const auto canonical = sx::canonicalize(*doc, nullptr, doc->root.elements()[1], *sx::Method::from_uri(sx::kC14n10, {}));
  const auto right = st::sh("printf '%s' " + std::string(canonical->begin(), canonical->end()).insert(0, "'").append("'") +
                            " | openssl dgst -sha256 -binary | base64 -w0");
  EXPECT_EQ(right.status, 0);
  std::string refs;
  for (int i = 0; i < count; ++i) {
    const bool wrong = last_wrong ? i == count - 1 : true;
    refs += "<ds:Reference URI=\"\"><ds:Transforms><ds:Transform Algorithm=\"http://www.w3.org/2000/09/xmldsig#enveloped-signature\"/>"
            "</ds:Transforms><ds:DigestMethod Algorithm=\"" + kSha256 + "\"/><ds:DigestValue>" +
            (wrong ? std::string("AAAA") : right.output) + "</ds:DigestValue></ds:Reference>";
  }
  return head + refs + tail;
}

TEST(XmlSignature, ReferenceLimit) {
  const auto sixteen = verify_text(many_references(16, true));
  ASSERT_FALSE(sixteen);
  EXPECT_EQ(sixteen.error(), "the list has been changed since it was signed");
  const auto fifteen_right = verify_text(many_references(16, false));
  ASSERT_FALSE(fifteen_right);
  EXPECT_EQ(fifteen_right.error(), "the list has been changed since it was signed");
  const auto seventeen = verify_text(many_references(17, true));
  ASSERT_FALSE(seventeen);
  EXPECT_EQ(seventeen.error(), "the signature has too many references");
}

TEST(XmlSignature, StepsBeforeTheReferences) {
  const std::string open = "<r><ds:Signature xmlns:ds=\"http://www.w3.org/2000/09/xmldsig#\">";
  const std::string c14n = "<ds:CanonicalizationMethod Algorithm=\"" + std::string(sx::kC14n10) + "\"/>";
  const struct {
    std::string body;
    std::string message;
  } cases[] = {
      {"", "the signature has no SignedInfo"},
      {"<ds:SignedInfo/>", "the signature's canonicalization method is not supported"},
      {"<ds:SignedInfo><ds:CanonicalizationMethod Algorithm=\"http://www.w3.org/2006/12/xml-c14n11\"/></ds:SignedInfo>",
       "the signature's canonicalization method is not supported"},
      {"<ds:SignedInfo>" + c14n + "</ds:SignedInfo>", "the signature algorithm  is not supported"},
      {"<ds:SignedInfo>" + c14n + "<ds:SignatureMethod Algorithm=\"http://www.w3.org/2000/09/xmldsig#rsa-sha1\"/></ds:SignedInfo>",
       "the list is signed with SHA-1, which is no longer accepted"},
      {"<ds:SignedInfo>" + c14n + "<ds:SignatureMethod Algorithm=\"" + kMore + "rsa-sha256\"/></ds:SignedInfo>",
       "the signature has no references"},
      {"<ds:SignedInfo>" + c14n + "<ds:SignatureMethod Algorithm=\"" + kMore +
           "rsa-sha256\"/><ds:Reference><ds:DigestMethod Algorithm=\"" + kSha256 + "\"/></ds:Reference></ds:SignedInfo>",
       "a reference has no URI"},
      {"<ds:SignedInfo>" + c14n + "<ds:SignatureMethod Algorithm=\"" + kMore +
           "rsa-sha256\"/><ds:Reference URI=\"#nope\"><ds:DigestMethod Algorithm=\"" + kSha256 +
           "\"/><ds:DigestValue>AAAA</ds:DigestValue></ds:Reference></ds:SignedInfo>",
       "the signed element #nope is missing"},
      {"<ds:SignedInfo>" + c14n + "<ds:SignatureMethod Algorithm=\"" + kMore +
           "rsa-sha256\"/><ds:Reference URI=\"\"><ds:Transforms><ds:Transform Algorithm=\"urn:x\"/></ds:Transforms>"
           "</ds:Reference></ds:SignedInfo>",
       "the transform urn:x is not supported"},
  };
  for (const auto& c : cases) {
    const auto r = verify_text(open + c.body + "</ds:Signature></r>");
    ASSERT_FALSE(r) << c.body;
    EXPECT_EQ(r.error(), c.message) << c.body;
  }
}

TEST(XmlSignature, DigestMethodsAndBase64) {
  EXPECT_EQ(sd::digest_method(kSha256), quorsel_sign::rawsig::Hash::Sha256);
  EXPECT_EQ(sd::digest_method(kMore + "sha384"), quorsel_sign::rawsig::Hash::Sha384);
  EXPECT_EQ(sd::digest_method("http://www.w3.org/2001/04/xmlenc#sha512"), quorsel_sign::rawsig::Hash::Sha512);
  EXPECT_EQ(sd::digest_method("http://www.w3.org/2001/04/xmlenc#SHA256").error(),
            "the digest algorithm http://www.w3.org/2001/04/xmlenc#SHA256 is not supported");
  // Tab, line feed, no-break space, ideographic space.
  EXPECT_EQ(sd::b64("QU\tJD\n\xC2\xA0RE\xE3\x80\x80U="), (std::vector<std::uint8_t>{'A', 'B', 'C', 'D', 'E'}));
  EXPECT_FALSE(sd::b64("QU*JD"));
  const auto doc = sx::parse("<t Algorithm=\"http://www.w3.org/2001/10/xml-exc-c14n#\">"
                             "<e:InclusiveNamespaces xmlns:e=\"http://www.w3.org/2001/10/xml-exc-c14n#\" PrefixList=\" a\n #default \"/>"
                             "<e:InclusiveNamespaces xmlns:e=\"http://www.w3.org/2001/10/xml-exc-c14n#\" PrefixList=\"z\"/></t>");
  ASSERT_TRUE(doc);
  const auto m = sd::c14n_method(doc->root);
  ASSERT_TRUE(m);
  EXPECT_EQ(m->prefixes, (std::vector<std::string>{"a", "#default"}));
}

}  // namespace xmldsig_test
