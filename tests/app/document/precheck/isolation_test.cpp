#include "app/document/precheck/isolation.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "ci_need.h"
#include "core/write/persist.h"
#include "fakes.h"
#include "pdf_fixture.h"
#include "platform/os/process.h"
#include "platform/os/sandbox.h"

namespace iso = tirven::isolation;
namespace os = tirven::platform::os;
namespace fs = std::filesystem;
using quorsel_core::testing::ScopedEnv;
using quorsel_core::testing::TempFile;

namespace {

// Content no other test checks (the cache of passed content lives for the whole process).
std::vector<std::uint8_t> unique_pdf() {
  static std::atomic<int> counter{0};
  auto bytes = quorsel_core::testing::page_document(1).bytes();
  const std::string tail = "%unique " + std::to_string(::getpid()) + "-" + std::to_string(counter++) + "\n";
  bytes.insert(bytes.end(), tail.begin(), tail.end());
  return bytes;
}

quorsel_core::document::SharedBytes shared(std::vector<std::uint8_t> bytes) {
  return quorsel_core::document::share_bytes(std::move(bytes));
}

struct FakeBoxes : tirven::app::MessageBoxes {
  std::optional<std::size_t> answer;
  std::vector<tirven::app::MessageBox> shown;
  std::optional<std::size_t> show(const tirven::app::MessageBox& box) override {
    shown.push_back(box);
    return answer;
  }
};

bool sandbox_here() { return os::available_sandbox() != os::SandboxKind::None; }

// A listening loopback socket for the network fault.
struct Listener {
  int fd = -1;
  int port = 0;
  Listener() {
    fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    if (fd >= 0 && ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 && ::listen(fd, 4) == 0 &&
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) == 0)
      port = ntohs(addr.sin_port);
  }
  ~Listener() {
    if (fd >= 0) ::close(fd);
  }
};

struct Cli {
  int code = -1;
  std::string out;
};

// The self-test's time limit in these tests unless a row sets its own: a bound on a hang, so
// that a worker slowed down by a loaded machine is not taken for one that hangs.
constexpr const char* kHangBound = "QUORSEL_CHECK_TIMEOUT_SECS=300";

// `tirven --check-isolated FILE` with a clean environment plus `extra`.
Cli check_isolated(const fs::path& file, const std::vector<std::string>& extra) {
  os::SpawnOptions o;
  o.argv = {TIRVEN_BINARY, "--check-isolated", file.string()};
  o.env = {"PATH=/usr/bin:/bin", "HOME=" + file.parent_path().string()};
  const bool own_limit = std::any_of(extra.begin(), extra.end(), [](const std::string& e) {
    return e.starts_with("QUORSEL_CHECK_TIMEOUT_SECS=");
  });
  if (!own_limit) o.env.push_back(kHangBound);
  o.env.insert(o.env.end(), extra.begin(), extra.end());
  os::Watch watch;
  watch.timeout = std::chrono::seconds(600);
  auto r = os::run(o, watch);
  if (!r || r->status.signaled) return {};
  return {r->status.code, r->out};
}

// ---- reports and failure texts --------------------------------------------------------------

TEST(IsolationReport, ReadsKnownKeysWithDefaults) {
  struct Row {
    const char* line;
    std::optional<iso::Probe> expected;
  };
  const std::vector<Row> rows{
      {R"({"pages":3,"password":false,"error":null,"millis":12})", iso::Probe{3, false, std::nullopt, 12}},
      {R"({"error":"write denied","pages":0})", iso::Probe{0, false, "write denied", 0}},
      {R"({"password":true,"other":[1,2]}  )", iso::Probe{0, true, std::nullopt, 0}},
      {R"({})", iso::Probe{}},
      {R"({"pages":-1})", std::nullopt},
      {R"({"pages":"3"})", std::nullopt},
      {R"({"error":5})", std::nullopt},
      {R"({"password":1})", std::nullopt},
      {R"([1])", std::nullopt},
      {R"({"pages":1} trailing)", std::nullopt},
  };
  for (const auto& row : rows) EXPECT_EQ(iso::parse_probe(row.line), row.expected) << row.line;
}

