#include "export/pptx/pptx.h"

#include <gtest/gtest.h>

#include <pugixml.hpp>

#include <array>
#include <cmath>
#include <limits>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "export/layout/analyze.h"
#include "layout/page_fixture.h"
#include "peer_text.h"
#include "zipw/zip_read.h"

namespace {

namespace lay = quorsel_export::layout;
namespace px = quorsel_export::pptx;

lay::Line pp_line(std::string text, lay::Box box, double size = 12, std::size_t font = 0) {
  lay::Line l;
  l.spans.push_back(lay::Span{.text = std::move(text), .font = font, .size = size, .bbox = box, .rgb = {}});
  l.bbox = box;
  l.baseline = box.y1;
  return l;
}

lay::Paragraph pp_paragraph(std::vector<lay::Line> lines) {
  lay::Paragraph p;
  p.bbox = lines.front().bbox;
  for (const auto& l : lines) p.bbox = lay::unite(p.bbox, l.bbox);
  p.lines = std::move(lines);
  return p;
}

lay::PageLayout pp_page(double w = 612, double h = 792) {
  lay::PageLayout page;
  page.width = w;
  page.height = h;
  page.fonts = {lay::FontStyle{.family = "Helvetica"},
                lay::FontStyle{.family = "Times & <Co>", .bold = true, .italic = true, .serif = true}};
  return page;
}

lay::ImageBlock pp_image(lay::Box box, bool jpeg, std::uint8_t fill) {
  lay::ImageBlock im;
  im.data.assign(80, fill);
  im.bbox = box;
  im.width = 4;
  im.height = 4;
  im.jpeg = jpeg;
  return im;
}

lay::Cell pp_cell(std::string text, std::uint32_t rows = 1, std::uint32_t cols = 1, double size = 10) {
  lay::Cell c;
  c.row_span = rows;
  c.col_span = cols;
  if (!text.empty()) c.paragraphs.push_back(pp_paragraph({pp_line(std::move(text), {0, 0, 20, 10}, size)}));
  return c;
}

lay::Cell pp_covered() {
  lay::Cell c;
  c.covered = true;
  return c;
}

// A table of 3 x 3 cells, 100 wide and 20 high, from (72, y0).
lay::Table pp_table(std::vector<lay::Cell> cells, double y0 = 400) {
  lay::Table t;
  t.col_edges = {72, 172, 272, 372};
  t.row_edges = {y0, y0 + 20, y0 + 40, y0 + 60};
  t.cells = std::move(cells);
  t.bbox = {72, y0, 372, y0 + 60};
  return t;
}

// The written package, each entry by name, in order.
struct PpPackage {
  std::vector<std::string> names;
  std::map<std::string, std::string> parts;

