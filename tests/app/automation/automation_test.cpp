#include <gtest/gtest.h>
#include <GLFW/glfw3.h>
#include <imgui.h>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "app/automation/automation.h"
#include "app/automation/automation_gui.h"
#include "script_lines.h"
#include "fakes.h"

namespace {

using namespace tirven;
using automation::Automation;
using automation::Button;
using automation::describe;
using automation::Host;
using automation::InputBatch;
using automation::key_by_name;
using automation::Modifiers;
using automation::parse_line;
using automation::Pos;
using automation::ScreenshotCallback;
using automation::ShotSize;
using automation::Stream;
using automation::to_raw_events;
using automation::WindowInfo;
using fakes::Line;
namespace fs = std::filesystem;
namespace input = automation::input;
namespace fixture = quorsel_core::testing;

class FakeHost : public Host {
 public:
  int frames_requested = 0;
  std::vector<InputBatch> injected;
  std::optional<ScreenshotCallback> shot;
  fs::path shot_path;
  std::vector<int> exits;
  bool real_exit = false;
  bool fonts_building = false;

  void request_frame() override { ++frames_requested; }
  bool fonts_pending() override { return fonts_building; }
  void inject(const InputBatch& batch) override { injected.push_back(batch); }
  void screenshot(const fs::path& path, ScreenshotCallback done) override {
    shot_path = path;
    shot = std::move(done);
  }
  void request_accessibility_dump(const fs::path&) override {}
  std::optional<automation::LabelledWidget> labelled_widget(std::string_view) override { return std::nullopt; }
  std::vector<WindowInfo> windows() override { return {WindowInfo{}}; }
  void close_window(std::size_t) override {}
  void request_quit() override {}
  void end_process(int status) override {
    if (real_exit) Host::end_process(status);
    exits.push_back(status);
  }
};

// A runner over `script` whose lines land in `lines`, starting without the settling delay.
struct Runner {
  std::vector<Line> lines;
  FakeHost host;
  fakes::AppHarness h;
  Automation a;

