// Real windows under Xvfb: input routing, screenshots, shared textures, wake-ups, the clock.

#include <dlfcn.h>
#include <gtest/gtest.h>
#include <imgui.h>
#include <png.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <memory>
#include <thread>
#include <vector>

#define GLFW_INCLUDE_NONE
#include <GLFW/glfw3.h>

#include "platform/gui/gui.h"

namespace gui = tirven::platform::gui;
using namespace std::chrono_literals;

namespace {

std::string start_error;

// A square texture of SIDE texels made during a frame of `w` (nearest filtering), or 0.
gui::TextureId texture_in_frame(gui::Gui& g, gui::Window& w, int side, const std::vector<std::uint8_t>& rgba) {
  gui::TextureId texture = 0;
  g.draw(w, [&] {
    auto made = g.create_texture(side, side, rgba.data(), gui::Filter::Nearest);
    EXPECT_TRUE(made.has_value()) << made.error();
    if (made) texture = *made;
  });
  return texture;
}

std::unique_ptr<gui::Gui> start_gui(bool fixed_step = false) {
  gui::GuiOptions options;
  options.fixed_step = fixed_step;
  // Xvfb resets itself when its last client disconnects and refuses connections meanwhile,
  // which the previous test (or test process) has just caused.
  for (int attempt = 0; attempt < 20; ++attempt) {
    auto created = gui::Gui::create(options);
    if (created) return std::move(*created);
    start_error = created.error();
    std::this_thread::sleep_for(50ms);
  }
  return nullptr;
}

#define START_GUI(var, ...)              \
  auto var = start_gui(__VA_ARGS__);     \
  if (!var) GTEST_SKIP() << start_error

gui::Window* open(gui::Gui& g, int x, int w = 300, int h = 200) {
  gui::WindowOptions options;
  options.title = "test";
  options.width = w;
  options.height = h;
  options.position = std::pair{x, 0};
  auto window = g.open_window(options);
  EXPECT_TRUE(window.has_value()) << (window ? "" : window.error());
  return window ? *window : nullptr;
}

// A full-window panel without decoration, so widget positions are predictable.
void begin_panel() {
  ImGui::SetNextWindowPos(ImVec2(0, 0));
  ImGui::SetNextWindowSize(ImGui::GetIO().DisplaySize);
  ImGui::Begin("panel", nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoSavedSettings);
}

struct FormState {
  char text[64] = {};
  int clicks = 0;
  bool focused_once = false;
  ImVec2 button_min, button_max;
};

void form_ui(FormState& s) {
  begin_panel();
  if (!s.focused_once) {
    ImGui::SetKeyboardFocusHere();
    s.focused_once = true;
  }
  ImGui::InputText("##text", s.text, sizeof s.text);
  if (ImGui::Button("Press", ImVec2(120, 40))) ++s.clicks;
  s.button_min = ImGui::GetItemRectMin();
  s.button_max = ImGui::GetItemRectMax();
  ImGui::End();
}

std::size_t count_pixels(const gui::Image& image, std::uint8_t r, std::uint8_t g, std::uint8_t b) {
  std::size_t n = 0;
  for (std::size_t i = 0; i + 3 < image.rgba.size(); i += 4)
    if (image.rgba[i] == r && image.rgba[i + 1] == g && image.rgba[i + 2] == b) ++n;
  return n;
}

gui::Image screenshot(gui::Gui& g, gui::Window& w, const std::function<void()>& ui) {
  gui::Image shot;
  w.request_screenshot([&](const gui::Image& image) { shot = image; });
  g.draw(w, ui);
  return shot;
}

TEST(Windows, InputInjectedIntoOneWindowReachesOnlyThatWindow) {
  START_GUI(g);
  gui::Window* w1 = open(*g, 0);
  gui::Window* w2 = open(*g, 350);
  ASSERT_TRUE(w1 && w2);
  EXPECT_NE(w1->context(), w2->context());
  FormState s1, s2;
  auto frame = [&] {
    g->draw(*w1, [&] { form_ui(s1); });
    g->draw(*w2, [&] { form_ui(s2); });
  };
  for (int i = 0; i < 3; ++i) frame();

  w2->inject({gui::TextTyped{"q"}});
  for (int i = 0; i < 3; ++i) frame();
  EXPECT_STREQ(s2.text, "q");
  EXPECT_STREQ(s1.text, "");

  const ImVec2 c((s2.button_min.x + s2.button_max.x) / 2, (s2.button_min.y + s2.button_max.y) / 2);
  w2->inject({gui::PointerMoved{c.x, c.y}, gui::ButtonChanged{0, true}, gui::ButtonChanged{0, false}});
  frame();
  // The release waits for the next frame, or the press would never count as a click.
  EXPECT_TRUE(w2->input_pending());
  EXPECT_EQ(s2.clicks, 0);
  frame();
  EXPECT_FALSE(w2->input_pending());
  for (int i = 0; i < 3; ++i) frame();
  EXPECT_EQ(s2.clicks, 1);
  EXPECT_EQ(s1.clicks, 0);
}

// The X server's test extension, loaded at run time so that the tests link no X library.
struct XTest {
  void* x11 = nullptr;
  void* xtst = nullptr;
  void* display = nullptr;
  void* (*open_display)(const char*) = nullptr;
  int (*close_display)(void*) = nullptr;
  unsigned char (*keysym_to_keycode)(void*, unsigned long) = nullptr;
  int (*flush)(void*) = nullptr;
  int (*key)(void*, unsigned int, int, unsigned long) = nullptr;
  int (*motion)(void*, int, int, int, unsigned long) = nullptr;
  int (*button)(void*, unsigned int, int, unsigned long) = nullptr;

