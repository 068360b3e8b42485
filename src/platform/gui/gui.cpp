#include "platform/gui/gui.h"

#define GLFW_INCLUDE_NONE
#define GL_GLEXT_PROTOTYPES
#include <GL/gl.h>
#include <GL/glext.h>
#include <GLFW/glfw3.h>
#include <imgui.h>
#include <backends/imgui_impl_opengl3.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstddef>
#include <cstring>
#include <mutex>
#include <utility>
#include <variant>

#include "platform/gui/glyph_slots.h"
#include "platform/gui/occlusion.h"
#include "platform/os/draw_gate.h"

namespace tirven::platform::gui {

namespace detail {
struct WakeState {
  std::mutex mutex;
  bool alive = true;  // false once GLFW is about to end: no more wake-ups may be posted
  bool requested = false;
  std::optional<std::chrono::steady_clock::time_point> deadline;
};
}  // namespace detail

namespace {

using Clock = std::chrono::steady_clock;
constexpr auto kHeldInterval = std::chrono::microseconds(16667);
constexpr int kFramesOnInput = 3;  // ImGui settles sizes and hover state over a few frames

thread_local std::string glfw_error;

// GLFW is process-wide: one Gui at a time.
std::atomic<bool> glfw_claimed{false};
bool claim_glfw() { return !glfw_claimed.exchange(true); }
void release_glfw() { glfw_claimed = false; }

void on_glfw_error(int, const char* description) { glfw_error = description ? description : ""; }

std::string glfw_failure(const char* what) {
  return glfw_error.empty() ? std::string(what) : std::string(what) + ": " + glfw_error;
}

std::string utf8_of(unsigned int c) {
  std::string out;
  if (c < 0x110000) glyph_slots::append_utf8(out, c);
  return out;
}

// Pointer shapes GLFW 3.3 lacks, drawn as 16×16 masks: X black, . white, blank transparent.
struct CursorArt {
  int hot_x, hot_y;
  std::array<const char*, 16> rows;
};

constexpr CursorArt kGrabArt{8, 8, {
    "      XX        ",
    "   XX X..XXX    ",
    "  X..XX..X..X   ",
    "  X..XX..X..X X ",
    "   X..X..X..XX.X",
    "   X..X..X..X..X",
    " XX X.......X..X",
    "X..XX..........X",
    "X...X.........X ",
    " X............X ",
    "  X...........X ",
    "  X..........X  ",
    "   X.........X  ",
    "    X.......X   ",
    "     X......X   ",
    "     XXXXXXXX   "}};

constexpr CursorArt kGrabbingArt{8, 8, {
    "                ",
    "                ",
    "                ",
    "    XX XX XX    ",
    "   X..X..X..XX  ",
    "   X........X.X ",
    "    X.........X ",
    "   XX.........X ",
    "  X...........X ",
    "  X...........X ",
    "  X..........X  ",
    "   X.........X  ",
    "    X.......X   ",
    "     X......X   ",
    "     XXXXXXXX   ",
    "                "}};

constexpr CursorArt kZoomInArt{5, 5, {
    "   XXXXX        ",
    "  X.....X       ",
    " X.......X      ",
    "X....X....X     ",
    "X....X....X     ",
    "X..XXXXX..X     ",
    "X....X....X     ",
    "X....X....X     ",
    " X.......X      ",
    "  X.....XXX     ",
    "   XXXXX XXX    ",
    "          XXX   ",
    "           XXX  ",
    "            XXX ",
    "             XX ",
    "                "}};

// North-west to south-east: GLFW 3.3 has no diagonal resize shape.
constexpr CursorArt kResizeNwseArt{7, 7, {
    "XXXXXX          ",
    "X....X          ",
    "X...X           ",
    "X....X          ",
    "X.X...X         ",
    "XX X...X        ",
    "    X...X       ",
    "     X...X      ",
    "      X...X     ",
    "       X...X XX ",
    "        X...X.X ",
    "         X....X ",
    "          X...X ",
    "         X....X ",
    "         XXXXXX ",
    "                "}};

// North-east to south-west: the same arrow mirrored.
constexpr CursorArt kResizeNeswArt{7, 7, {
    "         XXXXXX ",
    "         X....X ",
    "          X...X ",
    "         X....X ",
    "        X...X.X ",
    "       X...X XX ",
    "      X...X     ",
    "     X...X      ",
    "    X...X       ",
    "XX X...X        ",
    "X.X...X         ",
    "X....X          ",
    "X...X           ",
    "X....X          ",
    "XXXXXX          ",
    "                "}};

// Every context: GL 3.3 core, made hidden (a window is shown once it is set up).
void context_hints() {
  glfwDefaultWindowHints();
  glfwWindowHint(GLFW_CONTEXT_VERSION_MAJOR, 3);
  glfwWindowHint(GLFW_CONTEXT_VERSION_MINOR, 3);
  glfwWindowHint(GLFW_OPENGL_PROFILE, GLFW_OPENGL_CORE_PROFILE);
  glfwWindowHint(GLFW_OPENGL_FORWARD_COMPAT, GLFW_TRUE);
  glfwWindowHint(GLFW_VISIBLE, GLFW_FALSE);
}

GLFWcursor* make_cursor(const CursorArt& art) {
  std::array<unsigned char, 16 * 16 * 4> pixels{};
  for (int y = 0; y < 16; ++y) {
    const char* row = art.rows[static_cast<std::size_t>(y)];
    for (int x = 0; x < 16 && row[x]; ++x) {
      unsigned char* p = &pixels[static_cast<std::size_t>((y * 16 + x) * 4)];
      if (row[x] == ' ') continue;
      const unsigned char v = row[x] == '.' ? 255 : 0;
      p[0] = p[1] = p[2] = v;
      p[3] = 255;
    }
  }
  GLFWimage image{16, 16, pixels.data()};
  return glfwCreateCursor(&image, art.hot_x, art.hot_y);
}

Cursor cursor_of(ImGuiMouseCursor c) {
  switch (c) {
    case ImGuiMouseCursor_None: return Cursor::Hidden;
    case ImGuiMouseCursor_TextInput: return Cursor::Text;
    case ImGuiMouseCursor_ResizeAll: return Cursor::ResizeAll;
    case ImGuiMouseCursor_ResizeNS: return Cursor::ResizeNS;
    case ImGuiMouseCursor_ResizeEW: return Cursor::ResizeEW;
    case ImGuiMouseCursor_ResizeNWSE: return Cursor::ResizeNWSE;
    case ImGuiMouseCursor_ResizeNESW: return Cursor::ResizeNESW;
    case ImGuiMouseCursor_Hand: return Cursor::Hand;
    case ImGuiMouseCursor_NotAllowed: return Cursor::NotAllowed;
    default: return Cursor::Arrow;
  }
}

std::mutex g_clipboard_mutex;
std::optional<std::string> g_clipboard_put;

void record_clipboard(const char* text) {
  std::lock_guard lock(g_clipboard_mutex);
  g_clipboard_put = std::string(text ? text : "");
}

// The toolkit's fields copy and paste characters above U+FFFF as their slots; the clipboard
// holds the characters.
void set_clipboard(void* user, const char* text) {
  if (text && glyph_slots::has_slots(text)) {
    const std::string plain = glyph_slots::from_slots(text);
    glfwSetClipboardString(static_cast<GLFWwindow*>(user), plain.c_str());
    record_clipboard(plain.c_str());
    return;
  }
  glfwSetClipboardString(static_cast<GLFWwindow*>(user), text);
  record_clipboard(text);
}
const char* get_clipboard(void* user) {
  const char* text = glfwGetClipboardString(static_cast<GLFWwindow*>(user));
  if (!text || !glyph_slots::has_astral(text)) return text;
  // Read by the toolkit before its next call.
  static std::string slotted;
  slotted = glyph_slots::to_slots(text);
  return slotted.c_str();
}

// Keeps the caller's GL and ImGui contexts current again when a scope that switches ends.
class ContextGuard {
 public:
  ContextGuard() : gl_(glfwGetCurrentContext()), imgui_(ImGui::GetCurrentContext()) {}
  ~ContextGuard() {
    glfwMakeContextCurrent(gl_);
    ImGui::SetCurrentContext(imgui_);
  }
  void forget(GLFWwindow* gone, ImGuiContext* gone_context) {
    if (gl_ == gone) gl_ = nullptr;
    if (imgui_ == gone_context) imgui_ = nullptr;
  }

