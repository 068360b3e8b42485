#include <algorithm>
#include <string>

#include "convert/convert.h"

namespace quorsel_convert {

namespace links_detail {

char lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; }

bool name_char(char c) { return !space(c) && c != '>' && c != '/' && c != '=' && c != '"' && c != '\''; }

std::string_view trim(std::string_view s) {
  while (!s.empty() && (space(s.front()) || s.front() == '\v')) s.remove_prefix(1);
  while (!s.empty() && (space(s.back()) || s.back() == '\v')) s.remove_suffix(1);
  return s;
}

bool equals_lower(std::string_view text, std::string_view lower_word) {
  if (text.size() != lower_word.size()) return false;
  for (std::size_t i = 0; i < text.size(); ++i)
    if (lower(text[i]) != lower_word[i]) return false;
  return true;
}

struct Base {
  std::string_view address;
  std::string_view host;
  std::string scheme;
  std::string folder;
};

Base base_parts(std::string_view base) {
  Base b;
  b.address = base;
  b.host = host_of(base);
  const auto sep = base.find("://");
  b.scheme = std::string(sep == std::string_view::npos ? base : base.substr(0, sep));
  const auto slash = base.rfind('/');
  const std::size_t after = sep == std::string_view::npos ? std::string_view::npos : sep + 3;
  if (slash != std::string_view::npos && after != std::string_view::npos && slash >= after)
    b.folder = std::string(base.substr(0, slash + 1));
  else
    b.folder = std::string(base) + "/";
  return b;
}

std::string absolute(std::string_view value, const Base& b) {
  if (value.starts_with("http://") || value.starts_with("https://")) return std::string(value);
  if (value.size() >= 2 && value.starts_with("//")) return b.scheme + ":" + std::string(value);
  if (value.starts_with("/")) return b.scheme + "://" + std::string(b.host) + std::string(value);
  return b.folder + std::string(value);
}

// One href value: the fragment cut, trimmed, mail and script links and other hosts dropped.
void take(std::string_view value, const Base& b, std::vector<std::string>& out) {
  const auto hash = value.find('#');
  if (hash != std::string_view::npos) value = value.substr(0, hash);
  value = trim(value);
  if (value.empty() || value.starts_with("mailto:") || value.starts_with("javascript:")) return;
  std::string link = absolute(value, b);
  if (host_of(link) != b.host || link == b.address) return;
  if (std::ranges::find(out, link) != out.end()) return;
  out.push_back(std::move(link));
}

}  // namespace links_detail

std::string_view host_of(std::string_view address) {
  const auto sep = address.find("://");
  if (sep == std::string_view::npos) return {};
  std::string_view rest = address.substr(sep + 3);
  std::size_t end = rest.find('/');
  const std::size_t again = rest.find("://");
  if (again != std::string_view::npos && again < end) end = again;
  return end == std::string_view::npos ? rest : rest.substr(0, end);
}

std::vector<std::string> same_host_links(std::string_view html, std::string_view base) {
  namespace d = links_detail;
  const d::Base b = d::base_parts(base);
  std::vector<std::string> out;
  // A page address always has a host; without one every relative value would "stay" on it.
  if (b.host.empty()) return out;
  std::size_t i = 0;
  const std::size_t n = html.size();
  while (i < n && out.size() < kMaxLinks) {
    const auto lt = html.find('<', i);
    if (lt == std::string_view::npos) break;
    std::size_t p = lt + 1;
    std::size_t name_end = p;
    while (name_end < n && d::name_char(html[name_end])) ++name_end;
    const std::string_view tag = html.substr(p, name_end - p);
    const bool linking = d::equals_lower(tag, "a") || d::equals_lower(tag, "area");
    p = name_end;
    bool taken = false;
    // The start tag's attributes, quoted values skipped whole, up to its '>'.
    while (p < n && html[p] != '>') {
      if (d::space(html[p]) || html[p] == '/') {
        ++p;
        continue;
      }
      if (html[p] == '<' && !linking) break;  // a stray '<': the next tag starts here
      const std::size_t attr = p;
      while (p < n && d::name_char(html[p]) && html[p] != '<') ++p;
      if (p == attr) {  // a lone quote or '=': step over it
        ++p;
        continue;
      }
      const std::string_view attr_name = html.substr(attr, p - attr);
      if (p >= n || html[p] != '=') continue;
      ++p;
      std::string_view value;
      if (p < n && (html[p] == '"' || html[p] == '\'')) {
        const char quote = html[p++];
        const auto close = html.find(quote, p);
        const std::size_t end = close == std::string_view::npos ? n : close;
        value = html.substr(p, end - p);
        p = close == std::string_view::npos ? n : close + 1;
      } else {
        const std::size_t start = p;
        while (p < n && html[p] != ' ' && html[p] != '>') ++p;
        value = html.substr(start, p - start);
      }
      if (linking && !taken && d::equals_lower(attr_name, "href")) {
        taken = true;
        d::take(value, b, out);
        if (out.size() >= kMaxLinks) break;
      }
    }
    i = std::max(p, lt + 1);
  }
  return out;
}

}  // namespace quorsel_convert
