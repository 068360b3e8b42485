#include "app/comment/tools/free_text.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <utility>

#include "app/document/tabs/tab.h"
#include "core/annot/annot_edit.h"
#include "core/annot/appearance.h"
#include "core/syntax/textstr.h"
#include "core/syntax/try.h"
#include "core/text/linefont.h"

namespace tirven::tools {

namespace obj = quorsel_core::obj;
namespace edit = quorsel_core::edit;
namespace appearance = quorsel_core::appearance;
namespace textstr = quorsel_core::textstr;
using geom::DPoint;
using geom::DRect;
using quorsel_core::Error;

namespace {

constexpr double kClickWidth = 200, kClickHeight = 60;
constexpr double kTypewriterWidth = 220;
constexpr double kCalloutGap = 40;
constexpr double kDragMinWidth = 20, kDragMinHeight = 12;
constexpr double kDragWidth = 200, kDragHeight = 40;
constexpr double kLineSpacing = 1.15;  // the appearance's baseline step, in font sizes

bool typewriter_tool(Tool tool) { return tool == Tool::Typewriter || tool == Tool::FsText; }

FreeTextEditor new_editor(Tool tool, std::size_t page, const DRect& rect, std::uint64_t tab) {
  FreeTextEditor ed;
  ed.open = true;
  ed.page = page;
  ed.rect = rect;
  ed.typewriter = typewriter_tool(tool);
  ed.fill_sign = tool == Tool::FsText;
  ed.focus = true;
  ed.tab = tab;
  return ed;
}

bool blank(std::string_view s) {
  return std::all_of(s.begin(), s.end(), [](unsigned char c) { return std::isspace(c) != 0; });
}

std::optional<double> number(const obj::Object* o) {
  if (!o) return std::nullopt;
  if (const double* r = o->as_real()) return *r;
  if (const std::int64_t* i = o->as_int()) return static_cast<double>(*i);
  return std::nullopt;
}

// The border the appearance draws: BS /W, else none for typewriter text and 1 otherwise.
double border_of(const obj::Dict& d, bool typewriter) {
  const obj::Object* bs = d.get("BS");
  const obj::Dict* bsd = bs ? bs->as_dict() : nullptr;
  if (const auto w = bsd ? number(bsd->get("W")) : std::nullopt; w && std::isfinite(*w)) return *w;
  return typewriter ? 0 : 1;
}

// RD as four non-negative numbers, else zeros.
std::array<double, 4> margins_of(const obj::Dict& d) {
  const obj::Object* rd = d.get("RD");
  const obj::Array* a = rd ? rd->as_array() : nullptr;
  if (!a || a->size() != 4) return {};
  std::array<double, 4> m{};
  for (std::size_t i = 0; i < 4; ++i) {
    const auto n = number(&(*a)[i]);
    if (!n || !std::isfinite(*n) || *n < 0) return {};
    m[i] = *n;
  }
  return m;
}

obj::Object real_rect(const DRect& r) {
  return obj::Object(obj::Array{obj::Object(r.x0), obj::Object(r.y0), obj::Object(r.x1), obj::Object(r.y1)});
}

// Contents, Rect and M of the annotation being edited; its DA stays. The box is fitted with
// the annotation's own font, size, border and RD, so the text it shows stays inside.
std::expected<void, Error> update(edit::Edit& e, const FreeTextEditor& ed, const ToolProps& props,
                                  const std::optional<DRect>& page) {
  auto dict = e.dict(*ed.existing);
  if (!dict) return std::unexpected(Error::malformed("annotation not found"));
  double size = props.font_size;
  std::string font = "Helv";
  std::optional<appearance::DefaultAppearance> parsed;
  if (const obj::Object* da = dict->get("DA"); da && da->as_string()) {
    parsed = appearance::DefaultAppearance::parse(*da->as_string());
    if (parsed->size > 0 && std::isfinite(parsed->size)) size = parsed->size;
    font = parsed->font;
  }
  const auto m = margins_of(*dict);
  const DRect inner{ed.rect.x0 + m[0], ed.rect.y0 + m[1], ed.rect.x1 - m[2], ed.rect.y1 - m[3]};
  const double border = border_of(*dict, ed.typewriter);
  DRect fit = fit_free_text(ed.text, size, ed.typewriter, inner, font, border);
  double x = ed.rect.x0, top = ed.rect.y1;
  if (const obj::Object* r = dict->get("Rect"); r && r->as_array() && !r->as_array()->empty())
    if (const auto first = number(&r->as_array()->front())) x = *first;
  if (page && fit.y0 - m[1] < page->y0) {
    const DRect room{page->x0 + m[0], page->y0 + m[1], page->x1 - m[2], page->y1 - m[3]};
    const PageFit placed = fit_free_text_on_page(ed.text, size, ed.typewriter, inner, room, font, border);
    fit = placed.rect;
    top = fit.y1 + m[3];
    x = std::min(x, fit.x0 - m[0]);
    if (placed.size != size) {
      appearance::DefaultAppearance da = parsed.value_or(appearance::DefaultAppearance{});
      da.size = placed.size;
      dict->set("DA", obj::Object::string(da.to_string_da()));
    }
  }
  dict->set("Contents", obj::Object::string(textstr::encode(ed.text)));
  dict->set("Rect", real_rect({x, fit.y0 - m[1], fit.x1 + m[2], top}));
  dict->set("M", obj::Object::string(textstr::now_pdf_date()));
  edit::refresh_appearance(e, *ed.existing, std::move(*dict));
  return {};
}

obj::Dict new_dict(const prefs::Prefs& prefs, const FreeTextEditor& ed, const ToolProps& props,
                   const std::optional<DRect>& page) {
  const double border = ed.typewriter ? 0 : 1;
  const PageFit fit =
      page ? fit_free_text_on_page(ed.text, props.font_size, ed.typewriter, ed.rect, *page, "Helv", border)
           : PageFit{fit_free_text(ed.text, props.font_size, ed.typewriter, ed.rect, "Helv", border), props.font_size};
  const DRect r = fit.rect;
  obj::Dict d;
  d.set("Subtype", obj::Object::name("FreeText"));
  d.set("Rect", real_rect(r));
  d.set("Contents", obj::Object::string(textstr::encode(ed.text)));
  d.set("DA", obj::Object::string(free_text_da(static_cast<float>(fit.size), props.color)));
  d.set("T", obj::Object::string(textstr::encode(prefs.author)));
  if (ed.typewriter) d.set("IT", obj::Object::name("FreeTextTypeWriter"));
  d.set("BS", obj::Object(obj::Dict().with("W", obj::Object(static_cast<std::int64_t>(border)))));
  if (ed.callout) {
    const DPoint tip = *ed.callout;
    const double mid = (r.y0 + r.y1) / 2;
    const DRect outer{std::min(r.x0, tip.x) - 4, std::min(r.y0, tip.y) - 4, std::max(r.x1, tip.x) + 4,
                      std::max(r.y1, tip.y) + 4};
    d.set("IT", obj::Object::name("FreeTextCallout"));
    d.set("CL", obj::Object::reals(std::array{tip.x, tip.y, r.x0 - 10, mid, r.x0, mid}));
    d.set("Rect", real_rect(outer));
    d.set("RD", obj::Object::reals(std::array{r.x0 - outer.x0, r.y0 - outer.y0, outer.x1 - r.x1, outer.y1 - r.y1}));
  }
  if (ed.fill_sign) d.set("Subj", obj::Object::string(textstr::encode("Fill & Sign text")));
  return d;
}

}  // namespace

bool types_free_text(Tool tool) {
  return tool == Tool::TextBox || tool == Tool::Typewriter || tool == Tool::Callout || tool == Tool::FsText;
}

FreeTextEditor free_text_at(Tool tool, float font_size, std::size_t page, DPoint at, std::uint64_t tab) {
  const bool typewriter = typewriter_tool(tool);
  const double w = typewriter ? kTypewriterWidth : kClickWidth;
  const double h = typewriter ? static_cast<double>(font_size) * 1.6 : kClickHeight;
  if (tool == Tool::Callout) {
    FreeTextEditor ed = new_editor(tool, page, {at.x + kCalloutGap, at.y, at.x + kCalloutGap + w, at.y + h}, tab);
    ed.callout = at;
    return ed;
  }
  return new_editor(tool, page, {at.x, at.y - h, at.x + w, at.y}, tab);
}

FreeTextEditor free_text_over(Tool tool, std::size_t page, const DRect& rect, std::uint64_t tab) {
  DRect r = rect;
  if (r.x1 - r.x0 < kDragMinWidth || r.y1 - r.y0 < kDragMinHeight) {
    r.y0 = r.y1 - kDragHeight;
    r.x1 = r.x0 + kDragWidth;
  }
  return new_editor(tool, page, r, tab);
}

DRect fit_free_text(std::string_view text, double size, bool typewriter, const DRect& rect, std::string_view da_font,
                    double border) {
  if (border < 0) border = typewriter ? 0 : 1;
  const auto font = appearance::free_text_font(da_font, text);
  // The appearance insets the text by the border and 2 points on each side.
  const double pad = border + 2;

  double widest = 0;
  for (const std::string& line : appearance::free_text_lines(font, text, size, 1e12))
    widest = std::max(widest, font.width(line, size));
  const double width = typewriter ? std::max(widest + 2 * pad + 4, 20.0) : std::max(rect.x1 - rect.x0, 40.0);

  const auto lines = appearance::free_text_lines(font, text, size, std::max(width - 2 * pad, 1.0));
  const double n = static_cast<double>(std::max<std::size_t>(lines.size(), 1));
  // The first baseline sits an ascent below the inset top, the next ones 1.15 sizes apart,
  // and the last line's descent must stay inside the box too: a tall embedded font needs
  // more than the usual 1.15 sizes a line.
  const auto [ascent, descent] = appearance::free_text_extent(font);
  const double drawn = 2 * pad + size * (ascent - descent) + (n - 1) * kLineSpacing * size;
  const double h = std::max({size * n * kLineSpacing + 6, rect.y1 - rect.y0, size + 6, drawn});
  return {rect.x0, rect.y1 - h, rect.x0 + width, rect.y1};
}

PageFit fit_free_text_on_page(std::string_view text, double size, bool typewriter, const DRect& rect,
                              const DRect& page, std::string_view da_font, double border) {
  DRect r = fit_free_text(text, size, typewriter, rect, da_font, border);
  const double room = page.y1 - page.y0;
  if (r.y0 >= page.y0 || !(room > 0) || !(page.x1 > page.x0)) return {r, size};
  DRect from = rect;
  if (r.y1 - r.y0 > room && !typewriter) {
    from.x0 = std::min(from.x0, page.x0);
    from.x1 = std::max(from.x1, page.x1);
    r = fit_free_text(text, size, typewriter, from, da_font, border);
  }
  // Below about 1 point the text is unreadable anyway; the box then runs off the page.
  constexpr double kSmallest = 1;
  while (r.y1 - r.y0 > room && size > kSmallest) {
    size = std::max(size * 0.9, kSmallest);
    // The box it started from may itself be taller than the text needs at this size.
    from.y0 = std::max(from.y0, from.y1 - room);
    r = fit_free_text(text, size, typewriter, from, da_font, border);
  }
  const double lift = std::min(page.y0 - r.y0, std::max(page.y1 - r.y1, 0.0));
  if (lift > 0) {
    r.y0 += lift;
    r.y1 += lift;
  }
  return {r, size};
}

std::string shortest_decimal(double v) {
  char buf[400];
  const auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed);
  if (r.ec != std::errc()) return "0";
  return std::string(buf, r.ptr);
}

