#pragma once
// The document-level XMP packet (catalog /Metadata): regenerated from the Info values whenever
// they are written, replaceable by hand after a well-formedness test, and read back for
// display. Plain text operations on literal tags; no XML parser is involved, so elements of
// one name nested in each other are not told apart.

#include <cstddef>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "core/syntax/error.h"

namespace quorsel_core::document {
struct DocInfo;
}
namespace quorsel_core::edit {
class Edit;
}

namespace quorsel_core::xmp {

struct XmpFields {
  std::optional<std::string> title{};          // dc:title
  std::optional<std::string> creator{};        // dc:creator, authors separated by ";"
  std::optional<std::string> description{};    // dc:description
  std::optional<std::string> keywords{};       // pdf:Keywords (dc:subject when absent)
  std::optional<std::string> creator_tool{};   // xmp:CreatorTool
  std::optional<std::string> producer{};       // pdf:Producer
  std::optional<std::string> create_date{};    // xmp:CreateDate
  std::optional<std::string> modify_date{};    // xmp:ModifyDate
  std::optional<std::string> metadata_date{};  // xmp:MetadataDate
  friend bool operator==(const XmpFields&, const XmpFields&) = default;
};

// The properties the packet writer owns: removed from a present packet before the new values
// go in. The xap: names are the older prefix of the basic schema, read and removed only.
inline constexpr std::string_view kManaged[] = {
    "dc:title",          "dc:creator",      "dc:description",  "dc:subject",       "dc:format",
    "pdf:Keywords",      "pdf:Producer",    "xmp:CreatorTool", "xmp:CreateDate",   "xmp:ModifyDate",
    "xmp:MetadataDate",  "xap:CreatorTool", "xap:CreateDate",  "xap:ModifyDate",   "xap:MetadataDate"};

// Regenerates the packet from the Info values just written and stores it. The packet edited
// is the one of the opened file; a creation date only XMP knows is kept.
std::expected<void, Error> sync(edit::Edit& edit, const document::DocInfo& info);

// Stores the text as the catalog's Metadata stream (under its present reference when it has
// one). Unsupported with the check message when the text is not well formed; Malformed
// "catalog" when the catalog cannot be read.
std::expected<void, Error> set_metadata(edit::Edit& edit, std::string_view text);

// Tags balanced and an rdf:RDF element present; else a message for the user.
std::expected<void, std::string> check(std::string_view text);

XmpFields read(std::string_view packet);
XmpFields fields_from_info(const document::DocInfo& info);

// A present packet holding "</rdf:RDF>" is edited in place (managed properties out, one new
// rdf:Description in before the last "</rdf:RDF>"); otherwise a fresh packet with 2000 bytes
// of padding.
std::string packet(std::optional<std::string_view> present, const XmpFields& fields);
// One rdf:Description element with the fields, dc:format first; ends with a line feed.
std::string description(const XmpFields& fields);
// An RDF list on one line; kind is "Seq" or "Bag".
std::string seq(std::span<const std::string> items, std::string_view kind);

// A property's value from its element (rdf:li items joined by "; ") or its attribute,
// unescaped; nothing when absent or empty.
std::optional<std::string> property(std::string_view packet, std::string_view name);

// Where "<name" starts at or after `from`, followed by white space, "/" or ">".
std::optional<std::size_t> find_start(std::string_view text, std::string_view name, std::size_t from);

struct ElementSpan {
  std::size_t content_start = 0, content_end = 0, end = 0;
  friend bool operator==(const ElementSpan&, const ElementSpan&) = default;
};
// The extent of the element whose start tag begins at `start`; nothing when its start tag
// or its closing tag is missing.
std::optional<ElementSpan> element_span(std::string_view text, std::string_view name, std::size_t start);

std::string escape(std::string_view text);
// The five named entities and numeric ones (decimal, #x hexadecimal); anything else,
// including an entity more than ten bytes long, stays as it is.
std::string unescape(std::string_view text);

// "D:20240102030405+01'00'" -> "2024-01-02T03:04:05+01:00", in the date's own offset; nothing
// when the date does not parse.
std::optional<std::string> pdf_date_to_iso(std::string_view pdf_date);

}  // namespace quorsel_core::xmp

namespace quorsel_core::docedit {
namespace xmp = ::quorsel_core::xmp;
}
