#include "app/shell/window/child_windows.h"

#include <imgui.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>
#include <utility>

#include "app/document/tabs/app.h"
#include "app/shell/window/a11y.h"
#include "app/shell/style/style.h"
#include "app/view/page_view/view.h"

namespace tirven::child_windows {

namespace a11y = app_a11y;

namespace {

constexpr int kChildWidth = 1100;
constexpr int kChildHeight = 820;
constexpr int kMinWidth = 640;
constexpr int kMinHeight = 420;

// A child document window's OS window as the frame sees it. Its close requests go to the
// window's own close steps, never to the quit question.
class ChildHost final : public frame::WindowHost {
 public:
  ChildHost(gui::Gui& g, gui::Window& window, frame::WindowHost& main) : gui_(&g), window_(&window), main_(&main) {}
  void set_title(const std::string& title) override { window_->set_title(title); }
  bool close_requested() override { return false; }
  void close_window() override {}
  std::vector<std::filesystem::path> dropped_files() override {
    std::vector<std::filesystem::path> paths;
    for (const auto& p : window_->dropped_files()) paths.emplace_back(p);
    return paths;
  }
  void rebuild_fonts(bool modern) override { main_->rebuild_fonts(modern); }
  std::optional<geom::Rect> outer() override { return outer_of(*window_); }
  void set_fullscreen(bool on) override { window_->set_fullscreen(on); }
  void request_quit() override { main_->request_quit(); }

 private:
  gui::Gui* gui_;
  gui::Window* window_;
  frame::WindowHost* main_;
};

// A child window drawn inside the main window's context: the main window's host, without its
// close requests and title.
class EmbeddedHost final : public frame::WindowHost {
 public:
  explicit EmbeddedHost(frame::WindowHost& main) : main_(&main) {}
  void set_title(const std::string&) override {}
  bool close_requested() override { return false; }
  void close_window() override {}
  std::vector<std::filesystem::path> dropped_files() override { return {}; }
  void rebuild_fonts(bool modern) override { main_->rebuild_fonts(modern); }
  std::optional<geom::Rect> outer() override { return main_->outer(); }
  void request_quit() override { main_->request_quit(); }

