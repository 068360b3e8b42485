#include "app/view/page_view/view.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <chrono>
#include <cmath>
#include <expected>
#include <functional>
#include <memory>
#include <limits>

#include "app/view/page_view/geom.h"
#include "comment/tools/canvas_rig.h"
#include "fakes.h"
#include "headless_gui.h"

namespace {

using namespace tirven;
using quorsel_core::document::Document;
namespace obj = quorsel_core::obj;
namespace fixture = quorsel_core::testing;
using geom::Rect;
using geom::Vec2;
using tirven::testing::add_annot;

constexpr float kViewW = 800, kViewH = 700;

// Page 0 shows `lines` 20 points apart from (72, 720); the other pages say "Page n".
fixture::PdfFixture text_document(std::size_t pages, const std::vector<std::string>& lines,
                                  obj::Rect media = {0, 0, 612, 792}) {
  auto f = fixture::page_document(pages, media);
  std::string content = "BT /F1 12 Tf 72 720 Td";
  for (std::size_t i = 0; i < lines.size(); ++i)
    content += (i ? " 0 -20 Td (" : " (") + lines[i] + ") Tj";
  content += " ET";
  f.set(4, obj::Object(obj::Stream{obj::Dict(), obj::Bytes(content.begin(), content.end())}));
  return f;
}

obj::Dict link_to_page(obj::Rect rect, std::uint32_t page_object) {
  return obj::Dict::typed("Annot")
      .with("Subtype", obj::Object::name("Link"))
      .with("Rect", obj::Object::rect(rect))
      .with("Dest", obj::Object(obj::Array{obj::Object(obj::ObjRef{page_object, 0}), obj::Object::name("Fit")}));
}

obj::Dict uri_link(obj::Rect rect, std::string_view uri) {
  return obj::Dict::typed("Annot")
      .with("Subtype", obj::Object::name("Link"))
      .with("Rect", obj::Object::rect(rect))
      .with("A", obj::Object(obj::Dict::typed("Action")
                                 .with("S", obj::Object::name("URI"))
                                 .with("URI", obj::Object::string(uri))));
}

tab::Tab zoom_one_tab(const fixture::PdfFixture& f) {
  auto doc = Document::from_bytes(f.bytes());
  EXPECT_TRUE(doc.has_value());
  tab::Tab t(std::move(*doc), prefs::Prefs{});
  t.zoom_mode = prefs::ZoomMode::Custom;
  t.zoom = 1;
  return t;
}

// One document view in a window that fills the display, driven frame by frame.
struct ViewRig {
  fakes::AppHarness h;
  tirven::testing::HeadlessGui gui;
  tab::Tab tab;
  prefs::Prefs prefs;
  tools::Tool tool = tools::Tool::Select;
  view::ViewInteraction interaction;
  tools::ToolState tool_state;
  view::ViewOutput out;
  std::vector<view::ViewEvent> events;  // of every frame so far

  explicit ViewRig(const fixture::PdfFixture& f) : tab(zoom_one_tab(f)) {
    ImGui::GetIO().DisplaySize = {kViewW, kViewH};
  }

  tirven::testing::HeadlessGui::Draw draw() {
    return [this] {
      ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, {0, 0});
      ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 0);
      ImGui::SetNextWindowPos({0, 0});
      ImGui::SetNextWindowSize({kViewW, kViewH});
      ImGui::Begin("doc", nullptr,
                   ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoScrollWithMouse |
                       ImGuiWindowFlags_NoSavedSettings);
      out = view::show(tab, *h.app.render_pool, prefs, h.app, tool, interaction, tool_state);
      ImGui::End();
      ImGui::PopStyleVar(2);
      events.insert(events.end(), out.events.begin(), out.events.end());
    };
  }
  void frame() { gui.frame(draw()); }
  void click(Vec2 p) { gui.click_at({p.x, p.y}, draw()); }
  void drag(Vec2 from, Vec2 delta) { gui.drag({from.x, from.y}, {delta.x, delta.y}, draw()); }

  const geom::PageXf& page(std::size_t index) const {
    for (const auto& xf : out.pages)
      if (xf.page == index) return xf;
    ADD_FAILURE() << "page " << index << " not laid out";
    return out.pages.front();
  }
  // The screen centre of character `index` of page 0.
  Vec2 char_centre(std::size_t index) {
    const auto text = tab.text_page(0);
    const auto& b = text->chars.at(index).box;
    return page(0).d2s({(b.x0 + b.x1) / 2, (b.y0 + b.y1) / 2});
  }
  template <class E>
  std::vector<E> events_of() const {
    std::vector<E> found;
    for (const auto& e : events)
      if (const auto* x = std::get_if<E>(&e)) found.push_back(*x);
    return found;
  }
};

// The positions of the last frame's vertices drawn in exactly this colour.
std::vector<std::pair<float, float>> vertices_in(ImU32 colour) {
  std::vector<std::pair<float, float>> found;
  const ImDrawData* data = ImGui::GetDrawData();
  for (int l = 0; data && l < data->CmdListsCount; ++l)
    for (const auto& v : data->CmdLists[l]->VtxBuffer)
      if (v.col == colour) found.emplace_back(v.pos.x, v.pos.y);
  return found;
}

