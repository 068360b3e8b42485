#pragma once
// Redaction marks: Redact annotations naming areas whose content is to be removed, and the
// look each area takes once it is gone (a filled box, optionally with overlay text).

#include <array>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "core/document/document.h"
#include "core/syntax/error.h"
#include "core/syntax/json.h"
#include "core/syntax/obj.h"
#include "core/write/edit.h"

namespace quorsel_core::redact {

enum class Align : std::uint8_t { Left = 0, Center = 1, Right = 2 };

struct Appearance {
  std::array<float, 3> fill{0, 0, 0};
  std::string overlay_text;
  float font_size = 10;  // 0 or less: fitted to the area
  std::array<float, 3> text_color{1, 1, 1};
  Align align = Align::Left;
  bool repeat = false;
  std::array<float, 3> mark_color{0.86f, 0.12f, 0.16f};

  // The look a Redact annotation dictionary gives; never fails (defaults for what is missing).
  static Appearance from_annotation(const obj::Dict& annot);
  // Writes IC, C, OverlayText (removed when empty), Repeat, DA and Q, keeping the place of
  // entries that already exist.
  void write_to(obj::Dict& annot) const;
  // The settings record: an object with the fields as keys in field order, `align` as its name.
  std::string to_json() const;
  // The record back: missing keys take their defaults, unknown keys are skipped, a repeated key
  // is an error; an array of the values in field order (trailing ones left out) reads too.
  static std::expected<Appearance, json::Error> from_json(std::string_view text);

  friend bool operator==(const Appearance&, const Appearance&) = default;
};

struct Mark {
  std::vector<obj::Rect> rects;  // default user space
  Appearance appearance;
  std::optional<obj::ObjRef> annot;  // empty for a mark that exists only in memory
};

// A new Redact annotation dictionary: Subtype, Rect (the union), QuadPoints, T (when the
// author is not empty), then the look.
obj::Dict mark_dict(std::span<const obj::Rect> rects, const Appearance& look, std::string_view author);

// One mark over each listed page (its crop box clipped to its media box). NoSuchPage for an
// index past the last page; errors of adding the annotation.
std::expected<std::size_t, Error> mark_pages(edit::Edit& edit, std::span<const std::size_t> pages,
                                             const Appearance& look, std::string_view author);

// The Redact annotations of the document.
std::size_t mark_count(const document::Document& doc);

// The marks of one page in /Annots order: one rectangle per quadrilateral, else the Rect.
std::vector<Mark> marks_on_page(const document::Document& doc, std::size_t page);

// Drops from a recognised-text layer's word list (QuorselOCRWords, JSON) the words whose
// area, mapped by `ctm` (a b c d e f) to the page, overlaps a rectangle, and words that are
// not well formed; a list that does not read goes whole. True when the dictionary changed.
bool filter_ocr_words(obj::Dict& form, const std::array<double, 6>& ctm, std::span<const obj::Rect> rects);

// The numbers of an array object, in order, other entries skipped; empty for anything else.
std::vector<double> num_array(const obj::Object* o);

}  // namespace quorsel_core::redact
