#pragma once
// The signing features' extension provider: its commands, its windows' frame and the script
// steps after "signx:".

#include <string>
#include <string_view>

namespace tirven::app {
class QuorselApp;
}

namespace tirven::sign {

// Draws the provider's windows; once per frame.
void frame(app::QuorselApp& app);

struct StepResult {
  bool failed = false;
  std::string text;
  // A job is still working the answer out: the step is to be asked again (text unused).
  bool pending = false;
};
// One script step: "close", "assert-sig:LEVEL" (pending while the verdict is worked out), "assert-c2pa:VERDICT", the trust-list and
// paging-seal steps; anything else fails naming the whole step.
StepResult automation(app::QuorselApp& app, std::string_view step);

}  // namespace tirven::sign
