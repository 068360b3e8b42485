#pragma once
// Analysed pages as a PresentationML package: one slide per page, each paragraph a text box at
// its place, each image a picture, each ruled table a DrawingML table. The slide takes the first
// page's size; a page of another size is scaled to fit it.

#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "export/layout/model.h"
#include "export/zipw/zip_writer.h"

namespace quorsel_export::pptx {

inline constexpr double kEmuPerPoint = 12700;

// Points to EMU, halves away from zero; a value that is not finite is 0, and the result stays
// within the coordinate range DrawingML allows.
std::int64_t emu(double points) noexcept;

// (cx, cy): the first page's size held to 1 to 56 inches; 9,144,000 x 6,858,000 without pages.
std::pair<std::int64_t, std::int64_t> slide_size(std::span<const layout::PageLayout> pages) noexcept;

// The factor that fits a page into the slide (1 for the first page unless its size was held).
// A page without an area is placed unscaled.
double fit_factor(const layout::PageLayout& page, std::pair<std::int64_t, std::int64_t> slide) noexcept;

// Fails only past the ZIP format's limits. `lang`: the document's language, for text the pages
// do not mark with one; en-US when empty.
std::expected<std::vector<std::uint8_t>, zipw::TooLarge> write(std::span<const layout::PageLayout> pages,
                                                               std::string_view title, std::string_view lang = {});

// The tags a page's spans index (PageLayout::languages), and the one for a span without a tag.
struct RunLanguages {
  std::span<const std::string> tags;
  std::string_view fallback = "en-US";
};

// Appends one DrawingML paragraph (a:p) for the paragraph's runs; a run whose font index lies
// outside `fonts` is set in Arial, upright and regular.
void runs_xml(std::string& out, const layout::Paragraph& paragraph, std::span<const layout::FontStyle> fonts,
              const RunLanguages& languages = {});

}  // namespace quorsel_export::pptx
