#include "core/text/fonts.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <future>
#include <iterator>
#include <latch>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <thread>
#include <tuple>
#include <variant>
#include <vector>

#include "platform/pdf/builtin_fonts.h"

namespace {

namespace fonts = quorsel_core::fonts;
using fonts::FaceInfo;
using fonts::FontDescription;
using fonts::FontOrigin;
using fonts::StandardFont;
using fonts::Stretch;
using fonts::Style;

// --- Fixtures: faces of the fonts-liberation2 and fonts-dejavu-core packages ----------------

const std::vector<FaceInfo>& Installed() {
  static const std::vector<FaceInfo> faces = fonts::installed_faces();
  return faces;
}

// The installed face with this PostScript name (a packaged font the tests rely on).
FaceInfo PackagedFace(std::string_view postscript_name) {
  for (const FaceInfo& f : Installed())
    if (f.postscript_name == postscript_name) return f;
  ADD_FAILURE() << "font package missing: no installed face " << postscript_name;
  return FaceInfo{.families = {},
                  .postscript_name = std::string(postscript_name),
                  .source = std::string("/nonexistent")};
}

// A face of a real file presented under other names, to stand in for fonts CI does not have.
FaceInfo Renamed(std::string_view postscript_of_file, std::vector<std::string> families,
                 std::string postscript_name) {
  FaceInfo f = PackagedFace(postscript_of_file);
  f.families = std::move(families);
  f.postscript_name = std::move(postscript_name);
  return f;
}

// A face whose file does not exist: found by name matching, but its bytes cannot be read.
FaceInfo BrokenFace(std::string family, std::uint16_t weight = 400) {
  return FaceInfo{.families = {std::move(family)},
                  .postscript_name = "Broken-Face",
                  .weight = weight,
                  .source = std::string("/nonexistent/broken-face.ttf")};
}

// Faces for query tests only: never read.
FaceInfo SyntheticFace(std::string family, std::uint16_t weight, Style style = Style::Normal,
                       Stretch stretch = Stretch::Normal) {
  const std::string ps = family + "-" + std::to_string(weight) + "-" +
                         std::to_string(static_cast<int>(style)) + "-" +
                         std::to_string(static_cast<int>(stretch));
  return FaceInfo{.families = {std::move(family)},
                  .postscript_name = ps,
                  .style = style,
                  .weight = weight,
                  .stretch = stretch,
                  .source = std::string("/nonexistent/" + ps)};
}

std::vector<FaceInfo> LiberationAndDejaVu() {
  std::vector<FaceInfo> faces;
  for (const char* ps :
       {"LiberationSans", "LiberationSans-Bold", "LiberationSans-Italic",
        "LiberationSans-BoldItalic", "LiberationSerif", "LiberationSerif-Bold",
        "LiberationSerif-Italic", "LiberationSerif-BoldItalic", "LiberationMono",
        "LiberationMono-Bold", "LiberationMono-Italic", "LiberationMono-BoldItalic", "DejaVuSans",
        "DejaVuSans-Bold", "DejaVuSansMono", "DejaVuSerif"})
    faces.push_back(PackagedFace(ps));
  return faces;
}

std::vector<std::uint8_t> FileBytes(const FaceInfo& face) {
  std::ifstream in(std::get<std::string>(face.source), std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The PostScript name read back from a font program, so answers are checked by their bytes.
std::string PostScriptOf(const fonts::Bytes& data, std::uint32_t index) {
  const auto faces = fonts::describe_faces(data);
  return index < faces.size() ? faces[index].postscript_name : "<unparsable>";
}

std::string Found(const fonts::SystemFonts& db, std::optional<fonts::FaceId> id) {
  return id ? db.face(*id)->postscript_name : "";
}

// Restores QUORSEL_NO_SYSTEM_FONTS as it was when the test began.
class NoSystemFontsVariable {
 public:
  NoSystemFontsVariable() {
    if (const char* v = std::getenv(kName)) saved_ = v;
  }
  ~NoSystemFontsVariable() {
    if (saved_)
      setenv(kName, saved_->c_str(), 1);
    else
      unsetenv(kName);
  }
  static constexpr const char* kName = "QUORSEL_NO_SYSTEM_FONTS";

 private:
  std::optional<std::string> saved_;
};

// --- Names ----------------------------------------------------------------------------------

TEST(FontNames, NormaliseKeepsLettersAndDigitsOfEveryScriptLowerCased) {
  const std::vector<std::pair<std::string, std::string>> rows = {
      {"Times New Roman", "timesnewroman"},
      {"TimesNewRoman", "timesnewroman"},
      {"times-new_roman", "timesnewroman"},
      {"Arial,Bold", "arialbold"},
      {"ArialMT", "arialmt"},
      {"  ", ""},
      {"Noto Sans CJK JP 2", "notosanscjkjp2"},
      {"D\xC3\xA9j\xC3\xA0Vu", "d\xC3\xA9j\xC3\xA0vu"},  // DéjàVu
      {"\xCE\xA3\xCE\x9F\xCE\xA6\xCE\x99\xCE\x91",
       "\xCF\x83\xCE\xBF\xCF\x86\xCE\xB9\xCE\xB1"},  // ΣΟΦΙΑ
      {"\xD0\x90\xD1\x80\xD0\xB8\xD0\xB0\xD0\xBB",
       "\xD0\xB0\xD1\x80\xD0\xB8\xD0\xB0\xD0\xBB"},  // Ариал
      {"MS \xE3\x82\xB4\xE3\x82\xB7\xE3\x83\x83\xE3\x82\xAF",
       "ms\xE3\x82\xB4\xE3\x82\xB7\xE3\x83\x83\xE3\x82\xAF"},
      {"\xC4\xB0stanbul", "i\xCC\x87stanbul"},             // İ lower-cases to two characters
      {"Font\xC2\xB2!", "font\xC2\xB2"},                   // ² is numeric
      {"Sans\xE2\x80\x94Serif\xE2\x84\xA2", "sansserif"},  // dash and trade mark dropped
  };
  for (const auto& [in, out] : rows) EXPECT_EQ(fonts::normalise(in), out) << in;
}

TEST(FontNames, SubsetTagIsSixUpperCaseLettersAndPlus) {
  const std::vector<std::pair<std::string_view, std::string_view>> rows = {
      {"ABCDEF+Calibri", "Calibri"},
      {"QWERTY+Times-Bold", "Times-Bold"},
      {"ABCDE+Calibri", "ABCDE+Calibri"},
      {"abcdef+Calibri", "abcdef+Calibri"},
      {"ABCDEFG+Calibri", "ABCDEFG+Calibri"},
      {"ABC1EF+Calibri", "ABC1EF+Calibri"},
      {"Calibri", "Calibri"},
      {"ABCDEF+", ""},
  };
  for (const auto& [in, out] : rows) EXPECT_EQ(fonts::strip_subset_tag(in), out) << in;
}

TEST(FontNames, StandardFontNamesRoundTripExactly) {
  for (int i = 0; i < 14; ++i) {
    const auto font = static_cast<StandardFont>(i);
    EXPECT_EQ(fonts::standard_font_from_name(fonts::standard_font_name(font)), font);
  }
  EXPECT_EQ(fonts::standard_font_name(StandardFont::TimesRoman), "Times-Roman");
  EXPECT_EQ(fonts::standard_font_name(StandardFont::CourierBoldOblique), "Courier-BoldOblique");
  for (const char* other : {"Arial", "helvetica", "Times", "Helvetica,Bold", ""})
    EXPECT_FALSE(fonts::standard_font_from_name(other)) << other;
}

TEST(FontNames, HookNameBecomesStandardFontOrDescription) {
  struct Row {
    std::string_view name;
    bool bold, italic;
    fonts::FontRequest expected;
  };
  const std::vector<Row> rows = {
      {"Helvetica", false, false, StandardFont::Helvetica},
      {"ABCDEF+Times-BoldItalic", false, false, StandardFont::TimesBoldItalic},
      {"ZapfDingbats", true, false, StandardFont::ZapfDingbats},
      {"Arial,Bold", false, false, FontDescription{.postscript_name = "Arial,Bold", .bold = true}},
      {"ABCDEF+Calibri", false, false, FontDescription{.postscript_name = "Calibri"}},
      {"ABCDEF+Calibri-Italic", false, false,
       FontDescription{.postscript_name = "Calibri-Italic", .italic = true}},
      {"Cambria", true, true,
       FontDescription{.postscript_name = "Cambria", .italic = true, .bold = true}},
      {"Arial-BoldItalicMT", false, false,
       FontDescription{.postscript_name = "Arial-BoldItalicMT", .italic = true, .bold = true}},
      {"Helvetica-Narrow", false, false, FontDescription{.postscript_name = "Helvetica-Narrow"}},
      {"Arial,bold", false, false, FontDescription{.postscript_name = "Arial,bold"}},
  };
  for (const Row& r : rows)
    EXPECT_EQ(fonts::request_for_name(r.name, r.bold, r.italic), r.expected) << r.name;
}

// --- The database's own matching (CSS rules) ------------------------------------------------

TEST(FontQuery, WeightFollowsCssOrder) {
  struct Row {
    std::vector<std::uint16_t> available;
    int desired;
    int chosen;
  };
  const std::vector<Row> rows = {
      {{300, 400, 500, 700}, 400, 400}, {{300, 500, 700}, 400, 500},  // 400 looks up to 500 first
      {{300, 700}, 400, 300},                                         // then lighter
      {{600, 900}, 400, 600},                                         // then heavier
      {{300, 400, 600}, 500, 400},  // 500 has no heavier face up to 500: lighter first
      {{300, 600}, 450, 300},           {{600, 800}, 450, 600},
      {{100, 300, 600}, 350, 300},  // below 400: lighter, nearest first
      {{400, 600}, 300, 400},       // then heavier, nearest first
      {{400, 800, 900}, 700, 800},  // above 500: heavier, nearest first
      {{300, 500}, 700, 500},       // then lighter, nearest first
  };
  for (const Row& r : rows) {
    std::vector<FaceInfo> faces;
    for (std::uint16_t w : r.available) faces.push_back(SyntheticFace("Weights", w));
    const fonts::SystemFonts db(std::move(faces));
    const auto id = db.query("Weights", r.desired, Stretch::Normal, Style::Normal);
    ASSERT_TRUE(id) << r.desired;
    EXPECT_EQ(db.face(*id)->weight, r.chosen) << "desired " << r.desired;
  }
}

TEST(FontQuery, StretchThenStyleNarrowTheCandidates) {
  struct Row {
    std::vector<FaceInfo> faces;
    Stretch stretch;
    Style style;
    std::string chosen;
  };
  const auto f = [](Style s, Stretch w, std::uint16_t weight = 400) {
    return SyntheticFace("F", weight, s, w);
  };
  const auto ps = [&](Style s, Stretch w, std::uint16_t weight = 400) {
    return f(s, w, weight).postscript_name;
  };
  const std::vector<Row> rows = {
      {{f(Style::Normal, Stretch::Normal), f(Style::Italic, Stretch::Normal)},
       Stretch::Normal,
       Style::Italic,
       ps(Style::Italic, Stretch::Normal)},
      {{f(Style::Normal, Stretch::Normal), f(Style::Oblique, Stretch::Normal)},
       Stretch::Normal,
       Style::Italic,
       ps(Style::Oblique, Stretch::Normal)},
      {{f(Style::Normal, Stretch::Normal)},
       Stretch::Normal,
       Style::Italic,
       ps(Style::Normal, Stretch::Normal)},
      {{f(Style::Italic, Stretch::Normal), f(Style::Oblique, Stretch::Normal)},
       Stretch::Normal,
       Style::Normal,
       ps(Style::Oblique, Stretch::Normal)},
      {{f(Style::Italic, Stretch::Normal), f(Style::Oblique, Stretch::Normal)},
       Stretch::Normal,
       Style::Oblique,
       ps(Style::Oblique, Stretch::Normal)},
      // A normal width is preferred to a better style in another width.
      {{f(Style::Italic, Stretch::Condensed), f(Style::Normal, Stretch::Normal)},
       Stretch::Normal,
       Style::Italic,
       ps(Style::Normal, Stretch::Normal)},
      // Normal or narrower asked: the nearest narrower width, then wider.
      {{f(Style::Normal, Stretch::Condensed), f(Style::Normal, Stretch::SemiCondensed),
        f(Style::Normal, Stretch::SemiExpanded)},
       Stretch::Normal,
       Style::Normal,
       ps(Style::Normal, Stretch::SemiCondensed)},
      {{f(Style::Normal, Stretch::Expanded), f(Style::Normal, Stretch::SemiExpanded)},
       Stretch::Normal,
       Style::Normal,
       ps(Style::Normal, Stretch::SemiExpanded)},
      // Wider asked: the nearest wider width, then narrower.
      {{f(Style::Normal, Stretch::Condensed), f(Style::Normal, Stretch::ExtraExpanded)},
       Stretch::Expanded,
       Style::Normal,
       ps(Style::Normal, Stretch::ExtraExpanded)},
      {{f(Style::Normal, Stretch::Condensed), f(Style::Normal, Stretch::Normal)},
       Stretch::Expanded,
       Style::Normal,
       ps(Style::Normal, Stretch::Normal)},
  };
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const fonts::SystemFonts db(rows[i].faces);
    EXPECT_EQ(Found(db, db.query("F", 400, rows[i].stretch, rows[i].style)), rows[i].chosen)
        << "row " << i;
  }
}

TEST(FontQuery, TheNewestRevisionWinsAmongEqualFaces) {
  // Two packages of one family (an old and a new version) in either folder order.
  for (const bool old_first : {true, false}) {
    FaceInfo old_face = SyntheticFace("Twice", 400);
    old_face.revision = 0x00011126;  // 1.07
    FaceInfo new_face = SyntheticFace("Twice", 400);
    new_face.revision = 0x00021000;  // 2.06
    new_face.postscript_name = "Twice-New";
    std::vector<FaceInfo> faces;
    faces.push_back(old_first ? old_face : new_face);
    faces.push_back(old_first ? new_face : old_face);
    faces.push_back(SyntheticFace("Twice", 700));
    const fonts::SystemFonts db(std::move(faces));
    const auto id = db.query("Twice", 400, Stretch::Normal, Style::Normal);
    ASSERT_TRUE(id);
    EXPECT_EQ(db.face(*id)->postscript_name, "Twice-New") << "old first: " << old_first;
  }
}

TEST(FontQuery, FamilyNamesCompareIgnoringAsciiCaseOnly) {
  const fonts::SystemFonts db(
      {SyntheticFace("Liberation Sans", 400), SyntheticFace("Liberation Sans", 400)});
  const std::vector<std::pair<std::string_view, bool>> rows = {
      {"Liberation Sans", true},  {"liberation SANS", true},   {"LiberationSans", false},
      {"Liberation-Sans", false}, {"Liberation Sans ", false}, {"", false},
  };
  for (const auto& [family, found] : rows) {
    const auto id = db.query(family, 400, Stretch::Normal, Style::Normal);
    EXPECT_EQ(id.has_value(), found) << family;
    if (id) {
      EXPECT_EQ(*id, fonts::FaceId{0}) << "ties go to the earlier face";
    }
  }
}

// --- Name matching --------------------------------------------------------------------------

struct MatchRow {
  std::string name;
  FontDescription request;
  std::string expected;  // PostScript name of the face found, or "" for none
};

void ExpectMatches(fonts::SystemFonts& db, const std::vector<MatchRow>& rows) {
  for (const MatchRow& r : rows)
    EXPECT_EQ(Found(db, db.find_face(r.request)), r.expected) << r.name;
}

TEST(FontFindFace, PackagedFontsAnswerCommonNamesAndStyles) {
  fonts::SystemFonts db(LiberationAndDejaVu());
  ExpectMatches(
      db,
      {
          {"ArialCommaBold",
           {.postscript_name = "Arial,Bold", .bold = true},
           "LiberationSans-Bold"},
          {"Arial", {.postscript_name = "Arial"}, "LiberationSans"},
          {"ArialMTItalic",
           {.postscript_name = "ArialMT", .italic = true},
           "LiberationSans-Italic"},
          {"ArialHyphenBoldItalicMT",
           {.postscript_name = "Arial-BoldItalicMT", .italic = true, .bold = true},
           "LiberationSans-BoldItalic"},
          {"TimesCommaBoldItalic",
           {.postscript_name = "TimesNewRoman,BoldItalic", .italic = true, .bold = true},
           "LiberationSerif-BoldItalic"},
          {"TimesPSMTBold",
           {.postscript_name = "TimesNewRomanPSMT", .bold = true},
           "LiberationSerif-Bold"},
          {"TimesPSPrefixIsNoKey", {.postscript_name = "TimesNewRomanPS-BoldMT", .bold = true}, ""},
          {"CourierNewPSMT", {.postscript_name = "CourierNewPSMT"}, "LiberationMono"},
          {"CourierNewItalic",
           {.postscript_name = "CourierNew,Italic", .italic = true},
           "LiberationMono-Italic"},
          {"PostScriptNameBeatsFlags",
           {.postscript_name = "LiberationSerif-Bold"},
           "LiberationSerif-Bold"},
          {"PostScriptNameNormalised",
           {.postscript_name = "liberation_serif-BOLD"},
           "LiberationSerif-Bold"},
          {"FontNameAfterPostScriptName",
           {.postscript_name = "Unknown-Font", .font_name = "DejaVuSans-Bold"},
           "DejaVuSans-Bold"},
          {"PrefixSplitAtCaseChange",
           {.postscript_name = "LiberationSans-Heavy", .bold = true},
           "LiberationSans-Bold"},
          {"NoCaseChangeNoSpace", {.postscript_name = "Liberationsans-Regular"}, ""},
          {"FamilyWithWeight",
           {.family = "Liberation Serif", .weight = 700},
           "LiberationSerif-Bold"},
          {"FamilyIgnoresAsciiCase", {.family = "liberation SERIF"}, "LiberationSerif"},
          {"FamilyBeforeSubstitutionTable",
           {.postscript_name = "Arial", .family = "DejaVu Sans"},
           "DejaVuSans"},
          {"ItalicFallsBackToUprightFace", {.family = "DejaVu Sans", .italic = true}, "DejaVuSans"},
          {"BoldFlagOverridesWeight",
           {.family = "DejaVu Sans", .weight = 100, .bold = true},
           "DejaVuSans-Bold"},
          {"UnknownFamily", {.family = "No Such Family"}, ""},
          {"CalibriWithoutCarlito", {.postscript_name = "Calibri"}, ""},
          {"EmptyNames", {.postscript_name = "", .font_name = "", .family = ""}, ""},
          {"NothingGiven", {}, ""},
          {"StyleSuffixOnly", {.postscript_name = ",Bold", .bold = true}, ""},
      });
}

TEST(FontFindFace, SubstitutionRowsTryTheirFamiliesInOrder) {
  struct Row {
    std::vector<std::string> installed;
    std::string postscript_name;
    std::string expected;  // family of the face found
  };
  const std::vector<Row> rows = {
      {{"Arimo", "Helvetica", "Liberation Sans", "Arial"}, "Arial", "Arial"},
      {{"Arimo", "Helvetica", "Liberation Sans"}, "Arial", "Liberation Sans"},
      {{"Arimo", "Helvetica"}, "ArialMT", "Helvetica"},
      {{"Arimo"}, "Arial,BoldItalic", "Arimo"},
      {{"Tinos", "Times", "Liberation Serif", "Times New Roman"},
       "TimesNewRoman",
       "Times New Roman"},
      {{"Tinos", "Times", "Liberation Serif"}, "TimesNewRomanPSMT", "Liberation Serif"},
      {{"Tinos", "Times"}, "TimesNewRoman-Italic", "Times"},
      {{"Cousine", "Courier", "Liberation Mono"}, "CourierNewPSMT", "Liberation Mono"},
      {{"Cousine", "Courier"}, "CourierNew", "Courier"},
      {{"Carlito", "Calibri"}, "Calibri", "Calibri"},
      {{"Caladea", "Cambria"}, "Cambria-Bold", "Cambria"},
  };
  for (const Row& r : rows) {
    std::vector<FaceInfo> faces;
    for (const std::string& family : r.installed)
      faces.push_back(Renamed("LiberationSans", {family}, "Synth-" + family));
    fonts::SystemFonts db(std::move(faces));
    const auto id = db.find_face({.postscript_name = r.postscript_name});
    ASSERT_TRUE(id) << r.postscript_name;
    EXPECT_EQ(db.face(*id)->families.at(0), r.expected) << r.postscript_name;
  }
}

TEST(FontFindFace, SubstitutionKeysCaseSplitsAndPostScriptMatches) {
  fonts::SystemFonts db({
      Renamed("LiberationSans", {"Arimo"}, "Synth-Arimo"),
      Renamed("LiberationSerif", {"Tinos"}, "Synth-Tinos"),
      Renamed("LiberationMono", {"Cousine"}, "Synth-Cousine"),
      Renamed("LiberationSans", {"Carlito"}, "Synth-Carlito"),
      Renamed("LiberationSerif", {"Caladea"}, "Synth-Caladea"),
      Renamed("DejaVuSans", {"Symbol"}, "Synth-Symbol"),
      Renamed("LiberationSerif", {"Myriad Pro"}, "Synth-Myriad"),
      Renamed("DejaVuSans", {"Font2 Go"}, "Synth-Font2Go"),
      Renamed("LiberationSans-Bold", {"Brand"}, "ArialBoldMT"),
  });
  const auto hooked = [](std::string_view name) {
    return std::get<FontDescription>(fonts::request_for_name(name, false, false));
  };
  ExpectMatches(
      db,
      {
          {"ArialMT", {.postscript_name = "ArialMT,Italic", .italic = true}, "Synth-Arimo"},
          {"TimesNewRoman", {.postscript_name = "TimesNewRoman"}, "Synth-Tinos"},
          {"TimesNewRomanPSMT",
           {.postscript_name = "TimesNewRomanPSMT", .bold = true},
           "Synth-Tinos"},
          {"CourierNew", {.postscript_name = "CourierNew"}, "Synth-Cousine"},
          {"CourierNewPSMT", {.postscript_name = "CourierNewPSMT"}, "Synth-Cousine"},
          {"SubsetTaggedCalibri", hooked("ABCDEF+Calibri"), "Synth-Carlito"},
          {"CalibriBoldWithOnlyRegular", hooked("ABCDEF+Calibri,Bold"), "Synth-Carlito"},
          {"CambriaItalic", hooked("Cambria-Italic"), "Synth-Caladea"},
          {"SymbolMT", {.postscript_name = "SymbolMT"}, "Synth-Symbol"},
          {"CamelCasePrefix", {.postscript_name = "MyriadPro-Bold", .bold = true}, "Synth-Myriad"},
          {"DigitBlocksTheSpace", {.postscript_name = "Font2Go-Regular"}, ""},
          {"NotAKey", {.postscript_name = "ArialNarrow"}, ""},
          // A normalised PostScript-name match wins even though the family names another face.
          {"PostScriptMatchBeatsFamily",
           {.postscript_name = "Arial-BoldMT", .family = "Tinos", .bold = true},
           "ArialBoldMT"},
      });
}

TEST(FontFindFace, WeightIsClampedAndBoldAsksSevenHundred) {
  std::vector<FaceInfo> faces;
  for (std::uint16_t w = 100; w <= 900; w += 100) faces.push_back(SyntheticFace("Steps", w));
  fonts::SystemFonts db(std::move(faces));
  const std::vector<std::tuple<int, bool, int>> rows = {
      {50, false, 100}, {1000, false, 900}, {-5, false, 100},  {450, false, 500},
      {100, true, 700}, {900, true, 700},   {1000, true, 700},
  };
  for (const auto& [weight, bold, chosen] : rows) {
    const auto id = db.find_face({.family = "Steps", .weight = weight, .bold = bold});
    ASSERT_TRUE(id) << weight;
    EXPECT_EQ(db.face(*id)->weight, chosen) << weight << (bold ? " bold" : "");
  }
}

TEST(FontFindFace, CachesEveryAnswerUnderTheSixInputs) {
  fonts::SystemFonts db(LiberationAndDejaVu());
  const FontDescription found{.postscript_name = "Arial,Bold", .bold = true};
  const FontDescription missing{.postscript_name = "NoSuchFont"};
  EXPECT_FALSE(db.cached_answer(found));
  EXPECT_FALSE(db.cached_answer(missing));

  const auto id = db.find_face(found);
  ASSERT_TRUE(id);
  EXPECT_EQ(db.cached_answer(found), std::optional<std::optional<fonts::FaceId>>(id));
  EXPECT_FALSE(db.find_face(missing));
  const auto cached_none = db.cached_answer(missing);
  ASSERT_TRUE(cached_none) << "a failed match is cached too";
  EXPECT_FALSE(*cached_none);
  EXPECT_EQ(db.find_face(found), id);

  // Each request differs from `found` in one of the six inputs: none may share its entry.
  const std::vector<std::pair<std::string, FontDescription>> distinct = {
      {"NameMovedToFontName", {.font_name = "Arial,Bold", .bold = true}},
      {"NameMovedToFamily", {.family = "Arial,Bold", .bold = true}},
      {"OtherPostScriptName", {.postscript_name = "Arial,Bol", .bold = true}},
      {"EmptyFontNamePresent", {.postscript_name = "Arial,Bold", .font_name = "", .bold = true}},
      {"EmptyFamilyPresent", {.postscript_name = "Arial,Bold", .family = "", .bold = true}},
      {"NotBold", {.postscript_name = "Arial,Bold"}},
      {"Italic", {.postscript_name = "Arial,Bold", .italic = true, .bold = true}},
      {"OtherWeight", {.postscript_name = "Arial,Bold", .weight = 401, .bold = true}},
  };
  for (const auto& [name, request] : distinct) EXPECT_FALSE(db.cached_answer(request)) << name;
  // The flags that do not take part in matching share the entry.
  EXPECT_TRUE(db.cached_answer(
      {.postscript_name = "Arial,Bold", .fixed_pitch = true, .serif = true, .bold = true}));
}

// --- Bytes of faces --------------------------------------------------------------------------

TEST(FontRawFace, ReadsFileOnceAndSharesMemoryFaces) {
  const FaceInfo file_face = PackagedFace("LiberationSans-Bold");
  const auto memory =
      std::make_shared<const std::vector<std::uint8_t>>(FileBytes(PackagedFace("DejaVuSans")));
  FaceInfo memory_face = PackagedFace("DejaVuSans");
  memory_face.source = memory;
  fonts::SystemFonts db({file_face, memory_face, BrokenFace("Broken")});

  const auto a = db.raw_face(fonts::FaceId{0});
  ASSERT_TRUE(a);
  EXPECT_EQ(*a->data, FileBytes(file_face));
  EXPECT_EQ(a->index, 0u);
  EXPECT_EQ(a->postscript_name, "LiberationSans-Bold");
  EXPECT_EQ(db.raw_face(fonts::FaceId{0})->data.get(), a->data.get())
      << "served from the data cache";

  const auto m = db.raw_face(fonts::FaceId{1});
  ASSERT_TRUE(m);
  EXPECT_EQ(m->data.get(), memory.get());
  EXPECT_EQ(m->postscript_name, "DejaVuSans");

  EXPECT_FALSE(db.raw_face(fonts::FaceId{2})) << "unreadable file";
  EXPECT_FALSE(db.raw_face(fonts::FaceId{3})) << "no such face";
  EXPECT_EQ(db.face(fonts::FaceId{3}), nullptr);
}

TEST(FontStyledFace, FirstFamilyWithAReadableFaceInTheAskedStyle) {
  std::vector<FaceInfo> faces = LiberationAndDejaVu();
  faces.insert(faces.begin(), BrokenFace("Broken Family"));
  fonts::SystemFonts db(std::move(faces));
  struct Row {
    std::vector<std::string_view> families;
    bool bold, italic;
    std::string expected;
  };
  const std::vector<Row> rows = {
      {{"No Such", "Liberation Serif"}, false, false, "LiberationSerif"},
      {{"No Such", "Liberation Serif"}, true, false, "LiberationSerif-Bold"},
      {{"No Such", "Liberation Serif"}, false, true, "LiberationSerif-Italic"},
      {{"No Such", "Liberation Serif"}, true, true, "LiberationSerif-BoldItalic"},
      {{"Broken Family", "DejaVu Sans"}, true, false, "DejaVuSans-Bold"},
      {{"DejaVu Sans", "Liberation Sans"},
       false,
       true,
       "DejaVuSans"},  // best face of the first family
      {{"liberation mono"}, false, false, "LiberationMono"},
      {{"No Such", "Broken Family"}, false, false, ""},
      {{}, false, false, ""},
  };
  for (const Row& r : rows) {
    const auto face = db.styled_face(r.families, r.bold, r.italic);
    const std::string got = face ? PostScriptOf(face->data, face->index) : "";
    EXPECT_EQ(got, r.expected) << r.expected << (r.bold ? " bold" : "")
                               << (r.italic ? " italic" : "");
    if (face) {
      EXPECT_EQ(face->postscript_name, got);
    }
  }
}

TEST(FontFamiliesWithData, RegularFacesInFamilyOrderEachOnce) {
  std::vector<FaceInfo> faces = LiberationAndDejaVu();
  faces.push_back(BrokenFace("Broken Family"));
  fonts::SystemFonts db(std::move(faces));
  const std::vector<std::string_view> families = {
      "Liberation Serif", "No Such",       "Liberation Sans", "Liberation Serif",
      "liberation serif", "Broken Family", "DejaVu Sans Mono"};
  const auto got = db.families_with_data(families);
  std::vector<std::string> names;
  for (const auto& f : got) names.push_back(PostScriptOf(f.data, f.index));
  EXPECT_EQ(names,
            (std::vector<std::string>{"LiberationSerif", "LiberationSans", "DejaVuSansMono"}));
  ASSERT_EQ(got.size(), 3u);
  EXPECT_EQ(*got[1].data, FileBytes(PackagedFace("LiberationSans")));
  EXPECT_TRUE(db.families_with_data(std::vector<std::string_view>{"No Such"}).empty());
}

// --- Coverage ---------------------------------------------------------------------------------

TEST(FontCoverage, EveryCharacterButControlsAndWhiteSpaceNeedsAGlyph) {
  const auto liberation = FileBytes(PackagedFace("LiberationSans"));
  const auto dejavu = FileBytes(PackagedFace("DejaVuSans"));
  const auto builtin = fonts::builtin_font(StandardFont::Helvetica);
  const std::vector<std::uint8_t> garbage(4096, 0x5A);
  struct Row {
    std::string name;
    const std::vector<std::uint8_t>* font;
    std::string text;
    bool covered;
  };
  const std::vector<Row> rows = {
      {"Latin", &liberation, "Hello, world", true},
      {"Cyrillic", &liberation, "\xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82", true},
      {"ArabicMissing", &liberation, "\xD9\x85\xD8\xB1\xD8\xAD\xD8\xA8\xD8\xA7", false},
      {"ArabicPresent", &dejavu, "\xD9\x85\xD8\xB1\xD8\xAD\xD8\xA8\xD8\xA7", true},
      {"OneMissingCharacterSpoilsAll", &dejavu, "abc\xE6\x97\xA5", false},
      {"Empty", &liberation, "", true},
      // Tab, no-break space, em space, ideographic space, NEL, DEL: skipped.
      {"SkippedOnly", &liberation, "\t\xC2\xA0\xE2\x80\x83\xE3\x80\x80\xC2\x85\x7F", true},
      {"SkippedAmongLetters", &liberation,
       "a\xE2\x80\x83"
       "b",
       true},
      {"BareCffHasNoCmap", builtin.get(), "A", false},
      // Controls and every kind of white space need no glyph ...
      {"BareCffSkippedOnly", builtin.get(),
       " \t\x01\x7F\xC2\x85\xC2\x9F\xC2\xA0\xE1\x9A\x80\xE2\x80\x83\xE2\x80\x8A\xE2\x80\xA8\xE2\x80"
       "\xAF"
       "\xE2\x81\x9F\xE3\x80\x80",
       true},
      // ... but invisible characters that are not white space do.
      {"ZeroWidthSpaceNeedsAGlyph", builtin.get(), "\xE2\x80\x8B", false},
      {"SoftHyphenNeedsAGlyph", builtin.get(), "\xC2\xAD", false},
      {"Unparsable", &garbage, "A", false},
  };
  for (const Row& r : rows) EXPECT_EQ(fonts::face_covers(*r.font, 0, r.text), r.covered) << r.name;
}

TEST(FontFindAny, FirstFaceInDatabaseOrderThatPassesAndCovers) {
  fonts::SystemFonts db({PackagedFace("LiberationSans-Bold"), BrokenFace("Broken"),
                         PackagedFace("LiberationSans"), PackagedFace("DejaVuSans"),
                         PackagedFace("DejaVuSansMono")});
  const auto regular = [](const FaceInfo& f) {
    return f.style == Style::Normal && f.weight == 400;
  };
  const auto any = [](const FaceInfo&) { return true; };
  struct Row {
    std::string name;
    bool regular_only;
    std::string text;
    std::string expected;
  };
  const std::vector<Row> rows = {
      {"Latin", true, "Hello", "LiberationSans"},
      {"EmptyTextSkipsUnreadable", true, "", "LiberationSans"},
      {"FilterPassesBold", false, "Hello", "LiberationSans-Bold"},
      {"Arabic", true, "\xD9\x85\xD8\xB1\xD8\xAD\xD8\xA8\xD8\xA7", "DejaVuSans"},
      {"Georgian", true, "\xE1\x83\xA5\xE1\x83\x90\xE1\x83\xA0", "DejaVuSans"},
      {"Japanese", true, "\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E", ""},
  };
  for (const Row& r : rows) {
    const auto face = r.regular_only ? db.find_any(regular, r.text) : db.find_any(any, r.text);
    EXPECT_EQ(face ? PostScriptOf(face->data, face->index) : "", r.expected) << r.name;
  }
  fonts::SystemFonts reversed({PackagedFace("DejaVuSans"), PackagedFace("LiberationSans")});
  const auto first = reversed.find_any(regular, "Hello");
  ASSERT_TRUE(first);
  EXPECT_EQ(first->postscript_name, "DejaVuSans");
}

// --- Resolving fonts for the interpreter
// ----------------------------------------------------------

TEST(FontBuiltin, EveryStandardFontHasAProgramOfItsStyle) {
  struct Row {
    StandardFont font;
    std::string family;
    std::uint16_t weight;
    Style style;
  };
  const std::vector<Row> rows = {
      {StandardFont::Courier, "Nimbus Mono PS", 400, Style::Normal},
      {StandardFont::CourierBold, "Nimbus Mono PS", 700, Style::Normal},
      {StandardFont::CourierOblique, "Nimbus Mono PS", 400, Style::Italic},
      {StandardFont::CourierBoldOblique, "Nimbus Mono PS", 700, Style::Italic},
      {StandardFont::Helvetica, "Nimbus Sans", 400, Style::Normal},
      {StandardFont::HelveticaBold, "Nimbus Sans", 700, Style::Normal},
      {StandardFont::HelveticaOblique, "Nimbus Sans", 400, Style::Italic},
      {StandardFont::HelveticaBoldOblique, "Nimbus Sans", 700, Style::Italic},
      {StandardFont::TimesRoman, "Nimbus Roman", 400, Style::Normal},
      {StandardFont::TimesBold, "Nimbus Roman", 700, Style::Normal},
      {StandardFont::TimesItalic, "Nimbus Roman", 400, Style::Italic},
      {StandardFont::TimesBoldItalic, "Nimbus Roman", 700, Style::Italic},
      {StandardFont::Symbol, "Standard Symbols PS", 400, Style::Normal},
      {StandardFont::ZapfDingbats, "D050000L", 400, Style::Normal},
  };
  for (const Row& r : rows) {
    const std::string name(fonts::standard_font_name(r.font));
    const fonts::Bytes program = fonts::builtin_font(r.font);
    ASSERT_TRUE(program && !program->empty()) << name;
    EXPECT_EQ(fonts::builtin_font(r.font).get(), program.get()) << "shared for the process";
    const auto platform = tirven::platform::pdf::base14_font(name);
    EXPECT_TRUE(std::equal(platform.begin(), platform.end(), program->begin(), program->end()))
        << name;
    const auto faces = fonts::describe_faces(program);
    ASSERT_EQ(faces.size(), 1u) << name;
    ASSERT_FALSE(faces[0].families.empty()) << name;
    EXPECT_EQ(faces[0].families[0], r.family) << name;
    EXPECT_EQ(faces[0].weight, r.weight) << name;
    EXPECT_EQ(faces[0].style, r.style) << name;
  }
  EXPECT_TRUE(tirven::platform::pdf::base14_font("Arial").empty());
  EXPECT_TRUE(tirven::platform::pdf::base14_font("helvetica").empty());
}

TEST(FontResolve, StandardFontNeverConsultsTheDatabase) {
  // An installed "Helvetica" that a description would match.
  fonts::SystemFonts db({Renamed("LiberationSans", {"Helvetica"}, "Helvetica"),
                         Renamed("LiberationSans-Bold", {"Helvetica"}, "Helvetica-Bold")});
  for (const auto& [request, font] : std::vector<std::pair<fonts::FontRequest, StandardFont>>{
           {StandardFont::Helvetica, StandardFont::Helvetica},
           {fonts::request_for_name("ABCDEF+Helvetica-Bold", false, false),
            StandardFont::HelveticaBold},
       }) {
    const auto got = db.resolve(request);
    EXPECT_EQ(got.origin, FontOrigin::Standard);
    EXPECT_EQ(got.data.get(), fonts::builtin_font(font).get());
    EXPECT_EQ(got.index, 0u);
  }
  EXPECT_FALSE(db.cached_answer({.postscript_name = "Helvetica"}));
  EXPECT_FALSE(db.cached_answer({.postscript_name = "Helvetica-Bold", .bold = true}));
  const auto described = db.resolve(FontDescription{.postscript_name = "Helvetica"});
  EXPECT_EQ(described.origin, FontOrigin::Installed);
  EXPECT_EQ(*described.data, FileBytes(PackagedFace("LiberationSans")));
}

TEST(FontResolve, InstalledFaceIsLoadedOnceAndShared) {
  fonts::SystemFonts db(LiberationAndDejaVu());
  const auto request = fonts::request_for_name("ABCDEF+Arial,Bold", false, false);
  const auto first = db.resolve(request);
  EXPECT_EQ(first.origin, FontOrigin::Installed);
  EXPECT_EQ(PostScriptOf(first.data, first.index), "LiberationSans-Bold");
  EXPECT_EQ(*first.data, FileBytes(PackagedFace("LiberationSans-Bold")));
  EXPECT_EQ(db.resolve(request).data.get(), first.data.get())
      << "served from the loaded-face cache";
}

TEST(FontResolve, UnmatchedRequestGetsTheSubstituteOfItsFlags) {
  fonts::SystemFonts db(LiberationAndDejaVu());
  struct Row {
    bool fixed, serif, bold, italic;
    StandardFont expected;
  };
  const std::vector<Row> rows = {
      {false, false, false, false, StandardFont::Helvetica},
      {false, false, true, false, StandardFont::HelveticaBold},
      {false, false, false, true, StandardFont::HelveticaOblique},
      {false, false, true, true, StandardFont::HelveticaBoldOblique},
      {false, true, false, false, StandardFont::TimesRoman},
      {false, true, true, false, StandardFont::TimesBold},
      {false, true, false, true, StandardFont::TimesItalic},
      {false, true, true, true, StandardFont::TimesBoldItalic},
      {true, false, false, false, StandardFont::Courier},
      {true, true, true, false, StandardFont::CourierBold},  // fixed pitch before serif
      {true, false, false, true, StandardFont::CourierOblique},
      {true, true, true, true, StandardFont::CourierBoldOblique},
  };
  for (const Row& r : rows) {
    const auto got = db.resolve(FontDescription{.postscript_name = "NoSuchFont-Regular",
                                                .fixed_pitch = r.fixed,
                                                .serif = r.serif,
                                                .italic = r.italic,
                                                .bold = r.bold});
    EXPECT_EQ(got.origin, FontOrigin::Substitute);
    EXPECT_EQ(got.index, 0u);
    EXPECT_EQ(got.data.get(), fonts::builtin_font(r.expected).get())
        << fonts::standard_font_name(r.expected);
  }
}

TEST(FontResolve, ArialBoldWithoutAnyOfItsFamiliesIsASansBoldSubstitute) {
  fonts::SystemFonts db(
      {PackagedFace("DejaVuSans"), PackagedFace("DejaVuSans-Bold"), PackagedFace("DejaVuSerif")});
  const FontDescription request{.postscript_name = "Arial,Bold", .bold = true};
  EXPECT_FALSE(db.find_face(request));
  const auto got = db.resolve(request);
  EXPECT_EQ(got.origin, FontOrigin::Substitute);
  EXPECT_EQ(got.data.get(), fonts::builtin_font(StandardFont::HelveticaBold).get());
}

// --- The installed fonts -------------------------------------------------------------------------

TEST(FontSystem, InstalledFacesAgreeWithTheFontFiles) {
  const auto& faces = Installed();
  ASSERT_FALSE(faces.empty());
  const auto key = [](const FaceInfo& f) {
    return std::tie(std::get<std::string>(f.source), f.index);
  };
  for (std::size_t i = 1; i < faces.size(); ++i)
    EXPECT_LT(key(faces[i - 1]), key(faces[i])) << "sorted, no duplicates";
  int checked = 0;
  for (const FaceInfo& f : faces) {
    const std::string& path = std::get<std::string>(f.source);
    if (path.find("/liberation") == std::string::npos && path.find("/dejavu/") == std::string::npos)
      continue;
    SCOPED_TRACE(path);
    const auto read =
        fonts::describe_faces(std::make_shared<const std::vector<std::uint8_t>>(FileBytes(f)));
    ASSERT_LT(f.index, read.size());
    const FaceInfo& r = read[f.index];
    EXPECT_EQ(r.postscript_name, f.postscript_name);
    EXPECT_EQ(r.weight, f.weight);
    EXPECT_EQ(r.style, f.style);
    EXPECT_EQ(r.stretch, f.stretch);
    ASSERT_FALSE(r.families.empty());
    EXPECT_NE(std::ranges::find(f.families, r.families[0]), f.families.end());
    ++checked;
  }
  EXPECT_GE(checked, 18) << "fonts-liberation2 and fonts-dejavu-core";
}

TEST(FontSystem, CommonPdfFontNamesResolveToPackagedFonts) {
  auto& db = fonts::system_fonts();
  for (const char* proprietary : {"Arial", "Times New Roman", "Courier New"})
    if (db.query(proprietary, 400, Stretch::Normal, Style::Normal))
      GTEST_SKIP() << proprietary << " is installed here; the substitution path cannot be seen";
  struct Row {
    std::string_view name;
    bool bold, italic;
    std::string expected;  // PostScript name of the program answered
  };
  const std::vector<Row> rows = {
      {"Arial", false, false, "LiberationSans"},
      {"Arial,Bold", true, false, "LiberationSans-Bold"},
      {"ABCDEF+ArialMT", false, true, "LiberationSans-Italic"},
      {"TimesNewRoman,BoldItalic", false, false, "LiberationSerif-BoldItalic"},
      {"TimesNewRomanPSMT", true, false, "LiberationSerif-Bold"},
      {"CourierNewPSMT", false, false, "LiberationMono"},
      {"ABCDEF+LiberationSerif-Bold", false, false, "LiberationSerif-Bold"},
      {"DejaVuSans-Bold", false, false, "DejaVuSans-Bold"},
  };
  for (const Row& r : rows) {
    const auto got = fonts::resolve(fonts::request_for_name(r.name, r.bold, r.italic));
    EXPECT_EQ(got.origin, FontOrigin::Installed) << r.name;
    EXPECT_EQ(PostScriptOf(got.data, got.index), r.expected) << r.name;
  }
  const auto standard = fonts::resolve(fonts::request_for_name("Times-Roman", false, false));
  EXPECT_EQ(standard.origin, FontOrigin::Standard);
}

// --- Coverage through fontconfig ---------------------------------------------------------

// fontconfig's character sets answer as a parse of every face's character map does: the
// same faces, in database order, for texts of several scripts, skipped characters and one no
// face maps.
TEST(FontCoverage, FontconfigAgreesWithTheCharacterMaps) {
  fonts::SystemFonts parsed(fonts::installed_faces());
  ASSERT_FALSE(parsed.faces().empty());
  ASSERT_EQ(parsed.faces().size(), fonts::system_fonts().faces().size());
  for (const std::string_view text :
       {"Hello", "\u0928\u092E\u0938\u094D\u0924\u0947 \u0926\u0941\u0928\u093F\u092F\u093E",
        "\u05E9\u05DC\u05D5\u05DD", "\u65E5\u672C\u8A9E\u306E", "\u1230\u120B\u121D",
        "Ti\u1EBFng Vi\u1EC7t\u00A0\t\n", "\u0378", ""}) {
    SCOPED_TRACE(text);
    const std::vector<fonts::FaceId> asked = fonts::system_fonts().covering(text);
    EXPECT_EQ(asked, parsed.covering(text));
    EXPECT_TRUE(std::ranges::is_sorted(asked));
  }
  EXPECT_TRUE(fonts::system_fonts().covering("\u0378").empty());
}

// A face fontconfig lists as an outline face covering Hebrew, whose outlines the embedder
// cannot subset (its glyf table renamed CFF2), comes first in database order: the choice
// passes over it to the intact copy of the same face.
TEST(FontCoverage, TheChoicePassesOverAFaceTheEmbedderCannotSubset) {
  const FaceInfo hebrew = PackagedFace("NotoSansHebrew-Regular");
  const auto* path = std::get_if<std::string>(&hebrew.source);
  ASSERT_NE(path, nullptr);
  std::ifstream in(*path, std::ios::binary);
  const std::vector<char> intact((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  ASSERT_GT(intact.size(), 12u);
  std::vector<char> broken = intact;
  const std::size_t tables = static_cast<unsigned char>(broken[4]) << 8 | static_cast<unsigned char>(broken[5]);
  bool renamed = false;
  for (std::size_t t = 0; t < tables && 12 + 16 * t + 4 <= broken.size(); ++t) {
    char* tag = broken.data() + 12 + 16 * t;
    if (std::string_view(tag, 4) == "glyf") {
      std::copy_n("CFF2", 4, tag);
      renamed = true;
    }
  }
  ASSERT_TRUE(renamed);
  char folder[] = "/tmp/font-choice-XXXXXX";
  ASSERT_NE(mkdtemp(folder), nullptr);
  const std::filesystem::path dir(folder);
  std::ofstream(dir / "a-unsubsettable.ttf", std::ios::binary).write(broken.data(), static_cast<std::streamsize>(broken.size()));
  std::ofstream(dir / "b-intact.ttf", std::ios::binary).write(intact.data(), static_cast<std::streamsize>(intact.size()));

  const auto db = fonts::SystemFonts::in_folder(dir.string());
  ASSERT_EQ(db->faces().size(), 2u);
  const std::string_view shalom = "\u05E9\u05DC\u05D5\u05DD";
  EXPECT_EQ(db->covering(shalom), (std::vector<fonts::FaceId>{fonts::FaceId{0}, fonts::FaceId{1}}))
      << "fontconfig lists both as covering outline faces";
  const std::span<const std::uint8_t> first(reinterpret_cast<const std::uint8_t*>(broken.data()), broken.size());
  EXPECT_FALSE(fonts::embeddable(first, 0));
  for (const std::vector<std::string_view>& families :
       {std::vector<std::string_view>{}, std::vector<std::string_view>{"Noto Sans Hebrew"}}) {
    const auto chosen = db->face_for_text(families, shalom);
    ASSERT_TRUE(chosen);
    ASSERT_TRUE(chosen->data);
    EXPECT_TRUE(std::ranges::equal(*chosen->data, intact, [](std::uint8_t a, char b) { return a == static_cast<std::uint8_t>(b); }))
        << "the face that cannot be embedded was chosen";
  }
  EXPECT_FALSE(db->face_for_text({}, "\u0915"));  // neither face has Devanagari
  std::filesystem::remove_all(dir);
}

TEST(FontSystem, NoSystemFontsVariableEmptiesTheDatabase) {
  const NoSystemFontsVariable restore;
  ASSERT_EQ(setenv(NoSystemFontsVariable::kName, "", 1), 0);
  EXPECT_TRUE(fonts::installed_faces().empty()) << "an empty value counts";
  ASSERT_EQ(unsetenv(NoSystemFontsVariable::kName), 0);
  EXPECT_FALSE(fonts::installed_faces().empty());
}

// Runs in the child process of the test below: 0 when every lookup answers as an empty
// database must.
int CheckEmptyProcessDatabase() {
  setenv("QUORSEL_NO_SYSTEM_FONTS", "0", 1);
  const FontDescription arial{.postscript_name = "Arial,Bold", .bold = true};
  const std::vector<std::string_view> families = {"Liberation Sans", "DejaVu Sans"};
  const auto resolved = fonts::resolve(arial);
  const bool empty = fonts::system_fonts().faces().empty() && !fonts::find_face(arial) &&
                     !fonts::find_installed(arial) && fonts::families_with_data(families).empty() &&
                     !fonts::styled_face(families, false, false) &&
                     !fonts::find_any([](const FaceInfo&) { return true; }, "") &&
                     resolved.origin == FontOrigin::Substitute &&
                     resolved.data.get() == fonts::builtin_font(StandardFont::HelveticaBold).get();
  return empty ? 0 : 1;
}

TEST(FontSystemDeathTest, ProcessDatabaseStaysEmptyUnderNoSystemFonts) {
  // A fresh process, so the variable is seen before the process-wide database is built.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(std::exit(CheckEmptyProcessDatabase()), ::testing::ExitedWithCode(0), "");
}

// --- Concurrency -----------------------------------------------------------------------------

// One round: fresh caches, threads released together, each resolving every request.
void RaceOnce() {
  fonts::SystemFonts db(LiberationAndDejaVu());
  const std::vector<std::pair<fonts::FontRequest, std::string>> requests = {
      {fonts::request_for_name("Arial,Bold", true, false), "LiberationSans-Bold"},
      {fonts::request_for_name("ABCDEF+TimesNewRomanPSMT", false, true), "LiberationSerif-Italic"},
      {fonts::request_for_name("CourierNew", false, false), "LiberationMono"},
      {fonts::request_for_name("DejaVuSans", false, false), "DejaVuSans"},
      {fonts::request_for_name("NoSuchFont", false, false), "NimbusSans-Regular"},
      {StandardFont::TimesBold, "NimbusRoman-Bold"},
  };
  constexpr int kThreads = 8;
  std::vector<std::vector<fonts::ResolvedFont>> resolved(kThreads);
  std::vector<std::optional<fonts::InstalledFace>> raw(kThreads);
  std::latch start(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      start.arrive_and_wait();
      resolved[t].resize(requests.size());
      // Different orders, so threads collide on different faces.
      for (std::size_t k = 0; k < requests.size(); ++k) {
        const std::size_t i = (k + static_cast<std::size_t>(t)) % requests.size();
        resolved[t][i] = db.resolve(requests[i].first);
      }
      raw[t] = db.raw_face(fonts::FaceId{13});  // DejaVuSans-Bold, asked by nobody else
    });
  }
  for (auto& th : threads) th.join();

  for (std::size_t i = 0; i < requests.size(); ++i) {
    SCOPED_TRACE(requests[i].second);
    EXPECT_EQ(PostScriptOf(resolved[0][i].data, resolved[0][i].index), requests[i].second);
    for (int t = 1; t < kThreads; ++t)
      EXPECT_EQ(resolved[t][i].data.get(), resolved[0][i].data.get());
    EXPECT_EQ(db.resolve(requests[i].first).data.get(), resolved[0][i].data.get());
  }
  for (int t = 0; t < kThreads; ++t) {
    ASSERT_TRUE(raw[t]);
    EXPECT_EQ(raw[t]->data.get(), raw[0]->data.get());
  }
  EXPECT_EQ(raw[0]->postscript_name, "DejaVuSans-Bold");
}

TEST(FontConcurrency, RacingThreadsGetTheSameAnswersAndOneStoredCopy) {
  for (int round = 0; round < 5; ++round) {
    SCOPED_TRACE(round);
    RaceOnce();
  }
}

TEST(FontConcurrency, ASlowFontFileDoesNotStallOtherCallers) {
  char dir_template[] = "/tmp/fonts-test-XXXXXX";
  ASSERT_NE(mkdtemp(dir_template), nullptr);
  const std::filesystem::path dir = dir_template;
  const std::string fifo = (dir / "slow.ttf").string();
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  FaceInfo slow = PackagedFace("LiberationSerif");
  slow.families = {"Slow Family"};
  slow.postscript_name = "Slow-Regular";
  slow.source = fifo;
  fonts::SystemFonts db({slow, PackagedFace("LiberationSans"), PackagedFace("DejaVuSans")});

  // This reader blocks inside the read of the pipe until the test writes the font into it.
  auto blocked = std::async(std::launch::async, [&] { return db.raw_face(fonts::FaceId{0}); });
  int writer = -1;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while ((writer = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK)) < 0 &&
         std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  ASSERT_GE(writer, 0) << "the reader never opened the font file";

  auto other = std::async(std::launch::async, [&] {
    const auto found = db.find_installed({.postscript_name = "Arial"});
    const auto resolved = db.resolve(FontDescription{.family = "DejaVu Sans"});
    return found && resolved.origin == FontOrigin::Installed;
  });
  const bool finished = other.wait_for(std::chrono::seconds(10)) == std::future_status::ready;

  // Feed and close the pipe whatever happened, so no thread stays blocked.
  const auto bytes = FileBytes(PackagedFace("LiberationSerif"));
  ASSERT_EQ(::fcntl(writer, F_SETFL, 0), 0);
  std::size_t written = 0;
  while (written < bytes.size()) {
    const ssize_t n = ::write(writer, bytes.data() + written, bytes.size() - written);
    if (n <= 0) break;
    written += static_cast<std::size_t>(n);
  }
  ::close(writer);
  EXPECT_TRUE(finished) << "another caller waited for a font file being read";
  EXPECT_TRUE(other.get());
  const auto slow_face = blocked.get();
  ASSERT_TRUE(slow_face);
  EXPECT_EQ(*slow_face->data, bytes);
  EXPECT_EQ(db.raw_face(fonts::FaceId{0})->data.get(), slow_face->data.get());
  std::filesystem::remove_all(dir);
}

}  // namespace
