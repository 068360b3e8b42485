// The free-text appearance: a text box with optional background and border, the contents
// wrapped and aligned inside it, and an optional callout line ending in an arrow.

#include <utf8proc.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/annot/appearance.h"
#include "core/syntax/utf8.h"
#include "core/text/linefont.h"
#include "core/text/metrics.h"

namespace quorsel_core::appearance {

namespace {

constexpr std::string_view kUnicodeFont = "QrsU";

std::optional<double> number(const obj::Object* o) {
  if (!o) return std::nullopt;
  if (const double* r = o->as_real()) return *r;
  if (const std::int64_t* i = o->as_int()) return static_cast<double>(*i);
  return std::nullopt;
}

const obj::Dict* dict_or_stream(const obj::Object* o) {
  if (!o) return nullptr;
  if (const obj::Dict* d = o->as_dict()) return d;
  if (const obj::Stream* s = o->as_stream()) return &s->dict;
  return nullptr;
}

// The rectangle less the RD differences. RD must be exactly four numbers; differences that are
// negative or leave no box (ISO 32000 requires them non-negative and smaller than the
// rectangle) are ignored rather than turning the box inside out.
obj::Rect inner_box(const obj::Dict& annot, const obj::Rect& r) {
  const obj::Object* rd = annot.get("RD");
  const obj::Array* a = rd ? rd->as_array() : nullptr;
  if (!a || a->size() != 4) return r;
  double d[4];
  for (std::size_t i = 0; i < 4; ++i) {
    auto n = number(&(*a)[i]);
    if (!n || !std::isfinite(*n) || *n < 0) return r;
    d[i] = *n;
  }
  if (d[0] + d[2] > r.x1 - r.x0 || d[1] + d[3] > r.y1 - r.y0) return r;
  return {r.x0 + d[0], r.y0 + d[1], r.x1 - d[2], r.y1 - d[3]};
}

double std_ascent(metrics::StdFont f) {
  switch (f) {
    case metrics::StdFont::Times:
      return 0.683;
    case metrics::StdFont::Courier:
      return 0.629;
    default:
      return 0.718;
  }
}

double std_descent(metrics::StdFont f) {
  switch (f) {
    case metrics::StdFont::Times:
      return -0.217;
    case metrics::StdFont::Courier:
      return -0.157;
    default:
      return -0.207;
  }
}

struct Layout {
  double size;
  double alignment;  // Q truncated towards zero: 1 centres, 2 aligns right
  double pad, avail, left, right, top;
};

// Contents written by other editors often break lines with CR or CR LF; each is one line
// break here, as a line feed is.
std::string unify_breaks(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\r') {
      out += text[i];
    } else {
      out += '\n';
      if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
    }
  }
  return out;
}

// A line still wider than the box is a single word: break it between grapheme clusters, as
// many as fit per line (at least one). Shaped wrapping only breaks at spaces, and scripts such
// as Chinese and Japanese have none, so their text would otherwise run out of the box.
void break_wide(const unifont::LineFont& font, const std::string& line, double size,
                double avail, std::vector<std::string>& out) {
  if (font.width(line, size) <= avail) {
    out.push_back(line);
    return;
  }
  std::vector<std::string> clusters;
  utf8proc_int32_t state = 0;
  utf8proc_int32_t prev = -1;
  for (std::size_t pos = 0; pos < line.size();) {
    const std::size_t start = pos;
    const auto cp = static_cast<utf8proc_int32_t>(utf8::next(line, pos));
    if (prev < 0 || utf8proc_grapheme_break_stateful(prev, cp, &state)) clusters.emplace_back();
    clusters.back().append(line, start, pos - start);
    prev = cp;
  }
  std::string current;
  for (const std::string& c : clusters) {
    std::string candidate = current + c;
    if (!current.empty() && font.width(candidate, size) > avail) {
      out.push_back(std::move(current));
      current = c;
    } else {
      current = std::move(candidate);
    }
  }
  out.push_back(std::move(current));
}


// The text lines' content for one font choice, first baseline at top − size·ascent.
std::string show_lines(unifont::LineFont& font, std::string_view std_resource,
                       std::string_view text, const Layout& l) {
  const double ascent = free_text_extent(font).first;
  std::string out;
  double y = l.top - l.size * ascent;
  for (const std::string& line : free_text_lines(font, text, l.size, l.avail)) {
    const double lw = font.width(line, l.size);
    double x = l.left;
    if (l.alignment == 2) {
      x = l.right - lw;
    } else if (l.alignment == 1) {
      x = l.left + (l.avail - lw) / 2;
    }
    out += font.show(std_resource, line, l.size, x, y);
    y -= 1.15 * l.size;
  }
  return out;
}

}  // namespace

