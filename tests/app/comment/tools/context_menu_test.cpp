#include "app/comment/tools/context_menu.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include <imgui.h>

#include "app/comment/tools/editors.h"
#include "app/document/tabs/app.h"
#include "app/shell/window/temp_memory.h"
#include "canvas_rig.h"
#include "fakes.h"
#include "headless_gui.h"

namespace {

using namespace tirven;
using tirven::testing::add_annot;
using tirven::testing::annot_dict;
using tirven::testing::HeadlessGui;
namespace obj = quorsel_core::obj;
namespace fixture = quorsel_core::testing;
using tirven::testing::kEscape;

const std::vector<std::string> kAllEntries{"Open Pop-up Note", "Reply", "Open File", "Save Embedded File to Disk\u2026",
                                           "Set Status", "Delete", "Properties\u2026"};

struct ContextMenu : ::testing::Test {
  fakes::AppHarness h;
  app::QuorselApp& app = h.app;
  HeadlessGui gui;
  std::function<void()> draw = [this] { editors::show(app); };
  obj::ObjRef note{0, 0};

  void frames(int n = 2) {
    for (int i = 0; i < n; ++i) gui.frame(draw);
  }
  tab::Tab& open(const fixture::PdfFixture& f, std::uint64_t id = 1) {
    app.tabs.push_back(tirven::testing::tab_from(f, id));
    app.active = app.tabs.size() - 1;
    return app.tabs.back();
  }
  // A page with a note, its pop-up, and a reply to the note with a pop-up of its own.
  fixture::PdfFixture note_with_reply(std::uint32_t flags = 28) {
    auto f = tirven::testing::blank_page();
    note = add_annot(f, annot_dict("Text", {100, 100, 120, 120}).with("F", obj::Object(flags)));
    const auto popup = add_annot(f, annot_dict("Popup", {120, 60, 260, 120}).with("Parent", obj::Object(note)));
    const auto reply = add_annot(f, annot_dict("Text", {100, 80, 120, 100})
                                        .with("IRT", obj::Object(note))
                                        .with("RT", obj::Object::name("R"))
                                        .with("F", obj::Object(30)));
    const auto reply_popup =
        add_annot(f, annot_dict("Popup", {120, 40, 260, 100}).with("Parent", obj::Object(reply)));
    auto d = *f.objects.at(note).as_dict();
    f.set(note, obj::Object(std::move(d).with("Popup", obj::Object(popup))));
    auto r = *f.objects.at(reply).as_dict();
    f.set(reply, obj::Object(std::move(r).with("Popup", obj::Object(reply_popup))));
    return f;
  }
  // Opens the menu on `ref` with the pointer at (300, 200), as the canvas does.
  void open_menu(obj::ObjRef ref, std::uint64_t tab = 1) {
    ImGui::GetIO().MousePos = {300, 200};
    app.tool_state.context_target = tools::AnnotTarget{ref, 0, tab};
    frames();
  }
  // The menu's entries from top to bottom.
  std::vector<std::string> entries() {
    std::vector<const app_a11y::Node*> shown;
    for (const auto& l : kAllEntries)
      if (const auto* n = gui.find(l)) shown.push_back(n);
    std::sort(shown.begin(), shown.end(), [](auto* a, auto* b) { return a->min.y < b->min.y; });
    std::vector<std::string> out;
    for (const auto* n : shown) out.push_back(n->label);
    return out;
  }
  std::size_t listed(tab::Tab& t) { return t.annotations(0)->size(); }
};

TEST_F(ContextMenu, ShowsTheFileEntriesOnlyForAnAnnotationWithAFile) {
  {
    SCOPED_TRACE("sticky note");
    open(note_with_reply());
    open_menu(note);
    EXPECT_EQ(entries(), (std::vector<std::string>{"Open Pop-up Note", "Reply", "Set Status", "Delete",
                                                   "Properties\u2026"}));
  }
  {
    SCOPED_TRACE("file attachment");
    app.tool_state.context_target.reset();
    frames();
    auto f = tirven::testing::blank_page();
    const std::string contents = "hello";
    const auto stream = f.add(obj::Object(obj::Stream::deflated(
        obj::Dict::typed("EmbeddedFile"),
        std::span(reinterpret_cast<const std::uint8_t*>(contents.data()), contents.size()))));
    auto spec = obj::Dict::typed("Filespec")
                    .with("F", obj::Object::string("notes.txt"))
                    .with("EF", obj::Object(obj::Dict{}.with("F", obj::Object(stream))));
    const auto file = add_annot(f, annot_dict("FileAttachment", {100, 100, 120, 120}).with("FS", obj::Object(std::move(spec))));
    open(f, 2);
    open_menu(file, 2);
    EXPECT_EQ(entries(), kAllEntries);
  }
}

TEST_F(ContextMenu, DeleteRemovesTheNoteItsPopupAndRepliesAsOneStep) {
  tab::Tab& t = open(note_with_reply());
  ASSERT_EQ(listed(t), 4u);
  t.selected_annot = tab::AnnotSelection{0, note};
  open_menu(note);
  ASSERT_TRUE(gui.click("Delete", draw));
  EXPECT_EQ(listed(t), 0u);
  EXPECT_EQ(t.undo_list.size(), 1u);
  EXPECT_FALSE(t.selected_annot.has_value());
  EXPECT_FALSE(app.tool_state.context_target.has_value());
  EXPECT_FALSE(gui.shows("Delete"));
  t.undo();
  EXPECT_EQ(listed(t), 4u);
}

TEST_F(ContextMenu, ALockedAnnotationIsNotDeleted) {
  tab::Tab& t = open(note_with_reply(28 | 128));
  t.selected_annot = tab::AnnotSelection{0, note};
  open_menu(note);
  const auto* entry = gui.find("Delete");
  ASSERT_NE(entry, nullptr);
  EXPECT_TRUE(entry->disabled);
  ASSERT_TRUE(gui.click("Delete", draw));
  EXPECT_EQ(listed(t), 4u);
  EXPECT_TRUE(app.tool_state.context_target.has_value());  // a press on the menu is not outside it

  // However the deletion is asked for, the lock holds.
  EXPECT_FALSE(editors::delete_annotation(t, app.tool_state, note));
  EXPECT_EQ(app.tool_state.status, editors::kLockedNotDeleted);
  EXPECT_EQ(listed(t), 4u);
  EXPECT_TRUE(t.undo_list.empty());
  EXPECT_TRUE(t.selected_annot.has_value());
}

TEST_F(ContextMenu, DeletingAnAnnotationNoPageListsFails) {
  tab::Tab& t = open(note_with_reply());
  EXPECT_FALSE(editors::delete_annotation(t, app.tool_state, obj::ObjRef{99, 0}));
  EXPECT_EQ(app.tool_state.message, "Could not change the document: malformed PDF structure: annotation not found");
  EXPECT_TRUE(t.undo_list.empty());
}

TEST_F(ContextMenu, PropertiesOpensTheDialogAndClosesTheMenu) {
  open(note_with_reply());
  open_menu(note);
  ASSERT_TRUE(gui.click("Properties\u2026", draw));
  EXPECT_FALSE(app.tool_state.context_target.has_value());
  EXPECT_EQ(app.tool_state.properties_target, note);
  EXPECT_TRUE(gui.shows("Sticky Note Properties"));
}

TEST_F(ContextMenu, OpenPopupNoteOpensTheNoteEditorAtTheMenu) {
  open(note_with_reply());
  open_menu(note);
  ASSERT_TRUE(gui.click("Reply", draw));
  ASSERT_TRUE(app.tool_state.note_editor.has_value());
  EXPECT_EQ(app.tool_state.note_editor->target, note);
  EXPECT_EQ(app.tool_state.note_editor->pos.x, 300);
  EXPECT_EQ(app.tool_state.note_editor->pos.y, 200);
  EXPECT_FALSE(app.tool_state.context_target.has_value());
}

TEST_F(ContextMenu, SetStatusNoneRecordsTheStatusNone) {
  tab::Tab& t = open(note_with_reply());
  open_menu(note);
  ASSERT_TRUE(gui.click("Set Status", draw));
  ASSERT_TRUE(gui.click("None", draw));
  EXPECT_FALSE(app.tool_state.context_target.has_value());
  ASSERT_EQ(listed(t), 5u);
  const auto& status = t.annotations(0)->back();
  EXPECT_EQ(status.state, "None");
  EXPECT_EQ(status.state_model, "Review");
  EXPECT_EQ(status.in_reply_to, note);
}

TEST_F(ContextMenu, StaysWhereItOpenedAndClosesOnAPressOutsideOrEscape) {
  tab::Tab& t = open(note_with_reply());
  open_menu(note);
  ASSERT_NE(gui.find("Open Pop-up Note"), nullptr);
  const ImVec2 first = gui.find("Open Pop-up Note")->min;
  EXPECT_NEAR(first.x, 300, 20);
  EXPECT_NEAR(first.y, 200, 20);
  ImGui::GetIO().MousePos = {900, 700};
  frames();
  EXPECT_NEAR(gui.find("Open Pop-up Note")->min.x, first.x, 0.5);

  gui.click_at({900, 700}, draw);
  EXPECT_FALSE(app.tool_state.context_target.has_value());
  EXPECT_FALSE(temp_memory::find(temp_memory::id("annot_ctx")));
  EXPECT_TRUE(t.undo_list.empty());

  // Opened again, it takes the pointer's new place.
  open_menu(note);
  EXPECT_NEAR(gui.find("Open Pop-up Note")->min.x, first.x, 0.5);
  ImGui::GetIO().MousePos = {500, 400};
  gui.press_key(kEscape, draw);
  EXPECT_FALSE(app.tool_state.context_target.has_value());
  app.tool_state.context_target = tools::AnnotTarget{note, 0, 1};
  frames();
  EXPECT_NEAR(gui.find("Open Pop-up Note")->min.x, 500, 20);
}

TEST_F(ContextMenu, ClosesWhenItsTabIsNoLongerActive) {
  open(note_with_reply(), 1);
  open_menu(note, 1);
  open(tirven::testing::blank_page(), 2);
  frames();
  EXPECT_FALSE(app.tool_state.context_target.has_value());
  EXPECT_FALSE(gui.shows("Delete"));
}

}  // namespace
