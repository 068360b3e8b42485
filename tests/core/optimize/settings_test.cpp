#include "core/optimize/settings.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace {

namespace opt = quorsel_core::optimize;
using opt::Compression;
using opt::Settings;

Settings read_text(std::string_view text) {
  return opt::read_preset(std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
}

TEST(WritePreset, StandardIsWrittenByteForByte) {
  const std::string expected =
      "<</ColorCompressionFormat [/i 2]\r\n"
      "/ColorCompressionQlty [/i 3]\r\n"
      "/ColorDownsampleAbove [/i 225]\r\n"
      "/ColorDownsampleRes [/i 150]\r\n"
      "/DiscardBookmarks [/b false]\r\n"
      "/DiscardSrchIndex [/b false]\r\n"
      "/DoDisableUnembedding [/b true]\r\n"
      "/DoFontsPanel [/b false]\r\n"
      "/FlattenFormFields [/b false]\r\n"
      "/GrayCompressionFormat [/i 2]\r\n"
      "/GrayCompressionQlty [/i 3]\r\n"
      "/GrayDownsampleAbove [/i 225]\r\n"
      "/GrayDownsampleRes [/i 150]\r\n"
      "/LZWToFlate [/b true]\r\n"
      "/MonoDownsampleAbove [/i 450]\r\n"
      "/MonoDownsampleRes [/i 300]\r\n"
      "/ObjStmOptions [/i 2]\r\n"
      "/OptimizeContentStms [/b true]\r\n"
      "/PieceInfo [/b true]\r\n"
      "/RemoveComments [/b false]\r\n"
      "/RemoveExtXRefs [/b false]\r\n"
      "/RemoveFileAttachments [/b false]\r\n"
      "/RemoveFormAcxns [/b false]\r\n"
      "/RemoveImgAlts [/b true]\r\n"
      "/RemoveInvalidLinks [/b true]\r\n"
      "/RemoveJavascripts [/b false]\r\n"
      "/RemoveMetadata [/b false]\r\n"
      "/RemoveStructure [/b false]\r\n"
      "/Thumbnails [/b true]\r\n"
      "/doColorCompression [/b true]\r\n"
      "/doColorDownsample [/b true]\r\n"
      "/doGrayCompression [/b true]\r\n"
      "/doGrayDownsample [/b true]\r\n"
      "/doMonoCompression [/b true]\r\n"
      "/doMonoDownsample [/b true]\r\n"
      ">>\r\n";
  EXPECT_EQ(opt::write_preset(opt::standard()), expected);
}

TEST(Presets, DifferFromStandardOnlyWhereTheirTableSays) {
  const Settings s = opt::standard();
  EXPECT_EQ(s, Settings{});
  EXPECT_EQ(s.colour, (opt::ClassSettings{true, 225, 150, Compression::Jpeg, 75}));
  EXPECT_EQ(s.grey, s.colour);

  Settings m = s;
  m.colour = m.grey = {true, 144, 96, Compression::Jpeg, 60};
  m.mono = {true, 300, 200, Compression::Flate, 100};
  m.unembed_standard_fonts = true;
  EXPECT_EQ(opt::mobile(), m);

  Settings h = s;
  h.colour = h.grey = {false, 450, 300, Compression::Retain, 90};
  h.mono = {false, 900, 600, Compression::Retain, 100};
  EXPECT_EQ(opt::high_quality(), h);
}

// What a write and read back keeps: resolutions lose their fraction, qualities snap to the
// five levels, mono quality reads as 100; every flag and compression survives.
TEST(ReadPreset, ReadsBackWhatWasWritten) {
  Settings odd = opt::standard();
  odd.colour = {false, 300.9, 72.2, Compression::Flate, 82};
  odd.grey = {true, 99.5, 33.0, Compression::Retain, 83};
  odd.mono = {false, 1200, 601.7, Compression::Retain, 40};
  odd.unembed_standard_fonts = true;
  odd.remove_javascript = odd.remove_form_actions = odd.remove_structure = true;
  odd.remove_comments = odd.flatten_form_fields = odd.remove_bookmarks = true;
  odd.remove_metadata = odd.remove_attachments = odd.remove_external_links = true;
  odd.remove_search_index = true;
  odd.remove_alternate_images = odd.remove_thumbnails = odd.remove_private_data = false;
  odd.remove_invalid_links = odd.lzw_to_flate = odd.optimize_content = odd.object_streams = false;

  Settings odd_back = odd;
  odd_back.colour = {false, 300, 72, Compression::Flate, 75};
  odd_back.grey = {true, 99, 33, Compression::Retain, 90};
  odd_back.mono = {false, 1200, 601, Compression::Retain, 100};

  for (const auto& [in, back] : std::vector<std::pair<Settings, Settings>>{
           {opt::standard(), opt::standard()},
           {opt::mobile(), opt::mobile()},
           {opt::high_quality(), opt::high_quality()},
           {odd, odd_back}}) {
    const std::string text = opt::write_preset(in);
    EXPECT_EQ(read_text(text), back) << text;
  }
}

struct QuirkRow {
  const char* name;
  const char* text;
  std::function<void(Settings&)> change;  // applied to Standard for the expected record
};

class ReadPresetQuirks : public testing::TestWithParam<QuirkRow> {};

TEST_P(ReadPresetQuirks, ReadsAsStated) {
  Settings expected = opt::standard();
  GetParam().change(expected);
  EXPECT_EQ(read_text(GetParam().text), expected) << GetParam().text;
}

const auto kNoChange = [](Settings&) {};

INSTANTIATE_TEST_SUITE_P(
    Table, ReadPresetQuirks,
    testing::Values(
        QuirkRow{"Empty", "", kNoChange},
        QuirkRow{"OnlyBrackets", "<<\r\n>>\r\n", kNoChange},
        QuirkRow{"FlateCode", "/ColorCompressionFormat [/i 1]",
                 [](Settings& s) { s.colour.compression = Compression::Flate; }},
        QuirkRow{"RetainCode", "/GrayCompressionFormat [/i 0]",
                 [](Settings& s) { s.grey.compression = Compression::Retain; }},
        QuirkRow{"CodeThreeIsJpeg", "/ColorCompressionFormat [/i 1]/ColorCompressionFormat [/i 3]", kNoChange},
        QuirkRow{"CodeFourIgnored", "/GrayCompressionFormat [/i 0]/GrayCompressionFormat [/i 4]", kNoChange},
        QuirkRow{"CodeTwoDigitsIgnored", "/ColorCompressionFormat [/i 01]", kNoChange},
        QuirkRow{"CodeLeadingZeroIgnored", "/ColorCompressionFormat [/i 02]/doGrayCompression [/b 1]", kNoChange},
        QuirkRow{"QualityClampedHigh", "/ColorCompressionQlty [/i 7]", [](Settings& s) { s.colour.quality = 90; }},
        QuirkRow{"QualityClampedLow", "/ColorCompressionQlty [/i -1]", [](Settings& s) { s.colour.quality = 25; }},
        QuirkRow{"QualityFractionDropped", "/ColorCompressionQlty [/i 2.9]",
                 [](Settings& s) { s.colour.quality = 60; }},
        QuirkRow{"QualityLevelOne", "/GrayCompressionQlty [/i 1]", [](Settings& s) { s.grey.quality = 45; }},
        QuirkRow{"QualityNotANumber", "/ColorCompressionQlty [/i high]", kNoChange},
        QuirkRow{"QualityInfinityIsNotANumber", "/ColorCompressionQlty [/i inf]", kNoChange},
        QuirkRow{"FractionalResolution", "/ColorDownsampleAbove [/i 300.5]",
                 [](Settings& s) { s.colour.above_ppi = 300.5; }},
        QuirkRow{"ExponentResolution", "/MonoDownsampleRes [/i +2.5e2]", [](Settings& s) { s.mono.target_ppi = 250; }},
        QuirkRow{"CompressionOffWins", "/doColorCompression [/b false]/ColorCompressionFormat [/i 2]",
                 [](Settings& s) { s.colour.compression = Compression::Retain; }},
        QuirkRow{"CompressionOnTakesFormat", "/doGrayCompression [/b true]/GrayCompressionFormat [/i 1]",
                 [](Settings& s) { s.grey.compression = Compression::Flate; }},
        QuirkRow{"MonoCompressionOff", "/doMonoCompression [/b false]",
                 [](Settings& s) { s.mono.compression = Compression::Retain; }},
        QuirkRow{"DownsampleOff", "/doGrayDownsample [/b 0]/doMonoDownsample [/b false]",
                 [](Settings& s) { s.grey.downsample = s.mono.downsample = false; }},
        QuirkRow{"InvalidLinksOffAlone", "/RemoveInvalidLinks [/b false]",
                 [](Settings& s) { s.remove_invalid_links = false; }},
        QuirkRow{"InvalidLinksFromBookmarks", "/RemoveInvalidLinks [/b false]/RemoveInvalidBkmrks [/b true]",
                 kNoChange},
        QuirkRow{"InvalidBookmarksAloneIgnored", "/RemoveInvalidBkmrks [/b false]", kNoChange},
        QuirkRow{"FontsPanelAloneIsOff", "/DoFontsPanel [/b true]", kNoChange},
        QuirkRow{"FontsPanelWithUnembeddingAllowed", "/DoFontsPanel [/b true]/DoDisableUnembedding [/b false]",
                 [](Settings& s) { s.unembed_standard_fonts = true; }},
        QuirkRow{"UnembeddingAllowedAloneIsOff", "/DoDisableUnembedding [/b false]", kNoChange},
        QuirkRow{"ObjectStreamsOne", "/ObjStmOptions [/i 0]/ObjStmOptions [/i 1]", kNoChange},
        QuirkRow{"ObjectStreamsYes", "/ObjStmOptions [/i 0]/ObjStmOptions [/i yes]", kNoChange},
        QuirkRow{"ObjectStreamsZero", "/ObjStmOptions [/i 0]", [](Settings& s) { s.object_streams = false; }},
        QuirkRow{"UpperCaseTrueIsFalse", "/Thumbnails [/b TRUE]", [](Settings& s) { s.remove_thumbnails = false; }},
        QuirkRow{"LastEntryWins", "/RemoveComments [/b true]/RemoveComments [/b false]", kNoChange},
        QuirkRow{"KeysAreCaseSensitive", "/removecomments [/b true]", kNoChange},
        QuirkRow{"TextBeforeBracketIsNoEntry", "/RemoveComments x [/b true]\n/RemoveMetadata [/b true]",
                 [](Settings& s) { s.remove_metadata = true; }},
        QuirkRow{"KeyWithoutBracketEndsReading", "/RemoveMetadata [/b true]\n/RemoveComments true",
                 [](Settings& s) { s.remove_metadata = true; }},
        QuirkRow{"UnclosedBracketEndsReading", "/RemoveMetadata [/b true] /RemoveComments [/b true",
                 [](Settings& s) { s.remove_metadata = true; }},
        QuirkRow{"TypeLetterDoesNotMatter", "/ColorDownsampleRes [/b 200]/Thumbnails [/i 1]",
                 [](Settings& s) { s.colour.target_ppi = 200; }},
        QuirkRow{"WhiteSpaceAroundValue", "/RemoveJavascripts\r\n[  /b   true  ]",
                 [](Settings& s) { s.remove_javascript = true; }},
        QuirkRow{"SlashAloneIgnored", "/RemoveComments [/]/RemoveJavascripts [ / ]", kNoChange},
        QuirkRow{"NoSlashIgnored", "/RemoveComments [b true]", kNoChange},
        QuirkRow{"EmptyKeyIgnored", "/ [/b true]/RemoveBookmarks [/b true]/DiscardBookmarks [/b true]",
                 [](Settings& s) { s.remove_bookmarks = true; }},
        QuirkRow{"InvalidUtf8Tolerated", "\xff\xfe/RemoveStructure\xc3 [/b true]/PieceInfo [/b false]",
                 [](Settings& s) { s.remove_private_data = false; }},
        QuirkRow{"UnicodeLetterExtendsKey", "/Thumbnails\xc3\xa9 [/b false]", kNoChange}),
    [](const testing::TestParamInfo<QuirkRow>& info) { return std::string(info.param.name); });

TEST(WritePreset, ResolutionsAreTruncatedAndFlateIsCodeOne) {
  Settings s = opt::standard();
  s.colour.above_ppi = 300.5;
  s.colour.target_ppi = 72.9;
  s.colour.compression = Compression::Flate;
  s.grey.quality = 34;
  const std::string text = opt::write_preset(s);
  for (const char* line : {"/ColorDownsampleAbove [/i 300]\r\n", "/ColorDownsampleRes [/i 72]\r\n",
                           "/ColorCompressionFormat [/i 1]\r\n", "/GrayCompressionQlty [/i 0]\r\n"})
    EXPECT_NE(text.find(line), std::string::npos) << line << " in\n" << text;
  EXPECT_EQ(read_text(text).colour.compression, Compression::Flate);
}

}  // namespace
