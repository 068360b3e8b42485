// Page marks in written files, checked by independent tools: where the marks land on the
// rendered page (mutool at 72 dpi, so one pixel is one point), what text tools read back, and
// that taking the marks off gives the unmarked page again. Every written file passes qpdf.

#include <gtest/gtest.h>

#include <algorithm>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "core/document/document.h"
#include "core/marks/headers.h"
#include "core/marks/marks.h"
#include "core/marks/watermarks.h"
#include "core/text/metrics.h"
#include "core/text/unifont.h"
#include "core/write/edit.h"
#include "font_refusal.h"
#include "pdf_fixture.h"

extern char** environ;

namespace {

namespace document = quorsel_core::document;
namespace edit = quorsel_core::edit;
namespace fixture = quorsel_core::testing;
namespace metrics = quorsel_core::metrics;
namespace obj = quorsel_core::obj;
namespace pagemarks = quorsel_core::pagemarks;
namespace unifont = quorsel_core::unifont;
using obj::Array;
using obj::Dict;
using obj::Object;
using obj::ObjRef;
using quorsel_core::Error;
using Bytes = std::vector<std::uint8_t>;
using EditStep = std::function<std::expected<void, Error>(edit::Edit&)>;

// Standard output of a program (no shell); none when it did not run or failed.
std::optional<std::string> spawn_output(const std::vector<std::string>& argv) {
  const fixture::TempFile out("stdout.txt");
  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, out.path().c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  pid_t pid = 0;
  const int rc = ::posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) return std::nullopt;
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0)
    if (errno != EINTR) return std::nullopt;
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return std::nullopt;
  const Bytes bytes = fixture::read_file(out.path());
  return std::string(bytes.begin(), bytes.end());
}

bool have_tools() {
  return fixture::have_program("mutool") && fixture::have_program("qpdf") && fixture::have_program("pdftotext") &&
         fixture::have_program("pdffonts");
}

// The file after the steps, each its own edit applied as an update. The result passes
// `qpdf --check` and opens in MuPDF without repair; empty (and a failure) otherwise.
Bytes marked(Bytes bytes, const std::vector<EditStep>& steps) {
  for (const EditStep& step : steps) {
    auto doc = document::Document::from_bytes(bytes);
    if (!doc) {
      ADD_FAILURE() << "cannot open";
      return {};
    }
    auto next = edit::apply(*doc, step);
    if (!next) {
      ADD_FAILURE() << next.error().debug();
      return {};
    }
    bytes = std::move(*next);
  }
  EXPECT_EQ(fixture::qpdf_check(bytes), 0);
  auto reopened = document::Document::from_bytes(bytes);
  EXPECT_TRUE(reopened && !reopened->was_repaired());
  return bytes;
}

struct MarksGray {
  std::size_t width = 0, height = 0;
  std::vector<std::uint8_t> pixels;
  std::uint8_t at(std::size_t x, std::size_t y) const { return pixels[y * width + x]; }
};

std::optional<MarksGray> render_gray(const Bytes& pdf, int page = 1) {
  const fixture::TempFile file("page.pdf");
  file.write(pdf);
  const auto out = file.folder() / "page.pgm";
  if (fixture::run_program({"mutool", "draw", "-q", "-r", "72", "-c", "gray", "-o", out.string(),
                            file.path().string(), std::to_string(page)}) != 0)
    return std::nullopt;
  auto img = fixture::read_pnm(fixture::read_file(out));
  if (!img || img->channels != 1) return std::nullopt;
  MarksGray g;
  g.width = static_cast<std::size_t>(img->width);
  g.height = static_cast<std::size_t>(img->height);
  g.pixels = std::move(img->samples);
  return g;
}

// A box in display coordinates (points, origin lower left of the page as shown).
struct NamedBox {
  const char* what;
  double x0, y0, x1, y1;
};

// The box a line of Helvetica text can ink: descenders below, accents above the cap height.
NamedBox text_box(const char* what, double x, double baseline, double tw, double size) {
  return {what, x, baseline - 0.25 * size, x + tw, baseline + 0.95 * size};
}

