#include "app/view/panes/panes.h"
#include "app/shell/window/startup.h"

#include <imgui.h>
#include <imgui_internal.h>
#define GLFW_INCLUDE_NONE
#include <GLFW/glfw3.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "app/automation/automation.h"
#include "app/automation/automation_gui.h"
#include "app/shell/chrome/status_bar.h"
#include "app/shell/chrome/tab_bar.h"
#include "app/shell/commands/ext.h"
#include "app/document/tabs/app.h"
#include "app/document/jobs/at_exit.h"
#include "app/document/files/early_open.h"
#include "app/convert/export/export_cmd.h"
#include "app/shell/remote/remote.h"
#include "app/forms/scripts/script_host.h"
#include "app/shell/remote/open_queue.h"
#include "app/shell/window/a11y.h"
#include "app/shell/window/child_windows.h"
#include "app/shell/window/desktop_access.h"
#include "app/shell/style/font_loader.h"
#include "app/shell/window/frame.h"
#include "app/shell/window/gui_toolkit.h"
#include "app/shell/dialogs/native_dialogs.h"
#include "app/shell/style/style.h"
#include "app/shell/window/window_ui.h"
#include "app/shell/window/windows.h"
#include "app/shell/workspace/workspace.h"
#include "app/document/precheck/policy.h"
#include "app/view/page_view/central.h"
#include "app/view/page_view/gui_textures.h"
#include "app/view/page_view/view.h"
#include "platform/gui/access_bridge.h"
#include "platform/gui/gui.h"
#include "platform/pdf/parser.h"
#include "platform/os/speech.h"

namespace tirven::startup {

namespace {

using child_windows::apply_view_cursor;
using child_windows::outer_of;

namespace gui = platform::gui;
namespace a11y = app_a11y;

constexpr int kWidth = 1280;
constexpr int kHeight = 860;
constexpr int kMinWidth = 640;
constexpr int kMinHeight = 420;

void print_error(const std::string& message) {
  std::fputs(("error: " + message + "\n").c_str(), stderr);
  std::fflush(stderr);
}

// The frame clock and repaints for the application. Repaints go through the Waker, which
// stays harmless after the window layer is gone: a job thread may still finish and ask for a
// frame while the process winds down.
class Clock final : public gui::FrameServices {
 public:
  explicit Clock(gui::Gui& g) : gui_(&g), waker_(g.waker()) {}
  void request_repaint() override { waker_.request(); }
  void request_repaint_after(std::chrono::milliseconds delay) override {
    waker_.request_after(delay);
  }
  double input_time() override { return gui_ ? gui_->input_time() : last_time_; }
  bool focused() override { return gui_ && gui_->focused(); }
  void request_attention() override {
    if (gui_) gui_->request_attention();
  }
  // Called on the UI thread before the window layer ends.
  void detach() {
    if (gui_) last_time_ = gui_->input_time();
    gui_ = nullptr;
  }

 private:
  gui::Gui* gui_;
  gui::Waker waker_;
  double last_time_ = 0;
};

// The main OS window as the application frame and the automation harness see it.
class MainWindow final : public frame::WindowHost, public automation::Host {
 public:
  MainWindow(gui::Gui& g, gui::Window& window, std::shared_ptr<a11y::A11yState> a11y_state,
             style::FontLoader& fonts)
      : gui_(&g), window_(&window), a11y_(std::move(a11y_state)), fonts_(&fonts) {}

  void attach(app::QuorselApp& app) { app_ = &app; }
  void attach(child_windows::ChildLayer& children) { children_ = &children; }
  bool quit_requested() const { return quit_; }
  // Called before each frame: a quit asked for by a command becomes that frame's close request.
  void begin_frame() { close_now_ = std::exchange(close_next_, false); }
  // The points one wheel step scrolls, as ImGui 1.86 computes it for a window of this height.
  void update_wheel_unit() {
    const float unit = std::min(5.0f * ImGui::GetFontSize(), 0.67f * ImGui::GetIO().DisplaySize.y);
    if (unit > 0) wheel_unit_ = unit;
  }

  // frame::WindowHost
  void set_title(const std::string& title) override { window_->set_title(title); }
  bool close_requested() override { return window_->close_requested() || close_now_; }
  void close_window() override {
    quit_ = true;
    gui_->request_repaint();
  }
  std::vector<std::filesystem::path> dropped_files() override {
    std::vector<std::filesystem::path> paths;
    for (const auto& p : window_->dropped_files()) paths.emplace_back(p);
    return paths;
  }
  void rebuild_fonts(bool modern) override { fonts_->request(modern); }
  std::optional<geom::Rect> outer() override { return outer_of(*window_); }
  void set_fullscreen(bool on) override { window_->set_fullscreen(on); }

