// Prepare Form's toolbar, rename pop-up, context menu and Properties window on headless
// frames: what a click or key there writes, and what it leaves alone.

#include <imgui.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/document/tabs/app.h"
#include "app/forms/prepare/prepare.h"
#include "core/formedit/arrange.h"
#include "core/write/edit.h"
#include "fakes.h"
#include "forms/fill/forms_fill_rig.h"
#include "headless_gui.h"

namespace prepare_windows_tests {

using namespace tirven;
namespace fe = quorsel_core::formedit;
namespace nav = quorsel_core::navedit;
using forms_rig::make_field;
using prepare::ObjRef;
using quorsel_core::forms::Field;

constexpr std::int64_t kPushFlag = 1 << 16;

std::vector<std::uint8_t> win_form() {
  return forms_rig::form_bytes({make_field("A").rect({100, 600, 200, 620}), make_field("B").rect({100, 500, 160, 520}),
                                make_field("Go").ft("Btn").ff(kPushFlag).rect({300, 500, 360, 520}),
                                make_field("Agree").ft("Btn").on_state("Yes").rect({300, 600, 312, 612})});
}

struct WinRig {
  tirven::testing::HeadlessGui gui;
  fakes::AppHarness h;
  std::vector<Field> kept;

  WinRig() {
    ImGui::GetIO().KeyMap[ImGuiKey_Enter] = tirven::testing::kEnter;
    auto doc = quorsel_core::document::Document::from_bytes(win_form());
    EXPECT_TRUE(doc.has_value());
    h.app.tabs.emplace_back(std::move(*doc), h.app.prefs);
    h.app.tabs.back().id = 1;
    h.app.active = 0;
    h.app.toggle_prepare_form();
    EXPECT_TRUE(h.app.prepare.has_value());
  }
  tab::Tab& tab() { return *h.app.active_tab(); }
  prepare::Prepare& st() { return *h.app.prepare; }
  const Field* field(std::string_view name) {
    kept = quorsel_core::forms::fields(*tab().doc);
    for (const Field& f : kept)
      if (f.name == name) return &f;
    return nullptr;
  }
  ObjRef widget(std::string_view name) {
    const Field* f = field(name);
    EXPECT_NE(f, nullptr) << name;
    return f ? f->widgets.at(0).obj_ref : ObjRef{};
  }
  fe::FieldProps props(std::string_view name) {
    const Field* f = field(name);
    EXPECT_NE(f, nullptr) << name;
    return f ? fe::properties(*tab().doc, *f, f->widgets.at(0).obj_ref) : fe::FieldProps{};
  }
  // Writes properties straight into the document, as a file would have them.
  void preset(std::string_view name, const std::function<void(fe::FieldProps&)>& change) {
    fe::FieldProps p = props(name);
    change(p);
    const Field f = *field(name);
    const ObjRef w = f.widgets.at(0).obj_ref;
    ASSERT_TRUE(prepare::commit(h.app, [&](quorsel_core::edit::Edit& e, std::vector<ObjRef>& touched) {
      touched.push_back(w);
      return fe::set_properties(e, f, w, p);
    }));
  }

