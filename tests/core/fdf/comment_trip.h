#pragma once
// The comment exchange round trip: a document with one comment of each kind the exchange
// formats know and a reply, setting every value the writers read, and the view of a
// document's comments that survives a trip through either format.

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "core/annot/annot.h"
#include "core/document/document.h"
#include "core/syntax/lexer.h"
#include "core/syntax/textstr.h"
#include "object_shorthand.h"
#include "pdf_fixture.h"

namespace quorsel_core::testing::comment_trip {

namespace fx = quorsel_core::testing;

inline obj::Object pdf_value(std::string_view text) {
  quorsel_core::lexer::Lexer lex(text);
  auto o = lex.object();
  EXPECT_TRUE(o.has_value()) << text;
  return o ? std::move(*o) : obj::Object();
}

inline std::string hex(std::string_view bytes) {
  static const char* digits = "0123456789ABCDEF";
  std::string out = "<";
  for (unsigned char c : bytes) {
    out += digits[c >> 4];
    out += digits[c & 15];
  }
  return out + ">";
}

// Contents every comment carries: markup, a CR LF line break and Greek.
inline const std::string kContents = "a < b & c\r\nΚαλημέρα";

// One comment of each kind the writers know, and a reply, on two pages, setting every value
// the writers read. The attachment is a PDF stored uncompressed, whose own "1 0 obj" lines sit
// inside the FDF's stream.
struct Source {
  fx::PdfFixture fixture = fx::page_document(2);
  std::vector<std::uint8_t> attached = fx::page_document(1).bytes();

