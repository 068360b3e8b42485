#include "app/forms/scripts/document_scripts.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/shell/commands/ext.h"
#include "app/document/tabs/app.h"
#include "app/forms/scripts/js_console.h"
#include "app/forms/scripts/script_host.h"
#include "app/shell/dialogs/properties_dialog.h"
#include "core/document/crypt.h"
#include "core/write/save.h"
#include "fakes.h"
#include "headless_gui.h"
#include "pdf_fixture.h"
#include "app/shell/commands/rows.h"

namespace tirven {
namespace {

namespace docjs = quorsel_core::docjs;
namespace fixture = quorsel_core::fixture;
using quorsel_core::document::Document;

struct DocJsWindows : ::testing::Test {
  fakes::AppHarness h;
  app::QuorselApp& app = h.app;

  tab::Tab& open(const std::vector<std::uint8_t>& bytes) {
    auto doc = Document::from_bytes(bytes);
    EXPECT_TRUE(doc.has_value());
    app.tabs.emplace_back(std::move(*doc), app.prefs);
    app.active = app.tabs.size() - 1;
    return app.tabs.back();
  }
  tab::Tab& open_plain() { return open(fixture::page_document(1).bytes()); }
  document_scripts::State& st() { return ext::state<document_scripts::State>(app); }
  std::vector<docjs::ScriptEntry> stored() { return docjs::scripts(*app.active_tab()->doc); }
};

TEST_F(DocJsWindows, SaveRenameAndDeleteAreEachOneStep) {
  tab::Tab& t = open_plain();
  ASSERT_TRUE(ext::run_row(document_scripts::module_rows(), app, "forms.document_js"));
  ASSERT_TRUE(st().scripts);
  document_scripts::Scripts& s = *st().scripts;
  EXPECT_TRUE(s.list.empty());

  // New Script saved as it is: "script" with no code; then again with code.
  document_scripts::new_script(s);
  document_scripts::save(app, s);
  EXPECT_EQ(s.message, "Saved.");
  EXPECT_TRUE(s.ok);
  EXPECT_EQ(stored(), (std::vector<docjs::ScriptEntry>{{"script", ""}}));
  s.code = "var a = 1;";
  document_scripts::save(app, s);
  EXPECT_EQ(stored(), (std::vector<docjs::ScriptEntry>{{"script", "var a = 1;"}}));
  EXPECT_EQ(s.selected, std::optional<std::size_t>(0));

  // A syntax error stores nothing and keeps the text.
  const auto before = *t.bytes();
  s.code = "function (";
  document_scripts::save(app, s);
  EXPECT_FALSE(s.ok);
  ASSERT_TRUE(s.message);
  EXPECT_EQ(s.message->rfind("Not saved: syntax error: ", 0), 0u) << *s.message;
  EXPECT_EQ(s.code, "function (");
  EXPECT_EQ(*t.bytes(), before);

  // Renamed and changed in one undoable step.
  document_scripts::choose(s, 0);
  s.name = " renamed ";
  s.code = "var b = 2;";
  const std::size_t steps = t.undo_list.size();
  document_scripts::save(app, s);
  EXPECT_EQ(s.message, "Saved.");
  EXPECT_EQ(stored(), (std::vector<docjs::ScriptEntry>{{"renamed", "var b = 2;"}}));
  EXPECT_EQ(t.undo_list.size(), steps + 1);
  t.undo();
  EXPECT_EQ(stored(), (std::vector<docjs::ScriptEntry>{{"script", "var a = 1;"}}));
  t.redo();

  // Onto a taken name: the library's refusal, nothing changed.
  document_scripts::new_script(s);
  s.name = "other";
  document_scripts::save(app, s);
  document_scripts::choose(s, 0);  // "other" sorts first
  ASSERT_EQ(s.name, "other");
  s.name = "renamed";
  const auto taken = *t.bytes();
  document_scripts::save(app, s);
  EXPECT_EQ(s.message, "malformed PDF structure: a script named \"renamed\" already exists");
  EXPECT_EQ(*t.bytes(), taken);

  // Delete takes the selected entry's name, not the field's, and clears the editor.
  document_scripts::choose(s, 1);
  s.name = "other";
  document_scripts::remove(app, s);
  EXPECT_EQ(s.message, "Deleted.");
  EXPECT_FALSE(s.selected);
  EXPECT_TRUE(s.name.empty() && s.code.empty());
  EXPECT_EQ(s.list, (std::vector<docjs::ScriptEntry>{{"other", ""}}));
}

TEST_F(DocJsWindows, CheckSyntaxReportsTheParser) {
  document_scripts::Scripts s;
  document_scripts::check(s);
  EXPECT_EQ(s.message, "No syntax errors.");
  EXPECT_TRUE(s.ok);
  s.code = "if (";
  document_scripts::check(s);
  EXPECT_FALSE(s.ok);
  ASSERT_TRUE(s.message);
  EXPECT_NE(*s.message, "No syntax errors.");
  EXPECT_FALSE(s.message->empty());
}

TEST_F(DocJsWindows, ActionsKeepEachTriggersTextAndApplyTheSelectedOne) {
  open_plain();
  ASSERT_TRUE(ext::run_row(document_scripts::module_rows(), app, "forms.document_actions"));
  document_scripts::Actions& a = *st().actions;
  EXPECT_EQ(a.selected, 0u);
  a.selected = 1;  // will save
  a.texts[1] = "saving();";
  a.selected = 4;
  a.selected = 1;
  EXPECT_EQ(a.texts[1], "saving();");
  document_scripts::apply(app, a);
  EXPECT_EQ(a.message, "Applied.");
  EXPECT_EQ(docjs::document_actions(*app.active_tab()->doc), (std::vector<docjs::ActionEntry>{{"WS", "saving();"}}));

  // The window opened again reads the document; an empty text removes the trigger.
  ASSERT_TRUE(ext::run_row(document_scripts::module_rows(), app, "forms.document_actions"));
  document_scripts::Actions& again = *st().actions;
  EXPECT_EQ(again.texts[1], "saving();");
  again.selected = 1;
  again.texts[1] = "";
  document_scripts::apply(app, again);
  EXPECT_EQ(again.message, "Applied.");
  EXPECT_TRUE(docjs::document_actions(*app.active_tab()->doc).empty());

  again.texts[1] = "if (";
  document_scripts::apply(app, again);
  ASSERT_TRUE(again.message);
  EXPECT_EQ(again.message->rfind("Not applied: syntax error: ", 0), 0u);
}

TEST_F(DocJsWindows, RefusalsNameTheirReason) {
  const auto plain = Document::from_bytes(fixture::page_document(1).bytes());
  ASSERT_TRUE(plain);
  // Everything but changing the document (bit 4) is allowed.
  const auto locked = quorsel_core::save::protect(*plain, quorsel_core::crypt::bytes_view(""),
                                                  quorsel_core::crypt::bytes_view("owner"),
                                                  static_cast<std::int32_t>(0xFFFFFFF4u));
  ASSERT_TRUE(locked);
  EXPECT_EQ(document_scripts::set_script(app, "x", "1"), "No document is open.");
  tab::Tab& t = open(std::vector<std::uint8_t>(locked->begin(), locked->end()));
  const auto before = *t.bytes();
  const std::string refused(dialogs::kChangesNotAllowed);
  EXPECT_EQ(document_scripts::set_script(app, "x", "1"), refused);
  ASSERT_TRUE(document_scripts::set_script(app, "x", "function ("));
  EXPECT_EQ(document_scripts::set_script(app, "x", "function (")->rfind("The script has a syntax error: ", 0), 0u);
  ASSERT_TRUE(ext::run_row(document_scripts::module_rows(), app, "forms.document_actions"));
  st().actions->texts[0] = "app.alert(1)";
  document_scripts::apply(app, *st().actions);
  EXPECT_EQ(st().actions->message, refused);
  ASSERT_TRUE(ext::run_row(document_scripts::module_rows(), app, "forms.document_js"));
  st().scripts->name = "x";
  document_scripts::save(app, *st().scripts);
  EXPECT_EQ(st().scripts->message, refused);
  EXPECT_EQ(*t.bytes(), before);
  EXPECT_TRUE(t.undo_list.empty());

  // The window's tab closed: said so, whichever tab is active.
  open_plain();
  ASSERT_TRUE(ext::run_row(document_scripts::module_rows(), app, "forms.document_actions"));
  st().actions->tab = 0xdead;
  document_scripts::apply(app, *st().actions);
  EXPECT_EQ(st().actions->message, std::string(document_scripts::kClosed));
  EXPECT_FALSE(ext::run_row(document_scripts::module_rows(), app, "forms.other"));
}

TEST_F(DocJsWindows, TheConsoleAnswersWithScriptsOffAndClears) {
  js_host::ScriptHost host(app);
  app.js_host = &host;
  app.prefs.enable_javascript = false;
  document_scripts::js_console_run(app);  // no document: nothing
  EXPECT_TRUE(app.js_console_log.empty());
  open_plain();
  app.js_console_input = "1+2";
  document_scripts::js_console_run(app);
  EXPECT_EQ(app.js_console_log, "> 1+2\n3\n");
  EXPECT_EQ(app.js_console_input, "1+2");
  app.js_console_input = "console.println(\"hi\")";
  document_scripts::js_console_run(app);
  ASSERT_FALSE(host.console_lines().empty());
  EXPECT_EQ(host.console_lines().back(), "hi");
  document_scripts::js_console_clear(app);
  EXPECT_TRUE(app.js_console_log.empty());
  EXPECT_TRUE(host.console_lines().empty());
}

TEST_F(DocJsWindows, DrawnWindowsFollowTheirState) {
  testing::HeadlessGui gui;
  const auto draw = [this] { document_scripts::frame(app); };
  open_plain();
  ASSERT_TRUE(ext::run_row(document_scripts::module_rows(), app, "forms.document_js"));
  st().scripts->name = "   ";
  gui.frame(draw);
  gui.frame(draw);
  const app_a11y::Node* save_button = gui.find("Save Script");
  ASSERT_NE(save_button, nullptr);
  EXPECT_TRUE(save_button->disabled);
  EXPECT_TRUE(gui.find("Delete")->disabled);  // nothing selected
  st().scripts->name = "s";
  gui.frame(draw);
  EXPECT_FALSE(gui.find("Save Script")->disabled);

  // The harness's OK saves the script, as the button would.
  app.ext_ok = true;
  gui.frame(draw);
  EXPECT_FALSE(app.ext_ok);
  EXPECT_EQ(stored(), (std::vector<docjs::ScriptEntry>{{"s", ""}}));
  gui.frame(draw);
  EXPECT_TRUE(gui.shows("Saved."));
  EXPECT_TRUE(gui.shows("s"));  // listed

  // A trigger with text is marked in the open drop-down before it is applied.
  ASSERT_TRUE(ext::run_row(document_scripts::module_rows(), app, "forms.document_actions"));
  st().actions->texts[1] = "saving();";
  gui.frame(draw);
  gui.frame(draw);
  ASSERT_TRUE(gui.click("When:", draw, 1));
  gui.frame(draw);
  EXPECT_TRUE(gui.shows("Document will save \u2022"));
  EXPECT_TRUE(gui.shows("Document did save"));
  EXPECT_FALSE(gui.shows("Document did save \u2022"));

  // Closing a window drops its part.
  st().scripts.reset();
  gui.frame(draw);
  EXPECT_FALSE(gui.shows("Document JavaScript"));
}

}  // namespace
}  // namespace tirven
