// Fixed pictures: sticky-note and file-attachment icons, and the faces of standard stamps.

#include <utf8proc.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/annot/appearance.h"
#include "core/syntax/utf8.h"

namespace quorsel_core::appearance {

namespace {

// The note outline and glyph grey.
constexpr std::string_view kGrey = "0.25 0.25 0.25";

// Icons are laid out in the unit square scaled to the lower-left square of the rectangle, so
// a wide or tall rectangle keeps the icon's proportions.
struct IconSquare {
  double x0, y0, s;

  explicit IconSquare(const obj::Rect& r)
      : x0(r.x0), y0(r.y0), s(std::min(r.x1 - r.x0, r.y1 - r.y0)) {}

  double x(double fx) const { return x0 + fx * s; }
  double y(double fy) const { return y0 + fy * s; }
  std::string pt(double fx, double fy) const { return fmt(x(fx)) + " " + fmt(y(fy)); }

  // "p0 m p1 l p2 l ..." for the points, followed by `tail`.
  std::string polyline(std::initializer_list<std::pair<double, double>> pts,
                       std::string_view tail) const {
    std::string line;
    bool first = true;
    for (auto [fx, fy] : pts) {
      line += pt(fx, fy);
      line += first ? " m " : " l ";
      first = false;
    }
    line += tail;
    return line;
  }

  void ellipse(Builder& b, double fx0, double fy0, double fx1, double fy1) const {
    appearance::ellipse(b, x(fx0), y(fy0), x(fx1), y(fy1));
  }