std::size_t index_of(const quorsel_core::text::TextPage& text, std::string_view word) {
  const std::string all = text.text_in(0, text.chars.size());
  const auto at = all.find(word);
  EXPECT_NE(at, std::string::npos);
  // Plain ASCII text: bytes and characters line up.
  return at;
}

// ---- zoom mode and wheel -------------------------------------------------------------------------

TEST(DocumentView, FitPageOnATinyViewComputesWithFiftyPoints) {
  auto t = zoom_one_tab(fixture::page_document(1));
  t.zoom_mode = prefs::ZoomMode::FitPage;
  const auto z = view::zoom_for_mode(t, {0, 0, 20, 30}, true);
  ASSERT_TRUE(z.has_value());
  EXPECT_FLOAT_EQ(*z, std::min(50.0f / 612.0f, 50.0f / 792.0f));
  t.zoom_mode = prefs::ZoomMode::FitVisible;
  EXPECT_FLOAT_EQ(*view::zoom_for_mode(t, {0, 0, 20, 30}, true), 50.0f / 612.0f);
  t.zoom_mode = prefs::ZoomMode::Custom;
  EXPECT_FALSE(view::zoom_for_mode(t, {0, 0, 20, 30}, true).has_value());
}

TEST(DocumentView, ZoomFactorWithinATenThousandthIsNoZoom) {
  struct Case {
    float factor;
    bool zooms;
  };
  for (const Case c : {Case{1.00009f, false}, Case{0.99991f, false}, Case{1.0003f, true}}) {
    auto t = zoom_one_tab(fixture::page_document(3));
    t.zoom_mode = prefs::ZoomMode::FitWidth;
    t.zoom = 1;
    view::apply_wheel(t, {0, 0, kViewW, kViewH}, Vec2{100, 100}, {0, -30}, c.factor, false, true);
    SCOPED_TRACE(c.factor);
    EXPECT_EQ(t.zoom_mode == prefs::ZoomMode::Custom, c.zooms);
    // Without a zoom the same frame's wheel scrolls.
    EXPECT_EQ(t.scroll.second == 30.0f, !c.zooms);
  }
}

TEST(DocumentView, CommandModifierWheelDoesNotScroll) {
  auto t = zoom_one_tab(fixture::page_document(3));
  t.scroll = {5, 40};
  view::apply_wheel(t, {0, 0, kViewW, kViewH}, Vec2{100, 100}, {-10, -30}, 1.0f, true, true);
  EXPECT_EQ(t.scroll, (std::pair<float, float>{5, 40}));
  view::apply_wheel(t, {0, 0, kViewW, kViewH}, Vec2{100, 100}, {-10, -30}, 1.0f, false, true);
  EXPECT_EQ(t.scroll, (std::pair<float, float>{15, 70}));
}

TEST(DocumentView, CtrlWheelInTheViewZoomsAroundThePointer) {
  ViewRig rig(fixture::page_document(3));
  rig.frame();
  auto& io = ImGui::GetIO();
  io.MousePos = {300, 300};
  io.KeyCtrl = true;
  io.MouseWheel = 1;
  rig.frame();
  io.KeyCtrl = false;
  EXPECT_EQ(rig.tab.zoom_mode, prefs::ZoomMode::Custom);
  EXPECT_NEAR(rig.tab.zoom, std::exp(5 * ImGui::GetFontSize() / 200), 1e-4);
  io.MouseWheel = -1;
  const float zoom = rig.tab.zoom;
  const float before = rig.tab.scroll.second;
  rig.frame();
  EXPECT_EQ(rig.tab.zoom, zoom);
  EXPECT_GT(rig.tab.scroll.second, before);
}

TEST(DocumentView, SinglePageWheelTurnsOnlyPastTwentyPointsAtTheBottom) {
  struct Case {
    float delta;
    std::size_t spread;
    std::size_t expected;
  };
  // Three pages; at zoom 1 a 612 x 792 page is taller than the 700-point view.
  for (const Case c : {Case{-20, 0, 0}, Case{-21, 0, 1}, Case{-21, 2, 2}, Case{-40, 1, 2}}) {
    SCOPED_TRACE(::testing::Message() << c.delta << " from " << c.spread);
    auto t = zoom_one_tab(fixture::page_document(3));
    t.layout = prefs::PageLayout::SinglePage;
    t.spread = c.spread;
    const auto lay = geom::layout(t, true, t.zoom);
    const float bottom = lay.size.y - kViewH;
    ASSERT_GT(bottom, 0);
    // The wheel would take the view past the bottom, which the frame clamps.
    t.scroll.second = bottom;
    view::apply_wheel(t, {0, 0, kViewW, kViewH}, Vec2{10, 10}, {0, c.delta}, 1.0f, false, true);
    EXPECT_EQ(t.spread, c.expected);
    if (c.expected != c.spread) {
      EXPECT_EQ(t.scroll.second, 0.0f);
    }
  }
}

