// The EU import over an in-memory set of lists signed by xmlsec1 with the throw-away keys:
// which lists are accepted, which anchors they give, and each refusal of the list of lists.

#include <gtest/gtest.h>

#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <thread>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <ostream>
#include <string>
#include <vector>

#include "cert_fixture.h"
#include "sign/certs/certs.h"
#include "sign/trustlist/trustlist.h"
#include "http_server.h"
#include "sign_fixture.h"

namespace trustlist_import_test {

namespace tl = quorsel_sign::trustlist;
namespace st = quorsel_sign::testing;
using st::KeyKind;
using Bytes = std::vector<std::uint8_t>;

const std::string kBase = "https://lists.test/eu/lotl.xml";

Bytes der_of(KeyKind k) { return quorsel_sign::certificates_in(st::read_bytes(st::pki().cert_pem(k))).front().der; }

std::string name_of(KeyKind k) {
  return quorsel_sign::cert_info(quorsel_sign::Certificate{der_of(k)}).name;
}

std::string b64(const Bytes& der) {
  const std::string p = st::pem("CERTIFICATE", der);
  const auto start = p.find('\n') + 1;
  return p.substr(start, p.find("-----END") - start);
}

std::string identities(const std::vector<Bytes>& certs) {
  std::string x = "<tsl:ServiceDigitalIdentities><tsl:ServiceDigitalIdentity>";
  for (const auto& c : certs) x += "<tsl:DigitalId><tsl:X509Certificate>" + b64(c) + "</tsl:X509Certificate></tsl:DigitalId>";
  return x + "</tsl:ServiceDigitalIdentity></tsl:ServiceDigitalIdentities>";
}

struct Ptr {
  std::string location;
  std::string territory;
  std::vector<Bytes> certs;
  std::string mime = "application/vnd.etsi.tsl+xml";
  std::string type = "http://uri.etsi.org/TrstSvc/TrustedList/TSLType/EUgeneric";
};

struct Svc {
  std::string name;
  std::string type;
  std::string status;
  Bytes cert;
};

std::string signed_list(KeyKind key, const std::string& type, const std::string& territory, std::uint64_t seq,
                        const std::string& next_update, const std::vector<Ptr>& pointers,
                        const std::vector<Svc>& services) {
  std::string x =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
      "<tsl:TrustServiceStatusList xmlns:tsl=\"http://uri.etsi.org/02231/v2#\" "
      "xmlns:tie=\"http://uri.etsi.org/02231/v2/additionaltypes#\" Id=\"tsl-1\"><tsl:SchemeInformation>"
      "<tsl:TSLSequenceNumber>" + std::to_string(seq) + "</tsl:TSLSequenceNumber>"
      "<tsl:TSLType>" + type + "</tsl:TSLType>"
      "<tsl:SchemeOperatorName><tsl:Name xml:lang=\"en\">Operator " + territory + "</tsl:Name></tsl:SchemeOperatorName>"
      "<tsl:SchemeTerritory>" + territory + "</tsl:SchemeTerritory>"
      "<tsl:ListIssueDateTime>2026-01-01T00:00:00Z</tsl:ListIssueDateTime>"
      "<tsl:NextUpdate><tsl:dateTime>" + next_update + "</tsl:dateTime></tsl:NextUpdate><tsl:PointersToOtherTSL>";
  for (const auto& p : pointers) {
    x += "<tsl:OtherTSLPointer>" + identities(p.certs) + "<tsl:TSLLocation>" + p.location +
         "</tsl:TSLLocation><tsl:AdditionalInformation><tsl:OtherInformation><tsl:TSLType>" + p.type +
         "</tsl:TSLType></tsl:OtherInformation><tsl:OtherInformation><tsl:SchemeTerritory>" + p.territory +
         "</tsl:SchemeTerritory></tsl:OtherInformation>";
    if (!p.mime.empty()) x += "<tsl:OtherInformation><tie:MimeType>" + p.mime + "</tie:MimeType></tsl:OtherInformation>";
    x += "</tsl:AdditionalInformation></tsl:OtherTSLPointer>";
  }
  x += "</tsl:PointersToOtherTSL></tsl:SchemeInformation><tsl:TrustServiceProviderList><tsl:TrustServiceProvider>"
       "<tsl:TSPInformation><tsl:TSPName><tsl:Name xml:lang=\"en\">Provider " + territory +
       "</tsl:Name></tsl:TSPName></tsl:TSPInformation><tsl:TSPServices>";
  for (const auto& s : services) {
    x += "<tsl:TSPService><tsl:ServiceInformation><tsl:ServiceTypeIdentifier>" + s.type +
         "</tsl:ServiceTypeIdentifier><tsl:ServiceName><tsl:Name xml:lang=\"en\">" + s.name +
         "</tsl:Name></tsl:ServiceName><tsl:ServiceDigitalIdentity><tsl:DigitalId><tsl:X509Certificate>" + b64(s.cert) +
         "</tsl:X509Certificate></tsl:DigitalId></tsl:ServiceDigitalIdentity><tsl:ServiceStatus>" + s.status +
         "</tsl:ServiceStatus><tsl:StatusStartingTime>2025-06-01T00:00:00Z</tsl:StatusStartingTime>"
         "</tsl:ServiceInformation></tsl:TSPService>";
  }
  const std::string method = key == KeyKind::Rsa ? "rsa-sha256" : "ecdsa-sha256";
  x += "</tsl:TSPServices></tsl:TrustServiceProvider></tsl:TrustServiceProviderList>"
       "<ds:Signature xmlns:ds=\"http://www.w3.org/2000/09/xmldsig#\"><ds:SignedInfo>"
       "<ds:CanonicalizationMethod Algorithm=\"http://www.w3.org/2001/10/xml-exc-c14n#\"/>"
       "<ds:SignatureMethod Algorithm=\"http://www.w3.org/2001/04/xmldsig-more#" + method + "\"/>"
       "<ds:Reference URI=\"#tsl-1\"><ds:Transforms>"
       "<ds:Transform Algorithm=\"http://www.w3.org/2000/09/xmldsig#enveloped-signature\"/>"
       "<ds:Transform Algorithm=\"http://www.w3.org/2001/10/xml-exc-c14n#\"/></ds:Transforms>"
       "<ds:DigestMethod Algorithm=\"http://www.w3.org/2001/04/xmlenc#sha256\"/><ds:DigestValue/></ds:Reference>"
       "</ds:SignedInfo><ds:SignatureValue/><ds:KeyInfo><ds:X509Data/></ds:KeyInfo></ds:Signature>"
       "</tsl:TrustServiceStatusList>\n";
  const auto dir = st::pki().dir / "trustlist";
  std::filesystem::create_directories(dir);
  st::write_bytes(dir / "tmpl.xml", st::bytes(x));
  const auto r = st::sh("xmlsec1 --sign --privkey-pem " + st::quoted(st::pki().key_pem(key)) + "," +
                        st::quoted(st::pki().cert_pem(key)) + " --id-attr:Id TrustServiceStatusList --output " +
                        st::quoted(dir / "signed.xml") + " " + st::quoted(dir / "tmpl.xml"));
  EXPECT_EQ(r.status, 0) << r.output;
  const auto out = st::read_bytes(dir / "signed.xml");
  return {out.begin(), out.end()};
}

const std::string kCaQc(tl::kCaQc), kTsa(tl::kTsaQtst), kGranted(tl::kGranted), kLotlType(tl::kLotlType);
const std::string kWithdrawn = "http://uri.etsi.org/TrstSvc/TrustedList/Svcstatus/withdrawn";

// The lists every test of this file shares, signed once per process.
struct World {
  Bytes ca1 = st::make_cert("CA one"), ca2 = st::make_cert("CA two"), ca3 = st::make_cert("CA three");
  Bytes tsa = st::make_cert("TSA one");
  std::map<std::string, std::string> files;
  std::vector<std::string> lotl_signers;  // names, in pointer order

