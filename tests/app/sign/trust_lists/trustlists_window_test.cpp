// The EU update job (one at a time, quiet when automatic, its failure and cancellation), the
// automatic-update rule, the Trust Lists window on headless frames and the trust-list steps.

#include <imgui.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "app/shell/commands/ext.h"
#include "app/document/tabs/app.h"
#include "app/document/jobs/jobs.h"
#include "app/sign/signatures/sign.h"
#include "app/sign/trust_lists/trustlists_update.h"
#include "app/sign/trust_lists/trustlists_window.h"
#include "cert_fixture.h"
#include "fakes.h"
#include "headless_gui.h"
#include "pdf_fixture.h"
#include "sign_fixture.h"
#include "app/shell/commands/rows.h"

namespace trustlists_window_test {

namespace tl = tirven::sign::trustlists;
namespace qt = quorsel_core::testing;
namespace st = quorsel_sign::testing;
namespace fs = std::filesystem;
using tirven::app::QuorselApp;

std::move_only_function<void()> g_tl_job;

struct TlRig {
  qt::TempFile folder{"x"};
  fs::path prefs = folder.folder() / "cfg" / "prefs.json";
  qt::ScopedEnv env{"QUORSEL_PREFS", prefs.c_str()};
  qt::ScopedEnv script{"QUORSEL_SCRIPT", nullptr};
  tirven::testing::HeadlessGui gui;
  tirven::fakes::AppHarness h;

