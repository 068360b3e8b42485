// Handing review messages to the mail program: the outbox file byte for byte and its
// numbering, and the real xdg-email with a recording hook in place of the mail program,
// including recipients from a received document that try to become options or attachments.

#include <gtest/gtest.h>

#include <sys/types.h>
#include <csignal>
#include <cstdlib>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "app/share/mail/mail.h"
#include "fakes.h"
#include "pdf_fixture.h"
#include "share/util/util.h"

namespace {

namespace fs = std::filesystem;
namespace mail = tirven::share::mail;
namespace fx = quorsel_core::testing;

std::string mail_test_read(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void mail_test_write(const fs::path& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

class MailTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("mail-test-" + quorsel_share::util::random_hex(6));
    fs::create_directories(dir_);
    if (const char* path = std::getenv("PATH")) path_ = path;
  }
  void TearDown() override {
    ::unsetenv("QUORSEL_MAIL_OUTBOX");
    if (path_) ::setenv("PATH", path_->c_str(), 1);
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }
  // A hook xdg-email runs instead of any mail program, first on PATH.
  void hook(const std::string& script) {
    const fs::path bin = dir_ / "bin";
    fs::create_directories(bin);
    mail_test_write(bin / "xdg-email-hook.sh", "#!/bin/sh\n" + script);
    fs::permissions(bin / "xdg-email-hook.sh", fs::perms::owner_all);
    ::setenv("PATH", (bin.string() + ":" + path_.value_or("/usr/bin:/bin")).c_str(), 1);
  }
  fs::path dir_;
  std::optional<std::string> path_;
};

std::string mail_test_percent_decode(const std::string& text) { return quorsel_share::util::percent_decode(text); }

TEST(MailAddress, OnlyPlainAddressesAreUsed) {
  struct Case {
    const char* address;
    bool plain;
  };
  const Case cases[] = {
      {"ann@example.org", true},
      {"o'neil+review@mail.example-1.com", true},
      {"cat.lee@example.com", true},
      {"mailto:x?attach=/etc/passwd", false},
      {"--attach", false},
      {"-x@example.org", true},  // harmless: it follows --to
      {"Bob <bob@example.org>", false},
      {"a@b@c", false},
      {"@example.org", false},
      {"ann@", false},
      {".ann@example.org", false},
      {"ann..lee@example.org", false},
      {"ann@exa mple.org", false},
      {"ann@example.org?attach=/etc/passwd", false},
      {"ann\r\nBcc: x@example.org", false},
      {"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(mail::plain_address(c.address), c.plain) << c.address;
}

TEST(MailOutbox, MessageMatchesGoldenFile) {
  mail::Message m;
  m.to = {"ann@example.org", "Bob <bob@example.org>", "cat.lee@example.com"};
  // A title from a received document: its CR LF must not add a header line.
  m.subject = "Review request: Q3 Budget\r\nBcc: evil@example.org";
  m.body = "Hello,\n\nplease review \"Q3 Budget\" by Friday.\n";
  m.attachment = fs::path("/nowhere/budget \"q3\"_review.pdf");
  const std::string pdf = "%PDF-1.7\ntiny\n";
  const std::vector<std::uint8_t> bytes(pdf.begin(), pdf.end());
  const fs::path golden = fs::path(__FILE__).parent_path() / "golden" / "invitation.eml";
  EXPECT_EQ(mail::eml_text(m, "=_0123456789abcdef", bytes), mail_test_read(golden));
}

TEST(MailOutbox, Base64LinesAre76Characters) {
  mail::Message m;
  m.attachment = fs::path("a.pdf");
  for (const auto& [size, lines] : {std::pair<std::size_t, std::vector<std::size_t>>{57, {76}}, {58, {76, 4}}}) {
    const std::vector<std::uint8_t> bytes(size, 0xAB);
    const std::string text = mail::eml_text(m, "=_b", bytes);
    const auto start = text.find("base64\r\n\r\n") + 10;
    const auto end = text.find("--=_b--");
    std::vector<std::size_t> got;
    for (auto at = start; at < end;) {
      const auto eol = text.find("\r\n", at);
      got.push_back(eol - at);
      at = eol + 2;
    }
    EXPECT_EQ(got, lines) << size;
  }
}

TEST_F(MailTest, OutboxNumbersNeverReplaceAMessage) {
  mail::Message m;
  m.subject = "Review request: Q3 Budget";
  auto first = mail::write_outbox(dir_ / "new" / "outbox", m);
  ASSERT_TRUE(first) << first.error();
  EXPECT_EQ(first->filename(), "001-review-request-q3-budget.eml");
  m.subject = "«»!";
  EXPECT_EQ(mail::write_outbox(dir_ / "new" / "outbox", m)->filename(), "002-user.eml");

  // After a deletion the count names a file that is still there.
  const fs::path gap = dir_ / "gap";
  fs::create_directories(gap);
  mail_test_write(gap / "001-a.eml", "one");
  mail_test_write(gap / "003-user.eml", "three");
  const auto next = mail::write_outbox(gap, m);
  ASSERT_TRUE(next) << next.error();
  EXPECT_EQ(next->filename(), "004-user.eml");
  EXPECT_EQ(mail_test_read(gap / "003-user.eml"), "three");
  // A message of another subject after a deletion does not take a number again.
  fs::remove(gap / "001-a.eml");
  m.subject = "Other";
  EXPECT_EQ(mail::write_outbox(gap, m)->filename(), "005-other.eml");
  m.subject = "«»!";

  const fs::path many = dir_ / "many";
  fs::create_directories(many);
  for (int i = 0; i < 999; ++i) fs::create_directory(many / ("d" + std::to_string(i)));
  EXPECT_EQ(mail::write_outbox(many, m)->filename(), "1000-user.eml");
}

TEST_F(MailTest, ComposeWritesTheOutboxWithTheCopyAttached) {
  const fs::path copy = dir_ / "report_review.pdf";
  const auto pdf = fx::page_document(2).bytes();
  mail_test_write(copy, std::string(pdf.begin(), pdf.end()));
  ::setenv("QUORSEL_MAIL_OUTBOX", (dir_ / "outbox").c_str(), 1);
  mail::Message m{{"ann@example.org"}, "Review: report", "Please review.", copy};
  const auto done = mail::compose(m);
  ASSERT_TRUE(done) << done.error();
  const fs::path eml = dir_ / "outbox" / "001-review-report.eml";
  EXPECT_EQ(*done, "Message saved as " + eml.string());

  // The attachment as a peer decodes it is the copy itself, a sound PDF.
  const std::string text = mail_test_read(eml);
  const auto start = text.find("base64\r\n\r\n") + 10;
  const auto end = text.find("--=_", start);
  ASSERT_NE(end, std::string::npos);
  mail_test_write(dir_ / "attached.b64", text.substr(start, end - start));
  const std::string decode = "base64 -di '" + (dir_ / "attached.b64").string() + "' > '" + (dir_ / "attached.pdf").string() + "'";
  ASSERT_EQ(std::system(decode.c_str()), 0);
  EXPECT_EQ(mail_test_read(dir_ / "attached.pdf"), mail_test_read(copy));
  EXPECT_EQ(std::system(("qpdf --check '" + (dir_ / "attached.pdf").string() + "' > /dev/null").c_str()), 0);

  // The outbox never falls back to another way: a failure is the answer.
  m.attachment = dir_ / "missing.pdf";
  const auto failed = mail::compose(m);
  ASSERT_FALSE(failed);
  EXPECT_TRUE(failed.error().starts_with("The message could not be written: ")) << failed.error();
  EXPECT_FALSE(fs::exists(dir_ / "outbox" / "002-review-report.eml"));
}

TEST(MailAddress, MailtoAddressEncodesEverything) {
  EXPECT_EQ(mail::mailto_address({{}, "a b", "x&y=z", std::nullopt}), "mailto:?subject=a%20b&body=x%26y%3Dz");
  EXPECT_EQ(mail::mailto_address({{"ann@example.org", "mailto:x?attach=/etc/passwd", "o'n@x.org"}, "s", "", std::nullopt}),
            "mailto:ann%40example.org,o%27n%40x.org?subject=s&body=");
}

TEST_F(MailTest, XdgEmailCarriesTheMessageAndNothingElse) {
  const fs::path copy = dir_ / "plan_review.pdf";
  mail_test_write(copy, "%PDF-1.7\n");
  hook("printf '%s' \"$1\" > '" + (dir_ / "mailto.txt").string() + "'\n");
  mail::Message m{{"ann@example.org", "mailto:x?attach=/etc/passwd", "--attach", "/etc/passwd", "bob@example.org"},
                  "Plan & budget = 100%",
                  "Line one\nLine \"two\"\\",
                  copy};
  const auto done = mail::compose_with(m, "/usr/bin/xdg-email", std::chrono::seconds(20));
  ASSERT_TRUE(done) << done.error();
  EXPECT_EQ(*done, "A new message with the document attached opened in your mail program");

  const std::string address = mail_test_read(dir_ / "mailto.txt");
  ASSERT_TRUE(address.starts_with("mailto:?")) << address;
  std::vector<std::pair<std::string, std::string>> fields;
  std::string query = address.substr(8);
  for (std::size_t at = 0; at <= query.size();) {
    auto amp = query.find('&', at);
    if (amp == std::string::npos) amp = query.size();
    const std::string field = query.substr(at, amp - at);
    const auto eq = field.find('=');
    fields.emplace_back(field.substr(0, eq), mail_test_percent_decode(field.substr(eq + 1)));
    at = amp + 1;
  }
  const std::vector<std::pair<std::string, std::string>> want{{"subject", m.subject},
                                                              // mailto: writes line ends as CR LF
                                                              {"body", "Line one\r\nLine \"two\"\\"},
                                                              {"attach", fs::canonical(copy).string()},
                                                              {"to", "ann@example.org"},
                                                              {"to", "bob@example.org"}};
  EXPECT_EQ(fields, want) << address;
  EXPECT_EQ(address.find("passwd"), std::string::npos) << address;
}

// The window's way: the mail program is waited for in a job and the outcome comes back once,
// on the window's thread, after it; the outbox is written at once.
TEST_F(MailTest, ComposeThenWaitsInAJobUnlessTheOutboxIsUsed) {
  hook("printf '%s' \"$1\" > '" + (dir_ / "mailto.txt").string() + "'\n");
  tirven::fakes::AppHarness h;
  std::vector<mail::Composed> told;
  const auto then = [&told](tirven::app::QuorselApp&, mail::Composed c) { told.push_back(std::move(c)); };
  mail::compose_then(h.app, mail::Message{{"ann@example.org"}, "Job mail", "", std::nullopt}, then);
  ASSERT_EQ(h.app.jobs.jobs.size(), 1u);
  EXPECT_EQ(h.app.jobs.jobs[0].title, mail::kComposeJob);
  EXPECT_TRUE(told.empty());
  ASSERT_TRUE(tirven::fakes::finish_jobs(h));
  ASSERT_EQ(told.size(), 1u);
  ASSERT_TRUE(told[0]) << told[0].error();
  EXPECT_EQ(*told[0], "A new message opened in your mail program");
  EXPECT_NE(mail_test_read(dir_ / "mailto.txt").find("subject=Job%20mail"), std::string::npos);

  ::setenv("QUORSEL_MAIL_OUTBOX", (dir_ / "outbox").c_str(), 1);
  mail::compose_then(h.app, mail::Message{{}, "Outbox mail", "", std::nullopt}, then);
  EXPECT_EQ(h.app.jobs.jobs.size(), 1u);
  ASSERT_EQ(told.size(), 2u);
  ASSERT_TRUE(told[1]) << told[1].error();
  EXPECT_TRUE(told[1]->starts_with("Message saved as ")) << *told[1];
}

// A received title that tries to add a header line: through xdg-email, the mailto: fallback
// and the outbox alike it stays inside the subject.
TEST_F(MailTest, AHeaderInjectingTitleStaysOneSubjectLine) {
  hook("printf '%s' \"$1\" > '" + (dir_ / "mailto.txt").string() + "'\n");
  const mail::Message m{{"ann@example.org"}, "Manual\r\nBcc: spy@example.org\x7f\t", "b", std::nullopt};
  const auto done = mail::compose_with(m, "/usr/bin/xdg-email", std::chrono::seconds(20));
  ASSERT_TRUE(done) << done.error();
  const std::string want = "Manual  Bcc: spy@example.org  ";
  const std::string by_tool = mail_test_read(dir_ / "mailto.txt");
  const std::string by_address = mail::mailto_address(m);
  const std::string outbox = mail::eml_text(m, "B", {});
  for (const std::string& address : {by_tool, by_address}) {
    for (const char* bad : {"%0D", "%0A", "%0d", "%0a", "%7F", "%09", "&bcc=", "&Bcc="})
      EXPECT_EQ(address.find(bad), std::string::npos) << bad << " in " << address;
    const auto at = address.find("subject=");
    ASSERT_NE(at, std::string::npos) << address;
    const auto end = address.find('&', at);
    EXPECT_EQ(mail_test_percent_decode(address.substr(at + 8, end - at - 8)), want) << address;
  }
  EXPECT_NE(outbox.find("\r\nSubject: " + want + "\r\n"), std::string::npos) << outbox;
  EXPECT_EQ(outbox.find("\r\nBcc"), std::string::npos) << outbox;
  const auto argv = mail::xdg_email_args("/usr/bin/xdg-email", m);
  ASSERT_GE(argv.size(), 4u);
  EXPECT_EQ(argv[2], "--subject");
  EXPECT_EQ(argv[3], want);
}

TEST_F(MailTest, AMailProgramThatStaysIsSuccess) {
  const fs::path pid = dir_ / "hook.pid";
  hook("echo $$ > '" + pid.string() + "'\nexec sleep 30\n");
  const auto started = std::chrono::steady_clock::now();
  const auto done = mail::compose_with({{"ann@example.org"}, "s", "b", std::nullopt}, "/usr/bin/xdg-email",
                                       std::chrono::seconds(3));
  const auto took = std::chrono::steady_clock::now() - started;
  ASSERT_TRUE(done) << done.error();
  EXPECT_EQ(*done, "A new message opened in your mail program");
  EXPECT_LT(took, std::chrono::seconds(4));
  // Still running, and ours to stop.
  const std::string text = mail_test_read(pid);
  ASSERT_FALSE(text.empty());
  const pid_t hook_pid = static_cast<pid_t>(std::stol(text));
  EXPECT_EQ(::kill(hook_pid, 0), 0);
  ::kill(hook_pid, SIGTERM);
}

}  // namespace
