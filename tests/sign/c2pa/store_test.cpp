#include "sign/c2pa/store.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "c2pa/store_writer.h"

namespace {

namespace c2pa = quorsel_sign::c2pa;
namespace cbor = quorsel_sign::cbor;
namespace jumbf = quorsel_sign::jumbf;
namespace w = quorsel_sign::testing;
using w::StoreBytes;

TEST(StoreWriter, BoxesMatchHandMadeBytes) {
  const StoreBytes expected = {0x00, 0x00, 0x00, 0x26, 'j',  'u',  'm',  'b',  0x00, 0x00, 0x00, 0x1E, 'j',
                               'u',  'm',  'd',  'c',  '2',  'p',  'a',  0x00, 0x11, 0x00, 0x10, 0x80, 0x00,
                               0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71, 0x03, 'c',  '2',  'p',  'a',  0x00};
  EXPECT_EQ(w::superbox("c2pa", "c2pa", {}), expected);
  EXPECT_EQ(w::box("cbor", {0xA0}), (StoreBytes{0, 0, 0, 9, 'c', 'b', 'o', 'r', 0xA0}));
  // Without a label: toggles 0x01 and nothing after them.
  const auto unlabelled = w::superbox("c2ma", std::nullopt, {});
  EXPECT_EQ(unlabelled.size(), 8u + 8u + 17u);
  EXPECT_EQ(unlabelled.back(), 0x01);
}

TEST(ManifestStore, SampleStoreReadsWithEveryPart) {
  const auto bytes = w::sample_store("urn:uuid:one");
  const auto got = c2pa::parse_store(bytes);
  ASSERT_TRUE(got) << got.error();
  ASSERT_EQ(got->size(), 1u);
  const auto& m = got->front();
  EXPECT_EQ(m.label, "urn:uuid:one");
  EXPECT_FALSE(m.update);
  EXPECT_EQ(m.claim_label, "c2pa.claim");
  ASSERT_NE(m.claim.find("claim_generator"), nullptr);
  EXPECT_EQ(*m.claim.find("claim_generator"), cbor::Value::text("tirven-test/1.0"));
  EXPECT_EQ(cbor::encode(m.claim), m.claim_bytes);
  // The manifest's content is everything after its own 8-byte header, inside the store's.
  const auto top = jumbf::parse_superbox(bytes);
  ASSERT_TRUE(top);
  const auto* ms = top->supers().front();
  EXPECT_EQ(m.data, StoreBytes(ms->data.begin(), ms->data.end()));
  ASSERT_EQ(m.assertions.size(), 2u);
  EXPECT_EQ(m.assertions[0].label, "c2pa.actions");
  const auto* actions = std::get_if<cbor::Value>(&m.assertions[0].content);
  ASSERT_NE(actions, nullptr);
  EXPECT_NE(actions->find("actions"), nullptr);
  EXPECT_EQ(m.assertions[1].label, "stds.schema-org.CreativeWork");
  const auto* json = std::get_if<c2pa::JsonContent>(&m.assertions[1].content);
  ASSERT_NE(json, nullptr);
  EXPECT_EQ(json->text, R"({"@type":"CreativeWork","author":[{"name":"T"}]})");
  ASSERT_TRUE(m.signature);
  EXPECT_EQ(*m.signature, (StoreBytes{0x84, 0x40, 0xA0, 0xF6, 0x40}));
}

StoreBytes claim_superbox(const std::vector<StoreBytes>& boxes) { return w::superbox("c2cl", "c2pa.claim", boxes); }

struct StoreCase {
  const char* name;
  StoreBytes bytes;
  std::string error;                // empty: reads
  std::vector<std::string> labels;  // of the manifests read
};

TEST(ManifestStore, StoresReadOrFailWithTheirMessages) {
  w::ManifestSpec plain;
  w::ManifestSpec upd;
  upd.label = "urn:uuid:update";
  upd.update = true;
  const auto good = w::manifest(plain);
  const auto claim_cbor = cbor::encode(w::claim_of(plain));
  auto trailing = claim_cbor;
  trailing.push_back(0x00);
  const std::vector<StoreCase> cases = {
      {"manifest, other superbox, update manifest",
       w::store({good, w::superbox("c2xx", "other", {}), w::box("free", {1, 2}), w::manifest(upd)}),
       "",
       {"urn:uuid:tirven-test-1", "urn:uuid:update"}},
      {"claim with JSON but no CBOR",
       w::store({w::superbox("c2ma", "m", {claim_superbox({w::box("json", {'{', '}'})})})}),
       "the claim is not CBOR",
       {}},
      {"claim with one trailing byte",
       w::store({w::superbox("c2ma", "m", {claim_superbox({w::box("cbor", trailing)})})}),
       "the claim cannot be read: CBOR: 1 trailing bytes",
       {}},
      {"unlabelled manifest without claim", w::store({w::superbox("c2ma", std::nullopt, {})}),
       "manifest  has no claim", {}},
      {"labelled manifest without claim", w::store({w::superbox("c2ma", "m1", {w::superbox("c2as", "a", {})})}),
       "manifest m1 has no claim", {}},
      {"a bad manifest after a good one drops both", w::store({good, w::superbox("c2um", "late", {})}),
       "manifest late has no claim", {}},
      {"no manifests", w::store({w::superbox("c2xx", "x", {}), w::box("free", {})}),
       "the manifest store has no manifests", {}},
      {"other outer type", w::superbox("c2ma", "c2pa", {good}), "this is not a C2PA manifest store", {}},
      {"no bytes", {}, "JUMBF: empty", {}},
      {"plain box outside", w::box("cbor", {0}), "JUMBF: not a JUMBF superbox", {}},
  };
  for (const auto& c : cases) {
    const auto got = c2pa::parse_store(c.bytes);
    if (!c.error.empty()) {
      ASSERT_FALSE(got) << c.name;
      EXPECT_EQ(got.error(), c.error) << c.name;
      continue;
    }
    ASSERT_TRUE(got) << c.name << ": " << got.error();
    std::vector<std::string> labels;
    for (const auto& m : *got) labels.push_back(m.label);
    EXPECT_EQ(labels, c.labels) << c.name;
    EXPECT_FALSE(got->front().update) << c.name;
    EXPECT_TRUE(got->back().update) << c.name;
  }
}

TEST(ManifestStore, UnreadableAssertionsStayOpaqueAndSignatureMayBeAbsent) {
  w::ManifestSpec m;
  m.signature.reset();
  auto truncated = cbor::encode(cbor::Value(cbor::Array{cbor::Value(cbor::Unsigned{1}), cbor::Value::text("xyz")}));
  truncated.pop_back();
  const auto assertion = w::superbox("cbor", "c2pa.broken", {w::box("cbor", truncated)});
  const auto bytes = w::store({w::superbox(
      "c2ma", m.label,
      {w::superbox("c2as", "c2pa.assertions", {assertion}), claim_superbox({w::cbor_box(w::claim_of(m))})})});
  const auto got = c2pa::parse_store(bytes);
  ASSERT_TRUE(got) << got.error();
  const auto& man = got->front();
  EXPECT_FALSE(man.signature.has_value());
  ASSERT_EQ(man.assertions.size(), 1u);
  EXPECT_TRUE(std::holds_alternative<c2pa::Opaque>(man.assertions[0].content));
  // The content after the superbox's own header: the description box and the cbor box.
  EXPECT_EQ(man.assertions[0].data, StoreBytes(assertion.begin() + 8, assertion.end()));
  // A signature superbox without a cbor box gives no signature either.
  const auto no_cose = w::store({w::superbox(
      "c2ma", "m", {claim_superbox({w::cbor_box(w::claim_of(m))}), w::superbox("c2cs", "c2pa.signature", {})})});
  ASSERT_TRUE(c2pa::parse_store(no_cose));
  EXPECT_FALSE(c2pa::parse_store(no_cose)->front().signature.has_value());
}

struct ContentCase {
  const char* name;
  StoreBytes assertion;
  c2pa::AssertionContent expected;
};

TEST(ManifestStore, ContentOfFollowsTheAssertionType) {
  const StoreBytes broken_json = {'{', '"', 0xFF, '"', '}'};
  const std::vector<ContentCase> cases = {
      {"json", w::superbox("json", "j", {w::box("json", {'[', ']'})}), c2pa::JsonContent{"[]"}},
      {"json with a broken byte", w::superbox("json", "j", {w::box("json", broken_json)}),
       c2pa::JsonContent{"{\"\xEF\xBF\xBD\"}"}},
      {"json type, cbor box", w::superbox("json", "j", {w::box("cbor", {0x01})}), c2pa::Opaque{}},
      {"cbor", w::superbox("cbor", "c", {w::box("free", {}), w::box("cbor", {0x18, 0x2A})}),
       cbor::Value(cbor::Unsigned{42})},
      {"only the first cbor box is tried", w::superbox("cbor", "c", {w::box("cbor", {0x18}), w::box("cbor", {0x01})}),
       c2pa::Opaque{}},
      {"cbor type without a box", w::superbox("cbor", "c", {}), c2pa::Opaque{}},
      {"embedded file", w::superbox("bfdb", "f", {w::box("bidb", {1, 2, 3})}), c2pa::Opaque{}},
  };
  for (const auto& c : cases) {
    const auto sb = jumbf::parse_superbox(c.assertion);
    ASSERT_TRUE(sb) << c.name;
    EXPECT_EQ(c2pa::content_of(*sb), c.expected) << c.name;
  }
}

TEST(ManifestStore, KindDropsOnlyADigitSuffix) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"c2pa.ingredient__12", "c2pa.ingredient"}, {"c2pa.ingredient", "c2pa.ingredient"},
      {"c2pa.ingredient__", "c2pa.ingredient__"}, {"a__b", "a__b"},
      {"x__1__2", "x__1"},                        {"__7", ""},
      {"c2pa.hash.data", "c2pa.hash.data"},       {"a__1b", "a__1b"},
      {"", ""},
  };
  for (const auto& [label, kind] : cases) {
    c2pa::Assertion a;
    a.label = label;
    EXPECT_EQ(a.kind(), kind) << label;
  }
}

}  // namespace
