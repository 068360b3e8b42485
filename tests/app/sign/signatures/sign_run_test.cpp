// The sign window's "Sign" on the application: the copy written beside the open file and
// opened, the refusals, and the signing job that leaves the frames running.

#include "app/sign/signatures/sign_run.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>

#include "app/document/tabs/app.h"
#include "app/sign/signatures/sign_flow.h"
#include "app/shell/window/a11y.h"
#include "app/document/precheck/isolation.h"
#include "core/signatures/signatures.h"
#include "core/write/save.h"
#include "fakes.h"
#include "headless_gui.h"
#include "http_server.h"
#include "pdf_fixture.h"
#include "sigcheck_fixture.h"
#include "sign_fixture.h"

namespace sign_run_test {

namespace fs = std::filesystem;
namespace du = tirven::signing;
namespace df = tirven::signing_flow;
namespace fx = sigcheck_fixture;
using quorsel_sign::testing::KeyKind;
using quorsel_sign::testing::pki;

struct SignRig {
  fs::path dir;
  quorsel_core::testing::ScopedEnv prefs_env;
  tirven::fakes::AppHarness h;
  fs::path own;
  std::vector<std::uint8_t> original;

  explicit SignRig(const std::string& tag, std::vector<std::uint8_t> file = fx::base_document())
      : dir(make_dir(tag)), prefs_env("QUORSEL_PREFS", (dir / "preferences.json").string().c_str()),
        own(dir / "Contract.pdf"), original(std::move(file)) {
    quorsel_sign::testing::write_bytes(own, original);
    h.app.open_path(own);
  }
  ~SignRig() {
    std::error_code ec;
    fs::remove_all(dir, ec);
  }
  SignRig(const SignRig&) = delete;
  SignRig& operator=(const SignRig&) = delete;
  static fs::path make_dir(const std::string& tag) {
    const fs::path d = fs::temp_directory_path() / ("tirven-sign-run-" + tag + "-" + std::to_string(::getpid()));
    fs::remove_all(d);
    fs::create_directories(d);
    return d;
  }
  tirven::dialogs::SignDialogDigital& open_with_id(const std::string& password) {
    du::open_sign_dialog(h.app);
    auto& st = *h.app.dialogs.sign_digital;
    st.id_path = pki().p12(KeyKind::Rsa);
    st.password = password;
    return st;
  }
  // Polls the jobs as the frames do until the signing ends; a generous hang bound.
  void run_frames() {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (du::signing_pending(h.app) && std::chrono::steady_clock::now() < until) {
      tirven::jobs::poll(nullptr, h.app, h.app.jobs, tirven::jobs::OutputOpener<tirven::app::QuorselApp>{});
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    tirven::jobs::poll(nullptr, h.app, h.app.jobs, tirven::jobs::OutputOpener<tirven::app::QuorselApp>{});
  }
};

TEST(SignRun, OpensForTheActiveTabOnly) {
  SignRig rig("open");
  du::open_sign_dialog(rig.h.app, std::string("Approval"));
  ASSERT_TRUE(rig.h.app.dialogs.sign_digital);
  EXPECT_EQ(rig.h.app.dialogs.sign_digital->field, "Approval");
  EXPECT_EQ(rig.h.app.dialogs.sign_digital->tab_id, rig.h.app.active_tab()->id);
  rig.h.app.dialogs.sign_digital->password = "typed";
  du::open_sign_dialog(rig.h.app);  // replaces the open state
  EXPECT_EQ(rig.h.app.dialogs.sign_digital->field, std::nullopt);
  EXPECT_TRUE(rig.h.app.dialogs.sign_digital->password.empty());

  tirven::fakes::AppHarness empty;
  du::open_sign_dialog(empty.app);
  EXPECT_FALSE(empty.app.dialogs.sign_digital);
}

TEST(SignRun, SignsIntoANewFileOpensItAndLeavesTheOpenOneAlone) {
  SignRig rig("ok");
  auto& st = rig.open_with_id(pki().password);
  st.reason = std::string(df::kReasons[0]);
  const fs::path out = rig.dir / "out" / "s.pdf";
  fs::create_directories(out.parent_path());
  rig.h.dialogs.save_answers.push_back(out);
  du::sign(rig.h.app);
  EXPECT_TRUE(du::signing_pending(rig.h.app));
  rig.run_frames();

  ASSERT_EQ(rig.h.dialogs.proposed, (std::vector<std::string>{"Contract_signed.pdf"}));
  EXPECT_FALSE(rig.h.app.dialogs.error.has_value()) << *rig.h.app.dialogs.error;
  EXPECT_FALSE(rig.h.app.dialogs.sign_digital);  // closed after the write
  EXPECT_EQ(rig.h.app.status.text, "Signed and saved " + out.string());
  ASSERT_NE(rig.h.app.active_tab(), nullptr);
  ASSERT_TRUE(rig.h.app.active_tab()->path);
  EXPECT_TRUE(df::same_file(*rig.h.app.active_tab()->path, out));
  EXPECT_EQ(rig.h.app.tabs.size(), 2u);
  EXPECT_EQ(quorsel_sign::testing::read_bytes(rig.own), rig.original);
  EXPECT_FALSE(rig.h.app.tabs[0].modified);

  const auto fields = quorsel_core::signatures::signature_fields(*rig.h.app.active_tab()->doc);
  ASSERT_EQ(fields.size(), 1u);
  ASSERT_TRUE(fields[0].is_signed);
  EXPECT_EQ(fields[0].info->reason, std::string(df::kReasons[0]));

  // Peers: pdfsig, trusting the ID's CA, finds the signature and chain good; qpdf the file sound.
  if (!pki().nss.empty()) {
    const auto report = quorsel_sign::testing::sh("pdfsig -nssdir " + pki().nss + " " + quorsel_sign::testing::quoted(out));
    EXPECT_NE(report.output.find("Signature is Valid."), std::string::npos) << report.output;
    EXPECT_NE(report.output.find("Certificate is Trusted."), std::string::npos) << report.output;
  }
  EXPECT_EQ(quorsel_core::testing::qpdf_check(quorsel_sign::testing::read_bytes(out)), 0);
}

// Opening the signed copy passes the sandboxed check on its content, which the signing job
// ran on the bytes it made: the window's open starts no checker of its own.
TEST(SignRun, TheSignedCopyIsCheckedInTheJobNotWhenItOpens) {
  quorsel_core::testing::ScopedEnv no_isolation("QUORSEL_NO_ISOLATION", std::nullopt);
  quorsel_core::testing::ScopedEnv script("QUORSEL_SCRIPT", std::nullopt);
  quorsel_core::testing::ScopedEnv fault("QUORSEL_WORKER_FAULT", std::nullopt);
  tirven::isolation::set_worker_program(fs::path(TIRVEN_BINARY));
  struct WorkerBack {
    ~WorkerBack() { tirven::isolation::set_worker_program(std::nullopt); }
  } worker_back;
  SignRig rig("checked");
  std::uint64_t started_by_open = 0, opened = 0;
  rig.h.app.pre_check = [&](const fs::path& path, const quorsel_core::document::SharedBytes& bytes) {
    const auto before = tirven::isolation::workers_started();
    const bool ok = tirven::isolation::allow_open(rig.h.boxes, path, bytes);
    started_by_open += tirven::isolation::workers_started() - before;
    ++opened;
    return ok;
  };
  rig.open_with_id(pki().password);
  const fs::path out = rig.dir / "checked.pdf";
  rig.h.dialogs.save_answers.push_back(out);
  const auto before = tirven::isolation::workers_started();
  du::sign(rig.h.app);
  rig.run_frames();
  EXPECT_EQ(rig.h.app.status.text, "Signed and saved " + out.string());
  EXPECT_EQ(opened, 1u);
  EXPECT_EQ(started_by_open, 0u);
  EXPECT_EQ(tirven::isolation::workers_started(), before + 1);
}

TEST(SignRun, RefusalsKeepTheWindowAndItsFields) {
  {
    SignRig rig("wrong");
    auto& st = rig.open_with_id("not the password");
    du::sign(rig.h.app);
    EXPECT_FALSE(du::signing_pending(rig.h.app));
    ASSERT_TRUE(st.error);
    EXPECT_TRUE(st.error->starts_with(df::kIdOpenFailed)) << *st.error;
    EXPECT_EQ(st.password, "not the password");
  }
  {
    SignRig rig("own");
    rig.open_with_id(pki().password);
    rig.h.dialogs.save_answers.push_back(rig.dir / "." / "Contract.pdf");
    du::sign(rig.h.app);
    rig.run_frames();
    EXPECT_EQ(rig.h.app.dialogs.notice, std::string(df::kOwnPathRefused));
    ASSERT_TRUE(rig.h.app.dialogs.sign_digital);
    EXPECT_EQ(rig.h.app.dialogs.sign_digital->password, pki().password);
    EXPECT_EQ(quorsel_sign::testing::read_bytes(rig.own), rig.original);
    EXPECT_EQ(rig.h.app.tabs.size(), 1u);
  }
  {
    SignRig rig("cancel");
    rig.open_with_id(pki().password);
    du::sign(rig.h.app);  // no answer: the save dialog is cancelled
    rig.run_frames();
    ASSERT_TRUE(rig.h.app.dialogs.sign_digital);
    EXPECT_FALSE(rig.h.app.dialogs.sign_digital->error);
    EXPECT_EQ(rig.h.dialogs.proposed.size(), 1u);
    EXPECT_EQ(rig.h.app.tabs.size(), 1u);
  }
  {
    const auto doc = fx::open(fx::base_document());
    auto locked = quorsel_core::save::protect(doc, {}, {}, -4 & ~(8 | 32 | 256));
    ASSERT_TRUE(locked.has_value());
    SignRig rig("locked", *locked);
    auto& st = rig.open_with_id(pki().password);
    du::sign(rig.h.app);
    EXPECT_FALSE(du::signing_pending(rig.h.app));
    EXPECT_EQ(st.error, std::string(df::kSigningForbidden));
    EXPECT_TRUE(rig.h.dialogs.proposed.empty());
  }
}

TEST(SignRun, FramesGoOnWhileTheTimestampServerIsSlow) {
  std::mutex m;
  std::condition_variable cv;
  bool release = false;
  quorsel_sign::testing::HttpServer tsa([&](const quorsel_sign::testing::HttpSeen&) {
    std::unique_lock lock(m);
    cv.wait_for(lock, std::chrono::seconds(30), [&] { return release; });
    return quorsel_sign::testing::HttpReply{500, {}, {}, false, false};
  });
  SignRig rig("slow");
  rig.h.app.prefs.tsa_url = " " + tsa.url("/tsa") + " ";
  rig.h.app.prefs.embed_timestamp = true;
  rig.open_with_id(pki().password);
  du::sign(rig.h.app);
  // sign returned with the request still unanswered: the frame was not held.
  for (int i = 0; i < 20; ++i) {
    tirven::jobs::poll(nullptr, rig.h.app, rig.h.app.jobs, tirven::jobs::OutputOpener<tirven::app::QuorselApp>{});
    EXPECT_TRUE(du::signing_pending(rig.h.app));
  }
  du::sign(rig.h.app);  // pressed again meanwhile: no second job
  EXPECT_EQ(rig.h.app.jobs.jobs.size(), 1u);
  {
    std::lock_guard lock(m);
    release = true;
  }
  cv.notify_all();
  rig.run_frames();
  ASSERT_TRUE(rig.h.app.dialogs.sign_digital);
  ASSERT_TRUE(rig.h.app.dialogs.sign_digital->error);
  EXPECT_TRUE(rig.h.app.dialogs.sign_digital->error->starts_with(df::kSigningFailed))
      << *rig.h.app.dialogs.sign_digital->error;
  EXPECT_TRUE(rig.h.dialogs.proposed.empty());  // no file was asked for
}

TEST(SignRun, ANewIdFromTheSignWindowBecomesItsChoiceAndSigns) {
  SignRig rig("newid");
  rig.h.app.prefs.author = "Test Signer One";
  rig.h.app.prefs.organization = "Tirven Tests";
  rig.h.app.prefs.email.clear();
  du::open_sign_dialog(rig.h.app);
  du::open_new_id_window(rig.h.app);
  auto& w = du::new_id_window(rig.h.app);
  ASSERT_TRUE(w.open);
  EXPECT_EQ(w.form.name, "Test Signer One");
  EXPECT_EQ(w.form.organization, "Tirven Tests");

  // Closed with its close button: the typed names stay, the passwords do not.
  w.form.name = "Test Signer Two";
  w.form.password = w.form.confirm = "sixsix";
  du::close_new_id_window(rig.h.app);
  EXPECT_FALSE(w.open);
  EXPECT_TRUE(w.form.password.empty() && w.form.confirm.empty());
  du::open_new_id_window(rig.h.app);  // a name is there: the preferences do not overwrite it
  EXPECT_EQ(w.form.name, "Test Signer Two");

  w.form.password = w.form.confirm = "sixsix";
  const fs::path p12 = rig.dir / "Test_Signer_Two.p12";
  rig.h.dialogs.save_answers.push_back(p12);
  du::create_new_id(rig.h.app);
  // The key is made on a job: the window stays, and a second click asks for no second file.
  EXPECT_TRUE(w.creating);
  const std::size_t asked = rig.h.dialogs.proposed.size();
  du::create_new_id(rig.h.app);
  EXPECT_EQ(rig.h.dialogs.proposed.size(), asked);
  ASSERT_TRUE(tirven::fakes::finish_jobs(rig.h));
  EXPECT_FALSE(w.creating);
  ASSERT_FALSE(rig.h.app.dialogs.error.has_value()) << *rig.h.app.dialogs.error;
  EXPECT_EQ(rig.h.dialogs.proposed.back(), "Test_Signer_Two.p12");
  EXPECT_FALSE(w.open);
  EXPECT_TRUE(w.form.name.empty() && w.form.password.empty() && w.form.confirm.empty());
  EXPECT_EQ(rig.h.app.prefs.digital_ids.back(), p12);
  EXPECT_TRUE(fs::exists(rig.dir / "Test_Signer_Two.cer"));
  ASSERT_TRUE(rig.h.app.dialogs.sign_digital);
  EXPECT_EQ(rig.h.app.dialogs.sign_digital->id_path, p12);
  EXPECT_EQ(rig.h.app.dialogs.sign_digital->password, "sixsix");

  const fs::path out = rig.dir / "mine_signed.pdf";
  rig.h.dialogs.save_answers.push_back(out);
  du::sign(rig.h.app);
  rig.run_frames();
  EXPECT_EQ(rig.h.app.status.text, "Signed and saved " + out.string());
  const auto fields = quorsel_core::signatures::signature_fields(*rig.h.app.active_tab()->doc);
  ASSERT_EQ(fields.size(), 1u);
  EXPECT_EQ(fields[0].info->name, "Test Signer Two");
}

TEST(SignRun, TheNewIdWindowSizedToItsContentKeepsItsFieldsReadable) {
  SignRig rig("newidwidth");
  tirven::testing::HeadlessGui gui;
  du::open_new_id_window(rig.h.app);
  const auto draw = [&] { du::new_id_dialog(rig.h.app); };
  // The window settles its size over several frames; what it settles to counts.
  for (int i = 0; i < 12; ++i) gui.frame(draw);
  for (const char* label : {"Name", "Organization", "Email", "Password", "Confirm"}) {
    const tirven::app_a11y::Node* field = nullptr;
    for (const auto* n : gui.find_all(label))
      if (n->role == tirven::app_a11y::Role::TextInput) field = n;
    ASSERT_TRUE(field) << label;
    EXPECT_GE(field->max.x - field->min.x, 200.0f) << label;
  }
}

TEST(SignRun, TheWindowShowsTheFieldTheTimestampChoiceAndTheError) {
  struct Case {
    const char* label;
    std::optional<std::string> field;
    std::string tsa;
    std::optional<std::string> error;
    std::vector<std::string> shown;
    std::vector<std::string> hidden;
  };
  const std::string hint = "To embed a timestamp, set a timestamp server in Preferences > Signatures.";
  const Case cases[] = {
      {"no field, no server", std::nullopt, "  ", std::nullopt,
       {"No field selected: the signature is invisible.", hint},
       {"Embed a timestamp from   "}},
      {"a field, a server, an error", std::string("Approval"), "http://127.0.0.1:1/tsa", std::string("Signing failed: x"),
       {"Signature field: Approval", "Embed a timestamp from http://127.0.0.1:1/tsa", "Signing failed: x"},
       {hint, "No field selected: the signature is invisible."}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    SignRig rig("window");
    tirven::testing::HeadlessGui gui;
    rig.h.app.prefs.tsa_url = c.tsa;
    du::open_sign_dialog(rig.h.app, c.field);
    rig.h.app.dialogs.sign_digital->error = c.error;
    const auto draw = [&] { du::dialog(rig.h.app); };
    gui.frame(draw);
    gui.frame(draw);
    for (const auto& text : c.shown) EXPECT_TRUE(gui.shows(text)) << text;
    for (const auto& text : c.hidden) EXPECT_FALSE(gui.shows(text)) << text;
    bool id_choice = false;  // the closed list names no file yet
    for (const auto& n : tirven::app_a11y::A11yPlugin::of(gui.context())->last_tree().nodes)
      id_choice = id_choice || n.value == "Select a digital ID\u2026" || n.label == "Select a digital ID\u2026";
    EXPECT_TRUE(id_choice);
    // Sign needs an ID: pressing it without one does nothing.
    gui.click("Sign", draw);
    EXPECT_TRUE(rig.h.app.jobs.jobs.empty());
    rig.h.app.dialogs.sign_digital->password = "typed secret";
    ASSERT_TRUE(gui.click("Cancel", draw));
    EXPECT_FALSE(rig.h.app.dialogs.sign_digital);
  }
}

TEST(SignRun, TimestampingWritesATimestampedCopy) {
  fx::TsaResponder tsa;
  SignRig rig("stamp");
  rig.h.app.prefs.tsa_url = tsa.server.url("/tsa");
  const fs::path out = rig.dir / "t.pdf";
  rig.h.dialogs.save_answers.push_back(out);
  du::timestamp_document(rig.h.app);
  ASSERT_EQ(rig.h.app.jobs.jobs.size(), 1u);
  EXPECT_EQ(rig.h.app.jobs.jobs[0].title, du::kTimestampJob);
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (!rig.h.app.jobs.jobs[0].state().finished() && std::chrono::steady_clock::now() < until)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  tirven::jobs::poll(nullptr, rig.h.app, rig.h.app.jobs, tirven::jobs::OutputOpener<tirven::app::QuorselApp>{});
  ASSERT_FALSE(rig.h.app.dialogs.error.has_value()) << *rig.h.app.dialogs.error;
  EXPECT_EQ(rig.h.dialogs.proposed, (std::vector<std::string>{"Contract_timestamped.pdf"}));
  EXPECT_EQ(rig.h.app.status.text, "Timestamped and saved " + out.string());
  EXPECT_EQ(quorsel_sign::testing::read_bytes(rig.own), rig.original);
  const auto fields = quorsel_core::signatures::signature_fields(*rig.h.app.active_tab()->doc);
  ASSERT_EQ(fields.size(), 1u);
  ASSERT_TRUE(fields[0].info);
  EXPECT_TRUE(fields[0].info->is_timestamp);
  EXPECT_EQ(tsa.server.seen().size(), 1u);

  // Peers: the field is an RFC 3161 document timestamp, whose token pdfsig reads (its signer
  // is the authority; poppler 22.12 names the type "unknown") and dumps; that token verifies
  // with openssl over the signed ranges, and not over other bytes; qpdf finds the file sound.
  namespace st = quorsel_sign::testing;
  const auto written = st::read_bytes(out);
  EXPECT_EQ(quorsel_core::testing::qpdf_check(written), 0);
  EXPECT_EQ(fields[0].info->subfilter, "ETSI.RFC3161");
  const auto report = st::sh("pdfsig -nocert " + st::quoted(out));
  EXPECT_NE(report.output.find("Signer Certificate Common Name: tsa signer"), std::string::npos) << report.output;
  ASSERT_EQ(st::sh("cd " + st::quoted(rig.dir) + " && pdfsig -nocert -dump t.pdf").status, 0);
  const auto ranges = fields[0].info->signed_data(written);
  ASSERT_TRUE(ranges);
  st::write_bytes(rig.dir / "ranges", *ranges);
  auto other = *ranges;
  other[other.size() / 2] ^= 1;
  st::write_bytes(rig.dir / "other", other);
  const auto verify = [&](const char* data) {
    return st::sh("cd " + st::quoted(rig.dir) + " && openssl ts -verify -token_in -in t.pdf.sig0 -data " + data +
                  " -CAfile " + st::quoted(fx::pki().ca()) + " -untrusted " + st::quoted(fx::pki().dir / "tsa.pem"));
  };
  const auto good = verify("ranges");
  EXPECT_EQ(good.status, 0) << good.output;
  EXPECT_NE(good.output.find("Verification: OK"), std::string::npos) << good.output;
  EXPECT_NE(verify("other").status, 0);
}

TEST(SignRun, TimestampingFailuresLeaveNoFile) {
  {
    SignRig rig("stamp-none");
    rig.h.app.prefs.tsa_url = "  ";
    du::timestamp_document(rig.h.app);
    EXPECT_EQ(rig.h.app.dialogs.notice, "Set a timestamp server in Preferences > Signatures before timestamping documents.");
    EXPECT_TRUE(rig.h.app.jobs.jobs.empty());
  }
  {
    SignRig rig("stamp-down");
    rig.h.app.prefs.tsa_url = "http://127.0.0.1:" + std::to_string(quorsel_sign::testing::free_port()) + "/tsa";
    du::timestamp_document(rig.h.app);
    ASSERT_EQ(rig.h.app.jobs.jobs.size(), 1u);
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!rig.h.app.jobs.jobs[0].state().finished() && std::chrono::steady_clock::now() < until)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    tirven::jobs::poll(nullptr, rig.h.app, rig.h.app.jobs, tirven::jobs::OutputOpener<tirven::app::QuorselApp>{});
    ASSERT_TRUE(rig.h.app.dialogs.error);
    EXPECT_TRUE(rig.h.app.dialogs.error->starts_with("The document could not be timestamped: "))
        << *rig.h.app.dialogs.error;
    EXPECT_TRUE(rig.h.dialogs.proposed.empty());
    EXPECT_EQ(rig.h.app.tabs.size(), 1u);
  }
}

TEST(SignRun, SigningWithAnEmbeddedTimestamp) {
  fx::TsaResponder tsa;
  SignRig rig("sign-stamp");
  rig.h.app.prefs.tsa_url = tsa.server.url("/tsa");
  rig.h.app.prefs.embed_timestamp = true;
  rig.open_with_id(pki().password);
  const fs::path out = rig.dir / "st.pdf";
  rig.h.dialogs.save_answers.push_back(out);
  du::sign(rig.h.app);
  rig.run_frames();
  EXPECT_EQ(rig.h.app.status.text, "Signed and saved " + out.string());
  EXPECT_EQ(tsa.server.seen().size(), 1u);
}

}  // namespace sign_run_test
