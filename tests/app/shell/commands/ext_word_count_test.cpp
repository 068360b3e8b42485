#include "app/shell/commands/ext_word_count.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <utility>
#include <string>
#include <thread>
#include <variant>

#include "app/document/tabs/app.h"
#include "fakes.h"
#include "headless_gui.h"
#include "pdf_fixture.h"

namespace {

using namespace tirven;
using quorsel_core::document::Document;
namespace fixture = quorsel_core::testing;

TEST(WordCount, WordsFollowTheJoinersAndStandAloneIdeographs) {
  struct Case {
    const char* line;
    std::size_t words;
  } const cases[] = {
      {"don't e-mail 3.14 \u2018quote\u2019", 5},  // the left quotation mark joins nothing
      {"abc\u65E5\u672C", 3},
      {"snake_case it\u2019s", 2},
      {"- ' _", 0},               // joiners outside a word are separators
      {"\u3072\u3089\u304C\u306A", 4},  // kana stand alone as well
      {"caf\u00E9 \u00BD x\u00B2", 3},  // No counts as a digit
      {"", 0},
  };
  for (const auto& c : cases) EXPECT_EQ(ext::count_words(c.line), c.words) << c.line;
}

TEST(WordCount, PageTextCountsNonBlankLinesAndTheirCharacters) {
  ext::WordCounts counts;
  ext::add_page_text("  Hello world \r\n   \n\nsecond\u00A0line", counts);
  EXPECT_EQ(counts.lines, 2u);
  EXPECT_EQ(counts.words, 4u);
  // "  Hello world " is 14 characters; "second line" (no-break space) is 11.
  EXPECT_EQ(counts.characters, 25u);
  EXPECT_EQ(counts.characters_no_spaces, 20u);
  EXPECT_EQ(counts.pages_without_text, 0u);
  EXPECT_EQ(counts.pages, 0u);

  ext::add_page_text(" \n\t ", counts);
  EXPECT_EQ(counts.pages_without_text, 1u);
  EXPECT_EQ(counts.lines, 2u);
}

// Three pages showing "Page 1".."Page 3", the second with an empty content stream.
std::optional<Document> with_blank_second_page() {
  auto f = fixture::page_document(3);
  f.set_raw(6, "<</Length 0>>\nstream\n\nendstream");
  return fixture::open_document(f);
}

TEST(WordCount, PagesOfTheRangeCountWithBlankOnesNoted) {
  auto doc = with_blank_second_page();
  ASSERT_TRUE(doc);
  const std::vector<std::size_t> pages{0, 1, 2};
  const auto counts = ext::count_pages(*doc, pages, {});
  EXPECT_EQ(counts.pages, 3u);
  EXPECT_EQ(counts.pages_without_text, 1u);
  EXPECT_EQ(counts.words, 4u);
  EXPECT_EQ(counts.lines, 2u);
  EXPECT_EQ(counts.characters, 12u);
  EXPECT_EQ(counts.characters_no_spaces, 10u);

  const auto stopped = ext::count_pages(*doc, pages, [] { return true; });
  EXPECT_EQ(stopped.words, 0u);
}

struct WordCountDialog : ::testing::Test {
  fakes::AppHarness h;
  tirven::testing::HeadlessGui gui;

