#include "app/shell/dialogs/dialogs.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <cfloat>
#include <fstream>
#include <cmath>
#include <filesystem>
#include <functional>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include <imgui.h>

#include "app/comment/tools/attachments.h"
#include "app/document/tabs/app.h"
#include "app/document/safety/diagnostics.h"
#include "app/shell/window/a11y.h"
#include "app/shell/dialogs/dialog_controls.h"
#include "cert_fixture.h"
#include "fakes.h"
#include "headless_gui.h"

namespace {

using namespace tirven;
namespace a11y = app_a11y;
namespace fixture = quorsel_core::testing;
namespace fs = std::filesystem;
namespace obj = quorsel_core::obj;
using quorsel_core::document::Document;
using tirven::testing::HeadlessGui;
using tirven::testing::kEscape;
using tirven::testing::kEnter;

// ---- the Zoom To field and the zoom it gives

struct PercentCase {
  const char* text;
  std::optional<float> percent;
};

TEST(ZoomToField, ReadsTrimmedNumbersWithTrailingPercentSigns) {
  const float inf = std::numeric_limits<float>::infinity();
  const std::vector<PercentCase> rows{
      {"150", 150.0f},    {"150%", 150.0f},    {"  150%  ", 150.0f}, {"150%%", 150.0f},
      {"+75", 75.0f},     {"1e2", 100.0f},     {"12.5", 12.5f},      {"-5", -5.0f},
      {"inf", inf},       {"150 %", std::nullopt}, {"%150", std::nullopt}, {"abc", std::nullopt},
      {"", std::nullopt}, {"  ", std::nullopt}, {"%", std::nullopt}, {"nan", std::nullopt},
      {"0x10", std::nullopt}, {"15 0", std::nullopt}, {"150px", std::nullopt},
  };
  for (const auto& row : rows) EXPECT_EQ(dialogs::read_percent(row.text), row.percent) << '"' << row.text << '"';
}

TEST(ZoomToField, ZoomStaysWithinTheLadderBounds) {
  const std::vector<std::pair<float, float>> rows{
      {150, 1.5f}, {5, 0.0833f}, {100000, 64.0f}, {-5, 0.0833f}, {std::numeric_limits<float>::infinity(), 64.0f}};
  for (const auto& [percent, zoom] : rows) EXPECT_FLOAT_EQ(dialogs::zoom_for_percent(percent), zoom) << percent;
}

TEST(DialogFileName, IsTheLastComponentWithBadBytesReplaced) {
  EXPECT_EQ(dialogs::file_name("/home/a/Report.pdf"), "Report.pdf");
  EXPECT_EQ(dialogs::file_name("/home/a/"), "");
  EXPECT_EQ(dialogs::file_name(fs::path(std::string("/x/bad\xff.pdf"))), "bad\uFFFD.pdf");
}

TEST(JavaScriptAlerts, QueueHoldsAtMostAHundredAndDropsLaterOnes) {
  fixture::TempFile log_place{"preferences.json"};
  fixture::ScopedEnv prefs_env{"QUORSEL_PREFS", log_place.path().string().c_str()};
  dialogs::Dialogs d;
  for (int i = 0; i < 105; ++i) dialogs::push_alert(d, "alert " + std::to_string(i));
  ASSERT_EQ(d.js_alerts.size(), dialogs::kMaxAlerts);
  EXPECT_EQ(d.js_alerts.front(), "alert 0");
  EXPECT_EQ(d.js_alerts.back(), "alert 99");
  // Each dropped alert is logged.
  const auto log = fixture::read_file(log_place.folder() / "diagnostics.log");
  const std::string text(log.begin(), log.end());
  std::size_t lines = 0;
  for (std::size_t at = 0; (at = text.find("alert was dropped", at)) != std::string::npos; ++at) ++lines;
  EXPECT_EQ(lines, 5u);
}

// ---- the launch refusal

struct LaunchCase {
  const char* name;
  std::string bytes;
  mode_t mode;
  bool refused;
};

TEST(LaunchRefusal, RefusesProgramsByNameContentAndExecuteBits) {
  fixture::TempFile place{"unused"};
  const policy::Policy allow;
  const std::vector<LaunchCase> rows{
      {"notes.txt", "just text", 0644, false},
      {"picture.png", "\x89PNG\r\n", 0600, false},
      {"run.sh", "echo hi", 0644, true},            // a script's name
      {"setup.EXE", "MZ", 0644, true},               // case does not matter
      {"app.desktop", "whatever", 0644, true},
      {"readme.txt", "#!/bin/sh\nrm -rf ~", 0644, true},            // a script's content
      {"bom.txt", "\xEF\xBB\xBF#!/usr/bin/env python3", 0644, true},
      {"data.bin", std::string("\x7f" "ELF\x02\x01", 6), 0644, true},  // an executable
      {"menu.txt", "x\n[Desktop Entry]\nExec=evil", 0644, true},      // a launcher by content
      {"plain.txt", "harmless", 0744, true},                          // any execute bit
      {"group.txt", "harmless", 0654, true},
      {"other.txt", "harmless", 0645, true},
  };
  for (const auto& row : rows) {
    const fs::path path = place.folder() / row.name;
    {
      std::ofstream f(path, std::ios::binary);
      f << row.bytes;
    }
    ASSERT_EQ(::chmod(path.c_str(), row.mode), 0);
    const auto why = editors::launch_refusal(allow, path);
    EXPECT_EQ(why.has_value(), row.refused) << row.name << ": " << why.value_or("");
    if (why) {
      EXPECT_NE(why->find(path.string()), std::string::npos) << *why;
    }
  }
  // Neither a folder nor a missing file is opened.
  EXPECT_TRUE(editors::launch_refusal(allow, place.folder()).has_value());
  EXPECT_TRUE(editors::launch_refusal(allow, place.folder() / "missing.txt").has_value());
  // The policy turns every launch off, with its own reason.
  policy::Policy off;
  off.disable = {"launch"};
  const auto why = editors::launch_refusal(off, place.folder() / "notes.txt");
  ASSERT_TRUE(why.has_value());
  EXPECT_EQ(why, off.reason("launch"));
}

// ---- the frame

struct DialogFrame : ::testing::Test {
  // The error dialog logs what it shows; keep that out of the user's settings folder.
  fixture::TempFile prefs_file{"preferences.json"};
  fixture::ScopedEnv prefs_env{"QUORSEL_PREFS", prefs_file.path().string().c_str()};
  HeadlessGui gui;
  fakes::AppHarness h;
  std::vector<std::string> urls;
  std::function<void()> draw = [this] { dialogs::show(h.app); };