TEST(IsolationReport, WorkerLineHasTheKeysInOrder) {
  EXPECT_EQ(iso::report_line(iso::Probe{2, false, std::nullopt, 7}),
            R"({"pages":2,"password":false,"error":null,"millis":7})");
  EXPECT_EQ(iso::report_line(iso::Probe{0, true, "bad \"x\"", 0}),
            R"({"pages":0,"password":true,"error":"bad \"x\"","millis":0})");
}

TEST(IsolationReport, FailureTexts) {
  using K = iso::Failure::Kind;
  EXPECT_EQ((iso::Failure{K::Crashed, "aborted"}.text()), "the document checker stopped unexpectedly (aborted)");
  EXPECT_EQ((iso::Failure{K::TimedOut, {}}.text()), "the document checker did not finish in time");
  EXPECT_EQ((iso::Failure{K::OutOfMemory, {}}.text()), "the document checker needed more memory than allowed");
  EXPECT_EQ((iso::Failure{K::NotStarted, "gone"}.text()), "the document checker could not be started: gone");
}

// ---- one check with a scripted worker -------------------------------------------------------

class ScriptedWorker : public ::testing::Test {
 protected:
  TempFile script_{"worker.sh"};
  void use(const std::string& body) {
    const std::string text = "#!/bin/sh\n" + body + "\n";
    script_.write(std::vector<std::uint8_t>(text.begin(), text.end()));
    ::chmod(script_.path().c_str(), 0755);
    iso::set_worker_program(script_.path());
  }
  void TearDown() override { iso::set_worker_program(std::nullopt); }
  std::expected<iso::Probe, iso::Failure> check() {
    // A bound on a hang: these workers finish at once, but a loaded machine may start a
    // sandbox slowly.
    return iso::probe(unique_pdf(), iso::Limits{std::chrono::seconds(120), 512, 5});
  }
};

TEST_F(ScriptedWorker, OnlyTheLastReportLineCounts) {
  use(R"(echo '{"pages":1}'; echo 'noise'; printf '{"pages":2,"millis":5}\r\n\n'; echo 'tail text')");
  auto r = check();
  ASSERT_TRUE(r.has_value()) << r.error().text();
  EXPECT_EQ(r->pages, 2u);
  EXPECT_EQ(r->millis, 5u);
  EXPECT_EQ(r->sandboxed, sandbox_here());
}

TEST_F(ScriptedWorker, UnreadableLastReportIsACrashWithoutFallingBack) {
  use(R"(echo '{"pages":1}'; echo '{"pages":"x"}'; echo 'first' >&2; echo '  last words  ' >&2; echo >&2; exit 4)");
  auto r = check();
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error(), (iso::Failure{iso::Failure::Kind::Crashed, "exit status: 4: last words"}));
}

TEST_F(ScriptedWorker, CrashReasonIsCutAndNamesSignals) {
  use("printf '%0300d\\n' 0 >&2; exit 1");
  auto r = check();
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().reason, "exit status: 1: " + std::string(200, '0'));

  use("kill -SEGV $$");
  r = check();
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error(), (iso::Failure{iso::Failure::Kind::Crashed, "segmentation fault"}));
}

// What the worker prints never decides whether the sandbox is used.
TEST_F(ScriptedWorker, ComplaintAboutTheSandboxDoesNotRerunUnconfined) {
  use("echo 'sandbox-exec: bwrap: setting up failed' >&2; exit 71");
  const auto before = iso::workers_started();
  auto r = check();
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().kind, iso::Failure::Kind::Crashed);
  EXPECT_EQ(iso::workers_started(), before + 1);
}

