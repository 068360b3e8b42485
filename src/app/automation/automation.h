#pragma once
// Scripted UI automation: a plain-text script (named by QUORSEL_SCRIPT) drives the running
// application one step per frame with commands, synthetic input, screenshots and checks. Results
// go to standard output, failures to standard error; `quit` ends the process with status 0 when
// every check passed and 1 otherwise.
//
// The runner reaches the windows only through Host, which the window layer implements.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <utility>
#include <vector>

#include "app/automation/frame_time.h"
#include "app/shell/commands/commands.h"
#include "app/view/page_view/geom.h"

namespace tirven::app {
class QuorselApp;
class ScriptedDialogs;
}  // namespace tirven::app

namespace tirven::automation {

// ---- synthetic input, in the toolkit's logical coordinates of the main window

// `command` is the platform's command modifier (Ctrl here); scripts never set mac_cmd.
struct Modifiers {
  bool alt = false;
  bool ctrl = false;
  bool shift = false;
  bool mac_cmd = false;
  bool command = false;
  friend bool operator==(const Modifiers&, const Modifiers&) = default;
};

enum class Button : std::uint8_t { Primary, Secondary };

struct Pos {
  float x = 0;
  float y = 0;
  friend bool operator==(const Pos&, const Pos&) = default;
};

namespace input {
struct PointerMoved {
  Pos pos;
  friend bool operator==(const PointerMoved&, const PointerMoved&) = default;
};
struct ModifiersChanged {
  Modifiers mods;
  friend bool operator==(const ModifiersChanged&, const ModifiersChanged&) = default;
};
struct PointerButton {
  Pos pos;
  Button button = Button::Primary;
  bool pressed = false;
  Modifiers mods;
  friend bool operator==(const PointerButton&, const PointerButton&) = default;
};
// A wheel step of a gesture in progress, in points; positive dy moves the content down.
struct Wheel {
  float dx = 0;
  float dy = 0;
  Modifiers mods;
  friend bool operator==(const Wheel&, const Wheel&) = default;
};
// `key` is a GLFW key code (the toolkit's key set).
struct Key {
  int key = 0;
  bool pressed = false;
  bool repeat = false;
  Modifiers mods;
  friend bool operator==(const Key&, const Key&) = default;
};
struct Text {
  std::string text;
  friend bool operator==(const Text&, const Text&) = default;
};
}  // namespace input

using InputEvent = std::variant<input::PointerMoved, input::ModifiersChanged, input::PointerButton,
                                input::Wheel, input::Key, input::Text>;
// The events of one frame; the toolkit applies them after the platform's own.
using InputBatch = std::vector<InputEvent>;

// The GLFW key code of a key name ("A", "Enter", "ArrowDown", "F5", "Num3", ...); none when
// the name is not in the table. Exact match only.
std::optional<int> key_by_name(std::string_view name);

// ---- what the runner needs of the windows

// The size in pixels of a screenshot that was written.
struct ShotSize {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};

// Called exactly once, possibly at another point of the frame than the request.
using ScreenshotCallback = std::function<void(std::expected<ShotSize, std::string>)>;

// Where a labelled widget was drawn: the centre of the part of it that showed, and whether
// enough of it showed to click there (a widget scrolled out of view did not).
struct LabelledWidget {
  Pos centre;
  bool shown = true;
  bool whole = true;  // all of it showed, not only a part its window let through

