// Eight participants publish into one real review folder at once while four others keep
// reading it: readers see whole files only, and one merge takes in every comment once.

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "core/syntax/textstr.h"
#include "pdf_fixture.h"
#include "review_peer.h"
#include "share/review/folder.h"
#include "share/review/merge.h"
#include "share/util/util.h"

namespace {

namespace review = quorsel_share::review;
namespace obj = quorsel_core::obj;
namespace fs = std::filesystem;
namespace fx = quorsel_core::testing;

constexpr int kPublishers = 8;
constexpr int kReaders = 4;
constexpr int kRounds = 50;
constexpr int kPerRound = 3;
const char* const kId = "0123456789abcdef";

review::Person peer_person(int index) {
  return review::Person::make("Peer " + std::to_string(index), "peer" + std::to_string(index) + "@example.org");
}

std::string peer_name(int index, int n) { return "p" + std::to_string(index) + "-" + std::to_string(n); }

const char* peer_env(const char* name) {
  const char* v = std::getenv(name);
  return v ? v : "";
}

// Publisher: a document of 3, 6 ... 150 comments, published as publishing does each time.
TEST(ReviewPeer, DISABLED_Publisher) {
  const int index = std::atoi(peer_env("REVIEW_PEER_INDEX"));
  const review::SharedFolder folder{peer_env("REVIEW_PEER_DIR"), kId};
  const auto me = peer_person(index);
  for (int round = 1; round <= kRounds; ++round) {
    auto f = fx::page_document(3);
    std::vector<obj::Array> annots(3);
    std::set<std::string> names;
    for (int n = 0; n < round * kPerRound; ++n) {
      const auto ref = f.add(obj::Dict::typed("Annot")
                                 .with("Subtype", obj::Object::name("Text"))
                                 .with("Rect", obj::Object::rect({10.0 + n, 10, 30.0 + n, 30}))
                                 .with("NM", obj::Object::string(peer_name(index, n)))
                                 .with("Contents", obj::Object::string("note " + std::to_string(n))));
      annots[static_cast<std::size_t>(n % 3)].push_back(obj::Object(ref));
      names.insert(peer_name(index, n));
    }
    for (std::size_t p = 0; p < 3; ++p) f.objects.at(fx::page_obj(p)).as_dict()->set("Annots", obj::Object(annots[p]));
    const auto doc = fx::must_open(f.bytes());
    const auto text = review::comments_xfdf(doc, names, {kId, me.name, me.email, quorsel_share::util::now_rfc3339()});
    const auto path = folder.file_of(me);
    const auto written = quorsel_share::util::write_atomic(
        path, std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()),
        folder.mode_for(false));
    ASSERT_TRUE(written) << written.error().message();
    folder.share_mode(path, false);
  }
}

// Reader: until the publishers are done, every record is a whole published file, and no
// participant's file ever goes back to fewer comments.
TEST(ReviewPeer, DISABLED_Reader) {
  const fs::path dir = peer_env("REVIEW_PEER_DIR");
  const review::SharedFolder folder{dir, kId};
  std::map<std::string, int> index_of;
  for (int i = 0; i < kPublishers; ++i) index_of[peer_person(i).key()] = i;
  std::map<std::string, std::size_t> last;
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::minutes(10);  // hang bound only
  int reads = 0;
  for (bool done = false; !done && std::chrono::steady_clock::now() < give_up;) {
    done = fs::exists(dir / "done");
    const auto read = folder.read_published();
    ASSERT_TRUE(read) << read.error().message();
    ++reads;
    ASSERT_TRUE(read->problems.empty()) << read->problems.front();
    for (const auto& r : read->records) {
      ASSERT_TRUE(index_of.contains(r.key)) << r.key;
      const auto n = r.comments.size();
      ASSERT_TRUE(n > 0 && n % kPerRound == 0 && n <= std::size_t{kRounds * kPerRound}) << r.key << " " << n;
      std::set<std::string> got, want;
      for (std::size_t i = 0; i < n; ++i) {
        got.insert(r.comments[i].name.value_or(""));
        want.insert(peer_name(index_of[r.key], static_cast<int>(i)));
      }
      ASSERT_EQ(got, want) << r.key;
      ASSERT_GE(n, last[r.key]) << r.key;
      last[r.key] = n;
    }
  }
  std::printf("reads=%d\n", reads);
}

