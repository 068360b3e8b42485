#pragma once
// The lines an automation script writes, as a test collects them.

#include <string>

#include "app/automation/automation.h"

namespace tirven::fakes {

struct Line {
  automation::Stream stream;
  std::string text;
  friend bool operator==(const Line&, const Line&) = default;
};

}  // namespace tirven::fakes