  Source() {
    const std::string common = " /T (Reviewer) /Subj (Check) /M (D:20240307140509+01'00') "
                               "/CreationDate (D:20240306090000Z) /Contents " +
                               hex(quorsel_core::textstr::encode(kContents)) + " /CA 0.75 /BS << /W 2.5 >> ";
    const char* colours[] = {"/C [0.2 0.4 0.6]", "/C [0.1 0.2 0.3 0.4]", "/C [0.3]"};
    struct Kind {
      const char* subtype;
      std::string extra;
    };
    const Kind kinds[] = {
        {"Text", "/Name /Comment /F 28 /Popup 50 0 R"},
        {"FreeText", "/DA (/Helv 12 Tf 0 g) /IT /FreeTextCallout /IC [1 1 0]"},
        {"Line", "/L [10.25 20.5 110.125 220.3333] /LE [/OpenArrow /Circle] /IT /LineArrow /IC [0 0 1]"},
        {"Square", "/IC [0.5 0.25 0.125]"},
        {"Circle", "/IC [0 0 0 1]"},
        {"Polygon", "/Vertices [10 10 50.5 10 30 40.123456] /IC [0.9]"},
        {"PolyLine", "/Vertices [1 2 3 4 5 6]"},
        {"Highlight", "/QuadPoints [10 50 60 50 10 40 60 40]"},
        {"Underline", "/QuadPoints [10 50 60 50 10 40 60 40 10 30 60 30 10 20 60 20]"},
        {"Squiggly", "/QuadPoints [1 2 3 4 5 6 7 8]"},
        {"StrikeOut", "/QuadPoints [1.5 2.5 3.5 4.5 5.5 6.5 7.5 8.5]"},
        {"Stamp", "/Name /Approved"},
        {"Caret", ""},
        {"Ink", "/InkList [[10 10 20.456 30.111 40 50] [1 1 2 2]]"},
        {"Redact", "/QuadPoints [1 2 3 4 5 6 7 8] /IC [1 0 0]"},
        {"FileAttachment", "/Name /Paperclip /FS << /Type /Filespec /F (inner.pdf) /UF (inner.pdf) "
                           "/EF << /F 60 0 R >> >>"},
    };
    obj::Array page0, page1;
    for (std::size_t i = 0; i < std::size(kinds); ++i) {
      const std::string body = std::string("<< /Type /Annot /Subtype /") + kinds[i].subtype + " /Rect [" +
                               std::to_string(10 + i) + ".1234 20 " + std::to_string(100 + i) + ".5 200.25] /NM (c" +
                               std::to_string(i) + ") /F " + std::to_string(i % 2 ? 4 : 12) + common +
                               colours[i % 3] + " " + kinds[i].extra + " >>";
      const auto num = static_cast<std::uint32_t>(100 + i);
      fixture.set(num, pdf_value(body));
      (i % 4 == 3 ? page1 : page0).push_back(fx::ref(num));
    }
    // A reply to the note, with a review state; and the note's pop-up.
    fixture.set(120, pdf_value("<< /Type /Annot /Subtype /Text /Rect [30 30 50 50] /NM (reply) /IRT 100 0 R "
                               "/RT /Group /State (Accepted) /StateModel (Review) /T (Author) /M (D:20240308) "
                               "/CreationDate (D:20240308) /F 4 /C [1 0 0] /Contents (Agreed) >>"));
    page0.push_back(fx::ref(120));
    fixture.set(50, pdf_value("<< /Type /Annot /Subtype /Popup /Rect [200 200 300 300] /Parent 100 0 R /F 28 >>"));
    page0.push_back(fx::ref(50));
    const obj::Object file_dict = pdf_value("<< /Type /EmbeddedFile /Subtype /application#2Fpdf /Params << /Size " +
                                            std::to_string(attached.size()) + " >> >>");
    fixture.set(60, obj::Object(obj::Stream{*file_dict.as_dict(), attached}));
    fixture.objects.at(fx::kPage0).as_dict()->set("Annots", obj::Object(std::move(page0)));
    fixture.objects.at(fx::kPage1).as_dict()->set("Annots", obj::Object(std::move(page1)));
  }
};

// Rounded to `per_unit` steps per unit: a division by an exact power of ten gives the double a
// reader gives the decimal text.
inline double round_to(double v, double per_unit) { return std::round(v * per_unit) / per_unit; }

// What comes back through a format, as comparable values. A reply's target is compared by the
// target's name, references not at all, and appearances are made anew on import.
struct View {
  annot::Annotation a;
  std::optional<std::string> reply_to;
  std::string attached;
  friend bool operator==(const View&, const View&) = default;
};

inline void PrintTo(const View& v, std::ostream* os) {
  *os << v.a.subtype << " " << v.a.unique_name.value_or("-") << " reply to " << v.reply_to.value_or("-")
      << " rect " << v.a.rect[0] << "," << v.a.rect[1] << "," << v.a.rect[2] << "," << v.a.rect[3];
}

inline std::vector<float> rgb_bytes(const std::vector<float>& c, bool truncate) {
  std::vector<float> rgb = c;
  if (c.size() == 4) rgb = {(1 - c[0]) * (1 - c[3]), (1 - c[1]) * (1 - c[3]), (1 - c[2]) * (1 - c[3])};
  if (c.size() == 1) rgb = {c[0], c[0], c[0]};
  for (float& v : rgb) v = truncate ? std::trunc(v * 255.0f) : std::round(v * 255.0f);
  return rgb;
}

inline std::vector<View> views(const document::Document& doc, bool xfdf, bool original) {
  const auto list = annot::comments(doc);
  std::map<obj::ObjRef, std::string> names;
  for (const auto& a : list) {
    if (a.reference && a.unique_name) names[*a.reference] = *a.unique_name;
  }
  std::vector<View> out;
  for (annot::Annotation a : list) {
    if (xfdf && a.subtype == "FileAttachment") continue;
    View v;
    if (a.in_reply_to && names.contains(*a.in_reply_to)) v.reply_to = names[*a.in_reply_to];
    if (a.file && a.file->embedded) {
      const auto data = doc.stream_data(*a.file->embedded);
      if (data) v.attached = fx::text_of(*data);
      a.file->embedded.reset();
    }
    a.reference.reset();
    a.in_reply_to.reset();
    a.popup.reset();
    a.parent.reset();
    a.has_appearance = false;
    if (xfdf) {
      for (double& n : a.rect) n = round_to(n, 1e4);
      for (auto& q : a.quads) {
        for (double& n : q) n = round_to(n, 1e4);
      }
      if (a.line) {
        for (double& n : *a.line) n = round_to(n, 1e4);
      }
      for (auto& [x, y] : a.vertices) x = round_to(x, 1e4), y = round_to(y, 1e4);
      for (auto& stroke : a.ink) {
        for (auto& [x, y] : stroke) x = round_to(x, 1e2), y = round_to(y, 1e2);
      }
      if (a.color) a.color = rgb_bytes(*a.color, original);
      if (a.interior_color) a.interior_color = rgb_bytes(*a.interior_color, original);
      // XFDF keeps only the group reply type, and /DA only for free text.
      if (a.reply_type != "Group") a.reply_type.reset();
      if (a.subtype != "FreeText") a.default_appearance.reset();
    }
    v.a = std::move(a);
    out.push_back(std::move(v));
  }
  return out;
}

inline void check_output(const std::vector<std::uint8_t>& bytes) {
  if (fx::have_program("qpdf")) {
    EXPECT_EQ(fx::qpdf_check(bytes), 0);
  }
  const auto doc = fx::open_document(bytes);
  ASSERT_TRUE(doc);
  EXPECT_FALSE(doc->was_repaired());
}

}  // namespace quorsel_core::testing::comment_trip
