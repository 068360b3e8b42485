#pragma once
// The layer editor's model: the catalog's OCProperties as one editable record (`Oc`), the
// Order array as a tree and back, the rows of the Layers window, a layer's properties, and the
// editing operations behind the layer tools (add, change, move, delete, merge, flatten).
// Editing functions work inside the caller's edit and write with Update::set; reading
// functions see the document as opened and never fail.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/syntax/error.h"
#include "core/syntax/obj.h"

namespace quorsel_core::document {
class Document;
}
namespace quorsel_core::edit {
class Edit;
}

namespace quorsel_core::docedit::layers {

using RefSet = std::set<obj::ObjRef>;

// One node of the Order tree: a layer (with the layers listed under it) or a group of nodes,
// labelled or not (an empty label is a nested array without one).
struct OrderNode {
  enum class Kind : std::uint8_t { Layer, Group };
  Kind kind = Kind::Layer;
  obj::ObjRef ocg{};   // Layer only
  std::string label;   // Group only
  std::vector<OrderNode> children;

  static OrderNode layer(obj::ObjRef ocg, std::vector<OrderNode> children = {}) {
    return {Kind::Layer, ocg, {}, std::move(children)};
  }
  static OrderNode group(std::string label, std::vector<OrderNode> children) {
    return {Kind::Group, {}, std::move(label), std::move(children)};
  }
  friend bool operator==(const OrderNode&, const OrderNode&) = default;
};

struct LayerRow {
  std::string label;
  std::size_t depth = 0;
  std::optional<obj::ObjRef> ocg;  // absent for a group
  friend bool operator==(const LayerRow&, const LayerRow&) = default;
};

struct LayerProperties {
  std::string name;
  bool design = false;
  bool visible = true;
  bool locked = false;
  // Absent: the usage sets no state for the category; true: ON.
  std::optional<bool> view;
  std::optional<bool> print;
  std::optional<bool> export_;
  friend bool operator==(const LayerProperties&, const LayerProperties&) = default;
};

// OCProperties and its default configuration D, read through an edit for one operation.
// Changes reach the edit only through store or forget.
struct Oc {
  obj::Dict catalog;
  obj::Dict properties;
  obj::Dict config;
  obj::ObjRef catalog_ref{};

  // Nothing when the catalog has no OCProperties and `create` is false; with `create` a
  // missing one reads as empty dictionaries that store writes as new direct ones. Fails only
  // when the catalog cannot be read.
  // Used in place (`Oc& oc = **loaded`): g++ 12 at -O2 takes a move out of the returned
  // optional for a read of unset bytes.
  static std::expected<std::optional<Oc>, Error> load(const edit::Edit& edit, bool create);

  // The references in D's array under `key` (ON, OFF, Locked); other elements skipped.
  std::vector<obj::ObjRef> list(const edit::Edit& edit, std::string_view key) const;
  // The references of OCProperties OCGs.
  std::vector<obj::ObjRef> ocgs(const edit::Edit& edit) const;
  std::vector<OrderNode> order(const edit::Edit& edit) const;
  void set_order(std::span<const OrderNode> nodes);

