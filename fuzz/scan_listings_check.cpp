#include <string>
#include <string_view>
#include <vector>

#include "checks.h"
#include "scan/discover.h"
#include "scan/model.h"
#include "scan/sane.h"

namespace tirven::fuzz {

std::string check_scan_listings(Input input) {
  namespace qs = quorsel_scan;
  const std::string_view text(reinterpret_cast<const char*>(input.data()), input.size());

  // scanimage's device list and option listing.
  std::size_t from = 0;
  while (from <= text.size()) {
    const auto nl = text.find('\n', from);
    const auto line = text.substr(from, nl == std::string_view::npos ? std::string_view::npos : nl - from);
    if (const auto d = qs::sane::parse_devices(line))
      if (d->kind != qs::Device::Kind::Sane) return "a device line gave an eSCL device";
    if (nl == std::string_view::npos) break;
    from = nl + 1;
  }
  const auto caps = qs::sane::capabilities_from("dev", text);
  if (caps.resolutions.empty()) return "a SANE device without resolutions";
  for (const char* option : {"source", "mode", "resolution"})
    for (const auto& c : qs::sane::choices(text, option))
      if (c.empty() || c.find('|') != std::string::npos) return "an empty choice or one holding \"|\"";
  (void)qs::sane::pick_source(qs::sane::choices(text, "source"), qs::Settings{qs::Source::Feeder, true});

  // The service browsers' output.
  for (const auto& name : qs::discover::parse_browse(text))
    if (name.empty()) return "an empty instance name";
  if (const auto l = qs::discover::parse_lookup(text))
    if (!l->path.empty() && (l->path.front() == '/' || l->path.back() == '/')) return "a path keeps its slashes";
  for (const auto& f : qs::discover::parse_avahi(text)) {
    const std::string address = qs::discover::address(f.host, f.port, f.path);
    if (!address.starts_with("http://")) return "an address that is not http";
    (void)qs::discover::unescape_avahi(f.name);
  }

  // Both stored lists: what reads writes back the same.
  if (const auto devices = qs::read_devices(text)) {
    const std::string written = qs::write_devices(*devices);
    const auto again = qs::read_devices(written);
    if (!again) return "written scanners do not read: " + again.error();
    if (qs::write_devices(*again) != written) return "scanners write differently the second time";
    for (std::size_t i = 0; i < devices->size(); ++i)
      if ((*again)[i].kind != (*devices)[i].kind) return "a scanner changes its kind";
  }
  if (const auto presets = qs::read_presets(text)) {
    const std::string written = qs::write_presets(*presets);
    const auto again = qs::read_presets(written);
    if (!again) return "written presets do not read: " + again.error();
    if (qs::write_presets(*again) != written) return "presets write differently the second time";
    for (std::size_t i = 0; i < presets->size(); ++i)
      if ((*again)[i].settings != (*presets)[i].settings) return "a preset changes its settings";
  }
  return {};
}

}  // namespace tirven::fuzz
