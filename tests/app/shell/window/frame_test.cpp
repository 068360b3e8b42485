#include "app/shell/window/frame.h"

#include <gtest/gtest.h>

#include <chrono>
#include <algorithm>
#include <fstream>
#include <functional>
#include <thread>
#include <string>
#include <string_view>
#include <vector>

#include <imgui.h>

#include "app/document/tabs/app.h"
#include "app/document/safety/diagnostics.h"
#include "app/document/safety/safety.h"
#include "app/shell/window/a11y.h"
#include "app/shell/style/style.h"
#include "app/shell/window/window_ui.h"
#include "app/shell/window/windows.h"
#include "fakes.h"
#include "headless_gui.h"

namespace {

using namespace tirven;
namespace a11y = app_a11y;
namespace fixture = quorsel_core::testing;
namespace fs = std::filesystem;
using quorsel_core::document::Document;
using fakes::pages;

using tirven::testing::HeadlessGui;

class FrameHost : public frame::WindowHost {
 public:
  std::vector<std::string> titles;
  std::vector<bool> rebuilds;
  std::vector<fs::path> drops;
  void set_title(const std::string& title) override { titles.push_back(title); }
  bool close_request = false;
  int closes = 0;
  bool close_requested() override { return close_request; }
  void close_window() override { ++closes; }
  std::vector<fs::path> dropped_files() override { return std::exchange(drops, {}); }
  void rebuild_fonts(bool modern) override { rebuilds.push_back(modern); }
  void request_quit() override { close_request = true; }
};

TEST(TitleOfWindow, FollowsTheActiveTabAndItsModifiedMark) {
  prefs::Prefs prefs;
  std::vector<tab::Tab> tabs;
  EXPECT_EQ(frame::window_title(tabs, 0), "Tirven");

  tabs.emplace_back(pages(1), prefs, fs::path("/nowhere/Report.pdf"));
  tabs.emplace_back(pages(1), prefs, fs::path("/nowhere/Other.pdf"));
  ASSERT_EQ(tabs[0].title, "Report.pdf");
  EXPECT_EQ(frame::window_title(tabs, 0), "Report.pdf \u2014 Tirven");
  EXPECT_EQ(frame::window_title(tabs, 1), "Other.pdf \u2014 Tirven");
  // An index out of range stands for the first tab.
  EXPECT_EQ(frame::window_title(tabs, 7), "Report.pdf \u2014 Tirven");

  ASSERT_TRUE(tabs[0].apply_edit(fakes::with_square(*tabs[0].doc)));
  ASSERT_TRUE(tabs[0].modified);
  EXPECT_EQ(frame::window_title(tabs, 0), "\u2022 Report.pdf \u2014 Tirven");
  EXPECT_EQ(frame::window_title(tabs, 1), "Other.pdf \u2014 Tirven");
}

struct FrameWindow : ::testing::Test {
  // The error dialog logs what it shows; keep that out of the user's settings folder.
  fixture::TempFile prefs_file{"preferences.json"};
  fixture::ScopedEnv prefs_env{"QUORSEL_PREFS", prefs_file.path().string().c_str()};
  HeadlessGui gui;
  fakes::AppHarness h;
  FrameHost host;
  tirven::prefs::Prefs& shell = h.app.prefs;
  app::WindowState state;
  std::function<void()> draw = [this] { app::window_ui(h.app, host, state, true); };