  bool load() {
    x11 = dlopen("libX11.so.6", RTLD_NOW);
    xtst = dlopen("libXtst.so.6", RTLD_NOW);
    if (!x11 || !xtst) return false;
    open_display = reinterpret_cast<decltype(open_display)>(dlsym(x11, "XOpenDisplay"));
    close_display = reinterpret_cast<decltype(close_display)>(dlsym(x11, "XCloseDisplay"));
    keysym_to_keycode = reinterpret_cast<decltype(keysym_to_keycode)>(dlsym(x11, "XKeysymToKeycode"));
    flush = reinterpret_cast<decltype(flush)>(dlsym(x11, "XFlush"));
    key = reinterpret_cast<decltype(key)>(dlsym(xtst, "XTestFakeKeyEvent"));
    motion = reinterpret_cast<decltype(motion)>(dlsym(xtst, "XTestFakeMotionEvent"));
    button = reinterpret_cast<decltype(button)>(dlsym(xtst, "XTestFakeButtonEvent"));
    if (!open_display || !close_display || !keysym_to_keycode || !flush || !key || !motion || !button) return false;
    display = open_display(nullptr);
    return display != nullptr;
  }
  ~XTest() {
    if (display) close_display(display);
    if (xtst) dlclose(xtst);
    if (x11) dlclose(x11);
  }
};

TEST(Windows, RealInputReachesTheWindowItWasMeantFor) {
  START_GUI(g);
  XTest x;
  if (!x.load()) GTEST_SKIP() << "the X test extension is not available";
  gui::Window* w1 = open(*g, 0);
  gui::Window* w2 = open(*g, 350);
  ASSERT_TRUE(w1 && w2);
  FormState s1, s2;
  auto frames_until = [&](const std::function<bool()>& done) {
    const auto end = std::chrono::steady_clock::now() + 3s;
    while (!done() && std::chrono::steady_clock::now() < end) {
      g->wait_for_frame(20ms);
      g->draw(*w1, [&] { form_ui(s1); });
      g->draw(*w2, [&] { form_ui(s2); });
    }
  };
  w2->focus();
  int frames = 0;
  frames_until([&] { return ++frames > 10; });

  // Other test processes on the same display may take the focus or cover the window for a
  // moment (each new window is focused when shown), so a lost event is sent again; what
  // must never happen is an event reaching the other window of this process.
  const unsigned kc = x.keysym_to_keycode(x.display, 0x71);  // XK_q
  for (int attempt = 0; attempt < 5 && s2.text[0] == 0; ++attempt) {
    w2->focus();
    x.key(x.display, kc, 1, 0);
    x.key(x.display, kc, 0, 0);
    x.flush(x.display);
    frames_until([&] { return s2.text[0] != 0; });
  }
  EXPECT_STREQ(s2.text, "q");
  EXPECT_STREQ(s1.text, "");

  const auto [wx, wy] = w2->position();
  for (int attempt = 0; attempt < 5 && s2.clicks == 0; ++attempt) {
    glfwShowWindow(w2->native());  // raises it above windows of other processes
    frames = 0;
    frames_until([&] { return ++frames > 2; });
    x.motion(x.display, -1, wx + static_cast<int>((s2.button_min.x + s2.button_max.x) / 2),
             wy + static_cast<int>((s2.button_min.y + s2.button_max.y) / 2), 0);
    x.button(x.display, 1, 1, 0);
    x.button(x.display, 1, 0, 0);
    x.flush(x.display);
    frames_until([&] { return s2.clicks > 0; });
  }
  EXPECT_EQ(s2.clicks, 1);
  EXPECT_EQ(s1.clicks, 0);
}

// In script mode the script owns the pointer: a real click on the window does nothing, an
// injected one still clicks.
TEST(Windows, ScriptModeIgnoresTheRealPointer) {
  START_GUI(g, true);
  XTest x;
  if (!x.load()) GTEST_SKIP() << "the X test extension is not available";
  gui::Window* w = open(*g, 0);
  ASSERT_TRUE(w);
  FormState s;
  auto frames = [&](int n) {
    for (int i = 0; i < n; ++i) {
      g->wait_for_frame(20ms);
      g->draw(*w, [&] { form_ui(s); });
    }
  };
  frames(5);
  const auto [wx, wy] = w->position();
  const int cx = static_cast<int>((s.button_min.x + s.button_max.x) / 2);
  const int cy = static_cast<int>((s.button_min.y + s.button_max.y) / 2);
  glfwShowWindow(w->native());
  frames(2);
  x.motion(x.display, -1, wx + cx, wy + cy, 0);
  x.button(x.display, 1, 1, 0);
  x.button(x.display, 1, 0, 0);
  x.flush(x.display);
  frames(30);
  EXPECT_EQ(s.clicks, 0);

  w->inject({gui::PointerMoved{static_cast<float>(cx), static_cast<float>(cy)}, gui::ButtonChanged{0, true},
             gui::ButtonChanged{0, false}});
  frames(5);
  EXPECT_EQ(s.clicks, 1);
}

bool read_png(const std::filesystem::path& path, gui::Image& out) {
  png_image png{};
  png.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&png, path.c_str())) return false;
  png.format = PNG_FORMAT_RGBA;
  out.width = static_cast<int>(png.width);
  out.height = static_cast<int>(png.height);
  out.rgba.resize(PNG_IMAGE_SIZE(png));
  return png_image_finish_read(&png, nullptr, out.rgba.data(), 0, nullptr) != 0;
}

