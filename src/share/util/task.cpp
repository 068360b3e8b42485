#include "share/util/task.h"

#include <condition_variable>
#include <mutex>

namespace quorsel_share::task {

namespace {

std::mutex g_task_workers_mutex;
std::condition_variable g_task_worker_ended;
std::size_t g_task_workers = 0;

}  // namespace

namespace detail {

void worker_started() noexcept {
  std::lock_guard lock(g_task_workers_mutex);
  ++g_task_workers;
}

void worker_ended() noexcept {
  std::lock_guard lock(g_task_workers_mutex);
  --g_task_workers;
  g_task_worker_ended.notify_all();
}

}  // namespace detail

bool wait_all(std::chrono::milliseconds bound) {
  std::unique_lock lock(g_task_workers_mutex);
  return g_task_worker_ended.wait_for(lock, bound, [] { return g_task_workers == 0; });
}

std::size_t running() {
  std::lock_guard lock(g_task_workers_mutex);
  return g_task_workers;
}

}  // namespace quorsel_share::task
