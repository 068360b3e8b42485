#include "platform/pdf/file_bytes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace {

namespace pdf = tirven::platform::pdf;

std::vector<std::uint8_t> raw(std::string_view s) { return {s.begin(), s.end()}; }

// Bytes as a file read from disk holds them: room after them for appends.
pdf::FileBytes roomy(std::string_view s, std::size_t room = 256) {
  std::vector<std::uint8_t> v;
  v.reserve(s.size() + room);
  v.insert(v.end(), s.begin(), s.end());
  return pdf::FileBytes(std::move(v));
}

std::string text(const pdf::FileBytes& b) { return {b.begin(), b.end()}; }

TEST(FileBytes, VersionsAppendedOneAfterAnotherShareOneBuffer) {
  const pdf::FileBytes first = roomy("%PDF-1.7\n");
  const pdf::FileBytes second = first.appended(raw("one\n"));
  const pdf::FileBytes third = second.appended(raw("two\n"));
  EXPECT_EQ(text(first), "%PDF-1.7\n");
  EXPECT_EQ(text(second), "%PDF-1.7\none\n");
  EXPECT_EQ(text(third), "%PDF-1.7\none\ntwo\n");
  EXPECT_EQ(second.data(), first.data());
  EXPECT_EQ(third.data(), first.data());
  EXPECT_TRUE(first.extended_by(third));
  EXPECT_TRUE(second.extended_by(third));
  EXPECT_TRUE(first.extended_by(first));
  EXPECT_FALSE(third.extended_by(second));

  // An earlier version as a view: no copy, and it knows the later ones extend it.
  const pdf::FileBytes back = third.prefix(second.size());
  EXPECT_EQ(back.data(), first.data());
  EXPECT_EQ(back, second);
  EXPECT_TRUE(back.extended_by(third));
  EXPECT_EQ(third.prefix(1000).size(), third.size());
}

TEST(FileBytes, AVersionBesideALongerOneGetsABufferOfItsOwn) {
  // Undo to the first version, then a different change: the undone version's bytes stay.
  const pdf::FileBytes first = roomy("%PDF-1.7\n");
  const pdf::FileBytes undone = first.appended(raw("one\n"));
  EXPECT_FALSE(first.room_for(1));
  const pdf::FileBytes other = first.appended(raw("other\n"));
  EXPECT_EQ(text(undone), "%PDF-1.7\none\n");
  EXPECT_EQ(text(other), "%PDF-1.7\nother\n");
  EXPECT_NE(other.data(), first.data());
  EXPECT_FALSE(first.extended_by(other));  // equal bytes, but only a comparison can tell
  // The new buffer keeps room: the next version is in place again.
  EXPECT_TRUE(other.room_for(4096));
  const pdf::FileBytes next = other.appended(raw("more\n"));
  EXPECT_EQ(next.data(), other.data());
  EXPECT_EQ(text(next), "%PDF-1.7\nother\nmore\n");
}

TEST(FileBytes, AFullBufferIsCopiedOnceThenAppendedInPlace) {
  std::vector<std::uint8_t> exact = raw("%PDF-1.4\n");
  exact.shrink_to_fit();
  const pdf::FileBytes full(std::move(exact));
  EXPECT_FALSE(full.room_for(1));
  const pdf::FileBytes copied = full.appended(raw("a"));
  EXPECT_NE(copied.data(), full.data());
  EXPECT_EQ(text(full), "%PDF-1.4\n");
  const pdf::FileBytes again = copied.appended(raw("b"));
  EXPECT_EQ(again.data(), copied.data());
  EXPECT_EQ(text(again), "%PDF-1.4\nab");

  const pdf::FileBytes none;
  EXPECT_TRUE(none.empty());
  EXPECT_EQ(text(none.appended(raw("x"))), "x");
}

