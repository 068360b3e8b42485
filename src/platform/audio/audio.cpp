#include "platform/audio/audio.h"
#include "platform/audio/detached.h"

#include <alsa/asoundlib.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <mutex>
#include <thread>
#include <vector>

namespace tirven::platform::audio {

namespace {

std::mutex log_mutex;
std::function<void(const std::string&)> log_sink;

std::string last_line;

void audio_log(const std::string& line) {
  std::function<void(const std::string&)> sink;
  {
    std::lock_guard lock(log_mutex);
    // A device in trouble says the same thing every period: once is enough.
    if (line == last_line) return;
    last_line = line;
    sink = log_sink;
  }
  if (sink) sink(line);
  else std::fprintf(stderr, "%s\n", line.c_str());
}

// ALSA prints its own complaints (eight lines on a machine without a sound card) unless given
// a handler.
void alsa_message(const char* file, int line, const char* function, int err, const char* fmt, ...) {
  char text[512];
  va_list args;
  va_start(args, fmt);
  std::vsnprintf(text, sizeof text, fmt, args);
  va_end(args);
  std::string out = std::string("ALSA: ") + text;
  if (err) out += std::string(": ") + snd_strerror(err);
  (void)file;
  (void)line;
  (void)function;
  audio_log(out);
}

void quiet_alsa() {
  static std::once_flag once;
  std::call_once(once, [] { snd_lib_error_set_handler(alsa_message); });
}

snd_pcm_format_t alsa_format(Format f) {
  switch (f) {
    case Format::S16: return SND_PCM_FORMAT_S16;
    case Format::S32: return SND_PCM_FORMAT_S32;
    case Format::U16: return SND_PCM_FORMAT_U16;
    case Format::F32: return SND_PCM_FORMAT_FLOAT;
  }
  return SND_PCM_FORMAT_FLOAT;
}

std::string env_or_default(const char* name) {
  const char* v = std::getenv(name);
  return v && *v ? std::string(v) : std::string("default");
}

struct PcmHandle {
  snd_pcm_t* pcm = nullptr;
  PcmHandle() = default;
  PcmHandle(const PcmHandle&) = delete;
  PcmHandle& operator=(const PcmHandle&) = delete;
  ~PcmHandle() {
    if (pcm) snd_pcm_close(pcm);
  }
};

std::string alsa_text(int err) { return snd_strerror(err); }

// Negotiates the configuration on an open PCM: float, else 16-bit, 32-bit, unsigned 16-bit;
// two channels and 48 kHz when the device lets us choose. With `exact` the given one is set.
std::expected<Config, std::string> negotiate(snd_pcm_t* pcm, const Config* exact) {
  snd_pcm_hw_params_t* hw = nullptr;
  snd_pcm_hw_params_alloca(&hw);
  int err = snd_pcm_hw_params_any(pcm, hw);
  if (err < 0) return std::unexpected(alsa_text(err));
  if ((err = snd_pcm_hw_params_set_access(pcm, hw, SND_PCM_ACCESS_RW_INTERLEAVED)) < 0)
    return std::unexpected(alsa_text(err));
  Config c;
  if (exact) {
    c = *exact;
    if ((err = snd_pcm_hw_params_set_format(pcm, hw, alsa_format(c.format))) < 0) return std::unexpected(alsa_text(err));
    if ((err = snd_pcm_hw_params_set_channels(pcm, hw, c.channels)) < 0) return std::unexpected(alsa_text(err));
    if ((err = snd_pcm_hw_params_set_rate(pcm, hw, c.rate, 0)) < 0) return std::unexpected(alsa_text(err));
  } else {
    bool found = false;
    for (Format f : {Format::F32, Format::S16, Format::S32, Format::U16}) {
      if (snd_pcm_hw_params_test_format(pcm, hw, alsa_format(f)) == 0) {
        c.format = f;
        found = true;
        break;
      }
    }
    if (!found) return std::unexpected(std::string("the device offers none of the supported sample formats"));
    if ((err = snd_pcm_hw_params_set_format(pcm, hw, alsa_format(c.format))) < 0) return std::unexpected(alsa_text(err));
    unsigned channels = 2;
    if ((err = snd_pcm_hw_params_set_channels_near(pcm, hw, &channels)) < 0) return std::unexpected(alsa_text(err));
    unsigned rate = 48000;
    if ((err = snd_pcm_hw_params_set_rate_near(pcm, hw, &rate, nullptr)) < 0) return std::unexpected(alsa_text(err));
    c.channels = static_cast<std::uint16_t>(std::min<unsigned>(channels, 65535));
    c.rate = rate;
  }
  // About 100 ms of buffer in periods of 10 ms keeps latency low without underruns.
  unsigned buffer_us = 100000;
  snd_pcm_hw_params_set_buffer_time_near(pcm, hw, &buffer_us, nullptr);
  unsigned period_us = 10000;
  snd_pcm_hw_params_set_period_time_near(pcm, hw, &period_us, nullptr);
  if ((err = snd_pcm_hw_params(pcm, hw)) < 0) return std::unexpected(alsa_text(err));
  return c;
}

std::expected<Config, std::string> probe(const std::string& name, snd_pcm_stream_t direction, const char* missing) {
  quiet_alsa();
  PcmHandle h;
  if (snd_pcm_open(&h.pcm, name.c_str(), direction, 0) < 0) return std::unexpected(std::string(missing));
  return negotiate(h.pcm, nullptr);
}

}  // namespace

struct Stream::State {
  Config config;
  snd_pcm_t* pcm = nullptr;
  std::atomic<bool> stop{false};
  std::thread thread;
  ~State() {
    stop.store(true);
    if (thread.joinable()) thread.join();
    if (pcm) {
      snd_pcm_drop(pcm);
      snd_pcm_close(pcm);
    }
  }
};

Stream::Stream(std::unique_ptr<State> state) : state_(std::move(state)) {}
Stream::Stream(Stream&&) noexcept = default;
Stream& Stream::operator=(Stream&&) noexcept = default;
Stream::~Stream() = default;
const Config& Stream::config() const { return state_->config; }
Stream detached_stream() { return Stream(std::make_unique<Stream::State>()); }

std::string_view format_name(Format f) {
  switch (f) {
    case Format::S16: return "i16";
    case Format::S32: return "i32";
    case Format::U16: return "u16";
    case Format::F32: return "f32";
  }
  return "?";
}

std::size_t bytes_per_sample(Format f) { return f == Format::S16 || f == Format::U16 ? 2 : 4; }

std::string output_name() { return env_or_default("QUORSEL_AUDIO_OUTPUT"); }
std::string input_name() { return env_or_default("QUORSEL_AUDIO_INPUT"); }

void set_log(std::function<void(const std::string&)> sink) {
  std::lock_guard lock(log_mutex);
  log_sink = std::move(sink);
}

void store_sample(float value, Format f, void* out, std::size_t index) {
  switch (f) {
    case Format::F32: static_cast<float*>(out)[index] = value; return;
    case Format::S16: {
      const float v = std::clamp(value * 32768.0f, -32768.0f, 32767.0f);
      static_cast<std::int16_t*>(out)[index] = static_cast<std::int16_t>(v);
      return;
    }
    case Format::U16: {
      const float v = std::clamp(value * 32768.0f, -32768.0f, 32767.0f);
      static_cast<std::uint16_t*>(out)[index] = static_cast<std::uint16_t>(static_cast<std::int32_t>(v) + 32768);
      return;
    }
    case Format::S32: {
      const double v = static_cast<double>(value) * 2147483648.0;
      std::int32_t s = 0;
      if (std::isnan(v)) s = 0;
      else if (v >= 2147483647.0) s = std::numeric_limits<std::int32_t>::max();
      else if (v <= -2147483648.0) s = std::numeric_limits<std::int32_t>::min();
      else s = static_cast<std::int32_t>(v);
      static_cast<std::int32_t*>(out)[index] = s;
      return;
    }
  }
}

void store_silence(Format f, void* out, std::size_t index) {
  if (f == Format::U16) static_cast<std::uint16_t*>(out)[index] = 32768;
  else store_sample(0.0f, f, out, index);
}

float load_sample(Format f, const void* in, std::size_t index) {
  switch (f) {
    case Format::F32: return static_cast<const float*>(in)[index];
    case Format::S16: return static_cast<float>(static_cast<const std::int16_t*>(in)[index]) / 32768.0f;
    case Format::U16:
      return static_cast<float>(static_cast<std::int32_t>(static_cast<const std::uint16_t*>(in)[index]) - 32768) / 32768.0f;
    case Format::S32:
      return static_cast<float>(static_cast<double>(static_cast<const std::int32_t*>(in)[index]) / 2147483648.0);
  }
  return 0.0f;
}

void fill_output(std::span<const float> buffer, std::atomic<std::uint64_t>& position, Format f, void* out,
                 std::size_t n) noexcept {
  const std::uint64_t p = position.load();
  for (std::size_t k = 0; k < n; ++k) {
    const std::uint64_t at = p + k;
    if (at < buffer.size()) store_sample(buffer[static_cast<std::size_t>(at)], f, out, k);
    else store_silence(f, out, k);
  }
  position.store(p + n);
}

std::expected<Config, std::string> output_config() {
  return probe(output_name(), SND_PCM_STREAM_PLAYBACK, "no audio output device is available");
}

std::expected<Config, std::string> input_config() {
  return probe(input_name(), SND_PCM_STREAM_CAPTURE, "no microphone is available");
}

namespace {

std::expected<std::unique_ptr<Stream::State>, std::string> open_stream(const std::string& name, snd_pcm_stream_t dir,
                                                                       const char* missing, const Config& config) {
  quiet_alsa();
  auto state = std::make_unique<Stream::State>();
  if (snd_pcm_open(&state->pcm, name.c_str(), dir, 0) < 0) {
    state->pcm = nullptr;
    return std::unexpected(std::string(missing));
  }
  auto set = negotiate(state->pcm, &config);
  if (!set) return std::unexpected(std::move(set).error());
  state->config = *set;
  const int err = snd_pcm_prepare(state->pcm);
  if (err < 0) return std::unexpected(alsa_text(err));
  return state;
}

snd_pcm_uframes_t period_of(snd_pcm_t* pcm) {
  snd_pcm_uframes_t buffer = 0;
  snd_pcm_uframes_t period = 0;
  if (snd_pcm_get_params(pcm, &buffer, &period) < 0 || period == 0) period = 480;
  return period;
}

void output_loop(Stream::State* s, OutputCallback callback) {
  const snd_pcm_uframes_t period = period_of(s->pcm);
  const std::size_t ch = s->config.channels;
  std::vector<std::uint8_t> block(period * ch * bytes_per_sample(s->config.format));
  // Devices that never block (null, files) would otherwise take samples as fast as the CPU
  // makes them: keep at most a quarter second ahead of the clock.
  const auto start = std::chrono::steady_clock::now();
  std::uint64_t frames = 0;
  while (!s->stop.load()) {
    callback(block.data(), period * ch, s->config.format);
    snd_pcm_sframes_t n = snd_pcm_writei(s->pcm, block.data(), period);
    if (n < 0) {
      const int err = snd_pcm_recover(s->pcm, static_cast<int>(n), 1);
      if (err < 0) {
        audio_log("audio output error: " + alsa_text(err));
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
      }
      continue;
    }
    frames += static_cast<std::uint64_t>(n);
    const auto ahead = std::chrono::duration<double>(static_cast<double>(frames) / s->config.rate) -
                       (std::chrono::steady_clock::now() - start);
    if (ahead > std::chrono::milliseconds(250))
      std::this_thread::sleep_for(std::chrono::duration_cast<std::chrono::milliseconds>(ahead) -
                                  std::chrono::milliseconds(200));
  }
}

void input_loop(Stream::State* s, InputCallback callback) {
  const snd_pcm_uframes_t period = period_of(s->pcm);
  const std::size_t ch = s->config.channels;
  std::vector<std::uint8_t> block(period * ch * bytes_per_sample(s->config.format));
  // As for output: a capture that never blocks (null, a capture file) is taken at the
  // clock's pace, not as fast as the CPU reads it.
  const auto start = std::chrono::steady_clock::now();
  std::uint64_t frames = 0;
  while (!s->stop.load()) {
    // Devices that deliver nothing into the buffer (null) must read as silence, not as the
    // previous period again.
    for (std::size_t i = 0; i < period * ch; ++i) store_silence(s->config.format, block.data(), i);
    snd_pcm_sframes_t n = snd_pcm_readi(s->pcm, block.data(), period);
    if (n > 0) {
      callback(block.data(), static_cast<std::size_t>(n) * ch, s->config.format);
      frames += static_cast<std::uint64_t>(n);
      const auto ahead = std::chrono::duration<double>(static_cast<double>(frames) / s->config.rate) -
                         (std::chrono::steady_clock::now() - start);
      if (ahead > std::chrono::milliseconds(20))
        std::this_thread::sleep_for(std::chrono::duration_cast<std::chrono::milliseconds>(ahead));
      continue;
    }
    if (n < 0 && n != -EAGAIN) {
      const int err = snd_pcm_recover(s->pcm, static_cast<int>(n), 1);
      if (err < 0) audio_log("audio input error: " + alsa_text(err));
      else continue;
    }
    // Nothing came (a capture file at its end): wait a period instead of spinning.
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

}  // namespace

std::expected<Stream, std::string> start_output(const Config& config, OutputCallback callback) {
  auto state = open_stream(output_name(), SND_PCM_STREAM_PLAYBACK, "no audio output device is available", config);
  if (!state) return std::unexpected(std::move(state).error());
  Stream::State* s = state->get();
  s->thread = std::thread(output_loop, s, std::move(callback));
  return Stream(std::move(*state));
}

std::expected<Stream, std::string> start_input(const Config& config, InputCallback callback) {
  auto state = open_stream(input_name(), SND_PCM_STREAM_CAPTURE, "no microphone is available", config);
  if (!state) return std::unexpected(std::move(state).error());
  const int err = snd_pcm_start((*state)->pcm);
  if (err < 0) return std::unexpected(alsa_text(err));
  Stream::State* s = state->get();
  s->thread = std::thread(input_loop, s, std::move(callback));
  return Stream(std::move(*state));
}

void reload_config() { snd_config_update_free_global(); }

}  // namespace tirven::platform::audio
