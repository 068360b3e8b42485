// Building and updating an index over folders of generated PDFs.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <utime.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <set>
#include <fstream>

#include "core/syntax/obj.h"
#include "index/index.h"
#include "index/tokens.h"
#include "index_fixture.h"
#include "pdf_fixture.h"

namespace qi = quorsel_index;
namespace qt = quorsel_core::testing;
namespace fs = std::filesystem;

namespace {

void write_pdf(const fs::path& path, const std::vector<std::string>& pages) {
  fs::create_directories(path.parent_path());
  const auto bytes = qt::text_pages(pages).bytes();
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                              static_cast<std::streamsize>(bytes.size()));
}

// Dates the file a minute back, so that its second is over before any update reads it.
void age(const fs::path& path, int minutes = 1) {
  const auto when = std::chrono::system_clock::now() - std::chrono::minutes(minutes);
  const auto secs = std::chrono::duration_cast<std::chrono::seconds>(when.time_since_epoch()).count();
  struct utimbuf t {static_cast<time_t>(secs), static_cast<time_t>(secs)};
  ASSERT_EQ(::utime(path.c_str(), &t), 0);
}

std::vector<std::string> collected(const fs::path& folder, bool subfolders) {
  std::vector<std::string> out;
  qi::collect_pdfs(folder, subfolders, out, 0);
  std::sort(out.begin(), out.end());
  return out;
}

const qi::Posting* posting(const qi::Index& ix, const std::string& term, std::uint32_t file, std::uint32_t page) {
  const auto it = ix.terms.find(term);
  if (it == ix.terms.end()) return nullptr;
  for (const auto& p : it->second)
    if (p.file == file && p.page == page) return &p;
  return nullptr;
}

qi::Report run(qi::Index& ix) {
  return ix.update([](std::size_t, std::size_t, std::string_view) { return true; });
}

}  // namespace

TEST(IndexCollect, NamesLinksAndDepth) {
  qi::testing::TempDir dir;
  const fs::path d = dir.path();
  for (const char* name : {"a.pdf", "REPORT.PDF", "b.Pdf", ".hidden.pdf", "notes.txt", "pdf", ".pdf", "x.pdf.bak"})
    std::ofstream(d / name) << "x";
  fs::create_directories(d / ".secret");
  std::ofstream(d / ".secret" / "in.pdf") << "x";
  fs::create_symlink(d / "a.pdf", d / "link.pdf");
  fs::create_directories(d / "sub");
  std::ofstream(d / "sub" / "c.pdf") << "x";
  fs::create_directory_symlink(d / "sub", d / "linked");

  EXPECT_EQ(collected(d, false),
            (std::vector<std::string>{(d / "REPORT.PDF").string(), (d / "a.pdf").string(), (d / "b.Pdf").string()}));
  EXPECT_EQ(collected(d, true), (std::vector<std::string>{(d / "REPORT.PDF").string(), (d / "a.pdf").string(),
                                                          (d / "b.Pdf").string(), (d / "sub" / "c.pdf").string()}));

  // 32 levels below the listed folder are entered, 33 are not.
  fs::path deep = d / "deep";
  for (int level = 1; level <= 33; ++level) {
    deep /= "l" + std::to_string(level);
    fs::create_directories(deep);
    std::ofstream(deep / "f.pdf") << "x";
  }
  std::vector<std::string> all;
  qi::collect_pdfs(d / "deep", true, all, 0);
  EXPECT_EQ(all.size(), 32u);
  EXPECT_EQ(std::count_if(all.begin(), all.end(), [](const std::string& p) { return p.find("/l33/") != std::string::npos; }), 0);
  EXPECT_EQ(std::count_if(all.begin(), all.end(), [](const std::string& p) { return p.find("/l32/f.pdf") != std::string::npos; }), 1);
}

TEST(IndexCollect, UnlistableFolders) {
  qi::testing::TempDir dir;
  std::vector<std::string> out;
  std::vector<qi::Unlisted> unlisted;
  std::ofstream(dir.path() / "plain") << "x";
  qi::collect_pdfs(dir.path() / "none", true, out, 0, &unlisted);
  qi::collect_pdfs(dir.path() / "plain", true, out, 0, &unlisted);
  EXPECT_TRUE(out.empty());
  ASSERT_EQ(unlisted.size(), 2u);
  EXPECT_FALSE(unlisted[0].exists);
  EXPECT_EQ(unlisted[0].reason, std::strerror(ENOENT));
  EXPECT_TRUE(unlisted[1].exists);
  EXPECT_EQ(unlisted[1].reason, std::strerror(ENOTDIR));
}

