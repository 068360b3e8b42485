// Policy passwords in a real Secret Service. These run under tests/tools/keyring-session.sh
// (a private session bus with gnome-keyring started for the run), which sets
// TIRVEN_TEST_KEYRING; elsewhere they skip, as the desktop's own keyring is never touched.

#include "app/protect/policies/secret_keeper.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "pdf_fixture.h"

namespace secret_keeper_test {

namespace store = tirven::protect::store;
using quorsel_core::crypt::SecretBytes;
using quorsel_core::testing::ScopedEnv;
using quorsel_core::testing::TempFile;

SecretBytes secret(std::string_view s) {
  return SecretBytes(std::span(reinterpret_cast<const std::uint8_t*>(s.data()), s.size()));
}
std::string plain(const std::optional<SecretBytes>& s) {
  return s ? std::string(reinterpret_cast<const char*>(s->data()), s->size()) : "(none)";
}

store::Policy policy(std::string name, std::string id, std::optional<std::string> open, std::optional<std::string> perms) {
  store::PasswordMethod m;
  m.require_open = open.has_value();
  if (open) m.open_password = secret(*open);
  m.restrict = perms.has_value();
  if (perms) m.permissions_password = secret(*perms);
  return {std::move(name), "", m, true, std::move(id)};
}

const store::PasswordMethod& password_method(const store::Policy& p) { return std::get<store::PasswordMethod>(p.method); }

// What `secret-tool lookup` finds in the store: another client of the same service.
std::string lookup(const std::string& id, const std::string& role) {
  return quorsel_core::testing::program_output({"secret-tool", "lookup", "policy", id, "role", role}).value_or("(none)");
}

class SecretService : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!std::getenv("TIRVEN_TEST_KEYRING")) GTEST_SKIP() << "needs the private keyring of tests/tools/keyring-session.sh";
    store::forget_remembered_passwords();
  }
  void TearDown() override { store::forget_remembered_passwords(); }
  std::string file() const {
    std::ifstream in(scratch.folder() / "security-policies.json", std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }
  TempFile scratch{"x"};
  ScopedEnv prefs{"QUORSEL_PREFS", scratch.path().string()};
};

TEST_F(SecretService, KeepsPasswordsByPolicyId) {
  const std::string a = "0123456789abcdef0123456789abcdef", b = "fedcba9876543210fedcba9876543210";
  std::vector<store::Policy> list{policy("Office", a, "s3cret", "0wner"), policy("Office", b, "\u043f\u0430\u0440\u043e\u043b\u044c", std::nullopt)};
  ASSERT_TRUE(store::save_policies(list).has_value());
  const std::string written = file();
  EXPECT_NE(written.find("\"open_password\": null"), std::string::npos) << written;
  EXPECT_EQ(written.find("s3cret"), std::string::npos);
  EXPECT_EQ(lookup(a, "open"), "s3cret");
  EXPECT_EQ(lookup(a, "permissions"), "0wner");
  EXPECT_EQ(lookup(b, "open"), "\u043f\u0430\u0440\u043e\u043b\u044c");
  EXPECT_EQ(lookup(b, "permissions"), "(none)");
  store::SecretServiceKeeper keeper;
  auto ids = keeper.ids();
  ASSERT_TRUE(ids.has_value()) << ids.error();
  EXPECT_EQ(std::set<std::string>(ids->begin(), ids->end()), (std::set<std::string>{a, b}));

  // A new run reads them back from the store; two policies named alike keep their own.
  auto back = store::policies();
  EXPECT_EQ(back, list);

  // A rename keeps them; a policy removed takes its entries along.
  back[0].name = "Renamed";
  back.pop_back();
  ASSERT_TRUE(store::save_policies(back).has_value());
  EXPECT_EQ(lookup(b, "open"), "(none)");
  const auto again = store::policies();
  ASSERT_EQ(again.size(), 1u);
  EXPECT_EQ(again[0].name, "Renamed");
  EXPECT_EQ(plain(password_method(again[0]).open_password), "s3cret");
  EXPECT_EQ(plain(password_method(again[0]).permissions_password), "0wner");
  ASSERT_TRUE(store::save_policies({}).has_value());
  EXPECT_EQ(lookup(a, "open"), "(none)");
}

TEST_F(SecretService, PlaintextInTheFileMovesAtLoad) {
  const std::string id = "00000000000000000000000000000c0c";
  {
    std::ofstream out(scratch.folder() / "security-policies.json", std::ios::binary);
    out << R"([{"name":"n","description":"","method":{"Password":{"require_open":true,"open_password":"Gr\u00fc\u00dfe",)"
           R"("restrict":true,"permissions_password":"0wner","perms":{}}},"encrypt_metadata":true,"id":")"
        << id << R"("}])";
  }
  const auto list = store::policies();
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(plain(password_method(list[0]).open_password), "Gr\u00fc\u00dfe");
  EXPECT_EQ(lookup(id, "open"), "Gr\u00fc\u00dfe");
  EXPECT_EQ(lookup(id, "permissions"), "0wner");
  const std::string now = file();
  EXPECT_EQ(now.find("0wner"), std::string::npos) << now;
  EXPECT_NE(now.find("\"permissions_password\": null"), std::string::npos) << now;
  store::forget_remembered_passwords();
  EXPECT_EQ(store::policies(), list);
  ASSERT_TRUE(store::save_policies({}).has_value());
}

// No session bus: the file is still written with null, and the answer says why the passwords
// were not kept. Runs everywhere (the bus address names nothing).
TEST(SecretServiceAbsent, FileWrittenAndTheMessage) {
  store::forget_remembered_passwords();
  TempFile scratch{"x"};
  ScopedEnv prefs{"QUORSEL_PREFS", scratch.path().string()};
  ScopedEnv bus{"DBUS_SESSION_BUS_ADDRESS", "unix:path=" + (scratch.folder() / "no-bus").string()};
  const std::vector<store::Policy> list{policy("Office", "11111111111111111111111111111111", "s3cret", "0wner")};
  const auto saved = store::save_policies(list);
  ASSERT_FALSE(saved.has_value());
  EXPECT_TRUE(saved.error().starts_with("The passwords could not be kept in the system's credential store: "))
      << saved.error();
  EXPECT_TRUE(saved.error().ends_with(". They will be asked for when the policy is applied.")) << saved.error();
  EXPECT_EQ(saved.error().find("s3cret"), std::string::npos);
  std::ifstream in(scratch.folder() / "security-policies.json", std::ios::binary);
  const std::string written{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  EXPECT_NE(written.find("\"open_password\": null"), std::string::npos) << written;
  EXPECT_EQ(written.find("0wner"), std::string::npos);
  // This run still has them.
  EXPECT_EQ(store::policies(), list);
  store::forget_remembered_passwords();
}

}  // namespace secret_keeper_test
