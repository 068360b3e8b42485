// Verifying CMS signatures made by openssl cms, by our signer and by pdfsig, and checking the
// chains of a throw-away PKI whose certificates break one rule each.

#include <gtest/gtest.h>

#include <algorithm>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <ostream>
#include <string>
#include <vector>

#include "core/document/document.h"
#include "core/signatures/prepare.h"
#include "core/signatures/signatures.h"
#include "pdf_fixture.h"
#include "sign/verify/tsp.h"
#include "sign/verify/verify.h"
#include "cert_fixture.h"
#include "sign_fixture.h"

namespace verify_test {

namespace st = quorsel_sign::testing;
namespace qt = quorsel_core::testing;
namespace sg = quorsel_core::signatures;
namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;
using quorsel_sign::Covered;
using quorsel_sign::TrustStore;
using quorsel_sign::Verification;

void must(const st::Shell& s, const std::string& what) {
  ASSERT_EQ(s.status, 0) << what << ": " << s.output;
}

// A root, an intermediate (path length 0) and leaves that each break one rule, all RSA-2048
// unless named otherwise; a TSA with and one without id-kp-timeStamping.
struct Pki {
  fs::path dir;
  fs::path at(const std::string& name) const { return dir / name; }
  std::string q(const std::string& name) const { return st::quoted(dir / name); }
};

const char* kScript = R"(set -e
ext() { printf '%s\n' "$2" > "$1.ext"; }
ext ca 'basicConstraints=critical,CA:TRUE
keyUsage=critical,keyCertSign,cRLSign'
openssl req -x509 -newkey rsa:2048 -nodes -keyout root.key -out root.pem -days 3650 -subj '/CN=Verify Root' -addext basicConstraints=critical,CA:TRUE -addext keyUsage=critical,keyCertSign,cRLSign 2>/dev/null
issue() { # name issuer keyspec days extensions subject
  openssl req -new -newkey "$3" -nodes -keyout "$1.key" -subj "/CN=$6" -out "$1.csr" 2>/dev/null
  printf '%s\n' "$5" > "$1.ext"
  openssl x509 -req -in "$1.csr" -CA "$2.pem" -CAkey "$2.key" -CAcreateserial -days "$4" -extfile "$1.ext" -out "$1.pem" ${SHA:-} 2>/dev/null
}
LEAF='basicConstraints=CA:FALSE
keyUsage=critical,digitalSignature,nonRepudiation'
issue inter root rsa:2048 3650 'basicConstraints=critical,CA:TRUE,pathlen:0
keyUsage=critical,keyCertSign,cRLSign' 'Verify Intermediate'
issue leaf inter rsa:2048 365 "$LEAF" 'Good Leaf'
issue weak inter rsa:1024 365 "$LEAF" 'Short Key Leaf'
issue ec inter ec:<(openssl ecparam -name prime256v1) 365 "$LEAF" 'EC Leaf'
issue brainpool inter ec:<(openssl ecparam -name brainpoolP256r1) 365 "$LEAF" 'Brainpool Leaf'
issue tls inter rsa:2048 365 "$LEAF
extendedKeyUsage=serverAuth" 'TLS Server'
issue signer_eku inter rsa:2048 365 "$LEAF
extendedKeyUsage=emailProtection" 'Mail Signer'
issue noku inter rsa:2048 365 'basicConstraints=CA:FALSE
keyUsage=critical,keyEncipherment' 'Encipher Only'
issue crit inter rsa:2048 365 "$LEAF
1.2.3.4.5=critical,DER:0500" 'Critical Unknown'
SHA=-sha1 issue sha1 inter rsa:2048 365 "$LEAF" 'SHA-1 Signed Leaf'
issue sub inter rsa:2048 3650 'basicConstraints=critical,CA:TRUE
keyUsage=critical,keyCertSign' 'Sub Intermediate'
issue deep sub rsa:2048 365 "$LEAF" 'Too Deep Leaf'
# Eleven authorities in a line below the root: ten may stand between a signer and its anchor.
prev=root
for i in 1 2 3 4 5 6 7 8 9 10 11; do
  issue "long$i" "$prev" ec:<(openssl ecparam -name prime256v1) 3650 'basicConstraints=critical,CA:TRUE
keyUsage=critical,keyCertSign' "Line CA $i"
  prev="long$i"
done
issue below10 long10 ec:<(openssl ecparam -name prime256v1) 365 "$LEAF" 'Ten Below'
issue below11 long11 ec:<(openssl ecparam -name prime256v1) 365 "$LEAF" 'Eleven Below'
: > line10.pem
for i in 1 2 3 4 5 6 7 8 9 10; do cat "long$i.pem" >> line10.pem; done
cat line10.pem long11.pem > line11.pem
cat sub.pem inter.pem > subchain.pem
issue notca root rsa:2048 3650 'basicConstraints=critical,CA:FALSE
keyUsage=critical,digitalSignature' 'Not A CA'
issue under notca rsa:2048 365 "$LEAF" 'Under Not A CA'
issue tsa root rsa:2048 3650 'basicConstraints=CA:FALSE
keyUsage=critical,digitalSignature
extendedKeyUsage=critical,timeStamping' 'Verify TSA'
issue tsa_noeku root rsa:2048 3650 'basicConstraints=CA:FALSE
keyUsage=critical,digitalSignature' 'TSA Without EKU'
printf 'hello, signed world\n' > data.bin
cat > ts.cnf <<'CNF'
[ tsa ]
default_tsa = tsa_config
[ tsa_config ]
serial = ./tsaserial
crypto_device = builtin
default_policy = 1.2.3.4.1
digests = sha256, sha1
accuracy = secs:1
ess_cert_id_alg = sha256
ordering = no
tsa_name = no
ess_cert_id_chain = no
signer_digest = sha256
certs = root.pem
CNF
echo 01 > tsaserial
)";