TEST(Windows, ScreenshotHoldsTheDrawnPixelsAtWindowSize) {
  START_GUI(g);
  gui::Window* w = open(*g, 0, 200, 150);
  ASSERT_TRUE(w);
  auto ui = [] {
    ImDrawList* dl = ImGui::GetBackgroundDrawList();
    dl->AddRectFilled(ImVec2(0, 0), ImVec2(200, 150), IM_COL32(0, 0, 0, 255));
    dl->AddRectFilled(ImVec2(20, 30), ImVec2(120, 90), IM_COL32(255, 0, 0, 255));
  };
  for (int i = 0; i < 2; ++i) g->draw(*w, ui);
  const gui::Image shot = screenshot(*g, *w, ui);
  ASSERT_EQ(shot.width, 200);
  ASSERT_EQ(shot.height, 150);
  EXPECT_EQ(count_pixels(shot, 255, 0, 0), 100u * 60u);
  EXPECT_EQ(count_pixels(shot, 0, 0, 0), 200u * 150u - 100u * 60u);
  // Rows run top to bottom: the rectangle's top-left pixel is red, the one above it black.
  auto at = [&](int x, int y) { return &shot.rgba[static_cast<std::size_t>((y * shot.width + x) * 4)]; };
  EXPECT_EQ(at(20, 30)[0], 255);
  EXPECT_EQ(at(20, 29)[0], 0);
  for (std::size_t i = 3; i < shot.rgba.size(); i += 4) ASSERT_EQ(shot.rgba[i], 255);

  const auto path = std::filesystem::temp_directory_path() / ("tirven-shot-" + std::to_string(getpid()) + ".png");
  ASSERT_TRUE(gui::write_png(path, shot).has_value());
  gui::Image back;
  ASSERT_TRUE(read_png(path, back));
  std::filesystem::remove(path);
  EXPECT_EQ(back.width, 200);
  EXPECT_EQ(back.height, 150);
  EXPECT_EQ(back.rgba, shot.rgba);

  EXPECT_FALSE(gui::write_png("/nonexistent-dir/x.png", shot).has_value());
}

