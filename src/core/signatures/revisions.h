#pragma once
// What changed in a file since the revision a signature covers, and whether a signature's
// byte range covers that revision as it should. Reading only: nothing is changed.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/document/document.h"
#include "core/signatures/signatures.h"
#include "core/syntax/error.h"
#include "core/syntax/obj.h"

namespace quorsel_core::revisions {

using PageKind = std::pair<std::size_t, std::string>;  // 0-based page, annotation Subtype

struct Changes {
  bool pages_changed = false;                 // the page counts differ
  std::vector<std::size_t> pages_modified;    // ascending
  std::vector<PageKind> comments_added;
  std::vector<PageKind> comments_deleted;
  std::vector<PageKind> comments_modified;
  std::vector<std::string> fields_filled;
  std::vector<std::string> fields_added;
  std::vector<std::string> signed_fields;     // signed now, not in the signed revision
  std::vector<std::string> document_changes;  // finished sentences
  // Objects a later section added that nothing in the document reaches ("446 1 R"): they
  // change nothing a reader shows, but they are there.
  std::vector<std::string> unused_objects;
  std::size_t unused_unnamed = 0;  // more of them, beyond those named

  // English sentences, in the order of the fields above; empty for no change.
  std::vector<std::string> summary() const;
  bool is_empty() const noexcept;
  // Whether anything but unused objects changed.
  bool content_changed() const noexcept;

  friend bool operator==(const Changes&, const Changes&) = default;
};

// Compares the revision ending at `signed_length` (the end of a signature's byte range) with
// the whole file. Every object a later section changes or frees must be explained by a
// reported change, by a signature, the security store, Info or XMP, or it is named: in
// "Objects added that nothing on the pages uses: …" when it is new and nothing in the
// document reaches it, else in "Other objects changed since signing: …". The error is that
// of opening the revision.
std::expected<Changes, Error> changes_since(const document::Document& doc, std::uint64_t signed_length);

struct AnnotEntry {
  std::string kind;
  std::optional<obj::Object> object;  // absent when the reference cannot be read
};
// The page's annotations that are indirect objects, keyed by reference (a shared reference:
// the later wins).
std::map<obj::ObjRef, AnnotEntry> annots_by_ref(const document::Document& doc, std::size_t page);

// The decoded stream; nothing for a missing object, no stream, or undecodable data.
std::optional<obj::Bytes> stream_data(const document::Document& doc, obj::ObjRef ref);

inline constexpr std::string_view kRangeSentence =
    "The signature's byte range does not cover the whole signed revision.";

// kRangeSentence unless ByteRange is [0, a, b, c] with a < b and b + c within the file, the
// gap [a, b) is exactly the Contents string of the field's signature dictionary where the
// signed revision's cross-reference data puts it, and that revision ends in "%%EOF".
// Nothing when the range is sound.
std::optional<std::string> range_problem(const document::Document& doc, const signatures::SignatureField& field);

}  // namespace quorsel_core::revisions
