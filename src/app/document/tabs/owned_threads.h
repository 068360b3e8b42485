#pragma once
// Threads a window starts for itself (previews): the owner keeps them, asks them to stop and
// joins them when it goes, so that none outlives the window or the document it was given.

#include <atomic>
#include <chrono>
#include <expected>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace tirven::app {

class OwnedThreads {
 public:
  OwnedThreads() = default;
  OwnedThreads(const OwnedThreads&) = delete;
  OwnedThreads& operator=(const OwnedThreads&) = delete;
  ~OwnedThreads() { stop_and_join(); }

  // Runs `body` on a new thread (threads that have ended are joined first). The error says
  // why no thread could be started; the body has not run then.
  std::expected<void, std::string> start(std::move_only_function<void()> body);
  // Set once the owner goes: bodies that loop look at it between steps.
  std::shared_ptr<const std::atomic<bool>> stop_flag() const { return stop_; }
  // Sets the stop flag and waits for every thread. Later starts run again with the flag clear.
  void stop_and_join() noexcept;
  // Threads started and not yet ended.
  std::size_t running() const;

 private:
  struct Entry {
    std::thread thread;
    std::shared_ptr<std::atomic<bool>> ended;
  };
  void join_ended() noexcept;
  std::shared_ptr<std::atomic<bool>> stop_ = std::make_shared<std::atomic<bool>>(false);
  std::vector<Entry> threads_;
};

// Threads that nothing joins (jobs, searches) are counted, so that the program can wait for
// them before it ends and nothing of it goes while one still runs.
namespace detached {
// Runs `body` on a new detached thread named `name` (Linux keeps 15 bytes); the error says
// why none could start.
std::expected<void, std::string> start(const std::string& name, std::move_only_function<void()> body);
// Waits until none runs, or `bound` has passed; true when none runs.
bool wait_all(std::chrono::milliseconds bound);
std::size_t running();
}  // namespace detached

}  // namespace tirven::app
