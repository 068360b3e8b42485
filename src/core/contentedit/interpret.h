#pragma once
// The editing interpreter: one pass over a page's parsed content with a small model of the
// graphics and text state, recording every text-showing operation that shows a glyph as a
// TextRun and every Do of an image XObject as an ImagePlacement. It computes glyph origins,
// boxes and advances from the font widths and classifies fonts; it decodes no text (scan takes
// the text from the page's extraction) and draws nothing.

#include <vector>

#include "core/contentedit/model.h"
#include "core/syntax/obj.h"
#include "core/write/edit.h"

namespace quorsel_core::contentedit {

struct Resources {
  obj::Dict fonts;          // /Resources /Font
  obj::Dict xobjects;       // /Resources /XObject
  obj::Dict colour_spaces;  // /Resources /ColorSpace, for names given to cs
};

// Appends to page.runs and page.images from page.streams; never fails (what cannot be read
// counts as 0, empty or absent). The edit resolves indirect objects, pending versions first.
// With `foreign`, the page-space origins of glyphs that no run records are added to it: those
// drawn by page-mark streams ("% quorsel-mark") and inside form XObjects (entered for this
// only, a few levels deep), so that their extracted characters can be kept out of the runs.
void interpret(const edit::Edit& edit, PageContent& page, const Resources& resources,
               std::vector<Point>* foreign = nullptr);
// The same for the content of a form XObject (form.form set, its stream in form.streams),
// starting from form.form_matrix; forms it draws add their glyphs to `foreign`.
void interpret_form(const edit::Edit& edit, PageContent& form, const Resources& resources,
                    std::vector<Point>* foreign);

}  // namespace quorsel_core::contentedit