TEST(DocumentView, SinglePageWheelUpAtTheTopTurnsBack) {
  auto t = zoom_one_tab(fixture::page_document(3));
  t.layout = prefs::PageLayout::SinglePage;
  t.spread = 1;
  view::apply_wheel(t, {0, 0, kViewW, kViewH}, Vec2{10, 10}, {0, 20}, 1.0f, false, true);
  EXPECT_EQ(t.spread, 1u);
  t.scroll.second = 0;
  view::apply_wheel(t, {0, 0, kViewW, kViewH}, Vec2{10, 10}, {0, 21}, 1.0f, false, true);
  EXPECT_EQ(t.spread, 0u);
  EXPECT_EQ(t.scroll.second, std::numeric_limits<float>::max());
}

// ---- navigation and layout ----------------------------------------------------------------------

TEST(DocumentView, TargetWithoutTopLandsOnCropBoxTopAndLeftZeroKeepsHorizontalScroll) {
  auto f = fixture::page_document(3);
  // Page 1 is cropped 92 points below its media box top.
  auto page1 = *f.objects.at(obj::ObjRef{5, 0}).as_dict();
  page1.set("CropBox", obj::Object::rect({0, 0, 612, 700}));
  f.set(5, obj::Object(std::move(page1)));
  ViewRig rig(f);
  rig.tab.zoom = 2;
  rig.frame();
  rig.tab.scroll.first = 37;
  const double nan = std::numeric_limits<double>::quiet_NaN();
  rig.tab.nav_target = tab::NavTarget{1, std::pair{0.0, nan}, std::nullopt};
  rig.frame();
  EXPECT_FALSE(rig.tab.nav_target.has_value());
  const auto lay = geom::layout(rig.tab, true, 2);
  ASSERT_NE(lay.find(1), nullptr);
  EXPECT_FLOAT_EQ(rig.tab.scroll.second, lay.find(1)->y0 - 4);
  EXPECT_EQ(rig.tab.scroll.first, 37.0f);
  EXPECT_EQ(rig.tab.page, 1u);
}

TEST(DocumentView, TargetBeyondTheDocumentGoesToTheLastPage) {
  ViewRig rig(fixture::page_document(3));
  rig.frame();
  rig.tab.zoom_mode = prefs::ZoomMode::FitPage;
  rig.tab.nav_target = tab::NavTarget{99, std::nullopt, 1.0f};
  rig.frame();
  EXPECT_EQ(rig.tab.page, 2u);
  EXPECT_EQ(rig.tab.zoom, 1.0f);
  EXPECT_EQ(rig.tab.zoom_mode, prefs::ZoomMode::Custom);
  const auto lay = geom::layout(rig.tab, true, 1);
  ASSERT_NE(lay.find(2), nullptr);
  EXPECT_FLOAT_EQ(rig.tab.scroll.second, lay.find(2)->y0 - 8);
}

TEST(DocumentView, AJumpToAPageShownWholeAtTheEndKeepsThatPageCurrent) {
  // At half size the view holds about one and a half pages, so the last page cannot reach
  // the probe line.
  ViewRig rig(fixture::page_document(3));
  rig.tab.zoom_mode = prefs::ZoomMode::Custom;
  rig.tab.zoom = 0.5f;
  rig.frame();
  EXPECT_EQ(rig.tab.page, 0u);
  rig.tab.nav_target = tab::NavTarget{2, std::nullopt, std::nullopt};
  rig.frame();
  rig.frame();
  EXPECT_EQ(rig.tab.page, 2u);
  // Scrolled up away from the end, the probe line decides again.
  rig.tab.scroll.second -= 200;
  rig.frame();
  EXPECT_EQ(rig.tab.page, 1u);
  // Back at the end by scrolling, the page under the probe line is current and stays so.
  rig.tab.scroll.second += 400;
  rig.frame();
  rig.frame();
  EXPECT_EQ(rig.tab.page, 1u);
}

TEST(DocumentView, NarrowContentIsCentredWithoutHorizontalScroll) {
  ViewRig rig(fixture::page_document(2));
  rig.tab.zoom = 0.5f;
  rig.tab.scroll.first = 50;
  rig.frame();
  EXPECT_EQ(rig.tab.scroll.first, 0.0f);
  ASSERT_FALSE(rig.out.pages.empty());
  EXPECT_NEAR(rig.out.pages[0].rect.center().x, kViewW / 2, 0.01);
  EXPECT_EQ(rig.out.rect, (Rect{0, 0, kViewW, kViewH}));
}

TEST(DocumentView, AutomaticScrollingMovesBySpeedPerSixtiethAndAsksForFrames) {
  ViewRig rig(fixture::page_document(3));
  rig.frame();
  rig.tab.auto_scroll = {true, 2.0f};
  const int repaints = rig.h.kit.repaints;
  ImGui::GetIO().DeltaTime = 0.5f;  // a stalled frame counts as 0.1 s
  rig.frame();
  ImGui::GetIO().DeltaTime = 1.0f / 60.0f;
  EXPECT_FLOAT_EQ(rig.tab.scroll.second, 12.0f);
  EXPECT_GT(rig.h.kit.repaints, repaints);
}

