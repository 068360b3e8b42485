// Object editing mode in headless frames: starting and keeping the mode, the commands, the
// canvas's input, the automation words and the palette's enablement. The engine runs behind a
// recording fake that forwards to the library unless a test gives it an outcome.

#include "app/edit/objects/objects.h"

#include <gtest/gtest.h>
#include <imgui.h>

#include <chrono>
#include <memory>
#include <set>
#include <string>
#include <variant>
#include <vector>

#include "app/shell/commands/ext.h"
#include "app/document/tabs/app.h"
#include "content_page.h"
#include "core/document/crypt.h"
#include "core/pageobjects/pageobjects.h"
#include "core/write/edit.h"
#include "core/write/save.h"
#include "fakes.h"
#include "headless_gui.h"
#include "app/view/page_view/render_pool.h"
#include "app/shell/commands/rows.h"

namespace tirven::testing {
namespace {

namespace obj = quorsel_core::obj;
namespace fixture = quorsel_core::testing;
namespace po = quorsel_core::pageobjects;
namespace ou = objects;
using geom::Vec2;
using ou::CommandKind;
using ou::Kind;
using ou::Op;
using ou::Ref;
using ou::ShapeKind;
using ou::ToolKind;

// Page 0: a large and a smaller overlapping filled path, a picture, a shading, and the
// one-line blocks "Alpha beta" and "Gamma delta". `pages` copies of it.
std::vector<std::uint8_t> objects_page(std::size_t pages = 1) {
  fixture::ContentPage p;
  p.streams.push_back(
      "1 0 0 rg 100 400 200 200 re f\n"
      "0 0 1 rg 150 450 60 60 re f\n"
      "q 100 0 0 50 350 300 cm /Im1 Do Q\n"
      "BT /F1 12 Tf 72 700 Td (Alpha beta) Tj ET\n"
      "BT /F1 12 Tf 72 650 Td (Gamma delta) Tj ET\n");
  p.fonts["F1"] = fixture::standard_font("Helvetica");
  p.xobjects["Im1"] = obj::Object(obj::ObjRef{100, 0});
  p.extra[100] = fixture::tiny_image();
  fixture::PdfFixture f = p.fixture();
  if (pages > 1) {
    obj::Array kids{obj::Object(obj::ObjRef{3, 0})};
    for (std::size_t i = 1; i < pages; ++i) {
      const auto num = static_cast<std::uint32_t>(200 + i);
      f.set(num, f.objects.at(obj::ObjRef{3, 0}));
      kids.push_back(obj::Object(obj::ObjRef{num, 0}));
    }
    f.set(2, obj::Object(obj::Dict::typed("Pages")
                             .with("Kids", obj::Object(std::move(kids)))
                             .with("Count", obj::Object(static_cast<std::int64_t>(pages)))));
  }
  const auto doc = fixture::open_document(f);
  if (!doc) return {};
  auto bytes = quorsel_core::edit::apply(*doc, [](quorsel_core::edit::Edit& e) {
    return po::add_shading(e, 0, {350, 500}, {450, 600}, false, false, {1, 0, 0}, {0, 0, 1}, 0, 1);
  });
  EXPECT_TRUE(bytes.has_value());
  return bytes ? *bytes : std::vector<std::uint8_t>{};
}

std::vector<std::uint8_t> objects_forbidding(const std::vector<std::uint8_t>& bytes) {
  const auto doc = fixture::open_document(bytes);
  if (!doc) return {};
  const auto p = static_cast<std::int32_t>(0xFFFFFFF4u);
  namespace crypt = quorsel_core::crypt;
  auto out = quorsel_core::save::protect(*doc, crypt::bytes_view(""), crypt::bytes_view("owner"), p);
  return out ? std::vector<std::uint8_t>(out->begin(), out->end()) : std::vector<std::uint8_t>{};
}

// Records every scan and call; forwards to the library unless told otherwise.
struct RecordingEngine {
  std::vector<ou::Call> calls;
  std::size_t scans = 0;
  std::set<std::size_t> failing;  // pages whose scan fails
  std::optional<ou::Outcome> outcome;  // returned instead of running the library
  std::optional<std::string> error;    // the library's refusal instead

  RecordingEngine() {
    const ou::Engine real = ou::real_engine();
    ou::engine().scan = [this, real](const quorsel_core::document::Document& doc, std::size_t page)
        -> std::expected<po::Objects, quorsel_core::Error> {
      ++scans;
      if (failing.contains(page)) return std::unexpected(quorsel_core::Error::unsupported("unreadable page"));
      return real.scan(doc, page);
    };
    ou::engine().perform = [this, real](quorsel_core::edit::Edit& e, const po::Objects& objs, const ou::Call& c)
        -> std::expected<ou::Outcome, quorsel_core::Error> {
      calls.push_back(c);
      if (error) return std::unexpected(quorsel_core::Error::unsupported(*error));
      if (outcome) return *outcome;
      return real.perform(e, objs, c);
    };
  }
  ~RecordingEngine() { ou::engine() = ou::real_engine(); }
  const ou::Call& last() const { return calls.back(); }
};

struct ObjRig {
  RecordingEngine fake;
  fakes::AppHarness h;
  std::vector<geom::PageXf> pages;
  geom::Rect visible{0, 0, 1600, 1800};
  double now = 100;

