#include "core/xfa/layout.h"

#include <algorithm>
#include <cmath>

#include "core/syntax/writer.h"
#include "core/text/metrics.h"
#include "core/text/unifont.h"
#include "core/write/builder.h"
#include "core/xfa/packets.h"

namespace quorsel_core::xfa {
namespace {

std::string layout_num(double v) {
  writer::Buffer b;
  writer::write_real(b, v);
  return std::string(b.begin(), b.end());
}

double clamp_side(double v) {
  if (!std::isfinite(v)) return kMinPageSide;
  return std::clamp(v, kMinPageSide, kMaxPageSide);
}

// Lengths read from a hostile template stay finite and within the largest page.
double layout_len(double v) {
  if (!std::isfinite(v)) return 0;
  return std::clamp(v, -kMaxPageSide, kMaxPageSide);
}

// Bytes from 0xC4 up only lead characters from U+0100 on, which WinAnsi cannot show.
bool beyond_latin1(std::string_view text) {
  return std::any_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) >= 0xC4; });
}

PageArea read_page_area(const fdf::Element& area) {
  PageArea pa;
  double w = 612, h = 792;
  if (const fdf::Element* medium = area.child("medium")) {
    if (auto s = medium->attr("short")) w = measure(*s);
    if (auto l = medium->attr("long")) h = measure(*l);
    if (medium->attr("orientation") == std::optional<std::string_view>("landscape")) std::swap(w, h);
  }
  pa.width = clamp_side(w);
  pa.height = clamp_side(h);
  if (const fdf::Element* c = area.child("contentArea")) {
    pa.content_x = layout_len(c->attr("x") ? measure(*c->attr("x")) : 0);
    pa.content_y = layout_len(c->attr("y") ? measure(*c->attr("y")) : 0);
    pa.content_w = c->attr("w") ? measure(*c->attr("w")) : pa.width;
    pa.content_h = c->attr("h") ? measure(*c->attr("h")) : pa.height;
  } else {
    pa.content_x = 36;
    pa.content_y = 36;
    pa.content_w = pa.width - 72;
    pa.content_h = pa.height - 72;
  }
  // A content area of no size would give every instance a page of its own.
  pa.content_w = std::clamp(layout_len(pa.content_w), 1.0, kMaxPageSide);
  pa.content_h = std::clamp(layout_len(pa.content_h), 1.0, kMaxPageSide);
  const FontStyle root_style;
  for (const fdf::Element& child : area.children)
    if (auto n = parse_node(child, root_style)) pa.nodes.push_back(std::move(*n));
  return pa;
}

}  // namespace

std::vector<PageArea> page_areas(const fdf::Element& root) {
  std::vector<PageArea> out;
  for (const fdf::Element& set : root.children) {
    if (set.local_name() != "pageSet") continue;
    for (const fdf::Element& area : set.children)
      if (area.local_name() == "pageArea") out.push_back(read_page_area(area));
  }
  if (out.empty()) out.emplace_back();
  return out;
}

Layouter::Layouter(std::vector<PageArea> areas) : areas_(std::move(areas)) {
  if (areas_.empty()) areas_.emplace_back();
}

const PageArea& Layouter::current_area() const noexcept {
  const std::size_t k = pages.empty() ? 0 : pages.size() - 1;
  return areas_[std::min(k, areas_.size() - 1)];
}

double Layouter::page_height() const noexcept { return pages.empty() ? 792 : pages.back().height; }

unifont::LineFont* Layouter::embedded_for(std::string_view text, bool bold) {
  if (!beyond_latin1(text)) return nullptr;
  for (std::size_t i = 0; i < fonts.size(); ++i)
    if (font_bold_[i] == bold && unifont::covers(fonts[i].embedded()->font(), text)) return &fonts[i];
  note_missing(text);
  auto lf = unifont::LineFont::for_text(bold ? metrics::StdFont::HelveticaBold : metrics::StdFont::Helvetica, text,
                                        "XU" + std::to_string(fonts.size()));
  if (!lf.is_embedded()) return nullptr;  // no installed font covers any of it: refused (missing)
  fonts.push_back(std::move(lf));
  font_bold_.push_back(bold);
  return &fonts.back();
}

void Layouter::note_missing(std::string_view text) {
  if (!beyond_latin1(text)) return;
  for (const char32_t c : unifont::LineFont::missing_characters(text))
    if (std::find(missing.begin(), missing.end(), c) == missing.end()) missing.push_back(c);
}

