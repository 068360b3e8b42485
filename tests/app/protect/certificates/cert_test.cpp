// Certificate security in the application: protecting for recipients, the readable copy and
// its session, the save and checkpoint hooks, opening with a digital ID, the rewrite check.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "app/shell/commands/rows.h"
#include "app/document/tabs/app.h"
#include "app/document/safety/safety.h"
#include "app/document/tabs/tab.h"
#include "app/print/printing/print_extra.h"
#include "app/protect/certificates/cert.h"
#include "app/protect/certificates/cert_files.h"
#include "app/protect/policies/state.h"
#include "app/sign/fill_sign/fillsign.h"
#include "core/document/crypt.h"
#include "core/document/document.h"
#include "core/document/pubsec.h"
#include "core/document/security.h"
#include "core/recovery/recovery.h"
#include "fakes.h"
#include "pdf_fixture.h"
#include "sign/envelope/envelope.h"

namespace tirven {
namespace {

namespace fixture = quorsel_core::testing;
namespace pubsec = quorsel_core::pubsec;
namespace cert = protect::cert;
using quorsel_core::document::Document;

constexpr const char* kIdPassword = "id-pass";
constexpr const char* kPageText = "Recipients only";

// me, bob and ann (RSA-2048), ec (P-256), mixed.pem (an RSA then an EC certificate), made once.
struct Ids {
  std::filesystem::path dir;
  bool ok = false;
  std::filesystem::path p12(const std::string& who) const { return dir / (who + ".p12"); }
  std::filesystem::path pem(const std::string& who) const { return dir / (who + ".pem"); }
  std::filesystem::path key(const std::string& who) const { return dir / (who + ".key"); }
};

const Ids& ids() {
  static const Ids made = [] {
    Ids i;
    i.dir = std::filesystem::temp_directory_path() / ("tirven-cert-ids-" + std::to_string(::getpid()));
    std::filesystem::create_directories(i.dir);
    const std::string d = i.dir.string();
    const std::string script =
        "set -e; cd '" + d + "'; for who in me bob ann; do "
        "openssl req -x509 -newkey rsa:2048 -nodes -keyout $who.key -out $who.pem -days 30 "
        "-subj \"/CN=$who tester/emailAddress=$who@example.org\" 2>/dev/null; "
        "openssl pkcs12 -export -inkey $who.key -in $who.pem -passout pass:" + std::string(kIdPassword) +
        " -out $who.p12; done; "
        "openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -keyout ec.key -out ec.pem -days 30 "
        "-subj '/CN=ec tester' 2>/dev/null; "
        "openssl pkcs12 -export -inkey ec.key -in ec.pem -passout pass:" + std::string(kIdPassword) +
        " -out ec.p12; cat bob.pem ec.pem > mixed.pem";
    i.ok = fixture::run_program({"sh", "-c", script}) == 0;
    return i;
  }();
  return made;
}

struct Rig {
  fakes::AppHarness h;
  explicit Rig(std::vector<std::uint8_t> bytes = fixture::text_pages({kPageText, "two", "three"}).bytes(),
               std::optional<std::string> password = {}) {
    auto doc = Document::from_bytes(std::move(bytes), std::move(password));
    EXPECT_TRUE(doc.has_value());
    h.app.tabs.emplace_back(std::move(*doc), h.app.prefs);
    h.app.active = 0;
  }
  app::QuorselApp& app() { return h.app; }
  tab::Tab& tab() { return *h.app.active_tab(); }
  std::string status() { return h.app.status.text.value_or(""); }
};

// me with every permission, bob allowed only to print.
std::vector<protect::store::Recipient> me_and_bob() {
  cert::RecipientsEdit edit;
  edit.own_path = ids().p12("me");
  edit.own_password.text = kIdPassword;
  EXPECT_EQ(edit.add_own(), std::nullopt);
  EXPECT_EQ(edit.add_file(ids().pem("bob")), std::size_t{1});
  EXPECT_EQ(edit.recipients.size(), 2u);
  protect::store::Perms print_only{};
  print_only.print_high = print_only.modify = print_only.assemble = print_only.copy = print_only.annotate =
      print_only.fill_forms = false;
  edit.recipients[1].perms = print_only;
  return edit.recipients;
}

std::vector<std::uint8_t> to_vec(const quorsel_core::document::SharedBytes& b) { return b->to_vector(); }

std::uint32_t p_of(const std::vector<std::uint8_t>& content) {
  const std::size_t n = content.size();
  return (std::uint32_t(content[n - 4]) << 24) | (std::uint32_t(content[n - 3]) << 16) |
         (std::uint32_t(content[n - 2]) << 8) | std::uint32_t(content[n - 1]);
}

// Opens the protected file with an ID through the prompt; the tab it makes is the active one.
bool open_as(app::QuorselApp& app, const std::filesystem::path& file, const std::string& who,
             std::string password = kIdPassword) {
  app.open_path(file);
  auto& prompt = protect::state(app).open_prompt;
  if (!prompt) return false;
  prompt->id_path = ids().p12(who);
  prompt->password.text = std::move(password);
  if (!cert::open_with_id(app, *prompt)) return false;
  prompt.reset();
  return true;
}

// The Protect button of the certificate dialog pressed for me and bob, me as the owner.
::testing::AssertionResult protect_for_me_and_bob(Rig& rig) {
  cert::CertDialog dialog;
  dialog.edit.recipients = me_and_bob();
  dialog.edit.own = {dialog.edit.recipients[0].certificate};
  if (cert::press_protect(rig.app(), dialog)) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << dialog.error.value_or("");
}

TEST(CertSecurity, ProtectForTwoGroupsSavesEnvelopesEachRecipientOpensWithItsPermissions) {
  ASSERT_TRUE(ids().ok);
  Rig rig;
  const auto original = to_vec(rig.tab().bytes());
  const auto recipients = me_and_bob();
  cert::CertDialog dialog;
  dialog.edit.recipients = recipients;
  dialog.edit.own = {recipients[0].certificate};
  ASSERT_TRUE(cert::press_protect(rig.app(), dialog)) << dialog.error.value_or("");
  EXPECT_EQ(rig.status(), "Certificate security applied for 2 recipient(s). Save the document to keep the change.");
  ASSERT_TRUE(rig.tab().modified);
  auto session = cert::session_of(*rig.tab().doc);
  ASSERT_TRUE(session);
  EXPECT_EQ(session->permissions, 0xFFFFFFFFu);
  ASSERT_EQ(session->password.size(), 48u);
  ASSERT_EQ(session->info.recipients.size(), 2u);

  // The readable copy is standard R6 under the session password.
  fixture::TempFile readable("readable.pdf");
  readable.write(to_vec(rig.tab().bytes()));
  EXPECT_EQ(fixture::run_program({"qpdf", "--password=" + session->password, "--check", readable.path().string()}), 0);
  fixture::TempFile plain("plain.pdf"), decrypted("decrypted.pdf");
  plain.write(original);
  ASSERT_EQ(fixture::run_program({"qpdf", "--password=" + session->password, "--decrypt", readable.path().string(),
                                  decrypted.path().string()}),
            0);
  EXPECT_EQ(fixture::program_output({"pdftotext", "-q", decrypted.path().string(), "-"}),
            fixture::program_output({"pdftotext", "-q", plain.path().string(), "-"}));

  // Saving writes certificate security with the same envelopes, in order.
  fixture::TempFile saved("saved.pdf");
  auto written = rig.tab().save_checked(saved.path(), false);
  ASSERT_TRUE(written) << written.error().message();
  const auto on_disk = saved.read();
  auto disk_info = pubsec::info(on_disk);
  ASSERT_TRUE(disk_info);
  EXPECT_EQ(disk_info->recipients, session->info.recipients);
  EXPECT_FALSE(rig.tab().modified);
  // The tab holds a new readable copy under the same session.
  auto after = cert::session_of(*rig.tab().doc);
  ASSERT_TRUE(after);
  EXPECT_EQ(after->password, session->password);
  // It is the saved file with the standard update after it.
  const auto kept = to_vec(rig.tab().bytes());
  ASSERT_GT(kept.size(), on_disk.size());
  EXPECT_TRUE(std::equal(on_disk.begin(), on_disk.end(), kept.begin()));

  // Each envelope opens with openssl to the seed and its group's P.
  const std::uint32_t expected_p[] = {static_cast<std::uint32_t>(recipients[0].perms.bits()),
                                      static_cast<std::uint32_t>(recipients[1].perms.bits())};
  EXPECT_EQ(expected_p[0], 0xFFFFFFFCu);
  const char* who[] = {"me", "bob"};
  for (int i = 0; i < 2; ++i) {
    fixture::TempFile env("env.der");
    env.write(disk_info->recipients[static_cast<std::size_t>(i)]);
    auto content = fixture::program_output({"openssl", "cms", "-decrypt", "-inform", "DER", "-in",
                                            env.path().string(), "-recip", ids().pem(who[i]).string(), "-inkey",
                                            ids().key(who[i]).string(), "-binary"});
    ASSERT_TRUE(content) << who[i];
    const std::vector<std::uint8_t> bytes(content->begin(), content->end());
    ASSERT_EQ(bytes.size(), 24u) << who[i];
    EXPECT_EQ(p_of(bytes), expected_p[i]) << who[i];
  }

  // Reopened with each ID, the tab carries its group's permissions.
  for (int i = 0; i < 2; ++i) {
    Rig other;
    ASSERT_TRUE(open_as(other.app(), saved.path(), who[i])) << who[i];
    EXPECT_EQ(other.status(), "Opened with your digital ID. Saving keeps the certificate security.");
    const auto perms = quorsel_core::document::permissions(*other.tab().doc);
    EXPECT_EQ(perms.modify, i == 0) << who[i];
    EXPECT_TRUE(perms.print) << who[i];
    EXPECT_EQ(other.tab().doc->page_count(), 3u);
    EXPECT_EQ(other.tab().path, saved.path());
    ASSERT_EQ(other.app().prefs.digital_ids.size(), 1u);
    EXPECT_EQ(other.app().prefs.digital_ids[0], ids().p12(who[i]));
  }
}

// Equal permissions share an envelope; a password-protected document that allows every change
// ends up with certificate security only.
TEST(CertSecurity, RecipientsWithEqualPermissionsShareOneEnvelope) {
  ASSERT_TRUE(ids().ok);
  if (!fixture::have_program("qpdf")) GTEST_SKIP() << "qpdf";
  fixture::TempFile plain("plain.pdf"), locked("locked.pdf");
  plain.write(fixture::text_pages({kPageText}).bytes());
  ASSERT_EQ(fixture::run_program({"qpdf", "--encrypt", "u", "o", "256", "--", plain.path().string(),
                                  locked.path().string()}),
            0);
  Rig rig(locked.read(), std::string("u"));
  ASSERT_TRUE(quorsel_core::document::security(*rig.tab().doc).encrypted);
  auto recipients = me_and_bob();
  cert::RecipientsEdit edit;
  ASSERT_TRUE(edit.add_file(ids().pem("ann")));
  recipients.push_back(edit.recipients[0]);  // every permission, like me
  ASSERT_EQ(cert::protect_with(rig.app(), recipients, true), std::nullopt);
  fixture::TempFile saved("three.pdf");
  ASSERT_TRUE(rig.tab().save_checked(saved.path(), false));
  const auto bytes = saved.read();
  auto info = pubsec::info(bytes);
  ASSERT_TRUE(info);
  ASSERT_EQ(info->recipients.size(), 2u);
  EXPECT_EQ(std::string(bytes.begin(), bytes.end()).find("/Standard"), std::string::npos);
  // The first envelope is for me and ann, the second for bob alone.
  const struct {
    const char* who;
    std::size_t envelope;
    bool opens;
  } rows[] = {{"me", 0, true}, {"ann", 0, true}, {"bob", 0, false}, {"bob", 1, true}, {"ann", 1, false}};
  for (const auto& r : rows) {
    fixture::TempFile env("env.der"), plain_out("content.bin");
    env.write(info->recipients[r.envelope]);
    const int status = fixture::run_program({"openssl", "cms", "-decrypt", "-inform", "DER", "-in", env.path().string(),
                                             "-recip", ids().pem(r.who).string(), "-inkey", ids().key(r.who).string(),
                                             "-out", plain_out.path().string()});
    EXPECT_EQ(status == 0, r.opens) << r.who << " " << r.envelope;
  }
}

// Send by E-mail attaches what the protecting save writes: the recipient opens it with an ID.
TEST(CertSecurity, TheMailedCopyIsTheProtectedFile) {
  ASSERT_TRUE(ids().ok);
  Rig rig;
  ASSERT_TRUE(protect_for_me_and_bob(rig));
  fixture::TempFile root("unused");
  auto copy = print_extra::write_mail_copy(rig.tab(), root.folder());
  ASSERT_TRUE(copy) << copy.error();
  const auto mailed = fixture::read_file(copy->file);
  EXPECT_NE(mailed, to_vec(rig.tab().bytes()));  // never the readable copy
  auto info = pubsec::info(mailed);
  ASSERT_TRUE(info);
  EXPECT_EQ(info->recipients, cert::session_of(*rig.tab().doc)->info.recipients);
  Rig bob;
  ASSERT_TRUE(open_as(bob.app(), copy->file, "bob"));
  EXPECT_EQ(bob.tab().doc->page_count(), 3u);
  EXPECT_EQ(bob.status(), "Opened with your digital ID. Saving keeps the certificate security.");
}

// Putting certificate security back on is a whole rewrite: a save with a placed signature
// does it once, after the signature joined its page, never before the scan for signatures;
// the save's job does both, and the window's thread takes the drawn document in.
TEST(CertSecurity, ASaveWithAPlacedSignatureProtectsTheFileOnceTheSignatureIsInThePage) {
  ASSERT_TRUE(ids().ok);
  Rig rig;
  ASSERT_TRUE(protect_for_me_and_bob(rig));
  const auto session = cert::session_of(*rig.tab().doc);
  ASSERT_TRUE(session);
  rig.app().prefs.signatures = {prefs::SavedSignature{prefs::SavedSignature::Typed{"Ann Lee", "Times-BoldItalic"}}};
  tools::ToolState state;
  fillsign::place_signature(rig.tab(), rig.app().prefs, state, false, 0, {100, 700});
  ASSERT_FALSE(state.message) << *state.message;
  ASSERT_TRUE(fillsign::has_signatures(rig.tab()));

  fixture::TempFile saved("saved.pdf");
  rig.h.dialogs.save_answers.push_back(saved.path());
  rig.app().jobs.start_thread = &fakes::hold_body;
  const long holders = rig.tab().doc.use_count();
  rig.app().save_inner(true, false);
  // The scan and the save's target alone hold the document: nothing was built from it yet (what
  // is written would hold it too).
  ASSERT_EQ(rig.app().jobs.jobs.size(), 1u);
  EXPECT_EQ(rig.tab().doc.use_count(), holders + 2);
  EXPECT_TRUE(rig.app().saving(rig.tab()));
  EXPECT_FALSE(std::filesystem::exists(saved.path()));
  fakes::held_body()();
  // The job drew the signature into its page, protected the result and wrote it.
  EXPECT_TRUE(std::filesystem::exists(saved.path()));
  EXPECT_TRUE(fillsign::has_signatures(rig.tab()));
  jobs::poll(nullptr, rig.app(), rig.app().jobs, jobs::OutputOpener<app::QuorselApp>{});
  EXPECT_FALSE(fillsign::has_signatures(rig.tab()));
  EXPECT_EQ(rig.app().jobs.jobs.size(), 1u);
  EXPECT_FALSE(rig.app().saving(rig.tab()));
  EXPECT_FALSE(rig.app().dialogs.error.has_value()) << *rig.app().dialogs.error;
  EXPECT_FALSE(rig.tab().modified);

  const auto on_disk = saved.read();
  auto disk_info = pubsec::info(on_disk);
  ASSERT_TRUE(disk_info);
  EXPECT_EQ(disk_info->recipients, session->info.recipients);
  // The tab goes on with the written file's readable copy, the signature drawn in.
  EXPECT_EQ(cert::session_of(*rig.tab().doc)->password, session->password);
  const auto kept = to_vec(rig.tab().bytes());
  ASSERT_GT(kept.size(), on_disk.size());
  EXPECT_TRUE(std::equal(on_disk.begin(), on_disk.end(), kept.begin()));
  EXPECT_NE(rig.tab().text_page(0)->text().find("Ann Lee"), std::string::npos);
}

TEST(CertSecurity, SavingATabWithoutSessionPassesTheBytesThrough) {
  Rig rig;
  auto form = cert::for_disk(*rig.tab().doc, rig.tab().bytes());
  ASSERT_TRUE(form);
  EXPECT_EQ(form->bytes, rig.tab().bytes());
  EXPECT_FALSE(form->keep);
  EXPECT_FALSE(cert::session_of(*rig.tab().doc));
}

// Decision: recovery copies are stored in the protected form.
TEST(CertSecurity, CheckpointsOfAReadableCopyAreStoredProtected) {
  ASSERT_TRUE(ids().ok);
  fixture::ScopedEnv interval("QUORSEL_CHECKPOINT_SECS", "1");
  Rig rig;
  ASSERT_EQ(cert::protect_with(rig.app(), me_and_bob(), true), std::nullopt);
  std::vector<safety::Job> jobs;
  rig.app().safety.sender = [&](safety::Job j) { jobs.push_back(std::move(j)); };
  if (rig.tab().session_id.empty()) rig.tab().session_id = "cert-checkpoint";
  safety::send_checkpoints(rig.app().safety, rig.app().tabs, 100.0);
  ASSERT_EQ(jobs.size(), 1u);
  const auto folder = std::filesystem::temp_directory_path() / ("tirven-cert-rec-" + std::to_string(::getpid()));
  std::filesystem::remove_all(folder);
  auto store = quorsel_core::recovery::RecoveryStore::open(folder);
  ASSERT_TRUE(store);
  safety::Messages messages;
  safety::run_job(*store, jobs[0], messages);
  EXPECT_FALSE(messages.take_last().has_value());
  auto stored = store->load(rig.tab().session_id);
  ASSERT_TRUE(stored);
  auto stored_info = pubsec::info(*stored);
  ASSERT_TRUE(stored_info);
  EXPECT_EQ(stored_info->recipients, cert::session_of(*rig.tab().doc)->info.recipients);
  // The session password does not open what was stored: it is not the readable copy.
  EXPECT_FALSE(Document::from_bytes(*stored, cert::session_of(*rig.tab().doc)->password));
  std::filesystem::remove_all(folder);
}

TEST(CertSecurity, OpenPromptFailuresKeepThePromptWithAnEmptyPassword) {
  ASSERT_TRUE(ids().ok);
  Rig rig;
  ASSERT_EQ(cert::protect_with(rig.app(), me_and_bob(), true), std::nullopt);
  fixture::TempFile saved("two.pdf");
  ASSERT_TRUE(rig.tab().save_checked(saved.path(), false));

  Rig opener;
  opener.app().open_path(saved.path());
  auto& prompt = protect::state(opener.app()).open_prompt;
  ASSERT_TRUE(prompt);
  EXPECT_EQ(prompt->info.recipients.size(), 2u);
  EXPECT_FALSE(prompt->id_path);  // no digital IDs in the preferences
  const std::size_t tabs_before = opener.app().tabs.size();
  struct Case {
    std::optional<std::filesystem::path> id;
    std::string password;
    std::string error_start;
  };
  const Case cases[] = {
      {std::nullopt, kIdPassword, "Choose your digital ID."},
      {ids().dir / "missing.p12", kIdPassword, "\u201C" + (ids().dir / "missing.p12").string() + "\u201D could not be read: "},
      {ids().p12("me"), "wrong-pass", "the digital ID could not be opened: "},
      {ids().p12("ec"), kIdPassword, "The digital ID \u201C" "ec tester" "\u201D is not one of this document's recipients."},
  };
  for (const auto& c : cases) {
    prompt->id_path = c.id;
    prompt->password.text = c.password;
    prompt->focus_password = false;
    EXPECT_FALSE(cert::open_with_id(opener.app(), *prompt)) << c.error_start;
    ASSERT_TRUE(prompt->error);
    EXPECT_EQ(prompt->error->substr(0, c.error_start.size()), c.error_start);
    EXPECT_EQ(prompt->error->find(c.password), std::string::npos);
    EXPECT_TRUE(prompt->password.text.empty());
    EXPECT_TRUE(prompt->focus_password);
    EXPECT_EQ(opener.app().tabs.size(), tabs_before);
  }
  EXPECT_TRUE(opener.app().prefs.digital_ids.empty());
  // The right password then opens it, and the ID is remembered once.
  prompt->id_path = ids().p12("me");
  prompt->password.text = kIdPassword;
  ASSERT_TRUE(cert::open_with_id(opener.app(), *prompt));
  EXPECT_EQ(opener.app().tabs.size(), tabs_before + 1);
  prompt->password.text = kIdPassword;
  ASSERT_TRUE(cert::open_with_id(opener.app(), *prompt));
  EXPECT_EQ(opener.app().prefs.digital_ids.size(), 1u);
  // Two readable copies of one file have their own sessions.
  const auto a = cert::session_of(*opener.app().tabs[tabs_before].doc);
  const auto b = cert::session_of(*opener.app().tabs[tabs_before + 1].doc);
  ASSERT_TRUE(a && b);
  EXPECT_NE(a->password, b->password);
}

// Decision: a wrong key leaves the page tree readable; the page content tells.
TEST(CertSecurity, AnEnvelopeWhoseSeedIsNotTheFilesIsRefused) {
  ASSERT_TRUE(ids().ok);
  Rig rig;
  auto recipients = me_and_bob();
  auto me_der = protect::store::unhex(recipients[0].certificate);
  ASSERT_TRUE(me_der);
  const std::vector<std::uint8_t> file_seed(20, 0x11);
  std::vector<std::uint8_t> other_content(20, 0x22);
  for (int i = 0; i < 4; ++i) other_content.push_back(0xFF);
  auto envelope = quorsel_sign::envelope::seal_der(other_content, std::vector<pubsec::Bytes>{*me_der});
  ASSERT_TRUE(envelope);
  const std::vector<pubsec::Bytes> envelopes{*envelope};
  auto damaged = pubsec::protect(*rig.tab().doc, file_seed, envelopes, true);
  ASSERT_TRUE(damaged);
  fixture::TempFile file("damaged.pdf");
  file.write(*damaged);
  Rig opener;
  EXPECT_FALSE(open_as(opener.app(), file.path(), "me"));
  auto& prompt = protect::state(opener.app()).open_prompt;
  ASSERT_TRUE(prompt && prompt->error);
  EXPECT_EQ(*prompt->error, "The document could not be decrypted with this digital ID.");
  EXPECT_EQ(opener.app().tabs.size(), 1u);
}

// A digital ID's key is judged by the first page's content and the padding of the next pages':
// an empty or cut-short stream on a later page says nothing of the key.
TEST(CertSecurity, TheKeyCheckPassesOverLaterStreamsThatAreNotWholeBlocks) {
  namespace crypt = quorsel_core::crypt;
  const std::vector<std::uint8_t> key(32, 0x5A), other(32, 0xA5);
  auto handler = [](const std::vector<std::uint8_t>& k) {
    crypt::SecurityHandler h;
    h.file_key = k;
    h.revision = 6;
    h.strings = h.streams = h.embedded_files = crypt::Method::Aes256;
    return h;
  };
  auto sealed = [&](const std::vector<std::uint8_t>& k, std::uint32_t num) {
    const std::string text = "BT /F1 12 Tf 72 720 Td (Recipients only) Tj ET";
    auto enc = handler(k).encrypt_bytes(num, 0, crypt::Target::Stream, fixture::bytes_of(text));
    EXPECT_TRUE(enc.has_value());
    return enc ? fixture::text_of(*enc) : std::string();
  };
  // Under another key: one of the 255 in 256 such streams whose padding fails under `key` (the
  // IV is random, and the rest pass by chance whatever the check).
  auto foreign = [&](std::uint32_t num) {
    for (int i = 0; i < 64; ++i) {
      std::string s = sealed(other, num);
      if (!handler(key).decrypt_bytes(num, 0, crypt::Target::Stream, fixture::bytes_of(s))) return s;
    }
    ADD_FAILURE() << "no stream of another key failed its padding";
    return std::string();
  };
  auto stream = [](const std::string& data) {
    return "<< /Length " + std::to_string(data.size()) + " >>\nstream\n" + data + "\nendstream";
  };
  const std::string first = sealed(key, 4);
  const std::string whole = sealed(key, 6);
  struct Case {
    const char* what;
    std::string page1, page2;
    bool decodes;
  };
  const Case cases[] = {
      {"both pages under the key", first, whole, true},
      {"an empty second page", first, "", true},
      {"a second page cut short of a block", first, whole.substr(0, 31), true},
      {"a second page under another key", first, foreign(6), false},
      {"the first page under another key", foreign(4), whole, false},
      {"an empty first page", "", whole, false},
  };
  for (const auto& c : cases) {
    auto f = fixture::text_pages({"one", "two"});
    f.set_raw(4, stream(c.page1));
    f.set_raw(6, stream(c.page2));
    auto doc = Document::from_bytes(f.bytes());
    ASSERT_TRUE(doc.has_value()) << c.what;
    EXPECT_EQ(cert::first_page_decodes(*doc, key), c.decodes) << c.what;
  }
}

TEST(CertSecurity, OpenHookTakesOnlyCertificateSecurityAndRefusesTheOlderForm) {
  ASSERT_TRUE(ids().ok);
  Rig rig;
  ASSERT_EQ(cert::protect_with(rig.app(), me_and_bob(), true), std::nullopt);
  auto form = cert::for_disk(*rig.tab().doc, rig.tab().bytes());
  ASSERT_TRUE(form && form->keep);
  std::string text(form->bytes->begin(), form->bytes->end());
  const auto v = text.find("/V 5");
  const auto cfm = text.find("/AESV3");
  ASSERT_NE(v, std::string::npos);
  ASSERT_NE(cfm, std::string::npos);
  text.replace(v, 4, "/V 4");
  text.replace(cfm, 6, "/AESV2");
  const auto older = quorsel_core::document::share_bytes(std::vector<std::uint8_t>(text.begin(), text.end()));
  Rig opener;
  EXPECT_TRUE(cert::offer(opener.app(), "/tmp/old\xff.pdf", older));
  EXPECT_EQ(opener.app().dialogs.error.value_or(""),
            "\u201Cold\uFFFD.pdf\u201D is protected with certificates using an older encryption method (not "
            "256-bit AES) that Tirven cannot open yet.");
  EXPECT_FALSE(protect::state(opener.app()).open_prompt);
  // A plain file is not taken; a protected one queues a prompt replacing an open one.
  EXPECT_FALSE(cert::offer(opener.app(), "/tmp/plain.pdf", rig.tab().bytes() /* readable copy: standard */));
  EXPECT_TRUE(cert::offer(opener.app(), "/tmp/a.pdf", form->bytes));
  EXPECT_TRUE(cert::offer(opener.app(), "/tmp/b.pdf", form->bytes));
  ASSERT_TRUE(protect::state(opener.app()).open_prompt);
  EXPECT_EQ(protect::state(opener.app()).open_prompt->path, "/tmp/b.pdf");
}

TEST(CertSecurity, ProtectRefusals) {
  ASSERT_TRUE(ids().ok);
  {
    fakes::AppHarness empty;
    EXPECT_EQ(cert::protect_with(empty.app, me_and_bob(), true), "Open a document first.");
  }
  Rig rig;
  const auto before = to_vec(rig.tab().bytes());
  EXPECT_EQ(cert::protect_with(rig.app(), {}, true), "Add at least one recipient.");
  auto bad = me_and_bob();
  bad[1].certificate = "zz";
  EXPECT_TRUE(cert::protect_with(rig.app(), bad, true).has_value());
  EXPECT_EQ(to_vec(rig.tab().bytes()), before);
  EXPECT_FALSE(cert::session_of(*rig.tab().doc));

  // A certificate file with an RSA then an EC certificate adds the first and names the second.
  cert::RecipientsEdit edit;
  auto added = edit.add_file(ids().dir / "mixed.pem");
  ASSERT_FALSE(added);
  EXPECT_EQ(added.error(), "ec tester: only certificates with RSA keys can receive encrypted documents.");
  EXPECT_EQ(edit.recipients.size(), 1u);
  // The same file again selects the existing recipient.
  ASSERT_TRUE(edit.add_file(ids().pem("bob")));
  EXPECT_EQ(edit.recipients.size(), 1u);
  EXPECT_EQ(edit.selected, std::optional<std::size_t>(0));
  EXPECT_EQ(edit.add_file(ids().dir / "me.key").error(),
            "\u201C" + (ids().dir / "me.key").string() + "\u201D contains no certificate.");

  // Protect with a typed own password and no recipients protects for the own ID alone.
  cert::CertDialog dialog;
  dialog.edit.own_path = ids().p12("me");
  dialog.edit.own_password.text = kIdPassword;
  ASSERT_TRUE(cert::press_protect(rig.app(), dialog));
  EXPECT_EQ(rig.status(), "Certificate security applied for 1 recipient(s). Save the document to keep the change.");
  // A wrong own password stops before protecting.
  Rig second;
  cert::CertDialog wrong;
  wrong.edit.own_path = ids().p12("me");
  wrong.edit.own_password.text = "nope";
  EXPECT_FALSE(cert::press_protect(second.app(), wrong));
  ASSERT_TRUE(wrong.edit.error);
  EXPECT_EQ(wrong.edit.error->rfind("the digital ID could not be opened: ", 0), 0u);
  EXPECT_FALSE(cert::session_of(*second.tab().doc));
}

TEST(CertSecurity, RewritableTable) {
  if (!fixture::have_program("qpdf")) GTEST_SKIP() << "qpdf";
  fixture::TempFile plain("plain.pdf");
  plain.write(fixture::text_pages({"x"}).bytes());
  struct Case {
    std::vector<std::string> args;
    std::string password;
    std::string refusal;
  };
  const std::string older =
      "This document uses an older encryption method that cannot be kept when the document is rewritten. Apply "
      "redactions to a separate copy instead, or remove the security first.";
  const Case cases[] = {
      {{}, "", ""},
      {{"--encrypt", "u", "o", "256", "--"}, "u", ""},
      {{"--allow-weak-crypto", "--encrypt", "u", "o", "128", "--use-aes=y", "--"}, "u", older},
      {{"--allow-weak-crypto", "--encrypt", "u", "o", "128", "--use-aes=n", "--"}, "u", older},
      {{"--encrypt", "u", "o", "256", "--modify=none", "--"}, "u",
       "This document's security settings do not allow changes."},
  };
  for (const auto& c : cases) {
    fixture::TempFile out("out.pdf");
    std::vector<std::uint8_t> bytes = plain.read();
    if (!c.args.empty()) {
      std::vector<std::string> argv{"qpdf"};
      argv.insert(argv.end(), c.args.begin(), c.args.end());
      argv.push_back(plain.path().string());
      argv.push_back(out.path().string());
      ASSERT_EQ(fixture::run_program(argv), 0);
      bytes = out.read();
    }
    auto doc = Document::from_bytes(bytes, c.password.empty() ? std::nullopt : std::optional(c.password));
    ASSERT_TRUE(doc);
    auto r = protect::rewritable(*doc);
    EXPECT_EQ(r ? std::string() : r.error(), c.refusal) << c.args.size() << " " << c.refusal;
  }
}

TEST(CertSecurity, ProviderTakesItsElevenRowsOnly) {
  // The policies window reads its file: never the user's own.
  fixture::TempFile scratch("x");
  fixture::ScopedEnv prefs("QUORSEL_PREFS", scratch.path().string());
  fakes::AppHarness h;
  const char* ids_[] = {"protect.search_redact", "protect.smart_redact",      "protect.redact_pages",
                        "protect.apply_redactions", "protect.whiteout",     "protect.redact_properties",
                        "protect.redact_codes",  "protect.certificate",       "protect.policies"};
  for (const char* id : ids_) EXPECT_TRUE(ext::run_row(protect::module_rows(), h.app, id)) << id;
  EXPECT_FALSE(ext::run_row(protect::module_rows(), h.app, "protect.nothing"));
  EXPECT_FALSE(ext::run_row(protect::module_rows(), h.app, "-"));
  // With no document, the certificate dialog opens (the row's own check refuses before run).
  EXPECT_TRUE(protect::state(h.app).cert.has_value());
}

}  // namespace
}  // namespace tirven
