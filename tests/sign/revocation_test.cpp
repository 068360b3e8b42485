// Revocation of a chain judged from canned OCSP responses and CRLs made by openssl ca and
// openssl ocsp, and fetched from a live `openssl ocsp` responder and the test's HTTP server.

#include <gtest/gtest.h>

#include <openssl/bio.h>
#include <openssl/cms.h>
#include <openssl/objects.h>
#include <openssl/pem.h>

#include <signal.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "http_server.h"
#include "sign/certs/certs.h"
#include "sign/verify/revocation.h"
#include "sign/verify/verify.h"
#include "sign_fixture.h"

namespace revocation_test {

namespace st = quorsel_sign::testing;
namespace rv = quorsel_sign::revocation;
namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;
using quorsel_sign::Certificate;
using Kind = rv::Status::Kind;
using namespace std::chrono_literals;

// Set while a test wants the /dead/ responders to take requests and never answer.
std::atomic<bool> g_dead_silent{false};

const char* kScript = R"(set -e
mkdir -p newcerts; : > index.txt; echo 1000 > serial; echo 1000 > crlnumber
MANY=''
for i in 0 1 2 3 4 5 6 7 8 9; do MANY="$MANY${MANY:+,}OCSP;URI:http://127.0.0.1:$HTTP/dead/$i"; done
cat > ca.cnf <<CNF
[ ca ]
default_ca = CA_default
[ CA_default ]
dir = .
database = ./index.txt
new_certs_dir = ./newcerts
certificate = ./root.pem
private_key = ./root.key
serial = ./serial
crlnumber = ./crlnumber
default_md = sha256
policy = policy_any
unique_subject = no
default_days = 365
default_crl_days = 7
[ policy_any ]
commonName = supplied
[ leaf ]
basicConstraints = CA:FALSE
keyUsage = critical,digitalSignature,nonRepudiation
authorityInfoAccess = OCSP;URI:http://127.0.0.1:$OCSP/
crlDistributionPoints = URI:http://127.0.0.1:$HTTP/ca.crl
[ many ]
basicConstraints = CA:FALSE
keyUsage = critical,digitalSignature
authorityInfoAccess = $MANY
[ fileaia ]
basicConstraints = CA:FALSE
keyUsage = critical,digitalSignature
authorityInfoAccess = OCSP;URI:file://$PWD/fileaia-good.der
[ responder ]
basicConstraints = CA:FALSE
keyUsage = critical,digitalSignature
extendedKeyUsage = OCSPSigning
[ noeku ]
basicConstraints = CA:FALSE
keyUsage = critical,digitalSignature
[ crl_idp ]
issuingDistributionPoint = critical,@idp
[ idp ]
fullname = URI:http://127.0.0.1:$HTTP/ca.crl
[ crl_other_idp ]
issuingDistributionPoint = critical,@other_idp
[ other_idp ]
fullname = URI:http://127.0.0.1:$HTTP/elsewhere.crl
[ crl_part ]
issuingDistributionPoint = critical,@idp_part
[ idp_part ]
fullname = URI:http://127.0.0.1:$HTTP/ca.crl
onlysomereasons = keyCompromise
CNF
sed -n '/^\[ leaf \]/,/^\[ many \]/p' ca.cnf | sed '1d;$d' > leaf.ext
openssl req -x509 -newkey rsa:2048 -nodes -keyout root.key -out root.pem -days 3650 -subj '/CN=Revocation Root' -addext basicConstraints=critical,CA:TRUE -addext keyUsage=critical,keyCertSign,cRLSign 2>/dev/null
issue() {
  openssl req -new -newkey rsa:2048 -nodes -keyout "$1.key" -subj "/CN=$1" -out "$1.csr" 2>/dev/null
  openssl ca -batch -config ca.cnf -extensions "$2" -notext -in "$1.csr" -out "$1.pem" 2>/dev/null
}
issue good leaf
issue revoked leaf
issue many many
issue fileaia fileaia
issue responder responder
issue noeku noeku
# Issued by the root but never entered in its database: the responder does not know it.
openssl req -new -newkey rsa:2048 -nodes -keyout stranger.key -subj '/CN=stranger' -out stranger.csr 2>/dev/null
openssl x509 -req -in stranger.csr -CA root.pem -CAkey root.key -set_serial 0x7777 -days 365 -extfile leaf.ext -out stranger.pem 2>/dev/null
# A responder certificate from another root.
openssl req -x509 -newkey rsa:2048 -nodes -keyout other.key -out other.pem -days 365 -subj '/CN=Other Responder' -addext extendedKeyUsage=OCSPSigning 2>/dev/null
# Signs like a CA but has extensions without basicConstraints: never an issuer in a chain.
openssl req -new -newkey rsa:2048 -nodes -keyout nobc.key -subj '/CN=No Basic Constraints' -out nobc.csr 2>/dev/null
printf 'keyUsage=critical,keyCertSign,cRLSign\n' > nobc.ext
openssl x509 -req -in nobc.csr -CA root.pem -CAkey root.key -set_serial 0x8888 -days 365 -extfile nobc.ext -out nobc.pem 2>/dev/null
openssl req -new -newkey rsa:2048 -nodes -keyout under.key -subj '/CN=under' -out under.csr 2>/dev/null
openssl x509 -req -in under.csr -CA nobc.pem -CAkey nobc.key -set_serial 0x9999 -days 365 -extfile leaf.ext -out under.pem 2>/dev/null
cp index.txt index-before.txt
openssl ca -config ca.cnf -revoke revoked.pem -crl_reason keyCompromise 2>/dev/null
for c in ca:'' idp:'-crlexts crl_idp' otheridp:'-crlexts crl_other_idp' part:'-crlexts crl_part'; do
  openssl ca -config ca.cnf -gencrl ${c#*:} -out "${c%%:*}.crl.pem" 2>/dev/null
  openssl crl -in "${c%%:*}.crl.pem" -outform DER -out "${c%%:*}.crl"
done
# The same revocation in a CRL of another issuer (the other root), never to be believed.
sed -e 's#= ./root.pem#= ./other.pem#' -e 's#= ./root.key#= ./other.key#' -e 's#= ./index.txt#= ./index-other.txt#' \
  -e 's#= ./crlnumber#= ./crlnumber-other#' ca.cnf > other.cnf
cp index.txt index-other.txt; echo 1000 > crlnumber-other
openssl ca -config other.cnf -gencrl -out othercrl.crl.pem 2>/dev/null
openssl crl -in othercrl.crl.pem -outform DER -out othercrl.crl
printf 'signed by a revocable leaf\n' > data.bin
for s in good revoked many root; do
  openssl cms -sign -binary -in data.bin -signer "$s.pem" -inkey "$s.key" -outform DER -out "$s.p7s"
done
openssl cms -sign -binary -in data.bin -signer under.pem -inkey under.key -certfile nobc.pem -outform DER -out under.p7s
)";

struct Fixture {
  fs::path dir;
  int ocsp_port = 0;
  std::unique_ptr<st::HttpServer> http;
  fs::path at(const std::string& n) const { return dir / n; }
};

// OCSP responses made by openssl for one certificate: `extra` are further options of the
// responder (-ndays, -resp_key_id ...).
Bytes canned(const Fixture& f, const std::string& cert, const std::string& index, const std::string& signer,
             const std::string& extra) {
  static int counter = 0;
  const std::string out = "canned-" + std::to_string(++counter) + ".der";
  const auto r = st::sh("cd " + st::quoted(f.dir) + " && openssl ocsp -issuer root.pem -cert " + cert +
                        ".pem -no_nonce -reqout " + out + ".req >/dev/null && openssl ocsp -index " + index +
                        " -rsigner " + signer + ".pem -rkey " + signer + ".key -CA root.pem -reqin " + out +
                        ".req -respout " + out + " " + extra + " >/dev/null");
  if (r.status != 0) {
    ADD_FAILURE() << r.output;
    return {};
  }
  return st::read_bytes(f.at(out));
}

const Fixture& fixture() {
  static const Fixture* made = [] {
    auto* f = new Fixture;
    char tmpl[] = "/tmp/tirven-revocation-XXXXXX";
    if (!mkdtemp(tmpl)) std::abort();
    f->dir = tmpl;
    const fs::path dir = f->dir;
    // Files of the folder by name; anything else is missing.
    f->http = std::make_unique<st::HttpServer>([dir](const st::HttpSeen& r) {
      st::HttpReply a;
      const std::string name = r.path.substr(1);
      std::error_code ec;
      if (g_dead_silent && r.path.starts_with("/dead/")) {
        a.silent = true;
      } else if (name.find('/') == std::string::npos && !name.empty() && fs::is_regular_file(dir / name, ec)) {
        a.body = st::read_bytes(dir / name);
      } else {
        a.status = 404;
      }
      return a;
    });
    f->ocsp_port = st::free_port();
    std::ofstream(dir / "make.sh") << kScript;
    const auto r = st::sh("cd " + st::quoted(dir) + " && HTTP=" + std::to_string(f->http->port()) +
                          " OCSP=" + std::to_string(f->ocsp_port) + " bash make.sh");
    if (r.status != 0) {
      std::fprintf(stderr, "revocation PKI: %s\n", r.output.c_str());
      std::abort();
    }
    // The real response that the file:// address of one certificate names.
    st::write_bytes(dir / "fileaia-good.der", canned(*f, "fileaia", "index.txt", "responder", "-ndays 1"));
    if (!std::getenv("TIRVEN_SIGN_KEEP")) {
      static const fs::path keep = dir;
      std::atexit([] {
        std::error_code ec;
        fs::remove_all(keep, ec);
      });
    }
    return f;
  }();
  return *made;
}

Certificate cert(const std::string& name) {
  const auto certs = quorsel_sign::certificates_in(st::read_bytes(fixture().at(name + ".pem")));
  EXPECT_EQ(certs.size(), 1u) << name;
  return certs.empty() ? Certificate{} : certs[0];
}

quorsel_sign::TrustStore root_store() {
  quorsel_sign::TrustStore s;
  s.add_file(st::read_bytes(fixture().at("root.pem")));
  return s;
}

struct Row {
  const char* label;
  const char* cert;
  std::vector<std::function<Bytes()>> ocsp;
  std::vector<const char*> crls;  // files of the folder
  std::time_t shift;              // the validation time from now
  Kind kind;
  const char* source;             // Good and Revoked
  std::string_view message;       // Unknown
};

void PrintTo(const Row& r, std::ostream* os) { *os << r.label; }

std::function<Bytes()> response(const char* cert, const char* index, const char* signer, const char* extra) {
  return [=] { return canned(fixture(), cert, index, signer, extra); };
}

constexpr std::time_t kDay = 86400;

TEST(Revocation, CannedAnswersAreJudgedAtTheValidationTime) {
  const Row rows[] = {
      {"good", "good", {response("good", "index.txt", "responder", "-ndays 1")}, {}, 0, Kind::Good, "OCSP", ""},
      {"revoked", "revoked", {response("revoked", "index.txt", "responder", "-ndays 1")}, {}, 0, Kind::Revoked, "OCSP", ""},
      {"unknown to the responder", "stranger", {response("stranger", "index.txt", "responder", "-ndays 1")}, {}, 0,
       Kind::Unknown, "", rv::kResponderUnknown},
      {"signed by the issuer itself", "good", {response("good", "index.txt", "root", "-ndays 1")}, {}, 0, Kind::Good,
       "OCSP", ""},
      {"responder named by key", "good", {response("good", "index.txt", "responder", "-ndays 1 -resp_key_id")}, {}, 0,
       Kind::Good, "OCSP", ""},
      {"stale", "good", {response("good", "index.txt", "responder", "-ndays 1")}, {}, 3 * kDay, Kind::Unknown, "",
       rv::kNoInformation},
      {"stale without nextUpdate", "good", {response("good", "index.txt", "responder", "")}, {}, 2 * kDay,
       Kind::Unknown, "", rv::kNoInformation},
      {"fresh without nextUpdate", "good", {response("good", "index.txt", "responder", "")}, {}, kDay / 2, Kind::Good,
       "OCSP", ""},
      {"good produced a day after the signature's timestamp", "good",
       {response("good", "index.txt", "responder", "-ndays 1")}, {}, -kDay, Kind::Good, "OCSP", ""},
      {"wrong signer", "good", {response("good", "index.txt", "other", "-ndays 1")}, {}, 0, Kind::Unknown, "",
       rv::kNoInformation},
      {"delegated without OCSPSigning", "good", {response("good", "index.txt", "noeku", "-ndays 1")}, {}, 0,
       Kind::Unknown, "", rv::kNoInformation},
      {"OCSP good, CRL revoked", "revoked", {response("revoked", "index-before.txt", "responder", "-ndays 1")},
       {"ca.crl"}, 0, Kind::Revoked, "CRL", ""},
      {"OCSP good alone", "revoked", {response("revoked", "index-before.txt", "responder", "-ndays 1")}, {}, 0,
       Kind::Good, "OCSP", ""},
      {"CRL good", "good", {}, {"ca.crl"}, 0, Kind::Good, "CRL", ""},
      {"CRL stale", "good", {}, {"ca.crl"}, 10 * kDay, Kind::Unknown, "", rv::kNoInformation},
      {"CRL revoked", "revoked", {}, {"ca.crl"}, 0, Kind::Revoked, "CRL", ""},
      {"CRL revoked, read long after its nextUpdate", "revoked", {}, {"ca.crl"}, 30 * kDay, Kind::Revoked, "CRL", ""},
      {"revoked after the validation time", "revoked", {}, {"ca.crl"}, -kDay, Kind::Unknown, "", rv::kNoInformation},
      {"CRL whose distribution point is the certificate's", "revoked", {}, {"idp.crl"}, 0, Kind::Revoked, "CRL", ""},
      {"CRL for another distribution point", "revoked", {}, {"otheridp.crl"}, 0, Kind::Unknown, "", rv::kNoInformation},
      {"partitioned CRL", "revoked", {}, {"part.crl"}, 0, Kind::Unknown, "", rv::kNoInformation},
      {"CRL of another issuer", "revoked", {}, {"othercrl.crl"}, 0, Kind::Unknown, "", rv::kNoInformation},
      {"CRL of another issuer beside the right one", "good", {}, {"othercrl.crl", "ca.crl"}, 0, Kind::Good, "CRL", ""},
      {"another certificate's response", "good", {response("revoked", "index.txt", "responder", "-ndays 1")}, {}, 0,
       Kind::Unknown, "", rv::kNoInformation},
  };
  const Certificate root = cert("root");
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    rv::RevocationData data;
    for (const auto& make : row.ocsp) data.ocsp.push_back(make());
    for (const char* c : row.crls) data.crls.push_back(st::read_bytes(fixture().at(c)));
    const rv::Status s = rv::status(cert(row.cert), root, data, std::time(nullptr) + row.shift);
    EXPECT_EQ(s.kind, row.kind) << s.message;
    if (row.kind == Kind::Unknown) {
      EXPECT_EQ(s.message, row.message);
    } else {
      EXPECT_EQ(s.source, row.source);
      EXPECT_EQ(s.time.size(), 20u) << s.time;
    }
  }
}

