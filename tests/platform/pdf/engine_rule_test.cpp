// The shared engine is the main thread's alone: its entries check the calling thread, and a
// worker draws, reads and decodes in an engine of its own or fails the page, never through the
// shared one. The whole test program runs with misuse aborting, so a worker that reached the
// shared engine here would end the program.

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "pdf_fixture.h"
#include "platform/pdf/image_decode.h"
#include "platform/pdf/interp.h"
#include "platform/pdf/mu.h"
#include "platform/pdf/render.h"

namespace {

namespace pdf = tirven::platform::pdf;
namespace fixture = quorsel_core::testing;
using Bytes = std::vector<std::uint8_t>;

class AbortOnMisuse final : public ::testing::Environment {
 public:
  void SetUp() override { pdf::abort_on_shared_engine_misuse(true); }
};
[[maybe_unused]] ::testing::Environment* const kAbortOnMisuse =
    ::testing::AddGlobalTestEnvironment(new AbortOnMisuse);

TEST(EngineRuleDeathTest, TheSharedEngineReachedFromAWorkerAbortsNamingTheCaller) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH(
      {
        pdf::abort_on_shared_engine_misuse(true);
        std::thread([] { (void)pdf::mu::shared_context("a worker of the test"); }).join();
      },
      "a worker of the test: the shared PDF engine was reached off the main thread");
}

TEST(EngineRule, WithoutAbortingTheSharedEngineIsRefusedOffTheMainThreadOnly) {
  pdf::abort_on_shared_engine_misuse(false);
  bool refused = false;
  std::thread([&] { refused = pdf::mu::shared_context("a worker of the test") == nullptr; }).join();
  const bool given = pdf::mu::shared_context("the main thread") != nullptr;
  pdf::abort_on_shared_engine_misuse(true);
  EXPECT_TRUE(refused);
  EXPECT_TRUE(given);
}

// ---- what a worker does where it used to borrow the shared engine -------------------------

constexpr const char* kPageText = "BT /F1 24 Tf 10 60 Td (Mine) Tj ET";

std::string font_dict() { return "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>"; }

