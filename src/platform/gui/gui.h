#pragma once
// The window layer: native windows, each with its own ImGui context, over one set of shared GL
// objects (one font atlas, RGBA textures); a raw-input queue per window fed by the window
// system and by the automation harness alike; repaints on demand; framebuffer screenshots.
//
// Everything here belongs to the UI thread (the thread that called Gui::create), except
// Waker and the repaint requests of FrameServices, which any thread may use.
//
// The loop of an application:
//   while (running)
//     if (gui.wait_for_frame(1h)) {
//       main->inject(synthetic_batch);                   // the automation harness, if any
//       gui.draw(*main, [&] {
//         ui_of_main_window();
//         for (Window* w : extra) gui.draw(*w, [&] { ui_of(w); });  // nested frames
//       });
//     }
// Every window wanting a frame should be drawn when wait_for_frame says so, or it keeps
// saying so.

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/gui/frame_services.h"
#include "platform/gui/image.h"
#include "platform/gui/input.h"

struct GLFWwindow;
struct GLFWcursor;
struct ImGuiContext;
struct ImFontAtlas;

namespace tirven::platform::gui {

struct GuiOptions {
  // Script mode: every window frame lasts exactly 1/60 s, the text cursor does not blink and
  // the window system's pointer events are ignored (the script's injected ones drive the
  // pointer), so that key repeat, double clicks and screenshots repeat frame for frame.
  bool fixed_step = false;
};

struct WindowOptions {
  std::string title;
  int width = 1280, height = 860;  // inner size, screen coordinates
  int min_width = 0, min_height = 0;
  std::optional<std::pair<int, int>> position;  // outer top-left; the window system's choice when absent
  std::string app_id;                           // the X11 class name; none when empty
};

// Shapes of the mouse pointer. Auto follows what the widgets under the pointer ask for.
enum class Cursor {
  Auto, Arrow, Text, Hand, Grab, Grabbing, Crosshair, ZoomIn, ResizeEW, ResizeNS, ResizeAll,
  ResizeNWSE, ResizeNESW, NotAllowed, Hidden
};

// A GL texture name; 0 is none. Textures are shared by every window.
using TextureId = std::uint32_t;
enum class Filter { Linear, Nearest };

namespace detail {
struct WakeState;
}

// A thread-safe handle for waking the UI thread; it stays safe to use (doing nothing) after
// the Gui is gone.
class Waker {
 public:
  void request() const;
  void request_after(std::chrono::milliseconds delay) const;
  // Wakes the UI thread's wait without asking for a frame: the wait runs its idle work.
  void nudge() const;

 private:
  friend class Gui;
  explicit Waker(std::shared_ptr<detail::WakeState> state) : state_(std::move(state)) {}
  std::shared_ptr<detail::WakeState> state_;
};

class Gui;

// One OS window. Owned by the Gui; the pointer stays valid until the Gui has destroyed the
// window, which close_window defers to the end of the outermost frame.
class Window {
 public:
  Window(const Window&) = delete;
  Window& operator=(const Window&) = delete;

  ImGuiContext* context() const { return context_; }
  GLFWwindow* native() const { return window_; }
  std::uint32_t id() const { return id_; }

  // Sent to the window system only when it changed.
  void set_title(std::string_view title);
  const std::string& title() const { return title_; }
  void set_min_size(int width, int height);
  // The inner size in screen coordinates, never below the minimum (a window manager would keep
  // to it; without one the limits are only hints).
  void set_size(int width, int height);
  void set_fullscreen(bool on);
  bool fullscreen() const { return fullscreen_; }
  void focus();
  // Whether the window has the keyboard focus, as of the focus events its frames applied (the
  // window system's state when it opened).
  bool focused() const { return focused_; }
  // Asks the desktop to draw the user's eye to the window, without taking the focus.
  void request_attention();
  // Outer position and inner size in screen coordinates.
  std::pair<int, int> position() const;
  std::pair<int, int> size() const;

  // The user asked to close the window (title-bar button, window manager). The window stays
  // open; the flag holds until the end of the window's next frame, and the application
  // decides (Gui::close_window).
  bool close_requested() const { return close_requested_; }
  // Paths dropped on the window, for the duration of the frame that received them.
  const std::vector<std::string>& dropped_files() const { return dropped_; }

  // Appends events to the window's input queue; they are applied at its next frames, spread
  // over as many frames as apply_events needs.
  void inject(std::vector<RawEvent> events);
  // Whether queued events still wait for a frame.
  bool input_pending() const { return !queue_.empty(); }

