#pragma once
// Hashed URIs inside one manifest store: what a self#jumbf= URI names, the manifest an
// ingredient points to, and the walk from an update manifest to the parent whose content
// binding it inherits.

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "sign/c2pa/store.h"
#include "sign/cbor/cbor.h"
#include "sign/verify/rawsig.h"

namespace quorsel_sign::c2pa {

// The target of a URI, borrowed from the store's manifests.
struct Found {
  enum class Kind : std::uint8_t { Assertion, Manifest, Claim, Signature };
  Kind kind = Kind::Manifest;
  const Manifest* manifest = nullptr;
  const Assertion* assertion = nullptr;  // for Kind::Assertion
};

std::optional<Found> resolve(std::span<const Manifest> store, const Manifest& current, std::string_view uri);

// A key of a map, tags looked through; the first pair with that text key.
const cbor::Value* lookup(const cbor::Value& v, std::string_view key);
std::optional<std::string> text_value(const cbor::Value& v, std::string_view key);

// "sha256", "sha384", "sha512" exactly; anything else is not supported.
std::optional<rawsig::Hash> hash_named(std::string_view name);

struct HashedUri {
  std::string url;
  std::string alg;  // the URI's own, else the default, else sha256
  std::vector<std::uint8_t> hash;
};
HashedUri read_hashed_uri(const cbor::Value& v, const std::optional<std::string>& default_alg);

// The elements of the claim's assertions, created_assertions and gathered_assertions arrays.
std::vector<const cbor::Value*> assertion_refs(const cbor::Value& claim);

std::expected<const Manifest*, std::string> ingredient_manifest(std::span<const Manifest> store,
                                                                const Manifest& current,
                                                                const cbor::Value& ingredient,
                                                                const std::optional<std::string>& default_alg);

// The manifest label and status text of one ingredient; both absent when it names no manifest.
struct IngredientStatus {
  std::optional<std::string> manifest;
  std::optional<std::string> status;
};
IngredientStatus ingredient_status(std::span<const Manifest> store, const Manifest& active,
                                   const cbor::Value& ingredient, const std::optional<std::string>& default_alg);

// Where the content binding of an update manifest comes from. `verified` is empty after a
// problem; `checks` are the lines the walk adds in order.
struct UpdateChain {
  std::vector<const Assertion*> verified;
  std::optional<std::string> alg;
  std::vector<std::pair<bool, std::string>> checks;
  std::optional<std::string> problem;
};
inline constexpr int kMaxUpdateSteps = 8;
UpdateChain follow_updates(std::span<const Manifest> store, const Manifest& active,
                           std::vector<const Assertion*> verified, std::optional<std::string> alg);

}  // namespace quorsel_sign::c2pa
