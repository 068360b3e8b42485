#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "core/annot/annot.h"
#include "core/fdf/comments.h"
#include "core/fdf/data_read.h"
#include "core/syntax/lexer.h"
#include "object_shorthand.h"
#include "pdf_fixture.h"

namespace quorsel_core::fdf {
namespace {

namespace fx = quorsel_core::testing;

obj::Object parsed(std::string_view text) {
  lexer::Lexer lex(text);
  auto o = lex.object();
  EXPECT_TRUE(o.has_value()) << text;
  return o ? std::move(*o) : obj::Object();
}

// A two-page document whose first page lists the annotation bodies in order (objects 100...).
document::Document with_annotations(const std::vector<std::string>& bodies, std::vector<std::string> more = {}) {
  fx::PdfFixture f = fx::page_document(2);
  obj::Array annots;
  for (std::size_t i = 0; i < bodies.size(); ++i) {
    f.set(static_cast<std::uint32_t>(100 + i), parsed(bodies[i]));
    annots.push_back(fx::ref(static_cast<std::uint32_t>(100 + i)));
  }
  for (std::size_t i = 0; i < more.size(); ++i) f.set(static_cast<std::uint32_t>(200 + i), parsed(more[i]));
  f.objects.at(fx::kPage0).as_dict()->set("Annots", obj::Object(std::move(annots)));
  return fx::open_or_throw(f);
}

annot::Annotation record(std::string subtype) {
  annot::Annotation a;
  a.subtype = std::move(subtype);
  a.rect = {10, 20.5, 100.25, 200};
  return a;
}

// The one comment line of an XFDF file holding one annotation.
std::string line_of(const annot::Annotation& a, const document::Document& doc) {
  const std::string x = comments_to_xfdf(doc, std::vector<annot::Annotation>{a});
  const auto lines = fx::lines_of(x);
  return lines.size() == 6 ? lines[3] : "lines: " + std::to_string(lines.size()) + "\n" + x;
}

TEST(CommentsWrite, NumbersWithFourDecimals) {
  EXPECT_EQ(nums_str(std::vector<double>{10, 20.5, 100.25, 200}), "10,20.5,100.25,200");
  EXPECT_EQ(nums_str(std::vector<double>{0.00004, -0.00004, 1.0 / 3, 2.00006, -7}), "0,-0,0.3333,2.0001,-7");
  EXPECT_EQ(nums_str(std::vector<double>{}), "");
}

TEST(CommentsWrite, SubtypesWithAnElement) {
  EXPECT_EQ(subtype_to_xfdf("StrikeOut"), "strikeout");
  EXPECT_EQ(subtype_to_xfdf("FileAttachment"), "fileattachment");
  EXPECT_EQ(subtype_to_xfdf("PolyLine"), "polyline");
  for (const char* none : {"Popup", "Link", "Widget", "Screen", "text", ""}) EXPECT_EQ(subtype_to_xfdf(none), std::nullopt);
}

TEST(CommentsWrite, XfdfHeadAndTail) {
  const auto doc = with_annotations({});
  EXPECT_EQ(comments_to_xfdf(doc, {}),
            "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<xfdf xmlns=\"http://ns.adobe.com/xfdf/\" "
            "xml:space=\"preserve\">\n<annots>\n</annots>\n</xfdf>\n");
}

TEST(CommentsWrite, XfdfLines) {
  const auto doc = with_annotations({});
  struct Case {
    const char* what;
    std::function<void(annot::Annotation&)> set;
    std::string line;
  };
  const std::string head = "<text page=\"0\" rect=\"10,20.5,100.25,200\" flags=\"";
  const Case cases[] = {
      {"flags 4 and 8", [](annot::Annotation& a) { a.flags = 12; }, head + "print,nozoom\"></text>"},
      {"only an unnamed flag", [](annot::Annotation& a) { a.flags = 512; }, head + "\"></text>"},
      {"grey", [](annot::Annotation& a) { a.color = std::vector<float>{0.5f}; }, head + "\" color=\"#7F7F7F\"></text>"},
      {"CMYK black", [](annot::Annotation& a) { a.color = std::vector<float>{0, 0, 0, 1}; },
       head + "\" color=\"#000000\"></text>"},
      {"two components", [](annot::Annotation& a) { a.interior_color = std::vector<float>{0.1f, 0.2f}; },
       head + "\" interior-color=\"#FFFFFF\"></text>"},
      {"no components: no colour", [](annot::Annotation& a) { a.interior_color = std::vector<float>{}; },
       head + "\"></text>"},
      {"out-of-range components", [](annot::Annotation& a) { a.color = std::vector<float>{-1, 2, 0.999f}; },
       head + "\" color=\"#00FFFE\"></text>"},
      {"opacity and width", [](annot::Annotation& a) { a.opacity = 0.5f; a.border_width = 0.1f; },
       head + "\" opacity=\"0.5\" width=\"0.1\"></text>"},
      {"contents escaped", [](annot::Annotation& a) { a.contents = "a < b & \"c\""; },
       head + "\"><contents>a &lt; b &amp; &quot;c&quot;</contents></text>"},
      {"empty contents", [](annot::Annotation& a) { a.contents = ""; }, head + "\"></text>"},
      {"texts in order",
       [](annot::Annotation& a) {
         a.unique_name = "n";
         a.author = "A\"B";
         a.subject = "s";
         a.modified = "D:1";
         a.created = "D:2";
         a.reply_type = "R";
         a.state = "Accepted";
         a.state_model = "Review";
         a.icon = "Comment";
         a.intent = "X";
       },
       head + "\" name=\"n\" title=\"A&quot;B\" subject=\"s\" date=\"D:1\" creationdate=\"D:2\" replyType=\"reply\" "
              "state=\"Accepted\" statemodel=\"Review\" icon=\"Comment\" intent=\"X\"></text>"},
  };
  for (const Case& c : cases) {
    annot::Annotation a = record("Text");
    c.set(a);
    EXPECT_EQ(line_of(a, doc), c.line) << c.what;
  }
  annot::Annotation ink = record("Ink");
  ink.ink = {{{1, 2}, {3.456, 4}}, {{5, 6}}};
  EXPECT_EQ(line_of(ink, doc), "<ink page=\"0\" rect=\"10,20.5,100.25,200\" flags=\"\"><inklist>"
                               "<gesture>1.00,2.00;3.46,4.00</gesture><gesture>5.00,6.00</gesture></inklist></ink>");
  annot::Annotation polygon = record("Polygon");
  polygon.vertices = {{1, 2}, {3, 4}};
  EXPECT_EQ(line_of(polygon, doc),
            "<polygon page=\"0\" rect=\"10,20.5,100.25,200\" flags=\"\"><vertices>1;2;3;4</vertices></polygon>");
  annot::Annotation line = record("Line");
  line.page = 3;
  line.line = std::array<double, 4>{1, 2, 3.5, 4};
  line.line_endings = std::pair<std::string, std::string>{"None", "OpenArrow"};
  line.quads = {{1, 2, 3, 4, 5, 6, 7, 8}};
  line.default_appearance = "/Helv 9 Tf";  // only FreeText writes it
  EXPECT_EQ(line_of(line, doc), "<line page=\"3\" rect=\"10,20.5,100.25,200\" flags=\"\" coords=\"1,2,3,4,5,6,7,8\" "
                                "start=\"1,2\" end=\"3.5,4\" head=\"None\" tail=\"OpenArrow\"></line>");
  annot::Annotation free_text = record("FreeText");
  free_text.default_appearance = "/Helv 9 Tf <x>";
  EXPECT_EQ(line_of(free_text, doc), "<freetext page=\"0\" rect=\"10,20.5,100.25,200\" flags=\"\">"
                                     "<defaultappearance>/Helv 9 Tf &lt;x&gt;</defaultappearance></freetext>");
}

TEST(CommentsWrite, XfdfRepliesAndLeftOutKinds) {
  const auto doc = with_annotations({});
  annot::Annotation parent = record("Text");
  parent.reference = obj::ObjRef{7, 0};
  parent.unique_name = "p";
  annot::Annotation nameless = record("Text");
  nameless.reference = obj::ObjRef{8, 0};
  annot::Annotation reply = record("Text");
  reply.in_reply_to = obj::ObjRef{7, 0};
  annot::Annotation orphan = record("Text");
  orphan.in_reply_to = obj::ObjRef{8, 0};
  annot::Annotation other_generation = record("Text");
  other_generation.in_reply_to = obj::ObjRef{7, 1};
  const std::string x = comments_to_xfdf(
      doc, std::vector<annot::Annotation>{parent, nameless, reply, orphan, other_generation, record("Popup"),
                                          record("Link"), record("FileAttachment")});
  const auto lines = fx::lines_of(x);
  ASSERT_EQ(lines.size(), 11u) << x;
  EXPECT_EQ(fx::count(x, "inreplyto="), 1u);
  EXPECT_NE(lines[5].find(" inreplyto=\"p\""), std::string::npos) << lines[5];
  EXPECT_TRUE(lines[8].starts_with("<fileattachment ")) << lines[8];
}

TEST(CommentsWrite, ManyRepliesWriteInLinearTime) {
  const auto doc = with_annotations({});
  std::vector<annot::Annotation> list;
  annot::Annotation parent = record("Text");
  parent.reference = obj::ObjRef{7, 0};
  parent.unique_name = "p";
  list.push_back(parent);
  for (std::uint32_t i = 0; i < 100'000; ++i) {
    annot::Annotation reply = record("Text");
    reply.reference = obj::ObjRef{1000 + i, 0};
    reply.unique_name = "r" + std::to_string(i);
    reply.in_reply_to = obj::ObjRef{i == 0 ? 7u : 1000 + i - 1, 0};
    list.push_back(std::move(reply));
  }
  const std::string x = comments_to_xfdf(doc, list);
  EXPECT_EQ(fx::count(x, "inreplyto="), 100'000u);
  EXPECT_EQ(fx::count(x, "inreplyto=\"r99998\""), 1u);
}

TEST(CommentsWrite, FdfListsEachCommentAsAnObjectWithWhatItRefersTo) {
  const auto doc = with_annotations(
      {
          // 100: a note with a pop-up, an appearance, a shared object and a reference to a page.
          "<< /Type /Annot /Subtype /Text /Rect [1 2 3 4] /P 3 0 R /Popup 101 0 R /AP << /N 202 0 R >> "
          "/NM (parent) /Shared 200 0 R /Dest [5 0 R /Fit] /Page 9 >>",
          // 101: its pop-up, not written.
          "<< /Type /Annot /Subtype /Popup /Rect [1 2 3 4] /Parent 100 0 R >>",
          // 102: a reply to 100, sharing the object, naming the pop-up and the catalog.
          "<< /Type /Annot /Subtype /FreeText /Rect [1 2 3 4] /IRT 100 0 R /Shared 200 0 R /Other 101 0 R "
          "/Root 1 0 R /FS << /EF << /F 201 0 R >> >> >>",
          // 103: a reply to the pop-up, which is not written.
          "<< /Type /Annot /Subtype /Square /Rect [1 2 3 4] /IRT 101 0 R >>",
      },
      {"<< /Kind (shared) /Self 200 0 R /Page 3 0 R >>", "<< /Length 3 >>\nstream\nabc\nendstream",
       "<< /Length 0 >>\nstream\n\nendstream"});
  const auto list = annot::all_annotations(doc);
  ASSERT_EQ(list.size(), 4u);
  std::vector<annot::Annotation> with_unreferenced = list;
  annot::Annotation direct = list[0];
  direct.reference.reset();
  with_unreferenced.push_back(direct);
  const auto fdf = comments_to_fdf(doc, with_unreferenced, "Target.pdf");
  const auto objects = fdf_objects(fdf);
  ASSERT_EQ(objects.size(), 6u) << fx::text_of(fdf);  // catalog, three comments, shared, stream
  for (std::size_t i = 0; i < objects.size(); ++i) EXPECT_EQ(objects[i].first, i + 1);
  EXPECT_EQ(objects[0].second, parsed("<< /FDF << /Annots [2 0 R 3 0 R 4 0 R] /F (Target.pdf) >> >>"));
  EXPECT_EQ(objects[1].second,
            parsed("<< /Type /Annot /Subtype /Text /Rect [1 2 3 4] /NM (parent) /Shared 5 0 R /Dest [/Fit] /Page 0 >>"));
  EXPECT_EQ(fx::keys(*objects[1].second.as_dict()),
            (std::vector<std::string>{"Type", "Subtype", "Rect", "NM", "Shared", "Dest", "Page"}));
  EXPECT_EQ(objects[2].second, parsed("<< /Type /Annot /Subtype /FreeText /Rect [1 2 3 4] /IRT 2 0 R /Shared 5 0 R "
                                      "/FS << /EF << /F 6 0 R >> >> /Page 0 >>"));
  EXPECT_EQ(objects[3].second, parsed("<< /Type /Annot /Subtype /Square /Rect [1 2 3 4] /Page 0 >>"));
  EXPECT_EQ(objects[4].second, parsed("<< /Kind (shared) /Self 5 0 R >>"));
  ASSERT_TRUE(objects[5].second.as_stream());
  EXPECT_EQ(fx::text_of(objects[5].second.as_stream()->data), "abc");
  // Read back, the reply keeps its thread and the attached bytes come along.
  const auto back = parse_comments(fdf);
  ASSERT_TRUE(back);
  ASSERT_EQ(back->size(), 3u);
  EXPECT_EQ((*back)[1].in_reply_to, "parent");
  EXPECT_EQ(target_file(fdf), "Target.pdf");
}

}  // namespace
}  // namespace quorsel_core::fdf
