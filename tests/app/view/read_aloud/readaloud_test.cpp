#include "app/view/read_aloud/readaloud.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "app/document/tabs/app.h"
#include "fakes.h"
#include "platform/os/speech.h"

namespace {

using namespace tirven;
using readaloud::ReadAloud;
namespace obj = quorsel_core::obj;
namespace fixture = quorsel_core::testing;

// What one utterance has been through; the test says when it ends.
struct Said {
  std::string voice;
  std::uint32_t rate = 0;
  std::string text;
  bool ended = false;
  bool paused = false;
  bool stopped = false;
};

class FakeUtterance : public readaloud::Utterance {
 public:
  explicit FakeUtterance(std::shared_ptr<Said> said) : said_(std::move(said)) {}
  bool ended() override { return said_->ended || said_->stopped; }
  void pause() override { said_->paused = true; }
  void resume() override { said_->paused = false; }
  void stop() override {
    // A paused program is let go on before it is killed.
    EXPECT_FALSE(said_->paused) << said_->text;
    said_->stopped = true;
  }

 private:
  std::shared_ptr<Said> said_;
};

class FakeSpeaker : public readaloud::Speaker {
 public:
  std::vector<std::shared_ptr<Said>> said;
  std::optional<std::string> refuse;  // the error every start gives
  std::expected<std::unique_ptr<readaloud::Utterance>, std::string> speak(const std::string& voice, std::uint32_t rate,
                                                                          const std::string& text) override {
    if (refuse) return std::unexpected(*refuse);
    said.push_back(std::make_shared<Said>(Said{voice, rate, text}));
    return std::make_unique<FakeUtterance>(said.back());
  }
  std::vector<std::string> texts() const {
    std::vector<std::string> out;
    for (const auto& s : said) out.push_back(s->text);
    return out;
  }
};

// Pages of paragraphs: each paragraph one line, 40 points below the one before (a gap the
// reading order takes for a new paragraph). An empty page shows nothing.
std::vector<std::uint8_t> paragraphs_document(const std::vector<std::vector<std::string>>& pages) {
  auto f = fixture::page_document(pages.size());
  for (std::uint32_t i = 0; i < pages.size(); ++i) {
    std::string ops;
    double y = 720;
    for (const auto& p : pages[i]) {
      ops += "BT /F1 12 Tf 72 " + std::to_string(y) + " Td (" + p + ") Tj ET\n";
      y -= 40;
    }
    f.set(4 + 2 * i, obj::Object(obj::Stream{obj::Dict(), obj::Bytes(ops.begin(), ops.end())}));
  }
  return f.bytes();
}

struct ReadAloudTest : ::testing::Test {
  fakes::AppHarness h;
  std::shared_ptr<FakeSpeaker> speaker = std::make_shared<FakeSpeaker>();
  ReadAloud& r = h.app.read_aloud;

  ReadAloudTest() { r.speaker = speaker; }

