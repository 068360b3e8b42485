#include "export/html/html.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/syntax/base64.h"

namespace {

namespace lay = quorsel_export::layout;
namespace hw = quorsel_export::html;

lay::Span hw_span(std::string text, double size = 11, std::size_t font = 0, lay::Rgb rgb = {0, 0, 0}) {
  return lay::Span{.text = std::move(text), .font = font, .size = size, .bbox = {72, 100, 300, 112}, .rgb = rgb};
}

// A paragraph of one line per span group given.
lay::Paragraph hw_para(std::vector<std::vector<lay::Span>> lines) {
  lay::Paragraph p;
  for (auto& spans : lines) {
    lay::Line line;
    line.spans = std::move(spans);
    line.bbox = {72, 100, 300, 112};
    p.lines.push_back(std::move(line));
  }
  p.bbox = {72, 100, 300, 112};
  return p;
}

lay::Cell hw_cell(std::vector<std::string> paragraphs, std::uint32_t rows = 1, bool covered = false,
                  lay::Rgb rgb = {0, 0, 0}) {
  lay::Cell c;
  for (auto& t : paragraphs) c.paragraphs.push_back(hw_para({{hw_span(std::move(t), 11, 0, rgb)}}));
  c.row_span = rows;
  c.covered = covered;
  return c;
}

// Fonts: 0 the body's, 1 bold, 2 a serif family with an apostrophe, 3 bold italic monospace.
lay::PageLayout hw_page(double w = 612, double h = 792) {
  lay::PageLayout page;
  page.width = w;
  page.height = h;
  page.fonts = {lay::FontStyle{.family = "Body"}, lay::FontStyle{.family = "Body", .bold = true},
                lay::FontStyle{.family = "O'Neil <Pro>", .serif = true},
                lay::FontStyle{.family = "Mono", .bold = true, .italic = true, .monospace = true}};
  return page;
}

// One page with every kind of block, and body text so that the body is "Body" at 11 points.
lay::PageLayout hw_rich_page() {
  lay::PageLayout page = hw_page();
  auto heading = hw_para({{hw_span("Big ", 20, 1), hw_span("Title", 20, 3)}});
  heading.heading = 1;
  heading.align = lay::Align::Center;
  page.blocks.emplace_back(heading);
  auto body = hw_para({{hw_span("Plain & ", 11), hw_span("red", 12, 0, {255, 0, 0})}, {hw_span("next", 11, 2)}});
  body.align = lay::Align::Justify;
  page.blocks.emplace_back(body);
  auto bullet = hw_para({{hw_span("\xe2\x80\xa2 First", 11)}});
  bullet.marker = "\xe2\x80\xa2";
  page.blocks.emplace_back(bullet);
  auto symbol = hw_para({{hw_span("\xe2\x80\xa2", 11, 3), hw_span(" Symbol bullet", 11)}});
  symbol.marker = "\xe2\x80\xa2";
  page.blocks.emplace_back(symbol);
  auto numbered = hw_para({{hw_span("1. Second", 11)}});
  numbered.marker = "1.";
  numbered.indent = -18;
  page.blocks.emplace_back(numbered);
  lay::Table t;
  t.col_edges = {72, 172, 272};
  t.row_edges = {200, 220, 240};
  t.cells = {hw_cell({"A"}, 2), hw_cell({"one", "two"}), hw_cell({}, 1, true), hw_cell({"hot"}, 1, false, {200, 0, 0})};
  page.blocks.emplace_back(t);
  lay::ImageBlock im;
  im.bbox = {0, 300, 612, 400};
  im.width = 2;
  im.height = 1;
  im.data = {0x89, 'P', 0};
  page.blocks.emplace_back(im);
  auto last = hw_para({{hw_span("- end", 11)}});
  last.marker = "-";
  page.blocks.emplace_back(last);
  for (const auto& b : page.blocks) {
    if (const auto* p = std::get_if<lay::Paragraph>(&b)) {
      for (const auto& l : p->lines) page.lines.push_back(l);
    }
  }
  return page;
}

const std::string kHwHead =
    "<!DOCTYPE html>\n<html>\n<head>\n<meta charset=\"utf-8\">\n<title>";

std::string hw_style(const std::string& size, const std::string& family) {
  return "</title>\n<style>\nbody{max-width:52em;margin:2em auto;padding:0 1em;font-size:" + size +
         "pt;line-height:1.35;font-family:'" + family +
         "',sans-serif}\ntable{border-collapse:collapse;margin:1em 0}td{border:1px solid #666;padding:.2em "
         ".4em;vertical-align:top}\nimg{max-width:100%;height:auto}\nhr.page{border:none;border-top:1px dashed "
         "#bbb;margin:2em 0}\nul{padding-left:1.4em}\n</style>\n</head>\n<body>\n";
}

TEST(HtmlWriter, NoPages) {
  EXPECT_EQ(hw::write_html({}, "A<B"), kHwHead + "A&lt;B" + hw_style("11.0", "Calibri") + "</body>\n</html>\n");
  EXPECT_EQ(hw::write_rtf({}), "{\\rtf1\\ansi\\ansicpg1252\\deff0\\uc1{\\fonttbl{\\f0\\fnil Arial;}}"
                               "{\\colortbl;\\red0\\green0\\blue0;}\n}");
}

TEST(HtmlWriter, WholePage) {
  const std::vector<lay::PageLayout> pages = {hw_rich_page(), hw_page(792, 612)};
  const std::string expected =
      kHwHead + "T" + hw_style("11.0", "Body") +
      "<section id=\"page1\">\n"
      "<h1 style=\"text-align:center\">Big <span style=\"font-family:'Mono',monospace;\"><i>Title</i></span></h1>\n"
      "<p style=\"text-align:justify\">Plain &amp; <span style=\"font-size:12.0pt;color:#ff0000;\">red</span>"
      "<span style=\"font-family:'ONeil &lt;Pro&gt;',serif;\"> next</span></p>\n"
      "<ul style=\"list-style:none\">\n"
      "<li>First</li>\n"
      "<li> Symbol bullet</li>\n"
      "<li>1. Second</li>\n"
      "</ul>\n"
      "<table>\n"
      "<tr><td rowspan=\"2\">A</td><td>one<br>two</td></tr>\n"
      "<tr><td><span style=\"color:#c80000;\">hot</span></td></tr>\n"
      "</table>\n"
      "<p><img src=\"data:image/png;base64,iVAA\" width=\"816\" alt=\"\"></p>\n"
      "<ul style=\"list-style:none\">\n"
      "<li>end</li>\n"
      "</ul>\n"
      "</section>\n"
      "<hr class=\"page\">\n"
      "<section id=\"page2\">\n"
      "</section>\n"
      "</body>\n</html>\n";
  EXPECT_EQ(hw::write_html(pages, "T"), expected);
}

TEST(HtmlWriter, SpanMarkup) {
  const auto page = hw_page();
  struct Case {
    lay::Span run;
    std::string html;
  };
  const std::vector<Case> cases = {
      {hw_span("a", 11.5), "a"},
      {hw_span("a", 10.4), "a"},
      {hw_span("a", 12), "<span style=\"font-size:12.0pt;\">a</span>"},
      {hw_span("a", 10.25), "<span style=\"font-size:10.2pt;\">a</span>"},
      {hw_span("a", 10.35), "<span style=\"font-size:10.3pt;\">a</span>"},
      {hw_span("<b>", 11, 1), "<b>&lt;b&gt;</b>"},
      {hw_span("x", 11, 9, {0, 16, 255}), "<span style=\"color:#0010ff;\">x</span>"},
      {hw_span("x", 11, 3), "<span style=\"font-family:'Mono',monospace;\"><i><b>x</b></i></span>"},
      {hw_span("x", 11, 2), "<span style=\"font-family:'ONeil &lt;Pro&gt;',serif;\">x</span>"},
  };
  for (const auto& c : cases) {
    std::string out;
    hw::span_html(out, c.run, page.fonts, "Body", 11);
    EXPECT_EQ(out, c.html) << c.run.text << " " << c.run.size;
  }
  // A family other than the body's that is neither serif nor monospace.
  const std::vector<lay::FontStyle> sans = {lay::FontStyle{.family = "Sans"}};
  std::string out;
  hw::span_html(out, hw_span("s"), sans, "Body", 11);
  EXPECT_EQ(out, "<span style=\"font-family:'Sans',sans-serif;\">s</span>");
}

TEST(HtmlWriter, Base64) {
  struct Case {
    std::vector<std::uint8_t> in;
    std::string out;
  };
  const std::vector<Case> cases = {
      {{}, ""},
      {{'f'}, "Zg=="},
      {{'f', 'o'}, "Zm8="},
      {{'f', 'o', 'o'}, "Zm9v"},
      {{'f', 'o', 'o', 'b', 'a', 'r'}, "Zm9vYmFy"},
      {{0xFB, 0xFF, 0xBF}, "+/+/"},
      {{0, 0, 0, 0}, "AAAAAA=="},
  };
  for (const auto& c : cases) EXPECT_EQ(quorsel_core::base64::encode(c.in), c.out) << c.out;
}

TEST(RtfWriter, TextEscapes) {
  struct Case {
    std::string in, out;
  };
  const std::vector<Case> cases = {
      {"a{b}\\c", "a\\{b\\}\\\\c"},
      {"x\ty", "x\\tab y"},
      {"caf\xc3\xa9", "caf\\u233?"},
      {"\xf0\x9f\x98\x80", "\\u-10179?\\u-8704?"},
      {"\xe2\x82\xac", "\\u8364?"},
      {"\xef\xbf\xbf", "\\u-1?"},
      {"\xff" "a", "\\u-3?a"},
      {"\xe2\x82", "\\u-3?\\u-3?"},
      {"\xed\xa0\x80", "\\u-3?\\u-3?\\u-3?"},
      {"line\nnext", "line\nnext"},
  };
  for (const auto& c : cases) EXPECT_EQ(hw::rtf_text(c.in), c.out) << c.in;
}

TEST(RtfWriter, WholeDocument) {
  const std::vector<lay::PageLayout> pages = {hw_rich_page(), hw_page(792, 612)};
  const std::string cell = "\\clbrdrt\\brdrs\\clbrdrl\\brdrs\\clbrdrb\\brdrs\\clbrdrr\\brdrs\\cellx";
  const std::string expected =
      "{\\rtf1\\ansi\\ansicpg1252\\deff0\\uc1{\\fonttbl{\\f0\\fnil Arial;}{\\f1\\fnil Body;}"
      "{\\f2\\fnil O'Neil <Pro>;}{\\f3\\fnil Mono;}}{\\colortbl;\\red0\\green0\\blue0;\\red255\\green0\\blue0;"
      "\\red200\\green0\\blue0;}\n"
      "\\paperw12240\\paperh15840\\margl1080\\margr1080\\margt1080\\margb1080\n"
      "\\pard\\qc\\sa120 {\\f1\\fs40\\cf1\\b Big }{\\f3\\fs40\\cf1\\b\\i Title}\\par\n"
      "\\pard\\qj\\sa120 {\\f1\\fs22\\cf1 Plain & }{\\f1\\fs24\\cf2 red}{\\f2\\fs22\\cf1  next}\\par\n"
      "\\pard\\ql\\fi-360\\li360\\sa120 {\\f1\\fs22\\cf1 \\u8226? First}\\par\n"
      "\\pard\\ql\\fi-360\\li360\\sa120 {\\f3\\fs22\\cf1\\b\\i \\u8226?}{\\f1\\fs22\\cf1  Symbol bullet}\\par\n"
      "\\pard\\ql\\fi-360\\li360\\sa120 {\\f1\\fs22\\cf1 1. Second}\\par\n"
      "\\trowd\\ltrrow\\trgaph80\\clvmgf" + cell + "2000" + cell + "4000\n"
      "\\pard\\intbl {\\f1\\fs22\\cf1 A}\\cell \\pard\\intbl {\\f1\\fs22\\cf1 one}\\line {\\f1\\fs22\\cf1 two}\\cell \\row\n"
      "\\trowd\\ltrrow\\trgaph80\\clvmrg" + cell + "2000" + cell + "4000\n"
      "\\pard\\intbl \\cell \\pard\\intbl {\\f1\\fs22\\cf3 hot}\\cell \\row\n"
      "\\pard\\par\n"
      "\\pard\\qc{\\pict\\pngblip\\picw2\\pich1\\picwgoal12240\\pichgoal2000 895000}\\par\n"
      "\\pard\\ql\\fi-360\\li360\\sa120 {\\f1\\fs22\\cf1 - end}\\par\n"
      "\\sect\\sectd\\paperw15840\\paperh12240\\margl1080\\margr1080\\margt1080\\margb1080\\landscape\n"
      "}";
  EXPECT_EQ(hw::write_rtf(pages), expected);
}

TEST(RtfWriter, IndentsAndFontsOutsideTheTable) {
  auto page = hw_page();
  auto p = hw_para({{hw_span("i", 10.25, 7)}});
  p.indent = 2.5;
  page.blocks.emplace_back(p);
  auto q = hw_para({{hw_span("j", 11, 1)}});
  q.indent = 2;
  q.align = lay::Align::Right;
  page.blocks.emplace_back(q);
  lay::ImageBlock im;
  im.bbox = {10, 10, 20.125, 30};
  im.jpeg = true;
  im.data = {0xff, 0xd8};
  page.blocks.emplace_back(im);
  const std::string rtf = hw::write_rtf(std::vector<lay::PageLayout>{page});
  EXPECT_NE(rtf.find("\\pard\\ql\\fi50\\sa120 {\\f0\\fs21\\cf1 i}\\par\n"), std::string::npos) << rtf;
  EXPECT_NE(rtf.find("\\pard\\qr\\sa120 {\\f1\\fs22\\cf1\\b j}\\par\n"), std::string::npos) << rtf;
  EXPECT_NE(rtf.find("{\\pict\\jpegblip\\picw0\\pich0\\picwgoal203\\pichgoal400 ffd8}"), std::string::npos) << rtf;
}

// A right-to-left paragraph is marked so in both formats, and its alignment names the side of the
// page it sits at; right-to-left runs carry their associated RTF properties.
TEST(RtfWriter, RightToLeftParagraphsAndRuns) {
  auto page = hw_page();
  const struct {
    lay::Align align;
    const char* rtf;
    const char* html;
  } cases[] = {{lay::Align::Right, "\\pard\\rtlpar\\qr\\sa120 ", "<p dir=\"rtl\" style=\"text-align:right\">"},
               {lay::Align::Left, "\\pard\\rtlpar\\ql\\sa120 ", "<p dir=\"rtl\" style=\"text-align:left\">"},
               {lay::Align::Center, "\\pard\\rtlpar\\qc\\sa120 ", "<p dir=\"rtl\" style=\"text-align:center\">"}};
  for (const auto& c : cases) {
    auto p = hw_para({{hw_span("שלום", 11, 1)}});
    p.rtl = true;
    p.align = c.align;
    page.blocks.assign(1, p);
    const std::vector<lay::PageLayout> pages{page};
    const std::string rtf = hw::write_rtf(pages);
    EXPECT_NE(rtf.find(std::string(c.rtf) + "{\\f1\\fs22\\cf1\\b\\rtlch\\af1\\afs22\\ab \\u1513?\\u1500?\\u1493?\\u1501?}"),
              std::string::npos)
        << rtf;
    const std::string html = hw::write_html(pages, "T", "he");
    EXPECT_NE(html.find(std::string(c.html) + "<b>שלום</b></p>"), std::string::npos) << html;
    EXPECT_NE(html.find("<html lang=\"he\">"), std::string::npos);
  }
  // A left-to-right paragraph keeps its marks off, but a Hebrew run in it is right to left.
  auto q = hw_para({{hw_span("The word ", 11, 0), hw_span("שלום", 11, 1)}});
  page.blocks.assign(1, q);
  const std::vector<lay::PageLayout> pages{page};
  const std::string rtf = hw::write_rtf(pages);
  EXPECT_NE(rtf.find("\\pard\\ql\\sa120 {\\f1\\fs22\\cf1 The word }{\\f1\\fs22\\cf1\\b\\rtlch"), std::string::npos) << rtf;
  EXPECT_NE(hw::write_html(pages, "T").find("<html>\n<head>"), std::string::npos);
}

// A grid short of cells (the analysis never makes one) writes no rows rather than reading past it.
TEST(HtmlWriter, ShortGridWritesNoRows) {
  auto page = hw_page();
  lay::Table t;
  t.col_edges = {0, 10, 20};
  t.row_edges = {0, 10, 20};
  t.cells = {hw_cell({"only"})};
  page.blocks.emplace_back(t);
  const std::vector<lay::PageLayout> pages = {page};
  const std::string html = hw::write_html(pages, "T");
  EXPECT_NE(html.find("<section id=\"page1\">\n<table>\n</table>\n</section>"), std::string::npos) << html;
  const std::string rtf = hw::write_rtf(pages);
  EXPECT_EQ(rtf.find("\\trowd"), std::string::npos);
  EXPECT_NE(rtf.find("\\pard\\par\n}"), std::string::npos) << rtf;
}

}  // namespace