TEST(IndexBuild, PositionsStopWordsAndTextGaps) {
  auto f = qt::text_pages({"state of art", "alpha beta"});
  qt::add_outline(f, {qt::OutlineMark{"Intro state", 0}});
  const auto doc = qt::must_open(f.bytes());
  qi::Index ix = qi::Index::create("x", {}, qi::Options{false, false, true, {"of"}});
  ix.add(7, doc);
  ASSERT_NE(posting(ix, "state", 7, 1), nullptr);
  EXPECT_EQ(posting(ix, "state", 7, 1)->positions, (std::vector<std::uint32_t>{0}));
  EXPECT_EQ(posting(ix, "art", 7, 1)->positions, (std::vector<std::uint32_t>{2}));
  EXPECT_EQ(ix.terms.count("of"), 0u);
  EXPECT_EQ(posting(ix, "beta", 7, 2)->positions, (std::vector<std::uint32_t>{1}));
  // The bookmark is a text of the document level.
  ASSERT_NE(posting(ix, "intro", 7, 0), nullptr);
  EXPECT_EQ(posting(ix, "state", 7, 0)->positions, (std::vector<std::uint32_t>{1}));
  // Postings of a term: document level first, then by page.
  const auto& st = ix.terms.at("state");
  ASSERT_EQ(st.size(), 2u);
  EXPECT_EQ(st[0].page, 0u);
  EXPECT_EQ(st[1].page, 1u);
}

TEST(IndexBuild, SecondTextStartsSixteenAfter) {
  // The title and a bookmark are two texts of page 0.
  auto f = qt::text_pages({"x"});
  const auto info = f.add(quorsel_core::obj::Object(
      quorsel_core::obj::Dict().with("Title", quorsel_core::obj::Object::string("one two"))));
  f.info = info;
  qt::add_outline(f, {qt::OutlineMark{"three", 0}});
  const auto doc = qt::must_open(f.bytes());
  qi::Index ix = qi::Index::create("x", {}, qi::Options{false, false, true, {}});
  ix.add(0, doc);
  EXPECT_EQ(posting(ix, "two", 0, 0)->positions, (std::vector<std::uint32_t>{1}));
  EXPECT_EQ(posting(ix, "three", 0, 0)->positions, (std::vector<std::uint32_t>{2 + 16}));
  // Without properties there is no document level.
  qi::Index plain = qi::Index::create("x", {}, {});
  plain.add(0, doc);
  EXPECT_EQ(posting(plain, "two", 0, 0), nullptr);
  EXPECT_NE(posting(plain, "x", 0, 1), nullptr);
}

TEST(IndexUpdate, CountsAndAnswersEqualAFreshBuild) {
  qi::testing::TempDir dir;
  const fs::path d = dir.path();
  write_pdf(d / "a.pdf", {"alpha one", "beta"});
  write_pdf(d / "sub" / "b.pdf", {"gamma"});
  write_pdf(d / "c.pdf", {"delta"});
  write_pdf(d / "report.final.pdf", {"omega"});
  for (const char* p : {"a.pdf", "sub/b.pdf", "c.pdf", "report.final.pdf"}) age(d / p);

  qi::Index ix = qi::Index::create("t", {d.string()}, qi::Options{true, false, false, {}});
  std::vector<std::tuple<std::size_t, std::size_t, std::string>> calls;
  const auto first = ix.update([&](std::size_t i, std::size_t n, std::string_view name) {
    calls.emplace_back(i, n, std::string(name));
    return true;
  });
  EXPECT_EQ(first, (qi::Report{{}, 4, 0, 0, 0, false}));
  ASSERT_EQ(calls.size(), 5u);
  EXPECT_EQ(calls[0], std::tuple(std::size_t{0}, std::size_t{4}, (d / "a.pdf").string()));
  EXPECT_EQ(calls[4], std::tuple(std::size_t{4}, std::size_t{4}, std::string()));
  ASSERT_EQ(ix.files.size(), 4u);
  // Sorted by path: a.pdf, c.pdf, report.final.pdf, sub/b.pdf.
  EXPECT_EQ(ix.files[3]->path, (d / "sub" / "b.pdf").string());
  EXPECT_EQ(ix.files[2]->title, "report.final");
  EXPECT_EQ(ix.files[0]->pages, 2u);
  EXPECT_TRUE(ix.files[0]->status.indexed);
  EXPECT_NE(ix.files[0]->modified, 0u);
  EXPECT_GT(ix.updated, 0u);

  // Nothing changed: nothing read.
  EXPECT_EQ(run(ix), (qi::Report{{}, 0, 0, 0, 4, false}));

  // Changed, touched, removed and added.
  write_pdf(d / "a.pdf", {"alpha two words"});
  age(d / "a.pdf", 2);
  age(d / "c.pdf", 3);
  fs::remove(d / "sub" / "b.pdf");
  write_pdf(d / "e.pdf", {"epsilon"});
  age(d / "e.pdf");
  EXPECT_EQ(run(ix), (qi::Report{{}, 1, 2, 1, 1, false}));
  EXPECT_FALSE(ix.files[3].has_value());
  EXPECT_EQ(ix.files.size(), 5u);
  EXPECT_EQ(ix.terms.count("gamma"), 0u);
  EXPECT_EQ(ix.terms.count("one"), 0u);
  EXPECT_NE(posting(ix, "words", 0, 1), nullptr);

  // The same terms as a fresh build, under the numbers each file has in this index.
  qi::Index fresh = qi::Index::create("t", {d.string()}, qi::Options{true, false, false, {}});
  run(fresh);
  std::map<std::string, std::uint32_t> number;
  for (const auto& [n, e] : ix.entries()) number[e->path] = n;
  std::map<std::string, std::set<std::tuple<std::string, std::uint32_t, std::vector<std::uint32_t>>>> a, b;
  for (const auto& [term, list] : ix.terms)
    for (const auto& p : list) a[term].emplace(ix.files[p.file]->path, p.page, p.positions);
  for (const auto& [term, list] : fresh.terms)
    for (const auto& p : list) b[term].emplace(fresh.files[p.file]->path, p.page, p.positions);
  EXPECT_EQ(a, b);
  EXPECT_EQ(qi::Index::from_bytes(ix.to_bytes().value()).value(), ix);
}

