#pragma once
// Release copies of a redacted document: one fresh file without earlier revisions or unused
// objects, with the redacted words scrubbed from every text string that still holds them and,
// on request, the metadata, the comments that mention them and the attachments removed; and
// the leak check that reads such a copy again and lists where a word can still be found.

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/document/document.h"
#include "core/redact/areas.h"
#include "core/syntax/error.h"
#include "core/syntax/obj.h"

namespace quorsel_core::release {

// The attachment names of a document's embedded full-text index.
inline constexpr std::string_view kTextIndexName = "Embedded full-text index.tirvenindex";
inline constexpr std::string_view kOldTextIndexName = "Embedded full-text index.sarveindex";

struct ReleaseOptions {
  std::vector<std::string> terms;
  bool remove_metadata = false;
  bool remove_comments = false;
  bool remove_attachments = false;
  bool keep_encryption = false;
};

struct ReleaseCopy {
  obj::Bytes bytes;
  std::uint64_t scrubbed = 0;
  std::uint64_t comments_removed = 0;
  std::uint64_t attachments_removed = 0;
  bool metadata_removed = false;
  bool encryption_dropped = false;
};

struct Finding {
  std::string term;
  std::string place;
  friend bool operator==(const Finding&, const Finding&) = default;
};

// The copy of a document whose marks are applied; the error of the first step that failed.
std::expected<ReleaseCopy, Error> release_copy(const document::Document& doc, const ReleaseOptions& options);

// Where the terms can still be found in the copy's bytes, in the order found, each (term,
// place) once. Fails only when the bytes do not open.
std::expected<std::vector<Finding>, Error> find_remaining(std::span<const std::uint8_t> bytes,
                                                          std::optional<std::string> password,
                                                          std::span<const std::string> terms);

// The check of a copy whose marks were applied against what they covered: the characters
// still under an area (the overlay's words aside) as one finding per page naming their words,
// "page N under a redaction mark"; and each sentence found in the page text of any page (what
// lies under the areas aside), a comment, the properties, the XMP metadata, the bookmarks or
// the form values, as one finding per place. A sentence found in none of those is looked for
// in the strings and streams of the file and its bytes, as find_remaining does. Fails only
// when the bytes do not open.
std::expected<std::vector<Finding>, Error> find_left(std::span<const std::uint8_t> bytes,
                                                     std::optional<std::string> password,
                                                     const redact::UnderMarks& under);

// Terms as release_copy scrubs them: trimmed, lower-cased a character at a time, at least 3
// characters; as UTF-32.
std::vector<std::u32string> scrub_terms(std::span<const std::string> terms);
// Each whole-word occurrence of a term, in any letter case, as "[redacted]"; nothing when
// there was none.
std::optional<std::string> scrub_text(std::string_view text, std::span<const std::u32string> terms);
// Scrubs the strings (and Metadata streams) in the object; how many changed.
std::uint64_t scrub_object(obj::Object& object, std::span<const std::u32string> terms);
// White space runs as one space, none at the ends, lower case.
std::string norm(std::string_view text);

}  // namespace quorsel_core::release
