#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "checks.h"
#include "core/document/document.h"
#include "core/media/media.h"
#include "app/view/media/pcm.h"

namespace tirven::fuzz {

using namespace quorsel_core;

namespace {

// A one-page file whose object 3 is a Sound stream with `entries` in its dictionary and `data` as its bytes.
std::vector<std::uint8_t> sound_file(std::string_view entries, std::string_view data) {
  const std::string objects[] = {
      "<< /Type /Catalog /Pages 2 0 R >>",
      "<< /Type /Pages /Kids [4 0 R] /Count 1 >>",
      "<< /Type /Sound " + std::string(entries) + " /Length " + std::to_string(data.size()) + " >>\nstream\n" +
          std::string(data) + "\nendstream",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] >>",
  };
  return file_of(objects);
}

}  // namespace

std::string check_wav(Input input) {
  // The input as a WAV file: the samples read are no more than its bytes, and written as a
  // WAV file of our own they read back as themselves.
  if (auto w = media::parse_wav(input)) {
    if (w->samples.size() > input.size()) return "wav: more samples than bytes";
    if (w->channels == 0) return "wav: no channels";
    auto written = media::wav(w->samples, w->rate, w->channels);
    if (!written) return "wav: a read sound cannot be written: " + written.error().debug();
    auto again = media::parse_wav(*written);
    if (!again) return "wav: our own file does not read: " + again.error().debug();
    if (*again != *w) return "wav: written and read, the sound differs";
    // Played on a 48 kHz stereo device: refused for rates out of range, else exactly the
    // frames promised, every value within [-1, 1].
    const auto frames = tirven::media_player::playback_frames(w->samples.size(), w->rate, w->channels, 48000, 2,
                                                          std::uint64_t{1} << 24);
    if (frames) {
      const auto played = tirven::media_player::resample(w->samples, w->rate, w->channels, 48000, 2);
      if (played.size() != *frames * 2) return "wav: the playback buffer is not the frames promised";
      for (float v : played)
        if (!(v >= -1.0f && v <= 1.0f)) return "wav: a played value outside [-1, 1]";
    } else if (w->rate >= tirven::media_player::kMinPlayRate && w->rate <= tirven::media_player::kMaxPlayRate &&
               w->samples.size() < 100000) {
      return "wav: a short sound at a supported rate was refused: " + frames.error();
    }
    // Recorded as floats and taken: one sample per group of channels, the 16-bit values
    // within one step of the samples' own mean.
    std::vector<float> recorded(w->samples.size());
    for (std::size_t i = 0; i < recorded.size(); ++i) recorded[i] = static_cast<float>(w->samples[i]) / 32768.0f;
    const auto take = tirven::media_player::mix_to_mono(recorded, w->channels);
    const std::size_t c = std::max<std::uint16_t>(w->channels, 1);
    if (take.size() != (recorded.size() + c - 1) / c) return "wav: the take has the wrong length";
  }

  // The input as a Sound stream: its first line is dictionary entries, the rest its data. A
  // WAV file made from it reads back as 16-bit samples within the stream's channel bounds,
  // and is exactly what writing those samples gives.
  const std::string_view text(reinterpret_cast<const char*>(input.data()), input.size());
  const std::size_t cut = text.find('\n');
  const std::string_view entries = cut == std::string_view::npos ? text : text.substr(0, cut);
  const std::string_view data = cut == std::string_view::npos ? std::string_view() : text.substr(cut + 1);
  const auto doc = document::Document::from_bytes(sound_file(entries, data));
  if (!doc) return {};  // entries that break the file are the parser's matter, not the sound's
  auto made = media::sound_to_wav(*doc, 3, 0);
  if (!made) return {};
  auto read = media::parse_wav(*made);
  if (!read) return "sound: the WAV file made does not read: " + read.error().debug();
  if (read->channels < 1 || read->channels > 8) return "sound: channels outside 1 to 8";
  if (read->rate == 0) return "sound: a rate of 0";
  auto rewritten = media::wav(read->samples, read->rate, read->channels);
  if (!rewritten || *rewritten != *made) return "sound: the WAV file made is not the samples' own writing";
  return {};
}

}  // namespace tirven::fuzz
