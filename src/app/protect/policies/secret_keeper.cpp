#include "app/protect/policies/secret_keeper.h"

#include <algorithm>
#include <string>
#include <utility>

#include "platform/os/credentials.h"

namespace tirven::protect::store {

namespace {

namespace credentials = tirven::platform::os::credentials;

credentials::Attributes entry(std::string_view id, Role role) {
  return {{"policy", std::string(id)}, {"role", std::string(role_name(role))}};
}

}  // namespace

std::expected<std::optional<quorsel_core::crypt::SecretBytes>, std::string> SecretServiceKeeper::find(std::string_view id,
                                                                                                        Role role) {
  auto found = credentials::lookup(kPolicySchema, entry(id, role));
  if (!found) return std::unexpected(std::move(found).error());
  if (!*found) return std::optional<quorsel_core::crypt::SecretBytes>{};
  return std::optional<quorsel_core::crypt::SecretBytes>(quorsel_core::crypt::SecretBytes(std::move(**found)));
}

std::expected<void, std::string> SecretServiceKeeper::put(std::string_view id, Role role,
                                                          const quorsel_core::crypt::SecretBytes& password) {
  const std::string label = "Tirven security policy " + std::string(id) + " (" + std::string(role_name(role)) + ")";
  return credentials::store(kPolicySchema, entry(id, role), label, password.view());
}

std::expected<void, std::string> SecretServiceKeeper::remove(std::string_view id, Role role) {
  return credentials::remove(kPolicySchema, entry(id, role));
}

std::expected<std::vector<std::string>, std::string> SecretServiceKeeper::ids() {
  static const std::string kNames[] = {"policy", "role"};
  auto rows = credentials::search(kPolicySchema, {}, kNames);
  if (!rows) return std::unexpected(std::move(rows).error());
  std::vector<std::string> out;
  for (const auto& row : *rows)
    for (const auto& [name, value] : row)
      if (name == "policy" && std::find(out.begin(), out.end(), value) == out.end()) out.push_back(value);
  return out;
}

std::vector<Policy> policies() {
  SecretServiceKeeper keeper;
  return policies(keeper);
}

std::expected<void, std::string> save_policies(const std::vector<Policy>& list) {
  SecretServiceKeeper keeper;
  return save_policies(list, keeper);
}

}  // namespace tirven::protect::store
