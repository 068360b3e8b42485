#pragma once
// The side pane: the column at the window's left edge showing one pane for the active tab.
// It draws from the tab and its own view state and returns what the user asked for as pane
// actions; the window frame carries them out after the pane has drawn. UI thread only.

#include <array>
#include <compare>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app/shell/window/pane_actions.h"
#include "app/view/page_view/render_pool.h"
#include "app/edit/structure/bookmark_edit.h"
#include "core/attachments/attachments.h"
#include "core/document/dest.h"
#include "core/structure/articles.h"
#include "core/structure/outline.h"

namespace tirven::app {
class QuorselApp;
}  // namespace tirven::app
namespace tirven::find {
struct FindState;
}  // namespace tirven::find
namespace tirven::tab {
class Tab;
}
namespace tirven::prefs {
struct Prefs;
}
namespace quorsel_core::document {
class Document;
}

namespace tirven::panes {

// In the numbering of QuorselApp::nav_pane and app::kPaneNames.
enum class Pane : std::uint8_t { Thumbnails, Bookmarks, Attachments, Layers, Destinations, Comments, Signatures, Search, Articles };

// The heading at the top of a pane.
std::string_view heading(Pane pane);

using bookmark_edit::Path;

// A bookmark's expansion key: its object number and generation, or its path length and 0
// when it has no object of its own.
struct BookmarkKey {
  std::uint32_t first = 0;
  std::uint16_t second = 0;
  friend auto operator<=>(const BookmarkKey&, const BookmarkKey&) = default;
};
BookmarkKey key_of(const quorsel_core::outline::OutlineItem& item, const Path& path);

// One drawn line of the bookmark tree: a bookmark whose ancestors are all expanded.
struct BookmarkRow {
  const quorsel_core::outline::OutlineItem* item = nullptr;  // borrowed from the cached outline
  Path path;
  BookmarkKey key;
  std::optional<std::size_t> page;  // the page it leads to, when it leads to one
  bool expanded = false;            // only for a bookmark with children
};

// Whether a bookmark with children is expanded, given its key, path and own open flag.
using ExpansionOf = std::function<bool(const BookmarkKey&, const Path&, bool own_open)>;

// The rows of the tree in drawing order.
std::vector<BookmarkRow> bookmark_rows(const std::vector<quorsel_core::outline::OutlineItem>& outline,
                                       const ExpansionOf& expanded);

// The page a bookmark leads to: its destination's, or that of a go-to as its first action.
std::optional<std::size_t> bookmark_page(const quorsel_core::outline::OutlineItem& item);

// The GoTo of a bookmark destination: the page, and the position and zoom its kind gives.
act::GoTo go_to_of(const quorsel_core::dest::Destination& dest);

// The text colour of a bookmark: none for the theme's (no colour, or black).
std::optional<std::array<std::uint8_t, 3>> bookmark_colour(const quorsel_core::outline::OutlineItem& item);

// How a bookmark's title is drawn: strong for bold, slanted for italic, in its colour.
struct BookmarkLook {
  bool strong = false;
  bool slanted = false;
  std::optional<std::array<std::uint8_t, 3>> colour;  // none: the theme's text colour
  friend bool operator==(const BookmarkLook&, const BookmarkLook&) = default;
};
BookmarkLook bookmark_look(const quorsel_core::outline::OutlineItem& item);

// Which toolbar buttons are enabled for the selection of this tab.
struct BookmarkTools {
  bool rename = false, remove = false, up = false, down = false, indent = false, outdent = false,
       set_destination = false;
  friend bool operator==(const BookmarkTools&, const BookmarkTools&) = default;
};
BookmarkTools bookmark_tools(const std::vector<quorsel_core::outline::OutlineItem>& outline,
                             const std::optional<Path>& selected);

// The item at `path`, or null.
const quorsel_core::outline::OutlineItem* item_at(const std::vector<quorsel_core::outline::OutlineItem>& outline,
                                                  const Path& path);

// Everything the pane reads besides the tab.
struct Inputs {
  render_pool::RenderPool* pool = nullptr;  // none: no pictures
  const prefs::Prefs* prefs = nullptr;
  const ::tirven::find::FindState* find = nullptr;
  float pixels_per_point = 1;
  app::QuorselApp* app = nullptr;  // the jobs behind the Signatures page's verdicts
};

// ---- thumbnails

// The grid of the thumbnail pane for a picture width `size` in an area `width` wide.
struct ThumbGrid {
  std::size_t columns = 1;
  std::size_t rows = 0;
  float row_height = 0;  // without the spacing between rows
  friend bool operator==(const ThumbGrid&, const ThumbGrid&) = default;
};
ThumbGrid thumb_grid(float width, float size, std::size_t pages);

// The rows laid out for the band [top, bottom) of the scroll area, rows `step` apart: first
// to last, last exclusive.
std::pair<std::size_t, std::size_t> visible_rows(float top, float bottom, float step, std::size_t rows);

// The size a thumbnail shows of a page, in points: the crop box inside the media box, A4 for
// a degenerate one, turned for a page rotated by 90 or 270; 612 × 792 beyond the document.
std::pair<float, float> thumb_page_size(const quorsel_core::document::Document& doc, std::size_t page);

// One picture: its rectangle inside the w × 1.3 w box (offset and size) and the render scale
// it asks for (snapped, with its key value).
struct ThumbPicture {
  float x = 0, y = 0, width = 0, height = 0;
  float render_scale = 1;
  std::uint32_t scale_milli = 1000;
};
ThumbPicture thumb_picture(std::pair<float, float> page, float size, float pixels_per_point);

// The render key of a page's picture.
render_pool::Key thumb_key(const tab::Tab& tab, std::size_t page, std::uint32_t scale_milli, std::uint64_t variant);

// ---- comments

enum class CommentSort : std::uint8_t { Page, Author, Date, Type };
std::string_view sort_label(CommentSort sort);

// What the list shows: the search text as typed, the chosen type and author, the order.
struct CommentFilter {
  std::string search;
  std::optional<std::string> type;
  std::optional<std::string> author;
  CommentSort sort = CommentSort::Page;
  friend bool operator==(const CommentFilter&, const CommentFilter&) = default;
};

using quorsel_core::annot::Annotation;

// The comment list of a document, from its annotations in page order (and Annots order
// within a page). Pointers borrow from the caller's annotations.
struct CommentList {
  std::vector<const Annotation*> shown;  // the top-level comments that pass, in order
  std::vector<std::string> types;        // of every top-level comment, before the filters
  std::vector<std::string> authors;
  std::map<quorsel_core::obj::ObjRef, std::vector<const Annotation*>> replies;  // by IRT
};
CommentList build_comments(const std::vector<const Annotation*>& all, const CommentFilter& filter);

// "0 comments", "1 comment", "2 comments".
std::string count_label(std::size_t n);
// The swatch of a comment's C: CMYK, RGB or grey; (255, 210, 0) otherwise.
std::array<std::uint8_t, 3> swatch_colour(const std::optional<std::vector<float>>& c);
// The type, and " · " with the modification date when M parses ("Mar 5, 2024 14:03", in the
// date's own offset).
std::string type_line(const Annotation& a);
// The state of the newest reply of the Review model; none when it is missing or "None".
std::optional<std::string> review_status(const std::vector<const Annotation*>& replies);
// A reply shown as a row of its own: no state model and not a group reply.
bool reply_row(const Annotation& reply);

// The reply being written, to one comment of one tab.
struct PendingReply {
  quorsel_core::obj::ObjRef ref;
  std::string text;
  std::uint64_t tab = 0;
  friend bool operator==(const PendingReply&, const PendingReply&) = default;
};

// The comment list drawn last, kept until the tab's document, the filters or the order change.
struct CommentCache {
  bool built = false;
  std::uint64_t tab = 0;
  std::uint64_t generation = 0;
  CommentFilter filter;
  std::vector<std::shared_ptr<const std::vector<Annotation>>> pages;  // keeps the pointers valid
  CommentList list;
  std::vector<float> heights;  // of each shown card as last drawn; 0 before its first drawing
};

// ---- lists

// An attachment's size: "1023 bytes", "1.5 KB", "3.0 MB".
std::string size_text(std::int64_t bytes);
// The line under an attachment's name: size, "page" and label, date (%Y-%m-%d in the date's
// own offset), each when known, joined by " · ".
std::string attachment_meta(const quorsel_core::attachments::Attachment& a, const std::vector<std::string>& labels);
// The search pane's header: "1 result for “x”", "2 results for “x”".
std::string results_header(std::size_t results, std::string_view query);
// At most this many page hits are listed; the header counts them all.
inline constexpr std::size_t kMaxListedHits = 5000;
// An article's line: "3 part(s), starts on page ii".
std::string article_line(const quorsel_core::articles::Article& a, const std::vector<std::string>& labels);
// The indent of a layer row: 14 points a level, to the nearest 1/32 point.
float layer_indent(std::size_t depth);

// The attachment and destination lists drawn last, kept until the tab's document changes.
struct ListCache {
  std::uint64_t tab = 0;
  std::uint64_t generation = 0;
  bool attachments_read = false, destinations_read = false;
  std::vector<quorsel_core::attachments::Attachment> attachments;
  std::vector<std::pair<std::string, quorsel_core::dest::Destination>> destinations;
};

// The rows drawn last, kept until the tab's document or an expansion changes.
struct BookmarkCache {
  std::shared_ptr<const std::vector<quorsel_core::outline::OutlineItem>> outline;
  std::uint64_t tab = 0;
  std::uint64_t generation = 0;
  bool stale = true;
  std::vector<BookmarkRow> rows;
};

// The panes' view state, one per window; not saved.
struct PaneState {
  bookmark_edit::PaneState bookmarks;  // selection and title field, bound to one tab
  // The first expansion seen for each bookmark with children; the toolkit keeps later toggles.
  std::map<BookmarkKey, bool> bookmark_open;
  float thumb_size = 0;  // 0 until the thumbnail pane first draws
  CommentFilter comments;  // shared by the window's tabs
  std::optional<PendingReply> pending_reply;
  CommentCache comment_cache;
  ListCache list_cache;

