#pragma once
// Background jobs: each job is one detached thread running a work function, a small record
// shared with the UI thread under one mutex, and an atomic cancel flag. The UI thread owns the
// job list, polls it once per frame (continuations with typed results, first outputs) and
// never waits for a job.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <typeinfo>
#include <utility>
#include <vector>

#include "app/shell/window/ui_services.h"

namespace tirven::app {
class QuorselApp;
}  // namespace tirven::app

namespace tirven::jobs {

struct JobState {
  // The order matters: Running and Stopping are the unfinished states.
  enum class Kind : std::uint8_t {
    Running,
    Stopping,
    Done,
    Failed,
    Cancelled,
    FinishedWithProblems
  };

  Kind kind = Kind::Running;
  std::string error;  // the text of Failed; empty otherwise

  static JobState failed(std::string text) { return {Kind::Failed, std::move(text)}; }

  // "Running", "Stopping…", "Done", "Failed: {text}", "Cancelled", "Finished with problems".
  std::string label() const;
  bool finished() const { return kind != Kind::Running && kind != Kind::Stopping; }
  // Only these run the continuation and open the first output.
  bool ended_well() const { return kind == Kind::Done || kind == Kind::FinishedWithProblems; }

  friend bool operator==(const JobState&, const JobState&) = default;
};

// The outcome of one item of a job, e.g. one input file of a batch.
struct ItemResult {
  std::string name;
  std::string message;  // the error of a failed item; empty on success
  std::vector<std::filesystem::path> outputs;
  bool ok = false;

  friend bool operator==(const ItemResult&, const ItemResult&) = default;
};

// A move-only value of any type, handed from the job thread to the continuation.
class Boxed {
 public:
  Boxed() = default;

  template <class T>
  static Boxed of(T value) {
    Boxed b;
    b.p_ = std::make_unique<Holder<T>>(std::move(value));
    return b;
  }

  bool has_value() const { return p_ != nullptr; }

  template <class T>
  bool holds() const {
    return p_ && p_->type() == typeid(T);
  }

  // Null when empty or holding another type.
  template <class T>
  T* get() {
    return holds<T>() ? &static_cast<Holder<T>*>(p_.get())->value : nullptr;
  }

 private:
  struct Base {
    virtual ~Base() = default;
    virtual const std::type_info& type() const = 0;
  };
  template <class T>
  struct Holder final : Base {
    explicit Holder(T v) : value(std::move(v)) {}
    const std::type_info& type() const override { return typeid(T); }
    T value;
  };
  std::unique_ptr<Base> p_;
};

// The record shared by the job thread and the UI thread; every field is guarded by `mutex`,
// held only to copy or replace fields.
struct Shared {
  mutable std::mutex mutex;
  std::string text;
  std::vector<ItemResult> items;
  std::vector<std::string> warnings;
  JobState state;
  Boxed result;
  std::uint64_t done = 0;  // not bounded by total
  std::uint64_t total = 0;
};

// A copy of a job's shared record (without the result), for drawing without holding the lock.
struct Snapshot {
  std::uint64_t done = 0;
  std::uint64_t total = 0;
  std::string text;
  std::vector<ItemResult> items;
  std::vector<std::string> warnings;
  JobState state;
};

// The job thread's handle, handed to the work function by reference.
struct JobCtx {
  std::shared_ptr<Shared> shared;
  std::shared_ptr<std::atomic<bool>> cancel_flag;
  std::shared_ptr<app::Repaint> ctx;  // may be null (no UI to wake)

