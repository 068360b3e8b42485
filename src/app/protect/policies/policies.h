#pragma once
// The policy list with its saved passwords: the passwords live in a keeper outside the settings
// file, keyed by the policy's id and the password's role, never by the name (two policies may
// share one and a rename changes it).

#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/protect/policies/policy.h"

namespace tirven::protect::store {

enum class Role { Open, Permissions };
std::string_view role_name(Role role);  // "open", "permissions"

// Where saved passwords are kept. An error is why the keeper cannot be used now.
class Keeper {
 public:
  virtual ~Keeper() = default;
  virtual std::expected<std::optional<quorsel_core::crypt::SecretBytes>, std::string> find(std::string_view id, Role role) = 0;
  virtual std::expected<void, std::string> put(std::string_view id, Role role, const quorsel_core::crypt::SecretBytes& password) = 0;
  virtual std::expected<void, std::string> remove(std::string_view id, Role role) = 0;
  // Every policy id that holds an entry.
  virtual std::expected<std::vector<std::string>, std::string> ids() = 0;
};

// The policies of security-policies.json with their saved passwords filled in from the keeper
// (or from this run's memory when the keeper could not take them). Passwords found in the file
// move to the keeper and the file is rewritten without them at once. Empty when the file is
// missing or unreadable.
std::vector<Policy> policies(Keeper& keeper);

// Hands the passwords to the keeper (an absent one removes its entry, as do ids no policy has
// any more) and writes the file with none in it. When the keeper fails the file is still
// written and the passwords are remembered for this run; the answer then says so.
std::expected<void, std::string> save_policies(const std::vector<Policy>& list, Keeper& keeper);

// Forgets the passwords remembered for this run.
void forget_remembered_passwords();

}  // namespace tirven::protect::store
