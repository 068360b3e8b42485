#include "app/document/precheck/isolation.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <mutex>
#include <nlohmann/json.hpp>
#include <set>
#include <thread>
#include <vector>

#include "app/document/tabs/app.h"
#include "app/document/settings/prefs.h"
#include "app/shell/commands/rows.h"
#include "app/protect/policies/store.h"
#include "core/content/render.h"
#include "core/document/properties.h"
#include "core/syntax/utf8.h"
#include "core/text/text.h"
#include "core/write/persist.h"
#include "platform/os/process.h"
#include "platform/os/sandbox.h"

namespace tirven::isolation {

namespace fs = std::filesystem;
namespace os = tirven::platform::os;
using quorsel_core::Error;

namespace {

constexpr std::uint64_t kMiB = 1048576;

bool env_set(const char* name) { return std::getenv(name) != nullptr; }

void note(const std::string& line) { std::fprintf(stderr, "tirven: %s\n", line.c_str()); }

// Content that passed the check in this process, by SHA-256; only ever grows.
std::mutex CHECKED_MUTEX;
std::set<std::array<std::uint8_t, 32>> CHECKED;

std::mutex WORKER_MUTEX;
std::optional<fs::path> WORKER_PROGRAM;
std::atomic<std::uint64_t> WORKERS_STARTED{0};

// The whole input: standard input for "-", else the file.
std::expected<std::vector<std::uint8_t>, std::string> read_input(const std::string& arg) {
  auto io_error = [](int e) { return Error::io(std::error_code(e, std::generic_category())).message(); };
  const int fd = arg == "-" ? 0 : ::open(arg.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::unexpected(io_error(errno));
  std::vector<std::uint8_t> bytes;
  std::uint8_t buffer[65536];
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      const int e = errno;
      if (fd != 0) ::close(fd);
      return std::unexpected(io_error(e));
    }
    if (n == 0) break;
    bytes.insert(bytes.end(), buffer, buffer + n);
  }
  if (fd != 0) ::close(fd);
  return bytes;
}

// What the checker reads: the bytes, and the file they map when they do.
struct Input {
  std::span<const std::uint8_t> bytes;
  const quorsel_core::document::FileBytes* file = nullptr;
};

// All of `bytes` written to `fd`; the error number when a write fails.
int write_all(int fd, std::span<const std::uint8_t> bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return n < 0 ? errno : EIO;
    done += static_cast<std::size_t>(n);
  }
  return 0;
}

// The document's bytes in an anonymous, sealed memory file the worker reads as its input.
// Bytes that map a file are copied from the file, which leaves its pages out of this
// process's memory; read from memory when the file changed meanwhile.
std::expected<int, std::string> sealed_copy(const Input& input) {
  const int fd = memfd_create("tirven-document", MFD_CLOEXEC | MFD_ALLOW_SEALING);
  if (fd < 0) return std::unexpected(os::errno_text(errno));
  int e = 0;
  const bool from_file = input.file && input.file->read_mapped_file([&](std::span<const std::uint8_t> piece) {
    e = write_all(fd, piece);
    return e == 0;
  });
  if (!from_file && (ftruncate(fd, 0) != 0 || lseek(fd, 0, SEEK_SET) != 0 || (e = write_all(fd, input.bytes)) != 0)) {
    if (e == 0) e = errno;
    close(fd);
    return std::unexpected(os::errno_text(e));
  }
  fcntl(fd, F_ADD_SEALS, F_SEAL_SEAL | F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_WRITE);
  if (lseek(fd, 0, SEEK_SET) != 0) {
    const int e = errno;
    close(fd);
    return std::unexpected(os::errno_text(e));
  }
  return fd;
}

// The last line of the output that begins with "{"; only that one is read.
std::optional<Probe> last_report(const std::string& out) {
  std::string_view rest(out);
  while (!rest.empty()) {
    if (rest.back() == '\n') rest.remove_suffix(1);
    const auto start = rest.rfind('\n');
    std::string_view line = start == std::string_view::npos ? rest : rest.substr(start + 1);
    rest = start == std::string_view::npos ? std::string_view{} : rest.substr(0, start + 1);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (line.empty() || line.front() != '{') continue;
    return parse_probe(line);
  }
  return std::nullopt;
}

std::string trim(std::string_view s) {
  const auto is_space = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v'; };
  while (!s.empty() && is_space(s.front())) s.remove_prefix(1);
  while (!s.empty() && is_space(s.back())) s.remove_suffix(1);
  return std::string(s);
}

