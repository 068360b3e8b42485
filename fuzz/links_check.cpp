#include <string>
#include <string_view>
#include <vector>

#include "app/view/actions/actions.h"
#include "checks.h"

namespace tirven::fuzz {

std::string check_links(Input input) {
  const std::string_view text(reinterpret_cast<const char*>(input.data()), input.size());
  // The first line is an entry of a host list, the rest an address from a document.
  const std::size_t newline = text.find('\n');
  const std::string entry(text.substr(0, newline == std::string_view::npos ? 0 : newline));
  const std::string_view address = newline == std::string_view::npos ? text : text.substr(newline + 1);

  const std::string host = actions::uri_host(address);
  if (!host.empty() && address.find(host) == std::string_view::npos) return "links: the host is not part of the address";
  if (host.find_first_of("/\\?#") != std::string::npos) return "links: the host runs past its end";
  for (const std::string& h : {host, entry}) {
    const std::string normal = actions::normalized_host(h);
    if (actions::normalized_host(normal) != normal) return "links: a normalised host changes when normalised again";
    if (normal.ends_with('.')) return "links: a normalised host keeps a trailing dot";
    for (char c : normal)
      if (c >= 'A' && c <= 'Z') return "links: a normalised host keeps a capital";
  }
  // A host always matches itself as a list entry, unless nothing is left of it.
  const std::vector<std::string> self{host};
  if (!actions::normalized_host(host).empty() && !actions::host_listed(host, self))
    return "links: a host is not found in a list holding it";
  const std::vector<std::string> list{entry};
  if (actions::host_listed(host, list) != (!actions::normalized_host(entry).empty() &&
                                           actions::normalized_host(entry) == actions::normalized_host(host)))
    return "links: the list test differs from comparing normalised hosts";
  (void)actions::linked_path(std::filesystem::path(entry), address);
  (void)actions::named_command(address);
  return {};
}

}  // namespace tirven::fuzz