TEST(Windows, TexturesAndFontsOutliveTheWindowThatMadeThem) {
  START_GUI(g);
  gui::Window* w1 = open(*g, 0, 200, 200);
  gui::Window* w2 = open(*g, 250, 200, 200);
  ASSERT_TRUE(w1 && w2);

  // A 64² checker of 8-pixel cells, magenta and green.
  std::vector<std::uint8_t> checker(64 * 64 * 4);
  for (int y = 0; y < 64; ++y)
    for (int x = 0; x < 64; ++x) {
      std::uint8_t* p = &checker[static_cast<std::size_t>((y * 64 + x) * 4)];
      const bool magenta = ((x / 8) + (y / 8)) % 2 == 0;
      p[0] = magenta ? 255 : 0;
      p[1] = magenta ? 0 : 255;
      p[2] = magenta ? 255 : 0;
      p[3] = 255;
    }
  const gui::TextureId texture = texture_in_frame(*g, *w1, 64, checker);
  ASSERT_NE(texture, 0u);

  auto ui2 = [&] {
    ImDrawList* dl = ImGui::GetBackgroundDrawList();
    dl->AddRectFilled(ImVec2(0, 0), ImVec2(200, 200), IM_COL32(0, 0, 0, 255));
    dl->AddImage(gui::Gui::im_texture(texture), ImVec2(10, 10), ImVec2(138, 138));
    dl->AddText(ImVec2(10, 160), IM_COL32(255, 255, 255, 255), "Hello, windows");
  };
  auto check = [&](const char* when) {
    g->draw(*w2, ui2);
    const gui::Image shot = screenshot(*g, *w2, ui2);
    EXPECT_EQ(count_pixels(shot, 255, 0, 255), 8192u) << when;
    EXPECT_EQ(count_pixels(shot, 0, 255, 0), 8192u) << when;
    EXPECT_GT(count_pixels(shot, 255, 255, 255), 20u) << when << ": the text needs the shared font texture";
  };
  check("with both windows");

  g->close_window(w1);
  EXPECT_EQ(g->windows().size(), 1u);
  check("after the first window closed");

  // An update in place shows in the next frame: the whole texture green.
  std::vector<std::uint8_t> green(64 * 64 * 4);
  for (std::size_t i = 0; i < green.size(); i += 4) green[i + 1] = green[i + 3] = 255;
  ASSERT_TRUE(g->update_texture(texture, 0, 0, 64, 64, green.data()).has_value());
  EXPECT_FALSE(g->update_texture(texture, 1, 0, 64, 64, green.data()).has_value());
  const gui::Image shot = screenshot(*g, *w2, ui2);
  EXPECT_EQ(count_pixels(shot, 0, 255, 0), 128u * 128u);
  g->delete_texture(texture);
  EXPECT_FALSE(g->update_texture(texture, 0, 0, 1, 1, green.data()).has_value());
}