TEST_F(ScriptedWorker, WorkerSeesOnlyTheLocaleAndTheFaultSwitch) {
  ScopedEnv secret("QUORSEL_ASSISTANT_KEY", "sk-test-secret");
  ScopedEnv fault("QUORSEL_WORKER_FAULT", "nothing");
  ScopedEnv lang("LANG", "C.UTF-8");
  // The environment comes back as the report's error text.
  use(R"X(printf '{"error":"%s"}\n' "$(env | sort | tr '\n' ' ')")X");
  auto r = check();
  ASSERT_TRUE(r.has_value()) << r.error().text();
  ASSERT_TRUE(r->error.has_value());
  EXPECT_EQ(r->error->find("sk-test-secret"), std::string::npos) << *r->error;
  EXPECT_NE(r->error->find("QUORSEL_WORKER_FAULT=nothing"), std::string::npos) << *r->error;
  EXPECT_NE(r->error->find("LANG=C.UTF-8"), std::string::npos) << *r->error;
  EXPECT_EQ(r->error->find("HOME="), std::string::npos) << *r->error;
}

TEST_F(ScriptedWorker, ShortTimeOutAndDocumentArrivesAsInput) {
  use("sleep 30");
  auto r = iso::probe(unique_pdf(), iso::Limits{std::chrono::milliseconds(300), 512, 5});
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().kind, iso::Failure::Kind::TimedOut);

  // The worker gets the bytes on its input, not a path.
  use(R"(test "$2" = "-" || exit 9; head -c 8 | grep -q '%PDF-1.7' && echo '{"pages":7}')");
  r = check();
  ASSERT_TRUE(r.has_value()) << r.error().text();
  EXPECT_EQ(r->pages, 7u);
}

// A large file is mapped; the worker reads it from the file, and whole, all the same.
TEST_F(ScriptedWorker, AMappedFileReachesTheWorkerWhole) {
  TempFile settings("preferences.json");
  ScopedEnv prefs("QUORSEL_PREFS", settings.path().string());
  ScopedEnv no_isolation("QUORSEL_NO_ISOLATION", std::nullopt);
  auto bytes = unique_pdf();
  bytes.resize((std::size_t{9} << 20) + 77, ' ');
  TempFile file("large.pdf");
  file.write(bytes);
  auto read = quorsel_core::document::read_shared_file(file.path());
  ASSERT_TRUE(read);
  TIRVEN_NEED((*read)->maps_file(), "the file was read, not mapped: no read leases on " + file.folder().string());
  std::string sum;
  for (const std::uint8_t b : quorsel_core::persist::Fingerprint::of_bytes(std::span<const std::uint8_t>(bytes)).sha256) {
    char hex[3];
    std::snprintf(hex, sizeof hex, "%02x", b);
    sum += hex;
  }
  use("test \"$(sha256sum | cut -c1-64)\" = " + sum + " || exit 9; echo '{\"pages\":1}'");
  const auto before = iso::workers_started();
  EXPECT_EQ(iso::examine(**read), std::nullopt);
  EXPECT_EQ(iso::workers_started(), before + 1);
  EXPECT_TRUE((*read)->maps_file());
}

// ---- page 1 ahead of the report -------------------------------------------------------------

std::string first_page_record(std::uint32_t wide, std::uint32_t high, const std::string& mode) {
  std::string out = "first-page 7 612 792 " + std::to_string(wide) + " " + std::to_string(high) + " " +
                    mode + "\n";
  // Pixel bytes that look like line breaks and report lines belong to the picture all the same.
  for (std::uint32_t i = 0; i < wide * high * 4; ++i) out.push_back(i % 3 == 0 ? '\n' : i % 3 == 1 ? '{' : char(i));
  return out;
}

