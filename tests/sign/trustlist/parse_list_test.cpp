// Reading a trusted list's contents: the three refusals, the sequence number, names by
// language, pointer information and the certificates that are kept or dropped.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <ostream>
#include <string>
#include <vector>

#include "cert_fixture.h"
#include "sign/trustlist/trustlist.h"
#include "sign/xml/xml.h"

namespace trustlist_parse_test {

namespace tl = quorsel_sign::trustlist;
namespace sx = quorsel_sign::xml;
namespace qt = quorsel_sign::testing;

// The base64 body of a PEM block: 64 characters a line, so the text spans several lines.
std::string b64_lines(const qt::Der& der) {
  const std::string p = qt::pem("CERTIFICATE", der);
  const auto start = p.find('\n') + 1;
  const auto end = p.find("-----END");
  return p.substr(start, end - start);
}

std::string tsl(const std::string& scheme_inner, const std::string& rest = "") {
  return "<tsl:TrustServiceStatusList xmlns:tsl=\"http://uri.etsi.org/02231/v2#\" "
         "xmlns:tie=\"http://uri.etsi.org/02231/v2/additionaltypes#\">"
         "<tsl:SchemeInformation>" +
         scheme_inner + "</tsl:SchemeInformation>" + rest + "</tsl:TrustServiceStatusList>";
}

std::expected<tl::TrustedList, std::string> read(const std::string& text) {
  auto doc = sx::parse(text);
  if (!doc) return std::unexpected("XML: " + doc.error());
  return tl::parse_list(*doc);
}

struct SeqCase {
  std::string name;
  std::string element;  // the whole TSLSequenceNumber element, or nothing
  std::optional<std::uint64_t> value;
};

void PrintTo(const SeqCase& c, std::ostream* os) { *os << c.name; }

class TrustListSequence : public testing::TestWithParam<SeqCase> {};

TEST_P(TrustListSequence, ReadsOrRefuses) {
  const auto r = read(tsl(GetParam().element));
  if (GetParam().value) {
    ASSERT_TRUE(r.has_value()) << r.error();
    EXPECT_EQ(r->sequence, *GetParam().value);
  } else {
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error(), "the list has no valid sequence number");
  }
}

std::string seq(const std::string& text) { return "<tsl:TSLSequenceNumber>" + text + "</tsl:TSLSequenceNumber>"; }

INSTANTIATE_TEST_SUITE_P(
    Table, TrustListSequence,
    testing::Values(SeqCase{"Plain", seq("42"), 42}, SeqCase{"Blanks", seq(" \n 42\t "), 42},
                    SeqCase{"Plus", seq("+42"), 42}, SeqCase{"Max", seq("18446744073709551615"), UINT64_MAX},
                    SeqCase{"Zero", seq("0"), 0}, SeqCase{"Above", seq("18446744073709551616"), std::nullopt},
                    SeqCase{"TwentyOneDigits", seq("100000000000000000000"), std::nullopt},
                    SeqCase{"Minus", seq("-1"), std::nullopt}, SeqCase{"InnerBlank", seq("4 2"), std::nullopt},
                    SeqCase{"Empty", seq(""), std::nullopt}, SeqCase{"SignAlone", seq("+"), std::nullopt},
                    SeqCase{"Letter", seq("42a"), std::nullopt}, SeqCase{"Missing", "", std::nullopt},
                    SeqCase{"OtherNamespace",
                            "<TSLSequenceNumber xmlns=\"urn:other\">42</TSLSequenceNumber>", std::nullopt}),
    [](const auto& info) { return info.param.name; });

struct RefusedCase {
  std::string name;
  std::string doc;
  std::string message;
};

void PrintTo(const RefusedCase& c, std::ostream* os) { *os << c.name; }

class TrustListRefused : public testing::TestWithParam<RefusedCase> {};

TEST_P(TrustListRefused, GivesItsMessage) {
  const auto r = read(GetParam().doc);
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error(), GetParam().message);
}

