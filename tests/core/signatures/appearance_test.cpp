// The picture of a visible signature: its lines, its layout as exact content text, the
// parts left out when they do not fit, and non-WinAnsi names drawn with an embedded font.

#include "core/signatures/appearance.h"

#include <gtest/gtest.h>

#include <cmath>
#include <sstream>
#include <string>
#include <vector>

#include "core/forms/decode.h"
#include "core/signatures/prepare.h"
#include "core/text/metrics.h"
#include "font_refusal.h"
#include "pdf_fixture.h"

namespace quorsel_core::signatures::appearance_test {

std::string content_of(const obj::Stream& s) {
  const auto data = forms::decode_stream(s);
  return data ? std::string(data->begin(), data->end()) : std::string("<undecodable>");
}

// The operand before each occurrence of `op` (for cm the first of its six, for w and Tf the
// one just before).
std::vector<double> operands_of(const std::string& content, const std::string& op, int back) {
  std::vector<std::string> words;
  std::istringstream in(content);
  for (std::string w; in >> w;) words.push_back(w);
  std::vector<double> out;
  for (std::size_t i = 0; i < words.size(); ++i) {
    if (words[i] == op && i >= static_cast<std::size_t>(back)) out.push_back(std::stod(words[i - static_cast<std::size_t>(back)]));
  }
  return out;
}

TEST(SignatureLines, EachLineUnderItsSwitch) {
  AppearanceOptions o;
  const std::optional<std::string> reason = "Approved", location = "Lisbon";
  EXPECT_EQ(o.lines("Al", "D:20240501134510+02'00'", reason, location),
            (std::vector<std::string>{"Digitally signed by Al", "Date: 2024.05.01 13:45:10 +02:00", "Reason: Approved",
                                      "Location: Lisbon"}));
  o.dn = "CN=Al,O=Org";
  o.labels = false;
  o.show_reason = false;
  EXPECT_EQ(o.lines("Al", "not a date", reason, std::nullopt),
            (std::vector<std::string>{"Al", "CN=Al,O=Org", "not a date"}));
  AppearanceOptions name_only;
  name_only.labels = false;
  name_only.show_date = name_only.show_reason = name_only.show_location = false;
  EXPECT_EQ(name_only.lines("Al", "", std::nullopt, std::nullopt), (std::vector<std::string>{"Al"}));
  AppearanceOptions labelled;
  EXPECT_EQ(labelled.lines("Al", "garbage", std::nullopt, std::nullopt)[1], "Date: garbage");
  EXPECT_EQ(labelled.lines("Al", "D:20241231235959-05'30'", std::nullopt, std::nullopt)[1],
            "Date: 2024.12.31 23:59:59 -05:30");
}

TEST(SignatureLayout, A200By50BoxWithTheNameIsThisContent) {
  const obj::Stream s = signature_appearance({10, 20, 210, 70}, "Al", {"Digitally signed by Al", "Date: garbage"},
                                             SigGraphic{SigGraphic::Name{}});
  // L = 90; the bold name at min(0.4 h, 28) = 20 fits 86 units; two lines at min(50 / 2.4, 10).
  EXPECT_EQ(content_of(s),
            "BT /HeBo 20 Tf 0 g 2 18 Td (Al) Tj ET\n"
            "BT /Helv 10 Tf 0 g 92 39 Td (Digitally signed by Al) Tj ET\n"
            "BT /Helv 10 Tf 0 g 92 27 Td (Date: garbage) Tj ET\n");
  EXPECT_EQ(s.dict.get_name("Type"), "XObject");
  EXPECT_EQ(s.dict.get_name("Subtype"), "Form");
  EXPECT_EQ(*s.dict.get("BBox"), obj::Object::reals(std::array<double, 4>{0, 0, 200, 50}));
  const obj::Dict* fonts = s.dict.get("Resources")->as_dict()->get("Font")->as_dict();
  ASSERT_NE(fonts, nullptr);
  EXPECT_EQ(fonts->get("Helv")->as_dict()->get_name("BaseFont"), "Helvetica");
  EXPECT_EQ(fonts->get("HeBo")->as_dict()->get_name("BaseFont"), "Helvetica-Bold");
  EXPECT_EQ(fonts->get("HeBo")->as_dict()->get_name("Encoding"), "WinAnsiEncoding");

  // A longer name shrinks to fill exactly the 86 units.
  const std::string longer = "Maximilian Mustermann";
  const obj::Stream t = signature_appearance({0, 0, 200, 50}, longer, {}, SigGraphic{SigGraphic::Name{}});
  const auto sizes = operands_of(content_of(t), "Tf", 1);
  ASSERT_EQ(sizes.size(), 1u);
  EXPECT_LT(sizes[0], 20);
  EXPECT_NEAR(metrics::StdFont(metrics::StdFont::HelveticaBold).text_width(longer, sizes[0]), 86, 1e-3);
}

TEST(SignatureLayout, ImagesDrawingsAndNoGraphic) {
  SigGraphic pixel{SigGraphic::Image{{255, 0, 0}, 1, 1}};
  const obj::Stream img = signature_appearance({0, 0, 100, 40}, "Al", {}, pixel);
  EXPECT_EQ(content_of(img), "q 36 0 0 36 4.5 2 cm /Im0 Do Q\n");
  const obj::Object* im0 = img.dict.get("Resources")->as_dict()->get("XObject")->as_dict()->get("Im0");
  ASSERT_NE(im0, nullptr);
  EXPECT_EQ(im0->as_stream()->dict.get_name("ColorSpace"), "DeviceRGB");

  // A drawing area below 1 counts as 1; the line width stays within 0.6 and 2.5.
  SigGraphic dot{SigGraphic::Drawn{{{{0.5, 0.5}}, {}}, 0.5, 0.5}};
  const std::string big = content_of(signature_appearance({0, 0, 1000, 400}, "", {}, dot));
  EXPECT_EQ(big.substr(0, big.find('\n')), "0 G 2.5 w 1 J 1 j");
  EXPECT_NE(big.find(" m S\nS\n"), std::string::npos) << big;  // the empty stroke too
  const std::string small = content_of(signature_appearance({0, 0, 10, 10}, "", {},
                                                            SigGraphic{SigGraphic::Drawn{{{{0, 0}, {100, 100}}}, 100, 100}}));
  EXPECT_EQ(small.substr(0, small.find('\n')), "0 G 0.6 w 1 J 1 j") << small;

  const obj::Stream none = signature_appearance({0, 0, 100, 40}, "Al", {"x"}, SigGraphic{SigGraphic::None{}});
  EXPECT_EQ(content_of(none), "BT /Helv 10 Tf 0 g 2 29 Td (x) Tj ET\n");
  const obj::Stream empty = signature_appearance({0, 0, 100, 40}, "Al", {}, SigGraphic{SigGraphic::None{}});
  EXPECT_EQ(content_of(empty), "");
  EXPECT_NE(empty.dict.get("Resources")->as_dict()->get("Font")->as_dict()->get("HeBo"), nullptr);
}

// Parts that would need a zero, negative or non-finite scale are left out, never written as
// mirrored or NaN operators.
TEST(SignatureLayout, PartsThatDoNotFitAreLeftOut) {
  const std::vector<SigGraphic> graphics{
      SigGraphic{SigGraphic::Name{}}, SigGraphic{SigGraphic::None{}},
      SigGraphic{SigGraphic::Image{{1, 2, 3}, 1, 1}}, SigGraphic{SigGraphic::Drawn{{{{0, 0}, {1, 1}}}, 1, 1}}};
  for (std::size_t g = 0; g < graphics.size(); ++g) {
    const std::string tiny = content_of(signature_appearance({0, 0, 3, 3}, "Al", {"Digitally signed by Al"}, graphics[g]));
    EXPECT_EQ(tiny, "") << "graphic " << g;
    // Taller than wide: the graphic column is too narrow, the lines are not.
    const std::string narrow = content_of(signature_appearance({0, 0, 8, 300}, "Al", {"Al"}, graphics[g]));
    for (const double v : operands_of(narrow, "Tf", 1)) EXPECT_TRUE(std::isfinite(v) && v > 0) << narrow;
    for (const double v : operands_of(narrow, "cm", 6)) EXPECT_TRUE(std::isfinite(v) && v > 0) << narrow;
    for (const double v : operands_of(narrow, "w", 1)) EXPECT_TRUE(std::isfinite(v) && v > 0) << narrow;
    EXPECT_EQ(narrow.find("HeBo"), std::string::npos) << narrow;
    EXPECT_EQ(narrow.find("Do"), std::string::npos) << narrow;
    EXPECT_EQ(narrow.find(" S\n"), std::string::npos) << narrow;
  }
  // Pixel data that is not 3 × width × height bytes, or an image side of 0: no image.
  for (const SigGraphic& bad : {SigGraphic{SigGraphic::Image{{1, 2}, 1, 1}}, SigGraphic{SigGraphic::Image{{}, 0, 5}},
                                SigGraphic{SigGraphic::Image{std::vector<std::uint8_t>(12), 2, 3}}}) {
    const obj::Stream s = signature_appearance({0, 0, 200, 50}, "Al", {}, bad);
    EXPECT_EQ(content_of(s), "");
    EXPECT_EQ(s.dict.get("Resources")->as_dict()->get("XObject"), nullptr);
  }
}

// A Greek name comes out of MuPDF's text extraction exactly: drawn with an embedded subset
// font rather than as question marks.
TEST(SignatureLayout, NamesOutsideWinAnsiUseAnEmbeddedFont) {
  const std::string greek = "Ελένη Παπαδοπούλου";
  const obj::Stream s = signature_appearance({0, 0, 300, 80}, greek, {"Digitally signed by " + greek},
                                             SigGraphic{SigGraphic::Name{}});
  const obj::Dict* fonts = s.dict.get("Resources")->as_dict()->get("Font")->as_dict();
  ASSERT_NE(fonts->get("QSigN"), nullptr);
  ASSERT_NE(fonts->get("QSigT"), nullptr);
  EXPECT_EQ(fonts->get("QSigN")->as_dict()->get_name("Subtype"), "Type0");
  EXPECT_EQ(content_of(s).find('?'), std::string::npos);

  if (!testing::have_program("mutool")) GTEST_SKIP() << "mutool is needed";
  SignRequest request;
  request.name = greek;
  request.rect = obj::Rect{72, 500, 372, 580};
  request.appearance.show_date = false;
  const auto doc = testing::must_open(testing::page_document(1).bytes());
  auto prepared = prepare(doc, request);
  ASSERT_TRUE(prepared) << prepared.error().message();
  testing::TempFile file("greek.pdf");
  file.write(prepared->bytes);
  const auto text = testing::program_output({"mutool", "draw", "-q", "-F", "txt", "-o", "-", file.path().string()});
  ASSERT_TRUE(text);
  EXPECT_NE(text->find(greek + "\n"), std::string::npos) << *text;
  EXPECT_NE(text->find("Digitally signed by " + greek), std::string::npos) << *text;
}

// A visible signature draws a Devanagari name and reason with installed faces, read back
// exactly; one whose name or reason has a character no installed face has is refused before
// anything is written, naming it; an invisible one draws nothing and is not refused.
TEST(SignatureLayout, ScriptsReadBackAndUncoveredCharactersAreRefused) {
  if (!testing::have_program("pdftotext")) GTEST_SKIP() << "pdftotext is needed";
  const std::string name = "\u0905\u092E\u093F\u0924 \u0936\u0930\u094D\u092E\u093E";  // अमित शर्मा
  const std::string reason = "\u0938\u094D\u0935\u0940\u0915\u0943\u0924";              // स्वीकृत
  struct Case {
    const char* what;
    std::string name, reason;
    bool visible;
    std::vector<std::string> read;  // what pdftotext reads on the page
    std::string refused;            // the code point the refusal names, empty when signed
  };
  const std::vector<Case> cases = {
      {"Devanagari name and reason", name, reason, true, {name, "Reason: " + reason}, ""},
      {"a name no face covers", "Al\u0378", "ok", true, {}, "U+0378"},
      {"a reason no face covers", "Al", "\u0897", true, {}, "U+0897"},
      {"an invisible signature draws nothing", "Al\u0378", "ok", false, {}, ""},
  };
  const auto doc = testing::must_open(testing::page_document(1).bytes());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SignRequest request;
    request.name = c.name;
    request.reason = c.reason;
    if (c.visible) request.rect = obj::Rect{72, 500, 472, 580};
    request.appearance.show_date = false;
    auto prepared = prepare(doc, request);
    if (!c.refused.empty()) {
      ASSERT_FALSE(prepared) << "signed with a missing glyph";
      fixture::expect_font_refusal(prepared.error(), c.refused);
      continue;
    }
    ASSERT_TRUE(prepared) << prepared.error().message();
    testing::TempFile file("signed.pdf");
    file.write(prepared->bytes);
    const auto text = testing::program_output({"pdftotext", "-enc", "UTF-8", file.path().string(), "-"});
    ASSERT_TRUE(text);
    for (const std::string& want : c.read) EXPECT_NE(text->find(want), std::string::npos) << want << " in " << *text;
    EXPECT_EQ(text->find('?'), std::string::npos) << *text;
  }
}

}  // namespace quorsel_core::signatures::appearance_test
