#pragma once
// Built-in commands as far as the application carries them out so far, and the one place that
// carries them out. Every caller that names a built-in command builds a Cmd and hands it to run.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string_view>

#include "app/comments/tools.h"

namespace tirven::app {
class QuorselApp;
}  // namespace tirven::app

namespace tirven::commands {

struct Cmd {
  enum class Kind {
    Open,      // file.open: the open dialog
    OpenPath,  // open a given file (no catalogue id)
    Close,     // file.close
    Save,      // file.save
    SaveAs,    // file.save_as
    Properties,  // file.properties: Document Properties, only while a tab is active
    Quit,      // file.quit
    Undo,      // edit.undo
    Redo,      // edit.redo
    Copy,       // edit.copy
    SelectAll,  // edit.select_all
    Deselect,   // edit.deselect
    Preferences,         // edit.preferences
    AdvancedSearch,      // edit.advanced_search
    AccessibilitySetup,  // edit.accessibility_setup and edit.reading_options: `value` 0 and 1
    About, Help,         // help.about, help.help
    ScaleRatio,          // measure.scale
    RotateCw, RotateCcw,                           // view.rotate_cw, view.rotate_ccw
    FirstPage, LastPage, PrevPage, NextPage,       // view.first_page ... view.next_page
    GoToPage,                                      // view.go_to_page
    PrevView, NextView,                            // view.prev_view, view.next_view
    Layout,                                        // the four view.layout_ rows: `value`
    Gaps, CoverPage, AutoScroll,                   // view.gaps, view.cover_page, view.auto_scroll
    ZoomTo, ZoomIn, ZoomOut,                       // view.zoom_to, view.zoom_in, view.zoom_out
    ZoomMode,                                      // view.actual_size and the fit rows: `value`
    Reflow, PanZoom,                               // view.reflow, view.pan_zoom
    Split, SpreadsheetSplit, RemoveSplit,          // window.split, ...spreadsheet_split, ...remove_split
    Tile,                                          // window.tile_* and window.stop_tiling: `value`
    Attach,                                        // tools.attach: a file attached to the document
    SelectTool,                                    // a tool selection (no catalogue id): `tool`
  };
  Kind kind = Kind::Open;
  std::filesystem::path path;  // OpenPath only
  // AccessibilitySetup: 0 from the setup assistant, 1 from the reading options.
  // Layout: a prefs::PageLayout (0 single page .. 3 two-page continuous). ZoomMode: a
  // prefs::ZoomMode (1 fit page .. 5 actual size; never 0). Tile: 0 horizontally, 1 vertically,
  // 2 stop tiling.
  std::uint8_t value = 0;
  tools::ToolChoice tool{};  // SelectTool only

  friend bool operator==(const Cmd&, const Cmd&) = default;
};

// The catalogue id of the command; empty for the commands that have none.
std::string_view id(const Cmd& cmd);
// The command with that catalogue id, or none.
std::optional<Cmd> by_id(std::string_view id);

// What commands ask of the windows beyond the application record.
class Windows {
 public:
  virtual ~Windows() = default;
  // Sends the root window a close request; the frame's close interception then asks about
  // unsaved documents.
  virtual void request_quit() = 0;
};

// Carries out the command on the UI thread; never blocks on anything but the native dialogs
// that the command itself shows. Commands on the active tab do nothing without one.
void run(app::QuorselApp& app, Windows& windows, const Cmd& cmd);

// Picks a tool as the tool-selection command does: refused with a status sentence when the
// tool makes marks and the active document does not allow comments; markup tools mark up a
// text selection instead of becoming current.
void select_tool(app::QuorselApp& app, const tools::ToolChoice& choice);

// The window's key handling for this frame: the pressed shortcuts, then the fixed keys
// (keys::shortcuts). Needs an ImGui frame.
void shortcuts(app::QuorselApp& app, Windows& windows);

}  // namespace tirven::commands
