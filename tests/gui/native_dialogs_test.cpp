// The zenity command lines of message boxes and file panels, the reading of zenity's answers,
// and the scripted stand-in. Nothing here starts a program.

#include "app/shell/dialogs/native_dialogs.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace app = tirven::app;
namespace zenity = tirven::app::zenity;
using Args = std::vector<std::string>;

namespace {

app::MessageBox box(app::BoxKind kind, std::vector<std::string> buttons, std::size_t def,
                    std::optional<std::size_t> cancel) {
  app::MessageBox b;
  b.kind = kind;
  b.title = "Title";
  b.text = "<b>Save</b> changes & quit?";
  b.buttons = std::move(buttons);
  b.default_button = def;
  b.cancel_button = cancel;
  return b;
}

struct BoxCase {
  const char* name;
  app::MessageBox box;
  Args args;
};

TEST(ZenityBoxes, ArgumentsForEachShapeOfBox) {
  const std::string text = "--text=<b>Save</b> changes & quit?";
  const std::vector<BoxCase> cases = {
      {"one button", box(app::BoxKind::Error, {"OK"}, 0, 0),
       {"--error", "--title=Title", text, "--no-markup", "--ok-label=OK"}},
      {"no buttons", box(app::BoxKind::Info, {}, 0, std::nullopt),
       {"--info", "--title=Title", text, "--no-markup"}},
      {"ok and cancel", box(app::BoxKind::Warning, {"Load Everything", "Cancel"}, 0, 1),
       {"--question", "--icon-name=dialog-warning", "--title=Title", text, "--no-markup",
        "--ok-label=Load Everything", "--cancel-label=Cancel"}},
      {"three buttons, default last",
       box(app::BoxKind::Warning, {"Don't save", "Cancel", "Save all"}, 2, 1),
       {"--question", "--icon-name=dialog-warning", "--title=Title", text, "--no-markup", "--ok-label=Save all",
        "--cancel-label=Cancel", "--extra-button=Don't save"}},
      {"no cancel button: every button is extra", box(app::BoxKind::Info, {"Open", "Skip", "Later"}, 1, std::nullopt),
       {"--question", "--icon-name=dialog-information", "--title=Title", text, "--no-markup", "--switch",
        "--extra-button=Open", "--extra-button=Skip", "--extra-button=Later"}},
      {"cancel is the default", box(app::BoxKind::Error, {"Delete", "Keep"}, 1, 1),
       {"--question", "--icon-name=dialog-error", "--title=Title", text, "--no-markup", "--switch",
        "--extra-button=Delete", "--extra-button=Keep"}},
      {"out-of-range roles fall back", box(app::BoxKind::Warning, {"A", "B"}, 7, 9),
       {"--question", "--icon-name=dialog-warning", "--title=Title", text, "--no-markup", "--switch",
        "--extra-button=A", "--extra-button=B"}},
  };
  for (const auto& c : cases) EXPECT_EQ(zenity::box_args(c.box), c.args) << c.name;
}

TEST(ZenityBoxes, ArgumentsStayWholeWhateverTheText) {
  app::MessageBox b = box(app::BoxKind::Info, {"OK"}, 0, std::nullopt);
  b.text = "--help\n'; rm -rf ~";
  b.title = "--display=evil";
  const Args args = zenity::box_args(b);
  EXPECT_EQ(args[1], "--title=--display=evil");
  EXPECT_EQ(args[2], "--text=--help\n'; rm -rf ~");
  EXPECT_EQ(args.size(), 5u);
}

struct AnswerCase {
  const char* name;
  app::MessageBox box;
  int exit_code;
  const char* out;
  std::optional<std::size_t> expected;
};

TEST(ZenityBoxes, AnswersMapBackToButtons) {
  const auto quit = box(app::BoxKind::Warning, {"Don't save", "Cancel", "Save all"}, 2, 1);
  const auto choice = box(app::BoxKind::Info, {"Open", "Skip", "Later"}, 1, std::nullopt);
  const auto keep = box(app::BoxKind::Error, {"Delete", "Keep"}, 1, 1);
  const auto single = box(app::BoxKind::Error, {"OK"}, 0, std::nullopt);
  const std::vector<AnswerCase> cases = {
      {"OK is the default button", quit, 0, "", 2},
      {"Cancel or closing is the cancel button", quit, 1, "", 1},
      {"an extra button prints its label", quit, 1, "Don't save\n", 0},
      {"an unknown label counts as closing", quit, 1, "Nope\n", 1},
      {"zenity failing counts as closing", quit, 255, "", 1},
      {"switch box: label chosen", choice, 1, "Later\n", 2},
      {"switch box: first button", choice, 1, "Open\n", 0},
      {"switch box closed without cancel button", choice, 1, "", std::nullopt},
      {"cancel is the default, closed", keep, 1, "", 1},
      {"cancel is the default, other chosen", keep, 1, "Delete\n", 0},
      {"single button pressed", single, 0, "", 0},
      {"single button box closed", single, 1, "", std::nullopt},
      {"no buttons", box(app::BoxKind::Info, {}, 0, std::nullopt), 0, "", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(zenity::box_answer(c.box, c.exit_code, c.out), c.expected) << c.name;
}

TEST(ZenityPanels, OpenAndSaveArguments) {
  const std::vector<app::FileFilter> filters = {
      {"PDF", {"pdf"}}, {"Images | scans", {"png", "JPG", "", "a b"}}, {"Nothing usable", {""}}};
  EXPECT_EQ(zenity::open_args(filters, true),
            (Args{"--file-selection", "--title=Open", "--multiple", "--separator=\n",
                  "--file-filter=PDF | *.pdf *.PDF", "--file-filter=Images / scans | *.png *.PNG *.JPG"}));
  EXPECT_EQ(zenity::open_args({}, false), (Args{"--file-selection", "--title=Open", "--separator=\n"}));
  EXPECT_EQ(zenity::open_args({}, false, "Attach File"),
            (Args{"--file-selection", "--title=Attach File", "--separator=\n"}));
  EXPECT_EQ(zenity::save_args("Report.pdf", {{"PDF", {"pdf"}}}),
            (Args{"--file-selection", "--save", "--confirm-overwrite", "--title=Save As", "--filename=Report.pdf",
                  "--file-filter=PDF | *.pdf *.PDF"}));
  EXPECT_EQ(zenity::save_args("", {}), (Args{"--file-selection", "--save", "--confirm-overwrite", "--title=Save As"}));
  EXPECT_EQ(zenity::folder_args("Insert pages from all files in a folder"),
            (Args{"--file-selection", "--directory", "--title=Insert pages from all files in a folder"}));
  EXPECT_EQ(zenity::folder_args("--help"), (Args{"--file-selection", "--directory", "--title=--help"}))
      << "a title stays one argument";
}

TEST(ZenityPanels, ChosenPathsAreReadOneALine) {
  using Paths = std::vector<std::filesystem::path>;
  EXPECT_EQ(zenity::paths_from(0, "/tmp/a b.pdf\n/tmp/c|d.pdf\n"), (Paths{"/tmp/a b.pdf", "/tmp/c|d.pdf"}));
  EXPECT_EQ(zenity::paths_from(0, "/tmp/x.pdf"), (Paths{"/tmp/x.pdf"}));
  EXPECT_TRUE(zenity::paths_from(1, "").empty());
  EXPECT_TRUE(zenity::paths_from(1, "/tmp/x.pdf\n").empty()) << "only status 0 is a choice";
}

TEST(ScriptedDialogs, AnswersFromTheQueueThenClosesAndCancels) {
  app::ScriptedDialogs d;
  const auto quit = box(app::BoxKind::Warning, {"Don't save", "Cancel", "Save all"}, 2, 1);
  const auto plain = box(app::BoxKind::Info, {"OK", "More"}, 0, std::nullopt);
  d.answer_box(2);
  d.answer_box(std::nullopt);
  d.answer_box(5);  // no such button: the box counts as closed
  EXPECT_EQ(d.show(quit), 2u);
  EXPECT_EQ(d.show(quit), std::nullopt);
  EXPECT_EQ(d.show(quit), 1u);
  EXPECT_EQ(d.show(quit), 1u) << "an empty queue closes the box: its cancel button";
  EXPECT_EQ(d.show(plain), std::nullopt) << "closing a box without a cancel button dismisses it";
  ASSERT_EQ(d.boxes_shown().size(), 5u);
  EXPECT_EQ(d.boxes_shown().back().buttons, plain.buttons);

  d.answer_open({"/a.pdf", "/b.pdf"});
  d.answer_open({"/c.pdf", "/d.pdf"});
  EXPECT_EQ(d.open_files({}, true).size(), 2u);
  EXPECT_EQ(d.open_files({}, false), (std::vector<std::filesystem::path>{"/c.pdf"}));
  EXPECT_TRUE(d.open_files({}, true).empty());

  d.answer_save(std::filesystem::path("/out.pdf"));
  EXPECT_EQ(d.save_file("x.pdf", {}), std::filesystem::path("/out.pdf"));
  EXPECT_EQ(d.save_file("x.pdf", {}), std::nullopt);
}

TEST(ScriptedDialogs, AFileAnswerGoesToTheNextPanelOfEitherKindAfterItsOwnAnswers) {
  using Paths = std::vector<std::filesystem::path>;
  app::ScriptedDialogs d;
  d.answer_file("/first.txt");
  d.answer_file("/second.sh");
  d.answer_open({"/own.pdf"});
  EXPECT_EQ(d.open_files({}, true), (Paths{"/own.pdf"})) << "the open panel's own answer comes first";
  EXPECT_EQ(d.open_files_titled("Attach File", {}, false), (Paths{"/first.txt"}));
  EXPECT_EQ(d.save_file("s.sh", {}), std::filesystem::path("/second.sh"));
  EXPECT_TRUE(d.open_files({}, false).empty()) << "each answer is used once";
  EXPECT_EQ(d.save_file("s.sh", {}), std::nullopt);
}

TEST(ScriptedDialogs, AFolderPanelTakesItsOwnAnswersThenAFileAnswerThenCancels) {
  app::ScriptedDialogs d;
  d.answer_file("/shared");
  d.answer_folder(std::filesystem::path("/own"));
  d.answer_folder(std::nullopt);
  EXPECT_EQ(d.choose_folder("Pick"), std::filesystem::path("/own"));
  EXPECT_EQ(d.choose_folder("Pick"), std::nullopt) << "a cancelled folder panel";
  EXPECT_EQ(d.choose_folder("Pick"), std::filesystem::path("/shared"));
  EXPECT_EQ(d.choose_folder("Pick"), std::nullopt) << "nothing left: cancelled";
  d.answer_folder(std::filesystem::path("/only-folders"));
  EXPECT_TRUE(d.open_files({}, false).empty()) << "a folder answer is not an open panel's";
  EXPECT_EQ(d.save_file("x.pdf", {}), std::nullopt);
  EXPECT_EQ(d.choose_folder("Pick"), std::filesystem::path("/only-folders"));
}

}  // namespace
