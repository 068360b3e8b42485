#pragma once
// The parts of an address as the WebDAV layer reads them. Not a general URI parser: enough
// to find scheme, user information, host, port and path, and to refuse what no server
// address can hold (white space, controls, quotes, angle brackets, backslashes).

#include <optional>
#include <string>
#include <string_view>

namespace quorsel_share::webdav {

struct UrlParts {
  std::string scheme;         // lower-cased; empty when none
  bool has_authority = false;
  bool has_userinfo = false;  // "user@" or "user:pass@" before the host
  std::string host;           // as written, brackets kept
  std::string port;           // digits; empty when none
  std::string path;           // as written, escapes kept; may be empty
  std::string query;          // after "?", without it; fragment dropped
};

// Nothing when the text cannot be an address at all.
std::optional<UrlParts> parse_url(std::string_view text);

}  // namespace quorsel_share::webdav
