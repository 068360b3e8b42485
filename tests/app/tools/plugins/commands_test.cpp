#include "app/tools/plugins/commands.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <chrono>
#include <functional>
#include <thread>
#include <string>
#include <vector>

#include "app/document/tabs/app.h"
#include "app/document/jobs/jobs.h"
#include "app/document/tabs/tab.h"
#include "app/shell/keys/keys_app.h"
#include "app/shell/keys/keys_input.h"
#include "app/tools/plugins/registry.h"
#include "ci_need.h"
#include "core/document/crypt.h"
#include "core/write/save.h"
#include "fakes.h"
#include "headless_gui.h"
#include "pdf_fixture.h"
#include "platform/os/sandbox.h"
#include "plugin_fixture.h"

namespace plugins = tirven::plugins;
namespace fs = std::filesystem;
using quorsel_core::testing::ScopedEnv;
using tirven::plugin_testing::write_file;

namespace {

std::move_only_function<void()> g_held_run;

bool sandbox_here() {
  return tirven::platform::os::available_sandbox() == tirven::platform::os::SandboxKind::Bubblewrap;
}

// A plug-in folder with a given manifest text and one program run.sh.
void make(const fs::path& dir, const std::string& manifest, const std::string& script = "exit 0\n") {
  write_file(dir / "plugin.json", manifest);
  write_file(dir / "run.sh", "#!/bin/sh\n" + script, 0755);
}

std::string manifest(const std::string& id, const std::string& name, const std::string& permissions,
                     const std::string& commands) {
  return "{\"manifest_version\": 1, \"id\": \"" + id + "\", \"name\": \"" + name +
         "\", \"version\": \"1.0\", \"permissions\": [" + permissions + "], \"commands\": [" + commands + "]}";
}

std::string command(const std::string& id, const std::string& label, const std::string& extra = "") {
  return "{\"id\": \"" + id + "\", \"label\": \"" + label + "\", \"exec\": \"run.sh\"" + extra + "}";
}

class PluginCommands : public ::testing::Test {
 protected:
  quorsel_core::testing::TempFile scratch_{"x"};
  fs::path root_ = scratch_.folder() / "plug-ins";
  ScopedEnv plugins_env_{"QUORSEL_PLUGINS_DIR", (scratch_.folder() / "plug-ins").c_str()};
  ScopedEnv config_env_{"XDG_CONFIG_HOME", (scratch_.folder() / "cfg").c_str()};
  tirven::fakes::AppHarness h_;
  bool hold_ = false;

  void SetUp() override {
    h_.app.store_prefs = [](const tirven::prefs::Prefs&) -> std::expected<void, std::string> { return {}; };
  }
  ~PluginCommands() override { g_held_run = nullptr; }