  // The pointer shape for the current frame only; call it while drawing the window.
  void set_cursor(Cursor cursor) { cursor_override_ = cursor; }
  // The callback receives the window's framebuffer (pixels, opaque) after its next frame has
  // been rendered, on the UI thread; an empty image when the window has no pixels (minimised).
  void request_screenshot(std::function<void(const Image&)> done);

  // How many frames reached the screen; a frame that would draw the pixels already there
  // is neither drawn nor swapped.
  std::uint64_t frames_presented() const { return frames_presented_; }

  // Whether the window has input or a screenshot to process.
  bool wants_frame() const { return frames_wanted_ > 0 || !queue_.empty() || !screenshots_.empty(); }
  // Whether the window is to be drawn now: it wants a frame, or a key or button is held down.
  bool due() const { return wants_frame() || input_held_ || close_requested_; }

 private:
  friend class Gui;
  struct Callbacks;
  Window() = default;

  Gui* gui_ = nullptr;
  GLFWwindow* window_ = nullptr;
  ImGuiContext* context_ = nullptr;
  std::uint32_t id_ = 0;
  std::string title_;
  bool fullscreen_ = false;
  int min_width_ = 0;
  int min_height_ = 0;
  int windowed_x_ = 0, windowed_y_ = 0, windowed_w_ = 0, windowed_h_ = 0;
  bool close_requested_ = false;
  bool closing_ = false;
  bool focused_ = false;
  std::vector<std::string> dropped_, dropped_pending_;
  std::vector<RawEvent> queue_;
  int frames_wanted_ = 3;
  bool input_held_ = false;  // a key or button was down after the last frame
  Cursor cursor_override_ = Cursor::Auto;
  int applied_cursor_ = -2;
  std::vector<std::function<void(const Image&)>> screenshots_;
  std::chrono::steady_clock::time_point last_frame_{};
  bool drawn_ = false;
  // What the last presented frame drew (draw lists, texture state, size), so that a frame
  // that would draw the same pixels is not rasterised and swapped again; empty when the
  // screen must be drawn (exposed, or a frame that could not be compared).
  std::vector<std::byte> presented_;
  std::vector<std::byte> drawing_;
  std::uint64_t frames_presented_ = 0;
};

class Gui final : public FrameServices {
 public:
  // Starts GLFW. Fails when no display is available, or while another Gui exists; the first
  // window (or the first GL work) makes the first context and fails when no OpenGL 3.3 core
  // context is available.
  static std::expected<std::unique_ptr<Gui>, std::string> create(const GuiOptions& options);
  // Closes every window (renderer, then ImGui context, then the window), deletes every texture
  // still alive, and ends GLFW. Join the threads that use a Waker's GLFW wake-up first or
  // not: a Waker outliving the Gui does nothing.
  ~Gui() override;
  Gui(const Gui&) = delete;
  Gui& operator=(const Gui&) = delete;

  // The one font atlas of all windows. Change it only through rebuild_fonts.
  ImFontAtlas& fonts() { return *atlas_; }
  // Replaces the fonts: `build` adds them to the cleared atlas, which is then built and
  // uploaded. Runs at once outside a frame, otherwise before the next frame (the atlas is
  // locked while a frame is drawn). An atlas left empty gets ImGui's default font.
  void rebuild_fonts(std::function<void(ImFontAtlas&)> build);
  // Puts an atlas built elsewhere (another thread) in place of the current one and uploads it,
  // then runs `adopted` (which re-points whatever held fonts of the old atlas). Runs at once
  // outside a frame, otherwise before the next frame. Of this and rebuild_fonts, the later call
  // wins over one still pending.
  void replace_fonts(std::unique_ptr<ImFontAtlas> built, std::function<void()> adopted);
  // While a returned hold lives, closed windows are hidden but their contexts not destroyed:
  // a thread building an atlas allocates through the toolkit, which counts each allocation
  // in whatever context is current. Holds may be dropped on any thread.
  std::shared_ptr<void> hold_contexts();

  // A new visible window with its own ImGui context. Allowed inside another window's frame.
  std::expected<Window*, std::string> open_window(const WindowOptions& options);
  // Hides the window at once and destroys it after the outermost frame (or at the next wait).
  void close_window(Window* window);
  // The open windows in opening order.
  std::vector<Window*> windows() const;