const Pki& pki() {
  static const Pki p = [] {
    Pki made;
    made.dir = st::prepared_folder("verify", kScript);
    static const fs::path dir = made.dir;
    if (!std::getenv("TIRVEN_SIGN_KEEP")) std::atexit([] {
      std::error_code ec;
      fs::remove_all(dir, ec);
    });
    return made;
  }();
  return p;
}

TrustStore root_store() {
  TrustStore s;
  s.add_file(st::read_bytes(pki().at("root.pem")));
  return s;
}

// openssl cms -sign over data.bin (or `in`) by a leaf, carrying the intermediates.
Bytes cms_sign(const std::string& leaf, const std::string& extra, const std::string& in = "data.bin",
               const std::string& carried = "inter.pem") {
  const auto& p = pki();
  const std::string out = leaf + "-" + std::to_string(std::hash<std::string>{}(extra + in + carried)) + ".der";
  const auto r = st::sh("cd " + st::quoted(p.dir) + " && openssl cms -sign -binary -in " + in + " -signer " + leaf +
                        ".pem -inkey " + leaf + ".key " + (carried.empty() ? "" : "-certfile " + carried) + " " +
                        extra + " -outform DER -out " + out);
  if (r.status != 0) ADD_FAILURE() << r.output;
  return st::read_bytes(p.at(out));
}

bool has_problem(const Verification& v, std::string_view part) {
  return std::any_of(v.problems.begin(), v.problems.end(),
                     [&](const std::string& s) { return s.find(part) != std::string::npos; });
}

struct ChainCase {
  const char* label;
  const char* leaf;
  const char* options;     // extra openssl cms -sign options
  const char* carried;     // certificates the signature carries besides its signer
  bool trusted;
  bool weak;
  const char* problem;     // a part of the one trust sentence; "" when trusted
  bool chain_row;          // a pure chain question openssl verify answers too
};

void PrintTo(const ChainCase& c, std::ostream* os) { *os << c.label; }

class SignedBy : public ::testing::TestWithParam<ChainCase> {};

