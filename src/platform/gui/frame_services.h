#pragma once
// What code outside the window layer needs of its frame clock and repaints, without GLFW or
// ImGui headers: the application's toolkit adapter is written against this.

#include <chrono>

namespace tirven::platform::gui {

class FrameServices {
 public:
  virtual ~FrameServices() = default;
  // Any thread: draw a new frame soon. Safe to call while the UI thread waits for events.
  virtual void request_repaint() = 0;
  // Any thread: draw a new frame within `delay`; the earliest of several deadlines wins.
  virtual void request_repaint_after(std::chrono::milliseconds delay) = 0;
  // UI thread: the current frame's input time, seconds since the window layer started (in
  // fixed-step mode frames × 1/60).
  virtual double input_time() = 0;
  // UI thread: whether one of the application's windows has the keyboard focus, as the focus
  // events applied so far say.
  virtual bool focused() = 0;
  // UI thread: asks the desktop to draw the user's eye to the main window (a blinking task-bar
  // entry, say) without taking the focus.
  virtual void request_attention() = 0;
};

}  // namespace tirven::platform::gui
