#include "scan/model.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace scan_model_test {

namespace qs = quorsel_scan;

TEST(ScanPresets, ReadingRules) {
  const std::string full_settings =
      R"({"source":"Feeder","duplex":true,"color":"Gray","dpi":200,"paper":"A4"})";
  struct Row {
    const char* label;
    std::string json;
    bool ok;
  };
  const Row rows[] = {
      {"empty object", "[{}]", true},
      {"[] stays empty", "[]", true},
      {"all keys", R"([{"name":"Mine","settings":)" + full_settings + R"(,"prompt_more":false,"optimize":false,"ocr":true}])", true},
      {"missing paper", R"([{"settings":{"source":"Feeder","duplex":true,"color":"Gray","dpi":200}}])", false},
      {"lower-case gray", R"([{"settings":{"source":"Feeder","duplex":true,"color":"gray","dpi":200,"paper":"A4"}}])", false},
      {"dpi too large", R"([{"settings":{"source":"Feeder","duplex":true,"color":"Gray","dpi":4294967296,"paper":"A4"}}])", false},
      {"dpi largest", R"([{"settings":{"source":"Feeder","duplex":true,"color":"Gray","dpi":4294967295,"paper":"A4"}}])", true},
      {"dpi negative", R"([{"settings":{"source":"Feeder","duplex":true,"color":"Gray","dpi":-1,"paper":"A4"}}])", false},
      {"dpi fraction", R"([{"settings":{"source":"Feeder","duplex":true,"color":"Gray","dpi":300.5,"paper":"A4"}}])", false},
      {"extra keys ignored", R"([{"comment":"x","settings":{"comment":1,"source":"Flatbed","duplex":false,"color":"Color","dpi":300,"paper":"Letter"}}])", true},
      {"name twice", R"([{"name":"a","name":"b"}])", false},
      {"dpi twice", R"([{"settings":{"source":"Feeder","duplex":true,"color":"Gray","dpi":2,"dpi":2,"paper":"A4"}}])", false},
      {"ocr not a boolean", R"([{"ocr":"yes"}])", false},
      {"name not a string", R"([{"name":5}])", false},
      {"not an array", R"({})", false},
      {"text after the array", "[] x", false},
      {"white space after the array", "[]  \n", true},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.label);
    const auto got = qs::read_presets(row.json);
    EXPECT_EQ(got.has_value(), row.ok) << (got ? "" : got.error());
    // A file that fails counts as absent: the built-in presets.
    if (!row.ok) {
      EXPECT_EQ(qs::stored_presets(row.json), qs::default_presets());
    }
  }
  const auto empty = qs::read_presets("[{}]");
  ASSERT_TRUE(empty);
  ASSERT_EQ(empty->size(), 1u);
  const qs::Preset& p = empty->front();
  EXPECT_EQ(p.name, "Color document");
  EXPECT_EQ(p.settings, (qs::Settings{qs::Source::Flatbed, false, qs::ColorMode::Color, 300, qs::Paper::Letter}));
  EXPECT_TRUE(p.prompt_more);
  EXPECT_TRUE(p.optimize);
  EXPECT_FALSE(p.ocr);
  EXPECT_TRUE(qs::stored_presets(std::string("[]")).empty());
  EXPECT_EQ(qs::stored_presets(std::nullopt), qs::default_presets());
  const auto extra = qs::read_presets(rows[9].json);
  ASSERT_TRUE(extra);
  EXPECT_EQ(qs::write_presets(*extra).find("comment"), std::string::npos);
}

