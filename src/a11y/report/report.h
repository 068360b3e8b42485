#pragma once
// A checker report as one self-contained HTML page: no scripts, images or outside files.

#include <string>
#include <string_view>

#include "a11y/check/check.h"

namespace quorsel_a11y::report {

// The whole page, UTF-8, lines ended by line feeds. `creator` names the application.
std::string html(const check::Report& report, std::string_view creator);
// & < > " ' replaced by their entities; everything else unchanged.
std::string esc(std::string_view text);

}  // namespace quorsel_a11y::report
