#pragma once
// Bookmark commands of the Edit PDF menu: the Table of Contents from Bookmarks window, the
// bookmark file export, and the Import Bookmarks window. UI thread only.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/structure/navedit.h"

namespace tirven::app {
class QuorselApp;
}  // namespace tirven::app

namespace tirven::bookmarks_ui {

struct TocDialog {
  std::uint64_t tab = 0;
  std::string title = "Table of Contents";
  int max_level = 0;  // shown from 1 to 20; used only when all_levels is off
  double title_size = 20;
  double entry_size = 11;
  bool dot_leaders = true;
  bool add_bookmark = true;
  int orientation = 0;  // like the first page, portrait, landscape
  bool all_levels = true;
  bool after_current = false;
};

struct ImportDialog {
  std::uint64_t tab = 0;
  std::string file_name;
  std::vector<quorsel_core::navedit::Bookmark> bookmarks;
  bool replace = false;
};

struct BookmarksState {
  std::optional<TocDialog> toc;
  std::optional<ImportDialog> import;
};

// Each bookmark with all its descendants.
std::size_t count(const std::vector<quorsel_core::navedit::Bookmark>& items);
// The name the export proposes: the file's stem, else the tab's title, made safe.
std::string export_name(const std::optional<std::string>& path_stem, std::string_view title);

// Handles "bookmarks.toc", "bookmarks.export" and "bookmarks.import" on the active tab;
// false without a tab or for another id.
bool run(app::QuorselApp& app, std::string_view id);
void frame(app::QuorselApp& app);

}  // namespace tirven::bookmarks_ui