  pugi::xml_document xml(const std::string& name) const {
    pugi::xml_document d;
    const auto it = parts.find(name);
    EXPECT_NE(it, parts.end()) << name;
    if (it != parts.end()) {
      EXPECT_TRUE(d.load_string(it->second.c_str())) << name;
    }
    return d;
  }
};

PpPackage pp_write(const std::vector<lay::PageLayout>& pages, std::string_view title = "T") {
  PpPackage out;
  const auto bytes = px::write(pages, title);
  EXPECT_TRUE(bytes.has_value());
  if (!bytes) return out;
  const auto entries = zip_testing::libzip_read(*bytes);
  EXPECT_TRUE(entries.has_value());
  if (!entries) return out;
  for (const auto& e : *entries) {
    out.names.push_back(e.name);
    out.parts[e.name] = std::string(e.data.begin(), e.data.end());
  }
  return out;
}

long long pp_attr(const pugi::xml_node& n, const char* name) { return n.attribute(name).as_llong(-1); }

std::array<long long, 4> pp_frame(const pugi::xml_node& shape) {
  const auto xfrm = shape.select_node(".//a:off/..").node();
  return {pp_attr(xfrm.child("a:off"), "x"), pp_attr(xfrm.child("a:off"), "y"), pp_attr(xfrm.child("a:ext"), "cx"),
          pp_attr(xfrm.child("a:ext"), "cy")};
}

pugi::xml_node pp_tree(const pugi::xml_document& slide) { return slide.select_node("/p:sld/p:cSld/p:spTree").node(); }

TEST(PptxEmu, RoundsHalvesAwayFromZeroAndStaysInRange) {
  const struct {
    double points;
    std::int64_t emu;
  } cases[] = {{1, 12700},
               {0.5 / 12700, 1},
               {-0.5 / 12700, -1},
               {0.49 / 12700, 0},
               {612, 7'772'400},
               {std::numeric_limits<double>::quiet_NaN(), 0},
               {std::numeric_limits<double>::infinity(), 0},
               {1e300, 27'273'042'316'900},
               {-1e300, -27'273'042'316'900}};
  for (const auto& c : cases) EXPECT_EQ(px::emu(c.points), c.emu) << c.points;
}

TEST(PptxSlides, SizeFollowsTheFirstPageWithinOneToFiftySixInches) {
  const struct {
    double w, h;
    std::int64_t cx, cy;
  } cases[] = {{612, 792, 7'772'400, 10'058'400},
               {10, 10, 914'400, 914'400},
               {5000, 300, 51'206'400, 3'810'000},
               {0, std::numeric_limits<double>::quiet_NaN(), 914'400, 914'400}};
  for (const auto& c : cases) {
    const std::vector<lay::PageLayout> pages = {pp_page(c.w, c.h), pp_page()};
    EXPECT_EQ(px::slide_size(pages), std::make_pair(c.cx, c.cy)) << c.w << " x " << c.h;
    const auto pres = pp_write(pages).xml("ppt/presentation.xml");
    const auto sz = pres.select_node("/p:presentation/p:sldSz").node();
    EXPECT_EQ(pp_attr(sz, "cx"), c.cx);
    EXPECT_EQ(pp_attr(sz, "cy"), c.cy);
  }
  EXPECT_EQ(px::slide_size({}), std::make_pair(std::int64_t{9'144'000}, std::int64_t{6'858'000}));
  // The factor: 1 on the first page, 0.5 on a page twice its size, 1 on a page without area.
  const auto slide = px::slide_size(std::vector<lay::PageLayout>{pp_page()});
  EXPECT_EQ(px::fit_factor(pp_page(), slide), 1);
  EXPECT_EQ(px::fit_factor(pp_page(1224, 1584), slide), 0.5);
  EXPECT_EQ(px::fit_factor(pp_page(1224, 792), slide), 0.5);
  EXPECT_EQ(px::fit_factor(pp_page(0, 792), slide), 1);
  EXPECT_EQ(px::fit_factor(pp_page(10, 10), px::slide_size(std::vector<lay::PageLayout>{pp_page(10, 10)})), 7.2);
}

TEST(PptxSlides, PackageEntriesAndIdsInOrder) {
  lay::PageLayout one = pp_page();
  one.blocks.emplace_back(pp_paragraph({pp_line("Hello", {72, 72, 172, 84})}));
  one.blocks.emplace_back(pp_image({72, 100, 172, 200}, false, 1));
  one.blocks.emplace_back(pp_table(std::vector<lay::Cell>(9, pp_cell("x"))));
  const auto pkg = pp_write({one, pp_page()}, "A & B");
  const std::vector<std::string> want = {"ppt/media/image1.png",
                                         "ppt/slides/slide1.xml",
                                         "ppt/slides/_rels/slide1.xml.rels",
                                         "ppt/slides/slide2.xml",
                                         "ppt/slides/_rels/slide2.xml.rels",
                                         "[Content_Types].xml",
                                         "_rels/.rels",
                                         "docProps/core.xml",
                                         "docProps/app.xml",
                                         "ppt/presentation.xml",
                                         "ppt/_rels/presentation.xml.rels",
                                         "ppt/slideMasters/slideMaster1.xml",
                                         "ppt/slideMasters/_rels/slideMaster1.xml.rels",
                                         "ppt/slideLayouts/slideLayout1.xml",
                                         "ppt/slideLayouts/_rels/slideLayout1.xml.rels",
                                         "ppt/theme/theme1.xml",
                                         "ppt/presProps.xml",
                                         "ppt/viewProps.xml",
                                         "ppt/tableStyles.xml"};
  EXPECT_EQ(pkg.names, want);
  for (const auto& [name, text] : pkg.parts) {
    if (name.starts_with("ppt/media/")) continue;
    EXPECT_TRUE(text.starts_with("<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n<")) << name;
    EXPECT_EQ(text.find('\n', 56), std::string::npos) << name << ": white space between elements";
    pugi::xml_document d;
    EXPECT_TRUE(d.load_string(text.c_str())) << name;
  }
  // The picture takes id 2 though it comes second in reading order; then text and table.
  const auto slide = pkg.xml("ppt/slides/slide1.xml");
  std::vector<std::string> shapes;
  for (const auto& c : pp_tree(slide).children()) {
    if (std::string_view(c.name()) == "p:nvGrpSpPr" || std::string_view(c.name()) == "p:grpSpPr") continue;
    const auto cnv = c.select_node("./*/p:cNvPr").node();
    shapes.push_back(std::string(c.name()) + " " + cnv.attribute("id").value() + " " + cnv.attribute("name").value());
  }
  EXPECT_EQ(shapes, (std::vector<std::string>{"p:pic 2 Picture 2", "p:sp 3 Text 3", "p:graphicFrame 4 Table 4"}));
  EXPECT_TRUE(slide.select_node("/p:sld/p:cSld/p:spTree/p:nvGrpSpPr/p:cNvPr[@id='1'][@name='']"));
  EXPECT_TRUE(slide.select_node("/p:sld/p:clrMapOvr/a:masterClrMapping"));
  const auto pres = pkg.xml("ppt/presentation.xml");
  std::vector<std::string> ids;
  for (const auto& s : pres.select_nodes("/p:presentation/p:sldIdLst/p:sldId"))
    ids.push_back(std::string(s.node().attribute("id").value()) + " " + s.node().attribute("r:id").value());
  EXPECT_EQ(ids, (std::vector<std::string>{"256 rIdSlide1", "257 rIdSlide2"}));
  const auto rels = pkg.xml("ppt/_rels/presentation.xml.rels");
  EXPECT_STREQ(rels.select_node("//Relationship[@Id='rIdSlide2']/@Target").attribute().value(), "slides/slide2.xml");
  const auto types = pkg.xml("[Content_Types].xml");
  EXPECT_TRUE(types.select_node("//Override[@PartName='/ppt/slides/slide2.xml']"));
  EXPECT_TRUE(types.select_node("//Default[@Extension='jpeg'][@ContentType='image/jpeg']"));
  EXPECT_STREQ(pkg.xml("docProps/core.xml").select_node("//dc:title").node().text().get(), "A & B");
  EXPECT_STREQ(pkg.xml("_rels/.rels").select_node("//Relationship[@Id='rId1']/@Target").attribute().value(),
               "ppt/presentation.xml");
}

TEST(PptxSlides, NoPagesGiveADefaultSizeAndNoSlide) {
  const auto pkg = pp_write({});
  for (const auto& n : pkg.names) EXPECT_FALSE(n.starts_with("ppt/slides/")) << n;
  const auto pres = pkg.xml("ppt/presentation.xml");
  EXPECT_FALSE(pres.select_node("//p:sldId"));
  EXPECT_EQ(pp_attr(pres.select_node("//p:sldSz").node(), "cx"), 9'144'000);
  EXPECT_TRUE(pres.select_node("/p:presentation/p:sldMasterIdLst/p:sldMasterId[@id='2147483648']"));
}

TEST(PptxText, BoxesWrapAndScale) {
  lay::PageLayout one = pp_page();
  one.blocks.emplace_back(pp_paragraph({pp_line("one line", {72, 100, 172, 112})}));
  one.blocks.emplace_back(
      pp_paragraph({pp_line("first of two", {72, 200, 172, 212}), pp_line("second", {72, 214, 130, 226})}));
  // Twice the first page's size: every box and size halves.
  lay::PageLayout two = pp_page(1224, 1584);
  two.blocks.emplace_back(pp_paragraph({pp_line("halved", {200, 400, 400, 424}, 24)}));
  const auto pkg = pp_write({one, two});
  const auto s1 = pkg.xml("ppt/slides/slide1.xml");
  const auto boxes = s1.select_nodes("//p:sp");
  ASSERT_EQ(boxes.size(), 2u);
  // 100 points wide: round((100 * 1.04 + 2) * 12700) = 1,346,200.
  EXPECT_EQ(pp_frame(boxes[0].node()), (std::array<long long, 4>{914'400, 1'270'000, 1'346'200, 177'800}));
  EXPECT_STREQ(boxes[0].node().select_node(".//a:bodyPr/@wrap").attribute().value(), "none");
  EXPECT_STREQ(boxes[1].node().select_node(".//a:bodyPr/@wrap").attribute().value(), "square");
  EXPECT_EQ(pp_frame(boxes[1].node())[3], px::emu(28));
  // Both lines become one DrawingML paragraph joined by a space.
  EXPECT_STREQ(boxes[1].node().select_node(".//a:t").node().text().get(), "first of two second");
  const auto body = boxes[0].node().select_node(".//a:bodyPr").node();
  for (const char* inset : {"lIns", "tIns", "rIns", "bIns"}) EXPECT_STREQ(body.attribute(inset).value(), "0");
  EXPECT_TRUE(body.child("a:noAutofit"));

  const auto s2 = pkg.xml("ppt/slides/slide2.xml");
  const auto halved = s2.select_node("//p:sp").node();
  EXPECT_EQ(pp_frame(halved), (std::array<long long, 4>{px::emu(100), px::emu(200), px::emu(100 * 1.04 + 2),
                                                        px::emu(14)}));
  EXPECT_EQ(pp_attr(halved.select_node(".//a:rPr").node(), "sz"), 1200);
}

// Running text flows again in its box, joined by spaces, so that a wider face wraps it; lines
// broken by their content (half of them ending short of the paragraph's edge, or a quarter of
// them and starting at different places after the first, as an index's entries and
// sub-entries) keep the page's breaks and do not wrap again.
TEST(PptxText, LineBreaksStayWhereTheContentBreaksThem) {
  const struct {
    const char* name;
    std::vector<lay::Line> lines;
    std::vector<std::string> parts;  // the a:p's children: a:r by their text
    const char* wrap;
  } cases[] = {
      {"runningText",
       {pp_line("an indented first", {82, 100, 272, 112}), pp_line("line and then", {72, 114, 272, 126}),
        pp_line("the last", {72, 128, 150, 140})},
       {"a:pPr", "an indented first line and then the last"},
       "square"},
      {"shortLines",
       {pp_line("apples", {72, 100, 120, 112}), pp_line("pears", {72, 114, 115, 126}), pp_line("a longer last entry", {72, 128, 272, 140})},
       {"a:pPr", "apples", "a:br", "pears", "a:br", "a longer last entry"},
       "none"},
      {"indexEntries",
       {pp_line("entry one", {72, 100, 150, 112}), pp_line("its sub-entry, 12", {82, 114, 272, 126}),
        pp_line("entry two, 14", {72, 128, 268, 140}), pp_line("its sub-entry, 15", {82, 142, 272, 154}),
        pp_line("entry three, 16", {72, 156, 270, 168})},
       {"a:pPr", "entry one", "a:br", "its sub-entry, 12", "a:br", "entry two, 14", "a:br", "its sub-entry, 15", "a:br",
        "entry three, 16"},
       "none"},
      // Dot leaders carry every entry to its page number: the lines fill the measure.
      {"leadersToTheEdge",
       {pp_line("entry one, 12", {72, 100, 272, 112}), pp_line("its sub-entry, 13", {82, 114, 272, 126}),
        pp_line("entry two, 14", {72, 128, 270, 140})},
       {"a:pPr", "entry one, 12 its sub-entry, 13 entry two, 14"},
       "square"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    lay::PageLayout page = pp_page();
    page.blocks.emplace_back(pp_paragraph(c.lines));
    const auto slide = pp_write({page}).xml("ppt/slides/slide1.xml");
    const auto box = slide.select_node("//p:sp").node();
    std::vector<std::string> parts;
    for (const auto& child : box.select_node(".//a:p").node().children())
      parts.push_back(child.name() == std::string("a:r") ? child.child("a:t").text().get() : child.name());
    EXPECT_EQ(parts, c.parts);
    EXPECT_STREQ(box.select_node(".//a:bodyPr/@wrap").attribute().value(), c.wrap);
  }
}

// A text box's slack to the right, on a slide 612 points wide: a justified line set out over
// a box past the slide's edge loses its last words off the slide.
struct PpEdgeCase {
  const char* name;
  double x0, x1;  // the paragraph's words, from y 100 to 126
  double cx;      // the box's width in points
};

class PptxBoxEdge : public testing::TestWithParam<PpEdgeCase> {};

TEST_P(PptxBoxEdge, SlackStopsAtTheSlidesEdge) {
  const PpEdgeCase& c = GetParam();
  lay::PageLayout page = pp_page();
  lay::Paragraph p = pp_paragraph({pp_line("first of two lines", {c.x0, 100, c.x1, 112}),
                                   pp_line("second", {c.x0, 114, c.x0 + 40, 126})});
  p.align = lay::Align::Justify;
  page.blocks.emplace_back(std::move(p));
  const auto slide = pp_write({page}).xml("ppt/slides/slide1.xml");
  const auto box = slide.select_node("//p:sp").node();
  ASSERT_TRUE(box);
  const auto frame = pp_frame(box);
  EXPECT_EQ(frame[0], px::emu(c.x0));
  EXPECT_EQ(frame[2], px::emu(c.cx)) << c.name;
}

INSTANTIATE_TEST_SUITE_P(
    Boxes, PptxBoxEdge,
    testing::Values(PpEdgeCase{"room to spare", 72, 372, 300 * 1.04 + 2},
                    // Words up to 600: 4% more would reach 623.
                    PpEdgeCase{"near the edge", 82, 600, 612 - 82},
                    PpEdgeCase{"at the edge", 100, 612, 512},
                    // An overfull line already past the edge keeps its words' width.
                    PpEdgeCase{"past the edge", 100, 630, 530}),
    [](const testing::TestParamInfo<PpEdgeCase>& info) {
      std::string n = info.param.name;
      for (char& ch : n)
        if (ch == ' ') ch = '_';
      return n;
    });

TEST(PptxText, RunAttributes) {
  const struct {
    double size;
    std::size_t font;
    long long sz;
    const char* b;
    const char* i;
    const char* typeface;
  } cases[] = {
      {10.5, 0, 1050, "0", "0", "Helvetica"},
      {0.4, 0, 100, "0", "0", "Helvetica"},
      {5000, 1, 400000, "1", "1", "Times & <Co>"},
      {std::numeric_limits<double>::quiet_NaN(), 0, 100, "0", "0", "Helvetica"},
      {12, 7, 1200, "0", "0", "Arial"},
  };
  const auto fonts = pp_page().fonts;
  for (const auto& c : cases) {
    lay::Paragraph p = pp_paragraph({pp_line("a < b & \"c\"", {0, 0, 10, 10}, c.size, c.font)});
    p.lines[0].spans[0].rgb = {0xAB, 0x0C, 0xFF};
    std::string x;
    px::runs_xml(x, p, fonts);
    pugi::xml_document d;
    ASSERT_TRUE(d.load_string(x.c_str())) << x;
    const auto rpr = d.select_node("/a:p/a:r/a:rPr").node();
    EXPECT_STREQ(rpr.attribute("lang").value(), "en-US");
    EXPECT_EQ(pp_attr(rpr, "sz"), c.sz) << c.size;
    EXPECT_STREQ(rpr.attribute("b").value(), c.b) << c.font;
    EXPECT_STREQ(rpr.attribute("i").value(), c.i) << c.font;
    EXPECT_STREQ(rpr.attribute("dirty").value(), "0");
    EXPECT_STREQ(rpr.select_node("a:solidFill/a:srgbClr/@val").attribute().value(), "AB0CFF");
    for (const char* f : {"a:latin", "a:ea", "a:cs"}) EXPECT_STREQ(rpr.child(f).attribute("typeface").value(), c.typeface);
    EXPECT_STREQ(d.select_node("/a:p/a:r/a:t").node().text().get(), "a < b & \"c\"");
  }
  const std::pair<lay::Align, const char*> aligns[] = {
      {lay::Align::Left, "l"}, {lay::Align::Center, "ctr"}, {lay::Align::Right, "r"}, {lay::Align::Justify, "l"}};
  for (const auto& [align, want] : aligns) {
    lay::Paragraph p = pp_paragraph({pp_line("x", {0, 0, 10, 10})});
    p.align = align;
    std::string x;
    px::runs_xml(x, p, fonts);
    EXPECT_TRUE(x.starts_with(std::string("<a:p><a:pPr algn=\"") + want + "\"/>")) << x;
  }
}

// A leader's dots read with the page's gaps as spaces are closed up; other dots keep their spaces.
TEST(PptxText, DotLeadersAreClosedUp) {
  const std::pair<const char*, const char*> cases[] = {
      {"Imports . . . . . . 3", "Imports ...... 3"},
      {"x . . . 21", "x ... 21"},
      {"a . . b", "a . . b"},
      {"e.g. a. b. c", "e.g. a. b. c"},
      {"1.2.3 . . . . 4", "1.2.3 .... 4"},
      {"wait ...", "wait ..."},
  };
  const auto fonts = pp_page().fonts;
  for (const auto& [text, want] : cases) {
    std::string x;
    px::runs_xml(x, pp_paragraph({pp_line(text, {0, 0, 10, 10})}), fonts);
    pugi::xml_document d;
    ASSERT_TRUE(d.load_string(x.c_str())) << x;
    EXPECT_STREQ(d.select_node("/a:p/a:r/a:t").node().text().get(), want) << text;
  }
}

// A paragraph that reads right to left is marked so and set from the right, justified or not.
TEST(PptxText, RightToLeftParagraphsAreSetFromTheRight) {
  const auto fonts = pp_page().fonts;
  const struct {
    lay::Align align;
    bool rtl;
    const char* ppr;
  } cases[] = {{lay::Align::Justify, true, "<a:pPr algn=\"r\" rtl=\"1\"/>"},
               {lay::Align::Right, true, "<a:pPr algn=\"r\" rtl=\"1\"/>"},
               {lay::Align::Center, true, "<a:pPr algn=\"ctr\" rtl=\"1\"/>"},
               {lay::Align::Justify, false, "<a:pPr algn=\"l\"/>"}};
  for (const auto& c : cases) {
    lay::Paragraph p = pp_paragraph({pp_line("שלום", {0, 0, 10, 10})});
    p.align = c.align;
    p.rtl = c.rtl;
    std::string x;
    px::runs_xml(x, p, fonts);
    EXPECT_TRUE(x.starts_with(std::string("<a:p>") + c.ppr)) << x;
  }
}

TEST(PptxPictures, NumberedAcrossSlidesAndPlaced) {
  lay::PageLayout one = pp_page();
  one.blocks.emplace_back(pp_image({10, 20, 110, 70}, false, 1));
  one.blocks.emplace_back(pp_image({200.3, 300.7, 250.1, 350.9}, true, 2));
  lay::PageLayout two = pp_page(1224, 1584);
  two.blocks.emplace_back(pp_image({100, 200, 300, 301}, false, 3));
  const auto pkg = pp_write({one, two});
  const std::map<std::string, std::uint8_t> media = {
      {"ppt/media/image1.png", 1}, {"ppt/media/image2.jpeg", 2}, {"ppt/media/image3.png", 3}};
  for (const auto& [name, fill] : media) {
    ASSERT_TRUE(pkg.parts.contains(name)) << name;
    EXPECT_EQ(pkg.parts.at(name), std::string(80, static_cast<char>(fill))) << name;
  }
  const auto r1 = pkg.xml("ppt/slides/_rels/slide1.xml.rels");
  const auto r2 = pkg.xml("ppt/slides/_rels/slide2.xml.rels");
  EXPECT_STREQ(r1.select_node("//Relationship[@Id='rIdLayout']/@Target").attribute().value(),
               "../slideLayouts/slideLayout1.xml");
  EXPECT_STREQ(r1.select_node("//Relationship[@Id='rIdImg2']/@Target").attribute().value(), "../media/image2.jpeg");
  EXPECT_STREQ(r2.select_node("//Relationship[@Id='rIdImg3']/@Target").attribute().value(), "../media/image3.png");
  EXPECT_FALSE(r2.select_node("//Relationship[@Id='rIdImg1']"));
  const auto s1 = pkg.xml("ppt/slides/slide1.xml");
  const auto pics = s1.select_nodes("//p:pic");
  ASSERT_EQ(pics.size(), 2u);
  EXPECT_STREQ(pics[1].node().select_node(".//a:blip/@r:embed").attribute().value(), "rIdImg2");
  EXPECT_EQ(pp_frame(pics[0].node()), (std::array<long long, 4>{127'000, 254'000, 1'270'000, 635'000}));
  EXPECT_EQ(pp_frame(pics[1].node()), (std::array<long long, 4>{px::emu(200.3), px::emu(300.7), px::emu(250.1 - 200.3),
                                                                px::emu(350.9 - 300.7)}));
  // Half of each EMU value, cut toward zero: 101 points high is 1,282,700 EMU, halved 641,350.
  const auto s2 = pkg.xml("ppt/slides/slide2.xml");
  const auto pic = s2.select_node("//p:pic").node();
  EXPECT_EQ(pp_frame(pic), (std::array<long long, 4>{635'000, 1'270'000, 1'270'000, 641'350}));
  EXPECT_STREQ(pic.select_node(".//p:cNvPr/@id").attribute().value(), "2");
  EXPECT_STREQ(pic.select_node(".//a:picLocks/@noChangeAspect").attribute().value(), "1");
}

TEST(PptxTables, MergesSpansAndBorders) {
  // Row 0: a cell over two columns, then one over two rows; row 1: two cells and the covered
  // one; row 2: a cell over 2 x 2 and a span that reaches past the grid.
  std::vector<lay::Cell> cells = {pp_cell("wide", 1, 2), pp_covered(), pp_cell("tall", 2, 1),
                                  pp_cell("a"),          pp_cell(""),  pp_covered(),
                                  pp_cell("edge", 4, 1), pp_cell("b"), pp_cell("past", 1, 5)};
  lay::PageLayout page = pp_page();
  page.blocks.emplace_back(pp_table(std::move(cells)));
  const auto slide = pp_write({page}).xml("ppt/slides/slide1.xml");
  const auto frame = slide.select_node("//p:graphicFrame").node();
  EXPECT_EQ(pp_frame(frame), (std::array<long long, 4>{914'400, 5'080'000, 3'810'000, 762'000}));
  EXPECT_STREQ(frame.select_node(".//a:graphicData/@uri").attribute().value(),
               "http://schemas.openxmlformats.org/drawingml/2006/table");
  std::vector<long long> grid;
  for (const auto& g : frame.select_nodes(".//a:gridCol")) grid.push_back(pp_attr(g.node(), "w"));
  EXPECT_EQ(grid, (std::vector<long long>{1'270'000, 1'270'000, 1'270'000}));
  std::vector<std::string> seen;
  for (const auto& tr : frame.select_nodes(".//a:tr")) {
    EXPECT_EQ(pp_attr(tr.node(), "h"), 254'000);
    for (const auto& tc : tr.node().children("a:tc")) {
      std::string s;
      for (const char* a : {"gridSpan", "rowSpan", "hMerge", "vMerge"})
        if (tc.attribute(a)) s += std::string(a) + "=" + tc.attribute(a).value() + " ";
      const auto t = tc.select_node(".//a:t");
      s += t ? t.node().text().get() : (tc.select_node("a:txBody/a:p/a:endParaRPr[@lang='en-US']") ? "(empty)" : "?");
      seen.push_back(s);
      const auto pr = tc.child("a:tcPr");
      EXPECT_STREQ(pr.attribute("marL").value(), "45720");
      EXPECT_STREQ(pr.attribute("marT").value(), "0");
      EXPECT_STREQ(pr.attribute("marB").value(), "0");
      EXPECT_EQ(pr.select_nodes("./*[@w='6350']/a:solidFill/a:srgbClr[@val='000000']").size(), 4u);
      EXPECT_TRUE(pr.last_child() == pr.child("a:noFill"));
    }
  }
  EXPECT_EQ(seen, (std::vector<std::string>{"gridSpan=2 wide", "hMerge=1 (empty)", "rowSpan=2 tall", "a", "(empty)",
                                            "vMerge=1 (empty)", "edge", "b", "past"}));
}

// A table on a page twice the slide's size is halved with everything else and stays on it.
TEST(PptxTables, ScaledWithTheirPage) {
  lay::PageLayout two = pp_page(1224, 1584);
  lay::Table t = pp_table(std::vector<lay::Cell>(9, pp_cell("n", 1, 1, 20)), 1400);
  for (double& e : t.col_edges) e *= 3;
  t.bbox.x0 *= 3;
  t.bbox.x1 *= 3;
  two.blocks.emplace_back(std::move(t));
  const auto pkg = pp_write({pp_page(), two});
  const auto frame = pkg.xml("ppt/slides/slide2.xml").select_node("//p:graphicFrame").node();
  const auto f = pp_frame(frame);
  EXPECT_EQ(f, (std::array<long long, 4>{px::emu(108), px::emu(700), px::emu(450), px::emu(30)}));
  EXPECT_LE(f[0] + f[2], 7'772'400);
  EXPECT_LE(f[1] + f[3], 10'058'400);
  EXPECT_EQ(pp_attr(frame.select_node(".//a:gridCol").node(), "w"), px::emu(150));
  EXPECT_EQ(pp_attr(frame.select_node(".//a:tr").node(), "h"), px::emu(10));
  EXPECT_EQ(pp_attr(frame.select_node(".//a:rPr").node(), "sz"), 1000);
}

// Numbers that are not finite, boxes whose edges cross and grids shorter than their edges still
// give parts that parse, with extents of zero and no "nan" or "inf".
TEST(PptxHostile, OddLayoutsStayWellFormed) {
  lay::PageLayout page = pp_page(std::numeric_limits<double>::infinity(), 792);
  const double nan = std::numeric_limits<double>::quiet_NaN();
  page.blocks.emplace_back(pp_paragraph({pp_line("odd", {nan, 10, 5, nan}, nan)}));
  page.blocks.emplace_back(pp_image({300, 300, 100, 100}, false, 9));
  lay::Table short_grid = pp_table({pp_cell("only", 1, 3)});
  page.blocks.emplace_back(std::move(short_grid));
  const auto pkg = pp_write({page, pp_page(0, 0)});
  for (const auto& [name, text] : pkg.parts) {
    if (name.starts_with("ppt/media/")) continue;
    pugi::xml_document d;
    EXPECT_TRUE(d.load_string(text.c_str())) << name;
    EXPECT_EQ(text.find("nan"), std::string::npos) << name;
    EXPECT_EQ(text.find("inf"), std::string::npos) << name;
  }
  const auto slide = pkg.xml("ppt/slides/slide1.xml");
  EXPECT_EQ(pp_frame(slide.select_node("//p:pic").node())[2], 0);
  EXPECT_EQ(slide.select_nodes("//a:tc").size(), 9u);
  EXPECT_EQ(pp_attr(slide.select_node("//a:tc").node(), "gridSpan"), 3);
}

// An index page of two columns 10 points apart at 9 points, page numbers set flush with
// the left column's edge: a slide holds the left column's entries before the right's, in the
// order pdftotext reads the page.
TEST(PptxText, AnIndexPageInTwoCloseColumnsIsWrittenColumnByColumn) {
  layout_testing::OnePage page;
  std::string content = "BT /F1 9 Tf";
  std::vector<std::string> left, right;
  for (int i = 0; i < 8; ++i) {
    const int y = 700 - 11 * i;
    left.push_back("apple" + std::string(1, static_cast<char>('a' + i)));
    right.push_back("melon" + std::string(1, static_cast<char>('a' + i)));
    // "12" is 10 points wide: the left column ends at 290, the right starts at 300.
    content += " 1 0 0 1 72 " + std::to_string(y) + " Tm (" + left.back() + ") Tj";
    content += " 1 0 0 1 280 " + std::to_string(y) + " Tm (12) Tj";
    content += " 1 0 0 1 300 " + std::to_string(y) + " Tm (" + right.back() + ") Tj";
    content += " 1 0 0 1 508 " + std::to_string(y) + " Tm (34) Tj";
  }
  page.content = content + " ET";
  const auto view = page.view();
  ASSERT_TRUE(view);
  const auto analysed = lay::analyze(*view, 0, {});
  ASSERT_TRUE(analysed.has_value());
  const auto package = pp_write({*analysed});
  const auto slide = package.xml("ppt/slides/slide1.xml");
  std::string text;
  for (const auto& t : slide.select_nodes("//a:t")) text += std::string(t.node().text().get()) + " ";
  std::size_t last_left = 0, first_right = std::string::npos;
  for (const auto& w : left) {
    ASSERT_NE(text.find(w), std::string::npos) << w << " in " << text;
    last_left = std::max(last_left, text.find(w));
  }
  for (const auto& w : right) {
    ASSERT_NE(text.find(w), std::string::npos) << w << " in " << text;
    first_right = std::min(first_right, text.find(w));
  }
  EXPECT_LT(last_left, first_right) << text;

  quorsel_core::testing::TempFile pdf("index.pdf");
  pdf.write(page.bytes());
  const std::string peer = quorsel_export::peer_text::pdftotext(pdf.path());
  ASSERT_NE(peer.find("melonh"), std::string::npos) << "pdftotext read the page";
  EXPECT_EQ(quorsel_export::peer_text::letter_share(peer, text, pdf.folder()), 1.0) << peer << "\n" << text;
}

}  // namespace