  explicit Runner(std::string_view script, std::uint32_t delay = 0)
      : a(Automation::parse(script, [this](Stream s, const std::string& l) { lines.push_back({s, l}); })) {
    a.delay = delay;
  }
  // One frame: the raw-input hook first, the step after drawing.
  void frame() {
    a.raw_input(host);
    a.step(host, h.app);
  }
  void frames(int n) {
    for (int i = 0; i < n; ++i) frame();
  }
  std::vector<Line> take() { return std::exchange(lines, {}); }
};

std::string rendering(std::string_view line) {
  auto step = parse_line(line);
  return step ? describe(*step) : "none";
}

TEST(AutomationParse, EveryStepWordAndItsArguments) {
  const std::string none = "Modifiers { alt: false, ctrl: false, shift: false, mac_cmd: false, command: false }";
  const std::string shift = "Modifiers { alt: false, ctrl: false, shift: true, mac_cmd: false, command: false }";
  struct Row {
    std::string line;
    std::string step;
  };
  const std::vector<Row> rows{
      {"wait", "Wait(10)"},
      {"assert-field  Name Ann Lee ", "AssertField(\"Name\", \"Ann Lee\")"},
      {"assert-field Agree", "AssertField(\"Agree\", \"\")"},
      {"wait 0", "Wait(0)"},
      {"wait 2.9", "Wait(2)"},
      {"wait -3", "Wait(0)"},
      {"wait soon 4 5", "Wait(4)"},
      {"cmd   next  ", "Cmd(\"next\")"},
      {"click 100 200", "Click { pos: (100.0, 200.0), button: Primary, count: 1, modifiers: " + none + " }"},
      {"click 1 x 2 3", "Click { pos: (1.0, 2.0), button: Primary, count: 1, modifiers: " + none + " }"},
      {"dclick +1.5 2", "Click { pos: (1.5, 2.0), button: Primary, count: 2, modifiers: " + none + " }"},
      {"tclick 1 2", "Click { pos: (1.0, 2.0), button: Primary, count: 3, modifiers: " + none + " }"},
      {"rclick 1 2", "Click { pos: (1.0, 2.0), button: Secondary, count: 1, modifiers: " + none + " }"},
      {"shiftclick 1 2", "Click { pos: (1.0, 2.0), button: Primary, count: 1, modifiers: " + shift + " }"},
      {"click 100", "none"},
      {"drag 1 2 3 4", "Drag { from: (1.0, 2.0), to: (3.0, 4.0) }"},
      {"drag 1 2 3", "none"},
      {"scroll 5 6 -7", "Scroll { pos: (5.0, 6.0), dy: -7.0 }"},
      {"scroll 5 6", "none"},
      {"key cmd+shift+s",
       "Key { key: S, modifiers: Modifiers { alt: false, ctrl: false, shift: true, mac_cmd: false, command: true } }"},
      {"key Shift+a", "Key { key: A, modifiers: " + none + " }"},
      {"key enter", "Key { key: Enter, modifiers: " + none + " }"},
      {"key ctrl+alt+F5",
       "Key { key: F5, modifiers: Modifiers { alt: true, ctrl: true, shift: false, mac_cmd: false, command: false } }"},
      {"key Num7", "Key { key: Num7, modifiers: " + none + " }"},
      {"key pagedown", "none"},
      {"key F05", "none"},
      {"key F21", "none"},
      {"key ctrl+", "none"},
      {"type  two spaces", "Type(\" two spaces\")"},
      {"screenshot  out.png ", "Screenshot(\"out.png\")"},
      {"log  hello", "Log(\" hello\")"},
      {"append out.txt a b", "Append(\"out.txt\", \"a b\")"},
      {"append out.txt", "Append(\"out.txt\", \"\")"},
      {"assert-status Saved x", "AssertStatus(\"Saved x\")"},
      {"assert-page 0", "AssertPage(0)"},
      {"assert-pages +3", "AssertPages(3)"},
      {"assert-page -1", "none"},
      {"assert-page 2.0", "none"},
      {"assert-pages", "none"},
      {"assert-pages 99999999999999999999999", "none"},
      {"assert-find 4", "AssertFind(4)"},
      {"assert-find 4  2", "AssertFind(4, 2)"},
      {"assert-find", "none"},
      {"assert-find 4 x", "none"},
      {"assert-tab  doc ", "AssertTab(\"doc\")"},
      {"assert-safety clean", "AssertSafety(\"clean\")"},
      {"assert-file /tmp/x", "AssertFile(\"/tmp/x\")"},
      {"wait-file  /tmp/a b.pdf ", "WaitFile(\"/tmp/a b.pdf\")"},
      {"wait-file", "none"},
      {"frame-bound 100", "FrameBound(100 ms)"},
      {"frame-bound 0", "none"},
      {"frame-bound 100 jobs", "FrameBound(100 ms, while jobs run)"},
      {"frame-bound 100 soon", "none"},
      {"freeze 10 jobs", "none"},
      {"frame-bound fast", "none"},
      {"freeze 5000", "Freeze(5000 ms)"},
      {"assert-slowest-frame 250", "AssertSlowestFrame(250 ms)"},
      {"assert-slowest-frame 0", "none"},
      {"assert-slowest-frame", "none"},
      {"assert-slowest-frame 250 jobs", "none"},
      {"freeze", "none"},
      {"crash now", "Crash"},
      {"quit please", "Quit"},
      {"Wait 3", "none"},
      {"frobnicate", "none"},
  };
  for (const auto& row : rows) EXPECT_EQ(rendering(row.line), row.step) << row.line;
}

TEST(AutomationParse, CommentsBlankLinesAndUnreadableLinesWithTheirNumbers) {
  const std::string script =
      "# heading\r\n"
      "click 100 200 # press OK\r\n"
      "\n"
      "type a#b\n"
      "click 100\n"
      "   # indented comment\n"
      "frob \"a\\b\"\tc\n"
      "quit";
  Runner r(script);
  ASSERT_EQ(r.a.steps.size(), 3u);
  EXPECT_TRUE(std::holds_alternative<automation::Click>(r.a.steps[0]));
  EXPECT_EQ(describe(r.a.steps[1]), "Type(\"a#b\")");
  EXPECT_TRUE(std::holds_alternative<automation::Quit>(r.a.steps[2]));
  EXPECT_TRUE(r.a.failed);
  EXPECT_EQ(r.lines, (std::vector<Line>{
                         {Stream::Err, "automation: ASSERT FAILED: line 5: cannot parse \"click 100\""},
                         {Stream::Err, "automation: ASSERT FAILED: line 7: cannot parse \"frob \\\"a\\\\b\\\"\\tc\""},
                     }));
}

TEST(AutomationParse, ACleanScriptStartsWithTheSettlingDelay) {
  auto a = Automation::parse("wait 1\nlog hi\n", [](Stream, const std::string&) {});
  EXPECT_FALSE(a.failed);
  EXPECT_EQ(a.steps.size(), 2u);
  EXPECT_EQ(a.delay, 30u);
  EXPECT_TRUE(a.pending.empty());
}

TEST(AutomationFromEnv, OnlyAReadableTextFileMakesARunner) {
  fixture::TempFile good("good.txt"), binary("bad.txt");
  good.write({'w', 'a', 'i', 't', ' ', '2', '\n', 'q', 'u', 'i', 't', '\n'});
  binary.write({'w', 'a', 'i', 't', ' ', 0xff, 0xfe, '\n'});

  unsetenv("QUORSEL_SCRIPT");
  EXPECT_FALSE(Automation::from_env().has_value());
  setenv("QUORSEL_SCRIPT", (good.folder() / "missing.txt").c_str(), 1);
  EXPECT_FALSE(Automation::from_env().has_value());
  setenv("QUORSEL_SCRIPT", binary.path().c_str(), 1);
  EXPECT_FALSE(Automation::from_env().has_value());
  setenv("QUORSEL_SCRIPT", good.path().c_str(), 1);
  auto a = Automation::from_env();
  unsetenv("QUORSEL_SCRIPT");
  ASSERT_TRUE(a.has_value());
  ASSERT_EQ(a->steps.size(), 2u);
  EXPECT_EQ(describe(a->steps[0]), "Wait(2)");
  EXPECT_EQ(a->delay, 30u);
  EXPECT_FALSE(a->failed);
  EXPECT_FALSE(a->job_frame_bound);

  // The benchmark's bound of frames that end while a job runs; a value that is no number of
  // milliseconds leaves it unset.
  setenv("QUORSEL_SCRIPT", good.path().c_str(), 1);
  for (const auto& [value, bound] : std::vector<std::pair<std::string, std::optional<std::chrono::milliseconds>>>{
           {"100", std::chrono::milliseconds(100)}, {"0", std::nullopt}, {"fast", std::nullopt}, {"-5", std::nullopt}}) {
    setenv("QUORSEL_SCRIPT_JOB_FRAME_BOUND", value.c_str(), 1);
    const auto bounded = Automation::from_env();
    ASSERT_TRUE(bounded.has_value()) << value;
    EXPECT_EQ(bounded->job_frame_bound, bound) << value;
  }
  unsetenv("QUORSEL_SCRIPT_JOB_FRAME_BOUND");
  unsetenv("QUORSEL_SCRIPT");
}

// The frame in which the step after `line` starts, when `line` starts in frame 0, and the
// number of input batches it delivered.
std::pair<int, std::size_t> next_step_frame(const std::string& line) {
  Runner r(line + "\nlog marker\n");
  for (int frame = 0; frame < 100; ++frame) {
    r.frame();
    for (const auto& l : r.lines)
      if (l.text == "automation: marker") return {frame, r.host.injected.size()};
  }
  return {-1, r.host.injected.size()};
}

TEST(AutomationRunner, InputStepsDeliverOneBatchPerFrameThenWaitTheirDelay) {
  struct Row {
    std::string line;
    int next;
    std::size_t batches;
  };
  const std::vector<Row> rows{
      {"click 1 2", 7, 4},   {"dclick 1 2", 9, 6},   {"tclick 1 2", 11, 8}, {"rclick 1 2", 7, 4},
      {"drag 0 0 12 24", 18, 15}, {"scroll 1 2 3", 12, 2}, {"key A", 5, 2},   {"type hi", 3, 1},
      {"wait", 11, 0},       {"wait 0", 1, 0},       {"wait 2.9", 3, 0},    {"log x", 1, 0},
  };
  for (const auto& row : rows) {
    const auto [next, batches] = next_step_frame(row.line);
    EXPECT_EQ(next, row.next) << row.line;
    EXPECT_EQ(batches, row.batches) << row.line;
  }
}

TEST(AutomationRunner, FirstStepRunsOnTheThirtyFirstFrameAndEveryFrameAsksForAnother) {
  Runner r("log first\n", 30);
  r.frames(30);
  EXPECT_TRUE(r.lines.empty());
  r.frame();
  EXPECT_EQ(r.take(), (std::vector<Line>{{Stream::Out, "automation: first"}}));
  r.frames(5);  // the script has ended; the runner stays idle
  EXPECT_TRUE(r.lines.empty());
  EXPECT_EQ(r.host.frames_requested, 36);
}

// Screenshots and checks must not depend on how soon the font thread ends: no step (nor a
// wait's countdown) runs while the fonts are still being completed, and no frame is asked for,
// so that the script's clock does not run on meanwhile.
TEST(AutomationRunner, StepsWaitForTheFontsToBeComplete) {
  Runner r("log zero\nwait 2\nlog first\n");
  r.host.fonts_building = true;
  r.frames(20);
  EXPECT_TRUE(r.lines.empty());
  EXPECT_EQ(r.host.frames_requested, 0);
  r.host.fonts_building = false;
  r.frames(2);  // the log, then the wait step
  EXPECT_EQ(r.take(), (std::vector<Line>{{Stream::Out, "automation: zero"}}));
  r.host.fonts_building = true;  // a change of look while the script waits
  r.frames(20);
  r.host.fonts_building = false;
  r.frames(2);  // the wait's two frames
  EXPECT_TRUE(r.lines.empty());
  r.frame();
  EXPECT_EQ(r.take(), (std::vector<Line>{{Stream::Out, "automation: first"}}));
}

TEST(AutomationRunner, ClickAndDragBatchesCarryPositionsButtonsAndModifiers) {
  using namespace tirven::automation::input;
  Runner r("shiftclick 10 20\ndrag 0 0 12 24\n");
  r.frames(30);
  const Modifiers shift{.shift = true};
  ASSERT_GE(r.host.injected.size(), 4u + 15u);
  EXPECT_EQ(r.host.injected[0], (InputBatch{PointerMoved{{10, 20}}, ModifiersChanged{shift}}));
  EXPECT_EQ(r.host.injected[1], (InputBatch{PointerButton{{10, 20}, Button::Primary, true, shift}}));
  EXPECT_EQ(r.host.injected[2], (InputBatch{PointerButton{{10, 20}, Button::Primary, false, shift}}));
  EXPECT_EQ(r.host.injected[3], (InputBatch{ModifiersChanged{}}));
  EXPECT_EQ(r.host.injected[4], (InputBatch{PointerMoved{{0, 0}}}));
  EXPECT_EQ(r.host.injected[5], (InputBatch{PointerButton{{0, 0}, Button::Primary, true, {}}}));
  EXPECT_EQ(r.host.injected[6], (InputBatch{PointerMoved{{1, 2}}}));
  EXPECT_EQ(r.host.injected[11], (InputBatch{PointerMoved{{6, 12}}}));
  EXPECT_EQ(r.host.injected[17], (InputBatch{PointerMoved{{12, 24}}}));
  EXPECT_EQ(r.host.injected[18], (InputBatch{PointerButton{{12, 24}, Button::Primary, false, {}}}));
}

TEST(AutomationRunner, ScrollKeyAndTypeBatches) {
  using namespace tirven::automation::input;
  Runner r("scroll 5 6 -40\nkey cmd+s\ntype h\xC3\xA9 \n");  // the line is trimmed
  r.frames(40);
  const Modifiers cmd{.command = true};
  ASSERT_EQ(r.host.injected.size(), 5u);
  EXPECT_EQ(r.host.injected[0], (InputBatch{PointerMoved{{5, 6}}}));
  EXPECT_EQ(r.host.injected[1], (InputBatch{Wheel{0, -40, {}}}));
  const int s = *key_by_name("S");
  EXPECT_EQ(r.host.injected[2], (InputBatch{input::Key{s, true, false, cmd}}));
  EXPECT_EQ(r.host.injected[3], (InputBatch{input::Key{s, false, false, cmd}}));
  EXPECT_EQ(r.host.injected[4], (InputBatch{Text{"h\xC3\xA9"}}));
}

TEST(AutomationRunner, BatchesBecomeTheWindowLayersRawEvents) {
  namespace gui = tirven::platform::gui;
  const Modifiers cmd_shift{.shift = true, .command = true};
  const InputBatch batch{input::PointerMoved{{1.5f, 2}},
                         input::ModifiersChanged{cmd_shift},
                         input::PointerButton{{3, 4}, Button::Secondary, true, Modifiers{.alt = true}},
                         input::Wheel{0, -90, {}},
                         input::Key{*key_by_name("PlusEquals"), false, false, Modifiers{.ctrl = true}},
                         input::Text{"ab"}};
  const auto raw = to_raw_events(batch, 30);
  ASSERT_EQ(raw.size(), 9u);
  auto moved = std::get<gui::PointerMoved>(raw[0]);
  EXPECT_EQ(moved.x, 1.5f);
  EXPECT_EQ(std::get<gui::ModifiersChanged>(raw[1]).mods, unsigned{gui::kModShift | gui::kModCtrl});
  moved = std::get<gui::PointerMoved>(raw[2]);
  EXPECT_EQ(moved.y, 4.0f);
  EXPECT_EQ(std::get<gui::ModifiersChanged>(raw[3]).mods, unsigned{gui::kModAlt});
  const auto button = std::get<gui::ButtonChanged>(raw[4]);
  EXPECT_EQ(button.button, 1);
  EXPECT_TRUE(button.down);
  EXPECT_EQ(std::get<gui::WheelMoved>(raw[5]).dy, -3.0f);
  const auto key = std::get<gui::KeyChanged>(raw[6]);
  EXPECT_EQ(key.key, GLFW_KEY_EQUAL);
  EXPECT_FALSE(key.down);
  EXPECT_EQ(key.mods, unsigned{gui::kModCtrl});
  // The released key's modifiers end with it.
  EXPECT_EQ(std::get<gui::ModifiersChanged>(raw[7]).mods, 0u);
  EXPECT_EQ(std::get<gui::TextTyped>(raw[8]).utf8, "ab");
}

TEST(AutomationRunner, AKeyWithCtrlLeavesNoModifierHeldForLaterTyping) {
  namespace gui = tirven::platform::gui;
  Runner r("key cmd+s\ntype x\n");
  r.frames(40);
  ASSERT_EQ(r.host.injected.size(), 3u);

  ImGuiContext* ctx = ImGui::CreateContext();
  ImGui::SetCurrentContext(ctx);
  ImGuiIO& io = ImGui::GetIO();
  io.DisplaySize = {400, 300};
  io.DeltaTime = 1.0f / 60.0f;
  io.IniFilename = nullptr;
  gui::install_key_map(io);
  unsigned char* pixels = nullptr;
  int w = 0, h = 0;
  io.Fonts->GetTexDataAsRGBA32(&pixels, &w, &h);
  std::string typed;
  bool ctrl_seen = false, s_seen = false;
  for (const auto& batch : r.host.injected) {
    const auto raw = to_raw_events(batch, 30);
    std::span<const gui::RawEvent> rest(raw);
    while (!rest.empty()) {
      rest = rest.subspan(gui::apply_events(io, rest));
      ImGui::NewFrame();
      ctrl_seen |= io.KeyCtrl;
      s_seen |= io.KeyCtrl && ImGui::IsKeyPressed(GLFW_KEY_S, false);
      ImGui::Begin("w");
      ImGui::SetKeyboardFocusHere();
      char buf[16] = {};
      if (ImGui::InputText("##in", buf, sizeof buf)) typed += buf;
      ImGui::End();
      ImGui::Render();
    }
  }
  const bool ctrl_held_after = io.KeyCtrl;  // io goes with the context
  ImGui::DestroyContext(ctx);
  EXPECT_TRUE(ctrl_seen);
  EXPECT_TRUE(s_seen);
  EXPECT_FALSE(ctrl_held_after);
  EXPECT_EQ(typed, "x");
}

TEST(AutomationRunner, RawInputHandsOverAtMostOneBatchPerFrame) {
  Runner r("");
  r.a.pending = {InputBatch{input::Text{"a"}}, InputBatch{input::Text{"b"}}};
  r.a.raw_input(r.host);
  EXPECT_EQ(r.host.injected.size(), 1u);
  r.a.raw_input(r.host);
  r.a.raw_input(r.host);
  EXPECT_EQ(r.host.injected, (std::vector<InputBatch>{{input::Text{"a"}}, {input::Text{"b"}}}));
}

TEST(AutomationRunner, VerboseModeTracesEachStepButNotTypedText) {
  const std::vector<std::pair<std::string, std::string>> rows{
      {"wait 5\n", "automation step: Wait(5)"},
      // What a script types may be a password.
      {"type s3cret pw\n", "automation step: Type(9 bytes)"},
  };
  for (const auto& [script, line] : rows) {
    setenv("QUORSEL_SCRIPT_VERBOSE", "", 1);
    Runner r(script);
    r.frame();
    unsetenv("QUORSEL_SCRIPT_VERBOSE");
    EXPECT_EQ(r.take(), (std::vector<Line>{{Stream::Err, line}})) << script;
  }
}

TEST(AutomationScreenshot, HoldsTheScriptUntilTheWindowHasWrittenIt) {
  Runner r("screenshot  /tmp/shots/a b.PNG \nlog after\n");
  r.frames(3);
  ASSERT_TRUE(r.host.shot.has_value());
  EXPECT_EQ(r.host.shot_path, fs::path("/tmp/shots/a b.PNG"));
  EXPECT_TRUE(r.lines.empty());  // the next step waits for the picture
  EXPECT_EQ(r.a.delay, 0u);

  (*r.host.shot)(ShotSize{800, 600});
  EXPECT_EQ(r.take(), (std::vector<Line>{{Stream::Out, "automation: screenshot /tmp/shots/a b.PNG (800x600)"}}));
  r.frame();
  EXPECT_EQ(r.take(), (std::vector<Line>{{Stream::Out, "automation: after"}}));
  EXPECT_FALSE(r.a.failed);
}

TEST(AutomationScreenshot, FailuresAreReportedButNotCounted) {
  Runner r("screenshot out.png\nlog after\n");
  r.frame();
  ASSERT_TRUE(r.host.shot.has_value());
  (*r.host.shot)(std::unexpected(std::string("no window")));
  r.frame();
  EXPECT_EQ(r.take(), (std::vector<Line>{{Stream::Err, "automation: screenshot failed: no window"},
                                         {Stream::Out, "automation: after"}}));
  EXPECT_FALSE(r.a.failed);

  Runner gif("screenshot out.gif\nlog after\n");
  gif.frames(2);
  EXPECT_FALSE(gif.host.shot.has_value());
  EXPECT_EQ(gif.take(), (std::vector<Line>{
                            {Stream::Err, "automation: screenshot failed: cannot write images of type \u201C.gif\u201D"},
                            {Stream::Out, "automation: after"}}));
  EXPECT_FALSE(gif.a.failed);
}

TEST(AutomationLog, TextIsEchoedAndStateNeedsAnActiveTab) {
  Runner r("log  hello\nlog state\nlog\n");
  r.frames(3);
  EXPECT_EQ(r.take(), (std::vector<Line>{{Stream::Out, "automation:  hello"}, {Stream::Out, "automation: "}}));

  fixture::TempFile doc("three.pdf");
  doc.write(fixture::page_document(3).bytes());
  Runner s("log state \n");
  s.h.app.open_path(doc.path());
  ASSERT_NE(s.h.app.active_tab(), nullptr);
  auto& t = *s.h.app.active_tab();
  t.page = 2;
  t.zoom = 1.25f;
  t.zoom_mode = prefs::ZoomMode::Custom;
  t.scroll = {0, 310.5f};
  t.layout = prefs::PageLayout::TwoPage;
  t.generation = 4;
  s.frame();
  EXPECT_EQ(s.take(), (std::vector<Line>{{Stream::Out,
                                          "automation: state page=2 zoom=1.250 mode=Custom scroll=(0.0, 310.5) "
                                          "view=None layout=TwoPage version=4 annots_p=3 selection=None"}}));
}

// The frame guard: frames are held to the bound once a frame has ended with a document shown;
// one over it fails the run, naming the step run last and the jobs still running.
TEST(AutomationFrameGuard, AFrameOverTheBoundFailsTheRunNamingTheStepAndTheJobs) {
  using std::chrono::milliseconds;
  fixture::TempFile doc("guarded.pdf");
  doc.write(fixture::page_document(1).bytes());
  struct Row {
    std::string script;
    bool with_doc;
    std::vector<milliseconds> frames;  // the durations of the frames after the steps ran
    std::string failure;               // empty: the run does not fail
  };
  const std::vector<Row> rows{
      // No document yet: nothing is held.
      {"log a\n", false, {milliseconds(2500), milliseconds(9000)}, ""},
      // The frame that first shows the document is not held; the next one is.
      {"log a\n", true, {milliseconds(2500)}, ""},
      {"log a\n", true, {milliseconds(5), milliseconds(2000)}, ""},
      {"log a\n", true, {milliseconds(5), milliseconds(2001)},
       "automation: ASSERT FAILED: a frame took 2001 ms, over the bound of 2000 ms, after the step Log(\"a\")"},
      {"frame-bound 100\n", true, {milliseconds(5), milliseconds(101)},
       "automation: ASSERT FAILED: a frame took 101 ms, over the bound of 100 ms, after the step FrameBound(100 ms)"},
      {"type secret\n", true, {milliseconds(5), milliseconds(3000)},
       "automation: ASSERT FAILED: a frame took 3000 ms, over the bound of 2000 ms, after the step Type(6 bytes)"},
  };
  for (const auto& row : rows) {
    Runner r(row.script);
    if (row.with_doc) r.h.app.open_path(doc.path());
    r.frame();
    r.take();
    for (const auto took : row.frames) r.a.frame_ended(took, r.h.app);
    const auto lines = r.take();
    if (row.failure.empty()) {
      EXPECT_TRUE(lines.empty()) << row.script;
      EXPECT_FALSE(r.a.failed) << row.script;
    } else {
      EXPECT_EQ(lines, (std::vector<Line>{{Stream::Err, row.failure}})) << row.script;
      EXPECT_TRUE(r.a.failed) << row.script;
    }
  }

  // A job still running is named beside the step; the bound "while jobs run" holds the frames
  // that end while one runs, and only those.
  Runner r("frame-bound 100 jobs\n");
  r.h.app.open_path(doc.path());
  r.frame();
  r.take();
  r.a.frame_ended(milliseconds(1), r.h.app);
  r.a.frame_ended(milliseconds(150), r.h.app);
  EXPECT_FALSE(r.a.failed);
  auto release = std::make_shared<std::atomic<bool>>(false);
  r.h.app.jobs.spawn(nullptr, "Printing", [release](jobs::JobCtx&) -> std::expected<void, std::string> {
    while (!release->load()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return {};
  });
  r.a.frame_ended(milliseconds(100), r.h.app);
  EXPECT_FALSE(r.a.failed);
  r.a.frame_ended(milliseconds(150), r.h.app);
  release->store(true);
  EXPECT_EQ(r.take(), (std::vector<Line>{{Stream::Err,
                                          "automation: ASSERT FAILED: a frame took 150 ms, over the bound of 100 "
                                          "ms, after the step FrameBound(100 ms, while jobs run) (jobs running: "
                                          "\"Printing\")"}}));
}

// A frame is judged by what the window's thread did in it: the time it spent ready to run
// while other processes held the processors is left out, and the wall time is named beside
// the judged time when they differ.
TEST(AutomationFrameGuard, JudgesAFrameByItsThreadNotByTheWallClock) {
  using std::chrono::milliseconds;
  fixture::TempFile doc("judged.pdf");
  doc.write(fixture::page_document(1).bytes());
  struct Row {
    milliseconds wall;
    milliseconds queued;
    std::string failure;  // empty: the run does not fail
    milliseconds slowest;
  };
  const std::vector<Row> rows{
      // A frame of a loaded machine: over the bound by the wall clock only.
      {milliseconds(2196), milliseconds(900), "", milliseconds(1296)},
      {milliseconds(9000), milliseconds(7001), "", milliseconds(1999)},
      {milliseconds(9000), milliseconds(7000), "", milliseconds(2000)},
      // Computing or blocked for longer than the bound fails, loaded or not.
      {milliseconds(9000), milliseconds(6999),
       "automation: ASSERT FAILED: a frame took 2001 ms, over the bound of 2000 ms, after the step Log(\"a\"); "
       "9000 ms by the wall clock",
       milliseconds(2001)},
      {milliseconds(3000), milliseconds(0),
       "automation: ASSERT FAILED: a frame took 3000 ms, over the bound of 2000 ms, after the step Log(\"a\")",
       milliseconds(3000)},
      // More queued than passed (clocks read apart): never below zero.
      {milliseconds(100), milliseconds(400), "", milliseconds(0)},
  };
  for (const auto& row : rows) {
    Runner r("log a\n");
    r.h.app.open_path(doc.path());
    r.frame();
    r.take();
    r.a.frame_ended(milliseconds(1), r.h.app);
    r.a.frame_ended(automation::FrameTime(row.wall, row.queued), r.h.app);
    const auto lines = r.take();
    if (row.failure.empty()) {
      EXPECT_TRUE(lines.empty()) << row.wall.count() << " " << row.queued.count();
      EXPECT_FALSE(r.a.failed) << row.wall.count() << " " << row.queued.count();
    } else {
      EXPECT_EQ(lines, (std::vector<Line>{{Stream::Err, row.failure}}));
      EXPECT_TRUE(r.a.failed);
    }
    EXPECT_EQ(r.a.slowest, row.slowest) << row.wall.count() << " " << row.queued.count();
  }
}

// The window's thread really sleeping 3 s inside one frame, timed by the clock of this thread
// as the window loop times it, fails the guard.
TEST(AutomationFrameGuard, ASleepOfThreeSecondsInOneFrameFails) {
  using std::chrono::milliseconds;
  fixture::TempFile doc("asleep.pdf");
  doc.write(fixture::page_document(1).bytes());
  Runner r("freeze 3000\nlog after\n");
  r.h.app.open_path(doc.path());
  const auto clock = automation::FrameClock::of_this_thread();
  r.a.frame_ended(milliseconds(1), r.h.app);
  const auto start = clock.mark();
  r.frame();
  r.a.frame_ended(clock.since(start), r.h.app);
  const auto lines = r.take();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].stream, Stream::Err);
  EXPECT_TRUE(lines[0].text.starts_with("automation: ASSERT FAILED: a frame took ")) << lines[0].text;
  EXPECT_NE(lines[0].text.find(" ms, over the bound of 2000 ms, after the step Freeze(3000 ms)"), std::string::npos)
      << lines[0].text;
  EXPECT_TRUE(r.a.failed);
  EXPECT_GE(r.a.slowest, milliseconds(3000));
}

