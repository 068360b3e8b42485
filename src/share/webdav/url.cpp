#include "share/webdav/url.h"

#include <algorithm>
#include <cctype>

namespace quorsel_share::webdav {

namespace {

bool url_char_ok(unsigned char c) {
  if (c <= 0x20 || c == 0x7f) return false;
  switch (c) {
    case '"': case '<': case '>': case '\\': case '^': case '`': case '{': case '|': case '}':
      return false;
    default:
      return true;
  }
}

bool url_scheme_ok(std::string_view s) {
  if (s.empty() || !std::isalpha(static_cast<unsigned char>(s[0]))) return false;
  return std::all_of(s.begin(), s.end(), [](char ch) {
    const auto c = static_cast<unsigned char>(ch);
    return std::isalnum(c) || c == '+' || c == '-' || c == '.';
  });
}

}  // namespace

std::optional<UrlParts> parse_url(std::string_view text) {
  if (text.empty()) return std::nullopt;
  if (!std::all_of(text.begin(), text.end(), [](char c) { return url_char_ok(static_cast<unsigned char>(c)); }))
    return std::nullopt;
  UrlParts out;
  if (const auto hash = text.find('#'); hash != std::string_view::npos) text = text.substr(0, hash);
  std::string_view rest = text;
  if (const auto colon = text.find(':'); colon != std::string_view::npos) {
    const auto first_slash = text.find('/');
    if (first_slash == std::string_view::npos || colon < first_slash) {
      const std::string_view scheme = text.substr(0, colon);
      if (url_scheme_ok(scheme)) {
        out.scheme.assign(scheme);
        std::transform(out.scheme.begin(), out.scheme.end(), out.scheme.begin(),
                       [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
        rest = text.substr(colon + 1);
      } else if (text.substr(colon).starts_with("://")) {
        return std::nullopt;
      }
    }
  }
  std::string_view authority;
  if (rest.starts_with("//")) {
    rest.remove_prefix(2);
    const auto end = rest.find_first_of("/?");
    authority = rest.substr(0, end);
    rest = end == std::string_view::npos ? std::string_view{} : rest.substr(end);
    out.has_authority = true;
  } else if (out.scheme.empty() && !rest.starts_with("/")) {
    // "host/path" without a scheme: the part before the first "/" is the authority.
    const auto end = rest.find_first_of("/?");
    authority = rest.substr(0, end);
    rest = end == std::string_view::npos ? std::string_view{} : rest.substr(end);
    out.has_authority = true;
  }
  if (out.has_authority) {
    if (const auto at = authority.rfind('@'); at != std::string_view::npos) {
      out.has_userinfo = true;
      authority = authority.substr(at + 1);
    }
    std::string_view host = authority;
    std::string_view port;
    if (authority.starts_with("[")) {
      const auto close = authority.find(']');
      if (close == std::string_view::npos) return std::nullopt;
      host = authority.substr(0, close + 1);
      const std::string_view after = authority.substr(close + 1);
      if (!after.empty()) {
        if (!after.starts_with(":")) return std::nullopt;
        port = after.substr(1);
      }
    } else if (const auto colon = authority.rfind(':'); colon != std::string_view::npos) {
      host = authority.substr(0, colon);
      port = authority.substr(colon + 1);
      if (host.find(':') != std::string_view::npos) return std::nullopt;
    }
    if (!std::all_of(port.begin(), port.end(), [](char c) { return c >= '0' && c <= '9'; }) || port.size() > 5)
      return std::nullopt;
    out.host.assign(host);
    out.port.assign(port);
  }
  const auto q = rest.find('?');
  out.path.assign(rest.substr(0, q));
  if (q != std::string_view::npos) out.query.assign(rest.substr(q + 1));
  return out;
}

}  // namespace quorsel_share::webdav
