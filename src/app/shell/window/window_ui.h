#pragma once
// The per-window frame: everything drawn inside one OS window for one frame, in a fixed
// order (style, theme, dropped files, title, chrome panels with the tool properties bar,
// information bars, side panes, the central area, session safety, feature windows, jobs,
// annotation editors, the dialog hosts, the Attach File pick, then the messages the tools
// left). Panels are undecorated ImGui windows that take an edge of the window's free
// rectangle, so panels drawn earlier take the outer edges. UI thread only.

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string_view>

#include <imgui.h>

#include "app/document/jobs/jobs_window.h"
#include "app/shell/window/frame.h"

namespace tirven::app {

class QuorselApp;

// The part of the window not yet taken by a panel, in screen points.
struct Rect {
  ImVec2 min{0, 0};
  ImVec2 max{0, 0};
  float width() const { return max.x - min.x; }
  float height() const { return max.y - min.y; }
};

enum class Edge { Top, Bottom, Left, Right };

struct PanelDef {
  const char* id = "";
  Edge edge = Edge::Top;
  // Side panels: the width. Top and bottom panels fit their content, at least `min_size`.
  float size = 0;
  float min_size = 20;
  bool resizable = false;  // side panels only: a handle on the inner edge changes the width
};

// Draws `body` in a panel at one edge of `free` and takes the panel's room from it. Returns
// the panel's size across its edge (the width of a side panel after a resize).
float panel(Rect& free, const PanelDef& def, const std::function<void()>& body);

// The side panes in their numbering, with the icon glyphs and names.
inline constexpr std::size_t kPaneCount = 9;
inline constexpr std::array<std::string_view, kPaneCount> kPaneNames{
    "Page Thumbnails", "Bookmarks", "Attachments", "Layers", "Destinations",
    "Comments",        "Signatures", "Search",     "Articles"};
inline constexpr std::array<char32_t, kPaneCount> kPaneGlyphs{
    0xE9B0, 0xE98B, 0xE226, 0xE53B, 0xE5C8, 0xE24C, 0xF0C5, 0xE880, 0xEF42};
// The order of the buttons in the pane strip.
inline constexpr std::array<std::uint8_t, kPaneCount> kStripOrder{0, 1, 5, 2, 3, 6, 8, 4, 7};

// A click on a pane's strip button: the selected pane closes, another opens.
std::optional<std::uint8_t> toggle_pane(std::optional<std::uint8_t> selected, std::uint8_t pane);

// What one OS window keeps between its frames (its ImGui context's look), and the drawing of
// the subsystems the frame hands its regions to. A callback left empty draws nothing there.
// What the window shows (read mode, side pane, tabs...) is the application's window-scoped
// state (windows::Session); the preferences are shared by all windows.
struct WindowState {
  std::uint8_t theme_cache = 255;  // the theme last handed to the toolkit
  std::optional<bool> look;        // the look this window's context has, modern or classic
  bool high_contrast = false;      // this window's context has the high-contrast colours

  std::function<void(QuorselApp&)> tab_bar;
  // Defaults to the status line's text.
  std::function<void(QuorselApp&)> status_bar;
  std::function<void(QuorselApp&)> side_pane_contents;  // the selected pane's contents
  std::function<void(QuorselApp&)> tools_pane;  // the All tools pane; chrome::tools_pane when empty
  // The central area: the application, the workspace layout in use, the chrome shown, and
  // the area in screen points.
  std::function<void(QuorselApp&, bool, bool, Rect)> central;
  jobs::FileActions job_files;
};

// The process-wide choice of the classic layout from QUORSEL_CLASSIC_UI, read once.
bool classic_from_environment();
// Whether a value of QUORSEL_CLASSIC_UI (null when unset) asks for the classic layout: exactly "1".
bool classic_from_value(const char* value);

// Draws one OS window's frame into the current ImGui context, between NewFrame and Render.
// Remote-control requests are taken only when `is_main`.
void window_ui(QuorselApp& app, frame::WindowHost& host, WindowState& state, bool is_main);

}  // namespace tirven::app
