#pragma once
// Sample arithmetic between the application's 16-bit sound and the devices' float streams:
// the playback buffer (linear resampling and channel remix), the limits that keep a hostile
// sound from asking for more memory than exists, and a recording mixed down to mono.

#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <vector>

namespace tirven::media_player {

inline constexpr std::uint32_t kMinPlayRate = 1000;
inline constexpr std::uint32_t kMaxPlayRate = 384000;
// A recording ends after this long.
inline constexpr std::uint64_t kMaxRecordSeconds = 30 * 60;

// The number of output frames for `samples` at `rate` played at `device_rate`, or the refusal:
// "the sound's sample rate ({} Hz) is not supported" outside kMinPlayRate..kMaxPlayRate and
// "the sound is too long to play here" when the float buffer would pass `max_bytes`.
std::expected<std::uint64_t, std::string> playback_frames(std::size_t samples, std::uint32_t rate,
                                                          std::uint16_t channels, std::uint32_t device_rate,
                                                          std::uint16_t device_channels, std::uint64_t max_bytes);

// Interleaved floats in the device's layout and rate: frames linearly interpolated, extra
// device channels repeating the last input channel, surplus input channels dropped.
std::vector<float> resample(std::span<const std::int16_t> samples, std::uint32_t rate, std::uint16_t channels,
                            std::uint32_t device_rate, std::uint16_t device_channels);

// Groups of `channels` samples (the last may be shorter) averaged over `channels`, clamped
// and scaled to 16 bits, truncated toward zero.
std::vector<std::int16_t> mix_to_mono(std::span<const float> samples, std::uint16_t channels);

}  // namespace tirven::media_player
