// The document view's own pointer handling: hovering links and media, the cursor, panning,
// marquees, text selection, multi-clicks and the clicks that become view events.

#include <imgui.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <string_view>

#include "app/view/page_view/clipboard.h"
#include "app/view/page_view/imgui_values.h"
#include "app/view/page_view/view.h"
#include "core/annot/annot.h"
#include "core/document/action.h"

namespace tirven::view {

namespace {

using geom::Rect;
using geom::Vec2;
using tools::Tool;
namespace annot = quorsel_core::annot;
namespace action = quorsel_core::action;

constexpr double kMultiClickSeconds = 0.45;
constexpr float kMultiClickDistance = 6.0f;
constexpr std::size_t kHoverTextChars = 80;

using detail::iv;
using detail::rgba;

bool finite(Vec2 p) { return std::isfinite(p.x) && std::isfinite(p.y); }

geom::DRect user_rect(const std::array<double, 4>& r) { return {r[0], r[1], r[2], r[3]}; }

const geom::PageXf* page_at(const std::vector<geom::PageXf>& pages, Vec2 p) {
  for (const auto& xf : pages)
    if (xf.rect.contains(p)) return &xf;
  return nullptr;
}

float distance_to(const Rect& r, Vec2 p) {
  if (r.x1 < r.x0 || r.y1 < r.y0) return std::numeric_limits<float>::infinity();
  const float dx = std::max({r.x0 - p.x, 0.0f, p.x - r.x1});
  const float dy = std::max({r.y0 - p.y, 0.0f, p.y - r.y1});
  return std::hypot(dx, dy);
}

// The page under the point, else the nearest one (the earlier on a tie).
const geom::PageXf* page_near(const std::vector<geom::PageXf>& pages, Vec2 p) {
  const geom::PageXf* best = nullptr;
  float best_distance = std::numeric_limits<float>::infinity();
  for (const auto& xf : pages) {
    const float d = distance_to(xf.rect, p);
    if (d < best_distance) {
      best = &xf;
      best_distance = d;
    }
  }
  return best;
}

std::string label_of(const tab::Tab& tab, std::size_t page) {
  return page < tab.page_labels.size() ? tab.page_labels[page] : std::string();
}

// The first `count` characters of UTF-8 text.
std::string first_chars(const std::string& text, std::size_t count) {
  std::size_t seen = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if ((static_cast<unsigned char>(text[i]) & 0xC0) == 0x80) continue;
    if (seen == count) return text.substr(0, i);
    ++seen;
  }
  return text;
}

std::string link_text(const tab::Tab& tab, const annot::LinkTarget& target) {
  if (const auto* d = std::get_if<annot::LinkTarget::Destination>(&target.value))
    return "Go to page " + label_of(tab, d->destination.page);
  const auto& first = std::get<annot::LinkTarget::Action>(target.value).chain.action;
  if (const auto* go = std::get_if<action::Action::GoTo>(&first.value))
    return "Go to page " + label_of(tab, go->destination.page);
  if (const auto* uri = std::get_if<action::Action::Uri>(&first.value)) return uri->address;
  return first_chars(action::debug(first), kHoverTextChars);
}

bool is_media(std::string_view subtype) {
  return subtype == "Movie" || subtype == "Screen" || subtype == "RichMedia";
}

Rect normalised(Vec2 a, Vec2 b) {
  return {std::min(a.x, b.x), std::min(a.y, b.y), std::max(a.x, b.x), std::max(a.y, b.y)};
}

bool contains(const std::array<double, 4>& r, geom::DPoint p) {
  return p.x >= std::min(r[0], r[2]) && p.x <= std::max(r[0], r[2]) && p.y >= std::min(r[1], r[3]) &&
         p.y <= std::max(r[1], r[3]);
}

// What lies under the pointer this frame.
struct Under {
  const geom::PageXf* page = nullptr;
  std::optional<quorsel_core::obj::ObjRef> media;
  std::optional<quorsel_core::obj::ObjRef> sound;
  std::optional<annot::LinkTarget> link;
  bool text = false;
};

Under look_under(tab::Tab& tab, Tool tool, const Rect& view, const std::vector<geom::PageXf>& pages,
                 ViewInteraction& interaction, std::optional<Vec2> pointer, ImDrawList* painter) {
  Under under;
  // Pages reach beyond the view (under a neighbouring pane, a side panel): only what the
  // view shows is under the pointer.
  if (!pointer || !view.contains(*pointer)) return under;
  under.page = page_at(pages, *pointer);
  if (!under.page || (tool != Tool::Select && tool != Tool::Hand)) return under;
  const geom::PageXf& xf = *under.page;
  std::optional<Rect> link_rect;
  for (const auto& a : *tab.annotations(xf.page)) {
    const Rect r = xf.urect(user_rect(a.rect));
    if (!r.contains(*pointer)) continue;
    if (a.reference) {
      if (is_media(a.subtype)) {
        interaction.hover_text = "Click to play";
        under.media = a.reference;
      } else if (a.subtype == "Sound") {
        under.sound = a.reference;
      }
    }
    if (a.link) {
      interaction.hover_text = link_text(tab, *a.link);
      under.link = a.link;
      link_rect = r;
    }
  }
  if (link_rect && painter) {
    const Rect edge = link_rect->expand(0.5f);
    stroke_rect(painter, edge, rgba(0, 90, 200, 120), 1.0f, 1.0f);
  }
  if (tool == Tool::Select) {
    const auto text = tab.text_page(xf.page);
    const auto d = xf.s2d(*pointer);
    under.text = text && text->hit_test(true, d.x, d.y).has_value();
  }
  return under;
}

std::optional<Cursor> cursor_for(Tool tool, bool hand, const Under& under, DragMode mode) {
  if ((under.link || under.media) && mode == DragMode::None) return Cursor::PointingHand;
  if (hand || mode == DragMode::Pan) return mode == DragMode::Pan ? Cursor::Grabbing : Cursor::Grab;
  switch (tool) {
    case Tool::RecordAudio:
    case Tool::Link:
    case Tool::Snapshot: return Cursor::Crosshair;
    case Tool::MarqueeZoom:
    case Tool::Loupe: return Cursor::ZoomIn;
    default: return under.text || mode == DragMode::Text ? Cursor::Text : Cursor::Default;
  }
}

void start_drag(tab::Tab& tab, Tool tool, bool hand, const Under& under, const PointerInput& input,
                const std::vector<geom::PageXf>& pages, ViewInteraction& interaction) {
  interaction.drag_start = input.press_origin  ? input.press_origin
                           : input.interact_pos ? input.interact_pos
                                                : input.hover_pos;
  if (hand || input.middle_drag) {
    interaction.drag_mode = DragMode::Pan;
  } else if (tool == Tool::MarqueeZoom || tool == Tool::Snapshot || tool == Tool::Link) {
    interaction.drag_mode = DragMode::Marquee;
  } else if (tool == Tool::Select && under.text) {
    interaction.drag_mode = DragMode::Text;
    if (!interaction.drag_start) return;
    const geom::PageXf* xf = page_at(pages, *interaction.drag_start);
    if (!xf) return;
    const auto text = tab.text_page(xf->page);
    const auto d = xf->s2d(*interaction.drag_start);
    if (auto hit = text ? text->hit_test(false, d.x, d.y) : std::nullopt)
      tab.text_sel = tab::TextSel{{xf->page, *hit}, {xf->page, *hit}};
  } else {
    interaction.drag_mode = DragMode::Pan;
  }
}

void continue_drag(tab::Tab& tab, const Rect& view, const PointerInput& input,
                   const std::vector<geom::PageXf>& pages, ViewInteraction& interaction,
                   ImDrawList* painter) {
  switch (interaction.drag_mode) {
    case DragMode::Marquee:
      if (interaction.drag_start && input.hover_pos && painter) {
        const Rect m = normalised(*interaction.drag_start, *input.hover_pos);
        painter->AddRectFilled(iv(m.min()), iv(m.max()), rgba(0, 120, 215, 30));
        const Rect inner = m.expand(-0.5f);
        stroke_rect(painter, inner, rgba(0, 120, 215), 0.0f, 1.0f);
      }
      break;
    case DragMode::Pan:
      tab.scroll.first -= input.delta.x;
      tab.scroll.second -= input.delta.y;
      break;
    case DragMode::Text: {
      if (!input.hover_pos) break;
      const Vec2 p = *input.hover_pos;
      if (p.y > view.y1 - 20) tab.scroll.second += 12;
      else if (p.y < view.y0 + 20) tab.scroll.second -= 12;
      const geom::PageXf* xf = page_near(pages, p);
      if (!xf || !tab.text_sel) break;
      const auto text = tab.text_page(xf->page);
      const auto d = xf->s2d(p);
      if (auto hit = text ? text->hit_test(false, d.x, d.y) : std::nullopt)
        tab.text_sel->head = {xf->page, *hit};
      break;
    }
    case DragMode::None: break;
  }
}

void finish_marquee(tab::Tab& tab, const prefs::Prefs& prefs, Tool tool, const Rect& view,
                    const std::vector<geom::PageXf>& pages, const PointerInput& input,
                    app::Clipboard* clipboard, ViewInteraction& interaction,
                    std::vector<ViewEvent>& events) {
  std::optional<Vec2> end = input.interact_pos && finite(*input.interact_pos) ? input.interact_pos
                                                                               : input.hover_pos;
  if (!end || !interaction.drag_start) return;
  const Rect m = normalised(*interaction.drag_start, *end);
  const Vec2 centre = m.center();
  switch (tool) {
    case Tool::Link:
    case Tool::Snapshot: {
      if (!(m.width() > 4 && m.height() > 4)) return;
      const geom::PageXf* xf = page_at(pages, centre);
      if (!xf) return;
      const Rect clipped = m.intersect(xf->rect);
      const geom::DRect user = xf->srect_to_user(clipped);
      if (tool == Tool::Link) {
        events.emplace_back(ev::CreateLink{user, xf->page});
        return;
      }
      tab.snapshot_area = tab::PageArea{xf->page, {user.x0, user.y0, user.x1, user.y1}};
      if (!clipboard || !tab.display) return;
      if (clipboard::copy_snapshot(*clipboard, *tab.display, *xf, clipped)) {
        interaction.flash = Flash{m, input.time};
        events.emplace_back(ev::SnapshotCopied{});
      }
      return;
    }
    case Tool::MarqueeZoom: {
      if (!(m.width() > 8 && m.height() > 8)) return;
      tab.zoom_mode = prefs::ZoomMode::Custom;
      const float z = std::clamp(tab.zoom * std::min(view.width() / m.width(), view.height() / m.height()),
                                 geom::kMinZoom, geom::kMaxZoom);
      anchor_zoom(tab, view, centre, prefs.show_gaps, z);
      const float k = z / std::max(tab.zoom, 0.001f);
      const Vec2 rc = view.center();
      tab.scroll.first += (centre.x - rc.x) * k;
      tab.scroll.second += (centre.y - rc.y) * k;
      return;
    }
    default: return;
  }
}

bool near_last(const ViewInteraction& interaction, Vec2 point, double now) {
  const auto& last = interaction.last_click;
  return last && now - last->time < kMultiClickSeconds &&
         std::hypot(point.x - last->point.x, point.y - last->point.y) < kMultiClickDistance;
}

void select_click(tab::Tab& tab, const geom::PageXf* xf, Vec2 point, std::uint8_t count, bool shift) {
  if (!xf) {
    tab.text_sel.reset();
    return;
  }
  const auto text = tab.text_page(xf->page);
  const auto d = xf->s2d(point);
  const auto hit = text ? text->hit_test(count >= 2, d.x, d.y) : std::nullopt;
  if (hit && count >= 2) {
    const auto range = count == 2 ? text->word_at(*hit) : text->line_at(*hit);
    const std::size_t head = range.end > 0 ? range.end - 1 : 0;
    tab.text_sel = tab::TextSel{{xf->page, range.start}, {xf->page, head}};
  } else if (shift && tab.text_sel && hit) {
    tab.text_sel->head = {xf->page, *hit};
  } else {
    tab.text_sel.reset();
  }
}

void primary_click(tab::Tab& tab, const prefs::Prefs& prefs, Tool tool, const Rect& view,
                   const std::vector<geom::PageXf>& pages, const PointerInput& input, const Under& under,
                   ViewInteraction& interaction, std::vector<ViewEvent>& events) {
  const std::optional<Vec2> point =
      input.interact_pos && finite(*input.interact_pos) ? input.interact_pos : input.hover_pos;
  if (under.media) {
    events.emplace_back(ev::PlayMedia{*under.media});
    return;
  }
  if (under.link) {
    events.emplace_back(ev::Link{*under.link});
    return;
  }
  if (input.clicked && under.sound && point && near_last(interaction, *point, input.time)) {
    events.emplace_back(ev::PlayMedia{*under.sound});
    return;
  }
  std::uint8_t count = 1;
  if (point) {
    if (near_last(interaction, *point, input.time))
      count = static_cast<std::uint8_t>(std::min<int>(interaction.last_click->count + 1, 255));
    interaction.last_click = LastClick{input.time, *point, count};
  }
  const geom::PageXf* xf = point ? page_at(pages, *point) : nullptr;
  switch (tool) {
    case Tool::Select:
      if (point) select_click(tab, xf, *point, count, input.shift);
      else tab.text_sel.reset();
      break;
    case Tool::Hand: {
      if (!xf) break;
      const auto user = xf->s2u(*point);
      for (std::size_t a = 0; a < tab.articles.size(); ++a) {
        const auto& beads = tab.articles[a].beads;
        for (std::size_t b = 0; b < beads.size(); ++b)
          if (beads[b].page == xf->page && contains(beads[b].rect, user)) {
            events.emplace_back(ev::ReadArticle{a, b});
            return;
          }
      }
      break;
    }
    case Tool::MarqueeZoom: {
      const float z = input.alt ? geom::zoom_out(tab.zoom) : geom::zoom_in(tab.zoom);
      tab.zoom_mode = prefs::ZoomMode::Custom;
      anchor_zoom(tab, view, point, prefs.show_gaps, z);
      break;
    }
    case Tool::Loupe:
      if (xf) events.emplace_back(ev::Loupe{xf->page, xf->s2d(*point)});
      break;
    case Tool::RecordAudio:
      if (xf) events.emplace_back(ev::RecordAudio{xf->page, xf->s2u(*point)});
      break;
    case Tool::Link: {
      if (!xf) break;
      for (const auto& a : *tab.annotations(xf->page)) {
        if (a.subtype != "Link" || !xf->urect(user_rect(a.rect)).contains(*point)) continue;
        if (a.reference) events.emplace_back(ev::EditLink{user_rect(a.rect), *a.reference, xf->page});
        break;
      }
      break;
    }
    default: break;
  }
}

}  // namespace

