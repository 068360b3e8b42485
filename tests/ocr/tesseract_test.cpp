#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "ocr/tesseract.h"
#include "pdf_fixture.h"

namespace quorsel_ocr::tesseract_tests {

namespace qt = quorsel_core::testing;
namespace fs = std::filesystem;
using tesseract::parse_tsv;

constexpr const char* kHeader =
    "level\tpage_num\tblock_num\tpar_num\tline_num\tword_num\tleft\ttop\twidth\theight\tconf\ttext\n";

// The page goes to the program as a grey map when every pixel is grey, else as a colour one;
// alpha never reaches it.
TEST(TesseractPage, GreyPagesGoAsGreyMaps) {
  struct Row {
    const char* why;
    std::vector<std::uint8_t> rgba;  // 2 x 1 pixels
    std::string expected;
  };
  const Row rows[] = {
      {"grey", {10, 10, 10, 255, 200, 200, 200, 0}, std::string("P5\n2 1\n255\n") + "\x0a\xc8"},
      {"one coloured pixel", {10, 10, 10, 255, 200, 201, 200, 255},
       std::string("P6\n2 1\n255\n") + "\x0a\x0a\x0a\xc8\xc9\xc8"},
  };
  for (const Row& r : rows) {
    Image image;
    image.width = 2;
    image.height = 1;
    image.pixels = r.rgba;
    const auto pnm = tesseract::pnm_of(image);
    EXPECT_EQ(std::string(pnm.begin(), pnm.end()), r.expected) << r.why;
    // poppler and MuPDF write the same format; the test fixtures read it.
    const auto read = qt::read_pnm(pnm);
    ASSERT_TRUE(read) << r.why;
    EXPECT_EQ(read->width, 2);
  }
}

TEST(TesseractTsv, WordRowsBecomeWords) {
  const std::string tsv = std::string(kHeader) +
                          "1\t1\t0\t0\t0\t0\t0\t0\t2550\t3300\t-1\t\n"
                          "4\t1\t1\t1\t1\t0\t10\t20\t300\t40\t-1\t\n"
                          "5\t1\t1\t1\t1\t1\t10\t20\t100\t40\t96.5\tHello\r\n"
                          "5\t1\t1\t1\t1\t2\t120\t20\t90\t40\t-1\tworld\n"
                          "5\t1\t1\t1\t1\t3\t220\t20\t90\t40\tabc\t  odd \n"
                          "5\t1\t1\t1\t2\t1\t10\t70\t50\t40\t91\t   \n"
                          "5\t1\t1\t1\t3\t1\t10\t120\t50\t40\t91\ta\tb\n"
                          "5\t1\t1\t1\t3\t1\t10\t120\t50\n"
                          "5\t1\t2\t1\t1\t1\t 5 \t7\t3\t4\t50\tnext\n"
                          "6\t1\t2\t1\t1\t1\t5\t7\t3\t4\t50\tnotaword\n";
  const auto words = parse_tsv(tsv);
  ASSERT_EQ(words.size(), 5u);
  struct Expect {
    const char* text;
    std::optional<float> conf;
    std::array<double, 4> bbox;
    std::uint32_t line;
  };
  const Expect expect[] = {
      {"Hello", 96.5f, {10, 20, 110, 60}, 0},
      {"world", std::nullopt, {120, 20, 210, 60}, 0},
      {"odd", 0.0f, {220, 20, 310, 60}, 0},
      // The blank row of line 2 took no number, and a text holding a tab survives.
      {"a\tb", 91.0f, {10, 120, 60, 160}, 1},
      {"next", 50.0f, {5, 7, 8, 11}, 2},
  };
  for (std::size_t i = 0; i < words.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(words[i].text, expect[i].text);
    EXPECT_EQ(words[i].confidence, expect[i].conf);
    EXPECT_EQ(words[i].bbox, expect[i].bbox);
    EXPECT_EQ(words[i].line, expect[i].line);
  }
}

TEST(TesseractTsv, LinesNumberByFirstAppearanceOfTheirKey) {
  // Keys that come back later keep their first number; huge and negative numbers clamp.
  const std::string tsv =
      "5\t1\t1\t1\t7\t1\t0\t0\t1\t1\t1\tA\n"
      "5\t1\t1\t1\t3\t1\t0\t0\t1\t1\t1\tB\n"
      "5\t1\t1\t1\t7\t2\t0\t0\t1\t1\t1\tC\n"
      "5\t1\t1\t1\t1e20\t1\t0\t0\t1\t1\t1\tD\n"
      "5\t1\t1\t1\t9e19\t1\t0\t0\t1\t1\t1\tE\n"
      "5\t1\t1\t1\t-4\t1\t0\t0\t1\t1\t1\tF\n"
      "5\t1\t1\t1\t0.5\t1\t0\t0\t1\t1\t1\tG\n";
  const auto words = parse_tsv(tsv);
  std::vector<std::uint32_t> lines;
  for (const auto& w : words) lines.push_back(w.line);
  EXPECT_EQ(lines, (std::vector<std::uint32_t>{0, 1, 0, 2, 2, 3, 3}));
  EXPECT_TRUE(parse_tsv("").empty());
  EXPECT_TRUE(parse_tsv(kHeader).empty());
}

TEST(TesseractOutput, NameFromVersion) {
  struct Case {
    const char* out;
    const char* err;
    const char* name;
  };
  const Case cases[] = {
      {"tesseract 5.3.0\n leptonica-1.82.0\n", "", "tesseract 5.3.0"},
      {"tesseract 5.3.0\r\nmore\n", "", "tesseract 5.3.0"},
      {"", "tesseract 4.1.1\nmore", "tesseract 4.1.1"},
      {"", "", "Tesseract"},
      {"\nsecond", "", ""},
      {"t\xff" "x\n", "", "t\xef\xbf\xbdx"},
  };
  for (const auto& c : cases) EXPECT_EQ(tesseract::name_from_version(c.out, c.err), c.name) << c.out;
}

TEST(TesseractOutput, LanguagesFromList) {
  using V = std::vector<std::string>;
  EXPECT_EQ(tesseract::languages_from_list("List of available languages in \"/usr/share\" (3):\neng\nosd\n\n  deu \n", ""),
            (V{"eng", "deu"}));
  EXPECT_EQ(tesseract::languages_from_list("eng\ndeu\n", ""), V{});
  // The header may come on standard error, after other lines; " List of" is not a header.
  EXPECT_EQ(tesseract::languages_from_list("", "warning\nList of x:\nfra\n"), V{"fra"});
  EXPECT_EQ(tesseract::languages_from_list(" List of x:\nfra\n", ""), V{});
  EXPECT_EQ(tesseract::languages_from_list("List of x:\neng\n", "ita\n"), (V{"eng", "ita"}));
}

TEST(TesseractFind, CandidatesInOrder) {
  using V = std::vector<fs::path>;
  EXPECT_EQ(tesseract::candidates("/opt/t/tess", "/a::/b"), (V{"/opt/t/tess", "/a/tesseract", "/b/tesseract"}));
  // Relative pieces and a relative TESSERACT would depend on the working folder.
  EXPECT_EQ(tesseract::candidates("bin/tess", "rel:/b:"), (V{"/b/tesseract"}));
  EXPECT_EQ(tesseract::candidates(nullptr, nullptr), V{});
}

// Sets an environment variable for the scope and puts back the old value.
class EnvScope {
 public:
  EnvScope(const char* name, const std::optional<std::string>& value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    if (value)
      ::setenv(name, value->c_str(), 1);
    else
      ::unsetenv(name);
  }
  ~EnvScope() {
    if (old_)
      ::setenv(name_, old_->c_str(), 1);
    else
      ::unsetenv(name_);
  }
  EnvScope(const EnvScope&) = delete;
  EnvScope& operator=(const EnvScope&) = delete;