TEST_P(SignedBy, VerifiesAndJudgesTheSigner) {
  const ChainCase& c = GetParam();
  const Bytes sig = cms_sign(c.leaf, c.options, "data.bin", c.carried);
  ASSERT_FALSE(sig.empty());
  const Bytes data = st::read_bytes(pki().at("data.bin"));
  auto v = quorsel_sign::verify(sig, data, root_store());
  ASSERT_TRUE(v) << v.error().message();
  EXPECT_TRUE(v->digest_ok);
  EXPECT_TRUE(v->signature_ok);
  EXPECT_EQ(!v->identity_unknown, c.trusted);
  EXPECT_EQ(v->weak_algorithm, c.weak);
  EXPECT_EQ(has_problem(*v, quorsel_sign::kWeakSentence), c.weak);
  ASSERT_TRUE(v->signer);
  EXPECT_EQ(v->chain.front().name, v->signer->name);
  if (c.trusted) {
    EXPECT_EQ(v->chain.back().name, "Verify Root");
    EXPECT_EQ(v->problems.size(), c.weak ? 1u : 0u);
  } else {
    EXPECT_TRUE(has_problem(*v, c.problem)) << (v->problems.empty() ? "" : v->problems.back());
  }
  if (c.chain_row) {
    // openssl verify answers the same chain question on its own.
    const std::string carried = std::string(c.carried).empty() ? "" : std::string(" -untrusted ") + c.carried;
    const auto peer = st::sh("cd " + st::quoted(pki().dir) + " && openssl verify -partial_chain -attime " +
                             std::to_string(std::time(nullptr)) + " -CAfile root.pem" + carried + " " + c.leaf +
                             ".pem");
    EXPECT_EQ(peer.status == 0, c.trusted) << peer.output;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Table, SignedBy,
    ::testing::Values(
        ChainCase{"rsa", "leaf", "", "inter.pem", true, false, "", true},
        ChainCase{"rsa_sha1", "leaf", "-md sha1", "inter.pem", true, true, "", true},
        ChainCase{"pss_salt20", "leaf", "-keyopt rsa_padding_mode:pss -keyopt rsa_pss_saltlen:20", "inter.pem", true,
                  false, "", true},
        ChainCase{"pss_sha384", "leaf", "-md sha384 -keyopt rsa_padding_mode:pss -keyopt rsa_pss_saltlen:max",
                  "inter.pem", true, false, "", true},
        ChainCase{"p256", "ec", "", "inter.pem", true, false, "", true},
        ChainCase{"no_signed_attrs", "leaf", "-noattr", "inter.pem", true, false, "", true},
        ChainCase{"rsa1024", "weak", "", "inter.pem", true, true, "", true},
        ChainCase{"sha1_signed_cert", "sha1", "", "inter.pem", true, true, "", true},
        ChainCase{"mail_eku", "signer_eku", "", "inter.pem", true, false, "", false},
        ChainCase{"intermediate_missing", "leaf", "", "", false, false, "identity is unknown", true},
        ChainCase{"tls_server_eku", "tls", "", "inter.pem", false, false, "extended key usage", false},
        ChainCase{"encipher_only_ku", "noku", "", "inter.pem", false, false, "key usage does not allow", false},
        ChainCase{"unknown_critical", "crit", "", "inter.pem", false, false, "unhandled critical extension", true},
        ChainCase{"path_length", "deep", "", "subchain.pem", false, false, "path length", true},
        ChainCase{"issuer_not_ca", "under", "", "notca.pem", false, false, "invalid CA certificate", true},
        ChainCase{"ten_intermediates", "below10", "", "line10.pem", true, false, "", true},
        // openssl verify allows 100 by default: not a row to compare.
        ChainCase{"eleven_intermediates", "below11", "", "line11.pem", false, false, "identity is unknown", false}),
    [](const auto& info) { return std::string(info.param.label); });

TEST(Verify, AChangedByteBreaksTheDigestNotTheSignature) {
  Bytes data = st::read_bytes(pki().at("data.bin"));
  const Bytes sig = cms_sign("leaf", "");
  data[3] ^= 1;
  auto v = quorsel_sign::verify(sig, data, root_store());
  ASSERT_TRUE(v);
  EXPECT_FALSE(v->digest_ok);
  EXPECT_TRUE(v->signature_ok);
  ASSERT_FALSE(v->problems.empty());
  EXPECT_EQ(v->problems.front(), quorsel_sign::kAlteredSentence);
}

TEST(Verify, AnAttachedSignatureOverOtherDataDoesNotCoverTheDocument) {
  // The signature is good for what it encapsulates, but a PDF signature covers the ranges.
  st::write_bytes(pki().at("other.bin"), st::bytes("other data"));
  const Bytes sig = cms_sign("leaf", "-nodetach", "other.bin");
  const Bytes data = st::read_bytes(pki().at("data.bin"));
  auto v = quorsel_sign::verify(sig, data, root_store());
  ASSERT_TRUE(v);
  EXPECT_FALSE(v->digest_ok);
  EXPECT_TRUE(has_problem(*v, quorsel_sign::kAlteredSentence));
  // Empty detached data is no licence either.
  auto empty = quorsel_sign::verify(sig, {}, root_store());
  ASSERT_TRUE(empty);
  EXPECT_FALSE(empty->digest_ok);
  // Only a token call covers what is encapsulated.
  auto token = quorsel_sign::verify(sig, {}, root_store(), Covered::Token);
  ASSERT_TRUE(token);
  EXPECT_TRUE(token->digest_ok);
}

TEST(Verify, DataInPiecesIsTheDataJoined) {
  const Bytes data = st::read_bytes(pki().at("data.bin"));
  must(st::sh("cd " + st::quoted(pki().dir) + " && openssl dgst -sha1 -binary data.bin > data.sha1"), "sha1");
  const struct {
    const char* label;
    Bytes sig;
  } rows[] = {{"detached", cms_sign("leaf", "")}, {"sha1 form", cms_sign("leaf", "-nodetach -noattr -md sha1", "data.sha1")}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.label);
    for (std::size_t cut : {std::size_t{0}, std::size_t{5}, data.size()}) {
      const quorsel_sign::Piece pieces[] = {quorsel_sign::Piece(data).first(cut), quorsel_sign::Piece(data).subspan(cut)};
      const auto whole = quorsel_sign::verify(row.sig, data, root_store());
      const auto split = quorsel_sign::verify_pieces(row.sig, pieces, root_store());
      ASSERT_TRUE(whole && split);
      EXPECT_TRUE(whole->digest_ok);
      EXPECT_EQ(split->digest_ok, whole->digest_ok);
      EXPECT_EQ(split->signature_ok, whole->signature_ok);
      EXPECT_EQ(split->problems, whole->problems);
    }
    // One byte changed in the second piece breaks the digest.
    Bytes other = data;
    other.back() ^= 1;
    const quorsel_sign::Piece broken[] = {quorsel_sign::Piece(data).first(3), quorsel_sign::Piece(other).subspan(3)};
    const auto v = quorsel_sign::verify_pieces(row.sig, broken, root_store());
    ASSERT_TRUE(v);
    EXPECT_FALSE(v->digest_ok);
  }
}