  // Replaces the progress counts and text; wakes the UI.
  void progress(std::uint64_t done, std::uint64_t total, std::string_view text);
  // Appends one item outcome; wakes the UI.
  void item(ItemResult result);
  // Appends a warning; shows at the next repaint.
  void warn(std::string_view text);
  // Stores the typed result for the continuation; the last value set wins.
  template <class T>
  void set_result(T value) {
    set_boxed(Boxed::of(std::move(value)));
  }
  void set_boxed(Boxed value);
  bool cancelled() const;
};

// The work of a job: success, or an error text that ends the job Failed.
using Work = std::move_only_function<std::expected<void, std::string>(JobCtx&)>;

// Starts `body` on a new detached thread named `name`; an error text when no thread could be
// created. Replaceable so that tests can make thread creation fail.
using ThreadStarter = std::expected<void, std::string> (*)(const std::string& name,
                                                           std::move_only_function<void()> body);
std::expected<void, std::string> start_detached_thread(const std::string& name,
                                                       std::move_only_function<void()> body);

// "job-" and the id.
std::string thread_name(std::uint64_t id);

// The UI-side handle of one job, without its continuation.
struct JobRecord {
  std::string title;
  std::shared_ptr<Shared> shared;
  std::shared_ptr<std::atomic<bool>> cancel_flag;
  std::uint64_t id = 0;
  bool open_output = false;    // a starter sets it to have the first output opened
  bool output_opened = false;  // set once that opening has been handled
  bool cancellable = true;     // false: the window offers no Cancel (a write that cannot stop)

  JobState state() const;
  std::vector<ItemResult> items() const;
  std::vector<std::string> warnings() const;
  Snapshot snapshot() const;
  // The items with `ok` false, in order (the rows list them with their messages).
  std::vector<ItemResult> failed_items() const;
  // The outputs of all items in item order, failed items included.
  std::vector<std::filesystem::path> outputs() const;
  // Sets the cancel flag; Running becomes Stopping, any other state stays.
  void cancel();
};

// Called once on the UI thread with the application and the job's result.
template <class App>
using Continuation = std::move_only_function<void(App&, Boxed)>;

// Called once on the UI thread with the application and the text of a job that failed.
template <class App>
using FailureContinuation = std::move_only_function<void(App&, const std::string&)>;

template <class App>
struct BasicJob : JobRecord {
  Continuation<App> then;             // empty when absent, run or discarded
  FailureContinuation<App> on_failed;  // empty when absent or run
};

namespace detail {
struct Launched {
  std::shared_ptr<Shared> shared;
  std::shared_ptr<std::atomic<bool>> cancel_flag;
};
// Builds the shared record and starts the job thread. When the thread cannot be started the
// record ends Failed at once; the process goes on.
Launched launch(std::uint64_t id, std::shared_ptr<app::Repaint> ctx, Work work,
                ThreadStarter starter);
}  // namespace detail

// The application's job list. UI thread only.
template <class App>
class BasicJobs {
 public:
  std::vector<BasicJob<App>> jobs;  // start order, oldest first
  std::uint64_t next_id = 0;        // the last id handed out
  bool window_open = false;         // the jobs window is to be shown
  ThreadStarter start_thread = &start_detached_thread;

  // Starts `work` on its own thread; returns the new job's id (1 for the first job).
  std::uint64_t spawn(std::shared_ptr<app::Repaint> ctx, std::string title, Work work) {
    const std::uint64_t id = ++next_id;
    auto launched = detail::launch(id, std::move(ctx), std::move(work), start_thread);
    BasicJob<App> job;
    job.title = std::move(title);
    job.shared = std::move(launched.shared);
    job.cancel_flag = std::move(launched.cancel_flag);
    job.id = id;
    jobs.push_back(std::move(job));
    window_open = true;
    return id;
  }

  // As spawn; when the job ends well with a stored T, `then(app, T)` runs on the UI thread.
  template <class T, class Then>
  std::uint64_t spawn_then(std::shared_ptr<app::Repaint> ctx, std::string title, Work work,
                           Then then) {
    const std::uint64_t id = spawn(std::move(ctx), std::move(title), std::move(work));
    if (auto* job = find(id)) {
      job->then = [fn = std::move(then)](App& app, Boxed value) mutable {
        if (T* v = value.template get<T>()) fn(app, std::move(*v));
      };
    }
    return id;
  }