std::string crash_reason(const os::ExitStatus& status, const std::string& err) {
  if (status.signaled) return os::signal_name(status.signal);
  std::string reason = "exit status: " + std::to_string(status.code);
  std::string_view rest(err);
  while (!rest.empty()) {
    const auto end = rest.find_last_not_of("\r\n");
    if (end == std::string_view::npos) break;
    rest = rest.substr(0, end + 1);
    const auto start = rest.rfind('\n');
    const std::string line = trim(start == std::string_view::npos ? rest : rest.substr(start + 1));
    rest = start == std::string_view::npos ? std::string_view{} : rest.substr(0, start);
    if (line.empty()) continue;
    // 200 characters, not bytes; the text is made valid first.
    std::string text = quorsel_core::utf8::decode_lossy(line), cut;
    std::size_t pos = 0;
    for (int count = 0; count < 200 && pos < text.size(); ++count)
      quorsel_core::utf8::append(cut, quorsel_core::utf8::next(text, pos));
    reason += ": " + cut;
    break;
  }
  return reason;
}

std::string display_name(const fs::path& path) {
  const fs::path name = path.filename();
  if (name.empty() || name == "." || name == "..") return {};
  return quorsel_core::utf8::decode_lossy(name.string());
}

}  // namespace

// ---- reports ---------------------------------------------------------------------------------

std::optional<Probe> parse_probe(std::string_view line) {
  const auto json = nlohmann::json::parse(line.begin(), line.end(), nullptr, false);
  if (json.is_discarded() || !json.is_object()) return std::nullopt;
  Probe p;
  if (auto it = json.find("pages"); it != json.end()) {
    if (!it->is_number_unsigned() || it->get<std::uint64_t>() > UINT32_MAX) return std::nullopt;
    p.pages = it->get<std::uint32_t>();
  }
  if (auto it = json.find("password"); it != json.end()) {
    if (!it->is_boolean()) return std::nullopt;
    p.password = it->get<bool>();
  }
  if (auto it = json.find("error"); it != json.end() && !it->is_null()) {
    if (!it->is_string()) return std::nullopt;
    p.error = it->get<std::string>();
  }
  if (auto it = json.find("millis"); it != json.end()) {
    if (!it->is_number_unsigned()) return std::nullopt;
    p.millis = it->get<std::uint64_t>();
  }
  return p;
}

