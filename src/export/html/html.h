#pragma once
// Analysed pages as one HTML5 file (embedded style sheet and images) or one RTF document
// (font and colour tables, a section per page, tables and pictures). Neither can fail.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "export/layout/model.h"

namespace quorsel_export::html {

// `lang`: the document's language, for the root element; none when empty.
std::string write_html(std::span<const layout::PageLayout> pages, std::string_view title,
                       std::string_view lang = {});

// Appends the run's markup: a span with the declarations that differ from the body text.
void span_html(std::string& out, const layout::Span& run, std::span<const layout::FontStyle> fonts,
               std::string_view body_family, double body_size);

// ASCII only: characters outside it as \u escapes of their UTF-16 units. `lang`: the document's
// language, the default for runs the pages do not mark; none when empty or not known.
std::string write_rtf(std::span<const layout::PageLayout> pages, std::string_view lang = {});
std::string rtf_text(std::string_view text);

}  // namespace quorsel_export::html
