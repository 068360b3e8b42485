#include "app/shell/window/pane_actions.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/document/tabs/app.h"
#include "core/structure/navedit.h"
#include "core/structure/outline.h"
#include "fakes.h"

namespace {

using namespace tirven;
namespace fixture = quorsel_core::testing;
namespace fs = std::filesystem;
namespace act = panes::act;
using quorsel_core::document::Document;
using quorsel_core::obj::ObjRef;

struct Rig {
  fakes::AppHarness h;
  ObjRef square;
  Rig() {
    const auto plain = *Document::from_bytes(fixture::page_document(3).bytes());
    h.app.tabs.emplace_back(*Document::from_bytes(fakes::with_square(plain)), h.app.prefs, fs::path("/nowhere/p.pdf"));
    h.app.active = 0;
    square = *tab().annotations(0)->front().reference;
  }
  tab::Tab& tab() { return h.app.tabs.front(); }
  void run(std::vector<panes::PaneAction> list) {
    panes::handle_pane_actions(h.app, list);
    EXPECT_TRUE(list.empty());  // every action is consumed
  }
};

quorsel_core::action::ActionChain go_to_chain(std::size_t page) {
  quorsel_core::action::ActionChain chain;
  quorsel_core::dest::Destination d;
  d.page = page;
  chain.action.value = quorsel_core::action::Action::GoTo{d};
  return chain;
}

TEST(PaneActions, AListChangesTheApplicationInOrder) {
  Rig r;
  const std::uint64_t generation = r.tab().generation;
  r.run({act::RebuildDisplay{}, act::SelectAnnot{r.square, 0}, act::DeleteAnnot{r.square}, act::ShowHit{4},
         act::OpenSearch{}, act::GoTo{2, std::pair{10.0, 20.0}, 1.5f}});
  EXPECT_GT(r.tab().generation, generation);
  // The deletion of the annotation just selected ends the selection, as the context menu's
  // does.
  EXPECT_FALSE(r.tab().selected_annot);
  // The deletion is one undoable step and the annotation is gone.
  EXPECT_EQ(r.tab().undo_list.size(), 1u);
  EXPECT_TRUE(r.tab().annotations(0)->empty());
  EXPECT_FALSE(r.h.app.tool_state.message);
  EXPECT_EQ(r.h.app.find.current, 4u);  // no such hit: nothing is revealed
  EXPECT_TRUE(r.h.app.dialogs.show_search);
  // The last jump wins, and the scroll of the selection before it stays in the history.
  ASSERT_TRUE(r.tab().nav_target);
  EXPECT_EQ(r.tab().nav_target->page, 2u);
  EXPECT_EQ(r.tab().nav_target->position, (std::pair{10.0, 20.0}));
  EXPECT_EQ(r.tab().nav_target->zoom, 1.5f);
}

TEST(PaneActions, SelectingScrollsOnlyWhenTheAnnotationIsOffScreen) {
  Rig r;
  r.run({act::SelectAnnot{r.square, 0}});
  ASSERT_TRUE(r.tab().nav_target);
  EXPECT_EQ(r.tab().nav_target->page, 0u);
  EXPECT_EQ(r.tab().nav_target->position, (std::pair{0.0, 190.0}));

  // Laid out on screen with its centre inside the view: the selection alone.
  Rig on;
  geom::PageXf xf;
  xf.page = 0;
  xf.rect = {0, 0, 612, 792};
  on.h.app.visible_pages = {xf};
  on.h.app.doc_area = {0, 0, 1000, 1000};
  on.run({act::SelectAnnot{on.square, 0}});
  EXPECT_EQ(on.tab().selected_annot, (tab::AnnotSelection{0, on.square}));
  EXPECT_FALSE(on.tab().nav_target);
}

TEST(PaneActions, AStaleReferenceOnlySelects) {
  Rig r;
  const auto before = fakes::bytes_of(r.tab());
  const ObjRef stale{r.square.num + 500, 0};
  r.run({act::SelectAnnot{stale, 0}});
  EXPECT_EQ(r.tab().selected_annot, (tab::AnnotSelection{0, stale}));
  EXPECT_FALSE(r.tab().nav_target);
  EXPECT_EQ(fakes::bytes_of(r.tab()), before);
}

TEST(PaneActions, AChainRunsEveryFlattenedGoToInOrder) {
  Rig r;
  auto chain = go_to_chain(1);
  chain.next.push_back(go_to_chain(2));
  r.run({act::RunChain{chain}});
  ASSERT_TRUE(r.tab().nav_target);
  EXPECT_EQ(r.tab().nav_target->page, 2u);  // the Next entry ran after the first
}

TEST(PaneActions, BookmarkChangesAreWrittenAndVerificationOfAnAbsentFieldDoesNothing) {
  Rig r;
  r.run({act::ChangeBookmarks{{bookmark_edit::BookmarkOp::Kind::Add, {}, {}}}});
  const auto status = r.h.app.visible_status();
  const auto bytes = r.tab().bytes();
  r.run({act::AddVerification{"Sig1"}});
  const auto tree = quorsel_core::navedit::bookmarks(quorsel_core::outline::outline(*r.tab().doc));
  ASSERT_EQ(tree.size(), 1u);
  EXPECT_EQ(tree.front().title, "Untitled");
  EXPECT_EQ(panes::bookmark_state(r.h.app).selected, (std::optional<bookmark_edit::Path>{{0}}));
  ASSERT_TRUE(panes::bookmark_state(r.h.app).rename);
  EXPECT_EQ(r.h.app.nav_pane, 1);
  // The document has no field "Sig1": nothing is fetched, changed or said.
  EXPECT_TRUE(r.h.app.jobs.jobs.empty());
  EXPECT_EQ(r.h.app.visible_status(), status);
  EXPECT_EQ(r.tab().bytes(), bytes);
  EXPECT_FALSE(r.h.app.dialogs.error);
}

TEST(PaneActions, ActionsNeedingADocumentDoNothingWithoutOne) {
  fakes::AppHarness h;
  std::vector<panes::PaneAction> list{act::DeleteAnnot{{5, 0}}, act::RebuildDisplay{}, act::ShowHit{0},
                                      act::RunChain{go_to_chain(0)}, act::AddVerification{"x"}, act::OpenSearch{}};
  panes::handle_pane_actions(h.app, list);
  EXPECT_TRUE(list.empty());
  EXPECT_FALSE(h.app.find.current);
  EXPECT_FALSE(h.app.visible_status());
  EXPECT_TRUE(h.app.dialogs.show_search);  // the Search window needs no document
}

}  // namespace