  explicit ObjRig(const std::vector<std::uint8_t>& bytes = objects_page(), const char* start = "edit.objects") {
    open(bytes);
    if (start) {
      EXPECT_TRUE(ext::run_row(ou::module_rows(), h.app, start));
    }
  }
  tab::Tab& open(const std::vector<std::uint8_t>& bytes) {
    auto doc = quorsel_core::document::Document::from_bytes(bytes);
    EXPECT_TRUE(doc.has_value());
    h.app.tabs.emplace_back(std::move(*doc), h.app.prefs);
    h.app.tabs.back().id = h.app.tabs.size();
    h.app.active = h.app.tabs.size() - 1;
    lay_out(1);
    return h.app.tabs.back();
  }
  // The first `n` pages, one below the other.
  void lay_out(std::size_t n) {
    pages.clear();
    for (std::size_t i = 0; i < n; ++i)
      pages.push_back(geom::page_xf(tab(), geom::LaidPage{i, {0, 800.0f * i, 612, 800.0f * i + 792}}, {40, 30}));
    h.app.visible_pages = pages;
  }
  tab::Tab& tab() { return *h.app.active_tab(); }
  ou::Mode& mode() { return *ou::mode(h.app); }
  bool on() { return ou::mode(h.app) != nullptr; }
  Vec2 at(double x, double y, std::size_t page = 0) const { return pages.at(page).u2s({x, y}); }

