#include "app/view/read_aloud/readaloud.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <utility>

#include "app/document/tabs/app.h"
#include "app/document/settings/settings.h"
#include "app/document/tabs/tab.h"
#include "platform/os/private_folder.h"
#include "platform/os/speech.h"

namespace tirven::readaloud {

namespace {

class ProcessUtterance : public Utterance {
 public:
  explicit ProcessUtterance(platform::os::SpeechProcess process) : process_(std::move(process)) {}
  bool ended() override { return process_.ended(); }
  void pause() override { process_.pause(); }
  void resume() override { process_.resume(); }
  void stop() override { process_.kill(); }
  std::optional<std::string> failure() override {
    const auto status = process_.status();
    if (!status || process_.killed()) return std::nullopt;
    return speech_failure(status->signaled, status->signaled ? status->signal : status->code,
                          process_.error_output());
  }

 private:
  platform::os::SpeechProcess process_;
};

class SystemSpeaker : public Speaker {
 public:
  std::expected<std::unique_ptr<Utterance>, std::string> speak(const std::string& voice, std::uint32_t rate,
                                                               const std::string& text) override {
    const auto program = platform::os::speech_program();
    if (!program) return std::unexpected(std::string("espeak-ng is not installed"));
    auto process = platform::os::SpeechProcess::start(platform::os::speech_argv(*program, voice, rate), text);
    if (!process) return std::unexpected(std::move(process).error());
    return std::make_unique<ProcessUtterance>(std::move(*process));
  }
};

// Spoken by nobody: over as soon as anyone asks.
class RecordedUtterance : public Utterance {
 public:
  bool ended() override { return true; }
  void pause() override {}
  void resume() override {}
  void stop() override {}
};

bool blank(const std::string& text) {
  return std::ranges::all_of(text, [](unsigned char c) { return std::isspace(c) != 0; });
}

}  // namespace

std::optional<std::string> speech_failure(bool signaled, int number, std::string_view error_output) {
  if (signaled) return "the speech program ended with signal " + std::to_string(number);
  if (number == 0) return std::nullopt;
  std::string_view last;
  for (std::string_view rest = error_output; !rest.empty();) {
    const auto end = rest.find('\n');
    std::string_view line = rest.substr(0, end);
    rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
    while (!line.empty() && std::isspace(static_cast<unsigned char>(line.back()))) line.remove_suffix(1);
    while (!line.empty() && std::isspace(static_cast<unsigned char>(line.front()))) line.remove_prefix(1);
    if (!line.empty()) last = line;
  }
  // "Error:" with nothing after it (the line was trimmed) says nothing either.
  if (last == "Error:") last = {};
  if (last.starts_with("Error: ")) last.remove_prefix(7);
  while (!last.empty() && std::isspace(static_cast<unsigned char>(last.front()))) last.remove_prefix(1);
  if (last.empty()) return "the speech program ended with status " + std::to_string(number);
  return std::string(last);
}

std::shared_ptr<Speaker> system_speaker() { return std::make_shared<SystemSpeaker>(); }

RecordingSpeaker::RecordingSpeaker(std::optional<std::string> program) : program_(std::move(program)) {}

std::expected<std::unique_ptr<Utterance>, std::string> RecordingSpeaker::speak(const std::string& voice,
                                                                               std::uint32_t rate,
                                                                               const std::string& text) {
  spoken_.push_back(text);
  if (!program_) return std::make_unique<RecordedUtterance>();
  if (!folder_) {
    auto made = platform::os::PrivateFolder::create({}, "tirven-speech-");
    if (!made) return std::unexpected("no folder for the speech: " + made.error());
    folder_ = std::make_shared<platform::os::PrivateFolder>(std::move(*made));
  }
  // One paragraph at a time: each writes over the one before.
  const std::string wav = (folder_->path() / "paragraph.wav").string();
  auto process = platform::os::SpeechProcess::start(platform::os::speech_argv(*program_, voice, rate, wav), text);
  if (!process) return std::unexpected(std::move(process).error());
  return std::make_unique<ProcessUtterance>(std::move(*process));
}

ReadAloud::ReadAloud() : speaker(system_speaker()) {}

void ReadAloud::stop() {
  if (speech) {
    speech->resume();
    speech->stop();
    speech.reset();
  }
  queue.clear();
  paused = false;
  active = false;
}

void ReadAloud::start(tab::Tab& t, const prefs::Prefs& prefs, bool to_end) {
  stop();
  mode = to_end ? Mode::ToEnd : Mode::Page;
  tab = t.id;
  // Under way from here: a current page without text passes on to the next when reading to
  // the end, and the first paragraph takes the view to its page.
  active = true;
  last_page.reset();
  enqueue_page(t, t.page, prefs);
  next_page = t.page + 1;
}

void ReadAloud::enqueue_page(tab::Tab& t, std::size_t page, const prefs::Prefs& prefs) {
  if (page >= t.doc->page_count()) return;
  for (auto& text : t.reading_paragraphs(page, prefs))
    if (!blank(text)) queue.push_back({page, std::move(text)});
}

void ReadAloud::toggle_pause() {
  if (paused) {
    paused = false;
    if (speech) speech->resume();
    return;
  }
  if (!busy()) return;
  paused = true;
  if (speech) speech->pause();
}

StepResult step(ReadAloud& r, tab::Tab* t, const prefs::Prefs& prefs) {
  StepResult result;
  if (!r.paused && r.speech && r.speech->ended()) {
    auto failed = r.speech->failure();
    r.speech.reset();
    if (failed) {
      // Every paragraph after it would fail the same way.
      r.queue.clear();
      r.active = false;
      result.failure = kCouldNotSpeak + *failed;
      return result;
    }
  }
  if (r.paused || r.speech || !t) {
    result.repaint = r.busy();
    return result;
  }
  const std::size_t pages = t->doc->page_count();
  for (std::size_t scanned = 0;
       r.queue.empty() && r.mode == Mode::ToEnd && r.active && r.next_page < pages && scanned < kPagesPerStep;
       ++scanned)
    r.enqueue_page(*t, r.next_page++, prefs);
  if (!r.queue.empty()) {
    Paragraph next = std::move(r.queue.front());
    r.queue.pop_front();
    if (r.mode == Mode::ToEnd && (next.page != r.last_page || !r.active))
      t->nav_target = tab::NavTarget{next.page, std::nullopt, std::nullopt};
    r.active = true;
    r.last_page = next.page;
    auto spoken = r.speaker->speak(prefs.voice, prefs.speech_rate, next.text);
    if (spoken) {
      r.speech = std::move(*spoken);
    } else {
      // Nothing more is tried: the next paragraph would fail the same way.
      r.queue.clear();
      r.active = false;
      result.failure = kCannotSpeak + std::move(spoken).error();
    }
  }
  // Pages without text may still lie ahead when reading to the end.
  const bool pages_left = r.mode == Mode::ToEnd && r.active && r.next_page < pages;
  if (!r.busy() && !pages_left) r.active = false;
  result.repaint = r.busy() || pages_left;
  return result;
}

void frame_step(app::QuorselApp& app) {
  ReadAloud& r = app.read_aloud;
  StepResult result = step(r, app.tab_by_id(r.tab), app.prefs);
  if (result.failure) app.set_status(*result.failure);
  if (result.repaint) app.toolkit->request_after(std::chrono::milliseconds(250));
}

}  // namespace tirven::readaloud
