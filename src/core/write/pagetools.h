#pragma once
// File-name rules shared by every feature that writes output files.

#include <string>
#include <string_view>

namespace quorsel_core::pagetools {

// A file name stem that is safe to create, from any UTF-8 text (invalid bytes read as
// U+FFFD): control characters (U+0000..U+001F, U+007F..U+009F) and each of " * / : < > ? \ |
// become "_"; then Unicode white space is trimmed at both ends, then dots; then the first
// 120 characters (not bytes) are kept; an empty result is "Untitled". Touches no disk.
std::string safe_file_stem(std::string_view text);

}  // namespace quorsel_core::pagetools
