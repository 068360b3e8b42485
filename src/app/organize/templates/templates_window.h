#pragma once
// Create from Template: the gallery window of the built-in designs and of the user's own
// templates (PDF files in the templates folder), its previews made on threads of their own,
// and Save as Template. UI thread only, except the preview threads (see PreviewQueue).

#include <atomic>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "app/document/tabs/owned_threads.h"
#include "app/view/page_view/render_pool.h"

namespace tirven::app {
class QuorselApp;
}

namespace tirven::templates_window {

// A built-in design (its id) or a file of the templates folder.
struct Item {
  std::string design;          // empty for a file
  std::filesystem::path mine;  // a file's path

  bool builtin() const { return !design.empty(); }
  friend bool operator==(const Item& a, const Item& b) {
    return a.builtin() == b.builtin() && (a.builtin() ? a.design == b.design : a.mine == b.mine);
  }
};
Item builtin(std::string_view id);
Item file(std::filesystem::path path);
// "b:ID" or "m:PATH".
std::string preview_key(const Item& item);

// One finished preview: its key, the paper it was made for and straight RGBA pixels.
struct Preview {
  std::string key;
  bool a4 = false;
  std::uint32_t width = 0, height = 0;
  std::vector<std::uint8_t> rgba;
};
// What preview threads share with the UI thread. `a4` is the paper the window shows now: a
// batch made for the other one stops, and what it delivered is dropped.
struct PreviewQueue {
  std::mutex mutex;
  std::vector<Preview> done;
  std::atomic<bool> a4{false};
  std::atomic<int> running{0};  // batches not finished; the window's frames poll while any runs
};

struct State {
  std::string query;
  std::string category;  // "" for All, a design category or kMine
  std::vector<std::filesystem::path> mine;
  std::optional<Item> selected;
  std::map<std::string, render_pool::TextureHandle> textures;
  std::shared_ptr<PreviewQueue> queue = std::make_shared<PreviewQueue>();
  std::set<std::string> requested;
  bool open = false;
  bool a4 = false;
  // Whether files are checked by a worker before they are previewed or opened; tests turn
  // it on or off without the settings.
  std::optional<bool> checks;
  // Where textures come from; the render pool's when none (tests give their own).
  render_pool::Textures* textures_source = nullptr;
  // Runs one batch of previews: on a thread of `threads` unless replaced (tests run it in place).
  std::function<void(std::function<void()>)> start_batch;
  // Last, so that it goes first: the preview batches are joined before the rest of the state.
  app::OwnedThreads threads;
};

inline constexpr std::string_view kMine = "My Templates";

// QUORSEL_TEMPLATES_DIR when set and not empty, else "templates" in the settings folder.
std::optional<std::filesystem::path> folder();
// The folder's regular files (links followed) ending in ".pdf" in any case, in path order;
// sub-folders are not entered. Empty without a folder or when it cannot be read.
std::vector<std::filesystem::path> scan_mine();
// The design's title, or the file's stem.
std::string title_of(const Item& item);
// The item's PDF bytes: a design built on the paper (the calendar for this month), a file
// read whole; else the reason.
std::expected<std::vector<std::uint8_t>, std::string> bytes_of(const Item& item, bool a4);
// The items the window lists for the state's category and query: designs through the
// gallery search, own templates whose file name holds the query (any case).
std::vector<Item> visible(const State& state);

// Writes the bytes as a new template named `name` into the folder (made 0700 when missing);
// the path written, or the text the error dialog shows.
std::expected<std::filesystem::path, std::string> save_template(const std::optional<std::filesystem::path>& folder,
                                                                const std::string& name,
                                                                std::span<const std::uint8_t> bytes);

// Makes the preview of each item in order for the paper (skipping one that cannot be made)
// into the queue, stopping once the queue's paper is no longer `a4`. `repaint` (may be
// null) is asked for a frame after each. Runs on a preview thread.
void make_previews(const std::vector<Item>& items, bool a4, bool checks, const std::shared_ptr<PreviewQueue>& queue,
                   const std::atomic<bool>& stop);
// Moves finished previews of the current paper into textures (others are dropped).
void collect(State& state, render_pool::Textures* textures);

// The window, each frame while open.
void frame(app::QuorselApp& app);
// The automation entry: opens the design or template file as a new untitled document; the
// error text when it cannot.
std::optional<std::string> create(app::QuorselApp& app, std::string_view id, bool a4);

}  // namespace tirven::templates_window