  // Writes D into the properties, the properties into the catalog and the catalog into the
  // edit; an indirect OCProperties or D keeps its object.
  void store(edit::Edit& edit) &&;
  // Removes the layers from OCGs and every configuration; removing the last layer removes
  // OCProperties from the catalog.
  void forget(edit::Edit& edit, const RefSet& removed) &&;
};

// Resolves a reference met in an Order array; nothing when it leads nowhere.
using Resolver = std::function<std::optional<obj::Object>(obj::ObjRef)>;

// Order arrays nested deeper than this read as empty (the top level is depth 0).
inline constexpr std::size_t kMaxOrderDepth = 16;
// A parse stops adding nodes after this many, so that an Order whose references lead back
// into it many times over cannot multiply without end.
inline constexpr std::size_t kMaxOrderNodes = 100'000;

// The tree of an Order array's elements. A reference that resolves to an array is read as a
// nested array, unless that array is already being read further up (a cycle), which is
// skipped.
std::vector<OrderNode> parse_order(std::span<const obj::Object> items, const Resolver& resolve,
                                   std::size_t depth);
// The layers of `removed` leave the tree; their children take their place; groups left empty
// go.
std::vector<OrderNode> prune_order(std::span<const OrderNode> nodes, const RefSet& removed);
// The elements of an Order array (direct arrays throughout).
obj::Array write_order(std::span<const OrderNode> nodes);

// Removes the layers from one configuration dictionary (ON, OFF, Locked, Order, RBGroups, AS).
void prune_config(const edit::Edit& edit, obj::Dict& config, const RefSet& removed);
// Lists the layer in ON or OFF where its visibility differs from the base state.
void set_default_state(const edit::Edit& edit, Oc& oc, obj::ObjRef layer, bool visible);
// The prefix followed by the smallest n >= 1 that is not yet a key of the dictionary.
std::string unique_key(const obj::Dict& dict, std::string_view prefix);

// --- reading the document as opened ---

// OCProperties and D (empty when missing); nothing without a usable OCProperties.
std::optional<std::pair<obj::Dict, obj::Dict>> oc_props_doc(const document::Document& doc);
// The references among an array's elements.
std::vector<obj::ObjRef> refs_of(const std::optional<obj::Object>& value);
// The layer's Usage › category › state key: true for ON, false for another name, absent for
// anything else. Only the Usage dictionary stored in the layer itself is read;
// usage_state_doc follows a referenced Usage first.
std::optional<bool> usage_state(const obj::Dict& layer, std::string_view category,
                                std::string_view key);
std::optional<bool> usage_state_doc(const document::Document& doc, const obj::Dict& layer,
                                    std::string_view category, std::string_view key);
// The rows of the Layers window: the Order tree depth-first, then the layers of OCGs that the
// Order does not list, at depth 0.
std::vector<LayerRow> rows(const document::Document& doc);
LayerProperties props(const document::Document& doc, obj::ObjRef layer);
// (layer, visible by default) for every layer row, in row order.
std::vector<std::pair<obj::ObjRef, bool>> default_visibility(const document::Document& doc);

// --- editing operations ---

// A new layer named `name`, listed in OCGs and in the Order (as the last child of `parent`
// when the Order lists it, else at the end of the top level).
std::expected<obj::ObjRef, Error> add_layer(edit::Edit& edit, std::string_view name, bool visible,
                                            std::optional<obj::ObjRef> parent);
// Appends `node` as the last child of the first layer node `parent` (depth-first); false when
// no layer node is `parent`.
bool put_under(std::vector<OrderNode>& nodes, obj::ObjRef parent, OrderNode node);

// Malformed "layer not found" when the reference does not read as a dictionary.
std::expected<void, Error> set_props(edit::Edit& edit, obj::ObjRef layer, const LayerProperties& p);

// Moves the layer `step` places among its siblings (clamped); false when it did not move or
// is not in the Order.
std::expected<bool, Error> move_layer(edit::Edit& edit, obj::ObjRef layer, std::int64_t step);
// The tree part of move_layer: nothing when no level holds the layer, else whether it moved.
std::optional<bool> move_among(std::vector<OrderNode>& nodes, obj::ObjRef layer, std::int64_t step);

// Deletes the layers and the content they govern; the number of removed items.
std::expected<std::size_t, Error> delete_layers(edit::Edit& edit, std::span<const obj::ObjRef> layers);
// Turns every layer into ordinary content, with `visibility` overriding the default states;
// hidden content goes. The number of removed items.
std::expected<std::size_t, Error> flatten(edit::Edit& edit,
                                          std::span<const std::pair<obj::ObjRef, bool>> visibility);
// Points everything marked with the sources at the target and removes the sources.
std::expected<void, Error> merge(edit::Edit& edit, std::span<const obj::ObjRef> sources,
                                 obj::ObjRef target);

using MergeMap = std::map<obj::ObjRef, obj::ObjRef>;
// The marking value with merged layers replaced; nothing when unchanged (a referenced
// membership dictionary is rewritten in place and gives nothing).
std::optional<obj::Object> remap_oc(edit::Edit& edit, const obj::Object& value, const MergeMap& map);
std::optional<obj::Dict> remap_ocmd(const edit::Edit& edit, const obj::Dict& ocmd, const MergeMap& map);
// New resources when their Properties changed; XObjects (to 8 levels) are rewritten in place,
// each once per `visited`.
std::optional<obj::Dict> remap_resources(edit::Edit& edit, const obj::Dict& resources,
                                         const MergeMap& map, RefSet& visited, std::size_t depth);

}  // namespace quorsel_core::docedit::layers