  WordCountDialog() {
    auto doc = with_blank_second_page();
    EXPECT_TRUE(doc);
    if (doc) h.app.tabs.emplace_back(std::move(*doc), h.app.prefs);
    h.app.ext.dialog = ext::WordCountDialog{};
  }
  void frame() {
    gui.frame([&] { ext::frame(h.app); });
    jobs::poll<app::QuorselApp>(nullptr, h.app, h.app.jobs, {});
  }
  ext::WordCountDialog* dialog() {
    return h.app.ext.dialog ? std::get_if<ext::WordCountDialog>(&*h.app.ext.dialog) : nullptr;
  }
  // Frames until the count is shown; generous for a busy machine.
  bool frames_until_counted() {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (std::chrono::steady_clock::now() < deadline) {
      frame();
      if (dialog() && dialog()->counts) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
  }
};

TEST_F(WordCountDialog, CountRunsInTheBackgroundAndFillsTheGrid) {
  frame();
  ASSERT_NE(gui.find("Count"), nullptr);
  EXPECT_FALSE(gui.find("Count")->disabled);
  dialog()->range = "2-3";
  h.app.ext_ok = true;
  frame();
  ASSERT_EQ(h.app.jobs.jobs.size(), 1u);
  EXPECT_FALSE(h.app.jobs.window_open) << "a count does not pop up the jobs window";
  ASSERT_TRUE(frames_until_counted());
  EXPECT_EQ(dialog()->counts->pages, 2u);
  EXPECT_EQ(dialog()->counts->words, 2u);
  EXPECT_EQ(dialog()->counts->pages_without_text, 1u);
  frame();
  EXPECT_TRUE(gui.shows("Characters (with spaces)"));
  EXPECT_TRUE(gui.shows("Words"));
  EXPECT_TRUE(gui.shows(
      "1 page(s) have no text layer (scanned images are not counted until recognised with OCR)."));
  EXPECT_FALSE(gui.shows("Counting\u2026"));
}

TEST_F(WordCountDialog, TheFiguresShowInsideTheWindowWithoutScrolling) {
  frame();
  h.app.ext_ok = true;
  frame();
  ASSERT_TRUE(frames_until_counted());
  // The figures come after the window first showed: it grows to hold them.
  for (int i = 0; i < 4; ++i) frame();
  for (const char* label : {"Words", "Lines", "Characters (with spaces)",
                            "1 page(s) have no text layer (scanned images are not counted until recognised with OCR)."}) {
    const auto* n = gui.find(label);
    ASSERT_NE(n, nullptr) << label;
    EXPECT_FALSE(n->scrolls) << label;
    EXPECT_GE(n->min.y, n->clip_min.y) << label;
    EXPECT_LE(n->max.y, n->clip_max.y) << label;
    EXPECT_LE(n->max.x, n->clip_max.x) << label;
  }
}

TEST_F(WordCountDialog, AnInvalidRangeKeepsThePreviousFigures) {
  h.app.ext_ok = true;
  frame();
  ASSERT_TRUE(frames_until_counted());
  const auto before = *dialog()->counts;
  dialog()->range = "7-9";
  h.app.ext_ok = true;
  frame();
  EXPECT_EQ(h.app.jobs.jobs.size(), 1u) << "no second count starts";
  EXPECT_EQ(*dialog()->counts, before);
  EXPECT_FALSE(h.app.dialogs.error.has_value());
}

// The count's thread, held back until the test lets it run.
std::move_only_function<void()> g_held;

TEST_F(WordCountDialog, ClosingTheWindowCancelsTheCount) {
  h.app.jobs.start_thread = [](const std::string&, std::move_only_function<void()> body)
      -> std::expected<void, std::string> {
    g_held = std::move(body);
    return {};
  };
  h.app.ext_ok = true;
  frame();
  ASSERT_EQ(h.app.jobs.jobs.size(), 1u);
  ASSERT_TRUE(g_held);
  frame();
  EXPECT_TRUE(gui.shows("Counting\u2026"));
  ASSERT_NE(gui.find("Count"), nullptr);
  EXPECT_TRUE(gui.find("Count")->disabled);

  h.app.ext.dialog.reset();
  frame();
  EXPECT_TRUE(h.app.jobs.jobs[0].cancel_flag->load());
  std::exchange(g_held, nullptr)();
  EXPECT_EQ(h.app.jobs.jobs[0].state().kind, jobs::JobState::Kind::Cancelled);

  // A new window starts without the old figures and may count again.
  h.app.ext.dialog = ext::WordCountDialog{};
  frame();
  EXPECT_FALSE(dialog()->counts);
  EXPECT_FALSE(gui.find("Count")->disabled);
}

}  // namespace
