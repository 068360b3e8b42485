#pragma once
// The export entry: a document, or an area of one page, turned into text formats through the
// layout analysis or into page images through the renderer. Writing files is the caller's.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/document/document.h"
#include "core/syntax/error.h"
#include "export/layout/model.h"

namespace quorsel_export {

// In this order; the first seven are text formats.
enum class Format : std::uint8_t { Docx, Xlsx, Pptx, Html, Rtf, Text, Xml, Png, Jpeg, Tiff, Bmp };

bool is_text_format(Format f) noexcept;
// Leading dots dropped, ASCII letters folded: "docx" "doc" "xlsx" "pptx" "html" "htm" "rtf"
// "txt" "xml" "png" "jpg" "jpeg" "tif" "tiff" "bmp".
std::optional<Format> format_from_extension(std::string_view extension);

struct ExportOptions {
  std::vector<std::size_t> pages;  // 0-based; empty = every page
  std::string title;               // empty = the document's display title
  float resolution = 150;          // dots per inch, image formats
  bool images = true;              // collect images in the analysis
  bool tables = true;              // detect ruled tables
  bool single_sheet = false;       // one worksheet for all pages
  std::uint8_t jpeg_quality = 85;  // clamped to 1..100
};

struct Output {
  std::string suffix;  // between the chosen name's stem and its extension
  std::vector<std::uint8_t> bytes;
};

struct Exported {
  std::vector<Output> outputs;
  std::vector<std::size_t> textless_pages;  // page indices without a text line or table text
  std::size_t pages = 0;                    // entries of the page list
  std::size_t tables = 0;
  std::size_t images = 0;
};

struct ExportError {
  enum class Kind : std::uint8_t { Core, CopyDenied, Image, TooLarge };
  Kind kind = Kind::Core;
  std::optional<quorsel_core::Error> core;  // Core only
  std::string text;                         // Image only

  static ExportError from(quorsel_core::Error e) { return {Kind::Core, std::move(e), {}}; }
  static ExportError copy_denied() { return {Kind::CopyDenied, std::nullopt, {}}; }
  static ExportError image(std::string t) { return {Kind::Image, std::nullopt, std::move(t)}; }
  static ExportError too_large() { return {Kind::TooLarge, std::nullopt, {}}; }

  std::string message() const;
};

struct Analysis {
  std::vector<layout::PageLayout> pages;  // one per entry of the page list
  std::vector<std::size_t> textless_pages;
  std::size_t page_count = 0;
  std::size_t tables = 0;
  std::size_t images = 0;
};

// The page list: every page when `pages` is empty, else the given indices in order (repeats
// kept), dropping those not below the page count.
std::vector<std::size_t> pages_of(const quorsel_core::document::Document& doc, std::span<const std::size_t> pages);

// Each page of the list analysed; the first failure ends it. Heading levels are re-derived
// against the body size of all the pages.
std::expected<Analysis, quorsel_core::Error> analyze(const quorsel_core::document::Document& doc,
                                                     const ExportOptions& options);

// Upper middle of every page line's span sizes; 11 without spans.
double body_size(std::span<const layout::PageLayout> pages);
// The family holding most paragraph text bytes; "Calibri" without any.
std::string body_family(std::span<const layout::PageLayout> pages);

std::expected<Exported, ExportError> export_document(const quorsel_core::document::Document& doc, Format format,
                                                     const ExportOptions& options);

// `area` in the page's user space becomes the crop box of a one-page copy, which is exported.
std::expected<Exported, ExportError> export_area(const quorsel_core::document::Document& doc, std::size_t page,
                                                 const quorsel_core::obj::Rect& area, Format format,
                                                 const ExportOptions& options);

}  // namespace quorsel_export