// The planted freeze holds the window's thread, and Quit reports the slowest frame held.
TEST(AutomationFrameGuard, FreezeHoldsTheThreadAndQuitReportsTheSlowestFrame) {
  using std::chrono::milliseconds;
  fixture::TempFile doc("slowest.pdf");
  doc.write(fixture::page_document(1).bytes());
  Runner r("freeze 150\nlog c\nquit\n");
  r.h.app.open_path(doc.path());
  r.a.frame_ended(milliseconds(1), r.h.app);
  const auto start = std::chrono::steady_clock::now();
  r.frame();
  EXPECT_GE(std::chrono::steady_clock::now() - start, milliseconds(150));
  r.a.frame_ended(milliseconds(160), r.h.app);
  r.frame();
  r.a.frame_ended(milliseconds(3), r.h.app);
  r.frame();
  const auto lines = r.take();
  ASSERT_GE(lines.size(), 2u);
  EXPECT_EQ(lines[lines.size() - 2], (Line{Stream::Out, "automation: slowest frame 160 ms, after the step Freeze(150 ms); while jobs ran 0 ms"}));
  EXPECT_EQ(r.host.exits, std::vector<int>{0});
}

// assert-slowest-frame judges every frame held before it, the settling frames too, by the
// time the guard judges (the queued part left out), and names the step of the slowest.
TEST(AutomationFrameGuard, AssertSlowestFrameFailsOnAFrameOverItsBound) {
  using std::chrono::milliseconds;
  fixture::TempFile doc("slowest-bound.pdf");
  doc.write(fixture::page_document(1).bytes());
  struct Row {
    bool with_doc;
    std::vector<automation::FrameTime> before;  // frames ending before the check runs
    std::vector<automation::FrameTime> after;   // and after it
    std::vector<Line> lines;
  };
  const auto ms = [](int n) { return automation::FrameTime(milliseconds(n)); };
  const std::vector<Row> rows{
      {true, {ms(1), ms(250)}, {}, {{Stream::Out, "automation: slowest frame ok: 250 ms, within 250 ms"}}},
      {true, {ms(1), ms(251), ms(3)}, {},
       {{Stream::Err, "automation: ASSERT FAILED: the slowest frame took 251 ms, over the 250 ms the script "
                      "allows, after the step the settling wait"}}},
      // Waiting for a processor is not the window's doing.
      {true, {ms(1), automation::FrameTime(milliseconds(900), milliseconds(700))}, {},
       {{Stream::Out, "automation: slowest frame ok: 200 ms, within 250 ms"}}},
      // The frame that first shows the document is not held; frames after the check are not its.
      {true, {ms(900), ms(2)}, {ms(900)}, {{Stream::Out, "automation: slowest frame ok: 2 ms, within 250 ms"}}},
      {false, {ms(1)}, {},
       {{Stream::Err, "automation: ASSERT FAILED: no frame was measured (no document was shown)"}}},
  };
  for (const auto& row : rows) {
    Runner r("assert-slowest-frame 250\n");
    if (row.with_doc) r.h.app.open_path(doc.path());
    for (const auto& took : row.before) r.a.frame_ended(took, r.h.app);
    r.frame();
    for (const auto& took : row.after) r.a.frame_ended(took, r.h.app);
    EXPECT_EQ(r.take(), row.lines) << row.lines.front().text;
    EXPECT_EQ(r.a.failed, row.lines.front().stream == Stream::Err) << row.lines.front().text;
  }

  // The step named is the one that ran before the slowest frame ended.
  Runner r("freeze 1\nassert-slowest-frame 100\n");
  r.h.app.open_path(doc.path());
  r.a.frame_ended(milliseconds(1), r.h.app);
  r.frame();
  r.a.frame_ended(milliseconds(180), r.h.app);
  r.frame();
  EXPECT_EQ(r.take(), (std::vector<Line>{{Stream::Err, "automation: ASSERT FAILED: the slowest frame took 180 ms, "
                                                       "over the 100 ms the script allows, after the step Freeze(1 ms)"}}));
}

