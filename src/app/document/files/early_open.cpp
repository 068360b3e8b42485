#include "app/document/files/early_open.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <list>
#include <mutex>
#include <thread>
#include <utility>

namespace tirven::app::early_open {

namespace {

struct Early {
  std::filesystem::path path;
  std::atomic<bool> stop{false};
  bool done = false;  // under STATE's mutex
  std::optional<CheckedRead> result;
  std::thread thread;
};

struct State {
  std::mutex mutex;
  std::condition_variable changed;
  std::list<Early> checks;  // stable addresses for the threads
  std::shared_ptr<const isolation::FirstPage> picture;
  std::filesystem::path picture_path;
  std::function<void()> wake;
};

State& state() {
  static State* s = new State;  // never destroyed: a check may outlive main's return
  return *s;
}

bool same_path(const std::filesystem::path& a, const std::filesystem::path& b) { return a.native() == b.native(); }

void check(Early& early, std::uint32_t first_page_width) {
  State& s = state();
  CheckedRead out{read_document_file(early.path), std::nullopt};
  if (out.read && !early.stop.load()) {
    isolation::FirstPageRequest request;
    request.width = first_page_width;
    request.done = [&s, path = early.path](isolation::FirstPage page) {
      std::function<void()> wake;
      {
        std::lock_guard lock(s.mutex);
        s.picture = std::make_shared<const isolation::FirstPage>(std::move(page));
        s.picture_path = path;
        wake = s.wake;
      }
      if (wake) wake();
    };
    const auto& bytes = out.read->bytes;
    const isolation::FirstPageRequest* asked = first_page_width > 0 ? &request : nullptr;
    out.failure = bytes ? isolation::examine(*bytes, &early.stop, asked)
                        : isolation::examine(std::span<const std::uint8_t>(), &early.stop);
  }
  std::lock_guard lock(s.mutex);
  early.result = std::move(out);
  early.done = true;
  s.changed.notify_all();
}

}  // namespace

void start(const std::vector<std::filesystem::path>& paths, std::uint32_t first_page_width) {
  if (paths.empty() || !isolation::enabled()) return;
  State& s = state();
  std::lock_guard lock(s.mutex);
  for (const auto& path : paths) {
    Early& early = s.checks.emplace_back();
    early.path = path;
    const std::uint32_t width = paths.size() == 1 ? first_page_width : 0;
    try {
      early.thread = std::thread([&early, width] { check(early, width); });
    } catch (...) {
      // No thread: the open checks the file as ever.
      s.checks.pop_back();
    }
  }
}

void set_waker(std::function<void()> wake) {
  State& s = state();
  std::lock_guard lock(s.mutex);
  s.wake = std::move(wake);
}

std::optional<CheckedRead> take(const std::filesystem::path& path, const std::atomic<bool>* stop) {
  State& s = state();
  std::unique_lock lock(s.mutex);
  auto it = std::find_if(s.checks.begin(), s.checks.end(), [&](const Early& e) { return same_path(e.path, path); });
  if (it == s.checks.end()) return std::nullopt;
  while (!it->done) {
    if (stop && stop->load()) {
      it->stop = true;
      break;
    }
    s.changed.wait_for(lock, std::chrono::milliseconds(20));
  }
  // The thread only sets the outcome and ends; a stopped one ends as its worker is killed.
  std::thread thread = std::move(it->thread);
  std::optional<CheckedRead> result = it->done ? std::move(it->result) : std::nullopt;
  Early* taken = &*it;
  lock.unlock();
  if (thread.joinable()) thread.join();
  lock.lock();
  s.checks.remove_if([taken](const Early& e) { return &e == taken; });
  if (stop && stop->load()) return std::nullopt;
  return result;
}

std::shared_ptr<const isolation::FirstPage> picture(const std::filesystem::path& path) {
  State& s = state();
  std::lock_guard lock(s.mutex);
  return s.picture && same_path(s.picture_path, path) ? s.picture : nullptr;
}

void forget_picture() {
  State& s = state();
  std::lock_guard lock(s.mutex);
  s.picture.reset();
  s.picture_path.clear();
}

void stop_all() {
  State& s = state();
  std::list<Early> ended;
  {
    std::lock_guard lock(s.mutex);
    for (Early& e : s.checks) e.stop = true;
    s.wake = nullptr;
    s.picture.reset();
  }
  for (;;) {
    std::thread thread;
    {
      std::lock_guard lock(s.mutex);
      auto it = std::find_if(s.checks.begin(), s.checks.end(), [](Early& e) { return e.thread.joinable(); });
      if (it == s.checks.end()) break;
      thread = std::move(it->thread);
    }
    thread.join();
  }
}

}  // namespace tirven::app::early_open
