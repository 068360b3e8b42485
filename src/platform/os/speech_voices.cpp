#include <cctype>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/os/speech.h"

namespace tirven::platform::os {

namespace {

std::vector<std::string_view> voice_row_words(std::string_view line) {
  std::vector<std::string_view> words;
  std::size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && std::isspace(static_cast<unsigned char>(line[i]))) ++i;
    const std::size_t start = i;
    while (i < line.size() && !std::isspace(static_cast<unsigned char>(line[i]))) ++i;
    if (i > start) words.push_back(line.substr(start, i - start));
  }
  return words;
}

bool all_digits(std::string_view word) {
  if (word.empty()) return false;
  for (const char c : word)
    if (!std::isdigit(static_cast<unsigned char>(c))) return false;
  return true;
}

}  // namespace

std::vector<SpeechVoice> parse_speech_voices(std::string_view listing, bool with_mbrola) {
  std::vector<SpeechVoice> voices;
  while (!listing.empty()) {
    const auto end = listing.find('\n');
    const std::string_view line = listing.substr(0, end);
    listing = end == std::string_view::npos ? std::string_view() : listing.substr(end + 1);
    // Pty, Language, Age/Gender, VoiceName, File, then the other languages. Names never hold
    // spaces (the program writes underscores), so the columns are the words even where a
    // long value has pushed the next column to the right. The heading's first word is no
    // number.
    const auto words = voice_row_words(line);
    if (words.size() < 5 || !all_digits(words[0])) continue;
    const bool mbrola = words[4].starts_with("mb/");
    if (mbrola && !with_mbrola) continue;
    // "-v af" would choose the language's own voice, not the MBROLA one.
    const std::string_view code = mbrola ? words[4].substr(3) : words[1];
    // A bare "mb/" names no voice file, so there is no code to choose it by.
    if (code.empty()) continue;
    bool seen = false;
    for (const auto& v : voices) seen = seen || v.code == code;
    if (!seen) voices.push_back({std::string(code), std::string(words[3])});
  }
  return voices;
}

std::vector<SpeechVoice> parse_mbrola_voices(std::string_view listing,
                                             const std::function<bool(std::string_view)>& installed) {
  std::vector<SpeechVoice> voices = parse_speech_voices(listing, true);
  std::erase_if(voices, [&](const SpeechVoice& v) {
    const std::string_view code = v.code;
    return !code.starts_with("mb-") || code.size() == 3 || !installed(code.substr(3));
  });
  return voices;
}

bool mbrola_database(const std::filesystem::path& root, std::string_view name) {
  // A name is one plain path component, never a way out of the folder.
  if (name.empty() || name == "." || name == ".." || name.find('/') != std::string_view::npos) return false;
  std::error_code ec;
  for (const auto& candidate : {root / name / name, root / name, root / "voices" / name})
    if (std::filesystem::is_regular_file(candidate, ec)) return true;
  return false;
}

}  // namespace tirven::platform::os
