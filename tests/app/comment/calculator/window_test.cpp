// The calculator's commands and window driven through headless frames: typed amounts, the
// keypad, attaching and editing a tape, picked numbers and numbers in selected text.

#include "app/comment/calculator/window.h"

#include <imgui.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/comment/calculator/calculator.h"
#include "app/shell/commands/ext.h"
#include "app/comment/tools/comment_tools.h"
#include "app/comment/tools/tools.h"
#include "app/document/tabs/app.h"
#include "app/document/tabs/tab.h"
#include "core/annot/annot_edit.h"
#include "core/syntax/textstr.h"
#include "core/write/edit.h"
#include "fakes.h"
#include "headless_gui.h"
#include "pdf_fixture.h"
#include "app/shell/commands/rows.h"

namespace calc_window_tests {

namespace calc = tirven::calculator;
namespace ct = tirven::comment_tools;
namespace tobj = quorsel_core::obj;
namespace tfakes = tirven::fakes;

struct CalcRig {
  tirven::testing::HeadlessGui gui;
  tfakes::AppHarness h;
  explicit CalcRig(quorsel_core::document::Document doc) {
    h.app.tabs.emplace_back(std::move(doc), h.app.prefs);
    h.app.tabs.back().id = 9;
    h.app.active = 0;
    ImGui::GetIO().KeyMap[ImGuiKey_Enter] = tirven::testing::kEnter;
  }
  tirven::tab::Tab& tab() { return *h.app.active_tab(); }
  calc::Calc& st() { return tirven::ext::state<calc::Calc>(h.app); }
  std::string status() { return h.app.visible_status().value_or(""); }
  auto draw() {
    return [this] { calc::frame(h.app); };
  }
  void frame() { gui.frame(draw()); }
  bool click(std::string_view label) { return gui.click(label, draw()); }
  // Types into the amount field, which holds the focus, and presses Enter.
  void type_enter(const char* text) {
    frame();
    frame();
    ImGui::GetIO().AddInputCharactersUTF8(text);
    frame();
    gui.press_key(tirven::testing::kEnter, draw());
    frame();
  }
  void ok() {
    h.app.ext_ok = true;
    frame();
  }
  std::size_t annotations() { return tab().annotations(0)->size(); }
};

std::vector<double> amounts(const calc::Calc& c) {
  std::vector<double> out;
  for (const auto& l : c.tape.lines) out.push_back(l.amount);
  return out;
}

TEST(CalculatorWindow, OnlyItsOwnCommandsAreHandledAndTheWindowOpensOnRequest) {
  CalcRig r(tfakes::pages(1));
  EXPECT_FALSE(tirven::ext::run_row(calc::module_rows(), r.h.app, "comment.sticky_note"));
  r.frame();
  EXPECT_FALSE(r.gui.shows("Accounting Calculator"));
  EXPECT_TRUE(tirven::ext::run_row(calc::module_rows(), r.h.app, "comment.calculator"));
  r.frame();
  EXPECT_TRUE(r.gui.shows("Create Tape"));
  EXPECT_TRUE(r.gui.shows("Total  0.00"));
  // An empty tape is not attached, even when the automation confirms.
  r.ok();
  EXPECT_EQ(r.annotations(), 0u);
}

TEST(CalculatorWindow, TypedAmountsMakeATapeThatIsAddedThenUpdated) {
  CalcRig r(tfakes::pages(1));
  ASSERT_TRUE(tirven::ext::run_row(calc::module_rows(), r.h.app, "comment.calculator"));
  r.type_enter("12.5");
  r.type_enter("1.234,50");
  EXPECT_EQ(amounts(r.st()), (std::vector<double>{12.5, 1234.5}));
  EXPECT_TRUE(r.gui.shows("Total  1,247.00"));
  EXPECT_TRUE(r.gui.shows("Count 2   Sum 1,247.00   Average 623.50"));
  // A typed text that is no number stays in the field and is named on the message line.
  r.type_enter("12 kg");
  EXPECT_EQ(r.st().entry, "12 kg");
  EXPECT_EQ(r.st().tape.lines.size(), 2u);
  EXPECT_TRUE(r.gui.shows("\u201c12 kg\u201d is not a number"));
  // The message goes once the field changes.
  ASSERT_TRUE(r.click("C"));
  EXPECT_EQ(r.st().entry, "");
  EXPECT_FALSE(r.gui.shows("\u201c12 kg\u201d is not a number"));

  r.ok();
  EXPECT_EQ(r.status(), "Calculator tape added to page 1");
  ASSERT_EQ(r.annotations(), 1u);
  ASSERT_TRUE(r.tab().selected_annot.has_value());
  EXPECT_FALSE(r.st().tape_annot.has_value());

  // The new tape is selected, so the edit command loads it back.
  ASSERT_TRUE(tirven::ext::run_row(calc::module_rows(), r.h.app, "comment.calculator_edit"));
  EXPECT_EQ(r.st().tape_annot, r.tab().selected_annot->ref);
  r.frame();
  EXPECT_TRUE(r.gui.shows("Complete"));
  EXPECT_FALSE(r.gui.shows("Create Tape"));
  // The amount field takes the focus again when the calculator is asked for.
  tirven::ext::run_row(calc::module_rows(), r.h.app, "comment.calculator");
  r.type_enter("3");
  EXPECT_EQ(amounts(r.st()), (std::vector<double>{12.5, 1234.5, 3})) << r.st().entry;
  r.ok();
  EXPECT_EQ(r.status(), "Calculator tape updated");
  EXPECT_EQ(r.annotations(), 1u);
  const auto dict = r.tab().doc->resolve_dict(r.tab().selected_annot->ref);
  ASSERT_TRUE(dict.has_value());
  const auto* contents = dict->get("Contents");
  ASSERT_TRUE(contents && contents->as_string());
  EXPECT_NE(quorsel_core::textstr::decode(*contents->as_string()).find("1,250.00"), std::string::npos);
}

TEST(CalculatorWindow, KeypadOperatorsEnterTheAmountAndRefuseNonNumbers) {
  CalcRig r(tfakes::pages(1));
  tirven::ext::run_row(calc::module_rows(), r.h.app, "comment.calculator");
  r.frame();
  // The keys that show a sign go by its name.
  for (const char* key : {"2", "Add", "3", "Multiply"}) ASSERT_TRUE(r.click(key)) << key;
  ASSERT_EQ(r.st().tape.lines.size(), 2u);
  EXPECT_EQ(r.st().tape.lines[1].op, calc::Op::Mul);
  EXPECT_TRUE(r.gui.shows("Total  6.00"));
  for (const char* key : {"1", "Decimal point", "Decimal point"}) ASSERT_TRUE(r.click(key)) << key;
  EXPECT_EQ(r.st().entry, "1..");
  // The message shows in the frame of the click.
  ImGuiIO& io = ImGui::GetIO();
  const auto* divide = r.gui.find("Divide");
  ASSERT_NE(divide, nullptr);
  io.MousePos = tirven::testing::HeadlessGui::centre(*divide);
  r.frame();
  io.MouseDown[0] = true;
  r.frame();
  io.MouseDown[0] = false;
  r.frame();
  EXPECT_TRUE(r.gui.shows("\u201c1..\u201d is not a number"));
  EXPECT_EQ(r.st().entry, "1..");
  EXPECT_EQ(r.st().tape.lines.size(), 2u);
  // "=" adds like "+"; the tape buttons undo and redo it.
  ASSERT_TRUE(r.click("C"));
  for (const char* key : {"4", "Equals"}) ASSERT_TRUE(r.click(key)) << key;
  EXPECT_EQ(r.st().tape.lines.back().op, calc::Op::Add);
  EXPECT_TRUE(r.gui.shows("Total  10.00"));
  ASSERT_TRUE(r.click("Undo"));
  EXPECT_EQ(r.st().tape.lines.size(), 2u);
  ASSERT_TRUE(r.click("Redo"));
  EXPECT_EQ(r.st().tape.lines.size(), 3u);
}

TEST(CalculatorWindow, EditWithoutATapeSaysSoAndKeepsTheCalculator) {
  CalcRig r(tfakes::pages(1));
  auto added = quorsel_core::edit::apply(*r.tab().doc, [&](quorsel_core::edit::Edit& e) -> std::expected<void, quorsel_core::Error> {
    tobj::Dict d;
    d.set("Subtype", tobj::Object::name("Stamp"));
    d.set("Rect", tobj::Object::rect({10, 10, 50, 50}));
    if (auto ref = quorsel_core::edit::add_annotation(e, 0, std::move(d)); !ref) return std::unexpected(ref.error());
    return {};
  });
  ASSERT_TRUE(added);
  ASSERT_TRUE(r.tab().apply_edit(std::move(*added)));
  const auto stamp = *(*r.tab().annotations(0))[0].reference;
  r.st().push(calc::Op::Add, "", 5);
  const calc::Tape before = r.st().tape;
  struct Case {
    const char* what;
    bool select_stamp;
    bool multi_selection;
  };
  for (const Case c : {Case{"nothing selected", false, false}, Case{"a stamp selected", true, false},
                       Case{"a stamp in the comments' selection", false, true}}) {
    SCOPED_TRACE(c.what);
    r.h.app.status = {};
    r.tab().selected_annot.reset();
    if (c.select_stamp) r.tab().selected_annot = tirven::tab::AnnotSelection{0, stamp};
    ct::set_temp(ct::kSelection, c.multi_selection ? ct::MultiSel{{stamp}, r.tab().id, 0, {}} : ct::MultiSel{});
    EXPECT_TRUE(tirven::ext::run_row(calc::module_rows(), r.h.app, "comment.calculator_edit"));
    EXPECT_EQ(r.status(), calc::kNoTape);
    EXPECT_EQ(r.st().tape, before);
    EXPECT_FALSE(r.st().tape_annot.has_value());
    EXPECT_FALSE(r.st().visible);
  }
}

TEST(CalculatorWindow, PickedNumbersAddLinesAndMarks) {
  CalcRig r(tfakes::pages(3));
  calc::picked(r.h.app, 2, "1,234.50", {10, 20, 60, 32});
  ASSERT_EQ(r.st().tape.lines.size(), 1u);
  EXPECT_EQ(r.st().tape.lines[0].amount, 1234.5);
  EXPECT_EQ(r.st().tape.lines[0].comment, "p. 3");
  EXPECT_TRUE(r.st().visible);
  auto marks = ct::temp<std::vector<ct::PickedRect>>(ct::kPicked);
  ASSERT_TRUE(marks && marks->size() == 1u);
  EXPECT_EQ((*marks)[0].tab, 9u);
  EXPECT_EQ((*marks)[0].page, 2u);
  EXPECT_EQ((*marks)[0].rect.x1, 60);
  // With "−" chosen for picks, a second pick subtracts.
  r.st().pick_op = calc::Op::Sub;
  calc::picked(r.h.app, 0, "(7)", {1, 2, 3, 4});
  ASSERT_EQ(r.st().tape.lines.size(), 2u);
  EXPECT_EQ(r.st().tape.lines[1].op, calc::Op::Sub);
  EXPECT_EQ(r.st().tape.lines[1].amount, -7);
  // A text that is no number changes nothing.
  calc::picked(r.h.app, 0, "Total", {1, 2, 3, 4});
  EXPECT_EQ(r.status(), "\u201cTotal\u201d is not a number");
  EXPECT_EQ(r.st().tape.lines.size(), 2u);
  EXPECT_EQ(ct::temp<std::vector<ct::PickedRect>>(ct::kPicked)->size(), 2u);
}

TEST(CalculatorWindow, PickButtonTogglesThePickNumbersTool) {
  CalcRig r(tfakes::pages(1));
  tirven::ext::run_row(calc::module_rows(), r.h.app, "comment.calculator");
  r.frame();
  ASSERT_TRUE(r.click("Pick Numbers on the Page"));
  EXPECT_EQ(r.h.app.tool, tirven::tools::Tool::CommentTool);
  EXPECT_EQ(r.h.app.tool_state.comment, tirven::tools::CommentKind::PickNumbers);
  ASSERT_TRUE(r.click("Pick Numbers on the Page"));
  EXPECT_EQ(r.h.app.tool, tirven::tools::Tool::Select);
}

TEST(CalculatorWindow, NumbersInSelectedTextAreAddedOneStepEach) {
  const std::string line = "Invoice A-100: total (1,234.50) due 2024.";
  CalcRig r(*quorsel_core::testing::open_document(quorsel_core::testing::text_pages({line})));
  tirven::ext::run_row(calc::module_rows(), r.h.app, "comment.calculator");
  r.frame();
  ASSERT_TRUE(r.click("Add Numbers in Selected Text"));
  EXPECT_EQ(r.status(), calc::kNoNumbers);
  EXPECT_TRUE(r.st().tape.lines.empty());

  r.tab().text_sel = tirven::tab::TextSel{{0, 0}, {0, line.size() - 1}};
  ASSERT_TRUE(r.click("Add Numbers in Selected Text"));
  EXPECT_EQ(r.status(), "Added 3 number(s) from the selection");
  EXPECT_EQ(amounts(r.st()), (std::vector<double>{100, -1234.5, 2024}));
  EXPECT_EQ(r.st().tape.lines[1].comment, "selection");
  EXPECT_EQ(r.st().undo.size(), 3u);
}

}  // namespace calc_window_tests
