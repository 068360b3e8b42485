#pragma once
// The word test of spell checking over hunspell: the filters a word passes before the
// dictionary is asked, and finding the dictionary of a language. No GUI.

#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace tirven::spell {

// One hunspell dictionary (an .aff and .dic pair).
class Dictionary {
 public:
  // None when either file is missing or hunspell cannot read them.
  static std::unique_ptr<Dictionary> open(const std::filesystem::path& aff, const std::filesystem::path& dic);
  ~Dictionary();
  Dictionary(const Dictionary&) = delete;
  Dictionary& operator=(const Dictionary&) = delete;
  bool known(const std::string& word) const;

 private:
  struct Handle;
  explicit Dictionary(Handle* handle) : handle_(handle) {}
  Handle* handle_;
};

// The folders searched for dictionaries, in order.
std::vector<std::filesystem::path> default_folders();
// "de_DE" from a locale name such as "de_DE.UTF-8@euro"; empty for "C", "POSIX" or nothing.
std::string language_of(std::string_view locale);
// The dictionary of `language` from the first folder that has it, else en_US; none when no
// folder has either.
std::unique_ptr<Dictionary> find_dictionary(const std::vector<std::filesystem::path>& folders, std::string_view language);

// Whether a word cut from the text at white space is reported: trimmed of non-alphanumerics
// at both ends; at least 3 bytes once lower-cased; no numeric characters; only letters and
// "'"; then unknown to the dictionary as written (after the trimming).
bool misspelled(const Dictionary& dict, std::string_view word);

// Lower-cased code point by code point; malformed bytes become U+FFFD.
std::string lower(std::string_view s);
// The pieces of the text between runs of Unicode white space.
std::vector<std::string_view> words_of(std::string_view text);

}  // namespace tirven::spell