  // commands::Windows
  void request_quit() override {
    // A close request like the system's: the frame's close interception decides.
    close_next_ = true;
    gui_->request_repaint();
  }

  // automation::Host
  void request_frame() override { gui_->request_repaint(); }
  bool fonts_pending() override { return fonts_->pending(); }
  void inject(const automation::InputBatch& batch) override {
    window_->inject(automation::to_raw_events(batch, wheel_unit_));
  }
  void screenshot(const std::filesystem::path& path, automation::ScreenshotCallback done) override {
    window_->request_screenshot([path, done = std::move(done)](const gui::Image& image) {
      if (image.width <= 0 || image.height <= 0) {
        done(std::unexpected(std::string("the window has no pixels")));
        return;
      }
      if (auto written = gui::write_png(path, image); !written) {
        done(std::unexpected(written.error()));
        return;
      }
      done(automation::ShotSize{static_cast<std::uint32_t>(image.width),
                                static_cast<std::uint32_t>(image.height)});
    });
    gui_->request_repaint();
  }
  void request_accessibility_dump(const std::filesystem::path& path) override {
    if (auto* plugin = a11y::A11yPlugin::of(window_->context())) plugin->set_building(true);
    a11y::request_dump(*a11y_, path);
    gui_->request_repaint();
  }
  bool request_accessibility_rects(const std::filesystem::path& path) override {
    if (auto* plugin = a11y::A11yPlugin::of(window_->context())) plugin->set_building(true);
    a11y::request_dump(*a11y_, path, 0, true);
    gui_->request_repaint();
    return true;
  }
  std::optional<std::vector<std::string>> window_labels() override {
    const a11y::Tree* t = tree();
    return t ? std::optional(a11y::window_labels(*t)) : std::nullopt;
  }
  std::optional<automation::LabelledWidget> labelled_widget(std::string_view label) override {
    const a11y::Tree* t = tree();
    if (!t) return std::nullopt;
    const a11y::Node* node = a11y::first_labelled(*t, label);
    if (!node) return std::nullopt;
    const auto part = a11y::clickable_part(*node);
    const ImVec2 lo = part ? part->first : node->min, hi = part ? part->second : node->max;
    // What pads a list row into its neighbours' room may be clipped away.
    const ImVec2 inner_lo = node->min + node->pad, inner_hi = node->max - node->pad;
    const bool whole = inner_lo.x >= node->clip_min.x - 1.5f && inner_lo.y >= node->clip_min.y - 1.5f &&
                       inner_hi.x <= node->clip_max.x + 1.5f && inner_hi.y <= node->clip_max.y + 1.5f;
    return automation::LabelledWidget{automation::Pos{(lo.x + hi.x) / 2, (lo.y + hi.y) / 2}, part.has_value(), whole};
  }
  std::optional<std::vector<std::string>> cut_controls(std::string_view window) override {
    const a11y::Tree* t = tree();
    return t ? a11y::cut_controls(*t, window) : std::nullopt;
  }
  std::optional<std::vector<std::string>> unnamed_controls(std::string_view window) override {
    const a11y::Tree* t = tree();
    return t ? a11y::unnamed_controls(*t, window) : std::nullopt;
  }
  std::optional<std::vector<std::string>> misaligned_fields(std::string_view window) override {
    const a11y::Tree* t = tree();
    return t ? a11y::misaligned_fields(*t, window, ImGui::GetStyle().FramePadding.y) : std::nullopt;
  }
  std::optional<std::string> focused_control() override {
    const a11y::Tree* t = tree();
    const a11y::Node* n = t && t->focus != t->root ? t->find(t->focus) : nullptr;
    if (!n) return std::nullopt;
    return std::string(a11y::role_name(n->role)) + " \"" + n->label + "\"";
  }
  std::optional<bool> checked(std::string_view label) override {
    const a11y::Tree* t = tree();
    const a11y::Node* n = t ? a11y::first_labelled(*t, label) : nullptr;
    return n ? n->checked : std::nullopt;
  }
  void resize_window(int width, int height) override {
    window_->set_size(width, height);
    gui_->request_repaint();
  }
  bool scroll_to_label(std::string_view label) override {
    auto* plugin = a11y::A11yPlugin::of(window_->context());
    if (!plugin) return false;
    const a11y::Node* node = a11y::first_labelled(plugin->last_tree(), label);
    if (!node || !node->window) return false;
    ImGuiContext* previous = ImGui::GetCurrentContext();
    ImGui::SetCurrentContext(window_->context());
    ImGuiWindow* w = ImGui::FindWindowByID(node->window);
    // Only a window that can move its content brings the widget into view.
    bool can = false;
    for (const ImGuiWindow* up = w; up; up = (up->Flags & ImGuiWindowFlags_ChildWindow) ? up->ParentWindow : nullptr)
      can = can || up->ScrollMax.x > 0 || up->ScrollMax.y > 0;
    if (w && can) ImGui::ScrollToRect(w, ImRect(node->min, node->max));
    ImGui::SetCurrentContext(previous);
    gui_->request_repaint();
    return w && can;
  }
  std::optional<std::pair<automation::Pos, automation::Pos>> labelled_box(std::string_view label) override {
    const a11y::Tree* t = tree();
    const a11y::Node* node = t ? a11y::first_labelled(*t, label) : nullptr;
    if (!node) return std::nullopt;
    return std::pair{automation::Pos{node->min.x, node->min.y}, automation::Pos{node->max.x, node->max.y}};
  }
  // Between frames the application holds the main window; the child windows keep their tabs.
  std::vector<automation::WindowInfo> windows() override {
    std::vector<automation::WindowInfo> list(1);
    if (!app_) return list;
    for (const auto& t : app_->tabs) list[0].tab_titles.push_back(t.title);
    for (const auto& child : app_->windows.list) {
      auto& info = list.emplace_back();
      for (const auto& t : child.session.tabs) info.tab_titles.push_back(t.title);
    }
    return list;
  }
  void close_window(std::size_t index) override {
    if (!app_ || !children_ || index == 0 || index > app_->windows.list.size()) return;
    children_->ask_close(app_->windows.list[index - 1].number);
  }

