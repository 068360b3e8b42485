// Print jobs: what the comments choice keeps, which jobs hold the selection themselves, the
// composed layouts, custom scale, the Print flag and encrypted documents.

#include "app/print/printing/job.h"

#include <gtest/gtest.h>

#include "core/annot/annot.h"
#include "object_shorthand.h"
#include "pdf_fixture.h"
#include "print_files.h"

namespace {

namespace qt = quorsel_core::testing;
namespace obj = quorsel_core::obj;
using quorsel_core::document::Document;
using tirven::print::Markups;
using tirven::print::PrintDialog;
using tirven::print::Pages;
using tirven::print::Sizing;
using tirven::print::testing::page_sizes;
using tirven::print::testing::page_texts;

PrintDialog settings(const Document& doc) { return PrintDialog::defaults(doc, 0, {}); }

// An annotation with an appearance that writes `text`, under the given flags.
obj::ObjRef drawn_annot(qt::PdfFixture& f, std::string_view subtype, std::string_view text, std::int64_t flags,
                        obj::ObjRef font) {
  const std::string content = "BT /F1 12 Tf 5 5 Td (" + std::string(text) + ") Tj ET";
  const auto ap = f.add(qt::stream(content, obj::Dict::typed("XObject")
                                                .with("Subtype", qt::name("Form"))
                                                .with("BBox", qt::reals({0, 0, 200, 30}))
                                                .with("Resources", obj::Dict().with("Font", obj::Dict().with("F1", font)))));
  return f.add(obj::Dict::typed("Annot")
                   .with("Subtype", qt::name(subtype))
                   .with("Rect", qt::reals({100, 300, 300, 330}))
                   .with("F", flags)
                   .with("AP", obj::Dict().with("N", ap)));
}

std::vector<std::string> subtypes_on(const Document& doc, std::size_t page) {
  std::vector<std::string> out;
  for (const auto& a : quorsel_core::annot::page_annotations(doc, page)) out.push_back(a.subtype);
  return out;
}

TEST(PrintJob, MarkupsChoiceKeepsItsKinds) {
  auto f = qt::page_document(1);
  const obj::ObjRef font{5, 0};
  const auto link = f.add(obj::Dict::typed("Annot").with("Subtype", qt::name("Link")).with("Rect", qt::reals({0, 0, 9, 9})));
  const auto widget = drawn_annot(f, "Widget", "W", 4, font);
  const auto stamp = drawn_annot(f, "Stamp", "S", 4, font);
  const auto square = drawn_annot(f, "Square", "Q", 4, font);
  // Written into /Annots itself: it cannot be removed and is printed.
  const obj::Object direct =
      obj::Dict::typed("Annot").with("Subtype", qt::name("Text")).with("Rect", qt::reals({0, 0, 9, 9}));
  f.objects.at(qt::page_obj(0)).as_dict()->set("Annots", obj::Array{link, widget, stamp, square, direct});
  const auto doc = qt::open_or_throw(f);

  using S = std::vector<std::string>;
  const struct {
    Markups m;
    S want;
  } cases[] = {
      {Markups::DocumentAndMarkups, {"Link", "Widget", "Stamp", "Square", "Text"}},
      {Markups::Document, {"Widget", "Text"}},
      {Markups::FormFieldsOnly, {"Widget", "Text"}},
      {Markups::DocumentAndStamps, {"Stamp", "Text"}},
  };
  for (const auto& c : cases) {
    auto d = settings(doc);
    d.markups = c.m;
    const auto job = tirven::print::job_bytes(doc, d);
    ASSERT_TRUE(job) << job.error().message();
    EXPECT_FALSE(job->selection_inside);
    EXPECT_EQ(subtypes_on(qt::must_open(job->bytes), 0), c.want) << static_cast<int>(c.m);
  }
  // The tab's document is untouched.
  EXPECT_EQ(subtypes_on(doc, 0), cases[0].want);
}

TEST(PrintJob, WhichJobsCarryTheSelection) {
  const auto doc = qt::open_or_throw(qt::text_pages(tirven::print::testing::six_texts()));
  const struct {
    Sizing sizing;
    Pages pages;
    const char* range;
    std::uint32_t subset;
    bool reverse;
    std::vector<std::string> want;  // the job's pages
  } cases[] = {
      // The print system picks the pages: the job is the whole document.
      {Sizing::Fit, Pages::Range, "1-3", 0, false, tirven::print::testing::six_texts()},
      {Sizing::Shrink, Pages::Range, "2-5", 1, true, tirven::print::testing::six_texts()},
      // Orders the page options cannot express travel in the job.
      {Sizing::Fit, Pages::Range, "5,2", 0, false, {"Page 5", "Page 2"}},
      {Sizing::ActualSize, Pages::Range, "2,2,6", 2, true, {"Page 6", "Page 2", "Page 2"}},
      {Sizing::Custom, Pages::Range, "2-5", 1, true, {"Page 5", "Page 3"}},
  };
  for (const auto& c : cases) {
    auto d = settings(doc);
    d.sizing = c.sizing;
    d.pages = c.pages;
    d.range = c.range;
    d.subset = c.subset;
    d.reverse = c.reverse;
    const auto job = tirven::print::job_bytes(doc, d);
    ASSERT_TRUE(job) << job.error().message();
    EXPECT_EQ(page_texts(job->bytes), c.want) << c.range;
    EXPECT_EQ(job->selection_inside, c.want.size() != 6) << c.range;
  }
}

TEST(PrintJob, ComposedLayoutsBuildSheets) {
  const auto doc = qt::open_or_throw(qt::text_pages(tirven::print::testing::six_texts()));
  auto d = settings(doc);

  d.sizing = Sizing::Booklet;
  auto job = tirven::print::job_bytes(doc, d);
  ASSERT_TRUE(job);
  auto sizes = page_sizes(job->bytes);
  ASSERT_EQ(sizes.size(), 4u);
  for (const auto& [w, h] : sizes) EXPECT_GT(w, h);
  EXPECT_EQ(qt::qpdf_check(job->bytes), 0);

  d.sizing = Sizing::Multiple;
  d.per_sheet = 4;
  job = tirven::print::job_bytes(doc, d);
  ASSERT_TRUE(job);
  EXPECT_EQ(page_sizes(job->bytes).size(), 2u);

  // Only the odd pages are laid out, the sheet of a paper index past the table is Tabloid.
  d.sizing = Sizing::Booklet;
  d.subset = 1;
  d.paper = 9;
  job = tirven::print::job_bytes(doc, d);
  ASSERT_TRUE(job);
  sizes = page_sizes(job->bytes);
  ASSERT_EQ(sizes.size(), 2u);
  EXPECT_NEAR(sizes[0].first, 1224, 0.5);
  const auto texts = page_texts(job->bytes);
  const std::string all = texts[0] + texts[1];
  EXPECT_NE(all.find("Page 5"), std::string::npos);
  EXPECT_EQ(all.find("Page 2"), std::string::npos);

  // Poster with reverse tiles the last selected page first.
  d = settings(doc);
  d.sizing = Sizing::Poster;
  d.pages = Pages::Range;
  d.range = "1-2";
  d.reverse = true;
  d.labels = true;
  job = tirven::print::job_bytes(doc, d);
  ASSERT_TRUE(job);
  const auto tiles = page_texts(job->bytes);
  ASSERT_GE(tiles.size(), 2u);
  EXPECT_NE(tiles.front().find("Page 2"), std::string::npos) << tiles.front();
}

TEST(PrintJob, CustomScaleCentresEachPageOnThePaper) {
  const auto doc = qt::open_or_throw(qt::text_pages(tirven::print::testing::six_texts()));
  const auto source = qt::text_pages(tirven::print::testing::six_texts()).bytes();
  const auto original = tirven::print::testing::word_width(source, "Page");
  ASSERT_TRUE(original);
  auto d = settings(doc);
  d.sizing = Sizing::Custom;
  d.scale = 50;
  d.paper = 1;
  const auto job = tirven::print::job_bytes(doc, d);
  ASSERT_TRUE(job);
  EXPECT_TRUE(job->selection_inside);
  const auto sizes = page_sizes(job->bytes);
  ASSERT_EQ(sizes.size(), 6u);
  EXPECT_NEAR(sizes[0].first, 595.28, 0.5);
  EXPECT_NEAR(sizes[0].second, 841.89, 0.5);
  const auto scaled = tirven::print::testing::word_width(job->bytes, "Page");
  ASSERT_TRUE(scaled);
  EXPECT_NEAR(*scaled, *original / 2, 0.5);
}

TEST(PrintJob, AnnotationsWithoutThePrintFlagStayOffComposedSheets) {
  auto f = qt::page_document(2);
  const obj::ObjRef font{7, 0};
  const auto shown = drawn_annot(f, "Square", "Shown", 4, font);
  const auto hidden = drawn_annot(f, "Square", "Unprinted", 0, font);
  f.objects.at(qt::page_obj(0)).as_dict()->set("Annots", obj::Array{shown, hidden});
  const auto doc = qt::open_or_throw(f);
  auto d = settings(doc);
  d.sizing = Sizing::Multiple;
  const auto job = tirven::print::job_bytes(doc, d);
  ASSERT_TRUE(job) << job.error().message();
  const auto texts = page_texts(job->bytes);
  ASSERT_EQ(texts.size(), 1u);
  EXPECT_NE(texts[0].find("Shown"), std::string::npos) << texts[0];
  EXPECT_EQ(texts[0].find("Unprinted"), std::string::npos) << texts[0];
}

TEST(PrintJob, EncryptedDocumentsReachThePrinterDecryptedAndFilesProtected) {
  const auto plain = qt::text_pages(tirven::print::testing::six_texts()).bytes();
  const auto locked = qt::qpdf_transform(plain, {"--encrypt", "u", "o", "256", "--print=low", "--"});
  ASSERT_FALSE(locked.empty());
  const auto doc = qt::open_document(locked, "u");
  ASSERT_TRUE(doc);
  const struct {
    Sizing sizing;
    Markups markups;
  } cases[] = {{Sizing::Fit, Markups::DocumentAndMarkups}, {Sizing::Fit, Markups::Document}, {Sizing::Booklet, Markups::DocumentAndMarkups}};
  for (const auto& c : cases) {
    auto d = settings(*doc);
    d.sizing = c.sizing;
    d.markups = c.markups;
    const auto job = tirven::print::job_bytes(*doc, d, tirven::print::JobFor::Printer);
    ASSERT_TRUE(job) << job.error().message();
    const auto opened = Document::from_bytes(job->bytes);
    ASSERT_TRUE(opened) << "needs a password";
    EXPECT_FALSE(opened->trailer().encrypt.has_value());
  }
  auto d = settings(*doc);
  d.sizing = Sizing::Booklet;
  const auto saved = tirven::print::job_bytes(*doc, d, tirven::print::JobFor::File);
  ASSERT_TRUE(saved);
  const auto without = Document::from_bytes(saved->bytes);
  ASSERT_FALSE(without);
  EXPECT_EQ(without.error().kind(), quorsel_core::Error::Kind::PasswordRequired);
  const auto with = Document::from_bytes(saved->bytes, std::string("u"));
  ASSERT_TRUE(with);
  EXPECT_EQ(with->page_count(), 4u);
  EXPECT_EQ(qt::qpdf_check(saved->bytes, "u"), 0);
  // The source's permission bits come along.
  qt::TempFile t("saved.pdf");
  t.write(saved->bytes);
  const auto shown = qt::program_output({"qpdf", "--password=u", "--show-encryption", t.path().string()});
  ASSERT_TRUE(shown);
  EXPECT_NE(shown->find("print low resolution: allowed"), std::string::npos) << *shown;
  EXPECT_NE(shown->find("print high resolution: not allowed"), std::string::npos) << *shown;
}

TEST(PrintJob, IncompleteNoteListsPages) {
  EXPECT_EQ(tirven::print::incomplete_note({}), "");
  EXPECT_EQ(tirven::print::incomplete_note({2, 5}), "Content of page(s) 2, 5 could not be read; they print incomplete.");
}

}  // namespace
