#pragma once
// The XFA data merge: the template's nodes repeated and filled by the data element of the
// datasets, as a tree of instances with their full field names, data paths and values. The
// rendering and the write-back both start with this merge of the root subform, so names and
// paths agree between them. Bounded: at most kMaxInstances instances, and values of at most
// the Merger's value budget; past either the merge fails as a whole.

#include <compare>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/fdf/xml.h"
#include "core/syntax/error.h"
#include "core/xfa/template.h"

namespace quorsel_core::xfa {

struct Packets;

// Step (name, index): the index-th child (from 0) whose local name is `name`.
struct Step {
  std::string name;
  std::uint64_t index = 0;
  friend auto operator<=>(const Step&, const Step&) = default;
  friend bool operator==(const Step&, const Step&) = default;
};
// An empty path designates the data element itself, and is never written back.
using DataPath = std::vector<Step>;

struct Inst {
  std::string name;  // form1[0].page1[0].Name[0]; empty for draws
  DataPath path;
  std::vector<Inst> children;
  std::optional<std::string> value;
  const Node* node = nullptr;  // borrowed from the template tree, which outlives the instances
};

inline constexpr std::size_t kMaxInstances = 100'000;
inline constexpr std::size_t kMaxMergeDepth = 256;

// The value budget of a merge over packets of this much text: 16 times it plus 1 MiB.
std::size_t value_budget_for(std::size_t packet_text_size);

struct Merger {
  const fdf::Element* data_root = nullptr;  // the first child "data" of the datasets
  std::size_t value_budget = value_budget_for(0);

  // The data root of the packets' datasets and the budget their text gives. The packets
  // must outlive the merger.
  static Merger of(const Packets& packets);

  // The instances of the root node: data context the data root, empty path and name.
  std::expected<std::vector<Inst>, Error> merge(const Node& root) const;

  // The path and element a reference ("$record.A.B[1]", "$data.X", "$.Sub[*].X", "A.B")
  // designates, from the data context (or the data root without one) and its path.
  static std::optional<std::pair<DataPath, const fdf::Element*>> resolve_ref(const fdf::Element* data_root,
                                                                            const fdf::Element* context,
                                                                            const DataPath& current,
                                                                            std::string_view ref);
};

// The children of `data` named `name`, each with its index among them.
std::vector<std::pair<const fdf::Element*, std::uint64_t>> child_data(const fdf::Element& data, std::string_view name);

}  // namespace quorsel_core::xfa
