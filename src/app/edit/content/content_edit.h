#pragma once
// The Edit Text & Images mode: the page canvas that selects, moves, resizes, crops and places
// text blocks and pictures, the paragraph editor, the toolbar, and the one commit routine
// every change of the mode goes through. UI thread only; page scans and commits run inside
// the frame. The toolkit-free halves (canvas_frame, apply_editor, toolbar_enabled,
// carry_out) hold the logic, so tests drive them without a window.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "app/edit/content/edit_mode.h"
#include "app/view/page_view/geom.h"
#include "app/view/page_view/view.h"
#include "core/syntax/error.h"

namespace quorsel_core::edit {
class Edit;
}  // namespace quorsel_core::edit

namespace tirven::app {
class QuorselApp;
}  // namespace tirven::app

namespace tirven::content_edit {

// ---- commit

// One engine operation on a page's freshly scanned content.
using Operation = std::function<std::expected<void, quorsel_core::Error>(
    quorsel_core::edit::Edit&, const quorsel_core::contentedit::PageContent&)>;

inline constexpr const char* kRefused = "This document does not allow its content to be changed.";

// Runs the operation on `page` of the active tab as one undoable step. A document whose
// permissions forbid changes is left alone and the error text says so; a failed scan sets the
// status "The page could not be read: …", a failed edit "The page could not be changed: …".
// True when the new bytes were installed.
bool commit(app::QuorselApp& app, std::size_t page, const Operation& op);

// ---- canvas

// One frame's pointer and keys as the canvas reads them.
struct CanvasInput {
  std::optional<geom::Vec2> hover;   // the pointer, when the toolkit knows it
  std::optional<geom::Vec2> latest;  // the last known pointer position
  std::optional<geom::Vec2> press_origin;
  bool over_layer = false;  // a floating window or pop-up lies under the pointer
  bool pressed = false, released = false, double_clicked = false;
  bool delete_key = false, backspace = false, enter = false, escape = false;
  bool widget_focus = false;  // a widget has the keyboard
};

// What the frame did, for drawing and for tests.
struct Outline {
  geom::Rect rect;  // the item's shown rectangle grown by 1 point; drawn outside it
  float thickness = 0.5f;
  std::uint8_t alpha = 110;
  ItemRef item;
};
enum class ActionKind : std::uint8_t { None, MoveText, PlaceImage, CropImage, AddImage, OpenEditor, Delete };
struct CanvasAction {
  ActionKind kind = ActionKind::None;
  ItemRef item;            // the block or image acted on; AddImage: kind None, page set
  geom::DPoint offset;     // MoveText, user space
  geom::DRect rect;        // PlaceImage, CropImage, AddImage, user space
};
struct CanvasFrame {
  std::vector<Outline> outlines;
  std::vector<geom::Vec2> handles;      // the selected image's handle points, 0 to 7
  std::optional<geom::Rect> preview;    // the rectangle being drawn
  std::optional<view::Cursor> cursor;
  ItemRef hovered;
  CanvasAction action;
  bool leave = false;  // Escape with nothing to cancel: the mode ends, as its bar closes
};

// The eight handle points of an item shown at `shown`: corners and edge midpoints of the
// rectangle grown by 1 point, clockwise from the top-left corner.
std::vector<geom::Vec2> handle_points(const geom::Rect& shown);

// The frame's logic: reset on a tab or document change, scan the visible pages, hit-test,
// start and end drags, take the keys, open a new paragraph editor and carry out at most one
// action. `visible` is the document area's visible rectangle. Nothing while the mode is off.
CanvasFrame canvas_frame(app::QuorselApp& app, const geom::Rect& visible, const std::vector<geom::PageXf>& pages,
                         const CanvasInput& in);

// Reads the toolkit's input, runs canvas_frame and draws its outlines, handles, preview and
// cursor into `painter` (the view's layer; the current window's when null). Called by the
// document area while the mode is on and Prepare Form is off.
void canvas(app::QuorselApp& app, const geom::Rect& visible, const std::vector<geom::PageXf>& pages,
            ImDrawList* painter = nullptr);

// ---- paragraph editor

// Opens the editor on a block of a cached page; nothing when the mode is off, the page is not
// cached or the block does not exist.
void open_editor(app::QuorselApp& app, std::size_t page, std::size_t block);

// Apply: the new text (trailing white space dropped) is added, replaces the block or deletes
// it when emptied; an unchanged block makes no edit. The editor closes when nothing needed
// committing or the commit succeeded; after a failure it stays open with its text. True when
// it closed.
bool apply_editor(app::QuorselApp& app);

// Draws the editor window over its paragraph and carries out Apply and Cancel. Called every
// frame by the window function; waits, open, while its page is not laid out.
void editor(app::QuorselApp& app);

// ---- toolbar

struct ToolbarEnabled {
  bool edit = false;      // a text block is selected
  bool image = false;     // an image is selected: turns, crop, replace, save
  bool remove = false;    // a text block or an image is selected
  bool add_text_on = false, picture_pending = false, crop_on = false;
};
ToolbarEnabled toolbar_enabled(const app::QuorselApp& app);

enum class ToolbarKind : std::uint8_t { None, AddImage, Edit, Turn, Replace, SaveImage, Delete, Leave };
struct ToolbarAction {
  ToolbarKind kind = ToolbarKind::None;
  double angle = 0;
  bool flip_h = false, flip_v = false;
};

// "T+ Add Text": arms a new paragraph, or disarms it; a pending picture is dropped.
void toggle_add_text(app::QuorselApp& app);
// "✂ Crop" with an image selected.
void toggle_crop(app::QuorselApp& app);
// Carries out one toolbar action; the picture dialogs are the application's file dialogs.
void carry_out(app::QuorselApp& app, const ToolbarAction& action);

// Draws the toolbar row and carries out its action. Nothing while the mode is off.
void toolbar(app::QuorselApp& app);

// Deletes the selected block or image as one step; the selection goes on success.
void delete_selected(app::QuorselApp& app);

// Asks where and writes the image: the name's extension decides the format: .jpg and .jpeg
// get the stored JPEG bytes when the document keeps them, else the pixels as JPEG; .png or no
// extension PNG; anything else is refused. Inline images are not saved.
void save_image(app::QuorselApp& app, std::size_t page, std::size_t image);

// The bytes `save_image` writes for a chosen name, or the reason it cannot.
std::expected<std::vector<std::uint8_t>, std::string> image_file_bytes(
    const std::filesystem::path& name, const std::vector<std::uint8_t>& rgba, std::uint32_t width,
    std::uint32_t height, const std::optional<std::vector<std::uint8_t>>& jpeg);

}  // namespace tirven::content_edit
