// Applying marks to generated pages, checked with other readers: pdftotext -bbox for what is
// gone and what stays in place, qpdf --qdf for what is left in the file, mutool draw for the
// boxes; annotations and fields under the marks; the errors of apply_page.

#include "core/redact/apply.h"

#include <gtest/gtest.h>

#include <cmath>
#include <regex>
#include <string>
#include <vector>

#include "contentedit/render_check.h"
#include "core/annot/annot_edit.h"
#include "core/forms/decode.h"
#include "core/redact/marks.h"
#include "pdf_fixture.h"

namespace redact_apply_tests {
namespace {

namespace redact = quorsel_core::redact;
namespace obj = quorsel_core::obj;
namespace qt = quorsel_core::testing;
namespace edit = quorsel_core::edit;
using obj::Array;
using obj::Dict;
using obj::Object;
using obj::ObjRef;
using quorsel_core::Error;

struct Word {
  std::string text;
  double x0, y0, x1, y1;  // pdftotext's top-left space
};

std::vector<Word> bbox_words(const std::vector<std::uint8_t>& pdf) {
  const std::string html = qt::tool_text(pdf, {"pdftotext", "-q", "-bbox"}, true);
  static const std::regex re(
      R"re(<word xMin="([-0-9.]+)" yMin="([-0-9.]+)" xMax="([-0-9.]+)" yMax="([-0-9.]+)">([^<]*)</word>)re");
  std::vector<Word> out;
  for (auto it = std::sregex_iterator(html.begin(), html.end(), re); it != std::sregex_iterator(); ++it)
    out.push_back({(*it)[5].str(), std::stod((*it)[1].str()), std::stod((*it)[2].str()), std::stod((*it)[3].str()),
                   std::stod((*it)[4].str())});
  return out;
}

// "Alpha Secret Omega" on one line at (72, 700), 12 pt Helvetica, and a second line below.
qt::PdfFixture words_page() {
  qt::PdfFixture f = qt::page_document(1);
  const std::string c =
      "BT /F1 12 Tf 72 700 Td (Alpha Secret Omega) Tj 0 -20 Td [(Kern) -400 (Hidden) -450 (Tail)] TJ ET\n"
      "q 0 0 1 rg 300 400 50 50 re f Q\nBT /F1 12 Tf 72 600 Td (Open) Tj";
  f.set(4, Object(obj::Stream{Dict(), obj::Bytes(c.begin(), c.end())}));
  return f;
}

const Word* find_word(const std::vector<Word>& ws, const std::string& t) {
  for (const auto& w : ws)
    if (w.text == t) return &w;
  return nullptr;
}

std::vector<std::uint8_t> applied(const qt::PdfFixture& f, std::vector<redact::Mark> marks) {
  auto doc = qt::open_document(f);
  if (!doc) return {};
  auto out = edit::apply(*doc, [&](edit::Edit& e) -> std::expected<void, Error> {
    auto n = redact::apply_page(e, 0, marks);
    if (!n) return std::unexpected(n.error());
    return {};
  });
  if (!out) {
    ADD_FAILURE() << out.error().debug();
    return {};
  }
  return *out;
}

TEST(RedactApply, WordsUnderTheMarkLeaveTheFileAndTheRestStaysInPlace) {
  if (!qt::have({"pdftotext", "qpdf", "mutool"})) GTEST_SKIP() << "needs poppler-utils, qpdf, mupdf-tools";
  const auto f = words_page();
  const auto before = bbox_words(f.bytes());
  const Word* secret = find_word(before, "Secret");
  const Word* hidden = find_word(before, "Hidden");
  ASSERT_TRUE(secret && hidden);
  // Marks in page space (792 high), a point of margin round each word.
  redact::Mark m;
  for (const Word* w : {secret, hidden})
    m.rects.push_back({w->x0 - 1, 792 - w->y1 - 1, w->x1 + 1, 792 - w->y0 + 1});
  m.rects.push_back({290, 390, 360, 460});  // the blue square
  m.appearance.fill = {0, 1, 0};
  const auto out = applied(f, {m});
  ASSERT_FALSE(out.empty());
  EXPECT_EQ(qt::qpdf_check(out), 0);

  const auto after = bbox_words(out);
  for (const auto& w : after) {
    const double cx = (w.x0 + w.x1) / 2, cy = 792 - (w.y0 + w.y1) / 2;
    for (const auto& r : m.rects) EXPECT_FALSE(cx > r.x0 && cx < r.x1 && cy > r.y0 && cy < r.y1) << w.text;
  }
  for (const char* kept : {"Alpha", "Omega", "Kern", "Tail", "Open"}) {
    const Word* a = find_word(before, kept);
    const Word* b = find_word(after, kept);
    ASSERT_TRUE(a && b) << kept;
    EXPECT_NEAR(a->x0, b->x0, 0.01) << kept;
    EXPECT_NEAR(a->x1, b->x1, 0.01) << kept;
    EXPECT_NEAR(a->y0, b->y0, 0.01) << kept;
  }
  const std::string mu = qt::tool_text(out, {"mutool", "draw", "-q", "-F", "stext", "-o", "-"}, false);
  EXPECT_EQ(mu.find("Secret"), std::string::npos);
  EXPECT_EQ(mu.find("c=\"S\""), std::string::npos);

  const auto qdf = qt::qpdf_transform(out, {"--qdf", "--object-streams=disable"});
  const std::string q(qdf.begin(), qdf.end());
  ASSERT_FALSE(q.empty());
  for (const char* gone : {"Secret", "Hidden", "Secr", "idden"}) EXPECT_EQ(q.find(gone), std::string::npos) << gone;
  // One number per removed run: the gap of "Hidden" with the kerning either side.
  // Hidden is 3168 wide in Helvetica.
  EXPECT_NE(q.find("[(Kern) -4018 (Tail)] TJ"), std::string::npos) << q.substr(q.find("Kern") - 200, 400);

  // The fill shows inside the mark even though the content ended inside a text object.
  const auto pages = qt::render(out, 72);
  ASSERT_EQ(pages.size(), 1u);
  const auto& img = pages[0];
  const int x = 325, y = 792 - 425;
  EXPECT_LT(img.at(x, y, 0), 40);
  EXPECT_GT(img.at(x, y, 1), 200);
  EXPECT_LT(img.at(x, y, 2), 40);
}

// A band across five lines of 12 pt Helvetica whose edges cut 0.3 pt into the letters of two:
// above the baseline of one, below the top of the capitals (8.616 up) of another; and a mark
// whose left edge cuts 0.5 pt into the last letter of a word (d's ink ends 0.684 before its
// advance).
TEST(RedactApply, GlyphsCutByTheMarksEdgeGoAndThoseOutsideStay) {
  if (!qt::have({"pdftotext", "mutool"})) GTEST_SKIP() << "needs poppler-utils, mupdf-tools";
  qt::PdfFixture f = qt::page_document(1);
  const std::string c =
      "BT /F1 12 Tf 72 720 Td (Above stays) Tj 0 -20 Td (Footcut gone) Tj 0 -20 Td (Middle gone) Tj 0 -20 Td "
      "(TOPCUT GONE) Tj 0 -20 Td (Below stays) Tj 0 -40 Td (Leftword Rightword) Tj ET";
  f.set(4, Object(obj::Stream{Dict(), obj::Bytes(c.begin(), c.end())}));
  const auto before = bbox_words(f.bytes());
  const Word* left = find_word(before, "Leftword");
  ASSERT_NE(left, nullptr);
  redact::Mark m;
  m.rects.push_back({60, 660 + 8.616 - 0.3, 400, 700 + 0.3});
  m.rects.push_back({left->x1 - 1.2, 590, 400, 620});
  const auto out = applied(f, {m});
  ASSERT_FALSE(out.empty());

  const auto after = bbox_words(out);
  for (const auto& w : after)
    for (const auto& r : m.rects)
      EXPECT_FALSE(w.x1 > r.x0 && w.x0 < r.x1 && 792 - w.y0 > r.y0 && 792 - w.y1 < r.y1) << w.text << " under a mark";
  for (const char* kept : {"Above", "stays", "Below", "Leftwor"}) EXPECT_TRUE(find_word(after, kept)) << kept;
  for (const char* gone : {"Footcut", "Middle", "TOPCUT", "GONE", "gone", "Leftword", "Rightword"})
    EXPECT_FALSE(find_word(after, gone)) << gone;
  const std::string mu = qt::tool_text(out, {"mutool", "draw", "-q", "-F", "text", "-o", "-"}, false);
  EXPECT_NE(mu.find("Above stays"), std::string::npos) << mu;
  EXPECT_NE(mu.find("Below stays"), std::string::npos) << mu;
  EXPECT_NE(mu.find("Leftwor"), std::string::npos) << mu;
  for (const char* gone : {"Footcut", "Middle", "TOPCUT", "GONE", "gone", "Leftword", "Right"})
    EXPECT_EQ(mu.find(gone), std::string::npos) << gone << " in " << mu;

  // What the cut glyphs showed outside the marks is still drawn there: the strips beside the
  // band's edges and the mark's left edge hold the ink they held.
  const auto in_img = qt::render(f.bytes(), 144);
  const auto out_img = qt::render(out, 144);
  ASSERT_EQ(in_img.size(), 1u);
  ASSERT_EQ(out_img.size(), 1u);
  struct Strip {
    double x0, y0, x1, y1;  // page space
  };
  for (const Strip& st : {Strip{60, 655, 400, m.rects[0].y0 - 1}, Strip{60, m.rects[0].y1 + 1, 400, 712},
                          Strip{left->x0 - 1, 590, m.rects[1].x0 - 1, 620}}) {
    long ink = 0, off = 0;
    for (int y = static_cast<int>((792 - st.y1) * 2); y < static_cast<int>((792 - st.y0) * 2); ++y)
      for (int x = static_cast<int>(st.x0 * 2); x < static_cast<int>(st.x1 * 2); ++x) {
        if (in_img[0].at(x, y, 0) < 128) ++ink;
        if (qt::differs(in_img[0], out_img[0], x, y, 64)) ++off;
      }
    EXPECT_GT(ink, 100) << st.y0;
    EXPECT_LT(off, ink / 20) << st.y0;
  }
}

// The ring of Å reaches past Helvetica's ascent: a mark over the ring alone takes the letter,
// and leaves its neighbours, whose outlines stay below the mark.
TEST(RedactApply, GlyphWhoseOutlineReachesPastItsBoxGoes) {
  if (!qt::have({"pdftotext"})) GTEST_SKIP() << "needs poppler-utils";
  qt::PdfFixture f = qt::page_document(1);
  const std::string c = "BT /F1 20 Tf 72 700 Td (A\305B) Tj ET";
  f.set(4, Object(obj::Stream{Dict(), obj::Bytes(c.begin(), c.end())}));
  redact::Mark m;
  m.rects.push_back({60, 700 + 16, 200, 700 + 18});
  auto doc = qt::open_document(f);
  ASSERT_TRUE(doc);
  std::uint64_t removed = 0;
  auto out = edit::apply(*doc, [&](edit::Edit& e) -> std::expected<void, Error> {
    auto n = redact::apply_page(e, 0, std::span(&m, 1));
    if (!n) return std::unexpected(n.error());
    removed = *n;
    return {};
  });
  ASSERT_TRUE(out) << out.error().debug();
  EXPECT_EQ(removed, 1u);
  const std::string text = qt::pdftotext(*out);
  EXPECT_EQ(text.find("\u00c5"), std::string::npos) << text;
  EXPECT_NE(text.find('A'), std::string::npos) << text;
  EXPECT_NE(text.find('B'), std::string::npos) << text;
}

TEST(RedactApply, AnnotationsAndFieldsUnderTheMarkGo) {
  qt::PdfFixture f = words_page();
  const ObjRef link = f.add(Object(Dict::typed("Annot")
                                       .with("Subtype", Object::name("Link"))
                                       .with("Rect", Object(Array{100, 100, 150, 120}))
                                       .with("A", Object(Dict().with("S", Object::name("URI")).with(
                                                      "URI", Object::string("mailto:secret@example.com"))))));
  const ObjRef far_link = f.add(Object(Dict::typed("Annot")
                                           .with("Subtype", Object::name("Link"))
                                           .with("Rect", Object(Array{400, 700, 450, 720}))));
  const ObjRef field = f.add(Object());
  const ObjRef widget = f.add(Object(Dict::typed("Annot")
                                         .with("Subtype", Object::name("Widget"))
                                         .with("Rect", Object(Array{100, 200, 150, 220}))
                                         .with("Parent", Object(field))));
  f.set(field, Object(Dict().with("FT", Object::name("Tx")).with("T", Object::string("name")).with(
                   "V", Object::string("Secret value")).with("Kids", Object(Array{Object(widget)}))));
  const ObjRef mark = f.add(Object(redact::mark_dict(std::vector<obj::Rect>{{90, 90, 160, 230}}, {}, "")));
  const ObjRef reply = f.add(Object(Dict::typed("Annot")
                                        .with("Subtype", Object::name("Text"))
                                        .with("Rect", Object(Array{500, 500, 520, 520}))
                                        .with("IRT", Object(mark))));
  f.objects.at(qt::kPage0).as_dict()->set(
      "Annots", Object(Array{Object(link), Object(far_link), Object(widget), Object(mark), Object(reply)}));
  qt::catalog_of(f).set("AcroForm", Object(Dict()
                                                    .with("Fields", Object(Array{Object(field)}))
                                                    .with("CO", Object(Array{Object(field)}))
                                                    .with("XFA", Object::string("<xdp/>"))));
  std::optional<quorsel_core::document::Document> doc;
  doc = qt::apply_checked(f, [](edit::Edit& e) -> std::expected<void, Error> {
    auto r = redact::apply(e, {});
    if (!r) return std::unexpected(r.error());
    if (r->pages.size() != 1) return std::unexpected(Error::invalid());
    return {};
  });
  ASSERT_TRUE(doc);
  const Dict page = *doc->page_dict(0);
  const Array* annots = page.get("Annots")->as_array();
  ASSERT_NE(annots, nullptr);
  ASSERT_EQ(annots->size(), 1u);
  EXPECT_EQ(*(*annots)[0].as_ref(), far_link);
  const Dict stub = *doc->resolve_dict(link);
  EXPECT_EQ(stub.get("A"), nullptr);
  EXPECT_EQ(*stub.get("F"), Object(std::int64_t{2}));
  const Dict cat = qt::catalog_of(*doc);
  const Object* af = cat.get("AcroForm");
  ASSERT_NE(af, nullptr);
  const Dict acro = af->as_dict() ? *af->as_dict() : *doc->resolve_dict(*af->as_ref());
  EXPECT_TRUE(acro.get("Fields")->as_array()->empty());
  EXPECT_TRUE(acro.get("CO")->as_array()->empty());
  EXPECT_EQ(acro.get("XFA"), nullptr);
  EXPECT_FALSE(doc->resolve_dict(field).has_value()) << "the field's value must not survive";
  EXPECT_EQ(redact::mark_count(*doc), 0u);
}

// Two pages sharing one resources object with an image of recognisable samples; page 1 draws
// the image too when `both` is set.
qt::PdfFixture shared_image_pages(bool both) {
  qt::PdfFixture f = qt::page_document(2);
  obj::Bytes px;
  for (int i = 0; i < 8; ++i) px.insert(px.end(), {'Q', 'Z', 'J'});
  const ObjRef im = f.add(Object(obj::Stream{Dict::typed("XObject")
                                                 .with("Subtype", Object::name("Image"))
                                                 .with("Width", Object(4))
                                                 .with("Height", Object(2))
                                                 .with("ColorSpace", Object::name("DeviceRGB"))
                                                 .with("BitsPerComponent", Object(8)),
                                             px}));
  const ObjRef res = f.add(Object(Dict()
                                      .with("Font", Object(Dict().with("F1", Object(ObjRef{7, 0}))))
                                      .with("XObject", Object(Dict().with("Im0", Object(im))))));
  for (int p = 0; p < 2; ++p) {
    f.objects.at(qt::page_obj(static_cast<std::size_t>(p))).as_dict()->set("Resources", Object(res));
    const std::string c = p == 0 || both ? "q 40 0 0 20 100 100 cm /Im0 Do Q" : "BT /F1 12 Tf 72 720 Td (x) Tj ET";
    f.set(static_cast<std::uint32_t>(4 + 2 * p), Object(obj::Stream{Dict(), obj::Bytes(c.begin(), c.end())}));
  }
  f.objects.at(qt::kPage0).as_dict()->set(
      "Annots", Object(Array{Object(f.add(Object(redact::mark_dict(std::vector<obj::Rect>{{90, 90, 150, 130}}, {}, ""))))}));
  return f;
}

TEST(RedactApply, ImageDrawnOnlyUnderMarksLeavesSharedResources) {
  if (!qt::have({"qpdf"})) GTEST_SKIP() << "needs qpdf";
  for (bool both : {false, true}) {
    const auto f = shared_image_pages(both);
    auto doc = qt::apply_checked(f, [](edit::Edit& e) -> std::expected<void, Error> {
      auto r = redact::apply(e, {});
      if (!r) return std::unexpected(r.error());
      return {};
    });
    ASSERT_TRUE(doc);
    const auto qdf = qt::qpdf_transform(doc->data()->span(), {"--qdf", "--object-streams=disable"});
    const std::string q(qdf.begin(), qdf.end());
    ASSERT_FALSE(q.empty());
    EXPECT_EQ(q.find("QZJQZJ") != std::string::npos, both) << (both ? "page 2 still draws it" : "drawn only under the mark");
  }
}

// The page's new content and resources after applying `marks` in an edit.
std::pair<std::string, Dict> applied_content(std::vector<redact::Mark> marks, redact::PageReport* report = nullptr,
                                             const std::string& content = "BT /F1 12 Tf 72 700 Td (x) Tj ET") {
  qt::PdfFixture f = qt::page_document(1);
  f.set(4, Object(obj::Stream{Dict(), obj::Bytes(content.begin(), content.end())}));
  auto opened = qt::open_for_edit(f);
  if (!opened.edit) return {};
  auto n = redact::apply_page(*opened.edit, 0, marks, report);
  if (!n) {
    ADD_FAILURE() << n.error().debug();
    return {};
  }
  const Dict page = *opened.edit->dict(qt::kPage0);
  const obj::Stream* s = opened.edit->update().get(*page.get("Contents")->as_ref())->as_stream();
  const auto data = quorsel_core::forms::decode_stream(*s);
  return {std::string(data->begin(), data->end()), *page.get("Resources")->as_dict()};
}

TEST(RedactApply, OverlayTextIsSizedPlacedAndClipped) {
  struct Case {
    const char* what;
    obj::Rect rect;
    std::string text;
    float size;
    bool repeat;
    std::vector<std::string> expected;  // lines the content holds
    bool font;
  };
  const std::vector<Case> cases = {
      {"fitted to the height", {100, 100, 200, 120}, "AB", 0, false,
       {"q 0 0 0 rg 100 100 100 20 re f Q", "q 100 100 100 20 re W n BT /RdHelv 16 Tf 1 1 1 rg", "1 0 0 1 102 104.4 Tm (AB) Tj",
        "ET Q"},
       true},
      {"too narrow for text", {100, 100, 101.5, 120}, "AB", 10, false, {"q 0 0 0 rg 100 100 1.5 20 re f Q"}, true},
      {"only spaces", {100, 100, 200, 120}, "   ", 10, false, {"q 0 0 0 rg 100 100 100 20 re f Q"}, false},
      {"repeated", {0, 0, 100, 30}, "X", 10, true,
       {"1 0 0 1 2 22.82 Tm (X X X X X X X X X X X) Tj", "1 0 0 1 2 11.32 Tm (X X X X X X X X X X X) Tj",
        "1 0 0 1 2 -0.17999999999999972 Tm (X X X X X X X X X X X) Tj"},
       true},
  };
  for (const auto& c : cases) {
    redact::Mark m;
    m.rects = {c.rect};
    m.appearance.overlay_text = c.text;
    m.appearance.font_size = c.size;
    m.appearance.repeat = c.repeat;
    const auto [content, resources] = applied_content({m});
    for (const auto& line : c.expected) EXPECT_NE(content.find(line + "\n"), std::string::npos) << c.what << "\n" << content;
    EXPECT_EQ(content.find("-11.68 Tm"), std::string::npos) << c.what << ": a line below the area";
    const Dict* fonts = resources.get("Font")->as_dict();
    EXPECT_EQ(fonts->get("RdHelv") != nullptr, c.font) << c.what;
    EXPECT_NE(fonts->get("F1"), nullptr) << c.what;
  }
}

TEST(RedactApply, ReportSaysWhatWentWholeAndWhatStays) {
  redact::Mark m;
  m.rects = {{100, 100, 200, 200}};
  redact::PageReport report;
  const auto [content, resources] =
      applied_content({m}, &report, "150 150 100 10 re f 110 110 20 20 re f /Sh0 sh BT /F1 12 Tf 120 150 Td (Ab) Tj");
  EXPECT_EQ(report.removed_glyphs, 2u);
  EXPECT_EQ(report.kept_overlapping, (std::vector<std::string>{"partly covered path", "shading"}));
  // The text object left open is closed before the boxes.
  EXPECT_NE(content.find("ET\n"), std::string::npos) << content;
  EXPECT_LT(content.find("ET\n"), content.find("re f Q"));
  EXPECT_EQ(content.find("110 110 20 20 re"), std::string::npos) << content;
}

TEST(RedactApply, WhiteoutErasesUnderAWhiteBox) {
  qt::PdfFixture f = qt::page_document(1);
  auto opened = qt::open_for_edit(f);
  ASSERT_TRUE(opened.edit);
  EXPECT_EQ(redact::whiteout(*opened.edit, 0, {}), 0u);
  EXPECT_EQ(opened.edit->update().pending_count(), 0u);
  const std::vector<obj::Rect> rects{{60, 710, 120, 735}};
  EXPECT_EQ(redact::whiteout(*opened.edit, 0, rects), 6u);  // "Page 1"
  const Dict page = *opened.edit->dict(qt::kPage0);
  const auto data = quorsel_core::forms::decode_stream(*opened.edit->update().get(*page.get("Contents")->as_ref())->as_stream());
  const std::string c(data->begin(), data->end());
  EXPECT_NE(c.find("q 1 1 1 rg 60 710 60 25 re f Q\n"), std::string::npos) << c;
}

TEST(RedactApply, StructureElementsOfTouchedContentLoseTheirText) {
  qt::PdfFixture f = qt::page_document(1);
  const std::string c =
      "/P <</MCID 0>> BDC BT /F1 12 Tf 72 700 Td (Secret) Tj ET EMC /P <</MCID 1>> BDC BT /F1 12 Tf 72 600 Td (Open) Tj ET EMC";
  f.set(4, Object(obj::Stream{Dict(), obj::Bytes(c.begin(), c.end())}));
  const ObjRef touched = f.add(Object(Dict::typed("StructElem")
                                          .with("S", Object::name("P"))
                                          .with("Alt", Object::string("Secret"))
                                          .with("ActualText", Object::string("Secret"))));
  const ObjRef kept = f.add(Object(Dict::typed("StructElem").with("S", Object::name("P")).with("Alt", Object::string("Open"))));
  const ObjRef nums = f.add(Object(Array{Object(touched), Object(kept)}));
  qt::catalog_of(f).set("StructTreeRoot", Object(Dict::typed("StructTreeRoot")
                                                     .with("ParentTree", Object(Dict().with(
                                                                             "Kids", Object(Array{Object(Dict()
                                                                                                             .with("Limits", Object(Array{0, 3}))
                                                                                                             .with("Nums", Object(Array{0, Object(nums)})))}))))));
  f.objects.at(qt::kPage0).as_dict()->set("StructParents", Object(0));
  redact::Mark m;
  m.rects = {{70, 695, 200, 715}};
  auto opened = qt::open_for_edit(f);
  ASSERT_TRUE(opened.edit);
  ASSERT_TRUE(redact::apply_page(*opened.edit, 0, std::vector<redact::Mark>{m}));
  const Dict t = *opened.edit->dict(touched);
  EXPECT_EQ(t.get("Alt"), nullptr);
  EXPECT_EQ(t.get("ActualText"), nullptr);
  EXPECT_NE(opened.edit->dict(kept)->get("Alt"), nullptr);
}

// Inside forms: marked content maps through the form's StructParents, a form drawn as one
// content item through its StructParent; only elements whose content lost something change.
TEST(RedactApply, StructureElementsOfTouchedContentInFormsLoseTheirText) {
  qt::PdfFixture f = qt::page_document(1);
  const auto form = [&](const std::string& c, const char* key, int value) {
    return f.add(Object(obj::Stream{Dict::typed("XObject")
                                        .with("Subtype", Object::name("Form"))
                                        .with("BBox", Object::rect({0, 0, 612, 792}))
                                        .with(key, Object(value)),
                                    obj::Bytes(c.begin(), c.end())}));
  };
  const ObjRef fm1 = form("/P <</MCID 0>> BDC BT /F1 12 Tf 72 700 Td (Secret) Tj ET EMC "
                          "/P <</MCID 1>> BDC BT /F1 12 Tf 72 600 Td (Open) Tj ET EMC",
                          "StructParents", 1);
  const ObjRef fm2 = form("BT /F1 12 Tf 72 500 Td (Hidden) Tj ET", "StructParent", 2);
  const ObjRef fm3 = form("BT /F1 12 Tf 72 400 Td (Shown) Tj ET", "StructParent", 3);
  const auto elem = [&](const char* alt) {
    return f.add(Object(Dict::typed("StructElem").with("S", Object::name("P")).with("Alt", Object::string(alt))));
  };
  const ObjRef secret = elem("Secret"), open = elem("Open"), hidden = elem("Hidden"), shown = elem("Shown");
  // The page's own array holds nothing under MCID 0: form MCIDs must not be read as the page's.
  const ObjRef page_elem = elem("Page text");
  qt::catalog_of(f).set(
      "StructTreeRoot",
      Object(Dict::typed("StructTreeRoot")
                 .with("ParentTree", Object(Dict().with(
                                         "Nums", Object(Array{0, Object(Array{Object(page_elem)}), 1,
                                                              Object(Array{Object(secret), Object(open)}), 2,
                                                              Object(hidden), 3, Object(shown)}))))));
  Dict& page = *f.objects.at(qt::kPage0).as_dict();
  page.set("StructParents", Object(0));
  Dict res = *page.get("Resources")->as_dict();
  res.set("XObject", Object(Dict().with("Fm1", Object(fm1)).with("Fm2", Object(fm2)).with("Fm3", Object(fm3))));
  page.set("Resources", Object(std::move(res)));
  const std::string c = "/Fm1 Do /Fm2 Do /Fm3 Do";
  f.set(4, Object(obj::Stream{Dict(), obj::Bytes(c.begin(), c.end())}));
  redact::Mark m;
  m.rects = {{70, 695, 200, 715}, {70, 495, 200, 515}};
  auto opened = qt::open_for_edit(f);
  ASSERT_TRUE(opened.edit);
  auto n = redact::apply_page(*opened.edit, 0, std::vector<redact::Mark>{m});
  ASSERT_TRUE(n) << n.error().debug();
  EXPECT_EQ(*n, 12u);
  for (ObjRef gone : {secret, hidden}) EXPECT_EQ(opened.edit->dict(gone)->get("Alt"), nullptr) << gone.num;
  for (ObjRef kept : {open, shown, page_elem}) EXPECT_NE(opened.edit->dict(kept)->get("Alt"), nullptr);
}

TEST(RedactApply, BadMarksAndPagesFail) {
  const auto f = words_page();
  auto opened = qt::open_for_edit(f);
  ASSERT_TRUE(opened.edit);
  redact::Mark m;
  m.rects = {{0, 0, std::nan(""), 10}};
  auto r = redact::apply_page(*opened.edit, 0, std::vector<redact::Mark>{m});
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), Error::malformed("redaction mark"));
  m.rects = {{0, 0, 10, 10}};
  r = redact::apply_page(*opened.edit, 3, std::vector<redact::Mark>{m});
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), Error::no_such_page(3));

  qt::PdfFixture bad = qt::page_document(2);
  const std::string c = "BT /F1 12 Tf (x) Tj BI /W 1 ID xx";
  bad.set(6, Object(obj::Stream{Dict(), obj::Bytes(c.begin(), c.end())}));
  auto o2 = qt::open_for_edit(bad);
  ASSERT_TRUE(o2.edit);
  r = redact::apply_page(*o2.edit, 1, std::vector<redact::Mark>{m});
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), Error::malformed("page 2 content cannot be read"));
}

