#include <algorithm>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "checks.h"
#include "convert/convert.h"

namespace tirven::fuzz {

std::string check_weblinks(Input input) {
  const std::string_view text(reinterpret_cast<const char*>(input.data()), input.size());
  // The first line is the page's address, the rest its HTML (also read as a converter's
  // standard error).
  const std::size_t newline = text.find('\n');
  const std::string_view base = newline == std::string_view::npos ? std::string_view("http://h/") : text.substr(0, newline);
  const std::string_view html = newline == std::string_view::npos ? text : text.substr(newline + 1);

  const auto links = quorsel_convert::same_host_links(html, base);
  if (links.size() > quorsel_convert::kMaxLinks) return "weblinks: more links than the limit";
  const std::string_view host = quorsel_convert::host_of(base);
  std::set<std::string> seen;
  for (const auto& link : links) {
    if (link.find("://") == std::string::npos) return "weblinks: a link is not absolute";
    if (quorsel_convert::host_of(link) != host) return "weblinks: a link leaves the page's host";
    if (link == base) return "weblinks: the page links to itself";
    if (!seen.insert(link).second) return "weblinks: a link is listed twice";
    if (link.find('#') != std::string::npos && html.find('#') == std::string_view::npos && base.find('#') == std::string_view::npos)
      return "weblinks: a fragment came from nowhere";
  }

  const std::string line = quorsel_convert::last_line(html);
  if (line.find('\n') != std::string::npos) return "weblinks: the last line holds a line break";
  if (!line.empty() && (line.front() == ' ' || line.back() == ' ' || line.back() == '\r'))
    return "weblinks: the last line is not trimmed";
  if (!line.empty() && html.find(line) == std::string_view::npos) return "weblinks: the last line is not in the text";
  if (!quorsel_convert::valid_utf8(line)) return "weblinks: the last line is not UTF-8";
  return {};
}

}  // namespace tirven::fuzz
