#pragma once
// The Add Signature (Add Initials) window: a new saved entry typed, drawn or made from a picture,
// and what the application does with it. UI thread only.

#include <array>
#include <cstddef>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "app/document/settings/settings.h"
#include "app/sign/fill_sign/pictures.h"
#include "app/view/page_view/geom.h"
#include "app/view/page_view/render_pool.h"

namespace tirven::app {
class QuorselApp;
}  // namespace tirven::app

namespace tirven::fillsign {

enum class SignMode : std::uint8_t { Type, Draw, Picture };

using Stroke = std::vector<std::array<float, 2>>;

struct SignDialog {
  bool open = false;
  bool initials = false;
  SignMode mode = SignMode::Type;
  std::string text;
  std::vector<Stroke> strokes;  // pad-local points, y downwards
  std::optional<std::filesystem::path> picture_path;
  bool keep_background = false;
  bool needs_processing = false;
  std::optional<Picture> prepared;
  render_pool::TextureHandle preview;
  std::optional<std::string> error;
  // Where the result goes once made: page index and user point.
  std::optional<std::pair<std::size_t, geom::DPoint>> placement;
};

// The strip's picture textures by file, with the file's size and time when it was read: a
// picture that could not be shown is read again only once its file changes.
struct ChipPicture {
  std::uintmax_t size = 0;
  std::filesystem::file_time_type time{};
  render_pool::TextureHandle texture;  // none: the file could not be shown
  bool tried = false;
};
struct ChipCache {
  std::map<std::filesystem::path, ChipPicture> pictures;
};

// The state of a window just opened.
SignDialog fresh_dialog(bool initials, std::optional<std::pair<std::size_t, geom::DPoint>> placement = std::nullopt);

// Whether Done may make an entry of the current mode.
bool can_finish(const SignDialog& d);
// The strokes moved so that the smallest x and y of all points are 0, with their extent (at
// least 1 each way).
prefs::SavedSignature drawn_entry(const std::vector<Stroke>& strokes);
// The entry Done makes (Picture: saved with save_picture); an error leaves the window open.
std::expected<prefs::SavedSignature, std::string> finish(const SignDialog& d);

// Draws the window; the entry made in the frame Done succeeds.
std::optional<prefs::SavedSignature> sign_dialog(app::QuorselApp& app, SignDialog& d);

// Each frame: the window, its result saved first in the preferences and placed where it was
// asked for, and a pending signature click opening the window.
void frame(app::QuorselApp& app);

// The state of a window just opened by the strip.
void open_dialog(app::QuorselApp& app, bool initials);

}  // namespace tirven::fillsign
