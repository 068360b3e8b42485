#include "app/view/media/media_player.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <optional>
#include <system_error>
#include <utility>

#include <imgui.h>

#include "app/document/tabs/app.h"
#include "app/view/media/pcm.h"
#include "app/shell/window/a11y.h"
#include "app/shell/window/window_keys.h"
#include "app/shell/dialogs/dialogs.h"
#include "core/syntax/utf8.h"
#include "core/write/limits.h"

namespace tirven::media_player {

namespace a11y = app_a11y;
namespace media = quorsel_core::media;

namespace {

constexpr const char* kFolderPrefix = "quorsel-media-";
constexpr float kQuestionWidth = 420;
constexpr float kPlayingWidth = 300;
constexpr auto kRepaint = std::chrono::milliseconds(100);

std::string lower(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

}  // namespace

std::expected<Player, std::string> play_pcm(media::Wav wav, std::string_view title) {
  namespace audio = platform::audio;
  auto device = audio::output_config();
  if (!device) return std::unexpected(std::move(device).error());
  auto frames = playback_frames(wav.samples.size(), wav.rate, wav.channels, device->rate, device->channels,
                                quorsel_core::limits::application_limits().max_stream_bytes);
  if (!frames) return std::unexpected(std::move(frames).error());
  auto buffer = std::make_shared<const std::vector<float>>(
      resample(wav.samples, wav.rate, wav.channels, device->rate, device->channels));
  Player player;
  player.title = std::string(title);
  player.progress->total = buffer->size();
  auto progress = player.progress;
  auto stream = audio::start_output(*device, [buffer, progress](void* out, std::size_t n, audio::Format f) {
    audio::fill_output(*buffer, progress->played, f, out, n);
  });
  if (!stream) return std::unexpected(std::move(stream).error());
  player.output = std::make_shared<audio::Stream>(std::move(*stream));
  return player;
}

std::filesystem::path resolve_in_folder(std::optional<std::filesystem::path> folder, std::string_view name) {
  std::filesystem::path file{std::string(name)};
  if (!folder) return file;
  return std::move(*folder) / file;
}

std::optional<std::filesystem::path> document_folder(const std::optional<std::filesystem::path>& path) {
  if (!path || !path->has_filename() || !path->has_parent_path()) return std::nullopt;
  return path->parent_path();
}

bool is_media_name(std::string_view name) {
  // Sound and video containers only: formats that carry scripts or programs (Flash, playlists
  // that name other files) are left out.
  static constexpr std::array<std::string_view, 33> kExtensions{
      "3g2", "3gp", "aac", "aif", "aifc", "aiff", "amr", "au",  "avi",  "flac", "m4a",
      "m4v", "mid", "midi", "mka", "mkv", "mov", "mp2", "mp3", "mp4",  "mpeg", "mpg",
      "oga", "ogg", "ogv", "opus", "qt",  "snd", "wav", "weba", "webm", "wma",  "wmv"};
  const std::size_t dot = name.rfind('.');
  if (dot == std::string_view::npos || dot + 1 >= name.size()) return false;
  const std::string ext = lower(name.substr(dot + 1));
  return std::find(kExtensions.begin(), kExtensions.end(), ext) != kExtensions.end();
}

std::expected<std::filesystem::path, std::string> temp_media_file(MediaState& state, std::string_view name,
                                                                  std::span<const std::uint8_t> bytes) {
  if (!state.folder) {
    auto made = platform::os::PrivateFolder::create(state.root, kFolderPrefix);
    if (!made) return std::unexpected(std::move(made).error());
    state.folder = std::move(*made);
  }
  return state.folder->write_file(quorsel_core::limits::safe_attachment_name(name), bytes);
}

std::expected<Player, std::string> play_in_app(std::span<const std::uint8_t> wav_file, std::string_view name) {
  auto wav = media::parse_wav(wav_file);
  if (!wav) return std::unexpected(wav.error().message());
  return play_pcm(std::move(*wav), name);
}

void tab_closed(app::QuorselApp& app, std::uint64_t tab_id) {
  MediaState& m = app.media;
  if (m.player && m.player->tab_id == tab_id) m.player.reset();
  if (m.pending && m.pending->tab_id == tab_id) m.pending.reset();
  if (m.recorder && m.recorder->tab_id == tab_id) m.recorder.reset();
  m.allowed_tabs.erase(tab_id);
}

void on_exit(app::QuorselApp& app) {
  app.media.player.reset();
  app.media.recorder.reset();
  app.media.pending.reset();
  app.media.folder.reset();
}

void answer(app::QuorselApp& app, Answer given) {
  if (given == Answer::None || !app.media.pending) return;
  PendingPlay taken = std::move(*app.media.pending);
  app.media.pending.reset();
  if (given == Answer::Cancel) return;
  if (given == Answer::Always) app.media.allowed_tabs.insert(taken.tab_id);
  app.open_with_player(taken.path);
}

std::expected<void, std::string> script_answer(app::QuorselApp& app, std::string_view word) {
  Answer given = Answer::None;
  if (word == "once") given = Answer::Once;
  if (word == "always") given = Answer::Always;
  if (word == "cancel") given = Answer::Cancel;
  if (given == Answer::None) return std::unexpected("media-answer takes once, always or cancel, not \"" + std::string(word) + "\"");
  if (!app.media.pending) return std::unexpected(std::string("no media question is waiting"));
  app.media.scripted = given;
  return {};
}

namespace {

// `below`: the corner under the Sound Recorder when it is drawn; a recording played from it
// opens there, not over the recorder's buttons.
void playing_window(app::QuorselApp& app, std::optional<ImVec2> below) {
  auto& player = app.media.player;
  if (!player) return;
  if (player->finished()) {
    player.reset();
    return;
  }
  app.toolkit->request_after(kRepaint);
  const std::uint64_t total = std::max<std::uint64_t>(player->progress->total, 1);
  const float fraction =
      static_cast<float>(static_cast<double>(std::min(player->progress->played.load(), total)) / static_cast<double>(total));
  ImGui::SetNextWindowSize({kPlayingWidth, 0}, ImGuiCond_Always);
  if (below) ImGui::SetNextWindowPos(*below, ImGuiCond_Appearing);
  bool open = true;
  bool stop = false;
  if (a11y::begin_window("Playing", &open, ImGuiWindowFlags_NoCollapse | ImGuiWindowFlags_NoSavedSettings)) {
    a11y::text(player->title);
    a11y::progress_bar(fraction);
    stop = a11y::button("Stop");
  }
  a11y::end_window();
  if (stop || !open) player.reset();
}

// Draws the Sound Recorder; the corner just below it while it shows.
std::optional<ImVec2> recorder_window(app::QuorselApp& app) {
  auto& recorder = app.media.recorder;
  if (!recorder) return std::nullopt;
  recorder->poll();
  if (recorder->recording()) app.toolkit->request_after(kRepaint);
  bool open = true;
  RecorderAction action = RecorderAction::None;
  std::optional<ImVec2> below;
  ImGui::SetNextWindowSize({360, 0}, ImGuiCond_Always);
  if (a11y::begin_window("Sound Recorder", &open, ImGuiWindowFlags_NoCollapse | ImGuiWindowFlags_NoSavedSettings)) {
    action = recorder_content(app, *recorder);
    const ImVec2 at = ImGui::GetWindowPos(), size = ImGui::GetWindowSize();
    below = ImVec2{at.x, at.y + size.y + ImGui::GetStyle().ItemSpacing.y};
  }
  a11y::end_window();
  if (!open && action == RecorderAction::None) action = RecorderAction::Cancel;
  recorder_action(app, action);
  return app.media.recorder ? below : std::nullopt;
}

void question(app::QuorselApp& app, bool in_this_window) {
  MediaState& m = app.media;
  // The error dialog goes first; two modals at once would close each other.
  const bool wanted = m.pending.has_value() && in_this_window && !app.dialogs.error && !app.dialogs.notice;
  if (!dialogs::begin_modal("media_confirm", wanted, kQuestionWidth, true)) return;
  Answer given = std::exchange(m.scripted, Answer::None);
  const std::string name = m.pending->source.name();
  a11y::text_wrapped("This document wants to play \u201c" + name +
                     "\u201d with the system\u2019s media player. Play it?");
  a11y::action_row();
  if (a11y::button("Play Once")) given = Answer::Once;
  ImGui::SameLine();
  if (a11y::button("Always Allow for This Document")) given = Answer::Always;
  ImGui::SameLine();
  if (window_keys::cancel_button("Cancel") && given == Answer::None) given = Answer::Cancel;
  if (given != Answer::None) ImGui::CloseCurrentPopup();
  a11y::end_popup();
  answer(app, given);
}

}  // namespace

void frame(app::QuorselApp& app) {
  // Every document window runs this step with its own tabs: the windows show in the one that
  // holds the tab the media came from.
  const auto here = [&](std::uint64_t tab_id) { return tab_id == 0 || app.tab_by_id(tab_id) != nullptr; };
  // The recorder first: a recording played from it opens below it.
  std::optional<ImVec2> below_recorder;
  if (app.media.recorder && here(app.media.recorder->tab_id)) below_recorder = recorder_window(app);
  if (!app.media.player || here(app.media.player->tab_id)) playing_window(app, below_recorder);
  question(app, !app.media.pending || here(app.media.pending->tab_id));
}

}  // namespace tirven::media_player
