#pragma once
// Search through every PDF file of a folder and its subfolders, without an index and without
// opening tabs: a detached worker walks the folder, opens one file at a time and reports its
// hits through a channel that the UI thread drains once per frame.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "app/view/find/find.h"

namespace tirven::find {

// Folders more than this many levels below the chosen one are not listed.
inline constexpr unsigned kMaxFolderDepth = 8;

struct FolderMsg {
  struct Total {
    std::size_t files = 0;
  };
  struct File {
    std::filesystem::path path;
    std::vector<Hit> hits;
  };
  struct Done {};
  std::variant<Total, File, Done> value;
};

// The walk's memory of what it has taken, by (device, inode): a folder reached twice through
// links is listed once, a file reached twice is taken once.
struct Visited {
  std::set<std::pair<std::uint64_t, std::uint64_t>> folders;
  std::set<std::pair<std::uint64_t, std::uint64_t>> files;
};

// Appends the regular files whose extension is "pdf" in any case (a name that is only ".pdf"
// has none), in the order the file system lists them, following symbolic links, at most
// kMaxFolderDepth levels below depth 0. Folders that cannot be listed are skipped quietly.
void collect_pdfs(const std::filesystem::path& folder, std::vector<std::filesystem::path>& out, unsigned depth,
                  Visited& visited);
void collect_pdfs(const std::filesystem::path& folder, std::vector<std::filesystem::path>& out, unsigned depth);

// The hits of one file, opened without a password. None for a file that does not open or
// breaks the application's resource limits.
std::vector<Hit> file_hits(const std::filesystem::path& path, std::string_view query,
                           const quorsel_core::text::FindOptions& options);

// The worker's body on the calling thread: Total, one File per file, Done. Ends at once,
// without Done, once the stop flag is seen before a file or a send fails.
void run_folder_search(const std::filesystem::path& folder, const std::string& query,
                       const quorsel_core::text::FindOptions& options, const std::atomic<bool>& stop,
                       Sender<FolderMsg>& out);

// One folder search of the application. UI thread only.
struct FolderSearch {
  std::optional<Receiver<FolderMsg>> receiver;
  std::vector<std::pair<std::filesystem::path, Hit>> results;  // in the order reported
  std::optional<std::filesystem::path> folder;
  std::size_t files_done = 0;
  std::size_t files_total = 0;
  StopFlag stop;
  bool running = false;

  FolderSearch() = default;
  FolderSearch(FolderSearch&&) noexcept = default;
  FolderSearch& operator=(FolderSearch&&) noexcept = default;
  ~FolderSearch();

  // Stops any search and starts one. Fails with the status text to show when the worker
  // thread cannot start; nothing runs then and no results are held.
  std::expected<void, std::string> start(const std::filesystem::path& folder, const std::string& query,
                                         const quorsel_core::text::FindOptions& options,
                                         const Spawner& spawn = spawn_detached);
  // Takes the waiting messages.
  void poll();
};

}  // namespace tirven::find
