// URIs inside a store, ingredients' manifests and update chains, over signed stores written by
// the tests' credential writer.

#include "sign/c2pa/refs.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "c2pa/credential_writer.h"
#include "sign/certs/certs.h"
#include "sign_fixture.h"

namespace refs_test {

namespace c2pa = quorsel_sign::c2pa;
namespace cbor = quorsel_sign::cbor;
namespace st = quorsel_sign::testing;
using Bytes = std::vector<std::uint8_t>;
using Kind = c2pa::Found::Kind;

cbor::Value txt(std::string_view s) { return cbor::Value::text(s); }

st::SignedSpec spec_of(const std::string& label) {
  st::SignedSpec s;
  s.label = label;
  s.cose.key_pem = st::pki().key_pem(st::KeyKind::P256);
  s.cose.chain = {quorsel_sign::certificates_in(st::read_bytes(st::pki().cert_pem(st::KeyKind::P256))).at(0).der};
  return s;
}

cbor::Value hash_data() {
  return cbor::Value(cbor::Map{{txt("exclusions"), cbor::Value(cbor::Array{})}, {txt("hash"), cbor::Value(Bytes(32, 1))}});
}

cbor::Value ingredient(const std::string& relationship, const cbor::Value& ref, const char* key = "c2pa_manifest") {
  return cbor::Value(cbor::Map{{txt("dc:title"), txt("parent.jpg")}, {txt("relationship"), txt(relationship)}, {txt(key), ref}});
}

std::vector<c2pa::Manifest> read(const std::vector<Bytes>& manifests) {
  auto got = c2pa::parse_store(st::store(manifests));
  EXPECT_TRUE(got) << got.error();
  return got ? *got : std::vector<c2pa::Manifest>{};
}

std::vector<const c2pa::Assertion*> all_of(const c2pa::Manifest& m) {
  std::vector<const c2pa::Assertion*> out;
  for (const auto& a : m.assertions) out.push_back(&a);
  return out;
}

// The manifest an ingredient names is `want`, or it fails with `error` when that is not empty.
void expect_found(const std::expected<const c2pa::Manifest*, std::string>& got, const c2pa::Manifest* want,
                  const std::string& error) {
  if (error.empty()) {
    ASSERT_TRUE(got) << got.error();
    EXPECT_EQ(*got, want);
  } else {
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error(), error);
  }
}

TEST(ManifestRefs, ResolveTable) {
  std::vector<c2pa::Manifest> store(2);
  store[0].label = "x";
  store[0].assertions.resize(1);
  store[0].assertions[0].label = "c2pa.hash.data";
  store[1].label = "a";
  store[1].assertions.resize(2);
  store[1].assertions[0].label = "c2pa.ingredient__1";
  store[1].assertions[1].label = "c2pa.ingredient";
  const auto& cur = store[1];
  struct Row {
    const char* uri;
    std::optional<Kind> kind;
    const c2pa::Manifest* manifest;
    const c2pa::Assertion* assertion;
  };
  const Row rows[] = {
      {"self#jumbf=", Kind::Manifest, &cur, nullptr},
      {"self#jumbf=///c2pa.claim", Kind::Claim, &cur, nullptr},
      {"self#jumbf=c2pa.claim.v2", Kind::Claim, &cur, nullptr},
      {"self#jumbf=c2pa.signature", Kind::Signature, &cur, nullptr},
      {"self#jumbf=/c2pa/x", Kind::Manifest, &store[0], nullptr},
      {"self#jumbf=/c2pa/x/", Kind::Manifest, &store[0], nullptr},
      {"self#jumbf=/c2pa/x/c2pa.signature", Kind::Signature, &store[0], nullptr},
      {"self#jumbf=/c2pa/x/c2pa.assertions/c2pa.hash.data", Kind::Assertion, &store[0], &store[0].assertions[0]},
      {"self#jumbf=c2pa.assertions/c2pa.ingredient__1", Kind::Assertion, &cur, &cur.assertions[0]},
      {"self#jumbf=c2pa.assertions/c2pa.ingredient", Kind::Assertion, &cur, &cur.assertions[1]},
      {"self#jumbf=c2pa.assertions/c2pa.hash.data", std::nullopt, nullptr, nullptr},
      {"self#jumbf=/c2pa/nobody", std::nullopt, nullptr, nullptr},
      {"self#jumbf=/c2pa/x/c2pa.claimx", std::nullopt, nullptr, nullptr},
      {"self#jumbf=c2pa.assertions", std::nullopt, nullptr, nullptr},
      {"https://example.com/m.c2pa", std::nullopt, nullptr, nullptr},
      {"m.c2pa", std::nullopt, nullptr, nullptr},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.uri);
    const auto f = c2pa::resolve(store, cur, r.uri);
    ASSERT_EQ(f.has_value(), r.kind.has_value());
    if (!f) continue;
    EXPECT_EQ(f->kind, *r.kind);
    EXPECT_EQ(f->manifest, r.manifest);
    EXPECT_EQ(f->assertion, r.assertion);
  }
}

