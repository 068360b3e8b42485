#pragma once
// Spell checking of the active document's comment texts and text-field values with hunspell,
// and the "Check Spelling" window that lists the words it does not know. UI thread only.

#include <cstddef>
#include <filesystem>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace tirven::app {
class QuorselApp;
}  // namespace tirven::app
namespace tirven::tab {
class Tab;
}  // namespace tirven::tab

namespace tirven::spell {

inline constexpr std::string_view kNoDictionary =
    "No spelling dictionary was found (install hunspell-en-us), so spell checking is unavailable.";
inline constexpr std::string_view kNothingFound = "No misspelled words were found in comments and form fields.";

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

struct Finding {
  std::string word;   // as written, with its punctuation
  std::string place;  // "Sticky Note comment", "field “Name”"
  std::size_t page = 0;
  friend bool operator==(const Finding&, const Finding&) = default;
};

// Every reported word of the tab's comments (page order) and text fields (field order).
std::vector<Finding> check(const Dictionary& dict, tab::Tab& tab);

struct State {
  bool open = false;
  std::optional<std::vector<Finding>> results;
  std::set<std::string> ignored;  // lower-cased words as the findings write them
  std::vector<std::filesystem::path> folders = default_folders();
  std::string language;  // empty: the user's locale
  // Looked for once; an absent dictionary is remembered too.
  bool looked = false;
  std::unique_ptr<Dictionary> dict;
};

// edit.spell_check: opens the window.
void open(app::QuorselApp& app);
// Each frame: nothing unless open; checks when needed and draws the window.
void dialog(app::QuorselApp& app);

}  // namespace tirven::spell