TEST(Verify, TheSha1FormBindsItsDigestToTheData) {
  // adbe.pkcs7.sha1: no signed attributes, the SHA-1 of the ranges encapsulated.
  must(st::sh("cd " + st::quoted(pki().dir) + " && openssl dgst -sha1 -binary data.bin > data.sha1"), "sha1");
  const Bytes sig = cms_sign("leaf", "-nodetach -noattr -md sha1", "data.sha1");
  const Bytes data = st::read_bytes(pki().at("data.bin"));
  auto v = quorsel_sign::verify(sig, data, root_store());
  ASSERT_TRUE(v) << v.error().message();
  EXPECT_TRUE(v->digest_ok);
  EXPECT_TRUE(v->signature_ok);
  EXPECT_TRUE(v->weak_algorithm);
  // Moved to another file, it still verifies as a signature but covers nothing there.
  auto moved = quorsel_sign::verify(sig, st::bytes("another file's ranges"), root_store());
  ASSERT_TRUE(moved);
  EXPECT_FALSE(moved->digest_ok);
  EXPECT_TRUE(moved->signature_ok);
  EXPECT_EQ(moved->problems.front(), quorsel_sign::kAlteredSentence);
}

TEST(Verify, ExpiryIsJudgedAtTheValidationTime) {
  const Bytes sig = cms_sign("leaf", "");
  const Bytes data = st::read_bytes(pki().at("data.bin"));
  const std::time_t later = std::time(nullptr) + 3 * 365 * 86400;
  auto v = quorsel_sign::verify(sig, data, root_store(), Covered::Detached, later);
  ASSERT_TRUE(v);
  EXPECT_TRUE(v->identity_unknown);
  EXPECT_TRUE(has_problem(*v, "certificate has expired"));
  const auto peer = st::sh("cd " + st::quoted(pki().dir) + " && openssl verify -partial_chain -attime " +
                           std::to_string(later) + " -CAfile root.pem -untrusted inter.pem leaf.pem");
  EXPECT_NE(peer.status, 0);
}

