#include "core/forms/barcode.h"

#include <zint.h>

#include <algorithm>
#include <cmath>
#include <memory>

#include "core/annot/appearance.h"
#include "core/document/document.h"
#include "core/forms/fields.h"

namespace quorsel_core::barcode {

namespace {

struct SymbolDeleter {
  void operator()(zint_symbol* s) const noexcept { ZBarcode_Delete(s); }
};

bool dark(const zint_symbol& s, int row, int col) {
  // zint keeps one bit per module, eight columns to a byte, lowest bit first.
  return ((s.encoded_data[row][col >> 3] >> (col & 7)) & 1) != 0;
}

}  // namespace

std::expected<Symbol, Error> encode(std::string_view symbology, std::string_view text,
                                    std::optional<std::int64_t> ecc) {
  int kind = 0;
  double aspect = 1;
  if (symbology == "QRCode" || symbology == "QR") {
    kind = BARCODE_QRCODE;
  } else if (symbology == "PDF417") {
    kind = BARCODE_PDF417;
    aspect = 3;
  } else if (symbology == "DataMatrix") {
    kind = BARCODE_DATAMATRIX;
  } else {
    std::string msg = "barcode symbology ";
    msg += symbology;
    return std::unexpected(Error::unsupported(std::move(msg)));
  }

  std::unique_ptr<zint_symbol, SymbolDeleter> sym(ZBarcode_Create());
  if (!sym) return std::unexpected(Error::unsupported("barcode: out of memory"));
  sym->symbology = kind;
  sym->input_mode = DATA_MODE;  // the UTF-8 bytes as given
  sym->whitespace_width = 0;
  sym->whitespace_height = 0;
  sym->border_width = 0;
  if (ecc) {
    if (kind == BARCODE_QRCODE) {
      sym->option_1 = static_cast<int>(std::clamp<std::int64_t>(*ecc, 0, 3)) + 1;
    } else if (kind == BARCODE_PDF417) {
      sym->option_1 = static_cast<int>(std::clamp<std::int64_t>(*ecc, 0, 8));
    }
    // Data Matrix (ECC 200) has no selectable level.
  }

  const std::string_view data = text.empty() ? std::string_view(" ") : text;
  const int rc = ZBarcode_Encode(sym.get(), reinterpret_cast<const unsigned char*>(data.data()),
                                 static_cast<int>(std::min<std::size_t>(data.size(), 1u << 20)));
  if (rc >= ZINT_ERROR || data.size() > (1u << 20)) {
    std::string msg = "barcode: ";
    msg += rc >= ZINT_ERROR ? sym->errtxt : "input too long";
    return std::unexpected(Error::unsupported(std::move(msg)));
  }

  Symbol out;
  out.aspect = aspect;
  const int rows = std::clamp(sym->rows, 0, 200);
  const int cols = std::clamp(sym->width, 0, 144 * 8);
  out.rows.reserve(static_cast<std::size_t>(rows));
  for (int r = 0; r < rows; ++r) {
    std::vector<bool> row(static_cast<std::size_t>(cols));
    for (int c = 0; c < cols; ++c) row[static_cast<std::size_t>(c)] = dark(*sym, r, c);
    // PDF417 encoders may repeat each row to give it height; one row per run is kept.
    if (kind == BARCODE_PDF417 && !out.rows.empty() && out.rows.back() == row) continue;
    out.rows.push_back(std::move(row));
  }
  return out;
}

std::string draw(const Symbol& symbol, double w, double h) {
  using appearance::fmt;
  std::string out = "1 g 0 0 ";
  out += fmt(w) + " " + fmt(h) + " re f 0 g\n";
  const double cols = static_cast<double>(std::max<std::size_t>(symbol.rows.empty() ? 0 : symbol.rows[0].size(), 1));
  const double n = static_cast<double>(std::max<std::size_t>(symbol.rows.size(), 1));
  const double a = symbol.aspect;
  const double m = std::max(std::min((w - 4) / cols, (h - 4) / (a * n)), 0.01);
  const double rh = a * m;
  const double x0 = (w - cols * m) / 2;
  const double top = rh * n + (h - rh * n) / 2;
  for (std::size_t i = 0; i < symbol.rows.size(); ++i) {
    const std::vector<bool>& row = symbol.rows[i];
    const double y = top - rh * static_cast<double>(i + 1);
    for (std::size_t q = 0; q < row.size();) {
      if (!row[q]) {
        ++q;
        continue;
      }
      std::size_t r = q;
      while (r < row.size() && row[r]) ++r;
      out += fmt(x0 + m * static_cast<double>(q));
      out += ' ';
      out += fmt(y);
      out += ' ';
      out += fmt(m * static_cast<double>(r - q));
      out += ' ';
      out += fmt(rh);
      out += " re\n";
      q = r;
    }
  }
  out += "f\n";
  return out;
}

}  // namespace quorsel_core::barcode

namespace quorsel_core::forms {

namespace {

std::optional<BarcodeParams> params_in(const document::Document& doc, const obj::Object& pmd) {
  std::optional<obj::Object> fetched;
  const obj::Object* o = &pmd;
  if (const obj::ObjRef* r = pmd.as_ref()) {
    fetched = doc.owned(*r);
    if (!fetched) return std::nullopt;
    o = &*fetched;
  }
  const obj::Dict* d = o->as_dict();
  if (!d) {
    if (const obj::Stream* s = o->as_stream()) d = &s->dict;
  }
  if (!d) return std::nullopt;
  const auto name = d->get_name("Symbology");
  if (!name) return std::nullopt;
  BarcodeParams out{std::string(*name), std::nullopt};
  if (const obj::Object* e = d->get("ECC")) {
    if (const std::int64_t* i = e->as_int()) {
      out.ecc = *i;
    } else if (const double* v = e->as_real(); v && std::isfinite(*v) && std::fabs(*v) < 1e15) {
      out.ecc = static_cast<std::int64_t>(std::trunc(*v));
    }
  }
  return out;
}

}  // namespace

std::optional<BarcodeParams> barcode_of(const document::Document& doc, const Field& field,
                                        const obj::Dict& widget) {
  if (const obj::Object* pmd = widget.get("PMD")) return params_in(doc, *pmd);
  const auto own = doc.dict_entries(field.obj_ref, {"PMD"});
  if (!own) return std::nullopt;
  const obj::Object* pmd = own->get("PMD");
  if (!pmd) return std::nullopt;
  return params_in(doc, *pmd);
}

}  // namespace quorsel_core::forms