std::string report_line(const Probe& probe) {
  nlohmann::ordered_json json;
  json["pages"] = probe.pages;
  json["password"] = probe.password;
  json["error"] = probe.error ? nlohmann::ordered_json(*probe.error) : nlohmann::ordered_json(nullptr);
  json["millis"] = probe.millis;
  return json.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

std::string Failure::text() const {
  switch (kind) {
    case Kind::Crashed: return "the document checker stopped unexpectedly (" + reason + ")";
    case Kind::TimedOut: return "the document checker did not finish in time";
    case Kind::OutOfMemory: return "the document checker needed more memory than allowed";
    case Kind::NotStarted: return "the document checker could not be started: " + reason;
    case Kind::Stopped: return "the document check was stopped";
  }
  return {};
}

// ---- the switch -----------------------------------------------------------------------------

std::optional<fs::path> switch_file() {
  auto dir = protect::store::dir();
  if (!dir) return std::nullopt;
  return *dir / "isolated-check.json";
}

bool enabled() {
  if (env_set("QUORSEL_NO_ISOLATION")) return false;
  const auto file = switch_file();
  if (!file) return true;
  std::ifstream in(*file, std::ios::binary);
  if (!in) return true;
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const auto json = nlohmann::json::parse(text, nullptr, false);
  if (json.is_discarded() || !json.is_boolean()) return true;
  return json.get<bool>();
}

std::string toggle() {
  const bool was_on = enabled();
  const auto dir = protect::store::dir();
  if (!dir) return "There is no settings folder.";
  std::error_code ec;
  fs::create_directories(*dir, ec);
  if (ec) return ec.message();
  const std::string_view value = was_on ? "false" : "true";
  const auto saved = quorsel_core::persist::save(
      *dir / "isolated-check.json",
      std::span(reinterpret_cast<const std::uint8_t*>(value.data()), value.size()));
  if (!saved) return "isolated-check.json could not be saved: " + saved.error().message();
  return was_on ? "Files are no longer checked in a separate process before they open"
                : "Files are checked in a separate, restricted process before they open";
}

namespace {

bool switch_check(app::QuorselApp& app) {
  app.set_status(toggle());
  return true;
}

constexpr ext::CommandRow kModuleRows[] = {
    {"protect.isolation", "Protect", "Check Files in a Separate Process",
     "sandbox isolation safety untrusted check worker", 0, switch_check},
};

}  // namespace

RowSpan module_rows() { return kModuleRows; }

// ---- one check ------------------------------------------------------------------------------

void set_worker_program(std::optional<fs::path> program) {
  std::lock_guard lock(WORKER_MUTEX);
  WORKER_PROGRAM = std::move(program);
}

std::uint64_t workers_started() { return WORKERS_STARTED.load(); }

namespace {

std::expected<Probe, Failure> probe_input(const Input& bytes, const Limits& limits, const std::atomic<bool>* stop,
                                          const FirstPageRequest* first_page) {
  auto not_started = [](std::string reason) {
    return std::unexpected(Failure{Failure::Kind::NotStarted, std::move(reason)});
  };
  std::optional<fs::path> program;
  {
    std::lock_guard lock(WORKER_MUTEX);
    program = WORKER_PROGRAM;
  }
  if (!program) {
    auto self = os::self_executable();
    if (!self) return not_started(self.error());
    program = *self;
  }
  // Checked here because a sandbox launcher would report a missing program only as its own
  // failure, which reads like a crash of the worker.
  if (::access(program->c_str(), X_OK) != 0) return not_started(os::errno_text(errno));

  // Decided before the worker runs, never from what it prints.
  const bool no_sandbox = env_set("QUORSEL_NO_SANDBOX");
  const os::SandboxKind kind = no_sandbox ? os::SandboxKind::None : os::available_sandbox();
  if (no_sandbox) note("QUORSEL_NO_SANDBOX is set: the document checker runs without the sandbox");
  else if (kind == os::SandboxKind::None) note("no sandbox is available: the document checker runs unconfined");
  if (env_set("QUORSEL_WORKER_FAULT")) note("QUORSEL_WORKER_FAULT is set: the document checker simulates a fault");

  auto input = sealed_copy(bytes);
  if (!input) return not_started(input.error());
  struct Closer {
    int fd;
    ~Closer() { close(fd); }
  } closer{*input};

  os::SpawnOptions options;
  options.argv = {program->string(), "--document-worker", "-"};
  if (first_page && first_page->width > 0)
    options.argv.push_back("--first-page=" + std::to_string(std::min(first_page->width, kFirstPageMaxSide)));
  options.env = os::environment_subset({"QUORSEL_WORKER_FAULT"}, true);
  options.stdin_fd = *input;
  options.limits.cpu_secs = limits.cpu_secs;
#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
  // A backstop for growth between two polls; the resident-memory watch is the real limit.
  // The sanitizers reserve far more address space than they use.
  options.limits.address_space = limits.memory_mib * kMiB * 2 + 1024 * kMiB;
#endif
  os::Confinement confinement;
  confinement.read_only = {*program};
  if (auto confined = os::confine(options, kind, confinement); !confined)
    return not_started(confined.error());

  os::Watch watch;
  watch.timeout = limits.timeout;
  watch.max_resident_bytes = limits.memory_mib * kMiB;
  watch.stop = stop;
  // The output is read as it comes: page 1 reaches the window before the check ends.
  WorkerOutput output(first_page ? first_page->done : std::function<void(FirstPage)>{});
  watch.out_sink = [&output](std::string_view chunk) { output.feed(chunk); };
  ++WORKERS_STARTED;
  auto result = os::run(options, watch);
  if (!result) return not_started(result.error());
  switch (result->outcome) {
    case os::RunResult::Outcome::TimedOut: return std::unexpected(Failure{Failure::Kind::TimedOut, {}});
    case os::RunResult::Outcome::OutOfMemory: return std::unexpected(Failure{Failure::Kind::OutOfMemory, {}});
    case os::RunResult::Outcome::Stopped: return std::unexpected(Failure{Failure::Kind::Stopped, {}});
    case os::RunResult::Outcome::Exited: break;
  }
  if (auto report = last_report(output.text())) {
    report->sandboxed = kind != os::SandboxKind::None;
    return *report;
  }
  const os::ExitStatus status = os::unwrap_status(result->status, kind);
  return std::unexpected(Failure{Failure::Kind::Crashed, crash_reason(status, result->err)});
}

}  // namespace

std::expected<Probe, Failure> probe(std::span<const std::uint8_t> bytes, const Limits& limits,
                                    const std::atomic<bool>* stop, const FirstPageRequest* first_page) {
  return probe_input(Input{bytes}, limits, stop, first_page);
}

// ---- the gate -------------------------------------------------------------------------------

namespace {

// The gate's check of `data`, a pass remembered by content (a stopped check is not a pass).
std::array<std::uint8_t, 32> digest_of(const Input& data) {
  return (data.file ? quorsel_core::persist::Fingerprint::of_bytes(*data.file)
                    : quorsel_core::persist::Fingerprint::of_bytes(data.bytes))
      .sha256;
}

std::expected<void, Failure> checked_once(const Input& data, const std::atomic<bool>* stop,
                                          const FirstPageRequest* first_page = nullptr) {
  bool none_passed = false;
  {
    std::lock_guard lock(CHECKED_MUTEX);
    none_passed = CHECKED.empty();
  }
  std::array<std::uint8_t, 32> digest{};
  std::optional<std::thread> digesting;
  if (none_passed) {
    // Nothing can have passed yet (the first file of a run): the digest, which takes a large
    // file a good part of the check's time, is only needed to remember the pass, so it is
    // taken beside the worker instead of before it.
    try {
      digesting.emplace([&] { digest = digest_of(data); });
    } catch (...) {
      digesting.reset();
    }
  }
  if (!digesting) {
    digest = digest_of(data);
    std::lock_guard lock(CHECKED_MUTEX);
    if (CHECKED.contains(digest)) return {};
  }
  auto outcome = probe_input(data, GATE_LIMITS, stop, first_page);
  if (digesting) digesting->join();
  if (!outcome) return std::unexpected(std::move(outcome.error()));
  std::lock_guard lock(CHECKED_MUTEX);
  CHECKED.insert(digest);
  return {};
}

}  // namespace

bool check_ahead(std::span<const std::uint8_t> bytes) {
  if (!enabled()) return false;
  return checked_once(Input{bytes}, nullptr).has_value();
}

namespace {

std::optional<Failure> examine_input(const Input& data, const std::atomic<bool>* stop,
                                     const FirstPageRequest* first_page = nullptr) {
  if (!enabled()) {
    if (env_set("QUORSEL_NO_ISOLATION")) note("QUORSEL_NO_ISOLATION is set: files open without the document check");
    return std::nullopt;
  }
  auto outcome = checked_once(data, stop, first_page);
  if (outcome) return std::nullopt;
  if (outcome.error().kind == Failure::Kind::NotStarted) note(outcome.error().text());
  return std::move(outcome).error();
}

}  // namespace

std::optional<Failure> examine(std::span<const std::uint8_t> data, const std::atomic<bool>* stop) {
  return examine_input(Input{data}, stop);
}

std::optional<Failure> examine(const quorsel_core::document::FileBytes& data, const std::atomic<bool>* stop,
                               const FirstPageRequest* first_page) {
  return examine_input(Input{data.span(), &data}, stop, first_page);
}

bool admit(app::MessageBoxes& boxes, const fs::path& path, const Failure& failure, std::string* pending_error) {
  const std::string message = "\u201c" + display_name(path) + "\u201d was not opened: " + failure.text() +
                              ". The file may be damaged or crafted to attack PDF software.";
  if (env_set("QUORSEL_SCRIPT")) {
    if (pending_error) *pending_error = message;
    return false;
  }
  app::MessageBox box;
  box.kind = app::BoxKind::Warning;
  box.title = "Possibly unsafe document";
  box.text = message + "\n\nOpening it could make Tirven stop responding or close.";
  box.buttons = {"Open Anyway", "Cancel"};
  // Return and Escape must not open a file that just failed the check.
  box.default_button = 1;
  box.cancel_button = 1;
  const auto chosen = boxes.show(box);
  return chosen && *chosen == 0;
}

bool allow_open(app::MessageBoxes& boxes, const fs::path& path,
                const quorsel_core::document::SharedBytes& bytes, std::string* pending_error) {
  const std::span<const std::uint8_t> data = bytes ? bytes->span() : std::span<const std::uint8_t>();
  const auto failure = examine(data);
  return !failure || admit(boxes, path, *failure, pending_error);
}

// ---- the self-test --------------------------------------------------------------------------

namespace {

// The self-test's limits. QUORSEL_CHECK_TIMEOUT_SECS (1 to 3600) replaces the time limit: on a
// slow, loaded machine a test sets a long one, so that a worker that is merely slow to fail is
// not taken for one that hangs.
Limits self_test_limits() {
  Limits limits = SELF_TEST_LIMITS;
  if (const char* value = std::getenv("QUORSEL_CHECK_TIMEOUT_SECS")) {
    char* end = nullptr;
    const long secs = std::strtol(value, &end, 10);
    if (end != value && *end == '\0' && secs >= 1 && secs <= 3600) limits.timeout = std::chrono::seconds(secs);
  }
  return limits;
}

}  // namespace

void check_main(const std::string& path) {
  std::string line;
  int code = 0;
  auto bytes = read_input(path);
  if (!bytes) {
    // No worker ran: report what opening the file says.
    line = "ok pages=0 password=false sandboxed=false millis=0 error=" + bytes.error();
  } else if (auto outcome = probe(*bytes, self_test_limits())) {
    line = "ok pages=" + std::to_string(outcome->pages) + " password=" + (outcome->password ? "true" : "false") +
           " sandboxed=" + (outcome->sandboxed ? "true" : "false") + " millis=" + std::to_string(outcome->millis);
    if (outcome->error) line += " error=" + *outcome->error;
  } else {
    line = "refused: " + outcome.error().text();
    code = 3;
  }
  line += '\n';
  std::fputs(line.c_str(), stdout);
  std::fflush(stdout);
  std::exit(code);
}

// ---- the worker -----------------------------------------------------------------------------

namespace {

// The document as the worker reads it: a file or standard input (a sealed memory file) mapped
// where it can be, without the copies of reading it into a growing buffer.
std::expected<quorsel_core::document::SharedBytes, std::string> read_shared_input(const std::string& arg) {
  auto io_error = [](int e) { return Error::io(std::error_code(e, std::generic_category())).message(); };
  const int fd = arg == "-" ? 0 : ::open(arg.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::unexpected(io_error(errno));
  auto bytes = quorsel_core::document::read_shared_fd(fd);
  if (fd != 0) ::close(fd);
  if (!bytes) return std::unexpected(bytes.error().message());
  return std::move(*bytes);
}

void write_first_page(std::uint32_t pages, std::pair<float, float> size, const std::optional<std::string>& mode,
                      const quorsel_core::render::Bitmap& drawn) {
  if (drawn.pixels.size() != std::size_t{drawn.width} * drawn.height * 4) return;
  const std::string header =
      first_page_header(pages, size.first, size.second, drawn.width, drawn.height, mode.value_or(std::string()));
  if (header.empty()) return;
  std::fwrite(header.data(), 1, header.size(), stdout);
  std::fwrite(drawn.pixels.data(), 1, drawn.pixels.size(), stdout);
  std::fflush(stdout);
}

[[noreturn]] void print_and_exit(const std::string& line) {
  std::fputs((line + "\n").c_str(), stdout);
  std::fflush(stdout);
  std::exit(0);
}

[[noreturn]] void fault_report(const std::string& error) {
  nlohmann::ordered_json json;
  json["error"] = error;
  json["pages"] = 0;
  print_and_exit(json.dump());
}

[[noreturn]] void fault_memory() {
  std::vector<void*> blocks;
  for (;;) {
    void* block = std::malloc(64 * kMiB);
    if (!block) std::abort();
    std::memset(block, 1, 64 * kMiB);
    blocks.push_back(block);
  }
}

[[noreturn]] void fault_write(const std::string& path) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  bool ok = fd >= 0 && ::write(fd, "x", 1) == 1;
  if (fd >= 0) ok = ::close(fd) == 0 && ok;
  fault_report(ok ? "write allowed" : "write denied");
}

// "IPv4:port" or "[IPv6]:port"; nothing when it is neither.
std::optional<sockaddr_storage> parse_address(const std::string& text, socklen_t& length) {
  const auto colon = text.rfind(':');
  if (colon == std::string::npos) return std::nullopt;
  std::string host = text.substr(0, colon);
  const std::string port_text = text.substr(colon + 1);
  if (port_text.empty() || port_text.size() > 5 ||
      !std::all_of(port_text.begin(), port_text.end(), [](char c) { return c >= '0' && c <= '9'; }))
    return std::nullopt;
  const unsigned long port = std::stoul(port_text);
  if (port > 65535) return std::nullopt;
  sockaddr_storage storage{};
  if (host.size() >= 2 && host.front() == '[' && host.back() == ']') {
    host = host.substr(1, host.size() - 2);
    auto* a6 = reinterpret_cast<sockaddr_in6*>(&storage);
    if (inet_pton(AF_INET6, host.c_str(), &a6->sin6_addr) != 1) return std::nullopt;
    a6->sin6_family = AF_INET6;
    a6->sin6_port = htons(static_cast<std::uint16_t>(port));
    length = sizeof(sockaddr_in6);
    return storage;
  }
  auto* a4 = reinterpret_cast<sockaddr_in*>(&storage);
  if (inet_pton(AF_INET, host.c_str(), &a4->sin_addr) != 1) return std::nullopt;
  a4->sin_family = AF_INET;
  a4->sin_port = htons(static_cast<std::uint16_t>(port));
  length = sizeof(sockaddr_in);
  return storage;
}

[[noreturn]] void fault_network(const std::string& target) {
  socklen_t length = 0;
  const auto address = parse_address(target, length);
  if (!address) {
    std::fputs(("tirven: not an address and port: " + target + "\n").c_str(), stderr);
    std::exit(2);
  }
  bool reached = false;
  const int fd = socket(address->ss_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd >= 0) {
    int r = connect(fd, reinterpret_cast<const sockaddr*>(&*address), length);
    if (r == 0) {
      reached = true;
    } else if (errno == EINPROGRESS) {
      pollfd p{fd, POLLOUT, 0};
      if (poll(&p, 1, 2000) == 1) {
        int error = 0;
        socklen_t len = sizeof error;
        reached = getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &len) == 0 && error == 0;
      }
    }
    close(fd);
  }
  fault_report(reached ? "network reachable" : "network denied");
}

}  // namespace