  // Runs held until release(): the test can change the document meanwhile.
  void hold_runs() {
    h_.app.jobs.start_thread = [](const std::string&, std::move_only_function<void()> body)
        -> std::expected<void, std::string> {
      g_held_run = std::move(body);
      return {};
    };
  }
  void release() {
    ASSERT_TRUE(g_held_run);
    std::exchange(g_held_run, nullptr)();
    settle();
  }
  // Waits for the real job thread (a hang bound, not a speed check) and applies the result.
  void settle() {
    for (int i = 0; i < 6000 && h_.app.jobs.any_unfinished(); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_FALSE(h_.app.jobs.any_unfinished());
    tirven::jobs::poll(nullptr, h_.app, h_.app.jobs, tirven::jobs::OutputOpener<tirven::app::QuorselApp>{});
  }

  void install(const std::string& folder, const std::string& text, const std::string& script = "exit 0\n",
               bool enable = true) {
    make(root_ / folder, text, script);
    plugins::registry(h_.app).scan();
    if (!enable) return;
    for (const auto& p : plugins::registry(h_.app).installed) {
      if (p.dir.filename() == folder) {
        ASSERT_TRUE(plugins::set_enabled(h_.app, p.id(), true));
      }
    }
  }
  tirven::tab::Tab& open_tab(std::vector<std::uint8_t> bytes) {
    auto doc = quorsel_core::document::Document::from_bytes(bytes);
    EXPECT_TRUE(doc.has_value());
    h_.app.tabs.emplace_back(std::move(*doc), h_.app.prefs);
    h_.app.tabs.back().id = 7;
    h_.app.active = h_.app.tabs.size() - 1;
    return h_.app.tabs.back();
  }
  std::string status() const { return h_.app.status.text.value_or(""); }
  std::string error() const { return h_.app.dialogs.error.value_or(""); }
  std::string notice() const { return h_.app.dialogs.notice.value_or(""); }
  std::expected<void, std::string> word(std::string_view w, std::string_view arg) {
    auto r = plugins::automation(h_.app, w, arg);
    EXPECT_TRUE(r.has_value()) << w;
    return r ? *r : std::expected<void, std::string>();
  }
};

TEST_F(PluginCommands, ReasonsWhyACommandCannotRun) {
  install("on", manifest("on", "On", "", command("doc", "Needs one") + "," +
                                            command("free", "Needs none", ", \"needs_document\": false")));
  install("off", manifest("off", "Off", "", command("doc", "X")), "exit 0\n", false);
  install("bent", manifest("bent", "Bent", "", command("doc", "X")));
  write_file(root_ / "bent" / "extra.txt", "new file");
  plugins::registry(h_.app).scan();
  write_file(root_ / "broken" / "plugin.json", "{");
  plugins::registry(h_.app).scan();

  struct Case {
    const char* plugin;
    const char* command;
    std::optional<std::string> reason;
  };
  const Case cases[] = {
      {"none", "doc", "This plug-in is not installed."},
      {"off", "doc", "This plug-in is disabled. Enable it in the Plug-in Manager."},
      {"broken", "doc", "This plug-in is disabled. Enable it in the Plug-in Manager."},
      {"bent", "doc", "This plug-in changed since you enabled it. Review it in the Plug-in Manager."},
      {"on", "doc", "Open a document first."},
      {"on", "free", std::nullopt},
      {"on", "unknown", std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(plugins::unavailable(h_.app, c.plugin, c.command), c.reason) << c.plugin << "/" << c.command;
    h_.app.dialogs.error.reset();
    h_.app.dialogs.notice.reset();
    plugins::run_command(h_.app, c.plugin, c.command);
    if (c.reason) {
      // Only "open a document first" is a notice; a plug-in turned off is a refusal.
      EXPECT_EQ(*c.reason == "Open a document first." ? notice() : error(), *c.reason) << c.plugin;
    }
  }
  // Only "on/free" could start; the unknown command id finds nothing to run.
  EXPECT_EQ(h_.app.jobs.jobs.size(), 1u);
  ASSERT_FALSE(h_.app.jobs.jobs.empty());
  EXPECT_EQ(h_.app.jobs.jobs[0].title, "On: Needs none");
  open_tab(tirven::fakes::pdf(1));
  EXPECT_EQ(plugins::unavailable(h_.app, "on", "doc"), std::nullopt);
  settle();
}

TEST_F(PluginCommands, AChangedPluginIsRefusedAtRunTimeAndShowsChangedAfterwards) {
  install("probe", manifest("probe", "Probe", "", command("run", "Run it……", ", \"needs_document\": false")));
  // Still offered: the menu reads the registry as last scanned.
  std::ofstream(root_ / "probe" / "run.sh", std::ios::app) << "#\n";
  ASSERT_EQ(plugins::palette_items(h_.app).size(), 1u);
  EXPECT_EQ(plugins::unavailable(h_.app, "probe", "run"), std::nullopt);

  plugins::run_command(h_.app, "probe", "run");
  EXPECT_EQ(error(),
            "“Probe” changed since you enabled it, so it was disabled. Review it in the Plug-in Manager and enable it "
            "again.");
  EXPECT_TRUE(h_.app.jobs.jobs.empty());
  EXPECT_TRUE(plugins::palette_items(h_.app).empty());
  EXPECT_TRUE(word("assert-plugin", "probe changed"));

  // Enabled again over the new files: the trailing ellipses leave the job title.
  ASSERT_TRUE(plugins::set_enabled(h_.app, "probe", true));
  plugins::run_command(h_.app, "probe", "run");
  ASSERT_EQ(h_.app.jobs.jobs.size(), 1u);
  EXPECT_EQ(h_.app.jobs.jobs[0].title, "Probe: Run it");
  settle();
}

TEST_F(PluginCommands, MessagesReplacementsAndNewDocuments) {
  auto& t = open_tab(tirven::fakes::pdf(1));
  const auto original = tirven::fakes::bytes_of(t);
  const auto three = tirven::fakes::pdf(3);

  plugins::Outcome said;
  said.message = "First line\r\nsecond\nthird";
  plugins::apply_outcome(h_.app, "Probe", t.id, t.revision, said);
  EXPECT_EQ(status(), "Probe: First line");
  EXPECT_EQ(plugins::last_message(h_.app), "First line\r\nsecond\nthird");
  EXPECT_EQ(plugins::manager(h_.app).message, std::make_pair(std::string("Probe"), *said.message));

  struct Case {
    const char* what;
    std::function<std::uint64_t()> before;  // the revision the run started with
    std::string error;
  };
  const Case refused[] = {
      {"edited meanwhile",
       [&] {
         const auto g = t.revision;
         EXPECT_TRUE(t.apply_edit(tirven::fakes::with_square(*t.doc)));
         return g;
       },
       "The document changed while Probe was running, so its result was not applied."},
      {"not a PDF", [&] { return t.revision; }, ""},
  };
  for (const auto& c : refused) {
    h_.app.dialogs.error.reset();
    const auto started = c.before();
    const auto bytes_before = tirven::fakes::bytes_of(t);
    plugins::Outcome o;
    o.replacement = std::string_view(c.what) == "not a PDF" ? std::vector<std::uint8_t>{'x'} : three;
    plugins::apply_outcome(h_.app, "Probe", t.id, started, o);
    if (!c.error.empty()) {
      EXPECT_EQ(error(), c.error) << c.what;
    } else {
      EXPECT_TRUE(error().starts_with("Probe returned a document that could not be used: ")) << error();
    }
    EXPECT_EQ(tirven::fakes::bytes_of(t), bytes_before) << c.what;
  }

  plugins::Outcome replaced;
  replaced.replacement = three;
  h_.app.dialogs.error.reset();
  plugins::apply_outcome(h_.app, "Probe", t.id, t.revision, replaced);
  EXPECT_EQ(error(), "");
  EXPECT_EQ(status(), "Probe changed the document. Undo restores it.");
  EXPECT_EQ(t.doc->page_count(), 3u);
  t.undo();
  EXPECT_EQ(t.doc->page_count(), 1u);
  EXPECT_NE(tirven::fakes::bytes_of(t), original);  // the square edit is still there

  plugins::Outcome fresh;
  fresh.new_document = std::make_pair(three, std::string("Made"));
  plugins::apply_outcome(h_.app, "Probe", t.id, t.revision, fresh);
  ASSERT_EQ(h_.app.tabs.size(), 2u);
  EXPECT_EQ(h_.app.tabs.back().doc->page_count(), 3u);

  // The tab is gone.
  h_.app.dialogs.error.reset();
  plugins::apply_outcome(h_.app, "Probe", 4242, 1, replaced);
  EXPECT_EQ(error(), "The document Probe worked on is no longer open in this window.");
}

TEST_F(PluginCommands, AProtectedDocumentIsNotReplaced) {
  auto plain = quorsel_core::document::Document::from_bytes(tirven::fakes::pdf(1));
  ASSERT_TRUE(plain);
  const auto p = static_cast<std::int32_t>(0xFFFFFFC4u);  // modify, copy and annotate cleared
  const auto locked = quorsel_core::save::protect(*plain, quorsel_core::crypt::bytes_view(""),
                                                  quorsel_core::crypt::bytes_view("owner"), p);
  ASSERT_TRUE(locked);
  auto& t = open_tab(*locked);
  plugins::Outcome o;
  o.replacement = tirven::fakes::pdf(2);
  plugins::apply_outcome(h_.app, "Rotate", t.id, t.generation, o);
  EXPECT_EQ(error(),
            "The document's security settings do not allow changes, so the result of Rotate was not applied.");
  EXPECT_EQ(tirven::fakes::bytes_of(t), *locked);
  EXPECT_TRUE(t.undo_list.empty());
}

// A real run under the sandbox: the plug-in hands back a document it carries in its folder.
TEST_F(PluginCommands, ARealRunReplacesTheDocumentUnlessItWasEditedOrClosed) {
  TIRVEN_NEED(sandbox_here(), "bubblewrap does not work here");
  const auto three = tirven::fakes::pdf(3);
  install("swap", manifest("swap", "Swap", "\"read-document\", \"modify-document\"", command("go", "Swap It…")),
          "test -s \"$TIRVEN_WORK_DIR/input.pdf\" || exit 9\n"
          "cp \"$TIRVEN_PLUGIN_DIR/other.pdf\" out.pdf\n"
          "echo '{\"result\":\"replace\",\"pdf\":\"out.pdf\",\"message\":\"Swapped\"}'\n",
          false);
  std::ofstream(root_ / "swap" / "other.pdf", std::ios::binary)
      .write(reinterpret_cast<const char*>(three.data()), static_cast<std::streamsize>(three.size()));
  plugins::registry(h_.app).scan();
  ASSERT_TRUE(plugins::set_enabled(h_.app, "swap", true));

  auto& t = open_tab(tirven::fakes::pdf(1));
  const auto original = tirven::fakes::bytes_of(t);
  hold_runs();
  plugins::run_command(h_.app, "swap", "go");
  ASSERT_EQ(error(), "");
  EXPECT_EQ(h_.app.jobs.jobs.back().title, "Swap: Swap It");
  release();
  EXPECT_EQ(error(), "");
  EXPECT_EQ(plugins::last_message(h_.app), "Swapped");
  EXPECT_EQ(status(), "Swap changed the document. Undo restores it.");
  EXPECT_EQ(tirven::fakes::bytes_of(t), three);
  t.undo();
  EXPECT_EQ(tirven::fakes::bytes_of(t), original);

  // Edited while it ran.
  plugins::run_command(h_.app, "swap", "go");
  ASSERT_TRUE(t.apply_edit(tirven::fakes::with_square(*t.doc)));
  const auto edited = tirven::fakes::bytes_of(t);
  release();
  EXPECT_EQ(error(), "The document changed while Swap was running, so its result was not applied.");
  EXPECT_EQ(tirven::fakes::bytes_of(t), edited);

  // Closed while it ran.
  h_.app.dialogs.error.reset();
  plugins::run_command(h_.app, "swap", "go");
  h_.app.tabs.clear();
  h_.app.active = 0;
  release();
  EXPECT_EQ(error(), "The document Swap worked on is no longer open in this window.");
}

TEST_F(PluginCommands, AShortcutReachesThePluginCommandOnceItIsEnabled) {
  install("probe", manifest("probe", "Probe", "", command("run", "Run")), "exit 0\n", false);
  auto chord = tirven::keys::parse("cmd+shift+F9");
  ASSERT_TRUE(chord);
  h_.app.prefs.shell.shortcuts["plugin:probe/run"] = tirven::keys::to_string(*chord);
  const auto pressed = [&] {
    tirven::keys::FrameKeys f;
    const bool ctrl = chord->ctrl || chord->command;
    f.events.push_back(tirven::keys::KeyEvent{chord->key, true, {chord->alt, ctrl, chord->shift, ctrl}, -1});
    f.held = f.events.back().mods;
    return tirven::keys::dispatch(h_.app, f, false);
  };
  EXPECT_TRUE(pressed().empty());
  // Enabling bumps the registry's generation, which rebuilds the bindings.
  ASSERT_TRUE(plugins::set_enabled(h_.app, "probe", true));
  const auto fired = pressed();
  ASSERT_EQ(fired.size(), 1u);
  EXPECT_EQ(fired[0], (tirven::catalog::Target{tirven::catalog::Plugin{"probe", "run"}}));
  // Run by shortcut without a document: the reason shows in the error dialog.
  plugins::run_command(h_.app, "probe", "run");
  EXPECT_EQ(notice(), "Open a document first.");
  EXPECT_TRUE(h_.app.jobs.jobs.empty());
}

TEST_F(PluginCommands, PaletteAndCatalogueRows) {
  EXPECT_TRUE(plugins::palette_items(h_.app).empty());
  EXPECT_TRUE(plugins::catalog_entries(h_.app).empty());
  install("b", manifest("zeta", "Zeta", "", command("one", "First", ", \"keywords\": \"alpha beta\"") + "," +
                                                command("two", "Second")));
  install("a", manifest("alpha", "Alpha", "", command("x", "Only")), "exit 0\n", false);
  install("c", manifest("gamma", "Gamma", "", command("y", "Why")));

  std::vector<std::string> palette;
  for (const auto& r : plugins::palette_items(h_.app))
    palette.push_back(r.title + "|" + r.match + "|" + r.plugin + "|" + r.command);
  EXPECT_EQ(palette, (std::vector<std::string>{"Plug-ins › Zeta › First|plugin Zeta alpha beta|zeta|one",
                                               "Plug-ins › Zeta › Second|plugin Zeta |zeta|two",
                                               "Plug-ins › Gamma › Why|plugin Gamma |gamma|y"}));
  std::vector<std::string> catalogue;
  for (const auto& e : plugins::catalog_entries(h_.app)) {
    const auto& target = std::get<tirven::catalog::Plugin>(e.target);
    catalogue.push_back(e.id + "|" + e.category + "|" + e.title + "|" + target.plugin + "/" + target.command);
  }
  EXPECT_EQ(catalogue, (std::vector<std::string>{"plugin:zeta/one|Plug-ins|Zeta: First|zeta/one",
                                                 "plugin:zeta/two|Plug-ins|Zeta: Second|zeta/two",
                                                 "plugin:gamma/y|Plug-ins|Gamma: Why|gamma/y"}));
  // The whole catalogue ends with them, so shortcuts and the toolbar find them by id.
  const auto all = tirven::catalog::all(h_.app);
  ASSERT_GE(all.size(), 3u);
  EXPECT_EQ(all.back().id, "plugin:gamma/y");
  EXPECT_TRUE(tirven::catalog::find(h_.app, "plugin:zeta/two"));
}

TEST_F(PluginCommands, ScriptWords) {
  install("probe", manifest("probe", "Probe", "", command("run", "Run")));
  install("off", manifest("off", "Off", "", command("run", "Run")), "exit 0\n", false);

  struct Case {
    const char* word;
    const char* arg;
    std::string failure;  // empty: passes
  };
  const Case cases[] = {
      {"assert-plugin", "probe enabled", ""},
      {"assert-plugin", "off disabled", ""},
      {"assert-plugin", "gone absent", ""},
      {"assert-plugin", "probe", "plug-in probe is enabled, expected "},
      {"assert-plugin", "gone enabled", "plug-in gone is absent, expected enabled"},
      {"assert-plugin-command", "probe/run", ""},
      {"assert-plugin-command", "probe/run yes", ""},
      {"assert-plugin-command", "probe/run no", "plug-in command probe/run present: true, expected no"},
      {"assert-plugin-command", "off/run no", ""},
      {"assert-plugin-command", "off/run", "plug-in command off/run present: false, expected yes"},
      {"assert-plugin-message", "x", "last plug-in message is None, expected it to contain \"x\""},
      {"plugin-run", "probe", ""},
  };
  for (const auto& c : cases) {
    auto r = word(c.word, c.arg);
    if (c.failure.empty()) {
      EXPECT_TRUE(r.has_value()) << c.word << " " << c.arg << ": " << (r ? std::string() : r.error());
    } else {
      EXPECT_EQ(r.has_value() ? std::string() : r.error(), c.failure) << c.word << " " << c.arg;
    }
  }
  // "plugin-run" without "/" named no command: nothing started, no dialog.
  EXPECT_TRUE(h_.app.jobs.jobs.empty());
  EXPECT_EQ(error(), "");

  plugins::last_message(h_.app) = "say \"hi\" \\ there";
  auto r = word("assert-plugin-message", "bye");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(),
            "last plug-in message is Some(\"say \\\"hi\\\" \\\\ there\"), expected it to contain \"bye\"");
  EXPECT_TRUE(word("assert-plugin-message", "\"hi\""));

  EXPECT_FALSE(plugins::automation(h_.app, "plugin-nonsense", "x").has_value());
  EXPECT_TRUE(word("plugin-disable", "probe"));
  EXPECT_TRUE(word("assert-plugin", "probe disabled"));
  EXPECT_TRUE(word("plugin-enable", "probe"));
  EXPECT_EQ(plugins::manager(h_.app).review, "probe");
  EXPECT_TRUE(plugins::manager(h_.app).open);
  EXPECT_TRUE(word("plugin-uninstall", "probe"));
  EXPECT_EQ(plugins::manager(h_.app).confirm_uninstall, "probe");

  write_file(scratch_.folder() / "src" / "plugin.json", manifest("fresh", "Fresh", "", command("run", "Run")));
  write_file(scratch_.folder() / "src" / "run.sh", "#!/bin/sh\n", 0755);
  ::testing::internal::CaptureStdout();
  EXPECT_TRUE(word("plugin-install", (scratch_.folder() / "src").string()));
  EXPECT_EQ(::testing::internal::GetCapturedStdout(),
            "automation: Installed “Fresh” 1.0. It is disabled until you review its permissions and enable it.\n");
  auto again = word("plugin-install", (scratch_.folder() / "src").string());
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error(), "A plug-in with the id “fresh” is already installed. Uninstall it first.");
}

}  // namespace

