#pragma once
// Barcode fields: a text field whose widget (or field dictionary) carries /PMD naming a
// symbology shows its text as a QR Code, PDF417 or Data Matrix symbol instead of as text.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/syntax/error.h"
#include "core/syntax/obj.h"

namespace quorsel_core::document {
class Document;
}

namespace quorsel_core::forms {
struct Field;
}

namespace quorsel_core::barcode {

// One encoded symbol at its natural size, without a quiet zone.
struct Symbol {
  std::vector<std::vector<bool>> rows;  // top row first; true is a dark module
  double aspect = 1;                    // module height / width: 3 for PDF417, else 1

  friend bool operator==(const Symbol&, const Symbol&) = default;
};

// Encodes the text ("QRCode"/"QR", "PDF417", "DataMatrix"; names compared exactly). An empty
// text encodes one space. `ecc`: QR levels L-H for 0-3 (clamped), PDF417 levels 0-8 (clamped);
// Data Matrix has no levels and ignores it; none keeps the encoder's default.
// Unsupported "barcode symbology {name}" for any other name, Unsupported "barcode: {message}"
// when the encoder refuses the text (too long, for one).
std::expected<Symbol, Error> encode(std::string_view symbology, std::string_view text,
                                    std::optional<std::int64_t> ecc);

// The content of a barcode appearance for a w × h box: a white box, then the dark modules as
// one filled path, scaled to leave at least 2 units each side and centred.
std::string draw(const Symbol& symbol, double w, double h);

}  // namespace quorsel_core::barcode

namespace quorsel_core::forms {

struct BarcodeParams {
  std::string symbology;
  std::optional<std::int64_t> ecc;

  friend bool operator==(const BarcodeParams&, const BarcodeParams&) = default;
};

// The /PMD of the widget, else of the field's own dictionary; nothing when neither is a
// dictionary with a /Symbology name. Whether the symbology is supported is encode's business.
std::optional<BarcodeParams> barcode_of(const document::Document& doc, const Field& field,
                                        const obj::Dict& widget);

}  // namespace quorsel_core::forms