INSTANTIATE_TEST_SUITE_P(
    Table, TrustListRefused,
    testing::Values(
        RefusedCase{"OtherNamespace",
                    "<TrustServiceStatusList xmlns=\"http://uri.etsi.org/02231/v1#\"><SchemeInformation>"
                    "<TSLSequenceNumber>1</TSLSequenceNumber></SchemeInformation></TrustServiceStatusList>",
                    "this is not an ETSI trusted list"},
        RefusedCase{"NoNamespace", "<TrustServiceStatusList/>", "this is not an ETSI trusted list"},
        RefusedCase{"OtherRoot", "<tsl:Other xmlns:tsl=\"http://uri.etsi.org/02231/v2#\"/>",
                    "this is not an ETSI trusted list"},
        RefusedCase{"NoScheme",
                    "<tsl:TrustServiceStatusList xmlns:tsl=\"http://uri.etsi.org/02231/v2#\">"
                    "<tsl:TSLSequenceNumber>1</tsl:TSLSequenceNumber></tsl:TrustServiceStatusList>",
                    "the list has no scheme information"}),
    [](const auto& info) { return info.param.name; });

struct NameCase {
  std::string name;
  std::string names;  // Name children of SchemeOperatorName
  std::string want;
};

void PrintTo(const NameCase& c, std::ostream* os) { *os << c.name; }

class TrustListName : public testing::TestWithParam<NameCase> {};

TEST_P(TrustListName, PicksTheEnglishOrTheFirst) {
  const auto r = read(tsl(seq("1") + "<tsl:SchemeOperatorName>" + GetParam().names + "</tsl:SchemeOperatorName>"));
  ASSERT_TRUE(r.has_value()) << r.error();
  EXPECT_EQ(r->scheme_operator, GetParam().want);
}

std::string nm(const std::string& lang, const std::string& text) {
  return "<tsl:Name xml:lang=\"" + lang + "\">" + text + "</tsl:Name>";
}

INSTANTIATE_TEST_SUITE_P(
    Table, TrustListName,
    testing::Values(NameCase{"EnglishSecond", nm("de", "Bundesnetzagentur") + nm("EN", " Federal Agency\n"),
                             "Federal Agency"},
                    NameCase{"NoEnglish", nm("de", "Bundesnetzagentur") + nm("fr", "Agence"), "Bundesnetzagentur"},
                    NameCase{"EnRegionIsNotEn", nm("en-GB", "British") + nm("de", "Deutsch"), "British"},
                    NameCase{"LangWithoutXmlNs", "<tsl:Name lang=\"en\">A</tsl:Name>" + nm("en", "B"), "B"},
                    NameCase{"NoNames", "", ""}),
    [](const auto& info) { return info.param.name; });