TEST(WorkerOutput, ThePictureComesWholeAndTheReportAfterItInAnyChunking) {
  const std::string report = "{\"pages\":7,\"password\":false,\"error\":null,\"millis\":3}\n";
  const std::string stream = first_page_record(2, 3, "UseOutlines") + report;
  for (const std::size_t chunk : {std::size_t{1}, std::size_t{5}, std::size_t{4096}}) {
    SCOPED_TRACE("chunks of " + std::to_string(chunk));
    std::vector<iso::FirstPage> got;
    iso::WorkerOutput out([&](iso::FirstPage page) { got.push_back(std::move(page)); });
    for (std::size_t at = 0; at < stream.size(); at += chunk) out.feed(std::string_view(stream).substr(at, chunk));
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].pages, 7u);
    EXPECT_FLOAT_EQ(got[0].width, 612.0f);
    EXPECT_FLOAT_EQ(got[0].height, 792.0f);
    EXPECT_EQ(got[0].page_mode, "UseOutlines");
    EXPECT_EQ(got[0].picture.width, 2u);
    EXPECT_EQ(got[0].picture.height, 3u);
    const std::string record = first_page_record(2, 3, "UseOutlines");
    const std::string pixels = record.substr(record.find('\n') + 1);
    EXPECT_EQ(std::string(got[0].picture.pixels.begin(), got[0].picture.pixels.end()), pixels);
    EXPECT_EQ(out.text(), report);
  }
}

// What is not a well-formed record at the very start is the report's text, and no picture.
TEST(WorkerOutput, AnythingElseIsText) {
  const std::string report = "{\"pages\":1}\n";
  const std::vector<std::string> starts = {
      "",                                                   // a worker that draws nothing ahead
      "first-page 7 612 792 5000 3 -\n",                    // wider than any picture asked for
      "first-page 0 612 792 2 3 -\n",                       // no pages
      "first-page 7 612 792 2 3 Use/Outlines\n",            // not a page mode's name
      "first-page 7 612 792 2 3\n",                         // a field missing
      "first-pages 7 612 792 2 3 -\n",                      // another word
      "first-page " + std::string(200, '7') + "\n",         // a header line without end
      "note from the worker\n",
  };
  for (const auto& start : starts) {
    SCOPED_TRACE(start.substr(0, 40));
    bool called = false;
    iso::WorkerOutput out([&](iso::FirstPage) { called = true; });
    out.feed(start);
    out.feed(report);
    EXPECT_FALSE(called);
    EXPECT_EQ(out.text(), start + report);
  }
}

// ---- the gate -------------------------------------------------------------------------------

class Gate : public ::testing::Test {
 protected:
  void SetUp() override { iso::set_worker_program(fs::path(TIRVEN_BINARY)); }
  void TearDown() override { iso::set_worker_program(std::nullopt); }
  TempFile settings_{"preferences.json"};
  ScopedEnv prefs_{"QUORSEL_PREFS", settings_.path().string()};
  ScopedEnv no_isolation_{"QUORSEL_NO_ISOLATION", std::nullopt};
  ScopedEnv script_{"QUORSEL_SCRIPT", std::nullopt};
  ScopedEnv fault_{"QUORSEL_WORKER_FAULT", std::nullopt};
  FakeBoxes boxes_;
};

TEST_F(Gate, UnchangedContentIsCheckedOnceAndChangedContentAgain) {
  const auto bytes = shared(unique_pdf());
  const auto before = iso::workers_started();
  EXPECT_TRUE(iso::allow_open(boxes_, "/docs/a.pdf", bytes));
  EXPECT_EQ(iso::workers_started(), before + 1);
  // The same content again, read afresh, even under another name: no worker.
  EXPECT_TRUE(iso::allow_open(boxes_, "/docs/a.pdf", shared(bytes->to_vector())));
  EXPECT_TRUE(iso::allow_open(boxes_, "/docs/copy.pdf", bytes));
  EXPECT_EQ(iso::workers_started(), before + 1);
  // One byte changed: checked again.
  auto changed = bytes->to_vector();
  changed.back() = 'X';
  EXPECT_TRUE(iso::allow_open(boxes_, "/docs/a.pdf", shared(std::move(changed))));
  EXPECT_EQ(iso::workers_started(), before + 2);
  EXPECT_TRUE(boxes_.shown.empty());
}