  explicit TlRig(tl::Stored stored = {}) {
    stored.settings.lotl_url = missing_lotl();
    EXPECT_TRUE(tl::save(stored).has_value());
    h.app.jobs.start_thread = [](const std::string&, std::move_only_function<void()> body)
        -> std::expected<void, std::string> {
      g_tl_job = std::move(body);
      return {};
    };
  }
  ~TlRig() {
    g_tl_job = nullptr;
    // What the window stored is written by the writer thread: done before the folder goes.
    EXPECT_TRUE(tl::wait_written(std::chrono::seconds(120))) << "a bound on a hang";
  }
  std::string missing_lotl() const { return "file://" + (folder.folder() / "none" / "lotl.xml").string(); }
  QuorselApp& app() { return h.app; }
  tl::State& state() { return tirven::ext::state<tl::State>(h.app); }
  tl::Dialog& dlg() { return *state().open_dialog; }
  std::string status() { return h.app.status.text.value_or(""); }
  std::function<void()> draw() {
    return [this] { tl::frame(h.app); };
  }
  void frame() { gui.frame(draw()); }
  // The window fits its size to its content over its first frames; clicks wait for that.
  void settle() {
    for (int i = 0; i < 3; ++i) frame();
  }
  void show() {
    tl::open(h.app);
    settle();
  }
  bool click(std::string_view label, std::size_t index = 0) { return gui.click(label, draw(), index); }
  // Runs the held job body on this thread, then the per-frame polling.
  void finish_job() {
    ASSERT_TRUE(g_tl_job);
    std::exchange(g_tl_job, nullptr)();
    tirven::jobs::poll(nullptr, h.app, h.app.jobs, tirven::jobs::OutputOpener<QuorselApp>{});
  }
  fs::path put(const std::string& name, const std::string& text) const {
    const fs::path p = folder.folder() / name;
    std::ofstream(p, std::ios::binary | std::ios::trunc) << text;
    return p;
  }
};

tl::Source eu_source() {
  tl::Source s;
  s.id = "eu";
  s.name = "EU Trusted Lists";
  s.location = "https://lists.test/lotl.xml";
  s.sequence = 300;
  s.imported = "2026-01-01 10:00";
  s.verification = "List of Trusted Lists (sequence 300) signed by \u201cEU Signer\u201d, a pinned signer.";
  s.pinned = true;
  s.enabled = true;
  s.lists = {{"DE", 11, 1, std::nullopt}, {"AT", 3, 0, "the list is for territory IT, not AT"}};
  s.anchors = {{"AAAA", "CA one", "DE", "Prov one", "Svc one"}, {"BBBB", "CA two", "FR", "Prov two", "Svc two"},
               {"CCCC", "Deutsche CA", "FR", "Prov three", "Svc three"}};
  return s;
}

tl::Source file_source(const std::string& path, std::size_t anchors) {
  tl::Source s;
  s.id = "file:" + path;
  s.name = fs::path(path).filename().string();
  s.location = path;
  s.imported = "2026-02-02 09:30";
  s.enabled = true;
  for (std::size_t i = 0; i < anchors; ++i) s.anchors.push_back({"DDDD", "File CA " + std::to_string(i), "", "", ""});
  return s;
}

// ---- the update job

TEST(TrustListsJob, RunsOneAtATimeAndStartsQuietlyWhenAutomatic) {
  tl::Stored before;
  before.sources = {eu_source()};
  TlRig r(before);
  r.app().jobs.window_open = false;
  ASSERT_TRUE(tl::start_update(r.app(), false));
  EXPECT_FALSE(r.app().jobs.window_open);
  ASSERT_EQ(r.app().jobs.jobs.size(), 1u);
  EXPECT_EQ(r.app().jobs.jobs[0].title, "Update trust lists");
  // Decision: a second start, automatic or not, starts nothing and says why.
  EXPECT_FALSE(tl::start_update(r.app(), true));
  EXPECT_FALSE(tl::start_update(r.app(), false));
  EXPECT_EQ(r.app().jobs.jobs.size(), 1u);
  EXPECT_EQ(r.status(), tl::kAlreadyUpdating);
  EXPECT_TRUE(tl::updating(r.app()));

  r.finish_job();
  EXPECT_FALSE(tl::updating(r.app()));
  EXPECT_TRUE(r.status().starts_with("Trust lists were not updated: " + r.missing_lotl() + ": ")) << r.status();
  const tl::Stored after = tl::load();
  EXPECT_TRUE(after.settings.last_check.has_value());
  ASSERT_EQ(after.sources.size(), 1u);
  EXPECT_EQ(after.sources[0], eu_source());

  // Once it ended, a user-started update runs and shows the jobs window.
  ASSERT_TRUE(tl::start_update(r.app(), true));
  EXPECT_TRUE(r.app().jobs.window_open);
  EXPECT_EQ(r.app().jobs.jobs.size(), 2u);
}

// The lists the update scripts use, written by their fixture writer into the rig's folder.
fs::path written_lists(const TlRig& r) {
  const fs::path ca = r.put("ca.pem", st::pem("CERTIFICATE", st::make_cert("Job Test CA")));
  const auto made = st::sh(st::quoted(fs::path(TIRVEN_E2E_DIR) / "make_trustlist_fixture.sh") + " " + st::quoted(ca) +
                           " " + st::quoted(r.folder.folder()) + " 2>&1");
  EXPECT_EQ(made.status, 0) << made.output;
  return r.folder.folder() / "trustlist";
}

TEST(TrustListsJob, ASuccessfulUpdateIsStoredFirstAndShown) {
  tl::Stored before;
  before.sources = {file_source("/certs/bundle.pem", 1), eu_source()};
  TlRig r(before);
  const fs::path lists = written_lists(r);
  tl::Stored s = tl::load();
  s.settings.lotl_url = "file://" + (lists / "lotl.xml").string();
  s.settings.learnt_signers = {"QUJD"};
  ASSERT_TRUE(tl::save(s).has_value());
  r.show();
  ASSERT_TRUE(r.click("Update Now"));
  r.finish_job();
  const std::string summary = "Trust lists updated: 3 trusted certificate(s) from 3 list(s)";
  EXPECT_EQ(r.status(), summary);
  EXPECT_FALSE(r.dlg().busy);
  EXPECT_EQ(r.dlg().message, (std::pair{true, summary}));
  EXPECT_FALSE(tl::updating(r.app()));
  const tl::Stored after = tl::load();
  ASSERT_EQ(after.sources.size(), 2u);
  EXPECT_EQ(after.sources[0].id, "eu");
  EXPECT_EQ(after.sources[0].location, s.settings.lotl_url);
  EXPECT_EQ(after.sources[0].anchors.size(), 3u);
  EXPECT_FALSE(after.sources[0].pinned);  // the learnt signer does not decode: first use
  EXPECT_EQ(after.sources[1].id, "file:/certs/bundle.pem");
  // The list names no signers for itself, so the learnt ones stay.
  EXPECT_EQ(after.settings.learnt_signers, std::vector<std::string>{"QUJD"});
  r.frame();
  EXPECT_TRUE(r.gui.shows(summary));
  EXPECT_NE(r.gui.find_prefix("Last update: "), nullptr);
}

TEST(TrustListsJob, ACancelledUpdateIsReportedAndWritesTheLastCheck) {
  tl::Stored before;
  before.sources = {eu_source()};
  TlRig r(before);
  r.show();
  ASSERT_TRUE(r.click("Update Now"));
  ASSERT_EQ(r.app().jobs.jobs.size(), 1u);
  EXPECT_TRUE(r.dlg().busy);
  EXPECT_TRUE(r.gui.shows("Updating\u2026"));
  EXPECT_FALSE(r.gui.shows("Update Now"));
  r.app().jobs.jobs[0].cancel();
  r.finish_job();  // the continuation does not run for a cancelled job
  EXPECT_TRUE(tl::updating(r.app()));
  r.frame();
  EXPECT_FALSE(tl::updating(r.app()));
  EXPECT_FALSE(r.dlg().busy);
  EXPECT_EQ(r.dlg().message, (std::pair{false, std::string("Cancelled.")}));
  EXPECT_TRUE(tl::load().settings.last_check.has_value());
  EXPECT_EQ(tl::load().sources, std::vector<tl::Source>{eu_source()});
  EXPECT_TRUE(r.gui.shows("Cancelled."));
  EXPECT_TRUE(r.gui.shows("Update Now"));
}

TEST(TrustListsJob, AJobThatCouldNotStartIsAFailedUpdate) {
  TlRig r;
  r.app().jobs.start_thread = [](const std::string&, std::move_only_function<void()>)
      -> std::expected<void, std::string> { return std::unexpected(std::string("no threads left")); };
  ASSERT_TRUE(tl::start_update(r.app(), false));
  r.frame();
  EXPECT_FALSE(tl::updating(r.app()));
  EXPECT_EQ(r.status(), "Trust lists were not updated: the job could not be started (no threads left)");
  EXPECT_TRUE(tl::load().settings.last_check.has_value());
}

TEST(TrustListsJob, AnUnusablePinnedFileStartsNoJob) {
  TlRig r;
  const fs::path empty = r.put("empty.pem", "no certificates here");
  const std::pair<std::string, std::string> cases[] = {
      {(r.folder.folder() / "gone.pem").string(),
       "The pinned certificates file \u201c" + (r.folder.folder() / "gone.pem").string() +
           "\u201d could not be read: No such file or directory"},
      {empty.string(), "\u201c" + empty.string() + "\u201d contains no certificates."},
  };
  for (const auto& [pin, error] : cases) {
    tl::Stored s = tl::load();
    s.settings.pinned_file = pin;
    ASSERT_TRUE(tl::save(s).has_value());
    r.app().dialogs.error.reset();
    r.show();
    ASSERT_TRUE(r.click("Update Now"));
    EXPECT_EQ(r.app().dialogs.error, error);
    EXPECT_TRUE(r.app().jobs.jobs.empty());
    EXPECT_FALSE(r.dlg().busy);
    EXPECT_TRUE(r.gui.shows("Update Now"));
  }
}

TEST(TrustListsJob, TheAutomaticUpdateIsDueAfterItsInterval) {
  struct Case {
    const char* name;
    bool on;
    std::uint32_t days;
    std::optional<std::int64_t> last;
    std::int64_t now;
    bool scripted;
    bool due;
  };
  const Case cases[] = {
      {"switched off", false, 28, std::nullopt, 1000, false, false},
      {"never checked", true, 28, std::nullopt, 1000, false, true},
      {"under a script", true, 28, std::nullopt, 1000, true, false},
      {"0 days: one day exactly", true, 0, 1000, 1000 + 86400, false, false},
      {"0 days: a second more", true, 0, 1000, 1000 + 86401, false, true},
      {"1 day: a second more", true, 1, 1000, 1000 + 86401, false, true},
      {"28 days exactly", true, 28, 0, 28 * 86400, false, false},
      {"28 days and a second", true, 28, 0, 28 * 86400 + 1, false, true},
      {"a clock set back", true, 1, 5000, 10, false, false},
  };
  for (const auto& c : cases) {
    tl::Settings s;
    s.auto_update = c.on;
    s.interval_days = c.days;
    s.last_check = c.last;
    EXPECT_EQ(tl::auto_update_due(s, c.now, c.scripted), c.due) << c.name;
  }
}

TEST(TrustListsJob, TheAutomaticCheckRunsOncePerRunAndNeverUnderAScript) {
  for (const bool scripted : {false, true}) {
    tl::Stored s;
    s.settings.auto_update = true;
    TlRig r(s);
    qt::ScopedEnv script("QUORSEL_SCRIPT", scripted ? "" : nullptr);
    r.app().jobs.window_open = false;
    r.frame();
    r.frame();
    EXPECT_EQ(r.app().jobs.jobs.size(), scripted ? 0u : 1u) << scripted;
    EXPECT_FALSE(r.app().jobs.window_open);
    EXPECT_TRUE(r.state().auto_checked);
  }
}

// ---- the window

TEST(TrustListsWindow, ShowsNoEuImportYetAndTheFileSources) {
  tl::Stored s;
  s.sources = {file_source("/certs/bundle.pem", 2)};
  TlRig r(s);
  ASSERT_TRUE(tirven::ext::run_row(tirven::sign::module_rows(), r.app(), "sign.trust_lists"));
  r.settle();
  for (const char* text : {"European Union Trusted Lists", "List of Trusted Lists:", "Signers of the List of Trusted Lists:",
                           "Also trust qualified timestamping authorities", "Check for updates automatically every",
                           "The EU lists have not been imported yet.", "Update Now", "Imported trust anchors",
                           "bundle.pem", "2 certificate(s), imported 2026-02-02 09:30", "Import from File\u2026", "Close"})
    EXPECT_TRUE(r.gui.shows(text)) << text;
  EXPECT_EQ(r.gui.find_prefix("1 list(s)"), nullptr);
  EXPECT_NE(r.gui.find_prefix("Certificates (2)"), nullptr);
  EXPECT_FALSE(r.gui.shows("No file chosen"));
  ASSERT_TRUE(r.click("Close"));
  EXPECT_FALSE(r.state().open_dialog.has_value());
}

TEST(TrustListsWindow, ShowsTheEuImportItsProblemsAndFiltersTheCertificates) {
  tl::Stored s;
  s.sources = {eu_source(), file_source("/certs/bundle.pem", 1)};
  TlRig r(s);
  r.show();
  EXPECT_TRUE(r.gui.shows("Last update: 2026-01-01 10:00 \u2014 3 certificate(s), list sequence 300"));
  EXPECT_TRUE(r.gui.shows(eu_source().verification));
  EXPECT_FALSE(r.gui.shows("The EU lists have not been imported yet."));
  const auto* problems = r.gui.find_prefix("1 list(s) with problems");
  ASSERT_NE(problems, nullptr);
  EXPECT_FALSE(r.gui.shows("AT: the list is for territory IT, not AT"));  // collapsed at first
  r.gui.click_at(tirven::testing::HeadlessGui::centre(*problems), r.draw());
  EXPECT_TRUE(r.gui.shows("AT: the list is for territory IT, not AT"));
  EXPECT_FALSE(r.gui.shows("DE: "));

  const auto* certs = r.gui.find_prefix("Certificates (4)");
  ASSERT_NE(certs, nullptr);
  r.gui.click_at(tirven::testing::HeadlessGui::centre(*certs), r.draw());
  for (const char* subject : {"CA one", "CA two", "Deutsche CA", "File CA 0"}) EXPECT_TRUE(r.gui.shows(subject)) << subject;
  // d and e in any case: the territory DE and a subject with "De" in it.
  r.dlg().filter = "dE";
  r.frame();
  EXPECT_TRUE(r.gui.shows("CA one"));
  EXPECT_TRUE(r.gui.shows("Deutsche CA"));
  EXPECT_FALSE(r.gui.shows("CA two"));
  EXPECT_FALSE(r.gui.shows("File CA 0"));
  r.dlg().filter = "prov two";
  r.frame();
  EXPECT_TRUE(r.gui.shows("CA two"));
  EXPECT_FALSE(r.gui.shows("CA one"));
}

TEST(TrustListsWindow, EnablesDisablesAndRemovesSources) {
  tl::Stored s;
  s.sources = {eu_source(), file_source("/certs/bundle.pem", 1)};
  TlRig r(s);
  r.show();
  // A source's check box is the first node named after it; its bold name follows.
  ASSERT_TRUE(r.click("bundle.pem"));
  EXPECT_FALSE(tl::load().sources[1].enabled);
  EXPECT_TRUE(tl::load().sources[0].enabled);
  EXPECT_NE(r.gui.find_prefix("Certificates (3)"), nullptr);
  ASSERT_TRUE(r.click("EU Trusted Lists"));
  EXPECT_FALSE(tl::load().sources[0].enabled);
  // With every source off the certificates section goes.
  EXPECT_EQ(r.gui.find_prefix("Certificates ("), nullptr);
  ASSERT_TRUE(r.click("bundle.pem"));
  EXPECT_TRUE(tl::load().sources[1].enabled);
  ASSERT_TRUE(r.click("Remove", 0));
  ASSERT_EQ(tl::load().sources.size(), 1u);
  EXPECT_EQ(tl::load().sources[0].id, "file:/certs/bundle.pem");
  EXPECT_TRUE(r.gui.shows("The EU lists have not been imported yet."));
}

TEST(TrustListsWindow, UpdateNowTwiceStartsOneJob) {
  TlRig r;
  r.show();
  ASSERT_TRUE(r.click("Update Now"));
  r.app().ext_ok = true;  // the script's confirm counts as a second press
  r.frame();
  EXPECT_FALSE(r.app().ext_ok);
  EXPECT_EQ(r.app().jobs.jobs.size(), 1u);
  EXPECT_TRUE(r.dlg().busy);
  r.finish_job();
  EXPECT_FALSE(r.dlg().busy);
  ASSERT_TRUE(r.dlg().message.has_value());
  EXPECT_FALSE(r.dlg().message->first);
  EXPECT_TRUE(r.dlg().message->second.starts_with(r.missing_lotl() + ": ")) << r.dlg().message->second;
}

TEST(TrustListsWindow, UpdateNowWhileAnAutomaticUpdateRunsSaysSo) {
  TlRig r;
  ASSERT_TRUE(tl::start_update(r.app(), false));
  r.show();
  ASSERT_TRUE(r.click("Update Now"));
  EXPECT_EQ(r.app().jobs.jobs.size(), 1u);
  EXPECT_FALSE(r.dlg().busy);
  EXPECT_TRUE(r.gui.shows(tl::kAlreadyUpdating));
}

TEST(TrustListsWindow, TheAddressIsSavedWhenItsEditingEnds) {
  constexpr int kBackspace = 258, kEnd = 259;
  tl::Stored s;
  s.settings.learnt_signers = {"QUJD"};
  TlRig r(s);
  ImGuiIO& io = ImGui::GetIO();
  io.KeyMap[ImGuiKey_Enter] = tirven::testing::kEnter;
  io.KeyMap[ImGuiKey_Backspace] = kBackspace;
  io.KeyMap[ImGuiKey_End] = kEnd;
  const std::string old = r.missing_lotl();
  r.show();
  ASSERT_TRUE(r.click("List of Trusted Lists:", 1));  // the field, after its label
  r.gui.press_key(kEnd, r.draw());
  io.AddInputCharactersUTF8("x");
  r.frame();
  EXPECT_EQ(r.dlg().address, old + "x");
  // Typing alone saves nothing and keeps the signers.
  EXPECT_EQ(tl::load().settings.lotl_url, old);
  EXPECT_EQ(tl::load().settings.learnt_signers, std::vector<std::string>{"QUJD"});
  // The old address typed back before leaving the field keeps them.
  r.gui.press_key(kBackspace, r.draw());
  ASSERT_TRUE(r.click("European Union Trusted Lists"));
  EXPECT_EQ(r.dlg().address, old);
  EXPECT_EQ(tl::load().settings.learnt_signers, std::vector<std::string>{"QUJD"});
  EXPECT_FALSE(r.dlg().message.has_value());

  // Decision: a new address saved at Enter drops the learnt signers and says so.
  ASSERT_TRUE(r.click("List of Trusted Lists:", 1));
  r.gui.press_key(kEnd, r.draw());
  io.AddInputCharactersUTF8("2");
  r.frame();
  r.gui.press_key(tirven::testing::kEnter, r.draw());
  EXPECT_EQ(tl::load().settings.lotl_url, old + "2");
  EXPECT_TRUE(tl::load().settings.learnt_signers.empty());
  EXPECT_TRUE(r.dlg().settings.learnt_signers.empty());
  EXPECT_EQ(r.dlg().message,
            (std::pair{false, std::string("The signers learnt from the earlier list were dropped; the next update "
                                          "accepts a list on first use.")}));
}

TEST(TrustListsWindow, TheSignerChoiceSetsOrRemovesThePinnedFile) {
  tl::Stored s;
  s.settings.learnt_signers = {"QUJD"};
  TlRig r(s);
  r.show();
  // The second choice alone changes nothing stored.
  ASSERT_TRUE(r.click("Only certificates in this file (from the Official Journal):"));
  EXPECT_TRUE(r.gui.shows("No file chosen"));
  EXPECT_EQ(tl::load().settings.pinned_file, std::nullopt);
  EXPECT_EQ(tl::load().settings.learnt_signers, std::vector<std::string>{"QUJD"});
  // Choosing a file pins it and clears the learnt signers.
  r.h.dialogs.open_answers.push_back({"/oj/lotl-signers.pem"});
  ASSERT_TRUE(r.click("Choose\u2026"));
  EXPECT_EQ(tl::load().settings.pinned_file, "/oj/lotl-signers.pem");
  EXPECT_TRUE(tl::load().settings.learnt_signers.empty());
  EXPECT_TRUE(r.gui.shows("/oj/lotl-signers.pem"));
  // The first choice removes it again.
  ASSERT_TRUE(r.click("Accept on first use, then require a signer named by the accepted list"));
  EXPECT_EQ(tl::load().settings.pinned_file, std::nullopt);
  EXPECT_FALSE(r.gui.shows("/oj/lotl-signers.pem"));
}

TEST(TrustListsWindow, ImportsAChosenCertificateFile) {
  TlRig r;
  const fs::path pem = r.put("two.pem", st::pem("CERTIFICATE", st::make_cert("Imported A")) +
                                            st::pem("CERTIFICATE", st::make_cert("Imported B")));
  r.show();
  r.h.dialogs.open_answers.push_back({pem});
  ASSERT_TRUE(r.click("Import from File\u2026"));
  // The file is read and parsed by a job; the store changes when it ends.
  EXPECT_FALSE(r.dlg().message.has_value());
  r.finish_job();
  r.frame();
  EXPECT_EQ(r.dlg().message, (std::pair{true, "Imported 2 certificate(s) from " + pem.string()}));
  EXPECT_TRUE(r.gui.shows("two.pem"));
  const fs::path bad = r.put("bad.pem", "nothing");
  r.h.dialogs.open_answers.push_back({bad});
  ASSERT_TRUE(r.click("Import from File\u2026"));
  r.finish_job();
  EXPECT_EQ(r.dlg().message,
            (std::pair{false, "\u201c" + bad.string() + "\u201d contains no certificates (PEM, DER or PKCS #7 .p7c/.p7b)."}));
}

// ---- the steps

TEST(TrustListsSteps, AnswerAsTheyShould) {
  tl::Stored s;
  s.settings.learnt_signers = {"QUJD"};
  s.sources = {eu_source(), file_source("/certs/bundle.pem", 2)};
  s.sources[1].enabled = false;  // disabled sources count too
  TlRig r(s);
  const fs::path pem = r.put("one.pem", st::pem("CERTIFICATE", st::make_cert("Step CA")));
  struct Case {
    std::string step;
    bool failed;
    std::string text;
  };
  const Case cases[] = {
      {"assert-trust:5", false, "trust anchors ok: 5"},
      {"assert-trust:+5", false, "trust anchors ok: 5"},
      {"assert-trust:eu=3", false, "trust anchors ok: 3"},
      {"assert-trust:EU Trusted Lists=3", false, "trust anchors ok: 3"},
      {"assert-trust:bundle.pem=2", false, "trust anchors ok: 2"},
      {"assert-trust:nobody=0", false, "trust anchors ok: 0"},
      {"assert-trust:eu=4", true, "3 trust anchor(s), expected 4"},
      {"assert-trust:abc", true, "bad count abc"},
      {"assert-trust:eu=", true, "bad count "},
      {"assert-trust:+", true, "bad count +"},
      {"assert-trust:-1", true, "bad count -1"},
      {"assert-trust:18446744073709551616", true, "bad count 18446744073709551616"},
      {"assert-trust:a=b=1", true, "bad count b=1"},
      {"trust-import-file:" + pem.string(), false, "trust lists: imported 1 certificate(s)"},
      {"assert-trust:6", false, "trust anchors ok: 6"},
      {"trust-import-file:/nowhere.pem", true, "\u201c/nowhere.pem\u201d could not be read: No such file or directory"},
      {"trust-pin:/oj/signers.pem", false, "trust lists: trust-pin set"},
      {"trust-url:file:///lists/lotl.xml", false, "trust lists: trust-url set"},
      {"trust-nothing:x", true, "unknown step signx:trust-nothing:x"},
  };
  for (const auto& c : cases) {
    const auto a = tirven::sign::automation(r.app(), c.step);
    EXPECT_EQ(a.failed, c.failed) << c.step;
    EXPECT_EQ(a.text, c.text) << c.step;
  }
  EXPECT_EQ(r.status(), "Imported 1 certificate(s)");
  const tl::Settings after = tl::load().settings;
  EXPECT_EQ(after.pinned_file, "/oj/signers.pem");
  EXPECT_EQ(after.lotl_url, "file:///lists/lotl.xml");
  EXPECT_TRUE(after.learnt_signers.empty());
}

TEST(TrustListsSteps, ReplaceTheOpenWindowsSettings) {
  TlRig r;
  r.show();
  ASSERT_FALSE(tirven::sign::automation(r.app(), "trust-url:https://lists.test/new.xml").failed);
  ASSERT_FALSE(tirven::sign::automation(r.app(), "trust-pin:/oj/p.pem").failed);
  EXPECT_EQ(r.dlg().settings.lotl_url, "https://lists.test/new.xml");
  EXPECT_EQ(r.dlg().address, "https://lists.test/new.xml");
  EXPECT_EQ(r.dlg().settings.pinned_file, "/oj/p.pem");
  r.frame();
  EXPECT_TRUE(r.gui.shows("/oj/p.pem"));
  // "close" closes the window too.
  ASSERT_FALSE(tirven::sign::automation(r.app(), "close").failed);
  EXPECT_FALSE(r.state().open_dialog.has_value());
}

}  // namespace trustlists_window_test