 private:
  frame::WindowHost* main_;
};

}  // namespace

void apply_view_cursor(gui::Window& window) {
  const auto wanted = std::exchange(view::CURSOR_REQUEST, std::nullopt);
  if (!wanted) return;
  switch (*wanted) {
    case view::Cursor::Default: window.set_cursor(gui::Cursor::Arrow); break;
    case view::Cursor::PointingHand: window.set_cursor(gui::Cursor::Hand); break;
    case view::Cursor::Text: window.set_cursor(gui::Cursor::Text); break;
    case view::Cursor::Grab: window.set_cursor(gui::Cursor::Grab); break;
    case view::Cursor::Grabbing: window.set_cursor(gui::Cursor::Grabbing); break;
    case view::Cursor::Crosshair: window.set_cursor(gui::Cursor::Crosshair); break;
    case view::Cursor::ZoomIn: window.set_cursor(gui::Cursor::ZoomIn); break;
    case view::Cursor::Move: window.set_cursor(gui::Cursor::ResizeAll); break;
    case view::Cursor::ResizeNwse: window.set_cursor(gui::Cursor::ResizeNWSE); break;
    case view::Cursor::ResizeNesw: window.set_cursor(gui::Cursor::ResizeNESW); break;
    case view::Cursor::ResizeNs: window.set_cursor(gui::Cursor::ResizeNS); break;
    case view::Cursor::ResizeEw: window.set_cursor(gui::Cursor::ResizeEW); break;
  }
}

std::optional<geom::Rect> outer_of(const gui::Window& window) {
  const auto [x, y] = window.position();
  const auto [w, h] = window.size();
  return geom::Rect{static_cast<float>(x), static_cast<float>(y), static_cast<float>(x + w), static_cast<float>(y + h)};
}


struct ChildLayer::Child {
  std::uint64_t number = 0;
  gui::Window* window = nullptr;  // none: drawn inside the main window
  std::unique_ptr<frame::WindowHost> host;
  app::WindowState state;
  bool close_asked = false;
  bool rendering = false;  // its last frame left pages being rendered
};

ChildLayer::ChildLayer(gui::Gui& g, app::QuorselApp& app, app::Repaint& repaint, frame::WindowHost& main,
                       gui::Window& main_window, const app::WindowState& main_state, bool always)
    : gui_(&g), app_(&app), repaint_(&repaint), main_(&main), main_window_(&main_window),
      main_state_(&main_state), always_(always) {}

ChildLayer::~ChildLayer() = default;

std::vector<gui::Window*> ChildLayer::os_windows() const {
  std::vector<gui::Window*> out;
  for (const auto& c : children_)
    if (c->window) out.push_back(c->window);
  return out;
}

void ChildLayer::draw(const windows::Window& window, bool busy, const Pass& pass) {
  Child* child = find(window.number);
  if (!child) child = app_->windows.embedded ? add(window.number, nullptr) : open(window);
  if (!child) return;
  if (!child->window) {
    // Only inside the main window's frame.
    if (ImGui::GetCurrentContext() != main_window_->context()) return;
    const bool close_request = std::exchange(child->close_asked, false);
    child->state.look = main_state_->look;
    child->state.theme_cache = main_state_->theme_cache;
    const std::string scope = "tirven-window-" + std::to_string(window.number);
    a11y::WINDOW_SCOPE = scope;
    ImGui::PushID(scope.c_str());
    pass(*child->host, child->state, close_request);
    ImGui::PopID();
    a11y::WINDOW_SCOPE.clear();
    ++frames_;
    return;
  }
  const bool close_request = child->window->close_requested() || std::exchange(child->close_asked, false);
  // A window that left pages being rendered draws until they have come in and been shown.
  if (!(always_ || busy || close_request || child->rendering || child->window->due())) return;
  gui_->draw(*child->window, [&] {
    pass(*child->host, child->state, close_request);
    apply_view_cursor(*child->window);
  });
  child->rendering = app_->render_pool->in_flight();
  ++frames_;
}

void ChildLayer::keep(const std::vector<std::uint64_t>& numbers) {
  std::erase_if(children_, [&](const std::unique_ptr<Child>& c) {
    if (std::find(numbers.begin(), numbers.end(), c->number) != numbers.end()) return false;
    if (c->window) gui_->close_window(c->window);
    return true;
  });
}

void ChildLayer::ask_close(std::uint64_t number) {
  if (Child* c = find(number)) {
    c->close_asked = true;
    gui_->request_repaint();
  }
}

void ChildLayer::focus(std::uint64_t number) {
  if (Child* c = find(number); c && c->window) c->window->focus();
}

bool ChildLayer::any_due() const {
  return std::any_of(children_.begin(), children_.end(), [](const std::unique_ptr<Child>& c) {
    return c->close_asked || (c->window && c->window->due());
  });
}

ChildLayer::Child* ChildLayer::find(std::uint64_t number) {
  for (auto& c : children_)
    if (c->number == number) return c.get();
  return nullptr;
}

ChildLayer::Child* ChildLayer::add(std::uint64_t number, gui::Window* window) {
  auto child = std::make_unique<Child>();
  child->number = number;
  child->window = window;
  if (window)
    child->host = std::make_unique<ChildHost>(*gui_, *window, *main_);
  else
    child->host = std::make_unique<EmbeddedHost>(*main_);
  // The callbacks every window's frame uses; the look is the window context's own.
  child->state = *main_state_;
  child->state.look.reset();
  child->state.theme_cache = 255;
  children_.push_back(std::move(child));
  return children_.back().get();
}

ChildLayer::Child* ChildLayer::open(const windows::Window& window) {
  gui::WindowOptions options;
  options.title = window.title;
  options.app_id = "Tirven";
  options.width = kChildWidth;
  options.height = kChildHeight;
  options.min_width = kMinWidth;
  options.min_height = kMinHeight;
  if (window.position)
    options.position = std::pair{static_cast<int>(window.position->x), static_cast<int>(window.position->y)};
  auto opened = gui_->open_window(options);
  if (!opened) {
    std::fputs(("error: a window could not be opened: " + opened.error() + "\n").c_str(), stderr);
    return nullptr;
  }
  a11y::A11yPlugin::install((*opened)->context(), std::make_shared<a11y::A11yState>(), false, repaint_);
  return add(window.number, *opened);
}

}  // namespace tirven::child_windows
