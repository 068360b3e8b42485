#pragma once
// The keeper of saved policy passwords in the desktop's credential store (the Secret Service):
// schema "org.tirven.SecurityPolicy", one entry per policy id and role, attributes `policy`
// and `role` ("open" or "permissions").

#include <string_view>

#include "app/protect/policies/policies.h"

namespace tirven::protect::store {

inline constexpr std::string_view kPolicySchema = "org.tirven.SecurityPolicy";

class SecretServiceKeeper final : public Keeper {
 public:
  std::expected<std::optional<quorsel_core::crypt::SecretBytes>, std::string> find(std::string_view id, Role role) override;
  std::expected<void, std::string> put(std::string_view id, Role role, const quorsel_core::crypt::SecretBytes& password) override;
  std::expected<void, std::string> remove(std::string_view id, Role role) override;
  std::expected<std::vector<std::string>, std::string> ids() override;
};

// The policies and their saving through the system's credential store.
std::vector<Policy> policies();
std::expected<void, std::string> save_policies(const std::vector<Policy>& list);

}  // namespace tirven::protect::store
