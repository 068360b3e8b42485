#include "app/comments/comment_tools.h"

namespace tirven::comment_tools {

bool canvas(tab::Tab&, const prefs::Prefs&, tools::Tool&, tools::CommentKind, tools::ToolState&,
            const std::vector<geom::PageXf>&, const view::PointerInput&, std::optional<geom::Vec2>, tools::Painter&) {
  return false;
}

}  // namespace tirven::comment_tools
