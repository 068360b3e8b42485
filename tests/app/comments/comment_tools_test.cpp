// The comment tools' commands, driver and Select Comments canvas over small generated
// documents: a page holding Squares A, L (locked) and B, in that order.

#include <imgui.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "app/commands/ext.h"
#include "app/comments/comment_tools.h"
#include "app/core/app.h"
#include "certified.h"
#include "core/annot/annot.h"
#include "core/document/crypt.h"
#include "core/write/save.h"
#include "fakes.h"
#include "headless_gui.h"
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
  bool run(std::string_view id) { return ct::run(h.app, id); }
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
  // Every row of the module is answered, also Measurement Settings, which does nothing yet;
  // Image Annotation Properties is not built yet.
  std::size_t rows = 0;
  for (const auto* p : ext::providers())
    if (p->module == "comment_tools")
      for (const auto& row : p->rows) {
        if (row.id == "-" || row.id == "comment.image_properties") continue;
        ++rows;
        EXPECT_TRUE(r.run(row.id)) << row.id;
      }
  EXPECT_EQ(rows, 24u);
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
      // Calibrating writes nothing, so it needs no permission.
      {"calibrate, encrypted", forbidding_comments(d.f), "comment.calibrate", Tool::CommentTool,
       CommentKind::Calibrate, "Drag along a distance whose real length you know (hold Shift for straight lines)"},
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

}  // namespace comment_tools_tests
