#include "app/comments/tools.h"

#include <algorithm>

#include "app/core/tab.h"

namespace tirven::tools {

bool needs_comment_permission(Tool tool, CommentKind comment) {
  const auto n = static_cast<unsigned>(tool);
  if (n >= static_cast<unsigned>(Tool::StickyNote) && n <= static_cast<unsigned>(Tool::AttachFile)) return true;
  if (n >= static_cast<unsigned>(Tool::Distance) && n <= static_cast<unsigned>(Tool::MarkForRedaction)) return true;
  if (tool == Tool::CommentTool) return comment == CommentKind::AreaHighlight || comment == CommentKind::TickMark;
  return false;
}

bool marks_selection(Tool tool) {
  switch (tool) {
    case Tool::Highlight:
    case Tool::Underline:
    case Tool::Strikethrough:
    case Tool::Squiggly:
    case Tool::ReplaceText:
    case Tool::MarkForRedaction:
      return true;
    default:
      return false;
  }
}

std::string selection_text(tab::Tab& tab, const tab::TextSel& sel) {
  const tab::TextEnd start = std::min(sel.anchor, sel.head);
  const tab::TextEnd end = std::max(sel.anchor, sel.head);
  const std::size_t pages = tab.doc ? tab.doc->page_count() : 0;
  std::string out;
  bool first = true;
  for (std::size_t p = start.page; p <= end.page && p < pages; ++p) {
    const auto text = tab.text_page(p);
    const std::size_t n = text ? text->chars.size() : 0;
    const std::size_t from = p == start.page ? start.index : 0;
    const std::size_t to = p == end.page && end.index < n ? end.index + 1 : n;
    if (n == 0 || from >= to) continue;
    if (!first) out += '\n';
    out += text->text_in(from, to);
    first = false;
  }
  return out;
}

}  // namespace tirven::tools
