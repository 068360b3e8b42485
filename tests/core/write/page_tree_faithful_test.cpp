// Page trees other programs write that our own writer never makes: a page object listed twice
// and page dictionaries held directly in /Kids. Every reader shows what the tree lists, and an
// edit keeps it so, for a file read through repair too. Opening writes nothing: a direct page
// becomes an object of its own only in the update of an edit that needs it.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "core/annot/annot_edit.h"
#include "core/document/document.h"
#include "core/organize/page_ops.h"
#include "core/write/builder.h"
#include "core/write/edit.h"
#include "pdf_fixture.h"

namespace {

namespace builder = quorsel_core::builder;
namespace document = quorsel_core::document;
namespace edit = quorsel_core::edit;
namespace fixture = quorsel_core::testing;
namespace obj = quorsel_core::obj;
using obj::Array;
using obj::Dict;
using obj::Object;
using obj::ObjRef;
using quorsel_core::Error;
using Bytes = std::vector<std::uint8_t>;

// Pages "Alpha" (object 3) and "Beta" (object 5), listed Alpha, Beta, Alpha.
Bytes listed_twice() {
  fixture::PdfFixture f = fixture::text_pages({"Alpha", "Beta"});
  f.set(2, Object(Dict::typed("Pages")
                      .with("Kids", Object(Array{Object(ObjRef{3, 0}), Object(ObjRef{5, 0}), Object(ObjRef{3, 0})}))
                      .with("Count", 3)));
  return f.bytes();
}

// The same list in objects kept in object streams, with a cross-reference stream.
Bytes listed_twice_compressed() {
  builder::PdfBuilder b;
  const Dict font = Dict::typed("Font").with("Subtype", Object::name("Type1")).with("BaseFont", Object::name("Helvetica"));
  const ObjRef f1 = b.add(font);
  std::vector<ObjRef> pages;
  for (const char* word : {"Alpha", "Beta"}) {
    const std::string text = std::string("BT /F1 12 Tf 72 720 Td (") + word + ") Tj ET";
    pages.push_back(b.add_page(fixture::bytes_of(text), Dict().with("Font", Object(Dict().with("F1", Object(f1)))), 612, 792));
  }
  if (!b.set_page(pages[0], *b.get(pages[0])->as_dict())) return {};
  auto out = std::move(b).finish_compact(Dict(), std::nullopt);
  return out ? *out : Bytes{};
}

// The same file with its cross-reference offsets wrong, so that it is read by repair (and
// written whole on save).
Bytes listed_twice_damaged() {
  Bytes b = listed_twice();
  std::string text = fixture::text_of(b);
  const auto at = text.rfind("startxref\n");
  text = text.substr(0, at) + "startxref\n17\n%%EOF\n";
  return fixture::bytes_of(text);
}

// The two pages written as dictionaries inside /Kids of node 2 (objects 3 and 5 gone), or
// with the root node itself inside the catalog.
Bytes direct_pages(bool direct_root) {
  fixture::PdfFixture f = fixture::text_pages({"Alpha", "Beta"});
  Array kids;
  for (const std::uint32_t page : {3u, 5u}) {
    Dict d = *f.objects.at(ObjRef{page, 0}).as_dict();
    f.objects.erase(ObjRef{page, 0});
    if (direct_root) d.remove("Parent");
    kids.emplace_back(std::move(d));
  }
  Dict node = Dict::typed("Pages").with("Kids", Object(std::move(kids))).with("Count", 2);
  if (direct_root) {
    f.objects.erase(ObjRef{2, 0});
    fixture::catalog_of(f).set("Pages", Object(std::move(node)));
  } else {
    f.set(2, Object(std::move(node)));
  }
  return f.bytes();
}

// The file qpdf's own suite names xref-compressed-in-compressed.pdf: its cross-reference data
// is broken, so it is read through repair, and its tree lists one page object twice.
Bytes repaired_listed_twice() {
  return fixture::read_file(std::filesystem::path(TIRVEN_FIXTURES) / "pages" / "xref-compressed-in-compressed.pdf");
}

// A direct page in a file whose catalog carries a certification (DocMDP).
Bytes certified_direct_page() {
  return fixture::read_file(std::filesystem::path(TIRVEN_FIXTURES) / "pages" / "certified-direct-page.pdf");
}

int qpdf_pages(const Bytes& bytes) {
  fixture::TempFile file("pages.pdf");
  file.write(bytes);
  const auto out = fixture::program_output({"qpdf", "--warning-exit-0", "--show-npages", file.path().string()});
  return out ? std::stoi(*out) : -1;
}

// The words of each page as pdftotext reads them, one entry per page.
std::vector<std::string> pdftotext_pages(const Bytes& bytes) {
  fixture::TempFile file("text.pdf");
  file.write(bytes);
  const auto out = fixture::program_output({"pdftotext", "-q", file.path().string(), "-"});
  std::vector<std::string> pages;
  if (!out) return pages;
  std::string page;
  for (const char c : *out) {
    if (c == '\f') {
      pages.push_back(page);
      page.clear();
    } else if (c != '\n' && c != ' ') {
      page += c;
    }
  }
  return pages;
}

int mutool_pages(const Bytes& bytes) {
  fixture::TempFile file("info.pdf");
  file.write(bytes);
  const auto out = fixture::program_output({"mutool", "info", file.path().string()});
  if (!out) return -1;
  const auto at = out->find("Pages: ");
  return at == std::string::npos ? -1 : std::stoi(out->substr(at + 7));
}

int pdfinfo_pages(const Bytes& bytes) {
  fixture::TempFile file("pdfinfo.pdf");
  file.write(bytes);
  const auto out = fixture::program_output({"pdfinfo", file.path().string()});
  if (!out) return -1;
  const auto at = out->find("Pages:");
  return at == std::string::npos ? -1 : std::stoi(out->substr(at + 6));
}

struct TreeCase {
  const char* name;
  Bytes (*make)();
  // Per page, as shown. Empty for a file whose damaged content streams the readers read each
  // their own way: `pages` is what they all count, and `twice` two places that show one page.
  std::vector<std::string> words;
  // qpdf warns of a page listed twice (and poppler cannot read direct pages at all) in the
  // file as given; what we write must not add warnings of its own.
  bool listed_twice;
  std::size_t pages = 0;
  std::pair<std::size_t, std::size_t> twice{};
};

void PrintTo(const TreeCase& c, std::ostream* os) { *os << c.name; }

class FaithfulPageTree : public ::testing::TestWithParam<TreeCase> {};

TEST_P(FaithfulPageTree, ReadersAgreeBeforeAndAfterANote) {
  for (const char* tool : {"qpdf", "pdftotext", "mutool"}) {
    if (!fixture::have_program(tool)) GTEST_SKIP() << tool << " is needed";
  }
  const TreeCase& c = GetParam();
  const Bytes input = c.make();
  ASSERT_FALSE(input.empty());
  const bool by_words = !c.words.empty();
  const std::size_t count = by_words ? c.words.size() : c.pages;
  const int n = static_cast<int>(count);
  ASSERT_EQ(qpdf_pages(input), n) << "the peers read the fixture as meant";
  if (c.listed_twice && by_words) {
    ASSERT_EQ(pdftotext_pages(input), c.words);
  }
  const auto shows_twice = [&](const document::Document& d) {
    return d.page_ref(c.twice.first) && d.page_ref(c.twice.first) == d.page_ref(c.twice.second);
  };

  const document::Document doc = fixture::must_open(input);
  ASSERT_EQ(doc.page_count(), count);
  EXPECT_TRUE(*doc.data() == input) << "opening wrote nothing";
  if (!by_words) {
    EXPECT_TRUE(shows_twice(doc));
  }

  // A note on the last page.
  const auto out = edit::apply(doc, [&](edit::Edit& e) -> std::expected<void, Error> {
    Dict note = Dict()
                    .with("Subtype", Object::name("Text"))
                    .with("Rect", Object::rect({72, 72, 96, 96}))
                    .with("Contents", Object::string("note"));
    auto added = edit::add_annotation(e, doc.page_count() - 1, std::move(note));
    if (!added) return std::unexpected(added.error());
    return {};
  });
  ASSERT_TRUE(out) << out.error().message();
  EXPECT_EQ(fixture::qpdf_check(*out), c.listed_twice ? 3 : 0);
  EXPECT_EQ(qpdf_pages(*out), n);
  EXPECT_EQ(mutool_pages(*out), n);
  if (by_words) {
    EXPECT_EQ(pdftotext_pages(*out), c.words);
  } else {
    EXPECT_EQ(pdftotext_pages(*out).size(), count);
  }
  if (fixture::have_program("pdfinfo")) {
    EXPECT_EQ(pdfinfo_pages(*out), n);
  }
  const document::Document again = fixture::must_open(*out);
  EXPECT_EQ(again.page_count(), count);
  if (!by_words) {
    EXPECT_TRUE(shows_twice(again));
  }
  for (std::size_t i = 0; i < again.page_count(); ++i) EXPECT_TRUE(again.page_ref(i)) << "page " << i << " has a number";
}

INSTANTIATE_TEST_SUITE_P(
    Trees, FaithfulPageTree,
    ::testing::Values(TreeCase{"ListedTwice", &listed_twice, {"Alpha", "Beta", "Alpha"}, true},
                      TreeCase{"ListedTwiceCompressed", &listed_twice_compressed, {"Alpha", "Beta", "Alpha"}, true},
                      TreeCase{"ListedTwiceDamaged", &listed_twice_damaged, {"Alpha", "Beta", "Alpha"}, true},
                      TreeCase{"ListedTwiceRepairedQpdfFile", &repaired_listed_twice, {}, true, 30, {7, 27}},
                      TreeCase{"DirectPages", [] { return direct_pages(false); }, {"Alpha", "Beta"}, false},
                      TreeCase{"DirectRootAndPages", [] { return direct_pages(true); }, {"Alpha", "Beta"}, false}),
    [](const auto& info) { return std::string(info.param.name); });

// Alpha (object 3) under the root, then a node written directly in /Kids holding Beta and
// Gamma, also direct, which take their MediaBox from it.
Bytes nested_direct_pages() {
  fixture::PdfFixture f = fixture::text_pages({"Alpha", "Beta", "Gamma"});
  Array inner;
  for (const std::uint32_t page : {5u, 7u}) {
    Dict d = *f.objects.at(ObjRef{page, 0}).as_dict();
    f.objects.erase(ObjRef{page, 0});
    d.remove("Parent");
    d.remove("MediaBox");
    inner.emplace_back(std::move(d));
  }
  Dict node = Dict::typed("Pages")
                  .with("Kids", Object(std::move(inner)))
                  .with("Count", 2)
                  .with("MediaBox", Object::rect({0, 0, 640, 760}));
  f.set(2, Object(Dict::typed("Pages").with("Kids", Object(Array{Object(ObjRef{3, 0}), Object(std::move(node))})).with("Count", 3)));
  return f.bytes();
}

// A page operation over lifted pages sees every page, in order, with what each inherits.
TEST(FaithfulPageTree, PagesLiftedFromANestedTreeAreReordered) {
  const Bytes input = nested_direct_pages();
  const document::Document doc = fixture::must_open(input);
  ASSERT_EQ(doc.page_count(), 3u);
  const auto out = edit::apply(doc, [](edit::Edit& e) -> std::expected<void, Error> {
    if (e.page_count() != 3) return std::unexpected(Error::malformed("the edit lost pages"));
    const std::size_t all[] = {0, 1, 2};
    return quorsel_core::pagetools::reverse_pages(e, all);
  });
  ASSERT_TRUE(out) << out.error().message();
  const document::Document again = fixture::must_open(*out);
  ASSERT_EQ(again.page_count(), 3u);
  for (std::size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(*again.page_size(i), *doc.page_size(2 - i)) << "page " << i;
  }
  if (fixture::have_program("pdftotext")) {
    EXPECT_EQ(pdftotext_pages(*out), (std::vector<std::string>{"Gamma", "Beta", "Alpha"}));
  }
  if (fixture::have_program("qpdf")) {
    EXPECT_EQ(fixture::qpdf_check(*out), 0);
  }
}

std::string appended(const Bytes& before, const Bytes& after) {
  if (after.size() < before.size() || !std::equal(before.begin(), before.end(), after.begin())) return "(not appended)";
  return std::string(after.begin() + static_cast<std::ptrdiff_t>(before.size()), after.end());
}

struct QuietCase {
  const char* name;
  Bytes (*make)();
};

void PrintTo(const QuietCase& c, std::ostream* os) { *os << c.name; }

class OpeningWritesNothing : public ::testing::TestWithParam<QuietCase> {};

// The file as opened is its own bytes; an edit that touches no page leaves the tree alone;
// the edit of a page is the one that lifts it, in its own update, and that once.
TEST_P(OpeningWritesNothing, PagesAreLiftedOnlyByTheEditOfAPage) {
  const Bytes input = GetParam().make();
  ASSERT_FALSE(input.empty());
  const document::Document doc = fixture::must_open(input);
  EXPECT_TRUE(*doc.data() == input) << "opening wrote nothing";

  const auto titled = edit::apply(doc, [](edit::Edit& e) -> std::expected<void, Error> {
    const std::pair<std::string, std::optional<std::string>> title{"Title", "Quiet"};
    e.set_info(std::span(&title, 1));
    return {};
  });
  ASSERT_TRUE(titled) << titled.error().message();
  const std::string info_update = appended(input, *titled);
  EXPECT_NE(info_update.find("Quiet"), std::string::npos);
  EXPECT_EQ(info_update.find("/Kids"), std::string::npos) << info_update;
  EXPECT_EQ(info_update.find("/Page"), std::string::npos) << info_update;

  const auto noted = edit::apply(doc, [&](edit::Edit& e) -> std::expected<void, Error> {
    Dict note = Dict().with("Subtype", Object::name("Text")).with("Rect", Object::rect({10, 10, 30, 30}));
    auto added = edit::add_annotation(e, 0, std::move(note));
    if (!added) return std::unexpected(added.error());
    return {};
  });
  ASSERT_TRUE(noted) << noted.error().message();
  const std::string note_update = appended(input, *noted);
  EXPECT_NE(note_update.find("/Annots"), std::string::npos) << note_update;
  const document::Document again = fixture::must_open(*noted);
  ASSERT_EQ(again.page_count(), doc.page_count());
  ASSERT_TRUE(again.page_ref(0));
  const auto page = again.page_dict(0);
  ASSERT_TRUE(page);
  EXPECT_TRUE(page->get("Annots")) << "the note is on the page that was lifted";
  if (fixture::have_program("qpdf")) {
    EXPECT_EQ(qpdf_pages(*noted), static_cast<int>(doc.page_count()));
  }
}

INSTANTIATE_TEST_SUITE_P(Trees, OpeningWritesNothing,
                         ::testing::Values(QuietCase{"ListedTwice", &listed_twice},
                                           QuietCase{"DirectPages", [] { return direct_pages(false); }},
                                           QuietCase{"DirectRootAndPages", [] { return direct_pages(true); }},
                                           QuietCase{"CertifiedDirectPage", &certified_direct_page}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
