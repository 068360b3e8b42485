#pragma once
// The recent files section of the workspace start page: its header with the filter and
// "Clear list", and the list card with one row per shown file and the row's context menu.
// The files' details (size, modification time) are read by a worker thread and cached, so a
// file on a dead network mount never holds up a frame. Drawing is UI thread only.

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <ctime>
#include <deque>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace tirven::app {
class QuorselApp;
}  // namespace tirven::app

namespace tirven::prefs {
struct Prefs;
}  // namespace tirven::prefs

namespace tirven::workspace {

// At most this many rows are shown.
inline constexpr std::size_t kRecentRows = 10;

// "1023 bytes", "1 KB" (whole kibibytes), "1.5 MB".
std::string size_text(std::uintmax_t bytes);
// The modification time as the list shows it, both times read in local time: "Today, 09:05",
// "Yesterday, 23:50", "Mar 5" in the current year, "Mar 5, 2023" in another.
std::string date_text(std::time_t modified, std::time_t now);
// The parent folder: "~" for the home folder, "~/rest" inside it, the full path elsewhere,
// empty without a parent.
std::string location_text(const std::filesystem::path& path, const std::optional<std::filesystem::path>& home);
// The last component (the whole path when it has none), bad bytes replaced.
std::string file_name(const std::filesystem::path& path);
// The indices into `list` of the rows shown: the first kRecentRows entries whose path, as text
// and lower-cased, contains the lower-cased filter (every entry for an empty filter).
std::vector<std::size_t> shown_rows(const std::vector<std::filesystem::path>& list, std::string_view filter);
// Removes every entry that names `path` (compared component by component) and saves.
void remove_recent(app::QuorselApp& app, const std::filesystem::path& path);
// Hands the row's parent folder to the system opener; failures are ignored. False when the
// path has no parent folder (the menu then has no "Show in Folder").
bool show_in_folder(app::QuorselApp& app, const std::filesystem::path& path);
// The user's home folder ($HOME), none when unset or relative.
std::optional<std::filesystem::path> home_folder();

// What a metadata read found.
struct FileDetails {
  bool readable = false;  // false: "Not found", no size
  std::uintmax_t size = 0;
  std::time_t modified = 0;
};

// Reads file details on a worker thread and keeps the answers. `get` never blocks: it returns
// the cached answer (none until the first read finished) and asks for a fresh read when the
// answer is older than the refresh interval. Reads run one at a time in request order; a
// read that hangs delays only the reads behind it, never the caller. The worker is detached,
// so a read stuck on a dead mount cannot hold up the application's exit either.
class DetailsCache {
 public:
  using Stat = std::function<FileDetails(const std::filesystem::path&)>;
  static FileDetails stat_file(const std::filesystem::path& path);

  explicit DetailsCache(Stat stat = stat_file, std::function<void()> wake = {},
                        std::chrono::milliseconds refresh = std::chrono::seconds(5));
  DetailsCache(const DetailsCache&) = delete;
  DetailsCache& operator=(const DetailsCache&) = delete;
  ~DetailsCache();

  std::optional<FileDetails> get(const std::filesystem::path& path);
  // Called on the worker when an answer arrives (a repaint request); it must not call back
  // into the cache.
  void set_wake(std::function<void()> wake);

 private:
  struct Shared;
  std::shared_ptr<Shared> shared_;
};

// Puts the window's cache in place of the one made on first use (tests, benchmarks).
void use_details_cache(app::QuorselApp& app, std::unique_ptr<DetailsCache> cache);

// The section, drawn inside `home` at the content width: header, 12 points, list card.
void recent_files(app::QuorselApp& app, float width);

}  // namespace tirven::workspace
