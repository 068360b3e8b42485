#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ocr/ocr.h"

namespace quorsel_ocr {
namespace {

class ListedLanguages final : public Engine {
 public:
  explicit ListedLanguages(std::vector<std::string> codes) : codes_(std::move(codes)) {}
  std::string name() const override { return "listed"; }
  std::vector<std::string> languages() const override { return codes_; }
  std::expected<std::vector<Word>, OcrError> recognize(const Image&, std::span<const std::string>) const override {
    return std::vector<Word>{};
  }

 private:
  std::vector<std::string> codes_;
};

TEST(OcrFmt, RoundsToThousandthsAndDropsTrailingZeros) {
  struct Case {
    double value;
    const char* text;
  };
  const Case cases[] = {
      {0.5, "0.5"},       {612, "612"},     {-3.25, "-3.25"}, {1.23456, "1.235"}, {0.0004, "0"},
      {-0.0004, "-0"},    {0, "0"},         {10.0005, "10.001"}, {-612.1, "-612.1"}, {100.2, "100.2"},
      {1e6, "1000000"},   {0.0995, "0.1"},  {12.3456789, "12.346"},
  };
  for (const Case& c : cases) EXPECT_EQ(fmt(c.value), c.text) << c.value;
}

TEST(OcrLanguages, TheFirstMissingCodeFailsTheCheck) {
  const ListedLanguages eng({"eng"});
  const ListedLanguages none({});
  const ListedLanguages both({"deu", "eng"});
  const std::vector<std::string> eng_deu{"eng", "deu"};
  const std::vector<std::string> fra_deu{"fra", "deu"};
  const std::vector<std::string> nothing;
  const std::vector<std::string> upper{"ENG"};

  auto r = check_languages(eng, eng_deu);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind(), OcrError::Kind::MissingLanguage);
  EXPECT_EQ(r.error().message(), "the language resources for deu are not installed");

  EXPECT_EQ(check_languages(both, fra_deu).error().message(), "the language resources for fra are not installed");
  EXPECT_TRUE(check_languages(both, eng_deu));
  EXPECT_TRUE(check_languages(none, nothing));
  EXPECT_TRUE(check_languages(eng, nothing));
  EXPECT_FALSE(check_languages(none, eng_deu));
  // Exact comparison: a code in another case is not the same code.
  EXPECT_EQ(check_languages(eng, upper).error().message(), "the language resources for ENG are not installed");
}

TEST(OcrError, DisplayTextsOfEachKind) {
  EXPECT_EQ(OcrError::pdf(quorsel_core::Error::no_such_page(4)).message(), "page 4 does not exist");
  EXPECT_EQ(OcrError::pdf(quorsel_core::Error::malformed("page")).message(), "malformed PDF structure: page");
  EXPECT_EQ(OcrError::message("no such word").message(), "no such word");
  EXPECT_EQ(OcrError::missing_language("jpn").message(), "the language resources for jpn are not installed");
}

TEST(OcrEngineWords, ReadTheEngineJsonForm) {
  auto words = words_from_json(
      R"([{"text":"Hello","bbox":[10,20,110.5,40],"confidence":91.5,"line":0,"extra":true},)"
      R"({"line":1,"bbox":[1,2,3,4],"text":"x"},{"text":"y","bbox":[0,0,1,1],"confidence":null,"line":7}])");
  ASSERT_TRUE(words) << words.error().message();
  ASSERT_EQ(words->size(), 3u);
  EXPECT_EQ((*words)[0].text, "Hello");
  EXPECT_EQ((*words)[0].bbox, (std::array<double, 4>{10, 20, 110.5, 40}));
  EXPECT_EQ((*words)[0].confidence, 91.5f);
  EXPECT_EQ((*words)[1].confidence, std::nullopt);
  EXPECT_EQ((*words)[1].line, 1u);
  EXPECT_EQ((*words)[2].confidence, std::nullopt);
  EXPECT_EQ((*words)[2].line, 7u);

  const char* broken[] = {
      R"({"text":"a","bbox":[0,0,1,1],"line":0})",             // not an array
      R"([{"bbox":[0,0,1,1],"line":0}])",                       // no text
      R"([{"text":"a","line":0}])",                             // no bbox
      R"([{"text":"a","bbox":[0,0,1,1]}])",                     // no line
      R"([{"text":"a","bbox":[0,0,1],"line":0}])",             // three numbers
      R"([{"text":"a","bbox":[0,0,1,1],"line":-1}])",          // negative line
      R"([{"text":"a","bbox":[0,0,1,1],"line":0,"confidence":"high"}])",
      R"([] x)",
  };
  for (const char* text : broken) EXPECT_FALSE(words_from_json(text)) << text;
}

}  // namespace
}  // namespace quorsel_ocr