TEST(Verify, AnAnchorSignerAndAMissingCertificate) {
  // The intermediate itself as the only anchor: a partial chain of two.
  TrustStore inter;
  EXPECT_EQ(inter.add_file(st::read_bytes(pki().at("inter.pem"))), 1u);
  EXPECT_EQ(inter.add_file(st::bytes("no certificates here")), 0u);
  TrustStore twice = inter;
  EXPECT_EQ(twice.add_file(st::read_bytes(pki().at("inter.pem"))), 1u);
  EXPECT_EQ(twice.anchors.size(), 2u);
  const Bytes data = st::read_bytes(pki().at("data.bin"));
  auto v = quorsel_sign::verify(cms_sign("leaf", "", "data.bin", ""), data, inter);
  ASSERT_TRUE(v);
  EXPECT_FALSE(v->identity_unknown);
  EXPECT_EQ(v->chain.size(), 2u);

  auto bare = quorsel_sign::verify(cms_sign("leaf", "-nocerts", "data.bin", ""), data, root_store());
  ASSERT_TRUE(bare);
  EXPECT_FALSE(bare->signature_ok);
  EXPECT_FALSE(bare->signer);
  EXPECT_TRUE(bare->chain.empty());
  EXPECT_EQ(bare->problems, (std::vector<std::string>{std::string(quorsel_sign::kNoCertSentence),
                                                      std::string(quorsel_sign::kUnknownSentence)}));
}

TEST(Verify, UnreadableInputIsAnError) {
  using K = quorsel_sign::SignError::Kind;
  EXPECT_EQ(quorsel_sign::verify(st::bytes("not DER"), {}, {}).error().kind, K::Cms);
  must(st::sh("cd " + st::quoted(pki().dir) +
              " && openssl cms -encrypt -binary -in data.bin -outform DER -out env.der leaf.pem"), "envelope");
  const auto env = quorsel_sign::verify(st::read_bytes(pki().at("env.der")), {}, {});
  ASSERT_FALSE(env);
  EXPECT_EQ(env.error().text, "not SignedData");
  const Bytes sha224 = cms_sign("leaf", "-md sha224");
  const auto unsupported = quorsel_sign::verify(sha224, st::read_bytes(pki().at("data.bin")), root_store());
  ASSERT_FALSE(unsupported);
  EXPECT_EQ(unsupported.error().kind, K::Unsupported);
  // A signer on a curve we do not verify fails its signature with the curve named by name and
  // number.
  const auto curve = quorsel_sign::verify(cms_sign("brainpool", ""), st::read_bytes(pki().at("data.bin")), root_store());
  ASSERT_TRUE(curve) << curve.error().message();
  EXPECT_FALSE(curve->signature_ok);
  EXPECT_TRUE(std::ranges::find(curve->problems, "unsupported algorithm EC curve brainpoolP256r1 (1.3.36.3.3.2.8.1.1.7)") !=
              curve->problems.end())
      << ::testing::PrintToString(curve->problems);
}

TEST(Verify, DigestAlgorithmsByOid) {
  EXPECT_EQ(quorsel_sign::digest_for_signature_alg("1.2.840.113549.1.1.12", "x"), "2.16.840.1.101.3.4.2.2");
  EXPECT_EQ(quorsel_sign::digest_for_signature_alg("1.2.840.113549.1.1.10", "x"), "x");
  const auto d = quorsel_sign::digest("1.3.14.3.2.26", st::bytes("abc"));
  ASSERT_TRUE(d);
  EXPECT_EQ(d->front(), 0xA9);  // SHA-1("abc") = a9993e36...
  EXPECT_EQ(quorsel_sign::digest("2.16.840.1.101.3.4.2.4", {}).error().text, "digest 2.16.840.1.101.3.4.2.4");
}

// A timestamp callback that asks openssl ts for a reply signed by the named TSA.
quorsel_sign::TimestampFn openssl_tsa(const std::string& tsa) {
  return [tsa](std::span<const std::uint8_t, 32> digest) -> std::expected<Bytes, quorsel_sign::SignError> {
    std::string hex;
    for (const auto b : digest) {
      static constexpr char kHex[] = "0123456789abcdef";
      hex += kHex[b >> 4];
      hex += kHex[b & 15];
    }
    const auto q = quorsel_sign::tsp::request(digest, 0x1234);
    if (!q) return std::unexpected(q.error());
    st::write_bytes(pki().at("req.tsq"), *q);
    const auto r = st::sh("cd " + st::quoted(pki().dir) + " && openssl ts -reply -config ts.cnf -section tsa_config -queryfile req.tsq -signer " +
                          tsa + ".pem -inkey " + tsa + ".key -chain root.pem -out resp.tsr");
    if (r.status != 0) return std::unexpected(quorsel_sign::SignError::other(r.output));
    return quorsel_sign::tsp::token_from_response(st::read_bytes(pki().at("resp.tsr")));
  };
}

