#include "core/gallery/gallery.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "core/document/document.h"
#include "core/forms/fields.h"
#include "core/text/metrics.h"
#include "pdf_fixture.h"

namespace quorsel_core::gallery {
namespace {

std::string two_decimals(double v) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.2f", v);
  return buf;
}

TEST(GalleryCanvas, GoldenLines) {
  const double helv = metrics::StdFont(metrics::StdFont::Helvetica).text_width("Total", 10);
  struct Case {
    const char* what;
    std::function<void(Canvas&)> draw;
    std::vector<std::string> lines;
  };
  const std::vector<Case> cases = {
      {"line", [](Canvas& c) { c.line({0, 0, 0}, 54, 76, 558, 76, 1); },
       {"0.000 0.000 0.000 RG", "1 w 54.00 716.00 m 558.00 716.00 l S"}},
      {"filled rectangle", [](Canvas& c) { c.rect(Rgb{0.94, 0.96, 0.98}, std::nullopt, 0, 0, 612, 10); },
       {"0.940 0.960 0.980 rg", "0.00 782.00 612.00 10.00 re f"}},
      {"bare rectangle", [](Canvas& c) { c.rect(std::nullopt, std::nullopt, 10, 20, 30, 40); }, {"10.00 732.00 30.00 40.00 re n"}},
      {"stroked rectangle", [](Canvas& c) { c.rect(std::nullopt, Stroke{grey(0.7), 0.5}, 1, 2, 3, 4); },
       {"0.700 0.700 0.700 RG", "0.5 w 1.00 786.00 3.00 4.00 re S"}},
      {"filled and stroked", [](Canvas& c) { c.rect(kWhite, Stroke{kAccent, 0.75}, 0, 0, 1, 1); },
       {"1.000 1.000 1.000 rg", "0.110 0.330 0.450 RG", "0.75 w 0.00 791.00 1.00 1.00 re B"}},
      {"left text in Times", [](Canvas& c) { c.text(Font::Times, "a(b)\\", kAccent, Align::Left, 54, 64, 26); },
       {"0.110 0.330 0.450 rg", "BT /F3 26 Tf 54.00 728.00 Td (a\\(b\\)\\\\) Tj ET"}},
      {"right text", [](Canvas& c) { c.text(Font::Helvetica, "Total", kWhite, Align::Right, 558, 100, 10); },
       {"1.000 1.000 1.000 rg", "BT /F1 10 Tf " + two_decimals(558 - helv) + " 692.00 Td (Total) Tj ET"}},
      {"centred text", [](Canvas& c) { c.text(Font::Helvetica, "Total", kWhite, Align::Centre, 558, 100, 10); },
       {"1.000 1.000 1.000 rg", "BT /F1 10 Tf " + two_decimals(558 - helv / 2) + " 692.00 Td (Total) Tj ET"}},
      {"labelled", [](Canvas& c) { c.labelled("Date", "Date", 54, 40, 150); },
       {"0.350 0.350 0.350 rg", "BT /F2 8 Tf 54.00 752.00 Td (DATE) Tj ET"}},
  };
  for (const Case& c : cases) {
    Canvas canvas(612, 792);
    c.draw(canvas);
    EXPECT_EQ(fixture::lines_of(canvas.content()), c.lines) << c.what;
  }
  Canvas canvas(612, 792);
  const Spec& s = canvas.labelled("Date", "Date", 54, 40, 150);
  EXPECT_EQ(s.name, "Date");
  EXPECT_EQ(s.tooltip, "Date");
  EXPECT_EQ(s.rect, (std::array<double, 4>{54, 730, 204, 748}));
  EXPECT_EQ(s.kind, formedit::NewKind::Text);
}

TEST(GalleryCatalogue, SearchAndLookUp) {
  struct Case {
    std::string category, query;
    std::vector<std::string> titles;
  };
  const std::vector<Case> cases = {
      {"", "  GRID \t", {"Graph Paper", "Dot Grid"}},
      {"Finance", "", {"Invoice", "Expense Report"}},
      {"Business", "grid", {}},
      {"", "todo", {}},
      {"", "tax total", {"Invoice"}},
      {"", "R\u00c9SUM\u00c9", {"R\u00e9sum\u00e9"}},
      {"Personal", "", {"Dot Grid", "To-Do List", "Monthly Calendar"}},
      {"personal", "", {}},
  };
  for (const Case& c : cases) {
    std::vector<std::string> titles;
    for (const Design* d : search(c.category, c.query)) titles.emplace_back(d->title);
    EXPECT_EQ(titles, c.titles) << c.category << "/" << c.query;
  }
  EXPECT_EQ(search("", "").size(), 13u);
  EXPECT_EQ(design("Invoice"), nullptr);
  ASSERT_NE(design("invoice"), nullptr);
  EXPECT_EQ(design("invoice")->title, "Invoice");
  const auto bad = build("nope", {});
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error(), Error::malformed("unknown template nope"));
}