TEST(DocumentView, VerticalScrollBarJumpsOnAClickAndFollowsADrag) {
  ViewRig rig(fixture::page_document(3));
  rig.frame();
  const float content = geom::layout(rig.tab, true, 1).size.y;
  ASSERT_GT(content, kViewH);
  rig.click({kViewW - 5, 350});
  EXPECT_NEAR(rig.tab.scroll.second, content * 350 / kViewH - kViewH / 2, 0.01);
  EXPECT_TRUE(rig.events.empty());

  rig.tab.scroll.second = 0;
  rig.frame();
  // The thumb starts at the top; dragging it down 70 points moves the content 70 × content / view.
  rig.drag({kViewW - 5, 20}, {0, 70});
  EXPECT_NEAR(rig.tab.scroll.second, 70 * content / kViewH, 0.01);
}

// ---- overlays ------------------------------------------------------------------------------------

TEST(DocumentView, SearchHitsAreDrawnOnlyForTheTabAndVersionSearched) {
  const ImU32 other_hit = IM_COL32(255, 200, 0, 90);
  struct Case {
    int id_shift;
    int generation_shift;
    bool drawn;
  };
  for (const Case c : {Case{0, 0, true}, Case{1, 0, false}, Case{0, -1, false}}) {
    SCOPED_TRACE(::testing::Message() << c.id_shift << "," << c.generation_shift);
    ViewRig rig(text_document(1, {"Hello brave world"}));
    auto& find = rig.h.app.find;
    find.hits = {find::Hit{"", 0, 6, 11}};
    find.doc_key = {rig.tab.id + c.id_shift, rig.tab.generation + c.generation_shift};
    rig.frame();
    EXPECT_EQ(!vertices_in(other_hit).empty(), c.drawn);
  }
}

TEST(DocumentView, ReversedSelectionDrawsTheSameCharacters) {
  const ImU32 selection = IM_COL32(0, 120, 215, 70);
  ViewRig rig(text_document(2, {"Hello brave world", "Second line here"}));
  rig.tab.text_sel = tab::TextSel{{0, 3}, {0, 20}};
  rig.frame();
  const auto forward = vertices_in(selection);
  rig.tab.text_sel = tab::TextSel{{0, 20}, {0, 3}};
  rig.frame();
  const auto backward = vertices_in(selection);
  ASSERT_FALSE(forward.empty());
  EXPECT_EQ(forward, backward);
}

// ---- clicks and drags ----------------------------------------------------------------------------

TEST(DocumentViewPointer, DoubleClickSelectsTheWordTripleTheLineAndAFourthStillTheLine) {
  ViewRig rig(text_document(1, {"Hello brave world", "Second line here"}));
  rig.frame();
  const auto text = rig.tab.text_page(0);
  const std::size_t brave = index_of(*text, "brave");
  const Vec2 at = rig.char_centre(brave + 1);
  const auto line = text->line_at(brave);
  const tab::TextSel word_sel{{0, brave}, {0, brave + 4}};
  const tab::TextSel line_sel{{0, line.start}, {0, line.end - 1}};

  rig.h.kit.now = 10.0;
  rig.click(at);
  EXPECT_FALSE(rig.tab.text_sel.has_value());
  rig.h.kit.now = 10.2;
  rig.click(at);
  EXPECT_EQ(rig.tab.text_sel, word_sel);
  rig.h.kit.now = 10.4;
  rig.click(at);
  EXPECT_EQ(rig.tab.text_sel, line_sel);
  rig.h.kit.now = 10.6;
  rig.click(at);
  EXPECT_EQ(rig.tab.text_sel, line_sel);
}

TEST(DocumentViewPointer, ClicksTooLateOrTooFarApartAreSingleClicks) {
  struct Case {
    double gap_seconds;
    float gap_points;
  };
  for (const Case c : {Case{0.45, 0}, Case{0.1, 6}}) {
    SCOPED_TRACE(::testing::Message() << c.gap_seconds << " s, " << c.gap_points << " pt");
    ViewRig rig(text_document(1, {"Hello brave world"}));
    rig.frame();
    const std::size_t brave = index_of(*rig.tab.text_page(0), "brave");
    // Whole points, so that 6 points apart is exactly 6.
    const Vec2 centre = rig.char_centre(brave + 1);
    const Vec2 at{std::round(centre.x), std::round(centre.y)};
    // From time 0 the gap is exactly the double nearest 0.45.
    rig.h.kit.now = 0;
    rig.click(at);
    rig.h.kit.now = c.gap_seconds;
    rig.click({at.x + c.gap_points, at.y});
    EXPECT_FALSE(rig.tab.text_sel.has_value());
    ASSERT_TRUE(rig.interaction.last_click.has_value());
    EXPECT_EQ(rig.interaction.last_click->count, 1);
  }
}

TEST(DocumentViewPointer, ShiftClickMovesTheHeadOnlyOfAnExistingSelection) {
  ViewRig rig(text_document(1, {"Hello brave world"}));
  rig.frame();
  const std::size_t world = index_of(*rig.tab.text_page(0), "world");
  ImGui::GetIO().KeyShift = true;
  rig.click(rig.char_centre(world));
  EXPECT_FALSE(rig.tab.text_sel.has_value());
  rig.tab.text_sel = tab::TextSel{{0, 1}, {0, 2}};
  rig.h.kit.now = 3;  // not a double click
  rig.click(rig.char_centre(world));
  ImGui::GetIO().KeyShift = false;
  EXPECT_EQ(rig.tab.text_sel, (tab::TextSel{{0, 1}, {0, world}}));
}