// Every pixel that differs lies inside one of the boxes (2 points of slack for anti-aliasing),
// and every box holds changed pixels.
void expect_changes_inside(const MarksGray& before, const MarksGray& after, const std::vector<NamedBox>& boxes) {
  ASSERT_EQ(before.width, after.width);
  ASSERT_EQ(before.height, after.height);
  std::vector<std::size_t> hits(boxes.size(), 0);
  std::size_t outside = 0;
  for (std::size_t y = 0; y < after.height; ++y) {
    for (std::size_t x = 0; x < after.width; ++x) {
      if (before.at(x, y) == after.at(x, y)) continue;
      const double px = static_cast<double>(x) + 0.5;
      const double py = static_cast<double>(after.height - y) - 0.5;
      bool inside = false;
      for (std::size_t i = 0; i < boxes.size(); ++i) {
        const NamedBox& b = boxes[i];
        if (px >= b.x0 - 2 && px <= b.x1 + 2 && py >= b.y0 - 2 && py <= b.y1 + 2) {
          inside = true;
          ++hits[i];
        }
      }
      if (!inside && ++outside <= 5) ADD_FAILURE() << "changed pixel outside every box at " << px << ", " << py;
    }
  }
  for (std::size_t i = 0; i < boxes.size(); ++i) EXPECT_GT(hits[i], 0u) << boxes[i].what << " drew nothing";
}

std::size_t changed(const MarksGray& a, const MarksGray& b) {
  std::size_t n = 0;
  for (std::size_t i = 0; i < a.pixels.size(); ++i) n += a.pixels[i] != b.pixels[i];
  return n;
}

fixture::PdfFixture with_content(const std::string& content, int rotate = 0) {
  auto f = fixture::page_document(1);
  f.set(4, Object(obj::Stream{Dict(), Bytes(content.begin(), content.end())}));
  if (rotate) f.objects[ObjRef{3, 0}].as_dict()->set("Rotate", Object(rotate));
  return f;
}

double helvetica_width(const std::string& text, double size) {
  return metrics::StdFont(metrics::StdFont::Helvetica).text_width(text, size);
}

// --- where the marks land -------------------------------------------------------------------

TEST(MarksRender, HeaderAndFooterLandInTheirBoxesAlsoOnARotatedPage) {
  if (!have_tools()) GTEST_SKIP() << "mutool, qpdf or poppler tools missing";
  pagemarks::HeaderFooter hf;
  hf.header = {"Left", "Centre", "Right"};
  hf.footer = {"f1", "Page <<page>>", "end"};
  hf.font_size = 12;
  hf.top_margin = 30;
  hf.bottom_margin = 40;
  hf.left_margin = 50;
  hf.right_margin = 60;
  for (const int rotate : {0, 90}) {
    const Bytes plain = with_content("0 0 1 rg 200 300 100 100 re f", rotate).bytes();
    const Bytes done = marked(plain, {[&](edit::Edit& e) { return pagemarks::header_footer(e, hf, {}); }});
    const auto before = render_gray(plain), after = render_gray(done);
    ASSERT_TRUE(before && after);
    const double w = rotate ? 792 : 612, h = rotate ? 612 : 792;
    ASSERT_EQ(after->width, static_cast<std::size_t>(w));
    const double top = h - 30 - 0.8 * 12;
    const auto right = [&](const char* t) { return w - 60 - helvetica_width(t, 12); };
    SCOPED_TRACE(rotate);
    expect_changes_inside(*before, *after,
                          {text_box("Left", 50, top, helvetica_width("Left", 12), 12),
                           text_box("Centre", (w - helvetica_width("Centre", 12)) / 2, top, helvetica_width("Centre", 12), 12),
                           text_box("Right", right("Right"), top, helvetica_width("Right", 12), 12),
                           text_box("f1", 50, 40, helvetica_width("f1", 12), 12),
                           text_box("Page 1", (w - helvetica_width("Page 1", 12)) / 2, 40, helvetica_width("Page 1", 12), 12),
                           text_box("end", right("end"), 40, helvetica_width("end", 12), 12)});
  }
}