  World() {
    const Bytes national = der_of(KeyKind::P256);
    // A territory written in lower case, an overdue next update, granted and withdrawn CAs, a TSA.
    files["https://lists.test/eu/de.xml"] =
        signed_list(KeyKind::P256, "generic", "de", 11, "2020-01-01T00:00:00Z", {},
                    {{"DE CA", kCaQc, kGranted, ca1}, {"DE old CA", kCaQc, kWithdrawn, ca2}, {"DE TSA", kTsa, kGranted, tsa}});
    // The CA of the first list again, and one of its own.
    files["https://lists.test/eu/fr.xml"] = signed_list(KeyKind::P256, "generic", "FR", 5, "2099-01-01T00:00:00Z", {},
                                                        {{"FR CA", kCaQc, kGranted, ca1}, {"FR CA 2", kCaQc, kGranted, ca3}});
    files["https://other.test/at.xml"] =
        signed_list(KeyKind::P256, "generic", "AT", 3, "2099-01-01T00:00:00Z", {}, {{"AT CA", kCaQc, kGranted, ca3}});
    // Signed by a key the list of lists does not name for it.
    files["https://lists.test/eu/it.xml"] =
        signed_list(KeyKind::P384, "generic", "IT", 4, "2099-01-01T00:00:00Z", {}, {{"IT CA", kCaQc, kGranted, ca2}});
    const std::vector<Ptr> pointers{
        {"./de.xml", "DE", {national}},
        {"fr.xml", "FR", {national}, "APPLICATION/VND.ETSI.TSL+XML"},
        {"https://other.test/at.xml", "DE", {national}, ""},
        {"it.xml", "IT", {national}},
        {"https://lists.test/eu/es.pdf", "ES", {national}, "application/pdf"},
        {"https://lists.test/eu/lotl-next.xml", "EU", {der_of(KeyKind::Rsa), der_of(KeyKind::P384)},
         "application/vnd.etsi.tsl+xml", kLotlType},
    };
    files[kBase] = signed_list(KeyKind::Rsa, kLotlType, "EU", 300, "2099-01-01T00:00:00Z", pointers, {});
    files["https://lists.test/eu/empty.xml"] =
        signed_list(KeyKind::Rsa, kLotlType, "EU", 300, "2099-01-01T00:00:00Z", {pointers[4]}, {});
  }
};

const World& world() {
  static const World w;
  return w;
}

struct ImportRun {
  std::vector<std::string> fetched;
  std::vector<std::string> progress;
  int cancel_after = -1;  // the cancel query answers true from this call on
  int cancel_calls = 0;
  std::map<std::string, std::string> extra;

