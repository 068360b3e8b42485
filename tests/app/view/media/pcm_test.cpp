#include "app/view/media/pcm.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <mutex>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "app/view/media/media_player.h"
#include "app/view/media/recorder.h"
#include "platform/audio/detached.h"
#include "core/media/media.h"
#include "pdf_fixture.h"
#include "sound_home.h"

namespace {

namespace media = quorsel_core::media;
namespace media_player = tirven::media_player;

TEST(PlaybackBuffer, ResamplesAndRemixes) {
  // 8 kHz mono on a 48 kHz stereo device: six output frames per input frame, both channels
  // equal, linear between neighbours.
  const std::vector<std::int16_t> mono{0, 16384, -16384};
  const auto up = media_player::resample(mono, 8000, 1, 48000, 2);
  ASSERT_EQ(up.size(), 3u * 6 * 2);
  for (std::size_t g = 0; g < 18; ++g) EXPECT_EQ(up[2 * g], up[2 * g + 1]) << g;
  EXPECT_FLOAT_EQ(up[0], 0.0f);
  EXPECT_FLOAT_EQ(up[2 * 3], 0.25f);       // halfway from 0 to 0.5
  EXPECT_FLOAT_EQ(up[2 * 6], 0.5f);        // the second input frame
  EXPECT_FLOAT_EQ(up[2 * 9], 0.0f);        // halfway from 0.5 to -0.5
  EXPECT_FLOAT_EQ(up[2 * 17], -0.5f);      // the last frame repeats itself
  // Three channels on a stereo device: the first two; two channels on four: the second repeats.
  const std::vector<std::int16_t> three{100, 200, 300, 400, 500, 600};
  const auto down = media_player::resample(three, 48000, 3, 48000, 2);
  const std::vector<float> want_down{100 / 32768.0f, 200 / 32768.0f, 400 / 32768.0f, 500 / 32768.0f};
  EXPECT_EQ(down, want_down);
  const std::vector<std::int16_t> two{-32768, 32767};
  const auto wide = media_player::resample(two, 44100, 2, 44100, 4);
  const std::vector<float> want_wide{-1.0f, 32767 / 32768.0f, 32767 / 32768.0f, 32767 / 32768.0f};
  EXPECT_EQ(wide, want_wide);
  // 44.1 kHz down to 22.05 kHz keeps every second frame; an empty list gives nothing.
  const std::vector<std::int16_t> ramp{0, 1, 2, 3, 4, 5};
  const std::vector<float> want_half{0, 2 / 32768.0f, 4 / 32768.0f};
  EXPECT_EQ(media_player::resample(ramp, 44100, 1, 22050, 1), want_half);
  EXPECT_TRUE(media_player::resample({}, 8000, 1, 48000, 2).empty());

  // Ratios that are not whole: every frame at input position rate × g / device rate,
  // interpolated between its neighbours, up and down, stereo kept apart.
  struct Ratio {
    std::uint32_t rate, device_rate;
  };
  for (const Ratio r : {Ratio{44100, 48000}, Ratio{48000, 44100}, Ratio{22050, 48000}, Ratio{96000, 7000}}) {
    std::vector<std::int16_t> stereo;
    for (int i = 0; i < 1000; ++i) {
      stereo.push_back(static_cast<std::int16_t>((i * 37) % 20000 - 10000));
      stereo.push_back(static_cast<std::int16_t>(-(i * 11) % 30000));
    }
    const auto out = media_player::resample(stereo, r.rate, 2, r.device_rate, 2);
    const std::uint64_t w = std::uint64_t{r.device_rate} * 1000 / r.rate;
    ASSERT_EQ(out.size(), w * 2) << r.rate;
    for (std::uint64_t g = 0; g < w; ++g) {
      const double p = static_cast<double>(r.rate) * static_cast<double>(g) / r.device_rate;
      const auto k = static_cast<std::size_t>(p);
      const std::size_t k2 = std::min<std::size_t>(k + 1, 999);
      const double f = p - static_cast<double>(k);
      for (std::size_t i = 0; i < 2; ++i) {
        const double s0 = stereo[2 * k + i] / 32768.0, s1 = stereo[2 * k2 + i] / 32768.0;
        ASSERT_NEAR(out[2 * g + i], s0 + (s1 - s0) * f, 1e-6) << r.rate << " -> " << r.device_rate << " frame " << g;
      }
    }
  }
}

TEST(PlaybackBuffer, RefusesRatesAndLengthsThatAskTooMuch) {
  struct Case {
    std::size_t samples;
    std::uint32_t rate;
    std::uint64_t max_bytes;
    std::string result;  // frames, or the refusal
  };
  const std::vector<Case> cases{
      {8000, 1, 1 << 30, "the sound's sample rate (1 Hz) is not supported"},
      {8000, 0, 1 << 30, "the sound's sample rate (0 Hz) is not supported"},
      {8000, 999, 1 << 30, "the sound's sample rate (999 Hz) is not supported"},
      {8000, 400000, 1 << 30, "the sound's sample rate (400000 Hz) is not supported"},
      {8000, 1000, 1 << 30, "384000"},
      {8000, 384000, 1 << 30, "1000"},
      // 48,000 stereo float frames are 384,000 bytes: at the limit, then one byte short.
      {48000, 48000, 384000, "48000"},
      {48000, 48000, 383999, "the sound is too long to play here"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.rate) + " Hz");
    const auto r = media_player::playback_frames(c.samples, c.rate, 1, 48000, 2, c.max_bytes);
    EXPECT_EQ(r ? std::to_string(*r) : r.error(), c.result);
  }
}

