#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <expected>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "core/annot/annot_edit.h"
#include "core/annot/appearance.h"
#include "core/document/document.h"
#include "core/syntax/obj.h"
#include "core/text/metrics.h"
#include "core/write/edit.h"
#include "pdf_fixture.h"

namespace {

namespace appearance = quorsel_core::appearance;
namespace document = quorsel_core::document;
namespace edit = quorsel_core::edit;
namespace fixture = quorsel_core::testing;
namespace metrics = quorsel_core::metrics;
namespace obj = quorsel_core::obj;
using appearance::Builder;
using fixture::numbers_of;
using obj::Array;
using obj::Dict;
using obj::Object;
using quorsel_core::Error;

using quorsel_core::testing::lines_of;

std::vector<std::string> tail(const std::vector<std::string>& v, std::size_t from) {
  return from >= v.size() ? std::vector<std::string>{}
                          : std::vector<std::string>(v.begin() + static_cast<long>(from), v.end());
}

// The ellipse line the shape writer gives for a box, without its line feed.
std::string ellipse_line(double x0, double y0, double x1, double y1) {
  Builder b;
  appearance::ellipse(b, x0, y0, x1, y1);
  return lines_of(b.content).at(0);
}

// A 40 × 20 rectangle at (10, 20): the icon square is 20 points, (fx, fy) → (10 + 20fx, 20 + 20fy).
constexpr obj::Rect kWide{10, 20, 50, 40};

struct IconCase {
  std::string name;
  std::vector<std::string> picture;  // the lines after the state lines
};

std::vector<std::string> sheet() {
  return {"12 21 m 12 39 l 28 39 l 28 26 l 23 21 l h B", "23 21 m 23 26 l 28 26 l S",
          "15 35 m 25 35 l 15 32 m 25 32 l 15 29 m 21 29 l S"};
}

std::vector<std::string> paragraph() {
  return {"11 21 18 18 re B", "0.25 0.25 0.25 rg", "BT /HeBo 15 Tf 15.4 24.4 Td (\\266) Tj ET"};
}

TEST(NoteIcon, DrawsEachPictureInTheLowerLeftSquare) {
  const std::vector<IconCase> cases = {
      {"Comment",
       {"11 26 m 11 39 l 29 39 l 29 26 l 19 26 l 14 21 l 15 26 l h B",
        "13.6 35.6 m 26.4 35.6 l 13.6 32.4 m 26.4 32.4 l 13.6 29.200000000000003 m 22 29.200000000000003 l S"}},
      {"Key",
       {ellipse_line(11, 29, 20, 38), "B",
        "18.4 31 m 28.400000000000002 22.4 l 26 20.4 l 24.4 22.4 l 26 24 l 23.200000000000003 25.4 l S"}},
      {"Help",
       {ellipse_line(11, 21, 29, 39), "B", "0.25 0.25 0.25 rg",
        "BT /HeBo 14 Tf 16 24.8 Td (?) Tj ET"}},
      {"Insert", {"11 22 m 20 39 l 29 22 l h B"}},
      {"Paragraph", paragraph()},
      {"NewParagraph", paragraph()},
      {"Note", sheet()},
      // Names without a picture of their own, and names in the wrong case, get the sheet.
      {"Check", sheet()},
      {"Circle", sheet()},
      {"Star", sheet()},
      {"Cross", sheet()},
      {"comment", sheet()},
      {"", sheet()},
  };
  for (const IconCase& c : cases) {
    Builder b;
    appearance::note_icon(b, c.name, kWide, {1, 0.82, 0});
    const auto lines = lines_of(b.content);
    ASSERT_GE(lines.size(), 2u) << c.name;
    EXPECT_EQ(lines[0], "1 0.82 0 rg") << c.name;
    EXPECT_EQ(lines[1], "0.25 0.25 0.25 RG 0.8 w 1 j") << c.name;
    EXPECT_EQ(tail(lines, 2), c.picture) << c.name;
  }
}

TEST(NoteIcon, GlyphPicturesUseBoldHelvetica) {
  Builder b;
  appearance::note_icon(b, "Help", kWide, {1, 0.82, 0});
  const Object* font = b.fonts.get("HeBo");
  ASSERT_NE(font, nullptr);
  ASSERT_NE(font->as_dict(), nullptr);
  EXPECT_EQ(font->as_dict()->get_name("BaseFont"), "Helvetica-Bold");

  Builder plain;
  appearance::note_icon(plain, "Note", kWide, {1, 0.82, 0});
  EXPECT_TRUE(plain.fonts.empty());
}

TEST(AttachmentIcon, DrawsEachPictureInTheLowerLeftSquare) {
  const std::vector<IconCase> cases = {
      {"Graph",
       {"12 39 m 12 22 l 29 22 l S", "14 22 3 8 re f", "19 22 3 14 re f", "24 22 3 11 re f"}},
      {"Paperclip",
       {"17 26 m 17 36 l 17 39 23 39 23 36 c 23 24 l 23 21 15 21 15 24 c 15 34 l S"}},
      {"Tag", {"11 31 m 19 39 l 29 39 l 29 29 l 21 21 l h S", ellipse_line(24, 34, 26.4, 36.4), "f"}},
      {"PushPin", {ellipse_line(19, 30, 29, 39), "f", "21 32 m 11.6 21.6 l S"}},
      {"paperclip", {ellipse_line(19, 30, 29, 39), "f", "21 32 m 11.6 21.6 l S"}},
  };
  for (const IconCase& c : cases) {
    Builder b;
    appearance::attachment_icon(b, c.name, kWide, {0.3, 0.3, 0.8});
    const auto lines = lines_of(b.content);
    ASSERT_GE(lines.size(), 3u) << c.name;
    EXPECT_EQ(lines[0], "0.3 0.3 0.8 rg") << c.name;
    EXPECT_EQ(lines[1], "0.3 0.3 0.8 RG") << c.name;
    EXPECT_EQ(lines[2], "1 w 1 J 1 j") << c.name;
    EXPECT_EQ(tail(lines, 3), c.picture) << c.name;
  }
}

// Replaces every number in a line by "#", so that two drawings can be compared by shape.
std::string skeleton(const std::string& line) {
  std::istringstream in(line);
  std::string out;
  for (std::string tok; in >> tok;) {
    char* end = nullptr;
    std::strtod(tok.c_str(), &end);
    out += (end && *end == '\0' && !tok.empty()) ? "#" : tok;
    out += ' ';
  }
  return out;
}

bool is_geometry(const std::string& line) {
  return line.find(" m ") != std::string::npos || line.find(" re ") != std::string::npos ||
         line.find(" Td ") != std::string::npos;
}

TEST(Icons, ZeroHeightRectangleCollapsesEveryPointOntoTheCorner) {
  const obj::Rect flat{5, 7, 30, 7};
  using Draw = void (*)(Builder&, std::string_view, const obj::Rect&, const std::vector<double>&);
  const std::vector<std::pair<Draw, std::vector<std::string>>> kinds = {
      {appearance::note_icon, {"Comment", "Key", "Help", "Insert", "Paragraph", "Note"}},
      {appearance::attachment_icon, {"Graph", "Paperclip", "Tag", "PushPin"}},
  };
  for (const auto& [draw, names] : kinds) {
    for (const std::string& name : names) {
      Builder zero, normal;
      draw(zero, name, flat, {0.5});
      draw(normal, name, kWide, {0.5});
      const auto z = lines_of(zero.content), n = lines_of(normal.content);
      ASSERT_EQ(z.size(), n.size()) << name;
      for (std::size_t i = 0; i < z.size(); ++i) {
        EXPECT_EQ(skeleton(z[i]), skeleton(n[i])) << name << " line " << i;
        if (!is_geometry(z[i])) continue;
        for (double v : numbers_of(z[i])) {
          EXPECT_TRUE(v == 5 || v == 7 || v == 0) << name << ": " << z[i];
        }
      }
    }
  }
}

// ---- the drawing steps: defaults for colour and name, and the opacity state first

Dict bare_annot(std::string_view subtype) {
  return Dict::typed("Annot").with("Subtype", Object::name(subtype));
}

TEST(DrawNote, DefaultsToAYellowSheet) {
  Builder b;
  EXPECT_TRUE(appearance::draw_note(b, bare_annot("Text"), kWide));
  const auto lines = lines_of(b.content);
  ASSERT_GE(lines.size(), 2u);
  EXPECT_EQ(lines[0], "1 0.82 0 rg");
  EXPECT_EQ(tail(lines, 2), sheet());
  EXPECT_TRUE(b.ext_gstates.empty());
}

TEST(DrawNote, NameGivenAsAStringIsIgnored) {
  Builder b;
  appearance::draw_note(b, bare_annot("Text").with("Name", Object::string("Comment")), kWide);
  EXPECT_EQ(tail(lines_of(b.content), 2), sheet());
}

TEST(DrawNote, OpacityStateComesFirstAndColourFromC) {
  Builder b;
  appearance::draw_note(b,
                        bare_annot("Text")
                            .with("CA", Object(0.5))
                            .with("C", Object(Array{Object(0), Object(0), Object(1)}))
                            .with("Name", Object::name("Insert")),
                        kWide);
  const auto lines = lines_of(b.content);
  ASSERT_GE(lines.size(), 3u);
  EXPECT_EQ(lines[0], "/GS0 gs");
  EXPECT_EQ(lines[1], "0 0 1 rg");
  EXPECT_EQ(lines.back(), "11 22 m 20 39 l 29 22 l h B");
  EXPECT_TRUE(b.ext_gstates.contains("GS0"));
}

TEST(DrawAttachment, DefaultsToABluePushPinAndIgnoresAStringName) {
  for (const Dict& d : {bare_annot("FileAttachment"),
                        bare_annot("FileAttachment").with("Name", Object::string("Graph")),
                        bare_annot("FileAttachment").with("C", Object(Array{}))}) {
    Builder b;
    EXPECT_TRUE(appearance::draw_attachment(b, d, kWide));
    const auto lines = lines_of(b.content);
    ASSERT_EQ(lines.size(), 6u);
    EXPECT_EQ(lines[0], "0.3 0.3 0.8 rg");
    EXPECT_EQ(lines[1], "0.3 0.3 0.8 RG");
    EXPECT_EQ(lines[5], "21 32 m 11.6 21.6 l S");
  }
}

// ---- standard stamp faces

TEST(StampLabel, StandardNamesAndTheSpellingRule) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"Approved", "APPROVED"},
      {"AsIs", "AS IS"},
      {"SignHere", "SIGN HERE"},
      {"Initial", "INITIAL HERE"},
      {"InformationOnly", "INFORMATION ONLY"},
      {"NotForPublicRelease", "NOT FOR PUBLIC RELEASE"},
      {"TopSecret", "TOP SECRET"},
      {"PreliminaryResults", "PRELIMINARY RESULTS"},
      {"MyCustomStamp", "MY CUSTOM STAMP"},
      {"#lib", "LIB"},
      {"##Paid", "PAID"},
      {"ABC", "A B C"},
      {"approved", "APPROVED"},
      {"a#B", "A# B"},
      {"\u00E9t\u00E9\u00D6l", "\u00C9T\u00C9 \u00D6L"},
      {"\u03B1\u0392", "\u0391 \u0392"},
      {"###", ""},
      {"", ""},
  };
  for (const auto& [name, label] : cases) EXPECT_EQ(appearance::stamp_label(name), label) << name;
}