  std::expected<tl::Import, std::string> go(const tl::Options& o) {
    return tl::import_eu(
        o,
        [&](const std::string& a) -> std::expected<Bytes, std::string> {
          fetched.push_back(a);
          if (const auto e = extra.find(a); e != extra.end()) return Bytes(e->second.begin(), e->second.end());
          const auto f = world().files.find(a);
          if (f == world().files.end()) return std::unexpected(a + ": not found");
          return Bytes(f->second.begin(), f->second.end());
        },
        [&](std::size_t done, std::size_t total, const std::string& text) {
          progress.push_back(std::to_string(done) + "/" + std::to_string(total) + " " + text);
        },
        [&] { return cancel_after >= 0 && cancel_calls++ >= cancel_after; });
  }
};

tl::Options at(const std::string& url) {
  tl::Options o;
  o.lotl_url = url;
  return o;
}

TEST(TrustListImport, AcceptsListsSignedAsTheirPointersSay) {
  ImportRun run;
  const auto r = run.go(at(kBase));
  ASSERT_TRUE(r.has_value()) << r.error();
  EXPECT_TRUE(r->first_use);
  EXPECT_EQ(r->location, kBase);
  EXPECT_EQ(r->sequence, 300u);
  EXPECT_EQ(r->signer.name, name_of(KeyKind::Rsa));
  EXPECT_EQ(r->next_update, "2099-01-01T00:00:00Z");
  EXPECT_EQ(r->signers, (std::vector<Bytes>{der_of(KeyKind::Rsa), der_of(KeyKind::P384)}));

  // The PDF pointer and the pointer to the next list of lists are not followed.
  EXPECT_EQ(run.fetched, (std::vector<std::string>{kBase, "https://lists.test/eu/de.xml", "https://lists.test/eu/fr.xml",
                                                    "https://other.test/at.xml", "https://lists.test/eu/it.xml"}));
  EXPECT_EQ(run.progress, (std::vector<std::string>{"0/1 Downloading the EU List of Trusted Lists",
                                                     "1/5 Checking the trusted list of DE",
                                                     "2/5 Checking the trusted list of FR",
                                                     "3/5 Checking the trusted list of DE",
                                                     "4/5 Checking the trusted list of IT", "5/5 Done"}));
  ASSERT_EQ(r->lists.size(), 4u);
  const auto& de = r->lists[0];
  EXPECT_EQ(de.error, std::nullopt);
  EXPECT_EQ(de.sequence, 11u);
  EXPECT_EQ(de.list_operator, "Operator de");
  EXPECT_EQ(de.problems, (std::vector<std::string>{"the list should have been replaced by 2020-01-01T00:00:00Z"}));
  EXPECT_EQ(de.anchors, 1u);  // the withdrawn CA and the TSA give none
  const auto& fr = r->lists[1];
  EXPECT_EQ(fr.error, std::nullopt);
  EXPECT_TRUE(fr.problems.empty());
  EXPECT_EQ(fr.anchors, 1u);  // CA one was counted for DE
  const auto& atl = r->lists[2];
  EXPECT_EQ(atl.error, "the list is for territory AT, not DE");
  EXPECT_EQ(atl.anchors, 0u);
  EXPECT_EQ(atl.sequence, 3u);
  const auto& it = r->lists[3];
  EXPECT_EQ(it.error, "signed by \u201c" + name_of(KeyKind::P384) +
                          "\u201d, which the List of Trusted Lists does not name as a signer of this list");
  EXPECT_EQ(it.anchors, 0u);

  ASSERT_EQ(r->anchors.size(), 2u);
  const auto& w = world();
  EXPECT_EQ(r->anchors[0].der, w.ca1);
  EXPECT_EQ(r->anchors[0].subject, "CA one");
  EXPECT_EQ(r->anchors[0].territory, "de");
  EXPECT_EQ(r->anchors[0].provider, "Provider de");
  EXPECT_EQ(r->anchors[0].service, "DE CA");
  EXPECT_EQ(r->anchors[0].service_type, kCaQc);
  EXPECT_EQ(r->anchors[0].status_since, "2025-06-01T00:00:00Z");
  EXPECT_EQ(r->anchors[1].der, w.ca3);
  EXPECT_EQ(r->anchors[1].service, "FR CA 2");
}

TEST(TrustListImport, TimestampingAddsTheTsa) {
  ImportRun run;
  auto o = at(kBase);
  o.include_timestamping = true;
  const auto r = run.go(o);
  ASSERT_TRUE(r.has_value()) << r.error();
  EXPECT_EQ(r->lists[0].anchors, 2u);
  ASSERT_EQ(r->anchors.size(), 3u);
  EXPECT_EQ(r->anchors[1].der, world().tsa);
  EXPECT_EQ(r->anchors[1].service_type, kTsa);
}

TEST(TrustListImport, NoFollowedPointerGoesStraightToDone) {
  ImportRun run;
  const auto r = run.go(at("https://lists.test/eu/empty.xml"));
  ASSERT_TRUE(r.has_value()) << r.error();
  EXPECT_TRUE(r->lists.empty());
  EXPECT_TRUE(r->anchors.empty());
  EXPECT_EQ(run.progress, (std::vector<std::string>{"0/1 Downloading the EU List of Trusted Lists", "1/1 Done"}));
}

TEST(TrustListImport, CancelEndsBeforeTheNextList) {
  ImportRun run;
  run.cancel_after = 2;  // the third list is being fetched when the user cancels
  const auto r = run.go(at(kBase));
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error(), "Cancelled.");
  EXPECT_EQ(run.fetched.size(), 3u);
}

