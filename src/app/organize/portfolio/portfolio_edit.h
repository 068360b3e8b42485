#pragma once
// Making and changing portfolios: Create > Blank PDF Portfolio and PDF Portfolio from Files…,
// and the Edit Portfolio window (folder tree, files of the chosen folder, adding files and
// whole folders from disk, folders, descriptions, extracting and removing files). Every
// change is one undoable edit of the tab.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/attachments/portfolioedit.h"

namespace tirven::app {
class QuorselApp;
}  // namespace tirven::app

namespace tirven::portfolio_edit {

struct Window {
  std::optional<std::int64_t> folder;  // none: the top level
  std::string new_folder;
  std::string description;
  std::optional<std::string> selected;  // an entry's key
  std::uint64_t tab = 0;
};

struct State {
  std::optional<Window> window;
};

// What one action may read: files above the stream limit are left out (they could never be
// read back), and all files together at most this many bytes.
inline constexpr std::uint64_t kReadBudget = std::uint64_t{1} << 30;
inline constexpr std::size_t kImportFiles = 1000;
inline constexpr unsigned kImportLevels = 8;

// The files read for one action and what was left out of it, by name.
struct ReadReport {
  std::vector<quorsel_core::portfolioedit::File> files;
  std::vector<std::string> unreadable;
  std::vector<std::string> too_large;   // over the stream limit
  std::vector<std::string> over_budget; // past the bytes one action reads
};

// Reads each file as it comes, in order, into `report`, taking its size from `budget`.
void read_files(const std::vector<std::filesystem::path>& paths, std::uint64_t& budget, ReadReport& report);

// "Outer / Inner" for a folder; "Top level" for none or the root.
std::string folder_path(const std::vector<quorsel_core::portfolioedit::Folder>& folders,
                        std::optional<std::int64_t> id);

// The files read into a new portfolio, opened untitled as "Portfolio"; what was left out is
// named on the status line.
void create_from(app::QuorselApp& app, const std::vector<std::filesystem::path>& paths);

// The counts of one folder import.
struct ImportReport {
  std::size_t files = 0;    // added
  std::size_t folders = 0;  // made
  std::size_t files_left = 0;    // past the file budget
  std::size_t folders_left = 0;  // deeper than the levels allowed, or past the budget
  std::size_t skipped = 0;  // hidden entries and links to folders
  ReadReport read;
};
// The status line for an import: what was added and what was not, and why.
std::string import_status(const ImportReport& report);

// Imports the disk folder with its files and subfolders into the tab's portfolio under the
// parent (none: the top level) as one edit: at most kImportFiles files and kImportLevels
// levels below it; hidden entries skipped; links to files followed, links to folders not.
void add_disk_folder(app::QuorselApp& app, std::uint64_t tab, const std::filesystem::path& path,
                     std::optional<std::int64_t> parent);

// Draws the Edit Portfolio window while it is open and carries out its request.
void frame(app::QuorselApp& app);

}  // namespace tirven::portfolio_edit