// The first window's context holds the textures alone until another context joins: closing
// that window, with none other open, must not take the textures and the fonts along.
TEST(Windows, TexturesAndFontsOutliveTheOnlyWindow) {
  START_GUI(g);
  gui::Window* w1 = open(*g, 0, 200, 200);
  ASSERT_TRUE(w1);
  const std::vector<std::uint8_t> magenta = [] {
    std::vector<std::uint8_t> p(32 * 32 * 4);
    for (std::size_t i = 0; i < p.size(); i += 4) p[i] = p[i + 2] = p[i + 3] = 255;
    return p;
  }();
  const gui::TextureId texture = texture_in_frame(*g, *w1, 32, magenta);
  ASSERT_NE(texture, 0u);
  g->close_window(w1);
  EXPECT_TRUE(g->windows().empty());

  gui::Window* w2 = open(*g, 250, 200, 200);
  ASSERT_TRUE(w2);
  auto ui = [&] {
    ImDrawList* dl = ImGui::GetBackgroundDrawList();
    dl->AddRectFilled(ImVec2(0, 0), ImVec2(200, 200), IM_COL32(0, 0, 0, 255));
    dl->AddImage(gui::Gui::im_texture(texture), ImVec2(10, 10), ImVec2(74, 74));
    dl->AddText(ImVec2(10, 160), IM_COL32(255, 255, 255, 255), "Hello, windows");
  };
  g->draw(*w2, ui);
  const gui::Image shot = screenshot(*g, *w2, ui);
  EXPECT_EQ(count_pixels(shot, 255, 0, 255), 64u * 64u);
  EXPECT_GT(count_pixels(shot, 255, 255, 255), 20u) << "the text needs the shared font texture";
  // A texture made while no window is open belongs to the same group.
  g->close_window(w2);
  auto later = g->create_texture(16, 16, magenta.data());
  ASSERT_TRUE(later.has_value()) << later.error();
  gui::Window* w3 = open(*g, 0, 200, 200);
  ASSERT_TRUE(w3);
  auto ui3 = [&] {
    ImDrawList* dl = ImGui::GetBackgroundDrawList();
    dl->AddRectFilled(ImVec2(0, 0), ImVec2(200, 200), IM_COL32(0, 0, 0, 255));
    dl->AddImage(gui::Gui::im_texture(*later), ImVec2(0, 0), ImVec2(16, 16));
    dl->AddImage(gui::Gui::im_texture(texture), ImVec2(100, 100), ImVec2(132, 132));
  };
  g->draw(*w3, ui3);
  EXPECT_EQ(count_pixels(screenshot(*g, *w3, ui3), 255, 0, 255), 16u * 16u + 32u * 32u);
}

