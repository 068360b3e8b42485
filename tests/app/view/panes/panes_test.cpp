#include "app/view/panes/panes.h"
#include "app/view/panes/name_order.h"

#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "app/document/tabs/app.h"
#include "app/document/tabs/tab.h"
#include "app/shell/window/session.h"
#include "core/write/edit.h"
#include "app/comment/tools/context_menu.h"
#include "core/syntax/textstr.h"
#include "core/document/document.h"
#include "fakes.h"
#include "headless_gui.h"
#include "pdf_fixture.h"

// Names of their own: the suites share unity batches.
namespace pane_tests {
namespace {

using namespace tirven;
using bookmark_edit::BookmarkOp;
using bookmark_edit::Path;
using panes::Pane;
using quorsel_core::document::Document;
using quorsel_core::outline::OutlineItem;
using OpKind = BookmarkOp::Kind;
namespace act = panes::act;
namespace dest = quorsel_core::dest;
namespace fixture = quorsel_core::testing;

OutlineItem item(std::string title, std::optional<std::size_t> page = {}, std::vector<OutlineItem> kids = {},
                 bool open = true) {
  OutlineItem it;
  it.title = std::move(title);
  if (page) it.dest = dest::Destination{*page, {}};
  it.children = std::move(kids);
  it.open = open;
  return it;
}

// A tab of `pages` pages whose outline is `marks`.
tab::Tab outlined(std::size_t pages, const std::vector<fixture::OutlineMark>& marks) {
  auto f = fixture::page_document(pages);
  if (!marks.empty()) fixture::add_outline(f, marks);
  return tab::Tab(*Document::from_bytes(f.bytes()), prefs::Prefs{});
}

// One → page 1 with Child → 2, and Two → 2.
tab::Tab sample_tab() {
  std::vector<fixture::OutlineMark> marks;
  marks.emplace_back("One", 0, true, std::vector<fixture::OutlineMark>{{"Child", 1}});
  marks.emplace_back("Two", 1);
  return outlined(3, marks);
}

// Draws a pane in a window and keeps every action pushed.
struct PaneRig {
  tirven::testing::HeadlessGui gui;
  panes::PaneState state;
  std::vector<panes::PaneAction> actions;
  tab::Tab* tab = nullptr;
  Pane pane = Pane::Bookmarks;
  panes::Inputs inputs;

