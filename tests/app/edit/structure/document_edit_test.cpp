// The Document Properties and Page Transitions windows, the page scope chooser and the shared
// commit path, over small generated documents on a window-less toolkit context.

#include <imgui.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "app/shell/commands/ext.h"
#include "app/document/tabs/app.h"
#include "app/document/tabs/tab.h"
#include "app/edit/structure/document_edit.h"
#include "app/shell/commands/rows.h"
#include "app/shell/window/a11y.h"
#include "certified.h"
#include "core/document/properties.h"
#include "fakes.h"
#include "headless_gui.h"
#include "pdf_fixture.h"

namespace docedit_ui_tests {

using namespace tirven;
namespace obj = quorsel_core::obj;
namespace fixture = quorsel_core::testing;
namespace de = tirven::document_edit;
using de::Scope;

struct Rig {
  tirven::testing::HeadlessGui gui;
  fakes::AppHarness h;

  explicit Rig(const fixture::PdfFixture& f, std::uint64_t id = 7) { add_tab(f.bytes(), id); }
  void add_tab(const std::vector<std::uint8_t>& bytes, std::uint64_t id) {
    auto doc = quorsel_core::document::Document::from_bytes(bytes);
    EXPECT_TRUE(doc.has_value());
    h.app.tabs.emplace_back(std::move(*doc), h.app.prefs);
    h.app.tabs.back().id = id;
    h.app.active = h.app.tabs.size() - 1;
  }
  app::QuorselApp& app() { return h.app; }
  tab::Tab& tab() { return *h.app.active_tab(); }
  de::DocEditState& st() { return ext::state<de::DocEditState>(h.app); }
  std::string status() { return h.app.status.text.value_or(""); }
  std::string error() { return h.app.dialogs.error.value_or(""); }
  std::string notice() { return h.app.dialogs.notice.value_or(""); }
  void frame() {
    gui.frame([&] { de::frame(h.app); });
  }
  // A new window sizes itself over its first frames and moves as it does; widgets are found
  // where they have settled.
  void settle() {
    for (int i = 0; i < 3; ++i) frame();
  }
  // Presses OK through the one-shot request, as a script's ext-ok does.
  void ok() {
    h.app.ext_ok = true;
    frame();
  }
  std::optional<obj::Dict> page(std::size_t i) { return tab().doc->page_dict(i); }
};

std::optional<double> number(const obj::Object* o) {
  if (!o) return std::nullopt;
  if (auto* i = o->as_int()) return static_cast<double>(*i);
  if (auto* r = o->as_real()) return *r;
  return std::nullopt;
}

obj::Dict page_of(const fixture::PdfFixture& f, std::size_t i) {
  return *f.objects.at(obj::ObjRef{static_cast<std::uint32_t>(3 + 2 * i), 0}).as_dict();
}
void set_page(fixture::PdfFixture& f, std::size_t i, obj::Dict d) {
  f.set(static_cast<std::uint32_t>(3 + 2 * i), obj::Object(std::move(d)));
}

// ---- the scope chooser

struct ScopeCase {
  Scope scope;
  std::string range;
  std::size_t count, current;
  std::vector<std::size_t> pages;  // empty: an error holding `error`
  std::string error;
};

TEST(DocEditScope, PagesOfEachChoice) {
  const ScopeCase cases[] = {
      {Scope::AllPages, "junk", 3, 1, {0, 1, 2}, ""},
      {Scope::CurrentPage, "", 3, 1, {1}, ""},
      {Scope::CurrentPage, "", 3, 9, {2}, ""},  // beyond the end: the last page
      {Scope::CurrentPage, "", 0, 4, {0}, ""},
      {Scope::Range, "", 4, 0, {0, 1, 2, 3}, ""},
      {Scope::Range, "3-1", 5, 0, {0, 1, 2}, ""},
      {Scope::Range, "2, 2;4-", 5, 0, {1, 3, 4}, ""},
      {Scope::Range, "0", 5, 0, {}, "\u201c0\u201d is outside pages 1\u20135"},
      {Scope::Range, "x", 5, 0, {}, "\u201cx\u201d is not a page range"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.range + " scope " + std::to_string(static_cast<int>(c.scope)));
    const auto got = de::scope_pages(c.scope, c.range, c.count, c.current);
    if (c.pages.empty()) {
      ASSERT_FALSE(got.has_value());
      EXPECT_EQ(got.error(), c.error);
    } else {
      ASSERT_TRUE(got.has_value()) << got.error();
      EXPECT_EQ(*got, c.pages);
    }
  }
}

TEST(DocEditScope, LeavingRangeHidesItsErrorAndKeepsTheText) {
  tirven::testing::HeadlessGui gui;
  Scope scope = Scope::Range;
  std::string range = "0";
  std::expected<std::vector<std::size_t>, std::string> result;
  auto draw = [&] {
    ImGui::SetNextWindowPos({0, 0});
    ImGui::SetNextWindowSize({600, 200});
    ImGui::Begin("scope");
    result = de::scope_ui(scope, range, 5, 0);
    ImGui::End();
  };
  gui.frame(draw);
  gui.frame(draw);
  ASSERT_FALSE(result.has_value());
  EXPECT_TRUE(gui.shows(result.error()));
  ASSERT_TRUE(gui.click("All pages", draw));
  EXPECT_EQ(scope, Scope::AllPages);
  EXPECT_EQ(range, "0");
  EXPECT_FALSE(gui.shows("\u201c0\u201d is outside pages 1\u20135"));
  ASSERT_TRUE(result.has_value());
  EXPECT_EQ(result->size(), 5u);
}

// ---- widgets

// The last row of the structure windows (Create Web Links, Remove Web Links, Document
// Properties, Import Bookmarks, ...): Enter presses OK unless it is disabled, Escape presses
// Cancel (and closes the window, as its close button does); neither presses the other.
struct RowCase {
  const char* name;
  int key;
  bool can_ok;
  bool ok, cancel, open;
};

class DocEditOkCancel : public ::testing::TestWithParam<RowCase> {};

TEST_P(DocEditOkCancel, KeysPressTheirButtonOnly) {
  const RowCase& c = GetParam();
  tirven::testing::HeadlessGui gui;
  ImGui::GetIO().KeyMap[ImGuiKey_Enter] = tirven::testing::kEnter;
  bool open = true, ok = false, cancel = false;
  int oks = 0, cancels = 0;
  const auto draw = [&] {
    if (!open) return;
    ok = cancel = false;
    ImGui::SetNextWindowPos({20, 20});
    ImGui::SetNextWindowSize({300, 120});
    if (tirven::app_a11y::begin_window("Row", &open)) de::ok_cancel(c.can_ok, ok, cancel, "Create 2 Link(s)");
    tirven::app_a11y::end_window();
    oks += ok;
    cancels += cancel;
  };
  for (int i = 0; i < 3; ++i) gui.frame(draw);
  const auto* node = gui.find("Row");
  ASSERT_NE(node, nullptr);
  gui.click_at({node->min.x + 60, node->min.y + 8}, draw);
  gui.press_key(c.key, draw);
  EXPECT_EQ(oks, c.ok ? 1 : 0);
  EXPECT_EQ(cancels, c.cancel ? 1 : 0);
  EXPECT_EQ(open, c.open);
}

INSTANTIATE_TEST_SUITE_P(
    Keys, DocEditOkCancel,
    ::testing::Values(RowCase{"Enter", tirven::testing::kEnter, true, true, false, true},
                      RowCase{"EnterWhileOkDisabled", tirven::testing::kEnter, false, false, false, true},
                      RowCase{"Escape", tirven::testing::kEscape, true, false, true, false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(DocEditWidgets, MagnificationLabels) {
  using Kind = quorsel_core::props::Magnification::Kind;
  const std::pair<quorsel_core::props::Magnification, std::string> cases[] = {
      {{Kind::Default, 100}, "Default"},   {{Kind::FitPage, 100}, "Fit Page"},
      {{Kind::FitWidth, 100}, "Fit Width"}, {{Kind::FitHeight, 100}, "Fit Height"},
      {{Kind::FitVisible, 100}, "Fit Visible"}, {{Kind::Percent, 125}, "125%"},
      {{Kind::Percent, 66.6}, "67%"}};
  for (const auto& [mag, label] : cases) EXPECT_EQ(de::mag_label(mag), label);
}

// ---- the commit path

TEST(DocEditApply, AFailedEditLeavesTheUndoListAndReportsWhy) {
  Rig r(fixture::page_document(1));
  const auto before = r.tab().undo_list.size();
  const bool changed = de::apply(r.app(), "never", [](quorsel_core::edit::Edit&) -> std::expected<void, quorsel_core::Error> {
    return std::unexpected(quorsel_core::Error::unsupported("no such thing"));
  });
  EXPECT_FALSE(changed);
  EXPECT_EQ(r.tab().undo_list.size(), before);
  EXPECT_TRUE(r.error().starts_with("The document could not be changed: ")) << r.error();
  EXPECT_NE(r.status(), "never");
}

TEST(DocEditApply, EditableRefusesACertifiedDocument) {
  Rig open(fixture::page_document(1));
  EXPECT_TRUE(de::editable(open.app()));
  EXPECT_EQ(open.error(), "");
  Rig certified(fakes::certified(1, 2));
  EXPECT_FALSE(de::editable(certified.app()));
  EXPECT_EQ(certified.error(), de::kRefused);
}

// ---- Page Transitions

TEST(DocEditTransitions, OpensFromTheCurrentPage) {
  struct Case {
    std::optional<obj::Dict> trans;
    std::optional<double> dur;
    int style;
    double duration;
    int direction;
    bool vertical, outward, advance;
    double seconds;
  };
  const Case cases[] = {
      {std::nullopt, std::nullopt, de::kDissolve, 1.0, 0, false, false, false, 5.0},
      {obj::Dict().with("S", obj::Object::name("Split")).with("Dm", obj::Object::name("V"))
           .with("M", obj::Object::name("O")).with("D", obj::Object(2.5)),
       3.0, 1, 2.5, 0, true, true, true, 3.0},
      {obj::Dict().with("Di", obj::Object(269.6)), std::nullopt, 0, 1.0, 270, false, false, false, 5.0},
      {obj::Dict().with("S", obj::Object::name("Spiral")), 0.0, de::kDissolve, 1.0, 0, false, false, false, 5.0},
  };
  for (const auto& c : cases) {
    auto f = fixture::page_document(2);
    auto d = page_of(f, 1);
    if (c.trans) d.set("Trans", obj::Object(*c.trans));
    if (c.dur) d.set("Dur", obj::Object(*c.dur));
    set_page(f, 1, d);
    Rig r(f);
    r.tab().page = 1;
    ASSERT_TRUE(ext::run_row(de::module_rows(), r.app(), "docedit.transitions"));
    const auto& w = *r.st().transitions;
    EXPECT_EQ(w.style, c.style);
    EXPECT_DOUBLE_EQ(w.duration, c.duration);
    EXPECT_EQ(w.direction, c.direction);
    EXPECT_EQ(w.vertical, c.vertical);
    EXPECT_EQ(w.outward, c.outward);
    EXPECT_EQ(w.auto_advance, c.advance);
    EXPECT_DOUBLE_EQ(w.advance_seconds, c.seconds);
    EXPECT_EQ(w.scope, Scope::AllPages);
  }
}

TEST(DocEditTransitions, StyleIndexAndDirections) {
  EXPECT_EQ(de::style_index(""), 0);
  EXPECT_EQ(de::style_index("Fade"), 11);
  EXPECT_EQ(de::style_index("fade"), de::kDissolve);
  EXPECT_EQ(de::direction_label(90), "Bottom to top");
  EXPECT_EQ(de::direction_label(45), "Top-left to bottom-right");
}

TEST(DocEditTransitions, ADirectionTheStyleLacksBecomesItsFirst) {
  Rig r(fixture::page_document(1));
  ASSERT_TRUE(ext::run_row(de::module_rows(), r.app(), "docedit.transitions"));
  r.st().transitions->style = 7;  // Fly: 0 and 270
  r.st().transitions->direction = 90;
  r.settle();
  EXPECT_EQ(r.st().transitions->direction, 0);
  EXPECT_TRUE(r.gui.shows("Horizontal"));
  EXPECT_TRUE(r.gui.shows("Outward"));
  // The row's label stays for the radio buttons; the list is the combo box it names.
  const auto list_shown = [&] {
    const auto all = r.gui.find_all("Direction:");
    return std::ranges::any_of(all, [](const app_a11y::Node* n) { return n->role == app_a11y::Role::ComboBox; });
  };
  r.st().transitions->style = 6;  // Glitter: directions only
  r.frame();
  EXPECT_FALSE(r.gui.shows("Horizontal"));
  EXPECT_FALSE(r.gui.shows("Inward"));
  EXPECT_TRUE(list_shown());
  r.st().transitions->style = 1;  // Split: dimension and motion, no list
  r.frame();
  EXPECT_TRUE(r.gui.shows("Vertical"));
  EXPECT_FALSE(list_shown());
}

TEST(DocEditTransitions, SetThenRemoveOnARange) {
  Rig r(fixture::page_document(4));
  ASSERT_TRUE(ext::run_row(de::module_rows(), r.app(), "docedit.transitions"));
  r.settle();
  ASSERT_TRUE(r.gui.click("Advance after", [&] { de::frame(r.app()); }));
  ASSERT_TRUE(r.st().transitions.has_value());
  EXPECT_TRUE(r.st().transitions->auto_advance);
  r.st().transitions->scope = Scope::Range;
  r.st().transitions->range = "2-4";
  const auto undo = r.tab().undo_list.size();
  r.ok();
  EXPECT_EQ(r.status(), "Transition set on 3 page(s)");
  EXPECT_FALSE(r.st().transitions.has_value());
  EXPECT_EQ(r.tab().undo_list.size(), undo + 1);
  EXPECT_EQ(r.page(0)->get("Trans"), nullptr);
  for (std::size_t i = 1; i < 4; ++i) {
    const auto d = r.page(i);
    const obj::Object trans = r.tab().doc->resolve(*d->get("Trans"));
    ASSERT_NE(trans.as_dict(), nullptr);
    EXPECT_EQ(*trans.as_dict()->get("S")->as_name(), "Dissolve");
    EXPECT_EQ(number(d->get("Dur")), 5.0);
  }

  ASSERT_TRUE(ext::run_row(de::module_rows(), r.app(), "docedit.transitions"));
  r.st().transitions->scope = Scope::Range;
  r.st().transitions->range = "2-4";
  r.settle();
  ASSERT_TRUE(r.gui.click("Remove Transitions", [&] { de::frame(r.app()); }));
  EXPECT_EQ(r.status(), "Transitions removed from 3 page(s)");
  for (std::size_t i = 0; i < 4; ++i) {
    EXPECT_EQ(r.page(i)->get("Trans"), nullptr);
    EXPECT_EQ(r.page(i)->get("Dur"), nullptr);
  }
}

TEST(DocEditTransitions, ReplaceWithoutAdvanceWritesNothingAndBadRangesWait) {
  Rig r(fixture::page_document(2));
  ASSERT_TRUE(ext::run_row(de::module_rows(), r.app(), "docedit.transitions"));
  r.st().transitions->style = 0;
  r.st().transitions->scope = Scope::Range;
  r.st().transitions->range = "7";
  r.ok();
  // The range names no page: nothing happens and the window waits.
  EXPECT_TRUE(r.st().transitions.has_value());
  EXPECT_EQ(r.status(), "");
  r.st().transitions->scope = Scope::AllPages;
  r.ok();
  EXPECT_EQ(r.status(), "Transition set on 2 page(s)");
  for (std::size_t i = 0; i < 2; ++i) {
    EXPECT_EQ(r.page(i)->get("Trans"), nullptr);
    EXPECT_EQ(r.page(i)->get("Dur"), nullptr);
  }
}

TEST(DocEditTransitions, RefusedWhenTheDocumentForbidsChanges) {
  Rig r(fakes::certified(2, 1));
  ASSERT_TRUE(ext::run_row(de::module_rows(), r.app(), "docedit.transitions"));
  const auto bytes = r.tab().bytes();
  r.ok();
  EXPECT_EQ(r.error(), de::kRefused);
  EXPECT_TRUE(r.st().transitions.has_value());
  EXPECT_EQ(r.tab().bytes(), bytes);
}

// ---- Document Properties

TEST(DocEditProperties, MetadataOpensOnItsOwnTab) {
  auto f = fixture::page_document(1);
  f.info = f.add(obj::Object(obj::Dict().with("Title", obj::Object::string("Old"))));
  Rig r(f);
  ASSERT_TRUE(ext::run_row(de::module_rows(), r.app(), "docedit.metadata"));
  EXPECT_EQ(r.st().properties->page, 4);
  EXPECT_EQ(r.st().properties->info.title, "Old");
  r.settle();
  // The Metadata tab shows the shared title field; the packet's section starts closed.
  EXPECT_TRUE(r.gui.shows("Creator tool:"));
  ASSERT_TRUE(r.gui.click("XMP source", [&] { de::frame(r.app()); }));
  EXPECT_TRUE(r.gui.shows("This document has no XMP metadata yet; it is created when you click OK."));
  ASSERT_TRUE(ext::run_row(de::module_rows(), r.app(), "docedit.properties"));
  EXPECT_EQ(r.st().properties->page, 0);
  EXPECT_FALSE(ext::run_row(de::module_rows(), r.app(), "docedit.nothing"));
}

TEST(DocEditProperties, OkWithoutChangesClosesWithoutAnEdit) {
  Rig r(fixture::page_document(1));
  ASSERT_TRUE(ext::run_row(de::module_rows(), r.app(), "docedit.properties"));
  const auto undo = r.tab().undo_list.size();
  r.ok();
  EXPECT_FALSE(r.st().properties.has_value());
  EXPECT_EQ(r.tab().undo_list.size(), undo);
  EXPECT_EQ(r.status(), "");
}

TEST(DocEditProperties, ATitleEditKeepsAStoredCopyCountOutsideTheFieldsRange) {
  auto f = fixture::page_document(2);
  auto catalog = *f.objects.at(fixture::kCatalog).as_dict();
  catalog.set("ViewerPreferences", obj::Object(obj::Dict().with("NumCopies", obj::Object(std::int64_t{9}))));
  f.set(1, obj::Object(std::move(catalog)));
  Rig r(f);
  ASSERT_TRUE(ext::run_row(de::module_rows(), r.app(), "docedit.properties"));
  EXPECT_EQ(r.st().properties->advanced.copies, 9u);
  r.st().properties->page = 3;  // the Advanced tab shows the count
  r.frame();
  r.st().properties->info.title = "Report";
  r.ok();
  EXPECT_EQ(r.status(), "Document properties saved");
  EXPECT_EQ(quorsel_core::document::info(*r.tab().doc).title, "Report");
  const auto cat = r.tab().doc->resolve_dict(*r.tab().doc->parser_root());
  ASSERT_TRUE(cat.has_value());
  const obj::Object prefs = r.tab().doc->resolve(*cat->get("ViewerPreferences"));
  EXPECT_EQ(number(prefs.as_dict()->get("NumCopies")), 9.0);
}

TEST(DocEditProperties, OnlyTheMagnificationWritesOnlyTheInitialView) {
  auto f = fixture::page_document(1);
  f.info = f.add(obj::Object(obj::Dict()
                                 .with("Title", obj::Object::string("T"))
                                 .with("ModDate", obj::Object::string("D:20200101000000Z"))));
  Rig r(f);
  ASSERT_TRUE(ext::run_row(de::module_rows(), r.app(), "docedit.properties"));
  r.st().properties->view.magnification = {quorsel_core::props::Magnification::Kind::FitWidth, 100};
  r.ok();
  EXPECT_EQ(r.status(), "Document properties saved");
  const auto info = quorsel_core::document::info(*r.tab().doc);
  EXPECT_EQ(info.mod_date, "D:20200101000000Z");
  EXPECT_EQ(quorsel_core::props::initial_view(*r.tab().doc).magnification.kind,
            quorsel_core::props::Magnification::Kind::FitWidth);
}

TEST(DocEditProperties, InvalidValuesHoldOk) {
  struct Case {
    std::string ranges, xmp;
    std::optional<std::pair<std::string, std::string>> custom;
  };
  const Case cases[] = {
      {"12", "", std::nullopt},
      {"", "<x:xmpmeta></x:xmpmeta>", std::nullopt},
      {"", "", std::pair<std::string, std::string>{"Bad Key", "v"}},
  };
  for (const auto& c : cases) {
    Rig r(fixture::page_document(10));
    ASSERT_TRUE(ext::run_row(de::module_rows(), r.app(), "docedit.properties"));
    auto& d = *r.st().properties;
    d.info.title = "changed";
    d.print_ranges = c.ranges;
    if (!c.xmp.empty()) d.xmp = c.xmp;
    if (c.custom) d.info.custom.push_back(*c.custom);
    const auto undo = r.tab().undo_list.size();
    r.ok();
    EXPECT_TRUE(r.st().properties.has_value()) << c.ranges << c.xmp;
    EXPECT_EQ(r.tab().undo_list.size(), undo);
  }
  // A range open at its end is every page from there on.
  Rig r(fixture::page_document(10));
  ASSERT_TRUE(ext::run_row(de::module_rows(), r.app(), "docedit.properties"));
  r.st().properties->print_ranges = "2-";
  r.ok();
  EXPECT_EQ(r.status(), "Document properties saved");
  const auto adv = quorsel_core::props::advanced(*r.tab().doc);
  ASSERT_EQ(adv.print_ranges.size(), 1u);
  EXPECT_EQ(adv.print_ranges[0], (std::pair<std::uint64_t, std::uint64_t>{2, 10}));
}

TEST(DocEditProperties, CustomEditorRefusesStandardAndSpacedNames) {
  Rig r(fixture::page_document(1));
  ASSERT_TRUE(ext::run_row(de::module_rows(), r.app(), "docedit.properties"));
  r.st().properties->page = 2;
  const std::pair<std::string, std::string> cases[] = {
      {"Title", "\u201cTitle\u201d is a standard property; edit it on the Description tab."},
      {"two words", "Property names can use letters, digits and punctuation other than ()<>[]{}/%#, without spaces."}};
  for (const auto& [name, message] : cases) {
    r.st().properties->custom_name = name;
    r.settle();
    EXPECT_TRUE(r.gui.shows(message)) << name;
    ASSERT_TRUE(r.gui.click("Add", [&] { de::frame(r.app()); }));
    EXPECT_TRUE(r.st().properties->info.custom.empty()) << name;
  }
  r.st().properties->custom_name = " Dept ";
  r.st().properties->custom_value = "R&D";
  r.settle();
  ASSERT_TRUE(r.gui.click("Add", [&] { de::frame(r.app()); }));
  ASSERT_EQ(r.st().properties->info.custom.size(), 1u);
  EXPECT_EQ(r.st().properties->info.custom[0].first, "Dept");
  r.ok();
  EXPECT_EQ(r.status(), "Document properties saved");
  const auto info = quorsel_core::document::info(*r.tab().doc);
  ASSERT_EQ(info.custom.size(), 1u);
  EXPECT_EQ(info.custom[0], (std::pair<std::string, std::string>{"Dept", "R&D"}));
}

TEST(DocEditProperties, XmpWithoutATitleEmptiesIt) {
  auto f = fixture::page_document(1);
  f.info = f.add(obj::Object(obj::Dict().with("Title", obj::Object::string("Old"))));
  Rig r(f);
  ASSERT_TRUE(ext::run_row(de::module_rows(), r.app(), "docedit.metadata"));
  r.st().properties->xmp =
      "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">"
      "<rdf:Description rdf:about=\"\"/></rdf:RDF></x:xmpmeta>";
  r.ok();
  EXPECT_EQ(r.status(), "Document properties saved");
  EXPECT_FALSE(quorsel_core::document::info(*r.tab().doc).title.has_value());
}

TEST(DocEditProperties, RefusedWhenTheDocumentForbidsChanges) {
  Rig r(fakes::certified(1, 1));
  ASSERT_TRUE(ext::run_row(de::module_rows(), r.app(), "docedit.properties"));
  r.st().properties->info.title = "New";
  const auto bytes = r.tab().bytes();
  r.ok();
  EXPECT_EQ(r.error(), de::kRefused);
  ASSERT_TRUE(r.st().properties.has_value());
  EXPECT_EQ(r.st().properties->info.title, "New");
  EXPECT_EQ(r.tab().bytes(), bytes);
}

// ---- the frame

TEST(DocEditFrame, AnotherTabInFrontClosesTheWindowsForGood) {
  Rig r(fixture::page_document(1), 1);
  r.add_tab(fixture::page_document(2).bytes(), 2);
  r.app().active = 0;
  ASSERT_TRUE(ext::run_row(de::module_rows(), r.app(), "docedit.properties"));
  ASSERT_TRUE(ext::run_row(de::module_rows(), r.app(), "docedit.transitions"));
  r.app().active = 1;
  r.frame();
  EXPECT_FALSE(r.st().properties.has_value());
  EXPECT_FALSE(r.st().transitions.has_value());
  r.app().active = 0;
  r.frame();
  EXPECT_FALSE(r.st().properties.has_value());
  EXPECT_EQ(r.tab().undo_list.size(), 0u);
}

TEST(DocEditFrame, OneOkRequestConfirmsOnlyTheProperties) {
  Rig r(fixture::page_document(2));
  ASSERT_TRUE(ext::run_row(de::module_rows(), r.app(), "docedit.properties"));
  ASSERT_TRUE(ext::run_row(de::module_rows(), r.app(), "docedit.transitions"));
  r.st().properties->info.title = "Once";
  r.ok();
  EXPECT_EQ(r.status(), "Document properties saved");
  EXPECT_FALSE(r.st().properties.has_value());
  EXPECT_TRUE(r.st().transitions.has_value());
  EXPECT_FALSE(r.app().ext_ok);
  EXPECT_EQ(r.tab().undo_list.size(), 1u);
}

TEST(DocEditFrame, NoTabMeansNoWindow) {
  fakes::AppHarness h;
  EXPECT_FALSE(ext::run_row(de::module_rows(), h.app, "docedit.properties"));
  EXPECT_FALSE(de::editable(h.app));
  EXPECT_FALSE(h.app.dialogs.error.has_value());
}


// ---- Destinations

namespace dests_fixture {

// Three pages; "intro" leads to page 1 and is used by one bookmark and one link on page 2.
fixture::PdfFixture with_intro() {
  auto f = fixture::page_document(3);
  auto catalog = *f.objects.at(fixture::kCatalog).as_dict();
  catalog.set("Dests",
              obj::Object(obj::Dict().with("intro", obj::Object(obj::Array{obj::Object(fixture::kPage0),
                                                                           obj::Object::name("Fit")}))));
  const obj::ObjRef outlines = f.add(obj::Object(obj::Dict::typed("Outlines")));
  const obj::ObjRef item = f.add(obj::Object(obj::Dict()
                                                 .with("Title", obj::Object::string("Intro"))
                                                 .with("Parent", obj::Object(outlines))
                                                 .with("Dest", obj::Object::string("intro"))));
  auto o = *f.objects.at(outlines).as_dict();
  o.set("First", obj::Object(item));
  o.set("Last", obj::Object(item));
  o.set("Count", obj::Object(std::int64_t{1}));
  f.set(outlines, obj::Object(std::move(o)));
  catalog.set("Outlines", obj::Object(outlines));
  f.set(1, obj::Object(std::move(catalog)));
  const obj::ObjRef link = f.add(obj::Object(
      obj::Dict::typed("Annot")
          .with("Subtype", obj::Object::name("Link"))
          .with("Rect", obj::Object(obj::Array{obj::Object(100.0), obj::Object(100.0), obj::Object(200.0),
                                               obj::Object(140.0)}))
          .with("Dest", obj::Object::string("intro"))));
  auto page = page_of(f, 1);
  page.set("Annots", obj::Object(obj::Array{obj::Object(link)}));
  set_page(f, 1, page);
  return f;
}

std::vector<std::string> names(const tab::Tab& t) {
  std::vector<std::string> out;
  for (const auto& d : quorsel_core::dests::list(*t.doc, quorsel_core::dests::SortBy::Name)) out.push_back(d.name);
  return out;
}

}  // namespace dests_fixture

TEST(DocEditDestinations, AnEmptyListStillCreatesTheFirstGeneratedName) {
  Rig r(fixture::page_document(2));
  ASSERT_TRUE(ext::run_row(de::module_rows(), r.app(), "docedit.destinations"));
  r.settle();
  EXPECT_TRUE(r.gui.shows("This document has no named destinations."));
  EXPECT_TRUE(r.gui.shows("Name"));
  // Without a selection the action buttons do nothing.
  ASSERT_TRUE(r.gui.click("Delete", [&] { de::frame(r.app()); }));
  EXPECT_EQ(r.tab().undo_list.size(), 0u);
  r.st().destinations->new_name = "   ";
  ASSERT_TRUE(r.gui.click("New Destination", [&] { de::frame(r.app()); }));
  EXPECT_EQ(r.status(), "Destination \u201cDestination 1\u201d created");
  EXPECT_EQ(dests_fixture::names(r.tab()), std::vector<std::string>{"Destination 1"});
  EXPECT_EQ(r.st().destinations->selection, "Destination 1");
}

TEST(DocEditDestinations, NewNamesAreTrimmedAndATakenNameIsRefused) {
  Rig r(dests_fixture::with_intro());
  ASSERT_TRUE(ext::run_row(de::module_rows(), r.app(), "docedit.destinations"));
  r.settle();
  r.st().destinations->new_name = "  Start  ";
  ASSERT_TRUE(r.gui.click("New Destination", [&] { de::frame(r.app()); }));
  EXPECT_EQ(r.status(), "Destination \u201cStart\u201d created");
  EXPECT_TRUE(r.st().destinations->new_name.empty());
  // The window grows to its longer list, its button row moving down with its foot.
  r.settle();
  const auto undo = r.tab().undo_list.size();
  r.st().destinations->new_name = "intro";
  ASSERT_TRUE(r.gui.click("New Destination", [&] { de::frame(r.app()); }));
  EXPECT_EQ(r.notice(), "A destination named \u201cintro\u201d already exists. Use Set Destination to move it.");
  EXPECT_EQ(r.tab().undo_list.size(), undo);
  EXPECT_EQ(r.st().destinations->new_name, "intro");
  EXPECT_EQ(dests_fixture::names(r.tab()), (std::vector<std::string>{"intro", "Start"}));
}

// Starts editing the name as Rename does, with `text` already typed.
void begin_rename(Rig& r, const std::string& name, const std::string& text) {
  r.st().destinations->rename = std::pair{name, text};
  r.st().destinations->focus_rename = true;
  r.frame();
  r.frame();
}

TEST(DocEditDestinations, RenameUpdatesTheLinkAndTheBookmark) {
  Rig r(dests_fixture::with_intro());
  ImGui::GetIO().KeyMap[ImGuiKey_Enter] = tirven::testing::kEnter;
  ASSERT_TRUE(ext::run_row(de::module_rows(), r.app(), "docedit.destinations"));
  r.settle();
  auto draw = [&] { de::frame(r.app()); };
  ASSERT_TRUE(r.gui.click("intro", draw));
  EXPECT_EQ(r.st().destinations->selection, "intro");
  ASSERT_TRUE(r.gui.click("Rename", draw));
  ASSERT_TRUE(r.st().destinations->rename.has_value());
  EXPECT_EQ(r.st().destinations->rename->second, "intro");
  // A click elsewhere ends the editing without a change.
  ASSERT_TRUE(r.gui.click("Sort by:", draw));
  EXPECT_FALSE(r.st().destinations->rename.has_value());
  begin_rename(r, "intro", " start ");
  r.gui.press_key(tirven::testing::kEnter, draw);
  EXPECT_EQ(r.status(), "Destination renamed to \u201cstart\u201d; 2 link(s) and bookmark(s) updated") << r.error();
  EXPECT_EQ(dests_fixture::names(r.tab()), std::vector<std::string>{"start"});
  EXPECT_EQ(r.st().destinations->selection, "start");
  EXPECT_FALSE(r.st().destinations->rename.has_value());
}

TEST(DocEditDestinations, ABlankRenameEndsTheEditWithoutAChange) {
  Rig r(dests_fixture::with_intro());
  ImGui::GetIO().KeyMap[ImGuiKey_Enter] = tirven::testing::kEnter;
  ASSERT_TRUE(ext::run_row(de::module_rows(), r.app(), "docedit.destinations"));
  r.settle();
  auto draw = [&] { de::frame(r.app()); };
  begin_rename(r, "intro", "   ");
  r.gui.press_key(tirven::testing::kEnter, draw);
  EXPECT_FALSE(r.st().destinations->rename.has_value());
  EXPECT_EQ(r.tab().undo_list.size(), 0u);
  EXPECT_EQ(dests_fixture::names(r.tab()), std::vector<std::string>{"intro"});
}

TEST(DocEditDestinations, DeleteClearsTheSelectionAndTheListIsReadOncePerState) {
  Rig r(dests_fixture::with_intro());
  ASSERT_TRUE(ext::run_row(de::module_rows(), r.app(), "docedit.destinations"));
  r.settle();
  for (int i = 0; i < 5; ++i) r.frame();
  EXPECT_EQ(r.st().destinations->reads, 1u);
  auto draw = [&] { de::frame(r.app()); };
  ASSERT_TRUE(r.gui.click("intro", draw));
  ASSERT_TRUE(r.gui.click("Delete", draw));
  EXPECT_EQ(r.status(), "Destination \u201cintro\u201d deleted");
  EXPECT_FALSE(r.st().destinations->selection.has_value());
  EXPECT_TRUE(dests_fixture::names(r.tab()).empty());
  r.frame();
  EXPECT_EQ(r.st().destinations->reads, 2u);
  EXPECT_TRUE(r.gui.shows("This document has no named destinations."));
  r.tab().undo();
  r.frame();
  EXPECT_EQ(r.st().destinations->reads, 3u);
  EXPECT_TRUE(r.gui.shows("intro"));
  r.st().destinations->sort = quorsel_core::dests::SortBy::Page;
  r.frame();
  EXPECT_EQ(r.st().destinations->reads, 4u);
}

TEST(DocEditDestinations, RefusedEditsChangeNothing) {
  auto f = dests_fixture::with_intro();
  fakes::certify(f, 1);
  Rig r(f);
  ASSERT_TRUE(ext::run_row(de::module_rows(), r.app(), "docedit.destinations"));
  r.settle();
  auto draw = [&] { de::frame(r.app()); };
  ASSERT_TRUE(r.gui.click("intro", draw));
  ASSERT_TRUE(r.gui.click("Delete", draw));
  EXPECT_EQ(r.error(), de::kRefused);
  ASSERT_TRUE(r.gui.click("New Destination", draw));
  EXPECT_EQ(r.tab().undo_list.size(), 0u);
  EXPECT_EQ(dests_fixture::names(r.tab()), std::vector<std::string>{"intro"});
}

}  // namespace docedit_ui_tests