// No window here: windows of other test processes on the same display would send this
// process's windows real events (exposure, pointer crossing), which rightly ask for frames.
TEST(Windows, RepaintRequestsWakeTheWaitingLoop) {
  START_GUI(g);
  using Clock = std::chrono::steady_clock;

  auto t0 = Clock::now();
  EXPECT_FALSE(g->wait_for_frame(100ms)) << "nothing was requested";
  EXPECT_GE(Clock::now() - t0, 95ms);

  // A request made before the wait is not lost.
  g->waker().request();
  t0 = Clock::now();
  EXPECT_TRUE(g->wait_for_frame(5s));
  EXPECT_LT(Clock::now() - t0, 1s);
  EXPECT_FALSE(g->wait_for_frame(0ms)) << "one request, one frame";

  std::thread worker([w = g->waker()] {
    std::this_thread::sleep_for(100ms);
    w.request();
  });
  t0 = Clock::now();
  EXPECT_TRUE(g->wait_for_frame(5s));
  const auto woke = Clock::now() - t0;
  worker.join();
  EXPECT_GE(woke, 90ms);
  EXPECT_LT(woke, 3s);

  g->request_repaint_after(150ms);
  g->request_repaint_after(5000ms);  // a later deadline does not delay the earlier one
  t0 = Clock::now();
  EXPECT_TRUE(g->wait_for_frame(5s));
  EXPECT_GE(Clock::now() - t0, 140ms);
  EXPECT_LT(Clock::now() - t0, 3s);
}

TEST(Windows, OneGuiAtATimeAndWakersOutliveIt) {
  gui::Waker* kept = nullptr;
  {
    START_GUI(g);
    EXPECT_FALSE(gui::Gui::create(gui::GuiOptions{}).has_value()) << "GLFW is process-wide";
    kept = new gui::Waker(g->waker());
  }
  kept->request();
  kept->request_after(10ms);
  delete kept;
}

TEST(Windows, FixedStepFramesLastExactlyOneSixtieth) {
  START_GUI(g, true);
  gui::Window* w = open(*g, 0);
  ASSERT_TRUE(w);
  std::vector<float> steps;
  std::vector<double> times, imgui_times;
  bool blink = true;
  for (int i = 0; i < 5; ++i) {
    g->draw(*w, [&] {
      steps.push_back(ImGui::GetIO().DeltaTime);
      blink = ImGui::GetIO().ConfigInputTextCursorBlink;
      times.push_back(g->input_time());
      imgui_times.push_back(ImGui::GetTime());
    });
    std::this_thread::sleep_for(20ms);
  }
  EXPECT_FALSE(blink);
  for (float s : steps) EXPECT_EQ(s, 1.0f / 60.0f);
  for (std::size_t i = 1; i < times.size(); ++i) {
    EXPECT_NEAR(times[i] - times[i - 1], 1.0 / 60.0, 1e-12);
    EXPECT_EQ(imgui_times[i] - imgui_times[i - 1], static_cast<double>(1.0f / 60.0f));
  }
}

TEST(Windows, NestedDrawRestoresTheOuterWindowsContexts) {
  START_GUI(g);
  gui::Window* w1 = open(*g, 0);
  gui::Window* w2 = open(*g, 350);
  ASSERT_TRUE(w1 && w2);
  ImGuiContext* inner = nullptr;
  ImGuiContext* after = nullptr;
  g->draw(*w1, [&] {
    begin_panel();
    ImGui::TextUnformatted("outer");
    g->draw(*w2, [&] {
      inner = ImGui::GetCurrentContext();
      begin_panel();
      ImGui::End();
    });
    after = ImGui::GetCurrentContext();
    ImGui::End();
  });
  EXPECT_EQ(inner, w2->context());
  EXPECT_EQ(after, w1->context());
}

TEST(Windows, WidgetsShareTheDesktopClipboard) {
  START_GUI(g);
  gui::Window* w1 = open(*g, 0);
  gui::Window* w2 = open(*g, 350);
  ASSERT_TRUE(w1 && w2);
  g->draw(*w1, [] { ImGui::SetClipboardText("from window one"); });
  EXPECT_EQ(g->clipboard_text(), "from window one");
  g->set_clipboard_text("from the application");
  std::string seen;
  g->draw(*w2, [&] { seen = ImGui::GetClipboardText(); });
  EXPECT_EQ(seen, "from the application");
}

}  // namespace

