#include "app/speech/readaloud.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "app/core/app.h"
#include "fakes.h"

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

TEST(RecordingSpeaker, KeepsTheTextsAndEndsAtOnce) {
  readaloud::RecordingSpeaker speaker;
  auto first = speaker.speak("", 180, "- dash first");
  ASSERT_TRUE(first.has_value());
  EXPECT_TRUE((*first)->ended());
  ASSERT_TRUE(speaker.spoken());
  EXPECT_EQ(*speaker.spoken(), (std::vector<std::string>{"- dash first"}));
  EXPECT_EQ(readaloud::system_speaker()->spoken(), nullptr);
}

}  // namespace
