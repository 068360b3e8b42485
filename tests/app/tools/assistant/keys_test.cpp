// The assistant's settings file and its key: moved out of the file, kept in the credential
// store only when asked, never written in clear.
#include "app/tools/assistant/keys.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <type_traits>

#include "pdf_fixture.h"

namespace ai_keys_test {

using quorsel_core::testing::ScopedEnv;
using quorsel_core::testing::TempFile;
namespace ai = tirven::assistant;

class FakeKeys final : public ai::KeyStore {
 public:
  std::expected<std::optional<std::string>, std::string> load() override {
    if (broken) return std::unexpected(std::string("no keyring"));
    return kept;
  }
  std::expected<void, std::string> save(std::string_view key) override {
    if (broken) return std::unexpected(std::string("no keyring"));
    kept = std::string(key);
    return {};
  }
  std::expected<void, std::string> remove() override {
    if (broken) return std::unexpected(std::string("no keyring"));
    kept.reset();
    return {};
  }
  std::optional<std::string> kept;
  bool broken = false;
};

class AiSettingsFile : public ::testing::Test {
 protected:
  std::string file() const {
    std::ifstream in(scratch.folder() / "ai-settings.json", std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }
  void write(const std::string& text) const {
    std::ofstream(scratch.folder() / "ai-settings.json", std::ios::binary) << text;
  }
  TempFile scratch{"x"};
  ScopedEnv prefs{"QUORSEL_PREFS", scratch.path().string()};
  FakeKeys keys;
};

const char* kLegacy = R"({"provider":{"Local":{"base_url":"http://localhost:11434","model":"llama3.1"}},"api_key":"sk-test-KEY-7"})";

TEST(AiSettingsFormat, ReadsMissingAsNullAndWritesTheKeyAsNull) {
  struct Case { const char* text; bool reads; bool provider; bool key; };
  const Case cases[] = {
      {R"({})", true, false, false},
      {R"({"provider":null,"api_key":null,"other":1})", true, false, false},
      {kLegacy, true, true, true},
      {R"({"provider":"Claude"})", false, false, false},
      {R"({"provider":null,"provider":null})", false, false, false},
      {R"({"api_key":3})", false, false, false},
  };
  for (const auto& c : cases) {
    auto v = tirven::json::parse(c.text);
    ASSERT_TRUE(v) << c.text;
    const auto s = ai::read_json(*v, std::type_identity<ai::Settings>{});
    ASSERT_EQ(s.has_value(), c.reads) << c.text;
    if (!s) continue;
    EXPECT_EQ(s->provider.has_value(), c.provider) << c.text;
    EXPECT_EQ(s->api_key.has_value(), c.key) << c.text;
    const std::string written = tirven::json::write_pretty(ai::to_json(*s));
    EXPECT_EQ(written.find("sk-test"), std::string::npos);
    EXPECT_TRUE(written.starts_with("{\n  \"provider\": ")) << written;
    EXPECT_NE(written.find("\"api_key\": null"), std::string::npos) << written;
  }
}

TEST_F(AiSettingsFile, NoFileMeansOffAndSetUpGivesClaudeDefaults) {
  ai::KeyState state;
  EXPECT_FALSE(ai::settings(state, keys).provider);
  ai::open_setup(state);
  ASSERT_TRUE(state.settings_dialog);
  EXPECT_EQ(state.settings_dialog->settings.provider, quorsel_ai::ProviderConfig::default_claude());
  EXPECT_EQ(state.settings_dialog->key, "");
  EXPECT_FALSE(state.settings_dialog->remember);
  EXPECT_FALSE(std::filesystem::exists(scratch.folder() / "ai-settings.json"));
}

TEST_F(AiSettingsFile, LegacyKeyMovesToTheStoreAndTheFileHoldsNull) {
  write(kLegacy);
  ai::KeyState state;
  const auto s = ai::settings(state, keys);
  ASSERT_TRUE(s.provider);
  EXPECT_EQ(keys.kept, "sk-test-KEY-7");
  EXPECT_EQ(file().find("sk-test"), std::string::npos) << file();
  EXPECT_NE(file().find("\"api_key\": null"), std::string::npos);
  EXPECT_NE(file().find("\"base_url\": \"http://localhost:11434\""), std::string::npos);
  EXPECT_EQ(ai::request_key(state), "sk-test-KEY-7");
  EXPECT_TRUE(state.notice.empty());
  // No copy of the old file is left beside it.
  for (const auto& entry : std::filesystem::directory_iterator(scratch.folder())) {
    std::ifstream in(entry.path(), std::ios::binary);
    const std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    EXPECT_EQ(text.find("sk-test"), std::string::npos) << entry.path();
  }
}

TEST_F(AiSettingsFile, KeyInAnUnreadableFileLeavesItAndNoCopyHoldsIt) {
  write(R"({"provider":"Claude","api_key":"sk-test-KEY-7","api_key":"sk-test-KEY-8"})");
  ai::KeyState state;
  EXPECT_FALSE(ai::settings(state, keys).provider);
  EXPECT_EQ(keys.kept, "sk-test-KEY-7");
  EXPECT_EQ(ai::request_key(state), "sk-test-KEY-7");
  std::size_t files = 0;
  for (const auto& entry : std::filesystem::directory_iterator(scratch.folder())) {
    std::ifstream in(entry.path(), std::ios::binary);
    const std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    EXPECT_EQ(text.find("sk-test"), std::string::npos) << entry.path() << text;
    ++files;
  }
  EXPECT_GE(files, 1u);
}

TEST_F(AiSettingsFile, LegacyKeyWithoutKeyringIsKeptForThisRunOnly) {
  write(kLegacy);
  keys.broken = true;
  ai::KeyState state;
  (void)ai::settings(state, keys);
  EXPECT_EQ(file().find("sk-test"), std::string::npos);
  EXPECT_EQ(ai::request_key(state), "sk-test-KEY-7");
  EXPECT_NE(state.notice.find("no keyring"), std::string::npos);
  EXPECT_NE(state.notice.find("enter it again"), std::string::npos);
  EXPECT_EQ(state.notice.find("sk-test"), std::string::npos);
  // After a restart the key is gone.
  ai::KeyState next;
  (void)ai::settings(next, keys);
  EXPECT_FALSE(ai::request_key(next));
}

TEST_F(AiSettingsFile, OkStoresDeletesOrKeepsInMemory) {
  ai::KeyState state;
  ai::open_setup(state);
  state.settings_dialog->key = "  sk-test-KEY-7 ";
  state.settings_dialog->remember = true;
  ai::apply_settings(state, keys);
  EXPECT_FALSE(state.settings_dialog);
  EXPECT_EQ(keys.kept, "sk-test-KEY-7");
  EXPECT_EQ(ai::request_key(state), "sk-test-KEY-7");
  EXPECT_EQ(file().find("sk-test"), std::string::npos);
  ASSERT_TRUE(ai::settings(state, keys).provider);

  // Reopened from the command: the remembered key and remember on.
  ai::open_settings(state, keys);
  EXPECT_EQ(state.settings_dialog->key, "sk-test-KEY-7");
  EXPECT_TRUE(state.settings_dialog->remember);

  // A blank key with remember on stores nothing and deletes the stored one.
  state.settings_dialog->key = "   ";
  ai::apply_settings(state, keys);
  EXPECT_FALSE(keys.kept);
  EXPECT_FALSE(state.entered_key);
  EXPECT_FALSE(ai::request_key(state));

  // A key without remember lives in memory only.
  ai::open_settings(state, keys);
  state.settings_dialog->key = "mem-key";
  state.settings_dialog->remember = false;
  ai::apply_settings(state, keys);
  EXPECT_FALSE(keys.kept);
  EXPECT_EQ(ai::request_key(state), "mem-key");
  ai::KeyState restarted;
  (void)ai::settings(restarted, keys);
  EXPECT_FALSE(ai::request_key(restarted));
  EXPECT_TRUE(restarted.settings->provider);
}

TEST_F(AiSettingsFile, RememberWithoutKeyringSaysSoAndKeepsTheKeyForTheRun) {
  keys.broken = true;
  ai::KeyState state;
  ai::open_setup(state);
  state.settings_dialog->key = "sk-test-KEY-7";
  state.settings_dialog->remember = true;
  ai::apply_settings(state, keys);
  EXPECT_EQ(state.notice, "The key could not be kept in the system's credential store: no keyring. It is used until Tirven quits.");
  EXPECT_EQ(ai::request_key(state), "sk-test-KEY-7");
}

TEST_F(AiSettingsFile, LocalServerReadsBackAfterOk) {
  ai::KeyState state;
  ai::open_settings(state, keys);
  state.settings_dialog->settings.provider = quorsel_ai::ProviderConfig{quorsel_ai::ProviderConfig::Local{"http://10.0.0.5:8080/", "qwen"}};
  ai::apply_settings(state, keys);
  ai::KeyState next;
  const auto s = ai::settings(next, keys);
  EXPECT_EQ(s.provider, (quorsel_ai::ProviderConfig{quorsel_ai::ProviderConfig::Local{"http://10.0.0.5:8080/", "qwen"}}));
}

// The real Secret Service on the private bus of tests/tools/keyring-session.sh.
class AiKeySecretService : public AiSettingsFile {
 protected:
  void SetUp() override {
    if (!std::getenv("TIRVEN_TEST_KEYRING")) GTEST_SKIP() << "needs the private keyring of tests/tools/keyring-session.sh";
  }
  static std::string lookup() {
    return quorsel_core::testing::program_output({"secret-tool", "lookup", "service", "anthropic"}).value_or("(none)");
  }
};

TEST_F(AiKeySecretService, RememberStoresAndBlankOkDeletes) {
  ai::SecretServiceKeyStore store;
  ai::KeyState state;
  ai::open_setup(state);
  state.settings_dialog->key = "sk-test-KEY-7";
  state.settings_dialog->remember = true;
  ai::apply_settings(state, store);
  EXPECT_TRUE(state.notice.empty()) << state.notice;
  EXPECT_EQ(lookup(), "sk-test-KEY-7");
  EXPECT_EQ(file().find("sk-test"), std::string::npos);
  ai::KeyState restarted;
  (void)ai::settings(restarted, store);
  EXPECT_EQ(ai::request_key(restarted), "sk-test-KEY-7");
  ai::open_settings(restarted, store);
  restarted.settings_dialog->key = "";
  ai::apply_settings(restarted, store);
  EXPECT_EQ(lookup(), "(none)");
}

TEST_F(AiKeySecretService, LegacyKeyMigrates) {
  write(kLegacy);
  ai::SecretServiceKeyStore store;
  ai::KeyState state;
  (void)ai::settings(state, store);
  EXPECT_EQ(lookup(), "sk-test-KEY-7");
  EXPECT_NE(file().find("\"api_key\": null"), std::string::npos);
  (void)store.remove();
}

}  // namespace ai_keys_test
