// The article box tool: boxes drawn, selected, moved, resized and deleted over the laid-out
// pages, and the chain of new boxes finished into an article.

#include <algorithm>
#include <cmath>
#include <utility>

#include "app/document/tabs/app.h"
#include "app/document/tabs/tab.h"
#include "app/edit/structure/article_threads.h"

namespace tirven::article_threads {

namespace {

using geom::Rect;
using geom::Vec2;

constexpr float kCornerReach = 8.0f;
constexpr float kClickReach = 3.0f;
constexpr float kMinScreenSide = 6.0f;
constexpr float kLabelWidth = 34.0f;
constexpr float kLabelHeight = 15.0f;

float art_distance(Vec2 a, Vec2 b) { return std::hypot(a.x - b.x, a.y - b.y); }

Rect art_span(Vec2 a, Vec2 b) {
  return {std::min(a.x, b.x), std::min(a.y, b.y), std::max(a.x, b.x), std::max(a.y, b.y)};
}

Vec2 art_corner(const Rect& r, int c) {
  switch (c) {
    case 0: return {r.x0, r.y0};
    case 1: return {r.x1, r.y0};
    case 2: return {r.x1, r.y1};
    default: return {r.x0, r.y1};
  }
}

const geom::PageXf* art_page(const std::vector<geom::PageXf>& pages, std::size_t page) {
  for (const auto& xf : pages)
    if (xf.page == page) return &xf;
  return nullptr;
}

const geom::PageXf* art_page_at(const std::vector<geom::PageXf>& pages, Vec2 p) {
  for (const auto& xf : pages)
    if (xf.rect.contains(p)) return &xf;
  return nullptr;
}

Rect art_screen(const geom::PageXf& xf, const Bead& b) { return xf.urect({b.rect[0], b.rect[1], b.rect[2], b.rect[3]}); }

std::vector<Article> art_list(const app::QuorselApp& app) {
  const tab::Tab* t = app.active_tab();
  return t ? t->articles : std::vector<Article>{};
}

// The selected bead, while its article is still the one chosen.
const Bead* art_selected(const ArticleBoxTool& tool, const std::vector<Article>& list) {
  if (!tool.selection || !unchanged(list, tool.selection->article)) return nullptr;
  const auto& beads = list[tool.selection->article.index].beads;
  return tool.selection->box < beads.size() ? &beads[tool.selection->box] : nullptr;
}

// The rectangle a drag gives with the pointer at `p`.
std::optional<Rect> art_preview(const ToolDrag& d, Vec2 p, const std::vector<geom::PageXf>& pages,
                                const ArticleBoxTool& tool, const std::vector<Article>& list) {
  if (d.kind == DragKind::Draw) {
    const geom::PageXf* xf = art_page(pages, d.page);
    if (!xf) return std::nullopt;
    return art_span(d.start, p).intersect(xf->rect);
  }
  const Bead* b = art_selected(tool, list);
  const geom::PageXf* xf = b ? art_page(pages, b->page) : nullptr;
  if (!xf) return std::nullopt;
  const Rect r = art_screen(*xf, *b);
  const Vec2 shift{p.x - d.start.x, p.y - d.start.y};
  if (d.kind == DragKind::Move) return r.translate(shift);
  const Vec2 moved = art_corner(r, d.corner);
  return art_span({moved.x + shift.x, moved.y + shift.y}, art_corner(r, (d.corner + 2) % 4));
}

void art_end_drag(app::QuorselApp& app, ArticlesState& st, const ToolDrag& d, const std::vector<geom::PageXf>& pages,
                  const std::vector<Article>& list) {
  ArticleBoxTool& tool = *st.box_tool;
  const auto shown = art_preview(d, d.last, pages, tool, list);
  if (!shown || shown->width() <= kMinScreenSide || shown->height() <= kMinScreenSide) return;
  std::size_t page = d.page;
  if (d.kind != DragKind::Draw) {
    const Bead* b = art_selected(tool, list);
    if (!b) {
      app.dialogs.error = std::string(kChanged);
      return;
    }
    page = b->page;
  }
  const geom::PageXf* xf = art_page(pages, page);
  if (!xf) return;
  const Rect clipped = shown->intersect(xf->rect);
  if (clipped.width() <= 0 || clipped.height() <= 0) return;
  const geom::DRect u = xf->srect_to_user(clipped);
  const Bead bead{page, {std::min(u.x0, u.x1), std::min(u.y0, u.y1), std::max(u.x0, u.x1), std::max(u.y0, u.y1)}};
  if (d.kind == DragKind::Draw) {
    tool.pending.push_back(bead);
    return;
  }
  const std::size_t a = tool.selection->article.index;
  std::vector<Article> copy = list;
  copy[a].beads[tool.selection->box] = bead;
  if (save(app, copy, d.kind == DragKind::Move ? "Article box moved" : "Article box resized"))
    follow(st, a, art_list(app));
}

void art_click(ArticleBoxTool& tool, Vec2 p, const std::vector<geom::PageXf>& pages, const std::vector<Article>& list) {
  // The last drawn first: the label on top wins.
  for (auto xf = pages.rbegin(); xf != pages.rend(); ++xf)
    for (std::size_t a = list.size(); a-- > 0;)
      for (std::size_t b = list[a].beads.size(); b-- > 0;) {
        const Bead& bead = list[a].beads[b];
        if (bead.page != xf->page) continue;
        if (label_tab(art_screen(*xf, bead)).contains(p)) {
          tool.selection = BoxSelection{*choose(list, a), b};
          return;
        }
      }
  tool.selection.reset();
}

}  // namespace

Rect label_tab(const Rect& box) { return {box.x0, box.y0, box.x0 + kLabelWidth, box.y0 + kLabelHeight}; }

std::string box_label(std::size_t article, std::size_t box) {
  return std::to_string(article + 1) + "-" + std::to_string(box + 1);
}

std::string pending_label(const ArticleBoxTool& tool, const std::vector<Article>& list, std::size_t i) {
  if (!tool.mode) return box_label(list.size(), i);
  const std::size_t first = tool.mode->after ? *tool.mode->after + 1 : 0;
  return box_label(tool.mode->article.index, first + i);
}

ToolOutput tool_step(app::QuorselApp& app, ArticlesState& st, const Rect& view, const std::vector<geom::PageXf>& pages,
                     const ToolInput& in) {
  ToolOutput out;
  if (!st.box_tool) return out;
  const std::vector<Article> list = art_list(app);

  // Input first, so the boxes drawn show its outcome.
  if (in.pressed && in.pointer) {
    st.box_tool->drag.reset();
    if (const geom::PageXf* xf = art_page_at(pages, *in.pointer)) {
      ToolDrag d;
      d.start = d.last = *in.pointer;
      d.page = xf->page;
      const Bead* sel = art_selected(*st.box_tool, list);
      const geom::PageXf* sel_xf = sel ? art_page(pages, sel->page) : nullptr;
      if (sel_xf) {
        const Rect r = art_screen(*sel_xf, *sel);
        for (int c = 0; c < 4; ++c)
          if (art_distance(*in.pointer, art_corner(r, c)) < kCornerReach) {
            d.kind = DragKind::Resize;
            d.corner = c;
            break;
          }
        if (d.kind == DragKind::Draw && r.contains(*in.pointer)) d.kind = DragKind::Move;
      }
      st.box_tool->drag = d;
    }
  }
  if (st.box_tool->drag && in.pointer && (in.down || in.released)) {
    ToolDrag& d = *st.box_tool->drag;
    d.last = *in.pointer;
    if (art_distance(d.last, d.start) > kClickReach) d.moved = true;
  }
  if (st.box_tool->drag && in.released) {
    const ToolDrag d = *std::exchange(st.box_tool->drag, std::nullopt);
    if (d.moved)
      art_end_drag(app, st, d, pages, list);
    else
      art_click(*st.box_tool, d.start, pages, list);
  } else if (st.box_tool->drag && !in.down) {
    st.box_tool->drag.reset();
  }

  // Keys and the one-shot OK.
  if (st.box_tool && !st.box_tool->pending.empty() && ((in.enter && !in.text_focus) || std::exchange(app.ext_ok, false)))
    finish_chain(app, st);
  if (st.box_tool && in.escape && !st.properties_window) {
    if (!st.box_tool->pending.empty())
      st.box_tool->pending.clear();
    else
      st.box_tool.reset();
  }
  if (st.box_tool && in.remove && !in.text_focus && st.box_tool->selection) delete_box(app, st);
  if (!st.box_tool) return out;

  // What to draw, from the list as it stands after this frame's saves.
  const ArticleBoxTool& tool = *st.box_tool;
  const std::vector<Article> now = art_list(app);
  const bool selection_valid = art_selected(tool, now) != nullptr;
  for (const auto& xf : pages) {
    if (!xf.rect.intersects(view)) continue;
    for (std::size_t a = 0; a < now.size(); ++a)
      for (std::size_t b = 0; b < now[a].beads.size(); ++b) {
        if (now[a].beads[b].page != xf.page) continue;
        const bool selected = selection_valid && tool.selection->article.index == a && tool.selection->box == b;
        out.boxes.push_back({art_screen(xf, now[a].beads[b]), box_label(a, b),
                             selected ? ToolBox::Look::Selected : ToolBox::Look::Existing});
      }
    for (std::size_t i = 0; i < tool.pending.size(); ++i)
      if (tool.pending[i].page == xf.page)
        out.boxes.push_back({art_screen(xf, tool.pending[i]), pending_label(tool, now, i), ToolBox::Look::Pending});
  }
  if (tool.drag && tool.drag->moved && in.down) {
    out.preview = art_preview(*tool.drag, tool.drag->last, pages, tool, now);
    out.grabbing = tool.drag->kind == DragKind::Move;
  }
  return out;
}

void finish_chain(app::QuorselApp& app, ArticlesState& st) {
  if (!st.box_tool || st.box_tool->pending.empty()) return;
  ArticleBoxTool& tool = *st.box_tool;
  const std::vector<Article> list = art_list(app);
  if (!tool.mode) {
    st.properties_window = new_props(tool.tab, list, list.size(), std::exchange(tool.pending, {}));
    return;
  }
  const AddTo to = *tool.mode;
  if (!unchanged(list, to.article)) {
    app.dialogs.error = std::string(kChanged);
    return;
  }
  std::vector<Article> copy = list;
  auto& beads = copy[to.article.index].beads;
  const std::size_t at = std::min(to.after ? *to.after + 1 : 0, beads.size());
  beads.insert(beads.begin() + static_cast<std::ptrdiff_t>(at), tool.pending.begin(), tool.pending.end());
  const std::size_t added = tool.pending.size();
  if (!save(app, copy, "Boxes added to \u201c" + copy[to.article.index].title + "\u201d")) return;
  tool.pending.clear();
  tool.mode.reset();
  // A selected box behind the inserted ones moved along with them.
  if (tool.selection && tool.selection->article.index == to.article.index && tool.selection->box >= at)
    tool.selection->box += added;
  follow(st, to.article.index, art_list(app));
}

void delete_box(app::QuorselApp& app, ArticlesState& st) {
  if (!st.box_tool || !st.box_tool->selection) return;
  const std::vector<Article> list = art_list(app);
  const BoxSelection sel = *st.box_tool->selection;
  if (!unchanged(list, sel.article)) {
    app.dialogs.error = std::string(kChanged);
    return;
  }
  if (sel.box >= list[sel.article.index].beads.size()) return;
  std::vector<Article> copy = list;
  auto& beads = copy[sel.article.index].beads;
  beads.erase(beads.begin() + static_cast<std::ptrdiff_t>(sel.box));
  const bool emptied = beads.empty();
  if (!save(app, copy, "Article box deleted")) return;
  st.box_tool->selection.reset();
  // An article left without boxes is not written: the indexes behind it moved.
  if (!emptied) follow(st, sel.article.index, art_list(app));
}

void delete_article(app::QuorselApp& app, ArticlesState& st) {
  if (!st.box_tool || !st.box_tool->selection) return;
  const std::vector<Article> list = art_list(app);
  const Chosen c = st.box_tool->selection->article;
  if (!unchanged(list, c)) {
    app.dialogs.error = std::string(kChanged);
    return;
  }
  std::vector<Article> copy = list;
  const std::string title = copy[c.index].title;
  copy.erase(copy.begin() + static_cast<std::ptrdiff_t>(c.index));
  if (save(app, copy, "Article \u201c" + title + "\u201d deleted")) st.box_tool->selection.reset();
}

void add_after_selected(app::QuorselApp& app, ArticlesState& st) {
  if (!st.box_tool || !st.box_tool->selection) return;
  if (!unchanged(art_list(app), st.box_tool->selection->article)) {
    app.dialogs.error = std::string(kChanged);
    return;
  }
  st.box_tool->mode = AddTo{st.box_tool->selection->article, st.box_tool->selection->box};
  st.box_tool->pending.clear();
}

void open_props_for_selected(app::QuorselApp& app, ArticlesState& st) {
  if (!st.box_tool || !st.box_tool->selection) return;
  const std::vector<Article> list = art_list(app);
  if (!unchanged(list, st.box_tool->selection->article)) {
    app.dialogs.error = std::string(kChanged);
    return;
  }
  st.properties_window = new_props(st.box_tool->tab, list, st.box_tool->selection->article.index, {});
}

}  // namespace tirven::article_threads