TEST(PlaybackBuffer, MixesARecordingToMono) {
  struct Case {
    std::vector<float> samples;
    std::uint16_t channels;
    std::vector<std::int16_t> mono;
  };
  const std::vector<Case> cases{
      {{0.5f, -0.5f, 0.5f, -0.5f}, 2, {0, 0}},
      {{0.5f, 0.5f, 0.5f}, 2, {16383, 8191}},  // the short last group is halved
      {{1.0f, 1.0f, -1.0f, -1.0f}, 2, {32767, -32767}},
      {{3.0f, -7.0f}, 1, {32767, -32767}},
      {{0.25f, 0.25f, 0.25f}, 3, {8191}},
      {{}, 2, {}},
  };
  for (const Case& c : cases) EXPECT_EQ(media_player::mix_to_mono(c.samples, c.channels), c.mono);
}

std::vector<std::uint8_t> wav_of(std::vector<std::int16_t> samples, std::uint32_t rate, std::uint16_t channels) {
  auto w = media::wav(samples, rate, channels);
  return w ? *w : std::vector<std::uint8_t>{};
}

TEST(PlayOnDevice, TheFileHoldsTheResampledSamples) {
  tirven::testing::SoundHome home(false);
  const std::vector<std::int16_t> samples{0, 8192, 16384, -16384, 32767, -32768, 100, -100};
  auto player = media_player::play_in_app(wav_of(samples, 8000, 1), "clip.wav");
  ASSERT_TRUE(player) << player.error();
  EXPECT_EQ(player->title, "clip.wav");
  const auto expected = media_player::resample(samples, 8000, 1, 48000, 2);
  EXPECT_EQ(player->progress->total, expected.size());
  for (int i = 0; i < 1000 && !player->finished(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_TRUE(player->finished());
  player->output.reset();
  const auto file = home.read_out<float>();
  ASSERT_GE(file.size(), expected.size());
  EXPECT_EQ(std::vector<float>(file.begin(), file.begin() + static_cast<std::ptrdiff_t>(expected.size())), expected);
  for (std::size_t i = expected.size(); i < file.size(); ++i) ASSERT_EQ(file[i], 0.0f) << i;
}

TEST(PlayOnDevice, HostileHeadersAreRefusedBeforeAnythingPlays) {
  tirven::testing::SoundHome home(false);
  const std::vector<std::int16_t> one_second(8000, 1000);
  struct Case {
    std::uint32_t rate;
    const char* limit_mb;
    std::string error;
  };
  const std::vector<Case> cases{
      {1, nullptr, "the sound's sample rate (1 Hz) is not supported"},
      {400000, nullptr, "the sound's sample rate (400000 Hz) is not supported"},
      // 8,000 frames at 1 kHz are 384,000 float frames of two channels at 48 kHz: 3 MB > 1 MB.
      {1000, "1", "the sound is too long to play here"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.rate);
    const quorsel_core::testing::ScopedEnv limit("QUORSEL_MAX_STREAM_MB", c.limit_mb);
    auto player = media_player::play_in_app(wav_of(one_second, c.rate, 1), "hostile.wav");
    ASSERT_FALSE(player);
    EXPECT_EQ(player.error(), c.error);
  }
  // Finding the device's configuration opens it (which makes the file), but nothing is played.
  EXPECT_TRUE(home.read_out<float>().empty());
}

// ---- the sound recorder

namespace audio = tirven::platform::audio;

// A recorder as "● Record" leaves it for a device of `rate` and `channels`, without a device.
media_player::Recorder set_up(std::uint32_t rate, std::uint16_t channels) {
  media_player::Recorder r;
  r.rate = rate;
  r.channels = channels;
  r.buffer->limit = static_cast<std::size_t>(std::uint64_t{rate} * channels * media_player::kMaxRecordSeconds);
  return r;
}

TEST(SoundRecorder, TakesMixToMonoAndStateDecidesPlayAndOk) {
  media_player::Recorder r;
  EXPECT_FALSE(media_player::usable(r)) << "nothing recorded or loaded";
  EXPECT_FALSE(r.take());
  EXPECT_EQ(r.seconds(), 0.0);

  r = set_up(8000, 2);
  const std::vector<float> frames{0.5f, -0.5f, 0.5f, -0.5f, 0.25f};
  media_player::Recorder::append(*r.buffer, frames.data(), frames.size(), audio::Format::F32);
  ASSERT_TRUE(media_player::usable(r));
  const auto take = r.take();
  ASSERT_TRUE(take);
  EXPECT_EQ(*take, (media::Wav{{0, 0, 4095}, 8000, 1}));
  EXPECT_DOUBLE_EQ(r.seconds(), 5.0 / 16000.0);
  // The take copies: the recorder keeps its samples.
  EXPECT_EQ(r.take(), take);

  // While an input runs, neither button is enabled.
  r.input = std::make_shared<audio::Stream>(audio::detached_stream());
  EXPECT_TRUE(r.recording());
  EXPECT_FALSE(media_player::usable(r));
  r.input.reset();
  EXPECT_TRUE(media_player::usable(r));
  r.rate = 0;
  EXPECT_FALSE(media_player::usable(r)) << "no rate, no take";
}

TEST(SoundRecorder, DeviceFormatsAreReadAsFloats) {
  struct Case {
    audio::Format format;
    std::vector<std::uint8_t> bytes;
    std::int16_t mono;
  };
  const std::vector<Case> cases{
      {audio::Format::S16, {0x00, 0x40}, 16383},        // 16384 / 32768 = 0.5
      {audio::Format::U16, {0x00, 0x40}, -16383},       // 16384 - 32768
      {audio::Format::S32, {0, 0, 0, 0xC0}, -16383},    // -2^30 / 2^31
      {audio::Format::F32, {0, 0, 0x80, 0x3E}, 8191},   // 0.25f
  };
  for (const Case& c : cases) {
    media_player::Recorder r = set_up(8000, 1);
    media_player::Recorder::append(*r.buffer, c.bytes.data(), 1, c.format);
    const auto take = r.take();
    ASSERT_TRUE(take);
    EXPECT_EQ(take->samples, std::vector<std::int16_t>{c.mono}) << audio::format_name(c.format);
  }
}

TEST(SoundRecorder, StopsAfterThirtyMinutes) {
  // 31 minutes of a 1 kHz mono device, delivered a second at a time.
  media_player::Recorder r = set_up(1000, 1);
  r.input = std::make_shared<audio::Stream>(audio::detached_stream());
  const std::vector<float> second(1000, 0.125f);
  for (int s = 0; s < 31 * 60; ++s) media_player::Recorder::append(*r.buffer, second.data(), second.size(), audio::Format::F32);
  EXPECT_TRUE(r.buffer->full);
  EXPECT_EQ(r.buffer->samples.size(), 30u * 60 * 1000);
  EXPECT_DOUBLE_EQ(r.seconds(), 1800.0);
  r.poll();
  EXPECT_FALSE(r.recording()) << "the next frame stops the recording";
}

TEST(SoundRecorder, AChosenWavFileStopsTheRecordingAndBecomesTheTake) {
  media_player::Recorder r = set_up(8000, 2);
  const std::vector<float> some{0.5f, 0.5f};
  media_player::Recorder::append(*r.buffer, some.data(), some.size(), audio::Format::F32);
  r.input = std::make_shared<audio::Stream>(audio::detached_stream());
  const std::vector<std::int16_t> file_samples{1, 2, 3, 4};
  const auto file = media::wav(file_samples, 22050, 2);
  ASSERT_TRUE(file);
  r.load(*file);
  EXPECT_FALSE(r.recording());
  EXPECT_EQ(r.take(), (media::Wav{file_samples, 22050, 2}));
  EXPECT_DOUBLE_EQ(r.seconds(), 4.0 / 44100.0);
  // A file that is no WAV leaves the take alone and says why.
  const std::vector<std::uint8_t> junk{'R', 'I', 'F', 'F'};
  r.load(junk);
  ASSERT_TRUE(r.error);
  EXPECT_NE(r.error->find("not a PCM WAV file"), std::string::npos) << *r.error;
  EXPECT_EQ(r.take(), (media::Wav{file_samples, 22050, 2}));
}

TEST(SoundRecorder, RecordsTheCaptureDeviceOrSaysThereIsNone) {
  {
    tirven::testing::SoundHome home(true);
    std::vector<float> infile(960);
    for (std::size_t i = 0; i < infile.size(); ++i) infile[i] = (i % 2 ? -0.25f : 0.75f) * static_cast<float>(i % 7) / 7.0f;
    home.write_in(infile);
    media_player::Recorder r;
    r.start();
    ASSERT_FALSE(r.error) << *r.error;
    ASSERT_TRUE(r.recording());
    EXPECT_EQ(r.rate, 48000u);
    EXPECT_EQ(r.channels, 2u);
    for (int i = 0; i < 1000; ++i) {
      {
        std::lock_guard lock(r.buffer->mutex);
        if (r.buffer->samples.size() >= infile.size()) break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    r.stop();
    const auto take = r.take();
    ASSERT_TRUE(take);
    const auto want = media_player::mix_to_mono(infile, 2);
    ASSERT_GE(take->samples.size(), want.size());
    EXPECT_EQ(std::vector<std::int16_t>(take->samples.begin(), take->samples.begin() + static_cast<std::ptrdiff_t>(want.size())), want);
    // After the file, the null device's silence.
    for (std::size_t i = want.size(); i < take->samples.size(); ++i) ASSERT_EQ(take->samples[i], 0) << i;
  }
  ::setenv("QUORSEL_AUDIO_INPUT", "tirven_no_such_input", 1);
  media_player::Recorder r;
  r.start();
  ::unsetenv("QUORSEL_AUDIO_INPUT");
  ASSERT_TRUE(r.error);
  EXPECT_EQ(*r.error, "no microphone is available");
  EXPECT_FALSE(r.recording());
}

}  // namespace
