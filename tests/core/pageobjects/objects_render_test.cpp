// Object edits checked in written files by independent tools: mutool renders compared with the
// input (or with the page after a delete), pdftotext and mutool trace read the result, and every
// output passes qpdf --check.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <string>
#include <vector>

#include "contentedit/content_page.h"
#include "contentedit/render_check.h"
#include "core/contentedit/textedit.h"
#include "core/pageobjects/pageobjects.h"
#include "pdf_fixture.h"

namespace quorsel_core::pageobjects {
namespace {

using obj::Dict;
using obj::Object;
using testing::Bytes;
using testing::Image;
using ObjectsStep = std::function<std::expected<void, Error>(edit::Edit&, const Objects&)>;

// The file after one object edit of page 0 scanned inside that edit (qpdf --check passes).
Bytes object_edit(const Bytes& in, const ObjectsStep& f) {
  return testing::edited(in, [&](edit::Edit& e) -> std::expected<void, Error> {
    auto o = scan(e.document(), 0);
    if (!o) return std::unexpected(o.error());
    return f(e, *o);
  });
}

Objects view_of(const Bytes& pdf) {
  auto doc = document::Document::from_bytes(pdf);
  EXPECT_TRUE(doc);
  if (!doc) return {};
  auto o = scan(*doc, 0);
  EXPECT_TRUE(o) << (o ? "" : o.error().debug());
  return o ? std::move(*o) : Objects{};
}

// An object's box grown as the pixel checks allow: 2 pt, plus a quarter of the size for text.
Box grown_box(const Objects& o, const PageObject& obj) {
  double extra = 2;
  if (obj.block && *obj.block < o.content.blocks.size()) extra += o.content.blocks[*obj.block].size / 4;
  return obj.bbox.grown(extra);
}

// Up to `each` objects of every kind, in page order.
std::vector<std::size_t> sample(const Objects& o, std::size_t each) {
  std::map<Kind, std::size_t> taken;
  std::vector<std::size_t> out;
  for (std::size_t i = 0; i < o.objects.size(); ++i) {
    const PageObject& obj = o.objects[i];
    // Boxes past the page or empty say nothing about pixels.
    if (obj.bbox.width() <= 0 || obj.bbox.height() <= 0) continue;
    if (taken[obj.kind]++ < each) out.push_back(i);
  }
  return out;
}

double page_height(const Objects& o) { return o.media_box.y1 - o.media_box.y0; }

// Moving every object by (10, 0) and, rescanned, back renders like the input; moving one of a
// sample (up to 20 of each kind) changes pixels only within its old and new boxes; a delete
// changes pixels only in the deleted object's box.
void check_moves_and_deletes(const Bytes& in, const std::string& what) {
  const Objects o = view_of(in);
  const std::vector<std::size_t> picked = sample(o, 20);
  ASSERT_FALSE(picked.empty()) << what;
  const auto before = testing::render(in, 72);
  ASSERT_FALSE(before.empty()) << what;
  const double h = page_height(o), x0 = o.media_box.x0, y0 = o.media_box.y0;

  // Everything on the page moves and, rescanned, everything moves back: objects need not be
  // found again one by one (moved text may group into blocks differently).
  const auto all = [](const Objects& ob) {
    std::vector<std::size_t> out(ob.objects.size());
    for (std::size_t i = 0; i < out.size(); ++i) out[i] = i;
    return out;
  };
  const Bytes moved = object_edit(in, [&](edit::Edit& e, const Objects& ob) {
    return transform(e, ob, all(ob), Matrix::translate(10, 0));
  });
  ASSERT_FALSE(moved.empty()) << what;
  const Bytes restored = object_edit(moved, [&](edit::Edit& e, const Objects& ob) {
    return transform(e, ob, all(ob), Matrix::translate(-10, 0));
  });
  ASSERT_FALSE(restored.empty()) << what;
  const auto after = testing::render(restored, 72);
  ASSERT_EQ(after.size(), before.size()) << what;
  testing::expect_renders_like(before[0], after[0], what + ": moved and back");

  // One object at a time: pixels change only inside its old box united with its new one.
  std::map<Kind, int> tried;
  for (std::size_t i : picked) {
    if (tried[o.objects[i].kind]++ >= 2) continue;
    const std::size_t one[] = {i};
    const Box old_box = grown_box(o, o.objects[i]);
    const Box region = old_box.united(Box{old_box.x0 + 10, old_box.y0, old_box.x1 + 10, old_box.y1});
    const Bytes step = object_edit(in, [&](edit::Edit& e, const Objects& ob) {
      return transform(e, ob, one, Matrix::translate(10, 0));
    });
    const auto r = testing::render(step, 72);
    ASSERT_FALSE(r.empty());
    EXPECT_EQ(testing::changed_outside(before[0], r[0], region, x0, y0, h), 0)
        << what << ": moving object " << i << " of kind " << static_cast<int>(o.objects[i].kind);
    const Bytes gone = object_edit(in, [&](edit::Edit& e, const Objects& ob) { return delete_objects(e, ob, one); });
    const auto d = testing::render(gone, 72);
    ASSERT_FALSE(d.empty());
    EXPECT_EQ(testing::changed_outside(before[0], d[0], old_box, x0, y0, h), 0)
        << what << ": deleting object " << i << " of kind " << static_cast<int>(o.objects[i].kind);
  }
}

class ProducerObjects : public ::testing::TestWithParam<testing::Producer> {};

TEST_P(ProducerObjects, MoveAndBackRendersLikeTheInput) {
  if (!testing::have({"mutool", "qpdf"})) GTEST_SKIP();
  for (const char* tool : GetParam().tools)
    if (!testing::have_program(tool)) GTEST_SKIP() << tool;
  testing::TempFile tmp("out.pdf");
  const auto in = testing::produce(GetParam(), tmp);
  if (!in) GTEST_SKIP() << "no input for " << GetParam().name;
  // The first page alone keeps the renders small.
  auto doc = document::Document::from_bytes(*in);
  ASSERT_TRUE(doc);
  check_moves_and_deletes(*in, GetParam().name);
}

INSTANTIATE_TEST_SUITE_P(Producers, ProducerObjects, ::testing::ValuesIn(testing::producers()),
                         [](const auto& info) { return std::string(info.param.name); });

// A page holding every kind: text in a WinAnsi font, a stroked and a filled path, an image, a
// form, an inline image and a clipped shading, some under a turned CTM.
testing::ContentPage every_kind() {
  testing::ContentPage p;
  p.media = {0, 0, 400, 300};
  p.fonts["F1"] = testing::standard_font("Helvetica");
  p.extra[100] = testing::tiny_image();
  p.extra[101] = testing::form("0 0 1 rg 0 0 40 30 re f BT /F1 10 Tf 2 10 Td (Form) Tj ET", {{"F1", testing::standard_font("Helvetica")}},
                               {0, 0, 40, 30});
  p.xobjects["Im1"] = Object(obj::ObjRef{100, 0});
  p.xobjects["Fm1"] = Object(obj::ObjRef{101, 0});
  Dict shading = Dict()
                     .with("ShadingType", Object(2))
                     .with("ColorSpace", Object::name("DeviceRGB"))
                     .with("Coords", Object(obj::Array{Object(300), Object(0), Object(380), Object(0)}))
                     .with("Function", Object(Dict()
                                                  .with("FunctionType", Object(2))
                                                  .with("Domain", Object(obj::Array{Object(0), Object(1)}))
                                                  .with("C0", Object(obj::Array{Object(1), Object(1), Object(0)}))
                                                  .with("C1", Object(obj::Array{Object(0), Object(0.5), Object(0)}))
                                                  .with("N", Object(1))));
  p.extra[102] = Object(std::move(shading));
  p.streams = {
      "BT /F1 24 Tf 20 250 Td (Caf\xe9 cr\xe8me) Tj ET\n"
      "1 0 0 RG 3 w 20 180 80 40 re S\n"
      "0 0.6 0 rg q 0.866 0.5 -0.5 0.866 160 170 cm 0 0 50 30 re f Q\n"
      "q 60 0 0 40 250 190 cm /Im1 Do Q\n"
      "q 1 0 0 1 30 90 cm /Fm1 Do Q\n"
      "q 40 0 0 30 120 90 cm BI /W 2 /H 2 /BPC 8 /CS /G ID \x10\x80\xc0\xf0 EI Q\n"
      "q 300 60 80 60 re W n /Sh1 sh Q\n"};
  return p;
}

Bytes every_kind_pdf() {
  testing::PdfFixture f = every_kind().fixture();
  Dict page = *f.objects.at(obj::ObjRef{3, 0}).as_dict();
  Dict res = *page.get("Resources")->as_dict();
  res.set("Shading", Object(Dict().with("Sh1", Object(obj::ObjRef{102, 0}))));
  page.set("Resources", Object(std::move(res)));
  f.set(3, Object(std::move(page)));
  return f.bytes();
}

TEST(ObjectsRender, EveryKindMovesAndDeletesCleanly) {
  if (!testing::have({"mutool", "qpdf"})) GTEST_SKIP();
  const Bytes in = every_kind_pdf();
  const Objects o = view_of(in);
  std::map<Kind, int> kinds;
  for (const auto& obj : o.objects) ++kinds[obj.kind];
  EXPECT_EQ(kinds.size(), 6u) << "every kind on the page";
  check_moves_and_deletes(in, "every kind");
}

// A clip, a filled path, a second clip beside the path, then a shading, all at page level:
// the shading's edits leave the path alone.
TEST(ObjectsRender, ShadingEditsLeaveEarlierDrawing) {
  if (!testing::have({"mutool", "qpdf"})) GTEST_SKIP();
  testing::PdfFixture f = every_kind().fixture();
  const std::string content = "0 0 400 300 re W n 0 0 1 rg 20 20 100 100 re f 200 20 150 150 re W n /Sh1 sh";
  f.set(10, Object(obj::Stream{Dict(), obj::Bytes(content.begin(), content.end())}));
  Dict page = *f.objects.at(obj::ObjRef{3, 0}).as_dict();
  Dict res = *page.get("Resources")->as_dict();
  res.set("Shading", Object(Dict().with("Sh1", Object(obj::ObjRef{102, 0}))));
  page.set("Resources", Object(std::move(res)));
  f.set(3, Object(std::move(page)));
  const Bytes in = f.bytes();
  const Objects o = view_of(in);
  ASSERT_EQ(o.objects.size(), 2u);
  ASSERT_EQ(o.objects[1].kind, Kind::Shading);
  const auto before = testing::render(in, 72);
  ASSERT_FALSE(before.empty());
  const Box path{20, 20, 120, 120};
  const auto same_path = [&](const Bytes& out, const char* what) {
    const auto r = testing::render(out, 72);
    ASSERT_FALSE(r.empty());
    long off = 0;
    for (int y = 0; y < r[0].h; ++y)
      for (int x = 0; x < r[0].w; ++x)
        if (path.grown(-1).contains(Point{x + 0.5, 300 - (y + 0.5)})) off += testing::differs(before[0], r[0], x, y, 8);
    EXPECT_EQ(off, 0) << what;
    EXPECT_GT(testing::ink(r[0], path.grown(-1), 300, true), 0) << what;
  };
  const std::size_t sh[] = {1};
  same_path(object_edit(in, [&](auto& e, auto& ob) { return delete_objects(e, ob, sh); }), "deleted");
  same_path(object_edit(in, [&](auto& e, auto& ob) { return transform(e, ob, sh, Matrix::translate(-150, 0)); }),
            "moved");
}

// Restacking text with a WinAnsi é, text in a two-byte font and an inline image: the text stays
// extractable and where the object overlaps nothing the page renders as before.
TEST(ObjectsRender, RestackingKeepsTextAndPixels) {
  if (!testing::have({"mutool", "qpdf", "pdftotext"})) GTEST_SKIP();
  testing::ContentPage p;
  p.media = {0, 0, 400, 300};
  p.fonts["F1"] = testing::standard_font("Helvetica");
  p.streams = {"0 0 1 rg 10 10 50 50 re f BT /F1 24 Tf 20 250 Td (Caf\xe9) Tj ET "
               "q 40 0 0 30 300 40 cm BI /W 2 /H 2 /BPC 8 /CS /G ID \x10\x80\xc0\xf0 EI Q 0 1 0 rg 200 200 20 20 re f"};
  p.streams[0] += " BT /F1 20 Tf 20 150 Td (Placeholder) Tj ET";
  // The two-byte text comes from the editor's own embedded-font path.
  const Bytes plain = p.fixture().bytes();
  const Bytes base = testing::scanned_edit(plain, 0, [](edit::Edit& e, const contentedit::PageContent& c) {
    contentedit::ParagraphStyle style;
    style.size = 20;
    for (std::size_t b = 0; b < c.blocks.size(); ++b)
      if (c.blocks[b].text.find("Placeholder") != std::string::npos)
        return contentedit::replace_text(e, c, b, "\u4E2D\u6587\u5B57\u4F53", style, 200.0);
    return std::expected<void, Error>(std::unexpected(Error::unsupported("no placeholder")));
  });
  ASSERT_FALSE(base.empty());
  ASSERT_NE(testing::tool_text(base, {"pdffonts"}).find("CID"), std::string::npos);
  const std::string text_before = testing::squeeze(testing::pdftotext(base));
  ASSERT_NE(text_before.find("Café"), std::string::npos);
  ASSERT_NE(text_before.find("中文字体"), std::string::npos) << text_before;
  const auto before = testing::render(base, 72);
  ASSERT_FALSE(before.empty());
  const Objects o = view_of(base);
  std::vector<std::size_t> targets;
  for (std::size_t i = 0; i < o.objects.size(); ++i)
    if (o.objects[i].kind == Kind::Text || o.objects[i].kind == Kind::InlineImage) targets.push_back(i);
  ASSERT_EQ(targets.size(), 3u);
  for (std::size_t i : targets) {
    for (ZMove z : {ZMove::ToFront, ZMove::ToBack}) {
      const std::size_t one[] = {i};
      const Bytes out = object_edit(base, [&](auto& e, auto& ob) { return arrange_z(e, ob, one, z); });
      ASSERT_FALSE(out.empty());
      const std::string text = testing::squeeze(testing::pdftotext(out));
      EXPECT_NE(text.find("Café"), std::string::npos) << i;
      EXPECT_NE(text.find("中文字体"), std::string::npos) << i;
      const auto r = testing::render(out, 72);
      ASSERT_FALSE(r.empty());
      testing::expect_renders_like(before[0], r[0], "restacked object " + std::to_string(i));
    }
  }
}

// Clipped by a rectangle and by an ellipse: outside the shape the page is as with the object
// deleted, inside as the input (a 1 pt band along the outline excepted).
TEST(ObjectsRender, ClipsCutEveryKind) {
  if (!testing::have({"mutool", "qpdf"})) GTEST_SKIP();
  const Bytes in = every_kind_pdf();
  const Objects o = view_of(in);
  const auto before = testing::render(in, 72);
  ASSERT_FALSE(before.empty());
  for (std::size_t i = 0; i < o.objects.size(); ++i) {
    const Box& b = o.objects[i].bbox;
    const Box cut{b.x0 + b.width() * 0.25, b.y0 + b.height() * 0.2, b.x1 - b.width() * 0.2, b.y1 - b.height() * 0.3};
    const std::size_t one[] = {i};
    const Bytes gone = object_edit(in, [&](auto& e, auto& ob) { return delete_objects(e, ob, one); });
    const auto g = testing::render(gone, 72);
    ASSERT_FALSE(g.empty());
    for (auto type : {ClipShape::Type::Rect, ClipShape::Type::Ellipse}) {
      const ClipShape shape{type, cut};
      const Bytes out = object_edit(in, [&](auto& e, auto& ob) { return clip(e, ob, i, shape); });
      ASSERT_FALSE(out.empty());
      const auto r = testing::render(out, 72);
      ASSERT_FALSE(r.empty());
      const double cx = (cut.x0 + cut.x1) / 2, cy = (cut.y0 + cut.y1) / 2;
      const double rx = cut.width() / 2, ry = cut.height() / 2;
      // Signed distance-ish: > 0 inside, in points.
      const auto depth = [&](Point q) {
        if (type == ClipShape::Type::Rect) return std::min({q.x - cut.x0, cut.x1 - q.x, q.y - cut.y0, cut.y1 - q.y});
        const double k = std::hypot((q.x - cx) / rx, (q.y - cy) / ry);
        return (1 - k) * std::min(rx, ry);
      };
      long off = 0;
      for (int y = 0; y < r[0].h; ++y)
        for (int x = 0; x < r[0].w; ++x) {
          const Point q{x + 0.5, 300 - (y + 0.5)};
          const double d = depth(q);
          if (std::abs(d) <= 1.5) continue;
          off += testing::differs(d > 0 ? before[0] : g[0], r[0], x, y, 32);
        }
      EXPECT_LE(off, static_cast<long>(0.005 * r[0].w * r[0].h))
          << "object " << i << " kind " << static_cast<int>(o.objects[i].kind) << (type == ClipShape::Type::Rect ? " rect" : " ellipse");
    }
  }
}

// Nested clipped levels: clearing the inner clip shows the object cut by the outer one only.
TEST(ObjectsRender, ClearClipKeepsTheOuterClip) {
  if (!testing::have({"mutool", "qpdf"})) GTEST_SKIP();
  testing::ContentPage p;
  p.media = {0, 0, 200, 200};
  p.streams = {"q 0 0 150 150 re W n q 0 0 60 60 re W n 0 0 1 rg 20 20 160 160 re f Q Q"};
  testing::ContentPage ref = p;
  ref.streams = {"q 0 0 150 150 re W n 0 0 1 rg 20 20 160 160 re f Q"};
  const Bytes out = object_edit(p.fixture().bytes(), [](auto& e, auto& ob) { return clear_clip(e, ob, 0); });
  ASSERT_FALSE(out.empty());
  const auto a = testing::render(out, 72), b = testing::render(ref.fixture().bytes(), 72);
  ASSERT_FALSE(a.empty());
  ASSERT_FALSE(b.empty());
  testing::expect_renders_like(b[0], a[0], "outer clip only");
  EXPECT_GT(testing::ink(a[0], Box{100, 100, 140, 140}, 200, true), 1000);
}

// The new clip is set before the glyphs are drawn.
TEST(ObjectsRender, TraceShowsTheClipBeforeTheGlyphs) {
  if (!testing::have({"mutool", "qpdf"})) GTEST_SKIP();
  testing::ContentPage p;
  p.fonts["F1"] = testing::standard_font("Helvetica");
  p.streams = {"BT /F1 24 Tf 72 700 Td (Clipped) Tj ET"};
  const Bytes out = object_edit(p.fixture().bytes(), [](auto& e, auto& ob) {
    return clip(e, ob, 0, ClipShape{ClipShape::Type::Ellipse, {70, 690, 150, 730}});
  });
  ASSERT_FALSE(out.empty());
  const std::string trace = testing::tool_text(out, {"mutool", "trace"});
  const auto clip_at = trace.find("<clip_path");
  const auto text_at = trace.find("<fill_text");
  ASSERT_NE(clip_at, std::string::npos) << trace;
  ASSERT_NE(text_at, std::string::npos) << trace;
  EXPECT_LT(clip_at, text_at);
}

// An axial red-to-blue gradient at 0° is red at its left edge and blue at its right; at opacity
// 0.5 over white it is about half as strong.
TEST(ObjectsRender, GradientEndsAndOpacity) {
  if (!testing::have({"mutool", "qpdf"})) GTEST_SKIP();
  testing::ContentPage p;
  p.media = {0, 0, 300, 200};
  for (double opacity : {1.0, 0.5}) {
    const Bytes out = testing::edited(p.fixture().bytes(), [&](edit::Edit& e) {
      return add_shading(e, 0, Point{50, 50}, Point{250, 150}, false, false, Rgb{1, 0, 0}, Rgb{0, 0, 1}, 0, opacity);
    });
    ASSERT_FALSE(out.empty());
    const auto r = testing::render(out, 72);
    ASSERT_FALSE(r.empty());
    const Image& img = r[0];
    const auto px = [&](double x, double y, int ch) { return img.at(static_cast<int>(x), static_cast<int>(200 - y), ch); };
    const double full = opacity == 1.0 ? 255 : 128;
    EXPECT_NEAR(px(52, 100, 0), 255, 6) << opacity;
    EXPECT_NEAR(px(52, 100, 1), 255 - full, 8) << opacity;
    EXPECT_NEAR(px(52, 100, 2), 255 - full, 8) << opacity;
    EXPECT_NEAR(px(247, 100, 2), 255, 6) << opacity;
    EXPECT_NEAR(px(247, 100, 0), 255 - full, 8) << opacity;
    // Nothing outside the area.
    EXPECT_EQ(testing::ink(img, Box{48, 48, 252, 152}, 200, false), 0) << opacity;
  }
}

}  // namespace
}  // namespace quorsel_core::pageobjects
