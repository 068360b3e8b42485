#include "platform/os/draw_gate.h"

namespace tirven::platform::os {

void DrawGate::begin() {
  std::lock_guard lock(mutex_);
  if (depth_++ > 0) return;
  ++begun_;
  since_ = Clock::now();
  drawing_.store(true, std::memory_order_release);
}

void DrawGate::end() {
  {
    std::lock_guard lock(mutex_);
    if (depth_ == 0 || --depth_ > 0) return;
    drawing_.store(false, std::memory_order_release);
  }
  ended_.notify_all();
}

void DrawGate::wait(std::chrono::milliseconds bound) {
  if (!drawing_.load(std::memory_order_acquire)) return;
  std::unique_lock lock(mutex_);
  if (depth_ == 0) return;
  const std::uint64_t drawing = begun_;
  ++waiting_;
  ended_.wait_until(lock, since_ + bound, [&] { return depth_ == 0 || begun_ != drawing; });
  --waiting_;
}

int DrawGate::waiting() {
  std::lock_guard lock(mutex_);
  return waiting_;
}

DrawGate& draw_gate() {
  static DrawGate gate;
  return gate;
}

}  // namespace tirven::platform::os
