#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "core/organize/organize.h"
#include "core/text/text.h"
#include "object_shorthand.h"
#include "ocr/glyphless.h"
#include "ocr/layer.h"
#include "ocr/words.h"
#include "ocr_pages.h"
#include "pdf_fixture.h"

namespace quorsel_ocr {
namespace {

namespace qt = quorsel_core::testing;
namespace obj = quorsel_core::obj;
using quorsel_core::edit::Edit;
using testing::Placed;

TEST(LayerContent, OneAbsoluteMatrixPerWord) {
  struct Case {
    const char* what;
    std::vector<PageWord> words;
    std::string lines;  // between the opening and "ET\n"
  };
  const Case cases[] = {
      {"no words", {}, ""},
      {"Ab", {{"Ab", std::nullopt, {100, 200}, {50, 0}, {0, 12}, 0}}, "50 0 0 12 100 200 Tm <00410062> Tj\n"},
      {"empty text counts as one glyph", {{"", std::nullopt, {1, 2}, {50, 0}, {0, 12}, 0}}, "100 0 0 12 1 2 Tm <> Tj\n"},
      {"beyond the BMP", {{"\xF0\x9F\x98\x80", std::nullopt, {0, 0}, {10, 0}, {0, 8}, 0}},
       "20 0 0 8 0 0 Tm <D83DDE00> Tj\n"},
      {"turned and fractional",
       {{"caf\xC3\xA9", 50.0f, {10.00049, -3.25}, {0, 30}, {-12.3456, 0}, 0}, {"x", std::nullopt, {612, 0.0004}, {1, 1}, {-1, 1}, 2}},
       "0 15 -12.346 0 10 -3.25 Tm <00630061006600E9> Tj\n2 2 -1 1 612 0 Tm <0078> Tj\n"},
  };
  for (const Case& c : cases) {
    const auto content = layer_content(c.words);
    EXPECT_EQ(qt::text_of(content), "BT\n3 Tr\n/GLF 1 Tf\n" + c.lines + "ET\n") << c.what;
  }
}

// The words of every page of the scanned fixture, in user space of the opened document.
std::vector<std::vector<PageWord>> fixture_words(const quorsel_core::document::Document& doc) {
  std::vector<std::vector<PageWord>> out;
  const auto cases = testing::scanned_words();
  for (std::size_t p = 0; p < cases.size(); ++p) {
    std::vector<PageWord> words;
    for (std::size_t i = 0; i < cases[p].words.size(); ++i)
      words.push_back(testing::page_word(doc, p, cases[p].words[i], 40.0f + 10.0f * static_cast<float>(i),
                                         static_cast<std::uint32_t>(i)));
    out.push_back(std::move(words));
  }
  return out;
}

// Layers on pages 0 to 4 in one edit; page 5 keeps none.
std::vector<std::uint8_t> with_layers(const quorsel_core::document::Document& doc,
                                      const std::vector<std::vector<PageWord>>& words) {
  auto bytes = quorsel_core::edit::apply(doc, [&](Edit& e) -> std::expected<void, quorsel_core::Error> {
    for (std::size_t p = 0; p + 1 < testing::kScannedPages; ++p) {
        if (auto r = testing::as_pdf_error(write_layer(e, p, words[p])); !r) return r;
      }
    return {};
  });
  EXPECT_TRUE(bytes) << (bytes ? "" : bytes.error().message());
  return bytes ? std::move(*bytes) : std::vector<std::uint8_t>{};
}

TEST(WriteLayer, AddsTheLayerToEachKindOfPage) {
  const auto doc = qt::open_or_throw(testing::scanned_pages());
  const auto words = fixture_words(doc);
  auto edit = Edit::create(doc);
  ASSERT_TRUE(edit);
  const std::uint32_t n = edit->update().next_free();
  for (std::size_t p = 0; p + 1 < testing::kScannedPages; ++p) ASSERT_TRUE(write_layer(*edit, p, words[p])) << p;

  // Per page: five font objects, the layer, the opening and the closing stream.
  const auto layer_of = [&](std::size_t p) { return obj::ObjRef{n + 8 * static_cast<std::uint32_t>(p) + 5, 0}; };
  const auto contents_of = [&](std::size_t p) {
    const auto page = edit->dict(*doc.page_ref(p));
    return page ? qt::refs_in(page->get("Contents")) : std::vector<obj::ObjRef>{};
  };
  const auto around = [&](std::size_t p, std::vector<std::uint32_t> inner) {
    std::vector<obj::ObjRef> out{{layer_of(p).num + 1, 0}};
    for (auto i : inner) out.push_back({i, 0});
    out.push_back({layer_of(p).num + 2, 0});
    return out;
  };
  EXPECT_EQ(contents_of(0), around(0, {11}));
  EXPECT_EQ(contents_of(1), around(1, {12, 13}));
  EXPECT_EQ(contents_of(2), around(2, {15}));
  EXPECT_EQ(contents_of(3), around(3, {}));
  EXPECT_EQ(contents_of(4), around(4, {16}));

  for (std::size_t p = 0; p + 1 < testing::kScannedPages; ++p) {
    const auto page = edit->dict(*doc.page_ref(p));
    ASSERT_TRUE(page);
    EXPECT_EQ(*page->get("Parent"), qt::ref(2)) << p;
    const std::string name = "OCR" + std::to_string(layer_of(p).num);
    const obj::Dict* resources = page->get("Resources")->as_dict();
    ASSERT_TRUE(resources) << p;
    // The page's own fonts stay beside the new XObject entry.
    EXPECT_EQ(qt::keys(*resources), (std::vector<std::string>{"Font", "XObject"})) << p;
    EXPECT_EQ(*resources->get("XObject")->as_dict()->get(name), obj::Object(layer_of(p))) << p;
    EXPECT_TRUE(resources->get("Font")->as_dict()->contains("F1")) << p;

    const obj::Object* layer = edit->update().get(layer_of(p));
    ASSERT_TRUE(layer && layer->as_stream()) << p;
    const obj::Dict& d = layer->as_stream()->dict;
    EXPECT_EQ(qt::keys(d), (std::vector<std::string>{"Type", "Subtype", "BBox", "Resources", "QuorselOCR",
                                                     "QuorselOCRWords", "Filter"}))
        << p;
    const obj::Rect media = doc.page(p)->media_box;
    EXPECT_EQ(*d.get("BBox"), qt::reals({media.x0, media.y0, media.x1, media.y1})) << p;
    EXPECT_EQ(*d.get("QuorselOCR"), obj::Object(true));
    EXPECT_EQ(*d.get("QuorselOCRWords"), qt::str(words_to_json(words[p])));
    EXPECT_EQ(*d.get("Resources")->as_dict()->get("Font")->as_dict()->get("GLF"),
              obj::Object(obj::ObjRef{layer_of(p).num - 2, 0}));
    const obj::Object* closing = edit->update().get({layer_of(p).num + 2, 0});
    ASSERT_TRUE(closing && closing->as_stream());
    EXPECT_EQ(qt::text_of(closing->as_stream()->data), "\nQ\nq /" + name + " Do Q\n");
    EXPECT_TRUE(closing->as_stream()->dict.empty());
    EXPECT_EQ(qt::text_of(edit->update().get({layer_of(p).num + 1, 0})->as_stream()->data), "q\n");
  }
  // Inherited attributes are written into the page.
  EXPECT_EQ(*edit->dict(*doc.page_ref(4))->get("MediaBox"),
            obj::Object(obj::Array{obj::Object(0), obj::Object(0), obj::Object(612), obj::Object(792)}));
  // Shared resources, the contents array and the page without words stay as they were.
  for (const std::uint32_t untouched : {testing::kSharedResources, testing::kContentsArray, 8u, 2u})
    EXPECT_EQ(edit->update().get({untouched, 0}), nullptr) << untouched;

  auto bytes = std::move(*edit).finish();
  ASSERT_TRUE(bytes);
  const auto written = qt::must_open(*bytes);
  EXPECT_FALSE(written.was_repaired());
  for (std::size_t p = 0; p + 1 < testing::kScannedPages; ++p) {
    const auto layer = ocr_layer(written, p);
    ASSERT_TRUE(layer) << p;
    EXPECT_EQ(layer->ref, layer_of(p));
    EXPECT_EQ(layer->words, words[p]) << p;
    const auto content = written.stream_data(layer->ref);
    ASSERT_TRUE(content);
    EXPECT_EQ(*content, layer_content(words[p]));
  }
  EXPECT_FALSE(ocr_layer(written, 5));
}

TEST(WriteLayer, APageChangedEarlierInTheEditKeepsItsChange) {
  const auto doc = qt::open_or_throw(testing::scanned_pages());
  auto edit = Edit::create(doc);
  ASSERT_TRUE(edit);
  // Page 4 inherits its resources; an earlier step of the edit gave it an annotation list.
  const obj::ObjRef page = *doc.page_ref(4);
  obj::Dict changed = *edit->dict(page);
  changed.set("Annots", obj::Object(obj::Array{}));
  edit->update().set(page, obj::Object(std::move(changed)));
  const std::uint32_t n = edit->update().next_free();
  ASSERT_TRUE(write_layer(*edit, 4, fixture_words(doc)[4]));
  const auto after = edit->dict(page);
  ASSERT_TRUE(after);
  EXPECT_TRUE(after->contains("Annots"));
  EXPECT_EQ(*after->get("Parent"), qt::ref(2));
  const obj::Dict* resources = after->get("Resources")->as_dict();
  ASSERT_TRUE(resources);
  // The inherited fonts come along, so the page's own text still shows.
  EXPECT_TRUE(resources->get("Font")->as_dict()->contains("F1"));
  EXPECT_EQ(*resources->get("XObject")->as_dict()->get("OCR" + std::to_string(n + 5)), qt::ref(n + 5));
}

TEST(WriteLayer, AnEmptyListGivesAnEmptyLayer) {
  const auto doc = qt::open_or_throw(qt::page_document(1));
  auto edit = Edit::create(doc);
  ASSERT_TRUE(edit);
  const std::uint32_t n = edit->update().next_free();
  ASSERT_TRUE(write_layer(*edit, 0, {}));
  const obj::Object* layer = edit->update().get({n + 5, 0});
  ASSERT_TRUE(layer && layer->as_stream());
  EXPECT_EQ(*layer->as_stream()->dict.get("QuorselOCRWords"), qt::str("[]"));
  auto bytes = std::move(*edit).finish();
  ASSERT_TRUE(bytes);
  const auto written = qt::must_open(*bytes);
  EXPECT_EQ(qt::text_of(*written.stream_data({n + 5, 0})), "BT\n3 Tr\n/GLF 1 Tf\nET\n");
  EXPECT_EQ(written.stream_data({n + 2, 0})->size(), 297u);
}

TEST(WriteLayer, MissingPagesFailBeforeStoringAnything) {
  const auto doc = qt::open_or_throw(qt::page_document(2));
  auto edit = Edit::create(doc);
  ASSERT_TRUE(edit);
  const auto r = write_layer(*edit, 2, {});
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind(), OcrError::Kind::Pdf);
  EXPECT_EQ(r.error().message(), "page 2 does not exist");
  EXPECT_EQ(edit->update().pending_count(), 0u);
}

TEST(WriteLayer, ASecondLayerReplacesOnlyTheXObject) {
  const auto doc = qt::open_or_throw(testing::scanned_pages());
  const auto first = qt::must_open(with_layers(doc, fixture_words(doc)));
  const auto before = ocr_layer(first, 0);
  ASSERT_TRUE(before);
  std::vector<PageWord> other{testing::page_word(first, 0, {"Replaced", 300, 400, 600, 15}, 99.0f)};
  auto edit = Edit::create(first);
  ASSERT_TRUE(edit);
  const std::uint32_t n = edit->update().next_free();
  ASSERT_TRUE(write_layer(*edit, 0, other));
  // Five font objects and the layer itself, nothing else: the page is not touched.
  EXPECT_EQ(edit->update().pending_count(), 6u);
  EXPECT_EQ(edit->update().next_free(), n + 5);
  EXPECT_EQ(edit->update().get(*first.page_ref(0)), nullptr);
  ASSERT_NE(edit->update().get(before->ref), nullptr);
  auto bytes = std::move(*edit).finish();
  ASSERT_TRUE(bytes);
  const auto second = qt::must_open(*bytes);
  const auto after = ocr_layer(second, 0);
  ASSERT_TRUE(after);
  EXPECT_EQ(after->ref, before->ref);
  EXPECT_EQ(after->name, before->name);
  EXPECT_EQ(after->words, other);
  const auto words = testing::pdftotext_words(*bytes, 0);
  ASSERT_TRUE(words);
  std::vector<std::string> texts;
  for (const auto& w : *words) texts.push_back(w.text);
  EXPECT_EQ(texts, (std::vector<std::string>{"Scan", "Replaced"}));
}

// Where a reader of the page should find a word: along the run from end to end, across it
// from 0.2 of the height below the baseline to 0.8 above.
void expect_at(const testing::BoxedWord& got, const Placed& want, const std::string& where) {
  EXPECT_NEAR(got.x0, want.x0, 0.1) << where;
  EXPECT_NEAR(got.x1, want.x1, 0.1) << where;
  EXPECT_NEAR(got.y0, want.baseline - 0.8 * want.height, 0.1) << where;
  EXPECT_NEAR(got.y1, want.baseline + 0.2 * want.height, 0.1) << where;
}

const testing::BoxedWord* find_word(const std::vector<testing::BoxedWord>& words, const std::string& text) {
  for (const auto& w : words)
    if (w.text == text) return &w;
  return nullptr;
}

TEST(WriteLayer, PeersFindEveryWordOverItsBoxAndSeeTheSamePage) {
  if (!qt::have_program("pdftotext") || !qt::have_program("mutool") || !qt::have_program("pdffonts"))
    GTEST_SKIP() << "poppler-utils or mupdf-tools missing";
  const auto fixture = testing::scanned_pages();
  const auto source = fixture.bytes();
  const auto doc = qt::open_or_throw(fixture);
  const auto words = fixture_words(doc);
  const auto bytes = with_layers(doc, words);
  ASSERT_FALSE(bytes.empty());
  EXPECT_EQ(qt::qpdf_check(bytes), 0);
  const auto written = qt::must_open(bytes);
  EXPECT_FALSE(written.was_repaired());

  const auto cases = testing::scanned_words();
  for (std::size_t p = 0; p < cases.size(); ++p) {
    const auto found = testing::pdftotext_words(bytes, p);
    ASSERT_TRUE(found) << p;
    std::size_t layer_words = 0;
    for (const auto& w : *found) layer_words += w.text != "Scan";
    EXPECT_EQ(layer_words, cases[p].words.size()) << cases[p].what;
    const auto extracted = quorsel_core::text::extract(written, p);
    ASSERT_TRUE(extracted);
    const std::string text = extracted->text();
    for (const Placed& want : cases[p].words) {
      const std::string where = std::string(cases[p].what) + ": " + want.text;
      const auto* got = find_word(*found, want.text);
      ASSERT_NE(got, nullptr) << where;
      expect_at(*got, want, where);
      EXPECT_NE(text.find(want.text), std::string::npos) << where << " in " << text;
    }
  }

  // Invisible: every page draws the same pixels with and without its layer.
  const auto plain = testing::mutool_pages(source, 50);
  const auto layered = testing::mutool_pages(bytes, 50);
  ASSERT_TRUE(plain && layered);
  ASSERT_EQ(plain->size(), testing::kScannedPages);
  ASSERT_EQ(layered->size(), testing::kScannedPages);
  for (std::size_t p = 0; p < plain->size(); ++p) {
    EXPECT_EQ((*layered)[p].width, (*plain)[p].width) << p;
    EXPECT_EQ((*layered)[p].height, (*plain)[p].height) << p;
    EXPECT_TRUE((*layered)[p].samples == (*plain)[p].samples) << "page " << p << " looks different";
  }

  qt::TempFile file;
  file.write(bytes);
  const auto fonts = qt::program_output({"pdffonts", file.path().string()});
  ASSERT_TRUE(fonts);
  std::size_t glyphless = 0;
  for (const auto& line : qt::lines_of(*fonts)) {
    if (line.rfind("GlyphLessFont", 0) != 0) continue;
    ++glyphless;
    EXPECT_NE(line.find("CID TrueType"), std::string::npos) << line;
    EXPECT_NE(line.find("Identity-H"), std::string::npos) << line;
    // emb, sub, uni: embedded, not a subset, with ToUnicode.
    EXPECT_NE(line.find(" yes no  yes "), std::string::npos) << line;
  }
  EXPECT_EQ(glyphless, testing::kScannedPages - 1);
}

TEST(WriteLayer, ACorrectedWordLiesWhereTheOldOneWas) {
  if (!qt::have_program("pdftotext")) GTEST_SKIP() << "poppler-utils missing";
  const auto doc = qt::open_or_throw(testing::scanned_pages());
  const auto words = fixture_words(doc);
  const auto first = qt::must_open(with_layers(doc, words));
  auto bytes = quorsel_core::edit::apply(first, [](Edit& e) { return testing::as_pdf_error(correct(e, 1, 0, "Upright")); });
  ASSERT_TRUE(bytes) << bytes.error().message();
  const auto found = testing::pdftotext_words(*bytes, 1);
  ASSERT_TRUE(found);
  const auto cases = testing::scanned_words();
  Placed want = cases[1].words[0];
  EXPECT_EQ(find_word(*found, want.text), nullptr);
  want.text = "Upright";
  const auto* got = find_word(*found, "Upright");
  ASSERT_NE(got, nullptr);
  expect_at(*got, want, "corrected");
  ASSERT_NE(find_word(*found, "text"), nullptr);
  expect_at(*find_word(*found, "text"), cases[1].words[1], "kept");

  const auto layer = ocr_layer(qt::must_open(*bytes), 1);
  ASSERT_TRUE(layer);
  ASSERT_EQ(layer->words.size(), 2u);
  EXPECT_EQ(layer->words[1], words[1][1]);
  EXPECT_EQ(layer->words[0].origin, words[1][0].origin);
  EXPECT_EQ(layer->words[0].text, "Upright");
}

}  // namespace
}  // namespace quorsel_ocr
