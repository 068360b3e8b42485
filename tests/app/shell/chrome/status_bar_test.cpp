#include "app/shell/chrome/status_bar.h"
#include "app/shell/chrome/tab_bar.h"
#include "app/shell/chrome/zoom_page_box.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

namespace {

using namespace tirven;
using prefs::Units;

struct SizeRow {
  double width, height;
  Units units;
  std::string_view text;
};

TEST(StatusBarTexts, PageSizesInEveryUnit) {
  const SizeRow rows[] = {
      {612, 792, Units::Inches, "8.50 \u00d7 11.00 in"},
      {595.28, 841.89, Units::Millimeters, "210.00 \u00d7 297.00 mm"},
      {612, 792, Units::Points, "612.00 \u00d7 792.00 pt"},
      {612, 792, Units::Centimeters, "21.59 \u00d7 27.94 cm"},
      {612, 792, Units::Picas, "51.00 \u00d7 66.00 pc"},
      // A page turned by a quarter arrives with its sides swapped.
      {792, 612, Units::Inches, "11.00 \u00d7 8.50 in"},
  };
  for (const auto& r : rows) EXPECT_EQ(chrome::page_size_text(r.width, r.height, r.units), r.text);
  EXPECT_EQ(chrome::coordinates_text(2, 72, 144, Units::Inches), "p3 x 1.00 y 2.00 in");
  EXPECT_EQ(chrome::coordinates_text(0, 10.5, 0, Units::Points), "p1 x 10.50 y 0.00 pt");
}

TEST(StatusBarTexts, DegreesMinutesAndSeconds) {
  const struct {
    double value;
    bool latitude;
    std::string_view text;
  } rows[] = {
      {-33.8568, true, "33\u00b051'24.5\"S"},
      {151.2153, false, "151\u00b012'55.1\"E"},
      {-0.5, false, "0\u00b030'00.0\"W"},
      {51.5, true, "51\u00b030'00.0\"N"},
      {0, true, "0\u00b000'00.0\"N"},
      // Seconds that round up carry into the minutes and degrees.
      {10.99999, true, "11\u00b000'00.0\"N"},
  };
  for (const auto& r : rows) EXPECT_EQ(chrome::dms(r.value, r.latitude), r.text) << r.value;
  EXPECT_EQ(chrome::geo_text(-33.8568, 151.2153),
            "\xee\xa2\x94 33\u00b051'24.5\"S 151\u00b012'55.1\"E  (-33.85680, 151.21530)");
}

TEST(TabBarTexts, LongTitlesAreCutAndChangedOnesMarked) {
  const std::string t28(28, 'a');
  const std::string t29(29, 'b');
  EXPECT_EQ(chrome::tab_label(t28, false), t28);
  EXPECT_EQ(chrome::tab_label(t29, false), std::string(27, 'b') + "\u2026");
  EXPECT_EQ(chrome::tab_label("report.pdf", true), "\u2022 report.pdf");
  // Characters, not bytes, are counted.
  std::string accented;
  for (int i = 0; i < 28; ++i) accented += "\u00e9";
  EXPECT_EQ(chrome::tab_label(accented, false), accented);
  std::string cut;
  for (int i = 0; i < 27; ++i) cut += "\u00e9";
  EXPECT_EQ(chrome::tab_label(accented + "\u00e9", false), cut + "\u2026");
}

TEST(ZoomBoxTexts, ZoomAndPresetsAndPageCount) {
  EXPECT_EQ(chrome::zoom_text(0.0833f), "8%");
  EXPECT_EQ(chrome::zoom_text(0.6667f), "67%");
  EXPECT_EQ(chrome::zoom_text(1.0f), "100%");
  EXPECT_EQ(chrome::zoom_text(64.0f), "6400%");
  EXPECT_EQ(chrome::preset_label(66.67), "66.67%");
  EXPECT_EQ(chrome::preset_label(6400), "6400%");
  EXPECT_EQ(chrome::preset_label(10), "10%");
  EXPECT_EQ(chrome::page_count_text("3", 2, 12, "/ "), "/ 12");
  EXPECT_EQ(chrome::page_count_text("3", 2, 12, "of "), "of 12");
  EXPECT_EQ(chrome::page_count_text("iii", 2, 12, "/ "), "(3 of 12)");
  EXPECT_EQ(chrome::page_count_text("", 0, 1, "/ "), "(1 of 1)");
}

}  // namespace