struct LotlCase {
  std::string name;
  std::string url;
  std::vector<KeyKind> signers;
  std::optional<std::uint64_t> previous;
  std::string error;  // empty: accepted
  bool first_use = false;
  std::size_t anchors = 2;  // the relative pointers of the http list lead where nothing is served
};

void PrintTo(const LotlCase& c, std::ostream* os) { *os << c.name; }

class TrustListLotl : public testing::TestWithParam<LotlCase> {};

TEST_P(TrustListLotl, AcceptsOrRefuses) {
  const auto& c = GetParam();
  ImportRun run;
  auto& tampered = run.extra["https://lists.test/eu/tampered.xml"];
  tampered = world().files.at(kBase);
  tampered.replace(tampered.find("Provider EU"), 11, "Provider XX");
  run.extra["https://lists.test/eu/national.xml"] = world().files.at("https://lists.test/eu/fr.xml");
  run.extra["http://lists.test/eu/lotl.xml"] = world().files.at(kBase);
  auto o = at(c.url);
  for (KeyKind k : c.signers) o.signers.push_back(der_of(k));
  o.previous_sequence = c.previous;
  const auto r = run.go(o);
  if (c.error.empty()) {
    ASSERT_TRUE(r.has_value()) << r.error();
    EXPECT_EQ(r->first_use, c.first_use);
    EXPECT_EQ(r->anchors.size(), c.anchors);
  } else {
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error(), c.error);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Table, TrustListLotl,
    testing::Values(
        LotlCase{"Pinned", kBase, {KeyKind::P384, KeyKind::Rsa}, std::nullopt, "", false},
        LotlCase{"AnotherSigner", kBase, {KeyKind::P256}, std::nullopt,
                 "The List of Trusted Lists is signed by \u201c" + name_of(KeyKind::Rsa) +
                     "\u201d, which is not one of the certificates allowed to sign it."},
        LotlCase{"Older", kBase, {}, 301,
                 "The downloaded List of Trusted Lists (sequence 300) is older than the one imported before "
                 "(sequence 301)."},
        LotlCase{"EqualSequence", kBase, {}, 300, "", true},
        LotlCase{"FirstUseOverHttp", "http://lists.test/eu/lotl.xml", {}, std::nullopt,
                 "A List of Trusted Lists can be accepted on first use only over https or from a local file; "
                 "choose its signers' certificates file first."},
        LotlCase{"PinnedOverHttp", "http://lists.test/eu/lotl.xml", {KeyKind::Rsa}, std::nullopt, "", false, 0},
        LotlCase{"NotAListOfLists", "https://lists.test/eu/national.xml", {}, std::nullopt,
                 "The downloaded file is not a list of trusted lists."},
        LotlCase{"Changed", "https://lists.test/eu/tampered.xml", {}, std::nullopt,
                 "The List of Trusted Lists could not be verified: the list has been changed since it was signed"},
        LotlCase{"Unreachable", "https://lists.test/none.xml", {}, std::nullopt,
                 "https://lists.test/none.xml: not found"}),
    [](const auto& info) { return info.param.name; });

