#include "app/comment/tools/editors.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <imgui.h>

#include "app/comment/tools/tools.h"
#include "app/document/tabs/app.h"
#include "certified.h"
#include "core/annot/annot_edit.h"
#include "core/syntax/textstr.h"
#include "dict_values.h"
#include "fakes.h"
#include "headless_gui.h"

namespace {

using namespace tirven;
namespace obj = quorsel_core::obj;
namespace fixture = quorsel_core::testing;
using quorsel_core::document::Document;
using tirven::testing::HeadlessGui;
using fakes::certify;
using tirven::testing::keys_of;
using tirven::testing::text_of;

constexpr const char* kNotFound =
    "Could not change the document: malformed PDF structure: annotation not found";

// Lists a new annotation on the page of a fixture made by page_document.
obj::ObjRef add_annot(fixture::PdfFixture& f, std::size_t page, obj::Dict d) {
  const obj::ObjRef page_ref{static_cast<std::uint32_t>(3 + 2 * page), 0};
  d.set("Type", obj::Object::name("Annot"));
  d.set("P", obj::Object(page_ref));
  const obj::ObjRef ref = f.add(obj::Object(std::move(d)));
  obj::Dict pd = *f.objects.at(page_ref).as_dict();
  obj::Array annots;
  if (const obj::Object* a = pd.get("Annots")) annots = *a->as_array();
  annots.push_back(obj::Object(ref));
  pd.set("Annots", obj::Object(std::move(annots)));
  f.set(page_ref, obj::Object(std::move(pd)));
  return ref;
}

obj::Dict text_annot(std::string_view contents, std::array<double, 4> rect = {100, 200, 300, 400}) {
  return obj::Dict{}
      .with("Subtype", obj::Object::name("Text"))
      .with("Rect", obj::Object::rect({rect[0], rect[1], rect[2], rect[3]}))
      .with("Contents", obj::Object::string(quorsel_core::textstr::encode(contents)))
      .with("T", obj::Object::string("ann"))
      .with("M", obj::Object::string("D:20240131153000+01'00'"));
}

std::optional<obj::Dict> dict_of(const tab::Tab& t, obj::ObjRef ref) {
  auto e = quorsel_core::edit::Edit::create(*t.doc);
  if (!e) return std::nullopt;
  return e->dict(ref);
}

// The keys of `d` that appear in `wanted`, in the dictionary's order.
std::vector<std::string> ordered(const obj::Dict& d, const std::vector<std::string>& wanted) {
  std::vector<std::string> out;
  for (const auto& k : keys_of(d))
    if (std::find(wanted.begin(), wanted.end(), k) != wanted.end()) out.push_back(k);
  return out;
}

std::vector<double> numbers(const obj::Dict& d, std::string_view key) {
  std::vector<double> out;
  const obj::Object* o = d.get(key);
  if (!o || !o->as_array()) return out;
  for (const auto& n : *o->as_array()) {
    if (const double* r = n.as_real()) out.push_back(*r);
    else if (const std::int64_t* i = n.as_int()) out.push_back(static_cast<double>(*i));
  }
  return out;
}

struct NoteEditor : ::testing::Test {
  fakes::AppHarness h;
  app::QuorselApp& app = h.app;
  obj::ObjRef note{0, 0};

