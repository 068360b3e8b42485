#pragma once
// The review record that travels inside every review copy (the catalog's QuorselReview
// dictionary, its Data a JSON text), the participants it names, and the document operations
// that prepare review copies. The record is read from any PDF a user opens, so its id and
// document name are checked before anyone joins them into a path.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/annot/annot.h"
#include "core/document/document.h"
#include "core/syntax/error.h"
#include "core/syntax/json.h"
#include "core/write/edit.h"

namespace quorsel_share::review {

enum class Kind { Shared, Email };

std::string_view kind_text(Kind kind) noexcept;

struct Person {
  std::string name;
  std::string email;

  // Both texts trimmed of white space.
  static Person make(std::string_view name, std::string_view email);
  // A typed list ("Jane <j@x>, bob@y; Ann"), split at "," ";" and line feeds; persons that
  // are `same` as an earlier one are dropped.
  static std::vector<Person> parse_list(std::string_view text);
  // The comment file's stem: slug of the name (or the address's local part), "-", 8 hex
  // digits of the SHA-256 of the address (else the name) lower-cased in ASCII only, as
  // `same` compares: two persons `same` tells apart never share a key.
  std::string key() const;
  // Addresses compared ignoring ASCII case when both have one, else the non-empty names.
  bool same(const Person& other) const;
  // "Name <address>", or whichever of the two is given.
  std::string display() const;
  static std::string list_text(const std::vector<Person>& persons);

  friend bool operator==(const Person&, const Person&) = default;
};

struct ReviewMeta {
  std::string id;  // 16 lower-case hex digits
  Kind kind = Kind::Shared;
  std::string title;
  Person initiator;
  std::vector<Person> participants;
  std::optional<std::string> deadline;  // RFC 3339
  std::string created;                  // RFC 3339, UTC
  std::optional<std::filesystem::path> folder;  // a hint only: never trusted as a place to write
  std::string document;                 // a plain file name, or empty
  std::vector<std::string> base;        // NM of the comments the copy held when it was made
  std::optional<Person> returned_by;

  // A fresh id and creation time; no folder, document, base or returned_by.
  static ReviewMeta make(Kind kind, std::string title, Person initiator, std::vector<Person> participants,
                         std::optional<std::string> deadline);

  friend bool operator==(const ReviewMeta&, const ReviewMeta&) = default;
};

// Whether the text is 16 lower-case hexadecimal digits.
bool is_review_id(std::string_view id) noexcept;
// Whether the text names one file in a folder: not empty, no "/" or NUL, no leading ".".
bool is_plain_file_name(std::string_view name) noexcept;

quorsel_core::json::Value person_to_json(const Person& person);
std::expected<Person, quorsel_core::json::Error> person_from_json(const quorsel_core::json::Value& value);
// The compact JSON form, keys in member order. Fails when the folder is not valid UTF-8.
std::expected<std::string, std::string> meta_to_json(const ReviewMeta& meta);
std::expected<ReviewMeta, quorsel_core::json::Error> meta_from_json_value(const quorsel_core::json::Value& value);
// Strict: a repeated key, a missing mandatory key, text after the object, a malformed id or
// a document name that is not a plain file name are refused.
std::expected<ReviewMeta, quorsel_core::json::Error> meta_from_json(std::string_view text);

// Writes the record into the catalog of the document being edited.
std::expected<void, quorsel_core::Error> write_meta(quorsel_core::edit::Edit& edit, const ReviewMeta& meta);
// The record stored in the document; none for any problem.
std::optional<ReviewMeta> read_meta(const quorsel_core::document::Document& doc);

// The annotations that take part in a review: markup of the fifteen comment subtypes, in
// document order.
std::vector<quorsel_core::annot::Annotation> review_comments(const quorsel_core::document::Document& doc);
bool is_review_subtype(std::string_view subtype) noexcept;

// The review copy: every comment with an object of its own named, merge marks removed, the
// record (with `base` set to those names) in the catalog. Sets meta.base.
std::expected<std::vector<std::uint8_t>, quorsel_core::Error> make_review_copy(
    const quorsel_core::document::Document& doc, ReviewMeta& meta);
// The document without the record and without merge marks; names stay.
std::expected<std::vector<std::uint8_t>, quorsel_core::Error> archive_copy(const quorsel_core::document::Document& doc);
// Names for the listed annotations that have none; none when every one has a name.
std::expected<std::optional<std::vector<std::uint8_t>>, quorsel_core::Error> ensure_names(
    const quorsel_core::document::Document& doc, const std::vector<quorsel_core::annot::Annotation>& annotations);

// Whether the RFC 3339 deadline lies at or before now; false for none or other text.
bool is_past(const std::optional<std::string>& deadline);

// The private annotation key that marks a comment merged in from a participant.
inline constexpr std::string_view kFromKey = "QuorselReviewFrom";
inline constexpr std::string_view kCatalogKey = "QuorselReview";

}  // namespace quorsel_share::review
