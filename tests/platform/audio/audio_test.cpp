#include "platform/audio/audio.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <limits>
#include <mutex>
#include <thread>
#include <vector>

#include "alloc_count.h"
#include "sound_home.h"

namespace {

namespace audio = tirven::platform::audio;
using audio::Format;

// Restores the two device names around a test.
struct DeviceNames {
  DeviceNames(const char* out, const char* in) {
    if (const char* o = std::getenv("QUORSEL_AUDIO_OUTPUT")) old_out = o;
    if (const char* i = std::getenv("QUORSEL_AUDIO_INPUT")) old_in = i;
    ::setenv("QUORSEL_AUDIO_OUTPUT", out, 1);
    ::setenv("QUORSEL_AUDIO_INPUT", in, 1);
  }
  ~DeviceNames() {
    if (old_out) ::setenv("QUORSEL_AUDIO_OUTPUT", old_out->c_str(), 1);
    else ::unsetenv("QUORSEL_AUDIO_OUTPUT");
    if (old_in) ::setenv("QUORSEL_AUDIO_INPUT", old_in->c_str(), 1);
    else ::unsetenv("QUORSEL_AUDIO_INPUT");
  }
  std::optional<std::string> old_out, old_in;
};

TEST(AudioSamples, ConversionsClampAndSaturate) {
  struct Case {
    Format format;
    float value;
    std::int64_t stored;
  };
  const std::vector<Case> cases{
      {Format::S16, 0.5f, 16384},       {Format::S16, 1.0f, 32767},        {Format::S16, -1.0f, -32768},
      {Format::S16, 3.0f, 32767},       {Format::S16, -3.0f, -32768},      {Format::U16, 0.0f, 32768},
      {Format::U16, 1.0f, 65535},       {Format::U16, -1.0f, 0},           {Format::U16, -0.5f, 16384},
      {Format::S32, 0.5f, 1073741824},  {Format::S32, 1.0f, 2147483647},   {Format::S32, -1.0f, -2147483648LL},
      {Format::S32, 7.0f, 2147483647},  {Format::S32, -7.0f, -2147483648LL},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(audio::format_name(c.format)) + " " + std::to_string(c.value));
    std::uint8_t raw[4] = {};
    audio::store_sample(c.value, c.format, raw, 0);
    std::int64_t got = 0;
    if (c.format == Format::S16) got = *reinterpret_cast<std::int16_t*>(raw);
    if (c.format == Format::U16) got = *reinterpret_cast<std::uint16_t*>(raw);
    if (c.format == Format::S32) got = *reinterpret_cast<std::int32_t*>(raw);
    EXPECT_EQ(got, c.stored);
  }
  float f = 0;
  audio::store_sample(-0.25f, Format::F32, &f, 0);
  EXPECT_EQ(f, -0.25f);
  // Read back: the inverse scaling of each format.
  const std::int16_t s16 = -16384;
  const std::uint16_t u16 = 49152;
  const std::int32_t s32 = 1 << 30;
  EXPECT_EQ(audio::load_sample(Format::S16, &s16, 0), -0.5f);
  EXPECT_EQ(audio::load_sample(Format::U16, &u16, 0), 0.5f);
  EXPECT_EQ(audio::load_sample(Format::S32, &s32, 0), 0.5f);
  EXPECT_EQ(audio::load_sample(Format::F32, &f, 0), -0.25f);
}

TEST(AudioSamples, OutputFillsSilencePastTheEndAndAllocatesNothing) {
  const std::vector<float> buffer{0.5f, -0.5f, 0.25f};
  for (Format format : {Format::S16, Format::S32, Format::U16, Format::F32}) {
    SCOPED_TRACE(std::string(audio::format_name(format)));
    std::atomic<std::uint64_t> position{1};
    std::uint8_t out[4 * 4] = {};
    {
      tirven::testing::AllocCount probe;
      audio::fill_output(buffer, position, format, out, 4);
      EXPECT_EQ(probe.count(), 0u);
    }
    EXPECT_EQ(position.load(), 5u);
    EXPECT_EQ(audio::load_sample(format, out, 0), -0.5f);
    EXPECT_EQ(audio::load_sample(format, out, 1), 0.25f);
    EXPECT_EQ(audio::load_sample(format, out, 2), 0.0f);  // silence, 32768 for unsigned
    EXPECT_EQ(audio::load_sample(format, out, 3), 0.0f);
  }
}

TEST(AudioDevices, WithoutADeviceEachDirectionSaysSo) {
  DeviceNames names("tirven_no_such_output", "tirven_no_such_input");
  const auto out = audio::output_config();
  ASSERT_FALSE(out);
  EXPECT_EQ(out.error(), "no audio output device is available");
  const auto in = audio::input_config();
  ASSERT_FALSE(in);
  EXPECT_EQ(in.error(), "no microphone is available");
  const auto started = audio::start_input(audio::Config{48000, 2, Format::F32}, [](const void*, std::size_t, Format) {});
  ASSERT_FALSE(started);
  EXPECT_EQ(started.error(), "no microphone is available");
}

TEST(AudioDevices, FilePluginPlaysAndCaptures) {
  tirven::testing::SoundHome home(true);
  std::vector<float> infile(4800);
  for (std::size_t i = 0; i < infile.size(); ++i) infile[i] = static_cast<float>(i % 100) / 100.0f - 0.5f;
  home.write_in(infile);

  const auto in_config = audio::input_config();
  ASSERT_TRUE(in_config) << in_config.error();
  EXPECT_EQ(*in_config, (audio::Config{48000, 2, Format::F32}));
  std::mutex m;
  std::vector<float> captured;
  {
    auto stream = audio::start_input(*in_config, [&](const void* data, std::size_t n, Format f) {
      std::lock_guard lock(m);
      for (std::size_t i = 0; i < n; ++i) captured.push_back(audio::load_sample(f, data, i));
    });
    ASSERT_TRUE(stream) << stream.error();
    // A hang bound: the file is read at once.
    for (int i = 0; i < 1000; ++i) {
      {
        std::lock_guard lock(m);
        if (captured.size() >= infile.size()) break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  }
  // The file's samples, then the silence of null once it ends.
  ASSERT_GE(captured.size(), infile.size());
  EXPECT_EQ(std::vector<float>(captured.begin(), captured.begin() + static_cast<std::ptrdiff_t>(infile.size())), infile);
  for (std::size_t i = infile.size(); i < captured.size(); ++i) ASSERT_EQ(captured[i], 0.0f) << i;

  const auto out_config = audio::output_config();
  ASSERT_TRUE(out_config) << out_config.error();
  const std::vector<float> played{0.125f, -0.125f, 0.5f, -0.5f, 1.0f, -1.0f};
  std::atomic<std::uint64_t> position{0};
  {
    auto stream = audio::start_output(*out_config, [&](void* data, std::size_t n, Format f) {
      audio::fill_output(played, position, f, data, n);
    });
    ASSERT_TRUE(stream) << stream.error();
    for (int i = 0; i < 1000 && position.load() < played.size(); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  const auto file = home.read_out<float>();
  ASSERT_GE(file.size(), played.size());
  EXPECT_EQ(std::vector<float>(file.begin(), file.begin() + static_cast<std::ptrdiff_t>(played.size())), played);
  for (std::size_t i = played.size(); i < file.size(); ++i) ASSERT_EQ(file[i], 0.0f) << i;
}

}  // namespace
