// The pure parts of following links: named actions, hosts of addresses and their lists, and
// where a file named by an action lies. Kept free of the application so the fuzzer reaches it.

#include <algorithm>
#include <array>
#include <string>
#include <utility>

#include "app/view/actions/actions.h"

namespace tirven::actions {

namespace {

constexpr std::array<std::pair<std::string_view, std::string_view>, 16> kNamed{{
    {"NextPage", "view.next_page"},   {"PrevPage", "view.prev_page"},       {"FirstPage", "view.first_page"},
    {"LastPage", "view.last_page"},   {"GoToPage", "view.go_to_page"},      {"GoBack", "view.prev_view"},
    {"GoForward", "view.next_view"},  {"Find", "edit.find"},                {"Open", "file.open"},
    {"Print", "file.print"},          {"Close", "file.close"},              {"SaveAs", "file.save_as"},
    {"FullScreen", "view.full_screen"}, {"FitPage", "view.fit_page"},       {"FitWidth", "view.fit_width"},
    {"ActualSize", "view.actual_size"},
}};

char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

}  // namespace

std::optional<std::string_view> named_command(std::string_view name) {
  for (const auto& [n, id] : kNamed)
    if (n == name) return id;
  return std::nullopt;
}

std::string uri_host(std::string_view address) {
  const std::size_t scheme = address.find("://");
  if (scheme == std::string_view::npos) return {};
  std::string_view rest = address.substr(scheme + 3);
  std::size_t end = std::min(rest.find_first_of("/\\?#"), rest.find("://"));
  return std::string(rest.substr(0, end));
}

std::string normalized_host(std::string_view host) {
  if (const std::size_t at = host.rfind('@'); at != std::string_view::npos) host.remove_prefix(at + 1);
  if (host.starts_with('[')) {
    // An IPv6 literal keeps its colons; the port follows the bracket.
    if (const std::size_t close = host.find(']'); close != std::string_view::npos) host = host.substr(0, close + 1);
  } else if (const std::size_t colon = host.find(':'); colon != std::string_view::npos) {
    host = host.substr(0, colon);
  }
  while (host.ends_with('.')) host.remove_suffix(1);
  std::string out(host);
  for (char& c : out) c = lower(c);
  return out;
}

bool host_listed(std::string_view host, std::span<const std::string> list) {
  const std::string wanted = normalized_host(host);
  return std::ranges::any_of(list, [&](const std::string& entry) {
    const std::string e = normalized_host(entry);
    return !e.empty() && e == wanted;
  });
}

std::filesystem::path linked_path(const std::optional<std::filesystem::path>& document, std::string_view file) {
  std::filesystem::path named{std::string(file)};
  if (named.is_absolute()) return named;
  if (document && document->has_parent_path()) return document->parent_path() / named;
  return named;
}

}  // namespace tirven::actions
