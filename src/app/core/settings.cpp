#include "app/core/settings.h"

#include <algorithm>
#include <cstdlib>

#include "core/syntax/utf8.h"

namespace tirven::prefs {

std::string Prefs::default_author() {
  for (const char* name : {"USER", "USERNAME"}) {
    const char* value = std::getenv(name);
    if (value && quorsel_core::utf8::is_valid(value)) return value;
  }
  return {};
}

void Prefs::add_recent(const std::filesystem::path& path) {
  std::erase_if(recent_files, [&](const std::filesystem::path& p) { return p == path; });
  recent_files.insert(recent_files.begin(), path);
  if (recent_files.size() > kMaxRecent) recent_files.resize(kMaxRecent);
}

void RememberedViews::set(const std::filesystem::path& path, std::size_t page, float zoom) {
  views_[path.lexically_normal()] = RememberedView{page, zoom};
}

std::optional<RememberedView> RememberedViews::get(const std::filesystem::path& path) const {
  auto it = views_.find(path.lexically_normal());
  if (it == views_.end()) return std::nullopt;
  return it->second;
}

}  // namespace tirven::prefs