  ou::CanvasFrame frame(ou::CanvasInput in = {}) {
    in.time = now;
    return ou::canvas_frame(h.app, visible, pages, in);
  }
  ou::CanvasFrame hover(Vec2 p) {
    ou::CanvasInput in;
    in.pointer = in.latest = p;
    return frame(in);
  }
  // Presses a second apart unless told otherwise, so that clicks are not double clicks.
  ou::CanvasFrame press(Vec2 p, bool shift = false, double later = 1.0) {
    now += later;
    ou::CanvasInput in;
    in.pointer = in.latest = p;
    in.pressed = true;
    in.shift = shift;
    return frame(in);
  }
  ou::CanvasFrame release(Vec2 p) {
    ou::CanvasInput in;
    in.pointer = in.latest = p;
    in.released = true;
    return frame(in);
  }
  ou::CanvasFrame click(Vec2 p, bool shift = false) {
    press(p, shift);
    return release(p);
  }
  ou::CanvasFrame drag(Vec2 from, Vec2 to) {
    press(from);
    hover({(from.x + to.x) / 2, (from.y + to.y) / 2});
    hover(to);
    return release(to);
  }
  ou::CanvasFrame key(bool ou::CanvasInput::*which, bool focus = false) {
    ou::CanvasInput in;
    in.*which = true;
    in.widget_focus = focus;
    return frame(in);
  }
  bool word(std::string_view w) { return ou::automate(h.app, w); }
  po::Objects scan(std::size_t page = 0) { return *po::scan(*tab().doc, page); }
  std::size_t count(Kind k, std::size_t page = 0) {
    std::size_t n = 0;
    for (const auto& o : scan(page).objects) n += o.kind == k;
    return n;
  }
};

// ---- starting and keeping the mode

TEST(ObjectsMode, EachCommandStartsTheModeWithItsToolAndOtherIdsAreNotTaken) {
  struct Row {
    const char* id;
    bool taken;
    ToolKind tool;
  };
  const Row rows[] = {{"edit.objects", true, ToolKind::Select},
                      {"edit.add_shapes", true, ToolKind::Shape},
                      {"edit.link_join", true, ToolKind::Blocks},
                      {"edit.media", false, ToolKind::Select}};
  for (const Row& row : rows) {
    ObjRig r(objects_page(), nullptr);
    r.h.app.tool = tools::Tool::Highlight;
    EXPECT_EQ(ext::run_row(ou::module_rows(), r.h.app, row.id), row.taken) << row.id;
    EXPECT_EQ(r.on(), row.taken) << row.id;
    EXPECT_EQ(r.h.app.tool_state.editing_mode, row.taken) << row.id;
    if (!row.taken) continue;
    EXPECT_EQ(r.mode().tool.kind, row.tool) << row.id;
    EXPECT_EQ(r.mode().tool.shape, ShapeKind::Rectangle) << row.id;
    EXPECT_EQ(r.h.app.tool, tools::Tool::Select) << row.id;
    EXPECT_EQ(r.mode().tab, r.tab().id);
    EXPECT_EQ(r.mode().revision, r.tab().generation);
  }
}

TEST(ObjectsMode, ADocumentThatForbidsChangesDoesNotStartIt) {
  ObjRig r(objects_forbidding(objects_page()), nullptr);
  EXPECT_TRUE(ext::run_row(ou::module_rows(), r.h.app, "edit.objects"));
  EXPECT_FALSE(r.on());
  EXPECT_FALSE(r.h.app.tool_state.editing_mode);
  EXPECT_EQ(r.h.app.visible_status(), std::optional<std::string>(ou::kRefused));
}

TEST(ObjectsMode, ASecondStartKeepsTheSelectionAndSetsTheRectangle) {
  ObjRig r;
  r.frame();
  ASSERT_TRUE(r.word("select:path:1"));
  r.mode().tool = {ToolKind::Shape, ShapeKind::Ellipse};
  r.mode().points = {{1, 2}};
  r.mode().fill = {0, 1, 0};
  ASSERT_TRUE(ext::run_row(ou::module_rows(), r.h.app, "edit.add_shapes"));
  EXPECT_EQ(r.mode().selected.size(), 1u);
  EXPECT_EQ(r.mode().tool, (ou::ObjectTool{ToolKind::Shape, ShapeKind::Rectangle}));
  EXPECT_TRUE(r.mode().points.empty());
  EXPECT_EQ(r.mode().fill, (ou::Rgb3{0, 1, 0}));
}

TEST(ObjectsMode, AnotherTabEndsItAndGoingBackDoesNotRestoreIt) {
  ObjRig r;
  r.frame();
  ASSERT_TRUE(r.word("select:path:0"));
  r.open(objects_page());
  EXPECT_FALSE(ou::check(r.h.app));
  EXPECT_FALSE(r.on());
  EXPECT_FALSE(r.h.app.tool_state.editing_mode);
  r.h.app.active = 0;
  EXPECT_FALSE(ou::check(r.h.app));
  ASSERT_TRUE(ext::run_row(ou::module_rows(), r.h.app, "edit.objects"));
  EXPECT_TRUE(r.mode().selected.empty());
}

TEST(ObjectsMode, EditTextAndImagesEndsItAndStartingItEndsEditTextAndImages) {
  ObjRig r;
  r.h.app.toggle_edit_content();
  ASSERT_TRUE(r.h.app.edit_content.has_value());
  EXPECT_FALSE(ou::check(r.h.app));
  EXPECT_FALSE(r.on());
  EXPECT_TRUE(r.h.app.tool_state.editing_mode);  // now Edit Text & Images' flag
  ASSERT_TRUE(ext::run_row(ou::module_rows(), r.h.app, "edit.objects"));
  EXPECT_FALSE(r.h.app.edit_content.has_value());
  EXPECT_TRUE(r.h.app.tool_state.editing_mode);
  EXPECT_TRUE(ou::check(r.h.app));
}

TEST(ObjectsMode, AGenerationChangeDropsCachesAndSelectionsAndKeepsTheRest) {
  ObjRig r;
  r.frame();
  ASSERT_TRUE(r.word("select:path:0"));
  r.mode().blocks = {{0, 0}};
  r.mode().points = {{5, 5}};
  r.mode().line_width = 7;
  r.mode().message = ou::Message{"earlier", true};
  r.mode().reselect = ou::Reselect{0, {{Kind::Path, 1, 2, 3, 4}}};
  r.mode().drag = ou::Drag{};
  ++r.tab().generation;
  EXPECT_TRUE(ou::check(r.h.app));
  const ou::Mode& m = r.mode();
  EXPECT_TRUE(m.objects.empty());
  EXPECT_TRUE(m.links.empty());
  EXPECT_TRUE(m.selected.empty());
  EXPECT_TRUE(m.blocks.empty());
  EXPECT_FALSE(m.drag.has_value());
  EXPECT_EQ(m.revision, r.tab().generation);
  EXPECT_EQ(m.points.size(), 1u);
  EXPECT_EQ(m.line_width, 7);
  EXPECT_EQ(m.message, (ou::Message{"earlier", true}));
  ASSERT_TRUE(m.reselect.has_value());
  EXPECT_EQ(m.reselect->entries.size(), 1u);
}

// ---- commands

TEST(ObjectsAct, ObjectCommandsTakeTheFirstPageAndTheirOwnTargets) {
  struct Row {
    const char* what;
    ou::ObjectCommand command;
    std::vector<Ref> selected;
    Op op;
    std::vector<std::size_t> targets;
    std::size_t anchor;
  };
  // Paths 0 and 1 of page 1 (indices 0, 1), the image of page 0 (index 2).
  const Row rows[] = {
      {"two pages", {CommandKind::Delete, 0}, {{1, 1}, {0, 2}, {1, 0}}, Op::Delete, {1, 0}, 1},
      {"clear clip of the anchor", {CommandKind::ClearClip, 0}, {{1, 1}, {1, 0}}, Op::ClearClip, {1}, 1},
      {"align one", {CommandKind::Align, 2}, {{1, 1}}, Op::Align, {1}, 1},
      {"shear", {CommandKind::Shear, 0}, {{1, 0}, {1, 1}}, Op::Shear, {0, 1}, 0},
  };
  for (const Row& row : rows) {
    ObjRig r(objects_page(2));
    r.lay_out(2);
    r.frame();
    r.mode().selected = row.selected;
    r.fake.outcome = ou::Outcome{};
    ou::act(r.h.app, row.command);
    ASSERT_EQ(r.fake.calls.size(), 1u) << row.what;
    EXPECT_EQ(r.fake.last().op, row.op) << row.what;
    EXPECT_EQ(r.fake.last().page, 1u) << row.what;
    EXPECT_EQ(r.fake.last().targets, row.targets) << row.what;
    EXPECT_EQ(r.fake.last().anchor, row.anchor) << row.what;
  }
}

TEST(ObjectsAct, AlignWithOneObjectIsItsOwnAnchorAndDistributingTwoShowsTheEngineError) {
  ObjRig r;
  r.frame();
  ASSERT_TRUE(r.word("select:path:0"));
  ASSERT_TRUE(r.word("select:path:1"));
  const std::uint64_t before = r.tab().generation;
  ou::act(r.h.app, {CommandKind::Align, 6});
  ASSERT_TRUE(r.mode().message.has_value());
  EXPECT_EQ(r.mode().message->text, "select three or more objects to distribute");
  EXPECT_TRUE(r.mode().message->error);
  EXPECT_EQ(r.tab().generation, before);
  EXPECT_EQ(r.mode().selected.size(), 2u);  // kept until the document changes

  r.mode().selected.resize(1);
  ou::act(r.h.app, {CommandKind::Align, 0});
  EXPECT_EQ(r.fake.last().anchor, r.fake.last().targets.front());
  EXPECT_EQ(r.mode().message, (ou::Message{"Arranged", false}));
}

TEST(ObjectsAct, TextCommandReportsAndWhatTheyInstall) {
  struct Row {
    const char* what;
    CommandKind command;
    ou::Outcome outcome;
    std::string text;
    bool error;
    bool installed;
  };
  const Row rows[] = {
      {"no kerning", CommandKind::RemoveKerning, {0, {}}, "The text has no kerning to remove.", false, false},
      {"two runs", CommandKind::RemoveKerning, {2, {}}, "Removed kerning from 2 text runs.", false, true},
      {"one run and two skipped", CommandKind::ToShapes, {1, {"invisible text", "no outlines"}},
       "Converted 1 text run to shapes. Not converted: invisible text Not converted: no outlines", true, true},
      {"none converted", CommandKind::ToShapes, {0, {"no outlines"}},
       "Converted 0 text runs to shapes. Not converted: no outlines", true, false},
  };
  for (const Row& row : rows) {
    ObjRig r;
    r.frame();
    ASSERT_TRUE(r.word("select:text:1"));
    r.fake.outcome = row.outcome;
    const std::uint64_t before = r.tab().generation;
    ou::act(r.h.app, {row.command, 0});
    ASSERT_TRUE(r.mode().message.has_value()) << row.what;
    EXPECT_EQ(r.mode().message->text, row.text) << row.what;
    EXPECT_EQ(r.mode().message->error, row.error) << row.what;
    EXPECT_EQ(r.tab().generation != before, row.installed) << row.what;
    EXPECT_EQ(r.tab().modified, row.installed) << row.what;
    EXPECT_EQ(r.fake.last().targets, std::vector<std::size_t>{1}) << row.what;  // the block of the text
  }
}

TEST(ObjectsAct, TextCommandsWithoutTargetsSayWhatIsMissing) {
  struct Row {
    CommandKind command;
    ToolKind tool;
    const char* text;
  };
  const Row rows[] = {{CommandKind::ToShapes, ToolKind::Select, "Select text first."},
                      {CommandKind::RemoveKerning, ToolKind::Select, "Select text first."},
                      {CommandKind::Join, ToolKind::Blocks, "Click the text blocks first."},
                      {CommandKind::Split, ToolKind::Select, "Click the text blocks first."}};
  for (const Row& row : rows) {
    ObjRig r;
    r.frame();
    r.mode().tool.kind = row.tool;
    if (row.tool == ToolKind::Select) {
      ASSERT_TRUE(r.word("select:path:0"));  // no text among them
    }
    ou::act(r.h.app, {row.command, 0});
    EXPECT_EQ(r.mode().message, (ou::Message{row.text, true}));
    EXPECT_TRUE(r.fake.calls.empty());
  }
}

TEST(ObjectsAct, SplitCutsAfterTheLineBeforeTheSplitLine) {
  for (const auto& [line, cut] : {std::pair{0u, 0u}, {1u, 0u}, {3u, 2u}}) {
    ObjRig r(objects_page(), "edit.link_join");
    r.frame();
    ASSERT_TRUE(r.word("block:Gamma"));
    r.mode().split_line = line;
    r.fake.outcome = ou::Outcome{};
    ou::act(r.h.app, {CommandKind::Split, 0});
    ASSERT_EQ(r.fake.calls.size(), 1u);
    EXPECT_EQ(r.fake.last().cuts, std::vector<std::size_t>{cut}) << line;
    EXPECT_EQ(r.fake.last().targets, std::vector<std::size_t>{1});
    EXPECT_TRUE(r.mode().blocks.empty());
  }
}

TEST(ObjectsAct, ArrangeReselectsTheSameObjectsAndDeleteSelectsNothing) {
  ObjRig r;
  r.frame();
  ASSERT_TRUE(r.word("select:path:1"));
  const po::Box small = r.scan().objects[1].bbox;
  ou::act(r.h.app, {CommandKind::Arrange, 3});
  EXPECT_EQ(r.mode().message, (ou::Message{"Sent to back", false}));
  r.frame();
  const po::Objects after = r.scan();
  ASSERT_EQ(r.mode().selected.size(), 1u);
  const auto& picked = after.objects.at(r.mode().selected[0].index);
  EXPECT_EQ(r.mode().selected[0].index, 0u);  // now painted first
  EXPECT_NEAR(picked.bbox.x0, small.x0, 0.01);
  EXPECT_NEAR(picked.bbox.x1, small.x1, 0.01);

  ou::act(r.h.app, {CommandKind::Delete, 0});
  r.frame();
  EXPECT_TRUE(r.mode().selected.empty());
  EXPECT_EQ(r.count(Kind::Path), 1u);
}

TEST(ObjectsAct, ReselectingTwoStackedCopiesPicksTwoObjects) {
  fixture::ContentPage p;
  p.streams.push_back("0 0 1 rg 150 450 60 60 re f\n0 0 1 rg 150 450 60 60 re f\n0 1 0 rg 10 10 20 20 re f\n");
  ObjRig r(p.fixture().bytes());
  r.frame();
  ASSERT_TRUE(r.word("select:path:0"));
  ASSERT_TRUE(r.word("select:path:1"));
  ou::act(r.h.app, {CommandKind::Arrange, 0});
  r.frame();
  ASSERT_EQ(r.mode().selected.size(), 2u);
  EXPECT_NE(r.mode().selected[0], r.mode().selected[1]);
  // Moved once each: a doubled entry would shift the shape twice.
  r.mode().tool.kind = ToolKind::Select;
  r.drag(r.at(180, 480), r.at(200, 480));
  r.frame();
  const po::Objects after = r.scan();
  std::vector<double> lefts;
  for (const auto& o : after.objects) lefts.push_back(o.bbox.x0);
  std::ranges::sort(lefts);
  ASSERT_EQ(lefts.size(), 3u);
  EXPECT_NEAR(lefts[1], 170, 0.5);
  EXPECT_NEAR(lefts[2], 170, 0.5);
}

TEST(ObjectsAct, APickedBlockTwiceIsJoinedOnce) {
  ObjRig r(objects_page(), "edit.link_join");
  r.frame();
  ASSERT_TRUE(r.word("block:Alpha"));
  ASSERT_TRUE(r.word("block:Alpha"));
  ASSERT_TRUE(r.word("block:Gamma"));
  EXPECT_EQ(r.mode().blocks.size(), 3u);
  ASSERT_TRUE(r.word("do:join"));
  EXPECT_EQ(r.fake.last().targets, (std::vector<std::size_t>{0, 1}));
  const po::Objects after = r.scan();
  ASSERT_EQ(after.content.blocks.size(), 1u);
  const std::string& joined = after.content.blocks[0].text;
  ASSERT_NE(joined.find("Alpha beta"), std::string::npos);
  EXPECT_EQ(joined.find("Alpha beta"), joined.rfind("Alpha beta"));
}

TEST(ObjectsAct, ARefusedDocumentChangesNothingAndSaysWhy) {
  ObjRig r;
  r.frame();
  ASSERT_TRUE(r.word("select:path:0"));
  // A reload that brings restrictions: the mode stays across the generation change.
  ASSERT_TRUE(r.tab().apply_edit(objects_forbidding(objects_page())).has_value());
  EXPECT_TRUE(ou::check(r.h.app));
  r.frame();
  ASSERT_TRUE(r.word("select:path:0"));
  const std::uint64_t before = r.tab().generation;
  ou::act(r.h.app, {CommandKind::Delete, 0});
  EXPECT_EQ(r.mode().message, (ou::Message{ou::kRefused, true}));
  EXPECT_EQ(r.tab().generation, before);
  EXPECT_TRUE(r.fake.calls.empty());
  r.mode().tool = {ToolKind::Shape, ShapeKind::Rectangle};
  r.drag(r.at(400, 100), r.at(500, 200));
  EXPECT_EQ(r.tab().generation, before);
  EXPECT_EQ(r.mode().message, (ou::Message{ou::kRefused, true}));
}

// ---- canvas

TEST(ObjectsCanvas, AFailedScanIsNotRetriedUntilTheDocumentChanges) {
  ObjRig r;
  r.fake.failing = {0};
  r.fake.scans = 0;
  for (int i = 0; i < 3; ++i) r.frame();
  EXPECT_EQ(r.fake.scans, 1u);
  EXPECT_FALSE(r.mode().objects.contains(0));
  EXPECT_FALSE(r.word("select:path:0"));
  EXPECT_EQ(r.fake.scans, 1u);
  ++r.tab().generation;
  r.fake.failing.clear();
  r.frame();
  EXPECT_EQ(r.fake.scans, 2u);
  EXPECT_TRUE(r.mode().objects.contains(0));
}

TEST(ObjectsCanvas, DoubleClickNeedsLessThanTheTimeAndTheDistance) {
  struct Row {
    double later;
    float dx;
    bool finished;
  };
  const Row rows[] = {{0.3, 0, true}, {0.3, 5.5f, true}, {0.5, 0, false}, {0.3, 6.5f, false}};
  for (const Row& row : rows) {
    ObjRig r(objects_page(), "edit.add_shapes");
    r.mode().tool.shape = ShapeKind::Polygon;
    r.frame();
    r.click(r.at(400, 100));
    r.click(r.at(500, 100));
    const Vec2 last = r.at(500, 200);
    r.click(last);
    r.press({last.x + row.dx, last.y}, false, row.later);
    r.release({last.x + row.dx, last.y});
    if (row.finished) {
      ASSERT_EQ(r.fake.calls.size(), 1u) << row.later << " " << row.dx;
      const auto& shape = std::get<po::NewShape::Polygon>(r.fake.last().shape->shape);
      EXPECT_EQ(shape.points.size(), 3u);  // the last vertex once
      EXPECT_TRUE(r.mode().points.empty());
    } else {
      EXPECT_TRUE(r.fake.calls.empty()) << row.later << " " << row.dx;
      EXPECT_EQ(r.mode().points.size(), 4u);
    }
  }
}

TEST(ObjectsCanvas, ShiftTogglesAndAPressOnASelectedObjectKeepsTheSelection) {
  ObjRig r;
  r.frame();
  const Vec2 small = r.at(180, 480), image = r.at(400, 325);
  r.click(small);
  ASSERT_EQ(r.mode().selected, (std::vector<Ref>{{0, 1}}));  // the smaller of the two paths
  r.click(image, true);
  EXPECT_EQ(r.mode().selected.size(), 2u);
  r.click(small);
  EXPECT_EQ(r.mode().selected.size(), 2u);  // a press on a selected one keeps all
  r.click(small, true);
  ASSERT_EQ(r.mode().selected.size(), 1u);
  EXPECT_EQ(r.scan().objects[r.mode().selected[0].index].kind, Kind::Image);
  r.click(r.at(580, 50));  // nothing there
  EXPECT_TRUE(r.mode().selected.empty());
}

TEST(ObjectsCanvas, MarqueeTakesOnlyObjectsEntirelyInside) {
  ObjRig r;
  r.frame();
  // Around the smaller path and half of the larger.
  r.drag(r.at(90, 440), r.at(220, 620));
  EXPECT_EQ(r.mode().selected, (std::vector<Ref>{{0, 1}}));
  r.drag(r.at(90, 390), r.at(310, 610));
  EXPECT_EQ(r.mode().selected, (std::vector<Ref>{{0, 0}, {0, 1}}));
  // With Shift the earlier selection stays and is not listed twice.
  r.click(r.at(400, 325));
  r.press(r.at(90, 390), true);
  r.hover(r.at(310, 610));
  r.release(r.at(310, 610));
  EXPECT_EQ(r.mode().selected, (std::vector<Ref>{{0, 2}, {0, 0}, {0, 1}}));
}

TEST(ObjectsCanvas, DragsUnderThreePointsChangeNothingButTheSelection) {
  ObjRig r;
  r.frame();
  const Vec2 p = r.at(180, 480);
  r.drag(p, {p.x + 2.5f, p.y});
  EXPECT_TRUE(r.fake.calls.empty());
  EXPECT_EQ(r.mode().selected.size(), 1u);
  r.mode().tool = {ToolKind::Shape, ShapeKind::Rectangle};
  r.drag(r.at(400, 100), {r.at(400, 100).x + 2.0f, r.at(400, 100).y + 2.0f});
  EXPECT_TRUE(r.fake.calls.empty());
  r.mode().tool = {ToolKind::Select};
  r.drag(p, {p.x + 3.5f, p.y});
  ASSERT_EQ(r.fake.calls.size(), 1u);
  EXPECT_EQ(r.fake.last().op, Op::Transform);
  EXPECT_EQ(r.mode().message, (ou::Message{"Moved", false}));
}

TEST(ObjectsCanvas, APolygonStartedOnASecondPageForgetsTheFirst) {
  ObjRig r(objects_page(2), "edit.add_shapes");
  r.lay_out(2);
  r.mode().tool.shape = ShapeKind::Polyline;
  r.frame();
  r.click(r.at(100, 100, 0));
  r.click(r.at(200, 100, 0));
  r.click(r.at(300, 300, 1));
  EXPECT_EQ(r.mode().points.size(), 1u);
  EXPECT_EQ(r.mode().points_page, 1u);
  r.click(r.at(300, 200, 1));
  r.key(&ou::CanvasInput::enter);
  ASSERT_EQ(r.fake.calls.size(), 1u);
  EXPECT_EQ(r.fake.last().page, 1u);
  EXPECT_EQ(std::get<po::NewShape::Polyline>(r.fake.last().shape->shape).points.size(), 2u);
  EXPECT_EQ(r.count(Kind::Path, 1), 3u);
  EXPECT_EQ(r.count(Kind::Path, 0), 2u);
}

TEST(ObjectsCanvas, ShapesGetTheirGeometryAndStyle) {
  ObjRig r(objects_page(), "edit.add_shapes");
  r.frame();
  r.mode().tool.shape = ShapeKind::RoundedRectangle;
  r.drag(r.at(400, 100), r.at(500, 140));
  ASSERT_EQ(r.fake.calls.size(), 1u);
  const auto& rounded = std::get<po::NewShape::Rounded>(r.fake.last().shape->shape);
  EXPECT_NEAR(rounded.radius, 6.0, 0.05);
  EXPECT_NEAR(rounded.a.x, 400, 0.05);
  EXPECT_NEAR(rounded.b.y, 140, 0.05);
  ASSERT_TRUE(r.fake.last().style.fill.has_value());
  EXPECT_EQ(r.fake.last().style.width, 2.0);
  EXPECT_EQ(r.mode().message, (ou::Message{"Added a path object", false}));

  r.frame();
  r.mode().tool.shape = ShapeKind::Freeform;
  r.drag(r.at(420, 120), r.at(420.5, 120.5));  // one point: under two screen points apart
  EXPECT_EQ(r.fake.calls.size(), 1u);
  r.drag(r.at(420, 120), r.at(480, 160));
  ASSERT_EQ(r.fake.calls.size(), 2u);
  EXPECT_FALSE(r.fake.last().style.fill.has_value());  // never filled
  EXPECT_GE(std::get<po::NewShape::Freehand>(r.fake.last().shape->shape).points.size(), 2u);
}

TEST(ObjectsCanvas, DeleteWaitsWhileAPaletteFieldHasTheKeyboard) {
  ObjRig r;
  r.frame();
  r.click(r.at(180, 480));
  r.key(&ou::CanvasInput::delete_key, true);
  r.key(&ou::CanvasInput::backspace, true);
  EXPECT_TRUE(r.fake.calls.empty());
  r.key(&ou::CanvasInput::backspace);
  ASSERT_EQ(r.fake.calls.size(), 1u);
  EXPECT_EQ(r.fake.last().op, Op::Delete);
  EXPECT_EQ(r.count(Kind::Path), 1u);
}

TEST(ObjectsCanvas, EscapeClearsTheSelectionFirstThenLeavesTheMode) {
  ObjRig r;
  r.frame();
  r.click(r.at(180, 480));
  ASSERT_FALSE(r.mode().selected.empty());
  r.key(&ou::CanvasInput::escape, true);  // a palette field has the keyboard
  ASSERT_TRUE(r.on());
  EXPECT_FALSE(r.mode().selected.empty());
  r.key(&ou::CanvasInput::escape);
  ASSERT_TRUE(r.on());
  EXPECT_TRUE(r.mode().selected.empty());
  r.key(&ou::CanvasInput::escape);
  EXPECT_FALSE(r.on());
}

TEST(ObjectsCanvas, ClipNeedsTheAnchorOnThePageAndReturnsToSelect) {
  ObjRig r;
  r.frame();
  r.mode().tool = {ToolKind::Clip, ShapeKind::Rectangle, false};
  r.drag(r.at(360, 310), r.at(420, 340));
  EXPECT_EQ(r.mode().message, (ou::Message{"Select the object to clip on this page first.", true}));
  EXPECT_EQ(r.mode().tool.kind, ToolKind::Select);
  r.click(r.at(400, 325));
  r.mode().tool = {ToolKind::Clip, ShapeKind::Rectangle, true};
  r.drag(r.at(360, 310), r.at(420, 340));
  ASSERT_EQ(r.fake.calls.size(), 1u);
  EXPECT_EQ(r.fake.last().op, Op::Clip);
  EXPECT_EQ(r.fake.last().clip.type, po::ClipShape::Type::Ellipse);
  EXPECT_EQ(r.mode().message, (ou::Message{"Clipped the object", false}));
  EXPECT_EQ(r.mode().tool.kind, ToolKind::Select);
}

TEST(ObjectsCanvas, OutlinesUseKindColoursAndTheHoveredOneIsOpaque) {
  ObjRig r;
  r.frame();
  const ou::CanvasFrame f = r.hover(r.at(180, 480));
  ASSERT_EQ(f.hovered, (std::optional<Ref>(Ref{0, 1})));
  ASSERT_EQ(f.outlines.size(), r.scan().objects.size());
  EXPECT_EQ(f.outlines[1].colour, 0xFF005AC8u);  // path colour, opaque
  EXPECT_EQ(f.outlines[1].width, 1.0f);
  EXPECT_EQ(f.outlines[0].colour, 0x80005AC8u);  // alpha 128
  EXPECT_EQ(f.outlines[0].width, 0.5f);
  EXPECT_EQ(f.cursor, std::optional<view::Cursor>(view::Cursor::Move));
}

// ---- automation words

TEST(ObjectsWords, ArgumentsAreReadAsDocumented) {
  ObjRig r;
  r.frame();
  EXPECT_TRUE(r.word("fill:1, 0.5, x, 0"));
  EXPECT_EQ(r.mode().fill, (ou::Rgb3{1, 0.5f, 0}));
  EXPECT_TRUE(r.mode().fill_on);
  EXPECT_FALSE(r.word("fill:1,0.5"));
  EXPECT_TRUE(r.word("nofill"));
  EXPECT_FALSE(r.mode().fill_on);
  EXPECT_TRUE(r.word("stroke:0,0,1"));
  EXPECT_EQ(r.mode().stroke, (ou::Rgb3{0, 0, 1}));
  EXPECT_TRUE(r.word("shear:30"));
  EXPECT_EQ(r.mode().shear_h, 30);
  EXPECT_EQ(r.mode().shear_v, 0);
  EXPECT_TRUE(r.word("shear:a:b"));
  EXPECT_EQ(r.mode().shear_h, 0);
  EXPECT_EQ(r.mode().shear_v, 0);
  EXPECT_TRUE(r.word("split:x"));
  EXPECT_EQ(r.mode().split_line, 1u);
  EXPECT_TRUE(r.word("split:+4"));
  EXPECT_EQ(r.mode().split_line, 4u);
  EXPECT_TRUE(r.word("select:path:0"));
  EXPECT_TRUE(r.word("select:path:0"));
  EXPECT_EQ(r.mode().selected.size(), 1u);
  EXPECT_FALSE(r.word("select:path:2"));
  EXPECT_FALSE(r.word("select:circle:0"));
  EXPECT_FALSE(r.word("select:path:x"));
  EXPECT_TRUE(r.word("clear"));
  EXPECT_TRUE(r.mode().selected.empty());
  EXPECT_FALSE(r.word("tool:hexagon"));
  EXPECT_FALSE(r.word("do:explode"));
  EXPECT_FALSE(r.word("frobnicate"));
}

TEST(ObjectsWords, ToolStartsTheModeWhenItIsOff) {
  ObjRig r(objects_page(), nullptr);
  EXPECT_FALSE(r.word("select:path:0"));
  EXPECT_TRUE(r.word("tool:rect"));
  ASSERT_TRUE(r.on());
  EXPECT_EQ(r.mode().tool, (ou::ObjectTool{ToolKind::Shape, ShapeKind::Rectangle}));
  EXPECT_TRUE(r.word("tool:clipellipse"));
  EXPECT_EQ(r.mode().tool, (ou::ObjectTool{ToolKind::Clip, ShapeKind::Rectangle, true}));
}

TEST(ObjectsWords, DoJudgesOnlyWhatItsOwnCommandLeft) {
  ObjRig r;
  r.frame();
  r.mode().message = ou::Message{"an earlier failure", true};
  EXPECT_TRUE(r.word("do:left"));  // nothing selected: nothing shown
  EXPECT_FALSE(r.mode().message.has_value());
  EXPECT_TRUE(r.word("select:path:0"));
  EXPECT_TRUE(r.word("select:path:1"));
  EXPECT_FALSE(r.word("do:disth"));
  EXPECT_TRUE(r.word("clear"));
  r.fake.outcome = ou::Outcome{0, {"no outlines"}};
  EXPECT_TRUE(r.word("select:text:0"));
  EXPECT_TRUE(r.word("do:shapes"));  // a partial conversion does not fail the step
  EXPECT_TRUE(r.mode().message->error);
}

TEST(ObjectsWords, ExpectCountsAndWritesTheFailureLine) {
  ObjRig r;
  r.frame();
  ::testing::internal::CaptureStderr();
  EXPECT_TRUE(r.word("expect:path:2"));
  EXPECT_TRUE(r.word("expect:image:1"));
  EXPECT_TRUE(r.word("expect:shading:1"));
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
  ::testing::internal::CaptureStderr();
  EXPECT_FALSE(r.word("expect:path:+3"));
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "automation: ASSERT FAILED: Some(2) path objects, expected +3\n");
  r.fake.failing = {0};
  ++r.tab().generation;
  ::testing::internal::CaptureStderr();
  EXPECT_FALSE(r.word("expect:text:0"));
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "automation: ASSERT FAILED: None text objects, expected 0\n");
}