// The real worker draws page 1 as wide as asked, hands it over before its report, and the
// report still counts.
TEST_F(Gate, TheWorkerHandsPage1OverAsWideAsAsked) {
  const auto bytes = quorsel_core::testing::text_pages({"First page", "Second page"}).bytes();
  std::vector<iso::FirstPage> got;
  iso::FirstPageRequest request;
  request.width = 300;
  request.done = [&](iso::FirstPage page) { got.push_back(std::move(page)); };
  auto probed = iso::probe(bytes, iso::GATE_LIMITS, nullptr, &request);
  ASSERT_TRUE(probed.has_value()) << probed.error().text();
  EXPECT_EQ(probed->pages, 2u);
  EXPECT_FALSE(probed->error.has_value());
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].pages, 2u);
  EXPECT_NEAR(got[0].width, 612.0f, 0.01f);
  EXPECT_NEAR(got[0].height, 792.0f, 0.01f);
  EXPECT_EQ(got[0].picture.width, 300u);
  EXPECT_NEAR(got[0].picture.height, 300.0 * 792 / 612, 1.0);
  // The text was drawn: not every pixel is the paper's white.
  const auto& px = got[0].picture.pixels;
  bool inked = false;
  for (std::size_t i = 0; i + 3 < px.size() && !inked; i += 4) inked = px[i] < 128;
  EXPECT_TRUE(inked);

  // Not asked for: nothing ahead of the report.
  got.clear();
  auto plain = iso::probe(bytes, iso::GATE_LIMITS);
  ASSERT_TRUE(plain.has_value());
  EXPECT_EQ(plain->pages, 2u);
  EXPECT_TRUE(got.empty());
}

// A copy this process made is checked where waiting costs nothing: a pass lets the same
// content through the gate with no second worker, a failure lets nothing through.
TEST_F(Gate, ContentCheckedAheadPassesTheGateOnlyWhenItPassed) {
  const auto bytes = shared(unique_pdf());
  const auto before = iso::workers_started();
  bool passed = false;
  std::thread([&] { passed = iso::check_ahead(bytes->span()); }).join();
  EXPECT_TRUE(passed);
  EXPECT_TRUE(iso::allow_open(boxes_, "/docs/signed.pdf", shared(bytes->to_vector())));
  EXPECT_EQ(iso::workers_started(), before + 1);

  {
    ScopedEnv fault("QUORSEL_WORKER_FAULT", "crash");
    const auto evil = shared(unique_pdf());
    EXPECT_FALSE(iso::check_ahead(evil->span()));
    boxes_.answer = 1;  // Cancel
    EXPECT_FALSE(iso::allow_open(boxes_, "/docs/evil.pdf", evil));
    EXPECT_EQ(iso::workers_started(), before + 3);
    EXPECT_EQ(boxes_.shown.size(), 1u);
  }
  ScopedEnv off("QUORSEL_NO_ISOLATION", "1");
  EXPECT_FALSE(iso::check_ahead(unique_pdf()));
  EXPECT_EQ(iso::workers_started(), before + 3);
}

TEST_F(Gate, NotAPdfAndPasswordProtectedPass) {
  EXPECT_TRUE(iso::allow_open(boxes_, "/docs/notes.txt", shared({'h', 'e', 'l', 'l', 'o'})));
  if (quorsel_core::testing::have_program("qpdf")) {
    auto locked = quorsel_core::testing::qpdf_transform(unique_pdf(), {"--encrypt", "u", "o", "256", "--"});
    ASSERT_FALSE(locked.empty());
    EXPECT_TRUE(iso::allow_open(boxes_, "/docs/locked.pdf", shared(std::move(locked))));
  }
  EXPECT_TRUE(boxes_.shown.empty());
}

