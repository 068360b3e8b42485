#pragma once
// A small background computation with one result, for windows that must not block a frame:
// folder listings, new folders, connection tests. The worker runs on its own detached thread
// and always hands back a result: what it returned, or the text of what it threw, so that its
// owner never waits for a thread that died. BUSY counts Tasks started and neither collected
// nor dropped; automation waits for it to reach zero. Workers are counted apart from that
// until their thread is done with everything it was given, collected or not, so that the
// program waits for them (wait_all) before it ends.

#include <atomic>
#include <chrono>
#include <cstddef>
#include <exception>
#include <expected>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <system_error>
#include <thread>
#include <utility>

namespace quorsel_share::task {

inline std::atomic<long> BUSY{0};

// Waits until no worker runs, or `bound` has passed; true when none runs. A worker counts
// from its spawn until its work, its wake-up and their captures are gone.
bool wait_all(std::chrono::milliseconds bound);
// Workers running now.
std::size_t running();

namespace detail {
void worker_started() noexcept;
void worker_ended() noexcept;
}  // namespace detail

template <class T>
class Task {
 public:
  using Result = std::expected<T, std::string>;

  // `wake` runs on the worker after the result is in place (a repaint request).
  static Task spawn(std::function<T()> work, std::function<void()> wake = {}) {
    Task t;
    t.slot_ = std::make_shared<Slot>();
    t.counted_ = true;
    BUSY.fetch_add(1);
    detail::worker_started();
    try {
      std::thread([slot = t.slot_, work = std::move(work), wake = std::move(wake)]() mutable {
        {
          // Taken out of the captures, so that they are gone before the count drops.
          std::shared_ptr<Slot> own_slot = std::move(slot);
          std::function<T()> own_work;
          own_work.swap(work);
          std::function<void()> own_wake;
          own_wake.swap(wake);
          Result result = run(own_work);
          {
            std::lock_guard lock(own_slot->mutex);
            own_slot->value = std::move(result);
          }
          if (own_wake) {
            try {
              own_wake();
            } catch (...) {
            }
          }
        }
        detail::worker_ended();
      }).detach();
    } catch (const std::system_error& e) {
      detail::worker_ended();
      std::lock_guard lock(t.slot_->mutex);
      t.slot_->value = Result(std::unexpect, std::string("failed to spawn thread: ") + e.what());
    }
    return t;
  }

  Task() = default;
  Task(Task&& other) noexcept { *this = std::move(other); }
  Task& operator=(Task&& other) noexcept {
    if (this != &other) {
      release();
      slot_ = std::move(other.slot_);
      done_ = other.done_;
      counted_ = std::exchange(other.counted_, false);
    }
    return *this;
  }
  Task(const Task&) = delete;
  Task& operator=(const Task&) = delete;
  // Dropped unfinished: its share of BUSY is given back and its late result is lost.
  ~Task() { release(); }

  // The result, at most once; nothing while the worker is still busy.
  std::optional<Result> poll() {
    if (!slot_ || done_) return std::nullopt;
    std::optional<Result> out;
    {
      std::lock_guard lock(slot_->mutex);
      if (!slot_->value) return std::nullopt;
      out = std::move(slot_->value);
      slot_->value.reset();
    }
    done_ = true;
    release();
    return out;
  }
  bool done() const noexcept { return done_; }

 private:
  struct Slot {
    std::mutex mutex;
    std::optional<Result> value;
  };

  static Result run(std::function<T()>& work) {
    try {
      return Result(work());
    } catch (const std::exception& e) {
      return Result(std::unexpect, std::string(e.what()));
    } catch (...) {
      return Result(std::unexpect, std::string("the task stopped unexpectedly"));
    }
  }
  void release() noexcept {
    if (counted_) {
      BUSY.fetch_sub(1);
      counted_ = false;
    }
  }

  std::shared_ptr<Slot> slot_;
  bool done_ = false;
  bool counted_ = false;
};

}  // namespace quorsel_share::task
