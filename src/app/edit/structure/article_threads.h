#pragma once
// Article threads of the Edit PDF menu: the article box tool over the document view, the
// Articles window and the Article Properties window. Every change rewrites the whole article
// list in one undoable step. An article index kept across frames carries the boxes it held
// when chosen, so that an action never lands on another article after an undo or a save.
// UI thread only; the tool's toolkit-free half (tool_step) holds its logic for tests.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app/view/page_view/geom.h"
#include "app/view/page_view/view.h"
#include "core/structure/articles.h"

namespace tirven::app {
class QuorselApp;
}  // namespace tirven::app

namespace tirven::article_threads {

using quorsel_core::articles::Article;
using quorsel_core::articles::Bead;

inline constexpr std::string_view kChanged = "The article has changed; choose it again.";

// An article index with the boxes it held when chosen.
struct Chosen {
  std::size_t index = 0;
  std::vector<Bead> beads;
  friend bool operator==(const Chosen&, const Chosen&) = default;
};
// None for an index outside the list.
std::optional<Chosen> choose(const std::vector<Article>& list, std::size_t index);
// True when the index still names an article holding the same boxes.
bool unchanged(const std::vector<Article>& list, const Chosen& c);

// Where finished boxes go: a new article, or into `article` after box `after` (none: at its start).
struct AddTo {
  Chosen article;
  std::optional<std::size_t> after;
};

enum class DragKind : std::uint8_t { Draw, Move, Resize };
struct ToolDrag {
  DragKind kind = DragKind::Draw;
  int corner = 0;  // 0 top-left, 1 top-right, 2 bottom-right, 3 bottom-left (Resize)
  geom::Vec2 start;
  geom::Vec2 last;  // the pointer's last place over the overlay
  std::size_t page = 0;
  bool moved = false;  // past the click distance: a drag rather than a click
};

struct BoxSelection {
  Chosen article;
  std::size_t box = 0;
};

struct ArticleBoxTool {
  std::optional<AddTo> mode;  // none: a new article
  std::optional<BoxSelection> selection;
  std::optional<ToolDrag> drag;
  std::vector<Bead> pending;
  std::uint64_t tab = 0;
};

struct ArticlesWindow {
  std::optional<Chosen> selection;
  std::optional<Chosen> combine_target;
  std::optional<std::pair<Chosen, std::string>> rename;
  bool focus_rename = false;
  std::uint64_t tab = 0;
};

struct PropsDialog {
  std::optional<Chosen> target;  // none: a new article made of `boxes`
  std::string title, subject, author, keywords;
  std::vector<Bead> boxes;
  std::uint64_t tab = 0;
};

struct ArticlesState {
  std::optional<ArticleBoxTool> box_tool;
  std::optional<ArticlesWindow> articles_window;
  std::optional<PropsDialog> properties_window;
};

// A dialog editing list[index], or naming a new article of `boxes` for an index past the end.
PropsDialog new_props(std::uint64_t tab, const std::vector<Article>& list, std::size_t index,
                      std::vector<Bead> boxes);

// "2-3": article and box numbers from 1.
std::string box_label(std::size_t article, std::size_t box);
// The label of pending box `i` (from 0) in the tool's mode.
std::string pending_label(const ArticleBoxTool& tool, const std::vector<Article>& list, std::size_t i);

// Writes `list` as the document's articles in one undoable step and shows `message`; tests the
// permission first. False when refused or failed (the pending error says why).
bool save(app::QuorselApp& app, const std::vector<Article>& list, std::string_view message);

// ---- the tool's frame, free of the toolkit

struct ToolInput {
  std::optional<geom::Vec2> pointer;  // over the overlay
  bool pressed = false;               // the primary button went down this frame
  bool down = false;                  // it is held
  bool released = false;              // it came up this frame
  bool enter = false, escape = false, remove = false;  // pressed this frame
  bool text_focus = false;                             // a text field has the keyboard
};

struct ToolBox {
  geom::Rect rect;  // on the screen
  std::string label;
  enum class Look : std::uint8_t { Pending, Existing, Selected } look = Look::Existing;
};
struct ToolOutput {
  std::vector<ToolBox> boxes;
  std::optional<geom::Rect> preview;
  bool grabbing = false;
};

// The label tab at a box's top-left corner.
geom::Rect label_tab(const geom::Rect& box);

// One frame of the tool on the current tab: boxes and their labels, clicks, drags and keys.
// Saves as the tool's buttons do; may close the tool or open the properties window.
ToolOutput tool_step(app::QuorselApp& app, ArticlesState& st, const geom::Rect& view,
                     const std::vector<geom::PageXf>& pages, const ToolInput& in);

// The tool's actions (its window's buttons and keys).
void finish_chain(app::QuorselApp& app, ArticlesState& st);
void delete_box(app::QuorselApp& app, ArticlesState& st);
void delete_article(app::QuorselApp& app, ArticlesState& st);
void add_after_selected(app::QuorselApp& app, ArticlesState& st);
void open_props_for_selected(app::QuorselApp& app, ArticlesState& st);

// ---- the Articles window's actions, on its kept selection and target

void read_selected(app::QuorselApp& app, ArticlesState& st);
void start_rename(app::QuorselApp& app, ArticlesState& st);
// The rename ends either way; a blank title changes nothing.
void finish_rename(app::QuorselApp& app, ArticlesState& st);
void props_selected(app::QuorselApp& app, ArticlesState& st);
void add_boxes_selected(app::QuorselApp& app, ArticlesState& st);
void delete_selected(app::QuorselApp& app, ArticlesState& st);
void combine_selected(app::QuorselApp& app, ArticlesState& st);

// OK of the Article Properties window; it closes when the save succeeds.
void props_ok(app::QuorselApp& app, ArticlesState& st);

// Every kept choice of article `index` takes the boxes it holds in `after`: for saves that
// change an article in place.
void follow(ArticlesState& st, std::size_t index, const std::vector<Article>& after);

// Closes the parts whose tab is no longer in front and draws the others.
void frame(app::QuorselApp& app);
// Whether the article box tool is on: its overlay takes Escape (the boxes drawn, then the tool).
bool box_tool_on(app::QuorselApp& app);

}  // namespace tirven::article_threads