  void draw_toolbar() {
    if (!h.app.prepare) return;
    ImGui::SetNextWindowPos({0, 0});
    ImGui::SetNextWindowSize({1200, 60});
    ImGui::Begin("toolbar_host", nullptr, ImGuiWindowFlags_NoDecoration);
    prepare::toolbar(h.app);
    ImGui::End();
  }
  void draw() {
    draw_toolbar();
    prepare::dialogs(h.app);
  }
  void settle() {
    for (int i = 0; i < 3; ++i) gui.frame([&] { draw(); });
  }
  bool click(std::string_view label, std::size_t index = 0) {
    settle();
    return gui.click(label, [&] { draw(); }, index);
  }
  // Opens a combo box by its name and picks an entry of its list.
  bool choose(std::string_view combo, std::string_view entry) {
    if (!click(combo)) return false;
    return click(entry);
  }
  void type(const std::string& text) {
    ImGui::GetIO().AddInputCharactersUTF8(text.c_str());
    gui.frame([&] { draw(); });
  }
  void key(int k) { gui.press_key(k, [&] { draw(); }); }
  const app_a11y::Node* node(std::string_view label) {
    settle();
    return gui.find(label);
  }
  std::string value(std::string_view label) {
    const app_a11y::Node* n = node(label);
    return n ? n->value : "(missing " + std::string(label) + ")";
  }
  bool checked(std::string_view label) {
    const app_a11y::Node* n = node(label);
    return n && n->checked == std::optional<bool>(true);
  }
  void open(std::string_view name, const char* tab) {
    prepare::open_properties(h.app, widget(name));
    ASSERT_TRUE(st().props.has_value());
    ASSERT_TRUE(click(tab)) << tab;
  }
};

// ---- toolbar

TEST(PrepareToolbar, AKindButtonArmsItsKindAndASecondClickDisarms) {
  WinRig r;
  ASSERT_TRUE(r.click("\u25AD Button"));
  EXPECT_EQ(r.st().armed(), std::optional(prepare::NewKind::Button));
  ASSERT_TRUE(r.click("T Text Field"));
  EXPECT_EQ(r.st().armed(), std::optional(prepare::NewKind::Text));
  ASSERT_TRUE(r.click("T Text Field"));
  EXPECT_FALSE(r.st().armed().has_value());
}

TEST(PrepareToolbar, ArrangeMenusWaitForTwoWidgetsThenAlignAsOneStep) {
  WinRig r;
  r.st().focus = r.widget("A");
  const app_a11y::Node* align = r.node("Align");
  ASSERT_NE(align, nullptr);
  EXPECT_TRUE(align->disabled);
  r.gui.hover(*align, [&] { r.draw(); });
  EXPECT_EQ(r.gui.find("Align")->description, "Shift-click to select two or more fields");
  ASSERT_TRUE(r.click("Align"));
  EXPECT_FALSE(r.gui.shows("Centre vertically"));

  r.st().selected = {r.widget("B")};
  ASSERT_FALSE(r.node("Align")->disabled);
  const auto undo = r.tab().undo_list.size();
  ASSERT_TRUE(r.choose("Align", "Right"));
  // A, the focus, is the anchor: B's right edge moves to A's, its width kept.
  const auto b = r.field("B")->widgets.at(0).rect;
  EXPECT_NEAR(b[2], 200, 0.01);
  EXPECT_NEAR(b[0], 140, 0.01);
  EXPECT_EQ(r.tab().undo_list.size(), undo + 1);
  EXPECT_FALSE(r.gui.shows("Left")) << "the menu closes";
}

TEST(PrepareToolbar, TabOrderEntriesSetOrRemoveThePagesTabs) {
  const std::vector<std::pair<const char*, std::optional<std::string>>> cases{
      {"Order by columns", "C"}, {"Order by rows", "R"}, {"Order by structure", "S"},
      {"Order manually (Fields list)", std::nullopt}};
  WinRig r;
  for (const auto& [entry, want] : cases) {
    ASSERT_TRUE(r.choose("Tab order", entry)) << entry;
    EXPECT_EQ(fe::tab_mode(*r.tab().doc, 0), want) << entry;
  }
}

TEST(PrepareToolbar, CloseLeavesTheMode) {
  WinRig r;
  ASSERT_TRUE(r.click("Close"));
  EXPECT_FALSE(r.h.app.prepare_form_on());
}

// ---- rename pop-up and context menu

TEST(PrepareRenamePopUp, EnterCommitsTheTypedNameAndEscapeClosesWithoutOne) {
  for (const bool enter : {true, false}) {
    WinRig r;
    r.st().rename = prepare::Rename{"A", "A", r.widget("A"), {300, 300}};
    r.settle();
    // The input took the keyboard with its text selected: typing replaces it.
    r.type("Email");
    const auto gen = r.tab().generation;
    r.key(enter ? tirven::testing::kEnter : tirven::testing::kEscape);
    EXPECT_FALSE(r.st().rename.has_value()) << enter;
    if (enter) {
      EXPECT_NE(r.field("Email"), nullptr);
      EXPECT_EQ(r.field("A"), nullptr);
    } else {
      EXPECT_EQ(r.tab().generation, gen);
      EXPECT_NE(r.field("A"), nullptr);
    }
  }
}

TEST(PrepareRenamePopUp, AllPropertiesRenamesFirstThenOpensTheWindowOnTheNewName) {
  WinRig r;
  r.st().rename = prepare::Rename{"A", "Email", r.widget("A"), {300, 300}, false};
  ASSERT_TRUE(r.click("All Properties\u2026"));
  EXPECT_FALSE(r.st().rename.has_value());
  ASSERT_TRUE(r.st().props.has_value());
  EXPECT_EQ(r.st().props->opened_name, "Email");
  EXPECT_EQ(r.value("Name:"), "Email");
}

TEST(PrepareContextMenu, DeleteTakesOnlyTheMenusWidgetAndEscapeClosesIt) {
  WinRig r;
  r.st().focus = r.widget("A");
  r.st().selected = {r.widget("B")};
  r.st().menu = std::pair{r.widget("B"), geom::Vec2{400, 400}};
  r.settle();
  r.key(tirven::testing::kEscape);
  EXPECT_FALSE(r.st().menu.has_value());
  EXPECT_NE(r.field("B"), nullptr);

  r.st().menu = std::pair{r.widget("B"), geom::Vec2{400, 400}};
  ASSERT_TRUE(r.click("Delete"));
  EXPECT_FALSE(r.st().menu.has_value());
  EXPECT_EQ(r.field("B"), nullptr);
  EXPECT_NE(r.field("A"), nullptr);
}

TEST(PrepareContextMenu, PropertiesAndDuplicateActOnTheMenusWidget) {
  WinRig r;
  r.st().focus = r.widget("A");
  r.st().menu = std::pair{r.widget("B"), geom::Vec2{400, 400}};
  ASSERT_TRUE(r.click("Properties…"));
  EXPECT_FALSE(r.st().menu.has_value());
  ASSERT_TRUE(r.st().props.has_value());
  EXPECT_EQ(r.st().props->opened_name, "B");
  r.st().props.reset();

  const std::size_t before = quorsel_core::forms::fields(*r.tab().doc).size();
  const auto undo = r.tab().undo_list.size();
  r.st().menu = std::pair{r.widget("B"), geom::Vec2{400, 400}};
  ASSERT_TRUE(r.click("Duplicate"));
  const auto after = quorsel_core::forms::fields(*r.tab().doc);
  ASSERT_EQ(after.size(), before + 1);
  EXPECT_EQ(r.tab().undo_list.size(), undo + 1);
  const auto copy = std::ranges::find_if(after, [](const Field& f) { return f.name.starts_with("B copy"); });
  ASSERT_NE(copy, after.end());
  // The copy becomes the lone focus.
  EXPECT_EQ(r.st().focus, std::optional(copy->widgets.at(0).obj_ref));
  EXPECT_TRUE(r.st().selected.empty());
}

TEST(PrepareToolbar, AutoDetectOnAPageWithNothingNewSaysSoAndWritesNothing) {
  WinRig r;
  const auto gen = r.tab().generation;
  ASSERT_TRUE(r.click("\U0001F50D Auto-detect fields"));
  EXPECT_EQ(r.h.app.visible_status(), std::optional<std::string>("No new fields were detected on this page."));
  EXPECT_EQ(r.tab().generation, gen);
}

// ---- Properties window

TEST(PrepareWindow, CancelLeavesTheDocumentAndTheUndoStackAsTheyWere) {
  WinRig r;
  r.open("A", "General");
  ASSERT_TRUE(r.click("Tooltip:"));
  r.type("Your address");
  ASSERT_EQ(r.st().props->props.tooltip, "Your address");
  const auto gen = r.tab().generation;
  const auto undo = r.tab().undo_list.size();
  ASSERT_TRUE(r.click("Cancel"));
  EXPECT_FALSE(r.st().props.has_value());
  EXPECT_EQ(r.tab().generation, gen);
  EXPECT_EQ(r.tab().undo_list.size(), undo);
  EXPECT_FALSE(r.field("A")->tooltip.has_value());
}

TEST(PrepareWindow, OnlyAPushButtonHasAnActionsTab) {
  WinRig r;
  prepare::open_properties(r.h.app, r.widget("Go"));
  EXPECT_TRUE(r.node("Actions") != nullptr);
  EXPECT_FALSE(r.gui.shows("Format"));
  r.st().props.reset();
  prepare::open_properties(r.h.app, r.widget("A"));
  EXPECT_FALSE(r.node("Actions") != nullptr);
  EXPECT_TRUE(r.gui.shows("Format"));
}

TEST(PrepareActions, EachChoiceStartsWithItsValueAndIsWrittenOnOk) {
  struct Case {
    const char* entry;
    std::uint8_t kind;
    fe::ButtonAction want;
  };
  const std::vector<Case> cases{
      {"Go to a page view", 1, prepare::action_start(1)},
      {"Open a web link", 2, fe::ButtonAction{fe::ButtonAction::GoTo{nav::Target{nav::Target::Uri{"https://"}}}}},
      {"Execute a menu item", 3, fe::ButtonAction{fe::ButtonAction::GoTo{nav::Target{nav::Target::Named{"NextPage"}}}}},
      {"Reset a form", 4, fe::ButtonAction{fe::ButtonAction::ResetForm{}}},
      {"Submit a form", 5, fe::ButtonAction{fe::ButtonAction::SubmitForm{"https://", 4}}},
  };
  for (const Case& c : cases) {
    WinRig r;
    r.open("Go", "Actions");
    EXPECT_EQ(r.value("Mouse Up:"), "None");
    ASSERT_TRUE(r.choose("Mouse Up:", c.entry)) << c.entry;
    EXPECT_EQ(r.value("Mouse Up:"), c.entry);
    EXPECT_EQ(prepare::action_kind(r.st().props->props.action), c.kind);
    EXPECT_EQ(r.st().props->props.action, c.want) << c.entry;
    const auto undo = r.tab().undo_list.size();
    ASSERT_TRUE(r.click("OK"));
    EXPECT_FALSE(r.st().props.has_value()) << c.entry;
    EXPECT_EQ(r.tab().undo_list.size(), undo + 1);
    const fe::ButtonAction written = r.props("Go").action;
    if (c.kind == 1) {
      // The view around the page is the writer's business; the page is the first.
      ASSERT_EQ(prepare::action_kind(written), 1);
      EXPECT_EQ(std::get<nav::Target::Page>(std::get<fe::ButtonAction::GoTo>(written.value).target.value).page, 0u);
    } else {
      EXPECT_EQ(written, c.want) << c.entry;
    }
  }
  EXPECT_EQ(prepare::action_start(1),
            (fe::ButtonAction{fe::ButtonAction::GoTo{nav::Target{nav::Target::Page{0, {}, {}, {}}}}}));
}

TEST(PrepareActions, EditorsShowTheirStartingValues) {
  WinRig r;
  r.open("Go", "Actions");
  ASSERT_TRUE(r.choose("Mouse Up:", "Open a web link"));
  EXPECT_EQ(r.value("Web address:"), "https://");
  ASSERT_TRUE(r.choose("Mouse Up:", "Submit a form"));
  EXPECT_EQ(r.value("URL:"), "https://");
  EXPECT_TRUE(r.checked("HTML"));
  EXPECT_FALSE(r.checked("FDF"));
  ASSERT_TRUE(r.choose("Mouse Up:", "Go to a page view"));
  EXPECT_EQ(r.value("Page:"), "1");
  ASSERT_TRUE(r.choose("Mouse Up:", "Execute a menu item"));
  EXPECT_EQ(r.value("Menu item:"), "NextPage");
  ASSERT_TRUE(r.choose("Menu item:", "Print"));
  EXPECT_EQ(r.st().props->props.action,
            (fe::ButtonAction{fe::ButtonAction::GoTo{nav::Target{nav::Target::Named{"Print"}}}}));
  ASSERT_TRUE(r.choose("Mouse Up:", "Run a JavaScript"));
  ASSERT_TRUE(r.click("Script:"));
  r.type("app.beep(0);");
  EXPECT_EQ(r.st().props->props.action, (fe::ButtonAction{fe::ButtonAction::JavaScript{"app.beep(0);"}}));
  ASSERT_TRUE(r.click("OK"));
  EXPECT_EQ(r.field("Go")->scripts.mouse_up, std::optional<std::string>("app.beep(0);"));
}

TEST(PrepareActions, ThePageFieldStaysWithinItsRangeWhateverIsTyped) {
  const std::vector<std::pair<const char*, std::size_t>> cases{{"0", 0}, {"-5", 0}, {"3", 2}, {"250000", 99999}};
  for (const auto& [typed, index] : cases) {
    WinRig r;
    r.open("Go", "Actions");
    ASSERT_TRUE(r.choose("Mouse Up:", "Go to a page view"));
    const app_a11y::Node* page = r.node("Page:");
    ASSERT_NE(page, nullptr);
    // A double click turns the drag field into a text entry with its text selected.
    const ImVec2 at = tirven::testing::HeadlessGui::centre(*page);
    ImGuiIO& io = ImGui::GetIO();
    io.MousePos = at;
    for (int i = 0; i < 2; ++i) {
      io.MouseDown[0] = true;
      r.gui.frame([&] { r.draw(); });
      io.MouseDown[0] = false;
      r.gui.frame([&] { r.draw(); });
    }
    r.type(typed);
    r.key(tirven::testing::kEnter);
    const auto* go = std::get_if<fe::ButtonAction::GoTo>(&r.st().props->props.action.value);
    ASSERT_NE(go, nullptr) << typed;
    const auto* p = std::get_if<nav::Target::Page>(&go->target.value);
    ASSERT_NE(p, nullptr) << typed;
    EXPECT_EQ(p->page, index) << typed;
    EXPECT_EQ(r.value("Page:"), std::to_string(index + 1)) << typed;
  }
}

TEST(PrepareActions, AFileTargetShowsOtherAndIsWrittenBackUnlessNoneIsChosen) {
  WinRig r;
  const fe::ButtonAction file{fe::ButtonAction::GoTo{nav::Target{nav::Target::File{"other.pdf"}}}};
  r.preset("Go", [&](fe::FieldProps& p) { p.action = file; });
  ASSERT_EQ(r.props("Go").action, file);
  r.open("Go", "Actions");
  EXPECT_EQ(r.value("Mouse Up:"), "Other");
  EXPECT_FALSE(r.gui.shows("Web address:"));
  EXPECT_FALSE(r.gui.shows("Page:"));
  ASSERT_TRUE(r.click("OK"));
  EXPECT_EQ(r.props("Go").action, file);

  r.open("Go", "Actions");
  ASSERT_TRUE(r.choose("Mouse Up:", "None"));
  ASSERT_TRUE(r.click("OK"));
  EXPECT_EQ(r.props("Go").action, fe::ButtonAction{});
}

TEST(PrepareActions, SubmitFlagsOutsideTheFourSelectNoFormatUntilOneIsChosen) {
  WinRig r;
  r.preset("Go", [](fe::FieldProps& p) { p.action.value = fe::ButtonAction::SubmitForm{"https://x.test/", 0x24}; });
  r.open("Go", "Actions");
  EXPECT_EQ(r.value("Mouse Up:"), "Submit a form");
  for (const char* f : {"FDF", "HTML", "XFDF", "PDF"}) EXPECT_FALSE(r.checked(f)) << f;
  // Choosing the kind already shown keeps the address and flags read.
  ASSERT_TRUE(r.choose("Mouse Up:", "Submit a form"));
  EXPECT_EQ(r.st().props->props.action, (fe::ButtonAction{fe::ButtonAction::SubmitForm{"https://x.test/", 0x24}}));
  ASSERT_TRUE(r.click("XFDF"));
  EXPECT_TRUE(r.checked("XFDF"));
  ASSERT_TRUE(r.click("OK"));
  EXPECT_EQ(r.props("Go").action, (fe::ButtonAction{fe::ButtonAction::SubmitForm{"https://x.test/", 0x20}}));
  EXPECT_EQ(prepare::submit_format(0), std::optional<std::uint8_t>(0));
  EXPECT_EQ(prepare::submit_format(0x100), std::optional<std::uint8_t>(3));
  EXPECT_EQ(prepare::submit_format(0x24), std::nullopt);
}

// ---- every entry of the windows' choice lists, through OK and read back

TEST(PrepareWindow, EveryListEntryIsWrittenAndReadBack) {
  using Read = std::function<std::string(const fe::FieldProps&)>;
  struct Case {
    const char* field;
    const char* tab;
    std::vector<const char*> setup;  // labels clicked first
    const char* combo;
    std::vector<const char*> entries;
    std::vector<std::string> want;
    Read read;
  };
  const auto number = [](const fe::FieldProps& p) -> const fe::Format::Number* {
    return std::get_if<fe::Format::Number>(&p.format.value);
  };
  const std::vector<Case> cases{
      {"A", "General", {}, "Form field:",
       {"Visible", "Hidden", "Visible but doesn't print", "Hidden but printable"}, {"0", "1", "2", "3"},
       [](const fe::FieldProps& p) { return std::to_string(static_cast<int>(p.visibility)); }},
      {"Agree", "Options", {}, "Check box style:", {"Check", "Circle", "Cross", "Diamond", "Square", "Star"},
       {"4", "l", "8", "u", "n", "H"},
       [](const fe::FieldProps& p) { return std::string(1, static_cast<char>(p.check_style)); }},
      {"A", "Calculate", {"Value is the result of:"}, "Operation:",
       {"sum (+)", "product (x)", "average", "minimum", "maximum"}, {"SUM", "PRD", "AVG", "MIN", "MAX"},
       [](const fe::FieldProps& p) {
         const auto* s = std::get_if<fe::Calculation::Simple>(&p.calculation.value);
         return s ? s->operation : std::string("(not simple)");
       }},
      {"A", "Format", {"Format category:", "Number"}, "Separator style:",
       {"1,234.56", "1234.56", "1.234,56", "1234,56", "1'234.56"}, {"0", "1", "2", "3", "4"},
       [&](const fe::FieldProps& p) {
         return number(p) ? std::to_string(number(p)->separator) : std::string("(not a number)");
       }},
      {"A", "Format", {"Format category:", "Percentage"}, "Separator style:",
       {"1,234.56", "1234.56", "1.234,56", "1234,56", "1'234.56"}, {"0", "1", "2", "3", "4"},
       [](const fe::FieldProps& p) {
         const auto* f = std::get_if<fe::Format::Percent>(&p.format.value);
         return f ? std::to_string(f->separator) : std::string("(not a percentage)");
       }},
      {"A", "Format", {"Format category:", "Date"}, "Date options:",
       {"m/d", "m/d/yy", "m/d/yyyy", "mm/dd/yy", "mm/dd/yyyy", "dd/mm/yyyy", "dd.mm.yyyy", "yyyy-mm-dd",
        "d-mmm-yyyy", "mmm d, yyyy", "mmmm d, yyyy"},
       {"m/d", "m/d/yy", "m/d/yyyy", "mm/dd/yy", "mm/dd/yyyy", "dd/mm/yyyy", "dd.mm.yyyy", "yyyy-mm-dd",
        "d-mmm-yyyy", "mmm d, yyyy", "mmmm d, yyyy"},
       [](const fe::FieldProps& p) {
         const auto* f = std::get_if<fe::Format::Date>(&p.format.value);
         return f ? f->pattern : std::string("(not a date)");
       }},
      {"Go", "Actions", {"Mouse Up:", "Execute a menu item"}, "Menu item:",
       {"NextPage", "PrevPage", "FirstPage", "LastPage", "GoBack", "Print", "FullScreen", "Find"},
       {"NextPage", "PrevPage", "FirstPage", "LastPage", "GoBack", "Print", "FullScreen", "Find"},
       [](const fe::FieldProps& p) {
         const auto* go = std::get_if<fe::ButtonAction::GoTo>(&p.action.value);
         const auto* n = go ? std::get_if<nav::Target::Named>(&go->target.value) : nullptr;
         return n ? n->name : std::string("(not a menu item)");
       }},
  };
  WinRig r;
  for (const Case& c : cases) {
    ASSERT_EQ(c.entries.size(), c.want.size());
    // Entries in reverse, so that the first (often the starting value) is also chosen last.
    for (std::size_t i = c.entries.size(); i-- > 0;) {
      SCOPED_TRACE(std::string(c.combo) + " " + c.entries[i]);
      r.open(c.field, c.tab);
      for (const char* label : c.setup) ASSERT_TRUE(r.click(label)) << label;
      ASSERT_TRUE(r.choose(c.combo, c.entries[i]));
      EXPECT_EQ(r.value(c.combo), c.entries[i]);
      ASSERT_TRUE(r.click("OK"));
      ASSERT_FALSE(r.st().props.has_value());
      EXPECT_EQ(c.read(r.props(c.field)), c.want[i]);
    }
  }
}

TEST(PrepareCalculate, TheFieldNamesShowJoinedAndAnEditedTextGivesTheNonEmptyPieces) {
  constexpr int kEnd = 258, kBackspace = 259;
  WinRig r;
  ImGui::GetIO().KeyMap[ImGuiKey_End] = kEnd;
  ImGui::GetIO().KeyMap[ImGuiKey_Backspace] = kBackspace;
  r.preset("A", [](fe::FieldProps& p) { p.calculation.value = fe::Calculation::Simple{"PRD", {"a", "b"}}; });
  r.open("A", "Calculate");
  EXPECT_TRUE(r.checked("Value is the result of:"));
  EXPECT_EQ(r.value("Operation:"), "product (x)");
  EXPECT_EQ(r.value("of the fields:"), "a, b");
  ASSERT_TRUE(r.click("of the fields:"));
  r.key(kEnd);
  r.key(kBackspace);
  r.type(", c");
  EXPECT_EQ(r.value("of the fields:"), "a, , c");
  ASSERT_TRUE(r.click("OK"));
  EXPECT_EQ(r.props("A").calculation, (fe::Calculation{fe::Calculation::Simple{"PRD", {"a", "c"}}}));
}

// ---- Format tab

TEST(PrepareFormat, NumberStartsAsTheWindowShowsItAndItsRowsAreWritten) {
  WinRig r;
  r.open("A", "Format");
  ASSERT_TRUE(r.choose("Format category:", "Number"));
  EXPECT_EQ(r.value("Decimal places:"), "2");
  EXPECT_EQ(r.value("Separator style:"), "1,234.56");
  EXPECT_EQ(r.value("Currency symbol:"), "");
  EXPECT_TRUE(r.checked("Before the number"));
  EXPECT_TRUE(r.checked("-1,234"));
  EXPECT_FALSE(r.checked("(1,234)"));

  ASSERT_TRUE(r.choose("Separator style:", "1.234,56"));
  ASSERT_TRUE(r.click("red (1,234)"));
  ASSERT_TRUE(r.click("Currency symbol:"));
  r.type("$");
  ASSERT_TRUE(r.click("Before the number"));
  EXPECT_EQ(std::get<fe::Format::Number>(r.st().props->props.format.value), (fe::Format::Number{2, 2, 3, "$", false}));
  ASSERT_TRUE(r.click("OK"));
  const Field* a = r.field("A");
  ASSERT_TRUE(a->scripts.format.has_value());
  EXPECT_NE(a->scripts.format->find("AFNumber_Format(2, 2, 3, 0, \"$\", false)"), std::string::npos)
      << *a->scripts.format;
  EXPECT_EQ(r.props("A").format.value, (fe::Format{fe::Format::Number{2, 2, 3, "$", false}}).value);
}

TEST(PrepareFormat, EachCategorysChoicesAreWrittenAsTheirCalls) {
  struct Case {
    const char* category;
    std::vector<const char*> clicks;  // radio buttons
    std::vector<std::pair<const char*, const char*>> combos;
    const char* call;  // in the format script
  };
  const std::vector<Case> cases{
      {"Percentage", {}, {{"Separator style:", "1'234.56"}}, "AFPercent_Format(2, 4)"},
      {"Date", {}, {{"Date options:", "d-mmm-yyyy"}}, "AFDate_FormatEx(\"d-mmm-yyyy\")"},
      {"Time", {"h:MM:ss tt"}, {}, "AFTime_Format(3)"},
      {"Special", {"Phone Number"}, {}, "AFSpecial_Format(2)"},
  };
  for (const Case& c : cases) {
    WinRig r;
    r.open("A", "Format");
    ASSERT_TRUE(r.choose("Format category:", c.category)) << c.category;
    for (const char* b : c.clicks) ASSERT_TRUE(r.click(b)) << b;
    for (const auto& [combo, entry] : c.combos) ASSERT_TRUE(r.choose(combo, entry)) << entry;
    ASSERT_TRUE(r.click("OK"));
    const Field* a = r.field("A");
    ASSERT_TRUE(a->scripts.format.has_value()) << c.category;
    EXPECT_NE(a->scripts.format->find(c.call), std::string::npos) << *a->scripts.format;
  }
}

TEST(PrepareFormat, APatternOutsideTheListAndAKeystrokeOnlyScriptShowAsRead) {
  WinRig r;
  r.preset("A", [](fe::FieldProps& p) { p.format.value = fe::Format::Date{"yy.mm"}; });
  r.preset("B", [](fe::FieldProps& p) { p.format.value = fe::Format::Custom{"", "event.rc = true;"}; });
  r.open("A", "Format");
  EXPECT_EQ(r.value("Format category:"), "Date");
  EXPECT_EQ(r.value("Date options:"), "yy.mm");
  EXPECT_EQ(r.value("Date pattern:"), "yy.mm");
  EXPECT_EQ(r.gui.find("Date pattern:")->description, "Custom pattern");
  ASSERT_TRUE(r.click("Cancel"));

  r.open("B", "Format");
  EXPECT_EQ(r.value("Format category:"), "Custom");
  EXPECT_EQ(r.value("Custom format script:"), "");
  EXPECT_EQ(r.value("Custom keystroke script:"), "event.rc = true;");
  // Another category and back starts the scripts afresh.
  ASSERT_TRUE(r.choose("Format category:", "Time"));
  ASSERT_TRUE(r.choose("Format category:", "Custom"));
  EXPECT_EQ(r.value("Custom keystroke script:"), "");
}

}  // namespace prepare_windows_tests