  FrameWindow() {
    shell.theme = tirven::prefs::Theme::Light;
    diagnostics::reset_state();
  }
  ~FrameWindow() override { style::MODERN = true; }
  void frames(int n = 2) {
    for (int i = 0; i < n; ++i) gui.frame(draw);
  }
  // Dialogs are drawn last, so their buttons are the last nodes of a label.
  bool click_last(std::string_view label) {
    const auto n = gui.find_all(label).size();
    return n > 0 && gui.click(label, draw, n - 1);
  }
  void open_tab() {
    h.app.tabs.emplace_back(pages(1), h.app.prefs, fs::path("/nowhere/Report.pdf"));
    h.app.active = h.app.tabs.size() - 1;
  }
};

TEST_F(FrameWindow, SendsTheTitleEveryFrame) {
  frames(1);
  ASSERT_EQ(host.titles.size(), 1u);
  EXPECT_EQ(host.titles.back(), "Tirven");
  open_tab();
  ASSERT_TRUE(h.app.tabs[0].apply_edit(fakes::with_square(*h.app.tabs[0].doc)));
  frames(1);
  EXPECT_EQ(host.titles.back(), "\u2022 Report.pdf \u2014 Tirven");
  // The application frame reports the same title for the main window.
  std::vector<frame::WindowTitle> titles;
  gui.frame([&] { titles = frame::ui(h.app, host, state); });
  EXPECT_EQ(titles, (std::vector<frame::WindowTitle>{{0, "\u2022 Report.pdf \u2014 Tirven"}}));
}

TEST_F(FrameWindow, SwitchingToTheClassicLayoutRestylesOnTheNextFrame) {
  frames();
  EXPECT_TRUE(style::MODERN);
  EXPECT_EQ(ImGui::GetStyle().ItemSpacing.x, 8.0f);
  EXPECT_TRUE(host.rebuilds.empty());
  shell.shell.classic_layout = true;
  frames(1);
  EXPECT_FALSE(style::MODERN);
  EXPECT_EQ(host.rebuilds, std::vector<bool>{false});
  EXPECT_EQ(ImGui::GetStyle().ItemSpacing.x, 6.0f);
  EXPECT_EQ(ImGui::GetStyle().ItemSpacing.y, 5.0f);
  EXPECT_EQ(ImGui::GetStyle().FramePadding.x, 6.0f);
  frames(1);
  EXPECT_EQ(host.rebuilds.size(), 1u);
}

TEST_F(FrameWindow, EveryWindowTakesTheNewLookButFontsAreRebuiltOnce) {
  HeadlessGui second;
  app::WindowState other;
  auto draw_other = [&] { app::window_ui(h.app, host, other, false); };
  frames();
  second.frame(draw_other);
  shell.shell.classic_layout = true;
  frames(1);
  second.frame(draw_other);
  EXPECT_EQ(ImGui::GetStyle().ItemSpacing.x, 6.0f);  // the second window's context
  gui.frame(draw);
  EXPECT_EQ(ImGui::GetStyle().ItemSpacing.x, 6.0f);
  EXPECT_EQ(host.rebuilds, std::vector<bool>{false});
}

TEST_F(FrameWindow, ThemePreferenceChoosesTheColours) {
  frames(1);
  const auto light = style::to_color(style::palette(false)[0]);
  EXPECT_EQ(ImGui::GetStyle().Colors[ImGuiCol_WindowBg].x, light.x);
  shell.theme = tirven::prefs::Theme::Dark;
  frames(1);
  EXPECT_EQ(state.theme_cache, 2);
  EXPECT_EQ(ImGui::GetStyle().Colors[ImGuiCol_WindowBg].x, style::to_color(style::palette(true)[0]).x);
}

TEST_F(FrameWindow, EscapeLeavesFullScreenOnlyWhenThePreferenceSaysSo) {
  for (bool exits : {false, true}) {
    shell.fs_escape_exits = exits;
    h.app.full_screen = true;
    frames(1);
    gui.press_key(256, draw);
    EXPECT_EQ(h.app.full_screen, !exits) << exits;
  }
}

TEST_F(FrameWindow, DroppedFilesOpenInTabs) {
  fixture::TempFile file{"dropped.pdf"};
  file.write(fixture::page_document(2).bytes());
  host.drops = {file.path()};
  frames(1);
  ASSERT_EQ(h.app.tabs.size(), 1u);
  EXPECT_EQ(h.app.tabs[0].path, file.path());
}

TEST_F(FrameWindow, PaneStripOpensAndClosesTheSelectedPane) {
  shell.shell.classic_layout = true;
  h.app.prefs.show_nav_pane = true;
  // The strip's buttons; the classic menu bar has entries of the same names.
  auto strip_button = [&](std::string_view name) -> const a11y::Node* {
    for (const auto* n : gui.find_all(name))
      if (n->role == a11y::Role::ToggleButton) return n;
    return nullptr;
  };
  auto click = [&](std::string_view name) {
    const a11y::Node* n = strip_button(name);
    ASSERT_NE(n, nullptr) << name;
    gui.click_at(HeadlessGui::centre(*n), draw);
  };
  frames();
  // Without a tab there is no strip.
  EXPECT_EQ(strip_button("Bookmarks"), nullptr);
  open_tab();
  frames();
  // Each button is named and described by its pane's name, hovered or not.
  for (auto name : app::kPaneNames) {
    const a11y::Node* button = strip_button(name);
    ASSERT_NE(button, nullptr) << name;
    EXPECT_EQ(button->description, name);
  }
  click("Bookmarks");
  EXPECT_EQ(h.app.nav_pane, std::optional<std::uint8_t>(1));
  EXPECT_NE(gui.find("navpane"), nullptr);
  click("Bookmarks");
  EXPECT_EQ(h.app.nav_pane, std::nullopt);
  click("Bookmarks");
  EXPECT_EQ(h.app.nav_pane, std::optional<std::uint8_t>(1));
  click("Search");
  EXPECT_EQ(h.app.nav_pane, std::optional<std::uint8_t>(7));
}

TEST_F(FrameWindow, NavPaneWidthFollowsAResize) {
  h.app.prefs.show_nav_pane = true;
  shell.nav_pane_width = 200;
  h.app.nav_pane = 0;
  open_tab();
  frames();
  const a11y::Node* pane = gui.find("navpane");
  ASSERT_NE(pane, nullptr);
  EXPECT_FLOAT_EQ(pane->max.x - pane->min.x, 200.0f);
  gui.drag({pane->max.x - 2, (pane->min.y + pane->max.y) / 2}, {60, 0}, draw);
  EXPECT_FLOAT_EQ(shell.nav_pane_width, 260.0f);
  // Never narrower than 150.
  frames();
  pane = gui.find("navpane");
  ASSERT_NE(pane, nullptr);
  gui.drag({pane->max.x - 2, (pane->min.y + pane->max.y) / 2}, {-200, 0}, draw);
  EXPECT_FLOAT_EQ(shell.nav_pane_width, 150.0f);
}

TEST_F(FrameWindow, StatusBarShowsTheStatusLine) {
  h.app.set_status("Saved.");
  frames();
  EXPECT_NE(gui.find("status"), nullptr);
  EXPECT_NE(gui.find("Saved."), nullptr);
  // Full screen hides the chrome, the status bar with it.
  h.app.full_screen = true;
  frames();
  EXPECT_EQ(gui.find("status"), nullptr);
}

TEST_F(FrameWindow, FinishedJobsHandTheirResultsToTheApplication) {
  int received = 0;
  const auto id = h.app.jobs.spawn_then<int>(
      nullptr, "Count",
      [](jobs::JobCtx& ctx) -> std::expected<void, std::string> {
        ctx.set_result(42);
        return {};
      },
      [&](app::QuorselApp&, int value) { received = value; });
  const auto* job = h.app.jobs.find(id);
  ASSERT_NE(job, nullptr);
  for (int i = 0; i < 500 && !job->state().finished(); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  ASSERT_TRUE(job->state().finished());
  frames();
  EXPECT_EQ(received, 42);
  EXPECT_NE(gui.find("Background Tasks"), nullptr);
  EXPECT_NE(gui.find("Count"), nullptr);
}

std::size_t log_lines(const fs::path& folder) {
  std::ifstream f(folder / "diagnostics.log");
  std::size_t n = 0;
  for (std::string line; std::getline(f, line);) ++n;
  return n;
}

bool has_child(const a11y::Node& parent, const a11y::Node* child) {
  return child && std::find(parent.children.begin(), parent.children.end(), child->id) != parent.children.end();
}

TEST_F(FrameWindow, ErrorMessageShowsAsADialogWithItsReferenceUntilOkIsPressed) {
  const std::string message = "\u201c/nowhere/x.pdf\u201d could not be read:\nNo such file";
  h.app.dialogs.error = message;
  frames(3);
  const a11y::Node* dialog = gui.find("error");
  ASSERT_NE(dialog, nullptr);
  EXPECT_EQ(dialog->role, a11y::Role::Dialog);
  EXPECT_TRUE(has_child(*dialog, gui.find(message)));
  const auto reference = diagnostics::state().last_reference;
  ASSERT_TRUE(reference.has_value());
  EXPECT_EQ(reference->size(), 9u);
  const std::string line = "Reference " + *reference + " \u00b7 doc.open_failed";
  EXPECT_TRUE(has_child(*dialog, gui.find(line))) << line;
  // One log line however many frames the dialog stays.
  frames(3);
  EXPECT_EQ(log_lines(prefs_file.folder()), 1u);
  EXPECT_EQ(diagnostics::state().last_reference, reference);

  ASSERT_TRUE(gui.click("OK", draw));
  EXPECT_FALSE(h.app.dialogs.error.has_value());
  frames();
  EXPECT_EQ(gui.find("error"), nullptr);
  EXPECT_EQ(gui.find(line), nullptr);
}

TEST_F(FrameWindow, ErrorDialogBlocksTheWindowBeneathItWhileOpen) {
  shell.shell.classic_layout = true;
  h.app.prefs.show_nav_pane = true;
  open_tab();
  h.app.dialogs.error = "Something failed";
  frames(3);
  ASSERT_NE(gui.find("error"), nullptr);
  ASSERT_TRUE(gui.click("Bookmarks", draw));
  EXPECT_EQ(h.app.nav_pane, std::nullopt);
  // Escape dismisses it as its OK does, and only it: the pane stays as it was.
  gui.press_key(256, draw);
  EXPECT_FALSE(h.app.dialogs.error.has_value());
  EXPECT_EQ(h.app.nav_pane, std::nullopt);
  // A message cleared elsewhere takes the dialog, and its block, away.
  h.app.dialogs.error = "Something failed";
  frames(3);
  ASSERT_NE(gui.find("error"), nullptr);
  h.app.dialogs.error.reset();
  frames();
  EXPECT_EQ(gui.find("error"), nullptr);
  ASSERT_TRUE(gui.click("Bookmarks", draw));
  EXPECT_EQ(h.app.nav_pane, std::optional<std::uint8_t>(1));
}

struct PasswordWindow : FrameWindow {
  // The heading reads "Password" too.
  const a11y::Node* password_field() const {
    for (const a11y::Node* n : gui.find_all("Password"))
      if (n->role == a11y::Role::TextInput) return n;
    return nullptr;
  }
  static constexpr const char* kSecret = "OpenSesame42";
  fixture::TempFile file{"Locked.pdf"};
  bool encrypted = false;

  PasswordWindow() {
    const auto bytes = fixture::qpdf_transform(fixture::page_document(1).bytes(),
                                               {"--encrypt", kSecret, "owner-secret", "256", "--"});
    encrypted = !bytes.empty();
    if (encrypted) file.write(bytes);
  }
  void SetUp() override {
    if (!encrypted) GTEST_SKIP() << "qpdf is not available to encrypt the fixture";
    h.app.open_path(file.path());
    frames(3);
  }
  void type_password(const std::string& text) {
    const a11y::Node* field = password_field();
    ASSERT_NE(field, nullptr);
    gui.click_at(HeadlessGui::centre(*field), draw);
    ImGui::GetIO().AddInputCharactersUTF8(text.c_str());
    frames(2);
    ASSERT_TRUE(h.app.dialogs.password.has_value());
    ASSERT_EQ(h.app.dialogs.password->password, text);
  }
};

TEST_F(PasswordWindow, EncryptedFileAsksForThePasswordAndTheRightOneOpensATab) {
  EXPECT_TRUE(h.app.tabs.empty());
  const a11y::Node* dialog = gui.find("password");
  ASSERT_NE(dialog, nullptr);
  EXPECT_EQ(dialog->role, a11y::Role::Dialog);
  EXPECT_TRUE(has_child(*dialog, gui.find("\u201cLocked.pdf\u201d is protected. Enter a Document Open Password.")));
  EXPECT_FALSE(gui.shows("Incorrect password. Please try again."));

  type_password(kSecret);
  ASSERT_TRUE(click_last("OK"));
  ASSERT_EQ(h.app.tabs.size(), 1u);
  EXPECT_EQ(h.app.tabs[0].title, "Locked.pdf");
  EXPECT_FALSE(h.app.dialogs.password.has_value());
  frames();
  EXPECT_EQ(gui.find("password"), nullptr);
}

TEST_F(PasswordWindow, WrongPasswordAsksAgainMarkedWrong) {
  type_password("not-it");
  ASSERT_TRUE(click_last("OK"));
  EXPECT_TRUE(h.app.tabs.empty());
  ASSERT_TRUE(h.app.dialogs.password.has_value());
  EXPECT_TRUE(h.app.dialogs.password->wrong);
  EXPECT_EQ(h.app.dialogs.password->password, "");
  frames(3);
  const a11y::Node* dialog = gui.find("password");
  ASSERT_NE(dialog, nullptr);
  EXPECT_TRUE(has_child(*dialog, gui.find("Incorrect password. Please try again.")));

  type_password(kSecret);
  ASSERT_TRUE(click_last("OK"));
  EXPECT_EQ(h.app.tabs.size(), 1u);
}

TEST_F(PasswordWindow, CancelDropsTheRequestAndOpensNothing) {
  type_password("half-typed");
  ASSERT_TRUE(click_last("Cancel"));
  EXPECT_TRUE(h.app.tabs.empty());
  EXPECT_FALSE(h.app.dialogs.password.has_value());
  EXPECT_FALSE(h.app.dialogs.error.has_value());
  frames();
  EXPECT_EQ(gui.find("password"), nullptr);
  EXPECT_EQ(password_field(), nullptr);
}

TEST_F(PasswordWindow, TypedPasswordIsNeverInTheAccessibilityTree) {
  type_password(kSecret);
  const a11y::Node* field = password_field();
  ASSERT_NE(field, nullptr);
  EXPECT_EQ(field->value, "");
  const a11y::Tree& tree = a11y::A11yPlugin::of(ImGui::GetCurrentContext())->last_tree();
  for (const a11y::Node& n : tree.nodes) {
    EXPECT_EQ(n.value.find(kSecret), std::string::npos) << n.label;
    EXPECT_EQ(n.label.find(kSecret), std::string::npos) << n.label;
    EXPECT_EQ(n.description.find(kSecret), std::string::npos) << n.label;
  }
  EXPECT_EQ(a11y::dump_text(tree).find(kSecret), std::string::npos);
}

struct QuitWindow : FrameWindow {
  std::vector<std::string> discarded;
  QuitWindow() {
    h.app.safety.sender = [this](safety::Job j) {
      if (auto* d = std::get_if<safety::Discard>(&j)) discarded.push_back(d->session_id);
    };
  }
  void add_modified(std::optional<fs::path> path) {
    if (path) {
      h.app.tabs.emplace_back(pages(1), h.app.prefs, *path);
    } else {
      h.app.tabs.emplace_back(pages(1), h.app.prefs);
    }
    ASSERT_TRUE(h.app.tabs.back().apply_edit(fakes::with_square(*h.app.tabs.back().doc)));
  }
  // `file` written as a one-page document, opened and edited.
  void open_edited(const fixture::TempFile& file) {
    file.write(fixture::page_document(1).bytes());
    h.app.open_path(file.path());
    ASSERT_EQ(h.app.tabs.size(), 1u);
    ASSERT_TRUE(h.app.tabs[0].apply_edit(fakes::with_square(*h.app.tabs[0].doc)));
  }
  // Frames until no save is being written (a 120 s bound on a hang): its outcome lands in a
  // frame after the job ends.
  bool frames_until_saved() {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    while (h.app.any_saving() && std::chrono::steady_clock::now() < until) {
      frames(1);
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    frames(1);
    return !h.app.any_saving();
  }
  // The window's close button, pressed for one frame.
  void request_close() {
    host.close_request = true;
    frames(1);
    host.close_request = false;
    frames(2);
  }
};

TEST_F(QuitWindow, WithoutUnsavedChangesTheWindowClosesAtOnce) {
  open_tab();
  request_close();
  EXPECT_EQ(host.closes, 1);
  EXPECT_EQ(gui.find("quit_unsaved"), nullptr);
}

TEST_F(QuitWindow, UnsavedChangesAskFirstAndCancelKeepsTheWindow) {
  open_tab();
  add_modified(fs::path("/nowhere/First.pdf"));
  add_modified(fs::path("/nowhere/Second.pdf"));
  request_close();
  EXPECT_EQ(host.closes, 0);
  const a11y::Node* dialog = gui.find("quit_unsaved");
  ASSERT_NE(dialog, nullptr);
  EXPECT_EQ(dialog->role, a11y::Role::Dialog);
  for (const char* line : {"2 document(s) have unsaved changes:", "\u2022 First.pdf", "\u2022 Second.pdf",
                           "Save All", "Discard Changes and Quit", "Cancel"})
    EXPECT_TRUE(has_child(*dialog, gui.find(line))) << line;
  EXPECT_EQ(gui.find("\u2022 Report.pdf"), nullptr);  // not modified

  ASSERT_TRUE(gui.click("Cancel", draw));
  frames();
  EXPECT_EQ(gui.find("quit_unsaved"), nullptr);
  EXPECT_EQ(host.closes, 0);
  EXPECT_TRUE(h.app.tabs[1].modified && h.app.tabs[2].modified);
  EXPECT_TRUE(discarded.empty());
  // The next close asks again.
  request_close();
  EXPECT_NE(gui.find("quit_unsaved"), nullptr);
  EXPECT_EQ(host.closes, 0);
}

TEST_F(QuitWindow, DiscardDropsTheRecoveryCopiesAndCloses) {
  open_tab();
  add_modified(fs::path("/nowhere/First.pdf"));
  request_close();
  ASSERT_TRUE(gui.click("Discard Changes and Quit", draw));
  EXPECT_EQ(host.closes, 1);
  EXPECT_EQ(discarded, std::vector<std::string>{h.app.tabs[1].session_id});
  frames();
  EXPECT_EQ(gui.find("quit_unsaved"), nullptr);
  // Once confirmed, a close passes without asking.
  request_close();
  EXPECT_EQ(host.closes, 2);
  EXPECT_EQ(gui.find("quit_unsaved"), nullptr);
}

TEST_F(QuitWindow, SaveAllStopsAtACancelledSaveAndClosesOnceEverythingIsSaved) {
  fixture::TempFile file{"First.pdf"};
  ASSERT_NO_FATAL_FAILURE(open_edited(file));
  add_modified(std::nullopt);  // untitled: its save asks for a place
  request_close();
  ASSERT_NE(gui.find("quit_unsaved"), nullptr);
  ASSERT_TRUE(gui.click("Save All", draw));  // the save panel is cancelled
  ASSERT_TRUE(frames_until_saved());
  EXPECT_EQ(host.closes, 0);
  EXPECT_FALSE(h.app.tabs[0].modified);
  EXPECT_TRUE(h.app.tabs[1].modified);
  EXPECT_EQ(h.dialogs.proposed.size(), 1u);
  frames();
  EXPECT_EQ(gui.find("quit_unsaved"), nullptr);

  request_close();
  const a11y::Node* dialog = gui.find("quit_unsaved");
  ASSERT_NE(dialog, nullptr);
  EXPECT_TRUE(has_child(*dialog, gui.find("1 document(s) have unsaved changes:")));
  h.dialogs.save_answers.push_back(file.folder() / "Second.pdf");
  ASSERT_TRUE(gui.click("Save All", draw));
  // The window closes once the file is written.
  ASSERT_TRUE(frames_until_saved());
  EXPECT_EQ(host.closes, 1);
  EXPECT_FALSE(h.app.tabs[1].modified);
  EXPECT_TRUE(fs::exists(file.folder() / "Second.pdf"));
}

// The saves of Save All run at once; each failure is shown in turn, none over another, and
// the window stays open.
TEST_F(QuitWindow, SaveAllShowsEveryFailedSaveAndKeepsTheWindowOpen) {
  fixture::TempFile file{"Saved.pdf"};
  ASSERT_NO_FATAL_FAILURE(open_edited(file));
  // One file's folder is missing, the other's name is a folder: both writes fail in their jobs.
  const fs::path folder = file.folder() / "Taken.pdf";
  ASSERT_TRUE(fs::create_directory(folder));
  add_modified(file.folder() / "missing" / "First.pdf");
  add_modified(folder);
  request_close();
  ASSERT_TRUE(gui.click("Save All", draw));
  ASSERT_TRUE(frames_until_saved());
  EXPECT_FALSE(h.app.tabs[0].modified);
  EXPECT_TRUE(h.app.tabs[1].modified && h.app.tabs[2].modified);

  std::vector<std::string> shown;
  for (int i = 0; i < 2; ++i) {
    frames(2);
    ASSERT_TRUE(h.app.dialogs.error.has_value()) << i;
    shown.push_back(*h.app.dialogs.error);
    ASSERT_TRUE(click_last("OK")) << i;
    EXPECT_EQ(host.closes, 0) << i;
  }
  frames(2);
  EXPECT_FALSE(h.app.dialogs.error.has_value());
  std::sort(shown.begin(), shown.end());
  const std::string kept = "\n\nThe previous version of the file is unchanged.";
  EXPECT_EQ(shown, (std::vector<std::string>{
                       "The document could not be saved: the file could not be written (CreateTemp): "
                       "No such file or directory" + kept,
                       "The document could not be saved: the file could not be written (Rename): Is a directory" + kept}));
  EXPECT_EQ(host.closes, 0);
  EXPECT_EQ(gui.find("quit_unsaved"), nullptr);
  // The next close asks about the two left unsaved.
  request_close();
  const a11y::Node* dialog = gui.find("quit_unsaved");
  ASSERT_NE(dialog, nullptr);
  EXPECT_TRUE(has_child(*dialog, gui.find("2 document(s) have unsaved changes:")));
  EXPECT_EQ(host.closes, 0);
}

TEST_F(QuitWindow, AQuitWhileASaveIsWrittenWaitsForItThenClosesWithoutAsking) {
  fixture::TempFile file{"First.pdf"};
  ASSERT_NO_FATAL_FAILURE(open_edited(file));
  h.app.jobs.start_thread = &fakes::hold_body;
  h.app.save_inner(false, false);
  ASSERT_TRUE(h.app.saving(h.app.tabs[0]));
  request_close();
  frames(3);
  // Neither closed in the middle of the write nor asked about changes being saved.
  EXPECT_EQ(host.closes, 0);
  EXPECT_EQ(gui.find("quit_unsaved"), nullptr);
  fakes::held_body()();
  ASSERT_TRUE(frames_until_saved());
  EXPECT_EQ(host.closes, 1);
  EXPECT_EQ(gui.find("quit_unsaved"), nullptr);
  EXPECT_EQ(file.read(), fakes::bytes_of(h.app.tabs[0]));
}

TEST_F(QuitWindow, ClosingAModifiedTabAsksAndCancelKeepsIt) {
  add_modified(fs::path("/nowhere/Report.pdf"));
  h.app.close_tab(0, false);
  frames(3);
  const a11y::Node* dialog = gui.find("unsaved");
  ASSERT_NE(dialog, nullptr);
  EXPECT_EQ(dialog->role, a11y::Role::Dialog);
  EXPECT_TRUE(has_child(*dialog, gui.find("Do you want to save changes to \u201cReport.pdf\u201d before closing?")));
  ASSERT_TRUE(click_last("Cancel"));
  ASSERT_EQ(h.app.tabs.size(), 1u);
  EXPECT_TRUE(h.app.tabs[0].modified);
  EXPECT_FALSE(h.app.dialogs.unsaved.has_value());
  frames();
  EXPECT_EQ(gui.find("unsaved"), nullptr);
}

TEST_F(QuitWindow, DiscardClosesTheTabAndLeavesTheFileAsItWas) {
  fixture::TempFile file{"Kept.pdf"};
  const auto original = fixture::page_document(1).bytes();
  file.write(original);
  h.app.open_path(file.path());
  ASSERT_EQ(h.app.tabs.size(), 1u);
  ASSERT_TRUE(h.app.tabs[0].apply_edit(fakes::with_square(*h.app.tabs[0].doc)));
  h.app.close_tab(0, false);
  frames(3);
  ASSERT_TRUE(click_last("Don't Save"));
  EXPECT_TRUE(h.app.tabs.empty());
  EXPECT_FALSE(h.app.dialogs.unsaved.has_value());
  EXPECT_EQ(file.read(), original);
  frames();
  EXPECT_EQ(gui.find("unsaved"), nullptr);
}

TEST_F(QuitWindow, SaveClosesTheTabOnlyOnceItIsSaved) {
  fixture::TempFile file{"Edited.pdf"};
  const auto original = fixture::page_document(1).bytes();
  file.write(original);
  add_modified(std::nullopt);  // untitled: its save asks for a place, and is cancelled
  h.app.open_path(file.path());
  ASSERT_EQ(h.app.tabs.size(), 2u);
  ASSERT_TRUE(h.app.tabs[1].apply_edit(fakes::with_square(*h.app.tabs[1].doc)));

  h.app.close_tab(0, false);
  frames(3);
  ASSERT_TRUE(click_last("Save"));
  ASSERT_EQ(h.app.tabs.size(), 2u);
  EXPECT_TRUE(h.app.tabs[0].modified);
  EXPECT_EQ(h.dialogs.proposed.size(), 1u);
  frames();
  EXPECT_EQ(gui.find("unsaved"), nullptr);

  h.app.close_tab(1, false);
  frames(3);
  ASSERT_TRUE(click_last("Save"));
  // The tab goes once its file is written.
  ASSERT_TRUE(frames_until_saved());
  ASSERT_EQ(h.app.tabs.size(), 1u);
  EXPECT_TRUE(h.app.tabs[0].modified);  // the untitled one stays
  const auto saved = file.read();
  EXPECT_NE(saved, original);
  auto reopened = Document::from_bytes(saved);
  ASSERT_TRUE(reopened.has_value());
}

TEST(FrameSave, RemembersCustomZoomOnly) {
  fakes::AppHarness h;
  prefs::Prefs stored;
  int stores = 0;
  h.app.store_prefs = [&](const prefs::Prefs& p) -> std::expected<void, std::string> {
    stored = p;
    ++stores;
    return {};
  };
  h.app.tabs.emplace_back(pages(3), h.app.prefs, fs::path("/nowhere/a.pdf"));
  h.app.tabs.back().zoom_mode = prefs::ZoomMode::FitWidth;
  h.app.tabs.back().page = 2;
  h.app.tabs.emplace_back(pages(1), h.app.prefs, fs::path("/nowhere/b.pdf"));
  h.app.tabs.back().zoom_mode = prefs::ZoomMode::Custom;
  h.app.tabs.back().zoom = 1.5f;
  h.app.tabs.emplace_back(pages(1), h.app.prefs);  // untitled: nothing to remember
  frame::save(h.app);
  const auto a = h.app.remembered_views.get("/nowhere/a.pdf");
  const auto b = h.app.remembered_views.get("/nowhere/b.pdf");
  ASSERT_TRUE(a && b);
  EXPECT_EQ(a->page, 2u);
  EXPECT_EQ(a->zoom, 0.0f);
  EXPECT_EQ(b->zoom, 1.5f);
  EXPECT_EQ(stores, 1);
  // The session lists the tabs with a file, in tab order.
  EXPECT_EQ(stored.last_session, (std::vector<fs::path>{"/nowhere/a.pdf", "/nowhere/b.pdf"}));
}

TEST(FrameSave, RunsEveryThirtySecondsOfInputTime) {
  fakes::AppHarness h;
  int stores = 0, view_stores = 0;
  h.app.store_prefs = [&](const prefs::Prefs&) -> std::expected<void, std::string> {
    ++stores;
    return {};
  };
  h.app.store_views = [&](const prefs::RememberedViews&) -> std::expected<void, std::string> {
    ++view_stores;
    return {};
  };
  h.kit.now = 100;
  frame::save_when_due(h.app);  // the first frame starts the clock
  EXPECT_EQ(stores, 0);
  EXPECT_EQ(h.kit.repaints, 1) << "an idle application must still wake up to save";
  h.kit.now = 129.9;
  frame::save_when_due(h.app);
  EXPECT_EQ(stores, 0);
  h.kit.now = 130;
  frame::save_when_due(h.app);
  EXPECT_EQ(stores, 1);
  EXPECT_EQ(view_stores, 1);
  h.kit.now = 150;
  frame::save_when_due(h.app);
  EXPECT_EQ(stores, 1);
  h.kit.now = 160.5;
  frame::save_when_due(h.app);
  EXPECT_EQ(stores, 2);
}

TEST(FrameSave, LastSessionReopensOnlyWhenAsked) {
  fixture::TempFile a("a.pdf"), b("b.pdf");
  a.write(fixture::page_document(1).bytes());
  b.write(fixture::page_document(2).bytes());
  for (const bool restore : {false, true}) {
    fakes::AppHarness h;
    h.app.prefs.restore_last_session = restore;
    h.app.prefs.last_session = {b.path(), a.folder() / "gone.pdf", a.path()};
    frame::restore_session(h.app);
    if (!restore) {
      EXPECT_TRUE(h.app.tabs.empty());
      continue;
    }
    ASSERT_EQ(h.app.tabs.size(), 2u);
    EXPECT_EQ(h.app.tabs[0].path, b.path());
    EXPECT_EQ(h.app.tabs[1].path, a.path());
    EXPECT_FALSE(h.app.dialogs.error);
  }
}

struct SafetyWindow : QuitWindow {};

TEST_F(SafetyWindow, TheChangedBarSaysWhatHappenedAndKeepHidesIt) {
  fixture::TempFile file{"Report.pdf"};
  file.write(fixture::page_document(1).bytes());
  h.app.open_path(file.path());
  tab::Tab& t = h.app.tabs[0];
  t.changed_on_disk = true;
  frames();
  EXPECT_NE(gui.find("This file was changed by another program."), nullptr);
  EXPECT_NE(gui.find("Reload"), nullptr);
  ASSERT_TRUE(t.apply_edit(fakes::with_square(*t.doc)));
  frames();
  EXPECT_NE(gui.find("This file was changed by another program. Saving would replace those changes."), nullptr);
  EXPECT_NE(gui.find("Reload (discard my changes)"), nullptr);
  ASSERT_TRUE(gui.click("Keep my version", draw));
  frames();
  EXPECT_TRUE(t.change_dismissed);
  EXPECT_EQ(gui.find("Keep my version"), nullptr);

  // Gone: no Reload, only Keep.
  t.change_dismissed = false;
  fs::remove(file.path());
  frames();
  EXPECT_NE(gui.find("This file was moved or deleted by another program. Save to keep your copy."), nullptr);
  EXPECT_EQ(gui.find("Reload (discard my changes)"), nullptr);
  EXPECT_NE(gui.find("Keep my version"), nullptr);
}

TEST_F(SafetyWindow, ReloadOnTheBarReadsTheFileAgain) {
  fixture::TempFile file{"Report.pdf"};
  file.write(fixture::page_document(1).bytes());
  h.app.open_path(file.path());
  file.write(fixture::page_document(3).bytes());
  h.app.tabs[0].changed_on_disk = true;
  frames();
  ASSERT_TRUE(gui.click("Reload", draw));
  EXPECT_EQ(h.app.tabs[0].doc->page_count(), 3u);
  EXPECT_FALSE(h.app.tabs[0].changed_on_disk);
  ASSERT_EQ(discarded.size(), 1u);  // the old id's copy
}

TEST_F(SafetyWindow, TheConflictDialogNamesTheFileAndCancelWritesNothing) {
  fixture::TempFile file{"Report.pdf"};
  file.write(fixture::page_document(1).bytes());
  h.app.open_path(file.path());
  ASSERT_TRUE(h.app.tabs[0].apply_edit(fakes::with_square(*h.app.tabs[0].doc)));
  const auto theirs = fixture::page_document(2).bytes();
  file.write(theirs);
  fakes::save_now(h.app, false, false);
  ASSERT_TRUE(h.app.save_conflict.has_value());
  frames();
  const a11y::Node* dialog = gui.find("save_conflict");
  ASSERT_NE(dialog, nullptr);
  for (const char* line : {"\u201CReport.pdf\u201D was changed by another program since you opened it.",
                           "Save a Copy\u2026", "Replace Their Changes", "Reload (discard mine)", "Cancel"})
    EXPECT_TRUE(has_child(*dialog, gui.find(line))) << line;
  const auto cancels = gui.find_all("Cancel");
  const auto in_dialog = std::find_if(cancels.begin(), cancels.end(), [&](const a11y::Node* n) { return has_child(*dialog, n); });
  ASSERT_NE(in_dialog, cancels.end());
  ASSERT_TRUE(gui.click("Cancel", draw, static_cast<std::size_t>(in_dialog - cancels.begin())));
  frames();
  EXPECT_FALSE(h.app.save_conflict.has_value());
  EXPECT_EQ(gui.find("save_conflict"), nullptr);
  EXPECT_EQ(file.read(), theirs);
  EXPECT_TRUE(h.app.tabs[0].modified);

  // A conflict whose tab is gone from every window is dropped.
  fakes::save_now(h.app, false, false);
  ASSERT_TRUE(h.app.save_conflict.has_value());
  h.app.close_tab(0, true);
  frames();
  EXPECT_FALSE(h.app.save_conflict.has_value());
}

TEST_F(SafetyWindow, TheRecoveryDialogListsTheCopiesAndDeleteDiscardsOne) {
  open_tab();
  auto record = [](std::string id, std::string name, std::uint64_t len) {
    safety::Checkpoint c;
    c.id = std::move(id);
    c.name = std::move(name);
    c.len = len;
    c.updated = 0;
    return c;
  };
  h.app.safety.checkpoints = {record("a1", "First.pdf", 1023), record("b2", "Second.pdf", 1572864)};
  h.app.safety.show_recovery = true;
  frames();
  const a11y::Node* dialog = gui.find("recovery");
  ASSERT_NE(dialog, nullptr);
  for (const char* line : {"Recover Unsaved Changes", "Later", "Delete All"})
    EXPECT_TRUE(has_child(*dialog, gui.find(line))) << line;
  // The entries are in the dialog's scrolling list.
  EXPECT_NE(gui.find("First.pdf"), nullptr);
  EXPECT_NE(gui.find("Second.pdf"), nullptr);
  const std::string when = safety::format_time(0);
  EXPECT_NE(gui.find("Last change " + when + " \u00B7 1023 bytes"), nullptr);
  EXPECT_NE(gui.find("Last change " + when + " \u00B7 1.5 MB"), nullptr);
  ASSERT_TRUE(gui.click("Delete", draw));
  EXPECT_EQ(discarded, std::vector<std::string>{"a1"});
  ASSERT_EQ(h.app.safety.checkpoints.size(), 1u);
  EXPECT_EQ(h.app.safety.checkpoints[0].id, "b2");
  frames();  // the list is shorter now
  ASSERT_TRUE(gui.click("Later", draw));
  frames();
  EXPECT_FALSE(h.app.safety.show_recovery);
  EXPECT_EQ(gui.find("recovery"), nullptr);
  EXPECT_EQ(discarded.size(), 1u);  // Later deletes nothing
}

TEST_F(SafetyWindow, AModifiedTabInAChildWindowIsListedAfterTheMerge) {
  add_modified(fs::path("/nowhere/First.pdf"));
  add_modified(fs::path("/nowhere/Second.pdf"));
  windows::detach(h.app, 1, std::nullopt);
  ASSERT_EQ(h.app.windows.list.size(), 1u);
  ASSERT_EQ(h.app.tabs.size(), 1u);
  auto ui = [this] { frame::ui(h.app, host, state); };
  host.close_request = true;
  gui.frame(ui);
  host.close_request = false;
  gui.frame(ui);
  gui.frame(ui);
  EXPECT_TRUE(h.app.windows.list.empty());
  const a11y::Node* dialog = gui.find("quit_unsaved");
  ASSERT_NE(dialog, nullptr);
  for (const char* line : {"2 document(s) have unsaved changes:", "\u2022 First.pdf", "\u2022 Second.pdf"})
    EXPECT_TRUE(has_child(*dialog, gui.find(line))) << line;
  h.app.safety.scripted_quit = safety::QuitAnswer::Discard;
  gui.frame(ui);
  EXPECT_EQ(host.closes, 1);
  EXPECT_EQ(discarded.size(), 2u);
}

}  // namespace