TEST(IndexUpdate, StoppingLeavesPlaceholders) {
  qi::testing::TempDir dir;
  for (int k = 0; k < 5; ++k) {
    write_pdf(dir.path() / ("f" + std::to_string(k) + ".pdf"), {"word" + std::to_string(k)});
    age(dir.path() / ("f" + std::to_string(k) + ".pdf"));
  }
  qi::Index ix = qi::Index::create("t", {dir.path().string()}, {});
  const auto r = ix.update([](std::size_t i, std::size_t, std::string_view) { return i < 2; });
  EXPECT_TRUE(r.stopped);
  EXPECT_EQ(r.added, 5u);
  ASSERT_EQ(ix.files.size(), 5u);
  for (int k = 0; k < 5; ++k) {
    const auto& e = *ix.files[static_cast<std::size_t>(k)];
    EXPECT_EQ(e.status.indexed, k < 2) << k;
    if (k >= 2) {
      EXPECT_EQ(e, (qi::FileEntry{e.path, 0, 0, 0, "", qi::Status::skipped("not indexed yet")}));
      EXPECT_EQ(ix.terms.count("word" + std::to_string(k)), 0u);
    }
  }
  EXPECT_GT(ix.updated, 0u);
  // The placeholders are read by the next update, as changed.
  EXPECT_EQ(run(ix), (qi::Report{{}, 0, 3, 0, 2, false}));
  EXPECT_EQ(ix.terms.count("word4"), 1u);
}

TEST(IndexUpdate, FilesThatCannotBeIndexed) {
  qi::testing::TempDir dir;
  const fs::path d = dir.path();
  const auto plain = qt::text_pages({"secret words"}).bytes();
  const auto locked = qt::qpdf_transform(plain, {"--encrypt", "u", "o", "256", "--"});
  const auto no_copy = qt::qpdf_transform(plain, {"--encrypt", "", "o", "256", "--extract=n", "--"});
  ASSERT_FALSE(locked.empty());
  ASSERT_FALSE(no_copy.empty());
  auto put = [&](const std::string& name, const std::vector<std::uint8_t>& bytes) {
    std::ofstream(d / name, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                    static_cast<std::streamsize>(bytes.size()));
    age(d / name);
  };
  put("locked.pdf", locked);
  put("nocopy.pdf", no_copy);
  put("broken.pdf", qt::bytes_of("not a pdf at all"));
  put("bad\xff.pdf", plain);
  put("ok.pdf", plain);
  put("vetoed.pdf", plain);

  qi::Index ix = qi::Index::create("t", {d.string()}, {});
  const auto r = ix.update([](std::size_t, std::size_t, std::string_view) { return true; },
                           [](const fs::path& p) -> std::optional<std::string> {
                             if (p.filename() == "vetoed.pdf") return "refused by the check";
                             return std::nullopt;
                           });
  std::map<std::string, std::string> reasons;
  for (const auto& [p, why] : r.skipped) reasons[fs::path(p).filename().string()] = why;
  EXPECT_EQ(reasons["locked.pdf"], "password protected");
  EXPECT_EQ(reasons["nocopy.pdf"], "the document does not allow copying its text");
  EXPECT_EQ(reasons["bad\xff.pdf"], "the file name is not valid UTF-8");
  EXPECT_EQ(reasons["vetoed.pdf"], "refused by the check");
  EXPECT_FALSE(reasons["broken.pdf"].empty());
  EXPECT_EQ(reasons.count("ok.pdf"), 0u);
  EXPECT_EQ(r.added, 5u);  // the badly named file is left out
  // Only ok.pdf's words are in; the index still saves.
  ASSERT_EQ(ix.terms.at("secret").size(), 1u);
  EXPECT_EQ(ix.files[ix.terms.at("secret")[0].file]->path, (d / "ok.pdf").string());
  EXPECT_TRUE(ix.to_bytes());
  // Skipped files are read again every time.
  EXPECT_EQ(run(ix).changed, 4u);
}

