#include "js/runtime.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <optional>
#include <unordered_map>

#include "duktape.h"
#include "js/prelude.h"

namespace quorsel_js {

// What the engine's hooks see of one context: its heap use and the current call's budget.
struct JsGuard {
  Limits limits;
  std::size_t used = 0;
  std::chrono::steady_clock::time_point deadline;
  bool stop = false;  // a limit was reached: the hook stops the run at the next chance
  int first = -1;     // the run's first limit (0 time, 1 depth, 2 value stack, 3 regexp, 4 memory)
  void* ctx = nullptr;           // the heap's context, once made
  int calls = 0;                 // open calls: a call made inside another is part of it
  unsigned allocations = 0;      // counts to the allocator's next look at the clock
  std::chrono::nanoseconds call_start{0};    // the thread's processor time as the call began
  std::chrono::nanoseconds longest_call{0};  // of the current run, in processor time

  void note(int kind) {
    if (first < 0) first = kind;
    stop = true;
  }
  bool out_of_time() {
    if (std::chrono::steady_clock::now() < deadline) return false;
    note(0);
    return true;
  }
};

namespace {

std::chrono::nanoseconds thread_cpu_time() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return std::chrono::seconds(t.tv_sec) + std::chrono::nanoseconds(t.tv_nsec);
}

// Built-ins such as JSON.parse or String.prototype.repeat run no steps however long they take,
// but they allocate: every 64th allocation of a call reads the clock, and so does every large
// one (it costs far more than the clock), and a spent budget stops the script at its next step.
void allocation_clock(JsGuard* g, std::size_t size) {
  if (g->calls == 0 || g->stop || !g->ctx) return;
  if (size < 65536 && ++g->allocations % 64 != 0) return;
  if (g->out_of_time()) quorsel_js_interrupt_soon(g->ctx);
}

constexpr std::size_t kHeader = alignof(std::max_align_t) > sizeof(std::size_t) ? alignof(std::max_align_t)
                                                                                 : sizeof(std::size_t);

void* guard_alloc(void* udata, duk_size_t size) {
  auto* g = static_cast<JsGuard*>(udata);
  allocation_clock(g, size);
  if (size > g->limits.heap_bytes - g->used) return nullptr;
  auto* p = static_cast<unsigned char*>(std::malloc(size + kHeader));
  if (!p) return nullptr;
  std::memcpy(p, &size, sizeof size);
  g->used += size;
  return p + kHeader;
}

void guard_free(void* udata, void* ptr) {
  if (!ptr) return;
  auto* g = static_cast<JsGuard*>(udata);
  auto* p = static_cast<unsigned char*>(ptr) - kHeader;
  std::size_t size = 0;
  std::memcpy(&size, p, sizeof size);
  g->used -= size;
  std::free(p);
}

void* guard_realloc(void* udata, void* ptr, duk_size_t size) {
  if (!ptr) return guard_alloc(udata, size);
  if (size == 0) {
    guard_free(udata, ptr);
    return nullptr;
  }
  auto* g = static_cast<JsGuard*>(udata);
  allocation_clock(g, size);
  auto* p = static_cast<unsigned char*>(ptr) - kHeader;
  std::size_t old = 0;
  std::memcpy(&old, p, sizeof old);
  if (size > old && size - old > g->limits.heap_bytes - g->used) return nullptr;
  auto* q = static_cast<unsigned char*>(std::realloc(p, size + kHeader));
  if (!q) return nullptr;
  std::memcpy(q, &size, sizeof size);
  g->used = g->used - old + size;
  return q + kHeader;
}

[[noreturn]] void engine_fatal(void*, const char* msg) {
  std::fprintf(stderr, "script engine: fatal error: %s\n", msg ? msg : "");
  std::abort();
}

std::string_view limit_text(int kind) {
  switch (kind) {
    case 1: return kDepthLimitText;
    case 2: return kStackLimitText;
    case 4: return kMemoryLimitText;
    default: return kTimeLimitText;
  }
}

// Duktape's own globals are not standard built-ins; its finalizers would even run outside a run.
constexpr const char* kEngineExtras =
    "delete this.Duktape; delete this.Buffer; delete this.CBOR; delete this.TextEncoder;"
    " delete this.TextDecoder; delete this.performance;";

duk_ret_t to_text_safe(duk_context* ctx, void*) {
  duk_to_string(ctx, -1);
  return 1;
}

}  // namespace

}  // namespace quorsel_js