TEST(ManifestRefs, IngredientManifestTable) {
  auto ing_spec = spec_of("ing");
  ing_spec.assertions = {{"c2pa.hash.data", hash_data()}};
  const auto ing_box = st::signed_manifest(ing_spec);
  const auto claim_hash = [&](const char* alg) {
    const auto m = read({ing_box});
    return st::openssl_digest(alg, m.at(0).claim_data);
  };
  const auto wrong = [](cbor::Value ref) {
    auto& h = std::get<cbor::ByteString>(std::get<cbor::Map>(ref.v)[1].second.v);
    h[5] ^= 1;
    return ref;
  };
  struct Row {
    const char* label;
    cbor::Value ingredient;
    std::optional<std::string> default_alg;
    std::string error;  // empty: the "ing" manifest
  };
  const std::vector<Row> rows = {
      {"by manifest hash", ingredient("componentOf", st::manifest_ref("ing", ing_box)), {}, ""},
      {"activeManifest key", ingredient("componentOf", st::manifest_ref("ing", ing_box), "activeManifest"), {}, ""},
      {"claim url with claim hash", ingredient("componentOf", st::hashed("self#jumbf=/c2pa/ing/c2pa.claim", claim_hash("sha256"))), {}, ""},
      {"manifest url with claim hash", ingredient("componentOf", st::hashed("self#jumbf=/c2pa/ing", claim_hash("sha256"))), {}, ""},
      {"default alg of the claim", ingredient("componentOf", st::manifest_ref("ing", ing_box, std::nullopt)), {}, ""},
      {"default sha384", ingredient("componentOf", st::hashed("self#jumbf=/c2pa/ing", claim_hash("sha384"))), "sha384", ""},
      {"default sha384, sha256 digest", ingredient("componentOf", st::manifest_ref("ing", ing_box, std::nullopt)), "sha384",
       "its manifest does not match the recorded hash"},
      {"url to an assertion",
       ingredient("componentOf", st::hashed("self#jumbf=/c2pa/ing/c2pa.assertions/c2pa.hash.data", claim_hash("sha256"))), {},
       "its manifest is not in this file"},
      {"url to another file", ingredient("componentOf", st::hashed("parent.c2pa", claim_hash("sha256"))), {},
       "its manifest is not in this file"},
      {"sha1", ingredient("componentOf", st::manifest_ref("ing", ing_box, std::string("sha1"))), {},
       "the hash algorithm sha1 is not supported"},
      {"wrong hash", ingredient("componentOf", wrong(st::manifest_ref("ing", ing_box))), {},
       "its manifest does not match the recorded hash"},
      {"no key", cbor::Value(cbor::Map{{txt("dc:title"), txt("x")}}), {}, "no manifest"},
  };
  auto act_spec = spec_of("act");
  act_spec.assertions = {{"c2pa.ingredient", rows[0].ingredient}};
  const auto store = read({ing_box, st::signed_manifest(act_spec)});
  ASSERT_EQ(store.size(), 2u);
  for (const auto& r : rows) {
    SCOPED_TRACE(r.label);
    expect_found(c2pa::ingredient_manifest(store, store[1], r.ingredient, r.default_alg), &store[0], r.error);
  }
}

