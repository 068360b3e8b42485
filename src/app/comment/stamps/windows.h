#pragma once
// The stamp library's windows: the Stamps palette, Create Custom Stamp, Create Custom Dynamic
// Stamp and Manage Custom Stamps, drawn by the provider's per-frame function. Each window
// shows the cached library (read again once library.json changes) and saves a change in the
// frame it is made; the preview textures are kept too. Previews are decoded or rendered on a thread of their own
// and uploaded in a later frame (a big picture would otherwise freeze the window).

#include <array>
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
#include <string>
#include <string_view>
#include <vector>

#include "app/document/tabs/owned_threads.h"
#include "app/comment/stamps/library.h"
#include "app/view/page_view/render_pool.h"

namespace tirven::app {
class QuorselApp;
}

namespace tirven::stamp_library {

struct Manager {
  std::string rename;
  std::string category_name;
  std::optional<std::string> category;  // "" the favourites; none the first category
  std::optional<std::string> selected;
  bool open = false;
};

struct Create {
  std::string file;
  std::string name;
  std::string category = "My Stamps";
  std::uint32_t page = 1;
  float opacity = 100;  // percent
  bool focus = true;
};

struct DynamicDlg {
  std::string name;
  std::string category = "Dynamic";
  std::string text = "REVIEWED";
  std::string line2 = "By <author> at <datetime>";
  std::array<std::uint8_t, 3> color{40, 90, 190};
};

// A finished preview: straight RGBA pixels, or nothing when none could be made.
struct PreviewPixels {
  std::string id;
  std::uint32_t width = 0, height = 0;
  std::vector<std::uint8_t> rgba;
};

// What preview threads share with the UI thread.
struct PreviewQueue {
  std::mutex mutex;
  std::vector<std::pair<std::string, std::optional<PreviewPixels>>> done;
  std::atomic<int> running{0};
};

struct State {
  Manager manager;
  std::optional<Create> create;
  std::optional<DynamicDlg> dynamic;
  std::optional<std::string> palette_category;  // none or "": the favourites
  // Made previews by stamp id; an entry without a texture: none could be made.
  std::map<std::string, std::optional<render_pool::TextureHandle>> previews;
  bool palette_open = false;
  // Ids handed to a preview thread and not collected yet.
  std::set<std::string> pending;
  std::shared_ptr<PreviewQueue> queue = std::make_shared<PreviewQueue>();
  // Where textures come from; the render pool's when none (tests give their own).
  render_pool::Textures* textures_source = nullptr;
  // Runs one batch of previews: on a thread of `threads` unless replaced (tests run it in place).
  std::function<void(std::function<void()>)> start_batch;
  // Whether library PDFs are checked by a worker first; the setting when none (tests).
  std::optional<bool> checks;
  // Last, so that it goes first: the preview batches are joined before the rest of the state.
  app::OwnedThreads threads;
};

// The favourite stamps, in library order.
std::vector<const StampDef*> combo_entries(const Library& library);
// The stamps of a category ("" for the favourites), in library order.
std::vector<const StampDef*> stamps_in(const Library& library, std::string_view category);

// The preview size of a width × height picture: the longer side 160, each side rounded and at
// least 1.
std::pair<std::uint32_t, std::uint32_t> preview_size(std::uint32_t width, std::uint32_t height);
// The preview of one stamp (none for dynamic stamps and when the file is unsafe, missing or
// cannot be decoded or drawn; a PDF passes the document checker first when `checks`).
std::optional<PreviewPixels> make_preview(const std::filesystem::path& dir, const StampDef& stamp, bool checks);

// Whether the Create window shows its Page row for the typed path: it ends in ".pdf" in any
// letter case once trimmed.
bool shows_page_row(std::string_view file);
// The name a stamp made from the file takes when none is typed: the last component without
// its last extension (".hidden" stays whole), invalid UTF-8 replaced.
std::string file_stem_name(std::string_view path);
// Appends the placeholder to a second line, with a space first unless it is empty or ends in one.
void insert_placeholder(std::string& line2, std::string_view placeholder);

// Makes the stamp of the Create window (its file read, a PDF passing the document check and
// its page extracted) and saves the library; the new id, or the message after "The stamp could
// not be created: ". The caller shows a kept-aside notice through `notice`.
std::expected<std::string, std::string> create_from_file(app::QuorselApp& app, const std::filesystem::path& dir,
                                                          const Create& create, std::optional<std::string>& notice);

// The provider's per-frame function.
void frame(app::QuorselApp& app);

}  // namespace tirven::stamp_library