  // As spawn_then; when the job fails, `failed(app, text)` runs on the UI thread instead, so
  // that a command can say what went wrong where the user looks.
  template <class T, class Then, class Failed>
  std::uint64_t spawn_then(std::shared_ptr<app::Repaint> ctx, std::string title, Work work, Then then,
                           Failed failed) {
    const std::uint64_t id = spawn_then<T>(std::move(ctx), std::move(title), std::move(work), std::move(then));
    if (auto* job = find(id)) job->on_failed = std::move(failed);
    return id;
  }

  // Null once the job was removed. The pointer is invalidated by the next start or clear.
  BasicJob<App>* find(std::uint64_t id) {
    for (auto& job : jobs)
      if (job.id == id) return &job;
    return nullptr;
  }

  // "Clear finished": removes every finished job whose results were taken in (a save's
  // written file, say), keeping the order of the others.
  void clear_finished() {
    std::erase_if(jobs, [](const BasicJob<App>& job) {
      const JobState s = job.state();
      return s.finished() && !job.on_failed && !(s.ended_well() && job.then);
    });
  }

  bool any_unfinished() const {
    for (const auto& job : jobs)
      if (!job.state().finished()) return true;
    return false;
  }

  // A job still running, or one that ended with a continuation the next poll has yet to run
  // (which may start another job).
  bool any_unsettled() const {
    for (const auto& job : jobs) {
      const JobState state = job.state();
      if (!state.finished()) return true;
      if (job.then && state.ended_well()) return true;
      if (job.on_failed) return true;
    }
    return false;
  }
};

using Jobs = BasicJobs<app::QuorselApp>;
using Job = BasicJob<app::QuorselApp>;

// Whether a job's output opens in a tab: its last component's extension is "pdf" in any ASCII
// case (".pdf" alone and ".." have no extension).
bool opens_as_document(const std::filesystem::path& path);

// How first outputs are opened.
template <class App>
struct OutputOpener {
  std::function<void(App&, const std::filesystem::path&)> open_document;  // into a tab
  std::function<void(const std::filesystem::path&)> open_with_system;     // failures ignored
};

// The per-frame polling on the UI thread: runs the continuations of jobs that ended well with
// a result and the failure continuations of jobs that failed (oldest first, after the walk,
// so they may start jobs), opens first outputs of jobs marked for it, and asks for a repaint
// within 200 ms while a job is unfinished.
template <class App>
void poll(app::Repaint* ctx, App& app, BasicJobs<App>& jobs, const OutputOpener<App>& opener) {
  std::vector<std::pair<Continuation<App>, Boxed>> ready;
  std::vector<std::pair<FailureContinuation<App>, std::string>> failures;
  for (auto& job : jobs.jobs) {
    if (job.on_failed && job.state().finished()) {
      auto failed = std::exchange(job.on_failed, nullptr);
      // A job the user stopped says nothing more, however its work ended.
      const bool stopped = job.cancel_flag && job.cancel_flag->load();
      if (const JobState state = job.state(); state.kind == JobState::Kind::Failed && !stopped)
        failures.emplace_back(std::move(failed), state.error);
    }
    if (!job.then || !job.state().ended_well()) continue;
    Boxed value;
    {
      std::lock_guard lock(job.shared->mutex);
      value = std::move(job.shared->result);
      job.shared->result = Boxed{};
    }
    auto then = std::exchange(job.then, nullptr);
    if (value.has_value()) ready.emplace_back(std::move(then), std::move(value));
  }
  for (auto& [then, value] : ready) then(app, std::move(value));
  for (auto& [failed, text] : failures) failed(app, text);

  std::vector<std::filesystem::path> to_open;
  for (auto& job : jobs.jobs) {
    if (!job.open_output || job.output_opened || !job.state().ended_well()) continue;
    job.output_opened = true;
    auto outputs = job.outputs();
    if (!outputs.empty()) to_open.push_back(std::move(outputs.front()));
  }
  for (const auto& path : to_open) {
    if (opens_as_document(path)) {
      if (opener.open_document) opener.open_document(app, path);
    } else if (opener.open_with_system) {
      opener.open_with_system(path);
    }
  }

  if (ctx && jobs.any_unfinished()) ctx->request_after(std::chrono::milliseconds(200));
}

}  // namespace tirven::jobs
