#include "app/forms/prepare/prepare.h"

#include <gtest/gtest.h>

#include <expected>
#include <functional>
#include <optional>
#include <cmath>
#include <string>
#include <string>
#include <vector>

#include "app/automation/automation.h"
#include "app/shell/commands/commands.h"
#include "content_page.h"
#include "core/annot/flatten.h"
#include "core/forms/values.h"
#include "core/text/text.h"
#include "core/write/edit.h"
#include "fakes.h"
#include "forms/fill/forms_fill_rig.h"

namespace tirven::testing {
namespace {

namespace fixture = quorsel_core::testing;
namespace fe = quorsel_core::formedit;
using forms_rig::make_field;
using geom::Vec2;
using PrepInput = prepare::CanvasInput;
using prepare::NewKind;
using prepare::ObjRef;
using quorsel_core::forms::Field;
using quorsel_core::forms::FieldKind;

constexpr Vec2 kOrigin{40, 30};

// Three text fields on page 0: A and B in a column, C to the right of B.
std::vector<std::uint8_t> three_fields() {
  return forms_rig::form_bytes({make_field("A").rect({100, 600, 200, 620}), make_field("B").rect({100, 500, 200, 520}),
                                make_field("C").rect({300, 500, 400, 520})});
}

// "Name:" over underscores and a 12 × 12 box beside "Agree", no fields. On a page turned by
// /Rotate 90 the text is drawn turned back, so it reads upright as shown.
std::vector<std::uint8_t> flat_form(int rotate = 0) {
  fixture::ContentPage p;
  if (rotate == 90)
    p.streams.push_back(
        "BT /F1 12 Tf 0 1 -1 0 200 72 Tm (Name:) Tj ET\n"
        "BT /F1 12 Tf 0 1 -1 0 220 72 Tm (______________________________) Tj ET\n"
        "0 0 0 RG 1 w 300 72 12 12 re S\n"
        "BT /F1 12 Tf 0 1 -1 0 310 90 Tm (Agree) Tj ET\n");
  else
    p.streams.push_back(
        "BT /F1 12 Tf 72 700 Td (Name:) Tj ET\n"
        "BT /F1 12 Tf 72 680 Td (______________________________) Tj ET\n"
        "0 0 0 RG 1 w 72 600 12 12 re S\n"
        "BT /F1 12 Tf 90 602 Td (Agree) Tj ET\n");
  p.fonts["F1"] = fixture::standard_font("Helvetica");
  p.rotate = rotate;
  return p.fixture().bytes();
}

std::vector<std::uint8_t> forbid_changes(const std::vector<std::uint8_t>& bytes) {
  auto doc = quorsel_core::document::Document::from_bytes(bytes);
  if (!doc) return {};
  const auto p = static_cast<std::int32_t>(0xFFFFFFF4u);  // bit 4 cleared
  namespace crypt = quorsel_core::crypt;
  auto out = quorsel_core::save::protect(*doc, crypt::bytes_view(""), crypt::bytes_view("owner"), p);
  return out ? std::vector<std::uint8_t>(out->begin(), out->end()) : std::vector<std::uint8_t>{};
}

struct PrepRig {
  fakes::AppHarness h;
  fakes::NoWindows windows;
  std::vector<geom::PageXf> pages;
  geom::Rect visible{0, 0, 1200, 900};

  explicit PrepRig(const std::vector<std::uint8_t>& bytes = three_fields(), bool on = true) {
    open(bytes);
    if (on) {
      h.app.toggle_prepare_form();
      EXPECT_TRUE(fakes::finish_jobs(h));
    }
  }
  tab::Tab& open(const std::vector<std::uint8_t>& bytes) {
    auto doc = quorsel_core::document::Document::from_bytes(bytes);
    EXPECT_TRUE(doc.has_value());
    h.app.tabs.emplace_back(std::move(*doc), h.app.prefs);
    h.app.tabs.back().id = h.app.tabs.size();
    h.app.active = h.app.tabs.size() - 1;
    lay_out();
    return h.app.tabs.back();
  }
  void lay_out() {
    const auto [w, hgt] = geom::page_size(*tab().doc, 0);
    pages = {geom::page_xf(tab(), geom::LaidPage{0, {0, 0, w, hgt}}, kOrigin)};
    h.app.visible_pages = pages;
  }
  tab::Tab& tab() { return *h.app.active_tab(); }
  prepare::Prepare& st() { return *h.app.prepare; }
  std::vector<Field> fields() { return quorsel_core::forms::fields(*tab().doc); }
  const Field* field(std::string_view name) {
    kept = fields();
    for (const Field& f : kept)
      if (f.name == name) return &f;
    return nullptr;
  }
  ObjRef widget(std::string_view name, std::size_t i = 0) {
    const Field* f = field(name);
    EXPECT_NE(f, nullptr) << name;
    return f ? f->widgets.at(i).obj_ref : ObjRef{};
  }
  fe::Rect rect(std::string_view name, std::size_t i = 0) {
    const Field* f = field(name);
    EXPECT_NE(f, nullptr) << name;
    return f ? f->widgets.at(i).rect : fe::Rect{};
  }
  Vec2 at(double x, double y) const { return pages[0].u2s({x, y}); }