 private:
  GLFWwindow* gl_;
  ImGuiContext* imgui_;
};


// The vertices go in as they lie in memory: three fields, no padding between or after them.
static_assert(sizeof(ImDrawVert) == 20 && offsetof(ImDrawVert, uv) == 8 && offsetof(ImDrawVert, col) == 16);

// The frame's draw data as bytes: equal bytes (with equal textures) draw equal pixels. False
// when the frame runs a draw callback, whose output the lists do not describe. Written
// through a cursor into a buffer that only grows: it is made every frame, and growing it a
// field at a time (each step zeroing the bytes it then overwrites) was a tenth of an idle
// frame's processor time.
bool describe_frame(const ImDrawData& data, std::uint64_t textures, ImVec4 clear, int fb_width, int fb_height,
                    std::vector<std::byte>& out) {
  constexpr std::size_t kCmdBytes = 4 * sizeof(float) + sizeof(ImTextureID) + 2 * sizeof(unsigned int) + sizeof(unsigned int);
  std::size_t total = sizeof textures + 2 * sizeof(int) + 9 * sizeof(float) + sizeof(int);
  for (int n = 0; n < data.CmdListsCount; ++n) {
    const ImDrawList& list = *data.CmdLists[n];
    total += 3 * sizeof(int) + static_cast<std::size_t>(list.VtxBuffer.Size) * sizeof(ImDrawVert) +
             static_cast<std::size_t>(list.IdxBuffer.Size) * sizeof(ImDrawIdx) +
             static_cast<std::size_t>(list.CmdBuffer.Size) * kCmdBytes;
  }
  if (out.size() < total) out.resize(total);
  std::byte* at = out.data();
  auto put_raw = [&at](const void* bytes, std::size_t size) {
    if (size == 0) return;
    std::memcpy(at, bytes, size);
    at += size;
  };
  auto put = [&put_raw](const auto& value) { put_raw(&value, sizeof value); };
  bool comparable = true;
  put(textures);
  put(fb_width);
  put(fb_height);
  for (float v : {clear.x, clear.y, clear.z, data.DisplayPos.x, data.DisplayPos.y, data.DisplaySize.x,
                  data.DisplaySize.y, data.FramebufferScale.x, data.FramebufferScale.y})
    put(v);
  put(data.CmdListsCount);
  for (int n = 0; n < data.CmdListsCount && comparable; ++n) {
    const ImDrawList& list = *data.CmdLists[n];
    put(list.VtxBuffer.Size);
    put(list.IdxBuffer.Size);
    put(list.CmdBuffer.Size);
    put_raw(list.VtxBuffer.Data, static_cast<std::size_t>(list.VtxBuffer.Size) * sizeof(ImDrawVert));
    put_raw(list.IdxBuffer.Data, static_cast<std::size_t>(list.IdxBuffer.Size) * sizeof(ImDrawIdx));
    for (const ImDrawCmd& c : list.CmdBuffer) {
      if (c.UserCallback && c.UserCallback != ImDrawCallback_ResetRenderState) {
        comparable = false;
        break;
      }
      for (float v : {c.ClipRect.x, c.ClipRect.y, c.ClipRect.z, c.ClipRect.w}) put(v);
      put(c.TextureId);
      put(c.VtxOffset);
      put(c.IdxOffset);
      put(c.ElemCount);
    }
  }
  out.resize(static_cast<std::size_t>(at - out.data()));
  return comparable;
}

}  // namespace

// ---- Waker

void Waker::request() const {
  if (!state_) return;
  std::lock_guard lock(state_->mutex);
  if (!state_->alive) return;
  state_->requested = true;
  glfwPostEmptyEvent();
}

void Waker::nudge() const {
  if (!state_) return;
  std::lock_guard lock(state_->mutex);
  if (state_->alive) glfwPostEmptyEvent();
}

void Waker::request_after(std::chrono::milliseconds delay) const {
  if (!state_) return;
  std::lock_guard lock(state_->mutex);
  if (!state_->alive) return;
  if (delay.count() <= 0) {
    state_->requested = true;
  } else {
    const auto due = Clock::now() + delay;
    if (!state_->deadline || due < *state_->deadline) state_->deadline = due;
  }
  // The waiting loop recomputes its time-out from the new deadline.
  glfwPostEmptyEvent();
}

// ---- Window

struct Window::Callbacks {
  static Window& of(GLFWwindow* w) { return *static_cast<Window*>(glfwGetWindowUserPointer(w)); }
  static void push(GLFWwindow* w, RawEvent e) {
    Window& self = of(w);
    self.queue_.push_back(std::move(e));
    self.frames_wanted_ = kFramesOnInput;
  }
  static void want(GLFWwindow* w) { of(w).frames_wanted_ = kFramesOnInput; }
  // Scripts own the pointer: a real one crossing the window (another program's window opening
  // over it on a shared display) would move it between a script's steps.
  static bool scripted(GLFWwindow* w) { return of(w).gui_->fixed_step(); }

