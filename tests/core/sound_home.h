#pragma once
// A home folder whose ~/.asoundrc makes ALSA's default PCM the file plugin over null: played
// samples land in out.raw, captured samples come from in.raw. HOME and ALSA's configuration
// are restored when it goes.

#include <cstdlib>
#include <cstring>
#include <iterator>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "platform/audio/audio.h"

namespace tirven::testing {

class SoundHome {
 public:
  explicit SoundHome(bool with_infile) {
    std::string pattern = (std::filesystem::temp_directory_path() / "tirven-sound-XXXXXX").string();
    if (char* made = ::mkdtemp(pattern.data())) dir_ = made;
    if (const char* old = std::getenv("HOME")) old_home_ = old;
    std::ofstream rc(dir_ / ".asoundrc");
    rc << "pcm.!default {\n  type file\n  slave.pcm \"null\"\n  file \"" << out().string() << "\"\n";
    if (with_infile) rc << "  infile \"" << in().string() << "\"\n";
    rc << "  format \"raw\"\n}\n";
    rc.close();
    ::setenv("HOME", dir_.c_str(), 1);
    ::unsetenv("QUORSEL_AUDIO_OUTPUT");
    ::unsetenv("QUORSEL_AUDIO_INPUT");
    platform::audio::reload_config();
  }
  SoundHome(const SoundHome&) = delete;
  SoundHome& operator=(const SoundHome&) = delete;
  ~SoundHome() {
    if (old_home_) ::setenv("HOME", old_home_->c_str(), 1);
    else ::unsetenv("HOME");
    platform::audio::reload_config();
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }
  std::filesystem::path out() const { return dir_ / "out.raw"; }
  std::filesystem::path in() const { return dir_ / "in.raw"; }
  template <class T>
  void write_in(const std::vector<T>& samples) const {
    std::ofstream f(in(), std::ios::binary);
    f.write(reinterpret_cast<const char*>(samples.data()), static_cast<std::streamsize>(samples.size() * sizeof(T)));
  }
  template <class T>
  std::vector<T> read_out() const {
    std::ifstream f(out(), std::ios::binary);
    std::vector<char> bytes{std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
    std::vector<T> v(bytes.size() / sizeof(T));
    std::memcpy(v.data(), bytes.data(), v.size() * sizeof(T));
    return v;
  }

 private:
  std::filesystem::path dir_;
  std::optional<std::string> old_home_;
};

}  // namespace tirven::testing
