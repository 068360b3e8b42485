// New files checked by independent readers: poppler's boxes, rotation and text page by page,
// image objects, and qpdf's size for the same pages.
#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "core/document/document.h"
#include "core/organize/extract.h"
#include "core/organize/merge.h"
#include "pdf_fixture.h"

namespace quorsel_core::organize {
namespace {

using document::Document;
using obj::Array;
using obj::Dict;
using obj::Object;
using obj::ObjRef;
using testing::PdfFixture;

bool have_poppler() { return fixture::have_program("pdfinfo") && fixture::have_program("pdftotext"); }

// Five pages under an intermediate node that gives MediaBox and Rotate 90; page 1 has its own
// CropBox, page 3 its own Rotate 180 and MediaBox.
PdfFixture boxed_document() {
  PdfFixture f;
  // Catalog and page tree first: add() takes the lowest unused number.
  f.set(1, Object(Dict::typed("Catalog").with("Pages", Object(ObjRef{2, 0}))));
  f.set(2, Object());
  const ObjRef font = f.add(Object(Dict::typed("Font")
                                       .with("Subtype", Object::name("Type1"))
                                       .with("BaseFont", Object::name("Helvetica"))
                                       .with("Encoding", Object::name("WinAnsiEncoding"))));
  const ObjRef node = f.add(Object());
  Array kids;
  for (int i = 0; i < 5; ++i) {
    const std::string text = "BT /F1 14 Tf 50 100 Td (Text of page " + std::to_string(i + 1) + ") Tj ET";
    const ObjRef content = f.add(Object(obj::Stream{Dict(), obj::Bytes(text.begin(), text.end())}));
    Dict page = Dict::typed("Page")
                    .with("Parent", Object(node))
                    .with("Contents", Object(content));
    if (i == 1) page.set("CropBox", Object::rect({20, 30, 380, 500}));
    if (i == 3) {
      page.set("Rotate", Object(std::int64_t{180}));
      page.set("MediaBox", Object::rect({0, 0, 300, 300}));
    }
    kids.emplace_back(f.add(Object(std::move(page))));
  }
  f.set(node, Object(Dict::typed("Pages")
                         .with("Parent", Object(ObjRef{2, 0}))
                         .with("Kids", Object(std::move(kids)))
                         .with("Count", Object(std::int64_t{5}))
                         .with("MediaBox", Object::rect({0, 0, 400, 600}))
                         .with("Rotate", Object(std::int64_t{90}))
                         .with("Resources", Object(Dict().with("Font", Object(Dict().with("F1", Object(font))))))));
  f.set(2, Object(Dict::typed("Pages")
                      .with("Kids", Object(Array{Object(node)}))
                      .with("Count", Object(std::int64_t{5}))));
  return f;
}

// Per page: pdfinfo's box and rotation lines (page number dropped) and pdftotext's text.
struct PageFacts {
  std::string boxes;
  std::string text;
  friend bool operator==(const PageFacts&, const PageFacts&) = default;
};

std::vector<PageFacts> facts(const obj::Bytes& bytes) {
  EXPECT_EQ(fixture::qpdf_check(bytes), 0);
  if (auto doc = Document::from_bytes(bytes)) EXPECT_FALSE(doc->was_repaired());
  else ADD_FAILURE() << doc.error().debug();
  fixture::TempFile file;
  file.write(bytes);
  const auto info = fixture::program_output({"pdfinfo", "-box", "-f", "1", "-l", "9999", file.path().string()});
  const auto text = fixture::program_output({"pdftotext", "-layout", file.path().string(), "-"});
  if (!info || !text) {
    ADD_FAILURE() << "poppler failed";
    return {};
  }
  std::map<int, std::string> boxes;
  std::istringstream lines(*info);
  for (std::string line; std::getline(lines, line);) {
    if (!line.starts_with("Page ")) continue;
    std::istringstream words(line.substr(5));
    int page = 0;
    words >> page;
    std::string rest;
    std::getline(words, rest);
    boxes[page] += rest + "\n";
  }
  std::vector<PageFacts> out;
  std::size_t start = 0;
  for (const auto& [page, b] : boxes) {
    const std::size_t ff = text->find('\f', start);
    out.push_back(PageFacts{b, text->substr(start, ff == std::string::npos ? std::string::npos : ff - start)});
    start = ff == std::string::npos ? text->size() : ff + 1;
  }
  return out;
}

TEST(ExtractRoundTrip, BoxesRotationAndTextSurvivePageByPage) {
  if (!have_poppler()) GTEST_SKIP() << "poppler tools missing";
  const PdfFixture f = boxed_document();
  const auto doc = fixture::open_document(f);
  ASSERT_TRUE(doc);
  const auto original = facts(f.bytes());
  ASSERT_EQ(original.size(), 5u);
  EXPECT_NE(original[1].boxes, original[0].boxes);  // the fixture really differs per page
  EXPECT_NE(original[3].boxes, original[0].boxes);
  EXPECT_NE(original[4].text.find("Text of page 5"), std::string::npos) << original[4].text;

  const std::size_t all[] = {0, 1, 2, 3, 4};
  const auto extracted = extract(*doc, all, ExtractOptions{true, true});
  ASSERT_TRUE(extracted);
  EXPECT_EQ(facts(*extracted), original);

  const auto copy = Document::from_bytes(*extracted);
  ASSERT_TRUE(copy);
  const std::vector<CombineInput> twice{{"first", *copy}, {"second", *copy}};
  const auto combined = combine(twice);
  ASSERT_TRUE(combined);
  auto doubled = original;
  doubled.insert(doubled.end(), original.begin(), original.end());
  EXPECT_EQ(facts(*combined), doubled);

  const auto parts = split_every(*Document::from_bytes(*combined), 3);
  ASSERT_TRUE(parts);
  ASSERT_EQ(parts->size(), 4u);
  std::vector<PageFacts> joined;
  for (const auto& part : *parts)
    for (auto& p : facts(part)) joined.push_back(std::move(p));
  EXPECT_EQ(joined, doubled);
}

TEST(ExtractRoundTrip, EncryptedInputCombinesIntoTheSameText) {
  if (!have_poppler() || !fixture::have_program("qpdf")) GTEST_SKIP() << "tools missing";
  const PdfFixture f = fixture::page_document(3);
  const auto encrypted = fixture::qpdf_transform(f.bytes(), {"--encrypt", "user", "owner", "256", "--"});
  ASSERT_FALSE(encrypted.empty());
  const auto doc = Document::from_bytes(encrypted, std::string("user"));
  ASSERT_TRUE(doc) << doc.error().debug();
  const std::vector<CombineInput> inputs{{"locked", *doc}, {"again", *doc}};
  const auto combined = combine(inputs);
  ASSERT_TRUE(combined);
  const auto original = facts(f.bytes());
  auto doubled = original;
  doubled.insert(doubled.end(), original.begin(), original.end());
  const auto got = facts(*combined);
  ASSERT_EQ(got.size(), 6u);
  for (std::size_t i = 0; i < 6; ++i) EXPECT_EQ(got[i].text, doubled[i].text) << i;
  EXPECT_NE(got[0].text.find("Page 1"), std::string::npos);
}

// Ten pages sharing one 50 KB image and one embedded font; `seed` makes the image differ.
PdfFixture shared_resources(unsigned seed) {
  PdfFixture f;
  f.set(1, Object(Dict::typed("Catalog").with("Pages", Object(ObjRef{2, 0}))));
  f.set(2, Object());
  std::mt19937 rng(seed);
  obj::Bytes pixels(128 * 128 * 3);
  for (auto& b : pixels) b = static_cast<std::uint8_t>(rng());
  const ObjRef image = f.add(Object(obj::Stream{Dict::typed("XObject")
                                                    .with("Subtype", Object::name("Image"))
                                                    .with("Width", Object(std::int64_t{128}))
                                                    .with("Height", Object(std::int64_t{128}))
                                                    .with("ColorSpace", Object::name("DeviceRGB"))
                                                    .with("BitsPerComponent", Object(std::int64_t{8})),
                                                pixels}));
  Dict font = Dict::typed("Font")
                  .with("Subtype", Object::name("TrueType"))
                  .with("BaseFont", Object::name("DejaVuSans-ExtraLight"))
                  .with("Encoding", Object::name("WinAnsiEncoding"));
  const auto ttf = fixture::read_file("/usr/share/fonts/truetype/dejavu/DejaVuSans-ExtraLight.ttf");
  if (!ttf.empty()) {
    // Compressed as in real files: qpdf would otherwise deflate it and the sizes would
    // compare compression rather than sharing.
    const ObjRef file = f.add(Object(
        obj::Stream::deflated(Dict().with("Length1", Object(static_cast<std::uint64_t>(ttf.size()))), ttf)));
    const ObjRef descriptor = f.add(Object(Dict::typed("FontDescriptor")
                                               .with("FontName", Object::name("DejaVuSans-ExtraLight"))
                                               .with("Flags", Object(std::int64_t{32}))
                                               .with("FontBBox", Object::rect({-1000, -400, 2000, 1200}))
                                               .with("ItalicAngle", Object(std::int64_t{0}))
                                               .with("Ascent", Object(std::int64_t{900}))
                                               .with("Descent", Object(std::int64_t{-250}))
                                               .with("CapHeight", Object(std::int64_t{700}))
                                               .with("StemV", Object(std::int64_t{50}))
                                               .with("FontFile2", Object(file))));
    font.set("FontDescriptor", Object(descriptor));
  }
  const ObjRef font_ref = f.add(Object(std::move(font)));
  const ObjRef resources =
      f.add(Object(Dict()
                       .with("Font", Object(Dict().with("F1", Object(font_ref))))
                       .with("XObject", Object(Dict().with("Im1", Object(image))))));
  Array kids;
  for (int i = 0; i < 10; ++i) {
    const std::string text = "q 100 0 0 100 50 500 cm /Im1 Do Q BT /F1 12 Tf 72 72 Td (Shared " +
                             std::to_string(i) + ") Tj ET";
    const ObjRef content = f.add(Object(obj::Stream{Dict(), obj::Bytes(text.begin(), text.end())}));
    kids.emplace_back(f.add(Object(Dict::typed("Page")
                                       .with("Parent", Object(ObjRef{2, 0}))
                                       .with("MediaBox", Object::rect({0, 0, 612, 792}))
                                       .with("Resources", Object(resources))
                                       .with("Contents", Object(content)))));
  }
  f.set(2, Object(Dict::typed("Pages").with("Kids", Object(std::move(kids))).with("Count", Object(std::int64_t{10}))));
  return f;
}

TEST(Combine, SharedResourcesAreCopiedOncePerInput) {
  if (!fixture::have_program("qpdf") || !fixture::have_program("pdfimages")) GTEST_SKIP() << "tools missing";
  const PdfFixture a = shared_resources(1), b = shared_resources(2);
  const auto da = fixture::open_document(a), db = fixture::open_document(b);
  ASSERT_TRUE(da && db);
  const std::vector<CombineInput> inputs{{"a", *da}, {"b", *db}};
  const auto combined = combine(inputs);
  ASSERT_TRUE(combined);
  EXPECT_EQ(fixture::qpdf_check(*combined), 0);

  fixture::TempFile fa("a.pdf"), fb("b.pdf"), ours("ours.pdf"), theirs("theirs.pdf");
  fa.write(a.bytes());
  fb.write(b.bytes());
  ours.write(*combined);
  ASSERT_EQ(fixture::run_program({"qpdf", "--empty", "--pages", fa.path().string(), fb.path().string(), "--",
                                  theirs.path().string()}),
            0);
  const auto reference = theirs.read().size();
  EXPECT_LE(static_cast<double>(combined->size()), 1.1 * static_cast<double>(reference))
      << combined->size() << " against qpdf's " << reference;
  const auto checked = merge::combine(inputs, merge::FieldPolicy::Link);
  ASSERT_TRUE(checked);
  EXPECT_EQ(fixture::qpdf_check(checked->first), 0);
  EXPECT_LE(static_cast<double>(checked->first.size()), 1.1 * static_cast<double>(reference))
      << checked->first.size() << " against qpdf's " << reference;

  const auto listed = fixture::program_output({"pdfimages", "-list", ours.path().string()});
  ASSERT_TRUE(listed);
  // Rows after the two header lines; the object number is the eleventh column.
  std::istringstream rows(*listed);
  std::string line;
  std::set<std::string> objects;
  std::size_t uses = 0;
  for (int header = 0; header < 2 && std::getline(rows, line); ++header) {
  }
  while (std::getline(rows, line)) {
    std::istringstream cols(line);
    std::vector<std::string> c;
    for (std::string w; cols >> w;) c.push_back(w);
    if (c.size() < 12) continue;
    ++uses;
    objects.insert(c[10]);
  }
  EXPECT_EQ(uses, 20u);
  EXPECT_EQ(objects.size(), 2u) << *listed;
}

}  // namespace
}  // namespace quorsel_core::organize