TEST(RedactMarks, WholePageMarksReadBackWithTheirLook) {
  qt::PdfFixture f = qt::page_document(2);
  f.objects.at(qt::page_obj(1)).as_dict()->set("CropBox", Object(Array{-10, 20, 300, 900}));
  redact::Appearance look;
  look.fill = {1, 0, 0};
  look.overlay_text = "(b)(6)";
  std::optional<quorsel_core::document::Document> doc;
  doc = qt::apply_checked(f, [&](edit::Edit& e) -> std::expected<void, Error> {
    const std::size_t pages[] = {0, 1};
    auto n = redact::mark_pages(e, pages, look, "Reviewer");
    if (!n) return std::unexpected(n.error());
    if (*n != 2) return std::unexpected(Error::invalid());
    const std::size_t past[] = {0, 5};
    if (redact::mark_pages(e, past, look, "") != std::expected<std::size_t, Error>(std::unexpected(Error::no_such_page(5))))
      return std::unexpected(Error::invalid());
    return {};
  });
  ASSERT_TRUE(doc);
  EXPECT_EQ(redact::mark_count(*doc), 3u) << "the refused call had marked page 1 before failing";
  const auto marks = redact::marks_on_page(*doc, 1);
  ASSERT_FALSE(marks.empty());
  ASSERT_EQ(marks[0].rects.size(), 1u);
  // The crop box clipped to the media box.
  EXPECT_EQ(marks[0].rects[0].x0, 0);
  EXPECT_EQ(marks[0].rects[0].y0, 20);
  EXPECT_EQ(marks[0].rects[0].x1, 300);
  EXPECT_EQ(marks[0].rects[0].y1, 792);
  EXPECT_EQ(marks[0].appearance, look);
  EXPECT_TRUE(marks[0].annot.has_value());
}

