#pragma once
// The system's small XML element tree (XFDF, plain XML form data, XDP packages, XFA packets,
// WebDAV replies, review files): a lenient reader that fails on a handful of faults and on
// hostile sizes, and a writer whose output every conforming XML reader accepts. No namespaces
// beyond prefix stripping, no DTD, no entity expansion. Plain values, no state between calls.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace quorsel_core::fdf {

// The reader's bounds: deeper nesting, more elements plus attributes, or a longer text than
// limits::application_limits().max_stream_bytes is refused.
inline constexpr std::size_t kMaxXmlDepth = 256;
inline constexpr std::size_t kMaxXmlNodes = 1'000'000;

// One item of mixed content: a text run, or a child by its position in Element::children.
struct Content {
  enum class Kind : std::uint8_t { Text, Child };

  Kind kind = Kind::Text;
  std::string text;        // Text
  std::size_t child = 0;   // Child

  static Content of_text(std::string t) { return {Kind::Text, std::move(t), 0}; }
  static Content of_child(std::size_t index) { return {Kind::Child, {}, index}; }

  friend bool operator==(const Content&, const Content&) = default;
};

// The reader and push_child/set_text keep `content` in step with `text` and `children` (each
// child referenced once, in order; `text` the concatenation of the text runs). Code building
// elements by hand may leave `content` empty: readers then take the text first, then the
// children in order.
struct Element {
  std::string name;  // as written, prefix included ("xfa:datasets")
  std::vector<std::pair<std::string, std::string>> attributes;  // in order, unescaped, duplicates kept
  std::vector<Element> children;
  std::string text;  // this element's own text runs joined, not its descendants'
  std::vector<Content> content;

  // Appends the element and its subtree as XML text: no declaration, no added line breaks.
  void write_xml(std::string& out) const;
  // The name after the last ":".
  std::string_view local_name() const noexcept;
  // The first attribute whose full name equals `name` exactly.
  std::optional<std::string_view> attr(std::string_view name) const noexcept;
  // The first child whose local name equals `name` exactly (the children's prefixes ignored).
  const Element* child(std::string_view name) const noexcept;
  // The text of this element and all its descendants in document order.
  std::string all_text() const;
  // Drops every child and makes `t` the only content. Attributes stay.
  void set_text(std::string t);
  // Appends a child and its content reference; the reference stays valid until the next
  // push_child on this element.
  Element& push_child(Element child);
  Element clone() const { return *this; }

  friend bool operator==(const Element&, const Element&) = default;
};

// Why parse_xml refused a text: `reason` is empty for a text that is not XML this reader
// accepts, and says which bound was passed otherwise ("nested deeper than 256 levels").
struct XmlRefusal {
  std::string reason;
};

// The first top-level element with everything under it (see the file comment). Linear in the
// text's length; a DOCTYPE that declares entities is refused, never expanded.
std::expected<Element, XmlRefusal> parse_xml(std::string_view text);

// The library error text for a refusal: `what` ("invalid XFDF"), with ": " and the reason
// when there is one.
std::string refusal_text(std::string_view what, const XmlRefusal& refusal);

enum class EscapeFor : std::uint8_t { Text, Attribute };

// XML escaping for every writer of form and comment data: & < > and the double quote as
// references, CR as "&#13;" (and in attribute values tab and LF as "&#9;" and "&#10;", which
// readers would otherwise turn into spaces); characters XML 1.0 cannot hold (C0 controls
// other than tab, LF and CR, U+FFFE, U+FFFF, invalid UTF-8) become U+FFFD.
std::string escape(std::string_view text, EscapeFor where = EscapeFor::Text);
void append_escaped(std::string& out, std::string_view text, EscapeFor where = EscapeFor::Text);

// Decodes the five entity names and numeric character references; anything else, including
// an "&" without a ";" before the next "&", stays literal. Linear.
std::string unescape(std::string_view text);

// The text as XML 1.0 holds it: what escape and a conforming reader give back (characters
// XML cannot hold, and invalid UTF-8, as U+FFFD).
std::string xml_clean(std::string_view text);

}  // namespace quorsel_core::fdf