  tab::Tab& open(const std::vector<std::vector<std::string>>& pages) {
    auto doc = quorsel_core::document::Document::from_bytes(paragraphs_document(pages));
    EXPECT_TRUE(doc.has_value());
    h.app.tabs.emplace_back(std::move(*doc), h.app.prefs);
    h.app.active = h.app.tabs.size() - 1;
    return h.app.tabs.back();
  }
  void frame() { readaloud::frame_step(h.app); }
  // Ends the utterance being spoken and runs frames until the next one starts (or reading is
  // over); at most a few frames.
  void finish_current() {
    ASSERT_FALSE(speaker->said.empty());
    speaker->said.back()->ended = true;
    const std::size_t before = speaker->said.size();
    for (int i = 0; i < 4 && speaker->said.size() == before && r.active; ++i) frame();
  }
};

const std::vector<std::vector<std::string>> kThreePages{
    {"First page opens.", "First page closes."},
    {"Second page alone."},
    {"Third page opens.", "- a line that starts with a dash"},
};

TEST_F(ReadAloudTest, ReadingToTheEndSpeaksEveryPageAndTheViewFollows) {
  h.app.prefs.voice = "en-gb";
  h.app.prefs.speech_rate = 210;
  tab::Tab& t = open(kThreePages);
  r.start(t, h.app.prefs, true);
  std::vector<std::optional<std::size_t>> view_asked;  // the page asked for as each paragraph starts
  frame();
  view_asked.push_back(t.nav_target ? std::optional(t.nav_target->page) : std::nullopt);
  for (int i = 0; i < 4; ++i) {
    t.nav_target.reset();
    finish_current();
    view_asked.push_back(t.nav_target ? std::optional(t.nav_target->page) : std::nullopt);
  }
  EXPECT_EQ(speaker->texts(), (std::vector<std::string>{"First page opens.", "First page closes.", "Second page alone.",
                                                        "Third page opens.", "- a line that starts with a dash"}));
  // Each page's first paragraph takes the view there; the rest leave it alone.
  EXPECT_EQ(view_asked, (std::vector<std::optional<std::size_t>>{0, std::nullopt, 1, 2, std::nullopt}));
  EXPECT_EQ(speaker->said.front()->voice, "en-gb");
  EXPECT_EQ(speaker->said.front()->rate, 210u);
  EXPECT_TRUE(r.active);
  const int repaints = h.kit.repaints;
  finish_current();
  EXPECT_FALSE(r.active);
  EXPECT_FALSE(r.busy());
  EXPECT_EQ(speaker->said.size(), 5u);
  // Nothing left to start: no more frames are asked for.
  frame();
  EXPECT_EQ(h.kit.repaints, repaints);
}

TEST_F(ReadAloudTest, ThisPageOnlyStopsAfterItsLastParagraphAndNeverMovesTheView) {
  tab::Tab& t = open(kThreePages);
  t.page = 2;
  r.start(t, h.app.prefs, false);
  frame();
  finish_current();
  finish_current();
  EXPECT_EQ(speaker->texts(), (std::vector<std::string>{"Third page opens.", "- a line that starts with a dash"}));
  EXPECT_FALSE(t.nav_target.has_value());
  EXPECT_FALSE(r.active);
}

TEST_F(ReadAloudTest, PagesWithoutTextArePassedOverWhenReadingToTheEnd) {
  // More empty pages than one frame passes over.
  std::vector<std::vector<std::string>> pages{{}};
  for (std::size_t i = 0; i < readaloud::kPagesPerStep + 3; ++i) pages.emplace_back();
  pages.push_back({"Text at last."});
  tab::Tab& t = open(pages);
  r.start(t, h.app.prefs, true);
  for (int i = 0; i < 4 && speaker->said.empty(); ++i) frame();
  EXPECT_EQ(speaker->texts(), (std::vector<std::string>{"Text at last."}));
  ASSERT_TRUE(t.nav_target.has_value());
  EXPECT_EQ(t.nav_target->page, pages.size() - 1);

  // Read this page only on a page without text reads nothing and ends.
  r.stop();
  speaker->said.clear();
  t.page = 0;
  r.start(t, h.app.prefs, false);
  frame();
  EXPECT_TRUE(speaker->said.empty());
  EXPECT_FALSE(r.active);
}

TEST_F(ReadAloudTest, PausingKeepsTheQueueAndResumingGoesOnOnceTheParagraphEnds) {
  tab::Tab& t = open(kThreePages);
  r.start(t, h.app.prefs, false);
  frame();
  ASSERT_EQ(speaker->said.size(), 1u);
  r.toggle_pause();
  EXPECT_TRUE(r.paused);
  EXPECT_TRUE(speaker->said[0]->paused);
  // The utterance ends while paused (as a stopped program cannot): nothing new starts.
  speaker->said[0]->ended = true;
  for (int i = 0; i < 3; ++i) frame();
  EXPECT_EQ(speaker->said.size(), 1u);
  EXPECT_EQ(r.queue.size(), 1u);
  EXPECT_TRUE(r.active);

  r.toggle_pause();
  EXPECT_FALSE(r.paused);
  EXPECT_FALSE(speaker->said[0]->paused);
  frame();
  EXPECT_EQ(speaker->texts(), (std::vector<std::string>{"First page opens.", "First page closes."}));

  // Pausing with nothing to read does nothing.
  finish_current();
  ASSERT_FALSE(r.busy());
  r.toggle_pause();
  EXPECT_FALSE(r.paused);
}

TEST_F(ReadAloudTest, StopResumesAPausedSpeechEndsItAndEmptiesTheQueue) {
  tab::Tab& t = open(kThreePages);
  r.start(t, h.app.prefs, true);
  frame();
  r.toggle_pause();
  r.stop();
  ASSERT_EQ(speaker->said.size(), 1u);
  EXPECT_TRUE(speaker->said[0]->stopped);  // FakeUtterance::stop checked it was resumed first
  EXPECT_FALSE(r.busy());
  EXPECT_FALSE(r.paused);
  EXPECT_FALSE(r.active);
  frame();
  EXPECT_EQ(speaker->said.size(), 1u);

  // Starting again stops the reading under way first.
  r.start(t, h.app.prefs, true);
  frame();
  r.start(t, h.app.prefs, true);
  EXPECT_TRUE(speaker->said[1]->stopped);
}

TEST_F(ReadAloudTest, ASpeechProgramThatCannotStartEndsTheReadingWithItsReason) {
  tab::Tab& t = open(kThreePages);
  speaker->refuse = "espeak-ng is not installed";
  r.start(t, h.app.prefs, true);
  frame();
  EXPECT_FALSE(r.active);
  EXPECT_FALSE(r.busy());
  EXPECT_EQ(h.app.status.text, std::string(readaloud::kCannotSpeak) + "espeak-ng is not installed");
  // The pages after it are not tried one by one.
  h.app.status = {};
  frame();
  EXPECT_FALSE(h.app.status.text.has_value());
}

TEST_F(ReadAloudTest, TheTabBeingReadIsFollowedEvenWhenAnotherIsInFront) {
  tab::Tab& read = open(kThreePages);
  const std::uint64_t id = read.id;
  r.start(read, h.app.prefs, true);
  frame();
  open({{"Another document."}});  // now the active tab
  finish_current();
  finish_current();
  EXPECT_EQ(speaker->said.back()->text, "Second page alone.");
  EXPECT_EQ(h.app.tab_by_id(id)->nav_target->page, 1u);
  EXPECT_FALSE(h.app.active_tab()->nav_target.has_value());

  // Closing another tab goes on reading; closing the tab being read stops it.
  h.app.close_tab(h.app.active, true);
  EXPECT_TRUE(r.busy());
  h.app.close_tab(0, true);
  EXPECT_FALSE(r.busy());
  EXPECT_TRUE(speaker->said.back()->stopped);
}

TEST_F(ReadAloudTest, ExitStopsTheSpeech) {
  tab::Tab& t = open(kThreePages);
  r.start(t, h.app.prefs, false);
  frame();
  h.app.on_exit();
  EXPECT_TRUE(speaker->said.back()->stopped);
  EXPECT_FALSE(r.busy());
}

TEST(SpeechFailure, SaysWhyTheProgramEnded) {
  struct Case {
    bool signaled;
    int number;
    std::string err;
    std::optional<std::string> want;
  };
  const Case cases[] = {
      {false, 0, "ALSA lib pcm.c: Unknown PCM default\n", std::nullopt},
      {false, 1, "Error: The specified espeak-ng voice does not exist.\n",
       "The specified espeak-ng voice does not exist."},
      {false, 1,
       "mbrola executable was not found.\nError: Could not load the specified mbrola voice file.\n"
       "Error: The specified espeak-ng voice does not exist.\r\n\n  \n",
       "The specified espeak-ng voice does not exist."},
      {false, 2, "warning: Error: not at the start\n", "warning: Error: not at the start"},
      {false, 2, "", "the speech program ended with status 2"},
      {false, 1, "\n \nError: \n", "the speech program ended with status 1"},
      {true, 9, "Error: what it said before\n", "the speech program ended with signal 9"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.err);
    EXPECT_EQ(readaloud::speech_failure(c.signaled, c.number, c.err), c.want);
  }
}

// The speech program, as script runs use it: the real espeak-ng writing its sound into a
// file. Every wait is a hang bound.
struct RealSpeechTest : ReadAloudTest {
  std::shared_ptr<readaloud::RecordingSpeaker> real;
  RealSpeechTest() {
    if (auto program = platform::os::speech_program()) {
      real = std::make_shared<readaloud::RecordingSpeaker>(std::move(program));
      r.speaker = real;
    }
  }
  // Frames until reading is over.
  bool read_to_the_end() {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (r.active) {
      if (std::chrono::steady_clock::now() > until) return false;
      frame();
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
  }
  // The programs this thread has started and that still run.
  static std::vector<pid_t> children() {
    std::ifstream list("/proc/self/task/" + std::to_string(::gettid()) + "/children");
    std::vector<pid_t> out;
    for (pid_t pid; list >> pid;) out.push_back(pid);
    return out;
  }
};

const std::vector<std::vector<std::string>> kThreeParagraphs{
    {"The first paragraph.", "The second paragraph.", "The third paragraph."}};

// Long enough that the program is still at it when the test acts (what lies beyond the
// page's edge may be cut off).
std::string long_paragraph() {
  std::string text = "This paragraph goes on";
  while (text.size() < 600) text += " and on";
  return text + ".";
}

TEST_F(RealSpeechTest, AVoiceTheProgramLacksEndsTheReadingWithItsReason) {
  if (!real) GTEST_SKIP() << "espeak-ng is not installed";
  struct Case {
    const char* voice;
    std::vector<std::string> spoken;
    std::optional<std::string> status;
  };
  const Case cases[] = {
      {"nosuchvoice", {"The first paragraph."},
       "Read Out Loud could not speak: The specified espeak-ng voice does not exist."},
      {"en-us", kThreeParagraphs[0], std::nullopt},
  };
  tab::Tab& t = open(kThreeParagraphs);
  std::size_t before = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.voice);
    h.app.status = {};
    h.app.prefs.voice = c.voice;
    r.start(t, h.app.prefs, true);
    ASSERT_TRUE(read_to_the_end());
    EXPECT_TRUE(r.queue.empty());
    EXPECT_FALSE(r.busy());
    EXPECT_EQ(std::vector<std::string>(real->spoken()->begin() + static_cast<std::ptrdiff_t>(before),
                                       real->spoken()->end()),
              c.spoken);
    before = real->spoken()->size();
    EXPECT_EQ(h.app.status.text, c.status);
  }
}

