#pragma once
// Sounds and movies of documents from the user's side: the sound playing in the application,
// the question asked before media goes to the desktop's player, the tabs allowed to skip it,
// and the private folder that extracted media is written to. UI thread only, except the
// played-sample count, which the audio output advances.

#include <atomic>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/media/media.h"
#include "platform/audio/audio.h"
#include "platform/os/private_folder.h"

namespace tirven::app {
class QuorselApp;
}  // namespace tirven::app

namespace tirven::media_player {

// How far a sound has got; shared with the audio output that advances `played`.
struct Progress {
  std::atomic<std::uint64_t> played{0};
  std::uint64_t total = 0;  // samples of all channels
};

// A sound being played. Dropping it ends the sound.
struct Player {
  std::string title;
  std::shared_ptr<Progress> progress = std::make_shared<Progress>();
  std::uint64_t tab_id = 0;  // the tab whose document it came from; 0 for none
  // The running output; dropping the last copy stops the sound.
  std::shared_ptr<platform::audio::Stream> output;
  bool finished() const { return progress->played.load() >= progress->total; }
};

// Samples as the input device delivers them, as floats, interleaved; shared with the input
// thread, which appends until `limit` samples are held and then sets `full`.
struct RecordBuffer {
  std::mutex mutex;
  std::vector<float> samples;
  std::size_t limit = 0;
  bool full = false;
};

// The open sound recorder of a sound comment placed at `point` of page `page` of tab `tab_id`.
struct Recorder {
  std::string description;
  std::optional<quorsel_core::media::Wav> loaded;  // a chosen WAV file
  std::optional<std::string> error;
  std::shared_ptr<RecordBuffer> buffer = std::make_shared<RecordBuffer>();
  std::shared_ptr<platform::audio::Stream> input;  // present exactly while recording
  std::uint32_t rate = 0;
  std::uint16_t channels = 0;
  std::uint64_t tab_id = 0;
  std::size_t page = 0;
  double x = 0, y = 0;

  bool recording() const { return input != nullptr; }
  // Whether there is a take, without building it.
  bool has_take() const;
  // The take: the loaded file, else the recording mixed to mono; nothing without samples.
  std::optional<quorsel_core::media::Wav> take() const;
  // The length in seconds of the loaded file, else of the recording.
  double seconds() const;
  // "● Record": opens the default input and starts appending; a failure lands in `error`.
  void start();
  // "■ Stop"; the recording stays.
  void stop();
  // A WAV file's bytes as the take; any recording stops. A failure lands in `error`.
  void load(std::span<const std::uint8_t> file);
  // Once a frame: a recording that reached its length limit stops.
  void poll();
  // The input thread's step: appends n device samples, up to the limit.
  static void append(RecordBuffer& buffer, const void* samples, std::size_t n, platform::audio::Format format);
};

// What the recorder window asks for this frame.
enum class RecorderAction { None, Cancel, Ok, Play };

// Starts the samples on the default audio output, resampled to the device's rate and channels
// before it starts. Fails with "no audio output device is available", ALSA's text, or the
// refusals of playback_frames (rate out of range, buffer past the application's stream limit).
std::expected<Player, std::string> play_pcm(quorsel_core::media::Wav wav, std::string_view title);

// The answers of the question asked before media goes to the desktop's player.
enum class Answer { None, Cancel, Once, Always };

struct PendingPlay {
  std::filesystem::path path;
  quorsel_core::media::MediaSource source;
  std::uint64_t tab_id = 0;
};

struct MediaState {
  std::optional<Player> player;
  std::optional<Recorder> recorder;
  std::optional<PendingPlay> pending;
  // Tabs whose media the user allowed to open without asking, for this run only.
  std::set<std::uint64_t> allowed_tabs;
  // Made on first use under `root` (the system's temporary folder when empty); removed with
  // everything in it at exit.
  std::filesystem::path root;
  std::optional<platform::os::PrivateFolder> folder;
  // A script's answer, taken by the question the next time it is drawn.
  Answer scripted = Answer::None;
};

// The file name joined to the document's folder; an absolute name stays as it is, and
// without a folder the name is used unchanged.
std::filesystem::path resolve_in_folder(std::optional<std::filesystem::path> folder, std::string_view name);

// The folder of a tab's file, when its path ends in a file name.
std::optional<std::filesystem::path> document_folder(const std::optional<std::filesystem::path>& path);

// True for names whose extension is that of a sound or video file.
bool is_media_name(std::string_view name);

// Writes the bytes into the private media folder (made on first use) under the safe form of
// the name's last component, replacing an earlier file of that name. The system's error
// text on failure.
std::expected<std::filesystem::path, std::string> temp_media_file(MediaState& state, std::string_view name,
                                                                  std::span<const std::uint8_t> bytes);

// Decodes and starts a WAV file: the player, or the text of what failed.
std::expected<Player, std::string> play_in_app(std::span<const std::uint8_t> wav_file, std::string_view name);

// A tab closes: its sound stops, its pending question goes, its permission is forgotten.
void tab_closed(app::QuorselApp& app, std::uint64_t tab_id);
// The application ends: the sound stops and the media folder is removed.
void on_exit(app::QuorselApp& app);

// The sound comment tool placed a comment: the recorder opens for that point (replacing any
// open one).
void open_recorder(app::QuorselApp& app, std::uint64_t tab_id, std::size_t page, double x, double y);
// The recorder window's content; the action its buttons ask for.
RecorderAction recorder_content(app::QuorselApp& app, Recorder& recorder);
// Carries out an action of the recorder window: Ok adds the take as a Sound annotation of
// its page, Play plays it, Cancel closes the recorder.
void recorder_action(app::QuorselApp& app, RecorderAction action);

// Once a frame: the Playing window and the media question.
void frame(app::QuorselApp& app);
// Applies an answer to the pending question as the question's buttons do.
void answer(app::QuorselApp& app, Answer answer);

// The script word "media-answer once|always|cancel": the question takes that answer when it
// is next drawn. Fails for other words and when no question is waiting.
std::expected<void, std::string> script_answer(app::QuorselApp& app, std::string_view word);

}  // namespace tirven::media_player
