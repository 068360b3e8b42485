#include "app/view/find/folder.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "pdf_fixture.h"

namespace folder_search_tests {
namespace {

using namespace tirven;
namespace fs = std::filesystem;
namespace obj = quorsel_core::obj;
namespace fixture = quorsel_core::testing;

std::vector<std::uint8_t> text_pdf(const std::vector<std::string>& texts) { return fixture::text_pages(texts).bytes(); }

void write_file(const fs::path& path, const std::vector<std::uint8_t>& bytes) {
  fs::create_directories(path.parent_path());
  std::FILE* f = std::fopen(path.c_str(), "wb");
  ASSERT_NE(f, nullptr) << path;
  std::fwrite(bytes.data(), 1, bytes.size(), f);
  std::fclose(f);
}

std::vector<std::string> relative(const std::vector<fs::path>& paths, const fs::path& root) {
  std::vector<std::string> out;
  // Through links a file may be reached by another name first; its real place counts.
  for (const auto& p : paths) out.push_back(fs::relative(fs::canonical(p), fs::canonical(root)).string());
  std::ranges::sort(out);
  return out;
}

void finish(find::FolderSearch& s) {
  for (int i = 0; i < 20000 && s.running; ++i) {
    s.poll();
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ASSERT_FALSE(s.running);
}

TEST(CollectPdfs, WalksEightLevelsFollowsLinksOnceAndTakesOnlyRegularPdfFiles) {
  fixture::TempFile scratch("unused");
  const fs::path root = scratch.folder() / "tree";
  const auto pdf = text_pdf({"x"});
  fs::path deep = root;
  for (int level = 1; level <= 9; ++level) {
    deep /= "d" + std::to_string(level);
    write_file(deep / ("level" + std::to_string(level) + ".pdf"), pdf);
  }
  write_file(root / "a.pdf", pdf);
  write_file(root / "X.PDF", pdf);
  write_file(root / ".pdf", pdf);                // no extension: not taken
  write_file(root / "notes.txt", pdf);           // not named as a PDF
  write_file(root / ".hidden" / "h.pdf", pdf);   // dot folders are walked
  write_file(root / "sub" / "s.Pdf", pdf);
  ASSERT_EQ(::mkfifo((root / "f.pdf").c_str(), 0600), 0);  // would block an open for good
  fs::create_directory_symlink(root, root / "sub" / "loop");        // its own ancestor
  fs::create_directory_symlink(root / "sub", root / "sub" / "up1");  // two links to one folder
  fs::create_directory_symlink(root / "sub", root / "up2");
  fs::create_symlink(root / "a.pdf", root / "sub" / "same.pdf");    // a file reached twice
  fs::create_symlink(root / "missing.pdf", root / "dangling.pdf");
  // A folder that cannot be listed (root reads every folder, so it is listed then).
  write_file(root / "locked" / "l.pdf", pdf);
  fs::permissions(root / "locked", fs::perms::none);

  std::vector<fs::path> found;
  find::collect_pdfs(root, found, 0);
  fs::permissions(root / "locked", fs::perms::owner_all);
  const auto names = relative(found, root);
  std::vector<std::string> expected = {".hidden/h.pdf", "X.PDF", "a.pdf", "sub/s.Pdf"};
  for (int level = 1; level <= 8; ++level) {
    std::string p;
    for (int k = 1; k <= level; ++k) p += "d" + std::to_string(k) + "/";
    expected.push_back(p + "level" + std::to_string(level) + ".pdf");
  }
  if (::geteuid() == 0) expected.push_back("locked/l.pdf");
  std::ranges::sort(expected);
  EXPECT_EQ(names, expected);
  // Each file once, though loops and links reach several of them many times.
  EXPECT_EQ(found.size(), expected.size());
}

TEST(FolderSearch, CountsEveryFileAndReportsHitsOfThoseThatOpen) {
  fixture::TempFile scratch("unused");
  const fs::path root = scratch.folder() / "files";
  write_file(root / "1" / "a.pdf", text_pdf({"a tiger", "none"}));
  write_file(root / "2" / "b.pdf", text_pdf({"one", "two", "tiger and tiger"}));
  const auto locked = fixture::qpdf_transform(text_pdf({"secret tiger"}), {"--encrypt", "u", "o", "256", "--"});
  if (locked.empty()) GTEST_SKIP() << "qpdf is needed to make a protected file";
  write_file(root / "3" / "c.pdf", locked);
  write_file(root / "4" / "broken.pdf", fixture::bytes_of("not a PDF tiger"));
  find::FolderSearch s;
  ASSERT_TRUE(s.start(root, "tiger", {}).has_value());
  finish(s);
  EXPECT_EQ(s.files_total, 4u);
  EXPECT_EQ(s.files_done, 4u);
  std::vector<std::pair<std::string, std::size_t>> hits;
  for (const auto& [path, hit] : s.results) hits.emplace_back(path.filename().string(), hit.page);
  std::ranges::sort(hits);
  EXPECT_EQ(hits, (std::vector<std::pair<std::string, std::size_t>>{{"a.pdf", 0}, {"b.pdf", 2}, {"b.pdf", 2}}));
  EXPECT_EQ(s.folder, root);
  EXPECT_FALSE(s.receiver.has_value());
}

TEST(FolderSearch, EdgeCases) {
  fixture::TempFile scratch("unused");
  const fs::path empty = scratch.folder() / "empty";
  fs::create_directories(empty);
  find::FolderSearch s;
  ASSERT_TRUE(s.start(empty, "tiger", {}).has_value());
  finish(s);
  EXPECT_EQ(s.files_total, 0u);
  EXPECT_EQ(s.files_done, 0u);
  EXPECT_TRUE(s.results.empty());

  // A second search replaces the first: its results are emptied at once and the old worker's
  // sends fail.
  auto [tx, rx] = find::channel<find::FolderMsg>();
  s.receiver.emplace(std::move(rx));
  s.running = true;
  s.results.push_back({"old.pdf", find::Hit{}});
  ASSERT_TRUE(s.start(empty, "tiger", {}).has_value());
  EXPECT_TRUE(s.results.empty());
  EXPECT_FALSE(tx.send({find::FolderMsg::File{"old.pdf", {find::Hit{}}}}));
  finish(s);
  EXPECT_TRUE(s.results.empty());

  // A worker that cannot start leaves nothing running.
  const auto failed = s.start(empty, "tiger", {}, [](std::function<void()>) -> std::expected<void, std::string> {
    return std::unexpected(std::string("no threads"));
  });
  ASSERT_FALSE(failed.has_value());
  EXPECT_EQ(failed.error(), "The search could not be started: no threads");
  EXPECT_FALSE(s.running);
  EXPECT_FALSE(s.receiver.has_value());
}

TEST(FolderSearch, AFileBeyondTheResourceLimitsGivesNoHits) {
  fixture::TempFile scratch("unused");
  auto f = fixture::page_document(1);
  std::string content = "BT /F1 12 Tf 72 720 Td (hostile tiger) Tj ET";
  content.append(4 * 1'048'576, ' ');
  f.set(4, obj::Object(obj::Stream::deflated(
               obj::Dict(), std::span(reinterpret_cast<const std::uint8_t*>(content.data()), content.size()))));
  const fs::path path = scratch.folder() / "bomb.pdf";
  write_file(path, f.bytes());
  for (const auto& [limit, found] : {std::pair<const char*, std::size_t>{nullptr, 1}, {"1", 0}}) {
    SCOPED_TRACE(limit ? limit : "default");
    fixture::ScopedEnv env("QUORSEL_MAX_STREAM_MB", limit);
    EXPECT_EQ(find::file_hits(path, "tiger", {}).size(), found);
  }
}

}  // namespace
}  // namespace folder_search_tests
