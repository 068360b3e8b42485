#include "app/shell/window/gui_toolkit.h"

namespace tirven::app {

// Only calls through the window layer's interface: the application library links without it.
void GuiToolkit::request() { frames_->request_repaint(); }

void GuiToolkit::request_after(std::chrono::milliseconds delay) { frames_->request_repaint_after(delay); }

double GuiToolkit::input_time() { return frames_->input_time(); }

bool GuiToolkit::focused() { return frames_->focused(); }

void GuiToolkit::request_attention() { frames_->request_attention(); }

}  // namespace tirven::app