  BookmarkCache bookmark_cache;
};

// The window's pane state.
PaneState& pane_state(app::QuorselApp& app);

// Draws `pane` for `tab` into the current container: heading, separator, body. Returns the
// actions of this frame in order.
std::vector<PaneAction> show(Pane pane, tab::Tab& tab, const Inputs& in, PaneState& state);

// The window's side pane: the chosen pane for the active tab; its actions replace the
// window's pending list. Nothing without a tab or a chosen pane.
void show(app::QuorselApp& app);

// ---- bodies

void bookmarks(tab::Tab& tab, PaneState& state, std::vector<PaneAction>& out);
void thumbnails(tab::Tab& tab, const Inputs& in, PaneState& state, std::vector<PaneAction>& out);
void comments(tab::Tab& tab, PaneState& state, std::vector<PaneAction>& out);
void attachments(tab::Tab& tab, PaneState& state, std::vector<PaneAction>& out);
void layers(tab::Tab& tab, std::vector<PaneAction>& out);
void destinations(tab::Tab& tab, PaneState& state, std::vector<PaneAction>& out);
void search(tab::Tab& tab, const ::tirven::find::FindState* find, std::vector<PaneAction>& out);
void articles(tab::Tab& tab, std::vector<PaneAction>& out);

namespace detail {
// Text in the strong (semibold) face at the body size; shared by the pane bodies.
void strong_text(std::string_view text);
}  // namespace detail

}  // namespace tirven::panes
