#pragma once
// The built-in commands and the one place that carries them out. Every caller that names a
// built-in command builds a Cmd and hands it to run; the catalogue maps ids to them.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string_view>

#include "app/comment/tools/tools.h"

namespace tirven::app {
class QuorselApp;
}  // namespace tirven::app

namespace tirven::commands {

struct Cmd {
  // The built-in commands, in the catalogue's declaration order.
  enum class Kind : std::uint8_t {
    Open, OpenPath, ReopenClosed, ReopenSession, Save, SaveAs, SaveAsText, SaveAsFormat,
    SaveAsImages, Revert, Close, CloseAll, Properties, Print, Quit,
    Undo, Redo, Copy, SelectAll, Deselect, Delete, Find, AdvancedSearch, FindNext, FindPrev,
    Preferences,
    RotateCw, RotateCcw, FirstPage, PrevPage, NextPage, LastPage, GoToPage, PrevView, NextView,
    Layout, Gaps, CoverPage, AutoScroll, ZoomTo, ZoomIn, ZoomOut,
    ZoomMode,  // the catalogue's Zoom
    Reflow,
    SelectTool,  // the catalogue's Tool
    Pane, NavPane, ToolsPane, ResetPanes, ReadMode, FullScreen, Theme,
    ReadAloud, ReadAloudPage, ReadAloudToEnd, ReadAloudPause, ReadAloudStop,
    Rulers, Guides, ClearGuides, PanZoom, FindLocation, PageMarks, PrepareForm, EditContent,
    AddText, AddField, DetectFields, ArrangeFields, Portfolio,
    Split, SpreadsheetSplit, RemoveSplit, Tile, Grid, SnapToGrid, Coordinates, LineWeights,
    AccessibilitySetup, ReadingOptions, About, Help,
    ImportComments, ExportComments, SummarizeComments, ClearForm, ImportFormData, ExportFormData,
    HighlightFields, Attach, Organize, Protect, RemoveSecurity, MarkRedactions, ApplyRedactions,
    FlattenComments, Combine, Compare, Sign, Timestamp, ValidateSignatures, MeasureScale, LookUp,
    SpellCheck, JsConsole, ExportImages, Compress,
  };
  Kind kind = Kind::Open;
  // OpenPath: the file. SaveAsFormat: the output path, empty when a dialog asks for one.
  std::filesystem::path path;
  // SaveAsFormat: an ExportFormat. Layout: a prefs::PageLayout. ZoomMode: a prefs::ZoomMode
  // (never Custom). Pane: a Pane. Theme: a prefs::Theme. PageMarks: a PageMarkKind. Tile: 0
  // horizontally, 1 vertically, 2 stop tiling. AddField: the field kind (0 a text field).
  // ArrangeFields: the arrangement.
  std::uint8_t value = 0;
  tools::ToolChoice tool{};  // SelectTool only

  friend bool operator==(const Cmd&, const Cmd&) = default;
};
inline constexpr std::size_t kKindCount = static_cast<std::size_t>(Cmd::Kind::Compress) + 1;

// The export formats of SaveAsFormat, in the export engine's order.
enum class ExportFormat : std::uint8_t { Docx, Xlsx, Pptx, Html, Rtf, Text, Xml, Png, Jpeg, Tiff, Bmp };
inline constexpr std::size_t kExportFormatCount = 11;
// "Microsoft Word (.docx)" ... "BMP images".
std::string_view format_label(ExportFormat format);

// The side panes of Pane; the first four are the navigation pane's pages (QuorselApp::nav_pane).
enum class Pane : std::uint8_t {
  Thumbnails, Bookmarks, Attachments, Layers, Destinations, Comments, Signatures, Search, Articles,
};
std::string_view pane_label(Pane pane);

enum class PageMarkKind : std::uint8_t { HeaderFooter, Watermark, Background, Bates };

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
