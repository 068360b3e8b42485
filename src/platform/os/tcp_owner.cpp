#include "platform/os/tcp_owner.h"

#include <charconv>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

namespace tirven::platform::os {

namespace {

// The kernel prints an address as the 32-bit word its network-order bytes make on this
// machine, in hex: 127.0.0.1 is 0100007F on a little-endian one.
std::uint32_t loopback_word() {
  const unsigned char bytes[4] = {127, 0, 0, 1};
  std::uint32_t word = 0;
  std::memcpy(&word, bytes, sizeof word);
  return word;
}

template <class T>
bool read_number(std::string_view text, T& out, int base) {
  if (text.empty()) return false;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), out, base);
  return ec == std::errc() && end == text.data() + text.size();
}

std::vector<std::string_view> fields(std::string_view line) {
  std::vector<std::string_view> out;
  std::size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
    const std::size_t start = i;
    while (i < line.size() && line[i] != ' ' && line[i] != '\t') ++i;
    if (i > start) out.push_back(line.substr(start, i - start));
  }
  return out;
}

}  // namespace

std::optional<std::uint32_t> loopback_listener_uid(std::string_view table, std::uint16_t port) {
  constexpr std::string_view kListen = "0A";
  const std::uint32_t loopback = loopback_word();
  std::size_t start = 0;
  bool header = true;
  while (start < table.size()) {
    std::size_t end = table.find('\n', start);
    if (end == std::string_view::npos) end = table.size();
    const std::string_view line = table.substr(start, end - start);
    start = end + 1;
    if (std::exchange(header, false)) continue;
    // sl local_address rem_address st tx_queue:rx_queue tr:tm->when retrnsmt uid ...
    const auto f = fields(line);
    if (f.size() < 8 || f[3] != kListen) continue;
    const std::size_t colon = f[1].find(':');
    if (colon != 8 || f[1].size() != 13) continue;
    std::uint32_t address = 0;
    std::uint16_t local_port = 0;
    std::uint32_t uid = 0;
    if (!read_number(f[1].substr(0, 8), address, 16) || !read_number(f[1].substr(9), local_port, 16) ||
        !read_number(f[7], uid, 10))
      continue;
    if (address == loopback && local_port == port) return uid;
  }
  return std::nullopt;
}

std::optional<std::uint32_t> loopback_listener_uid(std::uint16_t port) {
  std::ifstream in("/proc/net/tcp", std::ios::binary);
  if (!in) return std::nullopt;
  const std::string table{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  return loopback_listener_uid(table, port);
}

}  // namespace tirven::platform::os
