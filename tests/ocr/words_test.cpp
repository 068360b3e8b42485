#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "ocr/layer.h"
#include "ocr/words.h"
#include "ocr_pages.h"
#include "pdf_fixture.h"

namespace quorsel_ocr {
namespace {

namespace qt = quorsel_core::testing;
namespace obj = quorsel_core::obj;

PageWord pw(std::string text, Vec2 origin, Vec2 run, Vec2 rise, std::optional<float> confidence, std::uint32_t line) {
  return PageWord{std::move(text), confidence, origin, run, rise, line};
}

TEST(StoredWords, WrittenByteForByte) {
  struct Case {
    PageWord word;
    const char* json;
  };
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const Case cases[] = {
      {pw("Invoice", {72, 700.5}, {48.25, 0}, {0, 11}, 96.0f, 0),
       R"({"text":"Invoice","origin":[72.0,700.5],"run":[48.25,0.0],"rise":[0.0,11.0],"confidence":96.0,"line":0})"},
      {pw("x", {100, 1e21}, {1e-7, -0.0}, {0.1, 1e16}, std::nullopt, 4294967295u),
       R"({"text":"x","origin":[100.0,1e21],"run":[1e-7,-0.0],"rise":[0.1,1e16],"confidence":null,"line":4294967295})"},
      {pw("a\"b\\c\nd\xC3\xA9", {1e15, 123456.789}, {0.00001, -2.5e-300}, {nan, std::numeric_limits<double>::infinity()},
          59.9f, 3),
       R"({"text":"a\"b\\c\nd)"
       "\xC3\xA9"
       R"(","origin":[1000000000000000.0,123456.789],"run":[0.00001,-2.5e-300],"rise":[null,null],"confidence":59.9,"line":3})"},
      {pw("", {0.30000000000000004, 1.0 / 3}, {0, 0}, {0, 0}, 0.0f, 1),
       R"({"text":"","origin":[0.30000000000000004,0.3333333333333333],"run":[0.0,0.0],"rise":[0.0,0.0],"confidence":0.0,"line":1})"},
  };
  for (const Case& c : cases) {
    const std::vector<PageWord> one{c.word};
    EXPECT_EQ(words_to_json(one), std::string("[") + c.json + "]");
  }
  EXPECT_EQ(words_to_json({}), "[]");
  const std::vector<PageWord> two{cases[0].word, cases[3].word};
  EXPECT_EQ(words_to_json(two), std::string("[") + cases[0].json + "," + cases[3].json + "]");

  // Written finite values read back to the same words.
  const std::vector<PageWord> finite{cases[0].word, cases[1].word, cases[3].word};
  auto back = words_from_stored_json(words_to_json(finite));
  ASSERT_TRUE(back) << back.error().message();
  EXPECT_EQ(*back, finite);
  EXPECT_TRUE(std::signbit((*back)[1].run.y));

