#pragma once
// The space audit: where the bytes of a document go, by kind of content. Read-only; one pass
// over what the catalog and the information dictionary reach. Cheap enough for the UI thread
// on ordinary files (each indirect object is fetched and serialised once).

#include <cstdint>
#include <map>
#include <set>
#include <string_view>
#include <vector>

#include "core/document/document.h"
#include "core/syntax/obj.h"

namespace quorsel_core::optimize {

inline constexpr const char* kFileStructure = "Cross-reference and file structure";

struct Usage {
  const char* category = "";  // one of the fixed category names
  std::uint64_t bytes = 0;    // estimated bytes of the file
  std::uint64_t objects = 0;  // indirect objects counted (0 for the remainder row)
};

// The rows with bytes, largest first (equal sizes by name). Each indirect object is counted once,
// under the category of the first path that reaches it; what no object accounts for is the
// "Cross-reference and file structure" row. Never fails.
std::vector<Usage> audit(const document::Document& doc);

namespace audit_walk {

using Totals = std::map<std::string_view, Usage>;

// Visits one value reached under `category`: a reference is counted once and its members
// walked; nothing deeper than 64 levels is visited.
void walk(const document::Document& doc, const obj::Object& value, const char* category,
          std::set<obj::ObjRef>& visited, Totals& totals, int depth);
// Visits the members of an array, dictionary or stream dictionary, each key choosing the
// category of what it leads to.
void walk_children(const document::Document& doc, const obj::Object& value, const char* category,
                   std::set<obj::ObjRef>& visited, Totals& totals, int depth);

}  // namespace audit_walk

}  // namespace quorsel_core::optimize