  friend bool operator==(const LabelledWidget&, const LabelledWidget&) = default;
};

// One OS window: number 0 is the main window, then the additional windows in their order.
struct WindowInfo {
  std::vector<std::string> tab_titles;
};

// The windows as the runner sees them; UI thread only. While a script runs the window layer
// keeps its fixed frame step (1/60 s, no cursor blink): waits count frames while double clicks
// and key repeat are timed, so a slow frame must not split a double click.
class Host : public commands::Windows {
 public:
  // Another frame of the current window soon, without user input.
  virtual void request_frame() = 0;
  // The fonts are still being completed (ideographs come after the first frames); the script
  // waits for them before each step, so that what it sees does not depend on a thread's speed.
  // The host draws a frame when they are in place.
  virtual bool fonts_pending() { return false; }
  // Appends the batch to the current frame's raw input, after the platform's events.
  virtual void inject(const InputBatch& batch) = 0;
  // Reads the current window back after its next render, writes it to `path` as a PNG file
  // and then reports the outcome to `done`.
  virtual void screenshot(const std::filesystem::path& path, ScreenshotCallback done) = 0;
  // Switches the toolkit's accessibility output on (it stays on), has the accessibility
  // plug-in write the tree to `path` after the next frame, and requests that frame.
  virtual void request_accessibility_dump(const std::filesystem::path& path) = 0;
  // The same, with each node's line ending in its rectangle (" @ X0,Y0-X1,Y1"); false where the
  // host keeps no tree.
  virtual bool request_accessibility_rects(const std::filesystem::path& path) {
    (void)path;
    return false;
  }
  // The labels of the windows and dialogs drawn in the last frame's tree, in drawing order
  // (those without a label left out); none where the host keeps no tree. Switches tree
  // building on, as labelled_widget does.
  virtual std::optional<std::vector<std::string>> window_labels() { return std::nullopt; }
  // The first widget labelled exactly `label` in the main window's accessibility tree of the
  // last frame. Switches tree building on, so a widget missing now may be found after the
  // next frame.
  virtual std::optional<LabelledWidget> labelled_widget(std::string_view label) = 0;
  // Has the coming frames scroll that widget into view in its window and the windows around
  // it; false when there is no such widget or nothing to scroll.
  virtual bool scroll_to_label(std::string_view label) {
    (void)label;
    return false;
  }
  // The corners (top left, bottom right) of that widget; none where the host cannot tell.
  virtual std::optional<std::pair<Pos, Pos>> labelled_box(std::string_view label) {
    (void)label;
    return std::nullopt;
  }
  // The lines of app_a11y::cut_controls for the windows labelled `window` in the last frame's
  // tree; none when no such window was drawn (or the host keeps no tree). Switches tree
  // building on, as labelled_widget does.
  virtual std::optional<std::vector<std::string>> cut_controls(std::string_view window) {
    (void)window;
    return std::nullopt;
  }
  // The lines of app_a11y::unnamed_controls, as cut_controls gives those of cut_controls.
  virtual std::optional<std::vector<std::string>> unnamed_controls(std::string_view window) {
    (void)window;
    return std::nullopt;
  }
  // The lines of app_a11y::misaligned_fields, as cut_controls gives those of cut_controls.
  virtual std::optional<std::vector<std::string>> misaligned_fields(std::string_view window) {
    (void)window;
    return std::nullopt;
  }
  // The control with the keyboard focus in the last frame's tree, as the tree dump ends
  // ("Button \"Print\""); none when the host keeps no tree or nothing has the focus.
  virtual std::optional<std::string> focused_control() { return std::nullopt; }
  // Whether the widget labelled `label` is checked (a check box, radio button or checkable
  // item); none when there is no such widget or it cannot be checked.
  virtual std::optional<bool> checked(std::string_view label) {
    (void)label;
    return std::nullopt;
  }
  // Resizes the main window's inside to that many points, or to its minimum where that is larger.
  virtual void resize_window(int width, int height) {
    (void)width;
    (void)height;
  }
  virtual std::vector<WindowInfo> windows() = 0;
  // Marks window number `index` (1 or above: an additional window) to be closed by the frame
  // loop.
  virtual void close_window(std::size_t index) = 0;
  // Ends the process at once with `status`, after flushing standard output and error; no
  // shutdown work runs. Tests replace it.
  virtual void end_process(int status);
};

// ---- steps

struct Wait {
  std::uint32_t frames = 0;
};
struct Cmd {
  std::string text;
};
struct Click {
  Pos pos;
  Button button = Button::Primary;
  std::uint8_t count = 1;
  Modifiers mods;
};
struct Drag {
  Pos from;
  Pos to;
};
struct Scroll {
  Pos pos;
  float dy = 0;
};
struct Key {
  int key = 0;
  Modifiers mods;
};
struct Type {
  std::string text;
};
struct Screenshot {
  std::filesystem::path path;
};
struct AssertStatus {
  std::string text;
  std::uint32_t waited = 0;  // frames it has waited for running jobs
};
struct AssertPage {
  std::uint64_t page = 0;
};
struct AssertTab {
  std::string text;
};
struct Log {
  std::string text;
};
struct AssertSafety {
  std::string word;
  // When the step first ran: states that come with a timer (copies every second, the disk
  // checked every two) are waited for, in time rather than frames, as frames can be quick.
  std::optional<std::chrono::steady_clock::time_point> since;
};
inline constexpr std::chrono::seconds kSafetyWait{10};
struct AssertPages {
  std::uint64_t pages = 0;
};
struct AssertFile {
  std::filesystem::path path;
};
struct Append {
  std::filesystem::path path;
  std::string text;
};
// N page hits and, when given, K the 1-based current one, once the find has ended; while one
// runs the step waits, up to kFindWaitFrames frames (a bound on a hang only: a long document's
// search on a busy machine spans thousands of quick frames).
struct AssertFind {
  std::uint64_t hits = 0;
  std::optional<std::uint64_t> current;
  std::uint32_t waited = 0;
};
inline constexpr std::uint32_t kFindWaitFrames = 20000;
// A job's outcome (its status or error message) is shown when the job ends: an assertion on
// one that does not hold yet waits, at most this many frames, while jobs run.
inline constexpr std::uint32_t kJobWaitFrames = 20000;
// Holds the script until PATH exists (another program, often a second instance of this one,
// writes it), up to kFileWaitFrames frames.
struct WaitFile {
  std::filesystem::path path;
  std::uint32_t waited = 0;
};
inline constexpr std::uint32_t kFileWaitFrames = 1200;
// The form field of that name holds exactly this value, as text.
struct AssertField {
  std::string name;
  std::string value;
};
// From the frame after the first document is shown, every frame must end within the bound: a
// longer one is a window that stopped drawing (work that belongs in a job). On a loaded
// machine the slowest frames of the window scripts took under 1 s, the freezes this is for 5 s
// and more.
inline constexpr std::chrono::milliseconds kFrameBound{2000};
// Sets the bound for the rest of the run (a tighter one for steps that must stay smooth); with
// `jobs`, the bound of the frames that end while a job runs, the others keeping theirs.
struct FrameBound {
  std::chrono::milliseconds bound{kFrameBound};
  bool while_jobs = false;
};
// Holds the window's thread for that long: a planted freeze that the bound must catch.
struct Freeze {
  std::chrono::milliseconds length{0};
};
// The slowest frame held so far (judged as the bound judges it) is within that many ms: the
// check a script makes once its steps are done, so that a step that grew slow fails the run.
struct AssertSlowestFrame {
  std::chrono::milliseconds bound{0};
};
struct Crash {};
struct Quit {};
// The frame that the step ends drew every character with a glyph of its own: none with the
// replacement glyph (the failure names each as U+XXXX and the character).
struct AssertGlyphs {};
// The frame that the step ends drew a line that is this text shaped: as fewer glyphs than it
// has characters, or with another glyph first than its first character's own (a vowel sign
// drawn before its consonant).
struct AssertShaped {
  std::string text;
};
// The frame that the step ends measured this text (as a widget sizes its label) at the width
// it drew it shaped in, within half a point.
struct AssertMeasured {
  std::string text;
};

using Step = std::variant<Wait, Cmd, Click, Drag, Scroll, Key, Type, Screenshot, AssertStatus,
                          AssertPage, AssertTab, Log, AssertSafety, AssertPages, AssertFile, Append,
                          AssertFind, AssertField, WaitFile, FrameBound, Freeze, AssertSlowestFrame, Crash, Quit,
                          AssertGlyphs, AssertShaped, AssertMeasured>;

// The variant name and fields, for the verbose trace.
std::string describe(const Step& step);

// The step of one comment-stripped, trimmed script line; none when the line cannot be read.
std::optional<Step> parse_line(std::string_view line);

// ---- output

enum class Stream { Out, Err };
// Writes one line (the line feed is added by the writer). Must be callable from the screenshot
// callback's thread. The default writes to the standard streams and flushes each line, so that
// nothing is lost when the process ends at once.
using Writer = std::function<void(Stream, const std::string& line)>;
Writer standard_writer();

// A text in double quotes with backslash escapes.
std::string in_quotes(std::string_view text);

// The desktop opener of script runs: starts nothing and keeps each path it was handed.
// Thread-safe.
class RecordingOpener {
 public:
  std::expected<void, std::string> open(const std::filesystem::path& path);
  // True when a path it was handed contains `text`.
  bool received(std::string_view text) const;
  std::vector<std::filesystem::path> opened() const;

