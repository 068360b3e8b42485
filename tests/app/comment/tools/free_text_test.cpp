// Free text on the canvas and the in-place editor: where a click or drag opens the box, how
// the box grows to the text, the default appearance string, and the FreeText the editor
// writes.

#include "app/comment/tools/free_text.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "app/comment/tools/editors.h"
#include "app/document/tabs/app.h"
#include "app/document/tabs/tab.h"
#include "canvas_rig.h"
#include "ci_need.h"
#include "core/annot/appearance.h"
#include "core/annot/flatten.h"
#include "core/document/crypt.h"
#include "core/document/document.h"
#include "core/syntax/textstr.h"
#include "core/text/metrics.h"
#include "core/text/unifont.h"
#include "core/write/edit.h"
#include "core/write/save.h"
#include "dict_values.h"

namespace tirven::testing {
namespace {

using tools::Tool;
namespace edit = quorsel_core::edit;
namespace metrics = quorsel_core::metrics;
namespace unifont = quorsel_core::unifont;
namespace textstr = quorsel_core::textstr;
using tirven::testing::text_of;

std::vector<double> rect_of(const geom::DRect& r) { return {r.x0, r.y0, r.x1, r.y1}; }

double helvetica(std::string_view text, double size) {
  return metrics::StdFont{metrics::StdFont::Helvetica}.text_width(text, size);
}

// ---- opening on the canvas -------------------------------------------------------------------

struct ClickCase {
  Tool tool;
  std::vector<double> rect;
  bool callout, typewriter, fill_sign;
};

TEST(FreeTextCanvas, AClickOpensTheToolsBoxAtThePoint) {
  const std::vector<ClickCase> cases = {
      {Tool::TextBox, {100, 640, 300, 700}, false, false, false},
      {Tool::Callout, {140, 700, 340, 760}, true, false, false},
      {Tool::Typewriter, {100, 680.8, 320, 700}, false, true, false},
      {Tool::FsText, {100, 680.8, 320, 700}, false, true, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(tools::word(c.tool)));
    CanvasRig rig(fixture::page_document(1));
    rig.tool = c.tool;
    tools::ToolProps props = rig.state.props_for(rig.prefs, rig.tool);
    props.font_size = 12;
    rig.state.props = props;
    rig.state.free_text.text = "left over";
    rig.state.free_text.open = false;
    EXPECT_TRUE(rig.click(rig.at(100, 700)));
    const auto& ed = rig.state.free_text;
    ASSERT_TRUE(ed.open);
    expect_near(rect_of(ed.rect), c.rect);
    EXPECT_EQ(ed.callout.has_value(), c.callout);
    if (c.callout) {
      EXPECT_NEAR(ed.callout->x, 100, 1e-3);
      EXPECT_NEAR(ed.callout->y, 700, 1e-3);
    }
    EXPECT_EQ(ed.typewriter, c.typewriter);
    EXPECT_EQ(ed.fill_sign, c.fill_sign);
    EXPECT_TRUE(ed.text.empty());
    EXPECT_FALSE(ed.existing);
    EXPECT_TRUE(ed.focus);
    EXPECT_EQ(ed.page, 0u);
    EXPECT_EQ(ed.tab, rig.tab.id);
    // Nothing is written until the editor finishes.
    EXPECT_EQ(rig.count("FreeText"), 0u);
    EXPECT_EQ(rig.tool, c.tool);
  }
}

TEST(FreeTextCanvas, TypewriterHeightFollowsTheFontSize) {
  CanvasRig rig(fixture::page_document(1));
  rig.tool = Tool::Typewriter;
  tools::ToolProps props = rig.state.props_for(rig.prefs, rig.tool);
  props.font_size = 20;
  rig.state.props = props;
  rig.click(rig.at(100, 700));
  expect_near(rect_of(rig.state.free_text.rect), {100, 668, 320, 700});
}

struct DragCase {
  std::vector<double> from, to;  // user points of press and release
  std::vector<double> rect;
};

TEST(FreeTextCanvas, ADragOpensTheBoxOverItOrTheSmallestBox) {
  const std::vector<DragCase> cases = {
      {{100, 700}, {115, 670}, {100, 660, 300, 700}},  // 15 wide: 200 × 40 from the top-left
      {{100, 700}, {130, 695}, {100, 660, 300, 700}},  // 5 high
      {{130, 670}, {100, 700}, {100, 670, 130, 700}},  // 30 × 30, dragged up and left
      {{100, 700}, {130, 670}, {100, 670, 130, 700}},
  };
  for (Tool tool : {Tool::TextBox, Tool::Callout, Tool::Typewriter}) {
    for (const auto& c : cases) {
      CanvasRig rig(fixture::page_document(1));
      rig.tool = tool;
      EXPECT_TRUE(rig.drag(rig.at(c.from[0], c.from[1]), rig.at(c.to[0], c.to[1])));
      const auto& ed = rig.state.free_text;
      ASSERT_TRUE(ed.open);
      expect_near(rect_of(ed.rect), c.rect);
      // A dragged callout has no tip.
      EXPECT_FALSE(ed.callout);
      EXPECT_EQ(ed.typewriter, tool == Tool::Typewriter);
      EXPECT_FALSE(rig.state.rect_drag);
    }
  }
}

TEST(FreeTextCanvas, AnOpenEditorTakesThePointerAndOpensNoOther) {
  CanvasRig rig(fixture::page_document(1));
  rig.tool = Tool::TextBox;
  rig.click(rig.at(100, 700));
  rig.state.free_text.text = "typed";
  EXPECT_TRUE(rig.click(rig.at(300, 300)));
  rig.drag(rig.at(300, 300), rig.at(400, 200));
  expect_near(rect_of(rig.state.free_text.rect), {100, 640, 300, 700});
  EXPECT_EQ(rig.state.free_text.text, "typed");
  EXPECT_FALSE(rig.state.rect_drag);
  EXPECT_FALSE(rig.hover(rig.at(300, 300)));
}

TEST(FreeTextCanvas, AClickOffThePagesOpensNothing) {
  CanvasRig rig(fixture::page_document(1));
  rig.tool = Tool::TextBox;
  EXPECT_FALSE(rig.click({5, 5}));
  EXPECT_FALSE(rig.state.free_text.open);
}

TEST(PlaceCanvas, AttachFileRecordsWhereTheFileGoes) {
  for (bool keep : {false, true}) {
    CanvasRig rig(fixture::page_document(1));
    rig.prefs.keep_tool_selected = keep;
    rig.tool = Tool::AttachFile;
    EXPECT_FALSE(rig.hover(rig.at(150, 400)));
    EXPECT_FALSE(rig.state.pending_attachment);
    EXPECT_TRUE(rig.click(rig.at(150, 400)));
    ASSERT_TRUE(rig.state.pending_attachment);
    EXPECT_EQ(rig.state.pending_attachment->page, 0u);
    EXPECT_NEAR(rig.state.pending_attachment->at.x, 150, 1e-3);
    EXPECT_NEAR(rig.state.pending_attachment->at.y, 400, 1e-3);
    EXPECT_EQ(rig.tool, keep ? Tool::AttachFile : Tool::Select);
    EXPECT_EQ(rig.annots().size(), 0u);
  }
}

TEST(PlaceCanvas, SignaturesReturnToSelectMarksStay) {
  struct Case {
    Tool tool;
    Tool after;
  };
  for (const Case c : {Case{Tool::FsSignature, Tool::Select}, Case{Tool::FsInitials, Tool::Select},
                       Case{Tool::FsCheck, Tool::FsCheck}, Case{Tool::FsDot, Tool::FsDot}}) {
    CanvasRig rig(fixture::page_document(1));
    rig.prefs.keep_tool_selected = true;
    rig.tool = c.tool;
    EXPECT_FALSE(rig.hover(rig.at(150, 400)));
    EXPECT_TRUE(rig.click(rig.at(150, 400)));
    EXPECT_EQ(rig.tool, c.after) << tools::word(c.tool);
  }
}

// The comment tool's modes take the pointer themselves (comment_tools_test.cpp).
TEST(PlaceCanvas, ViewToolsLeaveThePointer) {
  for (Tool tool : {Tool::Link, Tool::MarqueeZoom}) {
    CanvasRig rig(fixture::page_document(1));
    rig.tool = tool;
    EXPECT_FALSE(rig.click(rig.at(150, 400))) << tools::word(tool);
    EXPECT_FALSE(rig.drag(rig.at(150, 400), rig.at(200, 300))) << tools::word(tool);
    EXPECT_EQ(rig.annots().size(), 0u);
    EXPECT_FALSE(rig.state.free_text.open);
  }
}

// ---- fitting ---------------------------------------------------------------------------------

TEST(FreeTextFit, TypewriterWidthFollowsTheLongestLine) {
  const double size = 12;
  const double hello = helvetica("Hello there", size);
  const double wide = helvetica("a much longer second line", size);
  ASSERT_GT(wide, hello);
  struct Case {
    std::string text;
    double width;
  };
  const std::vector<Case> cases = {
      {"Hello there", hello + 8},
      {"Hello there\na much longer second line", wide + 8},
      {"i", 20},  // a single narrow letter gets the minimum
      {"", 20},
  };
  for (const auto& c : cases) {
    const auto r = tools::fit_free_text(c.text, size, true, {100, 680.8, 320, 700});
    EXPECT_NEAR(r.x0, 100, 1e-9) << c.text;
    EXPECT_NEAR(r.x1 - r.x0, c.width, 1e-9) << c.text;
    EXPECT_NEAR(r.y1, 700, 1e-9) << c.text;
  }
}

TEST(FreeTextFit, HeightGrowsDownwardWithTheWrappedLines) {
  struct Case {
    std::string text;
    double size;
    std::vector<double> from, to;
  };
  // Six words of ten a's at 10 points: three fit in 194 points (172.36), four do not.
  const std::string words = "aaaaaaaaaa aaaaaaaaaa aaaaaaaaaa aaaaaaaaaa aaaaaaaaaa aaaaaaaaaa";
  ASSERT_LT(helvetica("aaaaaaaaaa aaaaaaaaaa aaaaaaaaaa", 10), 194);
  ASSERT_GT(helvetica("aaaaaaaaaa aaaaaaaaaa aaaaaaaaaa aaaaaaaaaa", 10), 194);
  const std::vector<Case> cases = {
      // Four lines at 12 points: max(12 × 4 × 1.15 + 6, 30, 18) = 61.2.
      {"one\ntwo\nthree\nfour", 12, {100, 670, 300, 700}, {100, 638.8, 300, 700}},
      {"one\r\ntwo\rthree\nfour", 12, {100, 670, 300, 700}, {100, 638.8, 300, 700}},
      {words, 10, {50, 480, 250, 500}, {50, 471, 250, 500}},
      // A box already taller than the text keeps its height; a narrow one is widened to 40.
      {"short", 12, {100, 500, 300, 700}, {100, 500, 300, 700}},
      {"x", 12, {100, 690, 110, 700}, {100, 680.2, 140, 700}},
  };
  for (const auto& c : cases) {
    const auto r = tools::fit_free_text(c.text, c.size, false, {c.from[0], c.from[1], c.from[2], c.from[3]});
    expect_near(rect_of(r), c.to, 1e-9);
  }
}

// CJK in an installed font is one em a character, not Helvetica's 556 thousandths: the box is
// measured in the font the appearance draws with.
TEST(FreeTextFit, MeasuresWithTheFontTheAppearanceDraws) {
  const std::string text = "\u6F22\u5B57\u6F22\u5B57";
  if (!unifont::font_for_text(text)) GTEST_SKIP() << "no installed font covers the text";
  const auto r = tools::fit_free_text(text, 12, true, {100, 680.8, 320, 700});
  EXPECT_NEAR(r.x1 - r.x0, 4 * 12 + 8, 0.5);
  EXPECT_GT(r.x1 - r.x0, helvetica(text, 12) + 8 + 10);
}

// ---- the default appearance string -----------------------------------------------------------

TEST(FreeTextDa, SizeAndColourInShortestDecimals) {
  struct Case {
    float size;
    tools::Rgb colour;
    std::string da;
  };
  const std::vector<Case> cases = {
      {12, {0, 0, 0}, "/Helv 12 Tf 0 0 0 rg"},
      {11.3f, {255, 128, 1}, "/Helv 11.300000190734863 Tf 1 0.5019607843137255 0.00392156862745098 rg"},
      {9.5f, {0, 51, 102}, "/Helv 9.5 Tf 0 0.2 0.4 rg"},
  };
  for (const auto& c : cases) EXPECT_EQ(tools::free_text_da(c.size, c.colour), c.da);
  EXPECT_EQ(tools::shortest_decimal(1e21), "1000000000000000000000");
  EXPECT_EQ(tools::shortest_decimal(1e-7), "0.0000001");
}

// ---- the write -------------------------------------------------------------------------------

struct Written : ::testing::Test {
  CanvasRig rig{fixture::page_document(1)};