  static void cursor_pos(GLFWwindow* w, double x, double y) {
    if (scripted(w)) return want(w);
    push(w, PointerMoved{static_cast<float>(x), static_cast<float>(y)});
  }
  static void cursor_enter(GLFWwindow* w, int entered) {
    if (scripted(w)) return want(w);
    if (entered) {
      double x = 0, y = 0;
      glfwGetCursorPos(w, &x, &y);
      cursor_pos(w, x, y);
    } else {
      push(w, PointerGone{});
    }
  }
  static void button(GLFWwindow* w, int button, int action, int) {
    if (scripted(w)) return want(w);
    push(w, ButtonChanged{button, action == GLFW_PRESS});
  }
  static void scroll(GLFWwindow* w, double dx, double dy) {
    if (scripted(w)) return want(w);
    push(w, WheelMoved{static_cast<float>(dx), static_cast<float>(dy)});
  }
  static void key(GLFWwindow* w, int key, int, int action, int mods) {
    // ImGui derives key repeat from how long a key is held; a repeat only needs frames.
    if (action == GLFW_REPEAT) return want(w);
    push(w, KeyChanged{key, action == GLFW_PRESS, static_cast<unsigned>(mods)});
  }
  static void character(GLFWwindow* w, unsigned int c) { push(w, TextTyped{utf8_of(c)}); }
  static void focus(GLFWwindow* w, int focused) { push(w, FocusChanged{focused != 0}); }
  static void refresh(GLFWwindow* w) {
    // The system lost the window's pixels: the next frame must draw them even if unchanged.
    of(w).presented_.clear();
    want(w);
  }
  static void resized(GLFWwindow* w, int, int) { want(w); }
  static void close(GLFWwindow* w) {
    // The application decides (unsaved documents); the window stays until it says so.
    glfwSetWindowShouldClose(w, GLFW_FALSE);
    of(w).close_requested_ = true;
    want(w);
  }
  static void drop(GLFWwindow* w, int count, const char** paths) {
    Window& self = of(w);
    for (int i = 0; i < count; ++i) self.dropped_pending_.emplace_back(paths[i]);
    want(w);
  }

