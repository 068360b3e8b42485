#pragma once
// The windows handed to commands run from chrome surfaces whose commands never quit, the only
// command that asks the windows for anything.

#include "app/shell/commands/commands.h"

namespace tirven::chrome::detail {

struct NoWindows : commands::Windows {
  void request_quit() override {}
};

}  // namespace tirven::chrome::detail
