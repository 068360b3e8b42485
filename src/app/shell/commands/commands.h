#pragma once
// Running a built-in command. Each command is a row (ext::CommandRow) kept in its feature's
// folder; the catalogue gathers the rows and `run` carries out the row a Cmd names.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string_view>

#include "app/comment/tools/tools.h"

namespace tirven::app {
class QuorselApp;
}  // namespace tirven::app

namespace tirven::commands {

// A command to run: the id of its row and the values a parameterised row reads. The id has
// static storage (a row's own); `cmd` gives a row's command with the row's own values.
struct Cmd {
  std::string_view id{};
  // file.open_path: the file. The "Save as" rows: the output path, empty when a dialog asks.
  std::filesystem::path path;
  // The "Save as" rows: an ExportFormat. Layout rows: a prefs::PageLayout. Zoom mode rows: a
  // prefs::ZoomMode (never Custom). Pane rows: a Pane. Theme rows: a prefs::Theme. Page mark
  // rows: a PageMarkKind. Tile rows: 0 horizontally, 1 vertically, 2 stop tiling.
  // forms.text_field: the field kind (0 a text field). forms.arrange: the arrangement.
  std::uint8_t value = 0;
  tools::ToolChoice tool{};  // the tool rows

  friend bool operator==(const Cmd&, const Cmd&) = default;
};

// The export formats of the "Save as" rows, in the export engine's order.
enum class ExportFormat : std::uint8_t { Docx, Xlsx, Pptx, Html, Rtf, Text, Xml, Png, Jpeg, Tiff, Bmp };
inline constexpr std::size_t kExportFormatCount = 11;
// "Microsoft Word (.docx)" ... "BMP images".
std::string_view format_label(ExportFormat format);

// The side panes of the pane rows; the first four are the navigation pane's pages
// (QuorselApp::nav_pane).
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
// that the command itself shows. Commands on the active tab do nothing without one; an id no
// built-in row has does nothing.
void run(app::QuorselApp& app, Windows& windows, const Cmd& cmd);
// The row's own command: `run(app, windows, cmd(id))` is what the row's menu item does.
// An unknown id gives a command that does nothing.
Cmd cmd(std::string_view id);
// The command with this value (and tool) among the rows that do what the row `family` does
// (the layout rows, the zoom modes, the panes, the tools...): the row whose own command it is,
// else the same values under `family`. Callers with a computed value use it.
Cmd of(std::string_view family, std::uint8_t value, tools::ToolChoice tool = {});
// True when the command's row does what the row `family` does, whatever its value.
bool in_family(const Cmd& cmd, std::string_view family);

// Shows the side pane `pane` (a Pane); with `toggle`, asking for the pane shown hides it.
void show_pane(app::QuorselApp& app, std::uint8_t pane, bool toggle);

// Picks a tool as the tool-selection command does: refused with a status sentence when the
// tool makes marks and the active document does not allow comments; markup tools mark up a
// text selection instead of becoming current.
void select_tool(app::QuorselApp& app, const tools::ToolChoice& choice);

// The window's key handling for this frame: the pressed shortcuts, then the fixed keys
// (keys::shortcuts). Needs an ImGui frame.
void shortcuts(app::QuorselApp& app, Windows& windows);

}  // namespace tirven::commands
