#include "share/webdav/paths.h"

namespace quorsel_share::webdav {

namespace {

std::string_view paths_strip_trailing(std::string_view s) {
  while (s.ends_with('/')) s.remove_suffix(1);
  return s;
}

std::string_view paths_strip_both(std::string_view s) {
  while (s.starts_with('/')) s.remove_prefix(1);
  return paths_strip_trailing(s);
}

}  // namespace

std::string join(std::string_view base, std::string_view name) {
  std::string out(paths_strip_trailing(base));
  out.push_back('/');
  out += paths_strip_both(name);
  return out;
}

std::string parent(std::string_view path) {
  const std::string_view p = paths_strip_trailing(path);
  const auto slash = p.rfind('/');
  if (slash == std::string_view::npos || slash == 0) return "/";
  return std::string(p.substr(0, slash));
}

std::string file_name(std::string_view path) {
  const std::string_view p = paths_strip_trailing(path);
  const auto slash = p.rfind('/');
  return std::string(slash == std::string_view::npos ? p : p.substr(slash + 1));
}

bool is_safe_remote_path(std::string_view path) {
  for (const char ch : path) {
    const auto c = static_cast<unsigned char>(ch);
    if (c < 0x20 || c == 0x7f || c == '\\') return false;
  }
  std::string_view rest = path;
  if (rest.starts_with('/')) rest.remove_prefix(1);
  if (rest.empty()) return true;
  // One trailing "/" marks a folder; it makes no empty segment of its own.
  if (rest.ends_with('/')) rest.remove_suffix(1);
  while (true) {
    const auto slash = rest.find('/');
    const std::string_view seg = rest.substr(0, slash);
    if (seg.empty() || seg == "." || seg == "..") return false;
    if (slash == std::string_view::npos) return true;
    rest.remove_prefix(slash + 1);
  }
}

}  // namespace quorsel_share::webdav
