#pragma once
// Helpers shared by the object edits (not part of the library's interface).

#include <expected>
#include <optional>
#include <set>
#include <span>
#include <string_view>
#include <vector>

#include "core/pageobjects/pageobjects.h"

namespace quorsel_core::pageobjects::detail {

// Unsupported "no such object" past the end.
std::expected<const PageObject*, Error> object_at(const Objects& objects, std::size_t i);
// Unsupported "invalid number".
Error invalid_number();
bool finite(const Matrix& m) noexcept;
content::Op matrix_op(std::string_view name, const Matrix& m);
// isolated (with M the identity) counted against the budget; refused before it is built when
// even its smallest size cannot fit.
std::expected<std::vector<content::Op>, Error> budgeted_isolated(Budget& budget, const Objects& objects,
                                                                 const Part& part, const Matrix& undo,
                                                                 std::span<const Clip> clips,
                                                                 const std::optional<Path>& extra);
const std::vector<content::Op>* ops_of(const Objects& objects, const Part& part);
void append(std::vector<content::Op>& to, std::vector<content::Op> ops);
std::set<Position> clip_positions(const ClipList& clips);

}  // namespace quorsel_core::pageobjects::detail
