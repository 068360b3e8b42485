// Verdicts on signed stores from the credential writer, against generated content and the
// throw-away PKI's CA as the trust store.

#include "sign/c2pa/verify.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "c2pa/credential_writer.h"
#include "sign/certs/certs.h"
#include "sign_fixture.h"

namespace quorsel_sign::c2pa {
void PrintTo(const Verdict& v, std::ostream* os) { *os << v.summary(); }
}  // namespace quorsel_sign::c2pa

namespace c2pa_verify_test {

namespace c2pa = quorsel_sign::c2pa;
namespace cbor = quorsel_sign::cbor;
namespace st = quorsel_sign::testing;
using Bytes = std::vector<std::uint8_t>;
using Lines = std::vector<std::pair<bool, std::string>>;

cbor::Value txt(std::string_view s) { return cbor::Value::text(s); }
cbor::Value uns(std::uint64_t v) { return cbor::Value(cbor::Unsigned{v}); }

Bytes pem_der(const std::filesystem::path& p) { return quorsel_sign::certificates_in(st::read_bytes(p)).at(0).der; }

quorsel_sign::TrustStore ca_store() {
  quorsel_sign::TrustStore t;
  t.add_file(st::read_bytes(st::pki().ca_pem));
  return t;
}

Bytes content_bytes() {
  Bytes b(2000);
  for (std::size_t i = 0; i < b.size(); ++i) b[i] = static_cast<std::uint8_t>(i * 7 + 3);
  return b;
}

// The content's digest without [500, 800), where the store is taken to lie.
cbor::Value data_hash(const Bytes& content, std::size_t n = 2000, std::uint64_t ex_start = 500, std::uint64_t ex_len = 300) {
  Bytes kept(content.begin(), content.begin() + static_cast<long>(ex_start));
  kept.insert(kept.end(), content.begin() + static_cast<long>(ex_start + ex_len), content.begin() + static_cast<long>(n));
  return cbor::Value(cbor::Map{
      {txt("exclusions"), cbor::Value(cbor::Array{cbor::Value(cbor::Map{{txt("start"), uns(ex_start)}, {txt("length"), uns(ex_len)}})})},
      {txt("name"), txt("jumbf manifest")},
      {txt("hash"), cbor::Value(st::openssl_digest("sha256", kept))}});
}

cbor::Value actions() {
  return cbor::Value(cbor::Map{{txt("actions"),
                                cbor::Value(cbor::Array{
                                    cbor::Value(cbor::Map{{txt("action"), txt("c2pa.created")},
                                                          {txt("digitalSourceType"), txt("http://cv.iptc.org/newscodes/digitalsourcetype/digitalCapture")},
                                                          {txt("softwareAgent"), cbor::Value(cbor::Map{{txt("name"), txt("Cam")}, {txt("version"), txt("2")}})}}),
                                    uns(5)})}});
}

st::SignedSpec base_spec(const std::string& label = "urn:uuid:active") {
  st::SignedSpec s;
  s.label = label;
  s.cose.key_pem = st::pki().key_pem(st::KeyKind::P256);
  s.cose.chain = {pem_der(st::pki().cert_pem(st::KeyKind::P256))};
  s.assertions = {{"c2pa.actions", actions()}, {"c2pa.hash.data", data_hash(content_bytes())}};
  s.claim_extra = {{"dc:title", txt("photo.jpg")}, {"dc:format", txt("image/jpeg")}};
  return s;
}

c2pa::Content content_of(const Bytes& b) {
  c2pa::Content c;
  c.bytes = b;
  c.excludable = {{500, 300}};
  return c;
}

c2pa::Report run(const std::vector<Bytes>& manifests, const Bytes& content, std::optional<std::time_t> now = std::nullopt,
                 const quorsel_sign::TrustStore& trust = ca_store()) {
  return c2pa::verify(st::store(manifests), content_of(content), trust, now);
}

TEST(CredentialsVerify, TrustedSoundManifestIsValidWithItsFacts) {
  const Bytes content = content_bytes();
  const auto r = run({st::signed_manifest(base_spec())}, content);
  EXPECT_EQ(r.verdict, c2pa::Verdict{c2pa::Valid{}}) << r.verdict.summary();
  EXPECT_EQ(r.verdict.summary(), "Content Credentials are valid");
  EXPECT_EQ(r.label, "urn:uuid:active");
  EXPECT_EQ(r.generator, "tirven-test/2.0");
  EXPECT_EQ(r.signature_alg, "ES256");
  ASSERT_TRUE(r.signer);
  EXPECT_EQ(r.signer->name, "Leaf p256");
  ASSERT_EQ(r.chain.size(), 2u);
  EXPECT_EQ(r.chain[1].name, "Tirven Test CA");
  EXPECT_TRUE(r.trusted);
  EXPECT_EQ(r.title, "photo.jpg");
  EXPECT_EQ(r.format, "image/jpeg");
  EXPECT_EQ(r.instance_id, std::nullopt);
  EXPECT_EQ(r.manifest_count, 1u);
  EXPECT_EQ(r.claim_version, 1);
  EXPECT_EQ(r.assertions, (std::vector<std::string>{"c2pa.actions", "c2pa.hash.data"}));
  EXPECT_EQ(r.checks, (Lines{{true, "Assertion c2pa.actions matches its hash"},
                             {true, "Assertion c2pa.hash.data matches its hash"},
                             {true, "The claim signature (ES256) is intact"},
                             {true, "The signer's certificate chains to a trusted certificate"},
                             {true, "The content matches the signed hash"}}));
  ASSERT_EQ(r.actions.size(), 2u);
  EXPECT_EQ(r.actions[0], (c2pa::Action{"c2pa.created", std::nullopt, "Cam 2", std::nullopt,
                                        "http://cv.iptc.org/newscodes/digitalsourcetype/digitalCapture"}));
  EXPECT_EQ(r.actions[1], c2pa::Action{});  // a number in the list: an empty action
  EXPECT_EQ(r.signed_at, std::nullopt);
  // Without content the binding is only noted.
  const auto bare = c2pa::verify(st::store({st::signed_manifest(base_spec())}), std::nullopt, ca_store());
  EXPECT_EQ(bare.verdict, c2pa::Verdict{c2pa::Valid{}});
  EXPECT_EQ(bare.checks.back(), (std::pair<bool, std::string>{true, "The content binding was not checked (content not available)"}));
}

struct VerdictCase {
  const char* label;
  std::function<std::vector<Bytes>()> manifests;
  std::function<void(Bytes&, c2pa::Content&)> content_edit;
  c2pa::Verdict verdict;
  std::optional<std::pair<bool, std::string>> line;  // a check line that must appear
};

std::vector<VerdictCase> verdict_cases() {
  const auto one = [](std::function<void(st::SignedSpec&)> f) {
    return [f] {
      auto s = base_spec();
      f(s);
      return std::vector<Bytes>{st::signed_manifest(s)};
    };
  };
  const auto none = [](Bytes&, c2pa::Content&) {};
  using c2pa::Incomplete;
  using c2pa::Invalid;
  return {
      {"changed assertion", one([](st::SignedSpec& s) { s.wrong_hash = {"c2pa.actions"}; }), none,
       {Invalid{"the assertion c2pa.actions was changed after signing"}},
       std::pair{false, std::string("Assertion c2pa.actions does not match its hash")}},
      {"another payload", one([](st::SignedSpec& s) { s.sign_other_payload = true; }), none,
       {Invalid{"the claim signature covers a different payload"}},
       std::pair{false, std::string("Claim signature: the claim signature covers a different payload")}},
      {"altered signature", one([](st::SignedSpec& s) { s.corrupt_signature = true; }), none,
       {Invalid{"the claim signature does not match the claim"}}, std::pair{false, std::string("The claim signature does not match")}},
      {"sha1 reference", one([](st::SignedSpec& s) { s.alg_of = {{"c2pa.actions", "sha1"}}; }), none,
       {Incomplete{"the hash algorithm sha1 is not supported"}}, std::nullopt},
      {"hash.boxes only",
       one([](st::SignedSpec& s) { s.assertions[1] = {"c2pa.hash.boxes", cbor::Value(cbor::Map{{txt("boxes"), cbor::Value(cbor::Array{})}})}; }),
       none, {Incomplete{"the content binding c2pa.hash.boxes is not supported"}}, std::nullopt},
      {"no hard binding", one([](st::SignedSpec& s) { s.assertions.pop_back(); }), none,
       {Invalid{"the credentials are not bound to any content (no hard binding)"}}, std::nullopt},
      {"no hard binding and a broken assertion",
       one([](st::SignedSpec& s) {
         s.assertions.pop_back();
         s.wrong_hash = {"c2pa.actions"};
       }),
       none, {Invalid{"the assertion c2pa.actions was changed after signing"}}, std::nullopt},
      {"ES512", one([](st::SignedSpec& s) { s.cose.alg = -36; }), none, {Incomplete{"ES512 signatures are not supported"}},
       std::nullopt},
      {"content changed", one([](st::SignedSpec&) {}), [](Bytes& b, c2pa::Content&) { b[10] ^= 1; },
       {Invalid{"the content was changed after the credentials were signed"}},
       std::pair{false, std::string("The content does not match the signed hash")}},
      {"exclusion outside the permitted ranges", one([](st::SignedSpec&) {}),
       [](Bytes&, c2pa::Content& c) { c.excludable = {{500, 200}}; },
       {Invalid{"the content hash leaves out bytes 500\u2013800, which do not hold the credentials"}},
       std::pair{false, std::string("Content hash: the content hash leaves out bytes 500\u2013800, which do not hold the credentials")}},
      {"overlapping exclusions",
       one([](st::SignedSpec& s) {
         auto& m = std::get<cbor::Map>(s.assertions[1].second.v);
         std::get<cbor::Array>(m[0].second.v).push_back(cbor::Value(cbor::Map{{txt("start"), uns(600)}, {txt("length"), uns(10)}}));
       }),
       none, {Invalid{"the content hash's exclusion ranges overlap"}}, std::nullopt},
      {"saved again after signing",
       one([](st::SignedSpec& s) { s.assertions[1].second = data_hash(content_bytes(), 1500); }),
       [](Bytes&, c2pa::Content& c) { c.revision_ends = {1500, 2000}; }, {c2pa::ChangedAfterSigning{}},
       std::pair{true, std::string("The first 1500 bytes (an earlier revision) match the signed hash")}},
      {"own signature not referenced",
       one([](st::SignedSpec& s) { s.claim_extra.emplace_back("signature", txt("self#jumbf=c2pa.claim")); }), none,
       {Invalid{"the claim does not reference its own signature"}}, std::nullopt},
  };
}

TEST(CredentialsVerify, VerdictTable) {
  for (const auto& c : verdict_cases()) {
    SCOPED_TRACE(c.label);
    Bytes content = content_bytes();
    auto cont = content_of(content);
    c.content_edit(content, cont);
    cont.bytes = content;
    const auto r = c2pa::verify(st::store(c.manifests()), cont, ca_store());
    EXPECT_EQ(r.verdict, c.verdict) << r.verdict.summary();
    if (c.line) {
      EXPECT_NE(std::find(r.checks.begin(), r.checks.end(), *c.line), r.checks.end()) << c.line->second;
    }
  }
}

TEST(CredentialsVerify, UnknownSignerAndUnreadableStore) {
  const auto r = run({st::signed_manifest(base_spec())}, content_bytes(), std::nullopt, quorsel_sign::TrustStore{});
  EXPECT_EQ(r.verdict, c2pa::Verdict{c2pa::UnknownSigner{}});
  EXPECT_EQ(r.verdict.summary(), "Content Credentials are intact, but the signer is unknown");
  EXPECT_FALSE(r.trusted);
  EXPECT_NE(std::find(r.checks.begin(), r.checks.end(),
                      std::pair<bool, std::string>{false, "The signer's certificate is not in your trusted certificates"}),
            r.checks.end());

  const Bytes junk = {0, 0, 0, 4, 'j', 'u', 'm', 'b'};
  const auto bad = c2pa::verify(junk, std::nullopt, ca_store());
  const auto* inv = std::get_if<c2pa::Invalid>(&bad.verdict.v);
  ASSERT_NE(inv, nullptr);
  EXPECT_TRUE(inv->text.starts_with("the manifest store cannot be read (JUMBF: ")) << inv->text;
  EXPECT_TRUE(inv->text.ends_with(")"));
  EXPECT_TRUE(bad.checks.empty());
  EXPECT_EQ(bad.manifest_count, 0u);
  EXPECT_EQ(bad.claim_version, 0);
}

// A base manifest, then update manifests pointing each at the one before.
std::vector<Bytes> updates(int n) {
  std::vector<Bytes> boxes = {st::signed_manifest(base_spec("base"))};
  std::string prev = "base";
  for (int i = 1; i <= n; ++i) {
    auto u = base_spec("update-" + std::to_string(i));
    u.update = true;
    u.assertions = {{"c2pa.ingredient", cbor::Value(cbor::Map{{txt("relationship"), txt("parentOf")},
                                                              {txt("c2pa_manifest"), st::manifest_ref(prev, boxes.back())}})}};
    boxes.push_back(st::signed_manifest(u));
    prev = u.label;
  }
  return boxes;
}

TEST(CredentialsVerify, UpdateChainsOfTwoAndNine) {
  const Bytes content = content_bytes();
  auto r = run(updates(2), content);
  EXPECT_EQ(r.verdict, c2pa::Verdict{c2pa::Valid{}}) << r.verdict.summary();
  EXPECT_EQ(r.label, "update-2");
  EXPECT_EQ(r.manifest_count, 3u);
  ASSERT_EQ(r.ingredients.size(), 1u);
  EXPECT_EQ(r.ingredients[0], (c2pa::Ingredient{"untitled", "parentOf", std::nullopt, "update-1", "signed by Leaf p256"}));
  EXPECT_EQ(r.checks.back(), (std::pair<bool, std::string>{true, "The content matches the signed hash"}));
  r = run(updates(9), content);
  EXPECT_EQ(r.verdict, (c2pa::Verdict{c2pa::Invalid{"the credentials are not bound to any content (no hard binding)"}}));
  EXPECT_EQ(std::count_if(r.checks.begin(), r.checks.end(),
                          [](const auto& l) { return l.second.starts_with("Update manifest: "); }),
            8);
}

TEST(CredentialsVerify, IngredientsByManifestAndByClaimHash) {
  auto ing = base_spec("ingredient");
  const auto ing_box = st::signed_manifest(ing);
  const auto parsed = quorsel_sign::c2pa::parse_store(st::store({ing_box}));
  ASSERT_TRUE(parsed);
  auto act = base_spec();
  act.assertions.emplace_back("c2pa.ingredient", cbor::Value(cbor::Map{{txt("dc:title"), txt("a.jpg")},
                                                                       {txt("c2pa_manifest"), st::manifest_ref("ingredient", ing_box)}}));
  act.assertions.emplace_back(
      "c2pa.ingredient__1",
      cbor::Value(cbor::Map{{txt("dc:title"), txt("b.jpg")}, {txt("dc:format"), txt("image/jpeg")},
                            {txt("relationship"), txt("inputTo")},
                            {txt("activeManifest"), st::hashed("self#jumbf=/c2pa/ingredient/c2pa.claim",
                                                               st::openssl_digest("sha256", parsed->at(0).claim_data))}}));
  act.assertions.emplace_back("c2pa.ingredient__2", cbor::Value(cbor::Map{}));
  const auto r = run({ing_box, st::signed_manifest(act)}, content_bytes());
  EXPECT_EQ(r.verdict, c2pa::Verdict{c2pa::Valid{}}) << r.verdict.summary();
  EXPECT_EQ(r.ingredients,
            (std::vector<c2pa::Ingredient>{{"a.jpg", "componentOf", std::nullopt, "ingredient", "signed by Leaf p256"},
                                           {"b.jpg", "inputTo", "image/jpeg", "ingredient", "signed by Leaf p256"},
                                           {"untitled", "componentOf", std::nullopt, std::nullopt, std::nullopt}}));
}

TEST(CredentialsVerify, SignerValidityBoundsIncludeNotAfter) {
  const auto leaf = quorsel_sign::Certificate{pem_der(st::pki().cert_pem(st::KeyKind::P256))};
  const auto validity = c2pa::validity_of(leaf);
  ASSERT_TRUE(validity);
  const auto box = st::signed_manifest(base_spec());
  auto r = run({box}, content_bytes(), validity->second + 1);
  EXPECT_EQ(r.verdict, (c2pa::Verdict{c2pa::Invalid{"the signing certificate has expired or is not yet valid"}}));
  std::tm tm{};
  const std::time_t after = validity->second + 1;
  gmtime_r(&after, &tm);
  char when[40];
  std::strftime(when, sizeof when, "%Y-%m-%d %H:%M UTC", &tm);
  EXPECT_NE(std::find(r.checks.begin(), r.checks.end(),
                      std::pair<bool, std::string>{false, std::string("The signing certificate was not valid at ") + when}),
            r.checks.end());
  r = run({box}, content_bytes(), validity->second);
  EXPECT_EQ(std::get_if<c2pa::Invalid>(&r.verdict.v), nullptr) << r.verdict.summary();
  r = run({box}, content_bytes(), validity->first - 1);
  EXPECT_EQ(r.verdict, (c2pa::Verdict{c2pa::Invalid{"the signing certificate has expired or is not yet valid"}}));
}

// Signer trust needs the Content Credentials signer rules, not only a chain to the store.
TEST(CredentialsVerify, SignerTrustNeedsAnAllowedUsage) {
  const auto dir = st::pki().dir;
  struct Row {
    const char* name;
    const char* ext;
    bool trusted;
  };
  const Row rows[] = {
      {"doc", "basicConstraints=CA:FALSE\\nkeyUsage=digitalSignature\\nextendedKeyUsage=1.3.6.1.5.5.7.3.36\\n", true},
      {"c2pa", "extendedKeyUsage=1.3.6.1.4.1.62558.2.1\\n", true},
      {"email", "extendedKeyUsage=emailProtection\\n", true},
      {"any", "extendedKeyUsage=anyExtendedKeyUsage\\n", false},
      {"emailany", "extendedKeyUsage=emailProtection,anyExtendedKeyUsage\\n", false},
      {"server", "extendedKeyUsage=serverAuth\\n", false},
      {"nonrep", "keyUsage=nonRepudiation\\n", false},
      {"ca", "basicConstraints=critical,CA:TRUE\\nkeyUsage=digitalSignature,keyCertSign\\n", false},
  };
  const auto r0 = st::sh("cd " + st::quoted(dir) + " && openssl req -new -key p256.key -subj '/CN=Rule signer' -out rule.csr 2>&1");
  ASSERT_EQ(r0.status, 0) << r0.output;
  int serial = 100;
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    const std::string n = std::string("rule-") + row.name;  // never the fixture's own file names
    const auto made = st::sh("cd " + st::quoted(dir) + " && printf '" + row.ext + "' > " + n + ".ext && openssl x509 -req -in rule.csr -CA ca.pem -CAkey ca.key -set_serial " +
                             std::to_string(serial++) + " -days 30 -extfile " + n + ".ext -out " + n + ".pem 2>&1");
    ASSERT_EQ(made.status, 0) << made.output;
    const auto der = pem_der(dir / (n + ".pem"));
    EXPECT_EQ(c2pa::signer_usage_allowed(quorsel_sign::Certificate{der}), row.trusted);
    auto spec = base_spec();
    spec.cose.chain = {der};
    const auto r = run({st::signed_manifest(spec)}, content_bytes());
    EXPECT_EQ(r.trusted, row.trusted);
    EXPECT_EQ(r.verdict, row.trusted ? c2pa::Verdict{c2pa::Valid{}} : c2pa::Verdict{c2pa::UnknownSigner{}}) << r.verdict.summary();
  }
}

}  // namespace c2pa_verify_test