  void open(Tool tool, double x = 100, double y = 700) {
    rig.tool = tool;
    rig.click(rig.at(x, y));
    ASSERT_TRUE(rig.state.free_text.open);
  }
  void finish(bool escape = false) {
    tools::finish_free_text(&rig.tab, rig.state, rig.prefs, rig.tool, escape);
  }
};

TEST_F(Written, ATextBoxBecomesAFreeText) {
  rig.prefs.author = "Zoë";
  open(Tool::TextBox);
  rig.state.free_text.text = "Hello";
  finish();
  EXPECT_FALSE(rig.state.free_text.open);
  EXPECT_FALSE(rig.state.message);
  const auto d = rig.newest("FreeText");
  ASSERT_TRUE(d);
  expect_near(nums(*d, "Rect"), {100, 640, 300, 700});
  EXPECT_EQ(text_of(*d, "Contents"), "Hello");
  EXPECT_EQ(text_of(*d, "T"), "Zoë");
  EXPECT_EQ(text_of(*d, "DA"), "/Helv 12 Tf 0 0 0 rg");
  EXPECT_EQ(name(*d, "IT"), "");
  EXPECT_FALSE(d->get("CL"));
  EXPECT_FALSE(d->get("Subj"));
  ASSERT_TRUE(d->get("BS") && d->get("BS")->as_dict());
  EXPECT_EQ(num(*d->get("BS")->as_dict(), "W"), 1);
  EXPECT_TRUE(d->get("AP"));
  EXPECT_EQ(rig.tab.undo_list.size(), 1u);
  EXPECT_EQ(rig.tool, Tool::Select);
}

TEST_F(Written, TypewriterTextIsBorderlessAndAsWideAsItsText) {
  open(Tool::Typewriter);
  rig.state.free_text.text = "Typed";
  finish();
  const auto d = rig.newest("FreeText");
  ASSERT_TRUE(d);
  EXPECT_EQ(name(*d, "IT"), "FreeTextTypeWriter");
  EXPECT_EQ(num(*d->get("BS")->as_dict(), "W"), 0);
  // The click's 1.6 × 12 box grows to one line: 12 × 1.15 + 6 = 19.8 points.
  const double size = rig.state.props_for(rig.prefs, rig.tool).font_size;
  expect_near(nums(*d, "Rect"), {100, 700 - std::max(size * 1.15 + 6, size * 1.6), 100 + helvetica("Typed", size) + 8, 700});
  EXPECT_EQ(rig.tool, Tool::Select);
}

TEST_F(Written, FillAndSignTextIsMarkedAndKeepsItsTool) {
  open(Tool::FsText);
  rig.state.free_text.text = "Jane";
  finish();
  const auto d = rig.newest("FreeText");
  ASSERT_TRUE(d);
  EXPECT_EQ(text_of(*d, "Subj"), "Fill & Sign text");
  EXPECT_EQ(name(*d, "IT"), "FreeTextTypeWriter");
  EXPECT_EQ(rig.tool, Tool::FsText);
}

TEST_F(Written, ACalloutReachesItsTip) {
  struct Case {
    std::vector<double> tip, box;
    std::vector<double> rect, rd, cl;
  };
  const std::vector<Case> cases = {
      // As a click opens it: the tip level with the box's bottom edge, 40 points left.
      {{100, 700}, {140, 700, 340, 760}, {96, 696, 344, 764}, {44, 4, 4, 4}, {100, 700, 130, 730, 140, 730}},
      // The tip below and left of the box.
      {{50, 600}, {140, 700, 340, 760}, {46, 596, 344, 764}, {94, 104, 4, 4}, {50, 600, 130, 730, 140, 730}},
      // The tip above and right.
      {{400, 800}, {140, 700, 340, 760}, {136, 696, 404, 804}, {4, 4, 64, 44}, {400, 800, 130, 730, 140, 730}},
  };
  for (const auto& c : cases) {
    CanvasRig r{fixture::page_document(1)};
    r.tool = Tool::Callout;
    r.prefs.keep_tool_selected = true;
    r.click(r.at(100, 700));
    auto& ed = r.state.free_text;
    ed.callout = geom::DPoint{c.tip[0], c.tip[1]};
    ed.rect = {c.box[0], c.box[1], c.box[2], c.box[3]};
    ed.text = "Look here";
    tools::finish_free_text(&r.tab, r.state, r.prefs, r.tool, false);
    const auto d = r.newest("FreeText");
    ASSERT_TRUE(d);
    EXPECT_EQ(name(*d, "IT"), "FreeTextCallout");
    expect_near(nums(*d, "Rect"), c.rect);
    expect_near(nums(*d, "RD"), c.rd);
    expect_near(nums(*d, "CL"), c.cl);
    EXPECT_EQ(r.tool, Tool::Callout);
  }
}

TEST_F(Written, EscapeBlankAndEmptyBoxes) {
  struct Case {
    std::string text;
    bool escape;
    bool written;
  };
  const std::vector<Case> cases = {
      {"", true, false},     // Escape on a new empty box cancels it
      {"Hi", true, true},    // Escape on a box with text writes it
      {"   \n ", false, false},  // only white space writes nothing
      {"", false, false},
  };
  for (const auto& c : cases) {
    CanvasRig r{fixture::page_document(1)};
    r.tool = Tool::TextBox;
    r.click(r.at(100, 700));
    r.state.free_text.text = c.text;
    tools::finish_free_text(&r.tab, r.state, r.prefs, r.tool, c.escape);
    EXPECT_FALSE(r.state.free_text.open);
    EXPECT_EQ(r.count("FreeText"), c.written ? 1u : 0u) << '"' << c.text << '"';
    EXPECT_EQ(r.tool, c.written ? Tool::Select : Tool::TextBox);
  }
}

// An existing free text opened by a double click.
struct Existing : ::testing::Test {
  fixture::PdfFixture f = fixture::page_document(1);
  obj::ObjRef ref = add_annot(f, annot_dict("FreeText", {100, 600, 300, 700})
                                     .with("Contents", obj::Object::string("old"))
                                     .with("DA", obj::Object::string("/Helv 10 Tf 1 0 0 rg"))
                                     .with("IT", obj::Object::name("FreeTextTypeWriter")));
  CanvasRig rig{f};