  // The largest float writes as 3.4028235e38, whose double lies above it: it still reads back.
  const std::vector<PageWord> largest{pw("m", {0, 0}, {1, 0}, {0, 1}, std::numeric_limits<float>::max(), 0)};
  auto big = words_from_stored_json(words_to_json(largest));
  ASSERT_TRUE(big) << big.error().message();
  EXPECT_EQ(*big, largest);
}

TEST(StoredWords, ReadAcceptsAnyKeyOrderAndRefusesAMissingKey) {
  auto words = words_from_stored_json(
      R"([{"line":2,"confidence":null,"rise":[0,12],"run":[50,0],"origin":[100,200],"text":"Ab","extra":[1,{"x":2}]},)"
      R"({"text":"cd","origin":[1.5,2.5],"run":[3,4],"rise":[5,6],"line":0}])"
      "  \n");
  ASSERT_TRUE(words) << words.error().message();
  ASSERT_EQ(words->size(), 2u);
  EXPECT_EQ((*words)[0], pw("Ab", {100, 200}, {50, 0}, {0, 12}, std::nullopt, 2));
  EXPECT_EQ((*words)[1], pw("cd", {1.5, 2.5}, {3, 4}, {5, 6}, std::nullopt, 0));

  const char* unreadable[] = {
      R"([{"text":"a","origin":[0,0],"run":[1,0],"line":0}])",                       // no rise
      R"([{"origin":[0,0],"run":[1,0],"rise":[0,1],"line":0}])",                     // no text
      R"([{"text":"a","origin":[0,0],"run":[1,0],"rise":[0,1]}])",                   // no line
      R"([{"text":"a","origin":[0],"run":[1,0],"rise":[0,1],"line":0}])",            // one number
      R"([{"text":"a","origin":[0,0,0],"run":[1,0],"rise":[0,1],"line":0}])",        // three numbers
      R"([{"text":"a","origin":[0,null],"run":[1,0],"rise":[0,1],"line":0}])",
      R"([{"text":1,"origin":[0,0],"run":[1,0],"rise":[0,1],"line":0}])",
      R"([{"text":"a","origin":[0,0],"run":[1,0],"rise":[0,1],"line":1.5}])",
      R"([{"text":"a","origin":[0,0],"run":[1,0],"rise":[0,1],"line":4294967296}])",
      R"([{"text":"a","origin":[0,0],"run":[1,0],"rise":[0,1],"line":0,"confidence":"x"}])",
      R"([{"text":"a","origin":[0,0],"run":[1,0],"rise":[0,1],"line":0,"confidence":1e39}])",
      R"([{"text":"a","origin":[1e400,0],"run":[1,0],"rise":[0,1],"line":0}])",
      R"([{"text":"a","origin":[0,0],"run":[1,0],"rise":[0,1],"line":0}] x)",
      R"({"text":"a"})",
      R"([1])",
      "",
  };
  for (const char* text : unreadable) EXPECT_FALSE(words_from_stored_json(text)) << text;
}

// A layer stream as another writer might leave it, on page 0 of a one-page document.
qt::PdfFixture page_with_layer(obj::Object mark, std::optional<std::string> stored, bool inherit = false) {
  qt::PdfFixture f = qt::page_document(2);
  obj::Dict dict = obj::Dict::typed("XObject").with("Subtype", obj::Object::name("Form"));
  dict.set("BBox", obj::Object::rect({0, 0, 612, 792}));
  dict.set("QuorselOCR", std::move(mark));
  if (stored) dict.set("QuorselOCRWords", obj::Object::string(*stored));
  const obj::ObjRef image = f.add(obj::Object(obj::Stream{obj::Dict::typed("XObject").with("Subtype", obj::Object::name("Image")), {}}));
  const obj::ObjRef layer = f.add(obj::Object(obj::Stream{std::move(dict), {}}));
  obj::Dict xobjects = obj::Dict().with("Im1", image).with("Direct", obj::Dict()).with("OCR9", layer);
  if (inherit) {
    // Both pages take their resources from the page tree.
    for (std::size_t i = 0; i < 2; ++i) f.objects.at(qt::page_obj(i)).as_dict()->remove("Resources");
    f.objects.at({2, 0}).as_dict()->set("Resources", obj::Object(obj::Dict().with("XObject", std::move(xobjects))));
  } else {
    f.objects.at(qt::kPage0).as_dict()->get_mut("Resources")->as_dict()->set("XObject", std::move(xobjects));
  }
  return f;
}

const char* kFiveWords =
    R"([{"text":"w0","origin":[10,10],"run":[20,0],"rise":[0,10],"confidence":90,"line":0},)"
    R"({"text":"w1","origin":[40,10],"run":[20,0],"rise":[0,10],"confidence":59.9,"line":0},)"
    R"({"text":"w2","origin":[70,10],"run":[20,0],"rise":[0,10],"confidence":60,"line":0},)"
    R"({"text":"w3","origin":[100,10],"run":[20,0],"rise":[0,10],"confidence":null,"line":1},)"
    R"({"text":"w4","origin":[130,10],"run":[20,0],"rise":[0,10],"confidence":12.5,"line":1}])";

TEST(StoredWords, FindingTheLayer) {
  struct Case {
    const char* what;
    obj::Object mark;
    std::optional<std::string> stored;
    bool inherit;
    std::size_t words;
  };
  const Case cases[] = {
      {"stored words", obj::Object(true), kFiveWords, false, 5},
      {"marked false", obj::Object(false), kFiveWords, false, 5},
      {"marked with an integer", obj::Object(1), kFiveWords, false, 5},
      {"inherited resources", obj::Object(true), kFiveWords, true, 5},
      {"broken JSON", obj::Object(true), std::string(R"([{"text":"a")"), false, 0},
      {"no words key", obj::Object(true), std::nullopt, false, 0},
  };
  for (const Case& c : cases) {
    const auto doc = qt::open_or_throw(page_with_layer(c.mark, c.stored, c.inherit));
    const auto layer = ocr_layer(doc, 0);
    ASSERT_TRUE(layer) << c.what;
    EXPECT_EQ(layer->name, "OCR9") << c.what;
    EXPECT_EQ(layer->words.size(), c.words) << c.what;
    EXPECT_EQ(ocr_layer(doc, 1).has_value(), c.inherit) << c.what;
    EXPECT_FALSE(ocr_layer(doc, 2)) << c.what;
    EXPECT_EQ(suspects(doc).size(), c.words ? (c.inherit ? 4u : 2u) : 0u) << c.what;
  }
  EXPECT_FALSE(ocr_layer(qt::open_or_throw(qt::page_document(1)), 0));
}

TEST(StoredWords, SuspectsAreKnownConfidencesBelowSixty) {
  const auto doc = qt::open_or_throw(page_with_layer(obj::Object(true), kFiveWords, true));
  const auto found = suspects(doc);
  ASSERT_EQ(found.size(), 4u);
  const std::pair<std::size_t, std::size_t> expected[] = {{0, 1}, {0, 4}, {1, 1}, {1, 4}};
  for (std::size_t i = 0; i < found.size(); ++i) {
    EXPECT_EQ(found[i].page, expected[i].first);
    EXPECT_EQ(found[i].index, expected[i].second);
  }
  EXPECT_EQ(found[0].word.text, "w1");
  EXPECT_EQ(found[0].word.confidence, 59.9f);
  EXPECT_EQ(found[1].word.text, "w4");
}

TEST(StoredWords, CorrectionsRewriteTheLayer) {
  auto base = qt::open_or_throw(page_with_layer(obj::Object(true), kFiveWords));
  const auto before = ocr_layer(base, 0);
  ASSERT_TRUE(before);

  // Two corrections in one edit both survive.
  auto bytes = quorsel_core::edit::apply(base, [](quorsel_core::edit::Edit& e) -> std::expected<void, quorsel_core::Error> {
    if (auto r = correct(e, 0, 2, "fixed"); !r) return std::unexpected(quorsel_core::Error::malformed(r.error().message()));
    if (auto r = correct(e, 0, 4, ""); !r) return std::unexpected(quorsel_core::Error::malformed(r.error().message()));
    return {};
  });
  ASSERT_TRUE(bytes) << bytes.error().message();
  const auto doc = qt::must_open(*bytes);
  const auto after = ocr_layer(doc, 0);
  ASSERT_TRUE(after);
  EXPECT_EQ(after->ref, before->ref);
  EXPECT_EQ(after->name, before->name);
  ASSERT_EQ(after->words.size(), 5u);
  for (std::size_t i = 0; i < 5; ++i) {
    if (i == 2 || i == 4) continue;
    EXPECT_EQ(after->words[i], before->words[i]) << i;
  }
  PageWord w2 = before->words[2];
  w2.text = "fixed";
  w2.confidence = 100.0f;
  EXPECT_EQ(after->words[2], w2);
  EXPECT_EQ(after->words[4].text, "");
  EXPECT_EQ(after->words[4].confidence, 100.0f);
  // w4 is no longer a suspect; w1 still is.
  const auto left = suspects(doc);
  ASSERT_EQ(left.size(), 1u);
  EXPECT_EQ(left[0].index, 1u);

  // Failures.
  auto edit = quorsel_core::edit::Edit::create(doc);
  ASSERT_TRUE(edit);
  EXPECT_EQ(correct(*edit, 0, 5, "x").error().message(), "no such word");
  EXPECT_EQ(correct(*edit, 1, 0, "x").error().message(), "this page has no OCR text");
  EXPECT_EQ(correct(*edit, 7, 0, "x").error().message(), "this page has no OCR text");
  EXPECT_EQ(edit->update().pending_count(), 0u);
  const auto broken = qt::open_or_throw(page_with_layer(obj::Object(true), std::string("[")));
  auto broken_edit = quorsel_core::edit::Edit::create(broken);
  ASSERT_TRUE(broken_edit);
  EXPECT_EQ(correct(*broken_edit, 0, 0, "x").error().message(), "no such word");
}

}  // namespace
}  // namespace quorsel_ocr
