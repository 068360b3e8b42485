#pragma once
// Small text helpers shared by the automation files.

#include <cstdint>
#include <optional>
#include <string_view>
#include <utility>

namespace tirven::automation {

// Without ASCII white space at both ends.
std::string_view trim(std::string_view s);
// The text before the first `sep` and the text after it; the second is empty without one.
std::pair<std::string_view, std::string_view> split_first(std::string_view s, char sep);
// An unsigned decimal: an optional "+", then digits only, without overflow.
std::optional<std::uint64_t> parse_unsigned(std::string_view s);

}  // namespace tirven::automation
