// The comment tools' commands, driver and Select Comments canvas over small generated
// documents: a page holding Squares A, L (locked) and B, in that order.

#include <imgui.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "app/shell/commands/rows.h"
#include "app/shell/commands/ext.h"
#include "app/comment/tools/comment_tools.h"
#include "app/document/tabs/app.h"
#include "certified.h"
#include "core/annot/annot.h"
#include "core/document/crypt.h"
#include "core/write/save.h"
#include "fakes.h"
#include "core/content/images.h"
#include "headless_gui.h"
#include "image_files.h"
#include "pdf_fixture.h"

namespace comment_tools_tests {

using namespace tirven;
namespace obj = quorsel_core::obj;
namespace fixture = quorsel_core::testing;
namespace ct = tirven::comment_tools;
using tools::CommentKind;
using tools::Tool;

obj::Object nums_of(std::initializer_list<double> values) {
  obj::Array a;
  for (double v : values) a.emplace_back(v);
  return obj::Object(std::move(a));
}

// Adds the annotation to page `page` of a page_document fixture.
obj::ObjRef put_annot(fixture::PdfFixture& f, std::size_t page, obj::Dict annot) {
  const auto ref = f.add(obj::Object(std::move(annot)));
  const obj::ObjRef page_ref{static_cast<std::uint32_t>(3 + 2 * page), 0};
  auto dict = *f.objects.at(page_ref).as_dict();
  obj::Array annots;
  if (const auto* old = dict.get("Annots"); old && old->as_array()) annots = *old->as_array();
  annots.push_back(obj::Object(ref));
  dict.set("Annots", obj::Object(std::move(annots)));
  f.set(page_ref.num, obj::Object(std::move(dict)));
  return ref;
}

obj::Dict square(std::initializer_list<double> rect, std::int64_t flags = 4) {
  return obj::Dict::typed("Annot")
      .with("Subtype", obj::Object::name("Square"))
      .with("Rect", nums_of(rect))
      .with("F", obj::Object(flags));
}

struct Doc {
  fixture::PdfFixture f = fixture::page_document(2);
  obj::ObjRef a, locked, b;
  Doc() {
    a = put_annot(f, 0, square({100, 600, 150, 650}));
    locked = put_annot(f, 0, square({200, 600, 250, 650}, 132));
    b = put_annot(f, 0, square({300, 500, 350, 550}));
  }
};

// The application with one tab of the bytes and a window-less toolkit context.
struct Rig {
  tirven::testing::HeadlessGui gui;
  fakes::AppHarness h;
  std::vector<geom::PageXf> pages;
  tools::Painter painter;

  explicit Rig(const std::vector<std::uint8_t>& bytes, std::uint64_t id = 7) {
    add_tab(bytes, id);
    pages.push_back(geom::page_xf(tab(), geom::LaidPage{0, {0, 0, 612, 792}}, {40, 30}));
  }
  void add_tab(const std::vector<std::uint8_t>& bytes, std::uint64_t id) {
    auto doc = quorsel_core::document::Document::from_bytes(bytes);
    EXPECT_TRUE(doc.has_value());
    h.app.tabs.emplace_back(std::move(*doc), h.app.prefs);
    h.app.tabs.back().id = id;
    h.app.active = h.app.tabs.size() - 1;
  }
  tab::Tab& tab() { return *h.app.active_tab(); }
  app::QuorselApp& app() { return h.app; }
  std::string status() { return h.app.status.text.value_or(""); }
  bool run(std::string_view id) { return ext::run_row(ct::module_rows(), h.app, id); }
  void frame() {
    gui.frame([&] { ct::frame(h.app); });
  }
  std::vector<obj::ObjRef> selected() {
    auto s = ct::current_selection(h.app);
    return s ? s->refs : std::vector<obj::ObjRef>{};
  }
  void select(std::vector<obj::ObjRef> refs, std::size_t page = 0) {
    ct::MultiSel sel{refs, tab().id, page, refs.empty() ? std::nullopt : std::optional(refs.back())};
    ct::set_temp(ct::kSelection, sel);
  }
  std::vector<quorsel_core::annot::Annotation> annots(std::size_t page = 0) { return *tab().annotations(page); }
  std::optional<quorsel_core::annot::Annotation> annot(obj::ObjRef r, std::size_t page = 0) {
    for (const auto& a : annots(page))
      if (a.reference == r) return a;
    return std::nullopt;
  }
  std::size_t squares(std::size_t page) {
    std::size_t n = 0;
    for (const auto& a : annots(page)) n += a.subtype == "Square";
    return n;
  }

