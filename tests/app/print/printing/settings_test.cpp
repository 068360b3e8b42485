// Print settings: the defaults a document brings, the range parser, the page selection, the
// printer list and the lp arguments each setting becomes.

#include "app/print/printing/settings.h"

#include <gtest/gtest.h>

#include "object_shorthand.h"
#include "pdf_fixture.h"

namespace {

namespace qt = quorsel_core::testing;
namespace obj = quorsel_core::obj;
using tirven::print::PrintDialog;
using tirven::print::Pages;
using tirven::print::Sizing;
using V = std::vector<std::size_t>;

PrintDialog dialog_for(std::size_t pages) {
  PrintDialog d;
  d.page_count = pages;
  return d;
}

TEST(PrintRange, ParsesLeniently) {
  const struct {
    const char* text;
    V want;
  } cases[] = {
      {"", {}},          {"3", {2}},          {" 2 , 4-5 ", {1, 3, 4}}, {"5-3", {}},
      {"0", {}},         {"0-2", {0, 1}},     {"-", {0, 1, 2, 3, 4, 5, 6, 7, 8, 9}},
      {"8-", {7, 8, 9}}, {"-2", {0, 1}},      {"a-3", {0, 1, 2}},
      {"3-x", {2, 3, 4, 5, 6, 7, 8, 9}},      {"1-2-3", {0, 1, 2, 3, 4, 5, 6, 7, 8, 9}},
      {"+4", {3}},       {"11", {}},          {"2,2", {1, 1}},          {"3,1", {2, 0}},
      {"+", {}},         {"99999999999999999999999", {}}, {"9-99999999999999999999999", {8, 9}},
  };
  for (const auto& c : cases) EXPECT_EQ(tirven::print::parse_range(c.text, 10), c.want) << '"' << c.text << '"';
}

TEST(PrintRange, RunsAreAscendingFirstToLast) {
  EXPECT_EQ(tirven::print::page_runs({0, 1, 2, 4}), "1-3,5");
  EXPECT_EQ(tirven::print::page_runs({4}), "5");
  EXPECT_EQ(tirven::print::page_runs({0, 2, 3, 9}), "1,3-4,10");
  EXPECT_EQ(tirven::print::page_runs({}), "");
}

TEST(PrintSelection, ChoiceThenOddOrEvenThenReverse) {
  const struct {
    Pages pages;
    const char* range;
    std::uint32_t subset;
    bool reverse;
    std::size_t current;
    V want;
  } cases[] = {
      {Pages::All, "", 0, false, 0, {0, 1, 2, 3, 4, 5}},
      {Pages::All, "", 2, true, 0, {5, 3, 1}},
      {Pages::Range, "2-5", 1, false, 0, {2, 4}},
      {Pages::Range, "2-5", 2, true, 0, {3, 1}},
      // The test is on the page number, not the place in the list.
      {Pages::Range, "4,1,2", 1, false, 0, {0}},
      {Pages::Current, "", 2, false, 0, {}},
      {Pages::Current, "", 0, false, 3, {3}},
      {Pages::Range, "", 0, false, 0, {}},
  };
  for (const auto& c : cases) {
    PrintDialog d = dialog_for(6);
    d.pages = c.pages;
    d.range = c.range;
    d.subset = c.subset;
    d.reverse = c.reverse;
    d.current_page = c.current;
    EXPECT_EQ(d.selected_pages(), c.want) << c.range << " subset " << c.subset;
  }
}

TEST(PrintDefaults, FromViewerPreferencesAndFirstPage) {
  auto f = qt::page_document(3);
  qt::catalog_of(f).set("ViewerPreferences",
                        obj::Dict()
                            .with("NumCopies", 0)
                            .with("PrintScaling", qt::name("AppDefault"))
                            .with("Duplex", qt::name("Simplex"))
                            .with("PrintPageRange", obj::Array{1, 3, 5, 5}));
  const auto doc = qt::open_or_throw(f);
  const auto d = PrintDialog::defaults(doc, 2, {"Office", "Home"});
  EXPECT_EQ(d.copies, 1u);
  EXPECT_EQ(d.sizing, Sizing::Fit);
  EXPECT_EQ(d.two_sided, 0u);
  EXPECT_EQ(d.range, "1-3,5-5");
  EXPECT_EQ(d.pages, Pages::All);
  EXPECT_EQ(d.printer, "Office");
  EXPECT_EQ(d.page_count, 3u);
  EXPECT_EQ(d.current_page, 2u);
  EXPECT_EQ(d.paper, 0u);

  auto g = qt::page_document(2);
  qt::catalog_of(g).set("ViewerPreferences", obj::Dict()
                                                 .with("NumCopies", 3)
                                                 .with("PrintScaling", qt::name("None"))
                                                 .with("Duplex", qt::name("DuplexFlipShortEdge")));
  const auto e = PrintDialog::defaults(qt::open_or_throw(g), 0, {});
  EXPECT_EQ(e.copies, 3u);
  EXPECT_EQ(e.sizing, Sizing::ActualSize);
  EXPECT_EQ(e.two_sided, 2u);
  EXPECT_EQ(e.range, "1-2");
  EXPECT_TRUE(e.printer.empty());
}

TEST(PrintDefaults, LetterWithinFourPointsElseA4) {
  const struct {
    obj::Rect media;
    std::size_t paper;
  } cases[] = {
      {{0, 0, 612, 792}, 0}, {{0, 0, 792, 612}, 0}, {{0, 0, 610, 790}, 0}, {{0, 0, 616, 792}, 1},
      {{0, 0, 608.1, 795.9}, 0}, {{0, 0, 595, 842}, 1}, {{0, 0, 612, 0}, 1},
  };
  for (const auto& c : cases) {
    const auto doc = qt::open_or_throw(qt::page_document(1, c.media));
    EXPECT_EQ(PrintDialog::defaults(doc, 0, {}).paper, c.paper) << c.media.x1 << " x " << c.media.y1;
  }
}

TEST(PrintPrinters, DefaultFirstOthersInOrder) {
  using tirven::print::printers_from;
  const std::vector<std::string> want{"Office", "Home"};
  EXPECT_EQ(printers_from("Home\nOffice\n", "system default destination: Office\n"), want);
  EXPECT_EQ(printers_from("Home\n\n  Office  \n", "no system default destination\n"),
            (std::vector<std::string>{"Home", "Office"}));
  EXPECT_EQ(printers_from("A\nB\nC\n", "system default destination: C:extra"),
            (std::vector<std::string>{"C", "A", "B"}));
  EXPECT_EQ(printers_from("A\nB\n", "system default destination: Gone"), (std::vector<std::string>{"A", "B"}));
  EXPECT_TRUE(printers_from("", "system default destination: A").empty());
}

TEST(PrintLpArgs, EachSettingBecomesItsOptions) {
  using S = std::vector<std::string>;
  const auto base = [] {
    PrintDialog d = dialog_for(6);
    d.printer = "Office";
    return d;
  };
  const struct {
    const char* what;
    void (*set)(PrintDialog&);
    S want;
  } cases[] = {
      {"defaults", [](PrintDialog&) {}, {"-d", "Office", "-n", "1", "-o", "media=Letter", "-o", "fit-to-page", "-o", "print-color-mode=color"}},
      {"no printer", [](PrintDialog& d) { d.printer.clear(); }, {"-n", "1", "-o", "media=Letter", "-o", "fit-to-page", "-o", "print-color-mode=color"}},
      {"range as runs",
       [](PrintDialog& d) {
         d.pages = Pages::Range;
         d.range = "1 - 3, 5";
         d.subset = 1;
         d.reverse = true;
         d.copies = 2;
         d.sizing = Sizing::Shrink;
       },
       {"-d", "Office", "-n", "2", "-o", "media=Letter", "-o", "page-ranges=1-3,5", "-o", "page-set=odd", "-o",
        "outputorder=reverse", "-o", "collate=true", "-o", "print-scaling=auto-fit", "-o", "print-color-mode=color"}},
      {"reordered range: no page options",
       [](PrintDialog& d) {
         d.pages = Pages::Range;
         d.range = "5,2";
         d.reverse = true;
         d.subset = 2;
       },
       {"-d", "Office", "-n", "1", "-o", "media=Letter", "-o", "fit-to-page", "-o", "print-color-mode=color"}},
      {"repeated range: no page options",
       [](PrintDialog& d) {
         d.pages = Pages::Range;
         d.range = "2,2";
       },
       {"-d", "Office", "-n", "1", "-o", "media=Letter", "-o", "fit-to-page", "-o", "print-color-mode=color"}},
      {"current page, grayscale, portrait, long edge",
       [](PrintDialog& d) {
         d.pages = Pages::Current;
         d.current_page = 3;
         d.grayscale = true;
         d.orientation = 1;
         d.two_sided = 1;
         d.sizing = Sizing::ActualSize;
         d.collate = false;
         d.copies = 3;
         d.paper = 7;
       },
       {"-d", "Office", "-n", "3", "-o", "media=Tabloid", "-o", "page-ranges=4", "-o", "print-scaling=none", "-o",
        "orientation-requested=3", "-o", "sides=two-sided-long-edge", "-o", "print-color-mode=monochrome"}},
      {"custom scale is composed",
       [](PrintDialog& d) {
         d.sizing = Sizing::Custom;
         d.scale = 62.5f;
         d.pages = Pages::Range;
         d.range = "2-3";
         d.orientation = 2;
       },
       {"-d", "Office", "-n", "1", "-o", "media=Letter", "-o", "print-scaling=none", "-o", "orientation-requested=4", "-o", "print-color-mode=color"}},
      {"booklet ignores two-sided",
       [](PrintDialog& d) {
         d.sizing = Sizing::Booklet;
         d.two_sided = 1;
         d.subset = 1;
         d.paper = 1;
       },
       {"-d", "Office", "-n", "1", "-o", "media=A4", "-o", "print-scaling=none", "-o", "sides=two-sided-short-edge", "-o",
        "orientation-requested=4", "-o", "print-color-mode=color"}},
      {"portrait booklet as asked",
       [](PrintDialog& d) {
         d.sizing = Sizing::Booklet;
         d.orientation = 1;
       },
       {"-d", "Office", "-n", "1", "-o", "media=Letter", "-o", "print-scaling=none", "-o", "sides=two-sided-short-edge",
        "-o", "orientation-requested=3", "-o", "print-color-mode=color"}},
      {"4-up sheets are portrait",
       [](PrintDialog& d) {
         d.sizing = Sizing::Multiple;
         d.per_sheet = 4;
       },
       {"-d", "Office", "-n", "1", "-o", "media=Letter", "-o", "print-scaling=none", "-o", "print-color-mode=color"}},
      {"n-up keeps two-sided",
       [](PrintDialog& d) {
         d.sizing = Sizing::Multiple;
         d.two_sided = 2;
         d.copies = 2;
       },
       {"-d", "Office", "-n", "2", "-o", "media=Letter", "-o", "collate=true", "-o", "print-scaling=none", "-o",
        "orientation-requested=4", "-o", "sides=two-sided-short-edge", "-o", "print-color-mode=color"}},
  };
  for (const auto& c : cases) {
    PrintDialog d = base();
    c.set(d);
    EXPECT_EQ(d.lp_args(), c.want) << c.what;
  }
}

TEST(PrintPreviewKey, ChangesWithWhatTheSheetsShowOnly) {
  PrintDialog d = dialog_for(6);
  const auto key = tirven::print::preview_key(d, 1);
  EXPECT_EQ(key, "1|All|Fit||0|0|2|0|200|0.25|1|1|DocumentAndMarkups|0|100|0|0");
  const struct {
    const char* what;
    void (*set)(PrintDialog&);
    bool changes;
  } cases[] = {
      {"labels", [](PrintDialog& p) { p.labels = false; }, true},
      {"cut marks", [](PrintDialog& p) { p.cut_marks = false; }, true},
      {"overlap", [](PrintDialog& p) { p.overlap = 0.5f; }, true},
      {"tile scale", [](PrintDialog& p) { p.tile_scale = 150; }, true},
      {"range", [](PrintDialog& p) { p.range = "2"; }, true},
      {"markups", [](PrintDialog& p) { p.markups = tirven::print::Markups::Document; }, true},
      {"preview index", [](PrintDialog& p) { p.preview_index = 2; }, true},
      {"copies", [](PrintDialog& p) { p.copies = 4; }, false},
      {"collate", [](PrintDialog& p) { p.collate = false; }, false},
      {"two-sided", [](PrintDialog& p) { p.two_sided = 1; }, false},
      {"grayscale", [](PrintDialog& p) { p.grayscale = true; }, false},
      {"printer", [](PrintDialog& p) { p.printer = "Home"; }, false},
  };
  for (const auto& c : cases) {
    PrintDialog e = d;
    c.set(e);
    EXPECT_EQ(tirven::print::preview_key(e, 1) != key, c.changes) << c.what;
  }
  EXPECT_NE(tirven::print::preview_key(d, 2), key);
}

}  // namespace
