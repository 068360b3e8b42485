// Documents of the shared engine let go of on one thread while the main thread draws: the
// engine's object store is shared, a look-up compares the keys it meets (resolving their
// references through their documents) and reads the item it found after letting go of the
// store's lock, so a document is freed on the main thread only, at once or in steps.

#include <malloc.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "pdf_fixture.h"
#include "platform/pdf/render.h"

namespace {

namespace pdf = tirven::platform::pdf;
namespace fixture = quorsel_core::testing;
using Bytes = std::vector<std::uint8_t>;

// One page painting, many times over a one-point clip, a shading held directly in its
// resources: each paint looks the shading up in the store by that direct dictionary, which is
// compared with the dictionaries of other documents' stored shadings.
Bytes shading_page_document(int paints, int type3_fonts) {
  fixture::PdfFixture f;
  f.set_raw(1, "<< /Type /Catalog /Pages 2 0 R >>");
  f.set_raw(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
  // Type 3 fonts, each drawn once: the drop lets go of each after the cross-reference data
  // is gone and before the store is emptied, which makes that time longer.
  std::string fonts;
  std::string content;
  std::uint32_t next = 5;
  for (int i = 0; i < type3_fonts; ++i) {
    const std::uint32_t font = next++, proc = next++;
    f.set_raw(font, "<< /Type /Font /Subtype /Type3 /FontBBox [0 0 1 1] /FontMatrix [1 0 0 1 0 0] "
                    "/CharProcs << /a " + std::to_string(proc) + " 0 R >> /Encoding << /Differences [97 /a] >> "
                    "/FirstChar 97 /LastChar 97 /Widths [1] >>");
    f.set_raw(proc, "<< /Length 23 >>\nstream\n1 0 0 0 1 1 d1 0 0 1 1 re f\nendstream");
    fonts += "/F" + std::to_string(i) + " " + std::to_string(font) + " 0 R ";
    content += "BT /F" + std::to_string(i) + " 1 Tf (a) Tj ET\n";
  }
  f.set_raw(3,
            "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 100 100] /Contents 4 0 R /Resources "
            "<< /Font << " + fonts + ">> /Shading << /Sh1 << /ShadingType 2 /ColorSpace /DeviceRGB "
            "/Coords [0 0 100 0] /Function << /FunctionType 2 /Domain [0 1] /C0 [1 0 0] /C1 [0 0 1] "
            "/N 1 >> >> >> >> >>");
  for (int i = 0; i < paints; ++i) content += "q 0 0 1 1 re W n /Sh1 sh Q\n";
  f.set_raw(4, "<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content + "\nendstream");
  return f.bytes();
}

std::shared_ptr<const pdf::View> open_view(const Bytes& bytes) {
  auto view = pdf::View::open(pdf::share_bytes(bytes), nullptr);
  EXPECT_TRUE(view) << (view ? "" : view.error().text);
  return view ? *view : nullptr;
}

bool draw_page(const pdf::View& view) {
  pdf::RasterRequest request;
  request.ctm = pdf::Matrix{1, 0, 0, -1, 0, 100};
  request.width = request.height = 8;
  std::vector<std::uint8_t> pixels(8 * 8 * 4);
  return pdf::render(view, 0, request, pixels).has_value();
}

TEST(EngineThreads, ADocumentFreedOnAWorkerWhileTheMainThreadDrawsLeavesNothingBehind) {
  // Freed memory is overwritten, so that a read through a freed table follows no stale
  // pointer quietly.
  mallopt(M_PERTURB, 0xa5);
  const Bytes dying_bytes = shading_page_document(1, 300);
  const Bytes drawn_bytes = shading_page_document(400, 0);

  std::mutex mutex;
  std::condition_variable wake;
  std::shared_ptr<const pdf::View> handed;
  bool quit = false;
  std::atomic<bool> freed{false};
  struct Joined {
    std::thread thread;
    std::function<void()> stop;
    ~Joined() {
      stop();
      thread.join();
    }
  } worker;
  worker.stop = [&] {
    {
      std::lock_guard lock(mutex);
      quit = true;
    }
    wake.notify_one();
  };
  worker.thread = std::thread([&] {
    for (;;) {
      std::shared_ptr<const pdf::View> view;
      {
        std::unique_lock lock(mutex);
        wake.wait(lock, [&] { return handed || quit; });
        if (!handed) return;
        view = std::move(handed);
      }
      view.reset();  // the last reference: the document goes on this thread
      freed.store(true);
    }
  });

  for (int round = 0; round < 60; ++round) {
    auto dying = open_view(dying_bytes);
    ASSERT_TRUE(dying);
    // Drawn on the main thread, the dying document's shading enters the shared store.
    ASSERT_TRUE(draw_page(*dying));
    // A document opened after it finds the dying one's shading in the store and draws with
    // it: each of its look-ups compares its key with the dying document's.
    auto drawn = open_view(drawn_bytes);
    ASSERT_TRUE(drawn);
    freed.store(false);
    {
      std::lock_guard lock(mutex);
      handed = std::move(dying);
    }
    wake.notify_one();
    const auto bound = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    do {
      ASSERT_TRUE(draw_page(*drawn));
      ASSERT_LT(std::chrono::steady_clock::now(), bound) << "the worker never freed the document";
    } while (!freed.load());
  }
  mallopt(M_PERTURB, 0);
}

TEST(EngineThreads, AViewLetGoOfOnAWorkerIsFreedOnTheMainThread) {
  const pdf::SharedBytes bytes = pdf::share_bytes(shading_page_document(1, 0));
  auto view = pdf::View::open(bytes, nullptr);
  ASSERT_TRUE(view);
  ASSERT_TRUE(draw_page(**view));
  std::weak_ptr<const void> lifetime = (*view)->lifetime();
  std::thread([v = std::move(*view)]() mutable { v.reset(); }).join();
  EXPECT_TRUE(lifetime.expired());
  // The document still borrows the bytes: it waits for the main thread.
  EXPECT_EQ(bytes.use_count(), 2);
  pdf::free_released_documents();
  EXPECT_EQ(bytes.use_count(), 1);
  // Off the main thread the call frees nothing.
  auto again = pdf::View::open(bytes, nullptr);
  ASSERT_TRUE(again);
  std::thread([v = std::move(*again)]() mutable {
    v.reset();
    pdf::free_released_documents();
  }).join();
  EXPECT_EQ(bytes.use_count(), 2);
  pdf::free_released_documents();
  EXPECT_EQ(bytes.use_count(), 1);
}

// A window lets go of a large document in steps between its frames: the steps leave it to the
// main thread's later calls, the bytes it borrows held until the last, and the documents drawn
// meanwhile meet nothing of it in the shared store.
TEST(EngineThreads, ADocumentFreedInStepsIsFreedPieceByPieceAndMeetsNoOneMeanwhile) {
  mallopt(M_PERTURB, 0xa5);
  struct StepsOff {
    ~StepsOff() {
      pdf::release_documents_in_steps(false);
      pdf::free_released_documents();
      mallopt(M_PERTURB, 0);
    }
  } steps_off;
  const pdf::SharedBytes bytes = pdf::share_bytes(shading_page_document(1, 300));
  auto drawn = open_view(shading_page_document(400, 0));
  ASSERT_TRUE(drawn);
  pdf::release_documents_in_steps(true);
  for (int round = 0; round < 3; ++round) {
    auto opened = pdf::View::open(bytes, nullptr);
    ASSERT_TRUE(opened);
    auto dying = std::move(*opened);
    // Its fonts and their glyph procedures are read, its shading stored.
    ASSERT_TRUE(draw_page(*dying));
    ASSERT_TRUE(draw_page(*drawn));
    dying.reset();
    EXPECT_TRUE(pdf::released_documents_pending());
    EXPECT_EQ(bytes.use_count(), 2) << "the document waits for the steps, with its bytes";
    std::size_t calls = 0;
    bool done = false;
    while (!done && calls < 100'000) {
      ASSERT_TRUE(draw_page(*drawn));
      done = pdf::free_released_documents(std::chrono::nanoseconds(0));
      ++calls;
      if (!done) {
        ASSERT_EQ(bytes.use_count(), 2) << "the bytes went before the document, at call " << calls;
      }
    }
    ASSERT_TRUE(done);
    // Hundreds of objects with no time to spare: each call freed a piece.
    EXPECT_GT(calls, 3u);
    EXPECT_FALSE(pdf::released_documents_pending());
    EXPECT_EQ(bytes.use_count(), 1);
  }
}

}  // namespace
