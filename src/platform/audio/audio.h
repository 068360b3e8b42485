#pragma once
// Sound in and out over ALSA: the default playback and capture PCMs (QUORSEL_AUDIO_OUTPUT and
// QUORSEL_AUDIO_INPUT name others), their rate, channel count and sample format, and one
// thread per running stream that hands buffers to a callback. ALSA's own messages go to the
// log sink set here instead of standard error.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>

namespace tirven::platform::audio {

// The four sample formats a stream can run in.
enum class Format { S16, S32, U16, F32 };
std::string_view format_name(Format f);
std::size_t bytes_per_sample(Format f);

struct Config {
  std::uint32_t rate = 0;
  std::uint16_t channels = 0;
  Format format = Format::F32;
  friend bool operator==(const Config&, const Config&) = default;
};

// The PCM names used: the environment's, else "default".
std::string output_name();
std::string input_name();

// Where ALSA's messages and stream errors are written (one line each); standard error when unset.
void set_log(std::function<void(const std::string&)> sink);

// A float in [-1, 1] as a device sample, and back.
void store_sample(float value, Format f, void* out, std::size_t index);
float load_sample(Format f, const void* in, std::size_t index);
// Silence in a device format.
void store_silence(Format f, void* out, std::size_t index);

// The output data step: sample k of `out` (n samples) gets buffer[position + k] in the device's
// format, silence past the end; the position then moves on by n. Never blocks or allocates.
void fill_output(std::span<const float> buffer, std::atomic<std::uint64_t>& position, Format f, void* out,
                 std::size_t n) noexcept;

// A running stream; destroying it stops its thread and closes the device.
class Stream {
 public:
  struct State;
  explicit Stream(std::unique_ptr<State> state);
  Stream(Stream&&) noexcept;
  Stream& operator=(Stream&&) noexcept;
  ~Stream();
  const Config& config() const;

 private:
  std::unique_ptr<State> state_;
};

// Called on the audio thread with a device buffer of n samples (frames × channels) to fill,
// or holding n delivered samples.
using OutputCallback = std::function<void(void* samples, std::size_t n, Format format)>;
using InputCallback = std::function<void(const void* samples, std::size_t n, Format format)>;

// The device's configuration, found by opening it: "no audio output device is available" /
// "no microphone is available" when it cannot be opened, else ALSA's text.
std::expected<Config, std::string> output_config();
std::expected<Config, std::string> input_config();

// Opens the device in `config` (from output_config / input_config) and starts its thread.
// Runtime errors are logged as "audio output error: {}" / "audio input error: {}".
std::expected<Stream, std::string> start_output(const Config& config, OutputCallback callback);
std::expected<Stream, std::string> start_input(const Config& config, InputCallback callback);

// Drops ALSA's cached configuration, so that the next device opened reads ~/.asoundrc again.
void reload_config();

}  // namespace tirven::platform::audio