double Layouter::text_width(std::string_view text, const FontStyle& font) {
  if (unifont::LineFont* e = embedded_for(text, font.bold)) return e->width(text, font.size);
  const metrics::StdFont f = font.bold ? metrics::StdFont::HelveticaBold : metrics::StdFont::Helvetica;
  return f.text_width(text, font.size);
}

std::vector<std::string> Layouter::wrap(std::string_view text, const FontStyle& font, double width) {
  if (unifont::LineFont* e = embedded_for(text, font.bold)) return e->wrap(text, font.size, width);
  const metrics::StdFont f = font.bold ? metrics::StdFont::HelveticaBold : metrics::StdFont::Helvetica;
  return metrics::wrap(f, text, font.size, width);
}

Size Layouter::size(const Inst& inst, double available) {
  if (auto it = sizes_.find(&inst); it != sizes_.end() && it->second.first == available) return it->second.second;
  Size s{available, 0};
  const Node* n = inst.node;
  if (!n) return s;
  if (n->w) s.w = layout_len(*n->w);
  if (n->h) {
    s.h = layout_len(*n->h);
  } else {
    const double line = n->font.size * 1.2;
    const double inner_w = std::max(s.w - n->margin.left - n->margin.right, 1.0);
    switch (n->kind) {
      case NodeKind::Field: {
        const auto* te = std::get_if<Ui::TextEdit>(&n->ui.widget);
        const double lines = te && te->multi_line ? 3 : 1;
        s.h = lines * line + 6;
        if (n->caption && (n->caption->placement == "top" || n->caption->placement == "bottom"))
          s.h += n->caption->reserve > 0 ? n->caption->reserve : line;
        break;
      }
      case NodeKind::Draw:
        if (const auto* t = std::get_if<DrawValue::Text>(&n->draw.shape))
          s.h = line * static_cast<double>(std::max<std::size_t>(wrap(t->text, n->font, inner_w).size(), 1));
        else
          s.h = 1;
        break;
      default: {
        double h = 0, row_w = 0, row_h = 0;
        for (const Inst& c : inst.children) {
          const Size cs = size(c, inner_w);
          switch (n->layout) {
            case Layout::Position:
              h = std::max(h, cs.h + (c.node ? layout_len(c.node->y) : 0));
              break;
            case Layout::Tb:
            case Layout::Table:
              h += cs.h;
              break;
            case Layout::LrTb:
              if (row_w > 0 && row_w + cs.w > inner_w + 0.01) {
                h += row_h;
                row_w = 0;
                row_h = 0;
              }
              row_w += cs.w;
              row_h = std::max(row_h, cs.h);
              break;
            case Layout::Row:
              h = std::max(h, cs.h);
              break;
          }
        }
        if (n->layout == Layout::LrTb) h += row_h;
        s.h = h + n->margin.top + n->margin.bottom;
        break;
      }
    }
    s.h = std::max(s.h, n->min_h);
  }
  sizes_[&inst] = {available, s};
  return s;
}

std::expected<void, Error> Layouter::new_page() {
  if (pages.size() >= kMaxLayoutPages) return std::unexpected(too_large("more than 5000 pages"));
  const PageArea& area = areas_[std::min(pages.size(), areas_.size() - 1)];
  OutPage page;
  page.width = area.width;
  page.height = area.height;
  pages.push_back(std::move(page));
  y = 0;
  // Fixed content is merged afresh per page; its instances die here, so their sizes must not
  // stay cached under addresses later instances may reuse.
  auto kept = std::move(sizes_);
  sizes_.clear();
  const Merger fresh;
  for (const Node& node : area.nodes) {
    auto insts = fresh.merge(node);
    if (!insts) {
      sizes_ = std::move(kept);
      return std::unexpected(insts.error());
    }
    for (const Inst& i : *insts) {
      const Size s = size(i, area.width);
      emit(i, layout_len(node.x), layout_len(node.y), s.w, s.h);
    }
  }
  sizes_ = std::move(kept);
  return {};
}

std::expected<void, Error> Layouter::flow(const std::vector<Inst>& insts) {
  for (const Inst& inst : insts) {
    if (!inst.node) continue;
    const Node& n = *inst.node;
    if (n.break_before && y > 0) {
      if (auto r = new_page(); !r) return r;
    }
    const PageArea* area = &current_area();
    const Size s = size(inst, area->content_w);
    if (y + s.h > area->content_h) {
      // A top-to-bottom subform splits wherever it falls, first on its page or not.
      if (n.kind == NodeKind::Subform && n.layout == Layout::Tb && !n.invisible && !inst.children.empty()) {
        if (auto r = flow(inst.children); !r) return r;
        continue;
      }
      if (y > 0) {
        if (auto r = new_page(); !r) return r;
        area = &current_area();
      }
    }
    const Size placed = size(inst, area->content_w);
    emit(inst, area->content_x, area->content_y + y, placed.w, placed.h);
    y += placed.h;
  }
  return {};
}