TEST(DocumentViewPointer, LinkMarqueeMustBeLargerThanFourPointsEachWay) {
  struct Case {
    Vec2 size;
    bool creates;
  };
  for (const Case c : {Case{{4, 10}, false}, Case{{10, 4}, false}, Case{{5, 5}, true}}) {
    SCOPED_TRACE(::testing::Message() << c.size.x << " x " << c.size.y);
    ViewRig rig(fixture::page_document(1));
    rig.tool = tools::Tool::Link;
    rig.frame();
    const geom::PageXf xf = rig.page(0);
    const Vec2 from{xf.rect.x0 + 100, xf.rect.y0 + 100};
    rig.drag(from, c.size);
    const auto links = rig.events_of<view::ev::CreateLink>();
    ASSERT_EQ(links.size(), c.creates ? 1u : 0u);
    if (!c.creates) continue;
    EXPECT_EQ(links[0].page, 0u);
    const auto expected = xf.srect_to_user({from.x, from.y, from.x + c.size.x, from.y + c.size.y});
    EXPECT_NEAR(links[0].rect.x0, expected.x0, 1e-3);
    EXPECT_NEAR(links[0].rect.y0, expected.y0, 1e-3);
    EXPECT_NEAR(links[0].rect.x1, expected.x1, 1e-3);
    EXPECT_NEAR(links[0].rect.y1, expected.y1, 1e-3);
    EXPECT_EQ(rig.interaction.drag_mode, view::DragMode::None);
    EXPECT_FALSE(rig.interaction.drag_start.has_value());
  }
}

TEST(DocumentViewPointer, SnapshotMarqueeCentredBetweenPagesCopiesNothing) {
  ViewRig rig(fixture::page_document(2));
  rig.tool = tools::Tool::Snapshot;
  rig.tab.zoom = 0.5f;
  rig.frame();
  const float gap_middle = (rig.page(0).rect.y1 + rig.page(1).rect.y0) / 2;
  ASSERT_LT(rig.page(0).rect.y1, gap_middle);
  ASSERT_LT(gap_middle, kViewH);
  const float x = rig.page(0).rect.center().x;
  rig.drag({x - 20, gap_middle - 20}, {40, 40});
  EXPECT_FALSE(rig.tab.snapshot_area.has_value());
  EXPECT_TRUE(rig.events_of<view::ev::SnapshotCopied>().empty());
  EXPECT_FALSE(rig.interaction.flash.has_value());
}

class CountingClipboard : public app::Clipboard {
 public:
  int images = 0;
  void set_text(const std::string&) override {}
  std::expected<void, std::string> set_image(std::uint32_t, std::uint32_t, const std::vector<std::uint8_t>&) override {
    ++images;
    return {};
  }
};

TEST(DocumentViewPointer, SnapshotMarqueeCopiesTheAreaAndFlashesIt) {
  ViewRig rig(fixture::page_document(1));
  CountingClipboard clipboard;
  rig.h.app.clipboard = &clipboard;
  rig.tool = tools::Tool::Snapshot;
  rig.h.kit.now = 2;
  rig.frame();
  const geom::PageXf xf = rig.page(0);
  const Vec2 from = xf.u2s({100, 700});
  rig.drag(from, {50, 30});
  ASSERT_TRUE(rig.tab.snapshot_area.has_value());
  EXPECT_EQ(rig.tab.snapshot_area->page, 0u);
  EXPECT_NEAR(rig.tab.snapshot_area->rect[0], 100, 0.01);
  EXPECT_NEAR(rig.tab.snapshot_area->rect[3], 700, 0.01);
  EXPECT_EQ(clipboard.images, 1);
  EXPECT_EQ(rig.events_of<view::ev::SnapshotCopied>().size(), 1u);
  ASSERT_TRUE(rig.interaction.flash.has_value());
  EXPECT_EQ(rig.interaction.flash->rect, (Rect{from.x, from.y, from.x + 50, from.y + 30}));
  // The confirmation lasts 0.6 seconds.
  rig.h.kit.now = 2.5;
  rig.frame();
  EXPECT_TRUE(rig.interaction.flash.has_value());
  rig.h.kit.now = 2.61;
  rig.frame();
  EXPECT_FALSE(rig.interaction.flash.has_value());
}

