// Verdicts over files signed here by our engine and checked against pdfsig where the two
// judge the same thing; the verdict cache and the trust store behind them.

#include "app/sign/signatures/sigcheck.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "app/sign/trust_lists/trustlists.h"
#include "core/signatures/dss.h"
#include "core/signatures/revisions.h"
#include "pdf_fixture.h"
#include "sigcheck_fixture.h"
#include "sign/certs/certs.h"
#include "platform/net/http.h"
#include "sign_fixture.h"
#include "core/syntax/base64.h"

namespace sigcheck_test {

namespace sc = tirven::sigcheck;
namespace fx = sigcheck_fixture;
namespace st = quorsel_sign::testing;
namespace qt = quorsel_core::testing;
namespace sg = quorsel_core::signatures;
namespace tl = tirven::sign::trustlists;
namespace rv = quorsel_core::revisions;
using Bytes = std::vector<std::uint8_t>;
using Lines = std::vector<std::string>;

// Only the CA file: the system bundle stays out of every test but the one about it.
sc::Inputs trusting_ca() { return {{fx::pki().ca()}, false, false}; }
sc::Inputs trusting_nothing() { return {{}, false, false}; }

sc::Validation verdict(const Bytes& file, const sc::Inputs& in) {
  const auto doc = fx::open(file);
  return sc::validate_uncached(doc, fx::first_signed(doc), in);
}

bool begins_with(const Lines& lines, const Lines& first) {
  return lines.size() >= first.size() && std::equal(first.begin(), first.end(), lines.begin());
}
bool has_line(const Lines& lines, const std::string& line) {
  return std::find(lines.begin(), lines.end(), line) != lines.end();
}
std::string joined(const Lines& lines) {
  std::string out;
  for (const auto& l : lines) out += "  | " + l + "\n";
  return out;
}

Bytes signed_by(const std::string& leaf) { return fx::sign(fx::base_document(), fx::by_leaf(leaf)); }
Bytes certified(std::int64_t p) { return fx::sign(fx::base_document(), fx::certifying(p)); }

Bytes revoked_with_crl_in_store() {
  const Bytes file = signed_by("revoked");
  const auto doc = fx::open(file);
  sg::Dss items;
  items.crls.push_back(st::read_bytes(fx::pki().crl_der()));
  const sg::SignatureField field = fx::first_signed(doc);
  if (!field.info) return {};
  const std::string contents = field.info->contents;
  auto out = sg::add_dss(doc, {reinterpret_cast<const std::uint8_t*>(contents.data()), contents.size()}, items);
  EXPECT_TRUE(out.has_value());
  return out ? *out : Bytes{};
}

Bytes flipped() {
  Bytes b = signed_by("trusted");
  b[7] = b[7] == '7' ? '6' : '7';  // the header's version digit: still a PDF, no longer the signed bytes
  return b;
}

// Two text fields; the signature locks "Locked" only.
Bytes locked_form() { return fx::sign(fx::form_document({"name", "Locked"}), fx::locking({"Locked"})); }

Bytes by_pdfsig() { return fx::pdfsig_sign(fx::base_document(true), "pdfsig"); }

Bytes by_pdfsig_flipped() {
  Bytes b = by_pdfsig();
  if (b.size() > 7) b[7] = b[7] == '7' ? '6' : '7';
  return b;
}

enum class Peer { None, ValidTrusted, ValidUntrusted, Mismatch };

struct Row {
  const char* label;
  Bytes (*make)();
  bool trust_ca;
  sc::Level level;
  const char* status;
  Lines first;  // the details begin with these
  Lines also;   // and hold these somewhere
  Peer peer = Peer::None;
};

const std::string kUntrustedLine =
    "The signer's identity is unknown because it is not in your list of trusted certificates.";
const std::string kNotPermitted = "The document has been changed in ways the certifier did not permit:";
const std::string kPermitted = "The document was certified, and the changes made since then are permitted by the certifier:";
const std::string kRange = "The signature's byte range is not consistent with the file.";

const Row kRows[] = {
    {"approval trusted", [] { return signed_by("trusted"); }, true, sc::Level::Valid, "Signature is VALID",
     {"Digest algorithm: SHA-256", "Signing time is from the clock on the signer's computer.",
      "Certificate issued by: CN=Verdict Test CA"},
     {},
     Peer::ValidTrusted},
    {"approval under an untrusted CA", [] { return signed_by("untrusted"); }, true, sc::Level::Untrusted,
     "Signature validity is UNKNOWN (document unchanged, signer not trusted)", {kUntrustedLine}, {}, Peer::ValidUntrusted},
    {"approval with nothing trusted", [] { return signed_by("trusted"); }, false, sc::Level::Untrusted,
     "Signature validity is UNKNOWN (document unchanged, signer not trusted)", {kUntrustedLine}, {}},
    {"server-only leaf", [] { return signed_by("server"); }, true, sc::Level::Untrusted,
     "Signature validity is UNKNOWN (document unchanged, signer not trusted)", {kUntrustedLine}, {}},
    {"revoked, its CRL in the store", revoked_with_crl_in_store, true, sc::Level::Invalid,
     "Signature is INVALID (the signer's certificate has been revoked)", {}, {}},
    {"one byte flipped", flipped, true, sc::Level::Invalid, "Signature is INVALID",
     {std::string(quorsel_sign::kAlteredSentence)}, {}, Peer::Mismatch},
    {"Name unlike the certificate",
     [] { return fx::sign(fx::base_document(), fx::named("Somebody Else")); }, true, sc::Level::Valid,
     "Signature is VALID", {}, {}, Peer::ValidTrusted},
    {"approval then a note", [] { return fx::add_note(signed_by("trusted")); }, true, sc::Level::Valid,
     "Signature is VALID",
     {"The document has been modified since this signature was applied:", "  \u2022 Comments added: Text (page 2)."},
     {}},
    {"approval then an empty update", [] { return fx::empty_update(signed_by("trusted")); }, true, sc::Level::Valid,
     "Signature is VALID", {"Later revisions exist, but they do not change the document's content."}, {}},
    // The status calls the document unchanged only while no change is listed under it.
    {"untrusted approval then an empty update", [] { return fx::empty_update(signed_by("untrusted")); }, true,
     sc::Level::Untrusted, "Signature validity is UNKNOWN (document unchanged, signer not trusted)",
     {kUntrustedLine, "Later revisions exist, but they do not change the document's content."}, {}},
    {"untrusted approval then a note", [] { return fx::add_note(signed_by("untrusted")); }, true, sc::Level::Untrusted,
     "Signature validity is UNKNOWN (document modified since signing, signer not trusted)",
     {kUntrustedLine, "The document has been modified since this signature was applied:",
      "  \u2022 Comments added: Text (page 2)."},
     {}},
    {"untrusted approval then objects nothing uses", [] { return fx::add_unused(signed_by("untrusted")); }, true,
     sc::Level::Untrusted, "Signature validity is UNKNOWN (content unchanged, signer not trusted)",
     {kUntrustedLine, "Later revisions exist, but they do not change the document's content:"}, {}},
    {"P1 then objects nothing uses", [] { return fx::add_unused(certified(1)); }, true, sc::Level::Valid,
     "Signature is VALID", {kPermitted}, {}},
    {"P1 then a note", [] { return fx::add_note(certified(1)); }, true, sc::Level::Invalid,
     "Signature is INVALID (the document was changed after signing in ways that are not permitted)",
     {kNotPermitted, "  \u2022 Comments added: Text (page 2)."}, {}},
    {"P1 then a filled field", [] { return fx::fill_name(certified(1), "Grace"); }, true, sc::Level::Invalid,
     "Signature is INVALID (the document was changed after signing in ways that are not permitted)",
     {kNotPermitted, "  \u2022 Form fields filled in: name."}, {}},
    {"P2 then a note", [] { return fx::add_note(certified(2)); }, true, sc::Level::Invalid,
     "Signature is INVALID (the document was changed after signing in ways that are not permitted)",
     {kNotPermitted, "  \u2022 Comments added: Text (page 2)."}, {}},
    {"P2 then a filled field", [] { return fx::fill_name(certified(2), "Grace"); }, true, sc::Level::Valid,
     "Signature is VALID", {kPermitted, "  \u2022 Form fields filled in: name."}, {}},
    {"P3 then a note", [] { return fx::add_note(certified(3)); }, true, sc::Level::Valid, "Signature is VALID",
     {kPermitted, "  \u2022 Comments added: Text (page 2)."}, {}},
    {"P3 then a new page", [] { return fx::add_page(certified(3)); }, true, sc::Level::Invalid,
     "Signature is INVALID (the document was changed after signing in ways that are not permitted)",
     {kNotPermitted, "  \u2022 Pages were added or removed."}, {}},
    // pdfsig checks only the signed ranges and the chain: it finds both intact.
    {"FieldMDP lock then its field filled", [] { return fx::fill_field(locked_form(), "Locked", "Grace"); }, true,
     sc::Level::Invalid, "Signature is INVALID (the document was changed after signing in ways that are not permitted)",
     {"Fields locked by this signature were changed: Locked.",
      "The document has been modified since this signature was applied:", "  \u2022 Form fields filled in: Locked."},
     {}, Peer::ValidTrusted},
    {"FieldMDP lock then another field filled", [] { return fx::fill_field(locked_form(), "name", "Grace"); }, true,
     sc::Level::Valid, "Signature is VALID",
     {"The document has been modified since this signature was applied:", "  \u2022 Form fields filled in: name."}, {},
     Peer::ValidTrusted},
    {"document timestamp", [] { return fx::sign(fx::base_document(), fx::doc_timestamp()); }, true, sc::Level::Valid,
     "Document timestamp is VALID", {}, {"Timestamp authority: tsa signer"}},
    {"document timestamp, authority untrusted", [] { return fx::sign(fx::base_document(), fx::doc_timestamp()); },
     false, sc::Level::Untrusted,
     "Document timestamp validity is UNKNOWN (document unchanged, authority not trusted)",
     {"The timestamp authority is not in your list of trusted certificates."}, {}},
    {"document timestamp then a note",
     [] { return fx::add_note(fx::sign(fx::base_document(), fx::doc_timestamp())); }, true, sc::Level::Valid,
     "Document timestamp is VALID", {},
     {"The document has been changed after it was timestamped (later revisions exist)."}},
    {"document timestamp, authority untrusted, then a note",
     [] { return fx::add_note(fx::sign(fx::base_document(), fx::doc_timestamp())); }, false, sc::Level::Untrusted,
     "Document timestamp validity is UNKNOWN (later revisions exist, authority not trusted)",
     {"The timestamp authority is not in your list of trusted certificates."},
     {"The document has been changed after it was timestamped (later revisions exist)."}},
    // Signed by another program: pdfsig's own field, key and CMS.
    {"pdfsig approval trusted", by_pdfsig, true, sc::Level::Valid, "Signature is VALID",
     {"Digest algorithm: SHA-256"}, {"Certificate issued by: CN=Verdict Test CA"}, Peer::ValidTrusted},
    {"pdfsig approval under an untrusted CA", [] { return fx::pdfsig_sign(fx::base_document(true), "pdfsig-untrusted"); },
     true, sc::Level::Untrusted, "Signature validity is UNKNOWN (document unchanged, signer not trusted)",
     {kUntrustedLine}, {}, Peer::ValidUntrusted},
    {"pdfsig approval with nothing trusted", by_pdfsig, false, sc::Level::Untrusted,
     "Signature validity is UNKNOWN (document unchanged, signer not trusted)", {kUntrustedLine}, {}},
    {"pdfsig one byte flipped", by_pdfsig_flipped, true, sc::Level::Invalid, "Signature is INVALID",
     {std::string(quorsel_sign::kAlteredSentence)}, {}, Peer::Mismatch},
    {"pdfsig approval then a note", [] { return fx::add_note(by_pdfsig()); }, true, sc::Level::Valid,
     "Signature is VALID",
     {"The document has been modified since this signature was applied:", "  \u2022 Comments added: Text (page 2)."},
     {}},
    {"pdfsig approval then a new page", [] { return fx::add_page(by_pdfsig()); }, true, sc::Level::Valid,
     "Signature is VALID",
     {"The document has been modified since this signature was applied:", "  \u2022 Pages were added or removed."}, {}},
    {"ByteRange past the end",
     [] { return fx::rewrite_range(signed_by("trusted"), [](auto& r) { r[3] += 100; }); }, true, sc::Level::Invalid,
     "Signature is INVALID", {kRange}, {}},
    {"document timestamp, ByteRange past the end",
     [] { return fx::rewrite_range(fx::sign(fx::base_document(), fx::doc_timestamp()), [](auto& r) { r[3] += 100; }); },
     true, sc::Level::Invalid, "Signature is INVALID", {kRange}, {}},
    {"shifted gap",
     [] {
       return fx::rewrite_range(signed_by("trusted"), [](auto& r) {
         r[1] += 1;
         r[2] += 1;
         r[3] -= 1;
       });
     },
     true, sc::Level::Invalid, "Signature is INVALID",
     {kRange, std::string(quorsel_core::revisions::kRangeSentence)}, {}},
};

class Verdicts : public ::testing::TestWithParam<Row> {};

TEST_P(Verdicts, StatusLevelAndLeadingLines) {
  const Row& row = GetParam();
  const Bytes file = row.make();
  ASSERT_FALSE(file.empty());
  const auto v = verdict(file, row.trust_ca ? trusting_ca() : trusting_nothing());
  EXPECT_EQ(v.status, row.status) << joined(v.details);
  EXPECT_EQ(v.level, row.level);
  EXPECT_TRUE(begins_with(v.details, row.first)) << joined(v.details);
  for (const auto& line : row.also) EXPECT_TRUE(has_line(v.details, line)) << line << "\n" << joined(v.details);

  if (row.peer == Peer::None || !qt::have_program("pdfsig")) return;
  const auto path = fx::pki().dir / "peer.pdf";
  st::write_bytes(path, file);
  // Without -no-ocsp NSS trusts the CA's leaves; the fixtures name no responder, so nothing
  // is fetched.
  const std::string out = st::sh("pdfsig -nssdir " + fx::pki().nss() + " " + st::quoted(path)).output;
  const bool intact = out.find("Signature is Valid.") != std::string::npos;
  EXPECT_EQ(intact, row.peer != Peer::Mismatch) << out;
  if (row.peer == Peer::Mismatch) {
    EXPECT_NE(out.find("Digest Mismatch."), std::string::npos) << out;
  }
  if (row.peer == Peer::ValidTrusted) {
    EXPECT_NE(out.find("Certificate is Trusted."), std::string::npos) << out;
  }
  if (row.peer == Peer::ValidUntrusted) {
    EXPECT_NE(out.find("Certificate issuer isn't Trusted."), std::string::npos) << out;
  }
}

INSTANTIATE_TEST_SUITE_P(Files, Verdicts, ::testing::ValuesIn(kRows), [](const auto& info) {
  std::string n;
  for (const char* c = info.param.label; *c; ++c) n += std::isalnum(static_cast<unsigned char>(*c)) ? *c : '_';
  return n;
});

TEST(Verdict, TheRevokedLineLeadsAndRevocationBeatsAnUntrustedSigner) {
  const Bytes file = revoked_with_crl_in_store();
  for (const auto& in : {trusting_ca(), trusting_nothing()}) {
    const auto v = verdict(file, in);
    EXPECT_EQ(v.status, "Signature is INVALID (the signer's certificate has been revoked)") << joined(v.details);
    ASSERT_FALSE(v.details.empty());
    EXPECT_TRUE(v.details[0].starts_with("The certificate of \u201Crevoked signer\u201D was REVOKED on ")) << v.details[0];
    EXPECT_TRUE(v.details[0].ends_with(" (CRL).")) << v.details[0];
  }
}

TEST(Verdict, TheSignerIsTheCertificatesNameNotTheDictionarys) {
  const auto v = verdict(fx::sign(fx::base_document(), fx::named("Somebody Else")), trusting_ca());
  EXPECT_EQ(v.signer, "trusted signer");
}

TEST(Verdict, AnExpiredSignersReasonFollowsTheFirstLine) {
  const auto v = verdict(signed_by("expired"), trusting_ca());
  EXPECT_EQ(v.level, sc::Level::Untrusted) << v.status;
  ASSERT_GE(v.details.size(), 2u) << joined(v.details);
  EXPECT_EQ(v.details[0], kUntrustedLine);
  // The engine's own reason, not its generic sentence and not one of our later lines.
  EXPECT_NE(v.details[1], quorsel_sign::kUnknownSentence);
  EXPECT_FALSE(v.details[1].starts_with("Digest algorithm")) << joined(v.details);
}

TEST(Verdict, ALeafWithoutTheSignersKeyUsageIsNotValidUnderASystemRoot) {
  // The bundle holds our CA; the folder is empty so only it is read.
  const auto folder = fx::pki().dir / "no-roots";
  std::filesystem::create_directories(folder);
  qt::ScopedEnv file{"SSL_CERT_FILE", fx::pki().ca().c_str()};
  qt::ScopedEnv dir{"SSL_CERT_DIR", folder.c_str()};
  const sc::Inputs system_only{{}, true, false};
  ASSERT_EQ(sc::system_roots().anchors.size(), 1u);
  EXPECT_EQ(verdict(signed_by("trusted"), system_only).level, sc::Level::Valid);
  const auto server = verdict(signed_by("server"), system_only);
  EXPECT_NE(server.level, sc::Level::Valid) << server.status;
}

// The change analysis that cannot read the revisions after a signature: the verdict is
// UNKNOWN over an intact, trusted signature, never VALID, and says why.
TEST(Verdict, ChangesThatCannotBeReadMakeTheVerdictUnknown) {
  struct Reader {
    Reader(sc::ChangesReader r) { sc::set_changes_reader(std::move(r)); }
    ~Reader() { sc::set_changes_reader(nullptr); }
  };
  const Bytes later = fx::add_note(signed_by("trusted"));
  const auto doc = fx::open(later);
  const auto field = fx::first_signed(doc);
  const auto& br = field.info->byte_range;
  ASSERT_EQ(br.size(), 4u);
  std::vector<std::uint64_t> asked;
  {
    Reader failing([&](const auto&, std::uint64_t end) -> std::expected<rv::Changes, quorsel_core::Error> {
      asked.push_back(end);
      return std::unexpected(quorsel_core::Error::malformed("the later cross-reference section is damaged"));
    });
    const auto v = sc::validate_uncached(doc, field, trusting_ca());
    EXPECT_EQ(v.status, "Signature validity is UNKNOWN");
    EXPECT_EQ(v.level, sc::Level::Unknown);
    ASSERT_GE(v.details.size(), 1u);
    EXPECT_TRUE(v.details[0].starts_with("The changes since signing could not be read: ")) << joined(v.details);
    EXPECT_NE(v.details[0].find(quorsel_core::Error::malformed("the later cross-reference section is damaged").message()),
              std::string::npos)
        << v.details[0];
    EXPECT_TRUE(has_line(v.details, std::string(
                                        "The document has been modified since this signature was applied (later "
                                        "revisions exist).")))
        << joined(v.details);
  }
  EXPECT_EQ(asked, std::vector<std::uint64_t>{static_cast<std::uint64_t>(br[2] + br[3])});
  // A reader that reads as the real one does gives the real verdict back.
  {
    Reader passing([](const auto& d, std::uint64_t end) { return rv::changes_since(d, end); });
    EXPECT_EQ(sc::validate_uncached(doc, field, trusting_ca()).level, sc::Level::Valid);
  }
  EXPECT_EQ(sc::validate_uncached(doc, field, trusting_ca()).level, sc::Level::Valid);
}

// Counts the engine runs behind validate.
struct Counting {
  std::atomic<int> runs{0};
  Counting() {
    sc::clear_cache();
    sc::set_engine_hook([this] { ++runs; });
  }
  ~Counting() { sc::set_engine_hook(nullptr); }
};

TEST(VerdictCache, ASecondAskRunsNothingAndEachInputChangeRunsOnce) {
  Counting count;
  qt::TempFile scratch{"x"};
  qt::ScopedEnv env{"XDG_CONFIG_HOME", scratch.folder().string().c_str()};
  const Bytes file = signed_by("trusted");
  const auto doc = fx::open(file);
  const auto field = fx::first_signed(doc);
  sc::Inputs in = trusting_ca();

  const auto first = sc::validate(doc, field, in);
  EXPECT_EQ(sc::validate(doc, field, in), first);
  EXPECT_EQ(count.runs, 1);

  in.check_revocation_online = true;
  (void)sc::validate(doc, field, in);
  EXPECT_EQ(count.runs, 2);
  in.check_revocation_online = false;
  (void)sc::validate(doc, field, in);
  EXPECT_EQ(count.runs, 2) << "the first verdict is still cached";

  ASSERT_TRUE(tl::save(tl::load()).has_value());
  (void)sc::validate(doc, field, in);
  EXPECT_EQ(count.runs, 3);

  Bytes changed = file;
  changed.push_back(' ');  // trailing white space: the same signature over other bytes
  const auto doc2 = fx::open(changed);
  (void)sc::validate(doc2, fx::first_signed(doc2), in);
  EXPECT_EQ(count.runs, 4);
  (void)sc::validate(doc2, fx::first_signed(doc2), in);
  EXPECT_EQ(count.runs, 4);
}

sc::Validation validation(std::string status) {
  sc::Validation v;
  v.status = std::move(status);
  return v;
}

TEST(VerdictCache, KeepsTheLastUsedAndDropsTheLeastRecentlyUsed) {
  sc::clear_cache();
  auto key = [](std::size_t i) {
    sc::Key k{};
    k[0] = static_cast<std::uint8_t>(i);
    k[1] = static_cast<std::uint8_t>(i >> 8);
    return k;
  };
  for (std::size_t i = 0; i < sc::kCacheSize; ++i) sc::store(key(i), validation(std::to_string(i)));
  ASSERT_TRUE(sc::cached(key(0)));  // used: key 1 is now the oldest
  sc::store(key(sc::kCacheSize), validation("new"));
  EXPECT_FALSE(sc::cached(key(1)));
  EXPECT_EQ(sc::cached(key(0))->status, "0");
  EXPECT_EQ(sc::cached(key(2))->status, "2");
  EXPECT_EQ(sc::cached(key(sc::kCacheSize))->status, "new");
}

TEST(VerdictCache, KeysDifferForEveryInput) {
  const Bytes file = signed_by("trusted");
  const auto doc = fx::open(file);
  const auto info = *fx::first_signed(doc).info;
  const sc::Inputs base = trusting_ca();
  const sc::Key k = sc::key_of(doc, info, base);
  EXPECT_EQ(sc::key_of(fx::open(file), info, base), k) << "a second opening of the same bytes";
  sc::Inputs other = base;
  other.trusted_certs.push_back("/x.pem");
  EXPECT_NE(sc::key_of(doc, info, other), k);
  other = base;
  other.trust_system_roots = true;
  EXPECT_NE(sc::key_of(doc, info, other), k);
  auto moved = info;
  moved.byte_range[3] += 1;
  EXPECT_NE(sc::key_of(doc, moved, base), k);
  auto contents = info;
  contents.contents[5] ^= 1;
  EXPECT_NE(sc::key_of(doc, contents, base), k);
}

TEST(TrustStore, AnEditedFileCountsOnlyOnceTheInputsChange) {
  qt::TempFile scratch{"x"};
  qt::ScopedEnv env{"XDG_CONFIG_HOME", scratch.folder().string().c_str()};
  const auto copy = scratch.folder() / "trusted.pem";
  std::filesystem::copy_file(fx::pki().ca(), copy);
  const sc::Inputs in{{copy}, false, false};
  EXPECT_EQ(sc::trust_store(in).anchors.size(), 1u);

  std::ofstream(copy, std::ios::app) << qt::read_text(fx::pki().other_ca());
  EXPECT_EQ(sc::trust_store(in).anchors.size(), 1u) << "the file's edit is not seen yet";
  ASSERT_TRUE(tl::save(tl::load()).has_value());
  EXPECT_EQ(sc::trust_store(in).anchors.size(), 2u);
}

TEST(TrustStore, EnabledTrustListSourcesAddTheirAnchors) {
  qt::TempFile scratch{"x"};
  qt::ScopedEnv env{"XDG_CONFIG_HOME", scratch.folder().string().c_str()};
  const auto ca = quorsel_sign::certificates_in(st::read_bytes(fx::pki().ca()));
  ASSERT_EQ(ca.size(), 1u);
  const std::string der = quorsel_core::base64::encode(ca[0].der);
  auto source = [&](bool enabled) {
    tl::Source v;
    v.enabled = enabled;
    v.anchors = {tl::StoredAnchor{der, "", "", "", ""}, tl::StoredAnchor{"AAAA", "", "", "", ""}};
    return v;
  };
  tl::Stored stored;
  stored.sources = {source(false)};
  ASSERT_TRUE(tl::save(stored).has_value());
  EXPECT_TRUE(sc::trust_store(trusting_nothing()).anchors.empty());
  EXPECT_EQ(verdict(signed_by("trusted"), trusting_nothing()).level, sc::Level::Untrusted);

  stored.sources = {source(true)};
  ASSERT_TRUE(tl::save(stored).has_value());
  EXPECT_EQ(sc::trust_store(trusting_nothing()).anchors.size(), 1u);
  EXPECT_EQ(verdict(signed_by("trusted"), trusting_nothing()).level, sc::Level::Valid);
  // The store's cache outlives the folder: leave it empty for the tests after this one.
  ASSERT_TRUE(tl::save(tl::Stored{}).has_value());
}

}  // namespace sigcheck_test