// ---- palette

TEST(ObjectsPalette, EnablementFollowsTheSelection) {
  ObjRig r;
  r.frame();
  struct Row {
    std::vector<const char*> words;
    bool align, distribute, clip_shapes, style_row, convert;
    const char* text;
  };
  const Row rows[] = {
      {{}, false, false, false, false, false, "Click an object to select it; Shift-click or drag to select more."},
      {{"select:path:0"}, false, false, true, true, false, "Selected: Path"},
      {{"select:path:0", "select:image:0"}, true, false, false, true, false,
       "2 objects selected (the first is the anchor)."},
      {{"select:text:0", "select:image:0", "select:shading:0"}, true, true, false, false, true,
       "3 objects selected (the first is the anchor)."},
  };
  for (const Row& row : rows) {
    ASSERT_TRUE(r.word("clear"));
    for (const char* w : row.words) ASSERT_TRUE(r.word(w)) << w;
    const ou::PaletteView v = ou::palette_view(r.mode());
    EXPECT_EQ(v.selection, row.text);
    EXPECT_EQ(v.align, row.align) << row.text;
    EXPECT_EQ(v.distribute, row.distribute) << row.text;
    EXPECT_EQ(v.clip_shapes, row.clip_shapes) << row.text;
    EXPECT_EQ(v.style_row, row.style_row) << row.text;
    EXPECT_EQ(v.convert, row.convert) << row.text;
    EXPECT_EQ(v.title, "Edit Objects###objects_palette");
  }
  // A page not scanned yet names no kind.
  r.mode().selected = {{3, 0}};
  EXPECT_EQ(ou::palette_view(r.mode()).selection, "Selected: ");
}