  static void install(GLFWwindow* w) {
    glfwSetCursorPosCallback(w, cursor_pos);
    glfwSetCursorEnterCallback(w, cursor_enter);
    glfwSetMouseButtonCallback(w, button);
    glfwSetScrollCallback(w, scroll);
    glfwSetKeyCallback(w, key);
    glfwSetCharCallback(w, character);
    glfwSetWindowFocusCallback(w, focus);
    glfwSetWindowRefreshCallback(w, refresh);
    glfwSetWindowSizeCallback(w, resized);
    glfwSetFramebufferSizeCallback(w, resized);
    glfwSetWindowCloseCallback(w, close);
    glfwSetDropCallback(w, drop);
  }
};

void Window::set_title(std::string_view title) {
  if (title == title_) return;
  title_ = title;
  glfwSetWindowTitle(window_, title_.c_str());
}

void Window::set_min_size(int width, int height) {
  min_width_ = std::max(width, 0);
  min_height_ = std::max(height, 0);
  glfwSetWindowSizeLimits(window_, width > 0 ? width : GLFW_DONT_CARE, height > 0 ? height : GLFW_DONT_CARE,
                          GLFW_DONT_CARE, GLFW_DONT_CARE);
}

void Window::set_size(int width, int height) {
  glfwSetWindowSize(window_, std::max(width, std::max(min_width_, 1)), std::max(height, std::max(min_height_, 1)));
  // The resize callback asks for the frames that lay the window out again.
}

void Window::set_fullscreen(bool on) {
  if (on == fullscreen_) return;
  if (on) {
    GLFWmonitor* monitor = glfwGetPrimaryMonitor();
    const GLFWvidmode* mode = monitor ? glfwGetVideoMode(monitor) : nullptr;
    if (!mode) return;
    glfwGetWindowPos(window_, &windowed_x_, &windowed_y_);
    glfwGetWindowSize(window_, &windowed_w_, &windowed_h_);
    glfwSetWindowMonitor(window_, monitor, 0, 0, mode->width, mode->height, mode->refreshRate);
  } else {
    glfwSetWindowMonitor(window_, nullptr, windowed_x_, windowed_y_, windowed_w_, windowed_h_, GLFW_DONT_CARE);
  }
  fullscreen_ = on;
  frames_wanted_ = kFramesOnInput;
}

void Window::focus() {
  // A minimized window cannot take the focus until it is shown again.
  if (glfwGetWindowAttrib(window_, GLFW_ICONIFIED)) glfwRestoreWindow(window_);
  glfwFocusWindow(window_);
}

void Window::request_attention() { glfwRequestWindowAttention(window_); }

std::pair<int, int> Window::position() const {
  int x = 0, y = 0;
  glfwGetWindowPos(window_, &x, &y);
  return {x, y};
}

std::pair<int, int> Window::size() const {
  int w = 0, h = 0;
  glfwGetWindowSize(window_, &w, &h);
  return {w, h};
}

void Window::inject(std::vector<RawEvent> events) {
  for (auto& e : events) queue_.push_back(std::move(e));
  frames_wanted_ = kFramesOnInput;
}

void Window::request_screenshot(std::function<void(const Image&)> done) {
  screenshots_.push_back(std::move(done));
}

// ---- Gui

Gui::Gui(const GuiOptions& options)
    : options_(options), wake_(std::make_shared<detail::WakeState>()),
      atlas_(std::make_unique<ImFontAtlas>()), start_(Clock::now()) {}

std::expected<std::unique_ptr<Gui>, std::string> Gui::create(const GuiOptions& options) {
  if (!claim_glfw()) return std::unexpected(std::string("the window system is already in use by another Gui"));
  glfwSetErrorCallback(on_glfw_error);
  glfw_error.clear();
  std::unique_ptr<Gui> gui(new Gui(options));
  gui->owns_glfw_ = true;
  if (!glfwInit()) return std::unexpected(glfw_failure("the window system could not be started"));
  gui->glfw_started_ = true;
  // The GL contexts come with the first window, and the pointer shapes when first shown.
  gui->cursors_.assign(static_cast<std::size_t>(Cursor::Hidden) + 1, nullptr);
  return gui;
}

Gui::~Gui() {
  if (glfw_started_) {
    // The textures go while a context of their share group is still there.
    if (GLFWwindow* root = shared_ ? shared_ : (windows_.empty() ? nullptr : windows_.front()->window_)) {
      glfwMakeContextCurrent(root);
      for (const auto& [texture, size] : textures_) glDeleteTextures(1, &texture);
      if (font_texture_) glDeleteTextures(1, &font_texture_);
      glfwMakeContextCurrent(nullptr);
    }
    for (auto& w : windows_) destroy_window(*w);
    windows_.clear();
    if (shared_) glfwDestroyWindow(shared_);
    for (GLFWcursor* cursor : cursors_)
      if (cursor) glfwDestroyCursor(cursor);
  }
  {
    std::lock_guard lock(wake_->mutex);
    wake_->alive = false;
  }
  if (glfw_started_) glfwTerminate();
  if (owns_glfw_) release_glfw();
}

bool Gui::make_hidden_context() {
  // Choosing a pixel format takes tens of milliseconds where the driver offers hundreds of
  // them (Mesa offers 840 on Xvfb), so the first window's context starts the share group and
  // this one joins it only when it must keep it: a second window, the last window closing,
  // or GL work with no window open.
  context_hints();
  shared_ = glfwCreateWindow(1, 1, "tirven", nullptr, windows_.empty() ? nullptr : windows_.front()->window_);
  return shared_ != nullptr;
}

GLFWwindow* Gui::share_root() {
  if (shared_) return shared_;
  if (!windows_.empty()) return windows_.front()->window_;
  return make_hidden_context() ? shared_ : nullptr;
}

void Gui::make_shared_context_current() {
  if (glfwGetCurrentContext()) return;
  if (GLFWwindow* root = share_root()) glfwMakeContextCurrent(root);
}

int Gui::max_texture_size() {
  if (max_texture_size_ == 0) {
    ContextGuard keep;
    make_shared_context_current();
    if (glfwGetCurrentContext()) glGetIntegerv(GL_MAX_TEXTURE_SIZE, &max_texture_size_);
  }
  return max_texture_size_;
}

void Gui::upload_fonts() {
  make_shared_context_current();
  if (atlas_->Fonts.empty()) atlas_->AddFontDefault();
  unsigned char* pixels = nullptr;
  int width = 0, height = 0;
  atlas_->GetTexDataAsAlpha8(&pixels, &width, &height);
  GLint previous = 0;
  glGetIntegerv(GL_TEXTURE_BINDING_2D, &previous);
  if (!font_texture_) glGenTextures(1, &font_texture_);
  glBindTexture(GL_TEXTURE_2D, font_texture_);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
  // One byte of coverage per texel (a quarter of RGBA); the renderer's shader reads white
  // with the coverage as alpha.
  const GLint swizzle[4] = {GL_ONE, GL_ONE, GL_ONE, GL_RED};
  glTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_SWIZZLE_RGBA, swizzle);
  glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
  glTexImage2D(GL_TEXTURE_2D, 0, GL_R8, width, height, 0, GL_RED, GL_UNSIGNED_BYTE, pixels);
  ++texture_generation_;
  glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(previous));
  glFlush();
  atlas_->SetTexID(im_texture(font_texture_));
  // The texture has the pixels now; the glyph tables are all the contexts read.
  atlas_->ClearTexData();
}