TEST(TrustListParse, ReadsSchemePointersAndServices) {
  const qt::Der a = qt::make_cert("Pointer signer");
  const qt::Der b = qt::make_cert("CA one");
  const qt::Der c = qt::make_cert("CA two");
  const qt::Der bundle = qt::pkcs7_bundle({b});
  const std::string scheme =
      seq("7") +
      "<tsl:TSLType> http://uri.etsi.org/TrstSvc/TrustedList/TSLType/EUlistofthelists </tsl:TSLType>"
      "<tsl:SchemeOperatorName>" + nm("en", "Commission") + "</tsl:SchemeOperatorName>"
      "<tsl:SchemeTerritory>EU</tsl:SchemeTerritory>"
      "<tsl:ListIssueDateTime>2026-01-02T00:00:00Z</tsl:ListIssueDateTime>"
      "<tsl:NextUpdate><tsl:dateTime>2026-07-02T00:00:00Z</tsl:dateTime></tsl:NextUpdate>"
      "<tsl:PointersToOtherTSL>"
      "<tsl:OtherTSLPointer><tsl:ServiceDigitalIdentities><tsl:ServiceDigitalIdentity><tsl:DigitalId>"
      "<tsl:X509Certificate>" + b64_lines(a) + "</tsl:X509Certificate>"
      "<tsl:X509Certificate>not*base64</tsl:X509Certificate>"
      "<tsl:X509Certificate>AAECAwQ=</tsl:X509Certificate>"
      "<tsl:X509Certificate>" + b64_lines(bundle) + "</tsl:X509Certificate>"
      "</tsl:DigitalId></tsl:ServiceDigitalIdentity></tsl:ServiceDigitalIdentities>"
      "<tsl:TSLLocation> https://example.test/de.xml </tsl:TSLLocation>"
      "<tsl:AdditionalInformation>"
      "<tsl:OtherInformation><tsl:SchemeTerritory>AT</tsl:SchemeTerritory></tsl:OtherInformation>"
      "<tsl:OtherInformation><tie:MimeType>application/vnd.etsi.tsl+xml</tie:MimeType>"
      "<tsl:MimeType>ignored</tsl:MimeType></tsl:OtherInformation>"
      "<tsl:OtherInformation><tsl:SchemeTerritory>DE</tsl:SchemeTerritory>"
      "<tsl:TSLType>generic</tsl:TSLType></tsl:OtherInformation>"
      "</tsl:AdditionalInformation></tsl:OtherTSLPointer>"
      "<tsl:OtherTSLPointer><tsl:TSLLocation>https://example.test/fr.pdf</tsl:TSLLocation></tsl:OtherTSLPointer>"
      "</tsl:PointersToOtherTSL>";
  const std::string info_c =
      "<tsl:ServiceTypeIdentifier>http://uri.etsi.org/TrstSvc/Svctype/CA/QC</tsl:ServiceTypeIdentifier>"
      "<tsl:ServiceName>" + nm("de", "Zwei") + "</tsl:ServiceName>"
      "<tsl:ServiceDigitalIdentity><tsl:DigitalId><tsl:X509Certificate>" + b64_lines(c) +
      "</tsl:X509Certificate></tsl:DigitalId></tsl:ServiceDigitalIdentity>"
      "<tsl:ServiceStatus>http://uri.etsi.org/TrstSvc/TrustedList/Svcstatus/withdrawn</tsl:ServiceStatus>"
      "<tsl:StatusStartingTime>2025-01-01T00:00:00Z</tsl:StatusStartingTime>";
  const std::string providers =
      "<tsl:TrustServiceProviderList>"
      "<tsl:TrustServiceProvider><tsl:TSPInformation><tsl:TSPName>" + nm("de", "Anbieter") + nm("en", "Provider") +
      "</tsl:TSPName></tsl:TSPInformation><tsl:TSPServices>"
      "<tsl:TSPService><tsl:ServiceInformation><tsl:ServiceName>" + nm("en", "One") + "</tsl:ServiceName>"
      "<tsl:ServiceDigitalIdentity><tsl:DigitalId><tsl:X509Certificate>" + b64_lines(b) +
      "</tsl:X509Certificate></tsl:DigitalId></tsl:ServiceDigitalIdentity></tsl:ServiceInformation>"
      "</tsl:TSPService>"
      "<tsl:TSPService><tsl:ServiceHistory/></tsl:TSPService>"
      "<tsl:TSPService><tsl:ServiceInformation>" + info_c + "</tsl:ServiceInformation>"
      "<tsl:ServiceHistory><tsl:ServiceHistoryInstance><tsl:ServiceStatus>granted</tsl:ServiceStatus>"
      "</tsl:ServiceHistoryInstance></tsl:ServiceHistory></tsl:TSPService>"
      "</tsl:TSPServices></tsl:TrustServiceProvider>"
      "<tsl:TrustServiceProvider><tsl:TSPInformation><tsl:TSPName>" + nm("en", "Empty") +
      "</tsl:TSPName></tsl:TSPInformation></tsl:TrustServiceProvider>"
      "</tsl:TrustServiceProviderList>";

  const std::string text = tsl(scheme, providers);
  // The fuzz target's seed (fuzz/corpus/trustlist) is this list: TIRVEN_TRUSTLIST_SEEDS=fuzz/corpus/trustlist.
  if (const char* seeds = std::getenv("TIRVEN_TRUSTLIST_SEEDS")) {
    std::ofstream(std::filesystem::path(seeds) / "contents.xml", std::ios::binary) << text;
  }
  const auto r = read(text);
  ASSERT_TRUE(r.has_value()) << r.error();
  EXPECT_EQ(r->sequence, 7u);
  EXPECT_EQ(r->tsl_type, "http://uri.etsi.org/TrstSvc/TrustedList/TSLType/EUlistofthelists");
  EXPECT_EQ(r->scheme_operator, "Commission");
  EXPECT_EQ(r->territory, "EU");
  EXPECT_EQ(r->issued, "2026-01-02T00:00:00Z");
  EXPECT_EQ(r->next_update, "2026-07-02T00:00:00Z");

  ASSERT_EQ(r->pointers.size(), 2u);
  const tl::Pointer& p = r->pointers[0];
  EXPECT_EQ(p.location, "https://example.test/de.xml");
  EXPECT_EQ(p.territory, "DE");  // the later of two
  EXPECT_EQ(p.tsl_type, "generic");
  EXPECT_EQ(p.mime_type, "application/vnd.etsi.tsl+xml");  // only the additional-types one counts
  // The line-broken certificate stays; not base64, not a certificate, and a bundle are dropped.
  ASSERT_EQ(p.certificates.size(), 1u);
  EXPECT_EQ(p.certificates[0], a);
  EXPECT_EQ(r->pointers[1].location, "https://example.test/fr.pdf");
  EXPECT_TRUE(r->pointers[1].territory.empty());
  EXPECT_TRUE(r->pointers[1].certificates.empty());

  // The service without ServiceInformation and the provider without services give none.
  ASSERT_EQ(r->services.size(), 2u);
  EXPECT_EQ(r->services[0].provider, "Provider");
  EXPECT_EQ(r->services[0].name, "One");
  EXPECT_TRUE(r->services[0].status.empty());
  ASSERT_EQ(r->services[0].certificates.size(), 1u);
  EXPECT_EQ(r->services[0].certificates[0], b);
  const tl::Service& s = r->services[1];
  EXPECT_EQ(s.provider, "Provider");
  EXPECT_EQ(s.name, "Zwei");
  EXPECT_EQ(s.service_type, "http://uri.etsi.org/TrstSvc/Svctype/CA/QC");
  EXPECT_EQ(s.status, "http://uri.etsi.org/TrstSvc/TrustedList/Svcstatus/withdrawn");  // not the history's
  EXPECT_EQ(s.status_since, "2025-01-01T00:00:00Z");
  ASSERT_EQ(s.certificates.size(), 1u);
  EXPECT_EQ(s.certificates[0], c);
}

