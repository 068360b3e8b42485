#include "app/core/late_release.h"

#include <gtest/gtest.h>

#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "app/core/tab.h"

#include "fakes.h"

namespace {

using namespace tirven;
namespace fixture = quorsel_core::testing;

struct Recorder {
  std::mutex mutex;
  std::vector<int> order;
  std::vector<std::thread::id> threads;
};

struct Noted {
  Recorder* to;
  int n;
  ~Noted() {
    std::lock_guard lock(to->mutex);
    to->order.push_back(n);
    to->threads.push_back(std::this_thread::get_id());
  }
};

TEST(LateRelease, LastReferencesGoOnAnotherThreadInOrder) {
  Recorder rec;
  auto kept = std::make_shared<const Noted>(&rec, 0);
  for (int n = 1; n <= 3; ++n) late_release::release(std::make_shared<const Noted>(&rec, n));
  // Not the last reference: nothing is destroyed until this one goes too.
  late_release::release(kept);
  late_release::drain();
  std::lock_guard lock(rec.mutex);
  EXPECT_EQ(rec.order, (std::vector<int>{1, 2, 3}));
  for (const auto& id : rec.threads) EXPECT_NE(id, std::this_thread::get_id());
  ASSERT_NE(kept, nullptr);
  EXPECT_EQ(kept.use_count(), 1);  // the queue let go of its copy
}

TEST(LateRelease, ATabLetsGoOfEveryDocumentItReplacedOrHeld) {
  std::vector<std::weak_ptr<const void>> docs;
  {
    tab::Tab t(*quorsel_core::document::Document::from_bytes(fixture::page_document(2).bytes()), prefs::Prefs{});
    docs.push_back(t.doc->pdf()->lifetime());
    for (int size : {10, 20}) {
      ASSERT_TRUE(t.apply_edit(fakes::with_square(*t.doc, size)));
      docs.push_back(t.doc->pdf()->lifetime());
    }
    t.undo();
    docs.push_back(t.doc->pdf()->lifetime());
    late_release::drain();
    // Only the current document is left; the display copy is it or one made from it.
    std::size_t alive = 0;
    for (const auto& d : docs) alive += !d.expired();
    EXPECT_EQ(alive, 1u);
    EXPECT_FALSE(docs.back().expired());
  }
  late_release::drain();
  for (const auto& d : docs) EXPECT_TRUE(d.expired());
}

}  // namespace