unifont::LineFont free_text_font(std::string_view da_font, std::string_view text) {
  return unifont::LineFont::for_text(metrics::StdFont::from_name(da_font), unify_breaks(text), kUnicodeFont);
}

std::vector<std::string> free_text_lines(const unifont::LineFont& font, std::string_view text, double size,
                                         double avail) {
  const std::string unified = unify_breaks(text);
  std::vector<std::string> lines = font.wrap(unified, size, avail);
  if (!font.is_embedded()) return lines;
  std::vector<std::string> out;
  for (const std::string& line : lines) break_wide(font, line, size, avail, out);
  return out;
}

std::pair<double, double> free_text_extent(const unifont::LineFont& font) {
  if (const unifont::FontUse* use = font.embedded()) {
    const double upem = use->font().units_per_em;
    if (!(upem > 0)) return {0, 0};
    return {use->font().ascender / upem, use->font().descender / upem};
  }
  const metrics::StdFont f = font.standard() ? font.standard()->font : metrics::StdFont{metrics::StdFont::Helvetica};
  return {std_ascent(f), std_descent(f)};
}

bool draw_free_text(Builder& b, const obj::Dict& annot, const obj::Rect& rect) {
  const obj::Rect box = inner_box(annot, rect);
  const double w = box.x1 - box.x0;
  const double h = box.y1 - box.y0;

  const DefaultAppearance da = DefaultAppearance::parse(text_of(annot, "DA").value_or("/Helv 12 Tf 0 g"));
  const double size = (da.size > 0 && std::isfinite(da.size)) ? da.size : 12;
  const metrics::StdFont std_font = metrics::StdFont::from_name(da.font);
  const bool typewriter = annot.get_name("IT") == "FreeTextTypeWriter";

  double bw = typewriter ? 0 : 1;
  if (const obj::Dict* bs = dict_or_stream(annot.get("BS"))) {
    if (auto width = number(bs->get("W"))) bw = *width;
  }
  const std::string text = unify_breaks(text_of(annot, "Contents").value_or(""));
  double alignment = 0;
  if (auto q = number(annot.get("Q")); q && std::isfinite(*q)) alignment = std::trunc(*q);
  const std::vector<double> callout = nums(annot, "CL");
  const std::vector<double> ink = da.colour.empty() ? std::vector<double>{0.0} : da.colour;

  b.opacity(number(annot.get("CA")).value_or(1), false);

  const std::vector<double> background = nums(annot, "C");
  if (!background.empty() && !typewriter) {
    b.op(color_op(background, false));
    b.op(fmt(box.x0) + " " + fmt(box.y0) + " " + fmt(w) + " " + fmt(h) + " re f");
  }

  if (bw > 0) {
    set_stroke(b, ink, dash(annot), bw);
    b.op(fmt(box.x0 + bw / 2) + " " + fmt(box.y0 + bw / 2) + " " + fmt(w - bw) + " " +
         fmt(h - bw) + " re S");
  }

  unifont::LineFont font = free_text_font(da.font, text);
  Layout layout{};
  layout.size = size;
  layout.alignment = alignment;
  layout.pad = bw + 2;
  layout.avail = std::max(w - 2 * layout.pad, 1.0);
  layout.left = box.x0 + layout.pad;
  layout.right = box.x1 - layout.pad;
  layout.top = box.y1 - layout.pad;

  b.op("q");
  b.op(fmt(box.x0) + " " + fmt(box.y0) + " " + fmt(w) + " " + fmt(h) + " re W n");
  b.op(color_op(da.colour, false));
  const std::string std_resource = b.font(std_font);

  std::string lines = show_lines(font, std_resource, text, layout);
  if (font.is_embedded()) {
    if (auto res = font.resources()) {
      for (auto& [name, dict] : *res) b.fonts.set(name, obj::Object(std::move(dict)));
    } else {
      // Without a font program the glyph codes would name a missing resource; the standard
      // font at least shows the Latin part of the text.
      unifont::LineFont fallback{unifont::LineFont::Standard{std_font}};
      lines = show_lines(fallback, std_resource, text, layout);
    }
  }
  b.content += lines;
  b.op("Q");

  if (callout.size() >= 4) {
    const double cw = std::max(bw, 1.0);
    set_stroke(b, ink, std::nullopt, cw);
    std::string path = fmt(callout[0]) + " " + fmt(callout[1]) + " m";
    for (std::size_t i = 2; i + 1 < callout.size(); i += 2) {
      path += ' ';
      path += fmt(callout[i]);
      path += ' ';
      path += fmt(callout[i + 1]);
      path += " l";
    }
    b.op(path + " S");
    b.op(color_op(ink, false));
    line_ending(b, "OpenArrow", callout[0], callout[1], callout[2], callout[3], cw);
  }
  return true;
}

}  // namespace quorsel_core::appearance