TEST(StampColor, RedGreenAndBlueGroups) {
  using C = std::array<double, 3>;
  const C red{0.8, 0.1, 0.1}, green{0.13, 0.55, 0.13}, blue{0.12, 0.25, 0.65};
  for (const char* n : {"Void", "Expired", "Rejected", "TopSecret", "NotApproved", "Confidential",
                        "NotForPublicRelease"}) {
    EXPECT_EQ(appearance::stamp_color(n), red) << n;
  }
  for (const char* n : {"Final", "Approved", "Accepted", "Reviewed", "Received", "Completed",
                        "ForPublicRelease"}) {
    EXPECT_EQ(appearance::stamp_color(n), green) << n;
  }
  for (const char* n : {"Draft", "SignHere", "Witness", "MyStamp", "approved", ""}) {
    EXPECT_EQ(appearance::stamp_color(n), blue) << n;
  }
}

Dict stamp(std::string_view name) {
  return bare_annot("Stamp").with("Name", Object::name(name));
}

TEST(DrawStamp, FrameAndCentredLabel) {
  Builder b;
  EXPECT_TRUE(appearance::draw_stamp(b, stamp("Approved"), {0, 0, 100, 30}));
  // APPROVED at 15 points in Helvetica-Bold is 84.18 wide, below 86: not shrunk.
  const std::vector<std::string> expected = {
      "0.13 0.55 0.13 RG",
      "1.7999999999999998 w",
      "7.199999999999999 1.7999999999999998 m 92.8 1.7999999999999998 l 95.78233765 1.7999999999999998 98.2 "
      "4.2176623499999994 98.2 7.199999999999999 c 98.2 22.8 l 98.2 25.782337650000002 95.78233765 28.2 92.8 28.2 c "
      "7.199999999999999 28.2 l 4.2176623499999994 28.2 1.7999999999999998 25.782337650000002 1.7999999999999998 22.8 "
      "c 1.7999999999999998 7.199999999999999 l 1.7999999999999998 4.2176623499999994 4.2176623499999994 "
      "1.7999999999999998 7.199999999999999 1.7999999999999998 c h",
      "S",
      "0.13 0.55 0.13 rg",
      "BT /HeBo 15 Tf 7.909999999999997 9.600000000000001 Td (APPROVED) Tj ET",
  };
  EXPECT_EQ(lines_of(b.content), expected);
  const Object* font = b.fonts.get("HeBo");
  ASSERT_NE(font, nullptr);
  EXPECT_EQ(font->as_dict()->get_name("BaseFont"), "Helvetica-Bold");
}

