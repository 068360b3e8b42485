#pragma once
// Remote paths: text relative to the account folder, "/"-separated, never percent-encoded.

#include <string>
#include <string_view>

namespace quorsel_share::webdav {

// base without its trailing "/", then "/", then name without leading or trailing "/".
std::string join(std::string_view base, std::string_view name);
// The folder holding the path; "/" for a top-level item, for "/" and for a bare name.
std::string parent(std::string_view path);
// The last segment, trailing "/" ignored; empty for "/".
std::string file_name(std::string_view path);
// A path whose segments hold no "", ".", "..", "\" or control character, so that no
// request made from it can leave the account folder ("/" itself is fine).
bool is_safe_remote_path(std::string_view path);

}  // namespace quorsel_share::webdav
