#include "share/util/util.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <string>

namespace {

namespace util = quorsel_share::util;

struct TextCase {
  std::string input;
  std::string expected;
};

TEST(ShareUtil, HexAndBase64) {
  EXPECT_EQ(util::hex(std::string_view("\x00\x0f\xab", 3)), "000fab");
  EXPECT_EQ(util::hex(std::string_view{}), "");
  const TextCase cases[] = {{"abc", "YWJj"}, {"ab", "YWI="}, {"a", "YQ=="}, {"", ""},
                            {std::string("\xff\xfe\x00", 3), "//4A"}, {"hello world", "aGVsbG8gd29ybGQ="}};
  for (const auto& c : cases) EXPECT_EQ(util::base64(c.input), c.expected) << c.input;
}

TEST(ShareUtil, RandomHexIsFreshLowerCaseHex) {
  EXPECT_EQ(util::random_hex(0), "");
  std::set<std::string> seen;
  for (int i = 0; i < 4; ++i) {
    const auto h = util::random_hex(8);
    ASSERT_EQ(h.size(), 16u);
    EXPECT_EQ(h.find_first_not_of("0123456789abcdef"), std::string::npos) << h;
    seen.insert(h);
  }
  EXPECT_EQ(seen.size(), 4u);
  // More than one request's worth of random bytes.
  EXPECT_EQ(util::random_hex(300).size(), 600u);
}

TEST(ShareUtil, ShortHash) {
  EXPECT_EQ(util::short_hash("abc", 8), "ba7816bf");
  EXPECT_EQ(util::short_hash("abc", 100), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  EXPECT_EQ(util::short_hash("abc", 0), "");
}

TEST(ShareUtil, PercentEncoding) {
  const TextCase segments[] = {{"a b/c~d", "a%20b%2Fc~d"}, {"é", "%C3%A9"}, {"AZaz09-._~", "AZaz09-._~"},
                               {"%+?#", "%25%2B%3F%23"}, {"", ""}};
  for (const auto& c : segments) EXPECT_EQ(util::encode_segment(c.input), c.expected) << c.input;
  const TextCase paths[] = {{"/My Docs/a+b.pdf", "/My%20Docs/a%2Bb.pdf"}, {"/a//b/", "/a//b/"}, {"", ""}, {"/", "/"},
                            {"x", "x"}};
  for (const auto& c : paths) EXPECT_EQ(util::encode_path(c.input), c.expected) << c.input;
  const TextCase decoded[] = {{"a%20b", "a b"},   {"100%", "100%"},       {"%4", "%4"},       {"%zz1", "%zz1"},
                              {"%C3%A9", "é"},     {"%FF", "\xEF\xBF\xBD"}, {"a+b", "a+b"},     {"%2f%2F", "//"},
                              {"%%41", "%A"},      {"%4%41", "%4A"},       {"x%2", "x%2"}};
  for (const auto& c : decoded) EXPECT_EQ(util::percent_decode(c.input), c.expected) << c.input;
  // Every byte goes through an encode and a decode unchanged.
  std::string all;
  for (int b = 0; b < 128; ++b) all.push_back(static_cast<char>(b));
  EXPECT_EQ(util::percent_decode(util::encode_segment(all)), all);
}

TEST(ShareUtil, WriteAtomicMakesFoldersAndReplacesWhole) {
  const auto dir = std::filesystem::temp_directory_path() / ("share-util-" + util::random_hex(6));
  const auto target = dir / "a" / "b" / "file.json";
  const std::string first = "{\"one\": 1}";
  ASSERT_TRUE(util::write_atomic(target, {reinterpret_cast<const std::uint8_t*>(first.data()), first.size()}));
  struct stat st{};
  ASSERT_EQ(stat(target.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);  // a new file is its owner's alone
  const std::string second = "2";
  ASSERT_TRUE(util::write_atomic(target, {reinterpret_cast<const std::uint8_t*>(second.data()), second.size()}));
  std::ifstream in(target);
  std::string back((std::istreambuf_iterator<char>(in)), {});
  EXPECT_EQ(back, "2");
  // A parent that is a file cannot become a folder: an error, nothing written.
  const auto blocked = dir / "a" / "b" / "file.json" / "inner";
  EXPECT_FALSE(util::write_atomic(blocked, {reinterpret_cast<const std::uint8_t*>(second.data()), second.size()}));
  std::filesystem::remove_all(dir);
}

TEST(ShareUtil, WriteAtomicReplacesPlantedLinksAndSetsTheMode) {
  namespace fs = std::filesystem;
  const auto dir = fs::temp_directory_path() / ("share-util-" + util::random_hex(6));
  fs::create_directories(dir / "outside");
  const auto victim = dir / "outside" / "bashrc";
  { std::ofstream(victim) << "keep"; }
  fs::create_symlink(victim, dir / "comment.xfdf");
  const std::string mine = "mine";
  const std::span<const std::uint8_t> bytes{reinterpret_cast<const std::uint8_t*>(mine.data()), mine.size()};
  ASSERT_TRUE(util::write_atomic(dir / "comment.xfdf", bytes, 0640));
  EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(dir / "comment.xfdf")));
  struct stat st{};
  ASSERT_EQ(lstat((dir / "comment.xfdf").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u);
  std::ifstream in(victim);
  EXPECT_EQ(std::string((std::istreambuf_iterator<char>(in)), {}), "keep");
  fs::remove_all(dir);
}

}  // namespace