quorsel_sign::DigitalId leaf_id() {
  const auto r = st::sh("cd " + st::quoted(pki().dir) +
                        " && openssl pkcs12 -export -inkey leaf.key -in leaf.pem -certfile inter.pem -passout pass:pw -out leaf.p12");
  EXPECT_EQ(r.status, 0) << r.output;
  auto id = quorsel_sign::DigitalId::from_pkcs12(st::read_bytes(pki().at("leaf.p12")), "pw");
  if (!id) std::abort();
  return std::move(*id);
}

TEST(Timestamp, AnEmbeddedTokenIsCheckedAndMovesTheValidationTime) {
  const auto id = leaf_id();
  const Bytes data = st::read_bytes(pki().at("data.bin"));
  auto sig = id.sign_cms(data, quorsel_sign::kIdData, false, openssl_tsa("tsa"));
  ASSERT_TRUE(sig) << sig.error().message();
  auto v = quorsel_sign::verify(*sig, data, root_store());
  ASSERT_TRUE(v);
  ASSERT_TRUE(v->has_timestamp);
  ASSERT_TRUE(v->timestamp);
  EXPECT_TRUE(v->timestamp->valid);
  EXPECT_TRUE(v->timestamp->trusted);
  EXPECT_EQ(v->timestamp->signer, "Verify TSA");
  EXPECT_TRUE(v->timestamp->problems.empty()) << v->timestamp->problems.front();
  EXPECT_EQ(v->timestamp->time.size(), 20u);
  EXPECT_FALSE(v->identity_unknown);
  // Years later the signer's certificate has expired, but the trusted timestamp vouches for
  // the time of signing.
  const std::time_t later = std::time(nullptr) + 3 * 365 * 86400;
  auto old = quorsel_sign::verify(*sig, data, root_store(), Covered::Detached, later);
  ASSERT_TRUE(old);
  EXPECT_FALSE(old->identity_unknown) << old->problems.back();
  // Without it, the same check fails.
  auto plain = id.sign_cms(data, quorsel_sign::kIdData, false);
  ASSERT_TRUE(plain);
  auto expired = quorsel_sign::verify(*plain, data, root_store(), Covered::Detached, later);
  ASSERT_TRUE(expired);
  EXPECT_TRUE(expired->identity_unknown);
}

TEST(Timestamp, AnAuthorityWithoutTimestampingUsageIsNotTrusted) {
  // openssl ts refuses such a signer, so its TSTInfo is re-signed with openssl cms.
  auto good = openssl_tsa("tsa")(std::span<const std::uint8_t, 32>(Bytes(32, 7).data(), 32));
  ASSERT_TRUE(good);
  st::write_bytes(pki().at("good-token.der"), *good);
  must(st::sh("cd " + st::quoted(pki().dir) +
              " && openssl cms -verify -noverify -binary -inform DER -in good-token.der -out tstinfo.der"
              " && openssl cms -sign -binary -nodetach -econtent_type 1.2.840.113549.1.9.16.1.4 -in tstinfo.der"
              " -signer tsa_noeku.pem -inkey tsa_noeku.key -outform DER -out noeku-token.der"),
       "re-signed token");
  const auto token = st::read_bytes(pki().at("noeku-token.der"));
  auto info = quorsel_sign::tsp::verify_token(token, {}, root_store());
  ASSERT_TRUE(info) << info.error().message();
  EXPECT_FALSE(info->trusted);
  auto trusted = quorsel_sign::tsp::verify_token(*good, {}, root_store());
  ASSERT_TRUE(trusted);
  EXPECT_TRUE(trusted->trusted);
  // Both are sound signatures over the same TSTInfo; only the authority's usage differs.
  EXPECT_EQ(info->time, trusted->time);
  ASSERT_FALSE(info->problems.empty());
  EXPECT_NE(info->problems.front().find("not meant for timestamping"), std::string::npos);
}

