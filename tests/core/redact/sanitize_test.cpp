// Removing hidden information, over one generated file holding every kind of thing a switch
// takes out, checked with other readers: qpdf --json and --qdf for what is left in the file,
// pdftotext -bbox for the words and their places, mutool draw for the look, qpdf --check.

#include "core/redact/sanitize.h"

#include <gtest/gtest.h>

#include <functional>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "contentedit/render_check.h"
#include "core/content/content.h"
#include "core/content/images.h"
#include "core/forms/decode.h"
#include "pdf_fixture.h"

namespace sanitize_tests {
namespace {

namespace sz = quorsel_core::sanitize;
namespace obj = quorsel_core::obj;
namespace qt = quorsel_core::testing;
namespace edit = quorsel_core::edit;
using obj::Array;
using obj::Dict;
using obj::Object;
using obj::ObjRef;
using quorsel_core::Error;
using Bytes = std::vector<std::uint8_t>;

Object stream_of(std::string_view text, Dict d = Dict()) {
  return Object(obj::Stream{std::move(d), Bytes(text.begin(), text.end())});
}
Object js(std::string_view code) {
  return Object(Dict::typed("Action").with("S", Object::name("JavaScript")).with("JS", Object::string(code)));
}
// A file specification with its embedded file.
Object file_spec(qt::PdfFixture& f, std::string_view name, std::string_view data) {
  const ObjRef ef = f.add(stream_of(data, Dict::typed("EmbeddedFile")));
  return Object(f.add(Object(Dict::typed("Filespec")
                                 .with("F", Object::string(name))
                                 .with("UF", Object::string(name))
                                 .with("EF", Object(Dict().with("F", Object(ef)))))));
}

Bytes jpeg_with_exif() {
  std::vector<std::uint8_t> px(16 * 16 * 3, 180);
  auto j = quorsel_core::images::encode_jpeg(px, 16, 16, 3, 90);
  if (!j) return {};
  const std::string exif = std::string("Exif\0\0", 6) + "ExifSecretCamera";
  // Sized up front: g++ 12 at -O2 reports a false overflow when a four-byte vector grows.
  Bytes seg(4 + exif.size());
  seg[0] = 0xFF;
  seg[1] = 0xE1;
  seg[2] = static_cast<std::uint8_t>((exif.size() + 2) >> 8);
  seg[3] = static_cast<std::uint8_t>(exif.size() + 2);
  std::copy(exif.begin(), exif.end(), seg.begin() + 4);
  j->insert(j->begin() + 2, seg.begin(), seg.end());
  return *j;
}

// The words a switch must take out of the file (all of them appear in the fixture).
const char* const kPlanted[] = {
    "GhostTextA", "GhostTextB", "LayerWordA", "LayerWordB", "LayerWordC", "OcrWordZ",
    "NoteSecret", "HiddenAnnotWord", "AttachSecretData", "EmbedSecretData", "IndexSecretData",
    "AfSecretData", "JsSecret", "OpenSecret", "CatalogAaSecret", "PageAaSecret", "FieldScriptSecret",
    "WidgetAaSecret", "XfaScriptSecret", "BookScriptSecret", "BookGoToTitle", "XmpCatalogSecret",
    "XmpPageSecret", "XmpImageSecret", "InfoSecret", "ExifSecretCamera", "PagePieceSecret", "CatalogPieceSecret", "ThumbSecret",
    "ZapOldWord", "http://link.invalid/LinkSecret"};

// Two pages; page 1 holds everything, page 2 a word of an earlier revision. Three revisions.
Bytes kinds_fixture() {
  qt::PdfFixture f = qt::page_document(2);
  const ObjRef font{7, 0};
  const ObjRef layer = f.add(Object(Dict::typed("OCG").with("Name", Object::string("Secret layer"))));
  const ObjRef shown = f.add(Object(Dict::typed("OCG").with("Name", Object::string("Shown layer"))));
  const ObjRef ocmd = f.add(Object(Dict::typed("OCMD").with("OCGs", Object(Array{Object(layer)}))
                                       .with("P", Object::name("AnyOn"))));
  const Dict props = Dict().with("L1", Object(layer)).with("M1", Object(ocmd)).with("S1", Object(shown));
  // A form inside a form; the inner one has no Resources of its own.
  const ObjRef inner = f.add(stream_of("/OC /L1 BDC BT /F1 12 Tf 72 560 Td (LayerWordC) Tj ET EMC",
                                       Dict::typed("XObject").with("Subtype", Object::name("Form"))
                                           .with("BBox", Object(Array{0, 0, 612, 792}))));
  const Dict outer_res = Dict().with("Font", Object(Dict().with("F1", Object(font))))
                             .with("Properties", Object(props))
                             .with("XObject", Object(Dict().with("Fm2", Object(inner))));
  const ObjRef outer = f.add(stream_of("BT /F1 12 Tf 72 580 Td 3 Tr (GhostTextB) Tj ET /Fm2 Do",
                                       Dict::typed("XObject").with("Subtype", Object::name("Form"))
                                           .with("BBox", Object(Array{0, 0, 612, 792}))
                                           .with("Resources", Object(outer_res))));
  const ObjRef ocr = f.add(stream_of("BT 3 Tr /F1 10 Tf 72 540 Td (OcrWordZ) Tj ET",
                                     Dict::typed("XObject").with("Subtype", Object::name("Form"))
                                         .with("BBox", Object(Array{0, 0, 612, 792}))
                                         .with("QuorselOCR", Object(1))
                                         .with("Resources", Object(Dict().with("Font", Object(Dict().with("F1", Object(font))))))));
  const ObjRef xmp_image = f.add(stream_of("<x:xmpmeta>XmpImageSecret</x:xmpmeta>",
                                           Dict::typed("Metadata").with("Subtype", Object::name("XML"))));
  const Bytes jpeg = jpeg_with_exif();
  EXPECT_FALSE(jpeg.empty());
  const ObjRef image = f.add(Object(obj::Stream{Dict::typed("XObject")
                                                    .with("Subtype", Object::name("Image"))
                                                    .with("Width", Object(16))
                                                    .with("Height", Object(16))
                                                    .with("ColorSpace", Object::name("DeviceRGB"))
                                                    .with("BitsPerComponent", Object(8))
                                                    .with("Filter", Object::name("DCTDecode"))
                                                    .with("Metadata", Object(xmp_image)),
                                                jpeg}));
  const std::string page_content =
      "BT /F1 12 Tf 72 700 Td (Visible Alpha) Tj 3 Tr ( GhostTextA ) Tj 0 Tr (Visible Beta) Tj ET\n"
      "/OC /L1 BDC q 1 0 0 1 0 0 cm BT /F1 12 Tf 72 650 Td (LayerWordA) Tj ET 0 0 1 rg 300 300 40 40 re f Q EMC\n"
      "/OC /M1 BDC BT /F1 12 Tf 72 630 Td (LayerWordB) Tj ET EMC\n"
      "/OC /S1 BDC BT /F1 12 Tf 72 610 Td (Visible Delta) Tj ET EMC\n"
      "/Fm1 Do /Ocr Do q 16 0 0 16 400 600 cm /Im1 Do Q\n"
      "BT /F1 12 Tf 72 500 Td (Visible Gamma) Tj ET";
  f.set(4, stream_of(page_content));

  const ObjRef page0{3, 0}, page1{5, 0};
  const ObjRef popup = f.add(Object(Dict::typed("Annot").with("Subtype", Object::name("Popup"))
                                        .with("Rect", Object(Array{400, 700, 500, 760}))));
  const ObjRef note = f.add(Object(Dict::typed("Annot").with("Subtype", Object::name("Text"))
                                       .with("Rect", Object(Array{20, 700, 40, 720}))
                                       .with("Contents", Object::string("NoteSecret"))
                                       .with("Popup", Object(popup))));
  const ObjRef link = f.add(Object(Dict::typed("Annot").with("Subtype", Object::name("Link"))
                                       .with("Rect", Object(Array{72, 690, 150, 712}))
                                       .with("A", Object(Dict().with("S", Object::name("URI"))
                                                             .with("URI", Object::string("http://link.invalid/LinkSecret"))))));
  const ObjRef attach = f.add(Object(Dict::typed("Annot").with("Subtype", Object::name("FileAttachment"))
                                         .with("Rect", Object(Array{20, 600, 40, 620}))
                                         .with("FS", file_spec(f, "a.txt", "AttachSecretData"))));
  const ObjRef hidden_annot = f.add(Object(Dict::typed("Annot").with("Subtype", Object::name("Square"))
                                               .with("Rect", Object(Array{500, 100, 550, 150}))
                                               .with("Contents", Object::string("HiddenAnnotWord"))
                                               .with("OC", Object(layer))));
  const ObjRef widget_ap = f.add(stream_of("BT /F1 10 Tf 2 4 Td (Filled) Tj ET",
                                           Dict::typed("XObject").with("Subtype", Object::name("Form"))
                                               .with("BBox", Object(Array{0, 0, 100, 20}))
                                               .with("Resources", Object(Dict().with("Font", Object(Dict().with("F1", Object(font))))))));
  const ObjRef widget = f.add(Object(Dict::typed("Annot").with("Subtype", Object::name("Widget"))
                                         .with("FT", Object::name("Tx"))
                                         .with("T", Object::string("name"))
                                         .with("V", Object::string("Filled"))
                                         .with("Rect", Object(Array{300, 200, 400, 220}))
                                         .with("P", Object(page0))
                                         .with("AP", Object(Dict().with("N", Object(widget_ap))))
                                         .with("A", js("FieldScriptSecret()"))
                                         .with("AA", Object(Dict().with("K", js("WidgetAaSecret()"))))));
  const ObjRef xmp_page = f.add(stream_of("<x:xmpmeta>XmpPageSecret</x:xmpmeta>",
                                          Dict::typed("Metadata").with("Subtype", Object::name("XML"))));
  const ObjRef thumb = f.add(stream_of("ThumbSecret", Dict().with("Width", Object(1)).with("Height", Object(1))
                                                         .with("ColorSpace", Object::name("DeviceGray"))
                                                         .with("BitsPerComponent", Object(8))));
  Dict page = *f.objects.at(page0).as_dict();
  page.set("Resources", Object(Dict().with("Font", Object(Dict().with("F1", Object(font))))
                                   .with("Properties", Object(props))
                                   .with("XObject", Object(Dict().with("Fm1", Object(outer))
                                                               .with("Ocr", Object(ocr))
                                                               .with("Im1", Object(image))))));
  page.set("Annots", Object(Array{Object(note), Object(popup), Object(link), Object(attach), Object(hidden_annot),
                                  Object(widget)}));
  page.set("AA", Object(Dict().with("O", js("PageAaSecret()"))));
  page.set("Thumb", Object(thumb));
  page.set("Metadata", Object(xmp_page));
  page.set("PieceInfo", Object(Dict().with("App", Object(Dict().with("Private", Object::string("PagePieceSecret"))))));
  page.set("AF", Object(Array{file_spec(f, "af.txt", "AfSecretData")}));
  f.set(page0, Object(std::move(page)));
  f.set(6, stream_of("BT /F1 12 Tf 72 720 Td (ZapOldWord) Tj ET"));

  // The static XFA form: the AcroForm field has its appearance.
  const ObjRef xfa_template = f.add(stream_of(
      "<template><subform name=\"form1\"><field name=\"name\"><event activity=\"click\"><script>XfaScriptSecret()"
      "</script></event></field></subform></template>"));
  const ObjRef tree_root = f.add(Object(Dict()));
  const ObjRef annot_elem = f.add(Object(Dict::typed("StructElem").with("S", Object::name("Annot"))
                                             .with("P", Object(tree_root))
                                             .with("K", Object(Dict::typed("OBJR").with("Obj", Object(note))
                                                                   .with("Pg", Object(page0))))));
  f.set(tree_root, Object(Dict::typed("StructTreeRoot").with("K", Object(Array{Object(annot_elem)}))));
  const ObjRef goto_item = f.add(Object(Dict()));
  const ObjRef js_item = f.add(Object(Dict()));
  const ObjRef outlines = f.add(Object(Dict::typed("Outlines").with("First", Object(goto_item))
                                           .with("Last", Object(js_item)).with("Count", Object(2))));
  f.set(goto_item, Object(Dict().with("Title", Object::string("BookGoToTitle")).with("Parent", Object(outlines))
                              .with("Next", Object(js_item))
                              .with("A", Object(Dict().with("S", Object::name("GoTo"))
                                                    .with("D", Object(Array{Object(page1), Object::name("Fit")}))))));
  f.set(js_item, Object(Dict().with("Title", Object::string("Script mark")).with("Parent", Object(outlines))
                            .with("Prev", Object(goto_item)).with("A", js("BookScriptSecret()"))));
  const ObjRef xmp = f.add(stream_of("<x:xmpmeta>XmpCatalogSecret</x:xmpmeta>",
                                     Dict::typed("Metadata").with("Subtype", Object::name("XML"))));
  Dict& cat = qt::catalog_of(f);
  cat.set("Names", Object(Dict()
                              .with("EmbeddedFiles",
                                    Object(Dict().with("Names", Object(Array{
                                                                    Object::string("Embedded full-text index.tirvenindex"),
                                                                    file_spec(f, "Embedded full-text index.tirvenindex", "IndexSecretData"),
                                                                    Object::string("plain.txt"),
                                                                    file_spec(f, "plain.txt", "EmbedSecretData")}))))
                              .with("JavaScript", Object(Dict().with("Names", Object(Array{
                                                                            Object::string("init"),
                                                                            Object(f.add(js("JsSecret()")))}))))));
  cat.set("OpenAction", js("OpenSecret()"));
  cat.set("AA", Object(Dict().with("WC", js("CatalogAaSecret()"))));
  cat.set("Outlines", Object(outlines));
  cat.set("Metadata", Object(xmp));
  cat.set("PieceInfo", Object(Dict().with("App", Object(Dict().with("Private", Object::string("CatalogPieceSecret"))))));
  cat.set("StructTreeRoot", Object(tree_root));
  cat.set("OCProperties", Object(Dict()
                                     .with("OCGs", Object(Array{Object(layer), Object(shown)}))
                                     .with("D", Object(Dict().with("OFF", Object(Array{Object(layer)}))
                                                           .with("Order", Object(Array{Object(layer), Object(shown)}))))));
  cat.set("AcroForm", Object(Dict().with("Fields", Object(Array{Object(widget)}))
                                   .with("XFA", Object(Array{Object::string("template"), Object(xfa_template)}))));
  f.info = f.add(Object(Dict().with("Title", Object::string("Plain title"))
                             .with("Author", Object::string("InfoSecret author"))
                             .with("CustomKey", Object::string("InfoSecret value"))));
  Bytes first = f.bytes();
  // Two updates: page 2 shows other text, then the font object is written again.
  auto doc = qt::must_open(first);
  auto second = edit::apply(doc, [](edit::Edit& e) -> std::expected<void, Error> {
    e.update().set(ObjRef{6, 0}, stream_of("BT /F1 12 Tf 72 720 Td (Page two) Tj ET"));
    return {};
  });
  EXPECT_TRUE(second);
  if (!second) return first;
  auto doc2 = qt::must_open(*second);
  auto third = edit::apply(doc2, [&](edit::Edit& e) -> std::expected<void, Error> {
    auto fd = e.dict(font);
    if (fd) e.update().set(font, Object(*fd));
    return {};
  });
  EXPECT_TRUE(third);
  return third ? *third : *second;
}

const Bytes& fixture() {
  static const Bytes b = kinds_fixture();
  return b;
}

std::string qdf_text(const Bytes& pdf) {
  const Bytes q = qt::qpdf_transform(pdf, {"--qdf", "--object-streams=disable"});
  return std::string(q.begin(), q.end());
}

std::string qpdf_json(const Bytes& pdf) {
  qt::TempFile tmp;
  tmp.write(pdf);
  return qt::program_output({"qpdf", "--json", tmp.path().string()}).value_or("");
}

struct Word {
  std::string text;
  double x0, y0, x1, y1;
};
std::vector<Word> bbox_words(const Bytes& pdf) {
  const std::string html = qt::tool_text(pdf, {"pdftotext", "-q", "-bbox"}, true);
  static const std::regex re(
      R"re(<word xMin="([-0-9.]+)" yMin="([-0-9.]+)" xMax="([-0-9.]+)" yMax="([-0-9.]+)">([^<]*)</word>)re");
  std::vector<Word> out;
  for (auto it = std::sregex_iterator(html.begin(), html.end(), re); it != std::sregex_iterator(); ++it)
    out.push_back({(*it)[5].str(), std::stod((*it)[1].str()), std::stod((*it)[2].str()), std::stod((*it)[3].str()),
                   std::stod((*it)[4].str())});
  return out;
}

// `checked`: qpdf --check must pass (not for inputs that fail it themselves).
sz::Result run(const Bytes& in, const sz::Options& o, bool checked = true) {
  auto doc = qt::must_open(in);
  auto r = sz::sanitize(doc, o);
  EXPECT_TRUE(r) << (r ? "" : r.error().debug());
  if (!r) return {};
  EXPECT_EQ(qt::count(qt::text_of(r->bytes), "startxref"), 1u);
  auto back = qt::open_document(r->bytes);
  EXPECT_TRUE(back && !back->was_repaired());
  if (checked && qt::have_program("qpdf")) { EXPECT_EQ(qt::qpdf_check(r->bytes), 0); }
  return std::move(*r);
}

bool tools() { return qt::have({"qpdf", "pdftotext", "mutool"}); }

TEST(SanitizeOptions, ItemKeysAndReportLines) {
  sz::Options o = sz::Options::none();
  EXPECT_TRUE(o.set_item("RmThumbnails", true));
  EXPECT_TRUE(o.rm_thumbnails);
  EXPECT_TRUE(o.set_item("RmLinksActionsJS", true));
  EXPECT_TRUE(o.rm_links_actions_js);
  const sz::Options before = o;
  EXPECT_FALSE(o.set_item("rmannots", true));
  EXPECT_FALSE(o.set_item("RmAnnots ", true));
  EXPECT_FALSE(o.rm_annots);
  EXPECT_EQ(o.rm_metadata, before.rm_metadata);
  EXPECT_TRUE(o.set_item("RmThumbnails", false));
  EXPECT_FALSE(o.rm_thumbnails);

  sz::Report r;
  EXPECT_TRUE(r.lines().empty());
  r.comments = 1;
  r.thumbnails = 4;
  EXPECT_EQ(r.lines(), (std::vector<std::string>{"1 comment(s)", "4 page thumbnail(s)"}));
  EXPECT_TRUE(r.warnings().empty());
  r.unreadable = 2;
  EXPECT_EQ(r.warnings(), std::vector<std::string>{"2 page(s) with unreadable content left as they were"});
}

TEST(Sanitize, AllSwitchesOverEveryKind) {
  if (!tools()) GTEST_SKIP() << "qpdf, pdftotext or mutool missing";
  const Bytes& in = fixture();
  ASSERT_EQ(qt::count(qt::text_of(in), "startxref"), 3u);
  // Every planted word is in the input, so its absence below means something.
  const std::string before = qdf_text(in);
  for (const char* w : kPlanted)
    if (std::string_view(w) != "ZapOldWord") { EXPECT_NE(before.find(w), std::string::npos) << w; }
  EXPECT_NE(qt::text_of(in).find("ZapOldWord"), std::string::npos);

  const sz::Result r = run(in, sz::Options());
  sz::Report want;
  want.comments = 2;
  want.attachments = 2;
  want.bookmarks = 2;
  want.form_fields = 1;
  want.hidden_layers = 1;
  want.hidden_text = 10;
  want.links_actions = 4;
  want.scripts = 1;
  want.metadata = 9;
  want.thumbnails = 1;
  want.earlier_revisions = 2;
  EXPECT_EQ(r.report, want) << ::testing::PrintToString(r.report.lines());
  EXPECT_EQ(r.report.lines().front(), "2 comment(s)");
  EXPECT_EQ(r.report.lines().back(), "2 earlier revision(s)");

  const std::string after = qdf_text(r.bytes);
  ASSERT_FALSE(after.empty());
  for (const char* w : kPlanted) EXPECT_EQ(after.find(w), std::string::npos) << w;
  const std::string json = qpdf_json(r.bytes);
  ASSERT_FALSE(json.empty());
  for (const char* key : {"/Metadata", "/PieceInfo", "/OpenAction", "/AA", "/Outlines", "/AcroForm", "/Thumb",
                          "/EmbeddedFiles", "/JavaScript", "/AF", "/Info", "/QuorselOCR", "/Annots", "/XFA"})
    EXPECT_EQ(json.find("\"" + std::string(key) + "\""), std::string::npos) << key;

  // Visible words keep their text and their boxes; nothing hidden is extracted.
  const auto was = bbox_words(in);
  const auto now = bbox_words(r.bytes);
  for (const char* hidden : {"GhostTextA", "GhostTextB", "OcrWordZ"}) {
    bool there = false;
    for (const auto& w : was) there = there || w.text == hidden;
    EXPECT_TRUE(there) << hidden;
  }
  for (const auto& w : now)
    for (const char* gone : {"Ghost", "LayerWord", "OcrWord"}) EXPECT_EQ(w.text.find(gone), std::string::npos) << w.text;
  for (const char* visible : {"Alpha", "Beta", "Delta", "Gamma", "Filled"}) {
    const Word* a = nullptr;
    const Word* b = nullptr;
    for (const auto& w : was)
      if (w.text == visible) a = &w;
    for (const auto& w : now)
      if (w.text == visible) b = &w;
    ASSERT_TRUE(b) << visible;
    if (std::string_view(visible) == "Filled") continue;  // the widget's text is drawn into the page now
    ASSERT_TRUE(a) << visible;
    EXPECT_NEAR(a->x0, b->x0, 0.01) << visible;
    EXPECT_NEAR(a->x1, b->x1, 0.01) << visible;
    EXPECT_NEAR(a->y0, b->y0, 0.01) << visible;
  }
}

// Each switch alone: its counters, what leaves the file and what it leaves there.
TEST(Sanitize, EachSwitchAlone) {
  if (!tools()) GTEST_SKIP() << "qpdf, pdftotext or mutool missing";
  struct Case {
    const char* key;
    std::function<void(sz::Report&)> want;
    std::vector<const char*> gone;
    std::vector<const char*> kept;
  };
  const std::vector<Case> cases = {
      {"RmAnnots", [](sz::Report& r) { r.comments = 3; },
       {"NoteSecret", "HiddenAnnotWord", "AttachSecretData"},
       {"LinkSecret", "FieldScriptSecret", "EmbedSecretData", "GhostTextA"}},
      {"RmAttachments", [](sz::Report& r) { r.attachments = 3; },
       {"AttachSecretData", "EmbedSecretData", "IndexSecretData", "AfSecretData"},
       {"NoteSecret", "JsSecret"}},
      {"RmBookmarks", [](sz::Report& r) { r.bookmarks = 2; }, {"BookGoToTitle", "BookScriptSecret"}, {"NoteSecret"}},
      {"RmDeletedContent", [](sz::Report&) {}, {"ZapOldWord"}, {"NoteSecret", "GhostTextA", "InfoSecret"}},
      {"RmFormFields", [](sz::Report& r) { r.form_fields = 1; },
       {"FieldScriptSecret", "WidgetAaSecret", "XfaScriptSecret"},
       {"NoteSecret"}},
      {"RmHiddenLayers", [](sz::Report& r) { r.hidden_layers = 1, r.hidden_text = 7; },
       {"LayerWordA", "LayerWordB", "LayerWordC", "HiddenAnnotWord", "Secret layer"},
       {"GhostTextA", "OcrWordZ", "Shown layer", "NoteSecret"}},
      {"RmHiddenText", [](sz::Report& r) { r.hidden_text = 3; },
       {"GhostTextA", "GhostTextB", "OcrWordZ"},
       {"LayerWordA", "LayerWordC"}},
      {"RmLinksActionsJS", [](sz::Report& r) { r.links_actions = 8, r.scripts = 2; },
       {"LinkSecret", "JsSecret", "OpenSecret", "CatalogAaSecret", "PageAaSecret", "FieldScriptSecret",
        "WidgetAaSecret", "XfaScriptSecret", "BookScriptSecret"},
       {"BookGoToTitle", "NoteSecret", "Filled"}},
      {"RmMetadata", [](sz::Report& r) { r.metadata = 9; },
       {"XmpCatalogSecret", "XmpPageSecret", "XmpImageSecret", "InfoSecret", "PagePieceSecret", "CatalogPieceSecret", "ExifSecretCamera",
        "Plain title"},
       {"NoteSecret", "ThumbSecret"}},
      {"RmSearchIndex", [](sz::Report& r) { r.attachments = 1; }, {"IndexSecretData", "CatalogPieceSecret"},
       {"EmbedSecretData", "XmpPageSecret", "PagePieceSecret"}},
      {"RmThumbnails", [](sz::Report& r) { r.thumbnails = 1; }, {"ThumbSecret"}, {"PagePieceSecret"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key);
    sz::Options o = sz::Options::none();
    ASSERT_TRUE(o.set_item(c.key, true));
    const sz::Result r = run(fixture(), o);
    sz::Report want;
    want.earlier_revisions = 2;
    c.want(want);
    EXPECT_EQ(r.report, want) << ::testing::PrintToString(r.report.lines());
    const std::string after = qdf_text(r.bytes);
    ASSERT_FALSE(after.empty());
    for (const char* w : c.gone) EXPECT_EQ(after.find(w), std::string::npos) << w;
    for (const char* w : c.kept) EXPECT_NE(after.find(w), std::string::npos) << w;
  }
}

TEST(Sanitize, HiddenTextAndLayersLeaveTheLookAlone) {
  if (!tools()) GTEST_SKIP() << "qpdf, pdftotext or mutool missing";
  const auto was = qt::render(fixture(), 72);
  ASSERT_FALSE(was.empty());
  for (const char* key : {"RmHiddenText", "RmHiddenLayers"}) {
    sz::Options o = sz::Options::none();
    o.set_item(key, true);
    const auto now = qt::render(run(fixture(), o).bytes, 72);
    ASSERT_EQ(now.size(), was.size()) << key;
    for (std::size_t i = 0; i < was.size(); ++i) qt::expect_renders_like(was[i], now[i], key);
  }
}

TEST(Sanitize, EncryptedDocumentIsRefused) {
  if (!qt::have_program("qpdf")) GTEST_SKIP() << "qpdf missing";
  const Bytes enc = qt::qpdf_transform(qt::page_document(1).bytes(), {"--encrypt", "", "owner", "256", "--"});
  ASSERT_FALSE(enc.empty());
  auto doc = qt::must_open(enc);
  auto r = sz::sanitize(doc, sz::Options());
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), Error::unsupported(sz::kEncryptedRefusal));
}

TEST(Sanitize, AllOffStillRewritesAsOneRevision) {
  qt::PdfFixture f = qt::page_document(1);
  const sz::Result r = run(f.bytes(), sz::Options::none());
  EXPECT_EQ(r.report, sz::Report());
  auto back = qt::must_open(r.bytes);
  auto page = back.page_dict(0);
  ASSERT_TRUE(page);
  EXPECT_TRUE(page->contains("MediaBox"));
  EXPECT_TRUE(page->contains("Resources"));
}

// Only painting goes in a hidden section: a cm there still moves what follows, a clip stays.
TEST(Sanitize, HiddenSectionKeepsStateAndClips) {
  if (!qt::have({"pdftotext"})) GTEST_SKIP() << "pdftotext missing";
  qt::PdfFixture f = qt::page_document(1);
  const ObjRef layer = f.add(Object(Dict::typed("OCG").with("Name", Object::string("Off"))));
  Dict page = *f.objects.at(qt::kPage0).as_dict();
  Dict res = *page.get("Resources")->as_dict();
  res.set("Properties", Object(Dict().with("L1", Object(layer))));
  page.set("Resources", Object(std::move(res)));
  f.set(qt::kPage0, Object(std::move(page)));
  f.set(4, stream_of("/OC /L1 BDC 1 0 0 1 100 -50 cm BT /F1 12 Tf 72 700 Td (Hidden words) Tj ET "
                     "0 0 500 800 re W n 10 10 50 50 re f /Sh sh EMC "
                     "BT /F1 12 Tf 72 600 Td (After) Tj ET"));
  qt::catalog_of(f).set("OCProperties", Object(Dict().with("OCGs", Object(Array{Object(layer)}))
                                                   .with("D", Object(Dict().with("OFF", Object(Array{Object(layer)}))))));
  const Bytes in = f.bytes();
  sz::Options o = sz::Options::none();
  o.rm_hidden_layers = true;
  const sz::Result r = run(in, o);
  // BDC, the show, the painted path and the shading.
  EXPECT_EQ(r.report.hidden_text, 4u);
  EXPECT_EQ(r.report.hidden_layers, 1u);
  auto find = [](const std::vector<Word>& ws, const char* t) -> std::optional<Word> {
    for (const auto& w : ws)
      if (w.text == t) return w;
    return std::nullopt;
  };
  const auto a = find(bbox_words(in), "After"), b = find(bbox_words(r.bytes), "After");
  ASSERT_TRUE(a && b);
  EXPECT_NEAR(a->x0, b->x0, 0.01);
  EXPECT_NEAR(a->y0, b->y0, 0.01);
  EXPECT_EQ(find(bbox_words(r.bytes), "Hidden"), std::nullopt);
  // The clip is kept, painted as n; the filled rectangle and the shading are not.
  auto doc = qt::must_open(r.bytes);
  auto pd = doc.page_dict(0);
  ASSERT_TRUE(pd && pd->get("Contents") && pd->get("Contents")->as_ref());
  auto data = doc.stream_data(*pd->get("Contents")->as_ref());
  ASSERT_TRUE(data);
  const std::string c(data->begin(), data->end());
  EXPECT_NE(c.find("0 0 500 800 re\nW\nn"), std::string::npos) << c;
  EXPECT_EQ(c.find("10 10 50 50 re"), std::string::npos) << c;
  EXPECT_EQ(c.find("sh"), std::string::npos) << c;
  EXPECT_NE(c.find("1 0 0 1 100 -50 cm"), std::string::npos) << c;
}

TEST(Sanitize, MembershipDictionaries) {
  qt::PdfFixture f = qt::page_document(1);
  const ObjRef off = f.add(Object(Dict::typed("OCG")));
  const ObjRef on = f.add(Object(Dict::typed("OCG")));
  auto opened = qt::open_for_edit(f);
  ASSERT_TRUE(opened.edit);
  const std::set<ObjRef> hidden{off};
  auto md = [&](Array groups, const char* p) {
    Dict d = Dict::typed("OCMD").with("OCGs", Object(std::move(groups)));
    if (p) d.set("P", Object::name(p));
    return Object(std::move(d));
  };
  auto ve = [&](Array expr) { return Object(Dict::typed("OCMD").with("VE", Object(std::move(expr))).with("OCGs", Object(on))); };
  struct Case {
    const char* what;
    Object oc;
    bool hidden;
  };
  const std::vector<Case> cases = {
      {"group off", Object(off), true},
      {"group on", Object(on), false},
      {"any on, one on", md({Object(off), Object(on)}, nullptr), false},
      {"any on, none on", md({Object(off)}, "AnyOn"), true},
      {"all on, one off", md({Object(off), Object(on)}, "AllOn"), true},
      {"any off, one off", md({Object(off), Object(on)}, "AnyOff"), false},
      {"any off, none off", md({Object(on)}, "AnyOff"), true},
      {"all off", md({Object(off)}, "AllOff"), false},
      {"VE over OCGs: not on", ve({Object::name("Not"), Object(on)}), true},
      {"VE and", ve({Object::name("And"), Object(on), Object(off)}), true},
      {"VE or", ve({Object::name("Or"), Object(on), Object(off)}), false},
      {"VE nested not", ve({Object::name("Or"), Object(Array{Object::name("Not"), Object(off)})}), false},
      {"no groups", md({}, "AllOn"), false},
  };
  for (const auto& c : cases) EXPECT_EQ(sz::oc_hidden(*opened.edit, c.oc, hidden), c.hidden) << c.what;
}

TEST(Sanitize, DynamicXfaKeepsTemplateWithoutScripts) {
  qt::PdfFixture f = qt::page_document(1);
  const ObjRef tmpl = f.add(stream_of(
      "<template><subform name=\"form1\" layout=\"tb\"><field name=\"a\"><event activity=\"click\">"
      "<script contentType=\"application/x-javascript\">DynScriptSecret()</script></event></field>"
      "<script>SecondScriptSecret()</script></subform></template>"));
  const ObjRef data = f.add(stream_of("<xfa:datasets><xfa:data><form1><a>DataKept</a></form1></xfa:data></xfa:datasets>"));
  qt::catalog_of(f).set("AcroForm", Object(Dict().with("Fields", Object(Array{}))
                                               .with("NeedsRendering", Object(true))
                                               .with("XFA", Object(Array{Object::string("template"), Object(tmpl),
                                                                         Object::string("datasets"), Object(data)}))));
  sz::Options o = sz::Options::none();
  o.rm_links_actions_js = true;
  const sz::Result r = run(f.bytes(), o);
  EXPECT_EQ(r.report.scripts, 2u);
  auto doc = qt::must_open(r.bytes);
  const Dict cat = qt::catalog_of(doc);
  auto acro = doc.resolve(*cat.get("AcroForm"));
  ASSERT_TRUE(acro.as_dict() && acro.as_dict()->get("XFA"));
  const Object xfa = doc.resolve(*acro.as_dict()->get("XFA"));
  ASSERT_TRUE(xfa.as_array() && xfa.as_array()->size() == 4);
  auto t = doc.stream_data(*(*xfa.as_array())[1].as_ref());
  ASSERT_TRUE(t);
  const std::string text(t->begin(), t->end());
  EXPECT_NE(text.find("<field name=\"a\">"), std::string::npos) << text;
  EXPECT_NE(text.find("<event activity=\"click\""), std::string::npos) << text;
  EXPECT_EQ(text.find("script"), std::string::npos) << text;
  EXPECT_EQ(text.find("Secret"), std::string::npos) << text;
  auto d = doc.stream_data(*(*xfa.as_array())[3].as_ref());
  ASSERT_TRUE(d);
  EXPECT_NE(qt::text_of(*d).find("DataKept"), std::string::npos);
}

TEST(Sanitize, GoToBookmarkKeepsItsPage) {
  sz::Options o = sz::Options::none();
  o.rm_links_actions_js = true;
  const sz::Result r = run(fixture(), o);
  auto doc = qt::must_open(r.bytes);
  const Object outlines = doc.resolve(*qt::catalog_of(doc).get("Outlines"));
  ASSERT_TRUE(outlines.as_dict());
  const Object first = doc.resolve(*outlines.as_dict()->get("First"));
  ASSERT_TRUE(first.as_dict());
  EXPECT_FALSE(first.as_dict()->contains("A"));
  const Object* dest = first.as_dict()->get("Dest");
  ASSERT_TRUE(dest && dest->as_array() && !dest->as_array()->empty());
  EXPECT_EQ(*(*dest->as_array())[0].as_ref(), *doc.page_ref(1));
  const Object second = doc.resolve(*first.as_dict()->get("Next"));
  ASSERT_TRUE(second.as_dict());
  EXPECT_FALSE(second.as_dict()->contains("A"));
  EXPECT_FALSE(second.as_dict()->contains("Dest"));
}

// A page whose content does not decode keeps it and is reported; another page is cleaned.
TEST(Sanitize, UnreadableContentIsLeftAndReported) {
  qt::PdfFixture f = qt::page_document(2);
  f.set(4, Object(obj::Stream{Dict().with("Filter", Object::name("FlateDecode")), qt::bytes_of("not zlib data at all")}));
  f.set(6, stream_of("BT /F1 12 Tf 72 700 Td 3 Tr (Ghost) Tj ET"));
  const ObjRef layer = f.add(Object(Dict::typed("OCG").with("Name", Object::string("Off"))));
  qt::catalog_of(f).set("OCProperties", Object(Dict().with("OCGs", Object(Array{Object(layer)}))
                                                   .with("D", Object(Dict().with("OFF", Object(Array{Object(layer)}))))));
  sz::Options o = sz::Options::none();
  o.rm_hidden_text = true;
  o.rm_hidden_layers = true;
  const sz::Result r = run(f.bytes(), o, false);
  EXPECT_EQ(r.report.unreadable, 1u);
  EXPECT_EQ(r.report.hidden_text, 1u);
  EXPECT_EQ(r.report.warnings(), std::vector<std::string>{"1 page(s) with unreadable content left as they were"});
  auto doc = qt::must_open(r.bytes);
  auto raw = doc.raw_stream_data(*doc.page_dict(0)->get("Contents")->as_ref());
  ASSERT_TRUE(raw);
  EXPECT_EQ(qt::text_of(*raw), "not zlib data at all");
  // What that content may hide under the group stays hidden: the group stays off.
  const Object ocp = doc.resolve(*qt::catalog_of(doc).get("OCProperties"));
  ASSERT_TRUE(ocp.as_dict());
  const Object d = doc.resolve(*ocp.as_dict()->get("D"));
  ASSERT_TRUE(d.as_dict() && d.as_dict()->get("OFF"));
  const Object off = doc.resolve(*d.as_dict()->get("OFF"));
  ASSERT_TRUE(off.as_array() && off.as_array()->size() == 1);
  EXPECT_TRUE(doc.resolve((*off.as_array())[0]).as_dict());
}

TEST(Sanitize, JpegMetadataSegments) {
  const Bytes j = jpeg_with_exif();
  ASSERT_FALSE(j.empty());
  auto s = sz::strip_jpeg_metadata(j);
  ASSERT_TRUE(s);
  EXPECT_EQ(qt::text_of(*s).find("ExifSecretCamera"), std::string::npos);
  EXPECT_EQ(s->size(), j.size() - 4 - 22);
  EXPECT_FALSE(sz::strip_jpeg_metadata(*s));  // nothing left to take
  EXPECT_FALSE(sz::strip_jpeg_metadata(qt::bytes_of("not a jpeg")));
  // The segments after the one taken out follow the start marker unchanged.
  EXPECT_TRUE(std::equal(s->begin() + 2, s->end(), j.begin() + 2 + 4 + 22));
}

}  // namespace
}  // namespace sanitize_tests

