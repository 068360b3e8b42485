#pragma once
// The structural edits of the Bookmarks pane: add, delete, rename, move, indent, outdent and
// set destination, each written back as one undoable edit of the tab. UI thread only.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/structure/navedit.h"

namespace tirven::app {
class QuorselApp;
}
namespace tirven::tab {
class Tab;
}

namespace tirven::bookmark_edit {

// Indices from the top level down to one bookmark.
using Path = std::vector<std::size_t>;

struct BookmarkOp {
  enum class Kind : std::uint8_t { Add, Delete, Rename, MoveUp, MoveDown, Indent, Outdent, SetDestination };
  Kind kind = Kind::Add;
  Path path;          // every kind but Add
  std::string title;  // Rename
  friend bool operator==(const BookmarkOp&, const BookmarkOp&) = default;
};

// The in-place rename of one bookmark.
struct RenameState {
  Path path;
  std::string title;
  friend bool operator==(const RenameState&, const RenameState&) = default;
};

// What the pane keeps between frames. The selection and the title field belong to the tab
// `tab`: a path means nothing in another document's outline.
struct PaneState {
  std::optional<Path> selected;
  std::optional<RenameState> rename;
  std::uint64_t tab = 0;

  // The selection and title field as seen from tab `id`: none for another tab's.
  std::optional<Path> selected_in(std::uint64_t id) const { return id == tab ? selected : std::nullopt; }
  const RenameState* rename_in(std::uint64_t id) const { return id == tab && rename ? &*rename : nullptr; }
  // Takes the state over for tab `id`; another tab's selection and title field end.
  void bind(std::uint64_t id) {
    if (id == tab) return;
    selected.reset();
    rename.reset();
    tab = id;
  }
};

// What Add and Set destination take from the window.
struct OpInputs {
  std::optional<std::string> selected_text;  // the tab's text selection, when there is one
  quorsel_core::navedit::Target view;        // the current view
};

// Titles of 120 bytes or more fall back to "Untitled".
inline constexpr std::size_t kMaxSelectionTitle = 119;

// The operation on the tree alone. A path that leads nowhere leaves the tree as it is.
// Returns the selection afterwards (none when nothing is left to select).
std::optional<Path> apply_op(std::vector<quorsel_core::navedit::Bookmark>& tree, const BookmarkOp& op,
                             const std::optional<Path>& selected, const OpInputs& inputs);

// The message for the user, or the status text after success.
struct Outcome {
  std::optional<std::string> error;
  std::optional<std::string> status;
};

// Permission test, the operation on the tab's outline, and the whole tree written as one
// undoable edit. On success the selection moves and, after Add, the rename starts on the new
// bookmark; on failure the tab and the pane state stay as they were.
Outcome change_bookmarks(tab::Tab& tab, const BookmarkOp& op, PaneState& state, const OpInputs& inputs);

// The inputs from the application: the active tab's selected text and the current view.
OpInputs inputs_of(app::QuorselApp& app, tab::Tab& tab);

// change_bookmarks on the active tab (nothing without one): the error goes to the error
// dialog; success shows the Bookmarks pane and the status line.
void run(app::QuorselApp& app, const BookmarkOp& op, PaneState& state);

}  // namespace tirven::bookmark_edit