namespace {

TEST(Windows, FontRebuildWaitsForTheFrameToEnd) {
  START_GUI(g);
  gui::Window* w = open(*g, 0, 200, 100);
  ASSERT_TRUE(w);
  auto bigger = [](ImFontAtlas& atlas) {
    ImFontConfig config;
    config.SizePixels = 26;
    atlas.AddFontDefault(&config);
  };
  float during = 0, after = 0;
  g->draw(*w, [&] {
    g->rebuild_fonts(bigger);
    during = ImGui::GetFontSize();
  });
  auto ui = [&] {
    after = ImGui::GetFontSize();
    ImDrawList* dl = ImGui::GetBackgroundDrawList();
    dl->AddRectFilled(ImVec2(0, 0), ImVec2(200, 100), IM_COL32(0, 0, 0, 255));
    dl->AddText(ImVec2(5, 5), IM_COL32(255, 255, 255, 255), "Rebuilt");
  };
  g->draw(*w, ui);
  EXPECT_EQ(during, 13.0f);
  EXPECT_EQ(after, 26.0f);
  const gui::Image shot = screenshot(*g, *w, ui);
  EXPECT_GT(count_pixels(shot, 255, 255, 255), 40u) << "the rebuilt atlas was uploaded";
}

}  // namespace

// An atlas built elsewhere replaces the shared one between frames, and of it and a rebuild
// asked for in the same frame the later one wins.
TEST(Windows, AReplacedAtlasIsUsedFromTheNextFrameAndTheLaterFontChangeWins) {
  START_GUI(g);
  gui::Window* w = open(*g, 0, 200, 100);
  ASSERT_TRUE(w);
  auto built = [](float size) {
    auto atlas = std::make_unique<ImFontAtlas>();
    ImFontConfig config;
    config.SizePixels = size;
    atlas->AddFontDefault(&config);
    atlas->Build();
    return atlas;
  };
  auto rebuild_30 = [](ImFontAtlas& atlas) {
    ImFontConfig config;
    config.SizePixels = 30;
    atlas.AddFontDefault(&config);
  };
  struct Row {
    bool replace_last;
    float size;
    int adopted;
  };
  for (const Row row : {Row{true, 40, 1}, Row{false, 30, 0}}) {
    int adopted = 0;
    float during = 0, after = 0;
    g->draw(*w, [&] {
      if (row.replace_last) g->rebuild_fonts(rebuild_30);
      g->replace_fonts(built(40), [&] { ++adopted; });
      if (!row.replace_last) g->rebuild_fonts(rebuild_30);
      during = ImGui::GetFontSize();
    });
    EXPECT_EQ(adopted, 0) << "not inside the frame";
    auto ui = [&] {
      after = ImGui::GetFontSize();
      ImDrawList* dl = ImGui::GetBackgroundDrawList();
      dl->AddRectFilled(ImVec2(0, 0), ImVec2(200, 100), IM_COL32(0, 0, 0, 255));
      dl->AddText(ImVec2(5, 5), IM_COL32(255, 255, 255, 255), "Replaced");
    };
    g->draw(*w, ui);
    EXPECT_NE(during, row.size);
    EXPECT_EQ(after, row.size) << row.replace_last;
    EXPECT_EQ(adopted, row.adopted) << row.replace_last;
    ImGui::SetCurrentContext(w->context());
    EXPECT_EQ(ImGui::GetIO().Fonts, &g->fonts());
    ImGui::SetCurrentContext(nullptr);
    const gui::Image shot = screenshot(*g, *w, ui);
    EXPECT_GT(count_pixels(shot, 255, 255, 255), 40u) << "the new atlas was uploaded";
  }
  // A window opened after the replacement draws with it too.
  gui::Window* later = open(*g, 250, 200, 100);
  ASSERT_TRUE(later);
  float size = 0;
  g->draw(*later, [&] { size = ImGui::GetFontSize(); });
  EXPECT_EQ(size, 30.0f);
}