extern "C" int quorsel_js_exec_timeout(void* udata) {
  auto* g = static_cast<quorsel_js::JsGuard*>(udata);
  if (!g) return 0;
  if (g->stop) return 1;
  return g->out_of_time() ? 1 : 0;
}

extern "C" void quorsel_js_limit_hit(void* udata, int kind) {
  if (auto* g = static_cast<quorsel_js::JsGuard*>(udata)) g->note(kind);
}

namespace quorsel_js {

// What the prelude holds of the form since the last state it read, so that a run hands in only
// the records that differ. A record is unknown once a script may have changed it.
struct SeenFields {
  bool valid = false;
  std::vector<std::string> names;                     // the prelude's field order
  std::unordered_map<std::string, std::size_t> last;  // a name's record is its last one in order
  std::vector<bool> shadowed;                         // by position: a later record has the name
  std::vector<std::optional<FieldData>> records;      // by position, at the last of each name
  std::vector<std::size_t> unknown;                   // positions a script changed since
  std::uint64_t tie = 0;                              // the marks the last state was given, 0 none

  void forget() {
    valid = false;
    names.clear();
    last.clear();
    shadowed.clear();
    records.clear();
    unknown.clear();
    tie = 0;
  }
  bool same_names(const std::vector<FieldData>& fields) const {
    if (!valid || fields.size() != names.size()) return false;
    for (std::size_t i = 0; i < fields.size(); ++i)
      if (fields[i].name != names[i]) return false;
    return true;
  }
  void changed_by_script(const std::vector<FieldData>& changed) {
    for (const FieldData& f : changed)
      if (const auto it = last.find(f.name); it != last.end()) {
        records[it->second].reset();
        unknown.push_back(it->second);
      }
  }
  // The positions that may differ from what the prelude holds when the caller's marks are
  // trusted; nothing when they cannot be (another list, a name moved).
  std::optional<std::vector<std::size_t>> marked(const std::vector<FieldData>& fields, std::uint64_t id,
                                                 const std::vector<std::size_t>& marks) const {
    if (id == 0 || !valid || tie != id || fields.size() != names.size()) return std::nullopt;
    std::vector<std::size_t> at = marks;
    at.insert(at.end(), unknown.begin(), unknown.end());
    std::sort(at.begin(), at.end());
    at.erase(std::unique(at.begin(), at.end()), at.end());
    for (std::size_t i : at)
      if (i >= fields.size() || fields[i].name != names[i]) return std::nullopt;
    return at;
  }
};

struct Runtime::Engine {
  JsGuard guard;
  duk_context* ctx = nullptr;
  SeenFields seen;

  explicit Engine(Limits limits) {
    guard.limits = limits;
    guard.deadline = std::chrono::steady_clock::now() + limits.budget;
    ctx = duk_create_heap(guard_alloc, guard_realloc, guard_free, &guard, engine_fatal);
    if (!ctx) engine_fatal(nullptr, "Building the default context should not fail");
    guard.ctx = ctx;
  }
  ~Engine() {
    if (ctx) duk_destroy_heap(ctx);
  }
  Engine(const Engine&) = delete;
  Engine& operator=(const Engine&) = delete;

  // One call into the engine, with its error's or value's text: a fresh budget, and the
  // processor time it takes counted toward the run's longest.
  struct Call {
    JsGuard& g;
    explicit Call(Engine& e) : g(e.guard) {
      if (g.calls++ > 0) return;
      g.deadline = std::chrono::steady_clock::now() + g.limits.budget;
      g.call_start = thread_cpu_time();
    }
    ~Call() {
      if (--g.calls == 0) g.longest_call = std::max(g.longest_call, thread_cpu_time() - g.call_start);
    }
    Call(const Call&) = delete;
    Call& operator=(const Call&) = delete;
  };
  // A new run: no limit reached yet.
  void begin_run() {
    guard.stop = false;
    guard.first = -1;
  }

  // The error at the stack top as the engine renders it (kind, message, stack lines); a limit
  // reached during the call wins over whatever error the script made of it.
  std::string error_text() {
    std::string text;
    if (guard.first >= 0) text = limit_text(guard.first);
    else text = duk_safe_to_stacktrace(ctx, -1);
    duk_pop(ctx);
    return text;
  }

