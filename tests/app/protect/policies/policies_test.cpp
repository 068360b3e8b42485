#include "app/protect/policies/policies.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "pdf_fixture.h"

namespace policies_test {

namespace store = tirven::protect::store;
using quorsel_core::crypt::SecretBytes;
using quorsel_core::testing::ScopedEnv;
using quorsel_core::testing::TempFile;
using store::Role;

SecretBytes pw(std::string_view s) {
  return SecretBytes(std::span(reinterpret_cast<const std::uint8_t*>(s.data()), s.size()));
}
std::string text_of(const std::optional<SecretBytes>& s) {
  return s ? std::string(reinterpret_cast<const char*>(s->data()), s->size()) : "(none)";
}

// The credential store as a map; `refuse` makes it unusable as a locked or absent one is.
class MapKeeper : public store::Keeper {
 public:
  std::map<std::pair<std::string, Role>, std::string> entries;
  std::optional<std::string> refuse;

  std::expected<std::optional<SecretBytes>, std::string> find(std::string_view id, Role role) override {
    if (refuse) return std::unexpected(*refuse);
    const auto it = entries.find({std::string(id), role});
    if (it == entries.end()) return std::optional<SecretBytes>{};
    return std::optional<SecretBytes>(pw(it->second));
  }
  std::expected<void, std::string> put(std::string_view id, Role role, const SecretBytes& p) override {
    if (refuse) return std::unexpected(*refuse);
    entries[{std::string(id), role}] = text_of(p);
    return {};
  }
  std::expected<void, std::string> remove(std::string_view id, Role role) override {
    if (refuse) return std::unexpected(*refuse);
    entries.erase({std::string(id), role});
    return {};
  }
  std::expected<std::vector<std::string>, std::string> ids() override {
    if (refuse) return std::unexpected(*refuse);
    std::vector<std::string> out;
    for (const auto& [key, _] : entries) out.push_back(key.first);
    return out;
  }
};

store::Policy password_policy(std::string name, std::string id, std::optional<std::string> open,
                              std::optional<std::string> perms) {
  store::PasswordMethod m;
  m.require_open = open.has_value();
  if (open) m.open_password = pw(*open);
  m.restrict = perms.has_value();
  if (perms) m.permissions_password = pw(*perms);
  m.perms.copy = false;
  return {std::move(name), "", m, true, std::move(id)};
}

const store::PasswordMethod& method(const store::Policy& p) { return std::get<store::PasswordMethod>(p.method); }

class PolicyPasswords : public ::testing::Test {
 protected:
  void SetUp() override { store::forget_remembered_passwords(); }
  void TearDown() override { store::forget_remembered_passwords(); }
  std::string file() const {
    std::ifstream in(scratch.folder() / "security-policies.json", std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }
  TempFile scratch{"x"};
  ScopedEnv prefs{"QUORSEL_PREFS", scratch.path().string()};
  MapKeeper keeper;
};

TEST_F(PolicyPasswords, KeptByIdOutsideTheFile) {
  // Two policies of one name, each with its own passwords.
  std::vector<store::Policy> list{password_policy("Office", "aa", "s3cret", "0wner"),
                                  password_policy("Office", "bb", "пароль", std::nullopt)};
  ASSERT_TRUE(store::save_policies(list, keeper).has_value());
  const std::string written = file();
  for (const char* secret : {"s3cret", "0wner", "пароль"}) EXPECT_EQ(written.find(secret), std::string::npos) << secret;
  EXPECT_EQ(keeper.entries.size(), 3u);
  EXPECT_EQ((keeper.entries[{"aa", Role::Open}]), "s3cret");
  EXPECT_EQ((keeper.entries[{"aa", Role::Permissions}]), "0wner");
  EXPECT_EQ((keeper.entries[{"bb", Role::Open}]), "пароль");

  auto back = store::policies(keeper);
  ASSERT_EQ(back.size(), 2u);
  EXPECT_EQ(back, list);

  // A rename keeps the passwords; removing one password and one policy removes their entries.
  back[0].name = "Renamed";
  back[0].description = "d";
  std::get<store::PasswordMethod>(back[0].method).permissions_password.reset();
  back.pop_back();
  ASSERT_TRUE(store::save_policies(back, keeper).has_value());
  EXPECT_EQ(keeper.entries.size(), 1u);
  const auto again = store::policies(keeper);
  ASSERT_EQ(again.size(), 1u);
  EXPECT_EQ(again[0].name, "Renamed");
  EXPECT_EQ(text_of(method(again[0]).open_password), "s3cret");
  EXPECT_EQ(text_of(method(again[0]).permissions_password), "(none)");
}

TEST_F(PolicyPasswords, PasswordsInTheFileMoveAtLoad) {
  {
    std::ofstream out(scratch.folder() / "security-policies.json", std::ios::binary);
    out << R"([{"name":"n","description":"","method":{"Password":{"require_open":true,"open_password":"Grüße",)"
           R"("restrict":false,"perms":{}}},"encrypt_metadata":true,"id":"cc"}])";
  }
  const auto list = store::policies(keeper);
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(text_of(method(list[0]).open_password), "Grüße");
  EXPECT_EQ((keeper.entries[{"cc", Role::Open}]), "Grüße");
  const std::string now = file();
  EXPECT_EQ(now.find("Grüße"), std::string::npos) << now;
  EXPECT_NE(now.find("\"open_password\": null"), std::string::npos) << now;
  EXPECT_EQ(store::policies(keeper), list);
}

TEST_F(PolicyPasswords, WithoutAKeeperTheFileStillHoldsNone) {
  keeper.refuse = "no session bus";
  const std::vector<store::Policy> list{password_policy("Office", "dd", "s3cret", "0wner")};
  const auto saved = store::save_policies(list, keeper);
  ASSERT_FALSE(saved.has_value());
  EXPECT_EQ(saved.error(),
            "The passwords could not be kept in the system's credential store: no session bus. They will be asked for "
            "when the policy is applied.");
  const std::string written = file();
  EXPECT_EQ(written.find("s3cret"), std::string::npos);
  EXPECT_NE(written.find("\"permissions_password\": null"), std::string::npos);
  // This run still knows them; a new run does not.
  EXPECT_EQ(store::policies(keeper), list);
  store::forget_remembered_passwords();
  const auto fresh = store::policies(keeper);
  ASSERT_EQ(fresh.size(), 1u);
  EXPECT_FALSE(method(fresh[0]).open_password.has_value());
  EXPECT_FALSE(method(fresh[0]).permissions_password.has_value());
}

TEST_F(PolicyPasswords, AnUnreadableFileGivesNoPolicies) {
  {
    std::ofstream out(scratch.folder() / "security-policies.json", std::ios::binary);
    out << R"([{"name":"n","description":"","method":{"Certificate":{"recipients":[]}}}])";
  }
  EXPECT_TRUE(store::policies(keeper).empty());
}

}  // namespace policies_test
