#include "app/protect/policies/policies.h"

#include <map>
#include <mutex>
#include <set>
#include <utility>

#include "app/document/safety/diagnostics.h"

namespace tirven::protect::store {

namespace {

using quorsel_core::crypt::SecretBytes;

// Passwords the keeper would not take, kept for this run only.
std::mutex REMEMBERED_MUTEX;
std::map<std::pair<std::string, Role>, SecretBytes> REMEMBERED;

void remember(const std::string& id, Role role, const std::optional<SecretBytes>& password) {
  const std::lock_guard lock(REMEMBERED_MUTEX);
  if (password)
    REMEMBERED.insert_or_assign({id, role}, *password);
  else
    REMEMBERED.erase({id, role});
}

std::optional<SecretBytes> remembered(const std::string& id, Role role) {
  const std::lock_guard lock(REMEMBERED_MUTEX);
  const auto it = REMEMBERED.find({id, role});
  if (it == REMEMBERED.end()) return std::nullopt;
  return it->second;
}

std::optional<SecretBytes>& slot(PasswordMethod& m, Role role) {
  return role == Role::Open ? m.open_password : m.permissions_password;
}

constexpr Role kRoles[] = {Role::Open, Role::Permissions};

std::string keeper_refused(const std::string& reason) {
  return "The passwords could not be kept in the system's credential store: " + reason +
         ". They will be asked for when the policy is applied.";
}

}  // namespace

std::string_view role_name(Role role) { return role == Role::Open ? "open" : "permissions"; }

std::vector<Policy> policies(Keeper& keeper) {
  auto list = load<std::vector<Policy>>(kPoliciesFile);
  if (!list) return {};
  bool moved = false;
  for (Policy& policy : *list) {
    auto* m = std::get_if<PasswordMethod>(&policy.method);
    if (!m) continue;
    for (Role role : kRoles) {
      auto& password = slot(*m, role);
      if (password) {
        // Found in clear: it belongs in the keeper.
        if (keeper.put(policy.id, role, *password))
          moved = true;
        else
          remember(policy.id, role, password);
        continue;
      }
      auto kept = keeper.find(policy.id, role);
      if (kept && *kept)
        password = std::move(**kept);
      else
        password = remembered(policy.id, role);
    }
  }
  if (moved) {
    if (auto saved = save(kPoliciesFile, *list); !saved)
      diagnostics::record("app.error", "the policy passwords moved to the credential store, but " + saved.error());
  }
  return std::move(*list);
}

std::expected<void, std::string> save_policies(const std::vector<Policy>& list, Keeper& keeper) {
  std::optional<std::string> refusal;
  std::set<std::string> live;
  for (const Policy& policy : list) {
    live.insert(policy.id);
    const auto* m = std::get_if<PasswordMethod>(&policy.method);
    for (Role role : kRoles) {
      const std::optional<SecretBytes> none;
      const auto& password = m ? (role == Role::Open ? m->open_password : m->permissions_password) : none;
      auto done = password ? keeper.put(policy.id, role, *password) : keeper.remove(policy.id, role);
      remember(policy.id, role, done ? std::nullopt : password);
      if (!done && !refusal) refusal = done.error();
    }
  }
  if (auto ids = keeper.ids()) {
    for (const std::string& id : *ids) {
      if (live.contains(id)) continue;
      for (Role role : kRoles) {
        remember(id, role, std::nullopt);
        if (auto gone = keeper.remove(id, role); !gone && !refusal) refusal = gone.error();
      }
    }
  } else if (!refusal) {
    refusal = ids.error();
  }
  if (auto saved = save(kPoliciesFile, list); !saved) return saved;
  if (refusal) return std::unexpected(keeper_refused(*refusal));
  return {};
}

void forget_remembered_passwords() {
  const std::lock_guard lock(REMEMBERED_MUTEX);
  REMEMBERED.clear();
}

}  // namespace tirven::protect::store
