#pragma once
// The trim the text block chains and the join and split of blocks share: ASCII white space only.

#include <string_view>

namespace quorsel_core::textblocks::detail {

inline std::string_view trim(std::string_view s) {
  const auto white = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; };
  while (!s.empty() && white(s.front())) s.remove_prefix(1);
  while (!s.empty() && white(s.back())) s.remove_suffix(1);
  return s;
}

}  // namespace quorsel_core::textblocks::detail
