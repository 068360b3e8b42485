#pragma once
// The Organize Pages view (a grid of page thumbnails with its page commands) and the Combine
// Files list editor.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/document/document.h"
#include "core/syntax/error.h"

namespace tirven::app {
class QuorselApp;
}  // namespace tirven::app

namespace quorsel_core::edit {
class Edit;
}  // namespace quorsel_core::edit

namespace tirven::organize_pages {

// ---- Combine Files

// The open Combine Files window's list; absent while the window is closed.
struct CombineState {
  std::optional<std::vector<std::filesystem::path>> files;
};

// The built-in command: a new, empty list (a list still open is dropped).
void start_combine(app::QuorselApp& app);
// Draws the list editor for one frame; true when Combine was clicked (with a list not empty).
bool combine_dialog(app::QuorselApp& app, std::vector<std::filesystem::path>& files);
// Combines the files in order into a new untitled tab "Binder1": images become one-page
// documents, PDF files pass the open gate and must allow copying. The first file that cannot
// take part ends the run with "“{}” could not be opened." (and the reason) as the pending error.
bool combine_files(app::QuorselApp& app, std::span<const std::filesystem::path> files);
// The Combine Files window while its list exists.
void combine_window(app::QuorselApp& app);

// ---- the Organize Pages view

struct OrganizeState {
  std::uint64_t tab_id = 0;
  std::uint64_t generation = 0;  // of the tab when sizes and labels were computed
  std::vector<std::pair<float, float>> sizes;  // displayed page sizes in points
  std::vector<std::string> labels;
  std::set<std::size_t> selected;
  std::optional<std::size_t> anchor;  // of shift-click ranges
  float thumb = 140;                  // cell width in points
  std::optional<std::size_t> dragging;
  std::size_t split_every = 0;  // pages per file of Split ▾ → Split…
  std::optional<float> scroll_to;  // a scroll position of the grid asked for (benchmarks)
};

// Where pages dropped before page `drop` land: the number of pages before it that stay.
std::size_t drop_destination(const std::set<std::size_t>& selected, std::size_t drop);

// The name of a split part: "{stem}_Part{k}".
std::string part_name(std::string_view stem, std::size_t k);
// The stem of the active tab's parts and extracts: its file stem, else its title, else
// "Untitled".
std::string organize_stem(const app::QuorselApp& app);

// One undoable step over the active tab through the organize operations, refused without the
// permission to change pages; the status shows `done`. False with nothing changed otherwise.
bool apply(app::QuorselApp& app, std::string_view done,
           const std::function<std::expected<void, quorsel_core::Error>(quorsel_core::edit::Edit&)>& step);
// Moves the chosen pages to stand before page `to` (page_count for the end), in order.
bool move_pages(app::QuorselApp& app, std::span<const std::size_t> pages, std::size_t to);
bool rotate_pages(app::QuorselApp& app, std::span<const std::size_t> pages, int degrees);
// Refused with "The document must keep at least one page." when every page is chosen.
bool delete_pages(app::QuorselApp& app, std::span<const std::size_t> pages);
bool insert_blank(app::QuorselApp& app, std::size_t at);
// Inserts the pages of a PDF file before page `at`; the file passes the open gate first.
bool insert_file(app::QuorselApp& app, std::size_t at, const std::filesystem::path& path);
// Replaces the first chosen pages (ascending) by the first pages of a PDF file, as many as
// both have; the file passes the open gate first.
bool replace_from_file(app::QuorselApp& app, std::span<const std::size_t> pages, const std::filesystem::path& path);
// The chosen pages as a new untitled tab "Pages from {stem}"; needs the copy permission. No
// file is written.
bool extract_pages(app::QuorselApp& app, std::span<const std::size_t> pages);
// Splits the active tab into parts of `every` pages (or by its top-level bookmarks when 0) as
// a job writing into `folder`; needs the copy permission. The job's id.
std::optional<std::uint64_t> split_parts(app::QuorselApp& app, const std::filesystem::path& folder, std::size_t every);

// Draws the view into the central area for the active tab.
void view(app::QuorselApp& app);

}  // namespace tirven::organize_pages
