#include "sign/c2pa/datahash.h"

#include <openssl/evp.h>

#include <algorithm>
#include <limits>
#include <memory>

#include "sign/c2pa/refs.h"

namespace quorsel_sign::c2pa {

namespace {

const EVP_MD* datahash_md(rawsig::Hash h) {
  switch (h) {
    case rawsig::Hash::Sha1:
      return EVP_sha1();
    case rawsig::Hash::Sha256:
      return EVP_sha256();
    case rawsig::Hash::Sha384:
      return EVP_sha384();
    case rawsig::Hash::Sha512:
      return EVP_sha512();
  }
  return EVP_sha256();
}

std::uint64_t range_end(const ByteRange& r) { return r.first + r.second; }

std::string datahash_leaves_out(const ByteRange& r) {
  return "the content hash leaves out bytes " + std::to_string(r.first) + "\u2013" + std::to_string(range_end(r)) +
         ", which do not hold the credentials";
}

bool datahash_overflows(const ByteRange& r) { return r.second > std::numeric_limits<std::uint64_t>::max() - r.first; }

}  // namespace

std::vector<ByteRange> merge_ranges(std::vector<ByteRange> ranges) {
  std::sort(ranges.begin(), ranges.end());
  std::vector<ByteRange> out;
  for (const auto& r : ranges) {
    if (!out.empty() && r.first <= range_end(out.back())) {
      auto& last = out.back();
      const auto end = datahash_overflows(r) ? std::numeric_limits<std::uint64_t>::max() : range_end(r);
      last.second = std::max(last.second, end - last.first);
    } else {
      out.push_back(r);
    }
  }
  return out;
}

std::vector<std::uint8_t> hash_ranges(rawsig::Hash h, std::span<const std::uint8_t> bytes, std::uint64_t n,
                                      std::span<const ByteRange> exclusions) {
  n = std::min<std::uint64_t>(n, bytes.size());
  std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), EVP_MD_CTX_free);
  if (!ctx || EVP_DigestInit_ex(ctx.get(), datahash_md(h), nullptr) != 1) return {};
  std::uint64_t at = 0;
  const auto feed = [&](std::uint64_t to) {
    to = std::min(to, n);
    if (to > at) EVP_DigestUpdate(ctx.get(), bytes.data() + at, static_cast<std::size_t>(to - at));
  };
  for (const auto& e : exclusions) {
    feed(e.first);
    at = std::max(at, std::min(range_end(e), n));
  }
  feed(n);
  std::vector<std::uint8_t> out(EVP_MAX_MD_SIZE);
  unsigned int len = 0;
  if (EVP_DigestFinal_ex(ctx.get(), out.data(), &len) != 1) return {};
  out.resize(len);
  return out;
}

std::expected<HashOutcome, std::string> check_data_hash(const cbor::Value& assertion, const Content& content,
                                                        const std::optional<std::string>& default_alg) {
  const std::string alg = text_value(assertion, "alg").value_or(default_alg.value_or("sha256"));
  const auto h = hash_named(alg);
  if (!h) return std::unexpected("the content hash algorithm " + alg + " is not supported");
  const auto* hash_value = lookup(assertion, "hash");
  const auto* expected = hash_value ? hash_value->get<cbor::ByteString>() : nullptr;
  if (!expected) return std::unexpected(std::string("the content hash is missing"));

  std::vector<ByteRange> claimed;
  if (const auto* ex = lookup(assertion, "exclusions")) {
    if (const auto* list = ex->get<cbor::Array>()) {
      for (const auto& item : *list) {
        const auto* start = lookup(item, "start");
        const auto* s = start ? start->get<cbor::Unsigned>() : nullptr;
        if (!s) return std::unexpected(std::string("an exclusion range has no start"));
        const auto* length = lookup(item, "length");
        const auto* l = length ? length->get<cbor::Unsigned>() : nullptr;
        if (!l) return std::unexpected(std::string("an exclusion range has no length"));
        claimed.emplace_back(s->value, l->value);
      }
    }
  }
  std::sort(claimed.begin(), claimed.end());
  const auto permitted = merge_ranges(content.excludable);
  const std::uint64_t size = content.bytes.size();

  if (!claimed.empty()) {
    const auto judge = [&](const ByteRange& r) -> std::optional<std::string> {
      if (datahash_overflows(r)) return "an exclusion range is too long";
      if (range_end(r) > size) return "an exclusion range lies beyond the end of the file";
      const bool inside = std::any_of(permitted.begin(), permitted.end(), [&](const ByteRange& p) {
        return p.first <= r.first && range_end(p) >= range_end(r);
      });
      if (!inside) return datahash_leaves_out(r);
      return std::nullopt;
    };
    if (permitted.empty()) {
      if (auto e = judge(claimed.front())) return std::unexpected(*e);
    }
    std::uint64_t prev_end = 0;
    for (const auto& r : claimed) {
      if (r.first < prev_end) return std::unexpected(std::string("the content hash's exclusion ranges overlap"));
      if (auto e = judge(r)) return std::unexpected(*e);
      prev_end = range_end(r);
    }
  }

  if (hash_ranges(*h, content.bytes, size, claimed) == *expected) return HashOutcome{HashOutcome::Kind::Matches, 0};

  std::vector<ByteRange> snapped = claimed;
  for (auto& r : snapped) {
    for (const auto& p : permitted) {
      if (p.first == r.first) r.second = p.second;
    }
  }
  if (snapped != claimed) {
    // Widening may make neighbours overlap; join them so the digest stays a single pass.
    const auto joined = merge_ranges(snapped);
    if (hash_ranges(*h, content.bytes, size, joined) == *expected) return HashOutcome{HashOutcome::Kind::Matches, 0};
  }

  for (auto it = content.revision_ends.rbegin(); it != content.revision_ends.rend(); ++it) {
    const std::uint64_t e = *it;
    if (e >= size) continue;
    if (std::any_of(claimed.begin(), claimed.end(), [e](const ByteRange& r) { return range_end(r) > e; })) continue;
    if (hash_ranges(*h, content.bytes, e, claimed) == *expected) return HashOutcome{HashOutcome::Kind::EarlierRevision, e};
  }
  return HashOutcome{HashOutcome::Kind::NoMatch, 0};
}

}  // namespace quorsel_sign::c2pa
