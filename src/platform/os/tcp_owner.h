#pragma once
// Who owns a listening TCP socket on the loopback address, read from the kernel's socket
// table (/proc/net/tcp). The remote-control client asks before it hands its token to a port:
// after a crash another local user could be listening on the port a stale file names.

#include <cstdint>
#include <optional>
#include <string_view>

namespace tirven::platform::os {

// The uid of the socket in `table` (the text of /proc/net/tcp) that listens on 127.0.0.1 at
// `port`; none when no such line is found or the text cannot be read.
std::optional<std::uint32_t> loopback_listener_uid(std::string_view table, std::uint16_t port);

// The same for the running system's table; none when /proc/net/tcp cannot be read.
std::optional<std::uint32_t> loopback_listener_uid(std::uint16_t port);

}  // namespace tirven::platform::os