// Everything the child needs is made before fork: between fork and exec it only calls what
// is safe there, as other threads of this process may hold the allocator's lock.
pid_t peer_spawn(const std::string& filter, const fs::path& dir, int index, const fs::path& log) {
  const std::string filter_arg = "--gtest_filter=" + filter;
  std::vector<std::string> env{"REVIEW_PEER_DIR=" + dir.string(), "REVIEW_PEER_INDEX=" + std::to_string(index)};
  for (char** e = environ; *e; ++e)
    if (!std::string_view(*e).starts_with("REVIEW_PEER_")) env.emplace_back(*e);
  std::vector<char*> envp;
  for (auto& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  const char* argv[] = {"share_tests", "--gtest_also_run_disabled_tests", filter_arg.c_str(), nullptr};
  const int out = ::open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  const pid_t pid = ::fork();
  if (pid == 0) {
    if (out >= 0) ::dup2(out, STDOUT_FILENO);
    ::execve("/proc/self/exe", const_cast<char* const*>(argv), envp.data());
    ::_exit(127);
  }
  if (out >= 0) ::close(out);
  return pid;
}

int peer_wait(pid_t pid) {
  int status = 0;
  if (::waitpid(pid, &status, 0) != pid) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(ReviewPeer, PublishersAndReadersShareOneFolder) {
  const fs::path base = fs::temp_directory_path() / ("review-peer-" + quorsel_share::util::random_hex(6));
  const review::SharedFolder folder{base / "shared", kId};
  fs::create_directories(folder.comments_dir());

  std::vector<pid_t> readers, publishers;
  for (int i = 0; i < kReaders; ++i)
    readers.push_back(peer_spawn("ReviewPeer.DISABLED_Reader", folder.root, i, base / ("reader-" + std::to_string(i))));
  for (int i = 0; i < kPublishers; ++i)
    publishers.push_back(peer_spawn("ReviewPeer.DISABLED_Publisher", folder.root, i, base / ("pub-" + std::to_string(i))));
  for (std::size_t i = 0; i < publishers.size(); ++i)
    EXPECT_EQ(peer_wait(publishers[i]), 0) << fx::read_text(base / ("pub-" + std::to_string(i)));
  std::ofstream(folder.root / "done").put('\n');
  for (std::size_t i = 0; i < readers.size(); ++i) {
    const auto log = base / ("reader-" + std::to_string(i));
    EXPECT_EQ(peer_wait(readers[i]), 0) << fx::read_text(log);
    EXPECT_NE(fx::read_text(log).find("reads="), std::string::npos);
  }

  // Only the eight files are left: no temporary file of any writer.
  std::set<std::string> left;
  for (const auto& e : fs::directory_iterator(folder.comments_dir())) left.insert(e.path().filename().string());
  std::set<std::string> expected;
  for (int i = 0; i < kPublishers; ++i) expected.insert(peer_person(i).key() + ".xfdf");
  EXPECT_EQ(left, expected);

  const auto read = folder.read_published();
  ASSERT_TRUE(read);
  EXPECT_TRUE(read->problems.empty());
  ASSERT_EQ(read->records.size(), std::size_t{kPublishers});
  auto meta = review::ReviewMeta::make(review::Kind::Shared, "Peers", review::Person::make("Init", "init@example.org"), {},
                                       std::nullopt);
  const auto copy = review::make_review_copy(fx::must_open(fx::page_document(3).bytes()), meta);
  ASSERT_TRUE(copy);
  const auto merged = review::merge(fx::must_open(*copy), meta, review::Person::make("Reader", "reader@example.org"),
                                    read->records);
  ASSERT_TRUE(merged);
  ASSERT_TRUE(merged->bytes);
  ASSERT_EQ(merged->report.added.size(), std::size_t{kPublishers});
  for (const auto& [who, count] : merged->report.added) EXPECT_EQ(count, std::uint64_t{kRounds * kPerRound}) << who;

  const auto out = fx::must_open(*merged->bytes);
  EXPECT_FALSE(out.was_repaired());
  const auto comments = review::review_comments(out);
  ASSERT_EQ(comments.size(), std::size_t{kPublishers * kRounds * kPerRound});
  for (const auto& c : comments) {
    ASSERT_TRUE(c.unique_name);
    const int index = std::atoi(c.unique_name->c_str() + 1);
    EXPECT_EQ(review::merged_from(out, c), peer_person(index).key()) << *c.unique_name;
  }
  const auto names = review_peer::listed_names(*merged->bytes);
  ASSERT_TRUE(names);
  EXPECT_EQ(names->size(), comments.size());
  EXPECT_EQ(std::set<std::string>(names->begin(), names->end()).size(), names->size());
  fs::remove_all(base);
}

}  // namespace
