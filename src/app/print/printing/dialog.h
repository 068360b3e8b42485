#pragma once
// The Print window: the settings, a live preview made off the UI thread, and the buttons
// that print or save the job.

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "app/document/tabs/owned_threads.h"
#include "app/print/printing/settings.h"
#include "app/view/page_view/render_pool.h"
#include "core/document/document.h"

namespace tirven::app {
class QuorselApp;
}

namespace tirven::print {

// One preview image: the key it was made for, how many pages or sheets there are and the
// pixels; no pixels when there is nothing to show for that key.
struct PreviewImage {
  std::string key;
  std::size_t count = 0;
  bool sheets = false;
  std::uint32_t width = 0, height = 0;
  std::vector<std::uint8_t> rgba;
  std::vector<std::size_t> incomplete_pages;
};

// Makes the preview for the settings: the selected page as it is for the plain sizings, the
// sheet of the composed job otherwise. Runs on any thread.
PreviewImage make_preview(const quorsel_core::document::Document& doc, const PrintDialog& d, std::string key);

// What preview workers hand the window: only the newest key's image is kept.
struct PreviewMailbox {
  std::mutex mutex;
  std::optional<PreviewImage> done;
  std::string newest;  // the key last asked for
  std::atomic<int> running{0};
};

struct PrintWindow {
  PrintDialog settings;
  std::uint64_t tab_id = 0;
  std::string asked;  // the key a worker makes, or made
  std::optional<PreviewImage> shown;  // without its pixels once uploaded
  render_pool::TextureHandle texture;
  std::string noted;  // the preview key whose left-out pages the status line told
  std::shared_ptr<PreviewMailbox> mailbox = std::make_shared<PreviewMailbox>();
  // The job composing and sending (or saving) the last Print or Save as PDF, while it runs.
  std::optional<std::uint64_t> job;
  // Last, so that it goes first: the window waits for its preview workers, which hold the
  // document, before anything else of it goes.
  app::OwnedThreads previews;
};

inline constexpr const char* kPrintJob = "Print";
inline constexpr const char* kSaveJob = "Save as printed";

// Opens the window for the current tab (after the permission test), replacing an open one.
void open(app::QuorselApp& app);
// Draws the window while one is open; called each frame by the general dialogs.
void dialog(app::QuorselApp& app);

}  // namespace tirven::print
