#pragma once
// One-page documents for the content editing tests: content streams, fonts, XObjects and
// colour spaces given as text and dictionaries, the rest filled in.

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "core/syntax/obj.h"
#include "pdf_fixture.h"

namespace quorsel_core::testing {

struct ContentPage {
  std::vector<std::string> streams;                  // each its own /Contents entry
  std::map<std::string, obj::Dict> fonts;            // direct font dictionaries
  std::map<std::string, obj::Object> xobjects;       // entries as given (refs to extra objects)
  std::map<std::string, obj::Object> colour_spaces;  // /ColorSpace entries
  std::map<std::uint32_t, obj::Object> extra;        // further objects, numbered from 100
  obj::Rect media{0, 0, 612, 792};
  int rotate = 0;
  // When set, /Contents is written as this object instead of the streams' references.
  std::optional<obj::Object> contents_override;

  PdfFixture fixture() const;
};

// /Type1 font, not embedded; WinAnsiEncoding unless `encoding` is empty.
obj::Dict standard_font(const std::string& base, const std::string& encoding = "WinAnsiEncoding");

// An image XObject stream of 1 × 1 grey pixel.
obj::Object tiny_image();
// A form XObject stream with this content and its own font resources.
obj::Object form(const std::string& content, const std::map<std::string, obj::Dict>& fonts,
                 obj::Rect bbox = {0, 0, 612, 792});

}  // namespace quorsel_core::testing