void Gui::rebuild_fonts(std::function<void(ImFontAtlas&)> build) {
  pending_fonts_ = std::move(build);
  pending_atlas_.reset();
  pending_adopted_ = nullptr;
  if (depth_ == 0) apply_font_rebuild();
}

void Gui::replace_fonts(std::unique_ptr<ImFontAtlas> built, std::function<void()> adopted) {
  if (!built) return;
  pending_fonts_ = nullptr;
  pending_atlas_ = std::move(built);
  pending_adopted_ = std::move(adopted);
  if (depth_ == 0) apply_font_rebuild();
}

std::shared_ptr<void> Gui::hold_contexts() {
  context_holds_->fetch_add(1);
  auto holds = context_holds_;
  return std::shared_ptr<void>(nullptr, [holds](void*) {
    holds->fetch_sub(1);
  });
}

void Gui::apply_font_rebuild() {
  if (!pending_fonts_ && !pending_atlas_) return;
  ContextGuard keep;
  std::function<void()> adopted;
  if (pending_atlas_) {
    // The old atlas goes only after no context points at it.
    std::unique_ptr<ImFontAtlas> old = std::exchange(atlas_, std::move(pending_atlas_));
    adopted = std::exchange(pending_adopted_, nullptr);
    upload_fonts();
    for (auto& w : windows_) {
      ImGui::SetCurrentContext(w->context_);
      ImGui::GetIO().Fonts = atlas_.get();
      ImGui::GetIO().FontDefault = nullptr;
    }
  } else {
    auto build = std::exchange(pending_fonts_, nullptr);
    atlas_->Clear();
    build(*atlas_);
    // Baking is most of a start's time: the upload builds the atlas only if `build` did not.
    upload_fonts();
    // The contexts may point at fonts of the old atlas.
    for (auto& w : windows_) {
      ImGui::SetCurrentContext(w->context_);
      ImGui::GetIO().FontDefault = nullptr;
    }
  }
  if (adopted) adopted();
}

std::expected<Window*, std::string> Gui::open_window(const WindowOptions& options) {
  ContextGuard keep;
  glfw_error.clear();
  // The first window's context starts the share group; the hidden one keeps it from the
  // second window on, so that windows come and go freely.
  if (!windows_.empty() && !shared_ && !make_hidden_context())
    return std::unexpected(glfw_failure("no OpenGL 3.3 context is available"));
  context_hints();
  if (!options.app_id.empty()) {
    glfwWindowHintString(GLFW_X11_CLASS_NAME, options.app_id.c_str());
    glfwWindowHintString(GLFW_X11_INSTANCE_NAME, options.app_id.c_str());
  }
  GLFWwindow* native = glfwCreateWindow(std::max(options.width, 1), std::max(options.height, 1),
                                        options.title.c_str(), nullptr, shared_);
  if (!native)
    return std::unexpected(glfw_failure(windows_.empty() && !shared_ ? "no OpenGL 3.3 context is available"
                                                                     : "the window could not be created"));

  std::unique_ptr<Window> window(new Window);
  window->gui_ = this;
  window->window_ = native;
  window->id_ = next_window_id_++;
  window->title_ = options.title;
  glfwSetWindowUserPointer(native, window.get());
  window->focused_ = glfwGetWindowAttrib(native, GLFW_FOCUSED) != 0;
  Window::Callbacks::install(native);
  if (options.min_width > 0 || options.min_height > 0) window->set_min_size(options.min_width, options.min_height);
  if (options.position) glfwSetWindowPos(native, options.position->first, options.position->second);

  glfwMakeContextCurrent(native);
  // Several windows swap one after another; waiting for vertical retrace in each would divide
  // the frame rate by their number.
  glfwSwapInterval(0);
  if (max_texture_size_ == 0) glGetIntegerv(GL_MAX_TEXTURE_SIZE, &max_texture_size_);
  if (!font_texture_) upload_fonts();

  window->context_ = ImGui::CreateContext(atlas_.get());
  // CreateContext keeps the previous context current.
  ImGui::SetCurrentContext(window->context_);
  ImGuiIO& io = ImGui::GetIO();
  io.IniFilename = nullptr;
  io.LogFilename = nullptr;
  io.UserData = window.get();
  io.BackendPlatformName = "tirven";
  io.BackendFlags |= ImGuiBackendFlags_HasMouseCursors;
  io.ConfigInputTextCursorBlink = !options_.fixed_step;
  io.SetClipboardTextFn = set_clipboard;
  io.GetClipboardTextFn = get_clipboard;
  io.ClipboardUserData = native;
  install_key_map(io);

  if (!ImGui_ImplOpenGL3_Init("#version 330 core")) {
    ImGui::DestroyContext(window->context_);
    keep.forget(native, window->context_);
    glfwDestroyWindow(native);
    return std::unexpected(std::string("the OpenGL renderer could not start"));
  }
  // The renderer would upload its own RGBA copy of the shared atlas and, on shutdown, clear the
  // atlas's texture for every window; the atlas texture stays ours.
  // It gets a small atlas of its own for that: the shared one keeps no pixels once uploaded,
  // and asking it for them would build it again.
  if (!device_atlas_) {
    device_atlas_ = std::make_unique<ImFontAtlas>();
    device_atlas_->AddFontDefault();
  }
  io.Fonts = device_atlas_.get();
  ImGui_ImplOpenGL3_CreateDeviceObjects();
  ImGui_ImplOpenGL3_DestroyFontsTexture();
  io.Fonts = atlas_.get();
  atlas_->SetTexID(im_texture(font_texture_));

  glfwShowWindow(native);
  windows_.push_back(std::move(window));
  return windows_.back().get();
}