TEST(AutomationAppend, AppendsExactlyToAnExistingFileOnly) {
  fixture::TempFile file("out.txt");
  file.write({'x'});
  const fs::path missing = file.folder() / "missing.txt";
  Runner r("append " + file.path().string() + " a b\nappend " + file.path().string() + "\nappend " +
        missing.string() + " z\n");
  r.frames(3);
  EXPECT_EQ(file.read(), (std::vector<std::uint8_t>{'x', 'a', ' ', 'b'}));
  EXPECT_FALSE(fs::exists(missing));
  EXPECT_EQ(r.take(), (std::vector<Line>{{Stream::Err, "automation: ASSERT FAILED: could not append to " +
                                                           missing.string() + ": No such file or directory"}}));
  EXPECT_TRUE(r.a.failed);
}

TEST(AutomationChecks, PassAndFailWithTheirMessages) {
  fixture::TempFile doc("three.pdf"), empty("empty.txt");
  doc.write(fixture::page_document(3).bytes());
  empty.write(std::vector<std::uint8_t>{});
  const std::string missing = (doc.folder() / "nothing").string();
  struct Row {
    std::string line;
    bool with_tab;
    Line out;
  };
  const std::vector<Row> rows{
      {"assert-page 2", true, {Stream::Out, "automation: page ok: 2"}},
      {"assert-page 3", true, {Stream::Err, "automation: ASSERT FAILED: page is Some(2), expected 3"}},
      {"assert-page 0", true, {Stream::Err, "automation: ASSERT FAILED: page is Some(2), expected 0"}},
      {"assert-page 1", false, {Stream::Err, "automation: ASSERT FAILED: page is None, expected 1"}},
      {"assert-pages +3", true, {Stream::Out, "automation: pages ok: 3"}},
      {"assert-pages 4", true, {Stream::Err, "automation: ASSERT FAILED: active document has Some(3) pages, expected 4"}},
      {"assert-pages 0", false, {Stream::Err, "automation: ASSERT FAILED: active document has None pages, expected 0"}},
      {"assert-tab three", true, {Stream::Out, "automation: tab ok: three.pdf"}},
      {"assert-tab four", true, {Stream::Err, "automation: ASSERT FAILED: active tab is \"three.pdf\", expected \"four\""}},
      {"assert-tab", false, {Stream::Out, "automation: tab ok: "}},
      {"assert-tab x", false, {Stream::Err, "automation: ASSERT FAILED: active tab is \"\", expected \"x\""}},
      {"assert-status ved \"d", true, {Stream::Out, "automation: status ok: Saved \"doc\""}},
      {"assert-status Open", true, {Stream::Err, "automation: ASSERT FAILED: status \"Saved \\\"doc\\\"\" lacks \"Open\""}},
      {"assert-status", false, {Stream::Out, "automation: status ok: "}},
      {"assert-safety clean", true, {Stream::Out, "automation: safety ok: clean"}},
      {"assert-file " + doc.path().string(), false, {Stream::Out, "automation: file ok: " + doc.path().string()}},
      {"assert-file " + empty.path().string(), false,
       {Stream::Err, "automation: ASSERT FAILED: " + empty.path().string() + " is missing or empty"}},
      {"assert-file " + missing, false, {Stream::Err, "automation: ASSERT FAILED: " + missing + " is missing or empty"}},
  };
  for (const auto& row : rows) {
    Runner r(row.line + "\n");
    if (row.with_tab) {
      r.h.app.open_path(doc.path());
      ASSERT_NE(r.h.app.active_tab(), nullptr);
      r.h.app.active_tab()->page = 1;
      r.h.app.set_status("Saved \"doc\"");
    }
    r.frame();
    EXPECT_EQ(r.take(), std::vector<Line>{row.out}) << row.line;
    EXPECT_EQ(r.a.failed, row.out.stream == Stream::Err) << row.line;
    EXPECT_EQ(r.a.delay, 0u) << row.line;
  }
}

