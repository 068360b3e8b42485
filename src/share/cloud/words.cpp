#include "share/cloud/words.h"

#include <utility>
#include <vector>

#include "share/util/util.h"

namespace quorsel_share::cloud {

std::optional<std::string> name_problem(std::string_view name) {
  bool bad = name == "." || name == "..";
  for (const char c : name) bad = bad || c == '/' || c == '\\' || static_cast<unsigned char>(c) < 0x20 || c == 0x7f;
  if (bad) return std::string(kBadNameMessage);
  return std::nullopt;
}

AccountWord::AccountWord(AccountWord&& other) noexcept
    : url(std::move(other.url)), user(std::move(other.user)), password(std::move(other.password)),
      insecure(other.insecure) {
  util::cleanse(other.password);
}

AccountWord& AccountWord::operator=(AccountWord&& other) noexcept {
  if (this != &other) {
    util::cleanse(password);
    url = std::move(other.url);
    user = std::move(other.user);
    password = std::move(other.password);
    insecure = other.insecure;
    util::cleanse(other.password);
  }
  return *this;
}

AccountWord::~AccountWord() { util::cleanse(password); }

std::expected<AccountWord, std::string> parse_account_word(std::string_view arg) {
  std::vector<std::string_view> parts;
  while (true) {
    const auto bar = arg.find('|');
    parts.push_back(arg.substr(0, bar));
    if (bar == std::string_view::npos) break;
    arg.remove_prefix(bar + 1);
  }
  if (parts.size() < 3 || parts.size() > 4)
    return std::unexpected(std::string("share:account takes URL|USER|PASSWORD and an optional |insecure"));
  if (parts.size() == 4 && parts[3] != "insecure")
    return std::unexpected(std::string("share:account: the fourth field can only be “insecure”"));
  if (parts[0].empty() || parts[1].empty()) return std::unexpected(std::string("share:account: no URL or user name"));
  AccountWord w;
  w.url = parts[0];
  w.user = parts[1];
  w.password = parts[2];
  w.insecure = parts.size() == 4;
  return w;
}

std::string redact_word(std::string_view word) {
  constexpr std::string_view kAccount = "account:";
  const auto at = word.find(kAccount);
  if (at == std::string_view::npos || (at != 0 && word.substr(0, at) != "share:")) return std::string(word);
  const std::string_view arg = word.substr(at + kAccount.size());
  const auto url_end = arg.find('|');
  if (url_end == std::string_view::npos) return std::string(word);
  const auto user_end = arg.find('|', url_end + 1);
  if (user_end == std::string_view::npos) return std::string(word);
  // Everything after the user name may be password (it can hold "|"), but the flag.
  std::string out = std::string(word.substr(0, at + kAccount.size() + user_end + 1)) + "[secret]";
  if (arg.substr(user_end + 1).find('|') != std::string_view::npos && arg.ends_with("|insecure")) out += "|insecure";
  return out;
}

}  // namespace quorsel_share::cloud