TEST(Timestamp, TokensAgainstOtherDataAndBrokenTokens) {
  auto token = openssl_tsa("tsa")(std::span<const std::uint8_t, 32>(Bytes(32, 7).data(), 32));
  ASSERT_TRUE(token) << token.error().message();
  // Bytes(32, 7) is not the digest of anything we pass: the imprint does not match.
  auto info = quorsel_sign::tsp::verify_token(*token, st::bytes("data"), root_store());
  ASSERT_TRUE(info) << info.error().message();
  EXPECT_FALSE(info->valid);
  EXPECT_TRUE(info->trusted);
  EXPECT_EQ(info->problems, std::vector<std::string>{"The timestamp does not match the signed data."});
  // openssl ts -verify agrees the token is sound for its own imprint.
  st::write_bytes(pki().at("token.der"), *token);
  const auto peer = st::sh("cd " + st::quoted(pki().dir) +
                           " && openssl ts -verify -token_in -in token.der -queryfile req.tsq -CAfile root.pem");
  EXPECT_EQ(peer.status, 0) << peer.output;

  const Bytes data = st::read_bytes(pki().at("data.bin"));
  const auto doc_sig = cms_sign("leaf", "");
  const auto not_token = quorsel_sign::tsp::verify_token(doc_sig, data, root_store());
  ASSERT_FALSE(not_token);
  EXPECT_EQ(not_token.error().text, "not a timestamp token");
}

TEST(Timestamp, ResponsesAndRequests) {
  const auto q = quorsel_sign::tsp::request(Bytes(32, 1), 0);
  ASSERT_TRUE(q);
  st::write_bytes(pki().at("zero.tsq"), *q);
  const auto text = st::sh("cd " + st::quoted(pki().dir) + " && openssl ts -query -in zero.tsq -text").output;
  EXPECT_NE(text.find("Certificate required: yes"), std::string::npos) << text;
  // A zero nonce is one 0x00 content byte, then certReq TRUE ends the request.
  const Bytes tail{0x02, 0x01, 0x00, 0x01, 0x01, 0xFF};
  EXPECT_TRUE(std::equal(tail.begin(), tail.end(), q->end() - 6));
  const auto high = quorsel_sign::tsp::request(Bytes(32, 1), 0x80);
  ASSERT_TRUE(high);
  const Bytes high_tail{0x02, 0x02, 0x00, 0x80, 0x01, 0x01, 0xFF};
  EXPECT_TRUE(std::equal(high_tail.begin(), high_tail.end(), high->end() - 7));
  // A rejection carrying a token is still refused; trailing bytes are a DER fault.
  must(st::sh("cd " + st::quoted(pki().dir) +
              " && openssl ts -reply -config ts.cnf -section tsa_config -queryfile zero.tsq -signer tsa.pem -inkey tsa.key -out ok.tsr"),
       "reply");
  Bytes ok = st::read_bytes(pki().at("ok.tsr"));
  EXPECT_TRUE(quorsel_sign::tsp::token_from_response(ok));
  Bytes extra = ok;
  extra.push_back(0);
  EXPECT_EQ(quorsel_sign::tsp::token_from_response(extra).error().kind, quorsel_sign::SignError::Kind::Cms);
  // The status is the first INTEGER of the response: 30 len 30 len 02 01 <status>.
  Bytes refused = ok;
  const Bytes granted{0x02, 0x01, 0x00};
  const auto at = std::search(refused.begin(), refused.end(), granted.begin(), granted.end());
  ASSERT_NE(at, refused.end());
  at[2] = 2;
  EXPECT_EQ(quorsel_sign::tsp::token_from_response(refused).error().text,
            "the timestamp authority refused the request (status 2)");
  at[2] = 1;
  EXPECT_TRUE(quorsel_sign::tsp::token_from_response(refused));
}

}  // namespace verify_test

