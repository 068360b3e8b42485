#pragma once
// Session safety as the frame drives it: the link to the checkpoint thread, through which a
// tab's recovery copy is discarded once it is no longer needed, and the interception of the
// main window's close while documents have unsaved changes.

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace tirven::app {
class QuorselApp;
}
namespace tirven::frame {
class WindowHost;
}

namespace tirven::safety {

// A message to the checkpoint thread. Only discards are sent from here.
struct Discard {
  std::string session_id;
};

class SafetyState {
 public:
  // Present while the checkpoint thread runs.
  std::optional<std::function<void(Discard)>> sender;
  bool quit_asked = false;      // the quit dialog is shown
  bool quit_confirmed = false;  // the user chose to close; the next close is let through

  bool running() const { return sender.has_value(); }
  // Asks the checkpoint thread to delete the session's checkpoint; nothing when it is not
  // running.
  void discard(const std::string& session_id) const {
    if (sender) (*sender)(Discard{session_id});
  }
};

// Whether the window's close was requested in this frame (by the system or the application).
bool intercept_quit(frame::WindowHost& host);

enum class QuitAnswer { None, SaveAll, Discard, Cancel };

// Shows the modal "quit_unsaved" listing `titles` and returns the button pressed in this
// frame, None while there is none. The modal closes with any answer.
QuitAnswer quit_dialog(const std::vector<std::string>& titles);

// The window frame's session-safety step: intercepts a close while any tab is modified, shows
// the quit dialog and carries out its answer (saving, discarding the recovery copies, closing
// the window through the host).
void step(app::QuorselApp& app, frame::WindowHost& host);

}  // namespace tirven::safety