  // Compiles and runs a classic script; leaves its completion value on the stack when it succeeds.
  std::expected<void, std::string> run_program(std::string_view script, bool keep) {
    const Call call(*this);
    if (duk_pcompile_lstring(ctx, 0, script.data(), script.size()) != 0) return std::unexpected(error_text());
    duk_push_global_object(ctx);  // top-level `this`, strict or not
    if (duk_pcall_method(ctx, 0) != DUK_EXEC_SUCCESS) return std::unexpected(error_text());
    // A caught limit error can let the script end before the hook stops it: still a stop.
    if (guard.first >= 0) return std::unexpected(error_text());
    if (!keep) duk_pop(ctx);
    return {};
  }

  std::expected<std::string, std::string> eval(std::string_view script) {
    const Call call(*this);
    if (auto r = run_program(script, true); !r) return std::unexpected(r.error());
    if (duk_safe_call(ctx, to_text_safe, nullptr, 1, 1) != DUK_EXEC_SUCCESS) return std::unexpected(error_text());
    std::size_t n = 0;
    const char* s = duk_get_lstring(ctx, -1, &n);
    std::string out(s ? s : "", n);
    duk_pop(ctx);
    return out;
  }

  // Calls a global function of the prelude with at most one string argument; returns its
  // result as text.
  std::expected<std::string, std::string> call_global(const char* name, const std::string* arg) {
    const Call call(*this);
    duk_get_global_string(ctx, name);
    int n = 0;
    if (arg) {
      duk_push_lstring(ctx, arg->data(), arg->size());
      n = 1;
    }
    if (duk_pcall(ctx, n) != DUK_EXEC_SUCCESS) return std::unexpected(error_text());
    if (duk_safe_call(ctx, to_text_safe, nullptr, 1, 1) != DUK_EXEC_SUCCESS) return std::unexpected(error_text());
    std::size_t len = 0;
    const char* s = duk_get_lstring(ctx, -1, &len);
    std::string out(s ? s : "", len);
    duk_pop(ctx);
    return out;
  }