 private:
  const char* name_;
  std::optional<std::string> old_;
};

TEST(TesseractFind, EnvironmentFirstThenPath) {
  qt::TempFile tmp;
  const fs::path a = tmp.folder() / "a", b = tmp.folder() / "b", own = tmp.folder() / "own";
  fs::create_directories(a);
  fs::create_directories(b);
  fs::create_directories(a / "tesseract");                       // a folder of the name: passed over
  qt::write_text(b / "tesseract", "#!/bin/sh\nexit 0\n", 0755);  // the PATH hit
  qt::write_text(own, "#!/bin/sh\nexit 0\n", 0755);
  qt::write_text(tmp.folder() / "data", "not a program", 0644);

  struct Case {
    std::optional<std::string> env;
    std::optional<fs::path> found;
  };
  const Case cases[] = {
      {own.string(), own},
      {tmp.folder().string(), b / "tesseract"},             // a folder is not the program
      {(tmp.folder() / "data").string(), b / "tesseract"},  // nor a file without execute bits
      {(tmp.folder() / "none").string(), b / "tesseract"},
      {std::nullopt, b / "tesseract"},
  };
  EnvScope path("PATH", a.string() + "::" + b.string());
  for (const auto& c : cases) {
    EnvScope env("TESSERACT", c.env);
    const auto t = tesseract::Tesseract::find();
    ASSERT_EQ(t.has_value(), c.found.has_value()) << c.env.value_or("(unset)");
    if (t) {
      EXPECT_EQ(t->program(), *c.found);
    }
  }
  EnvScope no_path("PATH", a.string());
  EnvScope env("TESSERACT", std::nullopt);
  EXPECT_FALSE(tesseract::Tesseract::find());
}

Image small_image() {
  Image image;
  image.width = 4;
  image.height = 3;
  image.pixels.assign(4 * 3 * 4, 200);
  return image;
}

// A stand-in Tesseract that writes its arguments, its work folder's mode, whether the image
// is there and its OpenMP limit to `log`, then answers as the script tail says.
fs::path fake_program(const fs::path& folder, const fs::path& log, const std::string& tail) {
  const fs::path program = folder / "fake-tesseract";
  qt::write_text(program,
                 "#!/bin/sh\n"
                 "printf '%s\\n' \"$@\" > '" + log.string() + "'\n"
                 "if [ -f \"$1\" ]; then stat -c %a \"$(dirname \"$1\")\" >> '" + log.string() + "'; "
                 "head -c 8 \"$1\" | od -An -c | tr -d ' \\n' >> '" + log.string() + "'; echo >> '" +
                     log.string() + "'; fi\n"
                 "echo \"omp=$OMP_THREAD_LIMIT\" >> '" + log.string() + "'\n" + tail,
                 0755);
  return program;
}

std::vector<std::string> log_lines(const fs::path& log) {
  std::vector<std::string> out;
  std::string text = qt::read_text(log), line;
  for (char c : text) {
    if (c == '\n') {
      out.push_back(line);
      line.clear();
    } else {
      line += c;
    }
  }
  return out;
}

TEST(TesseractRecognize, RunsTheProgramOnAPrivatePageMap) {
  qt::TempFile tmp;
  const fs::path log = tmp.folder() / "log";
  const auto program = fake_program(tmp.folder(), log,
                                    "printf 'level\\tp\\tb\\tpar\\tl\\tw\\tx\\ty\\tw\\th\\tc\\tt\\n"
                                    "5\\t1\\t1\\t1\\t1\\t1\\t10\\t20\\t30\\t40\\t88\\tWord\\n'\n");
  const tesseract::Tesseract engine(program);
  const std::vector<std::string> langs{"eng", "deu"};
  const auto words = engine.recognize(small_image(), langs);
  ASSERT_TRUE(words) << words.error().message();
  ASSERT_EQ(words->size(), 1u);
  EXPECT_EQ((*words)[0].text, "Word");
  EXPECT_EQ((*words)[0].bbox, (std::array<double, 4>{10, 20, 40, 60}));

  const auto lines = log_lines(log);
  ASSERT_EQ(lines.size(), 10u) << qt::read_text(log);
  const fs::path page = lines[0];
  EXPECT_EQ(page.filename(), "page.pnm");
  EXPECT_EQ((std::vector<std::string>(lines.begin() + 1, lines.begin() + 7)),
            (std::vector<std::string>{"stdout", "-l", "eng+deu", "--psm", "3", "tsv"}));
  EXPECT_EQ(lines[7], "700");  // no other user may enter the work folder
  EXPECT_EQ(lines[8], "P5\\n43\\n2");  // a grey page goes as a grey map
  EXPECT_EQ(lines[9], "omp=1");
  EXPECT_FALSE(fs::exists(page.parent_path())) << "the work folder stays behind";

  // No languages asked: English.
  ASSERT_TRUE(engine.recognize(small_image(), {}));
  EXPECT_EQ(log_lines(log).at(3), "eng");
}

TEST(TesseractRecognize, Failures) {
  qt::TempFile tmp;
  const fs::path log = tmp.folder() / "log";
  struct Case {
    const char* tail;
    const char* message;
  };
  const Case cases[] = {
      {"echo 'Error opening data file /x/deu.traineddata' >&2\necho 'Failed loading language deu' >&2\n"
       "echo 'Tesseract couldn'\"'\"'t load any languages!' >&2\nexit 1\n",
       "Tesseract couldn't load any languages!"},
      {"echo 'Error opening data file' >&2\nexit 3\n", "Error opening data file"},
      {"exit 1\n", "Tesseract failed"},
      {"kill -9 $$\n", "Tesseract failed"},
      {"echo 'not tsv at all'\nexit 0\n", nullptr},  // no rows: no words, no error
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.tail);
    const tesseract::Tesseract engine(fake_program(tmp.folder(), log, c.tail));
    const auto words = engine.recognize(small_image(), {});
    if (c.message) {
      ASSERT_FALSE(words);
      EXPECT_EQ(words.error().message(), c.message);
    } else {
      ASSERT_TRUE(words) << words.error().message();
      EXPECT_TRUE(words->empty());
    }
    EXPECT_FALSE(fs::exists(fs::path(log_lines(log).at(0)).parent_path()));
  }

