#include "app/comment/spelling/words.h"

#include <hunspell/hunspell.h>
#include <utf8proc.h>

#include <cstdint>
#include <optional>
#include <system_error>

namespace tirven::spell {

namespace {

struct SpellCodePoint {
  std::int32_t cp = 0;
  std::size_t begin = 0;
  std::size_t end = 0;
};

// Malformed bytes read as U+FFFD one byte at a time, so a cut never splits a character.
std::vector<SpellCodePoint> spell_code_points(std::string_view s) {
  std::vector<SpellCodePoint> out;
  std::size_t i = 0;
  while (i < s.size()) {
    std::int32_t cp = 0;
    const auto n = utf8proc_iterate(reinterpret_cast<const utf8proc_uint8_t*>(s.data() + i),
                                    static_cast<utf8proc_ssize_t>(s.size() - i), &cp);
    const std::size_t len = n > 0 ? static_cast<std::size_t>(n) : 1;
    out.push_back({n > 0 ? cp : 0xFFFD, i, i + len});
    i += len;
  }
  return out;
}

bool spell_is_letter(std::int32_t cp) {
  const auto c = utf8proc_category(cp);
  return c >= UTF8PROC_CATEGORY_LU && c <= UTF8PROC_CATEGORY_LO;
}
bool spell_is_number(std::int32_t cp) {
  const auto c = utf8proc_category(cp);
  return c >= UTF8PROC_CATEGORY_ND && c <= UTF8PROC_CATEGORY_NO;
}
bool spell_is_space(std::int32_t cp) {
  if (cp == ' ' || (cp >= 0x09 && cp <= 0x0D) || cp == 0x85) return true;
  const auto c = utf8proc_category(cp);
  return c == UTF8PROC_CATEGORY_ZS || c == UTF8PROC_CATEGORY_ZL || c == UTF8PROC_CATEGORY_ZP;
}

bool spell_file_readable(const std::filesystem::path& p) {
  std::error_code ec;
  return std::filesystem::is_regular_file(p, ec);
}


}  // namespace

std::string lower(std::string_view s) {
  std::string out;
  for (const SpellCodePoint& c : spell_code_points(s)) {
    utf8proc_uint8_t buf[4];
    const auto n = utf8proc_encode_char(utf8proc_tolower(c.cp), buf);
    out.append(reinterpret_cast<const char*>(buf), static_cast<std::size_t>(n));
  }
  return out;
}

std::vector<std::string_view> words_of(std::string_view text) {
  std::vector<std::string_view> out;
  std::optional<std::size_t> start;
  for (const SpellCodePoint& c : spell_code_points(text)) {
    if (spell_is_space(c.cp)) {
      if (start) out.push_back(text.substr(*start, c.begin - *start));
      start.reset();
    } else if (!start) {
      start = c.begin;
    }
  }
  if (start) out.push_back(text.substr(*start));
  return out;
}


struct Dictionary::Handle {
  Hunhandle* h = nullptr;
};

std::unique_ptr<Dictionary> Dictionary::open(const std::filesystem::path& aff, const std::filesystem::path& dic) {
  if (!spell_file_readable(aff) || !spell_file_readable(dic)) return nullptr;
  Hunhandle* h = Hunspell_create(aff.c_str(), dic.c_str());
  if (h == nullptr) return nullptr;
  return std::unique_ptr<Dictionary>(new Dictionary(new Handle{h}));
}

Dictionary::~Dictionary() {
  Hunspell_destroy(handle_->h);
  delete handle_;
}

bool Dictionary::known(const std::string& word) const { return Hunspell_spell(handle_->h, word.c_str()) != 0; }

std::vector<std::filesystem::path> default_folders() { return {"/usr/share/hunspell"}; }

std::string language_of(std::string_view locale) {
  const std::size_t cut = locale.find_first_of(".@");
  std::string lang(locale.substr(0, cut));
  if (lang == "C" || lang == "POSIX") return {};
  return lang;
}

std::unique_ptr<Dictionary> find_dictionary(const std::vector<std::filesystem::path>& folders, std::string_view language) {
  std::vector<std::string> names;
  if (!language.empty()) names.emplace_back(language);
  if (language != "en_US") names.emplace_back("en_US");
  for (const std::string& name : names)
    for (const auto& folder : folders)
      if (auto d = Dictionary::open(folder / (name + ".aff"), folder / (name + ".dic"))) return d;
  return nullptr;
}

bool misspelled(const Dictionary& dict, std::string_view word) {
  const auto cps = spell_code_points(word);
  std::size_t first = 0, last = cps.size();
  const auto alnum = [](std::int32_t cp) { return spell_is_letter(cp) || spell_is_number(cp); };
  while (first < last && !alnum(cps[first].cp)) ++first;
  while (last > first && !alnum(cps[last - 1].cp)) --last;
  if (first == last) return false;
  const std::string_view trimmed = word.substr(cps[first].begin, cps[last - 1].end - cps[first].begin);
  if (lower(trimmed).size() < 3) return false;
  for (std::size_t i = first; i < last; ++i) {
    if (spell_is_number(cps[i].cp)) return false;
    if (!spell_is_letter(cps[i].cp) && cps[i].cp != '\'') return false;
  }
  return !dict.known(std::string(trimmed));
}

}  // namespace tirven::spell