  // "x y w h re" of the box from (fx, fy) with the given fractional size.
  std::string re(double fx, double fy, double fw, double fh) const {
    return fmt(x(fx)) + " " + fmt(y(fy)) + " " + fmt(fw * s) + " " + fmt(fh * s) + " re";
  }
};

// CA read directly: an integer or real number, else fully opaque.
double opacity_of(const obj::Dict& annot) {
  const obj::Object* ca = annot.get("CA");
  if (!ca) return 1;
  if (const double* r = ca->as_real()) return *r;
  if (const std::int64_t* i = ca->as_int()) return static_cast<double>(*i);
  return 1;
}

std::string name_or(const obj::Dict& annot, std::string_view fallback) {
  if (auto n = annot.get_name("Name")) return std::string(*n);
  return std::string(fallback);
}

std::vector<double> colour_or(const obj::Dict& annot, std::vector<double> fallback) {
  auto c = nums(annot, "C");
  return c.empty() ? fallback : c;
}

struct StampEntry {
  std::string_view name, label;
};

constexpr std::array<StampEntry, 26> kStamps{{
    {"Approved", "APPROVED"},
    {"Experimental", "EXPERIMENTAL"},
    {"AsIs", "AS IS"},
    {"Sold", "SOLD"},
    {"Draft", "DRAFT"},
    {"SignHere", "SIGN HERE"},
    {"Revised", "REVISED"},
    {"Accepted", "ACCEPTED"},
    {"Reviewed", "REVIEWED"},
    {"Completed", "COMPLETED"},
    {"Confidential", "CONFIDENTIAL"},
    {"InformationOnly", "INFORMATION ONLY"},
    {"PreliminaryResults", "PRELIMINARY RESULTS"},
    {"Expired", "EXPIRED"},
    {"NotApproved", "NOT APPROVED"},
    {"Final", "FINAL"},
    {"Void", "VOID"},
    {"Initial", "INITIAL HERE"},
    {"Witness", "WITNESS"},
    {"Rejected", "REJECTED"},
    {"Received", "RECEIVED"},
    {"TopSecret", "TOP SECRET"},
    {"ForComment", "FOR COMMENT"},
    {"Departmental", "DEPARTMENTAL"},
    {"ForPublicRelease", "FOR PUBLIC RELEASE"},
    {"NotForPublicRelease", "NOT FOR PUBLIC RELEASE"},
}};

constexpr std::array<std::string_view, 7> kRedStamps{
    "Void", "Expired", "Rejected", "TopSecret", "NotApproved", "Confidential", "NotForPublicRelease"};
constexpr std::array<std::string_view, 7> kGreenStamps{
    "Final", "Approved", "Accepted", "Reviewed", "Received", "Completed", "ForPublicRelease"};

}  // namespace

void note_icon(Builder& out, std::string_view name, const obj::Rect& rect,
               const std::vector<double>& colour) {
  const IconSquare q(rect);
  out.op(color_op(colour, false));
  out.op(std::string(kGrey) + " RG 0.8 w 1 j");
  const std::string grey_fill = std::string(kGrey) + " rg";

  if (name == "Comment") {
    out.op(q.polyline({{0.05, 0.3}, {0.05, 0.95}, {0.95, 0.95}, {0.95, 0.3}, {0.45, 0.3},
                       {0.2, 0.05}, {0.25, 0.3}},
                      "h B"));
    out.op(q.pt(0.18, 0.78) + " m " + q.pt(0.82, 0.78) + " l " + q.pt(0.18, 0.62) + " m " +
           q.pt(0.82, 0.62) + " l " + q.pt(0.18, 0.46) + " m " + q.pt(0.6, 0.46) + " l S");
  } else if (name == "Key") {
    q.ellipse(out, 0.05, 0.45, 0.5, 0.9);
    out.op("B");
    out.op(q.polyline({{0.42, 0.55}, {0.92, 0.12}, {0.8, 0.02}, {0.72, 0.12}, {0.8, 0.2},
                       {0.66, 0.27}},
                      "S"));
  } else if (name == "Help") {
    q.ellipse(out, 0.05, 0.05, 0.95, 0.95);
    out.op("B");
    out.op(grey_fill);
    out.text(metrics::StdFont::HelveticaBold, 0.7 * q.s, q.x(0.3), q.y(0.24), "?");
  } else if (name == "Insert") {
    out.op(q.polyline({{0.05, 0.1}, {0.5, 0.95}, {0.95, 0.1}}, "h B"));
  } else if (name == "Paragraph" || name == "NewParagraph") {
    out.op(q.re(0.05, 0.05, 0.9, 0.9) + " B");
    out.op(grey_fill);
    out.text(metrics::StdFont::HelveticaBold, 0.75 * q.s, q.x(0.27), q.y(0.22), "\u00B6");
  } else {
    // The dog-eared sheet is every other name's picture, "Note" included.
    out.op(q.polyline({{0.1, 0.05}, {0.1, 0.95}, {0.9, 0.95}, {0.9, 0.3}, {0.65, 0.05}}, "h B"));
    out.op(q.polyline({{0.65, 0.05}, {0.65, 0.3}, {0.9, 0.3}}, "S"));
    out.op(q.pt(0.25, 0.75) + " m " + q.pt(0.75, 0.75) + " l " + q.pt(0.25, 0.6) + " m " +
           q.pt(0.75, 0.6) + " l " + q.pt(0.25, 0.45) + " m " + q.pt(0.55, 0.45) + " l S");
  }
}

void attachment_icon(Builder& out, std::string_view name, const obj::Rect& rect,
                     const std::vector<double>& colour) {
  const IconSquare q(rect);
  out.op(color_op(colour, false));
  out.op(color_op(colour, true));
  out.op("1 w 1 J 1 j");

  if (name == "Graph") {
    out.op(q.polyline({{0.1, 0.95}, {0.1, 0.1}, {0.95, 0.1}}, "S"));
    out.op(q.re(0.2, 0.1, 0.15, 0.4) + " f");
    out.op(q.re(0.45, 0.1, 0.15, 0.7) + " f");
    out.op(q.re(0.7, 0.1, 0.15, 0.55) + " f");
  } else if (name == "Paperclip") {
    out.op(q.pt(0.35, 0.3) + " m " + q.pt(0.35, 0.8) + " l " + q.pt(0.35, 0.95) + " " +
           q.pt(0.65, 0.95) + " " + q.pt(0.65, 0.8) + " c " + q.pt(0.65, 0.2) + " l " +
           q.pt(0.65, 0.05) + " " + q.pt(0.25, 0.05) + " " + q.pt(0.25, 0.2) + " c " +
           q.pt(0.25, 0.7) + " l S");
  } else if (name == "Tag") {
    out.op(q.polyline({{0.05, 0.55}, {0.45, 0.95}, {0.95, 0.95}, {0.95, 0.45}, {0.55, 0.05}},
                      "h S"));
    q.ellipse(out, 0.7, 0.7, 0.82, 0.82);
    out.op("f");
  } else {
    // The push pin is every other name's picture, "PushPin" included.
    q.ellipse(out, 0.45, 0.5, 0.95, 0.95);
    out.op("f");
    out.op(q.polyline({{0.55, 0.6}, {0.08, 0.08}}, "S"));
  }
}

std::string stamp_label(std::string_view name) {
  for (const StampEntry& e : kStamps) {
    if (e.name == name) return std::string(e.label);
  }
  // A custom name is spelt out: "MyCustomStamp" reads "MY CUSTOM STAMP".
  std::size_t start = name.find_first_not_of('#');
  if (start == std::string_view::npos) return {};
  const std::string_view rest = name.substr(start);
  std::string label;
  std::size_t pos = 0;
  bool first = true;
  while (pos < rest.size()) {
    const char32_t c = utf8::next(rest, pos);
    const auto cp = static_cast<utf8proc_int32_t>(c);
    if (!first && utf8proc_category(cp) == UTF8PROC_CATEGORY_LU) label += ' ';
    utf8::append(label, static_cast<char32_t>(utf8proc_toupper(cp)));
    first = false;
  }
  return label;
}

std::array<double, 3> stamp_color(std::string_view name) {
  if (std::ranges::find(kRedStamps, name) != kRedStamps.end()) return {0.8, 0.1, 0.1};
  if (std::ranges::find(kGreenStamps, name) != kGreenStamps.end()) return {0.13, 0.55, 0.13};
  return {0.12, 0.25, 0.65};
}

bool draw_note(Builder& b, const obj::Dict& annot, const obj::Rect& rect) {
  const auto colour = colour_or(annot, {1, 0.82, 0});
  const std::string name = name_or(annot, "Note");
  b.opacity(opacity_of(annot), false);
  note_icon(b, name, rect, colour);
  return true;
}

bool draw_attachment(Builder& b, const obj::Dict& annot, const obj::Rect& rect) {
  const auto colour = colour_or(annot, {0.3, 0.3, 0.8});
  const std::string name = name_or(annot, "PushPin");
  b.opacity(opacity_of(annot), false);
  attachment_icon(b, name, rect, colour);
  return true;
}

bool draw_stamp(Builder& b, const obj::Dict& annot, const obj::Rect& rect) {
  const std::string name = name_or(annot, "Draft");
  const std::string label = stamp_label(name);
  const auto table = stamp_color(name);
  const auto colour = colour_or(annot, std::vector<double>(table.begin(), table.end()));
  b.opacity(opacity_of(annot), false);

  const double w = rect.x1 - rect.x0;
  const double h = rect.y1 - rect.y0;
  const double bw = std::clamp(0.06 * h, 1.0, 4.0);
  set_stroke(b, colour, std::nullopt, bw);
  rounded_rect(b, rect.x0 + bw, rect.y0 + bw, rect.x1 - bw, rect.y1 - bw, 0.18 * h);
  b.op("S");

  // The label is set at half the height, shrunk to 86% of the width when it is longer.
  const metrics::StdFont bold = metrics::StdFont::HelveticaBold;
  double f = 0.5 * h;
  double t = bold.text_width(label, f);
  if (t > 0.86 * w) {
    f = f * (0.86 * w / t);
    t = bold.text_width(label, f);
  }
  b.op(color_op(colour, false));
  b.text(bold, f, rect.x0 + (w - t) / 2, rect.y0 + (h - 0.72 * f) / 2, label);
  return true;
}

}  // namespace quorsel_core::appearance
