#pragma once
// The hard binding of a claim to content bytes: a digest of the content with byte ranges left
// out, where the left-out ranges must be ones that may hold the credentials. A PDF saved again
// after signing is tried at each earlier revision end.

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "sign/cbor/cbor.h"
#include "sign/verify/rawsig.h"

namespace quorsel_sign::c2pa {

using ByteRange = std::pair<std::uint64_t, std::uint64_t>;  // (start, length)

// What the credentials describe; only read.
struct Content {
  std::vector<ByteRange> excludable;          // ranges the content hash may leave out
  std::vector<std::uint64_t> revision_ends;   // PDF revision ends in file order; empty for images
  std::span<const std::uint8_t> bytes;
};

struct HashOutcome {
  enum class Kind : std::uint8_t { Matches, EarlierRevision, NoMatch };
  Kind kind = Kind::NoMatch;
  std::uint64_t revision_end = 0;  // for EarlierRevision
  bool operator==(const HashOutcome&) const = default;
};

std::expected<HashOutcome, std::string> check_data_hash(const cbor::Value& assertion, const Content& content,
                                                        const std::optional<std::string>& default_alg);

// The digest of bytes [0, n) with the exclusions left out; they are sorted by start, do not
// overlap and end at or before n, which is at most the content's size.
std::vector<std::uint8_t> hash_ranges(rawsig::Hash h, std::span<const std::uint8_t> bytes, std::uint64_t n,
                                      std::span<const ByteRange> exclusions);

// Sorted by start then length, and ranges that overlap or touch joined.
std::vector<ByteRange> merge_ranges(std::vector<ByteRange> ranges);

}  // namespace quorsel_sign::c2pa
