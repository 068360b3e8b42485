// The fonts in two steps under a real window layer (needs a display: xvfb-run).

#include <gtest/gtest.h>
#include <imgui.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "app/shell/style/font_loader.h"
#include "app/shell/style/glyph_watch.h"
#include "app/shell/style/style.h"
#include "platform/gui/glyph_slots.h"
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

// What an atlas draws with: every glyph of every font (where and how big), and its pixels
// while it still has them.
void expect_same_atlas(ImFontAtlas& a, ImFontAtlas& b, bool pixels) {
  ASSERT_EQ(a.TexWidth, b.TexWidth);
  ASSERT_EQ(a.TexHeight, b.TexHeight);
  if (pixels) {
    ASSERT_NE(a.TexPixelsAlpha8, nullptr);
    ASSERT_NE(b.TexPixelsAlpha8, nullptr);
    EXPECT_EQ(std::memcmp(a.TexPixelsAlpha8, b.TexPixelsAlpha8, static_cast<std::size_t>(a.TexWidth * a.TexHeight)), 0);
  }
  ASSERT_EQ(a.Fonts.Size, b.Fonts.Size);
  for (int i = 0; i < a.Fonts.Size; ++i) {
    const ImFont& fa = *a.Fonts[i];
    const ImFont& fb = *b.Fonts[i];
    EXPECT_EQ(fa.FontSize, fb.FontSize) << "font " << i;
    ASSERT_EQ(fa.Glyphs.Size, fb.Glyphs.Size) << "font " << i;
    for (int g = 0; g < fa.Glyphs.Size; ++g) {
      const ImFontGlyph& ga = fa.Glyphs[g];
      const ImFontGlyph& gb = fb.Glyphs[g];
      EXPECT_TRUE(ga.Codepoint == gb.Codepoint && ga.AdvanceX == gb.AdvanceX && ga.X0 == gb.X0 && ga.Y0 == gb.Y0 &&
                  ga.X1 == gb.X1 && ga.Y1 == gb.Y1 && ga.U0 == gb.U0 && ga.V0 == gb.V0 && ga.U1 == gb.U1 &&
                  ga.V1 == gb.V1)
          << "font " << i << ", glyph " << std::hex << ga.Codepoint;
    }
  }
}

// The first atlas built on a thread of its own while the window system starts is the one the
// window layer's thread builds, pixel for pixel, in either look.
TEST(EarlyFonts, BuildTheSameFirstAtlasAsTheWindowsThread) {
  for (const bool modern : {true, false}) {
    SCOPED_TRACE(modern ? "modern" : "classic");
    style::EarlyFonts early(modern);
    std::optional<style::BuiltFonts> built = early.take();
    ASSERT_TRUE(built && built->atlas);
    EXPECT_FALSE(early.take()) << "handed over once";
    ImFontAtlas here;
    style::install_fonts(here, modern, style::FontCoverage::Interface);
    expect_same_atlas(*built->atlas, here, true);
    // The text styles point at the same fonts of their atlases.
    for (std::size_t t = 0; t < built->fonts.size(); ++t) {
      ASSERT_NE(built->fonts[t], nullptr);
      int at = -1;
      for (int i = 0; i < built->atlas->Fonts.Size; ++i)
        if (built->atlas->Fonts[i] == built->fonts[t]) at = i;
      ASSERT_GE(at, 0) << "style " << t;
      EXPECT_EQ(std::string(built->fonts[t]->GetDebugName()), here.Fonts[at]->GetDebugName());
    }
  }
}