TEST(DrawStamp, BorderWidthFollowsTheHeightWithinOneToFour) {
  const std::vector<std::pair<double, std::string>> cases = {
      {20, "1.2 w"}, {100, "4 w"}, {10, "1 w"}, {50, "3 w"}};
  for (const auto& [h, width] : cases) {
    Builder b;
    appearance::draw_stamp(b, stamp("Draft"), {0, 0, 300, h});
    const auto lines = lines_of(b.content);
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(lines[1], width) << h;
  }
}

TEST(DrawStamp, LongLabelShrinksToEightySixPercentOfTheWidth) {
  Builder b;
  appearance::draw_stamp(b, stamp("NotForPublicRelease"), {0, 0, 100, 30});
  const auto lines = lines_of(b.content);
  ASSERT_EQ(lines.size(), 6u);
  const std::string& text = lines[5];
  ASSERT_NE(text.find("(NOT FOR PUBLIC RELEASE) Tj"), std::string::npos) << text;
  const auto n = numbers_of(text);  // size, x, y
  ASSERT_EQ(n.size(), 3u) << text;
  const double f = n[0];
  EXPECT_LT(f, 15);
  EXPECT_NEAR(metrics::StdFont(metrics::StdFont::HelveticaBold)
                  .text_width("NOT FOR PUBLIC RELEASE", f),
              86, 1e-4);
  EXPECT_NEAR(n[1], 7, 1e-6);  // (100 − 86) / 2
  EXPECT_NEAR(n[2], (30 - 0.72 * f) / 2, 1e-6);
}