TEST(MarksRender, WatermarkSitsInTheMiddleOfThePageAsShown) {
  if (!have_tools()) GTEST_SKIP() << "mutool, qpdf or poppler tools missing";
  pagemarks::Watermark wm;
  wm.source = pagemarks::WatermarkText{"DRAFT"};
  wm.rotation = 0;
  wm.font_size = 40;
  wm.colour = {0, 0, 0};
  wm.opacity = 0.5;
  for (const int rotate : {0, 90}) {
    const Bytes plain = with_content("", rotate).bytes();
    const Bytes done = marked(plain, {[&](edit::Edit& e) { return pagemarks::watermark(e, wm, {}); }});
    const auto before = render_gray(plain), after = render_gray(done);
    ASSERT_TRUE(before && after);
    const double w = rotate ? 792 : 612, h = rotate ? 612 : 792;
    const double tw = metrics::StdFont(metrics::StdFont::HelveticaBold).text_width("DRAFT", 40);
    SCOPED_TRACE(rotate);
    expect_changes_inside(*before, *after, {text_box("DRAFT", w / 2 - tw / 2, h / 2 - 0.35 * 40, tw, 40)});
  }
}

TEST(MarksRender, BehindOrOnTopOfAnOpaquePage) {
  if (!have_tools()) GTEST_SKIP() << "mutool, qpdf or poppler tools missing";
  const Bytes plain = with_content("0 0 1 rg 0 0 612 792 re f").bytes();
  const auto base = render_gray(plain);
  ASSERT_TRUE(base);
  for (const bool behind : {true, false}) {
    pagemarks::Watermark wm;
    wm.source = pagemarks::WatermarkText{"HIDDEN"};
    wm.colour = {1, 1, 1};
    wm.opacity = 1;
    wm.behind = behind;
    const auto after = render_gray(marked(plain, {[&](edit::Edit& e) { return pagemarks::watermark(e, wm, {}); }}));
    ASSERT_TRUE(after);
    if (behind) EXPECT_EQ(changed(*base, *after), 0u);
    else EXPECT_GT(changed(*base, *after), 500u);
  }
}

TEST(MarksRender, BackgroundCoversARotatedEmptyPage) {
  if (!have_tools()) GTEST_SKIP() << "mutool, qpdf or poppler tools missing";
  const Bytes plain = with_content("", 90).bytes();
  const pagemarks::BackgroundFill red{1, 0, 0, 1};
  const auto before = render_gray(plain);
  const auto after = render_gray(marked(plain, {[&](edit::Edit& e) { return pagemarks::background(e, red, {}); }}));
  ASSERT_TRUE(before && after);
  EXPECT_EQ(after->width, 792u);
  EXPECT_EQ(changed(*before, *after), after->pixels.size());
}