namespace {

class PluginManagerWindow : public PluginCommands {
 protected:
  tirven::testing::HeadlessGui gui_;
  void frame() {
    for (int i = 0; i < 3; ++i) gui_.frame([&] { plugins::frame(h_.app); });
  }
  bool click(std::string_view label) {
    return gui_.click(label, [&] { plugins::frame(h_.app); });
  }
  const std::string& notice() {
    static const std::string none;
    const auto& n = plugins::manager(h_.app).notice;
    return n ? *n : none;
  }
};

TEST_F(PluginManagerWindow, EmptyFolderTexts) {
  plugins::open_manager(h_.app);
  frame();
  EXPECT_TRUE(gui_.shows("No plug-ins are installed."));
  EXPECT_TRUE(gui_.shows("Choose a plug-in to see its details."));
  // Taken even though no dialog is showing.
  h_.app.ext_ok = true;
  frame();
  EXPECT_FALSE(h_.app.ext_ok);
}

TEST_F(PluginManagerWindow, ReviewEnableChangeAndDisable) {
  install("p", "{\"manifest_version\": 1, \"id\": \"probe\", \"name\": \"Probe\", \"version\": \"2.1\", \"commands\": [" +
                   std::string("{\"id\": \"a1\", \"label\": \"A\", \"exec\": \"a\"},") +
                   "{\"id\": \"a2\", \"label\": \"A again\", \"exec\": \"a\", \"needs_document\": false}," +
                   "{\"id\": \"b\", \"label\": \"B\", \"exec\": \"b\"}," +
                   "{\"id\": \"a3\", \"label\": \"A last\", \"exec\": \"a\"}]}",
          "exit 0\n", false);
  for (const char* program : {"a", "b"}) write_file(root_ / "p" / program, "#!/bin/sh\n", 0755);
  plugins::open_manager(h_.app);
  frame();
  EXPECT_TRUE(gui_.shows("○ Disabled"));
  EXPECT_TRUE(gui_.shows("• No access to documents, the network or files outside its work folder."));
  EXPECT_TRUE(gui_.shows("• A again  (no document needed)"));
  EXPECT_TRUE(gui_.shows("• A"));

  // The accept signal presses "Enable" in the review.
  ASSERT_TRUE(click("Enable…"));
  frame();
  EXPECT_TRUE(gui_.shows("Enable “Probe” 2.1 by an unknown author?"));
  EXPECT_TRUE(gui_.shows("Programs it runs (in its folder): a, b, a"));
  EXPECT_EQ(gui_.find_all("• No access to documents, the network or files outside its work folder.").size(), 2u);
  h_.app.ext_ok = true;
  frame();
  EXPECT_FALSE(h_.app.ext_ok);
  EXPECT_EQ(plugins::manager(h_.app).review, std::nullopt);
  EXPECT_EQ(notice(), "Enabled “Probe”. Its commands are in the Plug-ins menu.");
  EXPECT_TRUE(gui_.shows("● Enabled"));
  EXPECT_EQ(plugins::enabled(h_.app).size(), 1u);

  // Changed after enabling: marked, and enabling again records the new files.
  std::ofstream(root_ / "p" / "b", std::ios::app) << "#\n";
  ASSERT_TRUE(click("Reload"));
  frame();
  EXPECT_TRUE(gui_.shows("⚠ Changed"));
  EXPECT_TRUE(gui_.shows("Changed since enabled"));
  ASSERT_TRUE(click("Enable…"));
  frame();
  ASSERT_TRUE(click("Enable"));
  frame();
  EXPECT_TRUE(gui_.shows("● Enabled"));
  ASSERT_EQ(h_.app.prefs.shell.plugins.size(), 1u);
  EXPECT_EQ(h_.app.prefs.shell.plugins[0].digest, *plugins::digest(root_ / "p"));

  ASSERT_TRUE(click("Disable"));
  frame();
  EXPECT_EQ(notice(), "Disabled “Probe”.");
  EXPECT_TRUE(h_.app.prefs.shell.plugins.empty());
}

TEST_F(PluginManagerWindow, Uninstalling) {
  install("keep", manifest("keep", "Keep", "", command("run", "Run")));
  // A plug-in whose entry is a link to a folder elsewhere.
  make(scratch_.folder() / "elsewhere", manifest("linked", "Linked", "", command("run", "Run")));
  fs::create_directory_symlink(scratch_.folder() / "elsewhere", root_ / "linked");
  plugins::registry(h_.app).scan();
  ASSERT_TRUE(plugins::set_enabled(h_.app, "linked", true));

  EXPECT_EQ(plugins::uninstall(h_.app, "linked"), "This plug-in is not in the plug-ins folder and was left alone.");
  EXPECT_TRUE(fs::exists(scratch_.folder() / "elsewhere" / "plugin.json"));
  EXPECT_EQ(h_.app.prefs.shell.plugins.size(), 2u);
  EXPECT_EQ(plugins::uninstall(h_.app, "vanished"), "That plug-in is no longer installed.");

  plugins::open_manager(h_.app);
  plugins::manager(h_.app).selected = "keep";
  plugins::manager(h_.app).confirm_uninstall = "keep";
  frame();
  // The question names the plug-in as the list does, not by its id.
  EXPECT_TRUE(gui_.shows("Uninstall “Keep”? Its folder is deleted from the plug-ins folder."));
  ASSERT_TRUE(click("Uninstall"));
  frame();
  EXPECT_EQ(notice(), "Uninstalled “keep”.");
  EXPECT_FALSE(fs::exists(root_ / "keep"));
  EXPECT_EQ(plugins::manager(h_.app).selected, std::nullopt);
  ASSERT_EQ(h_.app.prefs.shell.plugins.size(), 1u);
  EXPECT_EQ(h_.app.prefs.shell.plugins[0].id, "linked");
}

TEST_F(PluginManagerWindow, TheMessageWindowShowsWhileTheManagerIsClosed) {
  plugins::Outcome said;
  said.message = "One\nTwo\nThree";
  plugins::apply_outcome(h_.app, "Probe", 0, 0, said);
  EXPECT_FALSE(plugins::manager(h_.app).open);
  frame();
  EXPECT_TRUE(gui_.shows("One\nTwo\nThree"));
  ASSERT_TRUE(click("OK"));
  frame();
  EXPECT_EQ(plugins::manager(h_.app).message, std::nullopt);
  EXPECT_FALSE(gui_.shows("One\nTwo\nThree"));
}

}  // namespace

