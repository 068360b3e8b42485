#include "app/view/present/article_bar.h"

#include <gtest/gtest.h>
#include <imgui.h>

#include <string>

#include "app/document/tabs/app.h"
#include "fakes.h"
#include "headless_gui.h"

namespace {

using namespace tirven;
using quorsel_core::document::Document;
using tirven::testing::HeadlessGui;
using viewtools::ArticleAction;
using ActionKind = viewtools::ArticleAction::Kind;
namespace fixture = quorsel_core::testing;
using tirven::testing::kEnter;

TEST(ArticleKeys, EnterShiftEnterAndEscape) {
  struct Case {
    std::size_t bead;
    bool enter, shift, escape;
    ArticleAction expected;
  };
  const Case cases[] = {
      {0, false, false, false, {}},
      {0, true, false, false, {ActionKind::GoTo, 1}},
      {2, true, false, false, {ActionKind::GoTo, 3}},  // past the last: read_article ends the reading
      {2, true, true, false, {ActionKind::GoTo, 1}},
      {0, true, true, false, {ActionKind::Stop, 0}},  // back from the first bead stops
      {1, false, false, true, {ActionKind::Stop, 0}},
      {1, true, false, true, {ActionKind::Stop, 0}},
      {1, false, true, false, {}},  // Shift alone does nothing
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.bead << c.enter << c.shift << c.escape);
    EXPECT_EQ(viewtools::article_keys(c.bead, c.enter, c.shift, c.escape), c.expected);
  }
}

// Three Letter pages and the thread "Column" with one bead on each, read in a full window.
struct Reading {
  fakes::AppHarness h;
  HeadlessGui gui;
  view::ViewOutput output;
  bool with_text_field = false;
  int outline_vertices = 0;
  Reading() {
    ImGui::GetIO().KeyMap[ImGuiKey_Enter] = kEnter;
    auto doc = Document::from_bytes(fixture::page_document(3).bytes());
    EXPECT_TRUE(doc.has_value());
    h.app.tabs.emplace_back(std::move(*doc), h.app.prefs);
    h.app.active = 0;
    tab::Article article;
    article.title = "Column";
    for (std::size_t p = 0; p < 3; ++p) article.beads.push_back(tab::Bead{p, {100, 100, 300, 700}});
    tab().articles.push_back(article);
    h.app.doc_area = {0, 0, 1280, 860};
    output.rect = {0, 0, 1280, 860};
  }
  tab::Tab& tab() { return h.app.tabs[0]; }
  void draw() {
    if (with_text_field) {
      ImGui::Begin("form");
      static std::string text;
      if (!ImGui::IsAnyItemActive()) ImGui::SetKeyboardFocusHere();
      app_a11y::input_text("##field", &text);
      ImGui::End();
    }
    ImDrawList* list = ImGui::GetForegroundDrawList();
    const int before = list->VtxBuffer.Size;
    viewtools::article_step(h.app, tab(), output, list);
    outline_vertices = list->VtxBuffer.Size - before;
  }
  void frame() { gui.frame([&] { draw(); }); }
  bool click(std::string_view label) { return gui.click(label, [&] { draw(); }); }
  void press(int key) { gui.press_key(key, [&] { draw(); }); }
};

TEST(ArticleBar, ShowsTheBeadAndStepsThroughTheThread) {
  Reading r;
  r.h.app.read_article(0, 0);
  r.frame();
  EXPECT_TRUE(r.gui.shows("article_bar"));
  EXPECT_TRUE(r.gui.shows("Column"));
  EXPECT_TRUE(r.gui.shows("1 of 3"));
  const auto* previous = r.gui.find("Previous part (Shift+Enter)");
  ASSERT_TRUE(previous);
  EXPECT_TRUE(previous->disabled);  // on the first bead
  ASSERT_TRUE(r.click("Next part (Enter)"));
  EXPECT_EQ(r.tab().reading, (tab::ArticleReading{0, 1}));
  EXPECT_EQ(r.tab().nav_target->page, 1u);
  r.frame();
  EXPECT_TRUE(r.gui.shows("2 of 3"));
  EXPECT_FALSE(r.gui.find("Previous part (Shift+Enter)")->disabled);
  ASSERT_TRUE(r.click("Previous part (Shift+Enter)"));
  EXPECT_EQ(r.tab().reading, (tab::ArticleReading{0, 0}));
  ASSERT_TRUE(r.click("Exit"));
  EXPECT_FALSE(r.tab().reading);
  r.frame();
  EXPECT_FALSE(r.gui.shows("article_bar"));
}

TEST(ArticleBar, NextOnTheLastBeadEndsTheReading) {
  Reading r;
  r.h.app.read_article(0, 2);
  r.frame();
  EXPECT_TRUE(r.gui.shows("3 of 3"));
  r.press(kEnter);
  EXPECT_FALSE(r.tab().reading);
  EXPECT_EQ(r.h.app.visible_status(), "End of article \u201cColumn\u201d");
}

TEST(ArticleBar, KeysMoveAndStop) {
  Reading r;
  r.h.app.read_article(0, 0);
  r.press(kEnter);
  EXPECT_EQ(r.tab().reading, (tab::ArticleReading{0, 1}));
  ImGui::GetIO().KeyShift = true;
  r.press(kEnter);
  r.press(kEnter);  // Shift+Enter on the first bead stops
  ImGui::GetIO().KeyShift = false;
  EXPECT_FALSE(r.tab().reading);
  r.h.app.read_article(0, 1);
  r.press(ImGui::GetIO().KeyMap[ImGuiKey_Escape]);
  EXPECT_FALSE(r.tab().reading);
}

TEST(ArticleBar, ATextFieldKeepsEnterAndEscape) {
  Reading r;
  r.with_text_field = true;
  r.h.app.read_article(0, 0);
  for (int i = 0; i < 3; ++i) r.frame();  // focus, activate, and the toolkit reports it
  ASSERT_TRUE(ImGui::GetIO().WantTextInput);
  r.press(kEnter);
  EXPECT_EQ(r.tab().reading, (tab::ArticleReading{0, 0}));
  // Enter left the field; it takes the keyboard again before Escape.
  for (int i = 0; i < 3; ++i) r.frame();
  ASSERT_TRUE(ImGui::GetIO().WantTextInput);
  r.press(ImGui::GetIO().KeyMap[ImGuiKey_Escape]);
  EXPECT_EQ(r.tab().reading, (tab::ArticleReading{0, 0}));
}

TEST(ArticleBar, OutlinesTheBeadOnlyWhereItsPageIsLaidOut) {
  Reading r;
  r.h.app.read_article(0, 1);
  geom::PageXf xf;
  xf.page = 1;
  xf.rect = {100, 20, 712, 812};
  xf.width = 612;
  xf.height = 792;
  xf.to_device = {1, 0, 0, -1, 0, 792};
  r.output.pages = {xf};
  r.frame();
  EXPECT_GT(r.outline_vertices, 0);
  xf.page = 0;
  r.output.pages = {xf};
  r.frame();
  EXPECT_EQ(r.outline_vertices, 0);
  EXPECT_TRUE(r.gui.shows("2 of 3"));  // the bar stays
}

TEST(ArticleBar, NothingWithoutAReadingOrForAnArticleGone) {
  Reading r;
  r.frame();
  EXPECT_FALSE(r.gui.shows("article_bar"));
  r.tab().reading = tab::ArticleReading{4, 0};
  r.frame();
  EXPECT_FALSE(r.gui.shows("article_bar"));
  EXPECT_EQ(r.tab().reading, (tab::ArticleReading{4, 0}));
}

}  // namespace
