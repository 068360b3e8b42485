#pragma once
// New text written where a run's glyphs stand, as the run would show it: in the run's own font
// when that font can show it (its single-byte codes, or the codes its encoder finds), else in
// an installed face of the run's style embedded as a subset, written down the column
// (Identity-V, shaped as a column) when the run is vertical. Shared by the edits that put text
// into a page's existing runs: Search & Replace and the retyping of vertical columns.

#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "core/contentedit/model.h"
#include "core/contentedit/write.h"
#include "core/syntax/obj.h"
#include "core/text/fontenc.h"
#include "core/text/linefont.h"
#include "core/text/redact_metrics.h"
#include "core/write/edit.h"

namespace quorsel_core::contentedit {

struct RunPiece {
  std::optional<std::string> font;  // resource name of an installed face; none: the run's font
  obj::Array items;                 // TJ elements
  double advance = 0;               // text space, along the run (vertical: down its column)
  // Glyphs of the face's clusters that are filled as outlines, and its units per em.
  std::vector<unifont::FontUse::OutlineGlyph> outlines;
  double units_per_em = 1000;
};

// One per page edit: the installed faces it takes are shared by the runs of one style.
class RunText {
 public:
  // New resource names are added to `taken`.
  RunText(const edit::Edit& edit, const PageContent& content, std::vector<std::string>& taken);

  // The text as `run` would show it, its codes recorded; none when neither the run's font nor
  // an installed face of the run's family and style can show it. `own` false passes over the
  // run's font (for text in a style the run does not have).
  std::optional<RunPiece> encode(const TextRun& run, std::string_view text, bool own = true);
  // The advance encode would give, recording nothing.
  std::optional<double> advance(const TextRun& run, std::string_view text, bool own = true);
  // The name of the installed face under a resource name the pieces use; empty for none.
  std::string face(std::string_view resource) const;
  // The font dictionaries of the faces whose resource names are in `used`.
  std::vector<Resource> resources(const std::set<std::string>& used) const;

 private:
  struct Substitute {
    bool bold = false, italic = false, vertical = false;
    Family family = Family::Sans;
    unifont::FontUse use;
  };
  // A page font as read once: its metrics, and its encoder when one can be made.
  struct PageFont {
    redact::FontMetrics metrics;
    std::optional<fontenc::Encoder> encoder;
  };
  std::optional<RunPiece> write(const TextRun& run, std::string_view text, bool own, bool record);
  std::optional<RunPiece> substitute(const TextRun& run, std::string_view text, bool record);
  const std::optional<PageFont>& page_font(const std::string& name);

  const edit::Edit& edit_;
  const PageContent& content_;
  std::vector<std::string>& taken_;
  std::vector<Substitute> subs_;
  std::map<std::string, std::optional<PageFont>> fonts_;
};

// Text-space advance of the codes in `bytes` shown by `run` in a font of these metrics, the
// run's size, scaling and spacing included (a vertical font: the distance down the column).
double encode_in_run(const TextRun& run, const redact::FontMetrics& metrics, std::string_view bytes);

// Content that fills the piece's outline glyphs in the run's colour, placed as the run shows
// the piece from `origin` (page space); empty when there are none or the run is invisible.
std::string fill_outlines(const TextRun& run, const RunPiece& piece, Point origin);

}  // namespace quorsel_core::contentedit