// Writers of the 1.x form hashed the claim's cbor box content (the encoded claim alone): that
// hash stands for a 1.x claim, never for a 2.x one, and a changed claim still fails.
TEST(ManifestRefs, AOneXIngredientMayRecordTheHashOfItsClaimsCbor) {
  struct Row {
    const char* label;
    const char* claim_label;
    bool changed;
    std::string error;
  };
  const std::vector<Row> rows = {
      {"1.x claim", "c2pa.claim", false, ""},
      {"2.x claim", "c2pa.claim.v2", false, "its manifest does not match the recorded hash"},
      {"1.x claim, another claim's hash", "c2pa.claim", true, "its manifest does not match the recorded hash"},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.label);
    auto ing_spec = spec_of("ing");
    ing_spec.claim_label = r.claim_label;
    ing_spec.assertions = {{"c2pa.hash.data", hash_data()}};
    const auto ing_box = st::signed_manifest(ing_spec);
    auto claim_cbor = read({ing_box}).at(0).claim_bytes;
    ASSERT_FALSE(claim_cbor.empty());
    // The cbor box content is neither of the contents hashed until now.
    const auto m = read({ing_box}).at(0);
    ASSERT_NE(claim_cbor, m.claim_data);
    if (r.changed) claim_cbor.push_back(0xF6);
    const auto ing = ingredient("componentOf", st::hashed("self#jumbf=/c2pa/ing", st::openssl_digest("sha256", claim_cbor)));
    auto act_spec = spec_of("act");
    act_spec.assertions = {{"c2pa.ingredient", ing}};
    const auto store = read({ing_box, st::signed_manifest(act_spec)});
    ASSERT_EQ(store.size(), 2u);
    expect_found(c2pa::ingredient_manifest(store, store[1], ing, std::nullopt), &store[0], r.error);
  }
}

TEST(ManifestRefs, IngredientStatusNamesTheSignerOrTheFault) {
  auto good = spec_of("good");
  auto forged = spec_of("forged");
  forged.corrupt_signature = true;
  auto unsigned_spec = spec_of("unsigned");
  unsigned_spec.sign = false;
  const auto good_box = st::signed_manifest(good);
  const auto forged_box = st::signed_manifest(forged);
  const auto unsigned_box = st::signed_manifest(unsigned_spec);
  const auto store = read({good_box, forged_box, unsigned_box, st::signed_manifest(spec_of("act"))});
  ASSERT_EQ(store.size(), 4u);
  const auto status = [&](const cbor::Value& ing) { return c2pa::ingredient_status(store, store[3], ing, std::nullopt); };
  auto s = status(ingredient("componentOf", st::manifest_ref("good", good_box)));
  EXPECT_EQ(s.manifest, "good");
  EXPECT_EQ(s.status, "signed by Leaf p256");
  s = status(ingredient("componentOf", st::manifest_ref("forged", forged_box)));
  EXPECT_EQ(s.manifest, "forged");
  EXPECT_EQ(s.status, "its claim signature does not match");
  s = status(ingredient("componentOf", st::manifest_ref("unsigned", unsigned_box)));
  EXPECT_EQ(s.manifest, "unsigned");
  EXPECT_EQ(s.status, "the manifest has no claim signature");
  s = status(ingredient("componentOf", st::manifest_ref("missing", good_box)));
  EXPECT_EQ(s.manifest, std::nullopt);
  EXPECT_EQ(s.status, "its manifest is not in this file");
  s = status(cbor::Value(cbor::Map{{txt("dc:title"), txt("x")}}));
  EXPECT_EQ(s.manifest, std::nullopt);
  EXPECT_EQ(s.status, std::nullopt);
}

// A standard manifest "base" with a data hash, then `updates` update manifests, each with a
// parentOf ingredient pointing at the one before.
std::vector<Bytes> update_stack(int updates, const std::function<void(int, st::SignedSpec&)>& tweak = {}) {
  std::vector<Bytes> boxes;
  auto base = spec_of("base");
  base.assertions = {{"c2pa.hash.data", hash_data()}};
  if (tweak) tweak(0, base);
  boxes.push_back(st::signed_manifest(base));
  std::string prev = "base";
  for (int i = 1; i <= updates; ++i) {
    auto u = spec_of("update-" + std::to_string(i));
    u.update = true;
    u.assertions = {{"c2pa.ingredient", ingredient("parentOf", st::manifest_ref(prev, boxes.back()))}};
    if (tweak) tweak(i, u);
    boxes.push_back(st::signed_manifest(u));
    prev = u.label;
  }
  return boxes;
}