 private:
  // The main window's tree of the last frame; asking switches tree building on, so a widget
  // missing now may be there after the next frame.
  const a11y::Tree* tree() {
    auto* plugin = a11y::A11yPlugin::of(window_->context());
    if (!plugin) return nullptr;
    plugin->set_building(true);
    gui_->request_repaint();
    return &plugin->last_tree();
  }

  gui::Gui* gui_;
  gui::Window* window_;
  std::shared_ptr<a11y::A11yState> a11y_;
  style::FontLoader* fonts_;
  app::QuorselApp* app_ = nullptr;
  child_windows::ChildLayer* children_ = nullptr;
  bool quit_ = false;
  bool close_next_ = false;
  bool close_now_ = false;
  float wheel_unit_ = 80.0f;
};

// Hands the windows' trees of the last frames to the desktop's accessibility service, and the
// presses and focus moves its readers asked for to their windows.
void publish_trees(gui::access::Bridge& bridge, const std::vector<gui::Window*>& windows, app::GuiToolkit& toolkit) {
  std::vector<gui::access::Window> published;
  for (gui::Window* window : windows) {
    auto* plugin = a11y::A11yPlugin::of(window->context());
    if (!plugin) continue;
    if (!plugin->wants_building()) {
      // The first frame that knows of a reader: the tree comes with the next.
      plugin->set_building(true);
      toolkit.request();
    }
    const a11y::Tree& tree = plugin->last_tree();
    if (tree.nodes.empty()) continue;
    const auto [x, y] = window->position();
    const a11y::DesktopPlace place{window->id(), window->title(), static_cast<float>(x), static_cast<float>(y),
                                   window->focused()};
    published.push_back(a11y::desktop_tree(tree, place));
  }
  bridge.update(published);
  for (const gui::access::Press& press : bridge.take_presses())
    for (gui::Window* window : windows)
      if (window->id() == press.window)
        if (auto* plugin = a11y::A11yPlugin::of(window->context())) {
          if (press.focus)
            plugin->grab_focus(static_cast<a11y::NodeId>(press.node));
          else
            plugin->press(static_cast<a11y::NodeId>(press.node));
          toolkit.request();
        }
}

}  // namespace

int run(std::vector<open_params::FileArg> files, std::optional<std::string> status) {
  const bool scripted = std::getenv("QUORSEL_SCRIPT") != nullptr;

  // Read before the window layer: the layout they choose decides the fonts, whose first atlas
  // is built on a thread of its own while the window system starts.
  prefs::Prefs loaded_prefs = prefs::Prefs::load();
  const bool modern = !workspace::classic(loaded_prefs.shell);
  style::EarlyFonts early_fonts(modern);

  gui::GuiOptions gui_options;
  // Scripts count frames, so their runs must not depend on how fast frames come.
  gui_options.fixed_step = scripted;
  auto created = gui::Gui::create(gui_options);
  if (!created) {
    print_error("the window could not be created: " + created.error());
    return 1;
  }
  // Destroyed last: late repaint requests from job threads land here.
  std::unique_ptr<Clock> clock = std::make_unique<Clock>(**created);
  std::unique_ptr<gui::Gui> g = std::move(*created);

  gui::WindowOptions window_options;
  window_options.title = std::string(frame::kAppName);
  window_options.app_id = "Tirven";
  window_options.width = kWidth;
  window_options.height = kHeight;
  window_options.min_width = kMinWidth;
  window_options.min_height = kMinHeight;
  auto opened = g->open_window(window_options);
  if (!opened) {
    print_error("the window could not be created: " + opened.error());
    return 1;
  }
  gui::Window& window = **opened;
  // Page 1 of a file checked since the process started may come before its tab.
  app::early_open::set_waker([waker = g->waker()]() mutable { waker.request(); });

  app::GuiToolkit toolkit(*clock);
  auto a11y_state = std::make_shared<a11y::A11yState>();
  a11y::A11yPlugin::install(window.context(), a11y_state, true, &toolkit);
  // Screen readers: the window's tree goes to the desktop's accessibility service once one is
  // found, which is looked for off this thread; requests are answered between frames.
  std::unique_ptr<gui::access::Bridge> desktop_access = gui::access::Bridge::start(
      std::string(frame::kAppName),
      {.wake = [waker = g->waker()] { waker.nudge(); }, .frame = [gp = g.get()] { gp->request_repaint(); }});
  g->set_idle_work([&desktop_access] { desktop_access->pump(); });

  // Goes before the window layer: its font thread must have ended by then.
  auto fonts = std::make_unique<style::FontLoader>(*g);
  {
    // The look's sizes and colours belong to the window's context; the fonts to the shared
    // atlas, which the window layer rebuilds and uploads at once outside a frame.
    ImGuiContext* previous = ImGui::GetCurrentContext();
    ImGui::SetCurrentContext(window.context());
    style::install(nullptr, modern);
    fonts->request(modern, &early_fonts);
    ImGui::SetCurrentContext(previous);
  }

  // Scripts must never wait on a dialog nobody can answer.
  std::unique_ptr<app::MessageBoxes> boxes;
  app::FileDialogs* panels = nullptr;
  app::ScriptedDialogs* script_panels = nullptr;
  if (scripted) {
    auto scripted_dialogs = std::make_unique<app::ScriptedDialogs>();
    panels = scripted_dialogs.get();
    script_panels = scripted_dialogs.get();
    boxes = std::move(scripted_dialogs);
  } else {
    auto zenity = std::make_unique<app::ZenityDialogs>();
    panels = zenity.get();
    boxes = std::move(zenity);
  }

  MainWindow host(*g, window, a11y_state, *fonts);
  // Outlives the application, whose render pool frees its textures through it, and goes
  // before the window layer, whose GL textures it keeps for reuse.
  auto textures = std::make_unique<app::GuiTextures>(*g);
  {
    app::QuorselApp app(toolkit, *boxes, *panels);
    app.render_pool = std::make_unique<render_pool::RenderPool>(*textures, toolkit);
    host.attach(app);
    app.prefs = std::move(loaded_prefs);
    app.remembered_views = prefs::RememberedViews::load();
    app.store_prefs = [](const prefs::Prefs& p) { return p.save(); };
    app.store_views = [](const prefs::RememberedViews& v) { return v.save(); };
    app.safety.locate = safety::recovery_folder;
    export_cmd::install(app);
    js_host::ScriptHost scripts(app);
    app.js_host = &scripts;
    std::optional<automation::Automation> harness = automation::Automation::from_env();
    // What the administrator turned off holds from the first file on.
    app.policy = policy::Policy::load();
    ext::enforce_policy(app);
    // A script run plays no sound; it keeps the texts for the script to check.
    if (scripted)
      app.read_aloud.speaker = std::make_shared<readaloud::RecordingSpeaker>(platform::os::speech_program());
    if (scripted) {
      // A script run starts no desktop application; it notes what it would have opened, for
      // the script to check.
      auto recorder = std::make_shared<automation::RecordingOpener>();
      app.open_with_system = [recorder](const std::filesystem::path& path) {
        std::fprintf(stderr, "tirven: script mode: not opening %s with the system\n", path.c_str());
        return recorder->open(path);
      };
      app.open_url = [recorder](const std::string& address) {
        std::fprintf(stderr, "tirven: script mode: not opening an address with the system\n");
        return recorder->open(std::filesystem::path(address));
      };
      if (harness) {
        harness->dialogs = script_panels;
        harness->opener = std::move(recorder);
      }
    }
    // Other processes reach this instance from here on; none when remote control is off.
    app.remote_server = remote::RemoteServer::start(toolkit);
    // Each file's parameters apply to its own tab, so only when the open left it active.
    for (auto& [path, params] : files) {
      app.open_path(path, {}, [params](app::QuorselApp& a, tab::Tab& t) {
        const tab::Tab* active = a.active_tab();
        if (active && active->id == t.id) a.apply_open_params(params);
      });
    }
    if (files.empty()) frame::restore_session(app);
    if (status) app.set_status(std::move(*status));
    open_queue::mac::install();

    app::WindowState state;
    state.central = app::central_area;
    state.tab_bar = chrome::tab_bar;
    state.status_bar = chrome::status_bar;
    state.side_pane_contents = [](app::QuorselApp& a) { panes::show(a); };
    // Job outputs that are not documents open with the same opener; failures are ignored.
    state.job_files.open = [&app](const std::filesystem::path& path) {
      if (app.open_with_system) (void)app.open_with_system(path);
    };

    child_windows::ChildLayer children(*g, app, toolkit, host, window, state, scripted);
    host.attach(children);

    // Documents let go of (by an edit, a closed tab, jobs and previews) are freed on the
    // engine's thread a few milliseconds at a time, between frames and before each: a document
    // of thousands of pages freed at once would hold one frame for hundreds of milliseconds.
    constexpr auto kFreeStep = std::chrono::milliseconds(4);
    platform::pdf::release_documents_in_steps(true);
    // A script's frames are judged by what this thread did in them, not by the machine's load.
    const auto frame_clock = automation::FrameClock::of_this_thread();
    bool starting = true;
    while (!host.quit_requested()) {
      const bool freeing = platform::pdf::released_documents_pending();
      if (!g->wait_for_frame(freeing ? std::chrono::milliseconds(0) : std::chrono::hours(1))) {
        if (freeing) (void)platform::pdf::free_released_documents(kFreeStep);
        continue;
      }
      const auto frame_start = harness ? frame_clock.mark() : automation::FrameMark{};
      (void)platform::pdf::free_released_documents(kFreeStep);
      if (harness) harness->raw_input(host);
      host.begin_frame();
      if (const auto focus = std::exchange(app.windows.focus_request, std::nullopt)) {
        if (*focus == 0)
          window.focus();
        else
          children.focus(*focus);
      }
      // The main window draws unless only a child window has something to draw; scripts
      // draw every window every frame.
      const bool main_due = scripted || app.windows.embedded || g->woken() || window.due() ||
                            host.close_requested() || !children.any_due();
      if (!main_due) {
        frame::ui_children_only(app, host, children);
      } else {
        g->draw(window, [&] {
          frame::ui(app, host, state, &children);
          apply_view_cursor(window);
          host.update_wheel_unit();
          if (harness) harness->step(host, app);
        });
      }
      if (desktop_access->exporting()) {
        std::vector<gui::Window*> shown = children.os_windows();
        shown.insert(shown.begin(), &window);
        publish_trees(*desktop_access, shown, toolkit);
      }
      // At start-up the ideographs wait for the pages of the files named to be drawn.
      starting = starting && app.pages_coming();
      fonts->poll(starting);
      if (harness) harness->frame_ended(frame_clock.since(frame_start), app);
    }
    g->set_idle_work(nullptr);
    // The tabs go with the application, freed at once from here on.
    platform::pdf::release_documents_in_steps(false);
    frame::save(app);
    app.on_exit();
  }
  // A file still being checked is not waited for.
  app::early_open::stop_all();
  // The tabs are gone, so their searches were told to stop; jobs were cancelled on exit. The
  // documents they let go of last are freed once they have stopped.
  if (!jobs::finish_at_exit(std::chrono::seconds(20)))
    print_error("background work still running at exit; ending without it");
  textures.reset();
  // Everything is saved and every job is over; the full fonts may still be building, which
  // takes up to a second and leaves nothing to keep: the process ends without them.
  if (fonts->building()) {
    std::fflush(nullptr);
    std::_Exit(0);
  }
  fonts.reset();
  clock->detach();
  g.reset();
  return 0;
}

}  // namespace tirven::startup
