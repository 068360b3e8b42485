// The content hash check over generated content; expected digests are computed here with
// OpenSSL over the kept bytes joined, independently of the checker's range walk.

#include "sign/c2pa/datahash.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

#include "c2pa/credential_writer.h"

namespace datahash_test {

namespace c2pa = quorsel_sign::c2pa;
namespace cbor = quorsel_sign::cbor;
namespace st = quorsel_sign::testing;
using Bytes = std::vector<std::uint8_t>;
using Ranges = std::vector<c2pa::ByteRange>;
using Out = c2pa::HashOutcome;

cbor::Value txt(std::string_view s) { return cbor::Value::text(s); }
cbor::Value uns(std::uint64_t v) { return cbor::Value(cbor::Unsigned{v}); }

Bytes content_bytes(std::size_t n) {
  Bytes b(n);
  for (std::size_t i = 0; i < n; ++i) b[i] = static_cast<std::uint8_t>((i * 131 + 7) % 251);
  return b;
}

// The digest of the first n bytes without the ranges (which may overlap), by copying.
Bytes kept_digest(const char* alg, const Bytes& b, std::size_t n, const Ranges& out) {
  Bytes kept;
  for (std::size_t i = 0; i < n; ++i) {
    bool skip = false;
    for (const auto& r : out) skip = skip || (i >= r.first && i - r.first < r.second);
    if (!skip) kept.push_back(b[i]);
  }
  return st::openssl_digest(alg, kept);
}

cbor::Value exclusion(cbor::Value start, cbor::Value length) {
  return cbor::Value(cbor::Map{{txt("start"), std::move(start)}, {txt("length"), std::move(length)}});
}

cbor::Value assertion(const Bytes& hash, const Ranges& ex, const std::optional<std::string>& alg = std::string("sha256")) {
  cbor::Array list;
  for (const auto& [s, l] : ex) list.push_back(exclusion(uns(s), uns(l)));
  cbor::Map m;
  if (alg) m.emplace_back(txt("alg"), txt(*alg));
  m.emplace_back(txt("hash"), cbor::Value(hash));
  if (!ex.empty()) m.emplace_back(txt("exclusions"), cbor::Value(std::move(list)));
  return cbor::Value(std::move(m));
}

TEST(DataHash, EdgeCaseTable) {
  const Bytes b = content_bytes(1000);
  const auto whole = [&](const Ranges& out) { return kept_digest("sha256", b, b.size(), out); };
  constexpr auto kMax = std::numeric_limits<std::uint64_t>::max();
  struct Row {
    const char* label;
    cbor::Value assertion;
    Ranges permitted;
    std::optional<std::string> default_alg;
    std::string error;  // empty: the outcome below
    Out outcome;
  };
  const Out match{Out::Kind::Matches, 0};
  const Out no_match{Out::Kind::NoMatch, 0};
  const std::vector<Row> rows = {
      {"no exclusions", assertion(whole({}), {}), {}, {}, "", match},
      {"one permitted exclusion", assertion(whole({{100, 50}}), {{100, 50}}), {{100, 50}}, {}, "", match},
      {"exclusions touching", assertion(whole({{100, 60}}), {{150, 10}, {100, 50}}), {{100, 60}}, {}, "", match},
      {"permitted ranges merged", assertion(whole({{2, 12}}), {{2, 12}}), {{10, 5}, {0, 10}}, {}, "", match},
      {"snapped to the permitted range", assertion(whole({{500, 120}}), {{500, 100}}), {{500, 120}}, {}, "", match},
      {"snapped ranges overlapping are joined", assertion(whole({{500, 120}}), {{500, 10}, {550, 10}}), {{500, 120}}, {}, "",
       match},
      {"default algorithm", assertion(kept_digest("sha384", b, 1000, {}), {}, std::nullopt), {}, "sha384", "", match},
      {"sha512 named", assertion(kept_digest("sha512", b, 1000, {}), {}, "sha512"), {}, "sha384", "", match},
      {"digest of other bytes", assertion(whole({{100, 50}}), {{100, 40}}), {{100, 40}}, {}, "", no_match},
      {"upper-case name", assertion(whole({}), {}, "SHA256"), {}, {}, "the content hash algorithm SHA256 is not supported", {}},
      {"sha1", assertion(whole({}), {}, "sha1"), {}, {}, "the content hash algorithm sha1 is not supported", {}},
      {"hash not bytes", cbor::Value(cbor::Map{{txt("hash"), txt("00")}}), {}, {}, "the content hash is missing", {}},
      {"not a map", cbor::Value(cbor::Array{}), {}, {}, "the content hash is missing", {}},
      {"empty exclusion map",
       cbor::Value(cbor::Map{{txt("hash"), cbor::Value(Bytes(32))}, {txt("exclusions"), cbor::Value(cbor::Array{cbor::Value(cbor::Map{})})}}),
       {{0, 10}}, {}, "an exclusion range has no start", {}},
      {"negative start",
       cbor::Value(cbor::Map{{txt("hash"), cbor::Value(Bytes(32))},
                             {txt("exclusions"), cbor::Value(cbor::Array{exclusion(cbor::Value(cbor::Negative{0}), uns(1))})}}),
       {{0, 10}}, {}, "an exclusion range has no start", {}},
      {"text length",
       cbor::Value(cbor::Map{{txt("hash"), cbor::Value(Bytes(32))},
                             {txt("exclusions"), cbor::Value(cbor::Array{exclusion(uns(1), txt("9"))})}}),
       {{0, 10}}, {}, "an exclusion range has no length", {}},
      {"overlap", assertion(whole({}), {{100, 50}, {140, 10}}), {{100, 60}}, {}, "the content hash's exclusion ranges overlap", {}},
      {"outside the permitted range", assertion(whole({}), {{10, 20}}), {{0, 25}}, {},
       "the content hash leaves out bytes 10\u201330, which do not hold the credentials", {}},
      {"no permitted range", assertion(whole({}), {{10, 5}}), {}, {},
       "the content hash leaves out bytes 10\u201315, which do not hold the credentials", {}},
      {"too long", assertion(whole({}), {{kMax - 1, 5}}), {{0, 10}}, {}, "an exclusion range is too long", {}},
      {"too long, nothing permitted", assertion(whole({}), {{kMax - 1, 5}}), {}, {}, "an exclusion range is too long", {}},
      {"beyond the end", assertion(whole({}), {{990, 20}}), {{990, 20}}, {}, "an exclusion range lies beyond the end of the file", {}},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.label);
    c2pa::Content c;
    c.bytes = b;
    c.excludable = r.permitted;
    const auto got = c2pa::check_data_hash(r.assertion, c, r.default_alg);
    if (r.error.empty()) {
      ASSERT_TRUE(got) << got.error();
      EXPECT_EQ(*got, r.outcome);
    } else {
      ASSERT_FALSE(got);
      EXPECT_EQ(got.error(), r.error);
    }
  }
}

