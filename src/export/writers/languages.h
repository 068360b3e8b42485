#pragma once
// Language tags (BCP 47, as PDF's /Lang gives them) as the Windows language identifiers that
// RTF's \lang words take, with the script class that picks which of them a run sets.

#include <cstdint>
#include <optional>
#include <string_view>

namespace quorsel_export {

// Word keeps three languages per run: one for Latin text, one for East Asian text and one for
// complex (right-to-left and Indic) text.
enum class LanguageScript : std::uint8_t { Western, EastAsian, Complex };

struct WindowsLanguage {
  std::uint16_t lcid = 0;
  LanguageScript script = LanguageScript::Western;
  friend bool operator==(const WindowsLanguage&, const WindowsLanguage&) = default;
};

// The identifier of the tag's language and region, else of its language alone ("de-LU" reads as
// German); none for a language the table does not know. Case and '_' for '-' do not matter.
std::optional<WindowsLanguage> windows_language(std::string_view tag) noexcept;

}  // namespace quorsel_export
