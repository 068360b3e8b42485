#pragma once
// The comment files of a shared review: which comments are the user's own, the XFDF file a
// participant publishes (comments/<key>.xfdf, with a qr:participant header), reading such a
// file or a returned review copy back, and the signatures that tell whether the user has
// comments he has not yet published. Nothing here changes a document.

#include <cstdint>
#include <expected>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/annot/annot.h"
#include "core/document/document.h"
#include "core/fdf/comments.h"
#include "core/syntax/error.h"
#include "share/review/meta.h"

namespace quorsel_share::review {

inline constexpr std::string_view kParticipantNamespace = "urn:x-quorsel:review";

// One participant's comments, from a comment file or a returned copy.
struct Published {
  std::string key;  // Person::key of the participant named in the file, else the file's stem
  Person participant;
  std::vector<quorsel_core::fdf::ImportedComment> comments;  // file order
  std::string digest;                                        // 16 hex digits of the file's text
  std::optional<std::string> published;                      // RFC 3339, from the header

  // FDF or XFDF. Unnamed comments get a name made from their content, the same on every read.
  // Fails with the comment reader's error only.
  static std::expected<Published, quorsel_core::Error> parse(std::span<const std::uint8_t> bytes,
                                                             std::string_view fallback_key);
  // Equals `signature` of a document whose own comments are these.
  std::string signature() const;
};

// The header of a comment file.
struct FileHeader {
  std::string review;
  std::string name;
  std::string email;
  std::string published;
};

// The participant key a comment was merged from; none for a comment made here (and for one
// written directly in /Annots, which has no object to carry the mark).
std::optional<std::string> merged_from(const quorsel_core::document::Document& doc,
                                       const quorsel_core::annot::Annotation& annotation);
// The review comments that are the user's: not merged, and base comments only for the
// initiator. Document order.
std::vector<quorsel_core::annot::Annotation> my_comments(const quorsel_core::document::Document& doc,
                                                         const ReviewMeta& meta, const Person& user);
// 16 hex digits over the sorted "NM|M|Contents|State" lines of the user's own named
// comments (the ones a comment file can hold).
std::string signature(const quorsel_core::document::Document& doc, const ReviewMeta& meta, const Person& user);
// The comment file holding the document's review comments whose names are in the set.
std::string comments_xfdf(const quorsel_core::document::Document& doc, const std::set<std::string>& names,
                          const FileHeader& header);
// The record and the reviewer's own comments of a copy a reviewer sent back.
std::expected<std::pair<ReviewMeta, Published>, quorsel_core::Error> returned_comments(
    const quorsel_core::document::Document& doc);

}  // namespace quorsel_share::review
