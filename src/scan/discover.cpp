#include "scan/discover.h"

#include <algorithm>

#include "scan/run_for.h"
#include "scan/sane.h"
#include "scan/text.h"

namespace quorsel_scan::discover {
std::vector<Device> escl(double limit_seconds, const Browsers& browsers) {
  std::vector<Device> found;
  if (const auto browse = run_for({browsers.dns_sd, "-B", "_uscan._tcp", "local."}, limit_seconds)) {
    auto names = parse_browse(*browse);
    names.erase(std::unique(names.begin(), names.end()), names.end());
    for (const auto& name : names) {
      const auto out = run_for({browsers.dns_sd, "-L", name, "_uscan._tcp", "local."}, limit_seconds);
      if (!out) continue;
      if (const auto l = parse_lookup(*out)) found.push_back(Device::escl(name, address(l->host, l->port, l->path)));
    }
    return found;
  }
  const auto avahi = run_for({browsers.avahi_browse, "-rpt", "_uscan._tcp"}, limit_seconds);
  if (!avahi) return found;
  for (const auto& f : parse_avahi(*avahi)) {
    Device d = Device::escl(unescape_avahi(f.name), address(f.host, f.port, f.path));
    if (std::find(found.begin(), found.end(), d) == found.end()) found.push_back(std::move(d));
  }
  return found;
}

std::vector<Device> all(double limit_seconds) {
  auto list = escl(limit_seconds);
  for (auto& d : sane::devices()) list.push_back(std::move(d));
  return list;
}

}  // namespace quorsel_scan::discover