void Gui::close_window(Window* window) {
  if (!window || window->closing_) return;
  window->closing_ = true;
  glfwHideWindow(window->window_);
  if (depth_ == 0) destroy_closed_windows();
}

std::vector<Window*> Gui::windows() const {
  std::vector<Window*> out;
  for (const auto& w : windows_)
    if (!w->closing_) out.push_back(w.get());
  return out;
}

void Gui::destroy_window(Window& window) {
  ContextGuard keep;
  glfwMakeContextCurrent(window.window_);
  ImGui::SetCurrentContext(window.context_);
  ImGui_ImplOpenGL3_Shutdown();
  ImGui::DestroyContext(window.context_);
  keep.forget(window.window_, window.context_);
  glfwDestroyWindow(window.window_);
}

void Gui::destroy_closed_windows() {
  if (context_holds_->load() > 0) return;
  // Without the hidden context there is one window: its end would take the textures along.
  if (!shared_ && std::any_of(windows_.begin(), windows_.end(), [](const auto& w) { return w->closing_; }))
    (void)make_hidden_context();
  for (auto it = windows_.begin(); it != windows_.end();) {
    if ((*it)->closing_) {
      destroy_window(**it);
      it = windows_.erase(it);
    } else {
      ++it;
    }
  }
}

bool Gui::frame_due(Clock::time_point now) {
  bool due = false;
  bool timer = false;
  {
    std::lock_guard lock(wake_->mutex);
    if (wake_->requested) {
      wake_->requested = false;
      due = true;
    }
    if (wake_->deadline && *wake_->deadline <= now) {
      wake_->deadline.reset();
      timer = !due;
      due = true;
    }
  }
  woken_ = due;
  for (const auto& w : windows_) {
    if (w->closing_) continue;
    if (w->wants_frame() || w->close_requested_ || (w->input_held_ && now - last_frame_ >= kHeldInterval)) {
      due = true;
      timer = false;
    }
  }
  timer_only_ = timer;
  return due;
}

bool Gui::wait_for_frame(std::chrono::milliseconds max_wait) {
  destroy_closed_windows();
  const auto end = Clock::now() + max_wait;
  glfwPollEvents();
  for (;;) {
    if (idle_work_) idle_work_();
    const auto now = Clock::now();
    if (frame_due(now)) return true;
    if (now >= end) return false;
    auto until = end;
    {
      std::lock_guard lock(wake_->mutex);
      if (wake_->deadline) until = std::min(until, *wake_->deadline);
    }
    for (const auto& w : windows_)
      if (!w->closing_ && w->input_held_) until = std::min(until, last_frame_ + kHeldInterval);
    const double seconds = std::chrono::duration<double>(until - now).count();
    if (seconds > 0)
      glfwWaitEventsTimeout(seconds);
    else
      glfwPollEvents();
  }
}