  PaneRig() { ImGui::GetIO().KeyMap[ImGuiKey_Enter] = tirven::testing::kEnter; }
  void draw() {
    ImGui::SetNextWindowPos({0, 0});
    ImGui::SetNextWindowSize({300, 800});
    app_a11y::begin_window("pane", nullptr, ImGuiWindowFlags_NoDecoration);
    auto out = panes::show(pane, *tab, inputs, state);
    app_a11y::end_window();
    for (auto& a : out) actions.push_back(std::move(a));
  }
  tirven::testing::HeadlessGui::Draw drawer() {
    return [this] { draw(); };
  }
  void frames(int n = 2) {
    for (int i = 0; i < n; ++i) gui.frame(drawer());
  }
  bool click(std::string_view label) { return gui.click(label, drawer()); }
  std::vector<BookmarkOp> ops() const {
    std::vector<BookmarkOp> out;
    for (const auto& a : actions)
      if (const auto* c = std::get_if<act::ChangeBookmarks>(&a)) out.push_back(c->op);
    return out;
  }
  bool selected(std::string_view label) const {
    const auto* n = gui.find(label);
    return n && n->selected;
  }
  bool disabled(std::string_view label) const {
    const auto* n = gui.find(label);
    return n && n->disabled;
  }
};


// Named destinations list numbered names in their numbers' order, not their digits' order.
TEST(PaneDestinations, NumberedNamesSortByTheirNumbers) {
  std::vector<std::string> names{"10", "2", "1", "chapter10", "chapter2", "chapter02", "11", "a", "B", "page 3.10",
                                 "page 3.9", "007", "7"};
  std::ranges::stable_sort(names, panes::natural_less);
  EXPECT_EQ(names, (std::vector<std::string>{"1", "2", "007", "7", "10", "11", "B", "a", "chapter02", "chapter2",
                                             "chapter10", "page 3.9", "page 3.10"}));
  // A strict weak order: nothing before itself, and equal values tie both ways.
  for (const std::string& n : names) EXPECT_FALSE(panes::natural_less(n, n)) << n;
}

TEST(SidePane, EachPaneIsHeadedByItsName) {
  tab::Tab t = sample_tab();
  PaneRig r;
  r.tab = &t;
  const std::vector<std::pair<Pane, std::string>> rows{
      {Pane::Thumbnails, "Page Thumbnails"}, {Pane::Bookmarks, "Bookmarks"},       {Pane::Attachments, "Attachments"},
      {Pane::Layers, "Layers"},              {Pane::Destinations, "Destinations"}, {Pane::Comments, "Comments"},
      {Pane::Signatures, "Signatures"},      {Pane::Search, "Search"},             {Pane::Articles, "Articles"}};
  for (const auto& [pane, text] : rows) {
    r.pane = pane;
    r.frames();
    EXPECT_TRUE(r.gui.shows(text)) << text;
    EXPECT_EQ(panes::heading(pane), text);
  }
  EXPECT_TRUE(r.actions.empty());  // drawing alone asks for nothing
}

TEST(SidePane, TheWindowsPaneReplacesThePendingActions) {
  fakes::AppHarness h;
  h.app.tabs.push_back(sample_tab());
  h.app.active = 0;
  tirven::testing::HeadlessGui gui;
  auto draw = [&] {
    ImGui::SetNextWindowSize({300, 600});
    app_a11y::begin_window("navpane", nullptr, 0);
    panes::show(h.app);
    app_a11y::end_window();
  };
  // No pane chosen: nothing is drawn and the list is left alone.
  panes::pending(h.app).push_back(act::OpenSearch{});
  gui.frame(draw);
  EXPECT_FALSE(gui.shows("Bookmarks"));
  EXPECT_EQ(panes::pending(h.app).size(), 1u);
  h.app.nav_pane = 1;
  gui.frame(draw);
  EXPECT_TRUE(gui.shows("Bookmarks"));
  EXPECT_TRUE(panes::pending(h.app).empty());
  ASSERT_TRUE(gui.click("Two", draw));
  ASSERT_EQ(panes::pending(h.app).size(), 0u);  // the click's frame has passed
  EXPECT_EQ(panes::pane_state(h.app).bookmarks.selected, (Path{1}));
  EXPECT_EQ(panes::bookmark_state(h.app).tab, h.app.tabs[0].id);
}

// ---- bookmarks

TEST(BookmarkPane, RowsFollowTheExpansion) {
  const std::vector<OutlineItem> outline{item("A", 0, {item("A1", 1, {item("A1a", 2)}), item("A2")}, true),
                                         item("B", {}, {item("B1")}, false), item("C", 1)};
  auto titles = [](const std::vector<panes::BookmarkRow>& rows) {
    std::string s;
    for (const auto& r : rows) s += std::string(r.path.size() - 1, '.') + r.item->title + " ";
    return s;
  };
  // The items' own open flags.
  auto own = [](const panes::BookmarkKey&, const Path&, bool open) { return open; };
  EXPECT_EQ(titles(panes::bookmark_rows(outline, own)), "A .A1 ..A1a .A2 B C ");
  auto all = [](const panes::BookmarkKey&, const Path&, bool) { return true; };
  EXPECT_EQ(titles(panes::bookmark_rows(outline, all)), "A .A1 ..A1a .A2 B .B1 C ");
  auto none = [](const panes::BookmarkKey&, const Path&, bool) { return false; };
  const auto closed = panes::bookmark_rows(outline, none);
  EXPECT_EQ(titles(closed), "A B C ");
  EXPECT_EQ(closed[2].path, (Path{2}));
  EXPECT_EQ(closed[2].page, 1u);
  EXPECT_FALSE(closed[1].page);
  // Without an object of its own the key is the path length.
  EXPECT_EQ(closed[1].key, (panes::BookmarkKey{1, 0}));
}

TEST(BookmarkPane, ASeventyDeepOutlineDrawsSixtyFiveLevels) {
  fixture::OutlineMark deepest("Level 70", 0);
  for (int level = 69; level >= 1; --level) {
    fixture::OutlineMark up("Level " + std::to_string(level), 0);
    up.kids.push_back(deepest);
    deepest = up;
  }
  tab::Tab t = outlined(1, {deepest});
  ASSERT_TRUE(t.outline);
  const auto rows = panes::bookmark_rows(*t.outline, [](const panes::BookmarkKey&, const Path&, bool) { return true; });
  ASSERT_EQ(rows.size(), 65u);
  EXPECT_EQ(rows.back().path.size(), 65u);
  EXPECT_EQ(rows.back().item->title, "Level 65");
  EXPECT_TRUE(rows.back().item->children.empty());
}

TEST(BookmarkPane, DestinationKindsBecomeGoTo) {
  using K = dest::DestKind;
  struct Row {
    K kind;
    std::optional<std::pair<double, double>> position;  // NaN: not given
    std::optional<float> zoom;
  };
  const double nan = std::nan("");
  const std::vector<Row> rows{
      {K{K::Xyz{10.0, 700.0, 2.0}}, std::pair{10.0, 700.0}, 2.0f},
      {K{K::Xyz{{}, {}, {}}}, std::pair{0.0, nan}, {}},
      {K{K::Xyz{{}, 300.0, {}}}, std::pair{0.0, 300.0}, {}},
      {K{K::Fit{}}, {}, {}},
      {K{K::FitV{50.0}}, {}, {}},
      {K{K::FitB{}}, {}, {}},
      {K{K::FitBV{5.0}}, {}, {}},
      {K{K::FitH{400.0}}, std::pair{0.0, 400.0}, {}},
      {K{K::FitBH{{}}}, {}, {}},
      {K{K::FitR{20, 30, 200, 500}}, std::pair{20.0, 500.0}, {}},
  };
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const act::GoTo g = panes::go_to_of(dest::Destination{3, rows[i].kind});
    EXPECT_EQ(g.page, 3u) << i;
    EXPECT_EQ(g.zoom, rows[i].zoom) << i;
    ASSERT_EQ(g.position.has_value(), rows[i].position.has_value()) << i;
    if (!g.position) continue;
    EXPECT_EQ(g.position->first, rows[i].position->first) << i;
    if (std::isnan(rows[i].position->second))
      EXPECT_TRUE(std::isnan(g.position->second)) << i;
    else
      EXPECT_EQ(g.position->second, rows[i].position->second) << i;
  }
}

TEST(BookmarkPane, ColoursAndPages) {
  struct Row {
    std::optional<std::array<float, 3>> colour;
    std::optional<std::array<std::uint8_t, 3>> drawn;
  };
  const std::vector<Row> rows{{{}, {}},
                              {std::array{0.0f, 0.0f, 0.0f}, {}},  // black: the theme's text colour
                              {std::array{1.0f, 0.0f, 0.0f}, std::array<std::uint8_t, 3>{255, 0, 0}},
                              {std::array{0.5f, 2.0f, -1.0f}, std::array<std::uint8_t, 3>{127, 255, 0}}};
  for (const auto& row : rows) {
    OutlineItem it = item("x");
    it.color = row.colour;
    EXPECT_EQ(panes::bookmark_colour(it), row.drawn);
  }
  // Bold is strong, italic slanted, each on its own.
  OutlineItem styled = item("s");
  styled.bold = true;
  EXPECT_EQ(panes::bookmark_look(styled), (panes::BookmarkLook{true, false, std::nullopt}));
  styled.bold = false;
  styled.italic = true;
  styled.color = std::array{0.0f, 0.0f, 1.0f};
  EXPECT_EQ(panes::bookmark_look(styled), (panes::BookmarkLook{false, true, std::array<std::uint8_t, 3>{0, 0, 255}}));
  EXPECT_EQ(panes::bookmark_look(item("plain")), panes::BookmarkLook{});
  // A go-to as the first action leads to its page; other actions lead nowhere.
  OutlineItem acting = item("a");
  acting.action.emplace();
  acting.action->action.value = quorsel_core::action::Action::GoTo{dest::Destination{4, {}}};
  EXPECT_EQ(panes::bookmark_page(acting), 4u);
  acting.action->action.value = quorsel_core::action::Action::Launch{"x.pdf"};
  EXPECT_FALSE(panes::bookmark_page(acting));
}

TEST(BookmarkPane, ToolbarEnablingFollowsWhatTheEditWouldChange) {
  const std::vector<OutlineItem> outline{item("A", 0, {item("A1")}), item("B"), item("C")};
  using T = panes::BookmarkTools;
  struct Row {
    std::optional<Path> selected;
    T tools;
  };
  const T none{};
  const std::vector<Row> rows{
      {{}, none},
      {Path{}, none},
      {Path{7}, none},        // a selection the outline no longer has
      {Path{0, 3}, none},
      {Path{0}, {true, true, false, true, false, false, true}},
      {Path{1}, {true, true, true, true, true, false, true}},
      {Path{2}, {true, true, true, false, true, false, true}},
      {Path{0, 0}, {true, true, false, false, false, true, true}},  // an only child
  };
  for (const auto& row : rows) EXPECT_EQ(panes::bookmark_tools(outline, row.selected), row.tools);
}

TEST(BookmarkPane, AClickSelectsAndGoesThere) {
  tab::Tab t = sample_tab();
  t.page = 1;
  PaneRig r;
  r.tab = &t;
  r.frames();
  // Nothing selected: the bookmarks of the current page are drawn selected.
  EXPECT_FALSE(r.selected("One"));
  EXPECT_TRUE(r.selected("Child"));
  EXPECT_TRUE(r.selected("Two"));
  // Edits need a selection; a new bookmark does not.
  EXPECT_TRUE(r.disabled("Move up"));
  EXPECT_TRUE(r.disabled("Delete"));
  EXPECT_FALSE(r.disabled("New bookmark for the current view"));

  ASSERT_TRUE(r.click("One"));
  ASSERT_EQ(r.actions.size(), 1u);
  const auto* go = std::get_if<act::GoTo>(&r.actions[0]);
  ASSERT_NE(go, nullptr);
  EXPECT_EQ(go->page, 0u);
  EXPECT_EQ(r.state.bookmarks.selected, (Path{0}));
  EXPECT_EQ(r.state.bookmarks.tab, t.id);
  EXPECT_TRUE(r.selected("One"));
  EXPECT_FALSE(r.selected("Two"));

  // Collapsing One hides its child; the toolkit keeps it collapsed. The button names its row.
  ASSERT_TRUE(r.click("Collapse One"));
  r.frames();
  EXPECT_FALSE(r.gui.shows("Child"));
  EXPECT_TRUE(r.gui.shows("Expand One"));
  EXPECT_EQ(r.state.bookmark_open.at(panes::key_of((*t.outline)[0], {0})), true);  // the first state seen
}

TEST(BookmarkPane, ToolbarButtonsPushOneEditForTheSelection) {
  tab::Tab t = sample_tab();
  PaneRig r;
  r.tab = &t;
  r.state.bookmarks.selected = Path{1};
  r.state.bookmarks.tab = t.id;
  r.frames();
  // Two is the last top-level bookmark and has one before it.
  EXPECT_TRUE(r.disabled("Move down"));
  EXPECT_TRUE(r.disabled("Move out one level"));
  for (const char* label : {"Move up", "Move down", "Make child of the bookmark above", "Move out one level", "Delete",
                            "Set destination to the current view", "New bookmark for the current view"})
    ASSERT_TRUE(r.click(label)) << label;
  const std::vector<BookmarkOp> want{{OpKind::MoveUp, {1}, {}},
                                     {OpKind::Indent, {1}, {}},
                                     {OpKind::Delete, {1}, {}},
                                     {OpKind::SetDestination, {1}, {}},
                                     {OpKind::Add, {}, {}}};
  EXPECT_EQ(r.ops(), want);
}

TEST(BookmarkPane, AnotherTabsSelectionIsNotThisOnes) {
  tab::Tab t = sample_tab();
  PaneRig r;
  r.tab = &t;
  r.state.bookmarks.selected = Path{0};
  r.state.bookmarks.rename = bookmark_edit::RenameState{{0}, "Typed elsewhere"};
  r.state.bookmarks.tab = t.id + 1000;
  r.frames();
  EXPECT_FALSE(r.gui.shows("Bookmark title"));
  EXPECT_TRUE(r.gui.shows("One"));
  EXPECT_TRUE(r.selected("One"));  // by the current page, not by the other tab's path
  EXPECT_TRUE(r.disabled("Delete"));
  ASSERT_TRUE(r.click("Delete"));
  EXPECT_TRUE(r.ops().empty());
  // A click here takes the state over: the other tab's title field is gone.
  ASSERT_TRUE(r.click("Two"));
  EXPECT_EQ(r.state.bookmarks.tab, t.id);
  EXPECT_EQ(r.state.bookmarks.selected, (Path{1}));
  EXPECT_FALSE(r.state.bookmarks.rename);
}

TEST(BookmarkPane, TheTitleFieldCommitsOnEnterAndCancelsOnEscape) {
  tab::Tab t = sample_tab();
  PaneRig r;
  r.tab = &t;
  r.state.bookmarks.selected = Path{1};
  r.state.bookmarks.tab = t.id;
  r.frames();
  ASSERT_TRUE(r.click("Rename"));
  r.frames();
  const auto* field = r.gui.find("Bookmark title");
  ASSERT_NE(field, nullptr);
  EXPECT_EQ(field->value, "Two");
  // The field has the keyboard with its text selected: typing replaces it.
  ImGui::GetIO().AddInputCharacter('Z');
  r.frames(1);
  r.gui.press_key(tirven::testing::kEnter, r.drawer());
  EXPECT_EQ(r.ops(), (std::vector<BookmarkOp>{{OpKind::Rename, {1}, "Z"}}));
  EXPECT_FALSE(r.state.bookmarks.rename);

  // Escape ends the field and pushes nothing.
  r.actions.clear();
  ASSERT_TRUE(r.click("Rename"));
  r.frames();
  ASSERT_TRUE(r.gui.shows("Bookmark title"));
  r.gui.press_key(tirven::testing::kEscape, r.drawer());
  r.frames();
  EXPECT_FALSE(r.gui.shows("Bookmark title"));
  EXPECT_TRUE(r.ops().empty());
}

TEST(BookmarkPane, RowsAreBuiltOnlyWhenTheDocumentOrAnExpansionChanges) {
  std::vector<fixture::OutlineMark> marks;
  for (int i = 0; i < 500; ++i) marks.emplace_back("Mark " + std::to_string(i), 0);
  tab::Tab t = outlined(1, marks);
  PaneRig r;
  r.tab = &t;
  r.frames();
  ASSERT_EQ(r.state.bookmark_cache.rows.size(), 500u);
  // Only the rows in view are laid out.
  EXPECT_TRUE(r.gui.shows("Mark 0"));
  EXPECT_FALSE(r.gui.shows("Mark 499"));
  const auto* rows = r.state.bookmark_cache.rows.data();
  r.frames();
  EXPECT_EQ(r.state.bookmark_cache.rows.data(), rows);
  t.generation += 1;
  r.frames();
  EXPECT_FALSE(r.state.bookmark_cache.stale);
  EXPECT_EQ(r.state.bookmark_cache.generation, t.generation);
}

TEST(BookmarkPane, AnEmptyOutlineSaysSo) {
  tab::Tab t = outlined(2, {});
  PaneRig r;
  r.tab = &t;
  r.frames();
  EXPECT_TRUE(r.gui.shows("This document has no bookmarks."));
  ASSERT_TRUE(r.click("New bookmark for the current view"));
  EXPECT_EQ(r.ops(), (std::vector<BookmarkOp>{{OpKind::Add, {}, {}}}));
}

// ---- thumbnails

// Textures that exist only as ids; the pool's workers are not started, so renders stay queued.

TEST(ThumbnailPane, GridAndVisibleRows) {
  struct Grid {
    float width, size;
    std::size_t pages;
    panes::ThumbGrid grid;
  };
  const std::vector<Grid> grids{
      {378, 110, 7, {3, 3, 172.5f}},   // 7 pages in 3 columns: the last row holds one
      {377, 110, 7, {2, 4, 172.5f}},
      {40, 110, 7, {1, 7, 172.5f}},    // narrower than one column: still one
      {760, 60, 10, {10, 1, 105.0f}},
      {500, 220, 0, {2, 0, 321.0f}},
  };
  for (const auto& g : grids) EXPECT_EQ(panes::thumb_grid(g.width, g.size, g.pages), g.grid) << g.width;

  struct Band {
    float top, bottom, step;
    std::size_t rows, first, last;
  };
  const std::vector<Band> bands{
      {0, 500, 100, 50, 0, 6},   {250, 750, 100, 50, 2, 9}, {-8, 492, 100, 50, 0, 6},
      {0, 500, 100, 3, 0, 3},    {4900, 5400, 100, 50, 49, 50}, {9000, 9500, 100, 50, 50, 50},
      {0, 500, 100, 0, 0, 0},
  };
  for (const auto& b : bands)
    EXPECT_EQ(panes::visible_rows(b.top, b.bottom, b.step, b.rows), (std::pair{b.first, b.last})) << b.top;
}

// Five pages: Letter; Letter turned by 90; a crop box beside the media box; a landscape
// media box; a crop box inside the media box.
Document varied_pages() {
  auto f = fixture::page_document(5);
  using quorsel_core::obj::Object;
  auto change = [&](std::uint32_t page, const char* key, Object value) {
    auto d = *f.objects.at(quorsel_core::obj::ObjRef{3 + 2 * page, 0}).as_dict();
    d.set(key, std::move(value));
    f.set(3 + 2 * page, Object(std::move(d)));
  };
  change(1, "Rotate", Object(std::int64_t{90}));
  change(2, "CropBox", Object::rect({700, 900, 800, 1000}));
  change(3, "MediaBox", Object::rect({0, 0, 792, 612}));
  change(4, "CropBox", Object::rect({100, 100, 400, 500}));
  return *Document::from_bytes(f.bytes());
}

TEST(ThumbnailPane, DisplayedSizesAndPictures) {
  const Document doc = varied_pages();
  const std::vector<std::pair<float, float>> sizes{{612, 792}, {792, 612}, {595.28f, 841.89f}, {792, 612},
                                                   {300, 400}, {612, 792}};
  for (std::size_t page = 0; page < sizes.size(); ++page) {
    const auto got = panes::thumb_page_size(doc, page);
    EXPECT_FLOAT_EQ(got.first, sizes[page].first) << page;
    EXPECT_FLOAT_EQ(got.second, sizes[page].second) << page;
  }
  struct Pic {
    std::pair<float, float> page;
    float size, ppp;
    panes::ThumbPicture want;
  };
  const float h_land = 612.0f * 100 / 792;
  const std::vector<Pic> pics{
      // Portrait: fitted by its width in a 100 × 130 box; 0.1634 snaps to 1.06^-31.
      {{612, 792}, 100, 1, {0, (130 - 792.0f * 100 / 612) / 2, 100, 792.0f * 100 / 612, 0.164f, 164}},
      {{612, 792}, 100, 2, {0, (130 - 792.0f * 100 / 612) / 2, 100, 792.0f * 100 / 612, 0.331f, 331}},
      // Landscape: w wide, less than 1.3 w tall, centred vertically.
      {{792, 612}, 100, 1, {0, (130 - h_land) / 2, 100, h_land, 0.123f, 123}},
      // Very tall: fitted by its height; 0.1 is not on the ladder and snaps to 1.06^-40.
      {{100, 1300}, 100, 1, {45, 0, 10, 130, 0.097f, 97}},
  };
  for (const auto& p : pics) {
    const auto got = panes::thumb_picture(p.page, p.size, p.ppp);
    EXPECT_NEAR(got.x, p.want.x, 1e-3) << p.page.first;
    EXPECT_NEAR(got.y, p.want.y, 1e-3) << p.page.first;
    EXPECT_NEAR(got.width, p.want.width, 1e-3) << p.page.first;
    EXPECT_NEAR(got.height, p.want.height, 1e-3) << p.page.first;
    EXPECT_EQ(got.scale_milli, p.want.scale_milli) << p.page.first;
    EXPECT_FLOAT_EQ(got.render_scale, p.want.render_scale) << p.page.first;
  }
}

TEST(ThumbnailPane, RequestsOnlyTheRowsInViewAndGoesToAPage) {
  tab::Tab t(*Document::from_bytes(fixture::page_document(40).bytes()), prefs::Prefs{});
  t.page = 2;
  fakes::NumberedTextures textures;
  fakes::QuietRepaint repaint;
  render_pool::RenderPool pool(textures, repaint, 0u);
  prefs::Prefs prefs;
  PaneRig r;
  r.tab = &t;
  r.pane = Pane::Thumbnails;
  r.inputs.pool = &pool;
  r.inputs.prefs = &prefs;
  r.frames(1);
  // The first frame sets the size: 110 points, shown by the slider.
  EXPECT_EQ(r.state.thumb_size, 110);
  const auto* slider = r.gui.find("Thumbnail size");
  ASSERT_NE(slider, nullptr);
  EXPECT_EQ(slider->value, "110");
  // 300 points wide: two columns of 172.5-point rows; 800 points show the first rows only.
  const auto queued = pool.queued();
  ASSERT_FALSE(queued.empty());
  std::set<std::size_t> pages;
  for (const auto& k : queued) pages.insert(k.page);
  EXPECT_EQ(*pages.begin(), 0u);
  EXPECT_LT(*pages.rbegin(), 14u);
  EXPECT_EQ(pages.size() % 2, 0u);
  const auto& key = queued.front();
  EXPECT_EQ(key.doc, t.id);
  EXPECT_EQ(key.generation, t.generation);
  EXPECT_EQ(key.scale_milli, panes::thumb_picture({612, 792}, 110, 1).scale_milli);
  EXPECT_FALSE(key.tile);
  EXPECT_EQ(key.variant, render_pool::variant(1, std::nullopt));

  // Green on black asks for pictures of a new variant.
  prefs.doc_colors = prefs::DocColors::HighContrastGreenOnBlack;
  r.frames(1);
  bool green = false;
  for (const auto& k : pool.queued()) green = green || k.variant != key.variant;
  EXPECT_TRUE(green);

  ASSERT_TRUE(r.click("Go to page 3"));  // the current page too
  ASSERT_TRUE(r.click("Go to page 2"));
  ASSERT_EQ(r.actions.size(), 2u);
  EXPECT_EQ(std::get<act::GoTo>(r.actions[0]).page, 2u);
  EXPECT_EQ(std::get<act::GoTo>(r.actions[1]).page, 1u);
  EXPECT_FALSE(std::get<act::GoTo>(r.actions[1]).position);
  EXPECT_FALSE(r.gui.shows("Go to page 30"));  // not laid out
}

// ---- comments

quorsel_core::annot::Annotation note(std::string text, std::optional<std::string> author = {}, std::size_t page = 0,
                                     double top = 100, std::string subtype = "Text") {
  quorsel_core::annot::Annotation a;
  a.subtype = std::move(subtype);
  a.contents = std::move(text);
  a.author = std::move(author);
  a.page = page;
  a.rect = {10, top - 20, 30, top};
  a.reference = quorsel_core::obj::ObjRef{static_cast<std::uint32_t>(100 + page * 50 + static_cast<int>(top)), 0};
  return a;
}

std::string texts(const panes::CommentList& list) {
  std::string out;
  for (const auto* a : list.shown) out += a->contents.value_or("-") + " ";
  return out;
}

TEST(CommentPane, CollectFilterAndSort) {
  std::vector<quorsel_core::annot::Annotation> annots{
      note("a1", "alice", 0, 100.2), note("b", "Bob", 0, 100.9), note("none", {}, 1, 300),
      note("hl", "Zed", 1, 500, "Highlight"), note("hidden", "Zed", 1, 400), note("popup", "Zed", 1, 400, "Popup"),
      note("reply", "Bob", 0, 50), note("link", {}, 0, 60, "Link")};
  annots[0].modified = "D:20240101000000Z";
  annots[1].modified = "garbage";
  annots[3].flags = 2;  // a hidden Highlight is listed
  annots[4].flags = 2;  // a hidden note is not
  annots[6].in_reply_to = annots[0].reference;
  std::vector<const quorsel_core::annot::Annotation*> all;
  for (const auto& a : annots) all.push_back(&a);

  using S = panes::CommentSort;
  struct Row {
    panes::CommentFilter filter;
    std::string shown;
  };
  const std::vector<Row> rows{
      // Page, then the top edge down; 100.2 and 100.9 are the same whole point.
      {{}, "a1 b hl none "},
      {{"", {}, {}, S::Author}, "none b hl a1 "},  // no T first, then bytes: upper case first
      {{"", {}, {}, S::Date}, "b a1 none hl "},    // raw M descending: "garbage" > "D:..."
      {{"", {}, {}, S::Type}, "hl a1 b none "},
      {{"ALICE", {}, {}, S::Page}, "a1 "},          // the author, whatever the case
      {{"B", {}, {}, S::Page}, "b "},
      {{" ", {}, {}, S::Page}, ""},                  // a space matches only texts with one
      {{"", std::string("Sticky Note"), {}, S::Page}, "a1 b none "},
      {{"", {}, std::string("Bob"), S::Page}, "b "},
      {{"", {}, std::string("nobody"), S::Page}, ""},
  };
  for (const auto& row : rows) EXPECT_EQ(texts(panes::build_comments(all, row.filter)), row.shown) << row.filter.search;

  // The lists offer everything before the filters; a missing T is no author.
  const auto list = panes::build_comments(all, {"zzz", {}, {}, S::Page});
  EXPECT_TRUE(list.shown.empty());
  EXPECT_EQ(list.types, (std::vector<std::string>{"Highlight", "Sticky Note"}));
  EXPECT_EQ(list.authors, (std::vector<std::string>{"Bob", "Zed", "alice"}));
  ASSERT_EQ(list.replies.count(*annots[0].reference), 1u);
  EXPECT_EQ(list.replies.at(*annots[0].reference).front()->contents, "reply");
}

TEST(CommentPane, LabelsSwatchesDatesAndStatus) {
  EXPECT_EQ(panes::count_label(0), "0 comments");
  EXPECT_EQ(panes::count_label(1), "1 comment");
  EXPECT_EQ(panes::count_label(2), "2 comments");

  using C = std::optional<std::vector<float>>;
  const std::vector<std::pair<C, std::array<std::uint8_t, 3>>> swatches{
      {C{{0, 1, 1, 0}}, {255, 0, 0}},          {C{{0.5f, 0, 0, 0.5f}}, {63, 127, 127}},
      {C{{1, 0.5f, 0}}, {255, 127, 0}},        {C{{0.5f}}, {127, 127, 127}},
      {C{{2, -1, 0.25f}}, {255, 0, 63}},        {C{{1, 1}}, {255, 210, 0}},
      {C{std::vector<float>{}}, {255, 210, 0}}, {C{}, {255, 210, 0}}};
  for (const auto& [c, want] : swatches) EXPECT_EQ(panes::swatch_colour(c), want);

  auto dated = [](std::optional<std::string> m) {
    auto a = note("x");
    a.modified = std::move(m);
    return panes::type_line(a);
  };
  EXPECT_EQ(dated("D:20240305140300+01'00'"), "Sticky Note \u00B7 Mar 5, 2024 14:03");  // its own offset
  EXPECT_EQ(dated("D:20241231235900-05'00'"), "Sticky Note \u00B7 Dec 31, 2024 23:59");
  EXPECT_EQ(dated("not a date"), "Sticky Note");
  EXPECT_EQ(dated({}), "Sticky Note");

  auto reply = [](std::optional<std::string> model, std::optional<std::string> state, std::optional<std::string> rt) {
    auto a = note("r");
    a.state_model = std::move(model);
    a.state = std::move(state);
    a.reply_type = std::move(rt);
    return a;
  };
  const auto plain = reply({}, {}, {});
  const auto group = reply({}, {}, "Group");
  const auto accepted = reply("Review", "Accepted", {});
  const auto none = reply("Review", "None", {});
  const auto marked = reply("Marked", "Marked", {});
  EXPECT_TRUE(panes::reply_row(plain));
  EXPECT_FALSE(panes::reply_row(group));
  EXPECT_FALSE(panes::reply_row(accepted));
  using R = std::vector<const quorsel_core::annot::Annotation*>;
  EXPECT_EQ(panes::review_status(R{&plain, &accepted, &marked}), "Accepted");  // the newest of the Review model
  EXPECT_EQ(panes::review_status(R{&accepted, &none}), std::nullopt);
  EXPECT_EQ(panes::review_status(R{&none, &accepted}), "Accepted");
  EXPECT_EQ(panes::review_status(R{&plain}), std::nullopt);
}

// Notes on page 1 of a three-page document: (author, text, flags); a reply by Bob to the
// first, and a review status Accepted on it.
Document notes_document(const std::vector<std::tuple<std::optional<std::string>, std::string, int>>& notes,
                        bool replies = true) {
  using quorsel_core::obj::Array;
  using quorsel_core::obj::Dict;
  using quorsel_core::obj::Object;
  namespace textstr = quorsel_core::textstr;
  auto f = fixture::page_document(3);
  Array annots;
  double top = 700;
  std::optional<quorsel_core::obj::ObjRef> first;
  for (const auto& [author, text, flags] : notes) {
    Dict d = Dict::typed("Annot")
                 .with("Subtype", Object::name("Text"))
                 .with("Rect", Object::rect({50, top - 20, 70, top}))
                 .with("Contents", Object::string(textstr::encode(text)))
                 .with("F", Object(std::int64_t{flags}));
    if (author) d.set("T", Object::string(textstr::encode(*author)));
    const auto ref = f.add(Object(std::move(d)));
    if (!first) first = ref;
    annots.push_back(Object(ref));
    top -= 40;
  }
  if (replies && first) {
    annots.push_back(Object(f.add(Object(Dict::typed("Annot")
                                             .with("Subtype", Object::name("Text"))
                                             .with("Rect", Object::rect({50, 600, 70, 620}))
                                             .with("IRT", Object(*first))
                                             .with("T", Object::string("Bob"))
                                             .with("Contents", Object::string("Agreed"))
                                             .with("F", Object(std::int64_t{30}))))));
    annots.push_back(Object(f.add(Object(Dict::typed("Annot")
                                             .with("Subtype", Object::name("Text"))
                                             .with("Rect", Object::rect({50, 600, 70, 620}))
                                             .with("IRT", Object(*first))
                                             .with("StateModel", Object::string("Review"))
                                             .with("State", Object::string("Accepted"))
                                             .with("F", Object(std::int64_t{30}))))));
  }
  auto page = *f.objects.at(quorsel_core::obj::ObjRef{3, 0}).as_dict();
  page.set("Annots", Object(std::move(annots)));
  f.set(3, Object(std::move(page)));
  return *Document::from_bytes(f.bytes());
}

TEST(CommentPane, CardsSelectAndOfferTheirEdits) {
  tab::Tab t(notes_document({{"alice", "Alice's note", 4}, {std::nullopt, "Nobody's note", 4},
                             {"Dana", "Locked note", 4 | 128}}),
             prefs::Prefs{});
  PaneRig r;
  r.tab = &t;
  r.pane = Pane::Comments;
  r.frames();
  EXPECT_TRUE(r.gui.shows("3 comments"));
  EXPECT_TRUE(r.gui.shows("Unknown"));
  EXPECT_TRUE(r.gui.shows("Status: Accepted"));
  EXPECT_TRUE(r.gui.shows("Bob:"));
  EXPECT_TRUE(r.gui.shows("Agreed"));
  EXPECT_TRUE(r.gui.shows("p. 1"));
  EXPECT_FALSE(r.gui.shows("Reply"));  // only on the selected card

  ASSERT_TRUE(r.click("Locked note"));
  ASSERT_EQ(r.actions.size(), 1u);
  const auto select = std::get<act::SelectAnnot>(r.actions[0]);
  EXPECT_EQ(select.page, 0u);
  // The application selects it; the card then offers its edits, but no deletion.
  t.selected_annot = tab::AnnotSelection{0, select.ref};
  r.actions.clear();
  r.frames();
  EXPECT_TRUE(r.gui.shows("Reply"));
  EXPECT_TRUE(r.disabled("Delete"));
  ASSERT_TRUE(r.click("Delete"));
  EXPECT_TRUE(r.actions.empty());
  ASSERT_TRUE(r.click("Open note"));
  ASSERT_TRUE(r.click("Status"));
  ASSERT_TRUE(r.click("Rejected"));
  ASSERT_EQ(r.actions.size(), 2u);
  EXPECT_EQ(std::get<act::OpenNote>(r.actions[0]).ref, select.ref);
  EXPECT_EQ(std::get<act::SetReviewStatus>(r.actions[1]).status, "Rejected");

  // Alice's card: deletion offered; a reply of spaces is not posted, one with text is, as typed.
  r.actions.clear();
  ASSERT_TRUE(r.click("Alice's note"));
  t.selected_annot = tab::AnnotSelection{0, std::get<act::SelectAnnot>(r.actions[0]).ref};
  const auto alice = t.selected_annot->ref;
  r.actions.clear();
  r.frames();
  EXPECT_FALSE(r.disabled("Delete"));
  ASSERT_TRUE(r.click("Delete"));
  ASSERT_EQ(r.actions.size(), 1u);
  EXPECT_EQ(std::get<act::DeleteAnnot>(r.actions[0]).ref, alice);
  r.actions.clear();
  ASSERT_TRUE(r.click("Reply"));
  ASSERT_TRUE(r.state.pending_reply);
  EXPECT_EQ(r.state.pending_reply->tab, t.id);
  r.state.pending_reply->text = "   ";
  r.frames();
  ASSERT_TRUE(r.click("Post"));
  EXPECT_TRUE(r.actions.empty());
  ASSERT_TRUE(r.state.pending_reply);
  r.state.pending_reply->text = " ok ";
  r.frames();
  ASSERT_TRUE(r.click("Post"));
  ASSERT_EQ(r.actions.size(), 1u);
  const auto posted = std::get<act::AddReply>(r.actions[0]);
  EXPECT_EQ(posted.ref, alice);
  EXPECT_EQ(posted.text, " ok ");
  EXPECT_FALSE(r.state.pending_reply);
  ASSERT_TRUE(r.click("Reply"));
  ASSERT_TRUE(r.click("Cancel"));
  EXPECT_FALSE(r.state.pending_reply);
}

TEST(CommentPane, AReplyBeingWrittenBelongsToItsTab) {
  tab::Tab t(notes_document({{"alice", "Alice's note", 4}}, false), prefs::Prefs{});
  PaneRig r;
  r.tab = &t;
  r.pane = Pane::Comments;
  const auto ref = t.annotations(0)->front().reference;
  ASSERT_TRUE(ref);
  t.selected_annot = tab::AnnotSelection{0, *ref};
  // Written in another document whose comment has the same object number.
  r.state.pending_reply = panes::PendingReply{*ref, "for the other", t.id + 1000};
  r.frames();
  EXPECT_FALSE(r.gui.shows("Post"));
  EXPECT_TRUE(r.gui.shows("Reply"));
  ASSERT_TRUE(r.click("Reply"));
  EXPECT_EQ(r.state.pending_reply, (panes::PendingReply{*ref, "", t.id}));
}

TEST(CommentPane, TheListIsRebuiltOnlyWhenItsInputsChangeAndCardsAreLaidOutInView) {
  std::vector<std::tuple<std::optional<std::string>, std::string, int>> many;
  for (int i = 0; i < 300; ++i) many.emplace_back("writer", "note " + std::to_string(i), 4);
  tab::Tab t(notes_document(many, false), prefs::Prefs{});
  PaneRig r;
  r.tab = &t;
  r.pane = Pane::Comments;
  r.frames();
  EXPECT_TRUE(r.gui.shows("300 comments"));
  EXPECT_TRUE(r.gui.shows("note 0"));
  EXPECT_FALSE(r.gui.shows("note 299"));  // far below the view
  std::size_t cards = 0;
  for (int i = 0; i < 300; ++i) cards += r.gui.shows("note " + std::to_string(i));
  EXPECT_LT(cards, 40u);
  const auto* kept = r.state.comment_cache.list.shown.data();
  r.frames();
  EXPECT_EQ(r.state.comment_cache.list.shown.data(), kept);
  r.state.comments.search = "note 29";
  r.frames();
  EXPECT_TRUE(r.gui.shows("11 comments"));  // 29 and 290 .. 299
  r.state.comments.search.clear();
  t.generation += 1;
  r.frames();
  EXPECT_TRUE(r.gui.shows("300 comments"));
}

TEST(CommentPane, ADeletionAskedForALockedCommentIsRefused) {
  fakes::AppHarness h;
  h.app.tabs.emplace_back(notes_document({{"Dana", "Locked note", 4 | 128}}, false), prefs::Prefs{});
  h.app.active = 0;
  tab::Tab& t = h.app.tabs[0];
  const auto ref = *t.annotations(0)->front().reference;
  t.selected_annot = tab::AnnotSelection{0, ref};
  std::vector<panes::PaneAction> list{act::DeleteAnnot{ref}};
  panes::handle_pane_actions(h.app, list);
  EXPECT_EQ(t.annotations(0)->size(), 1u);
  EXPECT_TRUE(t.undo_list.empty());
  EXPECT_EQ(h.app.tool_state.status, editors::kLockedNotDeleted);
}

// ---- list panes

TEST(ListPanes, SizesMetaLinesAndHeaders) {
  const std::vector<std::pair<std::int64_t, std::string>> sizes{
      {0, "0 bytes"},         {1023, "1023 bytes"},       {1024, "1.0 KB"},
      {1536, "1.5 KB"},       {1048575, "1024.0 KB"},     {3145728, "3.0 MB"}};
  for (const auto& [bytes, text] : sizes) EXPECT_EQ(panes::size_text(bytes), text);

  using quorsel_core::attachments::Attachment;
  using Source = quorsel_core::attachments::AttachmentSource;
  const std::vector<std::string> labels{"i", "ii"};
  Attachment doc_level;
  doc_level.info.size = 1536;
  doc_level.info.modified = "D:20240229233000-05'00'";  // its own day, not UTC's
  EXPECT_EQ(panes::attachment_meta(doc_level, labels), "1.5 KB \u00B7 2024-02-29");
  Attachment on_page;
  on_page.source.value = Source::Annotation{1, std::nullopt};
  on_page.info.modified = "yesterday";
  EXPECT_EQ(panes::attachment_meta(on_page, labels), "page ii");
  on_page.source.value = Source::Annotation{7, std::nullopt};
  on_page.info.size = 10;
  EXPECT_EQ(panes::attachment_meta(on_page, labels), "10 bytes \u00B7 page ");
  EXPECT_EQ(panes::attachment_meta(Attachment{}, labels), "");

  EXPECT_EQ(panes::results_header(1, "cat"), "1 result for \u201Ccat\u201D");
  EXPECT_EQ(panes::results_header(2, "cat"), "2 results for \u201Ccat\u201D");
  quorsel_core::articles::Article story{"Story", {{1, {}}, {2, {}}, {0, {}}}};
  EXPECT_EQ(panes::article_line(story, labels), "3 part(s), starts on page ii");
  EXPECT_EQ(panes::article_line(quorsel_core::articles::Article{"Empty", {}}, labels), "0 part(s), starts on page ");
  EXPECT_EQ(panes::layer_indent(0), 0);
  EXPECT_EQ(panes::layer_indent(3), 42);
}

TEST(ListPanes, AnEmptyDocumentSaysWhatItLacks) {
  tab::Tab t(*Document::from_bytes(fixture::page_document(1).bytes()), prefs::Prefs{});
  PaneRig r;
  r.tab = &t;
  const std::vector<std::pair<Pane, std::string>> rows{
      {Pane::Attachments, "This document has no attachments."},
      {Pane::Layers, "This document has no layers."},
      {Pane::Destinations, "This document has no named destinations."},
      {Pane::Articles, "This document has no articles."},
      {Pane::Search, "Use Find (Ctrl+F) or Advanced Search (Ctrl+Shift+F)."}};
  for (const auto& [pane, text] : rows) {
    r.pane = pane;
    r.frames();
    EXPECT_TRUE(r.gui.shows(text)) << text;
  }
  r.pane = Pane::Attachments;
  r.frames();
  ASSERT_TRUE(r.click("Attach a file\u2026"));
  r.pane = Pane::Search;
  r.frames();
  ASSERT_TRUE(r.click("Advanced Search\u2026"));
  ASSERT_EQ(r.actions.size(), 2u);
  EXPECT_TRUE(std::holds_alternative<act::AddAttachment>(r.actions[0]));
  EXPECT_TRUE(std::holds_alternative<act::OpenSearch>(r.actions[1]));
}

TEST(ListPanes, SearchExtrasAreGroupedAfterThePageHitsAndTheHeaderShowsProgress) {
  tab::Tab t(*Document::from_bytes(fixture::page_document(3).bytes()), prefs::Prefs{});
  find::FindState find;
  find.query = find.searched_query = "tiger";
  find.doc_key = {t.id, t.generation};
  find.hits = {{"a tiger", 1, 2, 7}};
  quorsel_core::attachments::Attachment file;
  file.info.file_name = "tigers.txt";
  find.extra_hits = {{find::ExtraHit::Bookmark{0, "Tiger facts"}},
                     {find::ExtraHit::Comment{"Tiger seen", 2, {9, 0}}},
                     {find::ExtraHit::Attachment{file, std::nullopt, "tiger one"}},
                     {find::ExtraHit::Attachment{file, std::nullopt, "tiger two"}}};
  find.running = true;
  find.pages_done = 2;
  find.page_count = 3;
  PaneRig r;
  r.tab = &t;
  r.pane = Pane::Search;
  r.inputs.find = &find;
  r.frames();
  EXPECT_TRUE(r.gui.shows("5 results for \u201Ctiger\u201D (searching 2/3)"));
  EXPECT_TRUE(r.gui.shows("Bookmarks (1)"));
  EXPECT_TRUE(r.gui.shows("Comments (1)"));
  EXPECT_TRUE(r.gui.shows("Attachments (2)"));
  EXPECT_TRUE(r.gui.shows("p. 3: Tiger seen"));
  EXPECT_TRUE(r.gui.shows("tigers.txt: tiger two"));
  ASSERT_TRUE(r.click("Tiger facts"));
  ASSERT_TRUE(r.click("p. 3: Tiger seen"));
  ASSERT_TRUE(r.click("tigers.txt: tiger one"));
  ASSERT_EQ(r.actions.size(), 3u);
  EXPECT_EQ(std::get<act::GoTo>(r.actions[0]).page, 0u);
  EXPECT_EQ(std::get<act::SelectAnnot>(r.actions[1]).ref, (quorsel_core::obj::ObjRef{9, 0}));
  EXPECT_EQ(std::get<act::OpenAttachment>(r.actions[2]).info.file_name, "tigers.txt");

  find.running = false;
  r.frames(1);
  EXPECT_TRUE(r.gui.shows("5 results for \u201Ctiger\u201D"));
  EXPECT_FALSE(r.gui.shows("5 results for \u201Ctiger\u201D (searching 2/3)"));
}

TEST(ListPanes, SearchResultsAreGroupedByPageAndCut) {
  tab::Tab t(*Document::from_bytes(fixture::page_document(3).bytes()), prefs::Prefs{});
  find::FindState find;
  find.query = "word";
  find.doc_key = {t.id, t.generation};
  find.hits = {{"first on 1", 0, 0, 4}, {"second on 1", 0, 9, 13}, {"on 3", 2, 0, 4}, {"beyond", 9, 0, 4}};
  find.current = 1;
  PaneRig r;
  r.tab = &t;
  r.pane = Pane::Search;
  r.inputs.find = &find;
  r.frames();
  EXPECT_TRUE(r.gui.shows("4 results for \u201Cword\u201D"));
  EXPECT_EQ(r.gui.find_all("Page 1").size(), 1u);  // two hits, one heading
  EXPECT_TRUE(r.gui.shows("Page 3"));
  EXPECT_TRUE(r.gui.shows("Page"));  // beyond the labels: "Page " as the tree trims it
  EXPECT_TRUE(r.selected("second on 1"));
  EXPECT_FALSE(r.selected("first on 1"));
  ASSERT_TRUE(r.click("on 3"));
  ASSERT_EQ(r.actions.size(), 1u);
  EXPECT_EQ(std::get<act::ShowHit>(r.actions[0]).index, 2u);

  // Past the cap the header still counts every hit.
  find.hits.clear();
  for (std::size_t i = 0; i <= panes::kMaxListedHits; ++i) find.hits.push_back({"hit " + std::to_string(i), 0, i, i + 1});
  r.frames(1);
  EXPECT_TRUE(r.gui.shows("5001 results for \u201Cword\u201D"));
  EXPECT_TRUE(r.gui.shows("hit 4999"));
  EXPECT_FALSE(r.gui.shows("hit 5000"));
  // Hits found in another document are not this one's.
  find.doc_key = {t.id + 1, t.generation};
  r.frames(1);
  EXPECT_TRUE(r.gui.shows("0 results for \u201Cword\u201D"));
}

// Three pages with a named destination "chapter-two" (page 2, an XYZ with a zoom), an article
// "Story" of three beads and two layers, the second locked.
Document listed_document() {
  using quorsel_core::obj::Array;
  using quorsel_core::obj::Dict;
  using quorsel_core::obj::Object;
  using quorsel_core::obj::ObjRef;
  auto f = fixture::page_document(3);
  const ObjRef draft = f.add(Object(Dict::typed("OCG").with("Name", Object::string("Draft marks"))));
  const ObjRef fixed = f.add(Object(Dict::typed("OCG").with("Name", Object::string("Fixed"))));
  const ObjRef thread = f.add(Object(Dict::typed("Thread").with("I", Object(Dict().with("Title", Object::string("Story"))))));
  std::vector<ObjRef> beads;
  for (int i = 0; i < 3; ++i) beads.push_back(f.add(Object()));
  for (std::uint32_t i = 0; i < 3; ++i) {
    Dict bead = Dict::typed("Bead")
                    .with("T", Object(thread))
                    .with("N", Object(beads[(i + 1) % 3]))
                    .with("V", Object(beads[(i + 2) % 3]))
                    .with("P", Object(ObjRef{3 + 2 * i, 0}))
                    .with("R", Object::rect({50, 50, 300, 700}));
    f.set(beads[i], Object(std::move(bead)));
  }
  f.set(thread, Object(Dict::typed("Thread")
                           .with("F", Object(beads[0]))
                           .with("I", Object(Dict().with("Title", Object::string("Story"))))));
  auto catalog = *f.objects.at(ObjRef{1, 0}).as_dict();
  catalog.set("Dests", Object(Dict().with("chapter-two", Object(Array{Object(ObjRef{5, 0}), Object::name("XYZ"),
                                                                        Object(10), Object(700), Object(3)}))));
  catalog.set("Threads", Object(Array{Object(thread)}));
  catalog.set("OCProperties",
              Object(Dict()
                         .with("OCGs", Object(Array{Object(draft), Object(fixed)}))
                         .with("D", Object(Dict()
                                               .with("Order", Object(Array{Object(draft), Object(fixed)}))
                                               .with("Locked", Object(Array{Object(fixed)}))))));
  f.set(1, Object(std::move(catalog)));
  return *Document::from_bytes(f.bytes());
}

TEST(ListPanes, DestinationsLayersAndArticles) {
  tab::Tab t(listed_document(), prefs::Prefs{});
  ASSERT_EQ(t.layers.size(), 2u);
  ASSERT_TRUE(t.layers[1].locked);
  ASSERT_EQ(t.articles.size(), 1u);
  PaneRig r;
  r.tab = &t;

  // Whatever the destination's kind, the pane goes to its page only.
  r.pane = Pane::Destinations;
  r.frames();
  EXPECT_TRUE(r.gui.shows("Name"));
  ASSERT_TRUE(r.click("chapter-two"));
  ASSERT_EQ(r.actions.size(), 1u);
  const auto go = std::get<act::GoTo>(r.actions[0]);
  EXPECT_EQ(go.page, 1u);
  EXPECT_FALSE(go.position);
  EXPECT_FALSE(go.zoom);

  // Unticking a layer changes the tab's view of it; a locked one cannot change.
  r.actions.clear();
  r.pane = Pane::Layers;
  r.frames();
  EXPECT_TRUE(r.disabled("Fixed \U0001F512"));
  ASSERT_TRUE(r.click("Fixed \U0001F512"));
  EXPECT_TRUE(t.layers[1].on);
  EXPECT_TRUE(r.actions.empty());
  ASSERT_TRUE(r.click("Draft marks"));
  EXPECT_FALSE(t.layers[0].on);
  ASSERT_EQ(r.actions.size(), 1u);
  EXPECT_TRUE(std::holds_alternative<act::RebuildDisplay>(r.actions[0]));

  r.actions.clear();
  r.pane = Pane::Articles;
  r.frames();
  EXPECT_TRUE(r.gui.shows("3 part(s), starts on page 1"));
  EXPECT_FALSE(r.selected("Story"));
  ASSERT_TRUE(r.click("Story"));
  ASSERT_EQ(r.actions.size(), 1u);
  const auto read = std::get<act::ReadArticle>(r.actions[0]);
  EXPECT_EQ(read.article, 0u);
  EXPECT_EQ(read.bead, 0u);
  t.reading = tab::ArticleReading{0, 2};
  r.frames();
  EXPECT_TRUE(r.selected("Story"));
}

TEST(ListPanes, AttachmentsOfferToOpenAndSaveEachFile) {
  fakes::AppHarness h;
  h.app.tabs.emplace_back(*Document::from_bytes(fixture::page_document(2).bytes()), prefs::Prefs{});
  h.app.active = 0;
  tab::Tab& t = h.app.tabs[0];
  std::vector<std::uint8_t> notes(1536, 'n');
  auto bytes = quorsel_core::edit::apply(*t.doc, [&](quorsel_core::edit::Edit& e) {
    return quorsel_core::attachments::add_document_attachment(e, "notes.txt", notes);
  });
  ASSERT_TRUE(bytes);
  ASSERT_TRUE(t.apply_edit(std::move(*bytes)));
  PaneRig r;
  r.tab = &t;
  r.pane = Pane::Attachments;
  r.frames();
  EXPECT_TRUE(r.gui.shows("notes.txt"));
  EXPECT_TRUE(r.gui.find_prefix("1.5 KB"));
  ASSERT_TRUE(r.click("Save notes.txt\u2026"));
  ASSERT_TRUE(r.click("Open notes.txt"));
  ASSERT_EQ(r.actions.size(), 2u);
  EXPECT_EQ(std::get<act::SaveAttachment>(r.actions[0]).info.file_name, "notes.txt");
  EXPECT_EQ(std::get<act::OpenAttachment>(r.actions[1]).info.size, 1536);
  // The list is read once per version of the document.
  const auto* listed = r.state.list_cache.attachments.data();
  r.frames();
  EXPECT_EQ(r.state.list_cache.attachments.data(), listed);
}

}  // namespace
}  // namespace pane_tests