  // After a stopped script: the flag goes, and what it left behind is collected before the
  // outcome needs memory.
  void recover() {
    if (guard.stop) {
      guard.stop = false;
      guard.deadline = std::chrono::steady_clock::now() + guard.limits.budget;
      duk_gc(ctx, 0);
    }
  }
};

Runtime::Runtime(Limits limits) : engine_(std::make_unique<Engine>(limits)) {
  // The prelude is our own fixed code: a slow machine (or a sanitizer build) may take longer
  // than a script's budget over it, which must not end the program.
  engine_->guard.limits.budget = std::max(limits.budget, std::chrono::milliseconds(10'000));
  engine_->begin_run();
  if (!engine_->run_program(kEngineExtras, false)) engine_fatal(nullptr, "Building the default context should not fail");
  engine_->begin_run();
  if (auto r = engine_->run_program(kPrelude, false); !r) {
    std::fprintf(stderr, "%s\n", r.error().c_str());
    engine_fatal(nullptr, "prelude is valid JavaScript");
  }
  engine_->guard.limits.budget = limits.budget;
  engine_->guard.longest_call = {};
}

Runtime::~Runtime() = default;
Runtime::Runtime(Runtime&&) noexcept = default;
Runtime& Runtime::operator=(Runtime&&) noexcept = default;

namespace {
std::atomic<std::uint64_t> next_changes_id{1};
}

RecordChanges::RecordChanges() : id_(next_changes_id.fetch_add(1)) {}

std::expected<void, std::string> Runtime::set_state(const DocData& doc, const std::vector<FieldData>& fields,
                                                    const EventData& event, RecordChanges* changes) {
  SeenFields& seen = engine_->seen;
  static const std::vector<std::size_t> no_marks;
  const std::uint64_t id = changes ? changes->id_ : 0;
  const bool same_runtime = changes && changes->given_to_ == engine_.get();
  const auto candidates = seen.marked(fields, same_runtime ? id : 0, changes ? changes->marked_ : no_marks);
  if (changes) {
    changes->marked_.clear();
    changes->given_to_ = engine_.get();
  }
  if (candidates || seen.same_names(fields)) {
    std::vector<const FieldData*> changed;
    std::vector<std::size_t> at;
    const auto consider = [&](std::size_t i) {
      if (seen.shadowed[i]) return;
      if (seen.records[i] && *seen.records[i] == fields[i]) return;
      changed.push_back(&fields[i]);
      at.push_back(i);
    };
    if (candidates) {
      for (std::size_t i : *candidates) consider(i);
    } else {
      for (std::size_t i = 0; i < fields.size(); ++i) consider(i);
    }
    const std::string state = state_changes_json(doc, changed, event);
    if (auto r = engine_->call_global("__quorsel_set_state", &state); !r) {
      seen.forget();
      return std::unexpected(r.error());
    }
    for (std::size_t i : at) seen.records[i] = fields[i];
    seen.unknown.clear();
    seen.tie = id;
    return {};
  }
  seen.forget();
  const std::string state = state_json(doc, fields, event);
  if (auto r = engine_->call_global("__quorsel_set_state", &state); !r) return std::unexpected(r.error());
  seen.valid = true;
  seen.tie = id;
  seen.names.reserve(fields.size());
  seen.records.resize(fields.size());
  for (std::size_t i = 0; i < fields.size(); ++i) {
    seen.names.push_back(fields[i].name);
    seen.last[fields[i].name] = i;
  }
  seen.shadowed.assign(fields.size(), true);
  for (const auto& [name, i] : seen.last) {
    seen.shadowed[i] = false;
    seen.records[i] = fields[i];
  }
  return {};
}

std::expected<std::string, std::string> Runtime::eval_string(std::string_view script) {
  // A bare script may change any record without an outcome that says which.
  engine_->seen.forget();
  engine_->guard.longest_call = {};
  engine_->begin_run();
  auto r = engine_->eval(script);
  engine_->recover();
  return r;
}

Outcome Runtime::run_event(const DocData& doc, const std::vector<FieldData>& fields, const EventData& event,
                           std::string_view script, RecordChanges* changes) {
  Engine& e = *engine_;
  const auto fallback = [&](std::string error) {
    Outcome o;
    o.rc = true;
    o.value = event.value;
    o.error = std::move(error);
    return o;
  };
  e.guard.longest_call = {};
  e.begin_run();
  if (auto s = set_state(doc, fields, event, changes); !s) {
    e.recover();
    return fallback(s.error());
  }
  std::string script_error;
  if (auto r = e.run_program(script, false); !r) script_error = r.error();
  e.recover();
  e.begin_run();
  Outcome out;
  if (auto text = e.call_global("__quorsel_take_outcome", nullptr); !text) {
    e.seen.forget();
    out = fallback(text.error());
  } else if (auto o = read_outcome(*text); !o) {
    e.seen.forget();
    out = fallback(o.error());
  } else {
    out = std::move(*o);
    e.seen.changed_by_script(out.fields);
  }
  e.recover();
  if (!script_error.empty()) {
    out.console.push_back(script_error);
    out.error = script_error;
  }
  return out;
}

Outcome Runtime::run_document_script(const DocData& doc, const std::vector<FieldData>& fields,
                                     std::string_view script) {
  EventData event;
  event.name = "Open";
  event.type = "Doc";
  return run_event(doc, fields, event, script);
}

std::pair<std::string, Outcome> Runtime::console_eval(const DocData& doc, const std::vector<FieldData>& fields,
                                                      std::string_view script) {
  Engine& e = *engine_;
  Outcome empty;
  empty.rc = false;
  EventData event;
  event.name = "Exec";
  event.type = "Console";
  e.guard.longest_call = {};
  e.begin_run();
  if (auto s = set_state(doc, fields, event); !s) {
    e.recover();
    return {s.error(), empty};
  }
  std::string result;
  if (auto r = e.eval(script); r) result = std::move(*r);
  else result = r.error();
  e.recover();
  e.begin_run();
  Outcome out = empty;
  auto text = e.call_global("__quorsel_take_outcome", nullptr);
  auto read = text ? read_outcome(*text) : std::expected<Outcome, std::string>(std::unexpected(text.error()));
  if (read) {
    out = std::move(*read);
    e.seen.changed_by_script(out.fields);
  } else {
    e.seen.forget();
  }
  e.recover();
  return {std::move(result), std::move(out)};
}

std::chrono::nanoseconds Runtime::longest_call() const { return engine_->guard.longest_call; }

std::expected<void, std::string> check_syntax(std::string_view script) {
  Runtime::Engine e(Limits{});
  e.begin_run();
  const Runtime::Engine::Call call(e);
  if (duk_pcompile_lstring(e.ctx, 0, script.data(), script.size()) != 0) return std::unexpected(e.error_text());
  duk_pop(e.ctx);
  return {};
}

}  // namespace quorsel_js
