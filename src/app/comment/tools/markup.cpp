// Text markup from a selection: one annotation per page over the selected lines.

#include <algorithm>
#include <limits>

#include "app/comment/tools/tools.h"
#include "app/document/tabs/tab.h"
#include "core/annot/annot_edit.h"
#include "core/syntax/textstr.h"
#include "core/syntax/try.h"

namespace tirven::tools {

namespace obj = quorsel_core::obj;

namespace {

// One page's part of the selection: eight numbers per line rectangle (upper-left,
// upper-right, lower-left, lower-right for an upright page) in user space, and its text.
struct PageMarks {
  std::size_t page = 0;
  std::vector<double> quads;
  std::string text;
};

struct Box {
  double x0 = std::numeric_limits<double>::infinity(), y0 = x0;
  double x1 = -x0, y1 = -x0;
};

Box bounds(const std::vector<double>& quads) {
  Box b;
  for (std::size_t i = 0; i + 1 < quads.size(); i += 2) {
    b.x0 = std::min(b.x0, quads[i]);
    b.x1 = std::max(b.x1, quads[i]);
    b.y0 = std::min(b.y0, quads[i + 1]);
    b.y1 = std::max(b.y1, quads[i + 1]);
  }
  return b;
}

std::string_view subtype_of(Tool tool) {
  switch (tool) {
    case Tool::Underline: return "Underline";
    case Tool::Strikethrough:
    case Tool::ReplaceText: return "StrikeOut";
    case Tool::Squiggly: return "Squiggly";
    default: return "Highlight";
  }
}

// The selected lines of each page of the selection, in page order; pages that produce no
// rectangle are left out.
std::vector<PageMarks> page_marks(tab::Tab& tab, const std::vector<geom::PageXf>& pages, const tab::TextSel& sel) {
  std::vector<PageMarks> out;
  const tab::TextEnd start = std::min(sel.anchor, sel.head);
  const tab::TextEnd end = std::max(sel.anchor, sel.head);
  const std::size_t count = tab.doc->page_count();
  // A page beyond the document has no text to mark.
  for (std::size_t p = start.page; p <= end.page && p < count; ++p) {
    const auto text = tab.text_page(p);
    const std::size_t n = text ? text->chars.size() : 0;
    const std::size_t from = p == start.page ? start.index : 0;
    const std::size_t to = p == end.page && end.index < n ? end.index + 1 : n;
    if (n == 0 || from >= to) continue;

    // The page as the view lays it out, else as it would be at scale 1: the characters'
    // boxes are in display space either way.
    const auto laid = std::find_if(pages.begin(), pages.end(), [&](const geom::PageXf& x) { return x.page == p; });
    const geom::Affine m = laid != pages.end() ? laid->to_device : geom::to_device(*tab.doc, p);

    PageMarks marks{p, text_quads(*text, from, to, m), {}};
    if (marks.quads.empty()) continue;
    marks.text = text->text_in(from, to);
    out.push_back(std::move(marks));
  }
  return out;
}

}  // namespace

std::vector<double> text_quads(const quorsel_core::text::TextPage& text, std::size_t from, std::size_t to,
                               const geom::Affine& to_device) {
  std::vector<double> quads;
  for (const auto& r : text.rects(from, to)) {
    for (const auto& corner : {geom::DPoint{r.x0, r.y0}, geom::DPoint{r.x1, r.y0}, geom::DPoint{r.x0, r.y1},
                               geom::DPoint{r.x1, r.y1}}) {
      const geom::DPoint u = to_device.invert(corner);
      quads.push_back(u.x);
      quads.push_back(u.y);
    }
  }
  return quads;
}

bool markup_selection(tab::Tab& tab, const std::vector<geom::PageXf>& pages, const prefs::Prefs& prefs,
                      ToolState& state, Tool tool, const tab::TextSel& sel) {
  if (!tab.doc) return false;
  const ToolProps props = state.props_for(prefs, tool);
  const std::vector<PageMarks> work = page_marks(tab, pages, sel);
  if (work.empty()) return false;

  return commit(tab, state, [&](quorsel_core::edit::Edit& e) -> std::expected<void, quorsel_core::Error> {
    for (const PageMarks& w : work) {
      const Box b = bounds(w.quads);
      const obj::Object rect(obj::Array{b.x0 - 1, b.y0 - 1, b.x1 + 1, b.y1 + 1});
      // Each page's annotation holds that page's part of the text: a reviewer reading one
      // page's comments sees what was marked there.
      const obj::Object contents = obj::Object::string(quorsel_core::textstr::encode(w.text));

      if (tool == Tool::MarkForRedaction) {
        // A redaction mark is black whatever the tool's colour and carries no text of its own.
        obj::Dict d;
        d.set("Subtype", obj::Object::name("Redact"));
        d.set("QuadPoints", obj::Object::reals(w.quads));
        d.set("Rect", rect);
        d.set("T", obj::Object::string(quorsel_core::textstr::encode(prefs.author)));
        d.set("IC", obj::Object(obj::Array{0.0, 0.0, 0.0}));
        TRY(quorsel_core::edit::add_annotation(e, w.page, std::move(d)));
        continue;
      }

      obj::Dict d = base_markup(prefs, subtype_of(tool), props);
      d.set("QuadPoints", obj::Object::reals(w.quads));
      d.set("Rect", rect);
      if (tool == Tool::ReplaceText) d.set("IT", obj::Object::name("StrikeOutTextEdit"));
      d.set("Contents", contents);
      const obj::ObjRef struck = TRY(quorsel_core::edit::add_annotation(e, w.page, std::move(d)));
      if (tool != Tool::ReplaceText) continue;

      // The caret sits at the right end of the struck text, grouped with it as one change.
      obj::Dict caret = base_markup(prefs, "Caret", props);
      caret.set("Rect", obj::Object(obj::Array{b.x1 - 3, b.y0 - 3, b.x1 + 5, b.y0 + 7}));
      caret.set("IT", obj::Object::name("Replace"));
      caret.set("IRT", obj::Object(struck));
      caret.set("RT", obj::Object::name("Group"));
      TRY(quorsel_core::edit::add_annotation(e, w.page, std::move(caret)));
    }
    return {};
  });
}

}  // namespace tirven::tools
