#pragma once
// The Advanced Search window: searches the active document through its find (the hits go to
// the Search pane) or every PDF file of a chosen folder (the hits are listed in the window,
// each a link to its file and page). UI thread only.

#include <cstddef>
#include <filesystem>
#include <string>

namespace tirven::app {
class QuorselApp;
}  // namespace tirven::app
namespace tirven::find {
struct FolderSearch;
struct Hit;
}  // namespace tirven::find

namespace tirven::dialogs {

// The window lists at most this many folder hits; the summary counts them all.
inline constexpr std::size_t kMaxFolderLinks = 2000;

// "{hits} result(s) in {done}/{total} documents", with " — searching…" while it runs.
std::string folder_summary(const find::FolderSearch& search);

// A hit's link: the file's name, " p", the 1-based page, ": " and the hit's context.
std::string folder_hit_link(const std::filesystem::path& path, const find::Hit& hit);

// What the window's Search does: nothing for a blank query, or in the current document without
// a tab; in the document, the query becomes the find bar's and its find starts with the Search
// pane shown; for a folder, the folder picker asks and a chosen folder's search replaces the
// previous one (a cancelled picker keeps it). True when a search was started.
bool start_window_search(app::QuorselApp& app);

// Opens the file of a folder hit, or brings its tab forward. The page is sent to that file's
// tab once it has one (follow_hit_open), so a refused or still password-prompted file moves
// no other document.
void open_folder_hit(app::QuorselApp& app, const std::filesystem::path& path, std::size_t page);

// Sends the page of the hit being opened to its file's tab when that tab exists; forgets the
// hit once no password prompt for its file waits and no tab shows it. Every frame.
void follow_hit_open(app::QuorselApp& app);

// Draws the window while dialogs.show_search is set.
void advanced_search(app::QuorselApp& app);

}  // namespace tirven::dialogs
