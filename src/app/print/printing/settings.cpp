#include "app/print/printing/settings.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdio>

#include "core/document/properties.h"
#include "core/organize/impose.h"

namespace tirven::print {

namespace {

constexpr std::array<Paper, kPaperCount> k_papers{{
    {"Letter", 612, 792},
    {"A4", 595.28, 841.89},
    {"Legal", 612, 1008},
    {"A3", 841.89, 1190.55},
    {"Tabloid", 792, 1224},
}};

std::string_view trim_blank(std::string_view s) {
  const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v'; };
  while (!s.empty() && blank(s.front())) s.remove_prefix(1);
  while (!s.empty() && blank(s.back())) s.remove_suffix(1);
  return s;
}

// An unsigned decimal with at most one leading "+"; nothing for anything else or an overflow.
std::optional<std::uint64_t> range_number(std::string_view s) {
  if (!s.empty() && s.front() == '+') s.remove_prefix(1);
  if (s.empty()) return std::nullopt;
  std::uint64_t v = 0;
  const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  if (ec != std::errc{} || end != s.data() + s.size()) return std::nullopt;
  return v;
}

std::size_t default_paper(const quorsel_core::document::Document& doc) {
  const auto* page = doc.page(0);
  if (!page) return 1;
  const auto& m = page->media_box;
  const auto& c = page->crop_box;
  double w = std::min(c.x1, m.x1) - std::max(c.x0, m.x0);
  double h = std::min(c.y1, m.y1) - std::max(c.y0, m.y0);
  if (!(w > 1.0 / 4096) || !(h > 1.0 / 4096)) {
    w = 595.276;
    h = 841.89;
  }
  w = std::max(w, 1.0);
  h = std::max(h, 1.0);
  const auto near = [](double a, double b) { return std::abs(a - b) < 4; };
  const bool letter = (near(w, 612) && near(h, 792)) || (near(w, 792) && near(h, 612));
  return letter ? 0 : 1;
}

}  // namespace

std::string_view name_of(Pages v) noexcept {
  switch (v) {
    case Pages::All: return "All";
    case Pages::Current: return "Current";
    case Pages::Range: return "Range";
  }
  return "All";
}

std::string_view name_of(Sizing v) noexcept {
  switch (v) {
    case Sizing::Fit: return "Fit";
    case Sizing::ActualSize: return "ActualSize";
    case Sizing::Shrink: return "Shrink";
    case Sizing::Custom: return "Custom";
    case Sizing::Multiple: return "Multiple";
    case Sizing::Booklet: return "Booklet";
    case Sizing::Poster: return "Poster";
  }
  return "Fit";
}

std::string_view name_of(Markups v) noexcept {
  switch (v) {
    case Markups::DocumentAndMarkups: return "DocumentAndMarkups";
    case Markups::Document: return "Document";
    case Markups::DocumentAndStamps: return "DocumentAndStamps";
    case Markups::FormFieldsOnly: return "FormFieldsOnly";
  }
  return "DocumentAndMarkups";
}

std::string_view label_of(Sizing v) noexcept {
  switch (v) {
    case Sizing::Fit: return "Fit";
    case Sizing::ActualSize: return "Actual size";
    case Sizing::Shrink: return "Shrink oversized pages";
    case Sizing::Custom: return "Custom Scale";
    case Sizing::Multiple: return "Multiple";
    case Sizing::Booklet: return "Booklet";
    case Sizing::Poster: return "Poster";
  }
  return "Fit";
}

std::string_view label_of(Markups v) noexcept {
  switch (v) {
    case Markups::DocumentAndMarkups: return "Document and Markups";
    case Markups::Document: return "Document";
    case Markups::DocumentAndStamps: return "Document and Stamps";
    case Markups::FormFieldsOnly: return "Form fields only";
  }
  return "Document and Markups";
}

const Paper& paper(std::size_t index) noexcept { return k_papers[std::min(index, kPaperCount - 1)]; }

PrintDialog PrintDialog::defaults(const quorsel_core::document::Document& doc, std::size_t current_page,
                                  std::vector<std::string> printers) {
  PrintDialog d;
  d.printers = std::move(printers);
  if (!d.printers.empty()) d.printer = d.printers.front();
  const auto prefs = quorsel_core::document::viewer_preferences(doc);
  if (prefs.num_copies && *prefs.num_copies >= 1)
    d.copies = static_cast<std::uint32_t>(std::min<std::int64_t>(*prefs.num_copies, 999));
  d.sizing = prefs.print_scaling_none ? Sizing::ActualSize : Sizing::Fit;
  if (prefs.duplex == "DuplexFlipLongEdge") d.two_sided = 1;
  else if (prefs.duplex == "DuplexFlipShortEdge") d.two_sided = 2;
  d.page_count = doc.page_count();
  d.current_page = current_page;
  d.paper = default_paper(doc);
  if (prefs.print_page_range.empty()) {
    d.range = "1-" + std::to_string(d.page_count);
  } else {
    for (const auto& [first, last] : prefs.print_page_range) {
      if (!d.range.empty()) d.range += ',';
      d.range += std::to_string(first) + "-" + std::to_string(last);
    }
  }
  return d;
}

std::vector<std::size_t> parse_range(std::string_view text, std::size_t n) {
  std::vector<std::size_t> out;
  while (true) {
    const auto comma = text.find(',');
    const std::string_view piece = trim_blank(text.substr(0, comma));
    if (!piece.empty()) {
      if (const auto dash = piece.find('-'); dash != std::string_view::npos) {
        const std::uint64_t start = std::max<std::uint64_t>(range_number(trim_blank(piece.substr(0, dash))).value_or(1), 1);
        const std::uint64_t end = std::min<std::uint64_t>(range_number(trim_blank(piece.substr(dash + 1))).value_or(n), n);
        for (std::uint64_t p = start; p <= end; ++p) out.push_back(static_cast<std::size_t>(p - 1));
      } else if (const auto p = range_number(piece); p && *p >= 1 && *p <= n) {
        out.push_back(static_cast<std::size_t>(*p - 1));
      }
    }
    if (comma == std::string_view::npos) break;
    text.remove_prefix(comma + 1);
  }
  return out;
}

std::string page_runs(const std::vector<std::size_t>& ascending) {
  std::string out;
  for (std::size_t i = 0; i < ascending.size();) {
    std::size_t j = i;
    while (j + 1 < ascending.size() && ascending[j + 1] == ascending[j] + 1) ++j;
    if (!out.empty()) out += ',';
    out += std::to_string(ascending[i] + 1);
    if (j > i) {
      // Appended in two steps: g++ 12 at -O3 warns of a false overlap in "-" + a temporary.
      out += '-';
      out += std::to_string(ascending[j] + 1);
    }
    i = j + 1;
  }
  return out;
}

std::vector<std::size_t> PrintDialog::selected_pages() const {
  std::vector<std::size_t> list;
  switch (pages) {
    case Pages::All:
      list.resize(page_count);
      for (std::size_t i = 0; i < page_count; ++i) list[i] = i;
      break;
    case Pages::Current: list.push_back(current_page); break;
    case Pages::Range: list = parse_range(range, page_count); break;
  }
  if (subset == 1) std::erase_if(list, [](std::size_t i) { return i % 2 != 0; });
  if (subset == 2) std::erase_if(list, [](std::size_t i) { return i % 2 == 0; });
  if (reverse) std::reverse(list.begin(), list.end());
  return list;
}

bool PrintDialog::reordered() const {
  if (composed(sizing) || pages != Pages::Range) return false;
  const auto parsed = parse_range(range, page_count);
  return std::adjacent_find(parsed.begin(), parsed.end(), std::greater_equal<>()) != parsed.end();
}

std::vector<std::string> PrintDialog::lp_args() const {
  std::vector<std::string> a;
  const auto option = [&a](std::string text) {
    a.emplace_back("-o");
    a.push_back(std::move(text));
  };
  if (!printer.empty()) {
    a.emplace_back("-d");
    a.push_back(printer);
  }
  a.emplace_back("-n");
  a.push_back(std::to_string(copies));
  option("media=" + std::string(print::paper(paper).name));
  if (!composed(sizing) && !reordered()) {
    if (pages == Pages::Current) option("page-ranges=" + std::to_string(current_page + 1));
    if (pages == Pages::Range) {
      // An empty selection never reaches lp: the window refuses it first.
      if (const auto runs = page_runs(parse_range(range, page_count)); !runs.empty()) option("page-ranges=" + runs);
    }
    if (subset == 1) option("page-set=odd");
    if (subset == 2) option("page-set=even");
    if (reverse) option("outputorder=reverse");
  }
  if (copies >= 2 && collate) option("collate=true");
  switch (sizing) {
    case Sizing::Fit: option("fit-to-page"); break;
    case Sizing::Shrink: option("print-scaling=auto-fit"); break;
    case Sizing::Booklet:
      option("print-scaling=none");
      option("sides=two-sided-short-edge");
      break;
    default: option("print-scaling=none"); break;
  }
  // Landscape sheets asked for as such: left to itself the print system turns them onto
  // portrait paper.
  const bool landscape_sheets =
      sizing == Sizing::Booklet || (sizing == Sizing::Multiple && quorsel_core::impose::grid(per_sheet).landscape);
  if (orientation == 1) option("orientation-requested=3");
  if (orientation == 2 || (orientation == 0 && landscape_sheets)) option("orientation-requested=4");
  if (sizing != Sizing::Booklet) {
    if (two_sided == 1) option("sides=two-sided-long-edge");
    if (two_sided == 2) option("sides=two-sided-short-edge");
  }
  // Said either way: a queue whose default is monochrome would otherwise print grey.
  option(grayscale ? "print-color-mode=monochrome" : "print-color-mode=color");
  return a;
}

std::vector<std::string> printers_from(std::string_view listed, std::string_view default_line) {
  std::vector<std::string> names;
  while (!listed.empty()) {
    const auto nl = listed.find('\n');
    const auto line = trim_blank(listed.substr(0, nl));
    if (!line.empty()) names.emplace_back(line);
    listed = nl == std::string_view::npos ? std::string_view{} : listed.substr(nl + 1);
  }
  if (const auto colon = default_line.find(':'); colon != std::string_view::npos) {
    auto rest = default_line.substr(colon + 1);
    const std::string name(trim_blank(rest.substr(0, rest.find(':'))));
    if (const auto it = std::find(names.begin(), names.end(), name); it != names.end())
      std::rotate(names.begin(), it, it + 1);
  }
  return names;
}

std::string preview_key(const PrintDialog& d, std::uint64_t generation) {
  const auto num = [](double v) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%g", v);
    return std::string(buf);
  };
  std::string k = std::to_string(generation);
  const auto add = [&k](std::string_view part) {
    k += '|';
    k += part;
  };
  add(name_of(d.pages));
  add(name_of(d.sizing));
  add(d.range);
  add(std::to_string(d.subset));
  add(d.reverse ? "1" : "0");
  add(std::to_string(d.per_sheet));
  add(std::to_string(d.paper));
  add(num(d.tile_scale));
  add(num(d.overlap));
  add(d.cut_marks ? "1" : "0");
  add(d.labels ? "1" : "0");
  add(name_of(d.markups));
  add(d.page_border ? "1" : "0");
  // Custom sheets change with the scale and the orientation.
  add(num(d.scale));
  add(std::to_string(d.orientation));
  add(std::to_string(d.preview_index));
  return k;
}

}  // namespace tirven::print