TEST_F(Gate, CrashAsksAndOpensOnlyOnOpenAnywayWithoutRemembering) {
  ScopedEnv fault("QUORSEL_WORKER_FAULT", "crash");
  const auto bytes = shared(unique_pdf());
  boxes_.answer = 1;  // Cancel
  EXPECT_FALSE(iso::allow_open(boxes_, "/docs/evil.pdf", bytes));
  ASSERT_EQ(boxes_.shown.size(), 1u);
  const auto& box = boxes_.shown[0];
  EXPECT_EQ(box.kind, tirven::app::BoxKind::Warning);
  EXPECT_EQ(box.title, "Possibly unsafe document");
  EXPECT_EQ(box.text,
            "\u201c" "evil.pdf\u201d was not opened: the document checker stopped unexpectedly (aborted). "
            "The file may be damaged or crafted to attack PDF software.\n\n"
            "Opening it could make Tirven stop responding or close.");
  EXPECT_EQ(box.buttons, (std::vector<std::string>{"Open Anyway", "Cancel"}));

  boxes_.answer = std::nullopt;  // dismissed
  EXPECT_FALSE(iso::allow_open(boxes_, "/docs/evil.pdf", bytes));
  boxes_.answer = 0;  // Open Anyway
  const auto before = iso::workers_started();
  EXPECT_TRUE(iso::allow_open(boxes_, "/docs/evil.pdf", bytes));
  EXPECT_TRUE(iso::allow_open(boxes_, "/docs/evil.pdf", bytes));
  EXPECT_EQ(iso::workers_started(), before + 2);  // never remembered
}

TEST_F(Gate, WorkerThatCannotStartIsRefusedLikeACrash) {
  iso::set_worker_program(fs::path("/nonexistent/tirven"));
  const auto bytes = shared(unique_pdf());
  boxes_.answer = 1;
  EXPECT_FALSE(iso::allow_open(boxes_, "/docs/a.pdf", bytes));
  ASSERT_EQ(boxes_.shown.size(), 1u);
  EXPECT_NE(boxes_.shown[0].text.find("the document checker could not be started: No such file or directory"),
            std::string::npos)
      << boxes_.shown[0].text;
  boxes_.answer = 0;
  EXPECT_TRUE(iso::allow_open(boxes_, "/docs/a.pdf", bytes));
  // Not remembered: a working worker checks it later.
  iso::set_worker_program(fs::path(TIRVEN_BINARY));
  const auto before = iso::workers_started();
  EXPECT_TRUE(iso::allow_open(boxes_, "/docs/a.pdf", bytes));
  EXPECT_EQ(iso::workers_started(), before + 1);
}

TEST_F(Gate, UnderAScriptTheMessageBecomesThePendingError) {
  ScopedEnv script("QUORSEL_SCRIPT", "/tmp/script.txt");
  ScopedEnv fault("QUORSEL_WORKER_FAULT", "crash");
  std::string pending = "older error";
  boxes_.answer = 0;
  EXPECT_FALSE(iso::allow_open(boxes_, "/docs/sub/", shared(unique_pdf()), &pending));
  EXPECT_TRUE(boxes_.shown.empty());
  // A path without a last name gives an empty name.
  EXPECT_EQ(pending,
            "\u201c\u201d was not opened: the document checker stopped unexpectedly (aborted). "
            "The file may be damaged or crafted to attack PDF software.");
}