// A picture's transparent part lets the page show through: only its opaque half darkens it.
TEST(MarksRender, PictureWatermarkKeepsItsTransparency) {
  if (!have_tools()) GTEST_SKIP() << "mutool, qpdf or poppler tools missing";
  const Bytes plain = with_content("0.5 g 0 0 612 792 re f").bytes();
  pagemarks::WatermarkImage picture;
  picture.width = 200;
  picture.height = 100;
  picture.pixels.assign(200 * 100 * 3, 255);
  picture.alpha.assign(200 * 100, 0);
  for (std::size_t y = 0; y < 100; ++y) {
    for (std::size_t x = 100; x < 200; ++x) {
      const std::size_t i = y * 200 + x;
      picture.alpha[i] = 255;
      picture.pixels[3 * i] = picture.pixels[3 * i + 1] = picture.pixels[3 * i + 2] = 0;
    }
  }
  pagemarks::Watermark wm;
  wm.source = picture;
  wm.rotation = 0;
  wm.scale = 0.5;
  wm.opacity = 1;
  const Bytes done = marked(plain, {[&](edit::Edit& e) { return pagemarks::watermark(e, wm, {}); }});
  const std::string text(done.begin(), done.end());
  EXPECT_NE(text.find("/SMask"), std::string::npos);
  const auto before = render_gray(plain), after = render_gray(done);
  ASSERT_TRUE(before && after);
  // The picture spans 306 x 153 points in the middle: x 153..459, y 319.5..472.5 from the bottom.
  std::size_t left_changed = 0, right_dark = 0, right_all = 0;
  for (std::size_t y = 322; y < 470; ++y) {
    const std::size_t row = after->height - 1 - y;
    for (std::size_t x = 156; x < 303; ++x) left_changed += before->at(x, row) != after->at(x, row);
    for (std::size_t x = 309; x < 456; ++x) {
      right_dark += after->at(x, row) < 16;
      ++right_all;
    }
  }
  EXPECT_EQ(left_changed, 0u);
  EXPECT_EQ(right_dark, right_all);

  // An alpha plane of another size is refused.
  wm.source = pagemarks::WatermarkImage{picture.pixels, 200, 100, std::vector<std::uint8_t>(10, 0)};
  auto doc = document::Document::from_bytes(plain);
  ASSERT_TRUE(doc);
  auto r = edit::apply(*doc, [&](edit::Edit& e) { return pagemarks::watermark(e, wm, {}); });
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), Error::malformed("picture"));
}

// A second watermark gets names of its own: the first keeps its opacity where they do not cross.
TEST(MarksRender, SecondWatermarkLeavesTheFirstAsItWas) {
  if (!have_tools()) GTEST_SKIP() << "mutool, qpdf or poppler tools missing";
  const Bytes plain = with_content("").bytes();
  pagemarks::Watermark first;
  first.source = pagemarks::WatermarkText{"FIRST MARK"};
  first.colour = {0, 0, 0};
  first.opacity = 0.3;
  first.rotation = 0;
  first.scale = 0.8;
  pagemarks::Watermark second = first;
  second.source = pagemarks::WatermarkText{"II"};
  second.opacity = 0.9;
  second.rotation = 90;
  second.scale = 0.1;
  const EditStep add_first = [&](edit::Edit& e) { return pagemarks::watermark(e, first, {}); };
  const EditStep add_second = [&](edit::Edit& e) { return pagemarks::watermark(e, second, {}); };
  const auto base = render_gray(plain);
  const auto one = render_gray(marked(plain, {add_first}));
  const auto other = render_gray(marked(plain, {add_second}));
  const auto both = render_gray(marked(plain, {add_first, add_second}));
  ASSERT_TRUE(base && one && other && both);
  std::size_t compared = 0;
  for (std::size_t y = 0; y < base->height; ++y) {
    for (std::size_t x = 0; x < base->width; ++x) {
      // Away from the second mark's ink (2 pixels of slack), only the first one shows.
      bool near_second = false;
      for (std::size_t dy = y < 2 ? 0 : y - 2; dy <= std::min(y + 2, base->height - 1) && !near_second; ++dy)
        for (std::size_t dx = x < 2 ? 0 : x - 2; dx <= std::min(x + 2, base->width - 1); ++dx)
          if (other->at(dx, dy) != base->at(dx, dy)) near_second = true;
      if (near_second || one->at(x, y) == base->at(x, y)) continue;
      ++compared;
      ASSERT_EQ(both->at(x, y), one->at(x, y)) << "at " << x << ", " << y;
    }
  }
  EXPECT_GT(compared, 1000u);
}

