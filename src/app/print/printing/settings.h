#pragma once
// What the Print window lets the user choose, the defaults a document brings, the paper
// table, the printer list and the page selection.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/document/document.h"

namespace tirven::tab {
class Tab;
}

namespace tirven::print {

enum class Pages : std::uint8_t { All, Current, Range };
enum class Sizing : std::uint8_t { Fit, ActualSize, Shrink, Custom, Multiple, Booklet, Poster };
enum class Markups : std::uint8_t { DocumentAndMarkups, Document, DocumentAndStamps, FormFieldsOnly };

// The variant names ("Fit", "DocumentAndStamps" ...), also the preview key's words.
std::string_view name_of(Pages v) noexcept;
std::string_view name_of(Sizing v) noexcept;
std::string_view name_of(Markups v) noexcept;
// The labels the window shows.
std::string_view label_of(Sizing v) noexcept;
std::string_view label_of(Markups v) noexcept;

// The plain sizings print the document's own pages one to a sheet; the others compose sheets
// (Custom too: the print system's PDF filter ignores a scaling request).
inline bool composed(Sizing s) noexcept { return s >= Sizing::Custom; }

struct Paper {
  std::string_view name;  // label and media name
  double width;           // points, portrait
  double height;
};
inline constexpr std::size_t kPaperCount = 5;
// Row `index` of the paper table; an index past the last row reads the last.
const Paper& paper(std::size_t index) noexcept;

struct Preview;  // the window's cached image (print/dialog.h)

struct PrintDialog {
  std::vector<std::string> printers;  // the system default first
  std::string printer;
  std::uint32_t copies = 1;
  bool collate = true;
  Pages pages = Pages::All;
  std::string range;
  std::uint32_t subset = 0;  // 0 all, 1 odd page numbers, 2 even
  bool reverse = false;
  Sizing sizing = Sizing::Fit;
  float scale = 100;
  std::uint32_t per_sheet = 2;
  bool page_border = false;
  float tile_scale = 200;
  float overlap = 0.25f;  // inches
  bool cut_marks = true;
  bool labels = true;
  std::size_t paper = 0;
  std::uint32_t orientation = 0;  // 0 automatic, 1 portrait, 2 landscape
  std::uint32_t two_sided = 0;    // 0 off, 1 long edge, 2 short edge
  bool grayscale = false;
  Markups markups = Markups::DocumentAndMarkups;
  std::size_t page_count = 0;
  std::size_t current_page = 0;
  std::size_t preview_index = 0;

  // The settings a document opens the window with. Reads the printer list (lpstat).
  static PrintDialog open(const tab::Tab& tab);
  // The same from its parts, without asking the print system.
  static PrintDialog defaults(const quorsel_core::document::Document& doc, std::size_t current_page,
                              std::vector<std::string> printers);

  // 0-based page indices in printing order: the page choice, then odd or even page numbers,
  // then reversed when asked.
  std::vector<std::size_t> selected_pages() const;
  // The `lp` arguments before the file's path.
  std::vector<std::string> lp_args() const;
  // A plain sizing whose typed range is not ascending without repeats: the print system's
  // page options cannot say it, so the job holds the selected pages in their order.
  bool reordered() const;
};

// The lenient page-range parser: "2, 4-5" of 10 pages gives 1, 3, 4. Never fails; what it
// cannot read it skips. Keeps order and repeats.
std::vector<std::size_t> parse_range(std::string_view text, std::size_t page_count);
// Ascending 0-based indices as 1-based runs: 0 1 2 4 -> "1-3,5".
std::string page_runs(const std::vector<std::size_t>& ascending);

// The printer names from `lpstat -e` and `lpstat -d` output, the default first.
std::vector<std::string> printers_from(std::string_view listed, std::string_view default_line);
// Asks the print system (lpstat, five seconds each); empty when it cannot answer.
std::vector<std::string> list_printers();

// The key that decides when the preview is made again.
std::string preview_key(const PrintDialog& d, std::uint64_t generation);

}  // namespace tirven::print