TEST(UpdateChain, TwoUpdatesReachTheStandardManifest) {
  const auto store = read(update_stack(2));
  ASSERT_EQ(store.size(), 3u);
  const auto got = c2pa::follow_updates(store, store[2], all_of(store[2]), std::nullopt);
  EXPECT_EQ(got.problem, std::nullopt);
  using Lines = std::vector<std::pair<bool, std::string>>;
  EXPECT_EQ(got.checks, (Lines{{true, "Update manifest: the content binding comes from manifest update-1"},
                               {true, "Update manifest: the content binding comes from manifest base"}}));
  ASSERT_EQ(got.verified.size(), 1u);
  EXPECT_EQ(got.verified[0], &store[0].assertions[0]);
  EXPECT_EQ(got.alg, "sha256");
}

TEST(UpdateChain, NineUpdatesStopAfterEightSteps) {
  const auto store = read(update_stack(9));
  ASSERT_EQ(store.size(), 10u);
  const auto got = c2pa::follow_updates(store, store[9], all_of(store[9]), std::nullopt);
  EXPECT_EQ(got.problem, std::nullopt);
  ASSERT_EQ(got.checks.size(), 8u);
  EXPECT_EQ(got.checks.back().second, "Update manifest: the content binding comes from manifest update-1");
  // The list is update-1's: its parent ingredient, no hard binding.
  ASSERT_EQ(got.verified.size(), 1u);
  EXPECT_EQ(got.verified[0], &store[1].assertions[0]);
}

TEST(UpdateChain, ProblemsStopTheWalkWithAnEmptyList) {
  struct Row {
    const char* label;
    std::function<void(int, st::SignedSpec&)> tweak;
    std::string problem;
  };
  const std::vector<Row> rows = {
      {"componentOf only",
       [](int i, st::SignedSpec& s) {
         if (i == 1) std::get<cbor::Map>(s.assertions[0].second.v)[1].second = txt("componentOf");
       },
       "the update manifest has no parent ingredient"},
      {"parent not in the file",
       [](int i, st::SignedSpec& s) {
         if (i == 1) std::get<cbor::Map>(s.assertions[0].second.v)[2].second = st::hashed("self#jumbf=/c2pa/nobody", Bytes(32));
       },
       "the update manifest's parent cannot be used: its manifest is not in this file"},
      {"parent's reference changed", [](int i, st::SignedSpec& s) { if (i == 0) s.wrong_hash = {"c2pa.hash.data"}; },
       "the parent manifest cannot be checked: the assertion self#jumbf=c2pa.assertions/c2pa.hash.data of manifest base is "
       "missing or changed"},
      {"parent's reference sha1", [](int i, st::SignedSpec& s) { if (i == 0) s.ref_alg = "sha1"; },
       "the parent manifest cannot be checked: the assertion self#jumbf=c2pa.assertions/c2pa.hash.data of manifest base is "
       "missing or changed"},
      {"parent's signature altered", [](int i, st::SignedSpec& s) { if (i == 0) s.corrupt_signature = true; },
       "the parent manifest's claim signature does not match"},
      {"parent unsigned", [](int i, st::SignedSpec& s) { if (i == 0) s.sign = false; },
       "the parent manifest cannot be checked: the manifest has no claim signature"},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.label);
    const auto store = read(update_stack(1, r.tweak));
    ASSERT_EQ(store.size(), 2u);
    const auto got = c2pa::follow_updates(store, store[1], all_of(store[1]), std::nullopt);
    EXPECT_EQ(got.problem, r.problem);
    EXPECT_TRUE(got.verified.empty());
    EXPECT_TRUE(got.checks.empty());
  }
  // A standard manifest is its own binding: nothing changes.
  const auto plain = read(update_stack(0));
  const auto got = c2pa::follow_updates(plain, plain[0], all_of(plain[0]), std::string("sha384"));
  EXPECT_EQ(got.problem, std::nullopt);
  EXPECT_EQ(got.verified.size(), 1u);
  EXPECT_EQ(got.alg, "sha384");
}

}  // namespace refs_test
