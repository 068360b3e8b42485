// The whole path a user takes: marks placed from found text and over an image, added as
// annotations, applied in one edit, the file reloaded and written anew; then what the other
// readers find in it. The page mixes a standard font, a Type 3 font, an embedded TrueType
// subset and a JPEG image.

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <unordered_map>
#include <vector>

#include "contentedit/render_check.h"
#include "core/annot/annot_edit.h"
#include "core/content/images.h"
#include "core/redact/apply.h"
#include "core/redact/areas.h"
#include "core/redact/marks.h"
#include "core/redact/sensitive.h"
#include "core/text/font_subset.h"
#include "core/text/text.h"
#include "core/write/save.h"
#include "pdf_fixture.h"

namespace redact_chain_tests {
namespace {

namespace redact = quorsel_core::redact;
namespace obj = quorsel_core::obj;
namespace qt = quorsel_core::testing;
namespace edit = quorsel_core::edit;
namespace text = quorsel_core::text;
using obj::Array;
using obj::Dict;
using obj::Object;
using quorsel_core::Error;

constexpr const char* kDejaVu = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

obj::Stream plain(const std::string& s) { return obj::Stream{Dict(), obj::Bytes(s.begin(), s.end())}; }

// A ToUnicode CMap of `bytes`-byte codes, one character each.
std::string cmap_of(const std::vector<std::pair<unsigned, char32_t>>& map, int bytes) {
  std::string s =
      "/CIDInit /ProcSet findresource begin 12 dict begin begincmap\n"
      "/CIDSystemInfo << /Registry (Adobe) /Ordering (UCS) /Supplement 0 >> def\n"
      "/CMapName /Chain-UCS def /CMapType 2 def\n";
  s += bytes == 1 ? "1 begincodespacerange <00> <FF> endcodespacerange\n"
                  : "1 begincodespacerange <0000> <FFFF> endcodespacerange\n";
  s += std::to_string(map.size()) + " beginbfchar\n";
  char buf[32];
  for (const auto& [code, c] : map) {
    std::snprintf(buf, sizeof buf, bytes == 1 ? "<%02X> <%04X>\n" : "<%04X> <%04X>\n", code, static_cast<unsigned>(c));
    s += buf;
  }
  return s + "endbfchar\nendcmap CMapName currentdict /CMap defineresource pop end end\n";
}

// Glyph 'a' and 'b' are filled squares, read as Q and Z.
Dict type3_font(qt::PdfFixture& f) {
  return Dict::typed("Font")
      .with("Subtype", Object::name("Type3"))
      .with("FontBBox", Object::rect({0, 0, 500, 500}))
      .with("FontMatrix", Object(Array{Object(0.001), Object(0), Object(0), Object(0.001), Object(0), Object(0)}))
      .with("CharProcs", Object(Dict()
                                    .with("a", Object(f.add(Object(plain("600 0 d0 50 0 500 500 re f")))))
                                    .with("b", Object(f.add(Object(plain("600 0 d0 50 0 400 500 re f")))))))
      .with("Encoding",
            Object(Dict::typed("Encoding").with("Differences", Object(Array{Object(97), Object::name("a"), Object::name("b")}))))
      .with("FirstChar", Object(97))
      .with("LastChar", Object(98))
      .with("Widths", Object(Array{Object(600), Object(600)}))
      .with("Resources", Object(Dict()))
      .with("ToUnicode", Object(f.add(Object(plain(cmap_of({{97, U'Q'}, {98, U'Z'}}, 1))))));
}

// DejaVu Sans cut down to the letters of `letters`, glyph ids 1.. in order, as an Identity-H
// font; `codes` receives each letter's two-byte code.
std::optional<Dict> truetype_subset(qt::PdfFixture& f, const std::u32string& letters,
                                    std::unordered_map<char32_t, unsigned>& codes) {
  if (!std::filesystem::exists(kDejaVu)) return std::nullopt;
  const auto file = qt::read_file(kDejaVu);
  const auto reverse = text::reverse_cmap(file);
  std::unordered_map<std::uint16_t, std::uint16_t> remap;
  std::vector<std::pair<unsigned, char32_t>> uni;
  for (char32_t c : letters) {
    if (codes.contains(c)) continue;
    std::uint16_t gid = 0;
    for (std::size_t g = 1; g < reverse.size(); ++g)
      if (reverse[g] == c) {
        gid = static_cast<std::uint16_t>(g);
        break;
      }
    if (gid == 0) return std::nullopt;
    const auto id = static_cast<std::uint16_t>(codes.size() + 1);
    remap[gid] = id;
    codes[c] = id;
    uni.emplace_back(id, c);
  }
  auto program = quorsel_core::font_subset::subset(file, 0, remap, false);
  if (!program) return std::nullopt;
  Dict descriptor = Dict::typed("FontDescriptor")
                        .with("FontName", Object::name("QKXZPA+DejaVuSans"))
                        .with("Flags", Object(4))
                        .with("FontBBox", Object::rect({-1021, -463, 1793, 1232}))
                        .with("ItalicAngle", Object(0))
                        .with("Ascent", Object(760))
                        .with("Descent", Object(-240))
                        .with("CapHeight", Object(729))
                        .with("StemV", Object(80))
                        .with("FontFile2", Object(f.add(Object(obj::Stream::deflated(Dict(), *program)))));
  Dict cid = Dict::typed("Font")
                 .with("Subtype", Object::name("CIDFontType2"))
                 .with("BaseFont", Object::name("QKXZPA+DejaVuSans"))
                 .with("CIDSystemInfo", Object(Dict()
                                                   .with("Registry", Object::string("Adobe"))
                                                   .with("Ordering", Object::string("Identity"))
                                                   .with("Supplement", Object(0))))
                 .with("FontDescriptor", Object(f.add(Object(std::move(descriptor)))))
                 .with("DW", Object(600))
                 .with("CIDToGIDMap", Object::name("Identity"));
  return Dict::typed("Font")
      .with("Subtype", Object::name("Type0"))
      .with("BaseFont", Object::name("QKXZPA+DejaVuSans"))
      .with("Encoding", Object::name("Identity-H"))
      .with("DescendantFonts", Object(Array{Object(f.add(Object(std::move(cid))))}))
      .with("ToUnicode", Object(f.add(Object(plain(cmap_of(uni, 2))))));
}

std::string hex_codes(const std::u32string& word, const std::unordered_map<char32_t, unsigned>& codes) {
  std::string s = "<";
  char buf[8];
  for (char32_t c : word) {
    std::snprintf(buf, sizeof buf, "%04X", codes.at(c));
    s += buf;
  }
  return s + ">";
}

constexpr int kImW = 40, kImH = 40;

// The image's pixels: a diagonal ramp, no pixel near the fill colour.
std::vector<std::uint8_t> ramp() {
  std::vector<std::uint8_t> px;
  for (int y = 0; y < kImH; ++y)
    for (int x = 0; x < kImW; ++x)
      px.insert(px.end(), {static_cast<std::uint8_t>(60 + 3 * x), static_cast<std::uint8_t>(200 - 2 * y), 150});
  return px;
}

struct Fixture {
  qt::PdfFixture pdf;
  std::string t3_run, tt_run;  // the content strings of the redacted words
};

std::optional<Fixture> mixed_page() {
  Fixture fx;
  fx.pdf = qt::page_document(1);
  std::unordered_map<char32_t, unsigned> codes;
  auto tt = truetype_subset(fx.pdf, U"CovertPlain", codes);
  if (!tt) return std::nullopt;
  const auto jpeg = quorsel_core::images::encode_jpeg(ramp(), kImW, kImH, 3, 95);
  if (!jpeg) return std::nullopt;
  const auto image = fx.pdf.add(Object(obj::Stream{Dict::typed("XObject")
                                                       .with("Subtype", Object::name("Image"))
                                                       .with("Width", Object(kImW))
                                                       .with("Height", Object(kImH))
                                                       .with("ColorSpace", Object::name("DeviceRGB"))
                                                       .with("BitsPerComponent", Object(8))
                                                       .with("Filter", Object::name("DCTDecode")),
                                                   *jpeg}));
  Dict& page = *fx.pdf.objects.at(qt::kPage0).as_dict();
  Dict res = *page.get("Resources")->as_dict();
  Dict fonts = *res.get("Font")->as_dict();
  fonts.set("T3", Object(type3_font(fx.pdf)));
  fonts.set("TT", Object(std::move(*tt)));
  res.set("Font", Object(std::move(fonts)));
  res.set("XObject", Object(Dict().with("Im1", Object(image))));
  page.set("Resources", Object(std::move(res)));
  fx.t3_run = "(ab)";
  fx.tt_run = hex_codes(U"Covert", codes);
  const std::string c = "BT /F1 12 Tf 72 700 Td (Alpha Secret Omega) Tj ET\n"
                        "BT /T3 20 Tf 72 640 Td " + fx.t3_run + " Tj 200 0 Td (ba) Tj ET\n"
                        "BT /TT 14 Tf 72 580 Td " + fx.tt_run + " Tj 200 0 Td " + hex_codes(U"Plain", codes) +
                        " Tj ET\n"
                        "q 100 0 0 100 300 300 cm /Im1 Do Q\n";
  fx.pdf.set(4, Object(plain(c)));
  return fx;
}

std::string hex_of(std::string_view s) {
  std::string out;
  char buf[4];
  for (unsigned char c : s) {
    std::snprintf(buf, sizeof buf, "%02x", c);
    out += buf;
  }
  return out;
}

std::string utf16_hex(std::string_view s) {
  std::string out;
  char buf[8];
  for (unsigned char c : s) {
    std::snprintf(buf, sizeof buf, "00%02x", c);
    out += buf;
  }
  return out;
}

std::string lower(std::string s) {
  for (auto& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

TEST(RedactChain, FoundWordsAndAnImageLeaveTheRewrittenFile) {
  if (!qt::have({"pdftotext", "qpdf", "mutool", "pdfimages"}))
    GTEST_SKIP() << "needs poppler-utils, qpdf, mupdf-tools";
  auto fx = mixed_page();
  if (!fx) GTEST_SKIP() << "needs fonts-dejavu-core";
  const auto source = fx->pdf.bytes();
  auto doc = qt::open_document(source);
  ASSERT_TRUE(doc);
  auto page = text::extract(*doc, 0);
  ASSERT_TRUE(page);

  // One mark per word found, from the text's own rectangles; one over the image's left half.
  redact::Appearance look;
  look.fill = {1, 0, 0};
  std::vector<std::vector<obj::Rect>> areas;
  for (const char* word : {"Secret", "QZ", "Covert"}) {
    const auto hits = text::find_in_chars(std::span<const text::TextChar>(page->chars), word, {true});
    ASSERT_EQ(hits.size(), 1u) << word << " in " << page->text();
    areas.push_back(redact::text_areas(*doc, 0, *page, hits[0].start, hits[0].end));
    ASSERT_EQ(areas.back().size(), 1u) << word;
  }
  areas.push_back({{300, 300, 350, 400}});
  auto marked = edit::apply(*doc, [&](edit::Edit& e) -> std::expected<void, Error> {
    // Each mark notes what it covers, as a search's marks do: that text must go too.
    const char* notes[] = {"Secret", "QZ", "Covert", "image"};
    for (std::size_t i = 0; i < areas.size(); ++i) {
      Dict d = redact::mark_dict(areas[i], look, "tester");
      d.set("Contents", Object::string(notes[i]));
      if (auto a = quorsel_core::edit::add_annotation(e, 0, std::move(d)); !a) return std::unexpected(a.error());
    }
    return {};
  });
  ASSERT_TRUE(marked) << marked.error().debug();
  ASSERT_NE(qt::tool_text(*marked, {"qpdf", "--json"}, false).find("Secret"), std::string::npos);
  auto with_marks = qt::open_document(*marked);
  ASSERT_TRUE(with_marks);
  ASSERT_EQ(redact::mark_count(*with_marks), 4u);
  EXPECT_EQ(redact::text_under_marks(*with_marks), (std::vector<std::string>{"Secret", "QZ", "Covert"}));

  auto applied = edit::apply(*with_marks, [](edit::Edit& e) -> std::expected<void, Error> {
    auto r = redact::apply(e, {});
    if (!r) return std::unexpected(r.error());
    return {};
  });
  ASSERT_TRUE(applied) << applied.error().debug();
  auto reloaded = qt::open_document(*applied);
  ASSERT_TRUE(reloaded);
  EXPECT_FALSE(reloaded->was_repaired());
  auto rewritten = quorsel_core::save::rewrite(*reloaded);
  ASSERT_TRUE(rewritten) << rewritten.error().debug();
  const qt::Bytes out(rewritten->begin(), rewritten->end());
  EXPECT_EQ(qt::qpdf_check(out), 0);
  auto again = qt::open_document(out);
  ASSERT_TRUE(again);
  EXPECT_FALSE(again->was_repaired());
  EXPECT_EQ(redact::mark_count(*again), 0u);

  // Text: gone under the marks, the rest where it was.
  const std::string words = qt::pdftotext(out);
  for (const char* gone : {"Secret", "QZ", "Covert"}) EXPECT_EQ(words.find(gone), std::string::npos) << words;
  for (const char* kept : {"Alpha", "Omega", "ZQ", "Plain"}) EXPECT_NE(words.find(kept), std::string::npos) << words;
  const std::string mu = qt::mutool_text(out);
  for (const char* gone : {"Secret", "QZ", "Covert"}) EXPECT_EQ(mu.find(gone), std::string::npos) << mu;

  // Drawn: each mark's fill inside it, the page as before outside (a pixel's band round marks aside).
  const auto before_img = qt::render(source, 72);
  const auto after_img = qt::render(out, 72);
  ASSERT_EQ(before_img.size(), 1u);
  ASSERT_EQ(after_img.size(), 1u);
  ASSERT_EQ(before_img[0].w, after_img[0].w);
  ASSERT_EQ(before_img[0].h, after_img[0].h);
  long outside_off = 0, inside_not_fill = 0, inside = 0;
  for (int y = 0; y < after_img[0].h; ++y)
    for (int x = 0; x < after_img[0].w; ++x) {
      const double ux = x + 0.5, uy = 792 - (y + 0.5);
      bool in = false, near = false;
      for (const auto& rs : areas)
        for (const auto& r : rs) {
          if (ux > r.x0 + 1.5 && ux < r.x1 - 1.5 && uy > r.y0 + 1.5 && uy < r.y1 - 1.5) in = true;
          if (ux > r.x0 - 1.5 && ux < r.x1 + 1.5 && uy > r.y0 - 1.5 && uy < r.y1 + 1.5) near = true;
        }
      if (in) {
        ++inside;
        const auto& a = after_img[0];
        if (!(a.at(x, y, 0) > 220 && a.at(x, y, 1) < 40 && a.at(x, y, 2) < 40)) ++inside_not_fill;
      } else if (!near) {
        outside_off += qt::differs(before_img[0], after_img[0], x, y, 32);
      }
    }
  EXPECT_GT(inside, 2000);
  EXPECT_EQ(inside_not_fill, 0);
  EXPECT_EQ(outside_off, 0);

  // Strings of every object, and streams uncompressed.
  const auto json = qt::tool_text(out, {"qpdf", "--json"}, false);
  ASSERT_NE(json.find("\"obj:"), std::string::npos) << json.substr(0, 200);
  const std::string ljson = lower(json);
  for (const std::string& w : {std::string("Secret"), std::string("Covert")}) {
    EXPECT_EQ(json.find(w), std::string::npos) << w;
    EXPECT_EQ(ljson.find(hex_of(w)), std::string::npos) << w;
    EXPECT_EQ(ljson.find(utf16_hex(w)), std::string::npos) << w;
  }
  const auto qdf = qt::qpdf_transform(out, {"--qdf", "--object-streams=disable"});
  const std::string q(qdf.begin(), qdf.end());
  ASSERT_FALSE(q.empty());
  for (const std::string& gone : {std::string("Secret"), fx->t3_run + " Tj", fx->tt_run})
    EXPECT_EQ(q.find(gone), std::string::npos) << gone;
  EXPECT_NE(q.find("(ba) Tj"), std::string::npos);
  // The JPEG held the covered pixels: only the copy drawn in its place is left.
  EXPECT_EQ(q.find("/DCTDecode"), std::string::npos);
  EXPECT_EQ(qt::count(std::string_view(reinterpret_cast<const char*>(out.data()), out.size()), "%%EOF"), 1u);

  // The image: the covered left half in the fill colour, the rest as it was.
  qt::TempFile in("out.pdf");
  in.write(out);
  ASSERT_EQ(qt::run_program({"pdfimages", in.path().string(), (in.folder() / "im").string()}), 0);
  const auto ppm = qt::read_pnm(qt::read_file(in.folder() / "im-000.ppm"));
  ASSERT_TRUE(ppm);
  ASSERT_EQ(ppm->width, kImW);
  ASSERT_EQ(ppm->height, kImH);
  ASSERT_EQ(ppm->channels, 3);
  EXPECT_FALSE(std::filesystem::exists(in.folder() / "im-001.ppm")) << "one image";
  const auto orig = ramp();
  int off = 0;
  for (int y = 0; y < kImH; ++y)
    for (int x = 0; x < kImW; ++x) {
      const std::uint8_t* p = ppm->at(x, y);
      if (x < kImW / 2 - 1) {
        EXPECT_TRUE(p[0] == 255 && p[1] == 0 && p[2] == 0) << x << "," << y;
      } else if (x > kImW / 2) {
        const std::uint8_t* o = &orig[static_cast<std::size_t>((y * kImW + x) * 3)];
        for (int ch = 0; ch < 3; ++ch) off += std::abs(int(p[ch]) - int(o[ch])) > 12;
      }
    }
  EXPECT_LE(off, 20) << "the uncovered half keeps its pixels";
}

// Text painted by a tiling pattern is not the page's text to remove, but readers show it: the
// closing check finds it under the mark and the whole call fails rather than leak it.
TEST(RedactChain, TextLeftUnderAMarkFailsTheCall) {
  const auto page_with_mark = [](const obj::Rect& mark) {
    qt::PdfFixture f = qt::page_document(1);
    const std::string cell = "BT /F1 12 Tf 10 40 Td (Leak) Tj ET";
    const auto pattern = f.add(Object(obj::Stream{
        Dict::typed("Pattern")
            .with("PatternType", Object(1))
            .with("PaintType", Object(1))
            .with("TilingType", Object(1))
            .with("BBox", Object::rect({0, 0, 200, 100}))
            .with("XStep", Object(1000))
            .with("YStep", Object(1000))
            .with("Matrix", Object(Array{Object(1), Object(0), Object(0), Object(1), Object(100), Object(400)}))
            .with("Resources", Object(Dict().with("Font", Object(Dict().with("F1", Object(obj::ObjRef{5, 0})))))),
        obj::Bytes(cell.begin(), cell.end())}));
    Dict& page = *f.objects.at(qt::kPage0).as_dict();
    Dict res = *page.get("Resources")->as_dict();
    res.set("Pattern", Object(Dict().with("P1", Object(pattern))));
    page.set("Resources", Object(std::move(res)));
    page.set("Annots", Object(Array{Object(f.add(Object(redact::mark_dict(std::span(&mark, 1), {}, ""))))}));
    // The painted area reaches past the mark, so the path stays.
    f.set(4, Object(plain("BT /F1 12 Tf 72 700 Td (Visible) Tj ET /Pattern cs /P1 scn 100 400 400 100 re f")));
    return f;
  };
  {
    auto doc = qt::open_document(page_with_mark({90, 390, 320, 520}));
    ASSERT_TRUE(doc);
    auto page_text = text::extract(*doc, 0);
    ASSERT_TRUE(page_text);
    ASSERT_NE(page_text->text().find("Leak"), std::string::npos) << "readers see the pattern's text";
    auto e = edit::Edit::create(*doc);
    ASSERT_TRUE(e);
    const auto r = redact::apply(*e, {});
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().kind(), Error::Kind::Unsupported);
    EXPECT_NE(r.error().debug().find("text under a redaction mark could not be removed (page 1)"), std::string::npos)
        << r.error().debug();
  }
  {
    // The same page, its mark over the page's own text only.
    auto doc = qt::open_document(page_with_mark({60, 690, 140, 715}));
    ASSERT_TRUE(doc);
    auto e = edit::Edit::create(*doc);
    ASSERT_TRUE(e);
    const auto r = redact::apply(*e, {});
    ASSERT_TRUE(r) << r.error().debug();
    EXPECT_EQ(r->pages.size(), 1u);
  }
}

// Search & Redact over a footer that two pages draw from one form XObject: the page text
// holds the form's words, the marks placed from a search on page 1 take them from that page's
// drawing of the form, and page 2 keeps the form as it was.
TEST(RedactChain, SearchFindsWordsInASharedFormAndRedactsThemOnTheChosenPageOnly) {
  if (!qt::have({"pdftotext"})) GTEST_SKIP() << "needs poppler-utils";
  qt::PdfFixture f = qt::page_document(2);
  const std::string footer = "BT /F1 10 Tf 0 0 Td (Footer Codeword here) Tj ET";
  const auto form = f.add(Object(obj::Stream{Dict::typed("XObject")
                                                 .with("Subtype", Object::name("Form"))
                                                 .with("BBox", Object::rect({0, 0, 300, 20}))
                                                 .with("Resources", Object(Dict().with(
                                                                        "Font", Object(Dict().with("F1", Object(obj::ObjRef{7, 0}))))))
                                                 .with("Matrix", Object(Array{1, 0, 0, 1, 72, 40})),
                                             obj::Bytes(footer.begin(), footer.end())}));
  const auto res = f.add(Object(Dict()
                                    .with("Font", Object(Dict().with("F1", Object(obj::ObjRef{7, 0}))))
                                    .with("XObject", Object(Dict().with("Fm", Object(form))))));
  for (std::size_t p = 0; p < 2; ++p) {
    f.objects.at(qt::page_obj(p)).as_dict()->set("Resources", Object(res));
    f.set(static_cast<std::uint32_t>(4 + 2 * p), Object(plain("BT /F1 12 Tf 72 700 Td (Body) Tj ET /Fm Do")));
  }
  auto doc = qt::open_document(f);
  ASSERT_TRUE(doc);
  auto page_text = text::extract(*doc, 0);
  ASSERT_TRUE(page_text);
  const std::vector<quorsel_core::sensitive::Query> q{{quorsel_core::sensitive::Term{"Codeword", true, false}}};
  const auto found = quorsel_core::sensitive::search(page_text->chars, 0, q);
  ASSERT_EQ(found.matches.size(), 1u);
  redact::Mark m;
  m.rects = redact::text_areas(*doc, 0, *page_text, found.matches[0].range.start, found.matches[0].range.end);
  ASSERT_FALSE(m.rects.empty());
  auto out = edit::apply(*doc, [&](edit::Edit& e) -> std::expected<void, Error> {
    auto n = redact::apply_page(e, 0, std::span(&m, 1));
    if (!n) return std::unexpected(n.error());
    if (*n < 8) return std::unexpected(Error::invalid());
    return {};
  });
  ASSERT_TRUE(out) << out.error().debug();
  // Written anew: the old revision's form is gone from the file unless a page still draws it.
  auto reopened = qt::open_document(*out);
  ASSERT_TRUE(reopened);
  auto rewritten = quorsel_core::save::rewrite(*reopened);
  ASSERT_TRUE(rewritten) << rewritten.error().debug();
  const std::vector<std::uint8_t> bytes(rewritten->begin(), rewritten->end());
  const std::string one = qt::tool_text(bytes, {"pdftotext", "-f", "1", "-l", "1"}, true);
  const std::string two = qt::tool_text(bytes, {"pdftotext", "-f", "2", "-l", "2"}, true);
  EXPECT_EQ(one.find("Codeword"), std::string::npos) << one;
  EXPECT_NE(one.find("Footer"), std::string::npos) << one;
  EXPECT_NE(one.find("here"), std::string::npos) << one;
  EXPECT_NE(two.find("Footer Codeword here"), std::string::npos) << two;
}

}  // namespace
}  // namespace redact_chain_tests
