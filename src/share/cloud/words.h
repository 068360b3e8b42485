#pragma once
// Text the user or a script types for the cloud features: names of new files and folders in
// the cloud browser, and the automation word that adds an account with its password, which
// must never reach an echo, an error text or a log.

#include <expected>
#include <optional>
#include <string>
#include <string_view>

namespace quorsel_share::cloud {

inline constexpr std::string_view kBadNameMessage = "A name cannot contain “/” or be “..”.";

// Why a typed file or folder name cannot be used inside the chosen folder: it holds "/", "\"
// or a control character, or is "." or "..". Nothing for a usable (or still empty) name.
std::optional<std::string> name_problem(std::string_view name);

// "URL|USER|PASSWORD" with an optional "|insecure" (plain http allowed for a local server).
// The password is wiped when the value ends.
struct AccountWord {
  std::string url;
  std::string user;
  std::string password;
  bool insecure = false;

  AccountWord() = default;
  AccountWord(const AccountWord&) = delete;
  AccountWord& operator=(const AccountWord&) = delete;
  AccountWord(AccountWord&& other) noexcept;
  AccountWord& operator=(AccountWord&& other) noexcept;
  ~AccountWord();
};

// The error never repeats the argument.
std::expected<AccountWord, std::string> parse_account_word(std::string_view arg);

// A cloud automation word as it may be echoed or logged: the password of "account:…"
// becomes "[secret]"; other words are returned unchanged.
std::string redact_word(std::string_view word);

}  // namespace quorsel_share::cloud