TEST(DrawStamp, GreyColourOverridesTheTableColour) {
  Builder b;
  appearance::draw_stamp(b, stamp("Void").with("C", Object(Array{Object(0.5)})), {0, 0, 100, 30});
  const auto lines = lines_of(b.content);
  ASSERT_EQ(lines.size(), 6u);
  EXPECT_EQ(lines[0], "0.5 G");
  EXPECT_EQ(lines[4], "0.5 g");
  EXPECT_EQ(b.content.find("0.8 0.1 0.1"), std::string::npos);
}

TEST(DrawStamp, MissingOrStringNameIsADraft) {
  for (const Dict& d :
       {bare_annot("Stamp"), bare_annot("Stamp").with("Name", Object::string("Void"))}) {
    Builder b;
    appearance::draw_stamp(b, Dict(d).with("CA", Object(0.25)), {0, 0, 100, 30});
    const auto lines = lines_of(b.content);
    ASSERT_EQ(lines.size(), 7u);
    EXPECT_EQ(lines[0], "/GS0 gs");
    EXPECT_EQ(lines[1], "0.12 0.25 0.65 RG");
    EXPECT_NE(lines[6].find("(DRAFT) Tj"), std::string::npos) << lines[6];
  }
}

TEST(DrawStamp, CustomNameShowsItsSpelledOutLabelInBlue) {
  Builder b;
  appearance::draw_stamp(b, stamp("PaidInFull"), {0, 0, 200, 40});
  const auto lines = lines_of(b.content);
  ASSERT_EQ(lines.size(), 6u);
  EXPECT_EQ(lines[0], "0.12 0.25 0.65 RG");
  EXPECT_NE(lines[5].find("(PAID IN FULL) Tj"), std::string::npos) << lines[5];
}

