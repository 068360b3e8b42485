#include "app/shell/commands/commands.h"

#include <gtest/gtest.h>

#include <cmath>
#include <expected>
#include <optional>
#include <string>
#include <vector>

#include "app/shell/commands/catalog.h"
#include "app/shell/window/ui_services.h"
#include "app/view/page_view/geom.h"
#include "app/view/page_view/view.h"
#include "app/view/read_aloud/readaloud.h"
#include "certified.h"
#include "fakes.h"
#include "app/edit/structure/document_edit.h"
#include "app/shell/commands/ext.h"

namespace {

using namespace tirven;
using commands::Cmd;
using tools::Tool;
using quorsel_core::document::Document;
namespace obj = quorsel_core::obj;
namespace fixture = quorsel_core::testing;
using fakes::NoWindows;
using fakes::certified;

class RecordingClipboard : public app::Clipboard {
 public:
  std::vector<std::string> texts;
  void set_text(const std::string& text) override { texts.push_back(text); }
  std::expected<void, std::string> set_image(std::uint32_t, std::uint32_t, const std::vector<std::uint8_t>&) override {
    return {};
  }
};

// A page document encrypted by qpdf with an empty user password and the given restrictions;
// empty when qpdf is missing.
std::vector<std::uint8_t> encrypted(std::size_t pages, const std::vector<std::string>& restrictions) {
  std::vector<std::string> args{"--encrypt", "", "owner", "256"};
  args.insert(args.end(), restrictions.begin(), restrictions.end());
  args.push_back("--");
  return fixture::qpdf_transform(fixture::page_document(pages).bytes(), args);
}

struct Commands : ::testing::Test {
  fakes::AppHarness h;
  RecordingClipboard clip;
  NoWindows windows;

  Commands() {
    h.app.clipboard = &clip;
    h.app.doc_area = {0, 0, 800, 600};
  }

  tab::Tab& open(const std::vector<std::uint8_t>& bytes) {
    auto doc = Document::from_bytes(bytes);
    EXPECT_TRUE(doc.has_value());
    h.app.tabs.emplace_back(std::move(*doc), h.app.prefs);
    h.app.active = h.app.tabs.size() - 1;
    return h.app.tabs.back();
  }
  tab::Tab& open(std::size_t pages) { return open(fixture::page_document(pages).bytes()); }

  void run(const Cmd& cmd) { commands::run(h.app, windows, cmd); }
  void run(std::string_view id) {
    const auto cmd = catalog::core_cmd(id);
    ASSERT_TRUE(cmd.has_value()) << id;
    run(*cmd);
  }
  void pick(Tool tool, std::string stamp = {}, tools::CommentKind comment = tools::CommentKind::AreaHighlight) {
    run(commands::of("tool.select", 0, {tool, std::move(stamp), comment}));
  }

