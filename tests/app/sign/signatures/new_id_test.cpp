// A new self-signed digital ID: when the form allows creating it, the names it proposes, and
// the files and preference entries a creation leaves.

#include "app/sign/signatures/new_id.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "sign_fixture.h"

namespace new_id_test {

namespace du = tirven::signing;
namespace fs = std::filesystem;
using quorsel_sign::testing::quoted;
using quorsel_sign::testing::sh;

fs::path new_id_scratch() {
  const fs::path dir = fs::temp_directory_path() / ("tirven-new-id-" + std::to_string(::getpid()));
  fs::remove_all(dir);
  fs::create_directories(dir);
  return dir;
}

du::NewIdForm form_of(std::string name, std::string password, std::string confirm) {
  du::NewIdForm f;
  f.name = std::move(name);
  f.password = std::move(password);
  f.confirm = std::move(confirm);
  return f;
}

TEST(NewId, TheFormAllowsCreatingOnlyWithANameAndAConfirmedPassword) {
  struct Case {
    const char* label;
    du::NewIdForm form;
    bool can_create;
    bool differ;
  };
  const Case cases[] = {
      {"all set", form_of("Test Signer One", "secret", "secret"), true, false},
      {"empty name", form_of("", "secret", "secret"), false, false},
      {"name of spaces", form_of("   ", "secret", "secret"), false, false},
      {"five characters", form_of("Ann", "short", "short"), false, false},
      {"six bytes of two letters", form_of("Ann", "\xC3\xA9\xC3\xA9\xC3\xA9", "\xC3\xA9\xC3\xA9\xC3\xA9"), true, false},
      {"no confirmation yet", form_of("Ann", "secret", ""), false, false},
      {"a different confirmation", form_of("Ann", "secret", "secreT"), false, true},
      {"confirmation with a trailing space", form_of("Ann", "secret", "secret "), false, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(du::can_create(c.form), c.can_create);
    EXPECT_EQ(du::passwords_differ(c.form), c.differ);
  }
}

TEST(NewId, ProposedNames) {
  EXPECT_EQ(du::proposed_id_name("  Test Signer One "), "Test_Signer_One.p12");
  EXPECT_EQ(du::proposed_id_name("A\tB"), "A\tB.p12");
  EXPECT_EQ(du::certificate_path("/ids/mine.p12"), fs::path("/ids/mine.cer"));
  EXPECT_EQ(du::certificate_path("/ids/mine"), fs::path("/ids/mine.cer"));
}

TEST(NewId, WipingKeepsTheNamesAndClearingEmptiesAll) {
  du::NewIdForm f = form_of("Ann", std::string(64, 'p'), std::string(64, 'p'));
  f.organization = "Org";
  f.email = "ann@example.org";
  du::wipe_passwords(f);
  EXPECT_TRUE(f.password.empty());
  EXPECT_TRUE(f.confirm.empty());
  EXPECT_EQ(f.name, "Ann");
  EXPECT_EQ(f.organization, "Org");
  EXPECT_EQ(f.email, "ann@example.org");
  f.password = "again!";
  du::clear_form(f);
  EXPECT_TRUE(f.name.empty() && f.organization.empty() && f.email.empty() && f.password.empty() &&
              f.confirm.empty());
}

TEST(NewId, CreationWritesAPrivateIdFileItsCertificateAndTrustsIt) {
  const fs::path dir = new_id_scratch();
  const fs::path settings = dir / "settings";
  du::NewIdForm f = form_of(" Test Signer One ", "pass word", "pass word");
  f.organization = "Tirven Tests";
  f.email = "one@example.org";
  auto made = du::make_id(f);
  ASSERT_TRUE(made.has_value()) << made.error();
  const auto info = made->id.info();
  EXPECT_EQ(info.name, "Test Signer One");
  EXPECT_EQ(info.organization, "Tirven Tests");
  EXPECT_EQ(info.email, "one@example.org");
  EXPECT_TRUE(info.self_signed);

  tirven::prefs::Prefs prefs;
  const fs::path p12 = dir / "mine.p12";
  const mode_t old_mask = ::umask(022);
  const auto cer = du::save_id(p12, *made, prefs, settings);
  const auto again = du::save_id(p12, *made, prefs, settings);
  ::umask(old_mask);
  ASSERT_TRUE(cer.has_value()) << cer.error();
  ASSERT_TRUE(again.has_value()) << again.error();
  EXPECT_EQ(*cer, dir / "mine.cer");

  EXPECT_EQ(fs::status(p12).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
  // The password is used exactly as typed, inner space included.
  EXPECT_EQ(sh("openssl pkcs12 -info -noout -passin " + quoted("pass:pass word") + " -in " + quoted(p12)).status, 0);
  EXPECT_NE(sh("openssl pkcs12 -info -noout -passin pass:password -in " + quoted(p12)).status, 0);
  const auto subject = sh("openssl x509 -inform DER -noout -subject -in " + quoted(*cer));
  EXPECT_EQ(subject.status, 0) << subject.output;
  EXPECT_NE(subject.output.find("Test Signer One"), std::string::npos) << subject.output;
  const auto reopened = quorsel_sign::DigitalId::from_pkcs12(quorsel_sign::testing::read_bytes(p12), "pass word");
  ASSERT_TRUE(reopened.has_value());
  EXPECT_EQ(reopened->certificate_der(), made->id.certificate_der());

  // Listed each time it was saved; trusted once, as a private copy in the settings folder.
  EXPECT_EQ(prefs.digital_ids, (std::vector<fs::path>{p12, p12}));
  ASSERT_EQ(prefs.trusted_certs.size(), 1u);
  EXPECT_EQ(prefs.trusted_certs[0].parent_path().parent_path(), settings);
  EXPECT_TRUE(fs::exists(prefs.trusted_certs[0]));
}

TEST(NewId, AFailedWriteReportsTheSystemErrorAloneAndListsNothing) {
  const fs::path dir = new_id_scratch();
  auto made = du::make_id(form_of("Ann", "secret", "secret"));
  ASSERT_TRUE(made.has_value()) << made.error();
  tirven::prefs::Prefs prefs;
  const auto failed = du::save_id(dir / "missing" / "ann.p12", *made, prefs, dir / "settings");
  ASSERT_FALSE(failed.has_value());
  EXPECT_EQ(failed.error(), "No such file or directory");
  EXPECT_TRUE(prefs.digital_ids.empty());
  EXPECT_TRUE(prefs.trusted_certs.empty());
}

}  // namespace new_id_test