TEST(ScanPresets, BuiltInsRoundTripInOrder) {
  const auto builtins = qs::default_presets();
  ASSERT_EQ(builtins.size(), 5u);
  EXPECT_EQ(builtins[4].name, "Feeder, both sides");
  EXPECT_EQ(builtins[4].settings.source, qs::Source::Feeder);
  EXPECT_TRUE(builtins[4].settings.duplex);
  EXPECT_EQ(builtins[3].settings.dpi, 600u);
  EXPECT_FALSE(builtins[3].optimize);
  const std::string written = qs::write_presets(builtins);
  const auto back = qs::read_presets(written);
  ASSERT_TRUE(back) << back.error();
  EXPECT_EQ(*back, builtins);
  EXPECT_EQ(qs::write_presets(*back), written);
  // Two-space indentation, keys in their order.
  EXPECT_TRUE(written.starts_with("[\n  {\n    \"name\": \"Color document\",\n    \"settings\": {\n"
                                  "      \"source\": \"Flatbed\",\n      \"duplex\": false,\n      \"color\": \"Color\",\n"
                                  "      \"dpi\": 300,\n      \"paper\": \"Letter\"\n    },\n    \"prompt_more\": true,"))
      << written;
}

TEST(ScanDevices, ReadingRulesAndRoundTrip) {
  struct Row {
    const char* label;
    const char* json;
    bool ok;
  };
  const Row rows[] = {
      {"both kinds", R"([{"Escl":{"name":"Office","url":"http://10.0.0.5:80/eSCL"}},{"Sane":{"name":"Test","id":"test:0"}}])", true},
      {"url missing", R"([{"Escl":{"name":"Office"}}])", false},
      {"id missing", R"([{"Sane":{"name":"Test"}}])", false},
      {"extra key inside", R"([{"Sane":{"name":"T","id":"test:0","comment":"x"}}])", true},
      {"extra key beside the kind", R"([{"Sane":{"name":"T","id":"test:0"},"comment":"x"}])", false},
      {"unknown kind", R"([{"Twain":{"name":"T","id":"x"}}])", false},
      {"kind key in lower case", R"([{"sane":{"name":"T","id":"x"}}])", false},
      {"name twice", R"([{"Sane":{"name":"T","name":"U","id":"x"}}])", false},
      {"url not a string", R"([{"Escl":{"name":"T","url":1}}])", false},
      {"empty", "[]", true},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.label);
    const auto got = qs::read_devices(row.json);
    EXPECT_EQ(got.has_value(), row.ok) << (got ? "" : got.error());
    if (!row.ok) {
      EXPECT_TRUE(qs::stored_devices(std::string(row.json)).empty());
    }
  }
  const auto both = qs::read_devices(rows[0].json);
  ASSERT_TRUE(both);
  ASSERT_EQ(both->size(), 2u);
  EXPECT_EQ((*both)[0], qs::Device::escl("Office", "http://10.0.0.5:80/eSCL"));
  EXPECT_EQ((*both)[1], qs::Device::sane("Test", "test:0"));
  EXPECT_NE(qs::Device::escl("Test", "test:0"), qs::Device::sane("Test", "test:0"));
  EXPECT_EQ(qs::write_devices(*both),
            "[\n  {\n    \"Escl\": {\n      \"name\": \"Office\",\n      \"url\": \"http://10.0.0.5:80/eSCL\"\n    }\n  },\n"
            "  {\n    \"Sane\": {\n      \"name\": \"Test\",\n      \"id\": \"test:0\"\n    }\n  }\n]");
  const auto inside = qs::read_devices(rows[3].json);
  ASSERT_TRUE(inside);
  EXPECT_EQ(qs::write_devices(*inside).find("comment"), std::string::npos);
  EXPECT_TRUE(qs::stored_devices(std::nullopt).empty());
}

TEST(ScanErrors, Messages) {
  EXPECT_EQ(qs::Error::cancelled().display(), "scanning was cancelled");
  EXPECT_EQ(qs::Error::message("scanimage is not available").display(), "scanimage is not available");
  EXPECT_EQ(qs::Error::unreachable("refused").display(), "the scanner could not be reached: refused");
  EXPECT_EQ(qs::Error::reported("the scanner is busy").display(), "the scanner reported: the scanner is busy");
}

}  // namespace scan_model_test
