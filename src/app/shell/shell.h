#pragma once
// The shell's own commands and its per-frame hook. UI thread only.

#include <string_view>

namespace tirven::app {
class QuorselApp;
}  // namespace tirven::app

namespace tirven::shell {

// Carries out one of the shell's commands; false for an id that is not the shell's.
bool run(app::QuorselApp& app, std::string_view id);

// Once per frame for each window, after the document area: brings the shortcut settings up to
// date with the preferences and drives the Keyboard Shortcuts and Customize Toolbar dialogs.
void frame(app::QuorselApp& app);

}  // namespace tirven::shell
