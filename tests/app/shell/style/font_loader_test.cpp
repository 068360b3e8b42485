// The fonts in two steps under a real window layer (needs a display: xvfb-run).

#include <gtest/gtest.h>
#include <imgui.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>

#include "app/shell/style/font_loader.h"
#include "app/shell/style/style.h"
#include "platform/gui/gui.h"

namespace gui = tirven::platform::gui;
namespace style = tirven::style;

namespace {

bool has(style::TextStyle t, ImWchar c) {
  ImFont* f = style::font(t);
  return f && f->FindGlyphNoFallback(c) != nullptr;
}

// A window layer with one small window whose context is current; skips without a display.
struct FontRig {
  std::unique_ptr<gui::Gui> g;
  gui::Window* w = nullptr;
  std::string skipped;
  FontRig() {
    if (!std::getenv("DISPLAY")) {
      skipped = "no display";
      return;
    }
    auto created = gui::Gui::create({});
    if (!created) {
      skipped = created.error();
      return;
    }
    g = std::move(*created);
    gui::WindowOptions options;
    options.title = "fonts";
    options.width = 200;
    options.height = 120;
    auto opened = g->open_window(options);
    EXPECT_TRUE(opened) << opened.error();
    if (!opened) return;
    w = &**opened;
    ImGui::SetCurrentContext(w->context());
  }
};

// The first fonts have the interface's scripts but no ideographs; the full ones come later.
// A change of look while the first build runs must win over it: the modern full fonts never
// replace the classic ones asked for after them.
TEST(FontLoader, InterfaceScriptsFirstThenEverythingAndTheLastLookWins) {
  FontRig rig;
  if (!rig.skipped.empty()) GTEST_SKIP() << rig.skipped;
  ASSERT_NE(rig.w, nullptr);
  gui::Gui* g = rig.g.get();
  gui::Window& w = *rig.w;
  {
    style::FontLoader fonts(*g);
    fonts.request(true);
    EXPECT_TRUE(fonts.pending());
    ASSERT_NE(style::font(style::TextStyle::Body), nullptr);
    EXPECT_NE(style::font(style::TextStyle::Heading), style::font(style::TextStyle::Body)) << "the modern look";
    // Letters of three scripts and symbols of the interface's labels.
    for (ImWchar c : {ImWchar{'A'}, ImWchar{0x00E9}, ImWchar{0x03A9}, ImWchar{0x0416}, ImWchar{0x2026},
                      ImWchar{0x2022}, ImWchar{0x2192}, ImWchar{0x25BE}, ImWchar{0x2714}, ImWchar{0x26A0}})
      EXPECT_TRUE(has(style::TextStyle::Body, c)) << std::hex << c;
    EXPECT_FALSE(has(style::TextStyle::Body, 0x4E2D)) << "ideographs wait for the full fonts";
    EXPECT_TRUE(has(style::TextStyle::Body, 0xE86C)) << "the widgets' icons are drawn at body size";
    fonts.poll();  // the modern build starts

    // Asked for inside a frame, as a change of layout does.
    g->draw(w, [&] { fonts.request(false); });
    const auto start = std::chrono::steady_clock::now();
    while (fonts.pending() && std::chrono::steady_clock::now() - start < std::chrono::seconds(120)) {
      if (g->wait_for_frame(std::chrono::milliseconds(100))) {
        g->draw(w, [] { ImGui::TextUnformatted("\xe4\xb8\xad Ab"); });
        fonts.poll();
      }
    }
    ASSERT_FALSE(fonts.pending());
    ImGui::SetCurrentContext(w.context());
    EXPECT_EQ(ImGui::GetIO().Fonts, &g->fonts());
    EXPECT_EQ(style::font(style::TextStyle::Heading), style::font(style::TextStyle::Body)) << "the classic look";
    EXPECT_TRUE(has(style::TextStyle::Body, 0x4E2D));
    EXPECT_TRUE(has(style::TextStyle::Body, 0x0416));
    EXPECT_TRUE(has(style::TextStyle::Body, 0x2261)) << "whole blocks of symbols";
  }
  style::MODERN = true;
}

// A look's full fonts finished after another look was asked for are dropped, never shown.
TEST(FontLoader, FullFontsOfASupersededLookAreDropped) {
  FontRig rig;
  if (!rig.skipped.empty()) GTEST_SKIP() << rig.skipped;
  ASSERT_NE(rig.w, nullptr);
  gui::Gui* g = rig.g.get();
  gui::Window& w = *rig.w;
  std::atomic<int> modern_built{0};
  {
    style::FontLoader fonts(*g, [&](bool modern, style::FontCoverage coverage) {
      style::BuiltFonts built = style::build_fonts(modern, coverage);
      if (modern) ++modern_built;
      return built;
    });
    fonts.request(true);
    fonts.poll();
    const auto start = std::chrono::steady_clock::now();
    while (modern_built.load() == 0 && std::chrono::steady_clock::now() - start < std::chrono::seconds(120))
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ASSERT_EQ(modern_built.load(), 1);
    // The modern full fonts wait, built, for a poll that comes only after the classic look
    // was asked for.
    fonts.request(false);
    while (fonts.pending() && std::chrono::steady_clock::now() - start < std::chrono::seconds(120)) {
      if (g->wait_for_frame(std::chrono::milliseconds(100))) {
        g->draw(w, [] {});
        fonts.poll();
      }
    }
    ASSERT_FALSE(fonts.pending());
    ImGui::SetCurrentContext(w.context());
    EXPECT_EQ(style::font(style::TextStyle::Heading), style::font(style::TextStyle::Body)) << "the classic look";
    EXPECT_TRUE(has(style::TextStyle::Body, 0x4E2D));
  }
  style::MODERN = true;
}

// A held build does not start while held, starts at the first poll that no longer holds, and
// starts anyway once held for kHoldAtMost after the request.
TEST(FontLoader, AHeldBuildWaitsForThePagesButNotPastItsBound) {
  FontRig rig;
  if (!rig.skipped.empty()) GTEST_SKIP() << rig.skipped;
  ASSERT_NE(rig.w, nullptr);
  gui::Gui* g = rig.g.get();
  std::atomic<int> builds{0};
  {
    style::FontLoader fonts(*g, [&](bool modern, style::FontCoverage coverage) {
      ++builds;
      return style::build_fonts(modern, coverage);
    });
    const auto wait_for_build = [&](int count) {
      const auto start = std::chrono::steady_clock::now();
      while (builds.load() < count && std::chrono::steady_clock::now() - start < std::chrono::seconds(120))
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
      return builds.load();
    };
    fonts.request(true);
    const auto requested = std::chrono::steady_clock::now();
    fonts.poll(true);
    fonts.poll(true);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    if (std::chrono::steady_clock::now() - requested < style::FontLoader::kHoldAtMost) {
      EXPECT_EQ(builds.load(), 0) << "held";
    }
    fonts.poll(false);
    EXPECT_EQ(wait_for_build(1), 1) << "no longer held";

    fonts.request(false);
    std::this_thread::sleep_for(style::FontLoader::kHoldAtMost);
    fonts.poll(true);
    EXPECT_EQ(wait_for_build(2), 2) << "held past the bound";
    while (fonts.pending() && std::chrono::steady_clock::now() - requested < std::chrono::seconds(120)) {
      if (g->wait_for_frame(std::chrono::milliseconds(100))) {
        g->draw(*rig.w, [] {});
        fonts.poll(true);
      }
    }
    EXPECT_FALSE(fonts.pending());
  }
  style::MODERN = true;
}

}  // namespace