  const tesseract::Tesseract missing(tmp.folder() / "no-such-program");
  const auto words = missing.recognize(small_image(), {});
  ASSERT_FALSE(words);
  EXPECT_TRUE(words.error().message().starts_with("Tesseract could not be started: ")) << words.error().message();
  EXPECT_EQ(missing.name(), "Tesseract");
  EXPECT_TRUE(missing.languages().empty());

  Image short_image = small_image();
  short_image.pixels.pop_back();
  ASSERT_FALSE(missing.recognize(short_image, {}));
  EXPECT_EQ(missing.recognize(short_image, {}).error().message(), "bad page image");
}

TEST(TesseractRecognize, NameAndLanguagesFromTheProgram) {
  qt::TempFile tmp;
  const fs::path program = tmp.folder() / "t";
  qt::write_text(program,
                 "#!/bin/sh\n"
                 "case \"$1\" in\n"
                 "--version) printf 'tesseract 5.3.0\\r\\n leptonica\\n' ;;\n"
                 "--list-langs) printf 'List of available languages (3):\\neng\\nosd\\n' ; echo ' lat ' >&2 ;;\n"
                 "esac\nexit 1\n",
                 0755);
  const tesseract::Tesseract engine(program);
  EXPECT_EQ(engine.name(), "tesseract 5.3.0");
  EXPECT_EQ(engine.languages(), (std::vector<std::string>{"eng", "lat"}));
}

}  // namespace quorsel_ocr::tesseract_tests