namespace verify_test {

// PDF signatures: ours (ETSI.CAdES.detached), and pdfsig's own (adbe.pkcs7.detached: poppler
// 22.12 cannot add ETSI ones), judged the same way as pdfsig judges them.
struct PdfVerdict {
  bool valid = false;    // digest and signature
  bool trusted = false;
};

std::optional<PdfVerdict> ours_on(const Bytes& file) {
  auto doc = quorsel_core::document::Document::from_bytes(file);
  if (!doc) return std::nullopt;
  const auto fields = sg::signature_fields(*doc);
  for (auto it = fields.rbegin(); it != fields.rend(); ++it) {
    if (!it->info) continue;
    const auto data = it->info->signed_data(file);
    if (!data) return std::nullopt;
    TrustStore store;
    store.add_file(st::read_bytes(st::pki().ca_pem));
    const std::string& c = it->info->contents;
    auto v = quorsel_sign::verify(Bytes(c.begin(), c.end()), *data, store);
    if (!v) return std::nullopt;
    // Read where the ranges lie, the verdict is the same.
    const auto pieces = it->info->signed_pieces(file);
    if (!pieces) return std::nullopt;
    const auto in_place = quorsel_sign::verify_pieces(Bytes(c.begin(), c.end()), *pieces, store);
    EXPECT_TRUE(in_place && in_place->digest_ok == v->digest_ok && in_place->signature_ok == v->signature_ok);
    return PdfVerdict{v->digest_ok && v->signature_ok, !v->identity_unknown};
  }
  return std::nullopt;
}

std::optional<PdfVerdict> pdfsig_on(const Bytes& file, const std::string& tag) {
  const auto path = st::pki().dir / (tag + ".pdf");
  st::write_bytes(path, file);
  // Signature Validation reads the same with -no-ocsp, but poppler 22.12 then calls every chain
  // an "Unknown issue"; the test certificates name no responder, so nothing is fetched anyway.
  const std::string out = st::sh("pdfsig -nssdir " + st::pki().nss + " " + st::quoted(path)).output;
  const auto line = [&](std::string_view key) {
    const auto at = out.rfind(key);
    return at == std::string::npos ? std::string() : out.substr(at, out.find('\n', at) - at);
  };
  const std::string sig = line("Signature Validation:");
  if (sig.empty()) return std::nullopt;
  return PdfVerdict{sig.find("Signature is Valid.") != std::string::npos,
                    line("Certificate Validation:").find("Certificate is Trusted.") != std::string::npos};
}

Bytes signed_by_us(const Bytes& file) {
  auto doc = quorsel_core::document::Document::from_bytes(file);
  if (!doc) return {};
  sg::SignRequest r;
  r.name = "Leaf Signer";
  auto prepared = sg::prepare(*doc, r);
  if (!prepared) return {};
  auto cms = st::load_id(st::KeyKind::Rsa).sign_cms(prepared->signed_data(), quorsel_sign::kIdData, false);
  if (!cms) return {};
  auto done = std::move(*prepared).finalize(*cms);
  return done ? *done : Bytes{};
}

Bytes signed_by_pdfsig(const Bytes& file) {
  const auto& p = st::pki();
  const auto in = p.dir / "unsigned.pdf";
  const auto out = p.dir / "pdfsig-signed.pdf";
  st::write_bytes(in, file);
  // The leaf's key goes into the process's own NSS database, which trusts the test CA.
  const auto r = st::sh("pk12util -i " + st::quoted(p.p12(st::KeyKind::Rsa)) + " -d " + p.nss + " -W " + p.password +
                        " -K '' >/dev/null && pdfsig -add-signature -nssdir " +
                        p.nss + " -nick rsa -new-signature-field-name Peer " + st::quoted(in) + " " + st::quoted(out));
  if (r.status != 0) {
    ADD_FAILURE() << r.output;
    return {};
  }
  return st::read_bytes(out);
}

TEST(PdfSignature, VerdictsAgreeWithPdfsig) {
  if (st::pki().nss.empty() || !qt::have_program("pdfsig") || !qt::have_program("pk12util")) {
    GTEST_SKIP() << "pdfsig, certutil and pk12util are needed";
  }
  const Bytes plain = qt::page_document(2).bytes();
  const std::pair<const char*, Bytes> makers[] = {{"ours", signed_by_us(plain)}, {"pdfsig", signed_by_pdfsig(plain)}};
  for (const auto& [who, file] : makers) {
    SCOPED_TRACE(who);
    ASSERT_FALSE(file.empty());
    Bytes altered = file;
    altered[7] = altered[7] == '7' ? '6' : '7';  // the header's version digit, inside the first range
    Bytes appended = file;
    const std::string tail = "\n% a comment after the signed revision\n";
    appended.insert(appended.end(), tail.begin(), tail.end());
    const std::pair<const char*, const Bytes*> rows[] = {{"as signed", &file}, {"altered", &altered}, {"appended", &appended}};
    for (const auto& [what, bytes] : rows) {
      SCOPED_TRACE(what);
      const auto mine = ours_on(*bytes);
      const auto peer = pdfsig_on(*bytes, std::string(who) + "-" + what);
      ASSERT_TRUE(mine);
      ASSERT_TRUE(peer);
      EXPECT_EQ(mine->valid, peer->valid);
      // pdfsig does not judge the certificate of a broken signature.
      if (peer->valid) {
        EXPECT_EQ(mine->trusted, peer->trusted);
      }
      EXPECT_EQ(mine->valid, bytes != &altered);
      EXPECT_TRUE(mine->trusted);
    }
  }
}

}  // namespace verify_test