TEST(RedactMarks, LookReadsAndWritesAsAnnotationEntries) {
  redact::Appearance a;
  a.fill = {0.5f, 0.25f, 0};
  a.overlay_text = "(b)(6)";
  a.font_size = -3;
  a.align = redact::Align::Right;
  a.repeat = true;
  const Dict d = redact::mark_dict(std::vector<obj::Rect>{{10, 20, 30, 40}, {5, 50, 8, 60}}, a, "me");
  EXPECT_EQ(*d.get("Rect"), Object::rect({5, 20, 30, 60}));
  EXPECT_EQ(d.get("QuadPoints")->as_array()->size(), 16u);
  EXPECT_EQ(*d.get("DA")->as_string(), "/Helv 0 Tf 1 1 1 rg");
  auto back = redact::Appearance::from_annotation(d);
  EXPECT_EQ(back.font_size, 0);
  back.font_size = -3;
  EXPECT_EQ(back, a);

  struct DaCase {
    const char* da;
    float size;
    std::array<float, 3> color;
  };
  for (const DaCase& c : std::vector<DaCase>{{"/Helv 0 Tf 0 g", 0, {0, 0, 0}},
                                             {"/Helv Tf", 0, {1, 1, 1}},
                                             {"/Helv 9 Tf 0.5 g 1 0 0 rg", 9, {1, 0, 0}},
                                             {"0 0 1 RG", 10, {1, 1, 1}},
                                             {"k", 10, {1, 1, 1}}}) {
    const auto r = redact::Appearance::from_annotation(Dict().with("DA", Object::string(c.da)));
    EXPECT_EQ(r.font_size, c.size) << c.da;
    EXPECT_EQ(r.text_color, c.color) << c.da;
  }
  EXPECT_EQ(redact::Appearance::from_annotation(Dict().with("IC", Object(Array{0, 1, 0, 0}))).fill,
            (std::array<float, 3>{1, 0, 1}));
  EXPECT_EQ(redact::Appearance::from_annotation(Dict().with("IC", Object(Array{1, 0}))).fill,
            (std::array<float, 3>{0, 0, 0}));
  EXPECT_EQ(redact::Appearance::from_annotation(Dict().with("Q", Object(1.9))).align, redact::Align::Center);
  EXPECT_EQ(redact::Appearance::from_annotation(Dict().with("Q", Object(3))).align, redact::Align::Left);
}

