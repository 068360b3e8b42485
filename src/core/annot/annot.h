#pragma once
// The flat, read-only description of annotations and of file specifications. Records are
// plain values with no link to the document: read them again after the document changes.
// Nothing here fails or changes the document; a malformed value takes its field's default.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "core/document/action.h"
#include "core/document/dest.h"
#include "core/syntax/obj.h"

namespace quorsel_core::document {
class Document;
}

namespace quorsel_core::annot {

using Point = std::pair<double, double>;  // x, y in user space

struct FileSpecInfo {
  // The first of UF, F, Unix, DOS, Mac that is a string.
  std::string file_name = "attachment";
  std::optional<std::string> description;
  // The next four come from the embedded file stream and are only set with `embedded`.
  std::optional<std::int64_t> size;
  std::optional<std::string> mime_type;  // "#2F" written out as "/"
  std::optional<std::string> created;    // raw PDF date strings
  std::optional<std::string> modified;
  std::optional<obj::ObjRef> embedded;  // EF's UF, else F, only when indirect

  friend bool operator==(const FileSpecInfo&, const FileSpecInfo&) = default;
};

// Where a link leads: a destination in this document, or an action with its Next chain.
struct LinkTarget {
  struct Destination {
    dest::Destination destination;
    friend bool operator==(const Destination&, const Destination&) = default;
  };
  struct Action {
    action::ActionChain chain;
    friend bool operator==(const Action&, const Action&) = default;
  };
  std::variant<Destination, Action> value;

  friend bool operator==(const LinkTarget&, const LinkTarget&) = default;
};

struct Annotation {
  std::optional<obj::ObjRef> reference;  // absent for a dictionary written in /Annots itself
  std::size_t page = 0;
  std::string subtype;
  std::array<double, 4> rect{};  // x0 <= x1, y0 <= y1
  std::optional<std::string> contents;
  std::optional<std::string> author;  // never set on a widget (there T names the field)
  std::optional<std::string> subject;
  std::optional<std::string> unique_name;
  std::optional<std::string> modified;  // raw PDF date strings, not parsed
  std::optional<std::string> created;
  std::optional<std::vector<float>> color;  // empty for an empty C array
  std::optional<std::vector<float>> interior_color;
  float opacity = 1.0f;
  std::uint32_t flags = 0;
  float border_width = 1.0f;
  std::optional<std::string> border_style;
  std::vector<float> dash;
  bool cloudy = false;
  std::vector<std::array<double, 8>> quads;
  std::vector<std::vector<Point>> ink;
  std::optional<std::array<double, 4>> line;
  std::optional<std::pair<std::string, std::string>> line_endings;  // start, end
  std::vector<Point> vertices;
  std::vector<Point> callout;
  std::optional<std::string> icon;
  std::optional<obj::ObjRef> in_reply_to;
  std::optional<std::string> reply_type;
  std::optional<std::string> state;
  std::optional<std::string> state_model;
  std::optional<obj::ObjRef> popup;
  std::optional<obj::ObjRef> parent;
  bool open = false;
  std::optional<LinkTarget> link;  // Link only
  bool has_appearance = false;
  std::optional<std::string> default_appearance;
  std::optional<std::string> rich_text;
  std::optional<std::string> intent;
  std::optional<FileSpecInfo> file;       // FileAttachment only
  std::optional<std::string> field_name;  // Widget only
  std::int64_t quadding = 0;
  bool measured = false;
  std::optional<std::string> overlay_text;

  // The user-facing kind name, a constant text.
  std::string_view display_type() const noexcept;
  // False for the non-markup kinds (links, pop-ups, widgets, media...), true for any other
  // subtype, unknown ones included.
  bool is_markup() const noexcept;

  friend bool operator==(const Annotation&, const Annotation&) = default;
};

// The page's annotations in /Annots order; empty for a page index out of range or a page
// without a readable /Annots array. Reads and decodes every value on each call.
std::vector<Annotation> page_annotations(const document::Document& doc, std::size_t page);
// One annotation dictionary reached under `ref` (absent when written directly in /Annots);
// nothing when it has no Subtype name.
std::optional<Annotation> read(const document::Document& doc, std::size_t page,
                               const obj::Dict& dict, std::optional<obj::ObjRef> ref);
// Every page's annotations, page by page.
std::vector<Annotation> all_annotations(const document::Document& doc);
// all_annotations, markup kinds only.
std::vector<Annotation> comments(const document::Document& doc);

// The fully qualified form-field name: the T entries of the dictionary and up to 32 Parent
// ancestors, outermost first, joined with "."; empty when none has a T.
std::string qualified_field_name(const document::Document& doc, const obj::Dict& dict);

// The flat description of a file-specification dictionary. Never fails.
FileSpecInfo file_spec_info(const document::Document& doc, const obj::Dict& spec);

// ---- Reading one entry. Each follows one indirect reference of the entry first.

// A PDF string decoded as a text string; any other kind counts as absent.
std::optional<std::string> text(const document::Document& doc, const obj::Dict& dict,
                                std::string_view key);
// An array's leading numbers (references to numbers followed), up to its first non-number;
// empty for a missing entry or a non-array.
std::vector<double> nums(const document::Document& doc, const obj::Dict& dict,
                         std::string_view key);
// A name's text ("{non-ascii key}" when it is not UTF-8); any other kind counts as absent.
std::optional<std::string> name_text(const document::Document& doc, const obj::Dict& dict,
                                     std::string_view key);
// Only an indirect reference itself counts; a direct value is absent.
std::optional<obj::ObjRef> reference(const obj::Dict& dict, std::string_view key);
// The entry as a dictionary (a stream does not count).
std::optional<obj::Dict> dict_entry(const document::Document& doc, const obj::Dict& dict,
                                    std::string_view key);

}  // namespace quorsel_core::annot
