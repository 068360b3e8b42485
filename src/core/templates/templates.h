#pragma once
// Named page templates (the Templates and Pages name trees) and the name-tree reading and
// writing that the rest of the system shares. A page named in Templates is a hidden template
// (not in the page tree); one named in Pages is a visible template, an ordinary page with a
// template name. Everything reads through an edit, so a change pending in it is seen before
// the file; operations that fail leave pending objects for the caller to discard.

#include <cstddef>
#include <expected>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/document/document.h"
#include "core/syntax/error.h"
#include "core/syntax/obj.h"
#include "core/write/edit.h"

namespace quorsel_core::templates {

// Name-tree nodes deeper than this below the root (depth 0) are not read.
inline constexpr std::size_t kMaxTreeDepth = 32;

struct Template {
  std::string name;  // decoded text
  obj::ObjRef page;
  bool visible = false;                   // named in Pages rather than Templates
  std::optional<std::size_t> page_index;  // a visible template's page, when in the page list

  friend bool operator==(const Template&, const Template&) = default;
};

// (decoded name, value as stored).
using TreeEntry = std::pair<std::string, obj::Object>;

// A copy of the catalog's Names dictionary (one reference followed; a stream gives its
// dictionary); a new empty dictionary when there is none.
obj::Dict names_dict(const edit::Edit& edit);

// Appends the pairs of the tree below `node` in tree order: a node's own Names before its
// Kids; keys that are not strings add nothing; Limits are not read, values not resolved.
// Each indirect node is entered once (`entered` holds those already entered), so a node
// listed twice, or a cycle, is read once.
void tree_entries(const edit::Edit& edit, const obj::Dict& node, std::vector<TreeEntry>& out, std::size_t depth,
                  std::set<obj::ObjRef>& entered);
void tree_entries(const edit::Edit& edit, const obj::Dict& node, std::vector<TreeEntry>& out, std::size_t depth);

// The entries of the catalog's tree `tree` whose values are indirect references, in order.
std::vector<std::pair<std::string, obj::ObjRef>> read_tree(const edit::Edit& edit, const std::string& tree);

// Replaces the tree by one flat node: keys encoded as PDF text strings and sorted by those
// bytes (see write_names).
void write_tree(edit::Edit& edit, const std::string& tree, std::vector<std::pair<std::string, obj::ObjRef>> entries);

// Replaces the tree `tree` of the catalog's Names by one flat node whose Names array holds
// the entries sorted by the bytes of their keys (unsigned, stable), keys written as given.
// Readers search that array by halves, so the order must be the order of the stored bytes.
// No entries: the tree is removed, and Names too once it is empty. Names is written directly
// into the catalog, which is stored.
void write_names(edit::Edit& edit, const std::string& tree, std::vector<std::pair<std::string, obj::Object>> entries);

// Nothing for nothing; a reference gives the object it names (nothing when missing); any
// other value a copy.
std::optional<obj::Object> resolve(const edit::Edit& edit, const std::optional<obj::Object>& value);

// Visible templates, then hidden ones, sorted by the UTF-8 bytes of their names (stable).
// Page indexes are those of the document as opened.
std::vector<Template> list_in(const edit::Edit& edit);
// list_in over a throwaway edit; empty when no edit can be opened.
std::vector<Template> list(const document::Document& doc);

// Unsupported "a template needs a name" for an empty or blank name, "a template named “N”
// already exists" when a template has exactly that name.
std::expected<void, Error> ensure_unique(const edit::Edit& edit, std::string_view name);

// Names page `page_index` (NoSuchPage when missing or not indirect); a hidden template's page
// also leaves the page tree (see hide_page).
std::expected<void, Error> create(edit::Edit& edit, std::size_t page_index, std::string_view name, bool visible);
// Removes the first entry of that name, from Pages first, else from Templates; the page
// object is left alone. Unsupported "no template named “N”".
std::expected<void, Error> delete_template(edit::Edit& edit, std::string_view name);
std::expected<void, Error> rename(edit::Edit& edit, std::string_view old_name, std::string_view new_name);
// Moves the template to the other tree. Showing appends its page after the last page;
// hiding takes it out of the page tree.
std::expected<void, Error> set_visible(edit::Edit& edit, std::string_view name, bool visible);
// Takes the page out of the page tree and stores it as a Template with its inherited
// attributes filled in. Unsupported when it is the only page; Malformed "page" when unreadable.
std::expected<void, Error> hide_page(edit::Edit& edit, obj::ObjRef page);

// Adds a page made from the template `name`: it shares the template page's contents and
// resources and gets copies of its annotations (pop-ups are left out). Without `rename` each
// copied widget becomes a further kid of its template field, so the values follow each other
// (a field merged with its widget is split first). With it, the copies of one template field
// become the widgets of one new field P{index}.{name}.{full field name}, stored as nested
// fields (no "." inside a T) that reuse the nodes of that path already there. The page goes
// right after page `after`, or at the end when that is missing or beyond the last page;
// returns its index. Unsupported "no template named “N”", Malformed "template page".
std::expected<std::size_t, Error> spawn(edit::Edit& edit, std::string_view name, std::optional<std::size_t> after,
                                        bool rename);

}  // namespace quorsel_core::templates
