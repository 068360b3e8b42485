#pragma once
// The remote commands as the running instance carries them out: one request line in, one
// reply out, on the UI thread in the main window's frame.

#include <chrono>
#include <string_view>

#include "app/shell/remote/protocol.h"

namespace tirven::app {
class QuorselApp;
}  // namespace tirven::app
namespace tirven::commands {
class Windows;
}  // namespace tirven::commands

namespace tirven::remote {

// The list of commands sent for "help" and for an empty line.
extern const std::string_view HELP;

// How long requests wait for files still opening before they are answered anyway; well within
// the client's own wait for a reply.
inline constexpr std::chrono::seconds kOpenWait{20};

// Carries out one command on the main window's state (app holds its tabs) and returns the
// reply. Built-in commands run exactly as from a menu.
Reply execute(app::QuorselApp& app, commands::Windows& windows, std::string_view command);

// Takes every request waiting at the application's server and answers each in arrival order.
// While files are still opening the requests wait for their tabs, up to kOpenWait; nothing
// without a server.
void take_requests(app::QuorselApp& app, commands::Windows& windows);

}  // namespace tirven::remote
