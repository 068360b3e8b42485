#include "app/organize/pages/split_pages.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/shell/commands/ext.h"
#include "app/document/tabs/app.h"
#include "app/document/tabs/tab.h"
#include "fakes.h"
#include "headless_gui.h"
#include "pdf_fixture.h"
#include "app/shell/commands/rows.h"

namespace {

using namespace tirven;
namespace fixture = quorsel_core::testing;
namespace sp = tirven::split_pages;
using quorsel_core::document::Document;

struct SplitPagesRig : ::testing::Test {
  fakes::AppHarness h;
  tirven::testing::HeadlessGui gui;
  tab::Tab& open(std::vector<std::uint8_t> bytes) {
    auto doc = Document::from_bytes(std::move(bytes));
    EXPECT_TRUE(doc.has_value());
    auto& t = h.app.tabs.emplace_back(std::move(*doc), h.app.prefs);
    h.app.active = h.app.tabs.size() - 1;
    return t;
  }
  void frame() { gui.frame([&] { sp::frame(h.app); }); }
  std::optional<sp::SplitDialog>& dialog() { return ext::state<sp::SplitState>(h.app).dialog; }
};

TEST(SplitPagesText, PagesBecome) {
  sp::SplitDialog one;
  EXPECT_EQ(sp::pieces_per_page(one), 2u);
  EXPECT_EQ(sp::outcome_text(one, 1), "1 page(s) become 2 page(s).");
  sp::SplitDialog six;
  six.vertical = quorsel_core::docedit::split::even(2);
  six.horizontal = quorsel_core::docedit::split::even(1);
  six.keep_original = true;
  EXPECT_EQ(sp::pieces_per_page(six), 6u);
  EXPECT_EQ(sp::outcome_text(six, 10), "10 page(s) become 70 page(s).");
  sp::SplitDialog none;
  none.vertical.clear();
  EXPECT_EQ(sp::pieces_per_page(none), 1u);
}

TEST_F(SplitPagesRig, OkSplitsAsOneUndoableStep) {
  open(fixture::page_document(3).bytes());
  ASSERT_TRUE(ext::run_row(sp::module_rows(), h.app, "organize.split_page"));
  ASSERT_TRUE(dialog().has_value());
  dialog()->scope = document_edit::Scope::AllPages;
  const auto undo = h.app.active_tab()->undo_list.size();
  h.app.ext_ok = true;
  frame();
  EXPECT_FALSE(dialog().has_value());
  EXPECT_EQ(h.app.status.text.value_or(""), "Split 3 page(s)");
  EXPECT_EQ(h.app.active_tab()->doc->page_count(), 6u);
  EXPECT_EQ(h.app.active_tab()->undo_list.size(), undo + 1);
}

// The permission is read again at OK: a document that forbids changing pages gets no step.
TEST_F(SplitPagesRig, WithoutPageAssemblyNothingChanges) {
  open(fixture::qpdf_transform(fixture::page_document(2).bytes(),
                               {"--encrypt", "", "owner", "256", "--modify=none", "--"}));
  sp::SplitDialog d;
  const auto undo = h.app.active_tab()->undo_list.size();
  const std::vector<std::size_t> pages{0};
  EXPECT_FALSE(sp::apply(h.app, d, pages));
  EXPECT_NE(h.app.dialogs.error.value_or("").find("The pages could not be split: "), std::string::npos);
  EXPECT_EQ(h.app.active_tab()->undo_list.size(), undo);
  EXPECT_EQ(h.app.active_tab()->doc->page_count(), 2u);
}

// A right-to-left document numbers the right piece first.
TEST_F(SplitPagesRig, RightToLeftFromTheViewerPreferences) {
  auto f = fixture::page_document(1);
  fixture::catalog_of(f).set("ViewerPreferences",
                             quorsel_core::obj::Dict().with("Direction", quorsel_core::obj::Object::name("R2L")));
  open(f.bytes());
  ASSERT_TRUE(ext::run_row(sp::module_rows(), h.app, "organize.split_page"));
  ASSERT_TRUE(dialog().has_value());
  EXPECT_TRUE(dialog()->right_to_left);
  const auto cells = quorsel_core::docedit::split::cells(sp::options_of(*dialog()));
  ASSERT_EQ(cells.size(), 2u);
  EXPECT_DOUBLE_EQ(cells[0][0], 0.5);
  open(fixture::page_document(1).bytes());
  ASSERT_TRUE(ext::run_row(sp::module_rows(), h.app, "organize.split_page"));
  EXPECT_FALSE(dialog()->right_to_left);
}

TEST_F(SplitPagesRig, AnotherTabClosesTheWindow) {
  open(fixture::page_document(1).bytes());
  ASSERT_TRUE(ext::run_row(sp::module_rows(), h.app, "organize.split_page"));
  open(fixture::page_document(2).bytes());
  frame();
  EXPECT_FALSE(dialog().has_value());
}

}  // namespace