// A message that timed out before its check ran (a slow machine) is still what the line said
// last; one taken back, or replaced by a newer one, is not.
TEST(AutomationChecks, StatusCheckReadsAMessageThatTimedOut) {
  struct Row {
    const char* what;
    void (*after)(app::QuorselApp&);
    bool found;
  };
  const Row rows[] = {
      {"still showing", [](app::QuorselApp&) {}, true},
      {"timed out", [](app::QuorselApp& a) { (void)a.visible_status(); }, true},
      {"taken back", [](app::QuorselApp& a) { a.status.text.reset(); }, false},
      {"replaced", [](app::QuorselApp& a) { a.set_status("Ready"); }, false},
  };
  for (const auto& row : rows) {
    Runner r("assert-status Trusted 1\n");
    r.h.kit.now = 100;
    r.h.app.set_status("Trusted 1 certificate(s) from ca.pem");
    if (std::string_view(row.what) != "still showing") r.h.kit.now += app::kStatusSeconds + 1;
    row.after(r.h.app);
    r.frame();
    const auto lines = r.take();
    ASSERT_EQ(lines.size(), 1u) << row.what;
    EXPECT_EQ(lines[0].stream == Stream::Out, row.found) << row.what << ": " << lines[0].text;
  }
}

// A second program hands a file over: the script holds until it is there, then goes on; one
// that never comes fails after the wait, and the steps after it still run.
TEST(AutomationChecks, WaitFileHoldsUntilThePathExists) {
  fixture::TempFile later("handed-over.pdf");
  const std::string path = later.path().string();
  std::filesystem::remove(later.path());
  Runner r("wait-file " + path + "\nlog after\n");
  r.frames(50);
  EXPECT_TRUE(r.take().empty()) << "not yet";
  later.write({'%', 'P'});
  r.frame();
  EXPECT_EQ(r.take(), (std::vector<Line>{{Stream::Out, "automation: file ok: " + path}}));
  r.frame();
  EXPECT_EQ(r.take(), (std::vector<Line>{{Stream::Out, "automation: after"}}));
  EXPECT_FALSE(r.a.failed);

  const std::string missing = path + ".never";
  Runner n("wait-file " + missing + "\nlog after\n");
  n.a.file_wait_pace = std::chrono::milliseconds(0);
  n.frames(static_cast<int>(automation::kFileWaitFrames));
  EXPECT_TRUE(n.take().empty()) << "still waiting at frame " << automation::kFileWaitFrames;
  n.frame();
  EXPECT_EQ(n.take(), (std::vector<Line>{{Stream::Err, "automation: ASSERT FAILED: " + missing +
                                                          " did not appear within 1200 frames"}}));
  EXPECT_TRUE(n.a.failed);
  // A folder counts as well: a peer may hand over a whole folder.
  Runner d("wait-file " + later.path().parent_path().string() + "\n");
  d.frame();
  EXPECT_EQ(d.take().size(), 1u);
  EXPECT_FALSE(d.a.failed);
}