TEST(ObjectsPalette, FillIsOfferedOnlyForClosedShapes) {
  ObjRig r(objects_page(), "edit.add_shapes");
  const std::pair<ShapeKind, bool> rows[] = {
      {ShapeKind::Line, false},     {ShapeKind::Rectangle, true}, {ShapeKind::RoundedRectangle, true},
      {ShapeKind::Ellipse, true},   {ShapeKind::Polygon, true},   {ShapeKind::Polyline, false},
      {ShapeKind::Freeform, false},
  };
  for (const auto& [kind, fill] : rows) {
    r.mode().tool.shape = kind;
    const ou::PaletteView v = ou::palette_view(r.mode());
    EXPECT_EQ(v.fill_box, fill) << static_cast<int>(kind);
    EXPECT_EQ(v.title, "Add Shapes###objects_palette");
  }
}

// ---- the outline layer

TEST(ObjectsOutlineLayer, OnlyFaintBordersArePaintedAtTheirPixels) {
  const ou::Stroke faint{{2, 3, 6, 7}, 0x80005AC8u, 0.5f};  // alpha 128 at half a point
  const ou::Stroke strong{{0, 0, 10, 10}, 0xFF005AC8u, 1.0f};
  struct Case {
    const char* what;
    float scale;
    std::vector<std::pair<int, int>> painted, clear;
  };
  const Case cases[] = {
      {"one unit a pixel", 1, {{2, 3}, {5, 3}, {2, 6}, {5, 6}, {3, 3}, {2, 4}, {5, 5}}, {{3, 4}, {4, 5}, {1, 3}, {6, 3}, {0, 0}, {9, 9}}},
      {"two pixels a unit", 2, {{4, 6}, {11, 6}, {4, 13}, {11, 13}, {8, 6}}, {{5, 7}, {8, 10}, {3, 6}, {12, 6}}},
  };
  for (const Case& c : cases) {
    const ou::OutlinePixels px = ou::raster_outlines({strong, faint}, {0, 0, 10, 10}, c.scale);
    ASSERT_EQ(px.width, static_cast<std::uint32_t>(10 * c.scale)) << c.what;
    ASSERT_EQ(px.height, px.width) << c.what;
    auto at = [&](int x, int y) { return &px.rgba[(static_cast<std::size_t>(y) * px.width + static_cast<std::size_t>(x)) * 4]; };
    for (const auto& [x, y] : c.painted) {
      const std::uint8_t* p = at(x, y);
      EXPECT_EQ((std::vector<int>{p[0], p[1], p[2], p[3]}), (std::vector<int>{0xC8, 0x5A, 0x00, 64}))
          << c.what << " at " << x << "," << y;
    }
    for (const auto& [x, y] : c.clear) EXPECT_EQ(at(x, y)[3], 0) << c.what << " at " << x << "," << y;
  }
  // A rectangle reaching past the area is cut at its edge.
  const ou::OutlinePixels cut = ou::raster_outlines({{{-5, -5, 4, 4}, 0x80FFFFFFu, 0.5f}}, {0, 0, 8, 8}, 1);
  EXPECT_EQ(cut.rgba[(3 * 8 + 0) * 4 + 3], 64);
  EXPECT_EQ(cut.rgba[(0 * 8 + 0) * 4 + 3], 0);
}