TEST(Windows, AFrameThatDrawsThePixelsOnScreenIsNotPresentedAgain) {
  START_GUI(g, true);
  gui::Window* w = open(*g, 0, 120, 80);
  ASSERT_TRUE(w);
  ImU32 colour = IM_COL32(255, 0, 0, 255);
  bool callback = false;
  auto ui = [&] {
    ImDrawList* dl = ImGui::GetBackgroundDrawList();
    dl->AddRectFilled(ImVec2(0, 0), ImVec2(120, 80), colour);
    if (callback) dl->AddCallback([](const ImDrawList*, const ImDrawCmd*) {}, nullptr);
  };
  std::vector<std::uint8_t> blue(4 * 4 * 4);
  for (std::size_t i = 0; i < blue.size(); i += 4) blue[i + 2] = blue[i + 3] = 255;
  auto texture = g->create_texture(4, 4, blue.data());
  ASSERT_TRUE(texture.has_value());
  bool image = false;
  auto with_image = [&] {
    ui();
    if (image) ImGui::GetBackgroundDrawList()->AddImage(gui::Gui::im_texture(*texture), ImVec2(0, 0), ImVec2(120, 80));
  };

  // Each row: what changes before the frame, and whether that frame reaches the screen.
  struct Case {
    const char* what;
    std::function<void()> change;
    bool presented;
  };
  const std::vector<Case> cases = {
      {"the first frame", [] {}, true},
      {"the same lists again", [] {}, false},
      {"another colour", [&] { colour = IM_COL32(0, 255, 0, 255); }, true},
      {"unchanged after the change", [] {}, false},
      {"an image added", [&] { image = true; }, true},
      {"new texels under the same lists",
       [&] { ASSERT_TRUE(g->update_texture(*texture, 0, 0, 4, 4, blue.data()).has_value()); }, true},
      {"nothing new", [] {}, false},
      {"a draw callback, whose output the lists do not show", [&] { callback = true; }, true},
      {"the callback again", [] {}, true},
  };
  for (const Case& c : cases) {
    c.change();
    const std::uint64_t before = w->frames_presented();
    g->draw(*w, with_image);
    EXPECT_EQ(w->frames_presented() - before, c.presented ? 1u : 0u) << c.what;
  }

  // A screenshot always draws, and shows the current frame after skipped ones.
  callback = image = false;
  g->draw(*w, with_image);
  g->draw(*w, with_image);
  const gui::Image shot = screenshot(*g, *w, with_image);
  EXPECT_EQ(count_pixels(shot, 0, 255, 0), 120u * 80u);
  g->delete_texture(*texture);
}

namespace {

// The focus the application sees follows the focus events its frames applied, window by window.
TEST(Windows, FocusFollowsTheAppliedFocusEvents) {
  START_GUI(g, true);
  gui::Window* w1 = open(*g, 0);
  gui::Window* w2 = open(*g, 350);
  ASSERT_TRUE(w1 && w2);
  FormState s1, s2;
  const auto frame = [&] {
    g->draw(*w1, [&] { form_ui(s1); });
    g->draw(*w2, [&] { form_ui(s2); });
  };
  frame();
  w1->inject({gui::FocusChanged{false}});
  w2->inject({gui::FocusChanged{false}});
  frame();
  EXPECT_FALSE(w1->focused());
  EXPECT_FALSE(w2->focused());
  EXPECT_FALSE(g->focused());
  w2->inject({gui::FocusChanged{true}});
  EXPECT_FALSE(g->focused()) << "an event counts once a frame applied it";
  frame();
  EXPECT_FALSE(w1->focused());
  EXPECT_TRUE(w2->focused());
  EXPECT_TRUE(g->focused()) << "any window of the application holding the focus counts";
  // Several changes in one batch: the last one holds.
  w1->inject({gui::FocusChanged{true}, gui::FocusChanged{false}, gui::FocusChanged{true}});
  frame();
  EXPECT_TRUE(w1->focused());
  g->request_attention();  // the window system takes it without an error
  g->close_window(w1);
  g->close_window(w2);
  frame();
  EXPECT_FALSE(g->focused()) << "closed windows hold no focus";
}

}  // namespace