// A loader given the early fonts of its look shows them (the widgets' fonts are in the
// contexts' atlas) and builds no first atlas of its own; those of another look are left.
TEST(EarlyFonts, TheLoaderPutsThemInPlaceOnlyForTheirLook) {
  FontRig rig;
  if (!rig.skipped.empty()) GTEST_SKIP() << rig.skipped;
  ASSERT_NE(rig.w, nullptr);
  gui::Gui* g = rig.g.get();
  ImFontAtlas here;
  style::install_fonts(here, true, style::FontCoverage::Interface);
  {
    style::EarlyFonts early(true);
    style::FontLoader fonts(*g);
    fonts.request(true, &early);
    EXPECT_FALSE(early.take()) << "taken by the loader";
    ImGui::SetCurrentContext(rig.w->context());
    EXPECT_EQ(ImGui::GetIO().Fonts, &g->fonts());
    ASSERT_NE(style::font(style::TextStyle::Body), nullptr) << "the styles' fonts are the contexts' own";
    EXPECT_NE(style::font(style::TextStyle::Heading), style::font(style::TextStyle::Body)) << "the modern look";
    EXPECT_TRUE(has(style::TextStyle::Body, 0xE86C));
    EXPECT_FALSE(has(style::TextStyle::Body, 0x4E2D));
    expect_same_atlas(g->fonts(), here, false);
    g->draw(*rig.w, [] { ImGui::TextUnformatted("Ab"); });
    EXPECT_EQ(ImGui::GetFont(), style::font(style::TextStyle::Body)) << "the body font is the default";

    style::EarlyFonts other(true);
    fonts.request(false, &other);
    EXPECT_TRUE(other.take()) << "not the classic look's";
    EXPECT_EQ(style::font(style::TextStyle::Heading), style::font(style::TextStyle::Body)) << "the classic look";
  }
  style::MODERN = true;
}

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
    style::FontLoader fonts(*g, [&](bool modern, style::FontCoverage coverage, const style::FontExtras& extras) {
      style::BuiltFonts built = style::build_fonts(modern, coverage, extras);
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
    style::FontLoader fonts(*g, [&](bool modern, style::FontCoverage coverage, const style::FontExtras& extras) {
      ++builds;
      return style::build_fonts(modern, coverage, extras);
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

// Characters a frame draws without a glyph grow the full fonts of their text style, from
// the style's own face, the ideographs' face or a face fontconfig finds: Hangul, rare kanji,
// Devanagari, Vietnamese and joined Arabic. The next frame draws them all; a character no
// installed face has leaves the loader waiting for nothing.
TEST(FontLoader, CharactersDrawnWithoutAGlyphGrowTheFullFonts) {
  FontRig rig;
  if (!rig.skipped.empty()) GTEST_SKIP() << rig.skipped;
  ASSERT_NE(rig.w, nullptr);
  gui::Gui* g = rig.g.get();
  gui::Window& w = *rig.w;
  const char* text = "\uD55C\uAD6D\uC5B4 \u7D44 \u6B69 \u0939\u093F\u0928\u094D\u0926\u0940 Ti\u1EBFng "
                     "\u0627\u0644\u0639\u0631\u0628\u064A\u0629 \u0378 \U0001F600 \U00020BB7";
  {
    style::FontLoader fonts(*g);
    fonts.request(true);
    std::vector<char32_t> missing;
    int frames = 0;
    const auto start = std::chrono::steady_clock::now();
    auto frame = [&](bool with_text) {
      g->draw(w, [&] {
        if (with_text) ImGui::TextUnformatted(text);
        missing = style::glyph_watch::drawn_missing();
      });
      fonts.poll();
      ++frames;
    };
    while (fonts.pending() && std::chrono::steady_clock::now() - start < std::chrono::seconds(120))
      if (g->wait_for_frame(std::chrono::milliseconds(100))) frame(false);
    ASSERT_FALSE(fonts.pending());
    ImGui::SetCurrentContext(w.context());
    EXPECT_FALSE(has(style::TextStyle::Body, 0xD55C)) << "not in the full fonts before it is shown";
    frame(true);
    EXPECT_FALSE(missing.empty());
    EXPECT_TRUE(fonts.pending()) << "growing";
    while (fonts.pending() && std::chrono::steady_clock::now() - start < std::chrono::seconds(120))
      if (g->wait_for_frame(std::chrono::milliseconds(100))) frame(true);
    ASSERT_FALSE(fonts.pending());
    frame(true);
    ImGui::SetCurrentContext(w.context());
    EXPECT_EQ(missing, (std::vector<char32_t>{0x0378})) << "only the unassigned character";
    // The joined forms are drawn, the logical letters measured.
    for (char32_t c : {0xD55C, 0xAD6D, 0x7D44, 0x6B69, 0x0939, 0x093F, 0x094D, 0x1EBF, 0x0639, 0xFE8D, 0xFEDF, 0xFECC, 0xFEAE, 0xFE91, 0xFEF4, 0xFE94})
      EXPECT_TRUE(has(style::TextStyle::Body, static_cast<ImWchar>(c))) << std::hex << static_cast<unsigned>(c);
    // Above U+FFFF, under their slots.
    for (char32_t c : {0x1F600, 0x20BB7}) {
      const char32_t slot = style::glyph_watch::toolkit_char(c);
      EXPECT_TRUE(slot != 0 && has(style::TextStyle::Body, static_cast<ImWchar>(slot))) << std::hex << static_cast<unsigned>(c);
    }
    EXPECT_FALSE(has(style::TextStyle::Heading, 0xD55C)) << "only the style that showed them grows";
    const auto& body = fonts.extras()[static_cast<std::size_t>(style::TextStyle::Body)];
    EXPECT_TRUE(std::binary_search(body.begin(), body.end(), char32_t{0xD55C}));
    EXPECT_TRUE(std::binary_search(body.begin(), body.end(), char32_t{0x0378})) << "asked for, found nowhere";
    // A script's next step is not held back by the character no face has.
    frame(true);
    EXPECT_FALSE(fonts.pending());
  }
  style::MODERN = true;
}

// Devanagari is shaped before it is drawn: once the atlas has the face's glyphs, the vowel sign
// of हि (written after its consonant) is drawn left of it, and the conjunct न्द takes fewer
// glyphs than its three characters.
TEST(FontLoader, DevanagariIsDrawnShaped) {
  FontRig rig;
  if (!rig.skipped.empty()) GTEST_SKIP() << rig.skipped;
  ASSERT_NE(rig.w, nullptr);
  gui::Gui* g = rig.g.get();
  gui::Window& w = *rig.w;
  struct Drawn {
    float x = 0;
    ImWchar c = 0;
  };
  // The glyphs one text drew, left to right, by the codes the atlas keeps them under.
  auto glyphs_of = [](const char* text) {
    ImDrawList* list = ImGui::GetWindowDrawList();
    const int from = list->VtxBuffer.Size;
    ImGui::TextUnformatted(text);
    std::map<std::pair<float, float>, ImWchar> by_uv;
    for (const ImFontGlyph& glyph : ImGui::GetFont()->Glyphs)
      if (glyph.Visible) by_uv[{glyph.U0, glyph.V0}] = static_cast<ImWchar>(glyph.Codepoint);
    std::vector<Drawn> out;
    for (int i = from; i + 3 < list->VtxBuffer.Size; i += 4)
      if (auto it = by_uv.find({list->VtxBuffer[i].uv.x, list->VtxBuffer[i].uv.y}); it != by_uv.end())
        out.push_back({list->VtxBuffer[i].pos.x, it->second});
    std::sort(out.begin(), out.end(), [](const Drawn& a, const Drawn& b) { return a.x < b.x; });
    return out;
  };
  const char* word = "\u0939\u093F\u0928\u094D\u0926\u0940";  // हिन्दी
  std::vector<Drawn> ha, hindi;
  std::string fault, unshaped;
  {
    style::FontLoader fonts(*g);
    fonts.request(true);
    auto frame = [&] {
      g->draw(w, [&] {
        ha = glyphs_of("\u0939");
        hindi = glyphs_of(word);
        fault = style::glyph_watch::shaped_fault(word);
        unshaped = style::glyph_watch::shaped_fault("\u0928\u0939");
      });
      fonts.poll();
    };
    const auto start = std::chrono::steady_clock::now();
    frame();
    while (fonts.pending() && std::chrono::steady_clock::now() - start < std::chrono::seconds(120))
      if (g->wait_for_frame(std::chrono::milliseconds(100))) frame();
    ASSERT_FALSE(fonts.pending());
    frame();
    EXPECT_FALSE(fonts.pending());
  }
  ASSERT_EQ(ha.size(), 1u);
  EXPECT_TRUE(tirven::platform::gui::glyph_slots::glyph_of(ha[0].c)) << "a shaped glyph: " << std::hex << ha[0].c;
  ASSERT_GE(hindi.size(), 2u);
  EXPECT_LT(hindi.size(), 6u) << "the conjunct is joined";
  EXPECT_NE(hindi[0].c, ha[0].c) << "the vowel sign comes first";
  EXPECT_EQ(hindi[1].c, ha[0].c);
  // What a window script checks the same by.
  EXPECT_EQ(fault, "");
  EXPECT_EQ(unshaped, "was not drawn shaped");
  style::MODERN = true;
}

}  // namespace