  CommentKind kind = CommentKind::SelectComments;
  Tool tool = Tool::CommentTool;
  // One canvas frame of the comment tool in mode `kind`.
  void canvas(view::PointerInput in) {
    in.hovered = in.hover_pos.has_value();
    gui.frame([&] {
      ImGui::SetNextWindowPos({0, 0});
      ImGui::SetNextWindowSize({1280, 860});
      ImGui::Begin("canvas", nullptr, ImGuiWindowFlags_NoDecoration);
      painter = tools::Painter{};
      painter.draw = ImGui::GetWindowDrawList();
      ct::canvas(tab(), h.app.prefs, tool, kind, h.app.tool_state, pages, in, in.hover_pos, painter);
      ImGui::End();
    });
  }
  geom::Vec2 at(double x, double y) const { return pages[0].u2s({x, y}); }
  void click(geom::Vec2 p, bool shift = false) {
    view::PointerInput in;
    in.hover_pos = in.interact_pos = p;
    in.clicked = true;
    in.shift = shift;
    canvas(in);
  }
  void drag(geom::Vec2 from, geom::Vec2 to, bool shift = false) {
    view::PointerInput start;
    start.hover_pos = start.interact_pos = start.press_origin = from;
    start.drag_started = start.dragged = true;
    start.shift = shift;
    canvas(start);
    view::PointerInput mid;
    mid.hover_pos = mid.interact_pos = to;
    mid.press_origin = from;
    mid.dragged = true;
    mid.shift = shift;
    canvas(mid);
    view::PointerInput end;
    end.hover_pos = end.interact_pos = to;
    end.drag_stopped = true;
    end.shift = shift;
    canvas(end);
  }
};

// One page encrypted with an empty user password whose flags forbid comments.
std::vector<std::uint8_t> forbidding_comments(const fixture::PdfFixture& f) {
  const auto doc = fixture::open_document(f);
  if (!doc) return {};
  const std::int32_t p = static_cast<std::int32_t>(0xFFFFFFC4u);
  auto bytes = quorsel_core::save::protect(*doc, quorsel_core::crypt::bytes_view(""),
                                           quorsel_core::crypt::bytes_view("owner"), p);
  return bytes ? std::vector<std::uint8_t>(bytes->begin(), bytes->end()) : std::vector<std::uint8_t>{};
}

const char* const kSecurity = "Commenting is not allowed because of the document's security settings.";
const char* const kCertified = "Commenting is not allowed because the document is certified.";

// ---- the driver

TEST(CommentToolsRun, AnswersOnlyForItsOwnCommands) {
  Rig r(Doc().f.bytes());
  for (const char* other : {"-", "comment.stamp_palette", "comment.calculator", "view.word_count", ""}) {
    EXPECT_FALSE(r.run(other)) << other;
    EXPECT_EQ(r.app().tool, Tool::Select) << other;
  }
  // Every row of the module is answered, also Measurement Settings, which does nothing yet.
  std::size_t rows = 0;
  for (const auto* p : ext::providers())
    if (p->module == "comment_tools")
      for (const auto& row : p->rows) {
        if (row.id == "-") continue;
        ++rows;
        EXPECT_TRUE(r.run(row.id)) << row.id;
      }
  EXPECT_EQ(rows, 25u);
}

TEST(CommentToolsRun, ModeCommandsPickTheirModeOrRefuseWithTheReason) {
  struct Case {
    const char* what;
    std::vector<std::uint8_t> bytes;
    const char* id;
    Tool tool;
    CommentKind kind;
    std::string status;
  };
  const Doc d;
  const std::vector<Case> cases{
      {"area highlight", d.f.bytes(), "comment.area_highlight", Tool::CommentTool, CommentKind::AreaHighlight, ""},
      {"area highlight, certified", fakes::certified(1, 1).bytes(), "comment.area_highlight", Tool::Hand,
       CommentKind::AreaHighlight, kCertified},
      {"area highlight, encrypted", forbidding_comments(d.f), "comment.area_highlight", Tool::Hand,
       CommentKind::AreaHighlight, kSecurity},
      {"image", d.f.bytes(), "comment.image", Tool::CommentTool, CommentKind::ImageAnnotation,
       "Drag a rectangle on the page for the image"},
      {"image, encrypted", forbidding_comments(d.f), "comment.image", Tool::Hand, CommentKind::AreaHighlight,
       kSecurity},
      {"tick marks, certified", fakes::certified(1, 1).bytes(), "comment.tickmarks", Tool::Hand,
       CommentKind::AreaHighlight, kCertified},
      // A stored scale changes the page: calibrating needs the permission to change the document.
      {"calibrate", d.f.bytes(), "comment.calibrate", Tool::CommentTool, CommentKind::Calibrate,
       "Drag along a distance whose real length you know (hold Shift for straight lines)"},
      {"calibrate, encrypted", forbidding_comments(d.f), "comment.calibrate", Tool::Hand, CommentKind::AreaHighlight,
       "Could not change the document: its security settings do not allow changes."},
      {"select comments", d.f.bytes(), "comment.select", Tool::CommentTool, CommentKind::SelectComments, ""},
  };
  for (const Case& c : cases) {
    Rig r(c.bytes);
    r.app().tool = Tool::Hand;
    r.app().tool_state.comment = CommentKind::AreaHighlight;
    EXPECT_TRUE(r.run(c.id)) << c.what;
    EXPECT_EQ(r.app().tool, c.tool) << c.what;
    if (c.tool == Tool::CommentTool) {
      EXPECT_EQ(r.app().tool_state.comment, c.kind) << c.what;
    }
    EXPECT_EQ(r.status(), c.status) << c.what;
  }
}

TEST(CommentToolsRun, CanAnnotateIsFalseWithoutATabAndSaysNothing) {
  tirven::testing::HeadlessGui gui;
  fakes::AppHarness h;
  EXPECT_FALSE(ct::can_annotate(h.app));
  EXPECT_FALSE(h.app.status.text.has_value());
}

TEST(CommentToolsRun, AreaHighlightTakesTheHighlightColourAtFullOpacity) {
  Rig r(Doc().f.bytes());
  r.app().prefs.default_highlight = {10, 20, 30};
  r.app().prefs.default_opacity = 0.4f;
  r.app().prefs.default_line_width = 0.25f;
  r.app().prefs.comment_font_size = 14;
  r.run("comment.area_highlight");
  ASSERT_TRUE(r.app().tool_state.props.has_value());
  const tools::ToolProps& p = *r.app().tool_state.props;
  EXPECT_EQ(p.color, (tools::Rgb{10, 20, 30}));
  EXPECT_FALSE(p.fill.has_value());
  EXPECT_EQ(p.opacity, 1.0f);
  EXPECT_EQ(p.width, 1.0f);
  EXPECT_EQ(p.font_size, 14.0f);
}

TEST(CommentToolsRun, TickMarksKeepAnActiveTickToolAndStartFreshFromAnyOther) {
  Rig r(Doc().f.bytes());
  ext::state<ct::State>(r.app()).tick_size = 24;
  r.run("comment.tickmarks");
  EXPECT_TRUE(ext::state<ct::State>(r.app()).tick_panel_open);
  EXPECT_EQ(r.app().tool, Tool::CommentTool);
  EXPECT_EQ(r.app().tool_state.comment, CommentKind::TickMark);
  EXPECT_EQ(r.app().tool_state.tick.glyph, quorsel_core::comment_ops::TickGlyph::Check);
  EXPECT_EQ(r.app().tool_state.tick.enclosure, quorsel_core::comment_ops::Enclosure::None);
  EXPECT_EQ(r.app().tool_state.tick_size, 24.0f);
  // An active mark stays as it is.
  r.app().tool_state.tick.enclosure = quorsel_core::comment_ops::Enclosure::Square;
  r.app().tool_state.props = tools::ToolProps{};
  r.run("comment.tickmarks");
  EXPECT_EQ(r.app().tool_state.tick.enclosure, quorsel_core::comment_ops::Enclosure::Square);
  EXPECT_TRUE(r.app().tool_state.props.has_value());
}

TEST(CommentToolsFrame, TakesEveryQueuedEventInOrderOnce) {
  Rig r(Doc().f.bytes());
  ct::push_event(ct::Picked{"12", 0, {1, 2, 3, 4}});
  ct::push_event(ct::CalibrationDrag{0, 50});
  ct::push_event(ct::Picked{"-1,234.50", 1, {5, 6, 7, 8}});
  r.frame();
  const auto picked = ct::temp<std::vector<ct::PickedRect>>(ct::kPicked);
  ASSERT_TRUE(picked.has_value());
  ASSERT_EQ(picked->size(), 2u);
  EXPECT_EQ((*picked)[0].page, 0u);
  EXPECT_EQ((*picked)[0].rect.x0, 1);
  EXPECT_EQ((*picked)[1].page, 1u);
  EXPECT_EQ((*picked)[1].tab, 7u);
  EXPECT_TRUE(ct::temp<std::vector<ct::CanvasEvent>>(ct::kEvents)->empty());
  r.frame();
  EXPECT_EQ(ct::temp<std::vector<ct::PickedRect>>(ct::kPicked)->size(), 2u);
}

TEST(CommentToolsFrame, DropsTheSelectionOutsideSelectCommentsUnlessArranging) {
  struct Case {
    const char* what;
    Tool tool;
    CommentKind kind;
    bool arranging;
    bool kept;
  };
  const std::vector<Case> cases{
      {"select comments", Tool::CommentTool, CommentKind::SelectComments, false, true},
      {"another comment mode", Tool::CommentTool, CommentKind::TickMark, false, false},
      {"the select tool", Tool::Select, CommentKind::SelectComments, false, false},
      {"the select tool while arranging", Tool::Select, CommentKind::SelectComments, true, true},
  };
  for (const Case& c : cases) {
    const Doc d;
    Rig r(d.f.bytes());
    r.select({d.a, d.b});
    r.app().tool = c.tool;
    r.app().tool_state.comment = c.kind;
    ext::state<ct::State>(r.app()).arrange_open = c.arranging;
    r.frame();
    EXPECT_EQ(r.selected().size(), c.kept ? 2u : 0u) << c.what;
  }
}

// ---- selecting, copying and deleting

TEST(CommentSelection, SelectAllTakesTheSelectableCommentsOfThePage) {
  Doc d;
  put_annot(d.f, 0, square({10, 10, 20, 20}, 4 | 2));  // hidden
  put_annot(d.f, 0, square({10, 10, 20, 20}).with("IRT", obj::Object(d.a)));  // a reply
  put_annot(d.f, 0, obj::Dict::typed("Annot").with("Subtype", obj::Object::name("Link")).with("Rect", nums_of({0, 0, 5, 5})));
  Rig r(d.f.bytes());
  r.run("comment.select_all");
  EXPECT_EQ(r.status(), "3 comment(s) selected on page 1");
  EXPECT_EQ(r.selected(), (std::vector<obj::ObjRef>{d.a, d.locked, d.b}));
  EXPECT_EQ(ct::current_selection(r.app())->primary, 2u);
  EXPECT_EQ(r.app().tool_state.comment, CommentKind::SelectComments);
  r.tab().page = 1;
  r.run("comment.select_all");
  EXPECT_EQ(r.status(), "0 comment(s) selected on page 2");
  EXPECT_TRUE(r.selected().empty());
}

TEST(CommentSelection, FallsBackToTheSelectToolsAnnotationOnAnyPage) {
  Doc d;
  const auto other = put_annot(d.f, 1, square({10, 10, 60, 60}));
  Rig r(d.f.bytes());
  EXPECT_FALSE(ct::current_selection(r.app()).has_value());
  r.tab().selected_annot = tab::AnnotSelection{0, other};
  const auto sel = ct::current_selection(r.app());
  ASSERT_TRUE(sel.has_value());
  EXPECT_EQ(sel->page, 1u);
  EXPECT_EQ(sel->refs, std::vector<obj::ObjRef>{other});
  // A selection of another tab does not count.
  r.tab().selected_annot.reset();
  ct::set_temp(ct::kSelection, ct::MultiSel{{d.a}, 99, 0, d.a});
  EXPECT_FALSE(ct::current_selection(r.app()).has_value());
}

TEST(CommentClipboard, PasteOffsetsAndClamps) {
  struct Case {
    const char* what;
    obj::Rect bounds;
    bool in_place, nudge;
    double dx, dy;
  };
  const obj::Rect page{0, 0, 600, 800};
  const std::vector<Case> cases{
      {"centred", {100, 100, 200, 150}, false, false, 150, 275},
      {"in place", {100, 100, 200, 150}, true, false, 0, 0},
      {"copy onto its own page", {100, 100, 200, 150}, true, true, 12, -12},
      {"nudged past the right edge", {550, 100, 595, 150}, true, true, 5, -12},
      {"nudged below the bottom", {100, 5, 200, 50}, true, true, 12, -5},
      {"left of the page", {-40, 100, 10, 150}, true, false, 40, 0},
      {"above the page", {100, 780, 200, 830}, true, false, 0, -30},
      {"larger than the page", {-100, -100, 900, 1000}, false, false, 100, -200},
  };
  for (const Case& c : cases) {
    const auto [dx, dy] = ct::paste_offset(c.bounds, page, c.in_place, c.nudge);
    EXPECT_DOUBLE_EQ(dx, c.dx) << c.what;
    EXPECT_DOUBLE_EQ(dy, c.dy) << c.what;
  }
}

TEST(CommentClipboard, CopyThenPasteInPlaceLandsTwelvePointsRightAndDown) {
  const Doc d;
  Rig r(d.f.bytes());
  r.select({d.a});
  r.run("comment.copy");
  EXPECT_EQ(r.status(), "Copied 1 comment(s)");
  r.run("comment.paste_in_place");
  EXPECT_EQ(r.status(), "Pasted 1 comment(s) on page 1");
  ASSERT_EQ(r.squares(0), 4u);
  const auto pasted = r.annots().back();
  EXPECT_EQ(pasted.rect, (std::array<double, 4>{112, 588, 162, 638}));
  // The paste is the selection, and the clip stays for another paste.
  EXPECT_EQ(r.selected(), std::vector<obj::ObjRef>{*pasted.reference});
  r.tab().page = 1;
  r.run("comment.paste_in_place");
  EXPECT_EQ(r.annots(1).back().rect, (std::array<double, 4>{100, 600, 150, 650}));
}

TEST(CommentClipboard, CutThenPasteInPlaceGivesBackEqualComments) {
  const Doc d;
  Rig r(d.f.bytes());
  const auto before = quorsel_core::annot::comments(*r.tab().doc);
  r.select({d.a, d.b});
  r.run("comment.cut");
  EXPECT_EQ(r.status(), "Cut 2 comment(s)");
  EXPECT_EQ(r.squares(0), 1u);
  EXPECT_TRUE(r.selected().empty());
  r.run("comment.paste_in_place");
  auto after = quorsel_core::annot::comments(*r.tab().doc);
  ASSERT_EQ(after.size(), before.size());
  // The pasted comments come last; compare them with the ones cut, references and dates aside.
  auto same = [](quorsel_core::annot::Annotation x, quorsel_core::annot::Annotation y) {
    for (auto* a : {&x, &y}) {
      a->reference.reset();
      a->unique_name.reset();
      a->modified.reset();
      a->created.reset();
    }
    return x == y;
  };
  EXPECT_TRUE(same(after[1], before[0]));
  EXPECT_TRUE(same(after[2], before[2]));
}

TEST(CommentClipboard, LockedCommentsSurviveCutAndDelete) {
  const Doc d;
  Rig r(d.f.bytes());
  r.run("comment.select_all");
  r.run("comment.cut");
  EXPECT_EQ(r.status(), "Cut 2 comment(s)");
  ASSERT_EQ(r.annots().size(), 1u);
  EXPECT_EQ(r.annots()[0].reference, d.locked);
  EXPECT_EQ(ext::state<ct::State>(r.app()).clip->refs, (std::vector<obj::ObjRef>{d.a, d.b}));
  // Only locked ones left: nothing changes.
  const auto undo = r.tab().undo_list.size();
  r.run("comment.select_all");
  r.run("comment.delete_selected");
  EXPECT_EQ(r.status(), "The selected comments are locked.");
  r.run("comment.cut");
  EXPECT_EQ(r.status(), "The selected comments are locked.");
  EXPECT_EQ(r.annots().size(), 1u);
  EXPECT_EQ(r.tab().undo_list.size(), undo);
  EXPECT_EQ(ext::state<ct::State>(r.app()).clip->refs, (std::vector<obj::ObjRef>{d.a, d.b}));
}

TEST(CommentClipboard, MessagesWithoutSelectionClipOrPermission) {
  const Doc d;
  {
    Rig r(d.f.bytes());
    for (const char* id : {"comment.copy", "comment.cut", "comment.delete_selected"}) {
      r.run(id);
      EXPECT_EQ(r.status(), "Select one or more comments first.") << id;
    }
    r.run("comment.paste");
    EXPECT_EQ(r.status(), "There are no copied comments to paste.");
  }
  Rig r(forbidding_comments(d.f));
  r.run("comment.select_all");
  EXPECT_EQ(r.status(), "3 comment(s) selected on page 1");
  for (const char* id : {"comment.cut", "comment.delete_selected"}) {
    r.run(id);
    EXPECT_EQ(r.status(), "This document does not allow changing comments.") << id;
  }
  EXPECT_FALSE(ext::state<ct::State>(r.app()).clip.has_value());
  r.run("comment.copy");
  EXPECT_EQ(r.status(), "Copied 3 comment(s)");
  r.run("comment.paste");
  EXPECT_EQ(r.status(), kSecurity);
  EXPECT_EQ(r.annots().size(), 3u);
  EXPECT_TRUE(r.tab().undo_list.empty());
}

TEST(CommentClipboard, DeleteSelectedRemovesThemInOneStep) {
  const Doc d;
  Rig r(d.f.bytes());
  r.select({d.a, d.b});
  r.run("comment.delete_selected");
  EXPECT_EQ(r.status(), "Deleted 2 comment(s)");
  EXPECT_EQ(r.annots().size(), 1u);
  EXPECT_EQ(r.tab().undo_list.size(), 1u);
  EXPECT_TRUE(r.selected().empty());
}

// ---- arranging

TEST(CommentArrangement, MinimumsMessagesAndLockedComments) {
  struct Case {
    const char* what;
    std::vector<int> pick;  // 0 A, 1 L, 2 B; the last is the anchor
    const char* id;
    std::string status;
    std::array<double, 3> left;  // x0 of A, L and B afterwards
  };
  const std::vector<Case> cases{
      {"nothing selected", {}, "comment.align_left",
       "Select the comments to arrange first (Comment > Select Comments).", {100, 200, 300}},
      {"align one", {0}, "comment.align_left", "Select at least 2 comments for this arrangement.", {100, 200, 300}},
      {"distribute two", {0, 2}, "comment.distribute_horizontal",
       "Select at least 3 comments for this arrangement.", {100, 200, 300}},
      {"align to B; L stays", {0, 1, 2}, "comment.align_left", "Moved 1 comment(s)", {300, 200, 300}},
      {"a locked anchor still leads", {0, 2, 1}, "comment.align_left", "Moved 2 comment(s)", {200, 200, 200}},
      {"already arranged", {0, 1}, "comment.align_top", "The comments are already arranged that way.",
       {100, 200, 300}},
      {"centre one", {0}, "comment.center_horizontal", "Moved 1 comment(s)", {281, 200, 300}},
  };
  for (const Case& c : cases) {
    const Doc d;
    Rig r(d.f.bytes());
    const obj::ObjRef refs[] = {d.a, d.locked, d.b};
    std::vector<obj::ObjRef> pick;
    for (int i : c.pick)
      if (std::find(pick.begin(), pick.end(), refs[i]) == pick.end()) pick.push_back(refs[i]);
    r.select(pick);
    r.run(c.id);
    EXPECT_EQ(r.status(), c.status) << c.what;
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(r.annot(refs[i])->rect[0], c.left[i], 1e-6) << c.what << " " << i;
  }
}

TEST(CommentArrangement, RefusedWhereCommentsAreForbidden) {
  const Doc d;
  Rig r(forbidding_comments(d.f));
  r.run("comment.select_all");
  r.run("comment.align_left");
  EXPECT_EQ(r.status(), kSecurity);
}

TEST(CommentArrangement, WindowButtonsCarryTheCatalogueTitlesAndRunTheirCommand) {
  const Doc d;
  Rig r(d.f.bytes());
  r.run("comment.arrange");
  r.run("comment.select_all");
  r.app().tool = Tool::Select;  // the window keeps the selection alive
  r.frame();
  for (const char* title : {"Align Left", "Align Vertically (Centres in a Column)", "Centre on Page",
                            "Distribute Horizontally", "Distribute Vertically", "Select comments…"})
    EXPECT_TRUE(r.gui.shows(title)) << title;
  EXPECT_TRUE(r.gui.find_prefix("3 comment(s) selected.") != nullptr);
  ASSERT_TRUE(r.gui.click("Align Left", [&] { ct::frame(r.app()); }));
  EXPECT_EQ(r.status(), "Moved 1 comment(s)");
  EXPECT_NEAR(r.annot(d.a)->rect[0], 300, 1e-6);
}

// ---- Select Comments on the page

TEST(SelectCommentsCanvas, ClicksShiftClicksAndMarquees) {
  const Doc d;
  Rig r(d.f.bytes());
  r.click(r.at(125, 625));
  EXPECT_EQ(r.selected(), std::vector<obj::ObjRef>{d.a});
  r.click(r.at(325, 525), true);
  EXPECT_EQ(r.selected(), (std::vector<obj::ObjRef>{d.a, d.b}));
  EXPECT_EQ(ct::temp<ct::MultiSel>(ct::kSelection)->anchor, d.a);
  // Shift-click on the anchor takes it out; the last remaining becomes the anchor.
  r.click(r.at(125, 625), true);
  EXPECT_EQ(r.selected(), std::vector<obj::ObjRef>{d.b});
  EXPECT_EQ(ct::temp<ct::MultiSel>(ct::kSelection)->anchor, d.b);
  // Shift on empty page keeps; a plain click there empties.
  r.click(r.at(500, 100), true);
  EXPECT_EQ(r.selected(), std::vector<obj::ObjRef>{d.b});
  r.click(r.at(500, 100));
  EXPECT_TRUE(r.selected().empty());
  // A marquee whose edge only touches A's right edge takes it, and L inside.
  r.drag(r.at(150, 700), r.at(260, 640));
  EXPECT_EQ(r.selected(), (std::vector<obj::ObjRef>{d.a, d.locked}));
  EXPECT_EQ(ct::temp<ct::MultiSel>(ct::kSelection)->anchor, d.locked);
  // With Shift a marquee adds.
  r.drag(r.at(290, 560), r.at(360, 490), true);
  EXPECT_EQ(r.selected(), (std::vector<obj::ObjRef>{d.a, d.locked, d.b}));
  // The Select tool's annotation is cleared in this mode.
  r.tab().selected_annot = tab::AnnotSelection{0, d.a};
  r.canvas(view::PointerInput{});
  EXPECT_FALSE(r.tab().selected_annot.has_value());
}

TEST(SelectCommentsCanvas, RepliesAndHiddenCommentsAreNeverSelected) {
  Doc d;
  put_annot(d.f, 0, square({400, 100, 450, 150}, 4 | 2));
  put_annot(d.f, 0, square({400, 200, 450, 250}, 4 | 32));
  put_annot(d.f, 0, square({400, 300, 450, 350}).with("IRT", obj::Object(d.a)));
  Rig r(d.f.bytes());
  for (double y : {125.0, 225.0, 325.0}) {
    r.click(r.at(425, y));
    EXPECT_TRUE(r.selected().empty()) << y;
  }
  r.drag(r.at(390, 90), r.at(460, 360));
  EXPECT_TRUE(r.selected().empty());
}

TEST(SelectCommentsCanvas, DraggingMovesTheUnlockedSelectionBeyondHalfAPoint) {
  const Doc d;
  Rig r(d.f.bytes());
  r.select({d.a, d.locked});
  r.drag(r.at(125, 625), r.at(125.2, 625.2));  // 0.4 points in all: nothing moves
  EXPECT_TRUE(r.tab().undo_list.empty());
  r.drag(r.at(125, 625), r.at(145, 605));
  EXPECT_EQ(r.tab().undo_list.size(), 1u);
  EXPECT_EQ(r.annot(d.a)->rect, (std::array<double, 4>{120, 580, 170, 630}));
  EXPECT_EQ(r.annot(d.locked)->rect, (std::array<double, 4>{200, 600, 250, 650}));
  EXPECT_EQ(r.selected(), (std::vector<obj::ObjRef>{d.a, d.locked}));
  // A press on an unselected comment makes it the selection before the drag.
  r.drag(r.at(325, 525), r.at(335, 525));
  EXPECT_EQ(r.selected(), std::vector<obj::ObjRef>{d.b});
  EXPECT_EQ(r.annot(d.b)->rect[0], 310);
}

// ---- Area Highlight

TEST(AreaHighlightCanvas, DragAddsAClippedHighlightAndReturnsToSelect) {
  struct Case {
    const char* what;
    geom::Vec2 from, to;  // user space
    bool keep;
    std::optional<std::array<double, 4>> rect;
  };
  const std::vector<Case> cases{
      {"a drag", {100, 100}, {200, 150}, false, std::array<double, 4>{100, 100, 200, 150}},
      {"kept selected", {100, 100}, {200, 150}, true, std::array<double, 4>{100, 100, 200, 150}},
      {"partly off the page", {580, 100}, {650, 150}, false, std::array<double, 4>{580, 100, 612, 150}},
      {"two points wide", {100, 100}, {102, 150}, false, std::nullopt},
      {"two points high", {100, 100}, {200, 102}, false, std::nullopt},
  };
  for (const Case& c : cases) {
    Rig r(fixture::page_document(1).bytes());
    r.kind = CommentKind::AreaHighlight;
    r.app().prefs.keep_tool_selected = c.keep;
    r.app().prefs.author = "Ann";
    r.app().tool_state.props = tools::ToolProps{{255, 200, 0}, std::nullopt, 0.5f, 1, 12, false};
    r.drag(r.at(c.from.x, c.from.y), r.at(c.to.x, c.to.y));
    const auto list = r.annots();
    if (!c.rect) {
      EXPECT_TRUE(list.empty()) << c.what;
      EXPECT_EQ(r.tool, Tool::CommentTool) << c.what;
      continue;
    }
    ASSERT_EQ(list.size(), 1u) << c.what;
    EXPECT_EQ(list[0].subtype, "Highlight") << c.what;
    EXPECT_EQ(list[0].subject, "Area Highlight") << c.what;
    EXPECT_EQ(list[0].author, "Ann") << c.what;
    EXPECT_NEAR(list[0].opacity, 0.5f, 1e-6) << c.what;
    for (int i = 0; i < 4; ++i) EXPECT_NEAR(list[0].rect[i], (*c.rect)[i], 0.01) << c.what << " " << i;
    EXPECT_EQ(r.tool, c.keep ? Tool::CommentTool : Tool::Select) << c.what;
  }
}

// ---- number picking, snapping and page rectangles

std::vector<quorsel_core::text::TextChar> chars_of(std::u32string_view text) {
  // "|" stands for a separator the layout inserted.
  std::vector<quorsel_core::text::TextChar> out;
  for (char32_t c : text) {
    quorsel_core::text::TextChar ch;
    ch.ch = c == U'|' ? U' ' : c;
    ch.inserted = c == U'|';
    out.push_back(ch);
  }
  return out;
}

TEST(NumberTokens, RunsTrimmedOfStopsHyphensAndUnmatchedParentheses) {
  struct Case {
    std::u32string text;
    std::vector<std::u32string> tokens;
  };
  const std::vector<Case> cases{
      {U"Total: -1,234.50.", {U"-1,234.50"}},
      {U"A-12", {U"12"}},
      {U"(300)", {U"(300)"}},
      {U"(300", {U"300"}},
      {U"300) left", {U"300"}},
      {U"$ 5", {U"5"}},
      {U"\u2212" U"7% of \u20AC12 and \u00A34", {U"\u2212" U"7%", U"\u20AC12", U"\u00A34"}},
      {U"x\u22123", {U"3"}},
      {U"1,2,3, then 4.", {U"1,2,3", U"4"}},
      {U"10|-20", {U"10", U"-20"}},  // an inserted separator is not a letter or digit
      {U"no numbers, (none).", {}},
      {U"", {}},
  };
  for (const Case& c : cases) {
    const auto chars = chars_of(c.text);
    std::vector<std::u32string> got;
    for (const auto& r : ct::number_tokens(chars)) got.push_back(c.text.substr(r.start, r.end - r.start));
    EXPECT_EQ(got, c.tokens) << fixture::utf8_of(c.text);
  }
}

TEST(CanvasGeometry, SnapTurnsToTheNearestFortyFiveDegreesAtTheSameLength) {
  struct Case {
    bool shift;
    double degrees;  // of the drag, screen (y down)
    double snapped;
  };
  const std::vector<Case> cases{{false, 50, 50}, {true, 50, 45}, {true, 10, 0}, {true, -100, -90}, {true, 170, 180},
                                {true, 112, 90}, {true, 113, 135}};
  const geom::Vec2 start{100, 200};
  for (const Case& c : cases) {
    const double a = c.degrees * std::numbers::pi / 180, length = 80;
    const geom::Vec2 end{static_cast<float>(start.x + length * std::cos(a)), static_cast<float>(start.y + length * std::sin(a))};
    const geom::Vec2 got = ct::snap(c.shift, start, end);
    const double b = c.snapped * std::numbers::pi / 180;
    EXPECT_NEAR(got.x, start.x + length * std::cos(b), 1e-3) << c.degrees;
    EXPECT_NEAR(got.y, start.y + length * std::sin(b), 1e-3) << c.degrees;
  }
}

TEST(CanvasGeometry, UserRectIsTheBoundingBoxOfTheCornersMappedBack) {
  Rig r(fixture::page_document(1).bytes());
  // Letter page: display y runs down from the top.
  const obj::Rect plain = ct::user_rect(r.pages[0], {100, 100, 200, 150});
  EXPECT_NEAR(plain.x0, 100, 1e-9);
  EXPECT_NEAR(plain.y0, 642, 1e-9);
  EXPECT_NEAR(plain.x1, 200, 1e-9);
  EXPECT_NEAR(plain.y1, 692, 1e-9);
  // A turned page swaps the axes.
  geom::PageXf turned = r.pages[0];
  turned.to_device = geom::Affine{0, 1, 1, 0, 0, 0};
  const obj::Rect t = ct::user_rect(turned, {10, 20, 30, 60});
  EXPECT_NEAR(t.x0, 20, 1e-9);
  EXPECT_NEAR(t.y0, 10, 1e-9);
  EXPECT_NEAR(t.x1, 60, 1e-9);
  EXPECT_NEAR(t.y1, 30, 1e-9);
}

// Page 1 reads "Total: -1,234.50" near the top and a column 10, 20, 30 lower down.
std::vector<std::uint8_t> numbers_document() {
  auto f = fixture::page_document(1);
  const std::string content =
      "BT /F1 12 Tf 72 720 Td (Total: -1,234.50) Tj ET "
      "BT /F1 12 Tf 300 600 Td (10) Tj ET BT /F1 12 Tf 300 580 Td (20) Tj ET BT /F1 12 Tf 300 560 Td (30) Tj ET "
      "BT /F1 12 Tf 400 580 Td (99) Tj ET";
  f.set(4, obj::Object(obj::Stream{obj::Dict(), obj::Bytes(content.begin(), content.end())}));
  return f.bytes();
}

std::vector<ct::Picked> queued_picks() {
  std::vector<ct::Picked> out;
  for (const auto& e : ct::temp<std::vector<ct::CanvasEvent>>(ct::kEvents).value_or(std::vector<ct::CanvasEvent>{}))
    if (const auto* p = std::get_if<ct::Picked>(&e)) out.push_back(*p);
  return out;
}

TEST(PickNumbersCanvas, AClickPicksTheWholeNumberUnderIt) {
  Rig r(numbers_document());
  r.kind = CommentKind::PickNumbers;
  const auto tp = r.tab().text_page(0);
  ASSERT_TRUE(tp);
  const std::string text = tp->text_in(0, tp->chars.size());
  const auto one = fixture::u32(text).find(U"1,234");
  ASSERT_NE(one, std::u32string::npos) << text;
  const auto& box = tp->chars[one].box;
  r.click(r.pages[0].d2s({(box.x0 + box.x1) / 2, (box.y0 + box.y1) / 2}));
  const auto picks = queued_picks();
  ASSERT_EQ(picks.size(), 1u);
  EXPECT_EQ(picks[0].text, "-1,234.50");
  EXPECT_EQ(picks[0].page, 0u);
  // The box of the characters, in user space: on the baseline at y 720, from x 72 on.
  EXPECT_GT(picks[0].rect.x0, 72);
  EXPECT_LT(picks[0].rect.x0, 130);
  EXPECT_GT(picks[0].rect.x1, picks[0].rect.x0 + 40);
  EXPECT_LT(picks[0].rect.y0, 722);
  EXPECT_GT(picks[0].rect.y1, 726);
  EXPECT_EQ(r.tool, Tool::CommentTool);
  // A click on a word picks nothing.
  ct::set_temp(ct::kEvents, std::vector<ct::CanvasEvent>{});
  const auto& t = tp->chars[0].box;
  r.click(r.pages[0].d2s({(t.x0 + t.x1) / 2, (t.y0 + t.y1) / 2}));
  EXPECT_TRUE(queued_picks().empty());
}

TEST(PickNumbersCanvas, AMarqueePicksEveryNumberWhoseCentreIsInsideInTextOrder) {
  Rig r(numbers_document());
  r.kind = CommentKind::PickNumbers;
  r.drag(r.at(290, 620), r.at(330, 550));
  const auto picks = queued_picks();
  std::vector<std::string> texts;
  for (const auto& p : picks) texts.push_back(p.text);
  EXPECT_EQ(texts, (std::vector<std::string>{"10", "20", "30"}));
  // The driver records each so that it is drawn as picked.
  r.frame();
  const auto recorded = ct::temp<std::vector<ct::PickedRect>>(ct::kPicked);
  ASSERT_TRUE(recorded.has_value());
  ASSERT_EQ(recorded->size(), 3u);
  EXPECT_EQ((*recorded)[1].tab, r.tab().id);
  EXPECT_NEAR((*recorded)[1].rect.x0, picks[1].rect.x0, 1e-9);
}

// ---- image and calibration rectangles

TEST(ImageCanvas, ClicksAndSmallDragsProposeA144PointSquare) {
  struct Case {
    const char* what;
    geom::Vec2 from, to;  // user space; from == to is a click
    std::array<double, 4> rect;
  };
  const std::vector<Case> cases{
      {"click", {300, 400}, {300, 400}, {228, 328, 372, 472}},
      {"small drag", {300, 400}, {306, 404}, {234, 332, 378, 476}},
      {"drag", {100, 100}, {250, 200}, {100, 100, 250, 200}},
      {"drag off the page", {550, 100}, {700, 200}, {550, 100, 612, 200}},
  };
  for (const Case& c : cases) {
    Rig r(Doc().f.bytes());
    r.kind = CommentKind::ImageAnnotation;
    if (c.from.x == c.to.x && c.from.y == c.to.y) r.click(r.at(c.from.x, c.from.y));
    else r.drag(r.at(c.from.x, c.from.y), r.at(c.to.x, c.to.y));
    const auto events = ct::temp<std::vector<ct::CanvasEvent>>(ct::kEvents).value_or(std::vector<ct::CanvasEvent>{});
    ASSERT_EQ(events.size(), 1u) << c.what;
    const auto* image = std::get_if<ct::ImageRect>(&events[0]);
    ASSERT_NE(image, nullptr) << c.what;
    const double got[] = {image->rect.x0, image->rect.y0, image->rect.x1, image->rect.y1};
    for (int i = 0; i < 4; ++i) EXPECT_NEAR(got[i], c.rect[i], 0.01) << c.what << " " << i;
    EXPECT_EQ(r.tool, Tool::Select) << c.what;
    // The driver opens Add Image for that page, rectangle and tab.
    r.frame();
    const auto& dlg = ext::state<ct::State>(r.app()).image_dialog;
    ASSERT_TRUE(dlg.has_value()) << c.what;
    EXPECT_EQ(dlg->tab, r.tab().id);
    EXPECT_NEAR(dlg->rect.x0, c.rect[0], 0.01) << c.what;
  }
}

TEST(CalibrateCanvas, ShiftSnapsTheLineAndShortDragsKeepTheMode) {
  {
    Rig r(Doc().f.bytes());
    r.kind = CommentKind::Calibrate;
    const double a = 50 * std::numbers::pi / 180;
    r.drag(r.at(100, 100), r.at(100 + 100 * std::cos(a), 100 + 100 * std::sin(a)), true);
    const auto events = ct::temp<std::vector<ct::CanvasEvent>>(ct::kEvents).value_or(std::vector<ct::CanvasEvent>{});
    ASSERT_EQ(events.size(), 1u);
    const auto* drag = std::get_if<ct::CalibrationDrag>(&events[0]);
    ASSERT_NE(drag, nullptr);
    EXPECT_NEAR(drag->length, 100, 0.05);
    EXPECT_EQ(r.tool, Tool::Select);
  }
  Rig r(Doc().f.bytes());
  r.kind = CommentKind::Calibrate;
  r.drag(r.at(100, 100), r.at(100.6, 100.6));
  EXPECT_FALSE(ct::temp<std::vector<ct::CanvasEvent>>(ct::kEvents).has_value());
  EXPECT_EQ(r.tool, Tool::CommentTool);
}

// ---- tick marks

using quorsel_core::comment_ops::Enclosure;
using quorsel_core::comment_ops::TickGlyph;
using quorsel_core::comment_ops::TickMark;

// What paint_mark drew, one line per call, numbers rounded to 0.01.
class RecordingPainter final : public ct::MarkPainter {
 public:
  std::vector<std::string> calls;
  void polyline(const std::vector<geom::Vec2>& points, std::uint32_t, float width) override {
    std::string s = "line w" + num(width);
    for (const auto& p : points) s += " " + num(p.x) + "," + num(p.y);
    calls.push_back(s);
  }
  void circle(geom::Vec2 c, float radius, std::uint32_t, float width) override {
    calls.push_back("circle " + num(c.x) + "," + num(c.y) + " r" + num(radius) + " w" + num(width));
  }
  void disc(geom::Vec2 c, float radius, std::uint32_t) override {
    calls.push_back("disc " + num(c.x) + "," + num(c.y) + " r" + num(radius));
  }
  void square(geom::Vec2 c, float half, std::uint32_t, float width) override {
    calls.push_back("square " + num(c.x) + "," + num(c.y) + " h" + num(half) + " w" + num(width));
  }
  void text(geom::Vec2 c, float size, std::string_view text, std::uint32_t) override {
    calls.push_back("text " + num(c.x) + "," + num(c.y) + " s" + num(size) + " " + std::string(text));
  }

