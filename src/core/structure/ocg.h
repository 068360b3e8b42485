#pragma once
// Optional content (layers) as the layers pane shows them, and a display copy of a document
// with a chosen set of layers shown. The renderer evaluates optional content itself from the
// default configuration; `with_visibility` only rewrites that configuration. Pure functions
// over an opened Document.

#include <cstddef>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "core/syntax/error.h"
#include "core/syntax/obj.h"

namespace quorsel_core::document {
class Document;
}

namespace quorsel_core::ocg {

// Order arrays nested deeper than this are not listed (depths 0 .. kMaxOrderDepth are).
inline constexpr std::size_t kMaxOrderDepth = 16;

struct Layer {
  std::string name;  // "Layer" when the group has none
  obj::ObjRef obj;
  std::size_t depth = 0;  // nesting in Order
  bool on = true;         // shown by default, or as the user chose
  bool locked = false;
  std::optional<bool> print;  // Usage › Print › PrintState is ON

  friend bool operator==(const Layer&, const Layer&) = default;
};

// The layers in display order: the default configuration's Order, else every group of
// OCGs at depth 0. Empty without optional content. Never fails.
std::vector<Layer> layers(const document::Document& doc);

// The document's bytes with one appended update whose default configuration shows exactly
// the groups marked true (BaseState ON, ON and OFF in the order given, AS removed). Nothing
// when the document has no usable OCProperties; an Error only when no update can be opened.
// Meant for a display copy: the document the user edits is never given these bytes.
std::expected<std::optional<std::vector<std::uint8_t>>, Error> with_visibility(
    const document::Document& doc, std::span<const std::pair<obj::ObjRef, bool>> shown);

// The (group, on) pairs of a list, as with_visibility takes them.
std::vector<std::pair<obj::ObjRef, bool>> visibility(std::span<const Layer> layers);

}  // namespace quorsel_core::ocg
