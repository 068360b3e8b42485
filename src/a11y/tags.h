#pragma once
// The document's logical structure as a flat, index-addressed snapshot: elements in pre-order
// of reading (a parent's index is below its descendants'), their kids, roles after the role
// map, alternate texts and the table attributes. Reading never fails: what cannot be read is
// left out, an element without a name S contributes nothing, not even its kids.

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "core/syntax/obj.h"

namespace quorsel_core::document {
class Document;
}

namespace quorsel_a11y::tags {

namespace obj = quorsel_core::obj;

// K values nest at most this deep below the root's K (arrays and elements both count).
inline constexpr std::size_t kMaxDepth = 96;

struct Kid {
  struct Elem {
    std::size_t node = 0;
    friend bool operator==(const Elem&, const Elem&) = default;
  };
  // A marked-content sequence of page content.
  struct Content {
    std::size_t page = 0;
    std::int32_t mcid = 0;
    friend bool operator==(const Content&, const Content&) = default;
  };
  // An object reference (OBJR): an annotation, a widget.
  struct Object {
    std::optional<std::size_t> page;
    obj::ObjRef obj;
    friend bool operator==(const Object&, const Object&) = default;
  };
  // A sequence inside a form XObject's own content: not page content, so never counted with it.
  struct Stream {
    std::size_t page = 0;
    obj::ObjRef stream;
    std::int32_t mcid = 0;
    friend bool operator==(const Stream&, const Stream&) = default;
  };
  std::variant<Elem, Content, Object, Stream> value;
  friend bool operator==(const Kid&, const Kid&) = default;
};

struct Node {
  std::optional<std::size_t> parent;
  std::optional<std::size_t> page;  // its own Pg only, not an inherited one
  std::optional<std::array<double, 4>> bbox;
  std::string kind;  // S as written
  std::string role;  // S after the role map
  std::vector<Kid> kids;
  std::optional<std::string> alt, actual_text, lang, title, summary, scope;
  std::uint32_t row_span = 1;
  std::uint32_t col_span = 1;
  std::optional<obj::ObjRef> obj;  // none for an element written inline in a K array
};

// MCID boxes per page, filled as areas are asked for, so that each page is walked once.
using BoxCache = std::map<std::size_t, std::map<std::int32_t, obj::Rect>>;

struct Tree {
  std::vector<Node> nodes;
  std::vector<Kid> roots;
  std::optional<obj::ObjRef> root;  // the StructTreeRoot when the catalog refers to it

  // Each kid below the node in pre-order, descending into an element after visiting it. The
  // node itself is not visited; `node` must be an index of `nodes`.
  void visit_kids(std::size_t node, const std::function<void(const Kid&)>& visitor) const;
  std::vector<std::size_t> descendants(std::size_t node) const;
  // Page content of the subtree in visiting order, duplicates kept.
  std::vector<std::pair<std::size_t, std::int32_t>> content(std::size_t node) const;
  std::vector<std::pair<std::optional<std::size_t>, obj::ObjRef>> objects(std::size_t node) const;
  // The page of the first content, or object with a page, below the node; else its own Pg.
  std::optional<std::size_t> page_of(std::size_t node) const;
  // Every element reachable from the roots, an element before its subtree.
  std::vector<std::size_t> preorder() const;
  std::vector<std::size_t> figures() const;
  std::set<std::pair<std::size_t, std::int32_t>> all_content() const;
  // Object kids of elements (not of the root) to their element; the highest index wins.
  std::map<obj::ObjRef, std::size_t> all_objects() const;
  // Where the element is drawn, in the page's display space: its marked content on the page of
  // page_of, the Rect of its objects there (or on no page), else its BBox attribute.
  std::optional<std::pair<std::size_t, obj::Rect>> area(const quorsel_core::document::Document& doc,
                                                        std::size_t node, BoxCache& cache) const;
};

// None when the catalog has no StructTreeRoot dictionary.
std::optional<Tree> read(const quorsel_core::document::Document& doc);

}  // namespace quorsel_a11y::tags
