#include "app/core/limits_ui.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "app/core/app.h"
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
    auto g = limits_ui::guard(std::move(*doc));
    EXPECT_EQ(g.full != nullptr, row.defused) << (row.value ? row.value : "unset");
    EXPECT_EQ(g.findings.has_value(), row.defused) << (row.value ? row.value : "unset");
  }
}

struct OpenedBomb {
  ScopedEnv env{"QUORSEL_MAX_STREAM_MB", "+8"};
  Bomb b = bomb();
  AppHarness h;
  fixture::TempFile file{"bomb.pdf"};
  OpenedBomb() {
    file.write(b.bytes);
    h.app.open_path(file.path());
  }
  tab::Tab& tab() { return h.app.tabs.at(0); }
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

  auto bar = limits_ui::bar_state(o.h.app);
  ASSERT_TRUE(bar);
  EXPECT_EQ(bar->text, "1 part(s) of this file exceed safe processing limits and were not loaded.");
  EXPECT_TRUE(bar->offer_load && bar->load_enabled);
  EXPECT_EQ(bar->load_hover, "Load the left-out parts; this can use all available memory");
  EXPECT_TRUE(bar->details.empty());
  o.h.app.limits.details = true;
  bar = limits_ui::bar_state(o.h.app);
  ASSERT_EQ(bar->details.size(), 1u);
  EXPECT_EQ(bar->details[0], "\u2022 " + limits::display(it->second.findings[0]));

  limits_ui::dismiss(o.h.app, t.id);
  EXPECT_FALSE(limits_ui::bar_state(o.h.app));
  EXPECT_TRUE(t.defused());  // dismissing hides the bar, not the fact
}

TEST(LimitsGuard, FindingsWithoutLeftOutPartsOnlyReport) {
  AppHarness h;
  auto doc = quorsel_core::document::Document::from_bytes(fixture::page_document(1).bytes());
  ASSERT_TRUE(doc);
  h.app.tabs.emplace_back(*doc, h.app.prefs);
  limits_ui::attach(h.app, h.app.tabs[0].id,
                    limits_ui::Guarded{*doc, std::vector{limits::Finding::object_count(2'000'000)}, nullptr});
  auto bar = limits_ui::bar_state(h.app);
  ASSERT_TRUE(bar);
  EXPECT_EQ(bar->text, "This file exceeds safe processing limits; some features may be slow or fail.");
  EXPECT_FALSE(bar->offer_load);

  // Without findings nothing is recorded.
  limits_ui::attach(h.app, 999, limits_ui::Guarded{*doc, std::nullopt, nullptr});
  EXPECT_EQ(h.app.limits.entries.count(999), 0u);
}

TEST(LimitsGuard, DefusedBytesAreNeverSavedOverTheOriginal) {
  OpenedBomb o;
  ASSERT_TRUE(o.tab().apply_edit(with_square(*o.tab().doc)));
  EXPECT_TRUE(o.tab().defused());
  auto bar = limits_ui::bar_state(o.h.app);
  EXPECT_FALSE(bar->load_enabled);
  EXPECT_EQ(bar->load_hover, "Save or undo your changes first");

  // Save turns into Save As behind a warning; cancelling the warning saves nothing.
  o.h.app.save_inner(false, false);
  ASSERT_EQ(o.h.boxes.shown.size(), 1u);
  EXPECT_EQ(o.h.boxes.shown[0].title, "Save a copy?");
  EXPECT_TRUE(o.h.dialogs.proposed.empty());

  // Choosing the original file is refused.
  o.h.boxes.answers = {0};
  o.h.dialogs.save_answers = {o.file.path()};
  o.h.app.save_inner(false, false);
  ASSERT_TRUE(o.h.app.dialogs.error.has_value());
  EXPECT_EQ(o.file.read(), o.b.bytes);
  EXPECT_TRUE(o.tab().modified);
  // ...also when the tab itself is asked to write there.
  EXPECT_FALSE(o.tab().save_checked(std::nullopt, true).has_value());
  EXPECT_EQ(o.file.read(), o.b.bytes);

  const fs::path copy = o.file.folder() / "copy.pdf";
  o.h.boxes.answers = {0};
  o.h.dialogs.save_answers = {copy};
  o.h.app.save_inner(false, false);
  EXPECT_EQ(fixture::read_file(copy), bytes_of(o.tab()));
  EXPECT_EQ(fixture::qpdf_check(fixture::read_file(copy)), 0);
  EXPECT_FALSE(o.tab().modified);
  EXPECT_EQ(o.file.read(), o.b.bytes);

  // The copy on disk lacks the parts, so loading them leaves the tab with unsaved changes.
  o.h.boxes.answers = {0};
  limits_ui::load_everything(o.h.app, o.tab().id);
  EXPECT_FALSE(o.tab().defused());
  EXPECT_TRUE(o.tab().modified);
}

TEST(LimitsGuard, LoadEverythingThenUndoReturnsToTheDefusedBytes) {
  OpenedBomb o;
  const auto defused_bytes = bytes_of(o.tab());
  const auto id = o.tab().id;

  o.h.boxes.answers = {1};  // Cancel
  limits_ui::load_everything(o.h.app, id);
  EXPECT_TRUE(o.tab().defused());
  EXPECT_EQ(o.h.boxes.shown.back().title, "Load everything?");

  o.h.boxes.answers = {0};  // OK
  limits_ui::load_everything(o.h.app, id);
  EXPECT_FALSE(o.tab().defused());
  EXPECT_FALSE(o.tab().modified);
  EXPECT_EQ(bytes_of(o.tab()), o.b.bytes);
  EXPECT_FALSE(limits_ui::bar_state(o.h.app));

  o.tab().undo();
  EXPECT_EQ(bytes_of(o.tab()), defused_bytes);
  EXPECT_TRUE(o.tab().defused());
  o.tab().redo();
  EXPECT_FALSE(o.tab().defused());
  o.tab().undo();

  const auto boxes_before = o.h.boxes.shown.size();
  o.h.app.save_inner(false, false);  // warning box, dismissed
  EXPECT_EQ(o.h.boxes.shown.size(), boxes_before + 1);
  EXPECT_EQ(o.file.read(), o.b.bytes);
}

TEST(LimitsGuard, EachTabHasItsOwnEntryAndClosingDropsIt) {
  OpenedBomb o;
  o.h.app.open_path(o.file.folder() / "." / "bomb.pdf");
  ASSERT_EQ(o.h.app.tabs.size(), 2u);
  const auto first = o.h.app.tabs[0].id, second = o.h.app.tabs[1].id;
  EXPECT_EQ(o.h.app.limits.entries.count(first), 1u);
  EXPECT_EQ(o.h.app.limits.entries.count(second), 1u);
  o.h.app.close_tab(0, false);
  EXPECT_EQ(o.h.app.limits.entries.count(first), 0u);
  EXPECT_EQ(o.h.app.limits.entries.count(second), 1u);
}

}  // namespace
