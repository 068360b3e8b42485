#pragma once
// Reading a PROPFIND reply (a 207 multistatus) into entries.

#include <expected>
#include <string_view>
#include <vector>

#include "share/webdav/types.h"

namespace quorsel_share::webdav {

// `origin` is scheme://authority without a trailing "/"; `base` the decoded account folder
// path ending with "/". Entries in document order, the folder asked for among them. An href
// whose path would leave the account folder (an empty, "." or ".." segment, a backslash or
// a control character once decoded) gives no entry. BadAnswer when the body is not XML or
// not a multistatus.
std::expected<std::vector<Entry>, DavError> parse_multistatus(std::string_view body, std::string_view origin,
                                                             std::string_view base);

// The remote path of an href under origin and base; nothing for an unsafe one.
std::optional<std::string> href_path(std::string_view href, std::string_view origin, std::string_view base);

}  // namespace quorsel_share::webdav