  // Processes window-system events and returns true as soon as a frame is due: a window has
  // input, a repaint was requested or its deadline passed, or a key or button is held (then
  // every 1/60 s). Returns false when `max_wait` passed without any of these.
  bool wait_for_frame(std::chrono::milliseconds max_wait);
  // Runs `work` whenever wait_for_frame wakes, before it decides whether a frame is due.
  void set_idle_work(std::function<void()> work) { idle_work_ = std::move(work); }
  // Whether the frame wait_for_frame last announced was asked for by a repaint request or its
  // deadline rather than by a window's own input.
  bool woken() const { return woken_; }

  // Draws one frame of `window`: applies its input queue, NewFrame, `ui` (which draws with
  // ImGui and may draw other windows with nested calls), Render, screenshots, swap. The
  // previous GL and ImGui contexts are current again afterwards. The outermost call starts a
  // new input time.
  void draw(Window& window, const std::function<void()>& ui);

  // RGBA textures, shared by every window. The pixel pointer covers width × height × 4 bytes.
  std::expected<TextureId, std::string> create_texture(int width, int height, const std::uint8_t* rgba,
                                                      Filter filter = Filter::Linear);
  // Replaces a rectangle of the texture in place (far cheaper than a new texture).
  std::expected<void, std::string> update_texture(TextureId texture, int x, int y, int width, int height,
                                                  const std::uint8_t* rgba);
  void delete_texture(TextureId texture);
  // The value ImGui::Image and the draw lists take for a texture.
  static void* im_texture(TextureId texture) {
    return reinterpret_cast<void*>(static_cast<std::uintptr_t>(texture));
  }
  // Makes a GL context when none exists yet.
  int max_texture_size();

  // The desktop's text clipboard; none when it holds no text.
  std::optional<std::string> clipboard_text() const;
  void set_clipboard_text(const std::string& text);

  Waker waker() const { return Waker(wake_); }
  bool fixed_step() const { return options_.fixed_step; }

  // FrameServices
  void request_repaint() override;
  void request_repaint_after(std::chrono::milliseconds delay) override;
  double input_time() override { return input_time_; }
  // Any of the open windows has the focus: the user is working in the application.
  bool focused() override;
  // On the main window (the first one opened that is still open).
  void request_attention() override;

 private:
  explicit Gui(const GuiOptions& options);
  // Makes a context of the share group current when none is (the hidden one, else the first
  // window's, else a new hidden one).
  void make_shared_context_current();
  GLFWwindow* share_root();
  bool make_hidden_context();
  void upload_fonts();
  void apply_font_rebuild();
  void destroy_window(Window& window);
  void destroy_closed_windows();
  bool frame_due(std::chrono::steady_clock::time_point now);
  void apply_cursor(Window& window);
  GLFWcursor* cursor_for(Cursor cursor);

  GuiOptions options_;
  std::shared_ptr<detail::WakeState> wake_;
  std::unique_ptr<ImFontAtlas> atlas_;
  TextureId font_texture_ = 0;
  // Bumped by every texture change: the same draw lists over changed texels draw differently.
  std::uint64_t texture_generation_ = 0;
  std::function<void(ImFontAtlas&)> pending_fonts_;
  std::unique_ptr<ImFontAtlas> pending_atlas_;
  std::unique_ptr<ImFontAtlas> device_atlas_;  // only for the renderer's start in each window
  std::function<void()> pending_adopted_;
  std::shared_ptr<std::atomic<int>> context_holds_ = std::make_shared<std::atomic<int>>(0);
  // Hidden; keeps the share group once a second window opens, so that windows come and go
  // freely. None before: the first window's context holds the group alone.
  GLFWwindow* shared_ = nullptr;
  std::vector<std::unique_ptr<Window>> windows_;
  std::uint32_t next_window_id_ = 1;
  std::unordered_map<TextureId, std::pair<int, int>> textures_;  // sizes
  std::vector<GLFWcursor*> cursors_;  // indexed by Cursor; each made when first shown
  int depth_ = 0;                     // nesting of draw()
  double input_time_ = 0;
  std::uint64_t frames_ = 0;
  std::chrono::steady_clock::time_point start_;
  std::chrono::steady_clock::time_point last_frame_{};
  int max_texture_size_ = 0;
  bool woken_ = false;
  std::function<void()> idle_work_;
  // The frame is due only because a repaint deadline passed (a status tick, a blink): it does
  // not hold background readers back while it draws.
  bool timer_only_ = false;
  bool glfw_started_ = false;
  bool owns_glfw_ = false;
};

// The text this process last put on the desktop's clipboard through a window; none before
// the first. While the clipboard still holds it, this process owns the selection and answers
// other programs' requests for it only between frames. Any thread.
std::optional<std::string> text_put_on_clipboard();

}  // namespace tirven::platform::gui
