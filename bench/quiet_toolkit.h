#pragma once
// A toolkit that never asks for frames: the benchmarks draw each frame themselves.

#include <chrono>

#include "app/shell/window/ui_services.h"

namespace tirven::bench {

class QuietToolkit final : public app::Toolkit {
 public:
  void request() override {}
  void request_after(std::chrono::milliseconds) override {}
  double input_time() override { return 0; }
  bool focused() override { return true; }
  void request_attention() override {}
};

}  // namespace tirven::bench