TEST_F(RealSpeechTest, StoppingOrRestartingIsNoFailureButAnOutsideKillIs) {
  if (!real) GTEST_SKIP() << "espeak-ng is not installed";
  tab::Tab& t = open({{long_paragraph(), "After it."}});
  h.app.prefs.voice = "en-us";
  enum class Act { Stop, PauseThenStop, Restart, OutsideKill };
  struct Case {
    Act act;
    const char* name;
    std::optional<std::string> status;
  };
  const Case cases[] = {
      {Act::Stop, "stop", std::nullopt},
      {Act::PauseThenStop, "pause then stop", std::nullopt},
      {Act::Restart, "another reading", std::nullopt},
      {Act::OutsideKill, "SIGKILL from outside", "Read Out Loud could not speak: the speech program ended with signal 9"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    h.app.status = {};
    r.start(t, h.app.prefs, false);
    frame();
    ASSERT_TRUE(r.speech);
    const auto running = children();
    ASSERT_EQ(running.size(), 1u);
    switch (c.act) {
      case Act::Stop: r.stop(); break;
      case Act::PauseThenStop:
        r.toggle_pause();
        r.stop();
        break;
      case Act::Restart:
        r.start(t, h.app.prefs, false);
        frame();
        r.stop();
        break;
      case Act::OutsideKill: ASSERT_EQ(::kill(running[0], SIGKILL), 0); break;
    }
    ASSERT_TRUE(read_to_the_end());
    for (int i = 0; i < 3; ++i) frame();
    EXPECT_EQ(h.app.status.text, c.status);
    EXPECT_FALSE(r.busy());
    EXPECT_TRUE(children().empty());
  }
  // The outside kill ended the reading at once: the paragraph after it was never started.
  EXPECT_TRUE(real->spoken()->back().starts_with("This paragraph goes on")) << real->spoken()->back();
}

TEST(RecordingSpeaker, ItsSoundFilesLiveInAPrivateFolderThatGoesWithIt) {
  const auto program = platform::os::speech_program();
  if (!program) GTEST_SKIP() << "espeak-ng is not installed";
  const auto root = std::filesystem::temp_directory_path() / ("readaloud-tmp-" + std::to_string(::getpid()));
  std::filesystem::create_directories(root);
  const char* old = std::getenv("TMPDIR");
  const std::optional<std::string> saved = old ? std::optional<std::string>(old) : std::nullopt;
  ::setenv("TMPDIR", root.c_str(), 1);
  {
    readaloud::RecordingSpeaker speaker(program);
    auto spoken = speaker.speak("en-us", 180, "Into a file.");
    ASSERT_TRUE(spoken.has_value()) << spoken.error();
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!(*spoken)->ended() && std::chrono::steady_clock::now() < until)
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ASSERT_TRUE((*spoken)->ended());
    EXPECT_EQ((*spoken)->failure(), std::nullopt);
    std::vector<std::filesystem::path> made(std::filesystem::directory_iterator(root), {});
    ASSERT_EQ(made.size(), 1u);
    EXPECT_EQ(std::filesystem::status(made[0]).permissions() & std::filesystem::perms::all,
              std::filesystem::perms::owner_all);
    EXPECT_GT(std::filesystem::file_size(made[0] / "paragraph.wav"), 44u);
    EXPECT_EQ(*speaker.spoken(), (std::vector<std::string>{"Into a file."}));
  }
  if (saved) ::setenv("TMPDIR", saved->c_str(), 1);
  else ::unsetenv("TMPDIR");
  EXPECT_TRUE(std::filesystem::is_empty(root));
  std::filesystem::remove_all(root);
}

TEST(RecordingSpeaker, KeepsTheTextsAndEndsAtOnce) {
  readaloud::RecordingSpeaker speaker(std::nullopt);
  auto first = speaker.speak("", 180, "- dash first");
  ASSERT_TRUE(first.has_value());
  EXPECT_TRUE((*first)->ended());
  ASSERT_TRUE(speaker.spoken());
  EXPECT_EQ(*speaker.spoken(), (std::vector<std::string>{"- dash first"}));
  EXPECT_EQ(readaloud::system_speaker()->spoken(), nullptr);
}

}  // namespace
