#include <cctype>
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
    if (words[4].starts_with("mb/") && !with_mbrola) continue;
    const std::string_view code = words[1];
    bool seen = false;
    for (const auto& v : voices) seen = seen || v.code == code;
    if (!seen) voices.push_back({std::string(code), std::string(words[3])});
  }
  return voices;
}

}  // namespace tirven::platform::os
