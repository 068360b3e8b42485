#pragma once
// The Audio & Video tool: places, selects, moves, resizes and deletes play areas on the pages,
// and the properties dialog that adds or changes one. Large media files are read and embedded
// by a background job so the window keeps drawing. UI thread only, except the job body.
// The toolkit-free halves (canvas_frame, confirm, check) hold the logic so tests drive them
// without a window.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/view/page_view/geom.h"
#include "app/view/page_view/view.h"
#include "core/mediaedit/mediaedit.h"
#include "core/syntax/obj.h"

struct ImDrawList;

namespace tirven::app {
class QuorselApp;
}  // namespace tirven::app

namespace tirven::play_areas {

namespace mediaedit = quorsel_core::mediaedit;

inline constexpr const char* kMediaRefused = "This document's security settings do not allow changing it.";
inline constexpr const char* kMediaLocked = "The play area is locked.";
// Bigger files are read and embedded off the UI thread.
inline constexpr std::uint64_t kEmbedInFrameLimit = 8ull * 1024 * 1024;
inline constexpr std::uint32_t kLockedFlag = 128;

enum class RepeatMode : std::uint8_t { Once, Times, Continuously };
enum class PosterChoice : std::uint8_t { NoPoster, KeepPoster, FromPicture };

struct Dialog {
  std::string location;
  mediaedit::MediaProps props;
  std::string poster_path;
  std::optional<std::string> current_media;
  std::optional<std::string> error;
  std::uint64_t tab = 0;
  std::size_t page = 0;
  quorsel_core::obj::Rect rect;
  std::optional<quorsel_core::obj::ObjRef> target;
  std::uint32_t repeat_count = 2;
  bool embed = true;
  RepeatMode repeat_mode = RepeatMode::Once;
  PosterChoice poster_choice = PosterChoice::NoPoster;
};

struct CachedArea {
  std::size_t page = 0;
  quorsel_core::obj::ObjRef annot;
  quorsel_core::obj::Rect rect;
  bool locked = false;
};

enum class GestureKind : std::uint8_t { Create, Move, Resize };
struct Gesture {
  GestureKind kind = GestureKind::Create;
  std::size_t page = 0;
  quorsel_core::obj::ObjRef annot;  // Move and Resize
  geom::Vec2 press;
  geom::Rect start;  // the area on the screen at the press
};

struct Selection {
  std::size_t page = 0;
  quorsel_core::obj::ObjRef annot;
  friend bool operator==(const Selection&, const Selection&) = default;
};

struct MediaEditState {
  bool on = false;
  std::optional<Selection> selection;
  // Filled for the pages in sight; emptied after each change and each new edit generation.
  std::optional<std::vector<CachedArea>> cache;
  std::vector<std::size_t> cached_pages;
  // What the previous and the latest primary press hit (none: no area).
  std::optional<quorsel_core::obj::ObjRef> previous_hit, latest_hit;
  std::optional<Gesture> gesture;
  std::uint64_t tab = 0, generation = 0;
  std::optional<Dialog> dialog;
};

MediaEditState& state(app::QuorselApp& app);

// The per-frame checks before anything is drawn: the tool ends when its tab is gone or another
// page mode took over; a new edit generation empties the cache. True while the tool is on.
bool check(app::QuorselApp& app);
// The provider's frame: the checks, the dialog and the hint window.
void frame(app::QuorselApp& app);
// Whether the page canvas should call canvas this frame.
bool canvas_active(app::QuorselApp& app);

struct CanvasInput {
  std::optional<geom::Vec2> pointer;  // inside the document view
  bool over_layer = false;            // a window or pop-up lies above the view
  bool pressed = false, released = false, double_clicked = false;
  bool delete_key = false;  // Delete or Backspace
  bool escape = false;
  bool widget_focus = false;
};
struct Outline {
  geom::Rect rect;
  bool selected = false;
};
struct CanvasFrame {
  std::vector<Outline> outlines;
  std::optional<geom::Rect> handle;
  std::optional<geom::Rect> band;
  std::optional<view::Cursor> cursor;
};
CanvasFrame canvas_frame(app::QuorselApp& app, const std::vector<geom::PageXf>& pages, const CanvasInput& in);
void canvas(app::QuorselApp& app, const geom::Rect& visible, const std::vector<geom::PageXf>& pages,
            ImDrawList* painter = nullptr);

// Opens "Audio & Video Properties" for an area of the current tab, replacing any dialog.
void open_properties(app::QuorselApp& app, std::size_t page, quorsel_core::obj::ObjRef annot);
// Opens "Add Audio & Video" for a new area on the page (user space).
void open_add(app::QuorselApp& app, std::size_t page, const quorsel_core::obj::Rect& rect);
// The dialog's OK: writes the area, or starts the background embedding. True when the dialog
// closed.
bool confirm(app::QuorselApp& app);
// Sets the location as typing it does: the content type follows the new text.
void set_location(Dialog& d, std::string text);
// Reads and embeds the media in a job; the result is installed only into the unchanged tab.
void embed_in_background(app::QuorselApp& app, const Dialog& d, const std::string& location,
                         const mediaedit::PosterChange& poster);
// The last path component of a location, "media" when it has none.
std::string media_file_name(std::string_view location);

// One `media:` step; false when it does not apply.
bool automate(app::QuorselApp& app, std::string_view text);

}  // namespace tirven::play_areas