 private:
  static std::string num(double v) {
    char b[32];
    std::snprintf(b, sizeof b, "%g", std::round(v * 100) / 100);
    return b;
  }
};

TEST(PaintMark, DrawsEachGlyphAndEnclosureCentredInTheRectangle) {
  struct Case {
    const char* what;
    TickMark mark;
    geom::Rect rect;
    std::vector<std::string> calls;
  };
  const std::vector<Case> cases{
      {"check", {TickGlyph::Check, Enclosure::None, {}}, {0, 0, 100, 100}, {"line w12 14,48 40,78 88,16"}},
      {"cross in a circle", {TickGlyph::Cross, Enclosure::Circle, {}}, {0, 0, 100, 100},
       {"circle 50,50 r45 w7", "line w8.64 28.4,71.6 71.6,28.4", "line w8.64 28.4,28.4 71.6,71.6"}},
      {"dot in a square, the smaller side", {TickGlyph::Dot, Enclosure::Square, {}}, {0, 0, 200, 100},
       {"square 100,50 h45 w7", "disc 100,50 r14.4"}},
      {"asterisk", {TickGlyph::Asterisk, Enclosure::None, {}}, {0, 0, 100, 100},
       {"line w10 50,14 50,86", "line w10 18.82,32 81.18,68", "line w10 18.82,68 81.18,32"}},
      {"question", {TickGlyph::Question, Enclosure::None, {}}, {0, 0, 100, 100}, {"text 50,50 s75 ?"}},
      {"letter in a circle", {TickGlyph::Text, Enclosure::Circle, "A"}, {0, 0, 100, 100},
       {"circle 50,50 r45 w7", "text 50,50 s55 A"}},
      {"tag", {TickGlyph::Text, Enclosure::None, "AJE"}, {0, 0, 100, 100}, {"text 50,50 s50 AJE"}},
      {"tiny: widths at least 1", {TickGlyph::Check, Enclosure::Square, {}}, {0, 0, 4, 4},
       {"square 2,2 h1.8 w1", "line w1 0.96,1.94 1.71,2.81 3.09,1.02"}},
  };
  for (const Case& c : cases) {
    RecordingPainter p;
    ct::paint_mark(p, c.rect, c.mark, 0xFF0000FFu);
    EXPECT_EQ(p.calls, c.calls) << c.what;
  }
}

TEST(TickMarks, EachTabOffersItsMarksAndOwnTagsKeepPrintableAscii) {
  auto labels = [](ct::TickTab tab) {
    std::vector<std::string> out;
    for (const auto& m : ct::tick_marks(tab)) out.push_back(m.label());
    return out;
  };
  EXPECT_EQ(labels(ct::TickTab::Symbols), (std::vector<std::string>{"\u2713", "\u2717", "\u2022", "*", "?"}));
  const auto letters = labels(ct::TickTab::Letters);
  ASSERT_EQ(letters.size(), 26u);
  EXPECT_EQ(letters.front(), "A");
  EXPECT_EQ(letters.back(), "Z");
  const auto numbers = labels(ct::TickTab::Numbers);
  ASSERT_EQ(numbers.size(), 20u);
  EXPECT_EQ(numbers.front(), "1");
  EXPECT_EQ(numbers.back(), "20");
  EXPECT_EQ(labels(ct::TickTab::Tags), (std::vector<std::string>{"TB", "PY", "F", "CF", "GL", "AJE", "N/A", "OK"}));

  struct Case {
    const char* text;
    std::optional<std::string> label;
  };
  const std::vector<Case> cases{{"a b", "[ab]"}, {"\u00E9", std::nullopt}, {"   ", std::nullopt}, {"", std::nullopt},
                                {" Q\u00E9!\t", "[Q!]"}};
  for (const Case& c : cases) {
    const auto mark = ct::own_tag_mark(c.text, Enclosure::Square);
    EXPECT_EQ(mark ? std::optional(mark->label()) : std::nullopt, c.label) << c.text;
  }
}

TEST(TickMarksWindow, CellsChooseMarksAndTheWindowFollowsTheTool) {
  Rig r(Doc().f.bytes());
  auto draw = [&] { ct::frame(r.app()); };
  r.run("comment.tickmarks");
  r.frame();
  r.frame();
  // The cells are nodes named by their marks' names; the current mark's cell is marked selected.
  ASSERT_TRUE(r.gui.shows("Check mark"));
  EXPECT_TRUE(r.gui.shows("Question mark"));
  ASSERT_TRUE(r.gui.click("Tags", draw));
  ASSERT_TRUE(r.gui.click("Square", draw));
  ASSERT_TRUE(r.gui.click("[AJE]", draw));
  EXPECT_EQ(r.app().tool, Tool::CommentTool);
  EXPECT_EQ(r.app().tool_state.tick.label(), "[AJE]");
  // Own tags: spaces dropped; nothing printable chooses nothing.
  auto& st = ext::state<ct::State>(r.app());
  st.tick_tag = "a b";
  ASSERT_TRUE(r.gui.click("Use", draw));
  EXPECT_EQ(r.app().tool_state.tick.label(), "[ab]");
  st.tick_tag = "\u00E9";
  ASSERT_TRUE(r.gui.click("Use", draw));
  EXPECT_EQ(r.app().tool_state.tick.label(), "[ab]");
  // A new enclosure applies to the active mark at once.
  ASSERT_TRUE(r.gui.click("Symbols", draw));
  ASSERT_TRUE(r.gui.click("Check mark in a square", draw));
  ASSERT_TRUE(r.gui.click("Circle", draw));
  EXPECT_EQ(r.app().tool_state.tick.label(), "(\u2713)");
  EXPECT_TRUE(r.gui.shows("Check mark in a circle"));
  // The Numbers tab's own number, with the current enclosure.
  ASSERT_TRUE(r.gui.click("Numbers", draw));
  st.tick_number = 42;
  ASSERT_TRUE(r.gui.click("Use", draw));
  EXPECT_EQ(r.app().tool_state.tick.label(), "(42)");
  // Closing the window ends the tick mark tool.
  st.tick_size = 30;
  r.frame();
  EXPECT_EQ(r.app().tool_state.tick_size, 30.0f);
  // The title bar's close button sits at the window's top right corner.
  const auto* window = r.gui.find("Tick Marks");
  ASSERT_NE(window, nullptr);
  const ImGuiStyle& style = ImGui::GetStyle();
  const float font = ImGui::GetFontSize();
  r.gui.click_at({window->max.x - style.FramePadding.x - font / 2, window->min.y + style.FramePadding.y + font / 2}, draw);
  EXPECT_FALSE(st.tick_panel_open);
  EXPECT_EQ(r.app().tool, Tool::Select);
}

TEST(TickMarkCanvas, AClickAddsAStampAndTheToolStays) {
  for (float opacity : {1.0f, 0.5f}) {
    Rig r(fixture::page_document(1).bytes());
    r.kind = CommentKind::TickMark;
    r.app().prefs.author = "Ann";
    r.app().tool_state.tick = {TickGlyph::Text, Enclosure::Square, "AJE"};
    r.app().tool_state.tick_size = 20;
    r.app().tool_state.props = tools::ToolProps{{0, 0, 255}, std::nullopt, opacity, 1, 12, false};
    r.click(r.at(300, 400));
    const auto list = r.annots();
    ASSERT_EQ(list.size(), 1u) << opacity;
    EXPECT_EQ(list[0].subtype, "Stamp");
    EXPECT_EQ(list[0].icon, "TickMark");
    EXPECT_EQ(list[0].contents, "[AJE]");
    EXPECT_EQ(list[0].author, "Ann");
    EXPECT_NEAR(list[0].opacity, opacity, 1e-6);
    EXPECT_NEAR((list[0].rect[1] + list[0].rect[3]) / 2, 400, 0.01);
    const auto dict = r.tab().doc->owned(*list[0].reference);
    ASSERT_TRUE(dict && dict->as_dict());
    EXPECT_EQ(dict->as_dict()->get("CA") != nullptr, opacity < 1) << opacity;
    EXPECT_EQ(r.tool, Tool::CommentTool);
  }
}

TEST(TickMarkCanvas, TheHoverPreviewIsTheSizeTimesTheZoomInTheToolColour) {
  for (float zoom : {1.0f, 2.0f}) {
    Rig r(Doc().f.bytes());
    r.tab().zoom = zoom;
    r.pages[0] = geom::page_xf(r.tab(), geom::LaidPage{0, {0, 0, 612 * zoom, 792 * zoom}}, {40, 30});
    r.app().tool_state.tick = {TickGlyph::Check, Enclosure::Square, {}};
    r.app().tool_state.tick_size = 16;
    r.app().tool_state.props = tools::ToolProps{{10, 20, 30}, std::nullopt, 1, 1, 12, false};
    view::PointerInput in;
    in.hovered = true;
    in.hover_pos = r.at(300, 400);
    float x0 = 1e9f, x1 = -1e9f, y0 = 1e9f, y1 = -1e9f;
    unsigned alpha = 0;
    tools::Tool tool = Tool::CommentTool;
    r.gui.frame([&] {
      ImGui::SetNextWindowPos({0, 0});
      ImGui::SetNextWindowSize({1280, 860});
      ImGui::Begin("canvas", nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoBackground);
      tools::Painter painter;
      painter.draw = ImGui::GetWindowDrawList();
      const int before = painter.draw->VtxBuffer.Size;
      ct::canvas(r.tab(), r.app().prefs, tool, CommentKind::TickMark, r.app().tool_state, r.pages, in, in.hover_pos,
                 painter);
      for (int i = before; i < painter.draw->VtxBuffer.Size; ++i) {
        const ImDrawVert& v = painter.draw->VtxBuffer[i];
        x0 = std::min(x0, v.pos.x), x1 = std::max(x1, v.pos.x), y0 = std::min(y0, v.pos.y), y1 = std::max(y1, v.pos.y);
        alpha = std::max(alpha, (v.col >> IM_COL32_A_SHIFT) & 0xFFu);
        EXPECT_EQ(v.col & 0x00FFFFFFu, IM_COL32(10, 20, 30, 0)) << zoom;
      }
      EXPECT_EQ(painter.cursor, view::Cursor::Crosshair);
      ImGui::End();
    });
    // The square enclosure: 0.9 of the side, plus its stroke and the smoothing fringe.
    const float side = 16 * zoom;
    EXPECT_NEAR(x1 - x0, 0.9f * side + 0.07f * side, 1.5f) << zoom;
    EXPECT_NEAR(y1 - y0, 0.9f * side + 0.07f * side, 1.5f) << zoom;
    EXPECT_NEAR((x0 + x1) / 2, in.hover_pos->x, 0.5f) << zoom;
    EXPECT_EQ(alpha, 160u) << zoom;
    EXPECT_TRUE(r.annots().size() == 3u) << zoom;
  }
}

// A large black dot at the opacity, drawn by mutool: the centre pixel's grey value.
std::optional<int> dot_grey(float opacity) {
  Rig r(fixture::page_document(1, {0, 0, 200, 200}).bytes());
  r.kind = CommentKind::TickMark;
  r.app().tool_state.tick = {TickGlyph::Dot, Enclosure::None, {}};
  r.app().tool_state.tick_size = 96;
  r.app().tool_state.props = tools::ToolProps{{0, 0, 0}, std::nullopt, opacity, 1, 12, false};
  r.click(r.at(50, 50));
  if (r.annots().size() != 1) return std::nullopt;
  const auto dir = std::filesystem::temp_directory_path() / ("tirven-tick-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  const auto pdf = dir / "tick.pdf", pnm = dir / "tick.pgm";
  {
    const auto bytes = fakes::bytes_of(r.tab());
    std::ofstream(pdf, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                static_cast<std::streamsize>(bytes.size()));
  }
  const int status = fixture::run_program({"mutool", "draw", "-q", "-r", "72", "-c", "gray", "-o", pnm.string(),
                                           pdf.string(), "1"});
  const auto image = status == 0 ? fixture::read_pnm(fixture::read_file(pnm)) : std::nullopt;
  std::filesystem::remove_all(dir);
  if (!image || image->width != 200) return std::nullopt;
  return *image->at(50, 150);
}

TEST(TickMarkCanvas, HalfOpacityRendersAtAboutHalfIntensity) {
  if (!fixture::have_program("mutool")) GTEST_SKIP() << "mutool (mupdf-tools) is not installed";
  const auto opaque = dot_grey(1.0f);
  const auto half = dot_grey(0.5f);
  ASSERT_TRUE(opaque && half);
  EXPECT_LT(*opaque, 20);
  EXPECT_NEAR(*half, 128, 20);
}

// ---- image comments

std::filesystem::path scratch_file(const std::string& name, const std::vector<std::uint8_t>& bytes) {
  const auto dir = std::filesystem::temp_directory_path() / ("tirven-images-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  const auto path = dir / name;
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                              static_cast<std::streamsize>(bytes.size()));
  return path;
}

// Add Image open for page 1, the square 100..244 × 500..644, with the path typed.
void open_add_image(Rig& r, const std::string& path) {
  ct::push_event(ct::ImageRect{0, {100, 500, 244, 644}});
  r.frame();
  auto& dlg = ext::state<ct::State>(r.app()).image_dialog;
  ASSERT_TRUE(dlg.has_value());
  dlg->path = path;
}

void press_add(Rig& r) {
  r.app().ext_ok = true;
  r.frame();
}

std::vector<std::uint8_t> rgba_of(std::uint32_t w, std::uint32_t h) {
  std::vector<std::uint8_t> px(std::size_t{w} * h * 4, 255);
  for (std::size_t i = 0; i < px.size(); i += 4) px[i] = static_cast<std::uint8_t>(i % 256);
  return px;
}

TEST(AddImageWindow, RefusesWhatCannotBeReadAndKeepsTheWindow) {
  const auto text = scratch_file("notes.png", fixture::bytes_of("just some text\n"));
  struct Case {
    std::string path;
    std::string error;
  };
  const std::vector<Case> cases{
      {text.string(), "\u201C" + text.string() + "\u201D could not be used: this is not an image format that can be read"},
      {"/nonexistent/logo.png", "\u201C/nonexistent/logo.png\u201D could not be used: No such file or directory"},
  };
  for (const Case& c : cases) {
    Rig r(Doc().f.bytes());
    open_add_image(r, c.path);
    press_add(r);
    EXPECT_EQ(r.app().dialogs.error, c.error);
    EXPECT_TRUE(ext::state<ct::State>(r.app()).image_dialog.has_value());
    EXPECT_EQ(r.squares(0), 3u);
    EXPECT_EQ(r.annots().size(), 3u);
  }
  // A blank path adds nothing and keeps the window.
  Rig r(Doc().f.bytes());
  open_add_image(r, "   ");
  press_add(r);
  EXPECT_FALSE(r.app().dialogs.error.has_value());
  EXPECT_TRUE(ext::state<ct::State>(r.app()).image_dialog.has_value());
}

TEST(AddImageWindow, FitsThePictureKeepingItsProportionsAndSelectsIt) {
  const auto png = quorsel_core::images::encode_png(rgba_of(200, 100), 200, 100);
  ASSERT_TRUE(png);
  const auto path = scratch_file("wide.png", *png);
  for (bool keep : {true, false}) {
    Rig r(fixture::page_document(1).bytes());
    open_add_image(r, "  " + path.string() + " ");
    ext::state<ct::State>(r.app()).image_dialog->keep_proportions = keep;
    press_add(r);
    EXPECT_EQ(r.status(), "Added image \u201Cwide.png\u201D");
    EXPECT_FALSE(ext::state<ct::State>(r.app()).image_dialog.has_value());
    const auto list = r.annots();
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0].subtype, "Stamp");
    EXPECT_EQ(list[0].intent, "StampImage");
    const std::array<double, 4> want = keep ? std::array<double, 4>{100, 536, 244, 608} : std::array<double, 4>{100, 500, 244, 644};
    for (int i = 0; i < 4; ++i) EXPECT_NEAR(list[0].rect[i], want[i], 0.01) << keep << " " << i;
    ASSERT_TRUE(r.tab().selected_annot.has_value());
    EXPECT_EQ(r.tab().selected_annot->ref, *list[0].reference);
  }
}

