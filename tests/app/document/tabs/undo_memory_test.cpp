// The undo history's memory on a large file, measured in a fresh process so that the peak
// resident size is that of the work alone.

#include <gtest/gtest.h>
#include <cstdint>
#include <cstdlib>
#include <iostream>
#include <sstream>
#include <string>

#include "app/document/tabs/app.h"
#include "fakes.h"

namespace {

using namespace tirven;
namespace obj = quorsel_core::obj;
namespace fixture = quorsel_core::testing;

constexpr const char* kFileVar = "TIRVEN_UNDO_MEMORY_FILE";
constexpr std::size_t kStreamSize = 50u * 1024 * 1024;
constexpr int kEdits = 50;

// One page and one 50 MiB stream of random bytes, so that nothing can share or compress it.
std::vector<std::uint8_t> large_file() {
  auto f = fixture::page_document(1);
  std::vector<std::uint8_t> noise(kStreamSize);
  std::uint64_t x = 0x9E3779B97F4A7C15u;
  for (std::size_t i = 0; i < noise.size(); i += 8) {
    x ^= x << 13;
    x ^= x >> 7;
    x ^= x << 17;
    for (std::size_t k = 0; k < 8 && i + k < noise.size(); ++k) noise[i + k] = static_cast<std::uint8_t>(x >> (8 * k));
  }
  obj::Stream blob{obj::Dict::typed("XObject")
                       .with("Subtype", obj::Object::name("Form"))
                       .with("BBox", obj::Object::rect({0, 0, 1, 1})),
                   std::move(noise)};
  const auto ref = f.add(std::move(blob));
  auto page = *f.objects.at(obj::ObjRef{3, 0}).as_dict();
  page.get_mut("Resources")->as_dict()->set("XObject", obj::Dict{}.with("Blob", ref));
  f.set(obj::ObjRef{3, 0}, std::move(page));
  return f.bytes();
}

TEST(UndoMemory, FiftyEditsOnALargeFileKeepFarLessThanFiftyCopies) {
  fixture::TempFile file("large.pdf");
  file.write(large_file());
  auto [status, output] = fixture::run_fresh_child("UndoMemoryChild.*", {{kFileVar, file.path().string()}});
  std::istringstream lines(output);
  for (std::string line; std::getline(lines, line);) {
    if (line.rfind("undo-memory:", 0) == 0) std::cout << line << "\n";
  }
  EXPECT_EQ(status, 0) << output;
  EXPECT_NE(output.find("undo-memory: peak_rss="), std::string::npos) << output;
}

// Run only by the test above, in its own process.
TEST(UndoMemoryChild, DISABLED_FiftyEditsThenFiftyUndos) {
  const char* path = std::getenv(kFileVar);
  if (!path) GTEST_SKIP() << "runs as a child of UndoMemory";
  fakes::AppHarness h;
  h.app.open_path(path);
  tirven::limits_guard::finish_checks(h.app);
  ASSERT_EQ(h.app.tabs.size(), 1u) << h.app.dialogs.error.value_or("");
  auto& t = h.app.tabs[0];
  ASSERT_FALSE(t.defused());
  const auto original = *t.fingerprint;
  const std::uint64_t size = original.len;

  for (int i = 0; i < kEdits; ++i) {
    auto bytes = fakes::with_square(*t.doc, 10.0 + i);
    ASSERT_FALSE(bytes.empty());
    ASSERT_TRUE(t.apply_edit(std::move(bytes)));
  }
  ASSERT_EQ(t.undo_list.size(), static_cast<std::size_t>(kEdits));
  for (int i = 0; i < kEdits; ++i) t.undo();
  EXPECT_TRUE(t.undo_list.empty());
  EXPECT_EQ(t.redo_list.size(), static_cast<std::size_t>(kEdits));
  const auto now = quorsel_core::persist::Fingerprint::of_bytes(*t.doc->data());
  EXPECT_TRUE(now.matches(original)) << "50 undos must give the original bytes exactly";

  const std::uint64_t peak = fixture::peak_rss();
  const std::uint64_t bound = 3 * size + 100u * 1024 * 1024;
  std::cout << "undo-memory: peak_rss=" << peak << " bytes (" << peak / (1024 * 1024)
            << " MiB), file_size=" << size << " bytes (" << size / (1024 * 1024)
            << " MiB), bound=" << bound << " bytes, whole-file snapshots would need "
            << (kEdits * size) / (1024 * 1024) << " MiB\n";
  EXPECT_GT(peak, size);  // the file itself was in memory
  EXPECT_LT(peak, bound);
}

}  // namespace
