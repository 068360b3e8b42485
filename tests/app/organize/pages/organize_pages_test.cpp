#include "app/organize/pages/organize_pages.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>
#include <unistd.h>
#include <vector>

#include "app/shell/commands/ext.h"
#include "app/document/tabs/app.h"
#include "app/document/jobs/jobs.h"
#include "app/document/tabs/tab.h"
#include "core/content/images.h"
#include "core/document/security.h"
#include "core/structure/outline.h"
#include "fakes.h"
#include "headless_gui.h"
#include "pdf_fixture.h"

namespace {

using namespace tirven;
namespace fs = std::filesystem;
namespace fixture = quorsel_core::testing;
namespace ou = tirven::organize_pages;
using quorsel_core::document::Document;

// "Page N" of each page of a page_document fixture, in document order.
std::vector<std::string> ou_page_texts(const Document& doc) {
  std::vector<std::string> out;
  for (std::size_t i = 0; i < doc.page_count(); ++i) {
    const auto page = doc.page_dict(i);
    const auto* c = page ? page->get("Contents") : nullptr;
    const auto* ref = c ? c->as_ref() : nullptr;
    auto data = ref ? doc.stream_data(*ref) : std::expected<quorsel_core::obj::Bytes, quorsel_core::Error>(
                                                  std::unexpect, quorsel_core::Error::invalid());
    const std::string text = data ? std::string(data->begin(), data->end()) : "";
    const auto open = text.find('('), close = text.find(')');
    out.push_back(open == std::string::npos ? "blank" : text.substr(open + 1, close - open - 1));
  }
  return out;
}

struct OrganizeRig : ::testing::Test {
  fakes::AppHarness h;
  tirven::testing::HeadlessGui gui;
  fixture::TempFile dir{"Doc.pdf"};

