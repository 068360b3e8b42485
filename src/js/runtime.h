#pragma once
// One confined script context per open document. The engine holds the standard built-ins and
// the prelude only; the host reaches scripts through the state text it hands in before a run
// and the outcome text it takes back after it. Every call into the engine has a time budget and
// the context a heap cap; a script that reaches either, or the call or stack depth, is stopped
// however it catches errors. Used on one thread.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "js/records.h"

namespace quorsel_js {

struct Limits {
  std::chrono::milliseconds budget{1000};  // per call into the engine
  std::size_t heap_bytes = 64u << 20;      // per context
};

// How far past its budget a call into the engine may go, in processor time. The engine reads the
// clock every 1024 steps, every 4096 steps of a regexp match, at every 64th allocation and at
// every large one; a built-in caught past the budget (JSON.parse of a long text, say) still
// finishes before the script stops, and a collection of the heap is never cut short.
inline constexpr std::chrono::milliseconds kBudgetSlack{100};

// The texts a run ends with when it reaches a limit.
inline constexpr std::string_view kTimeLimitText =
    "RuntimeLimitError: reached the maximum running time on this execution";
inline constexpr std::string_view kMemoryLimitText = "RuntimeLimitError: reached the maximum memory on this execution";
inline constexpr std::string_view kDepthLimitText =
    "RuntimeLimitError: reached the maximum number of recursive calls on this execution";
inline constexpr std::string_view kStackLimitText = "RuntimeLimitError: reached the maximum stack size on this execution";

// For a caller that hands one list of records to run after run and knows which of them it
// changed in between: the runtime then looks only at those (and at what scripts changed) instead
// of comparing every record with what the prelude holds. Tied to one runtime's last state: a run
// with another list, or with none, ends the tie and the next run compares everything again; so
// do marks given to another runtime in between.
class RecordChanges {
 public:
  RecordChanges();
  // The record at this position of the list changed since the last run given these marks.
  void mark(std::size_t index) { marked_.push_back(index); }

 private:
  friend class Runtime;
  std::uint64_t id_;
  const void* given_to_ = nullptr;  // the runtime the marks were last given to
  std::vector<std::size_t> marked_;
};

class Runtime {
 public:
  explicit Runtime(Limits limits = {});
  ~Runtime();
  Runtime(Runtime&&) noexcept;
  Runtime& operator=(Runtime&&) noexcept;
  Runtime(const Runtime&) = delete;
  Runtime& operator=(const Runtime&) = delete;

  // Hands the state to the prelude; the error is the engine's text.
  std::expected<void, std::string> set_state(const DocData& doc, const std::vector<FieldData>& fields,
                                             const EventData& event, RecordChanges* changes = nullptr);
  // Evaluates a classic script; the completion value as text, or the error text.
  std::expected<std::string, std::string> eval_string(std::string_view script);
  // One field event or action: state, script, outcome. Never rejects by itself on failure.
  Outcome run_event(const DocData& doc, const std::vector<FieldData>& fields, const EventData& event,
                    std::string_view script, RecordChanges* changes = nullptr);
  // A document-level script: the event "Open" of type "Doc".
  Outcome run_document_script(const DocData& doc, const std::vector<FieldData>& fields, std::string_view script);
  // Console input: the value's text or the error's text, unmarked, and the outcome.
  std::pair<std::string, Outcome> console_eval(const DocData& doc, const std::vector<FieldData>& fields,
                                               std::string_view script);

  // The processor time (this thread's) of the last run's longest call into the engine: its
  // state, its script or its outcome (run_event, run_document_script, console_eval, eval_string).
  // The budget is wall time, which passes no slower than processor time, so a call's measure
  // stays within its budget and kBudgetSlack however busy the machine or slow the build.
  std::chrono::nanoseconds longest_call() const;

  struct Engine;

 private:
  std::unique_ptr<Engine> engine_;
};

// Nothing when the text parses as a classic script, else the parser's text. Runs nothing.
std::expected<void, std::string> check_syntax(std::string_view script);

}  // namespace quorsel_js