TEST(FileBytes, ConcurrentAppendsToOneVersionLeaveEachWhole) {
  const pdf::FileBytes base = roomy("%PDF-1.7\n", 1 << 16);
  constexpr int kThreads = 8;
  std::vector<pdf::FileBytes> out(kThreads);
  std::vector<std::thread> threads;
  for (int i = 0; i < kThreads; ++i) {
    threads.emplace_back([&, i] {
      out[static_cast<std::size_t>(i)] = base.appended(raw(std::string(1000, static_cast<char>('a' + i))));
    });
  }
  for (auto& t : threads) t.join();
  int in_place = 0;
  for (int i = 0; i < kThreads; ++i) {
    const auto& b = out[static_cast<std::size_t>(i)];
    EXPECT_EQ(text(b), "%PDF-1.7\n" + std::string(1000, static_cast<char>('a' + i)));
    if (b.data() == base.data()) ++in_place;
  }
  EXPECT_EQ(in_place, 1);
  EXPECT_EQ(text(base), "%PDF-1.7\n");
}

}  // namespace

namespace {

// A file's bytes read piece by piece while a reader asks for ranges: whatever order the
// reader asks in and however many threads read, it gets the file's own bytes, each range as
// soon as its piece has come; a failed piece stops every wait.
TEST(FileBytesArriving, AReaderGetsTheFilesBytesInTheOrderItAsks) {
  constexpr std::size_t kPiece = pdf::Arrival::kPiece;
  const std::size_t size = 5 * kPiece + 1234;
  std::vector<std::uint8_t> file(size);
  for (std::size_t i = 0; i < size; ++i) file[i] = static_cast<std::uint8_t>(i * 7 + i / 4099);
  struct Case {
    unsigned threads;
    std::vector<std::size_t> asks;  // offsets the reader waits for, in order
    std::size_t failing;            // the piece whose read fails; none when past the end
  };
  const std::size_t none = SIZE_MAX;
  const std::vector<Case> cases = {
      {0, {size - 1, 0, 3 * kPiece + 5}, none},  // no thread: the reader reads what it asks
      {1, {size - 10, 2 * kPiece}, none},
      {3, {0}, none},
      {2, {}, none},                              // only the whole waited for
      {0, {kPiece}, 3},                           // a piece after the asked ones fails
      {2, {4 * kPiece}, 3},
      {1, {3 * kPiece + 17}, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "threads " << c.threads << ", failing " << c.failing);
    auto arriving = pdf::FileBytes::arriving(size + 4096, size, c.threads,
                                             [&](std::span<std::uint8_t> piece, std::size_t at) {
                                               if (at / kPiece == c.failing) return false;
                                               std::copy_n(file.begin() + static_cast<std::ptrdiff_t>(at),
                                                           piece.size(), piece.begin());
                                               return true;
                                             });
    pdf::Arrival& arrival = *arriving.arrival;
    EXPECT_EQ(arriving.bytes.size(), size);
    bool stopped = false;
    for (const std::size_t at : c.asks) {
      std::size_t end = 0;
      const bool came = arrival.wait(at, end);
      if (!came) {
        stopped = true;
        continue;
      }
      EXPECT_NE(at / kPiece, c.failing);
      ASSERT_GT(end, at);
      ASSERT_LE(end, size);
      // At least the asked piece, and only bytes that have come.
      EXPECT_GE(end, std::min(size, (at / kPiece + 1) * kPiece));
      EXPECT_TRUE(std::equal(file.begin() + static_cast<std::ptrdiff_t>(at),
                             file.begin() + static_cast<std::ptrdiff_t>(end), arriving.bytes.begin() + at));
    }
    const bool whole = arrival.wait_all();
    arriving.join();
    EXPECT_EQ(whole, c.failing == none);
    if (c.failing == none) {
      EXPECT_FALSE(stopped);
      EXPECT_TRUE(arriving.bytes == file);
      std::size_t end = 0;
      EXPECT_TRUE(arrival.wait(size - 1, end));
      EXPECT_EQ(end, size);
      EXPECT_FALSE(arrival.wait(size, end));
    } else {
      std::size_t end = 0;
      EXPECT_FALSE(arrival.wait(c.failing * kPiece, end));
    }
  }
}

}  // namespace