  void SetUp() override {
    rig.double_click(rig.at(200, 650));
    ASSERT_TRUE(rig.state.free_text.open);
    ASSERT_EQ(rig.state.free_text.existing, ref);
    ASSERT_EQ(rig.state.free_text.tab, rig.tab.id);
  }
};

TEST_F(Existing, EditingWritesContentsRectAndDateButKeepsTheDa) {
  EXPECT_TRUE(rig.state.free_text.typewriter);
  EXPECT_EQ(rig.state.free_text.text, "old");
  rig.state.free_text.text = "new words";
  tools::finish_free_text(&rig.tab, rig.state, rig.prefs, rig.tool, false);
  EXPECT_FALSE(rig.state.message);
  const auto d = rig.dict(ref);
  ASSERT_TRUE(d);
  EXPECT_EQ(text_of(*d, "Contents"), "new words");
  EXPECT_EQ(text_of(*d, "DA"), "/Helv 10 Tf 1 0 0 rg");
  EXPECT_NE(text_of(*d, "M"), "(absent)");
  // Typewriter width at the annotation's own 10 points; the top and left stay.
  expect_near(nums(*d, "Rect"), {100, 600, 100 + helvetica("new words", 10) + 8, 700});
  EXPECT_EQ(rig.tab.undo_list.size(), 1u);
}

TEST_F(Existing, EscapeWritesEvenAnEmptyText) {
  rig.state.free_text.text = "";
  tools::finish_free_text(&rig.tab, rig.state, rig.prefs, rig.tool, true);
  const auto d = rig.dict(ref);
  ASSERT_TRUE(d);
  EXPECT_EQ(text_of(*d, "Contents"), "");
  EXPECT_EQ(rig.tab.undo_list.size(), 1u);
}

TEST_F(Existing, AFailedWriteKeepsTheTextUntilClosedAgain) {
  rig.state.free_text.existing = obj::ObjRef{999, 0};
  rig.state.free_text.text = "kept";
  const auto before = fakes::bytes_of(rig.tab);
  tools::finish_free_text(&rig.tab, rig.state, rig.prefs, rig.tool, false);
  ASSERT_TRUE(rig.state.message);
  EXPECT_TRUE(rig.state.message->starts_with("Could not change the document: ")) << *rig.state.message;
  EXPECT_NE(rig.state.message->find("annotation not found"), std::string::npos) << *rig.state.message;
  EXPECT_TRUE(rig.state.free_text.open);
  EXPECT_EQ(rig.state.free_text.text, "kept");
  EXPECT_EQ(fakes::bytes_of(rig.tab), before);
  rig.state.message.reset();
  tools::finish_free_text(&rig.tab, rig.state, rig.prefs, rig.tool, false);
  EXPECT_FALSE(rig.state.free_text.open);
  EXPECT_FALSE(rig.state.message);
  EXPECT_EQ(fakes::bytes_of(rig.tab), before);
}

// Text with characters no installed font has: the write is refused with a message naming
// them, nothing is written (no "?" in their place) and the typed text stays in the editor.
TEST_F(Written, CharactersNoInstalledFontHasAreRefusedByName) {
  struct Case {
    const char* text;
    const char* named;
  };
  const std::vector<Case> cases = {{"Καλη\u0378μέρα", "U+0378"}, {"नमस्ते \u0897", "U+0897"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    open(Tool::TextBox);
    rig.state.free_text.text = c.text;
    const auto before = fakes::bytes_of(rig.tab);
    finish();
    ASSERT_TRUE(rig.state.message);
    EXPECT_NE(rig.state.message->find(c.named), std::string::npos) << *rig.state.message;
    EXPECT_TRUE(rig.state.free_text.open);
    EXPECT_EQ(rig.state.free_text.text, c.text);
    EXPECT_EQ(fakes::bytes_of(rig.tab), before);
    rig.state.message.reset();
    rig.state.free_text = tools::FreeTextEditor{};
  }
}

// The document refuses comments when the editor finishes: nothing is written, the refusal goes
// to the status line and the typed text stays in the open editor.
TEST(FreeTextRefused, ARefusedWriteKeepsTheText) {
  const auto doc = fixture::open_document(fixture::page_document(1));
  ASSERT_TRUE(doc);
  // Bits 4 (modify), 5 (copy) and 6 (annotate) cleared.
  const auto p = static_cast<std::int32_t>(0xFFFFFFC4u);
  const auto bytes = quorsel_core::save::protect(*doc, quorsel_core::crypt::bytes_view(""),
                                                 quorsel_core::crypt::bytes_view("owner"), p);
  ASSERT_TRUE(bytes);
  CanvasRig rig(fixture::page_document(1));
  auto locked = quorsel_core::document::Document::from_bytes(*bytes);
  ASSERT_TRUE(locked);
  rig.tab = tab::Tab(std::move(*locked), prefs::Prefs{});
  rig.tab.id = 1;
  rig.tool = Tool::TextBox;
  rig.click(rig.at(100, 700));
  rig.state.free_text.text = "not allowed";
  const auto before = fakes::bytes_of(rig.tab);
  tools::finish_free_text(&rig.tab, rig.state, rig.prefs, rig.tool, false);
  EXPECT_TRUE(rig.state.status);
  EXPECT_FALSE(rig.state.message);
  EXPECT_TRUE(rig.state.free_text.open);
  EXPECT_EQ(rig.state.free_text.text, "not allowed");
  EXPECT_EQ(fakes::bytes_of(rig.tab), before);
  EXPECT_EQ(rig.tool, Tool::TextBox);
}

// ---- the editor window -----------------------------------------------------------------------

struct EditorWindow : ::testing::Test {
  fakes::AppHarness h;
  app::QuorselApp& app = h.app;
  HeadlessGui gui;
  std::function<void()> draw = [this] { editors::show(app); };

  tab::Tab& open_tab(std::uint64_t id) {
    app.tabs.emplace_back(*quorsel_core::document::Document::from_bytes(fixture::page_document(1).bytes()),
                          app.prefs);
    app.tabs.back().id = id;
    app.active = app.tabs.size() - 1;
    return app.tabs.back();
  }
  void lay_out(tab::Tab& t) {
    app.visible_pages = {geom::page_xf(t, geom::LaidPage{0, {0, 0, 612, 792}}, kOrigin)};
  }
  const app_a11y::Node* field() {
    for (const auto* n : gui.find_all(""))
      if (n->role == app_a11y::Role::MultilineTextInput) return n;
    return nullptr;
  }
  std::size_t free_texts(tab::Tab& t) {
    std::size_t n = 0;
    for (const auto& a : *t.annotations(0)) n += a.subtype == "FreeText";
    return n;
  }
  void type(const char* utf8) {
    ImGui::GetIO().AddInputCharactersUTF8(utf8);
    gui.frame(draw);
  }
};

TEST_F(EditorWindow, TypedTextIsWrittenOnEscape) {
  tab::Tab& t = open_tab(7);
  lay_out(t);
  app.tool = Tool::TextBox;
  app.tool_state.free_text = tools::free_text_at(Tool::TextBox, 12, 0, {100, 700}, t.id);
  gui.frame(draw);
  gui.frame(draw);
  const auto* f = field();
  ASSERT_TRUE(f);
  // Over the box: user (100, 700) is 100 right of and 92 below the page's corner.
  EXPECT_NEAR(f->min.x, kOrigin.x + 100, 1.5);
  EXPECT_NEAR(f->min.y, kOrigin.y + 92, 1.5);
  type("\u0393\u03B5\u03B9\u03AC \u6F22\u5B57");
  EXPECT_EQ(app.tool_state.free_text.text, "\u0393\u03B5\u03B9\u03AC \u6F22\u5B57");
  gui.press_key(256, draw);  // Escape
  EXPECT_FALSE(app.tool_state.free_text.open);
  ASSERT_EQ(free_texts(t), 1u);
  EXPECT_EQ((*t.annotations(0))[0].contents, "\u0393\u03B5\u03B9\u03AC \u6F22\u5B57");
  EXPECT_EQ(app.tool, Tool::Select);
}

TEST_F(EditorWindow, ShownAndWrittenOnlyOnItsOwnTab) {
  tab::Tab& first = open_tab(1);
  app.tool_state.free_text = tools::free_text_at(Tool::TextBox, 12, 0, {100, 700}, first.id);
  app.tool_state.free_text.text = "mine";
  tab::Tab& second = open_tab(2);
  lay_out(second);
  gui.frame(draw);
  gui.frame(draw);
  EXPECT_FALSE(field());
  EXPECT_TRUE(app.tool_state.free_text.open);
  EXPECT_EQ(free_texts(second), 0u);

  // Back on its tab, but its page scrolled away: still hidden, still open.
  app.active = 0;
  app.visible_pages.clear();
  gui.frame(draw);
  EXPECT_FALSE(field());
  EXPECT_EQ(app.tool_state.free_text.text, "mine");
  lay_out(app.tabs[0]);
  gui.frame(draw);
  ASSERT_TRUE(field());
  EXPECT_EQ(field()->value, "mine");

  // Its tab closed: the editor goes with it.
  app.tabs.erase(app.tabs.begin());
  app.active = 0;
  gui.frame(draw);
  EXPECT_FALSE(app.tool_state.free_text.open);
  EXPECT_EQ(free_texts(app.tabs[0]), 0u);
}

// ---- the drawn text stays in the box ---------------------------------------------------------

// A drawn character as mutool reports it, in top-down page space: its box from the advance
// and the font's vertical extent, and its baseline.
struct CharBox {
  std::string c;
  double x0, y0, x1, y1;
  double baseline;
};

std::vector<CharBox> stext_chars(const std::string& xml) {
  std::vector<CharBox> out;
  const std::regex char_re(R"re(<char quad="([^"]*)" x="[^"]*" y="([^"]*)"[^>]*c="([^"]*)")re");
  for (auto it = std::sregex_iterator(xml.begin(), xml.end(), char_re); it != std::sregex_iterator(); ++it) {
    std::istringstream q((*it)[1].str());
    std::vector<double> v;
    for (double n; q >> n;) v.push_back(n);
    if (v.size() != 8 || (*it)[3].str() == " ") continue;
    CharBox b{(*it)[3].str(), v[0], v[1], v[0], v[1], std::stod((*it)[2].str())};
    for (std::size_t i = 0; i < 8; i += 2) {
      b.x0 = std::min(b.x0, v[i]), b.x1 = std::max(b.x1, v[i]);
      b.y0 = std::min(b.y0, v[i + 1]), b.y1 = std::max(b.y1, v[i + 1]);
    }
    out.push_back(b);
  }
  return out;
}

// Flattens the tab's annotations and reads back the drawn characters with MuPDF.
std::vector<CharBox> flattened_chars(tab::Tab& t) {
  auto bytes = edit::apply(*t.doc, [](edit::Edit& e) -> std::expected<void, quorsel_core::Error> {
    quorsel_core::flatten::flatten(e, {}, 0);
    return {};
  });
  EXPECT_TRUE(bytes);
  if (!bytes) return {};
  fixture::TempFile pdf("flat.pdf");
  pdf.write(*bytes);
  const auto out = pdf.folder() / "chars.xml";
  EXPECT_EQ(fixture::run_program({"mutool", "draw", "-q", "-F", "stext", "-o", out.string(), pdf.path().string()}),
            0);
  std::ifstream in(out);
  std::stringstream ss;
  ss << in.rdbuf();
  return stext_chars(ss.str());
}

std::size_t visible_characters(std::string_view text) {
  std::size_t n = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    if ((c & 0xC0) != 0x80 && c != ' ' && c != '\n') ++n;
  }
  return n;
}

// The character's advance lies across the Rect and its baseline lies inside it, with at least
// a descent below it. MuPDF's box of a character spans the font's whole vertical extent
// (nearly three ems for the CJK fonts), more than any line is given, so the height is judged
// by the baseline; the rendered ink is checked against the Rect by the free_text script.
bool inside(const CharBox& b, const obj::Dict& annot, double page_height, double size) {
  const auto r = nums(annot, "Rect");
  constexpr double kSlack = 0.01;
  const double top = page_height - r[3], bottom = page_height - r[1];
  return b.x0 >= r[0] - kSlack && b.x1 <= r[2] + kSlack && b.baseline > top + 0.5 * size &&
         b.baseline <= bottom - 0.1 * size + kSlack;
}

TEST(FreeTextFlattened, GreekAndCjkStayInsideTheRect) {
  TIRVEN_NEED(fixture::have_program("mutool"), "mutool is not installed");
  struct Case {
    Tool tool;
    std::string text;
  };
  // The appearance draws a text in one font, so the Greek here is unaccented: the installed
  // CJK fonts carry the Greek letters but not those with a tonos.
  const std::vector<Case> cases = {
      {Tool::Typewriter, "\u0393\u03B5\u03B9\u03B1 \u03C3\u03BF\u03C5 \u6F22\u5B57\u6F22\u5B57"},
      {Tool::TextBox, "\u0393\u03B5\u03B9\u03B1 \u03C3\u03BF\u03C5 \u03BA\u03BF\u03C3\u03BC\u03B5 "
                      "\u6F22\u5B57\u6F22\u5B57\u6F22\u5B57\u6F22\u5B57\u6F22\u5B57\u6F22\u5B57\u6F22\u5B57"
                      "\u6F22\u5B57\u6F22\u5B57\n\u03B1\u03B2\u03B3 \u6F22"},
      {Tool::Callout, "\u03A9\u03BC\u03B5\u03B3\u03B1 \u6F22\u5B57\u6F22\u5B57\u6F22\u5B57\u6F22\u5B57"
                      "\u6F22\u5B57\u6F22\u5B57\u6F22\u5B57\u6F22\u5B57\u6F22\u5B57\u6F22\u5B57"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(tools::word(c.tool)));
    TIRVEN_NEED(unifont::font_for_text(c.text).has_value(), "no installed font covers the text");
    CanvasRig rig(blank_page());
    rig.tool = c.tool;
    tools::ToolProps props = rig.state.props_for(rig.prefs, rig.tool);
    props.font_size = 14;
    rig.state.props = props;
    rig.click(rig.at(100, 700));
    rig.state.free_text.text = c.text;
    tools::finish_free_text(&rig.tab, rig.state, rig.prefs, rig.tool, false);
    const auto d = rig.newest("FreeText");
    ASSERT_TRUE(d);
    const auto chars = flattened_chars(rig.tab);
    // Every typed character is drawn, none clipped away.
    EXPECT_EQ(chars.size(), visible_characters(c.text));
    const double height = 792;
    for (const auto& b : chars)
      EXPECT_TRUE(inside(b, *d, height, 14)) << b.c << " at " << b.x0 << " " << b.y0 << " " << b.x1 << " " << b.y1;
  }
}

// The check above can fail: a box sized with Helvetica's widths loses CJK text.
TEST(FreeTextFlattened, ABoxSizedInHelveticaClipsCjk) {
  TIRVEN_NEED(fixture::have_program("mutool"), "mutool is not installed");
  const std::string text = "\u6F22\u5B57\u6F22\u5B57\u6F22\u5B57";
  if (!unifont::font_for_text(text)) GTEST_SKIP() << "no installed font covers the text";
  auto f = blank_page();
  const double w = helvetica(text, 14) + 8;
  const obj::ObjRef ref = add_annot(f, annot_dict("FreeText", {100, 677.6, 100 + w, 700})
                   .with("Contents", obj::Object::string(textstr::encode(text)))
                   .with("DA", obj::Object::string("/Helv 14 Tf 0 0 0 rg"))
                   .with("IT", obj::Object::name("FreeTextTypeWriter"))
                   .with("BS", obj::Object(obj::Dict().with("W", obj::Object(0)))));
  tab::Tab t = tab_from(f);
  // Give it an appearance the way the editor's write does.
  ASSERT_TRUE(t.doc);
  auto bytes = edit::apply(*t.doc, [&](edit::Edit& e) -> std::expected<void, quorsel_core::Error> {
    const obj::ObjRef r = ref;
    auto d = e.dict(r);
    if (!d) return std::unexpected(quorsel_core::Error::malformed("no annotation"));
    edit::refresh_appearance(e, r, std::move(*d));
    return {};
  });
  ASSERT_TRUE(bytes);
  auto doc = quorsel_core::document::Document::from_bytes(*bytes);
  ASSERT_TRUE(doc);
  tab::Tab shown(std::move(*doc), prefs::Prefs{});
  const auto chars = flattened_chars(shown);
  const obj::Dict annot = annot_dict("FreeText", {100, 677.6, 100 + w, 700});
  bool outside = chars.size() < visible_characters(text);
  for (const auto& b : chars) outside = outside || !inside(b, annot, 792, 14);
  EXPECT_TRUE(outside);
}

// A long text in a box placed low on the page grows down past the page's bottom, where no
// reader draws or extracts it: the box must stay on the page with every character drawn.
TEST(FreeTextFlattened, ALongTextStaysOnThePage) {
  TIRVEN_NEED(fixture::have_program("mutool"), "mutool is not installed");
  std::string cjk, latin, pasted;
  for (unsigned c = 0x4E00; c < 0x4E00 + 300 * 7; c += 7)
    cjk += {static_cast<char>(0xE0 | c >> 12), static_cast<char>(0x80 | (c >> 6 & 0x3F)),
            static_cast<char>(0x80 | (c & 0x3F))};
  for (int i = 0; i < 2000; ++i) latin += static_cast<char>('a' + i % 26);
  for (int i = 0; i < 5000; ++i) pasted += i % 9 == 8 ? ' ' : static_cast<char>('A' + i % 26);
  struct Case {
    std::string name, text;
    double y;
    bool smaller;  // too long for the page at 12 points
  };
  const std::vector<Case> cases = {
      {"cjk", cjk, 150, false},
      {"latin", latin, 150, false},
      {"latin-top", latin, 780, false},
      {"pasted", pasted, 150, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TIRVEN_NEED(unifont::font_for_text(c.text).has_value(), "no installed font covers the text");
    CanvasRig rig(blank_page());
    rig.tool = Tool::TextBox;
    rig.click(rig.at(100, c.y));
    ASSERT_TRUE(rig.state.free_text.open);
    rig.state.free_text.text = c.text;
    tools::finish_free_text(&rig.tab, rig.state, rig.prefs, rig.tool, false);
    const auto d = rig.newest("FreeText");
    ASSERT_TRUE(d);
    const auto r = nums(*d, "Rect");
    ASSERT_EQ(r.size(), 4u);
    EXPECT_GE(r[0], 0);
    EXPECT_GE(r[1], 0);
    EXPECT_LE(r[2], 612);
    EXPECT_LE(r[3], 792);
    const auto da = quorsel_core::appearance::DefaultAppearance::parse(text_of(*d, "DA"));
    if (c.smaller) EXPECT_LT(da.size, 12);
    else EXPECT_EQ(da.size, 12);
    EXPECT_EQ(text_of(*d, "Contents"), c.text);
    const auto chars = flattened_chars(rig.tab);
    // In order, each as typed: mutool writes characters past ASCII as "&#xHEX;".
    std::vector<unsigned> drawn, typed;
    for (const auto& b : chars)
      drawn.push_back(b.c.starts_with("&#x") ? static_cast<unsigned>(std::stoul(b.c.substr(3), nullptr, 16))
                                             : static_cast<unsigned char>(b.c[0]));
    for (std::size_t i = 0; i < c.text.size(); ++i) {
      const auto u = static_cast<unsigned char>(c.text[i]);
      if (u == ' ') continue;
      if (u < 0x80) typed.push_back(u);
      else if (u >= 0xE0 && i + 2 < c.text.size())
        typed.push_back((u & 0x0Fu) << 12 | (static_cast<unsigned char>(c.text[i + 1]) & 0x3Fu) << 6 |
                        (static_cast<unsigned char>(c.text[i + 2]) & 0x3Fu));
    }
    EXPECT_EQ(drawn, typed);
    EXPECT_EQ(chars.size(), visible_characters(c.text));
    for (const auto& b : chars)
      if (!inside(b, *d, 792, da.size)) {
        ADD_FAILURE() << b.c << " at " << b.x0 << " " << b.y0 << " off the box";
        break;
      }
  }
}

}  // namespace
}  // namespace tirven::testing