// Content that leaves a level open, or closes one it never opened, cannot move the footer.
TEST(MarksRender, FooterOnUnbalancedContentStaysInItsBox) {
  if (!have_tools()) GTEST_SKIP() << "mutool, qpdf or poppler tools missing";
  pagemarks::HeaderFooter hf;
  hf.footer[1] = "Footer";
  hf.font_size = 12;
  hf.bottom_margin = 36;
  for (const char* content : {"2 0 0 2 0 0 cm q 0 0 1 rg 100 100 50 50 re f",
                              "Q 2 0 0 2 0 0 cm 0 0 1 rg 100 100 50 50 re f", "q 0 0 1 rg 100 100 50 50 re f Q"}) {
    SCOPED_TRACE(content);
    const Bytes plain = with_content(content).bytes();
    const Bytes done = marked(plain, {[&](edit::Edit& e) { return pagemarks::header_footer(e, hf, {}); }});
    const auto before = render_gray(plain), after = render_gray(done);
    ASSERT_TRUE(before && after);
    expect_changes_inside(*before, *after,
                          {text_box("Footer", (612 - helvetica_width("Footer", 12)) / 2, 36, helvetica_width("Footer", 12), 12)});
    const Bytes undone = marked(done, {[](edit::Edit& e) -> std::expected<void, Error> {
      if (pagemarks::remove(e, "Header") != 1) return std::unexpected(Error::malformed("nothing removed"));
      return {};
    }});
    auto doc = document::Document::from_bytes(undone);
    ASSERT_TRUE(doc);
    EXPECT_EQ(pagemarks::content_refs(*doc->page_dict(0)), std::vector<Object>{Object(ObjRef{4, 0})});
  }
}

// --- taking marks off -----------------------------------------------------------------------

TEST(MarksRender, RemovingEachKindGivesTheUnmarkedPageBack) {
  if (!have_tools()) GTEST_SKIP() << "mutool, qpdf or poppler tools missing";
  const Bytes plain = with_content("0 0 1 rg 100 100 200 200 re f BT /F1 12 Tf 72 720 Td (Body) Tj ET").bytes();
  pagemarks::HeaderFooter hf;
  hf.header[1] = "Head <<page>>";
  pagemarks::Watermark wm;
  wm.source = pagemarks::WatermarkText{"Mark"};
  const pagemarks::BackgroundFill fill{0.9, 0.9, 0.5, 1};
  const Bytes done = marked(plain, {[&](edit::Edit& e) -> std::expected<void, Error> {
    if (auto r = pagemarks::header_footer(e, hf, {}); !r) return r;
    if (auto r = pagemarks::watermark(e, wm, {}); !r) return r;
    return pagemarks::background(e, fill, {});
  }});
  Bytes undone = done;
  for (const char* kind : {"Header", "Watermark", "Background"}) {
    undone = marked(undone, {[&](edit::Edit& e) -> std::expected<void, Error> {
      EXPECT_EQ(pagemarks::remove(e, kind), 1u) << kind;
      return {};
    }});
  }
  auto doc = document::Document::from_bytes(undone);
  ASSERT_TRUE(doc);
  EXPECT_EQ(pagemarks::content_refs(*doc->page_dict(0)), std::vector<Object>{Object(ObjRef{4, 0})});
  const auto before = render_gray(plain), during = render_gray(done), after = render_gray(undone);
  ASSERT_TRUE(before && during && after);
  EXPECT_GT(changed(*before, *during), 1000u);
  EXPECT_EQ(changed(*before, *after), 0u);
}

// --- what text tools read -------------------------------------------------------------------

std::string page_text(const Bytes& pdf, int page) {
  const fixture::TempFile file("text.pdf");
  file.write(pdf);
  return spawn_output({"pdftotext", "-enc", "UTF-8", "-f", std::to_string(page), "-l", std::to_string(page),
                       file.path().string(), "-"})
      .value_or("<pdftotext failed>");
}

