#pragma once
// Files attached to a document: the embedded file stream and file specification written for
// a file, attaching one at document level (the catalog's EmbeddedFiles name tree) or behind a
// FileAttachment annotation, reading an attached file's bytes back, and the rule for which
// files the application never hands to another program. Keeps no state: reads take a
// Document, writes take the Edit of one edit::apply and only add or replace objects in it.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "core/annot/annot.h"
#include "core/document/document.h"
#include "core/syntax/error.h"
#include "core/syntax/obj.h"
#include "core/write/edit.h"

namespace quorsel_core::attachments {

// Where an attached file is listed.
struct AttachmentSource {
  // In the catalog's EmbeddedFiles name tree, under this (decoded) key.
  struct Document {
    std::string key;
    friend bool operator==(const Document&, const Document&) = default;
  };
  // Behind a FileAttachment annotation of a page.
  struct Annotation {
    std::size_t page = 0;
    std::optional<obj::ObjRef> annotation;  // absent for a direct object in Annots
    friend bool operator==(const Annotation&, const Annotation&) = default;
  };
  std::variant<Document, Annotation> value = Document{};
  friend bool operator==(const AttachmentSource&, const AttachmentSource&) = default;
};

// One attached file.
struct Attachment {
  annot::FileSpecInfo info;
  AttachmentSource source;
  friend bool operator==(const Attachment&, const Attachment&) = default;
};

// The document's attached files: the EmbeddedFiles entries whose value is a dictionary, in
// tree order, then the FileAttachment annotations whose FS is a dictionary, pages in order
// and Annots order within a page. Reads dictionaries only, no file content. Never fails.
std::vector<Attachment> list(const document::Document& doc);

// One name-tree entry as collected for rewriting: the key's bytes and a copy of the value
// (references stay references).
using OwnedEntry = std::pair<std::string, obj::Object>;

// Name-tree nodes deeper than this below the node a walk starts from are skipped.
inline constexpr unsigned kMaxTreeDepth = 32;

// The MIME type written as an embedded file's Subtype for a file name: chosen by the text
// after the last '.' (the whole name when it has none), lower-cased in ASCII. Nothing for an
// extension not in the table.
std::optional<std::string_view> mime_type(std::string_view name);

// Writes the file's bytes as a Flate-compressed embedded file stream (Params with Size and
// ModDate, Subtype when the extension is known) and a file specification (F, UF, EF, and Desc
// when a description is given) as two new objects of the edit; returns the specification's
// reference. Costs one compression of the data.
obj::ObjRef file_spec(edit::Edit& e, std::string_view name, std::span<const std::uint8_t> data,
                      std::optional<std::string_view> description = std::nullopt);

// Attaches the file at document level under the key made from the name (a text string),
// replacing an entry with the same key. The tree is rewritten as one flat, sorted Names
// array; a catalog Names entry that is a reference keeps its reference. Malformed "catalog"
// when the catalog cannot be read (the objects of file_spec stay in the edit then).
std::expected<void, Error> add_document_attachment(edit::Edit& e, std::string_view name,
                                                   std::span<const std::uint8_t> data,
                                                   std::optional<std::string_view> description = std::nullopt);

// Adds a FileAttachment annotation carrying the file on the page (0-based); (x, y) in user
// space is the top-left corner of its 14 x 20 icon. Errors: those of edit::add_annotation.
std::expected<obj::ObjRef, Error> add_attachment_annotation(edit::Edit& e, std::size_t page, std::string_view name,
                                                            std::span<const std::uint8_t> data,
                                                            std::string_view author, double x, double y);

// Appends every entry at and below the name-tree node (Names pairs whose key is a string,
// then the Kids, read through the edit so its pending changes are seen). Callers pass depth
// 0. Each indirect node is entered once however often Kids list it, so a hostile tree costs
// at most one visit per object; malformed parts are skipped. Never fails.
void collect_owned(const edit::Edit& e, const obj::Dict& node, std::vector<OwnedEntry>& out, unsigned depth);

// The decoded bytes of the embedded file stream `ref` in the document as opened (the latest
// update wins), at most the application's stream limit. Malformed "embedded file stream
// missing" (not a stream), "embedded file is too large" (over the limit) or "embedded file
// could not be decoded".
std::expected<obj::Bytes, Error> data(const document::Document& doc, obj::ObjRef ref);

// Whether a file of this name must never be handed to another program: its extension (after
// the last '.', ASCII case ignored) names a program, script, installer or launcher on any
// desktop. A name without a '.' is never dangerous by name.
bool is_dangerous(std::string_view name);

// Whether the bytes start like something the desktop would run rather than show: an ELF
// executable, a "#!" script (also after a UTF-8 byte-order mark) or a desktop entry
// ("[Desktop Entry]" in the first 4 KiB).
bool is_launcher_content(std::span<const std::uint8_t> bytes);

}  // namespace quorsel_core::attachments
