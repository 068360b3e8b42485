#pragma once
// The JavaScript Console: input evaluated in the active document's runtime (whether or not
// document scripts may run), the answers and every console line scripts wrote. UI thread only.

#include <string_view>

namespace tirven::app {
class QuorselApp;
}

namespace tirven::document_scripts {

// Evaluates the console's input in the active document and appends "> input" and the answer
// to the transcript; nothing without an active document.
void js_console_run(app::QuorselApp& app);
// Empties the transcript and the script host's console lines.
void js_console_clear(app::QuorselApp& app);
// The window, each frame while it is open.
void js_console(app::QuorselApp& app);

}  // namespace tirven::document_scripts