TEST(AddImageWindow, GifAndWebPPicturesBecomeImageComments) {
  const std::vector<std::pair<std::string, std::vector<std::uint8_t>>> files{
      {"logo.gif", fixture::gif_file(4, 2, {{255, 0, 0}, {0, 0, 255}}, -1, {{0, 0, 4, 2, false, {0, 1, 0, 1, 1, 0, 1, 0}}})},
      {"logo.webp", fixture::webp_file(rgba_of(4, 2), 4, 2)},
  };
  for (const auto& [name, bytes] : files) {
    ASSERT_FALSE(bytes.empty()) << name;
    const auto path = scratch_file(name, bytes);
    Rig r(fixture::page_document(1).bytes());
    open_add_image(r, path.string());
    press_add(r);
    EXPECT_EQ(r.status(), "Added image \u201C" + name + "\u201D") << name;
    const auto list = r.annots();
    ASSERT_EQ(list.size(), 1u) << name;
    EXPECT_TRUE(quorsel_core::comment_ops::is_image_annotation(list[0])) << name;
    // 4 × 2 pixels kept in proportion: 144 × 72 in the square.
    EXPECT_NEAR(list[0].rect[3] - list[0].rect[1], 72, 0.01) << name;
  }
}

// Two tabs of the same document, each holding one image comment (the same object number).
struct ImageTabs {
  Rig r;
  obj::ObjRef image;
  ImageTabs() : r(Doc().f.bytes(), 7) {
    const auto png = quorsel_core::images::encode_png(rgba_of(10, 10), 10, 10);
    const auto path = scratch_file("square.png", *png);
    open_add_image(r, path.string());
    press_add(r);
    image = *r.annots().back().reference;
    r.add_tab(fakes::bytes_of(r.tab()), 8);
    r.app().active = 0;
  }
  std::uint32_t flags(std::size_t tab) {
    for (const auto& a : *r.app().tabs[tab].annotations(0))
      if (a.reference == image) return a.flags;
    return 0;
  }
};

