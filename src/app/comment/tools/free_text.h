#pragma once
// Free text typed on the page: where the canvas opens the in-place editor, how its box grows
// to the typed text, and the write of the FreeText annotation when the user finishes.
// UI thread only.

#include <cstdint>
#include <string>
#include <string_view>

#include "app/comment/tools/tools.h"
#include "app/view/page_view/geom.h"

namespace tirven::tools {

// Whether the tool types free text on the page.
bool types_free_text(Tool tool);

// The editor of a new free text of `tool` opened by a click at the user point `at`: a callout
// gets its tip there and the box 40 points to its right, other tools put the box's top-left
// corner there.
FreeTextEditor free_text_at(Tool tool, float font_size, std::size_t page, geom::DPoint at, std::uint64_t tab);
// The editor of a new free text over a dragged user rectangle; a drag under 20 × 12 points
// gives a 200 × 40 box from its top-left corner. No callout tip.
FreeTextEditor free_text_over(Tool tool, std::size_t page, const geom::DRect& rect, std::uint64_t tab);

// The box that holds `text`, from `rect` (user space): it keeps its left edge and top and only
// grows downward; a typewriter box takes the width of its longest line. Measured and wrapped
// with the font the appearance draws this text with for the DA font `da_font`, inside a
// border of `border` points, so the drawn text stays inside the box.
geom::DRect fit_free_text(std::string_view text, double size, bool typewriter, const geom::DRect& rect,
                          std::string_view da_font = "Helv", double border = -1);

// The fitted box of `text` kept on `page` (user space), so that no line is drawn off the page
// where no reader shows or extracts it: a box that would reach below the page moves up; one
// taller than the page first takes the page's width (text boxes), then a smaller font size.
struct PageFit {
  geom::DRect rect;
  double size = 0;
};
PageFit fit_free_text_on_page(std::string_view text, double size, bool typewriter, const geom::DRect& rect,
                              const geom::DRect& page, std::string_view da_font = "Helv", double border = -1);

// "/Helv s Tf r g b rg": the size widened from its 32-bit value and the colour's bytes over
// 255, each the shortest decimal that reads back the same double, never with an exponent.
std::string free_text_da(float size, const Rgb& colour);
std::string shortest_decimal(double v);

// Writes the editor's text to the annotation it edits, or adds a new FreeText, on `tab` as
// one undoable step through tools::commit. True when the document changed.
bool write_free_text(tab::Tab& tab, ToolState& state, const prefs::Prefs& prefs, const FreeTextEditor& editor,
                     const ToolProps& props);

// The user finished the editor (the field lost the focus, or Escape). Closes it, cancelling a
// new empty box on Escape, and writes it on `tab` when it holds text or edits an annotation
// (nothing without a tab). A failed write keeps the editor open with its text; finishing it
// again closes it without writing. After a write the text-box tools go back to Select unless
// the preferences keep them.
void finish_free_text(tab::Tab* tab, ToolState& state, const prefs::Prefs& prefs, Tool& tool, bool escape);

}  // namespace tirven::tools

namespace tirven::app {
class QuorselApp;
}  // namespace tirven::app

namespace tirven::editors {

// The in-place free-text editor of this frame: a text field over the box on its page, only
// while its tab is active and its page laid out; when the user finishes, the write
// (tools::finish_free_text). An editor whose tab has closed is dropped.
void free_text_editor(app::QuorselApp& app);

}  // namespace tirven::editors