// Page 1's dictionary stands directly in the Kids array: the page has no object of its own.
Bytes direct_page() {
  fixture::PdfFixture f;
  const std::string content = kPageText;
  f.set_raw(1, "<< /Type /Catalog /Pages 2 0 R >>");
  f.set_raw(2, "<< /Type /Pages /Count 1 /Kids [<< /Type /Page /Parent 2 0 R /MediaBox [0 0 100 100] "
               "/Contents 3 0 R /Resources << /Font << /F1 4 0 R >> >> >>] >>");
  f.set_raw(3, "<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content + "\nendstream");
  f.set_raw(4, font_dict());
  return f.bytes();
}

Bytes plain_page() {
  fixture::PdfFixture f;
  const std::string content = kPageText;
  f.set_raw(1, "<< /Type /Catalog /Pages 2 0 R >>");
  f.set_raw(2, "<< /Type /Pages /Count 1 /Kids [3 0 R] >>");
  f.set_raw(3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 100 100] /Contents 4 0 R "
               "/Resources << /Font << /F1 5 0 R >> >> >>");
  f.set_raw(4, "<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content + "\nendstream");
  f.set_raw(5, font_dict());
  return f.bytes();
}

// One embedded JBIG2 segment: number, type, no referred-to segments, page 1.
std::string jbig2_segment(std::uint32_t number, std::uint8_t type, const std::string& data) {
  std::string s;
  for (int shift = 24; shift >= 0; shift -= 8) s += static_cast<char>((number >> shift) & 0xff);
  s += static_cast<char>(type);
  s += '\0';
  s += '\1';
  const auto n = static_cast<std::uint32_t>(data.size());
  for (int shift = 24; shift >= 0; shift -= 8) s += static_cast<char>((n >> shift) & 0xff);
  return s + data;
}

std::string be32(std::uint32_t v) {
  std::string s;
  for (int shift = 24; shift >= 0; shift -= 8) s += static_cast<char>((v >> shift) & 0xff);
  return s;
}

// An 8 x 8 black JBIG2 image (object 5) whose stream names global segments (object 6) and a
// line of text beside it: decoding the image keeps the globals in the engine's store.
Bytes jbig2_globals_page() {
  // A generic region coded as MMR: a horizontal run of 8 black on the first row, each row
  // after that the same as the one above, then the end-of-block code.
  const std::string mmr("\x26\xa2\xff\xfe\x00\x20\x02", 7);
  const std::string page_info = be32(8) + be32(8) + be32(0) + be32(0) + std::string("\0\0\0", 3);
  const std::string region = be32(8) + be32(8) + be32(0) + be32(0) + std::string("\0\x01", 2) + mmr;
  const std::string image = jbig2_segment(0, 48, page_info) + jbig2_segment(1, 38, region) + jbig2_segment(2, 49, "");
  const std::string content = std::string("q 60 0 0 60 20 30 cm /Im0 Do Q ") + kPageText;
  fixture::PdfFixture f;
  f.set_raw(1, "<< /Type /Catalog /Pages 2 0 R >>");
  f.set_raw(2, "<< /Type /Pages /Count 1 /Kids [3 0 R] >>");
  f.set_raw(3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 100 100] /Contents 4 0 R "
               "/Resources << /Font << /F1 7 0 R >> /XObject << /Im0 5 0 R >> >> >>");
  f.set_raw(4, "<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content + "\nendstream");
  f.set_raw(5, "<< /Type /XObject /Subtype /Image /Width 8 /Height 8 /BitsPerComponent 1 /ColorSpace /DeviceGray "
               "/Filter /JBIG2Decode /DecodeParms << /JBIG2Globals 6 0 R >> /Length " +
                   std::to_string(image.size()) + " >>\nstream\n" + image + "\nendstream");
  f.set_raw(6, "<< /Length 0 >>\nstream\n\nendstream");
  f.set_raw(7, font_dict());
  return f.bytes();
}

constexpr int kJbig2Image = 5;

// Everything the checks compare: drawn pixels, the text and images a run reports, and the
// image stream read and decoded.
struct Observed {
  std::optional<std::string> render_error;
  std::vector<std::uint8_t> pixels;
  std::optional<std::string> run_error;
  std::u32string text;
  std::vector<std::uint8_t> image_samples;  // from the run's images
  std::optional<std::string> stream_error;
  std::vector<std::uint8_t> stream;
  std::optional<std::vector<std::uint8_t>> decoded;  // decode_image's RGB
};

class Collect final : public pdf::Device {
 public:
  explicit Collect(Observed& seen) : seen_(seen) {}
  void glyph_run(const pdf::GlyphRun& run) override {
    for (const pdf::Glyph& g : run.glyphs) seen_.text += g.text;
  }
  void begin_marked_content(std::string_view, std::optional<std::uint32_t>) override {}
  void end_marked_content() override {}
  bool wants_images() const override { return true; }
  void image(const pdf::DrawnImage& image) override {
    seen_.image_samples.insert(seen_.image_samples.end(), image.samples.begin(), image.samples.end());
  }

 private:
  Observed& seen_;
};

Observed look_at(const pdf::View& view, bool with_image) {
  Observed seen;
  pdf::RasterRequest request;
  request.ctm = pdf::Matrix{1, 0, 0, -1, 0, 100};
  request.width = request.height = 100;
  seen.pixels.resize(100 * 100 * 4);
  if (auto drawn = pdf::render(view, 0, request, seen.pixels); !drawn) seen.render_error = drawn.error();
  Collect device(seen);
  if (auto ran = pdf::run_page(view, 0, pdf::Matrix{}, device); !ran) seen.run_error = ran.error();
  if (with_image) {
    auto data = view.stream_data(kJbig2Image, true, 1 << 20);
    if (data)
      seen.stream = std::move(*data);
    else
      seen.stream_error = data.error();
    if (auto image = pdf::decode_image(view, kJbig2Image, 0, 1 << 20)) seen.decoded = std::move(image->rgb);
  }
  return seen;
}

struct FallbackCase {
  const char* name;
  Bytes (*bytes)();
  bool jbig2;
  const char* password = nullptr;  // the file is encrypted with this user password
  bool copies = true;  // the worker's engine opens the file again
  bool pages = true;   // the page loads in the worker's copy
};

class WorkerWithoutTheSharedEngine : public ::testing::TestWithParam<FallbackCase> {
 protected:
  void TearDown() override { pdf::mu::allow_own_engine_for_tests(true, true); }
};

// The worker draws and reads what the main thread does, or fails the page with the message
// when its own engine cannot; it never takes the shared engine instead.
TEST_P(WorkerWithoutTheSharedEngine, DrawsWhatTheMainThreadDrawsOrFailsThePage) {
  const FallbackCase& c = GetParam();
  Bytes bytes = c.bytes();
  std::string password;
  if (c.password) {
    if (!fixture::have_program("qpdf")) GTEST_SKIP() << "qpdf is not installed";
    password = c.password;
    bytes = fixture::qpdf_transform(bytes, {"--encrypt", password, "owner", "256", "--"});
    ASSERT_FALSE(bytes.empty());
  }
  auto view = pdf::View::open(pdf::share_bytes(bytes), c.password ? &password : nullptr);
  ASSERT_TRUE(view) << view.error().text;
  if (c.bytes == direct_page) {
    ASSERT_FALSE((*view)->pages().at(0).ref);
  }

  const Observed main = look_at(**view, c.jbig2);
  ASSERT_FALSE(main.render_error) << *main.render_error;
  ASSERT_FALSE(main.run_error) << *main.run_error;
  EXPECT_EQ(main.text, U"Mine");

  pdf::mu::allow_own_engine_for_tests(c.copies, c.pages);
  Observed worker;
  std::thread([&] { worker = look_at(**view, c.jbig2); }).join();
  pdf::mu::allow_own_engine_for_tests(true, true);

  if (c.copies && c.pages) {
    EXPECT_FALSE(worker.render_error) << *worker.render_error;
    EXPECT_EQ(worker.pixels, main.pixels);
    EXPECT_FALSE(worker.run_error) << *worker.run_error;
    EXPECT_EQ(worker.text, main.text);
    EXPECT_EQ(worker.image_samples, main.image_samples);
  } else {
    EXPECT_EQ(worker.render_error, std::optional<std::string>(pdf::kPageNotDrawn));
    EXPECT_EQ(worker.run_error, std::optional<std::string>(pdf::kPageNotDrawn));
    EXPECT_TRUE(worker.text.empty());
  }
  if (!c.jbig2) return;
  // The image is there to compare: 64 black samples, and 8 bytes of stream data.
  ASSERT_FALSE(main.stream_error) << *main.stream_error;
  EXPECT_EQ(main.stream, Bytes(8, 0));
  ASSERT_TRUE(main.decoded);
  EXPECT_EQ(*main.decoded, Bytes(8 * 8 * 3, 0));
  EXPECT_EQ(main.image_samples, Bytes(8 * 8, 0));
  if (c.copies) {
    EXPECT_FALSE(worker.stream_error) << *worker.stream_error;
    EXPECT_EQ(worker.stream, main.stream);
    EXPECT_EQ(worker.decoded, main.decoded);
  } else {
    EXPECT_TRUE(worker.stream_error);
    EXPECT_FALSE(worker.decoded);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Fallbacks, WorkerWithoutTheSharedEngine,
    ::testing::Values(FallbackCase{"PageWithoutAnObject", direct_page, false},
                      FallbackCase{"OpensAgainOnlyWithItsPassword", plain_page, false, "secret"},
                      FallbackCase{"Jbig2Globals", jbig2_globals_page, true},
                      FallbackCase{"FileThatDoesNotOpenAgain", jbig2_globals_page, true, nullptr, false, true},
                      FallbackCase{"PageWithoutAnObjectThatFailsInTheCopy", direct_page, false, nullptr, true, false},
                      FallbackCase{"RunThatFailsInTheCopy", plain_page, false, nullptr, true, false}),
    [](const auto& info) { return std::string(info.param.name); });

// However many jobs a worker runs, each in a scope of its own, and whatever they ask of a view
// (pages drawn and run, a stream read, an image decoded), its file is opened again once per
// view while the views live.
TEST(EngineRule, AWorkerOpensEachViewOnceForAllItsJobs) {
  auto first = pdf::View::open(pdf::share_bytes(jbig2_globals_page()), nullptr);
  auto second = pdf::View::open(pdf::share_bytes(direct_page()), nullptr);
  ASSERT_TRUE(first && second);
  std::size_t opened = 0, held = 0;
  std::vector<std::string> errors;
  std::thread([&] {
    for (int job = 0; job < 3; ++job) {
      const pdf::OwnEngine scope;
      for (const pdf::View* view : {first->get(), second->get(), first->get()}) {
        const Observed seen = look_at(*view, view == first->get());
        for (const auto& e : {seen.render_error, seen.run_error, seen.stream_error})
          if (e) errors.push_back(*e);
      }
    }
    opened = pdf::OwnEngine::copies_opened();
    held = pdf::OwnEngine::documents();
  }).join();
  EXPECT_TRUE(errors.empty()) << errors.front();
  EXPECT_EQ(opened, 2u);
  EXPECT_EQ(held, 2u);
}

}  // namespace
