#pragma once
// Name trees (catalog › Names › tree name), number trees and page labels, read from an
// opened Document. Nothing here fails: a missing tree, a node that is no dictionary or a
// malformed array only cuts the walk short. Nothing is cached; every call walks afresh.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/document/document.h"
#include "core/document/properties.h"
#include "core/syntax/obj.h"

namespace quorsel_core::document {

// Nodes deeper than this below the root (at depth 0) are not visited.
inline constexpr std::size_t kMaxTreeDepth = 32;

struct NameTreeEntry {
  std::string key;    // the key string's bytes
  obj::Object value;  // references followed

  friend bool operator==(const NameTreeEntry&, const NameTreeEntry&) = default;
};

struct NumberTreeEntry {
  std::uint64_t key = 0;  // a negative key becomes 0
  obj::Dict value;        // entries whose values are not dictionaries are left out

  friend bool operator==(const NumberTreeEntry&, const NumberTreeEntry&) = default;
};

// One walk over one tree: how references are followed, and the indirect nodes already
// entered, which are skipped when met again (a node listed twice, or a cycle).
struct TreeWalk {
  Resolver resolve;
  std::set<obj::ObjRef> visited;
};

// The recursive walkers. `node` is a node dictionary or a reference to one; `depth` is 0 at
// the root. A node's own Names are searched before its Kids; a kid whose Limits hold exactly
// two strings is searched only when lower <= key <= upper (bytes compared as unsigned).
std::optional<obj::Object> name_tree_find(TreeWalk& walk, const obj::Object& node,
                                          std::string_view key, std::size_t depth);
// Appends every (key, value) pair in tree order.
void name_tree_collect(TreeWalk& walk, const obj::Object& node, std::size_t depth,
                       std::vector<NameTreeEntry>& out);
void number_tree_collect(TreeWalk& walk, const obj::Object& node, std::size_t depth,
                         std::vector<NumberTreeEntry>& out);

// The value under exactly `key` (byte for byte) in catalog › Names › `tree`, or nothing.
std::optional<obj::Object> name_tree_lookup(const Document& doc, std::string_view tree,
                                            std::string_view key);
// All pairs of that tree in tree order; empty when there is no such tree.
std::vector<NameTreeEntry> name_tree_entries(const Document& doc, std::string_view tree);

// ---- page labels

// Lower-case roman numerals, greedily from m down to i; 0 gives "". The length grows as
// n / 1000: callers bound n (page labels do, see label_numeral).
std::string roman(std::uint64_t n);
// Lower-case letter (n - 1) mod 26 repeated (n - 1) / 26 + 1 times; 0 gives "". The length
// grows as n / 26: callers bound n.
std::string letters(std::uint64_t n);

// A numeral longer than this is written in decimal instead, so a hostile St cannot make
// a label of gigabytes.
inline constexpr std::size_t kMaxNumeralLength = 1000;

// The numeral of a page-label style (D, R, r, A, a) for a value; "" for any other style.
std::string label_numeral(char style, std::uint64_t value);

// One page-label range: the pages from first_page up to the next range.
struct LabelRange {
  std::uint64_t first_page = 0;
  std::string prefix;       // P, decoded
  char style = 0;           // S when it is one of D, R, r, A, a; otherwise 0 (no numeral)
  std::uint64_t start = 1;  // St when an integer of at least 1

  friend bool operator==(const LabelRange&, const LabelRange&) = default;
};

// The ranges of the catalog's PageLabels tree, sorted by first page (stable: of two ranges
// with the same first page the one collected later comes later and wins). Empty when the
// catalog has no PageLabels.
std::vector<LabelRange> label_ranges(const obj::Dict& catalog, const Resolver& resolve);
// The label of a page under those ranges: the prefix followed by the numeral of
// St + (index - first page) (saturating); index + 1 in decimal before the first range.
std::string label_for(std::span<const LabelRange> ranges, std::size_t index);
// The first page below page_count whose label equals the trimmed text ignoring ASCII case,
// else the page with that 1-based number ("+" allowed, nothing else); nothing otherwise.
// Linear in page_count.
std::optional<std::size_t> page_for_label(std::span<const LabelRange> ranges,
                                          std::size_t page_count, std::string_view text);

// The label of the page; the index is not tested against the page count.
std::string page_label(const Document& doc, std::size_t index);
// Every page's label in page order, as page_label gives each, with the label tree read once.
std::vector<std::string> page_labels(const Document& doc);
std::optional<std::size_t> page_from_label(const Document& doc, std::string_view text);

}  // namespace quorsel_core::document