void Gui::draw(Window& window, const std::function<void()>& ui) {
  if (window.closing_) return;
  GLFWwindow* const previous_gl = glfwGetCurrentContext();
  ImGuiContext* const previous_imgui = ImGui::GetCurrentContext();
  const auto now = Clock::now();
  if (depth_ == 0) {
    apply_font_rebuild();
    ++frames_;
    glyph_slots::next_frame();
    input_time_ = options_.fixed_step ? static_cast<double>(frames_) / 60.0
                                      : std::chrono::duration<double>(now - start_).count();
    last_frame_ = now;
  }
  ++depth_;
  glfwMakeContextCurrent(window.window_);
  ImGui::SetCurrentContext(window.context_);
  ImGuiIO& io = ImGui::GetIO();

  int width = 0, height = 0, fb_width = 0, fb_height = 0;
  glfwGetWindowSize(window.window_, &width, &height);
  glfwGetFramebufferSize(window.window_, &fb_width, &fb_height);
  io.DisplaySize = ImVec2(static_cast<float>(width), static_cast<float>(height));
  io.DisplayFramebufferScale = width > 0 && height > 0
                                   ? ImVec2(static_cast<float>(fb_width) / static_cast<float>(width),
                                            static_cast<float>(fb_height) / static_cast<float>(height))
                                   : ImVec2(1, 1);
  if (options_.fixed_step) {
    io.DeltaTime = 1.0f / 60.0f;
  } else {
    // ImGui asserts on a zero step; two frames can share a clock tick.
    const double step = window.drawn_ ? std::chrono::duration<double>(now - window.last_frame_).count() : 1.0 / 60.0;
    io.DeltaTime = std::max(static_cast<float>(step), 1e-5f);
  }
  window.last_frame_ = now;
  window.drawn_ = true;

  window.dropped_ = std::move(window.dropped_pending_);
  window.dropped_pending_.clear();
  if (!window.queue_.empty()) {
    const std::size_t taken = apply_events(io, window.queue_);
    for (std::size_t i = 0; i < taken; ++i)
      if (const auto* f = std::get_if<FocusChanged>(&window.queue_[i])) window.focused_ = f->focused;
    window.queue_.erase(window.queue_.begin(), window.queue_.begin() + static_cast<std::ptrdiff_t>(taken));
  }
  window.cursor_override_ = Cursor::Auto;

  ImGui_ImplOpenGL3_NewFrame();
  ImGui::NewFrame();
  ui();
  apply_cursor(window);
  ImGui::Render();

  const ImVec4 bg = ImGui::GetStyle().Colors[ImGuiCol_WindowBg];
  // Most frames (a pointer over empty space, a wait) draw what is already on screen; with a
  // software renderer rasterising them again is most of a frame's cost.
  const bool comparable = describe_frame(*ImGui::GetDrawData(), texture_generation_, bg, fb_width, fb_height,
                                         window.drawing_);
  const bool unchanged = comparable && window.screenshots_.empty() && window.drawing_ == window.presented_;
  // Background readers step aside while the frame is drawn and presented, unless it draws
  // nothing new or only a timer asked for it.
  const bool hold_readers = !unchanged && !timer_only_;
  if (hold_readers) os::draw_gate().begin();
  if (!unchanged) {
    glViewport(0, 0, fb_width, fb_height);
    glClearColor(bg.x, bg.y, bg.z, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    ImDrawData& data = *ImGui::GetDrawData();
    skip_covered(data, opaque_windows(data));
    ImGui_ImplOpenGL3_RenderDrawData(&data);
  }

  if (!window.screenshots_.empty() && (fb_width <= 0 || fb_height <= 0)) {
    // A minimised window has no pixels; waiting would hold the caller forever.
    auto callbacks = std::move(window.screenshots_);
    window.screenshots_.clear();
    for (auto& done : callbacks) done(Image{});
  } else if (!window.screenshots_.empty()) {
    Image shot;
    shot.width = fb_width;
    shot.height = fb_height;
    const std::size_t row = static_cast<std::size_t>(fb_width) * 4;
    std::vector<std::uint8_t> raw(row * static_cast<std::size_t>(fb_height));
    glReadBuffer(GL_BACK);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, fb_width, fb_height, GL_RGBA, GL_UNSIGNED_BYTE, raw.data());
    // GL rows run bottom to top; the window's alpha channel means nothing on screen.
    shot.rgba.resize(raw.size());
    for (int y = 0; y < fb_height; ++y)
      std::copy_n(raw.data() + row * static_cast<std::size_t>(fb_height - 1 - y), row,
                  shot.rgba.data() + row * static_cast<std::size_t>(y));
    for (std::size_t i = 3; i < shot.rgba.size(); i += 4) shot.rgba[i] = 255;
    auto callbacks = std::move(window.screenshots_);
    window.screenshots_.clear();
    for (auto& done : callbacks) done(shot);
  }
  if (!unchanged) {
    glfwSwapBuffers(window.window_);
    ++window.frames_presented_;
    if (comparable)
      std::swap(window.presented_, window.drawing_);
    else
      window.presented_.clear();
  }
  if (hold_readers) os::draw_gate().end();

  window.input_held_ = std::any_of(std::begin(io.MouseDown), std::end(io.MouseDown), [](bool b) { return b; }) ||
                       std::any_of(std::begin(io.KeysDown), std::end(io.KeysDown), [](bool b) { return b; });
  if (window.frames_wanted_ > 0) --window.frames_wanted_;
  window.close_requested_ = false;
  --depth_;
  glfwMakeContextCurrent(previous_gl);
  ImGui::SetCurrentContext(previous_imgui);
  if (depth_ == 0) destroy_closed_windows();
}

