#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "pdf_fixture.h"
#include "platform/os/opener.h"
#include "platform/os/private_folder.h"

namespace os = tirven::platform::os;
namespace fs = std::filesystem;

namespace {

using Bytes = std::vector<std::uint8_t>;
using quorsel_core::testing::TempFile;

unsigned mode_of(const fs::path& p) {
  struct stat st {};
  if (::lstat(p.c_str(), &st) != 0) return 0;
  return st.st_mode & 07777;
}

std::string read_text(const fs::path& p) {
  std::ifstream in(p);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Polls until `done` holds or a generous bound passes (the bound only guards against a hang).
template <class Pred>
bool eventually(Pred done) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (std::chrono::steady_clock::now() < until) {
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return done();
}

// Field `n` (1-based, after the command name) of /proc/PID/stat; none once the process is gone.
std::optional<std::string> stat_field(pid_t pid, int n) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  if (!std::getline(in, line)) return std::nullopt;
  const auto close = line.rfind(')');
  if (close == std::string::npos) return std::nullopt;
  std::istringstream rest(line.substr(close + 2));
  std::string field;
  // Field 3 is the state, right after the command name.
  for (int i = 3; i <= n && rest >> field; ++i) {
  }
  return field;
}

TEST(PrivateFolder, IsMadeForTheUserAloneAndGoesWithItsContents) {
  TempFile root("unused");
  fs::path made;
  {
    auto folder = os::PrivateFolder::create(root.folder(), "quorsel-attachments-");
    ASSERT_TRUE(folder) << folder.error();
    made = folder->path();
    EXPECT_EQ(made.parent_path(), root.folder());
    EXPECT_EQ(made.filename().string().rfind("quorsel-attachments-", 0), 0u);
    EXPECT_EQ(mode_of(made), 0700u);
    auto written = folder->write_file("a.txt", Bytes{'h', 'i'});
    ASSERT_TRUE(written) << written.error();
    EXPECT_EQ(*written, made / "a.txt");
    EXPECT_EQ(mode_of(*written), 0600u);
    fs::create_directory(made / "inner");
    std::ofstream(made / "inner" / "b.txt") << "b";

    // A moved-from owner removes nothing; the folder goes with its last owner.
    std::optional<os::PrivateFolder> moved;
    {
      os::PrivateFolder from = std::move(*folder);
      moved.emplace(std::move(from));
    }
    EXPECT_TRUE(fs::exists(made / "a.txt"));
    EXPECT_EQ(moved->path(), made);
  }
  EXPECT_FALSE(fs::exists(made));
  EXPECT_TRUE(fs::exists(root.folder()));
}

TEST(PrivateFolder, WritingReplacesTheFileAndNeverFollowsALink) {
  TempFile root("unused");
  auto folder = os::PrivateFolder::create(root.folder(), "t-");
  ASSERT_TRUE(folder);
  const fs::path outside = root.folder() / "outside.txt";
  std::ofstream(outside) << "keep";
  fs::create_symlink(outside, folder->path() / "x.txt");

  ASSERT_TRUE(folder->write_file("x.txt", Bytes{'1'}));
  EXPECT_EQ(read_text(outside), "keep");
  EXPECT_FALSE(fs::is_symlink(folder->path() / "x.txt"));
  ASSERT_TRUE(folder->write_file("x.txt", Bytes{'2', '2'}));
  EXPECT_EQ(read_text(folder->path() / "x.txt"), "22");
  // Only the file itself: no temporary file stays behind.
  EXPECT_EQ(std::distance(fs::directory_iterator(folder->path()), fs::directory_iterator()), 1);
}

TEST(PrivateFolder, OnlyPlainNamesAreWritten) {
  TempFile root("unused");
  auto folder = os::PrivateFolder::create(root.folder(), "t-");
  ASSERT_TRUE(folder);
  for (const char* name : {"", ".", "..", "../escape.txt", "a/b.txt"})
    EXPECT_FALSE(folder->write_file(name, Bytes{'x'})) << '"' << name << '"';
  EXPECT_FALSE(fs::exists(root.folder() / "escape.txt"));
  EXPECT_EQ(std::distance(fs::directory_iterator(folder->path()), fs::directory_iterator()), 0);
}

TEST(PrivateFolder, AMissingRootIsReported) {
  TempFile root("unused");
  auto folder = os::PrivateFolder::create(root.folder() / "absent", "t-");
  ASSERT_FALSE(folder);
  EXPECT_EQ(folder.error(), "No such file or directory");
}

TEST(LaunchDetached, RunsInItsOwnSessionAndLeavesNoZombie) {
  TempFile marker("pid");
  const fs::path go = marker.folder() / "go";
  // The child says who it is, then waits for the test's word before it ends.
  const std::string script = "echo $$ > '" + marker.path().string() + "'; echo noise; while [ ! -e '" +
                             go.string() + "' ]; do sleep 0.01; done";
  ASSERT_TRUE(os::launch_detached({"/bin/sh", "-c", script}));
  ASSERT_TRUE(eventually([&] { return read_text(marker.path()).find('\n') != std::string::npos; }));
  const pid_t pid = std::stoi(read_text(marker.path()));
  ASSERT_GT(pid, 0);
  // Its own session (it leads it), apart from ours: our end does not take it along.
  EXPECT_EQ(stat_field(pid, 6), std::to_string(pid));
  EXPECT_NE(::getsid(0), pid);

  std::ofstream(go) << "";
  // Reaped by the opener's thread: the process disappears instead of staying a zombie.
  EXPECT_TRUE(eventually([&] { return !stat_field(pid, 3).has_value(); })) << "state " << stat_field(pid, 3).value_or("?");
}

TEST(LaunchDetached, AProgramThatCannotStartIsReported) {
  EXPECT_FALSE(os::launch_detached({"relative/program"}));
  const auto missing = os::launch_detached({"/nonexistent/program"});
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), "No such file or directory");
}

}  // namespace