TEST(Revocation, ChainsAndLines) {
  const auto good = st::read_bytes(fixture().at("good.p7s"));
  // No anchor: the chain stops at the signer, whose issuer is nowhere.
  const auto alone = rv::check_signature(good, {}, {}, std::time(nullptr));
  ASSERT_TRUE(alone);
  ASSERT_EQ(alone->size(), 1u);
  EXPECT_EQ((*alone)[0].name, "good");
  EXPECT_EQ((*alone)[0].status.message, rv::kNoIssuer);
  // A self-signed signer has no line at all.
  const auto self = rv::check_signature(st::read_bytes(fixture().at("root.p7s")), {}, root_store(), std::time(nullptr));
  ASSERT_TRUE(self);
  EXPECT_TRUE(self->empty());
  // An issuer whose signature fits but that has extensions without basicConstraints is not
  // taken: the chain stops at the signer.
  const auto under = rv::chain(st::read_bytes(fixture().at("under.p7s")), {}, root_store());
  ASSERT_TRUE(under);
  EXPECT_EQ(under->size(), 1u);
  EXPECT_TRUE(quorsel_sign::cert_signed_by(cert("under"), cert("nobc")));
  const auto chain = rv::chain(good, {}, root_store());
  ASSERT_TRUE(chain);
  ASSERT_EQ(chain->size(), 2u);
  EXPECT_EQ((*chain)[1], cert("root"));
  EXPECT_FALSE(rv::chain(Bytes{0x30, 0x00}, {}, root_store()));
  // Extra data joins without duplicates.
  rv::RevocationData a{{Bytes{1}}, {Bytes{2}}, {Bytes{3}}};
  a.extend(rv::RevocationData{{Bytes{1}, Bytes{4}}, {Bytes{2}}, {Bytes{5}, Bytes{3}}});
  EXPECT_EQ(a, (rv::RevocationData{{Bytes{1}, Bytes{4}}, {Bytes{2}}, {Bytes{3}, Bytes{5}}}));
  // The signature's own certificates.
  const auto own = rv::embedded(good);
  ASSERT_EQ(own.certs.size(), 1u);
  EXPECT_EQ(own.certs[0], cert("good").der);
  EXPECT_EQ(rv::embedded(Bytes{1, 2, 3}), rv::RevocationData{});
  // An OCSPResponse with status tryLater (3) and no body answers nothing.
  EXPECT_FALSE(rv::check_ocsp(Bytes{0x30, 0x03, 0x0A, 0x01, 0x03}, cert("good"), cert("root"), std::time(nullptr)));
}

