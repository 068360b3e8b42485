#include "app/view/media/pcm.h"

#include <algorithm>
#include <cmath>

#include "platform/os/memory_hint.h"

namespace tirven::media_player {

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
  std::vector<float> out;
  // Huge pages asked for before the first write: a ten-minute sound is some 200 MB, and its
  // page faults would otherwise cost more than the arithmetic.
  out.reserve(static_cast<std::size_t>(w) * dc);
  platform::os::prefer_huge_pages(out.data(), out.capacity() * sizeof(float));
  out.resize(static_cast<std::size_t>(w) * dc);
  // Frame g reads input position in_rate × g / device_rate, stepped in integers: k is that
  // position's whole part exactly and rem / device_rate its fraction, with no division per
  // frame.
  const std::uint64_t step_whole = in_rate / device_rate;
  const std::uint64_t step_rem = in_rate % device_rate;
  const double inv_rate = 1.0 / static_cast<double>(device_rate);
  // Dividing by 32768 is exact as a multiplication by its inverse, a power of two.
  constexpr float kScale = 1.0f / 32768.0f;
  const std::int16_t* data = samples.data();
  float* row = out.data();
  std::uint64_t k = 0, rem = 0;
  for (std::uint64_t g = 0; g < w; ++g, row += dc) {
    const float f = static_cast<float>(static_cast<double>(rem) * inv_rate);
    const std::uint64_t k2 = std::min<std::uint64_t>(k + 1, frames - 1);
    const std::int16_t* row0 = data + static_cast<std::size_t>(k) * c;
    const std::int16_t* row1 = data + static_cast<std::size_t>(k2) * c;
    for (std::size_t i = 0; i < dc; ++i) {
      const std::size_t j = std::min(i, c - 1);
      const float s0 = static_cast<float>(row0[j]) * kScale;
      const float s1 = static_cast<float>(row1[j]) * kScale;
      row[i] = s0 + (s1 - s0) * f;
    }
    k += step_whole;
    rem += step_rem;
    if (rem >= device_rate) {
      rem -= device_rate;
      ++k;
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

}  // namespace tirven::media_player
