#pragma once
// Spell checking of the active document's comment texts and text-field values with hunspell,
// and the "Check Spelling" window that lists the words it does not know. UI thread only.

#include <cstddef>

#include "app/comment/spelling/words.h"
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
