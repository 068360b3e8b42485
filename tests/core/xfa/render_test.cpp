#include "core/xfa/render.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "core/forms/acroform.h"
#include "core/forms/decode.h"
#include "core/forms/fields.h"
#include "core/syntax/writer.h"
#include "font_refusal.h"
#include "xfa_fixture.h"

namespace quorsel_core::xfa {
namespace {

const char* const kRenDatasetsOpen = "<xfa:datasets xmlns:xfa=\"http://www.xfa.org/schema/xfa-data/1.0/\"><xfa:data>";
const char* const kRenDatasetsClose = "</xfa:data></xfa:datasets>";

std::vector<std::uint8_t> ren_form_pdf(const std::string& tmpl, const std::string& data) {
  std::vector<test::XfaPacket> packets{{"template", tmpl}};
  if (!data.empty()) packets.emplace_back("datasets", kRenDatasetsOpen + data + kRenDatasetsClose);
  return test::xfa_pdf_bytes(test::XfaPdf(std::move(packets)));
}

std::string ren_syntax(const obj::Object& o) {
  writer::Buffer b;
  writer::write_object(b, o);
  return std::string(b.begin(), b.end());
}

// One line per terminal field: name, value, flags, and the chosen entries of each widget.
std::vector<std::string> ren_field_lines(const document::Document& doc) {
  std::vector<std::string> out;
  for (const forms::Field& f : forms::fields(doc)) {
    std::string line = f.name + " v=" + f.value.as_text() + " ff=" + std::to_string(f.flags);
    if (!f.options.empty()) {
      line += " opt=";
      for (const auto& [e, d] : f.options) line += "[" + e + "|" + d + "]";
    }
    for (const forms::Widget& w : f.widgets) {
      const auto o = doc.owned(w.obj_ref);
      const obj::Dict* d = o ? o->as_dict() : nullptr;
      if (!d) continue;
      line += " {";
      for (const char* key : {"T", "AS", "DA", "PMD"})
        if (const obj::Object* v = d->get(key)) line += std::string(" ") + key + "=" + ren_syntax(*v);
      if (const obj::Object* mk = d->get("MK"); mk && mk->as_dict())
        if (const obj::Object* ca = mk->as_dict()->get("CA")) line += " CA=" + ren_syntax(*ca);
      line += " }";
    }
    out.push_back(line);
  }
  return out;
}

TEST(XfaRender, EdgeCases) {
  struct Case {
    const char* what;
    std::string tmpl, data;
    std::vector<std::string> want;
  };
  const auto form = [](const std::string& body) {
    return "<template><subform name=\"form1\" layout=\"tb\">" + body + "</subform></template>";
  };
  const std::vector<Case> cases = {
      {"one text field; each name part is a /T of its own", form("<field name=\"Name\"/>"),
       "<form1><Name>Ann</Name></form1>",
       {"form1[0].Name[0] v=Ann ff=0 { T=(Name[0]) DA=(/Helv 10 Tf 0 g) }"}},
      {"font sizes clamp to 6..24",
       form("<field name=\"Big\"><font size=\"30pt\"/></field><field name=\"Small\"><font size=\"4pt\"/></field>"), "",
       {"form1[0].Big[0] v= ff=0 { T=(Big[0]) DA=(/Helv 24 Tf 0 g) }",
        "form1[0].Small[0] v= ff=0 { T=(Small[0]) DA=(/Helv 6 Tf 0 g) }"}},
      {"multi-line, drop-down and open lists",
       form("<field name=\"M\"><ui><textEdit multiLine=\"1\"/></ui></field>"
            "<field name=\"D\"><ui><choiceList/></ui><items><text>A</text><text>B</text></items>"
            "<items save=\"1\"><text>1</text></items></field>"
            "<field name=\"O\"><ui><choiceList open=\"always\"/></ui><items><text>X</text></items></field>"),
       "",
       {"form1[0].M[0] v= ff=4096 { T=(M[0]) DA=(/Helv 10 Tf 0 g) }",
        "form1[0].D[0] v= ff=131072 opt=[1|A][B|B] { T=(D[0]) DA=(/Helv 10 Tf 0 g) }",
        "form1[0].O[0] v= ff=0 opt=[X|X] { T=(O[0]) DA=(/Helv 10 Tf 0 g) }"}},
      {"barcode symbologies",
       form("<field name=\"P\"><ui><barcode type=\"pdf417\"/></ui></field>"
            "<field name=\"M\"><ui><barcode type=\"dataMatrix\"/></ui></field>"
            "<field name=\"C\"><ui><barcode type=\"code128\"/></ui></field>"),
       "",
       {"form1[0].P[0] v= ff=0 { T=(P[0]) DA=(/Helv 10 Tf 0 g) PMD=<</Symbology /PDF417 >> }",
        "form1[0].M[0] v= ff=0 { T=(M[0]) DA=(/Helv 10 Tf 0 g) PMD=<</Symbology /DataMatrix >> }",
        "form1[0].C[0] v= ff=0 { T=(C[0]) DA=(/Helv 10 Tf 0 g) PMD=<</Symbology /QRCode >> }"}},
      {"lone check boxes: on by value, off by 0, by nothing and by the off item",
       form("<field name=\"A\"><ui><checkButton/></ui><items><text>1</text></items></field>"
            "<field name=\"B\"><ui><checkButton/></ui><items><text>1</text></items></field>"
            "<field name=\"C\"><ui><checkButton/></ui><items><text>1</text></items></field>"
            "<field name=\"D\"><ui><checkButton/></ui><items><text>Y</text><text>N</text></items></field>"
            "<field name=\"E\"><ui><checkButton/></ui><items><text>Y</text><text>N</text></items></field>"),
       "<form1><A>yes</A><B>0</B><D>N</D><E>Y</E></form1>",
       {"form1[0].A[0] v=1 ff=0 { T=(A[0]) AS=/1 DA=(/ZaDb 0 Tf 0 g) CA=(4) }",
        "form1[0].B[0] v=Off ff=0 { T=(B[0]) AS=/Off DA=(/ZaDb 0 Tf 0 g) CA=(4) }",
        "form1[0].C[0] v=Off ff=0 { T=(C[0]) AS=/Off DA=(/ZaDb 0 Tf 0 g) CA=(4) }",
        "form1[0].D[0] v=Off ff=0 { T=(D[0]) AS=/Off DA=(/ZaDb 0 Tf 0 g) CA=(4) }",
        "form1[0].E[0] v=Y ff=0 { T=(E[0]) AS=/Y DA=(/ZaDb 0 Tf 0 g) CA=(4) }"}},
      {"an exclusion group is one radio field with a kid per button",
       form("<exclGroup name=\"Choice\"><field name=\"a\"><ui><checkButton shape=\"round\"/></ui>"
            "<items><text>1</text></items></field><field name=\"b\"><ui><checkButton shape=\"round\"/></ui>"
            "<items><text>2</text></items></field></exclGroup>"),
       "<form1><Choice>2</Choice></form1>",
       {"form1[0].Choice[0] v=2 ff=49152 { AS=/Off DA=(/ZaDb 0 Tf 0 g) CA=(l) } { AS=/2 DA=(/ZaDb 0 Tf 0 g) CA=(l) }"}},
      {"a push button without caption", form("<field name=\"Go\"><ui><button/></ui></field>"), "",
       {"form1[0].Go[0] v= ff=65536 { T=(Go[0]) DA=(/Helv 10 Tf 0 g) CA=(Button) }"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const auto src = document::Document::from_bytes(ren_form_pdf(c.tmpl, c.data));
    ASSERT_TRUE(src);
    const auto r = render(*src);
    ASSERT_TRUE(r) << r.error().debug();
    const auto doc = document::Document::from_bytes(r->bytes);
    ASSERT_TRUE(doc);
    EXPECT_FALSE(doc->was_repaired());
    EXPECT_EQ(ren_field_lines(*doc), c.want);
  }
}

TEST(XfaRender, BindingsAndFieldTree) {
  const std::string tmpl =
      "<template><subform name=\"form1\" layout=\"tb\"><subform name=\"S\" layout=\"tb\"><field name=\"Name\"/></subform>"
      "<exclGroup name=\"G\"><field name=\"a\"><ui><checkButton/></ui><items><text>1</text></items></field>"
      "<field name=\"b\"><ui><checkButton/></ui><items><text>2</text></items></field></exclGroup>"
      "</subform></template>";
  const auto src = document::Document::from_bytes(ren_form_pdf(tmpl, "<form1><S><Name>Ann</Name></S></form1>"));
  ASSERT_TRUE(src);
  const auto r = render(*src);
  ASSERT_TRUE(r) << r.error().debug();
  const DataPath name_path{{"form1", 0}, {"S", 0}, {"Name", 0}};
  const DataPath group_path{{"form1", 0}, {"G", 0}};
  EXPECT_EQ(r->bindings, (std::vector<Binding>{{"form1[0].S[0].Name[0]", name_path},
                                               {"form1[0].G[0]", group_path},
                                               {"form1[0].G[0]", group_path}}));
  ASSERT_EQ(r->fields.size(), 3u);
  EXPECT_EQ(r->fields[1].on_value, "1");
  // The same bindings for the document read as a static form.
  EXPECT_EQ(bindings(*src), r->bindings);

  // The tree: /Fields holds form1[0] alone; S[0] is a node of its own, shared by nothing else.
  const auto doc = document::Document::from_bytes(r->bytes);
  ASSERT_TRUE(doc);
  const auto form = forms::acroform(*doc);
  ASSERT_TRUE(form);
  const obj::Array* top = form->get("Fields")->as_array();
  ASSERT_NE(top, nullptr);
  ASSERT_EQ(top->size(), 1u);
  const auto form1 = doc->owned(*(*top)[0].as_ref());
  ASSERT_TRUE(form1 && form1->as_dict());
  EXPECT_EQ(ren_syntax(*form1->as_dict()->get("T")), "(form1[0])");
  EXPECT_EQ(form1->as_dict()->get("Kids")->as_array()->size(), 2u);
}

TEST(XfaRender, Failures) {
  const auto no_root = document::Document::from_bytes(ren_form_pdf("<template><draw/></template>", ""));
  ASSERT_TRUE(no_root);
  const auto a = render(*no_root);
  ASSERT_FALSE(a);
  EXPECT_EQ(*a.error().text(), "XFA template has no root subform");
  EXPECT_TRUE(bindings(*no_root).empty());

  const auto plain = document::Document::from_bytes(fixture::bytes_of(
      "%PDF-1.4\n1 0 obj<</Type/Catalog/Pages 2 0 R>>endobj 2 0 obj<</Type/Pages/Kids[3 0 R]/Count 1>>endobj "
      "3 0 obj<</Type/Page/Parent 2 0 R/MediaBox[0 0 10 10]>>endobj trailer<</Root 1 0 R>>"));
  ASSERT_TRUE(plain);
  const auto b = render(*plain);
  ASSERT_FALSE(b);
  EXPECT_EQ(*b.error().text(), "no XFA packets");

  const auto no_template = document::Document::from_bytes(
      test::xfa_pdf_bytes(test::XfaPdf({{"datasets", std::string(kRenDatasetsOpen) + kRenDatasetsClose}})));
  ASSERT_TRUE(no_template);
  const auto c = render(*no_template);
  ASSERT_FALSE(c);
  EXPECT_EQ(*c.error().text(), "no XFA template");

  // Past the page bound the rendering fails whole.
  std::string many = "<template><subform name=\"f\" layout=\"tb\">";
  for (int i = 0; i < 5001; ++i) many += "<subform><breakBefore targetType=\"pageArea\"/><field name=\"x\"/></subform>";
  many += "</subform></template>";
  const auto big = document::Document::from_bytes(ren_form_pdf(many, ""));
  ASSERT_TRUE(big);
  const auto d = render(*big);
  ASSERT_FALSE(d);
  EXPECT_EQ(*d.error().text(), "XFA form too large: more than 5000 pages");
}

// Static text, a caption and a field's value in Devanagari are drawn with installed faces
// and read back exactly; a form whose drawn text or value has a character no installed face
// has is refused, naming it, rather than drawn with missing glyphs.
TEST(XfaRender, ScriptsReadBackAndUncoveredCharactersAreRefused) {
  if (!fixture::have_program("pdftotext")) GTEST_SKIP() << "pdftotext missing";
  const std::string hindi = "\u0928\u092E\u0938\u094D\u0924\u0947";  // नमस्ते
  const std::string name = "\u0905\u092E\u093F\u0924";                  // अमित
  const auto form = [](const std::string& draw, const std::string& caption) {
    return "<template><subform name=\"form1\" layout=\"tb\"><draw name=\"T\" w=\"300pt\"><value><text>" + draw +
           "</text></value></draw><field name=\"Name\" w=\"300pt\"><caption><value><text>" + caption +
           "</text></value></caption></field></subform></template>";
  };
  struct Case {
    const char* what;
    std::string draw, caption, value;
    std::string refused;  // the code points the refusal names, empty when drawn
  };
  const std::vector<Case> cases = {
      {"Devanagari text, caption and value", hindi, hindi + ":", name, ""},
      {"static text no face covers", "Title \u0378", "Name:", "Ann", "U+0378"},
      {"a caption no face covers", "Title", "\u0897", "Ann", "U+0897"},
      {"a value no face covers", "Title", "Name:", "Ann\u0378", "U+0378"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const auto src = document::Document::from_bytes(
        ren_form_pdf(form(c.draw, c.caption), "<form1><Name>" + c.value + "</Name></form1>"));
    ASSERT_TRUE(src);
    const auto r = render(*src);
    if (!c.refused.empty()) {
      ASSERT_FALSE(r) << "drawn with a missing glyph";
      fixture::expect_font_refusal(r.error(), c.refused);
      continue;
    }
    ASSERT_TRUE(r) << r.error().debug();
    fixture::TempFile file("xfa.pdf");
    file.write(r->bytes);
    const auto text = fixture::program_output({"pdftotext", "-enc", "UTF-8", file.path().string(), "-"});
    ASSERT_TRUE(text);
    for (const std::string& want : {hindi, hindi + ":", name}) EXPECT_NE(text->find(want), std::string::npos) << want << " in " << *text;
    EXPECT_EQ(text->find('?'), std::string::npos) << *text;
  }
}

TEST(XfaRender, CheckAppearances) {
  const auto text_of_stream = [](const obj::Stream& s) {
    const auto plain = forms::decode_stream(s);
    return plain ? std::string(plain->begin(), plain->end()) : std::string("undecodable");
  };
  const obj::Stream on = check_appearance(false, true, 20, 20);
  EXPECT_EQ(text_of_stream(on), "0.3 G 1 w\n0.5 0.5 19 19 re S\nBT /ZaDb 16 Tf 0 g 4 4.4 Td (4) Tj ET\n");
  EXPECT_EQ(text_of_stream(check_appearance(false, false, 20, 20)), "0.3 G 1 w\n0.5 0.5 19 19 re S\n");
  const std::string dot = text_of_stream(check_appearance(true, true, 10, 20));
  // Radius 4.5 around (5, 10); the dot's radius 0.45 of it.
  EXPECT_EQ(dot.substr(0, dot.find('\n', 12) + 1),
            "0.3 G 1 w\n9.5 10 m 9.5 12.48535 7.48535 14.5 5 14.5 c 2.51465 14.5 0.5 12.48535 0.5 10 c 0.5 7.51465 "
            "2.51465 5.5 5 5.5 c 7.48535 5.5 9.5 7.51465 9.5 10 c h\n");
  EXPECT_NE(dot.find("S\n0 g\n7.025 10 m"), std::string::npos) << dot;
  EXPECT_TRUE(dot.ends_with("c h\nf\n"));
  EXPECT_EQ(ren_syntax(*on.dict.get("BBox")), "[0 0 20 20]");
}

}  // namespace
}  // namespace quorsel_core::xfa

namespace quorsel_core::xfa {
namespace {

// The order form: two page areas with a page-number field, a 60-row body at the top of page 1,
// then captions on all four sides, a multi-line field, an exclusion group, check boxes, a
// choice list and a Greek caption and value.
std::string ren_order_template() {
  const std::string area_fields =
      "<contentArea x=\"36pt\" y=\"36pt\" w=\"540pt\" h=\"720pt\"/>"
      "<field name=\"PageNo\" x=\"500pt\" y=\"760pt\" w=\"60pt\" h=\"14pt\"><value><text>page</text></value></field>";
  const auto box = [](const char* name, const char* on, const char* off, bool round) {
    return std::string("<field name=\"") + name + "\" w=\"60pt\" h=\"14pt\"><ui><checkButton" +
           (round ? " shape=\"round\"" : "") + "/></ui><items><text>" + on + "</text>" +
           (off ? std::string("<text>") + off + "</text>" : std::string()) + "</items></field>";
  };
  return "<template xmlns=\"http://www.xfa.org/schema/xfa-template/3.3/\"><subform name=\"order\" layout=\"tb\">"
         "<pageSet><pageArea name=\"First\">" + area_fields + "</pageArea><pageArea name=\"Rest\">" + area_fields +
         "</pageArea></pageSet>"
         "<subform name=\"Body\" layout=\"tb\"><subform name=\"Row\" layout=\"lr-tb\" w=\"540pt\">"
         "<occur min=\"0\" max=\"-1\"/><field name=\"Item\" w=\"300pt\" h=\"18pt\"/>"
         "<field name=\"Qty\" w=\"100pt\" h=\"18pt\"/></subform></subform>"
         "<field name=\"Customer\" w=\"300pt\" h=\"20pt\"><caption reserve=\"80pt\"><value><text>Customer</text>"
         "</value></caption></field>"
         "<field name=\"Ref\" w=\"300pt\" h=\"20pt\"><caption placement=\"right\" reserve=\"60pt\"><value>"
         "<text>Reference</text></value></caption></field>"
         "<field name=\"Street\" w=\"300pt\" h=\"34pt\"><caption placement=\"top\" reserve=\"14pt\"><value>"
         "<text>Street</text></value></caption></field>"
         "<field name=\"City\" w=\"300pt\" h=\"34pt\"><caption placement=\"bottom\" reserve=\"14pt\"><value>"
         "<text>City</text></value></caption></field>"
         "<field name=\"Notes\" w=\"300pt\" h=\"60pt\"><ui><textEdit multiLine=\"1\"/></ui></field>"
         "<exclGroup name=\"Ship\" layout=\"tb\">" + box("air", "air", nullptr, true) + box("sea", "sea", nullptr, true) +
         "</exclGroup>" + box("Gift", "1", "0", false) + box("Insured", "1", "0", false) +
         "<field name=\"Colour\" w=\"200pt\" h=\"20pt\"><ui><choiceList/></ui><items><text>Red</text><text>Blue</text>"
         "</items></field>"
         "<field name=\"Recipient\" w=\"300pt\" h=\"20pt\"><caption reserve=\"100pt\"><value>"
         "<text>Παραλήπτης</text></value></caption></field>"
         "</subform></template>";
}

std::string ren_order_data() {
  std::string d = "<order><Body>";
  for (int r = 0; r < 60; ++r) d += "<Row><Item>i" + std::to_string(r) + "</Item><Qty>" + std::to_string(r % 7) + "</Qty></Row>";
  return d + "</Body><Customer>ACME</Customer><Ref>R7</Ref><Street>Main</Street><City>Springfield</City>"
             "<Notes>first\nsecond</Notes><Ship>sea</Ship><Gift>1</Gift><Insured>0</Insured><Colour>Blue</Colour>"
             "<Recipient>Ελένη</Recipient></order>";
}

struct RenWord {
  std::size_t page;
  double x0, y0, x1, y1;  // top-left origin, as pdftotext gives them
  std::string text;
};

std::vector<RenWord> ren_words(const std::string& html) {
  std::vector<RenWord> out;
  std::size_t page = 0;
  const std::regex word(R"re(<word xMin="([0-9.]+)" yMin="([0-9.]+)" xMax="([0-9.]+)" yMax="([0-9.]+)">([^<]*)</word>)re");
  std::size_t at = 0;
  bool first = true;
  while (true) {
    const std::size_t next_page = html.find("<page ", at);
    const std::size_t end = next_page == std::string::npos ? html.size() : next_page;
    const std::string chunk = html.substr(at, end - at);
    for (std::sregex_iterator it(chunk.begin(), chunk.end(), word), stop; it != stop; ++it)
      out.push_back({page, std::stod((*it)[1]), std::stod((*it)[2]), std::stod((*it)[3]), std::stod((*it)[4]), (*it)[5]});
    if (next_page == std::string::npos) break;
    if (!first) ++page;
    first = false;
    at = next_page + 1;
  }
  return out;
}

TEST(XfaRender, OrderForm) {
  for (const char* tool : {"qpdf", "pdftotext", "mutool"})
    if (!fixture::have_program(tool)) GTEST_SKIP() << tool << " missing";
  const auto src = document::Document::from_bytes(ren_form_pdf(ren_order_template(), ren_order_data()));
  ASSERT_TRUE(src);
  const auto r = render(*src);
  ASSERT_TRUE(r) << r.error().debug();
  EXPECT_EQ(fixture::qpdf_check(r->bytes), 0);
  const auto doc = document::Document::from_bytes(r->bytes);
  ASSERT_TRUE(doc);
  EXPECT_FALSE(doc->was_repaired());
  ASSERT_EQ(doc->page_count(), 2u);

  // The merged names, each part its own /T; PageNo[0] one field with a widget per page.
  const fixture::TempFile file("order.pdf");
  file.write(r->bytes);
  const auto json = fixture::program_output({"qpdf", "--json", "--json-key=acroform", file.path().string()});
  ASSERT_TRUE(json);
  std::multimap<std::string, std::string> pages_of;  // full name -> page
  const std::regex entry(R"re("fullname":\s*"([^"]*)"[\s\S]*?"pageposfrom1":\s*([0-9]+)[\s\S]*?"partialname":\s*"([^"]*)")re");
  for (std::sregex_iterator it(json->begin(), json->end(), entry), stop; it != stop; ++it) {
    pages_of.emplace((*it)[1], (*it)[2]);
    EXPECT_EQ(std::string((*it)[3]).find('.'), std::string::npos) << (*it)[3];
  }
  std::set<std::string> names;
  for (const auto& [name, page] : pages_of) names.insert(name);
  for (const char* want : {"order[0].Body[0].Row[0].Item[0]", "order[0].Body[0].Row[59].Qty[0]", "order[0].Customer[0]",
                           "order[0].Ship[0]", "order[0].Gift[0]", "order[0].Colour[0]", "order[0].Recipient[0]"})
    EXPECT_TRUE(names.count(want)) << want << " in\n" << *json;
  EXPECT_EQ(pages_of.count("PageNo[0]"), 2u);
  std::set<std::string> pageno_pages;
  for (auto [it, end] = pages_of.equal_range("PageNo[0]"); it != end; ++it) pageno_pages.insert(it->second);
  EXPECT_EQ(pageno_pages, (std::set<std::string>{"1", "2"}));
  std::size_t pageno_fields = 0;
  for (const forms::Field& f : forms::fields(*doc))
    if (f.name == "PageNo[0]") {
      ++pageno_fields;
      EXPECT_EQ(f.widgets.size(), 2u);
    }
  EXPECT_EQ(pageno_fields, 1u);

  // Captions and values where the layout put them, read from the flattened file.
  const auto flat = fixture::qpdf_transform(r->bytes, {"--flatten-annotations=all"});
  ASSERT_FALSE(flat.empty());
  const fixture::TempFile flat_file("flat.pdf");
  flat_file.write(flat);
  const auto html = fixture::program_output({"pdftotext", "-bbox", flat_file.path().string(), "-"});
  ASSERT_TRUE(html);
  const std::vector<RenWord> words = ren_words(*html);
  const auto find_word = [&](const std::string& text) -> const RenWord* {
    for (const RenWord& w : words)
      if (w.text == text) return &w;
    return nullptr;
  };
  // Page 2's flow starts at the content top (y 36) with the 20 rows left, 18 points each.
  const double after_rows = 36 + 20 * 18;
  struct Caption {
    const char* text;
    double x;
    double top, height;  // the field's box
  };
  for (const Caption& c : {Caption{"Customer", 36, after_rows, 20}, Caption{"Reference", 36 + 300 - 60 + 2, after_rows + 20, 20},
                           Caption{"Street", 36, after_rows + 40, 14}, Caption{"City", 36, after_rows + 74 + 20, 14},
                           Caption{"Παραλήπτης", 36, after_rows + 244, 20}}) {
    SCOPED_TRACE(c.text);
    const RenWord* w = find_word(c.text);
    ASSERT_NE(w, nullptr) << *html;
    EXPECT_EQ(w->page, 1u);
    EXPECT_NEAR(w->x0, c.x, 0.5);
    EXPECT_GE(w->y0, c.top - 0.5);
    EXPECT_LE(w->y1, c.top + c.height + 0.5);
  }
  std::map<std::string, const forms::Field*> by_name;
  const std::vector<forms::Field> fields = forms::fields(*doc);
  for (const forms::Field& f : fields) by_name[f.name] = &f;
  const auto inside = [&](const RenWord& w, const forms::Widget& wd) {
    const double H = 792;
    return w.x0 >= wd.rect[0] - 0.5 && w.x1 <= wd.rect[2] + 0.5 && w.y0 >= H - wd.rect[3] - 0.5 &&
           w.y1 <= H - wd.rect[1] + 0.5 && wd.page && *wd.page == w.page;
  };
  for (const auto& [name, value] : std::vector<std::pair<std::string, std::string>>{
           {"order[0].Customer[0]", "ACME"}, {"order[0].Ref[0]", "R7"}, {"order[0].Street[0]", "Main"},
           {"order[0].City[0]", "Springfield"}, {"order[0].Notes[0]", "second"}, {"order[0].Colour[0]", "Blue"},
           {"order[0].Recipient[0]", "Ελένη"}, {"order[0].Body[0].Row[0].Item[0]", "i0"},
           {"order[0].Body[0].Row[39].Item[0]", "i39"}, {"order[0].Body[0].Row[40].Item[0]", "i40"},
           {"order[0].Body[0].Row[59].Item[0]", "i59"}}) {
    SCOPED_TRACE(name);
    ASSERT_TRUE(by_name.count(name));
    const RenWord* w = find_word(value);
    ASSERT_NE(w, nullptr);
    EXPECT_TRUE(inside(*w, by_name[name]->widgets.at(0))) << w->x0 << " " << w->y0 << " page " << w->page;
  }
  EXPECT_EQ(*by_name["order[0].Body[0].Row[39].Item[0]"]->widgets.at(0).page, 0u);
  EXPECT_EQ(*by_name["order[0].Body[0].Row[40].Item[0]"]->widgets.at(0).page, 1u);

  // Drawn: every widget shows something; the centres of on boxes are dark, of off ones not.
  std::vector<fixture::Pnm> images;
  for (const char* page : {"1", "2"}) {
    const auto out = flat_file.folder() / (std::string("page") + page + ".pgm");
    ASSERT_EQ(fixture::run_program({"mutool", "draw", "-q", "-r", "72", "-c", "gray", "-o", out.string(),
                                    flat_file.path().string(), page}),
              0);
    auto img = fixture::read_pnm(fixture::read_file(out));
    ASSERT_TRUE(img && img->channels == 1);
    images.push_back(std::move(*img));
  }
  const std::set<std::string> on_boxes = {"order[0].Gift[0]", "order[0].Ship[0]#1"};
  for (const forms::Field& f : fields)
    for (std::size_t k = 0; k < f.widgets.size(); ++k) {
      const forms::Widget& wd = f.widgets[k];
      ASSERT_TRUE(wd.page);
      const fixture::Pnm& img = images.at(*wd.page);
      const int x0 = static_cast<int>(std::ceil(wd.rect[0])), x1 = static_cast<int>(wd.rect[2]);
      const int y0 = static_cast<int>(std::ceil(792 - wd.rect[3])), y1 = static_cast<int>(792 - wd.rect[1]);
      bool drawn = false;
      for (int y = y0; y < y1 && !drawn; ++y)
        for (int x = x0; x < x1 && !drawn; ++x) drawn = img.at(x, y)[0] < 250;
      EXPECT_TRUE(drawn) << f.name << " widget " << k;
      if (f.kind != forms::FieldKind::Checkbox && f.kind != forms::FieldKind::Radio) continue;
      const int cx = (x0 + x1) / 2, cy = (y0 + y1) / 2;
      bool dark = false;
      for (int y = cy - 2; y <= cy + 2; ++y)
        for (int x = cx - 2; x <= cx + 2; ++x) dark = dark || img.at(x, y)[0] < 128;
      const std::string key = f.kind == forms::FieldKind::Radio ? f.name + "#" + std::to_string(k) : f.name;
      EXPECT_EQ(dark, on_boxes.count(key) == 1) << key;
    }
}

}  // namespace
}  // namespace quorsel_core::xfa