TEST(TrustListImport, ReadSignedNamesEachStage) {
  EXPECT_EQ(tl::read_signed(st::bytes("<a>")).error().substr(0, 5), "XML: ");
  EXPECT_EQ(tl::read_signed(st::bytes("<a/>")).error(), "this is not an ETSI trusted list");
  const auto ok = tl::read_signed(st::bytes(world().files.at("https://other.test/at.xml")));
  ASSERT_TRUE(ok.has_value()) << ok.error();
  EXPECT_EQ(ok->list.territory, "AT");
  EXPECT_EQ(ok->signature.signer.der, der_of(KeyKind::P256));
}

struct UrlCase {
  std::string base, location, want;
};

class TrustListResolve : public testing::TestWithParam<UrlCase> {};

TEST_P(TrustListResolve, Resolves) {
  EXPECT_EQ(tl::resolve_url(GetParam().base, GetParam().location), GetParam().want);
}

INSTANTIATE_TEST_SUITE_P(
    Table, TrustListResolve,
    testing::Values(UrlCase{"https://h/eu/lotl.xml", "./AT.xml", "https://h/eu/AT.xml"},
                    UrlCase{"https://h/eu/lotl.xml", "././AT.xml", "https://h/eu/AT.xml"},
                    UrlCase{"https://h/eu/lotl.xml", "https://x/AT.xml", "https://x/AT.xml"},
                    UrlCase{"https://h/eu/lotl.xml", "../AT.xml", "https://h/eu/../AT.xml"},
                    UrlCase{"https://h/eu/lotl.xml", "/AT.xml", "https://h/eu//AT.xml"},
                    UrlCase{"lotl.xml", "./AT.xml", "./AT.xml"},
                    UrlCase{"file:///tmp/l/lotl.xml", "AT.xml", "file:///tmp/l/AT.xml"}));