TEST(DataHash, EarlierRevisionMatchesAndAnExclusionPastItsEndRulesItOut) {
  const Bytes b = content_bytes(1000);  // a first revision of 600 bytes, then an update
  c2pa::Content c;
  c.bytes = b;
  c.revision_ends = {300, 600, 1000};
  c.excludable = {{100, 50}, {590, 20}};
  auto got = c2pa::check_data_hash(assertion(kept_digest("sha256", b, 600, {{100, 50}}), {{100, 50}}), c, std::nullopt);
  ASSERT_TRUE(got) << got.error();
  EXPECT_EQ(*got, (Out{Out::Kind::EarlierRevision, 600}));
  // The oldest revision is found too, when it is the one signed.
  got = c2pa::check_data_hash(assertion(kept_digest("sha256", b, 300, {{100, 50}}), {{100, 50}}), c, std::nullopt);
  ASSERT_TRUE(got) << got.error();
  EXPECT_EQ(*got, (Out{Out::Kind::EarlierRevision, 300}));
  // The signed range [590, 610) reaches past 600: that revision cannot be the signed one.
  got = c2pa::check_data_hash(assertion(kept_digest("sha256", b, 600, {{590, 20}}), {{590, 20}}), c, std::nullopt);
  ASSERT_TRUE(got) << got.error();
  EXPECT_EQ(*got, (Out{Out::Kind::NoMatch, 0}));
}

TEST(DataHash, HashRangesAgreesWithTheJoinedPieces) {
  const Bytes b = content_bytes(257);
  const Ranges ex = {{0, 3}, {3, 1}, {100, 0}, {200, 57}};
  EXPECT_EQ(c2pa::hash_ranges(quorsel_sign::rawsig::Hash::Sha384, b, 257, ex), kept_digest("sha384", b, 257, ex));
  EXPECT_EQ(c2pa::hash_ranges(quorsel_sign::rawsig::Hash::Sha256, b, 150, ex), kept_digest("sha256", b, 150, ex));
  EXPECT_EQ(c2pa::hash_ranges(quorsel_sign::rawsig::Hash::Sha512, b, 0, {}), st::openssl_digest("sha512", {}));
  EXPECT_EQ(c2pa::merge_ranges({{10, 5}, {0, 10}, {20, 1}, {3, 2}}), (Ranges{{0, 15}, {20, 1}}));
}

}  // namespace datahash_test
