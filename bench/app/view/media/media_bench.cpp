// Sound playback: the buffer a WAV file becomes before its stream starts (parsed, resampled and
// remixed for the device), and the output callback's time for each 10 ms of device samples in
// the four device formats.

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <numbers>
#include <span>
#include <string>
#include <vector>

#include "app/view/media/pcm.h"
#include "core/media/media.h"
#include "core/write/limits.h"
#include "platform/audio/audio.h"
#include "rows.h"

namespace tirven::bench_media {

namespace {

using MediaBenchClock = std::chrono::steady_clock;

double media_bench_ms(MediaBenchClock::time_point since) {
  return std::chrono::duration<double, std::milli>(MediaBenchClock::now() - since).count();
}

double media_bench_percentile(std::vector<double> v, double q) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  const auto at = static_cast<std::size_t>(q * static_cast<double>(v.size() - 1));
  return v[at];
}

}  // namespace

// play-buffer [MINUTES [DEVICE_RATE]]: a stereo 44.1 kHz WAV of MINUTES minutes (10 unless
// given) of two tones, for a stereo device at DEVICE_RATE (48000 unless given).
int cmd_play_buffer(std::span<const std::string> args) {
  const double minutes = args.size() > 0 ? std::stod(args[0]) : 10.0;
  const std::uint32_t device_rate = args.size() > 1 ? static_cast<std::uint32_t>(std::stoul(args[1])) : 48000;
  constexpr std::uint32_t kRate = 44100;
  constexpr std::uint16_t kChannels = 2;
  constexpr std::uint16_t kDeviceChannels = 2;
  const auto frames = static_cast<std::size_t>(minutes * 60.0 * kRate);
  std::vector<std::int16_t> samples(frames * kChannels);
  for (std::size_t i = 0; i < frames; ++i) {
    const double t = static_cast<double>(i) / kRate;
    samples[2 * i] = static_cast<std::int16_t>(12000.0 * std::sin(2 * std::numbers::pi * 440.0 * t));
    samples[2 * i + 1] = static_cast<std::int16_t>(12000.0 * std::sin(2 * std::numbers::pi * 660.0 * t));
  }
  auto file = quorsel_core::media::wav(samples, kRate, kChannels);
  if (!file) {
    std::fprintf(stderr, "%s\n", file.error().message().c_str());
    return 1;
  }
  samples = {};

  // What play_in_app does before the stream starts: the file parsed, the frame count checked
  // against the stream limit, the buffer built. Best of three, so that the first run's page
  // faults for the fresh vectors do not decide the figure alone.
  double parse_best = 1e300, check_best = 1e300, buffer_best = 1e300;
  std::vector<float> buffer;
  for (int run = 0; run < 3; ++run) {
    auto start = MediaBenchClock::now();
    auto wav = quorsel_core::media::parse_wav(*file);
    parse_best = std::min(parse_best, media_bench_ms(start));
    if (!wav) {
      std::fprintf(stderr, "%s\n", wav.error().message().c_str());
      return 1;
    }
    start = MediaBenchClock::now();
    const auto out_frames = media_player::playback_frames(wav->samples.size(), wav->rate, wav->channels, device_rate,
                                                      kDeviceChannels,
                                                      quorsel_core::limits::application_limits().max_stream_bytes);
    check_best = std::min(check_best, media_bench_ms(start));
    if (!out_frames) {
      std::fprintf(stderr, "%s\n", out_frames.error().c_str());
      return 1;
    }
    buffer = {};
    start = MediaBenchClock::now();
    buffer = media_player::resample(wav->samples, wav->rate, wav->channels, device_rate, kDeviceChannels);
    buffer_best = std::min(buffer_best, media_bench_ms(start));
  }
  std::printf("play-buffer minutes=%.1f wav_mb=%.1f buffer_mb=%.1f parse_ms=%.1f check_ms=%.3f buffer_ms=%.1f "
              "total_ms=%.1f\n",
              minutes, static_cast<double>(file->size()) / 1048576.0,
              static_cast<double>(buffer.size() * sizeof(float)) / 1048576.0, parse_best, check_best, buffer_best,
              parse_best + check_best + buffer_best);
  file = {};

  // The output callback over the whole buffer, 10 ms of device samples per call.
  namespace audio = platform::audio;
  const std::size_t per_call = static_cast<std::size_t>(device_rate / 100) * kDeviceChannels;
  std::vector<unsigned char> device(per_call * sizeof(std::int32_t));
  for (audio::Format f : {audio::Format::F32, audio::Format::S16, audio::Format::S32, audio::Format::U16}) {
    std::atomic<std::uint64_t> position{0};
    std::vector<double> times;
    times.reserve(buffer.size() / per_call + 1);
    std::uint64_t check = 0;
    while (position.load() < buffer.size()) {
      const auto start = MediaBenchClock::now();
      audio::fill_output(buffer, position, f, device.data(), per_call);
      times.push_back(std::chrono::duration<double, std::micro>(MediaBenchClock::now() - start).count());
      check += device[per_call % device.size()];
    }
    double sum = 0;
    for (const double t : times) sum += t;
    std::printf("callback format=%s calls=%zu samples_per_call=%zu mean_us=%.2f p50_us=%.2f p99_us=%.2f max_us=%.2f "
                "(check %llu)\n",
                std::string(audio::format_name(f)).c_str(), times.size(), per_call,
                sum / static_cast<double>(std::max<std::size_t>(times.size(), 1)),
                media_bench_percentile(times, 0.5), media_bench_percentile(times, 0.99),
                media_bench_percentile(times, 1.0), static_cast<unsigned long long>(check));
  }
  return 0;
}

}  // namespace tirven::bench_media

namespace tirven::bench {

std::span<const Row> media_rows() {
  static constexpr Row kRows[] = {
      {"play-buffer", "[MINUTES [DEVICE_RATE]] (a 44.1 kHz stereo WAV's playback buffer, then 10 ms output callbacks)", 0,
       tirven::bench_media::cmd_play_buffer, 2},
  };
  return kRows;
}

}  // namespace tirven::bench
