// Text written with embedded subset fonts into real files, read back by our own extractor and
// by independent tools, and rendered against the whole font program.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <ostream>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "ci_need.h"
#include "core/document/document.h"
#include "core/text/fonts.h"
#include "core/text/linefont.h"
#include "core/text/text.h"
#include "core/text/unifont.h"
#include "core/write/builder.h"
#include "pdf_fixture.h"
#include "platform/pdf/parser.h"
#include "text/font_fixture.h"

extern char** environ;

namespace {

namespace builder = quorsel_core::builder;
namespace document = quorsel_core::document;
namespace fixture = quorsel_core::testing;
namespace fonts = quorsel_core::fonts;
namespace metrics = quorsel_core::metrics;
namespace obj = quorsel_core::obj;
namespace text = quorsel_core::text;
namespace unifont = quorsel_core::unifont;
using Bytes = std::vector<std::uint8_t>;
using fixture::InstalledFamily;
using unifont::FontUse;
using unifont::UniFont;

// --- Helpers -------------------------------------------------------------------------------------

// Runs a program (no shell) and gives its standard output; none when it could not run or
// exited with an error.
std::optional<std::string> Output(const std::vector<std::string>& argv) {
  const fixture::TempFile out("stdout.txt");
  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, out.path().c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                   0600);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  pid_t pid = 0;
  const int rc = ::posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) return std::nullopt;
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0)
    if (errno != EINTR) return std::nullopt;
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return std::nullopt;
  const Bytes bytes = fixture::read_file(out.path());
  return std::string(bytes.begin(), bytes.end());
}