std::size_t eof_marks(const std::vector<std::uint8_t>& bytes) {
  return fixture::count(fixture::text_of(bytes), "%%EOF");
}

struct Built {
  std::vector<std::uint8_t> bytes;
  std::optional<document::Document> doc;
  std::vector<forms::Field> fields;
};

Built built(std::string_view id, Paper paper, std::optional<std::pair<std::int32_t, std::uint32_t>> month = std::nullopt) {
  Built b;
  auto bytes = build(id, {paper, month});
  EXPECT_TRUE(bytes) << id << ": " << bytes.error().debug();
  if (!bytes) return b;
  b.bytes = std::move(*bytes);
  auto doc = document::Document::from_bytes(b.bytes);
  EXPECT_TRUE(doc) << id;
  if (!doc) return b;
  EXPECT_FALSE(doc->was_repaired()) << id;
  b.fields = forms::fields(*doc);
  b.doc = std::move(*doc);
  return b;
}

TEST(GalleryBuild, EveryDesignOnBothPapers) {
  struct Case {
    std::string id;
    std::size_t letter, a4;  // field counts
    std::string first, last;
  };
  const std::vector<Case> cases = {
      {"letter", 10, 10, "Company", "Title"},
      {"memo", 6, 6, "To", "Message"},
      {"fax", 15, 15, "To", "Comments"},
      {"meeting", 40, 40, "Meeting", "Done8"},
      {"invoice", 60, 60, "Company", "Notes"},
      {"expenses", 98, 106, "Name", "ApprovalDate"},
      {"resume", 23, 23, "FullName", "Skills"},
      {"certificate", 5, 5, "Recipient", "Signer"},
      {"ruled", 0, 0, "", ""},
      {"graph", 0, 0, "", ""},
      {"dots", 0, 0, "", ""},
      {"todo", 49, 53, "ListTitle", ""},
      {"calendar", 29, 29, "Day1", "Day29"},
  };
  const bool pdfinfo = fixture::have_program("pdfinfo");
  for (const Case& c : cases)
    for (const Paper paper : {Paper::Letter, Paper::A4}) {
      const std::string what = c.id + (paper == Paper::A4 ? " A4" : " Letter");
      Built b = built(c.id, paper, std::pair{2024, 2u});
      ASSERT_TRUE(b.doc) << what;
      EXPECT_EQ(fixture::qpdf_check(b.bytes), fixture::have_program("qpdf") ? 0 : -1) << what;
      auto [w, h] = paper_size(paper);
      if (design(c.id)->landscape) std::swap(w, h);
      if (pdfinfo) {
        fixture::TempFile file;
        file.write(b.bytes);
        const auto info = fixture::program_output({"pdfinfo", file.path().string()});
        ASSERT_TRUE(info) << what;
        char size[96];
        std::snprintf(size, sizeof size, "%g x %g pts", w, h);
        EXPECT_NE(info->find(size), std::string::npos) << what << "\n" << *info;
      }
      ASSERT_EQ(b.fields.size(), paper == Paper::A4 ? c.a4 : c.letter) << what;
      if (b.fields.empty()) {
        // The builder's file as it is: no incremental update.
        EXPECT_EQ(eof_marks(b.bytes), 1u) << what;
        continue;
      }
      EXPECT_GT(eof_marks(b.bytes), 1u) << what;
      EXPECT_EQ(b.fields.front().name, c.first) << what;
      if (!c.last.empty()) {
        EXPECT_EQ(b.fields.back().name, c.last) << what;
      }
      for (const forms::Field& f : b.fields) EXPECT_EQ(f.widgets.size(), 1u) << what << " " << f.name;
    }
}

const forms::Field* gallery_find(const Built& b, std::string_view name) {
  for (const forms::Field& f : b.fields)
    if (f.name == name) return &f;
  return nullptr;
}

