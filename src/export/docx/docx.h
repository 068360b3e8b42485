#pragma once
// Analysed pages as a WordprocessingML package: flowing text in reading order, headings as
// heading styles, list items with a hanging indent, ruled tables with their merged cells,
// inline images, and one section per change of page size.

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "export/layout/model.h"
#include "export/zipw/zip_writer.h"

namespace quorsel_export::docx {

struct RunContext {
  std::span<const layout::FontStyle> fonts;  // the page's
  std::string_view body_family;
  std::span<const std::string> languages = {};  // the page's
};

// Fails only when the package passes the ZIP format's limits. `lang`: the document's language,
// the default for runs the pages do not mark; en-US when empty.
std::expected<std::vector<std::uint8_t>, zipw::TooLarge> write(std::span<const layout::PageLayout> pages,
                                                               std::string_view title, std::string_view lang = {});

// One w:p; `extra` goes verbatim at the end of its w:pPr.
void paragraph_xml(std::string& out, const layout::Paragraph& paragraph, const RunContext& context,
                   std::string_view extra);

// One w:r, or nothing when the text (less `marker` at its start, when given) is empty.
void run_xml(std::string& out, const layout::Span& run, const RunContext& context,
             std::optional<std::string_view> marker = std::nullopt);

// The first run's text of a list item less its leading white space, marker and the white space
// after it; unchanged (less the leading white space) when the marker is not at its start.
std::string strip_marker(std::string_view text, std::string_view marker);

// Half away from zero, for twips, half-points and EMU.
long long round_units(double v) noexcept;

}  // namespace quorsel_export::docx
