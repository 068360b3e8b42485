// The article box tool, the Articles window and the Article Properties window over generated
// Letter pages laid out at scale 1, one above the other (page i's top at y = 800·i).

#include <imgui.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/shell/commands/ext.h"
#include "app/document/tabs/app.h"
#include "app/document/tabs/tab.h"
#include "app/edit/structure/article_threads.h"
#include "app/edit/structure/document_edit.h"
#include "app/shell/commands/rows.h"
#include "certified.h"
#include "core/structure/articles.h"
#include "core/write/edit.h"
#include "fakes.h"
#include "headless_gui.h"
#include "pdf_fixture.h"

namespace articles_ui_tests {

using namespace tirven;
namespace fixture = quorsel_core::testing;
namespace au = tirven::article_threads;
using au::Article;
using au::Bead;
using geom::Vec2;

// A bead given in screen points of page `page` (x right, y down from the page's top).
Bead screen_bead(std::size_t page, float x0, float y0, float x1, float y1) {
  return Bead{page, {x0, 792.0 - y1, x1, 792.0 - y0}};
}

Article art(std::string title, std::vector<Bead> beads) {
  Article a;
  a.title = std::move(title);
  a.beads = std::move(beads);
  return a;
}

// Articles 1 to 3 on pages 0 and 1, boxes well apart.
std::vector<Article> three_articles() {
  return {art("One", {screen_bead(0, 50, 50, 250, 150), screen_bead(0, 50, 300, 250, 400), screen_bead(1, 50, 50, 250, 150)}),
          art("Two", {screen_bead(0, 350, 50, 550, 150)}),
          art("Three", {screen_bead(1, 350, 300, 550, 400), screen_bead(1, 350, 500, 550, 600)})};
}

struct ArticlesRig {
  tirven::testing::HeadlessGui gui;
  fakes::AppHarness h;
  std::vector<geom::PageXf> pages;
  geom::Rect view{0, 0, 700, 1700};

  explicit ArticlesRig(const std::vector<Article>& seed = {}, bool locked = false) {
    fixture::PdfFixture f = fixture::page_document(2);
    if (locked) fakes::certify(f, 1);
    auto doc = quorsel_core::document::Document::from_bytes(f.bytes());
    EXPECT_TRUE(doc.has_value());
    if (!seed.empty()) {
      auto bytes = quorsel_core::edit::apply(
          *doc, [&](quorsel_core::edit::Edit& e) { return quorsel_core::articles::write_articles(e, seed); });
      EXPECT_TRUE(bytes.has_value());
      doc = quorsel_core::document::Document::from_bytes(*bytes);
      EXPECT_TRUE(doc.has_value());
    }
    h.app.tabs.emplace_back(std::move(*doc), h.app.prefs);
    h.app.tabs.back().id = 4;
    for (std::size_t i = 0; i < 2; ++i) {
      geom::PageXf xf;
      xf.page = i;
      xf.rect = {0, 800.0f * static_cast<float>(i), 612, 800.0f * static_cast<float>(i) + 792};
      xf.to_device = geom::to_device(*tab().doc, i);
      xf.width = 612;
      xf.height = 792;
      pages.push_back(xf);
    }
    h.app.doc_area = view;
    h.app.visible_pages = pages;
  }
  app::QuorselApp& app() { return h.app; }
  tab::Tab& tab() { return *h.app.active_tab(); }
  au::ArticlesState& st() { return ext::state<au::ArticlesState>(h.app); }
  au::ArticleBoxTool& tool() { return *st().box_tool; }
  const std::vector<Article>& list() { return tab().articles; }
  std::string status() { return h.app.status.text.value_or(""); }
  std::string error() { return h.app.dialogs.error.value_or(""); }