TEST(ImagePropertiesWindow, NeedsAnImageCommentSelected) {
  ImageTabs t;
  t.r.select({Doc().a});
  t.r.run("comment.image_properties");
  EXPECT_EQ(t.r.app().dialogs.notice, "Select an image annotation first (click it with the Select tool).");
  EXPECT_FALSE(ext::state<ct::State>(t.r.app()).image_props.has_value());
  t.r.app().dialogs.error.reset();
  t.r.select({t.image});
  t.r.run("comment.image_properties");
  EXPECT_FALSE(t.r.app().dialogs.error.has_value());
  const auto& props = ext::state<ct::State>(t.r.app()).image_props;
  ASSERT_TRUE(props.has_value());
  EXPECT_EQ(props->ref, t.image);
  EXPECT_EQ(props->tab, 7u);
  EXPECT_FALSE(props->style.locked);
  EXPECT_DOUBLE_EQ(props->style.opacity, 1.0);
}

TEST(ImagePropertiesWindow, ApplyActsOnlyOnItsOwnTabOnceItIsBack) {
  ImageTabs t;
  t.r.select({t.image});
  t.r.run("comment.image_properties");
  ext::state<ct::State>(t.r.app()).image_props->style.locked = true;
  // Another tab in front: the window is hidden, so nothing applies there or here.
  t.r.app().active = 1;
  t.r.app().ext_ok = true;
  t.r.frame();
  EXPECT_FALSE(t.r.gui.shows("Apply"));
  EXPECT_EQ(t.flags(0) & ct::kLockedFlag, 0u);
  EXPECT_EQ(t.flags(1) & ct::kLockedFlag, 0u);
  // Back on its tab, it applies to that document only.
  t.r.app().active = 0;
  t.r.frame();
  EXPECT_EQ(t.r.status(), "Image properties changed");
  EXPECT_EQ(t.flags(0), 132u);
  EXPECT_EQ(t.flags(1) & ct::kLockedFlag, 0u);
  EXPECT_FALSE(ext::state<ct::State>(t.r.app()).image_props.has_value());
}

TEST(ImagePropertiesWindow, ClosesWithItsTab) {
  ImageTabs t;
  t.r.select({t.image});
  t.r.run("comment.image_properties");
  ct::push_event(ct::ImageRect{0, {0, 0, 10, 10}});
  t.r.frame();
  ASSERT_TRUE(ext::state<ct::State>(t.r.app()).image_dialog.has_value());
  t.r.app().tabs.erase(t.r.app().tabs.begin());
  t.r.app().active = 0;
  t.r.frame();
  EXPECT_FALSE(ext::state<ct::State>(t.r.app()).image_props.has_value());
  EXPECT_FALSE(ext::state<ct::State>(t.r.app()).image_dialog.has_value());
}

}  // namespace comment_tools_tests