  DialogFrame() {
    diagnostics::reset_state();
    h.app.doc_area = {0, 0, 800, 600};
    h.app.open_url = [this](const std::string& url) -> std::expected<void, std::string> {
      urls.push_back(url);
      return {};
    };
    ImGui::GetIO().KeyMap[ImGuiKey_Enter] = kEnter;
    h.app.store_prefs = [](const prefs::Prefs& p) { return p.save(); };
  }
  void frames(int n = 2) {
    for (int i = 0; i < n; ++i) gui.frame(draw);
  }
  // Modals are nested, a later one inside an earlier one: their buttons come last.
  bool click_last(std::string_view label) {
    const auto n = gui.find_all(label).size();
    return n > 0 && gui.click(label, draw, n - 1);
  }
  bool has_child(std::string_view parent, std::string_view child) const {
    const a11y::Node* p = gui.find(parent);
    const a11y::Node* c = gui.find(child);
    return p && c && std::find(p->children.begin(), p->children.end(), c->id) != p->children.end();
  }
  tab::Tab& open(const std::vector<std::uint8_t>& bytes, std::optional<fs::path> path = {}) {
    auto doc = Document::from_bytes(bytes);
    EXPECT_TRUE(doc.has_value());
    if (path)
      h.app.tabs.emplace_back(std::move(*doc), h.app.prefs, *path);
    else
      h.app.tabs.emplace_back(std::move(*doc), h.app.prefs);
    h.app.active = h.app.tabs.size() - 1;
    return h.app.tabs.back();
  }
  tab::Tab& open(std::size_t pages, std::optional<fs::path> path = {}) {
    return open(fixture::page_document(pages).bytes(), std::move(path));
  }
  // Types into the focused field and presses Enter.
  void type_enter(const std::string& text) {
    ImGui::GetIO().AddInputCharactersUTF8(text.c_str());
    frames(1);
    gui.press_key(kEnter, draw);
  }
};

// Pages labelled by the PageLabels number tree `nums`.
std::vector<std::uint8_t> labelled(std::size_t pages, obj::Array nums) {
  auto f = fixture::page_document(pages);
  auto catalog = *f.objects.at(obj::ObjRef{1, 0}).as_dict();
  catalog.set("PageLabels", obj::Object(obj::Dict().with("Nums", obj::Object(std::move(nums)))));
  f.set(1, std::move(catalog));
  return f.bytes();
}

struct GotoCase {
  const char* text;
  std::optional<std::size_t> page;  // 0-based; none: the view stays
};

TEST_F(DialogFrame, GoToPageTakesLabelsFirstThenNumbersAndAlwaysCloses) {
  // Pages labelled 2, 1, iii, iv, v: labels win over numbers.
  auto& t = open(labelled(5, {obj::Object(0), obj::Object(obj::Dict().with("S", obj::Object::name("D")).with("St", obj::Object(2))),
                              obj::Object(1), obj::Object(obj::Dict().with("S", obj::Object::name("D"))),
                              obj::Object(2), obj::Object(obj::Dict().with("S", obj::Object::name("r")).with("St", obj::Object(3)))}));
  const std::vector<GotoCase> rows{
      {"1", 1}, {"2", 0}, {"iv", 3}, {"IV", 3}, {" 5 ", 4}, {"+3", 2},
      {"0", std::nullopt}, {"-1", std::nullopt}, {"3.5", std::nullopt}, {"6", std::nullopt}, {"abc", std::nullopt},
  };
  for (const auto& row : rows) {
    t.nav_target.reset();
    h.app.dialogs.goto_page = "";
    frames(3);
    ASSERT_TRUE(has_child("goto", "of 5")) << row.text;
    type_enter(row.text);
    EXPECT_FALSE(h.app.dialogs.goto_page.has_value()) << row.text;
    if (row.page)
      EXPECT_EQ(t.nav_target, (tab::NavTarget{*row.page, std::nullopt, std::nullopt})) << row.text;
    else
      EXPECT_FALSE(t.nav_target.has_value()) << row.text;
  }
  // OK submits the text as it stands; Cancel closes without moving.
  h.app.dialogs.goto_page = "iii";
  t.nav_target.reset();
  frames(3);
  ASSERT_TRUE(click_last("OK"));
  EXPECT_EQ(t.nav_target, (tab::NavTarget{2, std::nullopt, std::nullopt}));
  h.app.dialogs.goto_page = "4";
  t.nav_target.reset();
  frames(3);
  ASSERT_TRUE(click_last("Cancel"));
  EXPECT_FALSE(h.app.dialogs.goto_page.has_value());
  EXPECT_FALSE(t.nav_target.has_value());
}

TEST_F(DialogFrame, GoToPageWithoutATabOnlyCloses) {
  h.app.dialogs.goto_page = "";
  frames(3);
  EXPECT_TRUE(has_child("goto", "of 0"));
  type_enter("1");
  EXPECT_FALSE(h.app.dialogs.goto_page.has_value());
  EXPECT_TRUE(h.app.tabs.empty());
}

TEST_F(DialogFrame, ZoomToAppliesAValidNumberAndEndsFitting) {
  auto& t = open(3);
  t.zoom = 1.0f;
  t.zoom_mode = prefs::ZoomMode::FitWidth;
  h.app.dialogs.zoom_to = "";
  frames(3);
  type_enter("150%");
  EXPECT_FALSE(h.app.dialogs.zoom_to.has_value());
  EXPECT_FLOAT_EQ(t.zoom, 1.5f);
  EXPECT_EQ(t.zoom_mode, prefs::ZoomMode::Custom);

  // Enter with letters keeps the dialog open and the zoom as it was.
  h.app.dialogs.zoom_to = "";
  frames(3);
  type_enter("abc");
  EXPECT_EQ(h.app.dialogs.zoom_to, "abc");
  EXPECT_FLOAT_EQ(t.zoom, 1.5f);
  // OK with letters closes it without a change.
  ASSERT_TRUE(click_last("OK"));
  EXPECT_FALSE(h.app.dialogs.zoom_to.has_value());
  EXPECT_FLOAT_EQ(t.zoom, 1.5f);

  // Far beyond the ladder: clamped to 6400 %.
  h.app.dialogs.zoom_to = "100000";
  frames(3);
  ASSERT_TRUE(click_last("OK"));
  EXPECT_FLOAT_EQ(t.zoom, 64.0f);
  h.app.dialogs.zoom_to = "5";
  frames(3);
  ASSERT_TRUE(click_last("Cancel"));
  EXPECT_FALSE(h.app.dialogs.zoom_to.has_value());
  EXPECT_FLOAT_EQ(t.zoom, 64.0f);
}

// A notice says what to do first: its message and OK, no reference, nothing logged. A failure
// keeps its reference and code.
TEST_F(DialogFrame, ANoticeHasNoReferenceAndAFailureHasOne) {
  auto references = [&] {
    std::vector<std::string> out;
    for (const auto& n : a11y::A11yPlugin::of(gui.context())->last_tree().nodes)
      if (n.label.starts_with("Reference ")) out.push_back(n.label);
    return out;
  };
  h.app.dialogs.notice = "This document has no layers.";
  frames(3);
  ASSERT_NE(gui.find("notice"), nullptr);
  EXPECT_EQ(gui.find("error"), nullptr);
  EXPECT_TRUE(gui.shows("This document has no layers."));
  EXPECT_TRUE(references().empty());
  EXPECT_FALSE(diagnostics::state().last_text.has_value());
  ASSERT_TRUE(click_last("OK"));
  EXPECT_FALSE(h.app.dialogs.notice.has_value());
  frames();
  EXPECT_EQ(gui.find("notice"), nullptr);

  h.app.dialogs.notice = "Select an image annotation first.";
  frames(3);
  gui.press_key(kEscape, draw);
  EXPECT_FALSE(h.app.dialogs.notice.has_value());

  h.app.dialogs.error = "The document could not be saved: the disk is full";
  frames(3);
  ASSERT_NE(gui.find("error"), nullptr);
  const auto shown = references();
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_NE(shown[0].find("save.failed"), std::string::npos) << shown[0];
  EXPECT_EQ(diagnostics::state().last_text, h.app.dialogs.error);
}

TEST_F(DialogFrame, EscapeClosesTheTopModalOnlyAndALaterOneLiesAboveAnEarlierOne) {
  h.app.dialogs.password = dialogs::PasswordPrompt{"/nowhere/Locked.pdf", {}, false};
  h.app.dialogs.error = "Something failed";
  frames(3);
  const a11y::Node* password = gui.find("password");
  const a11y::Node* error = gui.find("error");
  ASSERT_NE(password, nullptr);
  ASSERT_NE(error, nullptr);
  // The error is drawn inside the password prompt, so it lies above it.
  EXPECT_TRUE(has_child("password", "error"));
  // Escape dismisses the error, which lies on top, and leaves the prompt.
  gui.press_key(kEscape, draw);
  frames();
  EXPECT_TRUE(h.app.dialogs.password.has_value());
  EXPECT_FALSE(h.app.dialogs.error.has_value());
  h.app.dialogs.error = "Something failed";
  frames(3);
  // Once the error is dismissed the prompt is still there to answer.
  ASSERT_TRUE(click_last("OK"));
  EXPECT_FALSE(h.app.dialogs.error.has_value());
  frames();
  EXPECT_NE(gui.find("password"), nullptr);
  EXPECT_EQ(gui.find("error"), nullptr);
  // A second Escape answers the prompt as its Cancel does.
  gui.press_key(kEscape, draw);
  EXPECT_FALSE(h.app.dialogs.password.has_value());
  frames();
  EXPECT_EQ(gui.find("password"), nullptr);
  // Cancel itself as before.
  h.app.dialogs.password = dialogs::PasswordPrompt{"/nowhere/Locked.pdf", {}, false};
  frames(3);
  ASSERT_TRUE(click_last("Cancel"));
  EXPECT_FALSE(h.app.dialogs.password.has_value());
}

TEST_F(DialogFrame, AlertsShowOneAtATimeOldestFirst) {
  dialogs::push_alert(h.app.dialogs, "First alert");
  dialogs::push_alert(h.app.dialogs, "Second alert");
  frames(3);
  EXPECT_TRUE(has_child("jsalert", "Warning: JavaScript Window"));
  EXPECT_TRUE(gui.shows("First alert"));
  EXPECT_FALSE(gui.shows("Second alert"));
  ASSERT_TRUE(click_last("OK"));
  frames();
  EXPECT_FALSE(gui.shows("First alert"));
  EXPECT_TRUE(gui.shows("Second alert"));
  ASSERT_TRUE(click_last("OK"));
  frames();
  EXPECT_TRUE(h.app.dialogs.js_alerts.empty());
  EXPECT_EQ(gui.find("jsalert"), nullptr);
}

TEST_F(DialogFrame, SaveRefusedExplainsWhyAndItsButtonsCloseIt) {
  const std::uint64_t id = open(1, "/nowhere/Held.pdf").id;
  for (bool read_only : {true, false}) {
    h.app.dialogs.save_refused = dialogs::SaveRefused{"/nowhere/Held.pdf", read_only, id};
    frames(3);
    EXPECT_TRUE(has_child("save_refused", "Tirven could not replace \u201cHeld.pdf\u201d."));
    EXPECT_EQ(gui.find_prefix("The file is marked read-only.") != nullptr, read_only);
    EXPECT_EQ(gui.find_prefix("Another program may have it open") != nullptr, !read_only);
    EXPECT_TRUE(gui.shows("Your changes are kept, and the file on disk is unchanged."));
    ASSERT_TRUE(click_last("Cancel"));
    EXPECT_FALSE(h.app.dialogs.save_refused.has_value());
    EXPECT_TRUE(h.dialogs.proposed.empty());
  }
  // Save As asks where to save (the panel is cancelled here).
  h.app.dialogs.save_refused = dialogs::SaveRefused{"/nowhere/Held.pdf", false, id};
  frames(3);
  ASSERT_TRUE(click_last("Save As\u2026"));
  EXPECT_FALSE(h.app.dialogs.save_refused.has_value());
  EXPECT_EQ(h.dialogs.proposed.size(), 1u);
}

// The refusal comes from a save's job: by then another tab may be the active one, and the
// one refused may be closed.
TEST_F(DialogFrame, SaveRefusedAnswersActOnTheTabWhoseSaveItWas) {
  fixture::TempFile held{"Held.pdf"}, other{"Other.pdf"};
  const auto original = fixture::page_document(1).bytes();
  held.write(original);
  other.write(original);
  tab::Tab& refused = open(original, held.path());
  ASSERT_TRUE(refused.apply_edit(fakes::with_square(*refused.doc)));
  const std::uint64_t id = refused.id;
  const auto edited = fakes::bytes_of(refused);
  tab::Tab& active = open(original, other.path());
  ASSERT_TRUE(active.apply_edit(fakes::with_square(*active.doc, 300)));
  ASSERT_EQ(h.app.active, 1u);

  h.app.dialogs.save_refused = dialogs::SaveRefused{held.path(), false, id};
  frames(3);
  ASSERT_TRUE(click_last("Save As\u2026"));
  ASSERT_EQ(h.dialogs.proposed, std::vector<std::string>{"Held.pdf"});

  h.app.dialogs.save_refused = dialogs::SaveRefused{held.path(), false, id};
  frames(3);
  ASSERT_TRUE(click_last("Try Again"));
  ASSERT_TRUE(fakes::finish_saves(h.app));
  EXPECT_EQ(held.read(), edited);
  EXPECT_FALSE(h.app.tabs[0].modified);
  EXPECT_EQ(other.read(), original);
  EXPECT_TRUE(h.app.tabs[1].modified);

  // Gone: neither answer saves another tab or asks for a place.
  h.app.close_tab(0, true);
  ASSERT_EQ(h.app.tabs.size(), 1u);
  for (const char* answer : {"Try Again", "Save As\u2026"}) {
    h.app.dialogs.save_refused = dialogs::SaveRefused{held.path(), false, id};
    frames(3);
    ASSERT_TRUE(click_last(answer)) << answer;
    ASSERT_TRUE(fakes::finish_saves(h.app));
    EXPECT_FALSE(h.app.dialogs.save_refused.has_value()) << answer;
    EXPECT_EQ(other.read(), original) << answer;
    EXPECT_TRUE(h.app.tabs[0].modified) << answer;
    EXPECT_EQ(h.dialogs.proposed.size(), 1u) << answer;
  }
}

TEST_F(DialogFrame, WebLinkAllowOpensTheAddressAndBlockOpensNothing) {
  h.app.dialogs.uri_confirm = dialogs::UriConfirm{"https://Example.com:8080/a?b", "Example.com:8080", false};
  frames(3);
  EXPECT_TRUE(has_child("uri", "Security Warning"));
  EXPECT_TRUE(has_child("uri", "https://Example.com:8080/a?b"));
  ASSERT_TRUE(click_last("Block"));
  EXPECT_FALSE(h.app.dialogs.uri_confirm.has_value());
  EXPECT_TRUE(urls.empty());

  h.app.dialogs.uri_confirm = dialogs::UriConfirm{"https://example.com/", "example.com", false};
  frames(3);
  ASSERT_TRUE(click_last("Allow"));
  EXPECT_FALSE(h.app.dialogs.uri_confirm.has_value());
  EXPECT_EQ(urls, std::vector<std::string>{"https://example.com/"});
  EXPECT_TRUE(h.app.prefs.allowed_hosts.empty());
  EXPECT_TRUE(h.app.prefs.blocked_hosts.empty());
}

TEST_F(DialogFrame, WebLinkRememberedAnswersListTheHostAndSaveThePreferences) {
  for (const char* button : {"Allow", "Block"}) {
    h.app.dialogs.uri_confirm = dialogs::UriConfirm{"https://example.com/x", "example.com", false};
    frames(3);
    ASSERT_TRUE(gui.click("Remember this action for this site for all PDF documents", draw)) << button;
    EXPECT_TRUE(h.app.dialogs.uri_confirm->remember) << button;
    ASSERT_TRUE(click_last(button)) << button;
  }
  EXPECT_EQ(h.app.prefs.allowed_hosts, std::vector<std::string>{"example.com"});
  EXPECT_EQ(h.app.prefs.blocked_hosts, std::vector<std::string>{"example.com"});
  EXPECT_EQ(urls, std::vector<std::string>{"https://example.com/x"});
  const prefs::Prefs saved = prefs::Prefs::load();
  EXPECT_EQ(saved.allowed_hosts, h.app.prefs.allowed_hosts);
  EXPECT_EQ(saved.blocked_hosts, h.app.prefs.blocked_hosts);
}

TEST_F(DialogFrame, UnsavedChangesNamesTheTabAndDontSaveClosesIt) {
  auto& t = open(1, "/nowhere/Report.pdf");
  ASSERT_TRUE(t.apply_edit(fakes::with_square(*t.doc)));
  h.app.close_tab(0, false);
  frames(3);
  EXPECT_TRUE(has_child("unsaved", "Do you want to save changes to \u201cReport.pdf\u201d before closing?"));
  // Escape is Cancel: the question goes and the tab stays.
  gui.press_key(kEscape, draw);
  EXPECT_FALSE(h.app.dialogs.unsaved.has_value());
  ASSERT_EQ(h.app.tabs.size(), 1u);
  h.app.close_tab(0, false);
  frames(3);
  ASSERT_TRUE(h.app.dialogs.unsaved.has_value());
  ASSERT_TRUE(click_last("Don't Save"));
  EXPECT_TRUE(h.app.tabs.empty());
  EXPECT_FALSE(h.app.dialogs.unsaved.has_value());
  // A question about a tab that is gone shows an empty title and closes nothing.
  open(1, "/nowhere/Other.pdf");
  h.app.dialogs.unsaved = 3;
  frames(3);
  EXPECT_TRUE(gui.shows("Do you want to save changes to \u201c\u201d before closing?"));
  ASSERT_TRUE(click_last("Don't Save"));
  EXPECT_EQ(h.app.tabs.size(), 1u);
}

TEST_F(DialogFrame, LaunchFileOpensOnlyWhatTheChecksAllow) {
  fixture::TempFile file{"notes.txt"};
  file.write({'h', 'i'});
  h.app.dialogs.launch = file.path().string();
  frames(3);
  EXPECT_TRUE(gui.shows("The document wants to open \u201c" + file.path().string() +
                        "\u201d. Opening files can harm your computer."));
  ASSERT_TRUE(click_last("Open"));
  EXPECT_FALSE(h.app.dialogs.launch.has_value());
  EXPECT_EQ(h.system_opened, std::vector<fs::path>{file.path()});
  EXPECT_FALSE(h.app.dialogs.error.has_value());

  // A relative target is taken from the document's folder; a script is refused.
  fixture::TempFile script{"tool.sh"};
  script.write({'e', 'c', 'h', 'o'});
  open(1, script.folder() / "doc.pdf");
  h.app.dialogs.launch = "tool.sh";
  frames(3);
  ASSERT_TRUE(click_last("Open"));
  EXPECT_EQ(h.system_opened.size(), 1u);
  ASSERT_TRUE(h.app.dialogs.error.has_value());
  EXPECT_NE(h.app.dialogs.error->find(script.path().string()), std::string::npos) << *h.app.dialogs.error;

  // While the policy turns launching off, nothing opens.
  h.app.dialogs.error.reset();
  h.app.policy.disable = {"launch"};
  h.app.dialogs.launch = file.path().string();
  frames(5);
  ASSERT_TRUE(click_last("Open"));
  EXPECT_EQ(h.system_opened.size(), 1u);
  EXPECT_EQ(h.app.dialogs.error, h.app.policy.reason("launch"));

  // Cancel only closes.
  h.app.dialogs.error.reset();
  h.app.policy.disable.clear();
  h.app.dialogs.launch = file.path().string();
  frames(5);
  ASSERT_TRUE(click_last("Cancel"));
  EXPECT_FALSE(h.app.dialogs.launch.has_value());
  EXPECT_EQ(h.system_opened.size(), 1u);
}

TEST_F(DialogFrame, ContextMenuClosesOnAPressOutsideOrEscapeButNotOnTheReleaseThatOpenedIt) {
  ImGuiIO& io = ImGui::GetIO();
  const auto open_menu = [&] {
    // The secondary click that opens the menu ends with its release in this frame.
    io.MousePos = {300, 200};
    io.MouseDown[1] = true;
    frames(1);
    io.MouseDown[1] = false;
    h.app.dialogs.context_menu = geom::Vec2{300, 200};
    frames(3);
    ASSERT_TRUE(h.app.dialogs.context_menu.has_value());
    ASSERT_NE(gui.find("ctxmenu"), nullptr);
  };
  open_menu();
  // A press inside keeps it (on an item that needs a selection, so nothing runs).
  const a11y::Node* copy = gui.find("Copy");
  ASSERT_NE(copy, nullptr);
  gui.click_at(HeadlessGui::centre(*copy), draw);
  EXPECT_TRUE(h.app.dialogs.context_menu.has_value());
  // A press outside closes it, whatever button.
  io.MousePos = {900, 700};
  io.MouseDown[1] = true;
  frames(1);
  io.MouseDown[1] = false;
  EXPECT_FALSE(h.app.dialogs.context_menu.has_value());
  frames();
  EXPECT_EQ(gui.find("ctxmenu"), nullptr);

  open_menu();
  // Slow frames change nothing: the press counts in the frame it begins.
  io.DeltaTime = 0.5f;
  io.MousePos = {50, 50};
  io.MouseDown[0] = true;
  frames(1);
  io.MouseDown[0] = false;
  io.DeltaTime = 1.0f / 60.0f;
  EXPECT_FALSE(h.app.dialogs.context_menu.has_value());

  open_menu();
  gui.press_key(kEscape, draw);
  EXPECT_FALSE(h.app.dialogs.context_menu.has_value());
}

// ---- shared controls

struct Controls : ::testing::Test {
  HeadlessGui gui;
  prefs::Prefs prefs;
  std::string units = "in";
  std::string packet;
  bool with_packet = true;
  std::function<void()> draw = [this] {
    ImGui::SetNextWindowPos({0, 0});
    ImGui::SetNextWindowSize({900, 800});
    if (a11y::begin_window("controls")) {
      dialogs::accessibility_controls(prefs);
      dialogs::xmp_section(with_packet ? &packet : nullptr);
      if (a11y::begin_list_box("Units", {200, 300})) {
        dialogs::unit_list(units);
        a11y::end_list_box();
      }
    }
    a11y::end_window();
  };
  void frames(int n = 2) {
    for (int i = 0; i < n; ++i) gui.frame(draw);
  }
};

TEST_F(Controls, ReplaceDocumentColorsTicksToYellowOnBlackAndUnticksToDocument) {
  prefs.doc_colors = prefs::DocColors::Custom;
  frames();
  ASSERT_TRUE(gui.click("Replace Document Colors", draw));
  EXPECT_EQ(prefs.doc_colors, prefs::DocColors::Document);
  ASSERT_TRUE(gui.click("Replace Document Colors", draw));
  EXPECT_EQ(prefs.doc_colors, prefs::DocColors::HighContrastYellowOnBlack);
  ASSERT_TRUE(gui.click("High-contrast: Black text on white", draw));
  EXPECT_EQ(prefs.doc_colors, prefs::DocColors::BlackOnWhite);
  ASSERT_TRUE(gui.click("Custom Color:", draw));
  EXPECT_EQ(prefs.doc_colors, prefs::DocColors::Custom);
}

TEST_F(Controls, WhileUntickedTheSchemesAreShownButTakeNoInput) {
  frames();
  ASSERT_TRUE(gui.shows("High-contrast: Green text on black"));
  ASSERT_TRUE(gui.click("High-contrast: Green text on black", draw));
  ASSERT_TRUE(gui.click("Only change the color of black text or line art (keep colored content)", draw));
  EXPECT_EQ(prefs.doc_colors, prefs::DocColors::Document);
  EXPECT_FALSE(prefs.only_change_black_text);
  ASSERT_TRUE(gui.click("Replace Document Colors", draw));
  ASSERT_TRUE(gui.click("Only change the color of black text or line art (keep colored content)", draw));
  EXPECT_TRUE(prefs.only_change_black_text);
}

TEST_F(Controls, UnitListSelectsTheMatchingUnitOnly) {
  units = "furlong";  // from an edited file: nothing selected
  frames();
  for (std::string_view unit : dialogs::kMeasureUnits) {
    const a11y::Node* n = gui.find(unit);
    ASSERT_NE(n, nullptr) << unit;
    EXPECT_FALSE(n->selected) << unit;
  }
  ASSERT_TRUE(gui.click("km", draw));
  EXPECT_EQ(units, "km");
  ASSERT_TRUE(gui.click("pt", draw));
  EXPECT_EQ(units, "pt");
  frames();
  for (std::string_view unit : dialogs::kMeasureUnits) EXPECT_EQ(gui.find(unit)->selected, unit == "pt") << unit;
}

TEST_F(Controls, XmpSectionOnlyWithAPacketAndClosedAtFirst) {
  packet = "<x:xmpmeta>the packet</x:xmpmeta>";
  frames();
  ASSERT_TRUE(gui.shows("XMP metadata"));
  EXPECT_FALSE(gui.shows(packet));
  ASSERT_TRUE(gui.click("XMP metadata", draw));
  frames();
  EXPECT_TRUE(gui.shows(packet));
  with_packet = false;
  frames();
  EXPECT_FALSE(gui.shows("XMP metadata"));
}

}  // namespace

