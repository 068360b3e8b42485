#pragma once
// Which addresses the client may use at all. Passwords and documents leave this computer
// only over TLS: plain http is allowed, per account, for a server on this computer alone.

#include <sys/socket.h>

#include <expected>
#include <string_view>

#include "share/webdav/types.h"

namespace quorsel_share::webdav {

// BadUrl for an address that does not parse, has no host, carries a user name or password,
// or is not https/http; Insecure for http without allow_insecure or to a host that is not
// this computer.
std::expected<void, DavError> check_transport(std::string_view address, bool allow_insecure);

// Whether a peer the HTTP layer is about to connect to is this computer (127.0.0.0/8, ::1):
// plain http goes nowhere else, whatever the name resolved to.
bool is_loopback_peer(const sockaddr* address);

// localhost, *.localhost, 127.0.0.0/8 and ::1; `host` already lower-cased, without brackets.
bool is_local_host(std::string_view host);

}  // namespace quorsel_share::webdav
