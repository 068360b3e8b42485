#pragma once
// The child document windows of the window layer: an OS window with its own ImGui context and
// accessibility plug-in per child window, drawn only when it has something to draw; or, for
// scripts, each child window drawn as a floating window inside the main window's frame.
// UI thread only.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "app/shell/window/frame.h"
#include "app/shell/window/ui_services.h"
#include "app/shell/window/window_ui.h"
#include "app/view/page_view/geom.h"
#include "platform/gui/gui.h"

namespace tirven::app {
class QuorselApp;
}

namespace tirven::child_windows {

namespace gui = platform::gui;

// Applies the pointer shape the document view asked for in this frame.
void apply_view_cursor(gui::Window& window);
// The window's outer rectangle as the window system reports it (inner size).
std::optional<geom::Rect> outer_of(const gui::Window& window);

// With the application's `embedded` flag the child windows are drawn inside the main window's
// frame instead of OS windows (the harness's input and the accessibility dump reach them).
class ChildLayer final : public frame::ChildWindows {
 public:
  // `always`: every window draws every frame (scripts count frames).
  ChildLayer(gui::Gui& g, app::QuorselApp& app, app::Repaint& repaint, frame::WindowHost& main,
             gui::Window& main_window, const app::WindowState& main_state, bool always);
  ~ChildLayer() override;

  void draw(const windows::Window& window, bool busy, const Pass& pass) override;
  void keep(const std::vector<std::uint64_t>& numbers) override;

  // The harness closes a child window as its title-bar button would.
  void ask_close(std::uint64_t number);
  void focus(std::uint64_t number);
  // Whether a child window has input or a frame to draw.
  bool any_due() const;
  // The child windows that are windows of their own, in opening order.
  std::vector<gui::Window*> os_windows() const;
  // The frames child windows have drawn so far.
  std::size_t frames_drawn() const { return frames_; }

 private:
  struct Child;
  Child* find(std::uint64_t number);
  Child* add(std::uint64_t number, gui::Window* window);
  Child* open(const windows::Window& window);

  gui::Gui* gui_;
  app::QuorselApp* app_;
  app::Repaint* repaint_;
  frame::WindowHost* main_;
  gui::Window* main_window_;
  const app::WindowState* main_state_;
  bool always_;
  std::vector<std::unique_ptr<Child>> children_;
  std::size_t frames_ = 0;
};

}  // namespace tirven::child_windows
