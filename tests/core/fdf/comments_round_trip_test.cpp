#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <string>
#include <vector>

#include "core/annot/annot.h"
#include "core/annot/annot_edit.h"
#include "core/fdf/comments.h"
#include "core/syntax/lexer.h"
#include "core/syntax/textstr.h"
#include "core/write/edit.h"
#include "object_shorthand.h"
#include "pdf_fixture.h"

namespace quorsel_core::fdf {
namespace {

namespace fx = quorsel_core::testing;

obj::Object pdf_value(std::string_view text) {
  lexer::Lexer lex(text);
  auto o = lex.object();
  EXPECT_TRUE(o.has_value()) << text;
  return o ? std::move(*o) : obj::Object();
}

std::string hex(std::string_view bytes) {
  static const char* digits = "0123456789ABCDEF";
  std::string out = "<";
  for (unsigned char c : bytes) {
    out += digits[c >> 4];
    out += digits[c & 15];
  }
  return out + ">";
}

// Contents every comment carries: markup, a CR LF line break and Greek.
const std::string kContents = "a < b & c\r\nΚαλημέρα";

// One comment of each kind the writers know, and a reply, on two pages, setting every value
// the writers read. The attachment is a PDF stored uncompressed, whose own "1 0 obj" lines sit
// inside the FDF's stream.
struct Source {
  fx::PdfFixture fixture = fx::page_document(2);
  std::vector<std::uint8_t> attached = fx::page_document(1).bytes();

  Source() {
    const std::string common = " /T (Reviewer) /Subj (Check) /M (D:20240307140509+01'00') "
                               "/CreationDate (D:20240306090000Z) /Contents " +
                               hex(textstr::encode(kContents)) + " /CA 0.75 /BS << /W 2.5 >> ";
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

// Adds the records to the document as the application does: top-level comments first, then
// replies linked to the comment they name.
std::vector<std::uint8_t> import_into(const document::Document& doc, const std::vector<ImportedComment>& comments) {
  auto edit = edit::Edit::create(doc);
  EXPECT_TRUE(edit);
  std::map<std::string, obj::ObjRef> by_name;
  for (int pass = 0; pass < 2; ++pass) {
    for (const ImportedComment& c : comments) {
      if (c.in_reply_to.has_value() != (pass == 1)) continue;
      obj::Dict d = c.dict;
      if (c.in_reply_to) {
        if (const auto it = by_name.find(*c.in_reply_to); it != by_name.end()) d.set("IRT", obj::Object(it->second));
      }
      const auto ref = edit::add_annotation(*edit, c.page, std::move(d));
      EXPECT_TRUE(ref) << ref.error().debug();
      if (ref && c.name) by_name.try_emplace(*c.name, *ref);
    }
  }
  auto bytes = std::move(*edit).finish();
  EXPECT_TRUE(bytes);
  return bytes ? std::move(*bytes) : std::vector<std::uint8_t>{};
}

// Rounded to `per_unit` steps per unit: a division by an exact power of ten gives the double a
// reader gives the decimal text.
double round_to(double v, double per_unit) { return std::round(v * per_unit) / per_unit; }

// What comes back through a format, as comparable values. A reply's target is compared by the
// target's name, references not at all, and appearances are made anew on import.
struct View {
  annot::Annotation a;
  std::optional<std::string> reply_to;
  std::string attached;
  friend bool operator==(const View&, const View&) = default;
};

void PrintTo(const View& v, std::ostream* os) {
  *os << v.a.subtype << " " << v.a.unique_name.value_or("-") << " reply to " << v.reply_to.value_or("-")
      << " rect " << v.a.rect[0] << "," << v.a.rect[1] << "," << v.a.rect[2] << "," << v.a.rect[3];
}

std::vector<float> rgb_bytes(const std::vector<float>& c, bool truncate) {
  std::vector<float> rgb = c;
  if (c.size() == 4) rgb = {(1 - c[0]) * (1 - c[3]), (1 - c[1]) * (1 - c[3]), (1 - c[2]) * (1 - c[3])};
  if (c.size() == 1) rgb = {c[0], c[0], c[0]};
  for (float& v : rgb) v = truncate ? std::trunc(v * 255.0f) : std::round(v * 255.0f);
  return rgb;
}

std::vector<View> views(const document::Document& doc, bool xfdf, bool original) {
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

void check_output(const std::vector<std::uint8_t>& bytes) {
  if (fx::have_program("qpdf")) {
    EXPECT_EQ(fx::qpdf_check(bytes), 0);
  }
  const auto doc = fx::open_document(bytes);
  ASSERT_TRUE(doc);
  EXPECT_FALSE(doc->was_repaired());
}

TEST(CommentsRoundTrip, ExportedAndImportedThroughEitherFormat) {
  const Source source;
  const auto doc = fx::must_open(source.fixture.bytes());
  const auto stripped = fx::must_open(fx::page_document(2).bytes());
  const auto list = annot::comments(doc);
  ASSERT_EQ(list.size(), 17u);

  for (const bool xfdf : {true, false}) {
    SCOPED_TRACE(xfdf ? "XFDF" : "FDF");
    std::vector<std::uint8_t> file;
    if (xfdf) {
      const std::string text = comments_to_xfdf(doc, list);
      file.assign(text.begin(), text.end());
      if (fx::have_program("xmllint")) {
        const fx::TempFile f("comments.xfdf");
        f.write(file);
        EXPECT_EQ(fx::run_program({"xmllint", "--noout", f.path().string()}), 0);
      }
    } else {
      file = comments_to_fdf(doc, list, "source.pdf");
    }
    const auto comments = parse_comments(file);
    ASSERT_TRUE(comments) << comments.error().debug();
    EXPECT_EQ(comments->size(), xfdf ? 16u : 17u);
    const auto result = import_into(stripped, *comments);
    check_output(result);
    const auto back = fx::must_open(result);
    auto expect = views(doc, xfdf, true);
    auto got = views(back, xfdf, false);
    // Imported comments come in top-level first: compare in name order.
    const auto by_name = [](const View& l, const View& r) { return l.a.unique_name < r.a.unique_name; };
    std::sort(expect.begin(), expect.end(), by_name);
    std::sort(got.begin(), got.end(), by_name);
    ASSERT_EQ(expect.size(), xfdf ? 16u : 17u);
    EXPECT_EQ(got, expect);
    const auto reply = std::find_if(got.begin(), got.end(), [](const View& v) { return v.a.unique_name == "reply"; });
    ASSERT_NE(reply, got.end());
    EXPECT_EQ(reply->reply_to, "c0");
    EXPECT_EQ(reply->a.state, "Accepted");
    for (std::size_t i = 0; i < std::min(got.size(), expect.size()); ++i) {
      EXPECT_EQ(got[i].a, expect[i].a) << got[i].a.subtype;
    }
    if (!xfdf) {
      const auto attachment = std::find_if(got.begin(), got.end(), [](const View& v) { return !v.attached.empty(); });
      ASSERT_NE(attachment, got.end());
      EXPECT_EQ(attachment->attached, fx::text_of(source.attached));
    }
  }
}

}  // namespace
}  // namespace quorsel_core::fdf