void worker_main(const std::string& arg, std::string_view option) {
  // A crash of the worker leaves no core file behind and nobody may attach to it.
  prctl(PR_SET_DUMPABLE, 0, 0, 0, 0);
  if (const char* fault = std::getenv("QUORSEL_WORKER_FAULT")) {
    const std::string value(fault);
    if (value == "memory") fault_memory();
    if (value == "crash") std::abort();
    if (value == "hang")
      for (;;) pause();
    if (value.starts_with("write:")) fault_write(value.substr(6));
    if (value.starts_with("network:")) fault_network(value.substr(8));
  }

  std::uint32_t first_width = 0;
  if (option.starts_with("--first-page=")) {
    const std::string value(option.substr(13));
    char* end = nullptr;
    const unsigned long wide = std::strtoul(value.c_str(), &end, 10);
    if (end != value.c_str() && *end == '\0' && wide >= 1 && wide <= kFirstPageMaxSide)
      first_width = static_cast<std::uint32_t>(wide);
  }

  const auto start = std::chrono::steady_clock::now();
  Probe report;
  auto input = read_shared_input(arg);
  if (!input) {
    report.error = input.error();
  } else {
    auto doc = quorsel_core::document::Document::from_bytes(std::move(*input));
    if (!doc) {
      if (doc.error().kind() == Error::Kind::PasswordRequired) report.password = true;
      else report.error = doc.error().message();
    } else {
      report.pages = static_cast<std::uint32_t>(std::min<std::size_t>(doc->page_count(), UINT32_MAX));
      if (doc->page_count() > 0) {
        // page_size already counts each side as at least 1 and gives A4 for a degenerate box.
        const auto size = doc->page_size(0);
        const float longer = size ? std::max(size->first, size->second) : 841.8898f;
        quorsel_core::render::RenderOptions options;
        options.scale = 256.0f / std::max(longer, 1.0f);
        if (first_width > 0 && size) {
          // Drawn as the window will show it; this drawing is also the check's.
          options.scale = std::min(static_cast<float>(first_width) / std::max(size->first, 1.0f),
                                   static_cast<float>(kFirstPageMaxSide) / std::max(longer, 1.0f));
          options.with_annotations = true;
        }
        auto drawn = quorsel_core::render::render_page(*doc->pdf(), 0, options);
        if (!drawn) report.error = "page 1 could not be drawn: " + drawn.error().message();
        else if (first_width > 0 && size)
          write_first_page(report.pages, *size, quorsel_core::document::viewer_preferences(*doc).page_mode, *drawn);
        (void)quorsel_core::text::extract(*doc, 0);
      }
    }
  }
  const auto elapsed = std::chrono::steady_clock::now() - start;
  report.millis = static_cast<std::uint64_t>(
      std::max<std::int64_t>(0, std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count()));
  print_and_exit(report_line(report));
}

}  // namespace tirven::isolation
