#pragma once
// Read-only queries that describe an opened Document: document information, display title,
// XMP metadata, version, language, viewer preferences, page transitions and the fonts used.
// None of them fails and none keeps anything between calls: a missing, wrongly typed or
// unreadable entry gives the default stated beside each field. References are followed;
// a value of the wrong kind counts as absent.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/document/document.h"
#include "core/syntax/obj.h"

namespace quorsel_core::document {

// Follows a reference (through chains) to the object it names; other values come back as
// they are; Null when the reference leads nowhere. Production code resolves through a
// Document; tests resolve over a map of objects.
using Resolver = std::function<obj::Object(const obj::Object&)>;
Resolver resolver_of(const Document& doc);

// The text without Unicode White_Space at either end.
std::string_view trim_white_space(std::string_view text) noexcept;

struct DocInfo {
  std::optional<std::string> title, author, subject, keywords, creator, producer;
  // Decoded but otherwise unchanged PDF dates ("D:YYYYMMDDHHmmSS..."); see textstr::parse_date.
  std::optional<std::string> creation_date, mod_date;
  std::optional<std::string> trapped;  // the Trapped name, such as "True"
  // The other Info entries whose values are strings, in the dictionary's key order.
  std::vector<std::pair<std::string, std::string>> custom;

  friend bool operator==(const DocInfo&, const DocInfo&) = default;
};

struct ViewerPreferences {
  std::optional<std::string> page_mode;    // catalog PageMode
  std::optional<std::string> page_layout;  // catalog PageLayout
  bool hide_toolbar = false;
  bool hide_menubar = false;
  bool hide_window_ui = false;
  bool fit_window = false;
  bool center_window = false;
  bool display_doc_title = false;
  std::optional<std::string> non_full_screen_page_mode;
  bool right_to_left = false;       // Direction is /R2L
  bool print_scaling_none = false;  // PrintScaling is /None
  std::optional<std::string> duplex;
  std::optional<std::int64_t> num_copies;
  // 1-based (first, last) pairs as in the file; negatives become 0, order not checked.
  std::vector<std::pair<std::uint64_t, std::uint64_t>> print_page_range;

  friend bool operator==(const ViewerPreferences&, const ViewerPreferences&) = default;
};

struct Transition {
  std::string style = "R";           // S
  double duration = 1.0;             // D, seconds, clamped to 0..30
  std::string dimension = "H";       // Dm
  std::string motion = "I";          // M
  std::optional<double> direction = 0.0;  // Di in degrees; absent when Di is a name (/None)
  double scale = 1.0;                // SS

  friend bool operator==(const Transition&, const Transition&) = default;
};

struct FontInfo {
  std::string name;       // BaseFont without a subset tag; "(unnamed)" when there is none
  std::string font_type;  // "Type 1", "Type 0", "Type 3", "Multiple Master", "TrueType", ...
  std::optional<std::string> encoding;  // the Encoding name, or "Custom" for a dictionary
  bool embedded = false;  // the descriptor has FontFile, FontFile2 or FontFile3; always for Type 3
  bool subset = false;    // BaseFont reads "ABCDEF+..."
  bool cid = false;       // Type 0 (composite)

  friend bool operator==(const FontInfo&, const FontInfo&) = default;
};

// ---- document queries

// The Info dictionary (the trailer's, else what the parser took from its trailer), with the
// XMP dc:title as the title when Info gives none. Decodes the Metadata stream only then.
DocInfo info(const Document& doc);
// The Info title when DisplayDocTitle asks for it and it is not blank, else doc.file_name().
std::string display_title(const Document& doc);
// The catalog's Metadata stream decoded through its filters, as UTF-8 (invalid sequences
// become U+FFFD); nothing when absent or undecodable.
std::optional<std::string> xmp_metadata(const Document& doc);
// The catalog's Version name, else the header's version, else "1.4".
std::string version(const Document& doc);
// The catalog's Lang, decoded as a text string.
std::optional<std::string> language(const Document& doc);
ViewerPreferences viewer_preferences(const Document& doc);
// Nothing when index >= page_count() or the page has no Trans dictionary.
std::optional<Transition> page_transition(const Document& doc, std::size_t index);
// The page's /Dur in seconds, read as a 32-bit float; nothing when the index is out of range
// or the entry is absent, not a number or beyond a float's range. Values up to 0 are
// returned as they are (callers treat them as no advance).
std::optional<float> page_duration(const Document& doc, std::size_t index);
// The fonts of the first `page_limit` pages (and of the form XObjects they use, four levels
// deep), each font object once, sorted by name (stable). Reads dictionaries only.
std::vector<FontInfo> fonts_used(const Document& doc, std::size_t page_limit);

// ---- the building blocks, usable on plain objects

// Info from a dictionary, as for an Info object named by the trailer (without the XMP step).
DocInfo info_from_dict(const obj::Dict& info, const Resolver& resolve);
// The dc:title of XMP text: the first rdf:li of the first dc:title, trimmed, with &lt;, &gt;
// and &amp; decoded once each; nothing when absent or blank.
std::optional<std::string> xmp_title(std::string_view xmp);
// The version after the first "%PDF-" within the first 1024 bytes; nothing when none.
std::optional<std::string> header_version(std::span<const std::uint8_t> data);
// From a catalog dictionary.
ViewerPreferences viewer_preferences_from_catalog(const obj::Dict& catalog,
                                                  const Resolver& resolve);
Transition transition_from_dict(const obj::Dict& trans, const Resolver& resolve);
FontInfo font_info(const obj::Dict& font, const Resolver& resolve);
// True for "ABCDEF+Name": at least 8 bytes, six capital letters A-Z, then "+".
bool is_subset_name(std::string_view base_font) noexcept;

}  // namespace quorsel_core::document
