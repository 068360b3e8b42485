#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "ocr/neural.h"
#include "pdf_fixture.h"

namespace quorsel_ocr::neural_tests {

namespace qt = quorsel_core::testing;
namespace fs = std::filesystem;
using namespace std::string_literals;

class NeuralModels : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { neural::set_check_program(TIRVEN_OCR_CHECK); }
};

fs::path eng_model() { return neural::package_models_dir() / "eng.traineddata"; }

TEST_F(NeuralModels, PresenceAndLanguages) {
  qt::TempFile tmp;
  const fs::path both = tmp.folder() / "both", only_deu = tmp.folder() / "deu", dir = tmp.folder() / "dir",
                 link = tmp.folder() / "link";
  for (const auto& f : {both, only_deu, dir, link}) fs::create_directories(f);
  for (const char* name : {"eng.traineddata", "osd.traineddata", "deu.traineddata", "aaa.traineddata", "notes.txt"})
    qt::write_text(both / name, "x");
  qt::write_text(only_deu / "deu.traineddata", "x");
  fs::create_directories(dir / "eng.traineddata");
  fs::create_symlink(both / "eng.traineddata", link / "eng.traineddata");

  EXPECT_TRUE(neural::models_present(both));
  EXPECT_FALSE(neural::models_present(only_deu));
  EXPECT_FALSE(neural::models_present(dir));
  EXPECT_TRUE(neural::models_present(link));
  EXPECT_FALSE(neural::models_present(tmp.folder() / "none"));
  EXPECT_EQ(neural::languages_in(both), (std::vector<std::string>{"eng", "aaa", "deu"}));
  EXPECT_EQ(neural::languages_in(only_deu), std::vector<std::string>{"deu"});
  EXPECT_TRUE(neural::languages_in(dir).empty());
  EXPECT_TRUE(neural::models_present(neural::package_models_dir()));
}

std::vector<std::uint8_t> model_bytes() { return qt::read_file(eng_model()); }

TEST_F(NeuralModels, DamagedModelsFailTheCheckAndWeLive) {
  ASSERT_TRUE(neural::check_model_file(eng_model())) << "the package's model is usable";
  qt::TempFile tmp;
  const auto good = model_bytes();
  ASSERT_GT(good.size(), 100000u);
  struct Case {
    const char* what;
    std::vector<std::uint8_t> bytes;
  };
  std::vector<Case> cases;
  cases.push_back({"empty", {}});
  cases.push_back({"first half", {good.begin(), good.begin() + static_cast<std::ptrdiff_t>(good.size() / 2)}});
  auto zeroed = good;
  std::fill(zeroed.begin() + 2000, zeroed.begin() + 400000, 0);
  cases.push_back({"zeroed inside", zeroed});
  auto flipped = good;
  for (std::size_t i = 64; i < flipped.size(); i += 97) flipped[i] ^= 0x5a;
  cases.push_back({"bytes flipped", flipped});
  std::vector<std::uint8_t> text(5000, 'a');
  cases.push_back({"text", text});
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const fs::path folder = tmp.folder() / c.what;
    fs::create_directories(folder);
    fs::copy_file(eng_model(), folder / "eng.traineddata");
    {
      std::ofstream out(folder / "xyz.traineddata", std::ios::binary);
      out.write(reinterpret_cast<const char*>(c.bytes.data()), static_cast<std::streamsize>(c.bytes.size()));
    }
    const auto checked = neural::check_model_file(folder / "xyz.traineddata");
    ASSERT_FALSE(checked);
    EXPECT_TRUE(checked.error().message().starts_with("not a usable OCR model: ")) << checked.error().message();
    const auto loaded = neural::NeuralEngine::load(folder);
    ASSERT_FALSE(loaded);
    EXPECT_TRUE(loaded.error().message().starts_with("the OCR model xyz.traineddata could not be loaded: not a usable"))
        << loaded.error().message();
  }
  EXPECT_FALSE(neural::check_model_file(tmp.folder() / "none.traineddata"));
  EXPECT_EQ(neural::check_model_file(tmp.path()).error().message(),
            "not a usable OCR model: the file name does not end in .traineddata");
}

TEST_F(NeuralModels, LoadsFromThePackageAndListsItsLanguages) {
  const auto engine = neural::NeuralEngine::load(neural::package_models_dir());
  ASSERT_TRUE(engine) << engine.error().message();
  EXPECT_EQ((*engine)->name(), "Tesseract LSTM");
  ASSERT_FALSE((*engine)->languages().empty());
  EXPECT_EQ((*engine)->languages().front(), "eng");
  const auto& langs = (*engine)->languages();
  EXPECT_EQ(std::find(langs.begin(), langs.end(), "osd"), langs.end());

  qt::TempFile tmp;
  const auto missing = neural::NeuralEngine::load(tmp.folder());
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().message(), "the OCR model eng.traineddata could not be loaded: no such file");

  Image blank{std::vector<std::uint8_t>(200 * 100 * 4, 255), 200, 100};
  const auto none = (*engine)->recognize(blank, {});
  ASSERT_TRUE(none) << none.error().message();
  EXPECT_TRUE(none->empty());
  blank.pixels.resize(10);
  EXPECT_FALSE((*engine)->recognize(blank, {}));
}

}  // namespace quorsel_ocr::neural_tests
