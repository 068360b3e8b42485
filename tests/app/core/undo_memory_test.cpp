// The undo history's memory on a large file, measured in a fresh process so that the peak
// resident size is that of the work alone.

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>

#include "app/core/app.h"
#include "fakes.h"

namespace {

using namespace tirven;
namespace obj = quorsel_core::obj;
namespace fixture = quorsel_core::testing;

constexpr const char* kFileVar = "TIRVEN_UNDO_MEMORY_FILE";
constexpr std::size_t kStreamSize = 50u * 1024 * 1024;
constexpr int kEdits = 50;

// Peak resident set size of this process in bytes, from /proc/self/status.
std::uint64_t peak_rss() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("VmHWM:", 0) == 0) return std::stoull(line.substr(6)) * 1024;
  }
  return 0;
}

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

// Runs the child test in a new process of this binary; its exit status and standard output.
std::pair<int, std::string> run_child(const std::string& file) {
  int out[2];
  if (::pipe(out) != 0) return {-1, {}};
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::dup2(out[1], STDOUT_FILENO);
    ::close(out[0]);
    ::close(out[1]);
    ::setenv(kFileVar, file.c_str(), 1);
    const char* argv[] = {"app_tests", "--gtest_also_run_disabled_tests",
                          "--gtest_filter=UndoMemoryChild.*", nullptr};
    ::execv("/proc/self/exe", const_cast<char* const*>(argv));
    ::_exit(127);
  }
  ::close(out[1]);
  std::string text;
  char buf[4096];
  for (ssize_t n; (n = ::read(out[0], buf, sizeof buf)) > 0;) text.append(buf, static_cast<std::size_t>(n));
  ::close(out[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, text};
}

TEST(UndoMemory, FiftyEditsOnALargeFileKeepFarLessThanFiftyCopies) {
  fixture::TempFile file("large.pdf");
  file.write(large_file());
  auto [status, output] = run_child(file.path().string());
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

  const std::uint64_t peak = peak_rss();
  const std::uint64_t bound = 3 * size + 100u * 1024 * 1024;
  std::cout << "undo-memory: peak_rss=" << peak << " bytes (" << peak / (1024 * 1024)
            << " MiB), file_size=" << size << " bytes (" << size / (1024 * 1024)
            << " MiB), bound=" << bound << " bytes, whole-file snapshots would need "
            << (kEdits * size) / (1024 * 1024) << " MiB\n";
  EXPECT_GT(peak, size);  // the file itself was in memory
  EXPECT_LT(peak, bound);
}

}  // namespace
