#pragma once
// Built-in commands as far as the application carries them out so far, and the one place that
// carries them out. Every caller that names a built-in command builds a Cmd and hands it to run.

#include <filesystem>
#include <optional>
#include <string_view>

namespace tirven::app {
class QuorselApp;
}  // namespace tirven::app

namespace tirven::commands {

struct Cmd {
  enum class Kind {
    Open,      // file.open: the open dialog
    OpenPath,  // open a given file (no catalogue id)
    Close,     // file.close
    Save,      // file.save
    Quit,      // file.quit
    Undo,      // edit.undo
    Redo,      // edit.redo
  };
  Kind kind = Kind::Open;
  std::filesystem::path path;  // OpenPath only

  friend bool operator==(const Cmd&, const Cmd&) = default;
};

// The catalogue id of the command; empty for the commands that have none.
std::string_view id(const Cmd& cmd);
// The command with that catalogue id, or none.
std::optional<Cmd> by_id(std::string_view id);

// What commands ask of the windows beyond the application record.
class Windows {
 public:
  virtual ~Windows() = default;
  // Sends the root window a close request; the frame's close interception then asks about
  // unsaved documents.
  virtual void request_quit() = 0;
};

// Carries out the command on the UI thread; never blocks on anything but the native dialogs
// that the command itself shows. Commands on the active tab do nothing without one.
void run(app::QuorselApp& app, Windows& windows, const Cmd& cmd);

// Dispatches this frame's keyboard shortcuts. No command has a shortcut yet, so it does
// nothing.
void shortcuts(app::QuorselApp& app);

}  // namespace tirven::commands