  OrganizeRig() {
    h.app.jobs.start_thread = [](const std::string&, std::move_only_function<void()> body)
        -> std::expected<void, std::string> {
      body();
      return {};
    };
  }
  tab::Tab& open(std::vector<std::uint8_t> bytes) {
    auto doc = Document::from_bytes(std::move(bytes));
    EXPECT_TRUE(doc.has_value());
    auto& t = h.app.tabs.emplace_back(std::move(*doc), h.app.prefs);
    t.path = dir.path();
    h.app.active = h.app.tabs.size() - 1;
    return t;
  }
  tab::Tab& tab() { return *h.app.active_tab(); }
  std::vector<std::string> texts() { return ou_page_texts(*tab().doc); }
};

std::vector<std::uint8_t> ou_locked(std::size_t pages, const std::string& deny) {
  return fixture::qpdf_transform(fixture::page_document(pages).bytes(), {"--encrypt", "", "owner", "256", deny, "--"});
}

TEST(DropDestination, CountsThePagesThatStayBeforeTheDrop) {
  struct Case {
    std::set<std::size_t> selected;
    std::size_t drop, dest;
  };
  const std::vector<Case> cases{
      {{1}, 5, 4},     // page 2 onto the right half of page 5
      {{0}, 0, 0},     // the first page onto its own left half
      {{0, 2}, 2, 1},  // pages 1 and 3 onto the left half of page 3: after page 2
      {{3}, 0, 0},     // to the front
      {{0, 1}, 6, 4},  // to the end of six pages
  };
  for (const auto& c : cases) EXPECT_EQ(ou::drop_destination(c.selected, c.drop), c.dest) << c.drop;
}

TEST_F(OrganizeRig, MoveRotateDeleteAreOneStepEach) {
  open(fixture::page_document(6).bytes());
  const std::size_t undo0 = tab().undo_list.size();
  const std::vector<std::size_t> two{1};
  ASSERT_TRUE(ou::move_pages(h.app, two, ou::drop_destination({1}, 5)));
  EXPECT_EQ(texts(), (std::vector<std::string>{"Page 1", "Page 3", "Page 4", "Page 5", "Page 2", "Page 6"}));
  const std::vector<std::size_t> fifth{4};
  ASSERT_TRUE(ou::rotate_pages(h.app, fifth, 90));
  EXPECT_EQ(tab().doc->page(4)->rotation, 90);
  EXPECT_EQ(tab().undo_list.size(), undo0 + 2);
  const std::vector<std::size_t> all{0, 1, 2, 3, 4, 5};
  EXPECT_FALSE(ou::delete_pages(h.app, all));
  EXPECT_NE(h.app.dialogs.error.value_or("").find("must keep at least one page"), std::string::npos);
  EXPECT_EQ(tab().undo_list.size(), undo0 + 2);
  EXPECT_EQ(tab().doc->page_count(), 6u);
}

TEST_F(OrganizeRig, InsertBlankAfterTheReferencePageSizedAsShown) {
  open(fixture::page_document(3).bytes());
  const std::vector<std::size_t> last{2};
  ASSERT_TRUE(ou::rotate_pages(h.app, last, 90));
  ASSERT_TRUE(ou::insert_blank(h.app, 3));
  ASSERT_EQ(tab().doc->page_count(), 4u);
  const auto* page = tab().doc->page(3);
  EXPECT_EQ(page->rotation, 0);
  EXPECT_DOUBLE_EQ(page->media_box.x1 - page->media_box.x0, 792);
  EXPECT_DOUBLE_EQ(page->media_box.y1 - page->media_box.y0, 612);
  ASSERT_TRUE(ou::insert_blank(h.app, 1));
  EXPECT_EQ(texts(), (std::vector<std::string>{"Page 1", "blank", "Page 2", "Page 3", "blank"}));
}

TEST_F(OrganizeRig, PageAssemblyPermissionIsNeeded) {
  open(ou_locked(3, "--modify=none"));
  const auto before = tab().generation;
  const std::vector<std::size_t> one{0};
  EXPECT_FALSE(ou::rotate_pages(h.app, one, 90));
  EXPECT_EQ(h.app.dialogs.error.value_or(""), "Page assembly is not allowed by this document's security settings.");
  EXPECT_FALSE(ou::move_pages(h.app, one, 2));
  EXPECT_FALSE(ou::insert_blank(h.app, 1));
  EXPECT_EQ(tab().generation, before);
}

TEST_F(OrganizeRig, ExtractAndSplitNeedTheCopyPermission) {
  open(ou_locked(3, "--extract=n"));
  const std::vector<std::size_t> one{0};
  EXPECT_FALSE(ou::extract_pages(h.app, one));
  EXPECT_EQ(h.app.dialogs.error.value_or(""), "This document's security settings do not allow copying its content.");
  EXPECT_EQ(h.app.tabs.size(), 1u);
  EXPECT_FALSE(ou::split_parts(h.app, dir.folder(), 1).has_value());
  EXPECT_TRUE(h.app.jobs.jobs.empty());
}

// The extract opens as an untitled tab straight from memory: no file lands anywhere.
TEST_F(OrganizeRig, ExtractOpensAnUntitledTabWithoutWritingAFile) {
  open(fixture::page_document(4).bytes());
  const fs::path temp = fs::temp_directory_path() / ("quorsel-new-" + std::to_string(::getpid()));
  const bool existed = fs::exists(temp);
  const std::vector<std::size_t> pages{2};
  ASSERT_TRUE(ou::extract_pages(h.app, pages));
  ASSERT_EQ(h.app.tabs.size(), 2u);
  EXPECT_EQ(tab().title, "Pages from Doc");
  EXPECT_TRUE(tab().modified);
  EXPECT_FALSE(tab().path.has_value());
  EXPECT_EQ(texts(), std::vector<std::string>{"Page 3"});
  EXPECT_EQ(fs::exists(temp), existed);
}

TEST_F(OrganizeRig, FromFileRefusedByTheGateChangesNothing) {
  open(fixture::page_document(2).bytes());
  fixture::TempFile other("Other.pdf");
  other.write(fixture::page_document(3).bytes());
  const auto before = tab().generation;
  const auto undo = tab().undo_list.size();
  h.app.pre_check = [](const fs::path&, const quorsel_core::document::SharedBytes&) { return false; };
  EXPECT_FALSE(ou::insert_file(h.app, 1, other.path()));
  EXPECT_EQ(tab().generation, before);
  EXPECT_EQ(tab().undo_list.size(), undo);
  EXPECT_EQ(tab().doc->page_count(), 2u);
  h.app.pre_check = [](const fs::path&, const quorsel_core::document::SharedBytes&) { return true; };
  ASSERT_TRUE(ou::insert_file(h.app, 1, other.path()));
  EXPECT_EQ(texts(), (std::vector<std::string>{"Page 1", "Page 1", "Page 2", "Page 3", "Page 2"}));
}

// A one-page file replaces only the first of three chosen pages.
TEST_F(OrganizeRig, ReplaceTakesAsManyPagesAsBothHave) {
  open(fixture::page_document(4).bytes());
  fixture::TempFile other("One.pdf");
  other.write(fixture::text_pages({"NEW"}).bytes());
  const std::vector<std::size_t> chosen{3, 1, 2};
  ASSERT_TRUE(ou::replace_from_file(h.app, chosen, other.path()));
  EXPECT_EQ(texts(), (std::vector<std::string>{"Page 1", "NEW", "Page 3", "Page 4"}));
  h.app.pre_check = [](const fs::path&, const quorsel_core::document::SharedBytes&) { return false; };
  const auto before = tab().generation;
  EXPECT_FALSE(ou::replace_from_file(h.app, chosen, other.path()));
  EXPECT_EQ(tab().generation, before);
}

TEST_F(OrganizeRig, SplitWritesUniquePartsAsAJob) {
  open(fixture::page_document(5).bytes());
  fs::create_symlink(dir.folder() / "gone.pdf", dir.folder() / "Doc_Part1.pdf");
  ASSERT_TRUE(ou::split_parts(h.app, dir.folder(), 2).has_value());
  const auto& job = h.app.jobs.jobs.back();
  EXPECT_EQ(job.state().kind, jobs::JobState::Kind::Done);
  const auto items = job.items();
  ASSERT_EQ(items.size(), 3u);
  EXPECT_EQ(items[0].name, "Doc_Part1 (2).pdf");
  EXPECT_EQ(items[1].name, "Doc_Part2.pdf");
  EXPECT_FALSE(fs::exists(dir.folder() / "gone.pdf"));
  jobs::poll(nullptr, h.app, h.app.jobs, jobs::OutputOpener<app::QuorselApp>{});
  EXPECT_EQ(h.app.status.text.value_or(""), "Split into 3 files in " + app::shown(dir.folder()));
  auto last = Document::from_bytes(fixture::read_file(dir.folder() / "Doc_Part3.pdf"));
  ASSERT_TRUE(last.has_value());
  EXPECT_EQ(ou_page_texts(*last), std::vector<std::string>{"Page 5"});
}

TEST_F(OrganizeRig, SplitByBookmarksWithAnEmptyTitleIsUntitled) {
  auto f = fixture::page_document(3);
  fixture::add_outline(f, {{"", 0}, {"Q1/Q2: results?", 2}});
  open(f.bytes());
  ASSERT_TRUE(ou::split_parts(h.app, dir.folder(), 0).has_value());
  const auto items = h.app.jobs.jobs.back().items();
  ASSERT_EQ(items.size(), 2u);
  EXPECT_EQ(items[0].name, "Untitled.pdf");
  EXPECT_TRUE(fs::exists(dir.folder() / "Untitled.pdf"));
  EXPECT_TRUE(items[1].ok);
}

TEST_F(OrganizeRig, CombineFilesMakesBinder1FromImagesAndPdfs) {
  fixture::TempFile png("Photo.png");
  std::vector<std::uint8_t> rgba(4 * 8 * 8, 200);
  png.write(*quorsel_core::images::encode_png(rgba, 8, 8));
  fixture::TempFile pdf("Two.pdf");
  pdf.write(fixture::page_document(2).bytes());
  const std::vector<fs::path> files{png.path(), pdf.path()};
  ASSERT_TRUE(ou::combine_files(h.app, files));
  ASSERT_EQ(h.app.tabs.size(), 1u);
  EXPECT_EQ(tab().title, "Binder1");
  EXPECT_EQ(tab().doc->page_count(), 3u);
  ASSERT_TRUE(tab().outline && !tab().outline->empty());
  EXPECT_EQ(tab().outline->front().title, "Photo");
}

TEST_F(OrganizeRig, CombineFilesStopsAtAnInputThatForbidsCopying) {
  fixture::TempFile ok("One.pdf");
  ok.write(fixture::page_document(1).bytes());
  fixture::TempFile locked("Locked.pdf");
  locked.write(ou_locked(1, "--extract=n"));
  const std::vector<fs::path> files{ok.path(), locked.path()};
  EXPECT_FALSE(ou::combine_files(h.app, files));
  EXPECT_NE(h.app.dialogs.error.value_or("").find("could not be opened"), std::string::npos);
  EXPECT_TRUE(h.app.tabs.empty());
}

TEST_F(OrganizeRig, CombineCommandOpensAnEmptyList) {
  ou::start_combine(h.app);
  auto& s = ext::state<ou::CombineState>(h.app);
  ASSERT_TRUE(s.files.has_value());
  EXPECT_TRUE(s.files->empty());
  s.files->push_back("a.pdf");
  ou::start_combine(h.app);
  EXPECT_TRUE(s.files->empty());
}

}  // namespace
