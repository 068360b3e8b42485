#pragma once
// Files named on the command line are read and checked from the first moment of the process,
// beside the window's set-up, instead of after it; their opens take the outcome when it is
// ready. The check of a single file also hands back its page 1 as soon as the worker has drawn
// it, which the window shows until the tab opens.

#include <atomic>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "app/document/files/open.h"
#include "app/document/precheck/isolation.h"
#include "core/syntax/error.h"

namespace tirven::app::early_open {

// The file as read, or why it could not be, and what the pre-check found wrong with it.
struct CheckedRead {
  std::expected<FileRead, quorsel_core::Error> read;
  std::optional<isolation::Failure> failure;
};

// The window's width at start-up: page 1 is never shown wider at first.
inline constexpr std::uint32_t kPictureWidth = 1280;

// Reads and checks each of `paths` on a thread of its own (nothing when the check is off).
// With one path and a width, the check also asks for its page 1 that many pixels wide.
void start(const std::vector<std::filesystem::path>& paths, std::uint32_t first_page_width);
// Called (on a check's thread) when a picture of page 1 has come; set once the window exists.
void set_waker(std::function<void()> wake);
// The outcome of the early check of `path`, taken once: waits for it. Nothing when no early
// check of the path runs, or when `stop` is set meanwhile (which also stops the check).
std::optional<CheckedRead> take(const std::filesystem::path& path, const std::atomic<bool>* stop);
// Page 1 as the early check of `path` drew it, from its arrival until forget_picture.
std::shared_ptr<const isolation::FirstPage> picture(const std::filesystem::path& path);
// The picture may not stand for the tab's first view (another page or view was asked for).
void forget_picture();
// Stops every early check and waits for its thread (at exit); nothing is taken afterwards.
void stop_all();

}  // namespace tirven::app::early_open
