#include "app/edit/structure/bookmark_edit.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "app/document/tabs/app.h"
#include "app/document/tabs/tab.h"
#include "core/document/crypt.h"
#include "core/document/document.h"
#include "core/structure/outline.h"
#include "core/write/edit.h"
#include "core/write/save.h"
#include "fakes.h"
#include "pdf_fixture.h"

namespace {

using namespace tirven;
using bookmark_edit::BookmarkOp;
using bookmark_edit::OpInputs;
using bookmark_edit::Path;
using quorsel_core::document::Document;
using quorsel_core::navedit::Bookmark;
using quorsel_core::navedit::Target;
using OpKind = BookmarkOp::Kind;
namespace fixture = quorsel_core::testing;
namespace navedit = quorsel_core::navedit;
namespace outline = quorsel_core::outline;

// The tree as "title(children) sibling", with "+" after an open item that has children.
std::string shape(const std::vector<Bookmark>& list) {
  std::string out;
  for (const auto& b : list) {
    if (!out.empty()) out += ' ';
    out += b.title;
    if (!b.children.empty()) out += (b.open ? "+(" : "(") + shape(b.children) + ")";
  }
  return out;
}

std::vector<Bookmark> sample() {
  Bookmark a = Bookmark::create("A", {});
  a.children = {Bookmark::create("A1", {}), Bookmark::create("A2", {})};
  a.open = false;
  return {a, Bookmark::create("B", {}), Bookmark::create("C", {})};
}

const Target kCurrentView{Target::Page{1, 10.0, 700.0, 1.0}};

TEST(BookmarkEdit, TreeOperationTable) {
  const std::string long119(119, 'x');
  const std::string long120(120, 'y');
  struct Row {
    BookmarkOp op;
    std::optional<Path> selected;
    std::optional<std::string> text;
    std::string tree;
    std::optional<Path> selection;
  };
  const std::vector<Row> rows{
      {{OpKind::Add, {}, {}}, {}, {}, "A(A1 A2) B C Untitled", Path{3}},
      {{OpKind::Add, {}, {}}, Path{0, 0}, long119, "A(A1 " + long119 + " A2) B C", Path{0, 1}},
      {{OpKind::Add, {}, {}}, Path{2}, long120, "A(A1 A2) B C Untitled", Path{3}},
      {{OpKind::Add, {}, {}}, Path{9}, std::string(" \n\t"), "A(A1 A2) B C Untitled", Path{3}},
      {{OpKind::Add, {}, {}}, {}, std::string("two\nlines"), "A(A1 A2) B C two lines", Path{3}},
      {{OpKind::Delete, {0}, {}}, Path{0}, {}, "B C", std::nullopt},
      {{OpKind::Delete, {0, 1}, {}}, {}, {}, "A(A1) B C", std::nullopt},
      {{OpKind::Rename, {1}, "Bee"}, {}, {}, "A(A1 A2) Bee C", Path{1}},
      {{OpKind::MoveUp, {0}, {}}, {}, {}, "A(A1 A2) B C", Path{0}},
      {{OpKind::MoveUp, {2}, {}}, {}, {}, "A(A1 A2) C B", Path{1}},
      {{OpKind::MoveDown, {2}, {}}, {}, {}, "A(A1 A2) B C", Path{2}},
      {{OpKind::MoveDown, {0, 0}, {}}, {}, {}, "A(A2 A1) B C", Path{0, 1}},
      {{OpKind::Indent, {0}, {}}, {}, {}, "A(A1 A2) B C", Path{0}},
      {{OpKind::Indent, {0, 1}, {}}, {}, {}, "A(A1+(A2)) B C", Path{0, 0, 0}},
      {{OpKind::Indent, {1}, {}}, {}, {}, "A+(A1 A2 B) C", Path{0, 2}},
      {{OpKind::Outdent, {1}, {}}, {}, {}, "A(A1 A2) B C", Path{1}},
      {{OpKind::Outdent, {0, 0}, {}}, {}, {}, "A(A2) A1 B C", Path{1}},
      {{OpKind::Outdent, {0, 1}, {}}, {}, {}, "A(A1) A2 B C", Path{1}},
      {{OpKind::SetDestination, {2}, {}}, {}, {}, "A(A1 A2) B C", Path{2}},
      {{OpKind::Rename, {5}, "x"}, Path{1}, {}, "A(A1 A2) B C", std::nullopt},
      {{OpKind::Indent, {0, 7}, {}}, {}, {}, "A(A1 A2) B C", std::nullopt},
      {{OpKind::Delete, {}, {}}, {}, {}, "A(A1 A2) B C", std::nullopt},
  };
  for (std::size_t i = 0; i < rows.size(); ++i) {
    auto tree = sample();
    const auto sel = bookmark_edit::apply_op(tree, rows[i].op, rows[i].selected, OpInputs{rows[i].text, kCurrentView});
    EXPECT_EQ(shape(tree), rows[i].tree) << "row " << i;
    EXPECT_EQ(sel, rows[i].selection) << "row " << i;
  }
  // Add and Set destination take the current view.
  auto tree = sample();
  bookmark_edit::apply_op(tree, {OpKind::SetDestination, {2}, {}}, {}, OpInputs{{}, kCurrentView});
  EXPECT_EQ(tree[2].target, kCurrentView);
  bookmark_edit::apply_op(tree, {OpKind::Add, {}, {}}, {}, OpInputs{{}, kCurrentView});
  EXPECT_EQ(tree.back().target, kCurrentView);
}

tab::Tab outlined_tab(std::size_t pages = 3) {
  auto doc = fixture::open_document(fixture::page_document(pages));
  EXPECT_TRUE(doc);
  auto bytes = quorsel_core::edit::apply(*doc, [](quorsel_core::edit::Edit& e) {
    return navedit::write_bookmarks(e, sample());
  });
  EXPECT_TRUE(bytes);
  auto d = Document::from_bytes(std::move(*bytes));
  EXPECT_TRUE(d);
  return tab::Tab(std::move(*d), prefs::Prefs{});
}

std::string tab_shape(const tab::Tab& t) { return shape(navedit::bookmarks(outline::outline(*t.doc))); }

TEST(BookmarkEdit, EachChangeIsOneUndoableEdit) {
  tab::Tab t = outlined_tab();
  bookmark_edit::PaneState state;
  state.selected = Path{1};
  state.tab = t.id;
  auto out = bookmark_edit::change_bookmarks(t, {OpKind::Add, {}, {}}, state, OpInputs{std::string("Scope"), kCurrentView});
  EXPECT_EQ(out.error, std::nullopt);
  EXPECT_EQ(out.status, "Bookmarks updated");
  EXPECT_EQ(tab_shape(t), "A(A1 A2) B Scope C");
  EXPECT_EQ(t.undo_list.size(), 1u);
  EXPECT_EQ(state.selected, (Path{2}));
  EXPECT_EQ(state.rename, (bookmark_edit::RenameState{{2}, "Scope"}));
  const auto items = outline::outline(*t.doc);
  ASSERT_TRUE(items[2].dest);
  EXPECT_EQ(items[2].dest->page, 1u);

  // A move on the edge still writes the tree; other kinds end the rename.
  out = bookmark_edit::change_bookmarks(t, {OpKind::MoveUp, {0}, {}}, state, OpInputs{});
  EXPECT_EQ(out.status, "Bookmarks updated");
  EXPECT_EQ(t.undo_list.size(), 2u);
  EXPECT_EQ(state.selected, (Path{0}));
  EXPECT_FALSE(state.rename);

  // The tab's shared outline, which the pane draws, follows every version.
  ASSERT_TRUE(t.outline);
  EXPECT_EQ(shape(navedit::bookmarks(*t.outline)), "A(A1 A2) B Scope C");
  t.undo();
  t.undo();
  EXPECT_EQ(tab_shape(t), "A(A1 A2) B C");
  EXPECT_EQ(shape(navedit::bookmarks(*t.outline)), "A(A1 A2) B C");
}

TEST(BookmarkEdit, ASelectionActsOnlyInTheTabItWasMadeIn) {
  tab::Tab first = outlined_tab();
  tab::Tab second = outlined_tab();
  bookmark_edit::PaneState state;
  state.selected = Path{0};
  state.rename = bookmark_edit::RenameState{{0}, "Typed in the first"};
  state.tab = first.id;
  // In the second document the first's selection names nothing: Add goes to the end.
  auto out = bookmark_edit::change_bookmarks(second, {OpKind::Add, {}, {}}, state, OpInputs{{}, kCurrentView});
  EXPECT_EQ(out.status, "Bookmarks updated");
  EXPECT_EQ(tab_shape(second), "A(A1 A2) B C Untitled");
  EXPECT_EQ(state.tab, second.id);
  EXPECT_EQ(state.selected, (Path{3}));
  EXPECT_EQ(state.rename, (bookmark_edit::RenameState{{3}, "Untitled"}));
  EXPECT_EQ(tab_shape(first), "A(A1 A2) B C");
  EXPECT_FALSE(state.selected_in(first.id));
  EXPECT_EQ(state.rename_in(first.id), nullptr);
}

TEST(BookmarkEdit, FailuresChangeNothing) {
  // A destination beyond the document cannot be written.
  tab::Tab t = outlined_tab();
  const auto before = fakes::bytes_of(t);
  bookmark_edit::PaneState state;
  state.selected = Path{1};
  auto out = bookmark_edit::change_bookmarks(t, {OpKind::SetDestination, {0}, {}}, state,
                                             OpInputs{{}, Target{Target::Page{9, {}, {}, {}}}});
  EXPECT_EQ(out.error, "The bookmarks could not be changed: " + quorsel_core::Error::no_such_page(9).message());
  EXPECT_FALSE(out.status);
  EXPECT_EQ(fakes::bytes_of(t), before);
  EXPECT_EQ(state.selected, (Path{1}));
  EXPECT_TRUE(t.undo_list.empty());

  // A document that refuses changes.
  const auto p = static_cast<std::int32_t>(0xFFFFFFC4u);  // modify, copy and annotate cleared
  const auto locked = quorsel_core::save::protect(*t.doc, quorsel_core::crypt::bytes_view(""),
                                                  quorsel_core::crypt::bytes_view("owner"), p);
  ASSERT_TRUE(locked);
  auto doc = Document::from_bytes(*locked);
  ASSERT_TRUE(doc);
  fakes::AppHarness h;
  h.app.tabs.push_back(tab::Tab(std::move(*doc), prefs::Prefs{}));
  h.app.active = 0;
  h.app.nav_pane = 0;
  bookmark_edit::run(h.app, {OpKind::Delete, {0}, {}}, state);
  EXPECT_EQ(h.app.dialogs.error, "This document does not allow changes to its bookmarks.");
  EXPECT_EQ(*h.app.tabs[0].doc->data(), *locked);
  EXPECT_EQ(h.app.nav_pane, 0);
  EXPECT_EQ(state.selected, (Path{1}));
}

TEST(BookmarkEdit, RunShowsTheBookmarksPane) {
  fakes::AppHarness h;
  h.app.tabs.push_back(outlined_tab());
  h.app.active = 0;
  h.app.prefs.show_nav_pane = false;
  bookmark_edit::PaneState state;
  bookmark_edit::run(h.app, {OpKind::Indent, {1}, {}}, state);
  EXPECT_FALSE(h.app.dialogs.error);
  EXPECT_EQ(h.app.nav_pane, 1);
  EXPECT_TRUE(h.app.prefs.show_nav_pane);
  EXPECT_EQ(h.app.status.text, "Bookmarks updated");
  EXPECT_EQ(tab_shape(h.app.tabs[0]), "A+(A1 A2 B) C");
  EXPECT_EQ(state.selected, (Path{0, 2}));
  EXPECT_EQ(quorsel_core::testing::qpdf_check(fakes::bytes_of(h.app.tabs[0])), 0);

  // Without a tab nothing happens.
  fakes::AppHarness empty;
  bookmark_edit::run(empty.app, {OpKind::Add, {}, {}}, state);
  EXPECT_FALSE(empty.app.status.text);
}

}  // namespace