namespace {

TEST_F(PluginManagerWindow, TheEndOfThePluginsMenu) {
  const auto draw = [&] {
    ImGui::Begin("menu host");
    plugins::menu_items(h_.app);
    ImGui::End();
  };
  for (int i = 0; i < 2; ++i) gui_.frame(draw);
  EXPECT_TRUE(gui_.shows("No plug-ins are enabled"));

  install("p", manifest("probe", "Probe", "", command("doc", "Needs one") + "," +
                                                  command("free", "Needs none", ", \"needs_document\": false")));
  for (int i = 0; i < 2; ++i) gui_.frame(draw);
  EXPECT_FALSE(gui_.shows("No plug-ins are enabled"));
  ASSERT_TRUE(gui_.click("Probe", draw));
  for (int i = 0; i < 2; ++i) gui_.frame(draw);
  const auto* needs = gui_.find("Needs one");
  const auto* free = gui_.find("Needs none");
  ASSERT_TRUE(needs && free);
  EXPECT_TRUE(needs->disabled);
  EXPECT_FALSE(free->disabled);
}

}  // namespace

namespace {

TEST_F(PluginManagerWindow, InstallingThroughTheChoosers) {
  make(scratch_.folder() / "src", manifest("fresh", "Fresh", "", command("run", "Run")));
  plugins::open_manager(h_.app);
  frame();
  // Cancelled: nothing happens.
  ASSERT_TRUE(click("Install from Folder…"));
  ASSERT_TRUE(click("Install from .zip…"));
  EXPECT_EQ(h_.dialogs.folder_titles, std::vector<std::string>{"Choose a plug-in folder"});
  EXPECT_EQ(h_.dialogs.open_titles, std::vector<std::string>{"Choose a plug-in archive"});
  EXPECT_EQ(notice(), "");

  h_.dialogs.folder_answers.push_back(scratch_.folder() / "src");
  ASSERT_TRUE(click("Install from Folder…"));
  EXPECT_EQ(notice(), "Installed “Fresh” 1.0. It is disabled until you review its permissions and enable it.");
  EXPECT_EQ(plugins::manager(h_.app).selected, "fresh");
  h_.dialogs.open_answers.push_back({scratch_.folder() / "missing.zip"});
  ASSERT_TRUE(click("Install from .zip…"));
  EXPECT_TRUE(notice().starts_with("The plug-in was not installed: ")) << notice();
}

}  // namespace
