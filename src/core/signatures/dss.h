#pragma once
// The document security store (DSS): validation material kept in the document for checking
// its signatures later, and the per-signature VRI entries that say which items belong to
// which signature.

#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <vector>

#include "core/document/document.h"
#include "core/syntax/error.h"

namespace quorsel_core::signatures {

struct Dss {
  std::vector<std::vector<std::uint8_t>> certs;  // DER certificates
  std::vector<std::vector<std::uint8_t>> ocsps;  // DER OCSP responses
  std::vector<std::vector<std::uint8_t>> crls;   // DER CRLs
  friend bool operator==(const Dss&, const Dss&) = default;
};

// What the store holds, each array read in order up to its first element that is not a
// readable stream. Empty lists without a store. Never fails.
Dss dss(const document::Document& doc);

// The VRI key of a signature: SHA-1 of its Contents (cut to its DER value) in upper-case hex.
std::string vri_key(std::span<const std::uint8_t> contents);

// Appends the items the store does not hold yet as one incremental update, and records in
// the signature's VRI entry every given item (new ones and those the store held already)
// together with the references its earlier entry listed, stamped with TU.
std::expected<std::vector<std::uint8_t>, Error> add_dss(const document::Document& doc,
                                                        std::span<const std::uint8_t> contents, const Dss& items);

}  // namespace quorsel_core::signatures