TEST(MarksText, FooterAndBatesNumbersReadBack) {
  if (!have_tools()) GTEST_SKIP() << "mutool, qpdf or poppler tools missing";
  const Bytes five = fixture::page_document(5).bytes();
  pagemarks::HeaderFooter footer;
  footer.footer[1] = "Page <<page>> of <<pages>>";
  const Bytes numbered = marked(five, {[&](edit::Edit& e) { return pagemarks::header_footer(e, footer, {}); }});
  EXPECT_NE(page_text(numbered, 2).find("Page 2 of 5"), std::string::npos) << page_text(numbered, 2);

  struct Case {
    std::uint64_t first_page_number;
    std::vector<const char*> expected;
  };
  for (const Case& c : {Case{1, {"ABC-0100", "ABC-0101", "ABC-0102"}}, Case{3, {"ABC-0102", "ABC-0103", "ABC-0104"}}}) {
    pagemarks::HeaderFooter bates;
    bates.bates = pagemarks::Bates{"ABC-", "", 100, 4};
    bates.footer[2] = "<<bates>>";
    bates.first_page_number = c.first_page_number;
    const Bytes out = marked(fixture::page_document(3).bytes(),
                             {[&](edit::Edit& e) { return pagemarks::header_footer(e, bates, {}); }});
    for (int page = 1; page <= 3; ++page) {
      const std::string text = page_text(out, page);
      EXPECT_NE(text.find(c.expected[static_cast<std::size_t>(page - 1)]), std::string::npos)
          << "first page number " << c.first_page_number << ", page " << page << ": " << text;
    }
  }
}

// Taking marks off a range of pages leaves the other pages' marks as they were.
TEST(MarksText, RemovingOnARangeKeepsTheOtherPagesMarked) {
  if (!have_tools()) GTEST_SKIP() << "mutool, qpdf or poppler tools missing";
  pagemarks::HeaderFooter hf;
  hf.header[1] = "Mark <<page>>";
  const Bytes done = marked(fixture::page_document(4).bytes(), {[&](edit::Edit& e) { return pagemarks::header_footer(e, hf, {}); }});
  struct Case {
    std::vector<std::size_t> range;  // zero-based
    std::vector<bool> still_marked;  // per page
  };
  for (const Case& c : {Case{{1}, {true, false, true, true}}, Case{{0, 3}, {false, true, true, false}},
                        Case{{}, {false, false, false, false}}}) {
    std::size_t taken = 0;
    const Bytes out = marked(done, {[&](edit::Edit& e) -> std::expected<void, Error> {
      taken = pagemarks::remove(e, "Header", c.range);
      return {};
    }});
    EXPECT_EQ(taken, static_cast<std::size_t>(std::count(c.still_marked.begin(), c.still_marked.end(), false)));
    for (int page = 1; page <= 4; ++page) {
      const std::string text = page_text(out, page);
      const bool has = text.find("Mark " + std::to_string(page)) != std::string::npos;
      EXPECT_EQ(has, c.still_marked[static_cast<std::size_t>(page - 1)]) << "page " << page << ": " << text;
      EXPECT_NE(text.find("Page " + std::to_string(page)), std::string::npos) << text;
    }
  }
}

TEST(MarksText, GreekTextIsEmbeddedAndReadsBackExactly) {
  if (!have_tools()) GTEST_SKIP() << "mutool, qpdf or poppler tools missing";
  const std::string greek = "Καλημέρα κόσμε";
  if (!unifont::font_for_text(greek)) GTEST_SKIP() << "no installed font covers Greek";
  pagemarks::HeaderFooter hf;
  hf.footer[1] = greek;
  const Bytes out = marked(fixture::page_document(2).bytes(),
                           {[&](edit::Edit& e) { return pagemarks::header_footer(e, hf, {}); }});
  const fixture::TempFile file("fonts.pdf");
  file.write(out);
  const auto fonts = spawn_output({"pdffonts", file.path().string()});
  ASSERT_TRUE(fonts);
  EXPECT_NE(fonts->find("CID"), std::string::npos) << *fonts;
  EXPECT_NE(fonts->find("yes yes"), std::string::npos) << *fonts;  // embedded, subset
  for (int page = 1; page <= 2; ++page) EXPECT_NE(page_text(out, page).find(greek), std::string::npos) << page_text(out, page);
  // Every marked page also carries the standard font's name beside the embedded one.
  auto doc = document::Document::from_bytes(out);
  ASSERT_TRUE(doc);
  const auto page = doc->page_dict(1);
  ASSERT_TRUE(page);
  const Dict* font_res = page->get("Resources")->as_dict()->get("Font")->as_dict();
  ASSERT_TRUE(font_res);
  EXPECT_TRUE(font_res->contains("QrsHF"));
  EXPECT_TRUE(font_res->contains("QrsHelv"));
}

