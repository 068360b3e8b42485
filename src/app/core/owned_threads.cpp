#include "app/core/owned_threads.h"

#include <algorithm>
#include <exception>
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

}  // namespace tirven::app