TEST(AutomationChecks, AssertSafetyWaitsForItsStateThenFails) {
  fixture::TempFile doc("three.pdf");
  doc.write(fixture::page_document(3).bytes());
  {
    Runner r("assert-safety dirty\n");
    r.h.app.open_path(doc.path());
    ASSERT_NE(r.h.app.active_tab(), nullptr);
    r.frame();
    EXPECT_TRUE(r.take().empty());
    EXPECT_FALSE(r.a.failed);
    // The state arrives later, as a checkpoint or the disk check would bring it.
    r.h.app.active_tab()->modified = true;
    r.frame();
    EXPECT_EQ(r.take(), (std::vector<Line>{{Stream::Out, "automation: safety ok: dirty"}}));
    EXPECT_FALSE(r.a.failed);
  }
  Runner r("assert-safety dirty\n");
  r.a.safety_wait = std::chrono::milliseconds(0);
  r.h.app.open_path(doc.path());
  r.frames(2);
  EXPECT_EQ(r.take(), (std::vector<Line>{{Stream::Err, "automation: ASSERT FAILED: safety state is not \"dirty\""}}));
  EXPECT_TRUE(r.a.failed);
}

TEST(AutomationChecks, AssertFindWaitsWhileTheFindRunsThenChecksHitsAndCurrent) {
  struct Row {
    std::string line;
    bool running;
    Line out;
  };
  const std::vector<Row> rows{
      {"assert-find 2", false, {Stream::Out, "automation: find ok: 2 hits, current 2"}},
      {"assert-find 2 2", false, {Stream::Out, "automation: find ok: 2 hits, current 2"}},
      {"assert-find 2 1", false, {Stream::Err, "automation: ASSERT FAILED: find has 2 hits, current 2, expected 2 hits, current 1"}},
      {"assert-find 3", false, {Stream::Err, "automation: ASSERT FAILED: find has 2 hits, current 2, expected 3 hits"}},
      // A find that never ends fails once the wait is over.
      {"assert-find 2", true,
       {Stream::Err, "automation: ASSERT FAILED: find has 2 hits, current 2, still searching, expected 2 hits"}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.line);
    Runner r(row.line + "\n");
    r.h.app.find.hits = {{"", 0, 0, 1}, {"", 1, 0, 1}};
    r.h.app.find.current = 1;
    r.h.app.find.running = row.running;
    r.frame();
    if (row.running) {
      EXPECT_TRUE(r.take().empty());  // still waiting
      r.frames(static_cast<int>(automation::kFindWaitFrames));
    }
    EXPECT_EQ(r.take(), std::vector<Line>{row.out});
    EXPECT_EQ(r.a.failed, row.out.stream == Stream::Err);
  }
}

