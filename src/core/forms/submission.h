#pragma once
// The request body of a SubmitForm action: which (name, value) pairs take part, written as
// FDF, XFDF, URL-encoded pairs or the whole PDF, with its content type. The same exportable
// pairs are what form-data export writes.

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/forms/fields.h"

namespace quorsel_core::document {
class Document;
}

namespace quorsel_core::forms {

// SubmitForm /Flags bits read here.
inline constexpr std::uint32_t kSubmitExclude = 0x1;
inline constexpr std::uint32_t kSubmitIncludeNoValueFields = 0x2;
inline constexpr std::uint32_t kSubmitExportFormat = 0x4;
inline constexpr std::uint32_t kSubmitGetMethod = 0x8;
inline constexpr std::uint32_t kSubmitXfdf = 0x20;
inline constexpr std::uint32_t kSubmitPdf = 0x100;

struct Submission {
  std::vector<std::uint8_t> body;
  std::string content_type;  // "application/pdf", "application/vnd.adobe.xfdf", "application/vnd.fdf", "application/x-www-form-urlencoded"
  std::string format_name;   // "PDF", "XFDF", "FDF", "HTML"
  std::uint64_t count = 0;   // pairs that passed the filters (also for "PDF")
  bool get = false;          // HTML with GetMethod only

  friend bool operator==(const Submission&, const Submission&) = default;
};

// The (name, value) pairs of the fields that take part in export, in order, duplicates kept:
// all but push buttons, signatures, NoExport fields and password fields (whose values are
// never stored, so never sent either).
std::vector<std::pair<std::string, FieldValue>> values(std::vector<Field> fields);
// The same for a document's form (`fields` read first).
std::vector<std::pair<std::string, FieldValue>> values(const document::Document& doc);

// The body for the document's current form. `names` selects fields (a name also selects the
// fields below it); `flags` are the action's /Flags.
Submission submission(const document::Document& doc, const std::vector<std::string>& names, std::uint32_t flags);

// Form URL encoding of UTF-8 text, byte by byte: letters, digits and "-._~" unchanged, a
// space as "+", every other byte as "%" and two upper-case hexadecimal digits.
std::string url_encode(std::string_view text);

}  // namespace quorsel_core::forms