TEST(IndexUpdate, SameSecondChangesAreReadAgain) {
  qi::testing::TempDir dir;
  write_pdf(dir.path() / "new.pdf", {"fresh"});  // modified now
  qi::Index ix = qi::Index::create("t", {dir.path().string()}, {});
  run(ix);
  ASSERT_TRUE(ix.files[0]->status.indexed);
  EXPECT_EQ(ix.files[0]->modified, 0u);
  EXPECT_EQ(run(ix).changed, 1u);
}

TEST(IndexUpdate, FoldersThatCannotBeListed) {
  qi::testing::TempDir dir;
  const fs::path d = dir.path();
  write_pdf(d / "one" / "a.pdf", {"apple"});
  write_pdf(d / "two" / "b.pdf", {"banana"});
  age(d / "one" / "a.pdf");
  age(d / "two" / "b.pdf");
  qi::Index ix = qi::Index::create("t", {(d / "one").string(), (d / "two").string()}, {});
  run(ix);
  ASSERT_EQ(ix.entries().size(), 2u);

  // "one" replaced by a plain file: reported, its entry kept.
  fs::rename(d / "one", d / "one.moved");
  std::ofstream(d / "one") << "x";
  // "two" renamed away: reported, its entry removed.
  fs::rename(d / "two", d / "two.moved");
  const auto r = run(ix);
  ASSERT_EQ(r.skipped.size(), 2u);
  EXPECT_EQ(r.skipped[0], std::pair((d / "one").string(), std::string(std::strerror(ENOTDIR))));
  EXPECT_EQ(r.skipped[1], std::pair((d / "two").string(), std::string(std::strerror(ENOENT))));
  EXPECT_EQ(r.removed, 1u);
  EXPECT_TRUE(ix.files[0].has_value());
  EXPECT_FALSE(ix.files[1].has_value());
  EXPECT_EQ(ix.terms.count("apple"), 1u);
  EXPECT_EQ(ix.terms.count("banana"), 0u);
}

TEST(IndexBuild, ForDocument) {
  const auto doc = qt::must_open(qt::text_pages({"hello world", "again hello"}).bytes());
  const auto ix = qi::Index::for_document("Embedded", doc, qi::Options{false, true, true, {}});
  ASSERT_EQ(ix.files.size(), 1u);
  EXPECT_EQ(ix.files[0]->path, "Embedded");
  EXPECT_EQ(ix.files[0]->title, "Embedded");
  EXPECT_EQ(ix.files[0]->pages, 2u);
  EXPECT_EQ(ix.files[0]->len, doc.data()->size());
  EXPECT_GT(ix.updated, 0u);
  EXPECT_EQ(ix.terms.at("hello").size(), 2u);
  EXPECT_EQ(qi::Index::from_bytes(ix.to_bytes().value()).value(), ix);
}

TEST(IndexUpdate, HostileFilesAreSkippedWithTheFirstFinding) {
  qi::testing::TempDir dir;
  auto f = qt::text_pages({"bomb words"});
  // A content stream of 4 MiB of spaces, stored as a few kilobytes.
  const auto packed = qi::testing::deflate_all(std::string(4u << 20, ' '));
  f.set(4, quorsel_core::obj::Object(quorsel_core::obj::Stream{
               quorsel_core::obj::Dict().with("Filter", quorsel_core::obj::Object::name("FlateDecode")),
               quorsel_core::obj::Bytes(packed.begin(), packed.end())}));
  const auto bytes = f.bytes();
  std::ofstream(dir.path() / "bomb.pdf", std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  age(dir.path() / "bomb.pdf");
  const qt::ScopedEnv limit("QUORSEL_MAX_STREAM_MB", "1");
  qi::Index ix = qi::Index::create("t", {dir.path().string()}, {});
  const auto r = run(ix);
  ASSERT_EQ(r.skipped.size(), 1u);
  EXPECT_TRUE(r.skipped[0].second.starts_with("A compressed stream of ")) << r.skipped[0].second;
  EXPECT_FALSE(ix.files[0]->status.indexed);
  EXPECT_EQ(ix.files[0]->status.reason, r.skipped[0].second);
  EXPECT_TRUE(ix.terms.empty());
}
