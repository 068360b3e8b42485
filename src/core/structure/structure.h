#pragma once
// The logical structure of a tagged document: whether it counts as tagged, its structure
// tree, and one page's text in the reading order of that tree. Read-only and never failing:
// every walk visits each indirect object once, stops below kMaxDepth and follows the role map
// at most kMaxRoleSteps times.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <variant>
#include <vector>

#include "core/syntax/obj.h"

namespace quorsel_core::document {
class Document;
}
namespace quorsel_core::text {
struct TextPage;
}

namespace quorsel_core::structure {

inline constexpr std::size_t kMaxDepth = 64;
inline constexpr std::size_t kMaxRoleSteps = 8;

struct Kid;

// A marked-content reference on a known page.
struct MarkedContent {
  std::size_t page = 0;
  std::int32_t mcid = 0;
};
// An object reference (OBJR).
struct ObjectRef {
  bool page_known = false;
  std::size_t page = 0;
  obj::ObjRef obj;
};
// A structure element, its type after role mapping.
struct Element {
  std::string type;
  std::vector<Kid> kids;
  std::optional<std::string> alt, actual_text, lang, title;
};

struct Kid {
  std::variant<MarkedContent, ObjectRef, Element> value;
};

// One item of a page's reading-order text.
struct Piece {
  struct Text {
    std::string text;
  };
  struct Break {};
  std::variant<Text, Break> value;
};

// Catalog MarkInfo › Marked is true and the catalog has a StructTreeRoot.
bool is_tagged(const document::Document& doc);

// The root's kids; nothing without a usable structure tree.
std::optional<std::vector<Kid>> tree(const document::Document& doc);

// The type after the role map: each name is looked up again until it is unmapped, maps to
// itself, or kMaxRoleSteps replacements were made (so a cycle ends where that step lands).
std::string map_role(const std::unordered_map<std::string, std::string>& role_map, const std::string& type);

// The state of one tree walk.
class Walker {
 public:
  Walker(const document::Document& doc, std::unordered_map<std::string, std::string> role_map)
      : doc_(doc), role_map_(std::move(role_map)) {}

  // Walks one K value at `depth`, with the page inherited from above when known.
  void kids(const obj::Object& value, bool page_known, std::size_t page, std::size_t depth,
            std::vector<Kid>& out);
  // The page of the dictionary's Pg, when the document knows that page reference.
  static std::optional<std::size_t> page_of(const document::Document& doc, const obj::Dict& dict);

 private:
  std::string map_role(const std::string& type) const;

  const document::Document& doc_;
  std::unordered_map<std::string, std::string> role_map_;
  std::set<obj::ObjRef> visited_;
};

// Whether the kid or anything below it refers to the page.
bool on_page(const Kid& kid, std::size_t page);

// Appends the page's pieces of the kids in structure order; whether anything was appended.
bool collect(const std::vector<Kid>& kids, std::size_t page,
             const std::unordered_map<std::int32_t, std::string>& texts, std::vector<Piece>& out);

// Whether the type starts a block of its own (paragraphs, headings, cells and the like).
bool is_block(const std::string& type);

// The page's text in structure order, its marked content taken from `page_text`. Nothing
// when the document has no structure tree or the page's text carries no marked content or
// none of it is in the tree: the caller falls back to the extraction order.
std::optional<std::string> page_text(const document::Document& doc, std::size_t page,
                                     const text::TextPage& page_text);
// The same over a tree built once (see `tree`), for callers reading many pages.
std::optional<std::string> page_text(const std::vector<Kid>& tree, std::size_t page,
                                     const text::TextPage& page_text);

}  // namespace quorsel_core::structure
