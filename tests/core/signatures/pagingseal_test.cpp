// Paging seals: where the strips go on pages of mixed size and rotation, the strips as
// written, finding and removing seals, and the strips rendered by MuPDF making the image.

#include "core/signatures/pagingseal.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "core/annot/annot.h"
#include "pdf_fixture.h"

namespace quorsel_core::pagingseal::seal_test {

using obj::Object;

// Pages: 612 x 792, 300 x 400, then 612 x 792 turned by /Rotate 90.
testing::PdfFixture mixed_pages() {
  testing::PdfFixture f = testing::page_document(3);
  f.objects.at(testing::page_obj(1)).as_dict()->set("MediaBox", Object::rect({0, 0, 300, 400}));
  f.objects.at(testing::page_obj(2)).as_dict()->set("Rotate", Object(std::int64_t{90}));
  return f;
}

void expect_rect(const obj::Rect& r, obj::Rect e) {
  EXPECT_NEAR(r.x0, e.x0, 1e-6);
  EXPECT_NEAR(r.y0, e.y0, 1e-6);
  EXPECT_NEAR(r.x1, e.x1, 1e-6);
  EXPECT_NEAR(r.y1, e.y1, 1e-6);
}

TEST(PagingSeal, PagesForChoices) {
  EXPECT_EQ(pages_for(5, "odd"), (std::vector<std::size_t>{0, 2, 4}));
  EXPECT_EQ(pages_for(5, "even"), (std::vector<std::size_t>{1, 3}));
  EXPECT_EQ(pages_for(5, "Odd"), (std::vector<std::size_t>{0, 1, 2, 3, 4}));
  EXPECT_EQ(pages_for(0, "all"), (std::vector<std::size_t>{}));
}

TEST(PagingSeal, StripsOnMixedAndRotatedPages) {
  const auto doc = testing::must_open(mixed_pages().bytes());
  SealOptions o;
  o.pages = {0, 1, 2};
  o.width = 90;  // 30 points a strip; a 90 x 60 pixel image makes it 60 high
  auto strips = layout(doc, 90, 60, o);
  ASSERT_TRUE(strips) << strips.error().message();
  ASSERT_EQ(strips->size(), 3u);
  expect_rect((*strips)[0].rect, {582, 366, 612, 426});
  expect_rect((*strips)[1].rect, {270, 170, 300, 230});
  // Turned a quarter clockwise, the displayed right edge is the page's top.
  expect_rect((*strips)[2].rect, {276, 762, 336, 792});
  EXPECT_EQ((*strips)[2].rotation, 90);
  for (std::size_t k = 0; k < 3; ++k) {
    EXPECT_EQ((*strips)[k].part, k);
    EXPECT_DOUBLE_EQ((*strips)[k].width, 30);
    EXPECT_DOUBLE_EQ((*strips)[k].height, 60);
  }

  // A seal taller than a page is cut to the page's height.
  o.width = 600;
  auto tall = layout(doc, 60, 100, o);  // 1000 points high
  ASSERT_TRUE(tall);
  EXPECT_DOUBLE_EQ((*tall)[0].height, 792);
  EXPECT_DOUBLE_EQ((*tall)[1].height, 400);
  expect_rect((*tall)[1].rect, {100, 0, 300, 400});

  // Position along the edge, clamped; the left edge hands out the slices backwards.
  o.width = 90;
  const auto first_rect = [&](double position, bool left) {
    SealOptions p = o;
    p.position = position;
    p.left_edge = left;
    auto s = layout(doc, 90, 60, p);
    EXPECT_TRUE(s);
    return s ? (*s)[0] : Strip{};
  };
  expect_rect(first_rect(0, false).rect, {582, 732, 612, 792});
  expect_rect(first_rect(1, false).rect, {582, 0, 612, 60});
  expect_rect(first_rect(2, false).rect, {582, 0, 612, 60});
  const Strip left = first_rect(0.5, true);
  expect_rect(left.rect, {0, 366, 30, 426});
  EXPECT_EQ(left.part, 2u);
}

TEST(PagingSeal, LayoutRefusals) {
  const auto doc = testing::must_open(testing::page_document(5).bytes());
  SealOptions o;
  o.pages = {0};
  auto one = layout(doc, 10, 10, o);
  ASSERT_FALSE(one);
  EXPECT_EQ(one.error().message(), "a paging seal needs at least two pages");
  o.pages = {0, 1};
  EXPECT_EQ(layout(doc, 0, 10, o).error().message(), "the seal image is empty");
  o.pages = {0, 9};
  EXPECT_EQ(layout(doc, 10, 10, o).error(), Error::no_such_page(9));

  auto opened = testing::open_for_edit(testing::page_document(2));
  ASSERT_TRUE(opened.edit);
  o.pages = {0, 1};
  EXPECT_EQ(apply(*opened.edit, std::vector<std::uint8_t>(15), 2, 2, o).error().message(),
            "the seal image data does not match its size");
  // A width and height whose product wraps: refused, not read past the buffer.
  EXPECT_EQ(apply(*opened.edit, std::vector<std::uint8_t>(16), 0x40000000u, 0x40000001u, o).error().message(),
            "the seal image data does not match its size");
}

std::vector<std::uint8_t> gradient(std::uint32_t w, std::uint32_t h, std::uint8_t alpha) {
  std::vector<std::uint8_t> px;
  for (std::uint32_t y = 0; y < h; ++y) {
    for (std::uint32_t x = 0; x < w; ++x) {
      px.push_back(static_cast<std::uint8_t>(40 + x * 3));
      px.push_back(static_cast<std::uint8_t>(30 + y * 4));
      px.push_back(static_cast<std::uint8_t>(200 - x - y));
      px.push_back(alpha);
    }
  }
  return px;
}

TEST(PagingSeal, StripsAreLockedStampsThatFindAndRemoveRoundTrip) {
  const auto doc = testing::must_open(mixed_pages().bytes());
  SealOptions o;
  o.pages = {0, 1, 2};
  o.author = "Sealer";
  std::string first, second;
  auto bytes = edit::apply(doc, [&](edit::Edit& e) -> std::expected<void, Error> {
    auto a = apply(e, gradient(3, 10, 255), 3, 10, o);  // 3 pixels for 3 strips: widened to 12
    if (!a) return std::unexpected(a.error());
    first = *a;
    SealOptions two = o;
    two.pages = {2, 0};
    auto b = apply(e, gradient(8, 8, 128), 8, 8, two);
    if (!b) return std::unexpected(b.error());
    second = *b;
    return {};
  });
  ASSERT_TRUE(bytes) << bytes.error().message();
  EXPECT_NE(first, second);
  EXPECT_EQ(testing::qpdf_check(*bytes), 0);
  const auto sealed = testing::must_open(*bytes);
  EXPECT_FALSE(sealed.was_repaired());
  const auto parts = find(sealed);
  ASSERT_EQ(parts.size(), 5u);
  std::size_t of_first = 0;
  for (const Part& p : parts) {
    if (p.id == first) {
      ++of_first;
      EXPECT_EQ(p.count, 3u);
      EXPECT_EQ(p.part, p.page + 1);
    } else {
      EXPECT_EQ(p.id, second);
      EXPECT_EQ(p.count, 2u);
    }
  }
  EXPECT_EQ(of_first, 3u);
  // The strip as written.
  const auto annots = annot::page_annotations(sealed, 0);
  ASSERT_EQ(annots.size(), 2u);
  const auto dict = sealed.resolve_dict(*annots[0].reference);
  ASSERT_TRUE(dict);
  EXPECT_EQ(dict->get_name("Name"), "PagingSeal");
  EXPECT_EQ(*dict->get("F")->as_int(), 644);
  EXPECT_EQ(*dict->get("NM")->as_string(), "pagingseal:" + first + ":1:3");
  EXPECT_EQ(*dict->get("Contents")->as_string(), "Paging seal, part 1 of 3");
  EXPECT_EQ(*dict->get("T")->as_string(), "Sealer");
  const auto ap = sealed.resolve_dict(*dict->get("AP")->as_dict()->get("N")->as_ref());
  ASSERT_TRUE(ap);
  const auto im = sealed.resolve_dict(*ap->get("Resources")->as_dict()->get("XObject")->as_dict()->get("Im0")->as_ref());
  ASSERT_TRUE(im);
  EXPECT_EQ(*im->get("Width")->as_int(), 4);  // a quarter of the widened 12
  EXPECT_EQ(im->get("SMask"), nullptr);       // opaque
  EXPECT_EQ(*im->get("Interpolate")->as_bool(), true);
  // The rotated page's strip turns its form by the page's rotation.
  const auto rotated = annot::page_annotations(sealed, 2);
  const auto rdict = sealed.resolve_dict(*rotated[0].reference);
  const auto rap = sealed.resolve_dict(*rdict->get("AP")->as_dict()->get("N")->as_ref());
  std::vector<double> matrix;
  for (const Object& v : *rap->get("Matrix")->as_array()) matrix.push_back(v.as_int() ? double(*v.as_int()) : *v.as_real());
  EXPECT_EQ(matrix, (std::vector<double>{0, 1, -1, 0, 0, 0}));
  // The half-transparent seal carries a soft mask.
  const auto half = sealed.resolve_dict(*annots[1].reference);
  const auto hap = sealed.resolve_dict(*half->get("AP")->as_dict()->get("N")->as_ref());
  const auto him = sealed.resolve_dict(*hap->get("Resources")->as_dict()->get("XObject")->as_dict()->get("Im0")->as_ref());
  EXPECT_NE(him->get("SMask"), nullptr);

  std::size_t removed = 0;
  auto after = edit::apply(sealed, [&](edit::Edit& e) -> std::expected<void, Error> {
    auto n = remove(e, first);
    if (!n) return std::unexpected(n.error());
    removed = *n;
    return {};
  });
  ASSERT_TRUE(after);
  EXPECT_EQ(removed, 3u);
  const auto left = find(testing::must_open(*after));
  ASSERT_EQ(left.size(), 2u);
  EXPECT_EQ(left[0].id, second);
  EXPECT_EQ(left[1].id, second);
}

TEST(PagingSeal, FindSkipsNamesThatAreNotStrips) {
  testing::PdfFixture f = testing::page_document(1);
  obj::Array annots;
  for (const char* nm : {"pagingseal:a:1:2", "pagingseal:a:1", "pagingseal:a:x:2", "pagingseal:a:+2:2",
                         "pagingseal:a:1:2:3", "pagingseal:"}) {
    annots.emplace_back(f.add(Object(obj::Dict::typed("Annot")
                                         .with("Subtype", Object::name("Stamp"))
                                         .with("Rect", Object::rect({0, 0, 10, 10}))
                                         .with("NM", Object::string(nm)))));
  }
  annots.emplace_back(f.add(Object(obj::Dict::typed("Annot")
                                       .with("Subtype", Object::name("Square"))
                                       .with("Rect", Object::rect({0, 0, 10, 10}))
                                       .with("NM", Object::string("pagingseal:b:1:2")))));
  f.objects.at(testing::page_obj(0)).as_dict()->set("Annots", std::move(annots));
  const auto parts = find(testing::must_open(f.bytes()));
  ASSERT_EQ(parts.size(), 2u);
  EXPECT_EQ(parts[0].part, 1u);
  EXPECT_EQ(parts[1].part, 2u);  // "+2" is a decimal
}

// MuPDF renders the strips; cut out and joined they give back the image.
TEST(PagingSeal, RenderedStripsJoinIntoTheImage) {
  if (!testing::have_program("mutool")) GTEST_SKIP() << "mutool is needed";
  constexpr std::uint32_t W = 60, H = 40;
  const auto image = gradient(W, H, 255);
  SealOptions o;
  o.pages = {0, 1, 2};
  o.width = 90;  // 90 x 60 points, 30 a strip, at 2 pixels a point
  const auto doc = testing::must_open(testing::page_document(3).bytes());
  auto bytes = edit::apply(doc, [&](edit::Edit& e) -> std::expected<void, Error> {
    auto id = apply(e, image, W, H, o);
    if (!id) return std::unexpected(id.error());
    return {};
  });
  ASSERT_TRUE(bytes);
  testing::TempFile file("seal.pdf");
  file.write(*bytes);
  const auto pattern = (file.folder() / "page%d.ppm").string();
  ASSERT_EQ(testing::run_program({"mutool", "draw", "-q", "-r", "144", "-o", pattern, file.path().string()}), 0);
  std::size_t total = 0, off = 0;
  for (int k = 0; k < 3; ++k) {
    const auto pnm = testing::read_pnm(testing::read_file(file.folder() / ("page" + std::to_string(k + 1) + ".ppm")));
    ASSERT_TRUE(pnm);
    ASSERT_EQ(pnm->channels, 3);
    // The strip covers x 582..612 and y 366..426 (from the top) in points.
    for (int y = 0; y < 120; ++y) {
      for (int x = 0; x < 60; ++x) {
        const std::uint8_t* got = pnm->at(1164 + x, 732 + y);
        const int u = k * 60 + x;  // column in the joined 180-pixel seal
        const std::size_t sx = static_cast<std::size_t>(u) * W / 180, sy = static_cast<std::size_t>(y) * H / 120;
        const std::uint8_t* want = &image[(sy * W + sx) * 4];
        ++total;
        for (int c = 0; c < 3; ++c) {
          if (std::abs(int(got[c]) - int(want[c])) > 32) {
            ++off;
            break;
          }
        }
      }
    }
  }
  EXPECT_LE(off * 100, total) << off << " of " << total << " pixels differ";
}

}  // namespace quorsel_core::pagingseal::seal_test
