#pragma once
// The signing library's strict XML reader and its element tree: what canonicalization and the
// XML-signature check read. UTF-8 only, no document type declaration, every well-formedness and
// namespace error refused; libxml2 does the parsing and stays behind this header.

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <expected>
#include <vector>

namespace quorsel_sign::xml {

// The namespace name that the prefix xml is bound to.
inline constexpr std::string_view kXmlNamespace = "http://www.w3.org/XML/1998/namespace";

struct Element;

struct Attr {
  std::string name;                   // local part
  std::optional<std::string> prefix;  // as written
  std::string ns;                     // empty for an unprefixed attribute
  std::string value;                  // normalized and decoded
};

struct Node {
  enum class Kind : std::uint8_t { Element, Text, Comment, Pi };
  Kind kind = Kind::Text;
  std::unique_ptr<Element> element;  // Kind::Element
  std::string text;                  // Text, Comment; the data of a Pi
  std::string target;                // Pi
};

struct Element {
  std::string name;
  std::optional<std::string> prefix;
  std::string ns;  // bound to the prefix, or the default namespace in scope, or empty
  std::vector<std::pair<std::string, std::string>> namespaces;  // declared here; "" = default
  std::vector<Attr> attributes;
  std::vector<Node> children;
  void* native = nullptr;  // libxml2's node, owned by the Document

  const Element* child(std::string_view ns_name, std::string_view local) const;
  std::vector<const Element*> children_named(std::string_view ns_name, std::string_view local) const;
  std::vector<const Element*> elements() const;
  const Element* path(std::string_view ns_name, std::span<const std::string_view> locals) const;
  // The element itself first, then every element below it, parents before children.
  std::vector<const Element*> descendants() const;
  // Every text below the element joined in document order.
  std::string text() const;
  // The first unprefixed attribute of that local name.
  std::optional<std::string_view> attr(std::string_view local) const;
  // Prefix, colon and local name, or the local name alone.
  std::string qualified_name() const;
};

struct Document {
  std::vector<Node> prolog;
  Element root;
  std::vector<Node> epilog;
  std::shared_ptr<void> native;  // libxml2's document
};

// The bytes of a document, or the message of the first problem.
std::expected<Document, std::string> parse(std::span<const std::uint8_t> bytes);
std::expected<Document, std::string> parse(std::string_view text);

// Root down to target, both included, found by identity; nothing when target is elsewhere.
std::optional<std::vector<const Element*>> path_to(const Element& root, const Element& target);

// Every element (root included, document order) with an unprefixed Id, ID or id attribute of
// exactly that value.
std::vector<const Element*> elements_with_id(const Document& doc, std::string_view id);

// --- canonical form ---

struct Method {
  enum class Kind : std::uint8_t { Inclusive, Exclusive };
  Kind kind = Kind::Inclusive;
  std::vector<std::string> prefixes;  // Exclusive: the InclusiveNamespaces PrefixList
  bool with_comments = false;

  // One of the four identifiers of Canonical XML 1.0 and Exclusive XML Canonicalization 1.0,
  // exactly; anything else (1.1 included) gives nothing.
  static std::optional<Method> from_uri(std::string_view uri, std::vector<std::string> prefixes);
};

inline constexpr std::string_view kC14n10 = "http://www.w3.org/TR/2001/REC-xml-c14n-20010315";
inline constexpr std::string_view kC14n10Comments =
    "http://www.w3.org/TR/2001/REC-xml-c14n-20010315#WithComments";
inline constexpr std::string_view kExcC14n = "http://www.w3.org/2001/10/xml-exc-c14n#";
inline constexpr std::string_view kExcC14nComments = "http://www.w3.org/2001/10/xml-exc-c14n#WithComments";

// The canonical bytes of the document, or of the apex's subtree, leaving out `exclude` with
// its subtree. An apex outside the document gives "element is not in the document".
std::expected<std::vector<std::uint8_t>, std::string> canonicalize(const Document& doc, const Element* apex,
                                                                   const Element* exclude, const Method& method);

}  // namespace quorsel_sign::xml