// DER of one element: tag, definite length, content.
Bytes tlv(std::uint8_t tag, const Bytes& content) {
  Bytes out{tag};
  const std::size_t n = content.size();
  if (n < 0x80) {
    out.push_back(static_cast<std::uint8_t>(n));
  } else if (n < 0x100) {
    out.insert(out.end(), {0x81, static_cast<std::uint8_t>(n)});
  } else {
    out.insert(out.end(), {0x82, static_cast<std::uint8_t>(n >> 8), static_cast<std::uint8_t>(n)});
  }
  out.insert(out.end(), content.begin(), content.end());
  return out;
}

Bytes joined(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

// A detached signature by "good" whose signed attributes carry the revocation-information
// archival attribute with `value` (DER of its SEQUENCE).
Bytes signed_with_archival(const Bytes& value) {
  const auto& f = fixture();
  BIO* kb = BIO_new_file(f.at("good.key").c_str(), "r");
  BIO* cb = BIO_new_file(f.at("good.pem").c_str(), "r");
  EVP_PKEY* key = kb ? PEM_read_bio_PrivateKey(kb, nullptr, nullptr, nullptr) : nullptr;
  X509* x = cb ? PEM_read_bio_X509(cb, nullptr, nullptr, nullptr) : nullptr;
  BIO_free(kb);
  BIO_free(cb);
  Bytes out;
  const unsigned flags = CMS_BINARY | CMS_DETACHED | CMS_PARTIAL;
  CMS_ContentInfo* cms = key && x ? CMS_sign(nullptr, nullptr, nullptr, nullptr, flags) : nullptr;
  CMS_SignerInfo* si = cms ? CMS_add1_signer(cms, x, key, EVP_sha256(), flags) : nullptr;
  ASN1_OBJECT* archival = OBJ_txt2obj("1.2.840.113583.1.1.8", 1);
  BIO* data = BIO_new_mem_buf("data", 4);
  if (si && archival &&
      CMS_signed_add1_attr_by_OBJ(si, archival, V_ASN1_SEQUENCE, value.data(), static_cast<int>(value.size())) == 1 &&
      CMS_final(cms, data, nullptr, CMS_BINARY | CMS_DETACHED) == 1) {
    unsigned char* der = nullptr;
    const int n = i2d_CMS_ContentInfo(cms, &der);
    if (n > 0) out.assign(der, der + n);
    OPENSSL_free(der);
  }
  BIO_free(data);
  ASN1_OBJECT_free(archival);
  CMS_ContentInfo_free(cms);
  X509_free(x);
  EVP_PKEY_free(key);
  return out;
}

TEST(Revocation, TheArchivalAttributeOfTheSigner) {
  const Bytes crl = st::read_bytes(fixture().at("ca.crl"));
  const Bytes good = canned(fixture(), "good", "index.txt", "responder", "-ndays 1");
  const Bytes other = canned(fixture(), "revoked", "index.txt", "responder", "-ndays 1");
  // [0] one CRL, [1] two OCSP responses, [2] other information that is ignored.
  const Bytes items = joined({tlv(0xA0, tlv(0x30, crl)), tlv(0xA1, tlv(0x30, joined({good, other}))),
                              tlv(0xA2, tlv(0x30, tlv(0x04, Bytes{1, 2, 3})))});
  const Bytes sig = signed_with_archival(tlv(0x30, items));
  ASSERT_FALSE(sig.empty());
  const auto data = rv::embedded(sig);
  EXPECT_EQ(data.crls, std::vector<Bytes>{crl});
  EXPECT_EQ(data.ocsp, (std::vector<Bytes>{good, other}));
  EXPECT_EQ(data.certs.size(), 1u);
  // With nothing else given, the signature's own answer decides.
  const auto lines = rv::check_signature(sig, {}, root_store(), std::time(nullptr));
  ASSERT_TRUE(lines);
  ASSERT_EQ(lines->size(), 1u);
  EXPECT_EQ((*lines)[0].status.kind, Kind::Good);
  EXPECT_EQ((*lines)[0].status.source, "OCSP");
  // Items cut short inside the last one keep the whole ones before it.
  const Bytes cut(items.begin(), items.end() - 3);
  const auto partial = rv::embedded(signed_with_archival(tlv(0x30, cut)));
  EXPECT_EQ(partial.crls, std::vector<Bytes>{crl});
  EXPECT_EQ(partial.ocsp, (std::vector<Bytes>{good, other}));
}

TEST(Revocation, RequestsAndAddresses) {
  const auto q = rv::ocsp_request(cert("good"), cert("root"));
  ASSERT_TRUE(q);
  st::write_bytes(fixture().at("ours.req"), *q);
  const auto text = st::sh("cd " + st::quoted(fixture().dir) + " && openssl ocsp -reqin ours.req -req_text").output;
  EXPECT_NE(text.find("Hash Algorithm: sha1"), std::string::npos) << text;
  EXPECT_EQ(text.find("Nonce"), std::string::npos) << text;
  const auto many = rv::ocsp_urls(cert("many"));
  ASSERT_EQ(many.size(), 10u);
  EXPECT_EQ(many[9], "http://127.0.0.1:" + std::to_string(fixture().http->port()) + "/dead/9");
  EXPECT_EQ(rv::crl_urls(cert("good")),
            std::vector<std::string>{"http://127.0.0.1:" + std::to_string(fixture().http->port()) + "/ca.crl"});
}

// The responder of the certificates' port, answering by `openssl ocsp` on loopback only.
struct Responder {
  st::OcspServer server{fixture().dir,
                        "-index index.txt -rsigner responder.pem -rkey responder.key -CA root.pem -ndays 1",
                        fixture().ocsp_port};
};

TEST(Revocation, ALiveResponderAndTheNetworkRules) {
  const auto& f = fixture();
  rv::FetchLimits limits;
  limits.per_request = 10s;
  {
    Responder responder;
    const struct {
      const char* signature;
      Kind kind;
    } rows[] = {{"good.p7s", Kind::Good}, {"revoked.p7s", Kind::Revoked}};
    for (const auto& row : rows) {
      SCOPED_TRACE(row.signature);
      const auto sig = st::read_bytes(f.at(row.signature));
      const auto data = rv::fetch_for_signature(sig, root_store(), limits);
      ASSERT_TRUE(data) << data.error().message();
      EXPECT_EQ(data->ocsp.size(), 1u);
      EXPECT_EQ(data->certs.size(), 2u);
      const auto lines = rv::check_signature(sig, *data, root_store(), std::time(nullptr));
      ASSERT_TRUE(lines);
      ASSERT_EQ(lines->size(), 1u);
      EXPECT_EQ((*lines)[0].status.kind, row.kind) << (*lines)[0].status.message;
      EXPECT_EQ((*lines)[0].status.source, "OCSP");
    }
    // The responder's unknown is an answer too.
    const auto stranger = rv::fetch(cert("stranger"), cert("root"), limits);
    ASSERT_EQ(stranger.ocsp.size(), 1u);
    EXPECT_EQ(rv::status(cert("stranger"), cert("root"), stranger, std::time(nullptr)).message, rv::kResponderUnknown);
    EXPECT_EQ(responder.server.answered(), 3u);
  }
  // With the responder gone, the distribution point answers.
  const auto by_crl = rv::fetch(cert("revoked"), cert("root"), limits);
  ASSERT_EQ(by_crl.crls.size(), 1u);
  EXPECT_EQ(rv::status(cert("revoked"), cert("root"), by_crl, std::time(nullptr)).source, "CRL");

  // Ten responders that fail: three are asked, and nothing is known.
  const auto before = f.http->seen().size();
  const auto none = rv::fetch(cert("many"), cert("root"), limits);
  EXPECT_EQ(none, rv::RevocationData{});
  const auto seen = f.http->seen();
  ASSERT_EQ(seen.size() - before, rv::kMaxAddresses);
  EXPECT_EQ(seen.back().path, "/dead/2");
  EXPECT_EQ(seen.back().headers.at("content-type"), "application/ocsp-request");
  EXPECT_EQ(rv::status(cert("many"), cert("root"), none, std::time(nullptr)).message, rv::kNoInformation);

  // A file:// responder is never read, though the file holds a real answer.
  const auto file_answer = st::read_bytes(f.at("fileaia-good.der"));
  ASSERT_TRUE(rv::check_ocsp(file_answer, cert("fileaia"), cert("root"), std::time(nullptr)));
  EXPECT_EQ(rv::fetch(cert("fileaia"), cert("root"), limits), rv::RevocationData{});
}

TEST(Revocation, OneSignatureSharesOneTimeBudget) {
  const auto& f = fixture();
  g_dead_silent = true;
  rv::FetchLimits limits;
  limits.per_request = 1s;
  limits.per_signature = 1500ms;
  const auto before = f.http->seen().size();
  const auto data = rv::fetch_for_signature(st::read_bytes(f.at("many.p7s")), root_store(), limits);
  g_dead_silent = false;
  ASSERT_TRUE(data) << data.error().message();
  EXPECT_TRUE(data->ocsp.empty());
  EXPECT_TRUE(data->crls.empty());
  // The first silent responder takes its whole second, the next the half second left; the
  // third is never asked (each would be, three at a time, without the shared budget).
  EXPECT_EQ(f.http->seen().size() - before, 2u);
}

}  // namespace revocation_test
