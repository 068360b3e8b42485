#pragma once
// The session-safety state as tabs, opening and saving use it: the link to the checkpoint
// thread, through which a tab's recovery copy is discarded once it is no longer needed.

#include <functional>
#include <optional>
#include <string>

namespace tirven::safety {

// A message to the checkpoint thread. Only discards are sent from here.
struct Discard {
  std::string session_id;
};

class SafetyState {
 public:
  // Present while the checkpoint thread runs.
  std::optional<std::function<void(Discard)>> sender;

  bool running() const { return sender.has_value(); }
  // Asks the checkpoint thread to delete the session's checkpoint; nothing when it is not
  // running.
  void discard(const std::string& session_id) const {
    if (sender) (*sender)(Discard{session_id});
  }
};

}  // namespace tirven::safety