 private:
  mutable std::mutex mutex_;
  std::vector<std::filesystem::path> opened_;
};

enum class Shot { None, Requested, Taken };
struct ShotState {
  std::mutex mutex;
  Shot state = Shot::None;
};

class Automation {
 public:
  // The runner of the script named by QUORSEL_SCRIPT; none (and nothing printed) when the
  // variable is unset or the file cannot be read as UTF-8 text. QUORSEL_SCRIPT_JOB_FRAME_BOUND
  // (milliseconds) sets the bound of frames that end while a job runs, as "frame-bound N jobs".
  static std::optional<Automation> from_env();
  // Reads a whole script; lines that cannot be read are reported through `writer` and set
  // `failed`.
  static Automation parse(std::string_view script, Writer writer = standard_writer());

  // Once per frame on the UI thread, after the windows were drawn and the window operations
  // applied: runs at most one step.
  void step(Host& host, app::QuorselApp& app);
  // At the start of every frame: hands the front input batch, if any, to the frame.
  void raw_input(Host& host);
  // Once a frame has ended, with how long it took from its start to its buffer swap: fails
  // the run when its judged time (FrameTime::judged) is over the bound, naming the step that
  // ran last and the jobs running, and the wall time where that differs. Frames up to the
  // first one that ends with a document shown are not held to it.
  void frame_ended(FrameTime took, const app::QuorselApp& app);