namespace c2pa_verify_tsa_test {

namespace c2pa = quorsel_sign::c2pa;
namespace cbor = quorsel_sign::cbor;
namespace st = quorsel_sign::testing;
using Bytes = std::vector<std::uint8_t>;

// A timestamp authority of its own root, answering with openssl ts -reply.
const std::filesystem::path& tsa_dir() {
  static const auto dir = st::prepared_folder("c2pa-tsa", R"(set -e
openssl req -x509 -newkey rsa:2048 -nodes -keyout root.key -out root.pem -days 3650 -subj '/CN=Credentials TSA Root' -addext basicConstraints=critical,CA:TRUE -addext keyUsage=critical,keyCertSign 2>/dev/null
openssl req -new -newkey rsa:2048 -nodes -keyout tsa.key -subj '/CN=Credentials TSA' -out tsa.csr 2>/dev/null
printf 'basicConstraints=CA:FALSE\nkeyUsage=critical,digitalSignature\nextendedKeyUsage=critical,timeStamping\n' > tsa.ext
openssl x509 -req -in tsa.csr -CA root.pem -CAkey root.key -set_serial 7 -days 3650 -extfile tsa.ext -out tsa.pem 2>/dev/null
cat > ts.cnf <<'CNF'
[ tsa_config ]
serial = ./tsaserial
crypto_device = builtin
default_policy = 1.2.3.4.1
digests = sha256
accuracy = secs:1
ess_cert_id_alg = sha256
ordering = no
tsa_name = no
signer_digest = sha256
CNF
echo 01 > tsaserial
)");
  return dir;
}

// The DER token over the data, from the loopback authority.
Bytes token_over(const Bytes& data) {
  const auto& dir = tsa_dir();
  st::write_bytes(dir / "data.bin", data);
  const auto r = st::sh("cd " + st::quoted(dir) +
                        " && openssl ts -query -data data.bin -sha256 -cert -out q.tsq 2>&1 && openssl ts -reply -config ts.cnf "
                        "-section tsa_config -queryfile q.tsq -signer tsa.pem -inkey tsa.key -chain root.pem -token_out -out token.der 2>&1");
  EXPECT_EQ(r.status, 0) << r.output;
  return st::read_bytes(dir / "token.der");
}

// Adds tokens to the unprotected header: under sigTst2 over the signature value, under sigTst
// over the claim (or over other bytes when `v1_wrong`).
std::function<Bytes(const Bytes&)> stamp(bool v2, bool v1, bool v1_wrong) {
  return [=](const Bytes& sign1) {
    auto v = *cbor::decode(sign1);
    auto& parts = std::get<cbor::Array>(std::get<cbor::Tag>(v.v).inner->v);
    const auto& prot = std::get<cbor::ByteString>(parts[0].v);
    const auto& sig = std::get<cbor::ByteString>(parts[3].v);
    const auto& claim = std::get<cbor::ByteString>(parts[2].v);
    auto& unprot = std::get<cbor::Map>(parts[1].v);
    const auto entry = [](const Bytes& token) {
      return cbor::Value(cbor::Map{{cbor::Value::text("tstTokens"),
                                    cbor::Value(cbor::Array{cbor::Value(cbor::Map{{cbor::Value::text("val"), cbor::Value(token)}})})}});
    };
    if (v1) {
      Bytes covered = claim;
      if (v1_wrong) covered.push_back(0);
      unprot.emplace_back(cbor::Value::text("sigTst"), entry(token_over(c2pa::countersign_data(prot, covered))));
    }
    if (v2) {
      unprot.emplace_back(cbor::Value::text("sigTst2"),
                          entry(token_over(c2pa::countersign_data(prot, cbor::encode(cbor::Value(sig))))));
    }
    return cbor::encode(v);
  };
}

quorsel_sign::TrustStore trust(bool with_tsa) {
  quorsel_sign::TrustStore t;
  t.add_file(st::read_bytes(st::pki().ca_pem));
  if (with_tsa) t.add_file(st::read_bytes(tsa_dir() / "root.pem"));
  return t;
}

TEST(CredentialsTimestamp, TrustedTokenFixesTheTimeOfAnExpiredSigner) {
  auto spec = c2pa_verify_test::base_spec();
  spec.after_sign = stamp(true, false, false);
  const auto store = st::store({st::signed_manifest(spec)});
  const Bytes content = c2pa_verify_test::content_bytes();
  const auto leaf = quorsel_sign::Certificate{c2pa_verify_test::pem_der(st::pki().cert_pem(st::KeyKind::P256))};
  const auto later = c2pa::validity_of(leaf)->second + 86400;  // the signer has expired by then

  auto r = c2pa::verify(store, c2pa_verify_test::content_of(content), trust(true), later);
  EXPECT_EQ(r.verdict, c2pa::Verdict{c2pa::Valid{}}) << r.verdict.summary();
  ASSERT_TRUE(r.signed_at);
  EXPECT_EQ(r.signed_at->size(), 20u);  // 2026-12-28T14:00:00Z
  EXPECT_EQ(r.timestamp_note, std::nullopt);
  EXPECT_NE(std::find(r.checks.begin(), r.checks.end(),
                      std::pair<bool, std::string>{true, "Timestamp from Credentials TSA (trusted)"}),
            r.checks.end());

  // The same token from an authority the store does not hold: its line and note stay, but the
  // certificate is judged at the current time.
  r = c2pa::verify(store, c2pa_verify_test::content_of(content), trust(false), later);
  EXPECT_EQ(r.verdict, (c2pa::Verdict{c2pa::Invalid{"the signing certificate has expired or is not yet valid"}}));
  EXPECT_EQ(r.signed_at, std::nullopt);
  EXPECT_EQ(r.timestamp_note, "The timestamp authority is not in your trusted certificates.");
  EXPECT_NE(std::find(r.checks.begin(), r.checks.end(),
                      std::pair<bool, std::string>{true, "Timestamp from Credentials TSA (authority not trusted)"}),
            r.checks.end());
  // Without the later clock the untrusted token changes nothing.
  r = c2pa::verify(store, c2pa_verify_test::content_of(content), trust(false));
  EXPECT_EQ(r.verdict, c2pa::Verdict{c2pa::Valid{}}) << r.verdict.summary();
}

TEST(CredentialsTimestamp, VersionOneTokenOverTheClaimAndAFailingFirstToken) {
  auto spec = c2pa_verify_test::base_spec();
  spec.after_sign = stamp(false, true, false);
  auto r = c2pa::verify(st::store({st::signed_manifest(spec)}), std::nullopt, trust(true));
  EXPECT_EQ(r.verdict, c2pa::Verdict{c2pa::Valid{}}) << r.verdict.summary();
  EXPECT_TRUE(r.signed_at);
  // sigTst2 comes first and holds a token over other bytes here: false line, then the v1 one.
  spec.after_sign = [](const Bytes& sign1) {
    auto with_v1 = stamp(false, true, false)(sign1);
    auto v = *cbor::decode(with_v1);
    auto& unprot = std::get<cbor::Map>(std::get<cbor::Array>(std::get<cbor::Tag>(v.v).inner->v)[1].v);
    auto wrong = unprot.back().second;  // a sigTst entry whose token covers the claim, not the signature
    unprot.emplace_back(cbor::Value::text("sigTst2"), wrong);
    return cbor::encode(v);
  };
  r = c2pa::verify(st::store({st::signed_manifest(spec)}), std::nullopt, trust(true));
  EXPECT_EQ(r.verdict, c2pa::Verdict{c2pa::Valid{}}) << r.verdict.summary();
  const auto first = std::find_if(r.checks.begin(), r.checks.end(), [](const auto& l) { return l.second.find("imestamp") != std::string::npos; });
  ASSERT_NE(first, r.checks.end());
  EXPECT_EQ(*first, (std::pair<bool, std::string>{false, "The timestamp does not match the signature"}));
  ASSERT_NE(first + 1, r.checks.end());
  EXPECT_EQ(*(first + 1), (std::pair<bool, std::string>{true, "Timestamp from Credentials TSA (trusted)"}));
  EXPECT_EQ(r.timestamp_note, std::nullopt);
  EXPECT_TRUE(r.signed_at);
  // A lone token over other bytes: the note says the time is unknown.
  spec.after_sign = stamp(false, true, true);
  r = c2pa::verify(st::store({st::signed_manifest(spec)}), std::nullopt, trust(true));
  EXPECT_EQ(r.timestamp_note, "The embedded timestamp could not be verified; the signing time is unknown.");
  EXPECT_EQ(r.signed_at, std::nullopt);
  EXPECT_EQ(r.verdict, c2pa::Verdict{c2pa::Valid{}}) << r.verdict.summary();
}

}  // namespace c2pa_verify_tsa_test
