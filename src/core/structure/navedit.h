#pragma once
// The write side of bookmarks and links: the editable bookmark tree, the editable target of a
// bookmark, link or button, and the writers that put them into a document inside one edit.
// Trees are plain values owned by the caller; nothing here keeps state.

#include <array>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "core/structure/outline.h"
#include "core/syntax/error.h"
#include "core/syntax/obj.h"

namespace quorsel_core::document {
class Document;
}
namespace quorsel_core::edit {
class Edit;
}

namespace quorsel_core::navedit {

// Trees deeper than this are refused by the writers; the outline reader stops at the same
// depth, and the importers clamp to it.
inline constexpr std::size_t kMaxLevels = outline::kMaxDepth + 1;

// What a bookmark, link or button leads to.
struct Target {
  // An outline item or link already in the file: its Dest and A are copied unchanged.
  struct Existing {
    obj::ObjRef ref;
    friend bool operator==(const Existing&, const Existing&) = default;
  };
  // Written as an XYZ destination; an absent value is written as null.
  struct Page {
    std::size_t page = 0;  // zero-based
    std::optional<double> left, top, zoom;
    friend bool operator==(const Page&, const Page&) = default;
  };
  struct Uri {
    std::string address;
    friend bool operator==(const Uri&, const Uri&) = default;
  };
  // A Launch action of a file path.
  struct File {
    std::string path;
    friend bool operator==(const File&, const File&) = default;
  };
  // A named action such as "NextPage".
  struct Named {
    std::string name;
    friend bool operator==(const Named&, const Named&) = default;
  };
  struct NoTarget {
    friend bool operator==(const NoTarget&, const NoTarget&) = default;
  };

  // Alternatives in this order.
  std::variant<Existing, Page, Uri, File, Named, NoTarget> value = NoTarget{};

  friend bool operator==(const Target&, const Target&) = default;
};

// One node of the editable tree.
struct Bookmark {
  Target target;
  std::string title;
  std::vector<Bookmark> children;
  std::optional<std::array<float, 3>> color;  // red, green, blue
  bool open = true;
  bool bold = false;
  bool italic = false;

  // Open, plain, without colour or children.
  static Bookmark create(std::string title, Target target);

  friend bool operator==(const Bookmark&, const Bookmark&) = default;
};

// The look of a Link annotation.
struct LinkStyle {
  double width = 1;                        // border width in points
  std::array<double, 3> color{0, 0, 0};    // border colour
  char highlight = 'I';                    // PDF highlighting mode letter: N, I, O, P
  bool dashed = false;
};

// The read outline as an editable tree, same shape and order. Items read from a file keep
// their object as an Existing target.
std::vector<Bookmark> bookmarks(const std::vector<outline::OutlineItem>& items);

// Items visible when the list is shown: each item, plus its children's count when open.
std::int64_t count_open(const std::vector<Bookmark>& items);

// Levels of the tree: 0 for an empty list, 1 for a flat one. Stops counting past kMaxLevels.
std::size_t levels(const std::vector<Bookmark>& items);

// Replaces the document outline; an empty list removes it. The old outline's objects stay in
// the file unreferenced. Malformed "catalog", NoSuchPage of a Page target, or Unsupported
// for a tree deeper than kMaxLevels; nothing partial is kept when the caller drops the edit.
std::expected<void, Error> write_bookmarks(edit::Edit& edit, const std::vector<Bookmark>& items);

// Writes one sibling list under `parent` (and its subtrees) as new objects; the first and
// last references, none for an empty list.
std::expected<std::optional<std::pair<obj::ObjRef, obj::ObjRef>>, Error> write_level(
    edit::Edit& edit, obj::ObjRef parent, const std::vector<Bookmark>& items);

// Replaces Dest and A of a bookmark, link or field dictionary with the target. NoSuchPage for
// a Page target beyond the document or on a page without its own object.
std::expected<void, Error> apply_target(edit::Edit& edit, obj::Dict& dict, const Target& target);

// What an existing link leads to, as far as a Target can say it (only the first action of a
// chain counts); NoTarget when the annotation cannot be read.
Target link_target(const document::Document& doc, obj::ObjRef annot);

// Completes `dict` (empty for a new link, the annotation's own for an update) as a Link
// annotation: existing keys keep their place, new ones are appended.
std::expected<obj::Dict, Error> link_dict(edit::Edit& edit, const obj::Rect& rect, const Target& target,
                                          const LinkStyle& style, obj::Dict dict);

// Rewrites an existing link's rectangle, look and target; its other keys stay.
// Malformed "link not found" when the annotation cannot be read.
std::expected<void, Error> update_link(edit::Edit& edit, obj::ObjRef annot, const obj::Rect& rect,
                                       const Target& target, const LinkStyle& style);

}  // namespace quorsel_core::navedit
