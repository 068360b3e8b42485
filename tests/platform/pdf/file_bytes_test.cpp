#include "platform/pdf/file_bytes.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <random>
#include <cstdint>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "ci_need.h"
#include "platform/pdf/file_lease.h"
#include "pdf_fixture.h"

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

// Whether the file system under `path` grants read leases (ext4, tmpfs and most local ones
// do); where it does not, large files are read as before.
bool leases_work(const std::filesystem::path& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  const bool ok = fd >= 0 && ::fcntl(fd, F_SETLEASE, F_RDLCK) == 0;
  if (fd >= 0) ::close(fd);
  return ok;
}

std::vector<std::uint8_t> noise(std::size_t n, unsigned seed) {
  std::mt19937 gen(seed);
  std::vector<std::uint8_t> v(n);
  for (auto& b : v) b = static_cast<std::uint8_t>(gen());
  return v;
}

std::optional<pdf::FileBytes> leased(const std::filesystem::path& path, std::size_t size, std::size_t room) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  auto b = pdf::FileBytes::leased(fd, size, size + room);
  ::close(fd);  // the bytes keep a descriptor of their own
  return b;
}

TEST(FileBytesLeased, AnotherProgramChangingTheFileLeavesTheBytesAsTheyWereOpened) {
  struct Case {
    const char* what;
    std::string command;  // FILE is the mapped file, OTHER a file of other bytes
    std::size_t size;
  };
  const std::size_t mib = std::size_t{1} << 20;
  const Case cases[] = {
      {"truncated to nothing", ": > FILE", 9 * mib + 123},
      {"truncated within a page", "python3 -c 'import os, sys; os.truncate(sys.argv[1], 5000)' FILE", 9 * mib},
      {"written over in place", "dd if=OTHER of=FILE bs=65536 count=2 conv=notrunc status=none", 9 * mib + 4095},
      {"replaced by another file's bytes", "cp OTHER FILE", 8 * mib + 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    quorsel_core::testing::TempFile file("mapped.bin"), other("other.bin");
    const auto original = noise(c.size, 7);
    file.write(original);
    other.write(noise(3 * mib, 8));
    TIRVEN_NEED(leases_work(file.path()), "no read leases on " + file.folder().string());
    // Taken on a thread that is gone when the other program comes, as an open's job is.
    std::optional<pdf::FileBytes> bytes;
    std::thread([&] { bytes = leased(file.path(), c.size, 64 * 1024); }).join();
    ASSERT_TRUE(bytes);
    EXPECT_TRUE(bytes->maps_file());
    ASSERT_TRUE(*bytes == original);
    // An append goes after the file's bytes, never into the file's last page.
    const auto tail = raw("appended");
    const auto longer = bytes->appended(tail);
    EXPECT_TRUE(bytes->extended_by(longer));
    EXPECT_EQ(quorsel_core::testing::read_file(file.path()), original);
    // Read from the file, the bytes are the same, appended ones included.
    std::vector<std::uint8_t> read;
    const auto collect = [&](std::span<const std::uint8_t> piece) {
      read.insert(read.end(), piece.begin(), piece.end());
      return true;
    };
    EXPECT_TRUE(longer.read_mapped_file(collect));
    EXPECT_TRUE(longer == read);

    std::string command = c.command;
    command.replace(command.find("FILE"), 4, file.path().string());
    if (const auto at = command.find("OTHER"); at != std::string::npos) command.replace(at, 5, other.path().string());
    // The other program waits on the lease until the pages are ours.
    ASSERT_EQ(quorsel_core::testing::run_program({"sh", "-c", command}), 0) << command;
    EXPECT_NE(quorsel_core::testing::read_file(file.path()), original);
    EXPECT_FALSE(bytes->maps_file());
    EXPECT_TRUE(*bytes == original);
    EXPECT_FALSE(bytes->lost()) << "an answered break keeps every byte";
    EXPECT_FALSE(longer.lost());
    // The file is no longer theirs: they are read from memory.
    EXPECT_FALSE(bytes->read_mapped_file(collect));
    ASSERT_EQ(longer.size(), c.size + tail.size());
    EXPECT_TRUE(std::equal(original.begin(), original.end(), longer.begin()));
    EXPECT_TRUE(std::equal(tail.begin(), tail.end(), longer.begin() + c.size));
  }
}

TEST(FileBytesLeased, AFileOpenForWritingOrTooSmallIsReadInstead) {
  quorsel_core::testing::TempFile file("busy.bin");
  const auto original = noise(std::size_t{9} << 20, 3);
  file.write(original);
  TIRVEN_NEED(leases_work(file.path()), "no read leases on " + file.folder().string());
  {
    // Another writer could change it under a mapping: no lease is granted.
    const int writer = ::open(file.path().c_str(), O_WRONLY | O_CLOEXEC);
    ASSERT_GE(writer, 0);
    EXPECT_FALSE(leased(file.path(), original.size(), 4096));
    ::close(writer);
  }
  // A size that is not the file's (it changed since it was looked at) is refused too.
  EXPECT_FALSE(leased(file.path(), original.size() - 1, 4096));
  EXPECT_FALSE(leased(file.path(), 0, 4096));
  auto bytes = leased(file.path(), original.size(), 4096);
  ASSERT_TRUE(bytes);
  EXPECT_TRUE(*bytes == original);
}

// A lease the kernel took back without its break being answered (a process stopped for longer
// than the kernel waits): the file truncated under the mapping reads as zeros, never SIGBUS,
// and the slot is given back as usual.
TEST(FileLease, PagesTheFileLostUnderALeaseTakenBackReadAsZeros) {
  quorsel_core::testing::TempFile file("lost.bin");
  const std::size_t size = (std::size_t{9} << 20) + 100;
  const auto original = noise(size, 5);
  file.write(original);
  TIRVEN_NEED(leases_work(file.path()), "no read leases on " + file.folder().string());
  const int fd = ::open(file.path().c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  const std::size_t span = size + 4096;
  void* area = ::mmap(nullptr, span, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  ASSERT_NE(area, MAP_FAILED);
  auto* at = static_cast<std::uint8_t*>(area);
  std::atomic<bool> flag{false};
  const int slot = pdf::lease::map_leased(fd, size, at, &flag);
  ASSERT_GE(slot, 0);
  EXPECT_TRUE(std::equal(original.begin(), original.end(), at));
  pdf::lease::drop_lease_for_test(slot);
  // No lease now: the truncation goes ahead at once and nothing is copied.
  ASSERT_EQ(::truncate(file.path().c_str(), 4096), 0);
  EXPECT_TRUE(std::equal(original.begin(), original.begin() + 4096, at)) << "the page the file kept";
  EXPECT_FALSE(flag.load()) << "nothing lost was read yet";
  const std::size_t lost = (size / 4096) * 4096;
  EXPECT_TRUE(std::all_of(at + 4096, at + lost, [](std::uint8_t b) { return b == 0; }));
  // The fault itself says so, not a later look at the file.
  EXPECT_TRUE(flag.load());
  // The last partial page was read, not mapped: it stays as it was.
  EXPECT_TRUE(std::equal(original.begin() + static_cast<std::ptrdiff_t>(lost), original.end(), at + lost));
  pdf::lease::release(slot);
  ::munmap(area, span);
  ::close(fd);
}

// While set, every lease break goes unanswered, as when the process is stopped for longer
// than the kernel waits.
struct UnansweredBreaks {
  UnansweredBreaks() { pdf::lease::leave_breaks_unanswered_for_test(true); }
  ~UnansweredBreaks() { pdf::lease::leave_breaks_unanswered_for_test(false); }
  UnansweredBreaks(const UnansweredBreaks&) = delete;
  UnansweredBreaks& operator=(const UnansweredBreaks&) = delete;
};

// Another program changes the file while its break goes unanswered: whatever of the file the
// bytes can no longer hold marks them lost, and every copy of them (an append that did not
// fit), made before or after; a change that takes nothing from them does not.
TEST(FileBytesLeased, BytesTheFileLostUnderAnUnansweredBreakAreMarkedLost) {
  struct Case {
    const char* what;
    std::string command;    // FILE is the mapped file, OTHER a file of other bytes as large
    std::size_t kept;       // the first bytes the file still holds as they were
    std::size_t zeros_end;  // bytes from `kept` up to here now read as zeros (none when equal)
    bool lost;
    bool read_marks;  // reading the zeros is what marks them
  };
  const std::size_t mib = std::size_t{1} << 20;
  const std::size_t size = 9 * mib + 123;
  const std::size_t whole = size / 4096 * 4096;
  const Case cases[] = {
      {"truncated to nothing", ": > FILE", 0, whole, true, true},
      {"truncated within a page", "python3 -c 'import os, sys; os.truncate(sys.argv[1], 5000)' FILE", 5000, whole, true,
       true},
      {"replaced by another file's bytes", "cp OTHER FILE", 0, 0, true, false},
      // Without opening it: the lease stays.
      {"given a new time only", "python3 -c 'import os, sys; os.utime(sys.argv[1], (1, 1))' FILE", size, size, false,
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    quorsel_core::testing::TempFile file("lost.bin"), other("other.bin");
    const auto original = noise(size, 11);
    file.write(original);
    other.write(noise(size, 12));
    TIRVEN_NEED(leases_work(file.path()), "no read leases on " + file.folder().string());
    std::optional<pdf::FileBytes> bytes = leased(file.path(), size, 4096);
    ASSERT_TRUE(bytes);
    ASSERT_TRUE(*bytes == original);
    EXPECT_FALSE(bytes->lost());
    const auto mark = bytes->lost_mark();
    ASSERT_TRUE(mark);
    // More than the room: a buffer of its own, holding a copy of the file's bytes.
    const std::vector<std::uint8_t> tail(8192, 'x');
    const pdf::FileBytes copied_before = bytes->appended(tail);
    ASSERT_FALSE(bytes->extended_by(copied_before));
    EXPECT_FALSE(copied_before.lost());

    std::string command = c.command;
    command.replace(command.find("FILE"), 4, file.path().string());
    if (const auto at = command.find("OTHER"); at != std::string::npos) command.replace(at, 5, other.path().string());
    {
      const UnansweredBreaks unanswered;
      ASSERT_EQ(quorsel_core::testing::run_program({"sh", "-c", command}), 0) << command;
    }
    EXPECT_FALSE(mark->load()) << "nothing was read since";
    const auto* b = bytes->data();
    EXPECT_TRUE(std::equal(original.begin(), original.begin() + static_cast<std::ptrdiff_t>(c.kept), b));
    EXPECT_TRUE(std::all_of(b + c.kept, b + c.zeros_end, [](std::uint8_t v) { return v == 0; }));
    EXPECT_EQ(mark->load(), c.read_marks);
    EXPECT_EQ(bytes->lost(), c.lost);
    EXPECT_EQ(copied_before.lost(), c.lost);
    const pdf::FileBytes copied_after = bytes->appended(tail);
    EXPECT_EQ(copied_after.lost(), c.lost);
    if (!c.lost) {
      EXPECT_TRUE(*bytes == original);
      EXPECT_TRUE(bytes->maps_file());
    }
    // Bytes that never mapped a file have nothing to lose.
    EXPECT_FALSE(pdf::FileBytes(original).lost());
    EXPECT_FALSE(pdf::FileBytes(original).lost_mark());
  }
}

}  // namespace