// Two calls with embedded fonts on one page: the second font takes a name of its own, so the
// first text keeps its glyphs.
TEST(MarksText, TwoGreekHeadersBothReadBack) {
  if (!have_tools()) GTEST_SKIP() << "mutool, qpdf or poppler tools missing";
  const std::string one = "Αλφάβητο", two = "Ωμέγα ψυχή";
  if (!unifont::font_for_text(one + two)) GTEST_SKIP() << "no installed font covers Greek";
  pagemarks::HeaderFooter left, right;
  left.header[0] = one;
  right.header[2] = two;
  const Bytes out = marked(fixture::page_document(1).bytes(),
                           {[&](edit::Edit& e) { return pagemarks::header_footer(e, left, {}); },
                            [&](edit::Edit& e) { return pagemarks::header_footer(e, right, {}); }});
  const std::string text = page_text(out, 1);
  EXPECT_NE(text.find(one), std::string::npos) << text;
  EXPECT_NE(text.find(two), std::string::npos) << text;
}

// Each writer of page marks draws Devanagari with an installed face, read back exactly, and
// refuses text with a character no installed face has (U+0378, U+0897: unassigned) before it
// writes anything, naming the characters, instead of drawing a missing glyph.
TEST(MarksText, ScriptsReadBackAndUncoveredCharactersAreRefused) {
  if (!have_tools()) GTEST_SKIP() << "mutool, qpdf or poppler tools missing";
  const std::string hindi = "\u0928\u092E\u0938\u094D\u0924\u0947 \u0926\u0941\u0928\u093F\u092F\u093E";
  using Writer = std::function<std::expected<void, Error>(edit::Edit&, const std::string&)>;
  const auto watermark = [](edit::Edit& e, const std::string& text) {
    pagemarks::Watermark w;
    w.source = pagemarks::WatermarkText{text};
    w.rotation = 0;
    w.font_size = 36;
    w.scale = 0;
    return pagemarks::watermark(e, w, {});
  };
  const auto header = [](edit::Edit& e, const std::string& text) {
    pagemarks::HeaderFooter hf;
    hf.header[0] = text;
    return pagemarks::header_footer(e, hf, {});
  };
  const auto bates = [](edit::Edit& e, const std::string& text) {
    pagemarks::HeaderFooter hf;
    hf.bates = pagemarks::Bates{text + "-", "", 7, 3};
    hf.footer[2] = "<<bates>>";
    return pagemarks::header_footer(e, hf, {});
  };
  struct Case {
    const char* writer;
    Writer write;
    std::string text;
    std::string read;     // what pdftotext reads on page 2 when written
    std::string refused;  // the code points the refusal names, empty when written
  };
  const std::vector<Case> cases = {
      {"watermark", watermark, hindi, hindi, ""},
      {"header", header, hindi, hindi, ""},
      {"bates", bates, hindi, hindi + "-008", ""},
      {"watermark", watermark, "\u039A\u03B1\u03BB\u03B7\u0378", "", "U+0378"},
      {"header", header, "Page \u0897 and \u0378", "", "U+0897 U+0378"},
      {"bates", bates, "\u0378", "", "U+0378"},
  };
  const Bytes two = fixture::page_document(2).bytes();
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.writer) + " " + c.text);
    auto doc = document::Document::from_bytes(two);
    ASSERT_TRUE(doc);
    auto out = edit::apply(*doc, [&](edit::Edit& e) { return c.write(e, c.text); });
    if (!c.refused.empty()) {
      ASSERT_FALSE(out) << "written with a missing glyph";
      fixture::expect_font_refusal(out.error(), c.refused);
      continue;
    }
    ASSERT_TRUE(out) << out.error().debug();
    EXPECT_EQ(fixture::qpdf_check(*out), 0);
    const std::string text = page_text(*out, 2);
    EXPECT_NE(text.find(c.read), std::string::npos) << text;
    EXPECT_EQ(text.find('?'), std::string::npos) << text;
  }
}

}  // namespace