namespace {

// A pending import of two certificates from a file named like a user's download.
datafiles::CertImport two_certificates() {
  datafiles::CertImport pending{"/downloads/roots.p7b", {}};
  for (const char* cn : {"Root One", "Root Two"})
    pending.certs.push_back(quorsel_sign::cert_info(quorsel_sign::Certificate{quorsel_sign::testing::make_cert(cn)}));
  return pending;
}

TEST_F(DialogFrame, ImportCertificatesTrustsPrivateCopiesOnceAndOnlyWhenAsked) {
  const fs::path copies = prefs_file.folder() / "trusted-certs";
  const datafiles::CertImport roots = two_certificates();  // each call makes new keys
  h.app.datafiles.pend(roots);
  frames(3);
  EXPECT_TRUE(gui.shows("roots.p7b contains 2 certificate(s):"));
  EXPECT_TRUE(gui.shows("Root Two"));
  ASSERT_TRUE(click_last("Import"));
  EXPECT_FALSE(h.app.datafiles.pending.has_value());
  // A job writes the copies; the list changes when it ends.
  ASSERT_TRUE(fakes::finish_jobs(h));
  ASSERT_EQ(h.app.prefs.trusted_certs.size(), 2u);
  for (const auto& p : h.app.prefs.trusted_certs) EXPECT_EQ(p.parent_path(), copies) << p;
  EXPECT_EQ(h.app.status.text, "Trusted 2 certificate(s) from /downloads/roots.p7b");
  // The saved preferences list them too.
  EXPECT_EQ(prefs::Prefs::load().trusted_certs, h.app.prefs.trusted_certs);

  // The same file again: nothing new is listed, the status line still answers.
  h.app.status.text.reset();
  h.app.datafiles.pend(roots);
  frames(3);
  ASSERT_TRUE(click_last("Import"));
  ASSERT_TRUE(fakes::finish_jobs(h));
  EXPECT_EQ(h.app.prefs.trusted_certs.size(), 2u);
  EXPECT_EQ(h.app.status.text, "Trusted 2 certificate(s) from /downloads/roots.p7b");
}

TEST_F(DialogFrame, ImportCertificatesWithTheBoxClearedOrCancelledTrustsNothing) {
  for (const char* button : {"Import", "Cancel"}) {
    h.app.datafiles.pend(two_certificates());
    h.app.datafiles.trust_roots = false;
    if (std::string_view(button) == "Cancel") h.app.datafiles.trust_roots = true;
    frames(3);
    ASSERT_TRUE(click_last(button)) << button;
    EXPECT_FALSE(h.app.datafiles.pending.has_value()) << button;
    EXPECT_TRUE(h.app.prefs.trusted_certs.empty()) << button;
    EXPECT_FALSE(h.app.status.text.has_value()) << button;
  }
  EXPECT_FALSE(fs::exists(prefs_file.folder() / "trusted-certs"));
}

}  // namespace
