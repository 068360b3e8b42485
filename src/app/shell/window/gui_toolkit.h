#pragma once
// The application's toolkit services over the window layer's frame clock and repaints.

#include <chrono>

#include "app/shell/window/ui_services.h"
#include "platform/gui/frame_services.h"

namespace tirven::app {

class GuiToolkit final : public Toolkit {
 public:
  // `frames` (the window layer) must outlive the adapter.
  explicit GuiToolkit(platform::gui::FrameServices& frames) : frames_(&frames) {}

  void request() override;
  void request_after(std::chrono::milliseconds delay) override;
  double input_time() override;
  bool focused() override;
  void request_attention() override;

 private:
  platform::gui::FrameServices* frames_;
};

}  // namespace tirven::app
