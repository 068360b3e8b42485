#include "app/shell/dialogs/preferences_window.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include <imgui.h>
#include <imgui_internal.h>

#include "app/document/tabs/app.h"
#include "app/document/safety/diagnostics.h"
#include "app/shell/window/a11y.h"
#include "app/shell/dialogs/dialogs.h"
#include "cert_fixture.h"
#include "fakes.h"
#include "headless_gui.h"
#include "pdf_fixture.h"

namespace {

using namespace tirven;
namespace a11y = app_a11y;
namespace fixture = quorsel_core::testing;
namespace fs = std::filesystem;
using tirven::testing::HeadlessGui;
using quorsel_core::testing::read_text;

struct PreferencesWindow : ::testing::Test {
  fixture::TempFile scratch{"preferences.json"};
  fixture::ScopedEnv prefs_env{"QUORSEL_PREFS", scratch.path().string().c_str()};
  fixture::ScopedEnv config_env{"XDG_CONFIG_HOME", (scratch.folder() / "config").string().c_str()};
  HeadlessGui gui;
  fakes::AppHarness h;
  std::function<void()> draw = [this] { dialogs::show(h.app); };

  PreferencesWindow() {
    diagnostics::reset_state();
    h.app.store_prefs = [](const prefs::Prefs& p) { return p.save(); };
    h.app.dialogs.show_preferences = true;
  }
  void frames(int n = 2) {
    for (int i = 0; i < n; ++i) gui.frame(draw);
  }
  bool click(std::string_view label, std::size_t index = 0) { return gui.click(label, draw, index); }
  // The title bar's close button, where the toolkit puts it.
  void close_window() {
    const ImGuiWindow* w = ImGui::FindWindowByName("Preferences");
    ASSERT_NE(w, nullptr);
    const float button = ImGui::GetFontSize();
    const ImVec2 at{w->Pos.x + w->Size.x - ImGui::GetStyle().FramePadding.x - button * 0.5f,
                    w->Pos.y + w->TitleBarHeight() * 0.5f};
    gui.click_at(at, draw);
  }
  std::string value_of(std::string_view label) const {
    const a11y::Node* n = gui.find(label);
    return n ? n->value : "<none>";
  }
};

TEST_F(PreferencesWindow, ChangesAreLiveClosingSavesAndReopensOnTheLastCategory) {
  frames();
  ASSERT_TRUE(gui.shows("Keep tools selected after use"));  // General first
  ASSERT_TRUE(click("Page Display"));
  ASSERT_TRUE(h.app.prefs.show_gaps);
  ASSERT_TRUE(click("Show gaps between pages"));
  EXPECT_FALSE(h.app.prefs.show_gaps);  // at once, no Apply
  EXPECT_FALSE(fs::exists(scratch.path()));  // nothing written while open
  close_window();
  EXPECT_FALSE(h.app.dialogs.show_preferences);
  EXPECT_NE(read_text(scratch.path()).find("\"show_gaps\": false"), std::string::npos);
  // The command opens it again on the category shown last.
  h.app.dialogs.show_preferences = true;
  frames();
  EXPECT_TRUE(gui.shows("Show gaps between pages"));
  EXPECT_FALSE(gui.shows("Keep tools selected after use"));
}

// Whether the last frame filled the whole of `n`'s rectangle (within 2 points) in `colour`.
bool prefs_filled_under(const a11y::Node& n, ImU32 colour) {
  ImVec2 lo{1e9f, 1e9f}, hi{-1e9f, -1e9f};
  const ImDrawData* data = ImGui::GetDrawData();
  for (int l = 0; data && l < data->CmdListsCount; ++l)
    for (const ImDrawVert& v : data->CmdLists[l]->VtxBuffer) {
      if (v.col != colour || v.pos.x < n.min.x - 2 || v.pos.y < n.min.y - 2 || v.pos.x > n.max.x + 2 ||
          v.pos.y > n.max.y + 2)
        continue;
      lo = ImMin(lo, v.pos);
      hi = ImMax(hi, v.pos);
    }
  return lo.x <= n.min.x + 2 && lo.y <= n.min.y + 2 && hi.x >= n.max.x - 2 && hi.y >= n.max.y - 2;
}

// The theme's and the units' choices read as buttons, not as plain text: each sits on a frame
// filled with the button colour, the chosen one with the ticked-box colour.
TEST_F(PreferencesWindow, ChoicesAreDrawnAsButtonsWithTheChosenOneMarked) {
  struct Case {
    std::size_t category;
    const char* chosen;
    const char* other;
  };
  h.app.prefs.theme = prefs::Theme::Light;
  h.app.prefs.units = prefs::Units::Millimeters;
  for (const Case& c : {Case{0, "Light Gray", "Dark Gray"}, Case{16, "mm", "in"}}) {
    h.app.dialogs.preferences_category = c.category;
    frames();
    const a11y::Node* chosen = gui.find(c.chosen);
    const a11y::Node* other = gui.find(c.other);
    ASSERT_TRUE(chosen && other) << c.chosen;
    EXPECT_EQ(other->role, a11y::Role::ToggleButton);
    EXPECT_TRUE(chosen->selected);
    EXPECT_FALSE(other->selected);
    EXPECT_TRUE(prefs_filled_under(*other, ImGui::GetColorU32(ImGuiCol_Button))) << c.other;
    EXPECT_TRUE(prefs_filled_under(*chosen, ImGui::GetColorU32(ImGuiCol_CheckMark))) << c.chosen;
  }
}

TEST_F(PreferencesWindow, CustomZoomFieldShowsPercentOnlyForCustom) {
  h.app.dialogs.preferences_category = 1;
  h.app.prefs.default_zoom = prefs::ZoomMode::FitWidth;
  frames();
  EXPECT_FALSE(gui.shows("Custom zoom"));
  EXPECT_EQ(value_of("Zoom"), "Fit Width");  // in words, not the stored name
  h.app.prefs.default_zoom = prefs::ZoomMode::Custom;
  h.app.prefs.default_zoom_value = 2.5f;
  frames();
  EXPECT_EQ(value_of("Custom zoom"), "250%");
  EXPECT_FLOAT_EQ(h.app.prefs.default_zoom_value, 2.5f);  // shown and stored back unchanged
}

TEST_F(PreferencesWindow, AdvanceEveryStartsAtFiveAndClearingDiscardsTheNumber) {
  h.app.dialogs.preferences_category = 6;  // Full Screen
  h.app.prefs.fs_transition = "Spiral";    // not offered: shown as stored
  frames();
  EXPECT_EQ(value_of("Seconds between pages"), "5 seconds");
  EXPECT_FALSE(h.app.prefs.fs_advance_seconds.has_value());
  ASSERT_TRUE(click("Advance every"));
  EXPECT_EQ(h.app.prefs.fs_advance_seconds, 5.0f);
  h.app.prefs.fs_advance_seconds = 12.0f;
  frames();
  ASSERT_TRUE(click("Advance every"));
  EXPECT_FALSE(h.app.prefs.fs_advance_seconds.has_value());
  EXPECT_EQ(h.app.prefs.fs_transition, "Spiral");
}

TEST_F(PreferencesWindow, SecurityAndTrustManagerShowTheSitePage) {
  for (std::size_t category : {13u, 15u}) {
    h.app.dialogs.preferences_category = category;
    h.app.prefs.allowed_hosts = {"a.example", "b.example"};
    h.app.prefs.blocked_hosts = {};
    frames();
    EXPECT_TRUE(gui.shows("Allowed sites: a.example, b.example")) << category;
    const a11y::Node* blocked = gui.find_prefix("Blocked sites:");
    ASSERT_NE(blocked, nullptr);
    EXPECT_EQ(blocked->label.find_first_not_of(' ', 14), std::string::npos) << blocked->label;
    ASSERT_TRUE(click("Clear site lists"));
    EXPECT_TRUE(h.app.prefs.allowed_hosts.empty());
  }
}

TEST_F(PreferencesWindow, SignaturesPageRemovesRowsImportsOnceAndGreysOutEmptyLists) {
  using namespace quorsel_sign::testing;
  h.app.dialogs.preferences_category = 14;
  const fs::path kept = scratch.folder() / "b.pem";
  std::ofstream(kept) << "not a certificate";
  h.app.prefs.trusted_certs = {scratch.folder() / "a.pem", kept, scratch.folder() / "c.pem"};
  h.app.prefs.initials.resize(1);
  h.app.prefs.initials[0].value = prefs::SavedSignature::Typed{"AB", "Serif"};
  frames();
  EXPECT_TRUE(gui.shows("Fill & Sign keeps 0 signatures and 1 initials; choose one in the bar of the Signature or "
                        "Initials tool."));
  // Remove on the second row: only the list entry goes.
  ASSERT_TRUE(click("Remove", 1));
  EXPECT_EQ(h.app.prefs.trusted_certs, (std::vector<fs::path>{scratch.folder() / "a.pem", scratch.folder() / "c.pem"}));
  EXPECT_TRUE(fs::exists(kept));
  // An empty list's button does nothing.
  ASSERT_TRUE(click("Remove all signatures"));
  ASSERT_TRUE(click("Remove all initials"));
  EXPECT_TRUE(h.app.prefs.initials.empty());

  // Importing the same certificate twice trusts one private copy.
  h.app.prefs.trusted_certs.clear();
  const fs::path cert = scratch.folder() / "alice.pem";
  std::ofstream(cert, std::ios::binary) << pem("CERTIFICATE", make_cert("Alice"));
  h.dialogs.open_answers = {{cert}, {cert}};
  frames();  // the emptied lists move the button
  ASSERT_TRUE(click("Import trusted certificate (.cer, .crt, .pem, .p7c)\u2026"));
  // A job reads the file and writes the copy; the list changes when it ends.
  EXPECT_TRUE(h.app.prefs.trusted_certs.empty());
  ASSERT_TRUE(fakes::finish_jobs(h));
  EXPECT_EQ(h.app.status.text, "Trusted 1 certificate(s) from " + cert.string());
  ASSERT_EQ(h.app.prefs.trusted_certs.size(), 1u);
  frames();  // the new row moves the button
  h.app.status.text.reset();
  ASSERT_TRUE(click("Import trusted certificate (.cer, .crt, .pem, .p7c)\u2026"));
  ASSERT_TRUE(fakes::finish_jobs(h));
  EXPECT_EQ(h.app.status.text, "Already trusted: " + cert.string());
  ASSERT_EQ(h.app.prefs.trusted_certs.size(), 1u);
  EXPECT_EQ(h.app.prefs.trusted_certs[0].parent_path().filename(), "trusted-certs");
  frames();
  EXPECT_NE(gui.find_prefix("CN=Alice"), nullptr);
  // A file without a certificate is refused with a reason.
  h.dialogs.open_answers = {{kept}};
  ASSERT_TRUE(click("Import trusted certificate (.cer, .crt, .pem, .p7c)\u2026"));
  ASSERT_TRUE(fakes::finish_jobs(h));
  EXPECT_EQ(h.app.prefs.trusted_certs.size(), 1u);
  EXPECT_TRUE(h.app.dialogs.error.has_value());
}

// The speech program is asked for its voices by a job when the window opens, never on the
// window's thread; the list lands on the Reading page, and one that arrives after the window
// closed is dropped.
TEST_F(PreferencesWindow, TheVoicesAreListedByAJob) {
  frames();
  ASSERT_TRUE(click("Reading"));
  frames();
  ASSERT_TRUE(h.app.dialogs.preference_voices_job);
  EXPECT_FALSE(h.app.dialogs.preference_voices);
  EXPECT_TRUE(gui.shows("Looking for the speech program\u2019s voices\u2026"));
  EXPECT_EQ(h.app.jobs.jobs.size(), 1u) << "one listing however many frames are drawn";
  ASSERT_TRUE(fakes::finish_jobs(h));
  frames();
  EXPECT_FALSE(h.app.dialogs.preference_voices_job);
  ASSERT_TRUE(h.app.dialogs.preference_voices);
  EXPECT_FALSE(gui.shows("Looking for the speech program\u2019s voices\u2026"));
  EXPECT_EQ(gui.shows("No speech program with voices is installed (espeak-ng)."),
            h.app.dialogs.preference_voices->empty());

  close_window();
  h.app.dialogs.show_preferences = true;
  frames();
  ASSERT_TRUE(h.app.dialogs.preference_voices_job);
  close_window();
  ASSERT_TRUE(fakes::finish_jobs(h));
  EXPECT_FALSE(h.app.dialogs.preference_voices);
  EXPECT_FALSE(h.app.dialogs.preference_voices_job);
}

}  // namespace
