#pragma once
// The application frame: what runs once per frame around the per-window frame UI, and what
// the frame needs of an OS window. UI thread only.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/shell/commands/commands.h"
#include "app/document/tabs/tab.h"
#include "app/view/page_view/geom.h"

namespace tirven::app {
class QuorselApp;
struct WindowState;
}
namespace tirven::windows {
struct Window;
}

namespace tirven::frame {

inline constexpr std::string_view kAppName = "Tirven";

// What the frame needs of the OS window it draws into. The window layer implements it; the
// ImGui context of that window is current while the frame runs. Commands run from the window's
// keys ask it to quit (commands::Windows).
class WindowHost : public commands::Windows {
 public:
  // Sets the OS window's title; called every frame.
  virtual void set_title(const std::string& title) = 0;
  // The user or the application asked to close the window in this frame. The window stays
  // open unless the frame closes it.
  virtual bool close_requested() = 0;
  // Closes the window; closing the main window ends the application after this frame.
  virtual void close_window() = 0;
  // Paths of the files dropped on the window in this frame, in the order they came.
  virtual std::vector<std::filesystem::path> dropped_files() = 0;
  // The look changed: the window layer runs style::install_fonts on its font atlas before the
  // next frame (the atlas cannot change inside a frame) and uploads the texture again.
  virtual void rebuild_fonts(bool modern) = 0;
  // The window's outer rectangle in screen points; none when the window system does not say.
  virtual std::optional<geom::Rect> outer() { return std::nullopt; }
  // Puts the OS window in full screen on the monitor, or back to the place and size it had
  // before; called every frame with the window's flag, acted on only when it changed.
  virtual void set_fullscreen(bool) {}
};

// The child document windows as the window layer shows them.
class ChildWindows {
 public:
  virtual ~ChildWindows() = default;
  // One child window's pass: its host, its own OS-window state, and whether the user asked to
  // close it in this frame.
  using Pass = std::function<void(WindowHost&, app::WindowState&, bool close_request)>;
  // Runs `pass` inside the frame of the child window (its OS window opened on first use),
  // unless the window is idle: no input, no frame asked for, and not `busy`.
  virtual void draw(const windows::Window& window, bool busy, const Pass& pass) = 0;
  // The child windows left after the frame; the OS windows of the others close.
  virtual void keep(const std::vector<std::uint64_t>& numbers) = 0;
};

// A window's title: "• " when the active tab is modified, the tab's title, " — " and the
// application name; the application name alone without tabs. An active index out of range
// while tabs exist stands for the first tab.
std::string window_title(const std::vector<tab::Tab>& tabs, std::size_t active);

struct WindowTitle {
  int viewport = 0;  // 0 is the main window
  std::string title;
  friend bool operator==(const WindowTitle&, const WindowTitle&) = default;
};

// One frame of the application: quit interception, the window titles (returned, main window
// first), the main window's frame UI, each child window's pass through `children` (none: the
// child windows are not drawn), then the queued window operations.
std::vector<WindowTitle> ui(app::QuorselApp& app, WindowHost& host, app::WindowState& main,
                            ChildWindows* children = nullptr);
// The same frame while the main window is idle: only the child windows are drawn.
void ui_children_only(app::QuorselApp& app, WindowHost& host, ChildWindows& children);

// Stores what the next start needs: the open files of every window as the last session (the
// main window's first), the remembered view of every tab with a path (the zoom of a tab at a custom zoom, else 0 for the default zoom
// mode), then the preferences and the views. Runs every kSaveSeconds and at exit.
void save(app::QuorselApp& app);

inline constexpr double kSaveSeconds = 30.0;
// Runs save once kSaveSeconds of input time have passed since the first frame or the last run,
// and asks for a frame by then so that an idle application saves too.
void save_when_due(app::QuorselApp& app);

// At start-up without files to open: the files of the last session, in their order, when the
// preference asks for it. Files that are gone are skipped.
void restore_session(app::QuorselApp& app);

}  // namespace tirven::frame