TEST(AutomationCommands, AdvsearchFindsEverySourceInTheActiveTabAndShowsTheSearchPane) {
  for (const bool with_tab : {false, true}) {
    SCOPED_TRACE(with_tab ? "with a tab" : "without a tab");
    Runner r("cmd advsearch:Tiger facts\n");
    if (with_tab) {
      r.h.app.tabs.emplace_back(fakes::pages(2), r.h.app.prefs);
      r.h.app.active = 0;
    }
    r.frame();
    EXPECT_TRUE(r.take().empty());
    EXPECT_FALSE(r.a.failed);
    const auto& find = r.h.app.find;
    EXPECT_EQ(find.query, "Tiger facts");
    EXPECT_TRUE(find.include_bookmarks && find.include_comments && find.include_attachments);
    EXPECT_EQ(r.h.app.nav_pane, std::optional<std::uint8_t>(7));  // the Search pane
    EXPECT_TRUE(r.h.app.dialogs.show_search);
    EXPECT_EQ(r.h.app.dialogs.search_query, "Tiger facts");
    EXPECT_EQ(find.running, with_tab);
    if (with_tab) {
      EXPECT_EQ(find.doc_key.first, r.h.app.tabs[0].id);
    }
  }
}

TEST(AutomationEnd, QuitReportsTheOutcomeAndCrashEndsWithSeventy) {
  struct Row {
    std::string script;
    std::string last;
    int status;
  };
  const std::vector<Row> rows{
      {"assert-tab x\nassert-page 1\nquit\n", "automation: done (with failures)", 1},
      {"log fine\nquit\n", "automation: done (ok)", 0},
      {"wait 0\ncrash\n", "automation: simulated crash", 70},
      {"bogus\nquit\n", "automation: done (with failures)", 1},
  };
  for (const auto& row : rows) {
    Runner r(row.script);
    r.frames(5);
    ASSERT_EQ(r.host.exits, std::vector<int>{row.status}) << row.script;
    EXPECT_EQ(r.lines.back(), (Line{Stream::Out, row.last})) << row.script;
  }
}

