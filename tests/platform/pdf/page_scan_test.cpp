#include "platform/pdf/page_scan.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "core/document/document.h"
#include "pdf_fixture.h"
#include "platform/pdf/parser.h"

namespace {

namespace pdf = tirven::platform::pdf;
namespace fixture = quorsel_core::testing;
using quorsel_core::obj::Array;
using quorsel_core::obj::Dict;
using quorsel_core::obj::Object;
using quorsel_core::obj::ObjRef;

std::string text_of(std::span<const std::uint8_t> s) { return {s.begin(), s.end()}; }

std::vector<double> corners(const quorsel_core::obj::Rect& r) { return {r.x0, r.y0, r.x1, r.y1}; }

TEST(ScanPageObject, ReadsOnlyPlainPageDictionaries) {
  struct Case {
    const char* what;
    std::string object;  // from "num gen obj" on
    bool plain;
    const char* media = "";
    const char* crop = "";
    const char* rotate = "";
  };
  const Case cases[] = {
      {"spaced", "7 0 obj\n<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] >>\nendobj", true,
       "[0 0 612 792]"},
      {"packed", "7 0 obj<</Type/Page/Rotate 90/CropBox[1 2 3 4]/Contents 9 0 R>>endobj", true, "", "[1 2 3 4]",
       "90"},
      {"every kind of other value",
       "  7 0 obj % a comment >>\n<< /Annots [8 0 R 9 0 R] /T (a (b) \\) >> c) /H <4142 43> /N null /B true "
       "/D << /X [1 [2 (3)] /Y] >> % >> not the end\n/Type /Page /MediaBox [.5 -0.5 +100 200.] /Rotate -90 >>\n"
       "endobj",
       true, "[.5 -0.5 +100 200.]", "", "-90"},
      {"no boxes of its own", "7 0 obj << /Type /Page >> endobj", true},
      {"a number that is not the one asked", "8 0 obj << /Type /Page >> endobj", false},
      {"a node", "7 0 obj << /Type /Pages /Kids [3 0 R] >> endobj", false},
      {"untyped", "7 0 obj << /MediaBox [0 0 1 1] >> endobj", false},
      {"typed twice", "7 0 obj << /Type /Page /Type /Pages >> endobj", false},
      {"an escaped key", "7 0 obj << /Type /Page /Media#42ox [0 0 1 1] >> endobj", false},
      {"an escaped type", "7 0 obj << /Type /P#61ge >> endobj", false},
      {"a box by reference", "7 0 obj << /Type /Page /MediaBox 12 0 R >> endobj", false},
      {"a rotation by reference", "7 0 obj << /Type /Page /Rotate 12 0 R >> endobj", false},
      {"a reference in a box", "7 0 obj << /Type /Page /CropBox [0 0 12 0 R] >> endobj", false},
      {"a box twice", "7 0 obj << /Type /Page /MediaBox [0 0 1 1] /MediaBox [0 0 2 2] >> endobj", false},
      {"a stream", "7 0 obj << /Type /Page /Length 0 >>\nstream\n\nendstream\nendobj", false},
      {"no endobj", "7 0 obj << /Type /Page >> 8 0 obj", false},
      {"a number no reader agrees on", "7 0 obj << /Type /Page /MediaBox [0 0 1.2.3 4] >> endobj", false},
      {"a real as an object number", "7 0 obj << /Type /Page /Contents .10 0 R >> endobj", false},
      {"a real as an object number in an array", "7 0 obj << /Type /Page /Annots [1.5 0 R] >> endobj", false},
      {"an unknown keyword", "7 0 obj << /Type /Page /X foo >> endobj", false},
      {"braces", "7 0 obj << /Type /Page /X { 1 } >> endobj", false},
      {"an unended string", "7 0 obj << /Type /Page /T (abc >> endobj", false},
      {"a bad hex string", "7 0 obj << /Type /Page /T <4G> >> endobj", false},
      {"cut short", "7 0 obj << /Type /Page /MediaBox [0 0 1", false},
      {"nested past the bound", "7 0 obj << /Type /Page /X " + std::string(200, '[') + std::string(200, ']') +
                                    " >> endobj",
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::vector<std::uint8_t> bytes(c.object.begin(), c.object.end());
    const auto got = pdf::scan_page_object(bytes, 0, 7);
    ASSERT_EQ(got.has_value(), c.plain);
    if (!got) continue;
    EXPECT_EQ(text_of(got->media_box), c.media);
    EXPECT_EQ(text_of(got->crop_box), c.crop);
    EXPECT_EQ(text_of(got->rotate), c.rotate);
  }
  // Out of the bytes, or before the first object number.
  const std::vector<std::uint8_t> bytes{'7', ' ', '0'};
  EXPECT_FALSE(pdf::scan_page_object(bytes, 3, 7));
  EXPECT_FALSE(pdf::scan_page_object(bytes, 0, 0));
}

// Pages of every kind beside one another: what the page list reads from their text must be
// what it reads when it parses each whole.
TEST(ScanPageObject, APageListReadsTheSameAsFromWholeDictionaries) {
  fixture::PdfFixture f;
  const std::vector<std::string> bodies = {
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] >>",
      "<</Type/Page/Parent 2 0 R/Rotate 180/CropBox[10 10 300.5 400.25]>>",
      "<< /Type /Page /Parent 2 0 R /Media#42ox [0 0 100 200] >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox 40 0 R /Rotate 41 0 R >>",
      "<< /Type /Page /Parent 2 0 R /T (a (b) \\) >> c) % >> a comment\n /MediaBox [0 0 10 20] >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 1 1] /MediaBox [0 0 50 60] >>",
      "<< /Parent 2 0 R /MediaBox [0 0 70 80] >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [.5 -0.5 +595.28 841.89 99] /Rotate 90.0 >>",
      "<< /Type /Page /Parent 2 0 R /Rotate -90 /X << /Y [1 [2 3] <4142>] >> /MediaBox [0 0 33 44] >>",
      "<< /Type /Page /Parent 2 0 R /Length 0 /MediaBox [0 0 5 6] >>\nstream\n\nendstream",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Rotate 45 >>",
  };
  Array kids;
  for (std::size_t i = 0; i < bodies.size(); ++i) {
    const auto num = static_cast<std::uint32_t>(10 + i);
    f.set_raw(num, bodies[i]);
    kids.push_back(Object(ObjRef{num, 0}));
  }
  f.set(1, Object(Dict::typed("Catalog").with("Pages", Object(ObjRef{2, 0}))));
  f.set(2, Object(Dict::typed("Pages")
                      .with("Kids", Object(std::move(kids)))
                      .with("Count", Object(static_cast<std::int64_t>(bodies.size())))
                      .with("MediaBox", Object(Array{Object(0), Object(0), Object(500), Object(700)}))
                      .with("Rotate", Object(270))));
  f.set_raw(40, "[0 0 300 300]");
  f.set_raw(41, "90");
  const auto bytes = f.bytes();

  pdf::read_plain_pages(false);
  const auto whole = quorsel_core::document::Document::from_bytes(bytes);
  pdf::read_plain_pages(true);
  const auto plain = quorsel_core::document::Document::from_bytes(bytes);
  ASSERT_TRUE(whole && plain);
  ASSERT_EQ(whole->page_count(), bodies.size());
  ASSERT_EQ(plain->page_count(), bodies.size());
  for (std::size_t i = 0; i < bodies.size(); ++i) {
    SCOPED_TRACE(bodies[i]);
    const auto* a = whole->page(i);
    const auto* b = plain->page(i);
    ASSERT_TRUE(a && b);
    EXPECT_EQ(a->ref, b->ref);
    EXPECT_EQ(corners(a->media_box), corners(b->media_box));
    EXPECT_EQ(corners(a->crop_box), corners(b->crop_box));
    EXPECT_EQ(a->rotation, b->rotation);
    // The dictionary itself is read when the page is used.
    EXPECT_EQ(whole->page_entries(i, {"Type", "MediaBox"}), plain->page_entries(i, {"Type", "MediaBox"}));
  }
  // A few against the values written: own, inherited, and the nearest quarter turn.
  EXPECT_EQ(plain->page(0)->media_box.x1, 612);
  EXPECT_EQ(plain->page(0)->rotation, 270);
  EXPECT_EQ(plain->page(1)->media_box.x1, 500);
  EXPECT_EQ(plain->page(1)->rotation, 180);
  EXPECT_EQ(plain->page(4)->media_box.y1, 20);
  EXPECT_EQ(plain->page(8)->rotation, 270);
  EXPECT_EQ(plain->page(10)->rotation, 90);
}

}  // namespace
