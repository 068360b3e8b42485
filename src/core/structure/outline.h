#pragma once
// The document outline (bookmarks) read into a tree. Built to survive hostile outlines: each
// object is read once per walk (loops and items reachable from two parents end quietly),
// at most kMaxDepth + 1 levels and kMaxSiblings + 1 items per level. Never fails; a pure read
// of an opened Document, callable from any thread.

#include <array>
#include <cstddef>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "core/document/action.h"
#include "core/document/dest.h"
#include "core/syntax/obj.h"

namespace quorsel_core::document {
class Document;
}

namespace quorsel_core::outline {

// Levels 0 .. kMaxDepth are read; items deeper show no children.
inline constexpr std::size_t kMaxDepth = 64;
// A level stops once it holds more than this many items.
inline constexpr std::size_t kMaxSiblings = 100000;

struct OutlineItem {
  std::string title;  // CR and LF each become one space
  std::optional<dest::Destination> dest;
  std::optional<action::ActionChain> action;
  std::vector<OutlineItem> children;
  bool open = false;  // Count > 0
  bool bold = false;
  bool italic = false;
  std::optional<std::array<float, 3>> color;  // red, green, blue
  std::optional<obj::ObjRef> obj;             // the item's own object

  friend bool operator==(const OutlineItem&, const OutlineItem&) = default;
};

// The top-level items; empty without an outline.
std::vector<OutlineItem> outline(const document::Document& doc);

// The items under one parent (its First/Next list, both references), each with its own
// children read at depth + 1. `visited` is shared by the whole walk.
std::vector<OutlineItem> children(const document::Document& doc, const obj::Dict& parent,
                                  std::set<obj::ObjRef>& visited, std::size_t depth);

// Items in the whole tree.
std::size_t count(const std::vector<OutlineItem>& items);

}  // namespace quorsel_core::outline