void Layouter::emit(const Inst& inst, double x, double yy, double w, double h) {
  if (!inst.node || pages.empty()) return;
  const Node& n = *inst.node;
  if (n.invisible) return;
  const double H = page_height();
  std::string& out = pages.back().content;
  if (n.border) {
    const double bottom = H - (yy + h);
    if (n.border->fill) {
      const Rgb& f = *n.border->fill;
      out += layout_num(f[0]) + " " + layout_num(f[1]) + " " + layout_num(f[2]) + " rg " + layout_num(x) + " " +
             layout_num(bottom) + " " + layout_num(w) + " " + layout_num(h) + " re f\n";
    }
    if (n.border->width > 0) {
      const Rgb& e = n.border->stroke;
      out += layout_num(e[0]) + " " + layout_num(e[1]) + " " + layout_num(e[2]) + " RG " +
             layout_num(n.border->width) + " w " + layout_num(x) + " " + layout_num(bottom) + " " + layout_num(w) +
             " " + layout_num(h) + " re S\n";
    }
  }
  const double ix = x + n.margin.left, iy = yy + n.margin.top;
  const double iw = std::max(w - n.margin.left - n.margin.right, 1.0);
  const double ih = std::max(h - n.margin.top - n.margin.bottom, 1.0);
  switch (n.kind) {
    case NodeKind::Field:
      field(inst, std::nullopt, ix, iy, iw, ih);
      return;
    case NodeKind::Draw: {
      if (const auto* t = std::get_if<DrawValue::Text>(&n.draw.shape)) {
        std::string ops = text_ops(t->text, n.font, n.h_align, ix, iy, iw);
        pages.back().content += ops;
      } else if (const auto* r = std::get_if<DrawValue::Rectangle>(&n.draw.shape)) {
        out += "0 G " + layout_num(r->thickness) + " w " + layout_num(ix) + " " + layout_num(H - (iy + ih)) + " " +
               layout_num(iw) + " " + layout_num(ih) + " re S\n";
      } else if (const auto* l = std::get_if<DrawValue::Line>(&n.draw.shape)) {
        double x1 = ix, y1 = iy, x2 = ix + iw, y2 = iy + ih;
        if (iw < 1.5) {
          x2 = ix;
        } else if (ih < 1.5) {
          y2 = iy;
        } else if (l->rising) {
          y1 = iy + ih;
          y2 = iy;
        }
        out += "0 G " + layout_num(l->thickness) + " w " + layout_num(x1) + " " + layout_num(H - y1) + " m " +
               layout_num(x2) + " " + layout_num(H - y2) + " l S\n";
      }
      return;
    }
    default:
      break;
  }
  double cy = iy;
  switch (n.layout) {
    case Layout::Position:
      for (const Inst& c : inst.children) {
        const Size cs = size(c, iw);
        const double cx = c.node ? layout_len(c.node->x) : 0, cyy = c.node ? layout_len(c.node->y) : 0;
        emit_child(inst, c, ix + cx, iy + cyy, cs.w, cs.h);
      }
      break;
    case Layout::Tb:
      for (const Inst& c : inst.children) {
        const Size cs = size(c, iw);
        emit_child(inst, c, ix, cy, cs.w, cs.h);
        cy += cs.h;
      }
      break;
    case Layout::Table:
      for (const Inst& row : inst.children) {
        const Size rs = size(row, iw);
        double cx = ix;
        const std::size_t cells = std::max<std::size_t>(row.children.size(), 1);
        for (std::size_t j = 0; j < row.children.size(); ++j) {
          const double cw = j < n.column_widths.size() ? layout_len(n.column_widths[j])
                                                       : iw / static_cast<double>(cells);
          emit(row.children[j], cx, cy, cw, rs.h);
          cx += cw;
        }
        cy += rs.h;
      }
      break;
    case Layout::LrTb:
    case Layout::Row: {
      double cx = ix, row_h = 0;
      for (const Inst& c : inst.children) {
        const Size cs = size(c, iw);
        if (cx > ix && cx + cs.w > ix + iw + 0.01) {
          cx = ix;
          cy += row_h;
          row_h = 0;
        }
        emit_child(inst, c, cx, cy, cs.w, cs.h);
        cx += cs.w;
        row_h = std::max(row_h, cs.h);
      }
      break;
    }
  }
}