  std::deque<Step> steps;
  std::deque<InputBatch> pending;
  std::shared_ptr<ShotState> shot = std::make_shared<ShotState>();
  std::uint32_t delay = 30;
  std::uint32_t label_tries = 0;  // frames a click-label has waited for its widget
  std::uint32_t await_frames = 0;  // frames an await-jobs or await-find has held
  std::chrono::milliseconds safety_wait = kSafetyWait;  // how long assert-safety waits for its state
  // The pause of each frame that wait-file spends waiting: the 1,200 frames then last at least
  // 30 s, long enough for a peer instance on a loaded machine.
  std::chrono::milliseconds file_wait_pace{25};
  bool failed = false;
  Writer write = standard_writer();
  // What the script run has in place of the desktop, for answer-file and assert-opened; set
  // by the window layer (the dialogs outlive the runner). Without them those words fail.
  app::ScriptedDialogs* dialogs = nullptr;
  std::shared_ptr<RecordingOpener> opener;
  std::chrono::milliseconds frame_bound = kFrameBound;
  std::optional<std::chrono::milliseconds> job_frame_bound;  // of frames ending while a job runs
  bool frames_held = false;  // a document has been shown: frames are held to the bound
  std::string last_step;     // the step run last, as the trace names it
  std::chrono::steady_clock::duration slowest{};  // the slowest frame held to the bound, judged
  std::string slowest_during;                      // the step run last before it ended
  std::chrono::steady_clock::duration slowest_in_jobs{};  // the slowest that ended while a job ran

 private:
  void run(const Step& step, Host& host, app::QuorselApp& app);
  void run_cmd(const std::string& text, Host& host, app::QuorselApp& app);
  // True while a job or a sharing task runs, or a job's completion is still to be taken in.
  static bool jobs_unsettled(const app::QuorselApp& app);
  // Clicks the widget labelled `label`, retrying the step `text` while the tree lacks it.
  void click_label(std::string_view label, const std::string& text, Host& host, app::QuorselApp& app);
  void out(std::string line) { write(Stream::Out, line); }
  // Reports a failure and counts it against the run.
  void fail(std::string line) {
    write(Stream::Err, line);
    failed = true;
  }
};

// ---- command words

// The built-in command that a script command word names; none for any other text.
std::optional<commands::Cmd> parse_cmd(std::string_view text);

// The pages shown in `area` for "assert-order": each page with at least 30 points of its
// height inside the area, by rounded vertical centre, then left edge, then number; 1-based
// numbers joined by spaces.
std::string pages_on_screen(std::span<const geom::PageXf> pages, const geom::Rect& area);

// Whether the session-safety state matches the word ("dirty", "clean", "changed",
// "unchanged", "conflict", "no-conflict", "quit-prompt", "recovery:N", "checkpoints:N");
// false for any other word.
bool safety_state(const app::QuorselApp& app, std::string_view word);

}  // namespace tirven::automation

namespace tirven::shell {
// The shell words of a script's "shell:" command; an error text on failure.
std::expected<void, std::string> automation(automation::Host& host, app::QuorselApp& app,
                                            std::string_view text);
}  // namespace tirven::shell

namespace tirven::windows {
// None when `word` is not a window word; otherwise success or an error text.
std::optional<std::expected<void, std::string>> automation(automation::Host& host,
                                                            app::QuorselApp& app,
                                                            std::string_view word,
                                                            std::string_view arg);
}  // namespace tirven::windows
