#pragma once
// A C2PA manifest store read into its manifests, each with its claim, assertions and claim
// signature. Boxes are told apart by their description box's type, never by their label;
// nothing is verified here.

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "sign/cbor/cbor.h"
#include "sign/jumbf/jumbf.h"

namespace quorsel_sign::c2pa {

// The 16-byte type of a C2PA superbox: the four letters, then 00 11 00 10 80 00 00 AA 00 38 9B 71.
jumbf::Uuid box_type(std::string_view letters);
bool is_type(const jumbf::SuperBox& box, std::string_view letters);

struct JsonContent {
  std::string text;  // not parsed
  bool operator==(const JsonContent&) const = default;
};
struct Opaque {
  bool operator==(const Opaque&) const = default;
};
using AssertionContent = std::variant<cbor::Value, JsonContent, Opaque>;

struct Assertion {
  std::string label;                // empty when the superbox has none
  std::vector<std::uint8_t> data;   // the superbox's content, description box first
  AssertionContent content = Opaque{};
  // The label without a "__" and digits instance suffix.
  std::string_view kind() const;
};

struct Manifest {
  std::string label;
  bool update = false;                      // an update manifest (c2um)
  std::vector<std::uint8_t> data;           // the manifest superbox's content
  std::string claim_label;
  std::vector<std::uint8_t> claim_data;     // the claim superbox's content
  std::vector<std::uint8_t> claim_bytes;    // the encoded claim
  cbor::Value claim;
  std::vector<Assertion> assertions;        // store order
  std::optional<std::vector<std::uint8_t>> signature;  // the COSE_Sign1 bytes
};

// At least one manifest, in store order (the last is the active one), or the message of the
// first problem.
std::expected<std::vector<Manifest>, std::string> parse_store(std::span<const std::uint8_t> bytes);

AssertionContent content_of(const jumbf::SuperBox& assertion);

}  // namespace quorsel_sign::c2pa
