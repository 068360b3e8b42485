#include <algorithm>
#include <chrono>
#include <fstream>
#include <iterator>
#include <utility>

#include <imgui.h>

#include "app/comment/tools/tools.h"
#include "app/document/tabs/app.h"
#include "app/view/media/media_player.h"
#include "app/view/media/pcm.h"
#include "app/view/media/recorder.h"
#include "app/shell/window/a11y.h"
#include "app/shell/window/window_keys.h"
#include "core/annot/annot_edit.h"

namespace tirven::media_player {

namespace {

namespace rec_audio = platform::audio;
namespace rec_media = quorsel_core::media;

}  // namespace

bool usable(const Recorder& r) { return !r.recording() && r.has_take(); }

bool Recorder::has_take() const {
  if (loaded) return !loaded->samples.empty() || loaded->rate != 0;
  if (rate == 0) return false;
  std::lock_guard lock(buffer->mutex);
  return !buffer->samples.empty();
}

std::optional<rec_media::Wav> Recorder::take() const {
  if (loaded) return *loaded;
  if (rate == 0) return std::nullopt;
  std::lock_guard lock(buffer->mutex);
  if (buffer->samples.empty()) return std::nullopt;
  return rec_media::Wav{mix_to_mono(buffer->samples, channels), rate, 1};
}

double Recorder::seconds() const {
  if (loaded)
    return static_cast<double>(loaded->samples.size()) /
           static_cast<double>(std::max<std::uint64_t>(std::uint64_t{loaded->rate} * loaded->channels, 1));
  std::size_t n = 0;
  {
    std::lock_guard lock(buffer->mutex);
    n = buffer->samples.size();
  }
  return static_cast<double>(n) / static_cast<double>(std::max<std::uint64_t>(std::uint64_t{rate} * channels, 1));
}

void Recorder::append(RecordBuffer& b, const void* samples, std::size_t n, rec_audio::Format format) {
  std::lock_guard lock(b.mutex);
  const std::size_t room = b.limit > b.samples.size() ? b.limit - b.samples.size() : 0;
  const std::size_t taken = std::min(room, n);
  for (std::size_t i = 0; i < taken; ++i) b.samples.push_back(rec_audio::load_sample(format, samples, i));
  if (taken < n || b.samples.size() >= b.limit) b.full = true;
}

void Recorder::start() {
  auto device = rec_audio::input_config();
  if (!device) {
    error = std::move(device).error();
    return;
  }
  input.reset();
  rate = device->rate;
  channels = device->channels;
  loaded.reset();
  {
    std::lock_guard lock(buffer->mutex);
    buffer->samples.clear();
    buffer->full = false;
    buffer->limit = static_cast<std::size_t>(std::uint64_t{rate} * channels * kMaxRecordSeconds);
  }
  auto shared = buffer;
  auto stream = rec_audio::start_input(*device, [shared](const void* data, std::size_t n, rec_audio::Format f) {
    append(*shared, data, n, f);
  });
  if (!stream) {
    error = std::move(stream).error();
    return;
  }
  input = std::make_shared<rec_audio::Stream>(std::move(*stream));
}

void Recorder::stop() { input.reset(); }

void Recorder::load(std::span<const std::uint8_t> file) {
  auto wav = rec_media::parse_wav(file);
  if (!wav) {
    error = wav.error().message();
    return;
  }
  input.reset();
  loaded = std::move(*wav);
}

void Recorder::poll() {
  if (!input) return;
  bool full = false;
  {
    std::lock_guard lock(buffer->mutex);
    full = buffer->full;
  }
  if (full) input.reset();
}

void open_recorder(app::QuorselApp& app, std::uint64_t tab_id, std::size_t page, double x, double y) {
  Recorder r;
  r.tab_id = tab_id;
  r.page = page;
  r.x = x;
  r.y = y;
  app.media.recorder = std::move(r);
}

RecorderAction recorder_content(app::QuorselApp& app, Recorder& r) {
  namespace a11y = app_a11y;
  RecorderAction action = RecorderAction::None;
  const bool recording = r.recording();
  if (recording) {
    ImGui::PushStyleColor(ImGuiCol_Button, IM_COL32(200, 40, 40, 255));
    if (a11y::button("\u25a0 Stop###record")) r.stop();
    ImGui::PopStyleColor();
  } else if (a11y::button("\u25cf Record###record")) {
    r.start();
  }
  ImGui::SameLine();
  // Asking whether there are samples, not building the take: a long recording would be
  // copied every frame.
  const bool can_use = usable(r);
  ImGui::BeginDisabled(!can_use);
  if (a11y::button("\u25b6 Play")) action = RecorderAction::Play;
  ImGui::EndDisabled();
  ImGui::SameLine();
  char length[32];
  std::snprintf(length, sizeof length, "%.1f s", r.seconds());
  a11y::text(length);
  if (a11y::button("Choose a WAV file\u2026") && app.file_dialogs) {
    const auto chosen = app.file_dialogs->open_files({app::FileFilter{"Sound", {"wav"}}}, false);
    if (!chosen.empty()) {
      std::ifstream in(chosen.front(), std::ios::binary);
      if (!in) {
        r.error = "The file could not be read: " + chosen.front().string();
      } else {
        const std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
        r.load(bytes);
      }
    }
  }
  ImGui::AlignTextToFramePadding();
  a11y::text("Description:");
  ImGui::SameLine();
  ImGui::SetNextItemWidth(220);
  a11y::input_text("##sound_description", &r.description);
  a11y::name("Description");
  a11y::text_disabled("Recording stops after 30 minutes.");
  if (r.error) {
    ImGui::PushStyleColor(ImGuiCol_Text, IM_COL32(200, 60, 60, 255));
    a11y::text_wrapped(*r.error);
    ImGui::PopStyleColor();
  }
  ImGui::Separator();
  ImGui::BeginDisabled(!can_use);
  if (window_keys::default_button("OK")) action = RecorderAction::Ok;
  ImGui::EndDisabled();
  ImGui::SameLine();
  if (window_keys::cancel_button("Cancel")) action = RecorderAction::Cancel;
  return action;
}

void recorder_action(app::QuorselApp& app, RecorderAction action) {
  if (!app.media.recorder || action == RecorderAction::None) return;
  if (action == RecorderAction::Play) {
    auto take = app.media.recorder->take();
    if (!take) return;
    auto player = play_pcm(std::move(*take), "Recording");
    if (!player) {
      app.set_status(std::move(player).error());
      return;
    }
    player->tab_id = app.media.recorder->tab_id;
    app.media.player = std::move(*player);
    app.set_status("Playing Recording");
    return;
  }
  Recorder r = std::move(*app.media.recorder);
  app.media.recorder.reset();
  r.stop();
  app.tool = tools::Tool::Select;
  if (action != RecorderAction::Ok) return;
  auto take = r.take();
  tab::Tab* tab = app.tab_by_id(r.tab_id);
  if (!take || !tab) return;
  const quorsel_core::obj::Rect rect{r.x - 10, r.y - 10, r.x + 10, r.y + 10};
  quorsel_core::obj::Dict annot =
      rec_media::sound_annotation(take->samples, take->rate, take->channels, rect, app.prefs.author, r.description);
  const std::size_t page = r.page;
  tools::commit(*tab, app.tool_state, [&](quorsel_core::edit::Edit& e) -> std::expected<void, quorsel_core::Error> {
    auto added = quorsel_core::edit::add_annotation(e, page, std::move(annot));
    if (!added) return std::unexpected(std::move(added).error());
    return {};
  });
  if (auto refused = std::exchange(app.tool_state.status, std::nullopt)) app.set_status(std::move(*refused));
  if (auto failed = std::exchange(app.tool_state.message, std::nullopt)) app.dialogs.error = std::move(*failed);
}

}  // namespace tirven::media_player
