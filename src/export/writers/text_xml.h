#pragma once
// Plain text and the layout XML, written from analysed pages. Neither can fail.

#include <span>
#include <string>
#include <string_view>

#include "export/layout/model.h"

namespace quorsel_export {

// UTF-8 in reading order: paragraphs end with a blank line, table rows are tab-separated
// lines, pages after the first begin with a form feed.
std::string text(std::span<const layout::PageLayout> pages);

// Every page's blocks with their boxes (display frame, one decimal) under a titled document.
std::string xml(std::span<const layout::PageLayout> pages, std::string_view title);

}  // namespace quorsel_export
