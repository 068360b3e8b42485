#pragma once
// Finding scanners: eSCL services announced over DNS service discovery, read from the
// system's service browser (dns-sd, else avahi-browse), then the SANE devices.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "scan/model.h"

namespace quorsel_scan::discover {

struct Found {
  std::string name;
  std::string host;
  std::uint16_t port = 0;
  std::string path;
  bool operator==(const Found&) const = default;
};

// The programs tried; tests point them at fakes.
struct Browsers {
  std::string dns_sd = "dns-sd";
  std::string avahi_browse = "avahi-browse";
};

// Network scanners, then SANE devices. Never fails: nothing found is an empty list.
std::vector<Device> all(double limit_seconds);
std::vector<Device> escl(double limit_seconds, const Browsers& browsers = {});

std::vector<std::string> parse_browse(std::string_view text);
struct Lookup {
  std::string host;
  std::uint16_t port = 0;
  std::string path;
  bool operator==(const Lookup&) const = default;
};
std::optional<Lookup> parse_lookup(std::string_view text);
std::vector<Found> parse_avahi(std::string_view text);

// "http://" host ":" port "/" path; an IPv6 host in brackets.
std::string address(std::string_view host, std::uint16_t port, std::string_view path);
// avahi's escapes in names (a backslash and three decimal digits, or a backslash and one
// character) decoded.
std::string unescape_avahi(std::string_view name);

}  // namespace quorsel_scan::discover
