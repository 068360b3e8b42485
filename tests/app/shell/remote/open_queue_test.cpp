// The open-documents queue: paths from anywhere, opened in order at the next frame.

#include "app/shell/remote/open_queue.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <thread>
#include <vector>

#include "app/document/tabs/app.h"
#include "fakes.h"
#include "pdf_fixture.h"

namespace {

using namespace tirven;
namespace fs = std::filesystem;
namespace fixture = quorsel_core::testing;
using fakes::AppHarness;

TEST(OpenQueue, OpensWaitingFilesInOrderAtTheNextFrameWithoutParameters) {
  fixture::TempFile a("a.pdf"), b("b b\xC3\xA9.pdf"), c("c.pdf#page=2");
  a.write(fixture::page_document(1).bytes());
  b.write(fixture::page_document(2).bytes());
  c.write(fixture::page_document(3).bytes());
  open_queue::Queue queue;
  AppHarness h;

  // Before the first frame nothing is woken; the first frame opens them.
  queue.push({a.path()});
  queue.push({});
  EXPECT_EQ(h.kit.repaints, 0);
  open_queue::frame(queue, h.app);
  ASSERT_EQ(h.app.tabs.size(), 1u);

  // Later arrivals ask for a frame; one already open becomes the active tab again.
  queue.push({b.path(), a.path(), c.path()});
  EXPECT_EQ(h.kit.repaints, 1);
  EXPECT_EQ(h.app.tabs.size(), 1u);  // nothing opens outside a frame
  open_queue::frame(queue, h.app);
  ASSERT_EQ(h.app.tabs.size(), 3u);
  EXPECT_EQ(h.app.tabs[1].path, b.path());
  // A "#" in a name is part of the name.
  EXPECT_EQ(h.app.tabs[2].path, c.path());
  EXPECT_EQ(h.app.tabs[2].page, 0u);
  EXPECT_FALSE(h.app.tabs[2].nav_target.has_value());
  EXPECT_EQ(h.app.active, 2u);
  EXPECT_TRUE(queue.take().empty());

  // A missing file is reported by the opener like any other.
  queue.push({a.folder() / "gone.pdf"});
  open_queue::frame(queue, h.app);
  EXPECT_TRUE(h.app.dialogs.error.has_value());
  EXPECT_EQ(h.app.tabs.size(), 3u);
}

TEST(OpenQueue, TheFirstToolkitStaysAndPushesFromOtherThreadsAllArrive) {
  open_queue::Queue queue;
  AppHarness first, second;
  open_queue::frame(queue, first.app);
  open_queue::frame(queue, second.app);
  queue.push({"x.pdf"});
  EXPECT_EQ(first.kit.repaints, 1);
  EXPECT_EQ(second.kit.repaints, 0);

  // Not attached, so that only the queue itself is shared between the threads.
  open_queue::Queue shared;
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&shared, t] {
      for (int i = 0; i < 100; ++i) shared.push({fs::path(std::to_string(t) + "-" + std::to_string(i))});
    });
  for (auto& t : threads) t.join();
  const auto all = shared.take();
  ASSERT_EQ(all.size(), 400u);
  // Each thread's paths keep their order.
  for (int t = 0; t < 4; ++t) {
    int next = 0;
    for (const auto& p : all) {
      if (p.string().starts_with(std::to_string(t) + "-")) {
        EXPECT_EQ(p.string(), std::to_string(t) + "-" + std::to_string(next));
        ++next;
      }
    }
    EXPECT_EQ(next, 100);
  }
}

}  // namespace
