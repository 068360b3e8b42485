#pragma once
// The document's named destinations as one editable table. A file may keep them in the
// catalog's old Dests dictionary and in the Names › Dests name tree; both are read and merged
// (the tree wins), and every change writes them back as a single flat name tree.
// Changes run inside the caller's edit; nothing is kept between calls.

#include <cstddef>
#include <expected>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/document/dest.h"
#include "core/syntax/error.h"
#include "core/syntax/obj.h"

namespace quorsel_core::document {
class Document;
}
namespace quorsel_core::edit {
class Edit;
}

namespace quorsel_core::dests {

// Name trees deeper than this (the root being 0) contribute nothing.
inline constexpr std::size_t kMaxTreeDepth = 32;
// A rename visits at most this many distinct outline items.
inline constexpr std::size_t kMaxOutlineItems = 100000;
// Action chains are followed this many levels below the first action.
inline constexpr std::size_t kMaxActionDepth = 17;

// One stored destination: the name as its raw bytes (a string's bytes or a name's text) and
// the value exactly as stored (an array, a dictionary with D, or a reference to either).
struct Entry {
  std::string name;
  obj::Object value;
  friend bool operator==(const Entry&, const Entry&) = default;
};

// One row of the listing: the name as text and where it leads.
struct NamedDest {
  std::string name;
  dest::Destination dest;
  friend bool operator==(const NamedDest&, const NamedDest&) = default;
};

enum class SortBy { Name = 0, Page = 1 };

// Every entry: the name tree's first, then the old dictionary's names the tree lacks.
// Malformed "catalog" when the catalog cannot be read.
std::expected<std::vector<Entry>, Error> entries(const edit::Edit& edit);

// Appends the entries of one name-tree node and of its kids (by reference only), skipping
// references in `visited` and nodes deeper than kMaxTreeDepth. Limits are not read.
void collect_tree(const edit::Edit& edit, const obj::Dict& node, std::vector<Entry>& out, std::size_t depth,
                  std::set<obj::ObjRef>& visited);

// Writes the entries as the named destinations: sorted by name bytes (unsigned, stable), the
// first of equal names kept, one new leaf node under Names › Dests (none when empty), and the
// catalog's old Dests removed. Previous tree objects stay unreferenced.
std::expected<void, Error> write_entries(edit::Edit& edit, std::vector<Entry> entries);

// The destinations that resolve, each name once. Name: case-insensitive, then bytes; Page:
// page index, then name bytes.
std::vector<NamedDest> list(const document::Document& doc, SortBy sort);

// "{base} {n}" for the smallest n >= 1 not yet naming a destination.
std::string unused_name(const document::Document& doc, std::string_view base);

// [page /XYZ left top zoom], absent values as null. NoSuchPage when the page has no object.
std::expected<obj::Object, Error> view_dest(const document::Document& doc, std::size_t page,
                                            std::optional<double> left, std::optional<double> top,
                                            std::optional<double> zoom);

// Creates the destination, or moves an existing one of that name. A blank name is refused
// with a message for the user.
std::expected<void, Error> set(edit::Edit& edit, std::string_view name, std::size_t page,
                               std::optional<double> left, std::optional<double> top,
                               std::optional<double> zoom);

// Removes the destinations with these names (matched in their text-string encoding and as
// UTF-8 bytes). The table is rewritten even when nothing matched.
std::expected<void, Error> remove(edit::Edit& edit, std::span<const std::string> names);

// Renames a destination and points every reference to the old name at the new one: outline
// items, Link annotations, the document's open action and GoTo actions chained by Next.
// Returns how many outline items and annotations had their own dictionary rewritten.
// Refuses a blank name, a name already taken and an unknown old name, with messages for
// the user.
std::expected<std::size_t, Error> rename(edit::Edit& edit, std::string_view old_name, std::string_view new_name);

// Points the dictionary's Dest and its GoTo action chain from the old name bytes to the new.
// Actions held by reference are stored in the edit; true when `dict` itself changed.
bool retarget(edit::Edit& edit, obj::Dict& dict, std::string_view old_bytes, std::string_view new_bytes);

// A string holding the new bytes when the value is a string or name with the old bytes.
std::optional<obj::Object> renamed(const obj::Object& value, std::string_view old_bytes,
                                   std::string_view new_bytes);

}  // namespace quorsel_core::dests

namespace quorsel_core::docedit {
namespace dests = ::quorsel_core::dests;
}
