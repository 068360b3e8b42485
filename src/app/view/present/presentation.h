#pragma once
// Full screen as a slide show: noticing page changes, playing page transitions over the newly
// shown page, and turning to the next page once the page's display time is up. Entering and
// leaving full screen belong to the commands and the window frame; this only reads the flag.
// The decisions and the transition geometry are free of the toolkit; the drawing goes
// through a painter so that a test can record it. UI thread only.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

#include "app/document/settings/settings.h"
#include "app/document/tabs/tab.h"
#include "app/view/page_view/geom.h"
#include "app/view/page_view/render_pool.h"
#include "app/view/page_view/viewtools.h"
#include "core/document/properties.h"

struct ImDrawList;

namespace tirven::app {
class QuorselApp;
}

namespace tirven::viewtools {

using quorsel_core::document::Transition;

// What a transition frame draws.
class TransitionPainter {
 public:
  virtual ~TransitionPainter() = default;
  // Fills a screen rectangle with an opaque colour.
  virtual void fill(const geom::Rect& rect, prefs::Rgb colour) = 0;
  // Lays `texture` over the page's screen rectangle moved by `offset`, as the view lays a
  // page texture, drawing only inside `clip`, tinted white with `alpha`.
  virtual void texture(const render_pool::TextureHandle& texture, const geom::PageXf& xf, geom::Vec2 offset,
                       const geom::Rect& clip, std::uint8_t alpha) = 0;
};

// The painter over an ImGui draw list. A clipped texture becomes one quad over the visible
// part with the matching texture coordinates, so the cells of a dissolve share one draw call.
class DrawListPainter final : public TransitionPainter {
 public:
  explicit DrawListPainter(ImDrawList* list) : list_(list) {}
  void fill(const geom::Rect& rect, prefs::Rgb colour) override;
  void texture(const render_pool::TextureHandle& texture, const geom::PageXf& xf, geom::Vec2 offset,
               const geom::Rect& clip, std::uint8_t alpha) override;

 private:
  ImDrawList* list_;
};

// One frame of `transition` at progress `t` (0 .. 1) over the page at `xf`: the parts of the
// old page still to be seen, and for the sliding styles the new page moved and the
// background around them. Styles it does not know draw nothing.
void draw_transition(TransitionPainter& painter, const geom::PageXf& xf, const render_pool::TextureHandle& old_page,
                     const std::optional<render_pool::TextureHandle>& new_page, const Transition& transition,
                     double t, prefs::Rgb background);

// The value of dissolve cell (row, column) in 0 .. 0.999: the cell shows the old page while
// the value (Glitter: its sweeping threshold) is above the progress.
double cell_value(std::uint32_t row, std::uint32_t column);

// The transition the preference `fs_transition` names; none for "None" and unknown names.
std::optional<Transition> default_transition(std::string_view name);

// The transition played when the page changes to `page`: its own /Trans, else the default;
// none when transitions are ignored, or the one chosen is style R or has no duration.
std::optional<Transition> transition_for(const quorsel_core::document::Document& doc, std::size_t page,
                                         const prefs::Prefs& prefs);

// How long `page` stays before the next one follows: its /Dur when above 0, else the
// preference; none without automatic advance.
std::optional<double> display_seconds(const quorsel_core::document::Document& doc, std::size_t page,
                                      const prefs::Prefs& prefs);

// The page after `page` in a document of `count` pages: none after the last unless `loop`.
std::optional<std::size_t> next_page(std::size_t page, std::size_t count, bool loop);

// The page the slide show turns to from the active tab's current page: the first page after
// the spread that shows it (two-up layouts show two pages at once), else as next_page.
std::optional<std::size_t> next_slide(const tab::Tab& tab, bool loop);

// What one full-screen frame decided.
struct PresentStep {
  std::optional<std::size_t> advance;   // go to this page now
  std::optional<double> repaint_after;  // seconds until the next frame is needed
  std::optional<double> progress;       // the running transition's progress, to be drawn
};

// The presentation logic of one frame for the active tab at input time `now` (seconds):
// records the shown page, starts, runs and ends transitions and times the advance.
PresentStep presentation_step(ViewToolsState& state, const tab::Tab& tab, const prefs::Prefs& prefs, double now);

// Forgets the shown page and any transition (every frame outside full screen).
void leave_presentation(ViewToolsState& state);

// The full-screen step of the document area: runs presentation_step with the toolkit's input
// time, carries out the advance, asks for the frames it needs and paints the transition over
// the active view's page with `painter` (the view's draw list).
void presentation(app::QuorselApp& app, tab::Tab& tab, const view::ViewOutput& output, ImDrawList* painter);

}  // namespace tirven::viewtools