TEST(DocumentViewPointer, MarqueeZoomNeedsMoreThanEightPointsEachWay) {
  struct Case {
    Vec2 size;
    bool zooms;
  };
  for (const Case c : {Case{{8, 100}, false}, Case{{100, 8}, false}, Case{{100, 100}, true}}) {
    SCOPED_TRACE(::testing::Message() << c.size.x << " x " << c.size.y);
    ViewRig rig(fixture::page_document(2));
    rig.tool = tools::Tool::MarqueeZoom;
    rig.tab.zoom_mode = prefs::ZoomMode::FitWidth;
    rig.frame();
    const float zoom = rig.tab.zoom;
    rig.drag({200, 200}, c.size);
    EXPECT_EQ(rig.tab.zoom != zoom, c.zooms);
    EXPECT_EQ(rig.tab.zoom_mode == prefs::ZoomMode::Custom, c.zooms);
    // 100 x 100 of an 800 x 700 view: seven times closer.
    if (c.zooms) {
      EXPECT_NEAR(rig.tab.zoom, zoom * 7, 1e-3);
    }
  }
}

TEST(DocumentViewPointer, SelectDragFromBlankPaperScrollsInsteadOfSelecting) {
  ViewRig rig(text_document(3, {"Hello brave world"}));
  rig.frame();
  rig.tab.scroll.second = 300;
  rig.frame();
  const geom::PageXf xf = rig.page(0);
  // Low on page 0, far from its text.
  const Vec2 blank = xf.d2s({300, 500});
  ASSERT_TRUE(xf.rect.contains(blank));
  rig.drag(blank, {0, -120});
  EXPECT_FLOAT_EQ(rig.tab.scroll.second, 420);
  EXPECT_FALSE(rig.tab.text_sel.has_value());
}

TEST(DocumentViewPointer, SelectDragFromTextSelects) {
  ViewRig rig(text_document(1, {"Hello brave world"}));
  rig.frame();
  const auto text = rig.tab.text_page(0);
  const std::size_t hello = index_of(*text, "Hello"), world = index_of(*text, "world");
  const Vec2 from = rig.char_centre(hello + 1);
  const Vec2 to = rig.char_centre(world + 2);
  rig.drag(from, {to.x - from.x, to.y - from.y});
  EXPECT_EQ(rig.tab.scroll.second, 0.0f);
  EXPECT_EQ(rig.tab.text_sel, (tab::TextSel{{0, hello + 1}, {0, world + 2}}));
}

TEST(DocumentViewPointer, ClickOnALinkEmitsTheLinkAndHoverNamesItsTarget) {
  auto f = fixture::page_document(2);
  add_annot(f, link_to_page({100, 100, 200, 150}, 5));
  add_annot(f, uri_link({300, 100, 400, 150}, "https://example.com/a"));
  ViewRig rig(f);
  rig.frame();
  const geom::PageXf xf = rig.page(0);
  const Vec2 on_dest = xf.u2s({150, 125});
  const Vec2 on_uri = xf.u2s({350, 125});

  ImGui::GetIO().MousePos = {on_uri.x, on_uri.y};
  rig.frame();
  EXPECT_EQ(rig.interaction.hover_text, "https://example.com/a");
  ImGui::GetIO().MousePos = {on_dest.x, on_dest.y};
  rig.frame();
  EXPECT_EQ(rig.interaction.hover_text, "Go to page 2");

  rig.click(on_dest);
  const auto links = rig.events_of<view::ev::Link>();
  ASSERT_EQ(links.size(), 1u);
  const auto* dest = std::get_if<quorsel_core::annot::LinkTarget::Destination>(&links[0].target.value);
  ASSERT_NE(dest, nullptr);
  EXPECT_EQ(dest->destination.page, 1u);
}

TEST(DocumentViewPointer, MovieUnderALinkPlaysTheMovie) {
  auto f = fixture::page_document(2);
  add_annot(f, link_to_page({100, 100, 300, 300}, 5));
  const auto movie = add_annot(f, obj::Dict::typed("Annot")
                                      .with("Subtype", obj::Object::name("Movie"))
                                      .with("Rect", obj::Object::rect({150, 150, 250, 250})));
  ViewRig rig(f);
  rig.tool = tools::Tool::Hand;
  rig.frame();
  rig.click(rig.page(0).u2s({200, 200}));
  EXPECT_TRUE(rig.events_of<view::ev::Link>().empty());
  const auto played = rig.events_of<view::ev::PlayMedia>();
  ASSERT_EQ(played.size(), 1u);
  EXPECT_EQ(played[0].ref, movie);
}

TEST(DocumentViewPointer, LinkToolClickEditsTheLinkUnderThePointer) {
  auto f = fixture::page_document(1);
  const auto link = add_annot(f, uri_link({100, 100, 200, 150}, "https://example.com/"));
  ViewRig rig(f);
  rig.tool = tools::Tool::Link;
  rig.frame();
  rig.click(rig.page(0).u2s({150, 125}));
  const auto edits = rig.events_of<view::ev::EditLink>();
  ASSERT_EQ(edits.size(), 1u);
  EXPECT_EQ(edits[0].ref, link);
  EXPECT_EQ(edits[0].rect, (geom::DRect{100, 100, 200, 150}));
  EXPECT_TRUE(rig.events_of<view::ev::Link>().empty());
}