TEST(GalleryBuild, RowsKindsAndValues) {
  const Built letter = built("expenses", Paper::Letter);
  EXPECT_TRUE(gallery_find(letter, "Amount23"));
  EXPECT_FALSE(gallery_find(letter, "Amount24"));
  const Built a4 = built("expenses", Paper::A4);
  EXPECT_TRUE(gallery_find(a4, "Amount25"));
  EXPECT_FALSE(gallery_find(a4, "Amount26"));
  const forms::Field* category = gallery_find(letter, "Category1");
  ASSERT_TRUE(category);
  EXPECT_EQ(category->kind, forms::FieldKind::Combo);
  ASSERT_EQ(category->options.size(), 6u);
  EXPECT_EQ(category->options[1], (std::pair<std::string, std::string>{"Travel", "Travel"}));
  ASSERT_TRUE(gallery_find(letter, "ApprovalSignature"));
  EXPECT_EQ(gallery_find(letter, "ApprovalSignature")->kind, forms::FieldKind::Signature);
  EXPECT_TRUE(gallery_find(letter, "Total")->flags & forms::kFlagReadOnly);

  const Built todo = built("todo", Paper::Letter);
  EXPECT_TRUE(gallery_find(todo, "Task24"));
  EXPECT_FALSE(gallery_find(todo, "Task25"));
  EXPECT_EQ(gallery_find(todo, "Done1")->kind, forms::FieldKind::Checkbox);
  EXPECT_EQ(gallery_find(todo, "ListTitle")->value, forms::FieldValue::of_text("To-Do"));
  const Built letter_design = built("letter", Paper::A4);
  EXPECT_EQ(gallery_find(letter_design, "Closing")->value, forms::FieldValue::of_text("Sincerely,"));
  EXPECT_TRUE(gallery_find(letter_design, "Body")->flags & forms::kFlagMultiline);
  EXPECT_EQ(gallery_find(letter_design, "Company")->tooltip, "Company or your name");

  const Built invoice = built("invoice", Paper::Letter);
  ASSERT_TRUE(invoice.doc);
  const forms::Field* amount = gallery_find(invoice, "Amount1");
  ASSERT_TRUE(amount && amount->scripts.calculate);
  EXPECT_NE(amount->scripts.calculate->find("PRD"), std::string::npos);
  if (fixture::have_program("pdftotext")) {
    fixture::TempFile file;
    file.write(invoice.bytes);
    const auto text = fixture::program_output({"pdftotext", file.path().string(), "-"});
    ASSERT_TRUE(text);
    EXPECT_NE(text->find("INVOICE"), std::string::npos);
  }
}

TEST(GalleryBuild, CalendarMonths) {
  struct Case {
    std::int32_t year;
    std::uint32_t month;
    std::size_t days, rows;
    std::string title;
  };
  const std::vector<Case> cases = {
      {2024, 2, 29, 5, "February 2024"},  // starts on Thursday
      {2100, 2, 28, 5, "February 2100"},
      {2022, 1, 31, 6, "January 2022"},   // starts on Saturday
      {2015, 2, 28, 4, "February 2015"},  // starts on Sunday
      {2026, 3, 31, 5, "March 2026"},
      {2026, 13, 31, 5, "December 2026"},
  };
  for (const Case& c : cases) {
    Canvas canvas(792, 612);
    ASSERT_TRUE(draw("calendar", canvas, c.year, c.month));
    EXPECT_EQ(canvas.fields().size(), c.days) << c.title;
    // Every cell is a stroked rectangle; only the header is filled alone.
    const std::string& text = canvas.content();
    EXPECT_EQ(fixture::count(text, " re S\n") + fixture::count(text, " re B\n"), 7 * c.rows) << c.title;
  }
  for (const std::int32_t year : {std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::max()}) {
    Canvas canvas(792, 612);
    draw("calendar", canvas, year, 2);
    EXPECT_GE(canvas.fields().size(), 28u);
    EXPECT_LE(canvas.fields().size(), 29u);
  }
  const Built feb = built("calendar", Paper::A4, std::pair{2100, 2u});
  ASSERT_TRUE(feb.doc);
  EXPECT_EQ(feb.fields.size(), 28u);
  const auto info = feb.doc->resolve_dict(*feb.doc->parser_info());
  ASSERT_TRUE(info && info->get("Title"));
  EXPECT_EQ(*info->get("Title"), obj::Object::string("February 2100"));
}

TEST(GalleryBuild, PaperDesigns) {
  Canvas graph(595.28, 841.89);
  draw("graph", graph, 2024, 1);
  // 36 columns and 54 rows: 37 vertical and 55 horizontal lines.
  EXPECT_EQ(fixture::count(graph.content(), " l S\n"), 37u + 55u);
  Canvas dots(612, 792);
  draw("dots", dots, 2024, 1);
  const auto lines = fixture::lines_of(dots.content());
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0], "0.600 0.600 0.600 rg");
  EXPECT_TRUE(dots.fields().empty());
  // floor((792 - 72)/s) + 1 rows of floor((612 - 72)/s) + 1 dots.
  EXPECT_EQ(fixture::count(lines[1], " f"), 51u * 39u);
  Canvas ruled(612, 792);
  draw("ruled", ruled, 2024, 1);
  EXPECT_EQ(fixture::count(ruled.content(), " l S\n"), 35u + 1u);
}

}  // namespace
}  // namespace quorsel_core::gallery
