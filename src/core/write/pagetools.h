#pragma once
// File-name rules shared by every feature that writes output files.

#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace quorsel_core::pagetools {

// A file name stem that is safe to create, from any UTF-8 text (invalid bytes read as
// U+FFFD): control characters (U+0000..U+001F, U+007F..U+009F) and each of " * / : < > ? \ |
// become "_"; then Unicode white space is trimmed at both ends, then dots; then the first
// 120 characters (not bytes) are kept; an empty result is "Untitled". Touches no disk.
std::string safe_file_stem(std::string_view text);

// One path per name, in order, inside `folder`: "stem.ext", else "stem (2).ext", "stem (3).ext"
// and so on, skipping names handed out earlier in the call (compared in lower case, so "a"
// and "A" never share a file) and names that exist on disk. A symbolic link counts as
// existing even when it dangles, since a write through it would land elsewhere; a look-up
// that fails otherwise counts as free. Nothing is created or reserved: a second caller
// working on the folder at the same time can be handed the same path.
std::vector<std::filesystem::path> unique_paths(const std::filesystem::path& folder,
                                                std::span<const std::string> names, std::string_view extension);

}  // namespace quorsel_core::pagetools
