#include <utf8proc.h>

#include <charconv>
#include <cstdio>
#include <ctime>

#include "core/gallery/gallery.h"
#include "core/structure/autobookmarks.h"
#include "core/text/metrics.h"
#include "core/text/text.h"
#include "core/write/builder.h"

namespace quorsel_core::gallery {

namespace {

constexpr std::array<Design, 13> kDesigns = {{
    {"letter", "Business Letter", "Business", "Letterhead, date, recipient, body and signature", "letter correspondence", false},
    {"memo", "Memo", "Business", "To, from, date and subject with a message body", "memorandum note internal", false},
    {"fax", "Fax Cover Sheet", "Business", "Sender, recipient, page count and handling marks", "fax cover", false},
    {"meeting", "Meeting Notes", "Business", "Attendees, agenda, notes and an action list", "minutes agenda actions", false},
    {"invoice", "Invoice", "Finance", "Line items with amounts, tax and total calculated", "bill billing payment", false},
    {"expenses", "Expense Report", "Finance", "Dated expenses by category with a running total", "reimbursement costs travel", false},
    {"resume", "R\u00e9sum\u00e9", "Human Resources", "Profile, experience, education and skills", "resume cv curriculum vitae job", false},
    {"certificate", "Certificate of Completion", "Education", "Recipient, course, date and signature", "award diploma course", true},
    {"ruled", "Ruled Paper", "Education", "Lined paper with a margin", "lined notebook writing", false},
    {"graph", "Graph Paper", "Education", "5 mm grid with centimetre lines", "grid squared math", false},
    {"dots", "Dot Grid", "Personal", "5 mm dot grid for notes and sketches", "bullet journal dots", false},
    {"todo", "To-Do List", "Personal", "Tasks with check boxes", "tasks checklist", false},
    {"calendar", "Monthly Calendar", "Personal", "A month with a note field for every day", "planner month schedule", true},
}};

// The words of a lower-cased query, split at white space.
std::vector<std::string> gallery_words(std::string_view text) {
  std::vector<std::string> out;
  std::string word;
  const auto* p = reinterpret_cast<const utf8proc_uint8_t*>(text.data());
  utf8proc_ssize_t left = static_cast<utf8proc_ssize_t>(text.size());
  while (left > 0) {
    utf8proc_int32_t c = 0;
    utf8proc_ssize_t n = utf8proc_iterate(p, left, &c);
    if (n <= 0) {
      n = 1;
      c = 0xFFFD;
    }
    if (text::is_white_space(static_cast<char32_t>(c))) {
      if (!word.empty()) out.push_back(std::move(word));
      word.clear();
    } else {
      word.append(reinterpret_cast<const char*>(p), static_cast<std::size_t>(n));
    }
    p += n;
    left -= n;
  }
  if (!word.empty()) out.push_back(std::move(word));
  return out;
}

// Three decimals for colours, two for positions.
std::string fixed(double v, int decimals) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.*f", decimals, v);
  return buf;
}

// The shortest text that reads back as the same number (1, 0.75, 26).
std::string shortest(double v) {
  char buf[64];
  auto r = std::to_chars(buf, buf + sizeof buf, v);
  return std::string(buf, r.ptr);
}

metrics::StdFont metric_of(Font font) {
  switch (font) {
    case Font::HelveticaBold: return metrics::StdFont::HelveticaBold;
    case Font::Times: return metrics::StdFont::Times;
    case Font::Helvetica: break;
  }
  return metrics::StdFont::Helvetica;
}

std::string_view resource_of(Font font) {
  switch (font) {
    case Font::HelveticaBold: return "F2";
    case Font::Times: return "F3";
    case Font::Helvetica: break;
  }
  return "F1";
}

std::string ascii_upper(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return out;
}

}  // namespace

std::span<const Design> designs() noexcept { return kDesigns; }

const Design* design(std::string_view id) noexcept {
  for (const Design& d : kDesigns)
    if (d.id == id) return &d;
  return nullptr;
}

std::vector<const Design*> search(std::string_view category, std::string_view query) {
  const auto words = gallery_words(docedit::bookmarks::to_lower(query));
  std::vector<const Design*> out;
  for (const Design& d : kDesigns) {
    if (!category.empty() && category != d.category) continue;
    std::string hay(d.title);
    for (std::string_view part : {d.category, d.description, d.keywords}) (hay += ' ') += part;
    hay = docedit::bookmarks::to_lower(hay);
    bool all = true;
    for (const auto& w : words) all = all && hay.find(w) != std::string::npos;
    if (all) out.push_back(&d);
  }
  return out;
}

std::pair<double, double> paper_size(Paper paper) noexcept {
  return paper == Paper::A4 ? std::pair{595.28, 841.89} : std::pair{612.0, 792.0};
}

std::pair<std::int32_t, std::uint32_t> current_month() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  if (now < 0 || !localtime_r(&now, &local)) return {1970, 1};
  return {local.tm_year + 1900, static_cast<std::uint32_t>(local.tm_mon + 1)};
}

void Canvas::rgb(const Rgb& colour, bool fill) {
  content_ += fixed(colour[0], 3) + " " + fixed(colour[1], 3) + " " + fixed(colour[2], 3) + (fill ? " rg\n" : " RG\n");
}

void Canvas::line(const Rgb& colour, double x1, double y1, double x2, double y2, double width) {
  rgb(colour, false);
  content_ += shortest(width) + " w " + fixed(x1, 2) + " " + fixed(height_ - y1, 2) + " m " + fixed(x2, 2) + " " +
              fixed(height_ - y2, 2) + " l S\n";
}

void Canvas::rect(const std::optional<Rgb>& fill, const std::optional<Stroke>& stroke, double x, double y, double w,
                  double h) {
  if (fill) rgb(*fill, true);
  if (stroke) {
    rgb(stroke->colour, false);
    content_ += shortest(stroke->width) + " w ";
  }
  const char* op = fill && stroke ? "B" : fill ? "f" : stroke ? "S" : "n";
  content_ += fixed(x, 2) + " " + fixed(height_ - y - h, 2) + " " + fixed(w, 2) + " " + fixed(h, 2) + " re " + op + "\n";
}

void Canvas::text(Font font, std::string_view text, const Rgb& colour, Align align, double x, double y, double size) {
  const double width = metric_of(font).text_width(text, size);
  if (align == Align::Right) x -= width;
  if (align == Align::Centre) x -= width / 2;
  rgb(colour, true);
  content_ += "BT /" + std::string(resource_of(font)) + " " + shortest(size) + " Tf " + fixed(x, 2) + " " +
              fixed(height_ - y, 2) + " Td (" + builder::pdf_text(text) + ") Tj ET\n";
}

Spec& Canvas::field(std::string name, double x, double y, double w, double h) {
  Spec spec;
  spec.name = std::move(name);
  spec.rect = {x, height_ - y - h, x + w, height_ - y};
  fields_.push_back(std::move(spec));
  return fields_.back();
}

Spec& Canvas::labelled(std::string_view label, std::string name, double x, double y, double w) {
  text(Font::HelveticaBold, ascii_upper(label), grey(0.35), Align::Left, x, y, 8);
  Spec& spec = field(std::move(name), x, y + 4, w, 18);
  spec.tooltip = std::string(label);
  return spec;
}

}  // namespace quorsel_core::gallery
