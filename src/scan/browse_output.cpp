// The service browsers' output: no process here, so the readers can be fuzzed alone.

#include "scan/discover.h"

#include <string>
#include <vector>

#include "scan/text.h"

namespace quorsel_scan::discover {
namespace browse_output_impl {

std::optional<std::uint16_t> port_of(std::string_view s) {
  const auto n = text::unsigned_number(s, 65535);
  if (!n) return std::nullopt;
  return static_cast<std::uint16_t>(*n);
}

std::vector<std::string_view> fields(std::string_view line) {
  std::vector<std::string_view> out;
  while (true) {
    const auto semi = line.find(';');
    out.push_back(line.substr(0, semi));
    if (semi == std::string_view::npos) break;
    line.remove_prefix(semi + 1);
  }
  return out;
}

}  // namespace browse_output_impl

std::vector<std::string> parse_browse(std::string_view all_text) {
  std::vector<std::string> names;
  for (const auto line : text::lines(all_text)) {
    if (line.find(" Add ") == std::string_view::npos) continue;
    std::string_view rest;
    if (const auto a = line.find("_uscan._tcp."); a != std::string_view::npos)
      rest = line.substr(a + 12);
    else if (const auto b = line.find("_uscans._tcp."); b != std::string_view::npos)
      rest = line.substr(b + 13);
    else
      continue;
    rest = text::trim(rest);
    if (!rest.empty()) names.emplace_back(rest);
  }
  return names;
}

std::optional<Lookup> parse_lookup(std::string_view all_text) {
  constexpr std::string_view kReach = "can be reached at";
  for (const auto line : text::lines(all_text)) {
    const auto at = line.find(kReach);
    if (at == std::string_view::npos) continue;
    std::string_view rest = line.substr(at + kReach.size());
    if (const auto again = rest.find(kReach); again != std::string_view::npos) rest = rest.substr(0, again);
    const auto w = text::words(text::trim(rest));
    if (w.empty()) return std::nullopt;
    const std::string_view word = w.front();
    const auto colon = word.rfind(':');
    if (colon == std::string_view::npos) return std::nullopt;
    std::string_view host = word.substr(0, colon);
    while (!host.empty() && host.back() == '.') host.remove_suffix(1);
    const auto port = browse_output_impl::port_of(word.substr(colon + 1));
    if (!port) return std::nullopt;
    std::string path = "eSCL";
    for (const auto word2 : text::words(all_text))
      if (word2.starts_with("rs=")) {
        path = std::string(word2.substr(3));
        break;
      }
    return Lookup{std::string(host), *port, text::strip_slashes(path)};
  }
  return std::nullopt;
}

std::vector<Found> parse_avahi(std::string_view all_text) {
  std::vector<Found> out;
  for (const auto line : text::lines(all_text)) {
    if (!line.starts_with('=')) continue;
    const auto f = browse_output_impl::fields(line);
    if (f.size() < 9) continue;
    const auto port = browse_output_impl::port_of(f[8]);
    if (!port) continue;
    std::string path = "eSCL";
    if (f.size() >= 10) {
      // The TXT record may itself hold ";" inside its quoted strings.
      const auto txt_start = static_cast<std::size_t>(f[9].data() - line.data());
      std::string_view txt = line.substr(txt_start);
      while (true) {
        const auto q = txt.find('"');
        const auto piece = txt.substr(0, q);
        if (piece.starts_with("rs=")) {
          path = std::string(piece.substr(3));
          break;
        }
        if (q == std::string_view::npos) break;
        txt.remove_prefix(q + 1);
      }
    }
    out.push_back(Found{std::string(f[3]), std::string(f[7]), *port, text::strip_slashes(path)});
  }
  return out;
}

std::string address(std::string_view host, std::uint16_t port, std::string_view path) {
  const bool v6 = host.find(':') != std::string_view::npos && !host.starts_with('[');
  return "http://" + (v6 ? "[" + std::string(host) + "]" : std::string(host)) + ":" + std::to_string(port) + "/" +
         std::string(path);
}

std::string unescape_avahi(std::string_view name) {
  std::string out;
  for (std::size_t i = 0; i < name.size(); ++i) {
    if (name[i] != '\\' || i + 1 >= name.size()) {
      out += name[i];
      continue;
    }
    const auto digit = [&](std::size_t k) { return k < name.size() && name[k] >= '0' && name[k] <= '9'; };
    if (digit(i + 1) && digit(i + 2) && digit(i + 3)) {
      const int v = (name[i + 1] - '0') * 100 + (name[i + 2] - '0') * 10 + (name[i + 3] - '0');
      if (v <= 255) {
        out += static_cast<char>(v);
        i += 3;
        continue;
      }
    }
    out += name[i + 1];
    ++i;
  }
  return out;
}

}  // namespace quorsel_scan::discover