  // One tab over the fixture, made active.
  tab::Tab& open(const fixture::PdfFixture& f) {
    app.tabs.emplace_back(*Document::from_bytes(f.bytes()), app.prefs);
    app.active = app.tabs.size() - 1;
    return app.tabs.back();
  }
  // A two-page document with one note on page 0.
  tab::Tab& open_note(std::string_view contents = "first") {
    auto f = fixture::page_document(2);
    note = add_annot(f, 0, text_annot(contents));
    return open(f);
  }
  tools::NoteEditor& editor() { return *app.tool_state.note_editor; }
  void open_editor(tab::Tab& t, std::size_t page = 0) {
    tools::open_note_editor(t, app.tool_state, note, page, {200, 300});
  }
};

// ---- opening -------------------------------------------------------------------------------

struct DateCase {
  std::optional<std::string> m;
  std::string shown;
};

TEST_F(NoteEditor, DateLineIsTheModificationDateInItsOwnOffset) {
  const std::vector<DateCase> cases{
      {"D:20240131153000+01'00'", "2024-01-31 15:30"},
      {"D:20240131233000-05'00'", "2024-01-31 23:30"},
      {"D:20241231235959Z", "2024-12-31 23:59"},
      {std::nullopt, ""},
      {"not a date", ""},
  };
  for (const auto& c : cases) {
    auto f = fixture::page_document(1);
    auto d = text_annot("x");
    if (c.m)
      d.set("M", obj::Object::string(*c.m));
    else
      d.remove("M");
    note = add_annot(f, 0, std::move(d));
    tab::Tab& t = open(f);
    open_editor(t);
    ASSERT_TRUE(app.tool_state.note_editor) << c.m.value_or("(none)");
    EXPECT_EQ(editor().date, c.shown) << c.m.value_or("(none)");
  }
}

TEST_F(NoteEditor, RepliesAndTheLastReviewStatusComeFromEveryPage) {
  auto f = fixture::page_document(2);
  note = add_annot(f, 0, text_annot("the note"));
  auto reply = [&](std::size_t page, std::string_view text, std::string_view author) {
    return add_annot(f, page,
                     text_annot(text).with("IRT", obj::Object(note)).with("T", obj::Object::string(std::string(author))));
  };
  const obj::ObjRef first = reply(0, "first reply", "amy");
  auto status = [&](std::size_t page, std::optional<std::string> state, std::string_view model) {
    auto d = text_annot("status").with("IRT", obj::Object(note)).with("StateModel", obj::Object::string(std::string(model)));
    if (state) d.set("State", obj::Object::string(*state));
    add_annot(f, page, std::move(d));
  };
  status(0, "Rejected", "Review");
  // A group member and a reply to the reply are not replies to the note.
  add_annot(f, 0, text_annot("grouped").with("IRT", obj::Object(note)).with("RT", obj::Object::name("Group")));
  add_annot(f, 0, text_annot("reply to reply").with("IRT", obj::Object(first)));
  const obj::ObjRef second = reply(1, "second reply", "bob");
  status(1, "Accepted", "Review");
  // A marking state does not decide the review status.
  status(1, "Marked", "Marked");
  tab::Tab& t = open(f);
  open_editor(t);
  ASSERT_TRUE(app.tool_state.note_editor);
  const auto& e = editor();
  EXPECT_EQ(e.text, "the note");
  EXPECT_EQ(e.saved_text, "the note");
  EXPECT_EQ(e.author, "ann");
  ASSERT_EQ(e.replies.size(), 2u);
  EXPECT_EQ(e.replies[0].text, "first reply");
  EXPECT_EQ(e.replies[0].author, "amy");
  EXPECT_EQ(e.replies[0].ref, first);
  EXPECT_EQ(e.replies[1].text, "second reply");
  EXPECT_EQ(e.replies[1].ref, second);
  EXPECT_EQ(e.status, std::optional<std::string>("Accepted"));
  EXPECT_EQ(e.tab, t.id);
  EXPECT_EQ(e.page, 0u);
}

TEST_F(NoteEditor, ALastReviewWithoutStateMeansNoStatus) {
  auto f = fixture::page_document(1);
  note = add_annot(f, 0, text_annot("n"));
  add_annot(f, 0, text_annot("s").with("IRT", obj::Object(note)).with("StateModel", obj::Object::string("Review"))
                      .with("State", obj::Object::string("Accepted")));
  add_annot(f, 0, text_annot("s").with("IRT", obj::Object(note)).with("StateModel", obj::Object::string("Review")));
  tab::Tab& t = open(f);
  open_editor(t);
  ASSERT_TRUE(app.tool_state.note_editor);
  EXPECT_EQ(editor().status, std::nullopt);
  EXPECT_TRUE(editor().replies.empty());
}

// The pages whose annotations the tab has read.
std::vector<std::size_t> pages_read(const tab::Tab& t) {
  std::vector<std::size_t> out;
  for (const auto& [page, list] : t.annot_cache) out.push_back(page);
  return out;
}

std::vector<std::string> reply_texts(const tools::NoteEditor& e) {
  std::vector<std::string> out;
  for (const auto& r : e.replies) out.push_back(r.text);
  return out;
}

// Opening the editor reads the note's page and the pages holding its replies, not every page:
// the tab's reply index says which. A short document's index is read at once; a long one's on
// a thread of its own, the editor's replies pending until it is there. Both are carried
// through a reply added and its undo, each read only where it changed.
TEST_F(NoteEditor, RepliesAreReadFromThePagesThatHoldThemAlone) {
  for (const std::size_t pages : {std::size_t{6}, tab::kRepliesReadHere + 1}) {
    SCOPED_TRACE(pages);
    auto f = fixture::page_document(pages);
    note = add_annot(f, 0, text_annot("the note"));
    add_annot(f, 1, text_annot("not a reply"));
    add_annot(f, 4, text_annot("far reply").with("IRT", obj::Object(note)));
    add_annot(f, 0, text_annot("near reply").with("IRT", obj::Object(note)));
    add_annot(f, 4, text_annot("status").with("IRT", obj::Object(note))
                        .with("StateModel", obj::Object::string("Review"))
                        .with("State", obj::Object::string("Completed")));
    tab::Tab& t = open(f);
    open_editor(t);
    ASSERT_TRUE(app.tool_state.note_editor);
    EXPECT_EQ(editor().replies_pending, pages > tab::kRepliesReadHere);
    // A generous bound on a hang; the thread reads a hundred pages.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    while (tools::settle_note_replies(t, app.tool_state) && std::chrono::steady_clock::now() < until)
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ASSERT_FALSE(editor().replies_pending);
    EXPECT_EQ(reply_texts(editor()), (std::vector<std::string>{"near reply", "far reply"}));
    EXPECT_EQ(editor().status, std::optional<std::string>("Completed"));
    EXPECT_EQ(pages_read(t), (std::vector<std::size_t>{0, 4}));

    editors::add_reply(app, note, 0, "added");
    ASSERT_FALSE(app.tool_state.message);
    open_editor(t);
    EXPECT_FALSE(editor().replies_pending);
    EXPECT_EQ(reply_texts(editor()), (std::vector<std::string>{"near reply", "added", "far reply"}));
    EXPECT_EQ(pages_read(t), (std::vector<std::size_t>{0, 4}));

    t.undo();
    open_editor(t);
    EXPECT_FALSE(editor().replies_pending);
    EXPECT_EQ(reply_texts(editor()), (std::vector<std::string>{"near reply", "far reply"}));
    EXPECT_EQ(pages_read(t), (std::vector<std::size_t>{0, 4}));
  }
}

TEST_F(NoteEditor, NothingOpensWhenThePageDoesNotHoldTheTarget) {
  tab::Tab& t = open_note();
  open_editor(t, 1);
  EXPECT_FALSE(app.tool_state.note_editor);
}

// ---- replies and statuses ------------------------------------------------------------------

TEST_F(NoteEditor, AReplySitsAtTheTopLeftCornerOfTheNoteWithItsKeysInOrder) {
  tab::Tab& t = open_note();
  app.prefs.author = "rev";
  editors::add_reply(app, note, 0, "  ok ");
  EXPECT_FALSE(app.tool_state.message);
  const auto list = t.annotations(0);
  ASSERT_EQ(list->size(), 2u);
  const auto& r = list->back();
  ASSERT_TRUE(r.reference);
  const auto d = dict_of(t, *r.reference);
  ASSERT_TRUE(d);
  EXPECT_EQ(numbers(*d, "Rect"), (std::vector<double>{100, 380, 120, 400}));
  EXPECT_EQ(ordered(*d, {"Subtype", "Rect", "IRT", "RT", "T", "Contents", "F", "Name"}),
            (std::vector<std::string>{"Subtype", "Rect", "IRT", "RT", "T", "Contents", "F", "Name"}));
  EXPECT_EQ(text_of(*d, "Contents"), "  ok ");
  EXPECT_EQ(text_of(*d, "T"), "rev");
  EXPECT_EQ(r.in_reply_to, note);
  EXPECT_EQ(r.reply_type, std::optional<std::string>("R"));
  EXPECT_EQ(r.flags, 30u);
  EXPECT_EQ(r.icon, std::optional<std::string>("Comment"));
  EXPECT_FALSE(d->contains("Popup"));
  EXPECT_EQ(t.undo_list.size(), 1u);
}

TEST_F(NoteEditor, AReplyToAnAnnotationNotOnThePageGetsTheOriginSquare) {
  tab::Tab& t = open_note();
  editors::add_reply(app, note, 1, "elsewhere");
  const auto list = t.annotations(1);
  ASSERT_EQ(list->size(), 1u);
  const auto d = dict_of(t, *list->front().reference);
  ASSERT_TRUE(d);
  EXPECT_EQ(numbers(*d, "Rect"), (std::vector<double>{0, -20, 20, 0}));
}

TEST_F(NoteEditor, AStatusIsAHiddenReviewStateOnTheNotesPage) {
  auto f = fixture::page_document(2);
  note = add_annot(f, 1, text_annot("on the second page"));
  tab::Tab& t = open(f);
  app.prefs.author = "rev";
  editors::set_review_status(app, note, "Accepted");
  EXPECT_FALSE(app.tool_state.message);
  EXPECT_TRUE(t.annotations(0)->empty());
  const auto list = t.annotations(1);
  ASSERT_EQ(list->size(), 2u);
  const auto& s = list->back();
  EXPECT_EQ(s.subtype, "Text");
  EXPECT_EQ(s.state, std::optional<std::string>("Accepted"));
  EXPECT_EQ(s.state_model, std::optional<std::string>("Review"));
  EXPECT_EQ(s.contents, std::optional<std::string>("Accepted set by rev"));
  EXPECT_EQ(s.flags, 30u);
  EXPECT_EQ(s.in_reply_to, note);
  const auto d = dict_of(t, *s.reference);
  ASSERT_TRUE(d);
  EXPECT_EQ(numbers(*d, "Rect"), (std::vector<double>{0, 0, 0, 0}));
  EXPECT_EQ(ordered(*d, {"Subtype", "Rect", "IRT", "T", "State", "StateModel", "Contents", "F"}),
            (std::vector<std::string>{"Subtype", "Rect", "IRT", "T", "State", "StateModel", "Contents", "F"}));
  EXPECT_FALSE(d->contains("RT"));
  EXPECT_FALSE(d->contains("Name"));
  EXPECT_FALSE(d->contains("Popup"));

  // No status given records None.
  editors::set_review_status(app, note, std::nullopt);
  EXPECT_EQ(t.annotations(1)->back().state, std::optional<std::string>("None"));
  EXPECT_EQ(t.annotations(1)->back().contents, std::optional<std::string>("None set by rev"));
}

TEST_F(NoteEditor, RepliesAndStatusesNeedADocumentThatHoldsTheTarget) {
  // Without a tab nothing happens.
  editors::add_reply(app, {5, 0}, 0, "x");
  editors::set_review_status(app, {5, 0}, "Accepted");
  EXPECT_FALSE(app.tool_state.message);

  tab::Tab& t = open_note();
  editors::set_review_status(app, {999, 0}, "Accepted");
  EXPECT_TRUE(t.undo_list.empty());
  EXPECT_FALSE(t.modified);
}

// ---- the steps after the window --------------------------------------------------------------

TEST_F(NoteEditor, AChangedTextIsSavedWithANewDateWhenTheWindowCloses) {
  tab::Tab& t = open_note("old");
  open_editor(t);
  editor().text = "new text";
  editors::NoteActions did;
  did.closed = true;
  editors::note_steps(app, did);
  EXPECT_FALSE(app.tool_state.note_editor);
  EXPECT_FALSE(app.tool_state.message);
  const auto d = dict_of(t, note);
  ASSERT_TRUE(d);
  EXPECT_EQ(text_of(*d, "Contents"), "new text");
  const std::string m = text_of(*d, "M");
  EXPECT_NE(m, "D:20240131153000+01'00'");
  EXPECT_TRUE(quorsel_core::textstr::parse_date(m)) << m;
  EXPECT_EQ(t.undo_list.size(), 1u);
}

TEST_F(NoteEditor, ClosingWithTheTextUnchangedWritesNothing) {
  tab::Tab& t = open_note();
  open_editor(t);
  editors::NoteActions did;
  did.closed = true;
  editors::note_steps(app, did);
  EXPECT_FALSE(app.tool_state.note_editor);
  EXPECT_TRUE(t.undo_list.empty());
}

TEST_F(NoteEditor, APostedReplyKeepsItsSpacesAndLeavesAnUnchangedNoteAlone) {
  tab::Tab& t = open_note("same");
  open_editor(t);
  editor().reply = "  ok ";
  editors::NoteActions did;
  did.reply = editor().reply;
  editors::note_steps(app, did);
  EXPECT_EQ(t.undo_list.size(), 1u);  // the reply only
  const auto d = dict_of(t, note);
  EXPECT_EQ(text_of(*d, "M"), "D:20240131153000+01'00'");
  ASSERT_TRUE(app.tool_state.note_editor);
  ASSERT_EQ(editor().replies.size(), 1u);
  EXPECT_EQ(editor().replies[0].text, "  ok ");
  EXPECT_EQ(editor().reply, "");
}

TEST_F(NoteEditor, ASaveOfADeletedAnnotationFailsAndKeepsTheEditorOpenUntilASecondClose) {
  tab::Tab& t = open_note("kept");
  open_editor(t);
  auto bytes = quorsel_core::edit::apply(*t.doc, [&](quorsel_core::edit::Edit& e) {
    return quorsel_core::edit::delete_annotation(e, note);
  });
  ASSERT_TRUE(bytes);
  ASSERT_TRUE(t.apply_edit(std::move(*bytes)));
  const auto before = fakes::bytes_of(t);

  editor().text = "typed after the delete";
  editors::NoteActions close;
  close.closed = true;
  editors::note_steps(app, close);
  EXPECT_EQ(app.tool_state.message, std::optional<std::string>(kNotFound));
  ASSERT_TRUE(app.tool_state.note_editor);
  EXPECT_EQ(editor().text, "typed after the delete");
  EXPECT_EQ(fakes::bytes_of(t), before);

  app.tool_state.message.reset();
  editors::note_steps(app, close);
  EXPECT_FALSE(app.tool_state.note_editor);
  EXPECT_FALSE(app.tool_state.message);
  EXPECT_EQ(fakes::bytes_of(t), before);
}

TEST_F(NoteEditor, AFailedSaveKeepsTheTextThroughTheReopenOfAReply) {
  tab::Tab& t = open_note("kept");
  open_editor(t);
  auto bytes = quorsel_core::edit::apply(*t.doc, [&](quorsel_core::edit::Edit& e) {
    return quorsel_core::edit::delete_annotation(e, note);
  });
  ASSERT_TRUE(t.apply_edit(std::move(*bytes)));
  editor().text = "unsaved";
  editors::NoteActions did;
  did.save = true;
  did.reply = "r";
  editors::note_steps(app, did);
  EXPECT_EQ(app.tool_state.message, std::optional<std::string>(kNotFound));
  ASSERT_TRUE(app.tool_state.note_editor);
  EXPECT_EQ(editor().text, "unsaved");
}

TEST_F(NoteEditor, EveryWriteIsRefusedWithoutThePermissionToComment) {
  auto f = fixture::page_document(1);
  note = add_annot(f, 0, text_annot("locked"));
  certify(f, 1);
  tab::Tab& t = open(f);
  open_editor(t);
  ASSERT_TRUE(app.tool_state.note_editor);
  const auto before = fakes::bytes_of(t);
  const std::string refusal = "Commenting is not allowed because the document is certified.";

  editor().text = "changed";
  editors::NoteActions did;
  did.save = true;
  did.reply = "a reply";
  did.status = "Accepted";
  editors::note_steps(app, did);
  EXPECT_EQ(app.tool_state.status, std::optional<std::string>(refusal));
  EXPECT_FALSE(app.tool_state.message);
  EXPECT_EQ(fakes::bytes_of(t), before);
  EXPECT_TRUE(t.undo_list.empty());

  app.tool_state.status.reset();
  editors::add_reply(app, note, 0, "direct");
  EXPECT_EQ(app.tool_state.status, std::optional<std::string>(refusal));
  app.tool_state.status.reset();
  editors::set_review_status(app, note, "Rejected");
  EXPECT_EQ(app.tool_state.status, std::optional<std::string>(refusal));
  EXPECT_EQ(fakes::bytes_of(t), before);
}

TEST_F(NoteEditor, ANoteClosedWhileAnotherTabIsActiveChangesOnlyItsOwnTab) {
  tab::Tab& first = open_note("one");
  const std::uint64_t first_id = first.id;
  open_editor(first);
  editor().text = "typed on the first tab";
  auto f = fixture::page_document(2);
  add_annot(f, 0, text_annot("two"));
  open(f);  // the second tab, with the same object numbers, is now active
  const auto second_before = fakes::bytes_of(app.tabs[1]);

  editors::NoteActions did;
  did.closed = true;
  editors::note_steps(app, did);
  EXPECT_FALSE(app.tool_state.note_editor);
  EXPECT_EQ(fakes::bytes_of(app.tabs[1]), second_before);
  EXPECT_FALSE(app.tabs[1].modified);
  const auto d = dict_of(*app.tab_by_id(first_id), note);
  ASSERT_TRUE(d);
  EXPECT_EQ(text_of(*d, "Contents"), "typed on the first tab");
}

TEST_F(NoteEditor, ClosingTheTabDropsItsNoteEditor) {
  open_note();
  open_editor(app.tabs[0]);
  auto f = fixture::page_document(1);
  open(f);
  app.close_tab(1, true);
  EXPECT_TRUE(app.tool_state.note_editor);
  app.close_tab(0, true);
  EXPECT_FALSE(app.tool_state.note_editor);
}

struct FillCase {
  float opacity;
  std::array<std::uint8_t, 4> fill;
};

TEST(NoteFill, IsTheNoteYellowScaledByTheOpacity) {
  const std::vector<FillCase> cases{
      {1.0f, {255, 250, 205, 255}},
      {0.5f, {128, 125, 103, 128}},
      {0.95f, {242, 238, 195, 242}},
      {0.0f, {0, 0, 0, 0}},
      {1.5f, {255, 255, 255, 255}},
  };
  for (const auto& c : cases) EXPECT_EQ(editors::note_fill(c.opacity), c.fill) << c.opacity;
}

// ---- the window ----------------------------------------------------------------------------

struct NoteWindow : NoteEditor {
  HeadlessGui gui;
  std::function<void()> draw = [this] { editors::show(app); };
  void frames(int n = 2) {
    for (int i = 0; i < n; ++i) gui.frame(draw);
  }
  const app_a11y::Node* field(std::string_view hint) {
    for (const auto* n : gui.find_all(hint))
      if (n->role == app_a11y::Role::TextInput) return n;
    return nullptr;
  }
};

// An editor opened before a long document's reply index is there shows the replies in the
// very frame that finds the index, not one frame (or one input) later.
TEST_F(NoteWindow, RepliesShowTheFrameTheirIndexLands) {
  auto f = fixture::page_document(tab::kRepliesReadHere + 1);
  note = add_annot(f, 0, text_annot("the note"));
  add_annot(f, 4, text_annot("far reply").with("IRT", obj::Object(note)));
  tab::Tab& t = open(f);
  open_editor(t);
  ASSERT_TRUE(app.tool_state.note_editor);
  // The index is usually still being read here; on a busy machine it may have landed already
  // (its reading starts when the note is selected), and then the first frame shows the reply.
  // A generous bound on a hang; the thread reads a hundred pages.
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(120);
  do {
    frames(1);
    if (editor().replies_pending) {
      EXPECT_FALSE(gui.shows("far reply"));
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  } while (editor().replies_pending && std::chrono::steady_clock::now() < until);
  ASSERT_FALSE(editor().replies_pending);
  EXPECT_TRUE(gui.shows("far reply"));
}

TEST_F(NoteWindow, ShowsTheNoteAndIsTitledByItsAuthor) {
  auto f = fixture::page_document(1);
  note = add_annot(f, 0, text_annot("hello"));
  const obj::ObjRef anonymous = add_annot(f, 0, text_annot("no author").with("T", obj::Object::string("")));
  add_annot(f, 0, text_annot("yes").with("IRT", obj::Object(note)).with("T", obj::Object::string("amy")));
  tab::Tab& t = open(f);
  open_editor(t);
  frames();
  const auto* window = gui.find("ann");
  ASSERT_TRUE(window);
  EXPECT_EQ(window->role, app_a11y::Role::Window);
  EXPECT_TRUE(gui.shows("2024-01-31 15:30"));
  const auto* text = field("Add a comment");
  ASSERT_TRUE(text);
  EXPECT_EQ(text->value, "hello");
  ASSERT_TRUE(field("Reply"));
  EXPECT_TRUE(gui.shows("amy"));
  EXPECT_TRUE(gui.shows("yes"));
  EXPECT_TRUE(gui.shows("Post"));
  EXPECT_TRUE(gui.shows("Set Status"));
  EXPECT_FALSE(gui.find_prefix("Status: "));
  // The default width, and placed right of and above where it was opened.
  EXPECT_FLOAT_EQ(window->max.x - window->min.x, 260.0f);
  EXPECT_FLOAT_EQ(window->min.x, 224.0f);
  EXPECT_FLOAT_EQ(window->min.y, 290.0f);

  tools::open_note_editor(t, app.tool_state, anonymous, 0, {50, 50});
  frames();
  const auto* untitled = gui.find("Comment");
  ASSERT_TRUE(untitled);
  EXPECT_EQ(untitled->role, app_a11y::Role::Window);
}

TEST_F(NoteWindow, TheCommentFieldSavesWhenItLosesFocus) {
  tab::Tab& t = open_note("");
  open_editor(t);
  frames();
  const auto* text = field("Add a comment");
  ASSERT_TRUE(text);
  gui.click_at(HeadlessGui::centre(*text), draw);
  ImGui::GetIO().AddInputCharactersUTF8("typed");
  frames(2);
  EXPECT_TRUE(t.undo_list.empty());  // still typing
  ASSERT_TRUE(gui.shows("Post"));
  // A click on the window's text clears the focus.
  gui.click_at({5, 5}, draw);
  EXPECT_EQ(t.undo_list.size(), 1u);
  EXPECT_EQ(text_of(*dict_of(t, note), "Contents"), "typed");
  ASSERT_TRUE(app.tool_state.note_editor);
  EXPECT_EQ(editor().saved_text, "typed");
}

TEST_F(NoteWindow, PostWithOnlySpacesAddsNoReply) {
  tab::Tab& t = open_note();
  open_editor(t);
  editor().reply = "   ";
  frames();
  ASSERT_TRUE(gui.click("Post", draw));
  EXPECT_TRUE(t.undo_list.empty());
  editor().reply = "  ok ";
  frames();
  ASSERT_TRUE(gui.click("Post", draw));
  EXPECT_EQ(t.undo_list.size(), 1u);
  ASSERT_TRUE(app.tool_state.note_editor);
  ASSERT_EQ(editor().replies.size(), 1u);
  EXPECT_EQ(editor().replies[0].text, "  ok ");
  frames();
  EXPECT_TRUE(gui.shows("ok"));
}

TEST_F(NoteWindow, SetStatusAddsTheReviewStateAndTheWindowShowsIt) {
  tab::Tab& t = open_note();
  app.prefs.author = "rev";
  open_editor(t);
  frames();
  ASSERT_TRUE(gui.click("Set Status", draw));
  for (const char* s : {"Accepted", "Rejected", "Cancelled", "Completed", "None"}) {
    const auto* item = gui.find(s);
    ASSERT_TRUE(item) << s;
    EXPECT_EQ(item->role, app_a11y::Role::MenuItem) << s;
  }
  ASSERT_TRUE(gui.click("Accepted", draw));
  frames();
  EXPECT_TRUE(gui.shows("Status: Accepted"));
  EXPECT_FALSE(gui.shows("Rejected"));  // the menu closed
  const auto& s = t.annotations(0)->back();
  EXPECT_EQ(s.contents, std::optional<std::string>("Accepted set by rev"));
  EXPECT_EQ(s.flags, 30u);

  ASSERT_TRUE(gui.click("Set Status", draw));
  ASSERT_TRUE(gui.click("None", draw));
  frames();
  EXPECT_TRUE(gui.shows("Status: None"));
  EXPECT_EQ(t.undo_list.size(), 2u);
}

TEST_F(NoteWindow, ShowsOnlyWhileItsTabIsActive) {
  tab::Tab& first = open_note("one");
  open_editor(first);
  open(fixture::page_document(1));
  frames();
  EXPECT_FALSE(field("Add a comment"));
  app.active = 0;
  frames();
  EXPECT_TRUE(field("Add a comment"));
}

TEST_F(NoteWindow, TextLeftBehindOnATabSwitchGoesToItsOwnTab) {
  tab::Tab& first = open_note("one");
  const std::uint64_t first_id = first.id;
  open_editor(first);
  frames();
  editor().text = "switched away";
  auto f = fixture::page_document(2);
  add_annot(f, 0, text_annot("two"));
  open(f);
  frames();
  EXPECT_TRUE(app.tabs[1].undo_list.empty());
  EXPECT_EQ(text_of(*dict_of(*app.tab_by_id(first_id), note), "Contents"), "switched away");
  ASSERT_TRUE(app.tool_state.note_editor);
  EXPECT_EQ(editor().saved_text, "switched away");
}

}  // namespace