std::string ReadText(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::string Trim(std::string_view s) {
  const auto first = s.find_first_not_of(" \t\r\n\f");
  if (first == std::string_view::npos) return "";
  const auto last = s.find_last_not_of(" \t\r\n\f");
  return std::string(s.substr(first, last - first + 1));
}

// pdftotext marks a right-to-left line with embedding controls (U+202B ... U+202C).
std::string WithoutEmbeddingMarks(std::string read) {
  for (const std::string_view mark : {"\u202B", "\u202C"})
    for (std::size_t at; (at = read.find(mark)) != std::string::npos;) read.erase(at, mark.size());
  return read;
}

// A one-page file showing `content` with the font dictionary under `name`.
Bytes OnePageFile(const std::string& content, const std::string& name, obj::Dict font) {
  builder::PdfBuilder b;
  obj::Dict resources =
      obj::Dict().with("Font", obj::Object(obj::Dict().with(name, obj::Object(std::move(font)))));
  b.add_page(std::span(reinterpret_cast<const std::uint8_t*>(content.data()), content.size()),
             std::move(resources), 400, 100);
  auto bytes = std::move(b).finish_with(obj::Dict(), std::nullopt, std::nullopt);
  EXPECT_TRUE(bytes) << (bytes ? "" : bytes.error().message());
  return bytes ? *bytes : Bytes{};
}

// The same content with each subset id replaced by the glyph id of the loaded face.
std::string WithFaceGlyphIds(const std::string& content, const FontUse& use) {
  std::string out;
  std::size_t at = 0;
  for (std::size_t lt; (lt = content.find('<', at)) != std::string::npos;) {
    out += content.substr(at, lt + 1 - at);
    const auto id = static_cast<std::uint16_t>(std::stoul(content.substr(lt + 1, 4), nullptr, 16));
    char hex[8];
    std::snprintf(hex, sizeof hex, "%04X", use.used().at(id).first);
    out += hex;
    at = lt + 5;
  }
  return out + content.substr(at);
}

// A face of a collection as a font file of its own (the tables copied, offsets rewritten).
Bytes StandaloneFace(const Bytes& file, std::uint32_t index) {
  const auto be = [&](std::size_t at, int n) {
    std::uint32_t v = 0;
    for (int i = 0; i < n; ++i) v = v << 8 | file[at + static_cast<std::size_t>(i)];
    return v;
  };
  const std::size_t dir = be(0, 4) == 0x74746366 ? be(12 + 4 * std::size_t{index}, 4) : 0;
  const std::uint32_t count = be(dir + 4, 2);
  Bytes out(file.begin() + static_cast<std::ptrdiff_t>(dir),
            file.begin() + static_cast<std::ptrdiff_t>(dir + 12 + 16 * count));
  for (std::uint32_t i = 0; i < count; ++i) {
    const std::size_t rec = dir + 12 + 16 * i;
    const std::uint32_t offset = be(rec + 8, 4), length = be(rec + 12, 4);
    const auto at = static_cast<std::uint32_t>(out.size());
    for (int k = 0; k < 4; ++k) out[12 + 16 * i + 8 + static_cast<std::size_t>(k)] =
        static_cast<std::uint8_t>(at >> (24 - 8 * k));
    out.insert(out.end(), file.begin() + offset, file.begin() + offset + length);
    out.resize((out.size() + 3) & ~std::size_t{3}, 0);
  }
  return out;
}

// A Type0 font embedding the face's whole program, addressed by the face's own glyph ids.
obj::Dict WholeFont(const UniFont& font) {
  using obj::Dict, obj::Object, obj::Array;
  const Bytes program = StandaloneFace(*font.data, font.index);
  Dict descriptor = Dict::typed("FontDescriptor")
                        .with("FontName", Object::name("Whole"))
                        .with("Flags", Object(4))
                        .with("FontBBox", Object(Array{Object(-1000), Object(-1000),
                                                       Object(2000), Object(2000)}))
                        .with("ItalicAngle", Object(0))
                        .with("Ascent", Object(800))
                        .with("Descent", Object(-200))
                        .with("CapHeight", Object(800))
                        .with("StemV", Object(80));
  Dict cid = Dict::typed("Font")
                 .with("BaseFont", Object::name("Whole"))
                 .with("CIDSystemInfo", Object(Dict()
                                                   .with("Registry", Object::string("Adobe"))
                                                   .with("Ordering", Object::string("Identity"))
                                                   .with("Supplement", Object(0))));
  if (font.has_cff) {
    descriptor.set("FontFile3", Object(obj::Stream::deflated(
                                    Dict().with("Subtype", Object::name("OpenType")), program)));
    cid.set("Subtype", Object::name("CIDFontType0"));
  } else {
    descriptor.set("FontFile2", Object(obj::Stream::deflated(Dict(), program)));
    cid.set("Subtype", Object::name("CIDFontType2"));
    cid.set("CIDToGIDMap", Object::name("Identity"));
  }
  cid.set("FontDescriptor", Object(std::move(descriptor)));
  return Dict::typed("Font")
      .with("Subtype", Object::name("Type0"))
      .with("BaseFont", Object::name("Whole"))
      .with("Encoding", Object::name("Identity-H"))
      .with("DescendantFonts", Object(Array{Object(std::move(cid))}));
}

struct GlyphGray {
  std::size_t width = 0, height = 0;
  std::vector<std::uint8_t> pixels;
};

// A binary PGM (P5, 8-bit) file.
std::optional<GlyphGray> ReadPgm(const std::filesystem::path& path) {
  auto img = fixture::read_pnm(fixture::read_file(path));
  if (!img || img->channels != 1) return std::nullopt;
  GlyphGray g;
  g.width = static_cast<std::size_t>(img->width);
  g.height = static_cast<std::size_t>(img->height);
  g.pixels = std::move(img->samples);
  return g;
}

std::optional<GlyphGray> RenderWith(const std::string& tool, const Bytes& pdf) {
  const fixture::TempFile file("page.pdf");
  file.write(pdf);
  const auto out = file.folder() / "page.pgm";
  int rc = -1;
  if (tool == "mutool")
    rc = fixture::run_program({"mutool", "draw", "-q", "-r", "144", "-c", "gray", "-o",
                               out.string(), file.path().string(), "1"});
  else
    rc = fixture::run_program({"pdftoppm", "-r", "144", "-gray", "-singlefile",
                               file.path().string(), (file.folder() / "page").string()});
  if (rc != 0) return std::nullopt;
  return ReadPgm(out);
}

// --- The scripts -----------------------------------------------------------------------------

struct Script {
  std::string_view name;
  std::string_view text;
  std::string_view family;  // empty: the font that font_for_text chooses
};

void PrintTo(const Script& s, std::ostream* os) { *os << s.name; }

class EmbeddedText : public ::testing::TestWithParam<Script> {
 protected:
  void SetUp() override {
    const Script& s = GetParam();
    font_ = s.family.empty() ? unifont::font_for_text(s.text) : InstalledFamily(s.family);
    TIRVEN_NEED(font_, "no installed font for " + std::string(s.name));
    FontUse use(*font_, "E1");
    content_ = use.draw(unifont::shape_line(*font_, s.text), 24, 20, 40);
    auto dict = use.font_dict();
    ASSERT_TRUE(dict);
    pdf_ = OnePageFile(content_, "E1", std::move(*dict));
    use_.emplace(std::move(use));
  }

  std::optional<UniFont> font_;
  std::optional<FontUse> use_;
  std::string content_;
  Bytes pdf_;
};

TEST_P(EmbeddedText, OwnExtractorReadsTheTextBack) {
  auto doc = document::Document::from_bytes(pdf_);
  ASSERT_TRUE(doc);
  EXPECT_FALSE(doc->was_repaired());
  auto page = text::extract(*doc, 0);
  ASSERT_TRUE(page);
  // Our extractor folds radicals and compatibility ideographs into unified ones.
  EXPECT_EQ(page->text(), text::normalize_text(GetParam().text));
}

TEST_P(EmbeddedText, FileIsValidAndTheFontIsAnEmbeddedSubset) {
  if (fixture::have_program("qpdf")) {
    EXPECT_EQ(fixture::qpdf_check(pdf_), 0);
  }
  auto view = tirven::platform::pdf::View::open(tirven::platform::pdf::share_bytes(pdf_), nullptr);
  ASSERT_TRUE(view);
  EXPECT_FALSE((*view)->was_repaired());

  if (!fixture::have_program("pdffonts")) GTEST_SKIP() << "pdffonts missing";
  const fixture::TempFile file;
  file.write(pdf_);
  const auto listing = Output({"pdffonts", file.path().string()});
  ASSERT_TRUE(listing);
  const std::string base = use_->subset_tag() + "+";
  bool found = false;
  std::istringstream lines(*listing);
  for (std::string line; std::getline(lines, line);) {
    if (line.rfind(base, 0) != 0) continue;
    found = true;
    std::vector<std::string> cols;
    std::istringstream words(line);
    for (std::string w; words >> w;) cols.push_back(w);
    ASSERT_GE(cols.size(), 6u) << line;
    EXPECT_EQ(cols[cols.size() - 5], "yes") << "embedded: " << line;
    EXPECT_EQ(cols[cols.size() - 4], "yes") << "subset: " << line;
    EXPECT_EQ(cols[cols.size() - 3], "yes") << "to-unicode: " << line;
    EXPECT_NE(line.find(font_->has_cff ? "CID Type 0C" : "CID TrueType"), std::string::npos)
        << line;
  }
  EXPECT_TRUE(found) << *listing;
}

TEST_P(EmbeddedText, OtherReadersExtractTheText) {
  if (!fixture::have_program("pdftotext") || !fixture::have_program("mutool"))
    GTEST_SKIP() << "pdftotext or mutool missing";
  const fixture::TempFile file;
  file.write(pdf_);
  const auto poppler_out = file.folder() / "poppler.txt";
  const auto mupdf_out = file.folder() / "mupdf.txt";
  ASSERT_EQ(fixture::run_program({"pdftotext", "-enc", "UTF-8", file.path().string(),
                                  poppler_out.string()}),
            0);
  ASSERT_EQ(fixture::run_program({"mutool", "draw", "-q", "-F", "txt", "-o", mupdf_out.string(),
                                  file.path().string()}),
            0);
  const std::string poppler = WithoutEmbeddingMarks(Trim(ReadText(poppler_out)));
  const std::string mupdf = Trim(ReadText(mupdf_out));
  EXPECT_EQ(poppler, GetParam().text);
  EXPECT_EQ(mupdf, GetParam().text);
}

TEST_P(EmbeddedText, SubsetDrawsTheSameGlyphsAsTheWholeFont) {
  const Bytes whole = OnePageFile(WithFaceGlyphIds(content_, *use_), "E1", WholeFont(*font_));
  for (const std::string tool : {"mutool", "pdftoppm"}) {
    if (!fixture::have_program(tool)) continue;
    const auto a = RenderWith(tool, pdf_);
    const auto b = RenderWith(tool, whole);
    ASSERT_TRUE(a && b) << tool;
    ASSERT_EQ(a->width, b->width);
    ASSERT_EQ(a->height, b->height);
    std::size_t ink = 0, differ = 0;
    int worst = 0;
    for (std::size_t i = 0; i < a->pixels.size(); ++i) {
      ink += a->pixels[i] < 128;
      const int d = std::abs(int{a->pixels[i]} - int{b->pixels[i]});
      worst = std::max(worst, d);
      differ += d > 8;
    }
    EXPECT_GT(ink, 200u) << tool << ": nothing drawn";
    EXPECT_LE(differ, 4u) << tool << ", worst difference " << worst;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Scripts, EmbeddedText,
    ::testing::Values(Script{"Latin", "Zażółć gęślą jaźń – fine", "Liberation Sans"},
                    Script{"Greek", "Καλημέρα κόσμε", ""},
                    Script{"Cyrillic", "Съешь же ещё этих булок", ""},
                    Script{"Arabic", "مرحبا بالعالم", ""},
                    // Harakat, shadda and a dagger alef on their letters, a ligature of three.
                    Script{"ArabicMarks", "بِسْمِ اللَّهِ الرَّحْمَٰنِ العربيّة مُحَمَّد", ""},
                    Script{"Hebrew", "שָׁלוֹם עולם", ""},
                    Script{"CJK", "日本語のテキスト、中文字体", ""},
                    Script{"Hangul", "안녕하세요 세계", ""},
                    // Pre-base vowels, conjuncts and vowel signs: several glyphs per cluster,
                    // and glyphs drawn alone elsewhere in the line.
                    Script{"Devanagari", "नमस्ते दुनिया हिन्दी कि किताब", ""},
                    Script{"Bengali", "বাংলা ভাষা কোন কৌশল", ""},
                    Script{"Thai", "สวัสดีชาวโลก น้ำใจ", ""},
                    // CFF faces: one glyph for a radical and its ideograph, for a compatibility
                    // ideograph and its unified one, and for が typed composed and decomposed.
                    Script{"CjkSharedGlyphs", "\u2F00\u4E00 \u2F94\u8A00 \uF900\u8C48 \u304C\u304B\u3099", "Noto Sans CJK JP"},
                    // A cluster whose first glyph is drawn alone before it.
                    Script{"ThaiCff", "น น้ำใจ", "Waree"}),
    [](const auto& info) { return std::string(info.param.name); });

// --- Line fonts in a file --------------------------------------------------------------------

// Standard and embedded lines on one page, through LineFont's own resource.
TEST(EmbeddedTextLineFont, StandardAndEmbeddedLinesShareAPage) {
  auto latin = unifont::LineFont::for_text(metrics::StdFont::Helvetica, "Grüße", "E1");
  auto greek = unifont::LineFont::for_text(metrics::StdFont::Helvetica, "Ωμέγα", "E2");
  ASSERT_FALSE(latin.is_embedded());
  if (!greek.is_embedded()) GTEST_SKIP() << "no installed font covers Greek";
  std::string content = latin.show("F1", "Grüße", 12, 20, 70);
  content += greek.show("F1", "Ωμέγα", 12, 20, 40);
  EXPECT_FALSE(latin.resources());
  auto res = greek.resources();
  ASSERT_TRUE(res);
  ASSERT_EQ(res->size(), 1u);
  EXPECT_EQ(res->at(0).first, "E2");

  obj::Dict font_res = builder::helvetica_resources();
  obj::Dict fonts = *font_res.get("Font")->as_dict();
  fonts.set(res->at(0).first, obj::Object(std::move(res->at(0).second)));
  builder::PdfBuilder b;
  b.add_page(std::span(reinterpret_cast<const std::uint8_t*>(content.data()), content.size()),
             obj::Dict().with("Font", obj::Object(std::move(fonts))), 200, 100);
  auto pdf = std::move(b).finish_with(obj::Dict(), std::nullopt, std::nullopt);
  ASSERT_TRUE(pdf);
  if (fixture::have_program("qpdf")) {
    EXPECT_EQ(fixture::qpdf_check(*pdf), 0);
  }
  auto doc = document::Document::from_bytes(*pdf);
  ASSERT_TRUE(doc);
  auto page = text::extract(*doc, 0);
  ASSERT_TRUE(page);
  EXPECT_EQ(page->text(), "Grüße\nΩμέγα");
}

// Text that no single installed face covers: one face per run, every face a resource of
// its own, and every reader takes the line back as typed.
TEST(EmbeddedTextLineFont, MixedScriptsGetAFacePerRunAndReadBackWhole) {
  const std::string line = "Devanagari नमस्ते, 日本語のテキスト, 한국어 and עברית";
  auto font = unifont::LineFont::for_text(metrics::StdFont::Helvetica, line, "E1");
  TIRVEN_NEED(font.is_embedded(), "no installed font covers Devanagari");
  EXPECT_TRUE(unifont::LineFont::missing_characters(line).empty());
  const std::string content = font.show("F1", line, 12, 10, 40);
  auto res = font.resources();
  ASSERT_TRUE(res);
  EXPECT_GE(res->size(), 2u) << "one face should not cover Devanagari, kana and Hangul";
  obj::Dict fonts;
  for (auto& [name, dict] : *res) fonts.set(name, obj::Object(std::move(dict)));
  builder::PdfBuilder b;
  b.add_page(std::span(reinterpret_cast<const std::uint8_t*>(content.data()), content.size()),
             obj::Dict().with("Font", obj::Object(std::move(fonts))), 600, 100);
  auto pdf = std::move(b).finish_with(obj::Dict(), std::nullopt, std::nullopt);
  ASSERT_TRUE(pdf);
  EXPECT_EQ(fixture::qpdf_check(*pdf), 0);
  const fixture::TempFile file;
  file.write(*pdf);
  const auto poppler = Output({"pdftotext", "-enc", "UTF-8", file.path().string(), "-"});
  const auto mupdf = Output({"mutool", "draw", "-q", "-F", "txt", "-o", "-", file.path().string()});
  ASSERT_TRUE(poppler && mupdf);
  EXPECT_EQ(WithoutEmbeddingMarks(Trim(*poppler)), line);
  // mutool keeps the order of the content: the Hebrew word is written in the order typed.
  EXPECT_EQ(Trim(*mupdf), line);
}

TEST(EmbeddedTextLineFont, CharactersNoFaceCoversAreNamedAndStillReadBack) {
  struct Case {
    std::string text;
    std::vector<char32_t> missing;
  };
  // U+0378 and U+0897 are unassigned: no font maps them.
  const std::vector<Case> cases = {
      {"Grüße", {}},
      {"नमस्ते", {}},
      {"Καλη\u0378μέρα", {U'\u0378'}},
      {"\u0897 中文 \u0378\u0897", {U'\u0897', U'\u0378'}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(unifont::LineFont::missing_characters(c.text), c.missing);
    const auto refused = unifont::LineFont::require_faces(c.text);
    EXPECT_EQ(refused.has_value(), c.missing.empty());
    if (!refused) {
      EXPECT_EQ(refused.error().kind(), quorsel_core::Error::Kind::Unsupported);
      for (const char32_t ch : c.missing) {
        char code[16];
        std::snprintf(code, sizeof code, "U+%04X", static_cast<unsigned>(ch));
        EXPECT_NE(refused.error().message().find(code), std::string::npos) << refused.error().message();
      }
    }
  }
}

}  // namespace
