#include "app/document/files/limits_guard.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <imgui.h>

#include "app/document/tabs/app.h"
#include "app/shell/window/a11y.h"
#include "app/shell/window/window_ui.h"
#include "fakes.h"
#include "headless_gui.h"

namespace {

using namespace tirven;
namespace a11y = app_a11y;
namespace fixture = quorsel_core::testing;
namespace limits = quorsel_core::limits;
using quorsel_core::document::Document;
using fakes::pages;

using tirven::testing::HeadlessGui;

struct LimitsBar : ::testing::Test {
  HeadlessGui gui;
  fakes::AppHarness h;
  app::Rect area;
  std::function<void()> draw = [this] {
    area = app::Rect{{0, 0}, ImGui::GetIO().DisplaySize};
    limits_guard::bar(h.app, area);
  };

  std::uint64_t open_tab() {
    h.app.tabs.emplace_back(pages(1), h.app.prefs);
    h.app.active = h.app.tabs.size() - 1;
    return h.app.tabs.back().id;
  }
  // A tab whose stream was left out; the full document has two pages so that loading shows.
  std::uint64_t left_out_tab() {
    const auto id = open_tab();
    h.app.tabs.back().path = "/nowhere/big.pdf";
    h.app.tabs.back().defused_source = "/nowhere/big.pdf";
    h.app.limits.entries[id] = limits_guard::Entry{
        {limits::Finding::stream_expansion(1 << 30, 1 << 20, quorsel_core::obj::ObjRef{4, 0})},
        std::make_shared<const Document>(pages(2))};
    return id;
  }
  void frames(int n = 2) {
    for (int i = 0; i < n; ++i) gui.frame(draw);
  }
};

TEST_F(LimitsBar, NothingWithoutAnEntryForTheActiveTab) {
  const auto other = open_tab();
  h.app.limits.entries[other] = limits_guard::Entry{{limits::Finding::object_count(10)}, nullptr};
  open_tab();  // active, without an entry
  frames();
  EXPECT_EQ(gui.find("resource_limits"), nullptr);
  EXPECT_EQ(area.min.y, 0.0f);
}

TEST_F(LimitsBar, ObjectCountOnlyGivesTheSentenceWithoutLoadButton) {
  const auto id = open_tab();
  h.app.limits.entries[id] = limits_guard::Entry{{limits::Finding::object_count(10)}, nullptr};
  frames();
  EXPECT_NE(gui.find("This file exceeds safe processing limits; some features may be slow or fail."), nullptr);
  EXPECT_EQ(gui.find("Load Everything\u2026"), nullptr);
  EXPECT_NE(gui.find("Dismiss"), nullptr);
  // The bar takes its room at the top of the area.
  EXPECT_GE(area.min.y, 20.0f);
}

TEST_F(LimitsBar, DismissRemovesTheEntryAndTheBar) {
  const auto id = left_out_tab();
  frames();
  EXPECT_NE(gui.find("1 part(s) of this file exceed safe processing limits and were not loaded."), nullptr);
  ASSERT_TRUE(gui.click("Dismiss", draw));
  EXPECT_FALSE(h.app.limits.entries.contains(id));
  frames();
  EXPECT_EQ(gui.find("Dismiss"), nullptr);
  EXPECT_EQ(h.app.tabs.back().doc->page_count(), 1u);
}

TEST_F(LimitsBar, DetailsToggleListsTheFindings) {
  left_out_tab();
  frames();
  EXPECT_EQ(gui.find_prefix("\u2022 "), nullptr);
  ASSERT_TRUE(gui.click("Details", draw));
  EXPECT_TRUE(h.app.limits.details);
  frames();
  EXPECT_NE(gui.find_prefix("\u2022 "), nullptr);
}

TEST_F(LimitsBar, LoadEverythingAsksThenLoadsTheFullDocument) {
  const auto id = left_out_tab();
  h.boxes.answers = {1};  // Cancel
  frames();
  ASSERT_TRUE(gui.click("Load Everything\u2026", draw));
  ASSERT_EQ(h.boxes.shown.size(), 1u);
  EXPECT_EQ(h.boxes.shown[0].title, "Load everything?");
  EXPECT_TRUE(h.app.limits.entries.contains(id));
  EXPECT_EQ(h.app.tabs.back().doc->page_count(), 1u);

  h.boxes.answers = {0};  // OK
  ASSERT_TRUE(gui.click("Load Everything\u2026", draw));
  EXPECT_FALSE(h.app.limits.entries.contains(id));
  EXPECT_EQ(h.app.tabs.back().doc->page_count(), 2u);
  EXPECT_FALSE(h.app.tabs.back().modified);
}

TEST_F(LimitsBar, LoadEverythingIsDisabledWithUnsavedChanges) {
  const auto id = left_out_tab();
  h.app.tabs.back().modified = true;
  frames();
  const a11y::Node* load = gui.find("Load Everything\u2026");
  ASSERT_NE(load, nullptr);
  EXPECT_TRUE(load->disabled);
  // Described whether or not the pointer is over it.
  EXPECT_EQ(load->description, "Save or undo your changes first");
  gui.hover(*load, draw);
  load = gui.find("Load Everything\u2026");
  ASSERT_NE(load, nullptr);
  EXPECT_EQ(load->description, "Save or undo your changes first");
  ASSERT_TRUE(gui.click("Load Everything\u2026", draw));
  EXPECT_TRUE(h.boxes.shown.empty());
  EXPECT_TRUE(h.app.limits.entries.contains(id));
}

}  // namespace
