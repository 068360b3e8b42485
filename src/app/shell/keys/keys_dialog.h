#pragma once
// The Keyboard Shortcuts dialog: the per-frame driver (capture, drawing, carrying out what the
// window reported) and its two GUI-free steps. Every change is saved at once. UI thread only.

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/shell/keys/keys.h"

namespace tirven::app {
class QuorselApp;
}  // namespace tirven::app

namespace tirven::keys {

// What the window reported in one frame.
struct Answers {
  std::optional<std::string> capture;  // "Change…" on this id
  bool closed = false;
  bool single_key = true;           // the check box's value
  std::optional<bool> reassign;     // the answer to the pending question
  struct RowChange {
    std::string id;
    bool reset = false;  // false: Clear
  };
  std::vector<RowChange> rows;
  bool reset_all = false;
};

// A key pressed while capturing: a plain Escape cancels; anything else is assigned, saved and
// reported in the message, or becomes the pending question on a conflict.
void captured(app::QuorselApp& app, const Shortcut& key);

// Carries out the window's answers in order and saves the preferences when anything changed.
void apply(app::QuorselApp& app, const Answers& answers);

// The driver, once per frame (needs an ImGui frame): nothing but clearing CAPTURING while the
// dialog is hidden.
void dialog_frame(app::QuorselApp& app);

}  // namespace tirven::keys
