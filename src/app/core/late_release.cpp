#include "app/core/late_release.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <deque>
#include <mutex>
#include <thread>
#include <utility>

#include <unistd.h>

namespace tirven::late_release {

namespace {

struct Releaser {
  std::mutex mutex;
  std::condition_variable wake;
  std::condition_variable idle;
  std::deque<std::shared_ptr<const void>> queue;
  std::uint64_t queued = 0;   // items ever queued
  std::uint64_t dropped = 0;  // items ever dropped
  bool stopping = false;
  pid_t owner = 0;  // the process whose thread this is; a forked child has none
  std::thread thread;

  void loop() {
    std::unique_lock lock(mutex);
    for (;;) {
      wake.wait(lock, [&] { return stopping || !queue.empty(); });
      if (queue.empty()) return;
      std::shared_ptr<const void> item = std::move(queue.front());
      queue.pop_front();
      lock.unlock();
      item.reset();
      lock.lock();
      ++dropped;
      idle.notify_all();
    }
  }
};

// Never destroyed: a std::thread left joinable at a static destructor ends the process, and
// objects released during exit still need somewhere to go.
std::atomic<Releaser*> g_releaser{nullptr};
std::once_flag g_releaser_started;

void stop_releaser_at_exit() {
  Releaser& r = *g_releaser.load();
  if (r.owner != ::getpid()) return;
  {
    std::lock_guard lock(r.mutex);
    r.stopping = true;
  }
  r.wake.notify_all();
  if (r.thread.joinable()) r.thread.join();
}

Releaser* releaser() {
  std::call_once(g_releaser_started, [] {
    auto* r = new Releaser;
    r->owner = ::getpid();
    r->thread = std::thread([r] { r->loop(); });
    g_releaser.store(r);
    std::atexit(stop_releaser_at_exit);
  });
  return g_releaser.load();
}

}  // namespace

void release(std::shared_ptr<const void> last) {
  if (!last) return;
  Releaser* r = releaser();
  // A forked child has no copy of the thread, and the lock may have been held at the fork.
  if (r->owner != ::getpid()) return;
  bool queued = false;
  {
    std::lock_guard lock(r->mutex);
    // After exit began the caller drops it itself, below, outside the lock.
    if (!r->stopping) {
      r->queue.push_back(std::move(last));
      ++r->queued;
      queued = true;
    }
  }
  if (queued) r->wake.notify_one();
}

void drain() {
  Releaser* r = g_releaser.load();
  if (!r || r->owner != ::getpid()) return;
  std::unique_lock lock(r->mutex);
  const std::uint64_t target = r->queued;
  r->idle.wait(lock, [&] { return r->dropped >= target || r->stopping; });
}

}  // namespace tirven::late_release