void Layouter::emit_child(const Inst& parent, const Inst& child, double x, double yy, double w, double h) {
  if (parent.node && child.node && parent.node->kind == NodeKind::ExclGroup && child.node->kind == NodeKind::Field) {
    const Node& c = *child.node;
    GroupOverride over{parent.name, c.items.empty() ? std::string("1") : c.items.front()};
    field(child, over, x + c.margin.left, yy + c.margin.top, std::max(w - c.margin.left - c.margin.right, 1.0),
          std::max(h - c.margin.top - c.margin.bottom, 1.0));
    return;
  }
  emit(child, x, yy, w, h);
}

void Layouter::field(const Inst& inst, const std::optional<GroupOverride>& over, double x, double yy, double w,
                     double h) {
  if (!inst.node || pages.empty()) return;
  const Node& n = *inst.node;
  const double size = n.font.size, line = size * 1.2;
  if (n.caption) {
    const Caption& cap = *n.caption;
    const double natural = text_width(cap.text, n.font);
    const double rw = cap.reserve > 0 ? cap.reserve : std::min(natural + 4, w * 0.6);
    const double rh = cap.reserve > 0 ? cap.reserve : line;
    std::string ops;
    if (cap.placement == "top") {
      ops = text_ops(cap.text, n.font, "left", x, yy, w);
      yy += rh;
      h -= rh;
    } else if (cap.placement == "bottom") {
      ops = text_ops(cap.text, n.font, "left", x, yy + h - rh, w);
      h -= rh;
    } else if (cap.placement == "right") {
      ops = text_ops(cap.text, n.font, "left", x + w - rw + 2, yy + (h - line) / 2, rw);
      w -= rw;
    } else {
      ops = text_ops(cap.text, n.font, "left", x, yy + std::max(h - line, 0.0) / 2, rw);
      x += rw;
      w -= rw;
    }
    pages.back().content += ops;
  }
  if (std::holds_alternative<Ui::CheckButton>(n.ui.widget)) {
    const double side = std::max(8.0, std::min({w, h, size * 1.4}));
    yy += (h - side) / 2;
    w = side;
    h = side;
  }
  const double H = page_height();
  OutField f;
  f.rect[0] = x;
  f.rect[1] = H - (yy + h);
  f.rect[2] = x + std::max(w, 1.0);
  f.rect[3] = f.rect[1] + std::max(h, 1.0);
  if (over) {
    f.on_value = over->on_value;
    f.group = over->group;
    f.name = over->group;
  } else {
    f.on_value = !n.save_items.empty() ? n.save_items.front() : !n.items.empty() ? n.items.front() : "1";
    f.name = inst.name;
  }
  f.path = inst.path;
  f.value = inst.value;
  if (inst.value) note_missing(*inst.value);
  f.items = n.items;
  f.save_items = n.save_items;
  f.ui = n.ui;
  f.font_size = size;
  if (n.caption) f.tooltip = n.caption->text;
  pages.back().fields.push_back(std::move(f));
}

std::string Layouter::text_ops(std::string_view text, const FontStyle& font, std::string_view align, double x,
                               double top, double width) {
  std::string out;
  const double H = page_height();
  const std::string colour =
      layout_num(font.rgb[0]) + " " + layout_num(font.rgb[1]) + " " + layout_num(font.rgb[2]) + " rg ";
  unifont::LineFont* emb = embedded_for(text, font.bold);
  if (emb && !pages.empty()) {
    const auto index = static_cast<std::size_t>(emb - fonts.data());
    auto& used = pages.back().fonts;
    if (std::find(used.begin(), used.end(), index) == used.end()) used.push_back(index);
  }
  const metrics::StdFont std_font = font.bold ? metrics::StdFont::HelveticaBold : metrics::StdFont::Helvetica;
  const std::vector<std::string> lines =
      emb ? emb->wrap(text, font.size, width) : metrics::wrap(std_font, text, font.size, width);
  double baseline = top + font.size * 0.9;
  for (const std::string& l : lines) {
    const double lw = emb ? emb->width(l, font.size) : std_font.text_width(l, font.size);
    double sx = x;
    if (align == "right") sx = x + width - lw;
    else if (align == "center") sx = x + (width - lw) / 2;
    if (emb) {
      out += colour + emb->show("", l, font.size, sx, H - baseline);
    } else {
      out += "BT /" + std::string(font.bold ? "F2" : "F1") + " " + layout_num(font.size) + " Tf " + colour +
             layout_num(sx) + " " + layout_num(H - baseline) + " Td (" + builder::pdf_text(l) + ") Tj ET\n";
    }
    baseline += font.size * 1.2;
  }
  return out;
}

}  // namespace quorsel_core::xfa
