#include "app/shell/dialogs/search_window.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <imgui.h>

#include "app/document/tabs/app.h"
#include "app/view/find/folder.h"
#include "app/view/panes/panes.h"
#include "app/shell/window/a11y.h"
#include "core/document/crypt.h"
#include "core/document/document.h"
#include "core/write/save.h"
#include "fakes.h"
#include "headless_gui.h"
#include "pdf_fixture.h"

namespace search_window_tests {
namespace {

using namespace tirven;
using tirven::testing::HeadlessGui;
using tirven::testing::kEnter;
namespace fs = std::filesystem;
namespace fixture = quorsel_core::testing;

// Page i shows texts[i].
std::vector<std::uint8_t> search_text_pdf(const std::vector<std::string>& texts) {
  return fixture::text_pages(texts).bytes();
}

void write_search_file(const fs::path& path, const std::vector<std::uint8_t>& bytes) {
  fs::create_directories(path.parent_path());
  std::FILE* f = std::fopen(path.c_str(), "wb");
  ASSERT_NE(f, nullptr) << path;
  std::fwrite(bytes.data(), 1, bytes.size(), f);
  std::fclose(f);
}

std::vector<std::uint8_t> locked_pdf(std::size_t pages) {
  const auto doc = quorsel_core::document::Document::from_bytes(fixture::page_document(pages).bytes());
  EXPECT_TRUE(doc.has_value());
  const auto bytes = quorsel_core::save::protect(*doc, quorsel_core::crypt::bytes_view("sesame"),
                                                 quorsel_core::crypt::bytes_view("owner"), -4);
  EXPECT_TRUE(bytes.has_value());
  return bytes ? std::vector<std::uint8_t>(bytes->begin(), bytes->end()) : std::vector<std::uint8_t>{};
}

struct SearchWindow : ::testing::Test {
  HeadlessGui gui;
  fakes::AppHarness h;
  app::QuorselApp& app = h.app;
  fixture::TempFile scratch{"unused"};
  std::function<void()> draw = [this] { dialogs::advanced_search(app); };

