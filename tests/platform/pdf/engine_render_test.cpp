// Pages drawn by the bridge, on the main thread's shared engine and on a worker's own, against
// what `mutool draw` (the same engine through its own page runner) makes of them.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "pdf_fixture.h"
#include "platform/pdf/render.h"

namespace {

namespace pdf = tirven::platform::pdf;
namespace fixture = quorsel_core::testing;

// A separation shading inside an isolated group, inside a form with colour spaces of its own:
// the form's resources make the engine derive the default colour spaces of what it holds from
// those of the page.
std::vector<std::uint8_t> nested_separation_shading() {
  fixture::PdfFixture f;
  f.set_raw(1, "<< /Type /Catalog /Pages 2 0 R >>");
  f.set_raw(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
  f.set_raw(3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 120 90] /Contents 4 0 R "
               "/Resources << /XObject << /Fm0 5 0 R >> >> >>");
  f.set_raw(4, "<< /Length 7 >>\nstream\n/Fm0 Do\nendstream");
  f.set_raw(5, "<< /Type /XObject /Subtype /Form /BBox [0 0 120 90] /Resources << /ColorSpace << /CS0 /DeviceRGB >> "
               "/XObject << /Fm1 6 0 R >> >> /Length 7 >>\nstream\n/Fm1 Do\nendstream");
  f.set_raw(6, "<< /Type /XObject /Subtype /Form /BBox [10 10 110 80] "
               "/Group << /S /Transparency /I true /CS /DeviceRGB >> /Resources << /Shading << /Sh0 << "
               "/ShadingType 2 /ColorSpace [/Separation /Black /DeviceCMYK << /FunctionType 2 /Domain [0 1] "
               "/C0 [0 0 0 0] /C1 [0 0 0 1] /N 1 >>] /Coords [10 0 110 0] "
               "/Function << /FunctionType 2 /Domain [0 1] /C0 [0] /C1 [1] /N 1 >> >> >> >> /Length 7 >>\n"
               "stream\n/Sh0 sh\nendstream");
  return f.bytes();
}

std::vector<std::uint8_t> fixture_file(const char* name) {
  return fixture::read_file(std::filesystem::path(TIRVEN_FIXTURES) / "render" / name);
}

struct MutoolPageCase {
  const char* name;
  std::vector<std::uint8_t> (*bytes)();
  bool worker;  // drawn on a thread of its own (its own engine) rather than the main thread
};

class EngineDrawsAsMutool : public ::testing::TestWithParam<MutoolPageCase> {};

TEST_P(EngineDrawsAsMutool, WithinAntiAliasingNoise) {
  if (!fixture::have_program("mutool")) GTEST_SKIP() << "mutool is not installed";
  const MutoolPageCase& c = GetParam();
  const std::vector<std::uint8_t> bytes = c.bytes();
  ASSERT_FALSE(bytes.empty());
  fixture::TempFile file;
  file.write(bytes);
  const auto ppm_path = file.folder() / "page.ppm";
  ASSERT_EQ(fixture::run_program({"mutool", "draw", "-q", "-r", "72", "-c", "rgb", "-o", ppm_path.string(),
                                  file.path().string(), "1"}),
            0);
  const auto expected = fixture::read_pnm(fixture::read_file(ppm_path));
  ASSERT_TRUE(expected && expected->channels == 3);

  auto view = pdf::View::open(pdf::share_bytes(bytes), nullptr);
  ASSERT_TRUE(view) << view.error().text;
  const pdf::Page& page = (*view)->pages().at(0);
  pdf::RasterRequest request;
  // Unrotated pages whose media box starts at the origin: user space flipped onto the pixels.
  request.ctm = pdf::Matrix{1, 0, 0, -1, -page.crop_box.x0, page.crop_box.y1};
  request.width = static_cast<std::uint32_t>(expected->width);
  request.height = static_cast<std::uint32_t>(expected->height);
  std::vector<std::uint8_t> pixels(std::size_t{request.width} * request.height * 4);
  bool drawn = false;
  auto draw = [&] { drawn = static_cast<bool>(pdf::render(**view, 0, request, pixels)); };
  if (c.worker)
    std::thread(draw).join();
  else
    draw();
  ASSERT_TRUE(drawn);

  std::size_t differ = 0, inked = 0;
  const std::size_t total = std::size_t{request.width} * request.height;
  for (std::size_t i = 0; i < total; ++i) {
    const int x = static_cast<int>(i % request.width), y = static_cast<int>(i / request.width);
    const std::uint8_t* want = expected->at(x, y);
    int worst = 0;
    for (int k = 0; k < 3; ++k) worst = std::max(worst, std::abs(int{pixels[i * 4 + k]} - int{want[k]}));
    if (worst > 32) ++differ;
    if (want[0] < 200 || want[1] < 200 || want[2] < 200) ++inked;
  }
  EXPECT_GT(inked, total / 50) << "the page drew almost nothing";
  EXPECT_LE(differ * 200, total) << differ << " of " << total << " pixels differ";
}

INSTANTIATE_TEST_SUITE_P(
    Pages, EngineDrawsAsMutool,
    ::testing::Values(
        MutoolPageCase{"NestedSeparationShading", nested_separation_shading, false},
        MutoolPageCase{"NestedSeparationShadingOnAWorker", nested_separation_shading, true},
        MutoolPageCase{"ShadingsThroughSeparationsUnderSoftMasks",
                       [] { return fixture_file("shadings-through-separations.pdf"); }, false},
        MutoolPageCase{"ShadingsThroughSeparationsUnderSoftMasksOnAWorker",
                       [] { return fixture_file("shadings-through-separations.pdf"); }, true}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
