#include "app/document/jobs/jobs.h"

#include "app/document/tabs/owned_threads.h"

#include <pthread.h>

#include <exception>
#include <string>
#include <system_error>
#include <thread>

#include "app/document/safety/diagnostics.h"

namespace tirven::jobs {

std::string JobState::label() const {
  switch (kind) {
    case Kind::Running:
      return "Running";
    case Kind::Stopping:
      return "Stopping…";
    case Kind::Done:
      return "Done";
    case Kind::Failed:
      return "Failed: " + error;
    case Kind::Cancelled:
      return "Cancelled";
    case Kind::FinishedWithProblems:
      return "Finished with problems";
  }
  return {};
}

namespace {

void wake(const std::shared_ptr<app::Repaint>& ctx) {
  if (ctx) ctx->request();
}

// Decides the final state once the work has returned; called with the record's lock held.
JobState final_state(const Shared& shared, bool cancelled,
                     const std::expected<void, std::string>* outcome) {
  if (!outcome) return JobState::failed("an internal error stopped the job");
  if (!*outcome) return JobState::failed(outcome->error());
  if (cancelled) return {JobState::Kind::Cancelled, {}};
  std::size_t failed = 0;
  bool any_ok = false;
  for (const auto& item : shared.items) {
    if (item.ok)
      any_ok = true;
    else
      ++failed;
  }
  if (failed == 0) return {JobState::Kind::Done, {}};
  if (any_ok) return {JobState::Kind::FinishedWithProblems, {}};
  return JobState::failed(std::to_string(failed) + " item(s) failed");
}

// The job thread's body: runs the work, catches whatever escapes it and settles the state.
void run_job(std::uint64_t id, Work& work, JobCtx& ctx) {
  std::expected<void, std::string> outcome;
  bool escaped = false;
  try {
    outcome = work(ctx);
  } catch (const std::exception& e) {
    escaped = true;
    diagnostics::record("app.panic", std::string(e.what()) + " in " + thread_name(id));
  } catch (...) {
    escaped = true;
    diagnostics::record("app.panic", "unknown failure in " + thread_name(id));
  }
  {
    std::lock_guard lock(ctx.shared->mutex);
    ctx.shared->state = final_state(*ctx.shared, ctx.cancelled(), escaped ? nullptr : &outcome);
  }
  wake(ctx.ctx);
}

}  // namespace

void JobCtx::progress(std::uint64_t done, std::uint64_t total, std::string_view text) {
  {
    std::lock_guard lock(shared->mutex);
    shared->done = done;
    shared->total = total;
    shared->text.assign(text);
  }
  wake(ctx);
}

void JobCtx::item(ItemResult result) {
  {
    std::lock_guard lock(shared->mutex);
    shared->items.push_back(std::move(result));
  }
  wake(ctx);
}

void JobCtx::warn(std::string_view text) {
  std::lock_guard lock(shared->mutex);
  shared->warnings.emplace_back(text);
}

void JobCtx::set_boxed(Boxed value) {
  Boxed old;  // an earlier value is destroyed outside the lock
  std::lock_guard lock(shared->mutex);
  old = std::exchange(shared->result, std::move(value));
}

bool JobCtx::cancelled() const {
  return cancel_flag->load(std::memory_order_relaxed);
}

std::string thread_name(std::uint64_t id) {
  return "job-" + std::to_string(id);
}

std::expected<void, std::string> start_detached_thread(const std::string& name,
                                                       std::move_only_function<void()> body) {
  // Counted, so that the program waits for its jobs before it ends.
  return app::detached::start(name, std::move(body));
}

namespace detail {

Launched launch(std::uint64_t id, std::shared_ptr<app::Repaint> ctx, Work work,
                ThreadStarter starter) {
  Launched launched{std::make_shared<Shared>(), std::make_shared<std::atomic<bool>>(false)};
  JobCtx job_ctx{launched.shared, launched.cancel_flag, std::move(ctx)};
  const std::string name = thread_name(id);
  auto started = starter(name, [id, work = std::move(work), job_ctx]() mutable {
    try {
      run_job(id, work, job_ctx);
    } catch (...) {
      // Only a failure to settle the state could land here; the thread must not end the
      // process.
    }
  });
  if (!started) {
    const std::string message = "the job could not be started (" + started.error() + ")";
    diagnostics::record(diagnostics::code_of(message), "spawn job thread: " + started.error());
    std::lock_guard lock(launched.shared->mutex);
    launched.shared->state = JobState::failed(message);
  }
  return launched;
}

}  // namespace detail

JobState JobRecord::state() const {
  std::lock_guard lock(shared->mutex);
  return shared->state;
}

std::vector<ItemResult> JobRecord::items() const {
  std::lock_guard lock(shared->mutex);
  return shared->items;
}

std::vector<std::string> JobRecord::warnings() const {
  std::lock_guard lock(shared->mutex);
  return shared->warnings;
}

Snapshot JobRecord::snapshot() const {
  std::lock_guard lock(shared->mutex);
  return Snapshot{shared->done,  shared->total,    shared->text,
                  shared->items, shared->warnings, shared->state};
}

std::vector<ItemResult> JobRecord::failed_items() const {
  auto all = items();
  std::erase_if(all, [](const ItemResult& item) { return item.ok; });
  return all;
}

std::vector<std::filesystem::path> JobRecord::outputs() const {
  std::vector<std::filesystem::path> all;
  for (auto& item : items())
    for (auto& path : item.outputs) all.push_back(std::move(path));
  return all;
}

void JobRecord::cancel() {
  cancel_flag->store(true, std::memory_order_relaxed);
  std::lock_guard lock(shared->mutex);
  if (shared->state.kind == JobState::Kind::Running) shared->state.kind = JobState::Kind::Stopping;
}

bool opens_as_document(const std::filesystem::path& path) {
  const std::string name = path.filename().string();
  if (name == "..") return false;
  const auto dot = name.rfind('.');
  if (dot == std::string::npos || dot == 0) return false;
  const std::string_view ext = std::string_view(name).substr(dot + 1);
  if (ext.size() != 3) return false;
  constexpr std::string_view pdf = "pdf";
  for (std::size_t i = 0; i < 3; ++i) {
    char c = ext[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != pdf[i]) return false;
  }
  return true;
}

}  // namespace tirven::jobs