  SearchWindow() {
    ImGui::GetIO().KeyMap[ImGuiKey_Enter] = kEnter;
    app.doc_area = {0, 0, 800, 600};
    app.store_prefs = [](const prefs::Prefs&) -> std::expected<void, std::string> { return {}; };
    app.dialogs.show_search = true;
  }
  tab::Tab& open(std::size_t pages) {
    app.tabs.emplace_back(fakes::pages(pages), app.prefs);
    app.active = app.tabs.size() - 1;
    return app.tabs.back();
  }
  void frames(int n = 2) {
    for (int i = 0; i < n; ++i) gui.frame(draw);
  }
  // The window's title carries the same label as its button.
  bool click_button(std::string_view label) {
    for (const app_a11y::Node* n : gui.find_all(label))
      if (n->role == app_a11y::Role::Button) {
        gui.click_at(HeadlessGui::centre(*n), draw);
        return true;
      }
    return false;
  }
  // Polls until the folder search has ended (a generous hang bound only).
  void finish_folder() {
    for (int i = 0; i < 60000 && app.folder_search.running; ++i) {
      app.folder_search.poll();
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ASSERT_FALSE(app.folder_search.running);
  }
  void finish_find() {
    for (int i = 0; i < 60000 && app.find.running; ++i) {
      app.find.poll();
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ASSERT_FALSE(app.find.running);
  }
};

TEST_F(SearchWindow, WhatSearchStarts) {
  const fs::path folder = scratch.folder() / "files";
  write_search_file(folder / "a.pdf", search_text_pdf({"a tiger"}));
  struct Row {
    const char* label;
    std::uint8_t scope;
    const char* query;
    bool with_tab;
    bool folder_chosen;
    bool started;
    std::size_t pickers;
    bool find_runs;
    bool folder_replaced;
  };
  const Row rows[] = {
      {"blank, document", 0, "   ", true, true, false, 0, false, false},
      {"blank, folder: no picker", 1, " \t ", true, true, false, 0, false, false},
      {"empty, folder", 1, "", false, true, false, 0, false, false},
      {"document without a tab", 0, "tiger", false, true, false, 0, false, false},
      {"document", 0, " tiger ", true, false, true, 0, true, false},
      {"folder picker cancelled", 1, "tiger", true, false, false, 1, false, false},
      {"folder", 1, "tiger", false, true, true, 1, false, true},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.label);
    fakes::AppHarness fresh;
    app::QuorselApp& a = fresh.app;
    if (r.with_tab) {
      a.tabs.emplace_back(fakes::pages(2), a.prefs);
      a.active = 0;
    }
    // What an earlier folder search left; a search that does not start keeps it.
    a.folder_search.folder = fs::path("/earlier");
    a.folder_search.results.push_back({"/earlier/x.pdf", find::Hit{"x", 0, 0, 1}});
    if (r.folder_chosen) fresh.dialogs.folder_answers.push_back(folder);
    a.nav_pane.reset();
    a.dialogs.search_scope = r.scope;
    a.dialogs.search_query = r.query;
    EXPECT_EQ(dialogs::start_window_search(a), r.started);
    EXPECT_EQ(fresh.dialogs.folder_titles.size(), r.pickers);
    EXPECT_EQ(a.find.running, r.find_runs);
    if (r.find_runs) {
      EXPECT_EQ(a.find.query, r.query);  // as typed, not trimmed
      EXPECT_EQ(a.nav_pane, static_cast<std::uint8_t>(panes::Pane::Search));
      EXPECT_TRUE(a.prefs.show_nav_pane);
    } else {
      EXPECT_FALSE(a.nav_pane.has_value());
    }
    if (r.folder_replaced) {
      EXPECT_EQ(a.folder_search.folder, folder);
      EXPECT_TRUE(a.folder_search.running);
      EXPECT_TRUE(a.folder_search.results.empty());
    } else {
      EXPECT_EQ(a.folder_search.folder, fs::path("/earlier"));
      EXPECT_EQ(a.folder_search.results.size(), 1u);
    }
    a.find.clear();
  }
}

TEST_F(SearchWindow, InTheDocumentTheSourcesChosenGoToTheFindAndItsOptions) {
  open(2);
  frames();
  for (const char* label : {"In the current document", "All PDF documents in a folder\u2026", "Whole words only",
                            "Case-sensitive", "Ignore accents and diacritics", "Include bookmarks",
                            "Include comments", "Include attachments", "Search"})
    EXPECT_TRUE(gui.shows(label)) << label;
  ASSERT_TRUE(gui.click("Include comments", draw));
  ASSERT_TRUE(gui.click("Case-sensitive", draw));
  EXPECT_TRUE(app.find.include_comments);
  EXPECT_FALSE(app.find.include_bookmarks);
  EXPECT_TRUE(app.find.case_sensitive);
  EXPECT_TRUE(app.prefs.search_case_sensitive);
  // The folder scope has no sources to include.
  ASSERT_TRUE(gui.click("All PDF documents in a folder\u2026", draw));
  EXPECT_EQ(app.dialogs.search_scope, 1);
  EXPECT_FALSE(gui.shows("Include comments"));
  ASSERT_TRUE(gui.click("In the current document", draw));
  EXPECT_EQ(app.dialogs.search_scope, 0);
  EXPECT_TRUE(gui.shows("Include comments"));
}

TEST_F(SearchWindow, EnterInTheFieldStartsTheSameSearchAsTheButton) {
  const fs::path folder = scratch.folder() / "files";
  write_search_file(folder / "a.pdf", search_text_pdf({"one", "a tiger"}));
  app.dialogs.search_scope = 1;
  app.dialogs.search_query = "tiger";
  h.dialogs.folder_answers.push_back(folder);
  frames();
  ASSERT_TRUE(gui.click("Search for", draw));
  gui.press_key(kEnter, draw);
  ASSERT_EQ(h.dialogs.folder_titles.size(), 1u);
  finish_folder();
  frames();
  EXPECT_TRUE(gui.shows("1 result(s) in 1/1 documents"));
  EXPECT_TRUE(gui.shows("a.pdf p2: a tiger"));

  // The button: the same search again, through the picker again.
  h.dialogs.folder_answers.push_back(folder);
  ASSERT_TRUE(click_button("Search"));
  EXPECT_EQ(h.dialogs.folder_titles.size(), 2u);
  finish_folder();
  frames();
  EXPECT_TRUE(gui.shows("1 result(s) in 1/1 documents"));

  // Closing the window keeps the folder's results for when it opens again.
  app.dialogs.show_search = false;
  frames();
  EXPECT_FALSE(gui.shows("1 result(s) in 1/1 documents"));
  app.dialogs.show_search = true;
  app.dialogs.search_scope = 0;
  frames();
  EXPECT_TRUE(gui.shows("a.pdf p2: a tiger"));
}

TEST_F(SearchWindow, SummaryAndLinks) {
  auto& s = app.folder_search;
  frames();
  EXPECT_FALSE(gui.find_prefix("0 result(s)"));  // no folder searched yet
  s.folder = scratch.folder();
  frames();
  EXPECT_TRUE(gui.shows("0 result(s) in 0/0 documents"));
  s.running = true;
  s.files_total = 3;
  s.files_done = 1;
  frames();
  EXPECT_TRUE(gui.shows("0 result(s) in 1/3 documents \u2014 searching\u2026"));
  // A hit on the first page of a file.
  EXPECT_EQ(dialogs::folder_hit_link("/some/where/First.pdf", find::Hit{"a tiger here", 0, 2, 7}),
            "First.pdf p1: a tiger here");
  EXPECT_EQ(dialogs::folder_hit_link("/x/b.pdf", find::Hit{"tiger", 11, 0, 5}), "b.pdf p12: tiger");

  // 2500 hits: all counted, 2000 listed.
  s.running = false;
  s.files_done = s.files_total = 1;
  for (std::size_t i = 0; i < 2500; ++i)
    s.results.push_back({"/d/f.pdf", find::Hit{"hit " + std::to_string(i), 0, 0, 3}});
  frames();
  EXPECT_TRUE(gui.shows("2500 result(s) in 1/1 documents"));
  EXPECT_TRUE(gui.shows("f.pdf p1: hit 0"));
  // Scrolled to the end of the list, the last link is the 2000th.
  const app_a11y::Node* first = gui.find("f.pdf p1: hit 0");
  ASSERT_NE(first, nullptr);
  ImGui::GetIO().MousePos = HeadlessGui::centre(*first);
  for (int i = 0; i < 40; ++i) {
    ImGui::GetIO().MouseWheel = -100;
    frames(1);
  }
  frames();
  EXPECT_TRUE(gui.shows("f.pdf p1: hit 1999"));
  EXPECT_FALSE(gui.shows("f.pdf p1: hit 2000"));
  EXPECT_FALSE(gui.shows("f.pdf p1: hit 0"));
}

// Opening a hit: the page goes to the tab that shows the hit's file once it has opened, never
// to the tab that was active.
TEST_F(SearchWindow, AHitsPageGoesOnlyToItsFilesTab) {
  const fs::path locked = scratch.folder() / "locked.pdf";
  const fs::path plain = scratch.folder() / "plain.pdf";
  const fs::path broken = scratch.folder() / "broken.pdf";
  write_search_file(locked, locked_pdf(4));
  write_search_file(plain, search_text_pdf({"one", "two", "three", "four"}));
  write_search_file(broken, fixture::bytes_of("not a PDF"));
  // A closed file's remembered page would also set a page to go to.
  app.prefs.remember_view = false;
  tab::Tab& other = open(6);
  const std::uint64_t other_id = other.id;
  auto other_tab = [&] { return app.tab_by_id(other_id); };

  // A file that needs its password: nothing moves while the prompt waits.
  dialogs::open_folder_hit(app, locked, 2);
  ASSERT_TRUE(app.dialogs.password.has_value());
  EXPECT_FALSE(other_tab()->nav_target.has_value());
  frames();
  EXPECT_TRUE(app.dialogs.hit_open.has_value());
  EXPECT_FALSE(other_tab()->nav_target.has_value());
  // The password given, the file's own tab gets the page.
  app.open_path(locked, "sesame");
  ASSERT_EQ(app.tabs.size(), 2u);
  frames();
  EXPECT_FALSE(app.dialogs.hit_open.has_value());
  ASSERT_TRUE(app.active_tab()->path.has_value());
  EXPECT_EQ(*app.active_tab()->path, locked);
  ASSERT_TRUE(app.active_tab()->nav_target.has_value());
  EXPECT_EQ(app.active_tab()->nav_target->page, 2u);
  EXPECT_FALSE(other_tab()->nav_target.has_value());

  // The prompt cancelled: the hit is forgotten, and a later opening of the file is not moved.
  app.close_tab(app.active, true);
  app.active = 0;
  dialogs::open_folder_hit(app, locked, 3);
  app.dialogs.password.reset();
  frames();
  EXPECT_FALSE(app.dialogs.hit_open.has_value());
  app.open_path(locked, "sesame");
  frames();
  EXPECT_FALSE(app.active_tab()->nav_target.has_value());
  EXPECT_FALSE(other_tab()->nav_target.has_value());

  // A file that does not open: an error, and no tab moves.
  app.active = 0;
  dialogs::open_folder_hit(app, broken, 1);
  EXPECT_TRUE(app.dialogs.error.has_value());
  EXPECT_FALSE(app.dialogs.hit_open.has_value());
  EXPECT_FALSE(other_tab()->nav_target.has_value());
  app.dialogs.error.reset();

  // A file already open behind another tab comes forward at the hit's page, kept within the
  // pages it has now.
  app.open_path(plain);
  app.active = 0;
  dialogs::open_folder_hit(app, plain, 9);
  ASSERT_TRUE(app.active_tab()->path.has_value());
  EXPECT_EQ(*app.active_tab()->path, plain);
  ASSERT_TRUE(app.active_tab()->nav_target.has_value());
  EXPECT_EQ(app.active_tab()->nav_target->page, 3u);
  EXPECT_FALSE(other_tab()->nav_target.has_value());
}

TEST_F(SearchWindow, ALinkOpensItsFileAtItsPage) {
  const fs::path folder = scratch.folder() / "files";
  write_search_file(folder / "2" / "b.pdf", search_text_pdf({"one", "two", "a tiger sleeps"}));
  write_search_file(folder / "3" / "locked.pdf", locked_pdf(2));
  open(5);
  app.dialogs.search_scope = 1;
  app.dialogs.search_query = "tiger";
  h.dialogs.folder_answers.push_back(folder);
  ASSERT_TRUE(dialogs::start_window_search(app));
  finish_folder();
  frames();
  EXPECT_TRUE(gui.shows("1 result(s) in 2/2 documents"));
  ASSERT_TRUE(gui.click("b.pdf p3: a tiger sleeps", draw));
  ASSERT_EQ(app.tabs.size(), 2u);
  ASSERT_TRUE(app.active_tab()->path.has_value());
  EXPECT_EQ(app.active_tab()->path->filename(), "b.pdf");
  ASSERT_TRUE(app.active_tab()->nav_target.has_value());
  EXPECT_EQ(app.active_tab()->nav_target->page, 2u);
  EXPECT_FALSE(app.tabs[0].nav_target.has_value());
}

}  // namespace
}  // namespace search_window_tests
