// The Print window's preview: what it shows for each kind of sizing, and its counts.

#include "app/print/printing/dialog.h"

#include <gtest/gtest.h>

#include "pdf_fixture.h"
#include "print_files.h"

namespace {

namespace qt = quorsel_core::testing;
using tirven::print::PrintDialog;
using tirven::print::Pages;
using tirven::print::Sizing;

TEST(PrintPreview, PagesForPlainSizingsSheetsForLayouts) {
  const auto doc = qt::open_or_throw(qt::text_pages(tirven::print::testing::six_texts()));
  auto d = PrintDialog::defaults(doc, 0, {});

  auto p = tirven::print::make_preview(doc, d, "k");
  EXPECT_EQ(p.key, "k");
  EXPECT_EQ(p.count, 6u);
  EXPECT_FALSE(p.sheets);
  // 612 x 792 at 260 / 792.
  EXPECT_EQ(p.height, 260u);
  EXPECT_NEAR(p.width, 201, 1);
  EXPECT_EQ(p.rgba.size(), std::size_t{p.width} * p.height * 4);

  // Narrowed from six pages to three while the fifth was shown: the third is shown.
  d.pages = Pages::Range;
  d.range = "1-3";
  d.preview_index = 4;
  p = tirven::print::make_preview(doc, d, "k");
  EXPECT_EQ(p.count, 3u);
  const auto third = p.rgba;
  d.preview_index = 2;
  EXPECT_EQ(tirven::print::make_preview(doc, d, "k").rgba, third);
  d.preview_index = 0;
  EXPECT_NE(tirven::print::make_preview(doc, d, "k").rgba, third);

  // An empty range shows nothing.
  d.range = "";
  p = tirven::print::make_preview(doc, d, "k");
  EXPECT_EQ(p.count, 0u);
  EXPECT_TRUE(p.rgba.empty());

  d = PrintDialog::defaults(doc, 0, {});
  d.sizing = Sizing::Booklet;
  p = tirven::print::make_preview(doc, d, "k");
  EXPECT_TRUE(p.sheets);
  EXPECT_EQ(p.count, 4u);
  EXPECT_GT(p.width, p.height);

  d.sizing = Sizing::Multiple;
  d.per_sheet = 4;
  EXPECT_EQ(tirven::print::make_preview(doc, d, "k").count, 2u);
}

}  // namespace
