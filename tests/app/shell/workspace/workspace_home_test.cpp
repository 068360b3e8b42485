#include "app/shell/workspace/workspace_home.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "app/shell/chrome/toolbar_glyphs.h"
#include "app/document/tabs/app.h"
#include "app/shell/workspace/page_controls.h"
#include "app/shell/workspace/recent_files.h"
#include "app/shell/workspace/workspace_bars.h"
#include "fakes.h"
#include "headless_gui.h"

namespace {

using namespace tirven;
namespace fixture = quorsel_core::testing;
namespace fs = std::filesystem;
using workspace::Mode;

// A folder of its own for each test, removed afterwards.
struct Scratch {
  fs::path dir;
  Scratch() {
    dir = fs::temp_directory_path() /
          ("tirven-home-" + std::to_string(::getpid()) + "-" +
           ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::create_directories(dir);
  }
  ~Scratch() { fs::remove_all(dir); }
  fs::path pdf(const std::string& name) const {
    const auto bytes = fixture::page_document(2).bytes();
    std::ofstream(dir / name, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                      static_cast<std::streamsize>(bytes.size()));
    return dir / name;
  }
};

TEST(StartPage, CardColumnsFollowTheContentWidth) {
  struct Case {
    float content;
    std::size_t columns;
  };
  for (const Case& c : {Case{280, 1}, Case{491, 1}, Case{492, 2}, Case{743, 2}, Case{744, 3}, Case{995, 3},
                        Case{996, 4}, Case{1080, 4}}) {
    const auto grid = workspace::card_grid(c.content);
    EXPECT_EQ(grid.columns, c.columns) << c.content;
    // The cards and their gaps fill the content width exactly.
    const auto n = static_cast<float>(grid.columns);
    EXPECT_FLOAT_EQ(grid.card_width * n + 12 * (n - 1), c.content) << c.content;
  }
}

TEST(StartPage, ContentWidthIsClampedAndCentred) {
  struct Case {
    float available, content, margin;
  };
  for (const Case& c : {Case{300, 280, 16}, Case{359, 280, 39.5f}, Case{360, 280, 40}, Case{800, 720, 40},
                        Case{1160, 1080, 40}, Case{1600, 1080, 260}, Case{1601, 1080, 260.5f}}) {
    const auto l = workspace::page_layout(c.available);
    EXPECT_FLOAT_EQ(l.content, c.content) << c.available;
    EXPECT_FLOAT_EQ(l.margin, c.margin) << c.available;
  }
}

struct CardRig {
  fakes::AppHarness h;
  Scratch scratch;
  void open_existing() {
    h.app.open_path(scratch.pdf("open.pdf"));
    ASSERT_EQ(h.app.tabs.size(), 1u);
  }
  const workspace::ToolCard& card(std::string_view title) {
    for (const auto& c : workspace::kToolCards)
      if (c.title == title) return c;
    ADD_FAILURE() << "no card " << title;
    return workspace::kToolCards.front();
  }
};

TEST(StartPage, ACancelledCardWithOtherDocumentsOpenChangesNothing) {
  CardRig r;
  r.open_existing();
  r.h.app.active = r.h.app.tabs.size();  // the start page in front of the open document
  workspace::click_card(r.h.app, r.card("Organize pages"));
  EXPECT_EQ(r.h.dialogs.open_titles.size(), 1u);  // the dialog was shown and cancelled
  EXPECT_EQ(r.h.app.active, r.h.app.tabs.size());
  EXPECT_FALSE(r.h.app.organize_view);
  EXPECT_EQ(workspace::mode(r.h.app), Mode::View);
}

TEST(StartPage, ACardWhoseFileOpensSwitchesToItsMode) {
  struct Case {
    std::string_view title;
    Mode mode;
  };
  for (const Case& c : {Case{"Organize pages", Mode::Organize}, Case{"Comment", Mode::Comment},
                        Case{"Protect", Mode::Protect}}) {
    CardRig r;
    r.h.dialogs.open_answers.push_back({r.scratch.pdf("chosen.pdf")});
    workspace::click_card(r.h.app, r.card(c.title));
    ASSERT_NE(r.h.app.active_tab(), nullptr) << c.title;
    EXPECT_EQ(r.h.app.active_tab()->title, "chosen.pdf");
    EXPECT_EQ(workspace::mode(r.h.app), c.mode) << c.title;
  }
}

TEST(StartPage, AFileThatFailsToOpenSwitchesNoMode) {
  CardRig r;
  r.h.dialogs.open_answers.push_back({r.scratch.dir / "missing.pdf"});
  workspace::click_card(r.h.app, r.card("Comment"));
  EXPECT_EQ(r.h.app.active_tab(), nullptr);
  EXPECT_EQ(workspace::mode(r.h.app), Mode::View);
}

TEST(StartPage, CombineShowsNoOpenDialog) {
  CardRig r;
  workspace::click_card(r.h.app, r.card("Combine files"));
  EXPECT_TRUE(r.h.dialogs.open_titles.empty() || r.h.dialogs.open_titles.front() != "Open");
  EXPECT_EQ(workspace::mode(r.h.app), Mode::View);
}

// ---- recent files --------------------------------------------------------------------------

// The start page filling a 1280 × 860 central window, as one frame's drawing.
void draw_home(app::QuorselApp& app) {
  ImGui::SetNextWindowPos({0, 0});
  ImGui::SetNextWindowSize({1280, 860});
  ImGui::Begin("central");
  workspace::home(app);
  ImGui::End();
}

TEST(RecentFiles, SizesReadInBytesKilobytesAndMegabytes) {
  struct Case {
    std::uintmax_t bytes;
    const char* text;
  };
  for (const Case& c : {Case{0, "0 bytes"}, Case{1023, "1023 bytes"}, Case{1024, "1 KB"}, Case{1048575, "1023 KB"},
                        Case{1048576, "1.0 MB"}, Case{1572864, "1.5 MB"}}) {
    EXPECT_EQ(workspace::size_text(c.bytes), c.text) << c.bytes;
  }
}

std::time_t local(int year, int month, int day, int hour, int minute) {
  std::tm tm{};
  tm.tm_year = year - 1900;
  tm.tm_mon = month - 1;
  tm.tm_mday = day;
  tm.tm_hour = hour;
  tm.tm_min = minute;
  tm.tm_isdst = -1;
  return std::mktime(&tm);
}

TEST(RecentFiles, DatesReadTodayYesterdayOrTheDay) {
  fixture::ScopedEnv tz("TZ", "Europe/Berlin");
  tzset();
  const std::time_t now = local(2026, 3, 30, 10, 0);  // the day after the clocks went forward
  struct Case {
    std::time_t modified;
    const char* text;
  };
  for (const Case& c : {Case{local(2026, 3, 30, 0, 30), "Today, 00:30"}, Case{local(2026, 3, 29, 23, 50), "Yesterday, 23:50"},
                        Case{local(2026, 3, 29, 0, 5), "Yesterday, 00:05"}, Case{local(2026, 3, 28, 23, 59), "Mar 28"},
                        Case{local(2026, 3, 5, 12, 0), "Mar 5"}, Case{local(2023, 3, 5, 12, 0), "Mar 5, 2023"},
                        Case{local(2025, 12, 31, 23, 0), "Dec 31, 2025"}}) {
    EXPECT_EQ(workspace::date_text(c.modified, now), c.text);
  }
  // On New Year's Day yesterday lies in the year before.
  EXPECT_EQ(workspace::date_text(local(2025, 12, 31, 22, 15), local(2026, 1, 1, 9, 0)), "Yesterday, 22:15");
}

TEST(RecentFiles, LocationsInsideTheHomeFolderStartWithATilde) {
  const fs::path home = "/home/ana";
  struct Case {
    const char* path;
    const char* location;
  };
  for (const Case& c : {Case{"/home/ana/a.pdf", "~"}, Case{"/home/ana/Documents/Tax/a.pdf", "~/Documents/Tax"},
                        Case{"/home/anabel/a.pdf", "/home/anabel"}, Case{"/srv/share/a.pdf", "/srv/share"},
                        Case{"/a.pdf", "/"}, Case{"a.pdf", ""}}) {
    EXPECT_EQ(workspace::location_text(c.path, home), c.location) << c.path;
  }
  EXPECT_EQ(workspace::location_text("/home/ana/x/a.pdf", fs::path("/home/ana/")), "~/x");
  EXPECT_EQ(workspace::location_text("/home/ana/a.pdf", std::nullopt), "/home/ana");
}

TEST(RecentFiles, TenRowsAtMostAndTheFilterMatchesTheWholePathIgnoringCase) {
  std::vector<fs::path> list;
  for (int i = 1; i <= 15; ++i) list.push_back("/data/file" + std::to_string(i) + ".pdf");
  list[11] = "/data/reports/q1.pdf";
  list[12] = "/data/Reports/q2.pdf";
  const auto all = workspace::shown_rows(list, "");
  EXPECT_EQ(all, (std::vector<std::size_t>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9}));
  EXPECT_EQ(workspace::shown_rows(list, "REPORTS"), (std::vector<std::size_t>{11, 12}));
  EXPECT_TRUE(workspace::shown_rows(list, "nothing").empty());
}

TEST(RecentFiles, RemoveTakesEveryEntryNamingThePathAndSaves) {
  fakes::AppHarness h;
  int saves = 0;
  h.app.store_prefs = [&](const prefs::Prefs&) -> std::expected<void, std::string> {
    ++saves;
    return {};
  };
  h.app.prefs.recent_files = {"/docs/a.pdf", "/docs/b.pdf", "/docs//a.pdf", "/docs/ab.pdf"};
  workspace::remove_recent(h.app, "/docs/a.pdf");
  EXPECT_EQ(h.app.prefs.recent_files, (std::vector<fs::path>{"/docs/b.pdf", "/docs/ab.pdf"}));
  EXPECT_EQ(saves, 1);
}

TEST(RecentFiles, DetailsArriveFromTheWorkerWithoutBlockingTheCaller) {
  std::atomic<bool> release{false};
  std::atomic<int> wakes{0};
  workspace::DetailsCache cache(
      [&](const fs::path& p) {
        if (p == "/dead/mount.pdf")
          while (!release) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        return workspace::FileDetails{true, 2048, 1000};
      },
      [&] { ++wakes; });
  const auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(cache.get("/dead/mount.pdf"));  // asks, and does not wait
  EXPECT_FALSE(cache.get("/dead/mount.pdf"));  // asked once only
  EXPECT_FALSE(cache.get("/fine.pdf"));
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
  release = true;
  std::optional<workspace::FileDetails> got;
  for (int i = 0; i < 5000 && !(got = cache.get("/fine.pdf")); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  ASSERT_TRUE(got);
  EXPECT_EQ(got->size, 2048u);
  EXPECT_TRUE(cache.get("/dead/mount.pdf"));
  EXPECT_GE(wakes.load(), 2);
}

TEST(RecentFiles, AMissingFileReadsAsUnreadable) {
  const auto d = workspace::DetailsCache::stat_file("/nonexistent/tirven/none.pdf");
  EXPECT_FALSE(d.readable);
  Scratch s;
  const auto real = workspace::DetailsCache::stat_file(s.pdf("real.pdf"));
  EXPECT_TRUE(real.readable);
  EXPECT_EQ(real.size, fs::file_size(s.dir / "real.pdf"));
}

// The section drawn in a window of a headless context, driven through its row's menu.
struct ListRig {
  fakes::AppHarness h;
  tirven::testing::HeadlessGui gui;
  int saves = 0;
  ListRig() {
    h.app.store_prefs = [this](const prefs::Prefs&) -> std::expected<void, std::string> {
      ++saves;
      return {};
    };
  }
  void draw() {
    ImGui::SetNextWindowPos({0, 0});
    ImGui::SetNextWindowSize({1000, 800});
    ImGui::Begin("home");
    workspace::recent_files(h.app, 900);
    ImGui::End();
  }
  void right_click(const app_a11y::Node& n) {
    ImGuiIO& io = ImGui::GetIO();
    io.MousePos = tirven::testing::HeadlessGui::centre(n);
    gui.frame([&] { draw(); });
    io.MouseDown[1] = true;
    gui.frame([&] { draw(); });
    io.MouseDown[1] = false;
    gui.frame([&] { draw(); });
    gui.frame([&] { draw(); });
  }
};

TEST(RecentFiles, TheRowMenuShowsTheFolderAndRemovesTheEntry) {
  ListRig r;
  r.h.app.prefs.recent_files = {"/srv/docs/a.pdf", "/srv/docs/b.pdf"};
  const auto draw = [&] { r.draw(); };
  r.gui.frame(draw);
  r.gui.frame(draw);
  EXPECT_TRUE(r.gui.shows("Recent files"));
  EXPECT_TRUE(r.gui.shows("Open b.pdf"));
  EXPECT_TRUE(r.gui.shows("Clear list"));

  const auto* row = r.gui.find("Open a.pdf");
  ASSERT_NE(row, nullptr);
  r.right_click(*row);
  ASSERT_TRUE(r.gui.shows("Show in Folder"));
  ASSERT_TRUE(r.gui.click("Show in Folder", draw));
  EXPECT_EQ(r.h.system_opened, (std::vector<fs::path>{"/srv/docs"}));
  EXPECT_EQ(r.h.app.prefs.recent_files.size(), 2u);

  row = r.gui.find("Open a.pdf");
  ASSERT_NE(row, nullptr);
  r.right_click(*row);
  ASSERT_TRUE(r.gui.click("Remove from List", draw));
  EXPECT_EQ(r.h.app.prefs.recent_files, (std::vector<fs::path>{"/srv/docs/b.pdf"}));
  EXPECT_EQ(r.saves, 1);
  r.gui.frame(draw);
  EXPECT_FALSE(r.gui.shows("Open a.pdf"));
  EXPECT_TRUE(r.gui.shows("Open b.pdf"));
}

TEST(RecentFiles, EmptyListAndNoMatchHaveTheirOwnTexts) {
  ListRig r;
  const auto draw = [&] { r.draw(); };
  r.gui.frame(draw);
  r.gui.frame(draw);
  EXPECT_TRUE(r.gui.shows("Files you open appear here."));
  EXPECT_FALSE(r.gui.shows("Clear list"));
  r.h.app.prefs.recent_files = {"/srv/docs/a.pdf"};
  ext::state<workspace::State>(r.h.app).filter = "zzz";
  r.gui.frame(draw);
  r.gui.frame(draw);
  EXPECT_TRUE(r.gui.shows("No recent files match."));
  ASSERT_TRUE(r.gui.click("Clear list", draw));
  EXPECT_TRUE(r.h.app.prefs.recent_files.empty());
  EXPECT_EQ(r.saves, 1);
}

// ---- page controls -------------------------------------------------------------------------

TEST(PageControls, ShownForADocumentAreaAtLeast160PointsHigh) {
  struct Case {
    geom::Rect area;
    bool document, portfolio, shown;
  };
  for (const Case& c : {Case{{0, 0, 800, 159}, true, false, false}, Case{{0, 0, 800, 160}, true, false, true},
                        Case{{0, 40, 800, 200}, true, false, true}, Case{{0, 0, 800, 600}, false, false, false},
                        Case{{0, 0, 800, 600}, true, true, false}, Case{{800, 0, 800, 600}, true, false, false},
                        Case{{0, 600, 800, 0}, true, false, false}}) {
    EXPECT_EQ(workspace::page_controls_shown(c.area, c.document, c.portfolio), c.shown)
        << c.area.y1 - c.area.y0 << " " << c.document << c.portfolio;
  }
}

TEST(PageControls, TogglesFollowZoomModeAndLayout) {
  using prefs::PageLayout;
  using prefs::ZoomMode;
  struct Case {
    ZoomMode zoom;
    PageLayout layout;
    bool fit_width, fit_page, two;
    PageLayout next;
  };
  for (const Case& c : {Case{ZoomMode::FitWidth, PageLayout::SinglePage, true, false, false, PageLayout::TwoContinuous},
                        Case{ZoomMode::FitPage, PageLayout::SingleContinuous, false, true, false, PageLayout::TwoContinuous},
                        Case{ZoomMode::FitHeight, PageLayout::TwoPage, false, false, true, PageLayout::SingleContinuous},
                        Case{ZoomMode::FitVisible, PageLayout::TwoContinuous, false, false, true, PageLayout::SingleContinuous},
                        Case{ZoomMode::ActualSize, PageLayout::SinglePage, false, false, false, PageLayout::TwoContinuous},
                        Case{ZoomMode::Custom, PageLayout::SinglePage, false, false, false, PageLayout::TwoContinuous}}) {
    const auto t = workspace::page_toggles(c.zoom, c.layout);
    EXPECT_EQ(t.fit_width, c.fit_width);
    EXPECT_EQ(t.fit_page, c.fit_page);
    EXPECT_EQ(t.two_pages, c.two);
    EXPECT_TRUE(commands::in_family(t.two_pages_cmd, "view.layout_single"));
    EXPECT_EQ(t.two_pages_cmd.value, static_cast<std::uint8_t>(c.next));
  }
}

}  // namespace

namespace {

TEST(StartPage, FramesKeepComingWhileAMetadataReadHangs) {
  fakes::AppHarness h;
  tirven::testing::HeadlessGui gui;
  for (int i = 0; i < 10; ++i) h.app.prefs.recent_files.push_back("/mnt/dead/r" + std::to_string(i) + ".pdf");
  auto release = std::make_shared<std::atomic<bool>>(false);
  auto finished = std::make_shared<std::atomic<int>>(0);
  workspace::use_details_cache(h.app, std::make_unique<workspace::DetailsCache>([release, finished](const fs::path&) {
                                 while (!*release) std::this_thread::sleep_for(std::chrono::milliseconds(1));
                                 ++*finished;
                                 return workspace::FileDetails{true, 10, 0};
                               }));
  const auto draw = [&] { draw_home(h.app); };
  for (int i = 0; i < 30; ++i) gui.frame(draw);
  // Thirty frames were drawn while the first read still hangs; the rows show name and place.
  EXPECT_EQ(finished->load(), 0);
  EXPECT_TRUE(gui.shows("Popular tools"));
  EXPECT_TRUE(gui.shows("Open r0.pdf"));
  EXPECT_TRUE(gui.shows("Open r9.pdf"));
  *release = true;
  for (int i = 0; i < 5000 && *finished < 10; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  EXPECT_EQ(finished->load(), 10);
}

}  // namespace

namespace {

TEST(StartPage, ThePageAndItsControlsDrawTheirGlyphsThroughTheSubstituteTable) {
  // The workspace's font check walks these; a card named by a code point the font lacks
  // (signature) draws its stand-in.
  const std::vector<char32_t> all = workspace::drawn_glyphs();
  for (const auto& list : {workspace::home_glyphs(), workspace::page_control_glyphs()})
    for (const char32_t cp : list)
      EXPECT_NE(std::ranges::find(all, cp), all.end()) << std::hex << static_cast<unsigned>(cp);
  const auto sign = std::ranges::find(workspace::kToolCards, std::string_view("Fill & Sign"), &workspace::ToolCard::title);
  ASSERT_NE(sign, workspace::kToolCards.end());
  EXPECT_EQ(sign->icon, chrome::glyph::text(chrome::glyph::kSignature));
  const auto fit_width = workspace::page_control_glyphs().at(4);
  EXPECT_EQ(fit_width, chrome::glyph::kFitWidth);
}

}  // namespace

namespace {

TEST(StartPage, CreatePdfTogglesItsMenuOfCreateCommands) {
  fakes::AppHarness h;
  tirven::testing::HeadlessGui gui;
  const auto draw = [&] { draw_home(h.app); };
  gui.frame(draw);
  gui.frame(draw);
  EXPECT_FALSE(gui.find_prefix("Blank PDF"));
  ASSERT_TRUE(gui.click("Create PDF", draw));
  EXPECT_TRUE(gui.find_prefix("Blank PDF"));
  EXPECT_TRUE(gui.find_prefix("PDF from Files"));
  ASSERT_TRUE(gui.click("Create PDF", draw));
  gui.frame(draw);
  EXPECT_FALSE(gui.find_prefix("Blank PDF"));
}

}  // namespace
