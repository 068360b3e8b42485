#include "export/writers/languages.h"

#include <algorithm>
#include <array>
#include <string>

namespace quorsel_export {

namespace {

struct LcidEntry {
  std::string_view tag;  // lower case
  std::uint16_t lcid;
};

// A language alone stands for its most common region.
constexpr std::array kLcids = std::to_array<LcidEntry>({
    {"ar", 0x0401},    {"ar-ae", 0x3801}, {"ar-bh", 0x3C01}, {"ar-dz", 0x1401}, {"ar-eg", 0x0C01}, {"ar-iq", 0x0801},
    {"ar-jo", 0x2C01}, {"ar-kw", 0x3401}, {"ar-lb", 0x3001}, {"ar-ly", 0x1001}, {"ar-ma", 0x1801}, {"ar-om", 0x2001},
    {"ar-qa", 0x4001}, {"ar-sa", 0x0401}, {"ar-sy", 0x2801}, {"ar-tn", 0x1C01}, {"ar-ye", 0x2401}, {"bg", 0x0402},
    {"bn", 0x0445},    {"ca", 0x0403},    {"cs", 0x0405},    {"da", 0x0406},    {"de", 0x0407},    {"de-at", 0x0C07},
    {"de-ch", 0x0807}, {"de-de", 0x0407}, {"el", 0x0408},    {"en", 0x0409},    {"en-au", 0x0C09}, {"en-ca", 0x1009},
    {"en-gb", 0x0809}, {"en-ie", 0x1809}, {"en-in", 0x4009}, {"en-nz", 0x1409}, {"en-us", 0x0409}, {"en-za", 0x1C09},
    {"es", 0x0C0A},    {"es-ar", 0x2C0A}, {"es-es", 0x0C0A}, {"es-mx", 0x080A}, {"fa", 0x0429},    {"fa-ir", 0x0429},
    {"fi", 0x040B},    {"fr", 0x040C},    {"fr-be", 0x080C}, {"fr-ca", 0x0C0C}, {"fr-ch", 0x100C}, {"fr-fr", 0x040C},
    {"he", 0x040D},    {"he-il", 0x040D}, {"hi", 0x0439},    {"hi-in", 0x0439}, {"hu", 0x040E},    {"id", 0x0421},
    {"it", 0x0410},    {"it-ch", 0x0810}, {"it-it", 0x0410}, {"iw", 0x040D},    {"ja", 0x0411},    {"ja-jp", 0x0411},
    {"ko", 0x0412},    {"ko-kr", 0x0412}, {"mr", 0x044E},    {"mr-in", 0x044E}, {"nb", 0x0414},    {"nl", 0x0413},
    {"nl-be", 0x0813}, {"nl-nl", 0x0413}, {"no", 0x0414},    {"pl", 0x0415},    {"pt", 0x0416},    {"pt-br", 0x0416},
    {"pt-pt", 0x0816}, {"ro", 0x0418},    {"ru", 0x0419},    {"ru-ru", 0x0419}, {"sk", 0x041B},    {"sv", 0x041D},
    {"ta", 0x0449},    {"th", 0x041E},    {"tr", 0x041F},    {"uk", 0x0422},    {"ur", 0x0420},    {"vi", 0x042A},
    {"vi-vn", 0x042A}, {"yi", 0x043D},    {"zh", 0x0804},    {"zh-cn", 0x0804}, {"zh-hans", 0x0804}, {"zh-hant", 0x0404},
    {"zh-hk", 0x0C04}, {"zh-mo", 0x1404}, {"zh-sg", 0x1004}, {"zh-tw", 0x0404},
});

static_assert(std::ranges::is_sorted(kLcids, {}, &LcidEntry::tag));

std::optional<std::uint16_t> lcid_of(std::string_view tag) noexcept {
  const auto it = std::ranges::lower_bound(kLcids, tag, {}, &LcidEntry::tag);
  if (it == kLcids.end() || it->tag != tag) return std::nullopt;
  return it->lcid;
}

LanguageScript script_of(std::string_view language) noexcept {
  constexpr std::string_view kEastAsian[] = {"ja", "ko", "zh"};
  constexpr std::string_view kComplex[] = {"ar", "bn", "fa", "he", "hi", "iw", "mr", "ta", "th", "ur", "yi"};
  if (std::ranges::find(kEastAsian, language) != std::end(kEastAsian)) return LanguageScript::EastAsian;
  if (std::ranges::find(kComplex, language) != std::end(kComplex)) return LanguageScript::Complex;
  return LanguageScript::Western;
}

}  // namespace

std::optional<WindowsLanguage> windows_language(std::string_view tag) noexcept {
  // Only the first two subtags count, and sixteen characters hold them for every tag known.
  std::array<char, 16> buf{};
  std::size_t n = 0;
  for (const char c : tag) {
    if (n == buf.size()) break;
    buf[n++] = c == '_' ? '-' : (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
  }
  const std::string_view lower(buf.data(), n);
  const std::size_t dash = lower.find('-');
  const std::string_view language = lower.substr(0, dash);
  if (language.empty()) return std::nullopt;
  // Language and the next subtag (a region, or zh's script), then the language alone.
  std::optional<std::uint16_t> lcid;
  if (dash != std::string_view::npos) {
    const std::size_t end = lower.find('-', dash + 1);
    lcid = lcid_of(lower.substr(0, end));
  }
  if (!lcid) lcid = lcid_of(language);
  if (!lcid) return std::nullopt;
  return WindowsLanguage{*lcid, script_of(language)};
}

}  // namespace quorsel_export
