#pragma once
// The document pre-check: before a PDF opens in a tab, a short-lived copy of this program (the
// document worker) opens the same bytes, draws the first page and extracts its text inside the
// sandbox, with limits on time, memory and processor time. A file that makes it crash, hang or
// grow too large opens only when the user insists.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "app/shell/window/ui_services.h"
#include "app/document/precheck/worker_output.h"
#include "core/document/document.h"

namespace tirven::app {
class QuorselApp;
}  // namespace tirven::app

namespace tirven::isolation {

// The worker's report. Read from one JSON object; every key optional, unknown keys ignored.
struct Probe {
  std::uint32_t pages = 0;            // 0 when the document could not be opened
  bool password = false;              // the document needs a password
  std::optional<std::string> error;   // why it could not be opened or drawn
  std::uint64_t millis = 0;           // time the worker spent
  bool sandboxed = false;             // set by the parent: the worker ran confined

  friend bool operator==(const Probe&, const Probe&) = default;
};

// Asks the worker for page 1 drawn `width` pixels wide (no side over kFirstPageMaxSide);
// `done` gets it on a reader thread as soon as the worker has drawn it, before the check ends.
struct FirstPageRequest {
  std::uint32_t width = 0;
  std::function<void(FirstPage)> done;
};

// One report line; nothing when it is not a JSON object of the expected types.
std::optional<Probe> parse_probe(std::string_view line);
// The line the worker prints: {"pages":N,"password":B,"error":S|null,"millis":M}.
std::string report_line(const Probe& probe);

// Why a check failed.
struct Failure {
  enum class Kind { Crashed, TimedOut, OutOfMemory, NotStarted, Stopped };
  Kind kind = Kind::Crashed;
  std::string reason;  // Crashed and NotStarted only

  std::string text() const;
  friend bool operator==(const Failure&, const Failure&) = default;
};

struct Limits {
  std::chrono::milliseconds timeout;
  std::uint64_t memory_mib = 0;  // resident memory
  std::uint64_t cpu_secs = 0;
};
inline constexpr Limits GATE_LIMITS{std::chrono::seconds(20), 2048, 30};
inline constexpr Limits SELF_TEST_LIMITS{std::chrono::seconds(10), 1024, 20};

// Whether files are checked before they open: false when QUORSEL_NO_ISOLATION is set (to
// anything), else the switch stored in isolated-check.json (on when missing or not a boolean).
// Read afresh on every call.
bool enabled();
// Where the switch is stored; nothing when there is no settings folder.
std::optional<std::filesystem::path> switch_file();

// The gate before a document opens; runs on the UI thread and blocks it for the whole check.
// `bytes` are the very bytes the caller is about to open. True: open them. On a refusal the
// user has already been told: through `boxes`, or, when an automation script runs
// (QUORSEL_SCRIPT), through `pending_error`, which then receives the message (no box).
// Content that passed once in this process is not checked again. examine, then admit.
bool allow_open(app::MessageBoxes& boxes, const std::filesystem::path& path,
                const quorsel_core::document::SharedBytes& bytes, std::string* pending_error = nullptr);
// The slow half of the gate, for any thread: nothing when the bytes may open (the check is
// off, or they passed now or before in this process), else why not. A set `stop` ends the
// worker (Kind::Stopped, never remembered).
std::optional<Failure> examine(std::span<const std::uint8_t> bytes, const std::atomic<bool>* stop = nullptr);
// The same for a document's bytes; those of a mapped file are read from the file.
std::optional<Failure> examine(const quorsel_core::document::FileBytes& bytes, const std::atomic<bool>* stop = nullptr,
                               const FirstPageRequest* first_page = nullptr);
// The window's half after a failure: tells the user as allow_open does and gives the answer;
// true to open anyway (never remembered).
bool admit(app::MessageBoxes& boxes, const std::filesystem::path& path, const Failure& failure,
           std::string* pending_error = nullptr);

// The gate's check of bytes this process made and is about to open (a signed copy), run
// where waiting costs the window nothing, on any thread: a pass is remembered as allow_open
// remembers one, so that opening the same content lets it through at once. False when it did
// not pass or the check is off; opening then goes through the gate as ever.
bool check_ahead(std::span<const std::uint8_t> bytes);

// One check of the bytes by a worker process.
std::expected<Probe, Failure> probe(std::span<const std::uint8_t> bytes, const Limits& limits,
                                    const std::atomic<bool>* stop = nullptr,
                                    const FirstPageRequest* first_page = nullptr);

// `tirven --check-isolated FILE`: one check, one line on standard output; exit status 0 for a
// report, 3 for a refusal.
[[noreturn]] void check_main(const std::string& path);
// `tirven --document-worker ARG [--first-page=WIDTH]`: the worker. ARG "-" reads the document
// from standard input, anything else is a path. With the option it first writes page 1 drawn
// WIDTH pixels wide as a first-page record. Prints one JSON line and exits 0.
[[noreturn]] void worker_main(const std::string& arg, std::string_view option = {});

// The "protect.isolation" command (its row is module_rows(), rows.h): flips the stored switch
// and gives the status-line text.
std::string toggle();

// Test hooks: the program run as the worker (this executable when unset), and how many
// workers this process has started.
void set_worker_program(std::optional<std::filesystem::path> program);
std::uint64_t workers_started();

}  // namespace tirven::isolation