TEST(DocumentViewPointer, ToolClicksOnAPageReportWhereTheyLanded) {
  ViewRig rig(fixture::page_document(2));
  rig.frame();
  const geom::PageXf xf = rig.page(0);

  rig.tool = tools::Tool::Loupe;
  rig.click(xf.d2s({100, 200}));
  const auto loupes = rig.events_of<view::ev::Loupe>();
  ASSERT_EQ(loupes.size(), 1u);
  EXPECT_EQ(loupes[0].page, 0u);
  EXPECT_NEAR(loupes[0].point.x, 100, 0.01);
  EXPECT_NEAR(loupes[0].point.y, 200, 0.01);

  rig.tool = tools::Tool::RecordAudio;
  rig.h.kit.now += 1;
  rig.click(xf.u2s({100, 500}));
  const auto records = rig.events_of<view::ev::RecordAudio>();
  ASSERT_EQ(records.size(), 1u);
  EXPECT_NEAR(records[0].point.x, 100, 0.01);
  EXPECT_NEAR(records[0].point.y, 500, 0.01);

  rig.tool = tools::Tool::Hand;
  rig.tab.articles = {tab::Article{"a", {tab::Bead{1, {0, 0, 612, 792}}}},
                      tab::Article{"b", {tab::Bead{0, {300, 450, 50, 350}}, tab::Bead{0, {50, 350, 300, 450}}}}};
  rig.h.kit.now += 1;
  rig.click(xf.u2s({100, 400}));
  const auto reads = rig.events_of<view::ev::ReadArticle>();
  ASSERT_EQ(reads.size(), 1u);
  EXPECT_EQ(reads[0].article, 1u);
  EXPECT_EQ(reads[0].bead, 0u) << "a bead's corners may come in any order";
}

TEST(DocumentViewPointer, MarqueeZoomClickStepsTheLadderAndAltStepsBack) {
  struct Case {
    bool alt;
    float expected;
  };
  for (const Case c : {Case{false, 1.25f}, Case{true, 0.75f}}) {
    SCOPED_TRACE(c.alt);
    ViewRig rig(fixture::page_document(2));
    rig.tool = tools::Tool::MarqueeZoom;
    rig.tab.zoom_mode = prefs::ZoomMode::ActualSize;
    rig.frame();
    ImGui::GetIO().KeyAlt = c.alt;
    rig.click({300, 300});
    ImGui::GetIO().KeyAlt = false;
    EXPECT_EQ(rig.tab.zoom, c.expected);
    EXPECT_EQ(rig.tab.zoom_mode, prefs::ZoomMode::Custom);
  }
}

TEST(DocumentViewPointer, SpaceTurnsTheToolIntoAHandUnlessTextIsBeingTyped) {
  for (const bool typing : {false, true}) {
    SCOPED_TRACE(typing);
    auto t = zoom_one_tab(text_document(1, {"Hello brave world"}));
    view::ViewInteraction interaction;
    std::vector<view::ViewEvent> events;
    const std::vector<geom::PageXf> pages;  // blank view
    view::PointerInput in;
    in.hovered = true;
    in.hover_pos = Vec2{10, 10};
    in.press_origin = Vec2{10, 10};
    in.drag_started = in.dragged = true;
    in.space = true;
    in.text_wants_keyboard = typing;
    in.delta = {0, -30};
    const auto cursor = view::handle_pointer(t, prefs::Prefs{}, tools::Tool::Link, interaction,
                                             {0, 0, kViewW, kViewH}, pages, in, nullptr, nullptr, events);
    EXPECT_EQ(interaction.drag_mode, typing ? view::DragMode::Marquee : view::DragMode::Pan);
    EXPECT_EQ(cursor, typing ? view::Cursor::Crosshair : view::Cursor::Grab);
    EXPECT_EQ(t.scroll.second, typing ? 0.0f : 30.0f);
  }
}

TEST(DocumentViewPointer, SecondaryClickAsksForTheContextMenu) {
  ViewRig rig(fixture::page_document(1));
  rig.frame();
  auto& io = ImGui::GetIO();
  io.MousePos = {300, 300};
  rig.frame();
  io.MouseDown[1] = true;
  rig.frame();
  io.MouseDown[1] = false;
  rig.frame();
  EXPECT_EQ(rig.events_of<view::ev::ContextMenu>().size(), 1u);
  EXPECT_FALSE(rig.interaction.last_click.has_value()) << "not a primary click";
}

// ---- edge input and cost ------------------------------------------------------------------------

TEST(DocumentView, NotANumberScrollOrZoomStartsAfreshInsteadOfBlankingTheView) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  struct Case {
    std::pair<float, float> scroll;
    float zoom;
  };
  for (const Case& c : {Case{{nan, nan}, 1}, Case{{0, 0}, nan}, Case{{0, 0}, inf}, Case{{0, 0}, 0}}) {
    SCOPED_TRACE(::testing::Message() << c.scroll.first << " " << c.zoom);
    ViewRig rig(fixture::page_document(3));
    rig.tab.scroll = c.scroll;
    rig.tab.zoom = c.zoom;
    rig.frame();
    EXPECT_TRUE(std::isfinite(rig.tab.scroll.first) && std::isfinite(rig.tab.scroll.second));
    EXPECT_TRUE(rig.tab.zoom >= geom::kMinZoom && rig.tab.zoom <= geom::kMaxZoom);
    ASSERT_EQ(rig.out.pages.size(), 3u);
    const Rect& r = rig.out.pages[0].rect;
    EXPECT_TRUE(std::isfinite(r.x0) && std::isfinite(r.y1) && r.width() > 0);
  }
}

