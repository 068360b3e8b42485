#include "share/webdav/transport.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <string>

#include "core/syntax/utf8.h"
#include "share/webdav/url.h"

namespace quorsel_share::webdav {

bool is_loopback_peer(const sockaddr* sa) {
  if (sa->sa_family == AF_INET) {
    const auto* in = reinterpret_cast<const sockaddr_in*>(sa);
    return (ntohl(in->sin_addr.s_addr) >> 24) == 127;
  }
  if (sa->sa_family == AF_INET6) {
    const auto* in6 = reinterpret_cast<const sockaddr_in6*>(sa);
    return IN6_IS_ADDR_LOOPBACK(&in6->sin6_addr);
  }
  return false;
}

bool is_local_host(std::string_view host) {
  if (host == "localhost" || (host.size() > 9 && host.ends_with(".localhost"))) return true;
  const std::string h(host);
  in_addr v4{};
  // inet_pton takes only the four-part dotted decimal form, not "127.1" or octal parts.
  if (inet_pton(AF_INET, h.c_str(), &v4) == 1) return (ntohl(v4.s_addr) >> 24) == 127;
  in6_addr v6{};
  if (inet_pton(AF_INET6, h.c_str(), &v6) == 1) {
    static const in6_addr loopback = IN6ADDR_LOOPBACK_INIT;
    return std::memcmp(&v6, &loopback, sizeof v6) == 0;
  }
  return false;
}

std::expected<void, DavError> check_transport(std::string_view address, bool allow_insecure) {
  const auto parts = parse_url(quorsel_core::utf8::trim_white_space(address));
  if (!parts) return std::unexpected(DavError::bad_url(std::string("“") + std::string(address) + "” is not a web address"));
  std::string host = parts->host;
  while (host.starts_with('[')) host.erase(0, 1);
  while (host.ends_with(']')) host.pop_back();
  std::transform(host.begin(), host.end(), host.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  if (!parts->has_authority || host.empty())
    return std::unexpected(DavError::bad_url(std::string("“") + std::string(address) + "” has no server name"));
  // It would sit in clear in the accounts file, and the HTTP layer would sign in with it.
  if (parts->has_userinfo)
    return std::unexpected(DavError::bad_url(
        std::string("“") + std::string(address) + "” must not contain a user name or password; enter them in the account's fields"));
  if (parts->scheme == "https") return {};
  if (parts->scheme != "http")
    return std::unexpected(DavError::bad_url(std::string("“") + std::string(address) + "” must start with https://"));
  if (!allow_insecure)
    return std::unexpected(DavError::insecure(
        "This address uses unencrypted HTTP, which would expose your password and documents. Use an https:// "
        "address, or allow unencrypted HTTP for a server on this computer."));
  if (!is_local_host(host))
    return std::unexpected(DavError::insecure(std::string("Unencrypted HTTP can only be allowed for a server on this computer (localhost), not for ") + std::string(host) + "."));
  return {};
}

}  // namespace quorsel_share::webdav
