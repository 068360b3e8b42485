#pragma once
// The Document JavaScript and Document Actions windows: the document's named scripts and the
// scripts of its close, save and print triggers, each change one undoable step of the tab the
// window was opened for. UI thread only.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/forms/docjs.h"

namespace tirven::app {
class QuorselApp;
}

namespace tirven::document_scripts {

inline constexpr std::string_view kClosed = "The document was closed.";

// The Document JavaScript window.
struct Scripts {
  std::optional<std::size_t> selected;  // none: a new script
  std::vector<quorsel_core::docjs::ScriptEntry> list;
  std::string name;
  std::string code;
  bool ok = false;
  std::optional<std::string> message;
  std::uint64_t tab = 0;
};

// The Document Actions window: one text per trigger, in trigger-table order.
struct Actions {
  std::array<std::string, quorsel_core::docjs::kTriggers.size()> texts;
  bool ok = false;
  std::optional<std::string> message;
  std::uint64_t tab = 0;
  std::size_t selected = 0;
};

// A window is shown while its part is present.
struct State {
  std::optional<Scripts> scripts;
  std::optional<Actions> actions;
};

// The windows, each frame, and what their buttons ask for.
void frame(app::QuorselApp& app);

// The buttons' work, apart from the drawing (the windows and tests call these).
void new_script(Scripts& s);
void choose(Scripts& s, std::size_t index);
void check(Scripts& s);
void save(app::QuorselApp& app, Scripts& s);
void remove(app::QuorselApp& app, Scripts& s);
void apply(app::QuorselApp& app, Actions& a);

// The automation entry: stores the script under the name in the active document; the error
// text when it cannot.
std::optional<std::string> set_script(app::QuorselApp& app, std::string_view name, std::string_view script);

}  // namespace tirven::document_scripts