struct TimeCase {
  std::string text;
  std::optional<std::int64_t> seconds;
};

class TrustListTime : public testing::TestWithParam<TimeCase> {};

TEST_P(TrustListTime, Reads) { EXPECT_EQ(tl::rfc3339_seconds(GetParam().text), GetParam().seconds) << GetParam().text; }

INSTANTIATE_TEST_SUITE_P(Table, TrustListTime,
                         testing::Values(TimeCase{"1970-01-01T00:00:00Z", 0},
                                         TimeCase{"2020-02-29T12:00:00.5+02:00", 1582970400},
                                         TimeCase{"2000-03-01t00:00:00z", 951868800},
                                         TimeCase{"2021-02-29T00:00:00Z", std::nullopt},
                                         TimeCase{"2020-01-01T00:00:00", std::nullopt},
                                         TimeCase{"2020-01-01 00:00:00Z", std::nullopt},
                                         TimeCase{"2020-01-01T00:00:00Zx", std::nullopt},
                                         TimeCase{"next year", std::nullopt}));

struct FetchCase {
  std::string name;
  std::string address;  // {dir} is the test's folder
  std::string error;    // empty: the file's bytes
};

void PrintTo(const FetchCase& c, std::ostream* os) { *os << c.name; }

class TrustListFetch : public testing::TestWithParam<FetchCase> {};

std::string replace_dir(std::string s, const std::string& dir) {
  for (auto at = s.find("{dir}"); at != std::string::npos; at = s.find("{dir}")) s.replace(at, 5, dir);
  return s;
}

TEST_P(TrustListFetch, ReadsOrRefuses) {
  const auto dir = st::pki().dir / "fetch";
  std::filesystem::create_directories(dir);
  st::write_bytes(dir / "small.xml", st::bytes("<list/>"));
  {
    // Sparse: one byte past the cap costs no disk.
    std::ofstream(dir / "big.xml").close();
    ASSERT_EQ(::truncate((dir / "big.xml").c_str(), static_cast<off_t>(tl::kMaxListBytes + 1)), 0);
  }
  if (!std::filesystem::exists(dir / "fifo")) {
    ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);
  }
  const std::string address = replace_dir(GetParam().address, dir.string());
  const auto r = tl::fetch_url(address);
  if (GetParam().error.empty()) {
    ASSERT_TRUE(r.has_value()) << r.error();
    EXPECT_EQ(std::string(r->begin(), r->end()), "<list/>");
  } else {
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error(), replace_dir(GetParam().error, dir.string()));
  }
}

INSTANTIATE_TEST_SUITE_P(
    Table, TrustListFetch,
    testing::Values(FetchCase{"File", "file://{dir}/small.xml", ""},
                    FetchCase{"Ftp", "ftp://lists.test/lotl.xml", "ftp://lists.test/lotl.xml: unsupported address"},
                    FetchCase{"Short", "http:/", "http:/: unsupported address"},
                    FetchCase{"UpperScheme", "FILE://{dir}/small.xml", "FILE://{dir}/small.xml: unsupported address"},
                    FetchCase{"TooLarge", "file://{dir}/big.xml", "file://{dir}/big.xml is too large"},
                    FetchCase{"Missing", "file://{dir}/none.xml", "file://{dir}/none.xml: No such file or directory"},
                    FetchCase{"DevZero", "file:///dev/zero", "file:///dev/zero: not a regular file"},
                    FetchCase{"Fifo", "file://{dir}/fifo", "file://{dir}/fifo: not a regular file"}),
    [](const auto& info) { return info.param.name; });

