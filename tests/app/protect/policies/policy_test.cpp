#include "app/protect/policies/policy.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "app/protect/policies/store.h"
#include "cert_fixture.h"
#include "pdf_fixture.h"
#include "sign/certs/certs.h"

namespace fs = std::filesystem;

namespace policy_test {

namespace store = tirven::protect::store;
using quorsel_core::testing::ScopedEnv;
using quorsel_core::testing::TempFile;
using store::Perms;

Perms only(bool Perms::*on) {
  Perms p{false, false, false, false, false, false, false};
  if (on) p.*on = true;
  return p;
}

std::string text_of(const std::optional<quorsel_core::crypt::SecretBytes>& s) {
  if (!s) return "(none)";
  return {reinterpret_cast<const char*>(s->data()), s->size()};
}

quorsel_core::crypt::SecretBytes secret(std::string_view s) {
  return quorsel_core::crypt::SecretBytes(std::span(reinterpret_cast<const std::uint8_t*>(s.data()), s.size()));
}

TEST(SecurityPerms, PermissionValue) {
  struct Case {
    const char* what;
    Perms perms;
    std::int32_t p;
  };
  Perms printing = only(&Perms::print);
  printing.print_high = true;
  for (const Case& c : std::vector<Case>{{"none", only(nullptr), -3392},
                                         {"print", only(&Perms::print), -3388},
                                         {"print and high", printing, -1340},
                                         {"high alone", only(&Perms::print_high), -3392},
                                         {"modify", only(&Perms::modify), -3384},
                                         {"assemble", only(&Perms::assemble), -2368},
                                         {"copy", only(&Perms::copy), -3376},
                                         {"annotate", only(&Perms::annotate), -3104},
                                         {"fill_forms", only(&Perms::fill_forms), -3136},
                                         {"all", Perms{}, -4}})
    EXPECT_EQ(c.perms.bits(), c.p) << c.what;
}

TEST(SecurityPerms, Summary) {
  Perms all_but_high;
  all_but_high.print_high = false;
  Perms some = only(&Perms::print);
  some.annotate = some.copy = true;
  struct Case {
    Perms perms;
    const char* text;
  };
  for (const Case& c : std::vector<Case>{
           {Perms{}, "All actions allowed"},
           {all_but_high, "Open, print (low quality), change, assemble pages, comment, fill forms, copy"},
           {some, "Open, print (low quality), comment, copy"},
           {only(&Perms::print_high), "Open only"},
           {only(nullptr), "Open only"},
           {only(&Perms::fill_forms), "Open, fill forms"},
       })
    EXPECT_EQ(c.perms.summary(), c.text);
}

TEST(SecurityPolicies, Unhex) {
  struct Case {
    std::string_view text;
    std::optional<std::vector<std::uint8_t>> bytes;
  };
  for (const Case& c : std::vector<Case>{{"0aFF", std::vector<std::uint8_t>{0x0a, 0xff}},
                                         {"  0aFF\n", std::vector<std::uint8_t>{0x0a, 0xff}},
                                         {"", std::vector<std::uint8_t>{}},
                                         {"   ", std::vector<std::uint8_t>{}},
                                         {"0a1", std::nullopt},
                                         {"zz", std::nullopt},
                                         {"0a g0", std::nullopt},
                                         {"\xc3\xa9", std::nullopt}})
    EXPECT_EQ(store::unhex(c.text), c.bytes) << c.text;
  EXPECT_EQ(store::to_hex(std::vector<std::uint8_t>{0x00, 0x0a, 0xff}), "000aff");
}

const char* kId = "00112233445566778899aabbccddeeff";

TEST(SecurityPolicies, FileForm) {
  const std::string perms_all = R"({"print":true,"print_high":true,"modify":true,"assemble":true,"copy":true,"annotate":true,"fill_forms":true})";
  auto password_policy = [&](const std::string& method_body, const std::string& tail) {
    return R"([{"name":"n","description":"d","method":{"Password":)" + method_body + "}" + tail + "}]";
  };
  const std::string plain_method = R"({"require_open":true,"restrict":false,"perms":{}})";
  struct Case {
    const char* what;
    std::string text;
    bool readable;
  };
  for (const Case& c : std::vector<Case>{
           {"permissions {} and no passwords", password_policy(plain_method, R"(,"encrypt_metadata":true)"), true},
           {"no encrypt_metadata", password_policy(plain_method, ""), false},
           {"id given", password_policy(plain_method, R"(,"encrypt_metadata":true,"id":"x")"), true},
           {"method a string", R"([{"name":"n","description":"d","method":"Password","encrypt_metadata":true}])", false},
           {"method of two keys",
            R"([{"name":"n","description":"d","method":{"Password":)" + plain_method +
                R"(,"Certificate":{"recipients":[]}},"encrypt_metadata":true}])",
            false},
           {"other variant", R"([{"name":"n","description":"d","method":{"Smartcard":{}},"encrypt_metadata":true}])", false},
           {"password without perms", password_policy(R"({"require_open":true,"restrict":false})", R"(,"encrypt_metadata":true)"), false},
           {"password a number", password_policy(R"({"require_open":true,"open_password":3,"restrict":false,"perms":{}})",
                                                 R"(,"encrypt_metadata":true)"),
            false},
           {"perm not a bool", password_policy(R"({"require_open":true,"restrict":false,"perms":{"copy":1}})",
                                               R"(,"encrypt_metadata":true)"),
            false},
           {"certificate without recipients", R"([{"name":"n","description":"d","method":{"Certificate":{}},"encrypt_metadata":true}])", false},
           {"recipient without email",
            R"([{"name":"n","description":"d","method":{"Certificate":{"recipients":[{"name":"a","issuer":"i","certificate":"00","perms":{}}]}},"encrypt_metadata":false}])",
            false},
           {"recipient whole",
            R"([{"name":"n","description":"d","method":{"Certificate":{"recipients":[{"name":"a","email":"","issuer":"i","certificate":"00","perms":)" +
                perms_all + R"(}]}},"encrypt_metadata":false}])",
            true},
       }) {
    EXPECT_EQ(store::parse_policies(c.text).has_value(), c.readable) << c.what;
  }

  const auto read = store::parse_policies(password_policy(plain_method, R"(,"encrypt_metadata":true)"));
  ASSERT_TRUE(read.has_value());
  const auto& method = std::get<store::PasswordMethod>((*read)[0].method);
  EXPECT_EQ(method.perms, Perms{});
  EXPECT_FALSE(method.open_password.has_value());
  EXPECT_FALSE(method.permissions_password.has_value());
  // A policy without an id is given a fresh one of 32 hex digits.
  const std::string& id = (*read)[0].id;
  ASSERT_EQ(id.size(), 32u);
  EXPECT_EQ(id.find_first_not_of("0123456789abcdef"), std::string::npos) << id;
  const auto again = store::parse_policies(password_policy(plain_method, R"(,"encrypt_metadata":true)"));
  EXPECT_NE((*again)[0].id, id);
}

TEST(SecurityPolicies, WrittenWithoutPasswordsInClear) {
  store::PasswordMethod method;
  method.require_open = true;
  method.open_password = secret("s3cret");
  method.restrict = true;
  method.permissions_password = secret("0wner");
  method.perms = only(&Perms::print);
  const std::vector<store::Policy> list{{"Office", "for \"us\"", method, false, kId}};
  const std::string written = store::write_policies(list);
  const std::string want =
      "[\n"
      "  {\n"
      "    \"name\": \"Office\",\n"
      "    \"description\": \"for \\\"us\\\"\",\n"
      "    \"method\": {\n"
      "      \"Password\": {\n"
      "        \"require_open\": true,\n"
      "        \"open_password\": null,\n"
      "        \"restrict\": true,\n"
      "        \"permissions_password\": null,\n"
      "        \"perms\": {\n"
      "          \"print\": true,\n"
      "          \"print_high\": false,\n"
      "          \"modify\": false,\n"
      "          \"assemble\": false,\n"
      "          \"copy\": false,\n"
      "          \"annotate\": false,\n"
      "          \"fill_forms\": false\n"
      "        }\n"
      "      }\n"
      "    },\n"
      "    \"encrypt_metadata\": false,\n"
      "    \"id\": \"00112233445566778899aabbccddeeff\"\n"
      "  }\n"
      "]";
  EXPECT_EQ(written, want);

  // Read back: all but the passwords, which this file never holds.
  const auto back = store::parse_policies(written);
  ASSERT_TRUE(back.has_value());
  store::Policy expected = list[0];
  auto& m = std::get<store::PasswordMethod>(expected.method);
  m.open_password.reset();
  m.permissions_password.reset();
  EXPECT_EQ((*back)[0], expected);
}

TEST(SecurityPolicies, PasswordsInTheFileAreRead) {
  const std::string text =
      R"([{"name":"n","description":"","method":{"Password":{"require_open":true,"open_password":"пароль","restrict":true,)"
      R"("permissions_password":"Grüße","perms":{"copy":false}}},"encrypt_metadata":true,"id":"ab"}])";
  const auto read = store::parse_policies(text);
  ASSERT_TRUE(read.has_value());
  const auto& m = std::get<store::PasswordMethod>((*read)[0].method);
  EXPECT_EQ(text_of(m.open_password), "пароль");
  EXPECT_EQ(text_of(m.permissions_password), "Grüße");
  EXPECT_FALSE(m.perms.copy);
  EXPECT_TRUE(m.perms.print);
  EXPECT_EQ((*read)[0].id, "ab");
  const std::string rewritten = store::write_policies(*read);
  EXPECT_EQ(rewritten.find("пароль"), std::string::npos);
  EXPECT_EQ(rewritten.find("Grüße"), std::string::npos);
}

TEST(SecurityPolicies, ThroughTheStore) {
  TempFile scratch("x");
  const ScopedEnv prefs{"QUORSEL_PREFS", scratch.path().string()};
  EXPECT_FALSE(store::load<std::vector<store::Policy>>(store::kPoliciesFile).has_value());
  store::CertificateMethod method;
  method.recipients.push_back({"Ann", "", "CN=CA", "3082", only(&Perms::copy)});
  const std::vector<store::Policy> list{{"Certs", "", method, true, kId}};
  ASSERT_TRUE(store::save(store::kPoliciesFile, list).has_value());
  const auto back = store::load<std::vector<store::Policy>>(store::kPoliciesFile);
  ASSERT_TRUE(back.has_value());
  EXPECT_EQ(*back, list);
  std::ifstream in(scratch.folder() / "security-policies.json", std::ios::binary);
  const std::string file{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  EXPECT_NE(file.find("\"email\": \"\","), std::string::npos) << file;
}

TEST(SecurityPolicies, RecipientsNeedRsaKeys) {
  TempFile scratch("x");
  const fs::path der = scratch.folder() / "rsa.der";
  const std::string command = "openssl req -x509 -newkey rsa:2048 -nodes -keyout '" + (scratch.folder() / "k.pem").string() +
                              "' -subj '/CN=Ann Lee/emailAddress=ann@example.org' -days 2 -outform DER -out '" +
                              der.string() + "' >/dev/null 2>&1";
  ASSERT_EQ(std::system(command.c_str()), 0);
  std::ifstream in(der, std::ios::binary);
  const std::vector<std::uint8_t> rsa{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  const auto rsa_certs = quorsel_sign::certificates_from_der(rsa);
  ASSERT_EQ(rsa_certs.size(), 1u);
  const auto info = quorsel_sign::cert_info(rsa_certs[0]);
  const auto made = store::Recipient::from_info(info, only(&Perms::print));
  ASSERT_TRUE(made.has_value()) << made.error();
  EXPECT_EQ(made->name, "Ann Lee");
  EXPECT_EQ(made->email, "ann@example.org");
  EXPECT_EQ(made->issuer, info.issuer);
  EXPECT_EQ(store::unhex(made->certificate), rsa);
  EXPECT_EQ(made->perms, only(&Perms::print));

  // The fixture's certificates carry P-256 keys.
  const auto ec_certs = quorsel_sign::certificates_from_der(quorsel_sign::testing::make_cert("Bo Ek"));
  ASSERT_EQ(ec_certs.size(), 1u);
  const auto refused = store::Recipient::from_info(quorsel_sign::cert_info(ec_certs[0]), Perms{});
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error(), "Bo Ek: only certificates with RSA keys can receive encrypted documents.");
}

}  // namespace policy_test
