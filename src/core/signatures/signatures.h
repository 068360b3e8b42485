#pragma once
// The read model of a document's signature fields: which fields there are, where they sit and
// what their signature dictionaries say. Reading never changes the document and never fails;
// a missing form or a damaged field tree only yields fewer fields.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/document/document.h"
#include "core/syntax/obj.h"
#include "core/write/edit.h"

namespace quorsel_core::signatures {

// Field nodes deeper than this below the form's Fields (depth 0) are not visited.
inline constexpr std::size_t kMaxFieldDepth = 32;

// The values of one signature dictionary (the field's V).
struct SignatureInfo {
  std::vector<std::int64_t> byte_range;  // ByteRange as stored; empty when missing
  // Contents cut to the DER value it begins with, so the zero padding of the reserved
  // space is left out.
  std::string contents;
  std::optional<std::string> filter;
  std::optional<std::string> subfilter;
  // Text strings; absent when missing or empty once decoded. `date` is M as written.
  std::optional<std::string> name;
  std::optional<std::string> reason;
  std::optional<std::string> location;
  std::optional<std::string> contact_info;
  std::optional<std::string> date;
  // The certification level P of a DocMDP reference (2 when not given).
  std::optional<std::int64_t> doc_mdp;
  // The first FieldMDP reference: its Action ("All" when not given) and its Fields.
  std::optional<std::pair<std::string, std::vector<std::string>>> field_lock;
  // The signed range reaches the end of the file (only white space after it).
  bool covers_whole_file = false;
  // "%%EOF" stands in the 32 bytes before the end of the signed range.
  bool ends_at_eof = false;
  // SubFilter ETSI.RFC3161 or Type DocTimeStamp.
  bool is_timestamp = false;

  // Whether this signature's field lock covers the field of that full name (names compare
  // as bytes).
  bool locks(std::string_view field) const;
  // The signed bytes of `file`: the (offset, length) pairs of byte_range joined in order.
  // Nothing when the list has an odd length, or a piece is negative or runs past the end.
  std::optional<std::vector<std::uint8_t>> signed_data(std::span<const std::uint8_t> file) const;
  // The same pieces as views into `file`, for digesting them where they lie.
  std::optional<std::vector<std::span<const std::uint8_t>>> signed_pieces(std::span<const std::uint8_t> file) const;

  friend bool operator==(const SignatureInfo&, const SignatureInfo&) = default;
};

struct SignatureField {
  std::string name;                   // full name, parent first, joined by "."
  std::optional<std::size_t> page;    // the page showing the field
  std::optional<obj::Rect> rect;      // the field dictionary's own Rect, normalised
  std::optional<obj::ObjRef> object;  // only for a field reached through a reference
  bool is_signed = false;             // has a signature dictionary; then `info` is present
  std::optional<SignatureInfo> info;
};

// Every signature field in the order of the field tree (depth first, kids in array order).
// Each indirect node is entered once, so a tree that reaches a node along several paths (or
// lists a node among its own kids) lists its field once and the walk stays linear.
std::vector<SignatureField> signature_fields(const document::Document& doc);

// The decoded text string under key; absent when missing, not a string, or empty.
std::optional<std::string> text(const obj::Dict& dict, std::string_view key);

// Appends a reference to `field` to the form's Fields, stored as a direct array (an indirect
// Fields array is read through the edit; anything unusable starts an empty list). The caller
// writes the form dictionary back.
void push_field(const edit::Edit& edit, obj::Dict& form, obj::ObjRef field);

// The coverage tests of a ByteRange over the file, with end = byte_range[2] + byte_range[3]
// (0 with fewer than four entries): the file ends at end or has only white space after it;
// "%%EOF" stands in the 32 bytes before end.
bool covers_whole_file(const std::vector<std::int64_t>& byte_range, std::span<const std::uint8_t> file);
bool ends_at_eof(const std::vector<std::int64_t>& byte_range, std::span<const std::uint8_t> file);

// The length of Contents once cut to its leading DER value (the whole length when the
// header announces no usable length). Exposed for the tests.
std::size_t der_length(std::string_view contents);

}  // namespace quorsel_core::signatures
