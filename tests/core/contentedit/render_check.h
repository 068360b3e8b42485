#pragma once
// Checks of edited files by independent tools, shared by the content editing tests: mutool
// renders compared by the rendering rule, pdftotext and other tools' output, qpdf --check of
// every edit, and pages made by other producers (groff, ghostscript, cairo, pdfTeX).

#include <gtest/gtest.h>

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <initializer_list>
#include <optional>
#include <string>
#include <vector>

#include "core/contentedit/geometry.h"
#include "core/contentedit/model.h"
#include "core/syntax/error.h"
#include "core/write/edit.h"
#include "pdf_fixture.h"

namespace quorsel_core::testing {

using Bytes = std::vector<std::uint8_t>;
using Step = std::function<std::expected<void, Error>(edit::Edit&)>;
using geometry::Box;
using geometry::Point;

bool have(std::initializer_list<const char*> tools);
// The file after one edit; passes qpdf --check (else a failure and nothing).
Bytes edited(const Bytes& in, const Step& step);

// Page 0 of the file as the scanner reads it; empty (and a test failure) when it cannot be read.
contentedit::PageContent scanned(const Bytes& b);

// The file after one edit of page `page` as scanned inside that edit.
Bytes scanned_edit(const Bytes& in, std::size_t page,
                   const std::function<std::expected<void, Error>(edit::Edit&, const contentedit::PageContent&)>& f);

struct Image {
  int w = 0, h = 0;
  std::vector<std::uint8_t> rgb;
  int at(int x, int y, int ch) const { return rgb[(static_cast<std::size_t>(y) * w + x) * 3 + ch]; }
};
Image read_ppm(const std::filesystem::path& p);
// Every page at `dpi` (mutool draw).
std::vector<Image> render(const Bytes& pdf, int dpi);
// The tool's standard output over the file (`to_stdout`: "-" as the output file after it).
std::string tool_text(const Bytes& pdf, std::vector<std::string> argv, bool to_stdout = false);
std::string pdftotext(const Bytes& pdf);
std::string mutool_text(const Bytes& pdf);
bool differs(const Image& a, const Image& b, int x, int y, int tolerance);
// The rendering issue's rule: at most 0.5% of pixels off by more than 32/255.
void expect_renders_like(const Image& a, const Image& b, const std::string& what);
// Pixels that changed (beyond anti-aliasing noise) outside `box` (page space, 72 dpi render of a
// page whose media box starts at (x0, y0) and is `height` high).
long changed_outside(const Image& a, const Image& b, const Box& box, double x0, double y0, double height);
// Pixels darker than 200 in some channel inside (or outside) the box, 72 dpi, media box at 0.
long ink(const Image& img, const Box& box, double height, bool inside);
// White space runs as one blank, none at the ends.
std::string squeeze(const std::string& s);

// The groff producers (pdf_fixture.h) and pdfTeX.
std::vector<Producer> producers();
// Nothing when a tool is missing or the command failed.
std::optional<Bytes> produce(const Producer& p, const TempFile& tmp);

}  // namespace quorsel_core::testing
