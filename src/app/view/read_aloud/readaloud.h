#pragma once
// Read Out Loud: a queue of paragraphs spoken one at a time by a speech program, the
// commands that start, pause and stop it, and the step each window frame runs to start the
// next paragraph, fetch the next page when reading to the end and keep the view on the page
// being read. UI thread only; nothing here waits for the speech.

#include <cstddef>
#include <cstdint>
#include <deque>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tirven::app {
class QuorselApp;
}  // namespace tirven::app
namespace tirven::platform::os {
class PrivateFolder;
}  // namespace tirven::platform::os
namespace tirven::prefs {
struct Prefs;
}  // namespace tirven::prefs
namespace tirven::tab {
class Tab;
}  // namespace tirven::tab

namespace tirven::readaloud {

// One paragraph being spoken.
class Utterance {
 public:
  virtual ~Utterance() = default;
  // Polled without waiting: true once the speech has ended (or can no longer be told).
  virtual bool ended() = 0;
  virtual void pause() = 0;
  virtual void resume() = 0;
  // Ends it now; the speech program is gone when this returns.
  virtual void stop() = 0;
  // Once ended: why the speech ended by itself without being spoken, none when it finished
  // well or was stopped.
  virtual std::optional<std::string> failure() { return std::nullopt; }
};

// What speaks a paragraph.
class Speaker {
 public:
  virtual ~Speaker() = default;
  // Starts speaking `text` in `voice` (the system's default when empty) at `rate` words a
  // minute; the error says why it could not start.
  virtual std::expected<std::unique_ptr<Utterance>, std::string> speak(const std::string& voice, std::uint32_t rate,
                                                                       const std::string& text) = 0;
  // The texts handed over so far, in order, when this speaker keeps them (script runs).
  virtual const std::vector<std::string>* spoken() const { return nullptr; }
};

// The desktop's speech program (espeak-ng).
std::shared_ptr<Speaker> system_speaker();

// Script runs: keeps every text, and hands each to `program` (espeak-ng) writing its sound
// into a file of a private temporary folder, never to the sound device, so that a script
// meets the program's own answers. Without a program each utterance has ended by the time it
// is first polled.
class RecordingSpeaker : public Speaker {
 public:
  explicit RecordingSpeaker(std::optional<std::string> program);
  std::expected<std::unique_ptr<Utterance>, std::string> speak(const std::string& voice, std::uint32_t rate,
                                                               const std::string& text) override;
  const std::vector<std::string>* spoken() const override { return &spoken_; }

 private:
  std::optional<std::string> program_;
  std::shared_ptr<platform::os::PrivateFolder> folder_;  // made at the first paragraph
  std::vector<std::string> spoken_;
};

enum class Mode : std::uint8_t { Page, ToEnd };

struct Paragraph {
  std::size_t page = 0;
  std::string text;
};

// Texts that say what could not be read out; set by the frame step.
inline constexpr const char* kCannotSpeak = "Read Out Loud could not start the speech program: ";
inline constexpr const char* kCouldNotSpeak = "Read Out Loud could not speak: ";

// Why a speech program that ended by itself failed, from how it ended and the beginning of
// its standard error: none after status 0; after another status the last non-empty line of
// that output without a leading "Error: ", else "the speech program ended with status N";
// after a signal "the speech program ended with signal N".
std::optional<std::string> speech_failure(bool signaled, int number, std::string_view error_output);

struct ReadAloud {
  ReadAloud();

  std::shared_ptr<Speaker> speaker;  // the system's unless replaced (tests, script runs)
  std::deque<Paragraph> queue;       // first in, first out
  std::unique_ptr<Utterance> speech;
  std::optional<std::size_t> last_page;  // the page of the last paragraph started
  bool active = false;                   // reading is under way
  std::size_t next_page = 0;             // the page to queue next when reading to the end
  bool paused = false;
  Mode mode = Mode::Page;
  std::uint64_t tab = 0;  // the id of the tab being read
  bool on = false;        // Read Out Loud is switched on (Activate Read Out Loud)

  // Resumes a paused speech, ends it and empties the queue; reading is over.
  void stop();
  // Stops any reading and reads the tab's current page, and with `to_end` the pages after it.
  void start(tab::Tab& tab, const prefs::Prefs& prefs, bool to_end);
  // Queues the page's reading paragraphs, blank ones left out; nothing for a bad page.
  void enqueue_page(tab::Tab& tab, std::size_t page, const prefs::Prefs& prefs);
  // Pauses the speech (the queue waits) or resumes it; nothing while nothing is read.
  void toggle_pause();
  // A paragraph is being spoken or waits to be.
  bool busy() const { return speech != nullptr || !queue.empty(); }
};

// At most this many pages without text are passed over in one frame when reading to the end.
inline constexpr std::size_t kPagesPerStep = 8;

struct StepResult {
  bool repaint = false;                // ask for a frame within 250 ms
  std::optional<std::string> failure;  // the status text: why the speech could not start or went on
};

// One frame's step. `tab` is the tab being read when this window shows it, else null: then
// only the speech is polled. Unless paused: a finished utterance is let go; when reading to
// the end and nothing waits, the next page's paragraphs are queued; the next paragraph is
// started (the view going to its page when reading to the end and the page changes); when
// nothing is left, reading is over. A paragraph whose speech failed ends the reading.
StepResult step(ReadAloud& reading, tab::Tab* tab, const prefs::Prefs& prefs);

// The step as the window frame runs it: on the tab being read among this window's tabs, with
// a failure in the status line and the repaint requested from the toolkit.
void frame_step(app::QuorselApp& app);

}  // namespace tirven::readaloud