// Applying every mark of a document that needs a user password: the check of what is left
// under the marks reads the edit back with that password.
TEST(RedactApply, DocumentWithAUserPasswordIsRedacted) {
  if (!qt::have({"qpdf", "pdftotext"})) GTEST_SKIP() << "needs qpdf, poppler-utils";
  qt::PdfFixture f = words_page();
  const std::vector<obj::Rect> rects{{60, 690, 300, 715}};
  const obj::ObjRef mark = f.add(Object(redact::mark_dict(rects, {}, "tester")));
  Dict page = *f.objects.at(qt::kPage0).as_dict();
  page.set("Annots", Object(obj::Array{Object(mark)}));
  f.set(qt::kPage0, Object(std::move(page)));
  for (const char* bits : {"256", "128"}) {
    const auto locked = qt::qpdf_transform(f.bytes(), {"--encrypt", "u", "o", bits, "--"});
    ASSERT_FALSE(locked.empty()) << bits;
    auto doc = qt::open_document(locked, std::string("u"));
    ASSERT_TRUE(doc) << bits;
    std::uint64_t removed = 0;
    auto out = edit::apply(*doc, [&](edit::Edit& e) -> std::expected<void, Error> {
      auto report = redact::apply(e, {});
      if (!report) return std::unexpected(report.error());
      removed = report->removed_glyphs;
      return {};
    });
    ASSERT_TRUE(out) << bits << " " << out.error().debug();
    EXPECT_GT(removed, 0u) << bits;
    const auto plain = qt::qpdf_transform(*out, {"--password=u", "--decrypt"});
    ASSERT_FALSE(plain.empty()) << bits;
    const std::string text = qt::tool_text(plain, {"pdftotext", "-q"}, true);
    EXPECT_EQ(text.find("Secret"), std::string::npos) << bits << " " << text;
    EXPECT_NE(text.find("Open"), std::string::npos) << bits << " " << text;
  }
}

}  // namespace
}  // namespace redact_apply_tests