  au::ToolOutput step(const au::ToolInput& in) { return au::tool_step(h.app, st(), view, pages, in); }
  au::ToolOutput pointer(Vec2 p, bool pressed, bool down, bool released) {
    au::ToolInput in;
    in.pointer = p;
    in.pressed = pressed;
    in.down = down;
    in.released = released;
    return step(in);
  }
  void press(Vec2 p) { pointer(p, true, true, false); }
  au::ToolOutput move(Vec2 p) { return pointer(p, false, true, false); }
  void release(Vec2 p) { pointer(p, false, false, true); }
  void drag(Vec2 a, Vec2 b) {
    press(a);
    move(b);
    release(b);
  }
  void click(Vec2 p) {
    press(p);
    release(p);
  }
  void keys(bool enter, bool escape, bool remove, bool text_focus = false) {
    au::ToolInput in;
    in.enter = enter;
    in.escape = escape;
    in.remove = remove;
    in.text_focus = text_focus;
    step(in);
  }
  void enter(bool text_focus = false) { keys(true, false, false, text_focus); }
  void escape() { keys(false, true, false); }
  void remove(bool text_focus = false) { keys(false, false, true, text_focus); }
  void frame() {
    gui.frame([&] { au::frame(h.app); });
  }
  // Selects box `box` of article `a` in the tool by its label tab.
  void select(std::size_t a, std::size_t box) {
    const Bead& b = list()[a].beads[box];
    const float top = 800.0f * static_cast<float>(b.page) + static_cast<float>(792.0 - b.rect[3]);
    click({static_cast<float>(b.rect[0]) + 5, top + 5});
  }
};

TEST(ArticlesUi, ThreeBoxesOnTwoPagesBecomeOneArticleInDrawingOrder) {
  ArticlesRig r;
  ASSERT_TRUE(ext::run_row(au::module_rows(), r.app(), "articles.add_box"));
  r.drag({100, 100}, {300, 200});
  r.drag({100, 400}, {300, 500});
  r.drag({100, 900}, {300, 1000});  // page 2
  ASSERT_EQ(r.tool().pending.size(), 3u);
  EXPECT_EQ(r.tool().pending[0], screen_bead(0, 100, 100, 300, 200));
  EXPECT_EQ(r.tool().pending[2], screen_bead(1, 100, 100, 300, 200));
  r.enter();
  ASSERT_TRUE(r.st().properties_window.has_value());
  EXPECT_EQ(r.st().properties_window->title, "Article 1");
  EXPECT_TRUE(r.tool().pending.empty());
  r.st().properties_window->author = "  Ann ";
  au::props_ok(r.app(), r.st());
  EXPECT_EQ(r.status(), "Article \u201cArticle 1\u201d saved with 3 box(es)") << r.error();
  EXPECT_FALSE(r.st().properties_window.has_value());
  ASSERT_EQ(r.list().size(), 1u);
  EXPECT_EQ(r.list()[0].author, "Ann");
  EXPECT_EQ(r.list()[0].subject, std::nullopt);
  EXPECT_EQ(r.list()[0].beads,
            (std::vector<Bead>{screen_bead(0, 100, 100, 300, 200), screen_bead(0, 100, 400, 300, 500),
                               screen_bead(1, 100, 100, 300, 200)}));
}

TEST(ArticlesUi, LabelsAndDefaultTitles) {
  const std::vector<Article> two = {art("A", {Bead{}, Bead{}, Bead{}}), art("B", {})};
  struct Case {
    std::optional<au::AddTo> mode;
    std::vector<std::string> labels;
  };
  const Case cases[] = {
      {std::nullopt, {"3-1", "3-2"}},
      {au::AddTo{*au::choose(two, 0), 1}, {"1-3", "1-4"}},       // after the box labelled 1-2
      {au::AddTo{*au::choose(two, 1), std::nullopt}, {"2-1", "2-2"}},  // an article without boxes
  };
  for (const auto& c : cases) {
    au::ArticleBoxTool tool;
    tool.mode = c.mode;
    tool.pending.resize(2);
    for (std::size_t i = 0; i < 2; ++i) EXPECT_EQ(au::pending_label(tool, two, i), c.labels[i]);
  }
  EXPECT_EQ(au::new_props(1, {art("Article 2", {Bead{}})}, 1, {}).title, "Article 3");
  const auto edit = au::new_props(1, two, 1, {});
  EXPECT_EQ(edit.title, "B");
  ASSERT_TRUE(edit.target.has_value());
  EXPECT_EQ(edit.target->index, 1u);
}

TEST(ArticlesUi, ExistingBoxesAreDrawnWithTheirLabels) {
  ArticlesRig r(three_articles());
  ASSERT_TRUE(ext::run_row(au::module_rows(), r.app(), "articles.add_box"));
  r.select(2, 1);
  const auto out = r.move({0, 0});
  std::vector<std::string> labels;
  for (const auto& b : out.boxes) labels.push_back(b.label + (b.look == au::ToolBox::Look::Selected ? "*" : ""));
  EXPECT_EQ(labels, (std::vector<std::string>{"1-1", "1-2", "2-1", "1-3", "3-1", "3-2*"}));
}

TEST(ArticlesUi, WherePressStartsDecidesTheDrag) {
  struct Case {
    Vec2 press;
    au::DragKind kind;
    int corner;
  };
  // Article Two's box is selected: (350, 50)-(550, 150) on the first page.
  const Case cases[] = {
      {{355, 55}, au::DragKind::Resize, 0},  {{545, 56}, au::DragKind::Resize, 1},
      {{550, 150}, au::DragKind::Resize, 2}, {{352, 146}, au::DragKind::Resize, 3},
      {{450, 100}, au::DragKind::Move, 0},   {{100, 100}, au::DragKind::Draw, 0},  // another article's box
      {{450, 250}, au::DragKind::Draw, 0},
  };
  for (const auto& c : cases) {
    ArticlesRig r(three_articles());
    ASSERT_TRUE(ext::run_row(au::module_rows(), r.app(), "articles.add_box"));
    r.select(1, 0);
    ASSERT_TRUE(r.tool().selection.has_value());
    r.press(c.press);
    ASSERT_TRUE(r.tool().drag.has_value());
    EXPECT_EQ(r.tool().drag->kind, c.kind) << c.press.x << "," << c.press.y;
    if (c.kind == au::DragKind::Resize) {
      EXPECT_EQ(r.tool().drag->corner, c.corner);
    }
  }
}

TEST(ArticlesUi, ClicksSelectByLabelOnly) {
  ArticlesRig r(three_articles());
  ASSERT_TRUE(ext::run_row(au::module_rows(), r.app(), "articles.add_box"));
  r.click({360, 60});  // the label of 2-1
  ASSERT_TRUE(r.tool().selection.has_value());
  EXPECT_EQ(r.tool().selection->article.index, 1u);
  EXPECT_EQ(r.tool().selection->box, 0u);
  r.click({500, 130});  // inside the box, below its label
  EXPECT_FALSE(r.tool().selection.has_value());
  r.press({650, 100});  // beside the pages: no drag at all
  EXPECT_FALSE(r.tool().drag.has_value());
}

TEST(ArticlesUi, MovesAndResizesSaveClippedToThePage) {
  ArticlesRig r(three_articles());
  ASSERT_TRUE(ext::run_row(au::module_rows(), r.app(), "articles.add_box"));
  r.select(1, 0);
  r.drag({450, 100}, {550, 110});  // 100 right: the right edge would be at 650
  EXPECT_EQ(r.status(), "Article box moved") << r.error();
  EXPECT_EQ(r.list()[1].beads[0], screen_bead(0, 450, 60, 612, 160));
  // The selection follows its own save: the corner drag works at once.
  r.drag({612, 160}, {600, 200});
  EXPECT_EQ(r.status(), "Article box resized") << r.error();
  EXPECT_EQ(r.list()[1].beads[0], screen_bead(0, 450, 60, 600, 200));
  // Too small: nothing changes.
  r.drag({100, 700}, {104, 760});
  EXPECT_TRUE(r.tool().pending.empty());
}

TEST(ArticlesUi, BoxesAddedAfterASelectedBoxGoBeforeTheNextOne) {
  ArticlesRig r(three_articles());
  ASSERT_TRUE(ext::run_row(au::module_rows(), r.app(), "articles.add_box"));
  r.select(0, 1);  // 1-2
  au::add_after_selected(r.app(), r.st());
  r.drag({300, 500}, {400, 600});
  r.drag({300, 620}, {400, 700});
  const auto out = r.move({0, 0});
  std::vector<std::string> pending;
  for (const auto& b : out.boxes)
    if (b.look == au::ToolBox::Look::Pending) pending.push_back(b.label);
  EXPECT_EQ(pending, (std::vector<std::string>{"1-3", "1-4"}));
  r.enter();
  EXPECT_EQ(r.status(), "Boxes added to \u201cOne\u201d") << r.error();
  const auto before = three_articles()[0].beads;
  EXPECT_EQ(r.list()[0].beads, (std::vector<Bead>{before[0], before[1], screen_bead(0, 300, 500, 400, 600),
                                                  screen_bead(0, 300, 620, 400, 700), before[2]}));
  EXPECT_FALSE(r.tool().mode.has_value());
}

TEST(ArticlesUi, KeysOfTheTool) {
  ArticlesRig r(three_articles());
  ASSERT_TRUE(ext::run_row(au::module_rows(), r.app(), "articles.add_box"));
  r.drag({300, 500}, {400, 600});
  r.enter(true);  // typing in a field
  EXPECT_FALSE(r.st().properties_window.has_value());
  r.escape();
  ASSERT_TRUE(r.st().box_tool.has_value());
  EXPECT_TRUE(r.tool().pending.empty());
  r.drag({300, 500}, {400, 600});
  r.enter();
  ASSERT_TRUE(r.st().properties_window.has_value());
  r.escape();  // the properties window is open
  EXPECT_TRUE(r.st().box_tool.has_value());
  r.st().properties_window.reset();
  r.select(1, 0);
  r.remove(true);
  EXPECT_EQ(r.list().size(), 3u);
  r.remove();
  EXPECT_EQ(r.status(), "Article box deleted") << r.error();
  EXPECT_EQ(r.list().size(), 2u);  // Two had one box
  EXPECT_FALSE(r.tool().selection.has_value());
  r.escape();
  EXPECT_FALSE(r.st().box_tool.has_value());
}

TEST(ArticlesUi, CombineKeepsTheSelectedArticle) {
  struct Case {
    std::size_t into, from, selected_after;
    std::vector<std::string> titles;
  };
  const Case cases[] = {{0, 2, 0, {"One", "Two"}}, {2, 0, 1, {"Two", "Three"}}};
  for (const auto& c : cases) {
    ArticlesRig r(three_articles());
    ASSERT_TRUE(ext::run_row(au::module_rows(), r.app(), "articles.manage"));
    r.st().articles_window->selection = au::choose(r.list(), c.into);
    r.st().articles_window->combine_target = au::choose(r.list(), c.from);
    au::combine_selected(r.app(), r.st());
    const auto old = three_articles();
    EXPECT_EQ(r.status(), "Articles combined into \u201c" + old[c.into].title + "\u201d") << r.error();
    std::vector<std::string> titles;
    for (const auto& a : r.list()) titles.push_back(a.title);
    EXPECT_EQ(titles, c.titles);
    auto beads = old[c.into].beads;
    beads.insert(beads.end(), old[c.from].beads.begin(), old[c.from].beads.end());
    EXPECT_EQ(r.list()[c.selected_after].beads, beads);
    ASSERT_TRUE(r.st().articles_window->selection.has_value());
    EXPECT_EQ(r.st().articles_window->selection->index, c.selected_after);
    EXPECT_FALSE(r.st().articles_window->combine_target.has_value());
  }
}

TEST(ArticlesUi, RenameTrimsAndIgnoresBlankTitles) {
  struct Case {
    std::string typed, title, status;
  };
  const Case cases[] = {{"   ", "Two", ""}, {"  Second  ", "Second", "Article renamed"}};
  for (const auto& c : cases) {
    ArticlesRig r(three_articles());
    ASSERT_TRUE(ext::run_row(au::module_rows(), r.app(), "articles.manage"));
    r.st().articles_window->selection = au::choose(r.list(), 1);
    au::start_rename(r.app(), r.st());
    ASSERT_TRUE(r.st().articles_window->rename.has_value());
    EXPECT_EQ(r.st().articles_window->rename->second, "Two");
    r.st().articles_window->rename->second = c.typed;
    au::finish_rename(r.app(), r.st());
    EXPECT_EQ(r.list()[1].title, c.title);
    EXPECT_EQ(r.status(), c.status) << r.error();
    EXPECT_FALSE(r.st().articles_window->rename.has_value());
  }
}

TEST(ArticlesUi, WindowActionsOnTheSelection) {
  ArticlesRig r(three_articles());
  ASSERT_TRUE(ext::run_row(au::module_rows(), r.app(), "articles.manage"));
  r.st().articles_window->selection = au::choose(r.list(), 2);
  au::read_selected(r.app(), r.st());
  ASSERT_TRUE(r.tab().reading.has_value());
  EXPECT_EQ(*r.tab().reading, (tab::ArticleReading{2, 0}));
  // Properties: texts trimmed, blank ones absent, boxes kept.
  au::props_selected(r.app(), r.st());
  ASSERT_TRUE(r.st().properties_window.has_value());
  EXPECT_EQ(r.st().properties_window->title, "Three");
  r.st().properties_window->title = " Third ";
  r.st().properties_window->subject = "Tigers";
  r.st().properties_window->keywords = "   ";
  au::props_ok(r.app(), r.st());
  EXPECT_EQ(r.status(), "Article properties saved") << r.error();
  EXPECT_FALSE(r.st().properties_window.has_value());
  EXPECT_EQ(r.list()[2].title, "Third");
  EXPECT_EQ(r.list()[2].subject, "Tigers");
  EXPECT_EQ(r.list()[2].keywords, std::nullopt);
  EXPECT_EQ(r.list()[2].beads, three_articles()[2].beads);
  // Add Boxes continues the article after its last box.
  au::add_boxes_selected(r.app(), r.st());
  ASSERT_TRUE(r.st().box_tool.has_value());
  r.drag({100, 1200}, {200, 1300});
  r.enter();
  EXPECT_EQ(r.status(), "Boxes added to \u201cThird\u201d") << r.error();
  ASSERT_EQ(r.list()[2].beads.size(), 3u);
  EXPECT_EQ(r.list()[2].beads[2], screen_bead(1, 100, 400, 200, 500));
  // The window's selection followed the change, so Delete still works.
  au::delete_selected(r.app(), r.st());
  EXPECT_EQ(r.status(), "Article \u201cThird\u201d deleted") << r.error();
  EXPECT_EQ(r.list().size(), 2u);
  EXPECT_FALSE(r.st().articles_window->selection.has_value());
}

// An index kept from before a change of the list acts on nothing, whatever stands there now.
TEST(ArticlesUi, ActionsOnAChangedArticleOnlySaySo) {
  using Act = void (*)(app::QuorselApp&, au::ArticlesState&);
  const Act window_acts[] = {au::delete_selected, au::props_selected, au::add_boxes_selected, au::start_rename,
                             au::combine_selected};
  const Act tool_acts[] = {au::delete_box, au::delete_article, au::add_after_selected, au::open_props_for_selected};
  // Article One loses its first box, or goes (index 0 then names Two).
  using Change = std::vector<Article> (*)(std::vector<Article>);
  const Change changes[] = {+[](std::vector<Article> l) { l[0].beads.erase(l[0].beads.begin()); return l; },
                            +[](std::vector<Article> l) { l.erase(l.begin()); return l; }};
  for (const auto& change : changes) {
    for (std::size_t k = 0; k < std::size(window_acts) + std::size(tool_acts); ++k) {
      ArticlesRig r(three_articles());
      ASSERT_TRUE(ext::run_row(au::module_rows(), r.app(), "articles.manage"));
      ASSERT_TRUE(ext::run_row(au::module_rows(), r.app(), "articles.add_box"));
      r.st().articles_window->selection = au::choose(r.list(), 0);
      r.st().articles_window->combine_target = au::choose(r.list(), 1);
      r.select(0, 0);
      ASSERT_TRUE(r.tool().selection.has_value());
      const auto changed = change(r.list());
      ASSERT_TRUE(au::save(r.app(), changed, "elsewhere"));
      r.st().properties_window.reset();
      if (k < std::size(window_acts))
        window_acts[k](r.app(), r.st());
      else
        tool_acts[k - std::size(window_acts)](r.app(), r.st());
      EXPECT_EQ(r.error(), au::kChanged) << k;
      EXPECT_EQ(r.status(), "elsewhere") << k;
      EXPECT_EQ(r.list(), changed) << k;
      EXPECT_FALSE(r.st().properties_window.has_value()) << k;
      EXPECT_FALSE(r.tool().mode.has_value()) << k;
      EXPECT_FALSE(r.st().articles_window->rename.has_value()) << k;
    }
  }
  // The properties window and the rename keep their article the same way.
  ArticlesRig r(three_articles());
  ASSERT_TRUE(ext::run_row(au::module_rows(), r.app(), "articles.manage"));
  r.st().properties_window = au::new_props(4, r.list(), 0, {});
  r.st().articles_window->rename = std::pair{*au::choose(r.list(), 0), std::string("New")};
  auto changed = r.list();
  changed.erase(changed.begin());
  ASSERT_TRUE(au::save(r.app(), changed, "elsewhere"));
  au::props_ok(r.app(), r.st());
  EXPECT_EQ(r.error(), au::kChanged);
  EXPECT_TRUE(r.st().properties_window.has_value());
  au::finish_rename(r.app(), r.st());
  EXPECT_EQ(r.list(), changed);
  // A drag on the kept box after an undo moves nothing either.
  ArticlesRig u(three_articles());
  ASSERT_TRUE(ext::run_row(au::module_rows(), u.app(), "articles.add_box"));
  u.select(1, 0);
  u.drag({450, 100}, {460, 110});
  ASSERT_EQ(u.status(), "Article box moved") << u.error();
  u.tab().undo();
  u.h.app.dialogs.error.reset();
  const auto restored = u.list();
  ASSERT_EQ(restored, three_articles());
  u.remove();
  EXPECT_EQ(u.error(), au::kChanged);
  EXPECT_EQ(u.list(), restored);
}

TEST(ArticlesUi, RefusedDocumentKeepsTheDialogAndItsBoxes) {
  ArticlesRig r({}, true);
  ASSERT_TRUE(ext::run_row(au::module_rows(), r.app(), "articles.add_box"));
  r.drag({100, 100}, {300, 200});
  r.enter();
  ASSERT_TRUE(r.st().properties_window.has_value());
  r.h.app.ext_ok = true;
  r.frame();
  EXPECT_EQ(r.error(), document_edit::kRefused);
  ASSERT_TRUE(r.st().properties_window.has_value());
  EXPECT_EQ(r.st().properties_window->boxes.size(), 1u);
  EXPECT_TRUE(r.list().empty());
}

TEST(ArticlesUi, WindowsDrawAndCloseWithAnotherTab) {
  ArticlesRig r(three_articles());
  ASSERT_TRUE(ext::run_row(au::module_rows(), r.app(), "articles.manage"));
  ASSERT_TRUE(ext::run_row(au::module_rows(), r.app(), "articles.add_box"));
  r.st().properties_window = au::new_props(4, r.list(), 3, {});
  r.frame();
  r.frame();
  EXPECT_TRUE(r.gui.shows("1. One"));
  EXPECT_TRUE(r.gui.shows("2 box(es), starts on page 2"));
  EXPECT_TRUE(r.gui.shows("Drag a box around each part of the article, in reading order."));
  EXPECT_TRUE(r.gui.shows("Title:"));
  auto other = quorsel_core::document::Document::from_bytes(fixture::page_document(1).bytes());
  ASSERT_TRUE(other.has_value());
  r.app().tabs.emplace_back(std::move(*other), r.app().prefs);
  r.app().tabs.back().id = 9;
  r.app().active = 1;
  r.frame();
  EXPECT_FALSE(r.st().box_tool || r.st().articles_window || r.st().properties_window);
  r.app().active = 0;
  r.frame();
  EXPECT_FALSE(r.st().box_tool || r.st().articles_window || r.st().properties_window);
  // An empty document says how to begin.
  ArticlesRig empty;
  ASSERT_TRUE(ext::run_row(au::module_rows(), empty.app(), "articles.manage"));
  empty.frame();
  empty.frame();
  EXPECT_TRUE(empty.gui.shows("This document has no articles. Use Add Article Box to define one."));
}

}  // namespace articles_ui_tests