namespace sigcheck_test {

// The lock as the dictionary's FieldMDP reference would give it, over a real file whose field
// "name" was filled after an ordinary signature: only a lock covering it invalidates.
TEST(Verdict, AFieldLockedByTheSignatureAndFilledLaterIsInvalid) {
  const Bytes later = fx::fill_name(signed_by("trusted"), "Grace");
  const auto doc = fx::open(later);
  struct Lock {
    std::optional<std::pair<std::string, std::vector<std::string>>> lock;
    sc::Level level;
  };
  const Lock cases[] = {
      {std::nullopt, sc::Level::Valid},
      {std::pair<std::string, std::vector<std::string>>{"Include", {"name"}}, sc::Level::Invalid},
      {std::pair<std::string, std::vector<std::string>>{"Include", {"other"}}, sc::Level::Valid},
      {std::pair<std::string, std::vector<std::string>>{"All", {}}, sc::Level::Invalid},
      {std::pair<std::string, std::vector<std::string>>{"Exclude", {"name"}}, sc::Level::Valid},
  };
  for (const auto& c : cases) {
    auto field = fx::first_signed(doc);
    ASSERT_TRUE(field.info);
    field.info->field_lock = c.lock;
    const auto v = sc::validate_uncached(doc, field, trusting_ca());
    EXPECT_EQ(v.level, c.level) << v.status << "\n" << joined(v.details);
    if (c.level == sc::Level::Invalid) {
      EXPECT_EQ(v.status, "Signature is INVALID (the document was changed after signing in ways that are not permitted)");
      // The violation leads; the change's own lines stay where an ordinary signature puts them.
      EXPECT_TRUE(begins_with(v.details, {"Fields locked by this signature were changed: name.",
                                          "The document has been modified since this signature was applied:",
                                          "  \u2022 Form fields filled in: name."}))
          << joined(v.details);
    }
  }
}

}  // namespace sigcheck_test
