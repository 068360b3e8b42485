#pragma once
// What combining documents will have to change or cannot keep, listed before the combine runs:
// clashing field names, signatures to clear, XFA forms, mixed page sizes, clashing named
// destinations and document scripts. Reads only; changes nothing.

#include <cstdint>
#include <span>
#include <string>
#include <utility>
#include <vector>

namespace quorsel_core::document {
class Document;
}

namespace quorsel_core::merge {

struct Issue {
  // In the order the list gives them after the per-file ones.
  enum class Kind : std::uint8_t {
    FieldClash,
    Signatures,
    DynamicXfa,
    PageSizes,
    DestinationClash,
    ScriptClash
  };

  Kind kind = Kind::FieldClash;
  std::string name;                   // FieldClash (root field name), DestinationClash, ScriptClash
  std::vector<std::uint64_t> inputs;  // FieldClash: the input indexes holding the name
  std::uint64_t input = 0;            // Signatures, DynamicXfa
  std::uint64_t count = 0;            // Signatures: signed fields
  std::vector<std::pair<std::int64_t, std::int64_t>>
      sizes;  // PageSizes, whole points, order first met

  // The message shown for the issue.
  std::string fmt() const;

  friend bool operator==(const Issue&, const Issue&) = default;
};

// The issues of combining `docs` in this order (indexes are positions in the list): per file
// Signatures then DynamicXfa, then field clashes by name bytes, one PageSizes, destination
// clashes and script clashes by name bytes. Empty when nothing needs saying; cannot fail.
std::vector<Issue> preflight(std::span<const document::Document* const> docs);

}  // namespace quorsel_core::merge