  // What the document view does on its next frame with a jump to the top of a page.
  void arrive(tab::Tab& t) {
    ASSERT_TRUE(t.nav_target.has_value());
    t.page = t.nav_target->page;
    t.scroll.second = top_of(t, t.page);
    t.nav_target.reset();
  }
  float top_of(const tab::Tab& t, std::size_t page) {
    const auto laid = geom::layout(t, h.app.prefs.show_gaps, t.zoom);
    const auto* rect = laid.find(page);
    EXPECT_NE(rect, nullptr) << page;
    return rect ? rect->y0 : 0;
  }
};

tab::NavTarget top_of_page(std::size_t page) { return {page, std::nullopt, std::nullopt}; }

TEST_F(Commands, EveryCatalogueIdNamesItsOwnCommand) {
  for (const char* id :
       {"edit.copy", "edit.select_all", "edit.deselect", "view.rotate_cw", "view.rotate_ccw", "view.first_page",
        "view.last_page", "view.prev_page", "view.next_page", "view.go_to_page", "view.prev_view", "view.next_view",
        "view.layout_single", "view.layout_continuous", "view.layout_two", "view.layout_two_continuous",
        "view.gaps", "view.cover_page", "view.auto_scroll", "view.zoom_to", "view.zoom_in", "view.zoom_out",
        "view.actual_size", "view.fit_page", "view.fit_width", "view.fit_height", "view.fit_visible",
        "view.reflow", "view.pan_zoom", "window.split", "window.spreadsheet_split", "window.remove_split",
        "window.tile_horizontally", "window.tile_vertically", "window.stop_tiling", "tools.attach",
        "file.save_as",
        "file.properties", "edit.preferences", "help.about", "help.help", "edit.advanced_search",
        "edit.accessibility_setup", "edit.reading_options", "measure.scale"}) {
    const auto cmd = catalog::core_cmd(id);
    ASSERT_TRUE(cmd.has_value()) << id;
    EXPECT_EQ(catalog::core_id(*cmd), id);
  }
  // The values carried are the numbers the rows name.
  EXPECT_EQ(catalog::core_cmd("view.layout_two")->value, 2);
  EXPECT_EQ(catalog::core_cmd("view.fit_visible")->value, 4);
  EXPECT_EQ(catalog::core_cmd("view.actual_size")->value, 5);
  EXPECT_EQ(catalog::core_cmd("window.tile_vertically")->value, 1);
  // The comment tools have no row of their own.
  EXPECT_EQ(catalog::core_id(commands::of("tool.select", 0, {Tool::CommentTool, {}})), "");
}

TEST_F(Commands, WithoutATabOnlyTheApplicationWideRowsAct) {
  for (const char* id : {"edit.copy", "edit.select_all", "edit.deselect", "view.rotate_cw", "view.first_page",
                         "view.last_page", "view.next_page", "view.prev_view", "view.next_view",
                         "view.layout_two", "view.cover_page", "view.auto_scroll", "view.zoom_in",
                         "view.actual_size", "window.split"})
    run(id);
  EXPECT_FALSE(h.app.dialogs.error.has_value());
  EXPECT_TRUE(clip.texts.empty());

  run("view.go_to_page");
  run("view.zoom_to");
  EXPECT_EQ(h.app.dialogs.goto_page, "");
  EXPECT_EQ(h.app.dialogs.zoom_to, "");

  const bool gaps = h.app.prefs.show_gaps;
  run("view.gaps");
  run("view.reflow");
  run("view.pan_zoom");
  EXPECT_EQ(h.app.prefs.show_gaps, !gaps);
  EXPECT_TRUE(h.app.reflow);
  EXPECT_TRUE(h.app.view_tools.pan_zoom);
}

TEST_F(Commands, FirstAndLastPageGoToTheEnds) {
  struct Row {
    std::size_t pages;
    const char* id;
    std::size_t target;
  };
  for (const Row& row : {Row{1, "view.last_page", 0}, Row{5, "view.last_page", 4}, Row{5, "view.first_page", 0}}) {
    h.app.tabs.clear();
    auto& t = open(row.pages);
    t.page = row.pages / 2;
    run(row.id);
    ASSERT_TRUE(t.nav_target.has_value()) << row.id << " of " << row.pages;
    EXPECT_EQ(t.nav_target->page, row.target) << row.id << " of " << row.pages;
  }
}

TEST_F(Commands, PrevAndNextPageStepByDisplayRows) {
  using prefs::PageLayout;
  struct Row {
    PageLayout layout;
    bool cover;
    std::size_t page;
    const char* id;
    std::optional<std::size_t> target;
  };
  // Five pages: two-page rows [0 1] [2 3] [4], with a cover page [0] [1 2] [3 4].
  const std::vector<Row> rows{
      {PageLayout::TwoPage, false, 2, "view.next_page", 4},
      {PageLayout::TwoPage, false, 1, "view.next_page", 2},
      {PageLayout::TwoPage, false, 3, "view.prev_page", 0},
      {PageLayout::TwoPage, false, 4, "view.next_page", std::nullopt},
      {PageLayout::TwoPage, false, 1, "view.prev_page", std::nullopt},
      {PageLayout::TwoContinuous, true, 0, "view.next_page", 1},
      {PageLayout::TwoContinuous, true, 4, "view.prev_page", 1},
      {PageLayout::SingleContinuous, false, 2, "view.next_page", 3},
      {PageLayout::SinglePage, false, 2, "view.prev_page", 1},
  };
  auto& t = open(5);
  for (const Row& row : rows) {
    t.layout = row.layout;
    t.cover_page = row.cover;
    t.page = row.page;
    t.nav_target.reset();
    run(row.id);
    const auto got = t.nav_target ? std::optional(t.nav_target->page) : std::nullopt;
    EXPECT_EQ(got, row.target) << row.id << " from page " << row.page << " layout "
                               << static_cast<int>(row.layout) << " cover " << row.cover;
  }
}

TEST_F(Commands, RotationTurnsByQuartersAndReturnsToThePageTop) {
  auto& t = open(3);
  t.page = 2;
  run("view.rotate_cw");
  EXPECT_EQ(t.rotation, 90u);
  EXPECT_EQ(t.nav_target, top_of_page(2));
  run("view.rotate_ccw");
  run("view.rotate_ccw");
  EXPECT_EQ(t.rotation, 270u);
  for (int i = 0; i < 3; ++i) run("view.rotate_cw");
  EXPECT_EQ(t.rotation, 180u);
}

TEST_F(Commands, LayoutRowsSetTheLayoutAndTheSpreadOfTheCurrentPage) {
  using prefs::PageLayout;
  struct Row {
    const char* id;
    bool cover;
    PageLayout layout;
    std::size_t spread;
  };
  // Page 3 of six: two-page spreads [2 3], with a cover [3 4]; single layouts its own page.
  for (const Row& row : {Row{"view.layout_two", false, PageLayout::TwoPage, 2},
                         Row{"view.layout_two", true, PageLayout::TwoPage, 3},
                         Row{"view.layout_two_continuous", false, PageLayout::TwoContinuous, 2},
                         Row{"view.layout_single", false, PageLayout::SinglePage, 3},
                         Row{"view.layout_continuous", true, PageLayout::SingleContinuous, 3}}) {
    h.app.tabs.clear();
    auto& t = open(6);
    t.page = 3;
    t.spread = 0;
    t.cover_page = row.cover;
    run(row.id);
    EXPECT_EQ(t.layout, row.layout) << row.id;
    EXPECT_EQ(t.spread, row.spread) << row.id << " cover " << row.cover;
    EXPECT_EQ(t.nav_target, top_of_page(3)) << row.id;
  }
}

TEST_F(Commands, BackReturnsBeforeTheLastJumpAndForwardToWhereBackWasPressed) {
  auto& t = open(10);
  t.zoom_mode = prefs::ZoomMode::Custom;
  for (std::size_t page : {3u, 5u, 7u}) {
    h.app.go_to(page);
    arrive(t);
  }
  ASSERT_EQ(t.page, 7u);
  ASSERT_EQ(t.history_pos, 3u);

  run("view.prev_view");
  EXPECT_FLOAT_EQ(t.scroll.second, top_of(t, 5));
  ASSERT_EQ(t.history.size(), 4u);
  EXPECT_EQ(t.history.back().page, 7u);

  t.page = 5;  // the view finds the page from the scroll
  run("view.next_view");
  EXPECT_FLOAT_EQ(t.scroll.second, top_of(t, 7));

  // Nothing after the last entry.
  auto scroll = t.scroll;
  run("view.next_view");
  EXPECT_EQ(t.scroll, scroll);

  // Back and forth again without new entries, back all the way to where the first jump
  // started, and no further.
  t.page = 7;
  for (std::size_t page : {5u, 3u}) {
    run("view.prev_view");
    EXPECT_FLOAT_EQ(t.scroll.second, top_of(t, page)) << page;
    t.page = page;
  }
  run("view.prev_view");
  EXPECT_FLOAT_EQ(t.scroll.second, 0.0f);  // the first jump left from the very top
  t.page = 0;
  scroll = t.scroll;
  run("view.prev_view");
  EXPECT_EQ(t.scroll, scroll);
  EXPECT_EQ(t.history.size(), 4u);
  run("view.next_view");
  EXPECT_FLOAT_EQ(t.scroll.second, top_of(t, 3));
}

TEST_F(Commands, DialogCommandsOpenTheirWindows) {
  using Flag = bool dialogs::Dialogs::*;
  const std::vector<std::pair<const char*, Flag>> rows{
      {"edit.preferences", &dialogs::Dialogs::show_preferences},
      {"help.about", &dialogs::Dialogs::show_about},
      {"help.help", &dialogs::Dialogs::show_help},
      {"edit.advanced_search", &dialogs::Dialogs::show_search},
      {"edit.accessibility_setup", &dialogs::Dialogs::show_accessibility},
      {"edit.reading_options", &dialogs::Dialogs::show_accessibility},
      {"measure.scale", &dialogs::Dialogs::show_scale_ratio},
  };
  for (const auto& [id, flag] : rows) {
    h.app.dialogs = {};
    run(id);
    EXPECT_TRUE(h.app.dialogs.*flag) << id;
    // Running it again changes nothing.
    run(id);
    EXPECT_TRUE(h.app.dialogs.*flag) << id;
  }
  h.app.prefs.show_nav_pane = false;
  run("edit.advanced_search");
  EXPECT_TRUE(h.app.prefs.show_nav_pane);

  // Document Properties needs a document.
  h.app.dialogs = {};
  run("file.properties");
  EXPECT_FALSE(ext::state<document_edit::DocEditState>(h.app).properties.has_value());
  open(1);
  run("file.properties");
  EXPECT_TRUE(ext::state<document_edit::DocEditState>(h.app).properties.has_value());
}

TEST_F(Commands, DialogTextsOfferTheZoomAndThePageLabel) {
  auto& t = open(3);
  for (const auto& [zoom, text] : std::vector<std::pair<float, std::string>>{
           {0.333f, "33"}, {1.25f, "125"}, {1.0f, "100"}, {0.0833f, "8"}, {64.0f, "6400"}}) {
    t.zoom = zoom;
    run("view.zoom_to");
    EXPECT_EQ(h.app.dialogs.zoom_to, text) << zoom;
  }
  t.page = 1;
  run("view.go_to_page");
  EXPECT_EQ(h.app.dialogs.goto_page, "2");
}

TEST_F(Commands, ZoomStepsAndActualSizeZoomAboutTheViewCentre) {
  auto& t = open(3);
  t.zoom = 1.0f;
  t.zoom_mode = prefs::ZoomMode::FitWidth;
  run("view.zoom_in");
  EXPECT_FLOAT_EQ(t.zoom, 1.25f);
  EXPECT_EQ(t.zoom_mode, prefs::ZoomMode::Custom);
  run("view.zoom_out");
  run("view.zoom_out");
  EXPECT_FLOAT_EQ(t.zoom, 0.75f);

  t.zoom = 2.0f;
  h.app.reflow = true;
  run("view.actual_size");
  EXPECT_FLOAT_EQ(t.zoom, 1.0f);
  EXPECT_EQ(t.zoom_mode, prefs::ZoomMode::ActualSize);
  EXPECT_FALSE(h.app.reflow);

  // The fit modes wait for the next layout.
  struct Row {
    const char* id;
    prefs::ZoomMode mode;
  };
  for (const Row& row : {Row{"view.fit_page", prefs::ZoomMode::FitPage}, Row{"view.fit_width", prefs::ZoomMode::FitWidth},
                         Row{"view.fit_height", prefs::ZoomMode::FitHeight},
                         Row{"view.fit_visible", prefs::ZoomMode::FitVisible}}) {
    t.zoom = 3.0f;
    h.app.reflow = true;
    run(row.id);
    EXPECT_EQ(t.zoom_mode, row.mode) << row.id;
    EXPECT_FLOAT_EQ(t.zoom, 3.0f) << row.id;
    EXPECT_FALSE(h.app.reflow) << row.id;
  }
}

TEST_F(Commands, TogglesOfTheTab) {
  auto& t = open(2);
  t.auto_scroll = {false, 4.0f};
  run("view.auto_scroll");
  EXPECT_TRUE(t.auto_scroll.on);
  EXPECT_FLOAT_EQ(t.auto_scroll.speed, 1.0f);
  run("view.auto_scroll");
  EXPECT_FALSE(t.auto_scroll.on);

  const bool pref_cover = h.app.prefs.cover_page;
  t.cover_page = false;
  run("view.cover_page");
  EXPECT_TRUE(t.cover_page);
  EXPECT_EQ(h.app.prefs.cover_page, pref_cover);
}

TEST_F(Commands, AskingForTheSplitThatIsShownRemovesIt) {
  auto& t = open(2);
  struct Row {
    const char* id;
    std::uint8_t mode;
  };
  for (const Row& row : {Row{"window.split", 1}, Row{"window.split", 0}, Row{"window.spreadsheet_split", 2},
                         Row{"window.split", 1}, Row{"window.remove_split", 0}, Row{"window.remove_split", 0}}) {
    run(row.id);
    EXPECT_EQ(t.split_mode, row.mode) << row.id;
  }
}

TEST_F(Commands, AskingForTheTilingInUseStopsTiling) {
  struct Row {
    const char* id;
    std::uint8_t tiling;
  };
  for (const Row& row : {Row{"window.tile_vertically", 1}, Row{"window.tile_vertically", 2},
                         Row{"window.tile_horizontally", 0}, Row{"window.tile_vertically", 1},
                         Row{"window.stop_tiling", 2}, Row{"window.stop_tiling", 2}}) {
    run(row.id);
    EXPECT_EQ(h.app.tile_mode, row.tiling) << row.id;
  }
}

TEST_F(Commands, SelectAllThenCopySendsEveryPageToTheClipboard) {
  auto& t = open(3);
  run("edit.select_all");
  ASSERT_TRUE(t.text_sel.has_value());
  const std::size_t last = t.text_page(2)->chars.size();
  ASSERT_GT(last, 0u);
  EXPECT_EQ(*t.text_sel, (tab::TextSel{{0, 0}, {2, last - 1}}));
  run("edit.copy");
  EXPECT_EQ(clip.texts, (std::vector<std::string>{"Page 1\nPage 2\nPage 3"}));
}

TEST_F(Commands, CopyPutsTheEndsInOrderAndIncludesTheLastCharacter) {
  auto& t = open(3);
  struct Row {
    tab::TextSel sel;
    std::string text;
  };
  for (const Row& row : {Row{{{1, 3}, {0, 2}}, "ge 1\nPage"},
                         Row{{{0, 2}, {1, 3}}, "ge 1\nPage"},
                         Row{{{1, 4}, {1, 0}}, "Page "},
                         Row{{{0, 5}, {0, 5}}, "1"},
                         Row{{{2, 0}, {7, 0}}, "Page 3"}}) {
    clip.texts.clear();
    t.text_sel = row.sel;
    run("edit.copy");
    EXPECT_EQ(clip.texts, (std::vector<std::string>{row.text}));
  }
  clip.texts.clear();
  run("edit.deselect");
  run("edit.copy");
  EXPECT_TRUE(clip.texts.empty());
  EXPECT_FALSE(h.app.dialogs.error.has_value());
}

TEST_F(Commands, DeselectClearsTextAndAnnotation) {
  auto& t = open(1);
  t.text_sel = tab::TextSel{{0, 0}, {0, 3}};
  t.selected_annot = tab::AnnotSelection{0, obj::ObjRef{9, 0}};
  run("edit.deselect");
  EXPECT_FALSE(t.text_sel.has_value());
  EXPECT_FALSE(t.selected_annot.has_value());
}

TEST_F(Commands, CopyForbiddenByTheDocumentSaysSo) {
  if (!fixture::have_program("qpdf")) GTEST_SKIP() << "qpdf is not installed";
  const auto bytes = encrypted(1, {"--extract=n"});
  ASSERT_FALSE(bytes.empty());
  auto& t = open(bytes);
  t.text_sel = tab::TextSel{{0, 0}, {0, 3}};
  run("edit.copy");
  EXPECT_TRUE(clip.texts.empty());
  EXPECT_EQ(h.app.dialogs.error, "Copying text is not allowed by this document's security settings.");
}

TEST_F(Commands, ToolSelectionFollowsTheCommentPermission) {
  const std::string security = "Commenting is not allowed because of the document's security settings.";
  const std::string certified_text = "Commenting is not allowed because the document is certified.";
  using tools::CommentKind;
  struct Row {
    const char* doc;  // "plain", "encrypted", "certified" (level 2), "filling" (level 3)
    Tool tool;
    CommentKind comment;
    std::optional<std::string> refusal;
  };
  const std::vector<Row> rows{
      {"encrypted", Tool::StickyNote, CommentKind::AreaHighlight, security},
      {"encrypted", Tool::Hand, CommentKind::AreaHighlight, std::nullopt},
      {"encrypted", Tool::RecordAudio, CommentKind::AreaHighlight, std::nullopt},
      {"encrypted", Tool::Distance, CommentKind::AreaHighlight, security},
      {"certified", Tool::StickyNote, CommentKind::AreaHighlight, certified_text},
      {"certified", Tool::AttachFile, CommentKind::AreaHighlight, certified_text},
      {"certified", Tool::MarkForRedaction, CommentKind::AreaHighlight, certified_text},
      {"certified", Tool::FsCheck, CommentKind::AreaHighlight, std::nullopt},
      {"certified", Tool::Link, CommentKind::AreaHighlight, std::nullopt},
      {"certified", Tool::CommentTool, CommentKind::TickMark, certified_text},
      {"certified", Tool::CommentTool, CommentKind::AreaHighlight, certified_text},
      {"certified", Tool::CommentTool, CommentKind::PickNumbers, std::nullopt},
      {"filling", Tool::StickyNote, CommentKind::AreaHighlight, std::nullopt},
      {"filling-encrypted", Tool::StickyNote, CommentKind::AreaHighlight, security},
      {"plain", Tool::Highlight, CommentKind::AreaHighlight, std::nullopt},
      {"none", Tool::StickyNote, CommentKind::AreaHighlight, std::nullopt},
  };
  const bool have_qpdf = fixture::have_program("qpdf");
  for (const Row& row : rows) {
    const std::string doc = row.doc;
    if (doc.starts_with("encrypted") || doc.ends_with("encrypted")) {
      if (!have_qpdf) continue;
    }
    h.app.tabs.clear();
    if (doc == "encrypted") {
      const auto bytes = encrypted(1, {"--annotate=n"});
      ASSERT_FALSE(bytes.empty());
      open(bytes);
    } else if (doc == "filling-encrypted") {
      // Certified allowing comments, but the encryption forbids them.
      const auto bytes = fixture::qpdf_transform(certified(1, 3).bytes(),
                                                 {"--encrypt", "", "owner", "256", "--annotate=n", "--"});
      ASSERT_FALSE(bytes.empty());
      open(bytes);
    } else if (doc == "certified" || doc == "filling") {
      open(certified(1, doc == "certified" ? 2 : 3).bytes());
    } else if (doc == "plain") {
      open(1);
    }
    h.app.tool = Tool::Select;
    h.app.status = {};
    pick(row.tool, {}, row.comment);
    const std::string what = doc + " tool " + std::to_string(static_cast<int>(row.tool));
    if (row.refusal) {
      EXPECT_EQ(h.app.status.text, row.refusal) << what;
      EXPECT_EQ(h.app.tool, Tool::Select) << what;
    } else {
      EXPECT_FALSE(h.app.status.text.has_value()) << what << ": " << h.app.status.text.value_or("");
      EXPECT_EQ(h.app.tool, row.tool) << what;
    }
  }
  if (!have_qpdf) GTEST_SKIP() << "qpdf is not installed: the encrypted rows did not run";
}

TEST_F(Commands, PickingAToolKeepsItsStampAndResetsPointsExceptForAttachFile) {
  open(1);
  h.app.tool_state.points = {{1, 2}, {3, 4}};
  pick(Tool::AttachFile);
  EXPECT_EQ(h.app.tool, Tool::AttachFile);
  EXPECT_EQ(h.app.tool_state.points.size(), 2u);

  pick(Tool::Stamp, "dyn:Reviewed");
  EXPECT_EQ(h.app.tool, Tool::Stamp);
  EXPECT_EQ(h.app.tool_state.stamp, "dyn:Reviewed");
  EXPECT_TRUE(h.app.tool_state.points.empty());

  pick(Tool::CommentTool, {}, tools::CommentKind::Calibrate);
  EXPECT_EQ(h.app.tool, Tool::CommentTool);
  EXPECT_EQ(h.app.tool_state.comment, tools::CommentKind::Calibrate);
  EXPECT_EQ(h.app.tool_state.stamp, "dyn:Reviewed");
}

TEST_F(Commands, MarkupToolOverASelectionMarksItAndKeepsTheActiveTool) {
  tab::Tab& t = open(3);  // each page shows "Page N"
  h.app.tool = Tool::Rectangle;
  tools::ToolProps mine;
  mine.opacity = 0.5f;
  h.app.tool_state.props = mine;
  t.text_sel = tab::TextSel{{1, 3}, {0, 2}};  // backwards, across two pages
  pick(Tool::Underline);
  EXPECT_FALSE(t.text_sel.has_value());
  EXPECT_EQ(h.app.tool, Tool::Rectangle);
  EXPECT_EQ(h.app.tool_state.props, mine);  // marking up is not a tool change
  EXPECT_EQ(t.undo_list.size(), 1u);
  for (std::size_t page : {0u, 1u}) {
    const auto& list = *t.annotations(page);
    ASSERT_EQ(list.size(), 1u) << page;
    EXPECT_EQ(list[0].subtype, "Underline");
    EXPECT_FLOAT_EQ(list[0].opacity, 0.5f);
  }
  EXPECT_EQ(t.annotations(0)->front().contents, "ge 1");
  EXPECT_EQ(t.annotations(1)->front().contents, "Page");
  EXPECT_TRUE(t.annotations(2)->empty());

  // Without a selection the markup tool is picked like any other.
  pick(Tool::Underline);
  EXPECT_EQ(h.app.tool, Tool::Underline);
  EXPECT_EQ(t.undo_list.size(), 1u);
  // A tool that does not mark text leaves the selection alone.
  t.text_sel = tab::TextSel{{0, 0}, {0, 3}};
  pick(Tool::StickyNote);
  EXPECT_TRUE(t.text_sel.has_value());
  EXPECT_EQ(t.undo_list.size(), 1u);
}

TEST_F(Commands, PickingAToolClearsThePropertiesOverrideExceptForAttachFile) {
  open(1);
  tools::ToolProps mine;
  mine.color = {1, 2, 3};
  h.app.tool = Tool::Rectangle;
  h.app.tool_state.props = mine;
  pick(Tool::AttachFile);
  EXPECT_EQ(h.app.tool_state.props, mine);
  EXPECT_EQ(h.app.tool_state.props_for(h.app.prefs, Tool::AttachFile), mine);
  pick(Tool::Oval);
  EXPECT_FALSE(h.app.tool_state.props.has_value());
  EXPECT_EQ(h.app.tool_state.props_for(h.app.prefs, Tool::Oval), tools::default_props(h.app.prefs, Tool::Oval));
}


// One page with a single line of `n` letters, small enough to stay on the page.
std::vector<std::uint8_t> line_document(std::size_t n) {
  auto f = fixture::page_document(1);
  const std::string ops = "BT /F1 4 Tf 10 700 Td (" + std::string(n, 'x') + ") Tj ET";
  f.set(4, obj::Object(obj::Stream{obj::Dict(), obj::Bytes(ops.begin(), ops.end())}));
  return f.bytes();
}

TEST_F(Commands, FindShowsTheBarAndTakesShortSelectionsAsTheQuery) {
  auto& t = open(line_document(250));
  struct Row {
    std::size_t last;  // the selection's last character on the line
    std::size_t bytes;
    bool replaces;
  };
  for (const Row& row : {Row{198, 199, true}, Row{199, 200, false}, Row{0, 1, true}}) {
    h.app.find = {};
    h.app.find.query = "before";
    t.text_sel = tab::TextSel{{0, 0}, {0, row.last}};
    ASSERT_EQ(tools::selection_text(t, *t.text_sel).size(), row.bytes);
    run("edit.find");
    EXPECT_TRUE(h.app.find.bar_open);
    EXPECT_TRUE(h.app.find.focus_request);
    EXPECT_EQ(h.app.find.query, row.replaces ? std::string(row.bytes, 'x') : "before") << row.bytes << " bytes";
  }
  // Without a selection the query stays; a selection over two pages reads as one line.
  t.text_sel.reset();
  h.app.find.query = "before";
  run("edit.find");
  EXPECT_EQ(h.app.find.query, "before");
  h.app.tabs.clear();
  auto& two = open(2);
  two.text_sel = tab::TextSel{{0, 0}, {1, 5}};
  run("edit.find");
  EXPECT_EQ(h.app.find.query, "Page 1 Page 2");
}

TEST_F(Commands, FindNextAndPreviousStepThroughTheHitsOfTheTab) {
  auto& t = open(3);
  run("edit.find_next");  // no hits: nothing
  EXPECT_FALSE(h.app.find.current.has_value());
  h.app.find.doc_key = {t.id, t.generation};
  for (std::size_t page = 0; page < 3; ++page) h.app.find.hits.push_back({"Page", page, 0, 4});
  struct Row {
    const char* id;
    std::size_t hit;
  };
  // With no current hit both directions start at the first one.
  for (const Row& row : {Row{"edit.find_prev", 0}, Row{"edit.find_prev", 2}, Row{"edit.find_prev", 1},
                         Row{"edit.find_next", 2}, Row{"edit.find_next", 0}}) {
    t.nav_target.reset();
    run(row.id);
    EXPECT_EQ(h.app.find.current, row.hit) << row.id;
    ASSERT_TRUE(t.nav_target.has_value()) << row.id;
    EXPECT_EQ(t.nav_target->page, row.hit) << row.id;
  }
  h.app.find.current.reset();
  run("edit.find_next");
  EXPECT_EQ(h.app.find.current, 0u);

  // Hits found in another tab are not this tab's to show.
  h.app.find.doc_key = {t.id + 100, t.generation};
  h.app.find.current.reset();
  t.nav_target.reset();
  run("edit.find_next");
  EXPECT_FALSE(h.app.find.current.has_value());
  EXPECT_FALSE(t.nav_target.has_value());
}

TEST_F(Commands, CloseAllStopsAtTheFirstTabThatStaysOpen) {
  open(1);
  open(1).modified = true;
  open(1);
  open(1);
  const auto kept = h.app.tabs[1].id;
  run("file.close_all");
  ASSERT_EQ(h.app.tabs.size(), 2u);
  EXPECT_EQ(h.app.tabs[1].id, kept);
  EXPECT_EQ(h.app.dialogs.unsaved, std::optional<std::size_t>(1));
}

TEST_F(Commands, PaneRowsShowTheirPaneAndHideItWhenShownAlready) {
  using commands::Pane;
  h.app.prefs.show_nav_pane = true;
  h.app.nav_pane.reset();
  struct Row {
    const char* id;
    std::optional<std::uint8_t> pane;
  };
  for (const Row& row : {Row{"view.pane_bookmarks", 1}, Row{"view.pane_bookmarks", std::nullopt},
                         Row{"view.pane_bookmarks", 1}, Row{"view.pane_comments", 5}, Row{"view.pane_articles", 8},
                         Row{"sign.validate", 6}, Row{"sign.validate", 6}, Row{"edit.advanced_search", 7}}) {
    run(row.id);
    EXPECT_EQ(h.app.nav_pane, row.pane) << row.id;
    EXPECT_TRUE(h.app.prefs.show_nav_pane) << row.id;
  }
  // A hidden side pane is shown with the pane asked for, even when it was the one chosen.
  h.app.prefs.show_nav_pane = false;
  run("view.pane_search");
  EXPECT_EQ(h.app.nav_pane, std::optional<std::uint8_t>(7));
  EXPECT_TRUE(h.app.prefs.show_nav_pane);

  h.app.prefs.nav_pane_width = 400;
  h.app.prefs.show_nav_pane = false;
  run("view.reset_panes");
  EXPECT_FLOAT_EQ(h.app.prefs.nav_pane_width, 220.0f);
  EXPECT_EQ(h.app.nav_pane, std::optional<std::uint8_t>(0));
  EXPECT_TRUE(h.app.prefs.show_nav_pane);
}

TEST_F(Commands, PreferenceTogglesFlipAndAreSaved) {
  int saves = 0;
  h.app.store_prefs = [&](const prefs::Prefs&) -> std::expected<void, std::string> {
    ++saves;
    return {};
  };
  using Flag = bool prefs::Prefs::*;
  const std::vector<std::pair<const char*, Flag>> rows{
      {"view.grid", &prefs::Prefs::show_grid},
      {"view.snap_to_grid", &prefs::Prefs::snap_to_grid},
      {"view.coordinates", &prefs::Prefs::show_coordinates},
      {"view.line_weights", &prefs::Prefs::line_weights},
      {"forms.highlight", &prefs::Prefs::highlight_fields},
  };
  for (const auto& [id, flag] : rows) {
    const bool before = h.app.prefs.*flag;
    saves = 0;
    run(id);
    EXPECT_EQ(h.app.prefs.*flag, !before) << id;
    run(id);
    EXPECT_EQ(h.app.prefs.*flag, before) << id;
    EXPECT_EQ(saves, 2) << id;
  }
}

TEST_F(Commands, PrintIsRefusedWhenTheDocumentForbidsIt) {
  open(1);
  run("file.print");
  EXPECT_FALSE(h.app.dialogs.error.has_value());
  if (!fixture::have_program("qpdf")) GTEST_SKIP() << "qpdf is not installed";
  const auto bytes = encrypted(1, {"--print=none"});
  ASSERT_FALSE(bytes.empty());
  open(bytes);
  run("file.print");
  EXPECT_EQ(h.app.dialogs.error, "Printing is not allowed by this document's security settings.");
}

TEST_F(Commands, DeleteRemovesTheSelectedAnnotationAsOneStep) {
  auto& t = open(1);
  ASSERT_TRUE(t.apply_edit(fakes::with_square(*t.doc)).has_value());
  const auto undo_steps = t.undo_list.size();
  run("edit.delete");  // nothing selected: nothing happens
  EXPECT_EQ(t.undo_list.size(), undo_steps);
  ASSERT_EQ(t.annotations(0)->size(), 1u);
  ASSERT_TRUE(t.annotations(0)->front().reference.has_value());
  t.selected_annot = tab::AnnotSelection{0, *t.annotations(0)->front().reference};
  run("edit.delete");
  EXPECT_FALSE(t.selected_annot.has_value());
  EXPECT_TRUE(t.annotations(0)->empty());
  EXPECT_EQ(t.undo_list.size(), undo_steps + 1);
  t.undo();
  EXPECT_EQ(t.annotations(0)->size(), 1u);
}

TEST_F(Commands, LookUpOpensTheDictionaryWithTheSelectedWords) {
  std::vector<std::string> opened;
  std::optional<std::string> refuse;
  h.app.open_url = [&](const std::string& address) -> std::expected<void, std::string> {
    if (refuse) return std::unexpected(*refuse);
    opened.push_back(address);
    return {};
  };
  auto f = fixture::page_document(1);
  const std::string ops = "BT /F1 12 Tf 72 700 Td (  Tom & Jerry's  50% ) Tj ET";
  f.set(4, obj::Object(obj::Stream{obj::Dict(), obj::Bytes(ops.begin(), ops.end())}));
  auto& t = open(f.bytes());
  run("edit.look_up");  // no selection
  EXPECT_TRUE(opened.empty());
  const std::size_t n = t.text_page(0)->chars.size();
  t.text_sel = tab::TextSel{{0, 0}, {0, n - 1}};
  run("edit.look_up");
  EXPECT_EQ(opened, (std::vector<std::string>{"https://en.wiktionary.org/wiki/Special:Search?search="
                                              "Tom+%26+Jerry%27s+50%25"}));
  refuse = "xdg-open is not installed";
  run("edit.look_up");
  EXPECT_EQ(h.app.dialogs.error, "The web browser could not be started: xdg-open is not installed");
}

TEST_F(Commands, PortfolioViewIsOnlyForPortfolios) {
  auto& plain = open(1);
  run("view.portfolio");
  EXPECT_FALSE(plain.show_portfolio);
  auto f = fixture::page_document(1);
  auto catalog = *f.objects.at(obj::ObjRef{1, 0}).as_dict();
  catalog.set("Collection", obj::Object(obj::Dict::typed("Collection").with("View", obj::Object::name("D"))));
  f.set(1, std::move(catalog));
  // A portfolio opens in its view; the command toggles it.
  auto& portfolio = open(f.bytes());
  EXPECT_TRUE(portfolio.show_portfolio);
  run("view.portfolio");
  EXPECT_FALSE(portfolio.show_portfolio);
  run("view.portfolio");
  EXPECT_TRUE(portfolio.show_portfolio);
}

TEST_F(Commands, FullScreenFitsThePageWhenItComesOn) {
  auto& t = open(2);
  t.zoom_mode = prefs::ZoomMode::Custom;
  run("view.full_screen");
  EXPECT_TRUE(h.app.full_screen);
  EXPECT_EQ(t.zoom_mode, prefs::ZoomMode::FitPage);
  t.zoom_mode = prefs::ZoomMode::FitWidth;
  run("view.full_screen");
  EXPECT_FALSE(h.app.full_screen);
  EXPECT_EQ(t.zoom_mode, prefs::ZoomMode::FitWidth);
  run("view.read_mode");
  EXPECT_TRUE(h.app.read_mode);
}

TEST_F(Commands, ReadAloudRowsSwitchOnStartPauseAndStop) {
  auto speaker = std::make_shared<readaloud::RecordingSpeaker>(std::nullopt);
  auto& reading = h.app.read_aloud;
  reading.speaker = speaker;
  run("view.read_aloud_page");  // no document
  EXPECT_FALSE(reading.on);
  auto& t = open(3);
  t.page = 1;
  run("view.read_aloud");
  EXPECT_TRUE(reading.on);
  EXPECT_FALSE(reading.busy());  // switched on, nothing read yet
  run("view.read_aloud_to_end");
  EXPECT_EQ(reading.mode, readaloud::Mode::ToEnd);
  EXPECT_EQ(reading.tab, t.id);
  EXPECT_EQ(reading.next_page, 2u);
  ASSERT_EQ(reading.queue.size(), 1u);
  EXPECT_EQ(reading.queue.front().text, "Page 2");
  run("view.read_aloud_pause");
  EXPECT_TRUE(reading.paused);
  run("view.read_aloud_pause");
  EXPECT_FALSE(reading.paused);
  run("view.read_aloud_stop");
  EXPECT_FALSE(reading.busy());
  EXPECT_TRUE(reading.on);  // stopping keeps Read Out Loud switched on
  run("view.read_aloud_page");
  EXPECT_EQ(reading.mode, readaloud::Mode::Page);
  EXPECT_TRUE(reading.busy());
  run("view.read_aloud");  // switching off stops the reading
  EXPECT_FALSE(reading.on);
  EXPECT_FALSE(reading.busy());
}

TEST_F(Commands, ReopenSessionAndRevertReadTheFilesAgain) {
  fixture::TempFile a("a.pdf"), b("b.pdf");
  a.write(fixture::page_document(1).bytes());
  b.write(fixture::page_document(2).bytes());
  h.app.prefs.last_session = {a.path(), b.path()};
  run("file.reopen_session");
  ASSERT_EQ(h.app.tabs.size(), 2u);
  EXPECT_EQ(h.app.tabs[0].path, a.path());
  EXPECT_EQ(h.app.tabs[1].path, b.path());

  auto& t = h.app.tabs[1];
  ASSERT_TRUE(t.apply_edit(fakes::with_square(*t.doc)).has_value());
  ASSERT_EQ(t.annotations(0)->size(), 1u);
  run("file.revert");
  EXPECT_TRUE(h.app.tabs[1].annotations(0)->empty());
  EXPECT_FALSE(h.app.dialogs.error.has_value());
  // A file that went away keeps the tab as it is and says why.
  std::filesystem::remove(b.path());
  run("file.revert");
  EXPECT_TRUE(h.app.dialogs.error.has_value());
  EXPECT_EQ(h.app.tabs[1].doc->page_count(), 2u);
}

TEST_F(Commands, MarkForRedactionIsPickedWithoutTheCommentCheck) {
  run(commands::cmd("tools.mark_redactions"));
  EXPECT_EQ(h.app.tool, Tool::MarkForRedaction);
}

TEST_F(Commands, ImportFormDataAsksForADataFileAndImportsIt) {
  open(1);
  run("forms.import");  // cancelled: nothing
  EXPECT_FALSE(h.app.dialogs.error.has_value());
  h.dialogs.open_answers.push_back({"/tmp/values.fdf"});
  run("forms.import");
  ASSERT_EQ(h.app.tabs.size(), 1u);  // imported, never opened as a document
  ASSERT_TRUE(h.app.dialogs.error.has_value());
  EXPECT_NE(h.app.dialogs.error->find("/tmp/values.fdf"), std::string::npos) << *h.app.dialogs.error;
}

}  // namespace
