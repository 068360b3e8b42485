#include "core/forms/barcode.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>

#include "core/document/document.h"
#include "core/forms/appearance_text.h"
#include "core/forms/decode.h"
#include "core/forms/fields.h"
#include "pdf_fixture.h"

namespace quorsel_core::forms {
namespace {

using obj::Array;
using obj::Dict;
using obj::Object;
using obj::ObjRef;

std::string content(const obj::Stream& s) {
  auto data = decode_stream(s);
  EXPECT_TRUE(data);
  return data ? std::string(data->begin(), data->end()) : std::string();
}

Dict pmd(const char* symbology, std::optional<Object> ecc = std::nullopt) {
  Dict d = Dict().with("Symbology", Object::name(symbology));
  if (ecc) d.set("ECC", *ecc);
  return d;
}

TEST(Barcode, DrawRunsOfModulesCentred) {
  struct Case {
    const char* what;
    barcode::Symbol symbol;
    double w, h;
    const char* expected;
  };
  const Case cases[] = {
      {"square modules, height decides", {{{true, true, false, true}, {false, true, true, false}}, 1}, 12, 8,
       "1 g 0 0 12 8 re f 0 g\n2 4 4 2 re\n8 4 2 2 re\n4 2 4 2 re\nf\n"},
      {"rows three modules high", {{{true, false, true}}, 3}, 20, 13,
       "1 g 0 0 20 13 re f 0 g\n5.5 2 3 9 re\n11.5 2 3 9 re\nf\n"},
      {"tiny box: modules at least 0.01", {{{true}}, 1}, 2, 2,
       "1 g 0 0 2 2 re f 0 g\n0.995 0.9949999999999999 0.01 0.01 re\nf\n"},
      {"empty symbol: the white box only", {{}, 1}, 5, 5, "1 g 0 0 5 5 re f 0 g\nf\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(barcode::draw(c.symbol, c.w, c.h), c.expected);
  }
}

TEST(Barcode, QrOf25ModulesIn104BoxHas4UnitModules) {
  // Twenty bytes (lower case keeps them in byte mode) at level L need version 2: 25 × 25.
  const auto sym = barcode::encode("QRCode", "abcdefghijklmnopqrst", 0);
  ASSERT_TRUE(sym) << sym.error().debug();
  ASSERT_EQ(sym->rows.size(), 25u);
  ASSERT_EQ(sym->rows[0].size(), 25u);
  const std::string drawn = barcode::draw(*sym, 104, 104);
  const auto lines = fixture::lines_of(drawn);
  ASSERT_GE(lines.size(), 3u);
  EXPECT_EQ(lines.front(), "1 g 0 0 104 104 re f 0 g");
  // The top-left finder pattern: seven dark modules from the 2-unit border.
  EXPECT_EQ(lines[1], "2 98 28 4 re");
  EXPECT_EQ(lines.back(), "f");
  // Every run is on the 4-unit grid inside the 2-unit border.
  for (std::size_t i = 1; i + 1 < lines.size(); ++i) {
    double x, y, w, h;
    ASSERT_EQ(std::sscanf(lines[i].c_str(), "%lf %lf %lf %lf re", &x, &y, &w, &h), 4) << lines[i];
    EXPECT_EQ(std::fmod(x - 2, 4), 0) << lines[i];
    EXPECT_EQ(std::fmod(y - 2, 4), 0) << lines[i];
    EXPECT_EQ(h, 4);
    EXPECT_GE(x, 2);
    EXPECT_LE(x + w, 102);
    EXPECT_GE(y, 2);
  }
}

TEST(Barcode, EncodeLevelsAndRefusals) {
  const std::string text = "error correction levels";
  auto qr = [&](std::optional<std::int64_t> ecc) { return barcode::encode("QR", text, ecc).value(); };
  // Levels are clamped to L..H; a higher level needs a larger symbol for the same text.
  EXPECT_EQ(qr(-1), qr(0));
  EXPECT_EQ(qr(7), qr(3));
  EXPECT_LT(qr(0).rows.size(), qr(3).rows.size());
  EXPECT_EQ(qr(2), barcode::encode("QRCode", text, 2).value());

  auto pdf417 = [&](std::optional<std::int64_t> ecc) { return barcode::encode("PDF417", text, ecc).value(); };
  EXPECT_EQ(pdf417(9), pdf417(8));
  EXPECT_EQ(pdf417(-3), pdf417(0));
  EXPECT_NE(pdf417(0), pdf417(8));
  EXPECT_EQ(pdf417(2).aspect, 3);
  const auto rows = pdf417(2).rows;
  for (std::size_t i = 1; i < rows.size(); ++i) EXPECT_NE(rows[i], rows[i - 1]) << i;

  // Data Matrix has no levels to choose.
  EXPECT_EQ(barcode::encode("DataMatrix", text, 0).value(), barcode::encode("DataMatrix", text, 8).value());
  EXPECT_EQ(barcode::encode("DataMatrix", text, std::nullopt).value().aspect, 1);

  // An empty text encodes one space.
  EXPECT_EQ(barcode::encode("QR", "", std::nullopt).value(), barcode::encode("QR", " ", std::nullopt).value());

  const auto lower = barcode::encode("qrcode", text, std::nullopt);
  ASSERT_FALSE(lower);
  EXPECT_EQ(lower.error(), Error::unsupported("barcode symbology qrcode"));
  const auto too_long = barcode::encode("QR", std::string(8000, '7') + std::string(4000, 'x'), 3);
  ASSERT_FALSE(too_long);
  EXPECT_EQ(too_long.error().kind(), Error::Kind::Unsupported);
  EXPECT_EQ(too_long.error().text()->rfind("barcode: ", 0), 0u) << *too_long.error().text();
}

TEST(Barcode, ParametersFromWidgetElseFieldDictionary) {
  fixture::PdfFixture f = fixture::page_document(1);
  const ObjRef by_ref = f.add(Object(pmd("PDF417", Object(2.7))));
  const ObjRef parent = f.add(Object(Dict().with("FT", Object::name("Tx")).with("PMD", Object(pmd("DataMatrix")))));
  const ObjRef plain = f.add(Object(Dict().with("FT", Object::name("Tx"))));
  const auto doc = fixture::open_document(f);
  ASSERT_TRUE(doc);
  Field field;
  field.obj_ref = parent;
  struct Case {
    const char* what;
    Dict widget;
    ObjRef field;
    std::optional<BarcodeParams> expected;
  };
  const Case cases[] = {
      {"inline, integer ECC", Dict().with("PMD", Object(pmd("QRCode", Object(std::int64_t{2})))), plain,
       BarcodeParams{"QRCode", 2}},
      {"reference, real ECC truncated", Dict().with("PMD", Object(by_ref)), plain, BarcodeParams{"PDF417", 2}},
      {"from the field dictionary", Dict(), parent, BarcodeParams{"DataMatrix", std::nullopt}},
      {"widget's own wins", Dict().with("PMD", Object(pmd("QR"))), parent, BarcodeParams{"QR", std::nullopt}},
      {"none anywhere", Dict(), plain, std::nullopt},
      {"symbology not a name", Dict().with("PMD", Object(Dict().with("Symbology", Object::string("QR")))), parent,
       std::nullopt},
      {"not a dictionary", Dict().with("PMD", Object(std::int64_t{1})), parent, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    field.obj_ref = c.field;
    EXPECT_EQ(barcode_of(*doc, field, c.widget), c.expected);
  }
}

// A one-page file whose only annotation is a widget showing `ap` over `rect`.
std::vector<std::uint8_t> page_with_widget(const obj::Stream& ap, const obj::Rect& rect) {
  fixture::PdfFixture f = fixture::page_document(1, {0, 0, 300, 300});
  const ObjRef ap_ref = f.add(Object(ap));
  const ObjRef widget = f.add(Object(Dict::typed("Annot")
                                         .with("Subtype", Object::name("Widget"))
                                         .with("FT", Object::name("Tx"))
                                         .with("T", Object::string("code"))
                                         .with("Rect", Object::rect(rect))
                                         .with("F", Object(std::int64_t{4}))
                                         .with("AP", Object(Dict().with("N", Object(ap_ref))))));
  Dict page = *f.objects.at(ObjRef{3, 0}).as_dict();
  page.set("Annots", Object(Array{Object(widget)}));
  f.set(3, Object(std::move(page)));
  return f.bytes();
}

// The page rendered at 150 dpi in grey by pdftoppm and by mutool draw.
std::vector<std::filesystem::path> renders(const fixture::TempFile& pdf) {
  const auto dir = pdf.folder();
  EXPECT_EQ(fixture::run_program({"pdftoppm", "-r", "150", "-gray", "-singlefile", pdf.path().string(),
                                  (dir / "poppler").string()}),
            0);
  EXPECT_EQ(fixture::run_program({"mutool", "draw", "-q", "-r", "150", "-c", "gray", "-o",
                                  (dir / "mupdf.pgm").string(), pdf.path().string()}),
            0);
  return {dir / "poppler.pgm", dir / "mupdf.pgm"};
}

std::string trimmed(std::optional<std::string> s) {
  if (!s) return "<no output>";
  while (!s->empty() && (s->back() == '\n' || s->back() == '\r')) s->pop_back();
  return *s;
}

TEST(Barcode, RenderedSymbolsDecodeBackToTheValue) {
  const std::string value = "Tirven form 17-109 ASCII";
  auto doc = fixture::open_document(fixture::page_document(1));
  ASSERT_TRUE(doc);
  struct Case {
    const char* what;
    Dict pmd;
    obj::Rect rect;
    std::vector<std::string> reader;  // the file name is appended
  };
  const Case cases[] = {
      {"QR level L", pmd("QRCode", Object(std::int64_t{0})), {20, 20, 220, 220}, {"zbarimg", "-q", "--raw"}},
      {"QR level H", pmd("QR", Object(std::int64_t{3})), {20, 20, 220, 220}, {"zbarimg", "-q", "--raw"}},
      {"Data Matrix", pmd("DataMatrix"), {20, 20, 220, 220}, {"dmtxread", "-n"}},
      {"PDF417", pmd("PDF417", Object(std::int64_t{2})), {10, 60, 290, 200}, {TIRVEN_ZXING_READ}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Field field;
    field.kind = FieldKind::Text;
    const Dict widget = Dict().with("PMD", Object(c.pmd));
    const auto ap = text_appearance(*doc, field, widget, {c.rect.x0, c.rect.y0, c.rect.x1, c.rect.y1}, value, 0);
    ASSERT_EQ(content(ap).rfind("1 g 0 0 ", 0), 0u) << "not drawn as a barcode";
    fixture::TempFile pdf;
    pdf.write(page_with_widget(ap, c.rect));
    EXPECT_EQ(fixture::qpdf_check(pdf.read()), 0);
    for (const auto& image : renders(pdf)) {
      SCOPED_TRACE(image.filename().string());
      std::vector<std::string> argv = c.reader;
      argv.push_back(image.string());
      EXPECT_EQ(trimmed(fixture::program_output(argv)), value);
    }
  }
}

TEST(Barcode, LowerCaseSymbologyDrawsTheText) {
  auto doc = fixture::open_document(fixture::page_document(1));
  ASSERT_TRUE(doc);
  Field field;
  field.kind = FieldKind::Text;
  field.da = "/Helv 12 Tf 0 g";
  const obj::Rect rect{20, 200, 220, 230};
  const auto ap = text_appearance(*doc, field, Dict().with("PMD", Object(pmd("qrcode"))),
                                  {rect.x0, rect.y0, rect.x1, rect.y1}, "plain words", 0);
  fixture::TempFile pdf;
  pdf.write(page_with_widget(ap, rect));
  const auto text = fixture::program_output({"pdftotext", pdf.path().string(), "-"});
  ASSERT_TRUE(text);
  EXPECT_NE(text->find("plain words"), std::string::npos) << *text;
}

}  // namespace
}  // namespace quorsel_core::forms
