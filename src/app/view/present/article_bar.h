#pragma once
// The article reading bar: while a tab reads an article thread, the current bead is outlined
// on its page and a small bar at the bottom of the view names the article and the bead, with
// buttons (and Enter, Shift+Enter, Escape) for the previous and next bead and to stop.
// UI thread only.

#include <cstddef>
#include <cstdint>

#include "app/document/tabs/tab.h"
#include "app/view/page_view/view.h"

struct ImDrawList;

namespace tirven::app {
class QuorselApp;
}

namespace tirven::viewtools {

// What the reader asked for in one frame.
struct ArticleAction {
  enum class Kind : std::uint8_t { None, Stop, GoTo };
  Kind kind = Kind::None;
  std::size_t bead = 0;  // GoTo only
  friend bool operator==(const ArticleAction&, const ArticleAction&) = default;
};

// The keys of one frame on bead `bead`: Enter goes on, Shift+Enter goes back (and stops at
// the first bead), Escape stops.
ArticleAction article_keys(std::size_t bead, bool enter, bool shift, bool escape);

// The floating bar's content on bead `bead` of `article`, its row wrapped before passing the
// screen's x `right`; a pressed button writes its action over `action`.
void article_bar(const tab::Article& article, std::size_t bead, float right, ArticleAction& action);

// The article step of the document area: outlines the bead, reads the keys (only while no
// text field has the keyboard), shows the bar over the view's rectangle and carries out the
// action. Runs only while the tab reads an article it has.
void article_step(app::QuorselApp& app, tab::Tab& tab, const view::ViewOutput& output, ImDrawList* painter);

}  // namespace tirven::viewtools
