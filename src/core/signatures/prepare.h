#pragma once
// Signing a document in two halves around the signature value: prepare appends a signature
// dictionary with reserved space (and puts it into a field), the caller signs signed_data,
// and finalize writes the value into the reserved space. Pure byte work: no key, no network.

#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "core/document/document.h"
#include "core/signatures/appearance.h"
#include "core/syntax/error.h"
#include "core/syntax/obj.h"

namespace quorsel_core::signatures {

// Every caller reserves this much for the signature value.
inline constexpr std::size_t kDefaultReserve = 16384;

// A FieldMDP lock: Action "All", "Include" or "Exclude", and for the last two the full names
// of the fields it lists.
struct FieldLock {
  std::string action = "Include";
  std::vector<std::string> fields;
};

struct SignRequest {
  std::optional<obj::Rect> rect;     // a new field's rectangle; none: invisible
  std::optional<std::int64_t> certify;  // DocMDP level 1 to 3 for a certification
  std::optional<FieldLock> lock;        // fields the signature locks against later changes
  std::string name;                  // the signer's name
  std::optional<std::string> field;  // the full name of an existing signature field
  std::optional<std::string> reason;
  std::optional<std::string> location;
  std::optional<std::string> contact_info;
  AppearanceOptions appearance;
  SigGraphic graphic;
  std::size_t page = 0;  // of a new field
  std::size_t reserve = kDefaultReserve;  // bytes for the value: 2 × reserve hex digits
  bool timestamp = false;  // a document timestamp rather than a signature
};

struct PreparedSignature {
  std::vector<std::uint8_t> bytes;  // the whole new file, Contents still all "0" digits
  // [0, a, b, c]: a is the offset of the "<" opening Contents, b just after its ">", c the
  // length from b to the end of the file.
  std::array<std::uint64_t, 4> byte_range{};
  std::uint64_t contents_offset = 0;  // the first hex digit (a + 1)
  std::size_t reserved = 0;

  // The bytes the signature covers: [0, a) followed by [b, b + c).
  std::vector<std::uint8_t> signed_data() const;
  // Writes the DER value as upper-case hex into the reserved space. Unsupported "signature is
  // N bytes but only M were reserved" when it does not fit.
  std::expected<std::vector<std::uint8_t>, Error> finalize(std::span<const std::uint8_t> value) &&;
};

// One incremental update holding the signature dictionary, its field (the named empty
// signature field, else a new one) and the form's SigFlags 3 (and Perms for a certification).
// The dictionary's Reference holds the DocMDP entry of a certification, then the FieldMDP
// entry of a lock. Refused (Unsupported): a lock's unknown action, a document timestamp with
// a certification or a lock, a named field that is already signed, a certification of a document
// that has a signature, a signature on a document certified with P 1, a damaged document
// (which would be written whole), offsets of more than ten digits.
std::expected<PreparedSignature, Error> prepare(const document::Document& doc, const SignRequest& request);

}  // namespace quorsel_core::signatures
