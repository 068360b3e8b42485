#pragma once
// Form-data files read into the forms exchange shape, ordered (full field name, value) pairs:
// FDF, XFDF, plain XML and tab-delimited text told apart by content, and XDP packages. The
// files come from outside: every reader is linear in the file's size (FDF lexing at most four
// times it), bounded in nesting, and refuses output past a budget instead of growing with
// repeated names. Failures are Malformed with a short text; everything else irregular is
// skipped.

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "core/forms/fields.h"
#include "core/syntax/error.h"
#include "core/syntax/obj.h"

namespace quorsel_core::fdf {

using FieldPairs = std::vector<std::pair<std::string, forms::FieldValue>>;

// The XFDF namespace of ISO 19444-1.
inline constexpr std::string_view kXfdfNamespace = "http://ns.adobe.com/xfdf/";
// The namespace of an XFA datasets packet, which a datasets element made anew declares.
inline constexpr std::string_view kXfaDatasetsNamespace = "http://www.xfa.org/schema/xfa-data/1.0/";

// The FDF field walk reads this many levels below /Fields and no more.
inline constexpr std::size_t kMaxFdfDepth = 32;

// The text one read may produce (names and values together, and the names built for fields
// that give no pair): 16 times the input's size plus 1 MiB. Past it a read fails with "form
// data too large".
std::uint64_t output_budget(std::size_t input_size) noexcept;

// FDF (from "%FDF" at the first byte, after a UTF-8 byte-order mark), XFDF (top element
// "xfdf", any prefix) or plain XML (text starting with "<"), else tab-delimited text.
// Errors: "not an FDF file", "missing /FDF", "invalid XML" (with the refusal's reason),
// "form data too large".
std::expected<FieldPairs, Error> parse_any_field_data(std::span<const std::uint8_t> bytes);

struct XdpPackage {
  FieldPairs fields;                       // leaves of the datasets' data element, all texts
  std::optional<std::vector<std::uint8_t>> pdf;  // the embedded PDF, when present and decodable
  std::optional<std::string> href;         // the pdf element's href
};

// Errors: "invalid XDP" (with the refusal's reason), "not an XDP package", "form data too
// large".
std::expected<XdpPackage, Error> parse_xdp(std::span<const std::uint8_t> bytes);

// The PDF an FDF, XFDF or XDP file names, as written (callers resolve it against the data
// file's folder); nothing when it names none.
std::optional<std::string> target_file(std::span<const std::uint8_t> bytes);

// The objects of an FDF file in file order: (object number, object) for every "N G obj" that
// starts a line outside the objects already read. Duplicates stay; look-ups take the first.
std::vector<std::pair<std::uint32_t, obj::Object>> fdf_objects(std::span<const std::uint8_t> bytes);

// The objects of fdf_objects with a look-up by number (the first of a number wins).
class ObjectTable {
 public:
  using Objects = std::vector<std::pair<std::uint32_t, obj::Object>>;
  explicit ObjectTable(Objects objects);
  const obj::Object* find(std::uint32_t num) const;
  // The object itself, or the one a reference names (one step, generation not compared).
  const obj::Object* follow(const obj::Object* o) const;
  const Objects& objects() const { return objects_; }

 private:
  Objects objects_;
  std::unordered_map<std::uint32_t, std::size_t> index_;
};

// The catalog: the trailer's /Root, else the first dictionary holding /FDF. Error "not an FDF
// file".
std::expected<obj::Dict, Error> fdf_root(std::span<const std::uint8_t> bytes);

// The name without XFA decorations: "#" parts dropped, each part cut before "[";
// "form1[0].#subform[0].Name[0]" gives "form1.Name". Empty parts stay.
std::string xfa_plain_name(std::string_view name);

// Base64 (RFC 4648, "+" and "/") as XDP chunks hold it: tab, LF, FF, CR and space skipped,
// the first "=" ends the data, a final incomplete group dropped; nothing for any other byte.
std::optional<std::vector<std::uint8_t>> base64_decode(std::string_view text);

}  // namespace quorsel_core::fdf