  prepare::CanvasFrame frame(PrepInput in) { return prepare::canvas_frame(h.app, visible, pages, in); }
  prepare::CanvasFrame hover(Vec2 p) {
    PrepInput in;
    in.hover = in.latest = p;
    return frame(in);
  }
  prepare::CanvasFrame press(Vec2 p, bool shift = false) {
    PrepInput in;
    in.hover = in.latest = in.press_origin = p;
    in.pressed = true;
    in.shift = shift;
    return frame(in);
  }
  prepare::CanvasFrame release(Vec2 p, bool double_click = false) {
    PrepInput in;
    in.hover = in.latest = p;
    in.released = true;
    in.double_clicked = double_click;
    return frame(in);
  }
  prepare::CanvasFrame click(Vec2 p, bool shift = false) {
    press(p, shift);
    return release(p);
  }
  prepare::CanvasFrame drag(Vec2 from, Vec2 to) {
    press(from);
    hover(to);
    return release(to);
  }
  prepare::CanvasFrame key(bool PrepInput::*which, bool shift = false) {
    PrepInput in;
    in.*which = true;
    in.shift = shift;
    return frame(in);
  }
  // The row `id`'s command, or its family's with this value.
  void run(std::string_view id, std::uint8_t value = 0) {
    commands::run(h.app, windows, commands::of(id, value));
  }
  // Prepare Form from its command, and the frames that take in its detection job.
  void enter() {
    run("forms.prepare");
    EXPECT_TRUE(fakes::finish_jobs(h));
  }
  std::vector<Field> kept;
};

void expect_rect(const fe::Rect& got, const fe::Rect& want, double tol = 0.01) {
  for (std::size_t i = 0; i < 4; ++i) EXPECT_NEAR(got[i], want[i], tol) << i;
}

// ---- the mode

TEST(PrepareMode, TogglingTurnsTheModeOnForTheTabAndOffAgain) {
  PrepRig r(three_fields(), false);
  r.h.app.tool = tools::Tool::Highlight;
  r.h.app.toggle_edit_content();
  ASSERT_TRUE(r.h.app.edit_content.has_value());
  r.run("forms.prepare");
  ASSERT_TRUE(r.h.app.prepare_form_on());
  EXPECT_FALSE(r.h.app.edit_content.has_value());
  EXPECT_EQ(r.h.app.tool, tools::Tool::Select);
  EXPECT_TRUE(r.h.app.tool_state.editing_mode);
  EXPECT_EQ(r.st().tab_id, r.tab().id);
  // A document with fields runs no detection and says nothing.
  EXPECT_FALSE(r.h.app.visible_status().has_value());
  EXPECT_EQ(r.fields().size(), 3u);
  // Content editing ends the mode in turn.
  r.h.app.toggle_edit_content();
  EXPECT_FALSE(r.h.app.prepare_form_on());
  EXPECT_TRUE(r.h.app.edit_content.has_value());
  r.h.app.toggle_edit_content();
  r.run("forms.prepare");
  r.run("forms.prepare");
  EXPECT_FALSE(r.h.app.prepare_form_on());
  EXPECT_FALSE(r.h.app.tool_state.editing_mode);
}

TEST(PrepareMode, ADocumentForbiddingChangesIsRefusedForTheModeAndForDetection) {
  const auto bytes = forbid_changes(flat_form());
  ASSERT_FALSE(bytes.empty());
  PrepRig r(bytes, false);
  const auto& data = *r.tab().doc->data();
  const std::vector<std::uint8_t> before(data.begin(), data.end());
  for (const char* id : {"forms.prepare", "forms.detect"}) {
    r.h.app.dialogs.error.reset();
    r.run(id);
    EXPECT_FALSE(r.h.app.prepare_form_on());
    EXPECT_EQ(r.h.app.dialogs.error, std::optional<std::string>(prepare::kFormRefused));
  }
  EXPECT_EQ(r.h.app.detect_fields(false, 0), 0u);
  EXPECT_FALSE(r.h.app.visible_status().has_value());
  const auto& after = *r.tab().doc->data();
  EXPECT_TRUE(std::vector<std::uint8_t>(after.begin(), after.end()) == before);
}

TEST(PrepareMode, AFlatFormGetsItsDetectedFieldsAsOneStep) {
  PrepRig r(flat_form(), false);
  r.enter();
  ASSERT_TRUE(r.h.app.prepare_form_on());
  const auto found = r.fields();
  ASSERT_EQ(found.size(), 2u);
  EXPECT_EQ(r.h.app.visible_status(), std::optional<std::string>("Detected 2 form fields"));
  EXPECT_EQ(r.tab().undo_list.size(), 1u);
  // Detecting the page again finds nothing new, and says so only when asked from the toolbar.
  EXPECT_EQ(r.h.app.detect_fields(true, 0), 0u);
}

TEST(PrepareMode, APageWithNothingToDetectStillTurnsTheModeOn) {
  fixture::ContentPage p;
  p.streams.push_back("BT /F1 12 Tf 72 700 Td (Just words) Tj ET\n");
  p.fonts["F1"] = fixture::standard_font("Helvetica");
  PrepRig r(p.fixture().bytes(), false);
  r.enter();
  EXPECT_TRUE(r.h.app.prepare_form_on());
  EXPECT_EQ(r.h.app.visible_status(),
            std::optional<std::string>("No form fields were detected; add fields from the toolbar."));
}

// Entering the mode searches every page in a job: the window goes on drawing meanwhile, the
// toolbar shows how far it got, and the fields are made when it ends, only while the mode is
// still open on that tab and from the document as it is then.
TEST(PrepareMode, DetectionOnEnteringRunsAsAJobWhoseResultLandsOnlyInItsMode) {
  struct Row {
    const char* name;
    int meanwhile;  // 0 nothing, 1 the mode is left, 2 the document changes
    std::size_t fields;
    std::optional<std::string> status;
  };
  const Row rows[] = {
      {"left alone", 0, 2, "Detected 2 form fields"},
      {"mode left", 1, 0, std::nullopt},
      {"document changed", 2, 2, "Detected 2 form fields"},
  };
  // The job threads wait until the test lets them run.
  static std::vector<std::move_only_function<void()>> held;
  for (const Row& row : rows) {
    held.clear();
    PrepRig r(flat_form(), false);
    r.h.app.jobs.start_thread = [](const std::string&,
                                   std::move_only_function<void()> body) -> std::expected<void, std::string> {
      held.push_back(std::move(body));
      return {};
    };
    r.run("forms.prepare");
    ASSERT_TRUE(r.h.app.prepare_form_on()) << row.name;
    EXPECT_NE(r.st().detect_job, 0u) << row.name;
    EXPECT_TRUE(r.h.app.jobs.any_unfinished()) << row.name;
    EXPECT_TRUE(r.fields().empty()) << row.name;
    EXPECT_FALSE(r.h.app.jobs.window_open) << row.name;
    EXPECT_EQ(prepare::detect_progress(r.h.app), std::optional<std::string>("Detecting form fields: page 1 of 1"))
        << row.name;
    if (row.meanwhile == 1) r.run("forms.prepare");
    if (row.meanwhile == 2) {
      ASSERT_TRUE(r.tab().apply_edit(fakes::shared_square(*r.tab().doc))) << row.name;
    }
    // A result read from the older document starts a search of the new one.
    int runs = 0;
    while (!held.empty()) {
      ++runs;
      for (auto& body : std::exchange(held, {})) body();
      jobs::poll(nullptr, r.h.app, r.h.app.jobs, jobs::OutputOpener<app::QuorselApp>{});
    }
    EXPECT_EQ(runs, row.meanwhile == 2 ? 2 : 1) << row.name;
    EXPECT_EQ(r.fields().size(), row.fields) << row.name;
    EXPECT_EQ(r.h.app.visible_status(), row.status) << row.name;
    EXPECT_FALSE(prepare::detect_progress(r.h.app).has_value()) << row.name;
  }
}

TEST(PrepareMode, DetectedFieldsOfAPageRunAreCreatedByOneCallPerPage) {
  PrepRig r(flat_form(), false);
  std::vector<std::pair<std::size_t, std::size_t>> calls;
  const fe::Detected d{"x", {0, 0, 10, 10}, NewKind::Text};
  const std::vector<std::pair<std::size_t, fe::Detected>> found{{2, d}, {2, d}, {5, d}};
  auto e = quorsel_core::edit::Edit::create(*r.tab().doc);
  ASSERT_TRUE(e);
  std::vector<ObjRef> touched;
  const auto done = prepare::create_detected_all(
      *e, found, touched,
      [&](quorsel_core::edit::Edit&, std::size_t page,
          const std::vector<fe::Detected>& run) -> std::expected<std::vector<ObjRef>, quorsel_core::Error> {
        calls.emplace_back(page, run.size());
        return std::vector<ObjRef>(run.size(), ObjRef{static_cast<std::uint32_t>(page), 0});
      });
  ASSERT_TRUE(done);
  EXPECT_EQ(calls, (std::vector<std::pair<std::size_t, std::size_t>>{{2, 2}, {5, 1}}));
  EXPECT_EQ(touched.size(), 3u);
}

TEST(PrepareMode, ANewTabResetsTheStateButKeepsTheArmedKind) {
  PrepRig r;
  r.click(r.at(150, 610));
  ASSERT_EQ(r.st().focus, r.widget("A"));
  r.st().arm(NewKind::CheckBox);
  r.open(three_fields());
  r.hover(r.at(10, 10));
  EXPECT_EQ(r.st().tab_id, r.tab().id);
  EXPECT_FALSE(r.st().focus.has_value());
  EXPECT_EQ(r.st().armed(), std::optional<NewKind>(NewKind::CheckBox));
}

TEST(PrepareMode, CommandWordsNameTheModeDetectionFieldKindsAndArrangements) {
  struct Row {
    const char* text;
    std::optional<std::pair<std::string_view, std::uint8_t>> want;  // the row's id, the value
  };
  const Row rows[] = {
      {"prepareform", std::pair{std::string_view("forms.prepare"), 0}},
      {"prepareform:now", std::nullopt},
      {"detectfields", std::pair{std::string_view("forms.detect"), 0}},
      {"detectfields:1", std::nullopt},
      {"field:text", std::pair{std::string_view("forms.text_field"), 0}},
      {"field:date", std::pair{std::string_view("forms.text_field"), 1}},
      {"field:checkbox", std::pair{std::string_view("forms.text_field"), 2}},
      {"field:radio", std::pair{std::string_view("forms.text_field"), 3}},
      {"field:combo", std::pair{std::string_view("forms.text_field"), 4}},
      {"field:list", std::pair{std::string_view("forms.text_field"), 5}},
      {"field:button", std::pair{std::string_view("forms.text_field"), 6}},
      {"field:signature", std::pair{std::string_view("forms.text_field"), 7}},
      {"field:barcode", std::nullopt},
      {"arrange:left", std::pair{std::string_view("forms.arrange"), 0}},
      {"arrange:centerv", std::pair{std::string_view("forms.arrange"), 5}},
      {"arrange:distributeh", std::pair{std::string_view("forms.arrange"), 6}},
      {"arrange:size", std::pair{std::string_view("forms.arrange"), 10}},
      {"arrange:diagonal", std::nullopt},
  };
  for (const Row& row : rows) {
    const auto cmd = automation::parse_cmd(row.text);
    ASSERT_EQ(cmd.has_value(), row.want.has_value()) << row.text;
    if (!cmd) continue;
    EXPECT_EQ(cmd->id, row.want->first) << row.text;
    EXPECT_EQ(cmd->value, row.want->second) << row.text;
  }
}

TEST(PrepareMode, AddFieldTurnsTheModeOnAndArmsTheKindArrangeUsesTheFocusAsAnchor) {
  PrepRig r(three_fields(), false);
  r.run("forms.text_field", 2);
  ASSERT_TRUE(r.h.app.prepare_form_on());
  EXPECT_EQ(r.st().armed(), std::optional<NewKind>(NewKind::CheckBox));
  r.st().arm(std::nullopt);
  r.click(r.at(150, 510));
  // One widget selected: nothing to arrange.
  const auto gen = r.tab().generation;
  r.run("forms.arrange", 0);
  EXPECT_EQ(r.tab().generation, gen);
  r.click(r.at(350, 510), true);
  r.click(r.at(150, 610), true);
  r.run("forms.arrange", 2);  // top edges to the focus's
  expect_rect(r.rect("B"), {100, 500, 200, 520});
  expect_rect(r.rect("C"), {300, 500, 400, 520});
  expect_rect(r.rect("A"), {100, 500, 200, 520});
  EXPECT_EQ(r.tab().undo_list.size(), 1u);
}

TEST(PrepareMode, DetectionFromTheCommandCountsWhatItMade) {
  PrepRig r(flat_form(), false);
  r.run("forms.detect");
  EXPECT_EQ(r.fields().size(), 2u);
  EXPECT_EQ(r.h.app.visible_status(), std::optional<std::string>("Detected 2 form fields"));
  EXPECT_FALSE(r.h.app.prepare_form_on());
}

// ---- selection

TEST(PrepareCanvas, ClicksAndShiftClicksBuildTheSelection) {
  PrepRig r;
  const ObjRef a = r.widget("A"), b = r.widget("B"), c = r.widget("C");
  r.click(r.at(150, 610));
  EXPECT_EQ(r.st().focus, a);
  auto f = r.click(r.at(150, 510), true);
  r.click(r.at(350, 510), true);
  EXPECT_EQ(r.st().focus, a);
  EXPECT_EQ(r.st().selected, (std::vector<ObjRef>{b, c}));
  // Handles belong to a lone focus only.
  EXPECT_TRUE(r.hover(r.at(0, 0)).handles.empty());
  // Shift-click on the focus hands the focus to the last one added.
  r.click(r.at(150, 610), true);
  EXPECT_EQ(r.st().focus, c);
  EXPECT_EQ(r.st().selected, (std::vector<ObjRef>{b}));
  // Shift-click on a member drops it; a plain click on empty page clears everything.
  r.click(r.at(150, 510), true);
  EXPECT_TRUE(r.st().selected.empty());
  EXPECT_EQ(r.hover(r.at(0, 0)).handles.size(), 8u);
  r.click(r.at(500, 100));
  EXPECT_FALSE(r.st().focus.has_value());
  (void)f;
}

TEST(PrepareCanvas, EscapeDisarmsFirstThenClearsTheWholeSelection) {
  PrepRig r;
  r.click(r.at(150, 610));
  r.click(r.at(150, 510), true);
  r.st().arm(NewKind::Text);
  EXPECT_FALSE(r.key(&PrepInput::escape).leave);
  EXPECT_FALSE(r.st().armed().has_value());
  EXPECT_TRUE(r.st().focus.has_value());
  EXPECT_EQ(r.st().selected.size(), 1u);
  EXPECT_FALSE(r.key(&PrepInput::escape).leave);
  EXPECT_FALSE(r.st().focus.has_value());
  EXPECT_TRUE(r.st().selected.empty());
  // With nothing left to cancel, Escape leaves the mode.
  EXPECT_TRUE(r.key(&PrepInput::escape).leave);
}

TEST(PrepareCanvas, ASecondaryClickSelectsTheWidgetAndOpensTheMenu) {
  PrepRig r;
  r.click(r.at(150, 610));
  PrepInput in;
  in.hover = in.latest = r.at(350, 510);
  in.secondary = true;
  r.frame(in);
  EXPECT_EQ(r.st().focus, r.widget("C"));
  ASSERT_TRUE(r.st().menu.has_value());
  EXPECT_EQ(r.st().menu->first, r.widget("C"));
  r.press(r.at(500, 100));
  EXPECT_FALSE(r.st().menu.has_value());
}

TEST(PrepareCanvas, ADoubleClickOnOneWidgetOpensItsPropertiesWithoutMoving) {
  PrepRig r;
  const auto before = r.tab().generation;
  r.click(r.at(150, 610));
  r.press(r.at(150, 610));
  r.release(r.at(155, 612), true);
  ASSERT_TRUE(r.st().props.has_value());
  EXPECT_EQ(r.st().props->widget, r.widget("A"));
  EXPECT_EQ(r.st().props->opened_name, "A");
  EXPECT_EQ(r.tab().generation, before);
  // Presses on two different widgets are no double click.
  r.st().props.reset();
  r.click(r.at(150, 510));
  r.press(r.at(150, 610));
  r.release(r.at(150, 610), true);
  EXPECT_FALSE(r.st().props.has_value());
}

TEST(PrepareCanvas, PressesAndKeysWaitWhileAPopUpOrTheWindowIsOpen) {
  PrepRig r;
  r.click(r.at(150, 610));
  r.st().rename = prepare::Rename{"A", "A", r.widget("A"), {0, 0}, false};
  r.click(r.at(150, 510));
  EXPECT_EQ(r.st().focus, r.widget("A"));
  r.key(&PrepInput::delete_key);
  EXPECT_EQ(r.fields().size(), 3u);
  r.st().rename.reset();
  PrepInput in;
  in.hover = in.latest = in.press_origin = r.at(150, 510);
  in.pressed = in.over_layer = true;
  r.frame(in);
  EXPECT_EQ(r.st().focus, r.widget("A"));
}

// ---- moving, resizing, keys

TEST(PrepareCanvas, DraggingMovesTheWholeSelectionAsOneStep) {
  PrepRig r;
  r.click(r.at(150, 610));
  r.click(r.at(150, 510), true);
  const auto gen = r.tab().generation;
  // Less than a point changes nothing.
  r.drag(r.at(150, 610), r.at(150.5, 610.5));
  EXPECT_EQ(r.tab().generation, gen);
  r.drag(r.at(150, 610), r.at(170, 590));
  expect_rect(r.rect("A"), {120, 580, 220, 600});
  expect_rect(r.rect("B"), {120, 480, 220, 500});
  expect_rect(r.rect("C"), {300, 500, 400, 520});
  r.tab().undo();
  expect_rect(r.rect("A"), {100, 600, 200, 620});
  expect_rect(r.rect("B"), {100, 500, 200, 520});
}

TEST(PrepareCanvas, ResizeHandlesFlipPastTheOppositeEdgeAndIgnoreTinyBoxes) {
  struct Row {
    const char* what;
    std::uint8_t handle;
    double dx, dy;  // user space
    std::optional<fe::Rect> want;
  };
  const Row rows[] = {
      {"right edge wider", 3, 30, 0, fe::Rect{100, 600, 230, 620}},
      {"top-left corner", 0, -10, 5, fe::Rect{90, 600, 200, 625}},
      {"bottom edge lower", 5, 0, -10, fe::Rect{100, 590, 200, 620}},
      {"right edge past the left one", 3, -150, 0, fe::Rect{50, 600, 100, 620}},
      {"under four points high", 1, 0, -18, std::nullopt},
  };
  for (const Row& row : rows) {
    PrepRig r;
    r.click(r.at(150, 610));
    const auto f = r.hover(r.at(0, 0));
    ASSERT_EQ(f.handles.size(), 8u) << row.what;
    const Vec2 h = f.handles[row.handle];
    const Vec2 to{h.x + static_cast<float>(row.dx * r.pages[0].scale), h.y - static_cast<float>(row.dy * r.pages[0].scale)};
    EXPECT_EQ(r.hover(h).cursor.has_value(), true) << row.what;
    const auto gen = r.tab().generation;
    r.drag(h, to);
    if (row.want)
      expect_rect(r.rect("A"), *row.want, 0.05);
    else
      EXPECT_EQ(r.tab().generation, gen) << row.what;
  }
}

TEST(PrepareCanvas, KeysDeleteTheSelectionDuplicateTheFocusAndNudge) {
  {
    PrepRig r;
    r.click(r.at(150, 610));
    r.click(r.at(150, 510), true);
    r.key(&PrepInput::delete_key);
    EXPECT_EQ(r.fields().size(), 1u);
    EXPECT_NE(r.field("C"), nullptr);
    EXPECT_FALSE(r.st().focus.has_value());
  }
  {
    PrepRig r;
    r.click(r.at(150, 610));
    r.click(r.at(150, 510), true);
    r.key(&PrepInput::duplicate);
    ASSERT_NE(r.field("A copy1"), nullptr);
    EXPECT_EQ(r.field("B copy1"), nullptr);
    expect_rect(r.rect("A copy1"), {100, 574, 200, 594});
    EXPECT_EQ(r.st().focus, r.widget("A copy1"));
  }
  {
    PrepRig r;
    r.click(r.at(150, 610));
    r.click(r.at(150, 510), true);
    r.key(&PrepInput::up);
    expect_rect(r.rect("A"), {100, 601, 200, 621});
    expect_rect(r.rect("B"), {100, 501, 200, 521});
    r.key(&PrepInput::left, true);
    expect_rect(r.rect("A"), {90, 601, 190, 621});
    r.key(&PrepInput::enter);
    ASSERT_TRUE(r.st().props.has_value());
    EXPECT_EQ(r.st().props->widget, r.widget("A"));
  }
}

// ---- placing

TEST(PrepareCanvas, AClickPlacesTheArmedKindAtItsDefaultSizeWithTheClickTopLeft) {
  struct Row {
    NewKind kind;
    const char* name;
    FieldKind made;
    double w, h;
  };
  const Row rows[] = {
      {NewKind::Text, "Text1", FieldKind::Text, 144, 22},
      {NewKind::Date, "Date1", FieldKind::Text, 100, 22},
      {NewKind::CheckBox, "Check Box1", FieldKind::Checkbox, 14, 14},
      {NewKind::RadioButton, "Group1", FieldKind::Radio, 14, 14},
      {NewKind::Dropdown, "Dropdown1", FieldKind::Combo, 120, 22},
      {NewKind::ListBox, "List Box1", FieldKind::List, 120, 60},
      {NewKind::Button, "Button1", FieldKind::PushButton, 72, 24},
      {NewKind::Signature, "Signature1", FieldKind::Signature, 180, 40},
  };
  for (const Row& row : rows) {
    PrepRig r;
    r.st().arm(row.kind);
    // A drag shorter than 4 points is a click.
    r.drag(r.at(300, 300), r.at(301, 299));
    const Field* f = r.field(row.name);
    ASSERT_NE(f, nullptr) << row.name;
    EXPECT_EQ(f->kind, row.made) << row.name;
    expect_rect(f->widgets.at(0).rect, {300, 300 - row.h, 300 + row.w, 300}, 0.05);
    EXPECT_EQ(r.st().focus, f->widgets.at(0).obj_ref);
    ASSERT_TRUE(r.st().rename.has_value()) << row.name;
    EXPECT_EQ(r.st().rename->text, row.name);
    EXPECT_EQ(r.st().rename->old_name, row.name);
    const Vec2 corner = r.at(300, 300 - row.h);
    EXPECT_NEAR(r.st().rename->pos.x, r.at(300, 300).x, 0.01);
    EXPECT_NEAR(r.st().rename->pos.y, corner.y + 4, 0.01);
    EXPECT_FALSE(r.st().armed().has_value());
  }
}

TEST(PrepareCanvas, DraggingPlacesTheSpannedBoxAndKeepToolKeepsTheKind) {
  PrepRig r;
  r.h.app.prefs.keep_tool_selected = true;
  r.st().arm(NewKind::Text);
  r.drag(r.at(300, 300), r.at(400, 250));
  expect_rect(r.rect("Text1"), {300, 250, 400, 300}, 0.05);
  EXPECT_EQ(r.st().armed(), std::optional<NewKind>(NewKind::Text));
  r.st().rename.reset();
  r.click(r.at(300, 200));
  EXPECT_NE(r.field("Text2"), nullptr);
  // Off every page a press starts nothing and the kind stays armed.
  const auto gen = r.tab().generation;
  r.click({5, 5});
  EXPECT_EQ(r.tab().generation, gen);
  EXPECT_EQ(r.st().armed(), std::optional<NewKind>(NewKind::Text));
}

TEST(PrepareCanvas, ARadioPlacedWhileARadioIsTheFocusJoinsItsGroup) {
  PrepRig r;
  r.st().arm(NewKind::RadioButton);
  r.click(r.at(300, 300));
  r.st().rename.reset();
  r.st().arm(NewKind::RadioButton);
  r.click(r.at(330, 300));
  const Field* g = r.field("Group1");
  ASSERT_NE(g, nullptr);
  EXPECT_EQ(g->widgets.size(), 2u);
  EXPECT_EQ(r.field("Group2"), nullptr);
  // Another kind takes the next free name of its base.
  r.st().rename.reset();
  r.st().arm(NewKind::Text);
  r.click(r.at(300, 200));
  r.st().rename.reset();
  r.st().arm(NewKind::Text);
  r.click(r.at(300, 150));
  EXPECT_NE(r.field("Text2"), nullptr);
}

// A turned page with words only: detection finds nothing.
std::vector<std::uint8_t> turned_words() {
  fixture::ContentPage p;
  p.streams.push_back("BT /F1 12 Tf 72 700 Td (Just words) Tj ET\n");
  p.fonts["F1"] = fixture::standard_font("Helvetica");
  p.rotate = 90;
  return p.fixture().bytes();
}

// The field's value, drawn and flattened, reads left to right as the page is shown.
void expect_upright(PrepRig& r, std::string_view name) {
  const Field* f = r.field(name);
  ASSERT_NE(f, nullptr) << name;
  EXPECT_EQ(f->widgets.at(0).rotation, 90) << name;
  const Field field = *f;
  auto bytes = quorsel_core::edit::apply(*r.tab().doc, [&](quorsel_core::edit::Edit& e) -> std::expected<void, quorsel_core::Error> {
    if (auto set = quorsel_core::forms::set_value(e, field, quorsel_core::forms::FieldValue::of_text("QQQ")); !set)
      return set;
    quorsel_core::flatten::flatten(e, {}, 1);
    return {};
  });
  ASSERT_TRUE(bytes);
  auto flat = quorsel_core::document::Document::from_bytes(*bytes);
  ASSERT_TRUE(flat);
  auto text = quorsel_core::text::extract(*flat, 0);
  ASSERT_TRUE(text);
  std::size_t seen = 0;
  for (const auto& c : text->chars) {
    if (c.ch != U'Q' || c.inserted) continue;
    ++seen;
    EXPECT_NEAR(c.dx, 1, 1e-6);
    EXPECT_NEAR(c.dy, 0, 1e-6);
  }
  EXPECT_EQ(seen, 3u);
}

TEST(PrepareTurnedPage, APlacedTextFieldIsLaidOutAsShownAndReadsUpright) {
  PrepRig r(turned_words());
  ASSERT_TRUE(r.h.app.prepare_form_on());
  r.st().arm(NewKind::Text);
  const Vec2 p{r.pages[0].rect.x0 + 100, r.pages[0].rect.y0 + 100};
  r.click(p);
  const Field* f = r.field("Text1");
  ASSERT_NE(f, nullptr);
  const auto& u = f->widgets[0].rect;
  const geom::Rect shown = r.pages[0].urect({u[0], u[1], u[2], u[3]});
  EXPECT_NEAR(shown.x0, p.x, 0.05);
  EXPECT_NEAR(shown.y0, p.y, 0.05);
  EXPECT_NEAR(shown.width(), 144 * r.pages[0].scale, 0.05);
  EXPECT_NEAR(shown.height(), 22 * r.pages[0].scale, 0.05);
  expect_upright(r, "Text1");
}

TEST(PrepareTurnedPage, ADetectedTextFieldReadsUpright) {
  PrepRig r(flat_form(90));
  ASSERT_TRUE(r.h.app.prepare_form_on());
  std::string text_field;
  for (const Field& f : r.fields())
    if (f.kind == FieldKind::Text) text_field = f.name;
  ASSERT_FALSE(text_field.empty());
  EXPECT_EQ(r.h.app.visible_status(), std::optional<std::string>("Detected 2 form fields"));
  expect_upright(r, text_field);
}


// ---- field list, rename, properties

TEST(PrepareList, RowsFollowTheTabOrderWithPageLabelsAndWidgetNumbers) {
  PrepRig r(forms_rig::form_bytes({make_field("A").rect({100, 600, 200, 620}), make_field("B").rect({100, 500, 200, 520}),
                                   make_field("P2").rect({100, 600, 200, 620}).page(1)},
                                  {}, 2));
  r.st().arm(NewKind::RadioButton);
  r.click(r.at(300, 300));
  r.st().rename.reset();
  r.st().arm(NewKind::RadioButton);
  r.click(r.at(330, 300));
  r.st().rename.reset();
  prepare::FieldList list = prepare::field_list(r.h.app);
  EXPECT_EQ(list.fields, 4u);
  std::vector<std::string> texts;
  std::vector<std::optional<std::size_t>> labels;
  for (const auto& row : list.rows) {
    texts.push_back(row.text);
    labels.push_back(row.page_label);
  }
  EXPECT_EQ(texts, (std::vector<std::string>{"T  A", "T  B", "\u25C9  Group1 #1", "\u25C9  Group1 #2", "T  P2"}));
  EXPECT_EQ(labels, (std::vector<std::optional<std::size_t>>{1, std::nullopt, std::nullopt, std::nullopt, 2}));
  // The focus (the second radio) is last on its page: earlier only.
  ASSERT_TRUE(list.buttons);
  EXPECT_TRUE(list.earlier);
  EXPECT_FALSE(list.later);
  EXPECT_EQ(list.focus_row, std::optional<std::size_t>(3));
  // A click on a row makes it the lone focus: the first of its page has no earlier.
  r.click(r.at(150, 510), true);
  prepare::select_row(r.h.app, list.rows[0].widget, 0);
  EXPECT_EQ(r.st().focus, r.widget("A"));
  EXPECT_TRUE(r.st().selected.empty());
  list = prepare::field_list(r.h.app);
  EXPECT_FALSE(list.earlier);
  EXPECT_TRUE(list.later);
  ASSERT_TRUE(r.tab().nav_target.has_value());
  EXPECT_EQ(r.tab().nav_target->page, 0u);
}

TEST(PrepareList, TheTabOrderIsReadOncePerVersion) {
  PrepRig r;
  prepare::field_list(r.h.app);
  const auto gen = r.st().order_generation;
  r.st().rows.clear();  // a stale cache shows as an empty list
  EXPECT_TRUE(prepare::field_list(r.h.app).rows.empty());
  r.click(r.at(150, 610));
  r.key(&PrepInput::up);
  EXPECT_NE(r.tab().generation, gen);
  EXPECT_EQ(prepare::field_list(r.h.app).rows.size(), 3u);
}

TEST(PrepareMode, ATabThatForbidsChangesEndsTheModeWhenItBecomesActive) {
  PrepRig r;
  r.open(forbid_changes(three_fields()));
  r.hover(r.at(10, 10));
  EXPECT_FALSE(r.h.app.prepare_form_on());
  EXPECT_FALSE(r.h.app.tool_state.editing_mode);
  EXPECT_EQ(r.h.app.visible_status(), std::optional<std::string>(prepare::kFormRefused));
}

TEST(PrepareRename, AnUnchangedNameWritesNothingAndAButtonCaptionFollowsItsName) {
  PrepRig r;
  r.st().arm(NewKind::Button);
  r.click(r.at(300, 300));
  ASSERT_TRUE(r.st().rename.has_value());
  const ObjRef w = r.st().rename->widget;
  const auto gen = r.tab().generation;
  prepare::commit_rename(r.h.app, "Button1", w, "  Button1 ");
  EXPECT_EQ(r.tab().generation, gen);
  prepare::commit_rename(r.h.app, "Button1", w, "Send  it");
  const Field* f = r.field("Send it");
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(fe::properties(*r.tab().doc, *f, w).caption, "Send it");
  // A taken name is refused in the status line.
  prepare::commit_rename(r.h.app, "Send it", w, "A");
  EXPECT_NE(r.field("Send it"), nullptr);
  ASSERT_TRUE(r.h.app.visible_status().has_value());
  EXPECT_TRUE(r.h.app.visible_status()->starts_with("The form could not be changed: ")) << *r.h.app.visible_status();
}

TEST(PrepareProperties, EachFormatCategoryStartsAsWrittenAndReadsBack) {
  for (std::uint8_t category = 0; category < 7; ++category) {
    PrepRig r;
    prepare::open_properties(r.h.app, r.widget("A"));
    ASSERT_TRUE(r.st().props.has_value());
    r.st().props->props.format = prepare::format_start(category);
    EXPECT_EQ(r.st().props->props.format.value.index(), category);
    ASSERT_TRUE(prepare::apply_properties(r.h.app)) << int(category);
    const ObjRef w = r.widget("A");
    const Field* f = r.field("A");
    ASSERT_NE(f, nullptr);
    // A custom format without scripts writes none, so it reads back as no format.
    const fe::Format want = category == 6 ? fe::Format{} : prepare::format_start(category);
    EXPECT_EQ(fe::properties(*r.tab().doc, *f, w).format, want) << int(category);
  }
  const auto number = std::get<fe::Format::Number>(prepare::format_start(1).value);
  EXPECT_EQ(number, (fe::Format::Number{2, 0, 0, "", true}));
  EXPECT_EQ(std::get<fe::Format::Percent>(prepare::format_start(2).value), (fe::Format::Percent{2, 0}));
  EXPECT_EQ(std::get<fe::Format::Date>(prepare::format_start(3).value).pattern, "mm/dd/yyyy");
  EXPECT_EQ(std::get<fe::Format::Custom>(prepare::format_start(6).value), fe::Format::Custom{});
}

TEST(PrepareProperties, OkFindsTheFieldByWidgetThenByNameAndStaysOpenWhenBothAreGone) {
  PrepRig r;
  prepare::open_properties(r.h.app, r.widget("A"));
  r.st().props->props.tooltip = "Your address";
  r.st().props->props.name = "Renamed";
  ASSERT_TRUE(prepare::apply_properties(r.h.app));
  EXPECT_EQ(r.field("Renamed")->tooltip, std::optional<std::string>("Your address"));
  EXPECT_EQ(r.tab().undo_list.size(), 1u);
  // The widget gone but a field of the opened name left: that field is written.
  prepare::open_properties(r.h.app, r.widget("B"));
  r.st().props->widget = ObjRef{9999, 0};
  r.st().props->props.tooltip = "By name";
  ASSERT_TRUE(prepare::apply_properties(r.h.app));
  EXPECT_EQ(r.field("B")->tooltip, std::optional<std::string>("By name"));
  // Neither: nothing written, the entries kept, and the status says why.
  prepare::open_properties(r.h.app, r.widget("C"));
  r.st().props->widget = ObjRef{9999, 0};
  r.st().props->opened_name = "Nowhere";
  r.st().props->props.tooltip = "Kept";
  const auto gen = r.tab().generation;
  EXPECT_FALSE(prepare::apply_properties(r.h.app));
  EXPECT_EQ(r.tab().generation, gen);
  EXPECT_EQ(r.h.app.visible_status(),
            std::optional<std::string>("The form could not be changed: the field no longer exists"));
  ASSERT_TRUE(r.st().props.has_value());
  EXPECT_EQ(r.st().props->props.tooltip, "Kept");
  // A refused edit leaves the entries too.
  r.st().props->opened_name = "C";
  r.st().props->props.name = "";
  EXPECT_FALSE(prepare::apply_properties(r.h.app));
  EXPECT_EQ(r.tab().generation, gen);
  EXPECT_TRUE(r.st().props.has_value());
}

TEST(PrepareProperties, TheTabsShownDependOnTheKind) {
  using Tabs = std::vector<std::uint8_t>;
  EXPECT_EQ(prepare::props_tabs(FieldKind::Text), (Tabs{0, 1, 2, 4, 5, 6}));
  EXPECT_EQ(prepare::props_tabs(FieldKind::Combo), (Tabs{0, 1, 2, 4, 5, 6}));
  EXPECT_EQ(prepare::props_tabs(FieldKind::List), (Tabs{0, 1, 2}));
  EXPECT_EQ(prepare::props_tabs(FieldKind::Checkbox), (Tabs{0, 1, 2}));
  EXPECT_EQ(prepare::props_tabs(FieldKind::Radio), (Tabs{0, 1, 2}));
  EXPECT_EQ(prepare::props_tabs(FieldKind::PushButton), (Tabs{0, 1, 2, 3}));
  EXPECT_EQ(prepare::props_tabs(FieldKind::Signature), (Tabs{0, 1}));
}

TEST(PrepareProperties, ListEntriesAndCalculationNamesAreReadFromTheirTexts) {
  EXPECT_EQ(prepare::calc_names("a, , c"), (std::vector<std::string>{"a", "c"}));
  EXPECT_EQ(prepare::calc_names(" Qty,Price ,"), (std::vector<std::string>{"Qty", "Price"}));
  EXPECT_TRUE(prepare::calc_names("  ").empty());
  prepare::PropsDialog d;
  d.option_display = "   ";
  EXPECT_FALSE(prepare::add_option(d));
  EXPECT_TRUE(d.props.options.empty());
  d.option_display = " Apple ";
  ASSERT_TRUE(prepare::add_option(d));
  d.option_display = "Apple";
  d.option_export = " A ";
  ASSERT_TRUE(prepare::add_option(d));
  EXPECT_TRUE(d.option_display.empty() && d.option_export.empty());
  ASSERT_EQ(d.props.options.size(), 2u);
  EXPECT_EQ(prepare::option_label(d.props.options[0]), "Apple");
  EXPECT_EQ(prepare::option_label(d.props.options[1]), "Apple  (A)");
}

TEST(PrepareProperties, ARangeWithOnlyALowerBoundIsWrittenAsOneStep) {
  PrepRig r;
  prepare::open_properties(r.h.app, r.widget("A"));
  r.st().props->props.validation.value = fe::Validation::Range{5.0, std::nullopt};
  ASSERT_TRUE(prepare::apply_properties(r.h.app));
  const ObjRef w = r.widget("A");
  const Field* f = r.field("A");
  ASSERT_NE(f, nullptr);
  ASSERT_TRUE(f->scripts.validate.has_value());
  EXPECT_NE(f->scripts.validate->find("AFRange_Validate(true, 5, false, 0)"), std::string::npos) << *f->scripts.validate;
  EXPECT_EQ(fe::properties(*r.tab().doc, *f, w).validation, (fe::Validation{fe::Validation::Range{5.0, std::nullopt}}));
  EXPECT_EQ(r.tab().undo_list.size(), 1u);
}

}  // namespace
}  // namespace tirven::testing