// The real end of the process: output written to a fully buffered pipe must not be lost.
TEST(AutomationEnd, TheProcessEndsWithItsOutputFlushed) {
  struct Row {
    std::string script;
    int status;
    std::string output;
  };
  const std::vector<Row> rows{
      {"log one\nquit\n", 0, "automation: one\nautomation: done (ok)\n"},
      {"assert-page 9\nquit\n", 1, "automation: done (with failures)\n"},
      {"log two\ncrash\nlog never\n", 70, "automation: two\nautomation: simulated crash\n"},
  };
  for (const auto& row : rows) {
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    std::fflush(stdout);
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      close(fds[0]);
      dup2(fds[1], STDOUT_FILENO);
      dup2(open("/dev/null", O_WRONLY), STDERR_FILENO);
      static char buffer[1 << 16];
      std::setvbuf(stdout, buffer, _IOFBF, sizeof buffer);
      FakeHost host;
      host.real_exit = true;
      fakes::AppHarness h;
      auto a = Automation::parse(row.script);
      a.delay = 0;
      for (int i = 0; i < 10; ++i) a.step(host, h.app);
      std::_Exit(99);
    }
    close(fds[1]);
    std::string got;
    char chunk[256];
    for (ssize_t n; (n = read(fds[0], chunk, sizeof chunk)) > 0;) got.append(chunk, static_cast<std::size_t>(n));
    close(fds[0]);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), row.status) << row.script;
    EXPECT_EQ(got, row.output) << row.script;
  }
}

}  // namespace