TEST_F(Gate, SwitchedOffByEnvironmentOrStoredSwitch) {
  ScopedEnv fault("QUORSEL_WORKER_FAULT", "crash");
  const auto before = iso::workers_started();
  {
    ScopedEnv off("QUORSEL_NO_ISOLATION", "");
    EXPECT_FALSE(iso::enabled());
    EXPECT_TRUE(iso::allow_open(boxes_, "/docs/a.pdf", shared(unique_pdf())));
  }
  const fs::path file = settings_.folder() / "isolated-check.json";
  ASSERT_EQ(iso::switch_file(), file);
  struct Row {
    const char* content;
    bool on;
  };
  for (const Row& row : {Row{"false", false}, Row{"  false\n", false}, Row{"true", true}, Row{"0", true},
                         Row{"\"false\"", true}, Row{"fals", true}, Row{"", true}}) {
    const std::string_view bytes(row.content);
    FILE* f = std::fopen(file.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
    EXPECT_EQ(iso::enabled(), row.on) << row.content;
  }
  fs::remove(file);
  EXPECT_TRUE(iso::enabled());
  EXPECT_EQ(iso::workers_started(), before);
  EXPECT_TRUE(boxes_.shown.empty());
}

TEST_F(Gate, CommandFlipsTheStoredSwitch) {
  const fs::path file = settings_.folder() / "isolated-check.json";
  EXPECT_EQ(iso::toggle(), "Files are no longer checked in a separate process before they open");
  EXPECT_EQ(quorsel_core::testing::read_file(file), (std::vector<std::uint8_t>{'f', 'a', 'l', 's', 'e'}));
  EXPECT_FALSE(iso::enabled());

  EXPECT_EQ(iso::toggle(), "Files are checked in a separate, restricted process before they open");
  EXPECT_EQ(quorsel_core::testing::read_file(file), (std::vector<std::uint8_t>{'t', 'r', 'u', 'e'}));

  // The environment switch counts as off, so the command stores "on".
  ScopedEnv off("QUORSEL_NO_ISOLATION", "");
  EXPECT_EQ(iso::toggle(), "Files are checked in a separate, restricted process before they open");
  EXPECT_EQ(quorsel_core::testing::read_file(file), (std::vector<std::uint8_t>{'t', 'r', 'u', 'e'}));
}

// The menu command, run as the user runs it, decides whether opening a file starts the check:
// with a worker that crashes, a file is refused while the check is on and opens unchecked
// while it is off.
TEST_F(Gate, MenuCommandDecidesWhetherOpeningChecks) {
  ScopedEnv fault("QUORSEL_WORKER_FAULT", "crash");
  tirven::fakes::FakeToolkit kit;
  tirven::fakes::FakeMessageBoxes boxes;
  tirven::fakes::FakeFileDialogs dialogs;
  tirven::app::QuorselApp app(kit, boxes, dialogs);
  struct Row {
    bool run_command;  // the command runs before the file opens
    const char* status;
    bool checked;
  };
  const Row rows[] = {
      {false, "", true},
      {true, "Files are no longer checked in a separate process before they open", false},
      {true, "Files are checked in a separate, restricted process before they open", true},
  };
  for (const Row& row : rows) {
    if (row.run_command) tirven::ext::run(app, "protect.isolation");
    EXPECT_EQ(app.status.text.value_or(""), row.status);
    EXPECT_FALSE(app.dialogs.error.has_value()) << *app.dialogs.error;
    EXPECT_EQ(iso::enabled(), row.checked) << row.status;
    TempFile file("doc.pdf");
    file.write(unique_pdf());
    const auto workers = iso::workers_started();
    const auto boxes_shown = boxes.shown.size();
    const auto tabs = app.tabs.size();
    boxes.answers = {std::size_t{1}};  // Cancel
    app.open_path(file.path());
    ASSERT_TRUE(tirven::fakes::finish_opens(app));
    EXPECT_EQ(iso::workers_started(), workers + (row.checked ? 1 : 0)) << row.status;
    EXPECT_EQ(boxes.shown.size(), boxes_shown + (row.checked ? 1 : 0)) << row.status;
    EXPECT_EQ(app.tabs.size(), tabs + (row.checked ? 0 : 1)) << row.status;
  }
}

// ---- the self-test, through the program itself ----------------------------------------------

class SelfTest : public ::testing::Test {
 protected:
  TempFile doc_{"doc.pdf"};
  void SetUp() override { doc_.write(quorsel_core::testing::page_document(2).bytes()); }
};

TEST_F(SelfTest, SoundDocumentReportsItsPages) {
  const auto r = check_isolated(doc_.path(), {});
  EXPECT_EQ(r.code, 0);
  const std::string sandboxed = sandbox_here() ? "true" : "false";
  EXPECT_TRUE(r.out.starts_with("ok pages=2 password=false sandboxed=" + sandboxed + " millis=")) << r.out;
  EXPECT_EQ(r.out.find(" error="), std::string::npos) << r.out;
  EXPECT_TRUE(r.out.ends_with("\n"));
}

TEST_F(SelfTest, FaultsAreRefusedWithExitStatus3) {
  struct Row {
    const char* fault;
    std::vector<std::string> accepted;
    std::vector<std::string> env{};
  };
  const std::vector<Row> rows{
      {"crash", {"refused: the document checker stopped unexpectedly (aborted)\n"}},
      // An allocation may fail before the resident-memory watch sees the growth.
      {"memory",
       {"refused: the document checker needed more memory than allowed\n",
        "refused: the document checker stopped unexpectedly (aborted)\n"}},
      // The program's own time limit: nothing but the limit ends a hang.
      {"hang", {"refused: the document checker did not finish in time\n"}, {"QUORSEL_CHECK_TIMEOUT_SECS=nonsense"}},
      // A limit set for the self-test is the one that ends it.
      {"hang", {"refused: the document checker did not finish in time\n"}, {"QUORSEL_CHECK_TIMEOUT_SECS=1"}},
  };
  for (const auto& row : rows) {
    std::vector<std::string> env = row.env;
    env.push_back(std::string("QUORSEL_WORKER_FAULT=") + row.fault);
    const auto r = check_isolated(doc_.path(), env);
    EXPECT_EQ(r.code, 3) << row.fault;
    EXPECT_NE(std::find(row.accepted.begin(), row.accepted.end(), r.out), row.accepted.end())
        << row.fault << ": " << r.out;
  }
}

TEST_F(SelfTest, SandboxDeniesWritesAndNetwork) {
  TIRVEN_NEED(sandbox_here(), "no sandbox on this machine");
  Listener listener;
  ASSERT_GT(listener.port, 0);
  const fs::path target = doc_.folder() / "written.txt";
  const std::string network = "QUORSEL_WORKER_FAULT=network:127.0.0.1:" + std::to_string(listener.port);
  struct Row {
    std::vector<std::string> env;
    std::string expected;
  };
  const std::vector<Row> rows{
      {{"QUORSEL_WORKER_FAULT=write:" + target.string()}, "ok pages=0 password=false sandboxed=true millis=0 error=write denied\n"},
      {{network}, "ok pages=0 password=false sandboxed=true millis=0 error=network denied\n"},
      {{"QUORSEL_WORKER_FAULT=write:" + target.string(), "QUORSEL_NO_SANDBOX=1"},
       "ok pages=0 password=false sandboxed=false millis=0 error=write allowed\n"},
      {{network, "QUORSEL_NO_SANDBOX="}, "ok pages=0 password=false sandboxed=false millis=0 error=network reachable\n"},
  };
  for (const auto& row : rows) {
    const bool sandboxed = row.expected.find("sandboxed=true") != std::string::npos;
    const auto r = check_isolated(doc_.path(), row.env);
    EXPECT_EQ(r.code, 0) << row.env[0];
    EXPECT_EQ(r.out, row.expected) << row.env[0];
    if (row.env[0].find("write:") != std::string::npos) {
      EXPECT_EQ(fs::exists(target), !sandboxed);
    }
  }
}

TEST_F(SelfTest, UnreadableNetworkAddressEndsTheWorkerWithAFailure) {
  const auto r = check_isolated(doc_.path(), {"QUORSEL_WORKER_FAULT=network:localhost"});
  EXPECT_EQ(r.code, 3);
  EXPECT_TRUE(r.out.starts_with("refused: the document checker stopped unexpectedly (exit status: ")) << r.out;
}

TEST_F(SelfTest, NotAPdfPassesWithItsError) {
  doc_.write({'n', 'o', 't', ' ', 'p', 'd', 'f'});
  const auto r = check_isolated(doc_.path(), {});
  EXPECT_EQ(r.code, 0);
  EXPECT_TRUE(r.out.starts_with("ok pages=0 password=false ")) << r.out;
  EXPECT_NE(r.out.find(" error="), std::string::npos) << r.out;
}

}  // namespace
