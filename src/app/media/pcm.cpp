#include "app/media/pcm.h"

#include <algorithm>
#include <cmath>

namespace tirven::media_ui {

std::expected<std::uint64_t, std::string> playback_frames(std::size_t samples, std::uint32_t rate,
                                                          std::uint16_t channels, std::uint32_t device_rate,
                                                          std::uint16_t device_channels, std::uint64_t max_bytes) {
  if (rate < kMinPlayRate || rate > kMaxPlayRate)
    return std::unexpected("the sound's sample rate (" + std::to_string(rate) + " Hz) is not supported");
  const std::uint64_t c = std::max<std::uint16_t>(channels, 1);
  const std::uint64_t frames = samples / c;
  // The rate bounds keep this product far from overflow: frames < 2^63 / 384000.
  const long double out = static_cast<long double>(device_rate) * static_cast<long double>(frames) / rate;
  const long double bytes = std::floor(out) * std::max<std::uint16_t>(device_channels, 1) * sizeof(float);
  if (bytes > static_cast<long double>(max_bytes)) return std::unexpected(std::string("the sound is too long to play here"));
  return static_cast<std::uint64_t>(device_rate) * frames / rate;
}

std::vector<float> resample(std::span<const std::int16_t> samples, std::uint32_t rate, std::uint16_t channels,
                            std::uint32_t device_rate, std::uint16_t device_channels) {
  const std::size_t c = std::max<std::uint16_t>(channels, 1);
  const std::size_t dc = std::max<std::uint16_t>(device_channels, 1);
  const std::uint64_t frames = samples.size() / c;
  const std::uint32_t in_rate = std::max<std::uint32_t>(rate, 1);
  if (device_rate == 0) return {};
  const std::uint64_t w = static_cast<std::uint64_t>(device_rate) * frames / in_rate;
  std::vector<float> out(static_cast<std::size_t>(w) * dc);
  const double step = static_cast<double>(in_rate) / static_cast<double>(device_rate);
  for (std::uint64_t g = 0; g < w; ++g) {
    const double p = static_cast<double>(g) * step;
    const std::uint64_t k = std::min<std::uint64_t>(static_cast<std::uint64_t>(p), frames - 1);
    const float f = static_cast<float>(p - static_cast<double>(k));
    const std::uint64_t k2 = std::min<std::uint64_t>(k + 1, frames - 1);
    float* row = out.data() + g * dc;
    for (std::size_t i = 0; i < dc; ++i) {
      const std::size_t j = std::min(i, c - 1);
      const float s0 = static_cast<float>(samples[static_cast<std::size_t>(k) * c + j]) / 32768.0f;
      const float s1 = static_cast<float>(samples[static_cast<std::size_t>(k2) * c + j]) / 32768.0f;
      row[i] = s0 + (s1 - s0) * f;
    }
  }
  return out;
}

std::vector<std::int16_t> mix_to_mono(std::span<const float> samples, std::uint16_t channels) {
  const std::size_t c = std::max<std::uint16_t>(channels, 1);
  std::vector<std::int16_t> out;
  out.reserve((samples.size() + c - 1) / c);
  for (std::size_t i = 0; i < samples.size(); i += c) {
    float sum = 0;
    for (std::size_t j = i; j < std::min(i + c, samples.size()); ++j) sum += samples[j];
    const float mean = sum / static_cast<float>(c);
    const float v = std::isnan(mean) ? 0.0f : std::clamp(mean, -1.0f, 1.0f);
    out.push_back(static_cast<std::int16_t>(v * 32767.0f));
  }
  return out;
}

}  // namespace tirven::media_ui