namespace sanitize_filter_tests {
namespace {

namespace sz = quorsel_core::sanitize;
namespace obj = quorsel_core::obj;
namespace qt = quorsel_core::testing;
namespace content = quorsel_core::content;
using obj::Array;
using obj::Dict;
using obj::Object;
using obj::ObjRef;

TEST(SanitizeFilter, OperationsKeptAndDropped) {
  auto opened = qt::open_for_edit(qt::page_document(1));
  ASSERT_TRUE(opened.edit);
  const Dict helvetica = Dict::typed("Font").with("Subtype", Object::name("Type1")).with("BaseFont", Object::name("Helvetica"));
  struct Case {
    const char* what;
    bool invisible;
    std::set<std::string> props, xobjects;
    std::string in, out;
    std::uint64_t dropped;
  };
  const std::vector<Case> cases = {
      {"nested marked content inside a hidden section", false, {"H"}, {},
       "/OC /H BDC /Tag BMC (x) Tj EMC EMC (y) Tj", "[0] TJ (y) Tj", 3},
      {"a shown layer and other tags stay", false, {"H"}, {}, "/OC /S BDC /P <</MCID 0>> BDC (x) Tj EMC EMC",
       "/OC /S BDC /P <</MCID 0>> BDC (x) Tj EMC EMC", 0},
      {"Q restores the mode", true, {}, {}, "3 Tr q 0 Tr (a) Tj Q (b) Tj", "3 Tr q 0 Tr (a) Tj Q [0] TJ", 1},
      {"a real mode is cut toward zero", true, {}, {}, "3.7 Tr (a) Tj 2.9 Tr (b) Tj", "3.7 Tr [0] TJ 2.9 Tr (b) Tj", 1},
      {"invisible text is kept without the switch", false, {}, {}, "3 Tr (a) Tj", "3 Tr (a) Tj", 0},
      {"named XObjects go", false, {}, {"A"}, "/A Do /B Do", "/B Do", 1},
      {"an EMC without its BDC stays", false, {"H"}, {}, "EMC (a) Tj", "EMC (a) Tj", 0},
      {"a quote keeps its spacing and line", false, {"H"}, {}, "/OC /H BDC 1 2 (a) \" EMC", "1 Tw 2 Tc T* [0] TJ", 2},
      {"inline images and shadings in a hidden section", false, {"H"}, {},
       "/OC /H BDC q BI /W 1 /H 1 /CS /G /BPC 8 ID \x01 EI /S sh Q EMC", "q Q", 3},
      {"the advance of the blanked text", true, {}, {}, "BT /F1 10 Tf 1 Tc 3 Tr [(a) -50 (a)] TJ ET",
       "BT /F1 10 Tf 1 Tc 3 Tr [-1362] TJ ET", 1},
  };
  for (const auto& c : cases) {
    sz::FilterSpec spec;
    spec.invisible_text = c.invisible;
    spec.property_names = c.props;
    spec.xobject_names = c.xobjects;
    spec.resources = Dict().with("Font", Object(Dict().with("F1", Object(helvetica))));
    const sz::Filtered f = sz::filter_content(*opened.edit, c.in, spec);
    EXPECT_EQ(f.dropped, c.dropped) << c.what;
    EXPECT_EQ(content::parse(f.data), content::parse(c.out)) << c.what << ": " << qt::text_of(f.data);
  }
}

TEST(SanitizeFilter, GroupsOffByDefault) {
  qt::PdfFixture f = qt::page_document(1);
  const ObjRef a = f.add(Object(Dict::typed("OCG"))), b = f.add(Object(Dict::typed("OCG"))),
               c = f.add(Object(Dict::typed("OCG")));
  auto opened = qt::open_for_edit(f);
  ASSERT_TRUE(opened.edit);
  auto catalog = [&](Dict d) {
    return Dict::typed("Catalog").with(
        "OCProperties", Object(Dict().with("OCGs", Object(Array{Object(a), Object(b), Object(c)})).with("D", Object(std::move(d)))));
  };
  EXPECT_EQ(sz::hidden_groups(*opened.edit, catalog(Dict().with("OFF", Object(Array{Object(b)})))), std::set<ObjRef>{b});
  EXPECT_EQ(sz::hidden_groups(*opened.edit, catalog(Dict().with("BaseState", Object::name("OFF"))
                                                     .with("ON", Object(Array{Object(b)})))),
            (std::set<ObjRef>{a, c}));
  EXPECT_TRUE(sz::hidden_groups(*opened.edit, catalog(Dict().with("BaseState", Object::name("ON")))).empty());
  EXPECT_TRUE(sz::hidden_groups(*opened.edit, Dict::typed("Catalog")).empty());
}

}  // namespace
}  // namespace sanitize_filter_tests