TEST(TrustListFetchHttp, GetsTheBodyOrTheStatus) {
  st::HttpServer server([](const st::HttpSeen& seen) {
    st::HttpReply reply;
    if (seen.path == "/lotl.xml") {
      reply.body = st::bytes("<list/>");
    } else {
      reply.status = 404;
    }
    return reply;
  });
  const auto ok = tl::fetch_url(server.url("/lotl.xml"));
  ASSERT_TRUE(ok.has_value()) << ok.error();
  EXPECT_EQ(std::string(ok->begin(), ok->end()), "<list/>");
  const auto missing = tl::fetch_url(server.url("/none.xml"));
  ASSERT_FALSE(missing.has_value());
  EXPECT_EQ(missing.error(), server.url("/none.xml") + ": the server answered with HTTP status 404");
}

TEST(TrustListImport, CancelStopsADownloadUnderWay) {
  const auto& w = world();
  const Bytes national = der_of(KeyKind::P256);
  std::vector<Ptr> pointers;
  for (const char* name : {"de", "fr", "stall", "it", "five"}) pointers.push_back({std::string("./") + name + ".xml", "DE", {national}});
  const std::string lotl = signed_list(KeyKind::Rsa, kLotlType, "EU", 301, "2099-01-01T00:00:00Z", pointers, {});
  std::atomic<bool> cancel{false};
  st::HttpServer server([&](const st::HttpSeen& seen) {
    st::HttpReply reply;
    if (seen.path == "/eu/lotl.xml") {
      reply.body = st::bytes(lotl);
    } else if (seen.path == "/eu/stall.xml") {
      cancel = true;  // the user cancels while this one is on its way
      reply.silent = true;
    } else if (const auto f = w.files.find("https://lists.test" + seen.path); f != w.files.end()) {
      reply.body = st::bytes(f->second);
    } else {
      reply.status = 404;
    }
    return reply;
  });
  tl::Options o = at(server.url("/eu/lotl.xml"));
  o.signers = {der_of(KeyKind::Rsa)};
  const tl::CancelQuery cancelled = [&] { return cancel.load(); };
  const auto started = std::chrono::steady_clock::now();
  const auto r = tl::import_eu(
      o, [&](const std::string& a) { return tl::fetch_url(a, tl::FetchOptions{cancelled, {}}); },
      [](std::size_t, std::size_t, const std::string&) {}, cancelled);
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error(), "Cancelled.");
  // A hang bound far below the 90 s a download may take.
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(30));
  std::vector<std::string> paths;
  for (const auto& s : server.seen()) paths.push_back(s.path);
  EXPECT_EQ(paths, (std::vector<std::string>{"/eu/lotl.xml", "/eu/de.xml", "/eu/fr.xml", "/eu/stall.xml"}));
}

TEST(TrustListImport, ANetworkListMayNotPointAtFiles) {
  const Bytes national = der_of(KeyKind::P256);
  ImportRun run;
  run.extra["https://lists.test/eu/files.xml"] = signed_list(
      KeyKind::Rsa, kLotlType, "EU", 300, "2099-01-01T00:00:00Z",
      {{"file:///etc/hostname", "DE", {national}}, {"./fr.xml", "FR", {national}}}, {});
  const auto r = run.go(at("https://lists.test/eu/files.xml"));
  ASSERT_TRUE(r.has_value()) << r.error();
  ASSERT_EQ(r->lists.size(), 2u);
  EXPECT_EQ(r->lists[0].error, "file:///etc/hostname: unsupported address");
  EXPECT_EQ(r->lists[1].error, std::nullopt);
  EXPECT_EQ(run.fetched, (std::vector<std::string>{"https://lists.test/eu/files.xml", "https://lists.test/eu/fr.xml"}));
}

// `openssl s_server -WWW` serving a folder over TLS on a free loopback port, with a server
// certificate for 127.0.0.1 issued by a CA of its own; stopped by its pid.
struct TlsFolderServer {
  std::filesystem::path dir;
  int port = 0;
  pid_t pid = 0;