TEST(DocumentView, SpreadBeyondTheDocumentShowsTheLastRow) {
  struct Case {
    prefs::PageLayout layout;
    std::size_t pages, spread;
    std::vector<std::size_t> shown;
  };
  for (const Case& c : {Case{prefs::PageLayout::SinglePage, 3, 7, {2}},
                        Case{prefs::PageLayout::TwoPage, 5, 9, {4}},
                        Case{prefs::PageLayout::TwoPage, 4, 4, {2, 3}}}) {
    SCOPED_TRACE(::testing::Message() << c.pages << " pages, spread " << c.spread);
    ViewRig rig(fixture::page_document(c.pages));
    rig.tab.layout = c.layout;
    rig.tab.spread = c.spread;  // as left behind when the last pages were deleted
    rig.frame();
    std::vector<std::size_t> shown;
    for (const auto& xf : rig.out.pages) shown.push_back(xf.page);
    EXPECT_EQ(shown, c.shown);
    EXPECT_EQ(rig.tab.page, c.shown.front());
  }
}

// The layout is kept between frames: every input it depends on must lay the pages out anew.
TEST(DocumentView, PagesFollowEveryChangeTheLayoutDependsOn) {
  const auto landscape = Document::from_bytes(fixture::page_document(4, {0, 0, 792, 400}).bytes());
  ASSERT_TRUE(landscape.has_value());
  const auto other = std::make_shared<const Document>(*landscape);
  struct Case {
    const char* what;
    std::function<void(tab::Tab&, prefs::Prefs&)> change;
  };
  const std::vector<Case> cases{
      {"zoom", [](tab::Tab& t, prefs::Prefs&) { t.zoom = 0.5f; }},
      {"rotation", [](tab::Tab& t, prefs::Prefs&) { t.rotation = 90; }},
      {"two-up", [](tab::Tab& t, prefs::Prefs&) { t.layout = prefs::PageLayout::TwoContinuous; }},
      {"cover", [](tab::Tab& t, prefs::Prefs&) { t.layout = prefs::PageLayout::TwoContinuous; t.cover_page = true; }},
      {"reverse", [](tab::Tab& t, prefs::Prefs&) { t.reverse = true; }},
      {"right to left", [](tab::Tab& t, prefs::Prefs&) { t.layout = prefs::PageLayout::TwoContinuous; t.right_to_left = true; }},
      {"gaps", [](tab::Tab&, prefs::Prefs& p) { p.show_gaps = !p.show_gaps; }},
      {"spread", [](tab::Tab& t, prefs::Prefs&) { t.layout = prefs::PageLayout::SinglePage; t.spread = 2; }},
      {"document", [&](tab::Tab& t, prefs::Prefs&) { t.doc = other; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ViewRig rig(fixture::page_document(4));
    rig.frame();
    c.change(rig.tab, rig.prefs);
    rig.frame();
    rig.frame();
    const auto fresh = geom::layout(rig.tab, rig.prefs.show_gaps, rig.tab.zoom);
    ASSERT_EQ(rig.out.pages.size(), fresh.pages.size());
    ASSERT_FALSE(fresh.pages.empty());
    const Vec2 origin = geom::content_origin(rig.out.rect, fresh.size, rig.tab.scroll);
    for (std::size_t i = 0; i < fresh.pages.size(); ++i) {
      const geom::PageXf expected = geom::page_xf(rig.tab, fresh.pages[i], origin);
      const geom::PageXf& got = rig.out.pages[i];
      EXPECT_EQ(got.page, expected.page) << i;
      EXPECT_EQ(got.rect, expected.rect) << i;
      EXPECT_EQ(got.to_device, expected.to_device) << i;
      EXPECT_EQ(got.scale, expected.scale) << i;
      EXPECT_EQ(got.rotation, expected.rotation) << i;
      EXPECT_EQ(got.width, expected.width) << i;
    }
  }
}

// A frame of a 10,000-page document must not lay all pages out again: the quickest of a few
// frames stays far below the several milliseconds one full layout takes. Page sizes that a
// fit mode would zoom beyond the ladder must not re-anchor every frame either.
TEST(DocumentView, TenThousandPagesCostAFractionOfAFrame) {
  ViewRig rig(fixture::page_document(10000, {0, 0, 4, 4}));
  for (const auto mode : {prefs::ZoomMode::Custom, prefs::ZoomMode::FitWidth}) {
    SCOPED_TRACE(static_cast<int>(mode));
    rig.tab.zoom_mode = mode;
    rig.tab.scroll.second = 1e6f;
    rig.frame();
    rig.frame();
    double quickest = std::numeric_limits<double>::infinity();
    for (int i = 0; i < 8; ++i) {
      const auto start = std::chrono::steady_clock::now();
      rig.frame();
      quickest = std::min(quickest, std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
    }
    EXPECT_EQ(rig.out.pages.size(), 10000u);
    EXPECT_LT(quickest, 4.0);
  }
}

}  // namespace