std::string free_text_da(float size, const Rgb& colour) {
  const auto part = [](std::uint8_t c) { return shortest_decimal(static_cast<double>(c) / 255.0); };
  return "/Helv " + shortest_decimal(static_cast<double>(size)) + " Tf " + part(colour[0]) + " " + part(colour[1]) +
         " " + part(colour[2]) + " rg";
}

bool write_free_text(tab::Tab& tab, ToolState& state, const prefs::Prefs& prefs, const FreeTextEditor& ed,
                     const ToolProps& props) {
  return commit(tab, state, [&](edit::Edit& e) -> std::expected<void, Error> {
    TRY(quorsel_core::unifont::LineFont::require_faces(ed.text));
    // Lines set below the page are neither shown nor extracted by any reader.
    std::optional<DRect> page;
    if (tab.doc)
      if (const auto box = tab.doc->crop_box(ed.page)) page = DRect{box->x0, box->y0, box->x1, box->y1};
    if (ed.existing) return update(e, ed, props, page);
    TRY(edit::add_annotation(e, ed.page, new_dict(prefs, ed, props, page)));
    return {};
  });
}

void finish_free_text(tab::Tab* tab, ToolState& state, const prefs::Prefs& prefs, Tool& tool, bool escape) {
  FreeTextEditor ed = std::exchange(state.free_text, FreeTextEditor{});
  if (!ed.open || ed.failed) return;
  if (escape && !ed.existing && ed.text.empty()) return;
  if ((blank(ed.text) && !ed.existing) || !tab) return;
  if (!write_free_text(*tab, state, prefs, ed, state.props_for(prefs, tool))) {
    ed.failed = true;
    ed.focus = false;
    state.free_text = std::move(ed);
    return;
  }
  if (!prefs.keep_tool_selected && (tool == Tool::TextBox || tool == Tool::Typewriter || tool == Tool::Callout))
    tool = Tool::Select;
}

}  // namespace tirven::tools
