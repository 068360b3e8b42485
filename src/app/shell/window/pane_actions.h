#pragma once
// The side pane's requests: the pane never changes the application while it draws; it
// returns a list of actions that the window frame carries out in order right after it.
// UI thread only.

#include <cstddef>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "app/edit/structure/bookmark_edit.h"
#include "core/annot/annot.h"
#include "core/document/action.h"
#include "core/syntax/obj.h"

namespace tirven::app {
class QuorselApp;
}  // namespace tirven::app

namespace tirven::panes {

using quorsel_core::obj::ObjRef;

namespace act {
struct GoTo {
  std::size_t page = 0;
  std::optional<std::pair<double, double>> position;  // user space; a NaN coordinate is not given
  std::optional<float> zoom;
};
struct RunChain {
  quorsel_core::action::ActionChain chain;
};
struct RebuildDisplay {};  // after a layer's visibility changed
struct SelectAnnot {
  ObjRef ref;
  std::size_t page = 0;
};
struct OpenNote {
  ObjRef ref;
  std::size_t page = 0;
};
struct DeleteAnnot {
  ObjRef ref;
};
struct SetReviewStatus {
  ObjRef ref;
  std::optional<std::string> status;
};
struct AddReply {
  ObjRef ref;
  std::size_t page = 0;
  std::string text;
};
struct SaveAttachment {
  quorsel_core::annot::FileSpecInfo info;
};
struct OpenAttachment {
  quorsel_core::annot::FileSpecInfo info;
};
struct AddAttachment {};
struct ShowHit {
  std::size_t index = 0;
};
struct OpenSearch {};
struct ReadArticle {
  std::size_t article = 0;
  std::size_t bead = 0;
};
struct AddVerification {
  std::string field;
};
struct ChangeBookmarks {
  bookmark_edit::BookmarkOp op;
};
}  // namespace act

// In the order of the pane's action table (0 .. 15).
using PaneAction =
    std::variant<act::GoTo, act::RunChain, act::RebuildDisplay, act::SelectAnnot, act::OpenNote, act::DeleteAnnot,
                 act::SetReviewStatus, act::AddReply, act::SaveAttachment, act::OpenAttachment, act::AddAttachment,
                 act::ShowHit, act::OpenSearch, act::ReadArticle, act::AddVerification, act::ChangeBookmarks>;

// Carries the actions out in order, on the active tab where one is needed (an action that
// needs one does nothing without it), and empties the list.
void handle_pane_actions(app::QuorselApp& app, std::vector<PaneAction>& actions);

// The window's list the side pane adds its actions to while it draws; the frame carries them
// out right after the pane.
std::vector<PaneAction>& pending(app::QuorselApp& app);

// The bookmark pane's selection and in-place rename, kept per window.
bookmark_edit::PaneState& bookmark_state(app::QuorselApp& app);

}  // namespace tirven::panes