  explicit TlsFolderServer(const std::filesystem::path& folder) : dir(folder) {
    std::filesystem::create_directories(dir);
    const auto made = st::sh(
        "cd " + st::quoted(dir) +
        " && openssl req -x509 -newkey rsa:2048 -nodes -keyout ca.key -out ca.pem -days 2 -subj '/CN=Lists Test CA' "
        "2>&1 && openssl req -newkey rsa:2048 -nodes -keyout tls.key -out tls.csr -subj '/CN=127.0.0.1' 2>&1 && "
        "printf 'subjectAltName=IP:127.0.0.1\\nextendedKeyUsage=serverAuth\\n' > tls.ext && "
        "openssl x509 -req -in tls.csr -CA ca.pem -CAkey ca.key -CAcreateserial -days 2 -extfile tls.ext -out tls.pem 2>&1");
    EXPECT_EQ(made.status, 0) << made.output;
    port = st::free_port();
    const auto started = st::sh("cd " + st::quoted(dir) + " && { openssl s_server -quiet -WWW -accept 127.0.0.1:" +
                                std::to_string(port) + " -cert tls.pem -key tls.key >/dev/null 2>&1 & echo $!; }");
    pid = static_cast<pid_t>(std::atoi(started.output.c_str()));
    EXPECT_GT(pid, 0) << started.output;
  }
  ~TlsFolderServer() {
    if (pid > 0) kill(pid, SIGTERM);
  }
  // Whether it accepts connections; waits at most about 10 s (a hang bound).
  bool up() const {
    for (int i = 0; i < 200; ++i) {
      const int fd = socket(AF_INET, SOCK_STREAM, 0);
      sockaddr_in a{};
      a.sin_family = AF_INET;
      a.sin_port = htons(static_cast<std::uint16_t>(port));
      a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
      const bool ok = connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
      close(fd);
      if (ok) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
  }
  std::string url(const std::string& path) const { return "https://127.0.0.1:" + std::to_string(port) + path; }
};

// Decision: with no signers known, a list of lists fetched over https (the server checked
// against the authorities given) is accepted on first use, and its pointers are followed there.
TEST(TrustListImport, FirstUseOverHttpsIsAccepted) {
  const auto& w = world();
  TlsFolderServer server(st::pki().dir / "https-lists");
  const Bytes national = der_of(KeyKind::P256);
  st::write_bytes(server.dir / "lotl.xml",
                  st::bytes(signed_list(KeyKind::Rsa, kLotlType, "EU", 302, "2099-01-01T00:00:00Z",
                                        {{"./de.xml", "DE", {national}}}, {})));
  st::write_bytes(server.dir / "de.xml", st::bytes(w.files.at("https://lists.test/eu/de.xml")));
  ASSERT_TRUE(server.up());
  const tl::FetchOptions trusting{{}, (server.dir / "ca.pem").string()};
  std::vector<std::string> fetched;
  const auto r = tl::import_eu(
      at(server.url("/lotl.xml")),
      [&](const std::string& a) {
        fetched.push_back(a);
        return tl::fetch_url(a, trusting);
      },
      [](std::size_t, std::size_t, const std::string&) {}, [] { return false; });
  ASSERT_TRUE(r.has_value()) << r.error();
  EXPECT_TRUE(r->first_use);
  EXPECT_EQ(r->location, server.url("/lotl.xml"));
  EXPECT_EQ(r->sequence, 302u);
  EXPECT_EQ(r->signer.name, name_of(KeyKind::Rsa));
  ASSERT_EQ(r->lists.size(), 1u);
  EXPECT_EQ(r->lists[0].error, std::nullopt);
  ASSERT_EQ(r->anchors.size(), 1u);
  EXPECT_EQ(r->anchors[0].der, w.ca1);
  EXPECT_EQ(fetched, (std::vector<std::string>{server.url("/lotl.xml"), server.url("/de.xml")}));
  // The same server is refused when checked against the system's authorities.
  const auto untrusted = tl::fetch_url(server.url("/lotl.xml"));
  ASSERT_FALSE(untrusted.has_value());
  EXPECT_NE(untrusted.error().find("certificate"), std::string::npos) << untrusted.error();
}

}  // namespace trustlist_import_test