GLFWcursor* Gui::cursor_for(Cursor cursor) {
  const auto index = static_cast<std::size_t>(cursor);
  if (index >= cursors_.size()) return cursor_for(Cursor::Arrow);
  GLFWcursor*& made = cursors_[index];
  if (made) return made;
  // Each shape is loaded from the desktop's cursor theme when first shown; those GLFW 3.3
  // has none for are drawn here, and the rest show as the arrow.
  switch (cursor) {
    case Cursor::Arrow: made = glfwCreateStandardCursor(GLFW_ARROW_CURSOR); break;
    case Cursor::Text: made = glfwCreateStandardCursor(GLFW_IBEAM_CURSOR); break;
    case Cursor::Hand: made = glfwCreateStandardCursor(GLFW_HAND_CURSOR); break;
    case Cursor::Crosshair: made = glfwCreateStandardCursor(GLFW_CROSSHAIR_CURSOR); break;
    case Cursor::ResizeEW: made = glfwCreateStandardCursor(GLFW_HRESIZE_CURSOR); break;
    case Cursor::ResizeNS: made = glfwCreateStandardCursor(GLFW_VRESIZE_CURSOR); break;
    case Cursor::Grab: made = make_cursor(kGrabArt); break;
    case Cursor::Grabbing: made = make_cursor(kGrabbingArt); break;
    case Cursor::ZoomIn: made = make_cursor(kZoomInArt); break;
    case Cursor::ResizeNWSE: made = make_cursor(kResizeNwseArt); break;
    case Cursor::ResizeNESW: made = make_cursor(kResizeNeswArt); break;
    default: return cursor_for(Cursor::Arrow);
  }
  return made || cursor == Cursor::Arrow ? made : cursor_for(Cursor::Arrow);
}

void Gui::apply_cursor(Window& window) {
  const ImGuiIO& io = ImGui::GetIO();
  if (io.ConfigFlags & ImGuiConfigFlags_NoMouseCursorChange) return;
  const Cursor wanted = window.cursor_override_ != Cursor::Auto ? window.cursor_override_ : cursor_of(ImGui::GetMouseCursor());
  const int code = static_cast<int>(wanted);
  if (code == window.applied_cursor_) return;
  window.applied_cursor_ = code;
  if (wanted == Cursor::Hidden) {
    glfwSetInputMode(window.window_, GLFW_CURSOR, GLFW_CURSOR_HIDDEN);
    return;
  }
  glfwSetInputMode(window.window_, GLFW_CURSOR, GLFW_CURSOR_NORMAL);
  glfwSetCursor(window.window_, cursor_for(wanted));
}

std::expected<TextureId, std::string> Gui::create_texture(int width, int height, const std::uint8_t* rgba,
                                                         Filter filter) {
  if (width <= 0 || height <= 0 || width > max_texture_size() || height > max_texture_size())
    return std::unexpected("a texture of " + std::to_string(width) + "x" + std::to_string(height) +
                           " pixels is not possible (the limit is " + std::to_string(max_texture_size_) + ")");
  make_shared_context_current();
  while (glGetError() != GL_NO_ERROR) {
  }
  GLint previous = 0;
  glGetIntegerv(GL_TEXTURE_BINDING_2D, &previous);
  GLuint texture = 0;
  glGenTextures(1, &texture);
  glBindTexture(GL_TEXTURE_2D, texture);
  const GLint f = filter == Filter::Nearest ? GL_NEAREST : GL_LINEAR;
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, f);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, f);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
  glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, width, height, 0, GL_RGBA, GL_UNSIGNED_BYTE, rgba);
  const GLenum error = glGetError();
  glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(previous));
  if (error != GL_NO_ERROR) {
    glDeleteTextures(1, &texture);
    return std::unexpected(error == GL_OUT_OF_MEMORY ? std::string("out of texture memory")
                                                     : "the texture upload failed (GL error " + std::to_string(error) + ")");
  }
  // Other contexts of the share group see the texture only once this context's commands ran.
  glFlush();
  ++texture_generation_;
  textures_[texture] = {width, height};
  return texture;
}

std::expected<void, std::string> Gui::update_texture(TextureId texture, int x, int y, int width, int height,
                                                     const std::uint8_t* rgba) {
  auto it = textures_.find(texture);
  if (it == textures_.end()) return std::unexpected("no such texture");
  const auto [tw, th] = it->second;
  if (x < 0 || y < 0 || width <= 0 || height <= 0 || x > tw - width || y > th - height)
    return std::unexpected("the update lies outside the texture");
  make_shared_context_current();
  GLint previous = 0;
  glGetIntegerv(GL_TEXTURE_BINDING_2D, &previous);
  glBindTexture(GL_TEXTURE_2D, texture);
  glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
  glTexSubImage2D(GL_TEXTURE_2D, 0, x, y, width, height, GL_RGBA, GL_UNSIGNED_BYTE, rgba);
  ++texture_generation_;
  glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(previous));
  glFlush();
  return {};
}

void Gui::delete_texture(TextureId texture) {
  if (textures_.erase(texture) == 0) return;
  make_shared_context_current();
  glDeleteTextures(1, &texture);
  ++texture_generation_;
}

std::optional<std::string> Gui::clipboard_text() const {
  // GLFW 3.3 ignores the window of its clipboard calls.
  const char* text = glfwGetClipboardString(nullptr);
  if (!text) return std::nullopt;
  return std::string(text);
}

void Gui::set_clipboard_text(const std::string& text) {
  glfwSetClipboardString(nullptr, text.c_str());
  record_clipboard(text.c_str());
}

std::optional<std::string> text_put_on_clipboard() {
  std::lock_guard lock(g_clipboard_mutex);
  return g_clipboard_put;
}

void Gui::request_repaint() { waker().request(); }

bool Gui::focused() {
  return std::any_of(windows_.begin(), windows_.end(), [](const auto& w) { return !w->closing_ && w->focused_; });
}

void Gui::request_attention() {
  for (const auto& w : windows_) {
    if (w->closing_) continue;
    w->request_attention();
    return;
  }
}

void Gui::request_repaint_after(std::chrono::milliseconds delay) { waker().request_after(delay); }

}  // namespace tirven::platform::gui
