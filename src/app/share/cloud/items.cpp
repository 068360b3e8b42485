#include "app/share/cloud/items.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <ctime>

#include "core/syntax/utf8.h"
#include "share/util/util.h"

namespace tirven::share::cloud {

namespace {

std::string items_local_time(const char* format, std::time_t when) {
  std::tm local{};
  if (!localtime_r(&when, &local)) return {};
  char text[32];
  if (std::strftime(text, sizeof text, format, &local) == 0) return {};
  return text;
}

std::string items_lower(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

}  // namespace

std::vector<Item> dav_items(const std::vector<quorsel_share::webdav::Entry>& entries) {
  std::vector<Item> items;
  for (const auto& e : entries) {
    if (!e.is_dir && !e.is_pdf()) continue;
    Item item;
    item.size = e.size;
    item.name = e.name;
    item.path = e.path;
    item.etag = e.etag;
    item.is_dir = e.is_dir;
    if (e.modified) {
      // Only a whole, valid date is reformatted: a damaged one is shown as it came.
      if (const auto when = quorsel_share::util::parse_rfc2822(*e.modified)) {
        const auto secs = std::chrono::floor<std::chrono::seconds>(*when).time_since_epoch().count();
        item.modified = items_local_time("%Y-%m-%d %H:%M", static_cast<std::time_t>(secs));
      }
      if (!item.modified || item.modified->empty()) item.modified = *e.modified;
    }
    items.push_back(std::move(item));
  }
  return items;
}

std::expected<std::vector<Item>, std::string> local_items(const std::filesystem::path& folder) {
  std::error_code ec;
  std::filesystem::directory_iterator it(folder, ec);
  if (ec) return std::unexpected(ec.message());
  std::vector<Item> items;
  for (; it != std::filesystem::directory_iterator(); it.increment(ec)) {
    if (ec) break;
    const std::string name = quorsel_core::utf8::decode_lossy(it->path().filename().string());
    if (name.empty() || name.front() == '.') continue;
    std::error_code st_ec;
    const auto st = std::filesystem::symlink_status(it->path(), st_ec);
    if (st_ec) continue;
    Item item;
    item.name = name;
    item.path = quorsel_core::utf8::decode_lossy(it->path().string());
    item.is_dir = std::filesystem::is_directory(st);
    if (!item.is_dir) {
      if (!items_lower(name).ends_with(".pdf")) continue;
      std::error_code size_ec;
      const auto size = std::filesystem::file_size(it->path(), size_ec);
      if (!size_ec) item.size = size;
    }
    std::error_code time_ec;
    const auto when = std::filesystem::last_write_time(it->path(), time_ec);
    if (!time_ec) {
      const auto sys = std::chrono::file_clock::to_sys(when);
      item.modified = items_local_time("%Y-%m-%d %H:%M", std::chrono::system_clock::to_time_t(sys));
    }
    items.push_back(std::move(item));
  }
  std::stable_sort(items.begin(), items.end(), [](const Item& a, const Item& b) {
    if (a.is_dir != b.is_dir) return a.is_dir;
    return items_lower(a.name) < items_lower(b.name);
  });
  return items;
}

std::string size_text(std::uint64_t size) {
  char text[48];
  if (size >= 1048576) std::snprintf(text, sizeof text, "%.1f MB", static_cast<double>(size) / 1048576.0);
  else if (size >= 1024) std::snprintf(text, sizeof text, "%.0f KB", static_cast<double>(size) / 1024.0);
  else std::snprintf(text, sizeof text, "%llu bytes", static_cast<unsigned long long>(size));
  return text;
}

}  // namespace tirven::share::cloud
