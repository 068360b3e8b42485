#include "app/document/files/limits_guard.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "app/document/tabs/app.h"
#include "fakes.h"

namespace {

using namespace tirven;
namespace fs = std::filesystem;
namespace obj = quorsel_core::obj;
namespace fixture = quorsel_core::testing;
using fixture::ScopedEnv;
namespace limits = quorsel_core::limits;
using fakes::AppHarness;
using fakes::bytes_of;
using fakes::with_square;
using limits::Finding;

constexpr std::size_t kBombSize = 10 * 1024 * 1024;
const obj::ObjRef kPage{3, 0};

// One page drawing a form XObject whose few kilobytes of Flate data inflate to 10 MiB.
struct Bomb {
  std::vector<std::uint8_t> bytes;
  obj::ObjRef stream;
};
Bomb bomb() {
  auto f = fixture::page_document(1);
  const std::vector<std::uint8_t> zeros(kBombSize, 0);
  auto form = obj::Stream::deflated(obj::Dict::typed("XObject")
                                        .with("Subtype", obj::Object::name("Form"))
                                        .with("BBox", obj::Object::rect({0, 0, 10, 10})),
                                    zeros);
  const auto ref = f.add(std::move(form));
  auto page = *f.objects.at(kPage).as_dict();
  auto* resources = page.get_mut("Resources")->as_dict();
  resources->set("XObject", obj::Dict{}.with("Fm0", ref));
  f.set(kPage, std::move(page));
  return {f.bytes(), ref};
}

TEST(LimitsGuard, StreamLimitComesFromTheEnvironment) {
  const auto b = bomb();
  struct Row {
    const char* value;
    bool defused;
  };
  for (const Row& row : {Row{"+8", true}, Row{"8", true}, Row{"8abc", false}, Row{"-8", false},
                         Row{"+", false}, Row{nullptr, false}}) {
    ScopedEnv env("QUORSEL_MAX_STREAM_MB", row.value);
    auto doc = quorsel_core::document::Document::from_bytes(b.bytes);
    ASSERT_TRUE(doc);
    auto g = limits_guard::guard(std::move(*doc));
    EXPECT_EQ(g.full != nullptr, row.defused) << (row.value ? row.value : "unset");
    EXPECT_EQ(g.findings.has_value(), row.defused) << (row.value ? row.value : "unset");
  }
}

// `made`'s bytes opened from a file with the stream limit at 8 MiB; with `checked`, once the
// check of the whole document is taken in.
template <class Made>
struct Opened {
  ScopedEnv env{"QUORSEL_MAX_STREAM_MB", "+8"};
  Made b;
  AppHarness h;
  fixture::TempFile file;
  Opened(Made made, const char* name, bool checked) : b(std::move(made)), file(name) {
    file.write(b.bytes);
    h.app.open_path(file.path());
    if (checked) limits_guard::finish_checks(h.app);
  }
  tab::Tab& tab() { return h.app.tabs.at(0); }
};

struct OpenedBomb : Opened<Bomb> {
  OpenedBomb() : Opened(bomb(), "bomb.pdf", true) {}
};

TEST(LimitsGuard, BombOpensDefusedAndTheBarSaysWhatWasLeftOut) {
  OpenedBomb o;
  ASSERT_EQ(o.h.app.tabs.size(), 1u);
  auto& t = o.tab();
  EXPECT_TRUE(t.defused());
  EXPECT_FALSE(t.modified);
  auto data = t.doc->stream_data(o.b.stream);
  ASSERT_TRUE(data);
  EXPECT_LT(data->size(), 1024u);

  auto it = o.h.app.limits.entries.find(t.id);
  ASSERT_NE(it, o.h.app.limits.entries.end());
  ASSERT_EQ(it->second.findings.size(), 1u);
  EXPECT_EQ(it->second.findings[0].kind, limits::FindingKind::StreamExpansion);
  EXPECT_EQ(it->second.findings[0].object, o.b.stream);
  EXPECT_EQ(*it->second.full->data(), o.b.bytes);

  auto bar = limits_guard::bar_state(o.h.app);
  ASSERT_TRUE(bar);
  EXPECT_EQ(bar->text, "1 part(s) of this file exceed safe processing limits and were not loaded.");
  EXPECT_TRUE(bar->offer_load && bar->load_enabled);
  EXPECT_EQ(bar->load_hover, "Load the left-out parts; this can use all available memory");
  EXPECT_TRUE(bar->details.empty());
  o.h.app.limits.details = true;
  bar = limits_guard::bar_state(o.h.app);
  ASSERT_EQ(bar->details.size(), 1u);
  EXPECT_EQ(bar->details[0], "\u2022 " + limits::display(it->second.findings[0]));

  limits_guard::dismiss(o.h.app, t.id);
  EXPECT_FALSE(limits_guard::bar_state(o.h.app));
  EXPECT_TRUE(t.defused());  // dismissing hides the bar, not the fact
}

TEST(LimitsGuard, FindingsWithoutLeftOutPartsOnlyReport) {
  AppHarness h;
  auto doc = quorsel_core::document::Document::from_bytes(fixture::page_document(1).bytes());
  ASSERT_TRUE(doc);
  h.app.tabs.emplace_back(*doc, h.app.prefs);
  limits_guard::attach(h.app, h.app.tabs[0].id,
                    limits_guard::Guarded{*doc, std::vector{limits::Finding::object_count(2'000'000)}, nullptr});
  auto bar = limits_guard::bar_state(h.app);
  ASSERT_TRUE(bar);
  EXPECT_EQ(bar->text, "This file exceeds safe processing limits; some features may be slow or fail.");
  EXPECT_FALSE(bar->offer_load);

  // Without findings nothing is recorded.
  limits_guard::attach(h.app, 999, limits_guard::Guarded{*doc, std::nullopt, nullptr});
  EXPECT_EQ(h.app.limits.entries.count(999), 0u);
}

TEST(LimitsGuard, DefusedBytesAreNeverSavedOverTheOriginal) {
  OpenedBomb o;
  ASSERT_TRUE(o.tab().apply_edit(with_square(*o.tab().doc)));
  EXPECT_TRUE(o.tab().defused());
  auto bar = limits_guard::bar_state(o.h.app);
  EXPECT_FALSE(bar->load_enabled);
  EXPECT_EQ(bar->load_hover, "Save or undo your changes first");

  // Save turns into Save As behind a warning; cancelling the warning saves nothing.
  fakes::save_now(o.h.app, false, false);
  ASSERT_EQ(o.h.boxes.shown.size(), 1u);
  EXPECT_EQ(o.h.boxes.shown[0].title, "Save a copy?");
  EXPECT_TRUE(o.h.dialogs.proposed.empty());

  // Choosing the original file is refused.
  o.h.boxes.answers = {0};
  o.h.dialogs.save_answers = {o.file.path()};
  fakes::save_now(o.h.app, false, false);
  ASSERT_TRUE(o.h.app.dialogs.error.has_value());
  EXPECT_EQ(o.file.read(), o.b.bytes);
  EXPECT_TRUE(o.tab().modified);
  // ...also when the tab itself is asked to write there.
  EXPECT_FALSE(o.tab().save_checked(std::nullopt, true).has_value());
  EXPECT_EQ(o.file.read(), o.b.bytes);

  const fs::path copy = o.file.folder() / "copy.pdf";
  o.h.boxes.answers = {0};
  o.h.dialogs.save_answers = {copy};
  fakes::save_now(o.h.app, false, false);
  EXPECT_EQ(fixture::read_file(copy), bytes_of(o.tab()));
  EXPECT_EQ(fixture::qpdf_check(fixture::read_file(copy)), 0);
  EXPECT_FALSE(o.tab().modified);
  EXPECT_EQ(o.file.read(), o.b.bytes);

  // The copy on disk lacks the parts, so loading them leaves the tab with unsaved changes.
  o.h.boxes.answers = {0};
  limits_guard::load_everything(o.h.app, o.tab().id);
  EXPECT_FALSE(o.tab().defused());
  EXPECT_TRUE(o.tab().modified);
}

TEST(LimitsGuard, LoadEverythingThenUndoReturnsToTheDefusedBytes) {
  OpenedBomb o;
  const auto defused_bytes = bytes_of(o.tab());
  const auto id = o.tab().id;

  o.h.boxes.answers = {1};  // Cancel
  limits_guard::load_everything(o.h.app, id);
  EXPECT_TRUE(o.tab().defused());
  EXPECT_EQ(o.h.boxes.shown.back().title, "Load everything?");

  o.h.boxes.answers = {0};  // OK
  limits_guard::load_everything(o.h.app, id);
  EXPECT_FALSE(o.tab().defused());
  EXPECT_FALSE(o.tab().modified);
  EXPECT_EQ(bytes_of(o.tab()), o.b.bytes);
  EXPECT_FALSE(limits_guard::bar_state(o.h.app));

  o.tab().undo();
  EXPECT_EQ(bytes_of(o.tab()), defused_bytes);
  EXPECT_TRUE(o.tab().defused());
  o.tab().redo();
  EXPECT_FALSE(o.tab().defused());
  o.tab().undo();

  const auto boxes_before = o.h.boxes.shown.size();
  fakes::save_now(o.h.app, false, false);  // warning box, dismissed
  EXPECT_EQ(o.h.boxes.shown.size(), boxes_before + 1);
  EXPECT_EQ(o.file.read(), o.b.bytes);
}

TEST(LimitsGuard, EachTabHasItsOwnEntryAndClosingDropsIt) {
  OpenedBomb o;
  o.h.app.open_path(o.file.folder() / "." / "bomb.pdf");
  limits_guard::finish_checks(o.h.app);
  ASSERT_EQ(o.h.app.tabs.size(), 2u);
  const auto first = o.h.app.tabs[0].id, second = o.h.app.tabs[1].id;
  EXPECT_EQ(o.h.app.limits.entries.count(first), 1u);
  EXPECT_EQ(o.h.app.limits.entries.count(second), 1u);
  o.h.app.close_tab(0, false);
  EXPECT_EQ(o.h.app.limits.entries.count(first), 0u);
  EXPECT_EQ(o.h.app.limits.entries.count(second), 1u);
}


// ---- opening before the whole document is checked

// Two clean pages and a third that draws the bomb; with `hidden`, a second bomb that no page
// reaches, under the catalog.
struct Layered {
  std::vector<std::uint8_t> bytes;
  obj::ObjRef on_page, hidden;
  std::uint64_t stored = 0;  // the page's bomb as stored
};
Layered layered() {
  auto f = fixture::page_document(3);
  const std::vector<std::uint8_t> zeros(kBombSize, 0);
  auto form = [&] {
    return obj::Stream::deflated(obj::Dict::typed("XObject")
                                     .with("Subtype", obj::Object::name("Form"))
                                     .with("BBox", obj::Object::rect({0, 0, 10, 10})),
                                 zeros);
  };
  Layered l;
  l.on_page = f.add(form());
  l.stored = f.objects.at(l.on_page).as_stream()->data.size();
  l.hidden = f.add(obj::Stream::deflated(obj::Dict{}, zeros));
  auto page = *f.objects.at(fixture::page_obj(2)).as_dict();
  page.get_mut("Resources")->as_dict()->set("XObject", obj::Dict{}.with("Fm0", l.on_page));
  f.set(fixture::page_obj(2), std::move(page));
  fixture::catalog_of(f).set("Hidden", l.hidden);
  l.bytes = f.bytes();
  return l;
}

struct OpenedLayered : Opened<Layered> {
  OpenedLayered() : Opened(layered(), "layered.pdf", false) {}
  std::vector<Finding> findings() {
    auto it = h.app.limits.entries.find(tab().id);
    return it == h.app.limits.entries.end() ? std::vector<Finding>{} : it->second.findings;
  }
};

// The tab is there before anything was checked; a page over the limits is refused when it is
// first drawn and left out of the tab by the next frame's step, with the bar's words; clean
// pages draw; what the whole document's check finds later is added once, not twice.
TEST(LimitsOpen, APageOverTheLimitsIsRefusedWhenDrawnAndTheRestFollows) {
  OpenedLayered o;
  ASSERT_EQ(o.h.app.tabs.size(), 1u);
  EXPECT_FALSE(o.tab().defused());
  EXPECT_FALSE(limits_guard::bar_state(o.h.app));

  EXPECT_TRUE(limits_guard::check_page(o.h.app, o.tab(), 0));
  EXPECT_FALSE(limits_guard::check_page(o.h.app, o.tab(), 2));
  // Until the step, nothing more of the tab is drawn.
  EXPECT_FALSE(limits_guard::check_page(o.h.app, o.tab(), 1));
  limits_guard::step(o.h.app);
  EXPECT_TRUE(o.tab().defused());
  EXPECT_FALSE(o.tab().modified);
  EXPECT_TRUE(o.tab().undo_list.empty());
  EXPECT_EQ(o.findings(), (std::vector{Finding::stream_expansion(o.b.stored, 8 * limits::kMiB, o.b.on_page)}));
  auto bar = limits_guard::bar_state(o.h.app);
  ASSERT_TRUE(bar);
  EXPECT_EQ(bar->text, "1 part(s) of this file exceed safe processing limits and were not loaded.");
  auto data = o.tab().doc->stream_data(o.b.on_page);
  ASSERT_TRUE(data);
  EXPECT_LT(data->size(), 1024u);
  // The defused document's pages are all drawn now.
  for (std::size_t p = 0; p < 3; ++p) EXPECT_TRUE(limits_guard::check_page(o.h.app, o.tab(), p)) << p;

  limits_guard::finish_checks(o.h.app);
  const auto found = o.findings();
  ASSERT_EQ(found.size(), 2u);
  EXPECT_EQ(found[0].object, o.b.on_page);
  EXPECT_EQ(found[1].object, o.b.hidden);
  bar = limits_guard::bar_state(o.h.app);
  EXPECT_EQ(bar->text, "2 part(s) of this file exceed safe processing limits and were not loaded.");
  EXPECT_LT(o.tab().doc->stream_data(o.b.hidden)->size(), 1024u);
  EXPECT_FALSE(o.tab().modified);
  // Loading everything gives back the file as it is on disk.
  EXPECT_EQ(*o.h.app.limits.entries.at(o.tab().id).full->data(), o.b.bytes);
  EXPECT_EQ(fixture::qpdf_check(bytes_of(o.tab())), 0);
}

// What only the whole document's check finds reaches an unchanged tab as if the guard had
// run at opening; a tab changed meanwhile takes the defused bytes as one more undoable step,
// and Load Everything stays off.
TEST(LimitsOpen, TheDocumentWideCheckLeavesOutWhatNoPageReaches) {
  for (const bool edited : {false, true}) {
    OpenedLayered o;
    if (edited) {
      ASSERT_TRUE(o.tab().apply_edit(with_square(*o.tab().doc)));
    }
    const std::size_t undo_before = o.tab().undo_list.size();
    limits_guard::finish_checks(o.h.app);
    ASSERT_EQ(o.h.app.tabs.size(), 1u) << edited;
    EXPECT_TRUE(o.tab().defused()) << edited;
    EXPECT_EQ(o.tab().modified, edited);
    EXPECT_EQ(o.tab().undo_list.size(), undo_before + (edited ? 1 : 0));
    ASSERT_EQ(o.findings().size(), 2u) << edited;
    for (const auto ref : {o.b.on_page, o.b.hidden}) EXPECT_LT(o.tab().doc->stream_data(ref)->size(), 1024u) << edited;
    auto bar = limits_guard::bar_state(o.h.app);
    ASSERT_TRUE(bar);
    EXPECT_EQ(bar->text, "2 part(s) of this file exceed safe processing limits and were not loaded.");
    EXPECT_EQ(bar->load_enabled, !edited);
    EXPECT_EQ(o.h.app.limits.entries.at(o.tab().id).full != nullptr, !edited);
    // The fingerprint is that of the file as read.
    ASSERT_TRUE(o.tab().fingerprint) << edited;
    EXPECT_TRUE(o.tab().fingerprint->matches(*quorsel_core::persist::Fingerprint::of_file(o.file.path())));
  }
}

// The appearances a file lacks come from the check's thread: the tab draws its document as it
// is at first, then the display copy with them, its pages drawn again. An edit made first
// leaves the display to come (a pass at the edit would have no memo and read every page on
// the window's thread); the check's memo then gives the edited document its display.
TEST(LimitsOpen, MissingAppearancesArriveAfterTheTabIsShown) {
  for (const bool edited : {false, true}) {
    // A square written without an appearance, as some programs write them.
    auto f = fixture::page_document(2);
    const auto square = f.add(obj::Dict::typed("Annot")
                                  .with("Subtype", obj::Object::name("Square"))
                                  .with("Rect", obj::Object::rect({100, 100, 150, 150}))
                                  .with("C", obj::Object(obj::Array{obj::Object(1), obj::Object(0), obj::Object(0)})));
    auto page = *f.objects.at(fixture::page_obj(0)).as_dict();
    page.set("Annots", obj::Array{obj::Object(square)});
    f.set(fixture::page_obj(0), std::move(page));
    struct Plain {
      std::vector<std::uint8_t> bytes;
    };
    Opened<Plain> o(Plain{f.bytes()}, "square.pdf", false);
    auto has_appearance = [&](const quorsel_core::document::Document& d) {
      auto page = d.page_dict(0);
      const obj::Array* annots = page && page->get("Annots") ? page->get("Annots")->as_array() : nullptr;
      if (!annots || annots->empty() || !(*annots)[0].as_ref()) return false;
      auto annot = d.resolve_dict(*(*annots)[0].as_ref());
      return annot && annot->contains("AP");
    };
    EXPECT_TRUE(o.tab().display_pending());
    EXPECT_EQ(o.tab().display->id(), o.tab().doc->id());
    EXPECT_FALSE(has_appearance(*o.tab().display));
    if (edited) {
      ASSERT_TRUE(o.tab().apply_edit(with_square(*o.tab().doc, 300)));
      EXPECT_TRUE(o.tab().display_pending());
      EXPECT_EQ(o.tab().display, o.tab().doc);
      EXPECT_FALSE(has_appearance(*o.tab().display));
    }
    const auto generation = o.tab().generation;
    const auto edited_doc = o.tab().doc;
    limits_guard::finish_checks(o.h.app);
    EXPECT_FALSE(o.tab().display_pending()) << edited;
    EXPECT_NE(o.tab().display->id(), o.tab().doc->id()) << edited;
    EXPECT_TRUE(has_appearance(*o.tab().display)) << edited;
    EXPECT_EQ(o.tab().generation, generation + 1) << edited;
    // The display always reads on from the tab's current document.
    const auto& shown = *o.tab().display->data();
    const auto& current = *o.tab().doc->data();
    EXPECT_TRUE(shown.size() > current.size() && std::equal(current.begin(), current.end(), shown.begin())) << edited;
    EXPECT_EQ(o.tab().doc, edited_doc) << edited;
  }
}

// A tab closed before its check ends takes nothing; the check's thread goes with the application.
TEST(LimitsOpen, ACheckOfAClosedTabChangesNothing) {
  OpenedLayered o;
  o.h.app.close_tab(0, true);
  limits_guard::finish_checks(o.h.app);
  EXPECT_TRUE(o.h.app.tabs.empty());
  EXPECT_TRUE(o.h.app.limits.entries.empty());
  EXPECT_FALSE(o.h.app.dialogs.error.has_value());
}

}  // namespace