TEST(TrustListParse, ProvidersUnderSchemeInformationAreNotRead) {
  // Services come from the root's provider list only; missing parts read as empty.
  const auto r = read(tsl(seq("1") + "<tsl:TrustServiceProviderList><tsl:TrustServiceProvider><tsl:TSPServices>"
                                     "<tsl:TSPService><tsl:ServiceInformation/></tsl:TSPService>"
                                     "</tsl:TSPServices></tsl:TrustServiceProvider></tsl:TrustServiceProviderList>"));
  ASSERT_TRUE(r.has_value()) << r.error();
  EXPECT_TRUE(r->services.empty());
  EXPECT_TRUE(r->pointers.empty());
  EXPECT_TRUE(r->territory.empty());
  EXPECT_TRUE(r->next_update.empty());
}

TEST(TrustListParse, HelpersTakeAbsentElements) {
  EXPECT_EQ(tl::txt(nullptr), "");
  EXPECT_EQ(tl::name_of(nullptr), "");
  EXPECT_TRUE(tl::certificates_of(nullptr).empty());
  // The element itself is looked at, not only what lies below it.
  const qt::Der a = qt::make_cert("Self");
  const auto doc = sx::parse("<tsl:X509Certificate xmlns:tsl=\"http://uri.etsi.org/02231/v2#\">" + b64_lines(a) +
                             "</tsl:X509Certificate>");
  ASSERT_TRUE(doc.has_value()) << doc.error();
  const auto certs = tl::certificates_of(&doc->root);
  ASSERT_EQ(certs.size(), 1u);
  EXPECT_EQ(certs[0], a);
}

}  // namespace trustlist_parse_test
