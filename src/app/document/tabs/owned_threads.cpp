#include "app/document/tabs/owned_threads.h"

#include <pthread.h>

#include <algorithm>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <system_error>
#include <utility>

namespace tirven::app {

void OwnedThreads::join_ended() noexcept {
  auto ended = std::stable_partition(threads_.begin(), threads_.end(),
                                     [](const Entry& e) { return !e.ended->load(std::memory_order_acquire); });
  for (auto it = ended; it != threads_.end(); ++it)
    if (it->thread.joinable()) it->thread.join();
  threads_.erase(ended, threads_.end());
}

std::expected<void, std::string> OwnedThreads::start(std::move_only_function<void()> body) {
  join_ended();
  auto ended = std::make_shared<std::atomic<bool>>(false);
  try {
    threads_.reserve(threads_.size() + 1);
    std::thread thread([body = std::move(body), ended]() mutable {
      try {
        body();
      } catch (...) {
        // A preview that failed shows nothing; the thread still ends normally.
      }
      ended->store(true, std::memory_order_release);
    });
    threads_.push_back(Entry{std::move(thread), std::move(ended)});
    return {};
  } catch (const std::exception& e) {
    return std::unexpected(std::string(e.what()));
  }
}

void OwnedThreads::stop_and_join() noexcept {
  stop_->store(true, std::memory_order_release);
  for (Entry& e : threads_)
    if (e.thread.joinable()) e.thread.join();
  threads_.clear();
  // Bodies started later hold the same flag: a fresh one for them.
  stop_ = std::make_shared<std::atomic<bool>>(false);
}

std::size_t OwnedThreads::running() const {
  return static_cast<std::size_t>(std::count_if(threads_.begin(), threads_.end(), [](const Entry& e) {
    return !e.ended->load(std::memory_order_acquire);
  }));
}

namespace detached {
namespace {

std::mutex g_mutex;
std::condition_variable g_ended;
std::size_t g_running = 0;

}  // namespace

std::expected<void, std::string> start(const std::string& name, std::move_only_function<void()> body) {
  {
    std::lock_guard lock(g_mutex);
    ++g_running;
  }
  auto ended = [] {
    std::lock_guard lock(g_mutex);
    --g_running;
    g_ended.notify_all();
  };
  try {
    std::thread thread([name, body = std::move(body), ended]() mutable {
      pthread_setname_np(pthread_self(), name.substr(0, 15).c_str());
      try {
        body();
      } catch (...) {
        // The body catches what it can report; nothing may end the process from here.
      }
      // What the body holds (a document's last reference, say) goes before the count drops, so
      // that a wait for the count also waits for those to be freed.
      body = nullptr;
      ended();
    });
    thread.detach();
    return {};
  } catch (const std::exception& e) {
    ended();
    return std::unexpected(std::string(e.what()));
  }
}

bool wait_all(std::chrono::milliseconds bound) {
  std::unique_lock lock(g_mutex);
  return g_ended.wait_for(lock, bound, [] { return g_running == 0; });
}

std::size_t running() {
  std::lock_guard lock(g_mutex);
  return g_running;
}

}  // namespace detached

}  // namespace tirven::app