// Textures that exist only as ids.

// A page of many small paths: the faint outlines go into one texture, made again when the
// page moves but not while the pointer moves over it; a page of few is drawn directly.
TEST(ObjectsOutlineLayer, MadeOnceWhileOnlyThePointerMoves) {
  for (const std::size_t count : {ou::kLayerFrom + 200, ou::kLayerFrom / 2}) {
    fixture::ContentPage p;
    std::string content = "0 0 1 rg\n";
    for (std::size_t i = 0; i < count; ++i)
      content += std::to_string(20 + (i % 40) * 14) + " " + std::to_string(20 + (i / 40) * 14) + " 10 10 re f\n";
    p.streams.push_back(content);
    // Before the rig: the pool and the layer's texture go first.
    fakes::NumberedTextures textures;
    fakes::QuietRepaint repaint;
    ObjRig r(p.fixture().bytes());
    r.h.app.render_pool = std::make_unique<render_pool::RenderPool>(textures, repaint, 0u);
    HeadlessGui gui;
    auto draw = [&] {
      ImGui::SetNextWindowPos({0, 0});
      ImGui::SetNextWindowSize({1280, 860});
      ImGui::Begin("canvas");
      ou::canvas(r.h.app, r.visible, r.pages);
      ImGui::End();
    };
    const bool layered = count >= ou::kLayerFrom;
    for (int step = 0; step < 6; ++step) {
      ImGui::GetIO().MousePos = {r.at(25 + 14.0 * step, 25).x, r.at(25 + 14.0 * step, 25).y};
      gui.frame(draw);
    }
    ASSERT_EQ(r.mode().objects.at(0).objects.size(), count);
    EXPECT_EQ(r.mode().outline_layer.uploads, layered ? 1u : 0u) << count;
    EXPECT_EQ(r.mode().outline_layer.texture != nullptr, layered) << count;
    if (layered) {
      // The layer spans the outlines, not the empty margin right of the page.
      const geom::Rect& a = r.mode().outline_layer.area;
      EXPECT_LE(a.x0, r.at(20, 20).x - 1);
      EXPECT_GE(a.x1, r.at(20 + 39 * 14 + 10, 20).x + 1);
      EXPECT_LT(a.x1, r.pages[0].rect.x1);
    }
    // Scrolled by 30 points: the outlines stand elsewhere.
    for (auto& xf : r.pages) xf = geom::page_xf(r.tab(), geom::LaidPage{xf.page, {0, -30, 612, 762}}, {40, 30});
    gui.frame(draw);
    EXPECT_EQ(r.mode().outline_layer.uploads, layered ? 2u : 0u) << count;
  }
}

}  // namespace
}  // namespace tirven::testing
