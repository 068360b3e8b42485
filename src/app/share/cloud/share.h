#pragma once
// The sharing features as the window and the script driver meet them: the strips above shared
// documents, the Share menu's commands, the per-frame hook and the "share:" script words.

#include <expected>
#include <string>
#include <string_view>

#include "app/shell/window/window_ui.h"

namespace tirven::share::cloud {

// Draws the strip above a document opened from a WebDAV server at the top of `area`; no
// document comes from a server yet, so it draws nothing.
void bar(app::QuorselApp& app, app::Rect& area);

}  // namespace tirven::share::cloud

namespace tirven::share::review {

// Draws the strip above the active review document at the top of `area`; nothing (and no
// room taken) for any other document.
void bar(app::QuorselApp& app, app::Rect& area);

// The review script words: nothing on success, else the error text.
std::expected<void, std::string> automation(app::QuorselApp& app, std::string_view word, std::string_view arg);

}  // namespace tirven::share::review

namespace tirven::share {

// The Share menu's rows are module_rows() (rows.h).
// The cloud windows, then the review driver, then the tracker window.
void frame(app::QuorselApp& app);

// A "share:" script step's answer: done, try again in the next frame, or failed.
struct StepAnswer {
  enum class Kind { Done, NotYet, Failed } kind = Kind::Done;
  std::string message;  // Failed only
};
// The step text after "share:", split at its first ":" (or space) into word and argument.
StepAnswer automation(app::QuorselApp& app, std::string_view step);

// "idle" waits this many steps for background work before it fails.
inline constexpr unsigned kIdleSteps = 1200;

}  // namespace tirven::share