std::optional<Cursor> handle_pointer(tab::Tab& tab, const prefs::Prefs& prefs, Tool tool,
                                     ViewInteraction& interaction, const Rect& view,
                                     const std::vector<geom::PageXf>& pages, const PointerInput& input,
                                     ImDrawList* painter, app::Clipboard* clipboard,
                                     std::vector<ViewEvent>& events) {
  // Space held turns any tool into the hand, unless a text field is typing.
  const bool space_pan = input.space && !input.text_wants_keyboard;
  const bool hand = space_pan || tool == Tool::Hand;

  // What the pointer is over.
  const Under under = look_under(tab, tool, view, pages, interaction, input.hover_pos, painter);

  // Cursor.
  std::optional<Cursor> cursor;
  if (input.hovered) cursor = cursor_for(tool, hand, under, interaction.drag_mode);

  // Drags.
  if (input.drag_started) start_drag(tab, tool, hand, under, input, pages, interaction);
  if (input.dragged) continue_drag(tab, view, input, pages, interaction, painter);
  if (input.drag_stopped) {
    if (interaction.drag_mode == DragMode::Marquee)
      finish_marquee(tab, prefs, tool, view, pages, input, clipboard, interaction, events);
    interaction.drag_mode = DragMode::None;
    interaction.drag_start.reset();
  }

  // Primary click.
  if (input.clicked || input.clicked_by_keyboard)
    primary_click(tab, prefs, tool, view, pages, input, under, interaction, events);

  // Secondary click.
  if (input.secondary_clicked || input.long_touched) events.emplace_back(ev::ContextMenu{});

  return cursor;
}

}  // namespace tirven::view