// ---- end to end: icons and stamps added to a file stay valid and show their labels

TEST(DrawStamp, AddedIconsAndStampsGiveAValidFileWithReadableLabels) {
  for (const char* tool : {"qpdf", "pdftotext"}) {
    if (!fixture::have_program(tool)) GTEST_SKIP() << tool << " is not installed";
  }
  auto doc = document::Document::from_bytes(fixture::page_document(1).bytes());
  ASSERT_TRUE(doc);
  auto bytes = edit::apply(*doc, [](edit::Edit& e) -> std::expected<void, Error> {
    const std::vector<Dict> annots = {
        bare_annot("Text")
            .with("Name", Object::name("Help"))
            .with("Rect", Object::rect({50, 700, 70, 720})),
        bare_annot("Text")
            .with("Name", Object::name("Paragraph"))
            .with("Rect", Object::rect({80, 700, 100, 720})),
        bare_annot("Text").with("Rect", Object::rect({110, 700, 150, 700})),
        bare_annot("FileAttachment")
            .with("Name", Object::name("Paperclip"))
            .with("Rect", Object::rect({160, 700, 180, 720})),
        stamp("NotForPublicRelease").with("Rect", Object::rect({50, 400, 350, 460})),
        bare_annot("Stamp").with("Rect", Object::rect({50, 300, 250, 350})),
    };
    for (const Dict& d : annots) {
      if (auto r = edit::add_annotation(e, 0, d); !r) return std::unexpected(r.error());
    }
    return {};
  });
  ASSERT_TRUE(bytes) << bytes.error().debug();
  EXPECT_EQ(fixture::qpdf_check(*bytes), 0);

  const auto flat = fixture::qpdf_transform(*bytes, {"--flatten-annotations=all"});
  ASSERT_FALSE(flat.empty());
  EXPECT_EQ(fixture::qpdf_check(flat), 0);
  fixture::TempFile pdf("flat.pdf");
  pdf.write(flat);
  const auto out = pdf.folder() / "text.txt";
  ASSERT_EQ(fixture::run_program({"pdftotext", "-enc", "UTF-8", pdf.path().string(), out.string()}), 0);
  std::ifstream in(out);
  std::ostringstream text;
  text << in.rdbuf();
  EXPECT_NE(text.str().find("NOT FOR PUBLIC RELEASE"), std::string::npos) << text.str();
  EXPECT_NE(text.str().find("DRAFT"), std::string::npos) << text.str();
  EXPECT_NE(text.str().find("\u00B6"), std::string::npos) << text.str();
}

}  // namespace
